// The cash button on a DBF firm: checks, header text, the families that
// print nothing, VAROS numbering, the immediate storno, the parked-document
// hand-over and the posting of a printed receipt.
#include <gtest/gtest.h>

#include "sales/tests/cash_support.h"
#include "xbase/ui/presenter.h"

using namespace trav;
using namespace trav::salestest;

TEST(CashSale, ZeroTotalIsRefusedNegativeTotalPassesEmptyLinesNeverReachTheDevice) {
  CashFirm firm;
  NotingMaker<fiskalpro> dev("dozez", "fiskalpro");
  deviceScript("fiskalpro").receipt = "15";
  deviceScript("fiskalpro").uid = "U-1";
  auto f = openCash(firm, "FISPRO");
  oneLine(*f, 1, 0);
  f->nastavpohyb("01");
  f->lpovolcenu_0 = true;  // the register allows zero prices: the total's own check answers
  firm.shown->shown.clear();
  EXPECT_FALSE(f->cmdhot_click());
  f->lpovolcenu_0 = false;
  auto boxes = firm.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Nemôžete vystaviť doklad s nulovou predajnou cenou !");
  EXPECT_EQ(boxes[0].title, "Tlač účtenky");
  EXPECT_EQ(boxes[0].type & 0x70, xb::mb::IconExclamation);
  EXPECT_EQ(f->pohyb(), "02");
  EXPECT_EQ(dev.made, 0);
  EXPECT_EQ(f->postings, 0);

  // a zero-quantity line and one without an item number are dropped
  sale(*f, "02", "", {{"Tovar", 1, 10, 20}, {"Nula", 0, 5, 20}, {"Bez čísla", 1, 3, 20}}, 12, 10, 2);
  f->ncprcena = 10;
  {
    ui::FormSession in(f.get());
    xb::Cursor& skv = f->session().need("skv");
    skv.goBottom();
    skv.replace("sklcis", C(""));
  }
  firm.shown->shown.clear();
  EXPECT_TRUE(f->cmdhot_click());
  ASSERT_EQ(dev.made, 1);
  ASSERT_EQ(dev.last->prints.size(), 1u);
  EXPECT_EQ(dev.last->prints[0], (std::vector<std::string>{"Tovar 1"}));
  EXPECT_EQ(f->postings, 1);
  EXPECT_TRUE(f->predajvolania.empty());  // the zero-price check let the priced lines through

  // a return: a negative total passes the check (VAROS prints it)
  CashFirm vfirm;
  auto v = openCash(vfirm, "VAR3000");
  oneLine(*v, -1, 10);
  EXPECT_TRUE(v->cmdhot_click());
  EXPECT_EQ(v->postings, 1);
  EXPECT_TRUE(vfirm.boxes().empty());
}

TEST(CashSale, ReceiptHeaderNamesTheCustomerOrTakesTheAnonymousPartner) {
  {
    CashFirm firm(2024, 3, 15, {{"odber", L(true)}});
    auto f = openCash(firm, "NO");
    oneLine(*f);
    f->fa->partner = "0007";
    EXPECT_FALSE(f->cmdhot_click());
    EXPECT_EQ(f->ctextheader, "Odberateľ: Novák s.r.o.\r\n" + std::string(11, ' ') + "Hlavná 1\r\n" +
                                  std::string(11, ' ') + "811 01 Bratislava\r\nPokladník : Ján");
  }
  for (bool zeros : {true, false}) {
    SCOPED_TRACE(zeros);
    CashFirm firm;
    if (zeros)
      xbtest::makeTable(firm.path("partner.dbf"), partnerFields(),
                        {{{"partner", C("0007")}, {"nazov", C("Novák s.r.o.")}},
                         {{"partner", C("0000")}, {"nazov", C("Hotovosť")}}});
    firm.setting("s_hopart", L(true));
    auto f = openCash(firm, "NO");
    oneLine(*f);
    f->fa->partner = "";
    EXPECT_FALSE(f->cmdhot_click());
    EXPECT_EQ(f->ctextheader, "Pokladník : Ján");
    EXPECT_EQ(xb::alltrim(f->fa->partner), zeros ? "0000" : "");
    EXPECT_EQ(xb::alltrim(f->Vyb_partner.txtprij.Value.str()), zeros ? "0000" : "");
  }
}

