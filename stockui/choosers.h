// Choosers and filter conditions of the stock forms: the warehouse chooser
// `vskladu`, the register chooser `vkasy`, the movement-kind chooser
// `vobratu`, and the quoting of codes that conditions write into filters.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/model/controls.h"
#include "ui/model/hlavna.h"

namespace xb {
class Cursor;
}

namespace trav {

// A field's text on the current row; "" when the table has no such field or
// it holds no text.
std::string poleText(const xb::Cursor& c, const char* field);

// Whether a `users` list of a warehouse or register lets `user` see the row:
// an empty list lets everyone; otherwise one whole entry (separated by
// commas, semicolons or blanks) equals the user, case aside.
bool povolenyUzivatel(const std::string& users, const std::string& user);

// Quotes a code for a filter expression with a delimiter it does not hold
// (' then " then [ ]); nullopt when it holds all three.
std::optional<std::string> uvodzovky(const std::string& code);

// The warehouse chooser (bound to the header's warehouse): items "code name",
// value the code.
class vskladu : public ui::cbocombobox {
 public:
  std::string cprvyitem, cposlitem, cposlhod, excludesklad, sklad_nazov;
  bool lpovoluser = true, zak_len = false, vyr_len = false, xxx_len = false, rrr_len = false, konsig_len = false,
       xxx_ukaz = false, rrr_ukaz = false, konsig_ukaz = true, exclneobj = false, lnostav = false;
  // Builds the list again from `sklady`.
  void naplnlist() override;
  XB_OBJECT_CLASS();
};

// The register chooser (bound to a register code) over `s_kasy`.
class vkasy : public ui::cbocombobox {
 public:
  std::string cprvyitem, cposlitem, cposlhod, excludekasa, kasa_nazov;
  bool lpovoluser = true, pos_len = false, ecr_len = false;
  void naplnlist() override;
  XB_OBJECT_CLASS();
};

// The movement chooser (bound to `fa.druhobratu`): the rows of `skl_kfg`.
class vobratu : public ui::cbocombobox {
 public:
  std::string prvyd = "P";
  bool lajtrzby = false, lajhot = true, lbuffer = false, lzaruka = false, lreklam = false, luzavzak = false,
       lajprevod = false;
  // Clears the list and fills it again; the value becomes the first code.
  void naplnlist() override;
  // The same for the kinds of one account (the warehouse's).
  void naplnlist(const std::string& ucet);
  void znovu() { naplnlist(); }
  XB_OBJECT_CLASS();
};

}  // namespace trav
