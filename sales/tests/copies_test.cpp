// Copies of receipts by family, the cash drawer, and the EET receipt report
// of a logged sale on a SQL firm.
#include <gtest/gtest.h>

#include "sales/tests/cash_support.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/testing/stand_in.h"

using namespace trav;
using namespace trav::salestest;

namespace {

// Makes the next objects of a class plain simulators kept for the test.
struct Kept {
  // Both names are needed twice: to register the maker and, in the destructor, to take the same
  // registration away again.
  std::string lib, cls;
  // Objects in the order the form asked for them, so `made[0]` is the first. A class outside the
  // four named in the constructor would be stored, and handed to the form, as a null pointer.
  std::vector<std::shared_ptr<DeviceComponent>> made;
  Kept(std::string l, std::string c) : lib(std::move(l)), cls(std::move(c)) {
    // The maker captures `this`, so a Kept has to stay where it was built while it is registered,
    // and has to exist before the form asks for its device.
    setDeviceMaker(lib, cls, [this]() -> std::shared_ptr<xb::Object> {
      std::shared_ptr<DeviceComponent> d;
      if (cls == "fmvaros3000") d = std::make_shared<fmvaros3000>();
      if (cls == "ft4000") d = std::make_shared<ft4000>();
      if (cls == "fiskalpro") d = std::make_shared<fiskalpro>();
      if (cls == "euro") d = std::make_shared<euro>();
      made.push_back(d);
      return d;
    });
  }
  // Takes the maker away before `made` goes, or a later test would call into a destroyed object.
  ~Kept() { setDeviceMaker(lib, cls, nullptr); }
};

}  // namespace

// The argument "lakt" chooses between two device calls. With it the form sends `kopia_dokladu` the
// date and receipt number of the document it holds; without it, it sends `kopia_doklad`.
TEST(ReceiptCopies, VarosCopyOfTheCurrentDocumentAsksForItsReceipt) {
  CashFirm firm;
  Kept varos("skl_fm", "fmvaros3000");
  auto f = openCash(firm, "VAR3000");
  f->fa->dod_list = "122120042";
  f->fa->datum = D(2024, 12, 12);
  f->opisdokladu("lakt");
  ASSERT_EQ(varos.made.size(), 1u);
  ASSERT_EQ(varos.made[0]->calls(), (std::vector<std::string>{"kopia_dokladu"}));
  const auto& args = varos.made[0]->steps[0].values;
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[0].julian(), D(2024, 12, 12).julian());
  // The receipt number comes out of the document number: 122120042 ends in 0042, and the device
  // gets it without the leading zeros.
  EXPECT_EQ(args[1].str(), "42");
  f->opisdokladu();
  // A second object was made, so the VAROS device on this register is not kept from one copy to
  // the next.
  ASSERT_EQ(varos.made.size(), 2u);
  EXPECT_EQ(varos.made[1]->calls(), (std::vector<std::string>{"kopia_doklad"}));
}

// VAR3000 and VAR2000 are served by the same device class, yet the drawer opens for the first
// alone: the family decides, not the class.
TEST(ReceiptCopies, DrawerByFamily) {
  struct Case {
    const char* family;
    const char* lib;
    const char* cls;
    bool opens;
  };
  for (const Case& c : std::vector<Case>{{"VAR3000", "skl_fm", "fmvaros3000", true},
                                         {"VAR2000", "skl_fm", "fmvaros3000", false},
                                         {"E_EURO", "dozez", "euro", false},
                                         {"FISPRO", "dozez", "fiskalpro", true}}) {
    SCOPED_TRACE(c.family);
    CashFirm firm;
    Kept dev(c.lib, c.cls);
    auto f = openCash(firm, c.family);
    // Opening the form may already have made a device. Dropping the held one and emptying the list
    // means that whatever stands in `made` afterwards comes from the drawer call.
    f->tlfpro.reset();
    dev.made.clear();
    f->otvorzasuvku();
    if (c.opens) {
      ASSERT_EQ(dev.made.size(), 1u);
      EXPECT_EQ(dev.made[0]->calls(), (std::vector<std::string>{"otvor_zasuvku"}));
    } else {
      // A family without a drawer does not even make a device object, which is stricter than
      // making one and not calling it.
      EXPECT_TRUE(dev.made.empty());
    }
  }
}

