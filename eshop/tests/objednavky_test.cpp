// The web order import: the shop's new orders read over the link, the ticked
// ones written into the order book by impobj_zapis through a double of the
// order-import form, on the SQL Server stand-in (the firm's tables made by
// its schema code) and on DBF tables (two
// importers at once, an importer killed while committing).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "eshop/impobj.h"
#include "eshop/tests/driver_bridge.h"
#include "eshop/tests/eshop_test_support.h"
#include "sqldata/register.h"
#include "sqldata/sqlweb.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/data/transaction.h"
#include "xbase/dbf/table.h"

namespace trav::sqlproctest {
namespace {

using xb::dbf::field;

// Runs impobj_zapis on cursors built by hand: _imzak holds one row per order with its tick in
// citlac, web_bufimp holds the order lines, and kod_www joins the two. SklDouble answers the card
// lookups from a list, while FormDouble hands out partner numbers and records the calls it
// receives. Both cursors must be in place before an import; the results are then read back through
// env.rows or stored. The DBF fixture runs the SQL fixture's SetUp first, then switches to table
// files and takes the form's shop object away.
struct Karta {
  std::string skl_cislo, objcis, druh, mer_jed, nahrada;
  double vaha = 0, p_ci = 0, p_cdi = 0;
};

// The form's stock engine: cards from a table of the test.
struct SklDouble : impobj_skl {
  // The cards are searched from the front, so the first match wins. vpravo and sirka below are
  // what lsklvpravo and nn report, and a test sets vpravo to have card numbers right-aligned.
  std::vector<Karta> karty;
  bool vpravo = false;
  int sirka = 6;
  // Closes what an earlier lookup left under this alias before looking at k, so a miss returns
  // false with no cursor open and the previous card cannot be taken for the new one.
  bool daj(const Karta* k, const std::string& cursor) {
    auto& s = xb::session();
    if (s.used(cursor)) s.closeAlias(cursor);
    if (!k) return false;
    auto& c = s.createCursor(cursor, {field("skl_cislo", 'C', 30), field("objcis", 'C', 20), field("druh", 'C', 60), field("mer_jed", 'C', 3),
                                       field("nahrada", 'C', 30), field("vaha", 'N', 10, 3), field("p_ci", 'N', 12, 3), field("p_cdi", 'N', 12, 3)});
    // The values go in by position, so the indexes 0 to 7 must follow the order of the field list
    // above.
    c.append({{0, Value::character(k->skl_cislo)}, {1, Value::character(k->objcis)}, {2, Value::character(k->druh)}, {3, Value::character(k->mer_jed)},
              {4, Value::character(k->nahrada)}, {5, Value::number(k->vaha)}, {6, Value::number(k->p_ci)}, {7, Value::number(k->p_cdi)}});
    return true;
  }
  // A blank number finds nothing. Trailing spaces are dropped before the comparison but leading
  // ones count, so a card stored as "     1" is found by that padded text and not by "1".
  bool najdisklcislo(const std::string& n, const std::string& cursor) override {
    for (const auto& k : karty)
      if (!xb::alltrim(n).empty() && k.skl_cislo == xb::rtrim(n)) return daj(&k, cursor);
    return daj(nullptr, cursor);
  }
  // The blank check matters here: a card may have an empty objcis, as "Jednotka" in the DXR test
  // has, and a line without an order code would otherwise match it.
  bool najdiobjcislo(const std::string& n, const std::string& cursor) override {
    for (const auto& k : karty)
      if (!xb::alltrim(n).empty() && k.objcis == xb::rtrim(n)) return daj(&k, cursor);
    return daj(nullptr, cursor);
  }
  bool lsklvpravo() const override { return vpravo; }
  int nn() const override { return sirka; }
};

// Stands in for the form and keeps what the tests assert on: novych numbers the new partners N1,
// N2 and so on, klikov counts the calls of cmdautobj_click, and presunute lists the files passed
// to presunorig in call order. proc is the shop object that s_sqlproc returns; the DBF fixture
// sets it to null.
struct FormDouble : impobj_form {
  SklDouble sk;
  std::shared_ptr<s_eshop> proc;
  int novych = 0, klikov = 0;
  std::vector<std::string> presunute;
  Value cboobjtyp() override { return Value::character("WEB"); }
  std::string pridajcpart() override { return "N" + std::to_string(++novych); }
  impobj_skl& skl() override { return sk; }
  void presunorig(const std::string& f) override { presunute.push_back(f); }
  void cmdautobj_click() override { ++klikov; }
  std::shared_ptr<s_eshop> s_sqlproc() override { return proc; }
};

using Riadok = std::map<std::string, Value>;

// A cursor of the form's with these fields and rows.
void kurzor(const std::string& alias, const std::vector<xb::FieldDef>& f, const std::vector<Riadok>& rows) {
  // Each row names just the fields it needs, and fieldIndex turns a name into its position. Fields
  // left out of the map are not passed to append at all, which is how a row comes to have no
  // partner or no ico.
  auto& c = xb::session().createCursor(alias, f);
  for (const auto& r : rows) {
    std::vector<std::pair<int, Value>> v;
    for (const auto& [n, x] : r) v.push_back({c.fieldIndex(n), x});
    c.append(v);
  }
}

Value C(const char* s) { return Value::character(s); }
Value N(double d) { return Value::number(d); }
Value L(bool b) { return Value::logical(b); }

// The kod_www field is 12 wide, so codes of 7, 8 and 9 characters all fit; the import treats the
// 8-character ones differently when it forms id_obj.
const std::vector<xb::FieldDef> kImzak = {field("citlac", 'L'),          field("partner", 'C', 10), field("ico", 'C', 12),     field("poznamka", 'C', 60),
                                          field("meno_k", 'C', 20),      field("priezvisko", 'C', 20), field("forma_uhr", 'C', 1), field("kod_www", 'C', 12),
                                          field("obj_cislo", 'C', 10),   field("doklad", 'C', 10),  field("origfile", 'C', 60), field("nazov", 'C', 40),
                                          field("mesto", 'C', 30)};
// The druh field takes 60 characters here but 40 in the o_polozky tables, so a long name fits the
// buffer and has to be cut on its way into the order book.
const std::vector<xb::FieldDef> kBuf = {field("kod_www", 'C', 12), field("skl_cislo", 'C', 30), field("objcis", 'C', 20), field("druh", 'C', 60),
                                        field("mnozstvo", 'N', 11, 3), field("cena", 'N', 12, 3), field("cenasdph", 'N', 12, 3), field("poznamka", 'C', 60)};

// Four orders: an 8-character code with a partner (paid "D"), a private buyer,
// a firm without a partner number, and one not ticked.
void objednavky(const std::string& k1 = "WWW00001") {
  // The three ticked orders take different paths: a given partner P1, no partner and no ico, and
  // an ico without a partner. The spaces around "pozor" are there to be trimmed, and the doklad
  // "SHOP1" must give way to the order number OB1.
  kurzor("_imzak", kImzak,
         {{{"citlac", L(true)}, {"partner", C("P1")}, {"forma_uhr", C("D")}, {"kod_www", C(k1.c_str())}, {"obj_cislo", C("OB1")}, {"poznamka", C(" pozor ")},
           {"meno_k", C("Jan")}, {"priezvisko", C("Novak")}, {"doklad", C("SHOP1")}},
          {{"citlac", L(true)}, {"kod_www", C("WWW0002")}, {"obj_cislo", C("OB2")}, {"forma_uhr", C("H")}, {"nazov", C("Sukromnik")}, {"mesto", C("Kosice")}},
          {{"citlac", L(true)}, {"kod_www", C("WWW000003")}, {"obj_cislo", C("OB3")}, {"ico", C("12345678")}, {"nazov", C("Firma sro")}},
          {{"citlac", L(false)}, {"kod_www", C("WWW00004")}, {"obj_cislo", C("OB4")}}});
  // Fifty characters overfill the 40 of o_polozky.druh, and the SQL test expects exactly 40 to be
  // stored.
  const std::string dlhy(50, 'x');
  // The first order's lines cover the card cases: A has the successor B, K is sold by "kg", X has
  // no card, and the fourth line has just an objcis, which leads to card C. The unticked WWW00004
  // has a line too, so a wrongly imported order would show in the line counts.
  kurzor("web_bufimp", kBuf,
         {{{"kod_www", C(k1.c_str())}, {"skl_cislo", C("A")}, {"druh", C("Stara")}, {"mnozstvo", N(2)}, {"cena", N(1)}, {"poznamka", C("pozor")}},
          {{"kod_www", C(k1.c_str())}, {"skl_cislo", C("K")}, {"druh", C(dlhy.c_str())}, {"mnozstvo", N(3)}, {"cena", N(1)}},
          {{"kod_www", C(k1.c_str())}, {"skl_cislo", C("X")}, {"druh", C("Neznama")}, {"mnozstvo", N(1)}, {"cena", N(7)}},
          {{"kod_www", C(k1.c_str())}, {"objcis", C("OBJC")}, {"druh", C("Podla objcis")}, {"mnozstvo", N(4)}},
          {{"kod_www", C("WWW0002")}, {"skl_cislo", C("X")}, {"mnozstvo", N(1)}},
          {{"kod_www", C("WWW000003")}, {"skl_cislo", C("X")}, {"mnozstvo", N(1)}},
          {{"kod_www", C("WWW00004")}, {"skl_cislo", C("X")}, {"mnozstvo", N(1)}}});
}

// Weights and prices are chosen so that a mix-up shows: A weighs 1.5 and its successor B 2, and
// K's 9 would turn 3 kg into 27 if it were multiplied.
void karty(SklDouble& s) {
  s.karty = {{"A", "OA", "Stara", "ks", "B", 1.5, 1, 1.2},
             {"B", "OB", "Nahrada B", "ks", "", 2, 10, 12},
             {"K", "OK", "Kilova", "kg", "", 9, 0, 0},
             {"C", "OBJC", "Cecko", "ks", "", 0.5, 0, 0}};
}

// Numbers come out with three decimals and no padding, so 8 reads "8.000" in the DBF tests, where
// env.rows gives "8" for the SQL tables.
std::string rstr(const Value& v) { return v.isText() ? xb::rtrim(v.str()) : xb::alltrim(xb::str(v.toDouble(), 12, 3)); }

// The columns of the shop's buffer of new orders.
std::string bufimpColumns() {
  // ID_RIADOK numbers itself and the other columns may be null, so an INSERT can name just the few
  // columns its test needs.
  std::string c;
  for (const char* n : {"kod_www", "stav", "datum", "doklad", "userid", "partner", "NAZOV", "MENO", "ADRESA", "MESTO", "PSC", "ICO", "DRC", "FORMAPODN",
                        "E_MAIL", "TELEFON", "PO_NAZOV", "PO_MENO", "PO_ADRESA", "PO_MESTO", "PO_PSC", "urc", "poznamka", "forma_uhr", "sp_dopravy",
                        "skl_cislo", "objcis", "kluc", "druh", "mer_jed"})
    c += std::string(c.empty() ? "" : ", ") + n + " nvarchar(60)";
  return c + ", id_buffer int, ID_RIADOK int IDENTITY(1,1) PRIMARY KEY, mnozstvo numeric(11,3), cena numeric(12,3), cenasdph numeric(12,3), "
             "dan numeric(2,0), vaha numeric(12,3)";
}

// The order of the members matters: env is declared first and therefore destroyed last, after o
// and the form that shares it.
struct Objednavky : ::testing::Test {
  SyncEnv env{"10.1.2.3", "10001", StandIn::Engine::Postgres};
  std::shared_ptr<s_eshop> o;
  FormDouble form;
  std::string s;
  void SetUp() override {
    registerSqlData();
    registerEshop();
    s = env.other();
    env.run("CREATE TABLE " + s + "web_s_buffer (kod_www nvarchar(12) NOT NULL PRIMARY KEY, stav nvarchar(1), blok bit)");
    for (const char* k : {"WWW00001", "WWW0002", "WWW000003", "WWW00004"}) env.run("INSERT INTO " + s + "web_s_buffer VALUES ('" + std::string(k) + "', '', 0)");
    o = batchEshop(env);
    ASSERT_TRUE(o);
    // the form's object confirms on the shop through the dispatcher
    o->eshop_type = "WQV";
    o->eshop_id = "1234";
    o->eshop_conn = "1234";
    // Publishes a sqlweb object as the public variable osqlweb, aimed at the linked server's name
    // and the shop database held by env. The callback captures the fixture, so it must not be
    // called after the fixture is gone.
    env.link->pripoj = [this] {
      auto w = std::dynamic_pointer_cast<sqlweb>(xb::createObject("sqlweb"));
      w->cserver = env.linkName;
      w->cdatabaza = env.otherDb;
      xb::vars().declarePublic("osqlweb").value = Value::object(w);
    };
    // Has to follow batchEshop, because the form shares the very object the tests call; the
    // confirmation on the shop goes through it.
    form.proc = o;
    karty(form.sk);
    // the stamp procedure the cursors call; the parser reads no EXEC with positional arguments
    env.server->knownGap("exec dbo.read_stamp");
  }
  static Value t(const char* x) { return Value::character(x); }
  std::vector<xb::TestPresenter::Shown> boxes() const { return env.shownOf("MESSAGEBOX"); }
  // Kept out of SetUp because the reading test and the DBF tests do without these tables. The char
  // columns pad their values, which is why the queries wrap them in RTRIM.
  void sqlTables() {
    sqltest::alignFirmTables(
        *env.server, env.fixture, env.dir.str("master"),
        {{"o_dokl",
          "id_obj char(14) not null, id_objtyp char(3), pr_vyd char(1), spprijatia char(1), doklad char(10), obj_cislo char(10), "
          "partner char(10), dod_podm char(60), dod_kont char(40), forma_uhr char(1), hmot numeric(12,3), poznamka char(60)",
          {{"o_dokl_id_obj", {"id_obj"}}}},
         {"o_dokl_dudaje", "id_obj char(14) not null, nazov char(40), mesto char(30), partner char(10)",
          {{"o_dokl_dudaje_id_obj", {"id_obj"}}}},
         {"o_polozky",
          "id_obj char(14) not null, obj_cislo char(10), skl_cislo char(30), objcis char(20), druh char(40), mnozstvo numeric(11,3), "
          "cena numeric(12,3), cenasdph numeric(12,3), poznpol char(60), vaha numeric(12,3)",
          {{"o_polozky_id_obj", {"id_obj"}, false}}},
         {"partner", "partner char(10) not null, nazov char(40), ico char(12), pskupina char(5), formapodn char(1)",
          {{"partner_partner", {"partner"}}}}});
  }
};

TEST_F(Objednavky, ReadingOffersOnlyNewOrders) {
  env.run("CREATE TABLE " + s + "web_s_bufimp (" + bufimpColumns() + ")");
  env.run("CREATE TABLE " + s + "web_partner (partnerid nvarchar(10) NOT NULL PRIMARY KEY, NAZOV nvarchar(40))");
  // An empty stav and a null one both count as new, while "P" does not: the two lines of W1 are
  // offered and W2 is left out.
  env.run("INSERT INTO " + s + "web_s_bufimp (kod_www, stav, skl_cislo) VALUES ('W1', '', 'A'), ('W1', NULL, 'B'), ('W2', 'P', 'C')");
  env.run("INSERT INTO " + s + "web_partner VALUES ('C1', 'Firma')");
  EXPECT_TRUE(o->aktualizuj_eshop({t("WEB_OBJIMP")}));
  xb::Cursor* b = xb::session().cursor("web_bufimp");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->reccount(), 2u);
  ASSERT_TRUE(xb::session().cursor("web_partner"));
  EXPECT_EQ(xb::session().cursor("web_partner")->reccount(), 1u);
  // web_s_bufimp is still there, so what fails now is the reading of the customers, and the
  // message must say so. The single box also shows that the successful read before it displayed
  // none.
  env.run("DROP TABLE " + s + "web_partner");
  EXPECT_FALSE(o->web_objimp());
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, "Chyba pri načítaní zoznamu registrovaných objednávateľov na webe");
}

