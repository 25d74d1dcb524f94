// xb::DataSession: the work areas of one data session — cursors by area
// number and alias, the selected area — and the SET options that belong to a
// session (DELETED, EXACT, NEAR, ...). Session 1 is the default one; a form
// creates a private session with its own areas and options. The sessions of a
// run live in the runtime: rt().ext<DataSessions>().
//
// Switching sessions swaps the session options into rt().set, so code that
// reads rt().set.deleted sees the current session's value.
//
// Errors are the engine's: Error 13 for an unknown alias, 1 for a missing
// file, 3 for a table already open in another area (without AGAIN), 24 for
// an alias already in use, 17 for an area number out of range. On an error
// nothing is opened and the selection does not change.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/data/cursor.h"
#include "xbase/expr/variable_scope.h"

namespace xb {

// Options that each session keeps for itself.
struct SessionOptions {
  bool deleted = false;
  bool exact = false;
  bool nearSeek = false;
  bool multilocks = false;
  int reprocess = 0;
  std::string collate = "MACHINE";
  // SET EXCLUSIVE: how USE without SHARED or EXCLUSIVE opens a table; ON in
  // the default session, OFF in private ones.
  bool exclusive = false;
};

// USE [table] [IN area] [ALIAS name] [AGAIN] [SHARED | EXCLUSIVE] [NOUPDATE] [ORDER tag]
struct UseOptions {
  std::string table{};      // as the program names it; found through the file layer
  int area = 0;           // 0: the selected area
  std::string inAlias{};    // IN alias (an open area), instead of `area`
  bool newArea = false;   // IN 0: the lowest free area
  std::string alias{};      // default: the file name without extension
  bool again = false;
  // EXCLUSIVE (true) or SHARED (false); unset: as SET EXCLUSIVE of the session.
  std::optional<bool> exclusive{};
  bool noUpdate = false;
  std::string order{};
};

constexpr int kMaxAreas = 32767;

class DataSession {
 public:
  explicit DataSession(int id);
  ~DataSession();
  DataSession(const DataSession&) = delete;
  DataSession& operator=(const DataSession&) = delete;

  int id() const { return id_; }
  SessionOptions options;

  // USE table ...: opens it in the area and selects that area when the area
  // is the selected one (USE ... IN leaves the selection). Returns the cursor.
  Cursor& use(const UseOptions& o);
  // Puts a cursor made elsewhere (CREATE CURSOR, SQL results) into the selected
  // area (or `area`), replacing what was open there, and selects it.
  Cursor& adopt(std::unique_ptr<Cursor> c, std::string alias, int area = 0);
  // CREATE CURSOR alias (fields): a temporary cursor in the lowest free area,
  // which becomes the selected one; an open cursor of that alias is closed
  // first, as the engine does, and the other areas stay open.
  Cursor& createCursor(std::string_view alias, const std::vector<FieldDef>& fields);
  // USE (nothing) in an area / USE IN alias. No error for an empty area.
  // A row-buffered pending row is written first; pending table-buffered rows
  // refuse with Error 1545, a failing write throws its error (1585, 1884):
  // then the area stays open with its rows pending (Cursor::beforeClose).
  void closeArea(int area);
  void closeAlias(std::string_view alias);
  // CLOSE TABLES / CLOSE ALL (the selection returns to area 1). Areas that
  // refuse to close (see closeArea) stay open, the others close, and the
  // first refusal is thrown.
  void closeTables();

  // SELECT n / SELECT alias / SELECT 0 (the lowest free area).
  void select(int area);
  void select(std::string_view alias);
  int selectFree();
  int selected() const { return selected_; }
  int freeArea() const;

  // The cursor of the selected area / an area / an alias (nullptr when none).
  Cursor* current() const;
  Cursor* cursor(int area) const;
  Cursor* cursor(std::string_view alias) const;
  // The cursor of an alias or throws Error 13; of the selected area or Error 52.
  Cursor& need(std::string_view alias) const;
  Cursor& needCurrent() const;
  // The area of an alias (0 when none is open).
  int areaOf(std::string_view alias) const;
  bool used(std::string_view alias) const { return areaOf(alias) != 0; }
  bool used(int area) const { return cursor(area) != nullptr; }
  // ALIAS(): of the selected area ("" when empty).
  std::string alias() const;
  // Open areas in area order.
  std::vector<int> areas() const;

