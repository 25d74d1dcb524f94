// xbtool as people run it: the built executable on copies of the peer
// engine's tables, compared with the manifest by Debian's Python; damage
// found by check and repaired by reindex; memory files; bad usage.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "xbase/dbf/table.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/memfile.h"

namespace {

namespace fs = std::filesystem;
// XB_SOURCE_DIR is a macro holding a string literal, so the two parts join at compile time. The
// tests read from this folder and do their damage on copies in a Scratch.
const std::string kFixtures = XB_SOURCE_DIR "/../shared/fixtures/xbase";

// A private folder for one test, removed with everything in it when the object goes out of scope,
// also when an ASSERT leaves the test early. Tables, indexes, captured output and comparison files
// of the test share it.
struct Scratch {
  fs::path dir;
  Scratch() {
    std::string t = (fs::temp_directory_path() / "xbtool-XXXXXX").string();
    // mkdtemp writes the chosen name over the XXXXXX in t's own buffer and returns a pointer into
    // it; the path takes a copy before t is gone.
    dir = mkdtemp(t.data());
  }
  ~Scratch() {
    // The error_code form does not throw when a file cannot be removed; an exception leaving a
    // destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string path(const std::string& f) const { return (dir / f).string(); }
  // Apart from the constructor because ASSERT_EQ needs a function that returns void. A failed
  // ASSERT here ends this function and marks the test failed, but the calling test goes on.
  void copyFixtures() {
    // Memo and index files are copied beside their table, under the same base name. foxbase has
    // neither.
    for (const char* f : {"vfp_types.dbf", "vfp_types.fpt", "vfp_types.cdx", "foxbase.dbf", "fox2.dbf", "fox2.fpt",
                          "fox2.cdx"})
      fs::copy_file(kFixtures + "/" + f, dir / f);
    std::string cmd = "tar -xJf '" + kFixtures + "/vfp_big.tar.xz' -C '" + dir.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
};

// What one run of the tool left behind. The texts are copies, so an older ToolRun stays valid
// after the next run overwrites the output files.
struct ToolRun {
  int status = -1;
  std::string out, err;
};

std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs xbtool with `args` (already quoted), capturing stdout and stderr.
ToolRun xbtool(const Scratch& s, const std::string& args) {
  // The command goes through the shell, so paths and statements in `args` need their own quoting.
  // Each run truncates out.txt and err.txt in the scratch folder, so two runs in one Scratch must
  // follow each other.
  std::string cmd = std::string("'") + XBTOOL_PATH + "' " + args + " > '" + s.path("out.txt") + "' 2> '" +
                    s.path("err.txt") + "'";
  int rc = std::system(cmd.c_str());
  ToolRun r;
  // std::system gives a wait status, not an exit code: on Linux an exit with 1 arrives as 256, and
  // WEXITSTATUS turns it back into 1. Anything but a normal exit becomes -1, which no test
  // expects.
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = slurp(s.path("out.txt"));
  r.err = slurp(s.path("err.txt"));
  return r;
}

// Quotes a word for the shell. The text itself must hold no single quote, since none is escaped.
std::string q(const std::string& s) { return "'" + s + "'"; }

// Inverts the eight bits of one byte in place, so the byte is sure to differ whatever it held:
// 0x03 becomes 0xFC. The file keeps its length.
void flipByte(const std::string& path, long offset) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekg(offset);
  char c = 0;
  f.read(&c, 1);
  c = char(~c);
  // The read moved the position one byte on; this goes back to the same byte, and a stream needs
  // such a repositioning between reading and writing.
  f.seekp(offset);
  f.write(&c, 1);
}

// The root page of a tag, from the manifest.
long rootPage(const Scratch& s, const std::string& table, const std::string& tag) {
  // Python looks up the table by name, then the tag inside it, and prints its root_page into
  // root.txt. With an unknown name next() raises, and the exit status is no longer 0.
  std::string cmd = "/usr/bin/python3 -c \"import json; t = next(x for x in json.load(open('" + kFixtures +
                    "/manifest.json'))['tables'] if x['name'] == '" + table +
                    "'); print(next(g for g in t['tags'] if g['name'] == '" + tag + "')['root_page'])\" > " +
                    q(s.path("root.txt"));
  // EXPECT and not ASSERT, because this function returns a value. If the command fails, root.txt
  // is empty and std::stol throws, which also fails the test.
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return std::stol(slurp(s.path("root.txt")));
}

// Two independent views of each table: compare_dump.py holds the JSON dump against the manifest,
// and `check` must pass on the same files.
TEST(XbTool, DumpJsonEqualsTheManifestAndCheckPasses) {
  Scratch s;
  s.copyFixtures();
  for (const char* t : {"vfp_types", "foxbase", "fox2", "vfp_big"}) {
    SCOPED_TRACE(t);
    std::string dbf = s.path(std::string(t) + ".dbf");
    ToolRun d = xbtool(s, "dump --json " + q(dbf));
    ASSERT_EQ(d.status, 0) << d.err;
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before Python opens it. The other dumps are saved in the same way.
    std::ofstream(s.path("dump.json")) << d.out;
    std::string cmp = "/usr/bin/python3 " + q(XB_TEST_DIR "/compare_dump.py") + " " + q(kFixtures + "/manifest.json") +
                      " " + t + " " + q(s.path("dump.json"));
    EXPECT_EQ(std::system(cmp.c_str()), 0);
    ToolRun c = xbtool(s, "check " + q(dbf));
    EXPECT_EQ(c.status, 0) << c.out << c.err;
    EXPECT_NE(c.out.find(": OK ("), std::string::npos) << c.out;
  }
}

// As the plain dump test, but the rows come in the order of a tag and the script gets the tag's
// name as a further argument to compare by. The tags include a descending one, a filtered one and
// a unique one.
TEST(XbTool, DumpInTagOrder) {
  Scratch s;
  s.copyFixtures();
  // The first element spells out std::pair because it alone fixes the element type; the bare
  // braces after it are converted to that type.
  for (auto [t, tag] : {std::pair{"vfp_types", "TSDESC"}, {"vfp_types", "POSCODE"}, {"vfp_types", "UCODE"},
                        {"fox2", "NAME"}, {"vfp_big", "NUM"}}) {
    SCOPED_TRACE(std::string(t) + " " + tag);
    ToolRun d = xbtool(s, std::string("dump --json --tag ") + tag + " " + q(s.path(std::string(t) + ".dbf")));
    ASSERT_EQ(d.status, 0) << d.err;
    std::ofstream(s.path("dump.json")) << d.out;
    std::string cmp = "/usr/bin/python3 " + q(XB_TEST_DIR "/compare_dump.py") + " " + q(kFixtures + "/manifest.json") +
                      " " + t + " " + q(s.path("dump.json")) + " " + tag;
    EXPECT_EQ(std::system(cmp.c_str()), 0);
  }
  // An unknown tag is a failure of the command, status 1, and not a usage error, status 2: the
  // command line itself is well formed.
  ToolRun bad = xbtool(s, "dump --tag NOSUCH " + q(s.path("fox2.dbf")));
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("tag"), std::string::npos) << bad.err;
}

// The 8 cells are RECNO, DELETED and the table's 6 fields. Character values keep their padding,
// which is why CODE is expected as 'F0001   ' with three trailing blanks.
TEST(XbTool, CsvDumpQuotesAndCountsRows) {
  Scratch s;
  s.copyFixtures();
  ToolRun d = xbtool(s, "dump --csv " + q(s.path("foxbase.dbf")));
  ASSERT_EQ(d.status, 0) << d.err;
  std::ofstream(s.path("d.csv")) << d.out;
  // An independent CSV reader sees a header and 50 rows of 8 cells, 2 of them deleted.
  std::string cmd = "/usr/bin/python3 -c \"import csv; r = list(csv.reader(open('" + s.path("d.csv") +
                    "'))); assert r[0][:3] == ['RECNO', 'DELETED', 'CODE'], r[0]; assert len(r) == 51; "
                    "assert all(len(x) == 8 for x in r); assert sum(x[1] == '*' for x in r[1:]) == 2; "
                    "assert r[1][2] == 'F0001   ' and r[1][3].startswith('Nut M6 #1'), r[1]\"";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << d.out.substr(0, 400);
}

// Each table goes through the whole cycle: damage, check reports it, a dump by the tag refuses,
// reindex, check passes. The final comparison matters because a rebuilt index could be sound in
// structure and still sort differently.
TEST(XbTool, CheckFindsAFlippedIndexByteAndReindexRepairsIt) {
  Scratch s;
  s.copyFixtures();
  for (auto [t, tag] : {std::pair{"vfp_types", "CODE"}, {"fox2", "NAME"}, {"vfp_big", "CODE"}}) {
    SCOPED_TRACE(t);
    std::string dbf = s.path(std::string(t) + ".dbf");
    // Byte 2 of a node holds its key count.
    flipByte(s.path(std::string(t) + ".cdx"), rootPage(s, t, tag) + 2);
    ToolRun c = xbtool(s, "check " + q(dbf));
    EXPECT_EQ(c.status, 1) << c.out;
    EXPECT_NE(c.out.find("DAMAGED"), std::string::npos) << c.out;
    EXPECT_NE(c.out.find("index"), std::string::npos) << c.out;
    // A dump in the order of the damaged tag says so.
    ToolRun d = xbtool(s, std::string("dump --tag ") + tag + " " + q(dbf));
    EXPECT_EQ(d.status, 1) << d.err;
    EXPECT_NE(d.err.find("damaged"), std::string::npos) << d.err;
    ToolRun r = xbtool(s, "reindex " + q(dbf));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ToolRun c2 = xbtool(s, "check " + q(dbf));
    EXPECT_EQ(c2.status, 0) << c2.out;
  }
  // The rebuilt index still gives the peer's order.
  ToolRun d = xbtool(s, "dump --json --tag CODE " + q(s.path("vfp_types.dbf")));
  std::ofstream(s.path("dump.json")) << d.out;
  std::string cmp = "/usr/bin/python3 " + q(XB_TEST_DIR "/compare_dump.py") + " " + q(kFixtures + "/manifest.json") +
                    " vfp_types " + q(s.path("dump.json")) + " CODE";
  EXPECT_EQ(std::system(cmp.c_str()), 0);
}

// An index whose tag directory does not read: a dump in a tag's order says
// the index is damaged, not that it has no such tag.
TEST(XbTool, DumpInTheOrderOfADamagedIndexSaysItIsDamaged) {
  Scratch s;
  s.copyFixtures();
  std::fstream f(s.path("fox2.cdx"), std::ios::in | std::ios::out | std::ios::binary);
  // Read low byte first, the four bytes are 0x7FFFFFF0, or 2147483632.
  f.seekp(0);
  f.write("\xF0\xFF\xFF\x7F", 4);  // the directory's root, far past the file's end
  // Closed by hand because f stays in scope to the end of the test: without this the bytes could
  // still sit in the stream's buffer when the tool opens the index.
  f.close();
  ToolRun d = xbtool(s, "dump --tag NAME " + q(s.path("fox2.dbf")));
  EXPECT_EQ(d.status, 1);
  EXPECT_NE(d.err.find("damaged"), std::string::npos) << d.err;
  // Both conditions are needed: a message blaming a missing tag would send the user after a wrong
  // tag name instead of a reindex.
  EXPECT_EQ(d.err.find("Index tag is not found"), std::string::npos) << d.err;
}

TEST(XbTool, CheckFindsDamagedTablesAndMemos) {
  Scratch s;
  s.copyFixtures();
  // A table cut short: the header counts more records than the file holds.
  fs::resize_file(s.path("foxbase.dbf"), fs::file_size(s.path("foxbase.dbf")) - 200);
  ToolRun c = xbtool(s, "check " + q(s.path("foxbase.dbf")));
  EXPECT_EQ(c.status, 1);
  EXPECT_NE(c.out.find("the header needs"), std::string::npos) << c.out;
  // A memo file cut short: the records' memo blocks lie past its end.
  fs::resize_file(s.path("vfp_types.fpt"), 4096);
  ToolRun m = xbtool(s, "check " + q(s.path("vfp_types.dbf")));
  EXPECT_EQ(m.status, 1) << m.out;
  EXPECT_NE(m.out.find("field NOTE"), std::string::npos) << m.out;
}

// Overwrites bytes in place and leaves the rest of the file alone. The length comes from the
// string, so zero bytes are written too, provided the caller built the string with an explicit
// length.
void patchBytes(const std::string& path, long at, const std::string& bytes) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(at);
  f.write(bytes.data(), std::streamsize(bytes.size()));
}
// The four bytes of a number, lowest first: 1024 (0x400) gives 00 04 00 00. Used for the table
// header and the index links.
std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
// The same with the highest byte first, the order used for the memo file's header: 8 gives 00 00
// 00 08.
std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
// Reads four bytes, highest first; at + 3 must lie inside `bytes`. The cast to uint8_t comes first
// because char may be signed: a byte 0xC8 would otherwise widen to 0xFFFFFFC8 and spoil the higher
// bits.
uint32_t be32At(const std::string& bytes, size_t at) {
  return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 | uint32_t(uint8_t(bytes[at + 2])) << 8 |
         uint32_t(uint8_t(bytes[at + 3]));
}
// The first child of a branch page (entries: key, record BE, child BE).
uint32_t firstChild(const std::string& cdx, uint32_t branch, int keyLength) {
  // Skips the 12 bytes before the first entry, then its key and its 4-byte record number. For a
  // branch at 2560 with 10-byte keys the child is read at 2560 + 12 + 10 + 4 = 2586.
  return be32At(slurp(cdx), branch + 12 + size_t(keyLength) + 4);
}

