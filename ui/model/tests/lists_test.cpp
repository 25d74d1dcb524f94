// The filter builder, the memo lines engine and the list controls over real
// DBF tables, driven as a person would, without a display: items pressed and
// ticked, buttons clicked, menus chosen; then the work tables, the tables on
// disk and what the presenter recorded are read.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "ui/model/browse.h"
#include "ui/model/filter.h"
#include "ui/model/form.h"
#include "ui/model/lists.h"
#include "ui/model/obrskup.h"
#include "ui/model/registry.h"
#include "ui/testing/driver.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/text/dates.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

using namespace ui;
using xb::Value;

namespace {

Value C(const std::string& s) { return Value::character(s); }
Value L(bool b) { return Value::logical(b); }
Value N(double d) { return Value::number(d); }

// standardCatalogue fills this by position, so the order of the first seven members matters;
// members left out stay empty or false.
struct Cond {
  std::string kod, nazov, pole, op, defavalue, typpola, defaprem;
  bool defacheck = false;
  std::string kategoria, prvok, vyrazfox, vyrazslk, podmienka;
};

// Writes the conditions as a DBF catalogue. The values must follow the order of the field list,
// which differs from the order of the members: prvok comes after vyrazslk. The column vyrazsql has
// no member and is left empty.
void catalogue(const std::string& path, const std::vector<Cond>& rows) {
  std::vector<std::vector<Value>> r;
  for (auto& c : rows)
    r.push_back({C(c.kod), C(c.nazov), C(c.pole), C(c.op), C(c.defavalue), C(c.typpola), C(c.defaprem), L(c.defacheck),
                 C(c.kategoria), C(c.vyrazfox), C(""), C(c.vyrazslk), C(c.prvok), C(c.podmienka)});
  xb::createTableWithRows(path,
                          xb::parseFieldList("kod C(5), nazov C(30), pole C(12), operator C(4), defavalue C(20), "
                                             "typpola C(1), defaprem C(20), defacheck L, kategoria C(10), "
                                             "vyrazfox C(60), vyrazsql C(60), vyrazslk C(40), prvok C(15), "
                                             "podmienka C(40)"),
                          r);
}

// The columns of a work table row that the tests compare, with the padding of the character fields
// trimmed off.
struct WorkRow {
  std::string fox, slk;
  bool pouzit, povinne, neukazovat;
  std::string farba, kod;
};

// Reads the work table from top to end and leaves the record pointer behind the last row, so a
// test must move with go or goTop before it reads a field itself.
std::vector<WorkRow> workRows(const std::string& alias = "pompodm") {
  std::vector<WorkRow> out;
  xb::Cursor& c = xb::session().need(alias);
  c.goTop();
  while (!c.eof()) {
    // Removed rows are left out here by their mark, so the result does not depend on SET DELETED.
    if (!c.deleted())
      out.push_back({xb::alltrim(c.get("podm_fox").str()), xb::alltrim(c.get("podm_slk").str()), c.get("pouzit").asBool(),
                     c.get("povinne").asBool(), c.get("neukazovat").asBool(), xb::alltrim(c.get("farba").str()),
                     xb::alltrim(c.get("kod").str())});
    c.skip(1);
  }
  return out;
}

// A form that holds one control and the text properties the controls fill.
template <class T>
class Host : public Form {
 public:
  // Puts the control under the name "ctl", which the driver paths such as "ctl.Olelist" rely on,
  // and adds the empty text properties into which the controls write their joined filters. The
  // load function is kept for Load and not run here, so a test can still set the control up before
  // Show.
  explicit Host(std::function<void(Host&)> load = {}) : ctl(add<T>("ctl")), load_(std::move(load)) {
    for (const char* p : {"pfilter", "pfilterbrow", "pfiltersql"}) addProperty(p, C(""));
  }
  // Opens or creates the tables the control works on. It belongs in Load so that they are in the
  // form's session by the time the control starts and reads them.
  bool Load() override {
    if (load_) load_(*this);
    return true;
  }
  T& ctl;

 private:
  std::function<void(Host&)> load_;
};

// The work area of a table of the folder, opened shared.
xb::Cursor& useTable(const std::string& name, int buffering = 1) {
  xb::UseOptions o;
  o.table = name;
  // A new work area keeps tables that are already open, and shared use lets a child process write
  // to the same file while the test holds it.
  o.newArea = true;
  o.exclusive = false;
  xb::Cursor& c = xb::session().use(o);
  if (buffering > 1) c.setBuffering(buffering);
  return c;
}

// Runs `f` in a child process (another program on the same files).
int inChild(const std::function<int()>& f) {
  pid_t p = ::fork();
  // _exit ends the child at once, without destructors or exit handlers; otherwise the copy of the
  // fixture could remove the temporary folder the parent still uses. The parent gets the raw wait
  // status, to be read with WIFEXITED and WEXITSTATUS.
  if (p == 0) ::_exit(f());
  int st = 0;
  ::waitpid(p, &st, 0);
  return st;
}

// Members are destroyed in reverse order, so the runtime, declared first, outlives the folder, the
// presenter and the recorded calls.
struct Lists : ::testing::Test {
  xb::RuntimeScope rt;
  xbtest::TempDir dir{"uilists"};
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  // The modal forms shown, by name, with their arguments.
  std::vector<std::pair<std::string, std::vector<Value>>> forms;

  void SetUp() override {
    xb::setPresenter(shown);
    xb::os::setDefaultFolder(dir.str());
    // With SET DELETED on, removed rows drop out of the lists and grids; the tests that remove a
    // row and count the rest depend on it.
    xb::rt().set.deleted = true;
    // Makes the control classes known by name, as the last test needs for AddObject.
    registerLists();
    // Modal forms answer at once: the loop only releases them.
    setModalLoop([](Form& f) { f.Release(); });
  }
  // The loop is shared by the whole program, and a test may install one that captures its own
  // locals by reference, as the condition list test does with its viewer. Clearing it keeps such a
  // function from outliving the test.
  void TearDown() override { setModalLoop({}); }
  // A registered form that records its call, runs `act` and answers `result`.
  void answeringForm(const std::string& name, bool result, std::function<void()> act = {}) {
    registerForm(name, [this, name, result, act](const std::vector<Value>& args) {
      forms.emplace_back(name, args);
      if (act) act();
      auto f = std::make_shared<Form>();
      f->retval = L(result);
      return f;
    });
  }
  // The texts of the message boxes in the order shown; log lines and other recorded kinds are
  // skipped.
  std::vector<std::string> boxes() const {
    std::vector<std::string> out;
    for (auto& s : shown->shown)
      if (s.kind == "MESSAGEBOX") out.push_back(s.text);
    return out;
  }
};

// The catalogue of the acceptance examples.
std::vector<Cond> standardCatalogue() {
  // A condition takes its value either from defavalue or from the variable named in defaprem. TYP
  // with value A and type C becomes TYP='A'. CENA and MENO leave value and type empty and follow
  // s_mincena and s_meno, so a number is written bare and a text in quotes.
  Cond td{"td", "Typ", "TYP", "=", "A", "C"};
  Cond fs{"fs", "Sklad", "SKLAD", "=", "001", "C"};
  Cond pvo{"pvo", "Predvoľba", "PVO", "=", "X", "C"};
  Cond cn{"cn", "Cena", "CENA", ">=", "", "", "s_mincena"};
  Cond dat{"do", "Dátum", "DATUM", "", "", "", ""};
  // No operator and no value: the period element builds this condition from the working period's
  // two variables.
  dat.prvok = "vyberobdobia";
  Cond mn{"mn", "Meno", "MENO", "=", "", "", "s_meno"};
  Cond ne{"ne", "Nedostupná", "NE", "=", "1", "C"};
  // The row's own condition of availability. It is false, so the code NE adds nothing to the work
  // table.
  ne.podmienka = "1 = 2";
  return {td, fs, pvo, cn, dat, mn, ne};
}

}  // namespace

