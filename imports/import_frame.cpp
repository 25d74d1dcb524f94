/*
 * Supplies the shared steps of the invoice imports: building the older IMPORT.DBC layouts, finding
 * or adding partners, checking document keys, cutting journal lines and reading DBF or text
 * sources. An import usually reads its rows first, resolves partners next and then passes an
 * importwriter through the journal helpers. Tables are reached through the shared session, so
 * cursors used here may be open elsewhere too. Failures in writing steps are shown here and
 * answered with false, while the source readers throw and rely on the caller or on chranene.
 */
#include "imports/import_frame.h"

#include <fstream>
#include <sstream>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "xbase/data/cursor.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/text/codepage.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav::imports {

using xb::Value;
using xb::dbc::FieldSpec;
using xb::dbc::TableSpec;

namespace {

FieldSpec col(const std::string& name, char type, int width = 0, int decimals = 0) {
  return xb::dbc::fieldSpec(name, type, width, decimals);
}

// `field` must be given in lower case, because only the name in the layout is lowered. A name that
// is not found changes nothing.
void setWidth(TableSpec& t, const std::string& field, int width) {
  for (auto& f : t.fields)
    if (xb::lower(f.name) == field) f.width = width;
}

// The width of `field` in the firm's table `table`, `def` when the table
// does not open or has no such character field. A table opened here only is
// closed again.
int widthIn(const std::string& table, const std::string& field, int def) {
  auto& s = xb::session();
  xb::SelectGuard keep;
  const bool wasOpen = s.used(table);
  int w = def;
  try {
    if (wasOpen || opendbf(Value::character(table), Value::number(0))) {
      xb::Cursor* c = s.cursor(table);
      if (c && c->hasField(field) && c->fieldType(field) == 'C') w = c->fieldWidth(field);
    }
  } catch (const xb::Error&) {
  }
  // This stands after the catch so that a table opened here is closed even when reading its width
  // failed.
  if (!wasOpen && s.used(table)) s.closeAlias(table);
  // A character field holds 1 to 254 characters; a width outside that range gives way to the
  // default.
  return w >= 1 && w <= 254 ? w : def;
}

// A missing variable, or one that is not logical, counts as off and raises no error.
bool strdOn() {
  auto& v = xb::vars();
  if (!v.exists("strd")) return false;
  Value x = v.get("strd");
  return x.kind() == xb::Kind::Logical && x.asBool();
}

// `i_dph` of the older layouts: no vnad23t and vsodb23, kv after typ or none.
TableSpec olderDph(bool kv) {
  auto m12 = [](const char* n) { return col(n, 'N', 12, 2); };
  TableSpec t;
  t.name = "I_DPH";
  t.fields = {col("pdoklad", 'C', 14), m12("suma"),    m12("pdan5t"),  m12("pdan23t"), m12("pdan5d"),
              m12("pdan23d"),          m12("vsum5t"),  m12("vsum23t"), m12("vdan5t"),  m12("vdan23t"),
              m12("vsumos"),           m12("vyvoz"),   m12("vzahra"),  m12("vprpod"),  col("druh", 'C', 1),
              col("typ", 'C', 1)};
  if (kv) t.fields.push_back(col("kv", 'C', 2));
  t.fields.push_back(col("export", 'L'));
  t.fields.push_back(col("primkey", 'I'));
  return t;
}

// The default serves both when there is no application object and when its value lies outside 1 to
// 254, so the result can always be used as a field width.
double appNumber(double startapp::*member, double def) {
  auto app = oapp();
  double v = app ? (*app).*member : def;
  return v >= 1 && v <= 254 ? v : def;
}

xb::Cursor* partnerTable() {
  xb::SelectGuard keep;
  if (!opendbf(Value::character("partner"))) return nullptr;
  xb::Cursor* c = xb::session().cursor("partner");
  // A filter left on the cursor could hide an existing partner, who would then be added a second
  // time.
  if (c) c->setFilter("");
  return c;
}

std::string textOf(const Value& v) { return v.isText() ? v.str() : std::string(); }

// Only `stored` is trimmed here, so `source` must arrive trimmed. As a prefix, "1234" matches a
// stored "12345678", but not the other way round. With Presna an empty source matches the first
// partner whose number is blank.
bool icoMatches(const std::string& stored, const std::string& source, Zhoda zhoda) {
  const std::string t = xb::alltrim(stored);
  if (zhoda == Zhoda::Presna) return t == source;
  return !source.empty() && t.compare(0, source.size(), source) == 0;
}

void fullMessage(int cifry) {
  xb::messageBox("Nie je voľné " + std::to_string(cifry) + "-miestne číslo partnera, import sa zastavil.", 16,
                 kTitulok);
}

bool insertNew(const xb::Row& novy, int cifry, const exports::NovyPartner::Existing* existing, std::string& kod);

}  // namespace

