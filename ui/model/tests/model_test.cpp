// The visual models driven as a person would, without a display: values
// typed, keys pressed, buttons clicked; then the models' state and the
// cursors' data are read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ui/model/controls.h"
#include "ui/model/example_form.h"
#include "ui/model/form.h"
#include "ui/model/grid.h"
#include "ui/model/hlavna.h"
#include "ui/model/keys.h"
#include "ui/model/menu.h"
#include "ui/testing/driver.h"
#include "xbase/data/session.h"
#include "xbase/data/transfer.h"
#include "xbase/text/dates.h"
#include "xbase/text/strings.h"
#include "xbase/testing/testing.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

using namespace ui;
using xb::Value;
namespace fs = std::filesystem;

namespace {

std::shared_ptr<xb::TestPresenter> testPresenter() {
  auto p = std::make_shared<xb::TestPresenter>();
  xb::setPresenter(p);
  return p;
}

// A form with a private session holding `n` rows in cursor "pohyb".
class GridForm : public Form {
 public:
  explicit GridForm(int n) : n_(n), grid(add<Grid>("grid1")) { DataSession = 2; }
  bool Load() override {
    xb::Cursor& c = session().createCursor("pohyb", xb::parseFieldList("cislo N(6), suma N(10,2), pozn C(20)"));
    for (int i = 1; i <= n_; ++i)
      c.append({{0, Value::number(i, 6, 0)}, {1, Value::number(i * 1.5, 10, 2)}, {2, Value::character("r" + std::to_string(i))}});
    c.setBuffering(5);
    c.goTop();
    return true;
  }
  bool Init() override {
    grid.RecordSource = "pohyb";
    grid.buildColumns("cislo,suma,pozn", "Číslo,Suma");
    return Form::Init();
  }
  int n_;
  Grid& grid;
};

}  // namespace

TEST(GridModel, FollowsAndMovesTheRecordPointerEditsBufferedAndColoursRowsFromData) {
  xb::RuntimeScope rt;
  auto shown = testPresenter();
  auto f = std::make_shared<GridForm>(1000);
  ASSERT_TRUE(f->Show());
  xb::Cursor* c = f->session().cursor("pohyb");
  ASSERT_NE(c, nullptr);
  EXPECT_NE(f->DataSessionId(), 1);
  EXPECT_EQ(xb::dataSessions().find(1)->cursor("pohyb"), nullptr);  // private to the form
  EXPECT_EQ(f->grid.rowCount(), 1000);
  EXPECT_EQ(f->grid.column(1)->header().Caption, "Číslo");
  EXPECT_EQ(f->grid.column(3)->header().Caption, "pozn");  // no caption given: the field

  // Grid row -> record pointer, with AfterRowColChange.
  std::vector<int> changes;
  f->grid.onAfterRowColChange = [&](Grid&, int col) { changes.push_back(col); };
  ASSERT_TRUE(f->grid.ActivateCell(500, 2));
  EXPECT_EQ(c->recno(), 500u);
  EXPECT_EQ(changes, std::vector<int>{2});
  EXPECT_EQ(f->ActiveControl(), &f->grid);

  // Record pointer -> grid row.
  c->go(731);
  f->grid.Refresh();
  EXPECT_EQ(f->grid.ActiveRow(), 731);
  // Keys move the row.
  f->pressKey({key::Down, 0});
  EXPECT_EQ(c->recno(), 732u);
  // A filter leaves fewer rows; the row numbers follow the visible records.
  c->setFilter("cislo > 990");
  f->grid.Refresh();
  EXPECT_EQ(f->grid.rowCount(), 10);
  ASSERT_TRUE(f->grid.ActivateCell(3, 1));
  EXPECT_EQ(c->recno(), 993u);
  c->setFilter("");
  f->grid.Refresh();

  // Editing a cell writes the buffered field of that row only.
  ASSERT_TRUE(f->grid.editCell(3, 2, "77.25"));
  EXPECT_EQ(c->recno(), 3u);
  EXPECT_DOUBLE_EQ(c->get("suma").toDouble(), 77.25);
  EXPECT_EQ(c->fieldState(1), 2);
  EXPECT_DOUBLE_EQ(c->oldValue(1).toDouble(), 4.5);
  EXPECT_FALSE(f->grid.editCell(4, 2, "12x"));  // not a number: refused
  c->go(4);
  EXPECT_EQ(c->fieldState(1), 1);
  // Typing into the grid: the cell shows the typed text, Enter writes it,
  // letters are refused by the number, Esc drops a typed cell.
  f->grid.Refresh();
  ASSERT_TRUE(f->grid.ActivateCell(6, 2));
  keyboardCommand("8a1.5");
  xb::eventLoop().doEvents();
  EXPECT_TRUE(f->grid.cellEditing());
  EXPECT_EQ(f->grid.cellText(6, 2), "81.5");
  EXPECT_DOUBLE_EQ(c->get("suma").toDouble(), 9);  // not yet written
  keyboardCommand("{ENTER}");
  xb::eventLoop().doEvents();
  EXPECT_FALSE(f->grid.cellEditing());
  EXPECT_DOUBLE_EQ(c->get("suma").toDouble(), 81.5);
  EXPECT_EQ(c->fieldState(1), 2);
  keyboardCommand("5{ESC}{DNARROW}");
  xb::eventLoop().doEvents();
  EXPECT_EQ(c->recno(), 7u);
  c->go(6);
  EXPECT_DOUBLE_EQ(c->get("suma").toDouble(), 81.5);

  // The colour expression comes from data (a row of a settings cursor).
  {
    xb::DataSession& s = f->session();
    s.selectFree();
    xb::Cursor& nast = s.createCursor("nast", xb::parseFieldList("vyraz M"));
    nast.append({{0, Value::memo("IIF(suma > 1490, RGB(255,0,0), IIF(MOD(cislo,2)=0, RGB(0,0,255), RGB(255,255,255)))")}});
    f->grid.setDynamicBackColor(nast.get("vyraz").str());
  }
  EXPECT_EQ(f->grid.cellBackColor(2, 1), rgb(0, 0, 255));
  EXPECT_EQ(f->grid.cellBackColor(1, 2), rgb(255, 255, 255));
  EXPECT_EQ(f->grid.cellBackColor(999, 3), rgb(255, 0, 0));  // 1498.5
  EXPECT_EQ(f->grid.cellBackColor(994, 3), rgb(255, 0, 0));    // 1491
  EXPECT_EQ(f->grid.cellBackColor(993, 3), rgb(255, 255, 255));  // 1489.5, odd
  // ... colouring moved no pointer.
  c->go(10);
  f->grid.cellBackColor(20, 1);
  EXPECT_EQ(c->recno(), 10u);
  // A function that is not safe in stored expressions gives the column's own colour.
  f->grid.setDynamicBackColor("IIF(INKEY() = 0, RGB(1,2,3), 0)");
  EXPECT_EQ(f->grid.cellBackColor(1, 1), f->grid.column(1)->BackColor);

  // Release closes the private session and its cursor.
  int sid = f->DataSessionId();
  c->tableRevert(true);
  ASSERT_TRUE(f->Release());
  EXPECT_EQ(xb::dataSessions().find(sid), nullptr);
  EXPECT_EQ(xb::forms().count(), 0u);
}

