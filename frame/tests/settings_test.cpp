#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "frame/tests/test_tables.h"
#include "frame/opendbf.h"
#include "frame/settings.h"
#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

using namespace trav;
using xb::Value;

namespace {

struct Env {
  xb::RuntimeScope scope;
  xbtest::TempDir dir{"frame-settings"};
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  std::shared_ptr<startapp> app = std::make_shared<startapp>();
  Env() {
    xb::os::setDefaultFolder(dir.str());
    xb::setPresenter(shown);
    xb::setProgramName("TRAVKOM");
    app->caktappl = "TRAVKOM";
    std::filesystem::create_directories(dir / "prog");
    auto& v = xb::vars();
    v.declarePublic("e_cesta").value = Value::character(dir / "prog");
    v.declarePublic("e_mech").value = Value::character("C:");
    app->cdirhwprofil = dir / "prog/hwprofily/PC1";
    xb::rt().clock.setFixed(xb::datetimeFrom(xb::julianFromYmd(2026, 3, 15), 10 * 3600000));
  }
};

using trav::testing::table;

void definition(const std::string& path, const std::vector<std::array<const char*, 3>>& rows) {
  std::vector<std::vector<Value>> r;
  for (const auto& row : rows)
    r.push_back({Value::character(row[0]), Value::character(row[1]), Value::character(row[2])});
  table(path, {{"PREMENNA", 'C', 30}, {"TYP", 'C', 1}, {"DEFAHODN", 'C', 20}}, r);
}

}  // namespace

TEST(Nacitini, TakesOnlyConstantsOfTheDeclaredType) {
  Env e;
  auto& v = xb::vars();
  v.declarePublic("e_jazyk").value = Value::character("  ");
  v.declarePublic("e_region").value = Value::character("SK");
  v.declarePublic("e_pocdm").value = Value::number(2);
  v.declarePublic("e_flag").value = Value::logical(false);
  v.declarePublic("e_den").value = Value::date(0);
  v.declarePublic("e_den2").value = Value::date(xb::julianFromYmd(2020, 1, 1));
  v.declarePublicArray("e_arr", 5);
  xbtest::writeFile(e.dir / "test.ini",
                    "E_JAZYK = 'EN'\r\ne_jazyk='CZ'\r\ne_region = 5\r\ne_region = 'CZ'\r\nno equals here\r\n\r\n"
                    "e_unknown = 'x'\r\ne_pocdm = 1+1\r\ne_arr(3) = .T.\r\ne_arr(6) = 1\r\ne_arr(1) = 'txt'\r\n"
                    "e_flag = .t.\r\ne_den = {^2024-03-15}\r\ne_den2 = {}\r\ne_pocdm = 3\r\ne_pocdm = 4.5\r\n");
  e.app->nacitini("test");
  EXPECT_EQ(v.get("e_jazyk").str(), "  ");
  EXPECT_EQ(v.get("e_region").str(), "CZ");
  EXPECT_DOUBLE_EQ(v.get("e_pocdm").toDouble(), 4.5);
  EXPECT_FALSE(v.exists("e_unknown"));
  EXPECT_TRUE(v.array("e_arr").at(3).asBool());
  EXPECT_EQ(v.array("e_arr").at(1).str(), "txt");
  EXPECT_EQ(v.array("e_arr").size(), 5u);
  EXPECT_TRUE(v.get("e_flag").asBool());
  EXPECT_EQ(v.get("e_den").julian(), xb::julianFromYmd(2024, 3, 15));
  EXPECT_EQ(v.get("e_den2").julian(), 0);
}

TEST(Nacitini, LevelsFollowTheirFolders) {
  Env e;
  auto& v = xb::vars();
  v.declarePublic("e_a").value = Value::character("");
  xbtest::writeFile(e.dir / "prog/lev.ini", "e_a = 'two'\r\n");
  e.app->nacitini("lev.INI", false, 1);
  EXPECT_EQ(v.get("e_a").str(), "");
  e.app->nacitini("lev.INI", false, 2);
  EXPECT_EQ(v.get("e_a").str(), "two");
  // before e_mech exists every level reads the current folder
  xbtest::writeFile(e.dir / "lev.ini", "e_a = 'cur'\r\n");
  v.release("e_mech");
  e.app->nacitini("lev", false, 2);
  EXPECT_EQ(v.get("e_a").str(), "cur");
}

