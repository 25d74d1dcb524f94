// The data object's open-item routines: the payment check, the balances of
// partners, the open documents of a partner, the archive list and packing.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "books/data.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "frame/userlog.h"
#include "sqldata/connector.h"
#include "xbase/data/session.h"
#include "xbase/data/view_cursor.h"
#include "xbase/odbc/adapter.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/sql_text.h"
#include "xbase/os/files.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace fs = std::filesystem;

namespace trav {

using xb::Value;

namespace {

int32_t today() { return xb::datetimeDay(xb::rt().clock.now()); }

// Gives an empty string for a missing field, a cursor at its end or a value that is not text, so
// callers can trim and compare without first checking the table's layout.
std::string txt(xb::Cursor& c, const char* n) {
  if (!c.hasField(n) || c.eof()) return {};
  Value v = c.get(n);
  return v.isText() ? v.str() : std::string();
}
double num(xb::Cursor& c, const char* n) { return c.hasField(n) && !c.eof() ? c.get(n).toDouble() : 0; }
// Reduces a date or a datetime to its day number. Null and values of other kinds give 0, which the
// callers below read as "no date".
int32_t day(const Value& v) {
  if (v.isNull()) return 0;
  if (v.kind() == xb::Kind::Date) return v.julian();
  if (v.kind() == xb::Kind::DateTime) return xb::datetimeDay(v.dtMs());
  return 0;
}
bool emptyValue(const Value& v) { return v.isNull() || xb::isEmpty(v); }

// This reader and the two after it turn a variable that is missing or of another type into empty
// text, false or 0, so kontrolauhrady can run when some of its variables were not set.
std::string varText(const char* n) {
  auto& v = xb::vars();
  if (!v.exists(n)) return {};
  const Value& x = v.get(n);
  return x.isText() ? x.str() : std::string();
}
bool varFlag(const char* n) {
  auto& v = xb::vars();
  if (!v.exists(n)) return false;
  const Value& x = v.get(n);
  return x.kind() == xb::Kind::Logical && x.asBool();
}
double varNum(const char* n) {
  auto& v = xb::vars();
  return v.exists(n) && v.get(n).isNumeric() ? v.get(n).toDouble() : 0;
}

// A cursor of `alias` (replacing one open) holding `fields` and `rows`.
xb::Cursor& fillCursor(const std::string& alias, const std::vector<xb::dbf::FieldDef>& fields,
                       const std::vector<std::vector<Value>>& rows) {
  auto& s = xb::session();
  xb::SelectGuard keep;
  if (s.used(alias)) s.closeAlias(alias);
  xb::Cursor& c = s.createCursor(alias, fields);
  for (const auto& r : rows) {
    std::vector<std::pair<int, Value>> v;
    // Values beyond the last field are dropped. A null meant for a field that cannot hold nulls is
    // left out of the append, so that field keeps what a new record has there.
    for (size_t i = 0; i < r.size() && i < fields.size(); ++i)
      if (!r[i].isNull() || fields[i].nullable) v.push_back({int(i), r[i]});
    c.append(v);
  }
  c.goTop();
  return c;
}

// Result set fields as cursor fields (names cut to ten characters, nulls kept).
std::vector<xb::dbf::FieldDef> resultFields(const xb::odbc::ResultSet& rs) {
  std::vector<xb::dbf::FieldDef> out = rs.fields;
  for (auto& f : out) {
    f.name = xb::lower(xb::left(f.name, 10));
    // Nullable on each field makes fillCursor pass on the nulls of the server instead of leaving
    // them out.
    f.nullable = true;
  }
  return out;
}

// The layout of `_odbfa`. The three dates may be null; vypsaldo fills the remaining columns with 0
// or empty text when the source has nothing for them.
std::vector<xb::dbf::FieldDef> odbfaFields() {
  using xb::dbf::field;
  return {field("pdoklad", 'C', 14),
          field("partner", 'C', 10),
          field("faktura", 'C', 30),
          field("doklad", 'C', 10),
          field("nazov", 'C', 40),
          field("datum", 'D', 8, 0, true),
          field("dat_splat", 'D', 8, 0, true),
          field("cena", 'N', 14, 2),
          field("platba", 'N', 14, 2),
          field("storno", 'D', 8, 0, true),
          field("pnazov", 'C', 40)};
}

// Every row of an opened firm table whose partner is `partner` (all rows
// when empty), with the table's own fields.
bool readDbf(const std::string& table, const std::string& partner, std::vector<xb::dbf::FieldDef>& fields,
             std::vector<std::vector<Value>>& rows) {
  auto& s = xb::session();
  xb::SelectGuard keep;
  // A table opened here stays open afterwards. False means it could not be opened; a table without
  // matching rows still gives true with empty `rows`.
  if (!s.used(table) && !opendbf(Value::character(table), Value::number(0))) return false;
  xb::Cursor& c = s.need(table);
  fields = c.fields();
  rows.clear();
  for (c.goTop(); !c.eof(); c.skip(1)) {
    if (c.deleted()) continue;
    // A table without a `partner` column yields empty text here, so no row matches when a partner
    // was asked for.
    if (!partner.empty() && xb::alltrim(txt(c, "partner")) != partner) continue;
    std::vector<Value> r;
    for (int i = 0; i < c.fieldCount(); ++i) r.push_back(c.fieldValue(i));
    rows.push_back(r);
  }
  return true;
}

// Takes the first result set of the statement. On failure `fields` and `rows` stay as they were; a
// query that returns a result set with no rows still counts as success.
bool readSql(double h, const std::string& sql, std::vector<xb::odbc::Param> p, std::vector<xb::dbf::FieldDef>& fields,
             std::vector<std::vector<Value>>& rows) {
  xb::odbc::Outcome o = sqlRun(h, sql, p);
  if (!o.ok || o.results.empty()) {
    if (!o.ok) xb::odbc::noteFailure(o, int(h));
    return false;
  }
  fields = resultFields(o.results[0]);
  rows = o.results[0].rows;
  return true;
}

// Customer invoices of the remote receivables server named by the link
// file: a connection of its own with the remote login from the settings,
// the partner as a parameter. False when it fails; `linked` tells whether
// the installation has such a link at all.
bool readRemote(const std::string& partner, std::vector<xb::dbf::FieldDef>& fields,
                std::vector<std::vector<Value>>& rows, bool& linked) {
  // `linked` turns true once a server name has been read. A false result before that lets vypsaldo
  // go on to the firm's own server, while a failure after it makes vypsaldo return 0 rather than
  // show figures from the wrong source.
  linked = false;
  const std::string file = xb::alltrim(xb::setting<std::string>("u_pohlsubor", ""));
  if (file.empty()) return false;
  std::string cesta = xb::alltrim(xb::setting<std::string>("e_cesta", ""));
  fs::path link = fs::path(cesta.empty() ? xb::os::defaultFolder() : cesta) / file;
  std::ifstream in(link);
  std::string server;
  if (!in || !std::getline(in, server)) return false;
  // getline cuts at the line feed, so a file with CR LF line ends would leave a carriage return in
  // the server name.
  server = xb::alltrim(xb::strtran(server, "\r", ""));
  if (server.empty()) return false;
  linked = true;
  auto app = oapp();
  const std::string db = xb::alltrim(xb::setting<std::string>("u_pohldb", ""));
  std::vector<std::pair<std::string, std::string>> parts = {
      {"Driver", app ? app->sql_client : std::string("SQL Server")}, {"Server", server}};
  // Without a database in the settings the part is left out, and the login's default database
  // decides where the query looks.
  if (!db.empty()) parts.push_back({"Database", db});
  parts.push_back({"uid", xb::setting<std::string>("u_pohluser", "")});
  parts.push_back({"pwd", xb::setting<std::string>("u_pohlheslo", "")});
  int h = sqlConnect(xb::odbc::connectString(parts));
  if (h < 1) return false;
  // dat_vyst is renamed to datum because vypsaldo matches the columns by name against odbfaFields.
  bool ok =
      readSql(h,
              "SELECT pdoklad, partner, faktura, doklad, nazov, dat_vyst AS datum, dat_splat, cena, platba, storno "
              "FROM [odb_fakt] WHERE partner = ?",
              {sqlParam("partner", Value::character(partner))}, fields, rows);
  // The rows have been copied out by now, so the connection can be closed whether or not the query
  // succeeded.
  sqlDisconnect(h);
  return ok;
}

}  // namespace

// For one partner it returns the rounded balance and leaves the past-due figure in npohlpospl. For
// an empty partner it writes each partner's balance to `dlh` and returns 0. Customer invoices
// count as plus and supplier invoices as minus: 120 invoiced with 20 paid gives +100, an unpaid
// supplier invoice of 50 gives -50, so the balance is 50. `lendlh` leaves the supplier side out.
double data::vypsaldo(const std::string& lcppart, bool lendlh) {
  npohlpospl = 0;
  auto& s = xb::session();
  xb::SelectGuard keep;
  const std::string partner = xb::alltrim(lcppart);
  auto app = oapp();
  std::vector<xb::dbf::FieldDef> of, df;
  std::vector<std::vector<Value>> orows, drows;
  bool okOdb = false, okDod = false;
  try {
    if (app && app->lsql) {
      const double h = app->sqlhndl2;
      bool linked = false;
      // The link is asked for a single partner; the run over all partners reads the firm's own
      // server.
      if (!partner.empty()) okOdb = readRemote(partner, of, orows, linked);
      if (linked && !okOdb) return 0;  // the linked server cannot be read
      const std::string where = partner.empty() ? "" : " WHERE partner = ?";
      // Builds a parameter list for each query that agrees with `where`: one value when the text
      // holds a question mark, none when it does not.
      auto params = [&]() {
        std::vector<xb::odbc::Param> p;
        if (!partner.empty()) p.push_back(sqlParam("partner", Value::character(partner)));
        return p;
      };
      if (!okOdb)
        okOdb = readSql(
            h,
            "SELECT pdoklad, partner, faktura, doklad, nazov, dat_vyst AS datum, dat_splat, cena, platba, storno "
            "FROM [odb_fakt]" +
                where,
            params(), of, orows);
      // Supplier invoices come from the firm's own server even when the customer invoices came
      // through the link.
      if (okOdb && !lendlh) okDod = readSql(h, "SELECT * FROM [dod_fakt]" + where, params(), df, drows);
    } else {
      okOdb = readDbf("odb_fakt", partner, of, orows);
      if (okOdb && !lendlh) okDod = readDbf("dod_fakt", partner, df, drows);
    }
    // Without the customer side the result is 0; a balance made of payables alone is not reported.
    if (!okOdb) return 0;
    // the customer set in its own layout
    {
      // The sum below reads storno and dat_splat without asking whether they exist, so every
      // source is first brought to this one layout.
      std::vector<xb::dbf::FieldDef> target = odbfaFields();
      std::vector<std::vector<Value>> mapped;
      for (const auto& r : orows) {
        std::vector<Value> m;
        for (const auto& t : target) {
          Value v = Value::null();
          // Columns are matched by name without regard to case. There is no early exit, so with
          // two columns of the same name the last one counts.
          for (size_t i = 0; i < of.size() && i < r.size(); ++i)
            if (xb::lower(of[i].name) == xb::lower(t.name)) v = r[i];
          // A column the source lacks, such as pnazov in the server queries, becomes 0 or empty
          // text. The type checks after this replace values of the wrong kind, and a datetime is
          // cut down to its date.
          if (v.isNull() && !t.nullable) v = t.type == 'N' ? Value::number(0) : Value::character("");
          if (t.type == 'D' && !v.isNull() && v.kind() == xb::Kind::DateTime) v = Value::date(day(v));
          if (t.type == 'N' && !v.isNumeric()) v = Value::number(0);
          if (t.type == 'C' && !v.isText()) v = Value::character("");
          m.push_back(v);
        }
        mapped.push_back(m);
      }
      fillCursor("_odbfa", target, mapped);
    }
    // Supplier rows keep the columns of their source, which is why the loop over them checks
    // hasField before reading.
    if (okDod) fillCursor("_dodfa", df, drows);
  } catch (const xb::Error&) {
    return 0;
  }

  const int32_t now = today();
  // Days of grace for customer invoices. With ntolerspl 5 and today as day 1000 the limit is 995:
  // an invoice due on day 994 is overdue, one due on day 995 is not.
  const int32_t tolerance = now - int32_t(ntolerspl);
  std::map<std::string, double> balance;
  double overdue = 0;
  {
    xb::Cursor& o = s.need("_odbfa");
    for (o.goTop(); !o.eof(); o.skip(1)) {
      // A row with storno filled in counts neither as debt nor as overdue.
      if (!emptyValue(o.get("storno"))) continue;
      const double open = num(o, "cena") - num(o, "platba");
      // Rounding first keeps a tiny remainder of the floating-point subtraction from passing as an
      // open amount.
      if (xb::roundHalfAway(open, 2) == 0) continue;
      const int32_t due = day(o.get("dat_splat"));
      const std::string p = xb::alltrim(txt(o, "partner"));
      // Overdue is summed before the lof_splat filter, so npohlpospl does not depend on that
      // switch. An invoice without a due date never counts as overdue.
      if (due != 0 && due < tolerance) overdue += open;
      // With lof_splat set, the balance takes just the invoices past the tolerance; undated ones
      // drop out too.
      if (lof_splat && !(due != 0 && due < tolerance)) continue;
      balance[p] += open;
    }
  }
  double payables = 0;
  // okDod decides, not the presence of the cursor, since `_dodfa` may still be open from an
  // earlier call.
  if (okDod) {
    xb::Cursor& d = s.need("_dodfa");
    for (d.goTop(); !d.eof(); d.skip(1)) {
      if (d.hasField("storno") && !emptyValue(d.get("storno"))) continue;
      const int32_t due = d.hasField("dat_splat") ? day(d.get("dat_splat")) : 0;
      // With ldf_splat set, supplier invoices count from their due day on, without any tolerance:
      // one due today is in, one due tomorrow is out.
      if (ldf_splat && !(due != 0 && due < now + 1)) continue;
      // Paid minus price, the reverse of the customer side, so that what the firm still owes
      // lowers the balance.
      const double v = num(d, "platba") - num(d, "cena");
      balance[xb::alltrim(txt(d, "partner"))] += v;
      payables += v;
    }
  }
  if (!partner.empty()) {
    // Payables are already negative here: 300 overdue and 120 still owed to the partner give 180.
    npohlpospl = xb::roundHalfAway(overdue + payables, 2);
    auto it = balance.find(partner);
    return it == balance.end() ? 0 : xb::roundHalfAway(it->second, 2);
  }
  // every partner's debt
  try {
    if (!s.used("partner") && !opendbf(Value::character("partner"), Value::number(0))) return 0;
    xb::Cursor& p = s.need("partner");
    if (!p.hasField("dlh")) return 0;
    // Partners without open items get 0, which clears a debt left by an earlier run. A row is
    // written just when its figure differs.
    for (p.goTop(); !p.eof(); p.skip(1)) {
      auto it = balance.find(xb::alltrim(txt(p, "partner")));
      Value v = Value::number(it == balance.end() ? 0 : xb::roundHalfAway(it->second, 2));
      if (p.get("dlh").toDouble() != v.toDouble()) p.replace("dlh", v);
    }
    // Under buffering the new figures are pending until tableUpdate writes them; if that fails
    // they are thrown away together, so none stay pending in the partner table.
    if (p.buffering() > 1 && !p.tableUpdate(1, true)) p.tableRevert(true);
  } catch (const xb::Error&) {
  }
  return 0;
}

namespace {

// The partners of a billing group (see vypnfdod); DBF partner table or the
// server's on the second connection.
std::vector<std::string> billingGroup(const std::string& ppart, const std::string& lcfamiesto, bool& byPlace) {
  // Three cases in order. If other partners name `ppart` as their famiesto, the group is those
  // partners plus `ppart`: with B and C naming A, it is B, C, A. Otherwise it is the partners
  // sharing `lcfamiesto` plus that place itself, with `byPlace` set. Failing both, it is `ppart`
  // alone.
  std::vector<std::string> out;
  byPlace = false;
  auto members = [&](const std::string& place) {
    std::vector<std::string> m;
    auto app = oapp();
    if (app && app->lsql) {
      std::vector<xb::odbc::Param> p = {sqlParam("famiesto", Value::character(place))};
      // A failed query gives an empty list, the same as no members, and the search moves on to the
      // next case.
      xb::odbc::Outcome o = sqlRun(app->sqlhndl2, "SELECT partner FROM [partner] WHERE famiesto = ?", p);
      if (o.ok && !o.results.empty())
        for (const auto& r : o.results[0].rows)
          if (!r.empty() && r[0].isText()) m.push_back(xb::alltrim(r[0].str()));
      return m;
    }
    auto& s = xb::session();
    xb::SelectGuard keep;
    if (!s.used("partner") && !opendbf(Value::character("partner"), Value::number(0))) return m;
    xb::Cursor& c = s.need("partner");
    if (!c.hasField("famiesto")) return m;
    for (c.goTop(); !c.eof(); c.skip(1))
      if (!c.deleted() && xb::alltrim(txt(c, "famiesto")) == place) m.push_back(xb::alltrim(txt(c, "partner")));
    return m;
  };
  out = members(ppart);
  if (!out.empty()) {
    out.push_back(ppart);
    return out;
  }
  const std::string place = xb::alltrim(lcfamiesto);
  if (!place.empty()) {
    out = members(place);
    out.push_back(place);
    byPlace = true;
    return out;
  }
  return {ppart};
}

// Sums `value` over the undeleted rows of the group's partners that `take` accepts. It returns 0
// when the table cannot be opened, and rounds once at the end rather than row by row.
double sumDocuments(const std::string& table, const std::vector<std::string>& group,
                    const std::function<bool(xb::Cursor&)>& take, const std::function<double(xb::Cursor&)>& value) {
  auto& s = xb::session();
  xb::SelectGuard keep;
  const bool wasOpen = s.used(table);
  if (!wasOpen && !opendbf(Value::character(table), Value::number(0))) return 0;
  xb::Cursor& c = s.need(table);
  // billingGroup can name a partner twice, for instance one whose famiesto is its own code; the
  // set keeps the membership test plain and quick.
  std::set<std::string> in(group.begin(), group.end());
  double sum = 0;
  // The caller may be using this table, so its position is noted before the scan and restored
  // afterwards. If it stood at the end, nothing needs restoring, as the scan finishes there as
  // well.
  const int64_t at = c.recnoShown();
  const bool atEnd = c.eof();
  for (c.goTop(); !c.eof(); c.skip(1))
    if (!c.deleted() && in.count(xb::alltrim(txt(c, "partner"))) && take(c)) sum += value(c);
  try {
    if (wasOpen && !atEnd) c.goShown(at);
  } catch (const xb::Error&) {
  }
  // A table opened just for the sum is closed again; one that was open before stays open.
  if (!wasOpen) s.closeAlias(table);
  return xb::roundHalfAway(sum, 2);
}

// Recognises cursors fed by a view or by the ODBC adapter, which paktable must leave alone.
bool isViewCursor(xb::Cursor* c) {
  return dynamic_cast<xb::ViewCursor*>(c) != nullptr || dynamic_cast<xb::odbc::AdapterCursor*>(c) != nullptr;
}

// A column that does not exist counts as blank, so a condition on it does not shut out the rows of
// a table without it.
bool blank(xb::Cursor& c, const char* n) { return !c.hasField(n) || emptyValue(c.get(n)); }

}  // namespace

// Sums pr_cenadph over the group's `skl_dokl` rows with druh_poh "01" and pr_vyd "V" that carry no
// faktura yet.
double data::vypnfdod(const std::string& ppart, const std::string& lcfamiesto) {
  bool byPlace = false;
  auto group = billingGroup(xb::alltrim(ppart), lcfamiesto, byPlace);
  return sumDocuments(
      "skl_dokl", group,
      [](xb::Cursor& c) {
        return xb::alltrim(txt(c, "druh_poh")) == "01" && xb::alltrim(txt(c, "pr_vyd")) == "V" && blank(c, "faktura");
      },
      [](xb::Cursor& c) { return num(c, "pr_cenadph"); });
}

double data::vypnfpri(const std::string& ppart, const std::string& lcfamiesto) {
  bool byPlace = false;
  auto group = billingGroup(xb::alltrim(ppart), lcfamiesto, byPlace);
  const bool single = group.size() == 1;
  auto app = oapp();
  const bool sql = app && app->lsql;
  // The rate comes from the setting, with the member dph2 as fallback, and applies to every row of
  // the sum.
  const double rate = xb::setting<double>("dph2", dph2);
  return sumDocuments(
      "skl_dokl", group,
      [&](xb::Cursor& c) {
        if (xb::alltrim(txt(c, "pr_vyd")) != "P") return false;
        // What counts as still open depends on the case. A group of one needs faktura and archiv
        // blank on DBF tables, but archiv and inykluc blank on the server. A larger group needs
        // inykluc blank, and archiv as well when it was found by place.
        if (single && !sql) return blank(c, "faktura") && blank(c, "archiv");
        if (single && sql) return blank(c, "archiv") && blank(c, "inykluc");
        return blank(c, "inykluc") && (!byPlace || blank(c, "archiv"));
      },
      [&](xb::Cursor& c) { return num(c, "nak_cena") * (1 + rate / 100); });
}

double data::vypnrobj(const std::string& ppart, const std::string& lcfamiesto) {
  bool byPlace = false;
  auto group = billingGroup(xb::alltrim(ppart), lcfamiesto, byPlace);
  return sumDocuments(
      "o_zozprijsum", group,
      [](xb::Cursor& c) {
        // real_ok may be logical or numeric. True or 1 takes the row out of the sum; a table
        // without the column has all its rows counted.
        if (!c.hasField("real_ok")) return true;
        Value v = c.get("real_ok");
        return v.kind() == xb::Kind::Logical ? !v.asBool() : v.toDouble() != 1;
      },
      [](xb::Cursor& c) { return num(c, "cenacel"); });
}

// Fills `_aktarc` with one row per archive and tells whether there is any. On the server a year of
// 0 or more is a plain existence test: it returns at once and leaves `_aktarc` empty. With archive
// folders the year is not looked at.
bool data::kontrolaarchivu(const std::string& lcaplArg, int nlrok) {
  xb::SelectGuard keep;
  auto app = oapp();
  std::string capl = xb::upper(xb::alltrim(lcaplArg.empty() && app ? app->ctypapl : lcaplArg));
  capl = xb::left(capl, 1);
  using xb::dbf::field;
  // Created before the search, so an early return leaves an empty list and not the one from a
  // former call.
  xb::Cursor& arc = fillCursor("_aktarc",
                               {field("capl", 'C', 1), field("adresar", 'C', 20), field("obdobie", 'C', 8),
                                field("locksys", 'L', 1), field("lockuser", 'L', 1)},
                               {});
  std::vector<std::pair<std::string, std::string>> found;  // name, period
  auto h = host();
  if (app && app->lsql) {
    const std::string dbname = app->caktfirma;
    if (h && h->hasProperty("cdatabase")) try {
        h->set("cdatabase", Value::character(dbname));
      } catch (const xb::Error&) {
      }
    const int32_t jd = today();
    // Without a given year, the two-digit years from 4 up to next year are tried: in 2025 that is
    // 04 to 26.
    const int y = xb::ymdFromJulian(jd).year;
    std::vector<int> years;
    if (nlrok >= 0)
      years.push_back(nlrok);
    else
      for (int yy = 4; yy <= (y + 1) % 100; ++yy) years.push_back(yy);
    for (int yy : years) {
      // Pads to two digits, so year 4 with capl S gives a name ending in `_S04`.
      const std::string two = xb::padl(std::to_string(yy), 2, "0");
      const std::string name = dbname + "_" + capl + two;
      // every value braced in the connect string, which is never logged
      std::vector<std::pair<std::string, std::string>> parts = {{"Driver", app->sql_client},
                                                                {"Server", app->sqlserver}};
      if (app->sqlwinaut)
        parts.push_back({"Trusted_Connection", "Yes"});
      else {
        parts.push_back({"uid", app->sqluser});
        parts.push_back({"pwd", app->sqlpassword});
      }
      // Each name is tried on a connection of its own, because USE changes the current database of
      // a connection and the shared one has to stay where it is.
      int hc = sqlConnect(xb::odbc::connectString(parts));
      bool exists = false;
      if (hc > 0) {
        try {
          // USE fails for a database that is missing and also for one the login may not enter;
          // both count as not existing.
          exists = sqlRun(hc, "USE " + xb::odbc::bracket(name)).ok;
        } catch (const xb::Error&) {
          exists = false;
        }
        sqlDisconnect(hc);
      }
      if (nlrok >= 0) return exists;
      if (exists) found.push_back({name, "20" + two});
    }
  } else {
    std::string firm;
    if (h && h->hasProperty("cpathfirma") && h->get("cpathfirma").isText())
      firm = xb::alltrim(h->get("cpathfirma").str());
    if (firm.empty()) firm = xb::os::defaultFolder();
    // Other letters have no word, so the folder is not searched and the result is false.
    const std::string word = capl == "S" ? "SKL" : capl == "V" ? "SER" : capl == "U" ? "UCT" : "";
    if (!word.empty()) {
      std::vector<std::string> names;
      // With an error code a missing ARCHIV folder gives an empty listing instead of an exception.
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(fs::path(firm) / "ARCHIV", ec))
        names.push_back(e.path().filename().string());
      // A directory listing comes in no fixed order, and the last entry found is treated
      // differently from the others below.
      std::sort(names.begin(), names.end());
      for (const auto& n : names) {
        if (xb::upper(n).find(word) == std::string::npos) continue;
        // Four characters from the fourth on are taken as year and month: "SKL2403" gives "2403",
        // shown as "03/2024".
        const std::string yymm = xb::substr(n, 4, 4);
        found.push_back({n, xb::substr(yymm, 3, 2) + "/20" + xb::left(yymm, 2)});
      }
    }
  }
  // user locks
  std::set<std::string> locked;
  // The locks are optional information: if reading them fails, the archives are still listed, with
  // the locks gathered up to then.
  try {
    if (app && app->lsql) {
      xb::odbc::Outcome o = sqlRun(app->sqlhndl2, "SELECT adresar FROM [e_arclock]");
      if (o.ok && !o.results.empty())
        for (const auto& r : o.results[0].rows)
          if (!r.empty() && r[0].isText()) locked.insert(xb::alltrim(r[0].str()));
    } else {
      std::string folder =
          app && !xb::alltrim(app->caktadr).empty() ? xb::alltrim(app->caktadr) : xb::os::defaultFolder();
      const std::string path = (fs::path(folder) / "e_arclock.dbf").string();
      if (createTableOnce(path, {field("adresar", 'C', 20)})) {
        auto t = xb::dbf::Table::open(path, xb::dbf::OpenMode::Shared);
        for (uint32_t r = 1; r <= t->recordCount(); ++r) {
          xb::dbf::Record rec = t->read(r);
          if (!rec.deleted()) locked.insert(xb::alltrim(rec.field("adresar").str()));
        }
      }
    }
  } catch (const xb::Error&) {
  }
  // locksys is set on all archives but the last: three archives get true, true, false. As the
  // names come in ascending order, the one left open is the last by name.
  for (size_t i = 0; i < found.size(); ++i)
    arc.append({{0, Value::character(capl)},
                {1, Value::character(found[i].first)},
                {2, Value::character(found[i].second)},
                {3, Value::logical(i + 1 < found.size())},
                {4, Value::logical(locked.count(found[i].first) != 0)}});
  arc.goTop();
  return !found.empty();
}

