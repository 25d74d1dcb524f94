// The payroll whole-form FDF programs on source tables made on disk: each
// written file is compared byte for byte with a golden file (Windows-1250,
// CR LF) kept in tests/data.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>

#include "frame/startapp.h"
#include "statements/export_fdf.h"
#include "statements/local_layers.h"
#include "statements/mzdy_fdf.h"
#include "statements/tests/statements_test_support.h"
#include "xbase/text/codepage.h"

using namespace trav::statementstest;
using trav::statements::export_fdf;

namespace {

// Goldens are read from the source tree through XB_TEST_DIR, so the tests do not depend on the
// folder they are started from.
std::string golden(const std::string& name) { return xbtest::readFile(std::string(XB_TEST_DIR) + "/data/" + name); }
std::string fileText(const std::string& path) {
  return xb::os::fileExists(path) ? xbtest::readFile(path) : std::string("<missing>");
}
// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// A firm folder with the escape table, the payroll export form holding a
// writer (whose escaping the report uses) and stand-ins of the payroll
// module's own routines: its escaping is the writer's, its fraction text the
// cents of the amount as two digits.
struct Payroll : Folder {
  std::shared_ptr<export_fdf> w;
  Payroll() {
    using xb::dbf::field;
    // Only č is in the escape table. It is written as a backslash and 226, whereas á stays a
    // single Windows-1250 byte, which explains the mixed names in the expected text.
    makeTable(path("fdf_code.dbf"), {field("znak", 'C', 1), field("kod", 'C', 5)},
              {{{"znak", C("č")}, {"kod", C("226")}}});
    w = std::make_shared<export_fdf>();
    trav::statements::registerFdfClasses();
    auto form = std::make_shared<xb::EmptyObject>();
    // The payroll programs reach the writer through the public m_rdanpdf and its property exp_fdf,
    // so releasing that public is enough to make a run fail.
    form->addProperty("exp_fdf", Value::object(w));
    xb::vars().declarePublic("m_rdanpdf").value = Value::object(form);
    // The routine holds its own shared pointer to the writer rather than a pointer to this
    // fixture, so it stays usable for as long as it is registered.
    auto writer = w;
    xb::registerRoutine("m_upravznaky", [writer](std::vector<Value>& a) {
      return Value::character(writer->upravznaky(a.at(0).str()));
    });
    xb::registerRoutine("m_konv_znak", [](std::vector<Value>& a) {
      // The sign is dropped and the cents are rounded, not cut, because 1234.99 has no exact
      // binary form and could come out as 98. So -12.75 gives 75, and 5 gives "00" through the
      // leading zero.
      const long c = std::lround(std::fmod(std::fabs(a.at(0).toDouble()), 1.0) * 100);
      return Value::character((c < 10 ? "0" : "") + std::to_string(c));
    });
  }
  // Sets one of the public variables that the payroll run would have left for the programs, such
  // as its year or print dates.
  void run(const std::string& value, const Value& v) { xb::vars().declarePublic(value).value = v; }
  std::string out() const { return fileText(path("out.fdf")); }
};

// Amounts come in pairs, a number ending in _c and a two-character text ending in _d for the
// cents, so the cents printed need not follow from the number.
Fields reportIIIFields() {
  using xb::dbf::field;
  Fields f = {field("rok", 'N', 4),        field("_poc_stran", 'N', 3), field("_dic", 'C', 12),
              field("_rc_a", 'C', 6),      field("_rc_b", 'C', 4),      field("_dn_d", 'C', 2),
              field("_dn_m", 'C', 2),      field("_dn_r", 'C', 4),      field("_priez", 'C', 20),
              field("_meno", 'C', 15),     field("_ulica", 'C', 20),    field("_cislo", 'C', 6),
              field("_psc", 'C', 6),       field("_obec", 'C', 20),     field("_stat", 'C', 15),
              field("_kod_stat", 'C', 3),  field("_uhrnpr_c", 'N', 12, 2), field("_uhrnpr_d", 'C', 2),
              field("_dohoda_c", 'N', 12, 2), field("_dohoda_d", 'C', 2), field("_mes_1_12", 'C', 1)};
  for (int m = 1; m <= 12; ++m) f.push_back(field((m < 10 ? "_mes_0" : "_mes_") + std::to_string(m), 'C', 2));
  for (const char* a : {"_socpoi", "_zdrpoi", "_zrazpr"}) {
    f.push_back(field(std::string(a) + "_c", 'N', 12, 2));
    f.push_back(field(std::string(a) + "_d", 'C', 2));
  }
  for (auto x : {field("_danbon_z", 'C', 1), field("_danbon_c", 'N', 12, 2), field("_danbon_d", 'C', 2),
                 field("_pocdeti", 'N', 2), field("_nezdcast", 'C', 1), field("_pocmes", 'N', 2)})
    f.push_back(x);
  return f;
}

// Three rows of 2019 with one of 2018 between them; the first row gives two pages.
std::vector<Cells> reportIIIRows() {
  // The rows carry the awkward cases: blanks around texts, parentheses and č to escape, halves of
  // both signs to round, and an employee with a birth date but no birth number. The 2018 row has
  // to be skipped by the year, not by its position.
  return {
      {{"rok", N(2019)}, {"_poc_stran", N(2)}, {"_dic", C(" 2020123456")}, {"_rc_a", C("850101")},
       {"_rc_b", C("1234")}, {"_priez", C(" Kováč (ml.) ")}, {"_meno", C("Ján")}, {"_ulica", C("Hlavná")},
       {"_cislo", C("12")}, {"_psc", C("01001")}, {"_obec", C("Žilina")}, {"_stat", C("SR")},
       {"_kod_stat", C("703")}, {"_uhrnpr_c", N(1234.5)}, {"_uhrnpr_d", C("50")}, {"_mes_1_12", C("x")},
       {"_mes_01", C("č(")}, {"_socpoi_c", N(100)}, {"_socpoi_d", C("10")}, {"_zdrpoi_c", N(50)},
       {"_zdrpoi_d", C("05")}, {"_zrazpr_c", N(-3)}, {"_zrazpr_d", C("40")}, {"_danbon_z", C("+")},
       {"_pocdeti", N(2)}, {"_nezdcast", C("N")}, {"_pocmes", N(12)}},
      {{"rok", N(2018)}, {"_poc_stran", N(1)}, {"_rc_a", C("700101")}, {"_priez", C("Starý")}},
      {{"rok", N(2019)}, {"_dn_d", C("03")}, {"_dn_m", C("04")}, {"_dn_r", C("1990")}, {"_priez", C("Nový")},
       {"_meno", C("Peter")}, {"_mes_02", C("x")}, {"_uhrnpr_c", N(500)}, {"_pocdeti", N(1)}},
      {{"rok", N(2019)}, {"_rc_a", C("900202")}, {"_rc_b", C("5678")}, {"_priez", C("Tretí")},
       {"_uhrnpr_c", N(2.5)}, {"_socpoi_c", N(-2.5)}},
  };
}

}  // namespace

