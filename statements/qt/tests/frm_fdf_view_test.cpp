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
#include "statements/local_layers.h"
#include "statements/qt/frm_fdf_view.h"
#include "statements/tests/statements_test_support.h"
#include "ui/qt/application.h"
#include "ui/qt/tests/artifacts.h"
#include "ui/qt/views.h"
#include "xbase/report/tests/report_support.h"
#include "xbase/testing/artefacts.h"

using namespace trav::statementstest;
using ui::testing::keepPicture;

namespace {

// Qt refers to argc and argv for as long as the application object lives, so both have static
// storage.
int gArgc = 1;
char gArg0[] = "statements_qt_tests";
char* gArgv[] = {gArg0, nullptr};

// An accounting firm whose template package opens `fdf_vzory` made with
// these fields and rows.
struct Accounting : Folder {
  std::shared_ptr<trav::startapp> app = std::make_shared<trav::startapp>();
  Accounting(const Fields& fields, const std::vector<Cells>& templates) {
    app->ctypapl = "U";
    xb::vars().declarePublic("oapp").value = Value::object(app);
    using xb::dbf::field;
    makeTable(path("fdf_code.dbf"), {field("znak", 'C', 1), field("kod", 'C', 5)}, {});
    makeTable(path("fdf_vzory.dbf"), fields, templates);
    // The file holds plain text; the routine registered below under the same name does the work of
    // opening fdf_vzory.
    EXPECT_TRUE(xb::os::replaceFile(path("txformsu.app"), "package"));
    // The lambda copies this path, so the routine holds no reference to the fixture if it is
    // called after the fixture is gone.
    const std::string vzory = path("fdf_vzory.dbf");
    xb::registerRoutine("txformsu", [vzory](std::vector<Value>&) {
      xb::UseOptions o;
      o.table = vzory;
      o.alias = "fdf_vzory";
      o.newArea = true;
      xb::session().use(o);
      return Value::logical(true);
    });
    trav::statements::registerFrmFdf();
  }
};

}  // namespace

