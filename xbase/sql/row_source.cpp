#include "xbase/sql/row_source.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <string_view>

#include "xbase/sql/tag_seek.h"
#include "xbase/text/strings.h"
#include "xbase/value/error.h"

namespace xb::sql {
namespace {

constexpr int kReadOnly = 111;  // "Cannot update the cursor."

[[noreturn]] void readOnly() { throw Error(kReadOnly, "Cannot update the cursor."); }

bool keyOf(const Value& v, double& out) {
  if (v.isNull()) return false;
  if (v.isText()) return false;
  switch (v.kind()) {
    case Kind::Numeric: case Kind::Integer: case Kind::Currency: out = v.toDouble(); return true;
    case Kind::Date: out = v.julian(); return true;
    case Kind::DateTime: out = double(v.dtMs()); return true;
    case Kind::Logical: out = v.asBool() ? 1 : 0; return true;
    default: return false;
  }
}

bool isText(const std::vector<Column>& cols, int column) {
  if (column < 0 || size_t(column) >= cols.size()) return false;
  char t = cols[size_t(column)].type;
  return t == 'C' || t == 'V';
}

std::string_view trimmedRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The first `chars` characters of UTF-8 text.
std::string_view leftChars(std::string_view s, int chars) {
  size_t i = 0;
  for (int c = 0; i < s.size() && c < chars; ++c) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return s.substr(0, i);
}

std::vector<Column> columnsOf(const std::vector<dbf::FieldDef>& fields) {
  std::vector<Column> cols;
  cols.reserve(fields.size());
  for (const auto& f : fields) cols.push_back({f.name, f.type, f.width, f.decimals, f.nullable});
  return cols;
}

}  // namespace

RowSource::~RowSource() = default;

int RowSource::columnIndex(std::string_view name) const {
  const auto& cols = columns();
  for (size_t i = 0; i < cols.size(); ++i) {
    const std::string& c = cols[i].name;
    if (c.size() == name.size() &&
        std::equal(c.begin(), c.end(), name.begin(), [](char a, char b) { return std::toupper((unsigned char)a) == std::toupper((unsigned char)b); }))
      return int(i);
  }
  return -1;
}

bool RowSource::canSeek(int column) const {
  if (column < 0 || column >= int(columns().size())) return false;
  switch (columns()[size_t(column)].type) {
    case 'N': case 'F': case 'I': case 'B': case 'Y': case 'D': case 'T': case 'L': return true;
    case 'C': case 'V': return textKeys();
    default: return false;
  }
}

bool RowSource::seekExact(int column) const { return !isText(columns(), column); }

RowSource::KeyList& RowSource::keyList(int column) {
  if (keys_.size() < columns().size()) keys_.resize(columns().size());
  auto& slot = keys_[size_t(column)];
  if (slot) return *slot;
  slot = std::make_unique<KeyList>();
  uint32_t n = count();
  if (isText(columns(), column)) {
    slot->texts.reserve(n);
    int chars = -2;  // none seen yet
    for (uint32_t r = 1; r <= n; ++r) {
      if (!load(r)) break;
      Value v = value(column);
      if (v.isNull() || !v.isText()) continue;
      int l = len(v.str());
      chars = chars == -2 || chars == l ? l : -1;
      slot->texts.emplace_back(std::string(trimmedRight(v.str())), r);
    }
    slot->fixedChars = chars < 0 ? -1 : chars;
    std::sort(slot->texts.begin(), slot->texts.end());
    slot->ends.reserve(slot->texts.size());
    slot->recs.reserve(slot->texts.size());
    for (const auto& [text, rec] : slot->texts) {
      slot->packed += text;
      slot->ends.push_back(slot->packed.size());
      slot->recs.push_back(rec);
    }
    size_t cap = 16;
    while (cap < 2 * slot->texts.size()) cap *= 2;
    slot->firstOf.assign(cap, 0);
    for (size_t i = 0; i < slot->texts.size(); ++i) {
      if (i > 0 && slot->texts[i].first == slot->texts[i - 1].first) continue;
      size_t h = std::hash<std::string_view>()(slot->texts[i].first) & (cap - 1);
      while (slot->firstOf[h]) h = (h + 1) & (cap - 1);
      slot->firstOf[h] = uint32_t(i + 1);
    }
    return *slot;
  }
  slot->entries.reserve(n);
  for (uint32_t r = 1; r <= n; ++r) {
    if (!load(r)) break;
    double k;
    if (keyOf(value(column), k)) slot->entries.emplace_back(k, r);
  }
  std::sort(slot->entries.begin(), slot->entries.end());
  slot->keys.reserve(slot->entries.size());
  for (const auto& e : slot->entries) slot->keys.push_back(e.first);
  return *slot;
}

uint32_t RowSource::KeyList::first(std::string_view text) const {
  const size_t mask = firstOf.size() - 1;
  for (size_t h = std::hash<std::string_view>()(text) & mask;; h = (h + 1) & mask) {
    const uint32_t f = firstOf[h];
    if (!f || textAt(f - 1) == text) return f;
  }
}

// The rows the dialect's `=` may find, from the sorted texts: 'p' (column =
// value) every row whose text begins with the value's; 'r' (value = column)
// every row whose text is the value's leading part — the value cut to the
// width where all rows have one, else each leading part of it in turn.
void RowSource::seekText(KeyList& list, char op, std::string_view text, std::vector<uint32_t>& out) {
  const auto& e = list.texts;
  auto from = [&](std::string_view key) {
    return std::lower_bound(e.begin(), e.end(), key, [](const auto& x, std::string_view k) { return std::string_view(x.first) < k; });
  };
  std::string_view v = trimmedRight(text);
  auto exact = [&](std::string_view key) {
    uint32_t f = list.first(key);
    if (!f) return;
    for (size_t i = f - 1; i < e.size() && list.textAt(i) == key; ++i) out.push_back(list.recs[i]);
  };
  if (op == 'p') {
    // Where every row is as long, a value that long is begun only by its own
    // text, and a longer one by none.
    if (list.fixedChars >= 0 && v.size() >= size_t(list.fixedChars) && len(v) >= list.fixedChars) {
      if (len(v) == list.fixedChars) exact(v);
    } else {
      for (auto it = from(v); it != e.end() && std::string_view(it->first).substr(0, v.size()) == v; ++it) out.push_back(it->second);
    }
  } else {
    if (list.fixedChars >= 0) {
      exact(trimmedRight(leftChars(v, list.fixedChars)));
    } else {
      for (size_t k = 0; k <= v.size(); ++k)
        if (k == v.size() || (static_cast<unsigned char>(v[k]) & 0xC0) != 0x80) exact(trimmedRight(v.substr(0, k)));
    }
  }
  if (out.size() < 2) return;
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

void RowSource::seek(int column, const std::vector<KeyBound>& bounds, std::vector<uint32_t>& out) {
  out.clear();
  // The text forms of `=`: through the sorted texts where the column has
  // them, else every row, for the statement to check.
  for (const KeyBound& b : bounds)
    if (b.op == 'p' || b.op == 'r') {
      if (b.value.isNull()) return;
      if (isText(columns(), column) && textKeys() && b.value.isText()) return seekText(keyList(column), b.op, b.value.str(), out);
      uint32_t n = count();
      out.resize(n);
      for (uint32_t r = 0; r < n; ++r) out[r] = r + 1;
      return;
    }
  const KeyList& list = keyList(column);
  const auto& ks = list.keys;
  size_t lo = 0, hi = ks.size();
  for (const KeyBound& b : bounds) {
    double k;
    if (!keyOf(b.value, k)) return;  // a null bound matches nothing
    size_t first = size_t(std::lower_bound(ks.begin(), ks.end(), k) - ks.begin());
    auto past = [&] { return size_t(std::upper_bound(ks.begin() + first, ks.end(), k) - ks.begin()); };
    switch (b.op) {
      case '=': {
        // Keys of a join are mostly unique: the equal ones are counted on.
        size_t end = first;
        while (end < ks.size() && ks[end] == k) ++end;
        lo = std::max(lo, first);
        hi = std::min(hi, end);
        break;
      }
      case '>': lo = std::max(lo, b.orEqual ? first : past()); break;
      case '<': hi = std::min(hi, b.orEqual ? past() : first); break;
      default: break;
    }
  }
  for (size_t i = lo; i < hi; ++i) out.push_back(list.entries[i].second);
  if (out.size() > 1) std::sort(out.begin(), out.end());
}

bool RowSource::seekText(int column, char op, std::string_view text, std::vector<uint32_t>& out) {
  if (!isText(columns(), column) || !textKeys()) return false;
  out.clear();
  seekText(keyList(column), op, text, out);
  return true;
}

bool RowSource::seekTextKeys(int column, char op, std::string_view text, std::vector<uint32_t>& out) {
  if (!isText(columns(), column)) return false;
  out.clear();
  seekText(keyList(column), op, text, out);
  return true;
}

double RowSource::matchesPerKey(int column) {
  if (matches_.size() < columns().size()) matches_.resize(columns().size(), -1);
  double& m = matches_[size_t(column)];
  if (m >= 0) return m;
  uint32_t n = count();
  constexpr uint32_t kSample = 1000;
  if (n == 0) return m = 1;
  // Evenly spread sample; the number of distinct keys is estimated from the
  // keys seen once and twice in it (Chao's estimator).
  std::vector<double> keys;
  uint32_t step = std::max<uint32_t>(1, n / kSample);
  const bool text = isText(columns(), column);
  for (uint32_t r = 1; r <= n && keys.size() < kSample; r += step) {
    double k;
    if (!load(r)) continue;
    Value v = value(column);
    if (text && v.isText() && !v.isNull()) keys.push_back(double(std::hash<std::string_view>{}(trimmedRight(v.str()))));
    else if (keyOf(v, k)) keys.push_back(k);
  }
  std::sort(keys.begin(), keys.end());
  double distinct = 0, once = 0, twice = 0;
  for (size_t i = 0; i < keys.size();) {
    size_t j = i;
    while (j < keys.size() && keys[j] == keys[i]) ++j;
    ++distinct;
    if (j - i == 1) ++once;
    if (j - i == 2) ++twice;
    i = j;
  }
  if (distinct == 0) return m = 1;
  double est = keys.size() == size_t(n) ? distinct
               : twice > 0           ? distinct + once * once / (2 * twice)
               : once == distinct    ? double(n)
                                     : distinct * double(n) / double(keys.size());
  est = std::clamp(est, 1.0, double(n));
  return m = std::max(1.0, double(n) / est);
}

void RowSource::update(uint32_t, const std::vector<std::pair<int, Value>>&) { readOnly(); }
void RowSource::remove(uint32_t) { readOnly(); }
uint32_t RowSource::insert(const std::vector<std::pair<int, Value>>&) { readOnly(); }

// ---- DbfRowSource ----

DbfRowSource::DbfRowSource(dbf::Table& table)
    : table_(&table), cols_(columnsOf(table.fields())), tags_(std::make_unique<TagSeeker>()) {
  tags_->bind(*table_);
}

DbfRowSource::DbfRowSource(std::unique_ptr<dbf::Table> table)
    : owned_(std::move(table)), table_(owned_.get()), cols_(columnsOf(table_->fields())), tags_(std::make_unique<TagSeeker>()) {
  tags_->bind(*table_);
}

void DbfRowSource::reset() {
  RowSource::reset();
  last_ = {};
  std::vector<std::string> before = tags_->tagNames();
  tags_->bind(*table_);  // tags made or dropped since
  // The probes are an estimate for the planner: they hold while the same
  // tags serve and the table has not grown or shrunk by an eighth.
  uint32_t n = table_->cachedRecordCount();
  uint32_t moved = n > probedAt_ ? n - probedAt_ : probedAt_ - n;
  if (before != tags_->tagNames() || moved > probedAt_ / 8) probed_.clear();
}

const std::vector<uint32_t>* DbfRowSource::lastSeek(int column, const std::vector<KeyBound>& bounds) const {
  if (last_.column != column || last_.bounds.size() != bounds.size()) return nullptr;
  for (size_t i = 0; i < bounds.size(); ++i) {
    const KeyBound &a = last_.bounds[i], &b = bounds[i];
    if (a.op != b.op || a.orEqual != b.orEqual || !sameValue(a.value, b.value)) return nullptr;
  }
  return &last_.rows;
}

bool DbfRowSource::canSeek(int column) const { return tags_->serves(column) || RowSource::canSeek(column); }

bool DbfRowSource::seekExact(int column) const { return !tags_->serves(column) || tags_->exact(column); }

namespace {
// Rows per key of a tagged column: the tag's count of the keys of a few rows
// spread over the table (exact for them, where a sample of values can only guess).
double probeMatches(RowSource& src, TagSeeker& tags, int column) {
  uint32_t n = src.count();
  if (n == 0) return 1;
  constexpr uint32_t kProbes = 16;
  uint32_t step = std::max<uint32_t>(1, n / kProbes);
  double total = 0;
  int probes = 0;
  std::vector<uint32_t> found;
  for (uint32_t r = 1 + step / 2; r <= n && probes < int(kProbes); r += step) {
    if (!src.load(r)) continue;
    Value v = src.value(column);
    if (v.isNull()) continue;
    if (!tags.seek(column, {KeyBound{'=', false, v}}, found, n / 4)) return -1;
    total += double(std::max<size_t>(1, found.size()));
    ++probes;
  }
  return probes ? total / probes : 1;
}
}  // namespace

double DbfRowSource::matchesPerKey(int column) {
  if (tags_->serves(column)) {
    if (probed_.size() < cols_.size()) probed_.resize(cols_.size(), -1);
    double& m = probed_[size_t(column)];
    if (m < 0) {
      m = probeMatches(*this, *tags_, column);
      probedAt_ = table_->cachedRecordCount();
    }
    if (m >= 0) return m;
  }
  return RowSource::matchesPerKey(column);
}

double DbfRowSource::countMatches(int column, const std::vector<KeyBound>& bounds, double limit) {
  if (!tags_->serves(column)) return -1;
  if (const auto* rows = lastSeek(column, bounds)) return double(rows->size());
  size_t cap = size_t(std::max(0.0, limit));
  std::vector<uint32_t> found;
  if (!tags_->seek(column, bounds, found, cap)) return -1;
  double n = double(found.size());
  if (found.size() <= cap && !bounds.empty()) last_ = {column, bounds, std::move(found)};  // the walk was complete
  return n;
}

void DbfRowSource::seek(int column, const std::vector<KeyBound>& bounds, std::vector<uint32_t>& out) {
  if (const auto* rows = lastSeek(column, bounds)) {
    out.assign(rows->begin(), rows->end());
    return;
  }
  if (tags_->seek(column, bounds, out)) return;
  RowSource::seek(column, bounds, out);
}

DbfRowSource::~DbfRowSource() = default;

void DbfRowSource::nameColumns(const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size() && i < cols_.size(); ++i) {
    std::string n = names[i];
    for (char& c : n) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (!n.empty()) cols_[i].name = n;
  }
}

uint32_t DbfRowSource::count() { return table_->recordCount(); }

bool DbfRowSource::load(uint32_t recno) {
  if (recno == recno_ && recno) return true;
  if (!table_->tryRead(recno, rec_)) {
    recno_ = 0;
    return false;
  }
  recno_ = recno;
  return true;
}

// N and F fields hold their number as right-aligned ASCII digits; only the
// plain forms are read here (blanks, overflow asterisks and exponents go
// through the table's own conversion).
bool DbfRowSource::number(int column, double& out) const {
  const Column& c = cols_[size_t(column)];
  if ((c.type != 'N' && c.type != 'F') || c.nullable || !recno_) return false;
  std::string_view raw = rec_.rawField(column);
  size_t i = 0;
  while (i < raw.size() && raw[i] == ' ') ++i;
  if (i == raw.size()) return false;
  bool neg = false;
  if (raw[i] == '-') {
    neg = true;
    ++i;
  }
  int64_t whole = 0, frac = 0, scale = 1;
  bool digits = false;
  for (; i < raw.size() && raw[i] >= '0' && raw[i] <= '9'; ++i) {
    whole = whole * 10 + (raw[i] - '0');
    digits = true;
  }
  if (i < raw.size() && raw[i] == '.') {
    for (++i; i < raw.size() && raw[i] >= '0' && raw[i] <= '9'; ++i) {
      frac = frac * 10 + (raw[i] - '0');
      scale *= 10;
      digits = true;
    }
  }
  if (i != raw.size() || !digits || whole > (int64_t(1) << 52)) return false;
  double v = double(whole) + double(frac) / double(scale);
  out = neg ? -v : v;
  return true;
}

// Text of plain ASCII bytes reads the same in every code page.
bool DbfRowSource::plainText(int column, std::string_view& text) const {
  const Column& c = cols_[size_t(column)];
  if (c.type != 'C' || c.nullable || !recno_) return false;
  std::string_view raw = rec_.rawField(column);
  for (char ch : raw)
    if (static_cast<unsigned char>(ch) >= 0x80 || ch == 0) return false;
  text = raw;
  return true;
}

void DbfRowSource::update(uint32_t recno, const std::vector<std::pair<int, Value>>& values) {
  last_ = {};
  dbf::Record r = table_->read(recno);
  for (const auto& [i, v] : values) r.set(i, v);
  table_->write(r);
  recno_ = 0;
}

bool DbfRowSource::locksRows() const { return table_->mode() == dbf::OpenMode::Shared && !table_->fileLocked(); }

bool DbfRowSource::lockRow(uint32_t recno) {
  bool took = table_->lockForChange(recno);
  recno_ = 0;  // read again, under the lock
  return took;
}

void DbfRowSource::unlockRow(uint32_t recno) { table_->unlock(recno); }

void DbfRowSource::validate(const std::vector<std::pair<int, Value>>& values) {
  dbf::Record r = table_->blank();
  for (const auto& [i, v] : values) r.set(i, v);
}

void DbfRowSource::remove(uint32_t recno) {
  last_ = {};
  table_->setDeleted(recno, true);
  recno_ = 0;
}

uint32_t DbfRowSource::insert(const std::vector<std::pair<int, Value>>& values) {
  last_ = {};
  dbf::Record r = table_->blank();
  for (const auto& [i, v] : values) r.set(i, v);
  recno_ = 0;
  return table_->append(r);
}

// ---- MemoryRowSource ----

MemoryRowSource::MemoryRowSource(std::vector<Column> columns, std::vector<std::vector<Value>> rows, bool writable)
    : cols_(std::move(columns)), rows_(std::move(rows)), deleted_(rows_.size(), false), writable_(writable) {
  repack();
}

void MemoryRowSource::pack(size_t row, size_t column) {
  if (column >= rows_[row].size()) return;
  const Value& v = rows_[row][column];
  if (isText(cols_, int(column))) {
    TextCell& cell = texts_[column][row];
    if (cell.size != kNoText) liveBytes_ -= (cell.size & ~kHasZero) + 1;
    cell = TextCell{};
    if (v.isNull()) return;
    TextOrder& o = order_[column];
    if (v.kind() != Kind::Character) {
      if (v.isText()) o.ascii = false;  // compared under the collation, not kept here
      return;
    }
    const std::string& t = v.str();
    for (char ch : t) {
      const auto u = static_cast<unsigned char>(ch);
      if (u >= 0x80) o.ascii = false;
      if (u < 0x20) o.tidy = false;
    }
    if (!t.empty() && t.back() == ' ') o.tidy = false;
    o.length = o.length == -2 || o.length == int64_t(t.size()) ? int64_t(t.size()) : -1;
    // Offsets are 32 bits: beyond that the value itself is read.
    if (t.size() >= kHasZero || arena_.size() + t.size() + 1 >= kNoText) return;
    cell.at = uint32_t(arena_.size());
    cell.size = uint32_t(t.size()) | (t.find('\0') != std::string::npos ? kHasZero : 0);
    arena_ += t;
    arena_ += '\0';
    liveBytes_ += t.size() + 1;
  } else {
    const bool ok = !v.isNull() && v.kind() == Kind::Numeric;
    isNumber_[column][row] = ok ? 1 : 0;
    numbers_[column][row] = ok ? v.toDouble() : 0;
  }
}

void MemoryRowSource::packRow(size_t row) {
  for (size_t c = 0; c < cols_.size(); ++c) pack(row, c);
}

void MemoryRowSource::repack() {
  arena_.clear();
  liveBytes_ = 0;
  texts_.assign(cols_.size(), {});
  numbers_.assign(cols_.size(), {});
  isNumber_.assign(cols_.size(), {});
  order_.assign(cols_.size(), {});
  for (size_t c = 0; c < cols_.size(); ++c) {
    if (isText(cols_, int(c))) texts_[c].resize(rows_.size());
    else {
      numbers_[c].resize(rows_.size());
      isNumber_[c].resize(rows_.size());
    }
  }
  for (size_t r = 0; r < rows_.size(); ++r) packRow(r);
}

bool MemoryRowSource::load(uint32_t recno) {
  if (recno == 0 || recno > rows_.size()) {
    recno_ = 0;
    return false;
  }
  recno_ = recno;
  return true;
}

void MemoryRowSource::prefetch(uint32_t recno) const {
  if (recno == 0 || recno > rows_.size()) return;
  const size_t r = recno - 1;
  bool first = true;
  for (const auto& col : texts_) {
    if (col.empty()) continue;
    __builtin_prefetch(&col[r]);
    // A row's texts lie together: the first one's place finds them all.
    if (first && col[r].size != kNoText) __builtin_prefetch(arena_.data() + col[r].at);
    first = false;
  }
}

Value MemoryRowSource::value(int column) const {
  if (!recno_ || column < 0 || size_t(column) >= cols_.size()) return Value::null();
  return rows_[recno_ - 1][size_t(column)];
}

bool MemoryRowSource::number(int column, double& out) const {
  if (!recno_ || column < 0 || size_t(column) >= cols_.size() || isText(cols_, column)) return false;
  if (!isNumber_[size_t(column)][recno_ - 1]) return false;
  out = numbers_[size_t(column)][recno_ - 1];
  return true;
}

bool MemoryRowSource::plainText(int column, std::string_view& text) const {
  if (!recno_ || column < 0 || size_t(column) >= cols_.size()) return false;
  if (!isText(cols_, column)) {
    const Value& v = rows_[recno_ - 1][size_t(column)];
    if (v.isNull() || v.kind() != Kind::Character) return false;
    text = v.str();
    return true;
  }
  const TextCell& cell = texts_[size_t(column)][recno_ - 1];
  if (cell.size == kNoText) return false;
  text = std::string_view(arena_.data() + cell.at, cell.size & ~kHasZero);
  return true;
}

bool MemoryRowSource::binaryOrdered(int column) const {
  if (column < 0 || size_t(column) >= cols_.size() || !isText(cols_, column)) return false;
  const TextOrder& o = order_[size_t(column)];
  return o.ascii && (o.length != -1 || o.tidy);
}

bool MemoryRowSource::terminatedText(int column, std::string_view& text) const {
  if (!recno_ || column < 0 || size_t(column) >= cols_.size() || !isText(cols_, column)) return false;
  const TextCell& cell = texts_[size_t(column)][recno_ - 1];
  if (cell.size == kNoText || (cell.size & kHasZero)) return false;
  text = std::string_view(arena_.data() + cell.at, cell.size);
  return true;
}

void MemoryRowSource::update(uint32_t recno, const std::vector<std::pair<int, Value>>& values) {
  if (!writable_) readOnly();
  if (recno == 0 || recno > rows_.size()) throw Error::of(err::RecordOutOfRange);
  for (const auto& [i, v] : values) {
    rows_[recno - 1][size_t(i)] = v;
    pack(recno - 1, size_t(i));
  }
  // Texts written over leave their old bytes behind: once those outweigh
  // the live ones, the arena is laid out again.
  if (arena_.size() > 2 * liveBytes_ + 4096) repack();
}

void MemoryRowSource::remove(uint32_t recno) {
  if (!writable_) readOnly();
  if (recno == 0 || recno > rows_.size()) throw Error::of(err::RecordOutOfRange);
  deleted_[recno - 1] = true;
}

uint32_t MemoryRowSource::insert(const std::vector<std::pair<int, Value>>& values) {
  if (!writable_) readOnly();
  std::vector<Value> row;
  for (const Column& c : cols_) {
    switch (c.type) {
      case 'C': case 'V': row.push_back(Value::character(std::string(size_t(c.width), ' '))); break;
      case 'M': row.push_back(Value::memo("")); break;
      case 'D': row.push_back(Value::date(0)); break;
      case 'T': row.push_back(Value::datetime(0)); break;
      case 'L': row.push_back(Value::logical(false)); break;
      case 'I': row.push_back(Value::integer(0)); break;
      case 'Y': row.push_back(Value::currency(0)); break;
      default: row.push_back(Value::number(0, c.width, c.decimals)); break;
    }
  }
  for (const auto& [i, v] : values) row[size_t(i)] = v;
  rows_.push_back(std::move(row));
  deleted_.push_back(false);
  for (size_t c = 0; c < cols_.size(); ++c) {
    if (isText(cols_, int(c))) texts_[c].emplace_back();
    else {
      numbers_[c].push_back(0);
      isNumber_[c].push_back(0);
    }
  }
  packRow(rows_.size() - 1);
  return uint32_t(rows_.size());
}

}  // namespace xb::sql