// Runs the whole path, from the template row through the writer to the payroll program, and not
// the program alone as the other tests do.
TEST(PayrollFdf, AnnualReportThroughTheWriterMatchesTheGoldenFile) {
  Payroll p;
  makeTable(p.path("m_rhlas18_3.dbf"), reportIIIFields(), reportIIIRows());
  p.run("z_roc_rok", N(2019));
  // the template row that hands the form over, with its blank PDF
  using xb::dbf::field;
  // The writer finds its template here by the vzor name. The memo is the form text, and the binary
  // column becomes the print PDF placed beside the output.
  makeTable(p.path("fdf_vzory.dbf"), {field("vzor", 'C', 40), field("fdffile", 'M'), field("pdffile", 'W')},
            {{{"vzor", C("Hlasenie19-3-c.fdf")}, {"fdffile", Value::memo("<< /V ()/T (a)>>")},
              {"pdffile", Value::binary("%PDF-1.4 blank form")}}});
  xb::UseOptions o;
  o.table = p.path("fdf_vzory.dbf");
  o.alias = "fdf_vzory";
  o.newArea = true;
  xb::session().use(o);
  xb::vars().declarePublic("ofdf").value = Value::object(std::make_shared<xb::EmptyObject>());
  auto opened = trav::statements::recordOpenedFiles();
  p.w->lfdfvzortable = true;
  p.w->fdf_vzor = "Hlasenie19-3-c.fdf";
  p.w->fdf_subor = "out.fdf";
  p.w->fdf_print = "Hlasenie19-3-print.pdf";
  // The run opens and selects other tables, so the alias is kept to check that the caller's work
  // area is selected again afterwards.
  const std::string selected = xb::session().alias();
  EXPECT_TRUE(p.w->fdf_vytvor());
  EXPECT_EQ(p.out(), golden("hlasenie19_3.fdf"));
  EXPECT_EQ(fileText(p.path("Hlasenie19-3-print.pdf")), "%PDF-1.4 blank form");
  ASSERT_EQ(opened->size(), 1u);
  EXPECT_TRUE(p.boxes().empty());
  EXPECT_TRUE(xb::session().used("m_rhlas18_3"));  // left open for a second run
  // the working cursor holds the year's three rows and the empty one that ends page 2
  ASSERT_NE(xb::session().cursor("m_rh"), nullptr);
  // Two pages of two employees make four slots: three rows of 2019 plus one blank that fills the
  // second page.
  EXPECT_EQ(xb::session().cursor("m_rh")->reccount(), 4u);
  EXPECT_EQ(xb::session().alias(), selected);
  // a second run builds the cursor anew and writes the same file
  EXPECT_TRUE(p.w->fdf_vytvor());
  EXPECT_EQ(p.out(), golden("hlasenie19_3.fdf"));
  EXPECT_EQ(xb::session().cursor("m_rh")->reccount(), 4u);
}

