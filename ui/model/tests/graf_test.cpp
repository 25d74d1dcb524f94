// The chart over real tables: the data text, the definition's producers,
// the per-user store and the 3-D settings.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "ui/model/form.h"
#include "ui/model/graf.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/sql/session/session_sql.h"
#include "xbase/testing/testing.h"
#include "xbase/text/dates.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"

using namespace ui;
using xb::Value;

namespace {

Value C(const std::string& s) { return Value::character(s); }
Value N(double d) { return Value::number(d); }

// A form of charts: its own data session with the definitions open.
class ChartForm : public Form {
 public:
  ChartForm() { DataSession = 2; }
  bool Load() override {
    xb::UseOptions o;
    o.table = "grafy";
    xb::session().use(o);
    return true;
  }
};

class ChartHost : public ChartForm {
 public:
  ChartHost() : chart(add<graf>("chart")) {}
  graf& chart;
};

struct Chart : ::testing::Test {
  xb::RuntimeScope rt;
  xbtest::TempDir dir{"uigraf"};
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  void SetUp() override {
    xb::setPresenter(shown);
    xb::os::setDefaultFolder(dir.str());
    xb::sql::sessionEngine().setFolder(dir.str());
    xb::createTableWithRows(dir / "predaj.dbf", xb::parseFieldList("mesiac C(3), suma N(8,1)"),
                            {{C("Jan"), N(12.6)}, {C("Feb"), N(3)}, {C("Mar"), N(40.4)}});
  }
  // One definition row: SQL text, producer name, type, elevation.
  void definition(const std::string& sql, const std::string& fox, int type = -4100, int elevation = 30) {
    xb::createTableWithRows(
        dir / "grafy.dbf",
        xb::parseFieldList("programsql C(120), programfox C(30), charttype N(4), type N(6), elevation N(3), "
                           "rotation N(3), barshape N(2), ghlavicka C(30), gpata C(30), lhlavicka L, lpata L, "
                           "llegenda L"),
        {{C(sql), C(fox), N(51), N(type), N(elevation), N(0), N(0), C("Predaj"), C("Tržby"), Value::logical(true),
          Value::logical(true), Value::logical(false)}});
  }
  std::shared_ptr<ChartHost> open(const std::string& alias = "tmpgraf") {
    auto f = std::make_shared<ChartHost>();
    f->chart.czdrojdaba = alias;
    EXPECT_TRUE(f->Show());
    return f;
  }
  bool wasShown(const std::string& text) const {
    for (auto& s : shown->shown)
      if (s.kind == "MESSAGEBOX" && s.text == text) return true;
    return false;
  }
  bool wasShownStarting(const std::string& text) const {
    for (auto& s : shown->shown)
      if (s.kind == "MESSAGEBOX" && s.text.rfind(text, 0) == 0) return true;
    return false;
  }
  std::string logged() const {
    std::string out;
    for (auto& s : shown->shown) out += s.kind + ": " + s.text + "\n";
    return out;
  }
  static std::string dataOf(ChartHost& f) {
    FormSession in(&f);
    return f.chart.datatext();
  }
};

}  // namespace

TEST_F(Chart, TwoFieldsGiveTheFooterHeaderAndRightAlignedWholeValues) {
  definition("SELECT mesiac, suma FROM predaj", "");
  auto f = open();
  ASSERT_TRUE(f->chart.vytvor()) << logged();
  EXPECT_EQ(dataOf(*f),
            " \tTržby\r\nJan\t        13\t\r\nFeb\t         3\t\r\nMar\t        40\t\r\n");
  const ChartItems& g = f->chart.Olegraf;
  EXPECT_TRUE(g.Visible);
  EXPECT_EQ(g.categories, (std::vector<std::string>{"Jan", "Feb", "Mar"}));
  ASSERT_EQ(g.values.size(), 1u);
  EXPECT_DOUBLE_EQ(g.values[0][2], 40.4);
  EXPECT_EQ(g.series, (std::vector<std::string>{"Tržby"}));
  EXPECT_EQ(g.title, "Predaj");  // the definition's defaults: no stored chart
  EXPECT_EQ(g.elevation, 30);
  f->Release();
}

