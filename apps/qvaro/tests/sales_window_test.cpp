// The sales window on a fresh demo installation, as a cashier works it,
// offscreen: log in, open "Predaj" from the menu, type an item and its
// quantity into the grid, pay in cash; the register pad's cash state,
// deposit and receipt copy; a fiscal transfer program that fails. Only the
// controls are used (the grid's cells, the buttons, the menu bars); a PNG of
// the main window is kept after each step.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenuBar>
#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/qvaro/qvaro_main.h"
#include "apps/qvaro/tests/qvaro_script.h"
#include "devices/components.h"
#include "devices/retax_device.h"
#include "sales/sklpredaj.h"
#include "ui/model/controls.h"
#include "ui/model/registry.h"
#include "ui/qt/main_window.h"
#include "xbase/testing/firm_folder.h"
#include "xbase/testing/testing.h"

namespace fs = std::filesystem;
using namespace qvarotest;
using ui::testing::keepImage;

namespace {

// A fresh demo installation whose register is of the fiscal family given,
// with further installation settings (name, type, value as the settings
// file writes it).
struct Demo {
  xbtest::TempDir dir{"qvaro-sale"};
  fs::path program = dir.path() / "install";
  std::string firm() const { return (program / "DEMO").string(); }
  Demo(const std::string& family, std::vector<std::tuple<std::string, std::string, std::string>> more = {}) {
    EXPECT_EQ(xbtest::run({TRAVKOM_DEMO_PATH, program.string()}), 0);
    // the register row's family
    const std::string kasy = firm() + "/s_kasy.dbf";
    auto row = xbtest::rowsOf(kasy).at(0);
    xbtest::Cells k;
    for (const auto& [n, v] : row.f) k[n] = v;
    k["typfm"] = xbtest::C(family);
    xbtest::makeTable(kasy,
                      {xb::dbf::field("kasa", 'C', 5), xb::dbf::field("typfm", 'C', 10), xb::dbf::field("sklad", 'C', 3),
                       xb::dbf::field("posldokl", 'N', 10), xb::dbf::field("seky", 'L', 1), xb::dbf::field("share", 'L', 1),
                       xb::dbf::field("papier", 'N', 1)},
                      {k});
    const std::string defs = (program / "DBQVTABINI" / "qvaroini.dbf").string();
    std::vector<xbtest::Cells> rows;
    for (const auto& r : xbtest::rowsOf(defs))
      rows.push_back({{"premenna", r.f.at("premenna")}, {"typ", r.f.at("typ")}, {"defahodn", r.f.at("defahodn")}});
    std::ofstream ini(program / "qvaroini.ini", std::ios::binary | std::ios::app);
    for (const auto& [name, typ, value] : more) {
      rows.push_back({{"premenna", xbtest::C(name)}, {"typ", xbtest::C(typ)}, {"defahodn", xbtest::C("")}});
      ini << name << " = " << value << "\r\n";
    }
    xbtest::makeTable(defs,
                      {xb::dbf::field("premenna", 'C', 30), xb::dbf::field("typ", 'C', 1), xb::dbf::field("defahodn", 'C', 60)},
                      rows);
  }
};

// The sales form on screen and its driver through its widgets.
struct Sale {
  ui::qt::FormView* view = nullptr;
  trav::sklpredaj* form = nullptr;
  std::unique_ptr<ui::testing::Driver> d;
  bool take() {
    view = activeView("sklpredaj");
    if (!view) return false;
    form = dynamic_cast<trav::sklpredaj*>(ui::Form::active());
    d = std::make_unique<ui::testing::Driver>(*form, ui::qt::testing::qtSurface(*view));
    return form != nullptr;
  }
  // The cashier's line: the item's number, Enter, the quantity, Enter.
  bool line(int row, const std::string& item, const std::string& qty) {
    if (!d->clickCell("Grid", row, "sklcis")) return false;
    d->type(item);
    d->key("ENTER");
    d->type(qty);
    d->key("ENTER");
    d->settle();
    return true;
  }
  QPushButton* button(const ui::Control& c) const { return qobject_cast<QPushButton*>(view->widgetOf(&c)); }
};

void picture(const std::string& name) { keepImage(ui::qt::MainWindow::current()->grab().toImage(), name); }

// Runs QVARO on the installation with the steps after the login and the
// main window; the messages shown that no step expected fail the test.
struct Program {
  Script s;
  std::unique_ptr<ui::testing::Driver> desk;
  std::vector<std::string> unexpected, expected;
  void steps(std::vector<std::pair<std::string, Script::Step>> more) {
    s.steps.push_back({"the login form", login()});
    s.steps.push_back({"the main window", [this] {
                         auto* main = ui::qt::MainWindow::current();
                         if (!main || !main->isVisible() || main->menuBar()->actions().isEmpty()) return false;
                         main->resize(1000, 720);  // a screen the sales window fits
                         desk = std::make_unique<ui::testing::Driver>(ui::qt::testing::qtProgramSurface());
                         return true;
                       }});
    s.steps.push_back({"choose Predaj", [this] { return desk->menu("Sklad", "Predaj"); }});
    for (auto& m : more) s.steps.push_back(std::move(m));
    s.steps.push_back({"close the sale", [this] { return desk->menu("Program", "Koniec"); }});
    s.steps.push_back({"end the work", [this] {
                         if (ui::Form::active()) return false;
                         desk->answerNext(xb::mb::AnswerYes);
                         return desk->menu("Program", "Koniec");
                       }});
  }
  int run(const fs::path& program) {
    s.answer = [this](const QString& text) {
      const std::string t = text.toStdString();
      if (t == "Chcete skutočne ukončiť prácu s programom ?") return QString();  // the driver's
      for (const auto& e : expected)
        if (t.rfind(e, 0) == 0) return QString("Áno");
      unexpected.push_back(t);
      return QString("Nie");
    };
    int status = runQvaro(s, program, [this] { desk.reset(); });
    EXPECT_FALSE(s.timedOut) << "stopped at " << s.where();
    EXPECT_EQ(s.where(), "done");
    for (const auto& m : unexpected) ADD_FAILURE() << "message shown: " << m;
    return status;
  }
};

// The FiskalPro devices the program makes, kept to see what they were asked.
struct Devices {
  std::vector<std::shared_ptr<trav::fiskalpro>> made;
  Devices() {
    trav::resetDeviceScripts();
    trav::setDeviceMaker("dozez", "fiskalpro", [this] {
      made.push_back(std::make_shared<trav::fiskalpro>());
      return made.back();
    });
  }
  ~Devices() { trav::setDeviceMaker("dozez", "fiskalpro", nullptr); }
  int calls(const std::string& name) const {
    int n = 0;
    for (const auto& d : made)
      for (const auto& c : d->calls()) n += c == name;
    return n;
  }
};

// The installation's deposit dialog: the code it was opened with, its
// amount box and the button that confirms.
class Deposit : public ui::Form {
 public:
  static inline std::vector<std::string> opened;
  explicit Deposit(const std::vector<xb::Value>& a) {
    Name = "s_penprvyd";
    Caption = "Vklad hotovosti";
    Width = 260, Height = 110;
    opened.push_back(a.empty() || !a[0].isText() ? std::string() : a[0].str());
    auto& suma = add<ui::TextBox>("Txtsuma");
    suma.Left = 10, suma.Top = 10, suma.Width = 120;
    auto& ok = add<ui::CommandButton>("Cmdok");
    ok.Caption = "OK";
    ok.Left = 150, ok.Top = 60, ok.Width = 90;
    ok.onClick = [this](ui::Control&) {
      potvrdene = true;
      Release();
    };
  }
  xb::Value Unload() override { return xb::Value::logical(potvrdene); }
  bool potvrdene = false;
};

}  // namespace

