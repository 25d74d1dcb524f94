// The document form's checks of items and keys before posting
// (`kontrola_sklcis`) and the size and colour text of an EAN
// (`zistivelkost`).
#include <set>

#include "documents/sklprvyd.h"
#include "documents/sklprvyd_rows.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using namespace docrows;

namespace {

const char* const kTitle = "Kontrola položiek dokladu";

// The rows of a firm's DBF table that `keep` accepts; none when the table
// cannot be opened.
std::vector<Fields> dbfRows(const char* table, const std::function<bool(xb::Cursor&)>& keep) {
  // Rows are visited by record number from 1 to the last, and `keep` sees only live ones. It may
  // also serve as a plain visitor: one that returns false collects what it wants, and no row is
  // copied.
  std::vector<Fields> out;
  xb::SelectGuard guard;
  auto& s = xb::session();
  try {
    // A table opened here stays open, and a later call finds it in use and does not open it again.
    if (!s.used(table)) opendbf(Value::character(table));
  } catch (const std::exception&) {
    return out;
  }
  xb::Cursor* t = s.cursor(table);
  for (uint32_t r = 1; t && r <= t->reccount(); ++r) {
    t->go(r);
    if (!t->deleted() && keep(*t)) out.emplace_back(t->scatterRow());
  }
  return out;
}

std::string trimmedField(xb::Cursor& c, const char* f) {
  if (!c.hasField(f)) return {};
  const Value v = c.get(f);
  return v.isText() ? xb::alltrim(v.str()) : std::string();
}

}  // namespace

// Runs two checks one after the other, so a document failing both shows both messages before it is
// refused. Types "T" and "P" of the application and documents with `lponuka` pass unchecked.
bool sklprvyd::kontrola_sklcis() {
  ui::FormSession in(this);
  auto app = oapp();
  const std::string letter = app ? xb::upper(xb::alltrim(app->ctypapl)) : std::string();
  if (letter == "T" || letter == "P" || lponuka) return true;
  xb::Cursor* c = skv();
  if (!c) return true;
  // Record numbers start at 1, so 0 can stand for a cursor that was on no line.
  const uint32_t at = c->eof() ? 0 : c->recno();
  std::vector<std::string> items;
  for (c->goTop(); !c->eof(); c->skip()) {
    const std::string item = xb::alltrim(c->get("sklcis").str());
    // Each number is kept once, in the order of its first line, so the message lists it once
    // however many lines use it. Lines without a number are passed over.
    if (!item.empty() && std::find(items.begin(), items.end(), item) == items.end()) items.push_back(item);
  }
  // Stock numbers that are no card.
  std::vector<std::string> unknown;
  if (sql()) {
    for (const auto& item : items) {
      auto r = sqlExec("select count(*) as pocet from druh_skl where skl_cislo = ?", {Value::character(item)});
      // Only an answer of zero makes the number unknown; a query that brings no result does not
      // hold the document up.
      if (r && !r->rows.empty() && !r->rows[0].empty() && r->rows[0][0].toDouble() == 0) unknown.push_back(item);
    }
  } else {
    // One pass gathers the card numbers into a set, instead of a scan of the table for each item.
    // If the table cannot be opened, the set stays empty and all items are reported.
    std::set<std::string> cards;
    dbfRows("druh_skl", [&](xb::Cursor& t) {
      cards.insert(trimmedField(t, "skl_cislo"));
      return false;
    });
    for (const auto& item : items)
      if (!cards.count(item)) unknown.push_back(item);
  }
  bool ok = true;
  if (!unknown.empty()) {
    std::string text = "Na doklade sa nachádza položka s neexistujúcim skladovým číslom";
    for (const auto& item : unknown) text += "\r" + item;
    text += "\rOpravte a skúste znovu !!!";
    xb::messageBox(text, xb::mb::IconStop, kTitle);
    ok = false;
  }
  // Lines of keyed cards without their key.
  const int kind = xb::vars().type("s_klako") == 'N' ? int(xb::vars().get("s_klako").toDouble()) : 0;
  if (!lobjed && czobrpolia.find('K') != std::string::npos && kind >= 3 && kind <= 5) {
    bool missing = false;
    for (c->goTop(); !c->eof() && !missing; c->skip()) {
      const Value lk = c->get("lkluc");
      // All three must hold: the line asks for a key, has none and has a quantity. A line with
      // quantity 0 may stay without its key. The first hit ends the walk, as the message names no
      // line.
      missing = lk.kind() == xb::Kind::Logical && lk.asBool() && xb::alltrim(c->get("kluc").str()).empty() &&
                c->get("mnozstvo").toDouble() != 0;
    }
    if (missing) {
      xb::messageBox("Na doklade sa nachádza položka, ktorá nemá vyplnený kľúč (" +
                         xb::alltrim(xb::setting<std::string>("s_krt", "")) + ").\rOpravte a skúste znovu !!!",
                     xb::mb::IconStop, kTitle);
      ok = false;
    }
  }
  // Puts the form back on its line; if that line is deleted or there was none, it goes to the
  // first one.
  if (at && at <= c->reccount()) {
    c->go(at);
    if (c->deleted()) c->goTop();
  } else {
    c->goTop();
  }
  return ok;
}

// Goes from the code to its row, then to the size and colour names by their ids. The size is
// required and the colour optional: "XL,modrá" with both, "XL" without a colour, "nie je" when the
// code or its size is not found.
std::string sklprvyd::zistivelkost(const std::string& ean) {
  ui::FormSession in(this);
  const std::string code = xb::alltrim(ean);
  Fields row, size, colour;
  if (sql()) {
    // The column is trimmed in the query because `code` was trimmed too; padding on either side
    // would otherwise prevent a match.
    auto r = sqlExec("select * from druh_skl_ean where ltrim(rtrim(ean)) = ?", {Value::character(code)});
    if (r && !r->rows.empty()) row = rowOf(*r, 0);
    if (row.empty()) return "nie je";
    auto z = sqlExec("select nazov from druh_skl_size where id_size = ?", {row.get("id_size")});
    if (z && !z->rows.empty()) size = rowOf(*z, 0);
    // An id of 0 or less means no colour, so no query is made and the text ends with the size.
    if (row.num("id_color") > 0) {
      auto f = sqlExec("select nazov from s_velfar where id_color = ?", {row.get("id_color")});
      if (f && !f->rows.empty()) colour = rowOf(*f, 0);
    }
  } else {
    auto rows = dbfRows("druh_skl_ean", [&](xb::Cursor& t) { return trimmedField(t, "ean") == code; });
    if (rows.empty()) return "nie je";
    row = rows.front();
    const double idSize = row.num("id_size"), idColor = row.num("id_color");
    // Ids are compared as numbers, so the width or decimals of the two columns need not agree.
    auto sizes = dbfRows("druh_skl_size", [&](xb::Cursor& t) { return t.get("id_size").toDouble() == idSize; });
    if (!sizes.empty()) size = sizes.front();
    if (idColor > 0) {
      auto colours = dbfRows("s_velfar", [&](xb::Cursor& t) { return t.get("id_color").toDouble() == idColor; });
      if (!colours.empty()) colour = colours.front();
    }
  }
  if (size.empty()) return "nie je";
  std::string out = size.text("nazov");
  if (!colour.empty()) out += "," + colour.text("nazov");
  return out;
}

}  // namespace trav