TEST_F(Chart, AProducerByNameWithDatesAndMoreFields) {
  definition("", "predajpodladni");
  std::string gotWhere;
  registerChartProducer("predajpodladni", [&](const std::string& where, const std::string& alias) {
    gotWhere = where;
    xb::Cursor& c = xb::session().createCursor(alias, xb::parseFieldList("sklad C(4), den D, suma N(8,2)"));
    c.appendBlank();
    c.replace({{"sklad", C("S1")}, {"den", Value::date(xb::makeDate(2026, 3, 5))}, {"suma", N(-7.5)}});
  });
  auto f = std::make_shared<ChartHost>();
  f->chart.czdrojdaba = "tmpgraf";
  f->chart.whereclause = "WHERE sklad='S1'";
  ASSERT_TRUE(f->Show());
  ASSERT_TRUE(f->chart.vytvor());
  EXPECT_EQ(gotWhere, "WHERE sklad='S1'");
  EXPECT_EQ(dataOf(*f), "\tDEN\tSUMA\r\nS1  \t05.03.2026\t        -8\t\r\n");
  f->Release();
  unregisterChartProducer("predajpodladni");
}

TEST_F(Chart, MissingOrUnsafeDefinitionsMakeNoChart) {
  struct Case {
    const char* sql;
    const char* fox;
    const char* message;
  };
  for (const Case& c : {Case{"", "", "Nemáte zapisany kod SQL !"},
                        Case{"", "neznamy", "Graf nemôže byť vytvorený, lebo neexistujú požadované údaje"},
                        Case{"SELECT * FROM predaj; DELETE FROM predaj", "", "Graf nemôže byť vytvorený: príkaz SQL sa nedá"},
                        Case{"DELETE FROM predaj", "", "Graf nemôže byť vytvorený: príkaz SQL nie je SELECT"},
                        Case{"SELECT mesiac, suma FROM predaj INTO TABLE predaj2", "",
                             "Graf nemôže byť vytvorený: príkaz SQL zapisuje do tabuľky predaj2"},
                        Case{"SELECT mesiac, suma FROM predaj INTO DBF predaj2", "",
                             "Graf nemôže byť vytvorený: príkaz SQL zapisuje do tabuľky predaj2"},
                        Case{"SELECT mesiac, suma FROM predaj TO FILE vypis.txt", "",
                             "Graf nemôže byť vytvorený: príkaz SQL zapisuje do súboru vypis.txt"}}) {
    SCOPED_TRACE(c.sql);
    definition(c.sql, c.fox);
    shown->shown.clear();
    auto f = open();
    EXPECT_FALSE(f->chart.vytvor());
    EXPECT_TRUE(wasShownStarting(c.message)) << logged();
    // A refused statement: one message, naming the reason.
    if (std::string(c.message).rfind("Graf nemôže byť vytvorený: ", 0) == 0)
      EXPECT_EQ(std::count_if(shown->shown.begin(), shown->shown.end(), [](auto& s) { return s.kind == "MESSAGEBOX"; }),
                1)
          << logged();
    EXPECT_FALSE(f->chart.Olegraf.Visible);
    f->Release();
  }
  // The table was not touched, nothing was written.
  EXPECT_FALSE(xb::os::fileExists(dir / "predaj2.dbf"));
  EXPECT_FALSE(xb::os::fileExists(dir / "vypis.txt"));
  xb::UseOptions o;
  o.table = "predaj";
  xb::session().selectFree();
  EXPECT_EQ(xb::session().use(o).reccount(), 3u);
}