// ------------------------------------------------------------ IMPORT.DBC

exports::ImportLayout rozlozenie(Rozlozenie r) {
  exports::ImportLayout l;
  TableSpec dennik = exports::importTableSpec("i_dennik"), doklady = exports::importTableSpec("i_doklady"),
            odbfakt = exports::importTableSpec("i_odbfakt");
  if (r == Rozlozenie::Predajca) {
    // The widths are read from the firm's tables each time, so a layout built later follows a
    // change in them.
    const int sw = widthIn("stredis", "stredisko", 3), pw = widthIn("partner", "partner", 4);
    const int fa = int(appNumber(&startapp::npmfa, 24));
    TableSpec partner = exports::importTableSpec("i_partner");
    setWidth(partner, "partner", pw);
    setWidth(doklady, "partner", pw);
    setWidth(dennik, "stredisko", sw);
    setWidth(doklady, "stredisko", sw);
    setWidth(doklady, "faktura", fa);
    setWidth(odbfakt, "penfaktura", fa);
    l = {partner, dennik, doklady, olderDph(true), odbfakt};
    return l;
  }
  const int def = r == Rozlozenie::Tovarove ? 4 : 3;
  // With `strd` off the table `stredis` is not even opened and the default of 4 or 3 stands.
  const int sw = strdOn() ? widthIn("stredis", "stredisko", def) : def;
  setWidth(dennik, "stredisko", sw);
  setWidth(doklady, "stredisko", sw);
  setWidth(doklady, "partner", 4);
  setWidth(doklady, "faktura", 10);
  l = {dennik, doklady, olderDph(r == Rozlozenie::Tovarove), odbfakt};
  return l;
}

bool importdbcexistuje() {
  return xb::os::fileExists(xb::os::addBs(xb::os::defaultFolder()) + exports::kImportDbc);
}

bool vytvorimpdbc(Rozlozenie r) {
  std::string why;
  // The creator can fail by returning false with a reason or by throwing; both end in `why` and
  // one message.
  bool ok = false;
  try {
    ok = exports::vytvorimpdbc(rozlozenie(r), {}, &why);
  } catch (const xb::Error& e) {
    why = e.text();
  }
  if (!ok) xb::messageBox("Nepodarilo sa vytvoriť IMPORT.DBC: " + why, 16, kTitulok);
  return ok;
}

// ------------------------------------------------------------ partners

std::string najdipartnera(std::string_view ico, Zhoda zhoda) {
  const std::string source = xb::alltrim(ico);
  if (zhoda == Zhoda::Predpona && source.empty()) return {};
  xb::Cursor* c = partnerTable();
  // A table that cannot be opened looks the same to the caller as a number that was not found.
  if (!c || !c->hasField("ico")) return {};
  for (c->goTop(); !c->eof(); c->skip())
    if (icoMatches(textOf(c->get("ico")), source, zhoda)) return xb::alltrim(textOf(c->get("partner")));
  return {};
}

std::string pevnypartner(std::string_view kod) { return xb::alltrim(kod); }

namespace {

bool insertNew(const xb::Row& novy, int cifry, const exports::NovyPartner::Existing* existing, std::string& kod) {
  exports::NovyPartner how;
  how.digits = cifry;
  if (existing) how.existing = *existing;
  xb::Row row = novy;
  auto app = oapp();
  // A `uzivatel` supplied by the caller is kept, even a blank one; otherwise the application's
  // user name is filled in, or blank without an application object.
  if (!row.find("uzivatel")) row.set("uzivatel", Value::character(app ? app->cusername : std::string()));
  exports::NovyPartnerVysledok r = exports::vlozpartner(row, how);
  // Running out of numbers is tested first because it has its own message; an empty number after
  // that means the row was not written.
  if (r.plny) {
    fullMessage(cifry);
    return false;
  }
  if (r.cislo.empty()) {
    xb::messageBox("Nového partnera sa nepodarilo zapísať, import sa zastavil.", 16, kTitulok);
    return false;
  }
  kod = xb::alltrim(r.cislo);
  return true;
}

}  // namespace

