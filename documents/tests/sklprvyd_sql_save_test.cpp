// Stock documents posted whole through the stock engine's save on a firm
// kept on the PostgreSQL-backed stand-in: the change history row of an edit
// is written inside the save's transaction, so a committed edit leaves one
// row and a save that is rolled back leaves none; the e-documents of a new
// document are stored only after it was saved.
#include <gtest/gtest.h>

#include <functional>

#include "documents/sklprvyd.h"
#include "documents/tests/documents_sql_support.h"
#include "frame/opendbf.h"
#include "sqldata/tests/sqldata_test_util.h"
#include "stock/tests/server_stock.h"
#include "xbase/data/session.h"
#include "xbase/odbc/testing/firm_table.h"
#include "xbase/os/files.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/value/date.h"
#include "xbase/vars/object.h"

namespace {

using namespace trav;
using xb::Value;
using Spec = xb::dbc::FieldSpec;

struct SaveFirm : sqltest::SqlEnvPg {
  SaveFirm() {
    doctest::startSqlFirm(*this);
    if (!fixture) fixture = open();
    stocktest::serverStockTables(fixture, {"001", "002"},
                                 {"skl_dokl", "skl_poh", "skl_pnc", "druh_skl", "sklad", "skl_dokl_pozn", "skl_dokl_del"});
    run(xb::odbc::testing::firmTable("skl_dokl_hist", {Spec{"datum", 'T'}, Spec{"username", 'C', 20},
                                                       Spec{"kluc", 'C', 14}, Spec{"zmeny", 'M'}}));
    // The posted issue P100 of 1 February 2024 to partner 0001: two pieces
    // of A1 at 50, 100 without VAT.
    stocktest::serverDocument(fixture, {"P100_k1", "P100", "V", "01", "001", "2024-02-01", "0001", "", {{"A1", "V", 2, "", "001", 10}}});
    run("UPDATE skl_dokl SET pr_cena = 100");
    run("UPDATE skl_poh SET pr_cena = 50");
    run("INSERT INTO druh_skl (skl_cislo, druh, stav, stav001) VALUES ('A1', 'Karta A1', 2, 2)");
    run("INSERT INTO sklad (skl_cislo, sklad, mnozstvo, nak_cena) VALUES ('A1', '001', 2, 10)");
  }
  std::vector<std::string> column(const std::string& sql) { return doctest::column(*this, sql, 2); }
};

// The issue form opening P100 through its own loader.
class EditForm : public sklprvyd {
 public:
  EditForm() : sklprvyd(Value::character("P100_k1")) {
    prvyd = "V";
    csekciaini = "vydaj";
  }
};

TEST(DocumentHistory, AnEditPostedThroughTheSaveLeavesItsHistoryRowOnlyWhenCommitted) {
  struct Case {
    const char* name;
    std::function<void(EditForm&)> edit;
    std::string meanwhile;  // a statement of another user before the posting
    std::string zmeny;      // "": no row
  };
  auto price = [](EditForm& f) {
    ui::FormSession in(&f);
    xb::session().need("skv").replace("cena", Value::number(60.25));
    f.Skl->ksuma();
  };
  const std::vector<Case> cases = {
      {"price", price, "", "Cena bez DPH,100.00,120.50\r\n"},
      {"date and partner",
       [](EditForm& f) {
         f.fa->datum = Value::date(xb::julianFromYmd(2024, 2, 3));
         f.fa->partner = "0002";
       },
       "", "Dátum,01.02.2024,03.02.2024\r\nPartner,0001,0002\r\n"},
      {"no change", [](EditForm&) {}, "", ""},
      // The server refuses the new total: the save is rolled back.
      {"rolled back", price, "ALTER TABLE skl_dokl ADD CONSTRAINT skl_dokl_strop CHECK (pr_cena < 110)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaveFirm f;
    auto form = std::make_shared<EditForm>();
    ASSERT_TRUE(form->Show());
    ASSERT_TRUE(form->lrezimupravy);
    ASSERT_DOUBLE_EQ(form->oldncprcena, 100);
    ASSERT_EQ(form->oldpartner, "0001");
    c.edit(*form);
    if (!c.meanwhile.empty()) f.run(c.meanwhile);
    f.shown->shown.clear();
    EXPECT_TRUE(form->Cmdzarad.zarad());
    const bool saved = c.meanwhile.empty();
    EXPECT_EQ(form->lvysl, saved);
    // A saved edit closes the form; a refused one keeps it for another try.
    EXPECT_EQ(form->released(), saved);
    auto rows = f.column("SELECT zmeny FROM skl_dokl_hist");
    // The refused save had written its row too, inside the transaction it rolled back.
    EXPECT_EQ(f.sentWith("insert into skl_dokl_hist").size(), c.zmeny.empty() && saved ? 0u : 1u);
    if (c.zmeny.empty()) {
      EXPECT_TRUE(rows.empty());
    } else {
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0], c.zmeny);
      EXPECT_EQ(xb::alltrim(f.column("SELECT kluc FROM skl_dokl_hist")[0]), "P100_k1");
      EXPECT_EQ(xb::alltrim(f.column("SELECT username FROM skl_dokl_hist")[0]), "jana");
      // On the save's connection, the values as parameters.
      auto sent = f.sentWith("insert into skl_dokl_hist");
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].connection, 1);
      EXPECT_EQ(sent[0].sql.find("P100_k1"), std::string::npos);
    }
    const std::string total = f.column("SELECT pr_cena FROM skl_dokl")[0];
    if (saved) {
      EXPECT_EQ(total, c.name == std::string("price") ? "120.50" : "100.00");
    } else {
      EXPECT_EQ(total, "100.00");
      bool told = false;
      for (const auto& b : f.shownOf("MESSAGEBOX")) told = told || b.text == "Chyba pri zápise, položky neboli zapísané...";
      EXPECT_TRUE(told);
      f.shown->answers.push_back(xb::mb::AnswerYes);
      form->Release();
    }
  }
}

