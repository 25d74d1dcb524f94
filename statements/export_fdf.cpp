/*
 * Fills an FDF form template with values from tables or from an object and writes the result,
 * along with the print PDF when templates come from a table. fdf_vytvor is the entry: it picks the
 * table or the object route, and both load the template before they touch the working text. The
 * template is not parsed; a value is placed by searching for the text around a field's name, so
 * spacing and letter case of the markers matter. Field names pass through an optional translation
 * table, and ordinary values are escaped before they go in. The loaded template, page pieces and
 * working text are members shared between the steps and are renewed on a run.
 */
#include "statements/export_fdf.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "frame/routines.h"
#include "frame/startapp.h"
#include "statements/local_layers.h"
#include "statements/mzdy_fdf.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/text/codepage.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav::statements {

using xb::Value;

namespace {

constexpr int kStop = 16;
const char* const kTitle = "Export PDF";
// The doubled backslashes keep the octal escapes as plain characters, as they are spelled in the
// FDF text. A single backslash would produce the byte itself and the search would look for
// something else.
const std::string kFootnote = "(Tla\\226ivo vytla\\226en\\351 z internetu)";

// The working text is handled as Windows-1250 bytes, so names and values must be converted before
// they are searched for or inserted.
std::string cp(const std::string& utf8) { return xb::fromUtf8(utf8, 1250); }

// Text of a memo or binary value as the bytes the table holds.
std::string bytesOf(const Value& v) {
  // Binary content passes unchanged, since converting it would damage a PDF. A value that is
  // neither binary nor text gives an empty string, which loadTemplate treats as a missing
  // template.
  if (v.kind() == xb::Kind::Binary) return v.str();
  return v.isText() ? cp(v.str()) : std::string();
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  if (from.empty()) return s;
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    // The search goes on behind the replacement, so a replacement may contain the searched text.
    // pointToPrint relies on this when it turns a bare file name into a path ending in the same
    // name.
    pos += to.size();
  }
  return s;
}

// Puts `value` before (or after) every occurrence of `marker`.
void insertAt(std::string& text, const std::string& marker, const std::string& value, bool after) {
  // An empty value leaves the field as the template has it.
  if (marker.empty() || value.empty()) return;
  size_t pos = 0;
  while ((pos = text.find(marker, pos)) != std::string::npos) {
    const size_t at = after ? pos + marker.size() : pos;
    text.insert(at, value);
    // Value and marker together fill the stretch from pos, whichever comes first. With a marker of
    // 10 bytes and a value of 12, stepping by 10 would find the same marker again and insert
    // without end.
    pos += marker.size() + value.size();
  }
}

bool readFile(const std::string& name, std::string& out) {
  // Binary mode keeps line ends and bytes as stored. If the file can't be opened, out is left
  // untouched.
  std::ifstream f(xb::os::resolve(name), std::ios::binary);
  if (!f) return false;
  std::stringstream ss;
  ss << f.rdbuf();
  out = ss.str();
  return true;
}

// Writes beside the target and renames it over; false leaves the target as it was.
bool writeFile(const std::string& name, const std::string& bytes) { return xb::os::replaceFile(xb::os::resolve(name), bytes); }

// A table named by data is opened only by its plain name.
bool plainName(const std::string& name) {
  // Separators, a drive colon and ".." are refused, so a name read from data can't point to
  // another folder.
  return !name.empty() && name.find_first_of("/\\:") == std::string::npos && name.find("..") == std::string::npos;
}

bool endsWith(const std::string& s, const std::string& e) {
  return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
}

std::string numberText(double x) {
  // With a comma as the runtime's decimal point, 1234.5 becomes "1234,50". The text is limited to
  // 12 characters.
  std::string s = xb::fixed(x, 2);
  const char point = xb::rt().set.point;
  if (point != '.')
    for (char& c : s)
      if (c == '.') c = point;
  return xb::left(xb::ltrim(s), 12);
}

}  // namespace