// ---- the filter builder ----

TEST_F(Lists, FilterBuilderFillsTheWorkTableFromACodeList) {
  catalogue(dir / "podmienky.dbf", standardCatalogue());
  auto f = std::make_shared<Host<ofilter>>([](auto&) { createPompodm(); });
  ASSERT_TRUE(f->Show());
  ofilter& o = f->ctl;
  // Three codes give two rows: pvo, the one written in lower case, adds none although the
  // catalogue holds it. TD and FS find the lower-case kod of their rows. The @ makes a condition
  // mandatory, in use and hidden; FS without it is listed but off.
  o.defapodmienka("@TD,pvo,FS");
  auto rows = workRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].fox, "TYP='A'");
  EXPECT_EQ(rows[0].slk, "Typ");
  EXPECT_TRUE(rows[0].pouzit);
  EXPECT_TRUE(rows[0].povinne);
  EXPECT_TRUE(rows[0].neukazovat);
  EXPECT_EQ(rows[1].fox, "SKLAD='001'");
  EXPECT_EQ(rows[1].slk, "Sklad");
  EXPECT_FALSE(rows[1].pouzit);
  EXPECT_FALSE(rows[1].povinne);
  EXPECT_FALSE(rows[1].neukazovat);

  // Joins the rows in use. FS is off, so TYP='A' stands alone. The result goes to the public
  // variable pfilter and to the form's property of that name, and the readable texts go to
  // e_tlpodm.
  o.vytvorvyraz();
  EXPECT_EQ(xb::vars().get("pfilter").str(), "TYP='A'");
  EXPECT_EQ(xb::vars().get("e_tlpodm").str(), "Typ");
  EXPECT_EQ(f->get("pfilter").str(), "TYP='A'");

  // The same list again: the same rows in the same order.
  o.defapodmienka("@TD,pvo,FS");
  auto again = workRows();
  ASSERT_EQ(again.size(), rows.size());
  // The list is built anew on each call, so repeating it neither doubles the rows nor reorders
  // them.
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(again[i].fox, rows[i].fox);

  // "de" alone: one hidden row in use. An unavailable or unknown code: none.
  o.defapodmienka("de,NE,XX");
  rows = workRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].fox, "DELETED()");
  EXPECT_EQ(rows[0].slk, "Vymazané záznamy");
  EXPECT_TRUE(rows[0].pouzit);
  EXPECT_TRUE(rows[0].neukazovat);
  // No argument: nothing changes; an empty list empties the table.
  o.defapodmienka(std::nullopt);
  EXPECT_EQ(workRows().size(), 1u);
  o.defapodmienka("");
  EXPECT_TRUE(workRows().empty());
  // An empty table must write an empty filter; otherwise the text of the previous call would stay
  // in force.
  o.vytvorvyraz();
  EXPECT_EQ(xb::vars().get("pfilter").str(), "");
}

TEST_F(Lists, FilterBuilderJoinsTheConditionsInUse) {
  catalogue(dir / "podmienky.dbf", standardCatalogue());
  auto f = std::make_shared<Host<ofilter>>([](auto&) { createPompodm(); });
  ASSERT_TRUE(f->Show());
  ofilter& o = f->ctl;
  o.defapodmienka("@TD,pvo,FS");
  xb::Cursor& w = xb::session().need("pompodm");
  // Row 2 is the Sklad condition, which came in switched off; it is put in use by hand, as a tick
  // would do.
  w.go(2);
  w.replace("pouzit", L(true));
  xb::Row marked;
  // A condition on CITLAC, the field for ticked rows. It is joined into pfilter and its text into
  // e_tlpodm, but pfilterbrow leaves it out, so that one ends with SKLAD='001'.
  marked.set("pole", C("CITLAC")).set("podm_fox", Value::memo("CITLAC=.T.")).set("podm_slk", C("Tlač"));
  marked.set("pouzit", L(true));
  w.appendRow(marked);
  o.vytvorvyraz();
  EXPECT_EQ(f->get("pfilter").str(), "TYP='A' .AND. SKLAD='001' .AND. CITLAC=.T.");
  EXPECT_EQ(xb::vars().get("pfilter").str(), "TYP='A' .AND. SKLAD='001' .AND. CITLAC=.T.");
  EXPECT_EQ(f->get("pfilterbrow").str(), "TYP='A' .AND. SKLAD='001'");
  EXPECT_EQ(xb::vars().get("e_tlpodm").str(), "Typ, Sklad, Tlač");

  // A numeric setting is written as a rounded whole number.
  xb::vars().declarePublic("s_mincena").value = N(12.5);
  // The variable is read when the list is built, so it has to be declared before this call. 12.5
  // is rounded up and gives CENA>=13.
  o.defapodmienka("CN");
  EXPECT_EQ(workRows().at(0).fox, "CENA>=13");
  // The working period follows the period settings; its text shows it now.
  xb::vars().declarePublic("zac_ob").value = Value::date(xb::makeDate(2024, 1, 1));
  xb::vars().declarePublic("kon_ob").value = Value::date(xb::makeDate(2024, 12, 31));
  o.defapodmienka("DO");
  EXPECT_EQ(workRows().at(0).fox, "(DATUM>=zac_ob .and. DATUM<=kon_ob)");
  EXPECT_EQ(workRows().at(0).slk, "Dátum od 01.01.2024 do 31.12.2024");
}

TEST_F(Lists, FilterBuilderCarriesUserConditionsInUseOver) {
  catalogue(dir / "podmienky.dbf", standardCatalogue());
  auto f = std::make_shared<Host<ofilter>>([](auto&) { createPompodm(); });
  ASSERT_TRUE(f->Show());
  ofilter& o = f->ctl;
  // Turns on the carrying over of the user's conditions; the two passes differ in whether the
  // user's row is in use.
  o.lprenosfiltra = true;
  for (bool inUse : {true, false}) {
    SCOPED_TRACE(inUse);
    // Starts each pass from the mandatory row alone. The pvo row carried over in the first pass
    // has to go here, as this list does not name it; otherwise the second pass would find two rows
    // instead of one.
    o.defapodmienka("@TD");
    xb::Row user;
    user.set("kod", C("pvo")).set("pouzit", L(inUse)).set("podm_fox", Value::memo("PVO='X'")).set("podm_slk", C("Pvo"));
    xb::session().need("pompodm").appendRow(user);
    // The code pvo gives no row by itself, as the first test shows. A second row can therefore
    // only be the user's own, and it is kept if it was in use.
    o.defapodmienka("@TD,pvo");
    auto rows = workRows();
    ASSERT_EQ(rows.size(), inUse ? 2u : 1u);
    if (inUse) {
      EXPECT_EQ(rows[1].kod, "pvo");
      EXPECT_EQ(rows[1].fox, "PVO='X'");
    }
  }
}

TEST_F(Lists, FilterBuilderOrdersByCategoryAndColoursTheBands) {
  std::vector<Cond> cat;
  for (auto [kod, kategoria] : {std::pair{"ka", "A"}, {"kb", "B"}, {"kc", "A"}}) {
    // The field name is F followed by the code, so the three conditions differ. The codes ka and
    // kc share category A, with kb in category B between them.
    Cond c{kod, kod, "F" + std::string(kod), "=", "1", "C"};
    c.kategoria = kategoria;
    cat.push_back(c);
  }
  catalogue(dir / "podmienky.dbf", cat);
  // The second argument asks for the work table that is ordered by category.
  auto f = std::make_shared<Host<ofilter>>([](auto&) { createPompodm("pompodm", true); });
  ASSERT_TRUE(f->Show());
  f->ctl.defapodmienka("KA,KB,KC");
  auto rows = workRows();
  ASSERT_EQ(rows.size(), 3u);
  std::vector<std::string> order, colours;
  for (auto& r : rows) order.push_back(r.kod), colours.push_back(r.farba);
  // Category B comes before A, and within A the codes keep their order: kb, ka, kc. The colour
  // changes with the category and not with the row, so the first band has none and both rows of
  // the second have B.
  EXPECT_EQ(order, (std::vector<std::string>{"kb", "ka", "kc"}));
  EXPECT_EQ(colours, (std::vector<std::string>{"", "B", "B"}));
}

