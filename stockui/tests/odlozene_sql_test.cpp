// The parked documents store in table mode on the PostgreSQL-backed
// stand-in: a parking writes header, lines and codes in one transaction with
// every value a parameter, a take-back restores them and releases the
// reservations, a terminal's picks are confirmed against the document's
// lines, a deletion removes the three together, a DBF firm parks its
// inventories on the server `buffersql.dbf` names, and two programs parking
// at once or a program stopped part-way leave only whole documents.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include "frame/opendbf.h"
#include "sqldata/connector.h"
#include "sqldata/tests/sqldata_test_util.h"
#include "stock/skladengine.h"
#include "stock/tests/server_stock.h"
#include "stock/tests/skv_support.h"
#include "sqlproc/s_sqlproc.h"
#include "stockui/odlozene.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/testing/firm_table.h"
#include "xbase/os/files.h"
#include "xbase/testing/firm_folder.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/value/date.h"
#include "xbase/vars/vars.h"

namespace {

using namespace trav;
using xb::Value;
using Spec = xb::dbc::FieldSpec;

Value C(const std::string& s) { return Value::character(s); }
Value N(double d) { return Value::number(d); }

// The three tables as the firm's database holds them.
void storeTables(sqltest::SqlEnv& env) {
  using xb::odbc::testing::firmTable;
  // The header of a parked document. `urc` holds the kind letter and `poznamka` takes 50
  // characters, which is why a longer note comes back cut.
  env.run(firmTable("s_buffer", {Spec{"id_buffer", 'I'}, Spec{"cid_buffer", 'C', 10}, Spec{"partner", 'C', 4},
                                 Spec{"nazov", 'C', 30}, Spec{"uzivatel", 'C', 20}, Spec{"datum", 'D'},
                                 Spec{"urc", 'C', 1}, Spec{"cena", 'N', 12, 2}, Spec{"cenasdph", 'N', 12, 2},
                                 Spec{"obj_orig", 'C', 30}, Spec{"poznamka", 'C', 50}, Spec{"pda", 'L'}}));
  // Lines point to their header by id_buffer and cid_buffer. The deletion test shows that the
  // number alone is not enough: two lines with id_buffer 2 can belong to different documents.
  env.run(firmTable("s_buffpol",
                    {Spec{"id_buffer", 'I'}, Spec{"cid_buffer", 'C', 10}, Spec{"skl_cislo", 'C', 6},
                     Spec{"druh", 'C', 40}, Spec{"jkpov", 'C', 14}, Spec{"kluc", 'C', 36}, Spec{"mer_jed", 'C', 3},
                     Spec{"mnozstvo", 'N', 11, 3}, Spec{"prijate", 'N', 12, 3}, Spec{"cena", 'N', 12, 3},
                     Spec{"cenasdph", 'N', 11, 3}, Spec{"n_cena", 'N', 11, 3}, Spec{"p_zl", 'N', 5, 1},
                     Spec{"rez_text2", 'C', 16}, Spec{"id_akcia", 'I'}, Spec{"poznpol", 'C', 254}}));
  env.run(firmTable("s_buffttt", {Spec{"id_buffer", 'I'}, Spec{"cid_buffer", 'C', 10}, Spec{"skl_cislo", 'C', 6},
                                  Spec{"tat", 'C', 40}}));
}

// `skv` with the columns the terminal confirmation and the codes need.
void lineCursors() {
  // The usual `skv` serves only as a source of field definitions. It is closed under its alias and
  // created again with three more columns, so rows added before this call are lost.
  std::vector<xb::FieldDef> f = stocktest::makeSkv().fields();
  xb::session().closeAlias("skv");
  // Offsets and bit numbers describe the old record layout. They are cleared so that the wider
  // cursor gets a layout of its own.
  for (auto& d : f) d.offset = 0, d.nullBit = -1, d.lengthBit = -1;
  f.push_back(xb::dbf::field("potvrdene", 'N', 12, 3));
  f.push_back(xb::dbf::field("prijate", 'N', 12, 3));
  f.push_back(xb::dbf::field("ean", 'C', 16));
  xb::session().createCursor("skv", f);
  xb::session().createCursor("skv_tat", xb::parseFieldList("sklcis C(6), tat C(40), druh C(40)"));
}

// Prices are the same on every line, 10 and 12 with VAT, so the tests tell lines apart by item and
// quantity.
void line(const std::string& item, double qty, const std::string& note = "") {
  stocktest::addLine({{"sklcis", C(item)},
                      {"druh", C("Name " + item)},
                      {"mer_jed", C("ks")},
                      {"mnozstvo", N(qty)},
                      {"cena", N(10)},
                      {"cenasdph", N(12)},
                      {"poznpol", C(note)}});
}

// A firm on the test server with two stock cards, an engine, its host and a parking store `b`. The
// constructor's order matters: the firm is connected first, then the tables and cards are made,
// and only then the store, which chooses table or DBF mode from the firm.
struct TableStore : sqltest::SqlEnvPg {
  std::shared_ptr<skladengine> e = std::make_shared<skladengine>();
  std::shared_ptr<xb::Object> host;
  std::shared_ptr<sbuffer> b;