TEST(PayrollFdf, AnnualReportYearsPagesAndRowsLeftOut) {
  // pageNodes is the number of page groups expected in the file, and pages is the count stored in
  // the table, which need not match the number of employees.
  struct Case {
    double year, pages;
    std::string pdf;
    size_t pageNodes, warnings;
    std::string warning;
  } cases[] = {
      {2018, 2, "Hlasenie18-3-print.pdf", 2, 0, ""},  // surplus page written with empty slots
      {2020, 1, "Hlasenie19-3-print.pdf", 1, 1, "Hlásenie má 1 strán pre 2 zamestnancov, vynechaných zamestnancov: 1"},
      {2021, 2, "Hlasenie19-3-print.pdf", 0, 0, ""},  // a year without rows: the head fields only
  };
  for (const auto& c : cases) {
    Payroll p;
    std::vector<Cells> rows = reportIIIRows();
    // The three 2019 rows move to 2020 and the other stays in 2018, so one table serves all the
    // cases: three employees for 2020, one for 2018 and none for 2021.
    for (auto& r : rows) r["rok"] = N(r["rok"].toDouble() == 2019 ? 2020 : 2018);
    // The count goes on the first row, which now belongs to 2020. The 2018 case still expects 2
    // from it, although the 2018 row itself carries 1.
    rows[0]["_poc_stran"] = N(c.pages);
    makeTable(p.path("m_rhlas18_3.dbf"), reportIIIFields(), rows);
    p.run("z_roc_rok", N(c.year));
    trav::statements::m_fdf_rhlas18_3(p.path("out.fdf"));
    const std::string out = p.out();
    const std::string pn = std::to_string(int(c.pages));
    EXPECT_NE(out.find("      << /V (" + pn + ")/T (PocetStran)>>\r\n"), std::string::npos) << c.year;
    EXPECT_NE(out.find("\r\n    /F (" + c.pdf + ")\r\n"), std::string::npos) << c.year;
    // One page group is expected for each page even if its slots are empty, but none at all for a
    // year without rows.
    EXPECT_EQ(count(out, ")/Kids\r\n        [\r\n"), c.pageNodes) << c.year;
    // The nine characters are the closing ">>", CR LF and "%%EOF"; nothing may follow the end
    // mark, not even a line end.
    EXPECT_EQ(out.substr(out.size() - 9), ">>\r\n%%EOF");
    ASSERT_EQ(p.boxes().size(), c.warnings) << c.year;
    if (c.warnings) {
      // One page holds two employees and 2020 has three, so one is left out, and the user has to
      // be told.
      EXPECT_EQ(p.boxes()[0].text, c.warning);
      EXPECT_EQ(p.boxes()[0].type, 48);
      // the rows that fit are written, the one left out is missing
      EXPECT_NE(out.find("(Kov\xe1\\226 \\(ml.\\))/T (2a)"), std::string::npos);
      // \xed is í in Windows-1250. This is the third employee of 2020, for whom the single page
      // has no slot.
      EXPECT_EQ(out.find("Tret\xed"), std::string::npos);
    }
  }
}