TEST_F(Lists, ATextValueIsOneLiteralItCannotEnd) {
  catalogue(dir / "podmienky.dbf", standardCatalogue());
  auto f = std::make_shared<Host<ofilter>>([](auto&) { createPompodm(); });
  ASSERT_TRUE(f->Show());
  xb::vars().declarePublic("s_meno").value = C("O'Neil");
  f->ctl.defapodmienka("MN");
  std::string fox = workRows().at(0).fox;
  // An apostrophe inside the text would end a literal in apostrophes, so double quotes are used.
  EXPECT_EQ(fox, "MENO=\"O'Neil\"");
  xb::Cursor& people = xb::session().createCursor("osoby", xb::parseFieldList("meno C(20)"));
  for (const char* m : {"O'Neil", "Smith", "O"}) people.append({{0, C(m)}});
  xb::expr::CompileOptions data;
  // Compiled as an expression that comes from data, the way a stored filter does, so the test
  // covers the literal under those conditions.
  data.origin = xb::expr::Origin::Data;
  auto e = xb::expr::Expr::compile(fox, data);
  std::vector<bool> hits;
  people.goTop();
  while (!people.eof()) {
    xb::DataScope scope(&people);
    hits.push_back(e.test(scope));
    people.skip(1);
  }
  // Only the full name matches. The row "O" must fail: it is the part before the apostrophe, where
  // a badly quoted literal would end.
  EXPECT_EQ(hits, (std::vector<bool>{true, false, false}));

  // Every delimiter in the text: a literal that still evaluates to the text.
  for (std::string t : {"001", "O'Neil", "a'b\"c", "a'b\"c]d", "'\"]'\"]", "x) .OR. (.T."}) {
    SCOPED_TRACE(t);
    xb::DataScope scope;
    // An xBase literal may stand in apostrophes, double quotes or square brackets. A text holding
    // ', " and ] fits none of them as one literal, so the result is judged by evaluating it and
    // not by its form. The text "x) .OR. (.T." must come back as text and not act as an operator.
    Value v = xb::expr::evaluate(textLiteral(t), scope, data);
    EXPECT_EQ(v.str(), t);
  }
  EXPECT_EQ(textLiteral("001"), "'001'");
}

TEST_F(Lists, TheTreesConditionTestsTheWholeCode) {
  createPompodm();
  struct Case {
    std::string field, value, fox, slk;
  };
  // For the group and the cost centre the length given to LEFT is that of the value: 01 gives
  // LEFT(SKUPINA,2), so 0102 belongs to it too. The store is compared as a whole. In these cases a
  // value shorter than three characters is filled up with dots in the readable text: "01." and
  // "A..".
  for (const Case& k : {Case{"skupina", "01", "LEFT(SKUPINA,2)='01'", "Skupina  01."},
                        Case{"SKUPINA", "0102030405", "LEFT(SKUPINA,10)='0102030405'", "Skupina  0102030405"},
                        Case{"stredisko", "A", "LEFT(STREDISKO,1)='A'", "Stredisko  A.."},
                        Case{"sklad", "O'B", "SKLAD=\"O'B\"", "Sklad  O'B"}}) {
    SCOPED_TRACE(k.value);
    writeTreeCondition("pompodm", k.field, k.value);
    auto rows = workRows();
    int inUse = 0;
    for (auto& r : rows) inUse += r.pouzit;
    EXPECT_EQ(inUse, 1);  // the tree's earlier condition is off
    // Earlier rows stay in the table switched off, so the current condition has to be looked for
    // by pouzit and not by position.
    auto it = std::find_if(rows.begin(), rows.end(), [](const WorkRow& r) { return r.pouzit; });
    ASSERT_NE(it, rows.end());
    EXPECT_EQ(it->fox, k.fox);
    EXPECT_EQ(it->slk, k.slk);
    EXPECT_TRUE(it->neukazovat);
  }
  // Four calls leave three rows, because skupina and SKUPINA are the same field and share one.
  EXPECT_EQ(workRows().size(), 3u);  // one row per field
  // An empty value withdraws the tree's condition, so no row may stay in use.
  writeTreeCondition("pompodm", "SKUPINA", "");
  for (auto& r : workRows()) EXPECT_FALSE(r.pouzit);
}

// ---- the memo lines engine ----

