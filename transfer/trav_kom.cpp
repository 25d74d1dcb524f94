/*
 * Works through the transfer table unattended: the selected rows go into a temporary copy, and
 * each row sets the firm, the folder and, for SQL firms, the connection before its code picks a
 * transfer. runTravKom takes the form through Load and Init; Init calls vykonaj, which resets the
 * run's state, calls walk and then cleans up whatever the outcome. Within a row the order matters,
 * because later steps read what setFirm put into oapp and what enterFolder made current. Transfers
 * are looked up by name in a process-wide table under a mutex, while recorded calls belong to the
 * current runtime.
 */
#include "transfer/trav_kom.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "frame/instalaciafirmy.h"
#include "frame/startapp.h"
#include "transfer/register.h"
#include "xbase/data/buffer.h"
#include "xbase/data/cursor.h"
#include "xbase/data/session.h"
#include "xbase/odbc/odbc.h"
#include "xbase/os/files.h"
#include "xbase/text/codepage.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/errors.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

constexpr const char* kTitle = "QVARO - automatická komunikácia";
constexpr const char* kNoConfig =
    "Nemáte nadefinovanú konfiguráciu automatickej komunikácie,\r\nnastavte si v príslušných aplikáciách !";
constexpr const char* kBadFolder =
    "Zdrojový adresár nie je správne nadefinovaný,\r\nspustite Administráciu systému a nastavte !";
constexpr const char* kSqlTitle = "Pripojenie na SQL server...";

// A text shorter than the prefix is simply unequal, because substr clamps its length. The
// comparison is case-sensitive.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool sameName(std::string_view a, std::string_view b) { return xb::upper(a) == xb::upper(b); }

// Text of a field of the current row ("" when the table lacks it).
std::string fieldText(const xb::Cursor& c, std::string_view name) {
  if (!c.hasField(name)) return {};
  Value v = c.get(name);
  // A field that exists but holds no text gives "" too, so a caller cannot tell it from a missing
  // field.
  return v.isText() ? v.str() : std::string();
}

// The stored value padded to the field's width, as the engine reads it.
std::string paddedField(const xb::Cursor& c, std::string_view name) {
  // Unlike fieldText this does not check that the field exists, so the caller must. The padding
  // does not disturb prefix tests, but it stays in whatever is cut from the code later.
  return xb::padr(c.get(name).str(), c.fieldWidth(name));
}

// Sets a property by name when the object has it, else adds it.
void put(xb::Object& o, const std::string& name, const Value& v) {
  if (o.hasProperty(name))
    o.set(name, v);
  else
    o.addProperty(name, v);
}

// The last component of a folder name from data ("D:\DATA\FIRMA1" -> "FIRMA1").
std::string lastComponent(std::string s) {
  while (!s.empty() && (s.back() == '\\' || s.back() == '/')) s.pop_back();
  // The colon counts as a separator as well: "D:\" is first stripped to "D:" and then gives "",
  // which enterFolder rejects.
  size_t cut = s.find_last_of("\\/:");
  return cut == std::string::npos ? s : s.substr(cut + 1);
}

std::string withSeparator(std::string s) {
  if (s.empty() || s.back() != '/') s.push_back('/');
  return s;
}

// Writes `bytes` to `path` in one write, appending (the run log).
bool appendBytes(const std::string& path, const std::string& bytes) {
  // O_APPEND puts each write at the current end of the file, so two programs that share a log do
  // not overwrite each other's lines.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ssize_t n = ::write(fd, bytes.data(), bytes.size());
  ::close(fd);
  // A partial write counts as a failure too.
  return n == ssize_t(bytes.size());
}

// Writes a whole file beside its place and renames it over the old one.
bool replaceFile(const std::string& path, const std::string& bytes) { return xb::os::replaceFile(path, bytes); }

// ---- the handler table ----

struct TransferTable {
  std::mutex m;
  // Holds just the names passed to setTransfer; for a name that is absent, transferHandler builds
  // the default on the spot.
  std::map<std::string, trav_kom::Transfer> handlers;
};
// The local static is built on first use, so a module that registers a handler during static
// initialisation already finds the table.
TransferTable& table() {
  static TransferTable t;
  return t;
}

// These names become methods of the form. The handler lookup itself does not check against this
// list: an unlisted name passed to transfer() gets the recording default.
const std::vector<std::string> kTransferNames = {
    "sendeshop",  "sendgsm",        "sendwww",        "sendopravy",    "impopravy",
    "sendsamsxml", "sendemails",    "sendvydaje",     "zenkstspec",    "aktualizuj_eshop",
    "kradopneubfull", "kradopneub2b", "kradopneubce", "updatestav", "krado_cenycz"};

