// xb::expr::MemoryScope: a scope held in memory — variables and arrays by
// name, and small tables (alias, fields, rows, record pointer) standing in for
// work areas. It serves tests, scripted cases and callers that evaluate
// expressions over values they hold themselves. Names are case-insensitive.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xbase/expr/scope.h"

namespace xb::expr {

class MemoryScope : public Scope {
 public:
  struct Field {
    std::string name;
    int width = 10;
  };
  struct Table {
    std::string alias;  // upper case
    std::vector<Field> fields;
    std::vector<std::vector<Value>> rows;
    std::vector<bool> deleted;
    size_t recno = 1;  // 1-based; past the last row is end of file
    bool found = false;
    bool open = true;
    // Appends a row (a value per field) and returns its record number.
    size_t append(std::vector<Value> row);
  };

  MemoryScope();

  // Creates or assigns a variable; creating changes the epoch.
  void set(std::string_view name, Value v);
  // Creates or replaces an array of rows x cols (cols 0: one dimension) of .F.
  void dimension(std::string_view name, size_t rows, size_t cols = 0);
  // An element, 1-based (j ignored for one dimension); error 31 outside.
  Value& element(std::string_view name, size_t i, size_t j = 0);
  // Removes a variable; false when there was none.
  bool release(std::string_view name);

  // Opens a table under `alias` and selects it. Its rows are added through the
  // returned reference; the reference stays valid while the scope lives.
  Table& open(std::string_view alias, std::vector<Field> fields);
  void close(std::string_view alias);
  // Selects the work area of `alias`; false when none is open.
  bool select(std::string_view alias);
  Table* table(std::string_view alias);

  // Scope
  uint64_t epoch() const override { return epoch_; }
  Ref resolve(std::string_view name) override;
  Ref resolveField(std::string_view alias, std::string_view name) override;
  Ref resolveVariable(std::string_view name) override;
  bool hasAlias(std::string_view alias) override;
  void load(Ref ref, Value& out) override;
  void loadElement(Ref ref, int64_t i, int64_t j, bool twoDims, Value& out) override;
  bool arrayShape(Ref ref, size_t& rows, size_t& cols) override;
  bool storeArray(std::string_view name, size_t rows, size_t cols, std::vector<Value> elems) override;
  const Value* peek(Ref ref) override;
  Value dataFunction(DataFunction fn, Args args) override;

 private:
  struct Var {
    std::string name;
    Value value;
    bool isArray = false;
    size_t rows = 0, cols = 0;
    std::vector<Value> elems;
    bool alive = true;
  };
  void changed() { epoch_ = newEpoch(); }
  int findTable(std::string_view upperAlias) const;
  Table* tableFor(Args args, size_t i);
  Var* var(std::string_view name);

  uint64_t epoch_;
  std::deque<Var> vars_;
  std::unordered_map<std::string, size_t> varIndex_;
  std::deque<Table> tables_;
  int current_ = -1;
};

}  // namespace xb::expr
