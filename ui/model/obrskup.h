// Two small containers of the stock library: `vyb_obrskup`, the condition
// window's element for the category of stock groups (a check box and a list
// of the categories of `s_obrskup`), which keeps one row in the condition
// work table while ticked with a category chosen; and `zadtouch`, the entry
// panel of touch sales screens (code, the item's name, quantity), whose boxes
// the hosting form fills and reads.
#pragma once

#include <optional>
#include <string>

#include "ui/model/hlavna.h"

namespace ui {

class vyb_obrskup;

// The category list: the entry for no category, then one per category.
class cboobrskup : public cbocombobox {
 public:
  void naplnlist() override;
  XB_OBJECT_CLASS();
};

class vyb_obrskup : public Container {
 public:
  vyb_obrskup();
  std::string cdabafilter = "pompodm";
  std::string ctextskup = "Neurčená";
  bool lcizapispompod = false;
  std::string cident, cpodmpole, cpodmslk;
  chkcheckbox& Chkciaktivny;
  cboobrskup& Cbosklad;

  // The condition window's start arguments (top and name), set before the
  // element starts; with them the element works with the catalogue's current
  // row and writes its condition.
  std::optional<int> ntop;
  std::optional<std::string> cname;
  bool Init() override;
  // Writes, updates or deletes the element's row of the work table.
  void vytvorvyraz();
  void LostFocus() override;
  XB_OBJECT_CLASS();

 private:
  void syncEnabled();
};

class zadtouch : public Container {
 public:
  zadtouch();
  txttextbox& Txttextbox1;
  lbllabel& Lbllabel1;
  txtnoedit& Txtnoedit1;
  lbllabel& Lbllabel2;
  txttextbox& Txttextbox2;
  lbllabel& Lbllabel3;
  XB_OBJECT_CLASS();
};

// Registers the list controls, the condition elements and the forms of the
// base library by their names; safe to call again.
void registerLists();

}  // namespace ui