// The default of every transfer: records the call and tells the message log
// that the transfer is not part of this build.
Value recordCall(const std::string& name, trav_kom&, std::vector<Value>& args) {
  TransferCall call;
  call.name = name;
  call.args = args;
  if (auto app = oapp()) {
    call.firm = app->caktfirma;
    call.lsql = app->lsql;
  }
  call.folder = xb::os::defaultFolder();
  // Outside a walk there is no _autkom cursor, and at its end there is no row; in both cases the
  // recorded code stays empty.
  if (auto* c = xb::session().cursor("_autkom"); c && c->hasField("typprenosu") && !c->eof())
    call.code = paddedField(*c, "typprenosu");
  transferCalls().push_back(call);
  logNotInThisBuild(name, args);
  return Value::logical(false);
}

trav_kom::Transfer defaultTransfer(const std::string& name) {
  if (name == "aktualizuj_eshop") {
    // the member's own method once the stock procedures exist
    return [](trav_kom& f, std::vector<Value>& a) {
      // The member is tested at call time, on the form that makes the call, so the handler does
      // not depend on when it was put into the table.
      if (f.S_sqlproc && f.S_sqlproc->hasMethod("aktualizuj_eshop")) return f.S_sqlproc->call("aktualizuj_eshop", a);
      return recordCall("aktualizuj_eshop", f, a);
    };
  }
  // The name is captured by value because the handler outlives the parameter.
  return [name](trav_kom& f, std::vector<Value>& a) { return recordCall(name, f, a); };
}

struct Recorded {
  std::vector<TransferCall> calls;
};

// ---- members ----

struct MemberSpec {
  // The pointer to member lets the class definition, makeMembers and Init run over one table, so a
  // new member needs its field in the class and one row here.
  std::shared_ptr<xb::Object> trav_kom::*member;
  const char* name;
  const char* cls;
  // Applied in this order, to a registered class and to the substitute property bag alike.
  std::vector<std::pair<const char*, Value>> settings;
};

const std::vector<MemberSpec>& memberSpecs() {
  static const std::vector<MemberSpec> specs = {
      {&trav_kom::Lblpopis, "Lblpopis", "label", {{"caption", Value::character("Komunikácia")}}},
      {&trav_kom::Lbltepl, "Lbltepl", "label", {{"caption", Value::character("Komunikácia")}}},
      {&trav_kom::oletep, "oletep", "mytepl", {}},
      {&trav_kom::Image1, "Image1", "image", {{"picture", Value::character("nokia2.bmp")}, {"stretch", Value::number(2)}}},
      {&trav_kom::Ftp, "Ftp", "ftp_internet", {{"ldelsourceftp", Value::logical(true)}}},
      {&trav_kom::Zalohy,
       "Zalohy",
       "zalohy",
       {{"laktual", Value::logical(true)},
        {"lkontrolaverzie", Value::logical(true)},
        {"lcipak", Value::logical(true)},
        {"lexport", Value::logical(true)}}},
      {&trav_kom::Zalimp,
       "Zalimp",
       "zalohy",
       {{"laktual", Value::logical(true)},
        {"lcipak", Value::logical(true)},
        {"limport", Value::logical(true)},
        {"lulozdroj", Value::logical(true)}}},
      {&trav_kom::Data, "Data", "data", {}},
      {&trav_kom::Smszak,
       "Smszak",
       "sms",
       {{"cpredloha",
         Value::character("Vaz. zakaznik, Vase zariadenie je opravene a mozete si ho vyzdvihnut.")}}},
      {&trav_kom::S_sqlproc,
       "S_sqlproc",
       "s_sqlproc",
       {{"leshopmessage", Value::logical(false)},
        {"sppripojcent", Value::character("SYC")},
        {"lnotep", Value::logical(true)}}},
      {&trav_kom::Qvrmail, "Qvrmail", "qvrmail", {{"ldirect", Value::logical(true)}, {"lchilkat", Value::logical(true)}}},
      {&trav_kom::Pneub2b_webapi, "Pneub2b_webapi", "pneub2b_webapi", {}},
      {&trav_kom::Exp_prazdroj, "Exp_prazdroj", "exp_prazdroj", {{"lbatch", Value::logical(true)}}},
      {&trav_kom::Qvaro_webapi, "Qvaro_webapi", "qvaro_webapi", {}},
      {&trav_kom::Skl_kluce, "Skl_kluce", "skl_kluce", {}},
      {&trav_kom::Wwwzak, "Wwwzak", "wwwzak", {}},
  };
  return specs;
}

}  // namespace

void setSetting(const std::string& name, Value v) {
  auto& vars = xb::vars();
  if (auto* var = vars.find(name)) {
    var->value = std::move(v);
    return;
  }
  vars.declarePublic(name).value = std::move(v);
}

