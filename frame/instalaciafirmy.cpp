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
  auto textArg = [](const std::vector<Value>& a, size_t i) {
    return i < a.size() && a[i].isText() ? a[i].str() : std::string();
  };
  b.method("instaluj", [textArg](o_instalaciafirmy& o, std::vector<Value>& a) {
    bool citemp = a.size() > 1 && a[1].kind() == xb::Kind::Logical && a[1].asBool();
    return Value::logical(o.instaluj(textArg(a, 0), citemp, a.size() > 2));
  });
  b.method("getattrib", [textArg](o_instalaciafirmy& o, std::vector<Value>& a) {
    return Value::character(o.getattrib(textArg(a, 0)));
  });
  b.method("setattrib", [textArg](o_instalaciafirmy& o, std::vector<Value>& a) {
    return Value::logical(o.setattrib(textArg(a, 0), a.size() > 1 && a[1].isText() ? a[1].str() : "A"));
  });
  b.method("destroy", [](o_instalaciafirmy& o, std::vector<Value>&) {
    o.Destroy();
    return Value::logical(true);
  });
  b.method("presundata", [](o_instalaciafirmy& o, std::vector<Value>&) { return Value::logical(o.presundata()); });
  b.method("konstrutable", [](o_instalaciafirmy& o, std::vector<Value>&) {
    o.konstrutable();
    return Value::logical(true);
  });
  b.method("ini_export", [](o_instalaciafirmy& o, std::vector<Value>&) {
    o.ini_export();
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
bool replaceFile(const std::string& path, const std::string& bytes) { return xb::os::replaceFile(path, bytes); }

void report(const xb::Error& e) { xb::messageBox(e.text(), 16); }

// A list file that cannot be read: the box says which file, in the
// program's language; the list stays empty.
void reportDamagedList(const std::string& path) {
  xb::messageBox("Súbor " + path + " je poškodený alebo nie je pamäťovým súborom, zoznam sa nenačítal.", 16);
}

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
      } catch (const xb::Error&) {
        reportDamagedList(path);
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

namespace {

constexpr int kUserColumns = 10;

// A blank of the field's kind, for a column an older list lacks.
Value blankOf(const xb::FieldDef& f) {
  switch (f.type) {
    case 'C': return Value::character(std::string(size_t(f.width), ' '));
    case 'L': return Value::logical(false);
    case 'N': return Value::number(0);
    default: return Value();
  }
}

// The ten stored columns of the user list, by name.
std::vector<xb::FieldDef> storedUserFields() {
  const auto& f = loginFields();
  return {f.begin(), f.begin() + kUserColumns};
}

bool emptyBlob(const Value& v) { return v.isNull() || v.str().empty(); }

// PROFILY/<username> below the program folder for every visible row; a name
// that would leave the folder, or a folder that cannot be made, is passed over.
void makeProfiles(xb::Cursor& c) {
  int u = c.fieldIndex("username");
  if (u < 0) return;
  std::string base = o_instalaciafirmy::programFolder();
  c.goTop();
  while (!c.eof()) {
    std::string name = trimmed(c.get(u));
    if (!name.empty()) {
      try {
        std::error_code ec;
        fs::create_directories(xb::os::confine(base, "PROFILY/" + name), ec);
      } catch (const xb::Error&) {
      }
    }
    c.skip(1);
  }
}

// Text of an XML element: converted through the Windows page as the file's
// source text is, the markup characters escaped, and characters XML cannot
// carry replaced by "?".
std::string xmlText(const std::string& value, bool trim) {
  std::string t = trim ? e_strconvutf8(xb::alltrim(value), Value::logical(true))
                       : xb::strtran(xb::toUtf8(xb::fromUtf8(value, 1250), 1250), "&", "&amp;");
  std::string out;
  out.reserve(t.size());
  for (char ch : t) {
    if (ch == '<') out += "&lt;";
    else if (ch == '>') out += "&gt;";
    else if (static_cast<unsigned char>(ch) < 0x20) out += '?';
    else out += ch;
  }
  return out;
}

// The old table `login` of the working folder, when there is one.
std::optional<std::string> oldLoginTable() {
  std::string p = xb::os::resolve(xb::os::addBs(xb::os::defaultFolder()) + "login.dbf");
  if (isFile(p)) return p;
  return std::nullopt;
}

std::string initialsOf(const Value& initials, const Value& username) {
  std::string i = trimmed(initials);
  return i.empty() ? xb::left(trimmed(username), 2) : i;
}

}  // namespace

void o_instalaciafirmy::nacitajuser(const std::optional<Value>& lenapl) {
  const bool apl = lenapl.has_value();
  std::string letter;
  if (apl) {
    if (lenapl->isText()) letter = xb::alltrim(lenapl->str());
    else if (auto a = oapp()) letter = xb::alltrim(a->ctypapl);
  }
  const char* alias = apl ? "aplogin" : "login";
  auto& s = xb::session();
  try {
    if (s.used(alias)) s.closeAlias(alias);
    if (!apl) {
      scrambled_.clear();
      // The older form of the list goes once the memory file has taken over.
      if (oldLoginTable() && isFile(listPath("uzivatel.mem")))
        xb::os::deleteFiles(xb::os::addBs(xb::os::defaultFolder()) + "login.*");
    }
    s.selectFree();
    xb::Cursor& c = s.createCursor(alias, apl ? aploginFields() : loginFields());
    std::string path = listPath("uzivatel.mem");
    if (isFile(path)) {
      try {
        if (auto a = arrayOfFile(path, "uzivatel")) {
          if (a->twoDimensional() && a->cols() > size_t(kUserColumns)) {
            xb::Array first(a->rows(), kUserColumns);
            for (size_t r = 1; r <= a->rows(); ++r)
              for (size_t k = 1; k <= size_t(kUserColumns); ++k) first.at(r, k) = a->at(r, k);
            xb::appendFromArray(c, first);
          } else {
            xb::appendFromArray(c, *a);
          }
        }
      } catch (const xb::Error&) {
        reportDamagedList(path);
      }
    }
    DeletedGuard all(false);
    int ini = c.fieldIndex(apl ? "id_technik" : "cuserinic");
    int user = c.fieldIndex("username");
    if (!apl) {
      // Pictures go to the first user of the row's initials.
      xb::dbf::Outcome out;
      std::string pics = listPath("uzivimg.dbf");
      std::unique_ptr<xb::dbf::Table> t;
      if (isFile(pics)) t = xb::dbf::Table::tryOpen(pics, xb::dbf::OpenMode::Shared, out);
      if (t) {
        int ti = t->fieldIndex("cuserinic"), ts = t->fieldIndex("img_sign"), tp = t->fieldIndex("img_pict");
        uint32_t n = ti >= 0 ? t->recordCount() : 0;
        for (uint32_t r = 1; r <= n; ++r) {
          xb::dbf::Record rec;
          if (!t->tryRead(r, rec) || rec.deleted()) continue;
          std::string key = trimmed(rec.field(ti));
          if (key.empty()) continue;
          c.goTop();
          while (!c.eof() && trimmed(c.get(ini)) != key) c.skip(1);
          if (c.eof()) continue;
          std::vector<std::pair<int, Value>> vals;
          if (ts >= 0) vals.emplace_back(c.fieldIndex("img_sign"), rec.field(ts));
          if (tp >= 0) vals.emplace_back(c.fieldIndex("img_pict"), rec.field(tp));
          c.writeFields(vals);
        }
        t->close();
      }
      c.goTop();
      while (!c.eof()) {
        if (trimmed(c.get(ini)).empty()) c.replace("cuserinic", Value::character(initialsOf(c.get(ini), c.get(user))));
        c.skip(1);
      }
    } else if (!letter.empty()) {
      int pr = c.fieldIndex("pristup");
      c.goTop();
      while (!c.eof()) {
        std::string p = text(c.get(pr));
        if (letter == "S" || letter == "U") {
          std::string q = xb::strtran(p, "N", letter);
          if (q != p) c.replace("pristup", Value::character(q));
          p = q;
        }
        if (p.find(letter) == std::string::npos) c.deleteCurrent();
        c.skip(1);
      }
    }
    if (lencrypt) {
      std::string key = passwordKey();
      int h = c.fieldIndex("heslo");
      c.goTop();
      while (!c.eof()) {
        c.replace("heslo", Value::character(q_decrypt(trimmed(c.get(h)), key)));
        c.skip(1);
      }
    }
    c.goTop();
    if (!apl) c.setBuffering(3);
  } catch (const xb::Error& e) {
    report(e);
  }
}

void o_instalaciafirmy::zapisuser(const std::optional<Value>& lusername, const std::optional<Value>& lmeno,
                                  const std::optional<Value>& lpristup) {
  auto& s = xb::session();
  try {
    if (lusername && lusername->isText()) {
      if (s.used("login")) s.closeAlias("login");
      scrambled_.clear();
      xb::SelectGuard keep;
      s.selectFree();
      xb::Cursor& c = s.createCursor("login", loginFields());
      xb::Row r;
      r.set("username", *lusername);
      if (lmeno && lmeno->isText()) r.set("meno", *lmeno);
      if (lpristup && lpristup->isText()) r.set("pristup", *lpristup);
      c.appendRow(r);
    }
    xb::Cursor* c = s.cursor("login");
    if (!c) {
      auto old = oldLoginTable();
      if (!old) return;
      xb::SelectGuard keep;
      xb::UseOptions o;
      o.table = *old;
      o.alias = "login";
      o.newArea = true;
      o.exclusive = false;  // shared, whatever SET EXCLUSIVE says
      c = &s.use(o);
    }
    writeUsers(*c);
  } catch (const xb::Error& e) {
    report(e);
  }
}

void o_instalaciafirmy::writeUsers(xb::Cursor& c) {
  DeletedGuard skipDeleted(true);
  c.goTop();
  if (c.eof()) return;  // an empty list never replaces the file
  makeProfiles(c);
  int user = c.fieldIndex("username"), ini = c.fieldIndex("cuserinic"), h = c.fieldIndex("heslo");
  if (user < 0) return;
  c.goTop();
  while (!c.eof()) {
    if (ini >= 0 && trimmed(c.get(ini)).empty())
      c.replace("cuserinic", Value::character(initialsOf(c.get(ini), c.get(user))));
    if (trimmed(c.get(user)).empty()) c.deleteCurrent();
    c.skip(1);
  }
  if (lencrypt && h >= 0) {
    // A password this object scrambled for the user last time stays as it is.
    std::string key = passwordKey();
    std::map<std::string, std::string> now;
    c.goTop();
    while (!c.eof()) {
      std::string name = trimmed(c.get(user));
      std::string pw = trimmed(c.get(h));
      auto was = scrambled_.find(c.sourcePath() + '\n' + name);
      std::string enc = was != scrambled_.end() && was->second == pw ? pw : q_encrypt(pw, key);
      if (enc != pw) c.replace("heslo", Value::character(enc));
      now[c.sourcePath() + '\n' + name] = enc;
      c.skip(1);
    }
    scrambled_ = std::move(now);
  }
  auto fields = storedUserFields();
  auto rows = rowsToArray(c, fields);
  if (!rows) return;  // every row lacked a user name
  for (size_t k = 0; k < fields.size(); ++k)
    if (c.fieldIndex(fields[k].name) < 0)
      for (size_t r = 1; r <= rows->rows(); ++r) rows->at(r, k + 1) = blankOf(fields[k]);
  // An older table without initials still stores them.
  for (size_t r = 1; r <= rows->rows(); ++r)
    if (trimmed(rows->at(r, 5)).empty())
      rows->at(r, 5) = Value::character(xb::padr(initialsOf(rows->at(r, 5), rows->at(r, 2)), 2));
  saveArray(listPath("uzivatel.mem"), "uzivatel", rows);
  zapuserxml();
  updatePictures(c);
}

void o_instalaciafirmy::updatePictures(xb::Cursor& c) {
  int sign = c.fieldIndex("img_sign"), pict = c.fieldIndex("img_pict"), ini = c.fieldIndex("cuserinic");
  // A list without picture columns says nothing about the pictures.
  if (sign < 0 || pict < 0 || ini < 0) return;
  std::string path = listPath("uzivimg.dbf");
  xb::dbf::Outcome out;
  std::unique_ptr<xb::dbf::Table> t;
  if (isFile(path)) {
    t = xb::dbf::Table::tryOpen(path, xb::dbf::OpenMode::Shared, out);
    // Held by another program: its pictures are not ours to replace.
    if (!t && (out.error == xb::err::FileAccessDenied || out.error == xb::err::FileInUse ||
               out.error == xb::err::FileInUseByAnother)) {
      xb::messageBox(out.text, 48);
      return;
    }
  }
  if (!t) {
    xb::dbf::TableDef def;
    def.fields = fieldsOf("cuserinic C(2), img_sign W, img_pict W");
    t = xb::dbf::Table::create(path, def);
    t->close();
    t = xb::dbf::Table::open(path, xb::dbf::OpenMode::Shared);
  }
  int ti = t->fieldIndex("cuserinic"), ts = t->fieldIndex("img_sign"), tp = t->fieldIndex("img_pict");
  if (ti < 0) return;
  auto rowOf = [&](const std::string& key) -> uint32_t {
    uint32_t n = t->recordCount();
    for (uint32_t r = 1; r <= n; ++r) {
      xb::dbf::Record rec;
      if (t->tryRead(r, rec) && !rec.deleted() && trimmed(rec.field(ti)) == key) return r;
    }
    return 0;
  };
  // Initials shared by several users keep their row while any of them has a picture.
  std::set<std::string> withPictures;
  c.goTop();
  while (!c.eof()) {
    if (!emptyBlob(c.get(sign)) || !emptyBlob(c.get(pict))) withPictures.insert(trimmed(c.get(ini)));
    c.skip(1);
  }
  c.goTop();
  while (!c.eof()) {
    std::string key = trimmed(c.get(ini));
    Value vs = c.get(sign), vp = c.get(pict);
    if (!emptyBlob(vs) || !emptyBlob(vp)) {
      uint32_t r = rowOf(key);
      xb::dbf::Record rec;
      if (r) {
        rec = t->read(r);
      } else {
        rec = t->blank();
        rec.set(ti, Value::character(key));
      }
      if (ts >= 0) rec.set(ts, emptyBlob(vs) ? Value::binary("", 'W') : vs);
      if (tp >= 0) rec.set(tp, emptyBlob(vp) ? Value::binary("", 'W') : vp);
      if (r) t->write(rec);
      else t->append(rec);
    } else if (!withPictures.count(key)) {
      if (uint32_t r = rowOf(key)) t->setDeleted(r, true);
    }
    c.skip(1);
  }
  t->close();
  t.reset();
  // Compacted only when nobody else has it open.
  auto ex = xb::dbf::Table::tryOpen(path, xb::dbf::OpenMode::Exclusive, out);
  if (ex) {
    ex->pack();
    ex->close();
  }
}

void o_instalaciafirmy::zapuserxml() {
  auto& s = xb::session();
  xb::Cursor* c = s.cursor("login");
  if (!c) return;
  try {
    DeletedGuard skipDeleted(true);
    makeProfiles(*c);
    auto field = [&](const char* name) {
      int i = c->fieldIndex(name);
      return i >= 0 ? c->get(i) : Value();
    };
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n<users>\r\n";
    auto element = [&](const char* name, const std::string& value) {
      x += "    <";
      x += name;
      x += '>';
      x += value;
      x += "</";
      x += name;
      x += ">\r\n";
    };
    c->goTop();
    while (!c->eof()) {
      x += "  <user>\r\n";
      element("name", xmlText(text(field("meno")), true));
      element("username", xmlText(text(field("username")), true));
      element("initname", xmlText(text(field("cuserinic")), true));
      element("access", xmlText(text(field("pristup")), true));
      element("accessapl", xmlText(text(field("cpristapl")), true));
      Value ts = field("termsrv");
      element("termserv", ts.kind() == xb::Kind::Logical && ts.asBool() ? "0" : "1");
      element("language", xmlText(text(field("jazyk")), false));
      element("e_mail", xmlText(text(field("e_mail")), true));
      element("phone", xmlText(text(field("telefon")), true));
      x += "  </user>\r\n";
      c->skip(1);
    }
    x += "</users>\r\n";
    if (!replaceFile(listPath("uzivatel.xml"), x)) report(xb::Error::of(xb::err::FileAccessDenied));
  } catch (const xb::Error& e) {
    report(e);
  }
}

}  // namespace trav
