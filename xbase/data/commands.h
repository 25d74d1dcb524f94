// The commands of the language that work over a whole cursor or move rows
// between a cursor and variables, objects and arrays: REPLACE/DELETE/RECALL
// with a scope, COUNT/SUM/AVERAGE/CALCULATE, INSERT INTO, SCATTER/GATHER,
// AFIELDS and CREATE CURSOR FROM ARRAY, COPY TO ARRAY / APPEND FROM ARRAY.
//
// A FOR or WHILE condition is compiled once per command and evaluated against
// the loaded row of each record. Conditions and expressions are program text
// (Origin::Code). Every command runs on the given cursor; the record pointer
// ends where the engine leaves it (end of file after ALL/FOR scopes).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/data/cursor.h"
#include "xbase/vars/array.h"

namespace xb {

class Object;

// The scope clause of a command: ALL (default with FOR), REST, NEXT n, RECORD n;
// none of them and no FOR: the current row only.
struct CommandScope {
  enum Kind { Default, All, Rest, Next, Record } kind = Default;
  long count = 0;            // NEXT n / RECORD n
  std::string forCond{};
  std::string whileCond{};
};

// REPLACE f WITH e [, ...] [scope]. Field names may come from variables.
// Returns the rows changed.
uint32_t replaceFields(Cursor& c, const std::vector<std::pair<std::string, std::string>>& assignments,
                       const CommandScope& scope = {});
// DELETE / RECALL [scope]; returns the rows marked.
uint32_t deleteRows(Cursor& c, const CommandScope& scope = {});
uint32_t recallRows(Cursor& c, const CommandScope& scope = {});

// COUNT [scope]; SUM / AVERAGE expressions [scope] (default ALL).
uint32_t countRows(Cursor& c, const CommandScope& scope = {});
std::vector<Value> sumRows(Cursor& c, const std::vector<std::string>& exprs, const CommandScope& scope = {});
std::vector<Value> averageRows(Cursor& c, const std::vector<std::string>& exprs, const CommandScope& scope = {});
// CALCULATE MAX(e), MIN(e), CNT(), SUM(e), AVG(e) [scope].
struct Aggregate {
  enum Kind { Max, Min, Cnt, Sum, Avg } kind = Cnt;
  std::string expr;
};
std::vector<Value> calculate(Cursor& c, const std::vector<Aggregate>& aggs, const CommandScope& scope = {});

// INSERT INTO alias VALUES (...) / FROM MEMVAR / FROM NAME obj / FROM ARRAY a:
// appends one row (FROM ARRAY: one row per array row). Unknown names dropped.
void insertValues(Cursor& c, const std::vector<Value>& values);
void insertFromMemvar(Cursor& c);
void insertFromName(Cursor& c, const Object& obj);
uint32_t insertFromArray(Cursor& c, const Array& a);

// Visits the rows a command's scope names, the cursor positioned on each;
// returns how many were visited. Used by the commands above and by callers
// that run their own body per row.
uint32_t forEachRow(Cursor& c, const CommandScope& scope, bool defaultAll, const std::function<void()>& body);

// SCATTER [FIELDS list | FIELDS EXCEPT list] [MEMO] MEMVAR: a private/public
// variable per field named like it. Without MEMO memo fields are left out.
struct FieldSelection {
  std::vector<std::string> fields{};  // empty: every field
  bool except = false;
  bool memo = false;
};
void scatterMemvar(Cursor& c, const FieldSelection& sel = {});
// SCATTER ... NAME obj [ADDITIVE]: a new object with a property per field;
// ADDITIVE fills `existing` (adding the properties it lacks) instead.
std::shared_ptr<Object> scatterName(Cursor& c, const FieldSelection& sel = {},
                                    std::shared_ptr<Object> existing = nullptr);
// GATHER MEMVAR / NAME obj [FIELDS list] [MEMO]: fields from the variables or
// properties of the same name; names with no variable/property are left alone.
void gatherMemvar(Cursor& c, const FieldSelection& sel = {});
void gatherName(Cursor& c, const Object& obj, const FieldSelection& sel = {});

// AFIELDS: one row per field with 18 columns: name, type, width, decimals,
// null allowed, no code-page translation, then the container columns (empty).
Array afields(const Cursor& c);
// CREATE CURSOR alias FROM ARRAY a: the field list from an AFIELDS-shaped array.
std::vector<FieldDef> fieldsFromArray(const Array& a);

// COPY TO ARRAY a [FIELDS ...] [scope]: rows of the visible records (memo
// fields left out unless listed) into `into`, redimensioned to rows x fields.
// Returns the rows copied; with none `into` is left as it was, as the engine
// leaves the array. APPEND FROM ARRAY: one row per array row (a one-dimensional
// array is one row), by position; returns the rows appended.
uint32_t copyToArray(Cursor& c, Array& into, const FieldSelection& sel = {}, const CommandScope& scope = {});
uint32_t appendFromArray(Cursor& c, const Array& a);

// CREATE TABLE `path` with `fields` (a free table), then one INSERT per row
// of `rows` (values by field position); rows whose 0-based number is in
// `deleted` are marked deleted. The work area used is closed again and the
// caller's selection kept. Throws xb::Error when the table cannot be made.
void createTableWithRows(const std::string& path, const std::vector<FieldDef>& fields,
                         const std::vector<std::vector<Value>>& rows, const std::vector<size_t>& deleted = {});

// INDEX ON ... TAG ...: builds the tag in the structural index of the
// cursor's table (created when missing; the table must be open exclusive,
// else Error 110), makes it the cursor's order and goes to the top.
// Error 1705 for a cursor with no DBF table behind. Without `collation` the
// tag takes the session's SET COLLATE.
void indexOn(Cursor& c, const std::string& keyExpr, const std::string& tag, const std::string& forExpr = {},
             bool unique = false, bool candidate = false, bool descending = false, const std::string& collation = {});

// The field indexes a selection names; Error 47 for an unknown name.
std::vector<int> selectFields(const Cursor& c, const FieldSelection& sel);

}  // namespace xb