TEST_F(Lists, MemoEngineReadsAndWritesTheLinesOfAMemo) {
  // One row is enough: the table stands on it after opening, and the source "doc.pozn" means the
  // memo of the current row.
  xb::createTableWithRows(dir / "doc.dbf", xb::parseFieldList("id N(3), pozn M"), {{N(1), Value::memo("")}});
  xb::Cursor& doc = useTable("doc");
  struct Case {
    std::string memo;
    std::vector<std::pair<std::string, std::string>> rows;
    std::string back;  // the memo written back
  };
  // The text written back is normalised: a missing last line end is added, a blank line is
  // dropped, and a third value is lost because there are two fields. An empty memo gives no rows
  // and stays empty.
  std::vector<Case> cases = {
      {"a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}, "a,b\r\nc,d\r\n"},
      {"x,y", {{"x", "y"}}, "x,y\r\n"},
      {"a,b\r\n\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}, "a,b\r\nc,d\r\n"},
      {"a,b,c\r\n", {{"a", "b"}}, "a,b\r\n"},
      {"", {}, ""},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.memo);
    doc.replace("pozn", Value::memo(k.memo));
    memoengine m;
    m.cmenozdroj = "doc.pozn";
    // Names and widths are matched by position: kod gets 5 characters and nazov 20.
    m.ccurmenapoli = "kod,nazov";
    m.ccurvelkpoli = "5,20";
    // The order matters: start takes the source and the settings, cretaz splits the text into the
    // work table named by ccursor, cursor_to_prem joins the rows back, and close ends the engine
    // before the next case makes its own.
    ASSERT_TRUE(m.start());
    m.cretaz();
    xb::Cursor& w = xb::session().need(m.ccursor);
    std::vector<std::pair<std::string, std::string>> got;
    w.goTop();
    while (!w.eof()) got.emplace_back(xb::alltrim(w.get("kod").str()), xb::alltrim(w.get("nazov").str())), w.skip(1);
    EXPECT_EQ(got, k.rows);
    m.cursor_to_prem();
    EXPECT_EQ(doc.get("pozn").str(), k.back);
    m.close();
  }
  // The defaults: one field `pole`; the result joined by line feeds.
  memoengine d;
  // The text is passed in directly, so there is no memo to write to and the result is the value
  // returned by cursor_to_prem. It uses line feeds alone and has none at the end: "alfa\nbeta".
  ASSERT_TRUE(d.start(std::string("alfa\r\nbeta\r\n")));
  d.cretaz();
  EXPECT_EQ(d.npocetriadkov, 2);
  EXPECT_EQ(xb::session().need(d.ccursor).fields().at(0).name, "POLE");
  EXPECT_EQ(d.cursor_to_prem(), "alfa\nbeta");
  // Neither a text nor a memo: no engine.
  memoengine none;
  EXPECT_FALSE(none.start());
}

TEST_F(Lists, MemoEngineKeepsTheMemoWhenAValueCannotBeStored) {
  xb::createTableWithRows(dir / "doc.dbf", xb::parseFieldList("id N(3), pozn M"), {{N(1), Value::memo("a,b\r\n")}});
  xb::Cursor& doc = useTable("doc");
  memoengine m;
  m.cmenozdroj = "doc.pozn";
  m.ccurmenapoli = "kod,nazov";
  m.ccurvelkpoli = "5,20";
  ASSERT_TRUE(m.start());
  m.cretaz();
  xb::Cursor& w = xb::session().need(m.ccursor);
  // The comma separates the values of a line. Stored as "x,b,c", this row would be read back with
  // "b" as its name and the rest lost.
  w.append({{0, C("x")}, {1, C("b,c")}});
  m.cursor_to_prem();
  EXPECT_EQ(doc.get("pozn").str(), "a,b\r\n");
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_NE(boxes()[0].find("Riadok 2"), std::string::npos) << boxes()[0];
  EXPECT_NE(boxes()[0].find("b,c"), std::string::npos);
}

// ---- the data-bound list ----

namespace {

// The first row has the number 42 instead of 1, so a key taken from cislo cannot be confused with
// the record number. Odd rows are active, and the price has three decimals to show that the list
// keeps the field's format.
void itemsTable(const std::string& path, int rows) {
  std::vector<std::vector<Value>> r;
  for (int i = 1; i <= rows; ++i)
    r.push_back({N(i == 1 ? 42 : i), C("riadok " + std::to_string(i)), L(i % 2 == 1), Value::number(12.5 * i, 8, 3), C("N")});
  xb::createTableWithRows(path, xb::parseFieldList("cislo N(6), nazov C(20), aktiv L, cena N(8,3), predv C(1)"), r);
}

using ListHost = Host<listcontrol>;

// Builds the host but does not show it; `set` can still change the control before it starts. Two
// widths are given for three columns on purpose, so that the last one takes the space that
// remains. Icons are off, since these rows name no picture files.
std::shared_ptr<ListHost> listOver(const std::string& table, std::function<void(listcontrol&)> set = {}) {
  auto f = std::make_shared<ListHost>([table](ListHost&) { useTable(table, 3); });
  f->ctl.Width = 400;
  f->ctl.cdaba = table;
  f->ctl.cpolia = "nazov,aktiv,cena";
  f->ctl.chlavpolia = "Názov,Aktívny,Cena";
  f->ctl.csirpolia = "150,60";
  f->ctl.lciobrazky = false;
  if (set) set(f->ctl);
  return f;
}

}  // namespace

TEST_F(Lists, DataBoundListShowsTheRowsOfATable) {
  itemsTable(dir / "prazdna.dbf", 0);
  auto empty = listOver("prazdna");
  ASSERT_TRUE(empty->Show());
  EXPECT_TRUE(empty->ctl.Olelist.items.empty());
  // With no rows there is nothing to edit or remove: the buttons are disabled but remain visible.
  EXPECT_FALSE(empty->ctl.Cmduprav.Enabled);
  EXPECT_FALSE(empty->ctl.Cmdvymaz.Enabled);
  EXPECT_TRUE(empty->ctl.Cmduprav.Visible);
  empty->Release();

  itemsTable(dir / "polozky.dbf", 5);
  auto f = listOver("polozky", [](listcontrol& l) { l.cpolekey = "cislo"; });
  ASSERT_TRUE(f->Show());
  listcontrol& l = f->ctl;
  ASSERT_EQ(l.Olelist.items.size(), 5u);
  const ListItem& first = l.Olelist.items[0];
  // The tag is the plain value of cpolekey and the item key adds an underscore to it. The first
  // column is the item's text and the others are its details, where a logical value shows as A or
  // N and 12.5 as 12.500.
  EXPECT_EQ(first.tag, "42");
  EXPECT_EQ(first.key, "42_");
  EXPECT_EQ(first.text, "riadok 1");
  EXPECT_EQ(first.details, (std::vector<std::string>{"A", "12.500"}));
  EXPECT_EQ(l.Olelist.items[1].details[0], "N");
  ASSERT_EQ(l.Olelist.columns.size(), 3u);
  EXPECT_FALSE(l.Olelist.columns[1].rightAligned);
  // The numeric column is aligned to the right, the logical one is not.
  EXPECT_TRUE(l.Olelist.columns[2].rightAligned);
  int fiveRows = l.Olelist.columns[2].width;
  // The column without a width gets what the others leave, less 5 spare.
  EXPECT_EQ(fiveRows, l.Olelist.Width - 150 - 60 - 5);

  itemsTable(dir / "sest.dbf", 6);
  auto six = listOver("sest");
  ASSERT_TRUE(six->Show());
  // The sixth row takes 20 off the last column; with five rows there is no such loss.
  EXPECT_EQ(six->ctl.Olelist.columns[2].width, fiveRows - 20);
  // A later fill with fewer rows does not widen it again.
  xb::Cursor& c = *six->session().cursor("sest");
  c.go(6);
  c.deleteCurrent();
  // The removed row goes from the list but the column stays narrow: the width is settled by the
  // first fill.
  six->ctl.naplnobsah();
  EXPECT_EQ(six->ctl.Olelist.items.size(), 5u);
  EXPECT_EQ(six->ctl.Olelist.columns[2].width, fiveRows - 20);
}

TEST_F(Lists, DataBoundListSelectsAddsByFormAndOffersItsMenu) {
  itemsTable(dir / "polozky.dbf", 3);
  // Leaves adding out, so the item menu below has two entries.
  auto f = listOver("polozky", [](listcontrol& l) { l.lukazpridat = false; });
  int changes = 0;
  f->ctl.onZmenahodnoty = [&](listcontrol&) { ++changes; };
  ASSERT_TRUE(f->Show());
  listcontrol& l = f->ctl;
  ui::testing::Driver d(*f);
  EXPECT_FALSE(l.Cmduprav.Enabled);  // the fill at start leaves editing off
  ASSERT_TRUE(d.pressItem("ctl.Olelist", 2));
  // Pressing another row reports one change, moves the table to that row and allows editing. No
  // cpolekey is set here, so the key comes from the record number: "2_".
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(l.vhodnota, "2_");
  EXPECT_TRUE(l.Cmduprav.Enabled);
  EXPECT_EQ(f->session().cursor("polozky")->recno(), 2u);
  ASSERT_TRUE(d.pressItem("ctl.Olelist", 2));
  // Pressing the row that is already chosen is no change, so the hook is not called again.
  EXPECT_EQ(changes, 1);

  // The item menu, without adding: edit and remove; removing drops the row.
  d.answerNextPopup("Odobrať");
  // The last argument asks for the item's menu instead of a plain press. The prepared answer is
  // given without the spaces that pad the captions.
  ASSERT_TRUE(d.pressItem("ctl.Olelist", 3, 2));
  ASSERT_EQ(d.popupsShown().size(), 1u);
  EXPECT_EQ(d.popupsShown()[0], (std::vector<std::string>{"Upraviť   ", "Odobrať   "}));
  // The menu took the prepared answer; one left over would mean that the choice was never made.
  EXPECT_EQ(d.pendingAnswers(), 0u);
  ASSERT_EQ(l.Olelist.items.size(), 2u);
  EXPECT_EQ(l.Olelist.items[1].text, "riadok 2");
}

TEST_F(Lists, ATickWhoseHookRefillsTheListStoresTheTickOfThatRow) {
  itemsTable(dir / "polozky.dbf", 2);
  // Ties the tick to the field aktiv. It is false in row 2, so the list starts with that item
  // unticked.
  auto f = listOver("polozky", [](listcontrol& l) { l.cpolecheck = "aktiv"; });
  listcontrol& l = f->ctl;
  // The host's hook adds rows and refills: the items move to new memory.
  l.onZmenahodnoty = [&](listcontrol& c) {
    xb::Cursor& t = *f->session().cursor("polozky");
    // append moves the record pointer, so the row being ticked is noted and returned to before the
    // refill.
    uint32_t at = t.recno();
    for (int i = 0; i < 40; ++i) t.append({{1, C("nový " + std::to_string(i))}});
    t.go(at);
    c.naplnobsah(true);
  };
  ASSERT_TRUE(f->Show());
  ui::testing::Driver d(*f);
  ASSERT_EQ(l.Olelist.items.size(), 2u);
  ASSERT_FALSE(l.Olelist.items[1].checked);
  // The hook runs in the middle of this tick and grows the list from 2 to 42 items. The control
  // must look its item up again afterwards: a reference kept from before would point to freed
  // memory, and the tick would be lost or stored in another row.
  EXPECT_TRUE(d.tickItem("ctl.Olelist", 2));
  ASSERT_EQ(l.Olelist.items.size(), 42u);
  EXPECT_TRUE(l.Olelist.items[1].checked);
  EXPECT_EQ(l.Olelist.selected, 2);
  xb::Cursor& t = *f->session().cursor("polozky");
  // The tick has to reach the table as well, in row 2 and not in the last row added by the hook.
  t.go(2);
  EXPECT_TRUE(t.get("aktiv").asBool());
  f->Release();
}

TEST_F(Lists, IconsComeFromEachRowsFilesAndAnEmptyTableTakesTheDefaultsAsX1) {
  // A 1x1 BMP: file header, info header, one pixel.
  auto bmp = [&](const std::string& name) {
    std::string b = "BM";
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b += char((v >> (8 * i)) & 0xFF); };
    auto u16 = [&](uint16_t v) { b += char(v & 0xFF), b += char(v >> 8); };
    // The file is 58 bytes long: 14 for the file header, 40 for the info header and 4 for the
    // pixels. The single pixel has 24 bits, and a BMP row is padded to a multiple of four bytes.
    u32(58), u32(0), u32(54), u32(40), u32(1), u32(1), u16(1), u16(24), u32(0), u32(4), u32(0), u32(0), u32(0), u32(0);
    // The length is given because the data ends in a zero byte, which would be lost in a plain C
    // string.
    b += std::string("\x10\x20\x30\x00", 4);
    xbtest::writeFile(dir / name, b);
  };
  for (const char* n : {"auto.bmp", "vlak.bmp", "prazdny.bmp", "velky.bmp"}) bmp(n);
  xbtest::writeFile(dir / "text.bmp", "nie je obrázok");
  // The rows cover a picture used twice, a file that does not exist (lod.bmp), a file that is no
  // picture (text.bmp) and an empty name.
  xb::createTableWithRows(dir / "doprava.dbf", xb::parseFieldList("nazov C(20), obr C(20)"),
                          {{C("Auto"), C("auto.bmp")}, {C("Vlak"), C("vlak.bmp")}, {C("Druhé auto"), C("auto.bmp")},
                           {C("Loď"), C("lod.bmp")}, {C("Text"), C("text.bmp")}, {C("Nič"), C("")}});
  xb::createTableWithRows(dir / "prazdna.dbf", xb::parseFieldList("nazov C(20), obr C(20)"), {});
  auto withIcons = [&](const std::string& table, const std::string& expr) {
    auto f = listOver(table, [&](listcontrol& l) {
      l.cpolia = "nazov", l.chlavpolia = "Názov", l.csirpolia = "";
      l.lciobrazky = true;
      // Both sizes take the same expression, so the large and small lists differ in their
      // defaults: velky for large, prazdny for small.
      l.cpoleicon = l.cpolemicon = expr;
      l.defaikona = "velky.bmp", l.defamikona = "prazdny.bmp";
    });
    EXPECT_TRUE(f->Show());
    return f;
  };
  auto done = [](std::shared_ptr<ListHost>& f) {
    f->Release();
    // Frees the alias, because doprava is opened again later in this test by another host.
    xb::session().closeAlias(f->ctl.cdaba);
  };
  auto f = withIcons("doprava", "obr");
  ItemList& list = f->ctl.Olelist;
  // Each file once by its stem; a missing file and one that is no picture are left out.
  EXPECT_EQ(list.largeImages, (std::vector<std::string>{"auto", "vlak", "velky"}));
  // Pictures are listed in the order the rows first use them, with the default at the end.
  EXPECT_EQ(list.smallImages, (std::vector<std::string>{"auto", "vlak", "prazdny"}));
  EXPECT_EQ(list.smallFiles.at("vlak"), xb::os::findFile("vlak.bmp").value());
  EXPECT_EQ(list.largeFiles.at("velky"), xb::os::findFile("velky.bmp").value());
  EXPECT_EQ(list.largeFiles.count("prazdny"), 0u);
  std::vector<std::string> icons;
  for (auto& it : list.items) icons.push_back(it.icon + "/" + it.smallIcon);
  // The default stands in for an empty name. A name whose file is missing or unreadable gets no
  // icon at all, hence "/" for the fourth and fifth rows.
  EXPECT_EQ(icons, (std::vector<std::string>{"auto/auto", "vlak/vlak", "auto/auto", "/", "/", "velky/prazdny"}));
  done(f);

  auto empty = withIcons("prazdna", "obr");
  EXPECT_EQ(empty->ctl.Olelist.largeImages, (std::vector<std::string>{"x1"}));
  EXPECT_EQ(empty->ctl.Olelist.smallImages, (std::vector<std::string>{"x1"}));
  done(empty);

  // Without the expressions only the two defaults.
  auto plain = withIcons("doprava", "");
  // The rows still name their files, but without an expression nothing reads them, and each list
  // holds its default alone.
  EXPECT_EQ(plain->ctl.Olelist.largeImages, (std::vector<std::string>{"velky"}));
  EXPECT_EQ(plain->ctl.Olelist.smallImages, (std::vector<std::string>{"prazdny"}));
  EXPECT_EQ(plain->ctl.Olelist.items[0].icon, "velky");
  done(plain);
}