// Makes the settings and methods reachable by name from the runtime. The two filling routes are
// not bound here; callers reach them through fdf_vytvor.
XB_DEFINE_CLASS(export_fdf, xb::Object, b) {
  b.prop("fdf_vzor", &export_fdf::fdf_vzor)
      .prop("lfdfvzortable", &export_fdf::lfdfvzortable)
      .prop("fdf_subor", &export_fdf::fdf_subor)
      .prop("fdf_print", &export_fdf::fdf_print)
      .prop("cspvytv", &export_fdf::cspvytv)
      .prop("calias", &export_fdf::calias)
      .prop("npoctables", &export_fdf::npoctables)
      .prop("transtable", &export_fdf::transtable)
      .prop("lajnuly", &export_fdf::lajnuly)
      .prop("ldescisla", &export_fdf::ldescisla)
      .prop("cdescisla", &export_fdf::cdescisla)
      .prop("lzdroj_tv", &export_fdf::lzdroj_tv)
      .prop("lupper", &export_fdf::lupper)
      .prop("cjazyk", &export_fdf::cjazyk)
      .prop("lspustiacrobat", &export_fdf::lspustiacrobat)
      .prop("lnospaces", &export_fdf::lnospaces)
      .prop("lrozdelcislo", &export_fdf::lrozdelcislo);
  b.method("fdf_vytvor", [](export_fdf& o, std::vector<Value>&) { return Value::logical(o.fdf_vytvor()); });
  b.method("upravznaky", [](export_fdf& o, std::vector<Value>& a) {
    return Value::character(o.upravznaky(a.empty() ? std::string() : a[0].str()));
  });
  b.method("init", [](export_fdf& o, std::vector<Value>&) {
    o.Init();
    return Value::logical(true);
  });
  b.method("destroy", [](export_fdf& o, std::vector<Value>&) {
    o.Destroy();
    return Value::logical(true);
  });
}

void registerFdfClasses() {
  xb::registerClass<export_fdf>("export_fdf");
  registerPayrollFdfPrograms();
}

// Pairs a fragment of the template name with the program that fills that form. fdf_vytvobj takes
// the first fragment found in the name, compared with letter case, so a new fragment that contains
// another must stand before it. Several fragments may share one program.
const std::vector<std::pair<std::string, std::string>>& export_fdf::handovers() {
  static const std::vector<std::pair<std::string, std::string>> t = {
      {"Hlasenie21-3-c", "m_fdf_rhlas21_3"},         {"Hlasenie21-4-c", "m_fdf_rhlas21_4"},
      {"Hlasenie19-3-c", "m_fdf_rhlas18_3"},         {"Hlasenie19-4-c", "m_fdf_rhlas18_4"},
      {"PotvrdenieV2Pv18_P50-c", "m_fdf_rzapl18_50"}, {"PotvrdenieV2Pv17_P50-c", "m_fdf_rzapl18_50"},
      {"VyhlasenieV2Pv17_1-c", "m_fdf_rvyhl17"},     {"VyhlasenieV2Pv18_1-c", "m_fdf_rvyhl18"},
      {"Hlasenie18-4-c", "m_fdf_rhlas18_4"},         {"Hlasenie18-3-c", "m_fdf_rhlas18_3"},
      {"Hlasenie14-4-c", "m_fdf_rhlas14_4"},         {"Hlasenie14-3-c", "m_fdf_rhlas14_3"},
      {"Hlasenie13-4-c", "m_fdf_rhlas13_4"},         {"Hlasenie13-3-c", "m_fdf_rhlas13_3"},
      {"Hlasenie12-4-c", "m_fdf_rhlas12_4"},         {"Hlasenie12-3-c", "m_fdf_rhlas12_3"},
      {"Hlasenie10-3-c", "m_fdf_rhlas10_3"},         {"Prehlad12-3", "m_fdf_mprehl12_3"},
  };
  return t;
}

void export_fdf::Init() {
  // upravznaky finds this table by its alias. While it is not open, only backslashes and
  // parentheses are escaped.
  if (!xb::session().used("fdf_code")) qvtabini("FDF_CODE");
}

