// dataexcel over tables written on disk: exact CSV bytes, the worksheet read
// back by xlrd, the DBF by dbfread, the XML validated by lxml against its own
// inline schema, the selection over buffered changes and its filter in the
// restricted form, the import, and the desktop opener through a recording
// launcher.
#include "frame/dataexcel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frame/startapp.h"
#include "test_tables.h"
#include "xbase/data/buffer.h"
#include "xbase/data/session.h"
#include "xbase/dbc/database.h"
#include "xbase/dbf/table.h"
#include "xbase/expr/functions.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/text/dates.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav {
namespace {

using xb::Value;
namespace fs = std::filesystem;

Value T(const char* s) { return Value::character(s); }
Value N(double d) { return Value::number(d); }
Value D(int y, int m, int d) { return Value::date(xb::makeDate(y, m, d)); }

class DataExcel : public ::testing::Test {
 protected:
  void SetUp() override {
    xb::rt().set.date = xb::DateFormat::German;
    xb::rt().set.century = true;
    xb::os::setDefaultFolder(dir.str());
    xb::setPresenter(shown);
    registerDataExcel();
    auto o = xb::createObject("dataexcel");
    de = std::dynamic_pointer_cast<dataexcel>(o);
    ASSERT_TRUE(de);
  }

  // The table of the CSV example: a C(5), b C(5), suma N(8,2), datum D.
  void useSource(const std::string& alias = "src") {
    testing::table(dir / (alias + ".dbf"),
                   {xb::dbf::field("a", 'C', 5), xb::dbf::field("b", 'C', 5), xb::dbf::field("suma", 'N', 8, 2),
                    xb::dbf::field("datum", 'D', 8)},
                   {{T(""), T(""), N(12.5), D(2024, 3, 5)}, {T("Ján"), T("x"), N(2.4), D(2024, 12, 1)}});
    xb::UseOptions u;
    u.table = dir / (alias + ".dbf");
    u.alias = alias;
    u.newArea = true;
    xb::session().use(u);
    de->ctablealias = alias;
  }

  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& s : shown->shown)
      if (s.kind == "MESSAGEBOX") out.push_back(s.title + "|" + std::to_string(s.type) + "|" + s.text);
    return out;
  }
  bool logged(const std::string& part) const {
    for (const auto& s : shown->shown)
      if (s.kind == "LOG" && s.text.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.path())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  xb::RuntimeScope rs;
  xbtest::TempDir dir{"dataexcel"};
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  std::shared_ptr<dataexcel> de;
};

const char* kCsvWindows = ";;13;05.03.2024\r\nJ\xE1n;x;2;01.12.2024";

TEST_F(DataExcel, CsvWritesWholeNumbersTrimmedTextsAndNoFinalLineEnd) {
  useSource();
  de->cmenosub = dir / "out";
  de->exp_csv();
  EXPECT_EQ(xbtest::readFile(dir / "out.csv"), kCsvWindows);
  EXPECT_EQ(de->cmenosub, dir / "out.csv");
  EXPECT_EQ(messages(), std::vector<std::string>{"Export do formátu CSV|32|Export bol ukončený..."});
  // The format methods leave the selection open.
  EXPECT_TRUE(xb::session().used("_export"));

  de->ccode = "UTF8";
  de->exp_csv();
  EXPECT_EQ(xbtest::readFile(dir / "out.csv"), ";;13;05.03.2024\r\nJ\xC3\xA1n;x;2;01.12.2024");

  // Through export: the same file, and `_export` closed at the end.
  de->ccode = "";
  de->ctypexportu = "CSV";
  de->doexport();
  EXPECT_EQ(xbtest::readFile(dir / "out.csv"), kCsvWindows);
  EXPECT_FALSE(xb::session().used("_export"));
}

