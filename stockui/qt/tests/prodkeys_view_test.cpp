// The product keys on screen (offscreen platform): the pages of groups in a
// QTabWidget whose tabs show only when the layout has more rows and pages,
// keys and group buttons in the layout's colours, the chosen group
// underlined, a touch on a group button loading its keys and a touch on a
// key putting its code into the host's item field.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTabBar>
#include <QTest>

#include "stockui/qt/prodkeys_view.h"
#include "stockui/qt/tests/qt_firm.h"
#include "ui/model/keys.h"

namespace {

using namespace trav;
using ui::testing::keepPicture;
using xb::dbf::field;
using xbtest::C;
using xbtest::N;

class KeysHost : public ui::Form {
 public:
  KeysHost() : txtean(add<ui::txttextbox>("txtean")), keys(add<touch_strkey>("touch_strkey1")) {
    Caption = "Tovar";
    Width = 720, Height = 280;
    txtean.Name = "txtean";
    txtean.Left = 10, txtean.Top = 8;
    txtean.onValid = [this](ui::Control&) {
      looked.push_back(txtean.Value.str());
      return true;
    };
    keys.Left = 10, keys.Top = 40;
  }
  ui::txttextbox& txtean;
  touch_strkey& keys;
  xb::Value caktfield = xb::Value::character("");
  std::string caktprvok;
  std::vector<std::string> looked;
  XB_OBJECT_CLASS();
};
XB_DEFINE_CLASS(KeysHost, ui::Form, b) {
  b.prop("caktfield", &KeysHost::caktfield).prop("caktprvok", &KeysHost::caktprvok);
}

const xbtest::Fields kLayout = {field("skskup", 'N', 1), field("cissk", 'N', 1),   field("cistl", 'N', 2),
                                field("texttl", 'C', 20), field("kodtl", 'C', 6),   field("farbatl", 'N', 10),
                                field("farbapi", 'N', 10), field("sklad", 'C', 3)};

xbtest::Cells row(int s, int c, int t, const std::string& text, const std::string& kod = "", int back = -1, int fore = -1) {
  return {{"skskup", N(s)},   {"cissk", N(c)},      {"cistl", N(t)},      {"texttl", C(text)},
          {"kodtl", C(kod)}, {"farbatl", N(back)}, {"farbapi", N(fore)}, {"sklad", C("")}};
}

TEST(QtProductKeys, GroupPagesInTabsKeysInTheirColoursAndATouchOnAGroupLoadsItsKeys) {
  trav::qttest::QtFirm qt("keysview");
  xbtest::FirmFolder& firm = qt.firm;
  const int green = ui::rgb(0, 128, 0), red = ui::rgb(255, 0, 0), yellow = ui::rgb(255, 255, 0);
  xbtest::makeTable(firm.path("qvrdirkeys.dbf"), kLayout,
                    {row(0, 0, 0, "", "", 4, 2), row(0, 1, 0, "Jedlo"), row(0, 2, 0, "Nápoje"), row(1, 0, 1, "Pivo", "", red, yellow),
                     row(1, 0, 2, "Víno"), row(1, 1, 1, "Plzeň", "P1", green, yellow), row(1, 1, 9, "Kozel 11° svetlý", "P9"),
                     row(1, 2, 1, "Tokaj", "V1"), row(2, 0, 1, "Polievky")});
  auto form = std::make_shared<KeysHost>();
  ui::qt::FormView* v = ui::qt::openForm(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  trav::qt::ProductKeysView* pk = trav::qt::showProductKeys(*v, form->keys);
  QTabWidget* tabs = pk->tabs();
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->count(), 2);
  EXPECT_TRUE(tabs->tabBar()->isVisible());
  EXPECT_EQ(tabs->tabText(1), QString("Nápoje"));
  EXPECT_EQ(v->widgetOf(&form->keys)->height(), 199);
  // The keys: caption, colours and no focus; a key without a code is blank.
  QAbstractButton* k1 = pk->key(1);
  ASSERT_NE(k1, nullptr);
  EXPECT_EQ(trav::qt::ProductKeysView::caption(k1), QString("Plzeň"));
  EXPECT_EQ(k1->focusPolicy(), Qt::NoFocus);
  EXPECT_TRUE(k1->styleSheet().contains(trav::qt::fromWindowsRgb(green).name())) << k1->styleSheet().toStdString();
  EXPECT_TRUE(k1->styleSheet().contains(QColor(255, 255, 0).name()));
  EXPECT_EQ(trav::qt::ProductKeysView::caption(pk->key(9)), QString("Kozel 11° svetlý"));
  {  // too long for one line of the key: it wraps
    auto* l = pk->key(9)->findChild<QLabel*>("xbWrap");
    ASSERT_NE(l, nullptr);
    EXPECT_TRUE(l->wordWrap());
    EXPECT_GT(l->heightForWidth(l->width()), l->fontMetrics().height() * 3 / 2);
    EXPECT_TRUE(pk->key(9)->text().isEmpty());
  }
  EXPECT_TRUE(pk->key(28)->isVisible());  // four rows of seven
  EXPECT_FALSE(pk->key(29)->isVisible());
  EXPECT_FALSE(pk->key(2)->isEnabled());
  EXPECT_EQ(trav::qt::ProductKeysView::caption(pk->key(2)), QString(""));
  // The group buttons: side by side at their places, the chosen one underlined.
  QAbstractButton* g1 = pk->group(1, 1);
  QAbstractButton* g2 = pk->group(1, 2);
  ASSERT_TRUE(g1 && g2);
  EXPECT_EQ(trav::qt::ProductKeysView::caption(g1), QString("Pivo"));
  EXPECT_FALSE(g1->geometry().intersects(g2->geometry()));
  EXPECT_TRUE(g1->font().underline());
  EXPECT_FALSE(g2->font().underline());
  EXPECT_TRUE(g1->styleSheet().contains(QColor(255, 0, 0).name()));
  EXPECT_FALSE(pk->group(1, 3)->isEnabled());
  keepPicture(v, "group1");
  // A touch on the second group loads its keys.
  QTest::mouseClick(g2, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(form->keys.groups(1)->Value.toDouble(), 2);
  EXPECT_EQ(form->keys.key(1)->ckod, "V1");
  EXPECT_EQ(trav::qt::ProductKeysView::caption(pk->key(1)), QString("Tokaj"));
  EXPECT_FALSE(pk->key(9)->isEnabled());
  EXPECT_TRUE(pk->group(1, 2)->font().underline());
  EXPECT_FALSE(pk->group(1, 1)->font().underline());
  // A touch on a key with the item field active looks its code up.
  form->caktfield = xb::Value::object(form->txtean.shared_from_this());
  form->looked.clear();  // the group's touch took the focus from the item field, which checked itself
  QTest::mouseClick(pk->key(1), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(form->looked, std::vector<std::string>{"V1"});
  EXPECT_EQ(form->caktprvok, "txtmnozstvo");
  ui::keyboard().clearTypeahead();
  // The second page through its tab.
  QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
  QApplication::processEvents();
  EXPECT_EQ(form->keys.Pgskskup.ActivePage(), 2);
  EXPECT_EQ(form->keys.key(1)->ckod, "");  // page 2 has no keys
  EXPECT_EQ(trav::qt::ProductKeysView::caption(pk->key(1)), QString(""));
  EXPECT_TRUE(pk->group(2, 1)->font().underline());
  keepPicture(v);
  form->Release();
}

TEST(QtProductKeys, ThreeRowsHideTheTabs) {
  trav::qttest::QtFirm qt("keysview3");
  xbtest::FirmFolder& firm = qt.firm;
  xbtest::makeTable(firm.path("qvrdirkeys.dbf"), kLayout,
                    {row(0, 0, 0, "", "", 3, 3), row(1, 0, 1, "Pivo"), row(1, 1, 1, "Plzeň", "P1")});
  auto form = std::make_shared<KeysHost>();
  ui::qt::FormView* v = ui::qt::openForm(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  trav::qt::ProductKeysView* pk = trav::qt::showProductKeys(*v, form->keys);
  ASSERT_NE(pk->tabs(), nullptr);
  EXPECT_FALSE(pk->tabs()->tabBar()->isVisible());
  EXPECT_EQ(v->widgetOf(&form->keys)->height(), 151);
  EXPECT_EQ(trav::qt::ProductKeysView::caption(pk->key(1)), QString("Plzeň"));
  EXPECT_TRUE(pk->key(21)->isVisible());
  EXPECT_FALSE(pk->key(22)->isVisible());
  keepPicture(v);
  form->Release();
}

}  // namespace
