/*
 * Drives the sales form as a cashier would, for currency rates, discounts, payment codes, vouchers
 * and the register's summaries. The tests seed the firm's tables and settings, open the form, set
 * fields and then call Valid, hot_zmeny or a form method. In most of them f->Dialogy answers in
 * place of the dialogs: a test presets its answer and afterwards compares volania, the list of
 * calls it received, in order. The last test sets the dialog factory to null, so the form opens
 * dialogs through the form registry instead.
 */
#include <gtest/gtest.h>

#include "sales/tests/cash_support.h"
#include "sales/tests/sales_test_support.h"
#include "ui/model/registry.h"
#include "xbase/data/session.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

using namespace trav;
using namespace trav::salestest;

namespace {

// appendBlank makes the new record current, and the replaces then fill that record.
void line(xb::Cursor& skv, const Cells& cells) {
  skv.appendBlank();
  for (const auto& [k, v] : cells) skv.replace(k, v);
}

// Leaves the cursor on record r, so a test has to check the current record before it reads values
// through this.
double at(xb::Cursor& skv, uint32_t r, const char* f) {
  skv.go(r);
  return skv.get(f).toDouble();
}

// A firm with the currency tables: CZK rates on 15 Dec 2008, 27 Feb, 2 Mar
// and 5 Mar 2015 (the last stored as 0).
void kurzy(SalesFirm& firm) {
  xbtest::makeTable(firm.path("kurzy.dbf"), {F("mena", 'C', 3), F("mnozstvo", 'N', 5)},
                    {{{"mena", C("CZK")}, {"mnozstvo", N(1)}}});
  xbtest::makeTable(firm.path("kurzlist.dbf"), {F("datum", 'D', 8), F("czk", 'N', 10, 4)},
                    {{{"datum", D(2008, 12, 15)}, {"czk", N(30.1)}},
                     {{"datum", D(2015, 2, 27)}, {"czk", N(27.5)}},
                     {{"datum", D(2015, 3, 2)}, {"czk", N(27.6)}},
                     {{"datum", D(2015, 3, 5)}, {"czk", N(0)}}});
}

}  // namespace

TEST(SalesCurrency, RateOfThePreviousWorkingDayOrAskedForWhenMissing) {
  struct Case {
    int y, m, d;
    bool kzmd;
    double dialogRate, expected;
    // Holds the day whose rate is wanted, not the document's: a document of 6 March 2015 asks for
    // 20150305.
    const char* asked;  // the call of the entry form, "" when none
  };
  // In the last row the dialog's rate is 0 and the stored 27.6 still stands, so confirming a known
  // rate does not wipe it out.
  const Case cases[] = {
      {2015, 3, 2, false, 0, 27.5, ""},                       // Monday: Friday's
      {2015, 3, 1, false, 0, 27.5, ""},                       // Sunday: Friday's
      {2015, 3, 3, false, 0, 27.6, ""},                       // Tuesday: Monday's
      {2008, 12, 15, false, 0, 30.1, ""},                     // before 2009: the day itself
      {2015, 3, 6, false, 26.0, 26.0, "u_kurzad 20150305 CZK"},  // stored 0: asked
      {2015, 3, 3, true, 0, 27.6, "u_kurzad 20150302 CZK"},      // confirm every rate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
    SalesFirm firm;
    firm.setting("s_fadev", L(true));
    firm.setting("u_kzmd", L(c.kzmd));
    kurzy(firm);
    // The chooser has to be visible, or no rate is looked up; here the form is opened with "F" and
    // s_fadev is on.
    auto f = firm.open(C("F"));
    ASSERT_TRUE(f->Vyb_meny.Visible);
    f->Dialogy->kurz = c.dialogRate;
    f->Txtdatum.setValue(D(c.y, c.m, c.d));
    f->Vyb_meny.setValue(C("CZK"));
    // The lookup is run by Valid, so the document date and the dialog's answer must be set before
    // it.
    f->Vyb_meny.Valid();
    EXPECT_EQ(f->Vyb_meny.cmena, "CZK");
    EXPECT_EQ(f->Vyb_meny.ddatum.julian(), D(c.y, c.m, c.d).julian());
    // One lookup has to reach three places: the form's field, the invoice object fa and the engine
    // Skl. Checking just the field would miss prices computed with an old rate.
    EXPECT_NEAR(f->Txtkurz.Value.toDouble(), c.expected, 1e-9);
    EXPECT_NEAR(f->fa->kurz, c.expected, 1e-9);
    EXPECT_NEAR(f->Skl->nkurz, c.expected, 1e-9);
    std::vector<std::string> expect;
    // Tests the first character, so "" means that no call is expected.
    if (*c.asked) expect.push_back(c.asked);
    EXPECT_EQ(f->Dialogy->volania, expect);
  }
}