std::string logStamp() {
  int64_t now = xb::rt().clock.now();
  xb::Ymd d = xb::ymdFromJulian(xb::datetimeDay(now));
  int64_t ms = xb::datetimeMs(now);
  char buf[40];
  // Each unit is cut out by integer division: 45296000 ms gives 12 hours, 754 % 60 = 34 minutes
  // and 45296 % 60 = 56 seconds.
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", d.day, d.month, d.year, int(ms / 3600000),
                int(ms / 60000 % 60), int(ms / 1000 % 60));
  return buf;
}

std::vector<TransferCall>& transferCalls() { return xb::rt().ext<Recorded>().calls; }

void logNotInThisBuild(const std::string& name, const std::vector<Value>& args) {
  auto app = oapp();
  xb::logMessage("Prenos " + callText(name, args) + " pre firmu " + (app ? app->caktfirma : std::string()) +
                 " nie je v tejto zostave programu k dispozícii.");
}

std::string callText(const std::string& name, const std::vector<Value>& args) {
  std::string out = name + "(";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) out += ", ";
    const Value& v = args[i];
    // A value that is neither text, logical nor numeric adds nothing, so its place between the
    // commas stays empty.
    if (v.isText())
      out += "\"" + v.str() + "\"";
    else if (v.kind() == xb::Kind::Logical)
      out += v.asBool() ? ".T." : ".F.";
    else if (v.isNumeric()) {
      char buf[40];
      // %g keeps six significant digits: 2 prints as "2", but 1234567 prints as "1.23457e+06".
      std::snprintf(buf, sizeof buf, "%g", v.toDouble());
      out += buf;
    }
  }
  return out + ")";
}

RunFilter filterFor(std::string_view programName) {
  std::string up = xb::upper(programName);
  // No prefix here begins another one, so the order does not decide yet; a longer variant of an
  // existing prefix would have to come before it. "travsms2" is upper-cased to "TRAVSMS2" and
  // gives Sms.
  static const std::pair<const char*, RunFilter> order[] = {
      {"TRAVKRADO", RunFilter::Krado}, {"TRAVZENK", RunFilter::Zenk}, {"TRAVSMS", RunFilter::Sms},
      {"TRAVWEB", RunFilter::Web},     {"TRAVMAIL", RunFilter::Mail}, {"TRAVESHOP", RunFilter::Eshop}};
  for (const auto& [prefix, f] : order)
    if (startsWith(up, prefix)) return f;
  return RunFilter::Travkom;
}

bool codeSelected(RunFilter f, std::string_view code) {
  switch (f) {
    case RunFilter::Krado: return startsWith(code, "_vq");
    case RunFilter::Zenk: return startsWith(code, "_zk");
    case RunFilter::Sms: return startsWith(code, "_sm");
    case RunFilter::Web: return startsWith(code, "_www");
    case RunFilter::Mail: return startsWith(code, "_eml");
    case RunFilter::Eshop: return startsWith(code, "_es");
    case RunFilter::Travkom:
      // Codes with _vq and _zk are not excluded, so the general program takes those rows as well
      // as their own programs do. "_wqr" also lands here, since it does not begin with "_www".
      return !startsWith(code, "_sm") && !startsWith(code, "_www") && !startsWith(code, "_eml") &&
             !startsWith(code, "_es");
  }
  return false;
}

XB_DEFINE_CLASS(trav_kom, xb::Object, b) {
  b.prop("startdir", &trav_kom::startdir).prop("cfilelog", &trav_kom::cfilelog).prop("cpopis", &trav_kom::cpopis);
  b.prop("nteplomer", &trav_kom::nteplomer).prop("nteplomercelkom", &trav_kom::nteplomercelkom);
  b.prop("eshop_id", &trav_kom::eshop_id).prop("lhistory", &trav_kom::lhistory).prop("lstavyok", &trav_kom::lstavyok);
  b.prop("id_garant", &trav_kom::id_garant).prop("llenzaruky", &trav_kom::llenzaruky).prop("ckod", &trav_kom::ckod);
  b.prop("cident", &trav_kom::cident).prop("pscenar", &trav_kom::pscenar).prop("id_prenos", &trav_kom::id_prenos);
  b.prop("retval", &trav_kom::retval).prop("caption", &trav_kom::caption);
  for (const auto& s : memberSpecs()) b.prop(s.name, s.member);
  // A call without arguments passes an empty Value on instead of reading past the end of the list.
  b.method("cpopis_assign", [](trav_kom& f, std::vector<Value>& a) {
    f.cpopis_assign(a.empty() ? Value() : a[0]);
    return Value::logical(true);
  });
  b.method("nteplomer_assign", [](trav_kom& f, std::vector<Value>& a) {
    f.nteplomer_assign(a.empty() ? Value() : a[0]);
    return Value::logical(true);
  });
  b.method("nteplomercelkom_assign", [](trav_kom& f, std::vector<Value>& a) {
    f.nteplomercelkom_assign(a.empty() ? Value() : a[0]);
    return Value::logical(true);
  });
  b.method("vykonaj", &trav_kom::vykonaj);
  // The method goes through transfer(), which looks the handler up at each call, so a handler
  // replaced later also takes effect on forms that already exist.
  for (const auto& name : kTransferNames)
    b.method(name, [name](trav_kom& f, std::vector<Value>& a) { return f.transfer(name, a); });
}

