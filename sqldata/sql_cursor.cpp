/*
 * Turns a database table or view into an updatable local cursor. Init reads the server's column
 * catalogue, tells a table from a view, takes the first change stamps and fills in the adapter's
 * lists and commands, and AutoOpen then fetches the rows. Afterwards _pec_read compares the stamps
 * in _peciatka with the previous reading and refreshes the cursor on a difference, while zotried
 * sorts the open cursor by a column. Init has to succeed first, because the later methods rely on
 * the alias, handle and stamp list it sets. createSqlCursorMember runs Init and wraps the result
 * for a data environment, whose fill opens it.
 */
#include "sqldata/sql_cursor.h"

#include <algorithm>
#include <filesystem>

#include "frame/definitions.h"
#include "frame/startapp.h"
#include "xbase/cdx/hook/structural_index.h"
#include "xbase/cdx/index.h"
#include "xbase/data/session.h"
#include "xbase/odbc/odbc.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"
#include "xbase/vars/errors.h"

namespace trav {

using xb::Value;
using xb::odbc::Outcome;
using xb::odbc::Param;
using xb::odbc::ResultSet;

namespace {

// A statement on `h` with bound values; the outcome (failed when there is
// no such connection).
Outcome run(double h, const std::string& sql, std::vector<Param>& params) {
  // Handles are kept as doubles and cut to int for the lookup. The parameters come by reference
  // because output values are written back into them, which readStamp relies on.
  xb::odbc::Connection* c = xb::odbc::connection(int(h));
  if (!c) return Outcome::failure("connection handle is invalid");
  return c->execute(sql, params);
}

Param in(const std::string& name, Value v) {
  Param p;
  p.name = name;
  p.value = std::move(v);
  return p;
}

// The value sent in is -1, so an output the procedure leaves unassigned comes back as -1, the same
// mark the callers use for "not read".
Param out(const std::string& name) {
  Param p = in(name, Value::number(-1));
  p.output = true;
  return p;
}

// The names are alternatives for one value: the first column that exists and holds non-null text
// wins, and empty text means none did.
std::string text(const ResultSet& rs, const std::vector<Value>& row, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    int i = rs.field(n);
    if (i >= 0 && !row[size_t(i)].isNull() && row[size_t(i)].isText()) return row[size_t(i)].str();
  }
  return {};
}

// Tries the alternatives in order like text(). With column_size null and precision 12 the result
// is 12; when nothing fits it is 0, which schemaType reads as an unknown or unlimited length.
long number(const ResultSet& rs, const std::vector<Value>& row, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    int i = rs.field(n);
    if (i >= 0 && !row[size_t(i)].isNull() && row[size_t(i)].isNumeric()) return long(row[size_t(i)].toDouble());
  }
  return 0;
}

std::string join(const std::vector<std::string>& items, const std::string& sep) {
  std::string o;
  for (size_t i = 0; i < items.size(); ++i) o += (i ? sep : "") + items[i];
  return o;
}

bool isText(const Value& v) { return v.isText(); }
std::string trimmed(const Value& v) { return isText(v) ? xb::alltrim(v.str()) : std::string(); }

