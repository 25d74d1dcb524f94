#include <gtest/gtest.h>

#include "devices/components.h"
#include "sales/tests/sales_test_support.h"
#include "ui/model/menu.h"
#include "ui/testing/driver.h"
#include "xbase/data/session.h"
#include "xbase/ui/presenter.h"

using namespace trav;
using namespace trav::salestest;
namespace mb = xb::mb;

namespace {

// The form whose posting counts instead of saving through the engine.
class PostingCounted : public sklpredaj {
 public:
  using sklpredaj::sklpredaj;
  // Counters for the two overridden calls: postings in zaradene, invoice numbers given back in
  // vratene.
  int zaradene = 0, vratene = 0;
  // Copies of the header's movement kind and document number as they stood at the moment of
  // posting, so a test does not depend on what the rest of the click does to fa.
  std::string druhPriZaradeni, dokladPriZaradeni;
  // Returns true so that the calling button goes on as after a successful posting, while no stock
  // or document table is written from here.
  bool zaradsklad() override {
    ++zaradene;
    druhPriZaradeni = fa->druhobratu;
    dokladPriZaradeni = fa->doklad;
    return true;
  }
  // Counts the release of the invoice number without calling the base method, so closing tests can
  // tell whether it was asked for.
  void zrusblokfaktury() override { ++vratene; }
};

// The type must be PostingCounted from construction, as the overrides are reached by virtual call;
// firm.open() would not give the counters. The firm argument is not used in the body, but it has
// to exist already when the form is shown.
std::shared_ptr<PostingCounted> openCounted(SalesFirm& firm, Value cdodlist = Value()) {
  auto f = std::make_shared<PostingCounted>(std::move(cdodlist));
  EXPECT_TRUE(f->Show());
  return f;
}

// Fills the row that an opened form already has in skv; replace writes into the current record and
// appends nothing. The FormSession makes the form's data session current for the length of the
// function, so skv is the form's own cursor.
void oneLine(sklpredaj& f) {
  ui::FormSession in(&f);
  xb::Cursor& skv = f.session().need("skv");
  skv.goTop();
  skv.replace({{"sklcis", C("100")}, {"mnozstvo", N(1)}, {"cena", N(10)}, {"cenasdph", N(12)}});
}

}  // namespace

// The partner has a limit of 500 and owes 400, so 100 remains. A total of 100.00 gives exactly 500
// and passes without a box; 100.01 gives 500.01 and is over. What follows then depends on the
// user's right: "9" refuses outright, "9s" asks and the answer decides.
TEST(SalesButtons, InvoiceCreditLimitByRight) {
  struct Case {
    double total;
    bool pocitaj;
    const char* right;
    int answer;  // 0: no box expected to answer
    bool expected;
    const char* text;
    int type;
  };
  // The first sentence is common to the refusal and the question, so the cases hold just the part
  // that differs.
  const std::string over = "Odberateľ by prekročil povolený kreditný limit.\r\n";
  const Case cases[] = {
      {100.01, true, "9", 0, false, "Predaj na faktúru je zakázaný !", mb::IconExclamation},
      {100.01, true, "9s", mb::AnswerNo, false, "Povolíte vystavenie faktúry aj napriek tomu ?",
       mb::YesNo + mb::IconExclamation + mb::DefaultSecond},
      {100.01, true, "9s", mb::AnswerYes, true, "Povolíte vystavenie faktúry aj napriek tomu ?",
       mb::YesNo + mb::IconExclamation + mb::DefaultSecond},
      {100.00, true, "9", 0, true, "", 0},
      {100.01, false, "9", 0, true, "", 0},  // a loyalty member: no limit computed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.total) + c.right);
    SalesFirm firm;
    // The right is set before the form opens, so the form sees it from its start.
    firm.app->caplpravo = c.right;
    auto f = firm.open(C("F"));
    oneLine(*f);
    f->fa->partner = "0001";
    f->Vyb_partner.nkrlimit = 500, f->Vyb_partner.nsaldo = 400, f->Vyb_partner.nnfdod = 0;
    f->Vyb_partner.lpocitajlimit = c.pocitaj;
    f->ncprcenasdph = c.total;
    // An answer is queued only where a question is expected; the refusal case has a box too, but
    // its 0 means there is nothing to choose.
    if (c.answer) firm.shown->answers = {c.answer};
    EXPECT_EQ(f->kontrolalimitu() || !c.pocitaj, c.expected);
    auto boxes = firm.boxes();
    if (!*c.text) {
      EXPECT_TRUE(boxes.empty() || !c.pocitaj);
      continue;
    }
    // ASSERT rather than EXPECT, because boxes[0] below must exist.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, over + c.text);
    EXPECT_EQ(boxes[0].title, "Tlač faktúry");
    EXPECT_EQ(boxes[0].type, c.type);
  }
}