TEST(GridModel, DynamicColourNamesTheRowsItColours) {
  xb::RuntimeScope rt;
  testPresenter();
  auto f = std::make_shared<GridForm>(10);
  ASSERT_TRUE(f->Show());
  f->grid.setDynamicBackColor("IIF(cislo = 3 OR cislo = 7, RGB(255,0,0), RGB(255,255,255))");
  std::vector<int> red;
  for (int r = 1; r <= f->grid.rowCount(); ++r)
    if (f->grid.cellBackColor(r, 1) == rgb(255, 0, 0)) red.push_back(r);
  EXPECT_EQ(red, (std::vector<int>{3, 7}));
  f->session().cursor("pohyb")->tableRevert(true);
  f->Release();
}

namespace {

// Three text boxes whose tab order differs from the order they were added.
class EntryForm : public Form {
 public:
  EntryForm() : suma(add<TextBox>("txtsuma")), kod(add<TextBox>("txtkod")), pozn(add<TextBox>("txtpozn")) {
    suma.InputMask = "999.99";
    suma.Value = Value::number(0, 6, 2);
    suma.TabIndex = 2;
    kod.TabIndex = 1;
    kod.InputMask = "!!-999";
    pozn.TabIndex = 3;
    suma.onValid = [this](Control&) { return suma.Value.toDouble() <= 500; };
  }
  TextBox &suma, &kod, &pozn;
};

}  // namespace

TEST(TextBoxModel, InputMaskValidAndKeyboardEnterMoveInTabOrder) {
  xb::RuntimeScope rt;
  testPresenter();
  xb::eventLoop().useVirtualTime(true);
  auto f = std::make_shared<EntryForm>();
  ASSERT_TRUE(f->Show());
  EXPECT_EQ(f->ActiveControl(), &f->kod);  // TabIndex 1 first
  std::vector<Control*> order = f->tabOrder();
  EXPECT_EQ(order, (std::vector<Control*>{&f->kod, &f->suma, &f->pozn}));

  // The text mask: upper case, the literal put in by itself, letters refused at digit places.
  keyboardCommand("ab1x23");
  xb::eventLoop().doEvents();
  EXPECT_EQ(f->kod.Text(), "AB-123");
  keyboardCommand("{ENTER}");
  xb::eventLoop().doEvents();
  EXPECT_EQ(f->ActiveControl(), &f->suma);
  EXPECT_EQ(keyboard().lastKey(), key::Enter);

  // "999.99" refuses letters and a second point; digits beyond the places too.
  struct Case {
    const char* typed;
    const char* text;
  } cases[] = {{"12a3", "123"}, {"1.5.2", "1.52"}, {"1234", "123"}, {"12.345", "12.34"}, {"x", ""}, {"-4.5", "-4.5"}};
  for (auto& cs : cases) {
    f->suma.setText("");
    for (const char* p = cs.typed; *p; ++p) f->suma.typeChar(char32_t(*p));
    EXPECT_EQ(f->suma.Text(), cs.text) << cs.typed;
  }
  EXPECT_FALSE(f->suma.setText("1a"));

  // Valid false keeps the focus: Enter and SetFocus elsewhere stay.
  f->suma.setText("");
  keyboardCommand("600{ENTER}");
  xb::eventLoop().doEvents();
  EXPECT_EQ(f->ActiveControl(), &f->suma);
  EXPECT_DOUBLE_EQ(f->suma.Value.toDouble(), 600);
  EXPECT_FALSE(f->pozn.SetFocus());
  EXPECT_EQ(f->ActiveControl(), &f->suma);
  // A good value lets it go on.
  f->suma.setText("");
  keyboardCommand("45.5{ENTER}");
  xb::eventLoop().doEvents();
  EXPECT_EQ(f->ActiveControl(), &f->pozn);
  EXPECT_DOUBLE_EQ(f->suma.Value.toDouble(), 45.5);
  // Shift+Tab goes back; Tab from the last wraps to the first.
  f->pressKey({key::Tab, key::Shift});
  EXPECT_EQ(f->ActiveControl(), &f->suma);
  f->pozn.SetFocus();
  f->pressKey({key::Tab, 0});
  EXPECT_EQ(f->ActiveControl(), &f->kod);
  // A disabled box is passed over; When false refuses the focus.
  f->suma.Enabled = false;
  f->pressKey({key::Tab, 0});
  EXPECT_EQ(f->ActiveControl(), &f->pozn);
  f->suma.Enabled = true;
  f->suma.onWhen = [](Control&) { return false; };
  EXPECT_FALSE(f->suma.SetFocus());
  f->Release();
}

TEST(TextBoxModel, KeyPressNoDefaultAndClearTypeahead) {
  xb::RuntimeScope rt;
  testPresenter();
  auto f = std::make_shared<EntryForm>();
  ASSERT_TRUE(f->Show());
  std::vector<int> seen;
  f->kod.onKeyPress = [&](Control& c, int code, int) {
    seen.push_back(code);
    if (code == 'Q') c.NoDefault();
  };
  keyboard().type("AQ");
  EXPECT_EQ(keyboard().size(), 2u);
  keyboard().drain();
  EXPECT_EQ(seen, (std::vector<int>{'A', 'Q'}));
  EXPECT_EQ(f->kod.Text(), "A");
  keyboardCommand("BC{TAB}");
  keyboard().clearTypeahead();
  xb::eventLoop().doEvents();
  EXPECT_EQ(f->kod.Text(), "A");
  EXPECT_EQ(f->ActiveControl(), &f->kod);
  EXPECT_EQ(keyboard().inkey(), 0);
  f->Release();
}