void export_fdf::Destroy() {
  // A failure to close is swallowed so that it doesn't disturb the release of the object.
  try {
    if (xb::session().used("fdf_code")) xb::session().closeAlias("fdf_code");
  } catch (const xb::Error&) {
  }
}

// Escapes text for a parenthesised FDF string: a character listed in fdf_code becomes a backslash
// and its code, and a backslash or parenthesis gets a backslash in front, so "a(b" gives "a\(b".
// The result is still UTF-8, and callers convert it afterwards.
std::string export_fdf::upravznaky(const std::string& text) const {
  std::map<std::string, std::string> codes;
  if (xb::Cursor* c = xb::session().cursor("fdf_code")) {
    // The row position is put back after the scan, because the table may be in use elsewhere.
    const uint32_t keep = c->recno();
    c->goTop();
    while (!c->eof()) {
      const std::string z = c->get("znak").str();
      // the one character of `znak` (a blank-padded field)
      size_t pos = 0;
      std::string ch;
      if (!z.empty()) {
        xb::utf8Next(z, pos);
        ch = z.substr(0, pos);
      }
      // When a character is listed twice, emplace keeps the code of the first row.
      if (!ch.empty()) codes.emplace(ch, xb::alltrim(c->get("kod").str()));
      c->skip(1);
    }
    if (keep && keep <= c->reccount()) c->go(keep);
  }
  const std::string t = xb::alltrim(text);
  std::string out;
  for (size_t pos = 0; pos < t.size();) {
    const size_t from = pos;
    xb::utf8Next(t, pos);
    const std::string ch = t.substr(from, pos - from);
    auto it = codes.find(ch);
    // The table is asked first, so a code listed for a parenthesis or backslash wins over the
    // built-in escape.
    if (it != codes.end())
      out += "\\" + it->second;
    else if (ch == "\\" || ch == "(" || ch == ")")
      out += "\\" + ch;
    else
      out += ch;
  }
  return out;
}

// Prepares the template for either route. In table mode fdf_vzor is a key into fdf_vzory, which
// supplies the FDF and the PDF; otherwise it is the path of an FDF file. A failure is reported to
// the user here, so callers just return false.
bool export_fdf::loadTemplate() {
  auto& s = xb::session();
  const std::string tt = xb::alltrim(transtable);
  // The translation table is optional: if it can't be found or opened, translate returns false and
  // names are derived from the field names.
  if (!tt.empty() && !s.used(tt) && plainName(tt)) {
    try {
      const auto found = xb::os::findFile(tt, "dbf");
      if (found) {
        // The table opens in a new area and the former selection is restored, because zapisstring
        // and the payroll rule read the selected area.
        const int sel = s.selected();
        xb::UseOptions o;
        o.table = *found;
        o.alias = xb::lower(tt);
        o.newArea = true;
        o.exclusive = false;
        s.use(o);
        s.select(sel);
      }
    } catch (const xb::Error&) {
    }
  }
  // Clears what an earlier run left. Page pieces from a previous template would otherwise be used
  // for one that has none.
  kidpage_.clear();
  subkid_.clear();
  nsubkids_ = 0;
  pdf_.clear();
  vzorName_.clear();
  xb::Cursor* vz = s.cursor("fdf_vzory");
  if (lfdfvzortable) {
    const std::string want = xb::alltrim(fdf_vzor);
    bool found = false;
    if (vz) {
      // The current row is kept if it already matches, so a caller positioned on one of several
      // rows with the same name gets that row.
      if (!vz->eof() && xb::alltrim(vz->get("vzor").str()) == want) {
        found = true;
      } else {
        vz->goTop();
        while (!vz->eof() && xb::alltrim(vz->get("vzor").str()) != want) vz->skip(1);
        found = !vz->eof();
      }
    }
    if (found) {
      tmpl_ = bytesOf(vz->get("fdffile"));
      pdf_ = bytesOf(vz->get("pdffile"));
      const std::string lang = xb::upper(xb::alltrim(cjazyk));
      if (lang == "EN" && vz->hasField("pdffile_en")) {
        std::string en = bytesOf(vz->get("pdffile_en"));
        // A language version replaces the default PDF only when its column has content; an empty
        // one falls back to the default.
        if (!en.empty()) pdf_ = en;
      } else if (lang == "DE" && vz->hasField("pdffile_de")) {
        std::string de = bytesOf(vz->get("pdffile_de"));
        if (!de.empty()) pdf_ = de;
      }
      if (vz->hasField("fdfkidpage")) kidpage_ = bytesOf(vz->get("fdfkidpage"));
      if (vz->hasField("fdfsubkid")) subkid_ = bytesOf(vz->get("fdfsubkid"));
      // The value steers paging in fdf_vytvalias: 1 to 9 is the number of record rows on a page,
      // another value from 0 up means one record per page, and -1 inserts the page piece once,
      // unfilled.
      if (vz->hasField("nsubkids")) nsubkids_ = int(std::lround(vz->get("nsubkids").toDouble()));
      vzorName_ = xb::alltrim(vz->get("vzor").str());
    }
    if (!found || tmpl_.empty() || pdf_.empty()) {
      xb::messageBox("Chyba pri načítaní predlohy PDF", kStop, kTitle);
      return false;
    }
    return true;
  }
  if (!readFile(xb::alltrim(fdf_vzor), tmpl_)) {
    xb::messageBox("Chýba vzorový FDF súbor (" + xb::lower(xb::alltrim(fdf_vzor)) + ")", kStop, kTitle);
    return false;
  }
  // In file mode the template name comes from the current row of fdf_vzory, if that table is open.
  // Without it the name stays empty and no handover program can match.
  if (vz && !vz->eof()) vzorName_ = xb::alltrim(vz->get("vzor").str());
  return true;
}

