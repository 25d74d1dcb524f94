/*
 * Fills printable payroll tax forms by writing FDF files: two sections of the annual report, a
 * confirmation for up to 50 employees, and a declaration in two form versions. Each export reads
 * the run's variables by name and one source table through the session, builds the whole document
 * as a string, and hands it to writeWhole at the very end, so an error raised earlier leaves no
 * new file. Text is converted to code page 1250 and escaped before it enters a field entry,
 * because the entry builders insert values unchanged. The exports are also registered as routines
 * that take the output name.
 */
#include "statements/mzdy_fdf.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/text/codepage.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/vars/object.h"
#include "xbase/vars/vars.h"

namespace trav::statements {

using xb::Value;

namespace {

constexpr int kWarning = 48;
const char* const kTitle = "Export PDF";
const std::string kCrLf = "\r\n";
// Opens object 1 and leaves it open; the tail of each export must close it with endobj and name it
// as the trailer's Root. The second line is a PDF comment with bytes above 127, which by
// convention marks the file as binary.
const std::string kFrame = "%FDF-1.2\r\n%\xE2\xE3\xCF\xD3\r\n1 0 obj\r\n";

std::string cp(const std::string& utf8) { return xb::fromUtf8(utf8, 1250); }

// A value written as it stands keeps every byte; only the string delimiters
// of FDF are escaped, so data can never end the value early.
std::string raw(const std::string& bytes) {
  // Example: the text a(b) becomes a\(b\). Apply it exactly once, since a second pass would escape
  // the backslashes added by the first.
  std::string out;
  for (char ch : bytes) {
    if (ch == '\\' || ch == '(' || ch == ')') out += '\\';
    out += ch;
  }
  return out;
}

std::string trimText(const Value& v) { return v.isText() ? xb::alltrim(v.str()) : std::string(); }

// Removes blanks inside the text as well as around it, as the postcode boxes need: "123 45"
// becomes "12345". A value that is not text gives an empty string.
std::string noBlanks(const Value& v) {
  std::string s = v.isText() ? v.str() : std::string();
  std::string out;
  for (char ch : s)
    if (ch != ' ') out += ch;
  return out;
}

// Rounded to units, halves away from zero, plain digits.
std::string rounded(double x) { return std::to_string(static_cast<long long>(xb::roundHalfAway(x, 0))); }

// Truncated toward zero, with "-" for a negative amount ("-0" below one unit).
std::string wholePart(double x) {
  // The sign is added separately, so -12.7 gives "-12" and -0.4 gives "-0". Without that, the sign
  // of an amount between -1 and 0 would vanish from the box.
  const long long t = static_cast<long long>(std::trunc(std::fabs(x)));
  return (x < 0 ? "-" : "") + std::to_string(t);
}

std::string two(int n) { return n < 10 && n >= 0 ? "0" + std::to_string(n) : std::to_string(n); }
// 2018 gives "18"; a year of one or two digits is returned as it is, without a leading zero.
std::string lastTwo(long long year) {
  const std::string s = std::to_string(year);
  return s.size() > 2 ? s.substr(s.size() - 2) : s;
}

// A value of another kind yields a default Ymd instead of an error, so a run variable that holds
// no date does not stop the export.
xb::Ymd ymdOf(const Value& v) {
  if (v.kind() == xb::Kind::Date) return xb::ymdFromJulian(v.julian());
  return {};
}

// A value of the payroll run, read by name (error 12 when the caller has none).
const Value& runValue(const char* name) { return xb::vars().get(name); }
double runNumber(const char* name) { return runValue(name).toDouble(); }

// The source table by alias, opened from the current folder when not open.
xb::Cursor& sourceTable(const std::string& alias) {
  auto& s = xb::session();
  // A table that is already open is used with its current record position, which the declaration
  // depends on. One opened here stays open afterwards, and the caller's selected work area is
  // restored.
  if (xb::Cursor* c = s.cursor(alias)) return *c;
  const int sel = s.selected();
  xb::UseOptions o;
  o.table = xb::os::addBs(xb::os::defaultFolder()) + alias + ".dbf";
  o.alias = alias;
  o.newArea = true;
  o.exclusive = false;
  xb::Cursor& c = s.use(o);
  s.select(sel);
  return c;
}

// A field of the current row; past the last row it reads as the empty value
// of its type, blanks of its width for text. A free table keeps ten
// characters of a longer column name, so that name stands for the long one.
Value fieldOf(const xb::Cursor& c, const char* longName) {
  // Example: "dan_zapl_vyp" is looked up as "dan_zapl_v" when the table has no column with the
  // long name. The cut happens only then, so a cursor that keeps long names is read by the full
  // one.
  std::string shortName = longName;
  if (!c.hasField(shortName) && shortName.size() > 10) shortName.resize(10);
  const char* name = shortName.c_str();
  if (!c.eof()) return c.get(name);
  switch (c.fieldType(name)) {
    case 'C':
      return Value::character(std::string(size_t(std::max(0, c.fieldWidth(name))), ' '));
    case 'M':
      return Value::memo("");
    case 'D':
      return Value::date(0);
    case 'L':
      return Value::logical(false);
    case 'U':
      return c.get(name);  // the cursor's own error for a missing field
    default:
      return Value::number(0);
  }
}

// The whole file beside its target under a name of this process, then
// renamed over it: the old file stays whole until the new one is complete.
void writeWhole(const std::string& name, const std::string& bytes) {
  // Expects bytes already in their final code page. The name is trimmed and resolved first, and a
  // failed replacement raises error 102, so an export that returns normally has written its file.
  if (!xb::os::replaceFile(xb::os::resolve(xb::alltrim(name)), bytes)) {
    throw xb::Error(102, "Súbor " + xb::alltrim(name) + " sa nepodarilo zapísať");
  }
}

// ------------------------------------------------------------ annual report

// The payroll export form's writer escapes the report's texts.
struct FormEscaper {
  std::shared_ptr<xb::Object> writer;
  // Both the form variable and its writer must be live objects; otherwise error 12 is raised here.
  // Holding the shared pointer keeps the writer alive for as long as the report is being built.
  FormEscaper() {
    const Value& form = runValue("m_rdanpdf");
    if (form.kind() != xb::Kind::Object || !form.obj()) throw xb::Error::of(12, "m_rdanpdf");
    const Value w = form.obj()->get("exp_fdf");
    if (w.kind() != xb::Kind::Object || !w.obj()) throw xb::Error::of(12, "exp_fdf");
    writer = w.obj();
  }
  std::string operator()(const std::string& text) const {
    // The writer returns text that is already escaped, so only the code page conversion follows.
    // Passing it through raw as well would double the backslashes.
    const Value v = writer->call("upravznaky", {Value::character(text)});
    return v.isText() ? cp(v.str()) : std::string();
  }
};

enum class Kind { Text, Escaped, Whole };
// One box of an employee's block: the name in the form and the column that feeds it. The order of
// these rows in a map is the order of the entries in the file.
struct RowField {
  const char* fdf;
  const char* column;
  Kind kind;
  bool needsRc;     // written empty when the row has no birth number
  bool blankAfter;  // a blank line follows the entry
};

// Starts both section maps, so a change here reaches both forms. None of these entries depends on
// the birth number: a person without one still gets the date, name and address boxes filled.
const std::vector<RowField> kPerson = {
    {"1a", "_rc_a", Kind::Text, false, false},     {"1b", "_rc_b", Kind::Text, false, false},
    {"1c", "_dn_d", Kind::Text, false, false},     {"1d", "_dn_m", Kind::Text, false, false},
    {"1e", "_dn_r", Kind::Text, false, true},      {"2a", "_priez", Kind::Escaped, false, false},
    {"2b", "_meno", Kind::Escaped, false, false},  {"2c", "_ulica", Kind::Escaped, false, false},
    {"2d", "_cislo", Kind::Escaped, false, false}, {"2e", "_psc", Kind::Escaped, false, false},
    {"2f", "_obec", Kind::Escaped, false, false},  {"2g", "_stat", Kind::Escaped, false, false},
    {"2h", "_kod_stat", Kind::Escaped, false, true},
};

std::vector<RowField> sectionIII() {
  std::vector<RowField> m = kPerson;
  // Adds a pair of boxes for one amount, the second taken from its own column. Both require a
  // birth number, because an empty numeric column would otherwise print as "0" in the form.
  auto amount = [&m](const char* f, const char* fd, const char* c, const char* cd, bool blank = false) {
    m.push_back({f, c, Kind::Whole, true, false});
    m.push_back({fd, cd, Kind::Text, true, blank});
  };
  amount("3a", "3ad", "_uhrnpr_c", "_uhrnpr_d");
  amount("3b", "3bd", "_dohoda_c", "_dohoda_d", true);
  // The month boxes do not depend on the birth number, unlike the amounts around them.
  m.push_back({"4", "_mes_1_12", Kind::Text, false, false});
  static const char* const months[][2] = {{"4-01", "_mes_01"}, {"4-02", "_mes_02"}, {"4-03", "_mes_03"},
                                          {"4-04", "_mes_04"}, {"4-05", "_mes_05"}, {"4-06", "_mes_06"},
                                          {"4-07", "_mes_07"}, {"4-08", "_mes_08"}, {"4-09", "_mes_09"},
                                          {"4-10", "_mes_10"}, {"4-11", "_mes_11"}, {"4-12", "_mes_12"}};
  for (const auto& mo : months) m.push_back({mo[0], mo[1], Kind::Text, false, false});
  amount("5a", "5ad", "_socpoi_c", "_socpoi_d");
  amount("5b", "5bd", "_zdrpoi_c", "_zdrpoi_d");
  amount("6", "6d", "_zrazpr_c", "_zrazpr_d", true);
  m.push_back({"7az", "_danbon_z", Kind::Text, true, false});
  amount("7a", "7ad", "_danbon_c", "_danbon_d");
  m.push_back({"7b", "_pocdeti", Kind::Whole, true, false});
  m.push_back({"8a", "_nezdcast", Kind::Text, true, false});
  m.push_back({"8b", "_pocmes", Kind::Whole, true, false});
  return m;
}

// Box names repeat those of the other section but can stand for other columns: "4a" here reads
// _socpoi_c, which the other map writes to "5a". The two maps therefore cannot be merged by box
// name.
std::vector<RowField> sectionIV() {
  std::vector<RowField> m = kPerson;
  auto amount = [&m](const char* f, const char* fd, const char* c, const char* cd, bool blank = false) {
    m.push_back({f, c, Kind::Whole, true, false});
    m.push_back({fd, cd, Kind::Text, true, blank});
  };
  amount("3a", "3ad", "_uhrnpr_c", "_uhrnpr_d");
  amount("3b", "3bd", "_dohoda_c", "_dohoda_d");
  amount("3c", "3cd", "_prij_c", "_prij_d", true);
  amount("4a", "4ad", "_socpoi_c", "_socpoi_d");
  amount("4b", "4bd", "_zdrpoi_c", "_zdrpoi_d");
  amount("5", "5d", "_nezdan_c", "_nezdan_d");
  amount("6", "6d", "_zrazdan_c", "_zrazdan_d", true);
  amount("7a", "7ad", "_nezdman_c", "_nezdman_d");
  m.push_back({"7b", "_pocdeti", Kind::Whole, true, false});
  amount("8a", "8ad", "_kup_zc_c", "_kup_zc_d");
  amount("8b", "8bd", "_kup_md_c", "_kup_md_d");
  amount("9", "9d", "_odpdds_c", "_odpdds_d");
  amount("10", "10d", "_zamprem_c", "_zamprem_d");
  amount("11a", "11ad", "_danbon_c", "_danbon_d");
  m.push_back({"11b", "_pocmes", Kind::Whole, true, false});
  amount("12", "12d", "_danbonu_c", "_danbonu_d");
  m.push_back({"13z", "_nedopl_z", Kind::Text, true, false});
  amount("13", "13d", "_nedopl_c", "_nedopl_d");
  return m;
}

// The value must already be escaped and in code page 1250. This builder and entryTV differ only in
// key order and spacing, which carry no meaning in a PDF dictionary.
std::string entryVT(const std::string& name, const std::string& value) {
  return "<< /V (" + value + ")/T (" + name + ")>>";
}

// Copies the wanted year's rows to a working cursor, then writes two employees to a page following
// the map. The page count comes from the table and not from the number of rows, so both a surplus
// and a shortage of rows have to be handled.
void annualReport(const std::string& lc_fdf_subor, const char* table, const std::vector<RowField>& map,
                  const char* pdf19, const char* pdf18) {
  // Created before any table is touched, so a missing payroll form stops the report at once.
  const FormEscaper esc;
  const double year = runNumber("z_roc_rok");
  xb::Cursor& t = sourceTable(table);

  // the first row of the table gives the page count and the employer, whatever its year
  long long pages = 0;
  std::string dic;
  // The scan below moves the table's record pointer, so the caller's position is remembered here
  // and restored after the copy. A position past the last row is not restored; the scan ends at
  // the end of the table anyway.
  const uint32_t keep = t.recno();
  t.goTop();
  if (!t.eof()) {
    pages = std::llround(t.get("_poc_stran").toDouble());
    // Already converted to code page 1250 at this point, so the output step below only escapes it.
    dic = cp(trimText(t.get("_dic")));
  }
  // the working cursor m_rh: the year's rows in stored order, made even by an empty row
  auto& s = xb::session();
  const int sel = s.selected();
  xb::Cursor& rh = s.createCursor("m_rh", t.fields());
  s.select(sel);
  size_t rows = 0;
  for (t.goTop(); !t.eof(); t.skip(1)) {
    if (t.get("rok").toDouble() != year) continue;
    // Values are copied by field index, which works because m_rh was created from this table's own
    // field list.
    std::vector<std::pair<int, Value>> values;
    for (int i = 0; i < t.fieldCount(); ++i) values.emplace_back(i, t.get(i));
    rh.append(values);
    ++rows;
  }
  // Example: 5 rows get a sixth, blank one. It has no birth number, so its amount boxes stay
  // empty.
  if (rows % 2) rh.appendBlank();
  if (keep && keep <= t.reccount()) t.go(keep);

  // The clamp comes before the conversion to an unsigned type, where a negative count would turn
  // into a huge room. With 2 pages and 5 rows the room is 4, so the message reports 1 employee
  // left out and the first four are written.
  const size_t room = size_t(std::max(0LL, pages)) * 2;
  if (rows > room)
    xb::messageBox("Hlásenie má " + std::to_string(std::max(0LL, pages)) + " strán pre " + std::to_string(room) +
                       " zamestnancov, vynechaných zamestnancov: " + std::to_string(rows - room),
                   kWarning, kTitle);

  // The order of the tests matters. A missing row or birth number wins over everything, and
  // escaped columns are read as text only. After that the value's own type decides: a number is
  // rounded to units even in a Text column, anything else is trimmed and escaped by raw.
  auto valueOf = [&](bool have, const RowField& f) -> std::string {
    if (!have) return {};
    if (f.needsRc && trimText(rh.get("_rc_a")).empty()) return {};
    const Value v = rh.get(f.column);
    if (f.kind == Kind::Escaped) return esc(trimText(v));
    if (v.isNumeric()) return rounded(v.toDouble());
    return raw(cp(trimText(v)));
  };

  const std::string p = std::to_string(pages);
  std::string out = kFrame + "<< /FDF" + kCrLf + "  << /Fields" + kCrLf + "    [" + kCrLf;
  out += "      " + entryVT("PocetStran", p) + kCrLf;
  out += "      " + entryVT("dic", raw(dic)) + kCrLf;
  out += "      " + entryVT("akt", "1") + kCrLf;
  out += "      " + entryVT("pocet", p) + kCrLf + kCrLf;
  size_t next = 0;
  rh.goTop();
  // With no row for the year the page blocks are left out entirely, though the header entries
  // above still carry the page count.
  if (rows) {
    for (long long page = 1; page <= pages; ++page) {
      const std::string pn = std::to_string(page);
      out += "      << /T (" + pn + ")/Kids" + kCrLf + "        [" + kCrLf;
      out += "\t" + entryVT("strana", pn) + kCrLf;
      for (int slot = 1; slot <= 2; ++slot) {
        // a slot takes the current row and moves on; rows past the pages stay out
        const bool have = !rh.eof() && next < room;
        out += "\t<< /T (" + std::to_string(slot) + ")/Kids" + kCrLf + "\t  [" + kCrLf;
        // A slot without a row still lists every box of the map with an empty value, so the block
        // has the same shape whether or not an employee fills it.
        for (const RowField& f : map) {
          out += "\t  " + entryVT(f.fdf, valueOf(have, f)) + kCrLf;
          if (f.blankAfter) out += kCrLf;
        }
        if (have) rh.skip(1);
        ++next;
        out += "\t]" + kCrLf + "        >>" + kCrLf + kCrLf;
      }
      out += "\t]" + kCrLf + "      >>" + kCrLf + kCrLf;
    }
  }
  out += "    ]" + kCrLf;
  // The year chooses only the form file that the viewer is asked to fill; the boxes are the same
  // for both, so the two files must share their field names. 2019 and later take the first name,
  // earlier years the second.
  out += std::string("    /F (") + (year >= 2019 ? pdf19 : pdf18) + ")" + kCrLf;
  out += "    /ID [ <ddc3355b1fd2420733ea3739a242e02a><25cb8633995744a5a35366d96be3d877>]" + kCrLf;
  out += "  >>" + kCrLf + ">>" + kCrLf + "endobj" + kCrLf + "trailer" + kCrLf + "<< /Root 1 0 R >>" + kCrLf + "%%EOF";
  writeWhole(lc_fdf_subor, out);
}

// ---------------------------------------------- confirmation and declaration

// The payroll module's own escaping and fraction routines.
std::string escaped(const std::string& trimmedText) {
  // The routine must be registered by the payroll module before an export runs. Its result counts
  // as escaped and is not passed through raw; a result that is not text becomes an empty box.
  const Value v = xb::callRoutine("m_upravznaky", {Value::character(trimmedText)});
  return v.isText() ? cp(v.str()) : std::string();
}
// Takes the whole amount, not just its decimals, and leaves the split to the routine. Unlike the
// result of the text routine, this one is still escaped here.
std::string fraction(double amount) {
  const Value v = xb::callRoutine("m_konv_znak", {Value::number(amount)});
  return v.isText() ? raw(cp(v.str())) : std::string();
}

std::string entryTV(const std::string& name, const std::string& value) {
  return "<</T(" + name + ")/V(" + value + ")>>";
}

// The backslashes are octal escapes of PDF strings and have to reach the file as they are. Passing
// this entry through raw would show them as plain characters.
const std::string kPrintEntry = "<< /V (Tla\\226ivo vytla\\226en\\351 z internetu)/T (print)>>";

// Birth number and date of birth: parts of the number as stored, the date only without a number.
struct Birth {
  std::string a, b, day, month, year;
};
// The number is cut by position: "123456/7890" gives "123456" and "7890", and the character
// between them is dropped. With seven characters or fewer the second part is empty. A blank number
// fills the date parts instead, with a full year. trimB removes blanks around the second part; the
// declaration keeps them.
Birth birthOf(const xb::Cursor& c, bool trimB) {
  const std::string rc = cp(fieldOf(c, "cis_rod").str());
  Birth out;
  out.a = raw(rc.substr(0, std::min<size_t>(6, rc.size())));
  std::string b = rc.size() > 7 ? rc.substr(7, 4) : std::string();
  out.b = raw(trimB ? xb::alltrim(b) : b);
  if (xb::alltrim(rc).empty()) {
    const xb::Ymd d = ymdOf(fieldOf(c, "d_nar"));
    out.day = two(d.day);
    out.month = two(d.month);
    out.year = std::to_string(d.year);
  }
  return out;
}

}  // namespace

void m_fdf_rhlas18_3(const std::string& lc_fdf_subor) {
  static const std::vector<RowField> map = sectionIII();
  annualReport(lc_fdf_subor, "m_rhlas18_3", map, "Hlasenie19-3-print.pdf", "Hlasenie18-3-print.pdf");
}

void m_fdf_rhlas18_4(const std::string& lc_fdf_subor) {
  static const std::vector<RowField> map = sectionIV();
  annualReport(lc_fdf_subor, "m_rhlas18_4", map, "Hlasenie19-4-print.pdf", "Hlasenie18-4-print.pdf");
}

// Writes one numbered block per employee in table order, followed by the signing date and the
// preparer. All of the table's rows count, with no filter on the year, and the record pointer is
// not put back afterwards.
void m_fdf_rzapl18_50(const std::string& lc_fdf_subor) {
  constexpr size_t kRoom = 50;
  const std::string rok = lastTwo(std::llround(runNumber("z_roc_rok")));
  const xb::Ymd tl = ymdOf(runValue("m_tldat"));
  const xb::Ymd dat = ymdOf(runValue("e_tldat"));
  xb::Cursor& t = sourceTable("m_rzapl17");
  size_t count = 0;
  for (t.goTop(); !t.eof(); t.skip(1)) ++count;
  if (count > kRoom)
    xb::messageBox("Do potvrdenia sa zmestí " + std::to_string(kRoom) + " zamestnancov, vynechaných zamestnancov: " +
                       std::to_string(count - kRoom),
                   kWarning, kTitle);
  // This bounds the loop below as well as the "pocet" entry, so the announced count always equals
  // the number of blocks. With 53 rows the user is told about 3 left out and the file holds 50.
  const size_t n = std::min(count, kRoom);
  auto setting = [](const char* name) { return xb::alltrim(xb::setting<std::string>(name, "")); };

  std::string out = kFrame + kCrLf + "<<" + kCrLf + "/FDF" + kCrLf + "  << /Fields [" + kCrLf;
  out += "\t" + kPrintEntry + kCrLf + kCrLf;
  out += "\t" + entryTV("akt", "1") + kCrLf;
  out += "\t" + entryTV("pocet", std::to_string(n)) + kCrLf + kCrLf + kCrLf;
  const std::vector<std::pair<const char*, std::string>> employer = {
      {"p11", raw(cp(setting("f_dic")))},
      {"p12", escaped(trimText(runValue("m_fo_priezvisko")))},
      {"p13", escaped(trimText(runValue("m_fo_meno")))},
      {"p14a", raw(cp(trimText(runValue("m_fo_titul"))))},
      {"p14b", ""},
      {"p15", escaped(setting("f_nazov") + " " + setting("f_dopna"))},
      {"p16", escaped(setting("f_ulica"))},
      {"p17", raw(cp(setting("f_cdomu")))},
      {"p18", raw(cp(noBlanks(Value::character(xb::setting<std::string>("f_psc", "")))))},
      {"p19", escaped(setting("f_sidlo"))},
      {"p20", "Slovensko"},
  };
  // The last entry gets no line break because each employee block begins with its own.
  for (size_t i = 0; i < employer.size(); ++i)
    out += "\t" + entryTV(employer[i].first, employer[i].second) + (i + 1 < employer.size() ? kCrLf : "");

  size_t row = 0;
  for (t.goTop(); !t.eof() && row < n; t.skip(1)) {
    ++row;
    const Birth b = birthOf(t, true);
    const double under = t.get("r21_nedopl").toDouble();
    // Only a positive underpayment fills boxes p25 and p26 and the date of p26. For zero or a
    // negative amount they are written empty, not as "0", so the printed boxes stay blank.
    const bool owes = under > 0;
    std::vector<std::pair<const char*, std::string>> g = {
        {"p01_a", b.a},
        {"p01_b", b.b},
        {"p02_den", b.day},
        {"p02_mesiac", b.month},
        {"p02_rok", b.year},
        {"prok", rok},
        {"p03", escaped(trimText(t.get("priezvisko")))},
        {"p04", escaped(trimText(t.get("meno")))},
        {"p05a", raw(cp(trimText(t.get("titul"))))},
        {"p05b", raw(cp(trimText(t.get("titul_za"))))},
        {"p06", escaped(trimText(t.get("trv_ulica")))},
        {"p07", raw(cp(trimText(t.get("t_cislo"))))},
        {"p08", raw(cp(noBlanks(t.get("trv_psc"))))},
        {"p09", escaped(trimText(t.get("trv_mesto")))},
        {"p10", raw(cp(trimText(t.get("trv_stat"))))},
    };
    const std::pair<const char*, const char*> amounts[] = {
        {"p21", "dan_roc"}, {"p22", "dan_bon_na"}, {"p23", "r15"}, {"p24", "dan_zniz"}};
    for (const auto& [box, column] : amounts) {
      const double x = t.get(column).toDouble();
      // An amount of 123.45 puts "123" in the named box, while the entry pushed next gets its name
      // in the output loop, p21d after p21. The two must stay adjacent, since an entry between
      // them would change that name.
      g.push_back({box, wholePart(x)});
      g.push_back({nullptr, fraction(x)});
    }
    for (const char* box : {"p25", "p26"}) {
      g.push_back({box, owes ? wholePart(under) : ""});
      g.push_back({nullptr, owes ? fraction(under) : ""});
    }
    g.push_back({"p26_den", owes ? two(tl.day) : ""});
    g.push_back({"p26_mesiac", owes ? two(tl.month) : ""});
    g.push_back({"p26_rok", owes ? lastTwo(tl.year) : ""});
    out += kCrLf + "\t<</T(" + std::to_string(row) + ")/Kids[" + kCrLf;
    std::string last;
    for (const auto& [box, value] : g) {
      // an unnamed entry is the fraction box of the amount before it
      const std::string name = box ? std::string(box) : last + "d";
      if (box) last = box;
      out += "\t\t" + entryTV(name, value) + kCrLf;
    }
    out += "\t]>>" + kCrLf + kCrLf;
  }

  std::string user;
  // The application's user has priority. The run variable is read only when there is no
  // application or its user is blank, so it has to exist only in that case.
  if (auto app = oapp()) user = xb::alltrim(app->cuzivatel);
  if (user.empty()) user = trimText(runValue("m_tl_vyhotovil"));
  out += kCrLf + kCrLf;
  out += "\t" + entryTV("pdatum_den", two(dat.day)) + kCrLf;
  out += "\t" + entryTV("pdatum_mesiac", two(dat.month)) + kCrLf;
  out += "\t" + entryTV("pdatum_rok", lastTwo(dat.year)) + kCrLf;
  out += "\t" + entryTV("pvypracoval", escaped(user)) + kCrLf;
  out += "\t]" + kCrLf + "\t/F(PotvrdenieV2Pv18_P50-print.pdf)" + kCrLf;
  out += "\t/ID[<8404BE8AF06D735DC34583F108CD4E6E><CD128DF8508A7845B90B9000F129F36B>]" + kCrLf;
  out += "\t>>" + kCrLf + ">>" + kCrLf + "endobj" + kCrLf + "trailer" + kCrLf + "<</Root 1 0 R>>" + kCrLf + "%%EOF";
  writeWhole(lc_fdf_subor, out);
}

namespace {

// Fills the form for a single person from the current row of m_rvyhl17. The row is not searched
// for or moved to, so the caller has to position the table first; past the last row, fieldOf
// supplies empty values.
void declaration(const std::string& lc_fdf_subor, bool form2018) {
  xb::Cursor& t = sourceTable("m_rvyhl17");
  const std::string rok = lastTwo(std::llround(runNumber("z_roc_rok")));
  const xb::Ymd tl = ymdOf(runValue("m_tldat"));
  const xb::Ymd dat = ymdOf(runValue("e_tldat"));
  const Birth b = birthOf(t, false);
  auto text = [&t](const char* c) { return trimText(fieldOf(t, c)); };
  auto plain = [&](const char* c) { return raw(cp(text(c))); };
  auto esc = [&](const char* c) { return escaped(text(c)); };
  const double vyp = fieldOf(t, "dan_zapl_vyp").toDouble(), zapl = fieldOf(t, "dan_zapl").toDouble();

  struct Entry {
    const char* name;
    std::string value;
    bool blankAfter = false;
  };
  // Blank lines only group the entries in the file. Values are computed while the list is built,
  // so a missing column or routine raises its error before any output exists.
  std::vector<Entry> e = {
      {"v01_a", b.a},
      {"v01_b", b.b, true},
      {"v02_den", b.day},
      {"v02_mesiac", b.month},
      {"v02_rok", b.year},
      {"vrok", rok, true},
      {"v03", esc("priezvisko")},
      {"v04", esc("meno")},
      {"v05a", plain("titul")},
      {"v05b", plain("titul_za"), true},
      {"v06", esc("t_ulica")},
      {"v07", plain("t_cislo")},
      {"v08", raw(cp(noBlanks(fieldOf(t, "trv_psc"))))},
      {"v09", esc("trv_mesto")},
      {"v10", plain("trv_stat")},
      {"v11", plain("trv_tel"), true},
      {"v12", wholePart(vyp)},
      {"v12d", fraction(vyp)},
      {"v13", wholePart(zapl)},
      {"v13d", fraction(zapl), !form2018},
  };
  // The 2018 form has one extra box, always written empty. It also takes over the blank line that
  // closes this group, which is why v13d asks for one only in the other version.
  if (form2018) e.push_back({"vsplnam", "", true});
  // The two dates differ in form: v14_rok takes the full year, vdatum_rok its last two digits. The
  // consent box is always written as "x".
  const std::vector<Entry> rest = {
      {"v14_den", two(tl.day)},
      {"v14_mesiac", two(tl.month)},
      {"v14_rok", std::to_string(tl.year), true},
      {"v15_ico", plain("rvyhl_ico")},
      {"v16", esc("rvyhl_forma")},
      {"v17a", esc("rvyhl_nazov")},
      {"v17b", ""},
      {"v18", esc("rvyhl_ulica")},
      {"v19", plain("rvyhl_cislo")},
      {"v20", raw(cp(noBlanks(fieldOf(t, "rvyhl_psc"))))},
      {"v21", esc("rvyhl_sidlo")},
      {"vsuhlasim", "x", true},
      {"vdatum_den", two(dat.day)},
      {"vdatum_mesiac", two(dat.month)},
      {"vdatum_rok", lastTwo(dat.year), true},
  };
  e.insert(e.end(), rest.begin(), rest.end());

  std::string out = kFrame + kCrLf + "<<" + kCrLf + "/FDF" + kCrLf + "  << /Fields [" + kCrLf;
  out += "\t" + kPrintEntry + kCrLf;
  for (const Entry& x : e) {
    out += "\t" + entryVT(x.name, x.value) + kCrLf;
    if (x.blankAfter) out += kCrLf;
  }
  out += "  ]" + kCrLf + kCrLf;
  // The flag also selects the form file, so the extra box and the file that has it change
  // together.
  out += std::string("/F (") + (form2018 ? "VyhlasenieV2Pv18_1-print.pdf" : "VyhlasenieV2Pv17_1-print.pdf") + ")" + kCrLf;
  out += "  /ID [ <0f1c0c5013770170f4042d0f9bbdc064><2b9b310552d03e76d67ae21afdcb9188>" + kCrLf + "]" + kCrLf;
  out += "  >>" + kCrLf + kCrLf + ">>" + kCrLf + kCrLf + "endobj" + kCrLf + "trailer" + kCrLf + kCrLf + "<<" + kCrLf +
         "/Root 1 0 R" + kCrLf + kCrLf + ">>" + kCrLf + "%%EOF" + kCrLf;
  writeWhole(lc_fdf_subor, out);
}

}  // namespace

void m_fdf_rvyhl17(const std::string& lc_fdf_subor) { declaration(lc_fdf_subor, false); }
void m_fdf_rvyhl18(const std::string& lc_fdf_subor) { declaration(lc_fdf_subor, true); }

// Makes the exports callable by name through the runtime. Until this has run, a lookup by name
// cannot find them.
void registerPayrollFdfPrograms() {
  const std::pair<const char*, void (*)(const std::string&)> programs[] = {
      {"m_fdf_rhlas18_3", &m_fdf_rhlas18_3}, {"m_fdf_rhlas18_4", &m_fdf_rhlas18_4},
      {"m_fdf_rzapl18_50", &m_fdf_rzapl18_50}, {"m_fdf_rvyhl17", &m_fdf_rvyhl17},
      {"m_fdf_rvyhl18", &m_fdf_rvyhl18}};
  for (const auto& [name, fn] : programs)
    xb::registerRoutine(name, [fn](std::vector<Value>& a) {
      // A missing or non-text argument becomes an empty file name. Errors of the export pass
      // through to the caller, so the true returned below means that the file was written.
      fn(a.empty() || !a[0].isText() ? std::string() : a[0].str());
      return Value::logical(true);
    });
}

}  // namespace trav::statements
