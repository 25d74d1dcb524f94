// Tables made here: layout bytes, every field type, the width and rounding
// rules, memos, PACK/ZAP/ALTER, and damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "test_support.h"
#include "xbase/dbf/table.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

using namespace xb;
using namespace xb::dbf;
using xb::dbf::testing::readFile;
using xb::dbf::testing::ScratchDir;
using xb::dbf::testing::tagged;
using xb::dbf::testing::writeFile;

namespace {

// Builds 18 fields: 17 in the list and BNOTE after it. The layout test computes offsets from that
// number, so a field added here changes its header length and the place of _NullFlags. ID counts
// from 10 in steps of 5, which is why the first two appended records hold 10 and 15.
TableDef allTypes() {
  TableDef d;
  FieldDef id = field("ID", 'I');
  id.autoinc = true;
  id.autoincNext = 10;
  id.autoincStep = 5;
  d.fields = {id,
              field("CODE", 'C', 8),
              field("AMOUNT", 'N', 10, 2),
              field("RATE", 'F', 8, 3),
              field("DBL", 'B', 8, 2),
              field("PRICE", 'Y'),
              field("DDATE", 'D'),
              field("STAMP", 'T'),
              field("OK", 'L'),
              field("NOTE", 'M'),
              field("PIC", 'G'),
              field("BLOB", 'W'),
              field("VC", 'V', 10),
              field("VB", 'Q', 6),
              field("OPTC", 'C', 5, 0, true),
              field("OPTN", 'N', 6, 1, true),
              field("OPTV", 'V', 4, 0, true)};
  // A binary memo must return its bytes untranslated; the round-trip test puts 1A 00 0D 0A FF in
  // it and compares all five.
  FieldDef bm = field("BNOTE", 'M');
  bm.binary = true;
  d.fields.push_back(bm);
  return d;
}

int32_t jd(int y, int m, int d) { return julianFromYmd(y, m, d); }

}  // namespace

TEST(Table, CreatesTheVfpLayoutWithFlagsMarkBacklinkAndEofMark) {
  RuntimeScope scope;
  // The header stores the date of the last update, so the clock is fixed to make its three bytes
  // predictable: 2026 gives 26 (0x1A), then month 3 and day 7.
  rt().clock.setFixed(datetimeFrom(jd(2026, 3, 7), 0));
  ScratchDir d;
  auto t = Table::create(d.path("t.dbf"), allTypes());
  t->appendBlank();
  t->close();
  std::string b = readFile(d.path("t.dbf"));
  ASSERT_GT(b.size(), 32u);
  EXPECT_EQ(uint8_t(b[0]), 0x32);                                  // varchar present
  EXPECT_EQ(std::string(b.data() + 1, 3), std::string("\x1a\x03\x07", 3));  // 26-03-07
  EXPECT_EQ(uint8_t(b[4]), 1);
  EXPECT_EQ(uint8_t(b[28]), 0x02);  // memo
  EXPECT_EQ(uint8_t(b[29]), 0xC8);  // Windows-1250
  // Both lengths are little-endian 16-bit numbers: the header length at offset 8, the record
  // length at offset 10.
  uint16_t hlen = uint16_t(uint8_t(b[8]) | uint8_t(b[9]) << 8);
  uint16_t rlen = uint16_t(uint8_t(b[10]) | uint8_t(b[11]) << 8);
  size_t nfields = 18 + 1;  // _NullFlags
  // 32 bytes of fixed header, 19 descriptors of 32 bytes, the 0x0D mark and the 263-byte backlink
  // area: 32 + 608 + 1 + 263 = 904.
  EXPECT_EQ(hlen, 32 + 32 * nfields + 1 + 263);
  EXPECT_EQ(uint8_t(b[32 + 32 * nfields]), 0x0D);
  EXPECT_EQ(std::string(b.data() + 32 + 32 * nfields + 1, 263), std::string(263, '\0'));
  // One record and the closing 0x1A follow the header, with nothing after them.
  EXPECT_EQ(b.size(), size_t(hlen) + rlen + 1);
  EXPECT_EQ(b.back(), '\x1A');
  // _NullFlags: 3 length bits (VC, VB, OPTV) + 3 null bits = one byte, flagged system.
  const char* nf = b.data() + 32 + 32 * 18;
  // The name sits at the start of its descriptor and must end in a zero byte for this comparison
  // to stop. The checks below read the type at offset 11, the width at 16 and the flags at 18.
  EXPECT_STREQ(nf, "_NullFlags");
  EXPECT_EQ(nf[11], '0');
  EXPECT_EQ(uint8_t(nf[16]), 1);
  EXPECT_EQ(uint8_t(nf[18]), 0x01);
  // The autoincrement field: flag 0x0C, next value after one append, step.
  const char* idf = b.data() + 32;
  EXPECT_EQ(uint8_t(idf[18]), 0x0C);
  // The append used up 10, so the stored next value is 10 + 5 = 15. Only the low byte is looked
  // at, which is enough for numbers this small.
  EXPECT_EQ(uint8_t(idf[19]), 15);
  EXPECT_EQ(uint8_t(idf[23]), 5);
  // A member table keeps the path of its container in the backlink; a
  // container itself carries flag 0x04.
  TableDef member;
  member.fields = {field("X", 'C', 1)};
  member.backlink = "..\\data\\firma.dbc";
  Table::create(d.path("member.dbf"), member)->close();
  EXPECT_EQ(Table::open(d.path("member.dbf"))->header().backlink, "..\\data\\firma.dbc");
  EXPECT_EQ(Table::open(d.path("member.dbf"))->header().flags, 0x00);
  TableDef container = member;
  container.backlink.clear();
  container.container = true;
  // The memo field adds flag 0x02 to the container's 0x04, hence the 0x06 expected below.
  container.fields.push_back(field("PROPERTY", 'M'));
  Table::create(d.path("firma.dbc"), container)->close();
  EXPECT_EQ(Table::open(d.path("firma.dbc"))->header().flags, 0x06);
  EXPECT_TRUE(Table::open(d.path("firma.dbc"))->definition().container);
  // The memo file of a .dbc takes the extension .dct, not .fpt.
  EXPECT_EQ(Table::open(d.path("firma.dbc"))->memoPath(), d.path("firma.dct"));
  std::string memo = readFile(d.path("t.fpt"));
  // A blank record writes no memo, so the memo file is still just its 512-byte header. Its numbers
  // are big-endian, so the low bytes are at offsets 3 and 7.
  ASSERT_EQ(memo.size(), 512u);
  EXPECT_EQ(uint8_t(memo[3]), 8);   // next free block = first block (512 / 64)
  EXPECT_EQ(uint8_t(memo[7]), 64);  // block size
}

