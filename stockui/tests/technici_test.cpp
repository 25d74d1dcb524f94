// The technicians' wages over work records on disk in both wage modes, the
// terminal's key table (credits, the received SMS, the token key, the
// power-off), the key panel's names, the weight label and the keys the
// e-shop button hands to the dispatcher.
#include "stockui/technici.h"

#include <gtest/gtest.h>

#include <memory>

#include "frame/shutdown.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

using namespace trav;
using xb::Value;

namespace {

Value C(const std::string& s) { return Value::character(s); }
Value N(double d) { return Value::number(d); }

// The members are built from top to bottom and destroyed in reverse, so the runtime scope exists
// before the folder and the presenter and outlasts both. The presenter is shared with the runtime
// so that a test can read what was shown.
struct Env {
  xb::RuntimeScope scope;
  xbtest::TempDir dir{"stockui-terminal"};
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  Env() {
    xb::os::setDefaultFolder(dir.str());
    xb::setPresenter(shown);
    registerTerminalParts();
  }
};

// The rows are stored out of order, and T9 has work but no entry among the technicians, so both
// the sorting and the missing join partner are exercised. The T1 rows carry vykon 0, which means a
// value of work found there later was calculated.
void workRecords(Env& e) {
  using xb::dbf::field;
  xb::createTableWithRows(e.dir.str("v_technik.dbf"),
                          {field("id_technik", 'C', 4), field("technik", 'C', 30), field("perc_vykon", 'N', 6, 2)},
                          {{C("T1"), C("Novák"), N(10)}});
  xb::createTableWithRows(e.dir.str("o_vykony.dbf"),
                          {field("id_technik", 'C', 4), field("zakazka", 'C', 10), field("mnozstvo", 'N', 10, 3),
                           field("cena", 'N', 12, 2), field("vykon", 'N', 12, 2), field("mzda", 'N', 12, 2)},
                          {{C("T1"), C("Z2"), N(1), N(100), N(0), N(0)},
                           {C("T1"), C("Z2"), N(1), N(50), N(0), N(0)},
                           {C("T9"), C("Z1"), N(3), N(20), N(60), N(4)},
                           {C("T1"), C("Z1"), N(3), N(0), N(0), N(4)}});
}

// Copies the cursor row by row and leaves its record pointer at the end. The alias must already be
// open, because the cursor is fetched with need.
std::vector<xb::Row> rows(const char* alias) {
  std::vector<xb::Row> out;
  xb::Cursor& c = xb::session().need(alias);
  for (c.goTop(); !c.eof(); c.skip()) out.push_back(c.scatterRow());
  return out;
}
// The result of find is dereferenced unchecked, so the field must exist in the row.
std::string S(const xb::Row& r, const char* f) { return xb::alltrim(r.find(f)->str()); }

// The SMS object of the terminal: a received message into `smsprijem`.
class ReadSms : public xb::Object {
 public:
  int calls = 0;
  XB_OBJECT_CLASS();
};
XB_DEFINE_CLASS(ReadSms, xb::Object, b) {
  b.method("getgsmtwist", [](ReadSms& o, std::vector<Value>&) {
    ++o.calls;
    auto& s = xb::session();
    // The key test reads messages three times in one session, so the cursor of the previous call
    // has to go before the alias is created again.
    if (s.used("smsprijem")) s.closeAlias("smsprijem");
    auto& c = s.createCursor("smsprijem", {xb::dbf::field("sms_text", 'C', 160)});
    // The blanks around the text are there to show that the label receives it trimmed.
    c.append({{0, C("  Kredit 10 EUR  ")}});
    return Value::logical(true);
  });
}

class CountingPower : public PowerLayer {
 public:
  int off = 0;
  bool canPowerOff() override { return true; }
  // The counter is raised before the comparison, so the call reports success and the test can tell
  // one power-off from two.
  bool powerOff() override { return ++off > 0; }
  bool logOff() override { return false; }
};

}  // namespace