void data::pakuj(const std::string& listArg) {
  // A blank argument means the default list in czoznampakdbf.
  std::string list = xb::alltrim(listArg).empty() ? czoznampakdbf : listArg;
  std::vector<std::string> tables;
  size_t start = 0;
  // The loop runs while start <= size, so the piece after the last comma is taken too, and then
  // start becomes size + 1 and ends it. "a,,b" gives a and b, as blank pieces are dropped.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    std::string n = xb::alltrim(list.substr(start, comma - start));
    if (!n.empty()) tables.push_back(n);
    start = comma + 1;
  }
  hostSet("nteplomer", Value::number(0));
  // The total is set before the loop so that the host can show progress against it; nteplomer then
  // counts from 1 as each table begins.
  hostSet("nteplomercelkom", Value::number(double(tables.size())));
  for (size_t i = 0; i < tables.size(); ++i) {
    hostSet("nteplomer", Value::number(double(i + 1)));
    hostSet("cpopis", Value::character(xb::upper(xb::left(tables[i], 1)) + xb::lower(xb::substr(tables[i], 2))));
    paktable(tables[i]);
  }
}

// Closes the table if it is open, packs its file under an exclusive open, records the outcome in
// `paktable` and opens the table again as it was. The order matters: the session's own shared use
// would block the exclusive open.
void data::paktable(const std::string& tableArg) {
  const std::string table = xb::alltrim(tableArg);
  if (table.empty()) return;
  auto& s = xb::session();
  xb::SelectGuard keep;
  xb::Cursor* open = s.cursor(table);
  if (open && isViewCursor(open)) return;
  std::string file;
  int buffering = 1;
  if (open) {
    if (open->hasPending()) return;  // pending changes would be lost
    // Path and buffering must be read before the alias is closed. After that `open` serves just as
    // a flag that the table was in use and must not be dereferenced.
    file = open->sourcePath();
    buffering = open->buffering();
    try {
      s.closeAlias(table);
    } catch (const xb::Error&) {
      return;
    }
  } else if (auto p = xb::os::findFile(table, "dbf")) {
    file = *p;
  }
  if (file.empty() && !open) {
    if (auto v = xb::findView(table)) return;  // a view is never packed
  }
  auto app = oapp();
  const bool archive = app && app->larchiv;
  // the list of tables that could not be packed
  xb::Cursor* pak = nullptr;
  // Record number of this table's entry in the list. Records count from 1, so 0 means not listed.
  uint32_t listed = 0;
  if (!archive) {
    try {
      if (!s.used("paktable")) {
        const std::string path = xb::os::addBs(xb::os::defaultFolder()) + "paktable.dbf";
        if (createTableOnce(path, {xb::dbf::field("daba", 'C', 20)})) {
          xb::UseOptions o;
          o.table = path;
          o.alias = "paktable";
          o.newArea = true;
          o.exclusive = false;
          s.use(o);
        }
      }
      pak = s.cursor("paktable");
      // Entries are written straight to the underlying table below, so the cursor should not hold
      // a buffer of its own.
      if (pak && pak->buffering() > 1) pak->setBuffering(1);
      if (pak && pak->table()) {
        xb::dbf::Table& t = *pak->table();
        // Stops at the first undeleted match. Names are compared without regard to case, because
        // entries are stored in capitals while `table` comes as the caller wrote it.
        for (uint32_t r = 1; r <= t.recordCount() && !listed; ++r) {
          xb::dbf::Record rec = t.read(r);
          if (!rec.deleted() && xb::lower(xb::alltrim(rec.field("daba").str())) == xb::lower(table)) listed = r;
        }
      }
    } catch (const xb::Error&) {
      pak = nullptr;
    }
  }
  bool packed = false;
  if (!file.empty()) {
    try {
      auto t = xb::dbf::Table::open(file, xb::dbf::OpenMode::Exclusive);
      auto h = host();
      // A host with nteplomer shows progress itself, so the wait window is for the other cases.
      if (!(h && h->hasProperty("nteplomer"))) {
        xb::WaitOptions nowait;
        nowait.nowait = true;
        xb::waitWindow("Prebieha odstraňovanie vymazaných záznamov. Čakajte...", nowait);
      }
      t->pack();
      t->close();
      packed = true;
    } catch (const xb::Error&) {
      packed = false;  // held by another user, or the pack failed: the old file stays
    }
  }
  if (pak && pak->table()) {
    try {
      xb::dbf::Table& t = *pak->table();
      // A successful pack removes the entry and a failed one adds it unless already there.
      // Repeated failures therefore keep a single entry, and a table whose file was not found is
      // not listed.
      if (packed && listed) {
        t.setDeleted(listed, true);
        t.flush();
      } else if (!packed && !listed && !file.empty()) {
        xb::dbf::Record rec = t.blank();
        rec.set(0, Value::character(xb::upper(table)));
        t.append(rec);
        t.flush();
      }
    } catch (const xb::Error&) {
    }
  }
  xb::waitClear();
  // Runs after a failed pack too, so a table that was open comes back under its alias, shared and
  // with its former buffering.
  if (open) {
    try {
      xb::UseOptions o;
      o.table = file;
      o.alias = table;
      o.newArea = true;
      o.exclusive = false;
      xb::Cursor& c = s.use(o);
      if (buffering > 1) c.setBuffering(buffering);
    } catch (const xb::Error&) {
    }
  }
}

