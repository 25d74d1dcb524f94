// The firm of the index tests: a container "X:\FIRMA.26\DATA\SKLAD.DBC" (the
// drive X mapped under a scratch folder whose own name has a dot) with three
// tables, keys of every kind and a persistent relation; helpers to read tags,
// records and relations back, and a process that holds a table open.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "backup/index.h"
#include "xbase/cdx/hook/structural_index.h"
#include "xbase/cdx/index.h"
#include "xbase/data/session.h"
#include "xbase/dbc/database.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/testing/child_holding.h"
#include "xbase/testing/testing.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/object.h"

namespace indextest {

namespace fs = std::filesystem;
using xb::Value;
using Rows = std::vector<std::vector<std::string>>;

// A form that shows progress; it keeps every value set, and `onStep` runs
// after each change of nteplomer.
class Host : public xb::Object {
 public:
  double nteplomer = 0, nteplomercelkom = 0;
  std::string cpopis;
  std::vector<double> steps, totals;
  std::vector<std::string> texts;
  std::function<void(double)> onStep;
  XB_OBJECT_CLASS();
};

inline xb::dbc::FieldSpec col(std::string name, char type, int width = 0, int dec = 0) {
  xb::dbc::FieldSpec f;
  f.name = std::move(name);
  f.type = type;
  f.width = width;
  f.decimals = dec;
  return f;
}

// A tag's facts as one line: name, expression, FOR, flags.
struct TagFact {
  std::string name, expr, forExpr;
  bool candidate = false, unique = false, descending = false;
};

struct Firm {
  xb::RuntimeScope scope;
  xbtest::TempDir dir{"h.ost"};
  std::string data = dir / "x/FIRMA.26/DATA";
  std::string dbc = data + "/sklad.dbc";
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  std::shared_ptr<Host> host = std::make_shared<Host>();

  Firm() {
    xb::setPresenter(shown);
    xb::cdx::registerStructuralIndexes();
    fs::create_directories(data);
    xb::os::setDrive('X', dir / "x");
    xb::os::setDefaultFolder(dir.str());
    build();
    xb::forms().add(host);
  }
  ~Firm() {
    try {
      xb::session().closeTables();
    } catch (...) {
    }
    xb::dbc::databases().closeAll();
  }

  std::string table(const std::string& name) const { return data + "/" + name + ".dbf"; }

  // Marks record `recno` of the table `name` deleted, straight on disk.
  void deleteRecord(const std::string& name, uint32_t recno) {
    auto t = xb::dbf::Table::open(table(name), xb::dbf::OpenMode::Exclusive);
    t->setDeleted(recno, true);
    t->close();
  }

  // partner: primary key, a descending filtered regular tag and a unique tag;
  // doklady: primary key, a candidate key, a foreign key to partner; sklad:
  // no index at all. Numeric primkey in partner, text primkey in doklady.
  void build() {
    auto& db = xb::dbc::databases().create(dbc);
    xb::dbc::TableSpec p{"partner", "", {col("partner", 'C', 6), col("nazov", 'C', 20), col("primkey", 'N', 8)},
                         {{"partner", "partner", true, ""}}};
    xb::dbc::TableSpec d{"doklady", "",
                         {col("doklad", 'C', 10), col("partner", 'C', 6), col("suma", 'N', 10, 2), col("primkey", 'C', 10)},
                         {{"doklad", "doklad", true, ""}, {"dokpar", "doklad+partner", false, "!EMPTY(partner)"}}};
    xb::dbc::TableSpec s{"sklad", "", {col("sklad", 'C', 3), col("nazov", 'C', 20)}, {}};
    db.createTable(p);
    db.createTable(d);
    db.createTable(s);
    {
      auto t = xb::dbf::Table::open(table("partner"), xb::dbf::OpenMode::Exclusive);
      for (auto [k, n, pk] : std::vector<std::tuple<const char*, const char*, double>>{
               {"P003", "Gama", 30}, {"P001", "Alfa", 10}, {"P002", "", 20}, {"P004", "Delta", 40}}) {
        auto r = t->blank();
        r.set(0, Value::character(k));
        r.set(1, Value::character(n));
        r.set(2, Value::number(pk));
        t->append(r);
      }
      auto& si = xb::cdx::StructuralIndex::ensure(*t);
      si.indexOn(xb::cdx::IndexOn("UPPER(nazov)", "NAZOV", "!EMPTY(nazov)", false, false, true));
      si.indexOn(xb::cdx::IndexOn("nazov", "NAZUNI", "", true));
      t->close();
    }
    {
      auto t = xb::dbf::Table::open(table("doklady"), xb::dbf::OpenMode::Exclusive);
      for (auto [dk, pa, pk] : std::vector<std::tuple<const char*, const char*, const char*>>{
               {"D2", "P001", "X-2"}, {"D1", "P003", "X-1"}, {"D3", "P001", "X-3"}}) {
        auto r = t->blank();
        r.set(0, Value::character(dk));
        r.set(1, Value::character(pa));
        r.set(2, Value::number(12.5));
        r.set(3, Value::character(pk));
        t->append(r);
      }
      xb::cdx::StructuralIndex::ensure(*t).indexOn(xb::cdx::IndexOn("partner", "PARTNER"));
      t->close();
    }
    {
      auto t = xb::dbf::Table::open(table("sklad"), xb::dbf::OpenMode::Exclusive);
      auto r = t->blank();
      r.set(0, Value::character("01"));
      t->append(r);
      t->close();
    }
    db.addRelation({"doklady", "partner", "partner", "partner", "RC"});
  }