trav_kom::trav_kom() { makeMembers(); }

void trav_kom::makeMembers() {
  for (const auto& s : memberSpecs()) {
    std::shared_ptr<xb::Object> o;
    std::string cls = s.cls;
    // the shop side derives from the stock procedures object
    if (cls == "s_sqlproc" && xb::classRegistered("s_eshop")) cls = "s_eshop";
    if (xb::classRegistered(cls)) {
      o = xb::createObject(cls);
    } else {
      // The member pointer is set even when its class is not registered, so the form's settings
      // can still be read from it by name.
      o = std::make_shared<xb::EmptyObject>();
      if (std::string_view(s.cls) == "mytepl") {
        // nteplomer_assign compares new values with "max" and writes "value", so the substitute
        // meter needs both.
        o->addProperty("max", Value::number(100));
        o->addProperty("value", Value::number(0));
      }
    }
    for (const auto& [name, v] : s.settings) {
      try {
        put(*o, name, v);
      } catch (const xb::Error& e) {
        // a member class that refuses one of the form's settings keeps its own
        xb::logMessage(std::string(s.name) + "." + name + ": " + e.text());
      }
    }
    this->*(s.member) = o;
  }
}

void trav_kom::Load() {
  auto& s = xb::rt().set;
  s.safety = false;
  s.date = xb::DateFormat::German;
  s.century = true;
  s.deleted = true;
  s.multilocks = true;
  // The session keeps its own copies of these two switches, so they are set here as well as in the
  // runtime settings.
  auto& o = xb::session().options;
  o.deleted = true;
  o.multilocks = true;
}

bool trav_kom::Init() {
  // no application error handler while the walk runs: the walk reports what
  // no step catches itself
  xb::ErrorHandlerScope noHandler;
  if (!xb::os::findFile("trav_kom.dbf")) {
    xb::messageBox(kNoConfig, xb::mb::Ok | xb::mb::IconStop, kTitle);
    return false;
  }
  // Members that reach the form's own members (the backup objects find the
  // form's FTP and mail objects) hold the form for the walk only, so the
  // form and its members do not keep each other alive.
  struct Hosted {
    std::vector<std::shared_ptr<xb::Object>> members;
    // Being a destructor, this also runs when vykonaj throws, so the reference cycle between form
    // and members is broken on that path too.
    ~Hosted() {
      for (auto& m : members) m->set("ohost", Value::object(nullptr));
    }
  } hosted;
  for (const auto& s : memberSpecs()) {
    auto& m = this->*(s.member);
    if (m && m->hasProperty("ohost")) {
      // shared_from_this requires that a shared_ptr already owns the form, so Init must not be
      // called on a form created on the stack or from its constructor.
      m->set("ohost", Value::object(shared_from_this()));
      hosted.members.push_back(m);
    }
  }
  // The result is dropped: a walk that failed has already shown its message, and runTravKom asks
  // started() instead.
  vykonaj();
  return true;
}

void trav_kom::cpopis_assign(const Value& v) {
  set("cpopis", v);
  if (Lbltepl) put(*Lbltepl, "caption", v);
}

void trav_kom::nteplomercelkom_assign(const Value& v) {
  set("nteplomercelkom", v);
  if (oletep) put(*oletep, "max", v);
}

void trav_kom::nteplomer_assign(const Value& v) {
  set("nteplomer", v);
  if (!oletep || !v.isNumeric()) return;
  // A meter without a "max" of its own is measured against the form's nteplomercelkom.
  Value max = oletep->hasProperty("max") ? oletep->get("max") : Value::number(nteplomercelkom);
  // A value above the maximum leaves the meter where it was: with a maximum of 100, setting 101
  // changes the form's property but not the display.
  if (!max.isNumeric() || v.toDouble() <= max.toDouble()) put(*oletep, "value", v);
}

// The arguments are taken by value because the handler receives them by reference and may change
// them.
Value trav_kom::transfer(const std::string& name, std::vector<Value> args) {
  Transfer fn = transferHandler(name);
  return fn(*this, args);
}

void trav_kom::setTransfer(const std::string& name, Transfer fn) {
  auto& t = table();
  std::lock_guard<std::mutex> lock(t.m);
  t.handlers[name] = fn ? std::move(fn) : defaultTransfer(name);
}

