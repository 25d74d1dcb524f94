// The invoice and delivery-note buttons around their print on a DBF firm:
// Track&Trace and packaging, the document type, weight and dispatch way,
// the accounting tables of a new invoice, the dispatch application's prices,
// the customer displays, the posting switch; the delivery note's general
// partner and its own print step.
#include <gtest/gtest.h>

#include "devices/components.h"
#include "sales/tests/booking_support.h"
#include "xbase/data/session.h"
#include "xbase/dbc/database.h"
#include "xbase/ui/presenter.h"

using namespace trav;
using namespace trav::salestest;
namespace mb = xb::mb;

namespace {

// One sale line as a test writes it. The price without VAT is not given, because riadky derives it
// from cenasdph and dan.
struct Riadok {
  const char* sklcis;
  double mnozstvo, cenasdph, dan, p_zl, stcenadph;
};

// Replaces the lines of an open form. Existing rows are deleted first, the form's own empty line
// included, so a second call leaves nothing of the first.
void riadky(sklpredaj& f, const std::vector<Riadok>& rs) {
  ui::FormSession in(&f);
  xb::Cursor& skv = f.session().need("skv");
  for (skv.goTop(); !skv.eof(); skv.skip()) skv.deleteCurrent();
  int n = 0;
  for (const Riadok& r : rs) {
    skv.appendBlank();
    // The price without VAT is left unrounded: 12 at 20 % gives 12 / 1.2 = 10. The line totals are
    // not written here, so a total found later comes from the form. Lines are numbered from 1 in
    // the order given.
    skv.replace({{"sklcis", C(r.sklcis)}, {"mnozstvo", N(r.mnozstvo)}, {"cenasdph", N(r.cenasdph)},
                 {"cena", N(r.cenasdph / (1 + r.dan / 100))}, {"dan", N(r.dan)}, {"p_zl", N(r.p_zl)},
                 {"stcenadph", N(r.stcenadph)}, {"por_c", N(++n)}});
  }
  // The appends leave the record pointer on the last line.
  skv.goTop();
}

// The prices of one line after a click, in the order in which the expected values are written.
struct Stav {
  double cena, celkombdph, celkomsdph, stcena;
};

// Gives one entry per live line in cursor order. Deleted rows and rows without an item number are
// passed over, so the size also tells how many real lines remain.
std::vector<Stav> stavy(sklpredaj& f) {
  ui::FormSession in(&f);
  xb::Cursor& skv = f.session().need("skv");
  std::vector<Stav> out;
  for (skv.goTop(); !skv.eof(); skv.skip())
    if (!skv.deleted() && !xb::alltrim(skv.get("sklcis").str()).empty())
      out.push_back({skv.get("cena").toDouble(), skv.get("celkombdph").toDouble(), skv.get("celkomsdph").toDouble(),
                     skv.get("stcena").toDouble()});
  return out;
}

// An invoice of one line for partner 0001 whose number is already given, so
// nothing is numbered.
std::shared_ptr<sklpredaj> faktura(SalesFirm& firm) {
  // Opens the form, so settings have to be made before the call, while the form's own flags are
  // set after it. The single line costs 12 with VAT, which is 10 without.
  auto f = firm.open(C("F"));
  riadky(*f, {{"100", 1, 12, 20, 0, 0}});
  f->fa->partner = "0001";
  f->fa->faktura = "FA1";
  return f;
}

// Counts the recorded dialog calls whose text starts with e_tlfakt. rfind with position 0 can
// match at the start alone, so arguments after the name do not matter.
int tlfakt(const sklpredaj& f) {
  int n = 0;
  for (const auto& v : f.Dialogy->volania) n += v.rfind("e_tlfakt", 0) == 0;
  return n;
}

}  // namespace

