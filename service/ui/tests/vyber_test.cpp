/*
 * Exercises three groups of controls against code lists written into a test firm folder. The
 * condition containers vyb_technik and vyb_garant turn a tick and a chosen code into one row of
 * pompodm, which the tests read back through rows(). The pickers derived from vybhodfilter look a
 * typed key up; their outcome is judged by retval, the description box, the status texts shown and
 * the forms the Opener recorded. cbodruhpol only offers a fixed list. Cursors live in the shared
 * session, so window() has to run before a container's Init, which reads podmienky and pompodm.
 */
#include "service/ui/vyber.h"

#include <filesystem>

#include "frame/opendbf.h"
#include "service/ui/tests/servis_ui_support.h"
#include "xbase/data/session.h"
#include "xbase/expr/expr.h"

namespace trav {
namespace {

using namespace servisui;

// These are exactly the fields vytvorvyraz replaces, so a field added there has to be added here
// too.
constexpr const char* kPompodm =
    "pouzit L, pole C(20), objekt C(30), kod C(20), hodnota C(20), operator C(5), nazovpola C(30), "
    "podm_fox C(100), podm_slk C(60)";

// v_garant is stored as G9, G1, G5 with poradie 3, 1, 2, so stored order and sorted order differ.
// The code O'K is there to test the quoting of an apostrophe in a condition.
struct FilterFirm : Firm {
  FilterFirm() {
    makeRows(path("v_technik.dbf"), {F("id_technik", 'C', 5), F("technik", 'C', 20)},
             {{{"id_technik", C("01")}, {"technik", C("Horák")}},
              {{"id_technik", C("07")}, {"technik", C("Novák")}},
              {{"id_technik", C("O'K")}, {"technik", C("Okál")}}});
    makeRows(path("v_garant.dbf"), {F("id_garant", 'C', 5), F("oznacenie", 'C', 20), F("poradie", 'N', 3)},
             {{{"id_garant", C("G9")}, {"oznacenie", C("Deviaty")}, {"poradie", N(3)}},
              {{"id_garant", C("G1")}, {"oznacenie", C("Prvý")}, {"poradie", N(1)}},
              {{"id_garant", C("G5")}, {"oznacenie", C("Piaty")}, {"poradie", N(2)}}});
  }
  // The condition window's cursor and its catalogue standing on `kod`.
  void window(const std::string& kod, const std::vector<Cells>& used = {}) {
    xb::Cursor& p = xb::session().createCursor("podmienky", xb::parseFieldList("kod C(20), pole C(20), nazov C(30)"));
    p.appendBlank();
    // pole says ID_X, unlike the names the containers are built with, so a finished condition
    // starting with ID_TECHPR proves that the constructor's field name is used.
    p.replace({{"kod", C(kod)}, {"pole", C("ID_X")}, {"nazov", C("Podmienka")}});
    xb::Cursor& c = xb::session().createCursor("pompodm", xb::parseFieldList(kPompodm));
    for (const auto& r : used) {
      c.appendBlank();
      for (const auto& [k, v] : r) c.replace(k, v);
    }
  }
  // The live rows of pompodm.
  std::vector<std::map<std::string, Value>> rows() {
    std::vector<std::map<std::string, Value>> out;
    xb::Cursor& c = xb::session().need("pompodm");
    for (c.goTop(); !c.eof(); c.skip(1)) {
      // deleteCurrent only marks a row, so a cleared condition can still be met in the scan and is
      // left out here. The scan also leaves the cursor at its end.
      if (c.deleted()) continue;
      std::map<std::string, Value> r;
      for (const auto& fd : c.fields()) r[xb::lower(fd.name)] = c.get(fd.name);
      out.push_back(r);
    }
    return out;
  }
};

// Chooses the list row whose bound code is `code`.
void choose(ui::ListControl& l, const std::string& code) {
  // List rows count from 1. chooseRow acts like a choice by the user and sets off the container's
  // change handler, which rewrites the condition row. FAIL ends only this helper, not the calling
  // test.
  for (int i = 1; i <= l.ListCount(); ++i)
    if (str(l.boundValue(i)) == code) return l.chooseRow(i);
  FAIL() << "no row " << code;
}

TEST(ServisFilter, TickedContainersWriteOneConditionRowAndClearingDeletesIt) {
  struct Case {
    std::shared_ptr<vyb_podm> box;
    const char* kod;
    const char* code;
    const char* pole;
    const char* fox;
    const char* slk;
  } cases[] = {{std::make_shared<vyb_technik>(), "TECHPR", "07", "ID_TECHPR", "ID_TECHPR='07'", "Pr. technik  07"},
               {std::make_shared<vyb_garant>(), "GARANT", "G1", "ID_GARANT", "ID_GARANT='G1'", "Garant  G1"}};
  for (auto& k : cases) {
    FilterFirm f;
    f.window(k.kod);
    vyb_podm& box = *k.box;
    ASSERT_TRUE(box.Init(40, "vyb1")) << k.kod;
    EXPECT_EQ(box.Name, "vyb1");
    EXPECT_EQ(box.Top, 40);
    EXPECT_EQ(box.Left, 12);
    EXPECT_EQ(box.cident, xb::lower(k.kod));
    EXPECT_FALSE(box.Chkciaktivny.checked());
    EXPECT_FALSE(box.Cbosklad.Enabled);
    // The tick alone already writes a row, for the code 01 or G1 that the filled list preselects;
    // choose then rewrites the same row with k.code.
    box.Chkciaktivny.toggle();
    EXPECT_TRUE(box.Cbosklad.Enabled);
    choose(box.Cbosklad, k.code);
    box.LostFocus();
    box.vytvorvyraz();  // two lookups, one row
    auto rows = f.rows();
    ASSERT_EQ(rows.size(), 1u) << k.kod;
    auto& r = rows[0];
    EXPECT_TRUE(r["pouzit"].asBool());
    EXPECT_EQ(str(r["pole"]), k.pole);
    EXPECT_EQ(str(r["objekt"]), "vyb1");
    EXPECT_EQ(str(r["kod"]), box.cident);
    EXPECT_EQ(str(r["hodnota"]), k.code);
    EXPECT_EQ(str(r["operator"]), "=");
    EXPECT_EQ(str(r["podm_fox"]), k.fox);
    EXPECT_EQ(str(r["podm_slk"]), k.slk);
    box.Chkciaktivny.toggle();
    EXPECT_FALSE(box.Cbosklad.Enabled);
    EXPECT_TRUE(f.rows().empty()) << k.kod;
    box.Chkciaktivny.toggle();  // ticked again: a row again, still one
    EXPECT_EQ(f.rows().size(), 1u);
  }
}

// v_technik has no sort field and keeps its stored order. v_garant is sorted by poradie: G9 with 3
// moves from first to last. The shown text is code, blank, name, while Value is the bare code.
TEST(ServisFilter, ListsComeInStoredOrderOrByPoradieWithTheFirstRowChosen) {
  FilterFirm f;
  vyb_technik t;
  vyb_garant g;
  ASSERT_TRUE(t.Init());
  ASSERT_TRUE(g.Init());
  ASSERT_EQ(t.Cbosklad.ListCount(), 3);
  EXPECT_EQ(t.Cbosklad.List(2, 1), "07 Novák");
  EXPECT_EQ(str(t.Cbosklad.Value), "01");
  EXPECT_EQ(g.Cbosklad.List(1, 1), "G1 Prvý");
  EXPECT_EQ(g.Cbosklad.List(2, 1), "G5 Piaty");
  EXPECT_EQ(g.Cbosklad.List(3, 1), "G9 Deviaty");
  EXPECT_EQ(str(g.Cbosklad.Value), "G1");
  EXPECT_EQ(g.Cbosklad.StatusBarText, "Vyberte garanta");
  EXPECT_EQ(t.Chkciaktivny.Caption, "Pr. technik");
  EXPECT_EQ(g.Chkciaktivny.Caption, "Garant");
  // Outside a condition window no catalogue row is read.
  EXPECT_FALSE(t.lcizapispompod);
  EXPECT_EQ(t.cident, "");
}

TEST(ServisFilter, WithoutTheConditionCursorNothingHappens) {
  FilterFirm f;
  f.window("TECHPR");
  vyb_technik t;
  ASSERT_TRUE(t.Init(10, "vybt"));
  // The cursor is closed after Init, so only the later writes meet its absence. vytvorvyraz must
  // then return quietly and not create the cursor anew.
  xb::session().closeAlias("pompodm");
  t.Chkciaktivny.toggle();
  t.vytvorvyraz();
  EXPECT_FALSE(xb::session().used("pompodm"));
}

TEST(ServisFilter, InitOverAUsedRowTicksTheBoxAndPreselectsTheCode) {
  FilterFirm f;
  // The stored value is padded on both sides; Init trims it before selecting, so " 07 " still
  // finds 07.
  f.window("TECHPR", {{{"pouzit", L(true)}, {"kod", C("techpr")}, {"hodnota", C(" 07 ")}}});
  auto host = std::make_shared<Host>();
  host->filter = "pompodm";
  vyb_technik t;
  t.host = host;
  ASSERT_TRUE(t.Init(10, "vybt"));
  EXPECT_TRUE(t.Chkciaktivny.checked());
  EXPECT_TRUE(t.Cbosklad.Enabled);
  EXPECT_EQ(str(t.Cbosklad.Value), "07");
  // A row of another code, or one not in use, leaves the box clear.
  FilterFirm g;
  // Each row fails one half of the test Init makes: the first has the right code but pouzit false,
  // the second is in use under garant. The list then keeps its first row, 01.
  g.window("TECHPR", {{{"pouzit", L(false)}, {"kod", C("techpr")}, {"hodnota", C("07")}},
                      {{"pouzit", L(true)}, {"kod", C("garant")}, {"hodnota", C("07")}}});
  vyb_technik u;
  ASSERT_TRUE(u.Init(10, "vybu"));
  EXPECT_FALSE(u.Chkciaktivny.checked());
  EXPECT_EQ(str(u.Cbosklad.Value), "01");
}

TEST(ServisFilter, ACodeWithAnApostropheGivesAConditionMatchingThatCodeAlone) {
  FilterFirm f;
  f.window("TECHPR");
  vyb_technik t;
  ASSERT_TRUE(t.Init(10, "vybt"));
  t.Chkciaktivny.toggle();
  choose(t.Cbosklad, "O'K");
  auto rows = f.rows();
  ASSERT_EQ(rows.size(), 1u);
  const std::string fox = str(rows[0]["podm_fox"]);
  EXPECT_EQ(fox, "ID_TECHPR=\"O'K\"");
  xb::Cursor& z = xb::session().createCursor("zak", xb::parseFieldList("id_techpr C(5)"));
  // The near values O, K and OK would reveal a condition that dropped the apostrophe or ended the
  // literal at it.
  for (const char* v : {"O'K", "O", "K", "OK", "07"}) {
    z.appendBlank();
    z.replace("id_techpr", C(v));
  }
  z.setFilter(fox);
  std::vector<std::string> hit;
  for (z.goTop(); !z.eof(); z.skip(1)) hit.push_back(str(z.get("id_techpr")));
  EXPECT_EQ(hit, std::vector<std::string>{"O'K"});
  // Both quotes in a code: brackets; all three: the apostrophe spelled out.
  EXPECT_EQ(t.podm_fox("A'\"B"), "ID_TECHPR=[A'\"B]");
  // With ', " and ] all in the code no single delimiter is left, so it becomes
  // ID_TECHPR='A'+CHR(39)+'"]'. Here the effect is checked, by filtering, rather than the text.
  const std::string all = t.podm_fox("A'\"]");
  z.appendBlank();
  z.replace("id_techpr", C("A'\"]"));
  z.setFilter(all);
  hit.clear();
  for (z.goTop(); !z.eof(); z.skip(1)) hit.push_back(str(z.get("id_techpr")));
  EXPECT_EQ(hit, std::vector<std::string>{"A'\"]"}) << all;
}

TEST(ServisCombo, KindsOfItemsAreOfferedWithTheirLetters) {
  Firm f;
  cbodruhpol c;
  ASSERT_TRUE(c.Init());
  const std::vector<std::pair<std::string, std::string>> want = {{"Materiál", "M"},   {"Práca", "X"},
                                                                 {"Prepravné", "P"},  {"Pr. paušál", "S"},
                                                                 {"Rýchlosť", "R"},   {"DIRA", "I"}};
  ASSERT_EQ(c.ListCount(), int(want.size()));
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(c.List(int(i + 1), 1), want[i].first);
    EXPECT_EQ(str(c.boundValue(int(i + 1))), want[i].second);
  }
  c.selectValue(C("S"));
  EXPECT_EQ(c.ListIndex(), 4);
  c.chooseRow(2);
  EXPECT_EQ(str(c.Value), "X");
}

// Device types: F1 and F2 fiscal registers, T1 and T2 other devices.
struct TypFirm : Firm {
  std::shared_ptr<Opener> opener = std::make_shared<Opener>();
  TypFirm() {
    // The rows are stored T2, F1, T1, F2, so stored order differs from the order of the typ tag,
    // F1, F2, T1, T2.
    tableWithTag(*this, "v_typy", {F("typ", 'C', 10), F("druh", 'C', 30), F("lfiserp", 'L', 1)},
                 {{{"typ", C("T2")}, {"druh", C("Tlačiareň")}, {"lfiserp", L(false)}},
                  {{"typ", C("F1")}, {"druh", C("Pokladnica")}, {"lfiserp", L(true)}},
                  {{"typ", C("T1")}, {"druh", C("Váha")}, {"lfiserp", L(false)}},
                  {{"typ", C("F2")}, {"druh", C("Pokladnica 2")}, {"lfiserp", L(true)}}},
                 "typ", "typ");
    ui::setFormOpener(opener);
  }
  std::vector<xb::TestPresenter::Shown> waits() const {
    std::vector<xb::TestPresenter::Shown> out;
    for (const auto& s : shown->shown)
      if (s.kind == "WAIT") out.push_back(s);
    return out;
  }
};

TEST(ServisVybTyp, FiscalOnlyRefusesOtherTypesWithTheStatusTextAndKeepsTheFilter) {
  TypFirm f;
  ASSERT_TRUE(opendbf("v_typy"));
  // This filter belongs to whoever opened the code list: validhodn narrows the list with its own
  // cpfilter for the lookup and has to put this one back, also when it finds nothing.
  xb::session().need("v_typy").setFilter("typ <> 'ZZ'");
  vyb_typ p;
  p.cozobraz = "F";
  p.txtprij.setValue(C("F1"));
  p.validhodn(false);
  EXPECT_TRUE(p.retval);
  EXPECT_TRUE(p.lcivybrane);
  EXPECT_EQ(str(p.txtpopis.Value), "Pokladnica");
  EXPECT_TRUE(p.cmddetail.Enabled);

  p.txtprij.setValue(C("T1"));
  p.validhodn(false);
  EXPECT_FALSE(p.retval);
  EXPECT_FALSE(p.lcivybrane);
  EXPECT_FALSE(p.cmddetail.Enabled);
  EXPECT_EQ(str(p.txtpopis.Value), "");
  auto w = f.waits();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].text, "Typ 'T1' sa v číselníku nenachádza...");
  EXPECT_TRUE(w[0].nowait);
  EXPECT_TRUE(f.boxes().empty());
  EXPECT_TRUE(f.opener->calls.empty());  // lautvyber is off
  EXPECT_EQ(xb::session().need("v_typy").filter(), "typ <> 'ZZ'");

  // "N": only the other types.
  p.cozobraz = "N";
  // txtprij still holds T1. cpfilter is worked out anew on each validhodn, so the key refused a
  // moment ago is now accepted.
  p.validhodn(false);
  EXPECT_TRUE(p.retval);
  EXPECT_EQ(str(p.txtpopis.Value), "Váha");
  // A key that merely begins a code is no match.
  p.cozobraz = "";
  p.txtprij.setValue(C("F"));
  p.validhodn(false);
  EXPECT_FALSE(p.retval);
  EXPECT_EQ(xb::session().need("v_typy").filter(), "typ <> 'ZZ'");
  EXPECT_EQ(xb::session().need("v_typy").order(), "");
}