trav_kom::Transfer trav_kom::transferHandler(const std::string& name) {
  auto& t = table();
  std::lock_guard<std::mutex> lock(t.m);
  auto it = t.handlers.find(name);
  // The handler is returned as a copy and the lock ends here, so a running transfer may itself
  // call setTransfer without blocking on the mutex.
  if (it != t.handlers.end()) return it->second;
  return defaultTransfer(name);
}

void trav_kom::resetTransfers() {
  auto& t = table();
  std::lock_guard<std::mutex> lock(t.m);
  t.handlers.clear();
}

const std::vector<std::string>& trav_kom::transferNames() { return kTransferNames; }

// ---- the walk ----

bool trav_kom::vykonaj() {
  auto& s = xb::session();
  // Remembered before any row changes the default folder; the cleanup below returns to it.
  std::string start = xb::os::defaultFolder();
  startdir = withSeparator(start);
  // A program named TRAVSMS writes to travsms.log in the start folder. The path is fixed before
  // the walk, so later folder changes do not move the log.
  cfilelog = startdir + xb::lower(xb::programName()) + ".log";
  filter_ = filterFor(xb::programName());
  if (filter_ == RunFilter::Mail) lhistory = true;
  counter_ = 0;
  endRequested_ = false;
  started_ = false;
  // State of an earlier walk on the same form is dropped. The copy path in particular must be
  // empty, so that a walk failing before it names its copy leaves the cleanup nothing to delete.
  passwords_.clear();
  copyPath_.clear();
  bool ok = true;

  // The request just sets a flag, which walk reads after the current row has been closed. The
  // lambda holds this, so the handler is taken out again once the walk is over.
  trav::setRunEndHandler([this] { endRequested_ = true; });
  try {
    ok = walk();
  } catch (const xb::Error& e) {
    ok = false;
    // An error text may quote connection data, so it passes through scrub before it is shown.
    xb::messageBox(scrub("Chyba " + std::to_string(e.number()) + ": " + e.text()), xb::mb::Ok | xb::mb::IconStop,
                   kTitle);
  } catch (const std::exception& e) {
    ok = false;
    xb::messageBox(scrub(std::string("Chyba: ") + e.what()), xb::mb::Ok | xb::mb::IconStop, kTitle);
  } catch (...) {
    ok = false;
    xb::messageBox("Chyba: neznáma chyba", xb::mb::Ok | xb::mb::IconStop, kTitle);
  }
  trav::setRunEndHandler({});

  // the orderly end, on every path
  try {
    // A walk that ended by an exception or a failed connection has left its last row's tables and
    // connections open; after a normal end there is little left to close.
    endOfRow();
  } catch (...) {
  }
  // Each alias has its own try, so one that fails to close does not keep the others open.
  for (const char* alias : {"_autkom", "zakazka", "trav_kom"}) {
    try {
      s.closeAlias(alias);
    } catch (...) {
    }
  }
  if (!copyPath_.empty()) {
    std::error_code ec;
    std::filesystem::path p(copyPath_);
    // Comes after _autkom is closed. replace_extension changes p in place, so the same base name
    // gets each ending in turn, and the error_code form makes a missing file no error.
    for (const char* ext : {".dbf", ".fpt", ".cdx"}) std::filesystem::remove(p.replace_extension(ext), ec);
  }
  try {
    xb::os::setDefaultFolder(start);
    xb::os::fileContext().searchPath = {startdir};
  } catch (...) {
  }
  counter_ = 0;
  return ok;
}

