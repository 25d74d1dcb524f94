/*
 * Lists the keys (sizes or colours) of an item with their stock in the cursor `_kluce`. get_list
 * fills it from a size set or from the item's EAN rows and, unless `prvyd` is P, calls get_states
 * for the quantities and drops the keys that have none. get_states sums the movements on the
 * server or the layers in `sklad`, writes the sums to `_klucestav` and merges them into `_kluce`
 * if that is open. `_klucestav` is closed again at the end, except when `_velkosti` is open, whose
 * user reads it directly.
 */
#include "stock/skl_kluce.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "stock/job_rows.h"
#include "stock/order_support.h"
#include "stock/stock_tables.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using jobrows::trimmed;

// Both methods ignore their argument lists and take their input from these properties, so the
// caller has to set them first.
XB_DEFINE_CLASS(skl_kluce, xb::Object, b) {
  b.prop("csklcis", &skl_kluce::csklcis)
      .prop("csklad", &skl_kluce::csklad)
      .prop("czakazka", &skl_kluce::czakazka)
      .prop("lsumsklad", &skl_kluce::lsumsklad)
      .prop("lsize", &skl_kluce::lsize)
      .prop("lcolor", &skl_kluce::lcolor)
      .prop("id_size", &skl_kluce::id_size)
      .prop("prvyd", &skl_kluce::prvyd)
      .prop("ppsklcis", &skl_kluce::ppsklcis)
      .prop("lcolorset", &skl_kluce::lcolorset);
  b.method("get_states", [](skl_kluce& o, std::vector<Value>&) { return Value::logical(o.get_states()); });
  b.method("get_list", [](skl_kluce& o, std::vector<Value>&) { return Value::logical(o.get_list()); });
}

namespace {

// One flag for the whole process, not per object, created on first use. It only decides whether
// get_states shows a message when reading fails; the result is false either way.
bool& devRun() {
  static bool on = false;
  return on;
}

bool openQuiet(const char* name) {
  xb::SelectGuard keep;
  if (xb::session().used(name)) return true;
  return opendbf(Value::character(name));
}

// Stock of one combination of item, warehouse, key and job.
struct State {
  std::string item, sklad, key, job;
  double q = 0;
};

// The application's key width, or 20 when there is no application object or it gives no positive
// width.
int keyWidth() {
  auto app = oapp();
  return app && app->npmkluc > 0 ? int(app->npmkluc) : 20;
}

// Splits a comma list, trimming the parts and dropping empty ones: "S, M,,L" gives S, M and L. The
// last part ends at the end of the string, after which `from` is one past it and the loop stops.
std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> out;
  size_t from = 0;
  while (from <= list.size()) {
    size_t c = list.find(',', from);
    if (c == std::string::npos) c = list.size();
    std::string part = xb::alltrim(list.substr(from, c - from));
    if (!part.empty()) out.push_back(part);
    from = c + 1;
  }
  return out;
}

}  // namespace

void skl_kluce::setDevelopmentRun(bool on) { devRun() = on; }
bool skl_kluce::developmentRun() { return devRun(); }

