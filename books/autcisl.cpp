// The reservation table `autcisl` and the reservation steps of autcis. The
// table's layout and the locks taken are in FORMAT.md beside this file.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "books/autcis.h"
#include "books/books_util.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "frame/userlog.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/odbc/adapter.h"
#include "xbase/odbc/odbc.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
namespace fs = std::filesystem;

std::vector<xb::dbf::FieldDef> autcislFields() {
  return {xb::dbf::field("doklad", 'C', 16), xb::dbf::field("ine", 'C', 16),      xb::dbf::field("oth", 'C', 16),
          xb::dbf::field("typobratu", 'C', 6), xb::dbf::field("blok", 'L', 1),    xb::dbf::field("primcislo", 'I', 4),
          xb::dbf::field("datcas", 'T', 8)};
}

namespace {

// How long a reservation step waits for a lock another user holds. A step
// holds its locks only for a few reads and writes, so a longer wait means a
// stuck user; the step then gives up rather than number without the lock.
constexpr auto kLockWait = std::chrono::seconds(20);

// One row of `autcisl`, by name.
struct Slot {
  bool deleted = false, blok = false;
  std::string doklad, ine, oth, typ;
  int64_t prim = 0;
  int64_t datcas = 0;
};

// The DBF file behind a work area when it is the shared table itself (a
// cursor of a server table keeps its rows in a temporary table of its own).
xb::dbf::Table* sharedTable(xb::Cursor& c) {
  auto* d = dynamic_cast<xb::DbfCursor*>(&c);
  return d && !d->temporary() ? d->table() : nullptr;
}

// The open `autcisl` work area with its DBF table when it has one (a table
// of the firm's SQL database has no engine locks; its cursor writes back).
class Autcisl {
 public:
  explicit Autcisl(xb::Cursor& c) : c_(c), t_(sharedTable(c)) {}
  ~Autcisl() {
    try {
      if (t_ && (flocked_ || !locked_.empty())) t_->unlockAll();
    } catch (const xb::Error&) {
    }
  }

  uint32_t count() { return t_ ? t_->recordCount() : c_.reccount(); }

  Slot read(uint32_t r) {
    Slot s;
    auto txt = [](const Value& v) { return v.isText() ? xb::rtrim(v.str()) : std::string(); };
    if (t_) {
      xb::dbf::Record rec = t_->read(r);
      auto f = [&](const char* n) { return rec.fieldIndex(n) >= 0 ? rec.field(n) : Value(); };
      s.deleted = rec.deleted();
      fill(s, f("doklad"), f("ine"), f("oth"), f("typobratu"), f("blok"), f("primcislo"), f("datcas"), txt);
    } else {
      c_.go(r);
      auto f = [&](const char* n) { return c_.hasField(n) ? c_.get(n) : Value(); };
      s.deleted = c_.deleted();
      fill(s, f("doklad"), f("ine"), f("oth"), f("typobratu"), f("blok"), f("primcislo"), f("datcas"), txt);
    }
    return s;
  }

  // Writes every column of row `r` and clears its delete mark in one write.
  void write(uint32_t r, const Slot& s) {
    auto vals = values(s);
    if (t_) {
      xb::dbf::Record rec = t_->read(r);
      for (const auto& [n, v] : vals)
        if (rec.fieldIndex(n) >= 0) rec.set(n, v);
      rec.setDeleted(false);
      t_->write(rec);
      return;
    }
    c_.go(r);
    for (const auto& [n, v] : vals)
      if (c_.hasField(n)) c_.replace(n, v);
    if (c_.deleted()) c_.recallCurrent();
    save();
  }

  void setBlok(uint32_t r, bool on) {
    if (t_) {
      xb::dbf::Record rec = t_->read(r);
      rec.set("blok", Value::logical(on));
      t_->write(rec);
      return;
    }
    c_.go(r);
    c_.replace("blok", Value::logical(on));
    save();
  }

