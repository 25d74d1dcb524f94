// The material state of job orders on tables on disk: the recomputation of a
// job's lines from its movements, the marking of the job, the lines kept and
// deleted, and the split of the material over the products received now
// into `sumsur`.
#include <gtest/gtest.h>

#include "frame/opendbf.h"
#include "stock/skladengine.h"
#include "stock/stock_tables.h"
#include "stock/tests/order_tables.h"
#include "stock/tests/skv_support.h"
#include "stock/tests/stock_test_support.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/vars/vars.h"

using namespace trav;
using namespace trav::stocktest;
using Args = skladengine::Args;
using xb::dbf::field;

namespace {

// The job row in Job's constructor gives its values by position, so a field added or moved here
// has to be changed there too.
std::vector<xb::FieldDef> jobFields() {
  return {field("zakazka", 'C', 10), field("stav", 'C', 1),      field("typopravy", 'C', 1), field("priorita", 'C', 2),
          field("ok_mat", 'L', 1),   field("ukoncenie", 'D', 8), field("lzakazobj", 'L', 1), field("datum", 'D', 8),
          field("id_technik", 'C', 2), field("id_garant", 'C', 2)};
}

// Opens a table on first use and hands back the open cursor afterwards. The guard puts the
// previously selected table back, so that filling test data does not change the current one.
xb::Cursor& table(const char* name) {
  if (!xb::session().used(name)) {
    xb::SelectGuard keep;
    EXPECT_TRUE(opendbf(Value::character(name), Value::number(1)));
  }
  return xb::session().need(name);
}

// Job Z1 of kind O in state P, priority 37, with its order header and a header of another job
// beside it. line() and move() fill the tables, run() recomputes the job, and lines() and jobRow()
// read the result from the files.
struct Job {
  Firm f;
  skladengine e;
  int docs = 0;
  // With `stockTables` false the movement tables are not created, which is how a test makes the
  // recomputation fail.
  explicit Job(bool stockTables = true) {
    if (stockTables) EXPECT_TRUE(stock::createStockDatabase(f.dir.str(), {"01", "XXX", "RRR"}));
    createOrderTables(f.dir.str() + "/");
    xb::createTableWithRows(f.path("zakazka.dbf"), jobFields(),
                            {{C("Z1"), C("P"), C("O"), C("37"), L(false), Value::date(0), L(false), D(2026, 3, 1), C(""), C("")}});
    f.setting("o_rezzak", L(true));
    e.Init();
    xb::Cursor& h = table("o_dokl");
    h.appendBlank();
    h.replace({{"id_obj", C("Z1")}, {"zakazka", C("Z1")}, {"pr_vyd", C("V")}});
    h.appendBlank();
    h.replace({{"id_obj", C("OTHER")}, {"zakazka", C("Z2")}, {"pr_vyd", C("V")}});
  }
  void line(const std::string& item, double q, std::vector<std::pair<std::string, Value>> more = {}) {
    xb::Cursor& p = table("o_polozky");
    p.appendBlank();
    // The fixed fields go in front of the caller's, so that extra ones such as `praca` or
    // `real_mnoz` follow them in the same replace.
    more.insert(more.begin(), {{"id_obj", C("Z1")}, {"skl_cislo", C(item)}, {"mnozstvo", N(q)}, {"zakazka", C("Z1")}});
    p.replace(more);
  }
  void move(const std::string& kind, const std::string& from, const std::string& to, const std::string& item, double q,
            double price = 0) {
    // The first document of a job is "D1", the id that the tests of obj_zakzapis put in their `fa`
    // object. The number is also the day in March, so later movements get later dates.
    const std::string id = "D" + std::to_string(++docs);
    xb::Cursor& h = table("skl_dokl");
    h.appendBlank();
    h.replace({{"id_dl", C(id)}, {"dod_list", C(id)}, {"pr_vyd", C(kind)}, {"sklad", C(from)}, {"csklad", C(to)},
               {"zakazka", C("Z1")}, {"datum", D(2026, 3, docs)}, {"druh_poh", C(kind == "R" ? "09" : "01")}});
    xb::Cursor& p = table("skl_poh");
    p.appendBlank();
    p.replace({{"id_dl", C(id)}, {"skl_cislo", C(item)}, {"pr_vyd", C(kind == "P" ? "P" : "V")}, {"sklad", C(from)},
               {"mnozstvo", N(q)}, {"pr_cena", N(price)}});
    // A transfer needs both sides: the "V" row above takes the quantity out of `from` and this "P"
    // row brings it into `to`.
    if (kind == "R") {
      p.appendBlank();
      p.replace({{"id_dl", C(id)}, {"skl_cislo", C(item)}, {"pr_vyd", C("P")}, {"sklad", C(to)}, {"mnozstvo", N(q)}});
    }
  }
  bool run() {
    Args a{C("Z1")};
    return e.obj_zakopr(a).asBool();
  }
  // The job's lines as item:mnozstvo/real/blokovane/vyuctovane, read from the file.
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    // Opens the file with a cursor of its own outside the session, so a change that sits only in a
    // buffer of the engine's tables would not show.
    auto c = xb::DbfCursor::open(f.path("o_polozky.dbf"), xb::dbf::OpenMode::Shared, true);
    for (uint32_t r = 1; r <= c->reccount(); ++r) {
      c->go(r);
      if (c->deleted()) continue;
      // Whole numbers without decimals: a line of 6 with 4 invoiced reads "100:6/0/0/4".
      auto n = [&](const char* x) { return xb::alltrim(xb::str(c->get(x).toDouble(), 10, 0)); };
      out.push_back(xb::alltrim(c->get("skl_cislo").str()) + ":" + n("mnozstvo") + "/" + n("real_mnoz") + "/" +
                    n("blokovane") + "/" + n("vyuctovane"));
    }
    return out;
  }
  // Gives state, priority, material flag and end mark, for example "P|37|F|" for the untouched job
  // and "U|07|T|ended" for a finished one.
  std::string jobRow() {
    auto c = xb::DbfCursor::open(f.path("zakazka.dbf"), xb::dbf::OpenMode::Shared, true);
    c->go(1);
    const Value u = c->get("ukoncenie");
    return xb::alltrim(c->get("stav").str()) + "|" + c->get("priorita").str() + "|" + (c->get("ok_mat").asBool() ? "T" : "F") +
           "|" + (u.julian() > 0 ? "ended" : "");
  }
};

