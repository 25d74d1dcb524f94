// The communication form called directly: the log line, the program-name
// filter and dispatch, the firm set-up per row, the orderly ends and the
// progress hooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "transfer/mytepl.h"
#include "transfer/register.h"
#include "transfer/tests/travkom_test_util.h"
#include "transfer/trav_kom.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/odbc/odbc.h"
#include "xbase/vars/errors.h"
#include "xbase/vars/vars.h"

using namespace trav;
using travtest::Firm;
using travtest::Row;
using xb::Value;
namespace fs = std::filesystem;

namespace {

// Runs the trav_kom form inside the test process and checks which rows it walks, which transfers
// it calls and what it leaves behind. Each test first builds a Scene, which sets process-wide
// state: TMPDIR, folders, presenter, program name, a fixed clock and the application object. The
// test then writes the tables, may replace transfers with setTransfer, and runs the form through
// form(), runTravKom() or vykonaj(). Replacements must come after the Scene, whose constructor
// resets the transfers. Results are read from the log file, the presenter's list and
// transferCalls().
constexpr const char* kStamp = "21.12.2026 06:00:01";

// A start folder, a private temporary folder and the application object of
// a program name, with the clock at 21.12.2026 06:00:01.
struct Scene {
  xbtest::TempDir dir{"travkom-run"};
  xbtest::TempDir tmp{"travkom-tmp"};
  std::string savedTmp;
  // Tells an unset TMPDIR from an empty one, so that the destructor can put back exactly what was
  // there.
  bool hadTmp = false;
  xb::RuntimeScope scope;
  // Held by the scene as well as by the runtime, so the messages can still be read after the form
  // has gone.
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  std::string prog;

  explicit Scene(std::string program, const std::vector<std::string>& folders = {"FIRMA1"}) : prog(std::move(program)) {
    // The value is copied before setenv is called, since the pointer from getenv need not stay
    // valid after the variable changes.
    if (const char* t = std::getenv("TMPDIR")) {
      hadTmp = true;
      savedTmp = t;
    }
    ::setenv("TMPDIR", tmp.str().c_str(), 1);
    for (const auto& f : folders) fs::create_directories(dir.path() / f);
    xb::os::setDefaultFolder(dir.str());
    xb::setStartFolder(dir.str());
    xb::setPresenter(shown);
    xb::setProgramName(prog);
    // The time part is in milliseconds: (6 * 3600 + 1) * 1000 is 21601000, or 06:00:01. It has to
    // agree with kStamp, which the log checks compare against.
    xb::rt().clock.setFixed(xb::datetimeFrom(xb::julianFromYmd(2026, 12, 21), (6 * 3600 + 1) * 1000));
    travtest::registerFirmList();
    travtest::registerSqlEngineDouble();
    trav_kom::resetTransfers();
    createApp();
  }
  ~Scene() {
    // Handlers set by a test hold references to its local variables, so they must not stay
    // registered after the test.
    trav_kom::resetTransfers();
    releaseApp();
    if (hadTmp)
      ::setenv("TMPDIR", savedTmp.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }

  // The form as the start program runs it; the form for its properties.
  std::shared_ptr<trav_kom> form() {
    // Load comes before Init, and the form is in the forms list while Init does the run. The
    // returned pointer keeps the object alive after its release, so a test can still read its
    // properties.
    auto f = std::make_shared<trav_kom>();
    f->Load();
    xb::forms().add(f);
    opened = f->Init();
    xb::forms().release(f.get());
    return f;
  }
  // Init's result from the latest form() call; false until then.
  bool opened = false;

  // The form names its log after the program in lower case, so TRAVESHOP gives traveshop.log in
  // the start folder.
  std::string logPath() const { return dir / (xb::lower(prog) + ".log"); }
  std::string log() const { return xbtest::readFile(logPath()); }
  std::vector<std::string> logLines() const {
    std::vector<std::string> out;
    std::string all = log(), line;
    for (size_t i = 0; i < all.size(); ++i) {
      // Only the pair CR LF ends a line; a single CR or LF stays in the text and makes the
      // comparison fail. The bound is checked before looking at the next character, and the extra
      // step below skips the LF.
      if (all[i] == '\r' && i + 1 < all.size() && all[i + 1] == '\n') {
        out.push_back(line);
        line.clear();
        ++i;
      } else {
        line.push_back(all[i]);
      }
    }
    EXPECT_TRUE(line.empty()) << "a log line without CR LF: " << line;
    return out;
  }
  // The transfer codes of the log lines, trimmed.
  std::vector<std::string> loggedCodes() const {
    std::vector<std::string> out;
    // The 19 characters of the stamp plus the 9 of " - start " lead to offset 28. Ten characters
    // are taken, which suits tables with the usual code width; the test with a wider field
    // compares the whole line instead.
    for (const auto& l : logLines()) out.push_back(xb::alltrim(l.substr(std::string(kStamp).size() + 9, 10)));
    return out;
  }
  std::vector<xb::TestPresenter::Shown> boxes() const {
    std::vector<xb::TestPresenter::Shown> out;
    for (const auto& s : shown->shown)
      if (s.kind == "MESSAGEBOX") out.push_back(s);
    return out;
  }
  // Everything the presenter got, as one text.
  std::string allMessages() const {
    // Used for failure output and to search for texts that must not appear, such as a password, so
    // it also takes in entries that are not message boxes.
    std::string out;
    for (const auto& s : shown->shown) out += s.kind + "|" + s.title + "|" + s.text + "\n";
    return out;
  }
  // Tables "_" + nine characters + ".dbf" left in the temporary folder.
  int copiesLeft() const {
    return travtest::copiesIn(tmp.str());
  }
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    for (const auto& c : transferCalls()) out.push_back(callText(c.name, c.args));
    return out;
  }
};

using Calls = std::vector<std::string>;

}  // namespace

