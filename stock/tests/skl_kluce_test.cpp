// The key list of an item with the stock per key: sizes of the size table,
// states from the FIFO layers on disk and from the movement rows on the
// stand-in server, the job named in the description, and the states left
// for the e-shop export.
#include <gtest/gtest.h>

#include "frame/opendbf.h"
#include "sqldata/tests/sqldata_test_util.h"
#include "stock/skl_kluce.h"
#include "stock/stock_tables.h"
#include "stock/tests/skv_support.h"
#include "stock/tests/stock_test_support.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"

using namespace trav;
using namespace trav::stocktest;
using xb::dbf::field;

namespace {

// Renders each row as key/warehouse=quantity, with the description appended if wanted and present,
// so a whole cursor compares as one list. A cursor that is not open gives "(none)", which keeps it
// distinct from an empty one.
std::vector<std::string> rowsOf(const char* alias, bool withJob = true) {
  std::vector<std::string> out;
  xb::Cursor* c = xb::session().cursor(alias);
  if (!c) return {"(none)"};
  for (c->goTop(); !c->eof(); c->skip()) {
    std::string r = xb::alltrim(c->get("kluc").str()) + "/" + xb::alltrim(c->get("sklad").str()) + "=" +
                    xb::alltrim(xb::str(c->get("mnozstvo").toDouble(), 10, 0));
    if (withJob && c->hasField("popis")) r += " " + xb::alltrim(c->get("popis").str());
    out.push_back(r);
  }
  return out;
}

// An item with size table T1 and stock layers on disk, with a key list object set up to read them.
// The host form is there to receive the colours of the size table.
struct Sizes {
  Firm f;
  std::shared_ptr<xb::Object> form = makeHost({{"cusedcolor", C("")}});
  std::shared_ptr<skl_kluce> k = std::make_shared<skl_kluce>();
  Sizes() {
    EXPECT_TRUE(stock::createStockDatabase(f.dir.str(), {"01", "02", "XXX"}));
    // The empty element between M and L must not turn into a key of its own.
    xb::createTableWithRows(f.path("s_skvel.dbf"), {field("id_skvel", 'C', 2), field("velkosti", 'C', 60), field("farby", 'C', 60)},
                            {{C("T1"), C("S,M,,L"), C("red,blue")}});
    xb::SelectGuard keep;
    EXPECT_TRUE(opendbf(Value::character("sklad"), Value::number(1)));
    xb::Cursor& l = xb::session().need("sklad");
    // Key M has two layers in warehouse 01, which must merge into 3 + 2 = 5. Only the layer in XXX
    // carries a job, and S has a layer of zero, so it counts as not in stock.
    for (auto [key, wh, job, q] : std::vector<std::tuple<const char*, const char*, const char*, double>>{
             {"M", "01", "", 3}, {"M", "01", "", 2}, {"M", "02", "", 2}, {"L", "XXX", "Z7", 3}, {"S", "02", "", 0}}) {
      l.appendBlank();
      l.replace({{"skl_cislo", C("100")}, {"kluc", C(key)}, {"sklad", C(wh)}, {"zakazka", C(job)}, {"mnozstvo", N(q)}});
    }
    k->csklcis = "100";
    k->lsize = true;
    k->id_size = "T1";
    k->parent = form;
  }
};

TEST(SklKluce, ReceiptListsEverySizeIssueOnlyThoseInStock) {
  Sizes t;
  ASSERT_TRUE(t.k->get_list());
  // Without an issue direction every size is listed once, with no warehouse and no quantity,
  // sorted by key and not in the size table's order.
  EXPECT_EQ(rowsOf("_kluce"), (std::vector<std::string>{"L/=0 L", "M/=0 M", "S/=0 S"}));
  EXPECT_EQ(t.form->get("cusedcolor").str(), "red,blue");
  t.k->prvyd = "V";
  ASSERT_TRUE(t.k->get_list());
  // For an issue the rows split by warehouse, S drops out at zero, and the job is appended to the
  // description.
  EXPECT_EQ(rowsOf("_kluce"), (std::vector<std::string>{"L/XXX=3 L  (zak/obj - Z7)", "M/01=5 M", "M/02=2 M"}));
  // get_list closes its working cursor of states; the next test covers the case where the states
  // must stay open.
  EXPECT_FALSE(xb::session().used("_klucestav"));
  t.k->czakazka = "Z7";
  ASSERT_TRUE(t.k->get_list());
  // With a job set, only the XXX row that carries it remains.
  EXPECT_EQ(rowsOf("_kluce"), (std::vector<std::string>{"L/XXX=3 L  (zak/obj - Z7)"})) << "ordinary warehouses carry no job";
}

TEST(SklKluce, StatesStayOpenForTheExport) {
  Sizes t;
  xb::session().createCursor("_velkosti", {field("skl_cislo", 'C', 6), field("kluc", 'C', 20), field("sklad", 'C', 3),
                                           field("stav", 'N', 10, 2)});
  // Summing over warehouses leaves the warehouse blank and merges M into 3 + 2 + 2 = 7.
  t.k->lsumsklad = true;
  ASSERT_TRUE(t.k->get_states());
  ASSERT_TRUE(xb::session().used("_klucestav"));
  EXPECT_EQ(rowsOf("_klucestav", false), (std::vector<std::string>{"M/=7", "L/=3"}));
  EXPECT_FALSE(xb::session().need("_klucestav").hasField("zakazka"));
}

TEST(SklKluce, ServerStatesFromTheMovementRows) {
  trav::sqltest::SqlEnvPg env;
  env.run("CREATE TABLE skl_dokl (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, id_dl varchar(14), zakazka varchar(10), pr_vyd varchar(1))");
  env.run("CREATE TABLE skl_poh (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, id_dl varchar(14), skl_cislo varchar(6), pr_vyd varchar(1), "
          "sklad varchar(3), kluc varchar(20), mnozstvo numeric(12,3))");
  // D1 is a transfer, with an issue row from 01 and a receipt row into 02. The sign has to come
  // from the movement row, because the header's own direction R is neither of the two.
  env.run("INSERT INTO skl_dokl (id_dl, zakazka, pr_vyd) VALUES ('D1', '', 'R'), ('D2', 'Z1', 'P')");
  env.run("INSERT INTO skl_poh (id_dl, skl_cislo, pr_vyd, sklad, kluc, mnozstvo) VALUES ('D1', '100', 'V', '01', 'M', 5), "
          "('D1', '100', 'P', '02', 'M', 5), ('D2', '100', 'P', '01', 'X', 1), ('D2', '200', 'P', '01', 'M', 9)");
  env.connectFirm();
  skl_kluce k;
  k.csklcis = "100";
  xb::session().createCursor("_velkosti", {field("skl_cislo", 'C', 6)});
  ASSERT_TRUE(k.get_states());
  std::vector<std::string> got = rowsOf("_klucestav", false);
  // The rows are sorted here so the comparison does not depend on the order in which the server
  // returns its groups.
  std::sort(got.begin(), got.end());
  // M gives -5 in 01 and +5 in 02. A negative state is kept, and the 9 pieces of item 200 do not
  // leak in.
  EXPECT_EQ(got, (std::vector<std::string>{"M/01=-5", "M/02=5", "X/01=1"}));
  // The item code must travel as a bound parameter and not appear in the statement's text.
  for (const auto& s : env.sentWith("GROUP BY p.skl_cislo")) EXPECT_EQ(s.sql.find("'100'"), std::string::npos);

  // Without the movement table the query fails, and get_states has to answer false instead of
  // throwing.
  env.run("DROP TABLE skl_poh");
  EXPECT_FALSE(k.get_states());
  EXPECT_TRUE(env.shownOf("MESSAGEBOX").empty()) << "an ordinary run shows nothing";
  skl_kluce::setDevelopmentRun(true);
  EXPECT_FALSE(k.get_states());
  // The flag is static and outlives this object, so it is switched back before later tests run.
  skl_kluce::setDevelopmentRun(false);
  auto boxes = env.shownOf("MESSAGEBOX");
  // Both failing calls together show one box, the one from the development run.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Chyba pri citani klucov z SQL...");
}

}  // namespace
