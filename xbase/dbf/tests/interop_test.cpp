// Round trips with independent readers and writers (Debian's python3-dbf and
// python3-dbfread): what we write reads back there, what they write reads here.
#include <gtest/gtest.h>

#include <cmath>

#include "test_support.h"
#include "xbase/dbf/table.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

using namespace xb;
using namespace xb::dbf;
using xb::dbf::testing::runPython;
using xb::dbf::testing::ScratchDir;

namespace {
int32_t jd(int y, int m, int d) { return julianFromYmd(y, m, d); }

// Writes a VFP table with every type the Python readers know, nulls and memos.
void writeVfp(const std::string& path) {
  TableDef def;
  FieldDef id = field("ID", 'I');
  id.autoinc = true;
  // Nullable fields first: python-dbf numbers null bits by field position,
  // which agrees with the sequential numbering only there.
  def.fields = {field("NAME", 'C', 10, 0, true),
                field("AMT", 'N', 8, 2, true),
                field("DD", 'D', 8, 0, true),
                id,
                field("RATE", 'F', 10, 4),
                field("DBL", 'B', 8, 3),
                field("PRICE", 'Y'),
                field("TS", 'T'),
                field("OK", 'L'),
                field("NOTE", 'M'),
                field("PIC", 'G')};
  FieldDef bm = field("BNOTE", 'M');
  bm.binary = true;
  def.fields.push_back(bm);
  auto t = Table::create(path, def);
  Record r = t->blank();
  r.set("NAME", Value::character("Čaj ťava"));
  r.set("AMT", Value::number(-1234.5));
  r.set("RATE", Value::number(3.25));
  r.set("DBL", Value::number(-0.125));
  r.set("PRICE", Value::currency(123456));
  r.set("DD", Value::date(jd(2024, 2, 29)));
  r.set("TS", Value::datetime(datetimeFrom(jd(2001, 2, 3), ((4 * 60 + 5) * 60 + 6) * 1000)));
  r.set("OK", Value::logical(true));
  r.set("NOTE", Value::memo("poznámka\r\nriadok 2"));
  r.set("PIC", Value::binary(std::string("\x00\x01pic", 5), 'G'));
  r.set("BNOTE", Value::binary(std::string("\xff\x00\x1a", 3)));
  t->append(r);
  Record n = t->blank();
  n.set("NAME", Value::null());
  n.set("AMT", Value::null());
  n.set("DD", Value::null());
  t->append(n);
  t->appendBlank();
  t->setDeleted(3, true);
}
}  // namespace

TEST(Interop, PythonDbfReadsWhatWeWrite) {
  RuntimeScope scope;
  ScratchDir d;
  writeVfp(d.path("ours.dbf"));
  int rc = 0;
  std::string out = runPython(d, R"(
import dbf
t = dbf.Table(')" + d.path("ours.dbf") + R"(')
t.open(dbf.READ_ONLY)
print(t.codepage.name if hasattr(t.codepage, 'name') else t.codepage)
for r in t:
    vals = []
    for f in t.field_names:
        v = r[f]
        if v is None or v is dbf.Null or isinstance(v, type(dbf.Null)):
            vals.append('NULL')
        elif isinstance(v, (bytes, bytearray)):
            vals.append('b' + v.hex())
        elif isinstance(v, str):
            vals.append(repr(v.rstrip()))
        else:
            vals.append(repr(v))
    print(dbf.is_deleted(r), '|'.join(vals))
)",
                               rc);
  ASSERT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("1250"), std::string::npos) << out;
  EXPECT_NE(out.find("False 'Čaj ťava'|-1234.5|datetime.date(2024, 2, 29)|1|3.25|-0.125|Decimal('12.3456')|"
                     "datetime.datetime(2001, 2, 3, 4, 5, 6)|True|'poznámka\\r\\nriadok 2'|b000170696"
                     "3|bff001a"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("False NULL|NULL|NULL|2|"), std::string::npos) << out;
  EXPECT_NE(out.find("True ''|NULL|NULL|3|"), std::string::npos) << out;
}