TEST_F(DataExcel, PlainCsvKeepsTextsPaddedAndNumbersInTenCharacters) {
  useSource();
  de->cmenosub = dir / "plain.txt";
  de->ccode = "UTF8";  // no UTF-8 form of the plain file
  de->exp_csvsimple();
  EXPECT_EQ(xbtest::readFile(dir / "plain.csv"),
            "     ;     ;        13;05.03.2024\r\nJ\xE1n  ;x    ;         2;01.12.2024");
  EXPECT_FALSE(fs::exists(dir / "plain.txt"));
}

TEST_F(DataExcel, CsvValuesOfEveryKind) {
  xb::session().createCursor("k", xb::parseFieldList("t C(12) NULL, n N(14,2) NULL, l L, y Y, i I"));
  auto& c = xb::session().need("k");
  struct Case {
    std::vector<Value> row;
    const char* trimmed;
    const char* plain;
  } cases[] = {
      // The separator quotes the value, and then its quotes are doubled.
      {{T(" a;\"b\" "), N(-2.5), Value::logical(true), Value::currency(25000), Value::integer(7)},
       "\"a;\"\"b\"\"\";-3;.T.;3;7", "\" a;\"\"b\"\"      \";        -3;.T.;         3;         7"},
      // Quotes alone stay as they are.
      {{T("say \"hi\""), N(-0.4), Value::logical(false), Value::currency(-15000), Value::integer(-1)},
       "say \"hi\";0;.F.;-2;-1", "say \"hi\"    ;         0;.F.;        -2;        -1"},
      {{Value::null(xb::Kind::Character), Value::null(xb::Kind::Numeric), Value::logical(false), Value::currency(0),
        Value::integer(0)},
       ";;.F.;0;0", ";;.F.;         0;         0"},
      // A number wider than ten characters is written whole; a line break
      // quotes the value too.
      {{T("x\ny"), N(12345678901.0), Value::logical(false), Value::currency(0), Value::integer(0)},
       "\"x\ny\";12345678901;.F.;0;0", "\"x\ny         \";12345678901;.F.;         0;         0"},
  };
  std::string wantTrimmed, wantPlain;
  for (const auto& k : cases) {
    std::vector<std::pair<int, Value>> vals;
    for (size_t i = 0; i < k.row.size(); ++i) vals.emplace_back(int(i), k.row[i]);
    c.append(vals);
    wantTrimmed += (wantTrimmed.empty() ? "" : "\r\n") + std::string(k.trimmed);
    wantPlain += (wantPlain.empty() ? "" : "\r\n") + std::string(k.plain);
  }
  de->ctablealias = "k";
  de->cmenosub = dir / "k";
  de->exp_csv();
  EXPECT_EQ(xbtest::readFile(dir / "k.csv"), wantTrimmed);
  de->exp_csvsimple();
  EXPECT_EQ(xbtest::readFile(dir / "k.csv"), wantPlain);

  // Ordered by a logical and then a number: false first, nulls first.
  de->corder = "l,n";
  de->exp_csv();
  EXPECT_EQ(xbtest::readFile(dir / "k.csv"), std::string(cases[2].trimmed) + "\r\n" + cases[1].trimmed + "\r\n" +
                                                 cases[3].trimmed + "\r\n" + cases[0].trimmed);
}

TEST_F(DataExcel, ExportChoosesTheFormatAndClosesTheSelection) {
  useSource();
  auto before = files();
  ASSERT_TRUE(de->pripravcursor());
  de->ctypexportu = "ABC";
  de->cmenosub = "out.txt";
  de->doexport();
  EXPECT_EQ(files(), before);
  EXPECT_FALSE(xb::session().used("_export"));
  EXPECT_TRUE(messages().empty());

  de->ctypexportu = "xml";
  de->doexport();
  EXPECT_TRUE(fs::exists(dir / "out.xml"));
  EXPECT_FALSE(fs::exists(dir / "out.txt"));
  EXPECT_EQ(de->cmenosub, "out.xml");
  EXPECT_EQ(messages(), std::vector<std::string>{"Export do formátu XML|32|Export bol ukončený..."});
  EXPECT_FALSE(xb::session().used("_export"));
  // The caller's area is still the selected one.
  EXPECT_EQ(xb::session().alias(), "SRC");
}

