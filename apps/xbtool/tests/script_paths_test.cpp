// Names of tables and files in scripts as an installation stores them: a
// backslash separates folders, a drive letter stands for its mapped folder,
// and a table made by CREATE TABLE opens again by USE in the same work area.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "apps/xbtool/script/runner.h"
#include "xbase/cdx/hook/structural_index.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/value/runtime.h"

namespace {

namespace fs = std::filesystem;

struct Folder {
  fs::path dir;
  Folder() {
    std::string t = (fs::temp_directory_path() / "xbpaths-XXXXXX").string();
    dir = mkdtemp(t.data());
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// `xbtool run` in the script's own folder, named without one, as a user runs it.
TEST(ScriptPaths, CreateTableThenUseInTheSameArea) {
  if (!xb::script::dataCommandsAvailable()) GTEST_SKIP() << "no data layer in this build";
  Folder f;
  std::ofstream(f.dir / "t.xbs") << "CREATE TABLE a1 (k N(3), name C(10))\n"
                                    "APPEND BLANK\n"
                                    "REPLACE k WITH 7\n"
                                    "USE a1\n"
                                    "? ALIAS(), RECCOUNT(), k\n"
                                    "USE a1 EXCLUSIVE\n"
                                    "? RECCOUNT()\n";
  std::string cmd = "cd '" + f.dir.string() + "' && '" XBTOOL_PATH "' run t.xbs > out.txt 2> err.txt";
  int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 0) << slurp(f.dir / "err.txt");
  EXPECT_EQ(slurp(f.dir / "out.txt"), "A1          1   7\n         1\n");
}

TEST(ScriptPaths, BackslashesAndDriveLetters) {
  if (!xb::script::dataCommandsAvailable()) GTEST_SKIP() << "no data layer in this build";
  xb::RuntimeScope rs;
  xb::cdx::registerStructuralIndexes();
  Folder f;
  // D: is a folder of this machine; the stored name's case need not match the disk's.
  fs::create_directories(f.dir / "ddrive" / "data" / "firma1");
  {
    xb::dbf::TableDef def;
    def.fields = {xb::dbf::field("NAZOV", 'C', 8)};
    auto t = xb::dbf::Table::create((f.dir / "ddrive" / "data" / "firma1" / "x.dbf").string(), def);
    for (const char* n : {"prvy", "druhy"}) {
      xb::dbf::Record r = t->blank();
      r.set("NAZOV", xb::Value::character(n));
      t->append(r);
    }
  }
  xb::os::setDrive('D', (f.dir / "ddrive").string());
  xb::os::setDefaultFolder(f.dir.string());
  struct Case {
    const char* script;
    const char* out;
  };
  const Case cases[] = {
      {"MD sub\n"
       "CREATE TABLE sub\\t1 FREE (k N(2))\n"
       "APPEND BLANK\n"
       "REPLACE k WITH 5\n"
       "USE\n"
       "? FILE(\"sub\\t1.dbf\"), FILE(\"sub/t1.dbf\")\n"
       "USE sub\\t1\n"
       "? ALIAS(), k\n",
       ".T. .T.\nT1  5\n"},
      {"USE D:\\DATA\\FIRMA1\\x\n"
       "? ALIAS(), RECCOUNT(), NAZOV\n",
       "X          2 prvy    \n"},
      {"n = STRTOFILE(\"obsah\", \"sub\\poznamka.txt\")\n"
       "? FILETOSTR(\"sub\\poznamka.txt\"), FILE(\"D:\\data\\firma1\\X.DBF\")\n",
       "obsah .T.\n"},
      // A drive no setting maps is refused, not guessed.
      {"USE Q:\\DATA\\x\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::ostringstream out;
    xb::script::Runner r(out);
    r.setBaseDir(f.dir.string());
    xb::script::RunResult res = r.run(c.script, "paths");
    if (c.out) {
      EXPECT_TRUE(res.ok) << res.message;
      EXPECT_EQ(out.str(), c.out);
    } else {
      EXPECT_FALSE(res.ok);
      EXPECT_NE(out.str().find("Error 202"), std::string::npos) << out.str();
    }
  }
  EXPECT_TRUE(fs::exists(f.dir / "sub" / "t1.dbf"));
  EXPECT_TRUE(fs::exists(f.dir / "sub" / "poznamka.txt"));
  for (const auto& e : fs::directory_iterator(f.dir))
    EXPECT_EQ(e.path().filename().string().find('\\'), std::string::npos) << e.path();
}

}  // namespace
