// The brewery feed: the sales and stock files as bytes from a sales cursor
// and DBF stock cards, and the mail rows queued on the SQL Server stand-in
// with every value bound (the file's bytes as binary).
#include <gtest/gtest.h>

#include <filesystem>

#include "exports/exp_prazdroj.h"
#include "sqlproc/s_sqlproc.h"
#include "sqldata/tests/sqldata_test_util.h"
#include "xbase/odbc/testing/firm_table.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/text/codepage.h"
#include "xbase/value/date.h"

using namespace trav;
using namespace trav::exports;
using trav::sqltest::SqlEnv;
// The row version and identity key every table of a firm's server ends with.
const std::string kKey = xb::odbc::testing::kFirmKeyColumns;
using xb::Value;

namespace {

Value C(const std::string& s) { return Value::character(s); }
Value N(double d) { return Value::number(d); }
Value D(int y, int m, int d) { return Value::date(xb::julianFromYmd(y, m, d)); }

// The values a test chooses for one sales row; the host derives the remaining columns from the
// item and partner codes.
struct Line {
  Value datum;
  std::string skupina, skl_cislo, druh;
  double koefmj2, mnozstvo, pr_cena;
  std::string partner;
};

// A host whose sales query fills `__predaje` with the given lines.
struct SalesHost : exp_prazdroj_host {
  std::vector<Line> lines;
  // Makes the query answer false before any cursor is created.
  bool fails = false;
  // The periods the export asked for, one pair for each call, failed calls included.
  std::vector<std::pair<Value, Value>> asked;
  bool datum(Value&) override { return false; }
  bool sql_s_obrprpol(const Value& od, const Value& po) override {
    asked.emplace_back(od, po);
    if (fails) return false;
    auto F = [](const char* n, char t, int w, int d = 0) { return xb::dbf::field(n, t, w, d); };
    // The cursor is built anew on each call, so a second export in the same test sees just the
    // current content of `lines`.
    xb::Cursor& c = xb::session().createCursor(
        "__predaje", {F("datum", 'D', 8), F("skupina", 'C', 4), F("skl_cislo", 'C', 6), F("objcis", 'C', 10),
                      F("jkpov", 'C', 13), F("druh", 'C', 30), F("koefmj2", 'N', 10, 3), F("mer_jed", 'C', 3),
                      F("mer_jed2", 'C', 3), F("mnozstvo", 'N', 12, 3), F("pr_cena", 'N', 12, 3),
                      F("partner", 'C', 4), F("firma", 'C', 30), F("adresa", 'C', 30), F("mesto", 'C', 20),
                      F("psc", 'C', 6), F("ico", 'C', 10), F("drc", 'C', 12)});
    for (const auto& l : lines) {
      // Derived columns make the origin of a value visible in the output: item 000002 gets order
      // code PT000002 and bar code 858000002, and partner 0001 gets ICO IC0001. Units and tax
      // number stay blank.
      c.appendBlank();
      c.replace({{"datum", l.datum}, {"skupina", C(l.skupina)}, {"skl_cislo", C(l.skl_cislo)},
                 {"objcis", C("PT" + l.skl_cislo)}, {"jkpov", C("858" + l.skl_cislo)}, {"druh", C(l.druh)},
                 {"koefmj2", N(l.koefmj2)}, {"mnozstvo", N(l.mnozstvo)}, {"pr_cena", N(l.pr_cena)},
                 {"partner", C(l.partner)}, {"firma", C("Krčma " + l.partner)}, {"adresa", C("Hlavná 1")},
                 {"mesto", C("Plzeň")}, {"psc", C("30100")}, {"ico", C("IC" + l.partner)}});
    }
    return true;
  }
};

// The whole environment of one test. The order in the constructor matters: clock, default folder
// and public variables must be set before the object is created, because its initialisation
// already reads them.
struct Feed {
  SqlEnv env{"TRAVKOM"};
  std::shared_ptr<SalesHost> host = std::make_shared<SalesHost>();
  std::shared_ptr<exp_prazdroj> o;
  Feed() {
    // The clock stands at 8:00 on 6 March 2024, so the default export day is 5 March and the file
    // names are predictable.
    xb::rt().clock.setFixed(xb::datetimeFrom(xb::julianFromYmd(2024, 3, 6), 8 * 3600000));
    xb::os::setDefaultFolder(env.dir.str());
    // The blanks around the company number and the street are deliberate: the file name must
    // contain 12345678 without a gap and the address must read "Dlhá 7".
    for (auto [n, v] : {std::pair{"f_ico", "12345678 "}, {"f_nazov", "Distribúcia s.r.o."}, {"f_ulica", " Dlhá "},
                        {"f_cdomu", "7"}, {"f_sidlo", "Žilina"}, {"e_prazsender", "feed@dist.test"},
                        {"e_prazrecip", "data@brewery.test"}, {"e_prazcc", "kopia@dist.test"}})
      xb::vars().declarePublic(n).value = C(v);
    env.connectFirm();
    // The queue table has to exist on the server before a batch export; one test drops it to make
    // queuing fail.
    env.run("CREATE TABLE e_email_temp (e_mail_to VARCHAR(100), e_mail_from VARCHAR(100), e_mail_host VARCHAR(100),"
            " e_mail_cc VARCHAR(100), e_mail_bcc VARCHAR(100), e_mail_type VARCHAR(10), e_mail_fatt1 VARCHAR(100),"
            " e_mail_head VARCHAR(200), faktura VARCHAR(10), partner VARCHAR(10), created DATETIME,"
            " e_mail_text VARCHAR(500), e_mail_att1 VARBINARY(8000), lsended BIT DEFAULT 0, " + kKey + ")");
    env.app->lsql = false;  // the stock cards are DBF tables of the folder
    auto F = [](const char* n, char t, int w, int d = 0) { return xb::dbf::field(n, t, w, d); };
    // Each card covers one case: quotes in the name with a fractional stock, a semicolon in the
    // name with a negative stock, and a group outside "11" that must not be listed.
    xb::createTableWithRows(env.dir.str("druh_skl.dbf"),
                            {F("skl_cislo", 'C', 6), F("objcis", 'C', 10), F("jkpov", 'C', 13), F("druh", 'C', 30),
                             F("stav", 'N', 12, 3), F("koefmj2", 'N', 10, 3), F("mer_jed", 'C', 3),
                             F("mer_jed2", 'C', 3), F("skupina", 'C', 4)},
                            {{C("000001"), C("PT1"), C("8581"), C("Pivo \"12\" 0,5"), N(12.6), N(0.5), C("ks"), C("l"), C("1101")},
                             {C("000002"), C("PT2"), C("8582"), C("Sud; 50"), N(-2), N(50), C("ks"), C("l"), C("1102")},
                             {C("000003"), C("X"), C("X"), C("Limonáda"), N(5), N(1), C("ks"), C("l"), C("2201")}});
    registerExpPrazdroj();
    o = std::dynamic_pointer_cast<exp_prazdroj>(xb::createObject("exp_prazdroj"));
    // The host is attached after creation, so initialisation has to work without one.
    o->host = host;
  }
  // Gives the raw bytes in code page 1250; tests convert them with toUtf8 before comparing text.
  std::string file(const std::string& name) { return xbtest::readFile(env.dir.str("prazdroj/" + name)); }
  // The queued mails in the order they were inserted, with columns numbered as in the SELECT: 3 is
  // the file name, 4 the subject, 5 the text and 6 the attachment. A query that fails gives an
  // empty list as well.
  std::vector<std::vector<Value>> queue() {
    std::vector<xb::odbc::Param> none;
    auto out = xb::odbc::connection(env.open())->execute(
        "SELECT e_mail_to, e_mail_from, e_mail_cc, e_mail_fatt1, e_mail_head, e_mail_text, e_mail_att1, created"
        " FROM e_email_temp ORDER BY id_riadok", none);
    return out.ok && !out.results.empty() ? out.results[0].rows : std::vector<std::vector<Value>>{};
  }
};

// Keeps empty parts, so "a;b;" gives three items. A file that ends in CR LF therefore yields one
// extra empty line, which the expected counts include.
std::vector<std::string> split(const std::string& s, const std::string& sep) {
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    size_t at = s.find(sep, from);
    if (at == std::string::npos) {
      out.push_back(s.substr(from));
      return out;
    }
    out.push_back(s.substr(from, at - from));
    from = at + sep.size();
  }
}

}  // namespace