  void remove(uint32_t r) {
    if (t_) {
      t_->setDeleted(r, true);
      return;
    }
    c_.go(r);
    c_.deleteCurrent();
    save();
  }

  void append(const Slot& s) {
    auto vals = values(s);
    if (t_) {
      xb::dbf::Record rec = t_->blank();
      for (const auto& [n, v] : vals)
        if (rec.fieldIndex(n) >= 0) rec.set(n, v);
      t_->append(rec);
      return;
    }
    std::vector<std::pair<int, Value>> byIndex;
    for (const auto& [n, v] : vals)
      if (c_.hasField(n)) byIndex.emplace_back(c_.fieldIndex(n), v);
    c_.append(byIndex);
    save();
  }

  // The row lock of `r`, waited for; false when another user keeps it.
  bool lockRow(uint32_t r) {
    if (!t_) return true;
    if (!waitFor([&] { return t_->rlock(r); })) return false;
    locked_.push_back(r);
    return true;
  }
  // The row lock of `r` if it is free now.
  bool tryLockRow(uint32_t r) {
    if (!t_) return true;
    if (!t_->rlock(r)) return false;
    locked_.push_back(r);
    return true;
  }
  void unlockRow(uint32_t r) {
    if (!t_) return;
    t_->unlock(r);
    std::erase(locked_, r);
  }
  bool lockFile() {
    if (!t_) return true;
    if (!waitFor([&] { return t_->flock(); })) return false;
    flocked_ = true;
    return true;
  }
  void unlockFile() {
    if (!t_ || !flocked_) return;
    t_->unlockAll();
    flocked_ = false;
    locked_.clear();
  }

 private:
  template <class T>
  static void fill(Slot& s, const Value& d, const Value& i, const Value& o, const Value& t, const Value& b,
                   const Value& p, const Value& dt, T txt) {
    s.doklad = txt(d);
    s.ine = txt(i);
    s.oth = txt(o);
    s.typ = txt(t);
    s.blok = !b.isNull() && b.kind() == xb::Kind::Logical && b.asBool();
    s.prim = !p.isNull() && p.isNumeric() ? int64_t(p.toDouble()) : 0;
    s.datcas = !dt.isNull() && dt.kind() == xb::Kind::DateTime ? dt.dtMs() : 0;
  }
  static std::vector<std::pair<std::string, Value>> values(const Slot& s) {
    return {{"doklad", Value::character(s.doklad)}, {"ine", Value::character(s.ine)},
            {"oth", Value::character(s.oth)},       {"typobratu", Value::character(s.typ)},
            {"blok", Value::logical(s.blok)},       {"primcislo", Value::integer(s.prim)},
            {"datcas", Value::datetime(s.datcas)}};
  }
  void save() {
    if (c_.buffering() > 1) c_.tableUpdate(1, true);
  }
  template <class F>
  static bool waitFor(F&& tryOnce) {
    auto until = std::chrono::steady_clock::now() + kLockWait;
    for (int n = 0;; ++n) {
      if (tryOnce()) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(n < 50 ? 1 : 5));
    }
  }
  xb::Cursor& c_;
  xb::dbf::Table* t_;
  std::vector<uint32_t> locked_;
  bool flocked_ = false;
};

// The server connection of a work area of the firm database's table; 0 for
// any other cursor.
int serverHandle(xb::Cursor& c) {
  auto* a = dynamic_cast<xb::odbc::AdapterCursor*>(&c);
  return a && a->owner() ? a->owner()->dataSource : 0;
}

// Whether `autcisl` is a local table: the firm keeps no SQL database, or its
// database has no such table (as opendbf decides; not knowing counts as no).
bool localAutcisl() {
  auto app = oapp();
  SqlBackend* be = sqlBackend();
  if (!app || !app->lsql || !be) return true;
  const double h = xb::vars().type("nsqlhandle") == 'N' ? xb::setting<double>("nsqlhandle", 0) : app->sqlhndl;
  std::optional<long> n;
  try {
    n = be->tableCount(h, "autcisl");
  } catch (const xb::Error&) {
  }
  return n && *n == 0;
}

