// The small stock forms on a DBF firm on disk: the terminal exchange form
// (the user's terminals, the settings handed to the terminal component,
// the document sent in parts, the EAN codes fetched and matched to cards),
// and the EAN review writing the marked codes into the cards.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "books/udajefaktury.h"
#include "devices/components.h"
#include "documents/ean_completion.h"
#include "documents/recent_issues.h"
#include "documents/terminal_exchange.h"
#include "documents/tests/small_forms_support.h"
#include "ui/model/registry.h"
#include "xbase/os/files.h"
#include "xbase/testing/child_holding.h"
#include "xbase/ui/events.h"

namespace {

using namespace trav;
using namespace trav::doctest;
using namespace trav::smalltest;

TEST(TerminalExchange, TheUserSeesTheTerminalsOfHisInitialsOrNoneWithAStop) {
  TerminalFirm f;
  // With the initials JK the first row matches through its list and the third because its list is
  // empty; the second names only AB. That gives the two items checked below.
  terminals(f, {{1, "Predajňa", "EA602", "JK,MM"}, {2, "Sklad", "EA602", "AB"}, {3, "Rampa", "EA602", ""}});
  auto form = openExchange(C("SKV"), C("2"));
  ASSERT_TRUE(form);
  const auto& items = form->Listpokl.Olelist.items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(xb::alltrim(items[0].details.at(0)), "Predajňa");
  EXPECT_EQ(xb::alltrim(items[1].details.at(0)), "Rampa");
  EXPECT_EQ(form->Listpokl.Olelist.columns.at(0).caption, "Č. mt.");
  form->Release();

  // The service login sees every terminal, but only when the setting names one.
  f.setting("e_servislogin", C("jkovac"));
  form = openExchange(C("SKV"), C("2"));
  ASSERT_TRUE(form);
  EXPECT_EQ(form->Listpokl.Olelist.items.size(), 3u);
  form->Release();
  // Setting and login are now both blank, so a plain comparison would find them equal and show
  // three terminals. Only Rampa, which has no user list, may remain.
  f.setting("e_servislogin", C(""));
  f.app->cuserinicname = "";
  f.app->cuserloginname = "";
  form = openExchange(C("SKV"), C("2"));
  ASSERT_TRUE(form);
  EXPECT_EQ(form->Listpokl.Olelist.items.size(), 1u) << "an empty login is no service login";
  form->Release();

  // Nobody's terminal: a stop, no form, false.
  f.app->cuserinicname = "ZZ";
  // The table is written anew without Rampa, since a terminal with an empty list would be open to
  // ZZ as well and the refusal would never come.
  terminals(f, {{1, "Predajňa", "EA602", "JK,MM"}});
  // Earlier openings share the same list of shown boxes; clearing it makes the count of one below
  // belong to this call.
  f.shown->shown.clear();
  // Opened through the registry by name, as the refusal has to come back as a false result and not
  // just as a form that fails to show.
  auto r = ui::doForm("s_mobkom", {C("SKV"), C("2")});
  ASSERT_TRUE(r);
  EXPECT_FALSE(ui::resultTrue(r));
  auto b = f.boxes();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].text, "Nemáte prístup k žiadnemu mobilnému zariadeniu...");
  EXPECT_EQ(b[0].title, "Komunikácia s mobilnými zariadeniami");
  // The type also carries the button bits; the mask 0x70 leaves the icon bits for the comparison.
  EXPECT_EQ(b[0].type & 0x70, xb::mb::IconStop);
  EXPECT_EQ(xb::forms().count(), 0u);
}

