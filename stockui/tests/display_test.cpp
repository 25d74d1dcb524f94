// The total display and its VAT breakdown as models: the caption before and
// after a host's first text, the kind captions, the amount taken from the
// host and from a source expression, the blocked redraw, and the breakdown
// form that a click opens with its computed totals.
#include <gtest/gtest.h>

#include "stockui/display.h"
#include "ui/model/form.h"
#include "xbase/testing/testing.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace {

using namespace trav;
using xb::Value;

// A host form with the totals members a document form has.
class Host : public ui::Form {
 public:
  Host() : Display(add<display>("Display")) {}
  display& Display;
  double ncprcena = 0, nczlava = 0, ncelkbal = 0;
  XB_OBJECT_CLASS();
};
XB_DEFINE_CLASS(Host, ui::Form, b) {
  b.prop("ncprcena", &Host::ncprcena).prop("nczlava", &Host::nczlava).prop("ncelkbal", &Host::ncelkbal);
}

struct Env {
  xb::RuntimeScope rt;
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  std::shared_ptr<Host> host = std::make_shared<Host>();
  Env() {
    xb::setPresenter(shown);
    registerStockUi();
    EXPECT_TRUE(host->Show());
  }
  ~Env() { host->Release(); }
};

TEST(Display, CaptionIsCelkomUntilTheHostSetsATextThenEveryTotalBringsBackKUhrade) {
  Env e;
  display& d = e.host->Display;
  EXPECT_EQ(d.Lblco.Caption, "celkom");
  d.set("n_zobraz", Value::number(12.5));
  EXPECT_EQ(d.Lblco.Caption, "celkom");  // an amount alone does not take the text yet
  EXPECT_EQ(d.Text.Value.toDouble(), 12.5);
  // The change shown with its own text is drawn inverted ...
  d.set("n_zobraz", Value::number(3));
  d.set("ctext", Value::character("Vrátiť"));
  EXPECT_EQ(d.Lblco.Caption, "Vrátiť");
  EXPECT_EQ(d.Lblco.BackColor, d.nfarba);
  EXPECT_EQ(d.Lblco.ForeColor, d.nfarpod);
  // ... and the next total brings back "k úhrade" in the normal look.
  d.set("n_zobraz", Value::number(7));
  EXPECT_EQ(d.Lblco.Caption, "k úhrade");
  EXPECT_EQ(d.Lblco.ForeColor, d.nfarba);
  EXPECT_EQ(d.Lblco.BackColor, d.nfarpod);
}

TEST(Display, KindCodesPickTheNumberAndTheCaption) {
  Env e;
  display& d = e.host->Display;
  e.host->ncprcena = 100;
  e.host->nczlava = 4;
  d.nzdph1 = 30, d.nddph2 = 14, d.ndev = 3.3;
  struct Case {
    const char* code;
    double shown;
    const char* caption;
  } cases[] = {{"SD", 120, "s DPH"}, {"BD", 100, "bez DPH"}, {"ZL", 4, "Zľava"},
               {"Z1", 30, "Zľava"},  {"D2", 14, "Zľava"},   {"DD", 3.3, "SKK"}};
  for (const Case& c : cases) {
    d.set("ccozobraz", Value::character(c.code));
    d.set("n_zobraz", Value::number(120));
    EXPECT_EQ(d.Text.Value.toDouble(), c.shown) << c.code;
    EXPECT_EQ(d.Lbldph.Caption, c.caption) << c.code;
  }
  EXPECT_EQ(d.nbdph, 100);
  EXPECT_EQ(d.nsdph, 120);
}

TEST(Display, ASourceExpressionWinsOverTheAmountAndABlockedDisplayKeepsItsDigits) {
  Env e;
  display& d = e.host->Display;
  d.set("ccozobraz", Value::character("BA"));
  EXPECT_EQ(d.Lbldph.Caption, "Balení");
  d.czdroj = "thisform.ncelkbal";
  e.host->ncelkbal = 17;
  d.set("n_zobraz", Value::number(999));
  EXPECT_EQ(d.Text.Value.toDouble(), 17);
  e.host->ncelkbal = 18;
  d.Refresh();
  EXPECT_EQ(d.Text.Value.toDouble(), 18);

  display& t = e.host->Display;
  t.czdroj.clear();
  t.set("ccozobraz", Value::character("SD"));
  t.set("n_zobraz", Value::number(50));
  t.lblokzobr = true;
  t.set("n_zobraz", Value::number(80));
  EXPECT_EQ(t.nsdph, 80);
  EXPECT_EQ(t.Text.Value.toDouble(), 50);
}

TEST(Display, RateCaptionsAreSevenCharacters) {
  EXPECT_EQ(rateCaption(5), "DPH  5%");
  EXPECT_EQ(rateCaption(20), "DPH 20%");
  EXPECT_EQ(rateCaption(10), "DPH 10%");
}

TEST(Display, AClickOpensTheBreakdownWhoseTotalIsTheSumOfItsParts) {
  Env e;
  xb::vars().declarePublic("dph1").value = Value::number(5);
  xb::vars().declarePublic("dph2").value = Value::number(20);
  display& d = e.host->Display;
  d.nzdph1 = 10, d.nddph1 = 0.5, d.nzdph2 = 100, d.nddph2 = 20, d.nzdph0 = 7, d.nzdphtp = 3, d.nzlava = 2;
  d.nzaokrozd = 0.02, d.neur = 99;
  d.nsdph = 1;  // not what the breakdown shows
  std::shared_ptr<display_det> seen;
  ui::setModalLoop([&](ui::Form& f) {
    seen = std::dynamic_pointer_cast<display_det>(f.shared_from_this());
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->Lbldph1.Caption, "DPH  5%");
    EXPECT_EQ(seen->Lbldph2.Caption, "DPH 20%");
    EXPECT_DOUBLE_EQ(seen->Txtcbdph.Value.toDouble(), 120);
    EXPECT_DOUBLE_EQ(seen->Txtcdph.Value.toDouble(), 20.5);
    EXPECT_DOUBLE_EQ(seen->Txtcsdph.Value.toDouble(), 140.52);
    EXPECT_FALSE(seen->Txteur.Visible);
    // Esc closes it.
    f.pressKey({ui::key::Esc, 0});
  });
  d.Text.Click();
  ui::setModalLoop(nullptr);
  ASSERT_TRUE(seen);
  EXPECT_TRUE(seen->released());
}

}  // namespace
