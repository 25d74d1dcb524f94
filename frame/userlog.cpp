#include "frame/userlog.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>

#include "frame/getsystem.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
namespace fs = std::filesystem;
using xb::dbf::Table;

namespace {

// The registration's own opening of the register: it holds the lock of the
// run's row for the rest of the run, apart from the work areas, so that no
// CLOSE TABLES of other code makes a live run look ended.
struct RegisterState {
  std::unique_ptr<Table> table;
  uint32_t recno = 0;
};
RegisterState& reg() { return xb::rt().ext<RegisterState>(); }

std::string programFolder() {
  std::string f = xb::alltrim(xb::setting<std::string>("e_cesta", ""));
  return f.empty() ? xb::os::defaultFolder() : f;
}

std::string fileIn(const std::string& name) {
  try {
    return xb::os::resolve(xb::os::addBs(programFolder()) + name);
  } catch (const xb::Error&) {
    return xb::os::addBs(programFolder()) + name;
  }
}

std::string text(Table& t, uint32_t recno, int field) {
  if (field < 0) return {};
  Value v = t.get(recno, field);
  return v.isText() ? xb::alltrim(v.str()) : std::string();
}

// The run's user, application, computer and firm match the row's.
bool sameRun(Table& t, uint32_t recno, const startapp& app) {
  return text(t, recno, t.fieldIndex("username")) == xb::alltrim(app.cuserloginname) &&
         text(t, recno, t.fieldIndex("apl")) == xb::alltrim(app.ctypapl) &&
         text(t, recno, t.fieldIndex("machine")) == xb::alltrim(app.cwinmachinename) &&
         text(t, recno, t.fieldIndex("firma")) == xb::alltrim(app.caktfirma);
}

// Puts the values into the fields the register has; others are left alone.
void putFields(xb::dbf::Record& r, const std::vector<std::pair<const char*, Value>>& values) {
  for (const auto& [name, v] : values)
    if (r.fieldIndex(name) >= 0) r.set(std::string_view(name), v);
}

Value now() { return Value::datetime(xb::rt().clock.now()); }

// The Windows major version in one digit: two-digit versions are kept as 9.
double winverDigit() {
  int major = 0;
  try {
    major = std::stoi(getwinversion(3));
  } catch (...) {
    major = 0;
  }
  return std::clamp(major, 0, 9);
}

// An opening of the register for one call: the registration's when the run
// holds one (its lock covers the run's row), else a shared one of its own,
// closed when the call ends.
class Opening {
 public:
  explicit Opening(const std::string& path) {
    if (reg().table) {
      t_ = reg().table.get();
    } else {
      own_ = Table::open(path, xb::dbf::OpenMode::Shared);
      t_ = own_.get();
    }
  }
  Table& operator*() { return *t_; }

 private:
  Table* t_ = nullptr;
  std::unique_ptr<Table> own_;
};

uint32_t rowOfRun(Table& t, const std::string& id) {
  int f = t.fieldIndex("idlogin");
  if (f < 0 || id.empty()) return 0;
  uint32_t n = t.recordCount();
  for (uint32_t r = 1; r <= n; ++r)
    if (text(t, r, f) == id) return r;
  return 0;
}

}  // namespace

std::vector<xb::dbf::FieldDef> userlogFields() {
  return {xb::dbf::field("USERNAME", 'C', 20), xb::dbf::field("APL", 'C', 1),    xb::dbf::field("MACHINE", 'C', 30),
          xb::dbf::field("WINVER", 'N', 1),    xb::dbf::field("FIRMA", 'C', 20), xb::dbf::field("DATCAS", 'T', 8),
          xb::dbf::field("IDLOGIN", 'C', 10),  xb::dbf::field("LOCKFA", 'L', 1)};
}

std::vector<xb::dbf::FieldDef> usermsgFields() {
  return {xb::dbf::field("IDLOGIN", 'C', 10),  xb::dbf::field("IDMESSAGE", 'C', 10), xb::dbf::field("NSTATUS", 'N', 1),
          xb::dbf::field("UZIVATEL", 'C', 30), xb::dbf::field("TIMESEND", 'T', 8),   xb::dbf::field("CSPRAVA", 'C', 200)};
}

