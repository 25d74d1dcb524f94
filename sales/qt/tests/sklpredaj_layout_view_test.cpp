// The sales window as a cashier sees it: opened through the stock document's
// view (total display, status bar panels, cell editors), no named control
// lying over another, every label, check box and button wide enough for its
// text, and the partner's name shown once the number is typed in.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QTest>

#include "sales/qt/sklpredaj_view.h"
#include "sales/tests/cash_support.h"
#include "stockui/display.h"
#include "ui/model/controls.h"
#include "ui/model/grid.h"
#include "ui/model/hlavna_forms.h"
#include "ui/qt/application.h"
#include "ui/qt/testing/qt_driver.h"
#include "ui/qt/tests/artifacts.h"
#include "ui/qt/views.h"

using namespace trav;
using namespace trav::salestest;
using ui::testing::keepPicture;

namespace {

int gArgc = 1;
char gArg0[] = "sales_qt_tests";
char* gArgv[] = {gArg0, nullptr};

struct Box {
  std::string name;
  QRect r;
  QWidget* w;
  ui::Control* c;
};

// The visible controls of the window as a person sees them: the grid, the
// total display and the status bar each one box, a picker's boxes each its
// own.
void collect(ui::qt::FormView* v, ui::Control& c, const std::string& path, std::vector<Box>& out) {
  QWidget* w = v->widgetOf(&c);
  if (w && !w->isVisibleTo(v)) return;
  auto* k = dynamic_cast<ui::Container*>(&c);
  const bool unit = dynamic_cast<ui::Grid*>(&c) || dynamic_cast<display*>(&c) || dynamic_cast<ui::qvsbar*>(&c);
  if (k && !unit) {
    for (const auto& m : k->controls()) collect(v, *m, path.empty() ? m->Name : path + "." + m->Name, out);
    return;
  }
  if (!w || w->width() <= 0 || w->height() <= 0) return;
  out.push_back({path, QRect(w->mapTo(v, QPoint(0, 0)), w->size()), w, &c});
}

std::vector<Box> boxes(ui::qt::FormView* v, ui::Form& f) {
  std::vector<Box> out;
  for (const auto& m : f.controls()) collect(v, *m, m->Name, out);
  return out;
}

bool isShape(const Box& b) { return dynamic_cast<ui::Shape*>(b.c) != nullptr; }

// What overlaps: a label lying inside a shape is the shape's caption.
std::vector<std::string> overlaps(const std::vector<Box>& bs) {
  std::vector<std::string> out;
  for (size_t i = 0; i < bs.size(); ++i)
    for (size_t j = i + 1; j < bs.size(); ++j) {
      const Box &a = bs[i], &b = bs[j];
      if (!a.r.intersects(b.r)) continue;
      if (isShape(a) && a.r.contains(b.r)) continue;
      if (isShape(b) && b.r.contains(a.r)) continue;
      auto rect = [](const QRect& r) {
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
               std::to_string(r.height());
      };
      out.push_back(a.name + " [" + rect(a.r) + "] over " + b.name + " [" + rect(b.r) + "]");
    }
  return out;
}

// Controls whose text does not fit their width.
std::vector<std::string> cut(const std::vector<Box>& bs) {
  std::vector<std::string> out;
  for (const Box& b : bs) {
    int need = 0, have = b.w->width();
    QString text;
    if (auto* l = qobject_cast<QLabel*>(b.w); l && !l->wordWrap() && l->pixmap().isNull()) {
      text = l->text();
      need = l->fontMetrics().horizontalAdvance(text);
      have = l->contentsRect().width();
    } else if (auto* ch = qobject_cast<QCheckBox*>(b.w)) {
      text = ch->text();
      need = ch->sizeHint().width();
    } else if (auto* p = qobject_cast<QPushButton*>(b.w); p && !p->text().isEmpty()) {
      text = p->text();
      need = p->fontMetrics().horizontalAdvance(text) + 8;
    }
    if (need > have)
      out.push_back(b.name + " \"" + text.toStdString() + "\" needs " + std::to_string(need) + ", has " +
                    std::to_string(have));
  }
  return out;
}

}  // namespace

// Each mode of the window: nothing over anything, every text whole, the
// document view's parts there.
TEST(SalesLayout, EachModeShowsItsControlsSideBySideWithTheirTextsWhole) {
  struct Case {
    const char* name;
    Value mode;
    bool extras;  // the weight display, currency and delivery boxes shown
  };
  const Case cases[] = {
      {"new", Value(), false}, {"H", C("H"), false}, {"F", C("F"), false}, {"D", C("D"), false}, {"extras", C("H"), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CashFirm firm;
    for (const char* s : {"s_disbal", "s_fadev", "s_gadon"}) firm.setting(s, L(c.extras));
    ui::qt::Application app(gArgc, gArgv);
    auto form = std::make_shared<sklpredaj>(c.mode);
    ui::qt::FormView* v = qt::openSklpredaj(form);
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
    QApplication::processEvents();
    keepPicture(v, std::string("layout-") + c.name);
    // the stock document's view: the big total, the status bar, Ctrl+Delete
    auto* total = qobject_cast<QLineEdit*>(v->widgetOf(&form->Display.Text));
    ASSERT_TRUE(total);
    EXPECT_GE(total->font().pixelSize(), form->Display.Height / 2);
    EXPECT_TRUE(total->isVisibleTo(v));
    auto* panel = qobject_cast<QLabel*>(v->widgetOf(form->olesbar.panel(1)));
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->frameShape(), QFrame::Panel);
    bool ctrlDel = false;
    for (auto* s : v->findChildren<QShortcut*>())
      ctrlDel = ctrlDel || s->key() == QKeySequence(Qt::CTRL | Qt::Key_Delete);
    EXPECT_TRUE(ctrlDel);
    std::vector<Box> bs = boxes(v, *form);
    EXPECT_GT(bs.size(), 15u);
    for (const auto& o : overlaps(bs)) ADD_FAILURE() << o;
    for (const auto& t : cut(bs)) ADD_FAILURE() << t;
    // everything inside the window
    for (const Box& b : bs) EXPECT_TRUE(QRect(QPoint(0, 0), v->size()).contains(b.r)) << b.name;
    form->Release();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// The partner's number typed into its box and left: the name is shown
// beside it, readable and over nothing.
TEST(SalesLayout, ThePartnersNameIsShownBesideItsNumber) {
  CashFirm firm;
  ui::qt::Application app(gArgc, gArgv);
  auto form = std::make_shared<sklpredaj>(C("H"));
  ui::qt::FormView* v = qt::openSklpredaj(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  ui::testing::Driver d(*form, ui::qt::testing::qtSurface(*v));
  ASSERT_TRUE(d.click("Vyb_partner.txtprij"));
  d.type("0007");
  ASSERT_TRUE(d.leave());
  QApplication::processEvents();
  keepPicture(v, "layout-partner");
  auto* name = qobject_cast<QLineEdit*>(v->widgetOf(&form->Vyb_partner.txtpopis));
  ASSERT_TRUE(name);
  EXPECT_TRUE(name->isVisibleTo(v));
  EXPECT_EQ(name->text().trimmed().toStdString(), "Novák s.r.o.");
  EXPECT_GE(name->width(), name->fontMetrics().horizontalAdvance(name->text().trimmed()));
  std::vector<Box> bs = boxes(v, *form);
  for (const auto& o : overlaps(bs)) ADD_FAILURE() << o;
  form->Release();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