// The schema entry of a server column; empty when the type has none.
std::string schemaType(const std::string& type, long length, long scale, const std::string& column, const std::string& table) {
  // Columns of these three types are handled as fixed-length text, exactly like char.
  static const char* keyTypes[] = {"nsklcis", "npartner", "nstredisko"};
  // A cursor field holds at most 254 characters and 20 digits: longer text
  // is a memo, wider numbers keep 20 digits.
  if (type == "char" || type == "nchar" || type == "nvarchar" ||
      std::find(std::begin(keyTypes), std::end(keyTypes), type) != std::end(keyTypes))
    return length > 254 || (type == "nvarchar" && length <= 0) ? "M" : "C(" + std::to_string(std::max(1L, length)) + ")";
  // The limit falls between 254 and 255: varchar(254) gives V(254), varchar(255) gives M. Length 0
  // or below also becomes a memo.
  if (type == "varchar") return length <= 0 || length > 254 ? "M" : "V(" + std::to_string(length) + ")";
  // The scale is held at 18 or less and below the length. numeric(10,2) gives N(10,2), and
  // numeric(38,20) gives N(20,18).
  if (type == "numeric" || type == "decimal")
    return "N(" + std::to_string(std::clamp(length, 1L, 20L)) + "," + std::to_string(std::clamp(scale, 0L, std::min(18L, length - 1))) + ")";
  if (type == "bit") return "L";
  if (type == "datetime") return "T";
  // a column of the server's date type holds the day only, as a date field
  if (type == "date") return "D";
  if (type == "smalldatetime") {
    // The table name may contain ZAKAZKA anywhere and in any case, but the column must begin with
    // the prefix in upper case, as Init passes it. DATUM_OD of such a table keeps its time as T;
    // in another table it becomes D.
    bool keepsTime = xb::upper(table).find("ZAKAZKA") != std::string::npos &&
                     (column.rfind("DAT_UKON", 0) == 0 || column.rfind("DATUM", 0) == 0);
    return keepsTime ? "T" : "D";
  }
  if (type == "text" || type == "ntext" || type == "timestamp" || type == "binary") return "M";
  if (type == "int" || type == "smallint" || type == "tinyint") return "I";
  if (type == "image" || type == "varbinary") return "W";
  // The empty text tells Init that the type is unknown, and Init then shows the type name to the
  // user.
  return {};
}

}  // namespace

// Starting values only: a successful Init replaces the alias and lifts the 500-row limit by
// setting maxRecords to -1.
sql_cursor::sql_cursor() {
  alias = "alias";
  fetchAsNeeded = false;
  fetchSize = -1;
  maxRecords = 500;
  conflictCheckType = 0;
}

// Only the connection opened for a plain view is closed. nsqlhndl came from the caller or from
// oapp and stays open.
sql_cursor::~sql_cursor() {
  // The cursor goes first: it reads nothing more on the connection.
  cursorClose();
  if (ownConnection_ > 0) xb::odbc::disconnect(ownConnection_);
}