TEST_F(Lists, DataBoundListMakesTheFirstAddedRowTheDefault) {
  itemsTable(dir / "polozky.dbf", 0);
  auto f = listOver("polozky", [](listcontrol& l) {
    // Rows are edited in the list itself: Cmdpridat starts a new one, its values are passed in
    // variables named after the fields, and Cmduloz stores it.
    l.ljednoform = true;
    l.lcidefault = true;
    l.cpolebold = "predv";
  });
  ASSERT_TRUE(f->Show());
  listcontrol& l = f->ctl;
  for (const char* name : {"prvý", "druhý"}) {
    l.Cmdpridat.press();
    EXPECT_TRUE(l.lpridaj);
    xb::vars().assign("nazov", C(name));
    l.Cmduloz.press();
    EXPECT_FALSE(l.lpridaj);
  }
  ASSERT_EQ(l.Olelist.items.size(), 2u);
  EXPECT_EQ(l.Olelist.items[0].text, "prvý");
  // Only the row added to an empty table becomes the default: predv turns to A, which the list
  // shows in bold. The second row finds a default already there.
  EXPECT_TRUE(l.Olelist.items[0].bold);
  EXPECT_FALSE(l.Olelist.items[1].bold);
  xb::Cursor& c = *f->session().cursor("polozky");
  c.goTop();
  EXPECT_EQ(c.get("predv").str(), "A");
}