TEST(Table, EveryFieldTypeRoundTripsWithNullsAndMemos) {
  RuntimeScope scope;
  ScratchDir d;
  std::string bigText;
  // 200 lines make a memo that spans many 64-byte blocks, with accented letters that have to pass
  // through the code page and back.
  for (int i = 0; i < 200; ++i) bigText += tagged("Riadok ", i) + ": účet ďaleko\r\n";
  std::string allBytes;
  for (int i = 0; i < 256; ++i) allBytes += char(i);
  {
    // The table lives only in this block and is never closed by hand: its destruction has to leave
    // both records and their memos on disk for the reopen below.
    auto t = Table::create(d.path("t.dbf"), allTypes());
    Record r = t->blank();
    // The limit counts characters of the table's code page, not bytes of the source text: "Žltý
    // kôň" is 8 characters and is kept whole, though it takes 12 bytes in UTF-8.
    r.set("CODE", Value::character("Žltý kôň kúpil"));  // cut to 8 characters
    r.set("AMOUNT", Value::number(-1234.565));
    r.set("RATE", Value::number(3.14159));
    r.set("DBL", Value::number(-0.0));
    r.set("PRICE", Value::currency(-12345678));
    r.set("DDATE", Value::date(jd(2024, 2, 29)));
    // 86399000 ms is 23:59:59, the last whole second of the day, where a rounding slip would move
    // the value into the next date.
    r.set("STAMP", Value::datetime(datetimeFrom(jd(1999, 12, 31), 86399000)));
    r.set("OK", Value::logical(true));
    r.set("NOTE", Value::memo(bigText));
    r.set("PIC", Value::binary("GIF89a", 'G'));
    r.set("BLOB", Value::binary(allBytes));
    // Trailing spaces belong to a varchar value, so "ab  " must come back with both of them,
    // unlike the padding of a C field.
    r.set("VC", Value::character("ab  "));
    // The length is given explicitly because the value starts with a zero byte, at which a plain
    // literal would end.
    r.set("VB", Value::binary(std::string("\0\xff", 2), 'Q'));
    r.set("OPTC", Value::null());
    r.set("OPTN", Value::number(12.25));
    // Four characters fill V(4) to the last byte, the case where no byte of the field is left over
    // to hold a length.
    r.set("OPTV", Value::character("full"));
    r.set("BNOTE", Value::binary(std::string("\x1a\x00\r\n\xff", 5)));
    EXPECT_EQ(t->append(r), 1u);
    // Only two fields are set here; the rest show what blank() gives. OPTC is nullable but must
    // read as not null, since being empty and being null are different states.
    Record e = t->blank();
    e.set("OPTN", Value::null());
    e.set("OPTV", Value::null());
    t->append(e);
  }
  auto t = Table::open(d.path("t.dbf"), OpenMode::Shared);
  ASSERT_EQ(t->recordCount(), 2u);
  Record r = t->read(1);
  EXPECT_EQ(r.field("ID").asInt(), 10);
  EXPECT_EQ(r.field("CODE").str(), "Žltý kôň");
  EXPECT_EQ(r.rawField(t->fieldIndex("CODE")), "\x8elt\xfd k\xf4\xf2");  // Windows-1250 bytes
  EXPECT_EQ(r.rawField(t->fieldIndex("AMOUNT")), "  -1234.57");  // half away from zero
  EXPECT_EQ(r.rawField(t->fieldIndex("RATE")), "   3.142");
  // -0.0 == 0.0 is true, so only the sign bit shows that the double was stored unchanged.
  EXPECT_TRUE(std::signbit(r.field("DBL").toDouble()));
  EXPECT_EQ(r.field("PRICE").asInt(), -12345678);
  EXPECT_EQ(r.field("DDATE").julian(), jd(2024, 2, 29));
  EXPECT_EQ(r.field("STAMP").dtMs(), datetimeFrom(jd(1999, 12, 31), 86399000));
  EXPECT_TRUE(r.field("OK").asBool());
  EXPECT_EQ(r.field("NOTE").kind(), Kind::Memo);
  EXPECT_EQ(r.field("NOTE").str(), bigText);
  EXPECT_EQ(r.field("PIC").str(), "GIF89a");
  EXPECT_EQ(r.field("BLOB").str(), allBytes);
  EXPECT_EQ(r.field("VC").str(), "ab  ");
  EXPECT_EQ(r.field("VB").str(), std::string("\0\xff", 2));
  EXPECT_TRUE(r.field("OPTC").isNull());
  // 12.25 has one decimal too many for N(6,1). It is an exact tie in binary as well, and goes away
  // from zero to 12.3.
  EXPECT_DOUBLE_EQ(r.field("OPTN").toDouble(), 12.3);
  EXPECT_EQ(r.field("OPTV").str(), "full");
  EXPECT_EQ(r.field("BNOTE").str(), std::string("\x1a\x00\r\n\xff", 5));
  Record e = t->read(2);
  EXPECT_EQ(e.field("ID").asInt(), 15);
  EXPECT_EQ(e.field("CODE").str(), "        ");
  EXPECT_EQ(e.field("NOTE").str(), "");
  EXPECT_EQ(e.field("VC").str(), "");
  EXPECT_TRUE(e.field("OPTN").isNull());
  EXPECT_TRUE(e.field("OPTV").isNull());
  EXPECT_FALSE(e.field("OPTC").isNull());
  EXPECT_EQ(e.field("DDATE").julian(), 0);
}

