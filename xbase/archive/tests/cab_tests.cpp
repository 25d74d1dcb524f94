#include "xbase/archive/cab_archive.h"

#include "test_util.h"
#include "xbase/value/runtime.h"

#include <gtest/gtest.h>

#include <map>

using namespace xb::archive;
using namespace xbtest;

namespace {

std::vector<std::string> cabsIn(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& f : filesBelow(dir))
    if (fs::path(f).extension() == ".cab") out.push_back(f);
  return out;
}

// A stored (uncompressed) cabinet made byte by byte, for names our writer refuses.
std::string handMadeCabinet(const std::vector<std::pair<std::string, std::string>>& files) {
  auto u16 = [](std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
  };
  auto u32 = [&](std::string& s, unsigned v) {
    u16(s, v & 0xFFFF);
    u16(s, v >> 16);
  };
  std::string entries, data;
  for (const auto& [name, content] : files) {
    u32(entries, static_cast<unsigned>(content.size()));
    u32(entries, static_cast<unsigned>(data.size()));
    u16(entries, 0);       // folder
    u16(entries, 0x5821);  // date 2024-01-01
    u16(entries, 0);       // time
    u16(entries, 0x20);    // archive attribute
    entries += name;
    entries += '\0';
    data += content;
  }
  const unsigned headerSize = 36 + 8;
  const unsigned dataStart = headerSize + static_cast<unsigned>(entries.size());
  std::string block;
  u32(block, 0);  // no checksum
  u16(block, static_cast<unsigned>(data.size()));
  u16(block, static_cast<unsigned>(data.size()));
  block += data;
  std::string cab = "MSCF";
  u32(cab, 0);
  u32(cab, dataStart + static_cast<unsigned>(block.size()));
  u32(cab, 0);
  u32(cab, headerSize);
  u32(cab, 0);
  cab += '\3';
  cab += '\1';
  u16(cab, 1);
  u16(cab, static_cast<unsigned>(files.size()));
  u16(cab, 0);
  u16(cab, 0);
  u16(cab, 0);
  u32(cab, dataStart);
  u16(cab, 1);
  u16(cab, 0);  // stored
  return cab + entries + block;
}

}  // namespace

// A 30 MB folder of random and compressible files, some larger than a
// volume, goes into cabinets of at most 8,000,000 bytes that each pass
// cabextract's test, and comes back byte-identical from copies whose names
// a medium has upper-cased.
TEST(Cab, ThirtyMegabyteFolderInEightMegabyteCabinets) {
  xb::RuntimeScope scope;
  TempDir d;
  std::map<std::string, std::string> files = {
      {"RANDOM1.DBF", randomBytes(11'000'000, 11)}, {"TEXT.FPT", textBytes(9'000'000)},
      {"RANDOM2.CDX", randomBytes(3'500'000, 12)},  {"RANDOM3.BIN", randomBytes(6'500'000, 13)},
      {"SMALL.DBF", textBytes(1000)},               {"EMPTY.DBF", ""},
  };
  std::uint64_t sum = 0;
  for (const auto& [n, c] : files) {
    writeFile(d.path() / "src" / n, c);
    sum += c.size();
  }
  fs::create_directories(d.path() / "out");
  std::uint64_t lastDone = 0, lastTotal = 0;
  bool monotonic = true;
  CabOptions o;
  o.maxVolumeBytes = kCabVolumeDisk;
  o.progress = [&](std::uint64_t done, std::uint64_t total) {
    monotonic = monotonic && done >= lastDone && done <= total;
    lastDone = done;
    lastTotal = total;
    return true;
  };
  Result r = packFolderCabinetSet(d / "out/zaloha", d / "src", "*.*", o);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(monotonic);
  EXPECT_EQ(lastTotal, sum);
  EXPECT_EQ(lastDone, sum);

  // About 21 MB do not compress: at least three cabinets, each within the limit.
  std::vector<std::string> cabs = cabsIn(d.path() / "out");
  ASSERT_GE(cabs.size(), 3u);
  ASSERT_EQ(r.files.size(), cabs.size());
  for (std::size_t i = 0; i < cabs.size(); ++i) {
    std::string expect = d / ("out/zaloha_" + std::to_string(i + 1) + ".cab");
    EXPECT_EQ(r.files[i], expect);
    EXPECT_LE(fs::file_size(expect), kCabVolumeDisk) << expect;
    EXPECT_EQ(run("cabextract -q -t '" + expect + "'"), 0) << expect;
    auto info = cabinetSetInfo(expect);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->volume, static_cast<int>(i + 1));
    EXPECT_EQ(info->count, static_cast<int>(cabs.size()));
  }
  // The first cabinet is filled: the split uses the room.
  EXPECT_GT(fs::file_size(r.files[0]), kCabVolumeDisk - 200'000);

  fs::create_directories(d.path() / "media");
  for (std::size_t i = 0; i < cabs.size(); ++i)
    fs::copy_file(r.files[i], d.path() / "media" / ("ZALOHA_" + std::to_string(i + 1) + ".CAB"));
  Result u = unpackFolderCabinets(d / "media", d / "restore");
  ASSERT_TRUE(u.ok) << u.error;
  std::vector<std::string> names;
  for (const auto& [n, c] : files) names.push_back(n);
  EXPECT_EQ(filesBelow(d.path() / "restore"), names);
  for (const auto& [n, c] : files) EXPECT_TRUE(readFile(d.path() / "restore" / n) == c) << n;
}

