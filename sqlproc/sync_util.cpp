/*
 * Assembles SQL fragments as plain strings. Column names pass through bracket, while aliases,
 * replacement expressions and temporary table names go in verbatim, so callers must supply
 * finished SQL text for those; an empty column list gives an empty string.
 */
#include "sqlproc/sync_util.h"

#include "xbase/odbc/sql_text.h"

namespace trav::sync {

std::string list(const std::vector<std::string>& cols) {
  std::string r;
  for (const auto& c : cols) r += (r.empty() ? "" : ", ") + xb::odbc::bracket(c);
  return r;
}

std::string select(const std::vector<std::string>& cols, const std::string& alias, const std::map<std::string, std::string>& replaced) {
  std::string r;
  for (const auto& c : cols) {
    auto it = replaced.find(c);
    r += (r.empty() ? "" : ", ") + (it != replaced.end() ? it->second : alias + "." + xb::odbc::bracket(c));
  }
  return r;
}

std::string dropTemp(const std::string& name) { return "IF OBJECT_ID(N'tempdb.." + name + "') IS NOT NULL DROP TABLE " + name; }

}  // namespace trav::sync