TEST(CashSale, VarosReceiptNumberGivesTheDocumentNumberAndTheNextProposal) {
  struct Case {
    const char* receipt;
    const char* doklad;
    const char* next;
    double posldokl;
  };
  for (Case c : {Case{"0057", "122120057", "122120058", 57}, Case{"", "12212", "12212XYZ", 0}}) {
    SCOPED_TRACE(c.receipt);
    CashFirm firm(2024, 12, 21, {{"kasa", C("2")}});
    firm.setting("r_kasa", C("2"));
    deviceScript("fmvaros3000").receipt = c.receipt;
    auto f = openCash(firm, "VAR3000");
    oneLine(*f);
    f->lautzarad = false;
    EXPECT_TRUE(f->cmdhot_click());
    EXPECT_EQ(f->fa->doklad, c.doklad);
    EXPECT_EQ(f->fa->dod_list, c.doklad);
    EXPECT_EQ(f->Txtdoklad.Value.str(), c.doklad);
    EXPECT_EQ(f->c_newpokld, c.next);
    EXPECT_EQ(f->c_newuverd, c.next);
    EXPECT_DOUBLE_EQ(xbtest::rowsOf(firm.path("s_kasy.dbf"))[0].n("posldokl"), c.posldokl);
    EXPECT_FALSE(f->tlvaros);  // the press's own device object is gone
  }
}

TEST(CashSale, FamiliesWithoutPrintingCopiesAndLoadedDocuments) {
  for (const char* fam : {"JEDALEN", "NEFISK", "NO", ""}) {
    SCOPED_TRACE(fam);
    CashFirm firm;
    auto f = openCash(firm, fam);
    oneLine(*f);
    f->Cmdzarad.Enabled = true;
    EXPECT_FALSE(f->cmdhot_click());
    EXPECT_FALSE(f->Cmdzarad.Enabled);
    EXPECT_EQ(f->postings, 0);
    EXPECT_TRUE(firm.peniaze().empty());
  }
  {
    // the parked-document hand-over: written with "B", then the posting empties the lines
    CashFirm firm;
    auto f = openCash(firm, "BUFFER");
    EXPECT_EQ(f->Cmdhot.Caption, "Odoslať (F7)");
    oneLine(*f);
    EXPECT_TRUE(f->cmdhot_click());
    // the sale is in the store under the kind "B", its lines in their own file
    const auto parked = xbtest::rowsOf(firm.path("BUFFER.DBF"));
    ASSERT_EQ(parked.size(), 1u);
    EXPECT_EQ(parked[0].s("p_v"), "B");
    const auto lines = xbtest::rowsOf(firm.path(parked[0].s("subor")));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_DOUBLE_EQ(lines[0].n("mnozstvo"), 1);
    EXPECT_EQ(f->postings, 0);  // a parked sale posts no stock
    EXPECT_TRUE(quantities(*f) == std::vector<double>{0});
  }
  {
    CashFirm firm;
    NotingMaker<fiskalpro> dev("dozez", "fiskalpro");
    auto f = openCash(firm, "FISPRO");
    oneLine(*f);
    f->Cmdhot.Caption = "Opis (F7)";
    EXPECT_FALSE(f->cmdhot_click());
    ASSERT_TRUE(dev.last);  // the copy went to the device
    EXPECT_EQ(dev.last->calls(), (std::vector<std::string>{"kopia_doklad"}));
    EXPECT_TRUE(dev.last->prints.empty());
    EXPECT_EQ(f->postings, 0);
  }
  {
    // a form opened on a posted document prints but never posts
    CashFirm firm;
    NotingMaker<fiskalpro> dev("dozez", "fiskalpro");
    deviceScript("fiskalpro").receipt = "3";
    auto f = openCash(firm, "FISPRO");
    oneLine(*f);
    f->lciznovu = true;
    f->Txtdoklad.setValue(C("4031510002"));
    f->Cmdzarad.Enabled = true;
    EXPECT_FALSE(f->cmdhot_click());
    ASSERT_EQ(dev.made, 1);
    EXPECT_EQ(dev.last->prints.size(), 1u);
    EXPECT_FALSE(f->Cmdzarad.Enabled);
    EXPECT_EQ(f->postings, 0);
  }
}