TEST(Binding, TextBoxWritesItsFieldWhenItIsLeftAndCheckBoxWritesALogical) {
  xb::RuntimeScope rt;
  testPresenter();
  auto f = std::make_shared<Form>();
  f->DataSession = 2;
  auto& cena = f->add<TextBox>("txtcena");
  auto& ok = f->add<CheckBox>("chkok");
  auto& meno = f->add<TextBox>("txtmeno");
  auto& vlast = f->add<TextBox>("txtvlast");
  f->addProperty("cmena", Value::character("EUR"));
  cena.ControlSource = "doklad.cena";
  ok.ControlSource = "doklad.ok";
  meno.ControlSource = "m.cmeno";
  vlast.ControlSource = "thisform.cmena";
  xb::vars().assign("cmeno", Value::character("Novák"));
  ASSERT_TRUE(f->Show());
  {
    FormSession in(f.get());
    xb::Cursor& c = f->session().createCursor("doklad", xb::parseFieldList("cena N(10,2), ok L"));
    c.append({{0, Value::number(5, 10, 2)}});
    c.setBuffering(3);
  }
  f->Refresh();
  EXPECT_DOUBLE_EQ(cena.Value.toDouble(), 5);
  EXPECT_EQ(ok.Value.kind(), xb::Kind::Logical);
  EXPECT_EQ(meno.Text(), "Novák");
  EXPECT_EQ(vlast.Text(), "EUR");

  cena.SetFocus();
  cena.setText("19.9");
  xb::Cursor* c = f->session().cursor("doklad");
  EXPECT_DOUBLE_EQ(c->get("cena").toDouble(), 5);  // not yet: still in the box
  ok.Click();  // leaving the box writes it; the click ticks the box
  EXPECT_DOUBLE_EQ(c->get("cena").toDouble(), 19.9);
  EXPECT_TRUE(c->get("ok").asBool());
  EXPECT_EQ(c->fieldState(0), 2);
  meno.SetFocus();
  meno.setText("Kováč");
  vlast.SetFocus();
  EXPECT_EQ(xb::vars().get("cmeno").str(), "Kováč");
  vlast.setText("CZK");
  meno.SetFocus();
  EXPECT_EQ(f->get("cmena").str(), "CZK");
  c->tableRevert(true);
  f->Release();
}

TEST(Controls, OptionGroupSpinnerListsAndCommandGroup) {
  xb::RuntimeScope rt;
  testPresenter();
  auto f = std::make_shared<Form>();
  auto& opg = f->add<OptionGroup>("opgdruh");
  auto& spn = f->add<Spinner>("spnpocet");
  auto& cbo = f->add<ComboBox>("cbomena");
  auto& lst = f->add<ListBox>("lstpol");
  auto& cmg = f->add<CommandGroup>("cmgakcie");
  opg.setButtonCount(3);
  spn.SpinnerHighValue = 3;
  spn.KeyboardHighValue = 10;
  cbo.RowSourceType = 1;
  cbo.RowSource = "Euro,EUR,Koruna,CZK";
  cbo.ColumnCount = 2;
  cbo.BoundColumn = 2;
  cbo.Value = Value::character("CZK");
  xb::vars().dimension("apol", 3, 2);
  xb::vars().element("apol", 1, 1) = Value::character("jablko");
  xb::vars().element("apol", 2, 1) = Value::character("hruška");
  xb::vars().element("apol", 3, 1) = Value::character("slivka");
  lst.RowSourceType = 5;
  lst.RowSource = "apol";
  cmg.setButtonCount(3);
  ASSERT_TRUE(f->Show());

  std::vector<std::string> changed;
  for (Control* c : std::vector<Control*>{&opg, &spn, &cbo, &lst})
    c->onInteractiveChange = [&](Control& k) { changed.push_back(k.Name); };
  opg.choose(3);
  EXPECT_DOUBLE_EQ(opg.Value.toDouble(), 3);
  f->pressKey({key::Up, 0});
  EXPECT_DOUBLE_EQ(opg.Value.toDouble(), 2);
  spn.SetFocus();
  for (int i = 0; i < 5; ++i) f->pressKey({key::Up, 0});
  EXPECT_DOUBLE_EQ(spn.Value.toDouble(), 3);  // held at the high value
  EXPECT_FALSE(spn.enterNumber(11));
  EXPECT_TRUE(spn.enterNumber(8));
  EXPECT_EQ(cbo.ListIndex(), 2);  // Value CZK chose the row at start
  EXPECT_EQ(cbo.DisplayValue(), "Koruna");
  cbo.chooseRow(1);
  EXPECT_EQ(cbo.Value.str(), "EUR");
  cbo.set("Value", Value::character("CZK"));  // by name, as code sets it
  EXPECT_EQ(cbo.ListIndex(), 2);
  cbo.set("ListIndex", Value::number(1));
  EXPECT_EQ(cbo.Value.str(), "EUR");
  EXPECT_EQ(lst.ListCount(), 3);
  EXPECT_EQ(lst.List(2), "hruška");
  lst.chooseRow(3);
  EXPECT_EQ(lst.Value.str(), "slivka");
  EXPECT_EQ(changed, (std::vector<std::string>{"opgdruh", "opgdruh", "spnpocet", "spnpocet", "spnpocet", "spnpocet",
                                               "cbomena", "lstpol"}));
  int clicked = 0;
  cmg.button(2)->onClick = [&](Control&) { ++clicked; };
  cmg.press(2);
  EXPECT_EQ(clicked, 1);
  EXPECT_DOUBLE_EQ(cmg.Value.toDouble(), 2);
  // Reached by name, as stored code reaches them.
  EXPECT_EQ(f->get("cmgakcie").obj()->get("Command2").obj()->get("Caption").str(), "Command2");
  f->Release();
}

TEST(Controls, ComboOverAnAliasMovesItsCursor) {
  xb::RuntimeScope rt;
  testPresenter();
  auto f = std::make_shared<Form>();
  f->DataSession = 2;
  auto& cbo = f->add<ComboBox>("cbosklad");
  ASSERT_TRUE(f->Show());
  xb::Cursor& c = f->session().createCursor("sklady", xb::parseFieldList("sklad C(3), nazov C(20)"));
  c.append({{0, Value::character("001")}, {1, Value::character("Hlavný")}});
  c.append({{0, Value::character("002")}, {1, Value::character("Predajňa")}});
  cbo.RowSourceType = 6;
  cbo.RowSource = "sklady.nazov,sklad";
  cbo.ColumnCount = 2;
  cbo.BoundColumn = 2;
  cbo.Requery();
  ASSERT_EQ(cbo.ListCount(), 2);
  cbo.chooseRow(2);
  EXPECT_EQ(cbo.Value.str(), "002");
  EXPECT_EQ(c.recno(), 2u);
  f->Release();
}

TEST(Members, AddedAndRemovedAtRunTimeWithNotification) {
  xb::RuntimeScope rt;
  testPresenter();
  auto f = std::make_shared<Form>();
  auto& a = f->add<TextBox>("txta");
  ASSERT_TRUE(f->Show());
  std::vector<std::string> told;
  f->subscribe([&](Control&, const std::string& p) { told.push_back(p); });
  ASSERT_NE(f->AddObject("txtnovy", "textbox"), nullptr);
  EXPECT_TRUE(f->hasMember("txtnovy"));
  EXPECT_EQ(f->get("TXTNOVY").obj().get(), f->member("txtnovy"));
  EXPECT_THROW(f->AddObject("txtnovy", "textbox"), xb::Error);
  EXPECT_THROW(f->AddObject("x1", "nijaka"), xb::Error);
  // Set by name: the control tells its listeners.
  std::vector<std::string> onBox;
  f->member("txtnovy")->subscribe([&](Control&, const std::string& p) { onBox.push_back(p); });
  f->member("txtnovy")->set("Caption", Value::character("x"));
  f->member("txtnovy")->set("Visible", Value::logical(false));
  EXPECT_EQ(onBox, (std::vector<std::string>{"Caption", "Visible"}));
  f->member("txtnovy")->set("Visible", Value::logical(true));
  ASSERT_TRUE(f->member("txtnovy")->SetFocus());
  EXPECT_TRUE(f->RemoveObject("txtnovy"));
  EXPECT_FALSE(f->hasMember("txtnovy"));
  EXPECT_EQ(f->ActiveControl(), &a);  // the focus moved off the removed box
  EXPECT_FALSE(f->RemoveObject("txtnovy"));
  EXPECT_EQ(std::count(told.begin(), told.end(), "controls"), 2);
  f->Release();
}

