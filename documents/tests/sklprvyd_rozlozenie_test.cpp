// The stock document form's header and start on a DBF firm on disk, acting
// through the controls with the driver: the delivery-run fields and the
// invoice number's length by the settings, the Track and Trace codes of the
// warehouse and the partner as soon as they are chosen, the installation
// that keeps no job warehouses, the edit mode's arrows, caption and
// toolbar, the job warehouses of an opened document, the calling list's
// filter on the header table, and an order number that takes the order over.
#include <gtest/gtest.h>

#include <filesystem>

#include "documents/tests/documents_load_support.h"
#include "stock/tests/order_tables.h"
#include "ui/testing/driver.h"
#include "xbase/vars/object_members.h"

namespace {

using namespace trav;
using namespace trav::doctest;

// The application toolbar: counts its refreshes.
class Toolbar : public xb::Object {
 public:
  int refreshed = 0;
  XB_OBJECT_CLASS();
};
XB_DEFINE_CLASS(Toolbar, xb::Object, b) {
  b.method("refresh", [](Toolbar& t, std::vector<Value>&) {
    ++t.refreshed;
    return Value::logical(true);
  });
}

// The calling list of documents with its filter.
class Zoznam : public ui::Form {
 public:
  std::string pfilter;
  XB_OBJECT_CLASS();
};
XB_DEFINE_CLASS(Zoznam, ui::Form, b) { b.prop("pfilter", &Zoznam::pfilter); }

// Warehouses with the Track and Trace facility and the job flag; partners
// with their codes.
void trackAndTrace(DocFirm& f) {
  xb::session().closeTables();
  // The tables made anew, without the indexes of the old ones.
  for (const char* t : {"sklady.cdx", "partner.cdx"}) std::filesystem::remove(f.dir.str(t));
  xb::createTableWithRows(f.dir.str("sklady.dbf"),
                          {xb::dbf::field("sklad", 'C', 3), xb::dbf::field("nazov", 'C', 30),
                           xb::dbf::field("lzakazkovy", 'L', 1), xb::dbf::field("fid", 'C', 20),
                           xb::dbf::field("ucet", 'C', 6)},
                          {{C("001"), C("Hlavný"), L(false), C("FID001 "), C("")},
                           {C("002"), C("Zákazkový"), L(true), C("FID002"), C("")}});
  xb::createTableWithRows(f.dir.str("partner.dbf"),
                          {xb::dbf::field("partner", 'C', 4), xb::dbf::field("nazov", 'C', 30),
                           xb::dbf::field("eoid", 'C', 20), xb::dbf::field("fid", 'C', 20)},
                          {{C("P1"), C("Odberateľ"), C(" EO1 "), C("FP1")}});
}

TEST(DocumentHeader, TheDeliveryRunFieldsAndTheInvoiceLengthFollowTheSettings) {
  struct Case {
    const char* prvyd;
    bool rozv, rozgen;
    bool picker, number;
  };
  const Case cases[] = {{"V", false, false, false, false}, {"V", true, false, true, false},
                        {"V", true, true, false, true},    {"V", false, true, false, true},
                        {"P", true, false, false, false},  {"P", false, true, false, false}};
  for (const Case& c : cases) {
    DocFirm f;
    f.setting("s_rozv", L(c.rozv));
    f.setting("s_rozgen", L(c.rozgen));
    f.app->npmfa = 12;
    auto form = openForm(c.prvyd);
    const std::string at = std::string(c.prvyd) + (c.rozv ? " rozv" : "") + (c.rozgen ? " rozgen" : "");
    EXPECT_EQ(form->Vyb_rozv.Visible, c.picker) << at;
    EXPECT_EQ(form->Txtidrozvoz.Visible, c.number) << at;
    ASSERT_NE(form->member("Lblrozvoz"), nullptr);
    EXPECT_EQ(form->member("Lblrozvoz")->Visible, c.number) << at;
    EXPECT_EQ(form->Txtfaktura.MaxLength, 12) << at;
    // The labels stand left of their fields, the fields under the header end.
    for (const char* l : {"Lbldokl", "Lbldatum", "Lblfaktura", "Lblsklad"}) {
      ui::Control* label = form->member(l);
      ASSERT_NE(label, nullptr) << l;
      EXPECT_TRUE(label->Visible) << l;
    }
    EXPECT_LT(form->member("Lbldokl")->Left + form->member("Lbldokl")->Width, form->Txtdoklad.Left);
    for (ui::Control* c : std::initializer_list<ui::Control*>{&form->Txtidrozvoz, &form->Vyb_rozv})
      if (c->Visible) EXPECT_LE(c->Top + c->Height, form->Grid.Top) << at << " " << c->Name;
    // The price level never runs under the column of buttons.
    EXPECT_LT(form->Cbocenuroven.Left + form->Cbocenuroven.Width, form->Width - 80) << at;
    EXPECT_LE(form->Cbocenuroven.Left + form->Cbocenuroven.Width, form->Vyb_partner.Left) << at;
    form->Release();
  }
}

TEST(DocumentHeader, TheWarehouseAndThePartnerBringTheirTrackAndTraceCodesWhenChosen) {
  DocFirm f;
  trackAndTrace(f);
  f.setting("e_tat", L(true));
  auto form = openForm("V");
  ui::testing::Driver d(*form);
  EXPECT_EQ(form->fa->ttt_fid_skl, "FID001");
  EXPECT_FALSE(form->lzaksklad);
  ASSERT_TRUE(d.choose("Vskladu", "002 Zákazkový"));
  EXPECT_EQ(form->fa->ttt_fid_skl, "FID002");
  EXPECT_TRUE(form->lzaksklad);
  d.fill("Vyb_partner.txtprij", "P1");
  EXPECT_EQ(form->fa->ttt_eoid_part, "EO1");
  EXPECT_EQ(form->fa->ttt_fid_part, "FP1");
  form->Release();

  // The installation that keeps no job warehouses.
  f.setting("e_nezaksklreg", C("NEZAK"));
  f.setting("e_regfir", C("NEZAK s.r.o."));
  auto other = openForm("V");
  ui::testing::Driver o(*other);
  ASSERT_TRUE(o.choose("Vskladu", "002 Zákazkový"));
  EXPECT_FALSE(other->lzaksklad);
  EXPECT_EQ(other->fa->ttt_fid_skl, "FID002");
  other->Release();
}

TEST(DocumentStart, AnOpenedDocumentShowsTheArrowsListsTheJobWarehousesAndRefreshesTheToolbar) {
  LoadFirm f;
  f.twoIssues();
  auto tb = std::make_shared<Toolbar>();
  xb::vars().declarePublic("otoolbar").value = Value::object(tb);
  {
    xb::SelectGuard keep;
    opendbf(Value::character("sklady"), Value::number(1));
    for (const char* w : {"XXX", "RRR"}) {
      xb::Row r;
      r.set("sklad", C(w));
      xb::session().need("sklady").appendRow(r);
    }
    xb::session().closeTables();
  }
  documentList({"V101_key", "V102_key"});
  // The list the form is opened from, with its filter.
  auto list = std::make_shared<Zoznam>();
  list->pfilter = "pr_vyd='V'";
  ASSERT_TRUE(list->Show());
  auto form = std::make_shared<sklprvyd>(C("V101_key"));
  form->prvyd = "V";
  form->csekciaini = "vydaj";
  form->lpovolpohyb = true;
  ASSERT_TRUE(form->Show());
  EXPECT_GT(tb->refreshed, 0);
  EXPECT_TRUE(form->lrezimupravy);
  EXPECT_EQ(form->Cmdzarad.Caption, "Upraviť");
  for (const char* n : {"Cmddalej", "Cmdspat"}) {
    ASSERT_NE(form->member(n), nullptr);
    EXPECT_TRUE(form->member(n)->Visible) << n;
  }
  EXPECT_FALSE(xb::vars().get("ltlbnext").asBool());
  // The job warehouses are listed, the chooser is locked.
  std::vector<std::string> items;
  for (int i = 1; i <= form->Vskladu.ListCount(); ++i) items.push_back(xb::alltrim(form->Vskladu.List(i, 2)));
  EXPECT_NE(std::find(items.begin(), items.end(), "XXX"), items.end());
  EXPECT_NE(std::find(items.begin(), items.end(), "RRR"), items.end());
  EXPECT_FALSE(form->Vskladu.Enabled);
  {
    ui::FormSession in(form.get());
    xb::Cursor* d = xb::session().cursor("skl_dokl");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->filter(), "pr_vyd='V'");
  }
  // The next button pressed: the next document of the list.
  ui::testing::Driver d(*form);
  const int before = tb->refreshed;
  ASSERT_TRUE(d.press("Cmddalej"));
  EXPECT_EQ(xb::alltrim(form->fa->dod_list), "V102");
  EXPECT_EQ(Lines(*form).size(), 2u);
  // Leaving the edit mode hides the arrows and refreshes the toolbar again.
  form->set("lrezimupravy", Value::logical(false));
  EXPECT_GT(tb->refreshed, before);
  EXPECT_EQ(form->Cmdzarad.Caption, "Zaradiť");
  EXPECT_FALSE(form->member("Cmddalej")->Visible);
  EXPECT_TRUE(xb::vars().get("ltlbnext").asBool());
  form->Release();
  list->Release();
}

