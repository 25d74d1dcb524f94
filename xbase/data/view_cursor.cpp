#include "xbase/data/view_cursor.h"

#include <filesystem>

#include "xbase/data/session.h"
#include "xbase/dbc/database.h"
#include "xbase/os/files.h"
#include "xbase/value/error.h"

#if XB_DBC_VIEWS
#include "xbase/dbc/view.h"
#endif

namespace xb {

namespace {

constexpr int kUncommitted = 1545;

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& ch : r)
    if (ch >= 'a' && ch <= 'z') ch = char(ch - 32);
  return r;
}

// Runs `f` with the container: the open one of the runtime, else one opened
// shared for the call.
template <class F>
auto withDatabase(const std::string& path, F&& f) {
  dbc::Database* db = dbc::databases().byPath(path);
  std::unique_ptr<dbc::Database> own;
  if (!db) {
    own = dbc::Database::open(path, false);
    db = own.get();
  }
  return f(*db);
}

#if !XB_DBC_VIEWS
[[noreturn]] void noViews() {
  throw Error(err::FunctionArgument, "Local views need the SQL engine, which this build lacks.");
}
#endif

}  // namespace

std::unique_ptr<ViewCursor> ViewCursor::open(const std::string& dbcPath, std::string_view view, bool noUpdate) {
  std::unique_ptr<ViewCursor> c(new ViewCursor());
  c->dbcPath_ = dbcPath;
  c->view_ = upper(view);
  c->noUpdate_ = noUpdate;
  c->fetch();
  return c;
}

ViewCursor::~ViewCursor() {
  try {
    close();
  } catch (...) {
  }
}

void ViewCursor::close() {
  if (inner_) inner_->close();
}

void ViewCursor::beforeClose() {
  if (!inner_ || !inner_->hasPending()) return;
  if (!rowMode())
    throw Error(1545, "Table buffer for alias \"" + alias() + "\" contains uncommitted changes.");
  if (!tableUpdate(1, false)) throw lastError_ ? *lastError_ : Error(1585, "Update conflict.");
}

void ViewCursor::fetch() {
#if XB_DBC_VIEWS
  sql::Result r = withDatabase(dbcPath_, [&](dbc::Database& db) { return dbc::queryView(db, view_); });
  // The temporary table's own field names are short; the work area shows
  // the view's names, long ones too.
  std::vector<FieldDef> inner, shown;
  for (size_t i = 0; i < r.columns.size(); ++i) {
    const sql::Column& col = r.columns[i];
    FieldDef f = dbf::field("F" + std::to_string(i + 1), col.type, col.width, col.decimals, col.nullable);
    if (f.type == 'C' && f.width <= 0) f.width = 1;
    inner.push_back(f);
    f.name = upper(col.name);
    shown.push_back(f);
  }
  int mode = inner_ ? inner_->buffering() : 3;
  auto fresh = DbfCursor::createTemporary(inner);
  for (const auto& row : r.rows) {
    std::vector<std::pair<int, Value>> vals;
    for (size_t i = 0; i < row.size() && i < inner.size(); ++i) vals.emplace_back(int(i), row[i]);
    fresh->appendRecord(vals);
  }
  fresh->flush();
  fresh->setBuffering(mode);
  if (inner_) inner_->close();
  inner_ = std::move(fresh);
  columns_ = r.columns;
  fields_ = std::move(shown);
  lastError_.reset();
#else
  noViews();
#endif
}

void ViewCursor::requery() {
  if (hasPending())
    throw Error(kUncommitted, "Table buffer for alias \"" + alias() + "\" contains uncommitted changes.");
  fetch();
  goTop();
}

void ViewCursor::setBuffering(int mode) {
  if (mode == 1) throw Error::of(err::FunctionArgument);
  inner_->setBuffering(mode);
}

bool ViewCursor::loadRecord(uint32_t recno) {
  // Row buffering: leaving a changed row sends it first.
  if (rowWritesHeld()) {
    // The rows read for display leave the inner buffer as it is too.
    struct Hold {
      Cursor& c;
      explicit Hold(Cursor& x) : c(x) { c.holdRowWrites(true); }
      ~Hold() { c.holdRowWrites(false); }
    } hold(*inner_);
    return inner_->loadRecord(recno);
  }
  if (rowMode() && !sending_ && inner_->hasPending()) {
    uint32_t r = inner_->recnoOfShown(inner_->nextModified(0));
    if (r != recno && !send(r, false)) throw *lastError_;
  }
  return inner_->loadRecord(recno);
}

