// The stock document form's buttons, status bar and context menu over a
// real DBF firm: the status bar of each kind of line and mode, the menu's
// entries and their actions, parking a document and taking it back through
// the real chooser `s_buffer`, the options dialog writing SKLAD.INI, the
// label descriptions, the print buttons, the e-document count, closing and
// the readers started and stopped with the form's activation.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "documents/tests/documents_test_support.h"
#include "documents/tests/pty_pair.h"
#include "stockui/odlozene_formy.h"
#include "ui/model/registry.h"
#include "xbase/os/ini.h"
#include "xbase/os/serial.h"
#include "xbase/text/dates.h"
#include "xbase/vars/object_members.h"
#include "xbase/ui/events.h"

using namespace trav;
using namespace trav::doctest;

namespace {

// A line appended to the form's lines with the values given.
void addLine(sklprvyd& f, const std::vector<std::pair<const char*, Value>>& values) {
  ui::FormSession in(&f);
  xb::Cursor& c = xb::session().need("skv");
  c.goBottom();
  // An empty last line, with no item and no quantity, is filled in place, so the first call on a
  // new form uses its starting line. In other cases a line is appended and por_c becomes the new
  // record count: after one filled line the next gets 2. Text in druh alone does not make a line
  // count as filled.
  if (!xb::alltrim(c.get("sklcis").str()).empty() || c.get("mnozstvo").toDouble() != 0) {
    c.appendBlank();
    c.replace("por_c", N(double(c.reccount())));
  }
  for (const auto& [n, v] : values) c.replace(n, v);
}

void toLine(sklprvyd& f, uint32_t rec) {
  ui::FormSession in(&f);
  // Goes by record number, not by por_c; the two can differ once a line has been deleted.
  xb::session().need("skv").go(rec);
}

// A panel keeps its heading in Text and its value in text2, while Caption is what the two are
// composed into for display. Panels are numbered from 1.
std::string caption(sklprvyd& f, int n) { return f.olesbar.panel(n)->Text; }
std::string value(sklprvyd& f, int n) { return f.olesbar.panel(n)->text2; }

void partners(DocFirm& f) {
  xb::createTableWithRows(f.path("partner.dbf"),
                          {xb::dbf::field("partner", 'C', 4), xb::dbf::field("nazov", 'C', 30),
                           xb::dbf::field("cenuroven", 'N', 1), xb::dbf::field("eoid", 'C', 20),
                           xb::dbf::field("fid", 'C', 20)},
                          {{C("0041"), C("Odberateľ s.r.o."), N(2), C("EO1"), C("FP1")}});
}

struct Recorded {
  // One entry per opened form, in the order of opening, with the form's name and its arguments.
  // The tests read both the count and single arguments from it.
  std::vector<std::pair<std::string, std::vector<Value>>> calls;
  // Registers forms by name that record their arguments; `answer` gives the
  // result of each.
  void forms(std::initializer_list<const char*> names, std::function<Value(const std::string&)> answer = {}) {
    for (const char* n : names) {
      std::string name = n;
      // The registered function keeps a pointer to this object, so the object has to live as long
      // as these forms can be opened. The name is copied into a string of its own for the same
      // reason.
      ui::registerForm(name, [this, name, answer](const std::vector<Value>& a) {
        calls.push_back({name, a});
        auto form = std::make_shared<ui::Form>();
        // retval is what the opening code gets back as the dialog's result; without an answer
        // function it keeps the form's default.
        if (answer) form->retval = answer(name);
        return form;
      });
    }
  }
};

}  // namespace