bool trav_kom::walk() {
  auto& s = xb::session();
  if (!oapp()) throw xb::Error(1925, "oapp does not exist");

  // 1. the transfer table, shared, optimistic row buffering
  if (!s.used("trav_kom")) {
    auto path = xb::os::findFile("trav_kom.dbf");
    if (!path) throw xb::Error::of(1, "trav_kom.dbf");
    xb::SelectGuard keep;
    xb::UseOptions o;
    o.table = *path;
    o.alias = "trav_kom";
    o.newArea = true;
    o.exclusive = false;  // shared, whatever SET EXCLUSIVE says
    s.use(o).setBuffering(3);
  }
  // 2. the firm list is read per row (setFirm): without firmy.mem it is an
  //    empty list and every row runs as a DBF firm in its own folder
  // 3. the rows of this program into a fresh table in the temporary folder
  {
    xb::Cursor& src = s.need("trav_kom");
    // Checked once here, because paddedField reads this field without a test, both in the copy
    // loop and for each row.
    if (!src.hasField("typprenosu")) throw xb::Error::of(47, "typprenosu");
    xb::dbf::TableDef def;
    // The copy takes over the source's code page so that its texts are read back the same way.
    if (auto* t = src.table()) def.codepage = t->codepage();
    for (auto f : src.fields()) {
      f.autoinc = false;  // the copy keeps the stored numbers
      def.fields.push_back(f);
    }
    // The path is stored before the file is created, so a copy that fails halfway is still removed
    // by the cleanup in vykonaj.
    copyPath_ = xb::os::tempFolder() + xb::uniqueName() + ".dbf";
    auto dst = xb::DbfCursor::create(copyPath_, def);
    src.goTop();
    while (!src.eof()) {
      // deleted rows never run, whatever SET DELETED the caller left
      if (!src.deleted() && codeSelected(filter_, paddedField(src, "typprenosu"))) {
        std::vector<std::pair<int, Value>> vals;
        // The copy was defined from the same field list in the same order, so index i means the
        // same column on both sides.
        for (int i = 0; i < src.fieldCount(); ++i) vals.emplace_back(i, src.get(i));
        dst->append(vals);
      }
      src.skip();
    }
    dst->flush();
    // Closed here so that reopenCopy can open it again, shared and under its alias.
    dst->close();
  }
  // shared, like every table of the run, so a transfer may open it again
  reopenCopy(0);
  s.need("_autkom").goTop();
  counter_ = 1;
  // From here on runTravKom reports a started run, even if a later row fails.
  started_ = true;

  auto app = oapp();
  while (true) {
    // Looked up afresh for each row, because a transfer may close the copy and reopenCopy then
    // opens it again; a reference kept from the last round could dangle.
    xb::Cursor& c = s.need("_autkom");
    if (c.eof()) break;
    // Record number, code and folder are taken out now, since a transfer may move or close this
    // cursor.
    uint32_t rec = c.recno();
    std::string code = paddedField(c, "typprenosu");
    std::string adresar = fieldText(c, "adresar");
    bool hasShop = c.hasField("naz_shop");
    if (hasShop) eshop_id = xb::alltrim(fieldText(c, "id_shop"));
    // Written before the steps that can fail, so a row with a bad folder or a failed connection is
    // in the log too.
    writeLogLine(code, adresar, hasShop ? fieldText(c, "naz_shop") : std::string(), hasShop);

    setFirm(adresar);
    // A failed connection ends the whole run, while a bad folder below costs just its own row.
    if (app->lsql && !connectFirm()) return false;

    // This path does not raise counter_, which therefore counts entered rows: if the second row's
    // folder is missing, the third row runs with counter 2.
    if (!enterFolder(adresar)) {
      endOfRow();
      reopenCopy(rec);
      s.need("_autkom").skip();
      continue;
    }
    s.select("_autkom");
    dispatch(code);
    endOfRow();
    // The transfer may have moved the copy's record pointer, so it goes back to this row before
    // the skip; otherwise rows could be run twice or left out.
    reopenCopy(rec);
    xb::os::fileContext().searchPath = {startdir};
    s.need("_autkom").skip();
    ++counter_;
    if (endRequested_ || trav::runEndRequested()) {
      // Cleared so that the request does not also end the next run in this process.
      trav::clearRunEndRequest();
      break;
    }
  }
  return true;
}

void trav_kom::writeLogLine(const std::string& code, const std::string& adresar, const std::string& shop,
                            bool hasShop) {
  std::string line = logStamp() + " - start " + code + " " + xb::alltrim(adresar) + " " +
                     (hasShop ? xb::alltrim("eshop " + shop) : std::string()) + "\r\n";
  // The line is built as UTF-8 and stored in code page 1250.
  if (!appendBytes(cfilelog, xb::fromUtf8(line, 1250)))
    xb::logMessage("Do súboru " + cfilelog + " sa nedá zapisovať: " + std::strerror(errno));
}

void trav_kom::setFirm(const std::string& adresar) {
  auto& s = xb::session();
  auto app = oapp();
  std::string key = xb::alltrim(adresar);
  bool found = false;
  {
    xb::SelectGuard keep;
    // The list is loaded anew for each row and closed again below, so a row sees the firm list as
    // it is at that moment.
    auto list = xb::createObject("o_instalaciafirmy");
    list->call("nacitajzoznam");
    if (xb::Cursor* f = s.cursor("firmy")) {
      f->goTop();
      for (; !f->eof(); f->skip()) {
        // The whole trimmed folder text must match, including case, not just its last component.
        // The first undeleted match wins.
        if (f->deleted() || xb::alltrim(fieldText(*f, "adresar")) != key) continue;
        found = true;
        app->caktfirma = key;
        app->cmenofirmy = fieldText(*f, "firma");
        // An nsql of 2 or more means a SQL firm; 0, 1 or a missing field means a DBF firm.
        app->lsql = f->hasField("nsql") && f->get("nsql").isNumeric() && f->get("nsql").toDouble() > 1;
        if (app->lsql) {
          app->sqlserver = xb::rtrim(fieldText(*f, "sqlserver"));
          app->sqluser = xb::rtrim(fieldText(*f, "sqluser"));
          app->sqlpassword = xb::rtrim(fieldText(*f, "sqlpass"));
          app->sqlwinaut = f->hasField("sqlprip") && f->get("sqlprip").kind() == xb::Kind::Logical &&
                           f->get("sqlprip").asBool();
          // Passwords pile up over the rows, because an error in a later row may still quote an
          // earlier one.
          if (!app->sqlpassword.empty()) passwords_.push_back(app->sqlpassword);
        }
        break;
      }
    }
    s.closeAlias("firmy");
  }
  if (!found) {
    // a folder the firm list does not know is a DBF firm of its own
    app->caktfirma = key;
    app->cmenofirmy.clear();
    app->lsql = false;
  }
  // Covers listed DBF firms as well as unknown folders, so the server data of a preceding SQL firm
  // does not linger in oapp.
  if (!app->lsql) {
    app->sqlserver.clear();
    app->sqluser.clear();
    app->sqlpassword.clear();
    app->sqlwinaut = false;
    app->sqlhndl = 0;
    app->sqlhndl2 = 0;
  }
}