// Finds the form's own name for a field. tlacnulu comes back as 1 or 0 for printing zeros, or -1
// when the table has no such logical column. When false is returned, both outputs keep the
// caller's values.
bool export_fdf::translate(const std::string& name, int table, std::string& out, int& tlacnulu) const {
  const std::string tt = xb::lower(xb::alltrim(transtable));
  if (tt.empty()) return false;
  xb::Cursor* t = xb::session().cursor(tt);
  if (!t || !t->hasField("pole") || !t->hasField("objfdf")) return false;
  // The table number counts only for a positive argument and a character column. Rows of repeated
  // pages pass 0 and so match on the field name alone.
  const bool byTable = t->fieldType("table") == 'C' && table > 0;
  const bool hasZero = t->fieldType("tlacnulu") == 'L';
  const std::string want = xb::lower(name);
  const uint32_t keep = t->recno();
  bool found = false;
  t->goTop();
  for (; !t->eof(); t->skip(1)) {
    if (xb::lower(xb::alltrim(t->get("pole").str())) != want) continue;
    if (byTable && long(xb::val(t->get("table").str())) != table) continue;
    out = xb::alltrim(t->get("objfdf").str());
    tlacnulu = hasZero ? (t->get("tlacnulu").asBool() ? 1 : 0) : -1;
    found = true;
    break;
  }
  if (keep && keep <= t->reccount()) t->go(keep);
  return found;
}

void export_fdf::zapisstring(int table) {
  // Uses the record on which the selected work area stands; without an open area nothing happens.
  if (xb::Cursor* c = xb::session().current()) fillRecord(work_, *c, table);
}