// The refusals come in a fixed order, partner before order number, and each click adds one box to
// the same list. That is why the three boxes are compared together at the end by index.
TEST(SalesButtons, InvoiceRefusalsAndANewInvoicesHeader) {
  SalesFirm firm;
  auto f = firm.open(C("F"));
  oneLine(*f);
  // No partner.
  EXPECT_FALSE(f->cmddoklad_click());
  // A required order number missing.
  f->fa->partner = "0001";
  // Switched on for one click and off again, so that the next click gets past this check and
  // reaches batch invoicing.
  f->lpovincobjed = true;
  EXPECT_FALSE(f->cmddoklad_click());
  f->lpovincobjed = false;
  // Batch invoicing: true, no number.
  f->lpartdavfa = true;
  // Batch invoicing is a success for the caller although nothing is numbered or printed: the box
  // informs, faktura stays blank and no dialog is called.
  EXPECT_TRUE(f->cmddoklad_click());
  EXPECT_EQ(xb::alltrim(f->fa->faktura), "");
  auto boxes = firm.boxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, "Nezadali ste odberateľa...");
  EXPECT_EQ(boxes[0].title, "Tlač dokladu");
  EXPECT_EQ(boxes[1].text, "Nezadali ste číslo objednávky odberateľa...");
  EXPECT_EQ(boxes[1].title, "Kontrola objednávky");
  EXPECT_EQ(boxes[2].text, "Odberateľ 0001 má predvolenú dávkovú fakturáciu !");
  EXPECT_TRUE(f->Dialogy->volania.empty());
  f->lpartdavfa = false;
  // A new invoice: due date a week after the issue, variable symbol,
  // payment form by letter and the print form's arguments.
  struct Pay {
    const char* letter;
    const char* form;
    const char* code;
  };
  // C and K both lead to cash on delivery with code C, H leads to a transfer order with code P.
  for (Pay p : {Pay{"C", "Dobierka", "C"}, Pay{"K", "Dobierka", "C"}, Pay{"H", "Prevodný príkaz", "P"}}) {
    SCOPED_TRACE(p.letter);
    // Everything the previous pass left is reset: the number is emptied, the call log cleared and
    // lciznovu set again, so each letter starts as a new invoice.
    f->fa->faktura = "";
    f->fa->datum = D(2024, 3, 5);
    f->fa->spuhrady = p.letter;
    // The firm keeps no invoice series of its own: the proposed number stands.
    f->ctypobratu = "";
    f->Autcisfak->cninecislo = "FA2024017";
    f->Dialogy->volania.clear();
    f->lciznovu = true;
    EXPECT_TRUE(f->cmddoklad_click());
    EXPECT_EQ(f->fa->datvyst.julian(), D(2024, 3, 5).julian());
    // Seven days after the issue: 5 March gives 12 March.
    EXPECT_EQ(f->fa->datsplat.julian(), D(2024, 3, 12).julian());
    EXPECT_EQ(f->fa->formauhrady, p.form);
    EXPECT_EQ(f->fa->forma_uhr, p.code);
    EXPECT_EQ(f->email_type, "FA");
    ASSERT_FALSE(f->Dialogy->volania.empty());
    EXPECT_EQ(f->Dialogy->volania.back(), "e_tlfakt .T. .T.");
    EXPECT_FALSE(xb::alltrim(f->fa->faktura).empty());
    // The expected symbol is computed by the same dialog method the form uses, so the test does
    // not repeat its conversion rule.
    EXPECT_EQ(f->fa->vsymbol, f->Dialogy->e_zruszn(xb::alltrim(f->fa->faktura)));
    EXPECT_EQ(f->Dialogy->volania[0], "e_zruszn " + xb::alltrim(f->fa->faktura));
  }
  // A loaded invoice being credited prints with false.
  f->natiahninaopak = true;
  f->cmddoklad_click();
  EXPECT_EQ(f->Dialogy->volania.back(), "e_tlfakt .F. .T.");
}

