// Lines the form adds on its own: packaging in bulk for the whole document
// (marked "OB" in `rez_text2`), one packaging line right after a line, and
// the raw materials of a product made by recipe (marked by the product's
// item number in `rez_text1`).
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "documents/sklprvyd.h"
#include "stockui/polia.h"
#include "ui/model/registry.h"
#include "xbase/data/session.h"
#include "frame/startapp.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

// An undefined variable, type 'U', gives an empty value, so callers can test its type without a
// prior check.
Value setting(const char* name) { return xb::vars().type(name) == 'U' ? Value() : xb::vars().get(name); }

bool packagingLine(xb::Cursor& c) { return xb::upper(poleT(c, "rez_text2")) == "OB"; }

// The record numbers of the live lines, in their order.
std::vector<uint32_t> liveLines(xb::Cursor& c) {
  // The numbers are collected before any work is done, so callers can delete lines or move the
  // cursor without upsetting their own walk.
  std::vector<uint32_t> out;
  for (c.goTop(); !c.eof(); c.skip()) out.push_back(c.recno());
  return out;
}

}  // namespace

// The button starts hidden and disabled. The mode is copied into a string that the click handler
// owns, so it does not depend on the caller's pointer.
ui::cmdcommandbutton& sklprvyd::obalTlacidlo(const char* name, const char* picture, const char* tip, const char* rezim) {
  auto& b = add<ui::cmdcommandbutton>(name);
  b.Picture = picture;
  b.ToolTipText = tip;
  b.Visible = false;
  b.Enabled = false;
  const std::string mode = rezim;
  b.onClick = [this, mode](ui::Control&) { obal_pripoj(mode); };
  return b;
}

// The card into `pomobal`; false when the item has none.
bool sklprvyd::obalKarta(const std::string& sklcis) {
  if (xb::alltrim(sklcis).empty()) return false;
  xb::Cursor* c = skv();
  // The engine's lookup may move `skv`, so the line is remembered and returned to; 0 means there
  // was no current line. Callers can rely on staying on their line.
  const uint32_t at = c && !c->eof() ? c->recno() : 0;
  skladengine::Args a{Value::character(sklcis), Value::character("pomobal")};
  const bool ok = Skl->najdisklcislo(a).asBool();
  if (c && at) c->go(at);
  xb::Cursor* k = xb::session().cursor("pomobal");
  return ok && k && !k->eof();
}

