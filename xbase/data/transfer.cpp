#include "xbase/data/transfer.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "xbase/data/session.h"
#include "xbase/data/spreadsheet.h"
#include "xbase/data/transaction.h"
#include "xbase/os/files.h"
#include "xbase/text/codepage.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace xb {

namespace fs = std::filesystem;

namespace {

constexpr int32_t kSerialBase = 2415019;  // Julian day of the spreadsheet's day 0 (1899-12-30)

bool isMemoType(char t) { return t == 'M' || t == 'G' || t == 'W'; }

size_t charCount(std::string_view s) {
  size_t n = 0;
  for (char ch : s)
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
  return n;
}

// The first `n` characters of UTF-8 text.
std::string firstChars(const std::string& s, size_t n) {
  size_t i = 0, k = 0;
  for (; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (k == n) break;
      ++k;
    }
  }
  return s.substr(0, i);
}

std::string rtrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\n')) s.pop_back();
  return s;
}
std::string trim(std::string s) {
  s = rtrim(std::move(s));
  size_t a = s.find_first_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a);
}

std::string withDefaultExt(const std::string& name, const char* ext) {
  fs::path p(name);
  if (p.has_extension()) return name;
  return name + "." + ext;
}

const char* defaultExtension(FileType t) {
  switch (t) {
    case FileType::Dbf:
    case FileType::FoxPlus: return "dbf";
    case FileType::Csv: return "csv";
    case FileType::Xl5:
    case FileType::Xls: return "xls";
    case FileType::Xlsx: return "xlsx";
    default: return "txt";
  }
}

std::string targetPath(const std::string& name, FileType t) {
  std::string p = os::resolve(withDefaultExt(name, defaultExtension(t)));
  fs::path parent = fs::path(p).parent_path();
  if (!parent.empty() && !fs::is_directory(parent)) throw Error(err::FileNotFound, "Folder of '" + name + "' does not exist.");
  return p;
}

std::string tempBeside(const std::string& path, const char* ext) {
  static unsigned counter = 0;
  fs::path p(path);
  return (p.parent_path() / (p.stem().string() + ".~" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + "." + ext)).string();
}

// Writes `bytes` to `path` through a temporary file beside it.
void writeAtomically(const std::string& path, const std::string& bytes) {
  if (!os::replaceFile(path, bytes)) throw Error(err::FileAccessDenied, "Cannot write file " + path + ".");
}

std::string memoPathOf(const std::string& dbfPath) {
  fs::path p(dbfPath);
  std::string ext = p.extension().string();
  bool up = !ext.empty() && std::isupper(static_cast<unsigned char>(ext.back()));
  p.replace_extension(up ? ".FPT" : ".fpt");
  return p.string();
}

// Moves a DBF made under a temporary name (and its memo file) onto `path`.
void moveTable(const std::string& tmp, const std::string& path) {
  std::error_code ec;
  std::string tmpMemo = memoPathOf(tmp);
  if (fs::exists(tmpMemo)) {
    fs::rename(tmpMemo, memoPathOf(path), ec);
  } else {
    fs::remove(memoPathOf(path), ec);
  }
  fs::rename(tmp, path, ec);
  if (ec) throw Error(err::FileAccessDenied, "Cannot write file " + path + ".");
}

void removeTable(const std::string& tmp) {
  std::error_code ec;
  fs::remove(tmp, ec);
  fs::remove(memoPathOf(tmp), ec);
}

std::vector<int> copyFields(Cursor& c, const TransferOptions& o, bool withMemo) {
  FieldSelection sel;
  sel.fields = o.fields;
  sel.memo = withMemo;
  return selectFields(c, sel);
}

std::string dtos(int32_t jd) {
  if (jd == 0) return std::string();
  Ymd d = ymdFromJulian(jd);
  char b[16];
  std::snprintf(b, sizeof b, "%04d%02d%02d", d.year, d.month, d.day);
  return b;
}

