/*
 * Tests the serial and DKP fields on a form model that is bound to a real order table. KasaFirm
 * writes the tables, opens the order and shows OrderForm, which is also the controls' host and
 * says through `pridaj` whether the order is new. type() enters text and leaves the field with
 * Tab, and leaving is what starts the lookup. The results are read from the order row, the other
 * field, the detail button and the recorded doplnudaje() calls.
 */
#include "service/ui/fiserp.h"

#include "frame/opendbf.h"
#include "service/ui/tests/servis_ui_support.h"
#include "ui/model/form.h"
#include "xbase/data/session.h"
#include "xbase/dbc/database.h"

namespace trav {
namespace {

using namespace servisui;

// A service order form: the order being entered, the register fields.
class OrderForm : public ui::Form, public servis_host {
 public:
  OrderForm() : kasa(add<fiserp>("fiserp1")), txtpopis(add<ui::txttextbox>("txtpopis")) {
    kasa.Top = 10;
    txtpopis.Top = 50;
  }
  fiserp& kasa;
  ui::txttextbox& txtpopis;
  bool pridaj = true;
  std::vector<std::string> doplnene;  // the DKP of _aktkasa's current row at each call
  std::string detailKey;
  bool lcipridaj() const override { return pridaj; }
  std::string calias() const override { return "zakazka"; }
  void doplnudaje() override {
    xb::Cursor& c = xb::session().need("_aktkasa");
    // A "?" is added when `_aktkasa` is not the selected alias, so a plain DKP in the list also
    // proves that the right cursor was current during the call.
    doplnene.push_back(xb::alltrim(c.get("dkp").str()) + (xb::lower(xb::session().alias()) == "_aktkasa" ? "" : "?"));
  }
};

struct KasaFirm : Firm {
  std::shared_ptr<Opener> opener = std::make_shared<Opener>();
  std::shared_ptr<OrderForm> form = std::make_shared<OrderForm>();
  KasaFirm() {
    // S1 occurs twice, first with a deregistration date and then without one. S2 occurs only
    // deregistered, and AB123 once, still registered.
    makeRows(path("part_kasy.dbf"),
             {F("vyr_cislo", 'C', 20), F("dkp", 'C', 17), F("datodhlas", 'D', 8), F("partner", 'C', 6)},
             {{{"vyr_cislo", C("S1")}, {"dkp", C("11111111111111111")}, {"datodhlas", D(2024, 5, 1)}},
              {{"vyr_cislo", C("S1")}, {"dkp", C("22222222222222222")}, {"partner", C("P2")}},
              {{"vyr_cislo", C("S2")}, {"dkp", C("33333333333333333")}, {"datodhlas", D(2023, 1, 2)}},
              {{"vyr_cislo", C("AB123")}, {"dkp", C("44444444444444444")}}});
    auto db = xb::dbc::Database::create(path("ucet.dbc"));
    db->addTable(path("part_kasy.dbf"));
    db->close();
    // The order keeps the DKP in `imei`, the column behind txtdkp.
    makeRows(path("zakazka.dbf"), {F("zakazka", 'C', 10), F("vyr_cislo", 'C', 20), F("imei", 'C', 17)},
             {{{"zakazka", C("Z1")}}});
    ui::setFormOpener(opener);
    // The order table is opened before the form is shown, because the form's fields take their
    // values from it.
    EXPECT_TRUE(opendbf("zakazka"));
    EXPECT_TRUE(form->Show());
  }
  ~KasaFirm() {
    // Only a form that was opened and is not yet released is released here.
    if (form->opened() && !form->released()) form->Release();
  }
  // Types into a field and leaves it with Tab.
  void type(ui::TextBox& box, const std::string& text) {
    ASSERT_TRUE(form->setFocus(&box));
    // Goes byte by byte, so it suits ASCII text; the unsigned cast stops a high byte from turning
    // into a negative number.
    for (char ch : text) box.typeChar(char32_t(static_cast<unsigned char>(ch)));
    form->pressKey({ui::key::Tab, 0});
  }
  std::string field(const char* name) { return str(xb::session().need("zakazka").get(name)); }
};

TEST(ServisFiserp, ANewOrderCleansTheSerialAndFillsTheRegisteredDkp) {
  KasaFirm f;
  fiserp& k = f.form->kasa;
  // Cleaning removes / ; and * and raises the case, so "ab/12;3*" becomes "AB123" and matches the
  // last register.
  f.type(k.txtvyr_cislo, "ab/12;3*");
  EXPECT_EQ(f.field("vyr_cislo"), "AB123");
  EXPECT_EQ(str(k.txtdkp.Value), "44444444444444444");
  EXPECT_TRUE(k.cmdkasa.Enabled);
  // The lookup's cursor is gone once the field has been left.
  EXPECT_FALSE(xb::session().used("_aktkasa"));

  // Shared by a deregistered and a registered register: the registered one.
  k.txtvyr_cislo.setValue(C(""));
  // Both fields are emptied, so the first lookup's DKP cannot pass for the result of the second.
  k.txtdkp.setValue(C(""));
  f.type(k.txtvyr_cislo, "s1");
  EXPECT_EQ(f.field("vyr_cislo"), "S1");
  EXPECT_EQ(str(k.txtdkp.Value), "22222222222222222");
  EXPECT_TRUE(k.cmdkasa.Enabled);
  EXPECT_EQ(f.form->doplnene, (std::vector<std::string>{"44444444444444444", "22222222222222222"}));

  // Only a deregistered one: nothing is filled, the detail button goes off.
  k.txtdkp.setValue(C(""));
  k.txtvyr_cislo.setValue(C("S2"));
  // Types nothing: entering the field and leaving it is enough to look up the S2 set just before.
  f.type(k.txtvyr_cislo, "");
  EXPECT_EQ(str(k.txtdkp.Value), "");
  EXPECT_FALSE(k.cmdkasa.Enabled);
  // Still two calls, so the host was not asked to copy data from a deregistered register.
  EXPECT_EQ(f.form->doplnene.size(), 2u);
  EXPECT_TRUE(f.boxes().empty());
}

TEST(ServisFiserp, ALookupByDkpFillsTheSerialAndTheDetailButtonHandsTheKey) {
  KasaFirm f;
  fiserp& k = f.form->kasa;
  // This DKP belongs to the second S1 row, the one without a deregistration date.
  f.type(k.txtdkp, "22222222222222222");
  EXPECT_EQ(str(k.txtvyr_cislo.Value), "S1");
  EXPECT_TRUE(k.cmdkasa.Enabled);
  std::string seen;
  // Records the host's key at the moment the detail form opens, because detail() lends it the DKP
  // and puts the old key back afterwards.
  f.opener->onOpen = [&](const std::string& name) { seen = name + ":" + f.form->cklhodnota(); };
  f.form->setCklhodnota("ZAK7");
  ASSERT_TRUE(xb::session().used("zakazka"));
  // Another table is selected on purpose, so the last check shows that detail() ends with the
  // order's alias selected.
  xb::session().select("part_kasy");
  k.cmdkasa.Click();
  EXPECT_EQ(seen, "v_kasadet:22222222222222222");
  ASSERT_EQ(f.opener->calls.size(), 1u);
  EXPECT_EQ(str(f.opener->calls[0].args.at(0)), "Y");
  EXPECT_EQ(f.form->cklhodnota(), "ZAK7");
  EXPECT_EQ(xb::session().alias(), "ZAKAZKA");
}

TEST(ServisFiserp, TheDkpFieldTakesSeventeenDigitsOnly) {
  KasaFirm f;
  ui::TextBox& dkp = f.form->kasa.txtdkp;
  ASSERT_TRUE(f.form->setFocus(&dkp));
  EXPECT_FALSE(dkp.typeChar(U'a'));
  // The digits run 1 to 9 and then 1 to 8, which makes 17; the eighteenth is refused.
  for (int i = 0; i < 17; ++i) EXPECT_TRUE(dkp.typeChar(U'1' + char32_t(i % 9))) << i;
  EXPECT_FALSE(dkp.typeChar(U'5'));
  EXPECT_EQ(dkp.Text(), "12345678912345678");
}

TEST(ServisFiserp, LeavingShowsOnlyTheFirstMissingField) {
  KasaFirm f;
  fiserp& k = f.form->kasa;
  // Both fields are empty, but only the serial number's message appears; the DKP is checked once
  // the serial is there.
  EXPECT_FALSE(k.Valid());
  auto b = f.boxes();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].text, "Výrobné číslo zariadenia musí byť zadané !");
  EXPECT_EQ(b[0].title, "Kontrola výrobného čísla");
  EXPECT_EQ(b[0].type, xb::mb::IconStop);
  k.txtvyr_cislo.setValue(C("X9"));
  EXPECT_FALSE(k.Valid());
  b = f.boxes();
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[1].text, "DKP fiškálnej pokladnice musí byť zadané !");
  EXPECT_EQ(b[1].title, "Kontrola DKP");
  // A single digit is enough here, since Valid() tests for an empty field and not for the length.
  k.txtdkp.setValue(C("1"));
  EXPECT_TRUE(k.Valid());
  EXPECT_EQ(f.boxes().size(), 2u);
}

TEST(ServisFiserp, AnExistingOrderIsNeitherCleanedNorLookedUp) {
  KasaFirm f;
  f.form->pridaj = false;
  fiserp& k = f.form->kasa;
  f.type(k.txtvyr_cislo, "  s1;");
  // The semicolon stays because vycisti() is not applied to an existing order; the capital letter
  // appears even so.
  EXPECT_EQ(f.field("vyr_cislo"), "S1;");
  EXPECT_EQ(str(k.txtdkp.Value), "");
  EXPECT_TRUE(f.form->doplnene.empty());
  EXPECT_FALSE(k.cmdkasa.Enabled);
  // Its stored DKP turns the detail button on at a refresh.
  xb::session().need("zakazka").replace("imei", C("55555555555555555"));
  // The DKP was written straight to the table, so the refresh alone brings it into the field and
  // turns the button on.
  f.form->Refresh();
  EXPECT_EQ(str(k.txtdkp.Value), "55555555555555555");
  EXPECT_TRUE(k.cmdkasa.Enabled);
}

}  // namespace
}  // namespace trav