bool partnerpreico(std::string_view ico, Zhoda zhoda, const xb::Row& novy, int cifry, std::string& kod) {
  const std::string source = xb::alltrim(ico);
  kod = najdipartnera(source, zhoda);
  if (!kod.empty()) return true;
  // An empty prefix can match nobody, so repeating the look-up would be pointless and the partner
  // is simply added.
  if (zhoda == Zhoda::Predpona && source.empty()) return insertNew(novy, cifry, nullptr, kod);
  // Another run may have added it since the look-up above.
  exports::NovyPartner::Existing again = [&](xb::dbf::Table& t) -> std::string {
    // The repeated look-up walks the records of the table it is handed, not the session cursor, so
    // it has to skip deleted rows itself. It uses the same comparison as the first look-up,
    // otherwise the two could disagree about one number.
    const int fi = t.fieldIndex("ico"), fp = t.fieldIndex("partner");
    if (fi < 0 || fp < 0) return {};
    for (uint32_t r = 1, n = t.recordCount(); r <= n; ++r) {
      xb::dbf::Record rec = t.read(r);
      if (rec.deleted()) continue;
      if (icoMatches(textOf(rec.field(fi)), source, zhoda)) return xb::alltrim(textOf(rec.field(fp)));
    }
    return {};
  };
  return insertNew(novy, cifry, &again, kod);
}

bool novypartner(const xb::Row& novy, int cifry, std::string& kod) { return insertNew(novy, cifry, nullptr, kod); }

// ------------------------------------------------------------ keys

bool pdokladvolny(const std::string& pdoklad, std::string_view faktura) {
  if (!exports::otvorimport("i_doklady")) return true;  // the first write reports the table
  xb::Cursor* c = xb::session().cursor("i_doklady");
  if (!c || !c->hasField("pdoklad")) return true;
  // The key is cut and trimmed in the same way as the field holds it, otherwise a long key would
  // never equal its stored form.
  const std::string key = xb::rtrim(xb::left(pdoklad, 14));
  const bool withFa = c->hasField("faktura");
  const int faw = withFa ? c->fieldWidth("faktura") : 0;
  // The number is cut to the width of the field before comparing. With a width of 10,
  // "123456789012" is stored as "1234567890" and must still be recognised as the same document.
  // Without a `faktura` field both sides are blank and no key is refused.
  const std::string mine = xb::alltrim(xb::left(xb::alltrim(faktura), faw));
  for (c->goTop(); !c->eof(); c->skip()) {
    if (xb::rtrim(textOf(c->get("pdoklad"))) != key) continue;
    const std::string other = withFa ? xb::alltrim(textOf(c->get("faktura"))) : std::string();
    if (other == mine) continue;
    xb::messageBox("Doklad " + xb::alltrim(faktura) + " by mal rovnaký kľúč " + key + " ako doklad " + other +
                       ", import sa zastavil.",
                   16, kTitulok);
    return false;
  }
  return true;
}

bool pdokladnovy(std::string_view faktura, std::string& pdoklad) {
  pdoklad = importwriter::pdokladZvycajny(faktura);
  // The key has 14 places: a number of 12 characters still leaves "_" and one unique character,
  // while 13 leaves only "_". Only from that length on is the table searched.
  if (xb::len(xb::alltrim(faktura)) < 13) return true;
  return pdokladvolny(pdoklad, faktura);
}

// ------------------------------------------------------------ journal

bool dennik(importwriter& w, RiadokDennika r, int sirkaTextu, int sirkaStrediska) {
  r.nazov = xb::left(r.nazov, sirkaTextu);
  if (sirkaStrediska <= 0) return w.dennik(r);
  // The line takes its cost centre from the writer, so the cut value is set just for this call and
  // the full one is put back for the tables written after it. `r` is a copy, so the caller's text
  // is not shortened.
  const Value keep = w.get("stredisko");
  w.setText("stredisko", xb::left(w.text("stredisko"), sirkaStrediska));
  const bool ok = w.dennik(r);
  w.set("stredisko", keep);
  return ok;
}

void kvdokladu(importwriter& w, double suma, bool maIco, bool rozlisujD2) {
  w.setText("kv", rozlisujD2 && !maIco ? "D2" : "A1");
  w.setFlag("loprava", suma < 0);
  // This must come last, as it overrides the section chosen above: a total of -10 gives "C1" even
  // for a customer who would be "D2". A total of zero is not a correction.
  if (suma < 0) w.setText("kv", "C1");
}