std::string userlogPath() { return fileIn("USERLOG.DBF"); }
std::string usermsgPath() { return fileIn("e_usermsg.dbf"); }

bool createTableOnce(const std::string& path, const std::vector<xb::dbf::FieldDef>& fields) {
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) return true;
  std::string tmp = path + "." + xb::uniqueName() + ".tmp";
  try {
    xb::dbf::TableDef def;
    def.fields = fields;
    Table::create(tmp, def)->close();
  } catch (const xb::Error&) {
    fs::remove(tmp, ec);
    return false;
  }
  // link() refuses an existing name: a table another run made meanwhile wins
  bool ok = ::link(tmp.c_str(), path.c_str()) == 0 || errno == EEXIST;
  fs::remove(tmp, ec);
  return ok && fs::is_regular_file(path, ec);
}

uint32_t registeredRow() { return reg().table ? reg().recno : 0; }

void startapp::prihlasuser(bool lenzmena) {
  auto& st = reg();
  try {
    std::string path = userlogPath();
    if (!createTableOnce(path, userlogFields())) return;
    if (idlogin.empty()) idlogin = xb::uniqueName();
    if (lenzmena) {
      Opening o(path);
      Table& t = *o;
      if (uint32_t r = rowOfRun(t, idlogin)) {
        xb::dbf::Record rec = t.read(r);
        putFields(rec, {{"username", Value::character(cuserloginname)}, {"datcas", now()}});
        t.write(rec);
      }
      return;
    }
    if (!st.table) {
      st.table = Table::open(path, xb::dbf::OpenMode::Shared);
      st.recno = 0;
    }
    Table& t = *st.table;
    uint32_t taken = 0;
    uint32_t n = t.recordCount();
    for (uint32_t r = 1; r <= n; ++r) {
      if (!sameRun(t, r, *this)) continue;
      try {
        if (t.read(r).deleted()) t.setDeleted(r, false);
      } catch (const xb::Error&) {
        // a row another run holds stays as it is; the lock below decides
      }
      if (t.rlock(r)) {
        xb::dbf::Record rec = t.read(r);
        putFields(rec, {{"datcas", now()},
                        {"username", Value::character(cuserloginname)},
                        {"idlogin", Value::character(idlogin)},
                        {"lockfa", Value::logical(false)}});
        t.write(rec);
        taken = r;
      }
      break;
    }
    if (!taken) {
      xb::dbf::Record rec = t.blank();
      putFields(rec, {{"username", Value::character(cuserloginname)},
                      {"apl", Value::character(ctypapl)},
                      {"machine", Value::character(cwinmachinename)},
                      {"firma", Value::character(caktfirma)},
                      {"datcas", now()},
                      {"winver", Value::number(winverDigit())},
                      {"idlogin", Value::character(idlogin)}});
      // a row cannot be locked before it exists; the moment between the
      // append and the lock only matters to a run of the same user,
      // application, computer and firm registering at that very instant
      taken = t.append(rec);
      if (!t.rlock(taken)) taken = 0;
    }
    if (st.recno && st.recno != taken) t.unlock(st.recno);
    st.recno = taken;
  } catch (const xb::Error&) {
    // the registration never stops the run
  }
}

void startapp::odhlasuser() {
  auto& st = reg();
  try {
    std::string path = userlogPath();
    // a run without an id never registered: no row is its own
    if (idlogin.empty() || !fs::is_regular_file(path)) {
      st.table.reset();
      st.recno = 0;
      return;
    }
    {
      Opening o(path);
      Table& t = *o;
      bool byId = t.fieldIndex("idlogin") >= 0;
      uint32_t n = t.recordCount();
      for (uint32_t r = 1; r <= n; ++r) {
        bool candidate = byId ? text(t, r, t.fieldIndex("idlogin")) == idlogin : sameRun(t, r, *this);
        if (!candidate || !t.rlock(r)) continue;
        t.setDeleted(r, true);
        t.unlock(r);
        break;
      }
    }
  } catch (const xb::Error&) {
    // the logout never stops the run
  }
  st.table.reset();
  st.recno = 0;
}

