// Helpers of the communication-run tests: a start folder with its transfer
// table, firm list and firm folders; the connection double "sql_engine" that
// accepts or refuses and records what it got; a firm-list double used only
// while the frame's real class is not part of the build.
#pragma once

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/odbc/odbc.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/value/runtime.h"
#include "xbase/value/value.h"
#include "xbase/vars/array.h"
#include "xbase/vars/memfile.h"
#include "xbase/vars/object.h"
#include "xbase/vars/vars.h"

#if __has_include("frame/instalaciafirmy.h")
#include "frame/instalaciafirmy.h"
#define TRAVKOM_TEST_REAL_FIRM_LIST 1
#endif

namespace travtest {

using xb::Value;

// One firm of firmy.mem (the columns the run reads; the others blank).
struct Firm {
  std::string adresar;
  std::string firma;
  double nsql = 1;
  std::string sqlserver = {}, sqluser = {}, sqlpass = {};
  bool sqlprip = false;
};

// firmy.mem in `folder`: the array `firmy`, 24 columns in the list's order.
inline void writeFirmList(const std::string& folder, const std::vector<Firm>& firms) {
  auto a = std::make_shared<xb::Array>(firms.empty() ? 1 : firms.size(), 24);
  a->fill(Value::logical(false));
  size_t r = 1;
  for (const auto& f : firms) {
    a->at(r, 1) = Value::character(f.adresar);
    a->at(r, 2) = Value::character("F");
    a->at(r, 12) = Value::character("");
    a->at(r, 13) = Value::character(f.firma);
    a->at(r, 14) = Value::number(r, 3, 0);
    a->at(r, 16) = Value::number(f.nsql, 1, 0);
    a->at(r, 17) = Value::character(f.sqlserver);
    a->at(r, 18) = Value::character(f.sqluser);
    a->at(r, 19) = Value::character(f.sqlpass);
    a->at(r, 20) = Value::logical(f.sqlprip);
    a->at(r, 21) = Value::number(0, 1, 0);
    ++r;
  }
  if (firms.empty()) return;  // no file: an empty list
  xb::saveMemEntries(xb::os::addBs(folder) + "firmy.mem", {{"firmy", Value(), a}});
}

// One row of trav_kom.
struct Row {
  std::string code, adresar, shop = {}, idShop = {}, firma = {};
  bool deleted = false;
};

// trav_kom.dbf in `folder`: firma, adresar, typprenosu C(codeWidth), with the shop
// fields naz_shop and id_shop unless `withShop` is false, and id_term.
inline void writeTravKom(const std::string& folder, const std::vector<Row>& rows, bool withShop = true,
                         int codeWidth = 10) {
  std::vector<xb::FieldDef> f = {xb::dbf::field("firma", 'C', 20), xb::dbf::field("adresar", 'C', 40),
                                 xb::dbf::field("typprenosu", 'C', codeWidth)};
  if (withShop) {
    f.push_back(xb::dbf::field("naz_shop", 'C', 30));
    f.push_back(xb::dbf::field("id_shop", 'C', 10));
  }
  f.push_back(xb::dbf::field("id_term", 'N', 5));
  std::string path = xb::os::addBs(folder) + "trav_kom.dbf";
  xb::dbf::TableDef def;
  def.fields = f;
  xb::dbf::Table::create(path, def).reset();
  xb::SelectGuard keep;
  xb::UseOptions o;
  o.table = path;
  o.alias = "_mktk";
  o.newArea = true;
  auto& c = xb::session().use(o);
  for (const auto& r : rows) {
    std::vector<std::pair<int, Value>> v = {{0, Value::character(r.firma)},
                                            {1, Value::character(r.adresar)},
                                            {2, Value::character(r.code)}};
    if (withShop) {
      v.emplace_back(3, Value::character(r.shop));
      v.emplace_back(4, Value::character(r.idShop));
    }
    c.append(v);
    if (r.deleted) c.deleteCurrent();
  }
  xb::session().closeAlias("_mktk");
}

// Files "_" + nine letters or digits + ".dbf" in `folder` (copies of a walk).
inline int copiesIn(const std::string& folder) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    std::string f = e.path().filename().string();
    if (f.size() != 14 || f[0] != '_' || xb::lower(f.substr(10)) != ".dbf") continue;
    bool ok = true;
    for (size_t i = 1; i < 10; ++i) ok = ok && std::isalnum(static_cast<unsigned char>(f[i]));
    n += ok;
  }
  return n;
}

// ---- the connection double ----

struct SqlGot {
  std::string databaza, password, server, user;
  bool truscon = false;
};
struct SqlDouble {
  bool accept = true;
  std::string refusal = "Login failed";
  std::vector<SqlGot> got;
  std::vector<int> handles;  // handed to oapp, in order
};
inline SqlDouble& sqlDouble() { return xb::rt().ext<SqlDouble>(); }