TEST_F(Chart, AStatementThatWritesIntoAFirmTableIsRefusedAndTheTableStaysByteForByte) {
  xb::createTableWithRows(dir / "skl_dokl.dbf", xb::parseFieldList("doklad C(10), suma N(10,2)"),
                          {{C("D1"), N(5)}, {C("D2"), N(7)}, {C("D3"), N(9)}});
  auto bytes = [&] { return xbtest::readFile(dir / "skl_dokl.dbf"); };
  const std::string before = bytes();
  definition("SELECT mesiac, suma FROM predaj INTO TABLE skl_dokl", "");
  auto f = open();
  EXPECT_FALSE(f->chart.vytvor());
  EXPECT_TRUE(wasShown("Graf nemôže byť vytvorený: príkaz SQL zapisuje do tabuľky skl_dokl")) << logged();
  EXPECT_FALSE(f->chart.Olegraf.Visible);
  f->Release();
  EXPECT_EQ(bytes(), before);
  // Its own cursor or array is reading: that chart is made.
  definition("SELECT mesiac, suma FROM predaj INTO CURSOR tmpgraf", "");
  auto g = open();
  EXPECT_TRUE(g->chart.vytvor()) << logged();
  EXPECT_EQ(g->chart.Olegraf.categories.size(), 3u);
  g->Release();
}

TEST_F(Chart, TwoChartsOnOneFormEachKeepTheirOwnSettingsWhicheverClosesFirst) {
  class TwoCharts : public ChartForm {
   public:
    TwoCharts() : first(add<graf>("first")), second(add<graf>("second")) {}
    graf& first;
    graf& second;
  };
  definition("SELECT mesiac, suma FROM predaj", "");
  auto stored = [&] {
    std::map<std::string, int> types;
    xb::SelectGuard keep;
    xb::UseOptions o;
    o.table = "mygraf";
    xb::session().selectFree();
    xb::Cursor& st = xb::session().use(o);
    for (st.goTop(); !st.eof(); st.skip(1)) {
      if (st.deleted()) continue;
      graf probe;
      EXPECT_TRUE(probe.readSettings(st.get("mojgraf").str()));
      EXPECT_EQ(types.count(xb::alltrim(st.get("cielalias").str())), 0u) << "one row per chart";
      types[xb::alltrim(st.get("cielalias").str())] = probe.charttype;
    }
    xb::session().closeAlias("mygraf");
    return types;
  };
  for (bool firstGoesFirst : {true, false}) {
    SCOPED_TRACE(firstGoesFirst);
    std::filesystem::remove(dir / "mygraf.dbf");
    std::filesystem::remove(dir / "mygraf.fpt");
    auto f = std::make_shared<TwoCharts>();
    f->first.czdrojdaba = "grafa", f->second.czdrojdaba = "grafb";
    ASSERT_TRUE(f->Show());
    ASSERT_TRUE(f->first.vytvor()) << logged();
    ASSERT_TRUE(f->second.vytvor()) << logged();
    f->first.charttype = 5, f->second.charttype = 7;  // the user changed both charts
    f->first.lulozitgraf = f->second.lulozitgraf = true;
    graf& a = firstGoesFirst ? f->first : f->second;
    graf& b = firstGoesFirst ? f->second : f->first;
    a.Destroy();
    EXPECT_EQ(stored()[firstGoesFirst ? "GRAFA" : "GRAFB"], firstGoesFirst ? 5 : 7);
    b.charttype += 10;  // the other chart is still open and changes again
    b.Destroy();
    EXPECT_EQ(stored(), (std::map<std::string, int>{{"GRAFA", firstGoesFirst ? 5 : 15}, {"GRAFB", firstGoesFirst ? 17 : 7}}));
    {
      FormSession in(f.get());
      EXPECT_FALSE(xb::session().used("graf"));  // closed with its last chart
    }
    f->Release();
  }
  // Both kept, the form closed: the store holds each chart's own type.
  std::filesystem::remove(dir / "mygraf.dbf");
  std::filesystem::remove(dir / "mygraf.fpt");
  auto f = std::make_shared<TwoCharts>();
  f->first.czdrojdaba = "grafa", f->second.czdrojdaba = "grafb";
  ASSERT_TRUE(f->Show());
  ASSERT_TRUE(f->first.vytvor());
  ASSERT_TRUE(f->second.vytvor());
  f->first.charttype = 5, f->second.charttype = 7;
  f->first.lulozitgraf = f->second.lulozitgraf = true;
  f->Release();
  EXPECT_EQ(stored(), (std::map<std::string, int>{{"GRAFA", 5}, {"GRAFB", 7}}));
}

