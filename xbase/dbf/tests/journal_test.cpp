// Any open of a table first deals with a crash journal beside it, in the
// layout the transaction writer documents: journals made here byte by byte.
#include <fcntl.h>
#include <unistd.h>

#include "test_support.h"
#include "xbase/dbf/journal.h"
#include "xbase/dbf/table.h"

namespace xb::dbf {
namespace {

using testing::ScratchDir;

std::string journal(const std::string& marker, const std::vector<std::tuple<int, std::string, std::string>>& files,
                    bool complete = true) {
  std::string j = "XBJ 1\n" + marker + "\n";
  for (const auto& [existed, name, bytes] : files)
    j += "F " + std::to_string(existed) + " " + std::to_string(bytes.size()) + " " + name + "\n" + bytes + "\n";
  if (complete) j += "E\n";
  return j;
}

TEST(Journal, EveryOpenUndoesAnInterruptedTransactionOrKeepsACommittedOne) {
  enum class Marker { Missing, Committed, Other };
  struct Case {
    const char* what;
    Marker marker;
    bool complete;
    bool lockedByWriter;
    bool rolledBack;     // the old rows come back
    bool journalLeft;
  } cases[] = {
      {"interrupted before the commit point", Marker::Missing, true, false, true, false},
      {"marker holds something else", Marker::Other, true, false, true, false},
      {"committed", Marker::Committed, true, false, false, false},
      {"journal never completed", Marker::Missing, false, false, false, false},
      {"journal of a live transaction", Marker::Missing, true, true, false, true},
  };
  for (const Case& c : cases) {
    for (OpenMode mode : {OpenMode::Shared, OpenMode::ReadOnly, OpenMode::Exclusive}) {
      SCOPED_TRACE(std::string(c.what) + " mode " + std::to_string(int(mode)));
      RuntimeScope rs;
      ScratchDir d;
      TableDef def;
      def.fields = {field("NAME", 'C', 8)};
      auto t = Table::create(d.path("t.dbf"), def);
      Record r = t->blank();
      r.set(0, Value::character("old"));
      t->append(r);
      t->close();
      const std::string before = xbtest::readFile(d.path("t.dbf"));
      // The transaction's writes: the row changed, one appended, an index made.
      t = Table::open(d.path("t.dbf"));
      r = t->read(1);
      r.set(0, Value::character("new"));
      t->write(r);
      t->appendBlank();
      t->close();
      xbtest::writeFile(d.path("t.cdx"), "index made inside the transaction");
      const std::string after = xbtest::readFile(d.path("t.dbf"));
      const std::string marker = d.path("xbtxn1_1.xbt");
      if (c.marker == Marker::Committed) xbtest::writeFile(marker, "committed\n");
      if (c.marker == Marker::Other) xbtest::writeFile(marker, "commit");
      xbtest::writeFile(d.path("t.dbf.xbj"),
                        journal(marker, {{1, "t.dbf", before}, {0, "t.cdx", ""}}, c.complete));
      int writer = -1;
      if (c.lockedByWriter) {
        writer = ::open(d.path("t.dbf.xbj").c_str(), O_RDWR | O_CLOEXEC);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        ASSERT_EQ(::fcntl(writer, F_OFD_SETLK, &fl), 0);
      }

      t = Table::open(d.path("t.dbf"), mode);
      EXPECT_EQ(t->recordCount(), c.rolledBack ? 1u : 2u);
      EXPECT_EQ(t->get(1, 0).str(), c.rolledBack ? "old     " : "new     ");
      t->close();
      EXPECT_EQ(xbtest::readFile(d.path("t.dbf")), c.rolledBack ? before : after);
      EXPECT_EQ(std::filesystem::exists(d.path("t.cdx")), !c.rolledBack);
      EXPECT_EQ(std::filesystem::exists(d.path("t.dbf.xbj")), c.journalLeft);
      if (writer >= 0) ::close(writer);
    }
  }
}

TEST(Journal, AJournalThatCannotBePutBackFailsTheOpenAndStays) {
  RuntimeScope rs;
  ScratchDir d;
  TableDef def;
  def.fields = {field("NAME", 'C', 8)};
  Table::create(d.path("t.dbf"), def)->close();
  std::string bytes = xbtest::readFile(d.path("t.dbf"));
  // The memo file's name is taken by a folder: its old bytes cannot go back.
  std::filesystem::create_directory(d.path("t.fpt"));
  xbtest::writeFile(d.path("t.dbf.xbj"), journal(d.path("none.xbt"), {{1, "t.fpt", "memo"}, {1, "t.dbf", bytes}}));
  Outcome out;
  EXPECT_EQ(Table::tryOpen(d.path("t.dbf"), OpenMode::ReadOnly, out), nullptr);
  EXPECT_EQ(out.error, 1705);
  EXPECT_NE(out.text.find("t.fpt"), std::string::npos) << out.text;
  EXPECT_TRUE(std::filesystem::exists(d.path("t.dbf.xbj")));
  std::filesystem::remove(d.path("t.fpt"));
  EXPECT_TRUE(recoverJournal(d.path("t.dbf")));
  EXPECT_EQ(xbtest::readFile(d.path("t.fpt")), "memo");
  EXPECT_FALSE(std::filesystem::exists(d.path("t.dbf.xbj")));
}

TEST(Journal, NamesOutsideTheTableFolderAreNotWritten) {
  RuntimeScope rs;
  ScratchDir d;
  TableDef def;
  def.fields = {field("NAME", 'C', 8)};
  Table::create(d.path("t.dbf"), def)->close();
  std::string bytes = xbtest::readFile(d.path("t.dbf"));
  xbtest::writeFile(d.path("t.dbf.xbj"), journal(d.path("none.xbt"), {{1, "../escaped.dbf", "x"}}));
  auto t = Table::open(d.path("t.dbf"));
  EXPECT_FALSE(std::filesystem::exists(d.path("../escaped.dbf")));
  EXPECT_EQ(xbtest::readFile(d.path("t.dbf")), bytes);
  EXPECT_FALSE(std::filesystem::exists(d.path("t.dbf.xbj")));
}

}  // namespace
}  // namespace xb::dbf