TEST(JobMaterial, InvoicedQuantitySpreadsOverTheLinesOfTheItem) {
  Job j;
  j.line("100", 6);
  j.line("100", 6);
  // An issue of 10 fills the first line up to its 6 and leaves 4 for the second. The lines ask for
  // 12 together, so 2 are still missing.
  j.move("V", "01", "", "100", 10, 4.5);
  ASSERT_TRUE(j.run());
  EXPECT_EQ(j.lines(), (std::vector<std::string>{"100:6/0/0/6", "100:6/0/0/4"}));
  EXPECT_EQ(j.jobRow(), "P|37|F|") << "material missing: state 5 leaves the priority";
  // The quantities are worked out anew from the movements and not added to the stored ones; adding
  // would double them on the second run.
  ASSERT_TRUE(j.run());
  EXPECT_EQ(j.lines(), (std::vector<std::string>{"100:6/0/0/6", "100:6/0/0/4"})) << "running it again gives the same lines";
}

TEST(JobMaterial, TransferIntoTheReservationWarehouseHoldsTheMaterial) {
  Job j;
  j.line("100", 5);
  // A transfer into XXX counts as delivered, in `real_mnoz`. The later one from XXX to RRR takes
  // the 5 out of there and puts them in `blokovane`, so the same pieces are not counted twice.
  j.move("R", "01", "XXX", "100", 5);
  ASSERT_TRUE(j.run());
  EXPECT_EQ(j.lines(), (std::vector<std::string>{"100:5/5/0/0"}));
  EXPECT_EQ(j.jobRow(), "P|07|T|") << "all delivered, not all invoiced: state 1";
  j.move("R", "XXX", "RRR", "100", 5);
  ASSERT_TRUE(j.run());
  EXPECT_EQ(j.lines(), (std::vector<std::string>{"100:5/0/5/0"}));
}