  // Changes whenever a name an expression resolved may mean something else.
  uint64_t epoch() const { return epoch_; }

 private:
  void changed();
  int areaFor(const UseOptions& o);
  int id_;
  int selected_ = 1;
  std::map<int, std::unique_ptr<Cursor>> areas_;
  uint64_t epoch_;
};

// The sessions of a run.
class DataSessions {
 public:
  DataSessions();
  ~DataSessions();
  // The current session (session 1 unless another was switched to).
  DataSession& current();
  // A new private session (a form's); it does not become current.
  DataSession& create();
  // SET DATASESSION TO id. Error 1540 for an unknown session.
  void setCurrent(int id);
  DataSession* find(int id);
  // Every open cursor of every session.
  void forEachCursor(const std::function<void(Cursor&)>& f);
  // Closes a private session and its tables; the default session stays. When
  // it was current, session 1 becomes current. A table refusing to close
  // (closeTables) throws and keeps the session, the other tables closed.
  void release(int id);

 private:
  void swapOptions(DataSession* from, DataSession* to);
  std::map<int, std::unique_ptr<DataSession>> sessions_;
  int current_ = 1;
  int next_ = 2;
};

DataSessions& dataSessions();  // rt().ext<DataSessions>()
DataSession& session();        // the current session

// SET COLLATE TO name for the current session: index tags made from now on,
// <, >, <=, >= on text and local SQL ordering use it. Error 1915 for a
// sequence the runtime does not have (the setting stays).
void setCollation(std::string_view name);
// SET("COLLATE"): the current session's sequence, upper case.
const std::string& collation();
// SET EXCLUSIVE ON | OFF for the current session, and SET("EXCLUSIVE").
void setExclusive(bool on);
bool exclusiveDefault();
// IDXCOLLATE([n [, alias]]) over the current session: the collation of the
// n-th tag of the alias's structural index (the controlling tag without n),
// "" when there is no such tag.
std::string indexCollation(int tagNo, std::string_view alias);
// Registers IDXCOLLATE() (and SET() for COLLATE and EXCLUSIVE where the
// runtime has no SET() yet) in the current runtime's function registry.
void registerSessionFunctions();

// Remembers the selected area of the current session and selects it again
// (when still open, else leaves the selection) on destruction.
class SelectGuard {
 public:
  SelectGuard();
  ~SelectGuard();
  SelectGuard(const SelectGuard&) = delete;
  SelectGuard& operator=(const SelectGuard&) = delete;

 private:
  DataSession* session_;
  int area_;
};

// Switches to a session for its lifetime and back.
class SessionGuard {
 public:
  explicit SessionGuard(int id);
  ~SessionGuard();
  SessionGuard(const SessionGuard&) = delete;
  SessionGuard& operator=(const SessionGuard&) = delete;

 private:
  int previous_;
};

// The expression scope over the current session's work areas and the
// runtime's variables: `field`, `alias.field`, `alias->field`, and the data
// functions (RECNO, EOF, BOF, FOUND, DELETED, RECCOUNT, ALIAS, USED, FIELD,
// FCOUNT, FSIZE, DBF). Fields are read from the loaded row without copies
// of the record.
class DataScope : public expr::VariableScope {
 public:
  // `focus`: the cursor whose fields unqualified names mean (a cursor's own
  // filter and FOR conditions); null: the selected area's.
  explicit DataScope(Cursor* focus = nullptr);
  uint64_t epoch() const override;
  expr::Ref resolve(std::string_view name) override;
  expr::Ref resolveField(std::string_view alias, std::string_view name) override;
  bool hasAlias(std::string_view alias) override;
  void load(expr::Ref ref, Value& out) override;
  const Value* peek(expr::Ref ref) override;
  Value dataFunction(expr::DataFunction fn, expr::Args args) override;

 private:
  DataSession& s() const;
  Cursor* areaCursor(int32_t slot) const;
  Cursor* focus_;
};

// Compiles a condition or expression written in the program (Error 10 on bad text).
expr::Expr compileExpr(std::string_view text);

}  // namespace xb
