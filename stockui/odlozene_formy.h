// The forms around the parked-document store and the document form's
// options: `s_buffer`, the chooser of parked documents, and `s_prvydini`,
// the options dialog of a document form. Both are opened by name through
// the form registry.
//
// `s_buffer` (kind letter, price level) lists the parked documents of the
// kind and drives the store of the form that opened it (its `Buffer`, else
// a store of its own hosted by that form): take back (replacing or
// appending the lines), preview and delete. Its result is the partner of
// the document taken back ("" when none); the document's order number is
// left in the text variable `buffobjed`.
//
// `s_prvydini` (the form's name) edits the option members that the form
// named by the variable `_aktform` keeps in its INI file (the names in its
// `czozprop`) and, on "Uložiť", sets them on the form and writes them
// through the form's `rwini` into its section `csekciaini`.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "stockui/odlozene.h"
#include "ui/model/form.h"
#include "ui/model/hlavna.h"

namespace trav {

class s_buffer : public ui::Form {
 public:
  s_buffer(std::string kind, double priceLevel);

  std::string cp_v;
  double ncenuroven = 1;
  ui::ListBox& Lstbuffer;
  ui::ListBox& Lstpolozky;
  ui::cmdcommandbutton &Cmdvyber, &Cmdpripoj, &Cmdnahlad, &Cmdzrus, &Cmdkoniec;

  bool Load() override;
  bool Init() override;
  xb::Value Unload() override { return xb::Value::character(vysledok_); }
  // The desktop's dressing of the chooser's window, called once it starts.
  static inline std::function<void(s_buffer&)> pohlad;
  // The column captions of the two lists.
  static const std::vector<std::string>& hlavickyDokladov();
  static const std::vector<std::string>& hlavickyPoloziek();

  // The rows listed: record numbers of `buffer` in the caller's session.
  const std::vector<uint32_t>& riadky() const { return rows_; }
  // Fills the list anew from `buffer`.
  void naplnzoznam();
  // Takes back the chosen document (appended with `append`).
  bool vyber(bool append);
  // The chosen document's lines into `Lstpolozky`.
  bool nahlad();
  // Deletes the chosen document after the store's question.
  bool zrus();
  sbuffer& store() { return *store_; }

  XB_OBJECT_CLASS();

 private:
  bool naRiadku();
  std::weak_ptr<ui::Form> caller_;
  std::shared_ptr<sbuffer> store_;
  std::vector<uint32_t> rows_;
  std::string vysledok_;
};

class s_prvydini : public ui::Form {
 public:
  explicit s_prvydini(std::string formName = {});

  std::string cmenoform;
  ui::cmdcommandbutton &Cmdok, &Cmdcancel;
  // One edit per kept member: its name and control.
  struct Volba {
    std::string name;
    ui::ValueControl* control;
  };
  std::vector<Volba> volby;

  bool Load() override;
  // Sets the members on the form and writes them to its INI file.
  void uloz();

  XB_OBJECT_CLASS();

 private:
  std::weak_ptr<ui::Form> target_;
};

// Registers both forms in the form registry.
void registerParkedForms();

}  // namespace trav