TEST(JobMaterial, UnrequestedMaterialGetsALineAndLeavesTheStateAlone) {
  Job j;
  j.line("100", 5);
  // Item 200 is not on the order, so it gets a line with 0 requested and 3 delivered. Item 100 is
  // still missing, and the job row stays as it was.
  j.move("R", "01", "XXX", "200", 3);
  ASSERT_TRUE(j.run());
  EXPECT_EQ(j.lines(), (std::vector<std::string>{"100:5/0/0/0", "200:0/3/0/0"}));
  EXPECT_EQ(j.jobRow(), "P|37|F|");
}

TEST(JobMaterial, WorkLinesOnlyAndAllInvoicedOnAJobOfKindO) {
  {
    Job j;
    // The only line is work, so there is no material to judge the job by, although the work itself
    // has been issued in full.
    j.line("W1", 2, {{"praca", L(true)}});
    j.move("V", "01", "", "W1", 2);
    ASSERT_TRUE(j.run());
    EXPECT_EQ(j.jobRow(), "P|37|F|") << "state 0: ok_mat false, priority kept";
  }
  {
    Job j;
    j.line("100", 5);
    // All 5 are issued, and on a job of kind O this also closes it: state U, priority 07 and an
    // end date.
    j.move("V", "01", "", "100", 5);
    ASSERT_TRUE(j.run());
    EXPECT_EQ(j.jobRow(), "U|07|T|ended");
  }
}

TEST(JobMaterial, EmptyLinesGoButARequestStays) {
  Job j;
  j.line("100", 0);                          // nothing at all
  j.line("200", 0, {{"poz_mnoz", N(2)}});    // a request not yet confirmed
  j.line("300", 0, {{"real_mnoz", N(9)}});   // stale quantities are rebuilt to 0
  ASSERT_TRUE(j.run());
  EXPECT_EQ(j.lines(), (std::vector<std::string>{"200:0/0/0/0"}));
}

TEST(JobMaterial, WithoutMovementsNothingChanges) {
  // Without the movement tables the recomputation has nothing to read. It has to report this and
  // return false, and the 3 already invoiced must not be reset to 0.
  Job j(false);
  j.line("100", 5, {{"vyuctovane", N(3)}});
  EXPECT_FALSE(j.run());
  ASSERT_EQ(j.f.messageCount(), 1u);
  const auto& box = j.f.shown->shown.back().kind == "MESSAGEBOX" ? j.f.shown->shown.back() : j.f.shown->shown.front();
  bool seen = false;
  for (const auto& s : j.f.shown->shown)
    if (s.kind == "MESSAGEBOX") {
      seen = true;
      EXPECT_EQ(s.text, "Chyba pri spracovaní údajov, kontrola nebude ukončená...");
      EXPECT_EQ(s.title, "Kontrola zákazky");
      // Only this one bit of the type is checked, so the others are left open.
      EXPECT_EQ(s.type & 16, 16);
    }
  (void)box;
  EXPECT_TRUE(seen);
  EXPECT_EQ(j.lines(), (std::vector<std::string>{"100:5/0/0/3"}));
}

TEST(JobMaterial, BookingOneSavedDocumentIntoTheJobLines) {
  {
    Job j;
    j.line("100", 6);
    j.line("100", 6);
    j.move("V", "01", "", "100", 10, 4.5);
    // obj_zakzapis takes the document from the `fa` object, whose fields have to agree with the
    // header that move() wrote as D1.
    j.f.setting("fa", Value::object(makeHost({{"id_dl", C("D1")}, {"dod_list", C("D1")}, {"datum", D(2026, 3, 1)},
                                                {"sklad", C("01")}, {"csklad", C("")}, {"zakazka", C("Z1")}, {"id_obj", C("")}})));
    Args none{L(false)};
    ASSERT_TRUE(j.e.obj_zakzapis(none).asBool());
    EXPECT_EQ(j.lines(), (std::vector<std::string>{"100:6/0/0/10", "100:6/0/0/0"})) << "the whole issue on the first line";
    // Booking one document puts all 10 on the first line, more than its 6. The full recomputation
    // then spreads them as 6 and 4.
    ASSERT_TRUE(j.run());
    EXPECT_EQ(j.lines(), (std::vector<std::string>{"100:6/0/0/6", "100:6/0/0/4"}));
  }
  {
    Job j;
    // The line starts with 5 already delivered, and booking the transfer from XXX to RRR moves
    // them from `real_mnoz` to `blokovane`.
    j.line("100", 5, {{"real_mnoz", N(5)}});
    j.move("R", "XXX", "RRR", "100", 5);
    j.f.setting("fa", Value::object(makeHost({{"id_dl", C("D1")}, {"dod_list", C("D1")}, {"datum", D(2026, 3, 1)},
                                                {"sklad", C("XXX")}, {"csklad", C("RRR")}, {"zakazka", C("Z1")}, {"id_obj", C("")}})));
    Args none{L(false)};
    ASSERT_TRUE(j.e.obj_zakzapis(none).asBool());
    EXPECT_EQ(j.lines(), (std::vector<std::string>{"100:5/0/5/0"}));
  }
}