// Each case makes one kind of damage in a fresh copy of vfp_types and names a piece of the text
// check must report for it. Looking for that text, and not just for status 1, proves that the
// intended fault was found.
TEST(XbTool, CheckReportsDamageThatAWriteWouldSpread) {
  struct Case {
    const char* name;
    // note1 and note2 are the byte offsets in the .dbf of the NOTE field in records 1 and 2. Cases
    // that do not touch the memo references ignore them.
    std::function<void(const Scratch& s, long note1, long note2)> damage;
    const char* report;
  };
  // Patches holding zero bytes pass their length: "\x00\x20" as a plain C string would be empty
  // and the patch would write nothing.
  const std::vector<Case> cases = {
      {"free list into the tag directory", [](const Scratch& s, long, long) { patchBytes(s.path("vfp_types.cdx"), 4, le32(1024)); },
       "free list"},
      {"self-linked leaf",
       [](const Scratch& s, long, long) {
         uint32_t leaf = firstChild(s.path("vfp_types.cdx"), 2560, 10);
         // The leaf's link at offset 8 now names the leaf itself, so a walk that simply followed
         // the links would not end.
         patchBytes(s.path("vfp_types.cdx"), leaf + 8, le32(leaf));
       },
       "link"},
      {"two records on one memo block",
       [](const Scratch& s, long n1, long n2) {
         // Copies the 4-byte memo reference of record 1 over that of record 2, so both records
         // claim the same block.
         std::string b = slurp(s.path("vfp_types.dbf")).substr(size_t(n1), 4);
         patchBytes(s.path("vfp_types.dbf"), n2, b);
       },
       "also used by record"},
      {"next free block inside used blocks", [](const Scratch& s, long, long) { patchBytes(s.path("vfp_types.fpt"), 0, be32(8)); },
       "past the next free block"},
      {"block size changed", [](const Scratch& s, long, long) { patchBytes(s.path("vfp_types.fpt"), 6, std::string("\x00\x20", 2)); },
       "inside the memo file's header"},
      {"header counting fewer records than the file holds",
       [](const Scratch& s, long, long) { patchBytes(s.path("vfp_types.dbf"), 4, le32(55)); }, "the file holds 200"},
      {"leaf record mask that disagrees with its record bits",
       [](const Scratch& s, long, long) {
         uint32_t leaf = firstChild(s.path("vfp_types.cdx"), 2560, 10);
         // Inverts one byte of the mask and leaves the bit count as it was, so the two no longer
         // describe the same entry layout. The old byte is read before patchBytes opens the file
         // for writing.
         patchBytes(s.path("vfp_types.cdx"), leaf + 14, std::string(1, char(~slurp(s.path("vfp_types.cdx"))[leaf + 14])));
       },
       "entry layout"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new copy for each case, so one kind of damage cannot hide or cause the report of another.
    Scratch s;
    s.copyFixtures();
    std::string dbf = s.path("vfp_types.dbf");
    long n1 = 0, n2 = 0;
    {
      // The inner block ends the library's use of the table before the file is patched and the
      // tool opens it. t is declared after rs and so is destroyed before it.
      xb::RuntimeScope rs;
      auto t = xb::dbf::Table::open(dbf, xb::dbf::OpenMode::ReadOnly);
      int f = t->fieldIndex("NOTE");
      // Records start right after the header. With a header of 1000 bytes, records of 200 and the
      // field at offset 50, the two references lie at 1050 and 1250.
      n1 = long(t->header().headerLength) + t->fields()[size_t(f)].offset;
      n2 = n1 + t->header().recordLength;
      // Both records hold a memo of their own.
      ASSERT_FALSE(t->get(1, "NOTE").str().empty());
      ASSERT_FALSE(t->get(2, "NOTE").str().empty());
    }
    c.damage(s, n1, n2);
    ToolRun r = xbtool(s, "check " + q(dbf));
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("DAMAGED"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.report), std::string::npos) << r.out;
  }
}