// Shows that a program name is matched by its beginning and without regard to case: TRAVKOM2,
// travsms and TRAVZENK1 find their filters. A name that fits none, such as QVARO, gets the TRAVKOM
// selection.
TEST(TravKomFilter, ProgramNamesAndCodes) {
  struct Case {
    const char* program;
    RunFilter filter;
  } cases[] = {{"TRAVKOM", RunFilter::Travkom}, {"TRAVKOM2", RunFilter::Travkom}, {"travsms", RunFilter::Sms},
               {"TRAVSMSX", RunFilter::Sms},    {"TRAVWEB", RunFilter::Web},      {"TRAVMAIL", RunFilter::Mail},
               {"TRAVESHOP", RunFilter::Eshop}, {"TRAVKRADO", RunFilter::Krado},  {"TRAVZENK1", RunFilter::Zenk},
               {"QVARO", RunFilter::Travkom}};
  for (const auto& c : cases) EXPECT_EQ(filterFor(c.program), c.filter) << c.program;

  // TRAVKOM takes everything but the codes of the other programs
  for (const char* code : {"_vqres    ", "_zk1      ", "_q01      ", "_mas      ", "_mph      ", "_wqr      ",
                           "_sax      ", "_lgx      ", "xyz       "})
    EXPECT_TRUE(codeSelected(RunFilter::Travkom, code)) << code;
  for (const char* code : {"_smi      ", "_sms      ", "_www      ", "_eml      ", "_esh      ", "_esqb2b   "})
    EXPECT_FALSE(codeSelected(RunFilter::Travkom, code)) << code;
  EXPECT_TRUE(codeSelected(RunFilter::Sms, "_smi      "));
  // "_wqr" shares its first two characters with "_www" but belongs to TRAVKOM, so two characters
  // are not enough to choose the web rows.
  EXPECT_FALSE(codeSelected(RunFilter::Web, "_wqr      "));
  EXPECT_TRUE(codeSelected(RunFilter::Eshop, "_esqb2c   "));
  EXPECT_FALSE(codeSelected(RunFilter::Krado, " _vq"));  // a prefix test on the value as stored
}

TEST(TravKom, EshopRowLogLineAndCall) {
  // The three cases are a shop with a name, a shop column left empty, and a table without shop
  // columns. The word "eshop" depends on the columns being there, not on a name being filled in.
  struct Case {
    bool withShop;
    std::string shop;
    std::string tail;
  } cases[] = {{true, "Obchod1", " FIRMA1 eshop Obchod1"}, {true, "", " FIRMA1 eshop"}, {false, "", " FIRMA1 "}};
  for (const auto& c : cases) {
    Scene r("TRAVESHOP");
    travtest::writeFirmList(r.dir.str(), {{"FIRMA1", "Firma jedna", 1}});
    // The shop id is written with blanks around it; the form has to hold it trimmed, as "7".
    travtest::writeTravKom(r.dir.str(), {{"_esh", "FIRMA1", c.shop, "  7 "}}, c.withShop);
    auto f = r.form();
    EXPECT_TRUE(r.opened);
    EXPECT_EQ(r.log(), std::string(kStamp) + " - start _esh      " + c.tail + "\r\n") << c.shop;
    ASSERT_EQ(transferCalls().size(), 1u);
    const auto& call = transferCalls()[0];
    EXPECT_EQ(callText(call.name, call.args), "sendeshop(\"STAVY\")");
    EXPECT_EQ(call.firm, "FIRMA1");
    EXPECT_FALSE(call.lsql);
    // The folder was noted during the call, when the firm's folder was current. At the end of the
    // loop the start folder must be current again.
    EXPECT_EQ(fs::path(call.folder), r.dir.path() / "FIRMA1");
    EXPECT_EQ(call.code, "_esh      ");
    EXPECT_EQ(f->eshop_id, c.withShop ? "7" : "");
    EXPECT_EQ(f->startdir, xb::os::addBs(r.dir.str()));
    EXPECT_EQ(f->cfilelog, r.logPath());
    // nothing of the run is a message box; the run log holds nothing else
    EXPECT_TRUE(r.boxes().empty()) << r.allMessages();
    // The copy must be gone from disk and both walk tables closed. copyPath() still returns the
    // name afterwards, which makes the next check possible.
    EXPECT_EQ(r.copiesLeft(), 0);
    EXPECT_FALSE(fs::exists(f->copyPath()));
    EXPECT_EQ(xb::forms().count(), 0u);
    EXPECT_FALSE(xb::session().used("trav_kom"));
    EXPECT_FALSE(xb::session().used("_autkom"));
    EXPECT_EQ(fs::path(xb::os::defaultFolder()), r.dir.path());
  }
}

