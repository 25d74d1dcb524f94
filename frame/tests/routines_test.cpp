// The shared routines against tables written on disk and a loopback HTTP server.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/iban.h"
#include "frame/firma.h"
#include "frame/routines.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/text/dates.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav {
namespace {

using xb::Value;
namespace fs = std::filesystem;

Value T(const char* s) { return Value::character(s); }
Value N(double d) { return Value::number(d); }
Value L(bool b) { return Value::logical(b); }

void setRegion(const char* r) { xb::vars().assign("e_region", T(r)); }
void setToday(int y, int m, int d) { xb::rt().clock.setFixed(xb::makeDatetime(y, m, d, 10, 0, 0)); }

class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() /
            ("trav_routines_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string readFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Routines, AddToStringBuildsListsWithTheGivenDelimiter) {
  xb::RuntimeScope rs;
  struct Case {
    const char* item;
    Value list;
    OptArg delim;
    std::string want;
  } cases[] = {
      {"b", T("a"), std::nullopt, "a,b"},
      {"b", T(""), std::nullopt, "b"},
      {"b", T("a"), T("CRLF"), "a\r\nb"},
      {"", T("a"), std::nullopt, "a,"},
      {"b", T("a"), T(""), "ab"},      // a given empty delimiter is used as it is
      {"b", T(" "), std::nullopt, " ,b"},  // blanks are a list
      {"b", N(5), std::nullopt, "b"},  // a list that is no text counts as empty
      {"b", T("a"), T("; "), "a; b"},
  };
  for (const Case& c : cases) EXPECT_EQ(addtostring(c.item, c.list, c.delim), c.want) << c.item << "|" << c.want;
}

TEST(Routines, AretazCutsAListIntoTrimmedItems) {
  struct Case {
    std::string text;
    char separator;
    std::vector<std::string> items;
  };
  for (const Case& k : std::vector<Case>{{"", ',', {}},
                                         {"  ", ',', {}},
                                         {"a", ',', {"a"}},
                                         {" @TD , pvo,FS ", ',', {"@TD", "pvo", "FS"}},
                                         {"a,,b", ',', {"a", "", "b"}},
                                         {"a,", ',', {"a", ""}},
                                         {"x;y,z", ';', {"x", "y,z"}}}) {
    SCOPED_TRACE(k.text);
    EXPECT_EQ(trav::aretaz(k.text, k.separator), k.items);
  }
}

TEST(Routines, Zaok14RoundsCashByRegionAndDate) {
  xb::RuntimeScope rs;
  struct Case {
    const char* region;
    int y, m, d;
    double amount;
    OptArg kind;
    double want;
  } cases[] = {
      {"SK", 2024, 1, 10, 12.34, std::nullopt, 12.50},
      {"SK", 2024, 1, 10, -12.34, std::nullopt, -12.50},
      {"SK", 2024, 1, 10, 12.20, std::nullopt, 12.00},
      {"SK", 2024, 1, 10, 12.80, std::nullopt, 13.00},
      {"SK", 2024, 1, 10, 12.75, std::nullopt, 13.00},
      {"SK", 2024, 1, 10, 12.25, std::nullopt, 12.50},
      {"SK", 2024, 1, 10, 12.34, T("x"), 12.35},
      {"SK", 2024, 1, 10, 12.32, T("x"), 12.30},
      {"SK", 2024, 1, 10, 12.38, T("x"), 12.40},
      {"SK", 2024, 1, 10, 0.02, T("x"), 0.05},
      {"SK", 2024, 1, 10, -12.38, L(true), -12.40},  // any non-numeric kind rounds to nearest
      {"SK", 2024, 1, 10, 12.30, T("x"), 12.30},
      {"SK", 2024, 1, 10, 12.31, N(1), 12.35},
      {"SK", 2024, 1, 10, 12.36, N(1), 12.40},
      {"SK", 2024, 1, 10, 12.35, N(1), 12.35},
      {"SK", 2022, 6, 30, 12.34, T("x"), 12.34},  // before the five-cent rounding began
      {"SK", 2022, 6, 30, 12.31, N(1), 12.31},
      {"SK", 2022, 6, 30, 12.34, std::nullopt, 12.50},  // half units on any date
      {"SK", 2022, 7, 1, 12.34, T("x"), 12.35},
      {"CZ", 2024, 1, 10, 12.50, std::nullopt, 13},
      {"CZ", 2024, 1, 10, -12.50, std::nullopt, -13},
      {"CZ", 2024, 1, 10, 12.49, T("x"), 12},
      {"CZ", 2020, 1, 10, 12.34, N(1), 12},  // the date limit is Slovak only
      {"HU", 2020, 1, 10, 12.34, T("x"), 12.35},
  };
  for (const Case& c : cases) {
    setRegion(c.region);
    setToday(c.y, c.m, c.d);
    EXPECT_DOUBLE_EQ(zaok14(c.amount, c.kind), c.want) << c.region << " " << c.amount << " " << c.y << "-" << c.m;
  }
}

TEST(Routines, ZaokhoreRoundsUpToPlaces) {
  struct Case {
    double amount;
    int places;
    double want;
  } cases[] = {
      {1.001, 2, 1.01}, {1.01, 2, 1.01}, {0.3, 2, 0.3},  // 0.3 * 100 is not 30 in binary
      {1.65, 2, 1.65}, {2.0000001, 2, 2.01}, {12.34, 0, 13}, {12, 0, 12}, {-1.234, 2, -1.23},
      {0.1 + 0.2, 1, 0.3}, {1.23456, 4, 1.2346}, {5.5, -1, 6}, {0, 2, 0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(zaokhore(c.amount, c.places), c.want) << c.amount << " " << c.places;
}

TEST(Routines, PlusmyCountsAndMovesMonths) {
  xb::RuntimeScope rs;
  setRegion("SK");
  struct Case {
    const char* region;
    Value dmr;
    OptArg poc, cisla;
    Value want;
  } cases[] = {
      {"SK", T("12.2023"), N(1), std::nullopt, T("01.2024")},
      {"SK", T("03.2024"), T("Y"), std::nullopt, N(2024)},
      {"SK", T("11.2023"), T("02.2024"), std::nullopt, N(4)},
      {"SK", T("03.2024"), T("05.2024"), std::nullopt, N(3)},
      {"SK", T("09.2023"), T("06.2024"), L(true), N(10)},
      {"SK", T("05.2024"), N(3), L(true), T("09.2024")},
      {"SK", Value::date(xb::makeDate(2024, 1, 20)), N(2), std::nullopt, T("03.2024")},
      {"SK", T("05.2024"), N(3), T("x"), T("07.2024")},  // given, not true: a span without school mode
      {"SK", T("05.2024"), std::nullopt, std::nullopt, T("05.2024")},
      {"SK", T("10.2023"), N(27), std::nullopt, T("01.2026")},
      {"HU", T("06.2024"), N(1), L(true), T("06.2024")},
      {"HU", T("06.2024"), N(2), L(true), T("09.2024")},
      {"HU", T("11.2024"), N(1), L(true), T("01.2025")},
  };
  for (const Case& c : cases) {
    setRegion(c.region);
    Value got = plusmy(c.dmr, c.poc, c.cisla);
    EXPECT_TRUE(xb::sameValue(got, c.want) || (got.isNumeric() && c.want.isNumeric() &&
                                                got.toDouble() == c.want.toDouble()))
        << (c.dmr.isText() ? c.dmr.str() : "date") << " -> " << (got.isText() ? got.str() : std::to_string(got.toDouble()));
  }
}

TEST(Routines, DatesFromTextsAndShelfLives) {
  xb::RuntimeScope rs;
  setRegion("SK");
  struct Add {
    Value from;
    double months;
    OptArg third;
    int32_t want;
  } adds[] = {
      {T("20240115"), 1, std::nullopt, xb::makeDate(2024, 3, 14)},
      {T("20240115"), 1, L(false), xb::makeDate(2024, 2, 14)},
      {Value::date(xb::makeDate(2023, 11, 1)), 2, std::nullopt, xb::makeDate(2024, 1, 31)},
      {T("20240131"), 0, std::nullopt, 0},  // 31 February does not exist
      {T(""), 1, std::nullopt, 0},
  };
  for (const Add& a : adds) EXPECT_EQ(addmontodat(a.from, a.months, a.third), a.want) << xb::dtos(a.want);

  struct Dmy {
    const char* text;
    int32_t want;
  } dmys[] = {
      {"010181", xb::makeDate(1981, 1, 1)}, {"010180", xb::makeDate(2080, 1, 1)},
      {"01012024", xb::makeDate(2024, 1, 1)}, {"310224", 0}, {"", 0}, {"15071999", xb::makeDate(1999, 7, 15)},
  };
  for (const Dmy& d : dmys) EXPECT_EQ(dmyctod(d.text), d.want) << d.text;
  Dmy ymds[] = {{"20260315", xb::makeDate(2026, 3, 15)}, {" 19991231 ", xb::makeDate(1999, 12, 31)},
                {"20260230", 0}, {"2026-03-1", 0}, {"2026031", 0}, {"", 0},
                {"240305", xb::makeDate(2024, 3, 5)}, {"491231", xb::makeDate(2049, 12, 31)},
                {"500101", xb::makeDate(1950, 1, 1)}, {"990228", xb::makeDate(1999, 2, 28)},
                {"240230", 0}, {"24035", 0}, {"2403051", 0}};
  for (const Dmy& d : ymds) EXPECT_EQ(ymdctod(d.text), d.want) << d.text;

  EXPECT_EQ(cdowsk(xb::makeDate(2026, 12, 21)), "Pondelok");
  EXPECT_EQ(cdowsk(xb::makeDate(2026, 12, 27)), "Nedeľa");
  EXPECT_EQ(cdowsk(xb::makeDate(2026, 12, 24)), "Štvrtok");
  EXPECT_EQ(cdowsk(0), "");
}

TEST(Routines, AmountsAndTextsForFormsAndInterfaces) {
  xb::RuntimeScope rs;
  struct Int {
    double n;
    const char* want;
  } ints[] = {{-0.5, "-0"}, {0, ""}, {12.99, "12"}, {-12.99, "-12"}, {1234567.5, "1234567"}};
  for (const Int& c : ints) EXPECT_EQ(u_convinttostr(c.n), c.want) << c.n;

  struct Cents {
    double n;
    OptArg beznul;
    const char* want;
  } cents[] = {{-0.5, std::nullopt, "50"}, {12, std::nullopt, "00"}, {0, L(true), ""},   {0, L(false), ""},
               {0, std::nullopt, "00"},    {12.07, std::nullopt, "07"}, {0.29, std::nullopt, "29"}};
  for (const Cents& c : cents) EXPECT_EQ(u_convdestostr(c.n, c.beznul), c.want) << c.n;

  EXPECT_EQ(e_strconvutf8("Š&", L(true)), "\xC5\xA0&amp;");
  EXPECT_EQ(e_strconvutf8("  a&b&  ", L(true)), "  a&amp;b&amp;");
  EXPECT_EQ(e_strconvutf8("Ä b  "), "\x8E b");  // code page 437
  EXPECT_EQ(e_strconvutf8("Ä&", L(false)), "\x8E&");
  EXPECT_EQ(e_strconvutf8("Š"), "?");  // 437 has no Š
}

// Mod 97 of an IBAN read from its fifth character on, as a bank checks it.
int ibanMod97(const std::string& iban) {
  std::string moved = iban.substr(4) + iban.substr(0, 4);
  int rest = 0;
  for (char c : moved) {
    if (c >= 'A' && c <= 'Z') rest = (rest * 100 + (c - 'A' + 10)) % 97;
    else rest = (rest * 10 + (c - '0')) % 97;
  }
  return rest;
}

TEST(Routines, AccountNumbersBecomeIbans) {
  xb::RuntimeScope rs;
  setRegion("SK");
  EXPECT_EQ(e_convucettoiban("19-8742637541", "1200"), "SK3112000000198742637541");
  EXPECT_EQ(e_convucettoiban(" 19-2000145399 ", "0800", "CZ"), "CZ6508000000192000145399");
  setRegion("CZ");
  EXPECT_EQ(e_convucettoiban("19-2000145399", "0800"), "CZ6508000000192000145399");
  std::string plain = e_convucettoiban("123456", "0100");
  ASSERT_EQ(plain.size(), 24u);
  EXPECT_EQ(plain.substr(4), "01000000000000123456");
  EXPECT_EQ(ibanMod97(plain), 1);
  for (const char* bad : {"12a", "1234567-1", "1-12345678901", "", "19-"})
    EXPECT_EQ(e_convucettoiban(bad, "1200"), "") << bad;
  EXPECT_EQ(e_convucettoiban("19-8742637541", "12"), "");
}

// kurzy (MENA) and kurzlist (DATUM, CZK, USD) in the default folder.
void writeRateTables(const TempDir& dir) {
  xb::dbf::TableDef kd;
  kd.fields = {xb::dbf::field("MENA", 'C', 3)};
  auto k = xb::dbf::Table::create(dir / "kurzy.dbf", kd);
  for (const char* m : {"USD", "CZK"}) {
    xb::dbf::Record r = k->blank();
    r.set(0, T(m));
    k->append(r);
  }
  k->close();
  xb::dbf::TableDef ld;
  ld.fields = {xb::dbf::field("DATUM", 'D', 8), xb::dbf::field("CZK", 'N', 10, 4), xb::dbf::field("USD", 'N', 10, 4)};
  auto l = xb::dbf::Table::create(dir / "kurzlist.dbf", ld);
  struct Row {
    int y, m, d;
    double czk, usd;
  } rows[] = {{2008, 5, 7, 30.5, 1.55}, {2024, 3, 14, 24.8, 1.08}, {2024, 3, 15, 24.9, 1.09}, {2024, 3, 18, 25.1, 1.1}};
  for (const Row& row : rows) {
    xb::dbf::Record r = l->blank();
    r.set(0, Value::date(xb::makeDate(row.y, row.m, row.d)));
    r.set(1, N(row.czk));
    r.set(2, N(row.usd));
    l->append(r);
  }
  l->close();
}

TEST(Routines, ExchangeRateOfThePreviousWorkingDay) {
  xb::RuntimeScope rs;
  TempDir dir;
  xb::os::setDefaultFolder(dir.path().string());
  writeRateTables(dir);
  setToday(2024, 3, 19);
  xb::session().createCursor("mine", {xb::dbf::field("X", 'C', 1)});
  int mine = xb::session().selected();

  struct Case {
    const char* mena;
    OptArg date;
    double want;
  } cases[] = {
      {"CZK", Value::date(xb::makeDate(2024, 3, 18)), 24.9},  // Monday: Friday's row
      {"CZK", Value::date(xb::makeDate(2024, 3, 19)), 25.1},  // Tuesday: Monday's row
      {"USD", Value::date(xb::makeDate(2024, 3, 17)), 1.09},  // Sunday: Friday's row
      {"CZK", Value::date(xb::makeDate(2008, 5, 7)), 30.5},   // before 2009: the day itself
      {"CZK", std::nullopt, 25.1},                            // today, Tuesday
      {"CZK", T("2024-03-18"), 25.1},                         // not a date: today
      {"GBP", Value::date(xb::makeDate(2024, 3, 18)), 1},     // not a currency of kurzy
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(e_kurzzisti(c.mena, c.date), c.want) << c.mena;
    EXPECT_EQ(xb::session().selected(), mine);
  }
  EXPECT_EQ(rateImportCalls(), 0);

  // 20 March asks for the 19th, which has no row yet.
  EXPECT_DOUBLE_EQ(e_kurzzisti("CZK", Value::date(xb::makeDate(2024, 3, 20))), 0);
  EXPECT_EQ(rateImportCalls(), 1);
  EXPECT_EQ(xb::session().selected(), mine);
}

// A static HTTP server on 127.0.0.1 serving a folder; it ends itself after a
// minute and is killed when the guard goes.
class LoopbackHttp {
 public:
  explicit LoopbackHttp(const std::string& folder) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], 1);
      int quiet = ::open("/dev/null", O_WRONLY);
      if (quiet >= 0) ::dup2(quiet, 2);
      ::close(fds[0]);
      ::close(fds[1]);
      const char* script =
          "import functools,http.server,sys,threading,os\n"
          "h=functools.partial(http.server.SimpleHTTPRequestHandler,directory=sys.argv[1])\n"
          "s=http.server.HTTPServer(('127.0.0.1',0),h)\n"
          "threading.Timer(60,lambda:os._exit(0)).start()\n"
          "print(s.server_address[1],flush=True)\n"
          "s.serve_forever()\n";
      ::execl("/usr/bin/python3", "python3", "-c", script, folder.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    std::string line;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
      if (::poll(&p, 1, 200) <= 0) continue;
      char buf[64];
      ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, size_t(n));
    }
    ::close(fds[0]);
    port_ = std::atoi(line.c_str());
  }
  ~LoopbackHttp() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