  TableStore() {
    xb::os::setDefaultFolder(dir.str());
    // The clock stands at 10:00 on 15 March 2026 (10 * 3600000 milliseconds after midnight), so
    // nothing depends on the day the test runs.
    xb::rt().clock.setFixed(xb::datetimeFrom(xb::julianFromYmd(2026, 3, 15), 10 * 3600000));
    connectFirm();
    app->cusername = "jana";
    if (!fixture) fixture = open();
    stocktest::serverStockTables(fixture, {"1"}, {"druh_skl", "skl_dokl", "skl_poh"});
    storeTables(*this);
    // Cards: A1 with 3 in stock, A2 with 50, both 10 reserved.
    run("INSERT INTO druh_skl (skl_cislo, druh, mer_jed, stav, stav1, rez_obj) VALUES ('A1', 'Name A1', 'ks', 3, 3, "
        "10), ('A2', 'Name A2', 'ks', 50, 50, 10)");
    // The receipts of 3 and 50 match the stock written on the cards, so cards and movements agree
    // about what can be issued.
    stocktest::serverMoves(fixture, {{"A1", "P", "2026-01-10", 3}, {"A2", "P", "2026-01-10", 50}});
    app->ctypapl = "S";
    registerSqlproc();
    xb::vars().declarePublic("o_rez").value = Value::logical(true);
    // The host holds the engine as its `skl` member and the engine is then given the host, so the
    // host has to be built between creating the engine and calling Init.
    host = stocktest::makeHost({{"skl", Value::object(e)}, {"n_pmpc", N(3)}, {"n_pmcd", N(2)}});
    e->Init(host);
    b = std::make_shared<sbuffer>();
    b->setHost(host);
    lineCursors();
  }
  // Returns a query's values as one flat list, row after row, so three columns of two rows give
  // six strings. It reads over a connection of its own and therefore sees only what the store has
  // committed. Numbers get `decimals` places (5 becomes "5.000"), logicals become "1" or "0", and
  // trailing blanks of texts are cut.
  std::vector<std::string> col(const std::string& sql, int decimals = 3) {
    std::vector<std::string> out;
    const int h = open();
    if (xb::odbc::exec(h, sql, "_fix") < 0) {
      ADD_FAILURE() << sql << ": " << lastError();
      return out;
    }
    if (const xb::odbc::ResultSet* rs = xb::odbc::result("_fix"))
      for (const auto& row : rs->rows)
        for (const auto& v : row)
          out.push_back(v.isNull()        ? std::string("NULL")
                        : v.isNumeric()   ? xb::alltrim(xb::str(v.toDouble(), 14, decimals))
                        : v.kind() == xb::Kind::Logical ? std::string(v.asBool() ? "1" : "0")
                                          : xb::rtrim(v.str()));
    xb::odbc::disconnect(h);
    return out;
  }
  double reserved(const std::string& item) {
    auto v = col("SELECT rez_obj FROM druh_skl WHERE skl_cislo = '" + item + "'");
    // A missing card gives -1, which cannot be taken for a card with nothing reserved.
    return v.empty() ? -1 : xb::val(v[0]);
  }
  // Only message boxes count; other things the presenter recorded are left out, so an empty list
  // means that no box was shown.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& s : shown->shown)
      if (s.kind == "MESSAGEBOX") out.push_back(s.text);
    return out;
  }
  // The chooser's current row: `s_buffer` opened and positioned on `row`.
  void choose(int row) {
    ASSERT_TRUE(opendbf("s_buffer"));
    // `row` counts from 0 in the cursor's own order. The position matters, because the store takes
    // the document from the current row of `s_buffer`.
    xb::Cursor& c = xb::session().need("s_buffer");
    c.goTop();
    for (int i = 0; i < row; ++i) c.skip();
    ASSERT_FALSE(c.eof());
  }
  // Quantity, confirmed and picked come from `mnozstvo`, `potvrdene` and `prijate`. The defaulted
  // comparison lets a test compare the whole document at once.
  struct Line {
    std::string item;
    double qty, confirmed, picked;
    bool operator==(const Line&) const = default;
  };
  std::vector<Line> lines() {
    std::vector<Line> out;
    xb::Cursor& skv = xb::session().need("skv");
    // The tests empty `skv` by marking its rows deleted, so such rows may still be met here and
    // must be passed over.
    for (skv.goTop(); !skv.eof(); skv.skip())
      if (!skv.deleted())
        out.push_back({xb::alltrim(skv.get("sklcis").str()), skv.get("mnozstvo").toDouble(),
                       skv.get("potvrdene").toDouble(), skv.get("prijate").toDouble()});
    return out;
  }
  size_t countOf(const std::string& table) { return col("SELECT COUNT(*) FROM " + table, 0).size() ? std::stoul(col("SELECT COUNT(*) FROM " + table, 0)[0]) : 0; }
};

