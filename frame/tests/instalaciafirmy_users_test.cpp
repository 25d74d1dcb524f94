/*
 * Tests the user list: zapisuser saves the rows of the cursor `login` into uzivatel.mem and their
 * pictures into uzivimg.dbf, and nacitajuser reads them back with plain passwords. With an
 * argument, nacitajuser fills `aplogin` instead and marks the users who do not belong to the
 * application. zapuserxml writes a copy without passwords, and q_encrypt and q_decrypt are also
 * tested alone. nacitajuser runs before addUser because it creates the cursor, and `login` is
 * closed before reading back so that the data comes from disk. The files are also checked
 * directly, in part with Python.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frame/instalaciafirmy.h"
#include "frame/startapp.h"
#include "frame/tests/test_tables.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/text/codepage.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/memfile.h"
#include "xbase/vars/vars.h"

using namespace trav;
using xb::Value;
namespace fs = std::filesystem;

namespace {

// Keeps the program folder and the current folder FIRMA1 apart, so a test can tell in which of the
// two a file was looked for or written.
struct Env {
  xb::RuntimeScope scope;
  xbtest::TempDir dir{"frame-userlist"};
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  Env() {
    xb::setPresenter(shown);
    fs::create_directories(dir / "FIRMA1");
    xb::vars().declarePublic("e_cesta").value = Value::character(dir.str());
    // The tests decrypt with the same text, so this value and the literals below must change
    // together.
    xb::vars().declarePublic("e_sifkluc").value = Value::character("QVSIF");
    xb::os::setDefaultFolder(dir / "FIRMA1");
    registerInstalaciaFirmy();
  }
  std::shared_ptr<o_instalaciafirmy> make() {
    return std::static_pointer_cast<o_instalaciafirmy>(xb::createObject("o_instalaciafirmy"));
  }
  // Decodes the file into the member `entries` and returns a reference into it. The next call
  // replaces that member, so a reference from an earlier call must not be used afterwards; at(0)
  // throws when the file holds no entry.
  const xb::Array& users() {
    entries = xb::decodeMem(xbtest::readFile(dir / "uzivatel.mem"), "uzivatel.mem");
    EXPECT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.at(0).name, "uzivatel");
    return *entries.at(0).array;
  }
  std::vector<xb::MemEntry> entries;
};

Value C(const std::string& s) { return Value::character(s); }
Value B(const std::string& s) { return Value::binary(s, 'W'); }

// The members with defaults stand last, so a test can leave them out of the braces. A blank `ini`
// is a case of its own: saving then derives the initials from the user name.
struct User {
  std::string meno, username, heslo, pristup, ini;
  bool termsrv = false;
  std::string sign{}, pict{};
};

void addUser(xb::Cursor& c, const User& u) {
  xb::Row r;
  r.set("meno", C(u.meno)).set("username", C(u.username)).set("heslo", C(u.heslo)).set("pristup", C(u.pristup));
  r.set("cuserinic", C(u.ini)).set("cpristapl", C("F:ABC;S:X")).set("termsrv", Value::logical(u.termsrv));
  r.set("jazyk", C("SK")).set("telefon", C("0905 123 456")).set("e_mail", C(u.username + "@firma.sk"));
  if (!u.sign.empty()) r.set("img_sign", B(u.sign));
  if (!u.pict.empty()) r.set("img_pict", B(u.pict));
  c.appendRow(r);
}

std::string at(const xb::Array& a, size_t r, size_t k) { return a.at(r, k).str(); }

}  // namespace

TEST(Scrambler, RoundTripsWithinFourteenCharactersAndNoBlankEnds) {
  xb::RuntimeScope scope;
  const std::string key = "QVSIF";
  std::vector<std::string> cases = {"", "a", "heslo", "abcdefghijklmn", "Žluťoučký kôň", "a b  c", "~!@#$%^&*()_+",
                                    "ÁÄČĎÉÍĹĽŇÓÔŔŠŤ", "1234567890"};
  // every printable character of the page at every place
  for (int b = 0x21; b <= 0xFF; ++b) {
    if (b == 0x7F || b == 0xA0) continue;
    std::string ch = xb::toUtf8(std::string(1, char(b)), 1250);
    // A "?" that did not come from the question mark itself means the page has no character at
    // this byte, so there is nothing to test.
    if (ch == "?" && b != '?') continue;
    cases.push_back(xb::replicate(ch, 14));
  }
  for (const auto& plain : cases) {
    std::string enc = q_encrypt(plain, key);
    EXPECT_LE(xb::len(enc), 14) << plain;
    EXPECT_EQ(xb::len(enc), xb::len(plain)) << plain;
    // Blanks at the ends would be lost, since the column is padded with blanks for saving and
    // trimmed after reading.
    EXPECT_EQ(xb::alltrim(enc), enc) << plain;
    if (xb::alltrim(plain).size() > 2) {
      EXPECT_NE(enc, plain) << plain;
    }
    // the stored form: a 14-character column in a memory file, read back trimmed
    std::string stored = xb::padr(enc, 14);
    auto back = xb::decodeMem(xb::encodeMem({xb::MemEntry{"h", C(stored), nullptr}}));
    EXPECT_EQ(q_decrypt(xb::alltrim(back.at(0).value.str()), key), plain) << plain;
  }
  // longer text is cut to the column; another key gives another text
  EXPECT_EQ(q_decrypt(q_encrypt("abcdefghijklmnopq", key), key), "abcdefghijklmn");
  EXPECT_NE(q_encrypt("heslo", "QVSIF"), q_encrypt("heslo", "OTHER"));
  EXPECT_NE(q_decrypt(q_encrypt("heslo", "QVSIF"), "OTHER"), "heslo");
  // the same letter scrambles differently at different places
  std::string e = q_encrypt("aaaaaa", key);
  // Offsets 0 and 5 are one length of the five-letter key apart, so a key that was merely repeated
  // would give the same letter at both.
  EXPECT_NE(e.substr(0, 1), e.substr(5, 1));
}

TEST(UserList, SaveAndReadRoundTripTheTenColumnsWithScrambledPasswords) {
  Env e;
  auto o = e.make();
  EXPECT_TRUE(o->lencrypt);
  o->nacitajuser();
  auto& s = xb::session();
  xb::Cursor& c = s.need("login");
  EXPECT_EQ(c.reccount(), 0u);
  EXPECT_EQ(c.buffering(), 3);
  // Ten of these columns go to uzivatel.mem; the other three are img_sign, img_pict and
  // kdeprihlas.
  ASSERT_EQ(c.fieldCount(), 13);
  addUser(c, {"Martin Kováč", "martin", "tajne1", "SFU", "", true, "SIGN", "PHOTO"});
  addUser(c, {"Eva Nová", "eva", "Heslo Dve", "N", "EN"});
  addUser(c, {"Bez mena", "  ", "x", "S", "BM"});  // dropped: no user name
  o->zapisuser();

  const xb::Array& a = e.users();
  ASSERT_EQ(a.rows(), 2u);
  ASSERT_EQ(a.cols(), 10u);
  EXPECT_EQ(at(a, 1, 1), xb::padr("Martin Kováč", 30));
  EXPECT_EQ(at(a, 1, 2), xb::padr("martin", 14));
  EXPECT_EQ(at(a, 1, 5), "ma") << "initials from the user name";
  EXPECT_EQ(at(a, 2, 5), "EN");
  EXPECT_EQ(at(a, 1, 6), xb::padr("F:ABC;S:X", 254));
  EXPECT_TRUE(a.at(1, 7).asBool());
  EXPECT_FALSE(a.at(2, 7).asBool());
  EXPECT_EQ(at(a, 1, 8), "SK");
  EXPECT_EQ(at(a, 1, 9), xb::padr("0905 123 456", 20));
  EXPECT_EQ(at(a, 1, 10), xb::padr("martin@firma.sk", 100));
  // passwords are stored scrambled, and the file holds no plain password
  std::string raw = xbtest::readFile(e.dir / "uzivatel.mem");
  EXPECT_EQ(raw.find("tajne1"), std::string::npos);
  EXPECT_EQ(raw.find("Heslo Dve"), std::string::npos);
  EXPECT_EQ(q_decrypt(xb::alltrim(at(a, 1, 3)), "QVSIF"), "tajne1");
  EXPECT_EQ(q_decrypt(xb::alltrim(at(a, 2, 3)), "QVSIF"), "Heslo Dve");
  // the cursor now holds the scrambled ones; saving again keeps them as they are
  c.goTop();
  EXPECT_EQ(xb::alltrim(c.get("heslo").str()), xb::alltrim(at(a, 1, 3)));
  std::string first = raw;
  // Scrambling an already scrambled password again would leave it unreadable after one decrypt, so
  // the bytes must come out identical.
  o->zapisuser();
  EXPECT_EQ(xbtest::readFile(e.dir / "uzivatel.mem"), first);
  // a changed password is scrambled, the others stay
  c.goTop();
  c.skip(1);
  // The row of eva now holds plain text while that of martin is still scrambled, so a single save
  // has to tell the two apart.
  c.replace("heslo", C("nove"));
  o->zapisuser();
  const xb::Array& b = e.users();
  EXPECT_EQ(q_decrypt(xb::alltrim(at(b, 1, 3)), "QVSIF"), "tajne1");
  EXPECT_EQ(q_decrypt(xb::alltrim(at(b, 2, 3)), "QVSIF"), "nove");
  s.closeAlias("login");

  // reading gives the plain passwords, the pictures and the same columns
  o->nacitajuser();
  xb::Cursor& r = s.need("login");
  ASSERT_EQ(r.reccount(), 2u);
  r.goTop();
  EXPECT_EQ(xb::alltrim(r.get("heslo").str()), "tajne1");
  EXPECT_EQ(r.get("cuserinic").str(), "ma");
  EXPECT_EQ(r.get("img_sign").str(), "SIGN");
  EXPECT_EQ(r.get("img_pict").str(), "PHOTO");
  EXPECT_EQ(r.get("meno").str(), xb::padr("Martin Kováč", 30));
  EXPECT_TRUE(r.get("termsrv").asBool());
  r.skip(1);
  EXPECT_EQ(xb::alltrim(r.get("heslo").str()), "nove");
  EXPECT_TRUE(r.get("img_sign").str().empty());
  // This column is not among the ten saved ones, so it comes back as 10 blanks.
  EXPECT_EQ(r.get("kdeprihlas").str(), std::string(10, ' '));

  // without lencrypt the passwords are stored as typed
  o->lencrypt = false;
  r.goTop();
  r.replace("heslo", C("plain"));
  // The object read the list with lencrypt on; the switch counts at the moment of saving, so
  // changing it in between is enough.
  o->zapisuser();
  EXPECT_EQ(at(e.users(), 1, 3), xb::padr("plain", 14));
  EXPECT_TRUE(e.shown->shown.empty());
}

TEST(UserList, EmptyListsWriteNothingAndTheFirstUserReplacesTheCursor) {
  Env e;
  auto o = e.make();
  // no cursor and no older table: nothing happens
  o->zapisuser();
  EXPECT_FALSE(fs::exists(e.dir / "uzivatel.mem"));

  // The arguments fill username, meno and pristup, that is columns 2, 1 and 4. The initials are
  // the first two letters of the user name, "ad" for "admin". This form needs no open cursor.
  o->zapisuser(C("admin"), C("Správca"), C("SFU"));
  const xb::Array& a = e.users();
  ASSERT_EQ(a.rows(), 1u);
  EXPECT_EQ(at(a, 1, 2), xb::padr("admin", 14));
  EXPECT_EQ(at(a, 1, 1), xb::padr("Správca", 30));
  EXPECT_EQ(at(a, 1, 4), xb::padr("SFU", 50));
  EXPECT_EQ(at(a, 1, 5), "ad");
  EXPECT_TRUE(fs::is_directory(e.dir / "PROFILY/admin"));
  // Kept byte for byte, because the three saves below must leave the file exactly as it is.
  std::string saved = xbtest::readFile(e.dir / "uzivatel.mem");

  // an empty cursor, or one whose rows are all deleted or nameless, never replaces the file
  auto& s = xb::session();
  o->nacitajuser();
  xb::Cursor& c = s.need("login");
  c.goTop();
  c.deleteCurrent();
  o->zapisuser();
  EXPECT_EQ(xbtest::readFile(e.dir / "uzivatel.mem"), saved);
  s.closeAlias("login");
  s.createCursor("login", loginFields());
  o->zapisuser();
  EXPECT_EQ(xbtest::readFile(e.dir / "uzivatel.mem"), saved);
  addUser(s.need("login"), {"Nikto", "", "x", "S", "NI"});
  o->zapisuser();
  EXPECT_EQ(xbtest::readFile(e.dir / "uzivatel.mem"), saved);
}

TEST(UserList, ApplicationUsersOfOneLetter) {
  Env e;
  auto o = e.make();
  o->nacitajuser();
  auto& s = xb::session();
  xb::Cursor& c = s.need("login");
  addUser(c, {"Nákupca", "nakup", "p1", "N", "NA"});
  addUser(c, {"Skladník", "sklad", "p2", "SF", "SK"});
  addUser(c, {"Účtovník", "uctar", "p3", "F", "UC"});
  addUser(c, {"Servis", "servis", "p4", "U", "SE"});
  o->zapisuser();
  s.closeAlias("login");

  struct Case {
    std::optional<Value> arg;
    std::string ctypapl;
    std::vector<std::string> users, pristup;
  };
  // A letter admits the users whose pristup contains it. A user with N also passes for S and U and
  // is then shown with that letter, but not for F: "F" gives sklad with SF and uctar with F,
  // without nakup. The empty text keeps all four with their own rights, and a logical value takes
  // the letter from the application in oapp.
  std::vector<Case> cases = {
      {C("S"), "", {"nakup", "sklad"}, {"S", "SF"}},
      {C("U"), "", {"nakup", "servis"}, {"U", "U"}},
      {C("F"), "", {"sklad", "uctar"}, {"SF", "F"}},
      {C("N"), "", {"nakup"}, {"N"}},
      {C(""), "", {"nakup", "sklad", "uctar", "servis"}, {"N", "SF", "F", "U"}},
      {Value::logical(true), "U", {"nakup", "servis"}, {"U", "U"}},  // the running application's letter
  };
  for (const auto& k : cases) {
    auto app = std::make_shared<startapp>();
    app->ctypapl = k.ctypapl;
    // The running application is found through the public variable oapp, so it must be in place
    // before the read; the last case depends on its ctypapl.
    xb::vars().declarePublic("oapp").value = Value::object(app);
    o->nacitajuser(k.arg);
    xb::Cursor& a = s.need("aplogin");
    EXPECT_EQ(a.reccount(), 4u) << "marked rows stay in the cursor";
    std::vector<std::string> users, pristup;
    xb::SetGuard g;
    // With this setting on, goTop and skip pass over the marked rows, so the loop collects just
    // the admitted users, while the count above includes all four.
    xb::rt().set.deleted = true;
    a.goTop();
    while (!a.eof()) {
      users.push_back(xb::alltrim(a.get("username").str()));
      pristup.push_back(xb::alltrim(a.get("pristup").str()));
      if (users.back() == "sklad") {
        EXPECT_EQ(a.get("id_technik").str(), "SK");
        EXPECT_EQ(xb::alltrim(a.get("heslo").str()), "p2");
        EXPECT_EQ(a.get("pristaplj").str(), std::string(10, ' '));
      }
      a.skip(1);
    }
    EXPECT_EQ(users, k.users);
    EXPECT_EQ(pristup, k.pristup);
  }
  EXPECT_FALSE(s.used("login"));
}

TEST(UserList, PicturesSharedByInitialsAndCompactedWhenFree) {
  Env e;
  auto o = e.make();
  o->nacitajuser();
  auto& s = xb::session();
  xb::Cursor& c = s.need("login");
  addUser(c, {"Ján Novák", "jan", "a", "S", "JN", false, "sig-jan", "pic-jan"});
  // This user shares the initials JN but has no pictures, and must neither add a second row nor
  // wipe the pictures stored by the first.
  addUser(c, {"Jana Nová", "jana", "b", "S", "JN"});
  addUser(c, {"Peter", "peter", "c", "S", "", false, "", "pic-peter"});
  addUser(c, {"Oto", "oto", "d", "S", "OT", false, "sig-oto", ""});
  o->zapisuser();

  // Opens the table anew at each call, so it shows the state on disk. A record becomes
  // initials:signature:picture, with * in front when deleted; "pe::pic-peter" is thus a row
  // without a signature.
  auto rows = [&] {
    auto t = xb::dbf::Table::open(e.dir / "uzivimg.dbf", xb::dbf::OpenMode::ReadOnly);
    std::vector<std::string> out;
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
      auto rec = t->read(r);
      out.push_back(std::string(rec.deleted() ? "*" : "") + rec.field("cuserinic").str() + ":" +
                    rec.field("img_sign").str() + ":" + rec.field("img_pict").str());
    }
    return out;
  };
  EXPECT_EQ(rows(), (std::vector<std::string>{"JN:sig-jan:pic-jan", "pe::pic-peter", "OT:sig-oto:"}));
  // an independent reader sees the table and its initials
  int rc = -1;
  // parseW hands back the raw bytes of the W columns. The script prints the field names, then the
  // live and deleted counts, "3 0" here, and last the initials.
  std::string py = xbtest::runPython(
      "import dbfread,sys\n"
      "class P(dbfread.FieldParser):\n"
      "  def parseW(self, field, data): return data\n"
      "t=dbfread.DBF(sys.argv[1],load=True,parserclass=P)\n"
      "print([n.lower() for n in t.field_names]); print(len(t.records),len(t.deleted))\n"
      "print([r['CUSERINIC'] for r in t.records])\n",
      &rc, {e.dir / "uzivimg.dbf"});
  EXPECT_EQ(rc, 0) << py;
  EXPECT_EQ(py, "['cuserinic', 'img_sign', 'img_pict']\n3 0\n['JN', 'pe', 'OT']\n");

  // reading: only the first user of the initials gets the pictures
  s.closeAlias("login");
  o->nacitajuser();
  xb::Cursor& r = s.need("login");
  r.goTop();
  EXPECT_EQ(r.get("img_pict").str(), "pic-jan");
  r.skip(1);
  EXPECT_TRUE(r.get("img_pict").str().empty());
  r.skip(1);
  EXPECT_EQ(r.get("img_pict").str(), "pic-peter");

  // a user who lost the pictures loses the row; while another program has the
  // table open the row is only marked, and it goes at the next free save
  r.skip(1);
  r.replace("img_sign", B(""));
  {
    // `held` lives to the end of this block; its release is what lets the next save remove the row
    // instead of just marking it.
    auto held = xb::dbf::Table::open(e.dir / "uzivimg.dbf", xb::dbf::OpenMode::Shared);
    o->zapisuser();
    EXPECT_EQ(rows(), (std::vector<std::string>{"JN:sig-jan:pic-jan", "pe::pic-peter", "*OT:sig-oto:"}));
  }
  o->zapisuser();
  EXPECT_EQ(rows(), (std::vector<std::string>{"JN:sig-jan:pic-jan", "pe::pic-peter"}));
  EXPECT_TRUE(e.shown->shown.empty());
}

TEST(UserList, XmlCopyIsWellFormedUtf8WithoutPasswords) {
  Env e;
  auto o = e.make();
  o->nacitajuser();
  auto& s = xb::session();
  xb::Cursor& c = s.need("login");
  addUser(c, {"Š&<Ko>", "sef", "tajne-heslo", "SF", "SE", true});
  addUser(c, {"Eva", "eva", "ine", "N", "EV", false});
  addUser(c, {"Zmazaný", "zmaz", "z", "N", "ZM"});
  c.deleteCurrent();
  o->zapuserxml();

  std::string x = xbtest::readFile(e.dir / "uzivatel.xml");
  // The name carries &, <, > and Š to test escaping and UTF-8. The flag is written inverted:
  // termsrv true becomes termserv 0, and the false of the second user becomes 1.
  std::string user1 =
      "  <user>\r\n"
      "    <name>\xC5\xA0&amp;&lt;Ko&gt;</name>\r\n"
      "    <username>sef</username>\r\n"
      "    <initname>SE</initname>\r\n"
      "    <access>SF</access>\r\n"
      "    <accessapl>F:ABC;S:X</accessapl>\r\n"
      "    <termserv>0</termserv>\r\n"
      "    <language>SK</language>\r\n"
      "    <e_mail>sef@firma.sk</e_mail>\r\n"
      "    <phone>0905 123 456</phone>\r\n"
      "  </user>\r\n";
  std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n<users>\r\n";
  EXPECT_EQ(x.substr(0, head.size() + user1.size()), head + user1);
  EXPECT_NE(x.find(user1), std::string::npos) << x;
  EXPECT_NE(x.find("<termserv>1</termserv>"), std::string::npos);
  EXPECT_EQ(x.find("zmaz"), std::string::npos);
  EXPECT_EQ(x.find("tajne"), std::string::npos);
  EXPECT_EQ(x.substr(x.size() - 10), "</users>\r\n");
  for (size_t i = 0; i < x.size(); ++i) {
    if (x[i] == '\n') {
      EXPECT_EQ(x[i - 1], '\r') << i;
    }
  }
  // zapisuser is not called in this test, so zapuserxml makes the profile folders itself, and
  // makes none for the deleted row.
  EXPECT_TRUE(fs::is_directory(e.dir / "PROFILY/sef"));
  EXPECT_TRUE(fs::is_directory(e.dir / "PROFILY/eva"));
  EXPECT_FALSE(fs::exists(e.dir / "PROFILY/zmaz"));

  // an XML parser reads it back
  int rc = -1;
  // The script keeps element nodes (nodeType 1) and so drops the indentation between them.
  // firstChild.data would fail on an empty element, so all nine fields need a value.
  std::string py = xbtest::runPython(
      "import sys,xml.dom.minidom as m\n"
      "d=m.parse(sys.argv[1])\n"
      "for u in d.getElementsByTagName('user'):\n"
      "  print('|'.join(c.tagName+'='+c.firstChild.data for c in u.childNodes if c.nodeType==1))\n",
      &rc, {e.dir / "uzivatel.xml"});
  ASSERT_EQ(rc, 0) << py;
  EXPECT_EQ(py,
            "name=Š&<Ko>|username=sef|initname=SE|access=SF|accessapl=F:ABC;S:X|termserv=0|language=SK|"
            "e_mail=sef@firma.sk|phone=0905 123 456\n"
            "name=Eva|username=eva|initname=EV|access=N|accessapl=F:ABC;S:X|termserv=1|language=SK|"
            "e_mail=eva@firma.sk|phone=0905 123 456\n");
}

TEST(UserList, ProfileFoldersStayInsideTheProgramFolder) {
  Env e;
  auto o = e.make();
  o->nacitajuser();
  auto& s = xb::session();
  // Joined to PROFILY, this name would lead out: the first ".." leaves PROFILY, the second leaves
  // the program folder, and the new folder would end up beside it.
  addUser(s.need("login"), {"Zlý", "../../uniknem", "x", "S", "ZL"});
  // The row after the refused name must still get its folder, so one bad name may not end the run.
  addUser(s.need("login"), {"Dobrý", "dobry", "y", "S", "DO"});
  o->zapisuser();
  EXPECT_FALSE(fs::exists(e.dir.path().parent_path() / "uniknem"));
  // One level higher is where the same name would end if it were joined to the program folder
  // itself instead of PROFILY.
  EXPECT_FALSE(fs::exists(e.dir.path().parent_path().parent_path() / "uniknem"));
  EXPECT_TRUE(fs::is_directory(e.dir / "PROFILY/dobry"));
  // the user is still listed
  EXPECT_EQ(e.users().rows(), 2u);
}

TEST(UserList, OlderLoginTableIsSavedAndRemovedOnlyOnceConverted) {
  Env e;
  // the older form: a table login in the working folder, passwords as typed
  trav::testing::table(e.dir / "FIRMA1/login.dbf",
                       {{"MENO", 'C', 30}, {"USERNAME", 'C', 14}, {"HESLO", 'C', 14}, {"PRISTUP", 'C', 50}},
                       {{C("Starý"), C("stary"), C("stare"), C("S")}});
  auto o = e.make();
  o->lencrypt = false;
  // not converted yet: reading leaves the table alone
  o->nacitajuser();
  EXPECT_TRUE(fs::exists(e.dir / "FIRMA1/login.dbf"));
  EXPECT_EQ(xb::session().need("login").reccount(), 0u);
  // The conversion needs this: with an empty `login` cursor open, zapisuser would write nothing,
  // while with none open it falls back to the older table.
  xb::session().closeAlias("login");

  o->zapisuser();
  const xb::Array& a = e.users();
  ASSERT_EQ(a.rows(), 1u);
  EXPECT_EQ(at(a, 1, 2), xb::padr("stary", 14));
  EXPECT_EQ(at(a, 1, 3), xb::padr("stare", 14));
  EXPECT_EQ(at(a, 1, 5), "st");
  EXPECT_EQ(at(a, 1, 6), std::string(254, ' ')) << "columns the table lacks are blank";
  EXPECT_FALSE(a.at(1, 7).asBool());
  xb::session().closeAlias("login");

  // uzivatel.mem exists now, so after this read the old table is gone and the user comes from the
  // new file.
  o->nacitajuser();
  EXPECT_FALSE(fs::exists(e.dir / "FIRMA1/login.dbf"));
  xb::Cursor& c = xb::session().need("login");
  ASSERT_EQ(c.reccount(), 1u);
  c.goTop();
  EXPECT_EQ(xb::alltrim(c.get("username").str()), "stary");
}

TEST(UserList, AFailedWriteIsReportedWithoutSecretsAndLeavesNoHalfFile) {
  Env e;
  auto o = e.make();
  o->nacitajuser();
  auto& s = xb::session();
  addUser(s.need("login"), {"Ján", "jan", "velmitajne", "S", "JA"});
  // the targets cannot be replaced: each is a folder with something in it
  fs::create_directories(e.dir / "uzivatel.xml/x");
  o->zapuserxml();
  ASSERT_EQ(e.shown->shown.size(), 1u);
  fs::create_directories(e.dir / "uzivatel.mem/x");
  o->zapisuser();
  ASSERT_EQ(e.shown->shown.size(), 2u);
  for (const auto& m : e.shown->shown) {
    EXPECT_EQ(m.text.find("velmitajne"), std::string::npos);
    // Even the scrambled form must stay out of the messages, since q_decrypt turns it back with
    // the key.
    EXPECT_EQ(m.text.find(q_encrypt("velmitajne", "QVSIF")), std::string::npos);
  }
  std::vector<std::string> left;
  // A temporary file left behind by either failed save would show up here as an extra name. FIRMA1
  // comes from Env and PROFILY from the profile folders.
  for (const auto& f : fs::directory_iterator(e.dir.path())) left.push_back(f.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"FIRMA1", "PROFILY", "uzivatel.mem", "uzivatel.xml"}));
  EXPECT_TRUE(fs::is_directory(e.dir / "uzivatel.mem/x"));
}
