// The check of the key typed or scanned into the current line
// (`kluc_kontrola`): on a receipt (or without the stock check) against the
// allowed keys or the card's size-and-colour rows, on an issue against the
// stock held per key. The key list `_kluce` lives for one check only; the
// picker `s_kluce` leaves it on the chosen row.
#include <algorithm>
#include <map>

#include "documents/sklprvyd.h"
#include "documents/sklprvyd_rows.h"
#include "frame/opendbf.h"
#include "frame/routines.h"
#include "frame/startapp.h"
#include "ui/model/registry.h"
#include "xbase/data/session.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using namespace docrows;

namespace {

const char* const kKeyList = "_kluce";

// One row of the key list.
struct KeyRow {
  std::string item, key, ean, popis;
  double qty = 0;
};

std::string lineText(xb::Cursor& c, const char* f) {
  if (!c.hasField(f) || c.eof()) return {};
  const Value v = c.get(f);
  return v.isText() ? xb::alltrim(v.str()) : std::string();
}

double lineNum(xb::Cursor& c, const char* f) {
  if (!c.hasField(f) || c.eof()) return 0;
  const Value v = c.get(f);
  return v.isNumeric() ? v.toDouble() : 0;
}

// The key list as a cursor of the current session, on its first row whose
// key begins with `typed` (a search over the key's beginning, as an index
// seek without exactness finds it). Returns whether such a row exists.
bool buildKeyList(const std::vector<KeyRow>& rows, bool withItem, bool sizeRows, const std::string& typed) {
  auto& s = xb::session();
  if (s.used(kKeyList)) s.closeAlias(kKeyList);
  std::vector<xb::FieldDef> defs = {xb::dbf::field("kluc", 'C', 30), xb::dbf::field("mnozstvo", 'N', 14, 3)};
  if (withItem || sizeRows) defs.push_back(xb::dbf::field("skl_cislo", 'C', 20));
  if (sizeRows) {
    defs.push_back(xb::dbf::field("ean", 'C', 20));
    defs.push_back(xb::dbf::field("popis", 'C', 60));
  }
  xb::Cursor& c = s.createCursor(kKeyList, defs);
  for (const auto& k : rows) {
    xb::Row r;
    r.set("kluc", Value::character(k.key)).set("mnozstvo", Value::number(k.qty));
    if (withItem || sizeRows) r.set("skl_cislo", Value::character(k.item));
    if (sizeRows) r.set("ean", Value::character(k.ean)).set("popis", Value::character(k.popis));
    c.appendRow(r);
  }
  for (c.goTop(); !c.eof(); c.skip())
    if (xb::alltrim(c.get("kluc").str()).rfind(typed, 0) == 0) return true;
  c.goTop();
  return false;
}

void sortByKey(std::vector<KeyRow>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const KeyRow& a, const KeyRow& b) {
    return a.key != b.key ? a.key < b.key : a.item < b.item;
  });
}

}  // namespace

