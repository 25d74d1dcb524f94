// The program travkom started under its link names in a start folder of its
// own, with a private temporary folder: what it leaves in the run log, the
// message log, the firm folders and the temporary folder.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "transfer/tests/travkom_test_util.h"
#include "xbase/data/commands.h"
#include "xbase/os/process.h"
#include "xbase/testing/testing.h"
#include "xbase/text/strings.h"
#include "xbase/value/runtime.h"

using travtest::Row;
namespace fs = std::filesystem;

namespace {

// Starts the built travkom executables as child processes and checks what they leave on disk. A
// test creates an Install, writes the firm list and the transfer table into its start folder with
// the travtest helpers, calls run() with the path of a link name, then reads the logs and counts
// leftover table copies. The child shares only files and its environment with the test, so the
// tables must be written before run(). The name the program is started under picks the rows and
// also names the logs: TRAVESHOP writes traveshop.log and traveshop-messages.log.
const std::string kBin = std::string(XB_BINARY_DIR) + "/apps/travkom/";

// The constructor makes only the firm folders, so a test that writes no tables runs the program
// without them. Members are destroyed in reverse order, so the runtime scope ends before the two
// folder objects go.
struct Install {
  xbtest::TempDir dir{"travkom-bin"};
  xbtest::TempDir tmp{"travkom-bintmp"};
  xb::RuntimeScope scope;  // for writing the tables

  explicit Install(const std::vector<std::string>& folders = {"FIRMA1"}) {
    for (const auto& f : folders) fs::create_directories(dir.path() / f);
  }
  // Runs the program at `exe` in the start folder; its exit code.
  int run(const std::string& exe, double* seconds = nullptr) {
    xb::os::RunOptions o;
    o.folder = dir.str();
    // Sends the program's temporary files to the private folder, so that a later count of leftover
    // copies there sees this run and not other processes.
    o.extraEnv = {"TMPDIR=" + tmp.str()};
    o.stdoutFile = tmp / "stdout.txt";
    o.stderrFile = tmp / "stderr.txt";
    auto t0 = std::chrono::steady_clock::now();
    auto r = xb::os::runProgram({exe}, 60000, o);
    if (seconds) *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // EXPECT and not ASSERT, because the ASSERT macros need a function returning void. A failed
    // start or an unfinished run is recorded here, and the exit code still goes back to the
    // caller's own check.
    EXPECT_TRUE(r.started) << r.error;
    EXPECT_TRUE(r.finished) << exe;
    return r.exitCode;
  }
  std::string file(const std::string& name) const { return xbtest::readFile(dir.path() / name); }
  // Lines of a CR LF file.
  std::vector<std::string> lines(const std::string& name) const {
    // Cuts at each CR LF and leaves the pair out, so "a\r\nb\r\n" gives two lines and no empty
    // third one. Text after the last pair is recorded as a failure and dropped, while the lines
    // before it are still returned.
    std::vector<std::string> out;
    std::string all = file(name);
    size_t at = 0;
    while (at < all.size()) {
      size_t e = all.find("\r\n", at);
      if (e == std::string::npos) {
        ADD_FAILURE() << name << ": a line without CR LF";
        break;
      }
      out.push_back(all.substr(at, e - at));
      at = e + 2;
    }
    return out;
  }
  // Codes of the run log's lines, trimmed; each line's stamp checked.
  std::vector<std::string> codes(const std::string& log) const {
    std::vector<std::string> out;
    for (const auto& l : lines(log)) {
      EXPECT_TRUE(stampOk(l)) << l;
      // The stamp of 19 characters and " - start " with 9 put the code at offset 28 in a field 10
      // wide, hence the minimum of 38. A shorter line is returned whole, so a failing comparison
      // shows its text.
      out.push_back(l.size() >= 38 ? xb::alltrim(l.substr(28, 10)) : l);
    }
    return out;
  }
  // "dd.mm.yyyy hh:mm:ss - start "
  static bool stampOk(const std::string& l) {
    // A 9 stands for a digit and the other characters must match exactly. Only the form is
    // checked, so month 99 would pass. The length test comes first to keep the loop inside the
    // line, and the cast is needed because isdigit is undefined for negative char values.
    const std::string shape = "99.99.9999 99:99:99 - start ";
    if (l.size() < shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i)
      if (shape[i] == '9' ? !std::isdigit(static_cast<unsigned char>(l[i])) : l[i] != shape[i]) return false;
    return true;
  }
  // The transfers the default handlers noted in the message log, in order.
  std::vector<std::string> noted(const std::string& messageLog) const {
    std::vector<std::string> out;
    for (const auto& l : lines(messageLog)) {
      // The opening phrase is 9 characters long and " pre firmu " is 11, which gives the offsets
      // below. "| Prenos s_zenkspst() pre firmu FIRMA1 nie je" becomes "s_zenkspst() @FIRMA1";
      // lines without the opening phrase are passed over.
      size_t p = l.find("| Prenos ");
      if (p == std::string::npos) continue;
      size_t q = l.find(" pre firmu ", p);
      size_t e = l.find(" nie je", q);
      out.push_back(l.substr(p + 9, q - p - 9) + " @" + l.substr(q + 11, e - q - 11));
    }
    return out;
  }
};

}  // namespace