// Diskette volumes; the restore starts from any cabinet of the set, refuses a
// set with a cabinet missing, and a shorter new set removes the old tail.
TEST(Cab, DisketteSetRestoreAndMissingVolume) {
  xb::RuntimeScope scope;
  TempDir d;
  std::string big = randomBytes(3'000'000, 21), memo = textBytes(400'000);
  writeFile(d / "src/SKLAD.DBF", big);
  writeFile(d / "src/SKLAD.FPT", memo);
  fs::create_directories(d.path() / "out");
  CabOptions o;
  o.maxVolumeBytes = kCabVolumeDiskette;
  Result r = packCabinetSet(d / "out/disk", {{d / "src/SKLAD.DBF", "SKLAD.DBF"}, {d / "src/SKLAD.FPT", "SKLAD.FPT"}}, o);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.files.size(), 3u);
  for (const auto& c : r.files) {
    EXPECT_LE(fs::file_size(c), kCabVolumeDiskette);
    EXPECT_EQ(run("cabextract -q -t '" + c + "'"), 0);
  }
  Result u = unpackCabinets(r.files[1], d / "restore");
  ASSERT_TRUE(u.ok) << u.error;
  EXPECT_TRUE(readFile(d / "restore/SKLAD.DBF") == big);
  EXPECT_EQ(readFile(d / "restore/SKLAD.FPT"), memo);

  fs::rename(r.files[2], d / "disk_3.keep");
  Result missing = unpackCabinets(r.files[0], d / "partial");
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.error.find("missing"), std::string::npos) << missing.error;
  EXPECT_TRUE(filesBelow(d.path() / "partial").empty());
  fs::rename(d / "disk_3.keep", r.files[2]);

  // Without a limit the same files make one plain cabinet; the old tail goes.
  Result one = packCabinetSet(d / "out/disk", {{d / "src/SKLAD.FPT", "SKLAD.FPT"}}, {});
  ASSERT_TRUE(one.ok) << one.error;
  EXPECT_EQ(cabsIn(d.path() / "out"), std::vector<std::string>{"disk_1.cab"});
  EXPECT_FALSE(cabinetSetInfo(one.files[0]).has_value());
  std::vector<CabEntryInfo> entries;
  std::string err;
  ASSERT_TRUE(listCabinet(one.files[0], entries, err)) << err;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "SKLAD.FPT");
  EXPECT_EQ(entries[0].size, memo.size());
}

// A cancelled run leaves neither cabinets nor temporary files.
TEST(Cab, CancelLeavesNothing) {
  xb::RuntimeScope scope;
  TempDir d;
  writeFile(d / "src/A.DBF", randomBytes(2'000'000, 31));
  writeFile(d / "src/B.DBF", randomBytes(2'000'000, 32));
  fs::create_directories(d.path() / "out");
  CabOptions o;
  o.maxVolumeBytes = kCabVolumeDiskette;
  int calls = 0;
  o.progress = [&](std::uint64_t, std::uint64_t) { return ++calls < 3; };
  Result r = packFolderCabinetSet(d / "out/x", d / "src", "*.DBF", o);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.cancelled);
  EXPECT_TRUE(filesBelow(d.path() / "out").empty());
  EXPECT_FALSE(packFolderCabinetSet(d / "out/x", d / "src", "*.CDX", {}).ok);
}

// A cabinet with "..\x" and "\etc\x" entries writes nothing and reports them.
TEST(Cab, HostileCabinetWritesNothing) {
  xb::RuntimeScope scope;
  TempDir d;
  writeFile(d / "hostile.cab",
            handMadeCabinet({{"good.txt", "fine"}, {"..\\x", "escaped"}, {"\\etc\\x", "absolute"}}));
  ASSERT_EQ(run("cabextract -q -t '" + (d / "hostile.cab") + "'"), 0);  // a well-formed cabinet
  fs::create_directories(d.path() / "out/target");
  Result r = unpackCabinets(d / "hostile.cab", d / "out/target");
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(r.rejected.size(), 2u);
  EXPECT_EQ(r.rejected[0].name, "../x");
  EXPECT_EQ(r.rejected[1].name, "/etc/x");
  EXPECT_TRUE(filesBelow(d.path() / "out").empty());

  // Names outside ASCII keep their letters through our writer, cabextract and our reader.
  writeFile(d / "src/ZÁKAZKA.DBF", "orders");
  Result w = writeCabinet(d / "names.cab", {{d / "src/ZÁKAZKA.DBF", "Účty/ZÁKAZKA.DBF"}});
  ASSERT_TRUE(w.ok) << w.error;
  EXPECT_NE(output("cabextract -l '" + (d / "names.cab") + "'").find("Účty/ZÁKAZKA.DBF"), std::string::npos);
  ASSERT_TRUE(unpackCabinets(d / "names.cab", d / "names").ok);
  EXPECT_EQ(readFile(d / "names/Účty/ZÁKAZKA.DBF"), "orders");

  writeFile(d / "plain.cab", handMadeCabinet({{"sub\\a.txt", "alpha"}, {"b.txt", "beta"}}));
  Result ok = unpackCabinets(d / "plain.cab", d / "plain");
  ASSERT_TRUE(ok.ok) << ok.error;
  EXPECT_EQ(readFile(d / "plain/sub/a.txt"), "alpha");
  EXPECT_EQ(readFile(d / "plain/b.txt"), "beta");
}