TEST(Members, PageFrameShowsOnlyTheActivePagesControls) {
  xb::RuntimeScope rt;
  testPresenter();
  auto f = std::make_shared<Form>();
  auto& pf = f->add<PageFrame>("pgf");
  pf.setPageCount(2);
  auto& t1 = pf.page(1)->add<TextBox>("txt1");
  auto& t2 = pf.page(2)->add<TextBox>("txt2");
  ASSERT_TRUE(f->Show());
  EXPECT_EQ(f->tabOrder(), std::vector<Control*>{&t1});
  EXPECT_FALSE(t2.SetFocus());
  pf.setActivePage(2);
  EXPECT_EQ(f->ActiveControl(), &t2);
  EXPECT_EQ(f->tabOrder(), std::vector<Control*>{&t2});
  f->Release();
}

namespace {
class KeepOpen : public Form {
 public:
  bool allow = false;
  int destroyed = 0;
  bool QueryUnload() override { return allow; }
  void Destroy() override {
    ++destroyed;
    Form::Destroy();
  }
  Value Unload() override { return Value::character("hotovo"); }
};
}  // namespace

TEST(FormLife, QueryUnloadModalShowAndTimers) {
  xb::RuntimeScope rt;
  testPresenter();
  xb::eventLoop().useVirtualTime(true);
  auto f = std::make_shared<KeepOpen>();
  auto& ok = f->add<CommandButton>("cmdok");
  ok.Default = true;
  auto& txt = f->add<TextBox>("txt");
  auto& tmr = f->add<Timer>("tmr");
  int ticks = 0;
  tmr.onTimer = [&](Timer& t) {
    if (++ticks == 3) t.setInterval(0);
  };
  tmr.Interval = 5000;
  ok.onClick = [&](Control&) { f->Release(); };
  xb::eventLoop().post([&] {
    f->allow = false;
    EXPECT_FALSE(f->Release());  // refused: still open
    EXPECT_TRUE(f->opened());
    EXPECT_EQ(Form::active(), f.get());
  });
  // After three ticks (15 s of loop time) a person presses Enter in the box:
  // the Default button is clicked.
  auto press = std::make_shared<Timer>();
  f->add("tmrpress", press);
  press->Interval = 20000;
  press->onTimer = [&](Timer& t) {
    t.setEnabled(false);
    f->allow = true;
    txt.SetFocus();
    keyboardCommand("{ENTER}");
  };
  Value result = f->ShowModal();
  EXPECT_EQ(result.str(), "hotovo");
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(f->destroyed, 1);
  EXPECT_TRUE(f->released());
  EXPECT_EQ(Form::active(), nullptr);
  EXPECT_EQ(xb::eventLoop().timerCount(), 0u);  // the form's timers went with it
}

TEST(Keys, LabelsOnKeyLabelAndLastKey) {
  xb::RuntimeScope rt;
  struct Case {
    const char* label;
    int code, mods;
  } cases[] = {{"ENTER", 13, 0}, {"ctrl+n", 14, key::Ctrl}, {"F5", -4, 0}, {"F1", 28, 0}, {"F12", 134, 0},
               {"ALT+F", 289, key::Alt}, {"DNARROW", 24, 0}, {"ESC", 27, 0}, {"A", 'A', 0}, {"NIC", 0, 0}};
  for (auto& c : cases) {
    Key k = keyOfLabel(c.label);
    EXPECT_EQ(k.code, c.code) << c.label;
    if (c.code) {
      EXPECT_EQ(k.mods, c.mods) << c.label;
    }
  }
  EXPECT_EQ(labelOfKey(keyOfLabel("CTRL+N")), "CTRL+N");
  EXPECT_EQ(labelOfKey(keyOfLabel("ALT+S")), "ALT+S");
  EXPECT_EQ(parseKeyboardText("a{ENTER}{nic}").size(), 7u);  // {nic} is its own characters

  testPresenter();
  auto f = std::make_shared<EntryForm>();
  ASSERT_TRUE(f->Show());
  int ran = 0;
  ASSERT_TRUE(keyboard().onKeyLabel("F5", [&] { ++ran; }));
  xb::registerRoutine("ui_test_klaves", [&](std::vector<Value>&) {
    ran += 10;
    return Value::logical(true);
  });
  ASSERT_TRUE(keyboard().onKeyLabel("CTRL+K", std::string("ui_test_klaves")));
  keyboardCommand("{F5}{CTRL+K}x");
  xb::eventLoop().doEvents();
  EXPECT_EQ(ran, 11);
  EXPECT_EQ(f->kod.Text(), "X");  // the bound keys did not reach the form
  EXPECT_EQ(keyboard().lastKey(), 'x');
  keyboard().onKeyLabel("F5", std::function<void()>{});
  dispatchKey(keyOfLabel("F5"));
  EXPECT_EQ(ran, 11);
  EXPECT_EQ(keyboard().lastKey(), -4);
  // Expressions see LASTKEY().
  installFunctions();
  xb::DataScope scope;
  EXPECT_EQ(xb::expr::evaluate("LASTKEY()", scope).asInt(), -4);
  f->Release();
}

TEST(Menus, CodeSkipConditionsAreAskedEachTimeAndPadsMoveAndGoOneByOne) {
  xb::RuntimeScope rt;
  Menus& m = menus();
  m.definePad("subor", "Súbor");
  m.definePad("system", "Systém");
  m.definePad("predaj", "Predaj");
  m.movePadBefore("predaj", "system");
  m.movePadBefore("predaj", "nic");
  std::vector<std::string> names;
  for (const auto& p : m.pads()) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"subor", "predaj", "system"}));
  Popup& p = m.definePopup("predaj");
  bool cashOff = true;
  int ran = 0;
  MenuItem& b = p.defineBar(1, "Pokladničný doklad", "", "F7");
  b.keyText = "F7";
  b.skipWhen = [&] { return cashOff; };
  b.run = [&] { ++ran; };
  EXPECT_TRUE(p.shownBars().empty());
  EXPECT_FALSE(m.runShortcut(keyOfLabel("F7")));
  EXPECT_EQ(ran, 0);
  cashOff = false;
  EXPECT_EQ(p.shownBars().size(), 1u);
  EXPECT_TRUE(m.runShortcut(keyOfLabel("F7")));
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(m.releasePad("predaj"));
  EXPECT_FALSE(m.releasePad("predaj"));
  EXPECT_EQ(m.pads().size(), 2u);
  m.clear();
}