// Works on the server just for the two document tables named below and deletes the dependent rows
// whose pdoklad has no document any more. Any other name does nothing.
void data::pakreltables(const std::string& tableArg) {
  auto app = oapp();
  if (!app || !app->lsql) return;
  const std::string t = xb::upper(xb::alltrim(tableArg));
  // A setting starting with J selects the jdennik tables; the default P selects the dennik ones.
  const bool single = xb::upper(xb::left(xb::alltrim(xb::setting<std::string>("druc", "P")), 1)) == "J";
  std::string sql;
  if (t == "S_DOKLADY") {
    const std::string j = single ? "s_jdennik" : "s_dennik";
    // NOT IN is not true for a null, so a dependent row without pdoklad stays, and a single null
    // among the documents would keep all rows from being deleted.
    sql = "DELETE FROM " + xb::odbc::bracket(j) +
          " WHERE pdoklad NOT IN (SELECT pdoklad FROM [s_doklady]); "
          "DELETE FROM [s_dph] WHERE pdoklad NOT IN (SELECT pdoklad FROM [s_doklady])";
  } else if (t == "H_DOKLADY") {
    const std::string j = single ? "h_jdennik" : "h_dennik";
    sql = "DELETE FROM " + xb::odbc::bracket(j) + " WHERE pdoklad NOT IN (SELECT pdoklad FROM [h_doklady])";
  } else {
    return;
  }
  // one batch in one transaction: nothing is deleted when it fails
  const double h = app->sqlhndl2;
  sqlRun(h, "BEGIN TRANSACTION; " + sql + "; COMMIT TRANSACTION");
}