TEST(TerminalExchange, TheChosenTerminalsSettingsGoToTheComponent) {
  TerminalFirm f;
  // A price level that is blank or "0" falls back to 1, while "3" passes through unchanged. Both
  // the component's property and the form's own field must agree.
  struct Case {
    const char* level;
    double sent;
  };
  for (Case c : {Case{"", 1}, Case{"0", 1}, Case{"3", 3}}) {
    SCOPED_TRACE(c.level);
    Terminal t;
    t.cenuroven = c.level;
    t.rezim = "ZX";
    terminals(f, {t});
    auto form = openExchange(C("SKV"), C("2"));
    ASSERT_TRUE(form);
    EXPECT_DOUBLE_EQ(form->oa->get("ncenuroven").toDouble(), c.sent);
    EXPECT_DOUBLE_EQ(form->n_curoven, c.sent);
    EXPECT_EQ(form->oa->get("apikey").str(), "kluc123");
    EXPECT_EQ(form->oa->get("sklad").str(), "001");
    EXPECT_EQ(form->oa->get("doctype").str(), "2");
    EXPECT_EQ(form->oa->get("showprice").str(), "true");
    EXPECT_TRUE(form->oa->get("lzakazka").asBool());
    EXPECT_TRUE(form->Cmdzakazky.Visible) << "the terminal works with job orders";
    EXPECT_TRUE(form->Cmdoklad.Visible);
    EXPECT_FALSE(form->Cmdkom.Visible);
    // In document mode the send button takes the place of the hidden cards button, so the two must
    // share one position.
    EXPECT_EQ(form->Cmdoklad.Top, form->Cmdkom.Top);
    form->Release();
  }
  // The password reaches the component and nothing the user sees.
  EXPECT_EQ(f.unit->get("loginpass").str(), "tajneheslo");
  // Covers the boxes of all three openings above, as the list is not cleared between them.
  for (const auto& s : f.shown->shown) EXPECT_EQ(s.text.find("tajneheslo"), std::string::npos) << s.text;

  // An EA600 terminal gets the android component, with the document type.
  Terminal a;
  // The terminal type selects the component class. Only the uniand maker is replaced by the firm,
  // so this opening does not touch the recording unit.
  a.typ = "EA600";
  terminals(f, {a});
  auto form = openExchange(C("SKV"), C("1"));
  ASSERT_TRUE(form);
  EXPECT_EQ(form->oa->className(), "android");
  EXPECT_EQ(form->oa->get("doctype").str(), "1");
  EXPECT_EQ(form->oa->get("loginname").str(), "mt1");
  form->Release();
}

TEST(TerminalExchange, AComponentWithoutTheOptionalSettingsSkipsThemSilently) {
  TerminalFirm f;
  terminals(f, {Terminal{}});
  // Replaces the firm's recording maker with a bare object that lacks, among others, `showprice`
  // and `lzakazka`. Each property starts as "nic", so an untouched one can be told from one the
  // form has set.
  setDeviceMaker("unitech", "uniand", [] {
    auto o = std::make_shared<xb::Object>();
    for (const char* p : {"doctype", "rozvoz", "configtype", "loginname", "loginpass", "apikey", "ncenuroven", "lenean",
                          "lpartean", "location_col", "sklad", "lsendprint", "llocreg", "pskupina"})
      o->addProperty(p, C("nic"));
    return o;
  });
  f.shown->shown.clear();
  auto form = openExchange(C("SKV"), C("2"));
  ASSERT_TRUE(form);
  EXPECT_EQ(form->oa->get("loginname").str(), "mt1");
  // `pskupina` does exist on the object, yet keeps its starting value: the settings are handed
  // over in sequence, and the first missing property ends the sequence without a message. The
  // order of those assignments therefore matters.
  EXPECT_EQ(form->oa->get("pskupina").str(), "nic") << "what follows the missing setting is left out";
  EXPECT_TRUE(f.boxes().empty());
  form->Release();
}

// `pocpol` is the terminal's limit of lines per send, with 0 for no limit. `lines` counts the
// document's rows including the work item, `answer` is what every send returns, and `result` is
// what the form must return.
struct DocumentCase {
  double pocpol;
  size_t lines;
  bool answer;
  std::vector<RecordingTerminal::Send> sends;
  bool result;
};