namespace {

void setLockfa(startapp& app, bool on) {
  try {
    std::string path = userlogPath();
    if (!fs::is_regular_file(path)) return;
    Opening o(path);
    Table& t = *o;
    if (t.fieldIndex("lockfa") < 0) return;
    if (uint32_t r = rowOfRun(t, app.idlogin)) t.put(r, "lockfa", Value::logical(on));
  } catch (const xb::Error&) {
    // the invoicing mark is advisory; a failure leaves the row as it was
  }
}

}  // namespace

void startapp::fa_lock() { setLockfa(*this, true); }
void startapp::fa_unlock() { setLockfa(*this, false); }

bool startapp::fa_checklock() {
  int count = 0;
  try {
    std::string path = userlogPath();
    if (!fs::is_regular_file(path)) return false;
    // an opening of its own: the lock test must not see the run's own lock
    auto t = Table::open(path, xb::dbf::OpenMode::Shared);
    int lf = t->fieldIndex("lockfa"), idf = t->fieldIndex("idlogin");
    if (lf < 0) return false;
    uint32_t n = t->recordCount();
    for (uint32_t r = 1; r <= n; ++r) {
      Value mark = t->get(r, lf);
      if (mark.kind() != xb::Kind::Logical || !mark.asBool()) continue;
      if (idf >= 0 && !idlogin.empty() && text(*t, r, idf) == idlogin) continue;
      if (t->rlock(r))
        t->unlock(r);  // the run that marked it has ended
      else
        ++count;
    }
  } catch (const xb::Error&) {
    return false;
  }
  if (count == 0) return false;
  xb::messageBox("Vystavenie dokladov momentálne nie je možné, prebieha fakturácia na inom počítači...", 16,
                 "Kontrola fakturácie");
  return true;
}

bool startapp::sendmessage(double lnstatus, const std::string& cidlogin, const std::string& lcmessage) {
  auto& s = xb::session();
  xb::SelectGuard keep;
  try {
    if (!opendbf(Value::character("e_usermsg"), Value::number(1))) {
      std::string path = usermsgPath();
      if (!createTableOnce(path, usermsgFields())) return false;
      xb::UseOptions o;
      o.table = path;
      o.alias = "e_usermsg";
      o.newArea = true;
      o.exclusive = false;  // shared, whatever SET EXCLUSIVE says
      s.use(o);
      s.select("e_usermsg");
    }
  } catch (const xb::Error&) {
    return false;
  }
  bool ok = false;
  try {
    xb::Cursor& c = s.need("e_usermsg");
    const std::vector<std::pair<std::string, Value>> values = {
        {"idlogin", Value::character(cidlogin)},
        {"uzivatel", Value::character(cuzivatel)},
        {"timesend", now()},
        {"nstatus", Value::number(lnstatus)},
        {"csprava", Value::character(xb::left(lcmessage, 200))},
        {"idmessage", Value::character(xb::uniqueName())}};
    bool reused = false;
    {
      xb::SetGuard set;
      xb::rt().set.deleted = false;
      for (c.goTop(); !c.eof(); c.skip()) {
        if (!c.deleted()) continue;
        c.recallCurrent();
        c.replace(values);
        reused = true;
        break;
      }
    }
    if (!reused) {
      std::vector<std::pair<int, Value>> row;
      for (const auto& [name, v] : values)
        if (int i = c.fieldIndex(name); i >= 0) row.emplace_back(i, v);
      c.append(row);
    }
    // a buffered cursor (a SQL firm's table) writes its row back before
    // the close would drop it
    ok = !c.hasPending() || c.tableUpdate(1, false);
    if (!ok) c.tableRevert(true);
    c.flush();
  } catch (const xb::Error&) {
    ok = false;
  }
  try {
    if (s.used("e_usermsg")) s.closeAlias("e_usermsg");
  } catch (const xb::Error&) {
  }
  return ok;
}

}  // namespace trav