// The damage sits in one leaf of CODE, yet both tags are rebuilt and both orders compared with the
// manifest, so NUM must come through the rebuild intact.
TEST(XbTool, ReindexRebuildsEveryTagAroundOneDamagedLeaf) {
  Scratch s;
  s.copyFixtures();
  std::string dbf = s.path("vfp_big.dbf"), cdx = s.path("vfp_big.cdx");
  long root = rootPage(s, "vfp_big", "CODE");
  // The CODE tree is walked two levels down: the first child of the root is itself a branch, and
  // its first child is the leaf.
  uint32_t leaf = firstChild(cdx, firstChild(cdx, uint32_t(root), 10), 10);
  // An entry layout no leaf can have.
  patchBytes(cdx, leaf + 14, std::string("\xff\xff\x00\x00\x0f\x0f\x3c\x3c\x3c\x01", 10));
  ToolRun c = xbtool(s, "check " + q(dbf));
  EXPECT_EQ(c.status, 1) << c.out;
  EXPECT_NE(c.out.find("DAMAGED"), std::string::npos) << c.out;
  ToolRun r = xbtool(s, "reindex " + q(dbf));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("2 tags rebuilt"), std::string::npos) << r.out;
  ToolRun c2 = xbtool(s, "check " + q(dbf));
  EXPECT_EQ(c2.status, 0) << c2.out;
  // The new index is built under this name beside the old one; after a successful reindex nothing
  // of it may remain.
  EXPECT_FALSE(fs::exists(cdx + ".rebuild"));
  for (const char* tag : {"CODE", "NUM"}) {
    SCOPED_TRACE(tag);
    ToolRun d = xbtool(s, std::string("dump --json --tag ") + tag + " " + q(dbf));
    ASSERT_EQ(d.status, 0) << d.err;
    std::ofstream(s.path("dump.json")) << d.out;
    std::string cmp = "/usr/bin/python3 " + q(XB_TEST_DIR "/compare_dump.py") + " " + q(kFixtures + "/manifest.json") +
                      " vfp_big " + q(s.path("dump.json")) + " " + tag;
    EXPECT_EQ(std::system(cmp.c_str()), 0);
  }
}