TEST(TravKom, ProgramNameSelectsRowsAndTransfers) {
  // One row for each kind of code, then a second "_mas" row marked as deleted. If deleted rows
  // ran, TRAVKOM would show "_mas" and sendopravy twice.
  const std::vector<Row> rows = {{"_esh", "FIRMA1"}, {"_sms", "FIRMA1"}, {"_smi", "FIRMA1"},
                                 {"_www", "FIRMA1"}, {"_eml", "FIRMA1"}, {"_mas", "FIRMA1"},
                                 {"_q01", "FIRMA1"}, {"_vqres", "FIRMA1"}, {"_zk1", "FIRMA1"},
                                 {"_mas", "FIRMA1", "", "", "", true}};
  // The calls follow the order of the rows. "_q01" hands over what follows "_q" in its field of
  // 10, "01" and six blanks, and "_zk1" makes two calls, the stock first and the shop update after
  // it.
  const Calls travkom = {"sendopravy()", "sendvydaje(\"01      \")", "kradopneubfull()", "zenkstspec()",
                         "aktualizuj_eshop(\"STX\", \"ALL\")"};
  // `logged` and `calls` may differ in length: TRAVSMS logs two rows but makes one call, because
  // "_smi" leads to none here.
  struct Case {
    const char* program;
    std::vector<std::string> logged;
    Calls calls;
    bool history;
  } cases[] = {
      {"TRAVKOM", {"_mas", "_q01", "_vqres", "_zk1"}, travkom, false},
      {"TRAVKOM2", {"_mas", "_q01", "_vqres", "_zk1"}, travkom, false},
      {"TRAVSMS", {"_sms", "_smi"}, {"sendgsm(\"ZAK\")"}, false},
      {"TRAVWEB", {"_www"}, {"sendwww()"}, false},
      {"TRAVMAIL", {"_eml"}, {"sendemails()"}, true},
      {"TRAVESHOP", {"_esh"}, {"sendeshop(\"STAVY\")"}, false},
      {"TRAVKRADO", {"_vqres"}, {"kradopneubfull()"}, false},
      {"TRAVZENK", {"_zk1"}, {"zenkstspec()", "aktualizuj_eshop(\"STX\", \"ALL\")"}, false},
  };
  for (const auto& c : cases) {
    Scene r(c.program);
    travtest::writeFirmList(r.dir.str(), {{"FIRMA1", "Firma jedna", 1}});
    travtest::writeTravKom(r.dir.str(), rows);
    // the stock keys are set after zenkstspec and before the shop update
    std::vector<double> akoAtCall;
    // A replacement takes the place of the recording handler, so it has to add its own entry to
    // transferCalls() or the order of calls could not be compared.
    trav_kom::setTransfer("zenkstspec", [&](trav_kom& f, std::vector<Value>& a) {
      akoAtCall.push_back(xb::setting<double>("s_ako", 0));
      transferCalls().push_back({"zenkstspec", a, "", false, "", ""});
      return Value::logical(true);
    });
    trav_kom::setTransfer("aktualizuj_eshop", [&](trav_kom& f, std::vector<Value>& a) {
      akoAtCall.push_back(xb::setting<double>("s_ako", 0));
      akoAtCall.push_back(xb::setting<double>("s_klako", 0));
      EXPECT_EQ(f.Lblpopis->get("caption").str(), "Update eshop...");
      transferCalls().push_back({"aktualizuj_eshop", a, "", false, "", ""});
      return Value::logical(true);
    });
    auto f = r.form();
    EXPECT_EQ(r.loggedCodes(), c.logged) << c.program;
    EXPECT_EQ(r.calls(), c.calls) << c.program;
    EXPECT_EQ(f->lhistory, c.history) << c.program;
    if (std::find(c.logged.begin(), c.logged.end(), "_zk1") != c.logged.end()) {
      // The values are s_ako during zenkstspec, then s_ako and s_klako during the shop update: 0
      // before the keys are set, then 2 and 4.
      EXPECT_EQ(akoAtCall, (std::vector<double>{0, 2, 4})) << c.program;
    }
    EXPECT_EQ(r.copiesLeft(), 0) << c.program;
  }
}

