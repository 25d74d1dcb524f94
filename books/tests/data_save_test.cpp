// The data object's save side on real DBF tables: audit stamps, the change
// list and the history row, refused saves and their revert, the change mark,
// the set save with its all-or-nothing rule (also across a killed writer and
// two processes on one table), and the primary keys.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "books/tests/data_test_support.h"
#include "xbase/data/transaction.h"
#include "xbase/data/view_cursor.h"
#include "xbase/dbc/database.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"

using namespace trav;
using namespace trav::datatest;

namespace trav::datatest {
// Each bound member can be found by its property name. zapiscislo counts its calls in cisla, so a
// test can tell that a save asked for a number once for a new row and not again for an edited one.
XB_DEFINE_CLASS(testhost, xb::Object, b) {
  b.prop("calias", &testhost::calias).prop("lcipridaj", &testhost::lcipridaj);
  b.prop("lneulozotazka", &testhost::lneulozotazka).prop("cuprava", &testhost::cuprava);
  b.prop("nzaznam", &testhost::nzaznam).prop("cid_update", &testhost::cid_update);
  b.method("zapiscislo", [](testhost& h, std::vector<Value>&) {
    ++h.cisla;
    return Value::logical(true);
  });
}
// Has no lcipridaj, unlike testhost, so a save through it shows what happens when the host cannot
// say whether the row is new.
XB_DEFINE_CLASS(barehost, xb::Object, b) { b.prop("calias", &barehost::calias).prop("cuprava", &barehost::cuprava); }
// Carries the history settings. The tests put it in the forms list and never hand it to Init, so a
// save has to find it there by itself.
XB_DEFINE_CLASS(histform, xb::Object, b) {
  b.prop("lcihistoria", &histform::lcihistoria).prop("lhistorypolozky", &histform::lhistorypolozky);
  b.prop("cdbfhistory", &histform::cdbfhistory).prop("ckluchistory", &histform::ckluchistory);
}
}  // namespace trav::datatest