TEST(SalesCurrency, UnknownOrHomeCurrencyKeepsTheRateAndTheFieldFeedsTheEngine) {
  SalesFirm firm;
  firm.setting("s_fadev", L(true));
  kurzy(firm);
  auto f = firm.open(C("F"));
  f->Txtdatum.setValue(D(2015, 3, 3));
  for (const char* m : {"USD", "EUR", ""}) {
    SCOPED_TRACE(m);
    // 5.5 is no rate in the table, so any lookup that wrote a result would show. It is set again
    // on each pass to keep the passes independent.
    f->Txtkurz.setValue(N(5.5));
    f->prepocetnask(m);
    EXPECT_DOUBLE_EQ(f->Txtkurz.Value.toDouble(), 5.5);
  }
  EXPECT_TRUE(f->Dialogy->volania.empty());
  f->Txtkurz.setValue(N(25.125));
  // Valid carries a rate typed by hand to both objects, without any lookup.
  f->Txtkurz.Valid();
  EXPECT_DOUBLE_EQ(f->Skl->nkurz, 25.125);
  EXPECT_DOUBLE_EQ(f->fa->kurz, 25.125);
  // A hidden chooser looks nothing up.
  f->Vyb_meny.Visible = false;
  // 1 differs from the stored CZK rates, so it proves that the hidden chooser left the field
  // alone.
  f->Txtkurz.setValue(N(1));
  EXPECT_TRUE(f->prepocetnask("CZK").isNull() || f->prepocetnask("CZK").kind() == xb::Kind::Logical);
  EXPECT_DOUBLE_EQ(f->Txtkurz.Value.toDouble(), 1);
}