TEST(TravKom, EmptySelectionWritesNothingAndLeavesNoCopy) {
  Scene r("TRAVWEB");
  travtest::writeFirmList(r.dir.str(), {{"FIRMA1", "Firma jedna", 1}});
  // One row belongs to another program and the other is deleted, so TRAVWEB finds nothing to do.
  // That still counts as opened, and no log file is created.
  travtest::writeTravKom(r.dir.str(), {{"_esh", "FIRMA1"}, {"_www", "FIRMA1", "", "", "", true}});
  auto f = r.form();
  EXPECT_TRUE(r.opened);
  EXPECT_FALSE(fs::exists(r.logPath()));
  EXPECT_TRUE(transferCalls().empty());
  EXPECT_FALSE(f->copyPath().empty());  // the copy was made, and is gone
  EXPECT_FALSE(fs::exists(f->copyPath()));
  EXPECT_EQ(r.copiesLeft(), 0);
  EXPECT_EQ(xb::forms().count(), 0u);
}

TEST(TravKom, WithoutTransferTableTheFormRefusesToOpen) {
  Scene r("TRAVKOM");
  // Only the scene exists and no table was written. The refusal has to come as a false result with
  // one message box, before a log is begun.
  EXPECT_FALSE(runTravKom());
  auto boxes = r.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "Nemáte nadefinovanú konfiguráciu automatickej komunikácie,\r\nnastavte si v príslušných aplikáciách !");
  EXPECT_EQ(boxes[0].title, "QVARO - automatická komunikácia");
  EXPECT_EQ(xb::messageIcon(boxes[0].type), xb::mb::IconStop);
  EXPECT_FALSE(fs::exists(r.logPath()));
  EXPECT_EQ(xb::forms().count(), 0u);
}

TEST(TravKom, MissingFolderSkipsTheRowAndTheCounter) {
  Scene r("TRAVESHOP", {"FIRMA1", "FIRMA3"});
  // FIRMA2 is in the firm list but its folder was not created, so the folder alone is what stops
  // its row.
  travtest::writeFirmList(r.dir.str(), {{"FIRMA1", "Jedna", 1}, {"FIRMA2", "Dva", 1}, {"FIRMA3", "Tri", 1}});
  travtest::writeTravKom(r.dir.str(), {{"_esh", "FIRMA1"}, {"_esh", "FIRMA2"}, {"_esqb2b", "FIRMA3"}});
  r.form();
  EXPECT_EQ(r.loggedCodes(), (std::vector<std::string>{"_esh", "_esh", "_esqb2b"}));
  auto boxes = r.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Zdrojový adresár nie je správne nadefinovaný,\r\nspustite Administráciu systému a nastavte !");
  EXPECT_EQ(boxes[0].title, "QVARO - automatická komunikácia");
  EXPECT_EQ(r.log().find("Zdrojov"), std::string::npos);
  // Compared with ASSERT because the second call is read by index below. The walk goes on after
  // the skipped row, and "_esqb2b" becomes the call for "SK".
  ASSERT_EQ(r.calls(), (Calls{"sendeshop(\"STAVY\")", "kradopneubce(\"SK\")"}));
  EXPECT_EQ(transferCalls()[1].firm, "FIRMA3");
  // Number 2 for the third row: the skipped row was logged but not counted, so a travkomtxt3.txt
  // must not exist.
  EXPECT_EQ(xbtest::readFile(r.dir.path() / "FIRMA3/travkomtxt2.txt"), "_esqb2b   ");
  EXPECT_FALSE(fs::exists(r.dir.path() / "FIRMA3/travkomtxt3.txt"));
  EXPECT_EQ(r.copiesLeft(), 0);
}

TEST(TravKom, MarkersCarryTheWholeCounterAndOnlyMarkerRowsWriteThem) {
  Scene r("TRAVESHOP");
  travtest::writeFirmList(r.dir.str(), {{"FIRMA1", "Jedna", 1}});
  std::vector<Row> rows;
  // Nine counted rows bring the next one to number 10, which would show a counter cut to one digit
  // in the marker's name.
  for (int i = 0; i < 9; ++i) rows.push_back({"_esp", "FIRMA1"});
  rows.push_back({"_esqb2c", "FIRMA1"});
  // an old marker is overwritten whole
  xbtest::writeFile(r.dir.path() / "FIRMA1/travkomtxt10.txt", "something much longer than a code");
  travtest::writeTravKom(r.dir.str(), rows);
  r.form();
  EXPECT_EQ(r.logLines().size(), 10u);
  // The file held a longer text before. Only the ten characters of the padded code may remain,
  // with no rest of the old content behind them.
  EXPECT_EQ(xbtest::readFile(r.dir.path() / "FIRMA1/travkomtxt10.txt"), "_esqb2c   ");
  EXPECT_EQ(r.calls().back(), "kradopneubce(\"CZ\")");
  // "_esp" rows write no file of their own
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(r.dir.path() / "FIRMA1")) files.push_back(e.path().filename().string());
  EXPECT_EQ(files, (std::vector<std::string>{"travkomtxt10.txt"}));
}

