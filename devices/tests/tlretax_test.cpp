/*
 * Checks byte for byte what a cash register sends out for a sale. A test builds an Env, adjusts
 * settings and sale totals, then calls tlacfis() for a receipt or plu_sum() for a day report.
 * Output leaves by one of two paths: as ordered calls on the fiscal module, caught by the
 * RecordingRetax fake, or as one raw job caught by the FileRawPrinter. Messages to the user land
 * in the TestPresenter. The lp printer is tested apart, against a small shell script that writes
 * down what it was given.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>

#include "devices/raw_printer.h"
#include "devices/retax_device.h"
#include "devices/tleasypos.h"
#include "devices/tlretax.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/memfile.h"
#include "xbase/vars/vars.h"

using namespace trav;
using xb::Value;
namespace fs = std::filesystem;

namespace {

// The two line endings are not interchangeable: item lines end in CRLF, while the raw card receipt
// and the top of the day report use LFCR, and the expected strings below mix them exactly as sent.
const std::string CRLF = "\r\n", LFCR = "\n\r", ESC = "\x1b";
// Builds the string by length, so B(0) gives a real zero byte and values above 127 such as B(129)
// keep their bit pattern.
std::string B(int b) { return std::string(1, char(b)); }
// Expected text with diacritics goes through the same conversion as the printed text, so a test
// compares layout and wording in printer bytes, not the character table itself.
std::string W(const std::string& s) { return tleasypos::raw(s); }
std::string rep(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}
// Pads day and month to two digits, so 5 March 2026 gives "05.03.2026", the date form the receipts
// print.
std::string today() {
  int32_t d = xb::today();
  auto two = [](int v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  return two(xb::day(d)) + "." + two(xb::month(d)) + "." + std::to_string(xb::year(d));
}

// Everything one receipt needs. Members are destroyed in reverse order, so scope, declared first,
// outlives the cursors, fakes and device that are used within it. When two Envs live in one test,
// the later one has replaced the process-wide factory, printer and presenter.
struct Env {
  xb::RuntimeScope scope;
  xbtest::TempDir dir{"devices-retax"};
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  std::shared_ptr<RecordingRetax> fake = std::make_shared<RecordingRetax>();
  std::shared_ptr<FileRawPrinter> printer = std::make_shared<FileRawPrinter>();
  std::shared_ptr<xb::EmptyObject> form = std::make_shared<xb::EmptyObject>();
  std::shared_ptr<tlretax> d = std::make_shared<tlretax>();
  Env() {
    xb::os::setDefaultFolder(dir.str());
    xb::setPresenter(shown);
    // The lambda keeps a pointer to this Env, which is why the destructor has to clear the factory
    // and why an Env must stay where it was built.
    setRetaxFactory([this] { return fake; });
    setRawPrinter(printer);
    set("r_kasa", Value::character("01"));
    set("r_prfm", Value::character("TM300"));
    set("r_orez", Value::logical(true));
    set("r_poldl", Value::logical(false));
    set("r_typuct", Value::number(1));
    set("r_desm", Value::number(2));
    set("r_port", Value::character("COM2"));
    set("dph1", Value::number(10));
    set("dph2", Value::number(20));
    set("e_region", Value::character("SK"));
    set("f_drc", Value::character("SK2020123456"));
    form->addProperty("typfiskal", Value::character("RETAX"));
    auto fa = std::make_shared<xb::EmptyObject>();
    fa->addProperty("partner", Value::character("P1"));
    form->addProperty("fa", Value::object(fa));
    // Settings and owner are in place before Init(). Tests still change public variables such as
    // r_prfm or r_port after construction, and the expected output follows the new values, so
    // printing must read them when it runs.
    d->owner = form;
    d->Init();
    lines({{"Chlieb", "000001", 1, 11, 10}});
  }
  // Runs before any member is destroyed, so neither global hook is left pointing at this Env's
  // objects between tests.
  ~Env() {
    setRetaxFactory(nullptr);
    setRawPrinter(nullptr);
  }
  // Can be called again for the same name to override a default from the constructor.
  static void set(const char* name, Value v) { xb::vars().declarePublic(name).value = std::move(v); }
  // Replaces the sale's items; each tuple is name, stock number, quantity, price with VAT and VAT
  // rate. It does not touch the totals, so a test that changes the items must also call sale()
  // with matching sums.
  void lines(const std::vector<std::tuple<std::string, std::string, double, double, double>>& rows) {
    auto& s = xb::session();
    // The constructor has already opened skv with the default item, so a second call must close
    // that alias before it creates the cursor again.
    if (s.used("skv")) s.closeAlias("skv");
    using xb::dbf::field;
    auto& c = s.createCursor("skv", {field("druh", 'C', 30), field("sklcis", 'C', 6), field("mnozstvo", 'N', 10, 3),
                                     field("cenasdph", 'N', 10, 2), field("cena", 'N', 10, 3), field("dan", 'N', 5, 2),
                                     field("mer_jed", 'C', 3), field("stcena", 'N', 10, 3), field("p_zl", 'N', 5, 1),
                                     field("balenie", 'C', 5)});
    // The net price is derived from the gross one: 11 at 10 % gives 11 / 1.10 = 10. The last three
    // fields are left unset.
    for (const auto& [druh, skl, q, price, dan] : rows)
      c.append({{0, Value::character(druh)}, {1, Value::character(skl)}, {2, Value::number(q)},
                {3, Value::number(price)}, {4, Value::number(price / (1 + dan / 100))}, {5, Value::number(dan)},
                {6, Value::character("ks")}});
  }
  // Sets the base and VAT of rate 1 directly. The receipt total is their sum, so sale(10, 1) must
  // print as 11.
  void sale(double base1, double vat1) {
    d->n_cena1 = base1;
    d->n_dan1 = vat1;
  }
  // Flattens each message box to "text|type|title", so that one string comparison checks all three
  // parts.
  std::vector<std::string> boxes() const {
    std::vector<std::string> r;
    for (const auto& s : shown->shown)
      if (s.kind == "MESSAGEBOX") r.push_back(s.text + "|" + std::to_string(s.type) + "|" + s.title);
    return r;
  }
  bool waited(const std::string& text) const {
    for (const auto& s : shown->shown)
      if (s.kind == "WAIT" && s.text == text) return true;
    return false;
  }
  // Returns the bytes of the calls with this name, in call order. Numeric arguments are dropped;
  // tests that need them read fake->calls.
  std::vector<std::string> pieces(const char* name) const {
    std::vector<std::string> r;
    for (const auto& c : fake->calls)
      if (c.name == name) r.push_back(c.bytes);
    return r;
  }
};

}  // namespace

// The six paragon calls are, in order, title, heading, the single item, the rule, rate 2 and rate
// 1. The indexes into c below depend on that order, so an extra piece shifts all later checks.
TEST(RetaxFiscal, RollReceiptCallsTheModuleInOrder) {
  Env e;
  e.sale(10, 1);
  ASSERT_TRUE(e.d->tlacfis());
  EXPECT_EQ(e.fake->names(),
            (std::vector<std::string>{"hlavicka", "paragon", "paragon", "paragon", "paragon", "paragon", "paragon",
                                      "parsum1", "parsum2", "pataparagon", "otvor_zasuvku", "strihni"}));
  const auto& c = e.fake->calls;
  EXPECT_EQ(c[0].bytes, e.d->cdatum);
  EXPECT_EQ(c[0].bytes, xb::dtos(xb::today()));
  EXPECT_EQ(c[1].bytes.substr(0, 3), ESC + "!" + B(1));
  EXPECT_NE(c[2].bytes.find(W("Názov")), std::string::npos);  // the heading piece
  // The columns add up to the 40 of the paper: name 21, rate 3, quantity 7, a space, amount 8.
  EXPECT_EQ(c[3].bytes, xb::padr("Chlieb", 21) + "10 " + "   1.00" + " " + "   11.00" + CRLF);
  EXPECT_EQ(c[4].bytes, std::string(40, '-') + CRLF);  // the closing rule
  EXPECT_EQ(c[5].bytes, "");                           // rate 2, sent though empty
  EXPECT_EQ(c[6].bytes, "  bez DPH 10%     10.00  DPH 10%    1.00" + CRLF + std::string(40, '-') + CRLF);
  EXPECT_EQ(c[7].bytes, W("Zaplatené celkom"));
  EXPECT_EQ(c[7].number, 11);
  // Base 10 plus VAT 1 reaches the module as the gross 11. gt3 stays 0 here and is filled only for
  // a refund.
  EXPECT_EQ(e.fake->parsum1_suma, 11);
  EXPECT_EQ(e.fake->parsum2_gt2, 11);
  EXPECT_EQ(e.fake->parsum2_gt3, 0);
  EXPECT_EQ(e.fake->parsum2_dph6, 11);
  const std::string foot = c[9].bytes;
  EXPECT_NE(foot.find(std::string(14, ' ') + "- DAKUJEME -" + std::string(14, ' ')), std::string::npos);
  // Guards the next line: with a shorter footer, size() - 5 would wrap around and substr would
  // throw.
  ASSERT_GE(foot.size(), 5u);
  EXPECT_EQ(foot.substr(foot.size() - 5), ESC + "p" + B(1) + B(20) + B(80));
  EXPECT_EQ(c[11].number, 5);
  EXPECT_EQ(c[11].bytes, "cutter");
  // The port number comes from the digit in r_port, here COM2.
  EXPECT_EQ(e.fake->komunikacny_port, 2);
  EXPECT_TRUE(e.waited("Tržba bola zapísaná do fiškálnej pamäte..."));
  EXPECT_TRUE(e.boxes().empty());
  // The module object must be let go after the receipt, both as a member of the device and as a
  // public variable.
  EXPECT_FALSE(e.d->hasMember("RETAX"));
  EXPECT_FALSE(xb::vars().exists("retax"));
  EXPECT_TRUE(e.printer->jobs.empty());  // nothing raw
}

// Makes one chosen call answer 171 and checks where the receipt stops. A failure in paragon or
// parsum2 voids it and returns false. Once parsum2 has succeeded, a failing footer still reports a
// box and calls zneplat, but the result is true and the drawer and cutter run.
TEST(RetaxFiscal, FailedCalls) {
  const std::string box = "Chyba modulu|16|Porucha komunikácie s FM";
  struct Case {
    const char* method;
    int nth;
    bool result;
    std::vector<std::string> mustHave, mustNot;
  } cases[] = {
      {"paragon", 1, false, {"zneplat"}, {"parsum1", "parsum2", "pataparagon", "otvor_zasuvku"}},
      {"parsum2", 1, false, {"parsum1", "zneplat"}, {"pataparagon", "otvor_zasuvku", "strihni"}},
      {"pataparagon", 1, true, {"zneplat", "otvor_zasuvku", "strihni"}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.method);
    Env e;
    e.sale(10, 1);
    e.fake->script = {{k.method, k.nth, 171}};
    EXPECT_EQ(e.d->tlacfis(), k.result);
    // Compares the whole list, so a second box for the same failure would break the test too.
    EXPECT_EQ(e.boxes(), std::vector<std::string>{box});
    auto names = e.fake->names();
    auto count = [&](const std::string& n) { return std::count(names.begin(), names.end(), n); };
    for (const auto& n : k.mustHave) EXPECT_GE(count(n), 1) << n;
    for (const auto& n : k.mustNot) EXPECT_EQ(count(n), 0) << n;
    if (std::string(k.method) == "paragon") EXPECT_EQ(count("paragon"), 2);  // the heading is still sent, no item
    // Release of the module is checked in every case, including those that end early.
    EXPECT_FALSE(e.d->hasMember("RETAX"));
    EXPECT_FALSE(xb::vars().exists("retax"));
  }
}

// A refund has a negative total: -50 goes out as gt2 unchanged, and its positive amount 50 as gt3.
TEST(RetaxFiscal, RefundAndMissingModule) {
  Env e;
  e.sale(-50, 0);
  ASSERT_TRUE(e.d->tlacfis());
  EXPECT_EQ(e.fake->parsum2_gt3, 50);
  EXPECT_EQ(e.fake->parsum2_gt2, -50);
  EXPECT_EQ(e.d->n_gt3, 50);

  // No module registered: the receipt fails with the reason shown.
  Env none;
  // Has to follow the construction of none, because that constructor registers its own fake again.
  setRetaxFactory(nullptr);
  none.sale(10, 1);
  EXPECT_FALSE(none.d->tlacfis());
  ASSERT_FALSE(none.boxes().empty());
  EXPECT_NE(none.boxes()[0].find("nie je pripojený"), std::string::npos);
}

// Setting luver sends the receipt as one raw job, with no call to the fiscal module. With no
// register row present, the job goes to the name in r_port. The region changes only the thank-you
// line among the parts checked here.
TEST(RetaxRaw, CardReceiptBytesAndPrinterChoice) {
  for (const char* region : {"SK", "CZ"}) {
    SCOPED_TRACE(region);
    Env e;
    Env::set("e_region", Value::character(region));
    Env::set("r_prsek", Value::character("TM300"));
    Env::set("r_port", Value::character("LPT1"));
    e.d->luver = true;
    e.d->tl_doklad = "77";
    e.sale(10, 1);
    ASSERT_TRUE(e.d->tlacfis());
    EXPECT_TRUE(e.fake->calls.empty());
    ASSERT_EQ(e.printer->jobs.size(), 1u);
    EXPECT_EQ(e.printer->jobs[0].printer, "LPT1");
    const std::string& job = e.printer->jobs[0].bytes;
    // The document number takes ten places: "77" and eight spaces.
    std::string title = ESC + "!" + B(1) + W("IČ DPH SK2020123456        PLATBA KARTOU" + LFCR + "Doklad č. 77" +
                                            std::string(8, ' ') + "    Dátum " + today() + LFCR);
    EXPECT_EQ(job.substr(0, title.size()), title);
    // Text 16, gap 14 and amount 10 make the full 40 columns.
    std::string total = std::string(30, char(20)) + LFCR + W("Zaplatené celkom") + std::string(14, ' ') + "     11.00" + LFCR;
    EXPECT_NE(job.find(total), std::string::npos);
    std::string thanks = std::string(region) == "CZ" ? "- ĎĚKUJEME -" : "- DAKUJEME -";
    EXPECT_NE(job.find(W(xb::padc(thanks, 40) + LFCR)), std::string::npos);
    // Five feeds move the last text past the blade before ESC i, the ESC/POS cut command.
    std::string end = rep(LFCR, 5) + ESC + "i";
    EXPECT_EQ(job.substr(job.size() - end.size()), end);
    EXPECT_EQ(job.find(ESC + "p" + B(1)), std::string::npos);  // no drawer pulse on raw receipts
  }
}

// The row whose kasa matches r_kasa takes precedence over r_port: its prn_sek names the printer
// and its logo1 is printed.
TEST(RetaxRaw, PrinterNameFromTheRegisterRowAndAFailedJob) {
  Env e;
  xb::createTableWithRows(e.dir.str("s_kasy.dbf"),
                          {xb::dbf::field("kasa", 'C', 5), xb::dbf::field("logo1", 'C', 40),
                           xb::dbf::field("prn_sek", 'C', 40)},
                          {{Value::character("01"), Value::character("OBCHOD"), Value::character("Pokladna-1")}});
  Env::set("r_prsek", Value::character("TM300"));
  Env::set("r_port", Value::character("LPT1"));
  e.d->luver = true;
  e.sale(10, 1);
  ASSERT_TRUE(e.d->tlacfis());
  ASSERT_EQ(e.printer->jobs.size(), 1u);
  EXPECT_EQ(e.printer->jobs[0].printer, "Pokladna-1");
  EXPECT_NE(e.printer->jobs[0].bytes.find("OBCHOD"), std::string::npos);
  // A job that cannot be submitted leaves the sale open.
  e.printer->fail = true;
  EXPECT_FALSE(e.d->tlacfis());
  ASSERT_EQ(e.boxes().size(), 1u);
  EXPECT_NE(e.boxes()[0].find("Pokladna-1"), std::string::npos);
  // Still the one job from the first receipt: a failed job is not recorded.
  EXPECT_EQ(e.printer->jobs.size(), 1u);
  // COM1 gives port 1 in fiscal mode.
  Env f;
  Env::set("r_port", Value::character("COM1"));
  f.sale(10, 1);
  ASSERT_TRUE(f.d->tlacfis());
  EXPECT_EQ(f.fake->komunikacny_port, 1);
}

// With r_prfm EPSON the receipt uses the page layout. A blank partner selects document type 2,
// whereas the next test, with a customer, gets type 1.
TEST(RetaxPage, ReceiptHeadWithoutCustomer) {
  for (bool noSetup : {false, true}) {
    SCOPED_TRACE(noSetup);
    Env e;
    Env::set("r_prfm", Value::character("EPSON"));
    Env::set("s_epsbezinit", Value::logical(noSetup));
    e.form->get("fa").obj()->set("partner", Value::character(""));
    e.d->logo_1 = "OBCHOD ABC";
    e.sale(10, 1);
    ASSERT_TRUE(e.d->tlacfis());
    EXPECT_EQ(e.d->eps_typdokl, 2);
    auto heads = e.pieces("hlavicka");
    // The first hlavicka call carries only the date; the printed head follows as a second call.
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(heads[0], e.d->cdatum);
    // Setting s_epsbezinit drops just this block. ESC C with 20 is sent either way.
    std::string setup = B(18) + ESC + "M" + ESC + "l" + B(7) + ESC + "5" + B(0);
    std::string want = (noSetup ? "" : setup) + ESC + "C" + B(20) + CRLF + "OBCHOD ABC" + CRLF + CRLF;
    EXPECT_EQ(heads[1], want);
  }
}

TEST(RetaxPage, InvoiceHeadWithCustomer) {
  for (bool withDrc : {true, false}) {
    SCOPED_TRACE(withDrc);
    Env e;
    Env::set("r_prfm", Value::character("EPSON"));
    using xb::dbf::field;
    auto& p = xb::session().createCursor("partner", {field("partner", 'C', 4), field("ico", 'C', 12),
                                                      field("drc", 'C', 14), field("nazov", 'C', 40)});
    // The key P1 equals the partner that Env puts into the form's fa object, which is how the head
    // finds this customer.
    p.append({{0, Value::character("P1")}, {1, Value::character("12345678")},
              {2, Value::character(withDrc ? "SK1111111111" : "")}, {3, Value::character("Odberatel s.r.o.")}});
    p.goTop();
    e.d->eps_cisklcislo = true;
    e.sale(10, 1);
    ASSERT_TRUE(e.d->tlacfis());
    EXPECT_EQ(e.d->eps_typdokl, 1);
    auto par = e.pieces("paragon");
    const std::string heading =
        W("Sk.č.   Predmet dodávky         M.j.  Množstvo DPH   J. cena   s DPH  C.bez DPH" + CRLF);
    bool found = false;
    // Matches only the end of a piece, because the column heading may follow other text in the
    // same call.
    for (const auto& s : par) found = found || (s.size() >= heading.size() && s.substr(s.size() - heading.size()) == heading);
    EXPECT_TRUE(found);
    // The separator stands after 4 + 34 = 38 characters, in the same column as in the line with
    // the tax number.
    const std::string sep = W(std::string(4 + 34, ' ') + "ł" + CRLF);
    ASSERT_GE(par.size(), 2u);
    if (withDrc)
      EXPECT_EQ(par[1], W(std::string(38, ' ') + "ł" + std::string(20, ' ') + "DRČ SK1111111111  " + CRLF) + sep);
    else
      EXPECT_EQ(par[1], sep);  // a single separator line
    // the item line of the page body, 80 columns
    bool item = false;
    for (const auto& s : par) item = item || (s.find("Chlieb") != std::string::npos && s.size() == 82);
    EXPECT_TRUE(item);
  }
}

TEST(RetaxRoll, NumbersAndItemWidths) {
  // str() keeps the width and gives up decimals first: 12345.68 needs eight places, so seven hold
  // 12345.7. When even the whole digits do not fit, it fills the field with asterisks.
  EXPECT_EQ(xb::str(1234.567, 7, 2), "1234.57");
  EXPECT_EQ(xb::str(12345.678, 7, 2), "12345.7");
  EXPECT_EQ(xb::str(12345678, 7, 2), "*******");
  struct Case {
    int ndesm, w;
    // The name column takes up what the quantity leaves, so every row totals 40: with no decimals
    // 24 + 3 + 4 + 1 + 8, with two 21 + 3 + 7 + 1 + 8. At zero decimals 2.5 prints as 3, yet the
    // amount stays 2.5 x 1.2 = 3.00.
    std::string q;
  } cases[] = {{0, 24, "   3"}, {1, 22, "   2.5"}, {2, 21, "   2.50"}, {3, 21, "  2.500"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.ndesm);
    Env e;
    Env::set("r_desm", Value::number(k.ndesm));
    e.lines({{"Chlieb", "000001", 2.5, 1.2, 10}});
    e.sale(2.73, 0.27);
    ASSERT_TRUE(e.d->tlacfis());
    const std::string item = e.fake->calls[3].bytes;
    EXPECT_EQ(item, xb::padr("Chlieb", k.w) + "10 " + k.q + " " + "    3.00" + CRLF);
    EXPECT_EQ(item.size(), 42u);
  }
  // TM256, two lines per item: the first stays 40 wide, the second is 56.
  Env e;
  Env::set("r_prfm", Value::character("TM256"));
  Env::set("r_typuct", Value::number(2));
  e.sale(10, 1);
  ASSERT_TRUE(e.d->tlacfis());
  EXPECT_EQ(e.d->tl_sirka, 56);
  const std::string item = e.fake->calls[3].bytes;
  size_t cut = item.find(CRLF);
  ASSERT_NE(cut, std::string::npos);
  EXPECT_EQ(cut, 40u);
  // The 4 stands for the two CRLF pairs, one after each line.
  EXPECT_EQ(item.size() - cut - 4, 56u);
}

// Sales are summed per item for today: 1 + 2 = 3 pieces, and 3 x 1.20 = 3.60. The receipt of goods
// (P) and yesterday's sale stay out. With an empty table the report is still printed, with a total
// of 0.00.
TEST(RetaxPlu, DayReportOverMovements) {
  for (bool sales : {true, false}) {
    SCOPED_TRACE(sales);
    Env e;
    using xb::dbf::field;
    std::vector<std::vector<Value>> rows;
    int32_t d = xb::today();
    if (sales)
      rows = {{Value::character("1"), Value::character("Chlieb"), Value::number(1), Value::number(1.2),
               Value::character("V"), Value::character("02"), Value::date(d)},
              {Value::character("1"), Value::character("Chlieb"), Value::number(2), Value::number(1.2),
               Value::character("V"), Value::character("02"), Value::date(d)},
              {Value::character("2"), Value::character("Prijem"), Value::number(5), Value::number(1),
               Value::character("P"), Value::character("01"), Value::date(d)},
              {Value::character("1"), Value::character("Chlieb"), Value::number(9), Value::number(1.2),
               Value::character("V"), Value::character("02"), Value::date(d - 1)}};
    xb::createTableWithRows(e.dir.str("spohyby.dbf"),
                            {field("skl_cislo", 'C', 6), field("druh", 'C', 30), field("mnozstvo", 'N', 10, 3),
                             field("pr_cenadph", 'N', 10, 2), field("pr_vyd", 'C', 1), field("druh_poh", 'C', 2),
                             field("datum", 'D')},
                            rows);
    e.d->plu_sum();
    ASSERT_EQ(e.printer->jobs.size(), 1u);
    const std::string& job = e.printer->jobs[0].bytes;
    EXPECT_EQ(job.substr(0, 2 + 13 + 2 + 6 + 10), LFCR + "UZAVIERKA PLU" + LFCR + W("Dátum ") + today());
    const std::string line = xb::padr("Chlieb", 32) + "    3.00" + CRLF;
    EXPECT_EQ(job.find(line) != std::string::npos, sales);
    EXPECT_NE(job.find("Celkom s DPH" + std::string(17, ' ') + (sales ? "      3.60" : "      0.00") + CRLF +
                       std::string(40, '-')),
              std::string::npos);
    // The working cursor must be closed afterwards, whether or not there were sales.
    EXPECT_FALSE(xb::session().used("_predaj"));
  }
}

// The printer name must arrive as one argument and the job through standard input, both unchanged.
// The name and the data therefore contain spaces, semicolons, a zero byte and a byte above 127.
TEST(RawPrinterLp, JobGoesToLpByArgumentVector) {
  xbtest::TempDir dir{"devices-lp"};
  // A stand-in for lp that records its arguments and the job's bytes.
  const std::string script = dir.str("lp");
  {
    // The inner block closes the stream, so the script is completely written before it is run.
    std::ofstream out(script);
    // The script reads all its input before it exits, and returns 3 when its second argument, the
    // name after -d, is "broken".
    out << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << dir.str("args") << "\"\ncat > \""
        << dir.str("job") << "\"\n[ \"$2\" = broken ] && exit 3\nexit 0\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  LpRawPrinter lp;
  lp.program = script;
  // Built in parts because a string made from a plain literal would end at the zero byte.
  const std::string bytes = std::string("\x1b!\x01", 3) + "K\xe1; rm -rf x" + std::string(1, '\0') + "\n\r";
  lp.start("Pokladna 1; echo");
  lp.write(bytes);
  std::string err;
  ASSERT_TRUE(lp.end(err)) << err;
  std::ifstream a(dir.str("args")), j(dir.str("job"), std::ios::binary);
  std::stringstream as, js;
  as << a.rdbuf();
  js << j.rdbuf();
  EXPECT_EQ(as.str(), "-d\nPokladna 1; echo\n-o\nraw\n");
  EXPECT_EQ(js.str(), bytes);
  // The default printer: no -d.
  lp.start("");
  lp.write("x");
  ASSERT_TRUE(lp.end(err));
  std::ifstream a2(dir.str("args"));
  std::stringstream as2;
  as2 << a2.rdbuf();
  EXPECT_EQ(as2.str(), "-o\nraw\n");
  // A job the spooler refuses is a failure with a reason.
  lp.start("broken");
  lp.write("x");
  EXPECT_FALSE(lp.end(err));
  EXPECT_NE(err.find("broken"), std::string::npos);
  // A program that cannot be started must also come back as false with a message from end(), not
  // as a silent success.
  lp.program = dir.str("missing-lp");
  lp.start("P");
  EXPECT_FALSE(lp.end(err));
  EXPECT_FALSE(err.empty());
}

// With lnofm set, the title and the total line depend on region and e_eurfaz together: SK with 2
// prints the sum in EUR followed by a rule, while CZ with the same 2 keeps the one-line total in
// Kč.
TEST(RetaxRaw, RegisterWithoutFiscalModuleTitlesAndTotals) {
  struct Case {
    const char* region;
    double eurfaz;
    std::string title, total;
  } cases[] = {
      {"CZ", 2, "DIČ SK2020123456    " "     POKLADNÍ DOKLAD" "\n\r" "IČO ", "Hotovost celkem (Kč)       " "        11.00"},
      {"SK", 1, "DIČ SK2020123456    " "POKLADNIČNÝ DOKLAD" "\n\r" "Doklad č. ", "Hotovost                   " "        11.00"},
      {"SK", 2, "DIČ SK2020123456    " "POKLADNIČNÝ DOKLAD", "                     spolu:    11.00 EUR\r\n" + std::string(40, '-')},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.region) + std::to_string(k.eurfaz));
    Env e;
    Env::set("e_region", Value::character(k.region));
    Env::set("e_eurfaz", Value::number(k.eurfaz));
    e.d->lnofm = true;  // prints raw even with luver clear
    e.sale(10, 1);
    ASSERT_TRUE(e.d->tlacfis());
    EXPECT_TRUE(e.fake->calls.empty());
    ASSERT_EQ(e.printer->jobs.size(), 1u);
    const std::string& job = e.printer->jobs[0].bytes;
    // The length is measured after W, since conversion can change the number of bytes; the 3 is
    // the leading ESC ! command.
    EXPECT_EQ(job.substr(0, 3 + W(k.title).size()), ESC + "!" + B(1) + W(k.title));
    EXPECT_NE(job.find(W(k.total)), std::string::npos);
  }
}

TEST(RetaxRoll, EmphasisedEndingAndFailedHead) {
  Env e;
  Env::set("r_poldl", Value::logical(true));  // tm_zahus
  e.lines({{"Chlieb", "000001", 1, 11, 10}, {"Rozok", "000002", 2, 0.5, 10}});
  // Matches the items: 11 + 2 x 0.50 = 12.00, which is 10.91 + 1.09.
  e.sale(10.91, 1.09);
  e.d->n_cena0 = 0;
  ASSERT_TRUE(e.d->tlacfis());
#ifndef XB_DEVELOPMENT_BUILD
  EXPECT_FALSE(e.d->ltest);  // no test output outside a development build
#endif
  auto par = e.pieces("paragon");
  ASSERT_EQ(par.size(), 6u);  // title, heading, two items, rate 2, rate 1 (no rules)
  // 129 is 1 + 128, so the closing command returns to mode 1, the one the receipt title starts
  // with.
  const std::string on = ESC + "!" + B(129), off = ESC + "!" + B(1) + CRLF;
  EXPECT_EQ(par[2].find(on), std::string::npos);  // only the last item is emphasised
  EXPECT_EQ(par[3].substr(0, 3), on);
  EXPECT_EQ(par[3].substr(par[3].size() - 5), off);
  EXPECT_EQ(par[4], "");
  EXPECT_EQ(par[5], on + "  bez DPH 10%     10.91  DPH 10%    1.09" + off);

  // A failing head call: both head pieces still go, then the receipt stops.
  Env f;
  f.fake->script = {{"hlavicka", 1, 171}};
  f.sale(10, 1);
  EXPECT_FALSE(f.d->tlacfis());
  // zneplat comes directly after the failed call, ahead of the two remaining head pieces, and no
  // item or total follows.
  EXPECT_EQ(f.fake->names(), (std::vector<std::string>{"hlavicka", "zneplat", "paragon", "paragon"}));
}

// A blank logo1 in the register row makes r_logo.mem replace the whole set. The two sources are
// not mixed: logo_2 ends up empty although the row holds "RIADOK 2", and the footer comes from the
// file as well.
TEST(RetaxRoll, OlderSettingsFileWhenTheRowHasNoLogo) {
  Env e;
  xb::createTableWithRows(e.dir.str("s_kasy.dbf"),
                          {xb::dbf::field("kasa", 'C', 5), xb::dbf::field("logo1", 'C', 40),
                           xb::dbf::field("logo2", 'C', 40), xb::dbf::field("pata1", 'C', 40)},
                          {{Value::character("01"), Value::character(""), Value::character("RIADOK 2"),
                            Value::character("PATA Z RIADKU")}});
  std::vector<xb::MemEntry> m = {{"r_l1", Value::character("Z PAMATE"), nullptr},
                                 {"r_l2", Value::character(""), nullptr},
                                 {"r_lp1", Value::character("Vdaka"), nullptr},
                                 {"r_lbo", Value::logical(false), nullptr}};
  xb::saveMemEntries(e.dir.str("r_logo.mem"), m);
  e.sale(10, 1);
  ASSERT_TRUE(e.d->tlacfis());
  EXPECT_EQ(e.d->logo_1, "Z PAMATE");
  EXPECT_EQ(e.d->logo_2, "");
  EXPECT_EQ(e.d->pata_1, "Vdaka");
  EXPECT_NE(e.fake->calls[1].bytes.find("Z PAMATE" + CRLF), std::string::npos);
  EXPECT_NE(e.pieces("pataparagon")[0].find("Vdaka"), std::string::npos);
}

// Compares the complete job, so any change in spacing or line endings shows up. The printer is the
// argument of plu_sum() if given, otherwise r_port; a COM port yields an empty name, which
// LpRawPrinter treats as the default printer.
TEST(RetaxPlu, ExactBytesOfOneSaleAnEmptyDayAndThePrinterChosen) {
  using xb::dbf::field;
  const int32_t day = xb::makeDate(2026, 12, 28);
  const std::vector<xb::FieldDef> fields = {field("skl_cislo", 'C', 6),  field("druh", 'C', 40),
                                            field("mnozstvo", 'N', 10, 3), field("pr_cenadph", 'N', 10, 2),
                                            field("pr_vyd", 'C', 1),       field("druh_poh", 'C', 2),
                                            field("datum", 'D')};
  const std::string rule = std::string(40, '-') + CRLF;
  struct Case {
    bool sale;
    const char* port;
    const char* sek;
    const char* printer;
  } cases[] = {{true, "COM1", "", ""}, {false, "POS58", "", "POS58"}, {true, "POS58", "KARTY", "KARTY"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printer);
    Env e;
    // A fixed clock keeps the printed date and time constant and decides which movements count as
    // today's.
    xb::rt().clock.setFixed(xb::makeDatetime(2026, 12, 28, 18, 5, 7));
    Env::set("r_prcp", Value::character("1250"));
    Env::set("r_pospap", Value::number(2));
    Env::set("r_port", Value::character(c.port));
    std::vector<std::vector<Value>> rows;
    if (c.sale)
      rows = {{Value::character("000001"), Value::character("Rohlik"), Value::number(1.5), Value::number(0.10),
               Value::character("V"), Value::character("02"), Value::date(day)},
              // a sale of another day and a receipt of this one are not in the report
              {Value::character("000001"), Value::character("Rohlik"), Value::number(4), Value::number(0.10),
               Value::character("V"), Value::character("02"), Value::date(day - 1)},
              {Value::character("000002"), Value::character("Muka"), Value::number(4), Value::number(1),
               Value::character("P"), Value::character("01"), Value::date(day)}};
    xb::createTableWithRows(e.dir.str("spohyby.dbf"), fields, rows);
    e.d->plu_sum(c.sek);
    ASSERT_EQ(e.printer->jobs.size(), 1u);
    EXPECT_EQ(e.printer->jobs[0].printer, c.printer);
    std::string expected = LFCR + "UZAVIERKA PLU" + LFCR + W("Dátum ") + "28.12.2026" + CRLF + CRLF +
                           "Vytlacene: 28.12.2026 18:05:07" + CRLF + CRLF + W("Názov") + std::string(26, ' ') +
                           "Mnozstvo" + CRLF + rule;
    if (c.sale) expected += xb::padr("Rohlik", 32) + "    1.50" + CRLF;
    // The total is 1.5 x 0.10 = 0.15. On a day without sales the two rules stand directly under
    // each other.
    expected += rule + "Celkom s DPH" + std::string(17, ' ') + (c.sale ? "      0.15" : "      0.00") + CRLF + rule +
                CRLF + CRLF + rep(LFCR, 3) + rep(LFCR, 2) + ESC + "i";
    EXPECT_EQ(e.printer->jobs[0].bytes, expected);
  }
}