TEST(Interop, DbfreadReadsWhatWeWrite) {
  RuntimeScope scope;
  ScratchDir d;
  writeVfp(d.path("ours.dbf"));
  int rc = 0;
  std::string out = runPython(d, R"(
import dbfread
t = dbfread.DBF(')" + d.path("ours.dbf") + R"(', encoding='cp1250', load=True)
print(len(t.records), len(t.deleted))
r = t.records[0]
print(r['ID'], repr(r['NAME']), r['AMT'], r['RATE'], r['DBL'], r['DD'], r['TS'], r['OK'], repr(r['NOTE']), bytes(r['BNOTE']).hex())
print(t.records[1]['ID'])
)",
                               rc);
  ASSERT_EQ(rc, 0) << out;
  EXPECT_EQ(out, "2 1\n1 'Čaj ťava' -1234.5 3.25 -0.125 2024-02-29 2001-02-03 04:05:06 True 'poznámka\\r\\nriadok 2' ff001a\n2\n");
}

TEST(Interop, WeReadWhatPythonDbfWrites) {
  RuntimeScope scope;
  ScratchDir d;
  int rc = 0;
  std::string out = runPython(d, R"(
import dbf, datetime
t = dbf.Table(')" + d.path("pv.dbf") + R"(', 'name C(10) null; dd D null; amt N(8,2); rate F(10,4); dbl B; price Y; ts T; ok L; num I; note M; pic G', dbf_type='vfp', codepage='cp1250')
t.open(dbf.READ_WRITE)
t.append(('Čaj', datetime.date(2024,2,29), 12.5, 3.25, -0.5, 12.5, datetime.datetime(2001,2,3,4,5,6), True, -7, 'poznámka\r\nriadok', b'\x00\x01bin'))
t.append(dict(name=dbf.Null, amt=-1.0, dd=dbf.Null, note=''))
t.close()
f = dbf.Table(')" + d.path("pf.dbf") + R"(', 'code C(6); qty N(5,0); dd D; ok L; note M', dbf_type='fp', codepage='cp852')
f.open(dbf.READ_WRITE)
f.append(('A1', 42, datetime.date(1999,12,31), False, 'text ďaleko ' * 20))
f.append(('B2', -3, None, True, ''))
f.close()
)",
                               rc);
  ASSERT_EQ(rc, 0) << out;
  auto v = Table::open(d.path("pv.dbf"));
  ASSERT_EQ(v->recordCount(), 2u);
  Record r = v->read(1);
  EXPECT_EQ(r.field("NAME").str(), "Čaj       ");
  EXPECT_EQ(r.field("AMT").toDouble(), 12.5);
  EXPECT_EQ(r.field("RATE").toDouble(), 3.25);
  EXPECT_EQ(r.field("DBL").toDouble(), -0.5);
  EXPECT_EQ(r.field("PRICE").asInt(), 125000);
  EXPECT_EQ(r.field("DD").julian(), jd(2024, 2, 29));
  EXPECT_EQ(r.field("TS").dtMs(), datetimeFrom(jd(2001, 2, 3), 14706000));
  EXPECT_TRUE(r.field("OK").asBool());
  EXPECT_EQ(r.field("NUM").asInt(), -7);
  EXPECT_EQ(r.field("NOTE").str(), "poznámka\r\nriadok");
  EXPECT_EQ(r.field("PIC").str(), std::string("\x00\x01" "bin", 5));
  Record n = v->read(2);
  EXPECT_TRUE(n.field("NAME").isNull());
  EXPECT_TRUE(n.field("DD").isNull());
  EXPECT_EQ(n.field("AMT").toDouble(), -1.0);
  EXPECT_EQ(n.field("NOTE").str(), "");
  // We can write into their table, and they read it back.
  v->put(2, "NOTE", Value::memo("doplnené"));
  v->close();
  std::string back = runPython(d, R"(
import dbf
t = dbf.Table(')" + d.path("pv.dbf") + R"(')
t.open(dbf.READ_ONLY)
print(t[1]['note'])
)",
                               rc);
  EXPECT_EQ(back, "doplnené\n");

  auto f = Table::open(d.path("pf.dbf"));
  EXPECT_EQ(f->header().version, 0xF5);
  EXPECT_EQ(f->codepage(), 852);
  Record a = f->read(1);
  EXPECT_EQ(a.field("CODE").str(), "A1    ");
  EXPECT_EQ(a.field("QTY").toDouble(), 42);
  EXPECT_EQ(a.field("DD").julian(), jd(1999, 12, 31));
  EXPECT_FALSE(a.field("OK").asBool());
  std::string expect;
  for (int i = 0; i < 20; ++i) expect += "text ďaleko ";
  EXPECT_EQ(a.field("NOTE").str(), expect);
  Record b = f->read(2);
  EXPECT_EQ(b.field("QTY").toDouble(), -3);
  EXPECT_EQ(b.field("DD").julian(), 0);
  EXPECT_EQ(b.field("NOTE").str(), "");
}

