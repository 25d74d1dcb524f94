/*
 * Checks the drive chooser against made-up drives, so the results do not depend on the disks of
 * the machine. DriveEnv registers the letters, a driven object turns them into items through Init
 * or naplnlist, and itemsOf flattens those items into plain rows that compare in one expectation.
 * Switches are set before the fill, since the tests read the list straight after it. The last test
 * follows a choice from the list into vdrive, Value and the onzmena hook.
 */
#include <gtest/gtest.h>

#include "backup/driven.h"
#include "backup/tests/backup_test_util.h"

using namespace baktest;
using trav::driven;

namespace {

using Items = std::vector<std::vector<std::string>>;

Items itemsOf(const driven& d) {
  Items out;
  for (const auto& i : d.items) out.push_back({i.text, i.value, i.picture});
  return out;
}

// Gives each letter a real folder of its own under the scratch directory and passes setDrive one
// string of the form "folder,type".
struct DriveEnv : Env {
  DriveEnv() {
    for (auto [l, t] : {std::pair<char, const char*>{'A', "removable"}, {'C', "fixed"}, {'D', "fixed"}, {'E', "cdrom"}}) {
      fs::create_directories(dir / std::string(1, l));
      xb::os::setDrive(l, (dir / std::string(1, l)) + "," + t);
    }
  }
};

}  // namespace

TEST(Driven, DriveListInLetterOrderWithPicturesAndDefault) {
  DriveEnv e;
  driven d;
  d.Init();
  EXPECT_EQ(itemsOf(d), (Items{{" A: výmenný disk", "A", "drive_fddxp.bmp"},
                               {" C: lokálny disk", "C", "drive_hddxp.bmp"},
                               {" D: lokálny disk", "D", "drive_hddxp.bmp"},
                               {" E: CD ROM", "E", "drive_cdxp.bmp"}}));
  EXPECT_EQ(d.defadrive, "D");
  // no value after filling: the default
  EXPECT_EQ(d.Value, "D");
  EXPECT_EQ(d.selectedPicture(), "drive_hddxp.bmp");

  driven only;
  only.llendisketa = only.lnetdir = only.lemail = true;
  only.naplnlist();
  EXPECT_EQ(itemsOf(only), (Items{{" A: výmenný disk", "A", "drive_fddxp.bmp"},
                                  {" ... vybraná zložka", "DIR_", "drive_dirnet.bmp"},
                                  {" Elektronická pošta", "Internet_", "send.bmp"}}));
}

TEST(Driven, NetworkDrivesFollowTheirSwitch) {
  DriveEnv e;
  xb::os::setDrive('N', e.dir.str() + ",network");
  driven d;
  d.naplnlist();
  ASSERT_EQ(d.items.size(), 5u);
  EXPECT_EQ(itemsOf(d)[4], (std::vector<std::string>{" N: sieťový disk", "N", "drive_netxp.bmp"}));
  driven off;
  off.lsietdisk = false;
  off.naplnlist();
  // Comparing with the full list less its last entry shows that the switch takes away N and leaves
  // the other rows and their order alone.
  Items all = itemsOf(d);
  all.pop_back();
  EXPECT_EQ(itemsOf(off), all);
}

TEST(Driven, KindListWithEverySwitchOn) {
  DriveEnv e;
  driven d;
  d.ldrives = false;
  d.lnetdir = d.lemail = d.lftp = d.lsql = true;
  d.naplnlist();
  EXPECT_EQ(itemsOf(d), (Items{{" Výmenný disk", "Disketa_", "drive_fddxp.bmp"},
                               {" Sieťová aplikácia", "HDISK_", "drive_netxp.bmp"},
                               {" Vybraná zložka", "DIR_", "drive_dirnet.bmp"},
                               {" Elektronická pošta", "Internet_", "send.bmp"},
                               {" FTP", "FTP_", "internet.bmp"},
                               {" SQL databáza", "SQL_", "externaldatabase.bmp"}}));
  // the drive list never offers the FTP and SQL kinds
  driven drives;
  drives.lftp = drives.lsql = true;
  drives.naplnlist();
  for (const auto& i : drives.items) EXPECT_TRUE(i.value != "FTP_" && i.value != "SQL_");
}

TEST(Driven, AChoiceReachesVdriveAndTheHook) {
  DriveEnv e;
  driven d;
  // With defadrive emptied the choice follows the default folder: "E:\" gives E, where the first
  // test got D.
  d.defadrive = "";
  xb::os::setDefaultFolder("E:\\");
  d.Init();
  EXPECT_EQ(d.vdrive, "E");
  std::vector<std::string> seen;
  // Hooked up after Init, so the initial E is not recorded and seen starts with the first later
  // change.
  d.onzmena = [&](driven& x) { seen.push_back(x.vdrive); };
  EXPECT_TRUE(d.InteractiveChange(1));
  // Entry 9 lies beyond the four drives: the call returns false, the choice stays A and the hook
  // does not run.
  EXPECT_FALSE(d.InteractiveChange(9));
  EXPECT_EQ(d.vdrive, "A");
  EXPECT_EQ(d.Value, "A");
  EXPECT_EQ(d.get("value").str(), "A");
  // by name, as a form's code assigns it
  d.set("vdrive", Value::character("C"));
  EXPECT_EQ(seen, (std::vector<std::string>{"A", "C"}));
}
