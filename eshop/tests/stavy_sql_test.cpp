// Stock per variant key and issue totals from the documents, and the move
// of the cards' shop texts, on the SQL Server stand-in.
#include <gtest/gtest.h>

#include "eshop/tests/eshop_test_support.h"
#include "sqldata/register.h"
#include "xbase/data/session.h"

namespace trav::sqlproctest {
namespace {

// The stock tests share a small set of documents (skl_dokl) and their lines (skl_poh), and read
// the results from local cursors. The tests of the card texts create their own tables, because the
// columns themselves change there.
struct StavySql : ::testing::Test {
  SyncEnv env{"10.1.2.3", "10001"};
  std::shared_ptr<s_eshop> o;
  void SetUp() override {
    registerSqlData();
    registerEshop();
    env.table("skl_dokl", "id_dl, pr_vyd, sklad, csklad, datum");
    env.table("skl_poh", "id_dl, skl_cislo, kluc, mnozstvo, pr_vyd, pr_cena, pr_cenadph");
    // D1 is a receipt to warehouse 01, D2 a transfer from 01 to 02, D3 an issue from 01 and D4 one
    // from 02. D5 is a receipt to 03 without lines.
    env.run("INSERT INTO skl_dokl VALUES ('D1', 'P', '01', '', '2026-12-01'), ('D2', 'R', '01', '02', '2026-12-02'), ('D3', 'V', '01', '', '2026-12-03'),"
            " ('D4', 'V', '02', '', '2026-12-20'), ('D5', 'P', '03', '', '2026-12-04')");
    // The transfer D2 has two lines of 5, one 'V' and one 'P'. Each may count on its own side
    // only; counting both on both sides would move the stock twice or cancel it out.
    env.run("INSERT INTO skl_poh VALUES ('D1', 'A', 'M', 10, 'P', 0, 0), ('D2', 'A', 'M', 5, 'V', 2, 2.4), ('D2', 'A', 'M', 5, 'P', 2, 2.4),"
            " ('D3', 'A', 'M', 1, 'V', 3, 3.6), ('D3', 'B', '', 2, 'V', 10, 12), ('D4', 'A', 'M', 2, 'V', 4, 4.8)");
    o = batchEshop(env);
    ASSERT_TRUE(o);
  }
  static Value t(const char* x) { return Value::character(x); }
  // Turns a cursor into "a|b|c" lines, with texts trimmed and numbers given two decimals. A cursor
  // that does not exist gives the same empty list as one without rows, so tests of a refused query
  // ask used() instead.
  static std::vector<std::string> cursorRows(const char* alias, const std::vector<const char*>& cols) {
    std::vector<std::string> out;
    xb::Cursor* c = xb::session().cursor(alias);
    if (!c) return out;
    for (c->goTop(); !c->eof(); c->skip()) {
      std::string line;
      for (size_t i = 0; i < cols.size(); ++i) {
        const Value v = c->get(cols[i]);
        line += (i ? "|" : "") + (v.isText() ? xb::alltrim(v.str()) : xb::alltrim(xb::str(v.toDouble(), 12, 2)));
      }
      out.push_back(line);
    }
    // Sorting makes the comparison independent of the cursor's row order. The character | sorts
    // after the letters, which is why the row with an empty card number comes last in the expected
    // list.
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(StavySql, StockPerKeyCountsATransferOnceOnEachSide) {
  // Card A in 01: 10 received, 5 transferred out, 1 issued, leaves 4. In 02: 5 transferred in, 2
  // issued, leaves 3. B was issued without a receipt, so its stock is -2 and is not cut to zero.
  ASSERT_TRUE(o->sql_aktstpol());
  EXPECT_EQ(cursorRows("stavpol", {"skl_cislo", "ssklad", "kluc", "_stav"}),
            (std::vector<std::string>{"A|01|M|4.00", "A|02|M|3.00", "B|01||-2.00", "|03||0.00"}))
      << "a document without lines gives an empty card of its warehouse";
  env.server->clearSent();
  ASSERT_TRUE(o->sql_aktstpol(t("A")));
  EXPECT_EQ(cursorRows("stavpol", {"skl_cislo", "ssklad", "_stav"}), (std::vector<std::string>{"A|01|4.00", "A|02|3.00"}));
  // The document only chooses the cards. D3 has lines for A and B in warehouse 01, but A is also
  // returned for 02, and its 4.00 still counts the lines of the other documents.
  ASSERT_TRUE(o->sql_aktstpol(Value(), t("D3")));
  EXPECT_EQ(cursorRows("stavpol", {"skl_cislo", "ssklad", "_stav"}), (std::vector<std::string>{"A|01|4.00", "A|02|3.00", "B|01|-2.00"}));
  for (const auto& x : env.server->sent()) EXPECT_EQ(x.sql.find("'D3'"), std::string::npos) << x.sql;
  // a refused query: false and no cursor
  env.run("DROP TABLE skl_poh");
  // The cursor of the previous successful call was still open. A failure has to close it, or the
  // caller would go on with old stock figures.
  EXPECT_FALSE(o->sql_aktstpol());
  EXPECT_FALSE(xb::session().used("stavpol"));
}

TEST_F(StavySql, IssuesUpToTheCallersEndOfPeriod) {
  // sql_s_obroptrz takes no argument and reads the end of the period from this variable of its
  // caller. D3 of 3 December falls inside it, D4 of 20 December does not.
  xb::vars().declarePrivate("ckon_ob", t("2026-12-10"));
  o->sql_s_obroptrz();
  // The price columns are quantity times price, summed: B has 2 pieces at 10 and 12, giving 20.00
  // and 24.00.
  EXPECT_EQ(cursorRows("stavy", {"skl_cislo", "sklad", "vydaj", "pr_cena", "pr_cenadph"}),
            (std::vector<std::string>{"A|01|1.00|3.00|3.60", "B|01|2.00|20.00|24.00"}))
      << "receipts, transfers and the issue after the end do not count";
  // No result is checked for this call; the missing cursor is the sign of failure.
  env.run("DROP TABLE skl_dokl");
  o->sql_s_obroptrz();
  EXPECT_FALSE(xb::session().used("stavy"));
}

TEST_F(StavySql, CardTextsMoveOnceAndPublicationReadsThem) {
  env.server->knownGap("DROP CONSTRAINT [");  // the parser reads no bracketed name in DROP CONSTRAINT
  std::string texty = "htmlsmall nvarchar(200), htmlfull nvarchar(4000), htmlf1 nvarchar(4000), htmlf2 nvarchar(4000), htmlf3 nvarchar(4000), htmlf4 nvarchar(4000), "
                      "htmlvideo nvarchar(200), param_val nvarchar(200), param_use nvarchar(200), suv_karty nvarchar(200)";
  // Besides the ten text columns that move, the table has seven that stay: id_riadok, kluc,
  // poznamka, textfull, param_tab, poradie and platnost.
  env.run("CREATE TABLE druh_skl_pozn (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, kluc nvarchar(30), poznamka nvarchar(4000), textfull nvarchar(200), param_tab nvarchar(200), " +
          texty + ", poradie numeric(5,0), platnost date)");
  // the text columns' defaults, named as the firm's tables name them
  for (const char* c : {"htmlsmall", "htmlfull", "htmlf1", "htmlf2", "htmlf3", "htmlf4", "htmlvideo", "param_val", "param_use", "suv_karty"})
    env.run(std::string("ALTER TABLE druh_skl_pozn ADD CONSTRAINT [DF__DRUH_SKL_POZN__") + xb::upper(c) + "] DEFAULT ('') FOR [" + c + "]");
  env.run("CREATE TABLE druh_skl_textesh (kluc nvarchar(30), " + texty + ")");
  // Card A has two rows, one with shop texts and one with a note. After the move the first has
  // nothing left and is deleted. B and C hold only empty texts or nulls, so they are deleted
  // without giving a row in the new table.
  env.run("INSERT INTO druh_skl_pozn (kluc, poznamka, htmlfull, param_use) VALUES ('A', '', '<p>A</p>', 'u'), ('A', 'poznamka', NULL, NULL),"
          " ('B', NULL, '', NULL), ('C', '', NULL, NULL)");
  env.run("INSERT INTO druh_skl_pozn (kluc, poznamka, param_tab) VALUES ('D', '', 'tab')");
  // A zero in poradie is a value, not an empty field, so this row has to survive.
  env.run("INSERT INTO druh_skl_pozn (kluc, poznamka, poradie) VALUES ('F', NULL, 0)");
  env.run("INSERT INTO druh_skl_pozn (kluc, poznamka, platnost) VALUES ('G', '', '2026-01-31')");
  o->sql_convhtmltexty();
  EXPECT_EQ(env.rows("SELECT kluc, htmlfull, param_use FROM druh_skl_textesh ORDER BY kluc"), (std::vector<std::string>{"A|<p>A</p>|u"}));
  EXPECT_EQ(env.rows("SELECT kluc, poznamka, param_tab FROM druh_skl_pozn ORDER BY kluc"), (std::vector<std::string>{"A|poznamka|null", "D||tab", "F|null|null", "G||null"}))
      << "a row with only its parameter table, a number or a date stays";
  std::vector<std::string> dropped;
  for (const auto& x : env.sentWith("DROP CONSTRAINT [")) {
    auto at = x.sql.rfind('[');
    // The statement ends with the closing bracket, so cutting at + 1 characters in front and one
    // at the end leaves the bare name.
    dropped.push_back(x.sql.substr(at + 1, x.sql.size() - at - 2));
  }
  std::vector<std::string> want;
  for (const char* c : {"HTMLSMALL", "HTMLFULL", "HTMLF1", "HTMLF2", "HTMLF3", "HTMLF4", "HTMLVIDEO", "PARAM_VAL", "PARAM_USE", "SUV_KARTY"})
    want.push_back(std::string("DF__DRUH_SKL_POZN__") + c);
  EXPECT_EQ(dropped, want);
  EXPECT_EQ(env.one("SELECT COUNT(*) FROM sys.default_constraints WHERE parent_object_id = OBJECT_ID(N'druh_skl_pozn')"), "0")
      << "the server dropped every named default with its column";
  std::vector<std::string> order;
  // The last word of each statement is the dropped name. Ten constraints and ten columns make 20
  // entries, in pairs: the constraint first, then its column.
  for (const auto& x : env.sentWith("DROP ")) order.push_back(x.sql.substr(x.sql.rfind(' ') + 1));
  ASSERT_EQ(order.size(), 20u);
  EXPECT_EQ(order[0], "[DF__DRUH_SKL_POZN__HTMLSMALL]");
  EXPECT_EQ(order[1], "htmlsmall");
  EXPECT_EQ(order[19], "suv_karty");
  EXPECT_EQ(env.one("SELECT COUNT(*) FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = N'druh_skl_pozn'"), "7");

  // a second call does nothing
  env.server->clearSent();
  // The text columns are gone by now, and the call must neither copy nor drop again.
  o->sql_convhtmltexty();
  EXPECT_TRUE(env.sentWith("druh_skl_textesh").empty());
  EXPECT_TRUE(env.sentWith("DROP").empty());

  // card publication takes the texts from their new table
  const std::string s = env.other();
  env.table(s + "web_druh_skl_pozn", "KLUC, POZNAMKA, HTMLSMALL, HTMLFULL, htmlf1, htmlf2, htmlf3, htmlf4, htmlvideo, param_val, param_tab, "
            "param_use, suv_karty");
  // Card E has texts but no row in druh_skl_pozn. It must be published all the same, with an empty
  // note.
  env.run("INSERT INTO druh_skl_textesh (kluc, htmlfull) VALUES ('E', '<p>E</p>')");
  env.run("INSERT INTO " + s + "web_druh_skl_pozn (KLUC, HTMLFULL) VALUES ('A', 'stary')");
  o->web_druh(t("A"));
  o->web_druh(t("E"));
  // The shop's old text 'stary' of A is replaced, and A's row joins the note from one table with
  // the texts from the other.
  EXPECT_EQ(env.rows("SELECT KLUC, POZNAMKA, HTMLFULL, param_use FROM " + s + "web_druh_skl_pozn ORDER BY KLUC"),
            (std::vector<std::string>{"A|poznamka|<p>A</p>|u", "E||<p>E</p>|null"}));
}

TEST_F(StavySql, AFailedCopyDropsNothing) {
  env.run("CREATE TABLE druh_skl_pozn (kluc nvarchar(30), poznamka nvarchar(4000), htmlsmall nvarchar(200), htmlfull nvarchar(4000), htmlf1 nvarchar(4000), "
          "htmlf2 nvarchar(4000), htmlf3 nvarchar(4000), htmlf4 nvarchar(4000), htmlvideo nvarchar(200), param_val nvarchar(200), param_use nvarchar(200), "
          "suv_karty nvarchar(200))");
  env.run("INSERT INTO druh_skl_pozn (kluc, poznamka, htmlfull) VALUES ('A', '', 'x')");
  // the new table lacks a column: the copy fails
  env.run("CREATE TABLE druh_skl_textesh (kluc nvarchar(30), htmlfull nvarchar(4000))");
  env.server->clearSent();
  // The columns may be dropped only after a successful copy. Here the insert fails, and a drop
  // would destroy the only copy of the text 'x'.
  o->sql_convhtmltexty();
  EXPECT_TRUE(env.sentWith("DROP").empty());
  EXPECT_EQ(env.rows("SELECT kluc, htmlfull FROM druh_skl_pozn"), (std::vector<std::string>{"A|x"}));
}

}  // namespace
}  // namespace trav::sqlproctest
