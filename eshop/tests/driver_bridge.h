// A connection for the end-to-end tests: the program's T-SQL, translated by
// the stand-in, runs through the real unixODBC driver manager and the
// PostgreSQL ODBC driver on the stand-in's server, in the firm's database
// (the shop's reached by its linked name as on the stand-in's own
// connections), the application locks among them (the server's
// sp_getapplock); the catalogue calls go to the stand-in's catalogue,
// which names types as the server's driver does.
#pragma once

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "xbase/odbc/connection.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/sql_text.h"
#include "xbase/odbc/testing/pg_server.h"
#include "xbase/odbc/testing/stand_in.h"
#include "xbase/odbc/tests/odbc_env.h"
#include "xbase/text/strings.h"

namespace trav::sqlproctest {

class DriverBridge : public xb::odbc::Connection {
 public:
  using Answer = xb::odbc::testing::StandIn::Answer;

  // Opens the driver's connection to the server of `s` (a stand-in on
  // PostgreSQL with a connection made); real() is -1 when the driver or the
  // server is missing.
  explicit DriverBridge(xb::odbc::testing::StandIn& s) : s_(s) {
    if (xb::odbc::test::drivers().postgres.empty() || s.engine() != xb::odbc::testing::StandIn::Engine::Postgres) return;
    auto* pg = xb::odbc::testing::PgServer::shared();
    if (!pg) return;
    real_ = xb::odbc::stringConnect(xb::odbc::connectString(
        {{"Driver", "PostgreSQL Unicode"}, {"Servername", pg->socketDir()}, {"Port", "5432"}, {"Database", "postgres"}, {"Uid", "postgres"}}));
    if (real_ <= 0) return;
    std::vector<xb::odbc::Param> none;
    xb::odbc::Outcome o = xb::odbc::connection(real_)->execute(
        "SET search_path TO \"" + s.pgSchemaOf("") + "\", tsql, pg_catalog; SET datestyle TO ISO, YMD; SET bytea_output TO hex", none);
    if (!o.ok) {
      xb::odbc::disconnect(real_);
      real_ = -1;
    }
  }
  ~DriverBridge() override {
    if (real_ > 0) xb::odbc::disconnect(real_);
  }
  int real() const { return real_; }
  std::vector<std::string> sent;

  xb::odbc::Outcome execute(std::string_view sql, std::vector<xb::odbc::Param>& params) override {
    xb::odbc::Outcome o;
    size_t next = 0;
    for (const std::string& stmt : xb::odbc::splitStatements(sql)) {
      const size_t count = markers(stmt);
      std::vector<xb::odbc::Param> mine(params.begin() + std::ptrdiff_t(std::min(next, params.size())),
                                        params.begin() + std::ptrdiff_t(std::min(next + count, params.size())));
      sent.push_back(stmt);
      xb::odbc::Outcome r = runOne(stmt, mine);
      if (!r.ok) return r;
      for (auto& rs : r.results) o.results.push_back(std::move(rs));
      for (auto n : r.rowCounts) o.rowCounts.push_back(n);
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
  // The catalogue calls as a SQL Server driver answers them (its type
  // names, not PostgreSQL's): the stand-in's own catalogue of the same server.
  xb::odbc::Outcome tables(std::string_view pattern, std::string_view types) override { return catalogue().tables(pattern, types); }
  xb::odbc::Outcome columns(std::string_view table) override { return catalogue().columns(table); }
  bool commit(xb::odbc::Outcome& e) override { return xb::odbc::connection(real_)->commit(e); }
  bool rollback(xb::odbc::Outcome& e) override { return xb::odbc::connection(real_)->rollback(e); }
  bool setProperty(xb::odbc::Property p, int64_t v, xb::odbc::Outcome& e) override {
    if (p == xb::odbc::Property::Transactions) manual_ = v == 2;
    return xb::odbc::connection(real_)->setProperty(p, v, e);
  }
  int64_t property(xb::odbc::Property p) const override { return xb::odbc::connection(real_)->property(p); }

 private:
  // ? markers outside literals, names and comments.
  static size_t markers(const std::string& s) {
    std::vector<xb::odbc::Marker> found;
    xb::odbc::scanMarkers(s, found);
    return found.size();
  }

  xb::odbc::Outcome run(const std::string& pgText, std::vector<xb::odbc::Param>& params) {
    // the translation numbers its markers $1, $2, ...; the driver takes ?
    // in the order they stand
    std::string text;
    std::vector<xb::odbc::Param> ordered;
    char quote = 0;
    for (size_t i = 0; i < pgText.size(); ++i) {
      char c = pgText[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '\'' || c == '"') {
        quote = c;
      } else if (c == '$' && i + 1 < pgText.size() && std::isdigit(static_cast<unsigned char>(pgText[i + 1]))) {
        size_t j = i + 1;
        while (j < pgText.size() && std::isdigit(static_cast<unsigned char>(pgText[j]))) ++j;
        size_t n = std::stoul(pgText.substr(i + 1, j - i - 1));
        if (n >= 1 && n <= params.size()) ordered.push_back(params[n - 1]);
        text += '?';
        i = j - 1;
        continue;
      }
      text += c;
    }
    return xb::odbc::connection(real_)->execute(text, ordered);
  }

  xb::odbc::Outcome runOne(const std::string& stmt, std::vector<xb::odbc::Param>& params) {
    xb::odbc::testing::StandIn::PgText t = s_.translatePg(stmt, {lastCount_, manual_});
    xb::odbc::Outcome o;
    if (t.sql.empty()) return o;
    for (const auto& l : t.lock)
      if (manual_ && !(o = run(l, params)).ok) return o;
    // {? = call f(...)}: the statement reads the parameters after the answer's
    std::vector<xb::odbc::Param> rest;
    if (t.returnValue && !params.empty()) rest.assign(params.begin() + 1, params.end());
    std::vector<xb::odbc::Param>& bound = t.returnValue ? rest : params;
    // a plain read's row locks end with the statement; one PostgreSQL locks
    // no rows of runs as it is
    const bool read = !t.sharedRead.empty() && s_.readsWaitForWriters();
    std::vector<xb::odbc::Param> none;
    if (read && manual_) run("SAVEPOINT xb_read", none);
    o = run(read ? t.sharedRead : t.sql, bound);
    if (read && manual_) run("ROLLBACK TO SAVEPOINT xb_read", none);
    if (read && !o.ok && (o.errors.empty() || (o.errors.back().state != "40001" && o.errors.back().state != "HYT00"))) o = run(t.sql, bound);
    if (!o.ok) return o;
    if (t.returnValue) {
      if (!o.results.empty() && o.results[0].rows.size() == 1 && !params.empty()) params[0].value = o.results[0].rows[0].at(0);
      o.results.clear();
    }
    lastCount_ = !o.rowCounts.empty() ? o.rowCounts.back() : !o.results.empty() ? int64_t(o.results.back().rows.size()) : 0;
    for (const auto& a : t.then) {
      if (xb::odbc::Outcome r = run(a, none); !r.ok) return r;
    }
    return o;
  }

  xb::odbc::Connection& catalogue() {
    if (!catalogue_) catalogue_ = s_.connect();
    return *catalogue_;
  }

  xb::odbc::testing::StandIn& s_;
  std::unique_ptr<xb::odbc::Connection> catalogue_;
  int real_ = -1;
  bool manual_ = false;
  int64_t lastCount_ = 0;
};

}  // namespace trav::sqlproctest