std::string ttos(int64_t dt) {
  if (dt == 0) return std::string();
  int64_t ms = datetimeMs(dt) / 1000;
  char b[16];
  std::snprintf(b, sizeof b, "%02d%02d%02d", int(ms / 3600), int(ms / 60 % 60), int(ms % 60));
  return dtos(datetimeDay(dt)) + b;
}

int textWidth(const FieldDef& f) {
  switch (f.type) {
    case 'I': return 11;
    case 'B': case 'Y': return 20;
    case 'T': return 14;
    default: return f.width;
  }
}

std::string numberText(const FieldDef& f, const Value& v) {
  char b[64];
  if (v.kind() == Kind::Integer) std::snprintf(b, sizeof b, "%lld", static_cast<long long>(v.asInt()));
  else std::snprintf(b, sizeof b, "%.*f", f.type == 'Y' ? 4 : f.decimals, v.toDouble());
  return b;
}

// A field's value as text files hold it: `fixed` pads to the field's width (SDF).
std::string fieldText(const FieldDef& f, const Value& v, bool fixed) {
  std::string s;
  if (!v.isNull()) {
    switch (f.type) {
      case 'C': case 'V': s = fixed ? v.str() : rtrim(v.str()); break;
      case 'N': case 'F': case 'I': case 'B': case 'Y': s = numberText(f, v); break;
      case 'D': s = dtos(v.julian()); break;
      case 'T': s = ttos(v.dtMs()); break;
      case 'L': s = v.asBool() ? "T" : "F"; break;
      default: s = v.str(); break;
    }
  }
  if (!fixed) return s;
  size_t w = size_t(textWidth(f));
  bool right = f.type == 'N' || f.type == 'F' || f.type == 'I' || f.type == 'B' || f.type == 'Y';
  size_t n = charCount(s);
  if (n > w) return firstChars(s, w);
  return right ? std::string(w - n, ' ') + s : s + std::string(w - n, ' ');
}

int32_t parseDate(const std::string& t) {
  int y = 0, m = 0, d = 0;
  std::string digits;
  for (char ch : t)
    if (std::isdigit(static_cast<unsigned char>(ch))) digits += ch;
  if (t.size() >= 10 && t[4] == '-' ) {
    std::sscanf(t.c_str(), "%d-%d-%d", &y, &m, &d);
  } else if (t.find('/') != std::string::npos) {
    std::sscanf(t.c_str(), "%d/%d/%d", &m, &d, &y);
  } else if (t.find('.') != std::string::npos) {
    std::sscanf(t.c_str(), "%d.%d.%d", &d, &m, &y);
  } else if (digits.size() >= 8) {
    y = std::stoi(digits.substr(0, 4));
    m = std::stoi(digits.substr(4, 2));
    d = std::stoi(digits.substr(6, 2));
  }
  return validYmd(y, m, d) ? julianFromYmd(y, m, d) : 0;
}

// Text from a file into a field's kind.
Value fromText(const FieldDef& f, const std::string& raw) {
  std::string t = trim(raw);
  switch (f.type) {
    case 'C': case 'V': case 'M': return Value::character(f.type == 'M' ? raw : rtrim(raw));
    case 'N': case 'F': case 'B': case 'Y': case 'I': {
      std::string n = t;
      if (n.find('.') == std::string::npos)
        for (char& ch : n)
          if (ch == ',') ch = '.';
      double d = n.empty() ? 0.0 : std::strtod(n.c_str(), nullptr);
      if (f.type == 'I') return Value::integer(int64_t(std::llround(d)));
      if (f.type == 'Y') return Value::currency(int64_t(std::llround(d * 10000)));
      return Value::number(d);
    }
    case 'D': return Value::date(t.empty() ? 0 : parseDate(t));
    case 'T': {
      int32_t jd = t.empty() ? 0 : parseDate(t);
      int64_t ms = 0;
      std::string digits;
      for (char ch : t)
        if (std::isdigit(static_cast<unsigned char>(ch))) digits += ch;
      if (digits.size() >= 14)
        ms = (std::stoll(digits.substr(8, 2)) * 3600 + std::stoll(digits.substr(10, 2)) * 60 + std::stoll(digits.substr(12, 2))) * 1000;
      return Value::datetime(datetimeFrom(jd, ms));
    }
    case 'L': {
      char ch = t.empty() ? 'F' : char(std::toupper(static_cast<unsigned char>(t[0] == '.' && t.size() > 1 ? t[1] : t[0])));
      return Value::logical(ch == 'T' || ch == 'Y' || ch == '1');
    }
    default: return Value::character(raw);
  }
}

