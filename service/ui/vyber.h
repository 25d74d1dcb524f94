// The service module's code-list pickers (categories, device models,
// vehicles by serial number and by licence plate, device types), the filter
// containers that put a condition on the responsible technician or on the
// guarantor into a condition window's cursor, and the combo box of the kinds
// of order items.
#pragma once

#include <memory>
#include <string>

#include "service/ui/hostif.h"
#include "ui/model/hlavna.h"
#include "ui/model/vybhodfilter.h"

namespace trav {

class vyb_kateg : public ui::vybhodfilter {
 public:
  vyb_kateg();
  XB_OBJECT_CLASS();
};

class vyb_mmodel : public ui::vybhodfilter {
 public:
  vyb_mmodel();
  XB_OBJECT_CLASS();
};

class vyb_vozidla : public ui::vybhodfilter {
 public:
  vyb_vozidla();
  XB_OBJECT_CLASS();
};

class vyb_spz : public ui::vybhodfilter {
 public:
  vyb_spz();
  XB_OBJECT_CLASS();
};

// Device types; `cozobraz` "F" offers only fiscal cash registers, "N" only
// the other types, anything else all.
class vyb_typ : public ui::vybhodfilter {
 public:
  vyb_typ();
  std::string cozobraz;
  void validhodn(bool neukazuj) override;
  XB_OBJECT_CLASS();

 protected:
  // On SQL Server only the rows of the typed key, the key bound as a parameter.
  bool otvorcis(const std::string& key) override;
};

class vyb_podm;

// The list of a filter container: filled by its container.
class cbo_podm : public ui::cbocombobox {
 public:
  vyb_podm* owner = nullptr;
  std::string StatusBarText;
  void naplnlist() override;
  XB_OBJECT_CLASS();
};

// A filter container: a check box and a list of codes; it keeps at most one
// row of the condition cursor, the one of its condition code `cident`.
class vyb_podm : public ui::Container {
 public:
  explicit vyb_podm(std::string pole, std::string nazov);

  ui::chkcheckbox& Chkciaktivny;
  cbo_podm& Cbosklad;

  std::string cdabafilter = "pompodm";
  std::string cident, cpodmpole, cpodmslk;
  bool lcizapispompod = false;
  std::shared_ptr<servis_host> host;

  // Made inside a condition window: top position and name.
  bool Init(int ntop, const std::string& cname);
  bool Init() override;
  void LostFocus() override;
  // Writes (or deletes) the condition row.
  void vytvorvyraz();
  // The condition as a stored filter: the column, "=" and the code delimited
  // so that it matches that code alone.
  std::string podm_fox(const std::string& code) const;
  virtual void naplnlist() = 0;
  XB_OBJECT_CLASS();

 protected:
  std::string pole_, nazov_;
};

class vyb_technik : public vyb_podm {
 public:
  vyb_technik();
  void naplnlist() override;
  XB_OBJECT_CLASS();
};

class vyb_garant : public vyb_podm {
 public:
  vyb_garant();
  void naplnlist() override;
  XB_OBJECT_CLASS();
};

// The kinds of order items; Value is the kind letter.
class cbodruhpol : public ui::cbocombobox {
 public:
  cbodruhpol();
  void naplnlist() override;
  XB_OBJECT_CLASS();
};

// Registers the controls of service/ui by name.
void registerServisUi();

}  // namespace trav