// With the directory unreadable the tool cannot know which tags to rebuild. It must fail, name
// what it can still find, and leave table, memo and index untouched.
TEST(XbTool, ReindexOfAnUnreadableTagDirectoryChangesNothing) {
  // The directory's root page with a node type no page has; with a key count
  // of 0 (the directory then lists no tags while the table says it has some).
  for (std::string damage : {std::string("\x09\x00\x09\x00", 4), std::string("\x03\x00\x00\x00", 4)}) {
    SCOPED_TRACE(int(damage[0]));
    Scratch s;
    s.copyFixtures();
    std::string dbf = s.path("vfp_types.dbf"), cdx = s.path("vfp_types.cdx");
    patchBytes(cdx, 1024, damage);
    // One string of all three files serves as the snapshot; the same order must be used when
    // comparing.
    std::string before = slurp(cdx) + slurp(dbf) + slurp(s.path("vfp_types.fpt"));
    ToolRun r = xbtool(s, "reindex " + q(dbf));
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_NE(r.err.find("tag directory"), std::string::npos) << r.err;
    // What could not be recovered is named by its header and key.
    for (const char* key : {"UPPER(NAME)", "CODE+DTOS(DDATE)", "STR(N10_3,10,3)", "for !DELETED() .AND. NUM > 0"})
      EXPECT_NE(r.err.find(key), std::string::npos) << key << "\n" << r.err;
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print the contents of the binary files
    // on a mismatch.
    EXPECT_TRUE(slurp(cdx) + slurp(dbf) + slurp(s.path("vfp_types.fpt")) == before);
    EXPECT_FALSE(fs::exists(cdx + ".rebuild"));
    ToolRun c = xbtool(s, "check " + q(dbf));
    EXPECT_EQ(c.status, 1) << c.out;
    EXPECT_NE(c.out.find("DAMAGED"), std::string::npos) << c.out;
  }
}

