// The chooser of parked documents and the options dialog as forms of their
// own, over real DBF files: a chooser opened without a document form drives
// a store of its own in the default session, lists only its kind, previews
// and takes a document back with its result and order number; the options
// dialog without a form to edit does not open.
#include "stockui/odlozene_formy.h"

#include <gtest/gtest.h>

#include "stock/tests/skv_support.h"
#include "stock/tests/stock_test_support.h"
#include "ui/model/registry.h"
#include "xbase/data/session.h"
#include "xbase/text/dates.h"
#include "xbase/text/strings.h"
#include "xbase/vars/vars.h"

using namespace trav;
using namespace trav::stocktest;

namespace {

void park(sbuffer& b, const std::string& kind, const std::string& partner, const std::string& order, double qty) {
  xb::Cursor& skv = xb::session().need("skv");
  for (skv.goTop(); !skv.eof(); skv.skip()) skv.deleteCurrent();
  addLine({{"sklcis", C("A1")}, {"druh", C("Názov A1")}, {"mnozstvo", N(qty)}, {"cena", N(2)}});
  b.p_v = kind;
  b.c_partner = partner;
  b.obj_orig = order;
  b.ddatum = xb::today();
  ASSERT_TRUE(b.buffer_zapis());
}

}  // namespace

TEST(ParkedChooser, WithoutADocumentFormItDrivesAStoreOfItsOwn) {
  Firm f;
  registerParkedForms();
  makeSkv();
  sbuffer b;
  b.lkontstav = false;
  park(b, "P", "0007", "OBJ-P", 4);
  park(b, "N", "0008", "PON-1", 9);
  park(b, "P", "0009", "OBJ-Q", 6);
  ASSERT_EQ(xbtest::rowsOf(f.path("BUFFER.DBF")).size(), 3u);
  xb::Cursor& skv = xb::session().need("skv");
  for (skv.goTop(); !skv.eof(); skv.skip()) skv.deleteCurrent();

  std::vector<std::string> listed;
  int previewed = 0;
  ui::setModalLoop([&](ui::Form& dlg) {
    auto& c = dynamic_cast<s_buffer&>(dlg);
    EXPECT_EQ(c.ncenuroven, 2);
    for (int i = 1; i <= c.Lstbuffer.ListCount(); ++i) listed.push_back(c.Lstbuffer.List(i, 2));
    c.Lstbuffer.chooseRow(2);
    EXPECT_TRUE(c.nahlad());
    previewed = c.Lstpolozky.ListCount();
    EXPECT_EQ(c.Lstpolozky.List(1, 3), "6.000");
    c.store().lkontstav = false;
    f.shown->answers.push_back(xb::mb::AnswerYes);
    c.Cmdpripoj.press();
  });
  const auto got = ui::doForm("s_buffer", {C("P"), N(2)});
  ui::setModalLoop(nullptr);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->str(), "0009");
  EXPECT_EQ(listed, (std::vector<std::string>{"0007", "0009"}));
  EXPECT_EQ(previewed, 1);
  EXPECT_EQ(xb::vars().get("buffobjed").str(), "OBJ-Q");
  double qty = 0;
  for (skv.goTop(); !skv.eof(); skv.skip())
    if (!skv.deleted()) qty += skv.get("mnozstvo").toDouble();
  EXPECT_DOUBLE_EQ(qty, 6);
  EXPECT_EQ(xbtest::rowsOf(f.path("BUFFER.DBF")).size(), 2u);

  // "Koniec" chooses nothing: the result is empty and the lines stay.
  ui::setModalLoop([&](ui::Form& dlg) { dynamic_cast<s_buffer&>(dlg).Cmdkoniec.press(); });
  const auto none = ui::doForm("s_buffer", {C("P"), N(1)});
  ui::setModalLoop(nullptr);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->str(), "");
  EXPECT_EQ(xbtest::rowsOf(f.path("BUFFER.DBF")).size(), 2u);
}

TEST(ParkedChooser, TheOptionsDialogNeedsTheFormItEdits) {
  Firm f;
  registerParkedForms();
  xb::vars().release("_aktform");
  bool shown = false;
  ui::setModalLoop([&](ui::Form& dlg) {
    shown = true;
    dlg.Release();
  });
  const auto r = ui::doForm("s_prvydini", {C("sklprvyd")});
  ui::setModalLoop(nullptr);
  EXPECT_FALSE(shown);
  EXPECT_FALSE(ui::resultTrue(r));
}
