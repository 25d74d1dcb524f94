// The FDF writer on templates, source tables and escape tables on disk: the
// written files are compared byte for byte (Windows-1250).
#include <gtest/gtest.h>

#include "statements/export_fdf.h"
#include "frame/startapp.h"
#include "statements/local_layers.h"
#include "statements/tests/statements_test_support.h"
#include "xbase/text/codepage.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

using namespace trav::statementstest;
using trav::statements::export_fdf;

namespace {

// A file that cannot be opened gives a marker text, which keeps an absent file apart from an empty
// one. Binary mode keeps CR LF as written.
std::string fileText(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "<missing>";
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}
void writeBytes(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// kHead ends by opening the field array and kTail begins by closing it, so fieldsOut can cut the
// fields out between them.
const std::string kHead = "%FDF-1.2\r\n%\xe2\xe3\xcf\xd3\r\n1 0 obj\r\n<< /FDF << /Fields [";
const std::string kTail = "] /F (VZOR-print.pdf)>> >>\r\nendobj\r\ntrailer\r\n<</Root 1 0 R>>\r\n%%EOF\r\n";

// A firm folder with an escape table and a writer set for a table source.
struct Fdf : Folder {
  std::shared_ptr<export_fdf> w = std::make_shared<export_fdf>();
  std::shared_ptr<std::vector<std::string>> opened = trav::statements::recordOpenedFiles();

  // fdf_code is made before Init because Init opens it; with no codes given the table exists but
  // has no rows.
  explicit Fdf(std::vector<Cells> codes = {}) {
    using xb::dbf::field;
    makeTable(path("fdf_code.dbf"), {field("znak", 'C', 1), field("kod", 'C', 5)}, codes);
    w->Init();
    // A takes the values from open tables; tests that set O take them from the object in the
    // public variable ofdf.
    w->cspvytv = "A";
    w->fdf_subor = "out.fdf";
    w->fdf_print = path("VZOR-print.pdf");
  }
  // Opens in a new work area, so a template table opened earlier stays open. Tests that need both
  // call templateRow first, which leaves the data table as the one opened last.
  void source(const Fields& fields, const std::vector<Cells>& rows, const std::string& alias = "skuska") {
    makeTable(path(alias + ".dbf"), fields, rows);
    xb::UseOptions o;
    o.table = path(alias + ".dbf");
    o.alias = alias;
    o.newArea = true;
    o.exclusive = false;
    xb::session().use(o);
  }
  void templateFile(const std::string& name, const std::string& fields) {
    writeBytes(path(name), kHead + fields + kTail);
    w->fdf_vzor = name;
  }
  std::string out() const { return fileText(path("out.fdf")); }
  // The output's field array.
  std::string fieldsOut() const {
    // The 9 is the length of the opening mark itself. If either mark is absent the whole output is
    // returned, so a failed comparison shows what was really written.
    std::string o = out();
    const auto a = o.find("/Fields ["), b = o.find("] /F (");
    return a == std::string::npos || b == std::string::npos ? o : o.substr(a + 9, b - a - 9);
  }
};

}  // namespace

// With r5 at -300, the DPH template puts the sign in R5Z and 300.00 in R5, while UVPOD leaves R5Z
// empty and writes -300.00. Column R1X2 fills R1-2, and r1 finds R1 despite the case. R10 has no
// column and must stay empty, not pick up R1.
TEST(FdfWriter, SignFieldsAbsoluteValuesAndHyphenatedNames) {
  using xb::dbf::field;
  const Fields fields = {field("R5Z", 'C', 1), field("R5", 'N', 10, 2), field("R1X2", 'N', 10, 2),
                         field("R1", 'N', 10, 2)};
  const std::string entries = "<< /V ()/T (R5Z)>><< /V () /T (R5)>><< /V ()/T (R1-2)>><< /V ()/T (R10)>><< /V ()/T (r1)>>";
  struct Case {
    std::string name, expected;
  } cases[] = {
      {"DPHTEST-c.fdf", "<< /V (-)/T (R5Z)>><< /V (300.00)/T (R5)>><< /V (845.50)/T (R1-2)>><< /V ()/T (R10)>><< /V (7.00)/T (r1)>>"},
      {"UVPODTEST-c.fdf", "<< /V ()/T (R5Z)>><< /V (-300.00)/T (R5)>><< /V (845.50)/T (R1-2)>><< /V ()/T (R10)>><< /V (7.00)/T (r1)>>"},
  };
  for (const auto& c : cases) {
    Fdf f;
    f.source(fields, {{{"r5", N(-300)}, {"r1x2", N(845.5)}, {"r1", N(7)}}});
    f.templateFile(c.name, entries);
    EXPECT_TRUE(f.w->fdf_vytvor()) << c.name;
    EXPECT_EQ(f.fieldsOut(), c.expected) << c.name;
    // the PDF reference names the print file wherever it lies, the rest of the template is untouched
    EXPECT_EQ(f.out(), kHead + c.expected + "] /F (" + f.path("VZOR-print.pdf") + ")>> >>\r\nendobj\r\ntrailer\r\n<</Root 1 0 R>>\r\n%%EOF\r\n");
    ASSERT_EQ(f.opened->size(), 1u);
    EXPECT_EQ(f.opened->at(0), "out.fdf");
  }
}

// The whole part goes to r7 and the cents to r7d. For -0.5 the whole part must be -0, since the
// cents field carries no sign; 3 gives 3 and 00, and zero leaves both empty.
TEST(FdfWriter, SplitNumbersWriteWholePartAndCents) {
  using xb::dbf::field;
  struct Case {
    double r7;
    std::string whole, cents;
  } cases[] = {{-0.5, "-0", "50"}, {3, "3", "00"}, {-12.75, "-12", "75"}, {0, "", ""}};
  for (const auto& c : cases) {
    Fdf f;
    f.source({field("R7", 'N', 10, 2)}, {{{"r7", N(c.r7)}}});
    f.templateFile("DPH-c.fdf", "<< /V ()/T (r7)>><< /V ()/T (r7d)>>");
    f.w->ldescisla = true;
    f.w->lspustiacrobat = false;
    EXPECT_FALSE(f.w->fdf_vytvor());  // written but not opened
    EXPECT_EQ(f.fieldsOut(), "<< /V (" + c.whole + ")/T (r7)>><< /V (" + c.cents + ")/T (r7d)>>") << c.r7;
    EXPECT_TRUE(f.opened->empty());
  }
}

TEST(FdfWriter, ZerosLogicalsAndTheZeroRule) {
  using xb::dbf::field;
  const Fields fields = {field("A", 'N', 10, 2), field("BNP", 'N', 10, 2), field("L", 'L', 1), field("XR1", 'N', 5)};
  for (bool lajnuly : {false, true}) {
    Fdf f;
    // A and BNP are left out of the row and count as zero. A prints 0 only with lajnuly set, BNP
    // prints 0 either way; a true logical gives x and the integer 4 gives 4.00.
    f.source(fields, {{{"l", L(true)}, {"xr1", N(4)}}});
    f.templateFile("DPH-c.fdf", "<< /V ()/T (A)>><< /V ()/T (BNP)>><< /V ()/T (L)>><< /V ()/T (xr1)>>");
    f.w->lajnuly = lajnuly;
    EXPECT_TRUE(f.w->fdf_vytvor());
    EXPECT_EQ(f.fieldsOut(), std::string("<< /V (") + (lajnuly ? "0" : "") +
                                 ")/T (A)>><< /V (0)/T (BNP)>><< /V (x)/T (L)>><< /V (4.00)/T (xr1)>>");
  }
}

TEST(FdfWriter, DatesShowTheCenturyAsTheInstallationDoes) {
  using xb::dbf::field;
  for (bool century : {true, false}) {
    SCOPED_TRACE(century);
    Fdf f;
    // The two settings are kept opposite, so reading the wrong one would fail in both passes. With
    // e_centur true the date gives 05.03.2026, with false 05.03.26; the empty date E gives
    // nothing.
    xb::vars().declarePublic("e_centur").value = L(century);
    xb::rt().set.century = !century;  // the session's own setting does not decide
    f.source({field("D", 'D', 8), field("E", 'D', 8)}, {{{"d", D(2026, 3, 5)}}});
    f.templateFile("DPH-c.fdf", "<< /V ()/T (D)>><< /V ()/T (E)>>");
    EXPECT_TRUE(f.w->fdf_vytvor());
    EXPECT_EQ(f.fieldsOut(), std::string("<< /V (05.03.") + (century ? "2026" : "26") + ")/T (D)>><< /V ()/T (E)>>");
  }
}

TEST(FdfWriter, ObjectSourceFillsPropertiesAndThePrintEntry) {
  Fdf f;
  auto o = std::make_shared<xb::EmptyObject>();
  // From an object, _r1qx2 fills r1-2 and 845.6 is rounded to 846; the other properties find their
  // fields without the leading x. Unlike a table column, a true logical writes nothing here.
  o->addProperty("_r1qx2", N(845.6));
  o->addProperty("xlg", L(true));
  o->addProperty("xmeno", C("Kováč (ml.)"));
  o->addProperty("xnula", N(0));
  xb::vars().declarePublic("ofdf").value = Value::object(o);
  f.w->cspvytv = "O";
  // Neither print nor pozn has a property. The print field receives a fixed text, and the notice
  // already in pozn is replaced by another.
  f.templateFile("DPH-c.fdf",
                 "<< /V ()/T (r1-2)>><< /V ()/T (lg)>><< /V ()/T (meno)>><< /V ()/T (nula)>><< /V ()/T (print)>>"
                 "<< /V (Tla\\226ivo vytla\\226en\\351 z internetu)/T (pozn)>>");
  EXPECT_TRUE(f.w->fdf_vytvor());
  EXPECT_EQ(f.fieldsOut(),
            "<< /V (846)/T (r1-2)>><< /V ()/T (lg)>><< /V (Kov\xe1\xe8 \\(ml.\\))/T (meno)>><< /V ()/T (nula)>>"
            "<< /V (Vytla\\226en\\351 do podkladov DR SR - QVARO)/T (print)>>"
            "<< /V (Generovan\\351 do podkladov DR SR - QVARO)/T (pozn)>>");
}

TEST(FdfWriter, WithoutOfdfNothingIsWritten) {
  Fdf f;
  f.w->cspvytv = "O";
  f.templateFile("DPH-c.fdf", "<< /V ()/T (a)>>");
  EXPECT_FALSE(f.w->fdf_vytvor());
  EXPECT_EQ(f.out(), "<missing>");
  EXPECT_TRUE(f.boxes().empty());
}

// The first case trims outer spaces, puts a backslash before each bracket and doubles the
// backslash. Table codes are trimmed too, so 226 stored between spaces gives \226. A mapped
// opening bracket becomes \050 while the unmapped closing one still gets its backslash.
TEST(FdfWriter, EscapesFromTheCodeTableAndTheBackslashRule) {
  using xb::dbf::field;
  struct Case {
    std::vector<Cells> codes;
    std::string value, expected;
  } cases[] = {
      {{}, "  č (a) \\ ", "\xe8 \\(a\\) \\\\"},
      {{{{"znak", C("č")}, {"kod", C(" 226 ")}}}, "č", "\\226"},
      {{{{"znak", C("(")}, {"kod", C("050")}}}, "(x)", "\\050x\\)"},
      {{}, "/T (INY)", "/T \\(INY\\)"},
  };
  for (const auto& c : cases) {
    Fdf f(c.codes);
    f.source({field("MENO", 'C', 30)}, {{{"meno", C(c.value)}}});
    // INY has no column. In the last case the value itself reads like that field's name, and the
    // real INY entry must still come out empty.
    f.templateFile("DPH-c.fdf", "<< /V ()/T (MENO)>><< /V ()/T (INY)>>");
    EXPECT_TRUE(f.w->fdf_vytvor());
    EXPECT_EQ(f.fieldsOut(), "<< /V (" + c.expected + ")/T (MENO)>><< /V ()/T (INY)>>") << c.value;
    // upravznaky returns UTF-8, so its result is turned into Windows-1250 before it is compared
    // with the expected bytes.
    EXPECT_EQ(xb::fromUtf8(f.w->upravznaky(c.value), 1250), c.expected);
  }
}

namespace {
// A template row of `fdf_vzory` with a text memo template and a blob PDF.
void templateRow(Fdf& f, const std::string& vzor, const std::string& fdf, const std::string& pdf,
                 const std::string& kidpage = "", const std::string& subkid = "", int nsubkids = 0) {
  using xb::dbf::field;
  f.source({field("vzor", 'C', 40), field("fdffile", 'M'), field("pdffile", 'W'), field("pdffile_en", 'W'),
            field("fdfkidpage", 'M'), field("fdfsubkid", 'M'), field("nsubkids", 'N', 2)},
           {{{"vzor", C(vzor)},
             {"fdffile", Value::memo(xb::toUtf8(fdf, 1250))},
             {"pdffile", Value::binary(pdf)},
             {"fdfkidpage", Value::memo(kidpage)},
             {"fdfsubkid", Value::memo(subkid)},
             {"nsubkids", N(nsubkids)}}},
           "fdf_vzory");
  // With this set, fdf_vzor is looked up in the table's vzor column instead of on disk, and the
  // row's PDF is written out as fdf_print.
  f.w->lfdfvzortable = true;
  f.w->fdf_vzor = vzor;
  f.w->fdf_print = "out-print.pdf";
}
// After the heading come all 256 byte values, zero and line ends included, so a text conversion or
// early stop on the way to disk shows up.
std::string pdfBytes() {
  std::string b = "%PDF-1.4\n";
  for (int i = 0; i < 256; ++i) b += char(i);
  return b;
}
}  // namespace

// With two rows a page, A and B fill page 1, C and D page 2. Each page starts on a new line, and
// its number goes into the empty /T () and Strana. With -1 the page text is inserted once as it
// stands, placeholders included.
TEST(FdfWriter, PagesOfRowBlocksFromTheTemplateTable) {
  using xb::dbf::field;
  const std::string page = "<< /T ()/Kids [<<KID01_1>><<KID01_2>>]>><< /V ()/T (Strana)>>";
  struct Case {
    int nsubkids;
    std::string pages;
  } cases[] = {
      {2,
       "\r\n<< /T (1)/Kids [<< /V (A)/T (MENO)>><< /V (B)/T (MENO)>>]>><< /V (1)/T (Strana)>>"
       "\r\n<< /T (2)/Kids [<< /V (C)/T (MENO)>><< /V (D)/T (MENO)>>]>><< /V (2)/T (Strana)>>"},
      {-1, page},
  };
  for (const auto& c : cases) {
    Fdf f;
    const std::string fdf = "%FDF-1.2\r\n[<< /V ()/T (HLAVA)>><<KIDPAGE>>(Tla\\226ivo vytla\\226en\\351 z internetu)]";
    templateRow(f, "TEST-c.fdf", fdf, pdfBytes(), page, "<< /V ()/T (MENO)>>", c.nsubkids);
    f.source({field("HLAVA", 'C', 5), field("MENO", 'C', 5)},
             {{{"hlava", C("H")}, {"meno", C("A")}}, {{"meno", C("B")}}, {{"meno", C("C")}}, {{"meno", C("D")}}});
    EXPECT_TRUE(f.w->fdf_vytvor());
    EXPECT_EQ(f.out(), "%FDF-1.2\r\n[<< /V (H)/T (HLAVA)>>" + c.pages + "(Vytla\\226en\\351 do podkladov FS SR - QVARO)]")
        << c.nsubkids;
    EXPECT_EQ(fileText(f.path("out-print.pdf")), pdfBytes());
  }
}

TEST(FdfWriter, MissingTemplatesAreReportedAndNothingIsWritten) {
  {
    Fdf f;
    f.source({xb::dbf::field("A", 'N', 5)}, {{}});
    f.w->fdf_vzor = "Vzory/CHYBA-c.fdf";
    EXPECT_FALSE(f.w->fdf_vytvor());
    ASSERT_EQ(f.boxes().size(), 1u);
    EXPECT_EQ(f.boxes()[0].text, "Chýba vzorový FDF súbor (vzory/chyba-c.fdf)");
    EXPECT_EQ(f.boxes()[0].title, "Export PDF");
    EXPECT_EQ(f.boxes()[0].type, 16);
    EXPECT_EQ(f.out(), "<missing>");
  }
  {
    Fdf f;
    templateRow(f, "TEST-c.fdf", "x", "pdf");
    f.source({xb::dbf::field("A", 'N', 5)}, {{}});
    f.w->fdf_vzor = "INY-c.fdf";
    EXPECT_FALSE(f.w->fdf_vytvor());
    ASSERT_EQ(f.boxes().size(), 1u);
    EXPECT_EQ(f.boxes()[0].text, "Chyba pri načítaní predlohy PDF");
    EXPECT_EQ(f.out(), "<missing>");
    EXPECT_EQ(fileText(f.path("out-print.pdf")), "<missing>");
  }
}

TEST(FdfWriter, WholeFormsGoToTheRegisteredProgram) {
  auto calls = std::make_shared<std::vector<std::string>>();
  // The routine can outlive this test in the registry, so it shares ownership of the list instead
  // of pointing into the test.
  xb::registerRoutine("m_fdf_rhlas18_3", [calls](std::vector<Value>& a) {
    calls->push_back(a.empty() ? "" : a[0].str());
    return Value::logical(true);
  });
  {
    Fdf f;
    // Hlasenie18-3-c.fdf leads to m_fdf_rhlas18_3, which gets the output path as its first
    // argument and takes over the FDF; the row's PDF is still written by the writer.
    templateRow(f, "Hlasenie18-3-c.fdf", "<< /V ()/T (a)>>", pdfBytes());
    xb::vars().declarePublic("ofdf").value = Value::object(std::make_shared<xb::EmptyObject>());
    f.w->cspvytv = "O";
    EXPECT_TRUE(f.w->fdf_vytvor());
    ASSERT_EQ(calls->size(), 1u);
    EXPECT_EQ(calls->at(0), "out.fdf");
    EXPECT_EQ(f.out(), "<missing>");  // the program wrote nothing here
    EXPECT_EQ(fileText(f.path("out-print.pdf")), pdfBytes());
  }
  {
    Fdf f;
    // Hlasenie21-3-c.fdf asks for m_fdf_rhlas21_3, which is not registered. The message names it,
    // and the PDF is not written either.
    templateRow(f, "Hlasenie21-3-c.fdf", "<< /V ()/T (a)>>", pdfBytes());
    xb::vars().declarePublic("ofdf").value = Value::object(std::make_shared<xb::EmptyObject>());
    f.w->cspvytv = "O";
    EXPECT_FALSE(f.w->fdf_vytvor());
    ASSERT_EQ(f.boxes().size(), 1u);
    EXPECT_NE(f.boxes()[0].text.find("m_fdf_rhlas21_3"), std::string::npos);
    EXPECT_EQ(fileText(f.path("out-print.pdf")), "<missing>");
  }
}

TEST(FdfWriter, AnEarlierFileIsReplacedWholeAndNoPartIsLeft) {
  using xb::dbf::field;
  Fdf f;
  writeBytes(f.path("out.fdf"), "old contents that are longer than the new file");
  f.source({field("A", 'C', 3)}, {{{"a", C("x")}}});
  f.templateFile("DPH-c.fdf", "<< /V ()/T (A)>>");
  EXPECT_TRUE(f.w->fdf_vytvor());
  EXPECT_EQ(f.fieldsOut(), "<< /V (x)/T (A)>>");
  EXPECT_FALSE(xb::os::fileExists(f.path("out.fdf.part")));
  // a target that cannot be written leaves no file and says so
  f.w->fdf_subor = "missing-folder/out.fdf";
  EXPECT_FALSE(f.w->fdf_vytvor());
  EXPECT_FALSE(f.boxes().empty());
}

TEST(FdfWriter, DestroyClosesTheEscapeTable) {
  Fdf f;
  EXPECT_TRUE(xb::session().used("fdf_code"));
  f.w->Destroy();
  EXPECT_FALSE(xb::session().used("fdf_code"));
}

TEST(FdfWriter, TranslationRowsBySourceTableAndFurtherTablesFromDisk) {
  using xb::dbf::field;
  Fdf f;
  // pole names the source column, objfdf the PDF field and table the number ending the source
  // alias. Suma therefore reads zdroj_2, where tlacnulu lets its zero print as 0.
  makeTable(f.path("preklad.dbf"),
            {field("pole", 'C', 10), field("objfdf", 'C', 30), field("table", 'C', 2), field("tlacnulu", 'L', 1)},
            {{{"pole", C("meno")}, {"objfdf", C("Meno a priezvisko")}, {"table", C("1")}},
             {{"pole", C("suma")}, {"objfdf", C("Suma")}, {"table", C("2")}, {"tlacnulu", L(true)}}});
  f.source({field("MENO", 'C', 20), field("SUMA", 'N', 10, 2)}, {{{"meno", C("Ján")}, {"suma", N(5)}}}, "zdroj_1");
  makeTable(f.path("zdroj_2.dbf"), {field("SUMA", 'N', 10, 2)}, {{{"suma", N(0)}}});
  f.templateFile("DPH-c.fdf", "<< /V ()/T (Meno a priezvisko)>><< /V ()/T (Suma)>><< /V ()/T (suma)>>");
  f.w->calias = "zdroj";
  f.w->npoctables = 2;
  f.w->transtable = "preklad";
  EXPECT_TRUE(f.w->fdf_vytvor());
  // The field suma, in lower case, has no translation row and takes 5.00 from zdroj_1, so the two
  // spellings stay apart.
  EXPECT_EQ(f.fieldsOut(), "<< /V (J\xe1n)/T (Meno a priezvisko)>><< /V (0)/T (Suma)>><< /V (5.00)/T (suma)>>");
  EXPECT_TRUE(xb::session().used("zdroj_2"));
}

TEST(FdfWriter, TablesNamedByDataAreOpenedOnlyByPlainName) {
  using xb::dbf::field;
  Fdf f;
  xb::os::makeDir(f.path("ine"));
  // Were this translation read, B would be filled from column A; its name is given with a folder,
  // so it is passed over and B stays empty.
  makeTable(f.path("ine/preklad.dbf"), {field("pole", 'C', 10), field("objfdf", 'C', 30)},
            {{{"pole", C("a")}, {"objfdf", C("B")}}});
  makeTable(f.path("ine/x_2.dbf"), {field("A", 'C', 3)}, {{{"a", C("two")}}});
  f.source({field("A", 'C', 3)}, {{{"a", C("one")}}}, "x_1");
  f.templateFile("DPH-c.fdf", "<< /V ()/T (A)>><< /V ()/T (B)>>");
  f.w->calias = "x";
  f.w->npoctables = 2;
  f.w->transtable = "ine/preklad";
  EXPECT_TRUE(f.w->fdf_vytvor());
  EXPECT_EQ(f.fieldsOut(), "<< /V (one)/T (A)>><< /V ()/T (B)>>");
  EXPECT_FALSE(xb::session().used("preklad"));
}

TEST(FdfWriter, NameBeforeValueTemplates) {
  using xb::dbf::field;
  Fdf f;
  f.source({field("A", 'C', 3), field("B", 'N', 5, 1)}, {{{"a", C("x")}, {"b", N(-1.5)}}});
  f.templateFile("DPH-c.fdf", "<< /T(A)/V()>><< /T(b)/V()>>");
  // Tells the writer that the name stands before the value in each entry. The number keeps its
  // sign and is widened to two decimals, -1.5 to -1.50.
  f.w->lzdroj_tv = true;
  EXPECT_TRUE(f.w->fdf_vytvor());
  EXPECT_EQ(f.fieldsOut(), "<< /T(A)/V(x)>><< /T(b)/V(-1.50)>>");
}

TEST(FdfWriter, PayrollWholePartZeroIsWrittenWhenItsCentsAreFilled) {
  Fdf f;
  auto app = std::make_shared<trav::startapp>();
  // The c and d properties hold the whole part and the cents of one amount. With M set, the zero
  // in r1c prints as 0 because r1d holds 50, while r2c stays empty because r2d is empty.
  app->ctypapl = "M";
  xb::vars().declarePublic("oapp").value = Value::object(app);
  auto o = std::make_shared<xb::EmptyObject>();
  o->addProperty("xr1c", N(0));
  o->addProperty("xr1d", C("50"));
  o->addProperty("xr2c", N(0));
  o->addProperty("xr2d", C(""));
  xb::vars().declarePublic("ofdf").value = Value::object(o);
  f.w->cspvytv = "O";
  f.templateFile("DPH-c.fdf", "<< /V ()/T (r1c)>><< /V ()/T (r1d)>><< /V ()/T (r2c)>><< /V ()/T (r2d)>>");
  EXPECT_TRUE(f.w->fdf_vytvor());
  EXPECT_EQ(f.fieldsOut(), "<< /V (0)/T (r1c)>><< /V (50)/T (r1d)>><< /V ()/T (r2c)>><< /V ()/T (r2d)>>");
}