TEST(JobMaterial, BookingAddsToWhatAnotherProgramStoredMeanwhile) {
  Job j;
  j.line("100", 10);
  j.move("V", "01", "", "100", 2);
  j.f.setting("fa", Value::object(makeHost({{"id_dl", C("D1")}, {"dod_list", C("D1")}, {"datum", D(2026, 3, 1)},
                                              {"sklad", C("01")}, {"csklad", C("")}, {"zakazka", C("Z1")}, {"id_obj", C("")}})));
  table("o_polozky").go(1);  // this program has the line in hand
  {
    // Another program books 3 on the same line in the meantime.
    auto other = xb::DbfCursor::open(j.f.path("o_polozky.dbf"), xb::dbf::OpenMode::Shared);
    other->go(1);
    other->replace("vyuctovane", N(3));
    // The other cursor's change has to be in the file before the booking starts, otherwise there
    // would be nothing to add to.
    other->flush();
  }
  Args none{L(false)};
  ASSERT_TRUE(j.e.obj_zakzapis(none).asBool());
  // 3 stored by the other program plus 2 booked here. Working from the value read earlier would
  // give 2 and lose the other booking.
  EXPECT_EQ(j.lines(), (std::vector<std::string>{"100:10/0/0/5"}));
}

// One order of job Z1: 100 of product P1 with 40 received, 250 of material M1 with 200 delivered,
// and work W1. okalkzak gets the number of products received now and writes the material that
// belongs to them into `sumsur`.
struct Kalk {
  Firm f;
  skladengine e;
  Kalk() {
    createOrderTables(f.dir.str() + "/");
    xb::createTableWithRows(f.path("druh_skl.dbf"),
                            {field("skl_cislo", 'C', 6), field("druh", 'C', 40), field("mer_jed", 'C', 3),
                             field("praca", 'L', 1), field("vlvyrobok", 'L', 1)},
                            {{C("P1"), C("Výrobok"), C("ks"), L(false), L(true)},
                             {C("M1"), C("Plech"), C("kg"), L(false), L(false)},
                             {C("W1"), C("Práca"), C("hod"), L(true), L(false)}});
    e.Init();
    xb::Cursor& h = table("o_dokl");
    h.appendBlank();
    h.replace({{"id_obj", C("O1")}, {"zakazka", C("Z1")}, {"pr_vyd", C("V")}});
    xb::Cursor& p = table("o_polozky");
    for (auto [item, q, real, vyuct] : std::vector<std::tuple<const char*, double, double, double>>{
             {"P1", 100, 40, 0}, {"M1", 250, 200, 0}, {"W1", 10, 10, 0}}) {
      p.appendBlank();
      p.replace({{"id_obj", C("O1")}, {"skl_cislo", C(item)}, {"mnozstvo", N(q)}, {"real_mnoz", N(real)}, {"vyuctovane", N(vyuct)}});
    }
    // Both tables are closed again so that okalkzak starts without them open.
    xb::session().closeAlias("o_polozky");
    xb::session().closeAlias("o_dokl");
  }
  bool run(const Value& count) {
    Args a{C("Z1"), count};
    return e.okalkzak(a).asBool();
  }
  // sumsur as a fresh runtime reads it.
  std::vector<std::string> sumsur() {
    // After the restart only what was saved to disk can be read. If there is no `sumsur`, the
    // result is "(none)", which a test cannot mistake for an empty table.
    f.restart();
    std::vector<std::string> out;
    if (!opendbf(Value::character("sumsur"))) return {"(none)"};
    xb::Cursor& c = xb::session().need("sumsur");
    for (c.goTop(); !c.eof(); c.skip())
      out.push_back(xb::alltrim(c.get("surovina").str()) + ":" + xb::alltrim(xb::str(c.get("celpocet").toDouble(), 10, 2)) + "/" +
                    xb::alltrim(xb::str(c.get("real_mnoz").toDouble(), 10, 2)) + "/" +
                    xb::alltrim(xb::str(c.get("koefkalkmn").toDouble(), 10, 4)) + "/" + xb::alltrim(c.get("nazov").str()) +
                    "/" + xb::alltrim(c.get("mer_jed").str()) + (c.get("datum").julian() > 0 ? "" : "/no date"));
    xb::session().closeAlias("sumsur");
    return out;
  }
};