// ------------------------------------------------------------ archive

bool archivuj(const std::string& path) {
  std::string full;
  // When the path cannot be resolved, the move is still tried with the path as given, so the
  // failure ends in the message below and not in an exception.
  try {
    full = xb::os::resolve(path);
  } catch (const xb::Error&) {
    full = path;
  }
  if (importwriter::archivuj(full)) return true;
  xb::messageBox("Súbor " + path + " sa nepodarilo presunúť do priečinka ARCHIV.", 48, kTitulok);
  return false;
}

// ------------------------------------------------------------ progress

void teplomer(const std::weak_ptr<xb::Object>& formular, double celkom, double hotovo) {
  // The form is held weakly, so one closed during the import is simply skipped. A negative
  // `celkom` leaves the total as it was, which lets later calls move only `nteplomer`.
  auto f = formular.lock();
  if (!f) return;
  try {
    if (celkom >= 0 && f->hasProperty("nteplomercelkom")) f->set("nteplomercelkom", Value::number(celkom));
    if (f->hasProperty("nteplomer")) f->set("nteplomer", Value::number(hotovo));
  } catch (const xb::Error&) {
    // progress never stops an import
  }
}

// ------------------------------------------------------------ sources

std::vector<xb::Row> citajdbf(const std::string& path, const std::vector<std::string>& polia,
                              const std::vector<std::string>& v852) {
  xb::dbf::Outcome out;
  auto t = xb::dbf::Table::tryOpen(xb::os::resolve(path), xb::dbf::OpenMode::Shared, out);
  if (!t) throw xb::Error(out.error ? out.error : int(xb::err::FileNotFound), out.text.empty() ? path : out.text);
  std::vector<int> index;
  // All fields are located before the first record is read, so a source lacking one fails at once,
  // even when it has no rows.
  for (const auto& f : polia) {
    int i = t->fieldIndex(f);
    if (i < 0) throw xb::Error::of(xb::err::FieldNotFound, f);
    index.push_back(i);
  }
  std::vector<xb::Row> rows;
  for (uint32_t r = 1, n = t->recordCount(); r <= n; ++r) {
    xb::dbf::Record rec = t->read(r);
    if (rec.deleted()) continue;
    xb::Row row;
    for (size_t k = 0; k < polia.size(); ++k) {
      bool dos = false;
      for (const auto& d : v852) dos = dos || xb::lower(d) == xb::lower(polia[k]);
      // Only character fields are decoded from their raw bytes; a field listed in `v852` with
      // another type is read as usual.
      if (dos && t->fields()[size_t(index[k])].type == 'C')
        row.set(polia[k], Value::character(xb::toUtf8(rec.rawField(index[k]), 852)));
      else
        row.set(polia[k], rec.field(index[k]));
    }
    rows.push_back(std::move(row));
  }
  t->close();
  return rows;
}

std::string text(const xb::Row& r, std::string_view name) {
  const Value* v = r.find(name);
  return v && v->isText() ? v->str() : std::string();
}

// A missing or non-numeric field gives 0, which the caller cannot tell from a stored zero.
double cislo(const xb::Row& r, std::string_view name) {
  const Value* v = r.find(name);
  return v && v->isNumeric() ? v->toDouble() : 0;
}

int32_t datum(const xb::Row& r, std::string_view name) {
  const Value* v = r.find(name);
  if (!v) return 0;
  if (v->kind() == xb::Kind::Date) return v->julian();
  // A date with time loses its time part, so both kinds give the same day number.
  if (v->kind() == xb::Kind::DateTime) return xb::ttod(v->dtMs());
  return 0;
}

std::vector<std::string> riadkysuboru(const std::string& path) {
  // Binary mode keeps the bytes as they are on disk; CR and the final character 26 are removed by
  // the code below.
  std::ifstream f(xb::os::resolve(path), std::ios::binary);
  if (!f) throw xb::Error::of(xb::err::FileNotFound, path);
  std::ostringstream s;
  s << f.rdbuf();
  if (f.bad()) throw xb::Error::of(xb::err::FileNotFound, path);
  std::string bytes = s.str();
  if (!bytes.empty() && bytes.back() == '\x1a') bytes.pop_back();
  const std::string text = xb::toUtf8(bytes, 1250);
  std::vector<std::string> out;
  size_t at = 0;
  // Blank lines inside the file are kept as empty strings, but a line end at the very end adds
  // none: "a", LF, LF, "b", LF gives "a", "" and "b".
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(std::move(line));
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return out;
}

