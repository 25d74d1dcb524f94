#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "xbase/testing/testing.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/memfile.h"
#include "xbase/vars/vars.h"

using namespace xb;
namespace fs = std::filesystem;

namespace {

using xbtest::TempDir;
using xbtest::readFile;
using xbtest::writeFile;

std::string unhex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(char(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

int32_t jd(int y, int m, int d) { return julianFromYmd(y, m, d); }

// The firm list: 3 rows of the 24 columns in their types (text, logical, numbers).
void makeFirmy() {
  auto& a = *vars().declarePublicArray("firmy", 3, 24).array;
  for (size_t r = 1; r <= 3; ++r) {
    a.at(r, 1) = Value::character("FIRMA" + std::to_string(r));
    a.at(r, 2) = Value::character("A");
    for (size_t c : {3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 20, 22, 23, 24}) a.at(r, c) = Value::logical((r + c) % 2 == 0);
    a.at(r, 12) = Value::character("Anna, Ďuro, Šimon");
    a.at(r, 13) = Value::character("Firma č. " + std::to_string(r));
    a.at(r, 14) = Value::number(double(r), 3, 0);
    a.at(r, 16) = Value::number(r == 2 ? 2 : 1, 1, 0);
    a.at(r, 17) = Value::character(r == 2 ? "srv\\inst" : "");
    a.at(r, 18) = Value::character("sa");
    a.at(r, 19) = Value::character("pw");
    a.at(r, 21) = Value::number(0, 1, 0);
  }
}

}  // namespace

TEST(MemFile, RoundTripIntoFreshRuntime) {
  TempDir dir;
  std::string longText;
  for (int i = 0; i < 5000; ++i) longText += char('a' + i % 26);
  longText.replace(10, 1, "ž");  // one multibyte character: 5,000 characters, 5,001 bytes
  int64_t stamp = datetimeFrom(jd(2026, 12, 21), (13 * 3600 + 5 * 60 + 9) * 1000);
  {
    RuntimeScope scope;
    makeFirmy();
    auto& v = vars();
    v.assign("ctext", Value::character(longText));
    v.assign("dday", Value::date(jd(2026, 12, 21)));
    v.assign("dempty", Value::date(0));
    v.assign("tstamp", Value::datetime(stamp));
    v.assign("ypay", Value::currency(-1234567));  // -123.4567
    v.assign("lok", Value::logical(true));
    v.assign("nprice", Value::number(-12.345, 10, 3));
    v.assign("uzivatelia_vsetci", Value::character("long name"));  // over 10 characters
    saveMem(dir.str("all"));  // ".mem" is added
  }
  ASSERT_TRUE(fs::exists(dir.str("all.mem")));
  RuntimeScope scope;
  auto& v = vars();
  v.assign("kept", Value::number(1));
  restoreMem(dir.str("all.mem"), true);
  EXPECT_EQ(v.get("kept").toDouble(), 1);  // ADDITIVE keeps what was there
  EXPECT_EQ(v.get("ctext").str(), longText);
  EXPECT_EQ(v.get("dday").julian(), jd(2026, 12, 21));
  EXPECT_EQ(v.get("dempty").kind(), Kind::Date);
  EXPECT_EQ(v.get("dempty").julian(), 0);
  EXPECT_EQ(v.get("tstamp").kind(), Kind::DateTime);
  EXPECT_EQ(v.get("tstamp").dtMs(), stamp);
  EXPECT_EQ(v.get("ypay").kind(), Kind::Currency);
  EXPECT_EQ(v.get("ypay").asInt(), -1234567);
  EXPECT_TRUE(v.get("lok").asBool());
  EXPECT_EQ(v.get("nprice").toDouble(), -12.345);
  EXPECT_EQ(v.get("nprice").width(), 10);
  EXPECT_EQ(v.get("nprice").decimals(), 3);
  EXPECT_EQ(v.get("uzivatelia_vsetci").str(), "long name");
  Array& f = v.array("firmy");
  EXPECT_EQ(f.rows(), 3u);
  EXPECT_EQ(f.cols(), 24u);
  RuntimeScope original;
  makeFirmy();
  EXPECT_TRUE(sameArray(vars().array("firmy"), f));
}

TEST(MemFile, SaveLikeAndExceptAndRestoreReplaces) {
  TempDir dir;
  RuntimeScope scope;
  auto& v = vars();
  v.assign("dexpzak1", Value::number(1));
  v.assign("dexpzak2", Value::character("b"));
  v.assign("other", Value::logical(true));
  v.assign("o", Value::object(nullptr));  // a null object reference is not saved either
  saveMem(dir.str("dexp.mem"), "dexp*");
  saveMem(dir.str("rest.mem"), "dexp*", true);
  auto names = [](const std::vector<MemEntry>& es) {
    std::vector<std::string> n;
    for (auto& e : es) n.push_back(e.name);
    return n;
  };
  EXPECT_EQ(names(decodeMem(readFile(dir.str("dexp.mem")))), (std::vector<std::string>{"dexpzak1", "dexpzak2"}));
  EXPECT_EQ(names(decodeMem(readFile(dir.str("rest.mem")))), (std::vector<std::string>{"other"}));

  v.assign("dexpzak1", Value::number(99));
  {
    Frame routine;
    restoreMem(dir.str("dexp"));  // without ADDITIVE: the frame's own variables go, the public gets the value
    EXPECT_EQ(v.get("dexpzak1").toDouble(), 1);
  }
  EXPECT_EQ(v.get("dexpzak1").toDouble(), 1);  // it was a public: it stays
  v.release("dexpzak2");
  {
    Frame routine;
    restoreMem(dir.str("dexp"), true);
    EXPECT_EQ(v.get("dexpzak2").str(), "b");  // not visible before: a private of the routine
  }
  EXPECT_FALSE(v.exists("dexpzak2"));
  restoreMem(dir.str("rest"));  // at the top level every public goes first
  EXPECT_FALSE(v.exists("dexpzak1"));
  EXPECT_TRUE(v.get("other").asBool());
}

TEST(MemFile, BytesOfTheLayout) {
  // Each variable: 32-byte header (name NUL-padded in bytes 0-10, upper case;
  // type letter in byte 11; length/width in 16, high length/decimals in 17),
  // then the value; an array adds rows and columns (u16 LE each) and its
  // elements in row order; the file ends with 0x1A.
  const std::string expected = unhex(
      "4e414d4500000000000000430000000003000000000000000000000000000000"  // NAME, C, length 3
      "8a780050524943450000000000004e0000000005020000000000000000000000"  // "Šx\0" (1250), PRICE N 5.2
      "00000000000000000029404f4b0000000000000000004c000000000100000000"  // 12.5 as double LE, OK L
      "0000000000000000000000014441590000000000000000440000000008000000"  // .T., DAY D
      "000000000000000000000000000000802cb442414e4f4e450000000000000044"  // 2451545.0, NONE D
      "00000000080000000000000000000000000000007dc39425ad49b25450415900"  // 1e100 = blank date, PAY
      "0000000000000059000000000804000000000000000000000000000040e20100"  // Y, int64 123456
      "0000000047524944000000000000004100000000000000000000000000000000"  // GRID A
      "000000000200010047524944000000000000004c000000000100000000000000"  // 2 rows, 1 column; element L
      "0000000000000000004752494400000000000000430000000002000000000000"  // .F.; element C length 2
      "00000000000000000061001a");                                        // "a\0", end of file
  std::vector<MemEntry> es(7);
  es[0] = {"name", Value::character("Šx"), nullptr};
  es[1] = {"price", Value::number(12.5, 5, 2), nullptr};
  es[2] = {"ok", Value::logical(true), nullptr};
  es[3] = {"day", Value::date(jd(2000, 1, 1)), nullptr};
  es[4] = {"none", Value::date(0), nullptr};
  es[5] = {"pay", Value::currency(123456), nullptr};
  es[6] = {"grid", Value(), std::make_shared<Array>(2, 1)};
  es[6].array->at(2, 1) = Value::character("a");
  RuntimeScope scope;
  EXPECT_EQ(encodeMem(es), expected);
  auto back = decodeMem(expected);
  ASSERT_EQ(back.size(), 7u);
  EXPECT_EQ(back[0].value.str(), "Šx");
  EXPECT_EQ(back[3].value.julian(), jd(2000, 1, 1));
  EXPECT_EQ(back[4].value.julian(), 0);
  EXPECT_TRUE(sameArray(*back[6].array, *es[6].array));

  // Some other xBase writers add 0x80 to the type byte; such files read too.
  std::string clipper = expected.substr(0, 32 + 3) + "\x1a";
  clipper[11] = char(0xC3);
  EXPECT_EQ(decodeMem(clipper).at(0).value.str(), "Šx");
}

TEST(MemFile, LongStringsAndNamesUseTheExtendedForms) {
  RuntimeScope scope;
  std::string big(70000, 'x');
  std::vector<MemEntry> es{{"a_very_long_name", Value::character(big), nullptr}};
  std::string bytes = encodeMem(es);
  // The name field is empty, its length and text follow the header; the
  // value's type is 'H' with a 32-bit length (value bytes and NUL).
  EXPECT_EQ(bytes.substr(0, 11), std::string(11, '\0'));
  EXPECT_EQ(bytes[11], 'H');
  EXPECT_EQ(bytes.substr(32, 2), std::string("\x10\x00", 2));
  EXPECT_EQ(bytes.substr(34, 16), "A_VERY_LONG_NAME");
  EXPECT_EQ(bytes.substr(50, 4), std::string("\x71\x11\x01\x00", 4));  // 70001
  EXPECT_EQ(bytes.size(), 54u + 70001u + 1u);
  auto back = decodeMem(bytes);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].name, "a_very_long_name");
  EXPECT_EQ(back[0].value.str(), big);
}

