/*
 * Runs the diskette writing, reading and drive test of zalohy with a folder standing in for drive
 * A. DiskEnv maps the drive with a chosen capacity and installs a presenter whose hook swaps the
 * folder's contents when a box asks for another diskette. Files made by sized go from ZAPAK
 * through zapisdiskiet to the drive, and prevoddiskiet brings them back into cadrrozpak. The tests
 * then look at the files, the DATZAL.MEM markers, the data.inf lists and the boxes shown.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "backup/tests/backup_test_util.h"
#include "backup/zalohy.h"
#include "xbase/vars/memfile.h"

using namespace baktest;
using trav::zalohy;

namespace {

// A presenter that lets the test change the diskette when a box asks for it.
struct Drive : xb::TestPresenter {
  std::function<void(const std::string&)> on;
  // The hook runs before the answer is returned, so the caller already finds the new diskette in
  // the drive when it goes on.
  int messageBox(const xb::MessageBoxRequest& r) override {
    int a = TestPresenter::messageBox(r);
    if (on) on(r.text);
    return a;
  }
};

// Writes blocks of 4096 bytes and a shorter last one, so 10000 bytes become 4096, 4096 and 1808.
// Zero bytes give an empty file.
void sized(const fs::path& p, uint64_t bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  std::string block(4096, 'x');
  for (uint64_t left = bytes; left;) {
    uint64_t n = std::min<uint64_t>(left, block.size());
    f.write(block.data(), std::streamsize(n));
    left -= n;
  }
}

// Moves what is in `from` to `to` (taking one diskette out, keeping it).
void moveAll(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  // A rename works only within one file system, which holds here because both folders lie under
  // the test's own directory. The emptied source folder stays, so the drive remains mapped.
  for (const auto& e : fs::directory_iterator(from)) fs::rename(e.path(), to / e.path().filename());
}

// Clears the target first, so nothing of the previous diskette remains, and leaves the source
// whole.
void copyAll(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive);
}

// Returns the diskette number as text and whether another one follows. A name absent from the
// marker leaves "" or false.
std::pair<std::string, bool> marker(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::string n;
  bool next = false;
  for (const auto& e : xb::decodeMem(bytes)) {
    if (e.name == "datcdi") n = e.value.str();
    if (e.name == "datnex") next = e.value.asBool();
  }
  return {n, next};
}

struct DiskEnv : Env {
  std::shared_ptr<Drive> box = std::make_shared<Drive>();
  fs::path floppy, zapak;
  DiskEnv(uint64_t capacity = 1457664) {
    floppy = dir / "floppy";
    zapak = dir / "ZAPAK";
    fs::create_directories(floppy);
    fs::create_directories(zapak);
    xb::setPresenter(box);
    xb::os::setDrive('A', floppy.string() + ",removable," + std::to_string(capacity));
  }
  // The folders are set after Init because Init assigns cadrzapak itself and would overwrite the
  // test's value.
  std::shared_ptr<zalohy> writer() {
    auto z = std::make_shared<zalohy>();
    z->Init();
    z->cadrzapak = zapak.string();
    z->cadrzaloha = "A:\\ZALOHA";
    return z;
  }
  // Every request for another diskette takes the one in the drive out as
  // diskette n (the folder set<n>).
  void swapOnRequest() {
    // The counter lives inside the stored lambda: the first request fills set1, the next set2. The
    // last diskette is never asked for, so it stays in the floppy folder. Boxes with another text
    // change nothing.
    box->on = [this, n = 1](const std::string& t) mutable {
      if (t.rfind("Vložte do mechaniky", 0) == 0) moveAll(floppy, dir / ("set" + std::to_string(n++)));
    };
  }
};

}  // namespace

TEST(DisketteWrite, FilesSpreadOverTheSetWithMarkerAndListOnEach) {
  DiskEnv e;
  // 700000 and 800000 bytes together exceed the default capacity of 1457664, so B.DBF needs a
  // second diskette. ZALTMP.DBF would fit but must not be copied at all.
  sized(e.zapak / "A.DBF", 700000);
  sized(e.zapak / "B.DBF", 800000);
  sized(e.zapak / "ZALTMP.DBF", 1000);
  e.swapOnRequest();
  auto z = e.writer();
  EXPECT_TRUE(z->zapisdiskiet());
  fs::path d1 = e.dir / "set1/ZALOHA", d2 = e.floppy / "ZALOHA";
  EXPECT_TRUE(fs::exists(d1 / "A.DBF"));
  EXPECT_FALSE(fs::exists(d1 / "B.DBF"));
  EXPECT_TRUE(fs::exists(d2 / "B.DBF"));
  EXPECT_FALSE(fs::exists(d1 / "ZALTMP.DBF") || fs::exists(d2 / "ZALTMP.DBF"));
  EXPECT_EQ(marker(d1 / "DATZAL.MEM"), std::make_pair(std::string("1"), true));
  EXPECT_EQ(marker(d2 / "DATZAL.MEM"), std::make_pair(std::string("2"), false));
  using R = std::vector<std::vector<std::string>>;
  EXPECT_EQ(rowsOf((d1 / "data.inf").string(), {"subor", "velkost", "disk"}), (R{{"A.DBF", "700000", "1"}}));
  EXPECT_EQ(rowsOf((d2 / "data.inf").string(), {"subor", "velkost", "disk"}), (R{{"B.DBF", "800000", "2"}}));
  auto t = xb::dbf::Table::open((d1 / "data.inf").string(), xb::dbf::OpenMode::ReadOnly);
  ASSERT_EQ(t->fields().size(), 3u);
  EXPECT_EQ(t->fields()[0].width, 40);
  EXPECT_EQ(t->fields()[1].width, 14);
  // One character holds a single digit, which matches the limit of nine diskettes tested below.
  EXPECT_EQ(t->fields()[2].width, 1);
  ASSERT_EQ(e.box->shown.size(), 1u);
  EXPECT_EQ(e.box->shown[0].text, "Vložte do mechaniky A disketu,\n\rktorú označte ako záložnú disketu č. 2");
}

TEST(DisketteWrite, AFileAboveTheCapacityStopsWithoutPacking) {
  // The limit for one file is 1440000 bytes inclusive, lower than the drive's capacity of 1457664.
  // One byte more is refused with a box, yet the marker is on the diskette in both cases.
  for (auto [size, passes] : {std::pair<uint64_t, bool>{1440000, true}, {1440001, false}}) {
    DiskEnv e;
    sized(e.zapak / "VELKY.DBF", size);
    auto z = e.writer();
    EXPECT_EQ(z->zapisdiskiet(), passes) << size;
    EXPECT_EQ(fs::exists(e.floppy / "ZALOHA/VELKY.DBF"), passes);
    EXPECT_TRUE(fs::exists(e.floppy / "ZALOHA/DATZAL.MEM"));
    if (!passes) {
      ASSERT_EQ(e.box->shown.size(), 1u);
      EXPECT_EQ(e.box->shown[0].text,
                "Veľkosť súboru VELKY.DBFpresahuje kapacitu diskety, skúste zálohovať s použitím komprimácie...");
    }
  }
}

TEST(DisketteWrite, ATenthDisketteIsRefusedAndTheNinthKeepsItsMarker) {
  // Two files of 700000 bytes do not fit into 1000000, so each diskette takes one. F0 to F7 end up
  // in set1 to set8, F8 is on the ninth in the drive, and F9 would need a tenth.
  DiskEnv e(1000000);
  for (int i = 0; i < 10; ++i) sized(e.zapak / ("F" + std::to_string(i) + ".DBF"), 700000);
  e.swapOnRequest();
  auto z = e.writer();
  EXPECT_FALSE(z->zapisdiskiet());
  EXPECT_TRUE(fs::exists(e.dir / "set8/ZALOHA/F7.DBF"));
  EXPECT_TRUE(fs::exists(e.floppy / "ZALOHA/F8.DBF"));
  EXPECT_FALSE(fs::exists(e.floppy / "ZALOHA/F9.DBF"));
  // The ninth marker must not announce a successor although F9 is still waiting, because no tenth
  // diskette will exist.
  EXPECT_EQ(marker(e.floppy / "ZALOHA/DATZAL.MEM"), std::make_pair(std::string("9"), false));
  EXPECT_EQ(rowsOf((e.floppy / "ZALOHA/data.inf").string(), {"subor"}), (std::vector<std::vector<std::string>>{{"F8.DBF"}}));
  ASSERT_FALSE(e.box->shown.empty());
  EXPECT_NE(e.box->shown.back().text.find("9 diskiet"), std::string::npos);
}

TEST(DisketteRead, ASetInOrderComesBackWholeAndHostileNamesAreSkipped) {
  DiskEnv e;
  // a set written by the writer, kept as set1..set3
  sized(e.zapak / "A.DBF", 900000);
  sized(e.zapak / "B.DBF", 900000);
  sized(e.zapak / "C.DBF", 900000);
  e.swapOnRequest();
  ASSERT_TRUE(e.writer()->zapisdiskiet());
  // The writer asks only for the next diskette, so the last one has to be taken out by hand.
  moveAll(e.floppy, e.dir / "set3");
  // diskette 1 also lists a name outside the folder
  {
    auto c = xb::DbfCursor::open(e.dir / "set1/ZALOHA/data.inf", xb::dbf::OpenMode::Exclusive);
    // Fills only the first and third columns, the name and the diskette number. The cursor must be
    // closed before the folder is copied.
    c->append({{0, C("..\\x.dbf")}, {2, C("1")}});
    c->close();
  }
  // The file exists exactly where the listed name leads from ZALOHA, so the skip cannot be put
  // down to a missing source.
  sized(e.dir / "set1/x.dbf", 10);
  copyAll(e.dir / "set1", e.floppy);
  e.box->shown.clear();
  // Diskette 1 is already in the drive, so the count starts at 2. Three diskettes therefore need
  // two prompts.
  e.box->on = [&e, n = 2](const std::string& t) mutable {
    if (t.rfind("Vložte disketu označenú ako", 0) == 0) copyAll(e.dir / ("set" + std::to_string(n++)), e.floppy);
  };
  auto z = e.writer();
  z->cadrrozpak = e.dir / "ODZAL";
  z->cdiskety = "1";
  EXPECT_TRUE(z->prevoddiskiet());
  for (auto n : {"A.DBF", "B.DBF", "C.DBF"}) EXPECT_EQ(fs::file_size(fs::path(e.dir / "ODZAL") / n), 900000u) << n;
  EXPECT_FALSE(fs::exists(e.dir / "x.dbf"));
  int prompts = 0, skipped = 0;
  for (const auto& s : e.box->shown) {
    prompts += s.title == "Výmena diskety";
    skipped += s.text.find("..\\x.dbf") != std::string::npos;
  }
  EXPECT_EQ(prompts, 2);
  EXPECT_EQ(skipped, 1);
  // The list read from the diskette must not stay open, or its file would still be in use when
  // diskettes are changed.
  EXPECT_EQ(xb::session().cursor("DATA"), nullptr);
}

TEST(DisketteRead, AFileThatCannotTakeItsPlaceFailsTheRead) {
  DiskEnv e;
  sized(e.zapak / "A.DBF", 1000);
  sized(e.zapak / "B.DBF", 1000);
  ASSERT_TRUE(e.writer()->zapisdiskiet());
  // a folder of that name, not empty, stands where A.DBF must go
  fs::create_directories(e.dir / "ODZAL/A.DBF/x");
  e.box->shown.clear();
  auto z = e.writer();
  z->cadrrozpak = e.dir / "ODZAL";
  z->cdiskety = "1";
  EXPECT_FALSE(z->prevoddiskiet());
  // One failed file does not stop the others: B.DBF still arrives whole, and only the overall
  // result turns false.
  EXPECT_EQ(fs::file_size(e.dir / "ODZAL/B.DBF"), 1000u);
  EXPECT_TRUE(fs::is_directory(e.dir / "ODZAL/A.DBF"));
  EXPECT_FALSE(fs::exists(e.dir / "ODZAL/A.DBF.part"));
  bool said = false;
  for (const auto& s : e.box->shown) said = said || s.text.find("A.DBF") != std::string::npos;
  EXPECT_TRUE(said);
}

TEST(DisketteRead, TheWrongDisketteIsNamedAndNoEndsTheRestore) {
  DiskEnv e;
  fs::create_directories(e.floppy / "ZALOHA");
  auto z = e.writer();
  z->cpadr = (e.floppy / "ZALOHA/DATZAL.MEM").string();
  // Writes a marker for diskette 2 to the path in cpadr while the reader expects 1.
  ASSERT_TRUE(z->zapisoznzal("2", false));
  z->cdiskety = "1";
  // OK answers the request to change the diskette and No declines another try, after which the
  // third box announces the end.
  e.box->answers = {xb::mb::AnswerOk, xb::mb::AnswerNo};
  EXPECT_FALSE(z->zmenadiskety());
  ASSERT_EQ(e.box->shown.size(), 3u);
  EXPECT_EQ(e.box->shown[0].title, "Výmena diskety");
  EXPECT_EQ(e.box->shown[1].text, "Vložená disketa nie je disketa č. 1,ale č. 2\rvymeníte disketu a skúsite znovu ?");
  EXPECT_EQ(e.box->shown[1].title, "kontrola diskety");
  EXPECT_EQ(e.box->shown[2].text, "Obnova údajov z diskety bola prerušená\u00A0...");
  EXPECT_EQ(e.box->shown[2].title, "Koniec obnovy");
}

namespace {
struct Probe : zalohy {
  int mode = 0;  // 0 real, 1 fails at once, 2 fails after a while
  // Replaces the real probe so that a failure can be made quick or slow. testfdd tells them apart
  // by time: a failure at once gives 1, one after 2.1 seconds gives 2.
  bool fdd_probe(const std::string& f) override {
    if (mode == 0) return zalohy::fdd_probe(f);
    if (mode == 2) std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    return false;
  }
};
}  // namespace

TEST(DisketteDrive, ReadyWriteProtectedOrMissing) {
  DiskEnv e;
  Probe p;
  EXPECT_EQ(p.testfdd("A"), 0);
  // The probe must leave nothing behind on the diskette.
  EXPECT_FALSE(fs::exists(e.floppy / "tmp"));
  EXPECT_EQ(p.testfdd("Q"), 2);  // no such drive
  p.mode = 1;
  EXPECT_EQ(p.testfdd("a"), 1);
  p.mode = 2;
  EXPECT_EQ(p.testfdd("A"), 2);
}
