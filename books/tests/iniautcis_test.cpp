/*
 * Drives the numbering editor as a form would: Init loads a series, zmena enters a change in one
 * control, and the tests read the preview in Txtpriklad and the stored columns. There are two ways
 * of saving. For a row of dabacis the edits stay in the controls until Destroy writes them, so the
 * file is read after that call. When culozhodn names another table, the controls are bound to its
 * current row and changes land there at once, so the table must be open and positioned before
 * Init.
 */
#include <gtest/gtest.h>

#include "books/iniautcis.h"
#include "books/tests/books_test_support.h"
#include "frame/opendbf.h"
#include "xbase/data/session.h"

using namespace trav;
using namespace trav::bookstest;

namespace {

// A value that is not text reads as empty, so a control of the wrong kind fails the comparison
// with an expected text.
std::string str(const Value& v) { return v.isText() ? v.str() : std::string(); }
// Anything but a logical value counts as false, so a check box passes as ticked only when it holds
// a real logical true.
bool logical(const Value& v) { return v.kind() == xb::Kind::Logical && v.asBool(); }

// The stored row of `alias` in dabacis, by column.
Cells dabacisRow(const Firm& f, const std::string& alias) {
  // A separate open of the file sees what has been written, not what the editor still holds in its
  // controls.
  auto t = xb::dbf::Table::open(f.path("dabacis.dbf"), xb::dbf::OpenMode::Shared);
  for (uint32_t r = 1; r <= t->recordCount(); ++r) {
    xb::dbf::Record rec = t->read(r);
    // The stored alias is trimmed of padding, but case matters: callers ask for SKL_DOKL even
    // where the editor was given skl_dokl.
    if (xb::alltrim(rec.field("alias").str()) != alias) continue;
    Cells out;
    for (const auto& fd : t->fields()) out[xb::lower(fd.name)] = rec.field(fd.name);
    return out;
  }
  // No such row gives an empty map; check for that before indexing, as operator[] would add a
  // blank value for a missing column.
  return {};
}

// nportab picks the series of the row: 1 edits the dok columns, 2 the ine columns. Init is left to
// the caller, so that further members can be set before it.
std::shared_ptr<iniautcis> editor(const std::string& table, double nportab = 1) {
  auto e = std::make_shared<iniautcis>();
  e->cmenodab = table;
  e->nportab = nportab;
  e->cmenopola = "dod_list";
  return e;
}

}  // namespace

TEST(Iniautcis, PreviewAndLimits) {
  Firm f;
  f.table("dabacis", dabacisFields(), {{{"alias", C("SKL_DOKL")}}});
  auto e = editor("skl_dokl");
  e->Init();
  EXPECT_FALSE(logical(e->Chkcizap->value)) << "numbering off";
  EXPECT_FALSE(e->Txtpred->enabled);
  EXPECT_EQ(str(e->Txtpriklad->value), "1");
  e->zmena(*e->Chkcizap, L(true));
  EXPECT_TRUE(e->Txtpred->enabled && e->Txtza->enabled && e->Sppnul->enabled);
  e->zmena(*e->Txtpred, C("FA"));
  e->zmena(*e->Txtza, C("/26"));
  // Four is the width of the padded number, so 1 becomes 0001 between the prefix and the suffix.
  e->zmena(*e->Sppnul, N(4));
  EXPECT_EQ(str(e->Txtpriklad->value), "FA0001/26");
  // Prefix, number and suffix share ten characters: FA and /26 take five, which leaves at most
  // five for the digits.
  EXPECT_EQ(e->Sppnul->spinnerhighvalue, 5);
  EXPECT_EQ(e->Sppnul->keyboardhighvalue, 5);
  // A value above the limit is cut to it, so 9 becomes 5 and the preview fills exactly ten
  // characters.
  e->zmena(*e->Sppnul, N(9));
  EXPECT_EQ(e->Sppnul->value.toDouble(), 5);
  EXPECT_EQ(str(e->Txtpriklad->value), "FA00001/26");

  // prefix and suffix of ten characters together leave no zeros
  e->zmena(*e->Txtpred, C("ABCDE"));
  e->zmena(*e->Txtza, C("FGHIJ"));
  // The limit falls to 10 - 5 - 5 = 0 and pulls the value down with it. The number itself still
  // appears, which makes the preview eleven characters long.
  EXPECT_EQ(e->Sppnul->spinnerhighvalue, 0);
  EXPECT_EQ(e->Sppnul->value.toDouble(), 0);
  EXPECT_EQ(str(e->Txtpriklad->value), "ABCDE1FGHIJ");

  // right alignment in the width of the number
  e->zmena(*e->Txtpred, C("FA"));
  e->zmena(*e->Txtza, C(""));
  e->zmena(*e->Chkvpravo, L(true));
  // Seven spaces and FA1 make up the ten characters. The zeros were cut to 0 above and do not come
  // back when the texts get shorter.
  EXPECT_EQ(str(e->Txtpriklad->value), "       FA1");

  // the container's Enabled also sets the check box
  e->set("enabled", L(false));
  EXPECT_FALSE(e->enabled);
  EXPECT_FALSE(e->Chkcizap->enabled);
  e->set("enabled", L(true));
  EXPECT_TRUE(e->Chkcizap->enabled);
}