TEST(ServisVybTyp, ARefreshWithAnUnknownKeyShowsNothingAndAnEmptyKeyClears) {
  TypFirm f;
  ASSERT_TRUE(opendbf("v_typy"));
  xb::session().need("v_typy").setFilter("druh <> 'X'");
  vyb_typ p;
  p.cozobraz = "F";
  p.txtprij.setValue(C("F2"));
  p.validhodn(true);
  EXPECT_TRUE(p.retval);
  EXPECT_EQ(str(p.txtpopis.Value), "Pokladnica 2");
  p.txtprij.setValue(C("QQ"));
  p.validhodn(true);
  EXPECT_FALSE(p.retval);
  // The argument true asks for a quiet refresh: an unknown key sets retval false but leaves the
  // text of F2 standing and neither reports nor opens a form.
  EXPECT_EQ(str(p.txtpopis.Value), "Pokladnica 2");
  EXPECT_TRUE(f.waits().empty());
  EXPECT_TRUE(f.opener->calls.empty());
  // Even a refresh that found nothing gives the code list its filter back.
  EXPECT_EQ(xb::session().need("v_typy").filter(), "druh <> 'X'");
  p.txtprij.setValue(C(""));
  p.validhodn(false);
  EXPECT_EQ(str(p.txtpopis.Value), "");
  EXPECT_TRUE(f.waits().empty());
}

