// A kind of cursor made outside the module — rows kept in a vector, as a
// server cursor adapter keeps its fetched rows — gets every command of the
// base class through the storage primitives alone.
#include <gtest/gtest.h>

#include "test_support.h"
#include "xbase/data/commands.h"
#include "xbase/data/transfer.h"
#include "xbase/value/error.h"

namespace xb {
namespace {

class VectorCursor final : public Cursor {
 public:
  explicit VectorCursor(std::vector<FieldDef> f) : fields_(std::move(f)) {}
  const std::vector<FieldDef>& fields() const override { return fields_; }
  uint32_t storedCount() override { return uint32_t(rows_.size()); }
  bool loadRecord(uint32_t r) override {
    cur_ = r >= 1 && r <= rows_.size() ? r : 0;
    return cur_ != 0;
  }
  Value fieldValue(int i) const override {
    return cur_ ? rows_[cur_ - 1].values[size_t(i)] : Value::character(std::string(size_t(fields_[size_t(i)].width), ' '));
  }
  bool recordDeleted() const override { return cur_ && rows_[cur_ - 1].deleted; }
  void writeFields(const std::vector<std::pair<int, Value>>& v) override {
    ++writes;
    for (const auto& [i, val] : v) rows_[cur_ - 1].values[size_t(i)] = val;
  }
  uint32_t appendRecord(const std::vector<std::pair<int, Value>>& v) override {
    rows_.push_back({std::vector<Value>(fields_.size(), Value::character("")), false});
    cur_ = uint32_t(rows_.size());
    writeFields(v);
    return cur_;
  }
  void markDeleted(bool d) override { rows_[cur_ - 1].deleted = d; }
  std::string sourcePath() const override { return "server:stock"; }
  bool readOnly() const override { return false; }
  int writes = 0;

 private:
  struct R {
    std::vector<Value> values;
    bool deleted;
  };
  std::vector<FieldDef> fields_;
  std::vector<R> rows_;
  uint32_t cur_ = 0;
};

class SeamTest : public testing::DataTest {};

TEST_F(SeamTest, CommandsRunOverAnotherKindOfCursor) {
  auto owned = std::make_unique<VectorCursor>(parseFieldList("code C(4), qty N(6)"));
  VectorCursor* raw = owned.get();
  Cursor& c = session().adopt(std::move(owned), "stock");
  for (int i = 1; i <= 6; ++i) c.appendRow(Row().set("code", Value::character("K" + std::to_string(i))).set("qty", Value::number(i * 10)));
  EXPECT_EQ(replaceFields(c, {{"qty", "qty + 1"}}, {.forCond = "qty > 30"}), 3u);
  c.setFilter("qty <> 51");
  EXPECT_EQ(countRows(c), 5u);
  EXPECT_TRUE(c.locate("code = 'K6'"));
  EXPECT_DOUBLE_EQ(c.get("qty").toDouble(), 61);
  DataScope scope;
  EXPECT_EQ(compileExpr("stock->code + DBF()").eval(scope).str(), "K6server:stock");
  deleteRows(c, {.forCond = "code = 'K1'"});
  rt().set.deleted = true;
  std::vector<uint32_t> seen;
  ScanLoop s(c);
  while (s.next()) seen.push_back(c.recno());
  EXPECT_EQ(seen, (std::vector<uint32_t>{2, 3, 4, 6}));
  EXPECT_EQ(copyTo(c, "out", {.type = FileType::Csv}), 4u);
  EXPECT_GT(raw->writes, 6);
  EXPECT_EQ(c.orderNames().size(), 0u);
  try {
    c.seek(Value::character("K1"));
    ADD_FAILURE() << "SEEK without an order";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 26);
  }
}

}  // namespace
}  // namespace xb
