// Module version check: the installed module files and the maker's list.
#include "backup/overzie.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "backup/pe_version.h"
#include "frame/definitions.h"
#include "transfer/ftp_internet.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/text/codepage.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/vars/array.h"
#include "xbase/vars/vars.h"

namespace fs = std::filesystem;

namespace trav {

using xb::Value;

namespace {

// The reports file behind the module rows of these letters.
struct ReportFile {
  // Compared with the upper-cased `oznacenie` of a module row, so the letter here must be a
  // capital.
  char letter;
  const char* name;
  const char* file;
};
const ReportFile kReportFiles[] = {{'U', "Účtovníctvo - zostavy", "u_zostavy.app"},
                                   {'S', "Sklad - zostavy", "s_zostavy.app"},
                                   {'M', "Mzdy - zostavy", "m_zostavy.app"},
                                   {'V', "Servis - zostavy", "v_zostavy.app"},
                                   {'H', "Majetok - zostavy", "h_zostavy.app"}};

// Rows that build() adds after the modules, whatever e_zozapl holds. `shown` ends up in the column
// ukaz.
struct FixedRow {
  const char *name, *letter, *file;
  bool shown;
};
const FixedRow kFixedRows[] = {{"Tlačivá faktúr", "Y", "tlacfakt.app", false},
                               {"Automatické zálohovanie", "E", "travzal.exe", true},
                               {"Automatická komunikácia", "E", "travkom.exe", true},
                               {"Systémové súbory", "X", "qvtabini.app", false},
                               {"Podpora Web Services", "W", "qvwebsrv.app", false},
                               {"Predlohy údajov", "X", "predlohy.app", false},
                               {"Zdroje obrázkov", "X", "obrazky.app", false},
                               {"Súbory obrázkov", "X", "obrazky.dbf", false},
                               {"Predlohy PDF", "Z", "pdfpredl.app", false},
                               {"Exporty - servis", "V", "vexport.app", false}};

// A missing column and a value that is not text both read as "", so callers need no checks of
// their own.
std::string text(xb::Cursor& c, const char* name) {
  int i = c.fieldIndex(name);
  if (i < 0) return {};
  Value v = c.get(i);
  return v.isText() ? v.str() : std::string();
}

// An undeclared variable, an array and a value that is not text count as an unset setting and give
// "".
std::string setting(const char* name) {
  xb::Variable* v = xb::vars().find(name);
  return v && !v->isArray() && v->value.isText() ? xb::alltrim(v->value.str()) : std::string();
}

void status(const std::string& t) {
  xb::WaitOptions o;
  o.nowait = true;
  xb::waitWindow(t, o);
}

// "d.m.yyyy" with a four-digit year; the empty date otherwise.
Value dateOf(const std::string& s) {
  // "5.3.2024" gives 5 March 2024. "5.3.24" gives the empty date because the year has two digits,
  // and "31.2.2024" gives it because validYmd refuses the day.
  std::string t = xb::alltrim(s);
  int d = 0, m = 0, y = 0;
  size_t i = 0;
  // Reads up to maxDigits digits from the shared position `i` and leaves `i` behind them; false
  // when there is no digit.
  auto num = [&](int maxDigits, int& out) {
    size_t st = i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])) && int(i - st) < maxDigits) out = out * 10 + (t[i++] - '0');
    return i > st;
  };
  // The order of the && terms is the parse order: each term moves `i` on, and the bounds check
  // stands before each read of t[i].
  bool ok = num(2, d) && i < t.size() && t[i++] == '.' && num(2, m) && i < t.size() && t[i++] == '.';
  size_t ys = i;
  ok = ok && num(4, y) && i - ys == 4 && i == t.size();
  if (!ok || !xb::validYmd(y, m, d)) return Value::date(0);
  return Value::date(xb::julianFromYmd(y, m, d));
}

// VAL(): the leading integer, 0 when there is none; held to the column's range.
int64_t sizeOf(const std::string& s) {
  // Reading stops at the first character that is no digit, so "12 345" gives 12. The cap is
  // applied after every digit, which keeps v * 10 far from overflowing: "3000000000" gives
  // 2147483647.
  std::string t = xb::alltrim(s);
  size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
  int64_t v = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
    v = v * 10 + (t[i++] - '0');
    if (v > 2147483647) v = 2147483647;
  }
  return neg ? -v : v;
}

}  // namespace

