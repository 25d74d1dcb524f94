// CursorRowSource lives apart from the other sources: only programs that
// read work areas (and so link the cursor layer) pull it in.
#include "xbase/data/cursor.h"
#include "xbase/sql/row_source.h"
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

CursorRowSource::CursorRowSource(Cursor& cursor) : cursor_(cursor), cols_(columnsOfFields(cursor.fields())) {}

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
