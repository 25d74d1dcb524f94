// Structure upgrade of one table (`konstru`) and the firm database
// construction of `index` (`konstruall`).
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>

#include "backup/index.h"
#include "frame/definition_file.h"
#include "frame/definitions.h"
#include "frame/instalaciafirmy.h"
#include "xbase/data/session.h"
#include "xbase/dbc/database.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"
#include "xbase/vars/errors.h"
#include "xbase/vars/vars.h"

namespace fs = std::filesystem;

namespace trav {

using xb::Value;

namespace {

std::string up(std::string_view s) { return xb::upper(s); }
std::string trimmed(std::string_view s) { return xb::alltrim(s); }

// The error-code form of the check makes an unreadable or malformed path count as "no file"
// instead of throwing.
bool isFile(const std::string& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// A variable that is missing, an array or not text reads as an empty string, so callers test one
// condition for "not set" and "empty".
std::string varText(const char* name) {
  xb::Variable* v = xb::vars().find(name);
  return v && !v->isArray() && v->value.isText() ? v->value.str() : std::string();
}

xb::Error badDefinition(const std::string& why) {
  return xb::Error(xb::err::SyntaxError, "Chybná definícia štruktúry: " + why);
}

}  // namespace

// The field list of one CREATE TABLE command: "CREATE TABLE|DBF name [FREE]
// (name type[(width[, scale])] [NULL | NOT NULL], ...)" and nothing behind
// it. The text is parsed, never run; anything else throws Error 10.
std::vector<xb::FieldDef> parseCreateTable(const std::string& text) {
  // One read position shared by the helpers below. Each helper skips blanks first and then moves
  // `i` past what it took, so the order of the calls is the grammar.
  size_t i = 0;
  auto blanks = [&] {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  };
  // Gives an empty string, and consumes nothing but blanks, when the next character is not a
  // letter, digit or underscore. The callers use that to detect a missing name.
  auto word = [&] {
    blanks();
    size_t s = i;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) ++i;
    return text.substr(s, i - s);
  };
  // Unsigned digits only. The limit of three keeps std::stoi far from overflow and caps every
  // width and scale at 999.
  auto number = [&]() -> int {
    blanks();
    size_t s = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    if (s == i || i - s > 3) throw badDefinition("šírka musí mať 1 až 3 číslice");
    return std::stoi(text.substr(s, i - s));
  };
  auto expect = [&](char c) {
    blanks();
    if (i >= text.size() || text[i] != c) throw badDefinition(std::string("očakáva sa ") + c);
    ++i;
  };
  if (up(word()) != "CREATE") throw badDefinition("príkaz nie je CREATE TABLE");
  std::string kw = up(word());
  if (kw != "TABLE" && kw != "DBF") throw badDefinition("príkaz nie je CREATE TABLE");
  if (word().empty()) throw badDefinition("chýba názov tabuľky");
  blanks();
  // FREE is optional, so the position is remembered and restored when the next word is something
  // else. The opening bracket is then expected from the same place.
  size_t save = i;
  if (up(word()) != "FREE") i = save;
  expect('(');
  std::vector<xb::FieldDef> fields;
  // One pass per column: a comma starts the next pass, a closing bracket ends the list. A comma
  // right before the bracket fails, because the next pass finds no column name.
  for (;;) {
    std::string name = word();
    // Ten characters is the limit of a field name in the DBF header.
    if (name.empty() || name.size() > 10 || std::isdigit(static_cast<unsigned char>(name[0])))
      throw badDefinition("neplatný názov stĺpca");
    std::string type = up(word());
    static const std::vector<std::pair<std::string, char>> names = {
        {"CHARACTER", 'C'}, {"CHAR", 'C'}, {"NUMERIC", 'N'}, {"FLOAT", 'F'}, {"DATE", 'D'}, {"DATETIME", 'T'},
        {"LOGICAL", 'L'},   {"MEMO", 'M'}, {"INTEGER", 'I'}, {"INT", 'I'},   {"CURRENCY", 'Y'}, {"DOUBLE", 'B'},
        {"GENERAL", 'G'}};
    // Stays 0 until a one-letter code or a full type name matches, and 0 is refused below. An
    // empty type therefore fails here too.
    char letter = 0;
    if (type.size() == 1 && std::string("CNFDTLMIYBG").find(type[0]) != std::string::npos) letter = type[0];
    for (const auto& [n, l] : names)
      if (type == n) letter = l;
    if (!letter) throw badDefinition("neznámy typ " + type);
    // Without brackets both stay 0. That is fine for types of fixed width, while C, N and F then
    // fail the range check below.
    int width = 0, dec = 0;
    blanks();
    if (i < text.size() && text[i] == '(') {
      ++i;
      width = number();
      blanks();
      if (i < text.size() && text[i] == ',') {
        ++i;
        dec = number();
      }
      expect(')');
    }
    // Checks the width where the command decides it and overwrites it where the type does, so
    // D(20) still gives width 8. For N and F the scale must leave room for a digit and the point:
    // N(5,3) passes, N(5,4) is refused, and N(1) may have no decimals.
    switch (letter) {
      case 'C': if (width < 1 || width > 254) throw badDefinition("šírka stĺpca " + name); break;
      case 'N': case 'F':
        if (width < 1 || width > 20 || dec > std::max(0, width - 2)) throw badDefinition("šírka stĺpca " + name);
        break;
      case 'D': case 'T': case 'Y': case 'B': width = 8; dec = letter == 'B' ? dec : 0; break;
      case 'L': width = 1; dec = 0; break;
      default: width = 4; dec = 0; break;
    }
    bool nullable = false;
    blanks();
    // The null clause is optional. Any other word, also one after NOT, puts the position back, and
    // the check for a comma or bracket below then rejects it. A clause such as DEFAULT therefore
    // ends in an error and is not skipped.
    save = i;
    std::string w = up(word());
    if (w == "NULL") nullable = true;
    else if (w == "NOT" && up(word()) == "NULL") nullable = false;
    else i = save;
    // Names are compared without regard to case, so "Kod" and "KOD" are the same column.
    for (const auto& f : fields)
      if (up(f.name) == up(name)) throw badDefinition("stĺpec " + name + " je dvakrát");
    fields.push_back(xb::dbf::field(up(name), letter, width, dec, nullable));
    blanks();
    if (i < text.size() && text[i] == ',') {
      ++i;
      continue;
    }
    expect(')');
    break;
  }
  blanks();
  // Only blanks may follow the closing bracket; a second command or even a semicolon makes the
  // whole text invalid.
  if (i != text.size()) throw badDefinition("za definíciou nasleduje ďalší text");
  return fields;
}

namespace {

// The order counts: writeStructure fills the columns by position 0 to 3, while readStructure finds
// them by name.
const std::vector<xb::FieldDef>& structureFields() {
  static const std::vector<xb::FieldDef> f = {xb::dbf::field("FIELD_NAME", 'C', 128), xb::dbf::field("FIELD_TYPE", 'C', 1),
                                              xb::dbf::field("FIELD_LEN", 'N', 5, 0), xb::dbf::field("FIELD_DEC", 'N', 3, 0)};
  return f;
}

// COPY STRUCTURE EXTENDED: one row per column, written beside and renamed.
void writeStructure(const std::string& path, const std::vector<xb::FieldDef>& fields) {
  // All rows go to the ".new" file, which takes the final name only after it is closed. A failure
  // on the way leaves an earlier structure table under `path` as it was.
  std::string tmp = path + ".new";
  xb::dbf::TableDef def;
  def.fields = structureFields();
  auto t = xb::dbf::Table::create(tmp, def, true);
  for (const auto& f : fields) {
    xb::dbf::Record r = t->blank();
    r.set(0, Value::character(f.name));
    r.set(1, Value::character(std::string(1, f.type)));
    r.set(2, Value::number(f.width, 5, 0));
    r.set(3, Value::number(f.decimals, 3, 0));
    t->append(r);
  }
  t->close();
  fs::rename(tmp, path);
}

// One row of a structure table as readStructure normalises it: name trimmed and in upper case,
// type one upper-case letter or a blank when the field was empty.
struct Column {
  std::string name;
  char type;
  int width, dec;
};

// Columns are found by name, so their order and additional columns do not matter. If one of the
// four is missing, the file is refused. Record numbers start at 1.
std::vector<Column> readStructure(const std::string& path) {
  auto t = xb::dbf::Table::open(path, xb::dbf::OpenMode::Shared);
  std::vector<Column> out;
  int n = t->fieldIndex("FIELD_NAME"), ty = t->fieldIndex("FIELD_TYPE"), w = t->fieldIndex("FIELD_LEN"),
      d = t->fieldIndex("FIELD_DEC");
  if (n < 0 || ty < 0 || w < 0 || d < 0) throw xb::Error(xb::err::SyntaxError, "Tabuľka " + path + " nie je tabuľka štruktúry.");
  uint32_t count = t->recordCount();
  for (uint32_t r = 1; r <= count; ++r) {
    std::string type = trimmed(t->get(r, ty).str());
    out.push_back({up(trimmed(t->get(r, n).str())), type.empty() ? ' ' : char(std::toupper(static_cast<unsigned char>(type[0]))),
                   int(t->get(r, w).toDouble()), int(t->get(r, d).toDouble())});
  }
  t->close();
  return out;
}

}  // namespace

// The target comes from the command in `prikaz` when `struv` has text, otherwise from a
// novastru.dbf already in the default folder. Target and present structure are then compared
// column by column, and the differences become one list of alterations. Columns that only the
// present table has are left alone, because the loop walks the target.
void index::konstru(const std::string& aliasIn) {
  ctextchyby = "OK";
  std::string alias = trimmed(aliasIn);
  step("konstru", [&] {
    xb::Cursor& c = xb::session().need(alias);
    // Copied now, because the cursor is closed before the alteration and the path is needed both
    // for altering and for opening again.
    std::string path = c.sourcePath();
    std::string folder = xb::os::defaultFolder();
    std::string novastru = xb::os::resolve(xb::os::addBs(folder) + "novastru.dbf");
    std::string jeststru = xb::os::resolve(xb::os::addBs(folder) + "jeststru.dbf");
    if (!trimmed(varText("struv")).empty()) {
      // The definition is parsed as one field list; a bad one stops here,
      // before anything is written.
      auto fields = parseCreateTable(varText("prikaz"));
      xb::dbf::TableDef def;
      def.fields = fields;
      xb::dbf::Table::create(xb::os::resolve(xb::os::addBs(folder) + "original.dbf"), def, true)->close();
      writeStructure(novastru, fields);
    }
    if (!isFile(novastru)) throw xb::Error(xb::err::FileNotFound, "File 'novastru.dbf' does not exist.");
    // The present structure takes the same way through a file as the target, so both sides have
    // names and types in the same normal form when they are compared.
    writeStructure(jeststru, c.fields());
    auto target = readStructure(novastru);
    auto present = readStructure(jeststru);
    std::vector<xb::dbc::AlterSpec> ops;
    for (const auto& t : target) {
      if (t.name.empty()) continue;
      // A novastru.dbf found in the folder has not passed through the parser, so its numbers are
      // checked here before any alteration is prepared.
      if (t.width < 0 || t.width > 999 || t.dec < 0 || t.dec > 999) throw badDefinition("šírka stĺpca " + t.name);
      auto it = std::find_if(present.begin(), present.end(), [&](const Column& p) { return p.name == t.name; });
      xb::dbc::AlterSpec op;
      op.field.name = xb::lower(t.name);
      op.field.type = t.type;
      op.field.width = t.width;
      // Decimals are passed on for N, F and B only; for other types they are set to 0.
      op.field.decimals = t.type == 'N' ? t.dec : (t.type == 'F' || t.type == 'B' ? t.dec : 0);
      if (it == present.end()) {
        op.kind = xb::dbc::AlterSpec::Add;
        ops.push_back(op);
      } else if (it->type != t.type || it->width < t.width || it->dec < t.dec) {
        op.kind = xb::dbc::AlterSpec::Alter;
        op.column = t.name;
        ops.push_back(op);
      }
    }
    // With nothing to change the table is neither closed nor reopened, so it keeps its area and
    // its way of opening.
    if (ops.empty()) return;
    // The table is altered closed and opened again exclusively under its alias.
    int area = c.area();
    xb::session().closeArea(area);
    // The failure is held back until the table is open again under its alias and in its old area.
    // Thrown at once, it would leave the caller without the table it passed in.
    std::optional<xb::Error> failed;
    try {
      alterKeepingTags(path, ops);
    } catch (const xb::Error& e) {
      failed = e;
    }
    xb::UseOptions o;
    o.table = path;
    o.alias = alias;
    o.area = area;
    o.exclusive = true;
    xb::SelectGuard keep;
    xb::session().use(o);
    if (failed) throw *failed;
  });
}

// ------------------------------------------------------------------ construction

namespace {

// The inner block closes the stream before the rename, so the buffered bytes are written out
// first. Binary mode keeps the memo bytes unchanged. False means that `path` was not replaced.
bool writeWhole(const std::string& path, const std::string& bytes) {
  std::string tmp = path + ".new";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(bytes.data(), std::streamsize(bytes.size()));
    if (!f) return false;
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  return !ec;
}

// A missing column and a value that is not text both read as empty, which construct treats like a
// module without that entry.
std::string memo(xb::Cursor& c, const char* name) {
  int i = c.fieldIndex(name);
  if (i < 0) return {};
  Value v = c.get(i);
  return v.isText() ? v.str() : std::string();
}

// Gives -1 for a missing file, a failed opening or an unknown column. The callers accept only
// widths above 0 or above 6, so -1 leaves their defaults in force.
int widthIn(const std::string& path, const char* column) {
  if (!isFile(path)) return -1;
  xb::dbf::Outcome out;
  auto t = xb::dbf::Table::tryOpen(path, xb::dbf::OpenMode::ReadOnly, out);
  if (!t) return -1;
  int i = t->fieldIndex(column);
  int w = i < 0 ? -1 : t->fields()[size_t(i)].width;
  t->close();
  return w;
}

}  // namespace

// The last net for what is thrown outside a step, for example while moving through the module
// table; the text goes to `ctextchyby` in lower case.
void index::konstruall() {
  try {
    construct();
  } catch (const std::exception& e) {
    ctextchyby = xb::lower(e.what());
  }
}

// Builds the databases in an emptied working folder, adjusts column widths there, then either
// fills in the document types or hands over to the data move. Most work runs in separate steps, so
// one failure does not stop the next. The firm's folder is read first, because the default folder
// changes later on.
void index::construct() {
  xb::ErrorHandlerScope routing([this](const xb::Error& e) { Error(e.number(), "konstruall", 0); });
  // 1. The folders.
  cadrfirmy = xb::os::defaultFolder();
  // The first two characters of `e_cesta`, its drive, are replaced by `e_mech`. With "D:" and
  // "C:\APP" the working folder is "D:\APP\qvutemp"; a path of two characters or fewer gives
  // "D:\qvutemp".
  std::string cesta = varText("e_cesta");
  cadrtemp = varText("e_mech") + (cesta.size() > 2 ? cesta.substr(2) : std::string()) + "\\qvutemp";
  step("konstruall", [&] { xb::os::makeDir(varText("adrfirmy")); });
  // 2. The module table.
  step("konstruall", [&] {
    if (!xb::session().used("e_zozapl")) qvtabini("E_ZOZAPL");
  });
  // 3. The build folder.
  std::string build;
  // The folder is read back after the change, not assumed. If the change throws, `build` stays
  // empty.
  step("konstruall", [&] {
    xb::os::setDefaultFolder(cadrtemp);
    build = xb::os::defaultFolder();
  });
  // Guards the deletion below. Everything in `build` is removed, so the default folder must really
  // be the working folder, compared without regard to case or a closing backslash. An empty
  // `build` or a path that cannot be resolved leaves this false, and nothing is deleted or built.
  bool entered = false;
  try {
    entered = !build.empty() && xb::lower(xb::os::addBs(build)) == xb::lower(xb::os::addBs(xb::os::resolve(cadrtemp)));
  } catch (const xb::Error&) {
  }
  if (entered) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(build, ec)) fs::remove_all(e.path(), ec);
    // 4. The modules, in table order.
    xb::Cursor* m = xb::session().cursor("e_zozapl");
    uint32_t count = m ? m->reccount() : 0;
    for (uint32_t n = 1; n <= count; ++n) {
      // Looked up again on each pass, because building the previous module may have closed the
      // table and the step at the end of the loop reopened it. An older pointer could then be
      // stale.
      m = xb::session().cursor("e_zozapl");
      if (!m) break;
      m->go(n);
      std::string dbc = trimmed(memo(*m, "DBC"));
      if (dbc.empty()) continue;
      // The two files use the first four characters of the container name, the container itself
      // the full name: for "SKLADY" they are SKLADBC.FXP and SKLADBC.KRT beside SKLADY.DBC.
      std::string stem = xb::left(dbc, 4);
      std::string prg = xb::os::resolve(xb::os::addBs(build) + stem + "DBC.FXP");
      std::string krt = xb::os::resolve(xb::os::addBs(build) + stem + "DBC.KRT");
      std::string container = xb::os::resolve(xb::os::addBs(build) + dbc + ".DBC");
      // A container that exists already is not built again, so a second row naming the same one is
      // passed over. So is a row without a program text.
      if (isFile(container) || trimmed(memo(*m, "dbcprg")).empty()) continue;
      // Only the row of application UCET has a second pair of texts to choose, and only when
      // `ljedno` is set.
      bool single = ljedno && up(trimmed(memo(*m, "aplikacia"))) == "UCET";
      std::string body = memo(*m, single ? "dbcprgj" : "dbcprg");
      std::string krtText = memo(*m, single ? "dbckrtj" : "dbckrt");
      if (!writeWhole(prg, body) || !writeWhole(krt, krtText)) {
        ctextchyby = "nedá sa zapísať " + prg;
        continue;
      }
      // The stored program is data; what runs is this program's registered
      // build definition of the container.
      const BuildDefinition* def = buildDefinition(dbc);
      if (!def) {
        xb::messageBox("Databáza " + dbc + " nemá definíciu tvorby, modul sa preskakuje.", 48, "Tvorba databáz");
        continue;
      }
      step("konstruall", [&] {
        // Set for each module, since an earlier definition may have left another default folder
        // behind.
        xb::os::setDefaultFolder(build);
        std::string why;
        if (!(*def)(build, krt, &why)) throw xb::Error(xb::err::SyntaxError, "Tvorba databázy " + dbc + ": " + why);
      });
      // The next pass reads the module table, so it is opened again if the build closed it.
      step("konstruall", [&] {
        if (!xb::session().used("e_zozapl")) qvtabini("E_ZOZAPL");
      });
    }
  }
  // 5. Close everything.
  xb::dbc::databases().closeAll();
  // The tables must be closed before the alterations below and before typydokl.dbf is opened
  // exclusively. An error in closing does not end the construction.
  try {
    xb::session().closeTables();
  } catch (const xb::Error&) {
  }
  // Everything below changes tables in the build folder, so without that folder the work ends
  // after the closing.
  if (!entered) return;
  xb::os::setDefaultFolder(build);
  std::string letters = up(cktoreapl);
  auto has = [&](char c) { return letters.find(c) != std::string::npos; };
  // 6. to 8. Widths of the old firm.
  bool stock = !(larchiv && !has('S'));
  npocmieststr = 3;
  std::string old = xb::os::addBs(cadrfirmy);
  if (lupgrade) {
    int w = widthIn(xb::os::resolve(old + "STREDIS.DBF"), "STREDISKO");
    if (w > 0 && w != 3) npocmieststr = w;
  }
  // Each call is a step of its own, so a table that is missing or cannot be altered costs only its
  // own change.
  auto alterIn = [&](const std::string& table, const std::vector<xb::dbc::AlterSpec>& ops) {
    step("konstruall", [&] {
      std::string p = xb::os::resolve(xb::os::addBs(build) + xb::lower(table) + ".dbf");
      alterKeepingTags(p, ops);
    });
  };
  // `op.column` names the existing column and `op.field` describes its new shape. The default kind
  // is Alter; the stock columns below turn it into Add.
  auto column = [](const std::string& name, char type, int width, int dec = 0, std::string caption = {}) {
    xb::dbc::AlterSpec op;
    op.kind = xb::dbc::AlterSpec::Alter;
    op.column = name;
    op.field.name = name;
    op.field.type = type;
    op.field.width = width;
    op.field.decimals = dec;
    op.field.caption = std::move(caption);
    return op;
  };
  std::string oldCards = xb::os::resolve(old + "DRUH_SKL.DBF");
  if (stock && lupgrade && isFile(oldCards)) {
    // Only a width above 6 replaces the setting: an old SKL_CISLO of 9 makes both link columns
    // C(9), while 6 or less changes nothing.
    int w = widthIn(oldCards, "SKL_CISLO");
    if (w > 6) npocmiestskl = w;
    if (npocmiestskl > 6)
      alterIn("druh_skl", {column("pripoj", 'C', int(npocmiestskl)), column("pripoj2", 'C', int(npocmiestskl))});
    // The codes are gathered and the old table closed before anything is altered. Blank codes are
    // dropped, and without SKLADY.DBF or its SKLAD column the list stays empty.
    std::vector<std::string> codes;
    step("konstruall", [&] {
      std::string p = xb::os::resolve(old + "SKLADY.DBF");
      if (!isFile(p)) return;
      auto t = xb::dbf::Table::open(p, xb::dbf::OpenMode::ReadOnly);
      int i = t->fieldIndex("SKLAD");
      uint32_t n = t->recordCount();
      for (uint32_t r = 1; i >= 0 && r <= n; ++r) {
        std::string code = trimmed(t->get(r, i).str());
        if (!code.empty()) codes.push_back(code);
      }
      t->close();
    });
    // One new column per store: code "01" adds stav01 as N(10,3) with the caption "Stav - 01".
    // `op.column` is cleared because an added column has no existing one to name.
    for (const auto& code : codes) {
      auto op = column("stav" + xb::lower(code), 'N', 10, 3, "Stav - " + code);
      op.kind = xb::dbc::AlterSpec::Add;
      op.column.clear();
      alterIn("druh_skl", {op});
    }
  }
  // 9. Stock numbers.
  if (stock && npocmiestskl > 6) {
    int w = int(npocmiestskl);
    for (const char* t : {"druh_skl", "sklad", "skl_poh", "skl_pnc", "s_obalps"}) alterIn(t, {column("skl_cislo", 'C', w)});
    if (has('O')) {
      for (const char* t : {"o_polozky", "o_polvyst", "o_ponpol"}) alterIn(t, {column("skl_cislo", 'C', w)});
      alterIn("o_kalkul", {column("vyrobok", 'C', w), column("surovina", 'C', w)});
    }
    if (has('V')) {
      alterIn("v_garant", {column("sklcispr", 'C', w), column("sklcisvy", 'C', w), column("sklcisry", 'C', w)});
      alterIn("v_garkat", {column("sklcispr", 'C', w), column("sklcisvy", 'C', w)});
      alterIn("v_preprava", {column("skl_cislo", 'C', w)});
    }
  }
  // 10. Cost centres of the one installation that widens them.
  if (up(varText("e_regfir")).rfind("LUNT", 0) == 0 && npocmieststr != 3) {
    int w = int(npocmieststr);
    auto accounting = [&] {
      // The value of `druc` selects which pair of journal tables exists in the list. In "stredis"
      // the key is one character wider than the code: width 5 gives stredisko C(5), key C(6) and
      // parent C(5).
      std::vector<std::string> set = {"doklady", "stredis"};
      if (up(trimmed(varText("druc"))) == "J") set.insert(set.end(), {"jdennik", "s_jdennik"});
      else set.insert(set.end(), {"pdennik", "s_dennik"});
      set.insert(set.end(), {"m_dennik", "m_doklady", "s_doklady", "skl_dokl"});
      for (const auto& t : set) {
        if (t == "stredis") alterIn(t, {column("stredisko", 'C', w), column("key", 'C', w + 1), column("parent", 'C', w)});
        else alterIn(t, {column("stredisko", 'C', w)});
      }
    };
    // The same widening for the tables that call the column cis_str; m_cstr follows the rule of
    // "stredis" with its key one character wider.
    auto payroll = [&] {
      for (const char* t : {"m_cstr", "m_vypl", "m_meszm", "m_kmen", "m_roczm", "m_rocdan", "m_rocdnp", "m_rocpnd"}) {
        if (std::string(t) == "m_cstr") alterIn(t, {column("cis_str", 'C', w), column("key", 'C', w + 1), column("parent", 'C', w)});
        else alterIn(t, {column("cis_str", 'C', w)});
      }
    };
    // A normal run widens both groups. An archive run takes one, chosen by the first letter of
    // `cktoreapl` alone: M means payroll, anything else, also an empty text, accounting.
    if (!larchiv) {
      accounting();
      payroll();
    } else if (!letters.empty() && letters[0] == 'M') {
      payroll();
    } else {
      accounting();
    }
  }
  // 11. The document types of a new firm.
  if (!lupgrade) {
    step("konstruall", [&] {
      // The values stand in the order of `names` below. Rows with parent "0_" are the top level;
      // the last five hang under the key "ID_", which is added before them.
      static const char* rows[13][5] = {
          {"PK_", "0_", "PK", "Pokladničný doklad", "211"},  {"ID_", "0_", "ID", "Interný doklad", ""},
          {"UV_", "0_", "UV", "Úvery", "211"},               {"VU_", "0_", "VU", "Výpisy z účtu", "221"},
          {"OF_", "0_", "OF", "Odberateľská faktúra", "311"}, {"DF_", "0_", "DF", "Dodávateľská faktúra", "321"},
          {"OP_", "0_", "OP", "Vyšlá predfaktúra", "324"},   {"DP_", "0_", "DP", "Došlá predfaktúra", "314"},
          {"IDSP_", "ID_", "IDSP", "Príjem do skladu", ""},  {"IDSV_", "ID_", "IDSV", "Výdaj zo skladu", ""},
          {"IDSR_", "ID_", "IDSR", "Prevodka v sklade", ""}, {"IDIM_", "ID_", "IDIM", "Odpisy HIM", ""},
          {"IDMZ_", "ID_", "IDMZ", "Mzdové náklady", ""}};
      auto t = xb::dbf::Table::open(xb::os::resolve(xb::os::addBs(build) + "typydokl.dbf"), xb::dbf::OpenMode::Exclusive);
      for (const auto& r : rows) {
        xb::dbf::Record rec = t->blank();
        const char* names[5] = {"KEY", "PARENT", "typobratu", "pop_obratu", "ucet"};
        // A column the table does not have is left out, so the rows can still be added to a table
        // with fewer columns.
        for (int i = 0; i < 5; ++i)
          if (t->fieldIndex(names[i]) >= 0) rec.set(names[i], Value::character(r[i]));
        t->append(rec);
      }
      t->close();
    });
  }
  // 12. An upgrade moves the old firm's data in; a new firm ends in the program folder.
  if (lupgrade) {
    // Runs even when some of the widenings above failed, since their steps only record the error.
    // It receives the firm's folder as read at the start and the folder name read back in `build`.
    step("konstruall", [&] {
      auto o = std::make_shared<o_instalaciafirmy>();
      o->cadrfirmy = cadrfirmy;
      o->cadrtemp = build;
      o->presundata();
    });
  } else {
    step("konstruall", [&] { xb::os::setDefaultFolder(varText("e_cesta")); });
  }
}

}  // namespace trav