// Lets a failed comparison print the lines in readable form.
std::ostream& operator<<(std::ostream& o, const TableStore::Line& l) {
  return o << "{" << l.item << " " << l.qty << " " << l.confirmed << " " << l.picked << "}";
}

TEST(ParkedDocumentsTable, AParkedIssueIsWrittenWholeWithParametersAndComesBackWithItsCodes) {
  TableStore t;
  ASSERT_TRUE(t.b->ldbbuffer) << "a firm on the server parks in the tables";
  // Both tests that park codes from `skv_tat` turn this variable on before the parking.
  xb::vars().declarePublic("e_tat").value = Value::logical(true);
  line("A1", 5, "  first note  ");
  // A line with quantity 0 is not parked: three lines go in, and two rows are expected in
  // s_buffpol. The note above loses its outer blanks on the way.
  line("A2", 0);
  line("A2", 2);
  xb::session().need("skv_tat").append({{0, C("A2")}, {1, C("0859400012345ABC")}});
  t.b->p_v = "V";
  t.b->lrezervuj = true;
  t.b->c_partner = "0042";
  // The apostrophe would end a quoted SQL text, so this name comes back whole only if it travels
  // as a parameter.
  t.b->c_nazpart = "O'Brien s.r.o.";
  t.b->ddatum = xb::julianFromYmd(2026, 3, 14);
  t.b->obj_orig = "OBJ-7";
  t.b->c_poznamka = std::string(60, 'p');
  t.b->ncena = 70;
  t.b->ncenasdph = 84;
  // Forgets the statements sent while the fixture was built, so the check of parameters below
  // looks at this test's own.
  t.server->clearSent();
  ASSERT_TRUE(t.b->buffer_zapis());
  EXPECT_EQ(t.texts(), std::vector<std::string>{"Údaje boli uložené do zásobníka..."});
  EXPECT_FALSE(xb::session().used("s_buffer")) << "the tables are closed after a parking";
  auto head = t.col("SELECT id_buffer, cid_buffer, partner, nazov, uzivatel, urc, cena, cenasdph, obj_orig, poznamka FROM s_buffer", 2);
  ASSERT_EQ(head.size(), 10u);
  // The number is printed with two places because `col` was asked for two. The link key is ten
  // characters long, starts with an underscore, and stays in the store's cid_buffer after the
  // parking.
  EXPECT_EQ(head[0], "1.00");
  EXPECT_EQ(head[1].size(), 10u);
  EXPECT_EQ(head[1][0], '_');
  EXPECT_EQ(head[1], t.b->cid_buffer);
  EXPECT_EQ((std::vector<std::string>(head.begin() + 2, head.end())),
            (std::vector<std::string>{"0042", "O'Brien s.r.o.", "jana", "V", "70.00", "84.00", "OBJ-7", std::string(50, 'p')}));
  EXPECT_EQ(t.col("SELECT skl_cislo, mnozstvo, poznpol, cid_buffer FROM s_buffpol ORDER BY id_riadok"),
            (std::vector<std::string>{"A1", "5.000", "first note", head[1], "A2", "2.000", "", head[1]}));
  EXPECT_EQ(t.col("SELECT skl_cislo, tat, id_buffer FROM s_buffttt", 0),
            (std::vector<std::string>{"A2", "0859400012345ABC", "1"}));
  // Parking an issue with lrezervuj adds to the 10 already reserved: 10 + 5 for A1 and 10 + 2 for
  // A2.
  EXPECT_EQ(t.reserved("A1"), 15);
  EXPECT_EQ(t.reserved("A2"), 12);
  for (const auto& s : t.sentWith("s_buff")) {
    EXPECT_EQ(s.sql.find("O'Brien"), std::string::npos) << s.sql;
    EXPECT_EQ(s.sql.find("0042"), std::string::npos) << s.sql;
    EXPECT_EQ(s.sql.find(head[1]), std::string::npos) << s.sql;
  }

  // Taken back into an issue of warehouse 1: A1 cut to its stock of 3, and
  // only what came back is released; the code comes back with the name.
  xb::Cursor& skv = xb::session().need("skv");
  for (skv.goTop(); !skv.eof(); skv.skip()) skv.deleteCurrent();
  for (xb::Cursor& tc = xb::session().need("skv_tat"); tc.goTop(), !tc.eof();) {
    tc.deleteCurrent();
    break;
  }
  t.shown->shown.clear();
  // `p_v` was the kind under which the document was parked; `p_v_orig` is the kind of the document
  // that now takes it back, and `sklad` the warehouse whose stock limits it.
  t.b->p_v_orig = "V";
  t.b->sklad = "1";
  // With this off the take-back puts no question; the texts checked below hold only the stock
  // message.
  t.b->lquestion = false;
  t.choose(0);
  ASSERT_TRUE(t.b->buffer_vyber());
  EXPECT_EQ(t.lines(), (std::vector<TableStore::Line>{{"A1", 3, 0, 0}, {"A2", 2, 0, 0}}));
  EXPECT_EQ(t.texts(), std::vector<std::string>{"Nedostatočné množstvo v sklade, položka A1- bude prenesené len     "
                                                "3.00 ks\r\nName A1 ()"});
  // A1 had 15 reserved and only 3 pieces came back, so 12 remain and the 2 that were cut stay
  // reserved. A2 came back whole: 12 - 2 = 10.
  EXPECT_EQ(t.reserved("A1"), 12);
  EXPECT_EQ(t.reserved("A2"), 10);
  EXPECT_EQ(t.b->c_partner.substr(0, 4), "0042");
  xb::Cursor& codes = xb::session().need("skv_tat");
  codes.goTop();
  while (!codes.eof() && codes.deleted()) codes.skip();
  ASSERT_FALSE(codes.eof());
  EXPECT_EQ(xb::alltrim(codes.get("tat").str()), "0859400012345ABC");
  // s_buffttt has no column for the name, so the name on the code's row must have been filled in
  // during the take-back.
  EXPECT_EQ(xb::alltrim(codes.get("druh").str()), "Name A2");
  // Taken back: header, lines and codes are gone together.
  EXPECT_EQ(t.countOf("s_buffer") + t.countOf("s_buffpol") + t.countOf("s_buffttt"), 0u);
}