TEST(TravKomProgram, EshopRowThroughTheLink) {
  Install in;
  travtest::writeFirmList(in.dir.str(), {{"FIRMA1", "Firma jedna", 1}});
  // The third value is the shop name, which must come back at the end of the log line.
  travtest::writeTravKom(in.dir.str(), {{"_esh", "FIRMA1", "Obchod1"}});
  EXPECT_EQ(in.run(kBin + "TRAVESHOP"), 2) << "the firm has no shop table";
  auto lines = in.lines("traveshop.log");
  ASSERT_EQ(lines.size(), 1u) << in.file("traveshop-messages.log");
  EXPECT_TRUE(Install::stampOk(lines[0])) << lines[0];
  // Dropping 19 characters removes the date and time, which differ from run to run. "_esh" is
  // padded to its field of 10 and one space follows, so seven spaces stand before the firm.
  EXPECT_EQ(lines[0].substr(19), " - start _esh       FIRMA1 eshop Obchod1");
  EXPECT_NE(in.file("traveshop-messages.log").find("Firma FIRMA1 nemá tabuľku s_esh_shops."), std::string::npos)
      << in.file("traveshop-messages.log");
  EXPECT_EQ(travtest::copiesIn(in.tmp.str()), 0);
  // The log takes its name from the link, so a travkom.log here would mean the program had used
  // the name of the file behind the link.
  EXPECT_FALSE(fs::exists(in.dir.path() / "travkom.log"));
}

TEST(TravKomProgram, LinkNamesSelectTheirRows) {
  const std::vector<Row> rows = {{"_esh", "FIRMA1"}, {"_sms", "FIRMA1"}, {"_smi", "FIRMA1"},
                                 {"_www", "FIRMA1"}, {"_eml", "FIRMA1"}, {"_mas", "FIRMA1"},
                                 {"_q01", "FIRMA1"}, {"_vqres", "FIRMA1"}, {"_zk1", "FIRMA1"}};
  // The link target below is made absolute because a relative one would be resolved from the links
  // folder and not from the folder the test runs in.
  xbtest::TempDir links("travkom-links");
  // a name of our own beginning with TRAVKOM takes the TRAVKOM rows
  fs::create_symlink(fs::absolute(kBin + "travkom"), links.path() / "travkom2");
  // `codes` holds the expected rows in table order. An empty `noted` means that the noted
  // transfers are not compared, not that there must be none.
  struct Case {
    std::string exe, log;
    std::vector<std::string> codes, noted;
  } cases[] = {
      {kBin + "travkom",
       "travkom",
       {"_mas", "_q01", "_vqres", "_zk1"},
       // the repair-order export and the tyre portal client are real: only the
       // dealer imports still say they are not in this build
       {"s_zenkspst() @FIRMA1", "s_zenkprst() @FIRMA1",
        "s_zenkkelst() @FIRMA1", "s_zenkschst() @FIRMA1", "s_zenkskpst() @FIRMA1", "s_zenkcrust() @FIRMA1",
        "s_zenkndst() @FIRMA1", "s_zenkplost() @FIRMA1"}},
      {links / "travkom2", "travkom2", {"_mas", "_q01", "_vqres", "_zk1"}, {}},
      // the SMS and mail transfers are real in the program: only their rows are checked here
      {kBin + "TRAVSMS", "travsms", {"_sms", "_smi"}, {}},
      {kBin + "TRAVMAIL", "travmail", {"_eml"}, {}},
      {kBin + "TRAVKRADO",
       "travkrado",
       {"_vqres"},
       {}},
  };
  for (const auto& c : cases) {
    // A new start folder for each program keeps the logs and leftover copies of one case out of
    // the next.
    Install in;
    travtest::writeFirmList(in.dir.str(), {{"FIRMA1", "Firma jedna", 1}});
    travtest::writeTravKom(in.dir.str(), rows);
    // each program meets a transfer that is not in this build or not configured here
    EXPECT_EQ(in.run(c.exe), 2) << c.exe;
    EXPECT_EQ(in.codes(c.log + ".log"), c.codes) << c.exe;
    if (!c.noted.empty()) {
      EXPECT_EQ(in.noted(c.log + "-messages.log"), c.noted) << c.exe;
    }
    EXPECT_EQ(travtest::copiesIn(in.tmp.str()), 0) << c.exe;
  }
}