namespace {

// One table with character, numeric, logical, date, memo and datetime fields, so that one change
// list can show how each type is printed. A save fills casvytvor and vytvoril for a new row,
// caszmeny and uzivatel for an edited one.
Fields tovarFields() {
  return {xb::dbf::field("kod", 'C', 10),      xb::dbf::field("cena", 'N', 10, 2), xb::dbf::field("aktiv", 'L', 1),
          xb::dbf::field("datum", 'D', 8),     xb::dbf::field("pozn", 'M', 4),     xb::dbf::field("casvytvor", 'T', 8),
          xb::dbf::field("vytvoril", 'C', 20), xb::dbf::field("caszmeny", 'T', 8), xb::dbf::field("uzivatel", 'C', 20)};
}

// The tests change the host through form and save through d, and both stay bound by the Init call
// at the end of the constructor. Stamps are compared with t0, so the runtime clock has to stand at
// that moment.
struct SaveFirm : Firm {
  std::shared_ptr<testhost> form = std::make_shared<testhost>();
  std::shared_ptr<data> d = std::make_shared<data>();
  // 10 * 3600000 milliseconds after midnight is 10:00:00, which is why the moment is later listed
  // as 15.03.2026 10:00:00.
  const int64_t t0 = xb::datetimeFrom(xb::julianFromYmd(2026, 3, 15), 10 * 3600000);
  SaveFirm() {
    // The expected change lists hold dates such as 02.01.2026; another date format or two-digit
    // years would break them.
    xb::rt().set.date = xb::DateFormat::German;
    xb::rt().set.century = true;
    app->cusername = "Jana";
    // Row 1 starts with other people's names in uzivatel and vytvoril, so a test sees which stamp
    // a save replaced and which it kept. Row 2 has no stamps, so a stamp that survives a revert
    // would show.
    makeRows(path("tovar.dbf"), tovarFields(),
             {{{"kod", C("A1")},
               {"cena", N(12.40)},
               {"aktiv", L(true)},
               {"datum", Value::date(xb::julianFromYmd(2026, 1, 2))},
               {"uzivatel", C("Peter")},
               {"vytvoril", C("Eva")},
               {"pozn", C("")}},
              {{"kod", C("A2")}, {"cena", N(5)}, {"pozn", C("")}}});
    // uloz() without an argument works on the alias named here; uloz("tovar") names it directly.
    form->calias = "tovar";
    d->Init(form);
  }
  // Goes to the file by its path and not through the session's cursor, so edits still waiting in
  // the buffer do not count as saved.
  std::vector<Stored> tovar() const { return storedOf(path("tovar.dbf")); }
  // Returns copies in the order they were shown, so element 0 is the first box of that kind.
  std::vector<xb::TestPresenter::Shown> shownOf(const std::string& kind) const {
    std::vector<xb::TestPresenter::Shown> out;
    for (const auto& s : shown->shown)
      if (s.kind == kind) out.push_back(s);
    return out;
  }
  // The text must match to the last character; the saved notice, for one, ends with a blank.
  int waitsShown(const std::string& text) const {
    int n = 0;
    for (const auto& s : shown->shown)
      if (s.kind == "WAIT" && s.text == text) ++n;
    return n;
  }
};

TEST(DataSave, StampsOfANewRowAndOfAnEditedRow) {
  SaveFirm f;
  // The tests use mode 3 where a single row is edited at a time and mode 5 where edits of several
  // rows have to wait together.
  xb::Cursor& c = openBuffered("tovar", 3);
  c.appendBlank();
  c.replace("kod", C("N1"));
  // The save takes the row for a new one because of this flag, not because it was appended; it
  // must be switched off again before the edit below.
  f.form->lcipridaj = true;
  ASSERT_TRUE(f.d->uloz());
  auto rows = f.tovar();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].s("kod"), "N1");
  EXPECT_EQ(rows[2].f["casvytvor"].dtMs(), f.t0);
  EXPECT_EQ(rows[2].s("vytvoril"), "Jana");
  EXPECT_EQ(rows[2].f["caszmeny"].dtMs(), 0);  // the edit stamps stay as they were
  EXPECT_EQ(rows[2].s("uzivatel"), "");
  EXPECT_EQ(f.form->cisla, 1);

  f.form->lcipridaj = false;
  c.goTop();
  c.replace("cena", N(13));
  ASSERT_TRUE(f.d->uloz("tovar"));
  rows = f.tovar();
  EXPECT_EQ(rows[0].f["caszmeny"].dtMs(), f.t0);
  EXPECT_EQ(rows[0].s("uzivatel"), "Jana");
  // The creator stays Eva: an edit writes the change stamps and leaves the creation stamps alone.
  EXPECT_EQ(rows[0].s("vytvoril"), "Eva");
  EXPECT_EQ(f.form->cisla, 1);
  // One notice for uloz() and one for uloz("tovar").
  EXPECT_EQ(f.waitsShown("Dáta boli uložené "), 2);
  // A save also writes to updatetable, yet it has to leave the saved table selected for the code
  // that follows it.
  EXPECT_EQ(xb::lower(xb::session().alias()), "tovar");
}

TEST(DataSave, AnEmptyDateTimeIsListedAsNothing) {
  SaveFirm f;
  // With the 24-hour clock the time is printed as 10:00:00 with no AM or PM mark.
  xb::rt().set.hours = 24;
  xb::Cursor& c = openBuffered("tovar", 3);
  c.goTop();
  c.replace("casvytvor", Value::datetime(f.t0));
  // A list line is the capitalised field name, the old value, the new value and CR LF. The old
  // datetime is empty, so nothing stands between the two commas.
  EXPECT_EQ(f.d->zistihistzmeny("tovar"), "Casvytvor,,15.03.2026 10:00:00\r\n");
  // The save turns t0 into the stored value, so the next edit runs from a filled datetime to an
  // empty one and the gap moves to the end of the line.
  ASSERT_TRUE(f.d->uloz("tovar"));
  c.goTop();
  c.replace("casvytvor", Value::datetime(0));
  EXPECT_EQ(f.d->zistihistzmeny("tovar"), "Casvytvor,15.03.2026 10:00:00,\r\n");
}

