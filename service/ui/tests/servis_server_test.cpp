// The lookups of the service controls for a firm kept on SQL Server, against
// the ODBC stand-in: the typed value reaches the server as a parameter.
#include "frame/opendbf.h"
#include "service/ui/fiserp.h"
#include "service/ui/tests/servis_ui_support.h"
#include "service/ui/vyber.h"
#include "ui/model/form.h"
#include "xbase/data/session.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/testing/firm_table.h"
#include "xbase/odbc/testing/stand_in.h"

namespace trav {
namespace {

using namespace servisui;
using xb::odbc::testing::StandIn;

struct ServerFirm : Firm {
  StandIn server{path("firma.db")};
  ServerFirm() {
    const int h = xb::odbc::attach(server.connect());
    const std::string kKey = xb::odbc::testing::kFirmKeyColumns;
    for (const std::string& s : std::vector<std::string>
         {"CREATE TABLE part_kasy ([vyr_cislo] nvarchar(20), [dkp] nvarchar(17) NOT NULL UNIQUE, [datodhlas] date, " + kKey + ")",
          "INSERT INTO part_kasy VALUES (N'S1', N'11111111111111111', '2024-05-01')",
          "INSERT INTO part_kasy VALUES (N'S1', N'22222222222222222', NULL)",
          "INSERT INTO part_kasy VALUES (N'O''K', N'33333333333333333', NULL)",
          "CREATE TABLE v_typy ([typ] nvarchar(10) NOT NULL UNIQUE, [druh] nvarchar(30), [lfiserp] bit, " + kKey + ")",
          "INSERT INTO v_typy VALUES (N'F1', N'Pokladnica', 1)",
          "INSERT INTO v_typy VALUES (N'T1', N'Váha', 0)"})
      EXPECT_EQ(xb::odbc::exec(h, s), 1) << s;
    // lsql sends vyb_typ::otvorcis down its server branch; with it false the lookup would take the
    // base class's route.
    app->lsql = true;
    app->sqlhndl2 = xb::odbc::attach(server.connect());
    // The setup statements name the same tables. Left in the log, they would add the CREATE and
    // three INSERTs to what sentFor("part_kasy") returns.
    server.clearSent();
  }
  // The statements sent that name `table`, with their parameters.
  std::vector<StandIn::Sent> sentFor(const std::string& table) const {
    std::vector<StandIn::Sent> out;
    // Only the statement is lowercased, so `table` has to be given in lower case.
    for (const auto& s : server.sent())
      if (xb::lower(s.sql).find(table) != std::string::npos) out.push_back(s);
    return out;
  }
};

// Being form and servis_host in one, it is found by the fiserp control placed on it without a host
// being set; doplnene counts the calls back.
class NewOrder : public ui::Form, public servis_host {
 public:
  NewOrder() : kasa(add<fiserp>("fiserp1")) {}
  fiserp& kasa;
  int doplnene = 0;
  bool lcipridaj() const override { return true; }
  void doplnudaje() override { ++doplnene; }
};

TEST(ServisServer, RegisterLookupSendsTheSerialAsAParameter) {
  ServerFirm f;
  xb::session().createCursor("zakazka", xb::parseFieldList("zakazka C(10), vyr_cislo C(20), imei C(17)")).appendBlank();
  auto form = std::make_shared<NewOrder>();
  ASSERT_TRUE(form->Show());
  fiserp& k = form->kasa;
  // Leaving the box with Tab is what makes the control look the value up. An ASSERT failing in
  // here ends only the lambda, so the test goes on with its later checks.
  auto enter = [&](ui::TextBox& box, const std::string& text) {
    ASSERT_TRUE(form->setFocus(&box));
    ASSERT_TRUE(box.setText(text));
    form->pressKey({ui::key::Tab, 0});
  };
  // The registered one of a shared serial.
  enter(k.txtvyr_cislo, "S1");
  ASSERT_NE(form->ActiveControl(), nullptr);
  EXPECT_EQ(form->ActiveControl()->Name, "txtdkp");
  // Both rows of S1 match the serial; the one whose datodhlas is NULL wins, and 11111111111111111
  // with its date is passed over.
  EXPECT_EQ(str(k.txtdkp.Value), "22222222222222222");
  // Emptying txtdkp makes sure the next number comes from the second lookup. It sends no query
  // itself: three entries give two statements and doplnene 2.
  enter(k.txtdkp, "");
  EXPECT_EQ(str(k.txtdkp.Value), "");
  // A serial holding an apostrophe is found as it is.
  enter(k.txtvyr_cislo, "O'K");
  EXPECT_EQ(str(k.txtdkp.Value), "33333333333333333");
  EXPECT_EQ(form->doplnene, 2);
  auto sent = f.sentFor("part_kasy");
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& s : sent) {
    EXPECT_EQ(s.sql.find("O'K"), std::string::npos) << s.sql;
    EXPECT_EQ(s.sql.find("'S1'"), std::string::npos) << s.sql;
    EXPECT_EQ(s.params.size(), 1u);
  }
  EXPECT_FALSE(xb::session().used("_aktkasa"));
  form->Release();
}

TEST(ServisServer, DeviceTypeLookupReadsOnlyTheTypedKey) {
  ServerFirm f;
  vyb_typ p;
  p.cozobraz = "F";
  p.txtprij.setValue(C("F1"));
  p.validhodn(false);
  EXPECT_TRUE(p.retval);
  EXPECT_EQ(str(p.txtpopis.Value), "Pokladnica");
  // T1 does exist on the server. The query asks by key alone, so its row arrives and is then
  // refused by the lfiserp filter of "F".
  p.txtprij.setValue(C("T1"));
  p.validhodn(false);
  EXPECT_FALSE(p.retval);
  ASSERT_FALSE(f.shown->shown.empty());
  EXPECT_EQ(f.shown->shown.back().text, "Typ 'T1' sa v číselníku nenachádza...");
  auto sent = f.sentFor("v_typy");
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& s : sent) {
    EXPECT_EQ(s.sql.find("'F1'"), std::string::npos) << s.sql;
    EXPECT_EQ(s.params.size(), 1u);
  }
  // The second lookup replaced the local v_typy, leaving the one row fetched last instead of the
  // whole code list.
  EXPECT_EQ(xb::session().need("v_typy").reccount(), 1u);
}

}  // namespace
}  // namespace trav
