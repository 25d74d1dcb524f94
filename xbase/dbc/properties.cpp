#include "xbase/dbc/properties.h"

#include <algorithm>
#include <cstring>

namespace xb::dbc {

namespace {

constexpr PropertyInfo kProps[] = {
    {"Path", 1, PropKind::Text},
    {"Class", 2, PropKind::Raw},
    {"Comment", 7, PropKind::Text},
    {"RuleExpression", 9, PropKind::Text},
    {"RuleText", 10, PropKind::Text},
    {"DefaultValue", 11, PropKind::Text},
    {"ParameterList", 12, PropKind::Text},
    {"RelatedChild", 13, PropKind::Text},
    {"InsertTrigger", 14, PropKind::Text},
    {"UpdateTrigger", 15, PropKind::Text},
    {"DeleteTrigger", 16, PropKind::Text},
    {"IsUnique", 17, PropKind::Logical},
    {"RelatedTable", 18, PropKind::Text},
    {"RelatedTag", 19, PropKind::Text},
    {"PrimaryKey", 20, PropKind::Text},
    {"Version", 24, PropKind::Number},
    {"BatchUpdateCount", 28, PropKind::Number},
    {"DataSource", 29, PropKind::Text},
    {"ConnectName", 32, PropKind::Text},
    {"UpdateName", 35, PropKind::Text},
    {"FetchMemo", 36, PropKind::Logical},
    {"FetchSize", 37, PropKind::Number},
    {"KeyField", 38, PropKind::Logical},
    {"MaxRecords", 39, PropKind::Number},
    {"ShareConnection", 40, PropKind::Logical},
    {"SourceType", 41, PropKind::Number},
    {"SQL", 42, PropKind::Text},
    {"Tables", 43, PropKind::Text},
    {"SendUpdates", 44, PropKind::Logical},
    {"Updatable", 45, PropKind::Logical},
    {"UpdateType", 46, PropKind::Number},
    {"UseMemoSize", 47, PropKind::Number},
    {"WhereType", 48, PropKind::Number},
    {"DisplayClass", 50, PropKind::Text},
    {"DisplayClassLibrary", 51, PropKind::Text},
    {"InputMask", 54, PropKind::Text},
    {"Format", 55, PropKind::Text},
    {"Caption", 56, PropKind::Text},
    {"Asynchronous", 64, PropKind::Logical},
    {"BatchMode", 65, PropKind::Logical},
    {"ConnectString", 66, PropKind::Text},
    {"ConnectTimeout", 67, PropKind::Number},
    {"DispLogin", 68, PropKind::Number},
    {"DispWarnings", 69, PropKind::Logical},
    {"IdleTimeout", 70, PropKind::Number},
    {"QueryTimeOut", 71, PropKind::Number},
    {"Password", 72, PropKind::Text},
    {"Transactions", 73, PropKind::Number},
    {"UserId", 74, PropKind::Text},
    {"WaitTime", 75, PropKind::Number},
    {"DataType", 77, PropKind::Text},
    {"PacketSize", 78, PropKind::Number},
    {"Database", 79, PropKind::Text},
    {"Prepared", 80, PropKind::Logical},
    {"CompareMemo", 81, PropKind::Logical},
    {"FetchAsNeeded", 82, PropKind::Logical},
    {"DBCEventFileName", 86, PropKind::Text},
    {"DBCEvents", 87, PropKind::Logical},
    {"AllowSimultaneousFetch", 88, PropKind::Logical},
    {"DisconnectRollback", 89, PropKind::Logical},
};

bool sameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

uint32_t le32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void putLe32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

// An entry: length (4, LE, the whole entry), flag byte, id (2, BE), value.
constexpr size_t kEntryHead = 7;

}  // namespace

const PropertyInfo* propertyByName(std::string_view name) {
  for (const auto& p : kProps)
    if (sameAscii(p.name, name)) return &p;
  return nullptr;
}

const PropertyInfo* propertyById(int id) {
  for (const auto& p : kProps)
    if (p.id == id) return &p;
  return nullptr;
}

Properties Properties::decode(std::string_view memo) {
  Properties out;
  const auto* b = reinterpret_cast<const unsigned char*>(memo.data());
  size_t pos = 0;
  while (pos < memo.size()) {
    if (memo.size() - pos < kEntryHead) {
      out.damaged_ = true;
      break;
    }
    uint32_t len = le32(b + pos);
    if (len < kEntryHead || len > memo.size() - pos) {
      out.damaged_ = true;
      break;
    }
    int id = int(b[pos + 5]) << 8 | int(b[pos + 6]);
    std::string_view data = memo.substr(pos + kEntryHead, len - kEntryHead);
    const PropertyInfo* info = propertyById(id);
    PropKind kind = info ? info->kind : PropKind::Raw;
    PropValue v;
    v.kind = kind;
    switch (kind) {
      case PropKind::Text:
        v.terminated = !data.empty() && data.back() == '\0';
        v.bytes.assign(data.substr(0, v.terminated ? data.size() - 1 : data.size()));
        break;
      case PropKind::Logical:
        v.logical = !data.empty() && data[0] != 0;
        break;
      case PropKind::Number: {
        if (data.size() != 1 && data.size() != 2 && data.size() != 4) {
          v.kind = PropKind::Raw;  // a width we do not know: keep it as it is
          v.bytes.assign(data);
          break;
        }
        uint32_t n = 0;
        for (unsigned char c : data) n = n << 8 | c;
        v.numberBytes = int(data.size());
        if (data.size() == 4) v.number = int32_t(n);
        else if (data.size() == 2) v.number = int16_t(uint16_t(n));
        else v.number = int32_t(n);
        break;
      }
      case PropKind::Raw:
        v.bytes.assign(data);
        break;
    }
    out.items_.emplace_back(id, std::move(v));
    pos += len;
  }
  return out;
}

std::string Properties::encode() const {
  std::string out;
  for (const auto& [id, v] : items_) {
    std::string data;
    switch (v.kind) {
      case PropKind::Text:
        data = v.bytes;
        if (v.terminated) data.push_back('\0');
        break;
      case PropKind::Raw:
        data = v.bytes;
        break;
      case PropKind::Logical:
        data.push_back(v.logical ? '\x01' : '\x00');
        break;
      case PropKind::Number: {
        int w = (v.numberBytes == 1 || v.numberBytes == 2) ? v.numberBytes : 4;
        uint32_t n = uint32_t(v.number);
        for (int i = w - 1; i >= 0; --i) data.push_back(char((n >> (8 * i)) & 0xFF));
        break;
      }
    }
    putLe32(out, uint32_t(kEntryHead + data.size()));
    out.push_back('\x01');
    out.push_back(char((id >> 8) & 0xFF));
    out.push_back(char(id & 0xFF));
    out += data;
  }
  return out;
}

const PropValue* Properties::find(int id) const {
  for (const auto& [i, v] : items_)
    if (i == id) return &v;
  return nullptr;
}

void Properties::set(int id, PropValue v) {
  for (auto& [i, old] : items_)
    if (i == id) {
      old = std::move(v);
      return;
    }
  items_.emplace_back(id, std::move(v));
}

bool Properties::erase(int id) {
  auto it = std::find_if(items_.begin(), items_.end(), [id](const auto& e) { return e.first == id; });
  if (it == items_.end()) return false;
  items_.erase(it);
  return true;
}

std::string Properties::text(int id) const {
  const PropValue* v = find(id);
  return v && (v->kind == PropKind::Text || v->kind == PropKind::Raw) ? v->bytes : std::string();
}

std::optional<int32_t> Properties::number(int id) const {
  const PropValue* v = find(id);
  if (!v || v->kind != PropKind::Number) return std::nullopt;
  return v->number;
}

std::optional<bool> Properties::logical(int id) const {
  const PropValue* v = find(id);
  if (!v || v->kind != PropKind::Logical) return std::nullopt;
  return v->logical;
}

}  // namespace xb::dbc
