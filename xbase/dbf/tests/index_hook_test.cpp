// The table drives its structural index through the hook: check before every
// write, written after, rebuild after PACK/ZAP, flush before unlock and close.
#include <gtest/gtest.h>

#include <algorithm>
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

namespace {

// A hook whose keys read the fields `keys` names (and the deleted mark).
class KeyedHook : public RecordingHook {
 public:
  KeyedHook(Log& log, std::vector<int> keys) : RecordingHook(log), keys_(std::move(keys)) {}
  const std::vector<int>* keyFields() const override { return &keys_; }

 private:
  std::vector<int> keys_;
};

}  // namespace

// An update that leaves every byte the keys read as it was (and their null
// and length marks, and the deleted mark) is not shown to the hook; any
// other is, in shared and exclusive use, also when the record written was
// read before another write changed its key.
TEST(IndexHook, UpdatesThatKeepTheKeyFieldsPassTheHookBy) {
  RuntimeScope scope;
  ScratchDir d;
  Log log;
  TableDef def;
  def.structuralIndex = true;
  def.fields = {field("K", 'C', 3), field("NOTE", 'C', 8), field("NK", 'C', 4, 0, true), field("VK", 'V', 6),
                field("M", 'M')};
  std::ofstream(d.path("k.cdx")) << "x";
  std::vector<int> keys = {0, 2, 3};
  setStructuralIndexOpener([&](Table&, const std::string&) { return std::make_unique<KeyedHook>(log, keys); });
  struct Reset {
    ~Reset() { setStructuralIndexOpener(nullptr); }
  } reset;
  {
    auto t = Table::create(d.path("k.dbf"), def);
    for (const char* k : {"aa", "bb"}) {
      Record r = t->blank();
      r.set("K", Value::character(k));
      r.set("VK", Value::character("v"));
      t->append(r);
    }
  }
  auto countOf = [&](const std::string& prefix) {
    return std::count_if(log.calls.begin(), log.calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
  };
  for (OpenMode mode : {OpenMode::Shared, OpenMode::Exclusive}) {
    SCOPED_TRACE(mode == OpenMode::Shared ? "shared" : "exclusive");
    auto t = Table::open(d.path("k.dbf"), mode);
    log.calls.clear();
    ASSERT_TRUE(t->rlock(1));
    Record r = t->read(1);
    r.set("NOTE", Value::character("note"));
    t->write(r);
    r = t->read(1);
    r.set("K", Value::character("aa"));  // the same bytes again
    r.set("VK", Value::character("v"));
    t->write(r);
    t->put(1, "M", Value::memo("memo"));
    t->unlock(1);
    EXPECT_EQ(t->get(1, "NOTE").str(), "note    ");
    EXPECT_EQ(countOf("check"), 0);
    EXPECT_EQ(countOf("written"), 0);
    // Each of these moves a key.
    t->put(1, "K", Value::character("cc"));
    t->put(1, "NK", Value::null());    // the null mark alone
    t->put(1, "VK", Value::character(std::string("v\0\0\0\0\x01", 6)));  // the same bytes, the length mark differs
    t->setDeleted(1, true);
    t->setDeleted(1, false);
    EXPECT_EQ(countOf("check"), 5);
    EXPECT_EQ(countOf("written"), 5);
    // A record read before its key was changed carries the old key back.
    Record stale = t->read(2);
    t->put(2, "K", Value::character("dd"));
    stale.set("NOTE", Value::character("stale"));
    t->write(stale);
    EXPECT_EQ(countOf("written"), 6 + (mode == OpenMode::Exclusive ? 1 : 0));
    EXPECT_EQ(t->get(2, "K").str(), mode == OpenMode::Exclusive ? "bb " : "dd ");  // shared: the changed fields only
    t->put(2, "K", Value::character("bb"));
    t->put(1, "K", Value::character("aa"));
    t->put(1, "NK", Value::character(""));
    t->put(1, "VK", Value::character("v"));
    t->close();
  }
  // A memo among the key fields: every update is shown.
  keys = {4};
  auto t = Table::open(d.path("k.dbf"), OpenMode::Shared);
  log.calls.clear();
  t->put(1, "NOTE", Value::character("x"));
  t->put(1, "M", Value::memo("other"));
  EXPECT_EQ(countOf("written"), 2);
}