// Called in two modes. With `hladaj` set it looks the invoice up, fills the caller's variables and
// announces the outcome without writing to the tables; otherwise it books the payment. v_fak
// carries the state between calls: 1 for an invoice found, 2 for one the user wants entered
// although it is not in the book, 0 for refused.
Value data::kontrolauhrady() {
  auto& s = xb::session();
  xb::SelectGuard keep;
  const bool preview = varFlag("hladaj");
  const bool odb = xb::upper(xb::alltrim(varText("vstup"))) == "ODB";
  const bool single = xb::upper(xb::left(xb::alltrim(varText("druc")), 1)) == "J";
  const bool pdan = varFlag("pdan");
  const double hodn = varNum("hodn");
  const std::string book = xb::alltrim(xknihafa);
  auto& v = xb::vars();
  xb::Cursor* k = nullptr;
  try {
    // If the book cannot be opened, `k` stays null and the invoice counts as not found.
    if (!book.empty() && (s.used(book) || opendbf(Value::character(book), Value::number(0)))) k = s.cursor(book);
  } catch (const xb::Error&) {
  }
  bool found = false;
  if (k) {
    const std::string fa = xb::alltrim(pfaktura), part = xb::alltrim(cpartner);
    // An empty cpartner accepts any partner. The loop stops on the first match and leaves the
    // cursor there, which the reads and the replace below depend on.
    for (k->goTop(); !k->eof(); k->skip(1))
      if (!k->deleted() && xb::alltrim(txt(*k, "faktura")) == fa &&
          (part.empty() || xb::alltrim(txt(*k, "partner")) == part)) {
        found = true;
        break;
      }
  }
  // A v_fak of 1 from an earlier call also leads here; without a row in the book the part that
  // updates the invoice is skipped.
  if (found || varNum("v_fak") == 1) {
    v.assign("v_fak", Value::number(1));
    if (found && k) {
      if (preview) {
        v.assign("p_odber", Value::character(txt(*k, "odberatel")));
        v.assign("f_doklad", Value::character(txt(*k, "doklad")));
        // A p_stredisk already filled in is kept.
        if (xb::alltrim(varText("p_stredisk")).empty()) v.assign("p_stredisk", Value::character(txt(*k, "stredisko")));
      }
      double f5 = 0, f23 = 0, fsp = 0;
      if (pdan) {
        f5 = num(*k, "dan5");
        f23 = num(*k, "dan23");
        fsp = num(*k, "dansp");
        v.assign("f_dan5", Value::number(f5, 14, 2));
        v.assign("f_dan23", Value::number(f23, 14, 2));
        v.assign("f_dansp", Value::number(fsp, 14, 2));
      }
      // The paid amount stands in ucet_pr for customer invoices and in ucet_vyd for the others.
      const char* paidCol = odb ? "ucet_pr" : "ucet_vyd";
      const double before = num(*k, paidCol);
      const double cena = num(*k, "cena");
      double total = xb::roundHalfAway(before + hodn, 2);
      if (!preview) {
        std::vector<std::pair<std::string, Value>> upd = {{paidCol, Value::number(total, 14, 2)},
                                                          {"u_doklad", Value::character(varText("p_doklad"))}};
        if (k->hasField("dat_uhrady") && v.exists("p_datum")) upd.push_back({"dat_uhrady", v.get("p_datum")});
        // Books differ in their columns, so just the existing ones are written, in one replace.
        std::vector<std::pair<std::string, Value>> present;
        for (auto& u : upd)
          if (k->hasField(u.first)) present.push_back(u);
        k->replace(present);
      }
      // Rounds up to the cent, through the registered routine if there is one. The small
      // subtraction absorbs floating-point residue: 1.1 * 100 comes out a trace above 110, and
      // without it ceil would give 1.11.
      auto up = [](double x) {
        Value r = xb::routineRegistered("rouhore") ? xb::callRoutine("rouhore", {Value::number(x), Value::number(2)})
                                                   : Value::number(std::ceil(x * 100 - 1e-9) / 100);
        return r.toDouble();
      };
      const double vat = f5 + f23;
      // A missing dat_zarad passes the test; a date before 1 April 1995 does not.
      const bool lateEnough = !v.exists("dat_zarad") || day(v.get("dat_zarad")) >= xb::julianFromYmd(1995, 4, 1);
      if (xb::roundHalfAway(total, 2) == xb::roundHalfAway(cena, 2)) {
        // The payment that settles the invoice takes whatever tax the earlier ones left, so the
        // parts add up to the whole. Price 100, tax 23 and 33.33 paid before: the earlier share is
        // 7.6659, rounded up to 7.67, which leaves 15.33. Testing cena for 0 prevents a division
        // by zero.
        if (single && pdan && cena != 0)
          v.assign("f_dan", Value::number(hodn == cena ? vat : vat - up(before * vat / cena), 14, 2));
        if (preview) {
          xb::messageBox("Faktúra bude presne uhradená");
          // An exact payment calls pr_dph from dphf 2 up. The inexact case further down needs dphf
          // to be exactly 3 and the total paid to cover at least the tax.
          if (!odb && varNum("dphf") >= 2 && total > 0 && lateEnough && xb::routineRegistered("pr_dph"))
            xb::callRoutine("pr_dph", {Value::logical(false), Value::character("UH")});
        }
      } else {
        if (preview) {
          const std::string mask = "99999999.99";
          xb::messageBox("Faktúra č. " + xb::alltrim(varText("p_cis_fak")) + " nebude správne uhradená !\r" +
                             "Cena faktúry     :" + xb::transform(cena, mask) + "\r" + "Doteraz uhradené :" +
                             xb::transform(before, mask) + "\r" + "Celkom uhradené  :" + xb::transform(total, mask),
                         48, " Upozornenie ");
          if (!odb && varNum("dphf") == 3 && vat <= total && total > 0 && lateEnough && xb::routineRegistered("pr_dph"))
            xb::callRoutine("pr_dph", {Value::logical(false), Value::character("UH")});
        }
        // Tax share of a payment that does not settle the invoice exactly: the rounded share of
        // all paid so far minus the rounded share paid before. A first payment of 33.33 on price
        // 100 with tax 23 gives 7.67 - 0 = 7.67, matching what the settling payment subtracts.
        if (single && pdan && cena != 0)
          v.assign("f_dan", Value::number(up(total * vat / cena) - up(before * vat / cena), 14, 2));
      }
    }
    if (!preview) {
      // With ciprfa set no row is added to the payment table; the invoice itself has already been
      // updated above.
      if (!varFlag("ciprfa")) {
        const std::string pay = odb ? "uhradyof" : "uhradydf";
        try {
          if (s.used(pay) || opendbf(Value::character(pay), Value::number(0))) {
            xb::Cursor& u = s.need(pay);
            u.appendBlank();
            std::vector<std::pair<std::string, Value>> row = {{"doklad", Value::character(varText("p_doklad"))},
                                                              {"uhrada", Value::number(hodn, 14, 2)},
                                                              {"faktura", Value::character(varText("p_cis_fak"))},
                                                              {"odberatel", Value::character(varText("p_odber"))}};
            if (v.exists("p_datum")) row.push_back({"datum", v.get("p_datum")});
            std::vector<std::pair<std::string, Value>> present;
            for (auto& r : row)
              if (u.hasField(r.first)) present.push_back(r);
            u.replace(present);
          }
        } catch (const xb::Error&) {
        }
      }
      xb::messageBox("Úhrada faktúry bola uskutočnená");
    }
  } else if (preview && !single) {
    bool yes = false;
    // The registered dialog is preferred. In the plain message box 4 + 32 means Yes and No buttons
    // with a question mark, and 6 is the answer Yes.
    if (xb::routineRegistered("alert"))
      yes = xb::callRoutine("alert", {Value::character("Číslo faktúry v knihe faktúr neexistuje !"),
                                      Value::character("Zapísať ho do saldokonta ?")})
                .asBool();
    else
      yes = xb::messageBox("Číslo faktúry v knihe faktúr neexistuje !\rZapísať ho do saldokonta ?", 4 + 32) == 6;
    v.assign("v_fak", Value::number(yes ? 2 : 0));
  } else {
    xb::bell();
    xb::messageBox("Zadané číslo faktúry v knihe faktúr neexistuje");
  }
  if (preview) {
    // A numeric 0 tells the caller that the number was not accepted; the other paths return
    // logical true.
    if (varNum("v_fak") == 0) return Value::number(0);
    // The host is refreshed so that it can show the variables filled in above; an error in that
    // does not affect the result.
    if (auto h = host(); h && h->hasMethod("refresh")) try {
        h->call("refresh");
      } catch (const xb::Error&) {
      }
  }
  return Value::logical(true);
}

}  // namespace trav