TEST(MemFile, DamagedFileChangesNothing) {
  TempDir dir;
  RuntimeScope scope;
  auto& v = vars();
  makeFirmy();
  v.assign("dday", Value::date(jd(2026, 1, 2)));
  v.assign("ctext", Value::character("text"));
  saveMem(dir.str("good.mem"));
  std::string good = readFile(dir.str("good.mem"));

  v.release("firmy");
  v.assign("ctext", Value::character("changed"));
  // Every cut of the file, and a few damaged bytes, are refused as a whole.
  std::vector<std::string> bad;
  for (size_t n = 0; n < good.size(); n += (n < 200 ? 1 : 37)) bad.push_back(good.substr(0, n));
  std::string badType = good;
  badType[11] = 'Z';
  bad.push_back(badType);
  std::string hugeArray = good;
  hugeArray[32] = '\xff';
  hugeArray[33] = '\xff';
  hugeArray[34] = '\xff';
  bad.push_back(hugeArray);
  for (const auto& b : bad) {
    writeFile(dir.str("bad.mem"), b);
    try {
      restoreMem(dir.str("bad.mem"));
      ADD_FAILURE() << "restored a damaged file of " << b.size() << " bytes";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), err::NotAMemFile);
    }
    ASSERT_FALSE(v.exists("firmy"));
    ASSERT_EQ(v.get("ctext").str(), "changed");
  }
  try {
    restoreMem(dir.str("missing"));
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::FileNotFound);
  }
  EXPECT_EQ(v.get("ctext").str(), "changed");
}

TEST(MemFile, FailedSaveKeepsThePreviousFile) {
  TempDir dir;
  RuntimeScope scope;
  vars().assign("x", Value::number(1));
  saveMem(dir.str("keep.mem"));
  std::string before = readFile(dir.str("keep.mem"));
  // A value the format cannot hold fails before anything is written.
  std::vector<MemEntry> tooWide{{"w", Value(), std::make_shared<Array>(1, 70000)}};
  EXPECT_THROW(saveMemEntries(dir.str("keep.mem"), tooWide), Error);
  EXPECT_EQ(readFile(dir.str("keep.mem")), before);
  // A folder that does not exist: error 1705, nothing created.
  try {
    saveMem(dir.str("nofolder/keep.mem"));
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::FileAccessDenied);
  }
  // No temporary file is left beside the good one.
  size_t files = 0;
  for (auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}
