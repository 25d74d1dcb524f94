#include "xbase/odbc/adapter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "xbase/data/session.h"
#include "xbase/expr/expr.h"
#include "xbase/odbc/cursor/result_cursor.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/sql_text.h"
#include "xbase/value/date.h"
#include "xbase/vars/errors.h"

namespace xb::odbc {

namespace {

constexpr int kUncommitted = 1545;
constexpr int kConflict = 1585;
constexpr int kNoKey = 1492;

std::string lowerAscii(std::string_view s) {
  std::string o(s);
  for (char& c : o) c = char(std::tolower(static_cast<unsigned char>(c)));
  return o;
}

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// "a, b,c" -> {"a","b","c"}; blanks dropped.
std::vector<std::string> splitList(std::string_view list) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i <= list.size(); ++i)
    if (i == list.size() || list[i] == ',') {
      std::string item = trim(list.substr(start, i - start));
      if (!item.empty()) out.push_back(item);
      start = i + 1;
    }
  return out;
}

// A name without the brackets a list may have put around it.
std::string unbracket(std::string s) {
  s = trim(s);
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']') {
    std::string inner = s.substr(1, s.size() - 2), out;
    for (size_t i = 0; i < inner.size(); ++i) {
      out += inner[i];
      if (inner[i] == ']' && i + 1 < inner.size() && inner[i + 1] == ']') ++i;
    }
    return out;
  }
  return s;
}

// "dbo.t" / "[db].[dbo].[t]" -> its parts.
std::vector<std::string> nameParts(std::string_view name) {
  std::vector<std::string> parts;
  std::string cur;
  bool inBracket = false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (inBracket) {
      if (c == ']') {
        if (i + 1 < name.size() && name[i + 1] == ']') {
          cur += ']';
          ++i;
        } else {
          inBracket = false;
        }
      } else {
        cur += c;
      }
    } else if (c == '[') {
      inBracket = true;
    } else if (c == '.') {
      parts.push_back(trim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts.push_back(trim(cur));
  return parts;
}

bool sameName(std::string_view a, std::string_view b) { return lowerAscii(trim(a)) == lowerAscii(trim(b)); }


// The driver's diagnostics as the last error (AERROR's seven columns), as
// the language-level calls record them; returned for lastUpdateError().
Error noteOutcome(const Outcome& o, int h) { return noteFailure(o, h); }

Error noteText(const std::string& text, int h) { return noteOutcome(Outcome::failure(text), h); }

// A value as a parameter: fixed-width text goes without its padding (the
// server compares char columns ignoring trailing blanks anyway); a variable
// field's text goes as the field holds it, blanks and all.
Value paramValue(const Value& v, const FieldDef& f) {
  if (!v.isNull() && f.type == 'C' && v.isText()) return Value::character(rtrim(v.str()));
  return v;
}

Param param(const std::string& name, const Value& v) {
  Param p;
  p.name = name;
  p.value = v;
  return p;
}

// The cursor's name of a server column: upper case, letters, digits and _.
std::string fieldNameOf(std::string_view column) {
  std::string name;
  for (char c : column) {
    unsigned char u = static_cast<unsigned char>(c);
    name += (std::isalnum(u) || c == '_' || u >= 0x80) ? char(std::toupper(u)) : '_';
  }
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) name = "F" + name;
  return name;
}


SiblingOpener& siblingOpener() {
  static SiblingOpener opener;
  return opener;
}

}  // namespace

void setSiblingOpener(SiblingOpener opener) { siblingOpener() = std::move(opener); }

int connectLike(int h) {
  Connection* c = connection(h);
  if (!c) {
    noteText("connection handle is invalid", h);
    return -1;
  }
  if (auto* odbc = dynamic_cast<OdbcConnection*>(c)) return stringConnect(odbc->connectString());
  if (siblingOpener())
    if (auto sibling = siblingOpener()(*c)) return attach(std::move(sibling));
  noteText("the connection cannot be opened again", h);
  return -1;
}

std::vector<FieldDef> parseCursorSchema(std::string_view schema) {
  std::vector<FieldDef> out = parseFieldList(schema);
  for (auto& f : out) {
    f.nullable = true;
    if ((f.type == 'C' || f.type == 'V' || f.type == 'Q') && f.width < 1) f.width = 1;
  }
  return out;
}

