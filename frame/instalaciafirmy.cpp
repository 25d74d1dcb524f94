#include "frame/instalaciafirmy.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "frame/routines.h"
#include "frame/settings.h"
#include "frame/startapp.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/text/codepage.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/array.h"
#include "xbase/vars/memfile.h"
#include "xbase/vars/vars.h"

namespace fs = std::filesystem;

namespace trav {

using xb::Value;

XB_DEFINE_CLASS(o_instalaciafirmy, xb::Object, b) {
  b.prop("lencrypt", &o_instalaciafirmy::lencrypt)
      .prop("cadrfirmy", &o_instalaciafirmy::cadrfirmy)
      .prop("cadrtemp", &o_instalaciafirmy::cadrtemp)
      .prop("cktoreapl", &o_instalaciafirmy::cktoreapl)
      .prop("ctablealias", &o_instalaciafirmy::ctablealias)
      .prop("cdbc", &o_instalaciafirmy::cdbc)
      .prop("npocmiestskl", &o_instalaciafirmy::npocmiestskl)
      .prop("npocmiestkp", &o_instalaciafirmy::npocmiestkp)
      .prop("npocmiestobjcis", &o_instalaciafirmy::npocmiestobjcis)
      .prop("npocmieststr", &o_instalaciafirmy::npocmieststr)
      .prop("npocmiestpart", &o_instalaciafirmy::npocmiestpart)
      .prop("npocmiestkluc", &o_instalaciafirmy::npocmiestkluc)
      .prop("npocmiestzak", &o_instalaciafirmy::npocmiestzak)
      .prop("npocmiestucet", &o_instalaciafirmy::npocmiestucet)
      .prop("npm_en", &o_instalaciafirmy::npm_en)
      .prop("npm_de", &o_instalaciafirmy::npm_de)
      .prop("npm_it", &o_instalaciafirmy::npm_it)
      .prop("larchiv", &o_instalaciafirmy::larchiv)
      .prop("lupgrade", &o_instalaciafirmy::lupgrade)
      .prop("lkonstru", &o_instalaciafirmy::lkonstru)
      .prop("lkonstruarc", &o_instalaciafirmy::lkonstruarc)
      .prop("ljedno", &o_instalaciafirmy::ljedno)
      .prop("sqlhndl", &o_instalaciafirmy::sqlhndl)
      .prop("sqlhndl_arc", &o_instalaciafirmy::sqlhndl_arc)
      .prop("sqldatabaza", &o_instalaciafirmy::sqldatabaza)
      .prop("text_chyby", &o_instalaciafirmy::text_chyby);
  b.method("nacitajzoznam", [](o_instalaciafirmy& o, std::vector<Value>&) {
    o.nacitajzoznam();
    return Value::logical(true);
  });
  b.method("zapiszoznam", [](o_instalaciafirmy& o, std::vector<Value>& a) {
    if (a.empty()) o.zapiszoznam();
    else
      o.zapiszoznam(a[0], a.size() > 1 ? a[1] : Value(), a.size() > 2 ? a[2] : Value(),
                    a.size() > 3 ? a[3] : Value());
    return Value::logical(true);
  });
  b.method("nacitajuser", [](o_instalaciafirmy& o, std::vector<Value>& a) {
    o.nacitajuser(a.empty() ? std::nullopt : std::optional<Value>(a[0]));
    return Value::logical(true);
  });
  b.method("zapisuser", [](o_instalaciafirmy& o, std::vector<Value>& a) {
    auto arg = [&](size_t i) { return i < a.size() ? std::optional<Value>(a[i]) : std::nullopt; };
    o.zapisuser(arg(0), arg(1), arg(2));
    return Value::logical(true);
  });
  b.method("zapuserxml", [](o_instalaciafirmy& o, std::vector<Value>&) {
    o.zapuserxml();
    return Value::logical(true);
  });
}

void registerInstalaciaFirmy() { xb::registerClass<o_instalaciafirmy>("o_instalaciafirmy"); }

namespace {

constexpr size_t kPasswordWidth = 14;

// Every field of the list's cursors as the files order them.
std::vector<xb::FieldDef> fieldsOf(const char* text) { return xb::parseFieldList(text); }

// SET DELETED for a routine's span, put back as the caller had it.
class DeletedGuard {
 public:
  explicit DeletedGuard(bool on) : saved_(xb::rt().set.deleted) {
    xb::rt().set.deleted = on;
    xb::session().options.deleted = on;
  }
  ~DeletedGuard() {
    xb::rt().set.deleted = saved_;
    xb::session().options.deleted = saved_;
  }
  DeletedGuard(const DeletedGuard&) = delete;
  DeletedGuard& operator=(const DeletedGuard&) = delete;

