#pragma once

// Tests fill option structs with designated initializers, leaving the rest default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/value/runtime.h"

namespace xb::testing {

// A fresh runtime whose default folder is an empty temporary folder.
class DataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("xb_data_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    os::setDefaultFolder(dir_.string());
    // These tests use their tables shared, as programs do after SET EXCLUSIVE
    // OFF; the default session's own setting is tested on its own.
    setExclusive(false);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // Whether a transaction journal of table file `name` is in the folder.
  bool journalOf(const std::string& name) const {
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      std::string n = e.path().filename().string();
      if (n.rfind(name + ".", 0) == 0 && n.size() > 4 && n.compare(n.size() - 4, 4, ".xbj") == 0) return true;
    }
    return false;
  }

  // A table of `n` rows: ID N(6), NAME C(10) "name<id>", AMT N(8,2) id*1.5.
  void makeTable(const std::string& name, int n) {
    dbf::TableDef def;
    def.fields = {dbf::field("ID", 'N', 6), dbf::field("NAME", 'C', 10), dbf::field("AMT", 'N', 8, 2)};
    auto t = dbf::Table::create(path(name), def);
    for (int i = 1; i <= n; ++i) {
      dbf::Record r = t->blank();
      r.set(0, Value::number(i));
      r.set(1, Value::character("name" + std::to_string(i)));
      r.set(2, Value::number(i * 1.5));
      t->append(r);
    }
    t->close();
  }

  // makeTable's table `<name>.dbf` made anew with the tag NAME, and closed again.
  void makeNameIndexedTable(const std::string& name, int n) {
    session().closeTables();
    std::filesystem::remove(path(name + ".cdx"));
    makeTable(name + ".dbf", n);
    Cursor& x = session().use({.table = name, .exclusive = true});
    indexOn(x, "NAME", "NAME");
    session().closeTables();
  }

  RuntimeScope rs_;
  std::filesystem::path dir_;
};

}  // namespace xb::testing