// The next number is the device's last receipt plus one, set behind the date and the register. For
// 5 March 2024, register 2: EUROEFOX after 41 gives 4 + 0305 + 2 + 042, VAR4000 after 9 gives 0305
// + 2 + 0010. With no answer from the VAR4000 the number part becomes XYZ.
TEST(SalesButtons, DeliveryNoteNumberFromTheDevice) {
  struct Case {
    const char* family;
    bool share, held;  // held: the form keeps the device from its start
    const char* last;  // the device's last receipt ("" none)
    const char* expected;
  };
  const Case cases[] = {
      {"EUROEFOX", false, false, "41", "403052042"},
      {"EUROEFOX", false, true, "41", "403052042"},
      {"EUROEFOX", true, false, "", "403052042"},  // shared: the register row's last number
      {"VAR4000", false, false, "9", "030520010"},
      {"VAR4000", false, true, "9", "030520010"},
      {"VAR4000", false, false, "", "03052XYZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + (c.share ? " shared" : "") + (c.held ? " held" : ""));
    SalesFirm firm(2024, 3, 5);
    // Device scripts are shared between the cases, so what the previous case set is dropped first.
    resetDeviceScripts();
    // Both device kinds get the same last receipt; the case's family decides which one is read.
    deviceScript("efox").receipt = deviceScript("ft4000").receipt = c.last;
    firm.setting("r_kasa", C("2"));
    firm.setting("r_share", L(c.share));
    // With r_typfm set before opening, the form creates the device at its start. Otherwise
    // typfiskal, set after opening, names the family and a device is made just for the reading.
    if (c.held) firm.setting("r_typfm", C(c.family));
    // The row's posldokl of 41 serves the shared case: its device script is empty, so 042 can come
    // only from this row.
    xbtest::makeTable(firm.path("s_kasy.dbf"), kasyFields(), {{{"kasa", C("2")}, {"posldokl", N(41)}, {"vaport", C("COM1")}}});
    auto f = firm.open();
    auto held = std::string(c.family) == "EUROEFOX" ? f->tlefox : f->tlvaros;
    EXPECT_EQ(bool(held), c.held);
    f->typfiskal = c.family;
    f->ckasy = "2";
    f->fa->druhobratu = "02";
    f->Vyb_partner.txtprij.setValue(C("0001"));
    EXPECT_TRUE(f->cmddl_click());
    EXPECT_EQ(f->fa->doklad, c.expected);
    EXPECT_EQ(f->fa->dod_list, c.expected);
    EXPECT_EQ(f->c_newpokld, c.expected);
    EXPECT_EQ(f->c_newuverd, c.expected);
    EXPECT_EQ(f->Txtdoklad.Value.str(), c.expected);
    EXPECT_EQ(f->email_type, "DL");
    EXPECT_TRUE(f->ldlprint);
    // The base step printed the note from the public header with that number.
    auto& tl = dynamic_cast<s_tldok_zaznam&>(*f->Tldok);
    ASSERT_EQ(tl.volania.size(), 1u);
    EXPECT_EQ(tl.volania[0].druh, "DL");
    EXPECT_EQ(tl.volania[0].dod_list, c.expected);
    EXPECT_EQ(f->fa->partner, "0001");
    // A device made for the reading is not kept; the form's own was asked.
    EXPECT_EQ(f->tlefox, std::string(c.family) == "EUROEFOX" ? held : nullptr);
    EXPECT_EQ(f->tlvaros, std::string(c.family) == "VAR4000" ? held : nullptr);
    if (held) {
      // Exactly one call is expected: the held device is asked for its last receipt and nothing is
      // printed on it.
      auto calls = std::dynamic_pointer_cast<DeviceComponent>(held)->calls();
      EXPECT_EQ(calls, (std::vector<std::string>{std::string(c.family) == "EUROEFOX" ? "zisti_info_c_doklad" : "info_read"}));
    }
  }
}

// The button's caption selects the behaviour: with "Odpis" the delivery note click becomes a
// write-off. The document number is ODP, the register 2 and the date 20240305 joined together, and
// no note is printed.
TEST(SalesButtons, WriteOffPostsAsMovement17) {
  SalesFirm firm(2024, 3, 5);
  auto f = openCounted(firm);
  f->ckasy = "2";
  oneLine(*f);
  f->Cmddl.Caption = "Odpis";
  f->cmddl_click();
  EXPECT_EQ(f->zaradene, 1);
  EXPECT_EQ(f->druhPriZaradeni, "17");
  EXPECT_EQ(f->dokladPriZaradeni, "ODP220240305");
  EXPECT_TRUE(dynamic_cast<s_tldok_zaznam&>(*f->Tldok).volania.empty());
}

// A number already used by a stored document has three outcomes: accepted silently in edit mode,
// taken over as a plain number after No, turned into a credit note after Yes.
TEST(SalesButtons, ExistingInvoiceNumberOffersACreditNote) {
  SalesFirm firm;
  firm.addDoklad("4031510007", "FA77", "01");
  auto f = firm.open(C("F"));
  // Used up in order by the second and third validation; the first one, in edit mode, asks nothing
  // and so takes no answer.
  firm.shown->answers = {mb::AnswerNo, mb::AnswerYes};
  f->lrezimupravy = true;
  // Set on purpose, so that the check below shows the No branch clearing it.
  f->lstorno = true;
  f->Txtfaktura.setValue(C("FA77"));
  EXPECT_TRUE(f->txtfaktura_valid());  // editing: accepted at once
  EXPECT_TRUE(firm.boxes().empty());
  f->lrezimupravy = false;
  f->txtfaktura_valid();
  EXPECT_EQ(f->Autcisl->cndokcislo, "FA77");
  EXPECT_FALSE(f->lrezimupravy);
  EXPECT_FALSE(f->lstorno);
  EXPECT_FALSE(f->natiahninaopak);
  // Typed again so that the last validation starts from the same number whatever the No branch
  // left in the box.
  f->Txtfaktura.setValue(C("FA77"));
  f->txtfaktura_valid();
  auto boxes = firm.boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, "Faktúra 'FA77' existuje. Chcete ju dobropisovať ?");
  EXPECT_EQ(boxes[1].title, "Storno faktúry");
  EXPECT_TRUE(f->natiahninaopak);
  EXPECT_TRUE(f->Chkdobropis.Value.asBool());
  EXPECT_EQ(f->Txtdobropis.Value.str(), "FA77");
  // The number moves to the credit-note box, and the invoice box is left with 16 blanks, ready for
  // a number of its own.
  EXPECT_EQ(f->Txtfaktura.Value.str(), std::string(16, ' '));
}