// Works in two stages: the raw text goes into _webverzie, then typed rows with the installed file
// names go into _wwwverzie. A file that cannot be opened reads as empty text and leaves _wwwverzie
// without rows.
void readVersionList(const std::string& path) {
  auto& s = xb::session();
  xb::SelectGuard keep;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  xb::Cursor& web = s.createCursor("_webverzie", {xb::dbf::field("cabsubor", 'C', 20), xb::dbf::field("cdatum", 'C', 10),
                                                  xb::dbf::field("cverzia", 'C', 7), xb::dbf::field("cvelk", 'C', 20)});
  std::istringstream lines(all.str());
  std::string line;
  while (std::getline(lines, line)) {
    // The file is opened as binary, so a CRLF line still carries its carriage return, which would
    // otherwise end up in the last field.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (xb::alltrim(line).empty()) continue;
    std::vector<std::string> f;
    std::stringstream ls(line);
    std::string part;
    while (std::getline(ls, part, ';')) f.push_back(part);
    // Makes the four reads below valid for a short line, whose missing fields become empty; fields
    // after the fourth are dropped.
    f.resize(4);
    // Text from the list is taken as Windows-1250 and cut to the column widths.
    std::vector<std::pair<int, Value>> v;
    const int widths[4] = {20, 10, 7, 20};
    for (int i = 0; i < 4; ++i) v.emplace_back(i, Value::character(xb::left(xb::toUtf8(f[size_t(i)], 1250), widths[i])));
    web.append(v);
  }
  xb::Cursor& www = s.createCursor("_wwwverzie", {xb::dbf::field("subor", 'C', 20), xb::dbf::field("cverzia", 'C', 7),
                                                  xb::dbf::field("wdatum", 'D'), xb::dbf::field("wsize", 'I'),
                                                  xb::dbf::field("cabsubor", 'C', 20)});
  xb::Cursor& src = s.need("_webverzie");
  for (uint32_t n = 1; n <= src.reccount(); ++n) {
    src.go(n);
    std::string cab = xb::rtrim(text(src, "cabsubor"));
    std::string ver = xb::alltrim(text(src, "cverzia"));
    // The version field decides the extension: "travzal_1.cab" with a version becomes
    // "travzal.exe", and "tlacfakt_1.cab" without one becomes "tlacfakt.app". A name without
    // "_1.cab" stays as it is.
    std::string subor = xb::strtran(cab, "_1.cab", ver.empty() ? ".app" : ".exe");
    // The main program comes as a package with a name of its own, so the rule above cannot produce
    // its installed name.
    if (cab.rfind("qvaropak.exe", 0) == 0) subor = "qvaro.exe";
    www.append({{0, Value::character(subor)},
                {1, Value::character(text(src, "cverzia"))},
                {2, dateOf(text(src, "cdatum"))},
                {3, Value::integer(sizeOf(text(src, "cvelk")))},
                {4, Value::character(cab)}});
  }
  s.closeAlias("_webverzie");
}

// Writes into the current APPL row, so the caller must position APPL first. With no row, no name
// or no such file it returns and leaves the row unchanged.
void overzie::zistiverziu(const std::string& file, const std::string& source) {
  xb::Cursor* a = xb::session().cursor("APPL");
  if (!a || a->eof()) return;
  std::string name = xb::alltrim(xb::upper(source) == "APPL" ? text(*a, "subor") : file);
  if (name.empty()) return;
  std::string path;
  try {
    path = xb::os::resolve(xb::os::addBs(cadresar) + name);
  } catch (const xb::Error&) {
    return;  // a folder of no mapped drive: nothing is installed there
  }
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return;
  // The version resource is read just for rows whose `subor` contains EXE; for other rows the size
  // alone is filled in.
  if (xb::upper(text(*a, "subor")).find("EXE") != std::string::npos) {
    auto v = peFileVersionOf(path);
    if (v && xb::len(*v) >= 6) a->replace("iverzia", Value::character(xb::left(*v, 5) + "." + xb::substr(*v, 6, 1)));
  }
  auto size = fs::file_size(path, ec);
  // isize is a four-byte integer column, so larger sizes are held at its maximum.
  if (!ec) a->replace("isize", Value::integer(int64_t(std::min<uintmax_t>(size, 2147483647))));
}

bool overzie::ftpverzie() {
  auto& s = xb::session();
  // The old list goes first, so that after a failure no stale _wwwverzie can pass for a fresh one
  // in build().
  if (s.used("_wwwverzie")) s.closeAlias("_wwwverzie");
  std::string server = setting("e_verserver");
  if (server.empty()) return false;
  auto ftp = std::make_shared<ftp_internet>();
  auto colon = server.rfind(':');
  // A port is split off when digits alone follow the last colon: "host:2121" gives server "host"
  // and port 2121, while "host:" is left whole.
  if (colon != std::string::npos && colon + 1 < server.size() &&
      server.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
    ftp->nftpport = std::stoi(server.substr(colon + 1));
    server = server.substr(0, colon);
  }
  ftp->lcserver = server;
  ftp->lcusername = setting("e_veruser");
  ftp->lcpassword = setting("e_verheslo");
  ftp->lcadresar = "www";
  ftp->lcpodadresar = "ver38";
  ftp->lpermanent = true;
  ftp->ldelsourceftp = false;
  if (!ftp->ftpconect()) return false;
  xb::Array listing;
  // An empty listing counts as failure. From here on each early return has to close the connection
  // itself.
  if (ftp->aftpdir(listing, "") == 0) {
    ftp->ftpclose();
    return false;
  }
  ftp->lcsource = "text.txt";
  ftp->lctarget = xb::lower(xb::os::tempFolder() + "text.txt");
  std::error_code ec;
  // Without this, a copy from an earlier run could satisfy the file check after the download.
  fs::remove(ftp->lctarget, ec);
  if (!ftp->ftpgetfilesize() || !ftp->ftpgetfile()) {
    ftp->ftpclose();
    return false;
  }
  ftp->ftpclose();
  if (!fs::is_regular_file(ftp->lctarget, ec)) return false;
  readVersionList(ftp->lctarget);
  return true;
}