TEST(ExpPrazdroj, InitTakesYesterdayAndMakesTheFolder) {
  Feed f;
  EXPECT_EQ(f.o->ddatum.julian(), xb::julianFromYmd(2024, 3, 5));
  EXPECT_EQ(f.o->cdir, f.env.dir.str("prazdroj"));
  // Creating the object is enough to make the output folder; no export has run yet.
  EXPECT_TRUE(std::filesystem::is_directory(f.o->cdir));
  EXPECT_EQ(f.o->mailrecipient, "data@brewery.test");
  EXPECT_FALSE(f.o->lbatch);
}

TEST(ExpPrazdroj, SalesFileGroupsByOutletAndItem) {
  Feed f;
  // The rows are out of outlet order on purpose, and the last two must be left out by day and by
  // group. The 99 pieces of the other day would stand out in the totals if they got in.
  f.host->lines = {{D(2024, 3, 5), "1101", "000001", "Pivo 12", 0.5, 6, 1.2, "0002"},
                   {D(2024, 3, 5), "1101", "000001", "Pivo 12", 0.5, 4, 1.25, "0002"},   // same outlet, last price
                   {D(2024, 3, 5), "1102", "000002", "Sud", 50, 12.6, 80.5, "0001"},
                   {D(2024, 3, 4), "1101", "000001", "Pivo 12", 0.5, 99, 1, "0001"},    // another day
                   {D(2024, 3, 5), "2201", "000003", "Limonáda", 1, 5, 1, "0001"}};     // another group
  // "11" works as a prefix of the group: it takes 1101 and 1102 but not 2201.
  ASSERT_TRUE(f.o->export_obr_pra("11"));
  ASSERT_EQ(f.host->asked.size(), 1u);
  EXPECT_EQ(f.host->asked[0].first.julian(), xb::julianFromYmd(2024, 3, 5));
  // The export also sets the public variable `zac_ob` to the exported day.
  EXPECT_EQ(xb::vars().find("zac_ob")->value.julian(), xb::julianFromYmd(2024, 3, 5));
  const std::string bytes = f.file("prazdroj12345678-predaj-05032024.csv");
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  auto lines = split(xb::toUtf8(bytes, 1250), "\r\n");
  ASSERT_EQ(lines.size(), 4u);  // header, two rows, the empty rest after the last CR LF
  EXPECT_EQ(lines[0],
            "ico;cisloprevadzky;nazovprevadzky;psc;ulica1;mesto1;pobockadistributora;icodistributora;"
            "nazovdistributora;nazovpobocky;ulica;mesto;eanprimarnyobal;eansekundarnyobal;cislopolozkydistributor;"
            "cislopolozkypt;nazovpolozky;predajnajednotkalitre;predanekusy;predanehl;datumpredaja;predajnacena;"
            "indikatorzlav");
  // Outlet 0001 comes first although its row was added after those of 0002. Pieces are rounded,
  // 12.6 to 13, but hectolitres come from the unrounded quantity: 12.6 * 50 / 100 = 6.3, where 13
  // pieces would give 6.5.
  EXPECT_EQ(lines[1],
            "IC0001;0001;Krčma 0001;30100;Hlavná 1;Plzeň;1;12345678;Distribúcia s.r.o.;Distribúcia s.r.o.;Dlhá 7;"
            "Žilina;858000002;;000002;PT000002;Sud;50,00;13;6,3000;05.03.2024;80,500;");
  auto a = split(lines[2], ";");
  ASSERT_EQ(a.size(), 23u);
  EXPECT_EQ(a[1], "0002");
  EXPECT_EQ(a[17], "0,50");
  // The two rows of this outlet and item are merged: 6 + 4 = 10 pieces, and 10 * 0.5 / 100 = 0.05
  // hectolitres.
  EXPECT_EQ(a[18], "10");
  EXPECT_EQ(a[19], "0,0500");
  EXPECT_EQ(a[21], "1,250") << "the group's last price";
  EXPECT_TRUE(f.queue().empty()) << "nothing queued outside batch";
  ASSERT_FALSE(f.env.shown->shown.empty());
  EXPECT_EQ(f.env.shown->shown.back().text,
            "Súbor " + f.env.dir.str("prazdroj/prazdroj12345678-predaj-05032024.csv") + " bol vygenerovaný");

  // a day without sales: the header alone
  f.host->lines.clear();
  ASSERT_TRUE(f.o->export_obr_pra("11"));
  // The same file name is used again, so this also shows that the earlier rows are replaced.
  EXPECT_EQ(xb::toUtf8(f.file("prazdroj12345678-predaj-05032024.csv"), 1250), lines[0] + "\r\n");
}