TEST(Iniautcis, DabacisRowMadeAtOnceAndWrittenAtDestruction) {
  Firm f;
  // The FAKTURY row shows that saving SKL_DOKL leaves other rows alone; later its ine columns are
  // edited while dokpred must stay X.
  f.table("dabacis", dabacisFields(), {{{"alias", C("FAKTURY")}, {"dokautcis", L(true)}, {"dokpred", C("X")}}});
  auto e = editor("skl_dokl");
  e->Init();
  Cells row = dabacisRow(f, "SKL_DOKL");
  ASSERT_FALSE(row.empty()) << "row made at creation";
  EXPECT_FALSE(row["dokautcis"].asBool());

  e->zmena(*e->Chkcizap, L(true));
  e->zmena(*e->Txtpred, C("PR"));
  e->zmena(*e->Sppnul, N(3));
  EXPECT_EQ(xb::rtrim(dabacisRow(f, "SKL_DOKL")["dokpred"].str()), "") << "nothing written before destruction";
  e->Destroy();
  row = dabacisRow(f, "SKL_DOKL");
  EXPECT_TRUE(row["dokautcis"].asBool());
  EXPECT_EQ(xb::rtrim(row["dokpred"].str()), "PR");
  EXPECT_EQ(row["dokpocnul"].toDouble(), 3);
  EXPECT_EQ(xb::rtrim(row["dokprem"].str()), "dod_list");
  // Destroy also closes dabacis, which the editor had opened for itself.
  EXPECT_FALSE(xb::session().used("dabacis"));
  EXPECT_EQ(xb::rtrim(dabacisRow(f, "FAKTURY")["dokpred"].str()), "X");

  // the I series of the row, loaded from the ine columns
  auto i = editor("FAKTURY", 2);
  i->Init();
  // The row has dokautcis set, so an unticked box here proves that the ine columns were loaded.
  EXPECT_FALSE(logical(i->Chkcizap->value));
  i->zmena(*i->Chkcizap, L(true));
  i->zmena(*i->Txtpred, C("F"));
  i->Destroy();
  row = dabacisRow(f, "FAKTURY");
  EXPECT_TRUE(row["ineautcis"].asBool());
  EXPECT_EQ(xb::rtrim(row["inepred"].str()), "F");
  EXPECT_EQ(xb::rtrim(row["dokpred"].str()), "X");

  // a form that says not to save leaves the row unchanged
  auto form = std::make_shared<xb::EmptyObject>();
  // The editor finds lcizapis on the form passed to Init. Loading still works, as PR shows, but
  // Destroy then writes nothing.
  form->addProperty("lcizapis", L(false));
  auto n = editor("SKL_DOKL");
  n->Init(std::nullopt, form);
  EXPECT_EQ(str(n->Txtpred->value), "PR");
  n->zmena(*n->Txtpred, C("ZZ"));
  n->Destroy();
  EXPECT_EQ(xb::rtrim(dabacisRow(f, "SKL_DOKL")["dokpred"].str()), "PR");
  EXPECT_FALSE(xb::session().used("dabacis"));
}

