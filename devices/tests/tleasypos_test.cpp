/*
 * Runs the receipt driver against a simulated file service and a scripted byte library, and
 * compares what it sends byte for byte. Env replaces the process-wide exchange waits: each sleep
 * of the driver advances a fake clock and then steps the service, which takes IN.DAT and leaves
 * OUT.DAT, so long time-outs cost no real time. Settings, register rows and mem files have to be
 * in place before driver(), because it calls Init, and the sale rows before tldoklad(). Tests of
 * the direct path install a Recording through setEposLibrary instead. Env's destructor restores
 * the waits and drops the library, so that no test sees another's state.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "devices/tests/exchange_dir.h"
#include "devices/tleasypos.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/data/commands.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/memfile.h"
#include "xbase/vars/vars.h"

using namespace trav;
using xb::Value;
namespace fs = std::filesystem;

namespace {

const std::string CRLF = "\r\n";

// Binary mode keeps CR LF as stored, which the exact comparisons depend on. A file that can't be
// opened reads as an empty string.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
void writeFile(const fs::path& p, const std::string& s) {
  std::ofstream out(p, std::ios::binary);
  out << s;
}

std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// The module's file service, stepped from the driver's waits (the test's clock
// runs only while the driver waits): takes IN.DAT and answers OUT.DAT.
struct Service {
  fs::path dir;
  // One answer per command, used from the front. While the queue is empty the service leaves
  // IN.DAT alone, which is how a test gets a service that doesn't respond.
  std::deque<std::string> answers;
  std::vector<std::string> taken;
  bool take = true;
  std::string replaceWith;  // after taking, another register's IN.DAT appears
  void step() {
    // The error_code overload keeps exists() from throwing inside the driver's sleep.
    std::error_code ec;
    // An OUT.DAT still lying there means the driver hasn't picked up the last answer, so the next
    // command waits and no answer is overwritten.
    if (!take || !fs::exists(dir / "IN.DAT", ec) || fs::exists(dir / "OUT.DAT", ec)) return;
    if (answers.empty()) return;
    taken.push_back(readFile(dir / "IN.DAT"));
    fs::remove(dir / "IN.DAT");
    // The answer isn't popped here, so later steps take the replacement and write it again;
    // between steps IN.DAT always holds the other register's text.
    if (!replaceWith.empty()) {
      writeFile(dir / "IN.DAT", replaceWith);
      return;  // and never answers
    }
    writeFile(dir / "OUT.DAT", answers.front());
    answers.pop_front();
  }
};

// The hooks set in the constructor capture this, so an Env must stay where it was built, and its
// destructor has to put the old waits back before the object is gone.
struct Env {
  xb::RuntimeScope scope;
  std::unique_ptr<xbtest::TempDir> owned = devtest::exchangeSafeDir("devices-epos");
  xbtest::TempDir& dir = *owned;
  fs::path folder;
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  Service service;
  int64_t clock = 0;
  int sleeps = 0;
  ExchangeWaits saved = exchangeWaits();
  Env() {
    folder = dir.path() / "exchange";
    fs::create_directories(folder);
    service.dir = folder;
    xb::os::setDefaultFolder(dir.str());
    xb::setPresenter(shown);
    auto& w = exchangeWaits();
    // Time stands still unless the driver sleeps. A driver loop that watched the clock without
    // sleeping would never end here.
    w.nowMs = [this] { return clock; };
    // The clock moves before the service steps, so an answer becomes visible at the end of the
    // sleep in which it was made.
    w.sleepMs = [this](int ms) {
      clock += ms;
      ++sleeps;
      service.step();
    };
    // No key is ever pressed, so waits that a key could cut short run their full length.
    w.keyPressed = [] { return false; };
    auto& v = xb::vars();
    v.declarePublic("r_kasa").value = Value::character("K1");
    v.declarePublic("r_share").value = Value::logical(true);
    v.declarePublic("r_port").value = Value::character(folder.string());
    v.declarePublic("s_hodph").value = Value::logical(true);
    v.declarePublic("s_zls").value = Value::number(0);
    v.declarePublic("dph1").value = Value::number(10);
    v.declarePublic("dph2").value = Value::number(20);
    xb::createTableWithRows(dir / "s_kasy.dbf",
                            {xb::dbf::field("KASA", 'C', 5), xb::dbf::field("PRFM", 'C', 10),
                             xb::dbf::field("TYPUCT", 'N', 1), xb::dbf::field("POCDESM", 'N', 1),
                             xb::dbf::field("POSPAP", 'N', 2), xb::dbf::field("OREZ", 'L', 1),
                             xb::dbf::field("PAPIER", 'N', 1), xb::dbf::field("TMHLPRED", 'L', 1),
                             xb::dbf::field("LPOKL", 'L', 1)},
                            {{Value::character("K1"), Value::character("TM300"), Value::number(1), Value::number(2),
                              Value::number(8), Value::logical(true), Value::number(1), Value::logical(true),
                              Value::logical(false)}});
  }
  ~Env() {
    exchangeWaits() = saved;
    setEposLibrary(nullptr);
  }
  // Fills skv from tuples of name, quantity, price and dan. The price goes into both cenasdph and
  // cena, so the expected figure is the same whichever of the two the driver uses; sklcis and
  // mer_jed aren't set.
  void lines(const std::vector<std::tuple<std::string, double, double, double>>& rows) {
    auto& c = xb::session().createCursor(
        "skv", {xb::dbf::field("druh", 'C', 20), xb::dbf::field("sklcis", 'C', 6), xb::dbf::field("mnozstvo", 'N', 10, 3),
                xb::dbf::field("cenasdph", 'N', 10, 2), xb::dbf::field("cena", 'N', 10, 4),
                xb::dbf::field("dan", 'N', 5, 2), xb::dbf::field("mer_jed", 'C', 3)});
    for (const auto& [druh, q, price, dan] : rows)
      c.append({{0, Value::character(druh)}, {2, Value::number(q)}, {3, Value::number(price)},
                {4, Value::number(price)}, {5, Value::number(dan)}});
  }
  // Init runs here, so variables and tables changed afterwards may come too late. The preset
  // amounts describe a card payment of 100 with a discount of 10, which ends as K;0.00;90.00;0.00;
  // tests that want cash set n_karta and n_zlava1 to 0.
  template <class T = tleasypos>
  std::shared_ptr<T> driver() {
    auto d = std::make_shared<T>();
    d->Init();
    d->n_celkom = 100;
    d->n_karta = 100;
    d->n_zlava1 = 10;
    d->n_zlavaperc = 10;
    return d;
  }
  // Flattens message boxes to text|type|title and leaves out whatever else the presenter recorded,
  // so order and number of boxes can be compared in one go.
  std::vector<std::string> boxes() const {
    std::vector<std::string> r;
    for (const auto& s : shown->shown)
      if (s.kind == "MESSAGEBOX") r.push_back(s.text + "|" + std::to_string(s.type) + "|" + s.title);
    return r;
  }
};

// The receipt for one Chlieb at 100 with driver()'s amounts: total 100.00, discount 10.00, card
// 100 - 10 = 90.00. Both queries close it, so their results come back in the same answer.
const std::string kReceipt = "U1;Karta\r\nU9;\r\nS;0\r\nL;1.00;100.00;D;Chlieb\r\nT;" + std::string(40, '-') +
                             "\r\nT;Celkom s DPH  :" + std::string(18, ' ') +
                             "100.00\r\nLM;1;10.00;D;Zlava 10% (I)\r\nK;0.00;90.00;0.00\r\nIV;40\r\nIV;15\r\n";
// Both headers hold 13 pairs of B;13 and B;10: 1 + 12 here, 1 + 8 + 4 in the euro one. The euro
// header has an empty line after the ninth pair, where the added CR LF meets the one that starts
// the next pair.
const std::string kNextHeader =
    "B;13\r\nB;10" + repeat("\r\nB;13\r\nB;10", 12) + "\r\nB;27\r\nB;105\r\n";
// The euro driver's header: the feed, a line end, then the header lines.
const std::string kNewHeader = "B;13\r\nB;10" + repeat("\r\nB;13\r\nB;10", 8) + "\r\n" +
                               repeat("\r\nB;13\r\nB;10", 4) + "\r\nB;27\r\nB;105\r\n";

}  // namespace

TEST(EposFile, ReceiptExchangeAndNextHeader) {
  Env e;
  e.lines({{"Chlieb", 1, 100, 10}});
  // The first answer carries the query results, the second accepts the separately sent header.
  // 0057 has to arrive as the number 57.
  e.service.answers = {"OK IV;40=0057 IV;15=1", "OK"};
  auto d = e.driver();
  EXPECT_FALSE(d->ldirect);
  ASSERT_TRUE(d->tldoklad());
  EXPECT_EQ(d->c_doklad, 57);
  ASSERT_EQ(e.service.taken.size(), 2u);
  EXPECT_EQ(e.service.taken[0], kReceipt);
  EXPECT_EQ(readFile(e.folder / "IN.TXT"), kNextHeader);  // IN.TXT: the copy of the last command
  EXPECT_EQ(e.service.taken[1], kNextHeader);
  EXPECT_FALSE(fs::exists(e.folder / "OUT.DAT"));
  EXPECT_TRUE(e.boxes().empty());
}

TEST(EposFile, FailedReceipts) {
  // The box texts are put together from fail1, the reason in brackets and tail, so the cases
  // differ just in the reason.
  const std::string fail1 = "Chyba komunikácie s FM ";
  const std::string tail = "...|16|Komunikácia s Easy-POS.96";
  const std::string porucha = "Porucha komunikacie s FM, doklad nebude zaradeny|64|Komunikácia s Easy-POS.96";
  struct Case {
    const char* name;
    std::vector<std::string> answers;
    bool take;
    bool occupied;
    std::vector<std::string> boxes;
  } cases[] = {
      {"state 0", {"OK IV;40=0057 IV;15=0"}, true, false, {}},
      {"lower case", {"ok"}, true, false, {fail1 + "(ok)" + tail, porucha}},
      {"no answer", {}, true, false, {fail1 + "(neodpovedá)" + tail, porucha}},
      {"never taken", {}, false, true, {fail1 + "()" + tail, porucha}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Env per case gives each one an empty folder, a clock at 0 and no boxes from the case
    // before.
    Env e;
    e.lines({{"Chlieb", 1, 100, 10}});
    e.service.answers = {c.answers.begin(), c.answers.end()};
    e.service.take = c.take;
    if (c.occupied) writeFile(e.folder / "IN.DAT", "another register");
    auto d = e.driver();
    EXPECT_FALSE(d->tldoklad());
    EXPECT_EQ(e.boxes(), c.boxes);
    if (c.occupied) {
      // Another register's command is never overwritten or withdrawn.
      EXPECT_EQ(readFile(e.folder / "IN.DAT"), "another register");
      // At least 59 × 2000 = 118000 ms on the fake clock: the driver keeps trying for about two
      // minutes before it gives up on an occupied folder.
      EXPECT_GE(e.clock, 59 * 2000);
    } else {
      // The driver withdraws its own command after a failure, so the service can't carry it out
      // later.
      EXPECT_FALSE(fs::exists(e.folder / "IN.DAT"));
    }
    if (std::string(c.name) == "no answer") {
      // The 6000 checks are paced by the poll interval, not back to back.
      EXPECT_GE(e.clock, 5999 * 10);
      // Upper bound 6001 × 10 + 2000 = 62010 ms; the extra 2 s leaves room for waits outside the
      // checks.
      EXPECT_LT(e.clock, 6001 * 10 + 2000);
    }
  }
}

// When the time runs out, IN.DAT is no longer the command this driver wrote. It has to be left as
// it is, or the other register would lose its receipt.
TEST(EposFile, TimeOutLeavesAReplacedCommand) {
  Env e;
  e.lines({{"Chlieb", 1, 100, 10}});
  // The text never reaches the driver, but the queue must not be empty, or step() would take
  // nothing and the replacement would never appear.
  e.service.answers = {"never sent"};
  e.service.replaceWith = "U1;Hotovost\r\nfrom K2";
  auto d = e.driver();
  EXPECT_FALSE(d->tldoklad());
  EXPECT_EQ(readFile(e.folder / "IN.DAT"), "U1;Hotovost\r\nfrom K2");
  EXPECT_EQ(d->ctextchyby, "(neodpovedá)");
}

TEST(EposFile, FolderChoice) {
  // With each of these r_port values the exchange takes place in the default folder and not at the
  // path given, so the service watches the temporary folder itself.
  for (const char* port : {"C:\\FM", "/srv/LX/fm", "  "}) {
    SCOPED_TRACE(port);
    Env e;
    xb::vars().declarePublic("r_port").value = Value::character(port);
    e.service.dir = e.dir.path();
    e.service.answers = {"OK"};
    auto d = e.driver();
    d->cintext = "LPT";
    d->printerready();
    EXPECT_TRUE(d->lretval);
    ASSERT_EQ(e.service.taken.size(), 1u);
    EXPECT_EQ(e.service.taken[0], "LPT");
    EXPECT_TRUE(fs::exists(e.dir.path() / "IN.TXT"));
  }
}

TEST(EposSettings, DefaultsWithoutRowOrMemFile) {
  Env e;
  // No row has the key K9 and no r_logo.mem exists, so neither source can supply the settings
  // checked here.
  xb::vars().declarePublic("r_kasa").value = Value::character("K9");
  auto d = e.driver();
  EXPECT_EQ(d->tl_printer, "EPSON");
  EXPECT_EQ(d->eps_nriadky, 8);
  EXPECT_EQ(d->eps_typriad, "1SD");
  EXPECT_TRUE(d->tm_orez);
}

TEST(EposSettings, CodePageOfSaleLinesOnly) {
  struct Case {
    const char* prcp;
    // The byte expected for Č: 172 in code page 852, 128 in 895 and 200 in Windows-1250, which
    // also applies when r_prcp is empty.
    unsigned char want;
  } cases[] = {{"852", 172}, {"895", 128}, {"", 200}, {"1250", 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prcp);
    Env e;
    xb::vars().declarePublic("r_prcp").value = Value::character(c.prcp);
    e.lines({{"Čaj", 1, 100, 10}});
    e.service.answers = {"OK IV;40=1 IV;15=1", "OK"};
    // Replaces the table Env made, before driver() reads it. LOGO1 begins with the same letter as
    // the sale line, so one receipt shows both treatments.
    xb::createTableWithRows(e.dir / "s_kasy.dbf",
                            {xb::dbf::field("KASA", 'C', 5), xb::dbf::field("PRFM", 'C', 10),
                             xb::dbf::field("LOGO1", 'C', 20), xb::dbf::field("OREZ", 'L', 1)},
                            {{Value::character("K1"), Value::character("TM300"), Value::character("Čierny"),
                              Value::logical(false)}});
    auto d = e.driver();
    // With the flag off the header lines go into the receipt itself, where the test can look for
    // the logo next to the sale line.
    d->ltmhlpredtlac = false;
    ASSERT_TRUE(d->tldoklad());
    const std::string& t = e.service.taken.at(0);
    EXPECT_NE(t.find(std::string("D;") + char(c.want) + "aj"), std::string::npos);
    // The header line stays in Windows-1250.
    EXPECT_NE(t.find("S;0\r\nT;\xC8ierny  "), std::string::npos);
  }
}

namespace {
// A library that records the bytes and answers statuses from a script.
struct Recording : EposLibrary {
  std::string written;
  std::map<size_t, int> statusAt;  // byte index -> status
  std::string answer;
  size_t readPos = 0;
  std::function<void()> onRead;
  int write(int b) override {
    // The index is taken before the byte is added, so statusAt counts from 0, and a byte that gets
    // an error status is still recorded.
    size_t i = written.size();
    written += char(b);
    auto it = statusAt.find(i);
    return it == statusAt.end() ? 0 : it->second;
  }
  int read() override {
    // The hook runs before the position is checked, so it can load an answer that this same call
    // already returns.
    if (onRead) onRead();
    // The cast keeps bytes above 127 positive; -1 is left to mean that nothing has arrived.
    if (readPos < answer.size()) return static_cast<unsigned char>(answer[readPos++]);
    return -1;
  }
};
// Going through unsigned char gives values from 0 to 255, and a failed comparison prints readable
// numbers instead of control characters.
std::vector<int> bytesOf(const std::string& s) {
  std::vector<int> r;
  for (unsigned char c : s) r.push_back(c);
  return r;
}
}  // namespace

TEST(EposDirect, LinesAsEscSemicolonTextCr) {
  Env e;
  auto lib = std::make_shared<Recording>();
  setEposLibrary(lib);
  tleasypos d;
  d.cintext = "T;A\r\n\r\nT;B";
  EXPECT_TRUE(d.send_direct());
  // An empty line in the middle is still sent as ESC ; CR, while a CR LF at the very end adds no
  // further line, as the next case shows.
  EXPECT_EQ(bytesOf(lib->written), (std::vector<int>{27, 59, 84, 59, 65, 13, 27, 59, 13, 27, 59, 84, 59, 66, 13}));
  lib->written.clear();
  d.cintext = "T;A\r\n";
  EXPECT_TRUE(d.send_direct());
  EXPECT_EQ(bytesOf(lib->written), (std::vector<int>{27, 59, 84, 59, 65, 13}));
  lib->written.clear();
  // T;A becomes the bytes 27 59 84 59 65 13, so index 5 is the closing CR. The driver stops there:
  // six bytes are written and T;B is never begun.
  lib->statusAt[5] = 5;  // the line end
  d.cintext = "T;A\r\nT;B";
  EXPECT_FALSE(d.send_direct());
  EXPECT_EQ(d.ctextchyby, "E:  5");
  EXPECT_EQ(lib->written.size(), 6u);
  setEposLibrary(nullptr);
  EXPECT_FALSE(d.send_direct());  // no library: the first write fails
}

TEST(EposDirect, ReadIsBounded) {
  Env e;
  auto lib = std::make_shared<Recording>();
  setEposLibrary(lib);
  tleasypos d;
  // Reading ends at the CR, which isn't part of the result; the bytes after it are not returned.
  lib->answer = "0057\rrest";
  EXPECT_EQ(d.read_direct(), "0057");
  // A silent module: the read ends after 10 s on the clock.
  lib->answer.clear();
  lib->readPos = 0;
  // Time passes with the reads here, 100 ms apiece, so 10 s are used up after about a hundred of
  // them. The bound below allows two reads more.
  lib->onRead = [&] { e.clock += 100; };
  EXPECT_EQ(d.read_direct(), "");
  EXPECT_EQ(d.ctextchyby, "(neodpovedá)");
  EXPECT_LE(e.clock, 10100 + 100);
  // A module that never sends CR: at most 4096 bytes.
  lib->onRead = nullptr;
  // With the hook removed, reading no longer moves the clock, so the byte limit has to end this
  // read. What was collected without a CR is dropped and the result is empty.
  lib->answer = std::string(10000, 'A');
  lib->readPos = 0;
  // Cleared so that the message checked below must come from this call and not from the one
  // before.
  d.ctextchyby.clear();
  EXPECT_EQ(d.read_direct(), "");
  EXPECT_EQ(lib->readPos, 4096u);
  EXPECT_EQ(d.ctextchyby, "(neodpovedá)");
}

TEST(EposPage, EpsonA4Header) {
  // Covers the four combinations of lhlneweu, which chooses the title, and NEODST, which drops the
  // B;12 ahead of the queries.
  for (bool neweu : {false, true}) {
    for (bool neodst : {false, true}) {
      Env e;
      xb::vars().declarePublic("s_hodph").value = Value::logical(true);
      xb::vars().declarePublic("r_prcp").value = Value::character("852");
      xb::createTableWithRows(e.dir / "s_kasy.dbf",
                              {xb::dbf::field("KASA", 'C', 5), xb::dbf::field("PRFM", 'C', 10),
                               xb::dbf::field("TYPUCT", 'N', 1), xb::dbf::field("NEODST", 'L', 1)},
                              {{Value::character("K1"), Value::character("EPSON"), Value::number(1),
                                Value::logical(neodst)}});
      e.lines({{"Chlieb", 1, 100, 10}});
      e.service.answers = {"OK IV;40=2 IV;15=1"};
      auto d = e.driver();
      // No card amount and no discount makes this a cash receipt, hence U1;Hotovost in the
      // expected start.
      d->n_karta = 0;
      d->n_zlava1 = 0;
      d->lhlneweu = neweu;
      ASSERT_TRUE(d->tldoklad());
      ASSERT_EQ(e.service.taken.size(), 1u);  // no roll header on a page printer
      const std::string& t = e.service.taken[0];
      // rfind with position 0 matches at the very start or not at all, so this is a prefix check:
      // the B; lines must come ahead of U1.
      EXPECT_EQ(t.rfind("B;18\r\nB;27\r\nB;77\r\nB;27\r\nB;108\r\nB;7\r\nB;27\r\nB;53\r\nB;0\r\nU1;Hotovost\r\n", 0), 0u)
          << t.substr(0, 80);
      // convcp has to turn the title into the same code page as the receipt, so it is called while
      // this Env, with r_prcp set to 852, is still alive.
      std::string title = tleasypos::convcp(neweu ? "P O K L A D N I Č N Ý   D O K L A D"
                                                  : "P O K L A D N I Č N Ý  (DAŇOVÝ)  D O K L A D");
      EXPECT_NE(t.find("\r\nT;" + title + "\r\n"), std::string::npos);
      EXPECT_EQ(t.find("B;12\r\nIV;40") != std::string::npos, !neodst);
      // "1SD": the catalogue number in its field width, the name, padded to 32, and the unit.
      EXPECT_NE(t.find("\r\nL;1.00;100.00;D;" + std::string(7, ' ') + "Chlieb" + std::string(19, ' ') + " " +
                       std::string(3, ' ') + "\r\n"),
                std::string::npos);
    }
  }
}

TEST(EposPage, A5TitleLine) {
  Env e;
  xb::createTableWithRows(e.dir / "s_kasy.dbf",
                          {xb::dbf::field("KASA", 'C', 5), xb::dbf::field("PRFM", 'C', 10),
                           xb::dbf::field("PAPIER", 'N', 1), xb::dbf::field("TYPUCT", 'N', 1)},
                          {{Value::character("K1"), Value::character("EPSON LX"), Value::number(2), Value::number(3)}});
  auto d = e.driver();
  d->cintext = "S;0";
  d->eps_hlavicka();
  // The width found for this paper is also the length of the rule, 69 times byte 196, that stands
  // under the column titles.
  EXPECT_EQ(d->tl_sirka, 69);
  EXPECT_NE(d->cintext.find("B;27\r\nB;87\r\nB;48\r\nT;" +
                            tleasypos::raw("Skl.č.  Predmet dodávky        M.j.   Množstvo DPH     J cena  Celkom") +
                            "\r\nT;" + std::string(69, char(196))),
            std::string::npos);
  // The last line of the header ends without CR LF.
  EXPECT_EQ(d->cintext.substr(d->cintext.size() - 69), std::string(69, char(196)));
}

TEST(EposCommands, ClosingDepositInfo) {
  {
    // Each block has its own Env, so commands, boxes and an installed library don't carry over to
    // the next.
    Env e;
    e.service.answers = {"OK", "OK"};
    auto d = e.driver();
    d->uzavierka();
    EXPECT_TRUE(d->lretval);
    // The closing command and the next header are two separate exchanges, so two answers are
    // needed.
    ASSERT_EQ(e.service.taken.size(), 2u);
    EXPECT_EQ(e.service.taken[0], "DX");
    EXPECT_EQ(e.service.taken[1], kNextHeader);
    EXPECT_EQ(e.boxes(), (std::vector<std::string>{"Uzávierka prebehla v poriadku...|64|Komunikácia s Easy-POS.96"}));
  }
  {
    Env e;
    e.service.answers = {"nie", "OK"};
    auto d = e.driver();
    d->uzavierka();
    EXPECT_FALSE(d->lretval);
    // This is the second box of the failed closing; at() throws if fewer than two were shown, so a
    // missing box fails the test.
    EXPECT_EQ(e.boxes().at(1), "Chyba pri komunikácii: (nie)|16|Uzávierka Easy-POS.96");
  }
  {
    Env e;
    e.service.answers = {"OK"};
    auto d = e.driver();
    d->ltmhlpredtlac = false;
    d->vklad_text = "Vklad";
    d->vklad = 50;
    EXPECT_TRUE(d->vkl_vyb());
    EXPECT_EQ(e.service.taken, (std::vector<std::string>{"T;Vklad\r\nV;50.00\r\n"}));
    // With this printer vkl_vyb reports success without sending anything: the number of taken
    // commands stays at 1.
    d->tl_printer = "EPSON";
    EXPECT_TRUE(d->vkl_vyb());
    EXPECT_EQ(e.service.taken.size(), 1u);
  }
  {
    Env e;
    auto lib = std::make_shared<Recording>();
    setEposLibrary(lib);
    auto d = e.driver();
    // Each query is answered with its number tenfold, "31" and "35" with sums.
    lib->onRead = [&] {
      // The next answer is made once the last one has been read to its end; making it earlier
      // would cut that one short.
      if (lib->readPos < lib->answer.size()) return;
      std::string w = lib->written;
      // written keeps every query so far, so the last IV; is the one being asked. stoi stops at
      // the CR: IV;40 gives 40 and the answer 400.
      size_t p = w.rfind("IV;");
      int q = std::stoi(w.substr(p + 3));
      lib->answer = (q == 31 ? "12.5" : q == 35 ? "7.25" : std::to_string(q * 10)) + std::string("\r");
      lib->readPos = 0;
    };
    d->getinfo();
    // The answers to 31 and 35 are added: 12.5 + 7.25 = 19.75.
    EXPECT_DOUBLE_EQ(d->o_dph1, 19.75);
    EXPECT_DOUBLE_EQ(d->o_dph2, 680);
    EXPECT_EQ(d->dkp, "10");
    EXPECT_DOUBLE_EQ(d->docs_d, 400);
  }
}

TEST(EposEuro, ConversionRateLine) {
  struct Case {
    double faza;
    bool keurd;
    const char* mena;
    // The line expected ahead of U1. In phase 2 it is the rate with four decimals and a currency
    // text chosen by e_mena, in the phase 3 case STKZ;0. In phase 1 the text is empty but its line
    // stays, so the receipt has a blank line there.
    const char* line;
  } cases[] = {{2, true, "SKK", "STKZ;30.1260;Sk"},
               {2, true, "EUR", "STKZ;30.1260;Eur"},
               {3, false, "SKK", "STKZ;0"},
               {1, true, "SKK", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Env e;
    auto& v = xb::vars();
    v.declarePublic("e_eurfaz").value = Value::number(c.faza);
    v.declarePublic("u_keurd").value = Value::logical(c.keurd);
    v.declarePublic("e_kkurz").value = Value::number(30.126);
    v.declarePublic("e_mena").value = Value::character(c.mena);
    e.lines({{"Chlieb", 1, 100, 10}});
    e.service.answers = {"OK IV;40=5 IV;15=1"};
    auto d = e.driver<tleasypos_new>();
    ASSERT_TRUE(d->tldoklad());
    const std::string& t = e.service.taken.at(0);
    EXPECT_EQ(t.rfind("B;13\r\nB;10\r\n" + std::string(c.line) + "\r\nU1;Karta\r\n", 0), 0u) << t.substr(0, 40);
    EXPECT_NE(t.find("\r\nS;0\r\n"), std::string::npos);
    // The header of the next receipt goes in the same file.
    EXPECT_EQ(t.substr(t.size() - kNewHeader.size() - 7), "IV;15\r\n" + kNewHeader);
    // One answer was queued and one file taken, as no separate header exchange follows.
    EXPECT_EQ(e.service.taken.size(), 1u);
  }
}

TEST(EposEuro, PriceModeCashAndExchanges) {
  // With s_hodph off the price mode is S;3, the price has three decimals and the letter after it
  // is B. Cash depends on the currency: 10.03 stays 10.03 in EUR and becomes 10.00 in SKK.
  for (const char* mena : {"EUR", "SKK"}) {
    Env e;
    xb::vars().declarePublic("e_mena").value = Value::character(mena);
    xb::vars().declarePublic("s_hodph").value = Value::logical(false);
    e.lines({{"Chlieb", 1, 10.03, 10}});
    e.service.answers = {"OK IV;40=5 IV;15=1"};
    auto d = e.driver<tleasypos_new>();
    d->n_karta = 0;
    d->n_zlava1 = 0;
    d->n_celkom = 10.03;
    ASSERT_TRUE(d->tldoklad());
    const std::string& t = e.service.taken.at(0);
    EXPECT_NE(t.find("\r\nS;3\r\n"), std::string::npos);
    EXPECT_NE(t.find("\r\nL;1.00;10.030;B;Chlieb"), std::string::npos);
    EXPECT_NE(t.find(std::string("\r\nK;") + (std::string(mena) == "EUR" ? "10.03" : "10.00") + ";0.00;0.00"),
              std::string::npos);
  }
  {
    Env e;
    // tlopis sends its command and the header as two files, while uzavierka in the next block puts
    // both into one and needs a single answer.
    e.service.answers = {"OK", "OK"};
    auto d = e.driver<tleasypos_new>();
    EXPECT_TRUE(d->tlopis());
    ASSERT_EQ(e.service.taken.size(), 2u);
    EXPECT_EQ(e.service.taken[0], "C\r\n");
    EXPECT_EQ(e.service.taken[1], kNewHeader);
  }
  {
    Env e;
    e.service.answers = {"OK"};
    auto d = e.driver<tleasypos_new>();
    d->uzavierka();
    ASSERT_EQ(e.service.taken.size(), 1u);
    EXPECT_EQ(e.service.taken[0], "DX\r\n" + kNewHeader);
    EXPECT_EQ(d->nanswerchecks, 9000);
  }
}

TEST(EposFile, UnwritableFolderFailsAtOnce) {
  Env e;
  // The folder is never created, so IN.DAT can't be written. Unlike an occupied folder this must
  // not be retried for minutes: the fake clock has to stay below 2 s.
  xb::vars().declarePublic("r_port").value = Value::character((e.dir.path() / "missing-folder").string());
  auto d = e.driver();
  d->cintext = "LPT";
  EXPECT_FALSE(d->send());
  EXPECT_EQ(d->ctextchyby, "()");
  EXPECT_LT(e.clock, 2000);
}

TEST(EposSettings, MemFileWithVariablesMissing) {
  for (bool settingL4 : {false, true}) {
    Env e;
    auto& v = xb::vars();
    // r_l4 is missing from the mem file in both rounds. With the register variable set its value
    // is used; without it logo_4 keeps what it held before Init.
    if (settingL4) v.declarePublic("r_l4").value = Value::character("Z nastavenia");
    v.declarePublic("r_pospap").value = Value::number(3);
    xb::saveMemEntries(e.dir / "r_logo.mem",
                       {{"r_l1", Value::character("Hlavicka"), nullptr},
                        {"r_prfm", Value::character("CAMEA"), nullptr},
                        {"r_orez", Value::character("not logical"), nullptr}});
    // Built by hand instead of through driver(), because logo_4 must be filled before Init runs.
    auto d = std::make_shared<tleasypos>();
    d->logo_4 = "povodne";
    d->Init();
    EXPECT_EQ(d->logo_1, "Hlavicka");
    EXPECT_EQ(d->tl_printer, "CAMEA");
    EXPECT_TRUE(d->tm_orez);           // a value of the wrong type is skipped
    EXPECT_EQ(d->eps_nriadky, 3);      // missing in the file: the register setting
    EXPECT_EQ(d->logo_4, settingL4 ? "Z nastavenia" : "povodne");
    EXPECT_EQ(d->ndesm, 2);
  }
}

TEST(EposEuro, PriceDigitsByStockSettings) {
  struct Case {
    bool hodph, pc2dm;
    double pmpc, price;
    // The price as it should appear. With s_hodph on, s_pc2dm chooses two or three decimals. With
    // it off s_pmpc counts, but three is the least seen here: 1.25 with s_pmpc 2 is printed as
    // 1.250.
    const char* field;
  } cases[] = {{true, true, 0, 1.5, ";1.50;"}, {true, false, 0, 1.5, ";1.500;"},
               {false, false, 4, 1.2345, ";1.2345;"}, {false, false, 2, 1.25, ";1.250;"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    Env e;
    auto& v = xb::vars();
    v.declarePublic("s_hodph").value = Value::logical(c.hodph);
    v.declarePublic("s_pc2dm").value = Value::logical(c.pc2dm);
    v.declarePublic("s_pmpc").value = Value::number(c.pmpc);
    e.lines({{"Sol", 1, c.price, 10}});
    e.service.answers = {"OK IV;40=5 IV;15=1"};
    auto d = e.driver<tleasypos_new>();
    ASSERT_TRUE(d->tldoklad());
    EXPECT_NE(e.service.taken.at(0).find(std::string("\r\nL;1.00") + c.field), std::string::npos)
        << e.service.taken.at(0);
  }
}

TEST(EposSettings, EuroStartTakesTheCodePageAsANumberWhetherStoredAsTextOrNumber) {
  struct Case {
    Value prcp;
    double want;
  } cases[] = {{Value::character("437"), 437}, {Value::character(" 895"), 895}, {Value::number(1250), 1250}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    Env e;
    xb::saveMemEntries(e.dir / "r_logo.mem", {{"r_prcp", c.prcp, nullptr}});
    auto d = e.driver<tleasypos_new>();
    EXPECT_EQ(d->ncpcode, c.want);
  }
}

TEST(EposObjects, CreatedAndCalledByName) {
  Env e;
  // Registration has to come before createObject, which finds the type by its name.
  registerDevices();
  auto o = xb::createObject("tleasypos_new");
  o->call("Init");
  EXPECT_EQ(o->get("ndmcd").toDouble(), 3);
  o->set("vklad", Value::number(5));
  o->set("tl_printer", Value::character("EPSON"));
  // No answer is queued and none is needed, as a deposit on this printer sends nothing.
  EXPECT_TRUE(o->call("vkl_vyb").asBool());
  EXPECT_TRUE(o->hasMethod("eps_hlavicka"));
}

TEST(EposRoll, HeaderFirstLineDiscountModeFeedAndCut) {
  Env e;
  auto& v = xb::vars();
  // Together with s_zltl this setting makes the discount show per line: U9 gets a text, and the
  // sale line is followed by a T; line with the percentage and the earlier price.
  v.declarePublic("s_zls").value = Value::number(4);
  v.declarePublic("s_zltl").value = Value::logical(true);
  // Built here and not with lines(), because the discount needs stcena, stcenadph and p_zl. The
  // three prices differ so that the output shows which is used where: 90 as the line price, 100 in
  // its text, 110 in the discount note.
  auto& c = xb::session().createCursor(
      "skv", {xb::dbf::field("druh", 'C', 20), xb::dbf::field("mnozstvo", 'N', 10, 3),
              xb::dbf::field("cenasdph", 'N', 10, 2), xb::dbf::field("stcena", 'N', 10, 2),
              xb::dbf::field("stcenadph", 'N', 10, 2), xb::dbf::field("p_zl", 'N', 5, 1),
              xb::dbf::field("dan", 'N', 5, 2), xb::dbf::field("mer_jed", 'C', 3)});
  c.append({{0, Value::character("Chlieb")}, {1, Value::number(1)}, {2, Value::number(90)}, {3, Value::number(100)},
            {4, Value::number(110)}, {5, Value::number(10)}, {6, Value::number(10)}, {7, Value::character("ks")}});
  // A single answer will do: with ltmhlpredtlac off the header is part of the receipt and no
  // second exchange follows.
  e.service.answers = {"OK IV;40=0003 IV;15=1"};
  auto d = e.driver();
  d->ltmhlpredtlac = false;
  d->logo_1 = "Obchod";
  d->n_karta = 0;
  d->n_zlava1 = 0;
  d->n_celkom = 90;
  ASSERT_TRUE(d->tldoklad());
  EXPECT_EQ(d->c_doklad, 3);
  const std::string feed = "\r\nB;13\r\nB;10";
  // The logo comes after S;0, then four feeds and the column titles; after the payment line come
  // eight feeds and the cut. The literal is split after \xBE, the Windows-1250 ľ, because the a
  // that follows would be read as another hex digit.
  std::string want = "U1;Hotovost\r\nU9;Riadkova zlava\r\nS;0\r\nT;Obchod" + repeat(feed, 4) +
                     "\r\nT;Predmet dodavky Mnozstvo J.cena    s DPH\r\nT;" + std::string(40, '-') +
                     "\r\nL;1.00;90.00;D;Chlieb" + std::string(40, ' ') + "ks      100.00    10% " +
                     "\r\nT;(z\xBE" "ava 10% z ceny 110.00)\r\nK;90.00;0.00;0.00\r\nB;18" + repeat(feed, 8) +
                     "\r\nB;27\r\nB;105\r\n\r\nIV;40\r\nIV;15\r\n";
  ASSERT_EQ(e.service.taken.size(), 1u);
  EXPECT_EQ(e.service.taken[0], want);
}

TEST(EposEuro, CashierLineFromTheRegisterRow) {
  for (bool lpokl : {true, false}) {
    Env e;
    xb::createTableWithRows(e.dir / "s_kasy.dbf",
                            {xb::dbf::field("KASA", 'C', 5), xb::dbf::field("PRFM", 'C', 10),
                             xb::dbf::field("TMHLPRED", 'L', 1), xb::dbf::field("LPOKL", 'L', 1)},
                            {{Value::character("K1"), Value::character("TM300"), Value::logical(true),
                              Value::logical(lpokl)}});
    e.lines({{"Chlieb", 1, 100, 10}});
    e.service.answers = {"OK IV;40=5 IV;15=1"};
    auto d = e.driver<tleasypos_new>();
    // Longer than the line allows: 22 of the 30 letters are kept, followed by four blanks.
    d->cpokladnik = std::string(30, 'X');
    d->ltmhlpredtlac = false;  // the row's value wins at the receipt
    ASSERT_TRUE(d->tldoklad());
    EXPECT_TRUE(d->ltmhlpredtlac);
    const std::string& t = e.service.taken.at(0);
    std::string cashier = "\r\nB;13\r\nB;10\r\nT;Pokl.-" + std::string(22, 'X') + "    ";
    // Comparing the search result with lpokl checks both directions: the cashier line is there
    // with LPOKL on and missing with it off. The column titles are expected either way.
    EXPECT_EQ(t.find("S;0" + cashier + "\r\nB;13\r\nB;10\r\nT;Predmet dodavky") != std::string::npos, lpokl);
    EXPECT_NE(t.find("\r\nT;Predmet dodavky Mnozstvo J.cena    s DPH\r\nT;" + std::string(40, '-')), std::string::npos);
  }
}

TEST(EposSettings, EuroStartReadsTheMemFileElseTheRegisterRowElseKeepsTheDefaults) {
  enum class From { MemFile, Row, Neither };
  for (From from : {From::MemFile, From::Row, From::Neither}) {
    SCOPED_TRACE(int(from));
    Env e;
    // The blanks around the key, and those stored in the row, must not keep K1 from being found.
    xb::vars().declarePublic("r_kasa").value = Value::character(" K1 ");
    if (from == From::MemFile)
      xb::saveMemEntries(e.dir / "r_logo.mem", {{"r_l1", Value::character("FIRMA"), nullptr},
                                                {"r_prcp", Value::character("852"), nullptr},
                                                {"r_papier", Value::number(2), nullptr}});
    // In the MemFile round the table exists too, with other values, so the results show that the
    // file wins. In the Neither round Env's own table remains, whose K1 row has PAPIER 1 and
    // neither LOGO1 nor PRCP.
    if (from != From::Neither)  // the row stored with trailing blanks; another register's row first
      xb::createTableWithRows(e.dir / "s_kasy.dbf",
                              {xb::dbf::field("KASA", 'C', 5), xb::dbf::field("LOGO1", 'C', 30),
                               xb::dbf::field("PAPIER", 'N', 1), xb::dbf::field("PRCP", 'C', 4)},
                              {{Value::character("K2"), Value::character("INA"), Value::number(1),
                                Value::character("437")},
                               {Value::character("K1   "), Value::character("POKLADNA 1"), Value::number(2),
                                Value::character("895")}});
    auto d = e.driver<tleasypos_new>();
    // The file and the default both give code page 852, so the logo is what tells those two rounds
    // apart.
    EXPECT_EQ(xb::alltrim(d->logo_1), from == From::MemFile ? "FIRMA" : from == From::Row ? "POKLADNA 1" : "");
    EXPECT_EQ(d->eps_a5, from != From::Neither);
    // The code page as a number: the file's, else the register row's, else the default.
    EXPECT_EQ(d->ncpcode, from == From::MemFile ? 852 : from == From::Row ? 895 : 852);
    // Access by name must give the same number as the field itself.
    EXPECT_EQ(d->get("ncpcode").toDouble(), d->ncpcode);
    EXPECT_TRUE(e.boxes().empty());
  }
}