TEST(DataSave, ChangeListAndHistoryRows) {
  SaveFirm f;
  makeRows(f.path("historia.dbf"), historiaFields(), {});
  auto hf = std::make_shared<histform>();
  // The registration is undone by release at the end of the test, so the history settings do not
  // stay in the list.
  xb::forms().add(hf);
  xb::Cursor& c = openBuffered("tovar", 3);
  c.goTop();
  c.replace("cena", N(12.45));
  c.replace("aktiv", L(false));
  c.replace("datum", Value::date(xb::julianFromYmd(2026, 2, 3)));
  c.replace("kod", C("A1x"));
  c.replace("pozn", C("memo is not listed"));
  // The lines follow the order of the table's fields and not that of the edits: kod was replaced
  // fourth and comes first. Numbers are listed without decimals, so 12.40 to 12.45 reads
  // "Cena,12,12" and still counts as a change. Logicals become Áno and Nie, and the memo is left
  // out.
  EXPECT_EQ(f.d->zistihistzmeny("tovar"),
            "Kod,A1,A1x\r\nCena,12,12\r\nAktiv,Áno,Nie\r\nDatum,02.01.2026,03.02.2026\r\n");
  f.d->cdovodyzmeny = "oprava ceny";
  ASSERT_TRUE(f.d->uloz());
  auto h = storedOf(f.path("historia.dbf"));
  ASSERT_EQ(h.size(), 1u);
  // The key is taken from the edited row, so the history goes under the new code A1x and not under
  // A1.
  EXPECT_EQ(h[0].s("kluc"), "A1x");
  EXPECT_EQ(h[0].s("username"), "Jana");
  EXPECT_EQ(h[0].f["zmeny"].str(), "Kod,A1,A1x\r\nCena,12,12\r\nAktiv,Áno,Nie\r\nDatum,02.01.2026,03.02.2026\r\n");
  EXPECT_EQ(h[0].s("dovody"), "oprava ceny");
  EXPECT_EQ(h[0].s("popis"), "");
  EXPECT_EQ(h[0].f["datum"].dtMs(), f.t0);
  // The text is cleared once it is written; otherwise the next history row could carry these
  // changes again.
  EXPECT_TRUE(f.d->ctextzmeny.empty());

  // only the stamp changes: no history row
  c.goTop();
  ASSERT_TRUE(f.d->uloz());
  EXPECT_EQ(storedOf(f.path("historia.dbf")).size(), 1u);

  // a new row: one row with the description, no change list
  c.appendBlank();
  c.replace("kod", C("N2"));
  f.form->lcipridaj = true;
  ASSERT_TRUE(f.d->uloz());
  h = storedOf(f.path("historia.dbf"));
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[1].s("popis"), "Vytvorenie záznamu");
  EXPECT_EQ(h[1].f["zmeny"].str(), "");
  EXPECT_EQ(h[1].s("kluc"), "N2");
  xb::forms().release(hf.get());
}

TEST(DataSave, HostWithoutNewRowFlagSavesWithoutHistoryOrNotice) {
  SaveFirm f;
  makeRows(f.path("historia.dbf"), historiaFields(), {});
  // History is set up exactly as in the test above, so the empty historia at the end comes from
  // the host's missing flag and not from missing settings.
  auto hf = std::make_shared<histform>();
  xb::forms().add(hf);
  auto bare = std::make_shared<barehost>();
  bare->calias = "tovar";
  // A second data object is needed because f.d is already bound to the host that does have the
  // flag.
  auto d = std::make_shared<data>();
  d->Init(bare);
  xb::Cursor& c = openBuffered("tovar", 3);
  c.goTop();
  c.replace("cena", N(99));
  ASSERT_TRUE(d->uloz());
  EXPECT_DOUBLE_EQ(f.tovar()[0].n("cena"), 99);
  EXPECT_EQ(storedOf(f.path("historia.dbf")).size(), 0u);
  EXPECT_EQ(f.waitsShown("Dáta boli uložené "), 0);
  xb::forms().release(hf.get());
}

TEST(DataSave, RefusalTexts) {
  SaveFirm f;
  const std::string tail = "\r\rÚpravy záznamu nebudú uplatnené...";
  // Both 1884 and 1526 mean a broken unique key and carry the table name; 1539 means broken
  // referential integrity and stays in Slovak even under EN. A number that is no refusal, such as
  // 1585, gives an empty text.
  struct Case {
    int number;
    const char* lang;
    std::string text;
  } cases[] = {
      {1884, "", "Zápisom údajov by sa narušila jedinečnosť údajov v tabuľke (tovar) !" + tail},
      {1526, "SK", "Zápisom údajov by sa narušila jedinečnosť údajov v tabuľke (tovar) !" + tail},
      {1884, "EN", "Problem with unique ID, record won't saved !"},
      {1539, "EN", "Zápisom úprav by bola narušená referenčná integrita systému !" + tail},
      {1585, "", ""},
  };
  for (const auto& k : cases) {
    // The language is not an argument; saveRefusalText reads it from this public variable, so it
    // has to be set before each call.
    xb::vars().declarePublic("e_jazyk").value = C(k.lang);
    EXPECT_EQ(saveRefusalText(k.number, "tovar"), k.text) << k.number << " " << k.lang;
  }
}

