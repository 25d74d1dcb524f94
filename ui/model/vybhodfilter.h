// The picker base `vybhodfilter` of the base library, the information panel
// `shapeinfo`, and the seam through which components open the suite's forms
// that are built apart (choose forms, detail forms, catalogues).
//
// A picker is a container: key box `txtprij`, description `txtpopis`, label
// `Lblpopis`, check box `Chkciaktivny`, choose button `cmdvyber`, detail
// button `cmddetail`. Leaving the key box runs `validhodn(false)`, a refresh
// `validhodn(true)`. The base's lookup opens the code list `cdaba` by name
// (the firm's table opener), puts `cpfilter` on it, looks the typed key up on
// the tag `cklindex` (or row by row on `ckluc`), and gives the code list its
// filter back on every path. `lautvyber` is off by default; `cparamdrag` is
// only stored.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/model/hlavna.h"
#include "xbase/value/value.h"

namespace xb {
class Cursor;
}

namespace ui {

// Opens a form built apart by its name with arguments and waits for it:
// what it hands back (false when there is nothing). The program sets one;
// without it nothing opens and the result is false.
class FormOpener {
 public:
  virtual ~FormOpener() = default;
  virtual xb::Value open(const std::string& name, const std::vector<xb::Value>& args) = 0;
};
void setFormOpener(std::shared_ptr<FormOpener> opener);
FormOpener* formOpener();
xb::Value openNamedForm(const std::string& name, const std::vector<xb::Value>& args = {});

class vybhodfilter : public Container {
 public:
  vybhodfilter();

  txttextbox& txtprij;
  txttextbox& txtpopis;
  lbllabel& Lblpopis;
  chkcheckbox& Chkciaktivny;
  cmdvyber& cmdvyber_;  // the member "cmdvyber"
  cmdcommandbutton& cmddetail;

  std::string cdaba, ckluc, cklindex, cpomhodnota, cprevhodnota, cvybrform, ctextvyberu, cparamdrag, cpfilter;
  std::string cpomhod2, cpomhod3, cpomhod4, cpomhod5;
  xb::Value cpomhod2_value, cpomhod3_value, cpomhod4_value, cpomhod5_value;
  bool lvalidkluc = false;
  bool lautvyber = false;
  bool linkrement = false;
  bool lzachmedzery = false;  // the typed key is used with its blanks
  bool lcicheck = true, lposlistring = false, lotvorreadonly = false;
  bool retval = false, lcivybrane = false;
  // The condition this picker writes for a browser: the condition table
  // `cdabafilter` (the host form's text member of that name when it has
  // one), the condition code `cident`, the field `cpodmpole`, its caption
  // `cpodmslk`; `cvyrazfox` the filter expression last written.
  std::string cdabafilter = "pompodm", cident, cpodmpole, cpodmslk, cvyrazfox;

  // Looks the typed key up; `neukazuj`: a refresh call, which shows nothing
  // and changes nothing when the key is not found.
  virtual void validhodn(bool neukazuj);
  // Called after a match.
  virtual void validhod_dopln() {}
  // The choose button: opens `cvybrform` with the picker; a key handed back
  // goes into the key box and is looked up.
  virtual void vyber();
  // The detail button: opens `cvybrform` on the current key, read-only when
  // `lotvorreadonly`.
  virtual void detail();
  // The typed key as the lookup takes it (trimmed unless lzachmedzery).
  std::string typedKey() const;

  // Writes the condition row: found by `cident` in the condition table;
  // a row is added only while the picker is ticked with a key typed; an
  // unticked picker or an empty key leaves its row with `pouzit` false.
  // False when nothing in force was written.
  virtual bool vytvorvyraz();
  // After the layout (the start): pickers built on this one re-lay their
  // members; the base does nothing.
  virtual void graphicchange() {}

  bool Init() override;
  void Refresh() override;
  XB_OBJECT_CLASS();

 protected:
  // Opens the code list for the key; false when it cannot be opened. The
  // base opens it whole by name.
  virtual bool otvorcis(const std::string& key);
  // The key column without its table prefix.
  std::string keyField() const;
};

// An information panel: a framed label showing Caption, added to a form as a
// named member, placed and shown by the caller, removed when done.
class shapeinfo : public Container {
 public:
  shapeinfo();
  Shape& shpramcek;
  Label& lblinfo;
  // Gives the panel its caption, places it and shows it.
  void ukaz(const std::string& caption, int top, int left);
  void assignedInCode(const std::string& property) override;
  bool Init() override;
  XB_OBJECT_CLASS();
};

// Registers vybhodfilter and shapeinfo by name (registerHlavna calls it).
void registerVybhodfilter();

}  // namespace ui