TEST(TechniciansWork, PercentOfTheWorkValueAndRatePerUnit) {
  {
    Env e;
    workRecords(e);
    // Mode 2 pays a percentage of the work value. One unit at 100 gives vykon 100, and 10 percent
    // of that is a wage of 10; the row at 50 gives 5.
    xb::vars().declarePublic("o_typmzd").value = N(2);
    ovykony o;
    ASSERT_TRUE(o.vytvordata());
    auto r = rows("ovykony");
    ASSERT_EQ(r.size(), 4u);
    // by technician, then job: T1 Z1, T1 Z2 (two), T9 Z1
    EXPECT_EQ(S(r[0], "zakazka"), "Z1");
    EXPECT_DOUBLE_EQ(r[1].find("vykon")->toDouble(), 100);
    EXPECT_DOUBLE_EQ(r[1].find("mzda")->toDouble(), 10);
    EXPECT_DOUBLE_EQ(r[2].find("mzda")->toDouble(), 5);
    EXPECT_EQ(S(r[1], "technik"), "Novák");
    // The technician missing from the list: no name, no percentage, no wage.
    EXPECT_EQ(S(r[3], "id_technik"), "T9");
    EXPECT_TRUE(r[3].find("technik")->isNull());
    EXPECT_TRUE(r[3].find("perc_vykon")->isNull());
    EXPECT_TRUE(r[3].find("mzda")->isNull());
    EXPECT_DOUBLE_EQ(r[3].find("vykon")->toDouble(), 60);
    // The sums have one row per technician and job, so the four records shrink to three. The
    // second row joins the two Z2 records of T1: 100 + 50 = 150 of work and 10 + 5 = 15 of wages.
    auto z = rows("sumzak");
    ASSERT_EQ(z.size(), 3u);
    EXPECT_EQ(S(z[1], "zakazka"), "Z2");
    EXPECT_DOUBLE_EQ(z[1].find("cvykon")->toDouble(), 150);
    EXPECT_DOUBLE_EQ(z[1].find("cmzda")->toDouble(), 15);
    EXPECT_DOUBLE_EQ(z[1].find("vykon")->toDouble(), 150);
    EXPECT_DOUBLE_EQ(z[1].find("mzda")->toDouble(), 15);
  }
  {
    Env e;
    workRecords(e);
    // Mode 1 pays the stored rate per unit, quantity times mzda. That is why T9, who has no
    // percentage to look up, still gets 3 * 4 = 12 here, where mode 2 left the wage null.
    xb::vars().declarePublic("o_typmzd").value = N(1);
    ovykony o;
    ASSERT_TRUE(o.vytvordata());
    auto r = rows("ovykony");
    EXPECT_DOUBLE_EQ(r[0].find("mzda")->toDouble(), 12);   // 3 units at 4
    EXPECT_DOUBLE_EQ(r[3].find("mzda")->toDouble(), 12);   // the rate does not need the technician
    EXPECT_DOUBLE_EQ(r[3].find("vykon")->toDouble(), 60);  // as stored
    auto z = rows("sumzak");
    EXPECT_DOUBLE_EQ(z[0].find("cmzda")->toDouble(), 12);
  }
  {
    // A new Env brings a new empty folder, so the tables of the blocks above cannot be found by
    // accident.
    Env e;  // no tables: no cursors
    ovykony o;
    EXPECT_FALSE(o.vytvordata());
  }
}

TEST(ScaleTerminal, KeyTableCreditsSmsTokenAndPowerOff) {
  Env e;
  auto power = std::make_shared<CountingPower>();
  setPowerLayer(power);
  auto f = std::make_shared<frm_vahafscr>();
  auto sms = std::make_shared<ReadSms>();
  f->sms = sms;
  ASSERT_TRUE(f->Show());
  // Returns -1 when the variable does not exist, so a missing variable cannot pass for a credit of
  // 0.
  auto kredit = [] {
    xb::Variable* v = xb::vars().find("_kredit");
    return v ? v->value.toDouble() : -1;
  };
  // The codes within one group are different keys for the same credit: the first group gives 1,
  // the second 2 and the third 5.
  struct Case {
    std::vector<int> codes;
    double credit;
  } cases[] = {{{104, 72, -2, 114, 49}, 1}, {{121, 89, 122, 90, -3, 115, 50}, 2}, {{117, 85, -6, 118, 51}, 5}};
  for (const Case& c : cases)
    for (int code : c.codes) {
      // The credit is set back to 0 before the key, otherwise a code that does nothing would pass
      // on the result of the one before it.
      xb::vars().declarePublic("_kredit").value = N(0);
      f->kontrol_key(code);
      EXPECT_DOUBLE_EQ(kredit(), c.credit) << code;
    }
  EXPECT_FALSE(f->txtsms.Visible);
  // These three codes give a credit of 10 and also fetch a message, which is why the counter
  // stands at 3 afterwards and the label, hidden until now, becomes visible.
  for (int code : {106, -7, 52}) {
    xb::vars().declarePublic("_kredit").value = N(0);
    f->kontrol_key(code);
    EXPECT_DOUBLE_EQ(kredit(), 10) << code;
  }
  EXPECT_EQ(sms->calls, 3);
  EXPECT_TRUE(f->txtsms.Visible);
  EXPECT_EQ(f->txtsms.Caption, "Kredit 10 EUR");
  // The token key gives its credit only while it is active.
  f->nzet = 3;
  // With lzet off the three codes must leave the credit at 0; with it on they give the value of
  // nzet, here 3.
  for (bool active : {false, true})
    for (int code : {110, -4, 53}) {
      f->lzet = active;
      xb::vars().declarePublic("_kredit").value = N(0);
      f->kontrol_key(code);
      EXPECT_DOUBLE_EQ(kredit(), active ? 3 : 0) << code;
    }
  // Another key changes nothing.
  xb::vars().declarePublic("_kredit").value = N(7);
  // The credit starts at 7 so that both a reset to 0 and an added amount would be noticed.
  f->kontrol_key(65);
  EXPECT_DOUBLE_EQ(kredit(), 7);
  EXPECT_EQ(power->off, 0);
  // F9 closes the tables and switches the computer off, once.
  xb::session().createCursor("otvorena", {xb::dbf::field("x", 'C', 1)});
  // The cursor opened just before stands for a table still in use; it must be closed by the time
  // the power layer has been called. The credit of 7 is left alone.
  f->kontrol_key(120);
  EXPECT_FALSE(xb::session().used("otvorena"));
  EXPECT_EQ(power->off, 1);
  EXPECT_DOUBLE_EQ(kredit(), 7);
  f->Release();
  // The power layer is set outside the form and is not undone by Release, so the test takes its
  // own counter out again.
  setPowerLayer(nullptr);
}

