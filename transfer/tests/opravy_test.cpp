// The repair-order exchange: the branch's export cursors, the transport
// set-up and table lists, the export over a real FTP server on 127.0.0.1 with
// its date file, and the SQL Server route on the stand-in in both directions.
#include <gtest/gtest.h>

#include <fstream>

#include "frame/opendbf.h"

#include "transfer/tests/ftp_test_util.h"
#include "transfer/tests/opravy_test_util.h"
#include "xbase/vars/memfile.h"

using namespace opravytest;
using trav::trav_kom;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// The same pair is given to the test server and to each link built by link(), so a login works
// unless a test passes another password. The password must also stay distinctive, since the first
// test searches all shown messages for it.
const char* kUser = "pobocka";
const char* kPassword = "tajne-ftp-heslo";

// The branch's data: five orders, four of guarantor AB.
void branchTables(const std::string& firm) {
  // Each order carries its changes in different date fields, so the second export can show which
  // of them count. 000123 has only datum on 8 February 2025, 000124 stops at 7 February 23:59,
  // 000126 has only caszmeny, and 1234567890 has an old firstch but an ukoncenie of 20 February.
  // 000125 belongs to CD and must stay out of every export.
  table(firm + "/zakazka.dbf", orderFields(),
        {order("000123", "AB", "N", ED(), ED(), D(2025, 2, 8), ED(), ET()),
         order("000124", "AB", "Z", ED(), D(2025, 2, 7), ED(), ED(), T(2025, 2, 7, 23, 59)),
         order("000125", "CD", "N", ED(), ED(), D(2026, 12, 1), ED(), ET()),
         order("000126", "AB", "N", ED(), ED(), ED(), ED(), T(2025, 3, 1, 10, 0)),
         order("1234567890", "AB", "Z", D(2024, 1, 1), ED(), ED(), D(2025, 2, 20), ET(), 50, 60)});
  // The items cover the card cases: K1 and K3 with an additional name, K2 with a null one, NOCARD
  // with no card at all. "Cudzia" hangs on the order of CD and must vanish with it.
  table(firm + "/o_polozky.dbf", itemFields(),
        {item("000123", "K1", "", "123456789012 Filter", 10), item("000123", "NOCARD", "", "Tesnenie", 11),
         item("000123", "K2", "X-1", "Skrutka", 12), item("000123", "K3", "", "Hadica", 13),
         item("000125", "K1", "", "Cudzia", 14), item("1234567890", "K3", "", "Remen", 15)});
  table(firm + "/o_dokl.dbf", docFields(),
        {{C("000123"), C("000123"), C(""), C("X"), C("P")}, {C("000125"), C("000125"), C(""), C("Y"), C("P")},
         {C("1234567890"), C("1234567890"), C(""), C("Z"), C("P")}});
  table(firm + "/druh_skl.dbf", cardFields(),
        {{C("K1"), C("Filter"), C("Olejový filter")}, {C("K2"), C("Skrutka"), Value::null(xb::Kind::Character)},
         {C("K3"), C("Hadica"), C("Remeň")}});
}

// The kind is checked first, so a call that returns something other than a logical fails the
// assertion instead of being converted.
bool yes(const Value& v) { return v.kind() == xb::Kind::Logical && v.asBool(); }

// Gives the saved dexpzak as a julian day number. It is -1 when the file holds no such entry,
// which can't be mistaken for any day the tests compare with.
int32_t savedDate(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  for (const auto& e : xb::decodeMem(bytes, path))
    if (e.name == "dexpzak") return e.value.julian();
  return -1;
}