TEST(Table, NumbersFollowTheWidthAndRoundingRules) {
  RuntimeScope scope;
  ScratchDir d;
  TableDef def;
  def.fields = {field("N52", 'N', 5, 2), field("N30", 'N', 3, 0), field("N81", 'N', 8, 1), field("N2012", 'N', 20, 12)};
  auto t = Table::create(d.path("n.dbf"), def);
  // Each case sets a number in one field and gives the exact bytes expected and the result of
  // set(). When decimals do not fit they are given up one by one: 123.456 in N(5,2) would need six
  // characters as 123.46, so it becomes 123.5. Asterisks and a false result come only when the
  // whole part does not fit.
  struct Case {
    int field;
    double value;
    const char* stored;
    bool fits;
  } cases[] = {
      {0, 2.675, " 2.68", true},     // decimal half rounds up
      {0, -2.675, "-2.68", true},
      {0, 0, " 0.00", true},
      {0, 123.456, "123.5", true},   // fewer decimals when the room is needed
      {0, 12345.6, "12346", true},
      {0, 123456, "*****", false},   // does not fit: asterisks
      {1, -2.5, " -3", true},
      {1, 999.4, "999", true},
      {1, -999, "***", false},
      {2, 1e300, "********", false},
      {0, -0.004, " 0.00", true},    // no minus for a zero result
      {0, -0.005, "-0.01", true},
      {0, 9.995, "10.00", true},     // rounding that grows the whole part
      {2, -123456.75, " -123457", true},  // no room for the decimal
      {3, 1.0 / 3, "      0.333333333333", true},
      {3, -12345678.5, "-12345678.5000000000", true},  // fewer decimals again
  };
  for (const auto& c : cases) {
    Record r = t->blank();
    // A number too wide for an N field is reported by the return value, not by an exception, and
    // the record still takes the asterisks.
    EXPECT_EQ(r.set(c.field, Value::number(c.value)), c.fits) << c.value;
    EXPECT_EQ(r.rawField(c.field), c.stored) << c.value;
  }
  Record r = t->blank();
  EXPECT_THROW(r.set(0, Value::character("x")), Error);
  try {
    // None of these fields is nullable, so a null is refused with error 1581. FAIL() returns from
    // the test rather than throwing, so the catch below cannot swallow it.
    r.set(0, Value::null());
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 1581);
  }
  TableDef idef;
  idef.fields = {field("I", 'I')};
  auto ti = Table::create(d.path("i.dbf"), idef);
  Record ri = ti->blank();
  try {
    ri.set(0, Value::number(3e9));
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::NumericOverflow);
  }
}

