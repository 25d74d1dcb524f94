// Helper of the frame tests: a DBF table made with its rows, through the data
// layer, leaving the caller's work area selected.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "xbase/data/session.h"
#include "xbase/data/commands.h"
#include "xbase/dbf/table.h"
#include "xbase/value/value.h"

namespace trav::testing {

inline void table(const std::string& path, const std::vector<xb::FieldDef>& fields,
                  const std::vector<std::vector<xb::Value>>& rows) {
  xb::createTableWithRows(path, fields, rows);
}

}  // namespace trav::testing