Value fitToField(const Value& v, const FieldDef& f) {
  if (v.isNull()) return Value::null(dbf::valueKind(f));
  auto mismatch = [] { return Error::of(err::DataTypeMismatch); };
  switch (f.type) {
    case 'C': case 'V': case 'M': {
      std::string s;
      if (v.isText() || v.kind() == Kind::Binary) s = v.str();
      else if (v.kind() == Kind::Integer) s = std::to_string(v.asInt());
      else if (v.isNumeric()) s = std::to_string(v.toDouble());
      else throw mismatch();
      return f.type == 'M' ? Value::memo(s) : Value::character(s);
    }
    case 'N': case 'F': case 'B':
      if (v.isNumeric()) return Value::number(v.toDouble(), f.type == 'B' ? 20 : f.width, f.decimals);
      if (v.kind() == Kind::Logical) return Value::number(v.asBool() ? 1 : 0, f.width, f.decimals);
      throw mismatch();
    case 'I':
      if (v.kind() == Kind::Integer) return v;
      if (v.isNumeric()) return Value::integer(std::llround(v.toDouble()));
      if (v.kind() == Kind::Logical) return Value::integer(v.asBool() ? 1 : 0);
      throw mismatch();
    case 'Y':
      if (v.kind() == Kind::Currency) return v;
      if (v.isNumeric()) return Value::currency(std::llround(v.toDouble() * 10000.0));
      throw mismatch();
    case 'L':
      if (v.kind() == Kind::Logical) return v;
      if (v.isNumeric()) return Value::logical(v.toDouble() != 0);
      throw mismatch();
    case 'D':
      if (v.kind() == Kind::Date) return v;
      if (v.kind() == Kind::DateTime) return Value::date(datetimeDay(v.dtMs()));
      throw mismatch();
    case 'T':
      if (v.kind() == Kind::DateTime) return v;
      if (v.kind() == Kind::Date) return Value::datetime(v.julian() == 0 ? 0 : datetimeFrom(v.julian(), 0));
      throw mismatch();
    default:
      if (v.kind() == Kind::Binary || v.isText()) return Value::binary(v.str(), f.type);
      throw mismatch();
  }
}

// ---------------------------------------------------------------- the cursor

AdapterCursor::AdapterCursor(std::unique_ptr<DbfCursor> store, CursorAdapter* owner, int mode, const std::vector<std::string>& names)
    : store_(std::move(store)), fields_(store_->fields()), owner_(owner), buffering_(mode == 3 ? 3 : 5) {
  std::set<std::string> used;
  for (size_t i = 0; i < fields_.size() && i < names.size(); ++i) {
    std::string n = fieldNameOf(names[i]);
    if (used.insert(n).second) fields_[i].name = n;  // a clash keeps the short name
  }
  rec_ = store_->table()->blank();
}

AdapterCursor::~AdapterCursor() { close(); }

void AdapterCursor::close() {
  if (closed_) return;
  closed_ = true;
  store_->close();
  if (CursorAdapter* o = owner_) {
    owner_ = nullptr;
    o->cursorClosed(alias());
  }
}

uint32_t AdapterCursor::storedCount() {
  if (appendedCount_) return appendBase_ + appendedCount_;
  return store_->storedCount();
}

uint32_t AdapterCursor::knownCount() {
  if (appendedCount_) return appendBase_ + appendedCount_;
  return store_->knownCount();
}

bool AdapterCursor::loadRecord(uint32_t recno) {
  // Row buffering: leaving a changed row saves it.
  if (buffering_ == 3 && !pending_.empty() && pending_.begin()->first != recno && !rowWritesHeld()) {
    uint32_t moved = 0, r = pending_.begin()->first;
    if (!saveRow(r, false, &moved)) throw *lastError_;
  }
  auto it = pending_.find(recno);
  if (it != pending_.end()) {
    if (!it->second.appended) store_->loadRecord(recno);
    rec_ = it->second.cur;
    loaded_ = recno;
    return true;
  }
  if (recno == 0 || recno > store_->storedCount() || !store_->loadRecord(recno)) {
    store_->loadRecord(0);
    rec_ = store_->table()->blank();
    loaded_ = 0;
    return false;
  }
  rec_ = store_->record();
  loaded_ = recno;
  return true;
}

AdapterCursor::Pending& AdapterCursor::pendingFor(uint32_t recno) {
  if (recno == 0) throw Error::of(err::EndOfFile);
  auto it = pending_.find(recno);
  if (it != pending_.end()) return it->second;
  if (buffering_ == 3 && !pending_.empty()) {
    uint32_t moved = 0, r = pending_.begin()->first;
    if (!saveRow(r, false, &moved)) throw *lastError_;
  }
  Pending p;
  p.cur = rec_;
  p.orig = rec_;
  p.changed.assign(fields().size(), false);
  return pending_.emplace(recno, std::move(p)).first->second;
}

void AdapterCursor::writeFields(const std::vector<std::pair<int, Value>>& values) {
  if (values.empty()) return;
  bool fresh = !pending_.count(loaded_);
  Pending& p = pendingFor(loaded_);
  dbf::Record r = p.cur;
  try {
    for (const auto& [i, v] : values) r.set(i, v);
  } catch (...) {
    if (fresh) pending_.erase(loaded_);
    throw;
  }
  for (const auto& [i, v] : values) p.changed[size_t(i)] = true;
  p.cur = r;
  rec_ = r;
}

