// The branch exchange of repair orders end to end: a branch exports its
// orders three times as CAB archives uploaded to a real FTP server on
// 127.0.0.1; the centre downloads them and merges them in three passes.
#include <gtest/gtest.h>

#include "backup/tests/backup_test_util.h"
#include "backup/zalohy.h"
#include "transfer/ftp_internet.h"
#include "transfer/tests/ftp_test_util.h"
#include "xbase/value/date.h"

using namespace baktest;
using trav::zalohy;
using Rows = std::vector<std::vector<std::string>>;

namespace {

const char* kUser = "pobocka";
const char* kPassword = "tajne-heslo";

std::vector<xb::FieldDef> orderFields() {
  return {xb::dbf::field("zakazka", 'C', 10), xb::dbf::field("stav", 'C', 1), xb::dbf::field("caszmeny", 'T', 8),
          xb::dbf::field("uzivatel", 'C', 10)};
}
std::vector<xb::FieldDef> docFields() {
  return {xb::dbf::field("id_obj", 'C', 10), xb::dbf::field("zakazka", 'C', 10), xb::dbf::field("stav", 'C', 1)};
}
std::vector<xb::FieldDef> lineFields() {
  return {xb::dbf::field("id_obj", 'C', 10), xb::dbf::field("text", 'C', 10), xb::dbf::field("typprace", 'C', 3)};
}

// The datalist layout of the communication form.
xb::Cursor& formList() {
  // The cursor opens in the current work area, so callers select a free one first. They fill it by
  // field number, counted from 0: 0 alias, 1 calias, 2 export, 3 ciselnik, 4 kluc, 5 nkluc, 9
  // aktual. Moving a column here means renumbering the appends in both members below.
  return xb::session().createCursor(
      "datalist", xb::parseFieldList("alias C(20), calias C(20), export L, ciselnik L, kluc C(20), nkluc C(10), "
                                     "poznalias C(20), podmienka M, cdbc C(10), aktual L, primkey C(10)"));
}

// The branch's export member: its list names the three cursors.
struct Pobocka : zalohy {
  std::string name;
  bool vytvorzoznamdbf() override {
    xb::SelectGuard keep;
    auto& s = xb::session();
    s.select(s.freeArea());
    xb::Cursor& l = formList();
    // Field 0 names the cursor that fill creates, field 1 the table name the centre knows it by;
    // the two differ on this side and are equal in the centre's list.
    l.append({{0, C("QEXZAK")}, {1, C("ZAKAZKA")}, {3, L(true)}, {4, C("ZAKAZKA")}, {9, L(true)}});
    l.append({{0, C("QEXDOK")}, {1, C("O_DOKL")}, {3, L(true)}, {4, C("ID_OBJ")}, {9, L(true)}});
    l.append({{0, C("QEXPOL")}, {1, C("O_POLOZKY")}, {3, L(true)}, {4, C("ID_OBJ")}});
    // The test sets name before each export, so the three rounds make three different archives
    // instead of overwriting one.
    cmenocab = name;
    lcipak = true;
    return true;
  }
};

// The centre's import member.
struct Centrum : zalohy {
  bool vytvorzoznamdbf() override {
    xb::SelectGuard keep;
    auto& s = xb::session();
    s.select(s.freeArea());
    xb::Cursor& l = formList();
    l.append({{0, C("ZAKAZKA")}, {1, C("ZAKAZKA")}, {3, L(true)}, {4, C("ZAKAZKA")}, {9, L(true)}});
    l.append({{0, C("O_DOKL")}, {1, C("O_DOKL")}, {3, L(true)}, {4, C("ID_OBJ")}, {9, L(true)}});
    // Several lines share one id_obj, so it stands in field 5 (nkluc) and not in field 4 (kluc) as
    // for the two tables above. The expected result is a replacement of the whole group, not a
    // match row by row.
    l.append({{0, C("O_POLOZKY")}, {1, C("O_POLOZKY")}, {2, L(true)}, {5, C("ID_OBJ")}});
    lvymena = lcipak = lakoftp = true;
    return true;
  }
};

// Makes a cursor under the given alias in a free area. The position of a value in its row is its
// field number, so rows must follow the order of the field list.
void fill(const std::string& alias, const std::vector<xb::FieldDef>& fields,
          const std::vector<std::vector<Value>>& rows) {
  auto& s = xb::session();
  xb::SelectGuard keep;
  s.select(s.freeArea());
  xb::Cursor& c = s.createCursor(alias, fields);
  for (const auto& r : rows) {
    std::vector<std::pair<int, Value>> v;
    for (size_t i = 0; i < r.size(); ++i) v.emplace_back(int(i), r[i]);
    c.append(v);
  }
}

// Builds a time on one fixed day from milliseconds since midnight: at(8) is 8 * 3600000 =
// 28800000. A later hour therefore means a newer state of an order.
Value at(int hour) { return Value::datetime(xb::datetimeFrom(xb::julianFromYmd(2026, 5, 1), int64_t(hour) * 3600000)); }

}  // namespace