// Mode "zrus" only removes the packaging lines. The other modes count the packaging from the
// ordinary lines, list it in `skvobal` and then replace the old packaging with the new. Existing
// packaging lines are left out of the count, so running it again does not add to the earlier
// result.
void sklprvyd::obal_pripoj(const std::string& rezim) {
  ui::FormSession in(this);
  xb::Cursor* c = skv();
  if (!c) return;
  auto& s = xb::session();
  std::string mode = xb::lower(xb::alltrim(rezim));
  if (mode.empty()) mode = "pripoj";
  auto dropPackaging = [&] {
    for (uint32_t r : liveLines(*c)) {
      c->go(r);
      if (!packagingLine(*c)) continue;
      // The reservation row goes first, while the line holding its id is still current.
      dropReservationRow(c->get("idr_skv").toDouble());
      c->deleteCurrent();
    }
  };
  if (mode == "zrus") {
    dropPackaging();
  } else {
    xb::WaitOptions w;
    w.nowait = true;
    xb::waitWindow("Kontrola obalov...", w);
    // Unit packaging per item, then one row per crate.
    std::vector<std::pair<std::string, double>> rows;
    // Adds to the item's row or starts a new one. The search is linear, which keeps items in the
    // order they first appear; the lines are later appended in that order.
    auto addUnit = [&](const std::string& item, double q) {
      for (auto& [k, v] : rows)
        if (k == item) {
          v += q;
          return;
        }
      rows.emplace_back(item, q);
    };
    struct Crate {
      std::string item;
      double qty = 0;
      std::string balenie;
    };
    std::vector<Crate> crates;
    for (uint32_t r : liveLines(*c)) {
      c->go(r);
      if (packagingLine(*c)) continue;
      const double q = poleN(*c, "mnozstvo");
      const std::string own = poleT(*c, "sklcis"), one = poleT(*c, "pripoj"), two = poleT(*c, "pripoj2");
      const std::string balenie = poleT(*c, "balenie");
      if (!one.empty() && obalKarta(own)) {
        xb::Cursor& k = s.need("pomobal");
        // A card of type 4 is packed by its coefficient: a quantity of 5 with a coefficient of 12
        // needs 60 pieces. Other cards, or a zero coefficient, need one per unit.
        const double koef = poleN(k, "koefobj");
        addUnit(one, poleN(k, "typkarty") == 4 && koef != 0 ? q * koef : q);
      }
      if (!two.empty() && obalKarta(two)) {
        auto it = crates.begin();
        while (it != crates.end() && it->item != two) ++it;
        // Crates are gathered over all lines first, so part-filled amounts of several lines can
        // make up a full one.
        if (it == crates.end()) it = crates.insert(crates.end(), Crate{two, 0, {}});
        it->qty += q;
        it->balenie = balenie;  // the group's last line gives the pack size
      }
    }
    for (const Crate& k : crates) {
      const double pack = xb::val(k.balenie);
      // A pack size that is empty or not a number reads as 0 and would divide by zero, so the
      // crate is left out.
      if (pack == 0) continue;
      // Only full crates count: 50 pieces in packs of 20 give 2, and 19 give none. Truncation goes
      // towards zero, so -50 gives -2.
      const double count = std::trunc(k.qty / pack);
      if (count != 0) rows.emplace_back(k.item, count);
    }
    if (s.used("skvobal")) s.closeAlias("skvobal");
    const int at = c->fieldIndex("sklcis");
    // The list's item column is as wide as the one in `skv`, so numbers are not cut; 6 is used if
    // that column is missing.
    const int n = at >= 0 ? std::max(1, c->fields()[size_t(at)].width) : 6;
    {
      xb::SelectGuard keep;
      xb::Cursor& list = s.createCursor("skvobal", {xb::dbf::field("sklcis", 'C', n), xb::dbf::field("druh", 'C', 40),
                                                    xb::dbf::field("mnozstvo", 'N', 12, 3)});
      for (const auto& [item, q] : rows) {
        xb::Row row;
        row.set("sklcis", Value::character(item)).set("mnozstvo", Value::number(q));
        if (obalKarta(item)) row.set("druh", Value::character(poleT(s.need("pomobal"), "druh")));
        list.appendRow(row);
      }
      list.goTop();
    }
    xb::waitClear();
    bool add = true;
    // With this setting on, lines are written only after a positive answer in `s_obalpreh`, and in
    // mode "ukaz" not even then. `skvobal` has to stay open until the form has closed.
    if (nastavenieZap("s_obuk")) {
      const bool yes = ui::resultTrue(ui::doForm("s_obalpreh"));
      add = yes && mode != "ukaz";
    }
    if (add) {
      // The old packaging is removed only now, so a refusal leaves it in place.
      dropPackaging();
      for (const auto& [item, q] : rows) {
        if (!obalKarta(item)) continue;
        appendObalLine();
        skladengine::Args z{Value::character(item)};
        // The engine fills the new line and may move the cursor, hence the return to the
        // remembered record. Quantity and mark are written afterwards, so they stand over whatever
        // the engine put there.
        const uint32_t line = c->recno();
        Skl->zapisskv(z);
        c->go(line);
        c->replace("mnozstvo", Value::number(q));
        c->replace("rez_text2", Value::character("OB"));
      }
    }
    if (s.used("skvobal")) s.closeAlias("skvobal");
  }
  if (s.used("pomobal")) s.closeAlias("pomobal");
  // A run in the background leaves the totals, the grid and the focus alone.
  if (!lobalnapozadi) {
    showTotal();
    Grid.Refresh();
    Grid.SetFocus();
  }
}

// A new empty line at the end, numbered after the last one.
void sklprvyd::appendObalLine() {
  xb::Cursor* c = skv();
  int n = 0;
  // `por_c` counts the lines the walk reaches, while `idr_skv` follows the record count. With 5
  // records of which the walk reaches 4, the new line gets 5 and 6.
  for (c->goTop(); !c->eof(); c->skip()) ++n;
  xb::Row r;
  r.set("por_c", Value::number(n + 1)).set("idr_skv", Value::number(double(c->reccount() + 1)));
  r.set("dira_flag", Value::character("0")).set("dira_text", Value::character("Nie je"));
  c->appendRow(r);
  reservationRow(c->get("idr_skv").toDouble());
}

