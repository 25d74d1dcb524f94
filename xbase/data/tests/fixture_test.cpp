// Tables written by another engine, walked through work areas: every tag's
// order as the peer's manifest lists it, with and without SET DELETED.
#include <gtest/gtest.h>

#if __has_include(<nlohmann/json.hpp>)
#include <algorithm>
#include <fstream>
#include <set>
#include <nlohmann/json.hpp>

#include "test_support.h"
#include "xbase/data/commands.h"

namespace xb {
namespace {

class PeerTableTest : public testing::DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    std::string src = std::string(XB_SOURCE_DIR) + "/../shared/fixtures/xbase/";
    if (!std::filesystem::exists(src + "manifest.json")) GTEST_SKIP() << "fixtures not present";
    for (const char* f : {"vfp_types.dbf", "vfp_types.fpt", "vfp_types.cdx"}) std::filesystem::copy_file(src + f, path(f));
    std::ifstream in(src + "manifest.json");
    nlohmann::json m = nlohmann::json::parse(in);
    for (const auto& t : m["tables"])
      if (t["name"] == "vfp_types") table_ = t;
    ASSERT_FALSE(table_.is_null());
  }
  nlohmann::json table_;
};

TEST_F(PeerTableTest, EveryTagWalksInThePeersOrder) {
  std::set<uint32_t> deleted;
  for (const auto& r : table_["rows"])
    if (r["deleted"].get<bool>()) deleted.insert(r["recno"].get<uint32_t>());
  ASSERT_EQ(deleted.size(), 8u);
  Cursor& c = session().use({.table = "vfp_types"});
  for (const auto& tag : table_["tags"]) {
    std::string name = tag["name"];
    SCOPED_TRACE(name);
    c.setOrder(name);
    for (bool hideDeleted : {false, true}) {
      rt().set.deleted = hideDeleted;
      std::vector<uint32_t> want, got;
      for (const auto& r : tag["order"])
        if (!hideDeleted || !deleted.count(r.get<uint32_t>())) want.push_back(r.get<uint32_t>());
      c.goTop();
      while (!c.eof()) {
        got.push_back(c.recno());
        c.skip(1);
      }
      EXPECT_EQ(got, want);
      // And backwards from the end.
      std::vector<uint32_t> back;
      c.goBottom();
      while (!c.bof() && !c.eof()) {
        back.push_back(c.recno());
        c.skip(-1);
      }
      std::reverse(back.begin(), back.end());
      EXPECT_EQ(back, want);
    }
    rt().set.deleted = false;
  }
  c.setOrder("");
  EXPECT_EQ(countRows(c, {.forCond = "DELETED()"}), 8u);
  // LOCATE and SEEK agree on the row of a code.
  const auto& row = table_["rows"][41];
  std::string code = row["values"]["CODE"];
  ASSERT_TRUE(c.locate("code == '" + code + "'"));
  uint32_t located = c.recno();
  c.setOrder("CODE");
  EXPECT_TRUE(c.seek(Value::character(code)));
  EXPECT_EQ(c.get("code").str(), code);
  EXPECT_LE(c.recno(), located);
}

}  // namespace
}  // namespace xb
#endif