TEST(Table, MemoUpdatesReuseBlocksThatFitAndPackMemoShrinks) {
  RuntimeScope scope;
  ScratchDir d;
  TableDef def;
  def.fields = {field("K", 'N', 4), field("NOTE", 'M')};
  auto t = Table::create(d.path("m.dbf"), def);
  for (int i = 1; i <= 20; ++i) {
    Record r = t->blank();
    r.set("K", Value::number(i));
    r.set("NOTE", Value::memo(std::string(50, char('a' + i % 26))));  // 58 bytes: one block
    t->append(r);
  }
  // Reads the memo's block number from the field's raw bytes, in the byte order of the host. The
  // view points into r, so the number is copied out before r goes away.
  auto pointer = [&](uint32_t recno) {
    Record r = t->read(recno);
    std::string_view raw = r.rawField(1);
    uint32_t b;
    std::memcpy(&b, raw.data(), 4);
    return b;
  };
  uint32_t b5 = pointer(5);
  t->put(5, "NOTE", Value::memo("short"));  // fits: same block
  EXPECT_EQ(pointer(5), b5);
  t->put(5, "NOTE", Value::memo(std::string(56, 'z')));  // 64 bytes: still one block
  EXPECT_EQ(pointer(5), b5);
  // A memo that outgrows its blocks goes to the end of the file, so the file size divided by the
  // block size of 64 predicts its new block number.
  uint32_t endBefore = uint32_t(std::filesystem::file_size(d.path("m.fpt")) / 64);
  t->put(5, "NOTE", Value::memo(std::string(57, 'y')));  // two blocks: moves to the end
  EXPECT_EQ(pointer(5), endBefore);
  // Each memo takes its text plus 8 bytes, so the rounds need 2, 3, 4, 5, 7, 8, 9, 10, 11 and 12
  // blocks. From the second round on no memo fits its old place, and each move leaves dead blocks
  // behind for packMemo() to drop.
  for (int round = 0; round < 10; ++round)
    for (uint32_t n = 1; n <= 20; ++n) t->put(n, "NOTE", Value::memo(std::string(100 + round * 70, char('A' + n))));
  t->put(7, "NOTE", Value::memo(""));
  t->flush();
  // The size is taken after the flush, so that it counts all that was written.
  auto before = std::filesystem::file_size(d.path("m.fpt"));
  t->packMemo();
  auto after = std::filesystem::file_size(d.path("m.fpt"));
  // About 1420 blocks were used over the rounds, while the 19 memos left need 12 each, or 228.
  // That is well under a quarter, so the bound does not hang on a few blocks.
  EXPECT_LT(after * 4, before);
  for (uint32_t n = 1; n <= 20; ++n)
    EXPECT_EQ(t->get(n, "NOTE").str(), n == 7 ? std::string() : std::string(100 + 9 * 70, char('A' + n))) << n;
  t->close();
  // The packed memos have new block numbers; reading through a fresh open proves that the records
  // on disk point at them.
  auto again = Table::open(d.path("m.dbf"));
  EXPECT_EQ(again->get(20, "NOTE").str(), std::string(730, char('A' + 20)));
}

