// The base classes the stock components build on: the status bar's panels,
// the window position kept for the run, and the per-user INI properties
// (read by type, names beginning with "_" never written).
#include <gtest/gtest.h>

#include <filesystem>

#include "frame/startapp.h"
#include "ui/model/hlavna.h"
#include "ui/model/hlavna_forms.h"
#include "ui/model/filter.h"
#include "ui/model/rwpropini.h"
#include "ui/model/vybhodfilter.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/os/ini.h"
#include "xbase/testing/testing.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace {

using xb::Value;

// A form keeping its settings through its INI member.
class Settings : public ui::Form {
 public:
  // add() creates the o_rwpropini member under the name "ini" and returns a reference to it; the
  // tests set its cmenoini and nkdeuloz through that reference.
  Settings() : ini(add<ui::o_rwpropini>("ini")) {}
  double npr_c = 1;
  bool lclassic = true;
  std::string _coznt1 = "Aktívny záznam", lpr_kod = "Kód";
  ui::o_rwpropini& ini;
  XB_OBJECT_CLASS();
};
// zapisprop and nacitprop are given names, not members, so a setting must be published here to be
// found. The four names match the lists passed to them below; "chyba" is deliberately absent.
XB_DEFINE_CLASS(Settings, ui::Form, b) {
  b.prop("npr_c", &Settings::npr_c).prop("lclassic", &Settings::lclassic);
  b.prop("_coznt1", &Settings::_coznt1).prop("lpr_kod", &Settings::lpr_kod);
}

// A browser's condition form with its own condition table, and a picker on
// it that re-lays itself after the start.
class Conditions : public ui::Form {
 public:
  std::string cdabafilter = "mojepodm";
  XB_OBJECT_CLASS();
};
// The picker finds its host's condition table through this published property: p.cdabafilter is
// "mojepodm" after Show although the test never sets it.
XB_DEFINE_CLASS(Conditions, ui::Form, b) { b.prop("cdabafilter", &Conditions::cdabafilter); }
class Picker : public ui::vybhodfilter {
 public:
  int relaid = 0;
  // Counts the calls, so the test can tell one re-layout at the start from none or several.
  void graphicchange() override { ++relaid; }
};

TEST(HlavnaBase, ThePickerBaseWritesItsConditionRowInTheHostsTableAndRelaysAtTheStart) {
  xb::RuntimeScope rt;
  auto form = std::make_shared<Conditions>();
  auto& p = form->add<Picker>("vybsklad");
  p.cident = "KSK", p.cpodmpole = "sklad", p.cpodmslk = "Sklad";
  ui::FormSession in(form.get());
  // Created while the form's session is entered and before Show, so the work table is there when
  // the picker starts.
  xb::Cursor& wt = ui::createPompodm("mojepodm");
  ASSERT_TRUE(form->Show());
  EXPECT_EQ(p.cdabafilter, "mojepodm");
  EXPECT_EQ(p.relaid, 1);
  // Nothing typed: no row.
  EXPECT_FALSE(p.vytvorvyraz());
  // vytvorvyraz answers false with an empty key, and it must not leave a blank condition behind.
  EXPECT_EQ(wt.reccount(), 0u);
  p.txtprij.setValue(Value::character("O'1 "));
  p.txtpopis.setValue(Value::character("Hlavný"));
  // The key "O'1 " is stored without its trailing space. As it holds an apostrophe, the literal is
  // put in double quotes: sklad="O'1". The plain key 002 below gets apostrophes. The identifier
  // KSK is stored in lower case, and the readable text joins cpodmslk, the key and the
  // description.
  ASSERT_TRUE(p.vytvorvyraz());
  ASSERT_EQ(wt.reccount(), 1u);
  wt.go(1);
  EXPECT_TRUE(wt.get("pouzit").asBool());
  EXPECT_EQ(xb::alltrim(wt.get("kod").str()), "ksk");
  EXPECT_EQ(xb::alltrim(wt.get("objekt").str()), "vybsklad");
  EXPECT_EQ(xb::alltrim(wt.get("hodnota").str()), "O'1");
  EXPECT_EQ(xb::alltrim(wt.get("podm_fox").str()), "sklad=\"O'1\"");
  EXPECT_EQ(xb::alltrim(wt.get("podm_slk").str()), "Sklad O'1 Hlavný");
  EXPECT_EQ(p.cvyrazfox, "sklad=\"O'1\"");
  // A second write keeps the one row; an emptied key leaves it out of force.
  p.txtprij.setValue(Value::character("002"));
  ASSERT_TRUE(p.vytvorvyraz());
  EXPECT_EQ(wt.reccount(), 1u);
  wt.go(1);
  EXPECT_EQ(xb::alltrim(wt.get("podm_fox").str()), "sklad='002'");
  p.txtprij.setValue(Value::character(""));
  // False with an empty key, yet the row stays: pouzit goes off while hodnota keeps the last key,
  // 002.
  EXPECT_FALSE(p.vytvorvyraz());
  wt.go(1);
  EXPECT_EQ(wt.reccount(), 1u);
  EXPECT_FALSE(wt.get("pouzit").asBool());
  EXPECT_EQ(xb::alltrim(wt.get("hodnota").str()), "002");
  form->Release();
}

