// The dialogs and the partner picker of the visual base library under the
// offscreen platform: the action's result, the closing notice, a picked row,
// a partner looked up. Each test keeps a PNG of the form it drove.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "ui/model/hlavna_forms.h"
#include "ui/qt/tests/artifacts.h"
#include "ui/qt/views.h"
#include "xbase/data/session.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"

using namespace ui;
using ui::testing::keepPicture;
using xb::Value;

namespace {

// The action returns a fixed number and counts its runs, so the tests can tell one click from two
// and recognise the result in retval.
class Vypocet : public frm_vypocet {
 public:
  int runs = 0;
  Value akcia() override {
    ++runs;
    return Value::number(42);
  }
};

// The hooks leave traces for the test: grdinit counts its calls, and ulozinakcia reads whichever
// row of meny_v is current at the time of the pick.
class Vyber : public frm_grvyb {
 public:
  std::string picked;
  int grdinits = 0;
  bool Load() override {
    xb::Cursor& c = session().createCursor("meny_v", xb::parseFieldList("mena C(3), nazov C(20)"));
    c.append({{0, Value::character("EUR")}, {1, Value::character("Euro")}});
    c.append({{0, Value::character("CZK")}, {1, Value::character("Česká koruna")}});
    // Appending leaves the cursor on the last row, CZK. Going back to the top means that a later
    // CZK result must come from the test's own move.
    c.goTop();
    return true;
  }
  void grdinit() override { ++grdinits; }
  void ulozinakcia() override { picked = session().need("meny_v").get("mena").str(); }
};

class PartnerForm : public Form {
 public:
  // The default initialiser runs before the constructor's body, so p already refers to a live
  // control when its position is set.
  vyb_partner& p = add<vyb_partner>("Vyb_partner");
  int doplnene = 0;
  PartnerForm() {
    Width = 360, Height = 80;
    p.Left = 10, p.Top = 10;
  }
  bool Load() override {
    xb::Cursor& c = session().createCursor("partner", xb::parseFieldList("partner C(4), nazov C(30)"));
    c.append({{0, Value::character("0007")}, {1, Value::character("Odberateľ s.r.o.")}});
    return true;
  }
};

}  // namespace

TEST(HlavnaForms, ActionDialogPutsTheResultIntoRetvalAndShowsTheNotice) {
  xb::RuntimeScope rt;
  auto shown = std::make_shared<xb::TestPresenter>();
  xb::setPresenter(shown);
  auto f = std::make_shared<Vypocet>();
  f->Caption = "Prepočet";
  f->Lbl1.Caption = "Prepočet cien skladu";
  f->coznamkoniec = "Hotovo.";
  // This is set before the form opens. The test needs openForm to return while the form is still
  // up, since it clicks the buttons afterwards.
  f->WindowType = 0;
  qt::FormView* v = qt::openForm(f);
  ASSERT_NE(v, nullptr);
  keepPicture(v);
  QTest::mouseClick(qobject_cast<QPushButton*>(v->widgetOf(&f->Cmdvypocet)), Qt::LeftButton);
  EXPECT_EQ(f->runs, 1);
  EXPECT_DOUBLE_EQ(f->retval.toDouble(), 42);
  ASSERT_EQ(shown->shown.size(), 1u);
  EXPECT_EQ(shown->shown[0].kind, "MESSAGEBOX");
  EXPECT_EQ(shown->shown[0].text, "Hotovo.");
  // The other manner: a wait window.
  f->noznamkoniec = 2;
  // Calling the method directly runs the action again without a click. The first notice stays in
  // the list, so the new one is read from the back.
  f->vypocet();
  EXPECT_EQ(shown->shown.back().kind, "WAIT");
  // Cancelling after a finished run closes the form but keeps the result: Unload still gives 42.
  // The shared pointer f keeps the object alive for calls after the release.
  QTest::mouseClick(qobject_cast<QPushButton*>(v->widgetOf(&f->Cmdstorno)), Qt::LeftButton);
  EXPECT_TRUE(f->released());
  EXPECT_DOUBLE_EQ(f->Unload().toDouble(), 42);
}

TEST(HlavnaForms, PickerRunsItsHooksOnThePickedRow) {
  xb::RuntimeScope rt;
  auto f = std::make_shared<Vyber>();
  f->calias = "meny_v";
  // Fields and headings are comma-separated lists matched by position, so mena gets Mena and nazov
  // gets Názov.
  f->grdgrid_.czoznampoli = "mena,nazov";
  f->grdgrid_.czoznamheader = "Mena,Názov";
  f->WindowType = 0;
  qt::FormView* v = qt::openForm(f);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(f->grdinits, 1);
  // Rows and columns count from 1. Row 2 is the second one appended, CZK, and activating it also
  // moves the cursor that ulozinakcia reads.
  ASSERT_TRUE(f->grdgrid_.ActivateCell(2, 1));
  keepPicture(v);
  QTest::mouseClick(qobject_cast<QPushButton*>(v->widgetOf(&f->Cmdvyber)), Qt::LeftButton);
  EXPECT_EQ(f->picked, "CZK");
  EXPECT_TRUE(f->retval.asBool());
  EXPECT_TRUE(f->released());
}

TEST(HlavnaForms, PartnerPickerLooksTheNumberUp) {
  xb::RuntimeScope rt;
  auto f = std::make_shared<PartnerForm>();
  qt::FormView* v = qt::openForm(f);
  ASSERT_NE(v, nullptr);
  {
    // The partner cursor was created in the form's own data session, so the lookup must run with
    // that session selected. The inner block ends the selection before the widgets are refreshed.
    FormSession in(f.get());
    f->p.txtprij.setValue(Value::character("0007"));
    EXPECT_TRUE(f->p.validhodn());
    // The name is compared without trailing blanks although the field is 30 characters wide.
    EXPECT_EQ(f->p.txtpopis.Value.str(), "Odberateľ s.r.o.");
    EXPECT_TRUE(f->p.cmddetail.Enabled);
  }
  f->refreshBound();
  keepPicture(v);
  FormSession in(f.get());
  // A number that is not in the cursor fails the check and also clears what the earlier success
  // left: the name is emptied and the detail button goes off again.
  f->p.txtprij.setValue(Value::character("9999"));
  EXPECT_FALSE(f->p.validhodn());
  EXPECT_FALSE(f->p.cmddetail.Enabled);
  EXPECT_EQ(f->p.txtpopis.Value.str(), "");
  f->Release();
}
