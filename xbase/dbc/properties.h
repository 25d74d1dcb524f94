// xb::dbc::Properties: the property list of one container object, as the
// PROPERTY memo of a .dbc record holds it (see FORMAT.md), with the table of
// property names, ids and kinds that DBGETPROP and DBSETPROP use.
//
// Promises: decode() never reads past its input and keeps every entry it does
// not know as raw bytes, so encode() writes back what it read; a damaged list
// decodes up to the damage and says so.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xb::dbc {

// Property ids as the container stores them.
namespace prop {
constexpr int Path = 1;
constexpr int Class = 2;
constexpr int Comment = 7;
constexpr int RuleExpression = 9;
constexpr int RuleText = 10;
constexpr int DefaultValue = 11;
constexpr int ParameterList = 12;
constexpr int RelatedChild = 13;
constexpr int InsertTrigger = 14;
constexpr int UpdateTrigger = 15;
constexpr int DeleteTrigger = 16;
constexpr int IsUnique = 17;
constexpr int RelatedTable = 18;
constexpr int RelatedTag = 19;
constexpr int PrimaryKey = 20;
constexpr int Version = 24;
constexpr int BatchUpdateCount = 28;
constexpr int DataSource = 29;
constexpr int ConnectName = 32;
constexpr int UpdateName = 35;
constexpr int FetchMemo = 36;
constexpr int FetchSize = 37;
constexpr int KeyField = 38;
constexpr int MaxRecords = 39;
constexpr int ShareConnection = 40;
constexpr int SourceType = 41;
constexpr int SQL = 42;
constexpr int Tables = 43;
constexpr int SendUpdates = 44;
constexpr int Updatable = 45;
constexpr int UpdateType = 46;
constexpr int UseMemoSize = 47;
constexpr int WhereType = 48;
constexpr int InputMask = 54;
constexpr int Format = 55;
constexpr int Caption = 56;
constexpr int ConnectString = 66;
constexpr int Password = 72;
constexpr int UserId = 74;
constexpr int DataType = 77;
constexpr int Prepared = 80;
constexpr int CompareMemo = 81;
constexpr int FetchAsNeeded = 82;
}  // namespace prop

enum class PropKind : uint8_t { Text, Number, Logical, Raw };

struct PropertyInfo {
  const char* name;
  int id;
  PropKind kind;
};

// Looked up ignoring case; nullptr when the name or id is unknown.
const PropertyInfo* propertyByName(std::string_view name);
const PropertyInfo* propertyById(int id);

// One value. Text is code-page bytes (the container's code page); Raw is the
// value bytes of an entry we do not know, kept untouched.
struct PropValue {
  PropKind kind = PropKind::Text;
  std::string bytes;      // Text and Raw
  int32_t number = 0;     // Number
  int numberBytes = 4;    // 1, 2 or 4: how the number is stored
  bool logical = false;   // Logical
  bool terminated = true; // Text: stored with a trailing NUL

  static PropValue text(std::string b) { PropValue v; v.kind = PropKind::Text; v.bytes = std::move(b); return v; }
  static PropValue num(int32_t n, int width = 4) { PropValue v; v.kind = PropKind::Number; v.number = n; v.numberBytes = width; return v; }
  static PropValue boolean(bool b) { PropValue v; v.kind = PropKind::Logical; v.logical = b; return v; }
};

class Properties {
 public:
  // Reads a PROPERTY memo. Entries after a damaged one (a length that runs
  // past the end or is too short) are dropped and damaged() is set.
  static Properties decode(std::string_view memo);
  // The memo bytes, entries in the order they were read or first set.
  std::string encode() const;

  const PropValue* find(int id) const;
  // Replaces the entry of `id` in place, or appends it.
  void set(int id, PropValue v);
  bool erase(int id);
  bool empty() const { return items_.empty(); }
  bool damaged() const { return damaged_; }
  const std::vector<std::pair<int, PropValue>>& items() const { return items_; }

  // Shortcuts: text as code-page bytes ("" when absent).
  std::string text(int id) const;
  std::optional<int32_t> number(int id) const;
  std::optional<bool> logical(int id) const;

 private:
  std::vector<std::pair<int, PropValue>> items_;
  bool damaged_ = false;
};

}  // namespace xb::dbc
