// Helpers of the numbering tests: a firm folder as the current folder with a
// runtime whose clock stands at 15.03.2026 10:00, the application object
// `oapp`, and the template tables `dabacis`, `typydokl`, `sklady` and
// `skl_kfg` with their numbering columns, made as small DBF tables.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "books/autcis.h"
#include "frame/startapp.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav::bookstest {

using xb::Value;
using Fields = std::vector<xb::dbf::FieldDef>;
using Cells = std::map<std::string, Value>;

inline Value C(const std::string& s) { return Value::character(s); }
inline Value L(bool b) { return Value::logical(b); }
inline Value N(double d) { return Value::number(d); }

// The format columns of one series ("dok", "ine", "oth"), with the last
// number column `<p>pdoklad` when `last`.
inline Fields seriesFields(const std::string& p, bool last, bool vpravo = true) {
  Fields f = {xb::dbf::field(p + "autcis", 'L', 1), xb::dbf::field(p + "pred", 'C', 10),
              xb::dbf::field(p + "za", 'C', 10), xb::dbf::field(p + "pocnul", 'N', 2)};
  if (vpravo) f.push_back(xb::dbf::field(p + "vpravo", 'L', 1));
  f.push_back(xb::dbf::field(p + "prem", 'C', 10));
  if (last) f.push_back(xb::dbf::field(p + "pdoklad", 'C', 16));
  return f;
}

inline Fields join(std::initializer_list<Fields> parts) {
  Fields out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The firm's table of tables, key `alias`; `withIne` / `withVpravo` drop
// the I series / the D alignment column for the cases that need a table
// without them.
inline Fields dabacisFields(bool withIne = true, bool withVpravo = true) {
  Fields f = join({{xb::dbf::field("alias", 'C', 10)}, seriesFields("dok", true, withVpravo)});
  if (withIne) f = join({f, seriesFields("ine", true), seriesFields("oth", false)});
  return f;
}
// Accounting document types, key `typobratu`.
inline Fields typydoklFields() {
  return join({{xb::dbf::field("KEY", 'C', 5), xb::dbf::field("PARENT", 'C', 5), xb::dbf::field("typobratu", 'C', 5),
                xb::dbf::field("pop_obratu", 'C', 20), xb::dbf::field("ucet", 'C', 6)},
               seriesFields("dok", true),
               seriesFields("ine", true)});
}
// Warehouses, key `SKLAD`, with the last numbers per direction.
inline Fields skladyFields() {
  return join({{xb::dbf::field("SKLAD", 'C', 3), xb::dbf::field("nazov", 'C', 20)},
               seriesFields("dok", false),
               seriesFields("ine", false),
               seriesFields("oth", false),
               {xb::dbf::field("PCPRIJEMKY", 'C', 16), xb::dbf::field("PCVYDAJKY", 'C', 16),
                xb::dbf::field("PCPREVODKY", 'C', 16)}});
}
// Movement kinds, key `C_POH`.
inline Fields sklKfgFields() {
  return join({{xb::dbf::field("C_POH", 'C', 2), xb::dbf::field("pohyb", 'C', 20)}, seriesFields("dok", false),
               {xb::dbf::field("DOKPDOKLAD", 'C', 16)}});
}

// A row of `fields` with the named cells set (names case ignored).
inline std::vector<Value> rowOf(const Fields& fields, const Cells& cells) {
  std::vector<Value> row;
  for (const auto& f : fields) {
    Value v;
    bool given = false;
    for (const auto& [n, cv] : cells)
      if (xb::lower(n) == xb::lower(f.name)) {
        v = cv;
        given = true;
      }
    if (!given) {
      switch (f.type) {
        case 'C': v = C(""); break;
        case 'L': v = L(false); break;
        case 'T': v = Value::datetime(0); break;
        default: v = N(0);
      }
    }
    row.push_back(v);
  }
  return row;
}

inline void makeTable(const std::string& path, const Fields& fields, const std::vector<Cells>& rows) {
  std::vector<std::vector<Value>> r;
  for (const auto& c : rows) r.push_back(rowOf(fields, c));
  xb::createTableWithRows(path, fields, r);
}

// A runtime on a firm folder that is the current folder.
struct Firm {
  xb::RuntimeScope scope;
  xbtest::TempDir dir{"books"};
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  std::shared_ptr<startapp> app = std::make_shared<startapp>();

  Firm() { setUp(); }
  // Again in a forked child (a runtime of its own over the same folder).
  void setUp() {
    xb::setPresenter(shown);
    xb::setProgramName("QVARO");
    xb::os::setDefaultFolder(dir.str());
    xb::rt().clock.setFixed(xb::datetimeFrom(xb::julianFromYmd(2026, 3, 15), 10 * 3600000));
    xb::vars().declarePublic("oapp").value = Value::object(app);
    xb::vars().declarePublic("e_rok").value = N(2026);
  }
  std::string path(const std::string& name) const { return dir.str(name); }
  void table(const std::string& name, const Fields& fields, const std::vector<Cells>& rows) {
    makeTable(path(name + ".dbf"), fields, rows);
  }
  // A document table with one text number column `col` of `width` (and any
  // extra columns) holding `numbers`.
  void target(const std::string& name, const std::string& col, int width, const std::vector<std::string>& numbers) {
    std::vector<Cells> rows;
    for (const auto& n : numbers) rows.push_back({{col, C(n)}});
    table(name, {xb::dbf::field(col, 'C', width)}, rows);
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& s : shown->shown)
      if (s.kind == "MESSAGEBOX") out.push_back(s.text);
    return out;
  }
  // A new series object, configured by `setup`, then created.
  template <class F>
  std::shared_ptr<autcis> series(F&& setup) {
    auto a = std::make_shared<autcis>();
    setup(*a);
    a->Init();
    return a;
  }
};

// The rows of `autcisl` as stored (deleted ones included).
struct Reservation {
  bool deleted = false, blok = false;
  std::string doklad, ine, oth, typ;
  int64_t prim = 0;
  int64_t datcas = 0;
};
inline std::vector<Reservation> reservations(const std::string& path) {
  auto t = xb::dbf::Table::open(path, xb::dbf::OpenMode::Shared);
  std::vector<Reservation> out;
  for (uint32_t r = 1; r <= t->recordCount(); ++r) {
    xb::dbf::Record rec = t->read(r);
    Reservation x;
    x.deleted = rec.deleted();
    x.doklad = xb::rtrim(rec.field("doklad").str());
    x.ine = xb::rtrim(rec.field("ine").str());
    if (t->fieldIndex("oth") >= 0) x.oth = xb::rtrim(rec.field("oth").str());
    x.typ = xb::rtrim(rec.field("typobratu").str());
    x.blok = rec.field("blok").asBool();
    x.prim = int64_t(rec.field("primcislo").toDouble());
    if (t->fieldIndex("datcas") >= 0) x.datcas = rec.field("datcas").dtMs();
    out.push_back(x);
  }
  return out;
}

}  // namespace trav::bookstest