TEST(SalesDiscount, CategoryRecomputesLinePricesAndKeepsTheCurrentLine) {
  SalesFirm firm;
  // Group A gets 5 % in category 1 and 10 % in category 2; nkatzlavy chooses the column.
  xbtest::makeTable(firm.path("skl_skup.dbf"), {F("skupina", 'C', 6), F("zlava_1", 'N', 5, 1), F("zlava_2", 'N', 5, 1)},
                    {{{"skupina", C("A")}, {"zlava_1", N(5)}, {"zlava_2", N(10)}}});
  auto f = firm.open();
  ui::FormSession in(f.get());
  xb::Cursor& skv = f->session().need("skv");
  const Cells base = {{"skupina", C("A")}, {"stcena", N(10)}, {"stcenadph", N(12)}, {"cena", N(10)},
                      {"cenasdph", N(12)}, {"dan", N(20)}, {"mnozstvo", N(1)}};
  skv.goTop();
  for (const auto& [k, v] : base) skv.replace(k, v);
  auto with = [&](Cells extra) {
    Cells c = base;
    for (auto& [k, v] : extra) c[k] = v;
    line(skv, c);
  };
  with({{"zakazzlavy", L(true)}});                                // 2: no discount
  with({{"akccena", L(true)}});                                   // 3: promotion
  with({{"akccena", L(true)}, {"povolakczl", L(true)}});          // 4: promotion that may be discounted
  with({{"skupina", C("Z")}});                                    // 5: group not found
  // With 2 the price with VAT is discounted first: 12 less 10 % is 10.8, and 10.8 without 20 % VAT
  // is 9.
  f->npr_c = 2;
  f->n_pmpc = 3, f->n_pmcd = 3;
  f->nkatzlavy = 2;
  // Makes a middle line current, so that the next check can tell whether the recomputation came
  // back to it.
  skv.go(3);
  f->prepockatzl();
  EXPECT_EQ(skv.recno(), 3u);
  const double cenasdph[] = {10.8, 12, 12, 10.8, 12}, cena[] = {9, 10, 10, 9, 10}, pzl[] = {10, 0, 0, 10, 0};
  for (uint32_t r = 1; r <= 5; ++r) {
    SCOPED_TRACE(r);
    EXPECT_DOUBLE_EQ(at(skv, r, "cenasdph"), cenasdph[r - 1]);
    EXPECT_DOUBLE_EQ(at(skv, r, "cena"), cena[r - 1]);
    EXPECT_DOUBLE_EQ(at(skv, r, "p_zl"), pzl[r - 1]);
  }
  // The display must show the new total, or the customer would be asked for the sum before the
  // discount.
  EXPECT_DOUBLE_EQ(f->Display.n_zobraz, f->Skl->ksuma().toDouble());
  // Prices without VAT entered: the price first, then the price with VAT.
  f->npr_c = 1;
  // The 5 % is taken from the original price 10, giving 9.5, and with VAT 11.4. Taken from the 9
  // left by the last run it would be 8.55, so repeated changes of category do not add up.
  f->nkatzlavy = 1;
  // goBottom and one skip more put the cursor behind the last record, where there is no line to
  // return to.
  skv.goBottom();
  skv.skip();
  f->prepockatzl();
  EXPECT_EQ(skv.recno(), 1u);  // none was current after the last line
  EXPECT_DOUBLE_EQ(at(skv, 1, "cena"), 9.5);
  EXPECT_DOUBLE_EQ(at(skv, 1, "cenasdph"), 11.4);
  // Category 0 puts every line back.
  f->nkatzlavy = 0;
  // The full prices come back although the lines were recomputed twice, so the originals survive
  // in the record.
  f->prepockatzl();
  for (uint32_t r = 1; r <= 5; ++r) {
    SCOPED_TRACE(r);
    EXPECT_DOUBLE_EQ(at(skv, r, "cena"), 10);
    EXPECT_DOUBLE_EQ(at(skv, r, "cenasdph"), 12);
    EXPECT_DOUBLE_EQ(at(skv, r, "p_zl"), 0);
  }
  // Mode 4: leaving the category recomputes; mode 3 does not, except the
  // percent field's Valid run from code.
  f->set("spzlavy", N(3));
  f->nkatzlavy = 2;
  f->Txtkatzl.Valid();
  EXPECT_DOUBLE_EQ(at(skv, 1, "p_zl"), 0);
  f->Txtzlava.Valid();
  EXPECT_DOUBLE_EQ(at(skv, 1, "p_zl"), 10);
  f->nkatzlavy = 0;
  f->set("spzlavy", N(4));
  f->Txtkatzl.Valid();
  EXPECT_DOUBLE_EQ(at(skv, 1, "p_zl"), 0);
  // Forbidden recomputation changes nothing.
  f->lzakazprepkatzl = true;
  f->nkatzlavy = 2;
  f->prepockatzl();
  EXPECT_DOUBLE_EQ(at(skv, 1, "p_zl"), 0);
}

TEST(SalesDiscount, DocumentDiscountFromTheDialogAndTheKeys) {
  SalesFirm firm;
  auto f = firm.open();
  f->set("spzlavy", N(2));
  // Stands for the percentage typed in the dialog; zadajzlavu has to copy it to the form, to fa
  // and to the visible field.
  f->Dialogy->zlava = 12.5;
  f->zadajzlavu();
  EXPECT_DOUBLE_EQ(f->nczlavaperc, 12.5);
  EXPECT_DOUBLE_EQ(f->fa->zlava, 12.5);
  EXPECT_DOUBLE_EQ(f->Txtzlava.Value.toDouble(), 12.5);
  // Each key moves the discount by one point: 12.5 goes up to 13.5, then two steps down give 11.5.
  f->zmenazlavy("PLUS");
  EXPECT_DOUBLE_EQ(f->nczlavaperc, 13.5);
  f->zmenazlavy("MINUS");
  f->zmenazlavy("MINUS");
  EXPECT_DOUBLE_EQ(f->nczlavaperc, 11.5);
  EXPECT_DOUBLE_EQ(f->fa->zlava, 11.5);
}