TEST(Iniautcis, AnotherTableIsEditedThroughBoundColumns) {
  Firm f;
  // a template without the alignment column
  Fields t = join({{xb::dbf::field("typobratu", 'C', 5)}, seriesFields("dok", true, false), seriesFields("ine", true)});
  f.table("typydokl", t,
          {{{"typobratu", C("IDOD")}, {"dokpred", C("A")}},
           {{"typobratu", C("IDDD")}, {"dokpred", C("FA")}, {"dokza", C("/26")}, {"dokautcis", L(true)}}});
  ASSERT_TRUE(opendbf("typydokl"));
  auto& s = xb::session();
  // The editor works on the row the table stands on; here that is the second one, whose texts give
  // FA1/26.
  s.need("typydokl").go(2);  // the host positions the row
  auto e = std::make_shared<iniautcis>();
  e->culozhodn = "typydokl";
  e->Init(std::string("IDDD"));
  EXPECT_FALSE(e->dabacisMode());
  EXPECT_EQ(e->ctypobratu, "IDDD");
  EXPECT_EQ(e->Chkvpravo->controlsource, "") << "no alignment column: unbound";
  EXPECT_NE(e->Txtpred->controlsource, "");
  EXPECT_EQ(str(e->Txtpriklad->value), "FA1/26");
  e->zmena(*e->Sppnul, N(2));
  EXPECT_EQ(str(e->Txtpriklad->value), "FA01/26");
  // written into the row at once
  xb::Cursor& c = s.need("typydokl");
  // Editing must not move the record pointer, or the later changes would go into another document
  // type's row.
  EXPECT_EQ(c.recno(), 2u);
  EXPECT_EQ(c.get("dokpocnul").toDouble(), 2);
  e->zmena(*e->Txtpred, C("FB"));
  EXPECT_EQ(xb::rtrim(c.get("dokpred").str()), "FB");
  e->Destroy();  // nothing left to write; the host saves its table
  EXPECT_TRUE(s.used("typydokl"));
}

TEST(Iniautcis, TooltipByApplication) {
  for (const char* typ : {"U", "S"}) {
    Firm f;
    f.app->ctypapl = typ;
    f.table("dabacis", dabacisFields(), {});
    const bool xp = std::string(typ) == "U";
    // Set before Init, because the style is applied while the editor is being set up.
    xb::vars().declarePublic("e_stylxp").value = L(xp);
    auto e = editor("X");
    e->lnastranke = true;  // on a page of a page frame
    e->Init();
    // the XP style makes the container, the check boxes and the labels transparent
    EXPECT_EQ(e->backstyle, xp ? 0 : 1);
    EXPECT_EQ(e->Chkvpravo->backstyle, xp ? 0 : 1);
    EXPECT_EQ(e->Lbllabel2->backstyle, xp ? 0 : 1);
    // Text boxes stay opaque in both styles.
    EXPECT_EQ(e->Txtpred->backstyle, 1);
    // Only the line about the year depends on the application: U takes the processing year, S the
    // year of the posting date. The month comes from the posting date in both.
    std::string second = std::string(typ) == "U" ? "'rr','rrrr' - budú nahradené nastaveným rokom spracovania"
                                                 : "'rr','rrrr' - budú nahradené rokom z dátumu zaúčtovania";
    EXPECT_EQ(e->Txtpred->tooltiptext, "Môžete použiť zástupné znaky :\r\n" + second +
                                           "\r\n'mm' - budú nahradené mesiacom z dátumu zaúčtovania");
    EXPECT_EQ(e->Txtza->tooltiptext, e->Txtpred->tooltiptext);
    EXPECT_EQ(e->Chkcizap->caption, "Doklad");
    EXPECT_EQ(e->Chkvpravo->caption, "Ci vpravo");
    EXPECT_FALSE(e->Chkvpravo->visible);
    EXPECT_EQ(e->Sppnul->inputmask, "99");
    EXPECT_TRUE(e->Txtpriklad->readonly);
  }
}
