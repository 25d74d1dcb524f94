// The stock body's size rows with the key states of the stock engine itself:
// FIFO layers in the firm's `sklad` table on disk, read through the class
// "skl_kluce" created by name or the host form's member of that class.
#include "frame/opendbf.h"
#include "stock/skl_kluce.h"
#include "stock/stock_tables.h"
#include "webapi_test_support.h"

using namespace trav;
using namespace trav::webtest;
namespace fs = std::filesystem;

namespace {

struct KeyFirm {
  Firm f;
  std::shared_ptr<qvaro_webapi> o;
  KeyFirm() {
    using xb::dbf::field;
    registerSklKluce();
    f.app->npmsklcis = 10;
    EXPECT_TRUE(stock::createStockDatabase(f.dir.str(), {"01", "02", "XXX"}));
    // The card table of this test replaces the container's empty one.
    fs::remove(f.path("druh_skl.cdx"));
    f.cards({{{"skl_cislo", C("K1")}, {"wskupina", C("W")}, {"kluc", L(true)}, {"stav01", N(3)}, {"stav02", N(4)}},
             {{"skl_cislo", C("K2")}, {"wskupina", C("W")}, {"stav01", N(1)}}});
    makeTable(f.path("druh_skl_ean.dbf"),
              {field("skl_cislo", 'C', 10), field("sizecolor", 'C', 10), field("colorname", 'C', 10), field("stav", 'N', 10, 2)},
              {{{"skl_cislo", C("K1")}, {"sizecolor", C("17\"")}},
               {{"skl_cislo", C("K1")}, {"sizecolor", C("18")}},
               {{"skl_cislo", C("K2")}, {"sizecolor", C("17\"")}}});
    {
      xb::SelectGuard keep;
      EXPECT_TRUE(opendbf(Value::character("sklad"), Value::number(1)));
      xb::Cursor& l = xb::session().need("sklad");
      for (auto [card, key, wh, job, q] : std::vector<std::tuple<const char*, const char*, const char*, const char*, double>>{
               {"K1", "17\"", "01", "", 2}, {"K1", "17\"", "01", "", 1}, {"K1", "17\"", "02", "", 4},
               {"K1", "18", "XXX", "Z1", 5}, {"K2", "17\"", "01", "", 9}}) {
        l.appendBlank();
        l.replace({{"skl_cislo", C(card)}, {"kluc", C(key)}, {"sklad", C(wh)}, {"zakazka", C(job)}, {"mnozstvo", N(q)}});
      }
    }
    closeTable("sklad");
    o = std::dynamic_pointer_cast<qvaro_webapi>(xb::createObject("qvaro_webapi"));
    o->lftp = true;
    o->cfile = f.path("stavy.json");
    o->s_ako = 2;
    o->s_klako = 4;
    o->csklady = "01,02";
  }
  // "key/warehouse=quantity" of each size row of the first card.
  std::vector<std::string> sizes() const {
    std::vector<std::string> out;
    auto b = nlohmann::json::parse(o->lcjsonreq);
    for (auto& s : b[0]["partSizes"])
      out.push_back(std::string(s["partSize"]) + "/" + (s.contains("stock") ? std::string(s["stock"]) : "") + "=" +
                    std::to_string(int(s["partSizeQuantity"])));
    return out;
  }
};

}  // namespace

TEST(QvaroKeyStock, SizeRowsTakeTheEnginesKeyStates) {
  KeyFirm t;
  ASSERT_TRUE(t.o->web_stavy()) << t.f.allFiles();
  // Summed over the listed warehouses; the job warehouse is not listed.
  EXPECT_EQ(t.sizes(), (std::vector<std::string>{"17\"/=7", "18/=0"}));
  // K2 keeps no stock per key: its size is listed, its layers are not read.
  EXPECT_EQ(nlohmann::json::parse(t.o->lcjsonreq)[1]["partSizes"][0]["partSizeQuantity"], 0);

  t.o->lajstavyskladov = true;
  ASSERT_TRUE(t.o->web_stavy());
  EXPECT_EQ(t.sizes(), (std::vector<std::string>{"17\"/01=3", "17\"/02=4", "18/01=0", "18/02=0"}));
  EXPECT_FALSE(xb::session().used("_klucestav"));
  EXPECT_FALSE(xb::session().used("_velkosti"));
}

TEST(QvaroKeyStock, HostFormsObjectIsUsedAndKeepsItsValues) {
  KeyFirm t;
  auto k = std::dynamic_pointer_cast<skl_kluce>(xb::createObject("skl_kluce"));
  ASSERT_TRUE(k);
  k->csklcis = "K9";
  k->csklad = "02";
  k->czakazka = "Z1";
  auto form = std::make_shared<xb::EmptyObject>();
  form->addProperty("skl_kluce", Value::object(k));
  t.o->hostform = Value::object(form);
  // The form's key list stays as the form had it.
  using xb::dbf::field;
  xb::session().createCursor("_kluce", {field("skl_cislo", 'C', 6), field("kluc", 'C', 20), field("mnozstvo", 'N', 10, 2),
                                        field("sklad", 'C', 3), field("zakazka", 'C', 10)});
  ASSERT_TRUE(t.o->web_stavy());
  EXPECT_EQ(t.sizes(), (std::vector<std::string>{"17\"/=7", "18/=0"})) << "no warehouse and no job of the form";
  EXPECT_EQ(k->csklcis, "K9");
  EXPECT_EQ(k->csklad, "02");
  EXPECT_EQ(k->czakazka, "Z1");
  EXPECT_EQ(xb::session().need("_kluce").reccount(), 0u);
}

TEST(QvaroKeyStock, UnreadableKeyStatesSendNothing) {
  KeyFirm t;
  ASSERT_TRUE(t.o->web_stavy());
  const std::string before = t.f.file("stavy.json");
  // The layers table is gone: the shop's sizes must not all fall to zero.
  closeTable("sklad");
  for (const char* ext : {".dbf", ".cdx", ".fpt"}) fs::remove(t.f.path(std::string("sklad") + ext));
  closeTable("druh_skl");
  t.f.cards({{{"skl_cislo", C("K1")}, {"wskupina", C("W")}, {"kluc", L(true)}, {"stav01", N(8)}}});
  EXPECT_FALSE(t.o->api_jsoncomm("STA"));
  EXPECT_EQ(t.f.file("stavy.json"), before);
  EXPECT_FALSE(xb::session().used("_velkosti"));
}