// The birth number in _rc_a decides whether an employee's amounts are printed at all, so one row
// has it and the other does not.
TEST(PayrollFdf, AnnualReportSectionFourGatesItsAmountsOnTheBirthNumber) {
  using xb::dbf::field;
  Payroll p;
  Fields f = {field("rok", 'N', 4), field("_poc_stran", 'N', 3), field("_dic", 'C', 12), field("_rc_a", 'C', 6),
              field("_priez", 'C', 20)};
  for (const char* a : {"_uhrnpr", "_dohoda", "_prij", "_socpoi", "_zdrpoi", "_nezdan", "_zrazdan", "_nezdman",
                        "_kup_zc", "_kup_md", "_odpdds", "_zamprem", "_danbon", "_danbonu", "_nedopl"}) {
    f.push_back(field(std::string(a) + "_c", 'N', 12, 2));
    f.push_back(field(std::string(a) + "_d", 'C', 2));
  }
  for (auto x : {field("_pocdeti", 'N', 2), field("_pocmes", 'N', 2), field("_nedopl_z", 'C', 1),
                 field("_rc_b", 'C', 4), field("_dn_d", 'C', 2), field("_dn_m", 'C', 2), field("_dn_r", 'C', 4),
                 field("_meno", 'C', 9), field("_ulica", 'C', 9), field("_cislo", 'C', 9), field("_psc", 'C', 9),
                 field("_obec", 'C', 9), field("_stat", 'C', 9), field("_kod_stat", 'C', 3)})
    f.push_back(x);
  // Employee A has a birth number and B has none, although B also has amounts; B's must come out
  // as empty fields, not as zeros.
  makeTable(p.path("m_rhlas18_4.dbf"), f,
            {{{"rok", N(2019)}, {"_poc_stran", N(1)}, {"_rc_a", C("850101")}, {"_priez", C("A")},
              {"_prij_c", N(99.5)}, {"_prij_d", C("50")}, {"_nedopl_z", C("-")}, {"_nedopl_c", N(-7)}},
             {{"rok", N(2019)}, {"_priez", C("B")}, {"_prij_c", N(5)}, {"_nedopl_c", N(3)}}});
  p.run("z_roc_rok", N(2019));
  trav::statements::m_fdf_rhlas18_4(p.path("out.fdf"));
  const std::string out = p.out();
  // For A, 99.5 is rounded to 100 while the cents field still shows the stored "50", and an amount
  // left blank in the table is written as 0.
  const std::string slot1 =
      "\t  << /V (100)/T (3c)>>\r\n\t  << /V (50)/T (3cd)>>\r\n\r\n\t  << /V (0)/T (4a)>>\r\n";
  const std::string slot2 = "\t  << /V ()/T (3c)>>\r\n\t  << /V ()/T (3cd)>>\r\n\r\n\t  << /V ()/T (4a)>>\r\n";
  EXPECT_NE(out.find(slot1), std::string::npos);
  // The search starts at B's name, so the empty fields found cannot belong to the slot before it.
  EXPECT_NE(out.find(slot2, out.find("(B)/T (2a)")), std::string::npos);
  // The sign has a field of its own, yet the amount keeps its minus as well: "-" is followed by
  // -7. The closing bracket shows that these are the last fields of the slot.
  EXPECT_NE(out.find("\t  << /V (-)/T (13z)>>\r\n\t  << /V (-7)/T (13)>>\r\n\t  << /V ()/T (13d)>>\r\n\t]\r\n"),
            std::string::npos);
  EXPECT_NE(out.find("    /F (Hlasenie19-4-print.pdf)\r\n"), std::string::npos);
  EXPECT_EQ(out.find("/T (4-01)"), std::string::npos);
}