TEST_F(Objednavky, TickedOrdersIntoTheOrderBookThenConfirmed) {
  sqlTables();
  objednavky();
  o->impobj_zapis(form);
  EXPECT_TRUE(boxes().empty());
  auto d = env.rows("SELECT RTRIM(id_obj), RTRIM(id_objtyp), RTRIM(pr_vyd), RTRIM(spprijatia), RTRIM(doklad), RTRIM(partner), RTRIM(dod_podm), "
                   "RTRIM(dod_kont), RTRIM(forma_uhr), hmot FROM o_dokl ORDER BY obj_cislo");
  ASSERT_EQ(d.size(), 3u);
  // The forma_uhr "D" is stored as "C". The weight 8 is 3 for A (2 x 1.5), 3 for the kilograms of
  // K, 0 for X and 2 for C (4 x 0.5); the successor line of A also stores 3 but is not added a
  // second time.
  EXPECT_EQ(d[0], "WWW00001|WEB|V|I|OB1|P1|pozor|Jan Novak|C|8");
  EXPECT_EQ(d[1].substr(0, 4), "OB2_");
  // OB2, the underscore and 4 more characters make 8, so the first separator stands at index 8.
  // The 4 characters are not predictable, hence the comparison in two pieces.
  EXPECT_EQ(d[1].find('|'), 8u) << "7 characters: the order number, '_' and 4 characters";
  EXPECT_EQ(d[1].substr(8), "|WEB|V|I|OB2||||H|0");
  EXPECT_EQ(d[2].substr(0, 4), "OB3_") << "9 characters";
  EXPECT_EQ(d[2].substr(8, 16), "|WEB|V|I|OB3|N1|");
  // The firm was the one buyer needing a new number, so it got the first one, N1. Its pskupina is
  // empty because the form names no group in this test.
  EXPECT_EQ(env.rows("SELECT RTRIM(partner), RTRIM(nazov), RTRIM(ico), RTRIM(pskupina), RTRIM(formapodn) FROM partner"), (std::vector<std::string>{"N1|Firma sro|12345678||P"}));
  EXPECT_EQ(env.rows("SELECT RTRIM(nazov), RTRIM(mesto), RTRIM(partner) FROM o_dokl_dudaje"), (std::vector<std::string>{"Sukromnik|Kosice|"}))
      << "a private buyer of a shop other than DXR stays without a partner";
  // A replaced line stays with quantity 0 and a pointer to its successor, and the quantity 2 moves
  // to B with B's prices 10 and 12. B's weight is still 3, from A's 1.5, not the 4 its own card
  // would give. K weighs its quantity, since its unit is kg.
  EXPECT_EQ(env.rows("SELECT RTRIM(skl_cislo), RTRIM(objcis), RTRIM(druh), mnozstvo, cena, cenasdph, RTRIM(poznpol), vaha FROM o_polozky "
                     "WHERE id_obj = 'WWW00001' ORDER BY id_riadok"),
            (std::vector<std::string>{"A||- nahradené -> B|0|1|0|pozor|3", "B|OB|Nahrada B|2|10|12|pozor|3",
                                      "K||" + std::string(40, 'x') + "|3|1|0||3", "X||Neznama|1|7|0||0", "C|OBJC|Podla objcis|4|0|0||2"}));
  // confirmed after the save, the unticked order stays new
  EXPECT_EQ(env.rows("SELECT kod_www, stav, blok FROM " + s + "web_s_buffer ORDER BY kod_www"),
            (std::vector<std::string>{"WWW000003|P|1", "WWW00001|P|1", "WWW00004||0", "WWW0002|P|1"}));
  // One click for the whole import, not one per order.
  EXPECT_EQ(form.klikov, 1);
  EXPECT_FALSE(xb::session().used("o_dokl"));

  // a second import of the same orders writes none of them again
  // (a second importer that read them before the first one confirmed)
  objednavky();
  o->impobj_zapis(form);
  // The generated ids of OB2 and OB3 differ from run to run, so an unchanged count shows that
  // these repeats are recognised as well as the fixed id WWW00001.
  EXPECT_EQ(env.one("SELECT COUNT(*) FROM o_dokl"), "3");
  // Five lines of the first order, counting A and its successor, and one each of the other two.
  EXPECT_EQ(env.one("SELECT COUNT(*) FROM o_polozky"), "7");
}

