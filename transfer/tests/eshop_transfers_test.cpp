// The e-shop, central-sync and dealer-feed transfers of the communication
// form over a DBF firm: the connector types with their uploads to a loopback
// FTP server, the shop dispatch of the stock procedures, the bicycle dealer's
// supplier feeds and the tyre B2B portal with its logs and CZK prices. The
// cross-database updates run on the SQL Server stand-in.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <filesystem>

#include "frame/register.h"
#include "frame/startapp.h"
#include "sqldata/tests/firm_tables.h"
#include "transfer/eshop_transfers.h"
#include "transfer/register.h"
#include "transfer/tests/ftp_test_util.h"
#include "transfer/tests/travkom_test_util.h"
#include "transfer/trav_kom.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/testing/stand_in.h"
#include "xbase/testing/testing.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/memfile.h"
#include "xbase/vars/vars.h"

using namespace trav;
using xb::Value;
namespace fs = std::filesystem;

namespace {

// C, N and L build one cell each, so rows of mixed types can stand as literals in the tables and
// cursors below.
Value C(const std::string& s) { return Value::character(s); }
Value N(double v) { return Value::number(v); }
Value L(bool v) { return Value::logical(v); }

// What a recording stock procedures object was asked, with its properties at
// the time of each call.
struct ProcLog {
  // Each entry is one line made by RecordingProc::note: the call with its arguments, then the
  // flags, sklad and eshop_id as they stood at that moment.
  std::vector<std::string> calls;
};
// The log belongs to the runtime and not to an object, so several RecordingProc instances write to
// the same one. A test that runs several cases has to clear it between them.
ProcLog& procLog() { return xb::rt().ext<ProcLog>(); }

// Takes the place of the form's S_sqlproc. Its methods change no data; they only record which
// procedure was chosen and how the object had been set up before the call.
class RecordingProc : public xb::Object {
 public:
  // lvydaje_nocontrol and the web_ properties do not go into the log line. A test that needs them
  // reads them from the object after the call.
  bool web_lbatch = false, lnotep = false, lvydaje_nocontrol = false;
  std::string sklad, eshop_id, web_id, web_iplink, web_user, web_pass;
  XB_OBJECT_CLASS();
  Value note(const char* name, std::vector<Value>& a) {
    // A call with "ZAK" gives: aktualizuj_eshop("ZAK") batch=T notep=T sklad=01,02 eshop=S1. Tests
    // compare or cut this text, so its spacing and order are part of what they expect.
    procLog().calls.push_back(callText(name, a) + " batch=" + (web_lbatch ? "T" : "F") + " notep=" +
                              (lnotep ? "T" : "F") + " sklad=" + sklad + " eshop=" + eshop_id);
    // The answer is true for every call, so a caller that looks at it goes on as after a success.
    return L(true);
  }
};

// The transfer code and the tests reach these members by name, so a property or method left out
// here could not be set, read or called through the object.
XB_DEFINE_CLASS(RecordingProc, xb::Object, b) {
  b.prop("web_lbatch", &RecordingProc::web_lbatch).prop("lnotep", &RecordingProc::lnotep);
  b.prop("lvydaje_nocontrol", &RecordingProc::lvydaje_nocontrol).prop("sklad", &RecordingProc::sklad);
  b.prop("eshop_id", &RecordingProc::eshop_id).prop("web_id", &RecordingProc::web_id);
  b.prop("web_iplink", &RecordingProc::web_iplink).prop("web_user", &RecordingProc::web_user);
  b.prop("web_pass", &RecordingProc::web_pass);
  b.method("aktualizuj_eshop", [](RecordingProc& o, std::vector<Value>& a) { return o.note("aktualizuj_eshop", a); });
  b.method("aktualizuj_centrala",
           [](RecordingProc& o, std::vector<Value>& a) { return o.note("aktualizuj_centrala", a); });
  b.method("sql_aktstav", [](RecordingProc& o, std::vector<Value>& a) { return o.note("sql_aktstav", a); });
}

// A label that runs `onCaption` when its caption is set.
class HookLabel : public xb::Object {
 public:
  std::string caption;
  // May stay empty; the label then only stores its caption.
  std::function<void(const std::string&)> onCaption;
  XB_OBJECT_CLASS();
};

XB_DEFINE_CLASS(HookLabel, xb::Object, b) {
  b.prop("caption", &HookLabel::caption);
  // An assignment to caption comes through here, so the method has to store the text itself. It
  // does so before the hook runs, and the hook therefore finds the new caption already in place.
  b.method("caption_assign", [](HookLabel& o, std::vector<Value>& a) {
    o.caption = a.at(0).str();
    if (o.onCaption) o.onCaption(o.caption);
    return Value::logical(true);
  });
}

// A transfer can leave a table open, and the tests write the same file again for the next case.
// The check makes the call harmless when the alias is not in use.
void closeIf(const char* alias) {
  if (xb::session().used(alias)) xb::session().closeAlias(alias);
}

void makeTable(const fs::path& path, const std::vector<xb::FieldDef>& fields, const std::vector<std::vector<Value>>& rows) {
  xb::createTableWithRows(path.string(), fields, rows, {});
}

// The order of the fields is fixed by shop(), which fills the eleven values by position. A field
// added or moved here needs the same change there.
std::vector<xb::FieldDef> shopFields() {
  using xb::dbf::field;
  return {field("id_shop", 'C', 10),    field("type_shop", 'C', 3),  field("sklady", 'C', 30),
          field("ftp_server", 'C', 40), field("ftp_user", 'C', 20),  field("ftp_heslo", 'C', 20),
          field("ftp_remdir", 'C', 30), field("ftp_adr", 'C', 20),   field("ftp_pasmod", 'L'),
          field("ftp_port", 'N', 5),    field("ftp_proxy", 'C', 30)};
}
// The login, its password and the stock list "01,02" are the same for every shop. ftp_pasmod is
// false in each row, so a passive transfer seen in a test cannot come from the row.
std::vector<Value> shop(const std::string& id, const std::string& type, const std::string& server = "", int port = 21,
                        const std::string& remdir = "", const std::string& adr = "") {
  return {C(id), C(type), C("01,02"), C(server), C("obchod"), C("shopheslo77"), C(remdir), C(adr), L(false), N(port),
          C("")};
}

// Values of one field of a DBF table, row by row, as text.
std::vector<std::string> column(const fs::path& table, const char* field) {
  // The guard, the separate alias and the new area keep this look from disturbing the work area
  // that the code under test left selected.
  xb::SelectGuard keep;
  xb::UseOptions o;
  o.table = table.string();
  o.alias = "_look";
  o.newArea = true;
  auto& c = xb::session().use(o);
  std::vector<std::string> out;
  for (c.goTop(); !c.eof(); c.skip()) {
    Value v = c.get(field);
    // Numbers are printed without decimals, so an expected "309" also covers a stored 308.55. Text
    // is compared without its padding.
    out.push_back(v.isText() ? xb::alltrim(v.str()) : xb::alltrim(xb::str(v.toDouble(), 12, 0)));
  }
  // The alias is fixed, so it has to be free again before the next call opens another table under
  // it.
  xb::session().closeAlias("_look");
  return out;
}

// A DBF firm FIRMA1 under a start folder, the application object, the
// transfer classes and a form; the clock at 27.12.2026 10:00:05.
struct Firm {
  // Members are destroyed in reverse order: the form and the presenter go before the runtime
  // scope, and the folder goes last, when nothing in the scope works with its files any more.
  xbtest::TempDir dir{"eshop-transfers"};
  xb::RuntimeScope scope;
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  fs::path firm;
  std::shared_ptr<trav_kom> form;