TEST(ExpPrazdroj, StockFileHasEveryCardOfTheGroup) {
  Feed f;
  ASSERT_TRUE(f.o->export_inv_pra("11"));
  auto lines = split(xb::toUtf8(f.file("prazdroj12345678-stav-05032024.csv"), 1250), "\r\n");
  // The header, the two cards of groups 1101 and 1102, and the empty rest after the last CR LF.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(split(lines[0], ";").size(), 15u);
  // The volume again uses the unrounded stock: 12.6 * 0.5 / 100 = 0.063, while 13 pieces would
  // give 0.065.
  EXPECT_EQ(lines[1], "12345678;Distribúcia s.r.o.;1;Distribúcia s.r.o.;Dlhá 7;Žilina;8581;;000001;PT1;"
                      "Pivo 12 0,5;0,50;13;0,0630;05.03.2024")
      << "quotes dropped, 12.6 units are 13";
  // A negative stock keeps its sign in both columns: -2 pieces of 50 litres are -1 hectolitre.
  EXPECT_EQ(lines[2], "12345678;Distribúcia s.r.o.;1;Distribúcia s.r.o.;Dlhá 7;Žilina;8582;;000002;PT2;"
                      "Sud, 50;50,00;-2;-1,0000;05.03.2024")
      << "a \";\" inside a value is written \",\"; negative stock is listed";
}