TEST(TravKomProgram, WithoutTransferTableOnlyTheMessage) {
  Install in;
  double seconds = 0;
  EXPECT_EQ(in.run(kBin + "TRAVKOM", &seconds), 1);
  // Nobody can answer a message box here, so the program has to note it in the message log and end
  // by itself.
  EXPECT_LT(seconds, 30);
  EXPECT_FALSE(fs::exists(in.dir.path() / "travkom.log"));
  auto lines = in.lines("travkom-messages.log");
  ASSERT_EQ(lines.size(), 1u) << in.file("travkom-messages.log");
  // The box text has a line break after "komunikácie,"; the message log shows it as " / ", which
  // keeps the message on one line.
  EXPECT_NE(lines[0].find("| MESSAGEBOX | QVARO - automatická komunikácia | stop | Nemáte nadefinovanú konfiguráciu "
                          "automatickej komunikácie, / nastavte si v príslušných aplikáciách !"),
            std::string::npos)
      << lines[0];
}

TEST(TravKomProgram, MissingFirmFolderAndMarker) {
  Install in({"FIRMA1", "FIRMA3"});
  travtest::writeFirmList(in.dir.str(), {{"FIRMA1", "Jedna", 1}, {"FIRMA3", "Tri", 1}});
  // FIRMA2 has neither a folder nor an entry in the firm list, so the middle row is the one that
  // cannot run.
  travtest::writeTravKom(in.dir.str(), {{"_esh", "FIRMA1"}, {"_esc", "FIRMA2"}, {"_esqb2b", "FIRMA3"}});
  EXPECT_EQ(in.run(kBin + "TRAVESHOP"), 2);
  // The skipped row is logged too, because the log line is written before the folder is looked
  // for.
  EXPECT_EQ(in.codes("traveshop.log"), (std::vector<std::string>{"_esh", "_esc", "_esqb2b"}));
  std::string messages = in.file("traveshop-messages.log");
  EXPECT_NE(messages.find("| MESSAGEBOX | QVARO - automatická komunikácia | stop | Zdrojový adresár nie je správne "
                          "nadefinovaný, / spustite Administráciu systému a nastavte !"),
            std::string::npos)
      << messages;
  EXPECT_EQ(in.file("traveshop.log").find("Zdrojov"), std::string::npos);
  // the tyre portal client is in the program: nothing is missing from the build
  EXPECT_TRUE(in.noted("traveshop-messages.log").empty());
  // The marker has number 2 although its row is the third: the row without a folder did not
  // advance the counter. The content is the code padded to its field of 10.
  EXPECT_EQ(in.file("FIRMA3/travkomtxt2.txt"), "_esqb2b   ");
  EXPECT_EQ(travtest::copiesIn(in.tmp.str()), 0);
}

TEST(TravKomProgram, UnreachableSqlServerEndsTheRunInOrder) {
  Install in({"FIRMA1", "SQLF"});
  // port 1 of the loopback refuses at once
  travtest::writeFirmList(in.dir.str(),
                          {{"SQLF", "SQL firma", 2, "127.0.0.1,1", "sa", "tajne123"}, {"FIRMA1", "Jedna", 1}});
  travtest::writeTravKom(in.dir.str(), {{"_mas", "SQLF"}, {"_mas", "FIRMA1"}});
  double seconds = 0;
  EXPECT_EQ(in.run(kBin + "TRAVKOM", &seconds), 2);
  EXPECT_LT(seconds, 45);
  auto lines = in.lines("travkom.log");
  // The refused connection ends the walk, so the FIRMA1 row behind it must not reach the log.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(19), " - start _mas       SQLF eshop");
  std::string messages = in.file("travkom-messages.log");
  EXPECT_NE(messages.find("| MESSAGEBOX | Pripojenie na SQL server... | stop | "), std::string::npos) << messages;
  // The message names the failed connection but must not repeat the password from the firm list.
  EXPECT_EQ(messages.find("tajne123"), std::string::npos) << messages;
  EXPECT_TRUE(in.noted("travkom-messages.log").empty()) << messages;
  EXPECT_EQ(travtest::copiesIn(in.tmp.str()), 0);
}