// Refusing the question must leave the form as it was, number included; agreeing gives the invoice
// number back once and restores the login name from cuserinicname.
TEST(SalesButtons, ClosingWithLinesAskedAndTheInvoiceNumberGivenBack) {
  SalesFirm firm;
  // Two different names, so that the switch back on closing can be seen.
  firm.app->cusername = "ZASTUP";
  firm.app->cuserinicname = "JAN";
  auto f = openCounted(firm, C("F"));
  oneLine(*f);
  f->fa->faktura = "FA2024017";
  firm.shown->answers = {mb::AnswerNo, mb::AnswerYes};
  EXPECT_FALSE(f->cmdkoniec_click());
  EXPECT_EQ(f->vratene, 0);
  EXPECT_EQ(f->fa->faktura, "FA2024017");
  EXPECT_TRUE(f->cmdkoniec_click());
  EXPECT_EQ(f->vratene, 1);
  EXPECT_EQ(firm.app->cusername, "JAN");
}

// With label printing set, the invoice and the delivery note (outside a
// credit-note form) leave the label texts of the marked lines for the print.
TEST(SalesButtons, PrintsBuildTheLabelTextsOfTheMarkedLines) {
  // One row per combination: which button, whether labels are set, whether the form is a credit
  // note, and whether the etikpopis cursor is expected.
  struct Case {
    bool invoice, tlpet, credit, built;
  };
  const Case cases[] = {
      {true, true, false, true},   {true, false, false, false}, {false, true, false, true},
      {false, false, false, false}, {false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.invoice ? "invoice" : "note") + (c.tlpet ? " labels" : "") + (c.credit ? " credit" : ""));
    SalesFirm firm(2024, 3, 5);
    firm.setting("s_tlpet", L(c.tlpet));
    auto f = firm.open(C("F"));
    oneLine(*f);
    {
      // The inner block ends this FormSession before the button is clicked, so the click sets up
      // the data session by itself.
      ui::FormSession in(f.get());
      xb::Cursor& skv = f->session().need("skv");
      skv.goTop();
      skv.replace({{"lpopisetik", L(true)}, {"dat_spot", D(2024, 9, 1)}});
    }
    f->ldobropisy = c.credit;
    f->fa->druhobratu = "02";
    // The partner goes both into the text box and into the header below, so the same preparation
    // serves both buttons.
    f->Vyb_partner.txtprij.setValue(C("0001"));
    f->fa->partner = "0001";
    EXPECT_TRUE(c.invoice ? f->cmddoklad_click() : f->cmddl_click());
    ui::FormSession in(f.get());
    // used() asks whether the cursor is open in the form's session, so the cases without labels
    // expect it not to exist at all, rather than to be empty.
    ASSERT_EQ(f->session().used("etikpopis"), c.built);
    if (!c.built) continue;
    xb::Cursor& e = f->session().need("etikpopis");
    ASSERT_EQ(e.reccount(), 1u);
    e.goTop();
    EXPECT_EQ(xb::alltrim(e.get("skl_cislo").str()), "100");
    EXPECT_EQ(e.get("dat_spot").julian(), D(2024, 9, 1).julian());
  }
}