// The shared `autcisl` open in the current session (opened without buffering
// when it is not); nullptr when it cannot be opened. On a firm kept on SQL
// Server the table is the database's: when its rows cannot be read (another
// workstation's change held past the lock wait) there is none, and `why`
// says so; a local file of that name never stands in for it, as its
// reservations would be seen by no other workstation.
xb::Cursor* openAutcisl(std::string* why = nullptr) {
  auto& s = xb::session();
  if (xb::Cursor* c = s.cursor("autcisl")) {
    if (sharedTable(*c) || c->hasPending()) return c;
    // a server table's cursor holds the rows as fetched: fetch them again,
    // so that other users' reservations count
    s.closeAlias("autcisl");
  }
  xb::SelectGuard keep;
  const bool opened = opendbf(Value::character("autcisl"), Value::number(1));
  xb::Cursor* c = opened ? s.cursor("autcisl") : nullptr;
  if ((!c || !serverHandle(*c)) && !localAutcisl()) {
    if (c) s.closeAlias("autcisl");
    if (why) *why = "tabuľku autcisl sa nepodarilo načítať zo servera.";
    return nullptr;
  }
  return c;
}

std::string key(const std::string& s) { return xb::alltrim(s); }

}  // namespace

void autcis::pripravautcisl() {
  auto& s = xb::session();
  xb::SelectGuard keep;
  if (!s.used("autcisl")) {
    std::string path = xb::os::resolve("autcisl.dbf");
    if (!fs::is_regular_file(path)) createTableOnce(path, autcislFields());
  }
  if (!opendbf(Value::character("autcisl"), Value::number(1))) return;
  // older tables lack `datcas` and `oth`: added when the table can be had alone
  const std::pair<const char*, xb::FieldDef> wanted[] = {{"datcas", xb::dbf::field("datcas", 'T', 8)},
                                                         {"oth", xb::dbf::field("oth", 'C', 10)}};
  for (const auto& [name, def] : wanted) {
    xb::Cursor* c = s.cursor("autcisl");
    if (!c || c->hasField(name) || !sharedTable(*c)) continue;
    std::string file = c->sourcePath();
    s.closeAlias("autcisl");
    try {
      // another user holding the table makes the exclusive open fail: stay as is
      xb::dbf::Table::open(file, xb::dbf::OpenMode::Exclusive)->close();
      xb::dbf::alterTable(file, {xb::dbf::addColumn(def)});
    } catch (const xb::Error&) {
    }
    if (!opendbf(Value::character("autcisl"), Value::number(1))) return;
  }
  if (casnuluj <= 0) return;
  xb::Cursor* c = s.cursor("autcisl");
  if (!c) return;
  try {
    Autcisl a(*c);
    const int64_t limit = xb::rt().clock.now() - int64_t(casnuluj * 1000);
    for (uint32_t r = 1, n = a.count(); r <= n; ++r) {
      Slot row = a.read(r);
      if (row.deleted || row.datcas >= limit) continue;
      // a row another user is taking right now is left for a later purge
      if (!a.tryLockRow(r)) continue;
      row = a.read(r);
      if (!row.deleted && row.datcas < limit) a.remove(r);
      a.unlockRow(r);
    }
  } catch (const xb::Error&) {
  }
}

namespace {

enum class Reuse { Free, Taken, Unknown };

}  // namespace