TEST_F(Objednavky, AFailedSaveLeavesNoOrderAndConfirmsNothing) {
  sqlTables();
  objednavky();
  // a driver error on demand: the server refuses the order lines
  env.server->fault(R"(INSERT INTO \[?o_polozky)", [](const std::smatch&, std::vector<Param>&) -> std::optional<Outcome> {
    return Outcome::failure("disk full", "42000");
  });
  // Empties the list of sent statements, so that the check for "web_s_buffer SET" below sees just
  // this import.
  env.server->clearSent();
  o->impobj_zapis(form);
  // The refused statement is the one for the order lines, yet the header, the new partner and the
  // buyer's details must be missing too: the orders are saved together or not at all.
  EXPECT_EQ(env.one("SELECT COUNT(*) FROM o_dokl"), "0");
  EXPECT_EQ(env.one("SELECT COUNT(*) FROM partner"), "0");
  EXPECT_EQ(env.one("SELECT COUNT(*) FROM o_dokl_dudaje"), "0");
  EXPECT_TRUE(env.sentWith("web_s_buffer SET").empty());
  EXPECT_EQ(env.one("SELECT COUNT(*) FROM " + s + "web_s_buffer WHERE stav <> ''"), "0");
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, "Chyba pri zápise objednávok, žiadna objednávka nebola uložená");
}