// Puts the current record of c into text, field by field: work out the value, find the form name,
// then insert at the matching marker. It doesn't move the cursor; stepping through records is the
// caller's task.
void export_fdf::fillRecord(std::string& text, xb::Cursor& c, int table) {
  const std::string vz = xb::upper(fdf_vzor);
  // Fields ending in Z hold the sign of another field, except for templates whose name contains
  // one of these fragments, where such a field is an ordinary value.
  bool signs = true;
  for (const char* k : {"DMV", "UVPOD", "13", "14", "15", "16", "17", "18", "19", "20", "21", "22"})
    if (vz.find(k) != std::string::npos) signs = false;
  const bool ozn493 = vz.find("OZN493") != std::string::npos;
  lnospaces = ozn493;
  const auto& fields = c.fields();
  for (int i = 0; i < int(fields.size()); ++i) {
    const std::string fname = xb::upper(fields[size_t(i)].name);
    Value v = c.get(i);
    const bool isNP = endsWith(fname, "NP");
    const bool isSign = signs && endsWith(fname, "Z");
    bool zero = lajnuly;
    std::string valueText;
    bool numeric = false;
    double x = 0;
    if (isSign) {
      // For R10Z the sign is taken from R10: -5 gives "-", while zero, a positive number or a
      // missing R10 gives "+".
      const std::string base = fname.substr(0, fname.size() - 1);
      double bv = 0;
      if (c.hasField(base)) {
        Value b = c.get(base);
        if (b.isNumeric()) bv = b.toDouble();
      }
      valueText = bv < 0 ? "-" : "+";
      // Since the sign is printed on its own, the next field not ending in NP loses its minus. The
      // sign field must therefore stand directly before its number in the table.
      pendingAbs_ = true;
    } else {
      if (v.isNumeric()) {
        numeric = true;
        x = v.toDouble();
      }
      if (pendingAbs_ && !isNP) {
        x = std::fabs(x);
        pendingAbs_ = false;
      }
    }
    std::string name;
    int tlacnulu = -1;
    const bool translated = translate(fname, table, name, tlacnulu);
    if (translated) {
      // The translation table can switch zeros on for a field, but can't switch them off when
      // lajnuly is set.
      if (!lajnuly && tlacnulu >= 0) zero = tlacnulu == 1;
    } else {
      // Without a translation the name follows from the field: _RC1 becomes RODNE_CISLO1, and
      // _A1X2 becomes A1-2. A name starting with X keeps its X letters.
      name = fname;
      if (name.rfind("_RC", 0) == 0)
        name = replaceAll(name, "_RC", "RODNE_CISLO");
      else if (name.rfind("_NEUPLAT", 0) == 0)
        name = replaceAll(name, "_NEUPLAT", "NEUPLATNIT");
      else if (name.rfind("_", 0) == 0)
        name = name.substr(1);
      if (name.rfind("X", 0) != 0) name = replaceAll(xb::upper(name), "X", "-");
    }
    // Fields ending in NP print their zero regardless of lajnuly and the translation table.
    if (isNP) zero = true;
    lrozdelcislo = !isSign && numeric && ldescisla;
    std::string whole, cents;
    if (!isSign) {
      if (numeric) {
        if (x == 0) {
          valueText = zero ? "0" : "";
          whole = zero ? "0" : "";
          cents = zero ? "00" : "";
        } else {
          valueText = numberText(x);
          whole = u_convinttostr(x);
          cents = u_convdestostr(x);
        }
      } else if (v.kind() == xb::Kind::Logical) {
        valueText = v.asBool() ? "x" : "";
      } else if (v.isDateKind()) {
        // day.month.year, the year with its century as the installation shows dates
        if (v.kind() == xb::Kind::Date && v.julian()) {
          // An empty date prints nothing. 5 January 2026 is read from "20260105" and becomes
          // "05.01.26", or "05.01.2026" when e_centur is on.
          const std::string ymd = xb::dtos(v.julian());
          valueText = ymd.substr(6, 2) + "." + ymd.substr(4, 2) + "." +
                      (xb::setting<bool>("e_centur", false) ? ymd.substr(0, 4) : ymd.substr(2, 2));
        }
      } else if (v.isText()) {
        valueText = v.str();
      }
    }
    const std::string nameA = cp(name);
    const std::string nameB = translated ? nameA : cp(xb::lower(name));
    // In the usual layout the value stands before the name, as in /V ()/T (NAME), so inserting in
    // front of ")/T (NAME)" lands inside the empty parentheses. With lzdroj_tv the name comes
    // first and the value goes behind "/V(".
    const std::string mA = lzdroj_tv ? "/T(" + nameA + ")/V(" : ")/T (" + nameA + ")";
    const std::string mB = lzdroj_tv ? "/T(" + nameB + ")/V(" : std::string(ozn493 ? ")/T(" : ")/T (") + nameB + ")";
    // Upper case is formed in UTF-8 and converted back, so that accented letters are handled as
    // characters and not as single bytes.
    const std::string mC = cp(xb::upper(xb::toUtf8(mB, 1250)));
    // A split number fills two form fields: the whole part under the field's name and the decimals
    // under that name with "d", or "des" when cdescisla asks for it. A printed zero becomes "0"
    // and "00".
    if (lrozdelcislo && !lzdroj_tv) {
      const std::string& target = text.find(mB) != std::string::npos ? mB : mC;
      insertAt(text, target, cp(whole), false);
      const std::string centsMarker = xb::lower(xb::alltrim(cdescisla)) == "des"
                                          ? ")/T (" + cp(xb::lower(name)) + "des)"
                                          : ")/T (" + nameB + "d)";
      insertAt(text, centsMarker, cp(cents), false);
      continue;
    }
    // Escaping comes first because upravznaky reads UTF-8 characters; after the conversion it
    // could no longer tell them apart.
    const std::string value = cp(upravznaky(valueText));
    // Only the first spelling that occurs is used. For an untranslated field the first and third
    // are often the same text, and without the break the value would go in twice.
    for (const std::string* m : {&mA, &mB, &mC})
      if (text.find(*m) != std::string::npos) {
        insertAt(text, *m, value, lzdroj_tv);
        break;
      }
  }
}