TEST(SalesRegister, PriceLevelStepsAndAssignsFollowTheForm) {
  SalesFirm firm;
  auto f = firm.open();
  f->Skl->ncenuroven = 1;
  std::vector<int> seen;
  // Four steps from level 1 are just enough to show the wrap from 4 back to 1, and the combo box
  // must follow each one.
  for (int i = 0; i < 4; ++i) {
    f->zmencukb();
    seen.push_back(int(f->Skl->ncenuroven));
    EXPECT_EQ(f->Cbocenuroven.Value.str(), std::to_string(seen.back()));
  }
  EXPECT_EQ(seen, (std::vector<int>{2, 3, 4, 1}));
  // Goes through set() by name, because the assignment has a side effect: the button's caption
  // changes along with the flag.
  f->set("lstorno", L(true));
  EXPECT_TRUE(f->lstorno);
  EXPECT_EQ(f->Cmdzarad.Caption, "Stornovať");
  f->set("lstorno", L(false));
  EXPECT_EQ(f->Cmdzarad.Caption, "Zaradiť");
  f->set("cpartcenuroven", C("3"));
  EXPECT_EQ(f->cpartcenuroven, "3");
}

TEST(SalesRegister, CashReceivedChangeAndCombinedPayment) {
  SalesFirm firm;
  auto f = firm.open();
  // Declined: nothing changes.
  f->Display.n_zobraz_assign(7);
  // The dialog has not been told to agree yet, so the marker value 7 must stay on the display.
  f->hot_zmeny("PLATI");
  EXPECT_DOUBLE_EQ(f->Display.n_zobraz, 7);
  f->Dialogy->odpoved = true;
  f->Dialogy->vratit = 3.5;
  f->hot_zmeny("PLATI");
  EXPECT_DOUBLE_EQ(f->nvratit, 3.5);
  EXPECT_DOUBLE_EQ(f->Display.n_zobraz, 3.5);
  EXPECT_EQ(f->Display.ctext, " Vrátiť ");
  f->nprijate = 10;
  // Setting the change to 0 starts a new payment: the label returns to the amount due and the 10
  // received is cleared.
  f->set("nvratit", N(0));
  EXPECT_EQ(f->Display.Lblco.Caption, "k úhrade");
  EXPECT_DOUBLE_EQ(f->nprijate, 0);
  // A deposit confirmed leaves the display.
  f->Display.n_zobraz_assign(8);
  f->hot_zmeny("VKLAD");
  EXPECT_DOUBLE_EQ(f->Display.n_zobraz, 8);
  // The card, cheque and rounding parts must be zero after either answer, or a declined payment
  // would leak into the next sale.
  for (bool answer : {false, true}) {
    SCOPED_TRACE(answer);
    f->Dialogy->odpoved = answer;
    f->nkarta = 5, f->nsek = 3, f->nzaokrozd = 0.02;
    // Empties the list on each pass, so the count below belongs to this answer alone.
    firm.shown->shown.clear();
    f->hot_zmeny("KOMBI");
    // Confirmed, the cash button runs: on this empty bill its zero-total check refuses.
    auto boxes = firm.boxes();
    ASSERT_EQ(boxes.size(), answer ? 1u : 0u);
    if (answer) EXPECT_EQ(boxes[0].text, "Nemôžete vystaviť doklad s nulovou predajnou cenou !");
    EXPECT_EQ(f->nkarta + f->nsek + f->nzaokrozd, 0);
  }
  // Declined dialogs are listed too, hence PLATI and KOMBI twice each.
  EXPECT_EQ(f->Dialogy->volania, (std::vector<std::string>{"s_penprvyd PLATI", "s_penprvyd PLATI", "s_penprvyd VKLAD",
                                                           "s_platbakombi KOMBI", "s_platbakombi KOMBI"}));
}

