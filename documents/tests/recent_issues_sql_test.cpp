// The recent issues picker on a firm kept on SQL Server, against the
// stand-in: the issues of the last 30 days to the customer from the
// warehouse, newest first, the archive of the previous year asked under a
// checked, bracketed name, and a pick filling the credit-note line.
#include <gtest/gtest.h>

#include "books/udajefaktury.h"
#include "documents/recent_issues.h"
#include "sqldata/tests/sqldata_test_util.h"
#include "xbase/data/session.h"
#include "xbase/odbc/odbc.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/value/date.h"
#include "xbase/vars/vars.h"

namespace {

using namespace trav;
using xb::Value;

// A firm with a current database and two yearly archives, with today fixed at 15 March 2026. Five
// issues differ by age, warehouse or customer, so that for customer 0007 and warehouse 001 only D1
// and D5 qualify.
struct IssueFirm : sqltest::SqlEnv {
  std::shared_ptr<udajefaktury> fa = std::make_shared<udajefaktury>();
  // `carryOver` is the date of the opening receipt from which the picker works out the archive
  // year; an empty string leaves the receipt out.
  explicit IssueFirm(const std::string& carryOver = "2026-01-01") {
    xb::os::setDefaultFolder(dir.str());
    xb::rt().clock.setFixed(xb::datetimeFrom(xb::julianFromYmd(2026, 3, 15), 10 * 3600000));
    // the archives of 2024 and 2025 on the same server
    for (const char* year : {"24", "25"}) server->addDatabase(std::string("FIRMA1_s") + year, dir.str(std::string("firma1_s") + year + ".db"));
    connectFirm();
    // The archive names are built from this firm name, so it has to match the databases added
    // above.
    app->caktfirma = "FIRMA1";
    // The empty prefix creates the tables in the current database, the other two in the archives,
    // all with the same columns.
    for (const char* db : {"", "[FIRMA1_s24].dbo.", "[FIRMA1_s25].dbo."}) {
      run(std::string("CREATE TABLE ") + db + "skl_dokl (id_dl varchar(14), dod_list varchar(10), datum datetime, pr_vyd varchar(1), "
          "druh_poh varchar(2), sklad varchar(3), partner varchar(4), faktura varchar(24), archiv varchar(10))");
      run(std::string("CREATE TABLE ") + db + "skl_poh (id_dl varchar(14), skl_cislo varchar(6), mnozstvo numeric(10,3), pr_cena numeric(14,3))");
    }
    if (!carryOver.empty())
      run("INSERT INTO skl_dokl VALUES ('PS', 'PS1', '" + carryOver + "', 'P', '07', '001', '', '', '')");
    // id, number, date, warehouse, partner, invoice; a line of the item.
    issue("D1", "V10", "2026-02-13", "001", "0007", "FA10", 5, 2.5);  // 30 days old
    issue("D2", "V11", "2026-02-12", "001", "0007", "FA11", 1, 2.5);  // 31 days old
    issue("D3", "V12", "2026-03-10", "002", "0007", "FA12", 1, 2.5);  // another warehouse
    issue("D4", "V13", "2026-03-11", "001", "0008", "FA13", 1, 2.5);  // another customer
    issue("D5", "V14", "2026-03-14", "001", "0007", "FA14", 3, 4.0);
    run("INSERT INTO skl_poh VALUES ('D5', '000012', 1, 4.0)");  // a second line of the item
    fa->set("sklad", Value::character("001"));
    fa->set("partner", Value::character("0007"));
    // The invoice data is published under the name `fa` before any picker opens; the tests later
    // change the same object through f.fa.
    xb::vars().declarePublic("fa").value = Value::object(fa);
    xb::Cursor& skv = xb::session().createCursor(
        "skv", xb::parseFieldList("sklcis C(6), mnozstvo N(10,3), povmnoz N(10,3), cena N(12,3), cenasdph N(12,3), "
                                  "dan N(2), rez_text1 C(10), rez_text2 C(24)"));
    // The credit-note line holds the item the picker searches for, and its rate of 20 is what
    // later turns 2.5 into 3.0.
    skv.appendRow(xb::Row().set("sklcis", Value::character("000012")).set("dan", Value::number(20)));
    server->clearSent();  // what the picker sends, not the fixture
  }
  // An issue of the item in this database or in the archive `db` ("[name].dbo.").
  void issue(const std::string& id, const std::string& no, const std::string& date, const std::string& whs,
             const std::string& partner, const std::string& invoice, double q, double price, const std::string& db = "") {
    // Writes a header and one line of item 000012, both into the same database. The fixed 'V'
    // marks it as an issue.
    run("INSERT INTO " + db + "skl_dokl VALUES ('" + id + "', '" + no + "', '" + date + "', 'V', '02', '" + whs + "', '" + partner +
        "', '" + invoice + "', '')");
    run("INSERT INTO " + db + "skl_poh VALUES ('" + id + "', '000012', " + std::to_string(q) + ", " + std::to_string(price) + ")");
  }
};

// Window type 0 makes the form modeless, so Show returns and the test can go on working with it. A
// null result means that the form refused to open.
std::shared_ptr<s_vydajkar> openPicker() {
  auto p = std::make_shared<s_vydajkar>();
  p->WindowType = 0;
  if (!p->Show()) return nullptr;
  return p;
}

// Reads the list inside the picker's own session and goes back to the top, so that the picker
// stands on its first row afterwards.
std::vector<std::string> listed(s_vydajkar& p) {
  std::vector<std::string> out;
  ui::FormSession in(&p);
  xb::Cursor& c = xb::session().need("_vydpol");
  for (c.goTop(); !c.eof(); c.skip()) out.push_back(xb::alltrim(c.get("dod_list").str()));
  c.goTop();
  return out;
}

TEST(RecentIssues, ListsTheLastThirtyDaysOfTheCustomersIssuesNewestFirstAndAsksLastYearsArchive) {
  IssueFirm f;
  // last year's archive still holds issues of this year's first weeks
  f.issue("A7", "A7", "2026-02-20", "001", "0007", "FA7", 1, 1, "[FIRMA1_s25].dbo.");
  // Too old: thirty days before 15 March is 13 February, so 1 February falls out even though the
  // right archive is asked.
  f.issue("A6", "A6", "2026-02-01", "001", "0007", "FA6", 1, 1, "[FIRMA1_s25].dbo.");
  f.issue("A8", "A8", "2026-02-21", "001", "0007", "FA8", 1, 1, "[FIRMA1_s24].dbo.");  // not the archive asked
  // The inserts above name the archive's tables as well and would be counted by sentWith below.
  f.server->clearSent();
  auto p = openPicker();
  ASSERT_TRUE(p);
  // D5 has two lines of the item and so appears twice. A7 of 20 February, from the archive, sorts
  // between the current issues of 14 March and 13 February.
  EXPECT_EQ(listed(*p), (std::vector<std::string>{"V14", "V14", "A7", "V10"}));
  auto archive = f.sentWith("[FIRMA1_s25].dbo.skl_poh");
  // A single statement asks the archive, with its parameters in the order item, customer,
  // warehouse.
  ASSERT_EQ(archive.size(), 1u);
  ASSERT_EQ(archive[0].params.size(), 3u);
  EXPECT_EQ(xb::alltrim(archive[0].params[0].value.str()), "000012");
  EXPECT_EQ(xb::alltrim(archive[0].params[1].value.str()), "0007");
  EXPECT_EQ(xb::alltrim(archive[0].params[2].value.str()), "001");
  EXPECT_EQ(archive[0].sql.find("0007"), std::string::npos) << "the values stay parameters";
  EXPECT_EQ(p->grdgrid_.ColumnCount(), 5);
  p->Release();
}

TEST(RecentIssues, TheArchiveYearFollowsTheCarryOverReceiptOrTheYearBeforeToday) {
  struct Case {
    const char* carry;
    const char* archive;
  };
  // A receipt of 1 January 2025 means that the current data begin with 2025, so the archive is
  // 2024. One dated 5 January is not taken as the carry-over, and like a missing receipt it leads
  // to the year before today, 2025.
  for (Case c : {Case{"2025-01-01", "[FIRMA1_s24]"}, Case{"2025-01-05", "[FIRMA1_s25]"}, Case{"", "[FIRMA1_s25]"}}) {
    SCOPED_TRACE(c.carry);
    IssueFirm f(c.carry);
    auto p = openPicker();
    ASSERT_TRUE(p);
    EXPECT_EQ(f.sentWith(std::string(c.archive) + ".dbo.").size(), 1u);
    p->Release();
  }
  EXPECT_EQ(s_vydajkar::archiveDatabase("FIRMA1", 2025), "[FIRMA1_s25]");
  // The year is cut to two digits and keeps its leading zero.
  EXPECT_EQ(s_vydajkar::archiveDatabase("FIRMA1", 2009), "[FIRMA1_s09]");
  // A name with characters beyond an identifier gives an empty result instead of being quoted, and
  // so does an empty name.
  EXPECT_EQ(s_vydajkar::archiveDatabase("F1]; DROP TABLE x --", 2025), "");
  EXPECT_EQ(s_vydajkar::archiveDatabase("", 2025), "");
  // A firm name that is no identifier: the archive is not asked at all.
  IssueFirm f;
  f.app->caktfirma = "F1]x";
  auto p = openPicker();
  ASSERT_TRUE(p);
  EXPECT_TRUE(f.sentWith("F1]x").empty());
  // The current database is still listed: two lines of V14 and one of V10.
  EXPECT_EQ(listed(*p).size(), 3u);
  p->Release();
}

TEST(RecentIssues, APickFillsTheLineAndLimitsTheQuantityToTheIssued) {
  struct Case {
    double before, after;
  };
  // Returned quantities are negative and V10 issued 5 pieces. A return of 2 stays, 7 is cut to 5,
  // and an empty quantity takes the whole 5.
  for (Case c : {Case{-2, -2}, Case{-7, -5}, Case{0, -5}}) {
    SCOPED_TRACE(c.before);
    // Each case gets its own firm, because the pick writes into the `skv` line.
    IssueFirm f;
    {
      xb::Cursor& skv = xb::session().need("skv");
      skv.replace("mnozstvo", Value::number(c.before));
      skv.replace("povmnoz", Value::number(c.before));
    }
    auto p = openPicker();
    ASSERT_TRUE(p);
    {
      ui::FormSession in(p.get());
      // The archives are empty in this test, so the order is V14, V14, V10 and the third row is
      // the one wanted.
      xb::session().need("_vydpol").go(3);  // V10: 5 pieces at 2.5
    }
    p->Cmdvyber.press();
    EXPECT_TRUE(p->released());
    // Unload is called directly to read the form's return value, which is true after a pick.
    EXPECT_TRUE(p->Unload().asBool());
    xb::Cursor& skv = xb::session().need("skv");
    EXPECT_EQ(xb::alltrim(skv.get("rez_text2").str()), "FA10");
    EXPECT_EQ(xb::alltrim(skv.get("rez_text1").str()), "V10");
    EXPECT_DOUBLE_EQ(skv.get("cena").toDouble(), 2.5);
    // 2.5 plus the line's 20 percent tax.
    EXPECT_DOUBLE_EQ(skv.get("cenasdph").toDouble(), 3.0);
    EXPECT_DOUBLE_EQ(skv.get("mnozstvo").toDouble(), c.after);
    EXPECT_DOUBLE_EQ(skv.get("povmnoz").toDouble(), c.after);
  }
}

TEST(RecentIssues, WithoutACustomerThePickerStopsAndADbfFirmListsNothing) {
  IssueFirm f;
  f.fa->set("partner", Value::character("    "));
  // The blank customer stops the form while it opens, so the message box is the only trace of it.
  EXPECT_FALSE(openPicker());
  auto boxes = f.shownOf("MESSAGEBOX");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Nemáte vybraného odberateľa !");
  EXPECT_EQ(boxes[0].title, "Kontrola partnera");
  // The mask keeps only the icon bits of the box type, so the buttons do not matter here.
  EXPECT_EQ(boxes[0].type & 0x70, xb::mb::IconStop);

  f.fa->set("partner", Value::character("0007"));
  f.app->lsql = false;
  // Empties the record, so that the check below sees only what the second picker sends.
  f.server->clearSent();
  auto p = openPicker();
  ASSERT_TRUE(p);
  // With lsql off the picker still opens, but its list is empty and nothing goes to the server.
  EXPECT_TRUE(listed(*p).empty());
  EXPECT_TRUE(f.server->sent().empty());
  p->Release();
}

}  // namespace
