#include "xbase/os/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <ctime>

#include "os_test_util.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

using namespace xb;
using namespace xb::os;
using xb::os::testing::makeDirs;
using xb::os::testing::readFile;
using xb::os::testing::ScratchDir;
using xb::os::testing::writeFile;

namespace {

int errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.number();
  }
  return 0;
}

// A firm folder with a table in it, program folders on the search path, and
// a drive C mapped to the scratch folder.
struct Firm {
  ScratchDir dir;
  Firm() {
    makeDirs(dir / "data/firma1/FORMS");
    makeDirs(dir / "data/firma1/Programy");
    makeDirs(dir / "data/Shared");
    writeFile(dir / "data/firma1/DRUH_SKL.DBF", "table");
    writeFile(dir / "data/firma1/FORMS/trav_kom.scx", "form");
    writeFile(dir / "data/firma1/Programy/Menu.FXP", "prg");
    writeFile(dir / "data/firma1/Programy/trav_kom.scx", "second copy");
    writeFile(dir / "data/Shared/Common.MEM", "mem");
  }
};

}  // namespace

TEST(FileLookup, BareNamesUseDefaultFolderThenSearchPathIgnoringCase) {
  RuntimeScope scope;
  Firm f;
  setDefaultFolder(f.dir / "data/firma1");
  setSearchPath("FORMS; programy ,..\\SHARED");
  EXPECT_EQ(searchPathText(), "FORMS;programy;..\\SHARED");

  EXPECT_EQ(findFile("druh_skl", "dbf"), f.dir / "data/firma1/DRUH_SKL.DBF");
  EXPECT_EQ(findFile("DRUH_SKL.dbf  "), f.dir / "data/firma1/DRUH_SKL.DBF");  // blanks of a fixed-width field
  // The first folder of the path that holds it wins.
  EXPECT_EQ(findFile("TRAV_KOM.SCX"), f.dir / "data/firma1/FORMS/trav_kom.scx");
  EXPECT_EQ(findFile("menu.fxp"), f.dir / "data/firma1/Programy/Menu.FXP");
  EXPECT_EQ(findFile("common", "mem"), f.dir / "data/Shared/Common.MEM");
  EXPECT_FALSE(findFile("nothere", "dbf"));
  // A name with a folder is not looked for along the path.
  EXPECT_FALSE(findFile("sub\\menu.fxp"));
  EXPECT_TRUE(fileExists("Druh_Skl.Dbf"));
  EXPECT_FALSE(fileExists("FORMS"));  // a folder is no file

  // A file in the default folder hides one on the path.
  writeFile(f.dir / "data/firma1/Trav_Kom.SCX", "local");
  EXPECT_EQ(findFile("trav_kom.scx"), f.dir / "data/firma1/Trav_Kom.SCX");

  // Without a search path only the default folder is looked in.
  setSearchPath("");
  EXPECT_FALSE(findFile("menu.fxp"));
}

TEST(FileLookup, WindowsNamesMapThroughDrivesAndShares) {
  RuntimeScope scope;
  Firm f;
  setDrive('c', f.dir.path() + ",fixed");
  setDrive('A', f.dir / "floppy,removable,1457664");
  setShare("\\\\server\\Data", f.dir / "data");
  fileContext().currentDrive = 'C';
  setDefaultFolder("C:\\DATA\\FIRMA1");
  EXPECT_EQ(defaultFolder(), f.dir / "data/firma1");

  struct Case {
    const char* name;
    std::string expect;  // "" : Invalid path
  } cases[] = {
      {"C:\\DATA\\firma1\\druh_skl.dbf", f.dir / "data/firma1/DRUH_SKL.DBF"},
      {"c:/data/FIRMA1/Druh_Skl.DBF", f.dir / "data/firma1/DRUH_SKL.DBF"},
      {"\\DATA\\firma1\\druh_skl.dbf", f.dir / "data/firma1/DRUH_SKL.DBF"},
      {"C:DATA\\shared\\common.mem", f.dir / "data/Shared/Common.MEM"},
      {"\\\\SERVER\\data\\firma1\\forms\\TRAV_KOM.scx", f.dir / "data/firma1/FORMS/trav_kom.scx"},
      {"..\\shared\\.\\COMMON.MEM", f.dir / "data/Shared/Common.MEM"},
      {"C:\\DATA\\NEW\\new.dbf", f.dir / "data/NEW/new.dbf"},  // a new file keeps the case given
      {"A:\\ZALOHA", f.dir / "floppy/ZALOHA"},
      {"C:\\..\\etc\\passwd", ""},
      {"C:\\DATA\\..\\..\\x", ""},
      {"\\\\server\\data\\..\\..\\x", ""},
      {"\\\\other\\data\\x", ""},
      {"Q:\\x.dbf", ""},
      {"   ", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.expect.empty()) {
      EXPECT_EQ(errorOf([&] { resolve(c.name); }), err::InvalidPath);
    } else {
      EXPECT_EQ(resolve(c.name), c.expect);
    }
  }
  EXPECT_EQ(findFile("C:\\DATA\\firma1\\druh_skl.dbf"), f.dir / "data/firma1/DRUH_SKL.DBF");
  EXPECT_FALSE(findFile("Q:\\druh_skl.dbf"));
}