// Gathers raw sums from the server or the tables, narrows them by job and warehouse, sums again if
// warehouses are to be merged, and publishes the rows. A blank `csklcis` means all items. Any
// exception is logged and answered with false.
bool skl_kluce::get_states() {
  auto& s = xb::session();
  try {
    if (s.used("_klucestav")) s.closeAlias("_klucestav");
    const std::string item = xb::alltrim(csklcis);
    std::vector<State> rows;
    if (orders::sqlFirm()) {
      // The header decides the direction, except for a transfer (R), where the line's own P or V
      // does. Any other combination counts as 0.
      const std::string sign =
          "SUM(CASE WHEN h.pr_vyd = 'P' THEN p.mnozstvo WHEN h.pr_vyd = 'V' THEN -p.mnozstvo "
          "WHEN h.pr_vyd = 'R' AND p.pr_vyd = 'V' THEN -p.mnozstvo WHEN h.pr_vyd = 'R' AND p.pr_vyd = 'P' THEN p.mnozstvo "
          "ELSE 0 END)";
      std::string sql = "SELECT p.skl_cislo, p.kluc, p.sklad, h.zakazka, " + sign +
                        " AS mnozstvo FROM skl_poh p JOIN skl_dokl h ON h.id_dl = p.id_dl";
      std::vector<Value> params;
      if (!item.empty()) {
        sql += " WHERE p.skl_cislo = ?p1";
        params.push_back(Value::character(item));
      }
      // HAVING repeats the whole sum because it cannot refer to the column alias.
      sql += " GROUP BY p.skl_cislo, p.kluc, p.sklad, h.zakazka HAVING " + sign + " <> 0";
      if (!jobrows::serverInto(jobrows::firstConnection(), sql, params, "_klstav_q")) {
        if (developmentRun()) xb::messageBox("Chyba pri citani klucov z SQL...");
        return false;
      }
      xb::Cursor& q = s.need("_klstav_q");
      for (q.goTop(); !q.eof(); q.skip())
        rows.push_back({trimmed(q, "skl_cislo"), trimmed(q, "sklad"), trimmed(q, "kluc"), trimmed(q, "zakazka"),
                        orders::num(q, "mnozstvo")});
      s.closeAlias("_klstav_q");
    } else {
      // DBF storage: what the item's FIFO layers still hold.
      if (!openQuiet("sklad")) {
        if (developmentRun()) xb::messageBox("Chyba pri citani klucov z SQL...");
        return false;
      }
      xb::Cursor& l = s.need("sklad");
      for (uint32_t r = 1; r <= l.reccount(); ++r) {
        l.go(r);
        if (l.deleted() || (!item.empty() && trimmed(l, "skl_cislo") != item)) continue;
        State st{trimmed(l, "skl_cislo"), trimmed(l, "sklad"), trimmed(l, "kluc"), trimmed(l, "zakazka"),
                 orders::num(l, "mnozstvo")};
        // Several layers of one combination, such as receipts at different prices, are added into
        // one row.
        auto it = std::find_if(rows.begin(), rows.end(), [&](const State& x) {
          return x.item == st.item && x.sklad == st.sklad && x.key == st.key && x.job == st.job;
        });
        if (it == rows.end()) rows.push_back(st);
        else it->q += st.q;
      }
      // Done after adding up, so that layers of 5 and -5 cancel and disappear, matching the HAVING
      // of the server branch.
      rows.erase(std::remove_if(rows.begin(), rows.end(), [](const State& x) { return x.q == 0; }), rows.end());
    }
    // A job is told only in the job warehouses.
    for (State& st : rows)
      if (st.sklad != "XXX" && st.sklad != "RRR") st.job.clear();
    // The job filter follows the clearing above, so once a job is set only rows of the job
    // warehouses can remain.
    const std::string job = xb::alltrim(czakazka), wh = xb::alltrim(csklad);
    if (!job.empty())
      rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const State& x) { return x.job != job; }), rows.end());
    // With `lsumsklad` the warehouse filter is ignored, and warehouse and job are blanked so that
    // the rows merge per item and key: 3 in 01 and 4 in 02 become 7. Otherwise each warehouse and
    // job keeps its own row.
    std::vector<State> out;
    for (const State& st : rows) {
      if (!lsumsklad && !wh.empty() && st.sklad != wh) continue;
      State k = st;
      if (lsumsklad) k.sklad.clear(), k.job.clear();
      auto it = std::find_if(out.begin(), out.end(), [&](const State& x) {
        return x.item == k.item && x.key == k.key && x.sklad == k.sklad && x.job == k.job;
      });
      if (it == out.end()) out.push_back(k);
      else it->q += k.q;
    }
    using xb::dbf::field;
    const stock::KeyWidths w = stock::keyWidths();
    std::vector<xb::FieldDef> f = {field("skl_cislo", 'C', w.sklcis), field("sklad", 'C', 3), field("kluc", 'C', keyWidth()),
                                   field("mnozstvo", 'N', 14, 3)};
    if (!lsumsklad) f.push_back(field("zakazka", 'C', 10));
    {
      xb::SelectGuard keep;
      xb::Cursor& c = s.createCursor("_klucestav", f);
      for (const State& st : out) {
        c.appendBlank();
        std::vector<std::pair<std::string, Value>> v = {{"skl_cislo", Value::character(st.item)},
                                                        {"sklad", Value::character(st.sklad)},
                                                        {"kluc", Value::character(st.key)},
                                                        {"mnozstvo", Value::number(st.q)}};
        if (!lsumsklad) v.push_back({"zakazka", Value::character(st.job)});
        c.replace(v);
      }
      c.goTop();
    }
    // The e-shop export reads the states itself.
    if (s.used("_velkosti")) return true;
    // A state updates the first row with its key, and when warehouses are kept apart also its
    // warehouse and job. Rows fresh from get_list have a blank warehouse, so in that case the
    // states are appended as new rows, and get_list later drops the blank ones for their zero
    // quantity.
    if (xb::Cursor* k = s.cursor("_kluce")) {
      for (const State& st : out) {
        bool found = false;
        for (uint32_t r = 1; r <= k->reccount() && !found; ++r) {
          k->go(r);
          if (k->deleted() || trimmed(*k, "kluc") != st.key) continue;
          if (!lsumsklad && (trimmed(*k, "sklad") != st.sklad || trimmed(*k, "zakazka") != st.job)) continue;
          k->replace({{"mnozstvo", Value::number(st.q)}, {"sklad", Value::character(st.sklad)}});
          found = true;
        }
        if (!found) {
          k->appendBlank();
          k->replace({{"skl_cislo", Value::character(st.item)},
                      {"kluc", Value::character(st.key)},
                      {"mnozstvo", Value::number(st.q)},
                      {"sklad", Value::character(st.sklad)},
                      {"zakazka", Value::character(st.job)}});
        }
      }
    }
    s.closeAlias("_klucestav");
    return true;
  } catch (const std::exception& e) {
    xb::logMessage(std::string("get_states: ") + e.what());
    // Closed here too, so that a failed run does not leave half-filled states behind.
    if (s.used("_klucestav")) s.closeAlias("_klucestav");
    return false;
  }
}

