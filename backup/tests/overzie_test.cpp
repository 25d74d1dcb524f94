// The module version check: the version resource of PE files (sound, cut and
// damaged), the rows of APPL from the module table, and the maker's list
// fetched from an FTP server on 127.0.0.1.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "backup/frmapl.h"
#include "backup/overzie.h"
#include "backup/pe_version.h"
#include "transfer/tests/ftp_test_util.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace fs = std::filesystem;
using xb::Value;

namespace {

void put16(std::string& b, size_t at, uint32_t v) {
  if (b.size() < at + 2) b.resize(at + 2, '\0');
  b[at] = char(v & 0xFF);
  b[at + 1] = char((v >> 8) & 0xFF);
}
void put32(std::string& b, size_t at, uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}
std::string wide(const std::string& ascii) {
  std::string w;
  for (char c : ascii) {
    w += c;
    w += '\0';
  }
  return w + std::string(2, '\0');
}
void pad4(std::string& b) {
  while (b.size() % 4) b += '\0';
}

// One version block: lengths, key, value, children, each part 4-aligned.
std::string block(const std::string& key, const std::string& value, uint32_t valueLength, uint32_t type,
                  const std::vector<std::string>& children = {}) {
  std::string b(6, '\0');
  b += wide(key);
  pad4(b);
  b += value;
  pad4(b);
  for (const auto& c : children) {
    b += c;
    pad4(b);
  }
  put16(b, 0, uint32_t(b.size()));
  put16(b, 2, valueLength);
  put16(b, 4, type);
  return b;
}

// A PE32 file with one .rsrc section holding a version resource whose
// string table carries `fileVersion`.
std::string peFile(const std::string& fileVersion) {
  std::string fixed(52, '\0');
  put32(fixed, 0, 0xFEEF04BD);
  std::string strings = block("040904b0", "", 0, 1,
                              {block("ProductName", wide("Modul"), 6, 1),
                               block("FileVersion", wide(fileVersion), uint32_t(fileVersion.size() + 1), 1)});
  std::string info = block("VS_VERSION_INFO", fixed, 52, 0, {block("StringFileInfo", "", 0, 1, {strings})});
  std::string rsrc(0x58, '\0');
  // root: one id entry (16, version) -> level 2 at 0x18 -> level 3 at 0x30 -> data entry at 0x48
  put16(rsrc, 14, 1);
  put32(rsrc, 16, 16);
  put32(rsrc, 20, 0x80000000u | 0x18);
  put16(rsrc, 0x18 + 14, 1);
  put32(rsrc, 0x18 + 16, 1);
  put32(rsrc, 0x18 + 20, 0x80000000u | 0x30);
  put16(rsrc, 0x30 + 14, 1);
  put32(rsrc, 0x30 + 16, 0x409);
  put32(rsrc, 0x30 + 20, 0x48);
  put32(rsrc, 0x48, 0x1000 + 0x58);
  put32(rsrc, 0x48 + 4, uint32_t(info.size()));
  rsrc += info;
  std::string f(0x200, '\0');
  f[0] = 'M';
  f[1] = 'Z';
  put32(f, 0x3C, 0x40);
  f.replace(0x40, 4, std::string("PE\0\0", 4));
  size_t coff = 0x44;
  put16(f, coff, 0x14c);
  put16(f, coff + 2, 1);
  put16(f, coff + 16, 224);
  size_t opt = coff + 20;
  put16(f, opt, 0x10b);
  put32(f, opt + 92, 16);
  put32(f, opt + 96 + 16, 0x1000);
  put32(f, opt + 96 + 20, uint32_t(rsrc.size()));
  size_t sec = opt + 224;
  f.replace(sec, 5, ".rsrc");
  put32(f, sec + 8, uint32_t(rsrc.size()));
  put32(f, sec + 12, 0x1000);
  put32(f, sec + 16, uint32_t(rsrc.size()));
  put32(f, sec + 20, 0x200);
  f.resize(0x200, '\0');
  return f + rsrc;
}

}  // namespace