TEST(Routines, DownloadWritesTheFileOrAnswersFalse) {
  xb::RuntimeScope rs;
  auto shown = std::make_shared<xb::TestPresenter>();
  xb::setPresenter(shown);
  TempDir served, target;
  {
    std::ofstream(served / "setup.bin", std::ios::binary) << std::string("MZ\0\x01payload", 10);
  }
  LoopbackHttp server(served.path().string());
  ASSERT_GT(server.port(), 0);
  std::string base = "http://127.0.0.1:" + std::to_string(server.port()) + "/";

  EXPECT_TRUE(e_download(base + "setup.bin", target / "got.bin"));
  EXPECT_EQ(readFile(target / "got.bin"), std::string("MZ\0\x01payload", 10));
  ASSERT_FALSE(shown->shown.empty());
  EXPECT_EQ(shown->shown.front().kind, "WAIT");
  EXPECT_EQ(shown->shown.front().text, "Download " + base + "setup.bin");
  EXPECT_EQ(waitShowing(), "");  // cleared when the download ends
  ASSERT_EQ(shown->shown.size(), 2u);
  EXPECT_EQ(shown->shown[1].kind, "WAIT CLEAR");

  // A missing file on the server leaves the earlier download as it was.
  EXPECT_FALSE(e_download(base + "missing.bin", target / "got.bin"));
  EXPECT_EQ(readFile(target / "got.bin"), std::string("MZ\0\x01payload", 10));

  EXPECT_FALSE(e_download("http://no-such-host.invalid/setup.bin", target / "other.bin"));
  EXPECT_FALSE(fs::exists(target / "other.bin"));
  EXPECT_FALSE(e_download("file:///etc/hostname", target / "other.bin"));
  EXPECT_FALSE(fs::exists(target / "other.bin"));
}

}  // namespace
}  // namespace trav