// Returns the cursor open under the alias, or opens the table of that name from the default
// folder, shared and without changing the selection. A null result means that there is no such
// table or it can't be opened; fdf_vytvalias then skips it.
xb::Cursor* export_fdf::sourceTable(const std::string& alias) {
  auto& s = xb::session();
  if (xb::Cursor* c = s.cursor(alias)) return c;
  if (!plainName(alias)) return nullptr;
  const std::string file = xb::os::addBs(xb::os::defaultFolder()) + xb::lower(alias) + ".dbf";
  if (!xb::os::fileExists(file)) return nullptr;
  try {
    const int sel = s.selected();
    xb::UseOptions o;
    o.table = file;
    o.alias = alias;
    o.newArea = true;
    o.exclusive = false;
    xb::Cursor& c = s.use(o);
    s.select(sel);
    return &c;
  } catch (const xb::Error&) {
    return nullptr;
  }
}

bool export_fdf::writeOutputs(bool writeFdf) {
  // The FDF is written before the PDF, so when the PDF fails the new FDF is already in place
  // although the result is false.
  if (writeFdf && !writeFile(xb::alltrim(fdf_subor), work_)) {
    xb::messageBox("Súbor " + xb::alltrim(fdf_subor) + " sa nepodarilo zapísať", kStop, kTitle);
    return false;
  }
  if (lfdfvzortable && !writeFile(xb::alltrim(fdf_print), pdf_)) {
    xb::messageBox("Súbor " + xb::alltrim(fdf_print) + " sa nepodarilo zapísať", kStop, kTitle);
    return false;
  }
  return true;
}

namespace {
// File mode: the FDF names the print PDF by its full path.
void pointToPrint(std::string& work, const export_fdf& o) {
  const std::string print = xb::alltrim(o.fdf_print);
  const std::string bare = xb::os::justFname(print);
  if (bare.empty()) return;
  // The path is escaped as a form string, so its backslashes are not read as the start of an
  // escape. An empty fdf_print leaves the text alone.
  work = replaceAll(work, cp(bare), cp(o.upravznaky(print)));
}
}  // namespace