// Env is the base, so its constructor has registered the FTP client and the backup module before
// the form member is created. On the way out the form and the server go before Env releases the
// application.
struct FtpBranch : Env {
  xbtest::Server server;
  std::string root;
  int port = 0;
  std::shared_ptr<trav_kom> form = std::make_shared<trav_kom>();
  bool start() {
    root = dir.str("ftproot");
    // The two folder levels match ftp_remdir and ftp_adr of link(), and uploaded() lists the same
    // folder, so the three must be changed together.
    fs::create_directories(root + "/ftp/vymena");
    port = xbtest::freePort();
    return ftptest::startScript(server, dir, "ftpd", ftptest::kFtpServer,
                                {std::to_string(port), root, kUser, kPassword});
  }
  Link link(const std::string& scenar, const std::string& kod = "QX", const std::string& pass = kPassword) {
    Link l;
    l.typprenosu = "FTP_";
    // The blanks around the address are deliberate: the test later expects lcserver without them.
    l.ftp_server = " 127.0.0.1 ";
    l.ftp_user = kUser;
    l.ftp_heslo = pass;
    l.ftp_remdir = "ftp";
    l.ftp_adr = "vymena";
    l.cestamail = firm;
    l.scenar = scenar;
    l.kod = kod;
    return l;
  }
  bool send() {
    // the client's port is not the link's: the test server's goes in by hand
    form->Ftp->set("nftpport", N(port));
    form->Ftp->set("ntimeout", N(5));
    return trav::sendopravy(*form);
  }
  // The names are sorted because a directory listing has no fixed order. Tests compare the whole
  // list, so a stray extra upload fails them too.
  std::vector<std::string> uploaded() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(root + "/ftp/vymena")) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

}  // namespace

