// The stock document form's arrangement on screen (offscreen platform) over
// a DBF firm on disk, measured on the widgets: the header's labels left of
// their fields and whole, the column of buttons clear of the grid and its
// scroll bar, whole column headers, the total display above the status bar,
// the status bar filled from the start, the item buttons' pictures; the
// switch to the buttons at the bottom and back through the switch shapes;
// and the edit mode's next-document button, shown and pressed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTest>

#include "documents/qt/sklprvyd_view.h"
#include "documents/tests/documents_load_support.h"
#include "ui/qt/application.h"
#include "ui/qt/testing/qt_driver.h"
#include "ui/qt/tests/artifacts.h"
#include "xbase/vars/object.h"

namespace {

using namespace trav;
using namespace trav::doctest;
using ui::testing::keepPicture;

int gArgc = 1;
char gArg0[] = "documents_qt_tests";
char* gArgv[] = {gArg0, nullptr};

// The form's view opened as the desktop opens it, and the driver over it.
struct Opened {
  std::shared_ptr<sklprvyd> form;
  std::unique_ptr<ui::qt::testing::QtDriver> d;
  ui::qt::FormView* v = nullptr;
  QTableView* grid = nullptr;
  explicit Opened(std::shared_ptr<sklprvyd> f) : form(std::move(f)) {
    if (!qt::openDocument(form)) return;
    d = std::make_unique<ui::qt::testing::QtDriver>(form);
    v = &d->view();
    if (!QTest::qWaitForWindowExposed(v)) v = nullptr;
    if (v) grid = qobject_cast<QTableView*>(v->widgetOf(&form->Grid));
  }
  // The driver's step, then what it showed.
  bool click(const char* path) {
    const bool ok = d->click(path);
    d->settle();
    QApplication::processEvents();
    return ok;
  }
};

// A widget's rectangle in the coordinates of the form's window.
QRect inView(ui::qt::FormView& v, QWidget* w) {
  return w ? QRect(w->mapTo(&v, QPoint(0, 0)), w->size()) : QRect();
}

QWidget* shown(ui::qt::FormView& v, const ui::Control* c) {
  QWidget* w = v.widgetOf(c);
  return w && w->isVisible() ? w : nullptr;
}

// The header's labels stand left of their fields on the same row, and their
// text is whole.
void expectLabels(ui::qt::FormView& v, sklprvyd& f) {
  const std::pair<const char*, ui::Control*> pairs[] = {{"Lbldokl", &f.Txtdoklad},
                                                        {"Lbldatum", &f.Txtdatum},
                                                        {"Lblsklad", &f.Vskladu},
                                                        {"Lbllabel1", &f.Txtobj},
                                                        {"Lblfaktura", &f.Txtfaktura}};
  for (const auto& [name, field] : pairs) {
    auto* label = qobject_cast<QLabel*>(shown(v, f.member(name)));
    QWidget* box = shown(v, field);
    ASSERT_TRUE(label && box) << name;
    const QRect l = inView(v, label), b = inView(v, box);
    EXPECT_LT(l.right(), b.left()) << name;
    EXPECT_LE(std::abs(l.center().y() - b.center().y()), 3) << name;
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width()) << name;
  }
  const std::vector<std::string> captions = {"Doklad", "Dátum", "Sklad", "Objednávka", "Faktúra"};
  for (size_t i = 0; i < captions.size(); ++i)
    EXPECT_EQ(qobject_cast<QLabel*>(v.widgetOf(f.member(pairs[i].first)))->text().toStdString(), captions[i]);
}

// Every column header's caption fits its section.
void expectWholeHeaders(QTableView& grid, bool& sawPrice) {
  QHeaderView* h = grid.horizontalHeader();
  const int margin = h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
  for (int i = 0; i < grid.model()->columnCount(); ++i) {
    if (h->isSectionHidden(i)) continue;
    const QString caption = grid.model()->headerData(i, Qt::Horizontal).toString();
    sawPrice = sawPrice || caption == "Cena bez DPH";
    EXPECT_LE(h->fontMetrics().horizontalAdvance(caption) + 2 * margin, h->sectionSize(i)) << caption.toStdString();
  }
}