TEST(ExpPrazdroj, BatchQueuesTheFilesAsBoundMailRows) {
  Feed f;
  f.o->lbatch = true;
  f.host->lines = {{D(2024, 3, 5), "1101", "000001", "Pivo 12", 0.5, 10, 1.2, "0002"}};
  // Clears what was shown during the setup, so the check for message boxes below concerns the two
  // exports alone.
  f.env.shown->shown.clear();
  ASSERT_TRUE(f.o->export_inv_pra("11"));
  ASSERT_TRUE(f.o->export_obr_pra("11"));
  auto q = f.queue();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0][0].str(), "data@brewery.test");
  EXPECT_EQ(q[0][1].str(), "feed@dist.test");
  EXPECT_EQ(q[0][2].str(), "kopia@dist.test");
  EXPECT_EQ(q[0][3].str(), "prazdroj12345678-stav-05032024.csv");
  EXPECT_EQ(q[0][4].str(), "Stav 05.03.2024");
  EXPECT_EQ(q[0][5].str(), "Posielame Vám stav ku dňu 05.03.2024.");
  // The attachment must equal the file on disk byte for byte, so it is compared without any
  // conversion.
  EXPECT_EQ(q[0][6].str(), f.file("prazdroj12345678-stav-05032024.csv"));
  EXPECT_FALSE(q[0][7].isNull());
  EXPECT_EQ(q[1][4].str(), "Obraty za 05.03.2024");
  EXPECT_EQ(q[1][5].str(), "Posielame Vám obraty za deň 05.03.2024.");
  EXPECT_EQ(q[1][6].str(), f.file("prazdroj12345678-predaj-05032024.csv"));
  // A batch run has nobody to answer a dialog, so messages may appear in any form but a message
  // box.
  for (const auto& s : f.env.shown->shown) EXPECT_NE(s.kind, "MESSAGEBOX");
  auto ins = trav::sqltest::sentWith(*f.env.server, "INSERT INTO e_email_temp");
  ASSERT_EQ(ins.size(), 2u);
  // Eleven values are bound, and the SQL text must not contain the recipient's address. The last
  // parameter is the file, bound as binary so that its bytes are not treated as text.
  EXPECT_EQ(ins[0].params.size(), 11u);
  EXPECT_EQ(ins[0].sql.find("brewery"), std::string::npos);
  EXPECT_EQ(ins[0].params[10].value.kind(), xb::Kind::Binary);
}

