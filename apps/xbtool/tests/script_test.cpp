// Scripted cases: every scripts/*.xbs runs in a fresh runtime (clock fixed,
// scratch folder holding copies of the peer's tables) and must print exactly
// its scripts/*.out. To add a case, add both files.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "apps/xbtool/script/runner.h"
#include "xbase/cdx/hook/structural_index.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace {

namespace fs = std::filesystem;
using xb::script::CommandRegistry;
using xb::script::Runner;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Scratch {
  fs::path dir;
  Scratch() {
    std::string t = (fs::temp_directory_path() / "xbscript-XXXXXX").string();
    dir = mkdtemp(t.data());
    for (const char* f : {"vfp_types.dbf", "vfp_types.fpt", "vfp_types.cdx", "foxbase.dbf", "fox2.dbf", "fox2.fpt",
                          "fox2.cdx"})
      fs::copy_file(fs::path(XB_SOURCE_DIR "/../shared/fixtures/xbase") / f, dir / f);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// Runs a script as the scripted cases do; returns what it printed.
std::string runScript(const std::string& text, xb::script::RunResult* res = nullptr,
                      CommandRegistry& reg = CommandRegistry::global(), const std::string& name = "case") {
  xb::RuntimeScope rs;
  xb::cdx::registerStructuralIndexes();
  rs.runtime().clock.setFixed(xb::datetimeFrom(xb::julianFromYmd(2026, 12, 27), (10 * 3600 + 30 * 60) * 1000LL));
  Scratch s;
  std::ostringstream out;
  Runner r(out, reg);
  r.setBaseDir(s.dir.string());
  auto result = r.run(text, name);
  if (res) *res = result;
  return out.str();
}

std::vector<fs::path> cases() {
  std::vector<fs::path> v;
  for (const auto& e : fs::directory_iterator(XB_TEST_DIR "/scripts"))
    if (e.path().extension() == ".xbs") v.push_back(e.path());
  std::sort(v.begin(), v.end());
  return v;
}

TEST(Scripts, EachCasePrintsItsExpectedOutput) {
  auto all = cases();
  ASSERT_FALSE(all.empty());
  for (const fs::path& p : all) {
    SCOPED_TRACE(p.filename().string());
    // Cases over tables need the data layer in the build.
    std::string stem = p.stem().string();
    if ((stem.rfind("data_", 0) == 0 && !xb::script::dataCommandsAvailable()) ||
        (stem.rfind("transfer_", 0) == 0 && !xb::script::transferCommandsAvailable()) ||
        (stem.rfind("sql_", 0) == 0 && !xb::script::sqlCommandsAvailable())) {
      std::cout << "not run here (no data layer): " << stem << "\n";
      continue;
    }
    fs::path expected = p;
    expected.replace_extension(".out");
    ASSERT_TRUE(fs::exists(expected)) << expected;
    std::string got = runScript(slurp(p), nullptr, CommandRegistry::global(), stem);
    EXPECT_EQ(got, slurp(expected));
    if (getenv("XB_SCRIPT_ACTUAL")) std::ofstream(fs::path(getenv("XB_SCRIPT_ACTUAL")) / expected.filename()) << got;
  }
}

TEST(Scripts, ErrorsAreReportedWithTheirLine) {
  xb::script::RunResult res;
  std::string out = runScript("x = 1\n? x\n? nosuch + 1\n? x + 1\n", &res);
  EXPECT_EQ(out, "         1\nError 12: Variable 'NOSUCH' is not found.\n         2\n");
  EXPECT_FALSE(res.ok);
  EXPECT_EQ(res.errors, 1);
  EXPECT_EQ(res.message, "case, line 3: Error 12: Variable 'NOSUCH' is not found.");
  // An error in a control condition stops the script; an open structure is refused before anything runs.
  EXPECT_EQ(runScript("IF 1\n? 'a'\nENDIF\n? 'b'\n"), "Error 107: Operator/operand type mismatch.\n");
  EXPECT_EQ(runScript("? 'a'\nDO WHILE .T.\n? 'b'\n"), "Error: DO WHILE without ENDDO (line 2)\n");
  EXPECT_EQ(runScript("? 'a'\nENDIF\n"), "Error: ENDIF without its opening command (line 2)\n");
}

// Blocks nest as deep as the parsers allow; deeper input is refused before
// anything runs, never by a stack overflow.
TEST(Scripts, DeepBlockNestingIsRefusedWithAClearError) {
  struct Case {
    const char* open;
    const char* close;
    int depth;
    const char* expected;
  };
  const Case cases[] = {
      {"IF .T.", "ENDIF", 150, "deep\n"},
      {"DO WHILE .T.", "EXIT\nENDDO", 150, "deep\n"},
      {"IF .T.", "ENDIF", 20000, "Error: statements nest more than 200 levels deep (line 200)\n"},
      {"DO WHILE .T.", "EXIT\nENDDO", 20000, "Error: statements nest more than 200 levels deep (line 200)\n"},
      {"FOR i = 1 TO 1", "ENDFOR", 20000, "Error: statements nest more than 200 levels deep (line 200)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.open) + " x " + std::to_string(c.depth));
    std::string text;
    for (int i = 0; i < c.depth; ++i) text += std::string(c.open) + "\n";
    text += "? 'deep'\n";
    for (int i = 0; i < c.depth; ++i) text += std::string(c.close) + "\n";
    xb::script::RunResult res;
    EXPECT_EQ(runScript(text, &res), c.expected);
    EXPECT_EQ(res.ok, c.depth < 200);
  }
}

TEST(Scripts, RegistryTakesNewCommandsAndAbbreviations) {
  CommandRegistry reg = CommandRegistry::global();
  reg.add("SHOUT LOUDLY", [](Runner& r, std::string_view args) { r.out() << "[" << r.eval(args).str() << "]\n"; });
  reg.add("SHOUT", [](Runner& r, std::string_view args) { r.out() << "(" << r.eval(args).str() << ")\n"; });
  EXPECT_EQ(runScript("shout 'a'\nSHOUT LOUD 'b'\nshou loudly 'c'\nSHO 'd'\n", nullptr, reg),
            "(a)\n[b]\n[c]\nError 16: Unrecognized command verb.\n");
}

// A tag made under SET COLLATE TO "SLOVAK" is read by an independent CDX
// reader (Perl's XBase::Index) in the Slovak order, and its header carries the
// collation's name where the engine keeps it (0x1EE of the tag header, the
// tag's key expression at 0x200 of the same header).
TEST(Scripts, SlovakTagIsReadAsSlovakByAPeer) {
  if (std::system("perl -MXBase::Index -e 1 2>/dev/null") != 0) GTEST_SKIP() << "no XBase::Index";
  xb::RuntimeScope rs;
  xb::cdx::registerStructuralIndexes();
  Scratch s;
  std::ostringstream out;
  {
    Runner r(out);
    r.setBaseDir(s.dir.string());
    auto res = r.run(
        "CREATE TABLE names (name C(12))\n"
        "INSERT INTO names VALUES (\"Čaj\")\nINSERT INTO names VALUES (\"Hora\")\n"
        "INSERT INTO names VALUES (\"chlieb\")\nINSERT INTO names VALUES (\"Cesta\")\n"
        "INSERT INTO names VALUES (\"Ďateľ\")\n"
        "SET COLLATE TO \"SLOVAK\"\nINDEX ON name TAG name\nSET COLLATE TO \"MACHINE\"\n"
        "INDEX ON name TAG byte\nCLOSE TABLES\n",
        "peer");
    ASSERT_TRUE(res.ok) << out.str();
  }
  std::string cdx = (s.dir / "names.cdx").string(), txt = (s.dir / "order.txt").string();
  auto peerOrder = [&](const char* tag) {
    std::string cmd = "perl -MXBase::Index -e '$i = XBase::Index->new(\"" + cdx + "\", tag => \"" + tag +
                      "\", type => \"C\") or die XBase::Index->errstr; $i->prepare_select; "
                      "while (my ($k, $v) = $i->fetch) { print \"$v\\n\" }' > " + txt;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(txt);
    std::vector<int> v;
    for (int r; in >> r;) v.push_back(r);
    return v;
  };
  // Records: 1 Čaj, 2 Hora, 3 chlieb, 4 Cesta, 5 Ďateľ.
  EXPECT_EQ(peerOrder("NAME"), (std::vector<int>{4, 1, 5, 2, 3}));
  EXPECT_EQ(peerOrder("BYTE"), (std::vector<int>{4, 2, 3, 1, 5}));
  // The header bytes, read without our reader.
  std::string bytes = slurp(cdx);
  std::vector<std::string> marks;
  for (size_t off = 0; off + 1024 <= bytes.size(); off += 512) {
    std::string expr = bytes.substr(off + 0x200, 4);
    if (expr != "name" && expr != "NAME") continue;
    marks.push_back(bytes.substr(off + 0x1EE, 8));
  }
  std::sort(marks.begin(), marks.end());
  EXPECT_EQ(marks, (std::vector<std::string>{std::string(8, '\0'), std::string("SLOVAK\0\0", 8)}));
}

}  // namespace