TEST(ServisVybTyp, AutomaticChoiceOpensTheFormAtTheNearestCodeOrTheFirstRow) {
  TypFirm f;
  std::vector<std::string> at;
  f.opener->onOpen = [&](const std::string& name) {
    xb::Cursor& c = xb::session().need("v_typy");
    at.push_back(name + ":" + (c.eof() ? std::string("EOF") : str(c.get("typ"))));
  };
  vyb_typ p;
  p.lautvyber = true;
  // T1 is the first code beginning with T. No code begins with Q or A, so both get the first row
  // in tag order, F1. The Opener answers false here, yet retval stays true: opening the form is
  // enough.
  for (const char* key : {"T", "Q", "A"}) {
    p.txtprij.setValue(C(key));
    p.validhodn(false);
    EXPECT_TRUE(p.retval) << key;
    EXPECT_TRUE(p.cmddetail.Enabled) << key;
  }
  EXPECT_EQ(at, (std::vector<std::string>{"v_typhl:T1", "v_typhl:F1", "v_typhl:F1"}));
  EXPECT_TRUE(f.waits().empty());
  // The choose form hands back a code: it is taken and looked up.
  f.opener->answers["v_typhl"] = C("T2");
  // T alone matches no code, so the form opens and its answer T2 is written to txtprij and looked
  // up in turn, which fills the description.
  p.txtprij.setValue(C("T"));
  p.validhodn(false);
  EXPECT_EQ(str(p.txtprij.Value), "T2");
  EXPECT_EQ(str(p.txtpopis.Value), "Tlačiareň");
  EXPECT_TRUE(p.lcivybrane);
}