TEST(ExpPrazdroj, FailuresAreLoggedAndAnswerFalse) {
  Feed f;
  f.o->lbatch = true;
  f.host->fails = true;
  EXPECT_FALSE(f.o->export_obr_pra("11"));
  // A failed query must not leave a file behind, not even one with the header alone.
  EXPECT_FALSE(std::filesystem::exists(f.env.dir.str("prazdroj/prazdroj12345678-predaj-05032024.csv")));
  bool logged = false;
  // Searches all messages, because the position of the logged one among them does not matter.
  for (const auto& s : f.env.shown->shown) logged |= s.text.find("Predaje za 05.03.2024") != std::string::npos;
  EXPECT_TRUE(logged);
  f.o->host = nullptr;
  EXPECT_FALSE(f.o->export_obr_pra("11")) << "no host, no sales";
  // Without the queue table the stock file is still written first and only the queuing fails, so
  // the answer is false although the file exists.
  f.env.run("DROP TABLE e_email_temp");
  EXPECT_FALSE(f.o->export_inv_pra("11"));
  EXPECT_TRUE(std::filesystem::exists(f.env.dir.str("prazdroj/prazdroj12345678-stav-05032024.csv")))
      << "the file stays";
  logged = false;
  for (const auto& s : f.env.shown->shown) logged |= s.text.find("do fronty") != std::string::npos;
  EXPECT_TRUE(logged);
}