TEST(Exchange, BranchOrdersReachTheCentreInThreePasses) {
  Env e("POBOCKA");
  // Has to come before createObject below, which finds the FTP class by its name.
  trav::registerFtpInternet();
  xbtest::Server server;
  std::string root = e.dir / "ftproot";
  // The folder must match lcadresar and lcpodadresar set on the client below: "ftp" and then
  // "vymena".
  fs::create_directories(root + "/ftp/vymena");
  int port = xbtest::freePort();
  ASSERT_TRUE(ftptest::startScript(server, e.dir, "ftpd", ftptest::kFtpServer,
                                   {std::to_string(port), root, kUser, kPassword}))
      << xbtest::readFile(e.dir / "ftpd.log");
  auto ftp = std::dynamic_pointer_cast<trav::ftp_internet>(xb::createObject("ftp_internet"));
  ASSERT_TRUE(ftp);
  ftp->lcserver = "127.0.0.1";
  ftp->nftpport = port;
  ftp->lcusername = kUser;
  ftp->lcpassword = kPassword;
  ftp->ntimeout = 5;
  ftp->lcadresar = "ftp";
  ftp->lcpodadresar = "vymena";
  // Downloaded archives are removed from the server, which the last check of the test relies on.
  ftp->ldelsourceftp = true;
  // Both sides reach the FTP client through the ftp property of this one object, handed to them as
  // ohost after Init.
  auto host = std::make_shared<xb::EmptyObject>();
  host->addProperty("ftp", Value::object(ftp));

  // three exports of the branch
  struct Round {
    std::vector<std::vector<Value>> orders, docs, lines;
  };
  // P1Z1 goes through P, R and K at 8, 9 and 10 o'clock while its lines change from two to one to
  // three, so a merge that adds or updates lines singly would leave wrong ones. P1Z2 comes in the
  // second round alone and has to survive the third.
  const std::vector<Round> rounds = {
      {{{C("P1Z1"), C("P"), at(8), C("eva")}},
       {{C("P1D1"), C("P1Z1"), C("P")}},
       {{C("P1D1"), C("a"), C("OPR")}, {C("P1D1"), C("b"), C("OPR")}}},
      {{{C("P1Z1"), C("R"), at(9), C("eva")}, {C("P1Z2"), C("P"), at(9), C("eva")}},
       {{C("P1D1"), C("P1Z1"), C("R")}, {C("P1D2"), C("P1Z2"), C("P")}},
       {{C("P1D1"), C("a2"), C("OPR")}, {C("P1D2"), C("c"), C("ZAR")}}},
      {{{C("P1Z1"), C("K"), at(10), C("eva")}},
       {{C("P1D1"), C("P1Z1"), C("K")}},
       {{C("P1D1"), C("x"), C("OPR")}, {C("P1D1"), C("y"), C("OPR")}, {C("P1D1"), C("z"), C("OPR")}}},
  };
  int n = 0;
  for (const auto& r : rounds) {
    SCOPED_TRACE(n);
    fill("QEXZAK", orderFields(), r.orders);
    fill("QEXDOK", docFields(), r.docs);
    fill("QEXPOL", lineFields(), r.lines);
    auto z = std::make_shared<Pobocka>();
    z->laktual = z->lkontrolaverzie = z->lcipak = z->lexport = true;
    z->lftp = true;
    z->Init();
    z->ohost = host;
    z->lzakkontzal = true;
    // The counter gives P01_050111, P01_050112 and P01_050113; the files on the server have these
    // names in lower case with the volume suffix _1.
    z->name = "P01_05011" + std::to_string(++n);
    EXPECT_TRUE(z->zalohadat());
  }
  // A cabinet file starts with the signature "MSCF", so this shows that a real archive arrived,
  // not just a file of that name.
  EXPECT_EQ(xbtest::readFile(root + "/ftp/vymena/p01_050111_1.cab").substr(0, 4), "MSCF");
  EXPECT_TRUE(fs::exists(root + "/ftp/vymena/p01_050113_1.cab"));
  // Branch and centre share one process and one session, so the branch's cursors are closed before
  // the centre starts.
  for (const char* c : {"QEXZAK", "QEXDOK", "QEXPOL"}) xb::session().closeAlias(c);

  // the centre
  std::string centre = e.dir / "CENTRUM";
  fs::create_directories(centre);
  // The centre's P1Z1 is stamped 7 o'clock, older than all three exports. C9 occurs in no export
  // and must come through unchanged, as must its document and its line.
  table(centre + "/zakazka.dbf", orderFields(),
        {{C("P1Z1"), C("P"), at(7), C("jan")}, {C("C9"), C("H"), at(7), C("jan")}});
  table(centre + "/o_dokl.dbf", docFields(), {{C("P1D1"), C("P1Z1"), C("P")}, {C("C9D"), C("C9"), C("H")}});
  table(centre + "/o_polozky.dbf", lineFields(),
        {{C("P1D1"), C("stará"), C("OPR")}, {C("C9D"), C("centrum"), C("OPR")}});
  xb::os::setDefaultFolder(centre);
  auto imp = std::make_shared<Centrum>();
  imp->ltest = imp->laktual = imp->lcipak = imp->limport = imp->lulozdroj = true;
  imp->lftp = true;
  imp->Init();
  imp->ohost = host;
  imp->lvymena = imp->lakoftp = true;
  imp->lkontrolaverzie = false;
  EXPECT_TRUE(imp->obnovadat());
  EXPECT_TRUE(imp->lretval);
  // The test presenter records what would have been shown; a message box here would mean that the
  // import stopped to report something, and its text is printed.
  for (const auto& s : e.shown->shown) EXPECT_NE(s.kind, "MESSAGEBOX") << s.text;

  // P1Z1 keeps its place and takes state K from the third export, while P1Z2 is appended after the
  // centre's own C9.
  EXPECT_EQ(rowsOf(centre + "/zakazka.dbf", {"zakazka", "stav"}), (Rows{{"P1Z1", "K"}, {"C9", "H"}, {"P1Z2", "P"}}));
  EXPECT_EQ(rowsOf(centre + "/o_dokl.dbf", {"id_obj", "stav"}), (Rows{{"P1D1", "K"}, {"C9D", "H"}, {"P1D2", "P"}}));
  // each order's lines replaced whole, the last export's lines standing
  EXPECT_EQ(rowsOf(centre + "/o_polozky.dbf", {"id_obj", "text"}),
            (Rows{{"C9D", "centrum"}, {"P1D2", "c"}, {"P1D1", "x"}, {"P1D1", "y"}, {"P1D1", "z"}}));
  // the server copies were taken
  EXPECT_FALSE(fs::exists(root + "/ftp/vymena/p01_050111_1.cab"));
}