TEST(PeVersion, TheFileVersionTextIsReadFromTheStringTable) {
  EXPECT_EQ(trav::peFileVersion(peFile("09.05.0027")), "09.05.0027");
  EXPECT_EQ(trav::peFileVersion(peFile("")), "");
  EXPECT_EQ(trav::peFileVersion("MZ"), std::nullopt);
  EXPECT_EQ(trav::peFileVersion(std::string(4096, '\0')), std::nullopt);
}

TEST(PeVersion, CutAndDamagedFilesGiveNoVersionAndNoReadOutside) {
  std::string good = peFile("09.05.0027");
  // Every cut of the file: the version lies in its last bytes, so none has it.
  for (size_t n = 0; n < good.size(); ++n) EXPECT_EQ(trav::peFileVersion(std::string_view(good).substr(0, n)), std::nullopt) << n;
  // Offsets pointing anywhere, counts and lengths of any size.
  struct Patch {
    size_t at;
    uint32_t value;
  } patches[] = {{0x3C, 0xFFFFFFF0u},     {0x3C, uint32_t(good.size() - 2)}, {0x46, 0xFFFF},
                 {0x44 + 16, 0xFFFF},     {0x58 + 92, 0},                    {0x58 + 96 + 16, 0x7FFFFFFF},
                 {0x58 + 224 + 20, 0xFFFFFF00u}, {0x200 + 14, 0xFFFF},
                 {0x200 + 20, 0x80000000u},      {0x200 + 0x48, 0xFFFFFFF0u},    {0x200 + 0x4C, 0xFFFFFFFFu},
                 {0x200 + 0x58, 0xFFFF},         {0x200 + 0x58, 3}};
  for (const auto& p : patches) {
    std::string b = good;
    if (p.value > 0xFFFF || p.at == 0x3C || p.at == 0x200 + 0x48 || p.at == 0x200 + 0x4C || p.at == 0x200 + 20 ||
        p.at == 0x58 + 92 || p.at == 0x58 + 96 + 16 || p.at == 0x58 + 224 + 20 || p.at == 0x58 + 224 + 16)
      put32(b, p.at, p.value);
    else
      put16(b, p.at, p.value);
    EXPECT_EQ(trav::peFileVersion(b), std::nullopt) << std::hex << p.at;
  }
  // Random damage: whatever it gives, it reads only inside the bytes (the
  // sanitizers watch) and gives either nothing or text.
  std::mt19937 g(39);
  for (int i = 0; i < 3000; ++i) {
    std::string b = good;
    int flips = 1 + int(g() % 8);
    for (int k = 0; k < flips; ++k) b[g() % b.size()] = char(g());
    auto v = trav::peFileVersion(b);
    if (v) EXPECT_LE(v->size(), b.size());
  }
}

namespace {

struct Check {
  xb::RuntimeScope scope;
  xbtest::TempDir dir{"overzie"};
  std::string inst = dir / "e/qvaro";
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();