TEST(Deklarpublic, DeclaresRowsAndReadsLevelsByProgram) {
  for (const char* prog : {"TRAVKOM", "TRAVMAIL"}) {
    Env e;
    e.app->caktappl = prog;
    std::filesystem::create_directories(e.dir / "DBQVTABINI");
    definition(e.dir / "DBQVTABINI/qvaroini.dbf", {{"e_region", "C", "SK"},
                                                    {"e_cnt", "N", "7"},
                                                    {"e_on", "L", ".T."},
                                                    {"e_lst(3)", "A", ""},
                                                    {"e_lst(2)", "C", "two"},
                                                    {"e_bad name", "C", "x"},
                                                    {"e_badnum", "N", "1+1"},
                                                    {"e_lvl", "C", "none"}});
    xb::os::setSearchPath("DBQVTABINI");
    xbtest::writeFile(e.dir / "qvaroini.ini", "e_cnt = 8\r\n");
    xbtest::writeFile(e.dir / "prog/qvaroini.ini", "e_region = 'CZ'\r\n");
    std::filesystem::create_directories(e.app->cdirhwprofil);
    xbtest::writeFile(e.app->cdirhwprofil + "/qvaroini.ini", "e_lvl = 'four'\r\n");
    ASSERT_TRUE(e.app->deklarpublic("qvaroini"));
    auto& v = xb::vars();
    EXPECT_EQ(v.get("e_region").str(), "CZ");
    EXPECT_DOUBLE_EQ(v.get("e_cnt").toDouble(), 8);
    EXPECT_TRUE(v.get("e_on").asBool());
    EXPECT_EQ(v.array("e_lst").at(2).str().substr(0, 3), "two");
    EXPECT_FALSE(v.exists("e_badnum"));
    EXPECT_EQ(xb::alltrim(v.get("e_lvl").str()), std::string(prog) == "TRAVMAIL" ? "four" : "none") << prog;
    EXPECT_FALSE(xb::session().used("qvaroini"));
  }
}

TEST(Deklarpublic, MissingDefinitionIsFalse) {
  Env e;
  EXPECT_FALSE(e.app->deklarpublic("nothere"));
}

TEST(Zapisini, WritesOnlyChangedSettings) {
  Env e;
  definition(e.dir / "defs.dbf",
             {{"e_port", "C", "COM1"}, {"e_cnt", "N", "0"}, {"e_flag", "L", ".F."}, {"e_same", "C", "X"}});
  auto& v = xb::vars();
  v.declarePublic("e_port").value = Value::character("COM");
  v.declarePublic("e_cnt").value = Value::number(2);
  v.declarePublic("e_flag").value = Value::logical(true);
  v.declarePublic("e_same").value = Value::character("X");
  e.app->cdabaini = "defs";
  ASSERT_TRUE(e.app->zapisini("out"));
  EXPECT_EQ(xbtest::readFile(e.dir / "out.ini"), "e_port = 'COM'\r\ne_cnt = 2.0000\r\ne_flag = .T.\r\n");
  // read back: the same values
  v.declarePublic("e_port").value = Value::character("");
  e.app->nacitini("out");
  EXPECT_EQ(v.get("e_port").str(), "COM");

  v.declarePublic("e_port").value = Value::character("COM1  ");
  v.declarePublic("e_cnt").value = Value::number(0);
  v.declarePublic("e_flag").value = Value::logical(false);
  ASSERT_TRUE(e.app->zapisini("out", false, 2));
  EXPECT_EQ(xbtest::readFile(e.dir / "prog/out.ini"), "");
}

TEST(Zapisini, WithoutDefinitionWritesNothing) {
  Env e;
  xbtest::writeFile(e.dir / "keep.ini", "e_x = 1\r\n");
  e.app->cdabaini = "";
  EXPECT_FALSE(e.app->zapisini("keep"));
  EXPECT_EQ(e.app->cdabaini, "keep");
  EXPECT_EQ(xbtest::readFile(e.dir / "keep.ini"), "e_x = 1\r\n");
  ASSERT_FALSE(e.shown->shown.empty());
  EXPECT_EQ(e.shown->shown.back().text, "Konfigurácia nebola zapísaná !");
}

