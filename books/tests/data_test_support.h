// Helpers of the data object's tests: a host form with the members the save
// reads and sets, a form without `lcipridaj`, a history form, and readers of
// the stored rows of a table as a fresh open of the file sees them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "books/data.h"
#include "books/tests/books_test_support.h"
#include "frame/opendbf.h"
#include "xbase/data/buffer.h"
#include "xbase/data/commands.h"
#include "xbase/text/numbers.h"
#include "xbase/ui/events.h"

namespace trav::datatest {

using namespace trav::bookstest;

// The form holding the data object.
class testhost : public xb::Object {
 public:
  std::string calias;
  bool lcipridaj = false, lneulozotazka = false, cuprava = false;
  double nzaznam = 0;
  std::string cid_update;
  int cisla = 0;  // calls of zapiscislo
  XB_OBJECT_CLASS();
};

// A form that lacks `lcipridaj` (and so gets no numbers and no history).
class barehost : public xb::Object {
 public:
  std::string calias;
  bool cuprava = false;
  XB_OBJECT_CLASS();
};

// The active form asking for a history.
class histform : public xb::Object {
 public:
  bool lcihistoria = true, lhistorypolozky = true;
  std::string cdbfhistory = "historia", ckluchistory = "kod";
  XB_OBJECT_CLASS();
};

inline Fields historiaFields() {
  return {xb::dbf::field("datum", 'T', 8), xb::dbf::field("username", 'C', 20), xb::dbf::field("kluc", 'C', 20),
          xb::dbf::field("zmeny", 'M', 4), xb::dbf::field("popis", 'C', 40),    xb::dbf::field("dovody", 'C', 40)};
}

// A table at `path` whose rows set the named cells; other cells blank of
// their field's type.
inline void makeRows(const std::string& path, const Fields& fields, const std::vector<Cells>& rows,
                     const std::vector<size_t>& deleted = {}) {
  std::vector<std::vector<Value>> out;
  for (const auto& cells : rows) {
    std::vector<Value> row;
    for (const auto& f : fields) {
      Value v;
      switch (f.type) {
        case 'C':
        case 'M':
          v = C("");
          break;
        case 'L':
          v = L(false);
          break;
        case 'T':
          v = Value::datetime(0);
          break;
        case 'D':
          v = Value::date(0);
          break;
        case 'I':
          v = Value::integer(0);
          break;
        default:
          v = N(0);
      }
      for (const auto& [n, cv] : cells)
        if (xb::lower(n) == xb::lower(f.name)) v = cv;
      row.push_back(v);
    }
    out.push_back(row);
  }
  xb::createTableWithRows(path, fields, out, deleted);
}

// Every stored row of a table file by a fresh open: field name -> value text.
struct Stored {
  bool deleted = false;
  std::map<std::string, Value> f;
  std::string s(const std::string& n) const { return xb::rtrim(f.at(n).str()); }
  double n(const std::string& n) const { return f.at(n).toDouble(); }
};
inline std::vector<Stored> storedOf(const std::string& path) {
  auto t = xb::dbf::Table::open(path, xb::dbf::OpenMode::Shared);
  std::vector<Stored> out;
  for (uint32_t r = 1; r <= t->recordCount(); ++r) {
    xb::dbf::Record rec = t->read(r);
    Stored s;
    s.deleted = rec.deleted();
    for (const auto& fd : t->fields()) s.f[xb::lower(fd.name)] = rec.field(fd.name);
    out.push_back(s);
  }
  return out;
}

// Opens `name` buffered in `mode` (3 row, 5 table) through the firm's opener.
inline xb::Cursor& openBuffered(const std::string& name, int mode) {
  EXPECT_TRUE(opendbf(name));
  xb::Cursor& c = xb::session().need(name);
  c.setBuffering(mode);
  return c;
}

// Gives `name` a candidate tag on `expr` (opened exclusive for the build).
inline void candidateTag(const std::string& path, const std::string& expr) {
  xb::UseOptions o;
  o.table = path;
  o.alias = "mkidx";
  o.newArea = true;
  o.exclusive = true;
  xb::Cursor& c = xb::session().use(o);
  xb::indexOn(c, expr, expr, "", false, true);
  xb::session().closeAlias("mkidx");
}

}  // namespace trav::datatest
