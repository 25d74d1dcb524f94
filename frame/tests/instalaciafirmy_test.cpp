/*
 * Checks how the firm list travels between the cursor `firmy` and the file firmy.mem in the
 * program folder. A test sets up an Env, lets nacitajzoznam open the cursor, fills it through
 * firmRow and appendFirm and saves it with zapiszoznam; the file is then decoded directly or read
 * back into a cursor. Reading comes before appending because it creates the cursor. The saved
 * array holds its values by position, so cursor, file and test rows must agree on the order of the
 * 24 columns.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frame/instalaciafirmy.h"
#include "xbase/data/buffer.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/memfile.h"
#include "xbase/vars/vars.h"

using namespace trav;
using xb::Value;
namespace fs = std::filesystem;

namespace {

// Gives a test a runtime, a temporary program folder and a presenter that collects messages.
// `scope` stands first so that it is constructed before the other members and destroyed after
// them; the constructor body already works with runtime state.
struct Env {
  xb::RuntimeScope scope;
  xbtest::TempDir dir{"frame-firmlist"};
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  Env() {
    xb::setPresenter(shown);
    fs::create_directories(dir / "FIRMA1");
    // The program folder is announced through e_cesta while the current folder is set to FIRMA1,
    // so code that opened the list relative to the current folder would miss it.
    xb::vars().declarePublic("e_cesta").value = Value::character(dir.str());
    // the lists live in the program folder even with a firm folder current
    xb::os::setDefaultFolder(dir / "FIRMA1");
    registerInstalaciaFirmy();
  }
  // The cast is unchecked: it holds only while the class registered under this name creates an
  // o_instalaciafirmy, and the registration in the constructor must have run first.
  std::shared_ptr<o_instalaciafirmy> make() {
    return std::static_pointer_cast<o_instalaciafirmy>(xb::createObject("o_instalaciafirmy"));
  }
  std::vector<xb::MemEntry> mem(const std::string& name) {
    return xb::decodeMem(xbtest::readFile(dir / name), name);
  }
};

Value C(const std::string& s) { return Value::character(s); }
Value N(double d) { return Value::number(d); }
Value L(bool b) { return Value::logical(b); }

// One firm row with every column set to something of its own.
std::vector<Value> firmRow(const std::string& adresar, int k) {
  // Values stand in the column order of firmyFields(), and k varies them: k = 1 gives zakazka
  // false, poradie 101 and nsql 1, while k = 3 gives true, 103 and 0, so rows that get mixed up
  // are noticed.
  return {C(adresar), C(k % 2 ? "A" : "B"), L(k & 1), L(k & 2), L(k & 4), L(!(k & 1)), L(true), L(false),
          L(k & 1), L(!(k & 2)), L(true), C("MARTIN,EVA " + std::to_string(k)), C("Firma č." + std::to_string(k)),
          N(100 + k), L(k & 1), N(k % 3), C("srv\\inst" + std::to_string(k)), C("sa" + std::to_string(k)),
          C("heslo&" + std::to_string(k)), L(!(k & 1)), N(k % 2), L(k & 2), L(true), L(!(k & 2))};
}

void appendFirm(xb::Cursor& c, const std::vector<Value>& row) {
  std::vector<std::pair<int, Value>> vals;
  for (size_t i = 0; i < row.size(); ++i) vals.emplace_back(int(i), row[i]);
  c.append(vals);
}

// The value as the cursor column holds it: text padded to the width.
Value padded(const Value& v, const xb::FieldDef& f) {
  if (f.type == 'C') return C(xb::padr(v.str(), f.width));
  return v;
}

}  // namespace

TEST(FirmList, MissingFileGivesAnEmptyBufferedCursorOfTheColumns) {
  Env e;
  auto& s = xb::session();
  s.createCursor("mine", xb::parseFieldList("a C(1)"));  // the caller's selected area
  e.make()->nacitajzoznam();
  // Reading selects the area of `firmy`, and the caller's own cursor must survive that.
  EXPECT_TRUE(s.used("mine"));
  xb::Cursor* c = s.cursor("firmy");
  ASSERT_TRUE(c);
  EXPECT_EQ(xb::lower(s.alias()), "firmy");
  EXPECT_EQ(c->reccount(), 0u);
  EXPECT_EQ(c->buffering(), 3);
  const char* names[] = {"ADRESAR", "DRUH",   "STREDISKO", "ZAKAZKA",    "DPH",     "SP_DAN",   "UPG",   "MZDY",
                         "MVZ",     "SKLAD",  "OBJ",       "UZIVATELIA", "FIRMA",   "PORADIE",  "AUTINDEX", "NSQL",
                         "SQLSERVER", "SQLUSER", "SQLPASS", "SQLPRIP",   "SQLTYP",  "ALK",      "LEURO", "TAT"};
  ASSERT_EQ(c->fieldCount(), 24);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(c->fields()[size_t(i)].name, names[i]) << i;
  EXPECT_EQ(c->fieldWidth("adresar"), 20);
  EXPECT_EQ(c->fieldWidth("uzivatelia"), 150);
  EXPECT_EQ(c->fieldWidth("sqlserver"), 100);
  EXPECT_EQ(c->fieldType("poradie"), 'N');
  EXPECT_EQ(c->fieldWidth("poradie"), 3);
  EXPECT_EQ(c->fieldType("sqlprip"), 'L');
  EXPECT_TRUE(e.shown->shown.empty());
}

TEST(FirmList, SaveAndReadKeepAllColumnsAndDropBlankFolders) {
  Env e;
  auto o = e.make();
  o->nacitajzoznam();
  auto& s = xb::session();
  xb::Cursor& c = s.need("firmy");
  // Of these four rows k = 1 and k = 3 should reach the file; k = 2 falls out for its blank
  // folder, and k = 4 because deleteCurrent marks the row just appended.
  appendFirm(c, firmRow("FIRMA1", 1));
  appendFirm(c, firmRow("   ", 2));
  appendFirm(c, firmRow("FIRMA3", 3));
  appendFirm(c, firmRow("FIRMA4", 4));
  c.deleteCurrent();  // a row the administration removed
  o->zapiszoznam();
  ASSERT_TRUE(s.used("firmy")) << "the cursor stays open";
  // Closed so that the rows checked further down can come from the file alone.
  s.closeAlias("firmy");

  // the file: one array `firmy` of the two kept rows, text padded to width
  auto entries = e.mem("firmy.mem");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "firmy");
  ASSERT_TRUE(entries[0].array);
  const xb::Array& a = *entries[0].array;
  ASSERT_EQ(a.rows(), 2u);
  ASSERT_EQ(a.cols(), 24u);
  const auto& f = firmyFields();
  auto r1 = firmRow("FIRMA1", 1), r3 = firmRow("FIRMA3", 3);
  for (size_t k = 0; k < 24; ++k) {
    EXPECT_TRUE(xb::sameValue(a.at(1, k + 1), padded(r1[k], f[k]))) << k;
    EXPECT_TRUE(xb::sameValue(a.at(2, k + 1), padded(r3[k], f[k]))) << k;
  }

  // read back: the same rows, column by column
  o->nacitajzoznam();
  xb::Cursor& back = s.need("firmy");
  ASSERT_EQ(back.reccount(), 2u);
  back.goTop();
  for (const auto* row : {&r1, &r3}) {
    for (size_t k = 0; k < 24; ++k)
      EXPECT_TRUE(xb::sameValue(back.get(int(k)), padded((*row)[k], f[k]))) << f[k].name;
    back.skip(1);
  }
  EXPECT_TRUE(e.shown->shown.empty());
}

TEST(FirmList, FirstFirmReplacesTheListAndClosesTheCursor) {
  Env e;
  auto o = e.make();
  o->nacitajzoznam();
  auto& s = xb::session();
  for (int k = 1; k <= 3; ++k) appendFirm(s.need("firmy"), firmRow("F" + std::to_string(k), k));
  o->zapiszoznam();
  ASSERT_EQ(e.mem("firmy.mem")[0].array->rows(), 3u);

  // The arguments fill adresar, uzivatelia, druh and firma, that is columns 1, 12, 2 and 13, so
  // their order is not the column order.
  o->zapiszoznam(C("NOVA"), C("ADMIN"), C("P"), C("Nová firma"));
  EXPECT_FALSE(s.used("firmy"));
  auto entries = e.mem("firmy.mem");
  ASSERT_EQ(entries.size(), 1u);
  const xb::Array& a = *entries[0].array;
  ASSERT_EQ(a.rows(), 1u);
  ASSERT_EQ(a.cols(), 24u);
  EXPECT_EQ(a.at(1, 1).str(), xb::padr("NOVA", 20));
  EXPECT_EQ(a.at(1, 2).str(), "P");
  EXPECT_EQ(a.at(1, 12).str(), xb::padr("ADMIN", 150));
  EXPECT_EQ(a.at(1, 13).str(), xb::padr("Nová firma", 20));
  // Columns without an argument get the blank of their type: false, 0 or spaces to the full width.
  EXPECT_FALSE(a.at(1, 3).asBool());
  EXPECT_EQ(a.at(1, 16).toDouble(), 0.0);
  EXPECT_EQ(a.at(1, 17).str(), std::string(100, ' '));

  // without any cursor open the first firm still makes the file
  fs::remove(e.dir / "firmy.mem");
  o->zapiszoznam(C("PRVA"), C("X"), C("J"), C("Prvá"));
  ASSERT_EQ(e.mem("firmy.mem")[0].array->rows(), 1u);
  EXPECT_FALSE(s.used("firmy"));
}

TEST(FirmList, ReadsAFileOfAnotherWriterAndSurvivesADamagedOne) {
  Env e;
  // A one-row list as another program writes it: typed letters with bit 7
  // set, text in Windows-1250, a column of another kind left blank.
  auto header = [](const std::string& name, char type, int lo, int hi) {
    // Builds the 32-byte header in front of a value: up to 10 bytes of name, the type letter at
    // offset 11 and two bytes at 16 and 17. For text these two hold the length including the
    // closing zero byte, low byte first, so "FIRMA1" gives 7 and 0.
    std::string h(32, '\0');
    std::memcpy(h.data(), name.data(), std::min<size_t>(name.size(), 10));
    h[11] = type;
    h[16] = char(lo);
    h[17] = char(hi);
    return h;
  };
  auto chr = [&](const std::string& cp1250) {
    return header("FIRMY", char('C' | 0x80), int((cp1250.size() + 1) & 0xFF), int((cp1250.size() + 1) >> 8)) +
           cp1250 + '\0';
  };
  auto logical = [&](bool b) { return header("FIRMY", 'L', 1, 0) + char(b ? 1 : 0); };
  auto number = [&](double d, int w) {
    std::string v(8, '\0');
    std::memcpy(v.data(), &d, 8);
    return header("FIRMY", 'N', w, 0) + v;
  };
  // The length 4 is needed because the literal contains zero bytes and would otherwise end at the
  // first one. Read low byte first, it says 1 row and 0x18 = 24 columns.
  std::string bytes = header("FIRMY", 'A', 0, 0) + std::string("\x01\x00\x18\x00", 4);
  bytes += chr("FIRMA1") + chr("P");
  for (int i = 0; i < 9; ++i) bytes += logical(i == 0);
  // In Windows-1250 0xE1 is á and 0x8A is Š; the cursor must return both as UTF-8.
  bytes += chr("ADMIN") + chr("Stavebn\xE1 \x8A") + number(7, 3) + logical(false) + number(2, 1);
  bytes += chr("SRV\\SQL") + chr("sa") + chr("tajne") + logical(true) + number(0, 1);
  bytes += logical(false) + chr("oops") + logical(true);  // leuro holds text
  bytes += '\x1A';
  // The name is in capitals here but small in the save test, so on a case-sensitive file system
  // the reader has to find either spelling.
  xbtest::writeFile(e.dir / "FIRMY.MEM", bytes);

  auto o = e.make();
  o->nacitajzoznam();
  xb::Cursor& c = xb::session().need("firmy");
  ASSERT_EQ(c.reccount(), 1u);
  c.goTop();
  EXPECT_EQ(c.get("adresar").str(), xb::padr("FIRMA1", 20));
  EXPECT_TRUE(c.get("stredisko").asBool());
  EXPECT_FALSE(c.get("zakazka").asBool());
  EXPECT_EQ(c.get("firma").str(), xb::padr("Stavebná Š", 20));
  EXPECT_EQ(c.get("poradie").toDouble(), 7.0);
  EXPECT_EQ(c.get("nsql").toDouble(), 2.0);
  EXPECT_EQ(xb::alltrim(c.get("sqlserver").str()), "SRV\\SQL");
  EXPECT_EQ(xb::alltrim(c.get("sqlpass").str()), "tajne");
  EXPECT_TRUE(c.get("sqlprip").asBool());
  // Text in a logical column gives false, and tat after it is still read correctly, so a value of
  // the wrong kind costs just its own column.
  EXPECT_FALSE(c.get("leuro").asBool());
  EXPECT_TRUE(c.get("tat").asBool());
  EXPECT_TRUE(e.shown->shown.empty());

  // a damaged file: an empty cursor and a message that names no secret
  xbtest::writeFile(e.dir / "FIRMY.MEM", bytes.substr(0, bytes.size() / 2));
  o->nacitajzoznam();
  // The cursor of the first read was still open with one row, so a count of zero also shows that
  // old rows do not linger when the new read fails.
  EXPECT_EQ(xb::session().need("firmy").reccount(), 0u);
  ASSERT_EQ(e.shown->shown.size(), 1u);
  EXPECT_EQ(e.shown->shown[0].text.find("tajne"), std::string::npos);
  // in the program's language, naming the file
  EXPECT_NE(xb::lower(e.shown->shown[0].text).find("firmy.mem"), std::string::npos) << e.shown->shown[0].text;
  EXPECT_NE(e.shown->shown[0].text.find("poškodený"), std::string::npos) << e.shown->shown[0].text;
  EXPECT_EQ(e.shown->shown[0].text.find("memory file"), std::string::npos) << e.shown->shown[0].text;
}

TEST(FirmList, MethodsAndPropertiesByName) {
  Env e;
  ASSERT_TRUE(xb::classRegistered("O_INSTALACIAFIRMY"));
  auto o = xb::createObject("o_instalaciafirmy");
  EXPECT_TRUE(o->get("lencrypt").asBool());
  EXPECT_EQ(o->get("npocmiestskl").toDouble(), 6.0);
  o->call("zapiszoznam", {C("FIRMA1"), C("ADMIN"), C("P"), C("Firma 1")});
  o->call("nacitajzoznam");
  xb::Cursor& c = xb::session().need("firmy");
  ASSERT_EQ(c.reccount(), 1u);
  c.goTop();
  EXPECT_EQ(xb::alltrim(c.get("firma").str()), "Firma 1");
  // No user file has been written at this point, yet the application cursor must still open.
  o->call("nacitajuser", {C("S")});
  EXPECT_TRUE(xb::session().used("aplogin"));
}