 private:
  bool saved_;
};

std::string listPath(const std::string& name) { return xb::os::resolve(o_instalaciafirmy::programFolder() + name); }

bool isFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::optional<std::string> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

// The array `name` of a memory file; nullptr when the file has none. Throws
// the engine's error for a damaged file.
std::shared_ptr<xb::Array> arrayOfFile(const std::string& path, const std::string& name) {
  auto bytes = readBytes(path);
  if (!bytes) throw xb::Error::of(xb::err::FileNotFound);
  for (auto& e : xb::decodeMem(*bytes, xb::os::justFname(path)))
    if (e.name == name && e.array) return e.array;
  return nullptr;
}

// Writes `bytes` beside `path` and renames it over, so readers see the old
// file or the new one whole.
[[maybe_unused]] bool replaceFile(const std::string& path, const std::string& bytes) {
  std::string tmp = path + ".tmp" + std::to_string(::getpid());
  {
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fflush(f) == 0 && ok;
    ok = ::fsync(::fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
      std::remove(tmp.c_str());
      return false;
    }
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

void report(const xb::Error& e) { xb::messageBox(e.text(), 16); }

// Rows of `c` that are not marked deleted, with `fields` (by name) as columns;
// a field the cursor lacks gives .F., as an unset array element.
std::shared_ptr<xb::Array> rowsToArray(xb::Cursor& c, const std::vector<xb::FieldDef>& fields) {
  std::vector<int> idx;
  for (const auto& f : fields) idx.push_back(c.fieldIndex(f.name));
  std::vector<std::vector<Value>> rows;
  DeletedGuard skipDeleted(true);
  c.goTop();
  while (!c.eof()) {
    std::vector<Value> row;
    for (int i : idx) row.push_back(i >= 0 ? c.get(i) : Value::logical(false));
    rows.push_back(std::move(row));
    c.skip(1);
  }
  if (rows.empty()) return nullptr;
  auto a = std::make_shared<xb::Array>(rows.size(), fields.size());
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t k = 0; k < fields.size(); ++k) a->at(r + 1, k + 1) = rows[r][k];
  return a;
}

// Saves `a` alone as the memory file at `path`; no array saves a file without
// variables, as saving a name that does not exist does.
void saveArray(const std::string& path, const std::string& name, std::shared_ptr<xb::Array> a) {
  std::vector<xb::MemEntry> entries;
  if (a) entries.push_back(xb::MemEntry{name, Value(), std::move(a)});
  xb::saveMemEntries(path, entries);
}

std::string text(const Value& v) { return v.isText() ? v.str() : std::string(); }
std::string trimmed(const Value& v) { return xb::alltrim(text(v)); }

// The printable characters of Windows-1250 other than the blank: the scrambler
// moves a character only within them, so a scrambled password is again a text
// of the same length with no blanks at its ends.
const std::vector<unsigned char>& scrambleAlphabet() {
  static const std::vector<unsigned char> a = [] {
    std::vector<unsigned char> out;
    for (int b = 0x21; b <= 0xFF; ++b) {
      if (b == 0x7F || b == 0xA0) continue;
      char32_t cp = xb::codepageChar(static_cast<unsigned char>(b), 1250);
      if (cp == 0xFFFD || xb::codepageByte(cp, 1250) != b) continue;
      out.push_back(static_cast<unsigned char>(b));
    }
    return out;
  }();
  return a;
}

std::string scramblePassword(const std::string& textUtf8, const std::string& key, bool forward) {
  std::string bytes = xb::fromUtf8(xb::left(textUtf8, int(kPasswordWidth)), 1250);
  // The shift of each place comes from the settings files' scrambling pass
  // over the key, so both share one keyed stream.
  std::string stream = scramble(std::string(bytes.size(), '\0'), key);
  const auto& alpha = scrambleAlphabet();
  std::array<int, 256> pos;
  pos.fill(-1);
  for (size_t i = 0; i < alpha.size(); ++i) pos[alpha[i]] = int(i);
  const int n = int(alpha.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    int p = pos[static_cast<unsigned char>(bytes[i])];
    if (p < 0) continue;  // blanks and control characters stay in place
    int shift = (static_cast<unsigned char>(stream[i]) + 7 * int(i)) % n;
    p = forward ? (p + shift) % n : (p - shift + n) % n;
    bytes[i] = char(alpha[size_t(p)]);
  }
  return xb::toUtf8(bytes, 1250);
}

}  // namespace

std::string q_encrypt(const std::string& text, const std::string& key) { return scramblePassword(text, key, true); }
std::string q_decrypt(const std::string& text, const std::string& key) { return scramblePassword(text, key, false); }

std::string passwordKey() { return xb::alltrim(xb::setting<std::string>("e_sifkluc", "QVSIF")); }

std::string o_instalaciafirmy::programFolder() {
  std::string cesta = xb::alltrim(xb::setting<std::string>("e_cesta", ""));
  if (cesta.empty()) cesta = xb::os::defaultFolder();
  return xb::os::addBs(xb::os::translate(cesta));
}

const std::vector<xb::FieldDef>& firmyFields() {
  static const std::vector<xb::FieldDef> f = fieldsOf(
      "adresar C(20), druh C(1), stredisko L, zakazka L, dph L, sp_dan L, upg L, mzdy L, mvz L, sklad L, obj L, "
      "uzivatelia C(150), firma C(20), poradie N(3), autindex L, nsql N(1), sqlserver C(100), sqluser C(30), "
      "sqlpass C(30), sqlprip L, sqltyp N(1), alk L, leuro L, tat L");
  return f;
}

const std::vector<xb::FieldDef>& loginFields() {
  static const std::vector<xb::FieldDef> f = fieldsOf(
      "meno C(30), username C(14), heslo C(14), pristup C(50), cuserinic C(2), cpristapl C(254), termsrv L, "
      "jazyk C(2), telefon C(20), e_mail C(100), kdeprihlas C(10), img_sign W, img_pict W");
  return f;
}

const std::vector<xb::FieldDef>& aploginFields() {
  static const std::vector<xb::FieldDef> f = fieldsOf(
      "meno C(30), username C(14), heslo C(14), pristup C(50), id_technik C(2), cpristapl C(254), termsrv L, "
      "jazyk C(2), telefon C(20), e_mail C(100), kdeprihlas C(10), pristaplj C(10)");
  return f;
}

// ---- firm list ----

void o_instalaciafirmy::nacitajzoznam() {
  auto& s = xb::session();
  try {
    if (s.used("firmy")) s.closeAlias("firmy");
    s.selectFree();
    xb::Cursor& c = s.createCursor("firmy", firmyFields());
    std::string path = listPath("firmy.mem");
    if (isFile(path)) {
      try {
        if (auto a = arrayOfFile(path, "firmy")) xb::appendFromArray(c, *a);
      } catch (const xb::Error& e) {
        report(e);
      }
    }
    c.goTop();
    c.setBuffering(3);
  } catch (const xb::Error& e) {
    report(e);
  }
}

void o_instalaciafirmy::zapiszoznam() {
  auto& s = xb::session();
  xb::Cursor* c = s.cursor("firmy");
  if (!c) return;
  try {
    DeletedGuard skipDeleted(true);
    int adr = c->fieldIndex("adresar");
    c->goTop();
    while (!c->eof()) {
      if (adr < 0 || trimmed(c->get(adr)).empty()) c->deleteCurrent();
      c->skip(1);
    }
    saveArray(listPath("firmy.mem"), "firmy", rowsToArray(*c, firmyFields()));
  } catch (const xb::Error& e) {
    report(e);
  }
}

void o_instalaciafirmy::zapiszoznam(const Value& ladresar, const Value& lmeno, const Value& ldruh,
                                     const Value& lfirma) {
  if (!ladresar.isText()) {
    zapiszoznam();
    return;
  }
  auto& s = xb::session();
  try {
    xb::Cursor* c = s.cursor("firmy");
    if (!c) {
      xb::SelectGuard keep;
      s.selectFree();
      c = &s.createCursor("firmy", firmyFields());
    }
    {
      DeletedGuard all(false);
      c->goTop();
      while (!c->eof()) {
        if (!c->deleted()) c->deleteCurrent();
        c->skip(1);
      }
    }
    xb::Row r;
    r.set("adresar", ladresar);
    if (lmeno.isText()) r.set("uzivatelia", lmeno);
    if (lfirma.isText()) r.set("firma", lfirma);
    if (ldruh.isText()) r.set("druh", ldruh);
    c->appendRow(r);
    saveArray(listPath("firmy.mem"), "firmy", rowsToArray(*c, firmyFields()));
  } catch (const xb::Error& e) {
    report(e);
  }
  if (s.used("firmy")) s.closeAlias("firmy");
}

// ---- user list ----

void o_instalaciafirmy::nacitajuser(const std::optional<Value>&) {}
void o_instalaciafirmy::zapisuser(const std::optional<Value>&, const std::optional<Value>&,
                                  const std::optional<Value>&) {}
void o_instalaciafirmy::zapuserxml() {}
void o_instalaciafirmy::writeUsers(xb::Cursor&) {}
void o_instalaciafirmy::updatePictures(xb::Cursor&) {}

}  // namespace trav