namespace {
Fields confirmationFields() {
  using xb::dbf::field;
  return {field("cis_rod", 'C', 11),    field("d_nar", 'D', 8),       field("priezvisko", 'C', 20),
          field("meno", 'C', 15),       field("titul", 'C', 10),      field("titul_za", 'C', 10),
          field("trv_ulica", 'C', 20),  field("t_cislo", 'C', 6),     field("trv_psc", 'C', 6),
          field("trv_mesto", 'C', 20),  field("trv_stat", 'C', 15),   field("dan_roc", 'N', 12, 2),
          field("dan_bon_na", 'N', 12, 2), field("r15", 'N', 12, 2),  field("dan_zniz", 'N', 12, 2),
          field("r21_nedopl", 'N', 12, 2)};
}
// Supplies what the confirmation takes from outside its table: the year and dates, the preparer's
// name, the firm's settings and the application object.
void confirmationRun(Payroll& p) {
  p.run("z_roc_rok", N(2018));
  p.run("m_tldat", D(2019, 4, 3));
  // The two dates differ on purpose: the fifty-employee test expects day 28, which comes from
  // e_tldat and not from m_tldat.
  p.run("e_tldat", D(2019, 2, 28));
  p.run("m_tl_vyhotovil", C(" Mzdová čierna "));
  p.run("m_fo_priezvisko", C("Malý "));
  p.run("m_fo_meno", C("Jozef"));
  p.run("m_fo_titul", C("Mgr."));
  for (auto [n, v] : std::vector<std::pair<std::string, std::string>>{
           {"f_dic", "2020111222 "}, {"f_nazov", "Firma (SK)"}, {"f_dopna", " s.r.o."}, {"f_ulica", "Dlhá"},
           {"f_cdomu", "7"}, {"f_psc", "010 01"}, {"f_sidlo", "Martin"}})
    p.setting(n, C(v));
  // This application object has no user name filled in, so the preparer's name set above is the
  // one available.
  xb::vars().declarePublic("oapp").value = Value::object(std::make_shared<trav::startapp>());
}
}  // namespace

// The second employee has a birth date but no birth number, and between them the rows cover cents,
// negative amounts and columns left blank.
TEST(PayrollFdf, ConfirmationOfTaxPaidMatchesTheGoldenFile) {
  Payroll p;
  makeTable(p.path("m_rzapl17.dbf"), confirmationFields(),
            {{{"cis_rod", C("850101/123")}, {"d_nar", D(1985, 1, 1)}, {"priezvisko", C("Kováč (ml.)")},
              {"meno", C("Ján")}, {"titul", C("Ing.")}, {"titul_za", C("PhD.")}, {"trv_ulica", C("Hlavná")},
              {"t_cislo", C("12")}, {"trv_psc", C("010 01")}, {"trv_mesto", C("Žilina")}, {"trv_stat", C("SR")},
              {"dan_roc", N(1234.99)}, {"r15", N(-12.75)}, {"dan_zniz", N(5)}, {"r21_nedopl", N(40.1)}},
             {{"d_nar", D(1975, 9, 7)}, {"priezvisko", C("Nový")}, {"meno", C("Peter")}, {"dan_roc", N(10)},
              {"r21_nedopl", N(-1)}}});
  confirmationRun(p);
  trav::statements::m_fdf_rzapl18_50(p.path("out.fdf"));
  EXPECT_EQ(p.out(), golden("potvrdenie18_p50.fdf"));
  EXPECT_TRUE(p.boxes().empty());
  // the logged-in user's name comes before the preparer's
  auto app = std::make_shared<trav::startapp>();
  // The parentheses in the user name show that this text is escaped like the table's: in the file
  // both carry a backslash.
  app->cuzivatel = "Eva (admin)";
  xb::vars().declarePublic("oapp").value = Value::object(app);
  trav::statements::m_fdf_rzapl18_50(p.path("out.fdf"));
  EXPECT_NE(p.out().find("\t<</T(pvypracoval)/V(Eva \\(admin\\))>>\r\n"), std::string::npos);
}

