// The stock engine object: its state after creation from the settings and
// `oapp`, the assignment hooks, and the declared methods reached by name.
#include "stock/skladengine.h"

#include <gtest/gtest.h>

#include "stock/tests/stock_test_support.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/text/strings.h"

using namespace trav;
using namespace trav::stocktest;

namespace {

int32_t jd(int y, int m, int d) { return xb::julianFromYmd(y, m, d); }

// A stand-in of the SQL stock procedures object.
class fake_sqlproc : public xb::Object {
 public:
  XB_OBJECT_CLASS();
};
// The class registers no members, because the tests look only at whether Init created an object
// and at its class name.
XB_DEFINE_CLASS(fake_sqlproc, xb::Object, b) {}

// An engine whose totals only count their runs.
class counting_engine : public skladengine {
 public:
  // Each run of the totals adds one, so a test can tell a hook that ran them once from one that
  // skipped or repeated them.
  int ksumaRuns = 0;
  std::vector<bool> cinieprazdny;
  // Replaces the real totals, so the re-rating can be tested with a cursor of four columns. The
  // ldph_tp hook and a call by name both end up here.
  xb::Value ksuma(Args&) override {
    ++ksumaRuns;
    return N(0);
  }
  // The base hook runs first, so the property is still stored; the list then keeps the values in
  // the order they were assigned.
  void lcinieprazdny_assign(bool v) override {
    skladengine::lcinieprazdny_assign(v);
    cinieprazdny.push_back(v);
  }
  // True only for exactly one argument with this text, so one answer shows both that the override
  // was reached by name and that the arguments came through.
  xb::Value zaradenie(Args& a) override { return L(a.size() == 1 && a[0].str() == "000042_AB12CD"); }
};

// Init is not called here, so these are the values the object is created with. Several of them,
// such as nlimitfa 5000 and dph2 19, are replaced by Init under some settings, as the next test
// shows.
TEST(Skladengine, DefaultsBeforeInit) {
  Firm f;
  skladengine e;
  EXPECT_EQ(e.get("prvyd").str(), "P");
  EXPECT_EQ(e.get("cdruh_skl").str(), "druh_skl");
  EXPECT_EQ(e.get("fifosposob").str(), "R");
  EXPECT_EQ(e.get("cokalkzdroj").str(), "o_polozky");
  EXPECT_EQ(e.get("csubkalk").str(), "sumsur");
  EXPECT_EQ(e.get("cdabadokl").str(), "skl_dokl");
  // Only the first 27 characters are compared, exactly the length of the expected text; what
  // follows in the property is left open.
  EXPECT_EQ(xb::left(e.get("cstatusmat").str(), 27), "Status materialu objednavky");
  EXPECT_DOUBLE_EQ(e.get("nn").toDouble(), 6);
  EXPECT_DOUBLE_EQ(e.get("nobrdni").toDouble(), 14);
  EXPECT_DOUBLE_EQ(e.get("dph2").toDouble(), 19);
  EXPECT_DOUBLE_EQ(e.get("nlimitfa").toDouble(), 5000);
  EXPECT_DOUBLE_EQ(e.get("ncteplomer").toDouble(), 100);
  EXPECT_DOUBLE_EQ(e.get("ns_hmot").toDouble(), 1);
  for (const char* t : {"lzapisskv", "ltouchkey", "lsklvpravo", "ldruhkluc", "lzaokzaklad", "lkontminmn"})
    EXPECT_TRUE(e.get(t).asBool()) << t;
  for (const char* t : {"lobjed", "ldph_tp", "lkontrolastavu", "lkontlimit", "lzaok05h", "zp_status"})
    EXPECT_FALSE(e.get(t).asBool()) << t;
  // An empty date still has the type D, and its julian number is 0. In the same way ossql has the
  // type O while it holds no object.
  EXPECT_EQ(e.propertyType("objdatter"), 'D');
  EXPECT_EQ(e.get("ddatinv").julian(), 0);
  EXPECT_EQ(e.propertyType("ossql"), 'O');
  EXPECT_FALSE(e.get("ossql").obj());
}

TEST(Skladengine, InitFromTheDateSettingsAndFirm) {
  xb::registerClass<fake_sqlproc>("s_sqlproc");
  struct Case {
    const char* name;
    int y, m, d;
    std::function<void(Firm&)> setup;
    std::function<void(const skladengine&)> check;
  };
  // One row is one firm: the date, an optional change of the settings made before Init, and the
  // check made after it. A null setup keeps the settings the Firm fixture starts with.
  const Case cases[] = {
      {"Friday: Monday", 2026, 3, 13, nullptr,
       [](const skladengine& e) {
         // 13 March 2026 is a Friday, so the next working day is three days on, the 16th. The
         // inventory date ddatinv stays on the day itself.
         EXPECT_EQ(e.objdatter.julian(), jd(2026, 3, 16));
         EXPECT_EQ(e.objdatkon.julian(), jd(2026, 3, 16));
         EXPECT_EQ(e.ddatinv.julian(), jd(2026, 3, 13));
       }},
      {"Saturday: Monday", 2026, 3, 14, nullptr,
       [](const skladengine& e) { EXPECT_EQ(e.objdatter.julian(), jd(2026, 3, 16)); }},
      {"Sunday: tomorrow", 2026, 3, 15, nullptr,
       [](const skladengine& e) { EXPECT_EQ(e.objdatter.julian(), jd(2026, 3, 16)); }},
      {"Thursday: tomorrow", 2026, 3, 12, nullptr,
       [](const skladengine& e) {
         // From a Thursday the next day is a working day, so both order dates move by one day
         // only.
         EXPECT_EQ(e.objdatter.julian(), jd(2026, 3, 13));
         EXPECT_EQ(e.objdatkon.julian(), jd(2026, 3, 13));
       }},
      {"EUR: two places", 2026, 3, 15, [](Firm& f) { f.setting("e_mena", C("EUR")); },
       [](const skladengine& e) { EXPECT_DOUBLE_EQ(e.nzaok, 2); }},
      {"CZK: one place", 2026, 3, 15, [](Firm& f) { f.setting("e_mena", C("CZK")); },
       [](const skladengine& e) { EXPECT_DOUBLE_EQ(e.nzaok, 1); }},
      {"SK without s_hoflim", 2026, 3, 15, [](Firm& f) { f.setting("e_region", C("SK")); },
       [](const skladengine& e) {
         EXPECT_TRUE(e.lkontlimit);
         // For the SK region without s_hoflim the invoice limit drops from the 5000 set at
         // creation to 0, while the limit check itself is switched on.
         EXPECT_DOUBLE_EQ(e.nlimitfa, 0);
         EXPECT_DOUBLE_EQ(e.nlimithot, 1000);
         EXPECT_DOUBLE_EQ(e.nlimitkarta, 1600);
       }},
      {"SK with s_hoflim on", 2026, 3, 15,
       [](Firm& f) {
         f.setting("e_region", C("SK"));
         f.setting("s_hoflim", L(true));
       },
       [](const skladengine& e) {
         EXPECT_TRUE(e.lkontlimit);
         // With s_hoflim on the check is still switched on, but the invoice limit keeps its 5000.
         EXPECT_DOUBLE_EQ(e.nlimitfa, 5000);
       }},
      {"CZ: no limits", 2026, 3, 15, [](Firm& f) { f.setting("e_region", C("CZ")); },
       [](const skladengine& e) {
         EXPECT_FALSE(e.lkontlimit);
         EXPECT_DOUBLE_EQ(e.nlimitfa, 5000);
       }},
      {"30.06.2022", 2022, 6, 30, nullptr, [](const skladengine& e) { EXPECT_FALSE(e.lzaok05h); }},
      {"01.07.2022", 2022, 7, 1, nullptr, [](const skladengine& e) { EXPECT_TRUE(e.lzaok05h); }},
      {"PELORN installation", 2026, 3, 15,
       [](Firm& f) {
         f.setting("e_regfir", C("PELORN s.r.o."));
         // s_ako is set to 0 on purpose: the engine must still end with 1, which shows that the
         // installation's name overrides the setting.
         f.setting("s_ako", N(0));
       },
       [](const skladengine& e) {
         EXPECT_DOUBLE_EQ(e.nrezdni, 1);
         EXPECT_DOUBLE_EQ(e.s_ako, 1);
       }},
      {"BURNO installation", 2026, 3, 15, [](Firm& f) { f.setting("e_regfir", C("BURNO")); },
       [](const skladengine& e) {
         EXPECT_DOUBLE_EQ(e.nrezdni, 1);
         EXPECT_DOUBLE_EQ(e.s_ako, 1);
       }},
      {"name not at the beginning", 2026, 3, 15,
       [](Firm& f) {
         // The name stands inside the text and not at its start, so it does not match and both
         // values stay 0.
         f.setting("e_regfir", C("X PELORN"));
         f.setting("s_ako", N(0));
       },
       [](const skladengine& e) {
         EXPECT_DOUBLE_EQ(e.nrezdni, 0);
         EXPECT_DOUBLE_EQ(e.s_ako, 0);
       }},
      {"settings taken", 2026, 3, 15,
       [](Firm& f) {
         f.setting("s_vpr", L(false));
         f.setting("s_hmot", N(2));
         f.setting("dph1", N(5));
         f.setting("dph2", N(23));
         // The width of the stock number comes from the application object, not from a setting; nn
         // follows it and goes from 6 to 10.
         f.app->npmsklcis = 10;
       },
       [](const skladengine& e) {
         EXPECT_FALSE(e.lsklvpravo);
         EXPECT_DOUBLE_EQ(e.ns_hmot, 2);
         EXPECT_DOUBLE_EQ(e.dph1, 5);
         EXPECT_DOUBLE_EQ(e.dph2, 23);
         EXPECT_DOUBLE_EQ(e.nn, 10);
       }},
      {"settings of another type ignored", 2026, 3, 15,
       [](Firm& f) {
         // All three settings hold text where a logical or a number is expected.
         f.setting("s_vpr", C("N"));
         f.setting("s_hmot", C("2"));
         f.setting("dph2", C("23"));
       },
       [](const skladengine& e) {
         EXPECT_TRUE(e.lsklvpravo);
         // The wrong type does not have one common result: ns_hmot becomes 0 instead of the 1 it
         // has at creation, while lsklvpravo and dph2 keep their creation values of true and 19.
         EXPECT_DOUBLE_EQ(e.ns_hmot, 0);
         EXPECT_DOUBLE_EQ(e.dph2, 19);
         EXPECT_DOUBLE_EQ(e.nn, 6);
       }},
      {"s_ako 1 switches s_klnfi on", 2026, 3, 15,
       [](Firm& f) {
         f.setting("s_klnfi", L(false));
         f.setting("s_ako", N(1));
       },
       [](const skladengine& e) {
         // Init writes back to the public setting here, so code that reads s_klnfi later sees true
         // although the firm had it off.
         EXPECT_TRUE(xb::vars().get("s_klnfi").asBool());
         EXPECT_DOUBLE_EQ(e.s_ako, 1);
       }},
      {"s_klnfi off keeps s_ako 2", 2026, 3, 15,
       [](Firm& f) {
         f.setting("s_klnfi", L(false));
         f.setting("s_ako", N(2));
       },
       [](const skladengine& e) {
         EXPECT_FALSE(xb::vars().get("s_klnfi").asBool());
         // The value 2 is kept while s_klnfi is off, and the setting is not switched on; only
         // s_ako 1 does that.
         EXPECT_DOUBLE_EQ(e.s_ako, 2);
       }},
      {"s_klnfi on forces s_ako 1", 2026, 3, 15,
       [](Firm& f) {
         f.setting("s_klnfi", L(true));
         f.setting("s_ako", N(0));
       },
       [](const skladengine& e) { EXPECT_DOUBLE_EQ(e.s_ako, 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Firm for each case, so that settings and public variables of one case do not reach the
    // next.
    Firm f;
    // The day must be set before Init, which works out the order dates and the 1 July 2022 switch
    // of lzaok05h from it.
    f.today(c.y, c.m, c.d);
    if (c.setup) c.setup(f);
    skladengine e;
    e.Init();
    c.check(e);
    // No combination of settings in the table may show the user a message during Init.
    EXPECT_EQ(f.messageCount(), 0u);
  }
}

TEST(Skladengine, ProceduresObjectOnlyForStockLettersOnSqlFirms) {
  xb::registerClass<fake_sqlproc>("s_sqlproc");
  for (char letter : std::string("SVYQDFZUPHMC")) {
    for (bool lsql : {false, true}) {
      Firm f;
      // Letter and SQL flag are set before Init, which decides at that moment whether the object
      // is created.
      f.app->ctypapl = std::string(1, letter);
      f.app->lsql = lsql;
      skladengine e;
      e.Init();
      // The first seven letters of the loop get the object, and only with SQL on; U, P, H, M and C
      // never get it. For example S with SQL on gives an object, S with SQL off and U with SQL on
      // give none.
      bool want = lsql && std::string("SVYQDFZ").find(letter) != std::string::npos;
      EXPECT_EQ(e.ossql != nullptr, want) << letter << " sql " << lsql;
      if (want) {
        EXPECT_EQ(e.ossql->className(), "fake_sqlproc");
      }
    }
  }
}

// A line cursor with the columns the re-rating reads.
void makeLines(const std::vector<std::tuple<bool, double, std::string>>& lines) {
  auto& c = xb::session().createCursor(
      "skv", {xb::dbf::field("sklcis", 'C', 6), xb::dbf::field("dan", 'N', 2), xb::dbf::field("dph_hlad", 'C', 1),
              xb::dbf::field("dph_tp", 'L', 1)});
  // The stock numbers are only a running count from 1; the re-rating tests read the rate, its
  // class and the reverse charge flag.
  int n = 0;
  for (const auto& [tp, dan, hlad] : lines)
    c.append({{0, C(std::to_string(++n))}, {1, N(dan)}, {2, C(hlad)}, {3, L(tp)}});
}

std::vector<double> rates() {
  xb::Cursor& c = xb::session().need("skv");
  std::vector<double> out;
  // The position is remembered and restored, so that the recno checks after this call see where
  // the engine left the cursor and not where this walk ended.
  uint32_t keep = c.recno();
  for (uint32_t r = 1; r <= c.reccount(); ++r) {
    c.go(r);
    out.push_back(c.get("dan").toDouble());
  }
  c.go(keep);
  return out;
}

TEST(Skladengine, ReverseChargeReRatesTheLines) {
  Firm f;
  f.setting("dph1", N(5));
  f.setting("dph2", N(23));
  counting_engine e;
  e.Init();
  // Five lines: four under reverse charge with the classes 2, 1, 0 and 2, and the fourth without
  // the flag, which must keep its 23 through both changes.
  makeLines({{true, 23, "2"}, {true, 5, "1"}, {true, 0, "0"}, {false, 23, "2"}, {true, 23, "2"}});
  xb::Cursor& skv = xb::session().need("skv");
  skv.go(2);
  e.set("ldph_tp", L(true));
  EXPECT_TRUE(e.ldph_tp);
  // Switching on sets the rate of each flagged line to 0; dph_hlad is not changed, since it is
  // needed for the way back.
  EXPECT_EQ(rates(), (std::vector<double>{0, 0, 0, 23, 0}));
  EXPECT_EQ(skv.recno(), 2u);
  EXPECT_EQ(e.ksumaRuns, 1);

  e.set("ldph_tp", L(false));
  EXPECT_FALSE(e.ldph_tp);
  // Switching off takes the rate from the class: 2 gives dph2, which is 23, 1 gives dph1, which is
  // 5, and 0 stays 0.
  EXPECT_EQ(rates(), (std::vector<double>{23, 5, 0, 23, 23}));
  EXPECT_EQ(skv.recno(), 2u);
  EXPECT_EQ(e.ksumaRuns, 2);

  // From the end of the lines the first line becomes current.
  skv.goBottom();
  // One skip past the last line puts the cursor at its end, where there is no current line to
  // return to.
  skv.skip(1);
  ASSERT_TRUE(skv.eof());
  e.set("ldph_tp", L(true));
  EXPECT_EQ(skv.recno(), 1u);
  EXPECT_FALSE(skv.eof());
  EXPECT_EQ(e.ksumaRuns, 3);

  // Without a line cursor only the totals run.
  xb::session().closeAlias("skv");
  e.set("ldph_tp", L(false));
  // The hook has to cope with a missing cursor: it skips the lines but still runs the totals once.
  EXPECT_EQ(e.ksumaRuns, 4);
  EXPECT_EQ(f.messageCount(), 0u);
}

TEST(Skladengine, StockControlFlagOutsideAndInOrderMode) {
  Firm f;
  skladengine e;
  e.Init();
  // Set to true first, because the hook is expected to clear it and a false at the start would
  // prove nothing.
  e.l_autmn1 = true;
  e.set("lkontrolastavu", L(true));
  EXPECT_TRUE(e.lkontrolastavu);
  EXPECT_TRUE(e.hllenvstave);
  EXPECT_FALSE(e.l_autmn1);
  // Raised again, so that the next check shows that switching the stock control off leaves this
  // flag alone.
  e.l_autmn1 = true;
  e.set("lkontrolastavu", L(false));
  EXPECT_FALSE(e.hllenvstave);
  EXPECT_TRUE(e.l_autmn1);

  skladengine o;
  o.Init();
  // In order mode the assignment stores the flag and nothing else: hllenvstave stays off and
  // l_autmn1 is not cleared.
  o.lobjed = true;
  o.l_autmn1 = true;
  o.set("lkontrolastavu", L(true));
  EXPECT_TRUE(o.lkontrolastavu);
  EXPECT_FALSE(o.hllenvstave);
  EXPECT_TRUE(o.l_autmn1);
  // A value of another type changes nothing and raises nothing.
  EXPECT_NO_THROW(o.set("lkontrolastavu", C("T")));
  EXPECT_TRUE(o.lkontrolastavu);
  counting_engine c;
  // A number assigned to a logical property is ignored as a whole: the flag stays false and the
  // totals are not run either.
  EXPECT_NO_THROW(c.set("ldph_tp", N(1)));
  EXPECT_FALSE(c.ldph_tp);
  EXPECT_EQ(c.ksumaRuns, 0);
}

TEST(Skladengine, HostsOverrideStoringHooksAndFakeMethods) {
  Firm f;
  auto host = std::make_shared<xb::EmptyObject>();
  host->addProperty("npr_c", N(2));
  auto e = std::make_shared<counting_engine>();
  e->Init(host);
  EXPECT_EQ(e->host(), host);
  EXPECT_DOUBLE_EQ(e->hostMember("npr_c").toDouble(), 2);
  // A member the host lacks reads as null instead of raising an error.
  EXPECT_TRUE(e->hostMember("lkbdr").isNull());
  // The header: the host's member until a public fa exists.
  EXPECT_EQ(e->faObject(), nullptr);
  auto member = std::make_shared<xb::EmptyObject>();
  // With no public fa declared yet, the host's member is the one found.
  host->addProperty("fa", Value::object(member));
  EXPECT_EQ(e->faObject(), member);
  auto pub = std::make_shared<xb::EmptyObject>();
  xb::vars().declarePublic("fa").value = Value::object(pub);
  // The public variable now wins over the host's member, although that member is still there.
  EXPECT_EQ(e->faObject(), pub);

  e->set("lcinieprazdny", L(true));
  e->set("lcinieprazdny", L(false));
  // Both assignments went through the overridden hook, in order, although they were made by name
  // with set.
  EXPECT_EQ(e->cinieprazdny, (std::vector<bool>{true, false}));
  e->set("nteplomer", N(40));
  e->set("cteplomertext", C("Prepočet..."));
  e->set("ma_bonuspoc", N(3));
  e->set("zp_status", L(true));
  e->set("cstatusmat", C("5"));
  EXPECT_DOUBLE_EQ(e->nteplomer, 40);
  EXPECT_EQ(e->cteplomertext, "Prepočet...");
  EXPECT_DOUBLE_EQ(e->ma_bonuspoc, 3);
  EXPECT_TRUE(e->zp_status);
  EXPECT_EQ(e->cstatusmat, "5");

  // Methods by name reach the override; the others answer false.
  EXPECT_TRUE(e->call("zaradenie", {C("000042_AB12CD")}).asBool());
  // Without the argument the override answers false, so the true above came from the argument
  // passed.
  EXPECT_FALSE(e->call("zaradenie").asBool());
  for (const char* m : {"ksklcis", "kean", "vydaj", "prijem", "fifovydaj", "fifominprijem", "najdisklcislo",
                        "zistiprcenu", "vyber_poh_sklcis", "najdiean", "fifo",
                        "zapis_skv_tat", "obal_pripoj"}) {
    // The method must exist before it is called, so that a false answer is not mistaken for a
    // missing name.
    ASSERT_TRUE(e->hasMethod(m)) << m;
    EXPECT_FALSE(e->call(m).asBool()) << m;
  }
  // A call by name also reaches the derived class's totals, and no earlier assignment in this test
  // has run them.
  e->call("ksuma");
  EXPECT_EQ(e->ksumaRuns, 1);
  EXPECT_EQ(f.messageCount(), 0u);
}

TEST(Skladengine, CreatedByNameRunsInit) {
  Firm f;
  f.setting("e_mena", C("EUR"));
  // The class has to be registered before it can be created by name.
  registerStockEngine();
  auto o = xb::createObject("skladengine");
  EXPECT_DOUBLE_EQ(o->get("nzaok").toDouble(), 2);
  // The test sets no date, so 15 March 2026 is the day the Firm fixture starts with. Init was
  // never called here explicitly; the creation by name did it.
  EXPECT_EQ(o->get("ddatinv").julian(), jd(2026, 3, 15));
}

}  // namespace