bool trav_kom::connectFirm() {
  auto app = oapp();
  std::string error;
  bool ok = false;
  try {
    auto conn = xb::createObject("sql_engine");
    conn->set("sql_databaza", Value::character(app->caktfirma));
    conn->set("sql_password", Value::character(app->sqlpassword));
    conn->set("sql_truscon", Value::logical(app->sqlwinaut));
    conn->set("sql_server", Value::character(app->sqlserver));
    conn->set("sql_user", Value::character(app->sqluser));
    Value r = conn->call("open_database");
    // Anything but a logical true counts as a failure, including a result of another type.
    ok = r.kind() == xb::Kind::Logical && r.asBool();
    if (ok)
      connection_ = conn;
    else if (conn->hasProperty("text_chyby") && conn->get("text_chyby").isText())
      error = conn->get("text_chyby").str();
  } catch (const xb::Error& e) {
    ok = false;
    error = e.text();
  }
  if (!ok) xb::messageBox(scrub(error), xb::mb::Ok | xb::mb::IconStop, kSqlTitle);
  return ok;
}

bool trav_kom::enterFolder(const std::string& adresar) {
  auto app = oapp();
  // Just the last component is used, so the folder is looked for under the start folder:
  // "D:\DATA\FIRMA1" becomes startdir + "FIRMA1".
  std::string last = lastComponent(xb::alltrim(adresar));
  // "." and ".." would lead to the start folder itself or its parent, so they are refused along
  // with an empty name.
  bool ok = !last.empty() && last != "." && last != "..";
  if (ok) {
    try {
      std::string dir = xb::os::resolve(startdir + last);
      ok = std::filesystem::is_directory(dir);
      if (ok) {
        xb::os::setDefaultFolder(dir);
        // Kept for writeMarker, which needs the firm's folder as a prefix for its file name.
        firmFolder_ = withSeparator(xb::os::defaultFolder());
      }
    } catch (const xb::Error&) {
      ok = false;
    }
  }
  if (!ok) {
    xb::messageBox(kBadFolder, xb::mb::Ok | xb::mb::IconStop, kTitle);
    return false;
  }
  // In a shop run a DBF firm keeps the search path it finds; in the other cases it is set to the
  // start folder alone.
  if (!(filter_ == RunFilter::Eshop && !app->lsql)) xb::os::fileContext().searchPath = {startdir};
  return true;
}