Value fromCell(const FieldDef& f, const sheet::Cell& c) {
  switch (c.kind) {
    case sheet::Cell::Empty: return fromText(f, "");
    case sheet::Cell::Text: return fromText(f, c.text);
    case sheet::Cell::Logical:
      if (f.type == 'L') return Value::logical(c.text == "T");
      return fromText(f, c.text);
    case sheet::Cell::Number:
      switch (f.type) {
        case 'D': return Value::date(int32_t(std::floor(c.number)) + kSerialBase);
        case 'T': {
          double whole = std::floor(c.number);
          return Value::datetime(datetimeFrom(int32_t(whole) + kSerialBase, std::llround((c.number - whole) * 86400.0) * 1000));
        }
        case 'L': return Value::logical(c.number != 0);
        case 'C': case 'V': case 'M': {
          char b[64];
          std::snprintf(b, sizeof b, "%.15g", c.number);
          return Value::character(b);
        }
        case 'I': return Value::integer(int64_t(std::llround(c.number)));
        case 'Y': return Value::currency(int64_t(std::llround(c.number * 10000)));
        default: return Value::number(c.number);
      }
  }
  return Value();
}

std::string quoteCsv(const std::string& s) {
  std::string out = "\"";
  for (char ch : s) {
    if (ch == '"') out += '"';
    out += ch;
  }
  return out + "\"";
}

bool isTextType(char t) { return t == 'C' || t == 'V' || t == 'M'; }

// One delimited line split into its values. CSV doubles quotes inside a
// quoted value; DELIMITED ends a quoted value at the next quote.
std::vector<std::string> splitLine(const std::string& line, char sep, char quote, bool csv) {
  std::vector<std::string> out;
  size_t i = 0;
  while (true) {
    std::string v;
    while (i < line.size() && sep != ' ' && line[i] == ' ' && !(quote && line[i] == quote)) ++i;
    if (quote && i < line.size() && line[i] == quote) {
      ++i;
      while (i < line.size()) {
        if (line[i] == quote) {
          if (csv && i + 1 < line.size() && line[i + 1] == quote) {
            v += quote;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        v += line[i++];
      }
      while (i < line.size() && line[i] != sep) ++i;
    } else {
      while (i < line.size() && line[i] != sep) v += line[i++];
    }
    out.push_back(v);
    if (i >= line.size()) break;
    ++i;  // separator
    if (sep == ' ')
      while (i < line.size() && line[i] == ' ') ++i;
  }
  return out;
}

std::vector<std::string> readLines(const std::string& path, int codepage) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error(err::FileNotFound, "File '" + path + "' does not exist.");
  std::stringstream ss;
  ss << in.rdbuf();
  std::string all = ss.str();
  if (size_t z = all.find('\x1A'); z != std::string::npos) all.resize(z);
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < all.size()) {
    size_t e = all.find('\n', at);
    std::string line = all.substr(at, e == std::string::npos ? std::string::npos : e - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(toUtf8(line, codepage));
    if (e == std::string::npos) break;
    at = e + 1;
  }
  return lines;
}

// Rows to a DBF at `path` (the 0x30 layout) with the chosen fields.
uint32_t copyDbf(Cursor& c, const std::string& path, const std::vector<int>& idx, const CommandScope& scope) {
  dbf::TableDef def;
  def.version = dbf::version::Vfp;
  def.codepage = c.table() ? c.table()->codepage() : 1250;
  for (int i : idx) {
    FieldDef f = c.fields()[size_t(i)];
    f.offset = 0;
    f.nullBit = f.lengthBit = -1;
    def.fields.push_back(f);
  }
  std::string tmp = tempBeside(path, "dbf");
  uint32_t n = 0;
  try {
    auto t = dbf::Table::create(tmp, def, true);
    std::vector<std::pair<int, Value>> vals(idx.size());
    n = forEachRow(c, scope, true, [&] {
      dbf::Record r = t->blank();
      for (size_t k = 0; k < idx.size(); ++k) r.set(int(k), c.get(idx[k]));
      t->append(r);
    });
    t->close();
  } catch (...) {
    removeTable(tmp);
    throw;
  }
  moveTable(tmp, path);
  return n;
}

uint32_t appendRows(Cursor& c, const std::vector<int>& idx, const std::vector<std::vector<Value>>& rows) {
  uint32_t n = 0;
  for (const auto& row : rows) {
    std::vector<std::pair<int, Value>> vals;
    for (size_t k = 0; k < idx.size() && k < row.size(); ++k) vals.emplace_back(idx[k], row[k]);
    Row named;
    for (auto& [i, v] : vals) named.set(c.fields()[size_t(i)].name, std::move(v));
    c.appendRow(named);
    ++n;
  }
  return n;
}

}  // namespace