TEST(QtDocumentLayout, TheClassicArrangementLabelsTheHeaderAndKeepsTheButtonsOffTheGrid) {
  DocFirm f;
  ui::qt::Application app(gArgc, gArgv);
  f.card("A1", "001", 10);
  Opened o(newIssue());
  ASSERT_TRUE(o.v && o.grid);
  auto& form = o.form;
  ui::qt::FormView& v = *o.v;
  QTableView* grid = o.grid;

  // The status bar describes the empty line from the start, over the whole width.
  auto* first = qobject_cast<QLabel*>(v.widgetOf(form->olesbar.panel(1)));
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->text().startsWith("Skl.č.")) << first->text().toStdString();
  QWidget* bar = v.widgetOf(&form->olesbar);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(inView(v, bar).right(), v.width() - 1);
  EXPECT_EQ(inView(v, bar).bottom(), v.height() - 1);
  auto* last = v.widgetOf(form->olesbar.panel(8));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(inView(v, last).right(), inView(v, bar).right());

  // Enough lines for the grid's scroll bar, each added by a click on "+".
  for (int i = 0; i < 24; ++i) ASSERT_TRUE(o.click("Lblplus"));
  ASSERT_TRUE(grid->verticalScrollBar()->isVisible());
  const QRect gridRect = inView(v, grid);
  const QRect scroll = inView(v, grid->verticalScrollBar());

  expectLabels(v, *form);
  bool sawPrice = false;
  expectWholeHeaders(*grid, sawPrice);
  EXPECT_TRUE(sawPrice);

  // The column of buttons 80 pixels from the right edge, clear of the grid.
  for (ui::Control* c : std::initializer_list<ui::Control*>{&form->Cmdkoniec, &form->Cmdzarad, &form->Cmddoklad,
                                                           &form->Cmdmoznosti, form->member("Cmddl")}) {
    QWidget* w = shown(v, c);
    ASSERT_NE(w, nullptr) << c->Name;
    EXPECT_EQ(inView(v, w).left(), v.width() - 80) << c->Name;
    EXPECT_FALSE(inView(v, w).intersects(scroll)) << c->Name;
    EXPECT_GT(inView(v, w).left(), gridRect.right()) << c->Name;
  }
  // No control of the form stands over the grid.
  for (QPushButton* b : v.findChildren<QPushButton*>())
    if (b->isVisible() && b->window() == &v && !grid->isAncestorOf(b))
      EXPECT_FALSE(inView(v, b).intersects(gridRect)) << b->text().toStdString();
  // The captions of the column are whole.
  for (QPushButton* b : {qobject_cast<QPushButton*>(v.widgetOf(&form->Cmddoklad)),
                         qobject_cast<QPushButton*>(v.widgetOf(&form->Cmdmoznosti))})
    EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()) + (b->icon().isNull() ? 0 : b->iconSize().width() + 4) + 8,
              b->width())
        << b->text().toStdString();
  QWidget* check = shown(v, &form->Chkkontst);
  ASSERT_NE(check, nullptr);
  EXPECT_LE(check->sizeHint().width(), check->width());
  EXPECT_LE(inView(v, check).right(), v.width() - 1);
  // The post button 36 pixels above the close button.
  EXPECT_EQ(inView(v, v.widgetOf(&form->Cmdkoniec)).top() - inView(v, v.widgetOf(&form->Cmdzarad)).top(), 36);

  // The total display on the lower row, whole above the status bar.
  QWidget* total = shown(v, &form->Display.Text);
  ASSERT_NE(total, nullptr);
  EXPECT_LT(inView(v, total).bottom(), inView(v, bar).top());
  EXPECT_GT(inView(v, total).top(), gridRect.bottom());
  // The item buttons show their pictures.
  for (const char* n : {"Cmdkarta", "Cmdobratkarty", "Cmdsklady", "Cmdobjed", "Cmdzapisbuffer", "Cmdvyberbufer"}) {
    auto* b = qobject_cast<QPushButton*>(shown(v, form->member(n)));
    ASSERT_NE(b, nullptr) << n;
    EXPECT_FALSE(b->icon().isNull()) << n;
    EXPECT_GT(inView(v, b).top(), gridRect.bottom()) << n;
  }
  keepPicture(&v, "classic");

  // A wider and higher window: the form arranges itself for it.
  const int w = v.width() + 140, h = v.height() + 76;
  v.resize(w, h);
  QApplication::processEvents();
  EXPECT_EQ(form->Width, w);
  EXPECT_EQ(inView(v, v.widgetOf(&form->Cmdkoniec)).left(), w - 80);
  EXPECT_EQ(inView(v, bar).bottom(), h - 1);
  EXPECT_GT(inView(v, grid).right(), gridRect.right() + 100);
  EXPECT_LT(inView(v, total).bottom(), inView(v, bar).top());
  keepPicture(&v, "wider");
  form->Release();
}