void trav_kom::dispatch(const std::string& code) {
  // No prefix below begins another, so the order of the tests is free. A code that matches none
  // runs no transfer, and the row ends normally.
  auto is = [&](const char* p) { return startsWith(code, p); };
  auto text = [](const char* t) { return Value::character(t); };
  if (is("_esh")) {
    transfer("sendeshop", {text("STAVY")});
  } else if (is("_esc")) {
    transfer("sendeshop", {text("CLEAN")});
  } else if (is("_esp")) {
    transfer("sendeshop", {text("PRICE")});
  } else if (is("_esa")) {
    transfer("sendeshop", {text("ACPRICES")});
  } else if (is("_sms")) {
    transfer("sendgsm", {text("ZAK")});
  } else if (is("_smb")) {
    transfer("sendgsm", {text("BATCH")});
  } else if (is("_www")) {
    transfer("sendwww");
  } else if (is("_wqr")) {
    transfer("sendeshop", {text("ZAK")});
  } else if (is("_mas")) {
    transfer("sendopravy");
  } else if (is("_mph")) {
    transfer("impopravy");
  } else if (is("_smi")) {
    // no transfer: the log line and the firm's folder only
  } else if (is("_sax")) {
    transfer("sendsamsxml");
  } else if (is("_lgx")) {
    // no transfer: the log line and the firm's folder only
  } else if (is("_eml")) {
    transfer("sendemails");
  } else if (is("_q")) {
    // The rest of the code goes along with its padding: "_q12" in a field six wide passes "12"
    // followed by two blanks.
    transfer("sendvydaje", {Value::character(code.substr(2))});
  } else if (is("_zk")) {
    transfer("zenkstspec");
    // Both settings must be in place before aktualizuj_eshop is called below. setSetting changes
    // an existing variable of that name or creates a public one.
    setSetting("s_ako", Value::number(2));
    setSetting("s_klako", Value::number(4));
    if (Lblpopis) put(*Lblpopis, "caption", text("Update eshop..."));
    transfer("aktualizuj_eshop", {text("STX"), text("ALL")});
  } else if (is("_vqres")) {
    transfer("kradopneubfull");
  } else if (is("_vqrec")) {
    transfer("kradopneubfull", {text("CZ")});
  } else if (is("_vqext")) {
    transfer("kradopneub2b");
  } else if (is("_esqb2b")) {
    // The marker is written before the transfer, so the file is already there while the transfer
    // runs.
    writeMarker(code);
    transfer("kradopneubce", {text("SK")});
  } else if (is("_esqb2c")) {
    writeMarker(code);
    transfer("kradopneubce", {text("CZ")});
  }
}

void trav_kom::writeMarker(const std::string& code) {
  // The third entered row writes travkomtxt3.txt into its firm's folder; an older file of that
  // name is replaced.
  std::string path = firmFolder_ + "travkomtxt" + std::to_string(counter_) + ".txt";
  if (!replaceFile(path, xb::fromUtf8(code, 1250)))
    xb::logMessage("Do súboru " + path + " sa nedá zapisovať: " + std::strerror(errno));
}

void trav_kom::endOfRow() {
  auto& s = xb::session();
  for (int area : s.areas()) {
    xb::Cursor* c = s.cursor(area);
    // The two tables of the walk stay open, and an area that no longer has a cursor is passed
    // over.
    if (!c || sameName(c->alias(), "trav_kom") || sameName(c->alias(), "_autkom")) continue;
    try {
      s.closeArea(area);
    } catch (const xb::Error& e) {
      // A transfer left changes it did not save (or that cannot be saved):
      // they would never reach the table, and the next row must not see
      // them, so they are dropped with a line in the message log.
      std::string alias = c->alias();
      xb::logMessage("Tabuľka " + alias + ": " + e.text() + " Neuložené zmeny sa zahodili.");
      try {
        xb::tableRevert(true, alias);
      } catch (const xb::Error&) {
      }
      // Second attempt, now that the changes have been dropped. An error here is not caught and
      // goes up to the caller.
      s.closeArea(area);
    }
  }
  // The row's connection object is released first; handles still known to the ODBC layer are then
  // disconnected one by one.
  connection_.reset();
  if (auto app = oapp()) {
    for (double h : {app->sqlhndl, app->sqlhndl2})
      if (h > 0 && xb::odbc::connection(int(h))) xb::odbc::disconnect(int(h));
    // Zeroed even if nothing was disconnected, so the next row does not pick up an old handle.
    app->sqlhndl = 0;
    app->sqlhndl2 = 0;
  }
}

void trav_kom::reopenCopy(uint32_t recno) {
  auto& s = xb::session();
  if (!s.used("_autkom")) {
    xb::SelectGuard keep;
    xb::UseOptions o;
    o.table = copyPath_;
    o.alias = "_autkom";
    o.newArea = true;
    o.exclusive = false;  // shared, whatever SET EXCLUSIVE says
    s.use(o);
  }
  xb::Cursor& c = s.need("_autkom");
  // Record 0, which walk passes on the first opening, and a number past the end leave the position
  // as it is.
  if (recno >= 1 && recno <= c.reccount()) c.go(recno);
}

std::string trav_kom::scrub(std::string text) const {
  // With the password "abc", the text "login abc failed" becomes "login ***** failed". An empty
  // entry is passed over, as there is nothing to search for.
  for (const auto& p : passwords_)
    if (!p.empty()) text = xb::strtran(text, p, "*****");
  return text;
}

bool runTravKom() {
  // Created through make_shared because Init calls shared_from_this.
  auto form = std::make_shared<trav_kom>();
  form->Load();
  // Registered before Init, since the whole job runs inside Init and the form should count as open
  // during it.
  xb::forms().add(form);
  bool opened = form->Init();
  xb::forms().release(form.get());
  // closing the form ends any event processing that waits for it
  xb::eventLoop().clearEvents();
  // False when Init found no transfer table or the walk failed before its first row; a failure in
  // a later row still gives true.
  return opened && form->started();
}

}  // namespace trav