// Work items are left out before the lines are counted and sorted by `druh`. Five rows give E, C,
// A, D, F; without the work item A they become C, D, E, F, which a limit of two splits into C, D
// and E, F. With six rows B joins them and F is left alone in a third part. With three rows only C
// and E remain, which fit into one part, so no split takes place.
TEST(TerminalExchange, TheDocumentGoesInPartsOfTheTerminalsSize) {
  const std::vector<DocumentCase> cases = {
      // Four lines besides the work item, parts of two: two full parts.
      {2, 5, false, {{"V__X1__1", {"C", "D"}}, {"V__X1__2", {"E", "F"}}}, true},
      // Three parts, the last one short.
      {2, 6, true, {{"V__X1__1", {"B", "C"}}, {"V__X1__2", {"D", "E"}}, {"V__X1__3", {"F"}}}, true},
      // At most one part: sent under the document's own number, its answer kept.
      {2, 3, false, {{"V1", {"C", "E"}}}, false},
      {0, 6, true, {{"V1", {"B", "C", "D", "E", "F"}}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.pocpol) + "/" + std::to_string(c.lines));
    TerminalFirm f;
    Terminal t;
    t.pocpol = c.pocpol;
    terminals(f, {t});
    // The split case with a false answer still expects a true result, while the unsplit one
    // returns the false answer. Together they pin that the answer counts only for a document sent
    // whole.
    f.unit->answer = c.answer;
    auto fa = std::make_shared<udajefaktury>();
    fa->set("dod_list", C("V1"));
    // Parts are numbered from this temporary number, giving V__X1__1, V__X1__2 and so on, while a
    // document sent whole goes out as V1.
    fa->set("dod_list_tmp", C("V__X1"));
    // The form and the recording terminal both find the document through the public variable `fa`,
    // so it must exist before the button is pressed.
    xb::vars().declarePublic("fa").value = Value::object(fa);
    xb::Cursor& skv = xb::session().createCursor(
        "skv", xb::parseFieldList("sklcis C(6), jkpov C(14), druh C(40), mnozstvo N(10,3), mer_jed C(3), praca L"));
    // Deliberately unsorted, so the alphabetical order in the recorded parts can only come from
    // the form.
    const char* names[] = {"E", "C", "A", "D", "F", "B"};
    // `i` and `put` advance together, and a case may ask for at most the six names listed.
    for (size_t i = 0, put = 0; put < c.lines; ++i) {
      const bool work = std::string(names[i]) == "A";
      skv.appendRow(xb::Row().set("sklcis", C(std::to_string(i))).set("druh", C(names[i])).set("praca", L(work)));
      ++put;
    }
    auto form = openExchange(C("SKV"), C("2"));
    ASSERT_TRUE(form);
    form->Cmdoklad.press();
    ASSERT_EQ(f.unit->sends.size(), c.sends.size());
    for (size_t i = 0; i < c.sends.size(); ++i) {
      EXPECT_EQ(f.unit->sends[i].dod_list, c.sends[i].dod_list);
      EXPECT_EQ(f.unit->sends[i].druh, c.sends[i].druh);
    }
    EXPECT_TRUE(form->released());
    // The form has already released itself; Unload still gives the result it closed with.
    EXPECT_EQ(form->Unload().asBool(), c.result);
    // Holds in all four cases: the last part's suffix must not stay in `dod_list`, and the
    // document sent whole as V1 ends with the temporary number too.
    EXPECT_EQ(xb::alltrim(fa->get("dod_list").str()), "V__X1");
    EXPECT_FALSE(xb::session().used("_skv"));
  }
}