uint32_t copyTo(Cursor& c, const std::string& name, const TransferOptions& o) {
  std::string path = targetPath(name, o.type);
  switch (o.type) {
    case FileType::Dbf:
      return copyDbf(c, path, copyFields(c, o, true), o.scope);
    case FileType::FoxPlus: {
      std::string stage = tempBeside(path, "dbf");
      std::string out = tempBeside(path, "dbf");
      uint32_t n = 0;
      try {
        copyDbf(c, stage, copyFields(c, o, true), o.scope);
        auto t = dbf::Table::open(stage, dbf::OpenMode::Exclusive);
        n = dbf::copyToFoxBase(*t, out, false);
        t->close();
      } catch (...) {
        removeTable(stage);
        removeTable(out);
        throw;
      }
      removeTable(stage);
      moveTable(out, path);
      return n;
    }
    case FileType::Sdf:
    case FileType::Delimited:
    case FileType::Csv: {
      std::vector<int> idx = copyFields(c, o, false);
      std::string text;
      bool csv = o.type == FileType::Csv;
      char sep = csv ? ',' : o.separator;
      if (csv) {
        for (size_t k = 0; k < idx.size(); ++k) {
          if (k) text += ',';
          std::string n = c.fields()[size_t(idx[k])].name;
          for (char& ch : n) ch = char(std::tolower(static_cast<unsigned char>(ch)));
          text += n;
        }
        text += "\r\n";
      }
      uint32_t n = forEachRow(c, o.scope, true, [&] {
        std::string line;
        for (size_t k = 0; k < idx.size(); ++k) {
          const FieldDef& f = c.fields()[size_t(idx[k])];
          Value v = c.get(idx[k]);
          if (o.type == FileType::Sdf) {
            line += fieldText(f, v, true);
            continue;
          }
          if (k) line += sep;
          std::string s = fieldText(f, v, false);
          if (isTextType(f.type)) line += csv ? quoteCsv(s) : o.quote ? std::string(1, o.quote) + s + o.quote : s;
          else line += s;
        }
        text += fromUtf8(line, o.codepage);
        text += "\r\n";
      });
      writeAtomically(path, text);
      return n;
    }
    case FileType::Xl5:
    case FileType::Xls: {
      std::vector<int> idx = copyFields(c, o, false);
      sheet::Rows rows;
      std::vector<sheet::Cell> head;
      for (int i : idx) head.push_back({sheet::Cell::Text, 0, c.fields()[size_t(i)].name});
      rows.push_back(head);
      uint32_t n = forEachRow(c, o.scope, true, [&] {
        std::vector<sheet::Cell> row;
        for (int i : idx) {
          const FieldDef& f = c.fields()[size_t(i)];
          Value v = c.get(i);
          sheet::Cell cell;
          if (v.isNull()) {
          } else if (v.isNumeric()) {
            cell = {sheet::Cell::Number, v.toDouble(), ""};
          } else if (f.type == 'D') {
            if (v.julian() != 0) cell = {sheet::Cell::Number, double(v.julian() - kSerialBase), ""};
          } else if (f.type == 'T') {
            if (v.dtMs() != 0)
              cell = {sheet::Cell::Number, double(datetimeDay(v.dtMs()) - kSerialBase) + double(datetimeMs(v.dtMs())) / 86400000.0, ""};
          } else if (f.type == 'L') {
            cell = {sheet::Cell::Logical, 0, v.asBool() ? "T" : "F"};
          } else {
            cell = {sheet::Cell::Text, 0, rtrim(v.str())};
          }
          row.push_back(cell);
        }
        rows.push_back(std::move(row));
      });
      // Sheet names hold at most 31 characters and none of []:*?/\ .
      std::string sheetName = firstChars(fs::path(path).stem().string(), 31);
      for (char& ch : sheetName)
        if (std::string_view("[]:*?/\\").find(ch) != std::string_view::npos) ch = '_';
      if (sheetName.empty()) sheetName = "Sheet1";
      writeAtomically(path, sheet::writeWorkbook(rows, o.type == FileType::Xls, sheetName, o.codepage));
      return n;
    }
    case FileType::Xlsx:
      throw Error(err::FunctionArgument, "COPY TO writes .xls workbooks; use TYPE XLS.");
  }
  return 0;
}