// The log's date and time comes as the column holds it: a text as it is, a
// datetime written as the receipt writes it.
TEST(ReceiptCopies, EetReportTakesTheLoggedCodesOnSql) {
  struct Case {
    const char* fik;
    const char* column;  // the type of `datcas`
    const char* stored;
    const char* datcas;  // what the report gets
  };
  // The first row carries the text logged for a receipt that was not sent. The third stores a
  // datetime, which has to come back with a "T" between date and time; the text columns keep their
  // blank.
  for (const Case& c : {Case{"nevyžádán", "nvarchar(20)", "N'2024-03-15 10:00'", "2024-03-15 10:00"},
                        Case{"FIK-123", "nvarchar(20)", "N'2024-03-15 10:00'", "2024-03-15 10:00"},
                        Case{"FIK-9", "datetime", "'2024-03-15 10:20:30'", "2024-03-15T10:20:30"}}) {
    SCOPED_TRACE(c.fik);
    CashFirm firm;
    auto f = openCash(firm, "EETCZ");
    xb::odbc::testing::StandIn server(firm.path("firma.sqlite"));
    int h = xb::odbc::attach(server.connect());
    ASSERT_GE(xb::odbc::exec(h, std::string("CREATE TABLE s_peniaze (doklad nvarchar(10), fik nvarchar(40), "
                                            "bkp nvarchar(40), datcas ") + c.column + ")"),
              0);
    ASSERT_GE(xb::odbc::exec(h, std::string("INSERT INTO s_peniaze VALUES (N'0315100007', N'") + c.fik +
                                    "', N'BKP-1', " + c.stored + ")"),
              0);
    firm.app->lsql = true;
    firm.app->sqlhndl2 = h;
    // The log row is found by this number, which equals `doklad` in the row inserted above.
    // `lciznovu` marks the document as a loaded one and is passed on to the report.
    f->fa->dod_list = "0315100007";
    f->lciznovu = true;
    EXPECT_TRUE(f->opisdokladu("lakt"));
    firm.app->lsql = false;
    EXPECT_EQ(f->fa->eetfik, c.fik);
    EXPECT_EQ(f->fa->eetbkp, "BKP-1");
    EXPECT_EQ(f->fa->eetdatcas, c.datcas);
    // The flag follows the logged code: false for "nevyžádán", true for a real one such as
    // FIK-123.
    EXPECT_EQ(f->fa->eettisk, std::string(c.fik) != "nevyžádán");
    EXPECT_EQ(f->fa->formauhrady, "hotově");
    // A cast to a reference throws when the object is of another type, so a wrong report object
    // fails the test here instead of giving a null pointer.
    auto& tl = dynamic_cast<s_tldok_zaznam&>(*f->Tldok);
    ASSERT_EQ(tl.volania.size(), 1u);
    EXPECT_TRUE(tl.volania[0].lciznovu);
    EXPECT_EQ(tl.volania[0].druh, "PP");
    EXPECT_FALSE(tl.volania[0].lokalne);
  }
}

// The partner's uninvoiced delivery notes on a SQL firm: the number goes as
// a parameter, so a quote in it is only a character of the number.
TEST(PartnerOnSql, UninvoicedDeliveryNotesAndTheBillingPlacesLimit) {
  CashFirm firm;
  auto f = openCash(firm, "RETAX");
  xb::odbc::testing::StandIn server(firm.path("firma.sqlite"));
  int h = xb::odbc::attach(server.connect());
  ASSERT_GE(xb::odbc::exec(h, "CREATE TABLE skl_dokl (druh_poh nvarchar(2), pr_vyd nvarchar(1), faktura nvarchar(10), "
                              "partner nvarchar(4), pr_cenadph numeric(12,2))"),
            0);
  // Two rows count for 0007: 200 + 100 = 300. The 70 already has an invoice number and the 30 has
  // movement 02. The last row belongs to partner 0'7, its quote doubled because this is an SQL
  // literal.
  ASSERT_GE(xb::odbc::exec(h, "INSERT INTO skl_dokl VALUES (N'01', N'V', N'', N'0007', 200), (N'01', N'V', N'', "
                              "N'0007', 100), (N'01', N'V', N'F1', N'0007', 70), (N'02', N'V', N'', N'0007', 30), "
                              "(N'01', N'V', N'', N'0''7', 999)"),
            0);
  firm.app->lsql = true;
  firm.app->sqlhndl2 = h;
  EXPECT_DOUBLE_EQ(f->vypnfdod("0007"), 300);
  // Pasted into the statement text, this quote would end the literal early; as a parameter it
  // matches the one row of 999.
  EXPECT_DOUBLE_EQ(f->vypnfdod("0'7"), 999);
  EXPECT_DOUBLE_EQ(f->vypnfdod("9999"), 0);
  firm.app->lsql = false;
}