void overzie::zistiverzie() {
  try {
    // An exception is logged and goes no further, so the script method reports true even then; the
    // rows written before it stay in APPL.
    build();
  } catch (const std::exception& e) {
    xb::logMessage(std::string("Zistenie verzií: ") + e.what());
  }
}

void overzie::build() {
  auto& s = xb::session();
  status("Vytvorenie tabuliek...");
  // If the table still is not open after this, the module loop is skipped and APPL holds the fixed
  // rows alone.
  if (!s.used("e_zozapl")) qvtabini("E_ZOZAPL");
  xb::Cursor& a = s.createCursor(
      "APPL", {xb::dbf::field("APPL", 'C', 30), xb::dbf::field("prevod", 'L'), xb::dbf::field("ozn", 'C', 1),
               xb::dbf::field("verzia", 'C', 10), xb::dbf::field("wverzia", 'C', 10), xb::dbf::field("subor", 'C', 20),
               xb::dbf::field("pouzit", 'L'), xb::dbf::field("iverzia", 'C', 10), xb::dbf::field("isize", 'I'),
               xb::dbf::field("wsize", 'I'), xb::dbf::field("wdatum", 'D'), xb::dbf::field("ukaz", 'L')});
  auto add = [&](const std::string& name, const std::string& letter, const std::string& file, bool shown) {
    // The numbers are column positions in the field list above: 2 is ozn, 5 is subor, 11 is ukaz.
    // A field inserted there shifts them.
    a.append({{0, Value::character(name)}, {1, Value::logical(false)}, {2, Value::character(letter)},
              {5, Value::character(file)}, {6, Value::logical(false)}, {11, Value::logical(shown)}});
  };
  if (xb::Cursor* m = s.cursor("e_zozapl")) {
    for (uint32_t n = 1; n <= m->reccount(); ++n) {
      m->go(n);
      std::string letter = xb::upper(xb::alltrim(text(*m, "oznacenie")));
      std::string prg = xb::alltrim(text(*m, "stprogram"));
      // Modules lettered K or O, and those without a program file, get no row and therefore no
      // reports row either.
      if (letter == "K" || letter == "O" || prg.empty()) continue;
      add(xb::alltrim(text(*m, "popis")), letter, prg, true);
      for (const auto& r : kReportFiles)
        if (letter == std::string(1, r.letter)) add(r.name, letter, r.file, false);
    }
  }
  for (const auto& r : kFixedRows) add(r.name, r.letter, r.file, r.shown);

  status("Zistenie inst. verzií...");
  for (uint32_t n = 1; n <= a.reccount(); ++n) {
    a.go(n);
    zistiverziu(text(a, "subor"), "APPL");
  }
  if (lftp) {
    status("Zistenie FTP...");
    // The result is not needed: whether _wwwverzie exists afterwards tells if there is a list to
    // merge.
    ftpverzie();
    if (xb::Cursor* w = s.cursor("_wwwverzie")) {
      status("Zápis FTP...");
      for (uint32_t n = 1; n <= a.reccount(); ++n) {
        a.go(n);
        std::string want = xb::alltrim(text(a, "subor"));
        for (uint32_t k = 1; k <= w->reccount(); ++k) {
          w->go(k);
          // The list name has to begin with the row's `subor`, in the same letter case. The first
          // hit wins; a row without a hit keeps its blank wverzia, wsize and wdatum.
          if (xb::alltrim(text(*w, "subor")).rfind(want, 0) != 0) continue;
          a.replace({{"wdatum", w->get("wdatum")}, {"wsize", w->get("wsize")}, {"wverzia", w->get("cverzia")}});
          break;
        }
      }
    }
  }
  s.select("APPL");
  a.goTop();
}

XB_DEFINE_CLASS(overzie, xb::Object, b) {
  b.prop("cadresar", &overzie::cadresar).prop("lftp", &overzie::lftp);
  b.method("zistiverzie", [](overzie& o, std::vector<Value>&) {
    o.zistiverzie();
    return Value::logical(true);
  });
  b.method("zistiverziu", [](overzie& o, std::vector<Value>& a) {
    // Arguments that are absent or not text are passed on as "".
    o.zistiverziu(a.size() > 0 && a[0].isText() ? a[0].str() : std::string(), a.size() > 1 && a[1].isText() ? a[1].str() : std::string());
    return Value::logical(true);
  });
  b.method("ftpverzie", &overzie::ftpverzie);
}

void registerOverzie() {
  xb::registerClass<overzie>("overzie");
  // The download account: declared empty unless the installation set it.
  for (const char* n : {"e_verserver", "e_veruser", "e_verheslo"})
    if (!xb::vars().exists(n)) xb::vars().declarePublic(n).value = Value::character("");
}

}  // namespace trav