TEST_F(DataExcel, AutomationFallsBackToTheWorksheetFile) {
  useSource();
  de->ctypexportu = "XLS";
  de->lopenexcel = true;
  de->cmenosub = dir / "auto.xlsx";
  de->doexport();
  EXPECT_EQ(messages(), (std::vector<std::string>{
                            "Export MS Excel|64|Nepodarilo sa vytvoriť tabuľku MS Excel... \r"
                            "Export prebehne bez zobrazenia prostredia MS Excel.",
                            "Export MS Excel|32|Export bol ukončený..."}));
  EXPECT_TRUE(fs::exists(dir / "auto.xls"));
  EXPECT_FALSE(xb::session().used("_export"));
  EXPECT_TRUE(de->exp_excel());

  shown->shown.clear();
  de->chyba();
  EXPECT_TRUE(de->excelchyba);
  EXPECT_EQ(messages(), std::vector<std::string>{
                            "Prevod do MS Excel|32|Chyba vytvorenia objektu MS Excel. MS Excel sa nedá na tomto "
                            "počítači spustiť.\rTvorbu dokumentu spustite bez zaškrtnutia poľa 'Zobrazovať "
                            "vytvorenie listu'"});
}

// The worksheet as xlrd reads it: one line per row, cells as Python reprs.
std::string readSheet(const std::string& path, int* rc) {
  return xbtest::runPython(
      "import sys, xlrd\n"
      "b = xlrd.open_workbook(sys.argv[1])\n"
      "s = b.sheet_by_index(0)\n"
      "print(b.biff_version, b.encoding, s.name)\n"
      "for r in range(s.nrows):\n"
      "    print(repr([(c.ctype, c.value) for c in s.row(r)]))\n",
      rc, {path});
}

TEST_F(DataExcel, WorksheetReadBackByAnIndependentReader) {
  useSource();
  de->cmenosub = dir / "sheet";
  de->exp_xls();
  EXPECT_EQ(messages(), std::vector<std::string>{"Export MS Excel|32|Export bol ukončený..."});
  int rc = 0;
  std::string got = readSheet(dir / "sheet.xls", &rc);
  ASSERT_EQ(rc, 0) << got;
  // Dates as day serials (5 March 2024 is 45356); texts decoded from the
  // worksheet's code page.
  EXPECT_EQ(got,
            "50 cp1250 sheet\n"
            "[(1, 'A'), (1, 'B'), (1, 'SUMA'), (1, 'DATUM')]\n"
            "[(1, ''), (1, ''), (2, 12.5), (2, 45356.0)]\n"
            "[(1, 'Ján'), (1, 'x'), (2, 2.4), (2, 45627.0)]\n");

  // Listed fields in their order; a zero amount fills its cell.
  auto& src = xb::session().need("src");
  src.goTop();
  src.replace("suma", N(0));
  de->cpolia = " suma , a";
  de->exp_xls();
  got = readSheet(dir / "sheet.xls", &rc);
  ASSERT_EQ(rc, 0) << got;
  EXPECT_EQ(got,
            "50 cp1250 sheet\n"
            "[(1, 'SUMA'), (1, 'A')]\n"
            "[(2, 0.0), (1, '')]\n"
            "[(2, 2.4), (1, 'Ján')]\n");
}