TEST(SalesRegister, TouchFormsTakeThePaymentCodesThemselves) {
  SalesFirm firm;
  auto f = firm.open();
  // The form's name decides who handles the codes, so it is changed after opening and before the
  // first code is sent.
  f->Name = "SKLPREDAJTOUCH";
  f->nkarta = 4;
  for (const char* co : {"KOMBI", "PLATI", "VKLAD", "VYBER"}) f->hot_zmeny(co);
  EXPECT_EQ(f->Dialogy->volania, (std::vector<std::string>{"hot_touch KOMBI", "hot_touch PLATI", "hot_touch VKLAD",
                                                           "hot_touch VYBER"}));
  // The card part is cleared here as well, although hot_touch took over the payment.
  EXPECT_EQ(f->nkarta, 0);
  EXPECT_TRUE(firm.boxes().empty());  // the cash button did not run
}

TEST(SalesRegister, CombinedPaymentCompletesTheSaleThroughTheCashButton) {
  CashFirm firm;
  firm.setting("r_share", L(false));
  auto f = openCash(firm, "VAR4000");
  ASSERT_TRUE(f->tlvaros);
  // The bill needs a line with a price, or the cash button would refuse it for a zero total.
  oneLine(*f);
  f->nastavpohyb("08");
  f->nkarta = 4, f->nsek = 1;
  f->lautzarad = false;
  f->Dialogy->odpoved = true;
  f->hot_zmeny("KOMBI");
  // The cash button's combined payment: the movement stays, the device got
  // the card and cheque parts; the form's parts are zero afterwards.
  EXPECT_EQ(f->pohyb(), "08");
  // The device holds 4 and 1 while the form's own parts end at 0, so they have to be handed over
  // before they are cleared.
  EXPECT_DOUBLE_EQ(f->tlvaros->get("n_karta").toDouble(), 4);
  EXPECT_DOUBLE_EQ(f->tlvaros->get("n_sek").toDouble(), 1);
  EXPECT_EQ(f->tlvaros->get("text_header").str(), "Pokladník : Ján");
  EXPECT_EQ(f->nkarta + f->nsek, 0);
}