// A cash sale that starts empty: once its first line has an item and a
// quantity, the engine's recomputation reaches the sale buttons' rules, so
// cash and card are offered and the F7 bar is there.
TEST(SalesButtons, AnEmptyCashSaleOffersCashAfterItsFirstLine) {
  SalesFirm firm;
  // a card with stock in the register's warehouse
  xbtest::makeTable(firm.path("druh_skl.dbf"),
                    {F("skl_cislo", 'C', 15), F("nazov", 'C', 30), F("druh", 'C', 40), F("stav", 'N', 12, 3),
                     F("stav001", 'N', 12, 3), F("p_ci", 'N', 12, 2), F("p_cdi", 'N', 12, 2), F("dan", 'N', 2)},
                    {{{"skl_cislo", C("100")}, {"nazov", C("Tovar 100")}, {"druh", C("Tovar 100")}, {"stav", N(10)},
                      {"stav001", N(10)}, {"p_ci", N(5)}, {"p_cdi", N(6)}, {"dan", N(20)}}});
  // The stock table has to exist by now, as the item typed later is looked up in it.
  auto f = firm.open();
  ASSERT_EQ(f->pohyb(), "02");
  EXPECT_FALSE(f->Cmdhot.Enabled);
  EXPECT_FALSE(f->Cmdsek.Enabled);
  ui::Popup* p = ui::menus().popup("predaj");
  ASSERT_TRUE(p);
  // Goes through the bars anew on each call, so the same lambda serves before and after the line
  // is typed.
  auto f7 = [&] {
    for (const auto* b : p->shownBars())
      if (b->prompt == "Pokladničný doklad") return true;
    return false;
  };
  EXPECT_FALSE(f7());
  ui::testing::Driver d(*f);
  // Typed through the grid, not written into skv as oneLine does: the cell events are what start
  // the recomputation that enables the buttons.
  ASSERT_TRUE(d.typeCell("Grid", 1, "sklcis", "100"));
  ASSERT_TRUE(d.typeCell("Grid", 1, "mnozstvo", "2"));
  EXPECT_TRUE(d.messages().empty()) << d.lastMessage();
  EXPECT_TRUE(f->Skl->lcinieprazdny);
  EXPECT_TRUE(f->Cmdhot.Enabled);
  EXPECT_TRUE(f->Cmdsek.Enabled);
  // The invoice button stays off, because the sale is a cash one, movement 02.
  EXPECT_FALSE(f->Cmddoklad.Enabled);
  EXPECT_TRUE(f7());
  f->Release();
}