TEST(CustomerDisplay, ActivationRefreshesItAndEfoxPrintsFreeText) {
  CashFirm firm;
  firm.setting("r_papier", N(2));
  auto f = openCash(firm, "RETAX");
  auto ex = std::dynamic_pointer_cast<DeviceComponent>(makeDeviceObject("", "exdisp"));
  // The form finds the display through this public variable. It is released further down so that
  // later tests do not meet it.
  xb::vars().declarePublic("oexdisp").value = Value::object(ex);
  f->nastavpohyb("02");
  f->Display.nsdph = 7.5;
  // Set directly, without the assign method, so that the next call is a real change from false to
  // true. The repeated call below shows that an unchanged value displays nothing.
  f->laktiv = false;
  f->laktiv_assign(true);
  ASSERT_EQ(ex->calls(), (std::vector<std::string>{"displaytext"}));
  // `steps` holds more than method calls, so the loop looks at the `call` flag and ends on the
  // last call made.
  const DeviceStep* call = nullptr;
  for (const auto& s : ex->steps)
    if (s.call) call = &s;
  ASSERT_TRUE(call && call->values.size() == 2);
  EXPECT_EQ(call->values[0].str(), "Celkom");
  // Sixteen blanks and the four characters of "7.50" fill the 20 places, which puts the amount at
  // the right edge.
  EXPECT_EQ(call->values[1].str(), std::string(16, ' ') + "7.50");  // 20 wide on the customer display
  EXPECT_TRUE(ex->get("lblok").asBool());
  ex->steps.clear();
  f->laktiv_assign(true);  // no change: nothing shown
  EXPECT_TRUE(ex->calls().empty());
  // the form's own activation, after another window was active
  f->Deactivate();
  EXPECT_FALSE(f->laktiv);
  ex->steps.clear();
  f->Activate();
  EXPECT_TRUE(f->laktiv);
  EXPECT_EQ(ex->calls(), (std::vector<std::string>{"displaytext"}));
  xb::vars().release("oexdisp");

  f->tlacefoxnonfis("Ďakujeme");
  auto d = std::dynamic_pointer_cast<DeviceComponent>(f->tlefox);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->value("text_header").str(), "Ďakujeme");
  EXPECT_EQ(d->calls(), (std::vector<std::string>{"tlacnonfiskal"}));
  f->eetsend();
  EXPECT_EQ(dynamic_cast<s_eetsend_zaznam&>(*f->Eetsend).behy, 1);
}

// The Easy-POS copy's answer is the copy's result.
TEST(ReceiptCopies, TheEasyPosCopyGivesItsAnswer) {
  // Stands in for the Easy-POS device: gives back a preset answer and counts how often it was
  // asked.
  struct Answering : tleasypos {
    bool answer = false;
    int copies = 0;
    bool tlopis() override {
      ++copies;
      return answer;
    }
  };
  for (bool answer : {false, true}) {
    SCOPED_TRACE(answer);
    CashFirm firm;
    auto f = openCash(firm, "EASYPOS");
    auto d = std::make_shared<Answering>();
    d->answer = answer;
    // Replaces the device held by the form, so the copy goes to the double. Trying both answers
    // rules out a fixed result, and the counter rules out a second attempt after a refusal.
    f->tleasypos = d;
    EXPECT_EQ(f->opisdokladu(), answer);
    EXPECT_EQ(d->copies, 1);
  }
}