TEST_F(Chart, SavingTwiceKeepsOneRowPerAliasAndTheStoredChartWins) {
  definition("SELECT mesiac, suma FROM predaj", "");
  for (int i = 0; i < 2; ++i) {
    auto f = open();
    ASSERT_TRUE(f->chart.vytvor());
    f->chart.charttype = 5 + i;  // the user changed the chart
    f->chart.lulozitgraf = true;
    f->Release();
  }
  {
    auto other = open("inygraf");
    ASSERT_TRUE(other->chart.vytvor());
    other->chart.lulozitgraf = true;
    other->Release();
  }
  xb::UseOptions o;
  o.table = "mygraf";
  xb::session().selectFree();
  xb::Cursor& st = xb::session().use(o);
  std::vector<std::string> aliases;
  xb::rt().set.deleted = true;
  for (st.goTop(); !st.eof(); st.skip(1))
    if (!st.deleted()) aliases.push_back(xb::alltrim(st.get("cielalias").str()));
  EXPECT_EQ(aliases, (std::vector<std::string>{"TMPGRAF", "INYGRAF"}));
  xb::session().closeAlias("mygraf");

  auto again = open();
  ASSERT_TRUE(again->chart.vytvor());
  EXPECT_TRUE(again->chart.cijeuzvytvor);
  EXPECT_EQ(again->chart.Olegraf.charttype, 6);  // as saved, not the definition's 51
  again->Release();
}

TEST_F(Chart, OnlyA3DTypeTakesTheViewAngles) {
  definition("SELECT mesiac, suma FROM predaj", "", 51, 30);
  auto f = open();
  ASSERT_TRUE(f->chart.vytvor());
  EXPECT_EQ(f->chart.Olegraf.elevation, 15);
  f->chart.type = -4100;
  f->chart.nastavgraf();
  EXPECT_EQ(f->chart.Olegraf.elevation, 30);
  f->Release();
}

TEST_F(Chart, AStoreRowThatIsNotOursCountsAsNoChart) {
  definition("SELECT mesiac, suma FROM predaj", "");
  xb::createTableWithRows(dir / "mygraf.dbf", xb::parseFieldList("cielalias C(20), mojgraf M"),
                          {{C("TMPGRAF"), Value::memo(std::string("\xD0\xCF\x11\xE0 binary object", 18))}});
  auto f = open();
  ASSERT_TRUE(f->chart.vytvor());
  EXPECT_FALSE(f->chart.cijeuzvytvor);
  EXPECT_EQ(f->chart.Olegraf.charttype, 51);  // the definition's
  f->Release();
}