TEST(Menus, TableBarsSkipConditionsShortcutKeysAndSubPopups) {
  xbtest::TempDir dir("uimenu");
  xb::RuntimeScope rt;
  auto shown = testPresenter();
  // A small menu table on disk.
  {
    xb::Cursor& t = xb::session().createCursor(
        "_def", xb::parseFieldList("pad C(30), sprava C(60), akcia C(60), skipfor C(60), klavesa C(12)"));
    auto row = [&](const char* pad, const char* msg, const char* act, const char* skip, const char* key) {
      t.append({{0, Value::character(pad)}, {1, Value::character(msg)}, {2, Value::character(act)},
                {3, Value::character(skip)}, {4, Value::character(key)}});
    };
    row("Nový doklad", "Založí nový doklad", "DO ui_test_novy", "", "CTRL+N");
    row("Zrušiť doklad", "Zruší doklad", "DO ui_test_zrus", "!m.lsmie", "CTRL+D");
    row("Ďalšie", "Ďalšie funkcie", "ACTIVATE POPUP DALSIE", "", "");
    ASSERT_NO_THROW(xb::copyTo(t, dir / "mnu.dbf"));
    xb::session().closeAlias("_def");
  }
  std::vector<std::string> ran;
  xb::registerRoutine("ui_test_novy", [&](std::vector<Value>&) {
    ran.push_back("novy");
    return Value::logical(true);
  });
  xb::registerRoutine("ui_test_zrus", [&](std::vector<Value>&) {
    ran.push_back("zrus");
    return Value::logical(true);
  });
  xb::vars().assign("lsmie", Value::logical(false));
  xb::vars().assign("poc", Value::number(5));
  menus().definePopup("SKLFUN");
  Popup& dalsie = menus().definePopup("DALSIE");
  dalsie.defineBar(1, "Info");
  dalsie.onSelection(1, [&] { ran.push_back("info"); });

  shmenu m;
  m.cshdaba = dir / "mnu.dbf";
  ASSERT_TRUE(m.menu());
  EXPECT_DOUBLE_EQ(xb::vars().get("poc").toDouble(), 8);
  EXPECT_FALSE(xb::session().used("shmenu"));  // opened by the menu, closed again
  Popup* p = menus().popup("sklfun");
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->bars.size(), 3u);
  EXPECT_EQ(p->bars[0].number, 6);
  EXPECT_EQ(p->bars[2].number, 8);
  EXPECT_EQ(p->bars[1].message, "Zruší doklad");

  auto prompts = [&] {
    std::vector<std::string> out;
    for (auto* b : p->shownBars()) out.push_back(b->prompt);
    return out;
  };
  EXPECT_EQ(prompts(), (std::vector<std::string>{"Nový doklad", "Ďalšie"}));
  dispatchKey(keyOfLabel("CTRL+D"));  // skipped: its key does nothing
  dispatchKey(keyOfLabel("CTRL+N"));
  EXPECT_EQ(ran, std::vector<std::string>{"novy"});
  xb::vars().assign("lsmie", Value::logical(true));
  EXPECT_EQ(prompts(), (std::vector<std::string>{"Nový doklad", "Zrušiť doklad", "Ďalšie"}));
  dispatchKey(keyOfLabel("CTRL+D"));
  EXPECT_EQ(ran.back(), "zrus");

  // A bar opening a sub-menu: the chooser answers the person's choice.
  menus().setChooser([](Popup& pp) { return pp.name == "DALSIE" ? 1 : 0; });
  EXPECT_TRUE(p->choose(8));
  EXPECT_EQ(ran.back(), "info");
  // An empty table name adds nothing and releases the object.
  shmenu none;
  EXPECT_FALSE(none.menu());
  EXPECT_TRUE(none.released);
  // A skip condition that fails to evaluate skips the bar; an unknown routine is reported.
  Popup& q = menus().definePopup("Q");
  q.defineBar(1, "Zlá", "", "", "nijaka_premenna > 1");
  q.defineBar(2, "Neznáma");
  q.onSelection(2, std::string("DO ui_test_nie_je"));
  EXPECT_TRUE(q.shownBars().size() == 1 && q.shownBars()[0]->number == 2);
  EXPECT_FALSE(q.choose(2));
  ASSERT_FALSE(shown->shown.empty());
  EXPECT_EQ(shown->shown.back().kind, "MESSAGEBOX");
}

TEST(ExampleFormModel, GridTextBoxComboAndButtons) {
  xb::RuntimeScope rt;
  testPresenter();
  auto f = std::make_shared<ExampleForm>(12);
  ASSERT_TRUE(f->Show());
  xb::Cursor* c = f->session().cursor("polozky");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(f->grdpolozky.rowCount(), 12);
  ASSERT_TRUE(f->grdpolozky.ActivateCell(4, 1));
  EXPECT_EQ(f->txtcena.Text(), "40.00");
  EXPECT_EQ(f->cboskupina.DisplayValue(), "Nápoje");
  f->txtcena.SetFocus();
  f->txtcena.setText("");
  keyboardCommand("123.4{TAB}");
  xb::eventLoop().doEvents();
  EXPECT_EQ(f->ActiveControl(), &f->cboskupina);
  EXPECT_DOUBLE_EQ(c->get("cena").toDouble(), 123.4);
  f->cboskupina.chooseRow(3);
  EXPECT_EQ(xb::rtrim(c->get("skupina").str()), "DRO");
  EXPECT_EQ(f->grdpolozky.cellBackColor(4, 1), rgb(255, 200, 200));
  EXPECT_EQ(f->grdpolozky.cellBackColor(5, 1), rgb(255, 255, 255));
  EXPECT_TRUE(c->hasPending());
  f->cmdulozit.press();
  EXPECT_EQ(f->saved, 1);
  EXPECT_FALSE(c->hasPending());
  f->pressKey({key::Esc, 0});  // the Cancel button closes
  EXPECT_TRUE(f->released());
}

TEST(ModelHeaders, IncludeNoQtHeader) {
  fs::path dir = fs::path(XB_SOURCE_DIR) / "ui" / "model";
  int headers = 0;
  for (auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() != ".h" && e.path().extension() != ".cpp") continue;
    ++headers;
    std::string text = xbtest::readFile(e.path());
    EXPECT_EQ(text.find("#include <Q"), std::string::npos) << e.path();
    EXPECT_EQ(text.find("#include <qt"), std::string::npos) << e.path();
  }
  EXPECT_GT(headers, 8);
}

namespace {
class DphCombo : public cbocombobox {
 public:
  void naplnlist() override {
    AddListItem("0 %", 1, 1);
    AddListItem("10 %", 2, 1);
    AddListItem("20 %", 3, 1);
  }
};

// The line cursor exists before the members start, as a form's Load makes it.
class LinesForm : public Form {
 public:
  LinesForm() { DataSession = 2; }
  bool Load() override {
    session().createCursor("skv", xb::parseFieldList("skl_cislo C(10), nazov C(30), mnozstvo N(10,3)"));
    return true;
  }
};
}  // namespace