TEST_F(DataExcel, DbfInTheOlderLayoutWithoutContainerData) {
  // A container member whose long names do not fit the older layout.
  auto db = xb::dbc::Database::create(dir / "firma.dbc");
  testing::table(dir / "partner.dbf",
                 {xb::dbf::field("nazov_part", 'C', 10), xb::dbf::field("suma_celko", 'N', 8, 2),
                  xb::dbf::field("datum_zmen", 'D', 8), xb::dbf::field("poznamka", 'M', 4)},
                 {{T("Ján"), N(12.5), D(2024, 3, 5), Value::memo("memo")}, {T("Eva"), N(-1), D(2024, 12, 1), Value::memo("")}});
  db->addTable(dir / "partner.dbf", "partner", {"nazov_partnera", "suma_celkom", "datum_zmeny", "poznamka"});
  db->close();
  xb::UseOptions u;
  u.table = dir / "partner.dbf";
  u.alias = "partner";
  xb::session().use(u);
  de->ctablealias = "partner";
  de->cmenosub = dir / "exp.xls";
  de->exp_dbf();
  EXPECT_EQ(messages(), std::vector<std::string>{"Export do formátu DBF|32|Export bol ukončený..."});
  std::string bytes = xbtest::readFile(dir / "exp.dbf");
  ASSERT_GT(bytes.size(), 32u);
  EXPECT_EQ(uint8_t(bytes[0]), 0x03);
  int rc = 0;
  std::string got = xbtest::runPython(
      "import sys, dbfread\n"
      "t = dbfread.DBF(sys.argv[1], encoding='cp1250')\n"
      "print(t.dbversion, t.header.headerlen, [(f.name, f.type, f.length) for f in t.fields])\n"
      "for r in t: print(list(r.values()))\n",
      &rc, {dir / "exp.dbf"});
  ASSERT_EQ(rc, 0) << got;
  // Three fields, no container block after the field list: 32 + 3 * 32 + 1.
  EXPECT_EQ(got,
            "FoxBASE+/Dbase III plus, no memory 129 [('NAZOV_PART', 'C', 10), ('SUMA_CELKO', 'N', 8), ('DATUM_ZMEN', 'D', 8)]\n"
            "['Ján', 12.5, datetime.date(2024, 3, 5)]\n"
            "['Eva', -1.0, datetime.date(2024, 12, 1)]\n");
}

TEST_F(DataExcel, XmlValidatesAgainstItsInlineSchema) {
  useSource();
  de->cmenosub = dir / "x.out";
  de->exp_xml();
  int rc = 0;
  std::string got = xbtest::runPython(
      "import sys\n"
      "from lxml import etree\n"
      "doc = etree.parse(sys.argv[1])\n"
      "XS = '{http://www.w3.org/2001/XMLSchema}'\n"
      "schema = doc.getroot()[0]\n"
      "assert schema.tag == XS + 'schema', schema.tag\n"
      "etree.XMLSchema(etree.ElementTree(schema)).assertValid(doc)\n"
      "print(doc.docinfo.encoding, doc.getroot().tag)\n"
      "for row in doc.getroot()[1:]:\n"
      "    print(row.tag, [(c.tag, c.text) for c in row])\n",
      &rc, {dir / "x.xml"});
  ASSERT_EQ(rc, 0) << got;
  EXPECT_EQ(got,
            "UTF-8 data\n"
            "_export [('a', None), ('b', None), ('suma', '12.50'), ('datum', '2024-03-05')]\n"
            "_export [('a', 'Ján'), ('b', 'x'), ('suma', '2.40'), ('datum', '2024-12-01')]\n");

  // A row the schema refuses is caught by the same check: a text longer
  // than its field.
  std::string text = xbtest::readFile(dir / "x.xml");
  const std::string good = "<a>Ján</a>";
  size_t at = text.find(good);
  ASSERT_NE(at, std::string::npos);
  xbtest::writeFile(dir / "bad.xml", text.replace(at, good.size(), "<a>Jánošík</a>"));
  xbtest::runPython(
      "import sys\n"
      "from lxml import etree\n"
      "doc = etree.parse(sys.argv[1])\n"
      "sys.exit(0 if etree.XMLSchema(etree.ElementTree(doc.getroot()[0])).validate(doc) else 3)\n",
      &rc, {dir / "bad.xml"});
  EXPECT_EQ(rc, 3);
}