static uint32_t appendDirect(Cursor& c, const std::string& name, const TransferOptions& o) {
  const char* ext = o.type == FileType::Csv ? "csv" : o.type == FileType::Dbf ? "dbf" : o.type == FileType::Xls || o.type == FileType::Xl5 ? "xls" : o.type == FileType::Xlsx ? "xlsx" : "txt";
  auto found = os::findFile(name, ext);
  if (!found) throw Error(err::FileNotFound, "File '" + name + "' does not exist.");
  const std::string& path = *found;
  FieldSelection sel;
  sel.fields = o.fields;
  sel.memo = true;
  std::vector<int> idx = selectFields(c, sel);
  switch (o.type) {
    case FileType::Dbf:
    case FileType::FoxPlus: {
      auto src = DbfCursor::open(path, dbf::OpenMode::ReadOnly, true);
      std::vector<std::pair<int, int>> map;  // source -> target by name
      for (int i : idx)
        if (int s = src->fieldIndex(c.fields()[size_t(i)].name); s >= 0) map.emplace_back(s, i);
      uint32_t n = 0;
      src->goTop();
      while (!src->eof()) {
        Row r;
        for (auto [s, t] : map) r.set(c.fields()[size_t(t)].name, src->get(s));
        c.appendRow(r);
        ++n;
        src->skip(1);
      }
      src->close();
      return n;
    }
    case FileType::Sdf: {
      std::vector<std::vector<Value>> rows;
      std::vector<int> textIdx;
      for (int i : idx)
        if (!isMemoType(c.fields()[size_t(i)].type)) textIdx.push_back(i);
      for (const std::string& line : readLines(path, o.codepage)) {
        if (line.empty()) continue;
        std::vector<Value> row;
        size_t at = 0;  // in characters
        for (int i : textIdx) {
          const FieldDef& f = c.fields()[size_t(i)];
          size_t w = size_t(textWidth(f));
          std::string rest = at < charCount(line) ? line.substr(firstChars(line, at).size()) : std::string();
          row.push_back(fromText(f, firstChars(rest, w)));
          at += w;
        }
        rows.push_back(std::move(row));
      }
      return appendRows(c, textIdx, rows);
    }
    case FileType::Delimited:
    case FileType::Csv: {
      bool csv = o.type == FileType::Csv;
      std::vector<int> textIdx;
      for (int i : idx)
        if (!isMemoType(c.fields()[size_t(i)].type)) textIdx.push_back(i);
      auto lines = readLines(path, o.codepage);
      std::vector<std::vector<Value>> rows;
      for (size_t l = csv ? 1 : 0; l < lines.size(); ++l) {
        if (lines[l].empty()) continue;
        auto vals = splitLine(lines[l], csv ? ',' : o.separator, csv ? '"' : o.quote, csv);
        std::vector<Value> row;
        for (size_t k = 0; k < textIdx.size(); ++k)
          row.push_back(fromText(c.fields()[size_t(textIdx[k])], k < vals.size() ? vals[k] : std::string()));
        rows.push_back(std::move(row));
      }
      return appendRows(c, textIdx, rows);
    }
    case FileType::Xl5:
    case FileType::Xls:
    case FileType::Xlsx: {
      sheet::Rows cells = o.type == FileType::Xlsx ? sheet::readXlsx(path) : sheet::readXls(path);
      std::vector<std::vector<Value>> rows;
      for (const auto& r : cells) {
        std::vector<Value> row;
        for (size_t k = 0; k < idx.size(); ++k)
          row.push_back(fromCell(c.fields()[size_t(idx[k])], k < r.size() ? r[k] : sheet::Cell{}));
        rows.push_back(std::move(row));
      }
      return appendRows(c, idx, rows);
    }
  }
  return 0;
}