TEST(Hlavna, GridColumnsFromListsComboHookAndReadOnlyBox) {
  xb::RuntimeScope rt;
  testPresenter();
  auto f = std::make_shared<LinesForm>();
  auto& g = f->add<grdgrid>("grdgrid");
  g.RecordSource = "skv";
  g.czoznampoli = "skl_cislo,nazov,mnozstvo";
  g.czoznamheader = "Skl. číslo,Názov";
  g.czoznamvelkosti = "80,200,60";
  auto& dph = f->add<DphCombo>("cbodph");
  auto& sum = f->add<txtnoedit>("txtsuma");
  auto& txt = f->add<txttextbox>("txtpozn");
  ASSERT_TRUE(f->Show());
  EXPECT_EQ(g.ColumnCount(), 3);
  ASSERT_NE(g.member("colnazov"), nullptr);
  EXPECT_EQ(g.member<Column>("colnazov")->header().Caption, "Názov");
  EXPECT_EQ(g.member<Column>("colmnozstvo")->header().Caption, "mnozstvo");
  EXPECT_EQ(g.member<Column>("colskl_cislo")->Width, 80);
  EXPECT_TRUE(g.hasMember("colnazov"));
  EXPECT_EQ(dph.ListCount(), 3);
  EXPECT_EQ(dph.List(3), "20 %");
  // The read-only box is passed over by Tab; ledit false refuses the focus.
  std::vector<Control*> order = f->tabOrder();
  EXPECT_EQ(std::count(order.begin(), order.end(), &sum), 0);
  txt.ledit = false;
  EXPECT_FALSE(txt.SetFocus());
  registerClasses();
  EXPECT_TRUE(xb::classRegistered("grdgrid") && xb::classRegistered("cmdcommandbutton"));
  f->Release();
}

TEST(FormLife, ModalReleaseEndsOnlyItsOwnLoop) {
  struct Case {
    bool clearInside;  // the dialog's code gives CLEAR EVENTS while it is up
  } cases[] = {{false}, {true}};
  for (const Case& k : cases) {
    xb::RuntimeScope rt;
    testPresenter();
    xb::eventLoop().useVirtualTime(true);
    auto dlg = std::make_shared<Form>();
    auto& tmr = dlg->add<Timer>("tmr");
    tmr.Interval = 300;
    tmr.onTimer = [&](Timer& t) {
      t.setEnabled(false);
      if (k.clearInside) xb::eventLoop().clearEvents();
      dlg->retval = Value::number(7);
      dlg->Release();
    };
    Value got;
    int after = 0;
    auto later = std::make_shared<Form>();
    auto& tick = later->add<Timer>("tick");
    tick.Interval = 1000;
    tick.onTimer = [&](Timer&) {
      if (++after == 2) xb::eventLoop().clearEvents();
    };
    later->Show();
    xb::eventLoop().post([&] { got = dlg->ShowModal(); });
    int64_t start = xb::eventLoop().now();
    bool cleared = xb::eventLoop().readEvents();
    EXPECT_TRUE(cleared) << k.clearInside;
    EXPECT_DOUBLE_EQ(got.toDouble(), 7);
    EXPECT_TRUE(dlg->released());
    // A CLEAR EVENTS inside the dialog ends the outer loop once the dialog is
    // gone; otherwise the outer loop ran on to its own CLEAR EVENTS.
    EXPECT_EQ(after, k.clearInside ? 0 : 2) << k.clearInside;
    EXPECT_EQ(xb::eventLoop().now() - start, k.clearInside ? 300 : 2000) << k.clearInside;
    EXPECT_EQ(Form::modalDepth(), 0);
    later->Release();
  }
}

TEST(Binding, BoundControlsWriteOnlyTheirOwnChangesAndFollowTheField) {
  for (int buffering : {3, 5}) {
    xb::RuntimeScope rt;
    testPresenter();
    auto f = std::make_shared<ExampleForm>(8);
    ASSERT_TRUE(f->Show());
    EXPECT_EQ(f->txtcena.Text(), "10.00");  // read at the start
    EXPECT_EQ(f->cboskupina.DisplayValue(), "Nápoje");
    xb::Cursor* c = f->session().cursor("polozky");
    ASSERT_NE(c, nullptr);
    c->setBuffering(buffering);
    // A second box on the same field, as a form may show a price twice.
    auto& copy = f->add<TextBox>("txtcena2");
    copy.ControlSource = "polozky.cena";
    copy.TabIndex = 9;
    copy.Refresh();

    // A grid edit of row 3's price, then Tab through the price box without typing.
    ASSERT_TRUE(f->grdpolozky.editCell(3, 3, "555")) << buffering;
    EXPECT_EQ(f->txtcena.Text(), "555.00") << buffering;
    f->pressKey({key::Tab, 0});
    ASSERT_EQ(f->ActiveControl(), &f->txtcena) << buffering;
    EXPECT_EQ(f->txtcena.Text(), "555.00") << buffering;
    f->pressKey({key::Tab, 0});
    EXPECT_DOUBLE_EQ(c->get("cena").toDouble(), 555) << buffering;
    EXPECT_EQ(f->txtcena.Text(), "555.00") << buffering;

    // Moving the grid to row 5 shows row 5's price in both boxes.
    ASSERT_TRUE(f->grdpolozky.ActivateCell(5, 1)) << buffering;
    EXPECT_EQ(f->txtcena.Text(), "50.00") << buffering;
    EXPECT_EQ(copy.Text(), "50.00") << buffering;

    // Typing into one box shows in the other once it is written.
    f->txtcena.SetFocus();
    f->txtcena.setText("61");
    EXPECT_EQ(copy.Text(), "50.00");  // not written yet
    f->cboskupina.SetFocus();
    EXPECT_DOUBLE_EQ(c->get("cena").toDouble(), 61) << buffering;
    EXPECT_EQ(copy.Text(), "61.00") << buffering;

    // REPLACE in a button's code shows in both boxes; the focused box that
    // was not typed into writes nothing stale when it is left.
    auto& zlava = f->add<CommandButton>("cmdzlava");
    zlava.onClick = [&](Control&) { c->replace("cena", Value::number(45, 10, 2)); };
    f->txtcena.SetFocus();
    zlava.press();
    EXPECT_EQ(f->txtcena.Text(), "45.00") << buffering;
    EXPECT_EQ(copy.Text(), "45.00") << buffering;
    f->txtcena.SetFocus();
    c->replace("cena", Value::number(46, 10, 2));  // by code between two keys
    f->pressKey({key::Tab, 0});
    EXPECT_DOUBLE_EQ(c->get("cena").toDouble(), 46) << buffering;
    // A pointer moved by code shows at the next key.
    c->go(2);
    f->pressKey(keyOfLabel("F5"));
    EXPECT_EQ(f->txtcena.Text(), "20.00") << buffering;
    EXPECT_EQ(f->grdpolozky.ActiveRow(), 2) << buffering;
    c->tableRevert(true);
    f->Release();
  }
}