TEST(Interop, DBaseIIIMemoTablesOfTheOtherWriter) {
  RuntimeScope scope;
  ScratchDir d;
  int rc = 0;
  std::string out = runPython(d, R"(
import dbf, datetime
t = dbf.Table(')" + d.path("d3.dbf") + R"(', 'code C(4); note M', dbf_type='db3', codepage='cp437')
t.open(dbf.READ_WRITE)
t.append(('A', 'first memo ' * 100))
t.append(('B', ''))
t.append(('C', 'third'))
t.close()
)",
                               rc);
  ASSERT_EQ(rc, 0) << out;
  {
    auto t = Table::open(d.path("d3.dbf"), OpenMode::Exclusive);
    EXPECT_EQ(t->header().version, 0x83);
    std::string first;
    for (int i = 0; i < 100; ++i) first += "first memo ";
    EXPECT_EQ(t->get(1, "NOTE").str(), first);
    EXPECT_EQ(t->get(2, "NOTE").str(), "");
    EXPECT_EQ(t->get(3, "NOTE").str(), "third");
    t->put(2, "NOTE", Value::memo("second, ours"));
    t->setDeleted(1, true);
    t->pack();
    EXPECT_EQ(t->get(1, "NOTE").str(), "second, ours");
  }
  std::string back = runPython(d, R"(
import dbf
t = dbf.Table(')" + d.path("d3.dbf") + R"(')
t.open(dbf.READ_ONLY)
print(len(t), '|'.join(r['note'] for r in t))
)",
                               rc);
  EXPECT_EQ(back, "2 second, ours|third\n");
}

TEST(Interop, FoxBaseCopyIsReadByTheIndependentReader) {
  RuntimeScope scope;
  ScratchDir d;
  writeVfp(d.path("ours.dbf"));
  auto src = Table::open(d.path("ours.dbf"));
  ASSERT_EQ(copyToFoxBase(*src, d.path("FOXPLUS.DBF")), 3u);
  int rc = 0;
  std::string out = runPython(d, R"(
import dbfread
t = dbfread.DBF(')" + d.path("FOXPLUS.DBF") + R"(', encoding='cp1250', load=True)
print(hex(t.header.dbversion), [(f.name, f.type, f.length, f.decimal_count) for f in t.fields])
r = t.records[0]
print(r['ID'], repr(r['NAME']), r['AMT'], r['PRICE'], r['DD'], r['TS'], r['OK'], len(t.records), len(t.deleted))
)",
                               rc);
  ASSERT_EQ(rc, 0) << out;
  EXPECT_EQ(out,
            "0x3 [('NAME', 'C', 10, 0), ('AMT', 'N', 8, 2), ('DD', 'D', 8, 0), ('ID', 'N', 11, 0), ('RATE', 'N', 10, 4), "
            "('DBL', 'N', 20, 3), ('PRICE', 'N', 20, 4), ('TS', 'D', 8, 0), ('OK', 'L', 1, 0)]\n"
            "1 'Čaj ťava' -1234.5 12.3456 2024-02-29 2001-02-03 True 2 1\n");
}