void ViewCursor::writeFields(const std::vector<std::pair<int, Value>>& values) { inner_->writeFields(values); }

uint32_t ViewCursor::appendRecord(const std::vector<std::pair<int, Value>>& values) {
  if (rowMode() && inner_->hasPending()) loadRecord(0);
  return inner_->appendRecord(values);
}

void ViewCursor::markDeleted(bool deleted) { inner_->markDeleted(deleted); }

bool ViewCursor::send(uint32_t recno, bool force) {
#if XB_DBC_VIEWS
  (void)force;  // the base row is always checked against the fetched one
  struct Flag {
    bool& f;
    explicit Flag(bool& x) : f(x) { f = true; }
    ~Flag() { f = false; }
  } flag(sending_);
  const uint32_t keep = inner_->loadedRecno();
  if (!inner_->loadRecord(recno)) return true;
  const bool appended = inner_->shownRecno(recno) < 0;
  const bool deleted = inner_->recordDeleted();
  std::vector<Value> oldRow, nowRow;
  for (int i = 0; i < fieldCount(); ++i) {
    oldRow.push_back(inner_->oldValue(i));
    nowRow.push_back(inner_->fieldValue(i));
  }
  try {
    withDatabase(dbcPath_, [&](dbc::Database& db) {
      if (appended && deleted) return 0u;  // added and removed again: nothing to send
      if (appended) return dbc::insertViewRow(db, view_, columns_, nowRow);
      if (deleted) return dbc::deleteViewRow(db, view_, columns_, oldRow);
      sql::Result fetched;
      fetched.columns = columns_;
      fetched.rows.push_back(oldRow);
      return dbc::updateView(db, view_, fetched, {nowRow});
    });
  } catch (const Error& e) {
    lastError_ = e;
    inner_->loadRecord(keep);
    return false;
  }
  // Sent: the row leaves the buffer as it now stands.
  bool ok = inner_->tableUpdate(0, true);
  if (!ok && inner_->lastUpdateError()) lastError_ = *inner_->lastUpdateError();
  inner_->loadRecord(keep);
  return ok;
#else
  (void)recno;
  (void)force;
  noViews();
#endif
}

bool ViewCursor::tableUpdate(int rows, bool force, std::vector<int64_t>* failed) {
  lastError_.reset();
  if (rows < 0 || rows > 2) throw Error::of(err::FunctionArgument);
  std::vector<uint32_t> todo;
  if (rows == 0 && !rowMode()) {
    if (inner_->isPending(inner_->loadedRecno())) todo.push_back(inner_->loadedRecno());
  } else {
    for (int64_t m = inner_->nextModified(0); m != 0; m = inner_->nextModified(m)) todo.push_back(inner_->recnoOfShown(m));
  }
  bool ok = true;
  for (uint32_t r : todo) {
    if (send(r, force)) continue;
    ok = false;
    if (failed) failed->push_back(inner_->shownRecno(r));
    if (rows != 2) break;
  }
  return ok;
}

int requery(std::string_view alias) {
  Cursor& c = alias.empty() ? session().needCurrent() : session().need(alias);
  auto* v = dynamic_cast<ViewCursor*>(&c);
  if (!v) throw Error::of(err::FunctionArgument);
  v->requery();
  return 1;
}

std::optional<ViewName> findView(std::string_view useName) {
  std::string name(useName);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (auto bang = name.find('!'); bang != std::string::npos) {
    std::string db = name.substr(0, bang), view = name.substr(bang + 1);
    std::string path;
    if (dbc::Database* open = dbc::databases().byName(db)) {
      path = open->path();
    } else {
      auto found = os::findFile(db, "dbc");
      if (!found) throw Error(err::FileNotFound, "File '" + db + ".dbc' does not exist.");
      path = *found;
    }
    bool isView = withDatabase(path, [&](dbc::Database& d) { return d.find("View", view).has_value(); });
    if (!isView) return std::nullopt;  // database!table: the member table's file
    return ViewName{path, view};
  }
  if (name.find_first_of("/\\.") != std::string::npos) return std::nullopt;
  dbc::Database* cur = dbc::databases().current();
  if (!cur || !cur->find("View", name)) return std::nullopt;
  return ViewName{cur->path(), name};
}

}  // namespace xb