TEST(DataSave, UniqueViolationRevertsAndReturnsFalse) {
  SaveFirm f;
  // The tag must exist before the table is opened and edited, since it is what makes the write of
  // a second A1 fail.
  candidateTag(f.path("tovar.dbf"), "kod");
  xb::Cursor& c = openBuffered("tovar", 3);
  c.goBottom();
  // The record to stand on after the revert; the recno check below expects this 2.
  f.form->nzaznam = 2;
  c.replace("kod", C("A1"));
  c.replace("cena", N(77));
  EXPECT_FALSE(f.d->uloz());
  auto boxes = f.shownOf("MESSAGEBOX");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(
      boxes[0].text,
      "Zápisom údajov by sa narušila jedinečnosť údajov v tabuľke (tovar) !\r\rÚpravy záznamu nebudú uplatnené...");
  EXPECT_EQ(boxes[0].title, "Chyba primárneho kľúča");
  // The mask keeps the icon bits of the box type, where 16 is the stop sign, and ignores the
  // button bits below them.
  EXPECT_EQ(boxes[0].type & 0xF0, 16);
  // A refused save also throws the edits away. The buffer is empty, the cursor shows A2 again and
  // the file still holds A2 and 5.
  EXPECT_FALSE(c.hasPending());
  EXPECT_EQ(c.recno(), 2u);
  EXPECT_EQ(xb::rtrim(c.get("kod").str()), "A2");
  auto rows = f.tovar();
  EXPECT_EQ(rows[1].s("kod"), "A2");
  EXPECT_DOUBLE_EQ(rows[1].n("cena"), 5);
  EXPECT_EQ(rows[1].f["caszmeny"].dtMs(), 0);  // the stamp went with the revert
}

TEST(DataSave, RevertAsksOnlyWhenTheHostWantsIt) {
  SaveFirm f;
  xb::Cursor& c = openBuffered("tovar", 3);
  c.goTop();
  c.replace("cena", N(1));
  f.form->lneulozotazka = true;
  f.shown->answers.push_back(7);  // No
  // The answer No keeps the edit pending and leaves cuprava on, so the form still counts as
  // edited.
  f.d->spat();
  EXPECT_TRUE(c.hasPending());
  EXPECT_TRUE(f.form->cuprava);
  f.form->lneulozotazka = false;
  // With the question switched off the revert runs at once; the box count stays at the one from
  // the first call, and cuprava goes off with the edit.
  f.d->spat();
  EXPECT_FALSE(c.hasPending());
  EXPECT_FALSE(f.form->cuprava);
  EXPECT_EQ(f.shownOf("MESSAGEBOX").size(), 1u);
  EXPECT_DOUBLE_EQ(c.get("cena").toDouble(), 12.40);
}

TEST(DataSave, ChangeMarkOneRowPerAliasNewMarkEverySave) {
  SaveFirm f;
  xb::Cursor& c = openBuffered("tovar", 3);
  std::vector<std::string> marks;
  for (int i = 0; i < 3; ++i) {
    c.goTop();
    c.replace("cena", N(20 + i));
    ASSERT_TRUE(f.d->uloz());
    // The mark is also handed to the host, so each turn can keep the one its own save made and
    // compare it with the table later.
    marks.push_back(f.form->cid_update);
  }
  ASSERT_TRUE(f.d->zapisid_update("Tovar"));  // another spelling is another row
  auto rows = storedOf(f.path("updatetable.dbf"));
  // Three saves reuse the row of tovar, which ends with the third mark; the second row comes from
  // the call with the other spelling, since names are matched by case.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].s("ctable"), "tovar");
  EXPECT_EQ(rows[0].s("id_update"), marks[2]);
  EXPECT_EQ(rows[1].s("ctable"), "Tovar");
  for (const auto& m : marks) {
    EXPECT_EQ(m.size(), 10u);
    EXPECT_EQ(m[0], '_');
  }
  EXPECT_NE(marks[0], marks[1]);
  EXPECT_NE(marks[1], marks[2]);
}

