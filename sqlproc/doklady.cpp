// Stock documents, accounting documents and open orders between a branch
// and the central office.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "frame/startapp.h"
#include "sqlproc/columns.h"
#include "sqlproc/progress.h"
#include "sqlproc/s_sqlproc.h"
#include "sqlproc/sync_util.h"
#include "xbase/odbc/odbc.h"
#include "xbase/os/files.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav {

using sync::list;
using sync::select;
using xb::Value;

namespace {

// One flow of stock documents from `src` to `dst`: the source headers `h`
// chosen by `where`, staged before anything is inserted.
struct Tok {
  std::string name;  // stem of its staging tables
  std::string src, dst;
  std::string where;
  std::vector<Value> params;               // of `where`
  // Keyed by column name. The expression given here stands in the select list in place of the
  // source column, so {"blok", "1"} gives each inserted header blok 1 whatever the source holds.
  std::map<std::string, std::string> hdr;  // header columns given instead
  // Bound by position, so the values must follow the order in which the ? signs of hdr come out in
  // the select list. Only transfer uses one, for sklad.
  std::vector<Value> hdrParams;            // of those expressions
  // Must use the alias x, because both stage and copy paste it into a query where the source
  // skl_poh is called x.
  std::string lineCond;                    // over source lines x; empty: every line
  bool pnc = false;                        // FIFO pairing rows too
  bool keepCsklad = false;                 // lines keep their target warehouse
  // This need not be src: cent_syncpob and the returning flow of cent_allfull mark the copies in
  // dst instead.
  std::string mark;                        // prefix of the side whose `export` is set
};

// Compares keys that came from two separate queries. Text is trimmed first, so "D1  " equals "D1",
// while the text "5" and the number 5 do not match.
bool sameKey(const Value& a, const Value& b) {
  if (a.isText() && b.isText()) return xb::alltrim(a.str()) == xb::alltrim(b.str());
  if (a.isNumeric() && b.isNumeric()) return a.toDouble() == b.toDouble();
  return false;
}

// The INSERT into `table` of the columns `cols` of `row` (a row of `rs`) as
// the centre keeps a branch's issue: an issue without a target warehouse,
// its header blocked.
sql_batch issueInsert(const std::string& table, const std::vector<std::string>& cols, const xb::odbc::ResultSet& rs,
                      const std::vector<Value>& row) {
  // A value is pushed only together with its ?, which keeps the two in step. For the columns
  // id_dl, pr_vyd, csklad the marks become "?, 'V', N''" and values holds one entry, the id_dl.
  std::string marks;
  std::vector<Value> values;
  for (size_t i = 0; i < cols.size(); ++i) {
    const std::string& c = cols[i];
    marks += i ? ", " : "";
    if (c == "pr_vyd")
      marks += "'V'";
    else if (c == "csklad")
      marks += "N''";
    else if (c == "blok")
      marks += "1";
    else
      marks += "?", values.push_back(row.at(size_t(rs.field(c))));
  }
  sql_batch ins;
  ins.add("INSERT INTO " + table + " (" + list(cols) + ") VALUES (" + marks + ")", values);
  return ins;
}

std::string inStage(const std::string& t) { return " IN (SELECT id_dl FROM " + t + ")"; }

// Stages the headers the target lacks (`_h`), and the keys whose lines go
// across (`_p`; pairing rows `_n`): those headers, and headers the target
// holds without such rows while the source has them, whose rows would
// otherwise never follow.
void stage(sql_batch& b, const Tok& t) {
  const std::string missing = "NOT EXISTS (SELECT 1 FROM " + t.dst + "skl_dokl t WHERE t.id_dl = h.id_dl)";
  // stage itself clears the tables first, since an earlier batch that failed midway on the same
  // connection may have left them behind, and SELECT INTO fails on an existing table.
  for (const char* s : {"_h", "_p", "_n"}) b.add(sync::dropTemp(t.name + s));
  b.add("SELECT h.id_dl INTO " + t.name + "_h FROM " + t.src + "skl_dokl h WHERE " + t.where + " AND " + missing, t.params);
  auto rows = [&](const std::string& table, const std::string& cond, const std::string& into) {
    // The text of where occurs once in each staging statement, so params is bound once for each.
    // The target test ignores lineCond: one line of the document at the target, of whichever kind,
    // is enough to keep its lines from being sent again.
    b.add("SELECT h.id_dl INTO " + into + " FROM " + t.src + "skl_dokl h WHERE " + t.where + " AND (" + missing +
              " OR (NOT EXISTS (SELECT 1 FROM " + t.dst + table + " y WHERE y.id_dl = h.id_dl) AND EXISTS (SELECT 1 FROM " + t.src + table +
              " x WHERE x.id_dl = h.id_dl" + (cond.empty() ? "" : " AND " + cond) + ")))",
          t.params);
  };
  rows("skl_poh", t.lineCond, t.name + "_p");
  if (t.pnc) rows("skl_pnc", "", t.name + "_n");
}

// Headers, then lines, then pairing rows, then the mark.
void copy(sql_batch& b, const Tok& t) {
  // Uses _h and not _p, because _p also holds documents whose header the target already has;
  // inserting from _p would store those headers twice.
  b.add("INSERT INTO " + t.dst + "skl_dokl (" + list(stlpce::hlavicka) + ") SELECT " + select(stlpce::hlavicka, "h", t.hdr) + " FROM " +
            t.src + "skl_dokl h WHERE h.id_dl" + inStage(t.name + "_h"),
        t.hdrParams);
  std::map<std::string, std::string> line;
  if (!t.keepCsklad) line["csklad"] = "N''";
  // lineCond is applied again here because _p names whole documents. For a transfer staged as a
  // receipt, this keeps its 'V' lines from following the 'P' lines.
  b.add("INSERT INTO " + t.dst + "skl_poh (" + list(stlpce::polozka) + ") SELECT " + select(stlpce::polozka, "x", line) + " FROM " + t.src +
        "skl_poh x WHERE x.id_dl" + inStage(t.name + "_p") + (t.lineCond.empty() ? "" : " AND " + t.lineCond));
  if (t.pnc)
    b.add("INSERT INTO " + t.dst + "skl_pnc (" + list(stlpce::parovanie) + ") SELECT " + select(stlpce::parovanie, "x") + " FROM " + t.src +
          "skl_pnc x WHERE x.id_dl" + inStage(t.name + "_n"));
  // _h needs no mention, as each header in it also met the first condition of _p. A new document
  // without lines is therefore marked too: it stands in _p although no line was inserted for it.
  b.add("UPDATE " + t.mark + "skl_dokl SET export = 1 WHERE id_dl" + inStage(t.name + "_p") +
        (t.pnc ? " OR id_dl" + inStage(t.name + "_n") : ""));
}

void drop(sql_batch& b, const Tok& t) {
  for (const char* s : {"_h", "_p", "_n"}) b.add(sync::dropTemp(t.name + s));
}

// The copy of a header: locked, without a target warehouse.
std::map<std::string, std::string> copied() { return {{"csklad", "N''"}, {"blok", "1"}}; }

// A centre transfer stored at the branch as its half: a receipt or an issue of
// W.
Tok transfer(const s_sqlproc::strany& s, const std::string& name, bool into, const Value& w) {
  // At the centre a transfer is one document of kind 'R' with both 'P' and 'V' lines. With w = 02
  // and into true, those having csklad 02 are chosen and become a 'P' header with sklad 02, and
  // only their 'P' lines follow. With into false, the choice is by sklad, the header becomes 'V'
  // and the 'V' lines follow. The id_dl stays that of the centre's document, which is how stage
  // later recognises it.
  Tok t;
  t.name = name;
  t.src = s.centre;
  t.dst = s.branch;
  t.where = std::string("h.export = 0 AND h.") + (into ? "csklad" : "sklad") + " = ? AND h.pr_vyd = 'R'";
  t.params = {w};
  t.hdr = {{"pr_vyd", into ? "'P'" : "'V'"}, {"sklad", "?"}, {"druh_poh", into ? "'01'" : "'05'"}, {"csklad", "N''"}, {"blok", "1"}};
  t.hdrParams = {w};
  t.lineCond = into ? "x.pr_vyd = 'P'" : "x.pr_vyd = 'V'";
  t.mark = s.centre;
  return t;
}

// Returns the first cell of the result. Zero comes back both for a true zero and for a failed
// query, so callers must look at ok before they trust the number.
double count(s_sqlproc& o, double h, const std::string& sql, std::vector<Value> params, bool& ok) {
  sql_batch q;
  q.add(sql, std::move(params));
  xb::odbc::ResultSet rs;
  ok = o.runbatch(h, q, {}, &rs);
  return ok && !rs.rows.empty() && !rs.rows[0].empty() ? rs.rows[0][0].toDouble() : 0;
}

}  // namespace