TEST(DocumentArrangement, ThePackagingDisplaySitsAboveTheTotalAndTheNoteBoxGivesWayOutsideOrders) {
  for (bool order : {false, true}) {
    DocFirm f;
    f.setting("s_dlpozn", L(true));  // the line-note box of issues
    auto form = openForm("V", [order](sklprvyd& t) { t.lobjed = order; });
    ASSERT_TRUE(form->Edtpozn.Visible);
    const int before = form->Grid.Top + form->Grid.Height;
    EXPECT_EQ(before, form->Edtpozn.Top - 2);
    EXPECT_EQ(form->Edtpozn.Top, form->nradok - 60);
    // A form built on this one shows the packs display, and re-lays the form.
    form->Dispbal.Visible = true;
    form->rozloz();
    EXPECT_EQ(form->Dispbal.Top, form->Display.Top - 28);
    EXPECT_EQ(form->Dispbal.Left + form->Dispbal.Width, form->Display.Left + form->Display.Width);
    EXPECT_EQ(form->Dispvaha.Left + form->Dispvaha.Width, form->Dispbal.Left - 4);
    EXPECT_EQ(form->Dispbal.Top + form->Dispbal.Height, form->Display.Top - 2);
    EXPECT_EQ(form->Edtpozn.Visible, order) << order;
    const int grid = form->Grid.Top + form->Grid.Height;
    if (order) {
      EXPECT_EQ(grid, form->Edtpozn.Top - 2);
      EXPECT_LT(form->Edtpozn.Left + form->Edtpozn.Width, form->Dispbal.Left);
    }
    else EXPECT_EQ(grid, form->nradok - 5 - 30);
    EXPECT_LT(grid, form->Dispbal.Top);
    form->Release();
  }
}