TEST_F(DataExcel, BufferedChangesAreExportedAndStayPending) {
  for (int mode : {3, 5}) {
    SCOPED_TRACE(mode);
    useSource("b" + std::to_string(mode));
    auto& src = xb::session().need(de->ctablealias);
    ASSERT_TRUE(xb::cursorSetProp("Buffering", N(mode), de->ctablealias));
    src.goTop();
    src.replace("suma", N(99.5));
    de->cmenosub = dir / "buf";
    de->exp_csv();
    EXPECT_EQ(xbtest::readFile(dir / "buf.csv"), ";;100;05.03.2024\r\nJ\xE1n;x;2;01.12.2024");
    // Nothing was written to the table: the row is still pending.
    EXPECT_TRUE(src.hasPending());
    EXPECT_EQ(src.recno(), 1u);
    EXPECT_EQ(xb::tableRevert(true, de->ctablealias), 1);
    EXPECT_DOUBLE_EQ(src.get("suma").toDouble(), 12.5);
  }
}

TEST_F(DataExcel, FilterAndOrderOverTheSourcesFields) {
  useSource();
  de->cmenosub = dir / "f";
  struct Case {
    const char* filter;
    const char* order;
    const char* want;
  } cases[] = {
      {"suma > 5", "", ";;13;05.03.2024"},
      {"src.b = 'x' .AND. YEAR(datum) = 2024", "", "J\xE1n;x;2;01.12.2024"},
      {"", "a", ";;13;05.03.2024\r\nJ\xE1n;x;2;01.12.2024"},
      {"", " suma ", "J\xE1n;x;2;01.12.2024\r\n;;13;05.03.2024"},
      {"", "datum", ";;13;05.03.2024\r\nJ\xE1n;x;2;01.12.2024"},
      {"suma < 0", "", ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.filter + std::string(" / ") + k.order);
    de->pfilter = k.filter;
    de->corder = k.order;
    de->exp_csv();
    EXPECT_EQ(xbtest::readFile(dir / "f.csv"), k.want);
  }
  // An order field not exported still orders the rows.
  de->pfilter = "";
  de->cpolia = "a";
  de->corder = "suma";
  de->exp_csv();
  EXPECT_EQ(xbtest::readFile(dir / "f.csv"), "J\xE1n\r\n");

  // Rows marked deleted follow SET DELETED, with a filter and without.
  auto& src = xb::session().need("src");
  src.go(2);
  src.deleteCurrent();
  de->cpolia = "";
  de->corder = "";
  for (bool deleted : {true, false})
    for (const char* filter : {"", "suma > 0"}) {
      SCOPED_TRACE(std::string(deleted ? "SET DELETED ON " : "SET DELETED OFF ") + filter);
      xb::rt().set.deleted = deleted;
      de->pfilter = filter;
      de->exp_csv();
      EXPECT_EQ(xbtest::readFile(dir / "f.csv"), deleted ? ";;13;05.03.2024" : kCsvWindows);
    }
}

TEST_F(DataExcel, FilterAndOrderFromOutsideCannotRunCodeOrReachVariables) {
  useSource();
  int calls = 0;
  xb::expr::FunctionRegistry::current().add(
      "SIDEEFFECT", 0, 0,
      [&calls](xb::expr::Args, xb::expr::CallContext&) {
        ++calls;
        return Value::logical(true);
      },
      false);
  xb::vars().declarePublic("lcsecret").value = T("x");
  xb::vars().declarePublic("lcmacro").value = T("SIDEEFFECT()");
  de->cmenosub = dir / "g";
  xbtest::writeFile(dir / "g.csv", "old");
  struct Case {
    const char* filter;
    const char* order;
  } cases[] = {
      {"SIDEEFFECT()", ""},          // a function with side effects
      {"&lcmacro", ""},              // macro substitution
      {"b = lcsecret", ""},          // a variable of the program
      {"b = m.lcsecret", ""},
      {"EVALUATE('SIDEEFFECT()')", ""},
      {"suma >", ""},                // not an expression
      {"nosuch = 1", ""},
      {"", "a DESC"},                // the order takes field names only
      {"", "a; DELETE FROM src"},
      {"", "nosuch"},
      {"", "UPPER(a)"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.filter + std::string(" / ") + k.order);
    shown->shown.clear();
    de->pfilter = k.filter;
    de->corder = k.order;
    EXPECT_FALSE(de->pripravcursor());
    EXPECT_FALSE(xb::session().used("_export"));
    de->exp_csv();
    EXPECT_EQ(xbtest::readFile(dir / "g.csv"), "old");
    EXPECT_TRUE(messages().empty());
    EXPECT_TRUE(logged("dataexcel: the selection of 'src' failed"));
  }
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(xb::session().need("src").reccount(), 2u);

  // A text literal holding "&" is only a text.
  de->pfilter = "'&' $ a .OR. suma > 5";
  de->corder = "";
  EXPECT_TRUE(de->pripravcursor());
  EXPECT_EQ(xb::session().need("_export").reccount(), 1u);
}

