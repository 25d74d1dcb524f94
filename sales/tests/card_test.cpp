// The card button and the payment terminal: the answer codes, the customer
// copy, a terminal that stays off once the cashier went on without it, and
// a charged card whose receipt then failed.
#include <gtest/gtest.h>

#include <fstream>

#include "devices/raw_printer.h"
#include "sales/tests/cash_support.h"
#include "xbase/ui/presenter.h"

using namespace trav;
using namespace trav::salestest;

namespace {

const char* kTitle = "Komunikácia s platobným terminálom";
const std::string kQuestion =
    "\r\n\r\nChcete napriek tomu zapísať doklad a platby do platobného terminálu zapisovať ručne ?";

Cells printecRegister() { return {{"paytyp", C("PRINTEC")}, {"payport", C("COM3")}, {"pay_id", C("T-01")}, {"payuse", L(true)}}; }

e_payterm_skript& terminal(sklpredaj& f) { return dynamic_cast<e_payterm_skript&>(*f.Payterm); }

}  // namespace

TEST(CardSale, TerminalAnswerCodes) {
  struct Case {
    std::optional<int> code;
    int answer;  // the cashier's answer to a question (0: none asked)
    bool result;
    const char* text;  // "" no message
    int icon;
  };
  const std::vector<Case> cases = {
      {0, 0, true, "", 0},
      {3, 0, false, "Operácia na platobnom termináli bola prerušená obsluhou alebo vypršal čas čakania...",
       xb::mb::IconStop},
      {7, xb::mb::AnswerYes, true, "Operácia na platobnom termináli bola zamietnutá...", xb::mb::IconQuestion},
      {7, xb::mb::AnswerNo, false, "Operácia na platobnom termináli bola zamietnutá...", xb::mb::IconQuestion},
      {8, xb::mb::AnswerNo, false, "Platobný terminál nereaguje - skontrolujte jeho pripojenie k počítaču !",
       xb::mb::IconQuestion},
      {9, xb::mb::AnswerYes, true, "Platobný terminál nereaguje - vypršal čas čakania na odozvu !", xb::mb::IconQuestion},
      {std::nullopt, xb::mb::AnswerNo, false, "Platobný terminál nereaguje - vypršal čas čakania na odozvu !",
       xb::mb::IconQuestion},
      {5, 0, false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code ? *c.code : -1);
    CashFirm firm(2024, 3, 15, printecRegister());
    auto f = openCash(firm, "FISPRO");
    EXPECT_TRUE(f->lpayterm);
    oneLine(*f);
    terminal(*f).odpovede = {c.code};
    terminal(*f).kopia = "KÓPIA PRE ZÁKAZNÍKA\r\nSUMA 12.00";
    if (c.answer) firm.shown->answers.push_back(c.answer);
    firm.shown->shown.clear();
    EXPECT_EQ(f->sendpay2term(), c.result);
    ASSERT_EQ(terminal(*f).volania.size(), 1u);
    EXPECT_DOUBLE_EQ(terminal(*f).volania[0].suma, 12);
    EXPECT_EQ(terminal(*f).volania[0].paytyp, "PRINTEC");
    EXPECT_EQ(terminal(*f).volania[0].payport, "COM3");
    EXPECT_EQ(terminal(*f).volania[0].pay_id, "T-01");
    auto boxes = firm.boxes();
    if (std::string(c.text).empty()) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, std::string(c.text) + (c.answer ? kQuestion : ""));
      EXPECT_EQ(boxes[0].title, kTitle);
      EXPECT_EQ(boxes[0].type & 0x70, c.icon);
      if (c.answer) {
        EXPECT_EQ(boxes[0].type & 0x300, xb::mb::DefaultSecond);
      }
    }
    EXPECT_EQ(f->cpayterm_cust, c.code == 0 ? "KÓPIA PRE ZÁKAZNÍKA\r\nSUMA 12.00" : "");
  }
}

TEST(CardSale, NothingToPayNeverStartsTheDialogAndAnOldCopyIsRemoved) {
  CashFirm firm(2024, 3, 15, printecRegister());
  auto f = openCash(firm, "FISPRO");
  oneLine(*f, -1, 10);
  { std::ofstream(firm.path("payprintcust.txt")) << "stará kópia"; }
  EXPECT_TRUE(f->sendpay2term());
  EXPECT_TRUE(terminal(*f).volania.empty());
  EXPECT_FALSE(std::filesystem::exists(firm.path("payprintcust.txt")));
}

TEST(CardSale, GoingOnWithoutTheTerminalSwitchesItOffForTheNextSale) {
  CashFirm firm(2024, 3, 15, printecRegister());
  deviceScript("fiskalpro").receipt = "5";
  auto f = openCash(firm, "FISPRO");
  oneLine(*f);
  terminal(*f).odpovede = {8};
  firm.shown->answers.push_back(xb::mb::AnswerYes);
  ASSERT_TRUE(f->cmdsek_click());
  EXPECT_FALSE(f->lpayterm);
  EXPECT_EQ(f->postings, 1);
  EXPECT_EQ(f->pohyb(), "02");
  oneLine(*f);
  ASSERT_TRUE(f->cmdsek_click());
  EXPECT_EQ(terminal(*f).volania.size(), 1u);  // the second sale skipped the dialog
  EXPECT_EQ(f->postings, 2);
  ASSERT_EQ(f->movements.size(), 2u);
  EXPECT_EQ(f->movements[1], "08");
}