TEST(ParkedDocumentsTable, APreviewOpensTheLinesAndATakeBackAppendsAtThePartnersPriceLevel) {
  TableStore t;
  t.run("CREATE TABLE partner (partner char(4), cenuroven numeric(1,0))");
  t.run("INSERT INTO partner VALUES ('0042', 2)");
  line("A2", 4);
  t.b->p_v = "P";
  t.b->c_partner = "0042";
  ASSERT_TRUE(t.b->buffer_zapis());
  t.choose(0);
  // The preview reads the chosen document into the cursor `bufpreh` and leaves both `skv` and the
  // tables as they are.
  ASSERT_TRUE(t.b->buffer_citaj());
  xb::Cursor& preview = xb::session().need("bufpreh");
  preview.goTop();
  ASSERT_FALSE(preview.eof());
  EXPECT_EQ(xb::alltrim(preview.get("skl_cislo").str()), "A2");
  EXPECT_EQ(preview.get("mnozstvo").toDouble(), 4);
  EXPECT_EQ(t.countOf("s_buffer"), 1u) << "a preview changes nothing";
  // Appended to a document that has a line of its own; a receipt releases nothing.
  xb::Cursor& skv = xb::session().need("skv");
  for (skv.goTop(); !skv.eof(); skv.skip()) skv.deleteCurrent();
  line("A1", 1);
  // Starts at a level other than the partner's, so the 2 found after the take-back can only come
  // from the partner table.
  t.b->ncenuroven = 1;
  t.b->p_v_orig = "P";
  t.b->lquestion = false;
  // The argument true appends: the A1 line stays first and the parked A2 follows it. The document
  // is still the row chosen before the preview.
  ASSERT_TRUE(t.b->buffer_vyber(true));
  EXPECT_EQ(t.b->ncenuroven, 2);
  EXPECT_EQ(t.lines(), (std::vector<TableStore::Line>{{"A1", 1, 0, 0}, {"A2", 4, 0, 0}}));
  EXPECT_EQ(t.reserved("A2"), 10);
  for (const auto& s : t.sentWith("from partner")) {
    ASSERT_EQ(s.params.size(), 1u);
    EXPECT_EQ(s.sql.find("0042"), std::string::npos);
  }
  EXPECT_EQ(t.countOf("s_buffer"), 0u);
}

TEST(ParkedDocumentsTable, TheCallersCursorNamesTheDocumentInTmpBufferMode) {
  TableStore t;
  // The two documents differ only in quantity, 1 and 2, so the quantity shows which one came back.
  // After the loop the store's cid_buffer is the key of the second.
  for (double q : {1.0, 2.0}) {
    xb::Cursor& skv = xb::session().need("skv");
    for (skv.goTop(); !skv.eof(); skv.skip()) skv.deleteCurrent();
    line("A2", q);
    t.b->p_v = "P";
    ASSERT_TRUE(t.b->buffer_zapis());
  }
  const std::string second = t.b->cid_buffer;
  // The chooser's row stands on the first document; `_buffer` names the second.
  t.choose(0);
  xb::session().createCursor("_buffer", xb::parseFieldList("id_buffer N(10), cid_buffer C(10)"))
      .append({{0, N(2)}, {1, C(second)}});
  // With this set the document is taken from `_buffer` and not from the current row of `s_buffer`.
  // Quantity 2 in the lines and header 1 left in the table show that the second was used.
  t.b->ltmpbuffer = true;
  t.b->lquestion = false;
  t.b->p_v_orig = "P";
  ASSERT_TRUE(t.b->buffer_vyber());
  EXPECT_EQ(t.lines(), (std::vector<TableStore::Line>{{"A2", 2, 0, 0}}));
  EXPECT_EQ(t.col("SELECT id_buffer FROM s_buffer", 0), std::vector<std::string>{"1"});
  EXPECT_TRUE(t.b->hasProperty("sqlpass")) << "the chooser's values have their places";
}