TEST_F(DataExcel, PayrollFiltersOnlyItsEmployeeTables) {
  auto app = std::make_shared<startapp>();
  app->ctypapl = "M";
  xb::vars().declarePublic("oapp").value = Value::object(app);
  useSource("mzdy");
  useSource("m_KMEN_23");
  de->cmenosub = dir / "p";
  de->pfilter = "suma > 5";
  de->corder = "suma";
  struct Case {
    const char* alias;
    const char* typapl;
    const char* want;
  } cases[] = {
      {"mzdy", "M", ";;13;05.03.2024\r\nJ\xE1n;x;2;01.12.2024"},
      {"m_KMEN_23", "M", ";;13;05.03.2024"},
      {"mzdy", "S", ";;13;05.03.2024"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.alias + std::string(" ") + k.typapl);
    app->ctypapl = k.typapl;
    de->ctablealias = k.alias;
    de->exp_csv();
    EXPECT_EQ(xbtest::readFile(dir / "p.csv"), k.want);
  }
}

TEST_F(DataExcel, ImportReadsTheWorksheetIntoTextColumns) {
  useSource();
  de->cmenosub = dir / "io";
  de->exp_xls();
  shown->shown.clear();

  de->ccursorimp = "imp";
  de->cpolia = "";
  EXPECT_FALSE(de->vytvimpcursor());
  EXPECT_FALSE(xb::session().used("imp"));

  de->cpolia = "s1, s2,s3 ,s4";
  de->cmenosub = dir / "io.csv";
  de->imp_xls();
  EXPECT_EQ(messages(), std::vector<std::string>{"Import z MS Excel|32|Import bol uskutočnený..."});
  auto& c = xb::session().need("imp");
  ASSERT_EQ(c.fieldCount(), 4);
  for (const auto& f : c.fields()) {
    EXPECT_EQ(f.type, 'C');
    EXPECT_EQ(f.width, 100);
  }
  EXPECT_EQ(c.fields()[3].name, "S4");
  std::vector<std::string> rows;
  for (c.goTop(); !c.eof(); c.skip(1)) {
    std::string line;
    for (int i = 0; i < 4; ++i) line += (i ? "|" : "") + xb::rtrim(c.get(i).str());
    rows.push_back(line);
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"A|B|SUMA|DATUM", "||12.5|45356", "Ján|x|2.4|45627"}));

  // A missing worksheet: its error, nothing appended.
  shown->shown.clear();
  de->cmenosub = dir / "none";
  de->imp_xls();
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].rfind("Import z MS Excel|16|", 0), 0u) << messages()[0];
  EXPECT_EQ(xb::session().need("imp").reccount(), 0u);
}

TEST_F(DataExcel, FailedWritesKeepTheOldFile) {
  useSource();
  xbtest::writeFile(dir / "keep.csv", "old");
  // The target is a folder's name: the temporary file is written and the
  // move refused, so the old file beside stays and no partial file remains.
  fs::create_directories(dir / "busy.csv");
  xbtest::writeFile(fs::path(dir / "busy.csv") / "inside", "x");
  de->cmenosub = dir / "busy";
  de->exp_csv();
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].rfind("Export do formátu CSV|16|", 0), 0u) << messages()[0];
  EXPECT_EQ(files(), (std::vector<std::string>{"busy.csv", "keep.csv", "src.dbf"}));
  EXPECT_EQ(xbtest::readFile(dir / "keep.csv"), "old");

  shown->shown.clear();
  de->cmenosub = (fs::path(dir / "nofolder") / "x").string();
  de->exp_xml();
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].rfind("Export do formátu XML|16|", 0), 0u) << messages()[0];
  de->exp_xls();
  EXPECT_FALSE(fs::exists(dir / "nofolder"));

  shown->shown.clear();
  de->cmenosub = "  ";
  de->exp_dbf();
  EXPECT_EQ(messages(), std::vector<std::string>{"Export do formátu DBF|16|Invalid path or file name."});
}