uint32_t AdapterCursor::appendRecord(const std::vector<std::pair<int, Value>>& values) {
  dbf::Record r = store_->table()->blank();
  for (const auto& [i, v] : values) r.set(i, v);
  if (buffering_ == 3 && !pending_.empty()) {
    uint32_t moved = 0, w = pending_.begin()->first;
    if (!saveRow(w, false, &moved)) throw *lastError_;
  }
  if (appendedCount_ == 0) appendBase_ = store_->storedCount();
  uint32_t n = appendBase_ + ++appendedCount_;
  Pending p;
  p.cur = r;
  p.orig = store_->table()->blank();
  p.appended = true;
  p.changed.assign(fields().size(), false);
  for (const auto& [i, v] : values) p.changed[size_t(i)] = true;
  pending_[n] = std::move(p);
  rec_ = r;
  loaded_ = n;
  return n;
}

void AdapterCursor::markDeleted(bool deleted) {
  Pending& p = pendingFor(loaded_);
  p.cur.setDeleted(deleted);
  p.deletedChanged = true;
  rec_ = p.cur;
}

void AdapterCursor::setBuffering(int mode) {
  if (mode != 3 && mode != 5) throw Error::of(err::FunctionArgument);
  if (mode == buffering_) return;
  if (!pending_.empty() && mode == 3)
    throw Error(kUncommitted, "Table buffer for alias \"" + alias() + "\" contains uncommitted changes.");
  buffering_ = mode;
}

RowChange AdapterCursor::changeOf(const Pending& p) const {
  RowChange c;
  int n = int(fields().size());
  for (int i = 0; i < n; ++i) {
    c.current.push_back(p.cur.field(i));
    c.original.push_back(p.appended ? Value::null(dbf::valueKind(fields()[size_t(i)])) : p.orig.field(i));
  }
  c.changed = p.changed;
  c.appended = p.appended;
  c.deleted = p.cur.deleted();
  c.deletedChanged = p.deletedChanged;
  return c;
}

void AdapterCursor::afterAppendedGone() {
  bool any = std::any_of(pending_.begin(), pending_.end(), [](const auto& e) { return e.second.appended; });
  if (!any) appendedCount_ = 0;
}

bool AdapterCursor::saveRow(uint32_t recno, bool force, uint32_t* moved) {
  auto it = pending_.find(recno);
  if (it == pending_.end()) return true;
  Pending& p = it->second;
  RowChange change = changeOf(p);
  std::vector<std::pair<int, Value>> back;
  if (owner_) {
    std::optional<Error> e;
    if (!owner_->saveRow(change, force, back, e)) {
      lastError_ = e ? *e : Error(kConflict, "Update conflict.");
      return false;
    }
  }
  // The server took the row: the stored rows take it too, with what the
  // server answered for its own columns.
  try {
    dbf::Record r = p.cur;
    for (const auto& [i, v] : back) r.set(i, fitToField(v, fields()[size_t(i)]));
    std::vector<std::pair<int, Value>> all;
    for (int i = 0; i < int(fields().size()); ++i) all.emplace_back(i, r.field(i));
    if (p.appended) {
      uint32_t n = store_->appendRecord(all);
      if (r.deleted()) store_->markDeleted(true);
      if (moved) *moved = n;
    } else {
      store_->loadRecord(recno);
      store_->writeFields(all);
      if (store_->recordDeleted() != r.deleted()) store_->markDeleted(r.deleted());
    }
  } catch (const Error& e) {
    lastError_ = e;
    noteError(e);
    return false;
  }
  bool appended = p.appended;
  pending_.erase(it);
  if (appended) afterAppendedGone();
  if (loaded_ == recno) {
    if (appended && moved) loaded_ = *moved;
    reloadCurrent();
  }
  return true;
}

void AdapterCursor::reloadCurrent() {
  auto it = pending_.find(loaded_);
  if (it != pending_.end()) {
    rec_ = it->second.cur;
    return;
  }
  if (loaded_ && loaded_ <= store_->storedCount() && store_->loadRecord(loaded_)) {
    rec_ = store_->record();
  } else {
    loaded_ = 0;
    store_->loadRecord(0);
    rec_ = store_->table()->blank();
  }
}

