/*
 * Checks how keys and document numbers are worked out from a template table and written into the
 * record being entered. One test runs nextNumber over a list of cases; the others build DBF tables
 * in a temporary folder, call the application object and read the fields back through the shared
 * session. pridajcislo fills the current record of the document table and moves the template's
 * last key on, and zapiscislo afterwards records the numbers given out, so the two are called in
 * that order. The template in use is found in the session under the alias `dabacis`.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "frame/numbering.h"
#include "frame/startapp.h"
#include "frame/tests/test_tables.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/object.h"
#include "xbase/vars/vars.h"

using namespace trav;
using xb::Value;
namespace fs = std::filesystem;

namespace {

using trav::testing::table;

// `scope` is declared first, so it is constructed before the folder and the application and
// destroyed after them.
struct Env {
  xb::RuntimeScope scope;
  xbtest::TempDir dir{"frame-numbering"};
  std::shared_ptr<startapp> app = std::make_shared<startapp>();
  Env() {
    xb::setPresenter(std::make_shared<xb::TestPresenter>());
    xb::os::setDefaultFolder(dir.str());
    xb::os::setSearchPath("");
  }
};

Value C(const char* s) { return Value::character(s); }
Value L(bool b) { return Value::logical(b); }
Value N(double d) { return Value::number(d); }

const std::vector<xb::FieldDef> kTemplateFields = {
    {"ALIAS", 'C', 10},     {"PRIMKEY", 'C', 10},   {"POSPKEY", 'C', 10},   {"DOKPREM", 'C', 10},
    {"DOKAUTCIS", 'L', 1},  {"DOKPRED", 'C', 10},   {"DOKZA", 'C', 10},     {"DOKPDOKLAD", 'C', 24},
    {"DOKPOCNUL", 'N', 2},  {"DOKVPRAVO", 'L', 1},  {"INEPREM", 'C', 10},   {"INEAUTCIS", 'L', 1},
    {"INEPRED", 'C', 10},   {"INEZA", 'C', 10},     {"INEPDOKLAD", 'C', 24}, {"INEPOCNUL", 'N', 2},
    {"INEVPRAVO", 'L', 1},  {"SKLAD", 'C', 3}};

// A template row: alias, primkey, pospkey, dokprem, dokautcis, dokpred,
// dokza, dokpdoklad, dokpocnul, dokvpravo, then the second number's six.
std::vector<Value> templ(const char* alias, const char* primkey, const char* pospkey, const char* dokprem, bool auto1,
                         const char* pred, const char* za, const char* last, double digits, bool right,
                         const char* ineprem = "", bool auto2 = false, const char* last2 = "", double digits2 = 0,
                         bool right2 = false, const char* sklad = "") {
  // The values must follow kTemplateFields column by column. INEPRED and INEZA have no parameter,
  // so no test can vary the second number's prefix or suffix through this helper.
  return {C(alias), C(primkey), C(pospkey), C(dokprem), L(auto1), C(pred), C(za),      C(last), N(digits),
          L(right), C(ineprem), L(auto2),   C(""),      C(""),    C(last2), N(digits2), L(right2), C(sklad)};
}

// Writes the given rows as older documents, opens the table in an area of its own and adds a blank
// record. The cursor is left on that record, which is the one pridajcislo fills. The cursor
// belongs to the session; closing the alias ends the reference.
xb::Cursor& openDoklady(Env& e, const std::vector<std::vector<Value>>& rows) {
  table(e.dir / "doklady.dbf", {{"CISLO", 'C', 6}, {"FAKTURA", 'C', 12}, {"VAR", 'C', 10}, {"PORADIE", 'N', 6}},
        rows);
  auto& s = xb::session();
  xb::UseOptions o;
  o.table = e.dir / "doklady.dbf";
  o.alias = "doklady";
  o.newArea = true;
  s.use(o);
  xb::Cursor& c = s.need("doklady");
  c.appendBlank();
  return c;
}


}  // namespace

TEST(Numbering, NextNumberRule) {
  struct Case {
    const char* last;
    const char* prefix;
    const char* suffix;
    int digits;
    bool right;
    int width;
    const char* want;
  };
  // First row traced: the prefix's 5 characters and the suffix's 2 are cut from FA24/0099/X, 0099
  // plus one is 100, padded to 4 digits it is 0100, and both ends are put back. In the last row
  // the same 11 characters are right-aligned in 14, which gives 3 leading spaces.
  const Case cases[] = {
      {"FA24/0099/X", "FA24/", "/X", 4, false, 0, "FA24/0100/X"},
      {"17", "", "", 0, false, 0, "18"},
      {"", "", "", 0, false, 0, "1"},
      {"", "", "", 4, false, 0, "0001"},
      {"17", "", "", 4, false, 0, "0018"},
      {"17", "", "", 0, true, 10, "        18"},
      {"  17  ", "", "", 0, false, 0, "18"},                 // trimmed first
      {"AB12", "XY", "", 0, false, 0, "XY13"},               // the prefix is not compared
      {"99999999", "", "", 0, false, 0, "100000000"},        // past eight digits nothing is lost
      {"12ab", "", "", 0, false, 0, "13"},                   // leading digits only
      {"FA", "FA24/", "/X", 4, false, 0, "FA24/0001/X"},     // nothing left: 0 + 1
      {"FA24/0099/X", "FA24/", "/X", 4, true, 14, "   FA24/0100/X"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(nextNumber(c.last, c.prefix, c.suffix, c.digits, c.right, c.width), c.want) << c.last;
}

TEST(Numbering, PridajcisloGivesKeyAndNumbersAndZapiscisloRecordsThem) {
  Env e;
  table(e.dir / "dabacis.dbf", kTemplateFields,
        {templ("OBJEDN", "", "", "", false, "", "", "", 0, false),
         templ("DOKLADY", "cislo", "", "faktura", true, "FA24/", "/X", "FA24/0099/X", 4, false, "var", true, "17", 4,
               true)});
  // The older keys 0009 and 0010 are text with leading zeros, while the key expected for the new
  // record is a plain 11.
  xb::Cursor& d = openDoklady(e, {{C("0009"), C(""), C(""), N(0)}, {C("0010"), C(""), C(""), N(0)}});
  auto& s = xb::session();
  // Area 30 has nothing to do with the documents. It shows that pridajcislo reaches `doklady` by
  // its alias and gives the caller's area back.
  s.select(30);
  ASSERT_TRUE(e.app->pridajcislo({"doklady", "", "", ""}));
  EXPECT_EQ(s.selected(), 30);
  EXPECT_TRUE(s.used("dabacis"));
  EXPECT_EQ(xb::alltrim(d.get("cislo").str()), "11");  // the highest key 0010 plus one
  EXPECT_EQ(xb::alltrim(d.get("faktura").str()), "FA24/0100/X");
  EXPECT_EQ(d.get("var").str(), "        18");  // right-aligned second number: no zeros
  xb::Cursor& t = s.need("dabacis");
  // Row 1 is the template of OBJEDN, so the DOKLADY row has to be found by alias and not by
  // position.
  t.go(2);
  EXPECT_EQ(xb::alltrim(t.get("pospkey").str()), "11");
  EXPECT_EQ(xb::alltrim(t.get("dokpdoklad").str()), "FA24/0099/X");  // recorded only by zapiscislo

  ASSERT_TRUE(e.app->zapiscislo({"doklady", "", "", ""}));
  // The cursor is fetched by alias again, so the check does not depend on zapiscislo having left
  // the earlier one open.
  xb::Cursor& t2 = s.need("dabacis");
  t2.go(2);
  EXPECT_EQ(xb::alltrim(t2.get("dokpdoklad").str()), "FA24/0100/X");
  EXPECT_EQ(xb::alltrim(t2.get("inepdoklad").str()), "18");

  // the next record continues from pospkey
  d.appendBlank();
  ASSERT_TRUE(e.app->pridajcislo({"doklady", "", "", ""}));
  EXPECT_EQ(xb::alltrim(d.get("cislo").str()), "12");
  // This rests on the zapiscislo call above: with 0099 still in the template the number would come
  // out as 0100 a second time.
  EXPECT_EQ(xb::alltrim(d.get("faktura").str()), "FA24/0101/X");

  // no template row: nothing is written
  d.appendBlank();
  EXPECT_FALSE(e.app->pridajcislo({"neznamy", "", "", ""}));
  EXPECT_EQ(xb::alltrim(d.get("cislo").str()), "");
}

// The template names faktura both as the key and as the number column, once in capitals with
// blanks around it. The field must still end up one step further, 17 to 18, and not two.
TEST(Numbering, KeyThatIsTheDocumentNumberAndTheFormsAlias) {
  Env e;
  table(e.dir / "dabacis.dbf", kTemplateFields,
        {templ("DOKLADY", "faktura", "", " FAKTURA ", true, "", "", "", 0, true)});
  xb::Cursor& d = openDoklady(e, {{C(""), C("        17"), C(""), N(0)}});
  // pridajcislo gets no arguments here, so the only source of the alias is the `calias` property
  // of the form on the list.
  auto form = std::make_shared<xb::EmptyObject>();
  form->addProperty("calias", C("doklady"));
  xb::forms().add(form);
  ASSERT_TRUE(e.app->pridajcislo({}));
  EXPECT_EQ(d.get("faktura").str(), "          18");  // right-aligned in C(12)
}

// Column names in the template must not be evaluated or assigned as variables. An expression such
// as 1+1, or the name of a public variable, matches no field and is passed over, yet the call
// still succeeds because the template row itself was found. No key is given out, so pospkey stays
// at 5.
TEST(Numbering, TemplateColumnsAreFieldNamesOnly) {
  Env e;
  xb::vars().declarePublic("evil").value = C("x");
  table(e.dir / "dabacis.dbf", kTemplateFields,
        {templ("DOKLADY", "1+1", "5", "evil", true, "", "", "7", 0, false, "STR(1)", true, "3")});
  xb::Cursor& d = openDoklady(e, {});
  ASSERT_TRUE(e.app->pridajcislo({"doklady", "", "", ""}));
  EXPECT_EQ(xb::alltrim(d.get("cislo").str()), "");
  EXPECT_EQ(xb::alltrim(d.get("faktura").str()), "");
  EXPECT_EQ(xb::alltrim(d.get("var").str()), "");
  EXPECT_EQ(xb::vars().get("evil").str(), "x");
  xb::Cursor& t = xb::session().need("dabacis");
  t.goTop();
  EXPECT_EQ(xb::alltrim(t.get("pospkey").str()), "5");
}

TEST(Numbering, AnotherTemplateTableSelectedByItsKey) {
  Env e;
  // the warehouses: one template per warehouse, copied into `dabacis`
  table(e.dir / "sklady.dbf", kTemplateFields,
        {templ("DOKLADY", "", "", "faktura", true, "P1-", "", "P1-0007", 4, false, "", false, "", 0, false, "001"),
         templ("DOKLADY", "cislo", "41", "faktura", true, "P2-", "", "P2-0003", 4, false, "poradie", true, "9", 0,
               false, "002")});
  xb::Cursor& d = openDoklady(e, {});
  // The arguments are the document alias, the template's key column, the template table and the
  // key value, whose blanks do not count. Both rows have the alias DOKLADY, so only SKLAD picks
  // the second: 41 becomes 42, P2-0003 becomes P2-0004 and 9 becomes 10.
  ASSERT_TRUE(e.app->pridajcislo({"doklady", "sklad", "sklady", " 002 "}));
  EXPECT_EQ(xb::alltrim(d.get("cislo").str()), "42");
  EXPECT_EQ(xb::alltrim(d.get("faktura").str()), "P2-0004");
  EXPECT_EQ(d.get("poradie").toDouble(), 10);  // a numeric field takes the number's value
  auto& s = xb::session();
  ASSERT_TRUE(s.used("dabacis"));
  // `dabacis` is a separate copy here, so the key 42 does not reach sklady.dbf, where 41 is still
  // found below.
  EXPECT_NE(xb::lower(s.need("dabacis").sourcePath()), xb::lower(e.dir / "sklady.dbf"));
  // the template table keeps its own last key
  {
    xb::Cursor& orig = s.need("sklady");
    orig.go(2);
    EXPECT_EQ(xb::alltrim(orig.get("pospkey").str()), "41");
  }
  // zapiscislo writes into the template table itself
  ASSERT_TRUE(e.app->zapiscislo({"doklady", "sklad", "sklady", "002"}));
  xb::Cursor& orig = s.need("sklady");
  orig.go(2);
  EXPECT_EQ(xb::alltrim(orig.get("dokpdoklad").str()), "P2-0004");
  EXPECT_EQ(xb::alltrim(orig.get("inepdoklad").str()), "10");
  // The other warehouse's row has the same alias and must keep its own last number.
  orig.go(1);
  EXPECT_EQ(xb::alltrim(orig.get("dokpdoklad").str()), "P1-0007");
}