// Whether the freed numbers now in cndokcislo, cninecislo, cnothcislo were
// saved meanwhile by another way.
static Reuse reuseCheck(autcis& o) {
  if (o.lsql) {
    auto app = oapp();
    const double h = app ? app->sqlhndl2 : 0;
    bool unknown = false;
    for (int i = 0; i < 3; ++i) {
      autcis::Series s = o.series(i);
      if (!*s.on) continue;
      std::optional<int64_t> n = sqlCountEqual(h, o.cnacisdbf, *s.column, xb::alltrim(*s.next));
      if (!n) unknown = true;
      else if (*n > 0) return Reuse::Taken;
    }
    // a count that failed may hide the number in the target: not handed out now
    return unknown ? Reuse::Unknown : Reuse::Free;
  }
  int i = o.dokautcis ? 0 : o.othautcis ? 2 : 1;
  autcis::Series s = o.series(i);
  return dbfHolds(o.cnacisdbf, *s.column, *s.next) ? Reuse::Taken : Reuse::Free;
}

// A new number must not be one that a row of the key still holds (a freed row
// skipped above, say): such a number, and one found taken in the target
// after it, is followed by the next one. `rows` are the table's rows.
static void avoidRows(autcis& o, const std::vector<Slot>& rows, const std::string& k) {
  std::vector<Slot> live;
  for (const Slot& row : rows)
    if (!row.deleted && key(row.typ) == k) live.push_back(row);
  for (int i = 0; i < 3; ++i) {
    autcis::Series s = o.series(i);
    if (!*s.on) continue;
    auto held = [&](const std::string& number) {
      const std::string want = xb::alltrim(number);
      for (const auto& row : live) {
        const std::string& have = i == 0 ? row.doklad : i == 1 ? row.ine : row.oth;
        if (!want.empty() && xb::alltrim(have) == want) return true;
      }
      return false;
    };
    if (!held(*s.next)) continue;
    for (int guard = 0; guard < 100000; ++guard) {
      *s.last = xb::alltrim(*s.next);
      o.pridaj(i);
      if (held(*s.next)) continue;
      if (!xb::alltrim(o.cnacisdbf).empty() && o.lspatnakontrola && o.taken(i)) continue;
      break;
    }
  }
}

// The new reserved row of key `k` from the table's rows (deleted ones
// included): the highest primcislo, the newest reservation of the key and the
// new numbers. The caller holds the table against other users while it makes
// and writes the row. `takeOth` copies the newest row's `oth` to csothcislo too.
static Slot newBlokRow(autcis& o, const std::vector<Slot>& rows, const std::string& k, bool takeOth) {
  int64_t top = 0;
  std::optional<Slot> newest;
  for (const Slot& row : rows) {
    // deleted rows count too: a primcislo is never given twice, so an
    // object whose row was deleted never reaches another user's row
    top = std::max(top, row.prim);
    if (row.deleted) continue;
    // a freed row still here was skipped (its count failed, or another user
    // held it): the new number follows it too, so it is never made twice
    if (key(row.typ) == k && (!newest || row.prim > newest->prim)) newest = row;
  }
  o.aktprimcislo = top + 1;
  o.lnotblok = true;
  if (newest) {
    o.csdokcislo = newest->doklad;
    o.csinecislo = newest->ine;
    if (takeOth) o.csothcislo = newest->oth;
  }
  o.pridajcislo();
  avoidRows(o, rows, k);
  Slot mine;
  mine.blok = true;
  mine.doklad = o.cndokcislo;
  mine.ine = o.cninecislo;
  mine.oth = o.cnothcislo;
  mine.typ = o.ctypobratu;
  mine.prim = o.aktprimcislo;
  mine.datcas = xb::rt().clock.now();
  return mine;
}

// The new reserved row written while the caller holds the file lock, which
// is let go at the end.
static void addBlokRow(autcis& o, Autcisl& a, const std::string& k, bool takeOth) {
  std::vector<Slot> rows;
  uint32_t recycled = 0;
  for (uint32_t r = 1, n = a.count(); r <= n; ++r) {
    rows.push_back(a.read(r));
    if (rows.back().deleted && !recycled) recycled = r;
  }
  Slot mine = newBlokRow(o, rows, k, takeOth);
  if (recycled) a.write(recycled, mine);
  else a.append(mine);
  a.unlockFile();
}