// Runs the sales export against the real procedures object instead of SalesHost, so the cursor
// comes from a query over server tables. The data repeat the earlier case on a small scale, and
// the result must have the same form.
TEST(ExpPrazdroj, SalesFileFromTheProceduresObjectOfTheForm) {
  Feed f;
  f.env.run("CREATE TABLE skl_dokl (id_dl VARCHAR(14), datum DATE, pr_vyd CHAR(1), dod_list VARCHAR(10), "
            "druh_poh CHAR(2), zauct BIT, zlava NUMERIC(5,2), partner VARCHAR(4), faktura VARCHAR(24), "
            "stredisko VARCHAR(3), zakazka VARCHAR(10), export BIT, mena VARCHAR(3), rozvoz VARCHAR(10), "
            "obj_cislo VARCHAR(10), sklad VARCHAR(3), archiv VARCHAR(10), " + kKey + ")");
  f.env.run("CREATE TABLE skl_poh (id_dl VARCHAR(14), skl_cislo VARCHAR(6), mnozstvo NUMERIC(12,3), "
            "nak_cena NUMERIC(12,3), pr_cena NUMERIC(12,3), pr_cenadph NUMERIC(12,3), pr_vyd CHAR(1), sklad VARCHAR(3), "
            "csklad VARCHAR(3), dan NUMERIC(5,2), kluc VARCHAR(20), zlavap NUMERIC(5,2), nak_cenad NUMERIC(12,4), " + kKey + ")");
  f.env.run("CREATE TABLE skl_pnc (id_dl VARCHAR(14), skl_cislo VARCHAR(6), mnozstvo NUMERIC(12,3), nak_cena NUMERIC(12,3), " + kKey + ")");
  f.env.run("CREATE TABLE druh_skl (skl_cislo VARCHAR(6), druh VARCHAR(40), objcis VARCHAR(20), skupina VARCHAR(5), "
            "jkpov VARCHAR(14), mer_jed VARCHAR(3), vaha NUMERIC(10,3), pos_dod VARCHAR(4), dopl_nazov VARCHAR(40), "
            "balenie NUMERIC(10,3), koefmj2 NUMERIC(10,4), mer_jed2 VARCHAR(3), " + kKey + ")");
  f.env.run("CREATE TABLE partner (partner VARCHAR(4), nazov VARCHAR(40), adresa VARCHAR(40), psc VARCHAR(6), "
            "mesto VARCHAR(30), ico VARCHAR(12), drc VARCHAR(14), pskupina VARCHAR(5), region VARCHAR(5), "
            "id_obret INT, id_obz INT, id_kat INT, e_mail VARCHAR(60), " + kKey + ")");
  f.env.run("INSERT INTO druh_skl (skl_cislo, druh, objcis, skupina, jkpov, koefmj2) VALUES "
            "('000001', 'Pivo 12', 'PT1', '1101', '8581', 0.5), ('000003', 'Limonáda', 'X', '2201', 'X', 1)");
  f.env.run("INSERT INTO partner (partner, nazov, adresa, psc, mesto, ico) VALUES "
            "('0002', 'Krčma 0002', 'Hlavná 1', '30100', 'Plzeň', 'IC0002')");
  // V2 is dated one day earlier; its 99 pieces of the same item for the same outlet must not be
  // added.
  f.env.run("INSERT INTO skl_dokl (id_dl, datum, pr_vyd, druh_poh, partner, sklad, archiv) VALUES "
            "('V1', '2024-03-05', 'V', '02', '0002', '01', ''), ('V2', '2024-03-04', 'V', '02', '0002', '01', '')");
  // Of the three V1 movements, the first two merge into 10 pieces and the third falls out because
  // its item belongs to group 2201.
  f.env.run("INSERT INTO skl_poh (id_dl, skl_cislo, mnozstvo, pr_cena, pr_vyd) VALUES ('V1', '000001', 6, 1.25, 'V'), "
            "('V1', '000001', 4, 1.25, 'V'), ('V1', '000003', 5, 1, 'V'), ('V2', '000001', 99, 1, 'V')");
  f.env.connectFirm();
  registerSqlproc();
  // The form needs nothing but the property `s_sqlproc`, holding the procedures object; formHost
  // turns it into the host the export calls.
  auto form = std::make_shared<xb::Object>();
  form->addProperty("s_sqlproc", Value::object(xb::createObject("s_sqlproc")));
  f.o->host = formHost(form);
  ASSERT_TRUE(f.o->export_obr_pra("11"));
  auto lines = split(xb::toUtf8(f.file("prazdroj12345678-predaj-05032024.csv"), 1250), "\r\n");
  // The header, one merged row and the empty rest after the last CR LF.
  ASSERT_EQ(lines.size(), 3u);
  // Outlet data come from the `partner` table and the bar code and order code from the item's row
  // in `druh_skl`. The quantity 6 + 4 = 10 gives 0,0500 hectolitres at half a litre each.
  EXPECT_EQ(lines[1],
            "IC0002;0002;Krčma 0002;30100;Hlavná 1;Plzeň;1;12345678;Distribúcia s.r.o.;Distribúcia s.r.o.;Dlhá 7;"
            "Žilina;8581;;000001;PT1;Pivo 12;0,50;10;0,0500;05.03.2024;1,250;");
}