// Three codes are fetched. The first arrives with the unknown card 000099, but the extra EANs
// assign it to 000012 with quantity 6. The second has no card and no match, so it is dropped. The
// third names the existing card 000013 and brings its colour along. Two rows therefore reach the
// review.
TEST(TerminalExchange, FetchedCodesFindTheirCardsAndTheReviewDecidesTheDeletion) {
  for (bool confirmed : {true, false}) {
    SCOPED_TRACE(confirmed);
    TerminalFirm f;
    Terminal t;
    // This flag of the terminal makes the button for fetching EANs available.
    t.ean = true;
    terminals(f, {t});
    f.card("000012", "001", 1);
    f.card("000013", "001", 1);
    setMainEan("000013", "8580000000999");
    extraEans(f, {{C("000012"), C("8580000000011"), N(6), C("")}});
    deviceScript("uniand").eans = {
        {"8580000000011", "000099"}, {"8580000000028", ""}, {"8580000000035", "000013", "modrá"}};
    std::vector<xb::Row> reviewed;
    // Stands in for the user of the modal review, which the press of `Cmdean` opens. It runs
    // inside that press, so `reviewed` is filled by the time the press returns. It must release
    // the form as a closing user would.
    ui::setModalLoop([&](ui::Form& review) {
      EXPECT_EQ(review.className(), "s_eandoplpreh");
      xb::Cursor& d = xb::session().need("doplean");
      // Has to be checked before the loop below moves the record pointer.
      EXPECT_EQ(d.recno(), 1u) << "the review opens on the first row";
      // Deleted rows can still be met while walking the table, so they are skipped to collect just
      // what the user would see.
      for (d.goTop(); !d.eof(); d.skip())
        if (!d.deleted()) reviewed.push_back(d.scatterRow());
      review.retval = L(confirmed);
      review.Release();
    });
    auto form = openExchange();
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->Cmdean.Visible);
    EXPECT_TRUE(form->Cboktore.Visible);
    form->Cmdean.press();
    ASSERT_EQ(reviewed.size(), 2u) << "the code without a card is dropped";
    EXPECT_EQ(cell(reviewed[0], "skl_cislo"), "000012") << "an extra EAN names its card";
    EXPECT_EQ(num(reviewed[0], "koefmn"), 6);
    EXPECT_EQ(cell(reviewed[0], "druh"), "Karta 000012");
    EXPECT_TRUE(reviewed[0].find("citlac")->asBool());
    EXPECT_EQ(cell(reviewed[1], "jkpov"), "8580000000999");
    EXPECT_EQ(cell(reviewed[1], "colorname"), "modrá");
    auto calls = f.unit->calls();
    // The codes are erased from the terminal only after a confirmed review; otherwise they stay
    // there and can be fetched again.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "delete_eans"), confirmed ? 1 : 0);
    form->Release();
    // The table outlives the form in both cases, so rows not yet written to cards remain for a
    // later review.
    EXPECT_TRUE(xb::os::fileExists(f.path("doplean.dbf")));
  }
}

TEST(TerminalExchange, CardsAndJobsChangedSinceTheDateAreSentWithTheUpdateFlag) {
  TerminalFirm f;
  Terminal t;
  t.rezim = "Z";
  terminals(f, {t});
  using xb::dbf::field;
  // With the date at 14 March, Z3 qualifies by its change on that day. Z1 has the same time but
  // the repair type O, and Z2 changed on 1 March, too early. Z0 was never changed, so its creation
  // on 15 March counts instead.
  xb::createTableWithRows(f.path("zakazka.dbf"),
                          {field("zakazka", 'C', 10), field("typ", 'C', 2), field("typopravy", 'C', 1),
                           field("stav", 'C', 2), field("vyr_cislo", 'C', 20), field("caszmeny", 'T'),
                           field("casvytvor", 'T')},
                          {{C("Z3"), C("A"), C("Z"), C("1"), C("S1"), Value::datetime(xb::datetimeFrom(xb::julianFromYmd(2026, 3, 14), 0)), Value::datetime(0)},
                           {C("Z1"), C("A"), C("O"), C("1"), C("S2"), Value::datetime(xb::datetimeFrom(xb::julianFromYmd(2026, 3, 14), 0)), Value::datetime(0)},
                           {C("Z2"), C("A"), C("Z"), C("1"), C("S3"), Value::datetime(xb::datetimeFrom(xb::julianFromYmd(2026, 3, 1), 0)), Value::datetime(0)},
                           {C("Z0"), C("A"), C("Z"), C("1"), C("S4"), Value::datetime(0), Value::datetime(xb::datetimeFrom(xb::julianFromYmd(2026, 3, 15), 0))}});
  auto form = openExchange();
  ASSERT_TRUE(form);
  EXPECT_TRUE(form->Cmdzakazky.Visible);
  EXPECT_EQ(form->Txtdatum.Value.julian(), xb::julianFromYmd(2026, 3, 14)) << "yesterday";
  form->Cmdzakazky.press();
  // The cursor of jobs stays open after the sending, which is what lets the test read it here,
  // before the form is released.
  xb::Cursor& z = xb::session().need("_zozzak");
  std::vector<std::string> jobs;
  for (z.goTop(); !z.eof(); z.skip()) jobs.push_back(xb::alltrim(z.get("zakazka").str()));
  // Z3 comes first in the table, so this order also shows that the jobs are sorted by number.
  EXPECT_EQ(jobs, (std::vector<std::string>{"Z0", "Z3"}));
  EXPECT_TRUE(z.hasField("cstav") && z.hasField("ctypopr"));
  EXPECT_TRUE(f.unit->get("lupdate").asBool());
  // "všetko": no cursor of changed cards.
  form->Cboktore.setListIndex(2);
  form->Cmdkom.press();
  EXPECT_FALSE(xb::session().used("_druh_skl"));
  // The unit keeps its calls across both presses, so the list shows their order as well: jobs
  // first, then cards.
  EXPECT_EQ(f.unit->calls(), (std::vector<std::string>{"send_claims", "send_cards"}));
  form->Release();
}

