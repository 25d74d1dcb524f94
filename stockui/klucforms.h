// The small dialogs the stock document form opens by name, as list forms
// over a work cursor with OK and cancel buttons:
// - `s_kluce` with the line cursor's name ("skv") and "P" or "V": the sizes
//   and colours of the current line's item (on "V" only those in stock);
//   OK writes the chosen key, its text and EAN into the line. With
//   "pp_kluc" and a key: the key list `_kluce`, left on the chosen row.
// - `s_kluczad`: one row per piece of the current line of `skv` for its
//   serial keys; OK gives the line the first key and each further key a
//   line of its own (one piece each) through the host's `pridajzaznam`.
// - `s_objvyb` ("hh", "", false): the issued purchase orders in the cursor
//   `o_zozvyst`, left on the chosen one.
// OK returns true, cancel false.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/model/controls.h"
#include "ui/model/form.h"
#include "ui/model/grid.h"

namespace trav {

class zoznamform : public ui::Form {
 public:
  zoznamform();
  ui::Grid& Grid;
  ui::CommandButton& Cmdok;
  ui::CommandButton& Cmdzrus;
  XB_OBJECT_CLASS();

 protected:
  // Shows `alias` in the grid with these columns (field, caption, width,
  // editable).
  struct Stlpec {
    std::string pole, caption;
    int width;
    bool editable = false;
  };
  void ukaz(const std::string& alias, const std::vector<Stlpec>& stlpce);
  // OK pressed: false keeps the dialog open.
  virtual bool potvrd() { return true; }
};

class s_kluce : public zoznamform {
 public:
  explicit s_kluce(const std::vector<xb::Value>& args);
  bool Init() override;
  XB_OBJECT_CLASS();

 protected:
  bool potvrd() override;

 private:
  std::string alias_, mode_, key_;
};

class s_kluczad : public zoznamform {
 public:
  s_kluczad();
  bool Init() override;
  XB_OBJECT_CLASS();

 protected:
  bool potvrd() override;

 private:
  std::weak_ptr<xb::Object> host_;
};

class s_objvyb : public zoznamform {
 public:
  explicit s_objvyb(const std::vector<xb::Value>& args);
  bool Init() override;
  XB_OBJECT_CLASS();
};

// Registers the three dialogs by name (a name already registered keeps its form).
void registerKeyForms();

}  // namespace trav