TEST(DocumentStatusBar, EachLineAndModeShowsItsPanels) {
  DocFirm f;
  f.card("A1", "001", 10);
  f.setting("s_zlvyp", L(true));
  struct Case {
    const char* name;
    // The three steps run in this order: before sets the mode of the form, line fills the lines,
    // and check reads the panels after the refresh.
    std::function<void(sklprvyd&)> before;
    std::function<void(sklprvyd&)> line;
    std::function<void(sklprvyd&)> check;
  } cases[] = {
      {"a new document with its single empty line", nullptr, nullptr,
       [](sklprvyd& t) {
         EXPECT_EQ(caption(t, 1), "Skl.č.");
         EXPECT_EQ(value(t, 1), "");
         EXPECT_EQ(caption(t, 2), "Stav");
         // Quantities are shown 10 characters wide with 3 decimals, prices 12 wide with 4 and the
         // margin 6 wide with 1. The leading blanks are therefore part of the expected texts.
         EXPECT_EQ(value(t, 2), "     0.000");
         // Without an item there is no card to open, so the card, turnover, warehouse and order
         // buttons are off, while the two delete labels stay on.
         EXPECT_FALSE(t.tlacidlo("Cmdkarta").Enabled);
         EXPECT_FALSE(t.Cmdobratkarty.Enabled || t.Cmdsklady.Enabled || t.Cmdobjed.Enabled);
         EXPECT_FALSE(t.olesbar.member("Cmdkarta")->Enabled);
         EXPECT_TRUE(t.Lblzrus.Enabled && t.Lbldel.Enabled);
         EXPECT_EQ(t.naktpocpol, 1);
       }},
      {"a line with an item",
       nullptr,
       [](sklprvyd& t) {
         addLine(t, {{"sklcis", C("A1")}, {"stav", N(12.5)}, {"stavrrr", N(1)}, {"rez_obj", N(2.25)},
                     {"posncena", N(10)}, {"priencena", N(9.5)}, {"marza", N(33.3)}, {"dan", N(20)}});
       },
       [](sklprvyd& t) {
         EXPECT_EQ(value(t, 1), "A1");
         EXPECT_EQ(value(t, 2), "    12.500");
         EXPECT_EQ(caption(t, 3), "Blokované");
         EXPECT_EQ(value(t, 3), "     1.000");
         EXPECT_EQ(caption(t, 4), "Rez. objed.");
         EXPECT_EQ(value(t, 4), "     2.250");
         EXPECT_EQ(caption(t, 5), "Pos. NC");
         EXPECT_EQ(value(t, 5), "     10.0000");
         EXPECT_EQ(caption(t, 7), "Pr. NC");
         EXPECT_EQ(value(t, 7), "      9.5000");
         EXPECT_EQ(caption(t, 8), "     ");
         EXPECT_EQ(value(t, 8), "  33.3");
         // With two rows per panel the heading and the value are joined by a line break.
         EXPECT_EQ(t.olesbar.panel(2)->Caption, "Stav\n    12.500");
         EXPECT_TRUE(t.tlacidlo("Cmdkarta").Enabled && t.Cmdobratkarty.Enabled && t.Cmdsklady.Enabled);
         EXPECT_TRUE(t.olesbar.member("Cmdobjed")->Enabled);
       }},
      {"prices with VAT", [](sklprvyd& t) { t.npr_c = 2; },
       [](sklprvyd& t) { addLine(t, {{"sklcis", C("A1")}, {"posncena", N(10)}, {"priencena", N(5)}, {"dan", N(20)}}); },
       [](sklprvyd& t) {
         // With npr_c at 2 the prices are raised by the line's rate in dan and the heading says
         // so: 10 with 20 percent gives 12 and 5 gives 6.
         EXPECT_EQ(caption(t, 5), "Pos. NC s dph");
         EXPECT_EQ(value(t, 5), "     12.0000");
         EXPECT_EQ(caption(t, 7), "Pr. NC s dph");
         EXPECT_EQ(value(t, 7), "      6.0000");
       }},
      {"one row per panel", [](sklprvyd& t) { t.lsbar1riadok = true; },
       [](sklprvyd& t) { addLine(t, {{"sklcis", C("A1")}, {"stav", N(7)}, {"posncena", N(2.5)}, {"marza", N(12)}}); },
       [](sklprvyd& t) {
         EXPECT_EQ(t.olesbar.Height, 22);
         // In the low bar the stock takes two panels, the heading in 2 and the number in 3. A
         // price stays in one panel, joined by a colon.
         EXPECT_EQ(t.olesbar.panel(2)->Caption, "Stav");
         EXPECT_EQ(t.olesbar.panel(3)->Caption, "     7.000");
         EXPECT_EQ(t.olesbar.panel(5)->Caption, "Pos. NC :      2.5000");
         EXPECT_EQ(t.olesbar.panel(8)->Caption, "           12.0");
         EXPECT_EQ(t.olesbar.panel(4)->Caption, "");
         EXPECT_EQ(t.olesbar.panel(7)->Caption, "");
       }},
      {"purchase prices forbidden", [](sklprvyd& t) { t.lzobraznc = false; },
       [](sklprvyd& t) { addLine(t, {{"sklcis", C("A1")}, {"posncena", N(10)}}); },
       [](sklprvyd& t) {
         // posncena is 10 on the line, so the empty headings come from the ban on showing prices
         // and not from a missing value.
         EXPECT_EQ(caption(t, 5), "");
         EXPECT_EQ(caption(t, 7), "");
       }},
      {"edit mode of a posted stock document", [](sklprvyd& t) { t.lrezimupravy = true; },
       [](sklprvyd& t) { addLine(t, {{"sklcis", C("A1")}, {"stav", N(3)}}); },
       [](sklprvyd& t) {
         EXPECT_EQ(caption(t, 1), "Skl.č.");
         // The line has 3 in stock, but in edit mode these panels are cleared and just the item
         // number remains.
         for (int n = 2; n <= 5; ++n) EXPECT_EQ(caption(t, n), "") << n;
       }},
      {"a blocked line of an order", [](sklprvyd& t) { t.lobjed = true; },
       [](sklprvyd& t) { addLine(t, {{"sklcis", C("A1")}, {"stav", N(3)}, {"lblok", L(true)}}); },
       [](sklprvyd& t) {
         // On a blocked order line the notice takes the place of a value in panel 3 and its
         // neighbours are emptied, although the line has stock.
         EXPECT_EQ(caption(t, 3), " Zablokovaná...");
         EXPECT_EQ(caption(t, 2), "");
         EXPECT_EQ(caption(t, 4), "");
       }},
      {"a blocked line of an offer",
       [](sklprvyd& t) {
         // An offer is marked by both flags at once. lponuka outweighs lobjed here, so the blocked
         // line shows its ordinary panels instead of the notice.
         t.lobjed = true;
         t.lponuka = true;
       },
       [](sklprvyd& t) { addLine(t, {{"sklcis", C("A1")}, {"stav", N(3)}, {"lblok", L(true)}}); },
       [](sklprvyd& t) {
         EXPECT_EQ(caption(t, 3), "Blokované");
         EXPECT_EQ(value(t, 2), "     3.000");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto form = openForm("V");
    if (c.before) c.before(*form);
    if (c.line) c.line(*form);
    // The lines were written straight into the cursor, so the bar has to be refreshed by hand
    // before its panels are read.
    form->stavokno();
    c.check(*form);
    form->Release();
  }
}

TEST(DocumentContextMenu, EntriesFollowTheLanguageAndTheButtons) {
  DocFirm f;
  f.card("A1", "001", 10);
  struct Case {
    const char* lang;
    const char* first;
    const char* last;
    const char* options;
  } cases[] = {{"", "Prvý záznam", "Posledný záznam", "Možnosti"},
               {"CZ", "První záznam", "Poslední záznam", "Možnosti"},
               {"EN", "Go Top", "Go Bottom", "Options"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    f.setting("e_jazyk", C(c.lang));
    auto form = openForm("V");
    // The refresh sets the buttons for the current line, and the menu takes the availability of
    // its entries from them, so it has to run before the menu is built.
    form->stavokno();
    auto m = form->kontextmenu();
    ASSERT_EQ(m.size(), 10u);
    EXPECT_EQ(m[0].text, c.first);
    EXPECT_EQ(m[1].text, c.last);
    // Ten entries include three separators, which keep their own index; a chosen index must count
    // them as well.
    EXPECT_TRUE(m[2].oddelovac && m[5].oddelovac && m[7].oddelovac);
    // The language changes just a part of the entries: this one and the two of the parking store
    // have the same text in all three cases.
    EXPECT_EQ(m[3].text, "Skladová karta");
    EXPECT_TRUE(m[3].tucne);
    EXPECT_FALSE(m[3].dostupne);  // no item on the line
    EXPECT_FALSE(m[4].dostupne);
    EXPECT_EQ(m[6].text, c.options);
    EXPECT_EQ(m[6].obrazok, "prop");
    EXPECT_EQ(m[8].text, "Zápis dokladu do zásobníka");
    EXPECT_EQ(m[9].text, "Výber dokladu zo zásobníka");
    form->Release();
  }
  // The firm is shared with the loop above, so the last language, "EN", has to be taken back.
  f.setting("e_jazyk", C(""));
  Recorded rec;
  rec.forms({"s_kartanew", "s_obrpol"});
  auto form = openForm("V");
  fillLine(*form, "A1", 1);
  addLine(*form, {{"sklcis", C("A1")}, {"mnozstvo", N(2)}});
  // Back to the first of two lines, so that "last record" has somewhere to go.
  toLine(*form, 1);
  form->stavokno();
  // The chosen entry runs; a disabled one does nothing.
  int choose = 1;
  std::vector<std::string> seen;
  // The hook stands in for the popup menu: it gets the entries and returns the index of the chosen
  // one, counted from 0. It refers to local variables of this test, which is why it is cleared
  // before the test ends.
  sklprvyd::ukazmenu = [&](sklprvyd&, const std::vector<sklprvyd::polozkamenu>& e) {
    seen.clear();
    for (const auto& x : e) seen.push_back(x.text);
    return choose;
  };
  form->Grid.RightClick();
  EXPECT_EQ(seen.size(), 10u);
  {
    ui::FormSession in(form.get());
    // Index 1 is "last record", which moved the cursor from record 1 to record 2.
    EXPECT_EQ(xb::session().need("skv").recno(), 2u);
  }
  choose = 3;  // the item card, now available
  form->Grid.RightClick();
  ASSERT_EQ(rec.calls.size(), 1u);
  EXPECT_EQ(rec.calls[0].first, "s_kartanew");
  EXPECT_EQ(rec.calls[0].second[0].str(), "U");
  EXPECT_EQ(xb::alltrim(rec.calls[0].second[1].str()), "A1");
  choose = 4;
  form->pravetlacidlo();
  ASSERT_EQ(rec.calls.size(), 2u);
  EXPECT_EQ(rec.calls[1].first, "s_obrpol");
  EXPECT_EQ(rec.calls[1].second[1].str(), "001");
  // The entry follows the state of the button, so switching the button off is enough to make the
  // same choice do nothing: the number of recorded calls stays at 2.
  form->tlacidlo("Cmdkarta").Enabled = false;
  choose = 3;
  form->pravetlacidlo();
  EXPECT_EQ(rec.calls.size(), 2u);
  sklprvyd::ukazmenu = nullptr;
  form->Release();
}

TEST(DocumentParking, ParkedThroughTheButtonAndTakenBackThroughTheChooser) {
  DocFirm f;
  f.card("A1", "001", 10);
  f.card("B2", "001", 10);
  partners(f);
  auto form = openForm("V");
  fillLine(*form, "A1", 2);
  addLine(*form, {{"sklcis", C("B2")}, {"druh", C("Karta B2")}, {"mnozstvo", N(3)}, {"cena", N(4)}});
  form->Vyb_partner.txtprij.setValue(C("0041"));
  form->fa->objednavka = "OBJ-7";
  form->Txtpozn.setValue(C("na neskôr"));
  // The totals are set by hand to what the lines make: 2 x 10 + 3 x 4 = 32 without VAT and, with
  // 20 percent, 38.4. The store takes them from the display.
  form->Display.nbdph = 32;
  form->Display.nsdph = 38.4;
  form->stavokno();
  ASSERT_TRUE(form->Cmdvyberbufer.Enabled);
  form->Cmdvyberbufer.Click();
  EXPECT_EQ(form->Buffer->p_v, "V");
  // Read back from disk while the form is still open, so the row is already written when the click
  // returns.
  auto parked = storedRows("buffer");
  ASSERT_EQ(parked.size(), 1u);
  EXPECT_EQ(cell(parked[0], "p_v"), "V");
  EXPECT_EQ(cell(parked[0], "partner"), "0041");
  EXPECT_EQ(cell(parked[0], "obj_orig"), "OBJ-7");
  EXPECT_EQ(cell(parked[0], "poznamka"), "na neskôr");
  EXPECT_DOUBLE_EQ(form->Buffer->ncena, 32);
  EXPECT_DOUBLE_EQ(form->Buffer->ncenasdph, 38.4);
  form->Release();

  // A new document takes it back: the chooser lists it, "Vybrať" brings the
  // lines, the partner and the order number.
  auto next = openForm("V");
  std::vector<std::string> listed;
  // Takes the place of the wait for the user: the function gets the open dialog and operates it.
  // It must leave the dialog closed and is removed again afterwards, since it refers to variables
  // of this test.
  ui::setModalLoop([&](ui::Form& dlg) {
    auto* chooser = dynamic_cast<s_buffer*>(&dlg);
    ASSERT_NE(chooser, nullptr);
    for (int i = 1; i <= chooser->Lstbuffer.ListCount(); ++i)
      listed.push_back(chooser->Lstbuffer.List(i, 2) + "|" + chooser->Lstbuffer.List(i, 4));
    EXPECT_TRUE(chooser->nahlad());
    EXPECT_EQ(chooser->Lstpolozky.ListCount(), 2);
    EXPECT_EQ(chooser->Lstpolozky.List(2, 1), "B2");
    // The answer has to be queued first, because the question is asked inside the press.
    f.shown->answers.push_back(xb::mb::AnswerYes);
    chooser->Cmdvyber.press();
    // Closes the dialog even when the choice did not, so that a failed choice ends in a failed
    // check and not in an open dialog.
    if (!dlg.released()) dlg.Release();
  });
  next->Cmdzapisbuffer.Click();
  ui::setModalLoop(nullptr);
  EXPECT_EQ(listed, (std::vector<std::string>{"0041|OBJ-7"}));
  Lines l(*next);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(cell(l[0], "sklcis"), "A1");
  EXPECT_DOUBLE_EQ(num(l[1], "mnozstvo"), 3);
  // The partner's own price level (2) does not reprice the lines brought.
  EXPECT_DOUBLE_EQ(num(l[0], "cena"), 10);
  EXPECT_DOUBLE_EQ(num(l[1], "cena"), 4);
  EXPECT_EQ(xb::alltrim(next->Vyb_partner.txtprij.Value.str()), "0041");
  EXPECT_EQ(xb::alltrim(next->fa->objednavka), "OBJ-7");
  // The take-over must leave nothing behind: the flag is off again and the temporary variable is
  // gone.
  EXPECT_FALSE(next->lzakazzmcu);
  EXPECT_FALSE(xb::vars().exists("buffobjed"));
  EXPECT_TRUE(storedRows("buffer").empty());  // taken back: the row is gone
  next->Release();
}

// The second store confirms lines, keeps the parked document and asks
// nothing; it fills the lines of the form that made it.
// The delivery-note button follows the document's lines; the document print
// stays reachable.
TEST(DocumentButtons, TheDeliveryNoteButtonFollowsTheLines) {
  DocFirm f;
  f.card("A1", "001", 10);
  auto form = openForm("V");
  ui::cmdcommandbutton& dl = form->tlacidlo("Cmddl");
  // The form has just its empty starting line, so there is nothing to deliver yet.
  EXPECT_FALSE(dl.Enabled);
  EXPECT_TRUE(form->Cmddoklad.Enabled);
  fillLine(*form, "A1", 2);
  {
    ui::FormSession in(form.get());
    // The sum is what finds out whether the document has lines: it sets lcinieprazdny, and the
    // delivery-note button follows that. Filling a line alone is not relied on here.
    form->Skl->ksuma();
  }
  EXPECT_TRUE(form->Skl->lcinieprazdny);
  EXPECT_TRUE(dl.Enabled);
  EXPECT_TRUE(form->Cmddoklad.Enabled);
  {
    ui::FormSession in(form.get());
    // The item stays on the line and just the quantity goes to zero, which is enough for the
    // document to count as empty again.
    xb::session().need("skv").replace("mnozstvo", N(0));
    form->Skl->ksuma();
  }
  EXPECT_FALSE(form->Skl->lcinieprazdny);
  EXPECT_FALSE(dl.Enabled);
  EXPECT_TRUE(form->Cmddoklad.Enabled);
  f.shown->answers.push_back(xb::mb::AnswerYes);
  form->Release();
}

TEST(DocumentParking, TheConfirmingStoreKeepsWhatItTakesBackWithoutAQuestion) {
  DocFirm f;
  f.card("A1", "001", 10);
  {
    auto form = openForm("V");
    fillLine(*form, "A1", 2);
    form->cmdvyberbufer_click("");
    form->Release();
  }
  ASSERT_EQ(storedRows("buffer").size(), 1u);
  auto form = openForm("V");
  ASSERT_NE(form->Sbuffer, nullptr);
  EXPECT_NE(form->Sbuffer, form->Buffer);
  // Code that reaches the store by its property name has to get the very same object, with the
  // flags checked below, and not a copy.
  auto viaProperty = std::dynamic_pointer_cast<sbuffer>(xb::propertyObject(form, "Sbuffer"));
  ASSERT_EQ(viaProperty, form->Sbuffer);
  EXPECT_TRUE(viaProperty->lpotvrdpol);
  EXPECT_TRUE(viaProperty->lzakazvymaz);
  EXPECT_FALSE(viaProperty->lquestion);
  // The ordinary store leaves this flag off, which is why a document taken back through the
  // chooser loses its row, while here it stays.
  EXPECT_FALSE(form->Buffer->lzakazvymaz);
  const size_t boxesBefore = f.boxes().size();
  {
    ui::FormSession in(form.get());
    ASSERT_TRUE(form->Sbuffer->buffer_otvor());
    // buffer_vyber takes the row that the cursor stands on, so the table has to be opened and
    // positioned first. It is closed again afterwards because no chooser does it here.
    xb::session().need("buffer").goTop();
    ASSERT_TRUE(form->Sbuffer->buffer_vyber());
    xb::session().closeAlias("buffer");
  }
  EXPECT_EQ(f.boxes().size(), boxesBefore);
  Lines l(*form);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(cell(l[0], "sklcis"), "A1");
  EXPECT_DOUBLE_EQ(num(l[0], "mnozstvo"), 2);
  EXPECT_EQ(storedRows("buffer").size(), 1u);  // not deleted
  form->Release();
}

TEST(DocumentParking, TheChooserDeletesAfterItsQuestionAndListsOnlyItsKind) {
  DocFirm f;
  f.card("A1", "001", 10);
  // The receipt is parked first and the issue second, so row 1 of the table, counted from 0,
  // belongs to the issue.
  for (const char* kind : {"P", "V"}) {
    auto form = openForm(kind);
    fillLine(*form, "A1", 1);
    form->cmdvyberbufer_click("");
    form->Release();
  }
  ASSERT_EQ(storedRows("buffer").size(), 2u);
  // Besides its row a parked document has a file of its own in the firm's folder, named in subor.
  // Deleting the document has to remove both.
  const std::string file = cell(storedRows("buffer")[1], "subor");
  ASSERT_TRUE(std::filesystem::exists(f.path(file)));
  auto form = openForm("V");
  int listed = -1;
  ui::setModalLoop([&](ui::Form& dlg) {
    auto& chooser = dynamic_cast<s_buffer&>(dlg);
    // Two documents are parked, but the chooser opened from an issue form lists just the one of
    // kind "V".
    listed = chooser.Lstbuffer.ListCount();
    f.shown->answers.push_back(xb::mb::AnswerNo);
    // With No the method reports false and the list keeps its row; the same call with Yes empties
    // it.
    EXPECT_FALSE(chooser.zrus());
    EXPECT_EQ(chooser.Lstbuffer.ListCount(), 1);
    f.shown->answers.push_back(xb::mb::AnswerYes);
    EXPECT_TRUE(chooser.zrus());
    EXPECT_EQ(chooser.Lstbuffer.ListCount(), 0);
    chooser.Cmdkoniec.press();
  });
  form->cmdzapisbuffer_click();
  ui::setModalLoop(nullptr);
  EXPECT_EQ(listed, 1);
  auto left = storedRows("buffer");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(cell(left[0], "p_v"), "P");
  EXPECT_FALSE(std::filesystem::exists(f.path(file)));
  Lines l(*form);
  EXPECT_EQ(l.size(), 1u);  // nothing chosen: the document keeps its line
  form->Release();
}

TEST(DocumentParking, KindLettersOfOrdersOffersAndTheSale) {
  DocFirm f;
  struct Case {
    const char* prvyd;
    bool objed, ponuka;
    const char* rezim;
    const char* kind;
  } cases[] = {{"P", false, false, "", "P"}, {"V", false, false, "", "V"}, {"P", true, false, "", "Y"},
               {"V", true, false, "", "O"},  {"V", true, true, "", "N"},   {"V", false, false, "B", "B"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.prvyd) + c.rezim);
    auto form = openForm(c.prvyd);
    form->lobjed = c.objed;
    form->lponuka = c.ponuka;
    form->cmdvyberbufer_click(c.rezim);  // nothing to park: the store's message
    // The form has no filled line, so the store refuses. The kind is set before that check and can
    // be read without parking anything.
    EXPECT_EQ(form->Buffer->p_v, c.kind);
    EXPECT_EQ(f.boxes().back().text, "Nie sú žiadne položky na zápis do zásobníka...");
    form->Release();
  }
}

TEST(DocumentOptions, TheDialogSetsTheMembersAndWritesTheIniFile) {
  DocFirm f;
  std::filesystem::create_directories(f.app->userProfileFolder());
  auto form = openForm("V");
  ASSERT_FALSE(form->lbal);
  ui::setModalLoop([&](ui::Form& dlg) {
    auto& d = dynamic_cast<s_prvydini&>(dlg);
    // While the dialog is open this variable holds an object; after the dialog it must not exist
    // any more, which is checked below.
    EXPECT_EQ(xb::vars().type("_aktform"), 'O');
    // The controls are named after the members they edit: "Chk" and the name for a logical one,
    // "Txt" and the name for the others.
    auto* lbal = d.member<ui::chkcheckbox>("Chklbal");
    ASSERT_NE(lbal, nullptr);
    EXPECT_EQ(lbal->Caption, "Stĺpec balení");
    EXPECT_EQ(d.member("Chk_coznt1"), nullptr);  // captions are not kept
    lbal->setValue(L(true));
    auto* npr = d.member<ui::txttextbox>("Txtnpr_c");
    ASSERT_NE(npr, nullptr);
    // The box is given text and npr_c is a number, so OK has to convert the value before it sets
    // the member.
    npr->setValue(C("2"));
    d.Cmdok.press();
  });
  form->Cmdmoznosti.Click();
  ui::setModalLoop(nullptr);
  EXPECT_FALSE(xb::vars().exists("_aktform"));
  EXPECT_TRUE(form->lbal);
  EXPECT_DOUBLE_EQ(form->npr_c, 2);
  // Turning the packing column on also has to bring its letter into the list of shown fields, or
  // the option would change without the grid following.
  EXPECT_NE(form->czobrpolia.find('B'), std::string::npos);
  const std::string ini = form->rwini.iniFile();
  // The values are written the way the start of a form reads them back: a logical as ".T.", a
  // number as plain digits, in the section "vydaj" of the issue form.
  EXPECT_EQ(xb::os::profileString(ini, "vydaj", "lbal", ""), ".T.") << ini;
  EXPECT_EQ(xb::os::profileString(ini, "vydaj", "npr_c", ""), "2") << ini;
  form->Release();
  // The next form starts with the saved options; "Zrušiť" changes nothing.
  auto again = openForm("V");
  EXPECT_TRUE(again->lbal);
  ui::setModalLoop([&](ui::Form& dlg) {
    // The box is changed before the dialog is cancelled, so the unchanged member shows that edits
    // are taken over by OK alone.
    dlg.member<ui::chkcheckbox>("Chklbal")->setValue(L(false));
    dynamic_cast<s_prvydini&>(dlg).Cmdcancel.press();
  });
  again->do_moznosti();
  ui::setModalLoop(nullptr);
  EXPECT_TRUE(again->lbal);
  again->Release();
}

TEST(DocumentLabels, DistinctItemsAndDatesWithTheirCompositionText) {
  DocFirm f;
  f.card("A1", "001", 10);
  f.card("B2", "001", 10);
  // A1 has a composition and no note, B2 a note and no composition, so the result shows which of
  // the two columns a text came from.
  xb::createTableWithRows(
      f.path("druh_skl_pozn.dbf"),
      {xb::dbf::field("kluc", 'C', 20), xb::dbf::field("zlozenie", 'M'), xb::dbf::field("poznamka", 'M')},
      {{C("A1"), Value::memo("múka, voda"), Value::memo("")}, {C("B2"), Value::memo(""), Value::memo("len poznámka")}});
  auto form = openForm("V");
  {
    ui::FormSession in(form.get());
    EXPECT_FALSE(xb::session().used("etikpopis"));
  }
  fillLine(*form, "A1", 1);
  form->vytvorpopisetik();  // no line marked: no cursor at all
  {
    ui::FormSession in(form.get());
    EXPECT_FALSE(xb::session().used("etikpopis"));
  }
  // Four marked lines give three labels: the two of A1 with the same date fall together, the one
  // with another date stays apart, and B2 has no date. The first line of the form is not marked
  // and gives none.
  addLine(*form, {{"sklcis", C("A1")}, {"lpopisetik", L(true)}, {"dat_spot", D(2026, 5, 1)}});
  addLine(*form, {{"sklcis", C("A1")}, {"lpopisetik", L(true)}, {"dat_spot", D(2026, 5, 1)}});
  addLine(*form, {{"sklcis", C("A1")}, {"lpopisetik", L(true)}, {"dat_spot", D(2026, 6, 1)}});
  addLine(*form, {{"sklcis", C("B2")}, {"lpopisetik", L(true)}});
  struct Case {
    const char* txtpozn;
    const char* b2note;
  } cases[] = {{"", ""}, {"Zloženie", "len poznámka"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.txtpozn);
    f.setting("s_txtpozn", C(c.txtpozn));
    // Runs once per case in the same form. Exactly three rows are expected both times, so the
    // cursor is built anew and not added to.
    form->vytvorpopisetik();
    ui::FormSession in(form.get());
    xb::Cursor& e = xb::session().need("etikpopis");
    std::vector<std::string> got;
    for (e.goTop(); !e.eof(); e.skip())
      got.push_back(xb::alltrim(e.get("skl_cislo").str()) + "|" + xb::alltrim(e.get("druh").str()) + "|" +
                    xb::dtoc(e.get("dat_spot").julian()) + "|" + xb::alltrim(e.get("poznamka").str()));
    // The rows come by item and then by date, and a line without a date prints the blank pattern
    // of dots. With "Zloženie" B2 falls back on its note, while A1 keeps its composition in both
    // cases.
    EXPECT_EQ(got, (std::vector<std::string>{"A1|Karta A1|01.05.2026|múka, voda", "A1|Karta A1|01.06.2026|múka, voda",
                                             std::string("B2|Karta B2|  .  .    |") + c.b2note}));
  }
  form->Release();
}

TEST(DocumentPrintButtons, TheDeliveryNoteNeedsAPartnerAndBothDropEmptyLines) {
  DocFirm f;
  f.card("A1", "001", 10);
  Recorded rec;
  rec.forms({"s_tldok"});
  auto form = openForm("V");
  fillLine(*form, "A1", 2);
  // The two lines to be dropped differ: this one has a quantity but no item, the next an item but
  // a zero quantity. Each of them alone is reason enough.
  addLine(*form, {{"druh", C("bez čísla")}, {"mnozstvo", N(1)}});
  addLine(*form, {{"sklcis", C("A1")}, {"mnozstvo", N(0)}});
  form->czahlavie = "  Hlavička  ";
  EXPECT_FALSE(form->cmddl_click());
  EXPECT_EQ(f.boxes().back().text, "Nezadali ste odberateľa...");
  EXPECT_EQ(f.boxes().back().title, "Tlač dokladu");
  EXPECT_TRUE(rec.calls.empty());
  // The partner is checked before the clean-up, so a refused print leaves all three lines in the
  // document.
  EXPECT_EQ(Lines(*form).size(), 3u);  // nothing printed, nothing removed
  form->Vyb_partner.txtprij.setValue(C("0041"));
  EXPECT_TRUE(form->cmddl_click());
  ASSERT_EQ(rec.calls.size(), 1u);
  EXPECT_EQ(rec.calls[0].second.size(), 2u);
  EXPECT_EQ(rec.calls[0].second[1].str(), "DL");
  EXPECT_EQ(Lines(*form).size(), 1u);
  // The header text is trimmed on the way to the print and handed on to fa, from where the printed
  // form can read it.
  EXPECT_EQ(form->czahlavie, "Hlavička");
  EXPECT_EQ(form->fa->txtzahlavie, "Hlavička");
  f.setting("s_tldlok", L(true));
  EXPECT_TRUE(form->cmddl_click());
  ASSERT_EQ(rec.calls.size(), 2u);
  // With s_tldlok on, the print form gets two more arguments, false and true; without it the call
  // stays at two.
  EXPECT_EQ(rec.calls[1].second.size(), 4u);
  EXPECT_FALSE(rec.calls[1].second[2].asBool());
  EXPECT_TRUE(rec.calls[1].second[3].asBool());
  form->typdokladu = "VY";
  EXPECT_TRUE(form->cmddoklad_click());
  // The document print passes the form's own typdokladu, where the delivery note passes the fixed
  // "DL".
  EXPECT_EQ(rec.calls[2].second[1].str(), "VY");
  form->Release();
  // An offer with lnerusnula keeps lines without an item and zero lines.
  auto offer = openForm("V");
  offer->lponuka_assign(true);
  fillLine(*offer, "A1", 0);
  addLine(*offer, {{"druh", C("text")}});
  // No partner has been entered and the print still goes through: the demand for a partner belongs
  // to the delivery note.
  EXPECT_TRUE(offer->cmddoklad_click());
  EXPECT_EQ(Lines(*offer).size(), 2u);
  offer->Release();
}

TEST(DocumentEdocuments, TheTemporaryListIsCountedAndDropped) {
  DocFirm f;
  sklprvyd* doc = nullptr;
  ui::registerForm("e_pictures", [&doc](const std::vector<Value>& a) {
    // The list adds one e-document to the cursor the document form names.
    EXPECT_TRUE(!a.empty() && a[0].asBool());
    if (doc) {
      // The document form switches ckluc to "ID_DL" just for the time of the list, so this has to
      // be checked while the list is being opened.
      EXPECT_EQ(doc->ckluc, "ID_DL");
      ui::FormSession in(doc);
      xb::Cursor& c = xb::session().need(doc->cdbfpicture);
      c.appendBlank();
      c.replace("kluc", C(doc->cklhodnota));
    }
    return std::make_shared<ui::Form>();
  });
  auto form = openForm("P");
  doc = form.get();
  form->fa->dod_list = "P410";
  form->cmdedok_click();
  form->cmdedok_click();
  // The cursor lives on between the two clicks, and the second adds to it instead of starting
  // again.
  EXPECT_DOUBLE_EQ(form->npocetdok, 2);
  EXPECT_EQ(form->Cmdedok.Caption, "e-Dok. (2)");
  EXPECT_EQ(form->ckluc, "skl_cislo");  // given back after the list
  // Switched on by hand, so that the click below has an enabled button and its switching off
  // afterwards is a real change.
  form->Cmddeledok.Enabled = true;
  form->Cmddeledok.Click();
  EXPECT_EQ(form->Cmdedok.Caption, "e-Dok.");
  EXPECT_FALSE(form->Cmddeledok.Enabled);
  {
    ui::FormSession in(form.get());
    EXPECT_FALSE(xb::session().used(form->cdbfpicture));
  }
  form->Release();
}

TEST(DocumentButtons, CloseLockBoxAndLayoutSwitches) {
  DocFirm f;
  auto form = openForm("V");
  form->Shnclass1.Click();
  EXPECT_FALSE(form->lclassic);
  form->Shclass1.Click();
  EXPECT_TRUE(form->lclassic);
  form->Chkuzamk.setValue(L(true));
  // The value is set from code, so the handler that a user's change would start is called
  // explicitly.
  form->Chkuzamk.InteractiveChange();
  EXPECT_TRUE(form->lbloksave);
  EXPECT_TRUE(form->Grid.ReadOnly);
  form->Chkuzamk.setValue(L(false));
  form->Chkuzamk.InteractiveChange();
  EXPECT_FALSE(form->Grid.ReadOnly);
  // Lines with an item: the close asks, No keeps the form.
  f.card("A1", "001", 1);
  fillLine(*form, "A1", 1);
  f.shown->answers.push_back(xb::mb::AnswerNo);
  // Set beforehand to tell the two closes apart: a declined one leaves the flag on, an accepted
  // one clears it. lvysl is set to true further down for the same reason.
  form->fa->luzsktlac = true;
  form->Cmdkoniec.Click();
  EXPECT_FALSE(form->released());
  EXPECT_TRUE(form->fa->luzsktlac);
  f.shown->answers.push_back(xb::mb::AnswerYes);
  f.shown->answers.push_back(xb::mb::AnswerYes);
  form->lvysl = true;
  form->Cmdkoniec.Click();
  EXPECT_TRUE(form->released());
  EXPECT_FALSE(form->lvysl);
  EXPECT_FALSE(form->fa->luzsktlac);
}

TEST(DocumentReaders, StartedOnActivationPolledEvery400msAndStopped) {
  DocFirm f;
  f.card("A1", "001", 10);
  {
    xb::SelectGuard keep;
    opendbf(Value::character("druh_skl"), Value::number(1));
    xb::Cursor& c = xb::session().need("druh_skl");
    // The card gets the code that the reader will send, since the scan finds the item by jkpov.
    if (c.hasField("jkpov") && c.locate("ALLTRIM(skl_cislo) == 'A1'")) c.replace("jkpov", C("8594000123456"));
    xb::session().closeTables();
  }
  // Two linked terminal ends stand in for a serial cable: what is written to one end arrives at
  // the other.
  PtyPair pty(f.path("tty-a"), f.path("tty-b"));
  ASSERT_TRUE(pty.ready());
  const std::string& a = pty.a;
  const std::string& b = pty.b;
  f.setting("s_scan", L(true));
  f.setting("s_scport", C(a));
  f.setting("e_rfscan", L(true));
  // The second reader gets a port that does not exist, so one activation covers a reader that
  // starts and one that fails.
  f.setting("e_rfport", C(f.path("no-such-port")));
  // Switched on before the form and its timer exist, so the 400 ms pass in the event loop without
  // waiting for them.
  xb::eventLoop().useVirtualTime(true);
  auto form = openForm("P");
  ASSERT_TRUE(form->Snimac && form->rfsnimac);
  EXPECT_EQ(form->Snimac->commport, a + ":");
  form->Activate();
  EXPECT_TRUE(form->Snimac->spust);
  EXPECT_FALSE(form->rfsnimac->spust);  // its port failed: off for the session
  EXPECT_FALSE(xb::vars().get("e_rfscan").asBool());
  EXPECT_EQ(form->Tmrsnimac.Interval, 400);
  {
    xb::os::SerialPort other;
    ASSERT_TRUE(other.open(b));
    ASSERT_TRUE(other.write("8594000123456\r"));
    // A real pause, because the bytes travel between the two ends in real time, whatever the
    // virtual clock says.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(cell(Lines(*form)[0], "sklcis"), "");  // nothing before the tick
  // 450 ms cover the first tick at 400 and stop short of the second at 800.
  xb::eventLoop().readEvents(450);
  Lines l(*form);
  EXPECT_EQ(cell(l[l.size() - 1], "jkpov"), "8594000123456");
  EXPECT_EQ(cell(l[l.size() - 1], "sklcis"), "A1");
  form->Deactivate();
  EXPECT_FALSE(form->Snimac->spust);
  EXPECT_EQ(form->Tmrsnimac.Interval, 0);
  // Active again: the open port serves without a second message.
  const size_t boxes = f.boxes().size();
  form->Activate();
  EXPECT_TRUE(form->Snimac->spust);
  EXPECT_EQ(f.boxes().size(), boxes);
  form->Deactivate();
  form->Release();
}

TEST(DocumentExportButton, TheCaptionChoosesTheRouteAndACancelledChoiceWritesNothing) {
  DocFirm f;
  f.card("A1", "001", 10);
  const std::string out = f.path("out");
  std::filesystem::create_directories(out);
  auto form = openForm("P");
  // The file is named after the number without its hyphen, so P-41 is looked for as P41.dbf below.
  form->fa->dod_list = "P-41";
  fillLine(*form, "A1", 3);
  ui::cmdcommandbutton& button = form->tlacidlo("Cmdexport");
  EXPECT_FALSE(button.Visible);
  EXPECT_EQ(button.Picture, "wzimport");
  // The caption is more than a label here: the click reads it to choose between export and import.
  button.Caption = "Export";
  std::string chosen;
  // The function returns the variable by its current content, so changing chosen later changes the
  // next choice. An empty text stands for a cancelled dialog.
  sklprvyd::vyberpriecinok = [&](const std::string&) { return chosen; };
  button.Click();  // cancelled
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(out) / "P41.dbf"));
  chosen = out;
  button.Click();
  const auto rows = xbtest::rowsOf((std::filesystem::path(out) / "P41.dbf").string());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_DOUBLE_EQ(rows[0].n("mnozstvo"), 3);
  bool ended = false;
  for (const auto& m : f.shown->shown) ended = ended || (m.kind == "WAIT" && m.text == "Export bol ukončený...");
  EXPECT_TRUE(ended);
  // "Import" reads the file back into a new document.
  auto next = openForm("P");
  ui::cmdcommandbutton& imp = next->tlacidlo("Cmdexport");
  imp.Caption = "Import";
  std::string file;
  sklprvyd::vybersubor = [&](const std::string&) { return file; };
  imp.Click();
  EXPECT_EQ(cell(Lines(*next)[0], "sklcis"), "");
  file = (std::filesystem::path(out) / "P41.dbf").string();
  imp.Click();
  Lines l(*next);
  // The imported line takes the place of the empty starting line instead of following it.
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(cell(l[0], "sklcis"), "A1");
  EXPECT_DOUBLE_EQ(num(l[0], "mnozstvo"), 3);
  next->Release();
  form->Release();
  // The order file and the EDI routes ask for their own kind of file; a
  // cancelled choice leaves the lines as they are.
  xb::createTableWithRows(f.path("partner.dbf"),
                          {xb::dbf::field("partner", 'C', 4), xb::dbf::field("prgimpobj", 'C', 3)},
                          {{C("0050"), C("EDI")}});
  struct Route {
    const char* name;
    std::function<void(sklprvyd&)> set;
    const char* kind;
  } routes[] = {{"an order", [](sklprvyd& t) { t.lobjed = true; }, "dbf"},
                {"an EDI partner", [](sklprvyd& t) { t.Vyb_partner.txtprij.setValue(C("0050")); }, "csv"}};
  for (const Route& r : routes) {
    SCOPED_TRACE(r.name);
    auto t = openForm("P");
    r.set(*t);
    t->tlacidlo("Cmdexport").Caption = "Import";
    std::vector<std::string> asked;
    // The argument is the kind of file the route wants. It is noted, and the empty result cancels
    // the choice, so the route is seen without a file being read.
    sklprvyd::vybersubor = [&](const std::string& kind) {
      asked.push_back(kind);
      return std::string();
    };
    t->tlacidlo("Cmdexport").Click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], r.kind);
    EXPECT_EQ(cell(Lines(*t)[0], "sklcis"), "");
    t->Release();
  }
  // The hooks are static and refer to variables of this test, so they must not outlive it.
  sklprvyd::vyberpriecinok = nullptr;
  sklprvyd::vybersubor = nullptr;
}

