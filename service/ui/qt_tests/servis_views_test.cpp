// The service module's controls on Qt's offscreen platform: each control's
// widgets are built over its model, and what a person does in them reaches
// the model. Each test keeps a PNG of the form it drove.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "service/ui/dira.h"
#include "service/ui/fiserp.h"
#include "service/ui/partreg.h"
#include "service/ui/tests/servis_ui_support.h"
#include "service/ui/vyber.h"
#include "ui/model/form.h"
#include "ui/qt/application.h"
#include "ui/qt/tests/artifacts.h"
#include "ui/qt/views.h"
#include "xbase/data/session.h"

namespace trav {
namespace {

using namespace servisui;
using ui::testing::keepPicture;

// QApplication needs argc and argv to stay valid as long as it exists, hence the static storage.
// The name is a writable array because argv holds char pointers.
int gArgc = 1;
char gArg0[] = "service_ui_qt_tests";
char* gArgv[] = {gArg0, nullptr};

// Puts the key picker and the technician filter on one form, so that focus can move between them
// as it does for a person.
class PickerForm : public ui::Form {
 public:
  PickerForm() : typ(add<vyb_typ>("vybtyp")), technik(add<vyb_technik>("vybtechnik")), popis(add<ui::txttextbox>("txtpozn")) {
    Caption = "Zariadenie";
    Width = 380, Height = 120;
    typ.Left = 10, typ.Top = 10;
    technik.Left = 10, technik.Top = 45;
    popis.Left = 10, popis.Top = 80;
  }
  vyb_typ& typ;
  vyb_technik& technik;
  ui::txttextbox& popis;
  bool Init() override {
    // The filter container as a condition window makes it.
    technik.lcizapispompod = true;
    // The flag is set before the base Init, so whatever that call starts already finds it.
    return ui::Form::Init();
  }
};

// Goes through one sitting in order: a key that is accepted, one that is refused, then the filter.
// Each part starts from the state the one before left, so the steps cannot be swapped freely.
TEST(QtServis, TypingIntoThePickerLooksTheKeyUpAndTickingTheFilterWritesItsRow) {
  Firm f;
  ui::qt::Application app(gArgc, gArgv);
  // Message boxes are recorded in f.shown, where the test reads their text.
  xb::setPresenter(f.shown);
  // The two rows differ in `lfiserp`: with `cozobraz` set to "F" the test expects F1 to be
  // accepted and T1 refused, although both keys are in the table.
  tableWithTag(f, "v_typy", {F("typ", 'C', 10), F("druh", 'C', 30), F("lfiserp", 'L', 1)},
               {{{"typ", C("F1")}, {"druh", C("Pokladnica")}, {"lfiserp", L(true)}},
                {{"typ", C("T1")}, {"druh", C("Váha")}, {"lfiserp", L(false)}}},
               "typ", "typ");
  makeRows(f.path("v_technik.dbf"), {F("id_technik", 'C', 5), F("technik", 'C', 20)},
           {{{"id_technik", C("01")}, {"technik", C("Horák")}}, {{"id_technik", C("07")}, {"technik", C("Novák")}}});
  // The filter writes its condition rows into this cursor, which starts empty, so the row counts
  // below are the filter's own work.
  xb::session().createCursor(
      "pompodm", xb::parseFieldList("pouzit L, pole C(20), objekt C(30), kod C(20), hodnota C(20), operator C(5), "
                                    "nazovpola C(30), podm_fox C(100), podm_slk C(60)"));
  auto form = std::make_shared<PickerForm>();
  // Both settings are made before the form opens. The name "techpr" comes back in the condition as
  // ID_TECHPR.
  form->technik.cident = "techpr";
  form->typ.cozobraz = "F";
  ui::qt::FormView* v = ui::qt::openForm(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));

  auto* key = qobject_cast<QLineEdit*>(v->widgetOf(&form->typ.txtprij));
  auto* desc = qobject_cast<QLineEdit*>(v->widgetOf(&form->typ.txtpopis));
  auto* label = qobject_cast<QLabel*>(v->widgetOf(&form->typ.Lblpopis));
  ASSERT_TRUE(key && desc && label);
  EXPECT_EQ(label->text(), QString("Typ zariadenia"));
  EXPECT_NE(qobject_cast<QPushButton*>(v->widgetOf(&form->typ.cmdvyber_)), nullptr);
  auto* detail = qobject_cast<QPushButton*>(v->widgetOf(&form->typ.cmddetail));
  ASSERT_NE(detail, nullptr);
  // No key has been looked up yet, so there is no detail to open.
  EXPECT_FALSE(detail->isEnabled());