TEST_F(Lists, DataBoundListOverAMemoKeepsItWhenTheAddFormSaysNo) {
  xb::createTableWithRows(dir / "doc.dbf", xb::parseFieldList("id N(3), pozn M"),
                          {{N(1), Value::memo("a,prvý\r\nb,druhý\r\n")}});
  // The registered form captures this by reference, so changing it later changes the answer of the
  // next call.
  bool answer = false;
  auto f = std::make_shared<ListHost>([](ListHost&) { useTable("doc"); });
  listcontrol& l = f->ctl;
  // The list works on a table the memo engine makes from the lines of doc.pozn. Its alias is put
  // in l.cdaba, which the add form uses to append its row.
  l.lcijezdrojmemo = true;
  l.Memoeng->cmenozdroj = "doc.pozn";
  l.Memoeng->ccurmenapoli = "kod,nazov";
  l.Memoeng->ccurvelkpoli = "5,20";
  l.cpolia = "kod,nazov";
  l.chlavpolia = "Kód,Názov";
  // The command is taken apart and not executed: the name after DO FORM is looked up among the
  // registered forms, and the list after WITH becomes its two arguments.
  l.cprgpridaj = "DO FORM pridajriadok WITH 'doc', .T.";
  l.lciobrazky = false;
  // The form appends a row to the list's work table and answers as told.
  registerForm("pridajriadok", [&](const std::vector<Value>& args) {
    forms.emplace_back("pridajriadok", args);
    xb::session().need(l.cdaba).append({{0, C("c")}, {1, C("tretí")}});
    auto form = std::make_shared<Form>();
    form->retval = L(answer);
    return form;
  });
  ASSERT_TRUE(f->Show());
  ASSERT_EQ(l.Olelist.items.size(), 2u);
  l.Cmdpridat.press();
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(forms[0].second.size(), 2u);
  EXPECT_EQ(forms[0].second[0].str(), "doc");
  // The form has already appended its row when it answers false, so the list must not be refilled
  // and the memo must not be written.
  EXPECT_EQ(l.Olelist.items.size(), 2u);
  EXPECT_EQ(f->session().need("doc").get("pozn").str(), "a,prvý\r\nb,druhý\r\n");
  answer = true;
  l.Cmdpridat.press();
  // Two rows more and not one: the row of the refused call is still in the work table, and this
  // accepted call stores it along with its own. That is why the memo ends with the same line
  // twice.
  EXPECT_EQ(l.Olelist.items.size(), 4u);
  EXPECT_EQ(f->session().need("doc").get("pozn").str(), "a,prvý\r\nb,druhý\r\nc,tretí\r\nc,tretí\r\n");
  // A command naming no form is a false result, logged; it never runs as code.
  l.cprgpridaj = "DO FORM neznamy";
  // The name is not registered, so the call counts as refused and the list stays at 4 items.
  l.Cmdpridat.press();
  EXPECT_EQ(l.Olelist.items.size(), 4u);
  l.cprgpridaj = "QUIT";
  l.Cmdpridat.press();
  EXPECT_EQ(l.Olelist.items.size(), 4u);
  int logged = 0;
  for (auto& s : shown->shown) logged += s.kind == "LOG" && s.text.find("neexistuje") != std::string::npos;
  // One log line for the unknown form and one for QUIT, which is not a form command.
  EXPECT_EQ(logged, 2);
  // A form named alone is run without arguments and not asked for a result.
  answer = false;
  l.cprgpridaj = "pridajriadok";
  // The answer is still false, but here it is not asked for, so the new row is taken over: 4 items
  // become 5.
  l.Cmdpridat.press();
  EXPECT_TRUE(forms.back().second.empty());
  EXPECT_EQ(l.Olelist.items.size(), 5u);
}

// ---- the condition list ----

namespace {

void conditionRows() {
  xb::Cursor& w = createPompodm();
  struct R {
    const char* slk;
    const char* fox;
    const char* sql;
    bool pouzit, povinne, neukazovat;
    const char* farba;
  };
  // A mandatory condition that is shown, a free one that is off, and one in use but hidden. The
  // colour R is known to the list, while X is not.
  for (const R& r : {R{"Typ", "TYP='A'", "typ='A'", true, true, false, "R"},
                     R{"Sklad", "SKLAD='001'", "sklad='001'", false, false, false, "X"},
                     R{"Tlač", "CITLAC=.T.", "citlac=1", true, false, true, "B"}}) {
    xb::Row row;
    row.set("podm_slk", C(r.slk)).set("podm_fox", Value::memo(r.fox)).set("podm_sql", Value::memo(r.sql));
    row.set("pouzit", L(r.pouzit)).set("povinne", L(r.povinne)).set("neukazovat", L(r.neukazovat));
    row.set("farba", C(r.farba));
    w.appendRow(row);
  }
}

}  // namespace

TEST_F(Lists, ConditionListKeepsMandatoryTicksAndJoinsTheConditions) {
  auto f = std::make_shared<Host<lstpodmienka>>([](auto&) { conditionRows(); });
  ASSERT_TRUE(f->Show());
  lstpodmienka& l = f->ctl;
  ASSERT_EQ(l.Olelist.items.size(), 2u);  // the hidden row is not listed
  EXPECT_EQ(l.Olelist.columns.at(0).caption, "Vybraná podmienka");
  EXPECT_TRUE(l.Olelist.items[0].bold);
  EXPECT_TRUE(l.Olelist.items[0].checked);
  // R gives red; the unknown letter X leaves the item without a colour of its own, which is -1.
  EXPECT_EQ(l.Olelist.items[0].color, rgb(255, 0, 0));
  EXPECT_EQ(l.Olelist.items[1].color, -1);
  EXPECT_EQ(l.Olelist.items[0].key, "1_");

  ui::testing::Driver d(*f);
  // Clearing a mandatory condition is refused: the tick comes back, the row keeps pouzit, and a
  // warning is shown.
  EXPECT_FALSE(d.tickItem("ctl.Olelist", 1));
  EXPECT_TRUE(l.Olelist.items[0].checked);
  xb::Cursor& w = f->session().need("pompodm");
  w.go(1);
  EXPECT_TRUE(w.get("pouzit").asBool());
  ASSERT_EQ(shown->shown.size(), 1u);
  EXPECT_EQ(shown->shown[0].text, "Podmienka je povinná a nemôže byť zrušená...");
  EXPECT_EQ(shown->shown[0].type, xb::mb::IconExclamation);
  EXPECT_EQ(shown->shown[0].title, "Upozornenie");

  l.vytvorvyraz();
  // The hidden condition is not in the list but it is in use, so it still belongs to the filter.
  EXPECT_EQ(l.pfilter, "TYP='A' .AND. CITLAC=.T.");
  // The SQL variant joins the podm_sql texts of the same rows, with the same .AND. between them.
  EXPECT_EQ(l.pfiltersql, "typ='A' .AND. citlac=1");
  EXPECT_EQ(f->get("pfilter").str(), "TYP='A' .AND. CITLAC=.T.");
  EXPECT_EQ(f->get("pfiltersql").str(), "typ='A' .AND. citlac=1");
  EXPECT_EQ(xb::vars().get("pfilter").str(), "TYP='A' .AND. CITLAC=.T.");

  // Another row's tick is stored.
  EXPECT_TRUE(d.tickItem("ctl.Olelist", 2));
  w.go(2);
  EXPECT_TRUE(w.get("pouzit").asBool());
  l.vytvorvyraz();
  EXPECT_EQ(l.pfilter, "TYP='A' .AND. SKLAD='001' .AND. CITLAC=.T.");

  // The menu shows the filter in force on the host's table in the viewer.
  f->addProperty("calias", C("osoby"));
  {
    // The viewer looks for the host's table in the host's data session, so the table named by
    // calias has to be created and filtered inside it.
    FormSession in(f.get());
    xb::Cursor& people = xb::session().createCursor("osoby", xb::parseFieldList("meno C(20)"));
    people.setFilter("MENO='A'");
  }
  std::shared_ptr<Form> viewer;
  setModalLoop([&](Form& m) {
    // Holding a shared pointer keeps the viewer alive after Release, so its caption and text can
    // be examined once the menu has finished.
    viewer = std::dynamic_pointer_cast<Form>(m.shared_from_this());
    m.Release();
  });
  d.answerNextPopup("Zobraziť príkaz xBase");
  ASSERT_TRUE(d.pressItem("ctl.Olelist", 1, 2));
  ASSERT_EQ(d.popupsShown().size(), 1u);
  // The entry "\-" is the menu's separator line.
  EXPECT_EQ(d.popupsShown()[0], (std::vector<std::string>{"Upraviť", "\\-", "Zobraziť príkaz xBase"}));
  auto* edit = dynamic_cast<e_edit*>(viewer.get());
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->Caption, "Nastavený filter v jazyku xBase");
  EXPECT_EQ(edit->edttext.Value.str(), "MENO='A'");
}