// Creates `_kluce` empty, adds the candidate keys, then brings in the stock and the display texts.
// Without `lsize` or `lcolor` no candidates are added, and the rows come from get_states alone.
bool skl_kluce::get_list() {
  auto& s = xb::session();
  try {
    using xb::dbf::field;
    const stock::KeyWidths w = stock::keyWidths();
    if (s.used("_kluce")) s.closeAlias("_kluce");
    xb::FieldDef img = field("imgbin", 'M', 4);
    img.nullable = true;
    {
      xb::SelectGuard keep;
      s.createCursor("_kluce", {field("skl_cislo", 'C', w.sklcis), field("kluc", 'C', keyWidth()), field("mnozstvo", 'N', 10, 2),
                                field("popis", 'C', 35), field("sklad", 'C', 3), field("ean", 'C', 14),
                                field("zakazka", 'C', 10), field("ccolor", 'C', 20), img, field("citlac", 'L', 1)});
    }
    xb::Cursor& k = s.need("_kluce");
    const std::string item = xb::alltrim(csklcis);
    auto add = [&](const std::string& key) {
      k.appendBlank();
      k.replace({{"skl_cislo", Value::character(item)}, {"kluc", Value::character(key)}, {"popis", Value::character(key)}});
    };
    // A given size set takes precedence over the item's own EAN rows. Only the first live record
    // with that id is used.
    if (lsize && !xb::alltrim(id_size).empty()) {
      if (openQuiet("s_skvel")) {
        xb::Cursor& t = s.need("s_skvel");
        for (uint32_t r = 1; r <= t.reccount(); ++r) {
          t.go(r);
          if (t.deleted() || trimmed(t, "id_skvel") != xb::alltrim(id_size)) continue;
          // The set's colours are passed to the owning object if it still exists and has such a
          // property.
          if (auto host = parent.lock(); host && host->hasProperty("cusedcolor"))
            host->set("cusedcolor", Value::character(trimmed(t, "farby")));
          for (const std::string& size : split(trimmed(t, "velkosti"))) add(size);
          break;
        }
      }
    } else if (lsize || lcolor) {
      // When both flags are set, colour wins.
      const char* col = lcolor ? "colorname" : "sizecolor";
      std::vector<std::string> keys;
      if (orders::sqlFirm()) {
        auto rs = orders::query(std::string("SELECT DISTINCT ") + col + " FROM druh_skl_ean WHERE skl_cislo = ?p1",
                                {Value::character(item)});
        if (rs)
          for (size_t r = 0; r < rs->rows.size(); ++r) {
            Value v = orders::column(*rs, r, col);
            if (v.isText() && !xb::alltrim(v.str()).empty()) keys.push_back(xb::alltrim(v.str()));
          }
      } else if (openQuiet("druh_skl_ean")) {
        xb::Cursor& t = s.need("druh_skl_ean");
        for (uint32_t r = 1; r <= t.reccount(); ++r) {
          t.go(r);
          if (t.deleted() || trimmed(t, "skl_cislo") != item) continue;
          std::string v = trimmed(t, col);
          // Keeps each value once, as DISTINCT does in the server branch.
          if (!v.empty() && std::find(keys.begin(), keys.end(), v) == keys.end()) keys.push_back(v);
        }
      }
      for (const std::string& key : keys) add(key);
      auto& vs = xb::vars();
      // Colour code and picture are added by matching the key with the colour's name; a key
      // without a match keeps both fields empty.
      if (lcolor && vs.type("s_klfc") == 'L' && vs.get("s_klfc").asBool() && openQuiet("s_velfar")) {
        xb::Cursor& c = s.need("s_velfar");
        for (uint32_t r = 1; r <= k.reccount(); ++r) {
          k.go(r);
          for (uint32_t q = 1; q <= c.reccount(); ++q) {
            c.go(q);
            if (c.deleted() || trimmed(c, "nazov") != trimmed(k, "kluc")) continue;
            k.replace({{"ccolor", Value::character(trimmed(c, "ccolor"))}, {"imgbin", c.get("imgbin")}});
            break;
          }
        }
      }
    }
    xb::Cursor* list = &k;
    // A receipt may bring in a key that is not in stock yet, so for P the full list stays and no
    // quantities are read.
    if (xb::upper(xb::alltrim(prvyd)) != "P") {
      get_states();
      // Only keys in stock stay; the list is built anew without the others.
      std::vector<xb::Row> keep;
      for (uint32_t r = 1; r <= k.reccount(); ++r) {
        k.go(r);
        // The test is for non-zero, so a key with negative stock stays in the list.
        if (!k.deleted() && orders::num(k, "mnozstvo") != 0) keep.push_back(k.scatterRow());
      }
      // The field list is copied before the cursor is closed. From the close on `k` must not be
      // used, which is why `list` is pointed at the new cursor and the rest works through `out`.
      std::vector<xb::FieldDef> defs = k.fields();
      s.closeAlias("_kluce");
      xb::SelectGuard sel;
      list = &s.createCursor("_kluce", defs);
      for (const xb::Row& row : keep) list->appendRow(row);
    }
    xb::Cursor& out = *list;
    for (uint32_t r = 1; r <= out.reccount(); ++r) {
      out.go(r);
      if (out.deleted()) continue;
      const std::string key = trimmed(out, "kluc"), job = trimmed(out, "zakazka");
      // Rows appended by get_states have no text yet, so it is set for all of them here. Key XL
      // with job 125 reads "XL  (zak/obj - 125)"; without a job it is just the key.
      out.replace("popis", Value::character(job.empty() ? key : key + "  (zak/obj - " + job + ")"));
    }
    // Orders the list by key and, within a key, by warehouse, so goTop lands on the first key in
    // that order.
    xb::indexOn(out, "kluc+sklad", "kluc");
    out.goTop();
    return true;
  } catch (const std::exception& e) {
    xb::logMessage(std::string("get_list: ") + e.what());
    return false;
  }
}

void registerSklKluce() { xb::registerClass<skl_kluce>("skl_kluce"); }

}  // namespace trav