// Both arguments are ignored; item and quantity come from the current line.
void sklprvyd::obalpripoj(const std::string&, double) {
  ui::FormSession in(this);
  xb::Cursor* c = skv();
  if (!c || c->eof()) return;
  const double koef = poleN(*c, "koefobj");
  // A quantity of 3 with a coefficient of 6 gives 18; a zero coefficient counts as 1.
  const double q = poleN(*c, "mnozstvo") * (koef != 0 ? koef : 1);
  const std::string linked = poleT(*c, "pripoj");
  if (!obalKarta(linked)) return;
  // Once the link is cleared, `obal_pripoj` no longer counts unit packaging for this line, which
  // now has its own.
  c->replace("pripoj", Value::character(""));
  // Read before the append, while the product's line is still current.
  const double rpe = poleN(*c, "rpe");
  const uint32_t at = c->recno();
  appendObalLine();
  // Replaces the number given by the append, so that the packaging sorts right after its line: for
  // a line on record 4 it is 5.
  c->replace("por_c", Value::number(double(at + 1)));
  const uint32_t line = c->recno();
  skladengine::Args z{Value::character(linked)};
  Skl->zapisskv(z);
  c->go(line);
  c->replace("mnozstvo", Value::number(q));
  const Value fee = setting("s_rpeskl");
  // When the linked item is the one named in the setting, all four prices are set to the product
  // line's `rpe`.
  if (fee.isText() && !linked.empty() && xb::alltrim(fee.str()) == linked)
    for (const char* f : {"cena", "cenasdph", "stcena", "stcenadph"}) c->replace(f, Value::number(rpe));
  if (xb::session().used("pomobal")) xb::session().closeAlias("pomobal");
}

// Drops all material lines of the product and builds them again from its total quantity, so it may
// be called after any change. Action "V" says that the current line is about to be removed.
void sklprvyd::kalkpripoj(const std::string& akcia) {
  ui::FormSession in(this);
  xb::Cursor* c = skv();
  if (!c || c->eof()) return;
  auto& s = xb::session();
  const bool leaving = xb::upper(xb::alltrim(akcia)) == "V";
  const std::string product = poleT(*c, "sklcis");
  if (product.empty()) return;
  const uint32_t at = c->recno();
  const double atIdr = poleN(*c, "idr_skv");
  // The materials stand for every line of the product together; a line
  // being removed no longer counts.
  double sum = 0;
  for (uint32_t r : liveLines(*c)) {
    c->go(r);
    // A product line has an empty `rez_text1`; a filled one marks a material, which must not count
    // as the product. With lines of 4 and 6 the sum is 10, or 4 when the second is leaving.
    if (poleT(*c, "sklcis") != product || !poleT(*c, "rez_text1").empty()) continue;
    if (leaving && r == at) continue;
    sum += poleN(*c, "mnozstvo");
  }
  // The old materials go even when the sum is 0, so the last product line takes them with it.
  for (uint32_t r : liveLines(*c)) {
    c->go(r);
    if (poleT(*c, "rez_text1") != product) continue;
    dropReservationRow(c->get("idr_skv").toDouble());
    c->deleteCurrent();
  }
  auto backToProduct = [&] {
    // Looks for the line by its id, and settles on the first line if it is gone.
    for (c->goTop(); !c->eof(); c->skip())
      if (poleN(*c, "idr_skv") == atIdr) return;
    c->goTop();
  };
  if (sum != 0) {
    skladengine::Args a{Value::character(product), Value::number(sum)};
    Skl->okalksur(a);
    if (xb::Cursor* m = s.cursor("sumsur")) {
      // The rows are copied out and the cursor closed before the first line is appended, so the
      // lookups below do not depend on it.
      std::vector<xb::Row> materials;
      for (uint32_t r = 1; r <= m->reccount(); ++r) {
        m->go(r);
        if (!m->deleted()) materials.push_back(m->scatterRow());
      }
      s.closeAlias("sumsur");
      auto app = oapp();
      const std::string apl = app ? xb::upper(xb::alltrim(app->ctypapl)) : std::string();
      for (const xb::Row& mat : materials) {
        const std::string item = xb::alltrim(mat.find("surovina") ? mat.find("surovina")->str() : std::string());
        const double q = mat.find("celpocet") ? mat.find("celpocet")->toDouble() : 0;
        appendObalLine();
        const uint32_t line = c->recno();
        // These values hold for a material without a card: no price and the rate `dph2`.
        double cena = 0, cenasdph = 0, dan = Skl->dph2;
        bool kluc = false;
        if (obalKarta(item)) {
          xb::Cursor& k = s.need("pomobal");
          double level = Skl->ncenuroven;
          // This setting forces level 0, which matches no price below, so the materials carry no
          // price of their own. A work item may still get a level from `v_cubo`, but only in
          // applications "V" and "T".
          if (nastavenieZap("o_kalpc0")) level = 0;
          const bool work = k.hasField("praca") && k.get("praca").asBool();
          if (work && level == 0 && (apl == "V" || apl == "T")) level = setting("v_cubo").isNumeric() ? setting("v_cubo").toDouble() : 0;
          const std::string hlad = poleT(k, "dph_hlad");
          dan = hlad == "1" ? Skl->dph1 : hlad == "0" ? 0 : Skl->dph2;
          const int lv = int(level);
          // Levels 1 to 3 take a ready pair of prices from the card. Levels 8 and 9 take a single
          // price and add the tax: 10 at 20 % gives 12. Any other level leaves both at 0.
          if (lv == 1) cena = poleN(k, "p_ci"), cenasdph = poleN(k, "p_cdi");
          else if (lv == 2) cena = poleN(k, "p_cii"), cenasdph = poleN(k, "p_cdii");
          else if (lv == 3) cena = poleN(k, "p_ciii"), cenasdph = poleN(k, "p_cdiii");
          else if (lv == 8 || lv == 9) {
            cena = poleN(k, lv == 8 ? "pos_ncena" : "prie_ncena");
            cenasdph = xb::roundHalfAway(cena * (1 + dan / 100), 1);
          }
          kluc = k.hasField("kluc") && k.get("kluc").asBool();
        }
        c->go(line);
        // The product's number in `rez_text1` is what lets the next run find and remove this line.
        c->replace({{"sklcis", Value::character(item)},
                    {"pov_sklcis", Value::character(item)},
                    {"mnozstvo", Value::number(q)},
                    {"druh", mat.find("nazov") ? *mat.find("nazov") : Value::character("")},
                    {"mer_jed", mat.find("mer_jed") ? *mat.find("mer_jed") : Value::character("")},
                    {"rez_text1", Value::character(product)},
                    {"dan", Value::number(dan)},
                    {"cena", Value::number(cena)},
                    {"cenasdph", Value::number(cenasdph)},
                    {"lkluc", Value::logical(kluc)}});
      }
    }
  }
  if (s.used("pomobal")) s.closeAlias("pomobal");
  showTotal();  // the totals walk the lines
  backToProduct();
  Grid.Refresh();
}