// Configures in a fixed order, since later steps use the column flags, _view and the view key
// found earlier. An open cursor with the same alias is closed before the catalogue is read, so it
// stays closed even when the creation is refused afterwards.
bool sql_cursor::Init(const Value& sql_tabulka, const Value& sql_alias, const Value& nhandle, const Value& where_prikaz) {
  // 1. the connection
  if (nhandle.isNumeric()) {
    nsqlhndl = nhandle.toDouble();
  } else if (auto app = oapp()) {
    nsqlhndl = app->sqlhndl;
  }
  // 2. names
  std::string table = trimmed(sql_tabulka), source = trimmed(sql_alias);
  if (source.empty()) {
    popis_chyby = "nemám zadaný [sql_alias]...";
    return false;
  }
  if (table.empty()) {
    popis_chyby = "nemám zadanú [sql_tabulka]...";
    return false;
  }
  // 3. an old cursor of that name never meets the new one
  if (xb::session().used(source)) xb::session().closeAlias(source);

  // 4. the column catalogue
  xb::odbc::Connection* conn = xb::odbc::connection(int(nsqlhndl));
  // The columns are asked for under sql_alias, while the view test below binds sql_tabulka;
  // createSqlCursorMember passes one name for both.
  Outcome cols = conn ? conn->columns(source) : Outcome::failure("connection handle is invalid");
  if (!cols.ok || cols.results.empty() || cols.results.front().rows.empty()) {
    popis_chyby = "Neviem zistiť stĺpce tabuľky ...";
    return false;
  }
  // 5.-7. schema, name list and updatable list
  const ResultSet& cat = cols.results.front();
  std::vector<std::string> schema, names, updatable;
  bool hasStamp = false, hasId = false;
  for (const auto& row : cat.rows) {
    std::string column = xb::upper(xb::alltrim(text(cat, row, {"column_name"})));
    std::string type = xb::lower(xb::alltrim(text(cat, row, {"type_name"})));
    type = type.substr(0, type.find(' '));  // "int identity"
    long length = number(cat, row, {"column_size", "precision", "length"});
    long scale = number(cat, row, {"decimal_digits", "scale"});
    if (column.empty()) continue;
    std::string code = schemaType(type, length, scale, column, source);
    if (code.empty()) {
      xb::messageBox(type);
    } else {
      schema.push_back(column + " " + code);
    }
    if (column == "F_TIMESTAMP") hasStamp = true;
    if (column == "ID_RIADOK") hasId = true;
    // Pairs the cursor field with its server column: CENA of druhy gives "CENA druhy.CENA".
    names.push_back(column + " " + source + "." + column);
    // The row version and the identity key are filled in by the server and cannot be written, so
    // they stay out of the list of updatable fields.
    if (column != "F_TIMESTAMP" && column != "ID_RIADOK") updatable.push_back(column);
  }

  // 8. view or table
  std::vector<Param> p{in("table", Value::character(table))};
  Outcome views = run(nsqlhndl, "SELECT COUNT(*) AS pocet FROM INFORMATION_SCHEMA.VIEWS WHERE TABLE_NAME = ?", p);
  _view = 0;
  // A failed lookup does not stop the creation: _view stays 0, the name is treated as a table, and
  // popis_chyby is set although Init may still return true.
  if (!views.ok || views.results.empty() || views.results.front().rows.empty()) {
    popis_chyby = "Neviem zistit typ tabulky";
  } else {
    const Value& n = views.results.front().rows.front().front();
    _view = n.isNumeric() && n.toDouble() > 0 ? 1 : 0;
  }

  // 9. the tables behind it
  _peciatka.clear();
  if (_view == 1) {
    std::vector<Param> vp{in("view", Value::character(table))};
    Outcome used = run(nsqlhndl, "SELECT TABLE_NAME FROM INFORMATION_SCHEMA.VIEW_TABLE_USAGE WHERE VIEW_NAME = ?", vp);
    if (!used.ok || used.results.empty()) {
      xb::messageBox("Chyba pri zistovani tabuliek z view");
      popis_chyby = "Chyba pri zistovani tabuliek z view";
      return false;
    }
    // One stamp row per underlying table, so a change in any listed table counts as a change of
    // the view. With no rows here, an unforced _pec_read finds nothing to compare and returns 0.
    for (const auto& row : used.results.front().rows)
      if (!row.empty() && row.front().isText()) _peciatka.push_back({xb::alltrim(row.front().str())});
  } else {
    _peciatka.push_back({source});
  }

  // 10. the first readings (under the adapter's own name already, so that a
  // view's row count is asked for the view, not for a placeholder)
  alias = table;
  // The previous readings are still 0, so this call only stores the baseline and cannot ask for a
  // refresh of a cursor that is not open yet.
  _pec_read();

  // 11. an updatable view names its key in master_proc
  std::string viewKey;
  if (_view == 1) {
    auto& s = xb::session();
    if (!s.used("master_proc")) {
      xb::SelectGuard keep;
      qvtabsql("MASTER_PROC");
    }
    // The scan moves the record pointer of master_proc and leaves it on the match or at the end.
    // Without a match viewKey stays empty and the view is set up as read-only below.
    if (xb::Cursor* m = s.cursor("master_proc"); m && m->hasField("keyfield") && m->hasField("name_sql")) {
      std::string want = xb::upper(source);
      for (m->goTop(); !m->eof(); m->skip()) {
        Value n = m->get("name_sql");
        if (n.isText() && xb::upper(xb::alltrim(n.str())) == want) {
          Value k = m->get("keyfield");
          if (k.isText()) viewKey = xb::alltrim(k.str());
          break;
        }
      }
    }
  }

  // 12. common settings
  alias = table;
  dataSource = int(nsqlhndl);
  tables = source;
  selectCmd = isText(where_prikaz) && !xb::alltrim(where_prikaz.str()).empty() ? where_prikaz.str() : "select * from " + source;
  cursorSchema = join(schema, ",");

  if (_view == 0 || !viewKey.empty()) {
    // 13. table or updatable view: read and written on nsqlhndl
    sendUpdates = true;
    updateNameList = join(names, ", ");
    updatableFieldList = join(updatable, ", ");
    fetchSize = -1;
    maxRecords = -1;
    if (hasId) keyFieldList = "id_riadok";
    // An update gives the row a new version on the server. Reading it back keeps the local copy
    // current, so the next save of the same row is not taken for someone else's change.
    if (hasStamp) {
      updateCmdRefreshFieldList = "f_timestamp";
      updateCmdRefreshKeyFieldList = hasId ? "id_riadok" : viewKey;
    }
    // The key from master_proc replaces id_riadok set above, and the search for unique indexes is
    // skipped.
    if (!viewKey.empty()) {
      keyFieldList = viewKey;
      whereType = 3;
      conflictCheckType = 4;
    } else {
      std::vector<Param> ip{in("table", Value::character(table))};
      Outcome idx = run(nsqlhndl,
                        "SELECT c.name AS column_name FROM sysindexes i"
                        " JOIN sysobjects o ON o.id = i.id"
                        " JOIN sysindexkeys k ON k.id = i.id AND k.indid = i.indid"
                        " JOIN syscolumns c ON c.id = k.id AND c.colid = k.colid"
                        " WHERE o.name = ? AND o.xtype = 'U' AND i.status IN (2, 4098, 2101250)"
                        " ORDER BY i.indid, k.keyno",
                        ip);
      std::vector<std::string> keyColumns;
      // A failed index query is noted but not fatal: the table is then set up like one without a
      // unique index, where the last save wins.
      if (!idx.ok || idx.results.empty()) {
        popis_chyby = "Neviem zistiť tabuľku indexov ...";
      } else {
        for (const auto& row : idx.results.front().rows)
          if (!row.empty() && row.front().isText()) keyColumns.push_back(xb::alltrim(row.front().str()));
      }
      if (!keyColumns.empty()) {
        std::vector<std::string> back;
        if (hasId) back.push_back("id_riadok");
        if (hasStamp) {
          back.push_back("f_timestamp");
          timestampFieldList = "f_timestamp";
        }
        // A new row's id_riadok is not known locally until the server assigns it, so the inserted
        // row is found again by its unique index columns.
        insertCmdRefreshFieldList = join(back, ",");
        insertCmdRefreshKeyFieldList = join(keyColumns, ",");
        whereType = 3;
        conflictCheckType = 4;
      } else {
        whereType = 1;
        conflictCheckType = 0;
      }
    }
  } else {
    // 14. plain view: read on a connection of its own, never written
    int own = xb::odbc::connectLike(int(nsqlhndl));
    // If no separate connection can be made, dataSource keeps nsqlhndl and ownConnection_ stays 0,
    // so the destructor does not close the shared connection.
    if (own > 0) {
      ownConnection_ = own;
      dataSource = own;
    }
    sendUpdates = false;
    whereType = 1;
    maxRecords = -1;
    fetchSize = -1;
  }
  maxRecords = -1;
  return true;
}