TEST_F(Objednavky, DxrBuyersBecomePartnersAndEdiFilesMove) {
  sqlTables();
  // A buyer without an ico, who stays without a partner in the previous import test; here ctypshop
  // alone makes the difference.
  kurzor("_imzak", kImzak, {{{"citlac", L(true)}, {"kod_www", C("WWW0002")}, {"obj_cislo", C("OB2")}, {"nazov", C("Sukromnik")}}});
  kurzor("web_bufimp", kBuf, {{{"kod_www", C("WWW0002")}, {"skl_cislo", C("1")}, {"mnozstvo", N(1)}}});
  form.ctypshop = "DXR";
  form.pskupina = "ESH";
  form.sk.vpravo = true;
  // Five spaces and the digit fill the width 6 that nn reports. The buffer's "1" has to be padded
  // before the lookup, or the card is not found and the weight stays 0.
  form.sk.karty.push_back({"     1", "", "Jednotka", "ks", "", 1, 0, 0});
  o->impobj_zapis(form);
  EXPECT_EQ(env.rows("SELECT RTRIM(partner), RTRIM(nazov), RTRIM(pskupina), RTRIM(formapodn) FROM partner"), (std::vector<std::string>{"N1|Sukromnik|ESH|P"}));
  EXPECT_EQ(env.one("SELECT COUNT(*) FROM o_dokl_dudaje"), "0");
  EXPECT_EQ(env.rows("SELECT RTRIM(skl_cislo), vaha FROM o_polozky"), (std::vector<std::string>{"     1|1"})) << "right-aligned to the engine's width";

  // EDI: received "E", the document number kept, the file moved, no status
  form.ctypshop = "";
  form.lediprij = true;
  form.ceshop = "EDICCV";
  // The doklad "EDI77" must survive here, whereas a web order gets its order number in that
  // column. The partner is given, so no new number is drawn.
  kurzor("_imzak", kImzak, {{{"citlac", L(true)}, {"kod_www", C("WWW00001")}, {"obj_cislo", C("OB9")}, {"partner", C("P1")}, {"doklad", C("EDI77")},
                             {"origfile", C("dodavka.xml")}}});
  kurzor("web_bufimp", kBuf, {{{"kod_www", C("WWW00001")}, {"skl_cislo", C("X")}, {"mnozstvo", N(1)}}});
  env.server->clearSent();
  o->impobj_zapis(form);
  EXPECT_EQ(env.rows("SELECT RTRIM(id_obj), RTRIM(spprijatia), RTRIM(doklad) FROM o_dokl WHERE obj_cislo = 'OB9'"), (std::vector<std::string>{"WWW00001|E|EDI77"}));
  EXPECT_EQ(form.presunute, (std::vector<std::string>{"dodavka.xml"}));
  EXPECT_TRUE(env.sentWith("web_s_buffer SET").empty());
}

