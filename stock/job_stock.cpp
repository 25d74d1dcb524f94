// Stock per variant key and per job order, summed from the movement rows,
// and the movements of a job order as one cursor on DBF storage.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "stock/job_rows.h"
#include "stock/order_support.h"
#include "stock/skladengine.h"
#include "stock/stock_tables.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"

namespace trav {

using xb::Value;
using jobrows::trimmed;

namespace {

// A missing argument and one that is not character text both come back as an empty string, so
// callers can read positions past the end of the list.
std::string argText(const skladengine::Args& a, size_t i) {
  return i < a.size() && a[i].kind() == xb::Kind::Character ? xb::alltrim(a[i].str()) : std::string();
}

// A table that is already open is used as it stands. The guard gives the caller its selected work
// area back whether or not opendbf succeeds.
bool openQuiet(const char* name) {
  xb::SelectGuard keep;
  if (xb::session().used(name)) return true;
  return opendbf(Value::character(name));
}

// The per-key rows of one sum.
struct KeySum {
  // key stays empty when the sum is made over the whole card and not per key.
  std::string item, key;
  double in = 0, out = 0;
};

// Builds an empty sum cursor, replacing one already open under that name. The widths of the item
// and key columns come from stock::keyWidths, and the kluc column exists only withKey, which must
// therefore match the flag later given to appendSum.
xb::Cursor& keyCursor(const std::string& alias, bool withKey) {
  using xb::dbf::field;
  const stock::KeyWidths w = stock::keyWidths();
  std::vector<xb::FieldDef> f = {field("skl_cislo", 'C', w.sklcis)};
  if (withKey) f.push_back(field("kluc", 'C', w.kluc));
  f.push_back(field("prijem", 'N', 14, 3));
  f.push_back(field("vydaj", 'N', 14, 3));
  f.push_back(field("mnozstvo", 'N', 14, 3));
  auto& s = xb::session();
  if (s.used(alias)) s.closeAlias(alias);
  xb::SelectGuard keep;
  return s.createCursor(alias, f);
}

// The balance is passed in and not worked out from the sums, because the callers differ:
// kontstkluc writes 0 there, kontstzak writes receipts less issues.
void appendSum(xb::Cursor& c, const KeySum& k, bool withKey, double mnozstvo) {
  c.appendBlank();
  std::vector<std::pair<std::string, Value>> v = {{"skl_cislo", Value::character(k.item)},
                                                  {"prijem", Value::number(k.in)},
                                                  {"vydaj", Value::number(k.out)},
                                                  {"mnozstvo", Value::number(mnozstvo)}};
  if (withKey) v.push_back({"kluc", Value::character(k.key)});
  c.replace(v);
}

}  // namespace

// Sums receipts and issues of one item and key in one warehouse. The figures are left in the
// cursor polzak and the return value tells only whether it was built, so a caller reads prijem and
// vydaj from the cursor and closes it.
Value skladengine::kontstkluc(Args& a) {
  const std::string item = argText(a, 0), wh = argText(a, 1), key = argText(a, 2);
  try {
    auto& s = xb::session();
    // Closed before anything can fail, so figures of an earlier call are not taken for the answer
    // to this one.
    if (s.used("polzak")) s.closeAlias("polzak");
    if (orders::sqlFirm()) {
      // Receipts and transfers in count as received in the warehouse they
      // reach, issues and transfers out as issued where they leave.
      const std::string rows =
          " FROM skl_poh p JOIN skl_dokl h ON h.id_dl = p.id_dl WHERE p.skl_cislo = ?p1 AND p.kluc = ?p3";
      // A transfer is counted from its issue row alone, once for each end. If 5 pieces go from
      // warehouse A to B, asking for B finds them in the second part as prijem 5, and asking for A
      // finds them in the fourth as vydaj 5. UNION ALL matters: a plain UNION would merge two
      // lines of equal quantity into one and lose stock.
      const std::string sql =
          "SELECT skl_cislo, ssklad, kluc, SUM(prijem) AS prijem, SUM(vydaj) AS vydaj, "
          "SUM(prijem) - SUM(vydaj) AS mnozstvo FROM ("
          "SELECT p.skl_cislo, h.sklad AS ssklad, p.kluc, p.mnozstvo AS prijem, 0 AS vydaj" + rows +
          " AND h.pr_vyd = 'P' UNION ALL "
          "SELECT p.skl_cislo, h.csklad AS ssklad, p.kluc, p.mnozstvo AS prijem, 0 AS vydaj" + rows +
          " AND h.pr_vyd = 'R' AND p.pr_vyd = 'V' UNION ALL "
          "SELECT p.skl_cislo, h.sklad AS ssklad, p.kluc, 0 AS prijem, p.mnozstvo AS vydaj" + rows +
          " AND h.pr_vyd = 'V' UNION ALL "
          "SELECT p.skl_cislo, h.sklad AS ssklad, p.kluc, 0 AS prijem, p.mnozstvo AS vydaj" + rows +
          " AND h.pr_vyd = 'R' AND p.pr_vyd = 'V' AND p.sklad = ?p2"
          ") x WHERE ssklad = ?p2 GROUP BY skl_cislo, ssklad, kluc";
      return Value::logical(jobrows::serverInto(jobrows::firstConnection(), sql,
                                                {Value::character(item), Value::character(wh), Value::character(key)},
                                                "polzak"));
    }
    // On DBF storage the sum is made by walking the tables, so both must be open before they are
    // asked for by name below.
    if (!openQuiet("skl_dokl") || !openQuiet("skl_poh")) return Value::logical(false);
    KeySum sum{item, key};
    bool any = false;
    // The callback does the adding up as the rows go by, and the returned list is not used.
    // Passing false for currentOnly lets documents with an archive mark count too.
    jobrows::storedMovements(s.need("skl_poh"), s.need("skl_dokl"), false, [&](xb::Cursor& p, xb::Cursor&) {
      if (trimmed(p, "sklad") != wh || xb::rtrim(p.get("skl_cislo").str()) != xb::rtrim(item) ||
          trimmed(p, "kluc") != key)
        return false;
      const double q = orders::num(p, "mnozstvo");
      const std::string dir = trimmed(p, "pr_vyd");
      // Here the row's own direction and warehouse decide, not the header's as on the server. A
      // row with another direction adds to neither sum.
      if (dir == "P") sum.in += q;
      else if (dir == "V") sum.out += q;
      any = true;
      return true;
    });
    xb::Cursor& c = keyCursor("polzak", false);
    // Without a matching movement the cursor is open but empty, so a reader has to test for its
    // end. In this branch mnozstvo is 0, and the balance has to be taken as prijem less vydaj.
    if (any) appendSum(c, sum, false, 0);
    c.goTop();
    return Value::logical(true);
  } catch (const std::exception& e) {
    xb::logMessage(std::string("kontstkluc: ") + e.what());
    return Value::logical(false);
  }
}

// Answers the balance of an item in a warehouse for one job order. Three arguments sum over all
// keys; a fourth text argument narrows the sum to that key, or, when it is KLUCE, also leaves one
// row per key in the cursor aktstkluc. Receipts of 10 and issues of 4 give 6. Failures answer 0 as
// well, so 0 does not prove that there were no movements.
Value skladengine::kontstzak(Args& a) {
  const std::string item = argText(a, 0), wh = argText(a, 1), job = argText(a, 2), key = argText(a, 3);
  // The type of the fourth argument decides, not its content: an empty text still means per key
  // and picks the movements whose key is blank.
  const bool perKey = a.size() > 3 && a[3].kind() == xb::Kind::Character;
  const bool all = perKey && xb::upper(key) == "KLUCE";
  xb::SelectGuard keep;
  auto& s = xb::session();
  std::vector<KeySum> sums;
  try {
    if (orders::sqlFirm()) {
      // The same column list serves SELECT, GROUP BY and ORDER BY, so the three cannot drift
      // apart.
      const std::string group = perKey ? "p.skl_cislo, p.kluc" : "p.skl_cislo";
      std::string sql = "SELECT " + group +
                        ", SUM(CASE WHEN p.pr_vyd = 'P' THEN p.mnozstvo ELSE 0 END) AS prijem, "
                        "SUM(CASE WHEN p.pr_vyd = 'V' THEN p.mnozstvo ELSE 0 END) AS vydaj "
                        "FROM skl_poh p JOIN skl_dokl h ON h.id_dl = p.id_dl "
                        "WHERE LTRIM(RTRIM(h.zakazka)) = ?p3 AND p.sklad = ?p2 AND p.skl_cislo = ?p1 "
                        "GROUP BY " + group + " ORDER BY " + group;
      if (!jobrows::serverInto(jobrows::firstConnection(), sql,
                               {Value::character(item), Value::character(wh), Value::character(job)}, "polzak")) {
        xb::messageBox("Chyba pri vytvoreni dat");
        return Value::number(0);
      }
      xb::Cursor& pz = s.need("polzak");
      for (pz.goTop(); !pz.eof(); pz.skip()) {
        KeySum k{trimmed(pz, "skl_cislo"), perKey ? trimmed(pz, "kluc") : std::string()};
        k.in = orders::num(pz, "prijem");
        k.out = orders::num(pz, "vydaj");
        // The key is not bound in the query, which returns a row for each key of the item; a
        // single wanted key is picked out here.
        if (perKey && !all && k.key != key) continue;
        sums.push_back(k);
      }
    } else {
      if (!openQuiet("skl_dokl") || !openQuiet("skl_poh")) return Value::number(0);
      // Maps a key to its position in sums. A position stays valid when push_back moves the
      // elements, which a pointer or reference would not.
      std::map<std::string, size_t> at;
      jobrows::storedMovements(s.need("skl_poh"), s.need("skl_dokl"), false, [&](xb::Cursor& p, xb::Cursor& h) {
        if (trimmed(h, "zakazka") != job || trimmed(p, "sklad") != wh || trimmed(p, "skl_cislo") != item)
          return false;
        const std::string k = perKey ? trimmed(p, "kluc") : std::string();
        if (perKey && !all && k != key) return false;
        auto it = at.find(k);
        if (it == at.end()) {
          // The size is read before the new element is pushed, so it is exactly the index that
          // element will get.
          it = at.emplace(k, sums.size()).first;
          sums.push_back({item, k});
        }
        const double q = orders::num(p, "mnozstvo");
        const std::string dir = trimmed(p, "pr_vyd");
        if (dir == "P") sums[it->second].in += q;
        else if (dir == "V") sums[it->second].out += q;
        return true;
      });
      // Stands in for the ORDER BY of the server query: it orders the rows of aktstkluc and
      // decides which sum is at the front for the return value.
      std::stable_sort(sums.begin(), sums.end(), [](const KeySum& x, const KeySum& y) { return x.key < y.key; });
    }
    // The cursor is created even when sums is empty, so a KLUCE call that gets this far leaves
    // aktstkluc open, if need be without rows.
    if (all) {
      xb::Cursor& c = keyCursor("aktstkluc", true);
      for (const KeySum& k : sums) appendSum(c, k, true, k.in - k.out);
      c.goTop();
    }
    // polzak is only a working cursor here, unlike in kontstkluc, where it carries the answer.
    if (s.used("polzak")) s.closeAlias("polzak");
    // With KLUCE this is the balance of the first key in order, not the total; the other keys have
    // to be read from aktstkluc.
    return Value::number(sums.empty() ? 0 : sums.front().in - sums.front().out);
  } catch (const std::exception& e) {
    xb::logMessage(std::string("kontstzak: ") + e.what());
    if (s.used("polzak")) s.closeAlias("polzak");
    return Value::number(0);
  }
}

// Collects the movements of a job order, or of all orders when the argument is empty, into the
// cursor _spohybyp. Column definitions are settled first, then current rows are gathered and
// sorted in memory, rows from s_pohneuzak are added behind them, and the cursor is written last.
Value skladengine::vyber_poh_zak(Args& a) {
  const std::string job = argText(a, 0);
  const bool oneJob = !job.empty();
  auto& s = xb::session();
  try {
    if (s.used("_spohybyp")) s.closeAlias("_spohybyp");
    if (!openQuiet("skl_dokl") || !openQuiet("skl_poh")) return Value::logical(false);
    xb::Cursor& poh = s.need("skl_poh");
    xb::Cursor& dokl = s.need("skl_dokl");
    // The movements carried over from closed years, when the firm has them.
    xb::Cursor* arch = s.cursor("s_pohneuzak");
    // The table is optional: when neither an open cursor nor the file is there, arch stays null
    // and the archive step is skipped.
    if (!arch && xb::os::fileExists("s_pohneuzak.dbf") && openQuiet("s_pohneuzak")) arch = s.cursor("s_pohneuzak");
    const bool archRows = arch && arch->reccount() > 0;

    // Columns: name, where the value comes from (row, header or the
    // document's direction), and the definition used when no source has it.
    const stock::KeyWidths w = stock::keyWidths();
    using xb::dbf::field;
    // One entry drives both the cursor's structure and the reading of values, so a new column
    // needs a line in the list below and nothing more.
    struct Col {
      const char* name;
      char from;  // 'r' row, 'h' header, 'd' direction of the document
      xb::FieldDef fallback;
    };
    const std::vector<Col> cols = {
        {"datum", 'h', field("datum", 'D', 8)},          {"pr_vyd", 'r', field("pr_vyd", 'C', 1)},
        {"dod_list", 'h', field("dod_list", 'C', 10)},   {"pvyd", 'd', field("pvyd", 'C', 1)},
        {"skl_cislo", 'r', field("skl_cislo", 'C', w.sklcis)}, {"mnozstvo", 'r', field("mnozstvo", 'N', 12, 3)},
        {"nak_cena", 'r', field("nak_cena", 'N', 14, 3)}, {"pr_cena", 'r', field("pr_cena", 'N', 14, 3)},
        {"pr_cenadph", 'r', field("pr_cenadph", 'N', 14, 3)}, {"sklad", 'r', field("sklad", 'C', 3)},
        {"csklad", 'r', field("csklad", 'C', 3)},         {"dan", 'r', field("dan", 'N', 2, 0)},
        {"kluc", 'r', field("kluc", 'C', w.kluc)},        {"druh_poh", 'h', field("druh_poh", 'C', 2)},
        {"zauct", 'r', field("zauct", 'L', 1)},           {"zlava", 'h', field("zlava", 'N', 6, 2)},
        {"zlavap", 'r', field("zlavap", 'N', 6, 2)},      {"partner", 'h', field("partner", 'C', w.partner)},
        {"id_dl", 'h', field("id_dl", 'C', 14)},          {"faktura", 'h', field("faktura", 'C', w.fa)},
        {"stredisko", 'h', field("stredisko", 'C', w.strd)}, {"zakazka", 'h', field("zakazka", 'C', 10)},
        {"export", 'h', field("export", 'N', 1, 0)},      {"rozvoz", 'h', field("rozvoz", 'C', 10)}};
    std::vector<xb::FieldDef> defs;
    for (const Col& c : cols) {
      xb::Cursor& src = c.from == 'r' ? poh : dokl;
      const int i = src.fieldIndex(c.from == 'd' ? "pr_vyd" : c.name);
      // The definition is copied from the source table where it has the field, so widths follow
      // the firm's own tables and copied values fit.
      xb::FieldDef d = i >= 0 ? src.fields()[size_t(i)] : c.fallback;
      d.name = xb::upper(c.name);
      // The cursor receives copied values, so a counter field of the source must not number the
      // rows anew here.
      d.autoinc = false;
      d.nullable = false;
      defs.push_back(d);
    }

    using Row = std::vector<std::pair<std::string, Value>>;
    struct Rec {
      // Julian day number and delivery note number are held beside the row only as sort keys.
      int32_t datum = 0;
      std::string dod_list;
      Row row;
    };
    std::vector<Rec> recs;
    // A field the source lacks adds no pair, and its column then keeps the blank value from
    // appendBlank.
    auto valueOf = [](xb::Cursor& c, const char* name, Row& row, const char* as) {
      const int i = c.fieldIndex(name);
      if (i >= 0) row.emplace_back(as, c.get(i));
    };
    jobrows::storedMovements(poh, dokl, true, [&](xb::Cursor& p, xb::Cursor& h) {
      const std::string hjob = trimmed(h, "zakazka"), key = trimmed(p, "kluc");
      // A movement belongs to the job when either its header names the job or its key equals the
      // job number.
      if (oneJob && hjob != job && key != job) return false;
      const std::string docDir = trimmed(h, "pr_vyd"), rowDir = trimmed(p, "pr_vyd");
      // A transfer's stored receipt row is replaced by one built from its
      // issue row below.
      if (docDir == "R" && rowDir == "P") return false;
      Rec r;
      for (const Col& c : cols) {
        if (c.from == 'd') valueOf(h, "pr_vyd", r.row, c.name);
        else valueOf(c.from == 'r' ? p : h, c.name, r.row, c.name);
      }
      // A blank header job can have passed the filter only through the key, so the key is the job
      // number here. The pair goes in behind the header's blank zakazka and counts on replace
      // letting the later value stand.
      if (oneJob && hjob.empty()) r.row.emplace_back("zakazka", Value::character(key));
      const Value d = h.get("datum");
      // A header without a proper date gets 0 and so sorts ahead of the dated ones.
      r.datum = d.kind() == xb::Kind::Date ? d.julian() : 0;
      r.dod_list = trimmed(h, "dod_list");
      recs.push_back(r);
      if (docDir == "R" && rowDir == "V") {
        // The receipt side of a transfer is the issue row with direction and warehouses overridden
        // by later pairs. For a header with sklad 01 and csklad 02 it shows P, sklad 02, csklad
        // 01, while pvyd keeps the document's R.
        Rec in = r;
        in.row.emplace_back("pr_vyd", Value::character("P"));
        in.row.emplace_back("sklad", h.get("csklad"));
        in.row.emplace_back("csklad", h.get("sklad"));
        recs.push_back(in);
      }
      return true;
    });
    // The sort has to be stable: an issue row and the receipt built from it have equal date and
    // number, and only their order of insertion keeps the issue first.
    std::stable_sort(recs.begin(), recs.end(), [](const Rec& x, const Rec& y) {
      return x.datum != y.datum ? x.datum < y.datum : x.dod_list < y.dod_list;
    });
    if (archRows) {
      // These rows are added after the sort, so they stand behind the current ones whatever their
      // date.
      const uint32_t n = arch->reccount();
      for (uint32_t r = 1; r <= n; ++r) {
        arch->go(r);
        if (arch->deleted()) continue;
        if (oneJob) {
          if (trimmed(*arch, "zakazka") != job) continue;
          const std::string dir = trimmed(*arch, "pr_vyd");
          // For one job, carried-over issues count except those with druh_poh 09, and receipts
          // count only when they went into warehouse XXX. Without a job this filter is not
          // applied.
          const bool issue = dir == "V" && trimmed(*arch, "druh_poh") != "09";
          const bool intoJob = dir == "P" && trimmed(*arch, "sklad") == "XXX";
          if (!issue && !intoJob) continue;
        }
        Rec rec;
        // The archive is read by the column names themselves, so pvyd comes from its own field and
        // not from pr_vyd as it does for current rows.
        for (const Col& c : cols) valueOf(*arch, c.name, rec.row, c.name);
        // Marks the row as coming from the archive, overriding a rozvoz value read just before.
        rec.row.emplace_back("rozvoz", Value::character("A"));
        recs.push_back(rec);
      }
    }
    xb::SelectGuard keep;
    xb::Cursor& out = s.createCursor("_spohybyp", defs);
    for (const Rec& r : recs) {
      out.appendBlank();
      out.replace(r.row);
    }
    out.goTop();
    return Value::logical(true);
  } catch (const std::exception& e) {
    xb::logMessage(std::string("vyber_poh_zak: ") + e.what());
    // A half-filled cursor is dropped, so it cannot pass for a full list.
    if (s.used("_spohybyp")) s.closeAlias("_spohybyp");
    return Value::logical(false);
  }
}

}  // namespace trav
