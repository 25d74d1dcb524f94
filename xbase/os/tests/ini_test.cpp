// Profile files follow the Windows profile functions. The rules checked here:
// - a missing file, section or key gives the default less its trailing blanks;
// - section and key names ignore letter case (Slovak letters too);
// - ';' starts a comment only at the start of a line;
// - values are trimmed, and one pair of matching quotes is removed;
// - a section that appears twice: the first one is read and written, the
//   second is ignored; a key repeated in a section: the first one counts;
// - a write changes one line, keeps the rest byte for byte (CRLF stays CRLF),
//   and adds a new key after the last key of its section.
#include "xbase/os/ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "os_test_util.h"
#include "xbase/os/files.h"
#include "xbase/value/runtime.h"

using namespace xb;
using namespace xb::os;
using xb::os::testing::readFile;
using xb::os::testing::ScratchDir;
using xb::os::testing::writeFile;

namespace {
const char* kProfile =
    "; settings of the branch\r\n"
    "orphan=before any section\r\n"
    "[Firma]\r\n"
    "Nazov = Stavebniny  Hron  \r\n"
    "Cesta=C:\\DATA\\firma1 ; not a comment\r\n"
    "Heslo=\"  spaces kept  \"\r\n"
    "Single='x'\r\n"
    "Mixed=\"x'\r\n"
    "empty=\r\n"
    "nokey line\r\n"
    "Nazov=second copy of the key\r\n"
    "\r\n"
    "[ČÍSLA]\r\n"
    "Posledné=17\r\n"
    "\r\n"
    "[firma]\r\n"
    "Nazov=from the duplicate section\r\n"
    "Extra=only in the duplicate\r\n";
}

TEST(IniProfile, ReadsWithWindowsRules) {
  IniFile ini;
  ini.parse(kProfile);
  struct Case {
    const char* section;
    const char* key;
    const char* expect;
  } cases[] = {
      {"firma", "NAZOV", "Stavebniny  Hron"},         // first section, first key, trimmed
      {"FIRMA", "cesta", "C:\\DATA\\firma1 ; not a comment"},
      {"Firma", "heslo", "  spaces kept  "},
      {"Firma", "single", "x"},
      {"Firma", "mixed", "\"x'"},
      {"Firma", "empty", ""},
      {"čísla", "POSLEDNÉ", "17"},
      {" Firma ", " Nazov ", "Stavebniny  Hron"},
  };
  for (auto& c : cases) EXPECT_EQ(ini.get(c.section, c.key, "dflt"), c.expect) << c.section << "/" << c.key;
  EXPECT_EQ(ini.get("Firma", "Extra", "dflt  "), "dflt");    // the duplicate section is not read
  EXPECT_EQ(ini.get("Firma", "nokey line", "dflt"), "dflt");  // a line without '=' holds no key
  EXPECT_EQ(ini.get("", "orphan", "dflt"), "dflt");
  EXPECT_EQ(ini.get("Nothing", "Nazov", "dflt"), "dflt");
  EXPECT_FALSE(ini.find("Firma", "missing"));

  EXPECT_EQ(ini.sections(), (std::vector<std::string>{"Firma", "ČÍSLA"}));
  EXPECT_EQ(ini.keys("FIRMA"), (std::vector<std::string>{"Nazov", "Cesta", "Heslo", "Single", "Mixed", "empty"}));
  EXPECT_TRUE(ini.keys("none").empty());
}