// The runs build on each other: one form, one date file and one server folder serve them all, with
// the clock moved on a day before each new export. Reordering the steps changes the expected dates
// and archive names.
TEST(Opravy, BranchExportCursorsDateFileAndFtpUpload) {
  FtpBranch e;
  ASSERT_TRUE(e.start()) << xbtest::readFile(e.dir / "ftpd.log");
  branchTables(e.firm);
  const std::string dateFile = e.firm + "/dexpzak7.mem";
  // The row chooses the link by number, so 7 has to agree with Link::id_prenos and with the 7 in
  // the date file's name.
  e.row(7);

  // a first export: every order of the guarantor; prices without customer data
  writeLinks(e.firm, {e.link("C")});
  ASSERT_TRUE(e.send()) << e.allMessages();
  auto& s = xb::session();
  // Order numbers get the branch's B1 in front and are cut to 10 characters: 000123 becomes
  // B1000123 and 1234567890 becomes B112345678. Customer fields are blank for kind N and filled
  // for kind Z.
  EXPECT_EQ(rowsOf(s.need("qexzak"), {"zakazka", "stredisko", "id_garant", "firma", "telefax", "cena", "koncena"}),
            (Rows{{"B1000123", "B1", "AB", "", "", "100", "120"},
                  {"B1000124", "B1", "AB", "Firma s.r.o.", "041555", "100", "120"},
                  {"B1000126", "B1", "AB", "", "", "100", "120"},
                  {"B112345678", "B1", "AB", "Firma s.r.o.", "041555", "50", "60"}}));
  // For K1 the item's own text, which starts with a 12-digit number, moves to objcis and the
  // card's name takes its place in druh. For K3 the card's name is added behind the item's. The
  // null name of K2 has to arrive as empty text, since rowsOf would print a null as NULL.
  EXPECT_EQ(rowsOf(s.need("qexpol"), {"id_obj", "zakazka", "typopravy", "objcis", "druh", "dopl_nazov", "cena"}),
            (Rows{{"B1000123", "B1000123", "N", "123456789012 Filter", "Olejový filter", "Olejový filter", "10"},
                  {"B1000123", "B1000123", "N", "", "Tesnenie", "", "11"},
                  {"B1000123", "B1000123", "N", "X-1", "Skrutka", "", "12"},
                  {"B1000123", "B1000123", "N", "", "Hadica Remeň", "Remeň", "13"},
                  {"B112345678", "B112345678", "Z", "", "Remen Remeň", "Remeň", "15"}}));
  EXPECT_EQ(rowsOf(s.need("qexdok"), {"id_obj", "zakazka", "stredisko", "doklad"}),
            (Rows{{"B1000123", "B1000123", "B1", "B1000123"}, {"B112345678", "B112345678", "B1", "B112345678"}}));
  // The name is the branch, then day, month, hour and minute of the fixed clock: b1, 21, 12, 06,
  // 05.
  EXPECT_EQ(e.uploaded(), (std::vector<std::string>{"b121120605_1.cab"}));
  EXPECT_EQ(savedDate(dateFile), xb::julianFromYmd(2026, 12, 21));
  // Checked after the send, so the export has to leave its four source tables open.
  EXPECT_TRUE(s.used("zakazka") && s.used("o_dokl") && s.used("o_polozky") && s.used("druh_skl"));
  // the link's settings on the form and its members
  EXPECT_EQ(e.form->cident, "B1");
  EXPECT_EQ(e.form->Ftp->get("lcserver").str(), "127.0.0.1");
  EXPECT_EQ(e.form->Zalohy->get("cadrdata").str(), xb::os::defaultFolder());
  EXPECT_EQ(xb::vars().find("gczalobjekt")->value.str(), "trav_kom");

  // with the date 10 March 2025 the orders changed from 8 February on go;
  // without "C" the prices of non-warranty orders are 0; PHIL: guarantor 01
  xb::saveMemEntries(dateFile, {{"dexpzak", D(2025, 3, 10), nullptr}});
  writeLinks(e.firm, {e.link("", "PHIL")});
  // A day later at 07:00, so this run's archive and saved date can't be confused with those of the
  // first.
  xb::rt().clock.setFixed(xb::datetimeFrom(xb::julianFromYmd(2026, 12, 22), 7 * 3600 * 1000));
  ASSERT_TRUE(e.send()) << e.allMessages();
  // 8 February is 30 days before 10 March. 000123 lies exactly on that day and goes, 000124 misses
  // it by a minute. 1234567890 goes through its ukoncenie although firstch is from 2024, and as
  // kind Z it keeps 50 and 60.
  EXPECT_EQ(rowsOf(s.need("qexzak"), {"zakazka", "id_garant", "firma", "cena", "koncena"}),
            (Rows{{"B1000123", "01", "", "0", "0"}, {"B1000126", "01", "", "0", "0"},
                  {"B112345678", "01", "Firma s.r.o.", "50", "60"}}));
  EXPECT_EQ(rowsOf(s.need("qexpol"), {"zakazka", "cena"}),
            (Rows{{"B1000123", "0"}, {"B1000123", "0"}, {"B1000123", "0"}, {"B1000123", "0"}, {"B112345678", "15"}}));
  // The run's own day replaces the date of 2025 written by hand above.
  EXPECT_EQ(savedDate(dateFile), xb::julianFromYmd(2026, 12, 22));
  EXPECT_EQ(e.uploaded(), (std::vector<std::string>{"b121120605_1.cab", "b122120700_1.cab"}));

  // a refused login: the export fails and the date stays for the next run
  writeLinks(e.firm, {e.link("C", "QX", "zle-heslo-123")});
  // The clock moves on so that a date wrongly saved by the failed run would read 23 December
  // rather than 22.
  xb::rt().clock.setFixed(xb::datetimeFrom(xb::julianFromYmd(2026, 12, 23), 7 * 3600 * 1000));
  EXPECT_FALSE(e.send());
  EXPECT_EQ(savedDate(dateFile), xb::julianFromYmd(2026, 12, 22));
  // a missing link: false, nothing sent, the date stays
  e.row(8);
  EXPECT_FALSE(trav::sendopravy(*e.form));
  EXPECT_EQ(savedDate(dateFile), xb::julianFromYmd(2026, 12, 22));
  // Taken at the very end, so the text covers the messages of every run above, the refused login
  // included. Neither the valid nor the wrong password may appear in it.
  std::string all = e.allMessages();
  EXPECT_EQ(all.find(kPassword), std::string::npos) << all;
  EXPECT_EQ(all.find("zle-heslo-123"), std::string::npos) << all;
}