// A new cash sale: the item's number and 2 give twice its price; the cash
// button is offered and pressed; the fiscal printer prints, the receipt is
// logged and the stock posted.
TEST(QvaroSale, ANewCashSaleTypedIntoTheGridIsPaidPrintedLoggedAndPosted) {
  Demo demo("FISPRO");
  Devices devices;
  Program r;
  Sale sale;
  r.steps({{"the sales window", [&] {
              if (!sale.take()) return false;
              picture("sale-open");
              return true;
            }},
           {"type the item and 2", [&] {
              EXPECT_TRUE(sale.line(1, "000003", "2"));
              picture("sale-line");
              // the card's price with VAT is 1.20
              EXPECT_NEAR(sale.form->Display.nsdph, 2.40, 0.001);
              auto* total = qobject_cast<QLineEdit*>(sale.view->widgetOf(&sale.form->Display.Text));
              EXPECT_TRUE(total && total->text().contains("2.40")) << (total ? total->text().toStdString() : "");
              EXPECT_TRUE(sale.button(sale.form->Cmdhot)->isEnabled());
              EXPECT_EQ(sale.button(sale.form->Cmdhot)->text().toStdString(), "Hotovosť (F7)");
              return true;
            }},
           {"pay in cash", [&] {
              EXPECT_TRUE(sale.d->press("Cmdhot"));
              sale.d->settle();
              EXPECT_TRUE(sale.d->messages().empty()) << sale.d->lastMessage();
              picture("sale-paid");
              return true;
            }}});
  EXPECT_EQ(r.run(demo.program), 0);
  EXPECT_EQ(devices.calls("tlacfis"), 1);
  auto log = xbtest::rowsOf(demo.firm() + "/s_peniaze.dbf");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_DOUBLE_EQ(log[0].n("trzba"), 2.40);
  EXPECT_EQ(log[0].s("kasa"), "1");
  // the stock issue of the sale: its document and the item's movement
  bool posted = false;
  for (const auto& m : xbtest::rowsOf(demo.firm() + "/skl_poh.dbf"))
    posted = posted || (xb::alltrim(m.s("skl_cislo")) == "000003" && m.n("mnozstvo") == 2);
  EXPECT_TRUE(posted);
  bool document = false;
  for (const auto& h : xbtest::rowsOf(demo.firm() + "/skl_dokl.dbf")) document = document || h.s("id_dl") == log[0].s("id_dl");
  EXPECT_TRUE(document) << log[0].s("id_dl");
}