// Covers both ends: a table without employees still has to give a complete file, and one employee
// too many has to be dropped with a notice.
TEST(PayrollFdf, ConfirmationKeepsTheFirstFiftyEmployees) {
  for (size_t n : {0u, 51u}) {
    Payroll p;
    std::vector<Cells> rows;
    for (size_t i = 1; i <= n; ++i)
      rows.push_back({{"cis_rod", C("800101/" + std::to_string(1000 + i))}, {"priezvisko", C("Z" + std::to_string(i))}});
    makeTable(p.path("m_rzapl17.dbf"), confirmationFields(), rows);
    confirmationRun(p);
    trav::statements::m_fdf_rzapl18_50(p.path("out.fdf"));
    const std::string out = p.out();
    // Both the number of employee groups and the pocet field follow the employees written, not the
    // rows found: 51 rows give 50.
    const size_t groups = std::min<size_t>(n, 50);
    EXPECT_EQ(count(out, ")/Kids["), groups);
    EXPECT_NE(out.find("\t<</T(pocet)/V(" + std::to_string(groups) + ")>>\r\n"), std::string::npos);
    // The parentheses make this match the whole value, and it has to hold for both sizes.
    EXPECT_EQ(out.find("(Z51)"), std::string::npos);
    if (n) {
      EXPECT_NE(out.find("\r\n\t<</T(50)/Kids[\r\n"), std::string::npos);
      EXPECT_NE(out.find("(Z50)"), std::string::npos);
      ASSERT_EQ(p.boxes().size(), 1u);
      // 51 rows less the 50 places leave one employee to report.
      EXPECT_EQ(p.boxes()[0].text, "Do potvrdenia sa zmestí 50 zamestnancov, vynechaných zamestnancov: 1");
    } else {
      // head, employer and closing blocks only
      EXPECT_NE(out.find("/V(Slovensko)>>\r\n\r\n\t<</T(pdatum_den)/V(28)>>"), std::string::npos);
      EXPECT_TRUE(p.boxes().empty());
    }
    EXPECT_EQ(out.substr(out.size() - 9), ">>\r\n%%EOF");
  }
}

namespace {
Fields declarationFields() {
  using xb::dbf::field;
  return {field("cis_rod", 'C', 11),     field("d_nar", 'D', 8),        field("priezvisko", 'C', 20),
          field("meno", 'C', 15),        field("titul", 'C', 10),       field("titul_za", 'C', 10),
          field("t_ulica", 'C', 20),     field("t_cislo", 'C', 6),      field("trv_psc", 'C', 6),
          field("trv_mesto", 'C', 20),   field("trv_stat", 'C', 15),    field("trv_tel", 'C', 15),
          field("dan_zapl_vyp", 'N', 12, 2), field("dan_zapl", 'N', 12, 2), field("rvyhl_ico", 'C', 10),
          field("rvyhl_forma", 'C', 10), field("rvyhl_nazov", 'C', 30), field("rvyhl_ulica", 'C', 20),
          field("rvyhl_cislo", 'C', 6),  field("rvyhl_psc", 'C', 6),    field("rvyhl_sidlo", 'C', 20)};
}
// One complete declarant in which most texts contain something to trim, escape or encode. Tests
// that need a gap blank out single cells of this row.
Cells declarant() {
  return {{"cis_rod", C("850101/123")}, {"d_nar", D(1985, 1, 1)}, {"priezvisko", C("Kováč (ml.)")},
          {"meno", C("Ján")}, {"titul", C(" Ing.")}, {"titul_za", C("PhD.")}, {"t_ulica", C("Hlavná")},
          {"t_cislo", C("12/a")}, {"trv_psc", C("010 01")}, {"trv_mesto", C("Žilina")}, {"trv_stat", C("SR")},
          {"trv_tel", C(" 0905 123 456")}, {"dan_zapl_vyp", N(100.5)}, {"dan_zapl", N(12.75)},
          {"rvyhl_ico", C("00123456")}, {"rvyhl_forma", C("n.o.")}, {"rvyhl_nazov", C("Nadácia čistá")},
          {"rvyhl_ulica", C("Krátka")}, {"rvyhl_cislo", C("3")}, {"rvyhl_psc", C("040 01")},
          {"rvyhl_sidlo", C("Košice")}};
}
// Has to be called after the Payroll fixture exists, since the table goes into its folder. The
// year is 2017, with both print dates in 2018.
void declarationRun(Payroll& p, const std::vector<Cells>& rows) {
  makeTable(p.path("m_rvyhl17.dbf"), declarationFields(), rows);
  p.run("z_roc_rok", N(2017));
  p.run("m_tldat", D(2018, 4, 3));
  p.run("e_tldat", D(2018, 1, 5));
}
}  // namespace