namespace {

// The firm database's own `autcisl`. The server has no engine locks: each
// reservation step is one server transaction whose first read takes update
// and range locks on the table's rows (UPDLOCK, HOLDLOCK), so another
// workstation's step waits at that read until the first one commits. A step
// that cannot get its locks (a lock wait past the statement timeout, chosen
// as a deadlock victim) is undone and tried again until kLockWait has passed;
// after that it reserves nothing and says why.
class ServerAutcisl {
 public:
  ServerAutcisl(xb::Cursor& c, int h) : h_(h), conn_(xb::odbc::connection(h)) {
    oth_ = c.hasField("oth");
    datcas_ = c.hasField("datcas");
    order_ = c.hasField("id_riadok") ? "id_riadok" : "primcislo";
  }

  // The server connection of a work area of the database's table; 0 for any
  // other cursor.
  static int handleOf(xb::Cursor& c) { return serverHandle(c); }

  // Runs `step` (true: done, false: a statement failed) in one transaction,
  // again after a failure until the wait is over. The object's numbers are
  // put back before each new try. False when no try got through.
  template <class Step>
  bool inTransaction(autcis& o, Step&& step) {
    if (!conn_) return false;
    struct Numbers {
      std::string last[3], next[3];
      double value[2] = {0, 0};
      bool lnotblok = false;
      double aktprimcislo = 0;
    } keep;
    for (int i = 0; i < 3; ++i) {
      autcis::Series s = o.series(i);
      keep.last[i] = *s.last;
      keep.next[i] = *s.next;
      if (s.value) keep.value[i] = *s.value;
    }
    keep.lnotblok = o.lnotblok;
    keep.aktprimcislo = o.aktprimcislo;
    xb::odbc::Outcome err;
    const int64_t timeout = conn_->property(xb::odbc::Property::QueryTimeout);
    // a caller's open transaction takes the step with the rest of its work
    const bool own = conn_->property(xb::odbc::Property::Transactions) != 2;
    const auto until = std::chrono::steady_clock::now() + kLockWait;
    bool done = false;
    for (int n = 0;; ++n) {
      const auto left = std::chrono::duration_cast<std::chrono::seconds>(until - std::chrono::steady_clock::now()).count();
      conn_->setProperty(xb::odbc::Property::QueryTimeout, std::max<int64_t>(1, left + 1), err);
      if (own && !conn_->setProperty(xb::odbc::Property::Transactions, 2, err)) {
        failure_ = err;
        break;
      }
      failure_.reset();
      done = step();
      if (done && own && !conn_->commit(err)) {
        failure_ = err;
        done = false;
      }
      if (!done && own) conn_->rollback(err);
      if (own) conn_->setProperty(xb::odbc::Property::Transactions, 1, err);
      if (done || !own || std::chrono::steady_clock::now() >= until) break;
      for (int i = 0; i < 3; ++i) {
        autcis::Series s = o.series(i);
        *s.last = keep.last[i];
        *s.next = keep.next[i];
        if (s.value) *s.value = keep.value[i];
      }
      o.lnotblok = keep.lnotblok;
      o.aktprimcislo = keep.aktprimcislo;
      std::this_thread::sleep_for(std::chrono::milliseconds(n < 20 ? 2 + n : 25));
    }
    conn_->setProperty(xb::odbc::Property::QueryTimeout, timeout, err);
    if (!done && failure_) {
      xb::odbc::noteFailure(*failure_, h_);
      const std::string why = failure_->errors.empty() ? std::string() : failure_->errors.front().message;
      xb::messageBox("Číslo dokladu sa nepodarilo rezervovať: " + why);
    }
    return done;
  }