TEST(TravKom, NoTransferCodesOnlyLogAndEnterTheFolder) {
  Scene r("TRAVKOM");
  travtest::writeFirmList(r.dir.str(), {{"FIRMA1", "Jedna", 1}});
  // Neither code has a transfer. They are logged like the others, but no call, no message and no
  // file in the firm's folder may follow.
  travtest::writeTravKom(r.dir.str(), {{"_lgx", "FIRMA1"}, {"_zzz", "FIRMA1"}});
  r.form();
  EXPECT_EQ(r.loggedCodes(), (std::vector<std::string>{"_lgx", "_zzz"}));
  EXPECT_TRUE(transferCalls().empty());
  EXPECT_TRUE(r.boxes().empty()) << r.allMessages();
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(r.dir.path() / "FIRMA1")) files.push_back(e.path().string());
  EXPECT_TRUE(files.empty());
}

TEST(TravKom, FirmLookup) {
  Scene r("TRAVKOM", {"FIRMA1", "FIRMA2", "SQLF"});
  // The number is the firm's kind: 2 gives an SQL firm, while 0 and 1 run as DBF firms here.
  // "Firma1" differs from the row's "FIRMA1" only in case, to show that the lookup is exact.
  travtest::writeFirmList(r.dir.str(), {{"Firma1", "Mala firma", 1},
                                        {"FIRMA2", "Firma dva", 0},
                                        {"SQLF", "SQL firma", 2, "srv\\inst", "qvaro", "tajne123", true}});
  travtest::writeTravKom(r.dir.str(), {{"_mas", "D:\\DATA\\FIRMA1"},
                                       {"_mas", "FIRMA1"},
                                       {"_mas", "FIRMA2"},
                                       {"_mas", "SQLF"},
                                       {"_mas", "FIRMA2"}});
  // Copied while the transfer runs, because the walk changes the application object again after
  // each row.
  struct Seen {
    std::string firm, meno, folder, password;
    bool lsql;
    double h1, h2;
    bool open1;
  };
  std::vector<Seen> seen;
  trav_kom::setTransfer("sendopravy", [&](trav_kom&, std::vector<Value>&) {
    auto app = oapp();
    // The last value says whether the first handle leads to a live connection at this moment. The
    // handle is tested first, so a DBF row with handle 0 gives false without a lookup.
    seen.push_back({app->caktfirma, xb::rtrim(app->cmenofirmy), xb::os::defaultFolder(), app->sqlpassword, app->lsql,
                    app->sqlhndl, app->sqlhndl2, app->sqlhndl > 0 && xb::odbc::connection(int(app->sqlhndl))});
    return Value::logical(true);
  });
  auto f = r.form();
  ASSERT_EQ(seen.size(), 5u) << r.allMessages();
  // a path in `adresar` works in its last folder under the start folder; not
  // in the list, the row is a DBF firm of its own
  EXPECT_EQ(seen[0].firm, "D:\\DATA\\FIRMA1");
  EXPECT_EQ(fs::path(seen[0].folder), r.dir.path() / "FIRMA1");
  // "Firma1" in the list is not "FIRMA1"
  EXPECT_EQ(seen[1].firm, "FIRMA1");
  EXPECT_EQ(seen[1].meno, "");
  EXPECT_EQ(seen[2].firm, "FIRMA2");
  EXPECT_EQ(seen[2].meno, "Firma dva");
  EXPECT_FALSE(seen[2].lsql);
  // the SQL firm gets its connection
  EXPECT_EQ(seen[3].firm, "SQLF");
  EXPECT_TRUE(seen[3].lsql);
  EXPECT_TRUE(seen[3].open1);
  EXPECT_GT(seen[3].h2, 0);
  auto& d = travtest::sqlDouble();
  // Five rows but one request: only the SQL firm asks for a connection, and the values from the
  // firm list must arrive there unchanged.
  ASSERT_EQ(d.got.size(), 1u);
  EXPECT_EQ(d.got[0].databaza, "SQLF");
  EXPECT_EQ(d.got[0].server, "srv\\inst");
  EXPECT_EQ(d.got[0].user, "qvaro");
  EXPECT_EQ(d.got[0].password, "tajne123");
  EXPECT_TRUE(d.got[0].truscon);
  // its connections are closed after its row; the DBF row after it has none
  for (int h : d.handles) EXPECT_EQ(xb::odbc::connection(h), nullptr) << h;
  // The row after the SQL firm must not inherit anything from it: the flag, both handles and the
  // password are back to their empty values.
  EXPECT_FALSE(seen[4].lsql);
  EXPECT_EQ(seen[4].h1, 0);
  EXPECT_EQ(seen[4].h2, 0);
  EXPECT_EQ(seen[4].password, "");
  EXPECT_EQ(oapp()->sqlhndl, 0);
  EXPECT_EQ(r.log().find("tajne123"), std::string::npos);
  EXPECT_EQ(r.allMessages().find("tajne123"), std::string::npos);
}