// The exit status tells a scheduler what happened: 0 done, 1 not started,
// 2 a transfer failed.
TEST(TravKomProgram, ExitStatusSaysWhetherTheRunStartedAndDidItsWork) {
  {
    SCOPED_TRACE("a row with nothing to do");
    Install in;
    travtest::writeFirmList(in.dir.str(), {{"FIRMA1", "Firma jedna", 1}});
    // No transfer belongs to this code. The row is logged, nothing fails, and the status is
    // therefore 0 and not 2.
    travtest::writeTravKom(in.dir.str(), {{"_zzz", "FIRMA1"}});
    EXPECT_EQ(in.run(kBin + "TRAVKOM"), 0) << in.file("travkom-messages.log");
    EXPECT_EQ(in.codes("travkom.log"), (std::vector<std::string>{"_zzz"}));
  }
  {
    SCOPED_TRACE("the transfer table used exclusively by another program");
    Install in;
    travtest::writeFirmList(in.dir.str(), {{"FIRMA1", "Firma jedna", 1}});
    travtest::writeTravKom(in.dir.str(), {{"_zzz", "FIRMA1"}});
    // This process keeps the table open exclusively until the child has ended; releasing it before
    // the run would let the program open it.
    auto held = xb::dbf::Table::open((in.dir.path() / "trav_kom.dbf").string(), xb::dbf::OpenMode::Exclusive);
    EXPECT_EQ(in.run(kBin + "TRAVKOM"), 1);
    held.reset();
    EXPECT_FALSE(fs::exists(in.dir.path() / "travkom.log"));
    EXPECT_NE(in.file("travkom-messages.log").find("| stop |"), std::string::npos) << in.file("travkom-messages.log");
    EXPECT_EQ(travtest::copiesIn(in.tmp.str()), 0);
  }
  {
    SCOPED_TRACE("a damaged transfer table");
    Install in;
    travtest::writeFirmList(in.dir.str(), {{"FIRMA1", "Firma jedna", 1}});
    // Three bytes are far short of the 32-byte header that a DBF file begins with, so the table
    // cannot be opened and the run counts as not started.
    xbtest::writeFile(in.dir.path() / "trav_kom.dbf", std::string("\x30\x01\x02", 3));
    EXPECT_EQ(in.run(kBin + "TRAVKOM"), 1);
    EXPECT_FALSE(fs::exists(in.dir.path() / "travkom.log"));
  }
  {
    SCOPED_TRACE("no firm list: an empty list, the rows run all the same");
    Install in;
    travtest::writeTravKom(in.dir.str(), {{"_zzz", "FIRMA1"}});
    EXPECT_EQ(in.run(kBin + "TRAVKOM"), 0) << in.file("travkom-messages.log");
    EXPECT_EQ(in.codes("travkom.log"), (std::vector<std::string>{"_zzz"}));
    EXPECT_EQ(in.file("travkom-messages.log"), "");
  }
}

// Without firmy.mem every row is a DBF firm in the folder it names.
TEST(TravKomProgram, WithoutAFirmListEachRowRunsInItsOwnFolder) {
  Install in({"FIRMA1", "FIRMA3"});
  // Guards the premise of the test: with a firm list present the rows would be looked up there.
  ASSERT_FALSE(fs::exists(in.dir.path() / "firmy.mem"));
  travtest::writeTravKom(in.dir.str(), {{"_esqb2b", "FIRMA1"}, {"_esqb2c", "FIRMA3"}});
  in.run(kBin + "TRAVESHOP");
  EXPECT_EQ(in.codes("traveshop.log"), (std::vector<std::string>{"_esqb2b", "_esqb2c"}));
  // Each marker lands in the folder named by its own row, while the number goes on from firm to
  // firm: 1 in FIRMA1, 2 in FIRMA3.
  EXPECT_EQ(in.file("FIRMA1/travkomtxt1.txt"), "_esqb2b   ");
  EXPECT_EQ(in.file("FIRMA3/travkomtxt2.txt"), "_esqb2c   ");
  EXPECT_EQ(in.file("traveshop-messages.log").find("firmy.mem"), std::string::npos) << in.file("traveshop-messages.log");
  EXPECT_EQ(travtest::copiesIn(in.tmp.str()), 0);
}