bool AdapterCursor::tableUpdate(int rows, bool force, std::vector<int64_t>* failed) {
  lastError_.reset();
  if (rows < 0 || rows > 2) throw Error::of(err::FunctionArgument);
  std::vector<uint32_t> order;
  if (rows == 0 && buffering_ == 5) {
    if (!pending_.count(loaded_)) return true;
    order.push_back(loaded_);
  } else {
    for (const auto& [r, p] : pending_) order.push_back(r);
  }
  bool ok = true, wroteAppended = false;
  for (uint32_t r : order) {
    int64_t shown = shownRecno(r);
    bool appended = pending_.at(r).appended;
    uint32_t moved = 0;
    if (!saveRow(r, force, &moved)) {
      ok = false;
      if (failed) failed->push_back(shown);
      if (rows != 2) break;
    } else if (appended) {
      wroteAppended = true;
    }
  }
  // Appended rows still pending move past the stored ones, so their numbers
  // never name a stored record.
  if (wroteAppended && appendedCount_) {
    std::vector<std::pair<uint32_t, Pending>> rest;
    for (auto it = pending_.begin(); it != pending_.end();)
      if (it->second.appended) {
        rest.emplace_back(it->first, std::move(it->second));
        it = pending_.erase(it);
      } else {
        ++it;
      }
    appendBase_ = store_->storedCount();
    appendedCount_ = 0;
    bool loadedMoved = false;
    for (auto& [old, p] : rest) {
      uint32_t n = appendBase_ + ++appendedCount_;
      if (loaded_ == old && !loadedMoved) {
        loaded_ = n;
        loadedMoved = true;
      }
      pending_[n] = std::move(p);
    }
    reloadCurrent();
  }
  return ok;
}

int AdapterCursor::tableRevert(bool all) {
  int n = 0;
  std::vector<uint32_t> rs;
  if (buffering_ == 3) {
    if (!pending_.empty()) rs.push_back(pending_.begin()->first);
  } else if (!all) {
    if (pending_.count(loaded_)) rs.push_back(loaded_);
  } else {
    for (const auto& [r, p] : pending_) rs.push_back(r);
  }
  for (uint32_t r : rs) {
    bool appended = pending_.at(r).appended;
    pending_.erase(r);
    if (appended) afterAppendedGone();
    ++n;
  }
  reloadCurrent();
  return n;
}

int AdapterCursor::fieldState(int index) const {
  if (index < 0 || index >= int(fields().size())) throw Error::of(err::FieldNotFound);
  auto it = pending_.find(loaded_);
  if (it == pending_.end()) return 1;
  bool ch = it->second.changed[size_t(index)];
  if (it->second.appended) return ch ? 4 : 3;
  return ch ? 2 : 1;
}

int AdapterCursor::deletionState() const {
  auto it = pending_.find(loaded_);
  if (it == pending_.end()) return 1;
  bool ch = it->second.deletedChanged;
  if (it->second.appended) return ch ? 4 : 3;
  return ch ? 2 : 1;
}

int64_t AdapterCursor::shownRecno(uint32_t recno) const {
  auto it = pending_.find(recno);
  if (it == pending_.end() || !it->second.appended) return recno;
  return -int64_t(recno - appendBase_);
}

int64_t AdapterCursor::nextModified(int64_t after) {
  std::vector<int64_t> all;
  for (const auto& [r, p] : pending_)
    if (p.appended) all.push_back(shownRecno(r));
  std::sort(all.begin(), all.end(), std::greater<int64_t>());
  for (const auto& [r, p] : pending_)
    if (!p.appended) all.push_back(r);
  bool take = after == 0;
  for (int64_t r : all) {
    if (take) return r;
    if (r == after) take = true;
  }
  return 0;
}

Value AdapterCursor::oldValue(int index) {
  if (index < 0 || index >= int(fields().size())) throw Error::of(err::FieldNotFound);
  auto it = pending_.find(loaded_);
  if (it == pending_.end()) return rec_.field(index);
  if (it->second.appended) return Value::null();
  return it->second.orig.field(index);
}

Value AdapterCursor::currentValue(int index) {
  if (index < 0 || index >= int(fields().size())) throw Error::of(err::FieldNotFound);
  auto it = pending_.find(loaded_);
  if (it != pending_.end() && it->second.appended) return Value::null();
  if (owner_ && loaded_) {
    Pending probe;
    probe.cur = rec_;
    probe.orig = it != pending_.end() ? it->second.orig : rec_;
    probe.changed.assign(fields().size(), false);
    if (auto v = owner_->serverValue(changeOf(probe), index)) return fitToField(*v, fields()[size_t(index)]);
  }
  if (loaded_ && store_->loadRecord(loaded_)) return store_->fieldValue(index);
  return store_->table()->blank().field(index);
}

