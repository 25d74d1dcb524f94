// A small table with the fields the index fixtures' tags are written over
// (CODE, NAME, DDATE, NUM, TSTAMP, N10_3, FLAG), for targets that give it an
// index or a memo from the input. Made once; its bytes are kept.
#pragma once

#include <string>

#include "xbase/dbf/table.h"
#include "xbase/fuzz/exercise.h"
#include "xbase/fuzz/targets/target_support.h"
#include "xbase/value/runtime.h"

namespace xb::fuzz {

// The DBF bytes, with the header's structural-index flag set when `indexed`.
inline std::string templateTable(bool indexed) {
  RuntimeScope rs;
  std::string path = scratch("template.dbf");
  dbf::TableDef def;
  def.fields = {dbf::field("CODE", 'C', 10),   dbf::field("NAME", 'C', 40),    dbf::field("DDATE", 'D'),
                dbf::field("NUM", 'N', 12, 2), dbf::field("TSTAMP", 'T'),      dbf::field("N10_3", 'N', 10, 3),
                dbf::field("FLAG", 'L'),       dbf::field("INUM", 'I')};
  {
    auto t = dbf::Table::create(path, def);
    for (int i = 1; i <= 30; ++i) {
      uint32_t r = t->appendBlank();
      t->put(r, "CODE", Value::character("A" + std::to_string(1000 + i % 17)));
      t->put(r, "NAME", Value::character(i % 5 ? "name " + std::to_string(i) : "Žltý kôň"));
      t->put(r, "DDATE", Value::date(2460000 + i * 37));
      t->put(r, "NUM", Value::number(i * 13.25 - 100));
      t->put(r, "TSTAMP", Value::datetime(int64_t(2460000 + i) * 86400000 + i * 1000));
      t->put(r, "N10_3", Value::number(i / 7.0));
      t->put(r, "FLAG", Value::logical(i % 2));
      t->put(r, "INUM", Value::integer(i * 1000 - 7000));
      if (i % 9 == 0) t->setDeleted(r, true);
    }
    t->close();
  }
  std::string b = snapshot({path})[0];
  removeFile(path);
  if (indexed && b.size() > 28) b[28] = char(uint8_t(b[28]) | 0x01);
  return b;
}

}  // namespace xb::fuzz