TEST(TravKom, RefusedConnectionStopsTheWalk) {
  Scene r("TRAVKOM", {"FIRMA1", "SQLF"});
  travtest::writeFirmList(r.dir.str(), {{"FIRMA1", "Jedna", 1}, {"SQLF", "SQL firma", 2, "srv", "sa", "tajne123"}});
  // The double now refuses connections, so the SQLF row fails after its log line has been written.
  travtest::sqlDouble().accept = false;
  // called without the form's environment: deleted rows still do not run
  xb::rt().set.deleted = false;
  xb::session().options.deleted = false;
  // The first row runs, the deleted one is passed over, SQLF is refused and the last one must not
  // be reached. That leaves one call and two log lines.
  travtest::writeTravKom(r.dir.str(), {{"_mas", "FIRMA1"}, {"_mas", "FIRMA1", "", "", "", true}, {"_mas", "SQLF"},
                                       {"_mas", "FIRMA1"}});
  auto f = std::make_shared<trav_kom>();
  EXPECT_FALSE(f->vykonaj());
  EXPECT_EQ(r.calls(), (Calls{"sendopravy()"}));
  auto lines = r.logLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines.back().find("_mas       SQLF "), std::string::npos) << lines.back();
  auto boxes = r.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Pripojenie na SQL server...");
  EXPECT_EQ(xb::messageIcon(boxes[0].type), xb::mb::IconStop);
  // The box may name the server, which helps to find the cause, but the password must not be in
  // it.
  EXPECT_NE(boxes[0].text.find("Login failed (server srv"), std::string::npos) << boxes[0].text;
  EXPECT_EQ(r.allMessages().find("tajne123"), std::string::npos) << r.allMessages();
  // The early stop has to clean up like a full walk: the copy is deleted and both tables are
  // closed.
  EXPECT_EQ(r.copiesLeft(), 0);
  EXPECT_FALSE(xb::session().used("_autkom"));
  EXPECT_FALSE(xb::session().used("trav_kom"));
}

TEST(TravKom, EveryRowStartsWithOnlyTheWalkTablesOpen) {
  Scene r("TRAVKOM", {"FIRMA1", "FIRMA2"});
  travtest::writeFirmList(r.dir.str(), {{"FIRMA1", "Jedna", 1}, {"FIRMA2", "Dva", 1}});
  travtest::writeTravKom(r.dir.str(), {{"_mas", "FIRMA1"}, {"_mas", "FIRMA2"}});
  for (const char* firm : {"FIRMA1", "FIRMA2"}) {
    xb::dbf::TableDef def;
    def.fields = {xb::dbf::field("stav", 'N', 10, 2)};
    // create() returns the open table; reset() closes it at once, so that the transfer can open it
    // later.
    xb::dbf::Table::create((r.dir.path() / firm / "zakazka.dbf").string(), def).reset();
  }
  std::vector<std::vector<std::string>> openAtStart;
  std::vector<std::string> zakazkaFrom;
  trav_kom::setTransfer("sendopravy", [&](trav_kom&, std::vector<Value>&) {
    auto& s = xb::session();
    std::vector<std::string> aliases;
    for (int a : s.areas()) aliases.push_back(xb::upper(s.cursor(a)->alias()));
    // Sorted so that the order of the work areas does not matter. Upper-case "TRAV_KOM" comes
    // before "_AUTKOM" because "T" is lower than "_" in ASCII, and the expected list is written in
    // that order.
    std::sort(aliases.begin(), aliases.end());
    openAtStart.push_back(aliases);
    EXPECT_TRUE(opendbf("zakazka"));
    // The same alias is opened for both rows and left open. The parent folder shows which firm's
    // file was taken; a table kept from the first row would give FIRMA1 twice.
    zakazkaFrom.push_back(fs::path(s.need("zakazka").sourcePath()).parent_path().filename().string());
    // the transfer closes the copy; the walk opens it again and goes on
    s.closeAlias("_autkom");
    return Value::logical(true);
  });
  r.form();
  const std::vector<std::string> walk = {"TRAV_KOM", "_AUTKOM"};
  // The second row sees the same two tables, so the walk closed what the first transfer had left
  // open and opened its own copy again.
  EXPECT_EQ(openAtStart, (std::vector<std::vector<std::string>>{walk, walk}));
  EXPECT_EQ(zakazkaFrom, (std::vector<std::string>{"FIRMA1", "FIRMA2"}));
  EXPECT_EQ(r.logLines().size(), 2u);
  EXPECT_EQ(r.copiesLeft(), 0);
}