void AdapterCursor::replaceRows(const std::vector<std::vector<Value>>& rows) {
  if (!pending_.empty()) throw Error(kUncommitted, "Table buffer for alias \"" + alias() + "\" contains uncommitted changes.");
  uint32_t keep = loaded_;
  store_->table()->zap();
  for (const auto& row : rows) {
    std::vector<std::pair<int, Value>> values;
    for (size_t i = 0; i < row.size(); ++i) values.emplace_back(int(i), row[i]);
    store_->appendRecord(values);
  }
  ordersChanged();
  if (keep && keep <= store_->storedCount()) go(keep);
  else goTop();
}

bool AdapterCursor::refreshLoaded(const std::vector<std::pair<int, Value>>& values) {
  if (loaded_ == 0 || pending_.count(loaded_)) return false;
  if (!store_->loadRecord(loaded_)) return false;
  std::vector<std::pair<int, Value>> fitted;
  for (const auto& [i, v] : values) fitted.emplace_back(i, fitToField(v, fields()[size_t(i)]));
  store_->writeFields(fitted);
  rec_ = store_->record();
  return true;
}

// ---------------------------------------------------------------- the adapter

CursorAdapter::CursorAdapter() = default;

CursorAdapter::~CursorAdapter() {
  if (!cursor_) return;
  AdapterCursor* c = cursor_;
  cursor_ = nullptr;
  c->detachOwner();
  if (DataSession* s = dataSessions().find(sessionId_))
    if (s->cursor(c->area()) == c) s->closeArea(c->area());
}

void CursorAdapter::cursorClosed(const std::string& closedAlias) {
  cursor_ = nullptr;
  afterCursorClose(closedAlias, true);
}

void CursorAdapter::cursorClose() {
  if (!cursor_) return;
  if (DataSession* s = dataSessions().find(sessionId_))
    if (s->cursor(cursor_->area()) == cursor_) {
      s->closeArea(cursor_->area());
      return;
    }
  cursor_->close();
}

bool CursorAdapter::runSelect(std::vector<FieldDef>& fields, std::vector<std::string>& names, std::vector<std::vector<Value>>& rows, bool useSchema,
                              bool noData) {
  Connection* c = connection(dataSource);
  if (!c) {
    noteText("connection handle is invalid", dataSource);
    return false;
  }
  std::vector<Marker> markers;
  std::string sql = scanMarkers(selectCmd, markers);
  std::vector<Param> params;
  for (const auto& m : markers) {
    if (m.name.empty()) {
      noteText("a parameter marker has no name", dataSource);
      return false;
    }
    Param p;
    p.name = m.name;
    try {
      DataScope scope;
      p.value = expr::evaluate(m.name, scope);
    } catch (const Error& e) {
      noteText("parameter " + m.name + ": " + e.text(), dataSource);
      return false;
    }
    params.push_back(std::move(p));
  }
  Outcome o = c->execute(sql, params);
  if (!o.ok) {
    noteOutcome(o, dataSource);
    return false;
  }
  if (o.results.empty()) {
    noteText("the select command gave no result", dataSource);
    return false;
  }
  ResultSet& rs = o.results.front();
  names.clear();
  try {
    if (useSchema && !trim(cursorSchema).empty()) {
      fields = parseCursorSchema(cursorSchema);
      if (fields.size() != rs.fields.size()) {
        noteText("the select gave " + std::to_string(rs.fields.size()) + " columns where the schema has " + std::to_string(fields.size()),
                 dataSource);
        return false;
      }
      for (const auto& f : fields) names.push_back(f.name);
    } else {
      fields = cursorFields(rs);
      for (const auto& f : rs.fields) names.push_back(f.name);
    }
    dbfFieldNames(fields);
    rows.clear();
    if (!noData)
      for (const auto& row : rs.rows) {
        if (maxRecords > 0 && rows.size() >= size_t(maxRecords)) break;
        std::vector<Value> out;
        for (size_t i = 0; i < fields.size(); ++i) out.push_back(fitToField(i < row.size() ? row[i] : Value::null(), fields[i]));
        rows.push_back(std::move(out));
      }
  } catch (const Error& e) {
    noteError(e);
    return false;
  }
  return true;
}

bool CursorAdapter::cursorFill(bool useSchema, bool noData) {
  std::string cmd = selectCmd;
  if (!beforeCursorFill(useSchema, noData, cmd)) {
    afterCursorFill(useSchema, noData, selectCmd, false);
    return false;
  }
  selectCmd = cmd;
  std::vector<FieldDef> fields;
  std::vector<std::string> names;
  std::vector<std::vector<Value>> rows;
  bool ok = runSelect(fields, names, rows, useSchema, noData);
  if (ok) {
    try {
      auto store = DbfCursor::createTemporary(fields);
      for (const auto& row : rows) {
        std::vector<std::pair<int, Value>> values;
        for (size_t i = 0; i < row.size(); ++i) values.emplace_back(int(i), row[i]);
        store->appendRecord(values);
      }
      auto cur = std::make_unique<AdapterCursor>(std::move(store), this, bufferModeOverride, names);
      // A refill replaces the adapter's own cursor without a close event.
      if (cursor_) {
        cursor_->detachOwner();
        cursor_ = nullptr;
      }
      DataSession& s = session();
      int area = s.areaOf(alias);
      if (area == 0) area = s.freeArea();
      SelectGuard keep;
      AdapterCursor* raw = cur.get();
      s.adopt(std::move(cur), alias, area);
      cursor_ = raw;
      sessionId_ = s.id();
      fields_ = fields;
      names_ = names;
    } catch (const Error& e) {
      noteError(e);
      ok = false;
    }
  }
  afterCursorFill(useSchema, noData, selectCmd, ok);
  return ok;
}

