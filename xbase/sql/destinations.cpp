// Where a SELECT puts its rows besides a cursor: INTO TABLE (a new DBF),
// TO FILE (a text listing) and INTO ARRAY.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "xbase/dbf/table.h"
#include "xbase/sql/engine_impl.h"
#include "xbase/text/codepage.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/vars/vars.h"

namespace xb::sql {

void writeTable(const Result& result, const std::string& path) {
  dbf::TableDef def;
  std::set<std::string> used;
  for (const Column& c : result.columns) {
    std::string name = upperAscii(c.name).substr(0, 10);
    for (int n = 1; used.count(name); ++n) {
      std::string suffix = std::to_string(n);
      name = name.substr(0, 10 - suffix.size()) + suffix;
    }
    used.insert(name);
    char type = c.type;
    int width = c.width, decimals = c.decimals;
    switch (type) {
      case 'C': width = std::clamp(width, 1, 254); break;
      case 'N': width = std::clamp(width, 1, 20); decimals = std::clamp(decimals, 0, std::max(0, width - 2)); break;
      case 'D': case 'T': width = 8; break;
      case 'L': width = 1; break;
      case 'I': width = 4; break;
      case 'Y': width = 8; break;
      case 'M': case 'W': width = 4; break;
      default: type = 'C'; width = std::max(width, 1);
    }
    def.fields.push_back(dbf::field(name, type, width, decimals, c.nullable));
  }
  // Written under a temporary name and moved into place when complete, so a
  // failed write never leaves a half-written table under the name.
  std::string tmpBase = path.substr(0, path.size() - 4) + "_tmp" + std::to_string(::getpid());
  std::string tmp = tmpBase + ".dbf";
  std::string memoTmp, memoFinal;
  try {
    auto t = dbf::Table::create(tmp, def, true);
    for (const auto& row : result.rows) {
      dbf::Record r = t->blank();
      for (size_t k = 0; k < row.size(); ++k) r.set(int(k), coerce(row[k], result.columns[k]));
      t->append(r);
    }
    memoTmp = t->memoPath();
    t->close();
  } catch (...) {
    std::remove(tmp.c_str());
    std::remove((tmpBase + ".fpt").c_str());
    throw;
  }
  if (!memoTmp.empty()) {
    memoFinal = path.substr(0, path.size() - 4) + memoTmp.substr(memoTmp.size() - 4);
    if (std::rename(memoTmp.c_str(), memoFinal.c_str()) != 0) throw Error::of(err::FileAccessDenied);
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) throw Error::of(err::FileAccessDenied);
}

namespace {

std::string listed(const Value& v, const Column& c) {
  if (v.isNull()) return padl(".NULL.", std::max(c.width, 6));
  switch (v.kind()) {
    case Kind::Character: case Kind::Memo: return padr(v.str(), std::max(c.width, len(c.name)));
    case Kind::Numeric: case Kind::Integer: case Kind::Currency:
      return padl(str(v.toDouble(), std::max(c.width, 1), c.type == 'Y' ? 4 : c.decimals), std::max(c.width, len(c.name)));
    case Kind::Date: return padr(dtoc(v.julian()), std::max(8, len(c.name)));
    case Kind::DateTime: return padr(ttoc(v.dtMs()), len(c.name));
    case Kind::Logical: return padr(v.asBool() ? ".T." : ".F.", std::max(3, len(c.name)));
    default: return padr("", len(c.name));
  }
}

}  // namespace

void writeListing(const Result& result, const std::string& path, bool additive) {
  std::string text;
  std::vector<size_t> widths;
  for (size_t k = 0; k < result.columns.size(); ++k) {
    const Column& c = result.columns[k];
    int w = c.type == 'C' || c.type == 'N' ? c.width : c.type == 'D' ? 8 : c.type == 'L' ? 3 : 0;
    text += (k ? " " : "") + padr(c.name, std::max(w, len(c.name)));
  }
  text = rtrim(text) + "\r\n";
  for (const auto& row : result.rows) {
    std::string line;
    for (size_t k = 0; k < row.size(); ++k) line += (k ? " " : "") + listed(row[k], result.columns[k]);
    text += rtrim(line) + "\r\n";
  }
  std::string bytes = fromUtf8(text, 1250);
  if (additive) {
    FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) throw Error::of(err::FileAccessDenied);
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) throw Error::of(err::FileAccessDenied);
    return;
  }
  // Written beside and moved into place, so a failed write keeps the old file.
  std::string tmp = path + ".tmp" + std::to_string(::getpid());
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) throw Error::of(err::FileAccessDenied);
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    throw Error::of(err::FileAccessDenied);
  }
}

void writeArray(const Result& result, std::string_view name) {
  if (result.rows.empty()) return;
  VarStore& v = vars();
  size_t cols = result.columns.size();
  v.dimension(name, result.rows.size(), cols);
  for (size_t r = 0; r < result.rows.size(); ++r)
    for (size_t c = 0; c < cols; ++c) v.element(name, r + 1, c + 1) = result.rows[r][c];
}

}  // namespace xb::sql