TEST(QtDocumentLayout, TheSwitchShapesMoveTheButtonsToTheBottomAndBack) {
  DocFirm f;
  ui::qt::Application app(gArgc, gArgv);
  Opened o(newIssue());
  ASSERT_TRUE(o.v && o.grid);
  auto& form = o.form;
  ui::qt::FormView& v = *o.v;
  QTableView* grid = o.grid;
  const int classicWidth = inView(v, grid).width();
  const int nameWidth = grid->columnWidth(form->gridColumn("Coldruh") - 1);
  EXPECT_TRUE(shown(v, &form->Shnclass1));
  EXPECT_FALSE(shown(v, &form->Shclass1));

  ASSERT_TRUE(o.click("Shnclass1"));
  EXPECT_FALSE(form->lclassic);
  const QRect gridRect = inView(v, grid);
  QWidget* bar = v.widgetOf(&form->olesbar);
  // One row at the bottom, from the right: close, post, options.
  QWidget* close = shown(v, &form->Cmdkoniec);
  QWidget* post = shown(v, &form->Cmdzarad);
  QWidget* options = shown(v, &form->Cmdmoznosti);
  QWidget* print = shown(v, &form->Cmddoklad);
  QWidget* note = shown(v, form->member("Cmddl"));
  ASSERT_TRUE(close && post && options && print && note);
  for (QWidget* w : {close, post, options, print, note}) {
    EXPECT_GT(inView(v, w).top(), gridRect.bottom());
    EXPECT_LT(inView(v, w).bottom(), inView(v, bar).top());
    EXPECT_EQ(inView(v, w).top(), inView(v, close).top());
  }
  EXPECT_GT(inView(v, close).left(), inView(v, post).right());
  EXPECT_GT(inView(v, post).left(), inView(v, options).right());
  EXPECT_LT(inView(v, note).left(), inView(v, options).left());
  EXPECT_LT(inView(v, print).left(), inView(v, options).left());
  EXPECT_LE(inView(v, close).right(), v.width() - 10);
  // The grid takes the width the column left, its name column the most of
  // it; the frame lies above the row.
  EXPECT_GT(gridRect.width(), classicWidth + 80);
  const int name = form->gridColumn("Coldruh") - 1;
  ASSERT_GE(name, 0);
  EXPECT_EQ(grid->columnWidth(name), form->Grid.column(name + 1)->Width);
  EXPECT_GT(grid->columnWidth(name), nameWidth + 80);
  QWidget* frame = shown(v, form->member("Linetlac"));
  ASSERT_NE(frame, nullptr);
  EXPECT_LT(inView(v, frame).top(), inView(v, close).top());
  EXPECT_GT(inView(v, frame).top(), gridRect.bottom());
  QWidget* total = shown(v, &form->Display.Text);
  ASSERT_NE(total, nullptr);
  EXPECT_LT(inView(v, total).bottom(), inView(v, frame).top());
  EXPECT_TRUE(shown(v, &form->Shclass1));
  EXPECT_FALSE(shown(v, &form->Shnclass1));
  keepPicture(&v, "bottom");

  // And back to the column on the right.
  ASSERT_TRUE(o.click("Shclass1"));
  EXPECT_TRUE(form->lclassic);
  EXPECT_EQ(inView(v, close).left(), v.width() - 80);
  EXPECT_EQ(inView(v, grid).width(), classicWidth);
  EXPECT_FALSE(shown(v, form->member("Linetlac")));
  keepPicture(&v, "classic-again");
  form->Release();
}

TEST(QtDocumentLayout, AnOpenedDocumentShowsTheArrowsAndTheNextButtonLoadsTheNextDocument) {
  LoadFirm f;
  ui::qt::Application app(gArgc, gArgv);
  f.twoIssues();
  documentList({"V101_key", "V102_key"});
  xb::registerRoutine("lncap", [](std::vector<xb::Value>& a) { return xb::Value::character("[" + a.at(0).str() + "]"); });
  auto opened = std::make_shared<sklprvyd>(C("V101_key"));
  opened->prvyd = "V";
  opened->csekciaini = "vydaj";
  opened->lpovolpohyb = true;
  Opened o(opened);
  ASSERT_TRUE(o.v && o.grid);
  auto& form = o.form;
  ui::qt::FormView& v = *o.v;
  auto* post = qobject_cast<QPushButton*>(v.widgetOf(&form->Cmdzarad));
  ASSERT_NE(post, nullptr);
  EXPECT_EQ(post->text(), QString("[Upraviť]"));
  QWidget* next = shown(v, form->member("Cmddalej"));
  QWidget* back = shown(v, form->member("Cmdspat"));
  ASSERT_TRUE(next && back);
  // At the top right corner, clear of the column of buttons.
  EXPECT_GT(inView(v, next).left(), inView(v, back).right());
  EXPECT_LE(inView(v, next).right(), v.width() - 1);
  EXPECT_LT(inView(v, next).bottom(), inView(v, v.widgetOf(&form->Cmddoklad)).top());
  EXPECT_FALSE(qobject_cast<QPushButton*>(next)->icon().isNull());
  auto* number = qobject_cast<QLineEdit*>(v.widgetOf(&form->Txtdoklad));
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->text().trimmed(), QString("V101"));
  keepPicture(&v);
  ASSERT_TRUE(o.d->press("Cmddalej"));
  o.d->settle();
  QApplication::processEvents();
  EXPECT_EQ(number->text().trimmed(), QString("V102"));
  EXPECT_EQ(o.grid->model()->rowCount(), 2);
  keepPicture(&v, "next");
  form->Release();
  // The other tests of the program see captions untranslated again.
  xb::registerRoutine("lncap", [](std::vector<xb::Value>& a) { return a.at(0); });
}

}  // namespace