TEST(SalesRegister, VouchersStatusAndSummaryDialogs) {
  struct Case {
    const char* druc;
    bool lekasa;
    std::vector<std::string> expected;
  };
  // The five entries match the five calls below in order. Between the cases the first and the
  // fourth differ, the voucher and the status dialog.
  const Case cases[] = {
      {"P", false, {"u_nappok PK 0042", "u_napfak OH", "s_penfauhr", "s_efoxreg", "r_poksum 1"}},
      {"J", true, {"u_jnapvyp PK 0042", "u_napfak OH", "s_penfauhr", "s_ekasareg", "r_poksum 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.druc);
    SalesFirm firm;
    firm.setting("druc", C(c.druc));
    auto f = firm.open();
    f->lekasa = c.lekasa;
    f->Vyb_partner.txtprij.setValue(C("0042"));
    // Without an argument the voucher call carries the partner's 0042; with false it is u_napfak
    // OH and no partner.
    f->tlacppd();
    f->tlacppd(xb::Value::logical(false));
    f->tlacuhrfa();
    f->hot_zmeny("STATUS");
    f->hot_zmeny("CELSUM");
    EXPECT_EQ(f->Dialogy->volania, c.expected);
  }
}

TEST(SalesRegister, TakingsDrawerAndTheDaysDepositsOnTheFirmsTables) {
  SalesFirm firm;
  Fields dok = dokladFields();
  // Adds the price column the takings are summed from to the usual document fields.
  dok.push_back(F("pr_cenadph", 'N', 12, 2));
  xbtest::makeTable(firm.path("skl_dokl.dbf"), dok,
                    {{{"id_dl", C("A1")}, {"pr_vyd", C("V")}, {"druh_poh", C("02")}, {"kasa", C("1")},
                      {"datum", D(2024, 3, 15)}, {"pr_cenadph", N(12.5)}},
                     {{"id_dl", C("A2")}, {"pr_vyd", C("V")}, {"druh_poh", C("02")}, {"kasa", C("1")},
                      {"datum", D(2024, 3, 15)}, {"pr_cenadph", N(7.5)}},
                     {{"id_dl", C("A3")}, {"pr_vyd", C("V")}, {"druh_poh", C("02")}, {"kasa", C("2")},
                      {"datum", D(2024, 3, 15)}, {"pr_cenadph", N(99)}},
                     {{"id_dl", C("A4")}, {"pr_vyd", C("V")}, {"druh_poh", C("02")}, {"kasa", C("1")},
                      {"datum", D(2024, 3, 14)}, {"pr_cenadph", N(50)}}});
  Fields pen = {F("kasa", 'C', 5), F("vklad", 'N', 12, 2), F("vyber", 'N', 12, 2), F("username", 'C', 10),
                F("datcas", 'T', 8), F("ucel", 'C', 30),   F("archiv", 'L', 1),   F("cikarta", 'L', 1)};
  // For register 2 just the first two rows belong in the list. The others are archived, marked
  // cikarta, of register 1, or have neither a deposit nor a withdrawal.
  xbtest::makeTable(firm.path("s_peniaze.dbf"), pen,
                    {{{"kasa", C("2")}, {"vklad", N(100)}, {"username", C("JAN")}, {"ucel", C("Ráno")}},
                     {{"kasa", C("2")}, {"vyber", N(20)}, {"username", C("EVA")}, {"ucel", C("Nákup")}},
                     {{"kasa", C("2")}, {"vklad", N(30)}, {"archiv", L(true)}},
                     {{"kasa", C("2")}, {"vklad", N(40)}, {"cikarta", L(true)}},
                     {{"kasa", C("1")}, {"vklad", N(50)}},
                     {{"kasa", C("2")}, {"ucel", C("nič")}}});
  auto f = firm.open();
  f->hot_zmeny("DTRZBA");
  // 12.5 and 7.5 make 20. The 99 belongs to register 2 and the 50 to the day before.
  EXPECT_DOUBLE_EQ(f->Stavhot->ndtrzba, 20);
  EXPECT_DOUBLE_EQ(f->Display.n_zobraz, 20);
  EXPECT_EQ(f->Display.ctext, " Denná tržba ");
  f->hot_zmeny("STAVHOT");
  EXPECT_DOUBLE_EQ(f->Display.n_zobraz, f->Stavhot->nstavhot);
  EXPECT_EQ(f->Display.ctext, " Stav v zásuvke ");
  f->ckasy = "2";
  // The window is the registry's form: it gets the register and reads the
  // rows where it is opened.
  std::vector<std::vector<Value>> opened;
  zoznam_vkladov z;
  // Holds opened and z by reference, so both must outlive each opening of the form. It returns no
  // form, as reading the rows is all the test needs.
  ui::registerForm(kVkladyForm, [&](const std::vector<Value>& a) -> std::shared_ptr<ui::Form> {
    opened.push_back(a);
    z = nacitajvklady(a.at(0).str());
    return nullptr;
  });
  // Reading s_peniaze must give back the work area that was selected, or later code would act on
  // the wrong table.
  const int area = xb::session().selected();
  f->hot_zmeny("DVKLVYB");
  EXPECT_EQ(xb::session().selected(), area);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].at(0).str(), "2");
  EXPECT_EQ(z.titulok, "Vklady a výbery - pokladňa 2");
  EXPECT_EQ(z.stlpce, (std::vector<std::string>{"vklad", "vyber", "username", "datcas", "ucel"}));
  ASSERT_EQ(z.riadky.size(), 2u);
  EXPECT_DOUBLE_EQ(z.riadky[0].vklad, 100);
  EXPECT_EQ(z.riadky[0].username, "JAN");
  EXPECT_EQ(z.riadky[0].ucel, "Ráno");
  EXPECT_DOUBLE_EQ(z.riadky[1].vyber, 20);
  EXPECT_EQ(z.riadky[1].username, "EVA");
}

