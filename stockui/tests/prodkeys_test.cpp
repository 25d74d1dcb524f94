// Product keys from a key layout file on disk: the 1301 default rows, the
// rows and pages of the global row, rows of no possible triple, an older
// one-page file, keys without a code, a group's warehouse, classic mode and
// a key pressed with the general entry field active; on a server firm the
// layout table of the server, and the file when that table is empty.
#include <gtest/gtest.h>

#include "sqldata/tests/sqldata_test_util.h"
#include "stockui/prodkeys.h"
#include "stockui/touchkeys.h"
#include "ui/model/form.h"
#include "ui/model/keys.h"
#include "ui/model/registry.h"
#include "xbase/data/session.h"
#include "xbase/testing/firm_folder.h"

namespace {

using namespace trav;
using namespace xbtest;
using xb::dbf::field;
using xb::Value;

class KeyHost : public ui::Form {
 public:
  KeyHost()
      : txtean(add<ui::txttextbox>("txtean")), txtvstup(add<ui::txttextbox>("txtvstup")),
        txtmnozstvo(add<ui::txttextbox>("txtmnozstvo")), cmdzapis(add<ui::cmdcommandbutton>("cmdzapis")),
        vskladu(add<ui::ComboBox>("vskladu")) {
    txtean.Name = "txtean", txtvstup.Name = "txtvstup", txtmnozstvo.Name = "txtmnozstvo";
    txtean.onValid = [this](ui::Control&) {
      looked.push_back(txtean.Value.str());
      return true;
    };
    cmdzapis.onClick = [this](ui::Control&) { ++written; };
    vskladu.onInteractiveChange = [this](ui::Control&) { switched.push_back(vskladu.Value.str()); };
  }
  ui::txttextbox& txtean;
  ui::txttextbox& txtvstup;
  ui::txttextbox& txtmnozstvo;
  ui::cmdcommandbutton& cmdzapis;
  ui::ComboBox& vskladu;
  Value caktfield = Value::character("");
  std::string caktprvok;
  std::vector<std::string> looked, switched, classic;
  int written = 0;
  XB_OBJECT_CLASS();
};
XB_DEFINE_CLASS(KeyHost, ui::Form, b) {
  b.prop("caktfield", &KeyHost::caktfield).prop("caktprvok", &KeyHost::caktprvok);
  b.method("zaradtouchkey", [](KeyHost& h, std::vector<Value>& a) {
    h.classic.push_back(a.empty() ? "" : a[0].str());
    return Value::logical(true);
  });
}

const Fields kLayout = {field("skskup", 'N', 1), field("cissk", 'N', 1), field("cistl", 'N', 2), field("texttl", 'C', 20),
                        field("kodtl", 'C', 6),  field("farbatl", 'N', 10), field("farbapi", 'N', 10), field("sklad", 'C', 3)};

Cells row(int s, int c, int t, const std::string& text = "", const std::string& kod = "", int back = -1, int fore = -1,
          const std::string& sklad = "") {
  return {{"skskup", N(s)}, {"cissk", N(c)},       {"cistl", N(t)},      {"texttl", C(text)},
          {"kodtl", C(kod)}, {"farbatl", N(back)}, {"farbapi", N(fore)}, {"sklad", C(sklad)}};
}

struct Keys : FirmFolder {
  Keys() : FirmFolder("keys") {
    start();
    registerProdKeys();
  }
  std::shared_ptr<KeyHost> host(const std::function<void(touch_strkey&)>& before = {}) {
    auto h = std::make_shared<KeyHost>();
    auto& k = h->add<touch_strkey>("touch_strkey1");
    if (before) before(k);
    EXPECT_TRUE(h->Show());
    return h;
  }
};

touch_strkey& keys(KeyHost& h) { return *h.member<touch_strkey>("touch_strkey1"); }

TEST(ProductKeys, TheGlobalRowSetsRowsAndPages) {
  struct Case {
    int rows, pages;
    int height, frameTop;
    bool tabs;
    int pageCount;
  };
  for (const Case& k : {Case{4, 3, 199, 6, true, 3}, Case{3, 3, 151, 6, false, 4}, Case{5, 2, 248, 55, true, 2},
                        Case{2, 1, 151, 6, false, 4}}) {
    Keys f;
    makeTable(f.path("qvrdirkeys.dbf"), kLayout, {row(0, 0, 0, "", "", k.rows, k.pages), row(0, 2, 0, "Nápoje")});
    auto h = f.host();
    touch_strkey& t = keys(*h);
    xb::Cursor& a = xb::session().need("_aktkeys");
    EXPECT_EQ(a.reccount(), 1301u);
    EXPECT_EQ(t.Height, k.height) << k.rows;
    EXPECT_EQ(t.Pgskskup.Top, k.frameTop) << k.rows;
    EXPECT_EQ(t.ltabs, k.tabs) << k.rows;
    EXPECT_EQ(t.Pgskskup.PageCount(), k.pageCount) << k.rows;
    if (k.pages > 1) EXPECT_EQ(t.Pgskskup.page(2)->Caption, "Nápoje");
    h->Release();
  }
}

TEST(ProductKeys, KeysOfTheGroupAndRowsOfNoPlace) {
  Keys f;
  makeTable(f.path("qvrdirkeys.dbf"), kLayout,
            {row(1, 0, 1, "Pivo", "", 255, 0), row(1, 0, 2, "Víno", "", -1, -1, "02"), row(1, 1, 1, " Plzeň ", "P1", 0, 65535),
             row(1, 1, 2, "Bez kódu", ""), row(5, 1, 3, "Strana 5", "X5"), row(1, 1, 36, "Kľúč 36", "X36"),
             row(1, 2, 1, "Tokaj", "V1"), row(2, 1, 1, "Polievka", "S1")});
  auto h = f.host();
  touch_strkey& t = keys(*h);
  cmdstrkey& k1 = *t.key(1);
  EXPECT_TRUE(k1.Enabled);
  EXPECT_EQ(k1.ckod, "P1");
  EXPECT_EQ(k1.Caption, "Plzeň");
  EXPECT_EQ(k1.BackColor, 0);  // black is a colour, only negatives mean the default
  EXPECT_EQ(k1.ForeColor, 65535);
  EXPECT_FALSE(t.key(2)->Enabled);
  EXPECT_EQ(t.key(2)->Caption, "");
  EXPECT_FALSE(t.key(3)->Enabled);
  EXPECT_EQ(t.groups(1)->button(1)->Caption, "Pivo");
  EXPECT_EQ(t.groups(1)->button(1)->BackColor, 255);
  EXPECT_FALSE(t.groups(1)->button(3)->Enabled);
  // The group with a warehouse switches an enabled chooser.
  t.groups(1)->choose(2);
  EXPECT_EQ(h->switched, std::vector<std::string>{"02"});
  EXPECT_EQ(t.key(1)->ckod, "V1");
  h->vskladu.Enabled = false;
  t.groups(1)->choose(1);
  t.groups(1)->choose(2);
  EXPECT_EQ(h->switched.size(), 1u);
  // With the general entry field active: the code is looked up, no move.
  ui::keyboard().clearTypeahead();
  h->looked.clear();  // focus moves of the chooser clicks above are not key presses
  h->caktfield = Value::object(h->txtvstup.shared_from_this());
  t.key(1)->Click();
  EXPECT_EQ(h->looked, std::vector<std::string>{"V1"});
  EXPECT_EQ(h->caktprvok, "");
  EXPECT_FALSE(ui::keyboard().pending());
  // In the code field: the move to the quantity, and the line written.
  t.lautzapis = true;
  h->caktfield = Value::object(h->txtean.shared_from_this());
  t.key(1)->Click();
  EXPECT_EQ(h->caktprvok, "txtmnozstvo");
  EXPECT_TRUE(ui::keyboard().pending());
  EXPECT_EQ(h->written, 1);
  ui::keyboard().clearTypeahead();
  // A page activated by its tab loads its first group.
  t.Pgskskup.setActivePage(2);
  EXPECT_EQ(t.key(1)->ckod, "S1");
  EXPECT_EQ(t.groups(2)->Value.toDouble(), 1);
  h->Release();
}

TEST(ProductKeys, AnOldOnePageFileFillsPageOneAndClassicModeOnlyHandsTheCode) {
  Keys f;
  makeTable(f.path("qvrdirkeys.dbf"),
            {field("cissk", 'N', 1), field("cistl", 'N', 2), field("texttl", 'C', 20), field("kodtl", 'C', 6),
             field("farbatl", 'N', 10), field("farbapi", 'N', 10)},
            {{{"cissk", N(1)}, {"cistl", N(4)}, {"texttl", C("Rožok")}, {"kodtl", C("R4")}, {"farbatl", N(-1)}, {"farbapi", N(-1)}}});
  auto h = f.host([](touch_strkey& t) { t.lclassic = true; });
  touch_strkey& t = keys(*h);
  EXPECT_EQ(t.key(4)->ckod, "R4");
  xb::Cursor& a = xb::session().need("_aktkeys");
  a.go(touch_strkey::rowOf(2, 1, 4));
  EXPECT_EQ(xb::alltrim(a.get("kodtl").str()), "");
  h->caktfield = Value::object(h->txtean.shared_from_this());
  t.key(4)->Click();
  EXPECT_EQ(h->classic, std::vector<std::string>{"R4"});
  EXPECT_TRUE(h->looked.empty());
  h->Release();
  // Without any layout every key is disabled.
  std::remove(f.path("qvrdirkeys.dbf").c_str());
  auto none = f.host();
  EXPECT_FALSE(keys(*none).key(4)->Enabled);
  EXPECT_FALSE(keys(*none).ltabs);
  none->Release();
}

TEST(ProductKeys, DesignModeEditsTheTouchedEntryAndSellsNothing) {
  Keys f;
  makeTable(f.path("qvrdirkeys.dbf"), kLayout, {row(1, 0, 1, "Pivo"), row(1, 1, 1, "Plzeň", "P1")});
  // The key editor stands in as a form that changes the row it is given.
  std::vector<std::string> edited;
  ui::registerForm("s_touchkeyedit", [&](const std::vector<Value>&) {
    xb::Cursor& a = xb::session().need("_aktkeys");
    edited.push_back(std::to_string(int(a.get("skskup").toDouble())) + "/" + std::to_string(int(a.get("cissk").toDouble())) +
                     "/" + std::to_string(int(a.get("cistl").toDouble())));
    a.replace("texttl", Value::character(" Nový "));
    a.replace("farbatl", Value::number(255));
    return std::make_shared<ui::Form>();
  });
  ui::setModalLoop([](ui::Form& dlg) { dlg.Release(); });
  auto h = f.host([](touch_strkey& t) { t.lnavrh = true; });
  touch_strkey& t = keys(*h);
  // Entries without a code or caption stay usable for the editor.
  EXPECT_TRUE(t.key(5)->Enabled);
  EXPECT_TRUE(t.groups(1)->button(4)->Enabled);
  h->caktfield = Value::object(h->txtean.shared_from_this());
  t.key(1)->Click();
  EXPECT_TRUE(h->looked.empty());
  t.key(5)->RightClick();
  t.groups(1)->button(2)->RightClick();
  EXPECT_EQ(edited, (std::vector<std::string>{"1/1/5", "1/0/2"}));
  EXPECT_EQ(t.key(5)->Caption, "Nový");
  EXPECT_EQ(t.key(5)->BackColor, 255);
  EXPECT_EQ(t.groups(1)->button(2)->Caption, "Nový");
  h->Release();
  // Outside design mode a right click opens nothing.
  auto used = f.host();
  keys(*used).key(1)->RightClick();
  keys(*used).groups(1)->button(1)->RightClick();
  EXPECT_EQ(edited.size(), 2u);
  used->Release();
  ui::setModalLoop(nullptr);
}

// A server firm whose key layout table holds `rows` (texts quoted, numbers
// plain), with the file `qvrdirkeys.dbf` beside it holding other keys.
struct ServerKeys : trav::sqltest::SqlEnvPg {
  ServerKeys() {
    registerProdKeys();
    xb::os::setDefaultFolder(dir.str());
    run("CREATE TABLE s_qvrdirkeys (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, skskup numeric(1,0), cissk "
        "numeric(1,0), cistl numeric(2,0), texttl varchar(20), kodtl varchar(6), farbatl int, farbapi int, sklad "
        "varchar(3), f_timestamp datetime)");
    makeTable(dir.str("qvrdirkeys.dbf"), kLayout,
              {row(1, 1, 1, "Zo súboru", "D1"), row(1, 1, 2, "Iba v súbore", "D2"), row(0, 0, 0, "", "", 5, 1)});
    connectFirm();
  }
  void key(int s, int c, int t, const std::string& text, const std::string& kod, int back = -1, int fore = -1) {
    run("INSERT INTO s_qvrdirkeys (skskup, cissk, cistl, texttl, kodtl, farbatl, farbapi, sklad, f_timestamp) VALUES (" +
        std::to_string(s) + ", " + std::to_string(c) + ", " + std::to_string(t) + ", '" + text + "', '" + kod + "', " +
        std::to_string(back) + ", " + std::to_string(fore) + ", '', '2026-12-27 10:00:00')");
  }
  std::shared_ptr<KeyHost> host() {
    auto h = std::make_shared<KeyHost>();
    h->add<touch_strkey>("touch_strkey1");
    EXPECT_TRUE(h->Show());
    return h;
  }
};

TEST(ProductKeys, AServerFirmWithTheSettingReadsTheServerTableAndNotTheFile) {
  ServerKeys t;
  t.key(0, 0, 0, "", "", 4, 2);
  t.key(0, 2, 0, "Nápoje", "");
  t.key(1, 1, 1, "Kofola", "K1", 255, 0);
  t.key(1, 1, 36, "Kľúč 36", "X36");
  t.key(5, 1, 3, "Strana 5", "X5");
  xb::vars().declarePublic("s_tscr").value = Value::number(1);
  auto h = t.host();
  touch_strkey& k = keys(*h);
  EXPECT_EQ(xb::session().need("_aktkeys").reccount(), 1301u);
  EXPECT_EQ(k.key(1)->ckod, "K1");
  EXPECT_EQ(k.key(1)->Caption, "Kofola");
  EXPECT_EQ(k.key(1)->BackColor, 255);
  EXPECT_EQ(k.key(1)->ForeColor, 0);
  // The file is not read: its second key stays empty and its five rows unused.
  EXPECT_FALSE(k.key(2)->Enabled);
  EXPECT_EQ(k.key(2)->ckod, "");
  EXPECT_EQ(k.nrady, 4);
  EXPECT_EQ(k.Height, 199);
  EXPECT_TRUE(k.ltabs);
  EXPECT_EQ(k.Pgskskup.PageCount(), 2);
  EXPECT_EQ(k.Pgskskup.page(2)->Caption, "Nápoje");
  EXPECT_EQ(t.sentWith("select * from s_qvrdirkeys").size(), 1u);
  EXPECT_FALSE(xb::session().used("s_qvrdirkeys"));  // closed after the copy
  h->Release();
}

TEST(ProductKeys, AnEmptyServerTableOrNoSettingTakesTheFile) {
  for (const bool setting : {true, false}) {
    ServerKeys t;
    if (!setting) t.key(1, 1, 1, "Kofola", "K1");
    xb::vars().declarePublic("s_tscr").value = Value::number(setting ? 1 : 0);
    auto h = t.host();
    touch_strkey& k = keys(*h);
    EXPECT_EQ(k.key(1)->ckod, "D1") << setting;
    EXPECT_EQ(k.key(1)->Caption, "Zo súboru") << setting;
    EXPECT_EQ(k.key(2)->ckod, "D2") << setting;
    EXPECT_EQ(k.nrady, 5) << setting;
    EXPECT_EQ(k.Height, 248) << setting;
    EXPECT_EQ(t.sentWith("select * from s_qvrdirkeys").size(), setting ? 1u : 0u) << setting;
    h->Release();
  }
}

}  // namespace