// Three tables saved as one set. Only t2 has a unique key, so a refusal can be placed in the
// middle of the list, with one table before it and one after.
struct SetFirm : SaveFirm {
  SetFirm() {
    makeRows(path("t1.dbf"), {xb::dbf::field("kod", 'C', 5), xb::dbf::field("suma", 'N', 10, 2)}, {{{"kod", C("X")}}});
    makeRows(path("t2.dbf"), {xb::dbf::field("kod", 'C', 5), xb::dbf::field("suma", 'N', 10, 2)},
             {{{"kod", C("P")}}, {{"kod", C("Q")}}});
    makeRows(path("t3.dbf"), {xb::dbf::field("kod", 'C', 5), xb::dbf::field("suma", 'N', 10, 2)}, {{{"kod", C("Z")}}});
    candidateTag(path("t2.dbf"), "kod");
    // The tags and rows are made first; from here the tables are open and their edits wait in the
    // buffer, several rows at once.
    for (const char* n : {"t1", "t2", "t3"}) openBuffered(n, 5);
    // The uneven blanks are deliberate: names have to be trimmed before they are looked up.
    d->czoznamdbf = "t1, t2 ,t3";
  }
  // t1 and t3 changed; t2's current row takes the key of its other row.
  void editAll(bool clash) {
    // Each table is left standing on a row that was changed, because the set save looks at the
    // current row to decide whether a table has anything to save. In t1 that is the appended Y,
    // with the edit of X waiting behind it.
    auto& s = xb::session();
    s.need("t1").goTop();
    s.need("t1").replace("suma", N(1));
    s.need("t1").appendBlank();
    s.need("t1").replace("kod", C("Y"));
    s.need("t2").goBottom();
    // Q becomes P, which row 1 already holds, and is refused; R is free and goes through.
    s.need("t2").replace("kod", C(clash ? "P" : "R"));
    s.need("t3").goTop();
    s.need("t3").replace("suma", N(3));
  }
};

// What a fresh runtime in another process reads: "kod:suma" per row.
std::string readBack(const std::string& path) {
  std::string out;
  // An unset suma reads as 0, so a fresh row X gives "X:0 ". The number is padded to ten places by
  // str and has to be trimmed.
  for (const auto& r : storedOf(path)) out += r.s("kod") + ":" + xb::alltrim(xb::str(r.n("suma"), 10, 0)) + " ";
  return out;
}

TEST(DataSet, SecondTableFailsNoneKeepsItsChanges) {
  SetFirm f;
  f.editAll(true);
  // t1 stands before t2 in the list, so its changes are valid and already under way when t2 is
  // refused; they have to be undone, and t3 must not be written.
  EXPECT_FALSE(f.d->ulozsada());
  EXPECT_FALSE(f.d->lvysltransaction);
  for (const char* n : {"t1", "t2", "t3"}) EXPECT_FALSE(xb::session().need(n).hasPending()) << n;
  // a fresh runtime in another process reads the files
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t pid = ::fork();
  // The child ends with _exit, so the fixture it copied is not destroyed there and the remaining
  // tests do not run twice.
  if (pid == 0) {
    ::close(fds[0]);
    std::string got;
    {
      // A runtime of its own makes the child read the files and not the cursors it inherited.
      xb::RuntimeScope scope;
      got = readBack(f.path("t1.dbf")) + "|" + readBack(f.path("t2.dbf")) + "|" + readBack(f.path("t3.dbf"));
    }
    (void)!::write(fds[1], got.data(), got.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string got;
  char buf[256];
  // read gives 0 once no write end is open, which needs the parent to have closed its own copy;
  // otherwise this loop would wait forever.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(got, "X:0 |P:0 Q:0 |Z:0 ");
  ASSERT_EQ(f.shownOf("MESSAGEBOX").size(), 1u);
  // The one message names the table that refused, not the first one in the list.
  EXPECT_NE(f.shownOf("MESSAGEBOX")[0].text.find("(t2)"), std::string::npos);
}

TEST(DataSet, AllSavedTogetherSkippingUnchangedCurrentRows) {
  SetFirm f;
  // A set without changes counts as saved.
  EXPECT_TRUE(f.d->ulozsada());  // nothing changed
  f.editAll(false);
  // t3: a change on another row than the current one is not seen
  auto& t3 = xb::session().need("t3");
  // t3 ends with a clean current row and a change elsewhere: tableRevert(false) undoes just the
  // current row, so suma goes back to 0 while the appended W stays pending. The set save then
  // passes t3 over.
  t3.appendBlank();
  t3.replace("kod", C("W"));
  t3.goTop();
  t3.replace("suma", N(3));
  t3.tableRevert(false);
  EXPECT_TRUE(f.d->ulozsada());
  EXPECT_EQ(readBack(f.path("t1.dbf")), "X:1 Y:0 ");
  EXPECT_EQ(readBack(f.path("t2.dbf")), "P:0 R:0 ");
  EXPECT_EQ(readBack(f.path("t3.dbf")), "Z:0 ");
  EXPECT_TRUE(t3.hasPending());
  auto marks = storedOf(f.path("updatetable.dbf"));
  // Skipped t3 gets no change mark, so other users are not told of a change that did not happen.
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].s("ctable"), "t1");
  EXPECT_EQ(marks[1].s("ctable"), "t2");

  // Neither Init nor a list of tables: there is nothing to save, and that is a success.
  auto empty = std::make_shared<data>();
  EXPECT_TRUE(empty->ulozsada());
  // Drops the row W that the set save left in the buffer.
  t3.tableRevert(true);
}

