// Groups and parameters to the shop on the SQL Server stand-in.
#include <gtest/gtest.h>

#include "eshop/tests/eshop_test_support.h"
#include "sqldata/register.h"

namespace trav::sqlproctest {
namespace {

// SetUp creates the firm's tables and, under the prefix env.other(), the shop's tables. The shop
// starts with outdated rows for 12 and a group 99 unknown to the firm, so a test can tell
// replaced, removed and untouched rows apart.
struct Skupiny : ::testing::Test {
  SyncEnv env{"10.1.2.3", "10001"};
  std::shared_ptr<s_eshop> o;
  void SetUp() override {
    registerSqlData();
    registerEshop();
    // Both lists are appended straight to the last column name, so they have to begin with their
    // own comma.
    const std::string zlavy = zlavaColumns("zlava_"), webZlavy = zlavaColumns("ZLAVA_");
    const std::string shopCols = "htmlfull, htmlsmall, imgfull, imgsmall, websmall, htpolpozn, prpredaj, param_val, param_use, filt_col, filt_head, "
                                 "filt_cat, nezobr_cena";
    env.table("skl_skup", "skupina, parent, por_web, text, text_full, usergrps, key_, webcen" + zlavy);
    env.table("s_esh_skup", "skupina, parent, por_web, text, text_full, usergrps, key_, eshops, " + shopCols);
    env.table("skl_skweb", "skupina, parent, key_, text, eshops");
    env.table("skl_skup_doc", "kluc, imgbin, origsub, typsub, popis");
    env.table("S_ESH_PAR", "id_par, par_name");
    const std::string s = env.other();
    env.table(s + "web_skl_skup", "SKUPINA, PARENT, POR_WEB, HTMLFULL, HTMLSMALL, IMGFULL, IMGSMALL, WEBSMALL, HTPOLPOZN, PRPOCET, "
            "PARAM_VAL, PARAM_USE, FILT_COL, FILT_HEAD, FILT_CAT, NEZOBR_CENA, TEXT, TEXT_FULL, USERGRP, key_" + webZlavy);
    env.table(s + "web_skl_skup_doc", "KLUC, IMGBIN, ORIGSUB, TYPSUB, POPIS");
    env.table(s + "web_S_ESH_PAR", "id_par, par_name");
    // Group 12 exists only among the stock groups, 45 in both firm tables with different texts,
    // and 77 only in s_esh_skup. The text that reaches the shop therefore shows which table was
    // read.
    env.run("INSERT INTO skl_skup (skupina, parent, por_web, text, text_full, usergrps, key_, webcen, zlava_1, zlava_35) VALUES "
            "('12', '0_', 1, 'Dvanásť', 'Dvanásť celé', 'U', 'k12', 0, 5, 7), ('45', '12', 2, 'Štyridsaťpäť', '', '', 'k45', 1, 0, 0)");
    env.run("INSERT INTO s_esh_skup (skupina, parent, por_web, text, text_full, usergrps, key_, eshops, htmlfull, imgfull, websmall, nezobr_cena, "
            "prpredaj) VALUES ('45', '12', 2, 'Vlastná', 'V', 'G', 'k45', 'SHOPX', 'html', 'img', 1, 1, 'pp'), "
            "('77', '0_', 3, 'Iba web', '', '', 'k77', '', null, null, null, null, null)");
    env.run("INSERT INTO skl_skweb (skupina, parent, key_, text, eshops) VALUES ('12', '0_', 'k12', 'a', ''), ('45', '12', 'k45', 'b', 'SHOPX')");
    // The key '12 ' has a trailing blank on purpose: the picture must still be found for code 12.
    env.run("INSERT INTO skl_skup_doc (kluc, popis) VALUES ('12 ', 'obr12'), ('45', 'obr45')");
    env.run("INSERT INTO " + s + "web_skl_skup (SKUPINA, TEXT) VALUES ('12', 'stara'), ('99', 'zrusena')");
    env.run("INSERT INTO " + s + "web_skl_skup_doc (KLUC, POPIS) VALUES ('12', 'stary'), ('99', 'obr99')");
    env.run("INSERT INTO S_ESH_PAR (id_par, par_name) VALUES (1, 'Farba'), (2, 'Veľkosť')");
    env.run("INSERT INTO " + s + "web_S_ESH_PAR (id_par, par_name) VALUES (9, 'stary')");
    o = batchEshop(env);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so o is not used when it is
    // null.
    ASSERT_TRUE(o);
    o->eshop_id = "SHOP1";
    // The inserts above contain the literal '12'. Without this reset the check for literals in the
    // sent statements would fail on them.
    env.server->clearSent();
  }
  bool run(std::vector<Value> a) { return o->aktualizuj_eshop(a); }
  static Value t(const char* s) { return Value::character(s); }
  std::vector<std::string> groups() { return env.rows("SELECT SKUPINA FROM " + env.other() + "web_skl_skup ORDER BY SKUPINA"); }
  std::vector<std::string> docs() { return env.rows("SELECT POPIS FROM " + env.other() + "web_skl_skup_doc ORDER BY POPIS"); }
};

TEST_F(Skupiny, OneGroupFromTheStockGroups) {
  const std::string s = env.other();
  ASSERT_TRUE(run({t("SKU"), t("12")}));
  // The code must travel as a parameter and not as text inside the statement.
  for (const auto& x : env.server->sent()) EXPECT_EQ(x.sql.find("'12'"), std::string::npos) << x.sql;
  EXPECT_EQ(env.rows("SELECT SKUPINA, PARENT, TEXT, TEXT_FULL, USERGRP, key_, HTMLFULL, IMGFULL, IMGSMALL, WEBSMALL, NEZOBR_CENA, PRPOCET, ZLAVA_1, "
                     "ZLAVA_35 FROM " + s + "web_skl_skup WHERE SKUPINA = '12'"),
            (std::vector<std::string>{"12|0_|Dvanásť|Dvanásť celé|U|k12||null|null|0|0||5|7"}))
      << "no shop data: empty texts, no pictures, zeros";
  // Picture 'stary' had key 12 and is replaced by obr12, while obr99 belongs to another key and
  // stays.
  EXPECT_EQ(docs(), (std::vector<std::string>{"obr12", "obr99"}));
  // Group 45 is listed for SHOPX and this shop is SHOP1, yet a call for the single code sends it.
  // Its text comes from skl_skup, not 'Vlastná' from s_esh_skup, while the HTML, picture and flags
  // come from s_esh_skup.
  ASSERT_TRUE(o->web_skupina(t("45")));
  EXPECT_EQ(env.rows("SELECT HTMLFULL, IMGFULL, WEBSMALL, NEZOBR_CENA, PRPOCET, TEXT FROM " + s + "web_skl_skup WHERE SKUPINA = '45'"),
            (std::vector<std::string>{"html|img|1|1|pp|Štyridsaťpäť"}));
  // a code the firm does not have: its row and pictures leave, nothing comes
  ASSERT_TRUE(o->web_skupina(t("99")));
  EXPECT_EQ(groups(), (std::vector<std::string>{"12", "45"}));
  EXPECT_EQ(docs(), (std::vector<std::string>{"obr12", "obr45"}));
  EXPECT_FALSE(o->web_skupina(t(" "))) << "an empty code publishes nothing";
  // A number is refused even though group 12 exists; the code has to be text.
  EXPECT_FALSE(o->web_skupina(Value::number(12)));
}

TEST_F(Skupiny, RemovalsKeepDocuments) {
  // Only the group row goes. Picture 'stary' of group 12 remains, unlike with SKU, which replaces
  // the pictures as well.
  ASSERT_TRUE(run({t("SKD"), t("12")}));
  EXPECT_EQ(groups(), (std::vector<std::string>{"99"}));
  EXPECT_EQ(docs(), (std::vector<std::string>{"obr99", "stary"}));
  env.run("INSERT INTO " + env.other() + "web_skl_skup (SKUPINA) VALUES ('12')");
  // For a removal the empty key means all groups, whereas web_skupina refused a blank code when
  // publishing.
  ASSERT_TRUE(run({t("SKD"), t("")})) << "an empty key removes every group";
  EXPECT_TRUE(groups().empty());
  env.run("INSERT INTO " + env.other() + "web_skl_skup (SKUPINA) VALUES ('12')");
  ASSERT_TRUE(run({t("SKE"), t("ALL")})) << "SKE ALL only removes";
  EXPECT_TRUE(groups().empty());
  EXPECT_EQ(docs(), (std::vector<std::string>{"obr99", "stary"}));
  // the marker is no group code: a group holding the text of "ALL" is one group
  env.run("INSERT INTO " + env.other() + "web_skl_skup (SKUPINA) VALUES ('12'), ('ALL')");
  // The second argument true asks for removal only. Row 12 survives, so the plain text "ALL" is
  // matched as a code here; the request for all groups is the separate constant kVsetkySkupiny.
  ASSERT_TRUE(o->web_skupina(t("ALL"), true));
  EXPECT_EQ(groups(), (std::vector<std::string>{"12"}));
  o->web_link_ok = false;
  env.server->clearSent();
  // Without a link both calls return false before any statement is sent.
  EXPECT_FALSE(o->web_skupina(Value::character(s_eshop::kVsetkySkupiny)));
  EXPECT_FALSE(o->web_parametre());
  EXPECT_TRUE(env.server->sent().empty());
}

TEST_F(Skupiny, AllGroupsOfThisShopAndTheSeparateTree) {
  // Group 99 disappears and 12 is renewed. An empty eshops value, as 12 has, shows the group in
  // each shop, so for SHOPX the list grows to 12 and 45.
  ASSERT_TRUE(run({t("SKU"), t("ALL")}));
  EXPECT_EQ(groups(), (std::vector<std::string>{"12"})) << "45 is shown only by SHOPX";
  EXPECT_EQ(docs(), (std::vector<std::string>{"obr12", "obr99"})) << "pictures of groups no longer listed stay";
  o->eshop_id = "SHOPX";
  ASSERT_TRUE(run({t("SKU"), t("ALL")}));
  EXPECT_EQ(groups(), (std::vector<std::string>{"12", "45"}));

  // With this switch on, the groups come from s_esh_skup alone: 12 is not there and drops out, 77
  // appears. Missing flags become 0 and missing HTML an empty text, but the discount columns stay
  // null.
  xb::vars().declarePublic("s_eshskx").value = Value::logical(true);
  ASSERT_TRUE(run({t("SKU"), t("ALL")}));
  EXPECT_EQ(env.rows("SELECT SKUPINA, TEXT, HTMLFULL, WEBSMALL, PRPOCET, ZLAVA_1 FROM " + env.other() + "web_skl_skup ORDER BY SKUPINA"),
            (std::vector<std::string>{"45|Vlastná|html|1|pp|null", "77|Iba web||0||null"}))
      << "the shop's own tree, without discounts";
  // With one code SKE must leave the group listed, where SKE ALL above emptied the table.
  ASSERT_TRUE(run({t("SKE"), t("77")}));
  EXPECT_EQ(groups(), (std::vector<std::string>{"45", "77"}));
  // The switch is a public variable and not part of the fixture, so the test turns it off itself.
  xb::vars().find("s_eshskx")->value = Value::logical(false);

  // The shop's old parameter 9 is gone afterwards: the whole table is replaced.
  ASSERT_TRUE(run({t("PAR")}));
  EXPECT_EQ(env.rows("SELECT id_par, par_name FROM " + env.other() + "web_S_ESH_PAR ORDER BY id_par"),
            (std::vector<std::string>{"1|Farba", "2|Veľkosť"}));
}

}  // namespace
}  // namespace trav::sqlproctest