TEST_F(Lists, ConditionListInEnglishAndOverAMissingWorkTable) {
  // Has to be set before Show, since the column caption is written while the list starts.
  xb::vars().declarePublic("e_jazyk").value = C("EN");
  auto f = std::make_shared<Host<lstpodmienka>>();
  ASSERT_TRUE(f->Show());
  EXPECT_EQ(f->ctl.Olelist.columns.at(0).caption, "Selected condition");
  // No load function was given, so the control has created the missing work table itself, and it
  // is empty.
  EXPECT_TRUE(f->session().used("pompodm"));
  EXPECT_TRUE(f->ctl.Olelist.items.empty());
  // With no conditions the filters become empty texts and the call does not fail.
  f->ctl.vytvorvyraz();
  EXPECT_EQ(f->get("pfilter").str(), "");
  EXPECT_EQ(xb::vars().get("pfilter").str(), "");
}

// ---- the grid-list editor ----

namespace {

// citlac is the field behind the check column and starts cleared; the keys are K1, K2 and so on.
void stockTable(const std::string& path, int rows) {
  std::vector<std::vector<Value>> r;
  for (int i = 1; i <= rows; ++i)
    r.push_back({C("K" + std::to_string(i)), C("tovar " + std::to_string(i)), L(false), C(""), L(false)});
  xb::createTableWithRows(path, xb::parseFieldList("kod C(5), nazov C(20), citlac L, obr C(20), predv L"), r);
}

using BrowHost = Host<browcontrol>;

// The buffering mode is left to the test, because the saving and conflict tests need changes held
// back from the file. As with listOver, `set` runs before Show.
std::shared_ptr<BrowHost> browOver(const std::string& table, int buffering, std::function<void(browcontrol&)> set = {}) {
  auto f = std::make_shared<BrowHost>([table, buffering](BrowHost&) { useTable(table, buffering); });
  browcontrol& b = f->ctl;
  b.cdaba = table;
  b.cpolia = "kod,nazov";
  b.chlavpolia = "Kód,Názov";
  b.csirpolia = "60,150";
  if (set) set(b);
  return f;
}

}  // namespace

TEST_F(Lists, GridListEditorPutsACheckColumnFirstAndScrollsLongTables) {
  stockTable(dir / "sklad.dbf", 6);
  auto f = browOver("sklad", 3, [](browcontrol& b) { b.lcicheck = true; });
  ASSERT_TRUE(f->Show());
  grdgrid& g = f->ctl.Grid;
  // The check column is added to the two that were asked for and stands first, so kod moves to
  // place 2. It alone accepts changes among the columns checked here.
  ASSERT_EQ(g.ColumnCount(), 3);
  EXPECT_EQ(g.column(1)->Name, "colcitlac");
  EXPECT_EQ(g.column(1)->header().Caption, "O.");
  EXPECT_EQ(g.column(1)->Width, 75);
  EXPECT_FALSE(g.column(1)->ReadOnly);
  EXPECT_TRUE(g.column(2)->ReadOnly);
  EXPECT_EQ(g.column(2)->Name, "colkod");
  EXPECT_TRUE(g.ScrollBars == 2 || g.ScrollBars == 3);
  // The check column takes ticks into the buffered row.
  ASSERT_TRUE(g.toggleCell(2, 1));
  // Ticking a cell also makes its row the current one, so the field can be read without moving
  // there.
  EXPECT_TRUE(f->session().need("sklad").get("citlac").asBool());

  stockTable(dir / "male.dbf", 3);
  auto few = browOver("male", 3);
  ASSERT_TRUE(few->Show());
  // Three rows fit, so the grid has no scroll bars; six rows above need them.
  EXPECT_EQ(few->ctl.Grid.ScrollBars, 0);
  EXPECT_EQ(few->ctl.Grid.ColumnCount(), 2);  // no check column asked
  // An empty source leaves the editor inert.
  auto inert = std::make_shared<BrowHost>();
  // Without a table name the form must still open, with no columns and its buttons hidden.
  ASSERT_TRUE(inert->Show());
  EXPECT_EQ(inert->ctl.Grid.ColumnCount(), 0);
  EXPECT_FALSE(inert->ctl.Cmduprav.Visible);
}

TEST_F(Lists, GridListEditorRemovesAndAddsByForm) {
  stockTable(dir / "sklad.dbf", 4);
  auto f = browOver("sklad", 5, [](browcontrol& b) { b.cprgpridaj = "frm"; });
  ASSERT_TRUE(f->Show());
  browcontrol& b = f->ctl;
  xb::Cursor& c = f->session().need("sklad");
  ASSERT_TRUE(b.Grid.ActivateCell(3, 1));
  b.Cmdvymaz.press();
  // After row 3 is removed the table stands on the one before it, not at the end.
  EXPECT_EQ(c.recno(), 2u);
  EXPECT_TRUE(b.lbolazmena);
  EXPECT_EQ(b.Grid.rowCount(), 3);

  // Adding through a form named by the host: the alias in quotes, .T., .T.
  stockTable(dir / "prazdny.dbf", 0);
  auto e = browOver("prazdny", 3, [](browcontrol& b) { b.cprgpridaj = "frm"; });
  ASSERT_TRUE(e->Show());
  browcontrol& eb = e->ctl;
  // The table is empty, so there is nothing to edit yet.
  EXPECT_FALSE(eb.Cmduprav.Enabled);
  bool answer = false;
  registerForm("frm", [&](const std::vector<Value>& args) {
    forms.emplace_back("frm", args);
    // The callback runs for another form, so it enters the host's data session first; the alias
    // prazdny belongs to that one.
    FormSession in(e.get());
    xb::session().need("prazdny").append({{0, C("N1")}});
    auto form = std::make_shared<Form>();
    form->retval = L(answer);
    return form;
  });
  eb.Cmdpridat.press();
  ASSERT_EQ(forms.size(), 1u);
  ASSERT_EQ(forms[0].second.size(), 3u);
  // A bare form name is given three arguments here, the alias and two true values. In the
  // data-bound list such a name runs without arguments and its answer is not used.
  EXPECT_EQ(forms[0].second[0].str(), "prazdny");
  EXPECT_TRUE(forms[0].second[1].asBool());
  EXPECT_TRUE(forms[0].second[2].asBool());
  // The form answered no: the editor reports no change and does not refresh, although the row has
  // been appended.
  EXPECT_FALSE(eb.lbolazmena);
  EXPECT_FALSE(eb.Cmduprav.Enabled);  // not refreshed
  answer = true;
  eb.Cmdpridat.press();
  EXPECT_TRUE(eb.lbolazmena);
  EXPECT_TRUE(eb.Cmduprav.Enabled);
}