// A connection that answers nothing: the double's handles are real handles.
class SilentConnection : public xb::odbc::Connection {
 public:
  xb::odbc::Outcome execute(std::string_view, std::vector<xb::odbc::Param>&) override { return {}; }
  std::unique_ptr<xb::odbc::Statement> prepare(std::string_view, xb::odbc::Outcome& e) override {
    e = xb::odbc::Outcome::failure("no statements");
    return nullptr;
  }
  xb::odbc::Outcome tables(std::string_view, std::string_view) override { return {}; }
  xb::odbc::Outcome columns(std::string_view) override { return {}; }
  bool commit(xb::odbc::Outcome&) override { return true; }
  bool rollback(xb::odbc::Outcome&) override { return true; }
  bool setProperty(xb::odbc::Property, int64_t, xb::odbc::Outcome&) override { return true; }
  int64_t property(xb::odbc::Property) const override { return 0; }
};

class SqlEngineDouble : public xb::Object {
 public:
  std::string sql_databaza, sql_password, sql_server, sql_user, text_chyby;
  bool sql_truscon = false;
  static const xb::ClassInfo& staticClassInfo() {
    static const xb::ClassInfo ci = xb::buildClass<SqlEngineDouble>("sql_engine", &xb::Object::staticClassInfo(), &fill);
    return ci;
  }
  const xb::ClassInfo& classInfo() const override { return staticClassInfo(); }

 private:
  static void fill(xb::ClassBuilder<SqlEngineDouble>& b) {
    b.prop("sql_databaza", &SqlEngineDouble::sql_databaza).prop("sql_password", &SqlEngineDouble::sql_password);
    b.prop("sql_server", &SqlEngineDouble::sql_server).prop("sql_user", &SqlEngineDouble::sql_user);
    b.prop("sql_truscon", &SqlEngineDouble::sql_truscon).prop("text_chyby", &SqlEngineDouble::text_chyby);
    b.method("open_database", [](SqlEngineDouble& o, std::vector<Value>&) {
      auto& d = sqlDouble();
      d.got.push_back({o.sql_databaza, o.sql_password, o.sql_server, o.sql_user, o.sql_truscon});
      if (!d.accept) {
        // a driver that names the login in its text, password included
        o.text_chyby = d.refusal + " (server " + o.sql_server + ", password " + o.sql_password + ")";
        return Value::logical(false);
      }
      int h1 = xb::odbc::attach(std::make_unique<SilentConnection>());
      int h2 = xb::odbc::attach(std::make_unique<SilentConnection>());
      d.handles.push_back(h1);
      d.handles.push_back(h2);
      auto app = trav::oapp();
      app->sqlhndl = h1;
      app->sqlhndl2 = h2;
      return Value::logical(true);
    });
  }
};

inline void registerSqlEngineDouble() { xb::registerClass<SqlEngineDouble>("sql_engine"); }

// ---- the firm list ----

#ifndef TRAVKOM_TEST_REAL_FIRM_LIST
// Reads firmy.mem of the program folder into the cursor `firmy` (the columns
// the run reads), as the frame's class does.
class FirmListDouble : public xb::Object {
 public:
  static const xb::ClassInfo& staticClassInfo() {
    static const xb::ClassInfo ci =
        xb::buildClass<FirmListDouble>("o_instalaciafirmy", &xb::Object::staticClassInfo(), &fill);
    return ci;
  }
  const xb::ClassInfo& classInfo() const override { return staticClassInfo(); }

 private:
  static void fill(xb::ClassBuilder<FirmListDouble>& b) {
    b.method("nacitajzoznam", [](FirmListDouble&, std::vector<Value>&) {
      auto& s = xb::session();
      s.closeAlias("firmy");
      s.select(s.freeArea());
      auto& c = s.createCursor("firmy", xb::parseFieldList("adresar C(20), firma C(20), nsql N(1), sqlserver C(100), "
                                                            "sqluser C(30), sqlpass C(30), sqlprip L"));
      std::string path = xb::os::addBs(xb::setting<std::string>("e_cesta", xb::os::defaultFolder())) + "firmy.mem";
      if (xb::os::fileExists(path)) {
        std::string bytes;
        {
          std::FILE* f = std::fopen(path.c_str(), "rb");
          char buf[4096];
          size_t n;
          while (f && (n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
          if (f) std::fclose(f);
        }
        for (const auto& e : xb::decodeMem(bytes, path)) {
          if (e.name != "firmy" || !e.array) continue;
          for (size_t r = 1; r <= e.array->rows(); ++r) {
            const auto& a = *e.array;
            c.append({{0, a.at(r, 1)}, {1, a.at(r, 13)}, {2, a.at(r, 16)}, {3, a.at(r, 17)}, {4, a.at(r, 18)},
                      {5, a.at(r, 19)}, {6, a.at(r, 20)}});
          }
        }
      }
      return Value::logical(true);
    });
  }
};
#endif

// The firm list the run uses: the frame's class when it is built, else the double.
inline void registerFirmList() {
#ifdef TRAVKOM_TEST_REAL_FIRM_LIST
  trav::registerInstalaciaFirmy();
#else
  xb::registerClass<FirmListDouble>("o_instalaciafirmy");
#endif
}

}  // namespace travtest