TEST(TravKom, ChangesATransferLeftUnsavedAreDroppedAndTheWalkGoesOn) {
  Scene r("TRAVKOM", {"FIRMA1", "FIRMA2"});
  travtest::writeFirmList(r.dir.str(), {{"FIRMA1", "Jedna", 1}, {"FIRMA2", "Dva", 1}});
  travtest::writeTravKom(r.dir.str(), {{"_mas", "FIRMA1"}, {"_mas", "FIRMA2"}});
  for (const char* firm : {"FIRMA1", "FIRMA2"}) {
    xb::dbf::TableDef def;
    def.fields = {xb::dbf::field("stav", 'N', 10, 2)};
    auto t = xb::dbf::Table::create((r.dir.path() / firm / "zakazka.dbf").string(), def);
    // The blank record gives the transfer something to change; its `stav` reads as 0, the value
    // checked on disk at the end.
    t->appendBlank();
    t.reset();
  }
  int rows = 0;
  trav_kom::setTransfer("sendopravy", [&](trav_kom&, std::vector<Value>&) {
    ++rows;
    // table buffering with a change nobody saves
    EXPECT_TRUE(opendbf(xb::Value::character("zakazka"), xb::Value::number(5)));
    // Puts 7 into the buffer and returns without saving, so the walk has to discard the change
    // before it can close the table.
    xb::session().need("zakazka").replace("stav", xb::Value::number(7, 10, 2));
    return Value::logical(true);
  });
  r.form();
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(r.logLines().size(), 2u);
  EXPECT_EQ(r.copiesLeft(), 0);
  // Dropping the change is not silent: the user gets a message, and the walk still goes on to the
  // second firm.
  EXPECT_NE(r.allMessages().find("Neuložené zmeny sa zahodili."), std::string::npos) << r.allMessages();
  // the unsaved value never reached either firm's table
  for (const char* firm : {"FIRMA1", "FIRMA2"}) {
    // Opened afresh from disk, so the check reads what was stored and not what the session still
    // held.
    auto t = xb::dbf::Table::open((r.dir.path() / firm / "zakazka.dbf").string());
    EXPECT_EQ(t->read(1).field("stav").toDouble(), 0) << firm;
  }
}

TEST(TravKom, TransferAskingForTheEndStopsAfterItsRow) {
  Scene r("TRAVSMS");
  travtest::writeFirmList(r.dir.str(), {{"FIRMA1", "Jedna", 1}});
  travtest::writeTravKom(r.dir.str(), {{"_sms", "FIRMA1"}, {"_smb", "FIRMA1"}, {"_smi", "FIRMA1"}});
  trav_kom::setTransfer("sendgsm", [&](trav_kom& f, std::vector<Value>& a) {
    transferCalls().push_back({"sendgsm", a, "", false, "", ""});
    // During a transfer the copy is still open. Asking for the end only leaves a request; the walk
    // acts on it after the handler has returned.
    EXPECT_TRUE(xb::session().used("_autkom"));
    trav::requestRunEnd();
    return Value::logical(true);
  });
  auto f = std::make_shared<trav_kom>();
  f->Load();
  // An end that was asked for counts as an orderly one, so the result is true although two rows
  // were not started.
  EXPECT_TRUE(f->vykonaj());
  EXPECT_EQ(r.calls(), (Calls{"sendgsm(\"ZAK\")"}));
  EXPECT_EQ(r.loggedCodes(), (std::vector<std::string>{"_sms"}));
  EXPECT_EQ(r.copiesLeft(), 0);
  EXPECT_FALSE(xb::session().used("_autkom"));
  // The request is cleared with the walk; if it stayed, it could end a later run.
  EXPECT_FALSE(trav::runEndRequested());
  trav::requestRunEnd();  // the handler went with the walk
  EXPECT_FALSE(trav::runEndRequested());
}

TEST(TravKom, UncaughtErrorGoesToTheMessageLogAndEndsInOrder) {
  Scene r("TRAVKOM");
  travtest::writeFirmList(r.dir.str(), {{"FIRMA1", "Jedna", 1}});
  travtest::writeTravKom(r.dir.str(), {{"_mas", "FIRMA1"}, {"_mph", "FIRMA1"}});
  // The return type is written out because the body only throws; without it the lambda would
  // return void and would not fit a handler that returns a Value.
  trav_kom::setTransfer("sendopravy", [&](trav_kom&, std::vector<Value>&) -> Value {
    throw xb::Error(1098, "Pokazená tabuľka");
  });
  bool installedHandlerRan = false;
  // The form uses its own error handling while it runs, so this handler must not be called, yet it
  // must be in place again afterwards.
  xb::setErrorHandler([&](const xb::Error&) { installedHandlerRan = true; });
  r.form();
  EXPECT_FALSE(installedHandlerRan);
  EXPECT_TRUE(static_cast<bool>(xb::errorHandler()));  // back after the form
  // The error ends the walk, so the "_mph" row behind it is not logged.
  EXPECT_EQ(r.loggedCodes(), (std::vector<std::string>{"_mas"}));
  auto boxes = r.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("1098"), std::string::npos);
  EXPECT_NE(boxes[0].text.find("Pokazená tabuľka"), std::string::npos);
  EXPECT_EQ(r.log().find("Pokazen"), std::string::npos);
  EXPECT_EQ(r.copiesLeft(), 0);
  EXPECT_FALSE(xb::session().used("trav_kom"));
  EXPECT_EQ(xb::forms().count(), 0u);
}

