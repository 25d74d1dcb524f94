#include "xbase/os/platform_settings.h"

#include <gtest/gtest.h>

#include "os_test_util.h"
#include "xbase/os/files.h"
#include "xbase/os/serial.h"
#include "xbase/value/runtime.h"

using namespace xb;
using namespace xb::os;
using xb::os::testing::makeDirs;
using xb::os::testing::ScratchDir;
using xb::os::testing::writeFile;

TEST(PlatformSettings, DrivesSharesAndPortsComeFromOneProfile) {
  RuntimeScope scope;
  ScratchDir d;
  makeDirs(d / "c/DATA/firma1");
  makeDirs(d / "net/zaloha");
  writeFile(d / "c/DATA/firma1/druh_skl.dbf", "t");
  IniFile ini;
  ini.parse("[Drives]\nC=" + (d / "c") + ",fixed\nA:=" + (d / "floppy") +
            ",removable,1457664\nAB=/x\nD=relative,fixed\n"
            "[Shares]\n\\\\server\\zaloha=" + (d / "net/zaloha") + "\n"
            "[Ports]\nCOM1=/dev/ttyUSB0\nCOM2=ttyS1\n"
            "[Files]\nCurrentDrive=c\n");
  auto problems = applyPlatformSettings(ini);
  ASSERT_EQ(problems.size(), 3u);  // AB, D and COM2
  EXPECT_NE(problems[0].find("AB"), std::string::npos);
  EXPECT_EQ(resolve("C:\\DATA\\FIRMA1\\DRUH_SKL.DBF"), d / "c/DATA/firma1/druh_skl.dbf");
  EXPECT_EQ(resolve("\\data\\firma1\\druh_skl.dbf"), d / "c/DATA/firma1/druh_skl.dbf");
  EXPECT_EQ(resolve("\\\\SERVER\\Zaloha\\f1"), d / "net/zaloha/f1");
  EXPECT_EQ(driveOf('A')->type, DriveType::Removable);
  EXPECT_EQ(driveFreeBytes('a'), 1457664u);
  EXPECT_FALSE(driveOf('D'));
  EXPECT_EQ(portDevice("COM1"), "/dev/ttyUSB0");
  EXPECT_EQ(portDevice("COM2"), "/dev/ttyS1");  // the bad entry left the default
}