// Keeps how long the last successful export of a warehouse took, in the file <code>.cas in the
// default folder. The code becomes part of a file name, so only one to three letters or digits
// pass; separators, dots and blanks inside it are refused and logged.
bool s_sqlproc::zapiscas(const std::string& w, double seconds) {
  const std::string code = xb::alltrim(w);
  bool plain = !code.empty() && code.size() <= 3;
  // The unsigned char matters: std::isalnum has undefined behaviour for the negative values that a
  // plain char can hold for accented letters.
  for (unsigned char c : code) plain = plain && std::isalnum(c);
  if (!plain) {
    loguj("Súbor s časom exportu výdajok sa nezapísal: kód skladu \"" + code + "\" nie je názvom súboru.");
    return false;
  }
  char text[64];
  // Fixed width of 15 with six decimals: 1.5 seconds is written as seven blanks and 1.500000.
  std::snprintf(text, sizeof text, "%15.6f", seconds);
  const std::filesystem::path target = std::filesystem::path(xb::os::defaultFolder()) / (code + ".cas");
  // Written under a second name in the same folder and then renamed, so a failed write leaves the
  // previous .cas file as it was. The inner block closes the stream before the rename, which
  // Windows could otherwise refuse.
  const std::filesystem::path tmp = target.string() + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << text;
    if (!f.flush()) {
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, target, ec);
  if (ec) std::filesystem::remove(tmp, ec);
  return !ec;
}