TEST(HlavnaBase, StatusBarPanelsAndWindowPositions) {
  xb::RuntimeScope rt;
  ui::qvsbar bar;
  bar.setPanels(8);
  ASSERT_NE(bar.panel(8), nullptr);
  // Panels are counted from 1 to the number set, and a number beyond that gives null.
  EXPECT_EQ(bar.panel(9), nullptr);
  // Panels follow each other 80 wide, so the sixth starts after five of them, at 400.
  EXPECT_EQ(bar.panel(6)->Left, 5 * 80);
  // The settings the forms give the bar and its panels, by name.
  bar.set("ldvariadky", Value::logical(true));
  bar.panel(2)->set("aligntxt2", Value::number(1));
  bar.panel(2)->set("bevel", Value::number(2));
  bar.panel(3)->set("lright", Value::logical(true));
  bar.panel(3)->set("limage", Value::logical(true));
  EXPECT_TRUE(bar.ldvariadky);
  EXPECT_TRUE(bar.llines);
  EXPECT_EQ(bar.panel(2)->aligntxt2, 1);
  EXPECT_EQ(bar.panel(2)->bevel, 2);
  // Setting panel 2 must not reach its neighbours: panel 1 keeps its bevel of 1.
  EXPECT_EQ(bar.panel(1)->bevel, 1);
  EXPECT_TRUE(bar.panel(3)->lright && bar.panel(3)->limage);
  ui::Form a;
  a.Name = "sklprvyd";
  a.Left = 40, a.Top = 30, a.Width = 700;
  ui::winpos w;
  w.savewindpos(a);
  ui::Form b;
  b.Name = "SKLPRVYD";
  // The position is found by the form's name without regard to case: saved as sklprvyd, restored
  // as SKLPRVYD.
  w.restorewindpos(b);
  EXPECT_EQ(b.Left, 40);
  EXPECT_EQ(b.Width, 700);
  ui::Form c;
  c.Name = "iny";
  c.Left = 5;
  // Nothing was saved under this name, so the form keeps the Left it had.
  w.restorewindpos(c);
  EXPECT_EQ(c.Left, 5);
}

TEST(HlavnaBase, IniPropertiesAreReadByTypeAndUnderscoreNamesNeverWritten) {
  xb::RuntimeScope rt;
  xbtest::TempDir dir("hlavna");
  // Must come before the INI work: the bare name SKLAD.INI then leads to the file in the temporary
  // folder, which is read back by its full path.
  xb::os::setDefaultFolder(dir.str());
  Settings s;
  s.ini.cmenoini = "SKLAD.INI";
  s.ini.nkdeuloz = 3;
  s.npr_c = 2;
  s.lclassic = false;
  s._coznt1 = "Moje";
  s.ini.zapisprop("prijem", "", "npr_c;lclassic;_coznt1");
  const std::string file = dir.str("SKLAD.INI");
  EXPECT_EQ(xb::os::profileString(file, "prijem", "npr_c"), "2");
  EXPECT_EQ(xb::os::profileString(file, "prijem", "lclassic"), ".F.");
  // The default "none" comes back, which shows that the key is missing from the file and not
  // merely empty.
  EXPECT_EQ(xb::os::profileString(file, "prijem", "_coznt1", "none"), "none");
  // Written past the INI member, since zapisprop leaves the underscore name out; reading it must
  // still work.
  xb::os::writeProfileString(file, "prijem", "_coznt1", "Riadok");
  xb::os::writeProfileString(file, "prijem", "lpr_kod", "EAN");
  Settings t;
  t.ini.cmenoini = "SKLAD.INI";
  t.ini.nkdeuloz = 3;
  // A second form starts from the class defaults, so the values 2 and false can only come from the
  // file. The unknown name "chyba" must not stop the reading.
  t.ini.nacitprop("prijem", "", "npr_c;lclassic;_coznt1;lpr_kod;chyba");
  EXPECT_EQ(t.npr_c, 2);
  EXPECT_FALSE(t.lclassic);
  EXPECT_EQ(t._coznt1, "Riadok");
  EXPECT_EQ(t.lpr_kod, "EAN");
  // Another section, or none, reads nothing.
  Settings u;
  u.ini.cmenoini = "SKLAD.INI";
  u.ini.nkdeuloz = 3;
  u.ini.nacitprop("vydaj", "", "npr_c");
  EXPECT_EQ(u.npr_c, 1);
  u.ini.nacitprop(std::nullopt, "", "npr_c");
  EXPECT_EQ(u.npr_c, 1);
}

}  // namespace