// End to end through the real driver manager: the new orders read in batch
// mode, two of them imported and confirmed on the shop.
TEST_F(Objednavky, ReadAndImportThroughTheDriverManager) {
  sqlTables();
  env.run("CREATE TABLE " + s + "web_s_bufimp (" + bufimpColumns() + ")");
  env.run("CREATE TABLE " + s + "web_partner (partnerid nvarchar(10) NOT NULL PRIMARY KEY, NAZOV nvarchar(40))");
  env.run("INSERT INTO " + s + "web_s_bufimp (kod_www, stav, skl_cislo, druh, mnozstvo, cena) VALUES ('W1', '', 'A', 'Stara', 2, 1), ('W1', '', 'X', 'Ina', 1, 5),"
          " ('W2', NULL, 'K', 'Kilova', 3, 1), ('W3', 'P', 'X', 'Uz prijata', 1, 1)");
  // Confirming updates web_s_buffer, not the web_s_bufimp that is read, so each code needs a row
  // in both.
  env.run("INSERT INTO " + s + "web_s_buffer VALUES ('W1', '', 0), ('W2', '', 0), ('W3', 'P', 1)");
  // This bridge serves just to find out whether the driver can be used; the two handles below get
  // bridges of their own to the same server.
  DriverBridge probe(*env.server);
  if (probe.real() <= 0) GTEST_SKIP() << "the PostgreSQL ODBC driver is not installed";
  auto bridge = [&] { return xb::odbc::attach(std::make_unique<DriverBridge>(*env.server)); };
  env.app->sqlhndl = bridge();
  env.app->sqlhndl2 = bridge();
  ASSERT_TRUE(o->aktualizuj_eshop({t("WEB_OBJIMP")}));
  xb::Cursor* buf = xb::session().cursor("web_bufimp");
  ASSERT_TRUE(buf);
  std::vector<std::string> kody;
  for (buf->goTop(); !buf->eof(); buf->skip()) kody.push_back(xb::alltrim(buf->get("kod_www").str()));
  EXPECT_EQ(kody, (std::vector<std::string>{"W1", "W1", "W2"}));
  // Just the ticked orders are built by hand here; web_bufimp is the cursor that the read through
  // the driver left open.
  kurzor("_imzak", kImzak, {{{"citlac", L(true)}, {"kod_www", C("W1")}, {"obj_cislo", C("OB1")}, {"partner", C("P1")}},
                            {{"citlac", L(true)}, {"kod_www", C("W2")}, {"obj_cislo", C("OB2")}, {"partner", C("P2")}}});
  o->impobj_zapis(form);
  EXPECT_TRUE(boxes().empty()) << (boxes().empty() ? "" : boxes()[0].text);
  // OB1 weighs 2 x 1.5 = 3 for card A, with nothing for X, and OB2 weighs the 3 kilograms of K.
  EXPECT_EQ(env.rows("SELECT RTRIM(obj_cislo), RTRIM(partner), hmot FROM o_dokl ORDER BY obj_cislo"), (std::vector<std::string>{"OB1|P1|3", "OB2|P2|3"}));
  EXPECT_EQ(env.one("SELECT COUNT(*) FROM o_polozky"), "4") << "W1: the replaced card, its successor and X; W2: K";
  // In LIKE the underscore stands for one character, so the pattern picks W1 to W3 and leaves out
  // the longer codes SetUp inserted. W3 was "P" from the start.
  EXPECT_EQ(env.rows("SELECT kod_www, stav, blok FROM " + s + "web_s_buffer WHERE kod_www LIKE 'W_' ORDER BY kod_www"),
            (std::vector<std::string>{"W1|P|1", "W2|P|1", "W3|P|1"}));
}

