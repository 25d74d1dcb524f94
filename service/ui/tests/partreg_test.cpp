/*
 * Checks the partreg and irisst controls over one row of the skv cursor. LineFirm installs
 * recording doubles for the forms and for servexp, so a click is judged by the recorded calls, by
 * what lands in skv and by how often the host's ksuma ran. The row is put in place before Init,
 * because irisst shows one of its fields right afterwards. The last test removes the Runner double
 * and starts a real script through PATH.
 */
#include "service/ui/partreg.h"

#include "service/ui/tests/servis_ui_support.h"
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "xbase/data/session.h"

namespace trav {
namespace {

using namespace servisui;

struct LineFirm : Firm {
  std::shared_ptr<Opener> opener = std::make_shared<Opener>();
  std::shared_ptr<Runner> runner = std::make_shared<Runner>();
  std::shared_ptr<Host> host = std::make_shared<Host>();
  LineFirm() {
    ui::setFormOpener(opener);
    setServexpRunner(runner);
  }
  xb::Cursor& line(const Cells& cells) {
    xb::Cursor& c = xb::session().createCursor(
        "skv", xb::parseFieldList("rez1 C(3), lreg L, rozvoz C(10), dira_text C(10), id_technik C(2), ir_sym C(4)"));
    c.appendBlank();
    for (const auto& [k, v] : cells) c.replace(k, v);
    return c;
  }
};

using Calls = std::vector<std::vector<std::string>>;

// With an empty rez1 the first button starts nothing. With A1 it registers while lreg is false,
// repeats the call with REM once lreg is true and rozvoz is empty, and stays idle when rozvoz is
// R7. The second button works the other way round and needs lreg true.
TEST(ServisPartreg, RegistrationButtonsStartServexpOnlyWhenTheLineAllows) {
  struct Case {
    const char* name;
    Cells line;
    bool rma;
    Calls want;
  } cases[] = {
      {"reg, no rez1", {{"rez1", C("")}, {"lreg", L(false)}}, false, {}},
      {"reg, not registered", {{"rez1", C("A1")}, {"lreg", L(false)}}, false, {{"EXPDIR3CS", "registerPartConsumption"}}},
      {"reg, registered, no run",
       {{"rez1", C("A1")}, {"lreg", L(true)}, {"rozvoz", C("")}},
       false,
       {{"EXPDIR3CS", "registerPartConsumption", "REM"}}},
      {"reg, registered, on a run", {{"rez1", C("A1")}, {"lreg", L(true)}, {"rozvoz", C("R7")}}, false, {}},
      {"rma, registered", {{"rez1", C("A1")}, {"lreg", L(true)}}, true, {{"EXPDIR3CS", "ReturnRegistrationWebService"}}},
      {"rma, not registered", {{"rez1", C("A1")}, {"lreg", L(false)}}, true, {}},
  };
  for (auto& k : cases) {
    LineFirm f;
    f.line(k.line);
    partreg p;
    ASSERT_TRUE(p.Init());
    EXPECT_EQ(p.Cmdcommandbutton1.Caption, "reg");
    EXPECT_EQ(p.Cmdcommandbutton2.Caption, "rma");
    (k.rma ? p.Cmdcommandbutton2 : p.Cmdcommandbutton1).Click();
    EXPECT_EQ(f.runner->calls, k.want) << k.name;
    EXPECT_EQ(str(p.Text1.Value), str(k.line["rez1"])) << k.name;
  }
}

// IRC and DIRA open the same form and differ in the letter, which goes out as the third argument
// and is then expected from the host's ccodeiris. A null letter in the table skips that check.
TEST(ServisPartreg, RepairCodeButtonOpensItsFormWithTheCodeLetterAndTheTotalsFollow) {
  struct Case {
    const char* cco;
    const char* form;
    std::vector<Value> args;
    const char* letter;
  } cases[] = {
      {"IRC", "v_dira", {C(""), L(true), C("C")}, "C"},
      {"DIRA", "v_dira", {C(""), L(true), C(" ")}, " "},
      {"TECH", "v_idtech", {}, nullptr},
      {"SEB", "v_sebzavady", {}, nullptr},
      {"MCL", "v_mczavady", {}, nullptr},
      {"DLI", "v_dapzavady", {C("S1"), C("DL")}, nullptr},
  };
  for (auto& k : cases) {
    LineFirm f;
    f.line({{"dira_text", C("1,ZRS")}, {"id_technik", C("07")}, {"ir_sym", C("S1")}});
    f.host->kontrola = true;
    irisst b;
    b.host = f.host;
    b.setCco(k.cco);
    ASSERT_TRUE(b.Init());
    EXPECT_EQ(str(b.Text1.Value), std::string(k.cco) == "TECH" ? "07" : "1,ZRS") << k.cco;
    b.Cmdiris.Click();
    ASSERT_EQ(f.opener->calls.size(), 1u) << k.cco;
    EXPECT_EQ(f.opener->calls[0].name, k.form);
    ASSERT_EQ(f.opener->calls[0].args.size(), k.args.size()) << k.cco;
    for (size_t i = 0; i < k.args.size(); ++i)
      EXPECT_TRUE(xb::compare(f.opener->calls[0].args[i], k.args[i], true) == 0) << k.cco << " arg " << i;
    if (k.letter) {
      EXPECT_EQ(f.host->ccodeiris(), k.letter);
      EXPECT_TRUE(b.lkontiris);
    }
    EXPECT_EQ(f.host->ksumy, 1) << k.cco;
  }
}

TEST(ServisPartreg, FaultCatalogueBringsBackTheSymptomAndTotalsRunEvenWhenUnchanged) {
  LineFirm f;
  xb::Cursor& skv = f.line({{"ir_sym", C("S1")}});
  irisst b;
  b.host = f.host;
  b.setCco("ETA");
  ASSERT_TRUE(b.Init());
  // The Opener's answer plays the code chosen in the form: S9 replaces S1 in ir_sym. The second
  // click therefore sends S9 and gets S9 back, and ksuma must still run, taking the count from 1
  // to 2.
  f.opener->answers["v_etazavady"] = C("S9");
  b.Cmdiris.Click();
  ASSERT_EQ(f.opener->calls.size(), 1u);
  EXPECT_EQ(f.opener->calls[0].name, "v_etazavady");
  ASSERT_EQ(f.opener->calls[0].args.size(), 1u);
  EXPECT_EQ(str(f.opener->calls[0].args[0]), "S1");
  EXPECT_EQ(str(skv.get("ir_sym")), "S9");
  EXPECT_EQ(f.host->ksumy, 1);
  f.opener->answers["v_etazavady"] = C("S9");
  b.Cmdiris.Click();
  EXPECT_EQ(str(f.opener->calls[1].args[0]), "S9");
  EXPECT_EQ(str(skv.get("ir_sym")), "S9");
  EXPECT_EQ(f.host->ksumy, 2);
  // Without the line cursor the form still opens, nothing is written.
  xb::session().closeAlias("skv");
  b.Cmdiris.Click();
  EXPECT_EQ(f.opener->calls.size(), 3u);
  EXPECT_EQ(f.host->ksumy, 2);
}

TEST(ServisPartreg, ServexpStartsAsAnArgumentVectorWithoutAShell) {
  Firm f;
  namespace fs = std::filesystem;
  const fs::path bin = fs::path(f.path("bin"));
  fs::create_directories(bin);
  {
    std::ofstream s(bin / "servexp");
    // Each argument becomes one line of args.txt beside the script, so an argument split at a
    // blank or at `;` would show up as extra lines.
    s << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.txt\"\n";
  }
  ::chmod((bin / "servexp").c_str(), 0755);
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
  setServexpRunner(nullptr);  // the real program
  const std::vector<std::string> args = {"EXPDIR3CS", "a b;touch hacked", "$(touch hacked2)"};
  // The result is asserted only after PATH is restored, because ASSERT_TRUE leaves the test at
  // once on failure.
  const bool ran = servexp(args);
  ::setenv("PATH", oldPath.c_str(), 1);
  ASSERT_TRUE(ran);
  // Reading straight away works only if servexp returns after the program has finished.
  std::ifstream in(bin / "args.txt");
  std::vector<std::string> got;
  for (std::string line; std::getline(in, line);) got.push_back(line);
  EXPECT_EQ(got, args);
  // A shell would have run touch in its working directory, so the script folder, the current one
  // and the firm folder are all searched.
  EXPECT_FALSE(fs::exists(bin / "hacked"));
  EXPECT_FALSE(fs::exists("hacked") || fs::exists("hacked2"));
  EXPECT_FALSE(fs::exists(fs::path(f.path("hacked"))));
  EXPECT_FALSE(fs::exists(fs::path(f.path("hacked2"))));
}

}  // namespace
}  // namespace trav
