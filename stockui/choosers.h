// Choosers and filter conditions of the stock forms: the warehouse chooser
// `vskladu`, the register chooser `vkasy`, the movement-kind chooser
// `vobratu`, and the quoting of codes that conditions write into filters.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/model/controls.h"
#include "ui/model/hlavna.h"
#include "ui/model/vybhodfilter.h"

namespace xb {
class Cursor;
}

namespace trav {

// A field's text on the current row; "" when the table has no such field or
// it holds no text.
std::string poleText(const xb::Cursor& c, const char* field);
// A logical (or numeric) field as true or false; false when missing.
bool poleL(const xb::Cursor& c, const char* field);
// A table of the firm in the current session, opened by name when needed;
// nullptr when it cannot be opened.
xb::Cursor* otvorTabulku(const std::string& name);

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

// A list condition over a table whose rows the user ticks (`citlac`) in the
// chooser form; it writes one row of the condition table.
class vyb_zoznam : public ui::vybhodfilter {
 public:
  std::string ckod, cnazovpola, cstem;
  // Ticks or clears the box (the hidden input becomes ".T." or ".F.").
  void zaskrtni(bool on);
  bool zaskrtnute() const { return Chkciaktivny.checked(); }
  // "Upraviť zoznam": the chooser ticks rows, then the caption counts them.
  void upravzoznam();
  // Writes the condition row; false when nothing was written.
  bool vytvorvyraz() override;
  XB_OBJECT_CLASS();

 protected:
  void nastav(const char* table, const char* code, const char* stem, const char* chooser, const char* prompt,
              const char* field);
  // The filter expression of the ticked rows; nullopt when none can be written.
  virtual std::optional<std::string> vyrazfox() { return std::string("CITLAC=.T."); }
};

class vyb_zozskl : public vyb_zoznam {
 public:
  vyb_zozskl() { nastav("sklady", "svs", "Vybrané sklady", "s_skladvyb", "Zaškrtnite vybrané sklady", "SKLAD"); }
  XB_OBJECT_CLASS();
};

class vyb_zozskup : public vyb_zoznam {
 public:
  vyb_zozskup() {
    nastav("skl_skup", "svk", "Vybrané skupiny", "s_skskup", "Zaškrtnite vybrané skupiny", "SKUPINA");
  }
  std::string cskupskup;
  XB_OBJECT_CLASS();

 protected:
  std::optional<std::string> vyrazfox() override;
};

// The e-shop group and the room choosers: the base chooser over their tables.
// With `lfulltext` the group chooser shows the path of the group's names
// ("A -> AB -> ABC", prefixes growing by `nstepfull`) read from the firm's
// SQL database; a DBF firm gets no path.
class vyb_eshskup : public ui::vybhodfilter {
 public:
  vyb_eshskup();
  ui::lbllabel& Lbltextfull;
  bool lfulltext = false;
  double nstepfull = 1;
  void validhod_dopln() override;
  // The layout of the path mode.
  void graphicchange() override;
  XB_OBJECT_CLASS();
};
// With `lpovolskupiny` an input shorter than 3 characters is an account
// group, not a room.
class vyb_location : public ui::vybhodfilter {
 public:
  vyb_location();
  bool lpovolskupiny = false;
  std::string ctypuctu;
  void validhodn(bool neukazuj) override;
  XB_OBJECT_CLASS();
};

// The movement-kind condition: a check box and a chooser of issue kinds.
class vyb_druhobr : public ui::Container {
 public:
  explicit vyb_druhobr(int top = 0, std::string name = {});
  ui::chkcheckbox& Chkciaktivny;
  vobratu& Vobratu;
  std::string cdabafilter = "pompodm", kod, pole, nazovpola;
  // Start-up from the catalogue row `podmienky` and the condition in force.
  bool Init() override;
  void zaskrtni(bool on);
  // Writes, or removes, the condition row; run on every loss of focus.
  bool vytvorvyraz();
  void LostFocus() override {
    ui::Container::LostFocus();
    vytvorvyraz();
  }
  XB_OBJECT_CLASS();
};

}  // namespace trav