TEST(PayrollFdf, DeclarationFormsMatchTheGoldenFile) {
  const std::string g18 = golden("vyhlasenie18_1.fdf");
  // the 2017 form lacks only the empty field and names its own PDF
  std::string g17 = g18;
  const std::string vsplnam = "\t<< /V ()/T (vsplnam)>>\r\n";
  // If the golden no longer contained this line, find would give npos and erase would throw, so
  // the test cannot pass by comparing two unchanged texts.
  g17.erase(g17.find(vsplnam), vsplnam.size());
  // The 18 is the length of the name being replaced, VyhlasenieV2Pv18_1.
  g17.replace(g17.find("VyhlasenieV2Pv18_1"), 18, "VyhlasenieV2Pv17_1");
  struct Case {
    void (*program)(const std::string&);
    // A reference to g18 or g17, both of which are declared before this array and outlive it.
    const std::string& want;
  } cases[] = {{&trav::statements::m_fdf_rvyhl18, g18}, {&trav::statements::m_fdf_rvyhl17, g17}};
  for (const auto& c : cases) {
    Payroll p;
    declarationRun(p, {declarant()});
    c.program(p.path("out.fdf"));
    EXPECT_EQ(p.out(), c.want);
  }
}

// An empty birth number is still written at its full width, as six and four blanks, and the birth
// date fills the fields after it. Past the last row the date is empty too and comes out as 00, 00
// and 0.
TEST(PayrollFdf, DeclarationWithoutBirthNumberOrPastTheLastRow) {
  struct Case {
    bool pastEnd;
    std::string v01, v02;
  } cases[] = {
      {false, "\t<< /V (      )/T (v01_a)>>\r\n\t<< /V (    )/T (v01_b)>>\r\n\r\n",
       "\t<< /V (07)/T (v02_den)>>\r\n\t<< /V (09)/T (v02_mesiac)>>\r\n\t<< /V (1975)/T (v02_rok)>>\r\n"},
      {true, "\t<< /V (      )/T (v01_a)>>\r\n\t<< /V (    )/T (v01_b)>>\r\n\r\n",
       "\t<< /V (00)/T (v02_den)>>\r\n\t<< /V (00)/T (v02_mesiac)>>\r\n\t<< /V (0)/T (v02_rok)>>\r\n"},
  };
  for (const auto& c : cases) {
    Payroll p;
    Cells row = declarant();
    row["cis_rod"] = C("");
    // The 7th of September 1975 tests the leading zeros, giving 07 and 09.
    row["d_nar"] = D(1975, 9, 7);
    declarationRun(p, {row});
    // The table is opened under the alias the program uses and placed on a record beforehand,
    // because the declaration is made for the current record and the test has to control which one
    // that is.
    xb::Cursor& t = xb::session().use([&] {
      xb::UseOptions o;
      o.table = p.path("m_rvyhl17.dbf");
      o.alias = "m_rvyhl17";
      o.newArea = true;
      return o;
    }());
    // The table has one row, so a single skip moves past the end, where the columns read as blank.
    if (c.pastEnd) t.skip(1);
    trav::statements::m_fdf_rvyhl18(p.path("out.fdf"));
    const std::string out = p.out();
    EXPECT_NE(out.find(c.v01 + c.v02), std::string::npos) << c.pastEnd;
    // The consent mark does not depend on the record and is there even past the last row.
    EXPECT_NE(out.find("\t<< /V (x)/T (vsuhlasim)>>\r\n"), std::string::npos);
    EXPECT_NE(out.find(c.pastEnd ? "\t<< /V ()/T (v03)>>" : "\t<< /V (Kov\xe1\\226 \\(ml.\\))/T (v03)>>"),
              std::string::npos);
  }
}