// Six rows go in. Four are written: one main EAN, two new extra EANs and one update. The row equal
// to the card's own main EAN has nothing to write, and the unmarked one is not considered, so
// these two are left.
TEST(EanReview, MarkedCodesBecomeMainOrExtraEansAndTheWrittenRowsGo) {
  TerminalFirm f;
  f.setting("s_vpr", L(true));
  for (const char* no : {"11", "12", "13"}) f.card(no, "001", 1);
  setMainEan("12", "858000000012");
  setMainEan("13", "858000000099");
  // The number is stored with leading blanks here, while the review row says "13". The review must
  // find this row in spite of the different alignment, or the code would be there twice.
  extraEans(f, {{C("    13"), C("858000000013"), N(1), C("")}});
  doplean(f, {dpl(true, "12", "858000000012", "858000000012"),  // the card's own main EAN
              dpl(true, "11", "858000000011", ""),              // fills the empty main EAN
              dpl(true, "12", "858000000021", "858000000012"),  // a second EAN: extra, koefmn 1
              dpl(true, "11", "858000000031", "", "červená", 2),  // a colour: always extra
              dpl(true, "13", "858000000013", "", "", 4),         // the same code again: updated
              dpl(false, "11", "858000000041", "")});            // unmarked: stays
  auto r = openReview();
  // Answers the question; the second box only announces the result.
  f.shown->answers = {xb::mb::AnswerYes};
  EXPECT_TRUE(r->zapis());
  auto b = f.boxes();
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].text, "Chcete skutočne zaktualizovať EAN na označených skladových kartách ?");
  EXPECT_EQ(b[0].title, "Aktualizácia EAN kódov");
  // The second button, No, is the default, so a hasty Enter changes no card.
  EXPECT_EQ(b[0].type, xb::mb::YesNo | xb::mb::IconQuestion | xb::mb::DefaultSecond);
  EXPECT_EQ(b[1].text, "EAN kódy boli zaktualizované");
  EXPECT_TRUE(r->released());
  EXPECT_TRUE(r->Unload().asBool());

  std::map<std::string, std::string> main;
  // Collected by trimmed number, so the checks depend neither on row order nor on padding.
  for (const auto& row : tableRows("druh_skl")) main[cell(row, "skl_cislo")] = cell(row, "jkpov");
  EXPECT_EQ(main["11"], "858000000011");
  EXPECT_EQ(main["12"], "858000000012");
  // Card 13 keeps its main EAN, because the code in the review already exists as one of its extra
  // EANs.
  EXPECT_EQ(main["13"], "858000000099");
  auto ex = tableRows("druh_skl_ean");
  ASSERT_EQ(ex.size(), 3u);
  EXPECT_EQ(ex[0].find("skl_cislo")->str(), "    13") << "the existing row keeps its key";
  EXPECT_EQ(num(ex[0], "koefmn"), 4);
  EXPECT_EQ(ex[1].find("skl_cislo")->str(), "    12") << "a new row's number right-aligned";
  EXPECT_EQ(cell(ex[1], "ean"), "858000000021");
  EXPECT_EQ(num(ex[1], "koefmn"), 1);
  EXPECT_EQ(cell(ex[2], "ean"), "858000000031");
  EXPECT_EQ(cell(ex[2], "colorname"), "červená");
  EXPECT_EQ(num(ex[2], "koefmn"), 2);
  auto left = tableRows("doplean");
  ASSERT_EQ(left.size(), 2u) << "the skipped and the unmarked rows stay";
  EXPECT_EQ(cell(left[0], "ean"), "858000000012");
  EXPECT_EQ(cell(left[1], "ean"), "858000000041");
  // The closing packed the table.
  xb::session().closeTables();
  {
    xb::SelectGuard keep;
    ASSERT_TRUE(opendbf(Value::character("doplean"), Value::number(1)));
    // The record count includes rows merely marked as deleted, so 2 instead of 6 proves that they
    // were physically removed.
    EXPECT_EQ(xb::session().need("doplean").reccount(), 2u);
  }
}