TEST(Table, PackKeepsMemosWithTheirRecordsAndZapEmpties) {
  RuntimeScope scope;
  ScratchDir d;
  TableDef def;
  def.fields = {field("K", 'N', 4), field("NOTE", 'M')};
  auto t = Table::create(d.path("p.dbf"), def);
  for (int i = 1; i <= 10; ++i) {
    Record r = t->blank();
    r.set("K", Value::number(i));
    r.set("NOTE", Value::memo(tagged("memo of ", i)));
    t->append(r);
  }
  // Records 1, 4, 5 and 10 are marked and 5 is then taken back, so PACK removes three of the ten.
  for (uint32_t n : {1u, 4u, 5u, 10u}) t->setDeleted(n, true);
  t->setDeleted(5, false);  // RECALL
  t->pack();
  ASSERT_EQ(t->recordCount(), 7u);
  std::vector<int> keys;
  for (uint32_t n = 1; n <= 7; ++n) {
    Record r = t->read(n);
    int k = int(r.field("K").toDouble());
    keys.push_back(k);
    // The memo text carries the key of its record, so a memo pointer attached to the wrong record
    // would show here.
    EXPECT_EQ(r.field("NOTE").str(), tagged("memo of ", k));
    EXPECT_FALSE(r.deleted());
  }
  EXPECT_EQ(keys, (std::vector<int>{2, 3, 5, 6, 7, 8, 9}));
  t->close();
  auto r = Table::open(d.path("p.dbf"), OpenMode::Exclusive);
  EXPECT_EQ(r->recordCount(), 7u);
  EXPECT_EQ(r->get(3, "NOTE").str(), "memo of 5");
  r->zap();
  EXPECT_EQ(r->recordCount(), 0u);
  r->close();
  // ZAP empties the memo file too, down to its 512-byte header.
  EXPECT_EQ(std::filesystem::file_size(d.path("p.fpt")), 512u);
  auto z = Table::open(d.path("p.dbf"));
  EXPECT_EQ(z->recordCount(), 0u);
  EXPECT_EQ(z->appendBlank(), 1u);
}

TEST(Table, PackNeedsExclusiveUse) {
  RuntimeScope scope;
  ScratchDir d;
  TableDef def;
  def.fields = {field("K", 'N', 4)};
  Table::create(d.path("x.dbf"), def)->close();
  // The creating table is already closed and nobody else has the file open: the shared mode alone
  // makes pack() refuse with error 110.
  auto t = Table::open(d.path("x.dbf"), OpenMode::Shared);
  try {
    t->pack();
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 110);
  }
}

TEST(Table, AlterTableKeepsEveryValue) {
  RuntimeScope scope;
  ScratchDir d;
  TableDef def;
  // Start and step are left at their defaults, which number the 30 records 1 to 30; the counter
  // must then go on with 31 after the change.
  FieldDef id = field("ID", 'I');
  id.autoinc = true;
  def.fields = {id, field("NAME", 'C', 6), field("DDATE", 'D'), field("QTY", 'N', 5, 1), field("NOTE", 'M'), field("GONE", 'C', 3)};
  {
    auto t = Table::create(d.path("a.dbf"), def);
    for (int i = 1; i <= 30; ++i) {
      Record r = t->blank();
      r.set("NAME", Value::character(tagged("N", i * 1000)));
      // Every seventh date is left empty. When DDATE becomes nullable, these must stay empty dates
      // and not turn into nulls.
      r.set("DDATE", Value::date(i % 7 == 0 ? 0 : jd(2020, 1, i)));
      r.set("QTY", Value::number(i * 1.5));
      r.set("NOTE", Value::memo(i % 3 ? tagged("poznámka ", i) : ""));
      t->append(r);
    }
    t->setDeleted(4, true);
  }
  FieldDef wide = field("NAME", 'C', 20);
  FieldDef nd = field("DDATE", 'D', 8, 0, true);
  FieldDef qty = field("QTY", 'N', 8, 3);
  // ID and NOTE are not named in the changes, yet their values, the memo texts and the deleted
  // mark of record 4 have to come through as well.
  alterTable(d.path("a.dbf"), {addColumn(field("N103", 'N', 10, 3)), alterColumn("NAME", wide), alterColumn("DDATE", nd),
                               alterColumn("QTY", qty), dropColumn("GONE")});
  auto t = Table::open(d.path("a.dbf"), OpenMode::Exclusive);
  ASSERT_EQ(t->recordCount(), 30u);
  EXPECT_EQ(t->fieldIndex("GONE"), -1);
  EXPECT_EQ(t->fields()[size_t(t->fieldIndex("NAME"))].width, 20);
  EXPECT_TRUE(t->fields()[size_t(t->fieldIndex("DDATE"))].nullable);
  for (uint32_t n = 1; n <= 30; ++n) {
    Record r = t->read(n);
    EXPECT_EQ(r.field("ID").asInt(), n);
    std::string name = tagged("N", n * 1000);
    EXPECT_EQ(r.field("NAME").str(), name + std::string(20 - name.size(), ' '));
    EXPECT_EQ(r.field("DDATE").julian(), n % 7 == 0 ? 0 : jd(2020, 1, int(n)));
    EXPECT_FALSE(r.field("DDATE").isNull());
    EXPECT_DOUBLE_EQ(r.field("QTY").toDouble(), n * 1.5);
    // A column added without null support starts as zero in the records already there.
    EXPECT_EQ(r.field("N103").toDouble(), 0.0);
    EXPECT_EQ(r.field("NOTE").str(), n % 3 ? tagged("poznámka ", n) : "");
    EXPECT_EQ(r.deleted(), n == 4);
  }
  EXPECT_EQ(t->appendBlank(), 31u);
  EXPECT_EQ(t->read(31).field("ID").asInt(), 31);  // the counter carried over
  // The new nullable column takes nulls now.
  t->put(31, "DDATE", Value::null());
  EXPECT_TRUE(t->get(31, "DDATE").isNull());
}

