#include "xbase/archive/cab_archive.h"
#include "xbase/archive/file_pack.h"

#include "test_util.h"
#include "xbase/value/runtime.h"

#include <gtest/gtest.h>

using namespace xb::archive;
using namespace xbtest;

// One table file into one packed file and back, in both formats, checked by
// Debian's readers; a failed unpack keeps the older file.
TEST(FilePack, OneFileRoundTrip) {
  xb::RuntimeScope scope;
  TempDir d;
  std::string table = textBytes(500'000) + randomBytes(100'000, 41);
  writeFile(d / "data/FAKTURY.DBF", table);
  struct Case {
    PackFormat format;
    const char* packed;
    const char* check;
  } cases[] = {{PackFormat::Cab, "FAKTURY.EPK", "cabextract -q -t "}, {PackFormat::Zip, "FAKTURY.ZPK", "7z t "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.packed);
    std::string packed = d / (std::string("out/") + c.packed), err;
    fs::create_directories(d.path() / "out");
    ASSERT_TRUE(packFile(d / "data/FAKTURY.DBF", packed, c.format, err)) << err;
    EXPECT_LT(fs::file_size(packed), table.size());
    EXPECT_EQ(run(std::string(c.check) + "'" + packed + "'"), 0);
    ASSERT_TRUE(unpackFile(packed, d / "back/FAKTURY.DBF", err)) << err;
    EXPECT_TRUE(readFile(d / "back/FAKTURY.DBF") == table);

    std::string damaged = readFile(packed);
    damaged[damaged.size() / 2] ^= 0x33;
    writeFile(d / "damaged.bin", damaged);
    writeFile(d / "back/OLD.DBF", "older copy");
    EXPECT_FALSE(unpackFile(d / "damaged.bin", d / "back/OLD.DBF", err));
    EXPECT_EQ(readFile(d / "back/OLD.DBF"), "older copy");
    EXPECT_EQ(filesBelow(d.path() / "back"), (std::vector<std::string>{"FAKTURY.DBF", "OLD.DBF"}));
  }
  std::string err;
  writeFile(d / "data/FAKTURY.FPT", "memo");
  ASSERT_TRUE(writeCabinet(d / "two.cab", {{d / "data/FAKTURY.DBF", "FAKTURY.DBF"}, {d / "data/FAKTURY.FPT", "FAKTURY.FPT"}}).ok);
  EXPECT_FALSE(unpackFile(d / "two.cab", d / "back/X.DBF", err));
  EXPECT_NE(err.find("not one"), std::string::npos) << err;
  EXPECT_FALSE(unpackFile(d / "data/FAKTURY.FPT", d / "back/X.DBF", err));
  EXPECT_FALSE(fs::exists(d / "back/X.DBF"));
}