  // The program name matters beyond the start: the log files checked below carry it in lower case,
  // as in traveshop.log and travkrado_b2bsk.log.
  explicit Firm(const std::string& program = "TRAVESHOP") {
    firm = dir.path() / "FIRMA1";
    fs::create_directories(firm);
    xb::setStartFolder(dir.str());
    xb::setPresenter(shown);
    xb::setProgramName(program);
    // The fixed time makes whole log lines comparable and settles which day's exchange rate
    // applies. 27.12.2026 is a Sunday.
    xb::rt().clock.setFixed(xb::makeDatetime(2026, 12, 27, 10, 0, 5));
    travtest::registerFirmList();
    travtest::registerSqlEngineDouble();
    // resetTransfers is static, so it works on what the class holds and not on one form. It runs
    // here and again in the destructor, so that nothing passes from one test to the next.
    trav_kom::resetTransfers();
    registerTransfer();
    // The application object is created with the start folder as the default folder; only then
    // does the default move to the firm, where the form is made. Tests that run the whole walk set
    // the start folder again themselves.
    xb::os::setDefaultFolder(dir.str());
    createApp();
    xb::os::setDefaultFolder(firm.string());
    form = std::make_shared<trav_kom>();
  }
  ~Firm() {
    // Members outlive the destructor's body, so without this reset the form would still exist when
    // releaseApp runs.
    form.reset();
    trav_kom::resetTransfers();
    releaseApp();
  }
  // Installation settings are public variables, so declaring one here has the effect of
  // configuring it.
  void setText(const char* name, const std::string& v) { xb::vars().declarePublic(name).value = C(v); }
  // A variable that is missing or not numeric answers -1, which tells it apart from a setting of
  // 0.
  double setting(const char* name) {
    auto* v = xb::vars().find(name);
    return v && v->value.isNumeric() ? v->value.toDouble() : -1;
  }
  std::string caption(const std::shared_ptr<xb::Object>& o) { return o->get("caption").str(); }
  // Everything shown since the start, one "kind: text" line per message. The text only grows, so a
  // test can note its length and look just at what was added later.
  std::string messages() const {
    std::string all;
    for (const auto& s : shown->shown) all += s.kind + ": " + s.text + "\n";
    return all;
  }
  // Only this form gets the recorder. A test that makes a form of its own has to set S_sqlproc on
  // that one too.
  void useRecordingProc() { form->S_sqlproc = std::make_shared<RecordingProc>(); }
};

// A routine registered by the test for the time of one scope.
struct Routine {
  std::string name;
  // Registering replaces whatever routine had the name. Two objects for one name must not overlap,
  // because the end of the first would also take away the routine of the second.
  Routine(std::string n, xb::Routine fn) : name(std::move(n)) { xb::registerRoutine(name, std::move(fn)); }
  ~Routine() {
    // back to a stand-in as the module registers it
    xb::registerRoutine(name, [n = name](std::vector<Value>& a) {
      // The lambda holds its own copy of the name, since it stays registered after this object is
      // gone. It records the call, logs it and answers false.
      eshopStandInCalls().push_back({n, a, {}});
      logNotInThisBuild(n, a);
      return L(false);
    });
  }
};

// ---- e-shop ----

TEST(EshopTransfers, QhmFeedReachesTheMakersAccountThroughTheWalk) {
  // a private temporary folder for the walk's copy, put back on every way out
  struct PrivateTmp {
    xbtest::TempDir tmp{"eshop-transfers-tmp"};
    // An unset TMPDIR and an empty one are both kept as an empty text, and both end as unset.
    std::string saved = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    PrivateTmp() { ::setenv("TMPDIR", tmp.str().c_str(), 1); }
    ~PrivateTmp() {
      if (saved.empty())
        ::unsetenv("TMPDIR");
      else
        ::setenv("TMPDIR", saved.c_str(), 1);
    }
  } privateTmp;
  {
    // The firm is built after TMPDIR has changed. All that this block declares is gone before
    // privateTmp restores the variable and removes its folder.
    Firm f;
    xbtest::TempDir ftpRoot{"eshop-ftp"};
    fs::create_directories(ftpRoot.path() / "qhm");
    xbtest::Server server;
    // The port reaches the transfer only through the row of shop Q7, while the server, the login
    // and the folder come from the e_wftp settings. The upload succeeds only when both sources are
    // combined.
    int port = xbtest::freePort();
    ASSERT_TRUE(ftptest::startScript(server, ftpRoot, "ftpd", ftptest::kFtpServer,
                                     {std::to_string(port), ftpRoot.str(), "maker", "Mk7pass2ab9Q"}));
    f.setText("e_wftpsrv", "127.0.0.1");
    f.setText("e_wftpusr", "maker");
    f.setText("e_wftppas", "Mk7pass2ab9Q");
    f.setText("e_wftpqhm", "qhm");
    // A second folder setting with another value, so that taking the wrong one would leave qhm
    // empty and fail the test.
    f.setText("e_wftpzfx", "zfx");

    // a first shop the row does not name, then the QHM shop of the row;
    // the shop row's own server and subfolder are not used for QHM
    makeTable(f.firm / "s_esh_shops.dbf", shopFields(),
              {shop("A1", "NDO", "ftp.example.invalid"), shop("Q7", "QHM", "ftp.example.invalid", port, "own", "sub")});
    // The width of skl_cislo, 8, is the number the routine later finds in npmsklcis.
    makeTable(f.firm / "druh_skl.dbf", {xb::dbf::field("skl_cislo", 'C', 8), xb::dbf::field("stsklext", 'N', 12, 3)}, {});
    travtest::writeFirmList(f.dir.str(), {{"FIRMA1", "Firma jedna", 1}});
    travtest::writeTravKom(f.dir.str(), {{"_esh", "FIRMA1", "Obchod QHM", "Q7"}});

    // Stays empty if the routine is never called, so the comparison below also proves that the
    // call took place.
    std::string seen;
    Routine qh("s_webshop_qh", [&](std::vector<Value>&) {
      auto app = oapp();
      // The state is noted inside the routine because the folder and the settings are of interest
      // while the connector runs, not after the walk has ended.
      seen = "folder=" + fs::path(xb::os::defaultFolder()).filename().string() + " npmsklcis=" +
             std::to_string(int(app->npmsklcis)) + " s_ako=" + std::to_string(int(f.setting("s_ako"))) +
             " s_klako=" + std::to_string(int(f.setting("s_klako")));
      // The file is left in TEMP/FTPOUT under the current default folder, which is the firm's at
      // this point. The upload takes it from there and the local copy is gone afterwards.
      fs::create_directories(fs::path(xb::os::defaultFolder()) / "TEMP" / "FTPOUT");
      xbtest::writeFile(fs::path(xb::os::defaultFolder()) / "TEMP" / "FTPOUT" / "stavy.xml", "<stavy/>");
      return L(true);
    });

    // A new form is made after the shop table and the two lists are written. Load prepares it and
    // Init carries out the walk, whose effects are checked below.
    auto form = std::make_shared<trav_kom>();
    form->Load();
    // The firm's constructor left the default folder in FIRMA1. Going back to the start folder
    // shows that the walk itself enters the firm.
    xb::os::setDefaultFolder(f.dir.str());
    xb::forms().add(form);
    EXPECT_TRUE(form->Init());
    xb::forms().release(form.get());

    EXPECT_EQ(seen, "folder=FIRMA1 npmsklcis=8 s_ako=1 s_klako=1");
    // Stops the test here when the upload failed, because the next line reads the file. The
    // messages shown are printed as the reason.
    ASSERT_TRUE(fs::exists(ftpRoot.path() / "qhm" / "stavy.xml")) << f.messages();
    EXPECT_EQ(xbtest::readFile(ftpRoot.path() / "qhm" / "stavy.xml"), "<stavy/>");
    EXPECT_FALSE(fs::exists(f.firm / "TEMP" / "FTPOUT" / "stavy.xml"));
    EXPECT_EQ(form->eshop_id, "Q7");
    // The folder is the one of e_wftpqhm and not the row's "own". The row's subfolder "sub" is
    // dropped, and the mode is passive although the row says false.
    EXPECT_EQ(form->Ftp->get("lcadresar").str(), "qhm");
    EXPECT_EQ(form->Ftp->get("lcpodadresar").str(), "");
    EXPECT_TRUE(form->Ftp->get("lpassive").asBool());
    EXPECT_EQ(f.caption(form->Lblpopis), "Komunikácia s e-shopom...");
    EXPECT_EQ(f.caption(form->Lbltepl), "Stavy skladových kariet");
    // The messages must not show the account's password, even when an upload goes wrong.
    EXPECT_EQ(f.messages().find("Mk7pass2ab9Q"), std::string::npos) << f.messages();
    std::string log = xbtest::readFile(f.dir.path() / "traveshop.log");
    // One entry in the list and one line in the program's log.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  }
}

// Runs sendeshop once per shop type and code and compares three separate records: the connector
// routines called, the stock procedures called and the web API calls. The server given to Ftp
// shows whether an upload was prepared.
TEST(EshopTransfers, ConnectorTypesAndTheirUploads) {
  Firm f;
  f.useRecordingProc();
  makeTable(f.firm / "druh_skl.dbf", {xb::dbf::field("skl_cislo", 'C', 12)}, {});
  // Nothing listens on this port, so an upload attempt ends with a connection message. Those
  // messages are counted after the loop.
  const int deadPort = xbtest::freePort();
  f.setText("e_wftpsrv", "");
  std::vector<std::string> ran;
  std::vector<std::unique_ptr<Routine>> keep;
  for (const char* n : {"s_webshop_dxr", "s_webshop_wfk", "s_webshop_horvi", "s_webshop_qh", "s_webshop_kr1",
                        "s_webshop_zfx"}) {
    keep.push_back(std::make_unique<Routine>(n, [&ran, n, &f](std::vector<Value>& a) {
      // The two digits at the end are s_ako and s_klako during the call: "11" for an ordinary
      // installation and "24" for the dealer's, tested last.
      ran.push_back(callText(n, a) + " " + std::to_string(int(f.setting("s_ako"))) +
                    std::to_string(int(f.setting("s_klako"))));
      return L(true);
    }));
  }
  // Codes change on the way. For WQV, PRICE becomes "CEN" with "ALL" and CLEAN becomes "CIS" with
  // "CLEAN", while ZAK passes unchanged. KR2 runs s_webshop_kr1 with "CZ", and the unknown type
  // XYZ runs nothing.
  struct Case {
    const char* type;
    // The first case starts with an id that no row has and the others with an empty one. All must
    // end with S1, the only shop in the table.
    const char* idShop;  // the form's eshop_id before the call
    const char* code;
    std::vector<std::string> ran;
    std::vector<std::string> proc;
    std::vector<std::string> api;
    const char* server;  // what the upload was given; "-" for no upload
  } cases[] = {
      {"DXR", "nomatch", "CLEAN", {"s_webshop_dxr() 11"}, {}, {}, "-"},
      {"DXR", "", "STAVY", {"s_webshop_dxr() 11"}, {}, {}, "-"},
      {"KR2", "", "STAVY", {"s_webshop_kr1(\"CZ\") 11"}, {}, {}, "-"},
      {"WFK", "", "STAVY", {"s_webshop_wfk() 11"}, {}, {}, "-"},
      {"HRV", "", "STAVY", {"s_webshop_horvi() 11"}, {}, {}, "-"},
      {"XYZ", "", "STAVY", {}, {}, {}, "-"},
      {"NDO", "", "STAVY", {}, {}, {}, "127.0.0.1"},
      {"ZFX", "", "STAVY", {"s_webshop_zfx() 11"}, {}, {}, ""},
      {"WQV", "", "ZAK", {}, {"aktualizuj_eshop(\"ZAK\") batch=T notep=T sklad=01,02 eshop=S1"}, {}, "-"},
      {"WQV", "", "CLEAN", {}, {"aktualizuj_eshop(\"CIS\", \"CLEAN\") batch=T notep=T sklad=01,02 eshop=S1"}, {}, "-"},
      {"WQV", "", "PRICE", {}, {"aktualizuj_eshop(\"CEN\", \"ALL\") batch=T notep=T sklad=01,02 eshop=S1"}, {}, "-"},
      {"WQV", "", "ACPRICES", {}, {"aktualizuj_eshop(\"ACE\", \"ALL\") batch=T notep=T sklad=01,02 eshop=S1"}, {}, "-"},
      {"WQV", "", "STAVY", {}, {}, {"qvaro_webapi.api_jsoncomm(\"STA\") csklady=01,02 type_eshop="}, "-"},
      {"DFL", "", "STAVY", {}, {}, {"qvaro_webapi.api_jsoncomm(\"STA\") csklady= type_eshop=DFL"}, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.code);
    // The previous case may have left the table open, and the next line writes the same file anew
    // with another shop type.
    closeIf("s_esh_shops");
    makeTable(f.firm / "s_esh_shops.dbf", shopFields(), {shop("S1", c.type, "127.0.0.1", deadPort, "out")});
    // A new object for each case, because sendeshop sets properties on it. The csklady=01,02 of
    // the WQV case would otherwise still be there in the DFL case, which expects it empty.
    f.form->Qvaro_webapi = xb::createObject("qvaro_webapi");
    // "-" marks an untouched server. It differs from the empty text that ZFX writes, so "no
    // upload" and "upload with no server" can be told apart.
    f.form->Ftp->set("lcserver", C("-"));
    f.form->eshop_id = c.idShop;
    ran.clear();
    procLog().calls.clear();
    eshopStandInCalls().clear();
    sendeshop(*f.form, c.code);
    EXPECT_EQ(ran, c.ran);
    EXPECT_EQ(procLog().calls, c.proc);
    std::vector<std::string> api;
    // The detail texts hold the object's properties at the time of the call. They are added after
    // the arguments, so one comparison covers both.
    for (const auto& call : eshopStandInCalls()) {
      std::string t = callText(call.name, call.args);
      for (const auto& d : call.detail) t += " " + d;
      api.push_back(t);
    }
    EXPECT_EQ(api, c.api);
    EXPECT_EQ(f.form->Ftp->get("lcserver").str(), c.server);
    EXPECT_EQ(f.form->eshop_id, "S1");
    EXPECT_EQ(fs::path(xb::os::defaultFolder()), f.firm);
  }
  // only the NDO shop's own server was tried (nothing listens there); the
  // maker's empty server was not
  EXPECT_EQ(f.messages().find("shopheslo77"), std::string::npos) << f.messages();
  size_t tried = 0;
  // The step past each hit keeps it from being counted twice. The text is built again on every
  // turn, but no message is added meanwhile, so the positions stay valid.
  for (size_t at = 0; (at = f.messages().find("sa nepodarilo pripojiť", at)) != std::string::npos; ++at) ++tried;
  EXPECT_EQ(tried, 1u) << f.messages();

  // the dealer's installation runs the connectors with stock per size key
  f.setText("e_zenkreg", "ZENK");
  // Both settings are made only after the loop, because they change the same DXR shop from "11" to
  // "24". The routines in keep are still registered and go on writing to ran.
  f.setText("e_regfir", "ZENK s.r.o.");
  closeIf("s_esh_shops");
  makeTable(f.firm / "s_esh_shops.dbf", shopFields(), {shop("S1", "DXR")});
  ran.clear();
  sendeshop(*f.form, "STAVY");
  EXPECT_EQ(ran, (std::vector<std::string>{"s_webshop_dxr() 24"}));
}

// ---- central office and branch ----

TEST(EshopTransfers, LinkByPrefixAndTheDirection) {
  // Checks how sendvydaje finds its row in the table terminal, which direction it picks from vztah
  // and sklad, and which connection data it hands to the stock procedures.
  Firm f("TRAVKOM");
  f.useRecordingProc();
  using xb::dbf::field;
  auto fields = std::vector<xb::FieldDef>{field("cislo", 'C', 5),    field("sqlserver", 'C', 30), field("sqldata", 'C', 20),
                                          field("sqluser", 'C', 20), field("sqlpass", 'C', 20),   field("sklad", 'C', 3),
                                          field("vztah", 'N', 1)};
  // With vztah 2 the warehouse decides: FOP gives "SFA" and another one "VYD". With 1 or 0 the
  // call is "SYP" with .T., even for FOP.
  struct Case {
    double vztah;
    const char* sklad;
    const char* want;
  } cases[] = {{2, "FOP", "aktualizuj_centrala(\"SFA\")"},
               {2, "01 ", "aktualizuj_centrala(\"VYD\")"},
               {1, "01 ", "aktualizuj_centrala(\"SYP\", .T.)"},
               {0, "FOP", "aktualizuj_centrala(\"SYP\", .T.)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    closeIf("terminal");
    // The code "01   " is cut to "01" and compared as a prefix, so the first row, 010, is taken
    // before the exact 01 in the second. The blanks around the connection data must be gone when
    // they reach the procedures.
    makeTable(f.firm / "terminal.dbf", fields,
              {{C("010"), C(" 10.0.0.10 "), C(" centrala "), C(" sa "), C(" tajne1 "), C(c.sklad), N(c.vztah)},
               {C("01"), C("10.0.0.1"), C("ina"), C("x"), C("y"), C("02"), N(1)}});
    procLog().calls.clear();
    sendvydaje(*f.form, "01   ");
    ASSERT_EQ(procLog().calls.size(), 1u);
    // The cut is made at " batch" and not at the first blank, because a call with two arguments
    // has a blank after the comma.
    EXPECT_EQ(procLog().calls[0].substr(0, procLog().calls[0].find(" batch")), c.want);
    EXPECT_NE(procLog().calls[0].find("batch=T notep=T sklad=" + std::string(c.sklad)), std::string::npos);
    auto& p = *f.form->S_sqlproc;
    EXPECT_EQ(p.get("web_id").str(), "centrala");
    EXPECT_EQ(p.get("web_iplink").str(), "10.0.0.10");
    EXPECT_EQ(p.get("web_user").str(), "sa");
    EXPECT_EQ(p.get("web_pass").str(), "tajne1");
    EXPECT_TRUE(p.get("lvydaje_nocontrol").asBool());
    EXPECT_FALSE(xb::session().used("terminal"));
  }
  procLog().calls.clear();
  // No cislo begins with 7, so no procedure may be called.
  sendvydaje(*f.form, "7");
  EXPECT_TRUE(procLog().calls.empty());
  EXPECT_TRUE(xb::session().used("terminal")) << "no link: the table stays open";
}

// ---- the dealers' feeds on the stand-in ----

struct Feeds : Firm {
  // A firm with a database server beside its DBF files. The two extra databases let statements
  // with names such as [zenknew].dbo.druh_skl reach a second database over the same connection.
  std::unique_ptr<xb::odbc::testing::StandIn> server;
  int handle = 0;
  explicit Feeds(const std::string& program) : Firm(program) {
    server = std::make_unique<xb::odbc::testing::StandIn>(dir.str("firma.db"), xb::odbc::testing::StandIn::Engine::Postgres);
    server->addDatabase("zenknew", dir.str("zenknew.db"));
    server->addDatabase("sqlkrado", dir.str("sqlkrado.db"));
    handle = xb::odbc::attach(server->connect());
    // The transfers take their server connection from this property of the application object, so
    // it has to be set before a feed runs.
    oapp()->sqlhndl2 = handle;
  }
  void run(const std::string& sql) {
    // An ASSERT leaves only the function it stands in. After a failed statement the calling test
    // goes on, with the failure already noted.
    ASSERT_GE(xb::odbc::exec(handle, sql), 0) << sql;
  }
  // The firm's tables on the server, made by its schema code.
  void firmTables(const std::vector<trav::sqltest::MasterTable>& tables) {
    trav::sqltest::alignFirmTables(*server, handle, dir.str("master"), tables);
  }
  // Each row becomes one text such as "A|M|6", with numbers printed without decimals. When a
  // statement gives several results, the last one counts.
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<xb::odbc::Param> none;
    auto o = xb::odbc::connection(handle)->execute(sql, none);
    std::vector<std::string> out;
    // ASSERT cannot be used in a function that returns a value, so the failure is noted here and
    // the next line leaves with an empty list.
    EXPECT_TRUE(o.ok) << sql;
    if (!o.ok || o.results.empty()) return out;
    for (const auto& r : o.results.back().rows) {
      std::string line;
      for (size_t i = 0; i < r.size(); ++i)
        line += (i ? "|" : "") + (r[i].isText() ? xb::alltrim(r[i].str()) : xb::alltrim(xb::str(r[i].toDouble(), 12, 0)));
      out.push_back(line);
    }
    return out;
  }
  // Finds the text anywhere in a statement and in any letter case, in the order of sending. An
  // empty result therefore means that no such statement reached the server.
  std::vector<std::string> sent(const std::string& text) {
    std::vector<std::string> out;
    for (const auto& s : server->sent())
      if (xb::upper(s.sql).find(xb::upper(text)) != std::string::npos) out.push_back(s.sql);
    return out;
  }
};

// Makes the cursor a supplier's import would leave behind: figures per card, or per card and size
// when withObjcis is set. The rows have to match that choice, as the values are stored by
// position.
void stockCursor(const char* alias, bool withObjcis, const std::vector<std::vector<Value>>& rows) {
  xb::SelectGuard keep;
  auto& s = xb::session();
  // A free area is selected first, so that the new cursor does not take the place of a table open
  // in the current one.
  s.select(s.freeArea());
  auto& c = s.createCursor(alias, xb::parseFieldList(withObjcis ? "skl_cislo C(8), objcis C(10), stav N(10,2)"
                                                                  : "skl_cislo C(8), stav N(10,2)"));
  for (const auto& r : rows) {
    std::vector<std::pair<int, Value>> v;
    for (size_t i = 0; i < r.size(); ++i) v.emplace_back(int(i), r[i]);
    c.append(v);
  }
}

TEST(EshopTransfers, SupplierFeedsZeroOnlyWithTheirFiguresAndCopyToTheDealersDatabase) {
  Feeds f("TRAVZENK");
  using xb::dbf::field;
  makeTable(f.firm / "druh_skl.dbf", {field("skl_cislo", 'C', 8), field("stsklext", 'N', 10, 2)},
            {{C("A"), N(7)}, {C("B"), N(3)}, {C("C"), N(9)}});
  makeTable(f.firm / "druh_skl_ean.dbf", {field("skl_cislo", 'C', 8), field("objcis", 'C', 10), field("stav", 'N', 10, 2)},
            {{C("A"), C("S"), N(1)}, {C("A"), C("M"), N(2)}, {C("B"), C("S"), N(5)}});
  // the firm's cards as the second connection's database holds them, and the dealer's database
  f.firmTables({{"druh_skl", "skl_cislo varchar(8) not null, stsklext numeric(10,2)", {{"druh_skl_skl_cislo", {"skl_cislo"}}}},
                {"druh_skl_ean", "skl_cislo varchar(8) not null, objcis varchar(10), stav numeric(10,2)",
                 {{"druh_skl_ean_kluc", {"skl_cislo", "objcis"}}}}});
  f.run("CREATE TABLE [zenknew].dbo.druh_skl (id_riadok int IDENTITY(1,1) PRIMARY KEY, skl_cislo VARCHAR(8) NOT NULL UNIQUE, stsklext NUMERIC(10,2))");
  f.run("CREATE TABLE [zenknew].dbo.druh_skl_ean (id_riadok int IDENTITY(1,1) PRIMARY KEY, skl_cislo VARCHAR(8), objcis VARCHAR(10), "
        "stav NUMERIC(10,2))");
  // The server's copy already holds the figures the second run will produce, since the test's DBF
  // writes do not reach it. The dealer's rows start at 1 and 9, so each row that was updated can
  // be seen.
  f.run("INSERT INTO dbo.druh_skl (skl_cislo, stsklext) VALUES ('A', 4), ('B', 0), ('C', 0)");
  f.run("INSERT INTO dbo.druh_skl_ean (skl_cislo, objcis, stav) VALUES ('A', 'S', 0), ('A', 'M', 6), ('B', 'S', 0)");
  f.run("INSERT INTO [zenknew].dbo.druh_skl (skl_cislo, stsklext) VALUES ('A', 1), ('B', 1), ('C', 1)");
  f.run("INSERT INTO [zenknew].dbo.druh_skl_ean (skl_cislo, objcis, stav) VALUES ('A', 'S', 9), ('A', 'M', 9), ('B', 'S', 9)");

  // no supplier left its figures: nothing changes, false
  std::vector<std::string> order;
  std::vector<std::unique_ptr<Routine>> keep;
  // All eight import routines are replaced. Each notes its name with the caption shown at that
  // moment, which proves both the order and the progress text.
  for (const auto& n : zenkImportRoutines())
    keep.push_back(std::make_unique<Routine>(n, [&order, n, &f](std::vector<Value>&) {
      order.push_back(n + ":" + f.caption(f.form->Lblpopis));
      return L(true);
    }));
  // The routines answer true but leave no cursor with figures. That alone must give false, or
  // every card would be set to 0 for lack of data.
  EXPECT_FALSE(zenkstspec(*f.form));
  ASSERT_EQ(order.size(), 8u);
  EXPECT_EQ(order[0], "s_zenkspst:Import SP...");
  EXPECT_EQ(order[7], "s_zenkplost:Import PLO...");
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(order[i].substr(0, order[i].find(':')), zenkImportRoutines()[i]);
  EXPECT_EQ(column(f.firm / "druh_skl.dbf", "stsklext"), (std::vector<std::string>{"7", "3", "9"}));
  EXPECT_TRUE(f.sent("UPDATE").empty());

  // the feeds' figures: a card no supplier reports ends with 0 here and there
  stockCursor("_mdstavdruh", false, {{C("A"), N(4)}});
  // Only size M of card A is reported. A/S and B/S are then expected at 0, and A/M at 6.
  stockCursor("_mdstavsize", true, {{C("A"), C("M"), N(6)}});
  EXPECT_TRUE(zenkstspec(*f.form)) << f.messages();
  EXPECT_EQ(f.caption(f.form->Lblpopis), "Update stavov...");
  EXPECT_EQ(column(f.firm / "druh_skl.dbf", "stsklext"), (std::vector<std::string>{"4", "0", "0"}));
  EXPECT_EQ(column(f.firm / "druh_skl_ean.dbf", "stav"), (std::vector<std::string>{"0", "6", "0"}));
  EXPECT_FALSE(xb::session().used("druh_skl"));
  EXPECT_FALSE(xb::session().used("druh_skl_ean"));
  EXPECT_EQ(f.rows("SELECT skl_cislo, stsklext FROM [zenknew].dbo.druh_skl ORDER BY skl_cislo"),
            (std::vector<std::string>{"A|4", "B|0", "C|0"}));
  EXPECT_EQ(f.rows("SELECT skl_cislo, objcis, stav FROM [zenknew].dbo.druh_skl_ean ORDER BY skl_cislo, objcis"),
            (std::vector<std::string>{"A|M|6", "A|S|0", "B|S|0"}));
  // One statement for the cards and one for the sizes, in this order. Both run on the server and
  // copy between databases instead of sending single rows.
  auto upd = f.sent("UPDATE");
  ASSERT_EQ(upd.size(), 2u);
  EXPECT_EQ(upd[0].find("UPDATE [zenknew].dbo.druh_skl SET stsklext"), 0u) << upd[0];
  EXPECT_NE(upd[0].find("FROM dbo.druh_skl d WHERE d.skl_cislo = druh_skl.skl_cislo"), std::string::npos) << upd[0];

  // a refused cross-database update answers false; the firm's cards are saved
  // (a driver error on demand: the stand-in has no logins to refuse)
  f.server->fault(R"(^UPDATE \[zenknew\]\.dbo\.druh_skl SET)", [](const std::smatch&, std::vector<xb::odbc::Param>&) {
    return xb::odbc::Outcome::failure("The server principal is not able to access the database zenknew");
  });
  // Now only B has a figure. The card file ends with 0, 2, 0 although the result is false, so the
  // DBF is written whatever becomes of the update on the server.
  stockCursor("_mdstavdruh", false, {{C("B"), N(2)}});
  EXPECT_FALSE(zenkstspec(*f.form));
  EXPECT_EQ(column(f.firm / "druh_skl.dbf", "stsklext"), (std::vector<std::string>{"0", "2", "0"}));
}


// Checks that zenkstspec writes just its own field: a change another process makes to a different
// field of the same record has to survive.
TEST(EshopTransfers, AnotherProgramsChangeWhileTheFeedRunsIsKept) {
  Feeds f("TRAVZENK");
  using xb::dbf::field;
  makeTable(f.firm / "druh_skl.dbf", {field("skl_cislo", 'C', 8), field("druh", 'C', 20), field("stsklext", 'N', 10, 2)},
            {{C("A"), C("old"), N(7)}, {C("B"), C("old"), N(3)}});
  f.firmTables({{"druh_skl", "skl_cislo varchar(8) not null, stsklext numeric(10,2)", {{"druh_skl_skl_cislo", {"skl_cislo"}}}}});
  f.run("CREATE TABLE [zenknew].dbo.druh_skl (id_riadok int IDENTITY(1,1) PRIMARY KEY, skl_cislo VARCHAR(8) NOT NULL UNIQUE, stsklext NUMERIC(10,2))");
  stockCursor("_mdstavdruh", false, {{C("A"), N(4)}});
  // once the cards are open, another process renames card A and sets the
  // external stock of card B on the same file
  auto label = std::make_shared<HookLabel>();
  const std::string path = (f.firm / "druh_skl.dbf").string();
  // The start value does not read as a normal exit, so the check after the run also fails when the
  // hook was never called.
  int childStatus = -1;
  label->onCaption = [&](const std::string& t) {
    // The caption changes many times during the imports. This one is set when the cards are
    // already open, which is the moment the test needs.
    if (t != "Update stavov...") return;
    // A child process opens the file on its own, so its change comes through the file and the
    // record locks, as another program's would. The parent waits for it and so resumes after the
    // change is stored.
    pid_t pid = ::fork();
    if (pid == 0) {
      auto tb = xb::dbf::Table::open(path, xb::dbf::OpenMode::Shared);
      for (uint32_t r : {1u, 2u}) {
        // _exit ends the child without running the destructors and exit handlers copied from the
        // parent, which would clean up the parent's test folder. Code 3 reports a lock that was
        // not granted.
        if (!tb->rlock(r)) ::_exit(3);
        // The record is read after the lock is held, so what is written back is based on its
        // current content.
        xb::dbf::Record rec = tb->read(r);
        if (r == 1) rec.set("druh", C("renamed"));
        if (r == 2) rec.set("stsklext", N(99));
        tb->write(rec);
        tb->unlock(r);
      }
      tb->close();
      ::_exit(0);
    }
    ::waitpid(pid, &childStatus, 0);
  };
  f.form->Lblpopis = label;
  EXPECT_TRUE(zenkstspec(*f.form)) << f.messages();
  ASSERT_TRUE(WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0);
  // the feed's figures win over conflicts, the other program's rename stays
  EXPECT_EQ(column(f.firm / "druh_skl.dbf", "druh"), (std::vector<std::string>{"renamed", "old"}));
  // A gets its 4 from the feed. B was set to 99 by the child but has no figure in the feed, so it
  // ends at 0.
  EXPECT_EQ(column(f.firm / "druh_skl.dbf", "stsklext"), (std::vector<std::string>{"4", "0"}));
}

TEST(EshopTransfers, FullFeedsRecountOnceAndLogBothStepsWithOneTime) {
  Firm f("TRAVKRADO");
  f.useRecordingProc();
  travtest::writeFirmList(f.dir.str(), {{"FIRMA1", "Firma jedna", 1}});
  // Two entries for the same firm, one for the SK portal and one for the CZ portal. The stock
  // recount they share must run once, not once for each.
  travtest::writeTravKom(f.dir.str(), {{"_vqres", "FIRMA1"}, {"_vqrec", "FIRMA1"}});
  auto form = std::make_shared<trav_kom>();
  auto proc = std::make_shared<RecordingProc>();
  // This form is not the fixture's, so it needs a recorder of its own. The calls still arrive in
  // the common log.
  form->S_sqlproc = proc;
  form->Load();
  xb::os::setDefaultFolder(f.dir.str());
  xb::forms().add(form);
  EXPECT_TRUE(form->Init());
  xb::forms().release(form.get());

  std::vector<std::string> calls;
  for (const auto& c : procLog().calls) calls.push_back(c.substr(0, c.find(' ')));
  EXPECT_EQ(calls, (std::vector<std::string>{"sql_aktstav()"}));
  std::vector<std::string> api;
  // The first detail is the region at the time of the call. Each region must be reset before its
  // full load, and SK is finished before CZ begins.
  for (const auto& c : eshopStandInCalls()) api.push_back(callText(c.name, c.args) + " " + c.detail.at(0));
  EXPECT_EQ(api, (std::vector<std::string>{"pneub2b_webapi.api_xmlcomm(\"RESET\") cregion=SK",
                                           "pneub2b_webapi.api_xmlcomm(\"FULL\") cregion=SK",
                                           "pneub2b_webapi.api_xmlcomm(\"RESET\") cregion=CZ",
                                           "pneub2b_webapi.api_xmlcomm(\"FULL\") cregion=CZ"}));
  // Each region has its own log file. The entry's code is padded to ten characters and lines end
  // with CR LF, both part of the exact comparison.
  EXPECT_EQ(xbtest::readFile(f.firm / "travkrado_b2bsk.log"),
            "travkrado 27.12.2026 10:00:05 - reset _vqres    \r\ntravkrado 27.12.2026 10:00:05 - full _vqres    \r\n");
  EXPECT_EQ(xbtest::readFile(f.firm / "travkrado_b2bcz.log"),
            "travkrado 27.12.2026 10:00:05 - reset _vqrec    \r\ntravkrado 27.12.2026 10:00:05 - full _vqrec    \r\n");
}

TEST(EshopTransfers, PortalStockIntoTheCardsAndTheDealersDatabase) {
  Feeds f("TRAVKRADO");
  using xb::dbf::field;
  makeTable(f.firm / "druh_skl.dbf", {field("skl_cislo", 'C', 8), field("stsklext", 'N', 10, 2)},
            {{C("P1"), N(7)}, {C("P2"), N(3)}});
  f.firmTables({{"druh_skl", "skl_cislo varchar(8) not null, wskl_cislo varchar(8), stsklext numeric(10,2)", {{"druh_skl_skl_cislo", {"skl_cislo"}}}}});
  f.run("CREATE TABLE [sqlkrado].dbo.druh_skl (id_riadok int IDENTITY(1,1) PRIMARY KEY, skl_cislo VARCHAR(8) NOT NULL UNIQUE, stsklext NUMERIC(10,2))");
  // P1 holds 5 here, while the import below gives 4 to the DBF card. The dealer's database can
  // therefore show which of the two the update reads.
  f.run("INSERT INTO dbo.druh_skl (skl_cislo, wskl_cislo, stsklext) VALUES ('P1', 'K1', 5), ('P2', 'K2', 0)");
  // The dealer numbers the cards by wskl_cislo: P1 is K1 and P2 is K2. K3 has no partner and must
  // keep its 1.
  f.run("INSERT INTO [sqlkrado].dbo.druh_skl (skl_cislo, stsklext) VALUES ('K1', 1), ('K2', 1), ('K3', 1)");

  // a failed portal download changes no card
  std::vector<std::string> cursorFields;
  {
    Routine imp(kPortalImportRoutine, [&](std::vector<Value>&) {
      xb::Cursor* c = xb::session().cursor("_mdstavdruh");
      // Notes a "-" for each missing field, and for all of them when there is no cursor, so the
      // import is known to find the cursor ready with these fields.
      for (const char* n : {"skl_cislo", "druh", "objcis", "p_cdi", "stav", "skupina"})
        cursorFields.push_back(c && c->hasField(n) ? n : "-");
      // A numeric 0 counts as a failed download, just as a logical false would.
      return N(0);
    });
    EXPECT_FALSE(kradopneub2b(*f.form));
  }
  EXPECT_EQ(cursorFields, (std::vector<std::string>{"skl_cislo", "druh", "objcis", "p_cdi", "stav", "skupina"}));
  EXPECT_EQ(column(f.firm / "druh_skl.dbf", "stsklext"), (std::vector<std::string>{"7", "3"}));
  EXPECT_TRUE(f.sent("UPDATE").empty());

  Routine imp(kPortalImportRoutine, [&](std::vector<Value>&) {
    // Values go in by field position: 0 is skl_cislo and 4 is stav. P2 gets no row, so its card
    // drops to 0.
    xb::session().need("_mdstavdruh").append({{0, C("P1")}, {4, N(4)}});
    return L(true);
  });
  EXPECT_TRUE(kradopneub2b(*f.form)) << f.messages();
  EXPECT_EQ(column(f.firm / "druh_skl.dbf", "stsklext"), (std::vector<std::string>{"4", "0"}));
  ASSERT_EQ(f.sent("UPDATE").size(), 1u);
  EXPECT_NE(f.sent("UPDATE")[0].find("d.wskl_cislo = druh_skl.skl_cislo"), std::string::npos);
  // the firm's copy on the server decides (here P1 holds 5)
  EXPECT_EQ(f.rows("SELECT skl_cislo, stsklext FROM [sqlkrado].dbo.druh_skl ORDER BY skl_cislo"),
            (std::vector<std::string>{"K1|5", "K2|0", "K3|1"}));

  kradopneubce(*f.form, "CZ");
  // Guards the back() calls below, which need at least one recorded call.
  ASSERT_FALSE(eshopStandInCalls().empty());
  EXPECT_EQ(callText(eshopStandInCalls().back().name, eshopStandInCalls().back().args), "pneub2b_webapi.api_xmlcomm(\"CEN\")");
  EXPECT_EQ(f.form->Pneub2b_webapi->get("cregion").str(), "CZ");
}

TEST(EshopTransfers, CzkPricesOfTheWebGroups) {
  Feeds f("TRAVKRADO");
  using xb::dbf::field;
  // today's CZK rate 25.00 (the previous working day's row)
  makeTable(f.firm / "kurzy.dbf", {field("MENA", 'C', 3)}, {{C("CZK")}});
  // The three rates differ so that the result shows which day was used. For Sunday the 27th it is
  // Friday's 25; Saturday's 26 is passed over.
  makeTable(f.firm / "kurzlist.dbf", {field("DATUM", 'D', 8), field("CZK", 'N', 10, 4)},
            {{Value::date(xb::makeDate(2026, 12, 24)), N(24)}, {Value::date(xb::makeDate(2026, 12, 25)), N(25)},
             {Value::date(xb::makeDate(2026, 12, 26)), N(26)}});
  makeTable(f.firm / "skl_skup.dbf", {field("skupina", 'C', 5), field("webcen", 'N', 1)}, {{C("PT"), N(1)}, {C("XX"), N(0)}});
  // Writes the three cards with their starting prices again, since every successful run changes
  // them. The alias is closed first because the file is replaced.
  auto cards = [&] {
    closeIf("druh_skl");
    makeTable(f.firm / "druh_skl.dbf",
              {field("skl_cislo", 'C', 8), field("p_ei", 'N', 12, 2), field("p_eii", 'N', 12, 2), field("p_eiii", 'N', 12, 2),
               field("p_edi", 'N', 12, 2), field("p_edii", 'N', 12, 2), field("p_ediii", 'N', 12, 2)},
              {{C("A"), N(1), N(1), N(1), N(0), N(0), N(0)},
               {C("B"), N(100), N(0), N(0), N(0), N(0), N(0)},
               {C("E"), N(50), N(0), N(0), N(0), N(0), N(0)}});
  };
  cards();
  f.firmTables({{"druh_skl",
                 "skl_cislo varchar(8) not null, druh varchar(30), skupina varchar(5), p_ci numeric(12,2), p_ei numeric(12,2), "
                 "p_cii numeric(12,2), p_eii numeric(12,2), p_ciii numeric(12,2), p_eiii numeric(12,2), mer_jed varchar(3), excludecen bit",
                 {{"druh_skl_skl_cislo", {"skl_cislo"}}}}});
  // Only A qualifies. B's group XX has webcen 0, E has excludecen set, and the last row has a
  // blank card number.
  f.run("INSERT INTO dbo.druh_skl (skl_cislo, skupina, p_ci, p_cii, p_ciii, excludecen) VALUES "
        "('A', 'PT', 10, 4, 0.01, 0), ('B', 'XX', 10, 10, 10, 0), ('E', 'PT', 10, 10, 10, 1), ('', 'PT', 10, 10, 10, 0)");

  ASSERT_TRUE(krado_cenycz(*f.form)) << f.messages();
  // A's price is 10 × 25 × 1.02 = 255, where 1.02 is the coefficient in force without a file. B
  // and E keep their 100 and 50.
  EXPECT_EQ(column(f.firm / "druh_skl.dbf", "p_ei"), (std::vector<std::string>{"255", "100", "50"}));
  EXPECT_EQ(column(f.firm / "druh_skl.dbf", "p_eii"), (std::vector<std::string>{"102", "0", "0"}));
  // 0.01 × 25 × 1.02 is 0.255 and would print as 0. The expected 1 shows that a very small price
  // is raised.
  EXPECT_EQ(column(f.firm / "druh_skl.dbf", "p_eiii"), (std::vector<std::string>{"1", "0", "0"}));
  // These fit p_ei × 1.21: 308.55 prints as 309, 121 is exact and 60.5 prints as 61. B and E get
  // this price as well, although their p_ei was not recalculated.
  EXPECT_EQ(column(f.firm / "druh_skl.dbf", "p_edi"), (std::vector<std::string>{"309", "121", "61"}));
  std::string log = xbtest::readFile(f.firm / "travkrado_b2bsk.log");
  EXPECT_NE(log.find(" - kurzy "), std::string::npos) << log;
  EXPECT_NE(log.find(" - ceny CZ "), std::string::npos) << log;

  // a coefficient of the firm's own
  cards();
  // The firm's own coefficient is read from this file in its folder: 10 × 25 × 1.10 = 275.
  xb::saveMemEntries((f.firm / "s_kar2ko.mem").string(), {{"s_kar2ko", N(1.10), nullptr}});
  ASSERT_TRUE(krado_cenycz(*f.form));
  EXPECT_EQ(column(f.firm / "druh_skl.dbf", "p_ei"), (std::vector<std::string>{"275", "100", "50"}));

  // no rate of the day, or a rate of 0: nothing is written and the log says why
  for (double rate : {-1.0, 0.0}) {
    SCOPED_TRACE(rate);
    cards();
    closeIf("kurzlist");
    if (rate < 0)
      makeTable(f.firm / "kurzlist.dbf", {field("DATUM", 'D', 8), field("CZK", 'N', 10, 4)}, {});
    else
      makeTable(f.firm / "kurzlist.dbf", {field("DATUM", 'D', 8), field("CZK", 'N', 10, 4)},
                {{Value::date(xb::makeDate(2026, 12, 25)), N(0)}, {Value::date(xb::makeDate(2026, 12, 26)), N(0)}});
    // The log already has "ceny CZ" lines from the successful runs, so only the part added from
    // here on is searched.
    const size_t logBefore = xbtest::readFile(f.firm / "travkrado_b2bsk.log").size();
    EXPECT_FALSE(krado_cenycz(*f.form));
    EXPECT_EQ(column(f.firm / "druh_skl.dbf", "p_ei"), (std::vector<std::string>{"1", "100", "50"}));
    EXPECT_EQ(column(f.firm / "druh_skl.dbf", "p_edi"), (std::vector<std::string>{"0", "0", "0"}));
    EXPECT_NE(f.messages().find("Kurz CZK"), std::string::npos) << f.messages();
    EXPECT_EQ(xbtest::readFile(f.firm / "travkrado_b2bsk.log").substr(logBefore).find("ceny CZ"), std::string::npos);
  }
  // A valid rate is put back, so the coefficient is the only thing wrong in the next loop.
  closeIf("kurzlist");
  makeTable(f.firm / "kurzlist.dbf", {field("DATUM", 'D', 8), field("CZK", 'N', 10, 4)},
            {{Value::date(xb::makeDate(2026, 12, 25)), N(25)}});

  // a rate in order but a coefficient of 0 or below: the log names the
  // coefficient and its file, not the rate
  for (double k : {0.0, -1.5}) {
    SCOPED_TRACE(k);
    cards();
    xb::saveMemEntries((f.firm / "s_kar2ko.mem").string(), {{"s_kar2ko", N(k), nullptr}});
    // Messages about the missing rate are still in the text from the loop before. Only what
    // follows this length may be checked for "Kurz CZK".
    const size_t before = f.messages().size();
    EXPECT_FALSE(krado_cenycz(*f.form));
    EXPECT_EQ(column(f.firm / "druh_skl.dbf", "p_ei"), (std::vector<std::string>{"1", "100", "50"}));
    const std::string said = f.messages().substr(before);
    EXPECT_NE(said.find("Koeficient s_kar2ko"), std::string::npos) << said;
    EXPECT_NE(xb::lower(said).find("s_kar2ko.mem"), std::string::npos) << said;
    EXPECT_EQ(said.find("Kurz CZK"), std::string::npos) << said;
  }
  // The coefficient is good again, so the missing column alone has to stop the run that follows.
  xb::saveMemEntries((f.firm / "s_kar2ko.mem").string(), {{"s_kar2ko", N(1.10), nullptr}});

  // without excludecen on the server nothing is written
  cards();
  // Without the column the server cannot tell which cards are excluded. The expected prices show
  // that then no card is changed at all, not even A.
  f.run("ALTER TABLE dbo.druh_skl DROP COLUMN excludecen");
  EXPECT_FALSE(krado_cenycz(*f.form));
  EXPECT_EQ(column(f.firm / "druh_skl.dbf", "p_ei"), (std::vector<std::string>{"1", "100", "50"}));
}

}  // namespace
