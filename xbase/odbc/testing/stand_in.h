// xb::odbc::testing::StandIn: a SQL Server played for tests by PostgreSQL
// (Engine::Postgres) or, for the few suites that name it, by SQLite.
//
// On PostgreSQL every stand-in database (the main one, those added by
// addDatabase and addLinkedDatabase) is a schema of the process's server
// (pg_server.h) named after its file path, so stand-ins and processes that
// name the same path reach the same data; each connection is a session of
// its own, with its own #temp tables, transactions and locks. Character
// columns compare by a case-insensitive, accent-sensitive collation of the
// server, trailing blanks not counting (padded operators), UPDLOCK and HOLDLOCK hold rows and key ranges, a plain read waits
// for other transactions' changes of its rows, money, smalldatetime,
// datetime and varchar keep the server's ranges, rounding and code page,
// and sp_getapplock runs in the server (the README lists what PostgreSQL
// cannot give). Statements are
// translated in translatePg (stand_in.cpp) and nowhere else; the functions
// and catalogue views they meet, and the objects every firm's database
// comes with (spohyby, spredaje, s_stavkluc, s_invent_ncnew, s_sumdr, ...),
// are defined in pg_definitions.cpp. The catalogue answers a column's name
// and type as its CREATE TABLE wrote them (varchar, smalldatetime, image, a
// user type made by CREATE TYPE ... FROM), and a table's or an index's name
// as written, from notes the translation keeps; an index's name is its
// table's own, as on the server. Firm tables as the firm's server holds
// them: firm_table.h.
//
// Connections made by connect() implement the ODBC layer's Connection, so the
// code under test runs unchanged on a handle given by odbc::attach(). Every
// batch is recorded with its parameters. Each statement of a batch is checked
// by the T-SQL parser (a rejection fails the running test unless the test
// named the statement a known gap), then translated and run on the server:
// the server's answers are its own, from the database's definition and data.
// A procedure's CREATE takes the rest of its batch; one whose parameters and
// statements translate becomes a routine of its database's schema, resolving
// names there; another is kept as text only (the catalogue has it, a call
// fails as for a missing one). fault() is for what a real server does beyond
// the database's definition (a driver's or the network's error on demand);
// script() answers a statement outright and remains for the SQLite engine,
// which only the suites that name it (Engine::Sqlite) run on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/odbc/connection.h"

namespace xb::odbc::testing {

class StandIn {
 public:
  enum class Engine { Sqlite, Postgres };
  // The main database is `path`: a SQLite file (created when missing), or on
  // PostgreSQL the schema named after the path (created when missing).
  // Without a PostgreSQL server the running test is skipped at connect().
  // The default is PostgreSQL; XB_STANDIN_ENGINE=sqlite makes it SQLite, to
  // compare a suite's run on the old engine.
  explicit StandIn(std::string path, Engine engine = defaultEngine());
  static Engine defaultEngine();
  Engine engine() const { return engine_; }
  ~StandIn();

  // [name].dbo.table reaches the database `path` (on PostgreSQL its schema,
  // the one a StandIn made with that path has as its main one).
  void addDatabase(const std::string& name, const std::string& path);
  // [link].[name].dbo.table reaches the database `path`, as above.
  void addLinkedDatabase(const std::string& link, const std::string& name, const std::string& path);

  // The answer of a scripted statement: `m` is the pattern's match, `params`
  // the statement's parameters (outputs may be set).
  using Answer = std::function<Outcome(const std::smatch& m, std::vector<Param>& params)>;
  // Statements matching `pattern` (ECMAScript, case-insensitive, searched in
  // the statement) are answered by `answer`; later scripts win over earlier.
  void script(const std::string& pattern, Answer answer);
  // A fault or a side effect on demand: statements matching `pattern` (as
  // for script) are first shown to `fault`; when it gives an outcome that is
  // the answer, otherwise the statement runs as sent. Faults are asked
  // before scripts, later ones first.
  using Fault = std::function<std::optional<Outcome>(const std::smatch& m, std::vector<Param>& params)>;
  void fault(const std::string& pattern, Fault fault);
  // `then` runs after each statement matching `pattern` that ran to its end
  // (another writer acting between two statements of a batch).
  void whenRun(const std::string& pattern, std::function<void()> then);
  // Statements containing `text` (case-insensitive) skip the syntax check:
  // forms the parser is known not to accept.
  void knownGap(const std::string& text);

