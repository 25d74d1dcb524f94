/*
 * Presses the posting button of the sales form on a temporary firm and then reads the firm's
 * tables back to see what was booked, what reached the stock posting and what the form keeps. In
 * most tests PostingForm puts AnsweringEngine in place of the stock engine, so a test can make the
 * stock step fail and count the attempts, while StockSaleFirm supplies a real stock database for
 * the one run through the true engine. Cash sales are looked up in the s_ tables (s_doklady,
 * s_dennik, s_dph), invoices in doklady, pdennik and pdph. Refusals are provoked by a second
 * process that holds a row or a table locked. The usual order is firm, form, sale, header changes,
 * click, and the header changes must come after the sale helper has filled the form.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "documents/tests/documents_test_support.h"
#include "sales/tests/booking_support.h"
#include "ui/testing/driver.h"
#include "stock/stock_tables.h"
#include "xbase/dbf/table.h"
#include "xbase/testing/child_holding.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/testing/firm_table.h"
#include "xbase/odbc/testing/stand_in.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

using namespace trav;
using namespace trav::salestest;

namespace {

// Declared ahead because the engine keeps a reference to the form, while the form creates the
// engine.
class PostingForm;

// The engine's save of the stock document: records what the document
// form's posting handed it and answers as the test tells it.
class AnsweringEngine : public skladengine {
 public:
  explicit AnsweringEngine(PostingForm& f) : form(f) {}
  xb::Value zaradenie(Args&) override;
  // the "document has lines" flag reaches the form, as the form's own engine's does
  void lcinieprazdny_assign(bool v) override;
  // A plain reference, since the form owns the engine through Skl; a shared pointer back would
  // form a cycle and neither object would be freed.
  PostingForm& form;
};

// The sales form with just its engine exchanged; the checks, the booking and the clearing after a
// sale are sklpredaj's own code.
class PostingForm : public sklpredaj {
 public:
  explicit PostingForm(Value cdodlist = Value()) : sklpredaj(std::move(cdodlist)) {
    Skl = std::make_shared<AnsweringEngine>(*this);
    Skl->lkontrolastavu = true;
  }
  // One answer per posting, taken by index; past the end the answer is true. With {false, true}
  // the first posting fails and the later ones succeed; left empty, every posting succeeds.
  std::vector<bool> answers;
  // Counts failed postings as well as successful ones, so 0 proves that the engine was not reached
  // at all.
  int postings = 0;
  std::vector<std::string> posted;  // the lines' notes at each posting
  std::vector<std::string> keys;    // the document key it saves under
  std::vector<std::string> credited;  // the header's credited invoice
};

void AnsweringEngine::lcinieprazdny_assign(bool v) {
  lcinieprazdny = v;
  form.lcinieprazdny_assign(v);
}

// Runs inside the form's posting and copies the lines and header as they stand at that moment,
// because the form empties them once the posting has succeeded. It leaves skv at end of file.
xb::Value AnsweringEngine::zaradenie(Args&) {
  xb::Cursor& skv = xb::session().need("skv");
  std::string notes;
  // Each line adds a semicolon even when its note is blank, so the text also shows the number of
  // lines: a noted line followed by a plain one gives "note;;".
  for (skv.goTop(); !skv.eof(); skv.skip()) notes += xb::rtrim(poleText(skv, "poznpol")) + ";";
  form.posted.push_back(notes);
  form.keys.push_back(form.cdodlist);
  form.credited.push_back(form.fa->fadobro);
  // The count is read before it is raised, so the first call takes answers[0].
  bool ok = form.postings < int(form.answers.size()) ? form.answers[size_t(form.postings)] : true;
  ++form.postings;
  return Value::logical(ok);
}

// Uses EXPECT because gtest's ASSERT macros return without a value and do not compile in a
// function that returns one.
std::shared_ptr<PostingForm> openPosting(SalesFirm& firm, Value cdodlist = Value()) {
  auto f = std::make_shared<PostingForm>(std::move(cdodlist));
  EXPECT_TRUE(f->Show());
  return f;
}

// Enters the form's own session to reach its skv. The count runs the cursor to end of file, so a
// caller that wants to read a line afterwards must call goTop first.
int linesOf(sklpredaj& f) {
  ui::FormSession in(&f);
  xb::Cursor& skv = f.session().need("skv");
  int n = 0;
  for (skv.goTop(); !skv.eof(); skv.skip()) ++n;
  return n;
}

}  // namespace

// Every case must end with exactly one message, no call of the engine and no row in either
// document table.
TEST(SalesPosting, SaleChecksStopBeforeAnyBooking) {
  struct Case {
    const char* name;
    const char* poh;
    const char* family;
    bool zakazfa;
    const char* text;
    const char* title;
  };
  // The first two cases differ in the zakazfa flag alone and both lack an invoice number, so the
  // single box of the second shows that the barred partner is reported ahead of the missing
  // number.
  for (Case c : {Case{"no invoice number", "01", "RETAX", false,
                      "Nemáte pridelené číslo faktúry. Ak ju nepotrebujte teraz vytlačiť,\r\nvojdite do tlače faktúry, "
                      "aby sa číslo pridelilo a mohli ste ju zaradiť !",
                      "Kontrola čísla faktúry"},
                 Case{"barred partner", "01", "RETAX", true, "Odberateľ 0001 má zakázaný predaj na faktúru !",
                      "Tlač faktúry"},
                 Case{"no delivery note", "91", "BUFFER", false, "Je potrebné vytlačiť dodací list !", "Tlač DL"}}) {
    SCOPED_TRACE(c.name);
    BookingFirm firm;
    firm.setting("r_typfm", C(c.family));
    auto f = openPosting(firm);
    sale(*f, c.poh, "0315100001", {{"Tovar", 1, 100, 20}}, 120, 100, 20);
    // The number is held both in the header and in the text box; both are emptied so that neither
    // can supply one.
    f->fa->faktura = "";
    f->Txtfaktura.setValue(C(""));
    f->fa->partner = "0001";
    f->lzakazfa = c.zakazfa;
    // Drops the messages collected while the form was opened and filled, so the count below covers
    // the click alone.
    firm.shown->shown.clear();
    EXPECT_FALSE(f->cmdzarad_click());
    auto boxes = firm.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.text);
    EXPECT_EQ(boxes[0].title, c.title);
    EXPECT_EQ(f->postings, 0);
    EXPECT_TRUE(xbtest::rowsOf(firm.path("doklady.dbf")).empty());
    EXPECT_TRUE(xbtest::rowsOf(firm.path("s_doklady.dbf")).empty());
  }
}

// Starts as movement 91 and must end as 01: with s_dafa set, the posting turns the delivery note
// into the collective invoice movement.
TEST(SalesPosting, CreditNoteLinesAndTheCollectiveInvoiceMovement) {
  BookingFirm firm;
  firm.setting("s_dafa", L(true));
  auto f = openPosting(firm, C("D"));
  // The totals follow from the lines: -100 and -10 make -110 without VAT, 20 % of that is -22,
  // together -132.
  sale(*f, "91", "0315100005", {{"Tovar", -1, 100, 20}, {"Iný", -1, 10, 20}}, -132, -110, -22);
  {
    ui::FormSession in(f.get());
    xb::Cursor& skv = f->session().need("skv");
    skv.goTop();
    // Only the first line names an earlier delivery note and invoice. The posting must build its
    // note from them and carry FA77 into the header, while the second line's note stays empty.
    skv.replace({{"rez_text1", C("0123")}, {"rez_text2", C("FA77")}});
  }
  f->fa->faktura = "F999";
  ASSERT_TRUE(f->cmdzarad_click());
  ASSERT_EQ(f->posted.size(), 1u);
  EXPECT_EQ(f->posted[0], "DL0123,FA FA77;;");
  // Read from the engine's copy, because the header field itself is already blank again by the
  // time the click returns.
  EXPECT_EQ(f->credited[0], "FA77");
  EXPECT_EQ(f->pohyb(), "01");
  // posted as an invoice without a number: no booking
  EXPECT_TRUE(xbtest::rowsOf(firm.path("doklady.dbf")).empty());
  EXPECT_EQ(f->fa->fadobro, "");  // cleared for the next sale
  EXPECT_EQ(f->fa->faktura, "");
}

// Two ways in which the button succeeds without posting stock: the BUFFER family neither books nor
// posts, the collective document books and leaves the posting out.
TEST(SalesPosting, BufferCashSaleAndCollectiveDocument) {
  {
    BookingFirm firm;
    firm.setting("r_typfm", C("BUFFER"));
    auto f = openPosting(firm);
    sale(*f, "02", "0315100006", {{"Tovar", 1, 100, 20}, {"Iný", 2, 10, 20}}, 144, 120, 24);
    ASSERT_TRUE(f->cmdzarad_click());
    EXPECT_EQ(f->postings, 0);
    EXPECT_TRUE(xbtest::rowsOf(firm.path("s_doklady.dbf")).empty());
    ui::FormSession in(f.get());
    xb::Cursor& skv = f->session().need("skv");
    EXPECT_EQ(linesOf(*f), 1);
    // linesOf has just left the cursor at end of file, so it has to go back to the top before the
    // fields are read. The one remaining line is a fresh one, with its first field at 1 and druh
    // blank.
    skv.goTop();
    EXPECT_DOUBLE_EQ(skv.get(0).toDouble(), 1);
    EXPECT_EQ(xb::rtrim(skv.get("druh").str()), "");
  }
  {
    BookingFirm firm;
    auto f = openPosting(firm);
    f->lzbernydoklad = true;
    // 20 % of 83.33 is 16.666, rounded to 16.67, which makes the total exactly 100.
    sale(*f, "02", "0315100007", {{"Tovar", 1, 83.33, 20}}, 100, 83.33, 16.67);
    ASSERT_TRUE(f->cmdzarad_click());
    EXPECT_EQ(f->postings, 0);
    // The form hands its caller the movement kind and the document number joined by "@", and
    // Unload returns the same text.
    EXPECT_EQ(f->cdoklpouz, "02@0315100007");
    EXPECT_EQ(f->Unload().str(), "02@0315100007");
    EXPECT_EQ(xbtest::rowsOf(firm.path("s_doklady.dbf")).size(), 1u);  // booked, not posted
  }
}

// The stock posting fails after the revenue was booked: the sale stays for a
// retry, which posts the stock without booking the revenue again.
TEST(SalesPosting, RetryAfterAFailedStockPostingBooksOnce) {
  BookingFirm firm;
  auto f = openPosting(firm);
  f->answers = {false, true};
  sale(*f, "02", "0315100008", {{"Tovar", 1, 83.33, 20}}, 100, 83.33, 16.67);
  f->fa->partner = "0007";
  // Payment details of the waiting sale: 120 received for 100 gives 20 back. A failed posting must
  // keep them, a successful one resets the received amount to 0.
  f->nprijate = 120;
  f->nvratit = 20;
  f->nczlavaperc = 5;
  // Emptied so that a value found later can only come from the clicks below; it must stay empty
  // after the failure and be filled after the success.
  f->c_newpokld.clear();
  // The click returns true although the engine refused, so the failure has to be read from the
  // form's state: the sale is still there and the button is still enabled.
  ASSERT_TRUE(f->cmdzarad_click());
  EXPECT_EQ(f->postings, 1);
  EXPECT_EQ(xbtest::rowsOf(firm.path("s_doklady.dbf")).size(), 1u);
  EXPECT_EQ(f->fa->partner, "0007");
  EXPECT_DOUBLE_EQ(f->nprijate, 120);
  EXPECT_DOUBLE_EQ(f->nvratit, 20);
  EXPECT_DOUBLE_EQ(f->nczlavaperc, 5);
  EXPECT_EQ(linesOf(*f), 1);
  EXPECT_TRUE(f->Cmdzarad.Enabled);
  EXPECT_EQ(f->c_newpokld, "");
  // the retry
  ASSERT_TRUE(f->cmdzarad_click());
  EXPECT_EQ(f->postings, 2);
  EXPECT_EQ(xbtest::rowsOf(firm.path("s_doklady.dbf")).size(), 1u);
  // One cash booking makes three journal rows; a second booking on the retry would have made six.
  EXPECT_EQ(xbtest::rowsOf(firm.path("s_dennik.dbf")).size(), 3u);
  EXPECT_EQ(f->pohyb(), "02");
  EXPECT_EQ(f->c_newpokld, "150310001");
  EXPECT_EQ(f->fa->partner, "    ");
  EXPECT_DOUBLE_EQ(f->nprijate, 0);
  EXPECT_FALSE(f->Cmdzarad.Enabled);
  // the next sale books again
  sale(*f, "02", "0315100009", {{"Tovar", 1, 83.33, 20}}, 100, 83.33, 16.67);
  // The answers are used up, so this posting succeeds. The second document proves that the
  // "already booked" state of the earlier sale does not carry over to the next one.
  ASSERT_TRUE(f->cmdzarad_click());
  EXPECT_EQ(xbtest::rowsOf(firm.path("s_doklady.dbf")).size(), 2u);
}

// The retry after a failed stock posting with the lines changed: the old
// booking goes, the sale is booked as it is now, once.
TEST(SalesPosting, RetryWithChangedLinesBooksTheLinesAsTheyAreNow) {
  BookingFirm firm;
  SimulatedRetax fiscal;
  cardsToType(firm, 100, 120);
  auto f = openPosting(firm);
  f->answers = {false, false, true};
  // Works through the form's controls as a cashier would, so the cell edits and the enabling of
  // the buttons take part in the test.
  ui::testing::Driver d(*f);
  ASSERT_TRUE(typeLine(d, 1, "100", "1"));
  ASSERT_TRUE(d.press("Cmdhot"));
  ASSERT_EQ(fiscal.uctenky(), 1);
  ASSERT_EQ(f->postings, 1);
  // Keeps the first booking's key, so that the end of the test can tell a replaced booking from
  // one left in place.
  auto first = xbtest::rowsOf(firm.path("s_doklady.dbf"));
  ASSERT_EQ(first.size(), 1u);
  // the cashier takes a second piece: the changed sale is paid (and
  // printed) again before it can be posted
  ASSERT_TRUE(d.typeCell("Grid", 1, "mnozstvo", "2"));
  // A changed line makes the earlier payment invalid, so posting is closed and paying in cash is
  // open again. After the second payment the engine fails once more and Cmdzarad is enabled for
  // the third try.
  EXPECT_FALSE(f->Cmdzarad.Enabled);
  EXPECT_TRUE(f->Cmdhot.Enabled);
  ASSERT_TRUE(d.press("Cmdhot"));
  EXPECT_EQ(fiscal.uctenky(), 2);
  EXPECT_EQ(f->postings, 2);
  EXPECT_TRUE(f->Cmdzarad.Enabled);
  // unchanged, the third try books nothing again
  ASSERT_TRUE(d.press("Cmdzarad"));
  EXPECT_EQ(f->postings, 3);
  auto dok = xbtest::rowsOf(firm.path("s_doklady.dbf"));
  ASSERT_EQ(dok.size(), 1u);
  // Still one document, but under another key: the old booking was removed and a new one written,
  // not edited in place.
  EXPECT_NE(dok[0].s("pdoklad"), first[0].s("pdoklad"));
  auto den = xbtest::rowsOf(firm.path("s_dennik.dbf"));
  ASSERT_EQ(den.size(), 3u);
  // Two pieces at 120 with VAT give 240 on each side. Rows left over from the first booking would
  // raise the sums to 360.
  double md = 0, dal = 0;
  for (const auto& r : den) {
    EXPECT_EQ(r.s("pdoklad"), dok[0].s("pdoklad"));
    md += r.n("ma_dat");
    dal += r.n("dal");
  }
  EXPECT_DOUBLE_EQ(md, 240);
  EXPECT_DOUBLE_EQ(dal, 240);
  auto dph = xbtest::rowsOf(firm.path("s_dph.dbf"));
  ASSERT_EQ(dph.size(), 1u);
  EXPECT_DOUBLE_EQ(dph[0].n("suma"), 240);
  EXPECT_EQ(dph[0].s("pdoklad"), dok[0].s("pdoklad"));
}

// Another program holds a row of the earlier booking: the retry removes
// nothing and books nothing, says so, and the sale waits; once the row is
// free the retry books the sale as it is now.
TEST(SalesPosting, ARetryWhoseEarlierBookingIsHeldElsewhereWaits) {
  BookingFirm firm;
  SimulatedRetax fiscal;
  cardsToType(firm, 100, 120);
  auto f = openPosting(firm);
  f->answers = {false, true};
  ui::testing::Driver d(*f);
  ASSERT_TRUE(typeLine(d, 1, "100", "1"));
  ASSERT_TRUE(d.press("Cmdhot"));
  ASSERT_EQ(fiscal.uctenky(), 1);
  ASSERT_EQ(f->postings, 1);
  const std::string first = xbtest::rowsOf(firm.path("s_doklady.dbf")).at(0).s("pdoklad");
  ASSERT_TRUE(d.typeCell("Grid", 1, "mnozstvo", "2"));
  // The holder runs in a child process with a runtime and session of its own. It locks record 2,
  // the middle one of the three journal rows, so a removal going row by row would already have
  // taken record 1 before meeting the lock.
  xbtest::ChildHolding other([&] {
    firm.freshRuntime();
    firm.start();
    opendbf(Value::character("s_dennik"), Value::number(1));
    return xb::session().need("s_dennik").table()->rlock(2);
  });
  ASSERT_TRUE(other.holding());
  firm.shown->shown.clear();
  ASSERT_TRUE(d.press("Cmdhot"));
  // The receipt is printed before the booking is refused. The retry below therefore goes through
  // Cmdzarad and not through Cmdhot, which would take the payment again.
  EXPECT_EQ(fiscal.uctenky(), 2);
  EXPECT_EQ(f->postings, 1);  // the stock is not posted either
  EXPECT_TRUE(f->Cmdzarad.Enabled);
  bool told = false;
  // Compares just the beginning of the message; rfind with position 0 is a "starts with" test.
  for (const auto& b : firm.boxes()) told = told || b.text.rfind("Predchádzajúce zaúčtovanie dokladu", 0) == 0;
  EXPECT_TRUE(told);
  // the earlier booking is whole
  EXPECT_EQ(xbtest::rowsOf(firm.path("s_dennik.dbf")).size(), 3u);
  ASSERT_EQ(xbtest::rowsOf(firm.path("s_doklady.dbf")).size(), 1u);
  EXPECT_EQ(xbtest::rowsOf(firm.path("s_doklady.dbf"))[0].s("pdoklad"), first);
  EXPECT_EQ(xbtest::rowsOf(firm.path("s_dph.dbf")).size(), 1u);
  other.release();
  ASSERT_TRUE(d.press("Cmdzarad"));
  // The refused attempt never reached the engine, so this is its second call and takes the second
  // answer, true.
  EXPECT_EQ(f->postings, 2);
  auto dok = xbtest::rowsOf(firm.path("s_doklady.dbf"));
  ASSERT_EQ(dok.size(), 1u);
  EXPECT_NE(dok[0].s("pdoklad"), first);
  double md = 0;
  for (const auto& r : xbtest::rowsOf(firm.path("s_dennik.dbf"))) {
    EXPECT_EQ(r.s("pdoklad"), dok[0].s("pdoklad"));
    md += r.n("ma_dat");
  }
  EXPECT_DOUBLE_EQ(md, 240);
}

namespace {

// A booking firm with the stock database the engine posts into: the
// warehouse "001", the number templates and a card with 10 in stock.
struct StockSaleFirm : BookingFirm {
  // The order matters: the movement kinds are read before their table is removed, the stock
  // database is then created in the engine's own layout, and the kinds go back into it.
  StockSaleFirm() {
    // The movement kinds go into the engine's own table.
    auto kinds = xbtest::rowsOf(path("skl_kfg.dbf"));
    std::error_code ec;
    // The error code overload keeps a file that does not exist from throwing.
    for (const char* t : {"skl_dokl.dbf", "skl_kfg.dbf", "sklady.dbf", "druh_skl.dbf"}) std::filesystem::remove(path(t), ec);
    std::string err;
    EXPECT_TRUE(stock::createStockDatabase(dir.str(), {"001"}, &err)) << err;
    xb::session().closeTables();
    {
      xb::SelectGuard keep;
      opendbf(Value::character("skl_kfg"), Value::number(1));
      xb::Cursor& k = xb::session().need("skl_kfg");
      for (const auto& r : kinds) {
        // Copies the fields that the new table also has; a field known only to the old layout is
        // left out.
        xb::Row row;
        for (const auto& [name, v] : r.f)
          if (k.fieldIndex(name) >= 0) row.set(name, v);
        k.appendRow(row);
      }
      xb::session().closeTables();
    }
    xb::createTableWithRows(path("dabacis.dbf"), doctest::dabacisFields(),
                            {{C("SKLADY"), L(true), C("V"), C(""), N(0), L(false), C(""), C("V7")}});
    xb::SelectGuard keep;
    opendbf(Value::character("sklady"), Value::number(1));
    xb::Row w;
    w.set("sklad", C("001"));
    xb::session().need("sklady").appendRow(w);
    opendbf(Value::character("druh_skl"), Value::number(1));
    xb::Row card;
    // The 10 pieces are entered three times, as the card's total, as the balance of warehouse 001
    // and as a stock layer bought at 5. The three have to agree when the quantity changes.
    card.set("skl_cislo", C("100")).set("druh", C("Tovar")).set("stav", N(10)).set("stav001", N(10));
    xb::session().need("druh_skl").appendRow(card);
    opendbf(Value::character("sklad"), Value::number(1));
    xb::Row layer;
    layer.set("skl_cislo", C("100")).set("sklad", C("001")).set("mnozstvo", N(10)).set("nak_cena", N(5)).set("datum", D(2024, 3, 1));
    xb::session().need("sklad").appendRow(layer);
    xb::session().closeTables();
  }
};

}  // namespace

// A booked cash sale goes on into the stock document form's posting: the
// engine saves the issue and the stock, the form is left with one empty
// line and the partner cleared for the next sale.
TEST(SalesPosting, CashSalePostsTheStockThroughTheDocumentForm) {
  StockSaleFirm firm;
  // Opened by the firm and not by openPosting, so AnsweringEngine is not involved and the posting
  // writes real stock rows.
  auto f = firm.open();
  EXPECT_EQ(xb::alltrim(f->fa->sklad), "001");
  sale(*f, "02", "0315100010", {{"Tovar", 1, 83.33, 20}}, 100, 83.33, 16.67);
  f->fa->partner = "0007";
  f->nprijate = 100;
  firm.shown->shown.clear();
  ASSERT_TRUE(f->cmdzarad_click());
  // No message is expected; if one appears, its text becomes the failure text and tells why the
  // posting stopped.
  for (const auto& b : firm.boxes()) ADD_FAILURE() << b.text;
  auto docs = doctest::storedRows("skl_dokl");
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(doctest::cell(docs[0], "dod_list"), "0315100010");
  EXPECT_EQ(doctest::cell(docs[0], "pr_vyd"), "V");
  EXPECT_EQ(doctest::cell(docs[0], "druh_poh"), "02");
  auto cards = doctest::storedRows("druh_skl");
  ASSERT_EQ(cards.size(), 1u);
  // 10 in stock less the one piece sold.
  EXPECT_DOUBLE_EQ(doctest::num(cards[0], "stav"), 9);
  EXPECT_EQ(xbtest::rowsOf(firm.path("s_doklady.dbf")).size(), 1u);
  doctest::Lines lines(*f);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(doctest::cell(lines[0], "sklcis"), "");
  EXPECT_EQ(xb::alltrim(f->fa->partner), "");
  EXPECT_EQ(f->pohyb(), "02");
  EXPECT_FALSE(f->Cmdzarad.Enabled);
  // Nothing is left to ask about when the form closes.
  EXPECT_TRUE(f->Release());
}

namespace {

// An invoice in the dispatch application settling one advance of 50.00
// whose VAT record totals 100.00.
struct AdvanceFirm : BookingFirm {
  // The seeded rows agree with each other: 83.33 and 16.67 in the journal make the 100 of the VAT
  // record. Their primkey values are fixed so that rows added later can be checked for clashes.
  AdvanceFirm() {
    app->ctypapl = "D";
    setting("u_ofuid", C("OFID"));
    xbtest::makeTable(path("d_podbfakt.dbf"),
                      {F("faktura", 'C', 10), F("partner", 'C', 4), F("cena", 'N', 10, 2), F("typfa", 'C', 1)}, {});
    xbtest::makeTable(path("podbfadph.dbf"),
                      {F("pdoklad", 'C', 14), F("platba", 'N', 10, 2), F("dat_uhrady", 'D', 8), F("u_faktura", 'C', 10),
                       F("u_doklad", 'C', 10)},
                      {{{"pdoklad", C("ZF1_ABCDEFGHI")}, {"platba", N(0)}}});
    xbtest::makeTable(path("pdph.dbf"), salestest::dphFields(), {{{"pdoklad", C("ZF1_ABCDEFGHI")}, {"suma", N(100)}, {"primkey", N(5000)}}});
    xbtest::makeTable(path("pdennik.dbf"), salestest::dennikFields(),
                      {{{"pdoklad", C("ZF1_ABCDEFGHI")}, {"ucet", C("324000")}, {"suv_ucet", C("221000")}, {"dal", N(83.33)}, {"primkey", N(3000)}},
                       {{"pdoklad", C("ZF1_ABCDEFGHI")}, {"ucet", C("343020")}, {"suv_ucet", C("221000")}, {"dal", N(16.67)}, {"primkey", N(3001)}}});
  }
  // The invoice series numbered by the firm: an "F" number of five digits,
  // the last one used kept in the template row.
  void numberedInvoices() {
    // inepdoklad is left empty, meaning no number has been used yet, so the first one drawn is
    // F00001.
    xbtest::makeTable(path("typydokl.dbf"),
                      {F("typobratu", 'C', 5), F("katdph", 'C', 1), F("ucet", 'C', 6), F("znak", 'C', 5),
                       F("ineautcis", 'L', 1), F("inepred", 'C', 6), F("inepocnul", 'N', 2), F("inepdoklad", 'C', 10)},
                      {{{"typobratu", C("PH")}, {"ucet", C("211000")}, {"znak", C("PTO")}},
                       {{"typobratu", C("OF")}, {"ucet", C("311000")}, {"znak", C("OF")}, {"ineautcis", L(true)},
                        {"inepred", C("F")}, {"inepocnul", N(5)}}});
  }
  // Puts the chosen advance into a cursor of the form's own session, so the form must already be
  // open. Paying 50 of the recorded 100 makes the share one half.
  void advances(sklpredaj& f) {
    ui::FormSession in(&f);
    xb::Cursor& a = f.session().createCursor(
        "_aktpredd", {F("pdoklad", 'C', 14), F("uhradit", 'N', 10, 2), F("citlac", 'L', 1), F("faktdph", 'C', 10)});
    a.appendBlank();
    a.replace({{"pdoklad", C("ZF1_ABCDEFGHI")}, {"uhradit", N(50)}, {"citlac", L(true)}, {"faktdph", C("ZF1")}});
  }
};

// Another program holding a table locked until the object goes.
class TableHolder {
 public:
  explicit TableHolder(const std::string& path) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(stop_), 0);
    pid_ = fork();
    if (pid_ == 0) {
      // The table is opened after the fork, so the handle and its lock belong to the child alone.
      auto t = xb::dbf::Table::open(path, xb::dbf::OpenMode::Shared);
      char ch = t->flock() ? 'y' : 'n';
      (void)!write(ready[1], &ch, 1);
      (void)!read(stop_[0], &ch, 1);
      // _exit skips the exit handlers and the stdio buffers inherited from the parent, which a
      // normal exit would run and print a second time.
      _exit(0);
    }
    char ch = 0;
    // Blocks until the child has tried the lock, so the outcome is settled when the constructor
    // returns.
    locked_ = read(ready[0], &ch, 1) == 1 && ch == 'y';
    close(ready[0]);
    close(ready[1]);
  }
  ~TableHolder() {
    (void)!write(stop_[1], "x", 1);
    int st = 0;
    // Waiting for the child's end means its lock is gone once the destructor returns, and no
    // zombie process is left behind.
    waitpid(pid_, &st, 0);
    close(stop_[0]);
    close(stop_[1]);
  }
  bool locked() const { return locked_; }

 private:
  int stop_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool locked_ = false;
};

}  // namespace

TEST(SalesPosting, InvoiceSettlingAnAdvanceInTheDispatchApplication) {
  AdvanceFirm firm;
  auto f = openPosting(firm);
  sale(*f, "01", "FA00000042", {{"Tovar", 1, 100, 20}}, 120, 100, 20);
  f->fa->faktura = "FA00000042";
  f->Txtfaktura.setValue(C("FA00000042"));
  f->fa->partner = "0001";
  firm.advances(*f);
  ASSERT_TRUE(f->cmdzarad_click());
  EXPECT_EQ(f->postings, 1);
  auto d = xbtest::rowsOf(firm.path("d_podbfakt.dbf"));
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].s("faktura"), "FA00000042");
  EXPECT_DOUBLE_EQ(d[0].n("cena"), 120);
  EXPECT_EQ(d[0].s("typfa"), "W");
  auto p = xbtest::rowsOf(firm.path("podbfadph.dbf"));
  EXPECT_DOUBLE_EQ(p[0].n("platba"), 50);
  EXPECT_EQ(p[0].s("u_faktura"), "FA00000042");
  auto dok = xbtest::rowsOf(firm.path("doklady.dbf"));
  // The settlement gets a document of its own beside the invoice, numbered with the invoice number
  // plus "ID1" and typed with the u_ofuid setting.
  ASSERT_EQ(dok.size(), 2u);
  EXPECT_EQ(dok[1].s("doklad"), "FA00000042ID1");
  EXPECT_EQ(dok[1].s("typobratu"), "OFID");
  EXPECT_EQ(dok[1].s("pdoklad").size(), 14u);
  // the invoice's three rows, the advance's two at -0.5 and the two settlement rows
  auto den = xbtest::rowsOf(firm.path("pdennik.dbf"));
  ASSERT_EQ(den.size(), 2u + 3u + 4u);
  std::set<double> keys;
  // insert reports false for a key already present, so a new row that reuses a seeded or freshly
  // given primkey fails here.
  for (const auto& r : den) EXPECT_TRUE(keys.insert(r.n("primkey")).second) << r.n("primkey");
  // Rows 0 and 1 are the seeded ones, 2 to 4 the invoice, 5 and 6 the reversed advance, 7 and 8
  // the settlement. The share 50 / 100 gives 83.33 * -0.5 = -41.665, rounded to -41.67.
  EXPECT_DOUBLE_EQ(den[5].n("dal"), -41.67);
  EXPECT_DOUBLE_EQ(den[5].n("primkey"), den[4].n("primkey") + 1);
  EXPECT_EQ(den[7].s("ucet"), "311000");
  EXPECT_DOUBLE_EQ(den[7].n("dal"), 50);
  EXPECT_EQ(den[8].s("ucet"), "324000");
  EXPECT_DOUBLE_EQ(den[8].n("ma_dat"), 50);
  EXPECT_EQ(xbtest::rowsOf(firm.path("pdph.dbf")).size(), 2u);
  ASSERT_EQ(f->Stavuhropr->volania.size(), 1u);
  EXPECT_EQ(f->Stavuhropr->volania[0], "OF FA00000042");
}

// A table of the set is locked by another program: nothing of the booking is
// written and nothing outside the transaction either.
TEST(SalesPosting, RefusedBookingMarksNoAdvancePaid) {
  AdvanceFirm firm;
  // Bounds the lock retries, so that the save gives up and reports instead of waiting for the
  // holder.
  xb::rt().set.reprocess = 2;
  auto holder = std::make_unique<TableHolder>(firm.path("pdph.dbf"));
  ASSERT_TRUE(holder->locked());
  auto f = openPosting(firm);
  sale(*f, "01", "FA00000043", {{"Tovar", 1, 100, 20}}, 120, 100, 20);
  f->fa->faktura = "FA00000043";
  f->Txtfaktura.setValue(C("FA00000043"));
  firm.advances(*f);
  firm.shown->shown.clear();
  f->cmdzarad_click();
  // The other process lets go before the tables are read back.
  holder.reset();
  bool told = false;
  for (const auto& b : firm.boxes()) told = told || b.text == "Doklad nebol zapísaný";
  EXPECT_TRUE(told);
  EXPECT_TRUE(xbtest::rowsOf(firm.path("doklady.dbf")).empty());
  EXPECT_TRUE(xbtest::rowsOf(firm.path("podbfakt.dbf")).empty());
  EXPECT_TRUE(xbtest::rowsOf(firm.path("podbftext.dbf")).empty());
  // The two seeded journal rows and the one seeded VAT row, with nothing added.
  EXPECT_EQ(xbtest::rowsOf(firm.path("pdennik.dbf")).size(), 2u);
  EXPECT_EQ(xbtest::rowsOf(firm.path("pdph.dbf")).size(), 1u);
  EXPECT_TRUE(xbtest::rowsOf(firm.path("d_podbfakt.dbf")).empty());
  EXPECT_DOUBLE_EQ(xbtest::rowsOf(firm.path("podbfadph.dbf"))[0].n("platba"), 0);
  // The sale does not count as booked, so a later click would book it and not skip to the stock
  // posting.
  EXPECT_FALSE(f->lzauctovane);
}

// The invoice number reserved for the sale is confirmed in its series only
// when the booking is saved; a refused save leaves it reserved, and the
// series' last number as it was.
TEST(SalesPosting, RefusedBookingLeavesTheInvoiceNumberUnconfirmed) {
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "saved");
    AdvanceFirm firm;
    firm.numberedInvoices();
    xb::rt().set.reprocess = 2;
    auto f = openPosting(firm);
    sale(*f, "01", "0315100050", {{"Tovar", 1, 100, 20}}, 120, 100, 20);
    // An empty number makes autcistrzba draw the next one from the series and reserve it.
    f->fa->faktura.clear();
    f->autcistrzba();
    const std::string cislo = xb::alltrim(f->fa->faktura);
    ASSERT_EQ(cislo, "F00001");
    f->Txtfaktura.setValue(C(cislo));
    f->fa->partner = "0001";
    firm.advances(*f);
    // Counts the rows that still block this number: 1 while it is reserved, 0 once the booking has
    // confirmed it.
    auto reserved = [&] {
      int n = 0;
      for (const auto& r : xbtest::rowsOf(firm.path("autcisl.dbf")))
        if (xb::alltrim(r.f.at("ine").str()) == cislo && r.f.at("blok").asBool()) ++n;
      return n;
    };
    ASSERT_EQ(reserved(), 1);
    firm.shown->shown.clear();
    // Taken after the number has been reserved, so the lock affects the booking alone. In the
    // saved run the pointer stays empty and the reset below does nothing.
    std::unique_ptr<TableHolder> holder;
    if (refused) {
      holder = std::make_unique<TableHolder>(firm.path("pdph.dbf"));
      ASSERT_TRUE(holder->locked());
    }
    f->cmdzarad_click();
    holder.reset();
    std::string last;
    for (const auto& r : xbtest::rowsOf(firm.path("typydokl.dbf")))
      if (r.s("typobratu") == "OF") last = xb::alltrim(r.s("inepdoklad"));
    bool told = false;
    for (const auto& b : firm.boxes()) told = told || b.text == "Doklad nebol zapísaný";
    EXPECT_EQ(told, refused);
    if (refused) {
      EXPECT_TRUE(xbtest::rowsOf(firm.path("doklady.dbf")).empty());
      EXPECT_TRUE(xbtest::rowsOf(firm.path("podbfakt.dbf")).empty());
      EXPECT_TRUE(xbtest::rowsOf(firm.path("d_podbfakt.dbf")).empty());
      EXPECT_DOUBLE_EQ(xbtest::rowsOf(firm.path("podbfadph.dbf"))[0].n("platba"), 0);
      EXPECT_EQ(reserved(), 1);
      EXPECT_EQ(last, "");
    } else {
      EXPECT_EQ(xbtest::rowsOf(firm.path("podbfakt.dbf")).size(), 1u);
      EXPECT_EQ(reserved(), 0);
      EXPECT_EQ(last, cislo);
    }
  }
}

// Vouchers redeemed on an invoice of a SQL firm: the log row carries the key
// under which the posting then saves the document; a refused row is told.
TEST(SalesPosting, VoucherRowOfAnInvoiceTakesTheDocumentsKey) {
  // The second run leaves out the s_peniaze table, so writing the log row fails while the sale
  // itself must still be posted.
  for (bool table : {true, false}) {
    SCOPED_TRACE(table);
    BookingFirm firm;
    firm.setting("s_uafak", L(false));
    auto f = openPosting(firm);
    xb::odbc::testing::StandIn server(firm.path("firma.sqlite"));
    int h = xb::odbc::attach(server.connect());
    if (table)
      ASSERT_GE(xb::odbc::exec(h, "CREATE TABLE s_peniaze (kasa nvarchar(5), doklad nvarchar(10), id_dl nvarchar(14), "
                                  "username nvarchar(10), datcas datetime, zakazka nvarchar(10), trzba numeric(12,2), "
                                  "rvm nvarchar(200), " + std::string(xb::odbc::testing::kFirmKeyColumns) + ")"),
                0);
    sale(*f, "01", "0315100011", {{"Tovar", 1, 100, 20}, {"Fľaša", 1, 0, 20}}, 120, 100, 20);
    f->fa->faktura = "FA00000044";
    f->Txtfaktura.setValue(C("FA00000044"));
    firm.setting("s_petrc", C("299"));
    {
      ui::FormSession in(f.get());
      xb::Cursor& skv = f->session().need("skv");
      skv.goTop();
      // Both voucher numbers begin with the 299 put into s_petrc above; they sit on separate lines
      // and must arrive in the log row joined by a comma in line order.
      skv.replace("sn_in", C("2990001"));
      skv.skip();
      skv.replace("sn_in", C("2990002"));
    }
    firm.app->cuserinicname = "jana";
    // SQL mode is on for the click alone; opening the form and filling the sale run before it.
    firm.app->lsql = true;
    firm.app->sqlhndl2 = h;
    f->answers = {true};
    // Forgets the statements sent so far, so the check below sees only those of the click.
    server.clearSent();
    firm.shown->shown.clear();
    ASSERT_TRUE(f->cmdzarad_click());
    firm.app->lsql = false;
    EXPECT_EQ(f->postings, 1);
    if (table) {
      ASSERT_GE(xb::odbc::exec(h, "SELECT id_dl, rvm, trzba, username FROM s_peniaze", "_pen"), 0);
      const xb::odbc::ResultSet* rs = xb::odbc::result("_pen");
      ASSERT_TRUE(rs && rs->rows.size() == 1);
      std::string id = xb::rtrim(rs->rows[0][0].str());
      // The key has 14 characters: the ten of the document number, an underscore and three more.
      EXPECT_EQ(id.size(), 14u);
      EXPECT_EQ(id.substr(0, 11), "0315100011_");
      ASSERT_EQ(f->keys.size(), 1u);
      // The engine's copy of cdodlist equals the logged id, so the key was fixed before the log
      // row was written and not drawn anew for the posting.
      EXPECT_EQ(f->keys[0], id);
      EXPECT_EQ(xb::rtrim(rs->rows[0][1].str()), "2990001,2990002");
      EXPECT_DOUBLE_EQ(rs->rows[0][2].toDouble(), 120);
      EXPECT_EQ(xb::rtrim(rs->rows[0][3].str()), "jana");
      EXPECT_TRUE(firm.boxes().empty());
      for (const auto& s : server.sent())
        EXPECT_EQ(s.sql.find("2990001"), std::string::npos) << "values go as parameters: " << s.sql;
    } else {
      // The failed log row costs one message and nothing else: the click returned true and the
      // engine was called once, as in the other run.
      auto boxes = firm.boxes();
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, "Záznam o vratných poukážkach nebol zapísaný.");
    }
  }
}