// A refused question leaves the form open for further work. With all rows marked, deleting the
// unmarked ones removes nothing; after unmarking, both go. Cancelling then returns false but does
// not bring the deleted rows back.
TEST(EanReview, NoWritesNothingAndTheUnmarkedRowsCanBeDeleted) {
  TerminalFirm f;
  f.card("11", "001", 1);
  doplean(f, {dpl(true, "11", "858000000011", ""), dpl(false, "11", "858000000041", "")});
  auto r = openReview();
  f.shown->answers = {xb::mb::AnswerNo};
  EXPECT_FALSE(r->zapis());
  EXPECT_FALSE(r->released());
  // Unmark all, mark all, then delete the unmarked: none.
  r->Cmdnic.press();
  r->Cmdvsetko.press();
  // The answer is set again before each question.
  f.shown->answers = {xb::mb::AnswerYes};
  r->Cmdcommandbutton1.press();
  EXPECT_EQ(f.boxes().back().text, "Skutočne chcete vymazať neoznačené karty ?");
  EXPECT_EQ(f.boxes().back().title, "Vymazanie záznamov");
  r->Cmdnic.press();
  f.shown->answers = {xb::mb::AnswerYes};
  r->Cmdcommandbutton1.press();
  r->Cmdstorno.press();
  EXPECT_TRUE(r->released());
  EXPECT_FALSE(r->Unload().asBool());
  EXPECT_TRUE(tableRows("doplean").empty());
  std::map<std::string, std::string> main;
  for (const auto& row : tableRows("druh_skl")) main[cell(row, "skl_cislo")] = cell(row, "jkpov");
  EXPECT_EQ(main["11"], "");
}

TEST(EanReview, AnotherUserHoldingTheTableKeepsTheDeletedRowsUntilALaterClosing) {
  TerminalFirm f;
  // The first row is unmarked and will be deleted by the button; the second stays.
  doplean(f, {dpl(false, "11", "858000000011", ""), dpl(true, "11", "858000000041", "")});
  const std::string path = f.path("doplean.dbf");
  {
    // The holder is a separate process because the sharing of the file has to be tested between
    // processes. It lives as long as this block, so the review further down finds the table free.
    xbtest::ChildHolding other([&] {
      f.restart();
      xb::UseOptions o;
      o.table = path;
      // Opened shared, so the review can still use the table; only packing, which needs it
      // exclusively, is prevented.
      o.exclusive = false;
      xb::session().use(o);
      return xb::session().used("doplean");
    });
    ASSERT_TRUE(other.holding());
    auto r = openReview();
    f.shown->answers = {xb::mb::AnswerYes};
    r->Cmdcommandbutton1.press();
    r->Release();
    EXPECT_TRUE(r->released());
    xb::session().closeTables();
    xb::SelectGuard keep;
    ASSERT_TRUE(opendbf(Value::character("doplean"), Value::number(1)));
    // Both records are physically present, though one is marked as deleted.
    EXPECT_EQ(xb::session().need("doplean").reccount(), 2u) << "not packed while held";
    xb::session().closeTables();
  }
  // This review changes nothing. Opening and releasing it is enough to pack the row left over from
  // the earlier one, hence the count of 1.
  auto r = openReview();
  r->Release();
  xb::session().closeTables();
  xb::SelectGuard keep;
  ASSERT_TRUE(opendbf(Value::character("doplean"), Value::number(1)));
  EXPECT_EQ(xb::session().need("doplean").reccount(), 1u);
}

}  // namespace