  std::unique_ptr<Connection> connect();

  // Plain reads wait for other transactions' changes of their rows, as the
  // server's shared locks under READ COMMITTED make them (PgText::sharedRead).
  // On by default; off only to compare with PostgreSQL's own reads.
  void readsWaitForWriters(bool on) { sharedReads_ = on; }
  bool readsWaitForWriters() const { return sharedReads_; }

  struct Sent {
    int connection = 0;  // 1, 2, ... in the order of connect()
    std::string sql;     // one statement as sent
    std::vector<Param> params;
  };
  const std::vector<Sent>& sent() const { return sent_; }
  void clearSent() { sent_.clear(); }

  // The SQLite text of one T-SQL statement (what the SQLite engine runs).
  std::string translate(std::string_view tsql) const;

  // The PostgreSQL form of one T-SQL statement.
  struct PgText {
    std::string sql;                // empty: nothing to run (SET NOCOUNT ON, ...)
    std::vector<std::string> lock;  // run first inside a transaction (UPDLOCK on an aggregate)
    std::vector<std::string> then;  // run after it (the datetime columns' trigger)
    // {? = call f(...)}: the first parameter takes f's answer (the one value
    // `sql` gives); `sql` reads the others as $1, $2, ...
    bool returnValue = false;
    // A plain read under READ COMMITTED as the server runs it: `sql` that
    // locks the rows it reads FOR SHARE, so it waits for another
    // transaction's change of them. The caller runs it in place of `sql`,
    // gives its locks back at the statement's end (ROLLBACK TO SAVEPOINT
    // inside a transaction) and runs `sql` where PostgreSQL locks no rows
    // of such a query (a view's, ...).
    std::string sharedRead;
  };
  struct PgSession {
    int64_t lastCount = 0;  // @@ROWCOUNT
    bool inTransaction = false;
    // @name (lower case, without the @) -> what it reads as: a routine's
    // parameters inside its body
    std::vector<std::pair<std::string, std::string>> names;
    bool manual = false;  // manual transactions: the statement opens one where none is
  };
  PgText translatePg(std::string_view tsql, const PgSession& session) const;
  // The schema that holds database `name` ("" for the main one), empty when unknown.
  std::string pgSchemaOf(const std::string& name) const;

  struct Impl;

 private:
  friend class StandInConnection;
  friend class PgStandInConnection;
  // The syntax check and the scripts: false when either refused `stmt`;
  // `handled` when a script answered it.
  bool checkAndScript(const std::string& stmt, std::vector<Param>& params, Outcome& o, bool& handled);
  // Defines the server once and makes this stand-in's schemas.
  bool pgPrepare(std::string& why);
  std::string path_;
  Engine engine_;
  bool pgReady_ = false;
  std::vector<std::pair<std::string, std::string>> attached_;  // SQLite name, file
  std::vector<std::pair<std::string, std::string>> links_;     // linked server, database
  std::vector<std::pair<std::regex, Answer>> scripts_;
  std::vector<std::pair<std::regex, Fault>> faults_;
  std::vector<std::pair<std::regex, std::function<void()>>> afterwards_;
  // Runs the whenRun actions of `stmt`, which ran.
  void ran(const std::string& stmt);
  std::vector<std::string> gaps_;
  std::vector<Sent> sent_;
  int connections_ = 0;
  bool sharedReads_ = true;
};

}  // namespace xb::odbc::testing