TEST(ServisVybTyp, AutomaticChoiceOnACodeListWithoutItsTagChoosesAndMakesNoIndex) {
  Firm f;
  auto opener = std::make_shared<Opener>();
  ui::setFormOpener(opener);
  makeRows(f.path("v_typy.dbf"), {F("typ", 'C', 10), F("druh", 'C', 30), F("lfiserp", 'L', 1)},
           {{{"typ", C("T2")}, {"druh", C("Tlačiareň")}, {"lfiserp", L(false)}},
            {{"typ", C("F1")}, {"druh", C("Pokladnica")}, {"lfiserp", L(true)}},
            {{"typ", C("T1")}, {"druh", C("Váha")}, {"lfiserp", L(false)}}});
  // The file's bytes are kept for comparison, so that even a change of the header would be
  // noticed; the missing .cdx shows that no index was built on the side.
  const std::string before = xbtest::readFile(f.path("v_typy.dbf"));
  std::vector<std::string> at;
  opener->onOpen = [&](const std::string& name) {
    xb::Cursor& c = xb::session().need("v_typy");
    at.push_back(name + ":" + (c.eof() ? std::string("EOF") : str(c.get("typ"))));
  };
  vyb_typ p;
  p.lautvyber = true;
  // Without a tag T still lands on T1, the lowest code beginning with T although T2 is stored
  // first, while Q falls back to the first stored row, T2.
  for (const char* key : {"T", "Q", "F"}) {
    p.txtprij.setValue(C(key));
    p.validhodn(false);
    EXPECT_TRUE(p.retval) << key;
  }
  EXPECT_EQ(at, (std::vector<std::string>{"v_typhl:T1", "v_typhl:T2", "v_typhl:F1"}));
  EXPECT_TRUE(f.boxes().empty());
  xb::session().closeAlias("v_typy");
  EXPECT_EQ(xbtest::readFile(f.path("v_typy.dbf")), before);
  EXPECT_FALSE(std::filesystem::exists(f.path("v_typy.cdx")));
}