TEST(DocumentStart, TheNumberOfAnOrderFormTakesTheOrderOfThatNumberOver) {
  DocFirm f;
  stocktest::createOrderTables(f.dir.str() + "/");
  f.card("A1", "001", 10);
  {
    xb::SelectGuard keep;
    opendbf(Value::character("o_dokl"), Value::number(1));
    xb::Row r;
    r.set("id_obj", C("OB1_key")).set("obj_cislo", C("OBJ7")).set("pr_vyd", C("V")).set("partner", C("0003"));
    r.set("datum", D(2026, 3, 1));
    xb::session().need("o_dokl").appendRow(r);
    opendbf(Value::character("o_polozky"), Value::number(1));
    xb::Row l;
    l.set("id_obj", C("OB1_key")).set("skl_cislo", C("A1")).set("mnozstvo", N(4)).set("cena", N(10)).set("dan", N(20));
    xb::session().need("o_polozky").appendRow(l);
    xb::session().closeTables();
  }
  auto form = openForm("V", [](sklprvyd& t) { t.lobjed = true; });
  ui::testing::Driver d(*form);
  // A number no order has: nothing is asked, the form stays a new document.
  d.fill("Txtdoklad", "OBJ8");
  EXPECT_TRUE(d.messages().empty());
  EXPECT_FALSE(form->lrezimupravy);
  // The number of an existing order: asked, and Yes takes it over.
  d.answerNext(xb::mb::AnswerYes);
  d.fill("Txtdoklad", "OBJ7");
  ASSERT_EQ(d.messages().size(), 1u);
  EXPECT_EQ(d.lastMessage(), "Objednávka 'OBJ7' existuje. Chcete preniesť jej obsah do dokladu ?");
  EXPECT_TRUE(form->lrezimupravy);
  EXPECT_EQ(form->Cmdzarad.Caption, "Upraviť");
  EXPECT_EQ(form->fa->partner, "0003");
  Lines lines(*form);
  ASSERT_GE(lines.size(), 1u);
  EXPECT_EQ(cell(lines[0], "sklcis"), "A1");
  form->Release();
}

}  // namespace