  QTest::mouseClick(key, Qt::LeftButton);
  EXPECT_EQ(form->ActiveControl(), &form->typ.txtprij);
  // Typed in lower case on purpose: the field itself turns "f1" into "F1".
  QTest::keyClicks(key, "f1");
  EXPECT_EQ(key->text(), QString("F1"));
  // Leaving the field is what starts the lookup; until then the description is not checked.
  QTest::keyClick(key, Qt::Key_Tab);
  EXPECT_TRUE(form->typ.retval);
  EXPECT_EQ(desc->text().trimmed(), QString("Pokladnica"));
  EXPECT_TRUE(detail->isEnabled());

  // A type that is no fiscal register keeps the focus (the key must exist).
  QTest::mouseClick(key, Qt::LeftButton);
  // Two Backspaces remove the two characters of "F1"; the click before only put the focus back.
  for (int i = 0; i < 2; ++i) QTest::keyClick(key, Qt::Key_Backspace);
  QTest::keyClicks(key, "t1");
  QTest::keyClick(key, Qt::Key_Tab);
  EXPECT_FALSE(form->typ.retval);
  EXPECT_EQ(desc->text(), QString(""));
  EXPECT_FALSE(detail->isEnabled());
  // The refused key holds the focus, although Tab was pressed.
  EXPECT_EQ(form->ActiveControl(), &form->typ.txtprij);
  ASSERT_FALSE(f.shown->shown.empty());
  EXPECT_EQ(f.shown->shown.back().text, "Typ 'T1' sa v číselníku nenachádza...");
  keepPicture(v, "picker");

  // Ticking the technician filter writes its condition row.
  for (int i = 0; i < 2; ++i) QTest::keyClick(key, Qt::Key_Backspace);
  // A valid key has to be back before Tab can leave the field and the filter can be reached.
  QTest::keyClicks(key, "f1");
  QTest::keyClick(key, Qt::Key_Tab);
  auto* box = qobject_cast<QCheckBox*>(v->widgetOf(&form->technik.Chkciaktivny));
  auto* combo = qobject_cast<QComboBox*>(v->widgetOf(&form->technik.Cbosklad));
  ASSERT_TRUE(box && combo);
  // The list stays disabled until the box is ticked, yet it already holds both technicians.
  EXPECT_FALSE(combo->isEnabled());
  EXPECT_EQ(combo->count(), 2);
  EXPECT_EQ(box->text(), QString("Pr. technik"));
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_TRUE(form->technik.Chkciaktivny.checked());
  EXPECT_TRUE(combo->isEnabled());
  xb::Cursor& p = xb::session().need("pompodm");
  ASSERT_EQ(p.reccount(), 1u);
  p.goTop();
  // Ticking takes over the technician the list stands on, the first one, "01".
  EXPECT_EQ(str(p.get("podm_fox")), "ID_TECHPR='01'");
  EXPECT_EQ(str(p.get("objekt")), "vybtechnik");
  // Another technician chosen in the list updates the same row.
  QTest::mouseClick(combo, Qt::LeftButton);
  // Down moves from "01" to "07". The count staying at 1 shows that the row was rewritten and no
  // second one appended.
  QTest::keyClick(combo, Qt::Key_Down);
  EXPECT_EQ(str(form->technik.Cbosklad.Value), "07");
  ASSERT_EQ(p.reccount(), 1u);
  p.goTop();
  EXPECT_EQ(str(p.get("podm_slk")), "Pr. technik  07");
  keepPicture(v);
  form->Release();
  // Waiting runs the event loop, so work queued by the release is done before the application and
  // the firm are destroyed.
  QTest::qWait(10);
}

// Form and host in one object: hostOf() finds it by casting the control's form, so no control here
// needs its own `host`. The remaining host members keep their defaults, so no new order is being
// entered.
class LineForm : public ui::Form, public servis_host {
 public:
  LineForm()
      : druh(add<cbodruhpol>("cbodruhpol1")),
        reg(add<partreg>("partreg1")),
        iris(add<irisst>("irisst1")),
        kod(add<dira>("dira1")),
        kasa(add<fiserp>("fiserp1")) {
    Caption = "Riadok opravy";
    Width = 600, Height = 470;
    druh.Left = 10, druh.Top = 10;
    reg.Left = 130, reg.Top = 10;
    iris.Left = 270, iris.Top = 10;
    kasa.Left = 10, kasa.Top = 42;
    kod.Left = 10, kod.Top = 80;
  }
  cbodruhpol& druh;
  partreg& reg;
  irisst& iris;
  dira& kod;
  fiserp& kasa;
  // Counts the calls of ksuma(), which shows that a click got through to the host.
  int ksumy = 0;
  void ksuma() override { ++ksumy; }
};

// Clicks real widgets and checks the models behind them. The fake runner and opener record the
// calls, so no outside program starts and no second form opens.
TEST(QtServis, LineControlsShowTheirWidgetsAndTheirButtonsReachTheModels) {
  Firm f;
  ui::qt::Application app(gArgc, gArgv);
  xb::setPresenter(f.shown);
  auto runner = std::make_shared<Runner>();
  auto opener = std::make_shared<Opener>();
  // Set before the first click, since servexp() takes the runner that is stored at the time of the
  // call.
  setServexpRunner(runner);
  ui::setFormOpener(opener);
  makeRows(f.path("iriscond.dbf"), {F("kod", 'C', 2), F("nazov", 'C', 30), F("irceced", 'C', 5)},
           {{{"kod", C("Z")}, {"nazov", C("Stav")}, {"irceced", C("B")}}});
  xb::Cursor& skv = xb::session().createCursor(
      "skv", xb::parseFieldList("rez1 C(3), lreg L, rozvoz C(10), dira_text C(10), id_technik C(2), ir_sym C(4)"));
  // The buttons need a current row, because skv() gives null at end of file. `lreg` stays false in
  // the new row, which leads reg() to the first registration.
  skv.appendBlank();
  skv.replace({{"rez1", C("A1")}, {"dira_text", C("1,ZRS")}});
  auto form = std::make_shared<LineForm>();
  ui::qt::FormView* v = ui::qt::openForm(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));