// DBF order tables of a firm without SQL Server.
struct ObjednavkyDbf : Objednavky {
  void SetUp() override {
    Objednavky::SetUp();
    // From here on the import works on the DBF files. The base SetUp still has to run first, since
    // it creates o, the cards and the directory's owner env.
    env.app->lsql = false;
    const std::string d = env.dir.str();
    // These tables have fewer columns than the SQL ones, such as no cena or poznpol in o_polozky,
    // and the import is expected to cope with that.
    xb::createTableWithRows(d + "/o_dokl.dbf", {field("id_obj", 'C', 14), field("id_objtyp", 'C', 3), field("pr_vyd", 'C', 1), field("spprijatia", 'C', 1),
                                                 field("doklad", 'C', 10), field("obj_cislo", 'C', 10), field("partner", 'C', 10), field("dod_podm", 'C', 60),
                                                 field("dod_kont", 'C', 40), field("forma_uhr", 'C', 1), field("hmot", 'N', 12, 3)},
                            {});
    xb::createTableWithRows(d + "/o_dokl_dudaje.dbf", {field("id_obj", 'C', 14), field("nazov", 'C', 40), field("mesto", 'C', 30)}, {});
    xb::createTableWithRows(d + "/o_polozky.dbf", {field("id_obj", 'C', 14), field("skl_cislo", 'C', 30), field("druh", 'C', 40), field("mnozstvo", 'N', 11, 3),
                                                   field("vaha", 'N', 12, 3)},
                            {});
    xb::createTableWithRows(d + "/partner.dbf", {field("partner", 'C', 10), field("nazov", 'C', 40), field("pskupina", 'C', 5), field("formapodn", 'C', 1)}, {});
    form.proc = nullptr;  // no shop to confirm on
  }
  // Reads the file directly, not through the session's work areas, so it shows what another user
  // of the table would see. Records are numbered from 1 and deleted ones are skipped: an empty
  // result means no live rows, not necessarily an empty file.
  std::vector<std::string> stored(const std::string& table, const std::string& col) {
    auto t = xb::dbf::Table::open(env.dir.str(table + ".dbf"), xb::dbf::OpenMode::Shared);
    std::vector<std::string> out;
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
      auto rec = t->read(r);
      if (!rec.deleted()) out.push_back(rstr(rec.field(t->fieldIndex(col))));
    }
    return out;
  }
};