bool sklprvyd::kluc_kontrola() {
  ui::FormSession in(this);
  xb::SelectGuard keep;
  auto& s = xb::session();
  xb::Cursor* c = skv();
  if (!c || c->eof()) return true;
  const uint32_t line = c->recno();
  const int kind = int(xb::setting<double>("s_klako", 0));
  const std::string typed = lineText(*c, "kluc");
  const std::string item = lineText(*c, "sklcis");
  const bool sizeCard = lineText(*c, "typprace") == "D";
  auto app = oapp();
  const int mainHandle = app ? int(app->sqlhndl) : 0;
  const int queryHandle = app ? int(app->sqlhndl2) : 0;
  // The picker over the key list: true when a key was chosen.
  auto pick = [&] {
    const bool chosen = ui::resultTrue(ui::doForm("s_kluce", {Value::character("pp_kluc"), Value::character(typed)}));
    c->go(line);
    return chosen;
  };
  auto closeList = [&] {
    if (s.used(kKeyList)) s.closeAlias(kKeyList);
    c->go(line);
  };

  const bool receiptCheck = prvyd == "P" || !Skl->lkontrolastavu;
  if (receiptCheck) {
    if (kind == 2 || sizeCard) {
      std::vector<KeyRow> rows;
      if (sizeCard) {
        // The card's size-and-colour rows; the key is their code.
        if (sql()) {
          auto r = sqlExec("select skl_cislo, sizecolor, ean, popis from druh_skl_ean where skl_cislo = ?",
                           {Value::character(item)}, queryHandle);
          for (size_t i = 0; r && i < r->rows.size(); ++i) {
            Fields e = rowOf(*r, i);
            rows.push_back({e.text("skl_cislo"), e.text("sizecolor"), e.text("ean"), e.text("popis"), 0});
          }
        } else {
          eachDbfRow("druh_skl_ean", [&](xb::Cursor& t, uint32_t) {
            if (lineText(t, "skl_cislo") == item)
              rows.push_back({item, lineText(t, "sizecolor"), lineText(t, "ean"), lineText(t, "popis"), 0});
            return true;
          });
        }
      } else {
        if (sql()) {
          auto r = sqlExec("select kluc from s_kluce", {}, queryHandle);
          for (size_t i = 0; r && i < r->rows.size(); ++i) rows.push_back({"", rowOf(*r, i).text("kluc"), "", "", 0});
        } else {
          eachDbfRow("s_kluce", [&](xb::Cursor& t, uint32_t) {
            rows.push_back({"", lineText(t, "kluc"), "", "", 0});
            return true;
          });
        }
        sortByKey(rows);
      }
      bool found = false;
      if (sizeCard) {
        // Only the exact code counts for a size-and-colour card.
        for (const auto& r : rows) found = found || r.key == typed;
        buildKeyList(rows, false, true, typed);
        if (found)
          for (xb::Cursor& k = s.need(kKeyList); !k.eof(); k.skip())
            if (xb::alltrim(k.get("kluc").str()) == typed) break;
      } else {
        found = buildKeyList(rows, false, false, typed);
      }
      xb::Cursor& k = s.need(kKeyList);
      const bool exact = found && !k.eof() && xb::alltrim(k.get("kluc").str()) == typed;
      const bool accepted = exact || pick();
      if (accepted && !k.eof()) {
        std::vector<std::pair<std::string, Value>> put;
        const std::string chosen = xb::alltrim(k.get("kluc").str());
        if (chosen != typed) put.emplace_back("kluc", Value::character(chosen));
        if (sizeCard) {
          put.emplace_back("jkpov", Value::character(xb::alltrim(k.get("ean").str())));
          put.emplace_back("isbn", Value::character(xb::alltrim(k.get("popis").str())));
        }
        c->go(line);
        std::vector<std::pair<std::string, Value>> known;
        for (auto& p : put)
          if (c->hasField(p.first)) known.push_back(p);
        if (!known.empty()) c->replace(known);
      }
      closeList();
      return true;
    }
    if (kind == 3 && typed.empty() && lineNum(*c, "mnozstvo") == 1) {
      xb::messageBox(xb::alltrim(xb::setting<std::string>("s_krt", "")) + " sa musí zadať !");
      return false;
    }
    return true;
  }

  // Issue: the stock held per key.
  const bool byKey = kind == 3 && xb::setting<bool>("s_klkl", false) && item.empty();
  const std::string wh = Vskladu.Value.isText() ? xb::alltrim(Vskladu.Value.str()) : std::string();
  std::map<std::pair<std::string, std::string>, double> held;
  auto count = [&](const std::string& it, const std::string& k, double q) {
    if (byKey && k.empty()) return;
    held[{it, k}] += q;
  };
  if (sql()) {
    auto r = byKey ? sqlExec("select skl_cislo, kluc, sum(mnozstvo) as mnozstvo from s_stavkluc "
                             "where ltrim(rtrim(kluc)) <> ? group by skl_cislo, kluc",
                             {Value::character("")}, mainHandle)
                   : sqlExec("select skl_cislo, kluc, sum(mnozstvo) as mnozstvo from s_stavkluc "
                             "where skl_cislo = ? and sklad = ? group by skl_cislo, kluc",
                             {Value::character(item), Value::character(wh)}, mainHandle);
    for (size_t i = 0; r && i < r->rows.size(); ++i) {
      Fields f = rowOf(*r, i);
      count(f.text("skl_cislo"), f.text("kluc"), f.num("mnozstvo"));
    }
  } else {
    eachDbfRow("sklad", [&](xb::Cursor& t, uint32_t) {
      const std::string it = lineText(t, "skl_cislo");
      if (byKey || it == item) count(it, lineText(t, "kluc"), lineNum(t, "mnozstvo"));
      return true;
    });
  }
  std::vector<KeyRow> rows;
  for (const auto& [ik, q] : held) rows.push_back({ik.first, ik.second, "", "", q});
  sortByKey(rows);
  const bool found = buildKeyList(rows, true, false, typed);
  xb::Cursor& k = s.need(kKeyList);
  const bool exact = found && !k.eof() && xb::alltrim(k.get("kluc").str()) == typed;
  bool chosen = exact;
  if (!exact && pick()) {
    chosen = !k.eof();
    if (chosen) {
      c->go(line);
      std::vector<std::pair<std::string, Value>> put = {{"kluc", Value::character(xb::alltrim(k.get("kluc").str()))}};
      if (c->hasField("stav")) put.emplace_back("stav", Value::number(k.get("mnozstvo").toDouble()));
      c->replace(put);
    }
  }
  if (byKey) {
    // The item found by its key: its card fills the line, one piece.
    if (chosen && !k.eof()) {
      const std::string number = xb::alltrim(k.get("skl_cislo").str());
      c->go(line);
      c->replace({{"sklcis", Value::character(number)}, {"pov_sklcis", Value::character("")}});
      s.select("skv");
      // The engine takes the number as the line holds it.
      skladengine::Args a;
      Skl->ksklcis(a);
      if (xb::Cursor* l = skv(); l && line <= l->reccount()) {
        l->go(line);
        l->replace({{"pov_sklcis", Value::character(number)}, {"mnozstvo", Value::number(1)}});
      }
    }
  } else if (installation("e_galvirreg", "GALVIR")) {
    // The key holds the date of making: best before is that date plus the
    // shelf life in months, less one day.
    c->go(line);
    double months = lineNum(*c, "doba_spot");
    if (months <= 0) months = Fields(kartariadok(item)).num("doba_spot");
    const std::string key = lineText(*c, "kluc");
    if (months > 0 && c->hasField("dat_spot")) {
      const int32_t d = addmontodat(Value::character(key), months, Value::logical(true));
      if (d != 0) c->replace("dat_spot", Value::date(d));
    }
  }
  closeList();
  return true;
}

}  // namespace trav