TEST(FileLookup, DrivesCarryTypeAndFreeSpace) {
  RuntimeScope scope;
  ScratchDir d;
  setDrive('C', d.path());
  setDrive('a', d / "floppy,removable,1457664");
  setDrive('N', d / "net,work,network");  // a folder with a comma
  EXPECT_EQ(errorOf([] { setDrive('D', "relative/folder"); }), err::InvalidPath);

  auto all = drives();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].letter, 'A');
  EXPECT_EQ(all[0].type, DriveType::Removable);
  EXPECT_EQ(all[0].folder, d / "floppy");
  EXPECT_EQ(all[1].letter, 'C');
  EXPECT_EQ(all[1].type, DriveType::Fixed);
  EXPECT_EQ(all[2].type, DriveType::Network);
  EXPECT_EQ(all[2].folder, d / "net,work");
  EXPECT_EQ(driveFreeBytes('A'), 1457664u);
  EXPECT_EQ(all[0].freeBytes, 1457664u);
  // What is on the diskette already counts against its size.
  makeDirs(d / "floppy/sub");
  writeFile(d / "floppy/zaloha.001", std::string(1000000, 'x'));
  writeFile(d / "floppy/sub/datzal.mem", std::string(57664, 'y'));
  EXPECT_EQ(driveFreeBytes('A'), 400000u);
  writeFile(d / "floppy/zaloha.002", std::string(500000, 'x'));
  EXPECT_EQ(driveFreeBytes('A'), 0u);
  // Drive C has no figure of its own: its file system's free space.
  auto c = driveFreeBytes('C');
  ASSERT_TRUE(c);
  EXPECT_GT(*c, 0u);
  auto fs = freeBytes(d.path());
  ASSERT_TRUE(fs);
  EXPECT_NEAR(double(*c), double(*fs), 256.0 * 1024 * 1024);  // others write on the same disk meanwhile
  EXPECT_FALSE(driveFreeBytes('Z'));
}

TEST(FileLookup, ConfineRefusesEscapes) {
  RuntimeScope scope;
  ScratchDir d;
  makeDirs(d / "base/Sub");
  makeDirs(d / "outside");
  ::symlink((d / "outside").c_str(), (d / "base/link").c_str());
  std::string base = d / "base";
  EXPECT_EQ(confine(base, "sub\\x.txt"), d / "base/Sub/x.txt");
  EXPECT_EQ(confine(base, "a/../SUB"), d / "base/Sub");
  for (const char* bad : {"../x", "sub/../../x", "/etc/passwd", "C:\\x", "\\\\srv\\x", "link/file", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(errorOf([&] { confine(base, bad); }), err::InvalidPath);
  }
}

TEST(FileLookup, MasksMatchLikeDos) {
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  } cases[] = {
      {"*.dbf", "DRUH_SKL.DBF", true}, {"*.dbf", "druh_skl.cdx", false}, {"druh_???.dbf", "druh_skl.dbf", true},
      {"druh_???.dbf", "druh_sk.dbf", false}, {"*.*", "README", true}, {"*", "a.b.c", true},
      {"a*b*c", "aXXbYYc", true}, {"a*b*c", "aXXbYY", false}, {"zal*.*", "zaloha", true},
      {"?", "č", true}, {"ČÍSLO*.txt", "číslo1.TXT", true}, {"*.fpt", "x.fpt.bak", false},
  };
  for (auto& c : cases) EXPECT_EQ(maskMatch(c.mask, c.name), c.match) << c.mask << " " << c.name;
}