// A reindex killed at any moment leaves either the old index, byte for byte,
// or the whole new one, which checks.
TEST(XbTool, ReindexKilledPartWayLeavesTheOldOrTheNewIndex) {
  // The delays spread the kill over different stages. How far a run gets in a given time depends
  // on the machine, so the test accepts both outcomes in each round.
  for (int delayMs : {5, 40, 120, 300, 700}) {
    SCOPED_TRACE(delayMs);
    Scratch s;
    s.copyFixtures();
    std::string dbf = s.path("vfp_big.dbf"), cdx = s.path("vfp_big.cdx");
    std::string old = slurp(cdx);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      execl(XBTOOL_PATH, XBTOOL_PATH, "reindex", dbf.c_str(), static_cast<char*>(nullptr));
      // Reached only if execl fails. _exit ends the child at once, so it does not run on into the
      // test and remove the parent's scratch folder.
      _exit(127);
    }
    usleep(useconds_t(delayMs) * 1000);
    // If the reindex has already finished, its process still waits to be collected, so the pid
    // cannot belong to another process and the signal does nothing.
    kill(pid, SIGKILL);
    int st = 0;
    waitpid(pid, &st, 0);
    // Unchanged bytes mean the old index is still in place and need no check. Any difference must
    // be a complete new index, so a half-written file would fail here.
    if (slurp(cdx) != old) {  // killed after the rename
      ToolRun c = xbtool(s, "check " + q(dbf));
      EXPECT_EQ(c.status, 0) << c.out;
    }
    // What the killed run left beside is cleared by the next one.
    ToolRun again = xbtool(s, "reindex " + q(dbf));
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_FALSE(fs::exists(cdx + ".rebuild"));
  }
}

