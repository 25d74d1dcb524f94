#include <gtest/gtest.h>

#include "xbase/net/listing.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"

using namespace xb;
using namespace xb::net;

namespace {

int64_t dt(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return datetimeFrom(julianFromYmd(y, mo, d), (int64_t(h) * 3600 + mi * 60 + s) * 1000);
}

struct Case {
  const char* line;
  bool parsed;
  const char* name;
  uint64_t size;
  int64_t modified;
  uint32_t attributes;
};

}  // namespace

TEST(Listing, UnixAndWindowsLines) {
  RuntimeScope scope;
  const int64_t now = dt(2026, 1, 2, 12, 0);
  const Case cases[] = {
      {"-rw-r--r--   1 owner group     20971520 Jan 01 14:07 big file.bin", true, "big file.bin", 20971520,
       dt(2026, 1, 1, 14, 7), attr::Normal},
      // A time instead of a year, for a day after tomorrow: last year's.
      {"-rw-r--r--   1 ftp ftp 10 Dec 30 23:59 late.txt", true, "late.txt", 10, dt(2025, 12, 30, 23, 59), attr::Normal},
      {"drwxr-xr-x   2 owner group         4096 Dec 27  2024 archiv", true, "archiv", 4096, dt(2024, 12, 27),
       attr::Folder},
      {"lrwxrwxrwx 1 u g 7 Jan 02 10:00 link -> target", true, "link", 7, dt(2026, 1, 2, 10, 0), attr::Link | attr::Normal},
      {"-r--r--r-- 1 u 12 Jan 02 10:00 nogroup.txt", true, "nogroup.txt", 12, dt(2026, 1, 2, 10, 0),
       attr::Normal | attr::ReadOnly},
      {"-rw-r--r-- 1 u g 5000000000 Feb 29  2024 over4g.bin", true, "over4g.bin", 5000000000ull, dt(2024, 2, 29),
       attr::Normal},
      {"drwx------ 2 u g 4096 Jan 01 09:00 .hidden", true, ".hidden", 4096, dt(2026, 1, 1, 9, 0),
       attr::Folder | attr::Hidden},
      {"12-27-25  12:36PM       <DIR>          Folder Name", true, "Folder Name", 0, dt(2025, 12, 27, 12, 36),
       attr::Folder},
      {"01-05-2024  09:07AM             1234567 report.csv", true, "report.csv", 1234567, dt(2024, 1, 5, 9, 7),
       attr::Normal},
      {"03-01-99  12:00AM                    0 old.txt", true, "old.txt", 0, dt(1999, 3, 1, 0, 0), attr::Normal},
      {"11-30-24  23:15                   99 h24.txt", true, "h24.txt", 99, dt(2024, 11, 30, 23, 15), attr::Normal},
      {"total 12", false, "", 0, 0, 0},
      {"", false, "", 0, 0, 0},
      {"-rw-r--r-- 1 u g notasize Jan 01 10:00 x", false, "", 0, 0, 0},
      {"13-45-24  10:00AM  1 baddate.txt", false, "", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    RemoteEntry e;
    ASSERT_EQ(parseListLine(c.line, now, e), c.parsed);
    if (!c.parsed) continue;
    EXPECT_EQ(e.name, c.name);
    EXPECT_EQ(e.size, c.size);
    EXPECT_EQ(e.modified, c.modified);
    EXPECT_EQ(e.attributes, c.attributes);
  }
  RemoteEntry l;
  ASSERT_TRUE(parseListLine("lrwxrwxrwx 1 u g 7 Jan 02 10:00 link -> target", now, l));
  EXPECT_EQ(l.linkTarget, "target");
}

TEST(Listing, WholeAnswerKeepsOrderAndSkipsNoise) {
  RuntimeScope scope;
  const char* text =
      "total 8\r\n"
      "drwxr-xr-x 2 u g 4096 Jan 01  2025 .\r\n"
      "drwxr-xr-x 3 u g 4096 Jan 01  2025 ..\r\n"
      "-rw-r--r-- 1 u g 3 Jan 01  2025 b.txt\r\n"
      "-rw-r--r-- 1 u g 4 Jan 01  2025 a.txt\r\n";
  auto v = parseListing(text, dt(2026, 1, 1));
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0].name, ".");
  EXPECT_EQ(v[1].name, "..");
  EXPECT_EQ(v[2].name, "b.txt");
  EXPECT_EQ(v[3].size, 4u);
}

TEST(Listing, MlsdFacts) {
  RemoteEntry e;
  ASSERT_TRUE(parseMlsdLine("type=file;size=20971520;modify=20260305140759;perm=adfrw; big file.bin\r", e));
  EXPECT_EQ(e.name, "big file.bin");
  EXPECT_EQ(e.size, 20971520u);
  EXPECT_EQ(e.modified, dt(2026, 3, 5, 14, 7, 59));
  EXPECT_EQ(e.attributes, attr::Normal);
  ASSERT_TRUE(parseMlsdLine("type=dir;modify=20240101000000;perm=el; sub", e));
  EXPECT_TRUE(e.isFolder());
  EXPECT_EQ(e.attributes, attr::Folder | attr::ReadOnly);
  ASSERT_TRUE(parseMlsdLine("type=cdir;modify=20240101000000; /srv/x", e));
  EXPECT_EQ(e.name, ".");
  EXPECT_FALSE(parseMlsdLine("garbage", e));
}
