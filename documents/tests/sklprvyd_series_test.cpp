// The number series of a new document by warehouse and by movement kind, on
// a DBF firm on disk whose warehouse and movement tables carry the series'
// template columns, with the reservations in `autcisl`; and the exchange
// rate of the document's currency from the firm's rate tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>

#include "documents/tests/documents_test_support.h"
#include "frame/routines.h"
#include "xbase/dbc/database.h"
#include "xbase/vars/object.h"
#include "xbase/vars/object_members.h"

namespace {

using namespace trav;
using namespace trav::doctest;
using Spec = xb::dbc::FieldSpec;

struct SeriesFirm : DocFirm {
  explicit SeriesFirm(int mode) { setting("s_spc", N(mode)); }
  // Adds columns to a table of the stock container.
  void addColumns(const char* table, const std::vector<Spec>& cols) {
    xb::session().closeTables();
    xb::dbc::Database* db = xb::dbc::databases().byName("sklad");
    ASSERT_TRUE(db);
    std::vector<xb::dbc::AlterSpec> ops;
    for (const Spec& c : cols) ops.push_back({xb::dbc::AlterSpec::Add, c, {}});
    db->alterTable(table, ops);
  }
  // Sets values in the rows of a table whose `key` column holds `value`.
  void setRow(const char* table, const char* key, const std::string& value, const xb::Row& values) {
    xb::SelectGuard keep;
    opendbf(Value::character(table), Value::number(1));
    auto& c = xb::session().need(table);
    for (uint32_t r = 1; r <= c.reccount(); ++r) {
      c.go(r);
      if (c.deleted() || xb::alltrim(c.get(key).str()) != value) continue;
      for (const auto& [name, v] : values.items()) c.replace(name, v);
    }
    xb::session().closeTables();
  }
  // Replaces the rows of a table.
  void rows(const char* table, const std::vector<xb::Row>& rows) {
    xb::SelectGuard keep;
    opendbf(Value::character(table), Value::number(1));
    auto& c = xb::session().need(table);
    for (uint32_t r = 1; r <= c.reccount(); ++r) {
      c.go(r);
      if (!c.deleted()) c.deleteCurrent();
    }
    for (const auto& r : rows) c.appendRow(r);
    xb::session().closeTables();
  }
  // The movement kinds as the only rows of `skl_kfg`, each with its series:
  // kind, direction, prefix.
  void kinds(const std::vector<std::array<const char*, 3>>& list) {
    addColumns("skl_kfg", {Spec{"dokautcis", 'L'}, Spec{"dokpred", 'C', 10}, Spec{"dokpdoklad", 'C', 16}});
    std::vector<xb::Row> out;
    for (const auto& [poh, vyd, pred] : list) {
      xb::Row r;
      r.set("c_poh", C(poh)).set("pr_vyd", C(vyd)).set("dokautcis", L(true)).set("dokpred", C(pred));
      out.push_back(r);
    }
    rows("skl_kfg", out);
  }
  // The reservation rows as "type number reserved|freed".
  std::vector<std::string> reservations() {
    std::vector<std::string> out;
    for (const auto& r : storedRows("autcisl")) {
      std::string n = cell(r, "doklad") + cell(r, "ine") + cell(r, "oth");
      out.push_back(cell(r, "typobratu") + " " + n + (r.find("blok")->asBool() ? " reserved" : " freed"));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST(DocumentSeries, ByWarehouseEachDirectionTakesItsSeriesOfTheChosenWarehouse) {
  struct Case {
    const char* prvyd;
    const char* type;  // reservation type without the warehouse
    const char* first;
    const char* second;
  };
  const Case cases[] = {
      {"P", "SP", "P1-1", "P2-8"},
      {"V", "SV", "V1-1", "V2-8"},
      {"R", "SR", "R1-1", "R2-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prvyd);
    SeriesFirm f(2);
    f.addColumns("sklady", {Spec{"dokautcis", 'L'}, Spec{"dokpred", 'C', 10}, Spec{"ineautcis", 'L'},
                            Spec{"inepred", 'C', 10}, Spec{"othautcis", 'L'}, Spec{"othpred", 'C', 10},
                            Spec{"pcprijemky", 'C', 16}, Spec{"pcvydajky", 'C', 16}, Spec{"pcprevodky", 'C', 16}});
    for (const char* w : {"001", "002"}) {
      const std::string n(1, w[2]);
      xb::Row r;
      r.set("dokautcis", L(true)).set("dokpred", C("P" + n + "-")).set("ineautcis", L(true)).set("inepred", C("V" + n + "-"));
      r.set("othautcis", L(true)).set("othpred", C("R" + n + "-"));
      f.setRow("sklady", "sklad", w, r);
    }
    // The highest number of the second warehouse's series already stored.
    {
      xb::SelectGuard keep;
      opendbf(Value::character("skl_dokl"), Value::number(1));
      xb::Row d;
      d.set("id_dl", C("X7_1")).set("dod_list", C(std::string(c.first).substr(0, 1) + "2-7")).set("pr_vyd", C(c.prvyd));
      d.set("sklad", C("002"));
      xb::session().need("skl_dokl").appendRow(d);
      xb::session().closeTables();
    }
    auto form = openForm(c.prvyd);
    // The first warehouse of the list is the form's; its series gives the number.
    EXPECT_EQ(xb::alltrim(form->fa->sklad), "001");
    EXPECT_EQ(xb::alltrim(form->fa->dod_list), c.first);
    EXPECT_EQ(xb::alltrim(form->Txtdoklad.Text()), c.first);
    EXPECT_EQ(f.reservations(), std::vector<std::string>{std::string(c.type) + "001 " + c.first + " reserved"});
    // Another warehouse gives the number back and takes one of its own series.
    form->fa->sklad = "002";
    form->Vskladu.zmenahodnoty();
    EXPECT_EQ(xb::alltrim(form->fa->dod_list), c.second);
    EXPECT_EQ(f.reservations(), (std::vector<std::string>{std::string(c.type) + "001 " + c.first + " freed",
                                                          std::string(c.type) + "002 " + c.second + " reserved"}));
    // The same warehouse again changes nothing.
    form->Vskladu.zmenahodnoty();
    EXPECT_EQ(xb::alltrim(form->fa->dod_list), c.second);
    EXPECT_EQ(f.reservations().size(), 2u);
    form->Release();
  }
}

TEST(DocumentSeries, ByMovementKindTheKindOfTheFormsDirectionGivesTheSeries) {
  struct Case {
    const char* prvyd;
    const char* kind;  // chosen on the form
    const char* number;
    const char* type;
  };
  // The kind 01 stands in both directions with a series of its own.
  const Case cases[] = {
      {"P", "01", "PR-1", "IDSP01"},
      {"V", "01", "VY-1", "IDSV01"},
      {"P", "05", "PX-1", "IDSP05"},
      {"R", "02", "RE-1", "IDSV09"},  // transfers take the issue kind 09 whatever is chosen
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.prvyd) + " " + c.kind);
    SeriesFirm f(3);
    f.kinds({{"01", "V", "VY-"}, {"01", "P", "PR-"}, {"05", "P", "PX-"}, {"09", "V", "RE-"}});
    auto form = openForm(c.prvyd);
    // No kind chosen yet: no number, except on transfers, whose kind is given.
    EXPECT_EQ(xb::alltrim(form->fa->dod_list), std::string(c.prvyd) == "R" ? c.number : "");
    EXPECT_EQ(f.reservations().size(), std::string(c.prvyd) == "R" ? 1u : 0u);
    form->fa->druhobratu = c.kind;
    form->Vobratu.zmenahodnoty();
    EXPECT_EQ(xb::alltrim(form->fa->dod_list), c.number);
    EXPECT_EQ(xb::alltrim(form->Txtdoklad.Text()), c.number);
    EXPECT_EQ(f.reservations(), std::vector<std::string>{std::string(c.type) + " " + c.number + " reserved"});
    form->Release();
  }
  // Another kind gives the number back.
  SeriesFirm f(3);
  f.kinds({{"05", "P", "PX-"}, {"06", "P", "PZ-"}});
  auto form = openForm("P");
  form->fa->druhobratu = "05";
  form->Vobratu.zmenahodnoty();
  form->fa->druhobratu = "06";
  form->Vobratu.zmenahodnoty();
  EXPECT_EQ(xb::alltrim(form->fa->dod_list), "PZ-1");
  EXPECT_EQ(f.reservations(), (std::vector<std::string>{"IDSP05 PX-1 freed", "IDSP06 PZ-1 reserved"}));
  form->Release();
}

TEST(DocumentSeries, APostedNumberIsWrittenIntoTheKindOfTheFormsDirection) {
  SeriesFirm f(3);
  f.kinds({{"01", "V", "VY-"}, {"01", "P", "PR-"}});
  f.card("A1", "001", 5);
  auto form = openForm("P");
  form->fa->druhobratu = "01";
  form->Vobratu.zmenahodnoty();
  ASSERT_EQ(xb::alltrim(form->fa->dod_list), "PR-1");
  fillLine(*form, "A1", 2);
  EXPECT_TRUE(form->Cmdzarad.zarad());
  ASSERT_TRUE(form->lvysl) << (f.boxes().empty() ? "" : f.boxes().back().text);
  std::map<std::string, std::string> last;
  for (const auto& r : storedRows("skl_kfg")) last[cell(r, "pr_vyd")] = cell(r, "dokpdoklad");
  EXPECT_EQ(last["P"], "PR-1");
  EXPECT_EQ(last["V"], "");
  // The next number of the kind is taken at once.
  EXPECT_EQ(xb::alltrim(form->fa->dod_list), "PR-2");
  EXPECT_EQ(f.reservations(), std::vector<std::string>{"IDSP01 PR-2 reserved"});
  form->Release();
}

// The day's rates of the firm (`rates` empty: no row) for the working day
// before today (Sunday 15 March 2026: Friday the 13th).
void rateList(DocFirm& f, const std::vector<std::pair<std::string, double>>& rates) {
  std::vector<xb::dbf::FieldDef> fields = {xb::dbf::field("datum", 'D', 8)};
  std::vector<Value> row = {D(2026, 3, 13)};
  for (const auto& [mena, rate] : rates) {
    fields.push_back(xb::dbf::field(mena, 'N', 10, 4));
    row.push_back(N(rate));
  }
  if (rates.empty()) fields.push_back(xb::dbf::field("CZK", 'N', 10, 4));
  xb::createTableWithRows(f.dir.str("kurzlist.dbf"), fields,
                          rates.empty() ? std::vector<std::vector<Value>>{} : std::vector<std::vector<Value>>{row});
}

TEST(DocumentRate, TheRateOfTheCurrencyIsAskedOnceMoreAfterTheImportAndIsOneWhenStillMissing) {
  struct Case {
    const char* name;
    const char* mena;
    bool rowThere;      // the day's row before the first ask
    bool importAddsIt;  // the rate import brings it
    double want;
    int imports;
  };
  const Case cases[] = {
      {"the day's rate", "CZK", true, false, 24.5, 0},
      {"brought by the import", "CZK", false, true, 24.5, 1},
      {"missing after the import", "CZK", false, false, 1, 2},
      {"a currency without rates", "GBP", true, false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocFirm f;
    xb::createTableWithRows(f.dir.str("kurzy.dbf"), {xb::dbf::field("mena", 'C', 3)}, {{C("CZK")}, {C("USD")}});
    if (c.rowThere) rateList(f, {{"CZK", 24.5}, {"USD", 1.08}});
    else rateList(f, {});
    int imports = 0;
    // The accounting module's rate import, which adds the day's row.
    xb::registerRoutine(kRateImportRoutine, [&](std::vector<Value>&) {
      ++imports;
      if (c.importAddsIt) {
        if (xb::session().used("kurzlist")) xb::session().closeAlias("kurzlist");
        rateList(f, {{"CZK", 24.5}});
      }
      return Value::logical(true);
    });
    auto form = openForm("V");
    form->fa->prevoddopublic();
    form->zistikurz(c.mena);
    EXPECT_DOUBLE_EQ(form->nkurz, c.want);
    EXPECT_DOUBLE_EQ(form->fa->kurz, c.want);
    EXPECT_DOUBLE_EQ(xb::propertyValue(xb::vars().get("fa").obj(), "kurz").toDouble(), c.want);
    EXPECT_EQ(imports, c.imports);
    f.shown->answers.push_back(xb::mb::AnswerYes);
    form->Release();
  }
}

}  // namespace