bool CursorAdapter::cursorRefresh() {
  if (!cursor_) {
    noteError(Error::of(err::AliasNotFound, alias));
    return false;
  }
  if (!beforeCursorRefresh()) {
    afterCursorRefresh(false);
    return false;
  }
  bool ok = false;
  if (cursor_->hasPending()) {
    noteError(Error(kUncommitted, "Table buffer for alias \"" + alias + "\" contains uncommitted changes."));
  } else {
    std::vector<FieldDef> fields;
    std::vector<std::string> names;
    std::vector<std::vector<Value>> rows;
    if (runSelect(fields, names, rows, !fields_.empty() && !trim(cursorSchema).empty(), false)) {
      bool same = fields.size() == fields_.size();
      for (size_t i = 0; same && i < fields.size(); ++i) same = fields[i].type == fields_[i].type;
      if (!same) {
        noteText("the select gave other columns than the cursor has", dataSource);
      } else {
        try {
          cursor_->replaceRows(rows);
          ok = true;
        } catch (const Error& e) {
          noteError(e);
        }
      }
    }
  }
  afterCursorRefresh(ok);
  return ok;
}

CursorAdapter::Plan CursorAdapter::plan() const {
  Plan p;
  std::vector<std::string> tableList = splitList(tables);
  std::string table = tableList.empty() ? std::string() : tableList.front();
  auto names = splitList(updateNameList);
  auto updatable = splitList(updatableFieldList);
  auto keys = splitList(keyFieldList);
  auto stamps = splitList(timestampFieldList);
  auto listed = [](const std::vector<std::string>& list, const std::string& f) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& x) { return sameName(x, f); });
  };
  for (size_t i = 0; i < names_.size(); ++i) {
    Column c;
    c.field = fieldNameOf(names_[i]);
    std::string dbfName = i < fields_.size() ? fields_[i].name : c.field;
    auto is = [&](const std::vector<std::string>& list) { return listed(list, c.field) || listed(list, dbfName); };
    c.column = names_[i];
    std::string columnTable = table;
    for (const auto& entry : names) {
      size_t sp = entry.find_first_of(" \t");
      if (sp == std::string::npos) continue;
      std::string f = trim(entry.substr(0, sp)), remote = trim(entry.substr(sp + 1));
      if (!sameName(f, c.field) && !sameName(f, dbfName)) continue;
      std::vector<std::string> parts = nameParts(remote);
      c.column = parts.back();
      if (parts.size() > 1) columnTable = remote.substr(0, remote.rfind('.'));
    }
    // Columns of another table than the updated one are not written.
    bool here = table.empty() || sameName(unbracket(columnTable), unbracket(table)) || nameParts(columnTable) == nameParts(table);
    c.updatable = here && is(updatable);
    c.key = is(keys);
    c.timestamp = is(stamps);
    p.columns.push_back(c);
  }
  if (!table.empty()) {
    std::vector<std::string> parts = nameParts(table);
    bool valid = std::all_of(parts.begin(), parts.end(), [](const std::string& s) { return validIdentifier(s); });
    if (valid) p.table = bracketPath(parts);
  }
  return p;
}

bool CursorAdapter::where(const Plan& p, const RowChange& row, bool force, std::string& sql, std::vector<Param>& params,
                          std::optional<Error>& error) const {
  std::vector<std::string> terms;
  auto term = [&](size_t i, const Value& v) {
    std::string name = bracket(p.columns[i].column);
    if (v.isNull()) {
      terms.push_back(name + " IS NULL");
    } else {
      terms.push_back(name + " = ?");
      params.push_back(param(p.columns[i].field, paramValue(v, fields_[i])));
    }
  };
  bool anyKey = false;
  for (size_t i = 0; i < p.columns.size(); ++i)
    if (p.columns[i].key) {
      term(i, row.original[i]);
      anyKey = true;
    }
  if (!anyKey) {
    error = Error(kNoKey, "No key columns are specified for the update table \"" + tables + "\". Use the KeyFieldList cursor property.");
    noteError(*error);
    return false;
  }
  if (!force)
    for (size_t i = 0; i < p.columns.size(); ++i) {
      const Column& c = p.columns[i];
      if (c.key) continue;
      bool take = (whereType == 2 && c.updatable) || (whereType == 3 && c.updatable && row.changed[i]) || (whereType == 4 && c.timestamp);
      if (take) term(i, row.original[i]);
    }
  sql += " WHERE ";
  for (size_t i = 0; i < terms.size(); ++i) sql += (i ? " AND " : "") + terms[i];
  return true;
}