// The register pad on a FiskalPro register: the cash state puts its caption
// on the total display, the deposit opens the installation's dialog (typed
// into and confirmed), and the copy of the last receipt is printed.
TEST(QvaroSale, TheRegisterPadShowsTheCashStateTakesADepositAndPrintsTheCopy) {
  Demo demo("FISPRO");
  Devices devices;
  Program r;
  Sale sale;
  Deposit::opened.clear();
  bool dialogSeen = false;
  r.steps({{"the sales window", [&] {
              if (!sale.take()) return false;
              // the installation's deposit dialog
              ui::registerForm("s_penprvyd", [](const std::vector<xb::Value>& a) { return std::make_shared<Deposit>(a); });
              return true;
            }},
           {"Stav hotovosti", [&] {
              EXPECT_TRUE(r.desk->menu("Pokladňa", "Stav hotovosti"));
              sale.d->settle();
              picture("pad-cash-state");
              EXPECT_EQ(sale.form->Display.ctext, " Stav v zásuvke ");
              auto* caption = qobject_cast<QLabel*>(sale.view->widgetOf(&sale.form->Display.Lblco));
              EXPECT_TRUE(caption);
              if (caption) {
                EXPECT_EQ(caption->text().toStdString(), " Stav v zásuvke ");
                EXPECT_LE(caption->fontMetrics().horizontalAdvance(caption->text()), caption->contentsRect().width());
              }
              return true;
            }},
           {"Vklad hotovosti", [&] {
              // the dialog is answered from the loop it opens
              QTimer::singleShot(200, [&] {
                ui::qt::FormView* v = activeView("s_penprvyd");
                if (!v) return;
                dialogSeen = true;
                ui::testing::Driver dlg(*ui::Form::active(), ui::qt::testing::qtSurface(*v));
                EXPECT_TRUE(dlg.click("Txtsuma"));
                dlg.type("50");
                keepImage(v->grab().toImage(), "pad-deposit");
                EXPECT_TRUE(dlg.press("Cmdok"));
              });
              EXPECT_TRUE(r.desk->menu("Pokladňa", "Vklad hotovosti"));
              return true;
            }},
           {"Opis posledného dokladu", [&] {
              if (ui::Form::active() != sale.form) return false;  // the dialog has closed
              EXPECT_TRUE(r.desk->menu("Pokladňa", "Opis posledného dokladu"));
              sale.d->settle();
              picture("pad-copy");
              return true;
            }}});
  EXPECT_EQ(r.run(demo.program), 0);
  EXPECT_TRUE(dialogSeen);
  EXPECT_EQ(Deposit::opened, std::vector<std::string>{"VKLAD"});
  EXPECT_EQ(devices.calls("kopia_doklad"), 1);
}

