// xb::dbc::Database: one database container (.dbc table, .dct memo, .dcx
// index) opened shared or exclusive, and the objects it holds: the database
// rows written at creation, tables with their long field names, captions,
// comments, defaults and keys, persistent relations, local view definitions
// and the stored procedures text. The layout is in FORMAT.md.
//
// Promises: every change is written to the container before the call returns
// (shared opens take the container's file lock for it and read the other
// users' changes first); a change that fails leaves the container and the
// member tables as they were, as far as the step that failed allows (a table
// file created for a failed CREATE TABLE is removed again).
//
// Errors: failures throw xb::Error with the engine's numbers: 1520 no
// database, 1562 no such object, 1559 no such property, 1 missing file, 1705
// file in use, 7 file exists, 1564 table already in a database.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/dbc/properties.h"
#include "xbase/dbf/table.h"
#include "xbase/value/value.h"

namespace xb::dbc {

namespace err {
constexpr int NoDatabase = 1520;       // "No database is open or set as the current database."
constexpr int PropertyUnknown = 1559;  // "Property <name> is not found."
constexpr int ObjectNotFound = 1562;   // "Cannot find object <name> in the database."
constexpr int InOtherDatabase = 1564;  // "Table <name> is part of a database."
}  // namespace err

// One row of the container, as read.
struct ContainerObject {
  int32_t id = 0;
  int32_t parent = 0;
  std::string type;    // "Database", "Table", "Field", "Index", "View", "Relation", "Connection"
  std::string name;    // as stored, trailing blanks removed (UTF-8)
  Properties props;
  std::string code;    // CODE memo bytes
  std::string riinfo;  // RIINFO, trailing blanks removed
  uint32_t recno = 0;
};

// A column of a table created in the container: its long name (up to 128
// characters; the DBF keeps the first 10) and its database properties.
struct FieldSpec {
  std::string name;
  char type = 'C';
  int width = 0;
  int decimals = 0;
  bool nullable = false;  // NULL allowed; NOT NULL (the default) stores the empty value
  bool binary = false;
  bool autoinc = false;   // I only: the table numbers appended rows 1, 2, ...
  std::string caption, comment, defaultValue, ruleExpression, ruleText, format, inputMask;
};

// A field of `type`: dates and datetimes take 8 bytes, logicals 1, memos and
// integers 4; any other type `width` and `decimals`.
FieldSpec fieldSpec(const std::string& name, char type, int width = 0, int decimals = 0);

// A primary or candidate key: a candidate tag in the table's structural index
// and an Index row in the container.
struct KeySpec {
  std::string tag;
  std::string expr;
  bool primary = false;
  std::string forExpr;
};

struct TableSpec {
  std::string name;   // name in the container
  std::string file;   // DBF path; empty = name + ".dbf" beside the container
  std::vector<FieldSpec> fields;
  std::vector<KeySpec> keys;
  std::string comment, ruleExpression, ruleText;
  int codepage = 1250;
};

// A column of a local view: its name, the base column it is written back to
// ("table.column"), and its update flags.
struct ViewFieldSpec {
  std::string name;
  std::string updateName;
  bool keyField = false;
  bool updatable = false;
  std::string caption;
  std::string dataType;  // e.g. "C(14)"; empty = taken from the base column
};

struct ViewSpec {
  std::string name;
  std::string sql;
  std::vector<ViewFieldSpec> fields;
  std::string tables;         // "i_doklady,i_dennik"; empty = the tables of the update names
  std::string parameterList;  // "name,'C';..." ; empty = the ?names of the SQL, typed 'C'
  bool sendUpdates = false;
  int whereType = 3;          // 1 key, 2 key and updatable, 3 key and modified, 4 key and timestamp
  int updateType = 1;         // 1 update in place, 2 delete and insert
  int batchUpdateCount = 1;
  int fetchSize = 100;
  int maxRecords = -1;
  bool fetchMemo = true;
  bool compareMemo = true;
  bool shareConnection = false;
  std::string comment;
};

struct RelationSpec {
  std::string childTable, childTag;
  std::string parentTable, parentTag;
  std::string riInfo;  // up to 6 letters: update, delete, insert rules
};

// A field's DBF name and its long name in the container.
struct FieldName {
  std::string shortName;  // as the DBF holds it (upper case, up to 10)
  std::string longName;   // as the container holds it (lower case, up to 128)
  std::string caption;       // Caption property, "" when not set
  std::string defaultValue;  // DefaultValue expression text, "" when not set
};

// ALTER TABLE on a container table, by long names.
struct AlterSpec {
  enum Kind { Add, Drop, Alter } kind = Add;
  FieldSpec field;     // Add/Alter: the new definition (name = the new long name)
  std::string column;  // Drop/Alter: the existing long or short name
};

class Database {
 public:
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // CREATE DATABASE: writes the three files (failure leaves none behind) and
  // opens the container exclusive. An existing container throws Error 7.
  static std::unique_ptr<Database> create(const std::string& path);
  // OPEN DATABASE. Missing: Error 1; not a container: 15; in use: 1705.
  static std::unique_ptr<Database> open(const std::string& path, bool exclusive = false);
  void close();

  const std::string& path() const { return path_; }
  std::string name() const;  // the file's stem in upper case, as DBC() and DBUSED() name it
  bool exclusive() const;
  int codepage() const;

