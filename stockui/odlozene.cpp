/*
 * Parks unfinished stock documents and brings them back into the line cursor `skv`. Two stores
 * share one interface: a `buffer` table with one line file per document, or the server tables
 * `s_buffer`, `s_buffpol` and `s_buffttt`. buffer_otvor picks the store through pripojsql, which
 * sets `ldbbuffer`, and the buffer_ methods branch on that flag, so opening comes first. Parking
 * writes the document completely before it reserves quantities; taking back fills `skv`, tests
 * stock, cancels reservations and removes the stored document last. Stock work goes through the
 * engine of the host form, or a private one.
 */
#include "stockui/odlozene.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>
#include <cmath>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <vector>

#include "books/udajefaktury.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "sqldata/sql_engine.h"
#include "stock/skladengine.h"
#include "stockui/cursor_fields.h"
#include "xbase/data/commands.h"
#include "xbase/data/cursor.h"
#include "xbase/data/row.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/odbc/cursor/result_cursor.h"
#include "xbase/odbc/odbc.h"
#include "xbase/os/files.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
namespace fs = std::filesystem;

namespace {

const char* kTitleZapis = "Zápis do zásobníka";
const char* kTitleVyber = "Výber zo zásobníka";
const char* kAlias = "buffer";

using fields::number;
using fields::text;

std::string trimmed(const xb::Cursor& c, const char* name) { return xb::alltrim(text(c, name)); }

// The layout of a newly created `buffer` table. The partner column follows the application's own
// width when that is from 1 to 254, the range a DBF character field allows; without an
// application, or with a width such as 300, it is 4. `subor` holds exactly a name of 8 characters
// plus ".BUF".
std::vector<xb::FieldDef> bufferFields() {
  auto app = oapp();
  const int partner = app && app->npmpartner >= 1 && app->npmpartner <= 254 ? int(app->npmpartner) : 4;
  using xb::dbf::field;
  return {field("partner", 'C', partner), field("nazov", 'C', 30),    field("subor", 'C', 12),   field("datum", 'D'),
          field("p_v", 'C', 1),           field("obj_orig", 'C', 30), field("poznamka", 'C', 50)};
}

// `name` must be given in lower case, since only the field's side is lowered. The result points
// into the caller's vector and lasts no longer than it.
const xb::FieldDef* findField(const std::vector<xb::FieldDef>& fs, const char* name) {
  for (const auto& f : fs)
    if (xb::lower(f.name) == name) return &f;
  return nullptr;
}

// With the table to itself: the missing columns added, a narrow order number
// widened, the deleted rows removed. Another user holding it leaves it as is.
void upgradeAlone(const std::string& path) {
  std::vector<xb::FieldDef> have;
  {
    // The table is closed again at the end of this block, because alterTable opens the file by
    // path and needs it free. The field list is copied out first, so the decisions below need no
    // open table.
    xb::dbf::Outcome out;
    auto t = xb::dbf::Table::tryOpen(path, xb::dbf::OpenMode::Exclusive, out);
    if (!t) return;
    have = t->fields();
    t->pack();
    t->close();
  }
  std::vector<xb::dbf::AlterOp> ops;
  const xb::FieldDef* obj = findField(have, "obj_orig");
  if (!obj)
    ops.push_back(xb::dbf::addColumn(xb::dbf::field("obj_orig", 'C', 30)));
  else if (obj->width < 30)
    ops.push_back(xb::dbf::alterColumn("obj_orig", xb::dbf::field("obj_orig", 'C', 30)));
  if (!findField(have, "poznamka")) ops.push_back(xb::dbf::addColumn(xb::dbf::field("poznamka", 'C', 50)));
  if (ops.empty()) return;
  try {
    xb::dbf::alterTable(path, ops);
  } catch (const std::exception&) {
    // Someone opened it in between: the old layout serves.
  }
}

// Pass `noUpdate` for files that are only read, as the line files and the login table are.
xb::Cursor* useShared(const std::string& table, const std::string& alias, bool noUpdate = false) {
  return fields::openTable(table, alias, false, noUpdate);
}

// Another user's short exclusive use (the upgrade, an append's header lock)
// is waited out for a while before a step counts as failed.
template <class F>
bool patiently(F step) {
  // With a step that keeps failing this makes 101 attempts with 100 pauses of 20 ms between them,
  // so about two seconds plus the time of the steps. An exception counts as a failed attempt, so a
  // step must be able to run again after throwing part-way.
  for (int attempt = 0;; ++attempt) {
    try {
      if (step()) return true;
    } catch (const std::exception&) {
    }
    if (attempt >= 100) return false;
    ::usleep(20000);
  }
}

// The error code overload keeps a missing or locked file from throwing, so this can be called in
// cleanup paths without a test beforehand.
void removeQuietly(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// The stock text of the test's message: 8 characters, 2 decimals.
std::string stockText(double v) { return xb::str(v, 8, 2); }

}  // namespace

// ---- table mode: statements on one handle, values always as parameters ----
namespace {

// Zero or a negative handle means no connection. The helpers below turn that into an empty result,
// so callers can pass on a handle that was never opened.
xb::odbc::Connection* conn(int h) { return h > 0 ? xb::odbc::connection(h) : nullptr; }

// One batch on `h` with positional parameters; nullopt when refused (the
// failure is kept for AERROR).
std::optional<xb::odbc::Outcome> run(int h, const std::string& sql, const std::vector<Value>& values = {}) {
  xb::odbc::Connection* c = conn(h);
  if (!c) return std::nullopt;
  std::vector<xb::odbc::Param> params;
  // Parameters are named p1, p2 and so on, but they are matched by order: the first value belongs
  // to the first question mark in `sql`.
  for (size_t i = 0; i < values.size(); ++i) params.push_back({"p" + std::to_string(i + 1), values[i]});
  xb::odbc::Outcome o = c->execute(sql, params);
  if (!o.ok) {
    xb::odbc::noteFailure(o, h);
    return std::nullopt;
  }
  return o;
}

// The column names of a server table in lower case (empty when unknown).
std::vector<std::string> serverColumns(int h, const std::string& table) {
  // Empty stands for a missing table as well as for a lost connection or a refused request. The
  // writers below take it as a reason to stop or to leave out an optional table.
  std::vector<std::string> out;
  xb::odbc::Connection* c = conn(h);
  if (!c) return out;
  xb::odbc::Outcome o = c->columns(table);
  if (!o.ok || o.results.empty()) return out;
  const xb::odbc::ResultSet& rs = o.results[0];
  const int i = rs.field("column_name");
  if (i < 0) return out;
  for (const auto& row : rs.rows) out.push_back(xb::lower(xb::alltrim(row.at(size_t(i)).str())));
  return out;
}

// Column names are put into the statement as text, unlike the values, so rowFor lets through only
// letters, digits and underscores with no digit in front: `_x2` passes, `2x` and `a b` do not.
bool plainName(const std::string& n) {
  if (n.empty() || !(std::isalpha(static_cast<unsigned char>(n[0])) || n[0] == '_')) return false;
  for (char ch : n)
    if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_')) return false;
  return true;
}

bool has(const std::vector<std::string>& names, const std::string& n) {
  return std::find(names.begin(), names.end(), n) != names.end();
}

// A cursor value as the server takes it: text without trailing blanks, an
// empty date as NULL.
Value forServer(const Value& v) {
  // Trailing blanks are the padding of fixed-width cursor fields, so "AB  " is sent as "AB".
  // Leading blanks are kept.
  if (v.isText()) return Value::character(xb::rtrim(v.str()));
  const char t = xb::typeLetter(v);
  if ((t == 'D' || t == 'T') && !v.isNull() && v.julian() == 0) return Value::null();
  return v;
}

// INSERT of one row: the columns of `names` with their values.
bool insertRow(int h, const std::string& table, const std::vector<std::pair<std::string, Value>>& cols) {
  // Names, marks and values grow in the same loop, which keeps the nth mark with the nth value.
  // Columns a and b give "([a], [b]) VALUES (?, ?)".
  std::string names, marks;
  std::vector<Value> values;
  for (const auto& [n, v] : cols) {
    names += (names.empty() ? "[" : ", [") + n + "]";
    marks += marks.empty() ? "?" : ", ?";
    values.push_back(v);
  }
  return run(h, "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")", values).has_value();
}

// The row of a line cursor for a server table: every column with a
// namesake in the cursor, then the fixed ones (which win).
std::vector<std::pair<std::string, Value>> rowFor(const xb::Cursor& c, const std::vector<std::string>& columns,
                                                  const std::vector<std::pair<std::string, Value>>& fixed) {
  std::vector<std::pair<std::string, Value>> out;
  auto isFixed = [&](const std::string& n) {
    for (const auto& f : fixed)
      if (f.first == n) return true;
    return false;
  };
  // Starting from the server's columns rather than the cursor's means that a field the server
  // table lacks is dropped instead of making the INSERT fail. `id_riadok` and `f_timestamp` are
  // left out even when the cursor has them.
  for (const std::string& n : columns) {
    if (n == "id_riadok" || n == "f_timestamp" || !plainName(n) || isFixed(n) || !c.hasField(n)) continue;
    out.emplace_back(n, forServer(c.get(n)));
  }
  // The fixed values also pass only where the server has the column, so a table without `poznpol`,
  // for example, can still take the line.
  for (const auto& f : fixed)
    if (has(columns, f.first)) out.push_back(f);
  return out;
}

// The document's lines (or codes) of `table` into the cursor `alias`: by
// link key, or by number for a row written before link keys existed.
bool linesInto(int h, const std::string& alias, const std::string& table, const std::string& cid, double id) {
  // The order is asked for only when the column exists, since sorting by an unknown column would
  // make the server refuse the whole query. Without it the order of the lines is up to the server.
  const std::string order = has(serverColumns(h, table), "id_riadok") ? " ORDER BY id_riadok" : "";
  auto o = xb::alltrim(cid).empty()
               ? run(h, "SELECT * FROM " + table + " WHERE id_buffer = ?" + order, {Value::number(id)})
               : run(h, "SELECT * FROM " + table + " WHERE cid_buffer = ?" + order,
                     {Value::character(xb::alltrim(cid))});
  // A refused query and a cursor that cannot be opened both end as false. The callers close an old
  // cursor of the same alias before they call.
  if (!o || o->results.empty()) return false;
  try {
    xb::odbc::openResultCursor(alias, o->results[0]);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool tableOnServer(int h, const std::string& table) { return !serverColumns(h, table).empty(); }

}  // namespace

// The host's `skl` engine is preferred, so that the form and the store work on the same object.
// `direction` is applied only to the private engine; one that belongs to the host keeps the
// `prvyd` it has. The host is held weakly, so a form already gone leads to the private engine,
// which is created once and reused.
std::shared_ptr<skladengine> sbuffer::engine(const std::string& direction) {
  if (auto h = host_.lock(); h && h->hasProperty("skl")) {
    Value v = h->get("skl");
    if (v.kind() == xb::Kind::Object)
      if (auto e = std::dynamic_pointer_cast<skladengine>(v.obj())) return e;
  }
  if (!own_) {
    own_ = std::make_shared<skladengine>();
    own_->Init();
  }
  own_->prvyd = direction;
  return own_;
}

// A line file is named by the row alone, never by a path: a name that
// would reach another folder counts as a missing file.
static bool plainLineFile(const std::string& subor) {
  const std::string name = xb::alltrim(subor);
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos;
}

// With a blank `c_adrbuffer` the name is resolved by itself. This does not judge the name; callers
// test it with plainLineFile before they open or remove anything.
std::string sbuffer::lineFilePath(const std::string& subor) const {
  const std::string name = xb::alltrim(subor);
  const std::string folder = xb::alltrim(c_adrbuffer);
  return xb::os::resolve(folder.empty() ? name : xb::os::addBs(folder) + name);
}

bool sbuffer::buffer_otvor() {
  auto& s = xb::session();
  // The server store wins when it can be had. Otherwise pripojsql has cleared `ldbbuffer`, and the
  // rest of this method works with the DBF table.
  if (pripojsql()) return true;
  const std::string path = xb::os::resolve("BUFFER.DBF");
  try {
    if (!xb::os::fileExists(path)) {
      // Two users may create it at once: the second one's table is built
      // aside and never replaces the first one's.
      xb::dbf::Outcome out;
      const std::string tmp = path + ".~" + std::to_string(::getpid());
      xb::dbf::TableDef def;
      def.fields = bufferFields();
      if (auto t = xb::dbf::Table::tryCreate(tmp, def, out, true)) {
        t->close();
        // link() makes the finished table appear under its real name in one step and fails if that
        // name is taken. EEXIST therefore means that another user created the table first, and
        // theirs is opened below; another error ends the attempt. The temporary name carries the
        // process number, so two programs on one machine do not build the same file.
        if (::link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
          removeQuietly(tmp);
          return false;
        }
        removeQuietly(tmp);
      }
    }
    xb::Cursor* c = s.cursor(kAlias);
    if (!c) {
      upgradeAlone(path);
      patiently([&] { return (c = useShared(path, kAlias)) != nullptr; });
    } else if (!c->hasField("obj_orig") || !c->hasField("poznamka") || c->fieldWidth("obj_orig") < 30) {
      s.closeAlias(kAlias);
      upgradeAlone(path);
      patiently([&] { return (c = useShared(path, kAlias)) != nullptr; });
    }
    return c != nullptr;
  } catch (const std::exception&) {
    return false;
  }
}

// Copies the live lines of `skv` with a quantity into a new file in DBF format and returns its
// bare name in `name`. False means that no file was placed and `name` must not be used.
bool sbuffer::writeLineFile(std::string& name) {
  auto& s = xb::session();
  xb::Cursor& skv = s.need("skv");
  std::vector<xb::FieldDef> defs;
  for (xb::FieldDef f : skv.fields()) {
    // Offsets and bit positions describe the layout of `skv`, not of the new file. Automatic
    // numbering is switched off so that the copied numbers are stored as ordinary values.
    f.offset = 0, f.nullBit = -1, f.lengthBit = -1, f.autoinc = false;
    defs.push_back(f);
  }
  // The same condition decides in buffer_zapis whether quantities are reserved. For such documents
  // the `povzaznam` link is stored as 0 in each line, if the cursor has that field.
  const bool reserve = xb::alltrim(p_v) != "P" && lrezervuj;
  std::vector<std::vector<Value>> rows;
  const int iQty = skv.fieldIndex("mnozstvo"), iLink = skv.fieldIndex("povzaznam");
  skv.goTop();
  for (; !skv.eof(); skv.skip()) {
    if (skv.deleted() || skv.get(iQty).toDouble() == 0) continue;
    std::vector<Value> row;
    for (int i = 0; i < skv.fieldCount(); ++i) row.push_back(skv.get(i));
    if (reserve && iLink >= 0) row[size_t(iLink)] = Value::number(0);
    rows.push_back(std::move(row));
  }
  // Built complete under a name of this process, then linked to a free
  // 12-character name: another user's file of the same name is never touched.
  const std::string tmpStem = xb::os::resolve(".~buf" + std::to_string(::getpid()));
  const std::string tmp = tmpStem + ".dbf";
  try {
    xb::createTableWithRows(tmp, defs, rows);
  } catch (const std::exception&) {
    removeQuietly(tmp);
    removeQuietly(tmpStem + ".fpt");
    return false;
  }
  // `stepProbe` is an optional hook called between the steps with a number for the point reached.
  // In this mode 1 means that the temporary file is built, 2 that it has its final name and 3 that
  // the `buffer` row is flushed.
  if (stepProbe) stepProbe(1);
  const bool memo = fs::exists(tmpStem + ".fpt");
  bool placed = false;
  for (int attempt = 0; attempt < 20 && !placed; ++attempt) {
    name = xb::upper(xb::uniqueName().substr(2)) + ".BUF";
    const std::string target = xb::os::resolve(name);
    const std::string targetMemo = xb::os::resolve(xb::os::forceExt(name, "FPT"));
    // The memo file gets its name first, so a line file never appears without its memo. If the
    // memo name is taken, the next attempt starts with a new name; if only the main name is taken,
    // the memo link just made is removed again.
    if (memo && ::link((tmpStem + ".fpt").c_str(), targetMemo.c_str()) != 0) continue;
    if (::link(tmp.c_str(), target.c_str()) == 0) {
      placed = true;
    } else if (memo) {
      removeQuietly(targetMemo);
    }
  }
  // Removing the temporary names does not touch the placed files: a hard link keeps the data alive
  // under the other name. When no attempt succeeded, this removes the last trace of the copy.
  removeQuietly(tmp);
  removeQuietly(tmpStem + ".fpt");
  return placed;
}

bool sbuffer::buffer_zapis() {
  auto& s = xb::session();
  xb::Cursor* skvp = s.cursor("skv");
  // The store is opened before the lines are counted, because this call also settles `ldbbuffer`,
  // which is read further down. A failed opening is reported only when there are lines to park.
  bool opened = buffer_otvor();
  size_t nonZero = 0;
  if (skvp) {
    const uint32_t here = skvp->recno();
    for (skvp->goTop(); !skvp->eof(); skvp->skip())
      if (!skvp->deleted() && number(*skvp, "mnozstvo") != 0) ++nonZero;
    // The count moves the record pointer, so the user's line is restored. The range test covers an
    // empty cursor and a pointer past the last record.
    if (here >= 1 && here <= skvp->reccount()) skvp->go(here);
  }
  if (nonZero == 0) {
    xb::messageBox("Nie sú žiadne položky na zápis do zásobníka...", xb::mb::IconInformation, kTitleZapis);
    return false;
  }
  if (ldbbuffer) return dbbuffer_zapis();
  // `skvp` cannot be null here: a count above zero was only possible with the cursor open.
  xb::Cursor& skv = *skvp;
  const uint32_t here = skv.recno();
  auto back = [&] {
    if (here >= 1 && here <= skv.reccount()) skv.go(here);
  };
  std::string name;
  xb::Cursor* buf = opened ? s.cursor(kAlias) : nullptr;
  // The line file is written before the row that names it, so another user never sees a row whose
  // file does not exist yet. writeLineFile is not tried at all when the `buffer` table is not
  // open.
  if (!buf || !writeLineFile(name)) {
    back();
    xb::messageBox("Problém pri zápise do zásobníka. Skúste zapísať ešte raz !", xb::mb::IconStop, kTitleZapis);
    return false;
  }
  // `c_subbuffer` keeps the resolved path for the caller and for the cleanup below, while the row
  // stores only the bare name.
  c_subbuffer = xb::os::resolve(name);
  if (stepProbe) stepProbe(2);
  bool appended = false;
  try {
    // Only the append is retried, since it needs the header lock that another user may hold for a
    // moment. When time runs out the exception leads into the same cleanup as a failed replace or
    // flush.
    if (!patiently([&] {
          buf->appendBlank();
          return true;
        }))
      throw std::runtime_error("BUFFER");
    appended = true;
    buf->replace({{"partner", Value::character(c_partner)},
                  {"nazov", Value::character(c_nazpart)},
                  {"subor", Value::character(name)},
                  {"datum", Value::date(ddatum)},
                  {"p_v", Value::character(p_v)}});
    if (buf->hasField("obj_orig")) buf->replace("obj_orig", Value::character(obj_orig));
    if (buf->hasField("poznamka")) buf->replace("poznamka", Value::character(c_poznamka));
    buf->flush();
  } catch (const std::exception&) {
    // A row begun is not left naming nothing.
    if (appended) {
      // `appended` guards this deletion: before the append succeeds the current row belongs to
      // some other document. A failure here is swallowed so that the file is still removed and the
      // user still gets the message.
      try {
        buf->deleteCurrent();
      } catch (const std::exception&) {
      }
    }
    removeQuietly(c_subbuffer);
    back();
    xb::messageBox("Problém pri zápise do zásobníka. Skúste zapísať ešte raz !", xb::mb::IconStop, kTitleZapis);
    return false;
  }
  if (stepProbe) stepProbe(3);
  // The quantities are reserved once the document is in the store, so that
  // a failed parking never leaves a reservation behind.
  if (xb::alltrim(p_v) != "P" && lrezervuj) {
    auto e = engine("V");
    for (skv.goTop(); !skv.eof(); skv.skip()) {
      const double q = number(skv, "mnozstvo");
      if (skv.deleted() || q == 0) continue;
      std::vector<Value> a{Value::character(trimmed(skv, "sklcis")), Value::number(q), Value::character("rez")};
      e->kar_rez_zapis(a);
    }
  }
  back();
  xb::messageBox("Údaje boli uložené do zásobníka...", xb::mb::IconInformation, kTitleZapis);
  return true;
}

// Returns how much of `parked` may come back for the current `skv` line, which must already hold
// its `stav`. With 10 parked and a stock of 4 the result is 4, and with a stock of -2 it is 0. The
// full 10 comes back when the stock is at least 10, when `lkontstav` is off or when the line is
// marked `praca`.
double sbuffer::stockTest(double parked) {
  xb::Cursor& skv = xb::session().need("skv");
  const double stav = number(skv, "stav");
  if (!lkontstav || stav >= parked || (skv.hasField("praca") && skv.get("praca").asBool())) return parked;
  const std::string item = trimmed(skv, "sklcis");
  const std::string second = "\r\n" + trimmed(skv, "druh") + " (" + trimmed(skv, "dopl_text") + ")";
  const double kept = stav <= 0 ? 0 : stav;
  // The flag governs only the message. The quantity is cut in either case.
  if (lwarningstav) {
    std::string msg = "Nedostatočné množstvo v sklade, položka " + item;
    if (kept == 0)
      msg += " nebude prenesená...";
    else
      msg += "- bude prenesené len " + stockText(stav) + " " + trimmed(skv, "mer_jed");
    xb::messageBox(msg + second, xb::mb::IconExclamation, "Kontrola stavov v sklade");
  }
  return kept;
}

void sbuffer::vybvydaj(const std::string& path, bool deleteOnly) {
  if (deleteOnly) return;
  auto& s = xb::session();
  xb::Cursor* src = useShared(path, "dbuffer", true);
  if (!src) return;
  xb::Cursor& skv = s.need("skv");
  auto e = engine("V");
  std::vector<xb::Row> rows;
  // The rows are read into memory and the file is closed before the engine is called, so `dbuffer`
  // does not stay open while lines are being filled.
  for (src->goTop(); !src->eof(); src->skip()) rows.push_back(src->scatterRow());
  s.closeAlias("dbuffer");
  for (const xb::Row& row : rows) {
    const Value* itemV = row.find("sklcis");
    const Value* qtyV = row.find("mnozstvo");
    const std::string item = itemV && itemV->isText() ? xb::alltrim(itemV->str()) : std::string();
    const double parked = qtyV && qtyV->isNumeric() ? qtyV->toDouble() : 0;
    skv.appendBlank();
    skv.replace("sklad", Value::character(sklad));
    std::vector<Value> a{Value::character(item)};
    // The engine fills the new line first and the parked values go on top of it. The order
    // matters: the other way round the engine could overwrite what the user had entered.
    e->zapisskv(a);
    std::vector<std::string> keep;
    for (const auto& f : skv.fields()) {
      const std::string n = xb::lower(f.name);
      // These five fields keep what the line holds after zapisskv. `stav` in particular must not
      // come from the file, because stockTest compares against it, and `mnozstvo` is set
      // separately from the test's result.
      if (n != "povzaznam" && n != "stav" && n != "dan" && n != "ean" && n != "mnozstvo") keep.push_back(n);
    }
    skv.gatherRow(row, keep);
    const double q = stockTest(parked);
    skv.replace("mnozstvo", Value::number(q));
    // The engine gets the quantity that was carried over, so a line cut to zero makes no call.
    if (q > 0) {
      std::vector<Value> r{Value::character(item), Value::number(q), Value::character("rez")};
      e->kar_rez_zrus(r);
    }
  }
}

bool sbuffer::buffer_vyber(bool append) {
  auto& s = xb::session();
  // The public variable is reset on each call, before the question, so it is empty even when the
  // user declines.
  xb::vars().declarePublic("buffobjed").value = Value::character("");
  if (s.used("buftab")) s.closeAlias("buftab");
  const bool del = llenvymaz;
  if (lquestion) {
    const int flags = xb::mb::YesNo + xb::mb::IconQuestion + xb::mb::DefaultSecond;
    int answer = del      ? xb::messageBox("Skutočne vymazať vybraný zásobník?", flags, "Vymazanie zásobníka")
                 : append ? xb::messageBox(
                                "Skutočne pripojiť položky zo zásobníka "
                                "k aktuálnemu dokladu ?",
                                flags, kTitleVyber)
                          : xb::messageBox("Skutočne vybrať položky zo zásobníka?", flags, kTitleVyber);
    // A declined taking back returns true, a declined deletion returns false. A caller that acts
    // on the result of a deletion thus sees the refusal.
    if (answer != xb::mb::AnswerYes) return !del;
  }
  if (ldbbuffer) return dbbuffer_vyber(del ? kDelete : append ? kAppend : kReplace);
  xb::Cursor* buf = s.cursor(kAlias);
  // The document is chosen by the record pointer of `buffer`: the caller has to stand on the
  // wanted row. Its texts are read now because the row may be deleted before the method ends.
  if (!buf || buf->eof()) return false;
  const std::string path = lineFilePath(text(*buf, "subor"));
  const bool plain = plainLineFile(text(*buf, "subor"));
  c_partner = text(*buf, "partner");
  obj_orig = text(*buf, "obj_orig");
  const std::string kind = xb::alltrim(text(*buf, "p_v"));
  xb::Cursor& skv = s.need("skv");
  auto dropRow = [&] {
    buf->deleteCurrent();
    buf->flush();
  };
  // A row whose file is missing can never be taken back, so it is dropped from the list after the
  // message, except in deletion mode. True is returned although no lines were added.
  if (!plain || !xb::os::fileExists(path)) {
    xb::messageBox("Súbor " + path + " bol zrejme vymazaný, a údaje z neho nie je možné obnoviť", xb::mb::IconQuestion,
                   kTitleVyber);
    if (!del) dropRow();
    return true;
  }
  if (del) return true;
  if (!append) {
    for (skv.goTop(); !skv.eof(); skv.skip()) skv.deleteCurrent();
  }
  // Only documents of kind "V" are rebuilt line by line through the engine. Other kinds are copied
  // as stored, with the link and the warehouse cleared, and have their stock tested in a second
  // pass.
  if (kind == "V") {
    vybvydaj(path, false);
  } else {
    xb::Cursor* src = useShared(path, "dbuffer", true);
    if (!src) return false;
    for (src->goTop(); !src->eof(); src->skip()) {
      skv.appendRow(src->scatterRow());
      if (skv.hasField("povzaznam")) skv.replace("povzaznam", Value::number(0));
    }
    s.closeAlias("dbuffer");
    for (skv.goTop(); !skv.eof(); skv.skip()) skv.replace("sklad", Value::character(""));
    if (lkontstav) {
      // The stock of the store's warehouse, or the total one without it.
      const std::string col = "stav" + xb::alltrim(sklad);
      auto e = engine("V");
      for (skv.goTop(); !skv.eof(); skv.skip()) {
        if (skv.deleted()) continue;
        const std::string item = trimmed(skv, "sklcis");
        // The engine is given the cursor name `_bufkarta` for the card it finds, and the stock is
        // read from there. Lines without an item number or without a card are not tested.
        std::vector<Value> a{Value::character(item), Value::character("_bufkarta")};
        if (item.empty() || !e->najdisklcislo(a).asBool()) continue;
        xb::Cursor* card = s.cursor("_bufkarta");
        if (!card || card->eof() || !card->hasField(col)) continue;
        const double stav = number(*card, col.c_str());
        if (number(skv, "mnozstvo") > stav) {
          xb::messageBox("Nedostatočné množstvo (" + item + " " + trimmed(skv, "druh") + ")", xb::mb::IconExclamation,
                         "Kontrola stavu");
          // A line of 10 with a stock of 4 becomes 4, and a negative stock counts as 0. Unlike
          // stockTest, this pass shows its message whatever `lwarningstav` says.
          skv.replace("mnozstvo", Value::number(stav < 0 ? 0 : stav));
        }
      }
      if (s.used("_bufkarta")) s.closeAlias("_bufkarta");
    }
  }
  // The document leaves the store only after its lines are in `skv`; a line file that would not
  // open has returned above and is still parked. `lzakazvymaz` keeps the document for callers that
  // only want its content.
  if (!lzakazvymaz) {
    dropRow();
    removeQuietly(path);
    removeQuietly(xb::os::forceExt(path, "FPT"));
  }
  // When a "V" document comes back into one whose `p_v_orig` is "P", the price in `cena` is
  // carried into `n_cena` on request.
  if (lvymenprc && kind == "V" && xb::alltrim(p_v_orig) == "P")
    for (skv.goTop(); !skv.eof(); skv.skip()) skv.replace("n_cena", skv.get("cena"));
  skv.goTop();
  return true;
}

// Opens the lines of the chosen document as `bufpreh` for viewing. Neither the store nor `skv`
// changes, and an earlier `bufpreh` is closed first. In table mode the rows come from the server,
// otherwise the line file itself is opened without updates.
bool sbuffer::buffer_citaj() {
  auto& s = xb::session();
  if (ldbbuffer) {
    if (!fromChosenRow()) return false;
    if (s.used("bufpreh")) s.closeAlias("bufpreh");
    return linesInto(tableHandle(), "bufpreh", "s_buffpol", cid_buffer, nid_buffer);
  }
  xb::Cursor* buf = s.cursor(kAlias);
  if (!buf || buf->eof()) return false;
  const std::string path = lineFilePath(text(*buf, "subor"));
  if (s.used("bufpreh")) s.closeAlias("bufpreh");
  if (!plainLineFile(text(*buf, "subor")) || !xb::os::fileExists(path)) {
    xb::messageBox("Súbor " + path + " bol zrejme vymazaný, a údaje z neho nie je možné obnoviť", xb::mb::IconQuestion,
                   kTitleVyber);
    return false;
  }
  return useShared(path, "bufpreh", true) != nullptr;
}

// ---- table mode ----

sbuffer::sbuffer() {
  if (auto app = oapp(); app && app->lsql) ldbbuffer = true;
}

sbuffer::~sbuffer() {
  // An exception leaving a destructor would end the program, so a failed close is swallowed here.
  // Code that needs to see the failure calls zavri itself.
  try {
    zavri();
  } catch (...) {
  }
}

void sbuffer::zavri() {
  // Only in the runtime and session that opened them: another runtime's
  // handle of the same number, or another form's tables, are never touched.
  const void* here = &xb::rt();
  // Handle numbers and aliases have meaning only inside their runtime, so the address of the
  // runtime is compared before either is used. The session is compared as well for the tables,
  // since the same alias may be open in another form.
  if (otherRuntime_ && otherRuntime_ != here) return;
  auto& s = xb::session();
  if (openedRuntime_ == here && openedSession_ == s.id())
    for (const char* a : {"buftab", "s_buffer", "s_buffpol"})
      if (s.used(a)) s.closeAlias(a);
  // Clearing the marks makes a second call harmless, for instance when the destructor runs after
  // an explicit close.
  openedRuntime_ = nullptr;
  openedSession_ = -1;
  if (other_ > 0) xb::odbc::disconnect(int(other_));
  other_ = 0;
  otherRuntime_ = nullptr;
}

// A connection to another server goes before the application's own. The result 0 means there is
// none, which the statement helpers treat as a refusal.
int sbuffer::tableHandle() const {
  if (other_ > 0) return int(other_);
  auto app = oapp();
  return app && app->lsql ? int(app->sqlhndl2) : 0;
}

// Settles which store is used and opens the server tables if there are any. With SQL in the
// application its own store is taken; otherwise only a document of kind "I" looks for another
// server through `buffersql.dbf`. False leaves `ldbbuffer` off, which sends buffer_otvor to the
// DBF store.
bool sbuffer::pripojsql() {
  auto app = oapp();
  auto opened = [this] {
    openedRuntime_ = &xb::rt();
    openedSession_ = xb::session().id();
  };
  if (app && app->lsql) {
    ldbbuffer = true;
    opened();
    opendbf("s_buffer");
    opendbf("s_buffpol");
    return true;
  }
  ldbbuffer = false;
  if (xb::alltrim(p_v) != "I") return false;
  // An open connection is reused, so repeated calls do not log in again. zavri is what ends it.
  if (other_ <= 0) {
    const std::string path = xb::os::resolve("buffersql.dbf");
    if (!xb::os::fileExists(path)) return false;
    std::string server, database, user, password;
    {
      xb::Cursor* c = useShared(path, "_buffersql", true);
      if (!c) return false;
      c->goTop();
      if (!c->eof()) {
        server = trimmed(*c, "sqlserv");
        database = trimmed(*c, "sqldaba");
        user = trimmed(*c, "sqluser");
        password = trimmed(*c, "sqlpass");
      }
      // The login table is closed as soon as the first row is read, before connecting, which may
      // take a while.
      xb::session().closeAlias("_buffersql");
    }
    if (server.empty()) return false;
    // The login goes to the connection object only; it is kept nowhere else.
    auto e = std::make_shared<sql_engine>();
    e->loapphndl = false;
    e->sql_databaza = database;
    e->sql_server = Value::character(server);
    e->sql_user = user;
    e->sql_password = password;
    const double h = e->pripojenie_tvor(Value::logical(true));
    // A handle of zero or less means the login failed. `other_` is then left unset, so the next
    // call tries again.
    if (h <= 0) return false;
    other_ = h;
    otherRuntime_ = &xb::rt();
  }
  // The other server's handle is offered to the opener for these two only.
  auto& v = xb::vars();
  v.pushFrame();
  // opendbf takes no handle as an argument, so it travels in the private `nsqlhandle`. The frame
  // around it makes the variable disappear again at popFrame, and later openings are not affected.
  v.declarePrivate("nsqlhandle", Value::number(other_));
  // The runtime and session are noted before the tables are opened, so zavri can also close the
  // first one if the second fails.
  opened();
  opendbf("s_buffer");
  opendbf("s_buffpol");
  v.popFrame();
  ldbbuffer = true;
  return true;
}

bool sbuffer::dbbuffer_zapis() {
  auto& s = xb::session();
  xb::Cursor& skv = s.need("skv");
  auto app = oapp();
  const int h = other_ > 0 ? int(other_) : app ? int(app->sqlhndl) : 0;
  const bool tat = xb::setting<bool>("e_tat", false);
  auto refused = [&] {
    xb::messageBox("Problém pri zápise do zásobníka. Skúste zapísať ešte raz !", xb::mb::IconStop, kTitleZapis);
    return false;
  };
  const std::vector<std::string> head = serverColumns(h, "s_buffer");
  const std::vector<std::string> lines = serverColumns(h, "s_buffpol");
  // Both column lists are needed to build the rows, and an empty one also shows that the table or
  // the connection is missing. This is tested before the transaction, so nothing has to be rolled
  // back.
  if (head.empty() || lines.empty()) return refused();
  xb::Cursor* codes = tat ? s.cursor("skv_tat") : nullptr;
  std::vector<std::string> codeCols;
  // The codes table is asked for only when the `e_tat` setting is on and there are codes to store.
  // If the server does not have it, `codeCols` stays empty and the document is parked without
  // codes.
  if (codes && codes->reccount() > 0) codeCols = serverColumns(h, "s_buffttt");

  // Header, lines and codes are one transaction: a writer stopped part-way
  // leaves none of them.
  if (xb::odbc::setProp(h, "Transactions", 2) != 1) return refused();
  // Once manual transactions are on, a failure has to leave through here: it undoes the rows and
  // puts the connection back into mode 1, so later statements on this handle are not left in an
  // open transaction.
  auto abandon = [&] {
    xb::odbc::rollback(h);
    xb::odbc::setProp(h, "Transactions", 1);
    return refused();
  };
  auto top = run(h, "SELECT MAX(id_buffer) FROM s_buffer");
  if (!top || top->results.empty()) return abandon();
  // MAX over an empty table gives one row with NULL, so `id` stays 0 and the first document
  // becomes number 1. With 41 as the highest number the new one is 42.
  double id = 0;
  if (!top->results[0].rows.empty() && !top->results[0].rows[0].empty() && !top->results[0].rows[0][0].isNull())
    id = top->results[0].rows[0][0].toDouble();
  nid_buffer = id + 1;
  cid_buffer = xb::uniqueName();
  const Value idV = Value::number(nid_buffer), cidV = Value::character(cid_buffer);
  // These names are the server's columns. A date of 0 goes as NULL, and the note is cut to 50
  // characters, the width it also has in the DBF store.
  std::vector<std::pair<std::string, Value>> header = {
      {"id_buffer", idV},
      {"cid_buffer", cidV},
      {"partner", Value::character(xb::rtrim(c_partner))},
      {"nazov", Value::character(xb::rtrim(c_nazpart))},
      {"uzivatel", Value::character(app ? xb::alltrim(app->cusername) : std::string())},
      {"datum", ddatum ? Value::date(ddatum) : Value::null()},
      {"urc", Value::character(xb::alltrim(p_v))},
      {"cena", Value::number(ncena)},
      {"cenasdph", Value::number(ncenasdph)},
      {"obj_orig", Value::character(xb::rtrim(obj_orig))},
      {"poznamka", Value::character(xb::left(xb::alltrim(c_poznamka), 50))}};
  // Header columns unknown to the server are left out, so a store whose table lacks some of them
  // can still be written.
  std::vector<std::pair<std::string, Value>> present;
  for (auto& c : header)
    if (has(head, c.first)) present.push_back(c);
  if (!insertRow(h, "s_buffer", present)) return abandon();
  if (stepProbe) stepProbe(11);
  // Quantities are only collected while the lines are written. The engine is called after the
  // commit, since a rollback on this handle could not be relied on to take its reservations back.
  std::vector<std::pair<std::string, double>> reserve;
  const std::string kind = xb::alltrim(p_v);
  const bool reserving = lrezervuj && (kind == "V" || kind == "R" || kind == "O");
  for (skv.goTop(); !skv.eof(); skv.skip()) {
    const double q = number(skv, "mnozstvo");
    if (skv.deleted() || q == 0) continue;
    const std::string item = trimmed(skv, "sklcis");
    // The item number is called `sklcis` in the cursor and `skl_cislo` on the server, so a match
    // by name would miss it. Both keys are repeated in each line because the lines are found by
    // either of them.
    auto row = rowFor(skv, lines,
                      {{"skl_cislo", Value::character(item)},
                       {"poznpol", Value::character(trimmed(skv, "poznpol"))},
                       {"id_buffer", idV},
                       {"cid_buffer", cidV}});
    if (!insertRow(h, "s_buffpol", row)) return abandon();
    if (reserving) reserve.emplace_back(item, q);
  }
  if (codes && !codeCols.empty()) {
    for (codes->goTop(); !codes->eof(); codes->skip()) {
      if (codes->deleted()) continue;
      auto row = rowFor(*codes, codeCols,
                        {{"skl_cislo", Value::character(trimmed(*codes, "sklcis"))},
                         {"id_buffer", idV},
                         {"cid_buffer", cidV}});
      if (!insertRow(h, "s_buffttt", row)) return abandon();
    }
  }
  if (stepProbe) stepProbe(12);
  // Anything but 1 means that the commit did not go through, and the document counts as not
  // stored. No reservation has been made by then.
  if (xb::odbc::commit(h) != 1) return abandon();
  xb::odbc::setProp(h, "Transactions", 1);
  if (stepProbe) stepProbe(13);
  // Reserved once the document is in the store, as in DBF mode.
  if (!reserve.empty()) {
    auto e = engine("V");
    for (const auto& [item, q] : reserve) {
      std::vector<Value> a{Value::character(item), Value::number(q), Value::character("rez")};
      e->kar_rez_zapis(a);
    }
  }
  skv.goTop();
  xb::messageBox("Údaje boli uložené do zásobníka...", xb::mb::IconInformation, kTitleZapis);
  // These cursors were opened before the document was written and do not show it. Once they are
  // closed, the next opening reads the tables again.
  for (const char* a : {"s_buffer", "s_buffpol", "s_buffttt"})
    if (s.used(a)) s.closeAlias(a);
  return true;
}

// The keys of the chosen document: the current `s_buffer` row, or the
// caller's `_buffer` in `ltmpbuffer` mode. False when there is none.
bool sbuffer::fromChosenRow() {
  // The two sources complement each other: partner, order number, kind and `lpda` come from the
  // `s_buffer` row when there is one, while in `ltmpbuffer` mode the keys come from `_buffer`. In
  // that mode a missing `s_buffer` row is no failure.
  auto& s = xb::session();
  xb::Cursor* row = s.cursor("s_buffer");
  const bool onRow = row && !row->eof() && !row->bof();
  if (onRow) {
    c_partner = text(*row, "partner");
    obj_orig = text(*row, "obj_orig");
    kindOfChosen_ = trimmed(*row, "urc");
    if (row->hasField("pda")) lpda = row->get("pda").asBool();
  }
  if (ltmpbuffer) {
    xb::Cursor* t = s.cursor("_buffer");
    if (!t || t->eof()) return false;
    nid_buffer = number(*t, "id_buffer");
    cid_buffer = trimmed(*t, "cid_buffer");
    return true;
  }
  if (!onRow) return false;
  nid_buffer = number(*row, "id_buffer");
  cid_buffer = trimmed(*row, "cid_buffer");
  return true;
}

// Deletes the chosen document from the server. In `ltmpbuffer` mode the keys already in the object
// are used as they are, so they must have been set before, as fromChosenRow does.
bool sbuffer::dbbuffer_vymaz() {
  auto& s = xb::session();
  if (!ltmpbuffer) {
    xb::Cursor* row = s.cursor("s_buffer");
    if (!row || row->eof() || row->bof()) return false;
    nid_buffer = number(*row, "id_buffer");
    cid_buffer = trimmed(*row, "cid_buffer");
  }
  const int h = tableHandle();
  // The link key is preferred and the number serves for documents without one. The same single
  // parameter is used for each of the deletions.
  const bool byKey = !xb::alltrim(cid_buffer).empty();
  const Value key = byKey ? Value::character(xb::alltrim(cid_buffer)) : Value::number(nid_buffer);
  const std::string where = byKey ? " WHERE cid_buffer = ?" : " WHERE id_buffer = ? AND cid_buffer = N''";
  std::vector<std::string> tables = {"s_buffpol"};
  // The codes table is optional. Deleting from one that does not exist would fail and roll back
  // the whole removal, so its presence is tested first.
  if (tableOnServer(h, "s_buffttt")) tables.push_back("s_buffttt");
  tables.push_back("s_buffer");
  // Header, lines and codes go together, for every kind of document.
  if (xb::odbc::setProp(h, "Transactions", 2) != 1) return false;
  bool ok = true;
  for (const auto& t : tables) {
    if (!run(h, "DELETE FROM " + t + where, {key})) {
      ok = false;
      break;
    }
    if (stepProbe) stepProbe(21);
  }
  // A failed deletion rolls back what the earlier ones removed and gives false through the comma
  // expression. Mode 1 is restored on both ways out.
  ok = ok ? xb::odbc::commit(h) == 1 : (xb::odbc::rollback(h), false);
  xb::odbc::setProp(h, "Transactions", 1);
  return ok;
}

bool sbuffer::dbbuffer_vyber(int action) {
  auto& s = xb::session();
  const int h = tableHandle();
  auto app = oapp();
  // True only for the application's own server. On another server the queries for the partner's
  // price level and for the codes are not sent.
  const bool firmSql = app && app->lsql && other_ <= 0;
  kindOfChosen_.clear();
  // Without `lpotvrdpol` a chosen row is required. When confirming, the row is optional: the
  // caller may have set `cid_buffer` directly, and the kind and `lpda` are then looked up by that
  // key.
  if (!lpotvrdpol) {
    if (!fromChosenRow()) return false;
    if (action == kDelete) return dbbuffer_vymaz();
    if (!ltmpbuffer && !xb::alltrim(c_partner).empty()) {
      // The partner's price level fills the lines that come back.
      std::optional<double> level;
      if (firmSql) {
        if (auto o = run(h, "SELECT cenuroven FROM partner WHERE partner = ?",
                         {Value::character(xb::alltrim(c_partner))});
            o && !o->results.empty() && !o->results[0].rows.empty()) {
          const Value v = o->results[0].rows[0].at(0);
          if (v.isNumeric()) level = v.toDouble();
          if (v.isText()) level = xb::val(v.str());
        }
      } else if (xb::Cursor* p = s.cursor("partner"); p && p->hasField("cenuroven")) {
        // The partner cursor may belong to a form on screen, so its position is restored after the
        // search.
        const uint32_t here = p->recno();
        for (p->goTop(); !p->eof(); p->skip())
          if (!p->deleted() && trimmed(*p, "partner") == xb::alltrim(c_partner)) {
            const Value v = p->get("cenuroven");
            level = v.isNumeric() ? v.toDouble() : xb::val(v.str());
            break;
          }
        if (here >= 1 && here <= p->reccount()) p->go(here);
      }
      // Only a positive level replaces `ncenuroven`. An unknown partner or a level of 0 leaves the
      // value the caller had set.
      if (level && *level > 0) ncenuroven = *level;
    }
  } else {
    xb::Cursor* row = s.cursor("s_buffer");
    if (row && !row->eof() && !row->bof()) {
      fromChosenRow();
    } else if (firmSql && !xb::alltrim(cid_buffer).empty()) {
      if (auto o = run(h, "SELECT pda, urc FROM s_buffer WHERE cid_buffer = ?",
                       {Value::character(xb::alltrim(cid_buffer))});
          o && !o->results.empty() && !o->results[0].rows.empty()) {
        lpda = o->results[0].rows[0].at(0).asBool();
        kindOfChosen_ = xb::alltrim(o->results[0].rows[0].at(1).str());
      }
    }
  }
  if (action == kDelete) return dbbuffer_vymaz();

  const bool tat = xb::setting<bool>("e_tat", false);
  if (s.used("bufpol")) s.closeAlias("bufpol");
  // The lines are fetched before anything in `skv` is deleted, so a failed read leaves the current
  // document as it was.
  if (!linesInto(h, "bufpol", "s_buffpol", cid_buffer, nid_buffer)) {
    xb::messageBox("Chyba pri načítaní údajov zo zásobníka...", xb::mb::IconStop, kTitleVyber);
    return false;
  }
  if (s.used("bufttt")) s.closeAlias("bufttt");
  if (tat && firmSql && tableOnServer(h, "s_buffttt")) linesInto(h, "bufttt", "s_buffttt", cid_buffer, nid_buffer);
  const std::string kind = kindOfChosen_.empty() ? xb::alltrim(p_v) : kindOfChosen_;
  // Documents of kind "A" ask for an engine with direction "P", the others for "V". The settings
  // below are written to whichever engine comes back, the host's own included.
  auto e = engine(kind == "A" ? "P" : "V");
  e->lvydajzviacskladov = xb::setting<bool>("s_pvvc", false);
  e->ncenuroven = ncenuroven;

  xb::Cursor& skv = s.need("skv");
  xb::Cursor* tatc = s.cursor("skv_tat");
  const bool confirming = lpotvrdpol && lpda;
  // Replacing empties the document first. Confirming must keep its lines, since the parked
  // quantities are matched against them, and removes only the lines without an item number. Plain
  // appending removes nothing.
  if (action == kReplace && !confirming) {
    for (skv.goTop(); !skv.eof(); skv.skip())
      if (!skv.deleted()) skv.deleteCurrent();
    if (tatc)
      for (tatc->goTop(); !tatc->eof(); tatc->skip())
        if (!tatc->deleted()) tatc->deleteCurrent();
  } else if (confirming) {
    for (skv.goTop(); !skv.eof(); skv.skip())
      if (!skv.deleted() && trimmed(skv, "sklcis").empty()) skv.deleteCurrent();
  }
  // Counting moves the record pointer of `skv` to the end, so callers must position it again
  // before they read or write a line.
  auto liveLines = [&] {
    size_t n = 0;
    for (skv.goTop(); !skv.eof(); skv.skip())
      if (!skv.deleted()) ++n;
    return n;
  };
  const bool klaut = xb::setting<bool>("s_klaut", false);
  const bool vyzobr = xb::setting<bool>("o_vyzobr", false);
  const double klako = xb::setting<double>("s_klako", 0);
  xb::Cursor& pol = s.need("bufpol");
  std::vector<xb::Row> rows;
  for (pol.goTop(); !pol.eof(); pol.skip()) rows.push_back(pol.scatterRow());
  // These three readers tolerate a column that the stored table does not have: the value is then
  // empty, the text blank and the number 0.
  auto val = [](const xb::Row& r, const char* n) {
    const Value* v = r.find(n);
    return v ? *v : Value();
  };
  auto txt = [&](const xb::Row& r, const char* n) {
    Value v = val(r, n);
    return v.isText() ? xb::alltrim(v.str()) : std::string();
  };
  auto num = [&](const xb::Row& r, const char* n) {
    Value v = val(r, n);
    return v.isNumeric() && !v.isNull() ? v.toDouble() : 0.0;
  };
  // The key of a card with keys of the work types that carry them.
  auto keyText = [&](const xb::Row& r) {
    const std::string k = txt(r, "kluc");
    if (k.empty() || !skv.hasField("lkluc") || !skv.get("lkluc").asBool()) return std::string();
    const std::string w = trimmed(skv, "typprace");
    return w == "V" || w == "F" || w == "L" ? k : std::string();
  };
  auto put = [&](const char* n, const Value& v) {
    if (skv.hasField(n)) skv.replace(n, v);
  };
  for (const xb::Row& r : rows) {
    const std::string item = txt(r, "skl_cislo");
    const std::string parkedKey = txt(r, "kluc");
    // A parked key such as "100 x 50" sets `nekontstav` on the line that is appended for it.
    const bool exempt = parkedKey.find(" x ") != std::string::npos;
    e->prvyd = xb::alltrim(p_v_orig);
    e->lposlnc = lpda && xb::alltrim(p_v_orig) == "P";
    // With no live line left there is nothing to confirm. The flag goes off for good, so this row
    // and the following ones are loaded as ordinary lines.
    if (liveLines() == 0) lpotvrdpol = false;
    const double q = num(r, "mnozstvo");
    if (lpotvrdpol && lpda) {
      // Record numbers of the live lines with this item, in the order of the document. An empty
      // item number never matches, so such a row is appended instead.
      std::vector<uint32_t> same;
      for (skv.goTop(); !skv.eof(); skv.skip())
        if (!skv.deleted() && !item.empty() && trimmed(skv, "sklcis") == item) same.push_back(skv.recno());
      if (!same.empty()) {
        skv.go(same.front());
        if (number(skv, "mnozstvo") >= q) {
          put("potvrdene", Value::number(q));
        } else {
          // The first line alone could not cover the quantity, so it is spread over the lines of
          // the item. For q = 10 on lines of 4 and 3, the first gets 4 and the second 3, and the 3
          // left over go to the last one, which ends with 6.
          double left = q;
          for (uint32_t rn : same) {
            if (left <= 0) break;
            skv.go(rn);
            const double have = number(skv, "mnozstvo");
            if (have <= left) {
              put("potvrdene", Value::number(have));
              left -= have;
            }
          }
          if (left > 0) {
            skv.go(same.back());
            put("potvrdene", Value::number(number(skv, "potvrdene") + left));
          }
        }
        continue;
      }
      // The parked item is not on the document being confirmed. It is added with quantity 0 and
      // the amount in `prijate`, so 5 pieces appear as received but not as expected. The
      // `continue` skips the stock and reservation steps below.
      skv.appendBlank();
      put("sklad", Value::character(sklad));
      put("rez_text1", Value::character("nepoužíva sa"));
      std::vector<Value> a{Value::character(item)};
      e->zapisskv(a);
      put("mnozstvo", Value::number(0));
      put("prijate", Value::number(q));
      if (const std::string k = keyText(r); !k.empty()) put("rez_text1", Value::character(k));
      continue;
    }
    skv.appendBlank();
    put("sklad", Value::character(sklad));
    put("rez_text1", Value::character("nepoužíva sa"));
    if (!item.empty()) {
      std::vector<Value> a{Value::character(item)};
      e->zapisskv(a);
    } else {
      // A line without an item number has no card to be filled from. Its `jkpov` value is shown in
      // the `ean` column instead.
      put("ean", Value::character(txt(r, "jkpov")));
    }
    if (const std::string k = keyText(r); !k.empty()) put("rez_text1", Value::character(k));
    if (exempt) put("nekontstav", Value::logical(true));
    if (!lpda) {
      // The stored prices and quantities replace what the engine put in from the card. A NULL
      // leaves the engine's value alone, except in `prijate`, which becomes 0 when it is NULL or
      // absent from the store.
      for (const char* n : {"cena", "cenasdph", "mnozstvo", "prijate", "n_cena", "n_cenadev", "p_zl", "stcena",
                            "stcenadph", "rez_text2", "id_akcia", "poznpol"}) {
        if (!skv.hasField(n)) continue;
        const Value* v = r.find(n);
        if (v && !v->isNull())
          skv.replace(n, *v);
        else if (n == std::string("prijate"))
          skv.replace(n, Value::number(0));
      }
      put("pov_sklcis", Value::character(item));
    }
    double set = q;
    const bool keyed = skv.hasField("lkluc") && skv.get("lkluc").asBool();
    if (klaut && keyed && lkontstav) {
      // kontst works on the current line and takes no quantity as an argument, so the parked one
      // is written first and the result is read back from the same field afterwards.
      put("mnozstvo", Value::number(q));
      // The store's warehouse stands for the form's header where it has none.
      bool ownHeader = false;
      auto& v = xb::vars();
      if (v.type("fa") != 'O') {
        auto h = host_.lock();
        if (!h || !h->hasProperty("fa")) {
          auto fa = std::make_shared<udajefaktury>();
          fa->set("sklad", Value::character(xb::alltrim(sklad)));
          v.pushFrame();
          v.declarePrivate("fa", Value::object(fa));
          ownHeader = true;
        }
      }
      std::vector<Value> none;
      e->kontst(none);
      if (ownHeader) v.popFrame();
      set = number(skv, "mnozstvo");
    } else {
      // A line without a card has no stock to test.
      if (!item.empty()) set = stockTest(q);
      put("mnozstvo", Value::number(set));
    }
    // Uses the quantity after the stock test, so a line cut to 0 makes no call, and neither does
    // one without an item number.
    if (!lpda && kind != "P" && kind != "O" && !item.empty() && set != 0) {
      std::vector<Value> a{Value::character(item), Value::number(set), Value::character("rez")};
      e->kar_rez_zrus(a);
    }
    // Computed after the quantity is final: a price of 2.5 and a quantity cut from 10 to 4 give
    // 10, not 25.
    if (xb::alltrim(p_v_orig) == "P") put("celkombdph", Value::number(number(skv, "n_cena") * number(skv, "mnozstvo")));
    if (kind == "Y" && vyzobr && !item.empty()) {
      e->nobrdni = xb::setting<double>("o_vyzden", 14);
      std::vector<Value> a{Value::character(item)};
      // The engine reads the number of days from `nobrdni`, which is why it is set just before,
      // with 14 as the default. A result that is NULL or not a number leaves `predane` untouched.
      Value sold = e->zistiobrat(a);
      if (!sold.isNull() && sold.isNumeric()) put("predane", sold);
    }
    if (!parkedKey.empty()) {
      // The parked key is written last, so with `s_klako` at 4 it also replaces whatever
      // `rez_text1` received from keyText above.
      put("kluc", Value::character(parkedKey));
      if (klako == 4) put("rez_text1", Value::character(parkedKey));
    }
  }
  if (tat) {
    xb::Cursor* codes = s.cursor("bufttt");
    if (codes && tatc) {
      for (codes->goTop(); !codes->eof(); codes->skip()) {
        xb::Row r = codes->scatterRow();
        const std::string item = xb::alltrim(text(*codes, "skl_cislo"));
        std::string name;
        // The name comes from the first live line with the same item, so the codes can be copied
        // only after the lines are in place. A code without such a line gets an empty name.
        for (skv.goTop(); !skv.eof(); skv.skip())
          if (!skv.deleted() && trimmed(skv, "sklcis") == item) {
            name = text(skv, "druh");
            break;
          }
        tatc->appendRow(r);
        if (tatc->hasField("sklcis")) tatc->replace("sklcis", Value::character(item));
        if (tatc->hasField("druh")) tatc->replace("druh", Value::character(name));
      }
      tatc->goTop();
    }
  }
  // The stored document is removed only now, when its lines and codes have been copied. Every
  // earlier exit with false, apart from a deletion, leaves it in the store.
  if (!lzakazvymaz) dbbuffer_vymaz();
  skv.goTop();
  return true;
}

XB_DEFINE_CLASS(sbuffer, xb::Object, b) {
  b.prop("p_v", &sbuffer::p_v).prop("p_v_orig", &sbuffer::p_v_orig).prop("c_partner", &sbuffer::c_partner);
  // The date is held as a day number. A value that is not a date, or is NULL, is stored as 0,
  // which dbbuffer_zapis later sends as NULL.
  b.prop("ddatum", std::function<Value(const sbuffer&)>([](const sbuffer& o) { return Value::date(o.ddatum); }),
         std::function<void(sbuffer&, const Value&)>(
             [](sbuffer& o, const Value& v) { o.ddatum = xb::typeLetter(v) == 'D' && !v.isNull() ? v.julian() : 0; }));
  b.prop("c_nazpart", &sbuffer::c_nazpart)
      .prop("obj_orig", &sbuffer::obj_orig)
      .prop("c_poznamka", &sbuffer::c_poznamka);
  b.prop("ncena", &sbuffer::ncena).prop("ncenasdph", &sbuffer::ncenasdph).prop("c_subbuffer", &sbuffer::c_subbuffer);
  b.prop("c_adrbuffer", &sbuffer::c_adrbuffer).prop("ldbbuffer", &sbuffer::ldbbuffer);
  b.prop("nid_buffer", &sbuffer::nid_buffer).prop("cid_buffer", &sbuffer::cid_buffer).prop("sklad", &sbuffer::sklad);
  b.prop("ncenuroven", &sbuffer::ncenuroven)
      .prop("lrezervuj", &sbuffer::lrezervuj)
      .prop("llenvymaz", &sbuffer::llenvymaz);
  b.prop("lkontstav", &sbuffer::lkontstav).prop("lwarningstav", &sbuffer::lwarningstav);
  b.prop("lzakazvymaz", &sbuffer::lzakazvymaz).prop("lquestion", &sbuffer::lquestion);
  b.prop("ltmpbuffer", &sbuffer::ltmpbuffer).prop("lvymazall", &sbuffer::lvymazall);
  b.prop("lpotvrdpol", &sbuffer::lpotvrdpol).prop("lpda", &sbuffer::lpda).prop("lvymenprc", &sbuffer::lvymenprc);
  b.prop("leshop", &sbuffer::leshop).prop("lpartnergroup", &sbuffer::lpartnergroup).prop("cid_partner", &sbuffer::cid_partner);
  b.prop("sqlserver", &sbuffer::sqlserver).prop("sqluser", &sbuffer::sqluser).prop("sqlpass", &sbuffer::sqlpass);
  b.prop("sqldaba", &sbuffer::sqldaba);
  b.method("buffer_otvor", [](sbuffer& o, std::vector<Value>&) { return Value::logical(o.buffer_otvor()); });
  b.method("buffer_zapis", [](sbuffer& o, std::vector<Value>&) { return Value::logical(o.buffer_zapis()); });
  // Any argument at all means appending, whatever its value: even a logical false passed here
  // appends. To replace the lines the method has to be called without arguments.
  b.method("buffer_vyber",
           [](sbuffer& o, std::vector<Value>& a) { return Value::logical(o.buffer_vyber(!a.empty())); });
  b.method("buffer_citaj", [](sbuffer& o, std::vector<Value>&) { return Value::logical(o.buffer_citaj()); });
  b.method("pripojsql", [](sbuffer& o, std::vector<Value>&) { return Value::logical(o.pripojsql()); });
  b.method("dbbuffer_zapis", [](sbuffer& o, std::vector<Value>&) { return Value::logical(o.dbbuffer_zapis()); });
  // The action is passed as a number here and defaults to replacing when it is left out. Unlike
  // buffer_vyber, this entry asks no question first.
  b.method("dbbuffer_vyber", [](sbuffer& o, std::vector<Value>& a) {
    return Value::logical(o.dbbuffer_vyber(a.empty() ? sbuffer::kReplace : int(a[0].toDouble())));
  });
  b.method("dbbuffer_vymaz", [](sbuffer& o, std::vector<Value>&) { return Value::logical(o.dbbuffer_vymaz()); });
}

// A store set up to confirm a document against the lines already on it: it asks nothing and leaves
// the parked document in place. The caller still has to supply the key or the chosen row, and
// `lpda` decides whether lines are matched or loaded.
std::shared_ptr<sbuffer> makeConfirmingStore(const std::shared_ptr<xb::Object>& host) {
  auto b = std::make_shared<sbuffer>();
  b->setHost(host);
  b->lpotvrdpol = true;
  b->lzakazvymaz = true;
  b->lquestion = false;
  return b;
}

// The test lets this be called more than once in the same program, since a second registration of
// the name is skipped.
void registerParkedDocuments() {
  if (!xb::classRegistered("sbuffer")) xb::registerClass<sbuffer>("sbuffer");
}

}  // namespace trav