  Check() {
    xb::setPresenter(shown);
    fs::create_directories(inst);
    fs::create_directories(dir / "prog/DBQVTABINI");
    xb::os::setDrive('E', dir / "e");
    xb::os::setDefaultFolder(dir / "prog");
    xb::os::setSearchPath(dir / "prog/DBQVTABINI");
    trav::registerOverzie();
    auto C = [](const char* s) { return Value::character(s); };
    xb::createTableWithRows(dir / "prog/DBQVTABINI/e_zozapl.dbf",
                            {xb::dbf::field("OZNACENIE", 'C', 1), xb::dbf::field("POPIS", 'C', 30), xb::dbf::field("STPROGRAM", 'C', 20)},
                            {{C("U"), C("Účtovníctvo"), C("qvucto.exe")},
                             {C("K"), C("Kniha"), C("qvkniha.exe")},
                             {C("S"), C("Sklad"), C("qvsklad.exe")},
                             {C("O"), C("Objednávky"), C("qvobj.exe")},
                             {C("P"), C("Bez programu"), C("")},
                             {C("M"), C("Mzdy"), C("qvmzdy.app")},
                             {C("D"), C("Doprava"), C("x.exe")}});
    xbtest::writeFile(inst + "/qvucto.exe", peFile("0906011"));
    xbtest::writeFile(inst + "/QVSKLAD.EXE", "MZ damaged");
    xbtest::writeFile(inst + "/qvmzdy.app", std::string(777, 'a'));
    xbtest::writeFile(inst + "/x.exe", peFile("1.2"));  // five characters or fewer: no version
  }
  ~Check() {
    xb::session().closeTables();
  }
  std::shared_ptr<trav::overzie> make() {
    return std::static_pointer_cast<trav::overzie>(xb::createObject("overzie"));
  }
};

std::string row(xb::Cursor& c) {
  std::string s;
  for (const char* f : {"APPL", "ozn", "subor", "iverzia"}) s += xb::alltrim(c.get(f).str()) + "|";
  s += std::to_string(int64_t(c.get("isize").toDouble())) + "|" + (c.get("ukaz").asBool() ? "T" : "F");
  if (c.get("prevod").asBool() || c.get("pouzit").asBool() || !xb::alltrim(c.get("verzia").str()).empty()) s += "|?";
  return s;
}

}  // namespace

TEST(Overzie, TheModuleRowsReportRowsAndFixedRowsWithInstalledVersions) {
  Check c;
  // An FTP server that would log any connection: with lftp false none is made.
  xbtest::TempDir root("ftproot");
  xbtest::Server server;
  int port = xbtest::freePort();
  ASSERT_TRUE(ftptest::startScript(server, root, "ftp", ftptest::kFtpServer, {std::to_string(port), root.str(), "u", "p"}));
  xb::vars().declarePublic("e_verserver").value = Value::character("127.0.0.1:" + std::to_string(port));
  auto o = c.make();
  EXPECT_EQ(o->cadresar, "e:\\qvaro");
  o->lftp = false;
  o->zistiverzie();
  ASSERT_EQ(xb::session().alias(), "APPL");
  xb::Cursor& a = xb::session().need("APPL");
  std::vector<std::string> rows;
  for (uint32_t n = 1; n <= a.reccount(); ++n) {
    a.go(n);
    rows.push_back(row(a));
  }
  std::vector<std::string> expected = {
      "Účtovníctvo|U|qvucto.exe|09060.1|" + std::to_string(peFile("0906011").size()) + "|T",
      "Účtovníctvo - zostavy|U|u_zostavy.app||0|F",
      "Sklad|S|qvsklad.exe||10|T",
      "Sklad - zostavy|S|s_zostavy.app||0|F",
      "Mzdy|M|qvmzdy.app||777|T",
      "Mzdy - zostavy|M|m_zostavy.app||0|F",
      "Doprava|D|x.exe||" + std::to_string(peFile("1.2").size()) + "|T",
      "Tlačivá faktúr|Y|tlacfakt.app||0|F",
      "Automatické zálohovanie|E|travzal.exe||0|T",
      "Automatická komunikácia|E|travkom.exe||0|T",
      "Systémové súbory|X|qvtabini.app||0|F",
      "Podpora Web Services|W|qvwebsrv.app||0|F",
      "Predlohy údajov|X|predlohy.app||0|F",
      "Zdroje obrázkov|X|obrazky.app||0|F",
      "Súbory obrázkov|X|obrazky.dbf||0|F",
      "Predlohy PDF|Z|pdfpredl.app||0|F",
      "Exporty - servis|V|vexport.app||0|F"};
  EXPECT_EQ(rows, expected);
  EXPECT_FALSE(xb::session().used("_wwwverzie"));
  std::string log = xbtest::readFile(root / "ftp.log");
  EXPECT_EQ(log.find("session opened"), std::string::npos) << log;
}

