// Tables written by another engine read back exactly as their manifest lists.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "test_support.h"
#include "xbase/dbf/table.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"

using namespace xb;
using namespace xb::dbf;
using xb::dbf::testing::ScratchDir;
using json = nlohmann::json;

namespace {

const json& manifest() {
  static json m = json::parse(std::ifstream(xb::dbf::testing::fixtureDir() + "/manifest.json"));
  return m;
}
const json& tableEntry(const std::string& name) {
  for (const auto& t : manifest()["tables"])
    if (t["name"] == name) return t;
  throw std::runtime_error("no table " + name);
}

std::string base64(const std::string& in) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t n = uint32_t(uint8_t(in[i])) << 16 | uint32_t(uint8_t(in[i + 1])) << 8 | uint8_t(in[i + 2]);
    out += a[n >> 18], out += a[(n >> 12) & 63], out += a[(n >> 6) & 63], out += a[n & 63];
  }
  if (i + 1 == in.size()) {
    uint32_t n = uint32_t(uint8_t(in[i])) << 16;
    out += a[n >> 18], out += a[(n >> 12) & 63], out += "==";
  } else if (i + 2 == in.size()) {
    uint32_t n = uint32_t(uint8_t(in[i])) << 16 | uint32_t(uint8_t(in[i + 1])) << 8;
    out += a[n >> 18], out += a[(n >> 12) & 63], out += a[(n >> 6) & 63], out += '=';
  }
  return out;
}

std::string dateText(int32_t jd) {
  if (jd == 0) return "";
  Ymd d = ymdFromJulian(jd);
  char b[16];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d", d.year, d.month, d.day);
  return b;
}
std::string datetimeText(int64_t ms) {
  if (ms == 0) return "";
  int64_t s = datetimeMs(ms) / 1000;
  char b[32];
  std::snprintf(b, sizeof b, "%sT%02d:%02d:%02d", dateText(datetimeDay(ms)).c_str(), int(s / 3600), int(s / 60 % 60), int(s % 60));
  return b;
}

// Compares one field value with the manifest's notation; returns "" when equal.
std::string compareValue(const FieldDef& f, const Value& v, const json& want) {
  if (want.is_null()) return v.isNull() ? "" : "expected null";
  if (v.isNull()) return "unexpected null";
  switch (f.type) {
    case 'C': case 'V': return v.str() == want.get<std::string>() ? "" : "text '" + v.str() + "'";
    case 'Q': case 'W': return base64(v.str()) == want.get<std::string>() ? "" : "bytes differ";
    case 'M':
      if (f.binary) return base64(v.str()) == want.get<std::string>() ? "" : "binary memo differs";
      return v.str() == want.get<std::string>() ? "" : "memo '" + v.str().substr(0, 40) + "'";
    case 'N': case 'F': case 'B': {
      double w = want.get<double>(), d = v.toDouble();
      if (d != w || std::signbit(d) != std::signbit(w)) return "number " + std::to_string(d);
      return "";
    }
    case 'I': return v.asInt() == want.get<int64_t>() ? "" : "integer " + std::to_string(v.asInt());
    case 'D': return dateText(v.julian()) == want.get<std::string>() ? "" : "date " + dateText(v.julian());
    case 'T': return datetimeText(v.dtMs()) == want.get<std::string>() ? "" : "datetime " + datetimeText(v.dtMs());
    case 'L': return v.asBool() == want.get<bool>() ? "" : "logical";
    default: return "type not compared";
  }
}

void checkHeaderAndFields(Table& t, const json& e) {
  const json& h = e["header"];
  EXPECT_EQ(t.header().version, h["version"].get<int>());
  EXPECT_EQ(t.recordCount(), h["record_count"].get<uint32_t>());
  EXPECT_EQ(t.header().headerLength, h["header_length"].get<int>());
  EXPECT_EQ(t.header().recordLength, h["record_length"].get<int>());
  EXPECT_EQ(t.header().codepageMark, h["codepage_byte_29"].get<int>());
  EXPECT_EQ(t.header().year, 2000 + h["last_update_bytes"][0].get<int>());
  size_t vi = 0;
  for (const auto& jf : e["fields"]) {
    if (jf["type"] == "0") continue;
    ASSERT_LT(vi, t.fields().size());
    const FieldDef& f = t.fields()[vi++];
    EXPECT_EQ(f.name, jf["name"].get<std::string>());
    EXPECT_EQ(std::string(1, f.type), jf["type"].get<std::string>());
    EXPECT_EQ(f.offset, jf["offset"].get<int>());
    EXPECT_EQ(f.width, jf["width"].get<int>());
    EXPECT_EQ(f.decimals, jf["decimals"].get<int>());
    if (jf.contains("autoinc_next")) {
      EXPECT_TRUE(f.autoinc);
      EXPECT_EQ(f.autoincNext, jf["autoinc_next"].get<int>());
      EXPECT_EQ(f.autoincStep, jf["autoinc_step"].get<int>());
    }
    EXPECT_EQ(f.nullBit, jf.value("null_bit", -1)) << f.name;
    EXPECT_EQ(f.lengthBit, jf.value("length_bit", -1)) << f.name;
  }
  EXPECT_EQ(vi, t.fields().size());
}

