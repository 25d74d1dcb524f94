// The export dialog's window under the offscreen platform: the template
// list and the options as the model sets them, a click on "XML" reaching the
// model, and a picture of each option.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "frame/startapp.h"
#include "statements/qt/frm_fdf_view.h"
#include "statements/tests/statements_test_support.h"
#include "ui/qt/application.h"
#include "ui/qt/tests/artifacts.h"
#include "ui/qt/views.h"

using namespace trav::statementstest;
using ui::testing::keepPicture;

namespace {

int gArgc = 1;
char gArg0[] = "statements_qt_tests";
char* gArgv[] = {gArg0, nullptr};

}  // namespace

TEST(TaxFormDialogView, TemplatesOptionsAndAClickOnXml) {
  Folder d;
  auto app = std::make_shared<trav::startapp>();
  app->ctypapl = "U";
  xb::vars().declarePublic("oapp").value = Value::object(app);
  using xb::dbf::field;
  makeTable(d.path("fdf_code.dbf"), {field("znak", 'C', 1), field("kod", 'C', 5)}, {});
  makeTable(d.path("fdf_vzory.dbf"),
            {field("vzor", 'C', 30), field("kategoria", 'C', 6), field("nazov", 'C', 70), field("xmlprg", 'C', 14),
             field("edane", 'C', 14)},
            {{{"vzor", C("DPFOv19-c.fdf")}, {"kategoria", C("DPFO")}, {"nazov", C("Daňové priznanie FO typ B")},
              {"xmlprg", C("u_xmldpfo")}, {"edane", C("dpfo")}},
             {{"vzor", C("DPFOv19A-c.fdf")}, {"kategoria", C("DPFO")}, {"nazov", C("Daňové priznanie FO typ A")}}});
  ASSERT_TRUE(xb::os::replaceFile(d.path("txformsu.app"), "package"));
  const std::string vzory = d.path("fdf_vzory.dbf");
  xb::registerRoutine("txformsu", [vzory](std::vector<Value>&) {
    xb::UseOptions o;
    o.table = vzory;
    o.alias = "fdf_vzory";
    o.newArea = true;
    xb::session().use(o);
    return Value::logical(true);
  });
  trav::statements::registerFrmFdf();

  ui::qt::Application qapp(gArgc, gArgv);
  auto form = std::make_shared<trav::statements::frm_fdf>(C("DPFO"), C("2019"));
  ui::qt::FormView* v = trav::qt::openFrmFdf(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  auto* combo = qobject_cast<QComboBox*>(v->widgetOf(&form->Cbovykaz));
  auto* action = qobject_cast<QPushButton*>(v->widgetOf(&form->Cmdvypocet));
  ASSERT_TRUE(combo && action);
  EXPECT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->currentText().toStdString(), "Daňové priznanie FO typ B");
  EXPECT_EQ(action->text().toStdString(), "Export PDF");
  QList<QRadioButton*> radios = v->widgetOf(&form->Opgco)->findChildren<QRadioButton*>();
  ASSERT_EQ(radios.size(), 3);
  EXPECT_TRUE(radios[0]->isChecked());
  EXPECT_TRUE(radios[1]->isEnabled());
  keepPicture(v, "pdf");

  QTest::mouseClick(radios[1], Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(form->Opgco.Value.toDouble(), 2);
  EXPECT_EQ(action->text().toStdString(), "Export XML");
  EXPECT_EQ(form->cdirexp, xb::os::addBs(xb::os::defaultFolder()) + "DU_XML");
  keepPicture(v, "xml");
  keepPicture(v);
  form->Release();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
