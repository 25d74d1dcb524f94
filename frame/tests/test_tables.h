// Helper of the frame tests: a DBF table made with its rows, through the data
// layer, leaving the caller's work area selected.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/value/value.h"

namespace trav::testing {

inline void table(const std::string& path, const std::vector<xb::FieldDef>& fields,
                  const std::vector<std::vector<xb::Value>>& rows) {
  xb::dbf::TableDef def;
  def.fields = fields;
  xb::dbf::Table::create(path, def).reset();
  xb::SelectGuard keep;
  xb::UseOptions o;
  o.table = path;
  o.alias = "_mk";
  o.newArea = true;
  auto& c = xb::session().use(o);
  for (const auto& r : rows) {
    std::vector<std::pair<int, xb::Value>> vals;
    for (size_t i = 0; i < r.size(); ++i) vals.emplace_back(int(i), r[i]);
    c.append(vals);
  }
  xb::session().closeAlias("_mk");
}

}  // namespace trav::testing
