// The class as a whole: creation by name, defaults, the start, the working
// notice, the removal of the linked server and the link check of every
// synchronisation method.
#include <gtest/gtest.h>

#include "sqlproc/tests/sqlproc_test_util.h"

namespace trav::sqlproctest {
namespace {

TEST(SSqlproc, CreatedByNameWithItsDefaults) {
  SyncEnv env;
  xb::vars().declarePublic("e_webserver").value = Value::character("web.example.sk");
  auto o = xb::createObject("s_sqlproc");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->get("web_id").str(), "10001");
  EXPECT_EQ(o->get("web_iplink").str(), "web.example.sk");
  EXPECT_EQ(o->get("sppripojcent").str(), "CEN");
  EXPECT_EQ(o->get("s_ako").toDouble(), 1);
  for (const char* t : {"lrustepl", "leshopmessage"}) EXPECT_TRUE(o->get(t).asBool()) << t;
  for (const char* f : {"web_link_ok", "lweb_linkzak", "web_lbatch", "lnotep", "eshop_vobchod", "lvydaje_nocontrol", "lpartner_del"})
    EXPECT_FALSE(o->get(f).asBool()) << f;
  for (const char* e : {"web_pass", "web_user", "eshop_type", "eshop_id", "sklad", "eshop_conn"}) EXPECT_EQ(o->get(e).str(), "") << e;
  EXPECT_EQ(o->propertyType("objdatter"), 'D');
  for (const char* m : {"oznam_pracujem", "web_droplinkserver", "_vzor",
                        "sql_aktstav",    "sql_aktstav_sklcis", "aktualizuj_centrala",
                        "cent_aktkarty",  "cent_aktkartyfull",  "cent_aktkartynew",
                        "cent_aktskup",   "cent_aktdirkeys",    "cent_akcceny",
                        "cent_aktean",    "cent_aktodb",        "cent_aktpartner",
                        "cent_vydaje",    "cent_vydbyrecord",   "cent_vydbyrecnosql",
                        "cent_syncfull",  "cent_syncpob",       "cent_allfull",
                        "cent_uct",       "cent_sendobj"})
    EXPECT_TRUE(o->hasMethod(m)) << m;
  env.server->clearSent();
  o->call("_vzor");
  EXPECT_TRUE(env.server->sent().empty());
  EXPECT_TRUE(env.shown->shown.empty());
}

TEST(SSqlproc, StartTakesTheVariantKeyModeAndEndReleasesTheConnectionObject) {
  SyncEnv env;
  setLinkServices(nullptr);  // the defaults of the class
  // The variant is taken at creation, so each expectation below builds a new object instead of
  // reading an old one again.
  xb::vars().declarePublic("s_ako").value = Value::number(3);
  EXPECT_EQ(xb::createObject("s_sqlproc")->get("s_ako").toDouble(), 3);
  // The public s_ako is still 3 here; the firm name alone turns the result to 1, in spite of its
  // leading blanks.
  xb::vars().declarePublic("e_regfir").value = Value::character("  pelorn s.r.o.");
  EXPECT_EQ(xb::createObject("s_sqlproc")->get("s_ako").toDouble(), 1);
  // Both variables change before the next creation: with another firm's name in e_regfir, the 1
  // can no longer come from the name tested above.
  xb::vars().assign("s_ako", Value::character("3"));
  xb::vars().assign("e_regfir", Value::character("Iná firma"));
  EXPECT_EQ(xb::createObject("s_sqlproc")->get("s_ako").toDouble(), 1) << "a setting that is no number is not taken";

  // Destroy is called by name while `o` is still held, so the check sees the work of the method
  // and not that of the last reference going away.
  xb::vars().declarePublic("osqlweb").value = Value::object(std::make_shared<xb::EmptyObject>());
  auto o = xb::createObject("s_sqlproc");
  o->call("Destroy");
  EXPECT_NE(xb::vars().type("osqlweb"), 'O');
}

TEST(SSqlproc, WorkingNoticeByLanguage) {
  SyncEnv env;
  auto o = env.object();
  // A blank language gives the same text as SK.
  struct {
    const char* jazyk;
    const char* text;
  } cases[] = {{"EN", "Moment, working..."},
               {"CZ", "Moment, probíhá spracování..."},
               {"  ", "Moment, prebieha spracovanie..."},
               {"SK", "Moment, prebieha spracovanie..."}};
  for (const auto& c : cases) {
    xb::vars().declarePublic("e_jazyk").value = Value::character(c.jazyk);
    o->call("oznam_pracujem", {Value::logical(true)});
    EXPECT_EQ(env.shown->waiting, c.text) << c.jazyk;
    // Clearing in every round keeps a text left from the round before from passing as the next
    // one.
    o->call("oznam_pracujem", {Value::logical(false)});
    EXPECT_EQ(env.shown->waiting, "") << c.jazyk;
  }
  o->call("oznam_pracujem", {Value::character("Prepočet skladu...")});
  EXPECT_EQ(env.shown->waiting, "Prepočet skladu...");
  o->call("oznam_pracujem");
  EXPECT_EQ(env.shown->waiting, "") << "no argument clears it";
  // A notice is put up first; after the step above the text is already empty, and the check would
  // pass even if the number did nothing.
  o->call("oznam_pracujem", {Value::character("x")});
  o->call("oznam_pracujem", {Value::number(1)});
  EXPECT_EQ(env.shown->waiting, "") << "another type clears it";
}

TEST(SSqlproc, DropOfTheLinkedServer) {
  SyncEnv env("odd]name", "db");
  // Asks the server itself over a connection of its own, not the object under test. A refused
  // query gives -1, which matches neither the 0 nor the 1 expected below.
  auto listed = [&] {
    int h = env.open();
    std::vector<Param> none;
    Outcome o = xb::odbc::connection(h)->execute("SELECT COUNT(*) FROM sys.servers WHERE name = N'odd]name'", none);
    xb::odbc::disconnect(h);
    return o.ok ? int(o.results.at(0).rows.at(0).at(0).toDouble()) : -1;
  };
  // Reads the first bound parameter of each recorded drop. The drops sent by env.run carry the
  // name in their text and bind nothing, so they must be cleared before this is called.
  auto dropped = [&] {
    std::vector<std::string> out;
    for (const auto& s : env.sentWith("sp_dropserver")) out.push_back(s.params.at(0).value.str());
    return out;
  };
  // the server has no link of that name at first
  env.run("EXEC sp_dropserver N'odd]name', N'droplogins'");
  ASSERT_EQ(listed(), 0);
  auto o = env.object();
  // Set by hand, so that the false expected afterwards must come from the call.
  o->web_link_ok = true;
  // listed() also queries sys.servers; without this clearing the count of one below would include
  // it.
  env.server->clearSent();
  o->web_droplinkserver();
  EXPECT_FALSE(o->web_link_ok);
  EXPECT_TRUE(dropped().empty());
  EXPECT_EQ(env.sentWith("sys.servers").size(), 1u);
  EXPECT_EQ(env.sentWith("sys.servers").at(0).params.at(0).value.str(), "odd]name");
  EXPECT_TRUE(env.sentWith("sp_dropserver").empty()) << "only the test is sent";

  env.run("EXEC sp_addlinkedserver @server = N'odd]name'");
  ASSERT_EQ(listed(), 1);
  env.server->clearSent();
  o->web_link_ok = true;
  o->web_droplinkserver();
  EXPECT_FALSE(o->web_link_ok);
  EXPECT_EQ(dropped(), std::vector<std::string>{"odd]name"}) << "the name is a bound value";
  EXPECT_EQ(listed(), 0);

  // a drop the server refuses while the link is in use
  env.run("EXEC sp_addlinkedserver @server = N'odd]name'");
  // Every sp_dropserver fails from here on, so the link stays listed while the switch still goes
  // to false.
  env.server->fault(R"(sp_dropserver)", [&](const std::smatch&, std::vector<Param>&) -> std::optional<Outcome> { return Outcome::failure("in use"); });
  o->web_link_ok = true;
  o->web_droplinkserver();
  EXPECT_FALSE(o->web_link_ok) << "false also when the drop failed";
  EXPECT_EQ(listed(), 1);
}

TEST(SSqlproc, WithoutATestedLinkEverySyncMethodSendsNothing) {
  SyncEnv env;
  env.tables();
  // The connection object, the tables and the warehouse are all in place, which leaves the switch
  // web_link_ok, false by default, as the reason for the refusal.
  xb::vars().declarePublic("osqlweb").value = Value::object(std::make_shared<xb::EmptyObject>());
  auto o = env.object();
  o->sklad = "01";
  env.server->clearSent();
  for (const char* m : {"cent_aktkarty", "cent_aktkartyfull", "cent_aktkartynew", "cent_aktskup", "cent_aktdirkeys", "cent_akcceny",
                        "cent_aktean", "cent_aktodb", "cent_aktpartner", "cent_vydaje", "cent_vydbyrecord", "cent_vydbyrecnosql",
                        "cent_syncfull", "cent_syncpob", "cent_allfull", "cent_uct", "cent_sendobj"}) {
    EXPECT_FALSE(o->call(m).asBool()) << m;
    // The same method with a true argument, so that the refusal does not hang on the argument.
    EXPECT_FALSE(o->call(m, {Value::logical(true)}).asBool()) << m;
  }
  EXPECT_TRUE(env.server->sent().empty());
}

TEST(SSqlproc, LinkNamesEnterBracketed) {
  SyncEnv env("srv]1", "db]x");
  auto o = env.object();
  o->web_link_ok = true;
  s_sqlproc::strany s;
  // The argument picks the side reached over the link: false puts the centre there, true the
  // branch, and the other side is plain "dbo.". A closing bracket inside a name is doubled, so
  // srv]1 becomes [srv]]1] and cannot end the quoted name early.
  ASSERT_TRUE(o->prefixes(false, s));
  EXPECT_EQ(s.centre, "[srv]]1].[db]]x].dbo.");
  EXPECT_EQ(s.branch, "dbo.");
  ASSERT_TRUE(o->prefixes(true, s));
  EXPECT_EQ(s.centre, "dbo.");
  EXPECT_EQ(s.branch, "[srv]]1].[db]]x].dbo.");
  // web_link_ok is still true at this point, so it is the empty name alone that stops prefixes and
  // cent_vydaje.
  o->web_iplink = "";
  EXPECT_FALSE(o->prefixes(false, s));
  env.server->clearSent();
  EXPECT_FALSE(o->cent_vydaje(false)) << "no link name, nothing to send";
  EXPECT_TRUE(env.server->sent().empty());
}

}  // namespace
}  // namespace trav::sqlproctest