bool CursorAdapter::refreshAfter(const Plan& p, const RowChange& row, const std::string& fieldList, const std::string& keyList,
                                 const std::string& cmd, std::vector<std::pair<int, Value>>& readBack, std::optional<Error>& error) {
  std::vector<int> wanted;
  for (const auto& f : splitList(fieldList))
    for (size_t i = 0; i < p.columns.size(); ++i)
      if (sameName(p.columns[i].field, f) || sameName(fields_[i].name, f)) wanted.push_back(int(i));
  if (wanted.empty()) return true;
  std::string sql;
  std::vector<Param> params;
  if (!trim(cmd).empty()) {
    sql = cmd;
  } else {
    std::vector<std::string> keys = splitList(keyList);
    if (keys.empty()) return true;  // the new row cannot be found: it is read with the next fill
    sql = "SELECT ";
    for (size_t k = 0; k < wanted.size(); ++k) sql += (k ? ", " : "") + bracket(p.columns[size_t(wanted[k])].column);
    sql += " FROM " + p.table + " WHERE ";
    bool first = true;
    for (const auto& key : keys) {
      size_t i = 0;
      while (i < p.columns.size() && !sameName(p.columns[i].field, key) && !sameName(fields_[i].name, key)) ++i;
      if (i == p.columns.size()) return true;
      const Value& v = row.current[i];
      sql += (first ? "" : " AND ") + bracket(p.columns[i].column) + (v.isNull() ? " IS NULL" : " = ?");
      if (!v.isNull()) params.push_back(param(p.columns[i].field, paramValue(v, fields_[i])));
      first = false;
    }
  }
  Connection* c = connection(dataSource);
  Outcome o = c->execute(sql, params);
  if (!o.ok) {
    error = noteOutcome(o, dataSource);
    return false;
  }
  if (o.results.empty() || o.results.front().rows.empty()) return true;
  const ResultSet& rs = o.results.front();
  for (size_t k = 0; k < wanted.size(); ++k) {
    int col = rs.field(p.columns[size_t(wanted[k])].column);
    if (col < 0 && k < rs.fields.size()) col = int(k);
    if (col >= 0) readBack.emplace_back(wanted[k], rs.rows.front()[size_t(col)]);
  }
  return true;
}