namespace {

// Two reviews write the same codes into the shared extra EANs while a
// third is killed part-way: every code is there once, the table stays whole.
TEST(EanReview, TwoReviewsAtOnceAndAKilledOneLeaveEachCodeOnce) {
  TerminalFirm f;
  f.card("12", "001", 1);
  setMainEan("12", "858000000012");
  extraEans(f, {});
  // Codes run from prefix + 1000 upwards, so 40 of them end at 1039 and 3000 at 3999, all of equal
  // length. The card's main EAN is filled and differs from each, which sends them all to the extra
  // EANs.
  auto codes = [](const char* prefix, int n) {
    std::vector<std::vector<Value>> rows;
    for (int i = 0; i < n; ++i) rows.push_back(dpl(true, "12", (std::string(prefix) + std::to_string(1000 + i)).c_str(), "858000000012"));
    return rows;
  };
  // Builds the same columns as `doplean`, but under a name of its own. Each process then has a
  // private review table, and they meet only in the shared tables.
  auto table = [&](const char* name, const std::vector<std::vector<Value>>& rows) {
    using xb::dbf::field;
    xb::createTableWithRows(f.path(name),
                            {field("citlac", 'L', 1), field("skl_cislo", 'C', 6), field("ean", 'C', 20),
                             field("druh", 'C', 40), field("jkpov", 'C', 14), field("colorname", 'C', 20),
                             field("typprace", 'C', 1), field("koefmn", 'N', 4), field("lok", 'L', 1)},
                            rows);
  };
  // The first two reviews get identical codes so that both try to add the same rows; the third
  // gets far more so that it has work left when it is killed.
  table("dpl_a.dbf", codes("85800001", 40));
  table("dpl_b.dbf", codes("85800001", 40));
  table("dpl_k.dbf", codes("85800002", 3000));
  // A forked child shares the parent's open file descriptors and their positions, so the tables
  // are closed before the first fork.
  xb::session().closeTables();
  auto writer = [&](const char* file) {
    pid_t p = fork();
    // The child must leave through `_exit`: returning would run the rest of the test and the
    // firm's destructor a second time. Exit codes 3 and 4 tell a table that did not open from a
    // form that did not show.
    if (p == 0) {
      xb::session().closeTables();
      if (!useDoplean(f.path(file), false)) _exit(3);
      auto r = std::make_shared<s_eandoplpreh>();
      r->WindowType = 0;
      if (!r->Show()) _exit(4);
      f.shown->answers = {xb::mb::AnswerYes};
      r->zapis();
      _exit(0);
    }
    return p;
  };
  pid_t a = writer("dpl_a.dbf"), b = writer("dpl_b.dbf"), k = writer("dpl_k.dbf");
  // Gives the third review time to start writing. The checks below do not depend on how far it
  // got.
  usleep(300 * 1000);
  ::kill(k, SIGKILL);
  int sa = 0, sb = 0, sk = 0;
  ASSERT_EQ(waitpid(a, &sa, 0), a);
  ASSERT_EQ(waitpid(b, &sb, 0), b);
  // Only collects the killed process; its status is not checked, unlike that of the other two.
  waitpid(k, &sk, 0);
  EXPECT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) == 0);
  EXPECT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) == 0);
  std::map<std::string, int> seen;
  for (const auto& row : tableRows("druh_skl_ean")) ++seen[cell(row, "ean")];
  int first = 0;
  for (const auto& [code, n] : seen) {
    EXPECT_EQ(n, 1) << code;
    // The comparison tests whether the code starts with the prefix and adds 1 or 0. Two reviews of
    // 40 equal codes must give 40, not 80.
    first += code.rfind("85800001", 0) == 0;
  }
  EXPECT_EQ(first, 40) << "every code of the two reviews is there";
  // The next review still writes into the table.
  doplean(f, {dpl(true, "12", "858000009999", "858000000012")});
  auto r = openReview();
  f.shown->answers = {xb::mb::AnswerYes};
  EXPECT_TRUE(r->zapis());
  size_t after = tableRows("druh_skl_ean").size();
  EXPECT_EQ(after, seen.size() + 1);
}

}  // namespace

