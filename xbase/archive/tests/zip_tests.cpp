#include "xbase/archive/zip_archive.h"

#include "test_util.h"
#include "xbase/value/runtime.h"

#include <gtest/gtest.h>

using namespace xb::archive;
using namespace xbtest;

namespace {

struct Tree {
  std::string big = randomBytes(300000, 1);
  std::string text = textBytes(200000);
  std::string nested = "nested file\r\n";
};

void makeTree(const TempDir& d, const Tree& t) {
  writeFile(d / "src/FIRMA.DBF", t.big);
  writeFile(d / "src/FIRMA.FPT", t.text);
  writeFile(d / "src/sub/deep/notes.txt", t.nested);
  writeFile(d / "src/skip.tmp", "not matched");
}

bool writeArchive(const std::string& path, const std::string& src, const std::string& pw, ZipEncryption m,
                  std::string& err) {
  ZipWriter w;
  bool ok = w.create(path) && w.setPassword(pw, m) && w.addFolder(src, "*.*", true) &&
            w.addMemory("memo/in-memory.txt", "from memory") && w.commit();
  err = w.error();
  return ok;
}

}  // namespace

// A password archive opens with its password in 7z and in our reader, and
// with no other; both AES key lengths a peer may need.
TEST(Zip, PasswordArchiveOpensOnlyWithItsPassword) {
  xb::RuntimeScope scope;
  for (ZipEncryption m : {ZipEncryption::Aes256, ZipEncryption::Aes128}) {
    SCOPED_TRACE(m == ZipEncryption::Aes256 ? "AES-256" : "AES-128");
    TempDir d;
    Tree t;
    makeTree(d, t);
    std::string zip = d / "backup.zip", err;
    ASSERT_TRUE(writeArchive(zip, d / "src", "Tajne-Heslo1", m, err)) << err;

    EXPECT_EQ(run("7z t -pTajne-Heslo1 '" + zip + "'"), 0);
    std::string listing = output("7z l -slt -pTajne-Heslo1 '" + zip + "'");
    EXPECT_NE(listing.find(m == ZipEncryption::Aes256 ? "AES-256" : "AES-128"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Encrypted = +"), std::string::npos);
    EXPECT_NE(run("7z t -pIne-Heslo '" + zip + "'"), 0);
    ASSERT_EQ(run("7z x -y -pTajne-Heslo1 -o'" + (d / "by7z") + "' '" + zip + "'"), 0);
    EXPECT_EQ(readFile(d / "by7z/FIRMA.DBF"), t.big);
    EXPECT_EQ(readFile(d / "by7z/sub/deep/notes.txt"), t.nested);
    EXPECT_EQ(readFile(d / "by7z/memo/in-memory.txt"), "from memory");

    ZipReader r;
    ASSERT_TRUE(r.open(zip)) << r.error();
    EXPECT_TRUE(r.hasEncrypted());
    r.setPassword("Ine-Heslo");
    EXPECT_FALSE(r.verifyPassword());
    Result bad = r.extractAll(d / "wrong");
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(bad.error.find("password"), std::string::npos) << bad.error;
    EXPECT_TRUE(filesBelow(d.path() / "wrong").empty());

    r.setPassword("Tajne-Heslo1");
    EXPECT_TRUE(r.verifyPassword()) << r.error();
    Result good = r.extractAll(d / "ours");
    ASSERT_TRUE(good.ok) << good.error;
    EXPECT_EQ(filesBelow(d.path() / "ours"),
              (std::vector<std::string>{"FIRMA.DBF", "FIRMA.FPT", "memo/in-memory.txt", "skip.tmp",
                                        "sub/deep/notes.txt"}));
    EXPECT_EQ(readFile(d / "ours/FIRMA.FPT"), t.text);
    std::string one;
    ASSERT_TRUE(r.read("sub/deep/notes.txt", one)) << r.error();
    EXPECT_EQ(one, t.nested);
  }
}

// AES archives written by 7z (entries without a CRC, deflated and stored)
// read with their password and not with another; a damaged stored entry
// fails its authentication code.
TEST(Zip, ReadsArchivesOfAnotherWriter) {
  xb::RuntimeScope scope;
  for (const char* method : {"AES128", "AES256"}) {
    SCOPED_TRACE(method);
    TempDir d;
    std::string text = textBytes(80000), random = randomBytes(50000, 3);
    writeFile(d / "in/POBOCKA.DBF", text);
    writeFile(d / "in/RANDOM.BIN", random);
    std::string zip = d / "peer.zip";
    ASSERT_EQ(run("cd '" + (d / "in") + "' && 7z a -tzip -mem=" + method + " -pPobocka7 '" + zip +
                  "' POBOCKA.DBF RANDOM.BIN"),
              0);
    ZipReader r;
    ASSERT_TRUE(r.open(zip)) << r.error();
    ASSERT_EQ(r.entries().size(), 2u);
    EXPECT_TRUE(r.entries()[0].encrypted && r.entries()[1].encrypted);
    EXPECT_LT(r.entries()[0].compressedSize, text.size() / 2);    // deflated
    EXPECT_GT(r.entries()[1].compressedSize, random.size());      // stored
    r.setPassword("pobocka7");
    EXPECT_FALSE(r.verifyPassword());
    EXPECT_FALSE(r.extractAll(d / "wrong").ok);
    EXPECT_TRUE(filesBelow(d.path() / "wrong").empty());
    std::string got;
    EXPECT_FALSE(r.read("RANDOM.BIN", got));
    r.setPassword("Pobocka7");
    EXPECT_TRUE(r.verifyPassword()) << r.error();
    Result x = r.extractAll(d / "out");
    ASSERT_TRUE(x.ok) << x.error;
    EXPECT_TRUE(readFile(d / "out/POBOCKA.DBF") == text);
    EXPECT_TRUE(readFile(d / "out/RANDOM.BIN") == random);

    std::string bytes = readFile(zip);
    std::size_t at = bytes.find("RANDOM.BIN");  // local header name; its data follows
    ASSERT_NE(at, std::string::npos);
    bytes[at + 10 + 11 + 20000] ^= 0x01;
    writeFile(d / "damaged.zip", bytes);
    ZipReader bad;
    ASSERT_TRUE(bad.open(d / "damaged.zip"));
    bad.setPassword("Pobocka7");
    EXPECT_FALSE(bad.read("RANDOM.BIN", got));
    EXPECT_NE(bad.error().find("authentication"), std::string::npos) << bad.error();
  }
}

// Without a password the archive is in clear; a mask picks the files.
TEST(Zip, PlainArchiveWithMaskAndSingleEntries) {
  xb::RuntimeScope scope;
  TempDir d;
  Tree t;
  makeTree(d, t);
  std::string zip = d / "plain.zip";
  ZipWriter w;
  ASSERT_TRUE(w.create(zip));
  ASSERT_TRUE(w.addFolder(d / "src", "firma.*", false));
  ASSERT_TRUE(w.commit()) << w.error();
  EXPECT_EQ(run("7z t '" + zip + "'"), 0);

  ZipReader r;
  ASSERT_TRUE(r.open(zip));
  ASSERT_EQ(r.entries().size(), 2u);
  EXPECT_FALSE(r.hasEncrypted());
  EXPECT_EQ(r.entries()[0].name, "FIRMA.DBF");
  EXPECT_EQ(r.entries()[0].size, t.big.size());
  ASSERT_TRUE(r.extract("FIRMA.FPT", d / "one").ok);
  EXPECT_EQ(filesBelow(d.path() / "one"), std::vector<std::string>{"FIRMA.FPT"});
  EXPECT_FALSE(r.extract("NONE.DBF", d / "one").ok);

  ZipWriter empty;
  ASSERT_TRUE(empty.create(d / "empty.zip"));
  ASSERT_TRUE(empty.addFolder(d / "src", "*.cdx", true));
  EXPECT_FALSE(empty.commit());
  EXPECT_FALSE(fs::exists(d / "empty.zip"));
}

TEST(Zip, EntryNameChecks) {
  xb::RuntimeScope scope;
  struct Case {
    const char* name;
    bool ok;
    const char* relative;
  } cases[] = {
      {"FIRMA.DBF", true, "FIRMA.DBF"},      {"sub\\deep\\a.txt", true, "sub/deep/a.txt"},
      {"./a//b/./c", true, "a/b/c"},         {"a/b/", true, "a/b"},
      {"../x", false, ""},                   {"/etc/x", false, ""},
      {"a/../../y", false, ""},              {"a/..", false, ""},
      {"..\\x", false, ""},                  {"C:/Windows/x", false, ""},
      {"c:x", false, ""},                    {"\\\\server\\share\\x", false, ""},
      {"", false, ""},                       {"./", false, ""},
      {"...", true, "..."},                  {"a..b/c", true, "a..b/c"},
  };
  for (const auto& c : cases) {
    std::string rel, reason;
    EXPECT_EQ(safeEntryName(c.name, rel, reason), c.ok) << c.name;
    if (c.ok) EXPECT_EQ(rel, c.relative) << c.name;
    else EXPECT_FALSE(reason.empty()) << c.name;
  }
}

// A hostile archive made by Python's zipfile: nothing is written anywhere and
// the entries are reported.
TEST(Zip, HostileArchiveWritesNothing) {
  xb::RuntimeScope scope;
  TempDir d;
  std::string zip = d / "hostile.zip";
  std::string script = d / "make.py";
  writeFile(script,
            "import sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
            "z.writestr('good.txt', 'fine')\n"
            "z.writestr('../x', 'escaped')\n"
            "z.writestr(zipfile.ZipInfo('/etc/x'), 'absolute')\n"
            "link = zipfile.ZipInfo('link')\n"
            "link.create_system = 3\n"
            "link.external_attr = (0o120777 << 16)\n"
            "z.writestr(link, '/etc')\n"
            "z.close()\n");
  ASSERT_EQ(run("/usr/bin/python3 '" + script + "' '" + zip + "'"), 0);

  ZipReader r;
  ASSERT_TRUE(r.open(zip)) << r.error();
  ASSERT_EQ(r.entries().size(), 4u);
  EXPECT_EQ(r.entries()[2].name, "/etc/x");
  EXPECT_TRUE(r.entries()[3].symlink);
  fs::create_directories(d.path() / "out/target");
  Result res = r.extractAll(d / "out/target");
  EXPECT_FALSE(res.ok);
  ASSERT_EQ(res.rejected.size(), 3u);
  EXPECT_EQ(res.rejected[0].name, "../x");
  EXPECT_EQ(res.rejected[1].name, "/etc/x");
  EXPECT_EQ(res.rejected[2].name, "link");
  EXPECT_NE(res.error.find("../x"), std::string::npos);
  EXPECT_TRUE(filesBelow(d.path() / "out").empty());
  // The good entry alone is fine.
  EXPECT_TRUE(r.extract("good.txt", d / "out/target").ok);
  EXPECT_EQ(readFile(d / "out/target/good.txt"), "fine");
}

// A link already in the target that leads out is never followed.
TEST(Zip, ExistingLinkInTargetIsNotFollowed) {
  xb::RuntimeScope scope;
  TempDir d;
  fs::create_directories(d.path() / "outside");
  fs::create_directories(d.path() / "target");
  fs::create_directory_symlink(d.path() / "outside", d.path() / "target/sub");
  ZipWriter w;
  ASSERT_TRUE(w.create(d / "a.zip"));
  ASSERT_TRUE(w.addMemory("sub/evil.txt", "x"));
  ASSERT_TRUE(w.commit());
  ZipReader r;
  ASSERT_TRUE(r.open(d / "a.zip"));
  Result res = r.extractAll(d / "target");
  EXPECT_FALSE(res.ok);
  EXPECT_NE(res.error.find("symbolic link"), std::string::npos) << res.error;
  EXPECT_TRUE(fs::is_empty(d.path() / "outside"));
}

// Damaged encrypted data fails its check and leaves no file, while an older
// file of that name stays as it was; a cancelled write keeps the old archive.
TEST(Zip, DamageAndCancelLeaveGoodFilesAlone) {
  xb::RuntimeScope scope;
  TempDir d;
  std::string data = randomBytes(100000, 7);
  std::string zip = d / "c.zip";
  {
    ZipWriter w;
    ASSERT_TRUE(w.create(zip));
    ASSERT_TRUE(w.setPassword("pw", ZipEncryption::Aes256));
    ASSERT_TRUE(w.addMemory("DATA.DBF", data));
    ASSERT_TRUE(w.commit());
  }
  std::string bytes = readFile(zip);
  std::string damaged = bytes;
  damaged[damaged.size() / 2] ^= 0x5A;
  writeFile(d / "damaged.zip", damaged);
  writeFile(d / "out/DATA.DBF", "old good copy");
  ZipReader r;
  ASSERT_TRUE(r.open(d / "damaged.zip"));
  r.setPassword("pw");
  EXPECT_FALSE(r.extractAll(d / "out").ok);
  EXPECT_EQ(readFile(d / "out/DATA.DBF"), "old good copy");
  EXPECT_EQ(filesBelow(d.path() / "out"), std::vector<std::string>{"DATA.DBF"});

  ZipWriter w;
  ASSERT_TRUE(w.create(zip));
  ASSERT_TRUE(w.addMemory("NEW.DBF", randomBytes(2000000, 8)));
  int calls = 0;
  EXPECT_FALSE(w.commit([&](std::uint64_t, std::uint64_t) { return ++calls < 2; }));
  EXPECT_TRUE(w.cancelled());
  EXPECT_EQ(readFile(zip), bytes);
  EXPECT_EQ(filesBelow(d.path()).size(), 3u);  // c.zip, damaged.zip, out/DATA.DBF: no temporaries
}
