#include "xbase/sql/session/session_sql.h"

#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace xb::sql {
namespace {

constexpr int kReadOnly = 111;

struct Bound {
  bool done = false;
};

}  // namespace

void bindSession(Engine& engine) {
  // Statements name files as the file commands do.
  engine.pathOf = [](const std::string& name, const std::string& folder) {
    return folder.empty() ? os::resolve(name) : os::translate(name, folder);
  };
  engine.resolver = [](std::string_view alias) -> std::shared_ptr<RowSource> {
    Cursor* c = session().cursor(alias);
    if (!c) return nullptr;
    return std::make_shared<CursorRowSource>(*c);
  };
  engine.cursorSink = [](const std::string& alias, const Result& result) {
    // The area that holds the alias already, else a free one: a result never
    // closes the table of the selected area.
    DataSession& ds = session();
    int area = ds.areaOf(alias);
    if (area == 0) area = ds.freeArea();
    Cursor& c = ds.adopt(std::make_unique<ResultCursor>(result, result.into.readwrite), alias, area);
    ds.select(area);
    c.goTop();
  };
}

Engine& sessionEngine() {
  Engine& e = Engine::current();
  Bound& b = rt().ext<Bound>();
  if (!b.done) {
    bindSession(e);
    b.done = true;
  }
  return e;
}

ResultCursor::ResultCursor(const Result& result, bool readwrite)
    : rows_(result.rows), deleted_(result.rows.size(), false), readwrite_(readwrite) {
  for (const Column& c : result.columns) {
    FieldDef f = dbf::field(c.name, c.type, c.width, c.decimals, c.nullable);
    fields_.push_back(f);
  }
}

bool ResultCursor::loadRecord(uint32_t recno) {
  if (recno > rows_.size()) return false;
  cur_ = recno;
  return true;
}

Value ResultCursor::blank(int index) const {
  const FieldDef& f = fields_[size_t(index)];
  switch (f.type) {
    case 'C': case 'V': return Value::character(std::string(size_t(f.width), ' '));
    case 'M': return Value::memo("");
    case 'D': return Value::date(0);
    case 'T': return Value::datetime(0);
    case 'L': return Value::logical(false);
    case 'I': return Value::integer(0);
    case 'Y': return Value::currency(0);
    default: return Value::number(0, f.width, f.decimals);
  }
}

Value ResultCursor::fieldValue(int index) const {
  if (index < 0 || size_t(index) >= fields_.size()) throw Error::of(err::FieldNotFound);
  if (!cur_) return blank(index);
  return rows_[cur_ - 1][size_t(index)];
}

// A value as the field holds it: text cut or padded to the width.
Value ResultCursor::fit(int index, const Value& v) const {
  const FieldDef& f = fields_[size_t(index)];
  if (v.isNull() && !f.nullable) throw Error(1581, "Field " + f.name + " does not accept null values.");
  if ((f.type == 'C' || f.type == 'V') && v.isText()) return Value::character(padr(left(v.str(), f.width), f.width));
  if ((f.type == 'N' || f.type == 'F') && v.isNumeric()) return Value::number(v.toDouble(), f.width, f.decimals);
  return v;
}

void ResultCursor::writeFields(const std::vector<std::pair<int, Value>>& values) {
  if (!readwrite_) throw Error(kReadOnly, "Cannot update the cursor.");
  if (!cur_) throw Error::of(err::EndOfFile);
  std::vector<Value> row = rows_[cur_ - 1];
  for (const auto& [i, v] : values) {
    if (i < 0 || size_t(i) >= fields_.size()) throw Error::of(err::FieldNotFound);
    row[size_t(i)] = fit(i, v);
  }
  rows_[cur_ - 1] = std::move(row);
}

uint32_t ResultCursor::appendRecord(const std::vector<std::pair<int, Value>>& values) {
  if (!readwrite_) throw Error(kReadOnly, "Cannot update the cursor.");
  std::vector<Value> row;
  for (size_t i = 0; i < fields_.size(); ++i) row.push_back(blank(int(i)));
  for (const auto& [i, v] : values) {
    if (i < 0 || size_t(i) >= fields_.size()) throw Error::of(err::FieldNotFound);
    row[size_t(i)] = fit(i, v);
  }
  rows_.push_back(std::move(row));
  deleted_.push_back(false);
  cur_ = uint32_t(rows_.size());
  return cur_;
}

void ResultCursor::markDeleted(bool deleted) {
  if (!readwrite_) throw Error(kReadOnly, "Cannot update the cursor.");
  if (!cur_) throw Error::of(err::EndOfFile);
  deleted_[cur_ - 1] = deleted;
}

}  // namespace xb::sql