TEST(DataSet, WriterKilledDuringTheCommitLeavesNoTableChanged) {
  SetFirm f;
  // The parent lets go of the tables before the fork, so the child opens its own and shares no
  // file handles with it.
  xb::session().closeTables();
  pid_t pid = ::fork();
  if (pid == 0) {
    // The exit code tells how the child ended: 9 comes from the probe in the middle of the commit,
    // 2 means the save ran through and was not interrupted.
    int rc = 1;
    {
      f.setUp();
      auto d = std::make_shared<data>();
      d->Init(f.form);
      d->czoznamdbf = "t1,t2,t3";
      for (const char* n : {"t1", "t2", "t3"}) openBuffered(n, 5);
      f.editAll(false);
      xb::setCommitProbe([](int step) {
        // _exit runs no destructors and no rollback, so the files stay as a killed process would
        // leave them.
        if (step == 1) ::_exit(9);  // tables written and synced, the commit not yet marked
      });
      d->ulozsada();
      rc = 2;
    }
    ::_exit(rc);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 9);
  // Recovery works table by table, so all three are put back from the journal before any is read;
  // the edits of X, Q and Z and the new row Y must be gone.
  for (const char* n : {"t1", "t2", "t3"}) xb::recoverJournal(f.path(std::string(n) + ".dbf"));
  EXPECT_EQ(readBack(f.path("t1.dbf")), "X:0 ");
  EXPECT_EQ(readBack(f.path("t2.dbf")), "P:0 Q:0 ");
  EXPECT_EQ(readBack(f.path("t3.dbf")), "Z:0 ");
}

TEST(DataSave, TwoProcessesSavingIntoOneTableKeepEveryRowAndOneMark) {
  SaveFirm f;
  xb::session().closeTables();
  const int kEach = 15;
  std::vector<pid_t> kids;
  for (int p = 0; p < 2; ++p) {
    pid_t pid = ::fork();
    if (pid == 0) {
      int rc = 0;
      {
        f.setUp();
        auto form = std::make_shared<testhost>();
        form->calias = "tovar";
        form->lcipridaj = true;
        auto d = std::make_shared<data>();
        d->Init(form);
        xb::Cursor& c = openBuffered("tovar", 3);
        for (int i = 0; i < kEach; ++i) {
          c.appendBlank();
          // The process number is part of the code, so all codes differ. If one process wrote over
          // a row of the other, the number of distinct codes or of rows would fall short.
          c.replace("kod", C("P" + std::to_string(p) + "-" + std::to_string(i)));
          // A failed save does not stop the loop; it is remembered in the exit code, which the
          // parent checks.
          if (!d->uloz()) rc = 3;
        }
      }
      ::_exit(rc);
    }
    kids.push_back(pid);
  }
  for (pid_t k : kids) {
    int status = 0;
    ::waitpid(k, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto rows = f.tovar();
  // The two rows of the fixture plus 2 * 15 new ones make 32.
  EXPECT_EQ(rows.size(), size_t(2 + 2 * kEach));
  std::set<std::string> kods;
  for (const auto& r : rows) kods.insert(r.s("kod"));
  EXPECT_EQ(kods.size(), rows.size());
  auto marks = storedOf(f.path("updatetable.dbf"));
  // No save came before the fork, so both processes may find the mark table missing; they must
  // still end up sharing one row.
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].s("ctable"), "tovar");
}