// A fiscal transfer program that ends with 3: nothing printed, the cashier
// sees the error, the sale is neither logged nor posted and stays on the
// screen.
TEST(QvaroSale, ATransferProgramThatEndsWithThreeLeavesTheSaleUnpostedAndTellsTheCashier) {
  xbtest::TempDir scripts{"qvaro-euro"};
  const fs::path program = scripts.path() / "eurofisk.sh";
  std::ofstream(program) << "#!/bin/sh\nexit 3\n";
  fs::permissions(program, fs::perms::owner_all);
  Demo demo("EURO2000", {{"e_eurofisk", "C", "'" + program.string() + "'"}, {"e_eurofisk_cas", "N", "5.0000"}});
  const size_t documents = xbtest::rowsOf(demo.firm() + "/skl_dokl.dbf").size();
  const size_t movements = xbtest::rowsOf(demo.firm() + "/skl_poh.dbf").size();
  Program r;
  Sale sale;
  std::string told;
  r.steps({{"the sales window", [&] { return sale.take(); }},
           {"type the item and 2", [&] {
              EXPECT_TRUE(sale.line(1, "000003", "2"));
              EXPECT_TRUE(sale.button(sale.form->Cmdhot)->isEnabled());
              return true;
            }},
           {"pay in cash", [&] {
              // the error waits for a key in a window of its own
              QTimer::singleShot(300, [&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                  if (auto* l = qobject_cast<QLabel*>(w); l && l->isVisible() && (l->windowFlags() & Qt::ToolTip)) {
                    told = l->text().toStdString();
                    picture("euro-error");
                    keepImage(l->grab().toImage(), "euro-error-text");
                    QTest::keyClick(l, Qt::Key_Space);
                  }
              });
              EXPECT_TRUE(sale.d->press("Cmdhot"));
              sale.d->settle();
              picture("euro-after");
              EXPECT_NEAR(sale.form->Display.nsdph, 2.40, 0.001);  // the sale stays
              EXPECT_NE(std::atof(sale.form->chybafisk.c_str()), 0);
              EXPECT_FALSE(sale.button(sale.form->Cmdzarad)->isEnabled());
              r.expected.push_back("Doklad obsahuje položky");  // closing the unposted sale asks
              return true;
            }}});
  EXPECT_EQ(r.run(demo.program), 0);
  EXPECT_EQ(told, "Chyba prenosovy protokol...");
  EXPECT_TRUE(xbtest::rowsOf(demo.firm() + "/s_peniaze.dbf").empty());
  EXPECT_EQ(xbtest::rowsOf(demo.firm() + "/skl_dokl.dbf").size(), documents);
  EXPECT_EQ(xbtest::rowsOf(demo.firm() + "/skl_poh.dbf").size(), movements);
}