TEST(FileCommands, AdirListsRowsInDirectoryOrderWithFilters) {
  RuntimeScope scope;
  ScratchDir d;
  writeFile(d / "a.dbf", "12345");
  writeFile(d / "B.DBF", "");
  writeFile(d / "c.txt", "x");
  writeFile(d / ".hidden.dbf", "hh");
  makeDirs(d / "sub.dbf");
  ::chmod((d / "B.DBF").c_str(), 0444);
  // A known local time: 2024-03-05 14:07:09.
  struct tm tm {};
  tm.tm_year = 124;
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  tm.tm_hour = 14;
  tm.tm_min = 7;
  tm.tm_sec = 9;
  tm.tm_isdst = -1;
  struct timespec ts[2] = {{::mktime(&tm), 0}, {::mktime(&tm), 0}};
  ::utimensat(AT_FDCWD, (d / "a.dbf").c_str(), ts, 0);

  setDefaultFolder(d.path());
  auto rows = adir("*.DBF");
  std::vector<std::string> names;
  for (auto& r : rows) names.push_back(r.name);
  // Directory order as find(1) reads it, without the hidden file and the folder.
  std::vector<std::string> expect;
  std::string listing = xb::os::testing::output({"find", d.path(), "-mindepth", "1", "-maxdepth", "1", "-printf", "%f\\n"}, d.path());
  size_t i = 0;
  while (i < listing.size()) {
    size_t j = listing.find('\n', i);
    if (j == std::string::npos) j = listing.size();
    std::string n = listing.substr(i, j - i);
    if (n == "a.dbf" || n == "B.DBF") expect.push_back(n);
    i = j + 1;
  }
  EXPECT_EQ(names, expect);
  for (auto& r : rows) {
    if (r.name == "a.dbf") {
      EXPECT_EQ(r.size, 5u);
      EXPECT_EQ(r.date, julianFromYmd(2024, 3, 5));
      EXPECT_EQ(r.time, "14:07:09");
      EXPECT_EQ(r.attributes, "...A.");
    } else {
      EXPECT_EQ(r.attributes, "R..A.");
    }
  }
  EXPECT_EQ(adir(d / "*.dbf", "D").size(), 3u);
  EXPECT_EQ(adir(d / "*.dbf", "HD").size(), 4u);
  for (auto& r : adir("*.dbf", "hd")) {
    if (r.name == "sub.dbf") {
      EXPECT_EQ(r.attributes, "....D");
    }
    if (r.name == ".hidden.dbf") {
      EXPECT_EQ(r.attributes, ".H.A.");
    }
  }
  EXPECT_EQ(adir("*.*").size(), 3u);
  EXPECT_TRUE(adir("nosuchfolder\\*.*").empty());
  EXPECT_TRUE(adir("Q:\\*.*").empty());
}