TEST(Table, AlterFailureLeavesTheTableAsItWas) {
  RuntimeScope scope;
  ScratchDir d;
  TableDef def;
  def.fields = {field("A", 'C', 4)};
  {
    auto t = Table::create(d.path("f.dbf"), def);
    Record r = t->blank();
    r.set(0, Value::character("keep"));
    t->append(r);
  }
  std::string before = readFile(d.path("f.dbf"));
  // Two kinds of refusal: a column that does not exist, and a new column whose name is taken.
  EXPECT_THROW(alterTable(d.path("f.dbf"), {dropColumn("NOPE")}), Error);
  EXPECT_THROW(alterTable(d.path("f.dbf"), {addColumn(field("A", 'N', 3))}), Error);
  EXPECT_EQ(readFile(d.path("f.dbf")), before);
  // The table has no memo, so one file in the directory means that no temporary file was left
  // behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d.dir()), {}), 1);
}

TEST(Table, TornLastRecordIsIgnoredOnOpen) {
  RuntimeScope scope;
  ScratchDir d;
  TableDef def;
  def.fields = {field("K", 'N', 6), field("S", 'C', 30)};
  {
    auto t = Table::create(d.path("t.dbf"), def);
    for (int i = 1; i <= 5; ++i) {
      Record r = t->blank();
      r.set("K", Value::number(i));
      t->append(r);
    }
  }
  std::string b = readFile(d.path("t.dbf"));
  size_t hlen = size_t(uint8_t(b[8]) | uint8_t(b[9]) << 8);
  // A record is 1 + 6 + 30 = 37 bytes, the first being the deleted mark. Four whole records and 20
  // bytes of the fifth stay, while the header still counts five.
  b.resize(hlen + 4 * 37 + 20);  // the fifth record cut in the middle, no end mark
  writeFile(d.path("t.dbf"), b);
  auto t = Table::open(d.path("t.dbf"), OpenMode::Exclusive);
  // The count has to come from what the file really holds, not from the header alone.
  EXPECT_EQ(t->recordCount(), 4u);
  EXPECT_EQ(t->get(4, "K").toDouble(), 4);
  EXPECT_THROW(t->read(5), Error);
  EXPECT_EQ(t->appendBlank(), 5u);  // the torn bytes are overwritten
  t->close();
  auto again = Table::open(d.path("t.dbf"));
  EXPECT_EQ(again->recordCount(), 5u);
  // Five whole records and one end mark: the new record took the place of the torn one instead of
  // following it.
  EXPECT_EQ(readFile(d.path("t.dbf")).size(), hlen + 5 * 37 + 1);
}