TEST(Zapisini, DecimalCommaOfADbfFirmComesBack) {
  Env e;
  definition(e.dir / "defs.dbf", {{"e_cnt", "N", "0"}});
  xb::vars().declarePublic("e_cnt").value = Value::number(2.5);
  xb::vars().declarePublic("e_desbod").value = Value::character("C");
  xb::rt().set.point = ',';
  e.app->cdabaini = "defs";
  ASSERT_TRUE(e.app->zapisini("out"));
  EXPECT_EQ(xbtest::readFile(e.dir / "out.ini"), "e_cnt = 2.5000\r\n");
  EXPECT_EQ(xb::rt().set.point, ',');
}

TEST(Deklarkasy, CopiesTheRegisterRow) {
  struct Case {
    double otvu;
    bool hotsam;
    const char* kasa;
    double wantOtvu;
    const char* wantTypfm;
  };
  for (const Case& c : {Case{1, true, "K1", 5, "FM"}, Case{2, true, "K1", 2, "FM"}, Case{1, true, "", 9, "NO"}}) {
    Env e;
    table(e.dir / "s_kasy.dbf",
          {{"KASA", 'C', 4}, {"OTVU", 'N', 2}, {"HOTSAM", 'L', 1}, {"TYPFM", 'C', 4}, {"STREDISKO", 'C', 4}},
          {{Value::character("K0"), Value::number(3), Value::logical(false), Value::character("XX"), Value::character("")},
           {Value::character("K1"), Value::number(c.otvu), Value::logical(c.hotsam), Value::character("FM"),
            Value::character("")}});
    auto& v = xb::vars();
    v.declarePublic("r_kasa").value = Value::character(c.kasa);
    v.declarePublic("s_otvu").value = Value::number(9);
    v.declarePublic("s_fullsc").value = Value::logical(true);
    v.declarePublic("s_hfstr").value = Value::character("S1");
    e.app->deklarkasy();
    EXPECT_DOUBLE_EQ(v.get("s_otvu").toDouble(), c.wantOtvu);
    EXPECT_EQ(xb::alltrim(v.get("r_typfm").str()), c.wantTypfm);
    EXPECT_EQ(v.get("s_hfstr").str(), "S1");
    if (*c.kasa) {
      EXPECT_FALSE(v.get("s_fullsc").asBool());
      EXPECT_EQ(xb::session().alias(), "S_KASY");
    }
  }
}

TEST(UobdZackon, PeriodContainingToday) {
  Env e;
  int y = 2026;
  table(e.dir / "u_uctobd.dbf", {{"ROK", 'C', 4}, {"ZAC_UO", 'D', 8}, {"KON_UO", 'D', 8}},
        {{Value::character("2025"), Value::date(xb::julianFromYmd(y - 2, 7, 1)), Value::date(xb::julianFromYmd(y - 1, 6, 30))},
         {Value::character("2026"), Value::date(xb::julianFromYmd(y - 1, 7, 1)), Value::date(xb::julianFromYmd(y, 6, 30))}});
  xb::vars().declarePublic("druc").value = Value::character("P");
  e.app->uobd_zackon();
  auto& v = xb::vars();
  EXPECT_EQ(e.app->ducto_zac.julian(), xb::julianFromYmd(y - 1, 7, 1));
  EXPECT_EQ(e.app->ducto_kon.julian(), xb::julianFromYmd(y, 6, 30));
  EXPECT_EQ(v.get("zac_ob").julian(), xb::julianFromYmd(y - 1, 7, 1));
  EXPECT_EQ(v.get("kon_ob").julian(), xb::julianFromYmd(y, 3, 15));
  EXPECT_DOUBLE_EQ(v.get("e_rok").toDouble(), y);
  // a past year without its row
  e.app->uobd_zackon("2019", true);
  EXPECT_EQ(v.get("zac_ob").julian(), xb::julianFromYmd(2019, 1, 1));
  EXPECT_EQ(v.get("kon_ob").julian(), xb::julianFromYmd(y, 3, 15));
  EXPECT_DOUBLE_EQ(v.get("e_rok").toDouble(), 2019);
}

TEST(Desifruj, RoundTripsUnderTheKeySetting) {
  Env e;
  xb::vars().declarePublic("e_sifkluc").value = Value::character("ABCDE");
  std::string plain = "e_region = 'CZ'\r\n";
  xbtest::writeFile(e.dir / "s.ini", scramble(plain, "ABCDE"));
  xb::vars().declarePublic("e_region").value = Value::character("SK");
  e.app->nacitini("s", true);
  EXPECT_EQ(xbtest::readFile(e.dir / "s.ini"), plain);
  EXPECT_EQ(xb::vars().get("e_region").str(), "CZ");
}