  // Every row in the table's order, under update and range locks until the
  // transaction ends; `ids` gets each row's key (its primcislo without an
  // identity column).
  bool readLocked(std::vector<Slot>& rows) {
    std::string cols = "doklad, ine, " + std::string(oth_ ? "oth, " : "") + "typobratu, blok, primcislo" +
                       (datcas_ ? ", datcas" : "") + ", " + order_;
    xb::odbc::Outcome o = run("SELECT " + cols + " FROM [autcisl] WITH (UPDLOCK, HOLDLOCK) ORDER BY " + order_, {});
    if (!o.ok || o.results.empty()) return false;
    const xb::odbc::ResultSet& rs = o.results.front();
    auto at = [&](const std::vector<Value>& row, const char* n) {
      int i = rs.field(n);
      return i >= 0 && size_t(i) < row.size() ? row[size_t(i)] : Value();
    };
    rows.clear();
    ids_.clear();
    for (const auto& row : rs.rows) {
      Slot s;
      auto txt = [](const Value& v) { return v.isText() ? xb::rtrim(v.str()) : std::string(); };
      s.doklad = txt(at(row, "doklad"));
      s.ine = txt(at(row, "ine"));
      s.oth = txt(at(row, "oth"));
      s.typ = txt(at(row, "typobratu"));
      Value b = at(row, "blok");
      s.blok = !b.isNull() && (b.kind() == xb::Kind::Logical ? b.asBool() : b.isNumeric() && b.toDouble() != 0);
      Value p = at(row, "primcislo");
      s.prim = !p.isNull() && p.isNumeric() ? int64_t(p.toDouble()) : 0;
      Value d = at(row, "datcas");
      s.datcas = !d.isNull() && d.kind() == xb::Kind::DateTime ? d.dtMs() : 0;
      Value id = at(row, order_.c_str());
      ids_.push_back(!id.isNull() && id.isNumeric() ? int64_t(id.toDouble()) : s.prim);
      rows.push_back(s);
    }
    return true;
  }

  // Changes of the row at `index` of the last read; each touches that one row.
  bool setBlok(size_t index, bool on) {
    return one("UPDATE [autcisl] SET blok = ? WHERE " + order_ + " = ?", {Value::logical(on), Value::integer(ids_[index])});
  }
  bool remove(size_t index) { return one("DELETE FROM [autcisl] WHERE " + order_ + " = ?", {Value::integer(ids_[index])}); }
  bool insert(const Slot& s) {
    std::string cols = "doklad, ine, " + std::string(oth_ ? "oth, " : "") + "typobratu, blok, primcislo" + (datcas_ ? ", datcas" : "");
    std::vector<Value> v = {Value::character(s.doklad), Value::character(s.ine)};
    if (oth_) v.push_back(Value::character(s.oth));
    v.insert(v.end(), {Value::character(s.typ), Value::logical(s.blok), Value::integer(s.prim)});
    if (datcas_) v.push_back(Value::datetime(s.datcas));
    std::string marks;
    for (size_t i = 0; i < v.size(); ++i) marks += i ? ", ?" : "?";
    return one("INSERT INTO [autcisl] (" + cols + ") VALUES (" + marks + ")", v);
  }

 private:
  xb::odbc::Outcome run(const std::string& sql, const std::vector<Value>& values) {
    std::vector<xb::odbc::Param> p;
    for (const Value& v : values) p.push_back({"", v});
    xb::odbc::Outcome o = conn_->execute(sql, p);
    if (!o.ok) failure_ = o;
    return o;
  }
  // A statement that must change exactly one row.
  bool one(const std::string& sql, const std::vector<Value>& values) {
    xb::odbc::Outcome o = run(sql, values);
    if (!o.ok) return false;
    if (o.rowCounts.empty() || o.rowCounts.back() != 1) {
      failure_ = xb::odbc::Outcome::failure("the reservation row changed meanwhile");
      return false;
    }
    return true;
  }

  int h_;
  xb::odbc::Connection* conn_;
  bool oth_ = false, datcas_ = false;
  std::string order_;
  std::vector<int64_t> ids_;
  std::optional<xb::odbc::Outcome> failure_;
};

}  // namespace