TEST(Table, DamagedFilesGiveAClearErrorNeverACrash) {
  RuntimeScope scope;
  ScratchDir d;
  std::string good = readFile(xb::dbf::testing::fixtureDir() + "/vfp_types.dbf");
  std::string goodFpt = readFile(xb::dbf::testing::fixtureDir() + "/vfp_types.fpt");
  // The memo file is intact and in place, so what goes wrong in the next part comes from the
  // changed .dbf.
  writeFile(d.path("g.fpt"), goodFpt);
  Outcome out;
  // Garbage header.
  writeFile(d.path("g.dbf"), std::string(600, '\x55'));
  EXPECT_EQ(Table::tryOpen(d.path("g.dbf"), OpenMode::Shared, out), nullptr);
  EXPECT_EQ(out.error, err::NotADatabase);
  EXPECT_NE(out.text.find("g.dbf"), std::string::npos);
  // Truncations and flipped header bytes: open fails cleanly or reads records.
  int opened = 0, refused = 0;
  // Writes the bytes as g.dbf and opens them. A refusal must carry an error number and a text; an
  // opened table must let each record it counts be read, and each field must give a value or an
  // Error. The ASSERT inside leaves only this lambda, not the test.
  auto attempt = [&](const std::string& bytes) {
    writeFile(d.path("g.dbf"), bytes);
    Outcome o;
    auto t = Table::tryOpen(d.path("g.dbf"), OpenMode::ReadOnly, o);
    if (!t) {
      EXPECT_NE(o.error, 0);
      EXPECT_FALSE(o.text.empty());
      ++refused;
      return;
    }
    ++opened;
    uint32_t n = t->recordCount();
    Record r;
    for (uint32_t i = 1; i <= n; ++i) {
      ASSERT_TRUE(t->tryRead(i, r));
      for (int f = 0; f < r.fieldCount(); ++f) {
        try {
          (void)r.field(f);
        } catch (const Error&) {  // a damaged memo pointer is a clear error too
        }
      }
    }
  };
  // The lengths lie on both sides of 32, the fixed part of the header, and of 904. substr() stops
  // at the end of the file, so a length beyond it just gives the whole file.
  for (size_t len : {0u, 1u, 31u, 32u, 100u, 903u, 904u, 905u, 1000u, 20000u}) attempt(good.substr(0, len));
  // Every byte of the fixed header and the first descriptor is changed, then every seventh: 64 +
  // 120 positions with three masks each, 552 files in all.
  for (size_t pos = 0; pos < 904; pos += (pos < 64 ? 1 : 7)) {
    for (uint8_t x : {uint8_t(0xFF), uint8_t(0x80), uint8_t(0x01)}) {
      std::string b = good;
      b[pos] = char(uint8_t(b[pos]) ^ x);
      attempt(b);
    }
  }
  // Both outcomes must occur, or one branch of attempt() would have checked nothing.
  EXPECT_GT(opened, 0);
  EXPECT_GT(refused, 0);
  // A damaged memo file: values that cannot be read raise a clear error.
  int memoErrors = 0;
  for (int variant = 0; variant < 4; ++variant) {
    std::string fpt = goodFpt;
    if (variant == 0) fpt.resize(3000);                      // cut short
    // The block size is a big-endian 16-bit number at offset 6 of the memo header.
    if (variant == 1) fpt[6] = 0, fpt[7] = 1;                // block size 1
    // The first memo block starts at 512 and opens with 8 bytes, the length in the last four:
    // 0x7FFFFFFF promises far more than the file holds.
    if (variant == 2) fpt.replace(512 + 4, 4, "\x7f\xff\xff\xff");  // huge length
    if (variant == 3) fpt.resize(5);                         // no header
    writeFile(d.path("g.fpt"), fpt);
    writeFile(d.path("g.dbf"), good);
    Outcome o;
    auto t = Table::tryOpen(d.path("g.dbf"), OpenMode::ReadOnly, o);
    if (!t) {
      // A memo file that is unusable as a whole stops the open with error 41; one with damaged
      // content only fails later, when a memo is read.
      EXPECT_EQ(o.error, 41);
      continue;
    }
    for (uint32_t i = 1; i <= t->recordCount(); ++i) {
      try {
        (void)t->get(i, "NOTE");
      } catch (const Error& e) {
        EXPECT_EQ(e.number(), err::TableCorrupt);
        ++memoErrors;
      }
    }
  }
  EXPECT_GT(memoErrors, 0);
}

TEST(Table, MissingFileAndMissingMemoAreResults) {
  RuntimeScope scope;
  ScratchDir d;
  Outcome out;
  EXPECT_EQ(Table::tryOpen(d.path("none.dbf"), OpenMode::Shared, out), nullptr);
  EXPECT_EQ(out.error, err::FileNotFound);
  // Only the .dbf is copied, without its memo file, so the open fails with error 41 and not as a
  // missing table.
  d.copyFixture("fox2.dbf");
  EXPECT_EQ(Table::tryOpen(d.path("fox2.dbf"), OpenMode::Shared, out), nullptr);
  EXPECT_EQ(out.error, 41);
}

TEST(Table, FoxPro2MemoPointersAreDigitsAndCaseOfNamesIsIgnored) {
  RuntimeScope scope;
  ScratchDir d;
  TableDef def;
  def.version = version::FoxPro2Memo;
  def.codepage = 852;
  def.fields = {field("NAME", 'C', 10), field("NOTE", 'M')};
  {
    auto t = Table::create(d.path("OLD.DBF"), def);
    Record r = t->blank();
    r.set("NAME", Value::character("Čaj"));
    r.set("NOTE", Value::memo("ďalší"));
    t->append(r);
    EXPECT_EQ(t->memoPath(), d.path("OLD.FPT"));
  }
  // On a file system that tells upper from lower case, OLD.FPT no longer exists after this, so the
  // open must find old.fpt without regard to case.
  std::filesystem::rename(d.path("OLD.FPT"), d.path("old.fpt"));
  auto t = Table::open(d.path("OLD.DBF"));
  EXPECT_EQ(t->header().version, 0xF5);
  EXPECT_EQ(t->codepage(), 852);
  Record r = t->read(1);
  // The pointer is ten characters of right-aligned digits; the first memo is in block 8, just
  // after the header (512 / 64).
  EXPECT_EQ(r.rawField(1), "         8");
  EXPECT_EQ(r.field("NOTE").str(), "ďalší");
  EXPECT_EQ(r.field("NAME").str(), "Čaj       ");
  EXPECT_EQ(uint8_t(r.rawField(0)[0]), 0xAC);  // Č in 852
}