TEST(FileCommands, MakeCopyRenameDelete) {
  RuntimeScope scope;
  ScratchDir d;
  setDefaultFolder(d.path());
  makeDir("Zaloha\\Firma1");
  makeDir("zaloha\\firma1");  // already there, in another case: nothing to do
  struct stat st;
  ASSERT_EQ(::stat((d / "Zaloha/Firma1").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  writeFile(d / "one.TXT", "first");
  writeFile(d / "two.txt", std::string("sec\0ond", 7));
  writeFile(d / "keep.dat", "k");
  struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ::utimensat(AT_FDCWD, (d / "one.TXT").c_str(), old, 0);

  EXPECT_EQ(copyFiles("*.txt", "ZALOHA\\FIRMA1"), 2);
  EXPECT_EQ(readFile(d / "Zaloha/Firma1/one.TXT"), "first");
  EXPECT_EQ(readFile(d / "Zaloha/Firma1/two.txt"), std::string("sec\0ond", 7));
  ASSERT_EQ(::stat((d / "Zaloha/Firma1/one.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000000);  // the copy keeps the date
  EXPECT_EQ(copyFiles("keep.dat", "copy.dat"), 1);
  EXPECT_EQ(readFile(d / "copy.dat"), "k");
  EXPECT_EQ(errorOf([] { copyFiles("*.none", "zaloha"); }), err::FileNotFound);
  EXPECT_EQ(errorOf([] { copyFiles("*.txt", "copy.dat"); }), err::InvalidPath);
  EXPECT_EQ(errorOf([] { copyFiles("keep.dat", "KEEP.DAT"); }), err::InvalidPath);
  EXPECT_EQ(readFile(d / "keep.dat"), "k");
  EXPECT_EQ(adir("zaloha\\firma1\\*.*", "H").size(), 2u);  // no temporary copies left

  EXPECT_EQ(errorOf([] { removeDir("zaloha"); }), err::FileAccessDenied);
  EXPECT_EQ(errorOf([] { renameFile("copy.dat", "KEEP.dat"); }), 7);
  renameFile("copy.dat", "moved.dat");
  EXPECT_EQ(readFile(d / "moved.dat"), "k");
  renameFile("moved.dat", "MOVED.DAT");  // a change of case only
  EXPECT_EQ(readFile(d / "MOVED.DAT"), "k");
  EXPECT_EQ(errorOf([] { renameFile("absent.dat", "x.dat"); }), err::FileNotFound);

  ::chmod((d / "two.txt").c_str(), 0444);
  EXPECT_EQ(deleteFiles("*.TXT"), 1);  // the read-only one stays
  EXPECT_EQ(::access((d / "one.TXT").c_str(), F_OK), -1);
  EXPECT_EQ(::access((d / "two.txt").c_str(), F_OK), 0);
  EXPECT_EQ(deleteFiles("zaloha\\firma1\\*.*"), 2);
  EXPECT_EQ(deleteFiles("absent.dat"), 0);
  removeDir("ZALOHA\\firma1");
  removeDir("zaloha");
  EXPECT_EQ(::access((d / "Zaloha").c_str(), F_OK), -1);
  EXPECT_EQ(errorOf([] { removeDir("zaloha"); }), err::InvalidPath);
}

TEST(FileCommands, AttributesMapToPermissionsAndStoredFlags) {
  RuntimeScope scope;
  ScratchDir d;
  writeFile(d / "f.dbf", "x");
  setDefaultFolder(d.path());
  auto a = attributes("F.DBF");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->text(), "...A.");
  a->readOnly = true;
  ASSERT_TRUE(setAttributes("f.dbf", *a));
  struct stat st;
  ::stat((d / "f.dbf").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(attributes("f.dbf")->text(), "R..A.");
  a->readOnly = false;
  ASSERT_TRUE(setAttributes("f.dbf", *a));
  ::stat((d / "f.dbf").c_str(), &st);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);

  Attributes hs = *a;
  hs.hidden = true;
  hs.system = true;
  hs.archive = false;
  std::string why;
  if (::setxattr((d / "f.dbf").c_str(), "user.probe", "1", 1, 0) != 0) {
    EXPECT_FALSE(setAttributes("f.dbf", hs, &why));  // the file system keeps no flags: said so
    EXPECT_FALSE(why.empty());
  } else {
    ASSERT_TRUE(setAttributes("f.dbf", hs, &why)) << why;
    EXPECT_EQ(attributes("f.dbf")->text(), ".HS..");
    EXPECT_TRUE(adir("*.dbf").empty());  // hidden and system now
    EXPECT_EQ(adir("*.dbf", "HS").size(), 1u);
    ASSERT_TRUE(setAttributes("f.dbf", *a));
    EXPECT_EQ(attributes("f.dbf")->text(), "...A.");
  }
  struct Bits {
    const char* letters;
    uint32_t bits;
    const char* text;
  } table[] = {{"A", 32, "...A."}, {"ra", 33, "R..A."}, {"HSx", 6, ".HS.."}, {"", 128, "....."}, {"N", 128, "....."}};
  for (auto& t : table) {
    EXPECT_EQ(Attributes::fromLetters(t.letters).bits(), t.bits) << t.letters;
    EXPECT_EQ(Attributes::fromLetters(t.letters).text(), t.text) << t.letters;
    EXPECT_EQ(Attributes::fromBits(t.bits).text(), t.bits == 128 ? "....." : t.text);
  }
  EXPECT_EQ(attributes(d.path())->bits(), 16u);
  writeFile(d / ".dot", "");
  Attributes shown;
  shown.archive = true;
  EXPECT_FALSE(setAttributes(".dot", shown, &why));
  EXPECT_FALSE(attributes("missing.dbf"));
}

TEST(FileNames, TempFolderHonoursTmpdir) {
  ScratchDir d;
  const char* saved = std::getenv("TMPDIR");
  std::string keep = saved ? saved : "";
  ::setenv("TMPDIR", d.path().c_str(), 1);
  EXPECT_EQ(tempFolder(), d.path() + "/");
  ::setenv("TMPDIR", (d / "missing").c_str(), 1);
  EXPECT_EQ(tempFolder(), "/tmp/");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(tempFolder(), "/tmp/");
  if (saved) ::setenv("TMPDIR", keep.c_str(), 1);
}

TEST(FileNames, JustAndForceHelpers) {
  struct Case {
    const char* path;
    const char* fname;
    const char* folder;
    const char* ext;
    const char* stem;
  } cases[] = {
      {"C:\\DATA\\firma1\\druh_skl.dbf", "druh_skl.dbf", "C:\\DATA\\firma1", "dbf", "druh_skl"},
      {"C:\\x.txt", "x.txt", "C:\\", "txt", "x"},
      {"A:zaloha.zip", "zaloha.zip", "A:", "zip", "zaloha"},
      {"/srv/data/arch.tar.gz", "arch.tar.gz", "/srv/data", "gz", "arch.tar"},
      {"README", "README", "", "", "README"},
      {"folder\\", "", "folder", "", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(justFname(c.path), c.fname);
    EXPECT_EQ(justPath(c.path), c.folder);
    EXPECT_EQ(justExt(c.path), c.ext);
    EXPECT_EQ(justStem(c.path), c.stem);
  }
  EXPECT_EQ(forceExt("C:\\a\\b.txt", "dbf"), "C:\\a\\b.dbf");
  EXPECT_EQ(forceExt("b", ".cdx"), "b.cdx");
  EXPECT_EQ(forceExt("dir.x\\b", "dbf"), "dir.x\\b.dbf");
  EXPECT_EQ(forcePath("C:\\a\\b.txt", "D:\\z"), "D:\\z\\b.txt");
  EXPECT_EQ(forcePath("b.txt", "/srv/"), "/srv/b.txt");
  EXPECT_EQ(addBs("C:\\data"), "C:\\data\\");
  EXPECT_EQ(addBs("C:"), "C:\\");
  EXPECT_EQ(addBs("/srv/data"), "/srv/data/");
  EXPECT_EQ(addBs("data"), "data/");
  EXPECT_EQ(addBs("data\\"), "data\\");
  EXPECT_EQ(addBs(""), "");
}

TEST(FileCommands, RenameWithMasksChecksEveryTargetFirst) {
  RuntimeScope scope;
  ScratchDir d;
  setDefaultFolder(d.path());
  makeDirs(d / "Old");
  writeFile(d / "a.txt", "a");
  writeFile(d / "B.TXT", "b");
  writeFile(d / "c.dbf", "c");
  EXPECT_EQ(renameFiles("*.txt", "*.bak"), 2);
  EXPECT_EQ(readFile(d / "a.bak"), "a");
  EXPECT_EQ(readFile(d / "B.bak"), "b");
  EXPECT_EQ(renameFiles("?.bak", "zal_*.?x"), 2);
  EXPECT_EQ(readFile(d / "zal_a.bx"), "a");
  EXPECT_EQ(renameFiles("zal_*.bx", "old\\*.keep"), 2);
  EXPECT_EQ(readFile(d / "Old/zal_a.keep"), "a");
  EXPECT_EQ(readFile(d / "Old/zal_B.keep"), "b");

  // Two sources onto one name, or onto a file that exists: nothing moves.
  writeFile(d / "x1.dat", "1");
  writeFile(d / "x2.dat", "2");
  EXPECT_EQ(errorOf([] { renameFiles("x*.dat", "same.dat"); }), 7);
  writeFile(d / "X2.NEW", "there");
  EXPECT_EQ(errorOf([] { renameFiles("x?.dat", "*.new"); }), 7);
  EXPECT_EQ(readFile(d / "x1.dat"), "1");
  EXPECT_EQ(readFile(d / "x2.dat"), "2");
  EXPECT_EQ(renameFiles("none*.dat", "*.x"), 0);
  EXPECT_EQ(renameFiles("c.dbf", "d.dbf"), 1);
  EXPECT_EQ(readFile(d / "d.dbf"), "c");
}

TEST(FileLookup, CaseLookupSeesFilesMadeAndRemovedMeanwhile) {
  RuntimeScope scope;
  ScratchDir d;
  setDefaultFolder(d.path());
  writeFile(d / "a.dbf", "");
  EXPECT_EQ(findFile("A.DBF"), d / "a.dbf");
  EXPECT_FALSE(findFile("B.DBF"));
  // Made right after the folder was listed, within the same clock tick as like as not.
  writeFile(d / "b.dbf", "");
  EXPECT_EQ(findFile("B.DBF"), d / "b.dbf");
  ::unlink((d / "a.dbf").c_str());
  EXPECT_FALSE(findFile("A.DBF"));
  writeFile(d / "A.dbf", "");
  EXPECT_EQ(findFile("a.DBF"), d / "A.dbf");

  // An old folder whose listing is trusted still notices a new entry.
  makeDirs(d / "old");
  writeFile(d / "old/x.dbf", "");
  struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
  ::utimensat(AT_FDCWD, (d / "old").c_str(), past, 0);
  EXPECT_EQ(findFile("OLD\\X.DBF"), d / "old/x.dbf");
  EXPECT_FALSE(findFile("OLD\\Y.DBF"));
  writeFile(d / "old/y.dbf", "");
  EXPECT_EQ(findFile("OLD\\Y.DBF"), d / "old/y.dbf");
}

// Whole-file replacement: several processes replacing one file at once leave
// one writer's whole content and no temporary file; a replacement that cannot
// be put in place leaves what was there.
TEST(ReplaceFile, WritersAtOnceLeaveOneWholeFileAndAFailureLeavesTheOld) {
  ScratchDir dir;
  const std::string target = dir / "shared.txt";
  ASSERT_TRUE(xb::os::replaceFile(target, "first"));
  std::vector<pid_t> kids;
  for (int k = 0; k < 4; ++k) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const std::string mine(20000, char('a' + k));
      bool ok = true;
      for (int i = 0; i < 50; ++i) ok = xb::os::replaceFile(target, mine) && ok;
      ::_exit(ok ? 0 : 1);
    }
    kids.push_back(pid);
  }
  // a reader meanwhile sees only whole versions
  for (int i = 0; i < 200; ++i) {
    std::string seen = xbtest::readFile(target);
    ASSERT_TRUE(seen == "first" || (seen.size() == 20000 && seen.find_first_not_of(seen[0]) == std::string::npos))
        << seen.size();
  }
  for (pid_t p : kids) {
    int status = 0;
    ::waitpid(p, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string last = xbtest::readFile(target);
  EXPECT_EQ(last.size(), 20000u);
  EXPECT_EQ(last.find_first_not_of(last[0]), std::string::npos);

  // a folder with a file in it cannot be replaced: false, the folder as it was
  const std::string folder = dir / "busy";
  makeDirs(folder);
  writeFile(folder + "/inside.txt", "kept");
  EXPECT_FALSE(xb::os::replaceFile(folder, "new"));
  EXPECT_EQ(xbtest::readFile(folder + "/inside.txt"), "kept");
  size_t leftovers = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.str()))
    if (e.path().filename().string().find(".tmp") != std::string::npos) ++leftovers;
  EXPECT_EQ(leftovers, 0u);
}