TEST(CardSale, DeclinedPaymentStopsTheSaleBeforeAnyPrint) {
  CashFirm firm(2024, 3, 15, printecRegister());
  NotingMaker<fiskalpro> dev("dozez", "fiskalpro");
  auto f = openCash(firm, "FISPRO");
  oneLine(*f);
  terminal(*f).odpovede = {7};
  firm.shown->answers.push_back(xb::mb::AnswerNo);
  EXPECT_FALSE(f->cmdsek_click());
  EXPECT_EQ(dev.made, 0);
  EXPECT_EQ(f->pohyb(), "08");
  EXPECT_EQ(quantities(*f), (std::vector<double>{1}));  // the lines stay for another press
  EXPECT_TRUE(firm.peniaze().empty());
}

TEST(CardSale, ACardChargedWithoutAReceiptIsToldAndNothingIsPosted) {
  CashFirm firm(2024, 3, 15, printecRegister());
  deviceScript("fiskalpro").receipt = "";
  auto f = openCash(firm, "FISPRO");
  oneLine(*f);
  terminal(*f).odpovede = {0};
  firm.shown->shown.clear();
  EXPECT_FALSE(f->cmdsek_click());
  EXPECT_FALSE(f->Cmdzarad.Enabled);
  EXPECT_EQ(f->postings, 0);
  auto boxes = firm.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, kTitle);
  EXPECT_NE(boxes[0].text.find("prijatá, ale doklad sa nevytlačil"), std::string::npos) << boxes[0].text;
  // a printer that prints nothing for card sales: false, no message
  CashFirm other;
  auto d = openCash(other, "DATECS");
  oneLine(*d);
  other.shown->shown.clear();
  EXPECT_FALSE(d->cmdsek_click());
  EXPECT_TRUE(other.boxes().empty());
  EXPECT_FALSE(d->Cmdzarad.Enabled);
}

TEST(CardSale, CanteenCardSalePrintsTheTicket) {
  CashFirm firm;
  auto f = openCash(firm, "JEDALEN");
  oneLine(*f);
  EXPECT_TRUE(f->cmdsek_click());
  EXPECT_EQ(dynamic_cast<tlacobj_zaznam&>(*f->Tlacobj).bloky, 1);
  EXPECT_EQ(f->postings, 1);
}

// A card sale on a RETAX register prints the roll receipt raw through the
// driver and posts it as a card sale.
TEST(CardSale, RetaxCardReceiptGoesRawThroughTheDriver) {
  CashFirm firm;
  auto printer = std::make_shared<FileRawPrinter>(firm.path("retax.bin"));
  setRawPrinter(printer);
  auto f = openCash(firm, "RETAX");
  oneLine(*f);
  ASSERT_TRUE(f->cmdsek_click()) << (firm.boxes().empty() ? "" : firm.boxes()[0].text);
  EXPECT_FALSE(f->Tlretax->luver);  // the posted sale left the form in cash mode for the next one
  EXPECT_DOUBLE_EQ(f->Tlretax->n_cena2, 10);
  EXPECT_DOUBLE_EQ(f->Tlretax->n_dan2, 2);
  EXPECT_EQ(printer->jobs.size(), 1u);
  ASSERT_EQ(f->movements.size(), 1u);
  EXPECT_EQ(f->movements[0], "08");
  setRawPrinter(nullptr);
  // the driver refusing the job keeps the sale and disables the posting
  oneLine(*f);
  printer->fail = true;
  setRawPrinter(printer);
  EXPECT_FALSE(f->cmdsek_click());
  EXPECT_EQ(f->postings, 1);
  EXPECT_FALSE(f->Cmdzarad.Enabled);
  EXPECT_EQ(quantities(*f), (std::vector<double>{1}));
  setRawPrinter(nullptr);
}

// The print form takes the receipt where the register prints on an EPSON
// printer: a card receipt of a combined payment on RETAX ("KK"), a card sale
// on RETCZ ("PP", paid "Karta").
TEST(CardSale, PrintFormReceiptsOnEpsonPrinters) {
  {
    CashFirm firm;
    firm.setting("r_prsek", C("EPSON"));
    auto f = openCash(firm, "RETAX");
    oneLine(*f);
    f->nastavpohyb("08");
    ASSERT_TRUE(f->cmdhot_click(L(true)));
    auto& tl = dynamic_cast<s_tldok_zaznam&>(*f->Tldok);
    ASSERT_EQ(tl.volania.size(), 1u);
    EXPECT_EQ(tl.volania[0].druh, "KK");
    EXPECT_EQ(tl.volania[0].riadky, 1);
    EXPECT_EQ(f->postings, 1);
  }
  {
    CashFirm firm;
    firm.setting("r_prfm", C("EPSON"));
    firm.setting("s_tldlok", L(true));
    auto f = openCash(firm, "RETCZ");
    oneLine(*f);
    ASSERT_TRUE(f->cmdsek_click());
    auto& tl = dynamic_cast<s_tldok_zaznam&>(*f->Tldok);
    ASSERT_EQ(tl.volania.size(), 1u);
    EXPECT_EQ(tl.volania[0].druh, "PP");
    EXPECT_EQ(tl.volania[0].formauhrady, "Karta");
    EXPECT_TRUE(tl.volania[0].lokalne);
    EXPECT_FALSE(tl.volania[0].dod_list.empty());
    ASSERT_EQ(f->movements.size(), 1u);
    EXPECT_EQ(f->movements[0], "08");
  }
}