TEST_F(ObjednavkyDbf, OrdersOnDbfTablesInOneTransaction) {
  objednavky();
  o->impobj_zapis(form);
  EXPECT_TRUE(boxes().empty()) << (boxes().empty() ? "" : boxes()[0].text);
  auto ids = stored("o_dokl", "id_obj");
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[0], "WWW00001");
  EXPECT_EQ(stored("o_dokl", "hmot")[0], "8.000");
  EXPECT_EQ(stored("o_polozky", "id_obj").size(), 7u);
  EXPECT_EQ(stored("partner", "partner"), (std::vector<std::string>{"N1"}));
  EXPECT_EQ(stored("o_dokl_dudaje", "nazov"), (std::vector<std::string>{"Sukromnik"}));
  // the same 8-character order again: not written twice
  kurzor("_imzak", kImzak, {{{"citlac", L(true)}, {"kod_www", C("WWW00001")}, {"obj_cislo", C("OB1")}, {"partner", C("P1")}}});
  // The order lines are still in web_bufimp, so it is the stored id WWW00001 that keeps the order
  // from being written again.
  o->impobj_zapis(form);
  EXPECT_EQ(stored("o_dokl", "id_obj").size(), 3u);
}

TEST_F(ObjednavkyDbf, AFailurePartWaySavesNoOrder) {
  // the third order's new partner cannot be stored: a name into a number
  xb::createTableWithRows(env.dir.str("partner.dbf"), {field("partner", 'C', 10), field("nazov", 'N', 4)}, {});
  objednavky();
  o->impobj_zapis(form);
  // The firm is the last of the ticked orders, so the failure comes after two good ones, and those
  // must not remain in the tables either.
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, "Chyba pri zápise objednávok, žiadna objednávka nebola uložená");
  EXPECT_TRUE(stored("o_dokl", "id_obj").empty());
  EXPECT_TRUE(stored("o_polozky", "id_obj").empty());
  EXPECT_TRUE(stored("o_dokl_dudaje", "id_obj").empty());
  // The click comes after a failed import too.
  EXPECT_EQ(form.klikov, 1);
}