// The first three rows turn on Track & Trace, the last three packaging. A needed report that was
// not sent stops the invoice unless the document is being edited. The packaging question never
// stops it: "no" prints just as "yes" does, without attaching anything.
TEST(SalesInvoiceSteps, TrackAndTraceAndPackagingBeforeTheInvoice) {
  struct Case {
    const char* name;
    bool tat, treba, uzje, editing;
    bool obaly, napozadi;
    int answer;
    bool printed, asked, attached;
  };
  const Case cases[] = {
      {"report missing", true, true, false, false, false, false, 0, false, false, false},
      {"report sent", true, true, true, false, false, false, 0, true, false, false},
      {"editing", true, true, false, true, false, false, 0, true, false, false},
      {"packaging yes", false, false, false, false, true, false, mb::AnswerYes, true, true, true},
      {"packaging no", false, false, false, false, true, false, mb::AnswerNo, true, true, false},
      {"packaging in the background", false, false, false, false, true, true, 0, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SalesFirm firm;
    firm.setting("e_tat", L(c.tat));
    firm.setting("s_obak", N(2));
    auto f = faktura(firm);
    // Set on the open form, after its start, so the click meets exactly the state of the row.
    f->ltabaktreba = c.treba, f->ltabakuzje = c.uzje, f->lrezimupravy = c.editing;
    f->lobaltreba = c.obaly, f->lobaluzje = false, f->lobalnapozadi = c.napozadi;
    // Rows that expect no question queue no answer; 0 means none.
    if (c.answer) firm.shown->answers = {c.answer};
    EXPECT_EQ(f->cmddoklad_click(), c.printed);
    EXPECT_EQ(tlfakt(*f), c.printed ? 1 : 0);
    auto boxes = firm.boxes();
    if (c.tat && !c.printed) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, "Neodoslali ste hlásenie Track & Trace !!!!");
      EXPECT_EQ(boxes[0].title, "Export Track&Trace");
    }
    // The question is looked up by its title, so a box of another kind is not taken for it.
    bool asked = false;
    for (const auto& b : boxes)
      if (b.title == "Kontrola obalov") {
        asked = true;
        EXPECT_EQ(b.text, "Máte zadané položky, na ktorých sa nachádzajú obaly, a obaly nie sú pripojené");
        EXPECT_EQ(b.type, mb::YesNo + mb::IconExclamation);
      }
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(std::count(f->predajvolania.begin(), f->predajvolania.end(), "obal_pripoj"), c.attached ? 1 : 0);
  }
}

// Sources of the document type in rising priority. ctypfaskl counts only when s_utfmd is set,
// ctypfaobj overrides it, and ctypfapart wins over both and needs no setting. With FS, FO and FP
// all given the result is FP; with FS alone and no setting the starting OF stays.
TEST(SalesInvoiceSteps, DocumentTypeWeightDispatchWayAndTheInvoiceTexts) {
  struct Case {
    const char* utfmd;
    const char* skl;
    const char* obj;
    const char* part;
    const char* expected;
  };
  for (Case c : {Case{"SKL", "FS", "", "", "FS"}, Case{"", "FS", "", "", "OF"}, Case{"SKL", "FS", "FO", "", "FO"},
                 Case{"SKL", "FS", "FO", "FP", "FP"}, Case{"", "", "", "FP", "FP"}}) {
    SCOPED_TRACE(std::string(c.utfmd) + c.skl + c.obj + c.part);
    SalesFirm firm;
    firm.setting("s_utfmd", C(c.utfmd));
    auto f = faktura(firm);
    f->ctypobratu = "OF";
    f->ctypfaskl = c.skl, f->ctypfaobj = c.obj, f->ctypfapart = c.part;
    f->Skl->ncelkvaha = 3.25;
    // Blanks on both sides show that the click trims. The trimmed text must reach the invoice
    // header and also be written back to the form's own member.
    f->cfazahlavie = "  Záhlavie ", f->cfapata = " Päta  ";
    EXPECT_TRUE(f->cmddoklad_click());
    EXPECT_EQ(f->ctypobratu, c.expected);
    EXPECT_DOUBLE_EQ(f->fa->vaha, 3.25);
    // The test sets no dispatch way itself, so this text comes from the form.
    EXPECT_EQ(f->fa->spdopravy, "Osobne");
    EXPECT_EQ(f->fa->txtzahlavie, "Záhlavie");
    EXPECT_EQ(f->fa->txtpata, "Päta");
    EXPECT_EQ(f->cfazahlavie, "Záhlavie");
    EXPECT_EQ(f->email_type, "FA");
  }
}

TEST(SalesInvoiceSteps, ANewInvoiceOpensTheAccountingTablesOfItsDatabase) {
  BookingFirm firm;
  // Created and closed at once, so that it exists on disk but is not open; the check at the end
  // then proves that the click opened it.
  xb::dbc::Database::create(firm.path("ucty.dbc"))->close();
  auto f = firm.open(C("F"));
  riadky(*f, {{"100", 1, 12, 20, 0, 0}});
  f->fa->partner = "0001";
  // An empty number makes this a new invoice, which the form has to number itself. The faktura
  // helper avoids that by giving FA1.
  f->fa->faktura = "";
  f->ctypobratu = "";
  f->Autcisfak->cninecislo = "FA2024017";
  EXPECT_TRUE(f->cmddoklad_click());
  EXPECT_FALSE(xb::alltrim(f->fa->faktura).empty());
  ui::FormSession in(f.get());
  EXPECT_TRUE(f->session().used("doklady"));
  EXPECT_TRUE(f->session().used("podbfakt"));
  EXPECT_TRUE(xb::dbc::databases().used("ucty"));
}