  // All live rows, in record order (read again first when shared).
  std::vector<ContainerObject> objects();
  // A top-level object by type and name (ignoring case); nullopt when absent.
  std::optional<ContainerObject> find(std::string_view type, std::string_view name);

  // CREATE TABLE in the container: the DBF with its backlink, its candidate
  // tags, and the Table, Field and Index rows. Returns the DBF's path. A name
  // the container holds already throws Error 7; bad field names throw Error 11.
  std::string createTable(const TableSpec& spec);
  // ADD TABLE: registers a free DBF; `longNames` (optional) names its fields
  // in order. The DBF's backlink is written last.
  void addTable(const std::string& dbfPath, const std::string& name = {}, const std::vector<std::string>& longNames = {});
  // REMOVE TABLE [DELETE]: drops the table's rows (fields, indexes, its
  // relations) and clears the DBF's backlink, or deletes its files.
  void removeTable(std::string_view name, bool deleteFiles = false);
  // ALTER TABLE: the DBF changes through the table module (built beside,
  // swapped on success); the Field rows follow with their properties.
  void alterTable(std::string_view name, const std::vector<AlterSpec>& ops);
  // The DBF path of a member table; throws 1562 when it is not a member.
  std::string tablePath(std::string_view name);
  // DBF names and long names of a member table, in field order.
  std::vector<FieldName> fieldNames(std::string_view table);

  // Persistent relation: a Relation row under the child table.
  void addRelation(const RelationSpec& spec);
  // The container's side of ALTER TABLE ADD PRIMARY KEY / ADD UNIQUE, for a
  // candidate tag the caller has built already in the table's structural
  // index: the Index row (replacing one of that tag) and, for a primary key,
  // the table's PrimaryKey. 1562 when the table is not a member.
  void registerKey(std::string_view table, std::string_view tag, bool primary);
  // The container's side of DELETE TAG ALL on a member table: its Index rows,
  // its PrimaryKey and every persistent relation in which it is the child or
  // the parent go. 1562 when the table is not a member.
  void dropKeys(std::string_view table);

  // CREATE SQL VIEW name AS sql, with its fields and update properties. An
  // existing view of that name is replaced, as the engine does.
  void createView(const ViewSpec& spec);
  // DROP VIEW; throws 1562 when there is no such view.
  void dropView(std::string_view name);

  // Stored procedures: the text kept in the CODE memo of StoredProceduresSource.
  void setStoredProcedures(std::string_view utf8);
  std::string storedProcedures();

  // ADBOBJECTS: "TABLE", "VIEW", "CONNECTION" give one name per row (upper
  // case); "RELATION" gives child table, parent table, child tag, parent tag
  // and the referential integrity letters. Other types throw Error 11.
  std::vector<std::vector<std::string>> listObjects(std::string_view type);

  // DBGETPROP / DBSETPROP. `type` is "DATABASE", "TABLE", "VIEW", "FIELD"
  // ("table.field" or "view.field") or "CONNECTION". A property not set reads
  // as the empty value of its kind. DBSETPROP refuses (Error 1743) the
  // properties that only the container's own commands write.
  Value getProp(std::string_view name, std::string_view type, std::string_view property);
  bool setProp(std::string_view name, std::string_view type, std::string_view property, const Value& v);

 // Internal state, shared with the module's own helpers.
  struct Impl;

 private:
  Database();
  std::unique_ptr<Impl> im_;
  std::string path_;
};

// FREE TABLE: clears the backlink of a DBF that names a container (the
// container itself is not touched). Throws Error 1705 when the file is in use.
void freeTable(const std::string& dbfPath);
// The container path a DBF's backlink names (resolved beside the DBF), empty for a free table.
std::string containerOf(const std::string& dbfPath);
// Long field names of a container table, found through its backlink; empty
// for a free table or one whose container does not list it.
std::vector<FieldName> longFieldNames(const std::string& dbfPath);

// The open databases of the runtime: OPEN DATABASE, SET DATABASE TO, DBUSED(),
// DBC(), CLOSE DATABASES. Each runtime has its own (rt().ext<Databases>()).
class Databases {
 public:
  // Opens (or returns the one already open) and makes it current.
  Database& open(const std::string& path, bool exclusive = false);
  // CREATE DATABASE: creates, keeps it open and makes it current.
  Database& create(const std::string& path);
  // SET DATABASE TO name; an empty name leaves no current database. Throws
  // 1520 when no open database has that name.
  void setCurrent(std::string_view name);
  Database* current();
  // The open database of that file, nullptr when it is not open here.
  Database* byPath(const std::string& path);
  // The open database of that name (as DBC() names it, case ignored), nullptr when none.
  Database* byName(std::string_view name);
  // The current database, throwing 1520 when there is none.
  Database& require();
  bool used(std::string_view name) const;
  void close(std::string_view name);  // closes one; the current one when it was it
  void closeAll();

 private:
  std::vector<std::unique_ptr<Database>> open_;
  Database* current_ = nullptr;
};

Databases& databases();

// The language-level functions on the current database (Error 1520 without one).
// ADBOBJECTS(array, type): fills the array (one column for tables, views and
// connections, five for relations) and returns its rows; with no rows the
// array is left as it was.
int adbobjects(std::string_view arrayName, std::string_view type);
Value dbgetprop(std::string_view name, std::string_view type, std::string_view property);
bool dbsetprop(std::string_view name, std::string_view type, std::string_view property, const Value& v);

}  // namespace xb::dbc