namespace {

// An installation's dialog: keeps what it was given and answers as told.
class AnsweringDialog : public ui::Form {
 public:
  // Static, because the form under test creates the dialog itself and the test has no instance to
  // ask. Both values last beyond one dialog, so they are reset before use.
  static inline std::vector<std::vector<std::string>> opened;
  static inline Value answer;
  explicit AnsweringDialog(const std::vector<Value>& a) {
    std::vector<std::string> s;
    // Turns the arguments into text so they can be compared: logicals become .T. or .F., and kinds
    // other than text and logical become "?".
    for (const Value& v : a) s.push_back(v.isText() ? v.str() : v.kind() == xb::Kind::Logical ? (v.asBool() ? ".T." : ".F.") : "?");
    opened.push_back(s);
  }
  // The value returned by Unload is the dialog's answer to its caller.
  Value Unload() override { return answer; }
};

}  // namespace

// In the program the register functions open the installation's dialogs by
// name; a dialog it lacks is told by name and confirms nothing.
TEST(SalesRegister, TheFormsDialogsAreTheInstallationsFormsAndAMissingOneIsTold) {
  SalesFirm firm;
  // Has to be cleared before the form is opened; the cast below then confirms which dialogs the
  // form took.
  sklpredaj::vyrobdialogy = nullptr;
  auto f = firm.open();
  ASSERT_TRUE(std::dynamic_pointer_cast<pokladna_dialogy_formy>(f->Dialogy));
  // none registered
  const double shown = f->Display.n_zobraz;
  const double zlava = f->nczlavaperc;
  for (const char* co : {"VKLAD", "PLATI"}) {
    SCOPED_TRACE(co);
    firm.shown->shown.clear();
    f->hot_zmeny(co);
    ASSERT_EQ(firm.boxes().size(), 1u);
    EXPECT_EQ(firm.boxes()[0].text, "Formulár \"s_penprvyd\" nie je v tejto inštalácii k dispozícii.");
  }
  EXPECT_DOUBLE_EQ(f->Display.n_zobraz, shown);
  // The missing dialog gives no number, and that must not be taken as a discount of 0.
  f->zadajzlavu();
  EXPECT_DOUBLE_EQ(f->nczlavaperc, zlava);  // the discount stays as it was
  // registered: opened with the code, its answer used
  AnsweringDialog::opened.clear();
  AnsweringDialog::answer = Value::logical(true);
  ui::registerForm("s_penprvyd", [](const std::vector<Value>& a) { return std::make_shared<AnsweringDialog>(a); });
  ui::registerForm("s_zlavazad", [](const std::vector<Value>& a) { return std::make_shared<AnsweringDialog>(a); });
  // Releases the dialog as soon as it is shown modally, so the test does not wait for a user.
  ui::setModalLoop([](ui::Form& form) { form.Release(); });
  firm.shown->shown.clear();
  f->hot_zmeny("VKLAD");
  // The discount dialog answers with a number where the deposit dialog answered with a logical, so
  // the shared answer is changed between the two calls.
  AnsweringDialog::answer = Value::number(12.5);
  f->zadajzlavu();
  // The modal loop is set for the whole process, so it is put back before the checks.
  ui::setModalLoop({});
  EXPECT_TRUE(firm.boxes().empty());
  // The deposit dialog gets its code; the discount dialog is opened without arguments, hence the
  // empty list.
  EXPECT_EQ(AnsweringDialog::opened, (std::vector<std::vector<std::string>>{{"VKLAD"}, {}}));
  EXPECT_DOUBLE_EQ(f->nczlavaperc, 12.5);
  f->Release();
}