TEST(PayrollFdf, AnEarlierFileIsReplacedWholeAndAFailedWriteLeavesIt) {
  Payroll p;
  declarationRun(p, {declarant()});
  // The earlier text is much shorter than the declaration and has nothing in common with it, so
  // any remnant would break the comparison.
  xbtest::writeFile(p.path("out.fdf"), "an earlier declaration");
  trav::statements::m_fdf_rvyhl18(p.path("out.fdf"));
  EXPECT_EQ(p.out(), golden("vyhlasenie18_1.fdf"));
  // a folder that cannot take the file: an error for the caller, nothing half-written left behind
  EXPECT_THROW(trav::statements::m_fdf_rvyhl18(p.path("chyba/out.fdf")), xb::Error);
  EXPECT_EQ(p.out(), golden("vyhlasenie18_1.fdf"));
  // Looks through the firm folder for names containing .part, which would be a file begun and not
  // completed.
  for (const auto& e : std::filesystem::directory_iterator(p.path("")))
    EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
}

// Checks the replacement from outside: while another process keeps writing, a reader may see the
// earlier text or the complete declaration, but nothing in between.
TEST(PayrollFdf, AReaderBesideAWriterThatIsKilledSeesOnlyWholeFiles) {
  Payroll p;
  declarationRun(p, {declarant()});
  const std::string want = golden("vyhlasenie18_1.fdf"), earlier = "an earlier declaration";
  const std::string target = p.path("out.fdf");
  xbtest::writeFile(target, earlier);
  // a second process writes the declaration again and again until it is killed
  const pid_t child = ::fork();
  if (child == 0) {
    // The loop must not end: a child that left it would carry on with the rest of this test and
    // those after it.
    for (;;) trav::statements::m_fdf_rvyhl18(target);
  }
  // Needed before the kill below: fork reports failure as -1, and kill with -1 would signal every
  // process this user may signal.
  ASSERT_GT(child, 0);
  size_t seenNew = 0, torn = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Stops after 200 complete reads, or after five seconds so that a stuck writer cannot hang the
  // test.
  while (seenNew < 200 && std::chrono::steady_clock::now() < until) {
    // A target that is gone for a moment reads as "<missing>", which is neither text and therefore
    // counts as torn.
    const std::string now = fileText(target);
    if (now == want)
      ++seenNew;
    else if (now != earlier)
      ++torn;
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(torn, 0u);
  // Without this the test would also pass if the child never managed to write anything.
  EXPECT_GT(seenNew, 0u);
  const std::string last = fileText(target);
  // The kill may come in the middle of a write. The declaration had already replaced the earlier
  // text, so the target must still hold a complete one.
  EXPECT_EQ(last, want);
  // this process writes over whatever the killed one left
  trav::statements::m_fdf_rvyhl18(target);
  EXPECT_EQ(p.out(), want);
}

// Each round sets up a run that would otherwise work and takes away one public variable, so the
// error can come only from that one.
TEST(PayrollFdf, AMissingRunValueOrExportFormEndsTheRunWithoutAFile) {
  for (const char* missing : {"z_roc_rok", "m_rdanpdf"}) {
    Payroll p;
    makeTable(p.path("m_rhlas18_3.dbf"), reportIIIFields(), reportIIIRows());
    p.run("z_roc_rok", N(2019));
    // Released after the setup, since the fixture itself declares m_rdanpdf and the line before
    // declares the year.
    xb::vars().release(missing);
    EXPECT_THROW(trav::statements::m_fdf_rhlas18_3(p.path("out.fdf")), xb::Error) << missing;
    // The output must not even be created, so the missing value has to be noticed before anything
    // is put in place.
    EXPECT_EQ(p.out(), "<missing>") << missing;
  }
}
