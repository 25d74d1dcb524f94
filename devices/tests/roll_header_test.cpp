// The roll header of both register drivers by printer kind: the wide first
// line of one printer (shift-out before every non-blank byte of the first 20
// characters, in the printer's code page), the plain first line elsewhere,
// and the cut command of each kind, as bytes written to the exchange file.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "devices/tests/exchange_dir.h"
#include "devices/tleasypos.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

using namespace trav;
using xb::Value;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The module's file service stepped from the driver's waits: takes IN.DAT,
// answers OUT.DAT with "OK".
struct Register {
  xb::RuntimeScope scope;
  std::unique_ptr<xbtest::TempDir> owned = devtest::exchangeSafeDir("devices-roll");
  xbtest::TempDir& dir = *owned;
  fs::path folder = dir.path() / "exchange";
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  std::vector<std::string> taken;
  int64_t clock = 0;
  ExchangeWaits saved = exchangeWaits();
  Register() {
    fs::create_directories(folder);
    xb::os::setDefaultFolder(dir.str());
    xb::setPresenter(shown);
    auto& w = exchangeWaits();
    w.nowMs = [this] { return clock; };
    w.sleepMs = [this](int ms) {
      clock += ms;
      std::error_code ec;
      if (!fs::exists(folder / "IN.DAT", ec) || fs::exists(folder / "OUT.DAT", ec)) return;
      taken.push_back(slurp(folder / "IN.DAT"));
      fs::remove(folder / "IN.DAT");
      std::ofstream(folder / "OUT.DAT", std::ios::binary) << "OK";
    };
    w.keyPressed = [] { return false; };
    auto& v = xb::vars();
    v.declarePublic("r_kasa").value = Value::character("K1");
    v.declarePublic("r_share").value = Value::logical(true);
    v.declarePublic("r_port").value = Value::character(folder.string());
    xb::createTableWithRows(dir.path() / "s_kasy.dbf",
                            {xb::dbf::field("KASA", 'C', 5), xb::dbf::field("PRFM", 'C', 10),
                             xb::dbf::field("POSPAP", 'N', 2), xb::dbf::field("OREZ", 'L', 1),
                             xb::dbf::field("TMHLPRED", 'L', 1)},
                            {{Value::character("K1"), Value::character("TM300"), Value::number(3),
                              Value::logical(true), Value::logical(true)}});
  }
  ~Register() { exchangeWaits() = saved; }
};

const std::string FEED = "\r\nB;13\r\nB;10";
std::string feeds(int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += FEED;
  return r;
}

struct Case {
  const char* name;
  const char* printer;
  bool bold, cut;
  std::string first;  // the first header line as bytes, after the feed
  std::string cutBytes;
};

// "Predajňa Žilina centrum 7": the first 20 characters, in code page 1250.
const std::string kWide = "\x0EP\x0Er\x0E" "e\x0E" "d\x0E" "a\x0Ej\x0E\xF2\x0E" "a \x0E\x8E\x0Ei\x0El\x0Ei\x0En\x0E" "a "
                          "\x0E" "c\x0E" "e\x0En\x0Et";
const std::string kLogo = "Predajňa Žilina centrum 7 a ešte dlhší text, ktorý sa oreže";
// the 40 characters of the roll width, in code page 1250
const std::string kPlain = "T;Predaj\xF2" "a \x8Eilina centrum 7 a e\x9A" "te dlh\x9A\xED t";
const std::string kCutEscI = "\r\nB;27\r\nB;105\r\n";
const std::string kCutSp300 = "\r\nB;27\r\nB;100\r\nB;48\r\n";

const Case kCases[] = {
    {"wide first line", "camea 2", true, true, "\r\nT;\r\nT;\r\nT;" + kWide, kCutEscI},
    {"no emphasis: plain", "CAMEA", false, true, "\r\n" + kPlain, kCutEscI},
    {"emphasis elsewhere: plain", "TM300", true, true, "\r\n" + kPlain, kCutEscI},
    {"feed-and-cut printer", " SP300", false, true, "\r\n" + kPlain, kCutSp300},
    {"no cutter", "SP300", false, false, "\r\n" + kPlain, ""},
};

void setUp(tleasypos& d, const Case& c) {
  d.tl_printer = c.printer;
  d.tm_bold = c.bold;
  d.tm_orez = c.cut;
  d.ltmhlpredtlac = true;
  d.eps_nriadky = 3;
  d.logo_1 = kLogo;
  d.logo_2 = "";
  d.logo_3 = "IČO 123";
  d.logo_4 = "";
}

TEST(RollHeader, BaseDriverSendsTheHeaderAtOnce) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Register r;
    auto d = std::make_shared<tleasypos>();
    d->Init();
    setUp(*d, c);
    d->tlac_hlavicku();
    ASSERT_EQ(r.taken.size(), 1u);
    EXPECT_EQ(r.taken[0], "B;13\r\nB;10" + feeds(3) + c.first + FEED + "\r\nT;I\xC8O 123" + FEED + c.cutBytes);
    EXPECT_EQ(d->cintext, "");
    EXPECT_EQ(xb::len(d->logo_1), 40) << "kept cut to the roll width";
  }
}

TEST(RollHeader, ChangeoverDriverComposesOntoTheText) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Register r;
    auto d = std::make_shared<tleasypos_new>();
    d->Init();
    setUp(*d, c);
    d->cintext = "X";
    d->tlac_hlavicku();
    EXPECT_TRUE(r.taken.empty()) << "the file channel sends with the caller's text";
    // after the feed a line end, and a plain first line has none of its own
    const bool wide = c.first.rfind("\r\nT;\r\n", 0) == 0;
    const std::string first = wide ? c.first : c.first.substr(2);
    EXPECT_EQ(d->cintext, "XB;13\r\nB;10" + feeds(3) + "\r\n" + first + FEED + "\r\nT;I\xC8O 123" + FEED + c.cutBytes);
  }
}

}  // namespace
