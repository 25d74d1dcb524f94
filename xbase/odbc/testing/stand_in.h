// xb::odbc::testing::StandIn: a SQL Server played by SQLite for tests.
//
// Connections made by connect() implement the ODBC layer's Connection, so the
// code under test runs unchanged on a handle given by odbc::attach(). Every
// batch is recorded with its parameters. Each statement of a batch is checked
// by the T-SQL parser (a rejection fails the running test unless the test
// named the statement a known gap), then answered by the first script whose
// pattern it matches (catalogue queries, stored procedures), else translated
// and run on SQLite: [names] and N'..' literals, #temp tables private to the
// connection, [db].dbo.t and [link].[db].dbo.t on attached databases,
// SELECT TOP n, UPDATE ... FROM ... JOIN, GETDATE() at the runtime clock.
#pragma once

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/odbc/connection.h"

namespace xb::odbc::testing {

class StandIn {
 public:
  // The main database is a SQLite file `path` (created when missing).
  explicit StandIn(std::string path);
  ~StandIn();

  // [name].dbo.table reaches the SQLite file `path`.
  void addDatabase(const std::string& name, const std::string& path);
  // [link].[name].dbo.table reaches the SQLite file `path`.
  void addLinkedDatabase(const std::string& link, const std::string& name, const std::string& path);

  // The answer of a scripted statement: `m` is the pattern's match, `params`
  // the statement's parameters (outputs may be set).
  using Answer = std::function<Outcome(const std::smatch& m, std::vector<Param>& params)>;
  // Statements matching `pattern` (ECMAScript, case-insensitive, searched in
  // the statement) are answered by `answer`; later scripts win over earlier.
  void script(const std::string& pattern, Answer answer);
  // Statements containing `text` (case-insensitive) skip the syntax check:
  // forms the parser is known not to accept.
  void knownGap(const std::string& text);

  std::unique_ptr<Connection> connect();

  struct Sent {
    int connection = 0;  // 1, 2, ... in the order of connect()
    std::string sql;     // one statement as sent
    std::vector<Param> params;
  };
  const std::vector<Sent>& sent() const { return sent_; }
  void clearSent() { sent_.clear(); }

  // The SQLite text of one T-SQL statement (what run() executes).
  std::string translate(std::string_view tsql) const;

  struct Impl;

 private:
  friend class StandInConnection;
  std::string path_;
  std::vector<std::pair<std::string, std::string>> attached_;  // SQLite name, file
  std::vector<std::pair<std::regex, Answer>> scripts_;
  std::vector<std::string> gaps_;
  std::vector<Sent> sent_;
  int connections_ = 0;
};

}  // namespace xb::odbc::testing