TEST(ParkedDocumentsTable, AStoreDestroyedInAnotherFormsSessionLeavesThatFormsTablesOpen) {
  TableStore t;
  // Opens the store's tables in the current session, which becomes the one the store has to clean
  // up.
  ASSERT_TRUE(t.b->pripojsql());
  ASSERT_TRUE(xb::session().used("s_buffer"));
  const int mine = xb::session().id();
  xb::DataSession& other = xb::dataSessions().create();
  {
    xb::SessionGuard in(other.id());
    xb::session().createCursor("s_buffer", xb::parseFieldList("id_buffer N(10)"));
    // The store dies while another session is current, and that session has a cursor under the
    // same alias. Closing by alias in the current session would take away the other form's cursor,
    // so the store has to close in the session it opened its tables in.
    t.b.reset();
    EXPECT_TRUE(xb::session().used("s_buffer")) << "another form's cursor of the name";
  }
  EXPECT_EQ(xb::session().id(), mine);
  // The opposite case: destroyed in its own session, the store does close its tables.
  auto b = std::make_shared<sbuffer>();
  ASSERT_TRUE(b->pripojsql());
  b.reset();
  EXPECT_FALSE(xb::session().used("s_buffer")) << "its own session's tables are closed";
}

TEST(ParkedDocumentsTable, ATerminalsPicksAreConfirmedAgainstTheDocumentsLines) {
  // One terminal pick list against one document: the lines before, the picks, the lines expected
  // after, and whether the store is still confirming then.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, double>> document;  // lines before
    std::vector<std::tuple<std::string, std::string, double>> picked;  // item, EAN, quantity
    std::vector<TableStore::Line> after;
    bool confirmingAfter;
  };
  // Picks fill the lines of their item in order, each up to its quantity: 10 against 4 and 8
  // confirms 4, then the remaining 6. An item the document lacks is added with quantity 0 and its
  // 2 pieces as picked, so it stands out as not ordered.
  const std::vector<Case> cases = {
      {"10 against 4 and 8", {{"A2", 4}, {"A2", 8}}, {{"A2", "", 10}}, {{"A2", 4, 4, 0}, {"A2", 8, 6, 0}}, true},
      {"enough on the first", {{"A2", 12}, {"A2", 8}}, {{"A2", "", 10}}, {{"A2", 12, 10, 0}, {"A2", 8, 0, 0}}, true},
      {"an item not on the document", {{"A2", 4}}, {{"A1", "", 2}}, {{"A2", 4, 0, 0}, {"A1", 0, 0, 2}}, true},
      // Into an empty document the picks make a new one.
      {"empty document", {}, {{"A2", "", 5}, {"", "8590000000001", 1}}, {{"A2", 5, 0, 0}, {"", 1, 0, 0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case, so neither lines nor tables carry over from the case before.
    TableStore t;
    for (const auto& [item, q] : c.document) line(item, q);
    // The header is written directly, the way a terminal's document looks: `pda` is 1 and the key
    // is known beforehand. The picks below use the same number and key.
    t.run("INSERT INTO s_buffer (id_buffer, cid_buffer, urc, pda) VALUES (1, '_TERM00001', 'V', 1)");
    for (const auto& [item, ean, q] : c.picked)
      t.run("INSERT INTO s_buffpol (id_buffer, cid_buffer, skl_cislo, jkpov, mnozstvo) VALUES (1, '_TERM00001', '" + item +
            "', '" + ean + "', " + std::to_string(q) + ")");
    // The form's confirming store.
    t.b = makeConfirmingStore(t.host);
    t.b->p_v_orig = "V";
    t.b->sklad = "1";
    // The document is named by its key alone. No chooser row is opened here, and dbbuffer_vyber is
    // called directly.
    t.b->cid_buffer = "_TERM00001";
    ASSERT_TRUE(t.b->dbbuffer_vyber(sbuffer::kReplace));
    EXPECT_TRUE(t.b->lpda);
    EXPECT_EQ(t.lines(), c.after);
    EXPECT_EQ(t.texts(), std::vector<std::string>{}) << "every pick is within the stock";
    // Confirming needs lines to compare with. With an empty document the picks themselves become
    // the lines, and the mode goes off.
    EXPECT_EQ(t.b->lpotvrdpol, c.confirmingAfter);
    if (!c.confirmingAfter) {
      xb::Cursor& skv = xb::session().need("skv");
      skv.goTop();
      skv.skip();
      EXPECT_EQ(xb::alltrim(skv.get("ean").str()), "8590000000001") << "a line without item keeps only its EAN";
      EXPECT_EQ(xb::alltrim(skv.get("druh").str()), "");
    }
    EXPECT_EQ(t.countOf("s_buffpol"), c.picked.size()) << "lzakazvymaz keeps the document";
    EXPECT_EQ(t.reserved("A2"), 10) << "a terminal's document releases nothing";
  }
}

TEST(ParkedDocumentsTable, DeletingRemovesHeaderLinesAndCodesOfEveryKindAndUnreadableLinesChangeNothing) {
  TableStore t;
  // An issued purchase order, and a row written before link keys existed.
  t.run("INSERT INTO s_buffer (id_buffer, cid_buffer, urc) VALUES (1, '_KEY000001', 'Y'), (2, '', 'V')");
  // The last two lines share id_buffer 2 but only one has an empty key. Deleting by number alone
  // would take the line of `_OTHER0001` as well.
  t.run("INSERT INTO s_buffpol (id_buffer, cid_buffer, skl_cislo, mnozstvo) VALUES (1, '_KEY000001', 'A1', 1), "
        "(2, '', 'A2', 1), (2, '_OTHER0001', 'A2', 7)");
  t.run("INSERT INTO s_buffttt (id_buffer, cid_buffer, skl_cislo, tat) VALUES (1, '_KEY000001', 'A1', 'X')");
  // Turns buffer_vyber into a deletion: the chosen document goes from the tables and no lines are
  // brought into `skv`.
  t.b->llenvymaz = true;
  t.b->lquestion = false;
  t.choose(0);
  EXPECT_TRUE(t.b->buffer_vyber());
  EXPECT_EQ(t.col("SELECT id_buffer FROM s_buffer", 0), std::vector<std::string>{"2"});
  EXPECT_EQ(t.col("SELECT id_buffer FROM s_buffpol ORDER BY id_riadok", 0), (std::vector<std::string>{"2", "2"}));
  EXPECT_EQ(t.countOf("s_buffttt"), 0u);
  // The alias is closed so that choose opens the table anew; its first row is then the key-less
  // document 2.
  xb::session().closeAlias("s_buffer");
  t.choose(0);
  EXPECT_TRUE(t.b->buffer_vyber());
  EXPECT_EQ(t.countOf("s_buffer"), 0u);
  // Only the key-less document's line went; another document's stays.
  EXPECT_EQ(t.col("SELECT cid_buffer FROM s_buffpol", 0), std::vector<std::string>{"_OTHER0001"});

  // Lines that cannot be read: the message, the document and the store unchanged.
  t.run("INSERT INTO s_buffer (id_buffer, cid_buffer, urc) VALUES (3, '_OTHER0001', 'V')");
  xb::session().closeAlias("s_buffer");
  t.choose(0);
  t.b->llenvymaz = false;
  line("A1", 1);
  // Makes the server answer any statement that reads the lines with a lost connection (08S01 is
  // the ODBC state for a broken link). The header can still be read, so the take-back fails
  // half-way.
  t.server->fault("FROM s_buffpol WHERE", [](const std::smatch&, std::vector<xb::odbc::Param>&) {
    return std::optional<xb::odbc::Outcome>(xb::odbc::Outcome::failure("connection lost", "08S01"));
  });
  t.shown->shown.clear();
  EXPECT_FALSE(t.b->buffer_vyber());
  EXPECT_EQ(t.texts(), std::vector<std::string>{"Chyba pri načítaní údajov zo zásobníka..."});
  // The line already in the document survives, so `skv` may be changed only after the parked lines
  // have been read.
  EXPECT_EQ(t.lines(), (std::vector<TableStore::Line>{{"A1", 1, 0, 0}}));
  EXPECT_EQ(t.countOf("s_buffer"), 1u);
}

TEST(ParkedDocumentsTable, ADbfFirmParksItsInventoriesOnTheServerThatBuffersqlNames) {
  // The firm is a DBF firm; the stand-in plays the other server.
  TableStore t;
  // Must come before the new store is created below, because a store settles its mode when it is
  // built; the fixture's own store was built in table mode.
  t.app->lsql = false;
  std::vector<std::string> strings;
  // Records every connection string and accepts only sklad.local; another server gets -1, a failed
  // connection. The number of strings is the number of connection attempts.
  setSqlConnector([&](const std::string& cs) {
    strings.push_back(cs);
    if (cs.find("Server=sklad.local") == std::string::npos) return -1;
    return xb::odbc::attach(t.server->connect());
  });
  // The password contains a semicolon, which separates the parts of a connection string. It has to
  // be put in braces, or the server would get only "Tajne".
  xb::createTableWithRows(t.dir.str("buffersql.dbf"),
                          {xb::dbf::field("sqlserv", 'C', 40), xb::dbf::field("sqldaba", 'C', 20),
                           xb::dbf::field("sqluser", 'C', 20), xb::dbf::field("sqlpass", 'C', 20)},
                          {{C("sklad.local"), C("inventury"), C("inv"), C("Tajne;Heslo")}});
  auto b = std::make_unique<sbuffer>();
  EXPECT_FALSE(b->ldbbuffer);
  line("A2", 4);
  // Another kind stays in BUFFER.DBF.
  b->p_v = "P";
  ASSERT_TRUE(b->buffer_zapis());
  EXPECT_FALSE(b->ldbbuffer);
  // A parking of kind P does not even try to connect; only an inventory, kind I, makes the store
  // read the server's name and switch to table mode.
  EXPECT_TRUE(strings.empty());
  EXPECT_EQ(t.countOf("s_buffer"), 0u);
  b->p_v = "I";
  ASSERT_TRUE(b->buffer_zapis());
  EXPECT_TRUE(b->ldbbuffer);
  ASSERT_EQ(strings.size(), 1u);
  EXPECT_NE(strings[0].find("database=inventury"), std::string::npos);
  EXPECT_NE(strings[0].find("{Tajne;Heslo}"), std::string::npos) << "the password reaches the connection whole";
  EXPECT_EQ(t.col("SELECT urc, uzivatel FROM s_buffer"), (std::vector<std::string>{"I", "jana"}));
  EXPECT_EQ(t.col("SELECT skl_cislo, mnozstvo FROM s_buffpol"), (std::vector<std::string>{"A2", "4.000"}));
  // The password must not turn up in anything shown to the user.
  for (const auto& s : t.shown->shown) EXPECT_EQ(s.text.find("Tajne"), std::string::npos) << s.text;
  // A second parking uses the kept connection.
  ASSERT_TRUE(b->buffer_zapis());
  EXPECT_EQ(strings.size(), 1u);
  EXPECT_EQ(t.col("SELECT id_buffer FROM s_buffer ORDER BY id_buffer", 0), (std::vector<std::string>{"1", "2"}));
  // The handle is kept as a plain number because it is looked up after the store that owned it is
  // gone.
  const double h = b->otherHandle();
  EXPECT_GT(h, 0);
  b.reset();
  EXPECT_EQ(xb::odbc::connection(int(h)), nullptr) << "the store closes its connection";

  // An unreachable server: DBF mode, without a message.
  xb::createTableWithRows(t.dir.str("buffersql.dbf"),
                          {xb::dbf::field("sqlserv", 'C', 40), xb::dbf::field("sqldaba", 'C', 20),
                           xb::dbf::field("sqluser", 'C', 20), xb::dbf::field("sqlpass", 'C', 20)},
                          {{C("gone.local"), C("inventury"), C("inv"), C("x")}});
  // A new store reads the changed buffersql.dbf; the earlier one had kept its connection. When the
  // connection fails, this store parks the inventory in BUFFER.DBF.
  sbuffer c;
  c.p_v = "I";
  t.shown->shown.clear();
  ASSERT_TRUE(c.buffer_zapis());
  EXPECT_FALSE(c.ldbbuffer);
  EXPECT_EQ(t.texts(), std::vector<std::string>{"Údaje boli uložené do zásobníka..."});
  // One document is the parking of kind P from the beginning of the test, the other is this
  // inventory.
  EXPECT_EQ(xbtest::rowsOf(t.dir.str("BUFFER.DBF")).size(), 2u);
}

// A workstation of the same firm in a process of its own that parks
// `count` documents; `stopAt` ends it at that step of the first one.
[[noreturn]] void parkAt(const std::string& folder, const std::string& db, int count, int stopAt,
                         bool deleteFirst = false) {
  // A child that hangs is ended by the alarm after 60 seconds, before the parent's limit of 90;
  // waitFor then reports -1.
  alarm(60);
  int rc = 0;
  try {
    // The child builds its own environment and connects to the same database file. Connections
    // inherited through fork would be shared with the parent and must not be used here.
    sqltest::SqlEnvPg env;
    env.server = std::make_unique<xb::odbc::testing::StandIn>(db, xb::odbc::testing::StandIn::Engine::Postgres);
    env.server->knownGap("exec ");  // the parser reads no EXEC with positional arguments
    xb::os::setDefaultFolder(folder);
    env.connectFirm();
    env.app->cusername = "eva";
    lineCursors();
    sbuffer b;
    b.p_v = "V";
    if (stopAt) {
      xb::vars().declarePublic("_stop").value = N(stopAt);
      // The probe is called with the number of each step the store reaches. _exit runs no
      // destructors, so the open transaction is neither committed nor rolled back by the program,
      // just as when it is killed. Code 7 tells this end from the others.
      sbuffer::stepProbe = [](int step) {
        if (step == int(xb::vars().get("_stop").toDouble())) _exit(7);
      };
    }
    if (deleteFirst) {
      // The chooser's deletion of the first parked document.
      b.llenvymaz = true;
      b.lquestion = false;
      if (!opendbf("s_buffer")) _exit(4);
      xb::session().need("s_buffer").goTop();
      b.buffer_vyber();
      // Reached only when the deletion was not stopped; the test expects 7, so a probe that never
      // fired is noticed.
      _exit(0);
    }
    xb::Cursor& skv = xb::session().need("skv");
    for (int i = 0; i < count; ++i) {
      for (skv.goTop(); !skv.eof(); skv.skip()) skv.deleteCurrent();
      // Document i gets quantities i + 1 and 100 + i, so the difference is 99 in every one: 1 and
      // 100, then 2 and 101. Lines mixed between two documents would give another count or
      // difference.
      line("A1", i + 1);
      line("A2", 100 + i);
      if (!b.buffer_zapis()) rc = 3;
    }
  } catch (...) {
    // Codes tell the parent what happened: 0 for success, 3 for a parking that returned false, 9
    // for an exception.
    rc = 9;
  }
  // Leaves without unwinding, so the child never runs the destructors of the parent's fixture it
  // was forked with and never goes on into the rest of the tests.
  _exit(rc);
}

int waitFor(pid_t pid) {
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  // WNOHANG returns 0 while the child still runs, so the loop can watch the time. A child past the
  // limit is killed and then waited for, which leaves no zombie.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A child ended by a signal has no exit code and gives -1, which none of the expected codes
  // equals.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ParkedDocumentsTable, TwoProgramsParkingAtOnceKeepEveryDocumentWholeUnderItsOwnKey) {
  TableStore t;
  const int each = 12;
  std::vector<pid_t> kids;
  for (int k = 0; k < 2; ++k) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // parkAt does not return, so only the parent goes on to push the pid and start the second
    // program.
    if (pid == 0) parkAt(t.dir.str(), t.dir.str("firma.db"), each, 0);
    kids.push_back(pid);
  }
  for (pid_t pid : kids) EXPECT_EQ(waitFor(pid), 0);
  auto keys = t.col("SELECT cid_buffer FROM s_buffer");
  ASSERT_EQ(keys.size(), size_t(2 * each));
  // A set drops duplicates, so equal sizes mean that no two documents got the same key, even
  // across the two programs.
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size());
  // Every document has exactly its two lines, the second one 100 more.
  auto lines = t.col("SELECT cid_buffer, COUNT(*), MAX(mnozstvo) - MIN(mnozstvo) FROM s_buffpol GROUP BY cid_buffer", 0);
  // Three values for each of the 24 documents, 72 in the flat list; the loop below steps by three.
  ASSERT_EQ(lines.size(), size_t(3 * 2 * each));
  for (size_t i = 0; i < lines.size(); i += 3) {
    EXPECT_EQ(lines[i + 1], "2") << lines[i];
    EXPECT_EQ(lines[i + 2], "99") << lines[i];
  }
}