// Whether the freed numbers now in cndokcislo and cninecislo (the D number by
// the older step's rule) were saved meanwhile in the target table.
static Reuse olderReuseCheck(autcis& o) {
  return dbfHolds(o.cnacisdbf, o.cdbfdoklad, o.cndokcislo) ? Reuse::Taken : Reuse::Free;
}

// Both reservation steps on the firm database's table. `older`: the rules
// of blokcis (the lowest freed row only, a taken one ends the step with false).
static bool reserveOnServer(autcis& o, xb::Cursor& c, int h, bool older) {
  ServerAutcisl a(c, h);
  const std::string k = key(o.ctypobratu);
  bool result = true;
  bool ok = a.inTransaction(o, [&]() -> bool {
    std::vector<Slot> rows;
    if (!a.readLocked(rows)) return false;
    result = true;
    std::optional<size_t> lowest;
    for (size_t i = 0; i < rows.size(); ++i) {
      const Slot& row = rows[i];
      if (row.blok || key(row.typ) != k) continue;
      if (older) {
        if (!lowest || row.prim < rows[*lowest].prim) lowest = i;
        continue;
      }
      o.cndokcislo = row.doklad;
      o.cninecislo = row.ine;
      o.cnothcislo = row.oth;
      Reuse got = reuseCheck(o);
      if (got == Reuse::Taken) {
        if (!a.remove(i)) return false;
        rows[i].deleted = true;
      }
      if (got != Reuse::Free) continue;
      if (!a.setBlok(i, true)) return false;
      o.aktprimcislo = double(row.prim);
      o.lnotblok = false;
      return true;
    }
    if (lowest) {
      const Slot& row = rows[*lowest];
      o.aktprimcislo = double(row.prim);
      o.cndokcislo = row.doklad;
      o.cninecislo = row.ine;
      if (olderReuseCheck(o) == Reuse::Taken) {
        result = false;
        return a.remove(*lowest);
      }
      return a.setBlok(*lowest, true);
    }
    Slot mine = newBlokRow(o, rows, k, !older || c.fieldType("oth") == 'C');
    return a.insert(mine);
  });
  return ok && result;
}

bool autcis::hladajblokcis() {
  xb::SelectGuard keep;
  try {
    std::string why;
    xb::Cursor* c = openAutcisl(&why);
    if (!c) {
      if (!why.empty()) xb::messageBox("Číslo dokladu sa nepodarilo rezervovať: " + why);
      return false;
    }
    if (int h = ServerAutcisl::handleOf(*c)) return reserveOnServer(*this, *c, h, false);
    Autcisl a(*c);
    const std::string k = key(ctypobratu);
    // A freed row of the key: taken under its record lock, so that two users
    // never come out holding the same row.
    for (uint32_t r = 1, n = a.count(); r <= n; ++r) {
      Slot row = a.read(r);
      if (row.deleted || row.blok || key(row.typ) != k) continue;
      if (!a.lockRow(r)) continue;
      row = a.read(r);
      if (row.deleted || row.blok || key(row.typ) != k) {
        a.unlockRow(r);
        continue;
      }
      cndokcislo = row.doklad;
      cninecislo = row.ine;
      cnothcislo = row.oth;
      Reuse got = reuseCheck(*this);
      if (got == Reuse::Taken) a.remove(r);
      if (got != Reuse::Free) {
        a.unlockRow(r);
        continue;
      }
      a.setBlok(r, true);
      a.unlockRow(r);
      aktprimcislo = row.prim;
      lnotblok = false;
      return true;
    }
    // A new row: the highest primcislo, the newest open reservation, the new
    // numbers and the row's write are one step under the file lock.
    if (!a.lockFile()) return false;
    addBlokRow(*this, a, k, true);
    return true;
  } catch (const xb::Error& e) {
    xb::messageBox(e.text());
    return false;
  }
}

