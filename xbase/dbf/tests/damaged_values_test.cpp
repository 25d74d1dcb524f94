// Field bytes no engine writes: a datetime whose day or time lies outside
// the calendar reads as damage naming the field and the record; doubles
// holding infinity or NaN read as such (showing them is the formatter's job).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include "test_support.h"
#include "xbase/dbf/table.h"
#include "xbase/text/numbers.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

using namespace xb;
using namespace xb::dbf;
using xb::dbf::testing::readFile;
using xb::dbf::testing::ScratchDir;
using xb::dbf::testing::writeFile;

namespace {

// A table of CODE C(4), STAMP T, DBL B with two records; returns the offset
// of record 2's STAMP bytes in the file.
size_t makeTable(const std::string& path) {
  TableDef d;
  d.fields = {field("CODE", 'C', 4), field("STAMP", 'T'), field("DBL", 'B', 8, 2)};
  auto t = Table::create(path, d);
  for (int i = 0; i < 2; ++i) {
    Record r = t->blank();
    r.set(0, Value::character("r" + std::to_string(i + 1)));
    r.set(1, Value::datetime(datetimeFrom(julianFromYmd(2024, 1, 2), 3600000)));
    r.set(2, Value::number(1.5));
    t->append(r);
  }
  t->close();
  std::string b = readFile(path);
  size_t hlen = size_t(uint8_t(b[8]) | uint8_t(b[9]) << 8);
  size_t rlen = size_t(uint8_t(b[10]) | uint8_t(b[11]) << 8);
  return hlen + rlen + 1 + 4;
}

void putLe32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(v >> (8 * i));
}

}  // namespace

TEST(DamagedValues, DatetimeOutOfTheCalendarIsDamageNamingFieldAndRecord) {
  RuntimeScope rs;
  ScratchDir d;
  std::string path = d.path("t.dbf");
  size_t at = makeTable(path);
  const std::string good = readFile(path);
  struct Case {
    uint32_t day, ms;
  } cases[] = {{0x7FFFFFFF, 0}, {0x80000000, 5}, {5373485, 0}, {2460000, 86400000}, {2460000, 0xFFFFFFFF}, {0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.day) + "/" + std::to_string(c.ms));
    std::string b = good;
    putLe32(b, at, c.day);
    putLe32(b, at + 4, c.ms);
    writeFile(path, b);
    auto t = Table::open(path, OpenMode::ReadOnly);
    EXPECT_EQ(t->get(1, "STAMP").dtMs(), datetimeFrom(julianFromYmd(2024, 1, 2), 3600000));
    try {
      t->get(2, "STAMP");
      ADD_FAILURE() << "read";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), err::TableCorrupt);
      EXPECT_NE(e.text().find("STAMP"), std::string::npos) << e.text();
      EXPECT_NE(e.text().find("record 2"), std::string::npos) << e.text();
    }
  }
  // The last day of the calendar and the empty datetime still read.
  std::string b = good;
  putLe32(b, at, 5373484);
  putLe32(b, at + 4, 86399999);
  writeFile(path, b);
  EXPECT_EQ(Table::open(path, OpenMode::ReadOnly)->get(2, "STAMP").dtMs(), int64_t(5373484) * kMsPerDay + 86399999);
  putLe32(b, at, 0);
  putLe32(b, at + 4, 0);
  writeFile(path, b);
  EXPECT_EQ(Table::open(path, OpenMode::ReadOnly)->get(2, "STAMP").dtMs(), 0);
}

TEST(DamagedValues, DoublesHoldingInfinityOrNanReadAsThey) {
  RuntimeScope rs;
  ScratchDir d;
  std::string path = d.path("t.dbf");
  size_t at = makeTable(path) + 8;  // DBL follows STAMP
  std::string b = readFile(path);
  double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  std::memcpy(b.data() + at, &inf, 8);
  writeFile(path, b);
  EXPECT_TRUE(std::isinf(Table::open(path, OpenMode::ReadOnly)->get(2, "DBL").toDouble()));
  std::memcpy(b.data() + at, &nan, 8);
  writeFile(path, b);
  Value v = Table::open(path, OpenMode::ReadOnly)->get(2, "DBL");
  EXPECT_TRUE(std::isnan(v.toDouble()));
  EXPECT_EQ(v.decimals(), 2);
  // `?` shows either as asterisks across the number's width.
  EXPECT_EQ(numberDisplay(v), std::string(13, '*'));
  EXPECT_EQ(transform(v, "999.99"), "******");
}