  auto* druh = qobject_cast<QComboBox*>(v->widgetOf(&form->druh));
  ASSERT_NE(druh, nullptr);
  ASSERT_EQ(druh->count(), 6);
  // Qt counts items from 0, so index 5 is the last of the six.
  EXPECT_EQ(druh->itemText(5), QString("DIRA"));
  auto* rez = qobject_cast<QLineEdit*>(v->widgetOf(&form->reg.Text1));
  ASSERT_NE(rez, nullptr);
  EXPECT_EQ(rez->text().trimmed(), QString("A1"));
  auto* regb = qobject_cast<QPushButton*>(v->widgetOf(&form->reg.Cmdcommandbutton1));
  ASSERT_NE(regb, nullptr);
  EXPECT_EQ(regb->text(), QString("reg"));
  QTest::mouseClick(regb, Qt::LeftButton);
  ASSERT_EQ(runner->calls.size(), 1u);
  // `rez1` is filled and `lreg` is false, so the call carries no "REM".
  EXPECT_EQ(runner->calls[0], (std::vector<std::string>{"EXPDIR3CS", "registerPartConsumption"}));

  auto* irisb = qobject_cast<QPushButton*>(v->widgetOf(&form->iris.Cmdiris));
  ASSERT_NE(irisb, nullptr);
  QTest::mouseClick(irisb, Qt::LeftButton);
  ASSERT_EQ(opener->calls.size(), 1u);
  // The control keeps its default `cco`, "DIRA", which contains "IR" and so leads to this form.
  EXPECT_EQ(opener->calls[0].name, "v_dira");
  // Exactly one recount for one click; it runs after the form call, because `skv` has a current
  // line.
  EXPECT_EQ(form->ksumy, 1);

  auto* cond = qobject_cast<QComboBox*>(v->widgetOf(&form->kod.cbocond));
  ASSERT_NE(cond, nullptr);
  EXPECT_EQ(cond->count(), 1);
  EXPECT_NE(qobject_cast<QLineEdit*>(v->widgetOf(&form->kod.txtpartno)), nullptr);
  form->kod.setDiraFull("1,ZRS,12345,R1,S1,D1,O1");
  // This text box is fetched by its name. "S1" is the fifth of the seven comma-separated parts set
  // just before.
  auto* sect = qobject_cast<QLineEdit*>(v->widgetOf(form->kod.member("txtssect")));
  ASSERT_NE(sect, nullptr);
  EXPECT_EQ(sect->text().trimmed(), QString("S1"));
  auto* kasab = qobject_cast<QPushButton*>(v->widgetOf(&form->kasa.cmdkasa));
  ASSERT_NE(kasab, nullptr);
  EXPECT_EQ(kasab->text(), QString("!!!"));
  // With no DKP in the field the detail button is off.
  EXPECT_FALSE(kasab->isEnabled());
  auto* dkp = qobject_cast<QLineEdit*>(v->widgetOf(&form->kasa.txtdkp));
  ASSERT_NE(dkp, nullptr);
  QTest::mouseClick(dkp, Qt::LeftButton);
  QTest::keyClicks(dkp, "12ab3");
  // The letters are dropped as they are typed, so "12ab3" leaves "123".
  EXPECT_EQ(form->kasa.txtdkp.Text(), "123");

  // The information panel shows its caption.
  auto& info = static_cast<ui::shapeinfo&>(*form->AddObject("loadinfo", "shapeinfo"));
  info.ukaz("Načítavam...", 425, 150);
  // The panel was added after the form's widgets were built, so the event loop gets a turn before
  // its label is asked for.
  QTest::qWait(10);
  auto* text = qobject_cast<QLabel*>(v->widgetOf(&info.lblinfo));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), QString("Načítavam..."));
  keepPicture(v);
  form->RemoveObject("loadinfo");
  form->Release();
  QTest::qWait(10);
}

}  // namespace
}  // namespace trav
