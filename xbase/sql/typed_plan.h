// Typed plans: grouped and aggregate SELECTs over one source, or two joined
// by an equality of columns, run by the engine itself instead of SQLite.
// Each row's columns are decoded once into typed cells (as the virtual
// table would hand them to SQLite), a numeric join probes a hash table built
// once, groups are kept in a hash table and sorted at the end as SQLite
// orders them, and the aggregates follow SQLite's own arithmetic. A shape
// the plan does not serve, or a row it cannot answer alike (an integer
// overflow, a negative zero as a group key, a value of an unexpected type),
// leaves the statement to SQLite. Not a public header.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "xbase/sql/ast.h"
#include "xbase/sql/compiler.h"

namespace xb::sql {

struct TypedPlan;

// The plan of `s`, compiled by `comp` into `sql` with result columns
// `outs`; nullptr when the statement's shape is not served.
std::shared_ptr<const TypedPlan> planTyped(const Select& s, Compiler& comp, const std::vector<OutCol>& outs,
                                           Engine::Impl& impl, const std::string& sql);

// The rows of the statement into `raw` (as SQLite's would come out); false
// when it met what only SQLite answers alike (`raw` is then empty).
bool runTyped(const TypedPlan& plan, std::vector<std::vector<Value>>& raw);

}  // namespace xb::sql
