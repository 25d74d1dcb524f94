// The chart on the screen: the bars of a real query over a table, with the
// title and the legend of the definition. The window is kept as a PNG.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>

#include "ui/model/form.h"
#include "ui/model/graf.h"
#include "ui/qt/application.h"
#include "ui/qt/tests/artifacts.h"
#include "ui/qt/views.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/sql/session/session_sql.h"
#include "xbase/testing/testing.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"

using namespace ui;
using xb::Value;

namespace {

// Qt's application object keeps a reference to argc and uses argv for its whole life, so both have
// static storage. The list ends with a null pointer, as argv must.
int gArgc = 1;
char gArg0[] = "ui_qt_tests";
char* gArgv[] = {gArg0, nullptr};

class ChartForm : public Form {
 public:
  // The control is made and owned through add, and the member only refers to it. A reference has
  // to be bound in the initialiser list, before the body places the chart.
  ChartForm() : chart(add<graf>("chart")) {
    DataSession = 2;
    Caption = "Predaj";
    Width = 420, Height = 280;
    chart.Left = 10, chart.Top = 10, chart.Width = 400, chart.Height = 260;
  }
  // The table is named without a folder, so the default folder must be set and grafy.dbf written
  // before the form opens.
  bool Load() override {
    xb::UseOptions o;
    o.table = "grafy";
    xb::session().use(o);
    return true;
  }
  graf& chart;
};

}  // namespace

TEST(QtChart, AQueryShowsAsBarsWithTitleAndLegend) {
  xb::RuntimeScope rt;
  qt::Application app(gArgc, gArgv);
  xb::setPresenter(std::make_shared<xb::TestPresenter>());
  xbtest::TempDir dir("uiqtgraf");
  // The folder is set twice because table commands and the SQL engine each keep their own. The
  // query's FROM predaj names no folder either.
  xb::os::setDefaultFolder(dir.str());
  xb::sql::sessionEngine().setFolder(dir.str());
  auto C = [](const char* s) { return Value::character(s); };
  xb::createTableWithRows(dir / "predaj.dbf", xb::parseFieldList("mesiac C(3), suma N(8,1)"),
                          {{C("Jan"), Value::number(12.6)}, {C("Feb"), Value::number(30)}, {C("Mar"), Value::number(21)}});
  // One row defines the whole chart: the query in programsql, the title in ghlavicka, and in gpata
  // the text that comes back below as the label of the bar set.
  xb::createTableWithRows(dir / "grafy.dbf",
                          xb::parseFieldList("programsql C(80), programfox C(20), charttype N(4), ghlavicka C(30), "
                                             "gpata C(30), lhlavicka L, llegenda L"),
                          {{C("SELECT mesiac, suma FROM predaj"), C(""), Value::number(51), C("Predaj za štvrťrok"),
                            C("Tržby"), Value::logical(true), Value::logical(true)}});
  auto f = std::make_shared<ChartForm>();
  f->chart.czdrojdaba = "tmpgraf";
  qt::FormView* v = qt::openForm(f);
  ASSERT_NE(v, nullptr);
  // The chart is built only after the form is open, because Load is what opens the definition
  // table.
  ASSERT_TRUE(f->chart.vytvor());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  auto* view = qobject_cast<QChartView*>(v->widgetOf(&f->chart.Olegraf));
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->isVisible());
  QChart* chart = view->chart();
  EXPECT_EQ(chart->title(), QString("Predaj za štvrťrok"));
  EXPECT_TRUE(chart->legend()->isVisible());
  ASSERT_EQ(chart->series().size(), 1);
  auto* bars = qobject_cast<QBarSeries*>(chart->series()[0]);
  ASSERT_NE(bars, nullptr);
  // The query's two columns give one set: suma supplies the bar heights, one for each of the three
  // months.
  ASSERT_EQ(bars->barSets().size(), 1);
  QBarSet* set = bars->barSets()[0];
  EXPECT_EQ(set->label(), QString("Tržby"));
  ASSERT_EQ(set->count(), 3);
  // The field N(8,1) keeps one decimal, so 12.6 comes back unchanged through the table and the
  // query.
  EXPECT_DOUBLE_EQ(set->at(0), 12.6);
  EXPECT_DOUBLE_EQ(set->at(1), 30);
  ui::testing::keepPicture(v);
  f->Release();
}
