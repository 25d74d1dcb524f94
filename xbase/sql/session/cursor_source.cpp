// CursorRowSource lives with the binding to the work areas: only programs that
// read work areas (and so link the cursor layer) pull it in.
#include <algorithm>

#include "xbase/data/cursor.h"
#include "xbase/sql/row_source.h"
#include "xbase/sql/tag_seek.h"
#include "xbase/value/error.h"

namespace xb::sql {

namespace {
std::vector<Column> columnsOfFields(const std::vector<dbf::FieldDef>& fields) {
  std::vector<Column> cols;
  cols.reserve(fields.size());
  for (const auto& f : fields) cols.push_back({f.name, f.type, f.width, f.decimals, f.nullable});
  return cols;
}
}  // namespace

// ---- CursorRowSource ----

CursorRowSource::CursorRowSource(Cursor& cursor)
    : cursor_(cursor), cols_(columnsOfFields(cursor.fields())), tags_(std::make_unique<TagSeeker>()) {
  reset();
}

void CursorRowSource::reset() {
  RowSource::reset();
  probed_.clear();
  // The tags of the cursor's table as they are now (INDEX ON may have added some).
  tagged_ = cursor_.table();
  if (tagged_) tags_->bind(*tagged_);
}

bool CursorRowSource::canSeek(int column) const {
  return (tagged_ && tags_->serves(column)) || RowSource::canSeek(column);
}

// With rows pending, the tag's answer is completed by them, so it is a superset.
bool CursorRowSource::seekExact(int column) const {
  if (!tagged_ || !tags_->serves(column)) return true;
  return tags_->exact(column) && !cursor_.hasPending();
}

double CursorRowSource::randomReadCost() const { return tagged_ ? 50 : 1; }

double CursorRowSource::matchesPerKey(int column) {
  if (tagged_ && tags_->serves(column)) {
    if (probed_.size() < cols_.size()) probed_.resize(cols_.size(), -1);
    if (probed_[size_t(column)] >= 0) return probed_[size_t(column)];
    // As the table's own source would estimate it, from the tag.
    uint32_t n = count();
    constexpr uint32_t kProbes = 16;
    uint32_t step = std::max<uint32_t>(1, n / kProbes);
    double total = 0;
    int probes = 0;
    std::vector<uint32_t> found;
    for (uint32_t r = 1 + step / 2; r <= n && probes < int(kProbes); r += step) {
      if (!load(r)) continue;
      Value v = value(column);
      if (v.isNull()) continue;
      if (!tags_->seek(column, {KeyBound{'=', false, v}}, found, n / 4)) return RowSource::matchesPerKey(column);
      total += double(std::max<size_t>(1, found.size()));
      ++probes;
    }
    if (probes) return probed_[size_t(column)] = total / probes;
  }
  return RowSource::matchesPerKey(column);
}

double CursorRowSource::countMatches(int column, const std::vector<KeyBound>& bounds, double limit) {
  if (!tagged_ || !tags_->serves(column)) return -1;
  std::vector<uint32_t> found;
  if (!tags_->seek(column, bounds, found, size_t(std::max(0.0, limit)))) return -1;
  return double(found.size() + cursor_.pendingRecnos().size());
}

void CursorRowSource::seek(int column, const std::vector<KeyBound>& bounds, std::vector<uint32_t>& out) {
  if (tagged_ && tags_->serves(column) && tags_->seek(column, bounds, out)) {
    if (!cursor_.hasPending()) return;
    // Stored entries of buffered rows are stale; every pending row joins.
    std::vector<uint32_t> pend = cursor_.pendingRecnos();
    std::erase_if(out, [&](uint32_t r) { return std::binary_search(pend.begin(), pend.end(), r); });
    out.insert(out.end(), pend.begin(), pend.end());
    std::sort(out.begin(), out.end());
    return;
  }
  RowSource::seek(column, bounds, out);
}

CursorRowSource::~CursorRowSource() {
  try {
    cursor_.loadRecord(cursor_.eof() ? 0 : cursor_.recno());
  } catch (const Error&) {
    // the row stays as the last read left it; the pointer itself never moved
  }
}

uint32_t CursorRowSource::count() { return cursor_.storedCount(); }

bool CursorRowSource::load(uint32_t recno) {
  if (!cursor_.loadRecord(recno) || recno == 0) {
    recno_ = 0;
    return false;
  }
  recno_ = recno;
  return true;
}

bool CursorRowSource::deleted() const { return cursor_.recordDeleted(); }
Value CursorRowSource::value(int column) const { return cursor_.fieldValue(column); }
bool CursorRowSource::writable() const { return !cursor_.readOnly(); }

void CursorRowSource::update(uint32_t recno, const std::vector<std::pair<int, Value>>& values) {
  if (!cursor_.loadRecord(recno)) throw Error::of(err::RecordOutOfRange);
  recno_ = recno;
  cursor_.writeFields(values);
}

bool CursorRowSource::locksRows() const {
  dbf::Table* t = cursor_.table();
  return t && cursor_.buffering() == 1 && t->mode() == dbf::OpenMode::Shared && !t->fileLocked();
}

bool CursorRowSource::lockRow(uint32_t recno) {
  if (!cursor_.loadRecord(recno)) return false;
  recno_ = 0;
  return cursor_.lockRowForChange() != 0;
}

void CursorRowSource::unlockRow(uint32_t recno) { cursor_.releaseRowLock(recno); }

void CursorRowSource::remove(uint32_t recno) {
  if (!cursor_.loadRecord(recno)) throw Error::of(err::RecordOutOfRange);
  recno_ = recno;
  cursor_.markDeleted(true);
}

uint32_t CursorRowSource::insert(const std::vector<std::pair<int, Value>>& values) {
  recno_ = 0;
  return cursor_.appendRecord(values);
}

}  // namespace xb::sql