TEST(Table, CopyToFoxBaseWritesTheOldLayout) {
  RuntimeScope scope;
  ScratchDir d;
  auto src = Table::create(d.path("s.dbf"), allTypes());
  Record r = src->blank();
  r.set("CODE", Value::character("A1"));
  r.set("AMOUNT", Value::number(12.5));
  r.set("DDATE", Value::date(jd(2001, 2, 3)));
  r.set("NOTE", Value::memo("dropped"));
  src->append(r);
  src->appendBlank();
  src->setDeleted(2, true);
  // Record 2 is marked deleted and is left out, so one record is copied.
  EXPECT_EQ(copyToFoxBase(*src, d.path("fox.dbf"), true), 1u);
  std::string b = readFile(d.path("fox.dbf"));
  EXPECT_EQ(uint8_t(b[0]), 0x03);
  EXPECT_FALSE(std::filesystem::exists(d.path("fox.fpt")));
  auto f = Table::open(d.path("fox.dbf"));
  // The old format knows only the C, N, D and L types, so every other field must have been
  // converted or dropped: ID arrives as a number and NOTE is gone.
  for (const auto& fd : f->fields()) {
    EXPECT_NE(std::string("CNDL").find(fd.type), std::string::npos) << fd.name;
    EXPECT_LE(fd.name.size(), 10u);
  }
  EXPECT_EQ(f->fieldIndex("NOTE"), -1);
  EXPECT_EQ(f->recordCount(), 1u);
  EXPECT_EQ(f->get(1, "CODE").str(), "A1      ");
  EXPECT_EQ(f->get(1, "AMOUNT").toDouble(), 12.5);
  EXPECT_EQ(f->get(1, "DDATE").julian(), jd(2001, 2, 3));
  EXPECT_EQ(f->get(1, "ID").toDouble(), 10);
}

// The read cache of an exclusive table: more records than it holds, read out of
// order between writes, appends and a PACK, always give the bytes last written.
TEST(Table, ExclusiveReadCacheFollowsWritesAppendsAndPack) {
  RuntimeScope scope;
  ScratchDir d;
  TableDef def;
  def.version = xb::dbf::version::FoxBase;
  def.fields = {field("K", 'N', 6), field("PAD", 'C', 20000)};
  auto t = Table::create(d.path("c.dbf"), def);
  const uint32_t n = 1100;  // about 22 MB: more than the cache keeps
  // Holds the expected K of each record; index 0 stays unused because records count from 1.
  std::vector<int> model(n + 1);
  for (uint32_t i = 1; i <= n; ++i) {
    Record r = t->blank();
    r.set("K", Value::number(i));
    t->append(r);
    model[i] = int(i);
  }
  t->flush();
  // Visits the records in jumps: with step 7919 and 1100 records it reads 1, 220, 439 and so on.
  // The steps used share no factor with the record count at the time, so each pass reads every
  // record exactly once.
  auto check = [&](uint32_t step) {
    for (uint32_t i = 0; i < t->recordCount(); ++i) {
      uint32_t rec = (i * step) % t->recordCount() + 1;
      ASSERT_EQ(int(t->get(rec, "K").toDouble()), model[rec]) << "record " << rec;
    }
  };
  check(7919);
  // Changes every fifth record after the first pass has read them all, so a cached copy that
  // missed a write would show the old sign.
  for (uint32_t rec = 3; rec <= n; rec += 5) {
    t->put(rec, "K", Value::number(-int(rec)));
    model[rec] = -int(rec);
  }
  check(31);
  check(1);
  // Appends wait in memory; a read before and after they reach the file.
  for (uint32_t i = n + 1; i <= n + 10; ++i) {
    Record r = t->blank();
    r.set("K", Value::number(i));
    t->append(r);
    model.push_back(int(i));
  }
  EXPECT_EQ(int(t->get(n + 5, "K").toDouble()), int(n + 5));
  t->flush();
  // This record was read while it waited in memory and has since gone to the file; the overwrite
  // must replace whatever copy a read would use.
  t->put(n + 5, "K", Value::number(7));
  model[n + 5] = 7;
  check(13);
  // PACK renumbers the records: nothing cached from before may show.
  for (uint32_t rec = 1; rec <= n + 10; rec += 2) t->setDeleted(rec, true);
  t->pack();
  // The zero keeps index 0 unused. The even records move up, so old record 2 becomes 1 and 555 of
  // the 1110 remain.
  std::vector<int> kept{0};
  for (uint32_t rec = 2; rec <= n + 10; rec += 2) kept.push_back(model[rec]);
  model = kept;
  ASSERT_EQ(t->recordCount(), uint32_t(model.size() - 1));
  check(7919);
}
