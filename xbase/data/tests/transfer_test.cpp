#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "test_support.h"
#include "xbase/data/transfer.h"
#include "xbase/text/codepage.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"

namespace xb {
namespace {

using testing::DataTest;

std::string readBytes(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs Debian's python with a script; returns its standard output.
std::string python(const std::string& script, int* status = nullptr) {
  std::string file = std::filesystem::temp_directory_path() / ("xb_data_py_" + std::to_string(::getpid()) + ".py");
  {
    std::ofstream out(file);
    out << script;
  }
  FILE* p = ::popen(("/usr/bin/python3 " + file + " 2>&1").c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = p ? ::pclose(p) : -1;
  if (status) *status = rc;
  std::remove(file.c_str());
  return out;
}

class TransferTest : public DataTest {
 protected:
  // A cursor of Slovak rows with text, numbers, dates and logicals.
  Cursor& slovak(const char* alias = "_src") {
    Cursor& c = session().createCursor(alias, parseFieldList("meno C(20), suma N(10,2), datum D, ok L, pozn M"));
    const char* names[] = {"Žltý kôň úpäl ďábelské ódy", "Ľudovít Štúr", "Čaj, zelený"};
    for (int i = 0; i < 3; ++i)
      c.appendRow(Row()
                      .set("meno", Value::character(names[i]))
                      .set("suma", Value::number(1234.5 * (i + 1) - 0.25))
                      .set("datum", Value::date(julianFromYmd(2024, 2, 27 + i)))
                      .set("ok", Value::logical(i % 2 == 0))
                      .set("pozn", Value::memo("memo " + std::to_string(i))));
    return c;
  }
  std::vector<std::string> dump(Cursor& c, std::vector<std::string> fields = {"meno", "suma", "datum", "ok"}) {
    std::vector<std::string> out;
    c.goTop();
    while (!c.eof()) {
      std::string line;
      for (const auto& f : fields) {
        Value v = c.get(f);
        if (v.isText()) line += v.str();
        else if (v.isNumeric()) line += std::to_string(v.toDouble());
        else if (v.kind() == Kind::Date) line += std::to_string(v.julian());
        else if (v.kind() == Kind::Logical) line += v.asBool() ? "T" : "F";
        line += "|";
      }
      out.push_back(line);
      c.skip(1);
    }
    return out;
  }
};

TEST_F(TransferTest, FoxPlusCopyHasVersion3AndTenCharacterNames) {
  Cursor& c = session().createCursor("_fp", parseFieldList("abcdefghij C(6), amount N(7,1), notes M, flag L NULL"));
  for (int i = 1; i <= 4; ++i) c.appendRow(Row().set("abcdefghij", Value::character("r" + std::to_string(i))).set("amount", Value::number(i)));
  TransferOptions o;
  o.type = FileType::FoxPlus;
  o.scope.forCond = "amount >= 2";
  EXPECT_EQ(copyTo(c, "old"), 4u);  // default type first: a 0x30 table
  EXPECT_EQ(copyTo(c, "old", o), 3u);
  std::string bytes = readBytes(path("old.dbf"));
  ASSERT_GT(bytes.size(), 64u);
  EXPECT_EQ(uint8_t(bytes[0]), 0x03);
  EXPECT_EQ(bytes.substr(32, 10), "ABCDEFGHIJ");
  EXPECT_FALSE(std::filesystem::exists(path("old.fpt")));
  auto t = dbf::Table::open(path("old.dbf"));
  ASSERT_EQ(t->fieldCount(), 3);  // the memo is left out
  EXPECT_EQ(t->recordCount(), 3u);
  EXPECT_EQ(t->get(1, "ABCDEFGHIJ").str(), "r2    ");
  EXPECT_EQ(t->get(3, "AMOUNT").toDouble(), 4);
  // Nothing but the result is left in the folder.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST_F(TransferTest, DelimitedRoundTripsSlovakTextInWindows1250) {
  Cursor& src = slovak();
  struct Case {
    const char* name;
    char separator, quote;
    const char* firstLine;  // in UTF-8, as the 1250 bytes decode
  };
  const Case cases[] = {
      {"with_semicolon", ',', ';', ";Žltý kôň úpäl ďábels;,1234.25,20240227,T"},
      {"char_semicolon", ';', '"', "\"Žltý kôň úpäl ďábels\";1234.25;20240227;T"},
      {"tab", '\t', '"', "\"Žltý kôň úpäl ďábels\"\t1234.25\t20240227\tT"},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    TransferOptions o;
    o.type = FileType::Delimited;
    o.separator = cs.separator;
    o.quote = cs.quote;
    EXPECT_EQ(copyTo(src, cs.name, o), 3u);
    std::string bytes = readBytes(path(std::string(cs.name) + ".txt"));
    EXPECT_EQ(bytes.substr(0, bytes.find("\r\n")), fromUtf8(cs.firstLine, 1250));
    EXPECT_NE(bytes.find("\x8Elt\xFD"), std::string::npos);  // "Žltý" in 1250
    session().selectFree();
    Cursor& back = session().createCursor("_back", parseFieldList("meno C(20), suma N(10,2), datum D, ok L, pozn M"));
    EXPECT_EQ(appendFrom(back, cs.name, o), 3u);
    EXPECT_EQ(dump(back), dump(src));
    session().closeAlias("_back");
    session().select("_src");
  }
  // Appending into a narrower field cuts the text; FOR is tested on the incoming rows.
  session().selectFree();
  Cursor& narrow = session().createCursor("_narrow", parseFieldList("meno C(5), suma N(10,2)"));
  TransferOptions o;
  o.type = FileType::Delimited;
  o.separator = ';';
  o.scope.forCond = "suma > 2000";
  EXPECT_EQ(appendFrom(narrow, "char_semicolon", o), 2u);
  narrow.goTop();
  EXPECT_EQ(narrow.get("meno").str(), "Ľudov");
}

TEST_F(TransferTest, SdfAndCsvRoundTrip) {
  Cursor& src = slovak();
  src.go(3);
  src.replace("meno", Value::character("Čaj, \"zelený\""));
  for (FileType t : {FileType::Sdf, FileType::Csv}) {
    TransferOptions o;
    o.type = t;
    std::string name = t == FileType::Sdf ? "fixed" : "comma";
    EXPECT_EQ(copyTo(src, name, o), 3u);
    session().selectFree();
    Cursor& back = session().createCursor("_back", parseFieldList("meno C(20), suma N(10,2), datum D, ok L"));
    EXPECT_EQ(appendFrom(back, name, o), 3u);
    EXPECT_EQ(dump(back), dump(src));
    session().closeAlias("_back");
    session().select("_src");
  }
  std::string sdf = readBytes(path("fixed.txt"));
  EXPECT_EQ(sdf.substr(0, sdf.find("\r\n")), fromUtf8("Žltý kôň úpäl ďábels   1234.2520240227T", 1250));
  std::string csv = readBytes(path("comma.csv"));
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")), "meno,suma,datum,ok");
  EXPECT_NE(csv.find(fromUtf8("\"Čaj, \"\"zelený\"\"\",3703.25", 1250)), std::string::npos);
}

TEST_F(TransferTest, WorkbooksAreReadByAnIndependentReader) {
  Cursor& src = slovak();
  for (FileType t : {FileType::Xl5, FileType::Xls}) {
    std::string name = t == FileType::Xl5 ? "book5" : "book8";
    TransferOptions o;
    o.type = t;
    EXPECT_EQ(copyTo(src, name, o), 3u);
    std::string out = python(
        "import xlrd, sys\n"
        "b = xlrd.open_workbook('" + path(name + ".xls") + "')\n"
        "s = b.sheet_by_index(0)\n"
        "for r in range(s.nrows):\n"
        "  print('|'.join(repr(s.cell_value(r, c)) for c in range(s.ncols)))\n");
    SCOPED_TRACE(out);
    EXPECT_EQ(out,
              "'MENO'|'SUMA'|'DATUM'|'OK'\n"
              "'Žltý kôň úpäl ďábels'|1234.25|45349.0|1\n"
              "'Ľudovít Štúr'|2468.75|45350.0|0\n"
              "'Čaj, zelený'|3703.25|45351.0|1\n");
  }
}

TEST_F(TransferTest, AppendFromSheetsWrittenByOtherWriters) {
  int rc = 0;
  std::string out = python(
      "import xlwt, openpyxl, datetime\n"
      "w = xlwt.Workbook(encoding='utf-8')\n"
      "s = w.add_sheet('Data')\n"
      "rows = [('Šťastný deň', 12.5, datetime.date(2023, 5, 1), True), ('Krátky', 7, datetime.date(2023, 12, 31), False)]\n"
      "df = xlwt.easyxf(num_format_str='YYYY-MM-DD')\n"
      "for r, row in enumerate(rows):\n"
      "  s.write(r, 0, row[0]); s.write(r, 1, row[1]); s.write(r, 2, row[2], df); s.write(r, 3, row[3])\n"
      "w.save('" + path("in.xls") + "')\n"
      "b = openpyxl.Workbook()\n"
      "ws = b.active\n"
      "for row in rows: ws.append(list(row))\n"
      "b.save('" + path("in.xlsx") + "')\n",
      &rc);
  ASSERT_EQ(rc, 0) << out;
  for (FileType t : {FileType::Xls, FileType::Xlsx}) {
    SCOPED_TRACE(int(t));
    session().closeTables();
    Cursor& c = session().createCursor("_in", parseFieldList("meno C(8), suma N(6,1), datum D, ok L"));
    TransferOptions o;
    o.type = t;
    EXPECT_EQ(appendFrom(c, t == FileType::Xls ? "in.xls" : "in.xlsx", o), 2u);
    c.goTop();
    EXPECT_EQ(c.get("meno").str(), "Šťastný ");
    EXPECT_DOUBLE_EQ(c.get("suma").toDouble(), 12.5);
    EXPECT_EQ(c.get("datum").julian(), julianFromYmd(2023, 5, 1));
    EXPECT_TRUE(c.get("ok").asBool());
    c.skip(1);
    EXPECT_EQ(c.get("meno").str(), "Krátky  ");
    EXPECT_EQ(c.get("datum").julian(), julianFromYmd(2023, 12, 31));
    EXPECT_FALSE(c.get("ok").asBool());
  }
}

TEST_F(TransferTest, StructureCopiesAndFailuresLeaveTheOldFile) {
  Cursor& src = slovak();
  copyStructure(src, "empty", {"suma", "meno"});
  {
    auto t = dbf::Table::open(path("empty.dbf"));
    EXPECT_EQ(t->recordCount(), 0u);
    ASSERT_EQ(t->fieldCount(), 2);
    EXPECT_EQ(t->fields()[0].name, "SUMA");
  }
  copyStructureExtended(src, "ext");
  {
    auto t = dbf::Table::open(path("ext.dbf"));
    ASSERT_EQ(t->recordCount(), 5u);
    EXPECT_EQ(t->get(2, "FIELD_NAME").str(), "SUMA      ");
    EXPECT_EQ(t->get(2, "FIELD_LEN").toDouble(), 10);
    EXPECT_EQ(t->get(2, "FIELD_DEC").toDouble(), 2);
    EXPECT_EQ(t->get(5, "FIELD_TYPE").str(), "M");
  }
  TransferOptions o;
  o.fields = {"meno", "nosuch"};
  std::string before = readBytes(path("ext.dbf"));
  try {
    copyTo(src, "ext", o);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 47);
  }
  EXPECT_EQ(readBytes(path("ext.dbf")), before);
  try {
    copyTo(src, "nofolder/x");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 1);
  }
  try {
    appendFrom(src, "missing", {});
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 1);
  }
  // A DBF copy keeps memos, and APPEND FROM a table matches fields by name.
  copyTo(src, "full");
  session().selectFree();
  Cursor& other = session().createCursor("_other", parseFieldList("pozn M, extra C(3), meno C(4)"));
  EXPECT_EQ(appendFrom(other, "full", {}), 3u);
  other.go(3);
  EXPECT_EQ(other.get("pozn").str(), "memo 2");
  EXPECT_EQ(other.get("meno").str(), "Čaj,");
}

}  // namespace
}  // namespace xb