// TRAVWEB with its configuration runs the repair-order upload: the orders
// file is written into the configured folder; without a file name the
// upload's warning goes to the message log and the run does not pass as done.
TEST(TravKomProgram, WebUploadWritesTheOrdersFile) {
  Install in;
  travtest::writeFirmList(in.dir.str(), {{"FIRMA1", "Firma jedna", 1}});
  travtest::writeTravKom(in.dir.str(), {{"_www", "FIRMA1"}});
  const fs::path firma = in.dir.path() / "FIRMA1";
  fs::create_directories(firma / "web");
  {
    // the columns the upload reads; the rows set four of them
    std::vector<xb::FieldDef> f = {xb::dbf::field("zakazka", 'C', 10), xb::dbf::field("stav", 'C', 1),
                                   xb::dbf::field("cena", 'N', 10, 2), xb::dbf::field("id_technik", 'C', 5),
                                   xb::dbf::field("koncena", 'N', 10, 2)};
    for (const char* n : {"kod_www", "druh", "typ", "vyr_cislo", "firma", "adresa", "psc", "mesto", "vyrobca",
                          "popisoprav", "popis", "typopravy", "vymkod", "intcgar", "hz0"})
      f.push_back(xb::dbf::field(n, 'C', 8));
    for (const char* n : {"datum", "termin", "dat_ukon", "ukoncenie"}) f.push_back(xb::dbf::field(n, 'D', 8));
    auto row = [&](const char* zak, const char* stav, double cena) {
      // The first five values follow the order of the first five columns in `f`. The loop fills
      // the rest by column type, an empty date for 'D' and empty text otherwise, so `f` must be
      // complete before this is called.
      std::vector<xb::Value> r = {xb::Value::character(zak), xb::Value::character(stav), xb::Value::number(cena),
                                  xb::Value::character("T1"), xb::Value::number(0)};
      while (r.size() < f.size()) r.push_back(f[r.size()].type == 'D' ? xb::Value::date(0) : xb::Value::character(""));
      return r;
    };
    // The two orders differ in `stav`: Z1 with "P" has to appear in the upload and Z2 with "U" has
    // to stay out.
    xb::createTableWithRows((firma / "zakazka.dbf").string(), f, {row("Z1", "P", 12.5), row("Z2", "U", 1)});
  }
  // The order holds only the key T1; the name Peter expected in the output can come only from this
  // table.
  xb::createTableWithRows((firma / "v_technik.dbf").string(),
                          {xb::dbf::field("id_technik", 'C', 5), xb::dbf::field("technik", 'C', 20)},
                          {{xb::Value::character("T1"), xb::Value::character("Peter")}});
  xb::saveMemEntries((firma / "v_wwwzak.mem").string(),
                     {{"v_wwdir", xb::Value::character((firma / "web").string()), nullptr},
                      {"v_wwszak", xb::Value::character("zak.txt"), nullptr},
                      {"v_wwspos", xb::Value::number(1), nullptr},
                      {"v_wwlpol", xb::Value::logical(false), nullptr}});
  EXPECT_EQ(in.run(kBin + "TRAVWEB"), 0) << in.file("travweb-messages.log");
  const std::string out = xbtest::readFile(firma / "web" / "zak.txt");
  EXPECT_EQ(out.substr(0, 3), "Z1\t") << out;
  // The price is written with two decimals and padded on the left to seven characters, so 12.5
  // becomes "  12.50" between its tabs.
  EXPECT_NE(out.find("\t  12.50\t"), std::string::npos) << out;
  EXPECT_NE(out.find("\tPeter\t"), std::string::npos) << out;
  EXPECT_EQ(out.find("Z2"), std::string::npos) << out;

  // Saves the configuration again without v_wwszak, the file name. The tables stay as they were,
  // so the changed status comes from the configuration alone.
  xb::saveMemEntries((firma / "v_wwwzak.mem").string(),
                     {{"v_wwdir", xb::Value::character("web"), nullptr},
                      {"v_wwserv", xb::Value::character("ftp.firma.sk"), nullptr}});
  EXPECT_EQ(in.run(kBin + "TRAVWEB"), 2);
  EXPECT_NE(in.file("travweb-messages.log").find("Nemáte vyplnené meno exportného súboru..."), std::string::npos)
      << in.file("travweb-messages.log");
}