TEST_F(DataExcel, RunexcelHandsTheFileToTheLauncherAsOneArgument) {
  struct Call {
    std::vector<std::string> argv;
    std::string folder;
  };
  std::vector<Call> calls;
  setDesktopLauncher([&calls](const std::vector<std::string>& argv, const std::string& folder) {
    calls.push_back({argv, folder});
    return 42;
  });
  std::string name = "a b;touch x&.xls";
  xbtest::writeFile(dir / name, "x");
  fs::create_directories(dir / "work");
  de->cmenosub = "  " + name + " ";
  EXPECT_EQ(de->runexcel(), 42);
  EXPECT_EQ(de->runexcel("open", "work"), 42);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"xdg-open", dir / name}));
  EXPECT_EQ(calls[0].folder, "");
  EXPECT_EQ(calls[1].folder, dir / "work");

  // Refusals the launcher never sees: no such file, no such folder, an
  // operation the desktop does not offer.
  de->cmenosub = "missing.xls";
  EXPECT_EQ(de->runexcel(), 2);
  de->cmenosub = name;
  EXPECT_EQ(de->runexcel("Open", "nowhere"), 3);
  EXPECT_EQ(de->runexcel("print"), 31);
  // By name, as forms call it.
  EXPECT_EQ(de->call("runexcel").toDouble(), 42);
  EXPECT_EQ(calls.size(), 3u);

  // The launcher's answer is the result.
  setDesktopLauncher([](const std::vector<std::string>&, const std::string&) { return 31; });
  EXPECT_EQ(de->runexcel(), 31);
}

TEST(DataExcelLauncher, DefaultLauncherAnswersAsTheDesktopDoes) {
  xb::RuntimeScope rs;
  xbtest::TempDir dir{"dataexcel_run"};
  std::string py = xbtest::kPython;
  struct Case {
    std::vector<std::string> argv;
    int want;
  } cases[] = {
      {{py, "-c", "import os; open('ran', 'w').write(os.getcwd())"}, 42},
      {{py, "-c", "import sys; sys.exit(2)"}, 2},
      {{py, "-c", "import sys; sys.exit(3)"}, 31},
      {{py, "-c", "import sys; sys.exit(1)"}, 29},
      {{dir / "no-such-opener", "x"}, 31},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.argv.back());
    EXPECT_EQ(launchDesktop(k.argv, dir.str()), k.want);
  }
  EXPECT_EQ(xbtest::readFile(dir / "ran"), dir.str());
}

TEST_F(DataExcel, MembersByName) {
  EXPECT_EQ(de->get("ctypexportu").str(), "XLS");
  EXPECT_EQ(de->get("lopenexcel").asBool(), false);
  for (const char* m : {"export", "pripravcursor", "exp_xls", "exp_excel", "chyba", "runexcel", "exp_xml", "exp_dbf",
                        "exp_csv", "exp_csvsimple", "vytvimpcursor", "imp_xls"})
    EXPECT_TRUE(de->hasMethod(m)) << m;
  useSource();
  de->set("cmenosub", T("byname"));
  de->set("ctypexportu", T("CSV"));
  de->call("export");
  EXPECT_EQ(xbtest::readFile(dir / "byname.csv"), kCsvWindows);
  EXPECT_TRUE(de->call("pripravcursor").asBool());
  de->set("ctablealias", T("nosuch"));
  EXPECT_FALSE(de->call("pripravcursor").asBool());
}

}  // namespace
}  // namespace trav