namespace {

// Card A takes 5 from promotion 7, whose own period of 10 to 20 March decides although the price
// row ended on 2 January. Card B takes 6, because promotion 8 names a partner and the row's March
// period applies instead of the promotion's January one.
TEST(TerminalExchange, ThePromotionalPriceOfTodayForAllPartnersOrTheRowsOwnPeriod) {
  TerminalFirm f;
  terminals(f, {Terminal{}});
  using xb::dbf::field;
  const auto d = [](int m, int day) { return D(2026, m, day); };
  xb::createTableWithRows(f.path("druh_skl_ceny.dbf"),
                          {field("skl_cislo", 'C', 6), field("id_akcia", 'N', 10), field("p_cd", 'N', 12, 2),
                           field("zac_ob", 'D'), field("kon_ob", 'D')},
                          {{C("A"), N(0), N(1), d(1, 1), d(12, 31)},    // no promotion
                           {C("A"), N(7), N(5), d(1, 1), d(1, 2)},      // all partners: the promotion's period
                           {C("B"), N(8), N(6), d(3, 1), d(3, 31)},     // a partner's promotion: its own period
                           {C("C"), N(9), N(7), d(1, 1), d(12, 31)}});  // all partners, another warehouse
  xb::createTableWithRows(f.path("s_akcceny.dbf"),
                          {field("id_akcia", 'N', 10), field("partner", 'C', 4), field("partskup", 'C', 5),
                           field("dzacakc", 'D'), field("dkonakc", 'D'), field("sklad", 'C', 3)},
                          {{N(7), C(""), C(""), d(3, 10), d(3, 20), C("")},
                           {N(8), C("0007"), C(""), d(1, 1), d(1, 2), C("")},
                           {N(9), C(""), C(""), d(3, 1), d(3, 31), C("002")}});
  auto form = openExchange(C("_KARTY"));
  ASSERT_TRUE(form);
  EXPECT_DOUBLE_EQ(form->zistiakccenu("A"), 5);
  EXPECT_DOUBLE_EQ(form->zistiakccenu("B"), 6);
  EXPECT_DOUBLE_EQ(form->zistiakccenu("C"), 7);
  // With the warehouse still unset, promotion 9 of warehouse 002 was accepted above; once 001 is
  // set, the same card has no promotional price and gets 0, just like the unknown card X.
  form->csklad = "001";
  EXPECT_DOUBLE_EQ(form->zistiakccenu("C"), 0) << "another warehouse's promotion";
  EXPECT_DOUBLE_EQ(form->zistiakccenu("X"), 0);
  // The cards-only mode offers cards and jobs only.
  EXPECT_TRUE(form->Cmdkom.Visible);
  EXPECT_FALSE(form->Cmdpart.Visible || form->Cmdean.Visible || form->Cmdoklad.Visible || form->Cboktore.Visible);
  // The list offers one general entry here, not the terminal Sklad stored in `s_pda`.
  ASSERT_EQ(form->Listpokl.Olelist.items.size(), 1u);
  EXPECT_EQ(xb::alltrim(form->Listpokl.Olelist.items[0].details.at(0)), "Unitechy EA602/630");
  form->Release();
}

TEST(TerminalExchange, ADeliveryRunAndTheLocationsCloseTheFormWithTrue) {
  TerminalFirm f;
  Terminal t;
  t.loc = true;
  // The second terminal has no locations. The expectations below rest on the first one being
  // chosen when the form opens.
  terminals(f, {t, Terminal{2, "Iný", "EA602"}});
  // The run's number is passed with blanks around it and must reach the component as R17.
  auto form = openExchange(C("ROZV"), C(" R17 "));
  ASSERT_TRUE(form);
  EXPECT_EQ(form->Cmdoklad.Caption, "Odoslať rozvoz");
  EXPECT_EQ(f.unit->get("rozvoz").str(), "R17");
  EXPECT_EQ(f.unit->get("doctype").str(), "0");
  form->Cmdoklad.press();
  EXPECT_TRUE(form->released());
  EXPECT_TRUE(form->Unload().asBool());
  EXPECT_EQ(f.unit->calls(), std::vector<std::string>{"send_rozv"});

  form = openExchange();
  ASSERT_TRUE(form);
  EXPECT_TRUE(form->Cmdlocation.Visible);
  form->Cmdlocation.press();
  EXPECT_TRUE(form->released());
  EXPECT_TRUE(form->Unload().asBool());
  // Only the last call is compared, since the unit still holds `send_rozv` from the first form.
  EXPECT_EQ(f.unit->calls().back(), "send_location");
}

}  // namespace