TEST(TaxFormDialogView, TemplatesOptionsAndAClickOnXml) {
  using xb::dbf::field;
  // The second row leaves xmlprg and edane empty; the first fills both and is the one the dialog
  // shows on opening.
  Accounting d({field("vzor", 'C', 30), field("kategoria", 'C', 6), field("nazov", 'C', 70), field("xmlprg", 'C', 14),
                field("edane", 'C', 14)},
               {{{"vzor", C("DPFOv19-c.fdf")}, {"kategoria", C("DPFO")}, {"nazov", C("Daňové priznanie FO typ B")},
                 {"xmlprg", C("u_xmldpfo")}, {"edane", C("dpfo")}},
                {{"vzor", C("DPFOv19A-c.fdf")}, {"kategoria", C("DPFO")}, {"nazov", C("Daňové priznanie FO typ A")}}});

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
  // The list is indexed from zero but the option group's Value counts from one, so radios[1] is
  // the XML choice with Value 2.
  QList<QRadioButton*> radios = v->widgetOf(&form->Opgco)->findChildren<QRadioButton*>();
  ASSERT_EQ(radios.size(), 3);
  EXPECT_TRUE(radios[0]->isChecked());
  EXPECT_TRUE(radios[1]->isEnabled());
  keepPicture(v, "pdf");

  QTest::mouseClick(radios[1], Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(form->Opgco.Value.toDouble(), 2);
  EXPECT_EQ(action->text().toStdString(), "Export XML");
  // Choosing XML also moves the export folder to DU_XML under the default folder.
  EXPECT_EQ(form->cdirexp, xb::os::addBs(xb::os::defaultFolder()) + "DU_XML");
  keepPicture(v, "xml");
  keepPicture(v);
  form->Release();
  // processEvents leaves deferred deletions pending outside a running event loop, so they are
  // carried out here while qapp still exists.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(TaxFormDialogView, APrintTemplatePrintsItsPagesIntoOnePdfThroughTheReportEngine) {
  using xb::dbf::field;
  Accounting d({field("vzor", 'C', 30), field("kategoria", 'C', 6), field("nazov", 'C', 70), field("transtable", 'C', 12),
                field("calias", 'C', 12), field("npocalias", 'N', 2)},
               {{{"vzor", C("DPF19B_PRINT-c.fdf")}, {"kategoria", C("DPF19B")}, {"nazov", C("Daňové priznanie FO typ B")},
                 {"transtable", C("trans1")}, {"calias", C("dpf")}, {"npocalias", N(1)}}});
  // Page 2 is stored before page 1, and the final check expects Strana 1 first, so output in plain
  // row order would fail.
  makeTable(d.path("trans1.dbf"), {field("stranka", 'N', 2), field("table", 'N', 2)},
            {{{"stranka", N(2)}, {"table", N(1)}}, {{"stranka", N(1)}, {"table", N(1)}}});
  makeTable(d.path("dpf_1.dbf"), {field("meno", 'C', 20)}, {{{"meno", C("Ján Nový")}}});
  // the form's two page reports
  for (int page : {1, 2}) {
    xb::report::testing::Builder b;
    const size_t det = b.band(xb::report::BandKind::Detail, 2000);
    b.field(det, 200, 1000, 40000, 1700, "'Strana " + std::to_string(page) + ": ' + meno");
    // Report files take the calias name and the page number, giving dpf_1.frx and dpf_2.frx; the
    // first prints "Strana 1: " and then meno.
    b.save(d.path("dpf_" + std::to_string(page) + ".frx"));
  }
  auto opened = trav::statements::recordOpenedFiles();
  xb::UseOptions o;
  o.table = d.path("dpf_1.dbf");
  // The alias is the calias value dpf plus the table number 1; npocalias says there is one source
  // table.
  o.alias = "dpf_1";
  o.newArea = true;
  xb::session().use(o);

  ui::qt::Application qapp(gArgc, gArgv);
  xb::setPresenter(d.shown);  // the closing notice is recorded, not shown modal
  auto form = std::make_shared<trav::statements::frm_fdf>(C("DPF19B"), C("2019"));
  ui::qt::FormView* v = trav::qt::openFrmFdf(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  auto* action = qobject_cast<QPushButton*>(v->widgetOf(&form->Cmdvypocet));
  ASSERT_NE(action, nullptr);
  keepPicture(v);
  QTest::mouseClick(action, Qt::LeftButton);
  QApplication::processEvents();
  // The name comes from the template and the year: DPF19B_PRINT-c.fdf loses -c.fdf and gains
  // _2019.pdf.
  const std::string pdf = d.path("DU_TLACIVA/DPF19B_PRINT_2019.pdf");
  EXPECT_TRUE(form->retval.asBool());
  EXPECT_EQ(*opened, std::vector<std::string>{pdf});
  EXPECT_FALSE(action->isEnabled());
  ASSERT_TRUE(xb::os::fileExists(pdf));
  // pdfinfo and pdftotext must be on the machine, since the finished PDF is checked through their
  // output.
  const std::string info = xbtest::output({"pdfinfo", pdf});
  const auto at = info.find("Pages:");
  ASSERT_NE(at, std::string::npos) << info;
  // The label is six characters long; atoi skips the blanks after it and reads the number.
  EXPECT_EQ(std::atoi(info.c_str() + at + 6), 2) << info;
  const std::string text = xbtest::output({"pdftotext", "-layout", pdf, "-"});
  const auto one = text.find("Strana 1: Ján Nový"), two = text.find("Strana 2: Ján Nový");
  EXPECT_NE(one, std::string::npos) << text;
  EXPECT_NE(two, std::string::npos) << text;
  // The extracted text follows page order, so this checks the order of the pages and not just
  // their presence.
  EXPECT_LT(one, two);
  ASSERT_EQ(d.boxes().size(), 1u);
  EXPECT_EQ(d.boxes()[0].text, "FDF súbor bol vytvorený...");
  xbtest::keepNewestPdf(d.path("DU_TLACIVA"), XB_BINARY_DIR);
  form->Release();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

int main(int argc, char** argv) {
  // Qt reads this when the application object is made, so it is set before any test runs; a value
  // already in the environment wins.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