bool CursorAdapter::saveRow(const RowChange& row, bool force, std::vector<std::pair<int, Value>>& readBack, std::optional<Error>& error) {
  if (!sendUpdates) return true;
  if (row.appended && row.deleted) return true;  // never reached the server
  if (!beforeUpdate(row, force)) {
    error = Error(kConflict, "Update conflict.");
    noteError(*error);
    afterUpdate(row, force, false);
    return false;
  }
  Connection* c = connection(dataSource);
  Plan p = plan();
  if (!c || p.table.empty()) {
    error = c ? Error(1491, "No update tables are specified. Use the Tables cursor property.") : noteText("connection handle is invalid", dataSource);
    if (c) noteError(*error);
    afterUpdate(row, force, false);
    return false;
  }
  std::string sql;
  std::vector<Param> params;
  bool isUpdate = false, isDelete = false;
  bool ok = true;
  try {
    if (row.appended) {
      std::string cols, marks;
      for (size_t i = 0; i < p.columns.size(); ++i) {
        if (!p.columns[i].updatable) continue;
        cols += (cols.empty() ? "" : ", ") + bracket(p.columns[i].column);
        marks += marks.empty() ? "?" : ", ?";
        params.push_back(param(p.columns[i].field, paramValue(row.current[i], fields_[i])));
      }
      if (cols.empty()) {
        error = Error(1491, "No updatable fields are specified. Use the UpdatableFieldList cursor property.");
        noteError(*error);
        ok = false;
      } else {
        sql = "INSERT INTO " + p.table + " (" + cols + ") VALUES (" + marks + ")";
      }
    } else if (row.deleted && row.deletedChanged) {
      sql = "DELETE FROM " + p.table;
      isDelete = true;
      ok = where(p, row, force, sql, params, error);
    } else {
      std::string sets;
      for (size_t i = 0; i < p.columns.size(); ++i) {
        if (!p.columns[i].updatable || !row.changed[i]) continue;
        sets += (sets.empty() ? "" : ", ") + bracket(p.columns[i].column) + " = ?";
        params.push_back(param(p.columns[i].field, paramValue(row.current[i], fields_[i])));
      }
      if (sets.empty()) {
        afterUpdate(row, force, true);
        return true;  // nothing the server keeps was changed
      }
      sql = "UPDATE " + p.table + " SET " + sets;
      isUpdate = true;
      ok = where(p, row, force, sql, params, error);
    }
  } catch (const Error& e) {  // a name no statement may carry
    error = e;
    noteError(e);
    ok = false;
  }
  if (!ok) {
    afterUpdate(row, force, false);
    return false;
  }
  bool checkCmd = (isUpdate || isDelete) && !force && conflictCheckType == 3 && !trim(conflictCheckCmd).empty();
  if (checkCmd) sql += "; " + conflictCheckCmd;
  Outcome o = c->execute(sql, params);
  if (!o.ok) {
    if (checkCmd) {
      error = Error(kConflict, "Update conflict.");
      noteError(*error);
    } else {
      error = noteOutcome(o, dataSource);
    }
    afterUpdate(row, force, false);
    return false;
  }
  bool countCheck = (isUpdate || isDelete) && !force && (conflictCheckType == 1 || conflictCheckType == 2 || conflictCheckType == 4);
  if (countCheck && !o.rowCounts.empty() && o.rowCounts.front() == 0) {
    error = Error(kConflict, "Update conflict.");
    noteError(*error);
    afterUpdate(row, force, false);
    return false;
  }
  if (row.appended)
    ok = refreshAfter(p, row, insertCmdRefreshFieldList, insertCmdRefreshKeyFieldList, insertCmdRefreshCmd, readBack, error);
  else if (isUpdate)
    ok = refreshAfter(p, row, updateCmdRefreshFieldList,
                      trim(updateCmdRefreshKeyFieldList).empty() ? keyFieldList : updateCmdRefreshKeyFieldList, updateCmdRefreshCmd,
                      readBack, error);
  // A failed read-back leaves the row saved: the server has it, only the
  // server-set columns stay as they were until the next fill.
  ok = true;
  afterUpdate(row, force, ok);
  return ok;
}

std::optional<Value> CursorAdapter::serverValue(const RowChange& row, int field) {
  Connection* c = connection(dataSource);
  Plan p = plan();
  if (!c || p.table.empty() || field < 0 || size_t(field) >= p.columns.size()) return std::nullopt;
  std::string sql, cond;
  std::vector<Param> params;
  for (size_t i = 0; i < p.columns.size(); ++i) {
    if (!p.columns[i].key) continue;
    if (row.original[i].isNull()) return std::nullopt;
    cond += (cond.empty() ? "" : " AND ") + bracket(p.columns[i].column) + " = ?";
    params.push_back(param(p.columns[i].field, paramValue(row.original[i], fields_[i])));
  }
  if (cond.empty()) return std::nullopt;
  sql = "SELECT " + bracket(p.columns[size_t(field)].column) + " FROM " + p.table + " WHERE " + cond;
  Outcome o = c->execute(sql, params);
  if (!o.ok || o.results.empty() || o.results.front().rows.empty()) return std::nullopt;
  return o.results.front().rows.front().front();
}

bool CursorAdapter::recordRefresh() {
  if (!cursor_ || cursor_->eof() || cursor_->hasPending()) return false;
  Connection* c = connection(dataSource);
  Plan p = plan();
  if (!c || p.table.empty()) return false;
  std::string cols, cond;
  std::vector<Param> params;
  std::vector<int> wanted;
  for (size_t i = 0; i < p.columns.size(); ++i) {
    cols += (cols.empty() ? "" : ", ") + bracket(p.columns[i].column);
    wanted.push_back(int(i));
    if (!p.columns[i].key) continue;
    Value v = cursor_->get(int(i));
    if (v.isNull()) return false;
    cond += (cond.empty() ? "" : " AND ") + bracket(p.columns[i].column) + " = ?";
    params.push_back(param(p.columns[i].field, paramValue(v, fields_[i])));
  }
  if (cond.empty()) return false;
  Outcome o = c->execute("SELECT " + cols + " FROM " + p.table + " WHERE " + cond, params);
  if (!o.ok) {
    noteOutcome(o, dataSource);
    return false;
  }
  if (o.results.empty() || o.results.front().rows.empty()) return false;
  std::vector<std::pair<int, Value>> values;
  const auto& r = o.results.front().rows.front();
  for (size_t k = 0; k < wanted.size() && k < r.size(); ++k) values.emplace_back(wanted[k], r[k]);
  try {
    return cursor_->refreshLoaded(values);
  } catch (const Error& e) {
    noteError(e);
    return false;
  }
}

}  // namespace xb::odbc
