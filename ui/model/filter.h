// Filter conditions of the list windows: the work table of the conditions
// (`pompodm`), made by one creator; `ofilter`, which fills it from a code list
// of the catalogue `podmienky` and joins the conditions in use into the
// filter expressions; and the literal a text value takes in an expression.
//
// Code list items: "de" the deleted records; an upper-case code a default
// (switched on when the catalogue says so); a lower-case code only offered;
// "!code" mandatory and shown; "@code" mandatory and hidden.
//
// A text value enters an expression as one literal that it cannot end
// (textLiteral): values come from settings and user entries, so a quote in
// them must never turn into expression text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/model/control.h"
#include "xbase/data/cursor.h"

namespace ui {

// The fields of the condition work table, in their order.
std::vector<xb::FieldDef> pompodmFields(bool withKategoria = false);
// Creates the work table `alias` empty in the current session (an open one
// of that name is closed first), with a text field `kategoria` when asked;
// the selected work area stays selected.
xb::Cursor& createPompodm(const std::string& alias = "pompodm", bool withKategoria = false);
// Empties a work table by making it again with its own fields; the selected
// work area stays selected.
xb::Cursor& emptyWorkTable(const std::string& alias);

// The literal of a text in the filter language: 'x' unless the text holds a
// ', then "x", then [x]; a text holding all three is a concatenation of such
// literals.
std::string textLiteral(std::string_view text);

// Sets a public variable (declared when missing).
void setPublicVar(const std::string& name, const xb::Value& v);

class ofilter : public Control {
 public:
  ofilter() { Visible = false; }
  std::string cdabafilter = "pompodm";
  bool lprenosfiltra = false;

  // Takes the host form's `cdabafilter` when the form has that text property.
  bool Init() override;
  // Rebuilds the work table from a code list; nothing without an argument.
  void defapodmienka(const std::optional<std::string>& list);
  // Joins the rows in use: the public `pfilter` and `e_tlpodm`, the host's
  // `propfox`, `propfox`+"brow" and `propsql` properties (when text), and the
  // host's `pfilter`.
  void vytvorvyraz(const std::string& propfox = "pfilter", const std::string& propsql = "pfiltersql");
  // Which rows the condition list hides.
  void upravzoznam();
  void podmvytvor() { upravzoznam(); }

  // The results of the last vytvorvyraz.
  std::string cfox, cbrow, csql, ctext;
  XB_OBJECT_CLASS();

 private:
  xb::Object* host();
};

}  // namespace ui
