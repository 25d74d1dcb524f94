// After a stock document is saved, the document browser's list `sdlisty`
// (a local view over the headers, open in the first data session) is fetched
// again and keeps its row; a list that cannot be fetched again never fails
// the save.
#include <gtest/gtest.h>

#include "books/udajefaktury.h"
#include "frame/opendbf.h"
#include "stock/skladengine.h"
#include "stock/stock_save.h"
#include "stock/stock_tables.h"
#include "stock/tests/stock_test_support.h"
#include "xbase/data/session.h"
#include "xbase/dbc/database.h"
#include "xbase/text/strings.h"
#include "xbase/vars/vars.h"

namespace {

using namespace trav;
using namespace trav::stocktest;
using Args = skladengine::Args;

// Posting itself is not under test here: the lines post as written.
class quiet_posting : public skladengine {
 public:
  Value vydaj(Args&) override { return L(true); }
  Value prijem(Args&) override { return L(true); }
};

struct Browser {
  Firm f;
  std::shared_ptr<quiet_posting> e;
  std::shared_ptr<udajefaktury> fa;
  Browser() {
    std::string err;
    EXPECT_TRUE(stock::createStockDatabase(f.dir.str(), {"01"}, &err)) << err;
    {
      xb::dbc::Database& db = xb::dbc::databases().open(f.dir.str("sklad.dbc"));
      xb::dbc::ViewSpec v;
      v.name = "vdlisty";
      v.sql = "SELECT d.id_dl, d.pr_vyd FROM sklad!skl_dokl d ORDER BY d.id_dl";
      v.fields = {{"id_dl", "skl_dokl.id_dl", true, false, "", ""}, {"pr_vyd", "skl_dokl.pr_vyd", false, false, "", ""}};
      db.createView(v);
      xb::dbc::databases().closeAll();
    }
    xb::session().closeTables();
  }
  // Saves a new issue numbered `no` with one line.
  bool save(const std::string& no) {
    e = std::make_shared<quiet_posting>();
    e->Init();
    e->prvyd = "V";
    fa = std::make_shared<udajefaktury>();
    xb::vars().declarePublic("fa").value = Value::object(fa);
    fa->set("dod_list", C(no));
    fa->set("datum", D(2026, 3, 15));
    fa->set("sklad", C("01"));
    fa->set("druhobratu", C("01"));
    stock::create_skv();
    xb::Row r;
    r.set("sklcis", C("42")).set("mnozstvo", N(1)).set("cena", N(20));
    xb::session().need("skv").appendRow(r);
    Args none;
    return e->zaradenie(none).asBool();
  }
  // Opens the list in the current session, on its row `at`.
  xb::Cursor& openList(uint32_t at) {
    xb::SelectGuard keep;
    xb::Cursor& v = xb::session().use({.table = f.dir.str("sklad.dbc") + "!vdlisty", .newArea = true, .alias = "sdlisty"});
    if (at) v.go(at);
    return v;
  }
  int waits(const char* kind, const std::string& text = {}) const {
    int n = 0;
    for (const auto& s : f.shown->shown) n += s.kind == kind && (text.empty() || s.text == text);
    return n;
  }
};

TEST(SaveList, OpenListIsFetchedAgainAndKeepsItsRow) {
  struct Case {
    const char* name;
    double expsiet;
    uint32_t rowsAfter;
  } cases[] = {{"network export on", 1, 3}, {"network export off", 0, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Browser b;
    ASSERT_TRUE(b.save("0000000001"));
    ASSERT_TRUE(b.save("0000000002"));
    xb::Cursor& list = b.openList(2);
    ASSERT_EQ(list.reccount(), 2u);
    b.f.setting("e_expsiet", N(c.expsiet));
    ASSERT_TRUE(b.save("0000000003"));
    xb::Cursor* after = xb::session().cursor("sdlisty");
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->reccount(), c.rowsAfter);
    EXPECT_EQ(after->recno(), 2u) << "back on the row it stood on";
    EXPECT_EQ(b.waits("WAIT", "Aktualizácia súvisiacich záznamov..."), c.expsiet == 1 ? 1 : 0);
    EXPECT_EQ(b.waits("WAIT CLEAR") > 0, c.expsiet == 1);
  }
}

// The list of the first session is fetched again for a save in a form's own
// session that has a list open, and the save ends in the form's session.
TEST(SaveList, FormSessionRefreshesTheFirstSessionsList) {
  Browser b;
  ASSERT_TRUE(b.save("0000000001"));
  xb::Cursor& list = b.openList(1);
  b.f.setting("e_expsiet", N(1));
  const int form = xb::dataSessions().create().id();
  {
    xb::SessionGuard inForm(form);
    // the form's own copy of the list: a plain cursor that cannot be fetched again
    xb::session().createCursor("sdlisty", {xb::FieldDef{"id_dl", 'C', 14}});
    ASSERT_TRUE(b.save("0000000002"));
    EXPECT_EQ(xb::session().id(), form);
    EXPECT_EQ(xb::session().need("sdlisty").reccount(), 0u);
  }
  EXPECT_EQ(list.reccount(), 2u);
  EXPECT_EQ(list.recno(), 1u);
}

// A list that is no view (or has rows pending) is left as it is: the saved
// document stays saved and the wait message is cleared.
TEST(SaveList, ListThatCannotBeFetchedAgainLeavesTheSaveDone) {
  Browser b;
  b.f.setting("e_expsiet", N(1));
  xb::session().createCursor("sdlisty", {xb::FieldDef{"id_dl", 'C', 14}}).append({{0, C("X")}});
  EXPECT_TRUE(b.save("0000000001"));
  EXPECT_EQ(xb::session().need("sdlisty").reccount(), 1u);
  EXPECT_GT(b.waits("WAIT CLEAR"), 0);
  opendbf(Value::character("skl_dokl"));
  xb::Cursor& d = xb::session().need("skl_dokl");
  d.goTop();
  EXPECT_EQ(xb::alltrim(d.get("dod_list").str()), "0000000001");
}

}  // namespace
