// The compiler of the local SQL dialect: a statement's tree (ast.h) to
// SQLite text with bound parameters, the result columns it derives, and what
// the translation read (sources, variables, functions), so that a prepared
// statement is kept only while all of it holds. Not a public header.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "xbase/sql/engine_impl.h"

namespace xb::expr {
struct Function;
}

namespace xb::sql {

struct TableCtx {
  std::string alias;  // upper case
  std::vector<Column> cols;
  bool vtable = false;  // has a rowid (record number)
  RowSource* src = nullptr;  // the source behind a virtual table
};

struct Scope {
  std::vector<TableCtx> tables;
  Scope* outer = nullptr;
  const std::vector<std::string>* outputs = nullptr;  // result names (HAVING, ORDER BY)
};

struct OutCol {
  std::string name;
  SType type;
  std::string sql;
  bool aggregate = false;
  int table = -1;      // a plain column: its table in FROM
  std::string field;   // a plain column: its field
  RowSource* src = nullptr;  // a bare column of a source: which, and its index
  int col = -1;
};

struct Compiled {
  std::string sql;
  SType type;
  bool aggregate = false;
  RowSource* src = nullptr;  // a bare column of a source: which, and its index
  int col = -1;
};

// Translates statements of one run; the sources it resolved and the tables it
// opened from files live as long as it does.
class Compiler {
 public:
  Compiler(Engine& e, Engine::Impl& impl) : eng_(e), impl_(impl) {}

  std::vector<Value> params;
  std::vector<std::shared_ptr<RowSource>> temporary;  // opened from files for this statement

  // What the translation depended on, so that a prepared statement is reused
  // only while all of it still holds (StmtCache).
  struct VarDep {
    std::string name;
    bool exists = false;
    SType type;
  };
  std::vector<std::string> paramVars;  // per parameter: the variable it reads ("" = constant)
  std::vector<VarDep> varDeps;
  std::vector<std::pair<std::string, const expr::Function*>> fnDeps;
  std::vector<std::pair<std::string, std::shared_ptr<RowSource>>> srcDeps;  // engine sources by name
  bool cacheable = true;  // false once a source came from the resolver or a file
  // Source columns the statement sorts or groups by their bytes, which holds
  // while they stay binaryOrdered() under the collation MACHINE.
  std::vector<std::pair<RowSource*, int>> binaryCols;
  bool binaryOrder(RowSource* src, int col);

  std::string bind(const Value& v);
  bool varExists(const std::string& name);
  Compiled bindVar(const std::string& name);
  std::shared_ptr<RowSource> resolve(const TableRef& t);
  std::shared_ptr<RowSource> resolveNew(const TableRef& t, const std::string& key);
  Compiled expr(const Node& n, Scope& sc);
  static SType staticOf(const Value& v);
  Compiled literal(const Node& n) { return {bind(n.value), staticOf(n.value), false}; }

  Compiled comparand(const Node& n, Scope& sc);
  static bool inlineLiteral(const Node& n, std::string& out);
  Compiled column(const Node& n, Scope& sc);
  Compiled binary(const Node& n, Scope& sc);
  static Compiled textEquality(const Compiled& a, const Compiled& b, bool exact, bool agg);
  static SType functionType(const std::string& f, const std::vector<Compiled>& a, const Node& n);
  Compiled call(const Node& n, Scope& sc);
  std::string fromItem(const TableRef& ref, Scope& sc, bool& vtable, std::vector<Column>& cols, RowSource** srcOut = nullptr);
  std::string fromList(const std::vector<Join>& joins, Scope& sc);
  std::string select(const Select& s, Scope* outer, std::vector<OutCol>& outs, std::vector<int>* orderKeys, bool top);

 private:
  Engine& eng_;
  Engine::Impl& impl_;
  std::map<std::string, std::shared_ptr<RowSource>> resolved_;
};

}  // namespace xb::sql
