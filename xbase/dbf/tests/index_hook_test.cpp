// The table drives its structural index through the hook: check before every
// write, written after, rebuild after PACK/ZAP, flush before unlock and close.
#include <gtest/gtest.h>

#include <fstream>

#include "test_support.h"
#include "xbase/dbf/table.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

using namespace xb;
using namespace xb::dbf;
using xb::dbf::testing::ScratchDir;

namespace {

struct Log {
  std::vector<std::string> calls;
  std::string cdxPath;
  std::string refuseKey;  // check() throws 1884 for this key
};

class RecordingHook : public IndexHook {
 public:
  explicit RecordingHook(Log& log) : log_(log) {}
  static std::string key(const RecordView& r) { return r.field(r.fieldIndex("K")).str(); }
  void check(const RecordView* old, const RecordView& now) override {
    log_.calls.push_back("check " + (old ? key(*old) : std::string("-")) + ">" + key(now) + " #" + std::to_string(now.recno()) +
                         (now.deleted() ? "*" : ""));
    if (key(now) == log_.refuseKey) throw Error(err::UniquenessViolated, "Uniqueness of index K is violated.");
  }
  void written(const RecordView* old, const RecordView& now) override {
    log_.calls.push_back("written " + (old ? key(*old) : std::string("-")) + ">" + key(now));
  }
  void removed(const RecordView& old) override { log_.calls.push_back("removed " + key(old)); }
  void rebuild(Table& t) override { log_.calls.push_back("rebuild " + std::to_string(t.recordCount())); }
  void flush() override { log_.calls.push_back("flush"); }

 private:
  Log& log_;
};

struct OpenerScope {
  explicit OpenerScope(Log& log) {
    setStructuralIndexOpener([&log](Table&, const std::string& cdx) {
      log.cdxPath = cdx;
      return std::make_unique<RecordingHook>(log);
    });
  }
  ~OpenerScope() { setStructuralIndexOpener(nullptr); }
};

}  // namespace

TEST(IndexHook, EveryWriteGoesThroughTheHook) {
  RuntimeScope scope;
  ScratchDir d;
  Log log;
  TableDef def;
  def.structuralIndex = true;
  def.fields = {field("K", 'C', 3)};
  {
    auto t = Table::create(d.path("h.dbf"), def);  // no .cdx yet: read only
    EXPECT_THROW(t->appendBlank(), Error);
  }
  std::ofstream(d.path("H.CDX")) << "x";
  OpenerScope opener(log);
  auto t = Table::open(d.path("h.dbf"), OpenMode::Shared);
  ASSERT_NE(t->indexHook(), nullptr);
  EXPECT_EQ(log.cdxPath, d.path("H.CDX"));
  Record r = t->blank();
  r.set("K", Value::character("aa"));
  t->append(r);
  ASSERT_TRUE(t->rlock(1));
  t->put(1, "K", Value::character("bb"));
  t->setDeleted(1, true);
  t->unlock(1);
  log.refuseKey = "zz ";
  Record z = t->blank();
  z.set("K", Value::character("zz"));
  try {
    t->append(z);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::UniquenessViolated);
  }
  EXPECT_EQ(t->recordCount(), 1u);  // nothing written
  EXPECT_THROW(t->put(1, "K", Value::character("zz")), Error);
  EXPECT_EQ(t->get(1, "K").str(), "bb ");
  t->close();
  std::vector<std::string> want = {"check ->aa  #1", "written ->aa ", "flush",
                                   "check aa >bb  #1", "written aa >bb ",
                                   "check bb >bb  #1*", "written bb >bb ",
                                   "flush",  // before the unlock
                                   "check ->zz  #2", "check bb >zz  #1*", "flush"};
  EXPECT_EQ(log.calls, want);
  log.calls.clear();
  auto ex = Table::open(d.path("h.dbf"), OpenMode::Exclusive);
  ex->pack();
  ex->zap();
  EXPECT_EQ(log.calls, (std::vector<std::string>{"flush", "rebuild 0", "flush", "rebuild 0"}));
}