// The total with VAT is taken first and the rest is worked back from it. For 3 pieces at 12.1 and
// 10 %: 36.3 with VAT, 36.3 / 1.1 = 33 without, 33 / 3 = 11 a piece. Without a discount stcena
// equals cena; with one it is 13.2 / 1.2 = 11 while cena is 10.
TEST(SalesInvoiceSteps, TheDispatchApplicationTakesPricesFromThePriceWithVat) {
  struct Case {
    const char* region;
    Riadok line;
    Stav expected;
  };
  const Case cases[] = {
      {"SK", {"100", 3, 12.1, 10, 0, 0}, {11, 33, 36.3, 11}},
      {"SK", {"100", 2, 12, 20, 10, 13.2}, {10, 20, 24, 11}},  // a line discount: stcena from stcenadph
      {"HU", {"100", 3, 1270, 27, 0, 0}, {1000, 3000, 3810, 1000}},
      {"HU", {"100", 7, 100, 27, 0, 0}, {79, 551, 700, 79}},  // 700 / 1.27 = 551.18, 551 / 7 = 78.71
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.region) + " " + std::to_string(c.line.cenasdph));
    SalesFirm firm;
    firm.setting("e_region", C(c.region));
    // Set to 2 for both regions, yet the HU rows expect whole amounts: 551.18 becomes 551 and
    // 78.71 becomes 79. The region's rounding goes before this setting.
    firm.setting("e_pocdm", N(2));
    firm.app->ctypapl = "D";
    auto f = faktura(firm);
    // Takes the place of the line the helper put in, which is why exactly one is expected
    // afterwards.
    riadky(*f, {c.line});
    EXPECT_TRUE(f->cmddoklad_click());
    auto s = stavy(*f);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_NEAR(s[0].cena, c.expected.cena, 1e-9);
    EXPECT_NEAR(s[0].celkombdph, c.expected.celkombdph, 1e-9);
    EXPECT_NEAR(s[0].celkomsdph, c.expected.celkomsdph, 1e-9);
    EXPECT_NEAR(s[0].stcena, c.expected.stcena, 1e-9);
  }
  // Another application keeps the line's prices.
  SalesFirm firm;
  firm.app->ctypapl = "S";
  auto f = faktura(firm);
  riadky(*f, {{"100", 3, 12.1, 10, 0, 0}});
  EXPECT_TRUE(f->cmddoklad_click());
  EXPECT_NEAR(stavy(*f).at(0).cena, 11, 1e-9);
  // 0 because riadky never fills the total and the click left it alone; the 11 above is likewise
  // the helper's own 12.1 / 1.1.
  EXPECT_NEAR(stavy(*f).at(0).celkomsdph, 0, 1e-9);
}

TEST(SalesInvoiceSteps, CustomerDisplaysShowTheTotalAndPostingMayFollow) {
  // The same click with two movements: under 01 both displays stay silent, under 91 both show the
  // total.
  for (const char* kod : {"01", "91"}) {
    SCOPED_TRACE(kod);
    SalesFirm firm;
    auto shown = std::make_shared<exdisp>();
    firm.setting("oexdisp", Value::object(shown));
    firm.setting("e_sw_zaradpofa", L(true));
    auto f = faktura(firm);
    // A new device put in after the start, so its journal holds nothing but what the click sends.
    auto dev = std::make_shared<efox>();
    f->tlefox = dev;
    f->fa->druhobratu = kod;
    f->ncprcenasdph = 14.4;
    // Both buttons start out opposite to what is expected, so the change can only come from the
    // click.
    f->Cmdzarad.Enabled = false;
    f->Cmdkoniec.Enabled = true;
    // The start has already written to the customer display; those steps would spoil the check for
    // silence.
    shown->steps.clear();
    EXPECT_TRUE(f->cmddoklad_click());
    if (std::string(kod) == "01") {
      EXPECT_TRUE(shown->calls().empty());
      EXPECT_TRUE(dev->journal().empty());
    } else {
      EXPECT_EQ(shown->get("criadok1").str(), "Celkom");
      // 15 blanks and the five characters of 14.40 fill a line of 20. The device below gets the
      // same amount in a narrower field.
      EXPECT_EQ(shown->get("criadok2").str(), std::string(15, ' ') + "14.40");
      ASSERT_FALSE(shown->calls().empty());
      EXPECT_EQ(shown->calls().back(), "displaytext");
      ASSERT_FALSE(dev->journal().empty());
      EXPECT_EQ(dev->journal().back(), "call display_text('Celkom','           14.40')");
    }
    // A new document's invoice enables posting and disables closing.
    EXPECT_TRUE(f->Cmdzarad.Enabled);
    EXPECT_FALSE(f->Cmdkoniec.Enabled);
  }
  // Without the switch the buttons stay as they were.
  SalesFirm firm;
  auto f = faktura(firm);
  f->Cmdzarad.Enabled = false;
  EXPECT_TRUE(f->cmddoklad_click());
  EXPECT_FALSE(f->Cmdzarad.Enabled);
  EXPECT_TRUE(f->Cmdkoniec.Enabled);
}