TEST(Overzie, TheMakersListIsFetchedAndItsNamesDatesAndSizesRead) {
  Check c;
  xbtest::TempDir root("ftproot");
  xbtest::writeFile(root / "www/ver38/text.txt",
                    "qvaropak.exe;01.02.2025;9.5;12345\r\n"
                    "x_1.cab;15.03.2025;1.2.3;100\r\n"
                    "x_1.cab;16.03.2025;;200\r\n"
                    "X_1.CAB;01.01.2025;1.0;300\r\n"
                    "bad_1.cab;32.13.2025;1.0;abc\r\n"
                    "averyveryverylongarchivename_1.cab;1.2.2025;1.0;5\r\n");
  xbtest::Server server;
  int port = xbtest::freePort();
  ASSERT_TRUE(ftptest::startScript(server, root, "ftp", ftptest::kFtpServer, {std::to_string(port), root.str(), "verzie", "tajne-heslo"}));
  xb::vars().declarePublic("e_verserver").value = Value::character("127.0.0.1:" + std::to_string(port));
  xb::vars().declarePublic("e_veruser").value = Value::character("verzie");
  xb::vars().declarePublic("e_verheslo").value = Value::character("tajne-heslo");
  auto o = c.make();
  o->zistiverzie();
  xb::Cursor& w = xb::session().need("_wwwverzie");
  std::vector<std::string> got;
  for (uint32_t n = 1; n <= w.reccount(); ++n) {
    w.go(n);
    Value d = w.get("wdatum");
    auto ymd = xb::ymdFromJulian(d.julian());
    got.push_back(xb::alltrim(w.get("subor").str()) + "|" + xb::alltrim(w.get("cverzia").str()) + "|" +
                  std::to_string(ymd.year) + "-" + std::to_string(ymd.month) + "-" + std::to_string(ymd.day) + "|" +
                  std::to_string(int64_t(w.get("wsize").toDouble())));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"qvaro.exe|9.5|2025-2-1|12345", "x.exe|1.2.3|2025-3-15|100",
                                           "x.app||2025-3-16|200", "X_1.CAB|1.0|2025-1-1|300", "bad.exe|1.0|0-0-0|0",
                                           "averyveryverylongarc|1.0|2025-2-1|5"}));
  // The module row of x.exe takes the first matching line.
  xb::Cursor& a = xb::session().need("APPL");
  ASSERT_TRUE(a.locate("ALLTRIM(subor) == 'x.exe'"));
  EXPECT_EQ(xb::alltrim(a.get("wverzia").str()), "1.2.3");
  EXPECT_EQ(int(a.get("wsize").toDouble()), 100);

  // A wrong password: no list, and the password shows nowhere.
  xb::vars().declarePublic("e_verheslo").value = Value::character("zle-heslo-123");
  EXPECT_FALSE(o->ftpverzie());
  EXPECT_FALSE(xb::session().used("_wwwverzie"));
  for (const auto& m : c.shown->shown) {
    EXPECT_EQ(m.text.find("heslo"), std::string::npos) << m.text;
    EXPECT_EQ(m.title.find("heslo"), std::string::npos) << m.title;
  }
  // No server set: no list, no connection.
  xb::vars().declarePublic("e_verserver").value = Value::character("");
  EXPECT_FALSE(o->ftpverzie());
}

TEST(Frmapl, IsADisabledFormWithoutTitleBar) {
  xb::RuntimeScope scope;
  trav::registerFrmapl();
  auto f = xb::createObject("frmapl");
  EXPECT_EQ(f->get("Caption").str(), "Form");
  EXPECT_FALSE(f->get("Enabled").asBool());
  EXPECT_EQ(int(f->get("TitleBar").toDouble()), 0);
}