// Fills the form from one table named calias, or from several named calias_1, calias_2 and so on.
// The first must already be open, or the method returns false without a message; later ones are
// opened when needed and skipped when missing or empty.
bool export_fdf::fdf_vytvalias() {
  if (!loadTemplate()) return false;
  const int n = std::max(1, int(std::lround(npoctables)));
  npoctables = n;
  auto aliasOf = [&](int k) { return n == 1 ? xb::alltrim(calias) : xb::alltrim(calias) + "_" + std::to_string(k); };
  if (!xb::session().used(aliasOf(1))) return false;
  // The flag outlives a record, so one left from an earlier run could strip the minus from the
  // first number here.
  pendingAbs_ = false;
  // The markers have no space before /T, so a template written with one is brought to that form
  // first.
  work_ = replaceAll(tmpl_, ") /T (", ")/T (");
  const bool pages = !kidpage_.empty() && nsubkids_ >= 0;
  const bool dmv = xb::upper(fdf_vzor).find("DMV") != std::string::npos;
  const std::string strana = dmv ? "strana" : "Strana";
  for (int k = 1; k <= n; ++k) {
    xb::Cursor* c = sourceTable(aliasOf(k));
    if (!c) continue;
    c->goTop();
    if (c->eof()) continue;
    fillRecord(work_, *c, k);
    if (!pages || work_.find("<<KIDPAGE>>") == std::string::npos) continue;
    // Pages are built apart from the header because their field names repeat: filled within one
    // text, a record's value would land on other pages too.
    const std::string header = work_;
    std::string pagesText;
    int page = 1;
    while (!c->eof()) {
      std::string pg = kidpage_;
      // With 4 rows a page, 10 records give three pages: 1-4, 5-8, then 9 and 10 with two
      // placeholders emptied. The step between rows is left out after the last one, since the step
      // at the end of the page makes it; doing both would lose a record.
      if (nsubkids_ >= 1 && nsubkids_ <= 9) {
        for (int row = 1; row <= nsubkids_; ++row) {
          const std::string ph = "<<KID01_" + std::to_string(row) + ">>";
          std::string block;
          if (!c->eof()) {
            block = subkid_;
            fillRecord(block, *c, 0);
          }
          pg = replaceAll(pg, ph, block);
          if (row < nsubkids_ && !c->eof()) c->skip(1);
        }
        const std::string no = std::to_string(page);
        // The page number becomes the name of the page's parent field, which keeps equal field
        // names on different pages apart.
        pg = replaceAll(pg, "<< /T ()/Kids", "<< /T (" + no + ")/Kids");
        pg = replaceAll(pg, "<< /V ()/T (" + strana + ")>>", "<< /V (" + no + ")/T (" + strana + ")>>");
      } else {
        fillRecord(pg, *c, 0);
      }
      pagesText += "\r\n" + pg;
      if (!c->eof()) c->skip(1);
      ++page;
    }
    work_ = replaceAll(header, "<<KIDPAGE>>", pagesText);
  }
  if (nsubkids_ == -1 && !kidpage_.empty()) work_ = replaceAll(work_, "<<KIDPAGE>>", kidpage_);
  work_ = replaceAll(work_, kFootnote, "(Vytla\\226en\\351 do podkladov FS SR - QVARO)");
  if (!lfdfvzortable) pointToPrint(work_, *this);
  return writeOutputs(true);
}