bool sql_cursor::AutoOpen() { return cursorFill(); }

bool sql_cursor::readStamp(const std::string& table, double& count, double& time) {
  std::vector<Param> p{in("table", Value::character(table)), out("count"), out("time")};
  Outcome o = run(nsqlhndl, "EXEC dbo.read_stamp ?, ?, ?", p);
  // On failure the caller's count and time are left untouched.
  if (!o.ok) return false;
  count = p[1].value.isNumeric() ? p[1].value.toDouble() : -1;
  time = p[2].value.isNumeric() ? p[2].value.toDouble() : -1;
  return true;
}

// Compares each stamp with the one before: from time 5, count 10 to time 5, count 11 marks the
// table changed and gives result 1. The refresh waits until after the loop, so several changed
// tables cause one refresh. A later equal reading does not clear `changed`.
int sql_cursor::_pec_read(bool force) {
  int result = 0;
  if (_view == 1) {
    double count = -1, time = -1;
    _pocetzaznamov = readStamp(alias, count, time) ? count : -1;
  }
  // A forced call skips the table stamps and leaves the previous readings as they were, so the
  // next unforced call can still find the same change and refresh again.
  if (force) {
    result = 1;
  } else {
    for (auto& st : _peciatka) {
      double count = -1, time = -1;
      if (!readStamp(st.table, count, time)) return result;
      st.time = time;
      st.count = count;
      if (st.prevTime == 0 && st.prevCount == 0) {
        st.changed = false;
      } else if (st.time != st.prevTime || st.count != st.prevCount) {
        st.changed = true;
        result = 1;
      }
      st.prevTime = st.time;
      st.prevCount = st.count;
    }
  }
  if (result == 1 && !cursorRefresh()) result = 2;
  return result;
}