namespace {

// Saves the chart `f` as the settings of `alias` alone, as closing it would.
void saveAs(ChartHost& f, const std::string& alias, int charttype) {
  {
    FormSession in(&f);
    auto& s = xb::session();
    if (s.used("graf")) s.closeAlias("graf");
    xb::SelectGuard keep;
    xb::Cursor& w = s.createCursor("graf", xb::parseFieldList("cielalias C(20), mojgraf M"));
    f.chart.charttype = charttype;
    w.appendBlank();
    w.replace({{"cielalias", C(alias)}, {"mojgraf", Value::memo(f.chart.settingsText())}});
  }
  f.chart.zapisparam();
}

// The store's live rows: alias and the chart type saved for it, in file order.
std::vector<std::pair<std::string, int>> storeRows() {
  std::vector<std::pair<std::string, int>> out;
  xb::UseOptions o;
  o.table = "mygraf";
  o.exclusive = false;
  xb::session().selectFree();
  xb::Cursor& st = xb::session().use(o);
  for (st.goTop(); !st.eof(); st.skip(1)) {
    if (st.deleted()) continue;
    std::string text = st.get("mojgraf").str();
    size_t at = text.find("\ncharttype=");
    out.emplace_back(xb::alltrim(st.get("cielalias").str()),
                     at == std::string::npos ? -1 : std::stoi(text.substr(at + 11)));
  }
  xb::session().closeAlias("mygraf");
  return out;
}

}  // namespace

TEST_F(Chart, TwoProgramsSavingIntoOneStoreKeepEveryAliasOnceAndAKilledSaveLosesNothing) {
  definition("SELECT mesiac, suma FROM predaj", "");
  // No store yet: both programs may find it missing and make it.
  constexpr int kRounds = 25;
  auto writer = [&](int who) {
    pid_t p = ::fork();
    if (p == 0) {
      int bad = 0;
      try {
        auto f = open();
        for (int i = 0; i < kRounds; ++i) {
          saveAs(*f, "VLASTNY" + std::to_string(who), who * 1000 + i);
          saveAs(*f, "SPOLOCNY", who * 1000 + i);
        }
        f->Release();
      } catch (...) {
        bad = 1;
      }
      ::_exit(bad);
    }
    return p;
  };
  pid_t a = writer(1), b = writer(2);
  for (pid_t p : {a, b}) {
    int st = -1;
    ASSERT_EQ(::waitpid(p, &st, 0), p);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  }
  auto rows = storeRows();
  std::map<std::string, std::vector<int>> by;
  for (auto& [alias, ct] : rows) by[alias].push_back(ct);
  ASSERT_EQ(by.size(), 3u) << logged();
  EXPECT_EQ(by["VLASTNY1"], std::vector<int>{1000 + kRounds - 1});
  EXPECT_EQ(by["VLASTNY2"], std::vector<int>{2000 + kRounds - 1});
  ASSERT_EQ(by["SPOLOCNY"].size(), 1u);
  EXPECT_TRUE(by["SPOLOCNY"][0] == 1000 + kRounds - 1 || by["SPOLOCNY"][0] == 2000 + kRounds - 1)
      << by["SPOLOCNY"][0];

  // A program killed while it saves chart after chart.
  pid_t k = ::fork();
  if (k == 0) {
    try {
      auto f = open();
      for (int i = 0;; ++i) saveAs(*f, "ZABITY" + std::to_string(i % 40), 3000 + i);
    } catch (...) {
    }
    ::_exit(3);
  }
  ::usleep(300 * 1000);
  ::kill(k, SIGKILL);
  int st = 0;
  ::waitpid(k, &st, 0);
  ASSERT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) << st;

  auto after = storeRows();
  std::map<std::string, int> seen;
  for (auto& [alias, ct] : after) {
    EXPECT_EQ(++seen[alias], 1) << "twice: " << alias;
    if (alias.rfind("ZABITY", 0) == 0) {
      EXPECT_GE(ct, 3000) << alias;
    }
  }
  EXPECT_EQ(seen.count("ZABITY0"), 1u);  // it got through some saves
  for (auto& [alias, ct] : rows) {
    auto it = std::find(after.begin(), after.end(), std::pair{alias, ct});
    EXPECT_NE(it, after.end()) << alias << " lost";
  }
  // The store takes the next save.
  auto f = open();
  saveAs(*f, "PO", 77);
  f->Release();
  auto last = storeRows();
  EXPECT_EQ(std::count(last.begin(), last.end(), std::pair<std::string, int>{"PO", 77}), 1);
}