TEST(ServisPickers, EachPickerLooksItsKeyUpInItsCodeList) {
  Firm f;
  auto opener = std::make_shared<Opener>();
  ui::setFormOpener(opener);
  tableWithTag(f, "v_kateg", {F("skupina", 'C', 5), F("text", 'C', 20)},
               {{{"skupina", C("K2")}, {"text", C("Chladničky")}}, {{"skupina", C("K1")}, {"text", C("Práčky")}}},
               "skupina", "skupina");
  tableWithTag(f, "mrt_phil", {F("model_numb", 'C', 20)}, {{{"model_numb", C("HD9200")}}}, "model_numb", "model_numb");
  makeRows(f.path("s_vozidlo.dbf"), {F("vyr_cislo", 'C', 17), F("spz", 'C', 10), F("typ", 'C', 20)},
           {{{"vyr_cislo", C("VIN2")}, {"spz", C("BA111AA")}, {"typ", C("Octavia")}},
            {{"vyr_cislo", C("VIN1")}, {"spz", C("NR222BB")}, {"typ", C("Fabia")}}});
  {
    // s_vozidlo serves two pickers, one by vyr_cislo and one by spz, so it gets two tags, which
    // tableWithTag with its single tag cannot give.
    xb::UseOptions o;
    o.table = f.path("s_vozidlo.dbf");
    o.exclusive = true;
    xb::Cursor& c = xb::session().use(o);
    xb::indexOn(c, "vyr_cislo", "vyr_cislo");
    xb::indexOn(c, "spz", "spz");
    xb::session().closeAlias("s_vozidlo");
  }
  struct Case {
    std::shared_ptr<ui::vybhodfilter> p;
    const char* key;
    const char* shown;  // nullptr: the description box is hidden
    const char* missing;
    const char* form;   // opened at once for a missing key, nullptr: a status text
  } cases[] = {
      {std::make_shared<vyb_kateg>(), "K1", "Práčky", "K9", nullptr},
      {std::make_shared<vyb_mmodel>(), "HD9200", nullptr, "HD1", "v_masterhl"},
      {std::make_shared<vyb_vozidla>(), "VIN1", "Fabia", "VIN", "v_auta"},
      {std::make_shared<vyb_spz>(), "NR222BB", "NR222BB", "XX1", nullptr},
  };
  for (auto& k : cases) {
    ui::vybhodfilter& p = *k.p;
    EXPECT_TRUE(p.lvalidkluc);
    p.txtprij.setValue(C(k.key));
    p.validhodn(false);
    EXPECT_TRUE(p.retval) << k.key;
    EXPECT_TRUE(p.lcivybrane) << k.key;
    EXPECT_EQ(p.txtpopis.Visible, k.shown != nullptr) << k.key;
    if (k.shown) EXPECT_EQ(str(p.txtpopis.Value), k.shown) << k.key;
    // Both the recorded calls and the count of messages are taken afresh, so the checks below see
    // only what the missing key caused.
    opener->calls.clear();
    const size_t before = f.shown->shown.size();
    p.txtprij.setValue(C(k.missing));
    p.validhodn(false);
    // The pickers with lautvyber set open their form and report success; VIN does so although VIN1
    // and VIN2 begin with it. The others refuse the key with a status text and open nothing.
    if (k.form) {
      ASSERT_EQ(opener->calls.size(), 1u) << k.missing;
      EXPECT_EQ(opener->calls[0].name, k.form);
      EXPECT_TRUE(p.retval);
    } else {
      EXPECT_TRUE(opener->calls.empty()) << k.missing;
      EXPECT_FALSE(p.retval);
      ASSERT_EQ(f.shown->shown.size(), before + 1) << k.missing;
      EXPECT_NE(f.shown->shown.back().text.find("'" + std::string(k.missing) + "' sa v číselníku nenachádza..."),
                std::string::npos);
    }
  }
  EXPECT_EQ(cases[0].p->Lblpopis.Caption, "Skupina");
  EXPECT_EQ(cases[3].p->txtprij.Format, "!");
  EXPECT_EQ(cases[1].p->txtprij.MaxLength, 20);
  EXPECT_EQ(cases[3].p->cparamdrag, "txtspz");
}

}  // namespace
}  // namespace trav