void sql_cursor::zotried(const Value& pole, const Value& ako) {
  if (!pole.isText()) return;
  bool descending = ako.isNumeric() && ako.toDouble() != 0;
  xb::odbc::AdapterCursor* c = cursor();
  if (!c) return;
  if (_view == 1) {
    _pec_read();
    // With 500 local rows and 800 reported for the view, the rows are fetched again without a
    // limit so that the sort covers them. A failed count is -1 and never triggers this.
    if (c->reccount() < _pocetzaznamov) {
      maxRecords = -1;
      cursorRefresh();
    }
  }
  std::string want = xb::upper(xb::alltrim(pole.str()));
  int field = c->fieldIndex(want);
  for (const auto& tag : c->orderNames()) {
    if (xb::upper(xb::alltrim(tag)) != want) continue;
    auto* s = xb::cdx::StructuralIndex::of(*c->table());
    xb::cdx::Tag* t = s ? s->index().tag(xb::upper(tag)) : nullptr;
    // Both name and direction must match; a tag sorted the other way is passed over and a new
    // index is built below.
    if (t && t->descending() == descending) {
      c->setOrder(tag);
      return;
    }
  }
  if (field < 0) return;  // not a column: the order stays
  // A standalone index named after the column in the current folder; it
  // replaces the cursor's other index files.
  xb::dbf::Table* t = c->table();
  std::string key = t->fields()[size_t(field)].name;  // the stored field's own name
  std::string tag = key;
  std::string path = xb::os::addBs(xb::os::defaultFolder().empty() ? std::filesystem::current_path().string() : xb::os::defaultFolder()) +
                     xb::lower(want) + ".cdx";
  try {
    // The order is cleared before the index hook is removed, so the cursor is not left ordering by
    // a tag whose index is gone.
    c->setOrder("");
    t->setIndexHook(nullptr);
    c->ordersChanged();
    { xb::cdx::Index::create(path, xb::cdx::fieldsOf(*t), t->codepage(), false)->flush(); }
    auto hook = xb::cdx::StructuralIndex::open(*t, path);
    // The tag is built while the hook is still held here, because the next line moves it into the
    // table. ordersChanged then announces the new tag before setOrder selects it.
    hook->indexOn(xb::cdx::IndexOn(key, tag, {}, false, false, descending));
    t->setIndexHook(std::move(hook));
    c->ordersChanged();
    c->setOrder(tag);
  } catch (const xb::Error& e) {
    // The error is recorded and not passed to the caller. By then the earlier order and index
    // files may already be detached from the cursor.
    xb::noteError(e);
  }
}

// The select text set by Init is gone after a close, and SqlCursorHolder::selectCmd returns this
// word instead.
void sql_cursor::afterCursorClose(const std::string&, bool) { selectCmd = "close "; }

void SqlCursorHolder::fill() {
  if (c_->AutoOpen()) return;
  // When no error number was recorded, the general connectivity number is used, so the thrown
  // error never carries 0.
  int n = xb::lastErrorNumber();
  throw xb::Error(n ? n : xb::err::Connectivity, xb::message());
}

std::unique_ptr<SqlCursorMember> createSqlCursorMember(const std::string& table, double handle, const std::string& selectCmd) {
  auto c = std::make_unique<sql_cursor>();
  // On refusal the throw carries the reason from popis_chyby, and the unique_ptr destroys the
  // half-configured adapter.
  if (!c->Init(Value::character(table), Value::character(table), Value::number(handle), Value()))
    throw xb::Error(xb::err::Connectivity, c->popis_chyby);
  // Applied after Init, which would otherwise overwrite it with its default select; blank text
  // keeps that default.
  if (!xb::alltrim(selectCmd).empty()) c->selectCmd = selectCmd;
  return std::make_unique<SqlCursorHolder>(std::move(c));
}

}  // namespace trav
