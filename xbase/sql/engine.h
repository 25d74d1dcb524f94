// xb::sql::Engine: runs statements of the local SQL dialect over row sources
// (tables and cursors) with SQLite. Each engine has its own in-memory SQLite
// database; a source becomes a virtual table there, the registered xBase
// functions become SQL functions, and every value of a statement (literals,
// ?variables, variables named in it) reaches SQLite as a bound parameter.
//
// Results keep the engine's derivation of columns: field names, EXP_n for
// expressions, SUM_x / CNT / MAX_x ... for aggregates, name_A / name_B for a
// name taken from two tables; fixed-width character columns; nulls from outer
// joins. A column that is neither grouped nor aggregated in a grouped query
// takes its value from the last row of its group (record order of the tables
// in FROM order), as the old grouping rule did.
//
// Errors throw xb::Error: 10 for text the dialect refuses (nothing runs), 1 for
// a table that is neither a source nor a file, 1806 for an unknown column,
// and the errors of the functions and tables as they raise them. A failed
// statement changes nothing it had not yet written (UPDATE, DELETE and
// INSERT compute every row before the first write).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/sql/ast.h"
#include "xbase/sql/row_source.h"

struct sqlite3;

namespace xb::sql {

// The outcome of a statement: the columns and rows of a SELECT, and the rows
// it touched (_TALLY).
struct Result {
  std::vector<Column> columns;
  std::vector<std::vector<Value>> rows;
  uint32_t tally = 0;
  Into into;  // where a SELECT put its rows
};

class Engine {
 public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The current runtime's engine (rt().ext<Engine>()).
  static Engine& current();

  // The folder that table names without a source are opened from as DBF files.
  void setFolder(std::string folder) { folder_ = std::move(folder); }
  const std::string& folder() const { return folder_; }

  // Makes `source` readable as `alias` (replacing one of that alias).
  void addSource(std::string_view alias, std::shared_ptr<RowSource> source);
  void removeSource(std::string_view alias);
  std::shared_ptr<RowSource> source(std::string_view alias) const;
  // Asked for a name that is not a source, before the folder is tried; a
  // data session resolves its open work areas here.
  std::function<std::shared_ptr<RowSource>(std::string_view alias)> resolver;
  // Called with the path of every file a statement reads (FROM) or writes
  // (INTO TABLE, TO FILE) before it is touched; a guard that throws stops the
  // statement there, before anything is written. Empty: any path.
  std::function<void(const std::string& path)> fileGuard;
  // The path of a file a statement names (FROM, INTO TABLE, TO FILE), given
  // the engine's folder (may be empty); a data session binds the file
  // layer's translation here (backslashes, drives, the default folder).
  // Empty: separators unified and a relative name put under the folder.
  std::function<std::string(const std::string& name, const std::string& folder)> pathOf;
  // `name` through pathOf, with `ext` added when the name has none, matched
  // on disk ignoring case when it names no file as written.
  std::string filePath(const std::string& name, const char* ext) const;
  // INTO CURSOR: receives the result (the default keeps it as a source of
  // this engine under its name, writable when READWRITE).
  std::function<void(const std::string& alias, const Result& result)> cursorSink;

  // Parses and runs one statement.
  Result execute(std::string_view text);
  // Runs a parsed statement (a caller may have added a data filter).
  Result run(const Statement& st);

  // Adds a WHERE text from data to a SELECT (ANDed with its own condition) and
  // an ORDER text from data; the rules of parseDataExpression apply and a
  // function that is not registered is refused with Error 10.
  static void addDataFilter(Select& select, std::string_view whereText);
  static void addDataOrder(Select& select, std::string_view orderText);

  // The SQLite text the last statement ran (for tests and diagnostics).
  const std::string& lastSql() const { return lastSql_; }
  // Grouped and aggregate SELECTs of the shapes a typed plan serves run in
  // the engine's own loop (on by default); off, every one runs in SQLite,
  // as tests compare both. lastTyped(): the last SELECT ran so.
  void setTypedPlans(bool on) { typedPlans_ = on; }
  bool lastTyped() const { return lastTyped_; }

  struct Impl;

 private:
  // `text` names the statement for the cache of prepared SELECTs; `keep`
  // owns `st` when it may be kept there.
  Result run(const Statement& st, std::string_view text, std::shared_ptr<const void> keep = nullptr);
  std::unique_ptr<Impl> impl_;
  std::string folder_;
  std::string lastSql_;
  bool typedPlans_ = true, lastTyped_ = false;
  std::map<std::string, std::shared_ptr<RowSource>, std::less<>> sources_;
  friend struct Impl;
};

// INTO TABLE: writes `result` as a new DBF at `path` (Visual FoxPro layout,
// code page 1250); a column with nulls becomes a nullable field. Throws the
// table's error; a failed write leaves no file behind.
void writeTable(const Result& result, const std::string& path);

// TO FILE: the result as a text listing (FORMAT.md) in code page 1250;
// `additive` appends to the file. A failed write keeps the old file.
void writeListing(const Result& result, const std::string& path, bool additive);

// INTO ARRAY: a rows x columns array variable `name` in the variable store.
// No rows leave the variable as it was, as the engine does.
void writeArray(const Result& result, std::string_view name);

}  // namespace xb::sql