TEST_F(Lists, GridListEditorShowsPictures) {
  grdpicture p;
  struct Case {
    std::string name, shown;
    bool visible;
  };
  for (const Case& k : {Case{"auto", "auto.bmp", true}, Case{"x.jpg", "x.jpg", true}, Case{"", "", false}}) {
    SCOPED_TRACE(k.name);
    // Set by name, as a grid would bind it. A name without an extension gets .bmp, one with an
    // extension is kept, and an empty one hides the picture.
    p.set("cpicture", C(k.name));
    EXPECT_EQ(p.Image1->Picture, k.shown);
    EXPECT_EQ(p.Image1->Visible, k.visible);
  }
}

TEST_F(Lists, GridListEditorSavesInlineWithTheConflictCheck) {
  stockTable(dir / "sklad.dbf", 3);
  auto f = browOver("sklad", 3, [](browcontrol& b) {
    b.ljednoform = true;
    b.lcicheck = true;
  });
  ASSERT_TRUE(f->Show());
  browcontrol& b = f->ctl;
  xb::Cursor& c = f->session().need("sklad");
  // An edit without anybody else: committed.
  ASSERT_TRUE(b.Grid.ActivateCell(1, 1));
  b.Cmduprav.press();
  EXPECT_TRUE(b.lupravuje);
  // While editing, the values are held in variables named after the fields; Cmduloz takes them
  // into the row.
  xb::vars().assign("nazov", C("moje"));
  b.Cmduloz.press();
  EXPECT_FALSE(c.hasPending());
  // The file is opened afresh, because the work area would show the new value even if it were
  // still in its buffer. The field comes back padded to its 20 characters.
  EXPECT_EQ(xb::dbf::Table::open(dir / "sklad.dbf")->get(1, "nazov").str(), "moje                ");

  // The row was changed here (ticked) and meanwhile by another program.
  ASSERT_TRUE(b.Grid.ActivateCell(2, 1));
  // The tick puts the row in the buffer before the other program writes, so saving later finds
  // that the file no longer holds what was read at first.
  ASSERT_TRUE(b.Grid.toggleCell(2, 1));
  std::string path = dir / "sklad.dbf";
  // A separate process opens the table for itself, so its write goes around the buffer of this
  // one.
  int st = inChild([&] {
    auto t = xb::dbf::Table::open(path, xb::dbf::OpenMode::Shared);
    t->put(2, "nazov", C("ich"));
    t->close();
    return 0;
  });
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  b.Cmduprav.press();
  xb::vars().assign("nazov", C("naše"));
  b.Cmduloz.press();
  // The conflict is reported once and nothing is overwritten: our value stays pending in the
  // buffer on row 2, and the file keeps the other program's.
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(c.recno(), 2u);
  EXPECT_TRUE(c.hasPending());
  EXPECT_EQ(xb::alltrim(c.get("nazov").str()), "naše");
  EXPECT_EQ(xb::dbf::Table::open(dir / "sklad.dbf")->get(2, "nazov").str(), "ich                 ");
}

// ---- the stock-group filter element ----

TEST_F(Lists, StockGroupElementKeepsItsConditionRow) {
  xb::createTableWithRows(dir / "s_obrskup.dbf", xb::parseFieldList("obrskup C(2), nazov C(30)"),
                          {{C("A1"), C("Potraviny")}, {C("B2"), C("Drogéria")}});
  // The element takes its identifier, caption and operator from the catalogue row for its field,
  // so the catalogue has to be open before it starts.
  catalogue(dir / "podmienky.dbf", {Cond{"kat", "Kategória", "obrskup", "="}});
  auto f = std::make_shared<Host<vyb_obrskup>>([](auto&) {
    createPompodm();
    useTable("podmienky");
  });
  // Both are set before Show; at the start they become the element's Top and Name.
  f->ctl.ntop = 40;
  f->ctl.cname = "kat1";
  ASSERT_TRUE(f->Show());
  vyb_obrskup& v = f->ctl;
  EXPECT_EQ(v.cident, "kat");
  EXPECT_EQ(v.Name, "kat1");
  EXPECT_EQ(v.Top, 40);
  // Two groups and the leading entry "Neurčená", which stands for no choice. A row of the table is
  // therefore one place lower in the list: A1 is entry 2.
  ASSERT_EQ(v.Cbosklad.ListCount(), 3);
  EXPECT_EQ(v.Cbosklad.List(1), "Neurčená");
  EXPECT_EQ(v.Cbosklad.List(2), "A1 Potraviny");
  EXPECT_FALSE(v.Cbosklad.Enabled);

  v.Chkciaktivny.toggle();
  EXPECT_TRUE(v.Cbosklad.Enabled);
  v.Cbosklad.chooseRow(2);
  // The condition row is written when the focus leaves the element, not when the choice is made.
  v.LostFocus();
  xb::Cursor& w = f->session().need("pompodm");
  auto rows = workRows();
  ASSERT_EQ(rows.size(), 1u);
  w.goTop();
  EXPECT_TRUE(w.get("pouzit").asBool());
  EXPECT_EQ(xb::alltrim(w.get("pole").str()), "obrskup");
  EXPECT_EQ(xb::alltrim(w.get("nazovpola").str()), "Kategória");
  EXPECT_EQ(xb::alltrim(w.get("operator").str()), "=");
  EXPECT_EQ(xb::alltrim(w.get("hodnota").str()), "A1");
  // The expression compares the code alone, while the readable text has the name too:
  // "Kategória-A1 Potraviny".
  EXPECT_EQ(w.get("podm_fox").str(), "obrskup='A1'");
  EXPECT_EQ(xb::alltrim(w.get("podm_slk").str()), "Kategória-A1 Potraviny");
  EXPECT_EQ(xb::alltrim(w.get("kod").str()), "kat");
  EXPECT_EQ(xb::alltrim(w.get("objekt").str()), "kat1");

  // "Neurčená": the row goes when the focus leaves.
  v.Cbosklad.chooseRow(1);
  v.LostFocus();
  EXPECT_TRUE(workRows().empty());
  // Chosen again, then the box cleared: gone again.
  v.Cbosklad.chooseRow(3);
  v.LostFocus();
  ASSERT_EQ(workRows().size(), 1u);
  EXPECT_EQ(workRows()[0].fox, "obrskup='B2'");
  v.Chkciaktivny.toggle();
  // The group B2 is still chosen in the list, but a cleared box is enough to take the condition
  // away.
  v.LostFocus();
  EXPECT_TRUE(workRows().empty());
  // The filter builder leaves the removed row out, SET DELETED or not.
  xb::rt().set.deleted = false;
  // With SET DELETED off the table shows its removed rows, so the builder has to check the mark
  // itself. It runs here without a host form, and its result is read from cfox.
  ofilter o;
  o.vytvorvyraz();
  EXPECT_EQ(o.cfox, "");
}

TEST_F(Lists, TouchEntryPanelHasItsThreeBoxes) {
  zadtouch z;
  EXPECT_EQ(z.Lbllabel1.Caption, "Kód EAN / Skl. číslo");
  EXPECT_EQ(z.Lbllabel2.Caption, "Názov položky");
  EXPECT_EQ(z.Lbllabel3.Caption, "Množstvo");
  // The quantity allows six whole digits and two decimals.
  EXPECT_EQ(z.Txttextbox2.InputMask, "999999.99");
  EXPECT_TRUE(z.Txtnoedit1.ReadOnly);
  // The code box is the first control of the panel.
  EXPECT_EQ(z.controls().at(0)->Name, "Txttextbox1");
  // The classes are there by name for ADDOBJECT.
  Form f;
  // Each class is added under its own name with an "o" in front; a class that is not registered
  // would give null, and the message names it.
  for (const char* cls : {"zadtouch", "vyb_obrskup", "listcontrol", "lstpodmienka", "browcontrol", "ofilter"})
    EXPECT_NE(f.AddObject(std::string("o") + cls, cls), nullptr) << cls;
}