// An empty partner becomes the general partner 0000 when three things hold together: s_hopart is
// on, partner.dbf has the 0000 row, and the movement is 02. Each refused row breaks exactly one of
// them.
TEST(SalesDeliveryNote, GeneralPartnerTheBaseStepAndItsRefusal) {
  struct Case {
    const char* name;
    bool hopart, zeros;
    const char* kod;
    bool printed;
  };
  const Case cases[] = {
      {"general partner", true, true, "02", true},
      {"no general partner row", true, false, "02", false},
      {"setting off", false, true, "02", false},
      {"not a cash sale", true, true, "08", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SalesFirm firm;
    firm.setting("s_hopart", L(c.hopart));
    std::vector<Cells> rows = {{{"partner", C("0007")}, {"nazov", C("Novák")}}};
    if (c.zeros) rows.push_back({{"partner", C("0000")}, {"nazov", C("Hotovostný predaj")}});
    xbtest::makeTable(firm.path("partner.dbf"), {F("partner", 'C', 4), F("nazov", 'C', 40)}, rows);
    auto f = firm.open();
    riadky(*f, {{"100", 1, 12, 20, 0, 0}, {"", 1, 5, 20, 0, 0}, {"101", 0, 5, 20, 0, 0}});
    f->fa->druhobratu = c.kod;
    f->fa->partner = "";
    f->czahlavie = " Hlavička ";
    f->Skl->ncelkvaha = 1.5;
    EXPECT_EQ(f->cmddl_click(), c.printed);
    // A cast to a reference throws when Tldok is of another class, so the test fails here and does
    // not go on with a null pointer.
    auto& tl = dynamic_cast<s_tldok_zaznam&>(*f->Tldok);
    EXPECT_EQ(f->ldlprint, c.printed);
    // The kind is set on a refusal too, while ldlprint stays false; email_type therefore does not
    // show that a note was printed.
    EXPECT_EQ(f->email_type, "DL");
    if (!c.printed) {
      EXPECT_TRUE(tl.volania.empty());
      auto boxes = firm.boxes();
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, "Nezadali ste odberateľa...");
      EXPECT_EQ(boxes[0].title, "Tlač dokladu");
      continue;
    }
    EXPECT_EQ(f->fa->partner, "0000");
    // The general partner has to appear in the picker as well as in the header.
    EXPECT_EQ(f->Vyb_partner.txtprij.Value.str(), "0000");
    ASSERT_EQ(tl.volania.size(), 1u);
    EXPECT_EQ(tl.volania[0].druh, "DL");
    EXPECT_EQ(tl.volania[0].riadky, 1);  // the line without item and the one without quantity went
    EXPECT_EQ(f->fa->txtzahlavie, "Hlavička");
    EXPECT_EQ(f->czahlavie, "Hlavička");
    EXPECT_DOUBLE_EQ(f->fa->vaha, 1.5);
    EXPECT_EQ(f->fa->datvyst.julian(), f->fa->datum.julian());
  }
}

TEST(SalesDeliveryNote, PackagingAskedAlsoInTheBackgroundAndTheCreditNoteKind) {
  SalesFirm firm;
  firm.setting("s_obak", N(2));
  auto f = firm.open();
  riadky(*f, {{"100", 1, 12, 20, 0, 0}});
  f->fa->druhobratu = "02";
  // The partner is entered through the picker's box this time, so the general partner is not
  // needed.
  f->Vyb_partner.txtprij.setValue(C("0001"));
  // With the same flags the invoice button skips the question; the delivery note asks it even with
  // lobalnapozadi set.
  f->lobaltreba = true, f->lobaluzje = false, f->lobalnapozadi = true;
  firm.shown->answers = {mb::AnswerYes};
  EXPECT_TRUE(f->cmddl_click());
  auto boxes = firm.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Kontrola obalov");
  EXPECT_EQ(std::count(f->predajvolania.begin(), f->predajvolania.end(), "obal_pripoj"), 1);
  // A credit-note form prints its note as "DP".
  f->ldobropisy = true;
  // Turned off because no second answer is queued for another packaging question.
  f->lobaltreba = false;
  f->fa->druhobratu = "91";
  EXPECT_TRUE(f->cmddl_click());
  auto& tl = dynamic_cast<s_tldok_zaznam&>(*f->Tldok);
  // Both clicks are recorded in one list, so the first note is still there beside the second.
  ASSERT_EQ(tl.volania.size(), 2u);
  EXPECT_EQ(tl.volania[0].druh, "DL");
  EXPECT_EQ(tl.volania[1].druh, "DP");
}