uint32_t appendFrom(Cursor& c, const std::string& name, const TransferOptions& o) {
  // The rows go in all or none.
  if (o.scope.forCond.empty() && o.scope.whileCond.empty()) {
    ImplicitTransaction txn;
    uint32_t n = appendDirect(c, name, o);
    txn.commit();
    return n;
  }
  // FOR/WHILE are tested on the incoming rows: they are staged in a cursor of
  // the target's layout first and only the rows that pass are appended.
  auto stage = DbfCursor::createTemporary(c.fields(), c.table() ? c.table()->codepage() : 1250);
  stage->setAlias(c.alias());
  TransferOptions direct = o;
  direct.scope = {};
  appendDirect(*stage, name, direct);
  uint32_t n = 0;
  ImplicitTransaction txn;
  forEachRow(*stage, o.scope, true, [&] {
    c.appendRow(stage->scatterRow());
    ++n;
  });
  txn.commit();
  stage->close();
  return n;
}

void copyStructure(Cursor& c, const std::string& name, const std::vector<std::string>& fields) {
  TransferOptions o;
  o.fields = fields;
  o.scope.forCond = ".F.";
  copyDbf(c, targetPath(name, FileType::Dbf), copyFields(c, o, true), o.scope);
}

void copyStructureExtended(Cursor& c, const std::string& name, const std::vector<std::string>& fields) {
  std::string path = targetPath(name, FileType::Dbf);
  TransferOptions o;
  o.fields = fields;
  std::vector<int> idx = copyFields(c, o, true);
  dbf::TableDef def;
  def.fields = {dbf::field("FIELD_NAME", 'C', 10), dbf::field("FIELD_TYPE", 'C', 1), dbf::field("FIELD_LEN", 'N', 5),
                dbf::field("FIELD_DEC", 'N', 3), dbf::field("FIELD_NULL", 'L', 1), dbf::field("FIELD_NOCP", 'L', 1)};
  std::string tmp = tempBeside(path, "dbf");
  try {
    auto t = dbf::Table::create(tmp, def, true);
    for (int i : idx) {
      const FieldDef& f = c.fields()[size_t(i)];
      dbf::Record r = t->blank();
      r.set(0, Value::character(f.name));
      r.set(1, Value::character(std::string(1, f.type)));
      r.set(2, Value::number(f.width));
      r.set(3, Value::number(f.decimals));
      r.set(4, Value::logical(f.nullable));
      r.set(5, Value::logical(f.binary));
      t->append(r);
    }
    t->close();
  } catch (...) {
    removeTable(tmp);
    throw;
  }
  moveTable(tmp, path);
}

}  // namespace xb
