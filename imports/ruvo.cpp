/*
 * Loads text exports into work tables, without writing documents to the import tables itself.
 * ADRESY.ASC becomes the cursors _pomfa for invoice headers and _pompol for items, the partner
 * list becomes the table _origpart, and one or two journal files become _origucto, which is left
 * open at the end. Lists of Pole drive the fixed-width parts: defsOf makes the fields and cut
 * makes the values from the same list, so the two agree by position. The import database must
 * exist or be created before any source file is read.
 */
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "frame/routines.h"
#include "frame/startapp.h"
#include "imports/import_frame.h"
#include "imports/invoice_imports.h"
#include "xbase/data/commands.h"
#include "xbase/data/cursor.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/text/codepage.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"

namespace trav::imports {

namespace fs = std::filesystem;
using xb::Value;
using xb::dbf::field;

XB_DEFINE_CLASS(ruvo, xb::Object, b) {
  b.prop("czdrojdir", &ruvo::czdrojdir).prop("czdrojsub", &ruvo::czdrojsub).prop("czdrojpart", &ruvo::czdrojpart);
  b.prop("czdrojof", &ruvo::czdrojof).prop("ctypof", &ruvo::ctypof);
  b.prop("czdrojdo", &ruvo::czdrojdo).prop("ctypdo", &ruvo::ctypdo);
  b.method("import", &ruvo::import).method("vytvorimpdbc", &ruvo::vytvorimpdbc);
}

namespace {

// A field cut from a line: position (from 1), width, and the places after the
// point of a number (-1: text).
struct Pole {
  const char* name;
  int from, width, places = -1;
};

// The positions run on without gaps and end at column 405, inside the 450 characters that import
// keeps of a line. Everything here is text, dates included.
const std::vector<Pole> kHlavicka = {
    {"typvety", 1, 2},     {"por_c", 3, 11},      {"druh_fa", 14, 1},    {"vp", 15, 1},
    {"prefixfa", 16, 6},   {"firma", 22, 40},     {"adresa", 62, 30},    {"stat", 92, 20},
    {"psc", 112, 6},       {"mesto", 118, 25},    {"spplatby", 143, 1},  {"cdatumzdp", 144, 8},
    {"druhzak", 152, 1},   {"faktura", 153, 7},   {"cdatum", 160, 8},    {"dobropis", 168, 6},
    {"konto", 174, 11},    {"kostentr", 185, 10}, {"aktitul", 195, 10},  {"meno", 205, 61},
    {"intdruh", 266, 30},  {"intdovod", 296, 30}, {"zakazka", 326, 7},   {"prefixdobr", 333, 6},
    {"cdat_splat", 339, 8}, {"spz", 347, 12},     {"podvoz", 359, 17},   {"typvoz", 376, 6},
    {"ico", 382, 10},      {"drc", 392, 14}};

const std::vector<Pole> kPolozka = {
    {"typvety", 1, 2},        {"por_c", 3, 11},        {"druh_pol", 14, 1},     {"celcena", 15, 15, 4},
    {"stredisko", 30, 3},     {"druhtov", 33, 1},      {"vyrpol", 34, 1},       {"cena", 35, 13, 2},
    {"zlavacel", 48, 13, 2},  {"prie_nc", 61, 19, 8},  {"dph", 80, 6, 2},       {"sadzdph", 86, 3},
    {"text", 89, 40},         {"mnozstvo", 129, 10, 2}, {"oznpol", 139, 15},    {"sklad", 154, 3},
    {"cprnc", 157, 19, 8},    {"zlava", 176, 14, 2},   {"ucet_md", 190, 10},    {"ucet_d", 200, 10},
    {"cenaptyp", 210, 14, 2}, {"typceny", 224, 1}};

std::vector<xb::dbf::FieldDef> defsOf(const std::vector<Pole>& polia) {
  std::vector<xb::dbf::FieldDef> out;
  for (const auto& p : polia)
    out.push_back(p.places < 0 ? field(p.name, 'C', p.width) : field(p.name, 'N', p.width, p.places));
  return out;
}

std::vector<Value> cut(const std::string& line, const std::vector<Pole>& polia) {
  std::vector<Value> row;
  for (const auto& p : polia) {
    std::string s = xb::substr(line, p.from, p.width);
    if (p.places < 0) row.push_back(Value::character(s));
    else row.push_back(Value::number(xb::val(s)));
  }
  return row;
}

// A cursor of `fields` holding `rows`, left open under `alias`.
void fillCursor(const std::string& alias, const std::vector<xb::dbf::FieldDef>& fields,
                const std::vector<std::vector<Value>>& rows) {
  xb::SelectGuard keep;
  xb::Cursor& c = xb::session().createCursor(alias, fields);
  for (const auto& r : rows) {
    std::vector<std::pair<int, Value>> values;
    // Values are paired with field numbers, so a row must follow the order of fields.
    for (size_t i = 0; i < r.size(); ++i) values.emplace_back(int(i), r[i]);
    c.append(values);
  }
  c.goTop();
}

// A free table of the current folder made anew: built under a name of its
// own beside it and renamed over the old one only when complete.
void replaceTable(const std::string& name, const std::vector<xb::dbf::FieldDef>& fields,
                  const std::vector<std::vector<Value>>& rows) {
  auto& s = xb::session();
  // An open table can block the rename on Windows, so its alias is closed first.
  if (s.used(name)) s.closeAlias(name);
  const std::string folder = xb::os::addBs(xb::os::defaultFolder());
  // Staying in the target folder keeps the later rename within one volume; a rename across volumes
  // fails.
  const std::string tmp = folder + "_tmp" + xb::lower(xb::right(xb::uniqueName(), 9)) + ".dbf";
  try {
    xb::createTableWithRows(tmp, fields, rows);
  } catch (...) {
    // This form of remove reports through ec instead of throwing, so the caller receives the error
    // that stopped the build.
    std::error_code ec;
    fs::remove(tmp, ec);
    throw;
  }
  std::error_code ec;
  fs::rename(tmp, folder + name + ".dbf", ec);
  if (ec) {
    fs::remove(tmp, ec);
    throw xb::Error::of(1105, name);
  }
}

// The bytes of a file; Error 1 when it cannot be read.
std::string bytesOf(const std::string& path) {
  // Binary mode hands over the bytes unchanged. In text mode Windows would stop at the first 0x1A,
  // and the code page conversions need the raw bytes.
  std::ifstream f(xb::os::resolve(path), std::ios::binary);
  if (!f) throw xb::Error::of(xb::err::FileNotFound, path);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> linesOf(const std::string& bytes) {
  std::vector<std::string> out;
  std::istringstream in(bytes);
  for (std::string l; std::getline(in, l);) {
    // Lines ending in CR LF and in LF are both accepted. A line holding only 0x1A, the DOS
    // end-of-file mark, is dropped; empty lines are returned, so a caller that does not want them
    // must skip them.
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (l == "\x1a") continue;
    out.push_back(l);
  }
  return out;
}

int partnerWidth() {
  auto app = oapp();
  double w = app ? app->npmpartner : 4;
  // Without an application object, or with a setting outside 1 to 254, the width is 4. 254 is the
  // longest character field, and a fraction is cut off, so 6.7 gives 6.
  return w >= 1 && w <= 254 ? int(w) : 4;
}

}  // namespace

bool ruvo::vytvorimpdbc() {
  return chranene([] {
    if (importdbcexistuje()) return true;
    return imports::vytvorimpdbc(Rozlozenie::Predajca);
  });
}

bool ruvo::import() {
  return chranene([this] {
    if (!vytvorimpdbc()) return false;
    // A value set in czdrojsub beforehand is replaced; the file is looked for in czdrojdir under
    // this fixed name.
    czdrojsub = xb::os::addBs(czdrojdir) + "ADRESY.ASC";

    // The two record kinds pass through work files of their own names in
    // the temporary folder, removed once read.
    {
      const std::vector<std::string> lines = linesOf(xb::toUtf8(bytesOf(czdrojsub), 1250));
      const std::string tag = xb::lower(xb::right(xb::uniqueName(), 9));
      const std::string fa = xb::os::addBs(xb::os::tempFolder()) + "_pomfa" + tag + ".txt";
      const std::string pol = xb::os::addBs(xb::os::tempFolder()) + "_pompol" + tag + ".txt";
      // The destructor deletes both files on the way out of the block, also when an exception
      // leaves it. The streams live in an inner block, so they are flushed and closed before the
      // files are read back and removed.
      struct Remove {
        std::string a, b;
        ~Remove() {
          std::error_code ec;
          fs::remove(a, ec);
          fs::remove(b, ec);
        }
      } remove{fa, pol};
      {
        std::ofstream ofa(fa, std::ios::binary), opol(pol, std::ios::binary);
        for (const auto& l : lines) {
          const std::string head = xb::left(l, 450);
          // Header lines begin with 01 and item lines with 02; other kinds are dropped.
          if (xb::left(head, 2) == "01") ofa << head << '\n';
          else if (xb::left(head, 2) == "02") opol << head << '\n';
        }
        if (!ofa || !opol) throw xb::Error::of(1105, fa);
      }
      std::vector<std::vector<Value>> heads, items;
      // The work files already hold UTF-8, so they are read without a conversion; a second one
      // would garble accented letters.
      for (const auto& l : linesOf(bytesOf(fa))) heads.push_back(cut(l, kHlavicka));
      for (const auto& l : linesOf(bytesOf(pol))) items.push_back(cut(l, kPolozka));
      fillCursor("_pomfa", defsOf(kHlavicka), heads);
      fillCursor("_pompol", defsOf(kPolozka), items);
    }

    // The partner list: TAB-separated, its texts in code page 852.
    {
      // The order is that of the columns in the source file. The loop below picks the code page
      // and the fixed druh_part by index, so moving a column means changing those numbers too.
      static const std::vector<std::pair<const char*, int>> kStlpce = {
          {"partner", 6}, {"part2", 6},  {"nazov", 40}, {"nazov2", 40}, {"meno", 40},     {"adresa", 40},
          {"psc", 6},     {"mesto", 40}, {"stat", 2},   {"drc", 14},    {"druh_part", 2}};
      std::vector<xb::dbf::FieldDef> fields;
      for (const auto& [n, w] : kStlpce) fields.push_back(field(n, 'C', w));
      std::vector<std::vector<Value>> rows;
      for (const auto& raw : linesOf(bytesOf(czdrojpart))) {
        if (raw.empty()) continue;
        std::vector<std::string> parts;
        size_t at = 0;
        while (true) {
          // Empty parts are kept so that later columns hold their index: 12, tab, tab, Firma gives
          // three parts, the second one empty.
          size_t tab = raw.find('\t', at);
          parts.push_back(raw.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
          if (tab == std::string::npos) break;
          at = tab + 1;
        }
        std::vector<Value> row;
        for (size_t i = 0; i < kStlpce.size(); ++i) {
          // A line with too few columns is filled up with empty texts, and surplus columns are
          // ignored.
          std::string b = i < parts.size() ? parts[i] : std::string();
          // Quotes go only as a pair around the whole value; the size test keeps a lone quote mark
          // from being taken for both ends.
          if (b.size() >= 2 && b.front() == '"' && b.back() == '"') b = b.substr(1, b.size() - 2);
          const bool dos = i >= 2 && i <= 5 ? true : i == 7;  // nazov, nazov2, meno, adresa, mesto
          std::string t = xb::toUtf8(b, dos ? 852 : 1250);
          // druh_part becomes OD whatever the file holds.
          if (i == 10) t = "OD";
          row.push_back(Value::character(xb::left(t, kStlpce[i].second)));
        }
        rows.push_back(std::move(row));
      }
      replaceTable("_origpart", fields, rows);
    }

    // The journal records of one or two files.
    {
      const int pw = partnerWidth();
      static const std::vector<Pole> kUcto = {
          {"konst", 1, 1},   {"davka", 2, 6},    {"druh", 8, 2},    {"cislo", 10, 8},   {"ymddat", 18, 6},
          {"csuma", 24, 12}, {"ptext", 36, 17},  {"ucetmd", 53, 6}, {"faktura", 59, 8}, {"ucetd", 67, 6},
          {"neviem", 73, 8}, {"csplat", 81, 6}};
      std::vector<xb::dbf::FieldDef> fields = defsOf(kUcto);
      // The partner follows the last kUcto column but has a width known only at run time, so it
      // cannot stand in that list. The fields added from here on must keep the order of the
      // push_back calls in load, or values land in the wrong field.
      fields.push_back(field("partner", 'C', pw));
      for (auto f : {field("typobratu", 'C', 5), field("stredisko", 'C', 6), field("suma", 'N', 12, 2),
                     field("datum", 'D'), field("dat_splat", 'D'), field("doklad", 'C', 8), field("pdoklad", 'C', 14)})
        fields.push_back(f);
      std::vector<std::vector<Value>> rows;
      auto load = [&](const std::string& path, const std::string& typ) {
        for (const auto& l : linesOf(xb::toUtf8(bytesOf(path), 1250))) {
          if (l.empty()) continue;
          std::vector<Value> row = cut(l, kUcto);
          const std::string partner = xb::substr(l, 87, pw);
          row.push_back(Value::character(partner));
          // The centre is characters 3 to 8 of neviem: 00000120 gives 000120, while 00000000 has
          // the value 0 and is stored as an empty text.
          const std::string neviem = xb::substr(l, 73, 8), strd = xb::substr(neviem, 3, 6);
          const std::string druh = xb::substr(l, 8, 2), cislo_ = xb::substr(l, 10, 8);
          row.push_back(Value::character(typ));
          row.push_back(Value::character(xb::val(strd) == 0 ? std::string() : strd));
          // The file gives the amount in hundredths without a decimal point: 000000012345 becomes
          // 123.45.
          row.push_back(Value::number(xb::val(xb::substr(l, 24, 12)) / 100));
          row.push_back(Value::date(ymdctod(xb::substr(l, 18, 6))));
          row.push_back(Value::date(ymdctod(xb::substr(l, 81, 6))));
          row.push_back(Value::character(cislo_));
          // Joins druh, the number and the partner without its first two characters: FV, 00001234
          // and 0057 give FV0000123457. Longer results are cut to 14, the width of the pdoklad
          // field.
          row.push_back(Value::character(
              xb::left(xb::alltrim(druh) + xb::alltrim(cislo_) + xb::substr(partner, 3), 14)));
          rows.push_back(std::move(row));
        }
      };
      // The first file is required, since bytesOf throws when it cannot be opened; the second is
      // passed over when its name is blank or the file is absent. Both go into one table with
      // their own typobratu, and the old _origucto is replaced only after the reading is done.
      load(czdrojof, ctypof);
      if (!xb::alltrim(czdrojdo).empty() && xb::os::fileExists(czdrojdo)) load(czdrojdo, ctypdo);
      replaceTable("_origucto", fields, rows);
      xb::SelectGuard keep;
      xb::UseOptions o;
      // replaceTable closed the alias and left only a file on disk, so the table is opened again
      // here, shared and in a new work area.
      o.table = xb::os::addBs(xb::os::defaultFolder()) + "_origucto.dbf";
      o.alias = "_origucto";
      o.newArea = true;
      o.exclusive = false;
      xb::session().use(o);
    }
    return true;
  });
}

}  // namespace trav::imports