// The set-up is called directly on the form's members, without a server. The same form is used
// throughout, so values left by one link are there when the next is applied.
TEST(Opravy, TransportSetUpAndTableLists) {
  Env e;
  auto form = std::make_shared<trav_kom>();
  auto& s = xb::session();
  xb::Object& z = *form->Zalohy;
  xb::Object& ftp = *form->Ftp;

  struct Case {
    Link link;
    bool ok;
  };
  Link proxy;
  // Every text has blanks on both sides, and the expectations below are all trimmed.
  proxy.ftp_server = " srv ";
  proxy.ftp_user = " u ";
  proxy.ftp_heslo = " p ";
  proxy.ftp_remdir = " r ";
  proxy.ftp_adr = " a ";
  proxy.ftp_lproxy = true;
  proxy.ftp_proxy = " px ";
  proxy.ftp_port = 3128;
  proxy.cestamail = " C:\\ZAL ";
  proxy.users = " eva ";
  proxy.vztah = 2;
  proxy.kod = " ZUDO ";
  proxy.scenar = " ZC ";
  writeLinks(e.firm, {proxy});
  ASSERT_TRUE(trav::opendbf("v_terminal"));
  ASSERT_TRUE(trav::nastavprenos(*form, z, s.need("v_terminal")));
  EXPECT_TRUE(z.get("lftp").asBool());
  EXPECT_FALSE(z.get("lsql").asBool());
  EXPECT_TRUE(z.get("lcipak").asBool());
  EXPECT_EQ(z.get("cadrzaloha").str(), "C:\\ZAL");
  EXPECT_EQ(z.get("cuseradmin").str(), "eva");
  EXPECT_EQ(z.get("ntypterminalu").toDouble(), 2);
  EXPECT_EQ(ftp.get("lcserver").str(), "srv");
  EXPECT_EQ(ftp.get("lcusername").str(), "u");
  EXPECT_EQ(ftp.get("lcpassword").str(), "p");
  EXPECT_EQ(ftp.get("lcadresar").str(), "r");
  EXPECT_EQ(ftp.get("lcpodadresar").str(), "a");
  EXPECT_EQ(ftp.get("nproxyport").toDouble(), 3128);
  EXPECT_EQ(ftp.get("lcproxy").str(), "px");
  EXPECT_TRUE(ftp.get("lpermanent").asBool());
  EXPECT_EQ(form->ckod, "ZUDO");
  EXPECT_EQ(form->pscenar, "ZC");
  EXPECT_EQ(form->id_garant, "AB");
  EXPECT_EQ(form->id_prenos, 7);
  EXPECT_EQ(z.get("cadrzdroj").str(), xb::os::defaultFolder() + "\\TEMP\\ZAZAL");

  // the export's list and archive name
  ASSERT_TRUE(yes(z.call("vytvorzoznamdbf")));
  // The same stem as in the first test, here in upper case and still without the _1 and the
  // extension.
  EXPECT_EQ(z.get("cmenocab").str(), "B121120605");
  // The alias is the export cursor and calias the table it stands for. In the import list further
  // down the two are equal.
  EXPECT_EQ(rowsOf(s.need("datalist"), {"alias", "calias", "export", "ciselnik", "kluc", "nkluc", "aktual"}),
            (Rows{{"QEXZAK", "ZAKAZKA", "F", "T", "ZAKAZKA", "", "T"},
                  {"QEXDOK", "O_DOKL", "F", "T", "ID_OBJ", "", "T"},
                  {"QEXPOL", "O_POLOZKY", "F", "T", "ID_OBJ", "", "F"}}));
  // the import's list and switches
  xb::Object& zi = *form->Zalimp;
  ASSERT_TRUE(trav::nastavprenos(*form, zi, s.need("v_terminal")));
  // Cleared by hand so that the check after the list proves the call itself turns them on, and not
  // the set-up before it.
  zi.set("lvymena", L(false));
  zi.set("lakoftp", L(false));
  zi.set("lcipak", L(false));
  ASSERT_TRUE(yes(zi.call("vytvorzoznamdbf")));
  EXPECT_EQ(rowsOf(s.need("datalist"), {"alias", "calias", "export", "ciselnik", "kluc", "nkluc", "aktual"}),
            (Rows{{"ZAKAZKA", "ZAKAZKA", "F", "T", "ZAKAZKA", "", "T"},
                  {"O_DOKL", "O_DOKL", "F", "T", "ID_OBJ", "", "T"},
                  {"O_POLOZKY", "O_POLOZKY", "T", "F", "", "ID_OBJ", "F"}}));
  EXPECT_TRUE(zi.get("lvymena").asBool() && zi.get("lakoftp").asBool() && zi.get("lcipak").asBool());
  // the member's progress reaches the form
  z.set("cteplomer", C("Balím..."));
  z.set("nteplomercelkom", N(3));
  z.set("nteplomer", N(2));
  EXPECT_EQ(form->cpopis, "Balím...");
  EXPECT_EQ(form->nteplomercelkom, 3);
  EXPECT_EQ(form->nteplomer, 2);

  // without a proxy the proxy is emptied; SQL; any other kind
  Link plain = proxy;
  // The proxy's name stays in the link and lcproxy still holds px from the earlier set-up, so only
  // the cleared flag can account for the empty result.
  plain.ftp_lproxy = false;
  Link sql;
  sql.typprenosu = "SQL_";
  sql.sqlserver = " centrum ";
  sql.sqluser = " sa ";
  sql.sqlpass = " heslo ";
  sql.sqldata = " opravy ";
  sql.sqlwinaut = true;
  Link other;
  other.typprenosu = "DISK";
  // A number different from B1, so that anything taken from this link would show in cident.
  other.cislo = "ZZ";
  writeLinks(e.firm, {plain, sql, other});
  ASSERT_TRUE(trav::opendbf("v_terminal"));
  // Fetched again after the reopening, because writeLinks closed the cursor used before. All three
  // links share the number 7, so they are told apart by record position.
  xb::Cursor& vt = s.need("v_terminal");
  vt.go(1);
  ASSERT_TRUE(trav::nastavprenos(*form, z, vt));
  EXPECT_EQ(ftp.get("lcproxy").str(), "");
  vt.go(2);
  ASSERT_TRUE(trav::nastavprenos(*form, z, vt));
  // The FTP link before it left lftp on, so the SQL set-up has to switch it off as well as turn
  // lsql on.
  EXPECT_FALSE(z.get("lftp").asBool());
  EXPECT_TRUE(z.get("lsql").asBool());
  EXPECT_EQ(z.get("sql_server").str(), "centrum");
  EXPECT_EQ(z.get("sql_user").str(), "sa");
  EXPECT_EQ(z.get("sql_password").str(), "heslo");
  EXPECT_EQ(z.get("sql_data").str(), "opravy");
  EXPECT_TRUE(z.get("sql_truscon").asBool());
  vt.go(3);
  EXPECT_FALSE(trav::nastavprenos(*form, z, vt));
  EXPECT_EQ(form->cident, "B1");  // nothing taken from the refused link
  // the link number names the date file with every digit
  EXPECT_EQ(trav::dexpzakFile(7), "dexpzak7.mem");
  EXPECT_EQ(trav::dexpzakFile(1234), "dexpzak1234.mem");
  EXPECT_EQ(trav::dexpzakFile(12345), "dexpzak12345.mem");
}
