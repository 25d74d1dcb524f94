// driven: the list model of the drop-down with which a form lets the user
// choose where a backup goes: a drive of the computer (from the runtime's
// drive table) or a kind of transport ("Disketa_", "HDISK_", "DIR_",
// "Internet_", "FTP_", "SQL_"). The widget itself is the form's; this class
// holds the items (shown text, value, picture), the value and `vdrive`, and
// promises that every change of the value reaches `vdrive` and the hook
// `zmenahodnoty`.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "xbase/vars/object.h"

namespace trav {

class driven : public xb::Object {
 public:
  struct Item {
    std::string text, value, picture;
  };

  bool ldrives = true, lcidisketa = true, llokaldisk = true, lsietdisk = true, lcicdrom = true, llendisketa = false,
       lnetdir = false, lemail = false, lftp = false, lsql = false;
  std::string defadrive = "C";
  std::string vdrive = "C";
  // The control's value ("" = none).
  std::string Value;  // NOLINT: the control property of that name
  std::vector<Item> items;
  // The hosting form's reaction to a choice; may be empty.
  std::function<void(driven&)> onzmena;

  XB_OBJECT_CLASS();

  // Refills `items` from the drive table or the kind switches; with no value
  // the control then takes `defadrive`.
  virtual void naplnlist();
  // An empty `defadrive` becomes the current drive; `vdrive` = `defadrive`;
  // then the list is filled.
  void Init();
  // The user picked the item `index` (1-based): the value goes to `vdrive`.
  // False (nothing changes) for an index outside the list.
  bool InteractiveChange(size_t index);
  // Stores `v` and runs `zmenahodnoty`.
  void vdrive_assign(const std::string& v);
  // The change hook of the combo base; calls `onzmena`.
  virtual void zmenahodnoty();
  // The picture of the selected item ("" when the value is not in the list).
  std::string selectedPicture() const;
};

void registerDriven();

}  // namespace trav