TEST(CashSale, ImmediateStornoPrintsNegatedQuantitiesAndKeepsTheGrid) {
  {
    CashFirm firm;
    NotingMaker<llarik> dev("dozez", "llarik");
    deviceScript("llarik").receipt = "4";
    auto f = openCash(firm, "LLARIK");
    sale(*f, "02", "", {{"Tovar", 2, 10, 20}, {"Iný", 3, 1, 20}}, 27.6, 23, 4.6);
    f->ncprcena = 23;
    f->lautzarad = false;
    ASSERT_TRUE(f->cmdhot_click());
    EXPECT_TRUE(f->lokamzstorno);
    EXPECT_TRUE(f->Cmdzarad.Enabled);
    EXPECT_FALSE(f->Cmdkoniec.Enabled);
    ASSERT_TRUE(f->cmdhot_click());
    EXPECT_FALSE(f->lokamzstorno);
    EXPECT_TRUE(f->Cmdkoniec.Enabled);
    ASSERT_EQ(dev.last->prints.size(), 2u);
    EXPECT_EQ(dev.last->prints[0], (std::vector<std::string>{"Tovar 2", "Iný 3"}));
    EXPECT_EQ(dev.last->prints[1], (std::vector<std::string>{"Tovar -2", "Iný -3"}));
    EXPECT_EQ(quantities(*f), (std::vector<double>{2, 3}));
    EXPECT_EQ(f->postings, 0);
    EXPECT_EQ(firm.peniaze().size(), 2u);
  }
  {
    // RETCZ keeps the close button
    CashFirm firm;
    firm.setting("r_prfm", C("EPSON"));
    auto f = openCash(firm, "RETCZ");
    oneLine(*f);
    f->lautzarad = false;
    ASSERT_TRUE(f->cmdhot_click());
    EXPECT_TRUE(f->lokamzstorno);
    EXPECT_TRUE(f->Cmdkoniec.Enabled);
    auto* tl = dynamic_cast<s_tldok_zaznam*>(f->Tldok.get());
    ASSERT_TRUE(tl && tl->volania.size() == 1);
    EXPECT_EQ(tl->volania[0].druh, "PP");
    EXPECT_EQ(tl->volania[0].formauhrady, "hotově");
  }
}

// "EXTRA" posts a dOzez sale without a receipt and is a plain sale
// elsewhere; a combined payment keeps the movement and hands the card and
// cheque parts to a VAROS device.
TEST(CashSale, ExtraArgumentAndCombinedPayment) {
  {
    CashFirm firm;
    NotingMaker<fiskalpro> dev("dozez", "fiskalpro");
    auto f = openCash(firm, "FISPRO");
    oneLine(*f);
    EXPECT_TRUE(f->cmdhot_click(C("EXTRA")));
    EXPECT_EQ(dev.made, 0);
    EXPECT_EQ(f->postings, 1);
    EXPECT_TRUE(firm.peniaze().empty());
  }
  {
    CashFirm firm;
    auto f = openCash(firm, "VAR3000");
    oneLine(*f);
    EXPECT_TRUE(f->cmdhot_click(C("EXTRA")));
    EXPECT_EQ(f->postings, 1);  // printed as a plain sale
  }
  for (bool kombi : {false, true}) {
    SCOPED_TRACE(kombi);
    CashFirm firm;
    firm.setting("r_typfm", C("VAR4000"));
    firm.setting("r_share", L(false));
    auto f = openCash(firm, "VAR4000");
    ASSERT_TRUE(f->tlvaros);  // held from the start on a register of its own
    oneLine(*f);
    f->nastavpohyb("08");
    f->nkarta = 4;
    f->nsek = 1;
    f->lautzarad = false;
    EXPECT_TRUE(kombi ? f->cmdhot_click(L(true)) : f->cmdhot_click());
    EXPECT_EQ(f->pohyb(), kombi ? "08" : "02");
    EXPECT_DOUBLE_EQ(f->tlvaros->get("n_karta").toDouble(), kombi ? 4 : 0);
    EXPECT_DOUBLE_EQ(f->tlvaros->get("n_sek").toDouble(), kombi ? 1 : 0);
    EXPECT_EQ(f->tlvaros->get("text_header").str(), "Pokladník : Ján");
  }
}
