// The repair-order exchange over the centre's SQL Server (the stand-in): the
// branch's export hook keeps each order once in its latest state and keeps
// the old rows when a deletion is refused; the centre's import hook copies,
// writes the files for the merge and deletes exactly what it copied; the whole
// exchange through the communication run.
#include <gtest/gtest.h>

#include "frame/opendbf.h"
#include "transfer/tests/opravy_test_util.h"
#include "transfer/tests/travkom_test_util.h"
#include "xbase/ui/events.h"

#include <algorithm>

using namespace opravytest;
using trav::trav_kom;
using Rows = std::vector<std::vector<std::string>>;

namespace {

const char* kSqlPassword = "tajne-sql-heslo";

// The branch's orders; `state` is the state of order 000123, which has
// `items` items. No export date: every order of the guarantor goes.
void branch(const std::string& firm, const std::string& state, int items) {
  fs::remove(firm + "/dexpzak7.mem");
  for (const char* a : {"zakazka", "o_polozky", "o_dokl", "druh_skl", "qexzak", "qexpol", "qexdok", "datalist"})
    if (xb::session().used(a)) xb::session().closeAlias(a);
  table(firm + "/zakazka.dbf", orderFields(),
        {order("000123", "AB", "N", ED(), ED(), D(2025, 2, 8), ED(), ET(), 100, 120, state),
         order("000126", "AB", "N", ED(), ED(), ED(), ED(), T(2025, 3, 1, 10, 0))});
  std::vector<std::vector<Value>> lines;
  for (int i = 0; i < items; ++i) lines.push_back(item("000123", "K1", "", "Diel " + std::to_string(i), 10 + i));
  lines.push_back(item("000126", "K1", "", "Iny", 5));
  table(firm + "/o_polozky.dbf", itemFields(), lines);
  table(firm + "/o_dokl.dbf", docFields(),
        {{C("000123"), C("000123"), C(""), C("X"), C(state)}, {C("000126"), C("000126"), C(""), C("Y"), C("P")}});
  table(firm + "/druh_skl.dbf", cardFields(), {{C("K1"), C("Diel"), C("Náhradný diel")}});
}

Link sqlLink(const std::string& kod = "QX") {
  Link l;
  l.typprenosu = "SQL_";
  l.sqlserver = "centrum";
  l.sqluser = "pobocka";
  l.sqlpass = kSqlPassword;
  l.sqldata = "opravy";
  l.kod = kod;
  l.scenar = "ZC";
  return l;
}

bool sentHasLiteral(const xb::odbc::testing::StandIn& s, const std::string& text) {
  for (const auto& st : s.sent())
    if (st.sql.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace

TEST(OpravySql, ExportKeepsEachOrderOnceAndOldRowsOnARefusedDeletion) {
  Env e;
  Centre c(e.dir.str("opravy.db"));
  auto form = std::make_shared<trav_kom>();
  writeLinks(e.firm, {sqlLink()});
  e.row(7);

  // a first export that cannot fill its second table leaves no exchange table
  bool refuseFill = true;
  c.server->fault(R"(^\s*DELETE FROM \[exp_o_dokl\]\s*$)", [&](const std::smatch&, std::vector<xb::odbc::Param>&) {
    return refuseFill ? std::optional<xb::odbc::Outcome>(xb::odbc::Outcome::failure("Permission denied", "42000", 229)) : std::nullopt;
  });
  branch(e.firm, "P", 3);
  EXPECT_FALSE(trav::sendopravy(*form));
  EXPECT_FALSE(c.query("SELECT * FROM exp_zakazka").ok);
  EXPECT_FALSE(fs::exists(e.firm + "/dexpzak7.mem"));
  refuseFill = false;

  ASSERT_TRUE(trav::sendopravy(*form)) << e.allMessages();
  EXPECT_EQ(c.rows("SELECT zakazka, stav FROM exp_zakazka ORDER BY zakazka"),
            (Rows{{"B1000123", "P"}, {"B1000126", "P"}}));
  EXPECT_EQ(c.rows("SELECT zakazka, count(*) FROM exp_o_polozky GROUP BY zakazka ORDER BY zakazka"),
            (Rows{{"B1000123", "3"}, {"B1000126", "1"}}));
  EXPECT_EQ(c.rows("SELECT id_obj, doklad FROM exp_o_dokl ORDER BY id_obj"),
            (Rows{{"B1000123", "B1000123"}, {"B1000126", "B1000126"}}));
  EXPECT_EQ(c.rows("SELECT count(*) FROM exp_zakazka WHERE id_riadok IS NULL"), (Rows{{"0"}}));
  EXPECT_TRUE(fs::exists(e.firm + "/dexpzak7.mem"));

  // the order again in a new state with fewer items: its rows only once, new
  branch(e.firm, "R", 2);
  ASSERT_TRUE(trav::sendopravy(*form)) << e.allMessages();
  EXPECT_EQ(c.rows("SELECT zakazka, stav FROM exp_zakazka ORDER BY zakazka"),
            (Rows{{"B1000123", "R"}, {"B1000126", "P"}}));
  EXPECT_EQ(c.rows("SELECT zakazka, count(*) FROM exp_o_polozky GROUP BY zakazka ORDER BY zakazka"),
            (Rows{{"B1000123", "2"}, {"B1000126", "1"}}));
  EXPECT_EQ(c.rows("SELECT id_obj, stav FROM exp_o_dokl ORDER BY id_obj"),
            (Rows{{"B1000123", "R"}, {"B1000126", "P"}}));

  // a refused deletion (the driver's error on demand): nothing inserted,
  // nothing of the centre's lost
  c.server->fault(R"(^\s*DELETE FROM \[exp_o_dokl\])", [](const std::smatch&, std::vector<xb::odbc::Param>&) {
    return xb::odbc::Outcome::failure("The DELETE statement conflicted", "23000", 547);
  });
  branch(e.firm, "K", 1);
  EXPECT_FALSE(trav::sendopravy(*form));
  EXPECT_EQ(c.rows("SELECT zakazka, stav FROM exp_zakazka ORDER BY zakazka"),
            (Rows{{"B1000123", "R"}, {"B1000126", "P"}}));
  EXPECT_EQ(c.rows("SELECT zakazka, count(*) FROM exp_o_polozky GROUP BY zakazka ORDER BY zakazka"),
            (Rows{{"B1000123", "2"}, {"B1000126", "1"}}));

  // order numbers and the password never stand in a statement; no log holds it
  EXPECT_FALSE(sentHasLiteral(*c.server, "000123"));
  EXPECT_FALSE(sentHasLiteral(*c.server, kSqlPassword));
  EXPECT_EQ(e.allMessages().find(kSqlPassword), std::string::npos) << e.allMessages();
}

TEST(OpravySql, CentreImportMergesAndDeletesOnlyWhatItCopied) {
  Env e;
  Centre c(e.dir.str("opravy.db"));
  auto form = std::make_shared<trav_kom>();
  // the branch sends its orders
  writeLinks(e.firm, {sqlLink()});
  e.row(7);
  branch(e.firm, "R", 2);
  ASSERT_TRUE(trav::sendopravy(*form)) << e.allMessages();
  for (const char* a : {"zakazka", "o_polozky", "o_dokl", "druh_skl", "v_terminal"})
    if (xb::session().used(a)) xb::session().closeAlias(a);

  // the centre: an older state of the branch's order and one of its own
  std::string centre = e.dir.str("CENTRUM");
  fs::create_directories(centre);
  xb::os::setDefaultFolder(centre);
  table(centre + "/zakazka.dbf", orderFields(),
        {order("B1000123", "AB", "N", D(2025, 1, 1), ED(), D(2025, 1, 1), ED(), ET(), 1, 1, "P"),
         order("C0001", "AB", "N", ED(), ED(), D(2025, 1, 2), ED(), ET(), 7, 7, "P")});
  table(centre + "/o_polozky.dbf", itemFields(),
        {item("B1000123", "K1", "", "Stary 1", 1), item("B1000123", "K1", "", "Stary 2", 1),
         item("B1000123", "K1", "", "Stary 3", 1), item("C0001", "K1", "", "Vlastny", 1)});
  table(centre + "/o_dokl.dbf", docFields(), {});
  Link none = sqlLink("XXX");
  none.id_prenos = 1;
  writeLinks(centre, {none});
  EXPECT_FALSE(trav::impopravy(*form));  // no QVARO or ZUDO link
  Link mine = sqlLink("QVARO SK");
  mine.id_prenos = 2;
  writeLinks(centre, {none, mine});

  const Rows orderBefore = fileRows(centre + "/zakazka.dbf", {"zakazka", "stav"});
  // a copy that fails: "Problem...", the centre's tables as they were
  c.refuseCopy = true;
  EXPECT_FALSE(trav::impopravy(*form));
  EXPECT_NE(e.allMessages().find("|Problem..."), std::string::npos) << e.allMessages();
  for (const char* a : {"zakazka", "o_polozky", "o_dokl"})
    if (xb::session().used(a)) xb::session().closeAlias(a);
  EXPECT_EQ(fileRows(centre + "/zakazka.dbf", {"zakazka", "stav"}), orderBefore);
  EXPECT_TRUE(trav::opravyStandInCalls().empty());
  c.refuseCopy = false;

  // a read that fails after the first file was written: no file is left for
  // the merge and the exchange tables keep every row
  const Rows sentBefore = c.rows("SELECT zakazka FROM exp_zakazka ORDER BY zakazka");
  bool failRead = true;
  c.server->fault(R"(^\s*SELECT \* FROM \[#tmp_edok\])", [&](const std::smatch&, std::vector<xb::odbc::Param>&) {
    return failRead ? std::optional<xb::odbc::Outcome>(xb::odbc::Outcome::failure("Communication link failure", "08S01", 0)) : std::nullopt;
  });
  EXPECT_FALSE(trav::impopravy(*form));
  EXPECT_FALSE(fs::exists(xb::os::resolve(form->Zalimp->get("cadrrozpak").str() + "\\zakazka.dbf")));
  EXPECT_EQ(c.rows("SELECT zakazka FROM exp_zakazka ORDER BY zakazka"), sentBefore);
  EXPECT_EQ(c.rows("SELECT count(*) FROM exp_o_polozky"), (Rows{{"3"}}));
  for (const char* a : {"zakazka", "o_polozky", "o_dokl"})
    if (xb::session().used(a)) xb::session().closeAlias(a);
  EXPECT_EQ(fileRows(centre + "/zakazka.dbf", {"zakazka", "stav"}), orderBefore);
  failRead = false;

  // a delete the centre's server refuses: the import fails with a line in
  // the message log, the exchange tables keep every row (the deletes that
  // went through are undone) and nothing is merged
  bool refuseDelete = true;
  c.server->fault(R"(^\s*DELETE FROM \[exp_o_dokl\] WHERE)", [&](const std::smatch&, std::vector<xb::odbc::Param>&) {
    return refuseDelete ? std::optional<xb::odbc::Outcome>(xb::odbc::Outcome::failure("The DELETE permission was denied", "42000", 229))
                        : std::nullopt;
  });
  const Rows itemsBefore = c.rows("SELECT count(*) FROM exp_o_polozky");
  EXPECT_FALSE(trav::impopravy(*form));
  EXPECT_NE(e.allMessages().find("Import stavu opráv: výmenné tabuľky centrály sa nepodarilo vyprázdniť: The DELETE permission was denied"),
            std::string::npos)
      << e.allMessages();
  EXPECT_EQ(c.rows("SELECT zakazka FROM exp_zakazka ORDER BY zakazka"), sentBefore);
  EXPECT_EQ(c.rows("SELECT count(*) FROM exp_o_polozky"), itemsBefore);
  EXPECT_EQ(c.rows("SELECT count(*) FROM exp_o_dokl"), (Rows{{"2"}}));
  EXPECT_FALSE(fs::exists(xb::os::resolve(form->Zalimp->get("cadrrozpak").str() + "\\zakazka.dbf")));
  for (const char* a : {"zakazka", "o_polozky", "o_dokl"})
    if (xb::session().used(a)) xb::session().closeAlias(a);
  EXPECT_EQ(fileRows(centre + "/zakazka.dbf", {"zakazka", "stav"}), orderBefore);
  refuseDelete = false;

  // a branch adds a row while the centre copies: it stays for the next import
  c.afterCopy = [&] {
    c.query("INSERT INTO exp_zakazka (zakazka, stav) VALUES ('B2000001', 'P')");
  };
  ASSERT_TRUE(trav::impopravy(*form)) << e.allMessages();
  EXPECT_EQ(form->Lblpopis->get("caption").str(), "Import stavu opráv z pobočiek...");
  EXPECT_TRUE(form->Zalimp->get("lvymena").asBool());
  EXPECT_FALSE(form->Zalimp->get("lkontrolaverzie").asBool());
  EXPECT_EQ(trav::opravyStandInCalls(), (std::vector<std::string>{"data.paktable(\"o_polozky\")"}));
  for (const char* a : {"zakazka", "o_polozky", "o_dokl"})
    if (xb::session().used(a)) xb::session().closeAlias(a);
  EXPECT_EQ(fileRows(centre + "/zakazka.dbf", {"zakazka", "stav", "firstch", "datum"}),
            (Rows{{"B1000123", "R", "", "08.02.2025"}, {"C0001", "P", "", "02.01.2025"},
                  {"B1000126", "P", "", ""}}));
  EXPECT_EQ(fileRows(centre + "/o_polozky.dbf", {"id_obj", "druh"}),
            (Rows{{"C0001", "Vlastny"}, {"B1000123", "Diel 0 Náhradný diel"}, {"B1000123", "Diel 1 Náhradný diel"},
                  {"B1000126", "Iny Náhradný diel"}}));
  EXPECT_EQ(c.rows("SELECT zakazka FROM exp_zakazka"), (Rows{{"B2000001"}}));
  EXPECT_EQ(c.rows("SELECT count(*) FROM exp_o_polozky"), (Rows{{"0"}}));
  EXPECT_EQ(c.rows("SELECT count(*) FROM exp_o_dokl"), (Rows{{"0"}}));
}

TEST(OpravySql, ExchangeThroughTheCommunicationRun) {
  Env e;
  Centre c(e.dir.str("opravy.db"));
  travtest::registerFirmList();
  travtest::writeFirmList(e.dir.str(), {{"FIRMA1", "Firma jedna", 1}});
  travtest::writeTravKom(e.dir.str(), {{"_mas", "FIRMA1"}, {"_mph", "FIRMA1"}});
  {
    auto t = xb::DbfCursor::open(e.dir.str("trav_kom.dbf"), xb::dbf::OpenMode::Exclusive);
    int f = t->fieldIndex("id_term");
    for (uint32_t r = 1; r <= t->reccount(); ++r) {
      t->go(r);
      t->writeFields({{f, N(7)}});
    }
    t->flush();
    t->close();
  }
  Link centre = sqlLink("ZUDO");
  centre.id_prenos = 2;
  writeLinks(e.firm, {sqlLink(), centre});
  branch(e.firm, "R", 2);
  trav::registerOpravy();
  xb::os::setDefaultFolder(e.dir.str());
  // the program folder is the start folder
  if (auto* v = xb::vars().find("e_cesta")) v->value = C(e.dir.str());

  auto form = std::make_shared<trav_kom>();
  form->Load();
  xb::forms().add(form);
  EXPECT_TRUE(form->Init());
  xb::forms().release(form.get());
  xb::eventLoop().clearEvents();

  EXPECT_EQ(form->Lblpopis->get("caption").str(), "Import stavu opráv z pobočiek...") << e.allMessages();
  EXPECT_FALSE(xb::session().used("zakazka"));
  std::string log = xbtest::readFile(e.dir / "travkom.log");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  // the firm got its own orders back under the branch's marks
  EXPECT_EQ(fileRows(e.firm + "/zakazka.dbf", {"zakazka", "stredisko"}),
            (Rows{{"000123", ""}, {"000126", ""}, {"B1000123", "B1"}, {"B1000126", "B1"}}));
  EXPECT_EQ(c.rows("SELECT count(*) FROM exp_zakazka"), (Rows{{"0"}}));
  EXPECT_EQ(e.allMessages().find(kSqlPassword), std::string::npos) << e.allMessages();
}
