// Building blocks of the synchronisation statements.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace trav::sync {

// "[a], [b], ..." of the columns.
std::string list(const std::vector<std::string>& cols);
// The select list of the columns of rows `alias`, a column named in
// `replaced` giving that expression instead.
std::string select(const std::vector<std::string>& cols, const std::string& alias, const std::map<std::string, std::string>& replaced = {});
// Drops a temporary table when it exists (never an error).
std::string dropTemp(const std::string& name);

}  // namespace trav::sync
