#include "xbase/odbc/cursor/result_cursor.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "xbase/data/session.h"
#include "xbase/odbc/odbc.h"

namespace xb::odbc {

void dbfFieldNames(std::vector<FieldDef>& fields) {
  std::set<std::string> used;
  for (auto& f : fields) {
    std::string name;
    for (char c : f.name) {
      unsigned char u = static_cast<unsigned char>(c);
      name += (std::isalnum(u) || c == '_') ? char(std::toupper(u)) : '_';
    }
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) name = "F" + name;
    name = name.substr(0, 10);
    for (int n = 1; used.count(name); ++n) {
      std::string suffix = std::to_string(n);
      name = name.substr(0, 10 - suffix.size()) + suffix;
    }
    used.insert(name);
    f.name = name;
  }
}

std::vector<FieldDef> cursorFields(const ResultSet& rs) {
  std::vector<FieldDef> out = rs.fields;
  dbfFieldNames(out);
  for (auto& f : out) {
    f.nullable = true;
    if (f.type == 'N') f.width = std::min(20, f.width + 1 + (f.decimals > 0 ? 1 : 0));
    if ((f.type == 'C' || f.type == 'V' || f.type == 'Q') && f.width < 1) f.width = 1;
  }
  return out;
}

Cursor& openResultCursor(std::string_view alias, const ResultSet& rs) {
  DataSession& s = session();
  int area = s.areaOf(alias);
  if (area == 0) area = s.freeArea();
  auto c = DbfCursor::createTemporary(cursorFields(rs));
  for (const auto& row : rs.rows) {
    std::vector<std::pair<int, Value>> values;
    values.reserve(row.size());
    for (size_t i = 0; i < row.size(); ++i) values.push_back({int(i), row[i]});
    c->append(values);
  }
  Cursor& opened = s.adopt(std::move(c), std::string(alias), area);
  opened.goTop();
  return opened;
}

void deliverResultsAsCursors() {
  setResultSink([](const std::string& name, ResultSet&& rs) { openResultCursor(name, rs); });
}

}  // namespace xb::odbc
