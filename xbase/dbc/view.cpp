/*
 * Runs a view's stored SELECT against the container's own tables, and carries changed, added and
 * deleted view rows back to the base tables. Each write-back pairs the view's field objects with
 * the result columns by name, prepares and checks what it will do to every base table involved,
 * and writes only after that. Updates and deletions find a base record by comparing its stored
 * values with those fetched earlier, so the caller must keep the fetched values until the
 * write-back. An insertion starts from blank records and needs no search.
 */
#include "xbase/dbc/view.h"

#if XB_DBC_VIEWS

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

#include "xbase/dbf/table.h"
#include "xbase/sql/row_source.h"
#include "xbase/text/codepage.h"
#include "xbase/value/error.h"

namespace xb::dbc {

namespace {

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = char(std::toupper(static_cast<unsigned char>(c)));
  return r;
}
std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = char(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// viewFields fills in everything except result, which is set once the columns of the rows at hand
// are known.
struct ViewField {
  std::string name;        // lower case
  std::string table;       // base table, lower case ("" when not written back)
  std::string column;      // base column, lower case
  bool key = false;
  bool updatable = false;
  // A field left at -1 has no column in the rows and is passed over by every match and write
  // below.
  int result = -1;         // column of the query result
};

// Collects the field objects whose parent is the view, in container order. An update name such as
// sales!orders.cust_id is cut at its first dot into sales!orders and cust_id, then loses
// everything up to the '!', which leaves table orders and column cust_id. A name without a dot
// leaves both empty, so that field is never written back.
std::vector<ViewField> viewFields(Database& db, const ContainerObject& view) {
  std::vector<ViewField> out;
  for (const auto& o : db.objects()) {
    if (o.parent != view.id || o.id == view.id || o.type != "Field") continue;
    ViewField f;
    f.name = lower(o.name);
    std::string un = lower(toUtf8(o.props.text(prop::UpdateName), db.codepage()));
    if (auto dot = un.find('.'); dot != std::string::npos) {
      f.table = un.substr(0, dot);
      f.column = un.substr(dot + 1);
      if (auto bang = f.table.find('!'); bang != std::string::npos) f.table = f.table.substr(bang + 1);
    }
    // A missing property counts as false: a field is neither key nor updatable unless the
    // container says so.
    f.key = o.props.logical(prop::KeyField).value_or(false);
    f.updatable = o.props.logical(prop::Updatable).value_or(false);
    out.push_back(f);
  }
  return out;
}

// Base values as the view compares them: text without trailing blanks.
bool sameCell(const Value& a, const Value& b) {
  // Null matches only null, never a blank or a zero.
  if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
  if (a.isText() && b.isText()) {
    std::string x = a.str(), y = b.str();
    while (!x.empty() && x.back() == ' ') x.pop_back();
    while (!y.empty() && y.back() == ' ') y.pop_back();
    return x == y;
  }
  // Values that compare refuses with an error count as different. In an update this marks the
  // column as changed; in a search it rules the record out.
  try {
    return compare(a, b, true) == 0;
  } catch (const Error&) {
    return false;
  }
}

// "database!table" names this container's tables; the SQL dialect reads '!' as
// NOT, so the prefix is dropped before the text is run (quoted text kept).
std::string withoutDatabasePrefix(std::string_view sql, const std::string& dbName) {
  std::string out;
  char quote = 0;
  size_t i = 0;
  while (i < sql.size()) {
    char c = sql[i];
    // A doubled quote inside a literal closes and reopens it at once, so it needs no case of its
    // own.
    if (quote) {
      out.push_back(c);
      if (c == quote) quote = 0;
      ++i;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      out.push_back(c);
      ++i;
      continue;
    }
    auto word = [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; };
    // A word is taken only from its first character, so that the name before a '!' is compared
    // whole. With dbName SALES, sales!orders.id gives orders.id, while a!=b is kept because no
    // word character follows its '!'.
    if (word(c) && (i == 0 || !word(sql[i - 1]))) {
      size_t j = i;
      while (j < sql.size() && word(sql[j])) ++j;
      // Only the word is folded here, so dbName has to be in upper case already.
      if (j < sql.size() && sql[j] == '!' && j + 1 < sql.size() && word(sql[j + 1]) && upper(sql.substr(i, j - i)) == dbName) {
        // The scan goes on after the '!', which is no word character, so the table name is then
        // read as a word of its own.
        i = j + 1;
        continue;
      }
      out.append(sql.substr(i, j - i));
      i = j;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

}  // namespace

sql::Result queryView(Database& db, std::string_view viewName) {
  auto view = db.find("View", viewName);
  if (!view) throw Error(err::ObjectNotFound, "Cannot find object " + std::string(viewName) + " in the database.");
  std::string sqlText = toUtf8(view->props.text(prop::SQL), db.codepage());
  sql::Engine eng;
  eng.setFolder(std::filesystem::path(db.path()).parent_path().string());
  std::string dbName = db.name();
  // Answers only for this container's tables: the prefix of another database, or a name without a
  // Table object, gives null. It refers to db without owning it, which is enough because the
  // engine is local to this call.
  eng.resolver = [&db, dbName](std::string_view key) -> std::shared_ptr<sql::RowSource> {
    std::string k(key);
    if (auto bang = k.find('!'); bang != std::string::npos) {
      if (upper(k.substr(0, bang)) != dbName) return nullptr;
      k = k.substr(bang + 1);
    }
    if (!db.find("Table", k)) return nullptr;
    auto src = std::make_shared<sql::DbfRowSource>(dbf::Table::open(db.tablePath(k), dbf::OpenMode::Shared));
    // The query names the member table's columns by their long names.
    std::vector<std::string> names;
    for (const auto& f : db.fieldNames(k)) names.push_back(f.longName.empty() ? f.shortName : f.longName);
    src->nameColumns(names);
    return src;
  };
  return eng.execute(withoutDatabasePrefix(sqlText, dbName));
}

// The first pass finds and locks a base record for each changed table of each row and notes the
// new values in pending; the second pass does the writing. Merging the two would let a conflict in
// a later row leave earlier rows written.
uint32_t updateView(Database& db, std::string_view viewName, const sql::Result& fetched,
                    const std::vector<std::vector<Value>>& now) {
  auto view = db.find("View", viewName);
  if (!view) throw Error(err::ObjectNotFound, "Cannot find object " + std::string(viewName) + " in the database.");
  if (!view->props.logical(prop::SendUpdates).value_or(false)) return 0;
  if (now.size() != fetched.rows.size()) throw Error(xb::err::FunctionArgument, "The rows do not match the fetched rows.");
  int whereType = view->props.number(prop::WhereType).value_or(3);
  std::vector<ViewField> fields = viewFields(db, *view);
  // Both names are compared in lower case. If two result columns share a name, the last one is
  // used.
  for (auto& f : fields)
    for (size_t c = 0; c < fetched.columns.size(); ++c)
      if (lower(fetched.columns[c].name) == f.name) f.result = int(c);

  struct Pending {
    std::string table;
    uint32_t recno = 0;
    std::vector<std::pair<std::string, Value>> values;  // base column, new value
  };
  std::vector<Pending> pending;
  // One open per base table serves the whole call. Record locks belong to the open, so the handles
  // have to live until the writes are done.
  std::map<std::string, std::unique_ptr<dbf::Table>> tables;
  auto release = [&] {
    for (auto& [n, t] : tables) t->unlockAll();
  };
  auto tableOf = [&](const std::string& name) -> dbf::Table& {
    auto& t = tables[name];
    if (!t) t = dbf::Table::open(db.tablePath(name), dbf::OpenMode::Shared);
    return *t;
  };
  try {
    for (size_t r = 0; r < fetched.rows.size(); ++r) {
      const auto& old = fetched.rows[r];
      const auto& cur = now[r];
      if (cur.size() != old.size()) throw Error(xb::err::FunctionArgument, "The rows do not match the fetched columns.");
      // Changed updatable columns, by base table.
      std::map<std::string, std::vector<const ViewField*>> changed;
      // The pointers stay valid because fields is not altered after its result columns are set.
      for (const auto& f : fields)
        if (f.updatable && f.result >= 0 && !f.table.empty() && !sameCell(old[size_t(f.result)], cur[size_t(f.result)]))
          changed[f.table].push_back(&f);
      for (const auto& [table, cols] : changed) {
        std::vector<const ViewField*> match;
        for (const auto& f : fields)
          if (f.key && f.table == table && f.result >= 0) match.push_back(&f);
        // Without this test an empty match list would accept the first undeleted record as the
        // base row.
        if (match.empty())
          throw Error(kNoKeyColumns, "No key columns specified for the update table " + table + ".");
        // Take key id and updatable columns name and city, of which only city changed: type 1
        // compares id alone, type 2 compares id, name and city, and type 3 compares id and city.
        // Key fields are left out here because they are in the list already.
        if (whereType == 2) {
          for (const auto& f : fields)
            if (f.updatable && f.table == table && f.result >= 0 && !f.key) match.push_back(&f);
        } else if (whereType >= 3) {
          for (const ViewField* f : cols)
            if (!f->key) match.push_back(f);
        }
        dbf::Table& t = tableOf(table);
        uint32_t found = 0;
        uint32_t n = t.recordCount();
        dbf::Record rec;
        // Reads the records in order and stops at the first match; unreadable and deleted ones are
        // passed over.
        for (uint32_t i = 1; i <= n && !found; ++i) {
          if (!t.tryRead(i, rec) || rec.deleted()) continue;
          bool all = true;
          for (const ViewField* f : match) {
            // Field names in a table file hold at most ten characters, so customer_name is looked
            // up as customer_n.
            int fi = t.fieldIndex(f->column.substr(0, 10));
            if (fi < 0) throw Error::of(xb::err::FieldNotFound, f->column);
            // The fetched value is compared, not the new one, so a row whose key was edited is
            // still found by its former key.
            if (!sameCell(rec.field(fi), old[size_t(f->result)])) {
              all = false;
              break;
            }
          }
          if (all) found = i;
        }
        // Record numbers start at 1, so 0 means that no record matched. A refused lock is reported
        // as the same conflict.
        if (!found || !t.rlock(found))
          throw Error(kUpdateConflict, "Update conflict in cursor " + upper(viewName) + ".");
        Pending p;
        p.table = table;
        p.recno = found;
        for (const ViewField* f : cols) p.values.emplace_back(f->column.substr(0, 10), cur[size_t(f->result)]);
        pending.push_back(std::move(p));
      }
    }
    // Each record is read again and only the changed columns are set, so its other columns keep
    // what the table holds.
    for (auto& p : pending) {
      dbf::Table& t = tableOf(p.table);
      dbf::Record rec = t.read(p.recno);
      for (const auto& [col, v] : p.values) rec.set(col, v);
      t.write(rec);
    }
  } catch (...) {
    release();
    throw;
  }
  release();
  // Counts base records, not view rows: one view row with changes in two tables adds 2.
  return uint32_t(pending.size());
}

namespace {

// The view's fields with their result columns, and the base tables that
// have updatable columns among them (in the order the fields name them).
struct Shape {
  std::vector<ViewField> fields;
  std::vector<std::string> tables;
  int whereType = 3;
  bool send = false;
};

// Gathers what insertion and deletion both need. The property defaults are those of updateView: no
// sending, and type 3.
Shape shapeOf(Database& db, std::string_view viewName, const std::vector<Column>& columns) {
  auto view = db.find("View", viewName);
  if (!view) throw Error(err::ObjectNotFound, "Cannot find object " + std::string(viewName) + " in the database.");
  Shape s;
  s.send = view->props.logical(prop::SendUpdates).value_or(false);
  s.whereType = view->props.number(prop::WhereType).value_or(3);
  s.fields = viewFields(db, *view);
  for (auto& f : s.fields)
    for (size_t c = 0; c < columns.size(); ++c)
      if (lower(columns[c].name) == f.name) f.result = int(c);
  // A linear search instead of a set keeps the tables in the order of their first updatable field.
  for (const auto& f : s.fields)
    if (f.updatable && f.result >= 0 && !f.table.empty() &&
        std::find(s.tables.begin(), s.tables.end(), f.table) == s.tables.end())
      s.tables.push_back(f.table);
  return s;
}

}  // namespace

// No key field is asked for, since nothing has to be found. The result is the number of base
// tables that got a record, which is 0 when no updatable field has both a base table and a column
// in the row.
uint32_t insertViewRow(Database& db, std::string_view viewName, const std::vector<Column>& columns,
                       const std::vector<Value>& row) {
  Shape s = shapeOf(db, viewName, columns);
  if (!s.send) return 0;
  if (row.size() != columns.size()) throw Error(xb::err::FunctionArgument, "The row does not match the view's columns.");
  // Every base row is checked (types, widths, NOT NULL) before any is appended.
  std::vector<std::pair<std::unique_ptr<dbf::Table>, dbf::Record>> rows;
  for (const std::string& table : s.tables) {
    auto t = dbf::Table::open(db.tablePath(table), dbf::OpenMode::Shared);
    dbf::Record r = t->blank();
    for (const auto& f : s.fields)
      if (f.updatable && f.table == table && f.result >= 0) {
        int fi = t->fieldIndex(f.column.substr(0, 10));
        if (fi < 0) throw Error::of(xb::err::FieldNotFound, f.column);
        r.set(fi, row[size_t(f.result)]);
      }
    rows.emplace_back(std::move(t), std::move(r));
  }
  // Reached only when the records for all tables could be built, so an unknown field or a refused
  // value in the last table stops the first append too.
  for (auto& [t, r] : rows) t->append(r);
  return uint32_t(rows.size());
}

// One view row may stand for a record in several base tables; each of them is found and locked
// before the first is marked deleted.
uint32_t deleteViewRow(Database& db, std::string_view viewName, const std::vector<Column>& columns,
                       const std::vector<Value>& fetched) {
  Shape s = shapeOf(db, viewName, columns);
  if (!s.send) return 0;
  if (fetched.size() != columns.size()) throw Error(xb::err::FunctionArgument, "The row does not match the view's columns.");
  std::vector<std::pair<std::unique_ptr<dbf::Table>, uint32_t>> found;
  auto release = [&] {
    for (auto& [t, r] : found) t->unlockAll();
  };
  try {
    for (const std::string& table : s.tables) {
      std::vector<const ViewField*> match;
      for (const auto& f : s.fields)
        if (f.key && f.table == table && f.result >= 0) match.push_back(&f);
      if (match.empty()) throw Error(kNoKeyColumns, "No key columns specified for the update table " + table + ".");
      // A deletion has no changed columns to compare, so type 3 and above use all updatable
      // columns here, as type 2 does.
      if (s.whereType >= 2)
        for (const auto& f : s.fields)
          if (f.updatable && !f.key && f.table == table && f.result >= 0) match.push_back(&f);
      auto t = dbf::Table::open(db.tablePath(table), dbf::OpenMode::Shared);
      uint32_t hit = 0, n = t->recordCount();
      dbf::Record rec;
      for (uint32_t i = 1; i <= n && !hit; ++i) {
        if (!t->tryRead(i, rec) || rec.deleted()) continue;
        bool all = true;
        for (const ViewField* f : match) {
          int fi = t->fieldIndex(f->column.substr(0, 10));
          if (fi < 0) throw Error::of(xb::err::FieldNotFound, f->column);
          if (!sameCell(rec.field(fi), fetched[size_t(f->result)])) {
            all = false;
            break;
          }
        }
        if (all) hit = i;
      }
      if (!hit || !t->rlock(hit)) throw Error(kUpdateConflict, "Update conflict in cursor " + upper(viewName) + ".");
      // Moving the table into found keeps its open, and so the lock, alive after this turn of the
      // loop.
      found.emplace_back(std::move(t), hit);
    }
    // The record is only marked: it keeps its number and its data, and later searches skip it.
    for (auto& [t, r] : found) t->setDeleted(r, true);
  } catch (...) {
    release();
    throw;
  }
  release();
  return uint32_t(found.size());
}

}  // namespace xb::dbc

#endif  // XB_DBC_VIEWS
