/*
 * Runs report definitions through reading, layout, PDF output and in-place editing and checks what
 * comes out. The layout tests share one path: a Builder assembles bands and items and saves them
 * as an FRX file, which is read back and laid out over a small cursor from numbers(), whose values
 * make the expected totals and positions easy to work out by hand. The editing test reaches raw
 * rows through withTable, which works on a copy under table names. Python modules and PDF tools
 * act as the other reader or writer, so they must be installed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "report_support.h"
#include "xbase/dbf/table.h"
#include "xbase/report/layout.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace xb::report {
namespace {

namespace fs = std::filesystem;
using testing::Builder;
using testing::ReportTest;

// A definition written by another engine (Python's dbf module): only some of
// the columns, a DOS row set beside the Windows one, Slovak text in 1250.
TEST_F(ReportTest, ReadsADefinitionWrittenByAnotherEngine) {
  std::string script = R"(
import dbf, os, sys
d = sys.argv[1]
t = dbf.Table(os.path.join(d, 'cudzi.dbf'), 'platform C(8); objtype N(2,0); objcode N(3,0); expr M; vpos N(9,3); hpos N(9,3); height N(9,3); width N(9,3); fontface M; fontsize N(3,0); supexpr M; user M', dbf_type='vfp', codepage='cp1250')
t.open(dbf.READ_WRITE)
t.append(('WINDOWS', 1, 53, 'DEVICE=Sklad\r\nORIENTATION=1\r\nPAPERSIZE=9', 0, 0, 0, 0, '', 0, '', 'pd_ok'))
t.append(('DOS', 1, 53, '', 0, 0, 0, 0, '', 0, '', ''))
t.append(('WINDOWS', 9, 4, '', 0, 0, 3000, 0, '', 0, '', ''))
t.append(('DOS', 5, 0, '"DOS text"', 100, 500, 1700, 20000, '', 0, '', ''))
t.append(('WINDOWS', 5, 0, '"Žltý kôň úpel ďábelské ódy"', 500, 700, 1700, 40000, 'DejaVu Sans', 10, '', ''))
t.append(('WINDOWS', 8, 0, 'meno', 500, 45000, 1700, 20000, 'DejaVu Sans', 10, '', ''))
t.close()
os.rename(os.path.join(d, 'cudzi.dbf'), os.path.join(d, 'CUDZI.FRX'))
os.rename(os.path.join(d, 'cudzi.fpt'), os.path.join(d, 'CUDZI.FRT'))
)";
  // The code starts at -1 so that a run which never sets it cannot pass for a success.
  int rc = -1;
  std::string out = xbtest::runPython(script, &rc, {dir_.str()});
  ASSERT_EQ(rc, 0) << out;
  Definition d = read(path("CUDZI.FRX"));
  EXPECT_EQ(d.header.user, "pd_ok");
  EXPECT_EQ(d.page.printer, "Sklad");
  EXPECT_EQ(d.page.orientation, 1);
  // One band is expected because the script writes a single row of type 9. Both WINDOWS items, at
  // 500 with height 1700, lie within its height of 3000 and so belong to it.
  ASSERT_EQ(d.bands.size(), 1u);
  ASSERT_EQ(d.bands[0].items.size(), 2u);  // the DOS text is not taken
  EXPECT_EQ(d.elements[d.bands[0].items[0]].expr, "\"Žltý kôň úpel ďábelské ódy\"");

  Cursor& c = session().createCursor("osoby", parseFieldList("meno C(20)"));
  c.append({{0, Value::character("Ľubomír Šťastný")}});
  std::string pdf = path("cudzi.pdf");
  ASSERT_TRUE(reportToFile(path("CUDZI.FRX"), pdf)) << errors();
  std::string t = pdfText(pdf);
  EXPECT_NE(t.find("Žltý kôň úpel ďábelské ódy"), std::string::npos) << t;
  EXPECT_NE(t.find("Ľubomír Šťastný"), std::string::npos) << t;
  EXPECT_EQ(t.find("DOS text"), std::string::npos);
  EXPECT_NE(pdfInfo(pdf).find("842 x 595 pts"), std::string::npos);  // A4 landscape
  // The fonts travel with the file.
  std::string fonts = xbtest::output({"pdffonts", pdf});
  ASSERT_NE(fonts.find("DejaVu"), std::string::npos) << fonts;
  // The search starts at the line of dashes under the column titles and then steps from line end
  // to line end, so each round takes one font row. The last line end stops the loop, as nothing
  // follows it.
  for (size_t at = fonts.find('\n', fonts.find("----")); at != std::string::npos && at + 1 < fonts.size();
       at = fonts.find('\n', at + 1)) {
    std::string line = fonts.substr(at + 1, fonts.find('\n', at + 1) - at - 1);
    if (line.empty()) continue;
    EXPECT_NE(line.find(" yes "), std::string::npos) << line;  // emb
  }
}

// What we write is a table another engine reads, with the memo file under
// the definition's own extension.
TEST_F(ReportTest, WrittenDefinitionIsATableAnotherEngineReads) {
  Builder b;
  size_t det = b.band(BandKind::Detail, 2000);
  // field() returns a reference to the new element, so the print condition can be set in the same
  // statement, before save writes the rows.
  b.field(det, 100, 200, 30000, 1700, "'Čiastka: ' + STR(suma)").supexpr = "suma > 0";
  b.save(path("ZAPIS.FRX"));
  // Both files are copied under one base name with the usual table extensions, because the reader
  // looks for the memo file beside the table by that name.
  fs::copy_file(path("ZAPIS.FRX"), path("zapis.dbf"));
  fs::copy_file(path("ZAPIS.FRT"), path("zapis.fpt"));
  std::string script = R"(
import dbfread, sys
t = dbfread.DBF(sys.argv[1], encoding='cp1250')
names = t.field_names
print(len(names), names[0], names[3], names[-1])
for r in t:
    print(int(r['OBJTYPE']), int(r['OBJCODE']), r['EXPR'], r['VPOS'], r['SUPEXPR'])
)";
  int rc = -1;
  std::string out = xbtest::runPython(script, &rc, {path("zapis.dbf")});
  ASSERT_EQ(rc, 0) << out;
  // The script prints the number of columns, then the first, the fourth and the last name, so this
  // line checks the column order as well as the count.
  EXPECT_NE(out.find("75 PLATFORM OBJTYPE USER"), std::string::npos) << out;
  // The detail band's row: type 9, code 4, with the empty memo fields read as None and a position
  // of 0.0.
  EXPECT_NE(out.find("9 4 None 0.0 None\n"), std::string::npos) << out;
  EXPECT_NE(out.find("8 0 'Čiastka: ' + STR(suma) 100.0 suma > 0"), std::string::npos) << out;
}

// Fills rows 1 to n with their own number as hodnota; the first n / 2 rows are group A and the
// rest B. With 8 rows A holds 1..4 and B 5..8. For an odd n the extra row goes to B, as the
// division rounds down.
Cursor& numbers(int n) {
  Cursor& c = session().createCursor("cisla", parseFieldList("skupina C(1), hodnota N(6,1)"));
  for (int i = 1; i <= n; ++i)
    c.append({{0, Value::character(i <= n / 2 ? "A" : "B")}, {1, Value::number(i, 6, 1)}});
  return c;
}

TEST_F(ReportTest, CalculationsAndTheirResets) {
  struct Case {
    Calc calc;
    int reset;
    std::string wantA, wantB;  // group footer texts for groups A and B (rows 1..4, 5..8)
  };
  // Sums restarted per group give 1+2+3+4 = 10 and 5+6+7+8 = 26, while the sum reset per report
  // runs on to 36 at B. Variance divides by the number of rows: around the mean 2.5 the squares
  // add up to 5, and 5 / 4 = 1.25. B has the same spread, so the same result.
  std::vector<Case> cases = {
      {Calc::Count, reset::GroupBase + 1, "4", "4"},    {Calc::Sum, reset::GroupBase + 1, "10", "26"},
      {Calc::Average, reset::GroupBase + 1, "2.5", "6.5"}, {Calc::Lowest, reset::GroupBase + 1, "1", "5"},
      {Calc::Highest, reset::GroupBase + 1, "4", "8"},  {Calc::Sum, reset::Report, "10", "36"},
      {Calc::Variance, reset::GroupBase + 1, "1.25", "1.25"},
  };
  for (const Case& c : cases) {
    // Puts the calculation and its reset into one number, so that a failure tells which row of the
    // table it came from.
    SCOPED_TRACE(int(c.calc) * 100 + c.reset);
    Builder b;
    b.band(BandKind::GroupHeader, 1000, "skupina");
    b.band(BandKind::Detail, 1000);
    size_t gf = b.band(BandKind::GroupFooter, 1000);
    b.variable("vysl", "hodnota", c.calc, c.reset);
    b.field(gf, 0, 0, 20000, 900, "'=' + skupina + ':' + ALLTRIM(STR(vysl, 10, 2))");
    b.save(path("CALC.FRX"));
    Cursor& cur = numbers(8);
    Document doc = layout(read(path("CALC.FRX")), cur);
    std::string t = doc.pageText(0);
    // Brings the expected text to the two decimals that STR(vysl, 10, 2) prints: "2.5" becomes
    // "2.50" and "4" becomes "4.00", so the searches below look for "=A:2.50" and the like.
    auto fmt = [](const std::string& v) {
      double d = std::stod(v);
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.2f", d);
      return std::string(buf);
    };
    EXPECT_NE(t.find("=A:" + fmt(c.wantA)), std::string::npos) << t;
    EXPECT_NE(t.find("=B:" + fmt(c.wantB)), std::string::npos) << t;
  }
}

TEST_F(ReportTest, RepeatedValuesAreSuppressedUntilTheyChangeOrAPageStarts) {
  Builder b;
  size_t det = b.band(BandKind::Detail, 20000);  // five rows a page
  Element& g = b.field(det, 0, 0, 5000, 1700, "skupina");
  g.norepeat = true;
  g.suprpcol = 3;
  b.field(det, 0, 6000, 5000, 1700, "hodnota");
  b.save(path("OPAK.FRX"));
  Cursor& c = numbers(12);  // A for 1..6, B for 7..12
  Document doc = layout(read(path("OPAK.FRX")), c);
  // Twelve rows at five a page fill two pages and leave two rows for the third.
  ASSERT_EQ(doc.pages.size(), 3u);
  // Counts the items whose whole text equals v. A suppressed repeat must therefore add no item
  // with that text, and a count of 1 means the value was drawn once on the page.
  auto shown = [&](size_t p, const std::string& v) {
    int n = 0;
    for (const Drawn& d : doc.pages[p].items) n += d.text == v;
    return n;
  };
  EXPECT_EQ(shown(0, "A"), 1);  // rows 1..5
  EXPECT_EQ(shown(1, "A"), 1);  // row 6 opens page 2 and is shown again
  EXPECT_EQ(shown(1, "B"), 1);  // rows 7..10
  EXPECT_EQ(shown(2, "B"), 1);  // rows 11, 12 on a new page
}

TEST_F(ReportTest, ColumnsOfAReportFillDownThenAcross) {
  Builder b;
  // Two columns of 35000 with a gap of 2000, starting 1000 from the left edge. The second column
  // therefore begins at 1000 + 35000 + 2000 = 38000, which is the step of 37000 used in the check
  // below.
  b.d.header.vpos = 2;
  b.d.header.width = 35000;
  b.d.header.height = 2000;
  b.d.header.hpos = 1000;
  size_t ch = b.band(BandKind::ColumnHeader, 2000);
  size_t det = b.band(BandKind::Detail, 28000);  // four rows a column
  b.text(ch, 0, 0, 20000, 1800, "Stĺpec");
  b.field(det, 0, 0, 20000, 1700, "ALLTRIM(STR(hodnota))");
  b.save(path("STLPCE.FRX"));
  Cursor& c = numbers(10);
  Document doc = layout(read(path("STLPCE.FRX")), c);
  ASSERT_EQ(doc.pages.size(), 2u);
  auto where = [&](const std::string& v, size_t& page) -> const Drawn* {
    for (size_t p = 0; p < doc.pages.size(); ++p)
      for (const Drawn& d : doc.pages[p].items)
        if (d.text == v) {
          page = p;
          return &d;
        }
    return nullptr;
  };
  for (int i = 1; i <= 10; ++i) {
    // No page has index 9 here, so the value cannot be mistaken for a result; where() sets it when
    // it finds the text.
    size_t page = 9;
    const Drawn* d = where(std::to_string(i), page);
    ASSERT_TRUE(d) << i;
    // Eight rows fill a page, four in each column. For i = 7, n is 6: page 0, second column at x =
    // 38000, third row at y = 2000 + 2 * 28000 = 58000. For i = 9, n is 8 and the position is back
    // at the first place, now on page 1.
    int n = i - 1;
    EXPECT_EQ(page, size_t(n / 8)) << i;
    EXPECT_NEAR(d->x, 1000 + ((n % 8) / 4) * 37000, 1) << i;
    EXPECT_NEAR(d->y, 2000 + (n % 4) * 28000, 1) << i;
  }
  int headers = 0;
  for (const Drawn& d : doc.pages[0].items) headers += d.text == "Stĺpec";
  // The column header is drawn once above each of the two columns, so the first page has it twice.
  EXPECT_EQ(headers, 2);
}

}  // namespace
}  // namespace xb::report

namespace xb::report {
namespace {

// Each group on its own page with page numbers from 1 again; a failing
// expression leaves the record pointer where the caller had it.
TEST_F(ReportTest, GroupPagesRestartNumberingAndFailuresKeepThePointer) {
  testing::Builder b;
  b.band(BandKind::GroupHeader, 1000, "skupina", true);
  // band() has just appended the group header, so the last element is the one that gets the flag.
  // This must come before the next band is added.
  b.d.elements.back().resetpage = true;
  b.band(BandKind::Detail, 1000);
  b.band(BandKind::GroupFooter, 1000);
  size_t pf = b.band(BandKind::PageFooter, 1000);
  b.field(pf, 0, 0, 20000, 900, "skupina + '-' + ALLTRIM(STR(_PAGENO))");
  b.save(path("SKUP.FRX"));
  Cursor& c = numbers(8);
  // Puts the pointer in the middle of the data, so that a layout leaving it at the first or last
  // record would be noticed.
  c.go(3);
  Document doc = layout(read(path("SKUP.FRX")), c);
  ASSERT_EQ(doc.pages.size(), 2u);
  EXPECT_NE(doc.pageText(0).find("A-1"), std::string::npos);
  EXPECT_NE(doc.pageText(1).find("B-1"), std::string::npos);
  EXPECT_EQ(c.recno(), 3u);

  testing::Builder bad;
  // hodnota first exceeds 5 in record 6, so the first five records give 'x' and the failure comes
  // in the middle of the run. The "row 3" expected in the text is therefore not the number of the
  // failing record.
  bad.field(bad.band(BandKind::Detail, 1000), 0, 0, 20000, 900, "IIF(hodnota > 5, neznama_premenna, 'x')");
  bad.save(path("ZLE.FRX"));
  c.go(2);
  try {
    layout(read(path("ZLE.FRX")), c);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::VariableNotFound);
    EXPECT_NE(e.text().find("ZLE.FRX, row 3"), std::string::npos) << e.text();
  }
  EXPECT_EQ(c.recno(), 2u);
}

// The table layer names tables .dbf with .fpt: a definition is edited
// through such a copy.
template <class F>
void withTable(const std::string& frx, F f) {
  fs::path dir = fs::path(frx).parent_path();
  fs::copy_file(frx, dir / "edit.dbf", fs::copy_options::overwrite_existing);
  fs::copy_file(memoPathFor(frx), dir / "edit.fpt", fs::copy_options::overwrite_existing);
  {
    // The inner block closes and destroys the table before the files are copied back, so the copy
    // holds everything f wrote. The table and its memo file are copied as a pair, since the rows
    // refer into the memo.
    auto t = dbf::Table::open((dir / "edit.dbf").string(), dbf::OpenMode::Exclusive);
    f(*t);
    t->close();
  }
  fs::copy_file(dir / "edit.dbf", frx, fs::copy_options::overwrite_existing);
  fs::copy_file(dir / "edit.fpt", memoPathFor(frx), fs::copy_options::overwrite_existing);
  fs::remove(dir / "edit.dbf");
  fs::remove(dir / "edit.fpt");
}

TEST_F(ReportTest, EditingRowsInPlaceWritesOnlyWhatChanged) {
  Builder b;
  size_t det = b.band(BandKind::Detail, 3000);
  b.text(det, 100, 0, 20000, 1700, "Názov");
  b.field(det, 100, 25000, 20000, 1700, "nazov");
  b.field(det, 1200, 25000, 20000, 1700, "suma");
  b.d.header.hpos = 2000;
  b.save(path("R.FRX"));
  // Columns the engine does not read, set by the designer.
  withTable(path("R.FRX"), [](dbf::Table& t) {
    for (uint32_t r = 1; r <= t.recordCount(); ++r) {
      dbf::Record rec = t.read(r);
      rec.set("GRIDV", Value::number(7));
      rec.set("RESOID", Value::number(r));
      t.write(rec);
    }
  });
  // Taken after the designer columns were filled in, so the byte comparison further down shows the
  // effect of editRows alone.
  std::vector<std::string> ids, before;
  withTable(path("R.FRX"), [&](dbf::Table& t) {
    for (uint32_t r = 1; r <= t.recordCount(); ++r) {
      ids.push_back(t.read(r).field("UNIQUEID").str());
      before.push_back(t.read(r).bytes());
    }
  });

  // The vertical shift of the fields: from 0 to 200.
  int changed = editRows(path("R.FRX"), [](Element& e) {
    if (e.objtype == objtype::Field) e.vpos += 200;
    if (e.objtype == objtype::Header) e.supexpr = "     200";
  });
  // The header and the two fields change; the text and the band do not count although the callback
  // sees them too.
  EXPECT_EQ(changed, 3);
  Definition d = read(path("R.FRX"));
  EXPECT_EQ(d.header.supexpr, "     200");
  EXPECT_DOUBLE_EQ(d.header.hpos, 2000);
  int fields = 0;
  for (const Element& e : d.elements) {
    if (e.objtype == objtype::Field) {
      ++fields;
      // The shift of 200 is added to the old position, so nazov goes from 100 to 300 and suma from
      // 1200 to 1400. The text stays at 100.
      EXPECT_NEAR(e.vpos, e.expr == "nazov" ? 100 + 200 : 1200 + 200, 0.001);
    }
    if (e.objtype == objtype::Text) EXPECT_NEAR(e.vpos, 100, 0.001);
  }
  EXPECT_EQ(fields, 2);
  withTable(path("R.FRX"), [&](dbf::Table& t) {
    ASSERT_EQ(t.recordCount(), before.size());
    for (uint32_t r = 1; r <= t.recordCount(); ++r) {
      dbf::Record rec = t.read(r);
      EXPECT_EQ(rec.field("UNIQUEID").str(), ids[r - 1]);
      EXPECT_EQ(rec.field("GRIDV").toDouble(), 7);
      EXPECT_EQ(rec.field("RESOID").toDouble(), double(r));
      int type = int(rec.field("OBJTYPE").toDouble());
      // Rows that were not edited keep every byte.
      if (type != objtype::Field && type != objtype::Header) EXPECT_EQ(rec.bytes(), before[r - 1]) << r;
    }
  });

  // An edit that fails, or a file that another user holds, changes nothing.
  std::string bytes = xbtest::readFile(path("R.FRX")), memo = xbtest::readFile(path("R.FRT"));
  // The callback has already changed its elements up to the first field when it throws. The file
  // comparison below proves that none of these changes reached the disk.
  EXPECT_THROW(editRows(path("R.FRX"),
                        [](Element& e) {
                          e.vpos += 1;
                          if (e.objtype == objtype::Field) throw Error(1, "stop");
                        }),
               Error);
  {
    // flock belongs to the open file, not to the process, so a lock taken through this separate
    // descriptor stands in for another user even within one program.
    int fd = ::open(path("R.FRX").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_SH), 0);
    try {
      editRows(path("R.FRX"), [](Element& e) { e.vpos += 1; });
      ADD_FAILURE() << "no error while the file is held";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), 108);
    }
    ::close(fd);
  }
  EXPECT_EQ(xbtest::readFile(path("R.FRX")), bytes);
  EXPECT_EQ(xbtest::readFile(path("R.FRT")), memo);
  // A name beginning with '~' would be a temporary file left behind by one of the failed edits.
  for (const auto& e : fs::directory_iterator(dir_.str())) EXPECT_NE(e.path().filename().string()[0], '~');
  // Nothing to change: nothing written.
  EXPECT_EQ(editRows(path("R.FRX"), [](Element&) {}), 0);
}

// A damaged definition's error names the user's file, never the private
// copy the engine reads it through.
TEST_F(ReportTest, ErrorsNameTheDefinitionNotItsPrivateCopy) {
  struct Damage {
    const char* what;
    const char* names;   // the file the text must name
    std::function<void(const std::string& frx, const std::string& frt)> harm;
  } cases[] = {
      {"memo file cut short", "ZLY.FRT",
       [](const std::string&, const std::string& frt) { fs::resize_file(frt, 600); }},
      {"a column of unknown type", "ZLY.FRX",
       [](const std::string& frx, const std::string&) {
         // In a dbf file the header takes 32 bytes and the field descriptors follow, with the type
         // letter at offset 11 of each. This overwrites the type of the first column.
         std::string b = xbtest::readFile(frx);
         b[32 + 11] = 'Q';
         xbtest::writeFile(frx, b);
       }},
      {"header length beyond the file", "ZLY.FRX",
       [](const std::string& frx, const std::string&) {
         // Bytes 8 and 9 hold the header length with the low byte first, so 0xff and 0x7f claim
         // 32767 bytes.
         std::string b = xbtest::readFile(frx);
         b[8] = char(0xff), b[9] = char(0x7f);
         xbtest::writeFile(frx, b);
       }},
  };
  auto lower = [](std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    Builder b;
    size_t det = b.band(BandKind::Detail, 2000);
    // Forty expressions of over 200 characters make about 8000 bytes of text for the memo file, so
    // cutting it to 600 bytes surely loses some of them.
    for (int i = 0; i < 40; ++i) b.field(det, 100, 500 * i, 400, 1700, "'" + std::string(200, 'x') + "'");
    b.save(path("ZLY.FRX"));
    d.harm(path("ZLY.FRX"), path("ZLY.FRT"));
    // Collects the text from three ways in: read and editRows throw, while reportToFile returns
    // false and shows its message. All three must keep to the same rule for names.
    std::vector<std::string> texts;
    try {
      read(path("ZLY.FRX"));
      ADD_FAILURE() << "read a damaged definition";
    } catch (const Error& e) {
      texts.push_back(e.text());
    }
    try {
      editRows(path("ZLY.FRX"), [](Element& e) { e.vpos += 1; });
      ADD_FAILURE() << "edited a damaged definition";
    } catch (const Error& e) {
      texts.push_back(e.text());
    }
    // Messages of an earlier case would otherwise remain and upset the count of exactly one.
    presenter_->shown.clear();
    EXPECT_FALSE(reportToFile(path("ZLY.FRX"), path("zly.pdf")));
    ASSERT_EQ(presenter_->shown.size(), 1u);
    texts.push_back(presenter_->shown[0].text);
    for (const std::string& t : texts) {
      // The search is for the full path, so a text with just the bare file name does not pass.
      EXPECT_NE(t.find(path(d.names)), std::string::npos) << t;
      for (const char* hidden : {"xbrep_", "def.dbf", "def.fpt"})
        EXPECT_EQ(lower(t).find(lower(hidden)), std::string::npos) << hidden << " in: " << t;
    }
  }
}

}  // namespace
}  // namespace xb::report