TEST(DocumentTobaccoButton, TheReportGetsTheFacilitiesAndASentReportIsKept) {
  DocFirm f;
  partners(f);
  {
    xb::SelectGuard keep;
    opendbf(Value::character("sklady"), Value::number(1));
    xb::Cursor& s = xb::session().need("sklady");
    if (!s.hasField("fid")) {
      // The column can be added just while the table is closed. The cursor taken before is gone
      // after that, so it is fetched again below.
      xb::session().closeTables();
      xb::dbf::alterTable(f.path("sklady.dbf"), {xb::dbf::addColumn(xb::dbf::field("fid", 'C', 20))});
      opendbf(Value::character("sklady"), Value::number(1));
    }
    xb::Cursor& t = xb::session().need("sklady");
    for (t.goTop(); !t.eof(); t.skip())
      t.replace("fid", C(xb::alltrim(t.get("sklad").str()) == "001" ? "FID-001" : "FID-002"));
    xb::session().closeTables();
  }
  Value answer = L(true);
  std::vector<std::string> seen;
  ui::registerForm("s_tabakttt", [&](const std::vector<Value>&) {
    // Read while the dialog is being opened, since the values have to be on the public fa before
    // the report form starts.
    auto pub = xb::vars().get("fa").obj();
    seen = {xb::propertyValue(pub, "ttt_fid_skl").str(), xb::propertyValue(pub, "ttt_eoid_part").str(),
            xb::propertyValue(pub, "ttt_fid_part").str()};
    auto dlg = std::make_shared<ui::Form>();
    // answer is captured by reference, so the one registration serves both halves of the test:
    // first a sent report, then one that was not sent.
    dlg->retval = answer;
    return dlg;
  });
  auto form = openForm("V");
  form->fa->sklad = "001";
  form->Vyb_partner.txtprij.setValue(C("0041"));
  form->Cmdtabak.Click();
  // The first value is the fid of warehouse 001, the other two are eoid and fid of partner 0041.
  EXPECT_EQ(seen, (std::vector<std::string>{"FID-001", "EO1", "FP1"}));
  EXPECT_TRUE(form->ltabakuzje);
  form->Release();
  answer = L(false);
  auto other = openForm("V");
  other->Cmdtabak.Click();
  EXPECT_FALSE(other->ltabakuzje);
  other->Release();
}