TEST_F(ObjednavkyDbf, TwoImportersAtOnceWriteAnOrderOnce) {
  kurzor("_imzak", kImzak, {{{"citlac", L(true)}, {"kod_www", C("WWW00001")}, {"obj_cislo", C("OB1")}, {"partner", C("P1")}}});
  kurzor("web_bufimp", kBuf, {{{"kod_www", C("WWW00001")}, {"skl_cislo", C("A")}, {"mnozstvo", N(2)}}});
  // The cursors are filled before the fork, so both processes start from the same unconfirmed
  // order and neither can know of the other except through the tables.
  pid_t child = ::fork();
  if (child == 0) {
    o->impobj_zapis(form);
    ::_exit(0);
  }
  o->impobj_zapis(form);
  int st = 0;
  ::waitpid(child, &st, 0);
  // This says just that the child ended without a signal; whether the two imports got along is
  // judged by the tables below.
  EXPECT_TRUE(WIFEXITED(st));
  EXPECT_EQ(stored("o_dokl", "id_obj"), (std::vector<std::string>{"WWW00001"}));
  EXPECT_EQ(stored("o_polozky", "id_obj").size(), 2u) << "the replaced line and its successor, once";
}

TEST_F(ObjednavkyDbf, AnImporterKilledWhileCommittingLeavesNoHalfOrder) {
  objednavky();
  pid_t child = ::fork();
  if (child == 0) {
    // Set in the child alone, so the parent's own commits are not affected. The exit code 3
    // differs from the 0 of a finished import, which lets the parent tell that the probe was
    // really reached.
    xb::setCommitProbe([](int step) {
      if (step == 1) ::_exit(3);  // tables written and synced, the commit not yet marked
    });
    o->impobj_zapis(form);
    ::_exit(0);
  }
  int st = 0;
  ::waitpid(child, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 3);
  // the next user of the tables puts the dead writer's rows back
  EXPECT_TRUE(stored("o_dokl", "id_obj").empty());
  // Each table is opened by its own call of stored, so each has to come back clean by itself.
  EXPECT_TRUE(stored("o_polozky", "id_obj").empty());
  EXPECT_TRUE(stored("partner", "partner").empty());
  EXPECT_TRUE(stored("o_dokl_dudaje", "id_obj").empty());
}

}  // namespace
}  // namespace trav::sqlproctest
