// A connection for the end-to-end tests: the program's T-SQL, translated by
// the stand-in, runs through the real unixODBC driver manager and the SQLite
// ODBC driver on the stand-in's files (the shop database attached under the
// linked name). What SQLite has no form for (the session settings, the
// server's procedures) is answered by script here.
#pragma once

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "xbase/odbc/connection.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/sql_text.h"
#include "xbase/odbc/testing/stand_in.h"
#include "xbase/odbc/tests/odbc_env.h"

namespace trav::sqlproctest {

class DriverBridge : public xb::odbc::Connection {
 public:
  using Answer = xb::odbc::testing::StandIn::Answer;

  // Opens the driver's connection on `firm`, attaching `shop` as the linked
  // database `attachName`; real() is -1 when the driver is missing.
  DriverBridge(xb::odbc::testing::StandIn& s, const std::string& firm, const std::string& shop, const std::string& attachName) : s_(s) {
    if (xb::odbc::test::drivers().sqlite.empty()) return;
    real_ = xb::odbc::stringConnect("Driver=SQLite3;Database=" + firm);
    if (real_ <= 0) return;
    std::vector<xb::odbc::Param> none;
    xb::odbc::connection(real_)->execute("ATTACH DATABASE '" + shop + "' AS \"" + attachName + "\"", none);
    script(R"(^SET (NOCOUNT|XACT_ABORT) ON$)", [](const std::smatch&, std::vector<xb::odbc::Param>&) { return xb::odbc::Outcome(); });
    // The stand-in's translation keeps only one-part targets of UPDATE ... FROM.
    rewrite_ = std::regex(R"(^UPDATE w SET ([\s\S]*?) FROM (\S+) w JOIN (\([\s\S]*\)|\S+) (\w+) ON ([\s\S]*?)(?: WHERE ([\s\S]*))?$)", std::regex::icase);
  }
  ~DriverBridge() override {
    if (real_ > 0) xb::odbc::disconnect(real_);
  }
  int real() const { return real_; }
  void script(const std::string& pattern, Answer a) { scripts_.insert(scripts_.begin(), {std::regex(pattern, std::regex::icase), std::move(a)}); }
  std::vector<std::string> sent;

  xb::odbc::Outcome execute(std::string_view sql, std::vector<xb::odbc::Param>& params) override {
    xb::odbc::Outcome o;
    size_t next = 0;
    for (const std::string& stmt : xb::odbc::splitStatements(sql)) {
      const size_t count = size_t(std::count(stmt.begin(), stmt.end(), '?'));
      std::vector<xb::odbc::Param> mine(params.begin() + std::ptrdiff_t(std::min(next, params.size())),
                                        params.begin() + std::ptrdiff_t(std::min(next + count, params.size())));
      sent.push_back(stmt);
      xb::odbc::Outcome r;
      std::smatch m;
      bool done = false;
      for (auto& [re, a] : scripts_)
        if (std::regex_search(stmt, m, re)) {
          r = a(m, mine);
          done = true;
          break;
        }
      if (!done) {
        std::string t = stmt;
        if (std::regex_match(stmt, m, rewrite_)) {
          std::string sets = std::regex_replace(m[1].str(), std::regex(R"((^|, )w\.)"), "$1");
          t = "UPDATE " + m[2].str() + " AS w SET " + sets + " FROM " + m[3].str() + " AS " + m[4].str() + " WHERE (" + m[5].str() + ")" +
              (m[6].matched ? " AND (" + m[6].str() + ")" : "");
        }
        r = xb::odbc::connection(real_)->execute(s_.translate(t), mine);
      }
      if (!r.ok) return r;
      for (auto& rs : r.results) o.results.push_back(std::move(rs));
      for (size_t i = 0; i < mine.size(); ++i) params[next + i].value = mine[i].value;
      next += count;
    }
    return o;
  }
  std::unique_ptr<xb::odbc::Statement> prepare(std::string_view sql, xb::odbc::Outcome&) override {
    struct Prepared : xb::odbc::Statement {
      DriverBridge* c;
      std::string sql;
      xb::odbc::Outcome execute(std::vector<xb::odbc::Param>& params) override { return c->execute(sql, params); }
    };
    auto p = std::make_unique<Prepared>();
    p->c = this;
    p->sql = std::string(sql);
    return p;
  }
  xb::odbc::Outcome tables(std::string_view pattern, std::string_view types) override { return xb::odbc::connection(real_)->tables(pattern, types); }
  // Type names as SQL Server gives them: without the declared length.
  xb::odbc::Outcome columns(std::string_view table) override {
    xb::odbc::Outcome o = xb::odbc::connection(real_)->columns(table);
    for (auto& rs : o.results) {
      const int c = rs.field("type_name");
      if (c < 0) continue;
      for (auto& row : rs.rows)
        if (size_t(c) < row.size() && row[size_t(c)].isText()) {
          std::string t = row[size_t(c)].str();
          t = t.substr(0, t.find('('));
          row[size_t(c)] = xb::Value::character(t == "integer" || t == "INTEGER" ? "int" : t);
        }
    }
    return o;
  }
  bool commit(xb::odbc::Outcome& e) override { return xb::odbc::connection(real_)->commit(e); }
  bool rollback(xb::odbc::Outcome& e) override { return xb::odbc::connection(real_)->rollback(e); }
  bool setProperty(xb::odbc::Property p, int64_t v, xb::odbc::Outcome& e) override { return xb::odbc::connection(real_)->setProperty(p, v, e); }
  int64_t property(xb::odbc::Property p) const override { return xb::odbc::connection(real_)->property(p); }

 private:
  xb::odbc::testing::StandIn& s_;
  int real_ = -1;
  std::regex rewrite_;
  std::vector<std::pair<std::regex, Answer>> scripts_;
};

}  // namespace trav::sqlproctest
