// `fiserp`: the serial number and the tax register code (DKP) of a fiscal
// cash register under repair, both kept in the repair order. While a new
// order is entered the register is looked up in the partners' register list
// `part_kasy`, and the other field of the pair is filled from the register
// found; a button opens the register's detail form.
#pragma once

#include <memory>
#include <string>

#include "service/ui/hostif.h"
#include "ui/model/hlavna.h"

namespace trav {

class fiserp : public ui::Container {
 public:
  fiserp();
  ui::lbllabel& lblvyr_cislo;
  ui::txttextbox& txtvyr_cislo;
  ui::lbllabel& lbldkp;
  ui::txttextbox& txtdkp;
  ui::cmdcommandbutton& cmdkasa;
  std::shared_ptr<servis_host> host;

  // After a lookup by serial number ("VC") or by DKP ("DKP"), over the
  // registers found in `_aktkasa`.
  void zapisudajov(const std::string& kind);
  // The checks on leaving: false (with its message) when a field is empty.
  bool Valid() override;
  void Refresh() override;
  // The detail button.
  void detail();
  // The serial number as a new order stores it: upper case, without
  // surrounding blanks and without , ; / *.
  static std::string vycisti(const std::string& serial);
  XB_OBJECT_CLASS();

 private:
  void opustvyr();
  void opustdkp();
  // Reads the registers whose `column` equals `value` into `_aktkasa`; whether any.
  bool najdi(const std::string& column, const std::string& value);
};

}  // namespace trav