std::vector<std::string> polia(std::string_view riadok, const std::vector<int>& sirky) {
  std::vector<std::string> out;
  size_t i = 0;
  const size_t n = riadok.size();
  while (true) {
    std::string v;
    // A value such as "a;b" in quotes stays whole. The closing quote is the first one followed by
    // ";" or the end of the line, so after it `i` stands on a separator or at the end.
    if (i < n && riadok[i] == '"') {
      size_t close = riadok.find('"', i + 1);
      // a quote that is not followed by ";" or the end is part of the value
      while (close != std::string_view::npos && close + 1 < n && riadok[close + 1] != ';')
        close = riadok.find('"', close + 1);
      // Without a closing quote the rest of the line, separators included, becomes this value.
      if (close == std::string_view::npos) {
        v = std::string(riadok.substr(i + 1));
        i = n;
      } else {
        v = std::string(riadok.substr(i + 1, close - i - 1));
        i = close + 1;
      }
    } else {
      size_t semi = riadok.find(';', i);
      v = std::string(riadok.substr(i, semi == std::string_view::npos ? std::string_view::npos : semi - i));
      i = semi == std::string_view::npos ? n : semi;
    }
    out.push_back(std::move(v));
    // The test comes after the value is stored, so a trailing ";" yields one more blank value:
    // "a;" gives "a" and "". An empty line gives a single blank value.
    if (i >= n || riadok[i] != ';') break;
    ++i;  // past ";"
  }
  if (!sirky.empty()) {
    out.resize(sirky.size());
    for (size_t k = 0; k < out.size(); ++k) out[k] = xb::left(out[k], sirky[k]);
  }
  return out;
}

double suma(std::string_view text) {
  std::string t;
  for (size_t i = 0; i < text.size(); ++i) {
    // In UTF-8 the non-breaking space takes two bytes, so both are skipped. With it as the
    // thousands separator, "1 234,56" becomes 1234.56; an ordinary space stays in the text.
    if (text.substr(i, 2) == "\xC2\xA0") {
      ++i;
      continue;
    }
    t += text[i] == ',' ? '.' : text[i];
  }
  return xb::val(t);
}

namespace {

bool digitsOnly(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

int32_t datumdmy(std::string_view text) {
  const std::string t = xb::alltrim(text);
  // When there is no first dot, `b` takes over its "not found" value, so a single test covers both
  // dots.
  size_t a = t.find('.'), b = a == std::string::npos ? a : t.find('.', a + 1);
  if (b == std::string::npos) return 0;
  const std::string d = t.substr(0, a), m = t.substr(a + 1, b - a - 1), y = t.substr(b + 1);
  if (!digitsOnly(d) || !digitsOnly(m) || !digitsOnly(y) || d.size() > 2 || m.size() > 2) return 0;
  int year = std::stoi(y);
  // Two-digit years below 50 fall in this century's range: 49 gives 2049 and 50 gives 1950.
  if (y.size() == 2) year += year < 50 ? 2000 : 1900;
  else if (y.size() != 4) return 0;
  return xb::makeDate(year, std::stoi(m), std::stoi(d));
}

int32_t datumymd(std::string_view text) {
  // Cutting to ten characters drops a time that follows, so "2024-03-05T10:00" is read as 5 March
  // 2024. Month and day need their leading zeros.
  const std::string t = xb::left(xb::alltrim(text), 10);
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return 0;
  const std::string y = t.substr(0, 4), m = t.substr(5, 2), d = t.substr(8, 2);
  if (!digitsOnly(y) || !digitsOnly(m) || !digitsOnly(d)) return 0;
  return xb::makeDate(std::stoi(y), std::stoi(m), std::stoi(d));
}

// ------------------------------------------------------------ guard

void chyba(const xb::Error& e) {
  xb::messageBox("Import sa nepodaril (chyba " + std::to_string(e.number()) + "): " + e.text(), 16, kTitulok);
}

// Only xb::Error is turned into a message and false; an exception of another type passes on to the
// caller.
bool chranene(const std::function<bool()>& telo) {
  try {
    return telo();
  } catch (const xb::Error& e) {
    chyba(e);
    return false;
  }
}

}  // namespace trav::imports