TEST(GridModel, PaintingReadsRowsWithoutMovingThePointerOrCommitting) {
  xb::RuntimeScope rt;
  testPresenter();
  auto f = std::make_shared<GridForm>(200);
  ASSERT_TRUE(f->Show());
  xb::Cursor* c = f->session().cursor("pohyb");
  c->setBuffering(3);
  f->grid.setDynamicBackColor("IIF(suma > 100, RGB(255,0,0), RGB(255,255,255))");
  ASSERT_TRUE(f->grid.editCell(2, 2, "999"));
  ASSERT_TRUE(c->hasPending());
  // Paint the whole grid, as a view scrolling through every row does.
  int red = 0;
  f->grid.Refresh();
  for (int r = 1; r <= f->grid.rowCount(); ++r)
    for (int col = 1; col <= f->grid.ColumnCount(); ++col) {
      EXPECT_FALSE(f->grid.cellText(r, col).empty());
      if (f->grid.cellBackColor(r, col) == rgb(255, 0, 0)) ++red;
    }
  EXPECT_EQ(f->grid.cellText(2, 2), "999.00");  // the pending value is what shows
  EXPECT_EQ(red, 3 * (200 - 66 + 1));              // rows 2 and 67..200 are above 100
  EXPECT_EQ(c->recno(), 2u);
  EXPECT_TRUE(c->hasPending());
  c->tableRevert(false);
  EXPECT_DOUBLE_EQ(c->get("suma").toDouble(), 3);
  c->go(3);
  c->go(2);
  EXPECT_DOUBLE_EQ(c->get("suma").toDouble(), 3);
  f->Release();
}

TEST(FormLife, PropertiesAssignedInCodeRepaintAndHandlesDieWithTheForm) {
  xb::RuntimeScope rt;
  testPresenter();
  xb::eventLoop().useVirtualTime(true);
  auto f = std::make_shared<ExampleForm>(5);
  auto& lbl = f->add<Label>("lblstav");
  auto& tmr = f->add<Timer>("tmrstav");
  ASSERT_TRUE(f->Show());
  std::vector<std::string> seen;
  lbl.subscribe([&](Control&, const std::string& p) { seen.push_back(p); });
  // Each path form code runs on: a click, a key handler, a timer's tick.
  struct Case {
    const char* name;
    std::function<void()> drive;
  } cases[] = {
      {"click", [&] { f->cmdulozit.press(); }},
      {"key", [&] { f->pressKey(keyOfLabel("F2")); }},
      {"tick", [&] { xb::eventLoop().readEvents(150); }},
  };
  int n = 0;
  auto assign = [&] { lbl.Caption = "stav " + std::to_string(++n); };
  f->cmdulozit.onClick = [&](Control&) { assign(); };
  f->KeyPreview = true;
  f->onKeyPress = [&](Control&, int, int) { assign(); };
  tmr.onTimer = [&](Timer& t) {
    t.setEnabled(false);
    assign();
  };
  tmr.Interval = 100;
  for (auto& k : cases) {
    seen.clear();
    k.drive();
    EXPECT_EQ(seen, std::vector<std::string>{"Caption"}) << k.name;
  }
  EXPECT_EQ(n, 3);
  // Nothing assigned: nothing repainted.
  seen.clear();
  f->pressKey(keyOfLabel("F3"));
  EXPECT_EQ(seen.size(), 1u);  // the key handler assigns again
  f->onKeyPress = nullptr;
  seen.clear();
  f->pressKey(keyOfLabel("F3"));
  EXPECT_TRUE(seen.empty());

  // A cursor held by the form's code is a handle: after the release a use
  // is a clear error.
  CursorRef items = f->cursorRef("polozky");
  EXPECT_EQ(items->reccount(), 5u);
  ASSERT_TRUE(f->Release());
  EXPECT_FALSE(items.valid());
  try {
    items->goTop();
    ADD_FAILURE() << "a released form's cursor was used";
  } catch (const xb::Error& e) {
    EXPECT_EQ(e.number(), 13);
    EXPECT_NE(e.text().find("POLOZKY"), std::string::npos) << e.text();
  }
  // Its members are no longer reached by name.
  EXPECT_FALSE(f->hasProperty("txtcena"));
}

TEST(FormLife, DefaultButtonReleasingTheFormFromAKeyHandlerIsSafe) {
  // Enter reaching the Default button, and a box's KeyPress clicking it.
  for (bool fromHandler : {false, true}) {
    xb::RuntimeScope rt;
    testPresenter();
    auto holder = std::make_shared<Form>();
    Form* f = holder.get();
    auto& txt = f->add<TextBox>("txt");
    auto& ok = f->add<CommandButton>("cmdok");
    ok.Default = true;
    std::weak_ptr<xb::Object> gone = holder;
    // The click releases the form and drops the only holder, as a dialog
    // kept by nobody else does.
    ok.onClick = [&](Control&) {
      f->Release();
      holder.reset();
    };
    if (fromHandler)
      txt.onKeyPress = [&](Control& c, int code, int) {
        if (code != key::Enter) return;
        ok.press();
        c.NoDefault();
      };
    ASSERT_TRUE(f->Show());
    ASSERT_EQ(f->ActiveControl(), &txt);
    txt.typeChar(U'5');
    f->pressKey({key::Enter, 0});
    EXPECT_TRUE(gone.expired()) << fromHandler;  // freed once the key was handled, not during
  }
}