  xb::dbc::Database& db() { return *xb::dbc::databases().current(); }

  std::vector<TagFact> tags(const std::string& name) {
    auto t = xb::dbf::Table::open(table(name), xb::dbf::OpenMode::ReadOnly);
    std::vector<TagFact> out;
    if (auto* si = xb::cdx::StructuralIndex::of(*t)) {
      auto& ix = si->index();
      for (int n = 1; n <= ix.tagCount(); ++n) {
        auto* tag = ix.tag(n);
        out.push_back({ix.tagName(n), ix.keyText(n), ix.forText(n), tag->candidate(),
                       bool(tag->header().options & xb::cdx::opt::Unique), tag->descending()});
      }
    }
    return out;
  }

  // Deletes every tag of every table and the keys and relations in the container.
  void dropAllTags() {
    for (const char* n : {"partner", "doklady"}) {
      auto t = xb::dbf::Table::open(table(n), xb::dbf::OpenMode::Exclusive);
      if (auto* si = xb::cdx::StructuralIndex::of(*t)) si->deleteAllTags();
      t->close();
      db().dropKeys(n);
    }
  }

  // The records walked in the order of a tag: one field's trimmed values.
  std::vector<std::string> walk(const std::string& name, const std::string& tagName, const std::string& field) {
    auto t = xb::dbf::Table::open(table(name), xb::dbf::OpenMode::ReadOnly);
    auto* si = xb::cdx::StructuralIndex::of(*t);
    std::vector<std::string> out;
    if (!si || !si->index().tag(tagName)) return {"no tag " + tagName};
    xb::cdx::TagCursor c(*si->index().tag(tagName));
    for (bool ok = c.top(); ok && !c.eof(); ok = c.skip(1)) out.push_back(xb::alltrim(t->get(c.recno(), field).str()));
    return out;
  }

  bool seeks(const std::string& name, const std::string& tagName, const Value& key) {
    auto t = xb::dbf::Table::open(table(name), xb::dbf::OpenMode::ReadOnly);
    auto* si = xb::cdx::StructuralIndex::of(*t);
    if (!si || !si->index().tag(tagName)) return false;
    return xb::cdx::indexSeek(*si->index().tag(tagName), key, false) != 0;
  }

  std::vector<std::string> column(const std::string& name, const std::string& field, bool withDeleted = true) {
    auto t = xb::dbf::Table::open(table(name), xb::dbf::OpenMode::ReadOnly);
    std::vector<std::string> out;
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
      auto rec = t->read(r);
      if (!withDeleted && rec.deleted()) continue;
      Value v = t->get(r, field);
      out.push_back(v.isText() ? xb::alltrim(v.str()) : std::to_string(int(v.toDouble())));
    }
    return out;
  }

  std::shared_ptr<trav::index> make() {
    trav::registerIndex();
    return std::static_pointer_cast<trav::index>(xb::createObject("index"));
  }
};

// A child process holding a table open (shared) until it is stopped.
class Holder {
 public:
  explicit Holder(const std::string& path)
      : child_([&] {
          static std::unique_ptr<xb::dbf::Table> open;  // the child's, kept until it is killed
          xb::dbf::Outcome out;
          open = xb::dbf::Table::tryOpen(path, xb::dbf::OpenMode::Shared, out);
          return bool(open);
        }) {}
  bool ok() const { return child_.holding(); }

 private:
  xbtest::ChildHolding child_;
};

}  // namespace indextest