void sklprvyd::obalkonto() {
  ui::FormSession in(this);
  xb::Cursor* c = skv();
  const std::string item = c && !c->eof() ? poleT(*c, "sklcis") : std::string();
  // Without a current line the item is empty; the account is the partner's number with "O" in
  // front, or "O" alone.
  ui::doForm("s_obrpol", {Value::character(item), Value::character("O" + xb::alltrim(fa ? fa->partner : std::string()))});
}

// The flag and its button change together, so it should be set through here; writing the field
// directly leaves the button as it was.
void sklprvyd::lobaltreba_assign(bool v) {
  lobaltreba = v;
  Cmdobaladd.Enabled = v;
}

void sklprvyd::lobaluzje_assign(bool v) {
  lobaluzje = v;
  Cmdobaldel.Enabled = v;
}

void sklprvyd::obalyMembers(xb::ClassBuilder<sklprvyd>& b) {
  b.prop("lobaltreba", &sklprvyd::lobaltreba);
  // A missing argument or one that is not text reads as empty, which `obal_pripoj` takes as
  // "pripoj".
  auto text = [](const std::vector<Value>& a, size_t i) { return a.size() > i && a[i].isText() ? a[i].str() : std::string(); };
  b.method("obal_pripoj", [text](sklprvyd& f, std::vector<Value>& a) {
    f.obal_pripoj(text(a, 0));
    return Value::logical(true);
  });
  b.method("obalpripoj", [text](sklprvyd& f, std::vector<Value>& a) {
    f.obalpripoj(text(a, 0), a.size() > 1 && a[1].isNumeric() ? a[1].toDouble() : 0);
    return Value::logical(true);
  });
  b.method("kalkpripoj", [text](sklprvyd& f, std::vector<Value>& a) {
    // Called without arguments it recalculates with the current line counted, as any action other
    // than "V" does.
    f.kalkpripoj(a.empty() ? std::string("P") : text(a, 0));
    return Value::logical(true);
  });
  b.method("obalkonto", [](sklprvyd& f, std::vector<Value>&) {
    f.obalkonto();
    return Value::logical(true);
  });
  b.method("lobaltreba_assign", [](sklprvyd& f, std::vector<Value>& a) {
    if (!a.empty()) f.lobaltreba_assign(a[0].asBool());
    return Value::logical(true);
  });
  b.method("lobaluzje_assign", [](sklprvyd& f, std::vector<Value>& a) {
    if (!a.empty()) f.lobaluzje_assign(a[0].asBool());
    return Value::logical(true);
  });
}

}  // namespace trav