// The new index a killed reindex left beside the table is removed by the
// next open of the table; one that a live reindex (or anything holding it
// the way a reindex does) is building stays.
TEST(XbTool, NextOpenRemovesAKilledReindexsFileButNotALiveOne) {
  Scratch s;
  s.copyFixtures();
  std::string dbf = s.path("vfp_big.dbf"), rebuild = s.path("vfp_big.cdx.rebuild");
  // Starts a reindex and returns once its .rebuild file appears, or after 5000 waits of 200
  // microseconds, about one second. It returns the pid in either case, so callers test for the
  // file themselves.
  auto startReindex = [&] {
    pid_t pid = fork();
    if (pid == 0) {
      // The child's error output goes to a file of its own, which the last part of the test prints
      // if the live reindex fails.
      int e = ::open(s.path("reindex.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (e >= 0) ::dup2(e, 2);
      execl(XBTOOL_PATH, XBTOOL_PATH, "reindex", dbf.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 5000 && !fs::exists(rebuild); ++i) usleep(200);
    return pid;
  };
  // Killed while building: the file stays until the next open.
  pid_t killed = startReindex();
  ASSERT_TRUE(fs::exists(rebuild));
  // SIGKILL cannot be caught, so the reindex gets no chance to clean up and the file must still be
  // there after waitpid.
  kill(killed, SIGKILL);
  waitpid(killed, nullptr, 0);
  ASSERT_TRUE(fs::exists(rebuild));
  ToolRun d = xbtool(s, "dump " + q(dbf) + " --csv");
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_FALSE(fs::exists(rebuild));

  // A file held under flock, as a running reindex holds it, is left alone.
  int held = ::open(rebuild.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  d = xbtool(s, "dump " + q(dbf) + " --csv");
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_TRUE(fs::exists(rebuild));
  ::close(held);
  // Let go of, it is a leftover like any other.
  d = xbtool(s, "dump " + q(dbf) + " --csv");
  EXPECT_FALSE(fs::exists(rebuild));

  // An open while a real reindex builds (it fails: the table is in exclusive
  // use) does not take the reindex's file away; the reindex ends well.
  pid_t live = startReindex();
  // The reindex may also have ended between two looks at the file; then there is no file, but
  // waitpid reports the child as finished.
  ASSERT_TRUE(fs::exists(rebuild) || waitpid(live, nullptr, WNOHANG) == live);
  // The result is ignored: the dump may fail or succeed, depending on whether the reindex still
  // has the table. What counts is that the reindex survives it.
  xbtool(s, "dump " + q(dbf) + " --csv");
  int st = 0;
  waitpid(live, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << slurp(s.path("reindex.err"));
  EXPECT_FALSE(fs::exists(rebuild));
  ToolRun c = xbtool(s, "check " + q(dbf));
  EXPECT_EQ(c.status, 0) << c.out;
}

TEST(XbTool, InfoShowsHeaderFieldsAndTags) {
  Scratch s;
  s.copyFixtures();
  ToolRun r = xbtool(s, "info " + q(s.path("vfp_types.dbf")));
  ASSERT_EQ(r.status, 0) << r.err;
  // Each piece is searched for separately, so the order of the output is not tested, but the
  // column spacing inside a piece is. After 200 records the autoinc field stands at 201.
  for (const char* want : {"Version: 0x30 (Visual FoxPro)", "Records: 200", "Code page: 1250 (mark 0xC8)",
                           "Last update: 2026-12-27", "Memo file: vfp_types.fpt (block size 64)", "Fields: 18",
                           "ID          I         4    0       1  binary, autoinc next 201 step 1",
                           "OPTC        C        10    0", "null", "Tags: 9",
                           "POSCODE    key CODE  for !DELETED() .AND. NUM > 0  (C, 10)",
                           "TSDESC     key TSTAMP  (T, 8; descending)", "UCODE      key CODE  (C, 10; unique)"})
    EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
  ToolRun f = xbtool(s, "info " + q(s.path("foxbase.dbf")));
  EXPECT_NE(f.out.find("Version: 0x03"), std::string::npos) << f.out;
  // foxbase has no index, so the output must leave out the line of tags altogether.
  EXPECT_EQ(f.out.find("Tags:"), std::string::npos) << f.out;
}

TEST(XbTool, MemListsVariablesAndArrays) {
  Scratch s;
  {
    xb::RuntimeScope rs;
    // Two of the four elements are set; the others must come out as .F. in the listing.
    auto arr = std::make_shared<xb::Array>(2, 2);
    arr->at(1, 1) = xb::Value::character("Žilina");
    arr->at(2, 2) = xb::Value::number(12.5, 10, 2);
    // Each entry has a name, a value and an array; the array pointer is null for a plain variable,
    // and the value is left empty for an array.
    xb::saveMemEntries(s.path("v.mem"), {{"cfirma", xb::Value::character("ABC"), nullptr},
                                         {"nlimit", xb::Value::number(3, 10, 0), nullptr},
                                         {"lok", xb::Value::logical(true), nullptr},
                                         {"apole", {}, arr}});
  }
  ToolRun r = xbtool(s, "mem " + q(s.path("v.mem")));
  ASSERT_EQ(r.status, 0) << r.err;
  // The listing follows the order of saving. Numbers keep their saved width and decimals, so 12.5
  // with 2 decimals prints as 12.50. The array counts as one variable, which makes the total 4.
  EXPECT_EQ(r.out,
            "cfirma       C  \"ABC\"\n"
            "nlimit       N           3\n"
            "lok          L  .T.\n"
            "apole        A  (2, 2)\n"
            "  (1, 1)     C  \"Žilina\"\n"
            "  (1, 2)     L  .F.\n"
            "  (2, 1)     L  .F.\n"
            "  (2, 2)     N       12.50\n"
            "4 variables\n");
  std::ofstream(s.path("bad.mem")) << "not a memory file";
  ToolRun b = xbtool(s, "mem " + q(s.path("bad.mem")));
  EXPECT_EQ(b.status, 1);
  EXPECT_FALSE(b.err.empty());
}

TEST(XbTool, DumpOfATableWeWrote) {
  Scratch s;
  {
    xb::RuntimeScope rs;
    xb::dbf::TableDef def;
    def.fields = {xb::dbf::field("RAW", 'C', 4), xb::dbf::field("NAME", 'C', 6), xb::dbf::field("N", 'N', 6, 2),
                  xb::dbf::field("OPT", 'D', 8, 0, true)};
    // A binary field is dumped as base64, since its bytes need not be text: 00 FF 01 02 becomes
    // AP8BAg==.
    def.fields[0].binary = true;
    auto t = xb::dbf::Table::create(s.path("w.dbf"), def);
    xb::dbf::Record r = t->blank();
    // The length 4 keeps the leading zero byte; without it the string would be empty.
    r.set("RAW", xb::Value::character(std::string("\x00\xff\x01\x02", 4)));
    r.set("NAME", xb::Value::character("Žaba\""));
    r.set("N", xb::Value::number(-1.5));
    r.set("OPT", xb::Value::null(xb::Kind::Date));
    t->append(r);
    t->setDeleted(1, true);
    t->close();
  }
  ToolRun j = xbtool(s, "dump --json " + q(s.path("w.dbf")));
  ASSERT_EQ(j.status, 0) << j.err;
  // NAME is 6 wide, so its five characters gain one blank. The quote is escaped with a backslash
  // here and doubled in the CSV below, where the null date becomes an empty cell.
  EXPECT_NE(j.out.find(R"({"recno": 1, "deleted": true, "values": {"RAW": "AP8BAg==", "NAME": "Žaba\" ", "N": -1.50, "OPT": null}})"),
            std::string::npos) << j.out;
  ToolRun c = xbtool(s, "dump --csv " + q(s.path("w.dbf")));
  EXPECT_EQ(c.out, "RECNO,DELETED,RAW,NAME,N,OPT\n1,*,AP8BAg==,\"Žaba\"\" \",-1.50,\n");
}

TEST(XbTool, RunPrintsWhatTheScriptPrints) {
  Scratch s;
  std::ofstream(s.path("ok.xbs")) << "x = 2\n? x * 3, 'a' + 'b'\n";
  ToolRun ok = xbtool(s, "run " + q(s.path("ok.xbs")));
  EXPECT_EQ(ok.status, 0) << ok.err;
  // The number is right-aligned in ten columns, and the comma of `?` puts one blank before the
  // next value.
  EXPECT_EQ(ok.out, "         6 ab\n");
  std::ofstream(s.path("bad.xbs")) << "? 1\n\n? undefined_name\n? 2\n";
  ToolRun bad = xbtool(s, "run " + q(s.path("bad.xbs")));
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "         1\nError 12: Variable 'UNDEFINED_NAME' is not found.\n         2\n");
  EXPECT_NE(bad.err.find("bad.xbs, line 3: Error 12"), std::string::npos) << bad.err;
}

TEST(XbTool, UsageAndMissingFiles) {
  Scratch s;
  // Status 2 means the command line was wrong, 1 that a proper command failed, 0 success. The text
  // is looked for in both outputs together, so a case need not say which one carries it.
  struct Case {
    std::string args;
    int status;
    const char* text;  // in stdout or stderr
  } cases[] = {
      {"", 2, "no command"},
      {"frobnicate x.dbf", 2, "unknown command"},
      {"dump --xml x.dbf", 2, "unknown option"},
      {"dump --csv --json x.dbf", 2, "only one of"},
      {"info", 2, "exactly one file"},
      {"--help", 0, "Usage: xbtool"},
      {"info " + q(s.path("none.dbf")), 1, "File does not exist."},
      {"check " + q(s.path("none.dbf")), 1, "File does not exist."},
      {"run " + q(s.path("none.xbs")), 1, "File does not exist."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    ToolRun r = xbtool(s, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE((r.out + r.err).find(c.text), std::string::npos) << r.out << r.err;
  }
  // Not a table at all.
  std::ofstream(s.path("junk.dbf")) << "this is no table";
  ToolRun j = xbtool(s, "check " + q(s.path("junk.dbf")));
  EXPECT_EQ(j.status, 1);
  EXPECT_FALSE(j.err.empty());
}

#if XBTOOL_HAVE_SQL
// Runs one table through query, update and delete, each statement in its own process, so later
// results show what the earlier ones stored on disk.
TEST(XbTool, SqlQueriesAndChangesTablesOfAFolder) {
  Scratch s;
  {
    xb::RuntimeScope rs;
    xb::dbf::TableDef def;
    def.fields = {xb::dbf::field("ID", 'N', 4), xb::dbf::field("CITY", 'C', 6), xb::dbf::field("AMOUNT", 'N', 8, 2)};
    auto t = xb::dbf::Table::create(s.path("sale.dbf"), def);
    struct Row {
      int id;
      const char* city;
      double amount;
    } rows[] = {{1, "Žilina", 10.5}, {2, "Brno", 3}, {3, "Žilina", 1.25}, {4, "Brno", 0}};
    for (const auto& row : rows) {
      xb::dbf::Record r = t->blank();
      r.set("ID", xb::Value::number(row.id));
      r.set("CITY", xb::Value::character(row.city));
      r.set("AMOUNT", xb::Value::number(row.amount));
      t->append(r);
    }
    t->close();
  }
  std::string dir = " --dir " + q(s.dir.string());
  ToolRun j = xbtool(s, "sql \"SELECT city, COUNT(*) AS n, SUM(amount) FROM sale GROUP BY city ORDER BY 1\" --json" + dir);
  ASSERT_EQ(j.status, 0) << j.err;
  // Žilina sums 10.5 + 1.25 = 11.75 and Brno 3 + 0 = 3.00. CITY keeps its width of 6, hence the
  // two blanks after Brno.
  EXPECT_EQ(j.out,
            "{\"columns\": [{\"name\": \"CITY\", \"type\": \"C\", \"width\": 6, \"decimals\": 0}, "
            "{\"name\": \"N\", \"type\": \"N\", \"width\": 10, \"decimals\": 0}, "
            "{\"name\": \"SUM_AMOUNT\", \"type\": \"N\", \"width\": 20, \"decimals\": 2}], \"rows\": [\n"
            "{\"CITY\": \"Brno  \", \"N\": 2, \"SUM_AMOUNT\": 3.00},\n"
            "{\"CITY\": \"Žilina\", \"N\": 2, \"SUM_AMOUNT\": 11.75}\n]}\n");

  // 'Br' matches "Brno  " because the comparison ends with the shorter right side. Both Brno rows
  // count as changed, although the amount 0 stays 0 when doubled.
  ToolRun u = xbtool(s, "sql \"UPDATE sale SET amount = amount * 2 WHERE city = 'Br'\"" + dir);
  ASSERT_EQ(u.status, 0) << u.err;
  EXPECT_EQ(u.out, "2 rows changed\n");
  ToolRun d = xbtool(s, "sql \"DELETE FROM sale WHERE id = 4\" --json" + dir);
  EXPECT_EQ(d.out, "{\"tally\": 1}\n");
  ToolRun c = xbtool(s, "sql \"SELECT id, amount FROM sale WHERE NOT DELETED() ORDER BY id\" --csv" + dir);
  EXPECT_EQ(c.out, "ID,AMOUNT\n1,10.50\n2,6.00\n3,1.25\n");

  // Refused or failing statements: exit status 1 and the table as it was.
  struct Bad {
    const char* statement;
    const char* message;
  } bads[] = {{"SELECT FROM sale", "Syntax error"},
              {"SELECT id FROM sale WHERE 1=1; DELETE FROM sale", "Syntax error"},
              {"UPDATE sale SET amount = 0 WHERE no_such_function(id)", "NO_SUCH_FUNCTION"}};
  // The middle statement carries a DELETE after a semicolon; it must be refused as a whole, with
  // the second part not run.
  for (const Bad& bad : bads) {
    SCOPED_TRACE(bad.statement);
    ToolRun e = xbtool(s, std::string("sql \"") + bad.statement + "\"" + dir);
    EXPECT_EQ(e.status, 1);
    EXPECT_NE(e.err.find(bad.message), std::string::npos) << e.err;
    EXPECT_TRUE(e.out.empty()) << e.out;
  }
  // Proves that the failed statements changed nothing: 10.50 + 6.00 + 1.25 = 17.75. The row
  // deleted earlier held 0, so it does not affect the sum.
  EXPECT_EQ(xbtool(s, "sql \"SELECT SUM(amount) FROM sale\" --csv" + dir).out, "SUM_AMOUNT\n17.75\n");

  for (const std::string& usage : {std::string("sql"), std::string("sql \"SELECT 1\" --dir"),
                                   std::string("sql \"SELECT * FROM sale\" --csv --json"),
                                   std::string("sql \"SELECT * FROM sale\" --xml")}) {
    SCOPED_TRACE(usage);
    EXPECT_EQ(xbtool(s, usage).status, 2);
  }
}

// A statement reaches only the tables inside its --dir folder: names that climb
// out, absolute paths elsewhere and links (to tables, folders, a memo file, a
// name not yet made) that lead out are refused, and nothing outside changes.
TEST(XbTool, SqlReachesOnlyTablesInsideItsFolder) {
  Scratch s;
  fs::path inner = s.dir / "firm";
  fs::create_directories(inner / "data");
  // Each table gets one row with the word "secret", which makes any leak of a row visible in the
  // output. With `memo` a NOTE field is added, and the table gets a memo file beside it.
  auto make = [](const std::string& path, bool memo) {
    xb::RuntimeScope rs;
    xb::dbf::TableDef def;
    def.fields = {xb::dbf::field("ID", 'N', 4), xb::dbf::field("NAME", 'C', 8)};
    if (memo) def.fields.push_back(xb::dbf::field("NOTE", 'M'));
    auto t = xb::dbf::Table::create(path, def);
    xb::dbf::Record r = t->blank();
    r.set("ID", xb::Value::number(7));
    r.set("NAME", xb::Value::character("secret"));
    t->append(r);
    t->close();
  };
  make((inner / "sale.dbf").string(), false);
  make((inner / "data" / "stock.dbf").string(), false);
  make((inner / "mix.dbf").string(), true);
  make(s.path("outside.dbf"), true);
  // Relative link targets are resolved from the folder holding the link, so ../outside.dbf means
  // the table beside firm.
  fs::create_symlink("../outside.dbf", inner / "link.dbf");
  fs::create_symlink("..", inner / "up");
  fs::create_symlink("sale.dbf", inner / "same.dbf");         // a link that stays inside
  fs::create_symlink("../made.dbf", inner / "dangling.dbf");  // points at a table not yet made
  // mix.dbf itself stays inside; its own memo file gives way to a link leading out, so checking
  // the table's path alone would not be enough.
  fs::remove(inner / "mix.fpt");
  fs::create_symlink("../outside.fpt", inner / "mix.fpt");
  std::string outsideBefore = slurp(s.path("outside.dbf")) + slurp(s.path("outside.fpt"));

  std::string dir = " --dir " + q(inner.string());
  const std::string abs = s.path("outside");
  // Each \\\" reaches the shell as \" inside a double-quoted argument, so the tool receives a
  // plain quoted name. The list covers reading, joins, subqueries, changes and new output files.
  const std::string refused[] = {
      "SELECT * FROM \\\"../outside\\\"",
      "SELECT * FROM \\\"" + abs + "\\\"",
      "SELECT * FROM \\\"" + s.path("outside.dbf") + "\\\"",
      "SELECT * FROM link",
      "SELECT * FROM \\\"up/outside\\\"",
      "SELECT * FROM \\\"data/../../outside\\\"",
      "SELECT * FROM mix",
      "SELECT a.id FROM sale a JOIN \\\"../outside\\\" b ON a.id = b.id",
      "SELECT id FROM sale WHERE id IN (SELECT id FROM \\\"../outside\\\")",
      "UPDATE \\\"../outside\\\" SET name = 'x'",
      "DELETE FROM link WHERE id = 7",
      "INSERT INTO \\\"../outside\\\" (id) VALUES (1)",
      "SELECT * FROM sale INTO TABLE \\\"../made\\\"",
      "SELECT * FROM sale INTO TABLE dangling",
      "SELECT * FROM sale INTO TABLE \\\"" + s.path("made") + "\\\"",
      "SELECT * FROM sale TO FILE \\\"../listing.txt\\\"",
  };
  for (const std::string& st : refused) {
    SCOPED_TRACE(st);
    ToolRun r = xbtool(s, "sql \"" + st + "\"" + dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("outside the folder"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("secret"), std::string::npos) << r.out;
  }
  // Refusal alone is not enough: the outside table and memo must be the same byte for byte, and
  // the targets of the INTO TABLE and TO FILE statements must not exist.
  EXPECT_EQ(slurp(s.path("outside.dbf")) + slurp(s.path("outside.fpt")), outsideBefore);
  for (const char* f : {"made.dbf", "listing.txt"}) EXPECT_FALSE(fs::exists(s.dir / f)) << f;

  // Inside the folder everything still works, through subfolders and links that stay in.
  for (const char* st : {"SELECT id FROM sale", "SELECT id FROM \\\"data/stock\\\"", "SELECT id FROM same",
                         "SELECT id FROM \\\"data/../sale\\\"", "SELECT id FROM sale INTO TABLE \\\"data/copy\\\""}) {
    SCOPED_TRACE(st);
    ToolRun r = xbtool(s, std::string("sql \"") + st + "\" --csv" + dir);
    EXPECT_EQ(r.status, 0) << r.err;
  }
  EXPECT_TRUE(fs::exists(inner / "data" / "copy.dbf"));
}
#endif

}  // namespace