TEST(TextBoxModel, DatesAndDatetimesAreTypedInTheShapeOfSetDateAndCentury) {
  using xb::DateFormat;
  struct Case {
    DateFormat date;
    bool century;
    bool datetime;
    int hours;          // SET HOURS
    const char* typed;  // no marks: they come from the mask
    const char* shown;
    int y, m, d, hh, mi, ss;
  } cases[] = {
      {DateFormat::German, true, false, 24, "22112033", "22.11.2033", 2033, 11, 22, 0, 0, 0},
      {DateFormat::American, false, false, 24, "112233", "11/22/33", 2033, 11, 22, 0, 0, 0},
      {DateFormat::Ansi, true, false, 24, "20340201", "2034.02.01", 2034, 2, 1, 0, 0, 0},
      {DateFormat::British, false, false, 24, "010234", "01/02/34", 2034, 2, 1, 0, 0, 0},
      {DateFormat::German, true, true, 24, "22112033214455", "22.11.2033 21:44:55", 2033, 11, 22, 21, 44, 55},
      {DateFormat::American, false, true, 12, "112233094455pm", "11/22/33 09:44:55 PM", 2033, 11, 22, 21, 44, 55},
  };
  for (const Case& k : cases) {
    xb::RuntimeScope rt;
    testPresenter();
    xb::rt().set.date = k.date;
    xb::rt().set.century = k.century;
    xb::rt().set.hours = k.hours;
    auto f = std::make_shared<Form>();
    f->DataSession = 2;
    auto& box = f->add<TextBox>("txtdatum");
    f->add<TextBox>("txtdalsi");
    box.ControlSource = "doklad.datum";
    ASSERT_TRUE(f->Show());
    {
      FormSession in(f.get());
      xb::Cursor& c = f->session().createCursor("doklad", xb::parseFieldList(k.datetime ? "datum T" : "datum D"));
      c.appendBlank();
    }
    f->refreshBound();
    ui::testing::Driver d(*f);
    ASSERT_TRUE(d.tabTo("txtdatum"));
    EXPECT_EQ(box.Text(), "") << k.shown;
    d.type("x");
    EXPECT_EQ(box.Text(), "") << k.shown;  // letters are refused
    d.type(k.typed);
    EXPECT_EQ(box.Text(), k.shown);
    d.type("1");
    EXPECT_EQ(box.Text(), k.shown);  // the mask is full
    ASSERT_TRUE(d.leave());
    xb::Cursor* c = f->session().cursor("doklad");
    Value want = k.datetime ? Value::datetime(xb::makeDatetime(k.y, k.m, k.d, k.hh, k.mi, k.ss))
                            : Value::date(xb::makeDate(k.y, k.m, k.d));
    EXPECT_TRUE(xb::sameValue(c->get("datum"), want)) << k.shown;
    EXPECT_EQ(box.Text(), k.shown);
  }
}

TEST(GridModel, DateCellsAreTypedInTheShapeOfSetDate) {
  xb::RuntimeScope rt;
  testPresenter();
  xb::rt().set.date = xb::DateFormat::German;
  xb::rt().set.century = true;
  auto f = std::make_shared<Form>();
  f->DataSession = 2;
  auto& g = f->add<Grid>("grid1");
  ASSERT_TRUE(f->Show());
  {
    FormSession in(f.get());
    xb::Cursor& c = f->session().createCursor("splatky", xb::parseFieldList("cislo N(4), splatne D"));
    for (int i = 1; i <= 3; ++i) c.append({{0, Value::number(i, 4, 0)}, {1, Value::date(xb::makeDate(2030, 1, i))}});
    c.goTop();
  }
  g.RecordSource = "splatky";
  g.buildColumns("cislo,splatne");
  g.Refresh();
  EXPECT_EQ(g.cellText(2, 2), "02.01.2030");
  ASSERT_TRUE(g.ActivateCell(2, 2));
  for (char ch : std::string("15032031")) f->pressKey({int(ch), 0});
  EXPECT_EQ(g.cellText(2, 2), "15.03.2031");
  f->pressKey({key::Enter, 0});
  xb::Cursor* c = f->session().cursor("splatky");
  EXPECT_EQ(c->recno(), 2u);
  EXPECT_TRUE(xb::sameValue(c->get("splatne"), Value::date(xb::makeDate(2031, 3, 15))));
  xb::rt().set.century = false;
  EXPECT_EQ(g.cellText(2, 2), "15.03.31");
}

TEST(GridModel, ColumnsHoldACheckBoxAComboAndASpinner) {
  xb::RuntimeScope rt;
  testPresenter();
  auto f = std::make_shared<Form>();
  f->DataSession = 2;
  auto& g = f->add<Grid>("grid1");
  auto& total = f->add<TextBox>("txtks");
  total.ControlSource = "riadky.ks";
  ASSERT_TRUE(f->Show());
  {
    FormSession in(f.get());
    xb::Cursor& c = f->session().createCursor("riadky", xb::parseFieldList("nazov C(10), hotovo L, skupina C(3), ks N(4)"));
    for (int i = 1; i <= 3; ++i)
      c.append({{0, Value::character("r" + std::to_string(i))}, {1, Value::logical(i == 2)},
                {2, Value::character(i == 3 ? "NAP" : "POT")}, {3, Value::number(i, 4, 0)}});
    c.setBuffering(5);
    c.goTop();
  }
  g.RecordSource = "riadky";
  g.buildColumns("nazov,hotovo,skupina,ks");
  g.column(2)->addControl<CheckBox>("Check1");
  auto& combo = g.column(3)->addControl<ComboBox>("Combo1");
  combo.RowSourceType = 1;
  combo.RowSource = "Potraviny,POT,Nápoje,NAP";
  combo.ColumnCount = 2;
  combo.BoundColumn = 2;
  combo.Requery();
  auto& sp = g.column(4)->addControl<Spinner>("Spinner1");
  sp.SpinnerLowValue = 0, sp.SpinnerHighValue = 5;
  g.Refresh();
  xb::Cursor* c = f->session().cursor("riadky");

  // What the cells show.
  EXPECT_EQ(g.cellChecked(1, 2), std::optional<bool>(false));
  EXPECT_EQ(g.cellChecked(2, 2), std::optional<bool>(true));
  EXPECT_EQ(g.cellChecked(1, 1), std::nullopt);
  EXPECT_EQ(g.cellText(2, 2), "");
  EXPECT_EQ(g.cellText(1, 3), "Potraviny");
  EXPECT_EQ(g.cellText(3, 3), "Nápoje");
  EXPECT_EQ(g.cellText(3, 4), "3");

  // Space ticks the active check cell; typing does not go into it.
  ASSERT_TRUE(g.ActivateCell(1, 2));
  f->pressKey({key::Space, 0});
  EXPECT_TRUE(c->get("hotovo").asBool());
  f->pressKey({'x', 0});
  EXPECT_FALSE(g.cellEditing());
  EXPECT_TRUE(g.toggleCell(2, 2));
  EXPECT_FALSE(c->get("hotovo").asBool());
  EXPECT_EQ(c->recno(), 2u);
  // A combo cell takes the bound value of the row chosen.
  EXPECT_TRUE(g.chooseCell(1, 3, 2));
  EXPECT_EQ(xb::rtrim(c->get("skupina").str()), "NAP");
  EXPECT_EQ(g.cellText(1, 3), "Nápoje");
  EXPECT_FALSE(g.chooseCell(1, 3, 3));  // no such row of the list
  // A spinner cell moves within its bounds; the bound box follows.
  EXPECT_TRUE(g.spinCell(3, 4, 1));
  EXPECT_DOUBLE_EQ(c->get("ks").toDouble(), 4);
  EXPECT_EQ(total.Text(), "4");
  f->pressKey(Key{key::Up, key::Ctrl});
  f->pressKey(Key{key::Up, key::Ctrl});
  EXPECT_DOUBLE_EQ(c->get("ks").toDouble(), 5);  // held at the high bound
  EXPECT_EQ(c->recno(), 3u);
  // Read-only columns refuse.
  g.column(2)->ReadOnly = true;
  EXPECT_FALSE(g.toggleCell(3, 2));
  EXPECT_FALSE(c->get("hotovo").asBool());
  c->tableRevert(true);
}