TEST(ScaleTerminal, KeyPanelNamesAndTheWeightLabel) {
  Env e;
  cnt_vahakey k;
  // The controls are clicked in the order of the expected names, so the list also proves which
  // shape belongs to which key: tl1 is ESC, Shape1 is UP, and so on to Shape5 for F2.
  for (ui::Control* c : std::vector<ui::Control*>{&k.tl1, &k.Shape1, &k.Shape2, &k.Shape3, &k.Shape4, &k.Shape5})
    c->Click();
  EXPECT_EQ(k.stlacene, (std::vector<std::string>{"ESC", "UP", "DOWN", "ENTER", "F1", "F2"}));
  EXPECT_EQ(k.Shape3.Curvature, 90);
  EXPECT_EQ(k.Shape1.Curvature, 45);
  EXPECT_EQ(k.Shape5.BorderWidth, 5);
  cntvaha v;
  EXPECT_EQ(v.Lblvaha.Caption, "0.00");
  // Setting the property by name must refresh the label just as the direct call of nvaha_assign
  // does below. The text is padded on the left to ten characters, with three decimals by default.
  v.set("nvaha", N(1.5));
  EXPECT_EQ(v.Lblvaha.Caption, "     1.500");
  v.ndesm = 1;
  // 12.25 is exact in binary, so one decimal shows how a half is treated: it goes up to 12.3, not
  // to the even digit 12.2.
  v.nvaha_assign(12.25);
  EXPECT_EQ(v.Lblvaha.Caption, "      12.3");
}

TEST(ShopSendButton, KeyFromTheExpressionOrNone) {
  Env e;
  std::vector<std::vector<Value>> sent;
  // The lambda holds a reference to the local vector, so the sender must be removed before the
  // test returns; the last line does that.
  setShopSender([&](const std::vector<Value>& a) {
    sent.push_back(a);
    return true;
  });
  cmdsendshop b;
  EXPECT_EQ(b.Caption, "Odoslať eshop ");
  EXPECT_EQ(b.ToolTipText, "Odošle obsah do internetového obchodu");
  b.typprenosu = "CIS";
  xb::vars().declarePublic("pkluc").value = N(12.6);
  xb::vars().declarePublic("pcislo").value = C("  000123 ");
  // Three kinds of key: the number 12.6 is rounded to the text 13, the text loses its outer blanks
  // but keeps its leading zeros, and an empty expression sends the transfer type alone, without a
  // second argument.
  for (const char* expr : {"pkluc", "pcislo", ""}) {
    b.ckluc = expr;
    b.Click();
  }
  ASSERT_EQ(sent.size(), 3u);
  ASSERT_EQ(sent[0].size(), 2u);
  EXPECT_EQ(sent[0][0].str(), "CIS");
  EXPECT_EQ(sent[0][1].str(), "13");
  EXPECT_EQ(sent[1][1].str(), "000123");
  EXPECT_EQ(sent[2].size(), 1u);  // no key: the dispatcher's default
  // An expression that is not safe data text sends nothing and says why.
  b.ckluc = "pkluc; DELETE FILE x";
  // The count stays at three, so the sender was not reached, and the presenter must hold a message
  // for the user.
  b.Click();
  EXPECT_EQ(sent.size(), 3u);
  EXPECT_FALSE(e.shown->shown.empty());
  setShopSender(nullptr);
}