// Fills the form from the object in the variable ofdf. Forms listed in handovers are left to their
// own program; for the others, properties added to the object serve as form fields.
bool export_fdf::fdf_vytvobj() {
  const xb::Variable* var = xb::vars().find("ofdf");
  if (!var || var->isArray() || var->value.kind() != xb::Kind::Object || !var->value.obj()) return false;
  std::shared_ptr<xb::Object> o = var->value.obj();
  if (!loadTemplate()) return false;
  for (const auto& [fragment, program] : handovers()) {
    if (vzorName_.find(fragment) == std::string::npos) continue;
    if (!xb::routineRegistered(program)) {
      xb::messageBox("Program " + program + " pre tlačivo " + vzorName_ + " nie je k dispozícii", kStop, kTitle);
      return false;
    }
    try {
      xb::callRoutine(program, {Value::character(fdf_subor)});
    } catch (const xb::Error& e) {
      xb::messageBox(e.what(), kStop, kTitle);
      return false;
    }
    // The program received the output name and is responsible for the FDF, so only the PDF remains
    // to be written, and that in table mode.
    return writeOutputs(false);
  }
  work_ = tmpl_;
  const bool payroll = [] {
    auto app = oapp();
    return app && xb::upper(xb::alltrim(app->ctypapl)) == "M";
  }();
  const xb::ClassInfo& ci = o->classInfo();
  // the work area the payroll rule looks at: the translation table when there is one
  const std::string selAlias =
      xb::upper(xb::alltrim(transtable).empty() ? xb::session().alias() : xb::alltrim(transtable));
  for (const std::string& upperName : o->memberNames(false)) {
    if (ci.find(upperName)) continue;  // class members are not fields
    const std::string lname = xb::lower(upperName);
    Value v = o->get(lname);
    std::string name;
    int tl = -1;
    if (!translate(lname, 0, name, tl)) {
      // The first character is a prefix and is dropped; qx, sx and dx stand for characters a
      // property name can't hold. So _r1dx2 gives "r1.2", or "R1.2" with lupper.
      name = lname.substr(1);
      name = replaceAll(replaceAll(replaceAll(name, "qx", "-"), "sx", " "), "dx", ".");
      if (lupper) name = xb::upper(name);
    }
    std::string text;
    if (v.isNumeric()) {
      const double x = v.toDouble();
      if (x == 0) {
        bool asZero = lajnuly;
        // In payroll an amount may be split into a whole part ending in c and decimals ending in
        // d. If r10c is 0 and r10d is 50, the whole part prints "0" instead of staying blank. For
        // RPREHL10 the decimals are looked up as r10cd.
        if (!asZero && payroll && endsWith(lname, "c")) {
          std::string cents = lname.substr(0, lname.size() - 1) + "d";
          if (selAlias.find("RPREHL10") != std::string::npos) cents = lname + "d";
          if (o->hasProperty(cents) && !xb::isEmpty(o->get(cents))) asZero = true;
        }
        text = asZero ? "0" : "";
      } else {
        // This route prints whole numbers, with halves rounded away from zero: 12.5 gives "13" and
        // -12.5 gives "-13".
        text = xb::str(xb::roundHalfAway(x, 0), 20, 0);
        text = xb::alltrim(text);
      }
    } else if (v.isText()) {
      text = v.str();
    }
    // The name must match the template exactly, including case; unlike fillRecord, no other
    // spellings are tried.
    insertAt(work_, ")/T (" + cp(name) + ")", cp(upravznaky(text)), false);
  }
  if (!lfdfvzortable) pointToPrint(work_, *this);
  work_ = replaceAll(work_, "/V ()/T (print)", "/V (Vytla\\226en\\351 do podkladov DR SR - QVARO)/T (print)");
  work_ = replaceAll(work_, kFootnote, "(Generovan\\351 do podkladov DR SR - QVARO)");
  return writeOutputs(true);
}

bool export_fdf::fdf_vytvor() {
  try {
    if (!lfdfvzortable && !xb::os::fileExists(xb::alltrim(fdf_vzor))) {
      xb::messageBox("Chýba vzorový FDF súbor (" + xb::lower(xb::alltrim(fdf_vzor)) + ")", kStop, kTitle);
      return false;
    }
    // SK stands for the default PDF, which is what an empty language selects.
    if (xb::upper(xb::alltrim(cjazyk)) == "SK") cjazyk.clear();
    bool ok = xb::upper(xb::alltrim(cspvytv)) == "A" ? fdf_vytvalias() : fdf_vytvobj();
    if (!ok) return false;
    // The active form may react through fdf_after. Its runtime errors are swallowed because the
    // outputs are already written by then.
    if (layers().activeForm) {
      try {
        if (auto f = layers().activeForm(); f && f->hasMethod("fdf_after")) f->call("fdf_after");
      } catch (const xb::Error&) {
      }
    }
    if (xb::os::fileExists(xb::alltrim(fdf_subor))) {
      if (lspustiacrobat)
        shellexec(xb::alltrim(fdf_subor));
      else
        ok = false;  // written, not opened: callers rely on false here
    }
    return ok;
  } catch (const xb::Error& e) {
    // Runtime errors from either route end here as a message and a false result, so they don't
    // reach the caller as exceptions.
    xb::messageBox(e.what(), kStop, kTitle);
    return false;
  }
}

}  // namespace trav::statements