TEST(JobMaterial, MaterialForTheProductsReceivedNow) {
  {
    Kalk k;
    // The answer has to be queued before the run, because the question comes up in the middle of
    // it.
    k.f.shown->answers.push_back(7);  // No
    ASSERT_TRUE(k.run(N(60)));
    ASSERT_EQ(k.f.messageCount(), 1u);
    for (const auto& s : k.f.shown->shown)
      if (s.kind == "MESSAGEBOX") {
        EXPECT_EQ(s.text, "Budú prijaté všetky výrobky. Chcete vyskladniť aj všetok materiál dodaný na zákazku ?");
        EXPECT_EQ(s.title, "Vyskladnenie materiálu");
        EXPECT_EQ(s.type, 4 + 32);
      }
    // 40 + 60 completes the 100, so the question is asked. After No the share is 60 / 100 of 250 =
    // 150, with the factor 100 / 60 = 1.6667. The product itself and the work get no row.
    EXPECT_EQ(k.sumsur(), (std::vector<std::string>{"M1:150.00/200.00/1.6667/Plech/kg"}));
  }
  {
    Kalk k;
    k.f.shown->answers.push_back(6);  // Yes
    ASSERT_TRUE(k.run(N(60)));
    // Yes takes all the 200 delivered in place of the calculated 150; the factor stays the same.
    EXPECT_EQ(k.sumsur(), (std::vector<std::string>{"M1:200.00/200.00/1.6667/Plech/kg"}));
  }
  {
    Kalk k;
    ASSERT_TRUE(k.run(N(10)));
    EXPECT_EQ(k.f.messageCount(), 0u) << "the products are not complete: no question";
    // 40 + 10 is short of 100, so nothing is asked. The share is 10 / 100 of 250 = 25 and the
    // factor 100 / 10 = 10.
    EXPECT_EQ(k.sumsur(), (std::vector<std::string>{"M1:25.00/200.00/10.0000/Plech/kg"}));
  }
}

TEST(JobMaterial, NoProductsReceivedLeavesAnEarlierResult) {
  Kalk k;
  ASSERT_TRUE(k.run(N(10)));
  // Zero, a negative count, a number given as text and null are all refused, and so is a job
  // number that is not text further down. Each refusal has to come before `sumsur` is touched, as
  // the last comparison still finds the result of the first run.
  for (const Value& bad : {N(0), N(-3), C("5"), Value::null()}) {
    Args a{C("Z1"), bad};
    EXPECT_FALSE(k.e.okalkzak(a).asBool());
  }
  Args notText{N(1), N(5)};
  EXPECT_FALSE(k.e.okalkzak(notText).asBool());
  EXPECT_EQ(k.sumsur(), (std::vector<std::string>{"M1:25.00/200.00/10.0000/Plech/kg"}));
  std::vector<std::string> left;
  // Counts the .dbf files in the firm's directory, so a work table left behind by one of the runs
  // would raise the number.
  for (const auto& e : std::filesystem::directory_iterator(k.f.dir.str()))
    if (e.path().extension() == ".dbf") left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left.size(), 9u) << "seven order tables, the card table and sumsur; no file left beside";
}

}  // namespace