TEST(TravKom, ProgressHooksAndMembers) {
  Scene r("TRAVKOM");
  trav_kom f;
  // Setting the property by name changes the member and also the caption of Lbltepl. Lblpopis is a
  // separate label and keeps its text.
  f.set("cpopis", Value::character("Posielam..."));
  EXPECT_EQ(f.cpopis, "Posielam...");
  EXPECT_EQ(f.Lbltepl->get("caption").str(), "Posielam...");
  EXPECT_EQ(f.Lblpopis->get("caption").str(), "Komunikácia");
  // The maximum is set before the value, because a value is shown only if it does not exceed the
  // maximum: 40 of 50 is shown, 60 is not.
  f.set("nteplomercelkom", Value::number(50));
  EXPECT_EQ(f.oletep->get("max").toDouble(), 50);
  f.set("nteplomer", Value::number(40));
  EXPECT_EQ(f.oletep->get("value").toDouble(), 40);
  f.set("nteplomer", Value::number(60));  // above the maximum: kept, not shown
  EXPECT_EQ(f.nteplomer, 60);
  EXPECT_EQ(f.oletep->get("value").toDouble(), 40);

  // the members hold the form's own settings
  EXPECT_TRUE(f.get("Ftp").obj()->get("ldelsourceftp").asBool());
  EXPECT_EQ(f.S_sqlproc->get("sppripojcent").str(), "SYC");
  EXPECT_FALSE(f.S_sqlproc->get("leshopmessage").asBool());
  EXPECT_TRUE(f.Zalimp->get("lulozdroj").asBool());
  EXPECT_TRUE(f.Zalohy->get("lkontrolaverzie").asBool());
  EXPECT_TRUE(f.Exp_prazdroj->get("lbatch").asBool());
  EXPECT_EQ(f.Image1->get("picture").str(), "nokia2.bmp");
  EXPECT_EQ(f.Smszak->get("cpredloha").str(),
            "Vaz. zakaznik, Vase zariadenie je opravene a mozete si ho vyzdvihnut.");
  // transfers are methods of the form by name
  EXPECT_TRUE(f.hasMethod("sendeshop"));
  // Called by name, the method reaches the same recording handler as in a walk. The argument "05"
  // is passed on as given, without padding.
  f.call("sendvydaje", {Value::character("05")});
  EXPECT_EQ(r.calls(), (Calls{"sendvydaje(\"05\")"}));
}

namespace {
// A member class of another module as the form finds it registered.
class ExportDouble : public xb::Object {
 public:
  // Starts as false, so a true value can come only from the form. The text below is a property the
  // form does not set and must keep its value.
  bool lbatch = false;
  std::string cfirma = "kept";
  // Built once, on the first call, and shared by the instances. The name given here is the one the
  // class is registered under in the test.
  static const xb::ClassInfo& staticClassInfo() {
    static const xb::ClassInfo ci = xb::buildClass<ExportDouble>("exp_prazdroj", &xb::Object::staticClassInfo(), &fill);
    return ci;
  }
  const xb::ClassInfo& classInfo() const override { return staticClassInfo(); }

 private:
  static void fill(xb::ClassBuilder<ExportDouble>& b) {
    // Ties the property names to the C++ members, so that a setting made by name arrives in the
    // fields the test reads.
    b.prop("lbatch", &ExportDouble::lbatch).prop("cfirma", &ExportDouble::cfirma);
  }
};
}  // namespace

TEST(TravKom, RegisteredMemberClassesGetTheFormsSettings) {
  Scene r("TRAVKOM");
  // Both classes are registered before the form is constructed, because the form creates its
  // member objects in its constructor.
  xb::registerClass<ExportDouble>("exp_prazdroj");
  xb::registerClass<mytepl>("mytepl");
  trav_kom f;
  // The cast succeeds only if the form created the registered class, so this also proves that the
  // lookup by name was used.
  auto* exp = dynamic_cast<ExportDouble*>(f.Exp_prazdroj.get());
  ASSERT_NE(exp, nullptr);
  EXPECT_TRUE(exp->lbatch);
  EXPECT_EQ(exp->cfirma, "kept");
  // the gauge is the real one: the form's progress moves its bar
  auto* bar = dynamic_cast<mytepl*>(f.oletep.get());
  ASSERT_NE(bar, nullptr);
  f.set("nteplomercelkom", Value::number(50));
  f.set("nteplomer", Value::number(25));
  EXPECT_EQ(bar->max, 50);
  EXPECT_EQ(bar->value, 25);
  // 25 of a maximum of 50 makes 50 percent. The later value 80 lies above the maximum, so the bar
  // stays at 25.
  EXPECT_EQ(bar->percento, 50);
  f.set("nteplomer", Value::number(80));
  EXPECT_EQ(bar->value, 25);
}

TEST(TravKom, CodesArePaddedToTheirFieldsWidth) {
  Scene r("TRAVKOM");
  travtest::writeFirmList(r.dir.str(), {{"FIRMA1", "Jedna", 1}});
  // The last argument makes the code field 12 wide, and `false` leaves out the shop columns, so
  // the log line ends with the firm and one blank.
  travtest::writeTravKom(r.dir.str(), {{"_q7", "FIRMA1"}}, false, 12);
  r.form();
  // "_q7" is padded to 12 and one space follows, which gives ten blanks before the firm. The
  // argument is the field without "_q": "7" and nine blanks, 10 characters where the usual width
  // gives 8.
  EXPECT_EQ(r.log(), std::string(kStamp) + " - start _q7          FIRMA1 \r\n");
  EXPECT_EQ(r.calls(), (Calls{"sendvydaje(\"7         \")"}));
}