// Sends all open issues of the current warehouse to the centre in one batch that the server works
// through by itself. The order stage, copy, drop is fixed: copy reads the tables that stage fills.
// The source documents are marked, so the next call no longer chooses them.
bool s_sqlproc::cent_vydaje(bool flag) {
  strany s;
  if (!web_link_ok || !prefixes(flag, s)) return false;
  const Value w = Value::character(xb::alltrim(sklad));
  Tok t;
  t.name = "#c_vyd";
  t.src = s.branch;
  t.dst = s.centre;
  t.where = "h.pr_vyd = 'V' AND h.export = 0 AND h.sklad = ?";
  t.params = {w};
  t.hdr = copied();
  t.mark = s.branch;
  sql_batch b;
  stage(b, t);
  copy(b, t);
  drop(b, t);
  // Only the run of the batch is timed, not the building of its text. The time is stored after
  // success only, and a failure to store it does not change the result of the export.
  const auto started = std::chrono::steady_clock::now();
  if (!runbatch(sqlhndl2(), b)) {
    // the statement text only: values are bound, nothing secret is in it
    loguj("Export výdajok zlyhal: " + popis_chyby + " / " + b.text);
    return false;
  }
  zapiscas(sklad, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  return true;
}

// Makes the same choice as cent_vydaje but runs one batch per document, so one bad document does
// not hold up the others. A failure is logged and the loop goes on; true therefore means that the
// list of keys was read, not that each document arrived.
bool s_sqlproc::cent_vydbyrecord(bool flag) {
  strany s;
  if (!web_link_ok || !prefixes(flag, s)) return false;
  const Value w = Value::character(xb::alltrim(sklad));
  sql_batch q;
  q.add("SELECT h.id_dl FROM " + s.branch +
            "skl_dokl h WHERE h.pr_vyd = 'V' AND h.export = 0 AND h.sklad = ? "
            "ORDER BY h.id_dl",
        {w});
  xb::odbc::ResultSet keys;
  if (!runbatch(sqlhndl2(), q, {}, &keys)) return false;
  for (const auto& row : keys.rows) {
    if (row.empty()) continue;
    const Value id = row[0];
    sql_batch b;
    b.add("INSERT INTO " + s.centre + "skl_dokl (" + list(stlpce::hlavicka) + ") SELECT " + select(stlpce::hlavicka, "h", copied()) +
              " FROM " + s.branch + "skl_dokl h WHERE h.id_dl = ? AND NOT EXISTS (SELECT 1 FROM " + s.centre +
              "skl_dokl t WHERE t.id_dl = h.id_dl)",
          {id});
    // Tested apart from the header, so a document whose header is already at the centre without
    // lines still receives them.
    b.add("INSERT INTO " + s.centre + "skl_poh (" + list(stlpce::polozka) + ") SELECT " +
              select(stlpce::polozka, "x", {{"csklad", "N''"}}) + " FROM " + s.branch +
              "skl_poh x WHERE x.id_dl = ? AND NOT EXISTS (SELECT 1 FROM " + s.centre + "skl_poh y WHERE y.id_dl = x.id_dl)",
          {id});
    b.add("UPDATE " + s.branch + "skl_dokl SET export = 1 WHERE id_dl = ?", {id});
    if (!runbatch(sqlhndl2(), b)) loguj("Export výdajky " + xb::alltrim(id.str()) + " zlyhal: " + popis_chyby);
  }
  return true;
}

// Carries the issues through the client: headers and lines are read into memory and inserted row
// by row with the narrow column sets. No statement here both reads from the branch and writes to
// the centre, unlike in cent_vydbyrecord. Failures of single documents are logged and do not
// change the result.
bool s_sqlproc::cent_vydbyrecnosql(bool flag) {
  strany s;
  if (!web_link_ok || !prefixes(flag, s)) return false;
  const double h2 = sqlhndl2();
  const Value w = Value::character(xb::alltrim(sklad));
  const std::string sel = "h.pr_vyd = 'V' AND h.export = 0 AND h.sklad = ?";
  sql_batch qh, ql;
  qh.add("SELECT " + select(stlpce::hlavicka_uzka, "h") + " FROM " + s.branch + "skl_dokl h WHERE " + sel + " ORDER BY h.id_dl", {w});
  xb::odbc::ResultSet heads, lines;
  if (!runbatch(h2, qh, {}, &heads)) return false;
  // Lines are fetched only for documents that lack their header or their lines at the centre. A
  // document complete on both counts finds no lines in the loop below, so it is not duplicated and
  // merely gets its mark.
  ql.add("SELECT " + select(stlpce::polozka_uzka, "x") + " FROM " + s.branch + "skl_poh x WHERE x.id_dl IN (SELECT h.id_dl FROM " +
             s.branch + "skl_dokl h WHERE " + sel + " AND (NOT EXISTS (SELECT 1 FROM " + s.centre +
             "skl_dokl t WHERE t.id_dl = h.id_dl) OR NOT EXISTS (SELECT 1 FROM " + s.centre + "skl_poh y WHERE y.id_dl = h.id_dl)))",
         {w});
  if (!runbatch(h2, ql, {}, &lines)) return false;

  auto host = parent.lock();
  if (host) progress::releaseWindow();
  // The progress properties are optional: a host that has gone, lacks one of them or raises an
  // error while it is set must not stop the export.
  auto setHost = [&](const char* name, const Value& v) {
    try {
      if (host && host->hasProperty(name)) host->set(name, v);
    } catch (const xb::Error&) {
    }
  };
  setHost("nteplomercelkom", Value::number(double(heads.rows.size())));
  setHost("nteplomer", Value::number(0));
  setHost("lteplomer", Value::logical(true));

  auto col = [](const xb::odbc::ResultSet& rs, const std::string& name) { return rs.field(name); };
  const int hid = col(heads, "id_dl"), lid = col(lines, "id_dl");
  double done = 0;
  for (const auto& row : heads.rows) {
    // Raised before the work, so failed documents count as well: with three headers the value runs
    // 1, 2, 3 against a total of 3.
    setHost("nteplomer", Value::number(++done));
    const Value id = row.at(size_t(hid));
    bool ok = true;
    const bool there = count(*this, h2, "SELECT COUNT(*) AS pocet FROM " + s.centre + "skl_dokl WHERE id_dl = ?", {id}, ok) > 0;
    if (!ok) continue;
    if (!there) {
      sql_batch ins = issueInsert(s.centre + "skl_dokl", stlpce::hlavicka_uzka, heads, row);
      if (!runbatch(h2, ins)) {
        loguj("Import výdajky " + xb::alltrim(id.str()) + " zlyhal: " + popis_chyby);
        continue;
      }
    }
    bool linesOk = true;
    for (const auto& l : lines.rows) {
      if (!sameKey(l.at(size_t(lid)), id)) continue;
      sql_batch ins = issueInsert(s.centre + "skl_poh", stlpce::polozka_uzka, lines, l);
      // runbatch stands on the left of && on purpose. The other way round, the first failed line
      // would keep the remaining lines of the document from being tried.
      linesOk = runbatch(h2, ins) && linesOk;
    }
    if (!linesOk) {
      loguj("Import položiek výdajky " + xb::alltrim(id.str()) + " zlyhal: " + popis_chyby);
      continue;
    }
    sql_batch m;
    m.add("UPDATE " + s.branch + "skl_dokl SET export = 1 WHERE id_dl = ?", {id});
    if (!runbatch(h2, m)) loguj("Označenie výdajky " + xb::alltrim(id.str()) + " zlyhalo: " + popis_chyby);
  }
  return true;
}

// Brings the centre's documents of the current warehouse to the branch: its own documents under
// their kind, and transfers aimed at it as receipts. Transfers that leave the warehouse are not
// part of this; cent_syncpob handles both directions. The marks are set at the centre.
bool s_sqlproc::cent_syncfull(bool flag) {
  strany s;
  if (!web_link_ok || !prefixes(flag, s)) return false;
  const Value w = Value::character(xb::alltrim(sklad));
  Tok own;
  own.name = "#c_syn";
  own.src = s.centre;
  own.dst = s.branch;
  own.where = "h.export = 0 AND h.sklad = ? AND h.pr_vyd <> 'R'";
  own.params = {w};
  own.hdr = copied();
  own.mark = s.centre;
  Tok in = transfer(s, "#c_synr", true, w);
  sql_batch b;
  stage(b, own);
  stage(b, in);
  copy(b, own);
  copy(b, in);
  drop(b, own);
  drop(b, in);
  return runbatch(sqlhndl2(), b);
}

// Runs three flows in one batch: the branch's issues go up to the centre, and the centre's
// transfers come down as receipts and as issues.
bool s_sqlproc::cent_syncpob(bool flag) {
  strany s;
  if (!web_link_ok || !prefixes(flag, s)) return false;
  const Value w = Value::character(xb::alltrim(sklad));
  Tok issues;
  issues.name = "#c_sypv";
  issues.src = s.branch;
  issues.dst = s.centre;
  issues.where = "h.export = 0 AND h.sklad = ? AND h.pr_vyd = 'V'";
  issues.params = {w};
  issues.hdr = copied();
  issues.mark = s.centre;  // the copies: the branch's own documents keep 0
  Tok in = transfer(s, "#c_sypp", true, w);
  Tok out = transfer(s, "#c_sypr", false, w);
  sql_batch b;
  // All three choices are made before the first insert, so no flow picks its documents from rows
  // that another has just stored. The stems must differ because all the staging tables exist at
  // once.
  for (const Tok* t : {&issues, &in, &out}) stage(b, *t);
  for (const Tok* t : {&issues, &in, &out}) copy(b, *t);
  for (const Tok* t : {&issues, &in, &out}) drop(b, *t);
  return runbatch(sqlhndl2(), b);
}

// Exchanges stock documents of all warehouses in both directions, pairing rows and target
// warehouses included, then the attachments. Kinds stay as they are; only blok is set to 1 in the
// copies.
bool s_sqlproc::cent_allfull(bool flag) {
  std::string remote;
  if (!web_link_ok || !remotePrefix(remote)) return false;
  // With the flag the roles change: the other database's documents go first.
  const std::string here = flag ? remote : "dbo.", there = flag ? "dbo." : remote;
  Tok out, in;
  out.name = "#c_sfao";
  out.src = here;
  out.dst = there;
  out.where = "h.export = 0";
  out.hdr = {{"blok", "1"}};
  out.pnc = true;
  out.keepCsklad = true;
  out.mark = here;
  in = out;
  in.name = "#c_sfai";
  in.src = there;
  in.dst = here;
  // Marking them takes the received documents out of the outgoing choice of export = 0 on the next
  // run. The originals on the other side stay unmarked, and the test for a missing header or
  // missing rows keeps them from coming twice.
  in.mark = here;  // the received copies
  sql_batch b;
  stage(b, out);
  stage(b, in);
  copy(b, out);
  copy(b, in);
  drop(b, out);
  drop(b, in);
  if (!runbatch(sqlhndl2(), b)) return false;

  sql_batch a;
  const std::string cols = list(stlpce::priloha);
  for (const char* t : {"#c_sfa_ao", "#c_sfa_ai"}) a.add(sync::dropTemp(t));
  // Attachments are matched by their own kluc, not by document or export mark, so one added to a
  // document that was exchanged long ago still goes across.
  a.add("SELECT " + select(stlpce::priloha, "x") + " INTO #c_sfa_ao FROM " + here + "skl_dokl_obr x WHERE NOT EXISTS (SELECT 1 FROM " +
        there + "skl_dokl_obr y WHERE y.kluc = x.kluc)");
  a.add("SELECT " + select(stlpce::priloha, "x") + " INTO #c_sfa_ai FROM " + there + "skl_dokl_obr x WHERE NOT EXISTS (SELECT 1 FROM " +
        here + "skl_dokl_obr y WHERE y.kluc = x.kluc)");
  a.add("INSERT INTO " + there + "skl_dokl_obr (" + cols + ") SELECT " + cols + " FROM #c_sfa_ao");
  a.add("INSERT INTO " + here + "skl_dokl_obr (" + cols + ") SELECT " + cols + " FROM #c_sfa_ai");
  for (const char* t : {"#c_sfa_ao", "#c_sfa_ai"}) a.add(sync::dropTemp(t));
  return runbatch(sqlhndl2(), a);
}

// Copies accounting documents from the branch to the centre, with no restriction to a warehouse.
// What is missing is found by pdoklad for the header and for each child table separately.
bool s_sqlproc::cent_uct(bool flag) {
  strany s;
  if (!web_link_ok || !prefixes(flag, s)) return false;
  struct Child {
    const char* table;
    // The column of the child table that holds the header's pdoklad; for doklady_obr it is kluc.
    const char* key;
    const std::vector<std::string>* cols;
  };
  const std::vector<Child> children = {{"doklady_obr", "kluc", &stlpce::doklady_obr},
                                       {"pdennik", "pdoklad", &stlpce::pdennik},
                                       {"pdph", "pdoklad", &stlpce::pdph},
                                       {"podbfakt", "pdoklad", &stlpce::podbfakt},
                                       {"pdodfakt", "pdoklad", &stlpce::pdodfakt}};
  const std::string missing = "NOT EXISTS (SELECT 1 FROM " + s.centre + "doklady t WHERE t.pdoklad = h.pdoklad)";
  sql_batch b, d;
  d.add(sync::dropTemp("#c_uct"));
  for (const auto& c : children) d.add(sync::dropTemp(std::string("#c_uct_") + c.table));
  // Taking over the text alone is enough, because the drops are added without values. The same
  // text is put at the end to clean up.
  b.text = d.text;
  b.add("SELECT h.pdoklad INTO #c_uct FROM " + s.branch + "doklady h WHERE " + missing);
  // a header already there without these records still gets them
  for (const auto& c : children)
    b.add(std::string("SELECT h.pdoklad INTO #c_uct_") + c.table + " FROM " + s.branch + "doklady h WHERE " + missing +
          " OR (NOT EXISTS (SELECT 1 FROM " + s.centre + c.table + " y WHERE y." + c.key + " = h.pdoklad) AND EXISTS (SELECT 1 FROM " +
          s.branch + c.table + " x WHERE x." + c.key + " = h.pdoklad))");
  b.add("INSERT INTO " + s.centre + "doklady (" + list(stlpce::doklady) + ") SELECT " + select(stlpce::doklady, "h") + " FROM " + s.branch +
        "doklady h WHERE h.pdoklad IN (SELECT pdoklad FROM #c_uct)");
  // Collects the documents touched by at least one table, so one that only received its missing
  // pdph rows is locked at the branch as well.
  std::string marked = "pdoklad IN (SELECT pdoklad FROM #c_uct)";
  for (const auto& c : children) {
    const std::string stage = std::string("#c_uct_") + c.table;
    b.add("INSERT INTO " + s.centre + c.table + " (" + list(*c.cols) + ") SELECT " + select(*c.cols, "x") + " FROM " + s.branch + c.table +
          " x WHERE x." + c.key + " IN (SELECT pdoklad FROM " + stage + ")");
    marked += " OR pdoklad IN (SELECT pdoklad FROM " + stage + ")";
  }
  b.add("UPDATE " + s.branch + "doklady SET blok = 1 WHERE " + marked);
  b.text += d.text;
  return runbatch(sqlhndl(), b);
}

// Sends open issue orders to the remote database one at a time: header, lines, then the mark
// real_ok. An order that fails is logged and keeps real_ok = 0, so the next call takes it up
// again. If only its lines had failed, that call finds the header there and sends just the lines.
bool s_sqlproc::cent_sendobj() {
  std::string remote;
  if (!web_link_ok || !remotePrefix(remote)) return false;
  xb::Variable* v = xb::vars().find("osqlweb");
  std::shared_ptr<xb::Object> web = v && v->value.kind() == xb::Kind::Object ? v->value.obj() : nullptr;
  if (!web) return false;
  double direct = 0;
  try {
    // Headers are inserted over this separate handle, where the table is plain dbo.o_dokl; the
    // counts and the lines go through the remote prefix on sqlhndl().
    direct = web->get("nsqlhndl").toDouble();
  } catch (const xb::Error&) {
  }
  const double h2 = sqlhndl2();
  sql_batch q;
  q.add("SELECT " + select(stlpce::o_dokl, "o") +
        " FROM dbo.o_dokl o WHERE o.real_ok = 0 AND o.pr_vyd = 'V' ORDER BY "
        "o.id_obj");
  xb::odbc::ResultSet orders;
  if (!runbatch(h2, q, {}, &orders)) return false;
  const int oid = orders.field("id_obj");
  for (const auto& row : orders.rows) {
    const Value id = row.at(size_t(oid));
    const std::string name = xb::alltrim(id.isText() ? id.str() : xb::str(id.toDouble()));
    bool ok = true;
    const bool there = count(*this, sqlhndl(), "SELECT COUNT(*) AS pocet FROM " + remote + "o_dokl WHERE id_obj = ?", {id}, ok) > 0;
    if (!ok) {
      loguj("Objednávka " + name + " sa neodoslala: " + popis_chyby);
      continue;
    }
    bool lines = !there;
    if (there) {
      // an order there without its lines still gets them
      bool a = true, b = true;
      // Two flags are needed. A failed first count returns 0, which passes the == 0 test and lets
      // the second count run; with one shared flag its success would hide the failure.
      lines = count(*this, sqlhndl(), "SELECT COUNT(*) AS pocet FROM " + remote + "o_polozky WHERE id_obj = ?", {id}, a) == 0 &&
              count(*this, h2, "SELECT COUNT(*) AS pocet FROM dbo.o_polozky WHERE id_obj = ?", {id}, b) > 0;
      if (!a || !b) {
        loguj("Objednávka " + name + " sa neodoslala: " + popis_chyby);
        continue;
      }
    } else {
      std::vector<Value> values;
      for (const auto& c : stlpce::o_dokl) {
        Value x = row.at(size_t(orders.field(c)));
        if ((c == "text" || c == "poznamka") && x.isText()) x = Value::character(xb::alltrim(x.str()));
        // Prices are rounded before binding, the net one to four places and the one with VAT to
        // two: 12.34567 becomes 12.3457 or 12.35. Nulls pass through unrounded.
        if (c == "pr_cena" && x.isNumeric() && !x.isNull()) x = Value::number(xb::roundHalfAway(x.toDouble(), 4));
        if (c == "pr_cenadph" && x.isNumeric() && !x.isNull()) x = Value::number(xb::roundHalfAway(x.toDouble(), 2));
        values.push_back(x);
      }
      std::string marks;
      for (size_t i = 0; i < values.size(); ++i) marks += i ? ", ?" : "?";
      sql_batch ins;
      ins.add("INSERT INTO dbo.o_dokl (" + list(stlpce::o_dokl) + ") VALUES (" + marks + ")", values);
      if (!runbatch(direct, ins)) {
        loguj("Objednávka " + name + " sa neodoslala: " + popis_chyby);
        continue;
      }
    }
    if (lines) {
      sql_batch ins;
      ins.add("INSERT INTO " + remote + "o_polozky (" + list(stlpce::o_polozky) + ") SELECT " + select(stlpce::o_polozky, "p") +
                  " FROM dbo.o_polozky p WHERE p.id_obj = ?",
              {id});
      if (!runbatch(sqlhndl(), ins)) {
        loguj("Položky objednávky " + name + " sa neodoslali: " + popis_chyby);
        continue;
      }
    }
    sql_batch m;
    m.add("UPDATE dbo.o_dokl SET real_ok = 1 WHERE id_obj = ?", {id});
    if (!runbatch(h2, m)) loguj("Objednávka " + name + " sa neoznačila ako odoslaná: " + popis_chyby);
  }
  return true;
}

}  // namespace trav