TEST(DataKey, NextThousandBlockPlusMilliseconds) {
  SaveFirm f;
  // The milliseconds of the clock become the last three digits of the key, so a fixed 123 makes
  // the result predictable.
  xb::rt().clock.setFixed(f.t0 + 123);
  Fields pk = {xb::dbf::field("primkey", 'I', 4)};
  makeRows(f.path("pdennik.dbf"), pk, {});
  Value k = f.d->zistiprimarnykluc("pdennik");
  ASSERT_TRUE(k.isNumeric());
  // An empty table starts from block 1000; the next one is 1001, and 1001 * 1000 + 123 gives
  // 1001123.
  EXPECT_EQ(int64_t(k.toDouble()), 1001123);

  // the largest key is held only by a deleted row
  xb::createTableWithRows(f.path("pdph.dbf"), pk, {{Value::integer(1234567)}, {Value::integer(5000)}}, {0});
  xb::rt().set.deleted = true;
  xb::session().select(1);
  k = f.d->zistiprimarnykluc("pdph");
  // 1234567 lies in block 1234, so the new key is 1235 * 1000 + 123. The deleted row has to count
  // although deleted rows are hidden, and that setting and the selected area must come back as
  // they were.
  EXPECT_EQ(int64_t(k.toDouble()), 1235123);
  EXPECT_TRUE(xb::rt().set.deleted);
  EXPECT_EQ(xb::session().selected(), 1);

  // a table that cannot be opened gives no key
  xbtest::writeFile(f.path("poskodena.dbf"), "not a table");
  for (const char* name : {"chyba", "poskodena"}) {
    SCOPED_TRACE(name);
    f.shown->shown.clear();
    k = f.d->zistiprimarnykluc(name);
    // Failure is a logical false and not a number such as 0, so a caller has to look at the kind
    // before using the key.
    EXPECT_EQ(k.kind(), xb::Kind::Logical);
    EXPECT_FALSE(k.asBool());
    bool said = false;
    for (const auto& m : f.shown->shown) said = said || m.text.find(name) != std::string::npos;
    EXPECT_TRUE(said);
  }
}

}  // namespace