TEST(ParkedDocumentsTable, AProgramStoppedPartWayLeavesNoDocumentOrAWholeOne) {
  // A stop at 11 or 12 must leave nothing and a stop at 13 the whole document, so the commit lies
  // between steps 12 and 13.
  for (int step : {11, 12, 13}) {
    SCOPED_TRACE(step);
    TableStore t;
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) parkAt(t.dir.str(), t.dir.str("firma.db"), 1, step);
    ASSERT_EQ(waitFor(pid), 7);
    const size_t docs = step == 13 ? 1u : 0u;
    EXPECT_EQ(t.countOf("s_buffer"), docs);
    // Lines go with their header: none without it, both with it.
    EXPECT_EQ(t.countOf("s_buffpol"), 2 * docs);
    // The store still works for the next user.
    line("A1", 1);
    t.b->p_v = "V";
    ASSERT_TRUE(t.b->buffer_zapis());
    // The next parking succeeds with one document more, so the stopped program has left no lock or
    // half-open transaction in the way.
    EXPECT_EQ(t.countOf("s_buffer"), docs + 1);
  }
}

TEST(ParkedDocumentsTable, ADeletionStoppedPartWayLeavesTheDocumentWhole) {
  TableStore t;
  xb::vars().declarePublic("e_tat").value = Value::logical(true);
  line("A1", 1);
  line("A2", 2);
  xb::session().need("skv_tat").append({{0, C("A2")}, {1, C("CODE")}});
  t.b->p_v = "V";
  ASSERT_TRUE(t.b->buffer_zapis());
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // No documents are parked by the child. It deletes the first one and is stopped at step 21, a
  // step of the deletion.
  if (pid == 0) parkAt(t.dir.str(), t.dir.str("firma.db"), 0, 21, true);
  ASSERT_EQ(waitFor(pid), 7);
  // Header, both lines and the code are all still there, so at that step nothing of the deletion
  // was committed yet.
  EXPECT_EQ(t.countOf("s_buffer"), 1u);
  EXPECT_EQ(t.countOf("s_buffpol"), 2u);
  EXPECT_EQ(t.countOf("s_buffttt"), 1u);
}

}  // namespace