bool autcis::blokcis() {
  xb::SelectGuard keep;
  try {
    std::string why;
    xb::Cursor* c = openAutcisl(&why);
    if (!c) {
      if (!why.empty()) xb::messageBox("Číslo dokladu sa nepodarilo rezervovať: " + why);
      return false;
    }
    if (int h = ServerAutcisl::handleOf(*c)) return reserveOnServer(*this, *c, h, true);
    Autcisl a(*c);
    const std::string k = key(ctypobratu);
    uint32_t lowest = 0;
    int64_t lowestPrim = 0;
    for (uint32_t r = 1, n = a.count(); r <= n; ++r) {
      Slot row = a.read(r);
      if (row.deleted || row.blok || key(row.typ) != k) continue;
      if (!lowest || row.prim < lowestPrim) {
        lowest = r;
        lowestPrim = row.prim;
      }
    }
    if (lowest && a.lockRow(lowest)) {
      Slot row = a.read(lowest);
      if (!row.deleted && !row.blok && key(row.typ) == k) {
        aktprimcislo = row.prim;
        cndokcislo = row.doklad;
        cninecislo = row.ine;
        if (dbfHolds(cnacisdbf, cdbfdoklad, cndokcislo)) {
          a.remove(lowest);
          a.unlockRow(lowest);
          return false;
        }
        a.setBlok(lowest, true);
        a.unlockRow(lowest);
        return true;
      }
      a.unlockRow(lowest);
    }
    lnotblok = true;
    if (!a.lockFile()) return false;
    addBlokRow(*this, a, k, c->fieldType("oth") == 'C');
    return true;
  } catch (const xb::Error& e) {
    xb::messageBox(e.text());
    return false;
  }
}

namespace {

// Frees or deletes the row of `prim`; nothing when there is none.
void releaseRow(int64_t prim, bool remove) {
  if (prim <= 0) return;
  xb::Cursor* c = openAutcisl();
  if (!c) return;
  Autcisl a(*c);
  for (uint32_t r = 1, n = a.count(); r <= n; ++r) {
    Slot row = a.read(r);
    if (row.deleted || row.prim != prim) continue;
    if (!a.lockRow(r)) return;
    row = a.read(r);
    if (!row.deleted && row.prim == prim) {
      if (remove) a.remove(r);
      else a.setBlok(r, false);
    }
    a.unlockRow(r);
    return;
  }
}

}  // namespace

void autcis::zrusblok(bool vymaz) {
  xb::SelectGuard keep;
  try {
    releaseRow(aktprimcislo, vymaz);
  } catch (const xb::Error& e) {
    xb::messageBox(e.text());
  }
}

void autcis::zapiscisla(const xb::Value&) {
  if (!dokautcis && !ineautcis && !othautcis) return;
  xb::SelectGuard keep;
  try {
    releaseRow(aktprimcislo, true);
    const std::string predloha = xb::alltrim(cdbpredloha);
    if (predloha.empty()) return;
    auto& s = xb::session();
    if (!s.used(predloha) && !opendbf(Value::character(predloha), Value::number(1))) return;
    xb::Cursor* t = s.cursor(predloha);
    if (!t || !findTemplateRow(*t, cpolekey, ckey)) return;
    auto put = [&](const char* column, const std::string& number) {
      char type = t->fieldType(column);
      if (type == 'C' || type == 'V') t->replace(column, Value::character(number));
      else if (type == 'N' || type == 'I') t->replace(column, Value::number(std::atof(xb::alltrim(number).c_str())));
    };
    if (dokautcis) put("dokpdoklad", cndokcislo);
    if (ineautcis) put("inepdoklad", cninecislo);
    if (t->buffering() > 1) t->tableUpdate(1, true);
  } catch (const xb::Error& e) {
    xb::messageBox(e.text());
  }
}

}  // namespace trav
