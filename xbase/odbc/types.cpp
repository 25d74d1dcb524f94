/*
 * Maps the column types a database reports over ODBC to one-letter field types with a width and
 * decimals, and finds a result column by name. mapColumn cuts the declared type text down to a
 * bare lower-case name and chooses by that; the ODBC type code decides for names it does not know
 * and settles what "timestamp" means. The small builders work out widths and turn text or binary
 * columns of unknown or excessive size into memo or blob fields.
 */
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "xbase/odbc/connection.h"

namespace xb::odbc {

// Returns the index of the first match, or -1. The sizes are compared first because std::equal
// reads as many characters of name as the field's own name has.
int ResultSet::field(std::string_view name) const {
  for (size_t i = 0; i < fields.size(); ++i) {
    const auto& f = fields[i].name;
    if (f.size() == name.size() &&
        std::equal(f.begin(), f.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return int(i);
  }
  return -1;
}

namespace {

// "nvarchar(30)" -> "nvarchar"; "int identity" -> "int"; lower case.
std::string baseTypeName(std::string_view t) {
  std::string out;
  for (char c : t) {
    if (c == '(' || c == ' ') break;
    out += char(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// Text and binary columns wider than this become memo / blob fields.
constexpr int64_t kMaxFieldWidth = 254;

FieldDef make(const ColumnInfo& c, char type, int width = 0, int decimals = 0) {
  FieldDef f;
  f.name = c.name;
  f.type = type;
  f.width = width;
  f.decimals = decimals;
  f.nullable = c.nullable;
  return f;
}

// A size of 254 keeps the given type; 255, or an unknown size given as 0 or less, makes a memo
// field.
FieldDef text(const ColumnInfo& c, char type) {
  if (c.size <= 0 || c.size > kMaxFieldWidth) return make(c, 'M', 4);
  return make(c, type, int(c.size));
}

// An unknown precision counts as 18, the rest are held to 1..20, and the scale stays below the
// precision: decimal(38,10) becomes width 20 with 10 decimals.
FieldDef numeric(const ColumnInfo& c) {
  int p = int(std::clamp<int64_t>(c.size > 0 ? c.size : 18, 1, 20));
  int s = std::clamp(c.decimals, 0, std::max(0, p - 1));
  return make(c, 'N', p, s);
}

FieldDef binary(const ColumnInfo& c) {
  if (c.size <= 0 || c.size > kMaxFieldWidth) return make(c, 'W', 4);
  return make(c, 'Q', int(c.size));
}

}  // namespace

FieldDef mapColumn(const ColumnInfo& in) {
  const std::string t = baseTypeName(in.typeName);
  ColumnInfo c = in;
  // A declared "decimal(10,2)" or "varchar(30)" carries its own size.
  if (auto lp = in.typeName.find('('); lp != std::string::npos) {
    const char* p = in.typeName.c_str() + lp + 1;
    char* end = nullptr;
    long a = std::strtol(p, &end, 10);
    if (end != p && a > 0) {
      // The declared size wins for decimal and numeric; other types use it only when the driver
      // gave none. "varchar(max)" has no digits, so end stays at p and the driver's size stands.
      if (c.size <= 0 || t == "decimal" || t == "numeric") c.size = a;
      if (*end == ',') c.decimals = int(std::strtol(end + 1, nullptr, 10));
    }
  }
  if (t == "uniqueidentifier") return make(c, 'C', 36);
  if (t == "money" || t == "smallmoney") return make(c, 'Y', 8, 4);
  if (t == "bit" || t == "boolean" || t == "bool") return make(c, 'L', 1);
  if (t == "int" || t == "integer" || t == "smallint" || t == "tinyint" || t == "int4" || t == "int2") return make(c, 'I', 4);
  // The longest 64-bit value, -9223372036854775808, takes 20 characters.
  if (t == "bigint" || t == "int8") return make(c, 'N', 20, 0);
  if (t == "decimal" || t == "numeric") return numeric(c);
  if (t == "float" || t == "real" || t == "double" || t == "float8" || t == "float4") return make(c, 'B', 8, 4);
  if (t == "date") return make(c, 'D', 8);
  // SQL Server's "timestamp" is the row version, binary(8), and its driver
  // says so in the type code; elsewhere the name means a date and time.
  if (t == "timestamp" && (c.sqlType == SQL_BINARY || c.sqlType == SQL_VARBINARY)) {
    c.size = 8;
    return binary(c);
  }
  if (t == "datetime" || t == "datetime2" || t == "smalldatetime" || t == "timestamp" || t == "datetimeoffset") return make(c, 'T', 8);
  if (t == "text" || t == "ntext") return make(c, 'M', 4);
  if (t == "image") return make(c, 'W', 4);
  if (t == "char" || t == "nchar" || t == "bpchar") return text(c, 'C');
  if (t == "varchar" || t == "nvarchar") return text(c, 'V');
  if (t == "binary" || t == "varbinary" || t == "bytea") return binary(c);

  // Names not handled above, such as "character varying" cut to "character", go by the driver's
  // type code; an unknown code is treated as character text.
  switch (c.sqlType) {
    case SQL_GUID: return make(c, 'C', 36);
    case SQL_BIT: return make(c, 'L', 1);
    case SQL_INTEGER: case SQL_SMALLINT: case SQL_TINYINT: return make(c, 'I', 4);
    case SQL_BIGINT: return make(c, 'N', 20, 0);
    case SQL_DECIMAL: case SQL_NUMERIC: return numeric(c);
    case SQL_FLOAT: case SQL_REAL: case SQL_DOUBLE: return make(c, 'B', 8, 4);
    case SQL_TYPE_DATE: case SQL_DATE: return make(c, 'D', 8);
    case SQL_TYPE_TIMESTAMP: case SQL_TIMESTAMP: return make(c, 'T', 8);
    case SQL_LONGVARCHAR: case SQL_WLONGVARCHAR: return make(c, 'M', 4);
    case SQL_LONGVARBINARY: return make(c, 'W', 4);
    case SQL_BINARY: case SQL_VARBINARY: return binary(c);
    case SQL_CHAR: case SQL_WCHAR: return text(c, 'C');
    case SQL_VARCHAR: case SQL_WVARCHAR: return text(c, 'V');
    default: return text(c, 'C');
  }
}

}  // namespace xb::odbc