TEST(IniProfile, WritesRoundTripKeepingTheRestOfTheFile) {
  RuntimeScope scope;
  ScratchDir d;
  setDefaultFolder(d.path());
  std::string path = d / "Travkom.INI";
  writeFile(path, kProfile);
  ::chmod(path.c_str(), 0640);

  ASSERT_TRUE(writeProfileString("travkom.ini", "FIRMA", "nazov", "Nový názov"));
  ASSERT_TRUE(writeProfileString("TRAVKOM.INI", "firma", "Pocet", " 5 "));
  ASSERT_TRUE(writeProfileString("travkom.ini", "Nová", "kľúč", "hodnota"));
  ASSERT_TRUE(writeProfileString("travkom.ini", "Čísla", "Posledné", std::nullopt));

  std::string expect;
  expect =
      "; settings of the branch\r\n"
      "orphan=before any section\r\n"
      "[Firma]\r\n"
      "Nazov=Nový názov\r\n"
      "Cesta=C:\\DATA\\firma1 ; not a comment\r\n"
      "Heslo=\"  spaces kept  \"\r\n"
      "Single='x'\r\n"
      "Mixed=\"x'\r\n"
      "empty=\r\n"
      "nokey line\r\n"
      "Nazov=second copy of the key\r\n"
      "Pocet=5\r\n"
      "\r\n"
      "[ČÍSLA]\r\n"
      "\r\n"
      "[firma]\r\n"
      "Nazov=from the duplicate section\r\n"
      "Extra=only in the duplicate\r\n"
      "[Nová]\r\n"
      "kľúč=hodnota\r\n";
  EXPECT_EQ(readFile(path), expect);
  struct stat st;
  ::stat(path.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file keeps its permissions

  // A fresh read sees what was written.
  EXPECT_EQ(profileString("travkom.ini", "firma", "NAZOV"), "Nový názov");
  EXPECT_EQ(profileString("travkom.ini", "firma", "pocet"), "5");
  EXPECT_EQ(profileString("travkom.ini", "nová", "KĽÚČ"), "hodnota");
  EXPECT_EQ(profileString("travkom.ini", "čísla", "posledné", "0"), "0");
  EXPECT_EQ(profileKeys("travkom.ini", "nová"), std::vector<std::string>{"kľúč"});

  // Deleting a section removes its duplicate too; nothing else moves.
  ASSERT_TRUE(writeProfileString("travkom.ini", "FIRMA", std::nullopt, std::nullopt));
  EXPECT_EQ(profileSections("travkom.ini"), (std::vector<std::string>{"ČÍSLA", "Nová"}));
  EXPECT_EQ(readFile(path),
            "; settings of the branch\r\norphan=before any section\r\n[ČÍSLA]\r\n\r\n[Nová]\r\nkľúč=hodnota\r\n");
}

TEST(IniProfile, MissingFilesBadValuesAndOldCodePage) {
  RuntimeScope scope;
  ScratchDir d;
  setDefaultFolder(d.path());
  EXPECT_EQ(profileString("none.ini", "a", "b", "  default  "), "  default");
  EXPECT_TRUE(profileSections("none.ini").empty());

  // A new file: LF-less content gets CRLF lines.
  ASSERT_TRUE(writeProfileString("new.ini", "Sec", "Key", "v"));
  EXPECT_EQ(readFile(d / "new.ini"), "[Sec]\r\nKey=v\r\n");
  // Values a line cannot hold are refused and the file stays.
  std::string why;
  EXPECT_FALSE(writeProfileString("new.ini", "Sec", "Key", "two\nlines", &why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(writeProfileString("new.ini", "Se]c", "Key", "v"));
  EXPECT_FALSE(writeProfileString("new.ini", "Sec", "a=b", "v"));
  EXPECT_EQ(readFile(d / "new.ini"), "[Sec]\r\nKey=v\r\n");
  // A folder that does not exist: the write fails and says why.
  EXPECT_FALSE(writeProfileString("nofolder\\x.ini", "Sec", "Key", "v", &why));
  EXPECT_NE(why.find("nofolder"), std::string::npos);

  // A settings file from the Windows side in Windows-1250 with LF lines is
  // read as text and written back in its own code page.
  writeFile(d / "old.ini", "[Firma]\nMesto=Ko\x9Aice\n");
  EXPECT_EQ(profileString("old.ini", "firma", "mesto"), "Košice");
  ASSERT_TRUE(writeProfileString("old.ini", "Firma", "Ulica", "Hlavná"));
  EXPECT_EQ(readFile(d / "old.ini"), "[Firma]\nMesto=Ko\x9Aice\nUlica=Hlavn\xE1\n");
  EXPECT_FALSE(writeProfileString("old.ini", "Firma", "Znak", "Ω"));  // not in Windows-1250: refused, not '?'
  EXPECT_EQ(readFile(d / "old.ini"), "[Firma]\nMesto=Ko\x9Aice\nUlica=Hlavn\xE1\n");
  // LF lines are kept even when the first line is blank.
  IniFile lf;
  lf.parse("\n[A]\nk=1\n");
  ASSERT_TRUE(lf.set("A", "j", "2"));
  EXPECT_EQ(lf.text(), "\n[A]\nk=1\nj=2\n");
  // No temporary file is left beside it.
  EXPECT_EQ(adir("*.*", "H").size(), 2u);
}