// A new receipt of one line with one e-document waiting in its cursor.
struct NewReceipt {
  std::shared_ptr<sklprvyd> form = std::make_shared<sklprvyd>();
  std::string edocs;
  NewReceipt() {
    EXPECT_TRUE(form->Show());
    edocs = form->cdbfpicture;
  }
  void line(double q) {
    ui::FormSession in(form.get());
    auto& skv = xb::session().need("skv");
    skv.goTop();
    skv.replace("sklcis", Value::character("A1"));
    skv.replace("mnozstvo", Value::number(q));
    skv.replace("n_cena", Value::number(10));
    skv.replace("cena", Value::number(12));
  }
  void edocument(const std::string& file, bool full = true) {
    ui::FormSession in(form.get());
    auto& s = xb::session();
    if (s.used(edocs)) s.closeAlias(edocs);
    auto& e = full ? s.createCursor(edocs, {xb::dbf::field("kluc", 'C', 14), xb::dbf::field("imgbin", 'M', 4),
                                            xb::dbf::field("imgsign", 'M', 4), xb::dbf::field("typsub", 'C', 4),
                                            xb::dbf::field("popis", 'C', 40), xb::dbf::field("origsub", 'C', 80)})
                   : s.createCursor(edocs, {xb::dbf::field("imgbin", 'M', 4), xb::dbf::field("origsub", 'C', 80)});
    xb::Row r;
    r.set("imgbin", Value::memo("PDF")).set("origsub", Value::character(file));
    if (full) r.set("typsub", Value::character("pdf"));
    e.appendRow(r);
  }
  bool waiting() {
    ui::FormSession in(form.get());
    return xb::session().used(edocs);
  }
};

TEST(DocumentEdocuments, EDocumentsAreStoredOnlyAfterTheSaveStoredTheDocument) {
  SaveFirm f;
  f.run(xb::odbc::testing::firmTable("skl_dokl_obr", {Spec{"kluc", 'C', 14}, Spec{"imgbin", 'M'}, Spec{"imgsign", 'M'},
                                                      Spec{"typsub", 'C', 4}, Spec{"popis", 'C', 40},
                                                      Spec{"origsub", 'C', 80}}));
  f.run("ALTER TABLE skl_dokl ADD edoc int NOT NULL DEFAULT 0");
  // The server takes no movement of 100 pieces or more.
  f.run("ALTER TABLE skl_poh ADD CONSTRAINT skl_poh_strop CHECK (mnozstvo < 100)");
  NewReceipt r;
  r.line(500);
  r.edocument("fa.pdf");
  r.form->fa->dod_list = "E1";
  r.form->fa->sklad = "001";
  f.server->clearSent();
  r.form->Cmdzarad.zarad();
  EXPECT_FALSE(r.form->lvysl);
  EXPECT_EQ(f.column("SELECT COUNT(*) FROM skl_dokl WHERE dod_list = 'E1'"), std::vector<std::string>{"0.00"});
  EXPECT_TRUE(f.sentWith("skl_dokl_obr").empty());
  EXPECT_TRUE(r.waiting());  // kept for the next posting

  r.line(5);
  r.form->fa->dod_list = "E1";
  r.form->Cmdzarad.zarad();
  ASSERT_TRUE(r.form->lvysl) << (f.shownOf("MESSAGEBOX").empty() ? "" : f.shownOf("MESSAGEBOX").back().text);
  auto keys = f.column("SELECT id_dl FROM skl_dokl WHERE dod_list = 'E1'");
  ASSERT_EQ(keys.size(), 1u);
  const std::string key = xb::alltrim(keys[0]);
  EXPECT_EQ(xb::left(key, 3), "E1_");
  EXPECT_EQ(f.column("SELECT kluc FROM skl_dokl_obr"), std::vector<std::string>{key + std::string(14 - key.size(), ' ')});
  EXPECT_EQ(xb::alltrim(f.column("SELECT origsub FROM skl_dokl_obr")[0]), "fa.pdf");
  EXPECT_EQ(f.column("SELECT edoc FROM skl_dokl WHERE id_dl = '" + key + "'"), std::vector<std::string>{"1.00"});
  EXPECT_FALSE(r.waiting());

  // A row the server refuses is told by its file name and kept.
  f.run("DROP TABLE skl_dokl_obr");
  r.line(3);
  r.edocument("dodak.pdf", false);
  f.shown->shown.clear();
  r.form->fa->dod_list = "E2";
  r.form->Cmdzarad.zarad();
  EXPECT_TRUE(r.form->lvysl);
  bool told = false;
  for (const auto& b : f.shownOf("MESSAGEBOX")) told = told || b.text.find("dodak.pdf") != std::string::npos;
  EXPECT_TRUE(told);
  EXPECT_TRUE(r.waiting());
  f.shown->answers.push_back(xb::mb::AnswerYes);
  r.form->Release();
}

}  // namespace
