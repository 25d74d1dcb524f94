/*
 * Checks the text format that describes a database, first as pure parsing and then by running it
 * on disk. The first test feeds small texts to the parser and compares the exact error, then tries
 * the rules for file names. The second writes a definition and its companion to a temporary
 * folder, builds the database from them and runs single entries against it. Its steps build on
 * each other: entries need the database that the full run creates and leaves current.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "frame/definition_file.h"
#include "xbase/data/session.h"
#include "xbase/dbc/database.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/value/runtime.h"

using namespace trav;
namespace fs = std::filesystem;

namespace {

TEST(DefinitionFile, RefusesLinesThatDoNotParseAndNamesThatAreNoPlainFileNames) {
  struct Case {
    const char* text;
    const char* error;  // "" when the text parses
  } cases[] = {
      {"database sklad\ntable a\nfield kod C 4\n", ""},
      {"# comment\n\ndatabase sklad\ntable a\nfield d D\nfield n N 10 3\nrow 2024|1.5\n", ""},
      {"table a\nfield kod C 4\n", "line 0: no database line"},
      {"database sklad\nfield kod C 4\n", "line 2: field outside a table"},
      {"database ../sklad\n", "line 1: bad database name"},
      {"database sk/lad\n", "line 1: bad database name"},
      {"database sklad\ndatabase druhy\n", "line 2: a second database line"},
      {"database sklad\ntable ../a\n", "line 2: bad table name"},
      {"database sklad\ntable a\nfield kod X 4\n", "line 3: bad field type"},
      {"database sklad\ntable a\nfield kod C\n", "line 3: bad field line"},
      {"database sklad\ntable a\nfield kod C 4\nindex kod sometimes kod\n", "line 4: bad index kind"},
      {"database sklad\ntable a\nfield kod C 4\nrow 1|2\n", "line 4: row with more values than fields"},
      {"database sklad\ntable a\nfield kod C 4\ntable a\n", "line 4: table a given twice"},
      {"database sklad\nrun something\n", "line 2: unknown keyword run"},
      {"", "line 0: no database line"},
      {"database sklad\ntable a\n", "line 0: table a without fields"},
  };
  for (const auto& c : cases) {
    std::string error;
    auto d = parseDefinition(c.text, &error);
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(d.has_value()) << c.text << error;
    } else {
      EXPECT_FALSE(d.has_value()) << c.text;
      // The full message is compared, so changing a wording or a line number in the parser means
      // changing this table.
      EXPECT_EQ(error, c.error) << c.text;
    }
  }
  // Both results fit the first four letters in lower case followed by dbc: skla + dbc and uct +
  // dbc.
  EXPECT_EQ(definitionFileName("SKLAD"), "skladbc.def");
  EXPECT_EQ(companionFileName("uct"), "uctdbc.krt");
  // Separators, a drive colon and two dots in a row are refused, since such a name could point
  // outside the folder. A single dot inside a name is fine.
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "c:x", "x..y"}) EXPECT_FALSE(plainFileName(bad)) << bad;
  for (const char* good : {"sklad", "sklad.ini", "druh_skl"}) EXPECT_TRUE(plainFileName(good)) << good;
}

TEST(DefinitionFile, EntriesActOnTheCurrentDatabaseAndFailWithoutEffectForUnknownNames) {
  xb::RuntimeScope scope;
  xbtest::TempDir dir{"frame-deffile"};
  std::string file = dir / "skladbc.def";
  xbtest::writeFile(file,
                    "database sklad\ntable a\nfield kod C 4\nfield cena N 8 2\nindex kod candidate kod\n"
                    "caption cena Cena\nrow A1|2.5\nrow A2|3\n");
  xbtest::writeFile(dir / "skladbc.krt", "view v_a SELECT kod FROM a\n");
  // Tables are created in the default folder, which is why a.dbf is looked for there.
  xb::os::setDefaultFolder(dir.str());
  std::string why;
  // an entry needs a current database
  EXPECT_FALSE(runDefinition(file, "MakeTable_a", &why));
  EXPECT_FALSE(fs::exists(dir / "a.dbf"));
  // An empty entry runs the whole definition: container, table, index, caption and rows. The
  // companion is not passed; it is found beside the definition.
  ASSERT_TRUE(runDefinition(file, "", &why)) << why;
  auto& db = xb::dbc::databases().require();
  EXPECT_EQ(db.getProp("a.cena", "FIELD", "Caption").str(), "Cena");
  EXPECT_TRUE(db.find("View", "v_a").has_value()) << "the companion continues the definition";
  {
    auto t = xb::dbf::Table::open(dir / "a.dbf", xb::dbf::OpenMode::ReadOnly);
    ASSERT_EQ(t->recordCount(), 2u);
    // Record numbers start at 1, so record 2 is the row A2|3.
    EXPECT_EQ(t->get(2, "CENA").toDouble(), 3);
  }
  // A MakeTable_ entry takes the table's name from its suffix; an unknown table and an unknown
  // entry give different messages.
  EXPECT_FALSE(runDefinition(file, "MakeTable_b", &why));
  EXPECT_EQ(why, "no table b in sklad");
  EXPECT_FALSE(runDefinition(file, "DropAll", &why));
  EXPECT_EQ(why, "unknown entry DropAll");
  EXPECT_FALSE(runDefinition(file, "", &why)) << "the container exists already";
  // The view is dropped first so that finding it afterwards proves viewsall made it again. It is
  // defined only in the companion, so the entry has to read that file too.
  db.dropView("v_a");
  ASSERT_TRUE(runDefinition(file, "viewsall", &why)) << why;
  EXPECT_TRUE(db.find("View", "v_a").has_value());
  xb::dbc::databases().closeAll();
  EXPECT_FALSE(runDefinition(dir / "missing.def", "", &why));
}

}  // namespace