namespace {

TEST(DataSave, TableBufferedSaveIsAllOrNothing) {
  SaveFirm f;
  candidateTag(f.path("tovar.dbf"), "kod");
  xb::Cursor& c = openBuffered("tovar", 5);
  c.goTop();
  c.replace("cena", N(50));  // would be written first
  c.skip(1);
  c.replace("kod", C("A1"));  // refused by the candidate key
  EXPECT_FALSE(f.d->uloz());
  EXPECT_FALSE(c.hasPending());
  auto rows = f.tovar();
  EXPECT_DOUBLE_EQ(rows[0].n("cena"), 12.40);
  EXPECT_EQ(rows[1].s("kod"), "A2");
  // The refused save leaves no mark either, as the mark table was not even created.
  EXPECT_FALSE(std::filesystem::exists(f.path("updatetable.dbf")));
}

TEST(DataSave, WriterKilledDuringASaveLeavesTheTableAsItWas) {
  SaveFirm f;
  xb::session().closeTables();
  pid_t pid = ::fork();
  if (pid == 0) {
    {
      f.setUp();
      auto d = std::make_shared<data>();
      d->Init(f.form);
      xb::Cursor& c = openBuffered("tovar", 5);
      for (c.goTop(); !c.eof(); c.skip(1)) c.replace("cena", N(77));
      c.appendBlank();
      c.replace("kod", C("N9"));
      // A save of one table passes the same commit step as a set, so it can be cut off at the same
      // point.
      xb::setCommitProbe([](int step) {
        if (step == 1) ::_exit(9);
      });
      d->uloz();
    }
    ::_exit(2);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 9);
  xb::recoverJournal(f.path("tovar.dbf"));
  auto rows = f.tovar();
  // The appended N9 is gone again as well as the new prices.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_DOUBLE_EQ(rows[0].n("cena"), 12.40);
  EXPECT_DOUBLE_EQ(rows[1].n("cena"), 5);
}

TEST(DataSave, ErrorRoutineAndChangeTest) {
  SaveFirm f;
  xb::Cursor& c = openBuffered("tovar", 3);
  c.goTop();
  EXPECT_FALSE(f.d->cijezmenene());
  EXPECT_FALSE(f.form->cuprava);
  c.replace("cena", N(1));
  EXPECT_TRUE(f.d->cijezmenene("tovar"));
  EXPECT_TRUE(f.form->cuprava);
  // Besides showing the message, the error routine reverts the pending edit. It is given no table,
  // so the text lacks the name in brackets.
  f.d->NewObject(1884, "uloz", 10);
  ASSERT_EQ(f.messages().size(), 1u);
  EXPECT_EQ(f.messages()[0],
            "Zápisom údajov by sa narušila jedinečnosť údajov v tabuľke !\r\rÚpravy záznamu nebudú uplatnené...");
  EXPECT_FALSE(c.hasPending());
  // With the second argument on, the answer is returned but not passed to the host, so cuprava
  // keeps its earlier value although nothing is changed any more.
  EXPECT_FALSE(f.d->cijezmenene("tovar", true));
  EXPECT_TRUE(f.form->cuprava);  // left alone
  f.d->NewObject(1539);
  EXPECT_EQ(f.messages()[1],
            "Zápisom úprav by bola narušená referenčná integrita systému !\r\rÚpravy záznamu nebudú uplatnené...");
  f.d->NewObject(12);  // no message; to the handler only when `lerror` is on
  EXPECT_EQ(f.messages().size(), 2u);
}

TEST(DataSave, SumsOverTheRowsShown) {
  SaveFirm f;
  auto& c = xb::session().createCursor("dn", {xb::dbf::field("ma_dat", 'N', 14, 2), xb::dbf::field("dal", 'N', 14, 2)});
  for (double v : {10.0, 20.5, 30.0}) c.append({{0, N(v)}, {1, N(v / 2)}});
  c.go(2);
  c.deleteCurrent();
  xb::rt().set.deleted = true;
  // Standing on the last row shows that the sum starts from the top: counted from here it would be
  // 30, not 10 + 30. The deleted 20.5 is left out, and the pointer returns to this row.
  c.go(3);
  EXPECT_DOUBLE_EQ(f.d->summadat(), 40);
  EXPECT_DOUBLE_EQ(f.d->sumdal(), 20);
  EXPECT_EQ(c.recno(), 3u);
}

}  // namespace

namespace {

TEST(DataSave, ViewsAreRequeriedAfterASaveAndNeverPacked) {
  SaveFirm f;
  {
    xb::dbc::Database& db = xb::dbc::databases().create(f.path("firma.dbc"));
    db.addTable(f.path("tovar.dbf"));
    xb::dbc::ViewSpec v;
    v.name = "vtovar";
    v.sql = "SELECT kod, cena FROM tovar";
    v.fields = {{"kod", "tovar.kod", true, false, "", ""}, {"cena", "tovar.cena", false, false, "", ""}};
    db.createView(v);
  }
  auto& s = xb::session();
  // The session takes the view over under its alias, so the save can find it by the name in
  // czoznamview.
  s.adopt(xb::ViewCursor::open(f.path("firma.dbc"), "vtovar"), "vtovar", s.freeArea());
  auto& view = s.need("vtovar");
  // Row 2 is chosen so that the recno check proves the pointer is put back after the requery; row
  // 1 would prove little.
  view.go(2);
  xb::Cursor& c = openBuffered("tovar", 3);
  c.go(2);
  c.replace("cena", N(66));
  f.d->czoznamview = "vtovar";
  ASSERT_TRUE(f.d->uloz("tovar"));
  EXPECT_DOUBLE_EQ(view.get("cena").toDouble(), 66);
  EXPECT_EQ(view.recno(), 2u);
  EXPECT_EQ(f.waitsShown("Aktualizácia súvisiacich záznamov - vtovar..."), 1);

  // A view has no file of its own to pack, so the call leaves no packing record and the view stays
  // open.
  f.d->paktable("vtovar");
  EXPECT_FALSE(std::filesystem::exists(f.path("paktable.dbf")));
  EXPECT_TRUE(s.used("vtovar"));
}

}  // namespace