void checkRow(Table& t, const json& row) {
  uint32_t recno = row["recno"].get<uint32_t>();
  Record r = t.read(recno);
  EXPECT_EQ(r.deleted(), row["deleted"].get<bool>()) << "record " << recno;
  for (size_t i = 0; i < t.fields().size(); ++i) {
    const FieldDef& f = t.fields()[i];
    std::string diff = compareValue(f, r.field(int(i)), row["values"][f.name]);
    EXPECT_EQ(diff, "") << "record " << recno << " field " << f.name;
  }
}

}  // namespace

class Fixtures : public ::testing::TestWithParam<const char*> {};

TEST_P(Fixtures, EveryRecordReadsBackAsTheManifestLists) {
  RuntimeScope scope;
  ScratchDir d;
  std::string name = GetParam();
  const json& e = tableEntry(name);
  for (const auto& f : e["files"]) d.copyFixture(f.get<std::string>());
  auto t = Table::open(d.path(name + ".dbf"), OpenMode::Shared);
  checkHeaderAndFields(*t, e);
  ASSERT_EQ(e["rows"].size(), t->recordCount());
  for (const auto& row : e["rows"]) checkRow(*t, row);
}

INSTANTIATE_TEST_SUITE_P(PeerFiles, Fixtures, ::testing::Values("vfp_types", "fox2", "foxbase"));

TEST(Fixtures, StructuralIndexWithoutOpenerRefusesWrites) {
  RuntimeScope scope;
  ScratchDir d;
  d.copyFixture("fox2.dbf"), d.copyFixture("fox2.fpt"), d.copyFixture("fox2.cdx");
  auto t = Table::open(d.path("fox2.dbf"), OpenMode::Exclusive);
  EXPECT_FALSE(t->cdxPath().empty());
  EXPECT_EQ(t->indexHook(), nullptr);
  try {
    t->appendBlank();
    FAIL() << "append must be refused";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 111);
    EXPECT_NE(e.text().find("reading only"), std::string::npos);
  }
  EXPECT_EQ(t->recordCount(), 50u);
}

TEST(Fixtures, BigTableFollowsItsRowRule) {
  RuntimeScope scope;
  ScratchDir d;
  std::string cmd = "tar -xJf " + xb::dbf::testing::fixtureDir() + "/vfp_big.tar.xz -C " + d.dir();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const json& e = tableEntry("vfp_big");
  auto t = Table::open(d.path("vfp_big.dbf"), OpenMode::ReadOnly);
  checkHeaderAndFields(*t, e);
  for (const auto& row : e["sample_rows"]) checkRow(*t, row);
  int32_t d2020 = julianFromYmd(2020, 1, 1), d2022 = julianFromYmd(2022, 1, 1);
  int64_t t2024 = datetimeFrom(julianFromYmd(2024, 1, 1), 0);
  auto pairs = [](uint32_t k) {  // (k, 0xA5) k times
    std::string s;
    for (uint32_t i = 0; i < k; ++i) s += char(k), s += char(0xA5);
    return s;
  };
  Record r;
  for (uint32_t n = 1; n <= 20000; ++n) {
    ASSERT_TRUE(t->tryRead(n, r));
    char code[16];
    std::snprintf(code, sizeof code, "C%09u", (n * 7919) % 20000);
    bool ok = r.deleted() == (n % 1000 == 0) && r.field("ID").asInt() == n && r.field("CODE").str() == code &&
              r.field("NUM").toDouble() == ((double((n * 37) % 4001) - 2000) / 4) &&
              r.field("N10_3").toDouble() == double(n % 100) / 8 - 5 && r.field("FLT").toDouble() == double(n % 64) / 16 &&
              r.field("DBL").toDouble() == double(n % 50) * 0.5 - 10 &&
              r.field("DDATE").julian() == (n % 500 == 0 ? 0 : d2020 + int32_t(n % 60)) &&
              r.field("TSTAMP").dtMs() == (n % 400 == 0 ? 0 : t2024 + int64_t(n % 96) * 900000) &&
              r.field("FLAG").asBool() == (n % 3 == 0) && r.field("INUM").asInt() == int64_t(n % 10) * 1000 - 5000 &&
              r.field("VC").str() == "v" + std::to_string(n) &&
              r.field("VB").str() == pairs(n % 7) &&
              (n % 7 == 0 ? r.field("OPTC").isNull() : (r.field("OPTC").str().substr(0, std::to_string(n).size() + 1) == "o" + std::to_string(n))) &&
              (n % 5 == 0 ? r.field("OPTD").isNull() : (r.field("OPTD").julian() == d2022 + int32_t(n % 28)));
    ASSERT_TRUE(ok) << "record " << n;
  }
}
