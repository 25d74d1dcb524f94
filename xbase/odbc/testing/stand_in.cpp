// GCC 12 warns falsely inside std::regex's compiler (its own std::function members).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "xbase/odbc/testing/stand_in.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "xbase/odbc/adapter.h"
#include "xbase/odbc/sql_text.h"
#include "xbase/odbc/testing/pg_definitions.h"
#include "xbase/odbc/testing/pg_server.h"
#include "xbase/odbc/testing/tsql_check.h"
#include "xbase/os/hash.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"

namespace xb::odbc::testing {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

enum class Tok { Space, Word, Name, String, Number, Punct, Marker };

struct Token {
  Tok kind;
  std::string text;  // Name: the bare identifier; String: the SQLite literal
};

bool wordChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || c == '#' || c == '@' || c == '$' || u >= 0x80;
}

std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> out;
  size_t i = 0, n = s.size();
  auto quoted = [&](char close, size_t from) {
    std::string body;
    size_t j = from;
    while (j < n) {
      if (s[j] == close) {
        if (j + 1 < n && s[j + 1] == close) {
          body += close;
          j += 2;
          continue;
        }
        ++j;
        break;
      }
      body += s[j++];
    }
    i = j;
    return body;
  };
  while (i < n) {
    char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      size_t j = i;
      while (j < n && std::isspace(static_cast<unsigned char>(s[j]))) ++j;
      out.push_back({Tok::Space, " "});
      i = j;
    } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      while (i < n && s[i] != '\n') ++i;
      out.push_back({Tok::Space, " "});
    } else if ((c == 'N' || c == 'n') && i + 1 < n && s[i + 1] == '\'') {
      std::string body = quoted('\'', i + 2);
      out.push_back({Tok::String, body});
    } else if (c == '\'') {
      std::string body = quoted('\'', i + 1);
      out.push_back({Tok::String, body});
    } else if (c == '[') {
      out.push_back({Tok::Name, quoted(']', i + 1)});
    } else if (c == '"') {
      out.push_back({Tok::Name, quoted('"', i + 1)});
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      size_t j = i;
      while (j < n && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '.')) ++j;
      out.push_back({Tok::Number, std::string(s.substr(i, j - i))});
      i = j;
    } else if (wordChar(c)) {
      size_t j = i;
      while (j < n && wordChar(s[j])) ++j;
      std::string w(s.substr(i, j - i));
      out.push_back({w[0] == '#' ? Tok::Name : Tok::Word, w});
      i = j;
    } else if (c == '?') {
      out.push_back({Tok::Marker, "?"});
      ++i;
    } else {
      out.push_back({Tok::Punct, std::string(1, c)});
      ++i;
    }
  }
  return out;
}

bool isWord(const Token& t, const char* w) { return t.kind == Tok::Word && lower(t.text) == w; }
bool isIdent(const Token& t) { return t.kind == Tok::Word || t.kind == Tok::Name; }
bool isPunct(const Token& t, char c) { return t.kind == Tok::Punct && t.text.size() == 1 && t.text[0] == c; }

std::string quoteName(std::string_view n) {
  std::string out = "\"";
  for (char c : n) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

std::string quoteString(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::string datetimeText(int64_t dt) {
  Ymd d = ymdFromJulian(datetimeDay(dt));
  int64_t ms = datetimeMs(dt);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", d.year, d.month, d.day, int(ms / 3600000), int(ms / 60000 % 60),
                int(ms / 1000 % 60), int(ms % 1000));
  return buf;
}

// Indices of the non-space tokens.
std::vector<size_t> solid(const std::vector<Token>& t) {
  std::vector<size_t> out;
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i].kind != Tok::Space) out.push_back(i);
  return out;
}

}  // namespace

std::string StandIn::translate(std::string_view tsql) const {
  std::vector<Token> t = tokenize(tsql);
  auto attachedName = [&](const std::string& db) -> std::string {
    for (const auto& [name, file] : attached_)
      if (lower(name) == lower(db)) return name;
    return {};
  };

  // Multi-part names: [link].[db].dbo.t -> "link_db"."t"; [db].dbo.t -> "db"."t"; dbo.t -> "t".
  std::vector<Token> out;
  for (size_t i = 0; i < t.size();) {
    if (isIdent(t[i])) {
      std::vector<std::string> parts{t[i].text};
      size_t j = i + 1;
      while (j + 1 < t.size() && isPunct(t[j], '.') && isIdent(t[j + 1])) {
        parts.push_back(t[j + 1].text);
        j += 2;
      }
      if (parts.size() >= 2 && parts.size() <= 4) {
        std::string schema = parts.size() >= 2 ? lower(parts[parts.size() - 2]) : "";
        std::string db;
        if (parts.size() == 4) db = attachedName(parts[0] + "_" + parts[1]);
        if (parts.size() == 3) db = attachedName(parts[0]);
        bool schemaQualified = schema == "dbo";
        if (parts.size() >= 3 && schemaQualified) {
          if (!db.empty()) out.push_back({Tok::Name, db}), out.push_back({Tok::Punct, "."});
          out.push_back({Tok::Name, parts.back()});
          i = j;
          continue;
        }
        if (parts.size() == 2 && schemaQualified) {
          out.push_back({Tok::Name, parts.back()});
          i = j;
          continue;
        }
      }
    }
    out.push_back(t[i]);
    ++i;
  }
  t = std::move(out);

  // GETDATE() at the runtime clock; T-SQL function names SQLite knows otherwise.
  std::vector<Token> fixed;
  for (size_t i = 0; i < t.size(); ++i) {
    if (isWord(t[i], "getdate") && i + 2 < t.size() && isPunct(t[i + 1], '(') && isPunct(t[i + 2], ')')) {
      fixed.push_back({Tok::String, datetimeText(rt().clock.now())});
      i += 2;
      continue;
    }
    // Table hints of locking: SQLite locks the whole database in a
    // transaction, which is at least what they ask for.
    if (isWord(t[i], "with")) {
      static const std::set<std::string> kLockHints = {"updlock", "holdlock", "rowlock", "xlock",
                                                       "nolock",  "readpast", "paglock", "tablock"};
      size_t k = i + 1;
      auto skipSpace = [&] {
        while (k < t.size() && t[k].kind == Tok::Space) ++k;
      };
      skipSpace();
      bool hints = k < t.size() && isPunct(t[k], '(');
      bool any = false;
      if (hints) {
        ++k;
        for (;;) {
          skipSpace();
          if (k < t.size() && isIdent(t[k]) && kLockHints.count(lower(t[k].text))) {
            any = true;
            ++k;
            skipSpace();
            if (k < t.size() && isPunct(t[k], ',')) {
              ++k;
              continue;
            }
          }
          break;
        }
        hints = any && k < t.size() && isPunct(t[k], ')');
      }
      if (hints) {
        i = k;
        continue;
      }
    }
    if (isWord(t[i], "isnull")) t[i].text = "ifnull";
    if (isWord(t[i], "len")) t[i].text = "length";
    fixed.push_back(t[i]);
  }
  t = std::move(fixed);

  std::vector<size_t> s = solid(t);
  std::string limit;
  // CREATE TABLE #x -> CREATE TEMP TABLE "#x"
  if (s.size() >= 3 && isWord(t[s[0]], "create") && isWord(t[s[1]], "table") && t[s[2]].kind == Tok::Name && t[s[2]].text[0] == '#')
    t[s[1]].text = "TEMP TABLE";
  // SELECT TOP n ... -> SELECT ... LIMIT n
  if (s.size() >= 3 && isWord(t[s[0]], "select") && isWord(t[s[1]], "top") && t[s[2]].kind == Tok::Number) {
    limit = t[s[2]].text;
    t[s[1]].text.clear();
    t[s[1]].kind = Tok::Space;
    t[s[2]].text.clear();
    t[s[2]].kind = Tok::Space;
  }
  // UPDATE x SET ... FROM T [a] JOIN S [b] ON c [WHERE w]  ->
  // UPDATE T AS a SET ... FROM S AS b WHERE (c) AND (w)
  if (s.size() > 4 && isWord(t[s[0]], "update")) {
    size_t from = 0, where = 0, on = 0;
    int depth = 0;
    for (size_t k = 1; k < s.size(); ++k) {
      const Token& x = t[s[k]];
      if (isPunct(x, '(')) ++depth;
      else if (isPunct(x, ')')) --depth;
      else if (depth == 0 && isWord(x, "from") && !from) from = k;
      else if (depth == 0 && isWord(x, "where") && from && !where) where = k;
      else if (depth == 0 && isWord(x, "on") && from && !on && !where) on = k;
    }
    const std::string target = lower(t[s[1]].text);
    if (from && on) {
      // first source: name [AS] [alias]; then [INNER] JOIN
      size_t k = from + 1;
      std::string table = t[s[k]].text, alias;
      ++k;
      if (k < s.size() && isWord(t[s[k]], "as")) ++k;
      if (k < s.size() && isIdent(t[s[k]]) && !isWord(t[s[k]], "join") && !isWord(t[s[k]], "inner")) alias = t[s[k++]].text;
      if (k < s.size() && isWord(t[s[k]], "inner")) ++k;
      if (k < s.size() && isWord(t[s[k]], "join") && (lower(table) == target || lower(alias) == target)) {
        size_t joinAt = k;
        std::string qualifier = alias.empty() ? table : alias;
        auto text = [&](size_t a, size_t b) {  // solid range [a,b) to text
          std::string r;
          for (size_t q = a < s.size() ? s[a] : t.size(); q < (b < s.size() ? s[b] : t.size()); ++q) {
            const Token& x = t[q];
            if (x.kind == Tok::Name) r += quoteName(x.text);
            else if (x.kind == Tok::String) r += quoteString(x.text);
            else r += x.text;
          }
          return r;
        };
        // SET list with the target's qualifier dropped from assigned columns
        std::string sets;
        for (size_t q = 3; q < from; ++q) {
          const Token& x = t[s[q]];
          if (q + 2 < from && isIdent(x) && lower(x.text) == lower(qualifier) && isPunct(t[s[q + 1]], '.') &&
              (q == 3 || isPunct(t[s[q - 1]], ',')) && q + 3 < from && isPunct(t[s[q + 3]], '=')) {
            ++q;
            continue;
          }
          sets += " " + text(q, q + 1);
        }
        std::string sql = "UPDATE " + quoteName(table) + (alias.empty() ? "" : " AS " + quoteName(alias)) + " SET" + sets + " FROM " +
                          text(joinAt + 1, on) + " WHERE (" + text(on + 1, where ? where : s.size()) + ")";
        if (where) sql += " AND (" + text(where + 1, s.size()) + ")";
        return sql;
      }
    }
  }

  std::string r;
  for (const Token& x : t) {
    if (x.kind == Tok::Name) r += quoteName(x.text);
    else if (x.kind == Tok::String) r += quoteString(x.text);
    else r += x.text;
  }
  if (!limit.empty()) r += " LIMIT " + limit;
  return r;
}

namespace {

// T-SQL type names as PostgreSQL spells them; money is a numeric(19,4) of
// the server's range (pg_definitions.cpp), which the stand-in reads back as
// money; smalldatetime keeps milliseconds until its trigger rounds them.
constexpr const char* kSmallDatetime = "timestamp(3) without time zone";
const char* pgType(const std::string& w) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {"nvarchar", "varchar"},   {"nchar", "char"},           {"ntext", "text"},         {"datetime", "timestamp(3)"},
      {"datetime2", "timestamp(6)"}, {"smalldatetime", kSmallDatetime}, {"money", "tsql.money"}, {"smallmoney", "tsql.smallmoney"},
      {"bit", "boolean"},        {"tinyint", "smallint"},     {"image", "bytea"},        {"varbinary", "bytea"},
      {"binary", "bytea"},       {"uniqueidentifier", "uuid"}, {"float", "double precision"}};
  for (const auto& [from, to] : kTypes)
    if (w == from) return to;
  return nullptr;
}

bool aggregateWord(const std::string& w) { return w == "count" || w == "max" || w == "min" || w == "sum" || w == "avg"; }

// A bracketed name that could be written bare is folded as a bare one is, so
// [Kod] and kod are the same column; one that needs its brackets keeps its
// spelling.
std::string pgName(const std::string& n) {
  bool bare = !n.empty() && !std::isdigit(static_cast<unsigned char>(n[0]));
  for (char c : n) bare = bare && wordChar(c) && c != '@';
  return quoteName(bare ? lower(n) : n);
}

std::string renderPg(const std::vector<Token>& t, size_t a, size_t b, int& marker) {
  std::string r;
  for (size_t q = a; q < b && q < t.size(); ++q) {
    const Token& x = t[q];
    if (x.kind == Tok::Name) r += pgName(x.text);
    else if (x.kind == Tok::String) r += quoteString(x.text);
    else if (x.kind == Tok::Marker) r += "$" + std::to_string(++marker);
    else r += x.text;
  }
  return r;
}

// Index in `t` of the token closing the parenthesis opened at `open`.
size_t closing(const std::vector<Token>& t, size_t open) {
  int depth = 0;
  for (size_t k = open; k < t.size(); ++k) {
    if (isPunct(t[k], '(')) ++depth;
    else if (isPunct(t[k], ')') && --depth == 0) return k;
  }
  return t.size();
}

size_t nextSolid(const std::vector<Token>& t, size_t k) {
  while (k < t.size() && t[k].kind == Tok::Space) ++k;
  return k;
}

}  // namespace

std::string StandIn::pgSchemaOf(const std::string& name) const {
  auto schemaOfPath = [](const std::string& path) {
    std::string canon = std::filesystem::absolute(path).lexically_normal().string();
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : canon) h = (h ^ c) * 1099511628211ull;
    char buf[24];
    std::snprintf(buf, sizeof buf, "d%016llx", static_cast<unsigned long long>(h));
    return std::string(buf);
  };
  if (name.empty()) return schemaOfPath(path_);
  for (const auto& [n, file] : attached_)
    if (lower(n) == lower(name)) return schemaOfPath(file);
  return {};
}

namespace {

// Where the columns start: CREATE TABLE's parenthesis, ALTER TABLE's ADD (0: none).
size_t columnsStart(const std::vector<Token>& t, const std::vector<size_t>& s, bool create) {
  for (size_t k = 2; k < s.size(); ++k)
    if (create ? isPunct(t[s[k]], '(') : isWord(t[s[k]], "add")) return k;
  return 0;
}

// Each column a CREATE TABLE's list or an ALTER TABLE ... ADD defines
// (constraints and indexes are no columns): its name and its type's token.
// The same by the solid indices of the column's name and type.
void eachColumnAt(const std::vector<Token>& t, const std::vector<size_t>& s, bool create, const std::function<void(size_t, size_t)>& fn);
void eachColumn(std::vector<Token>& t, const std::vector<size_t>& s, bool create, const std::function<void(const Token&, Token&)>& fn) {
  eachColumnAt(t, s, create, [&](size_t col, size_t type) { fn(t[s[col]], t[s[type]]); });
}
void eachColumnAt(const std::vector<Token>& t, const std::vector<size_t>& s, bool create, const std::function<void(size_t, size_t)>& fn) {
  size_t open = columnsStart(t, s, create);
  int depth = 0;
  for (size_t k = open; open && k + 2 < s.size(); ++k) {
    const Token& x = t[s[k]];
    if (isPunct(x, '(')) ++depth;
    else if (isPunct(x, ')')) --depth;
    bool starts = create ? depth == 1 && (isPunct(x, '(') || isPunct(x, ',')) : k == open || (depth == 0 && isPunct(x, ','));
    if (!starts) continue;
    size_t col = k + 1;
    if (!create && isWord(t[s[col]], "column")) ++col;
    if (!isIdent(t[s[col]]) || col + 1 >= s.size()) continue;
    static const std::set<std::string> kNoColumn = {"constraint", "primary", "unique", "foreign", "check", "index"};
    if (t[s[col]].kind == Tok::Word && kNoColumn.count(lower(t[s[col]].text))) continue;
    fn(col, col + 1);
  }
}

// The character types the stand-in gives the database's collation (as
// PostgreSQL spells them after the translation).
bool characterType(const std::string& w) { return w == "char" || w == "varchar" || w == "text" || w == "character"; }
constexpr const char* kCollation = " COLLATE tsql.database_ci_as";

// Appends the database's collation to the character type at solid index
// `type` (after its length) unless the declaration names one.
void collateAt(std::vector<Token>& t, const std::vector<size_t>& s, size_t type) {
  if (type >= s.size() || !characterType(lower(t[s[type]].text))) return;
  if (type > 0 && isPunct(t[s[type - 1]], '.')) return;  // a user type of a schema
  size_t end = s[type];
  if (type + 1 < s.size() && isPunct(t[s[type + 1]], '(')) end = closing(t, s[type + 1]);
  size_t next = nextSolid(t, end + 1);
  if (next < t.size() && t[next].kind == Tok::Word && lower(t[next].text).rfind("collate", 0) == 0) return;
  t[end].text += kCollation;
}

// T-SQL types the catalogue names right from the PostgreSQL type alone; any
// other (varchar, smalldatetime, image, a user type ...) is kept as declared.
bool reportedAsDeclared(const std::string& w) {
  static const std::set<std::string> kSame = {"nvarchar", "ntext", "char", "int", "bigint", "smallint", "bit", "datetime", "money",
                                              "smallmoney", "decimal", "float", "real", "date", "uniqueidentifier", "varbinary"};
  return kSame.count(w) > 0;
}

// The T-SQL text of tokens [a, b): what a statement's part reads as on its own.
std::string tsqlText(const std::vector<Token>& t, size_t a, size_t b) {
  std::string r;
  for (size_t q = a; q < b && q < t.size(); ++q) {
    const Token& x = t[q];
    if (x.kind == Tok::Name) {
      r += "[";
      for (char c : x.text) r += c == ']' ? std::string("]]") : std::string(1, c);
      r += "]";
    } else if (x.kind == Tok::String) {
      r += quoteString(x.text);
    } else {
      r += x.text;
    }
  }
  return r;
}

// $n of a translated statement moved on by `by` (its markers follow others).
std::string shiftMarkers(const std::string& sql, int by) {
  std::string out;
  for (size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] == '$' && i + 1 < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i + 1]))) {
      size_t j = i + 1;
      while (j < sql.size() && std::isdigit(static_cast<unsigned char>(sql[j]))) ++j;
      out += "$" + std::to_string(std::stoi(sql.substr(i + 1, j - i - 1)) + by);
      i = j - 1;
      continue;
    }
    out += sql[i];
  }
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A name a session variable may have in the server's settings.
bool plainVariable(const std::string& w) {
  return w.size() > 1 && w[0] == '@' && w[1] != '@' &&
         std::all_of(w.begin() + 1, w.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// The statements of a routine's body as PL/pgSQL: the T-SQL tokens [from,
// t.size()) of `t`, each statement translated as the batch's would be, with
// `session`'s names for the routine's parameters. Flow (BEGIN ... END, IF ...
// ELSE, RETURN) becomes PL/pgSQL's own. `why` tells the first form it cannot
// carry (a result set, a local variable, a loop, a transaction ...): the
// routine is then kept as text only.
class RoutineBody {
 public:
  // `batch`: the statements of a batch, whose variables and cursors are the
  // session's (DECLARE, cursors and dynamic EXEC are taken); a routine's
  // body has none of its own.
  RoutineBody(const StandIn& self, const std::vector<Token>& t, size_t from, const StandIn::PgSession& session, bool batch = false)
      : self_(self), t_(t), session_(session), batch_(batch) {
    for (size_t k = from; k < t.size(); ++k)
      if (t[k].kind != Tok::Space) s_.push_back(k);
  }

  // The batch's statements one by one as T-SQL texts (a block, TRY ... CATCH,
  // IF ... ELSE and WHILE with their statements count as one).
  std::vector<std::string> pieces() {
    std::vector<std::string> out;
    for (size_t k = 0; k < s_.size();) {
      if (isPunct(t_[s_[k]], ';')) {
        ++k;
        continue;
      }
      size_t from = k;
      skip(k);
      if (k <= from) k = from + 1;
      out.push_back(text(from, k));
    }
    return out;
  }

  std::string translate(std::string& why) {
    for (size_t k : s_) {
      if (t_[k].kind == Tok::Marker) return why = "a parameter marker", "";
      if (isWord(t_[k], "@@rowcount") || isWord(t_[k], "@@error")) return why = t_[k].text, "";
    }
    size_t k = 0;
    std::string out = block(k, false);
    if (why_.empty() && k < s_.size()) why_ = "END without BEGIN";
    why = why_;
    return why.empty() ? out : "";
  }

 private:
  static bool starts(const std::string& w) {
    static const std::set<std::string> kStarts = {
        "insert", "update", "delete", "select", "set",   "if",    "else",     "begin",     "end",   "exec",   "execute", "declare", "return",
        "truncate", "create", "drop", "alter",  "print", "while", "merge",    "raiserror", "throw", "goto",   "commit",  "rollback", "save",
        "fetch",  "open",   "close",  "deallocate", "waitfor", "use", "break", "continue", "with", "dbcc"};
    return kStarts.count(w) > 0;
  }
  bool word(size_t k, const char* w) const { return k < s_.size() && isWord(t_[s_[k]], w); }
  std::string lowerAt(size_t k) const { return k < s_.size() && t_[s_[k]].kind == Tok::Word ? lower(t_[s_[k]].text) : ""; }
  std::string text(size_t a, size_t b) const { return tsqlText(t_, s_[a], b < s_.size() ? s_[b] : t_.size()); }

  // The solid index after the simple statement starting at k: the next
  // statement's first word outside parentheses and CASE, or a semicolon.
  size_t end(size_t k) const {
    const std::string first = lowerAt(k);
    bool selected = false, set = false;
    int depth = 0, cases = 0;
    // ALTER TABLE t ALTER|DROP ..., ALTER DATABASE d SET ...: the word after the name is the statement's own
    size_t afterName = k + 3;
    while (first == "alter" && afterName + 1 < s_.size() && isPunct(t_[s_[afterName]], '.')) afterName += 2;
    for (size_t q = k + 1; q < s_.size(); ++q) {
      const Token& x = t_[s_[q]];
      if (isPunct(x, '(')) ++depth;
      else if (isPunct(x, ')')) --depth;
      else if (depth == 0 && isPunct(x, ';')) return q;
      if (depth || x.kind != Tok::Word) continue;
      const std::string w = lower(x.text);
      if (w == "case") ++cases;
      else if (w == "end" && cases) --cases;
      else if (w == "values") selected = true;  // INSERT ... VALUES: a SELECT after it is a statement of its own
      if (cases || !starts(w)) continue;
      if (first == "alter" && q == afterName) continue;
      const std::string before = lowerAt(q - 1);
      if (w == "select" && first == "insert" && !selected) selected = true;
      else if (w == "select" && (before == "union" || before == "all" || before == "except" || before == "intersect")) continue;
      else if (w == "set" && first == "update" && !set) set = true;
      else if (w == "with" && q + 1 < s_.size() && isPunct(t_[s_[q + 1]], '(')) continue;  // a table hint
      else return q;
    }
    return s_.size();
  }

  // Statements from k up to a closing END (when `inner`) or the body's end.
  std::string block(size_t& k, bool inner) {
    std::string out;
    while (k < s_.size() && why_.empty()) {
      if (isPunct(t_[s_[k]], ';')) {
        ++k;
        continue;
      }
      if (word(k, "end")) {
        if (inner) return out;
        break;
      }
      out += statement(k);
    }
    if (inner && why_.empty()) why_ = "BEGIN without END";
    return out;
  }

  // One statement (a BEGIN ... END block counts as one) starting at k; k moves past it.
  std::string statement(size_t& k) {
    const std::string w = lowerAt(k);
    if (w == "begin" && word(k + 1, "try")) {
      // BEGIN TRY s END TRY BEGIN CATCH c END CATCH: a block whose error
      // runs c, ERROR_MESSAGE() answering the error's text
      k += 2;
      std::string body = block(k, true);
      if (!why_.empty()) return "";
      if (!word(k + 1, "try") || !word(k + 2, "begin") || !word(k + 3, "catch")) return why_ = "TRY without CATCH", "";
      k += 4;
      std::string handler = block(k, true);
      if (!why_.empty()) return "";
      if (!word(k + 1, "catch")) return why_ = "CATCH without END CATCH", "";
      k += 2;
      return "BEGIN " + (body.empty() ? "NULL; " : body) + "EXCEPTION WHEN OTHERS THEN PERFORM set_config('tsql.error_message', SQLERRM, false); " +
             handler + "END; ";
    }
    if (w == "begin") {
      if (word(k + 1, "tran") || word(k + 1, "transaction") || word(k + 1, "distributed")) return why_ = "BEGIN " + t_[s_[k + 1]].text, "";
      ++k;
      std::string inner = block(k, true);
      ++k;  // its END
      return inner.empty() ? "NULL; " : inner;
    }
    if (w == "if" || w == "while") {
      size_t at = conditionEnd(k);
      if (at >= s_.size() || at == k + 1) return why_ = t_[s_[k]].text + " without a statement", "";
      std::string condition = pg("SELECT CASE WHEN " + text(k + 1, at) + " THEN true ELSE false END");
      if (condition.rfind("SELECT ", 0) != 0) return why_ = t_[s_[k]].text + " condition", "";
      k = at;
      if (w == "while") {
        std::string body = statement(k);
        return "WHILE (" + condition.substr(7) + ") LOOP " + (body.empty() ? "NULL; " : body) + "END LOOP; ";
      }
      std::string then = statement(k), otherwise;
      if (word(k, "else")) {
        ++k;
        otherwise = statement(k);
      }
      return "IF (" + condition.substr(7) + ") THEN " + (then.empty() ? "NULL; " : then) +
             (otherwise.empty() ? "" : "ELSE " + otherwise) + "END IF; ";
    }
    if (w == "break" || w == "continue") return ++k, w == "break" ? "EXIT; " : "CONTINUE; ";
    // a batch's cursors (tsql.cursor_declare ...): DECLARE c CURSOR ... FOR
    // select, OPEN c, FETCH [NEXT] [FROM] c INTO @v, ..., CLOSE c, DEALLOCATE c
    if (batch_ && w == "declare" && k + 2 < s_.size() && isIdent(t_[s_[k + 1]]) && word(k + 2, "cursor")) {
      size_t from = k;
      skip(k);
      size_t forAt = from + 3;
      while (forAt < k && !word(forAt, "for")) ++forAt;
      if (forAt + 1 >= k || !word(forAt + 1, "select")) return why_ = "DECLARE CURSOR without FOR SELECT", "";
      std::string query = pg(text(forAt + 1, k));
      if (query.rfind("SELECT ", 0) != 0) return why_ = "a cursor's query", "";
      return "CALL tsql.cursor_declare(" + quoteString(lower(t_[s_[from + 1]].text)) + ", " + quoteString(query) + "); ";
    }
    if (batch_ && (w == "open" || w == "close" || w == "deallocate" || w == "fetch")) {
      size_t from = k;
      k = end(k);
      size_t at = from + 1;
      if (w == "fetch") {
        if (word(at, "next")) ++at;
        else if (lowerAt(at) == "prior" || lowerAt(at) == "first" || lowerAt(at) == "last" || lowerAt(at) == "absolute" || lowerAt(at) == "relative")
          return why_ = "FETCH " + t_[s_[at]].text, "";
        if (word(at, "from")) ++at;
      }
      if (at >= k || !isIdent(t_[s_[at]])) return why_ = t_[s_[from]].text + " without a cursor", "";
      const std::string name = quoteString(lower(t_[s_[at]].text));
      if (w != "fetch") return at + 1 == k ? "CALL tsql.cursor_" + w + "(" + name + "); " : (why_ = t_[s_[from]].text, "");
      std::string vars;
      if (at + 1 < k && !word(at + 1, "into")) return why_ = "FETCH without INTO", "";
      for (size_t q = at + 2; q < k; ++q) {
        if (isPunct(t_[s_[q]], ',')) continue;
        if (!plainVariable(t_[s_[q]].text)) return why_ = "FETCH INTO " + t_[s_[q]].text, "";
        vars += (vars.empty() ? "" : ", ") + quoteString(lower(t_[s_[q]].text.substr(1)));
      }
      return "CALL tsql.cursor_fetch(" + name + ", ARRAY[" + vars + "]::text[]); ";
    }
    size_t e = end(k);
    size_t from = k;
    k = e;
    if (w == "return") {
      if (e != from + 1) return why_ = "RETURN with a value", "";
      return "RETURN; ";
    }
    if (batch_ && w == "declare" && from + 1 < e && plainVariable(t_[s_[from + 1]].text)) {
      StandIn::PgText x = self_.translatePg(text(from, e), session_);
      return x.sql.find("$xb_batch$") == std::string::npos ? x.sql + "; " : (why_ = "DECLARE", "");
    }
    // SET @p = expr of a parameter; a batch's own variables are the session's
    if (w == "set" && from + 2 < e && plainVariable(t_[s_[from + 1]].text) && isPunct(t_[s_[from + 2]], '=') && !session_.names.empty()) {
      auto own = own_(lower(t_[s_[from + 1]].text.substr(1)));
      if (!own) return why_ = "a local variable", "";
      std::string value = pg("SELECT " + text(from + 3, e));
      if (value.rfind("SELECT ", 0) != 0) return why_ = "SET of a parameter", "";
      return *own + " := (" + value.substr(7) + "); ";
    }
    static const std::set<std::string> kPlain = {"insert", "update", "delete", "truncate", "exec", "execute", "set", "create", "drop", "alter", "dbcc"};
    if ((w == "create" || w == "alter") && (word(from + 1, "proc") || word(from + 1, "procedure") || word(from + 1, "function") ||
                                            word(from + 1, "view") || word(from + 1, "trigger")))
      return why_ = "a routine or view made inside another", "";
    if (!kPlain.count(w)) return why_ = (w.empty() ? std::string("statement") : t_[s_[from]].text), "";
    if (w == "insert")
      for (size_t q = from; q < e; ++q)
        if (word(q, "exec") || word(q, "execute")) return why_ = "INSERT ... EXEC", "";
    StandIn::PgText x = self_.translatePg(text(from, e), session_);
    std::string out;
    for (const std::string& one : x.lock) out += one + "; ";
    if (!x.sql.empty()) {
      bool reads = false;
      for (const auto& n : session_.names) reads = reads || x.sql.find(n.second) != std::string::npos;
      if (reads && (x.sql.rfind("DO ", 0) == 0 || x.sql.find("tsql.run_if") != std::string::npos)) return why_ = "a parameter in a block", "";
      out += x.sql + "; ";
    }
    for (const std::string& one : x.then) out += one + "; ";
    if (out.find("$xb_body$") != std::string::npos) return why_ = "a nested body", "";
    return out;
  }

  std::string pg(const std::string& tsql) const { return self_.translatePg(tsql, session_).sql; }
  std::optional<std::string> own_(const std::string& name) const {
    for (const auto& n : session_.names)
      if (n.first == name) return n.second;
    return std::nullopt;
  }

  // The solid index where the condition of the IF or WHILE at k ends: its
  // statement's first word outside parentheses and CASE.
  size_t conditionEnd(size_t k) const {
    size_t at = k + 1;
    int depth = 0, cases = 0;
    for (; at < s_.size(); ++at) {
      const Token& x = t_[s_[at]];
      if (isPunct(x, '(')) ++depth;
      else if (isPunct(x, ')')) --depth;
      else if (depth == 0 && isWord(x, "case")) ++cases;
      else if (depth == 0 && cases && isWord(x, "end")) --cases;
      else if (depth == 0 && !cases && x.kind == Tok::Word && starts(lower(x.text))) break;
    }
    return at;
  }
  // Moves k past the statement starting there, as statement() reads it.
  void skip(size_t& k) const {
    const std::string w = lowerAt(k);
    if (w == "begin" && word(k + 1, "try")) {
      k += 2;
      skipBlock(k);
      k += 2;  // END TRY
      if (word(k, "begin") && word(k + 1, "catch")) {
        k += 2;
        skipBlock(k);
        k += 2;  // END CATCH
      }
    } else if (w == "begin" && !word(k + 1, "tran") && !word(k + 1, "transaction") && !word(k + 1, "distributed")) {
      ++k;
      skipBlock(k);
      ++k;
    } else if (w == "if" || w == "while") {
      k = conditionEnd(k);
      if (k < s_.size()) skip(k);
      if (w == "if" && word(k, "else")) ++k, skip(k);
    } else if (w == "declare" && k + 2 < s_.size() && word(k + 2, "cursor")) {
      size_t q = k + 3;
      while (q < s_.size() && !word(q, "for")) ++q;
      k = q + 1 < s_.size() ? end(q + 1) : s_.size();
    } else {
      k = end(k);
    }
    k = std::min(k, s_.size());
  }
  // Moves k to the END closing the block it is in.
  void skipBlock(size_t& k) const {
    while (k < s_.size() && !word(k, "end")) {
      if (isPunct(t_[s_[k]], ';')) ++k;
      else skip(k);
    }
  }

  const StandIn& self_;
  const std::vector<Token>& t_;
  const StandIn::PgSession& session_;
  bool batch_ = false;
  std::vector<size_t> s_;
  std::string why_;
};

}  // namespace

StandIn::PgText StandIn::translatePg(std::string_view tsql, const PgSession& session) const {
  PgText out;
  std::vector<Token> t = tokenize(tsql);
  std::vector<size_t> s = solid(t);
  if (s.empty()) return out;
  auto word = [&](size_t k, const char* w) { return k < s.size() && isWord(t[s[k]], w); };

  // {? = call sp_getapplock(...)} and {? = call sp_releaseapplock(...)}: the
  // server's application locks (pg_definitions.cpp); the first marker takes
  // the answer
  if (s.size() > 6 && isPunct(t[s[0]], '{') && t[s[1]].kind == Tok::Marker && isPunct(t[s[2]], '=') && word(3, "call") &&
      (word(4, "sp_getapplock") || word(4, "sp_releaseapplock")) && isPunct(t[s[5]], '(')) {
    size_t close = closing(t, s[5]);
    int marker = 0;
    const bool take = word(4, "sp_getapplock");
    out.sql = "SELECT tsql." + lower(t[s[4]].text) + "(" + renderPg(t, s[5] + 1, close, marker) +
              (take ? std::string(", xact => ") + (session.inTransaction || session.manual ? "true" : "false") : "") + ")";
    out.returnValue = true;
    return out;
  }
  // Session options the server has by default or the connection keeps.
  if (word(0, "set") && s.size() >= 3 && t[s[1]].kind == Tok::Word) {
    static const std::set<std::string> kOptions = {"nocount", "xact_abort", "ansi_nulls", "ansi_warnings", "quoted_identifier",
                                                   "arithabort", "concat_null_yields_null", "ansi_padding", "implicit_transactions"};
    if (kOptions.count(lower(t[s[1]].text))) return out;
  }
  // SET LOCK_TIMEOUT ms: how long the session's statements wait for a lock;
  // -1 (no end) is the stand-in server's own bound, which keeps a stuck
  // test from hanging, and 0 (no wait; PostgreSQL's 0 is no end) a millisecond
  if (word(0, "set") && word(1, "lock_timeout") && (s.size() == 3 || (s.size() == 4 && isPunct(t[s[2]], '-')))) {
    const Token& n = t[s.back()];
    if (n.kind == Tok::Number)
      return out.sql = s.size() == 4 ? std::string("SET lock_timeout TO DEFAULT") : "SET lock_timeout TO " + (n.text == "0" ? "1" : n.text), out;
  }
  // SET DATEFORMAT dmy: the session reads date texts day first
  if (word(0, "set") && word(1, "dateformat") && s.size() == 3 && t[s[2]].kind == Tok::Word) {
    static const std::map<std::string, std::string> kOrders = {{"dmy", "DMY"}, {"mdy", "MDY"}, {"ymd", "YMD"}};
    auto it = kOrders.find(lower(t[s[2]].text));
    if (it != kOrders.end()) return out.sql = "SET datestyle TO ISO, " + it->second, out;
  }
  if ((word(0, "begin") && (word(1, "tran") || word(1, "transaction"))) ) return out.sql = "BEGIN", out;
  if ((word(0, "commit") || word(0, "rollback")) && (s.size() == 1 || word(1, "tran") || word(1, "transaction") || word(1, "work")))
    return out.sql = word(0, "commit") ? "COMMIT" : "ROLLBACK", out;

  // CREATE TYPE name FROM base: a domain of the database's schema
  if (word(0, "create") && word(1, "type"))
    for (size_t k = 3; k < s.size(); ++k)
      if (isWord(t[s[k]], "from")) {
        t[s[1]].text = "DOMAIN", t[s[k]].text = "AS";
        break;
      }

  // Statements the definitions carry out (pg_definitions.cpp): the
  // database's collation, user types, kept routines and default constraints.
  std::string ownSchema;  // CREATE TABLE's schema other than dbo
  std::string keptRoutine;  // CREATE | ALTER of a routine: the call keeping its text
  {
    auto tsqlOf = [&](size_t a, size_t b) {  // the T-SQL of tokens [a, b)
      std::string r;
      for (size_t q = a; q < b && q < t.size(); ++q)
        r += t[q].kind == Tok::Name     ? "[" + std::regex_replace(t[q].text, std::regex("\\]"), "]]") + "]"
             : t[q].kind == Tok::String ? "N" + quoteString(t[q].text)
                                        : t[q].text;
      return r;
    };
    // the last part of the dotted name starting at s[k]; `end` the index after it
    auto dotted = [&](size_t k, size_t& end) {
      while (k + 2 < s.size() && isPunct(t[s[k + 1]], '.') && isIdent(t[s[k + 2]])) k += 2;
      end = k + 1;
      return k;
    };
    // DROP TYPE: a user type is a domain
    if (word(0, "drop") && word(1, "type")) t[s[1]].text = "DOMAIN";
    // CREATE SCHEMA s; CREATE TABLE s.t (...): the table is the database's, noted with its schema
    if (word(0, "create") && word(1, "schema") && s.size() == 3 && isIdent(t[s[2]]))
      return out.sql = "CALL tsql.create_schema(" + quoteString(t[s[2]].text) + ")", out;
    if (word(0, "create") && word(1, "table") && s.size() > 5 && isIdent(t[s[2]]) && isPunct(t[s[3]], '.') && isIdent(t[s[4]]) &&
        isPunct(t[s[5]], '(')) {
      static const std::set<std::string> kOwn = {"dbo", "tempdb", "tsql", "sys"};
      if (!kOwn.count(lower(t[s[2]].text))) {
        ownSchema = t[s[2]].text;
        t[s[2]] = {Tok::Space, ""}, t[s[3]] = {Tok::Space, ""};
        s = solid(t);
      }
    }
    // CREATE | ALTER PROC[EDURE] | FUNCTION: kept as written; made to run
    // as well below when its form is one PostgreSQL can take
    bool routine = word(1, "proc") || word(1, "procedure") || word(1, "function");
    const std::string kind = word(1, "function") ? "FN" : "P ";
    if ((word(0, "create") || word(0, "alter")) && routine && s.size() > 3) {
      size_t end = 0, k = dotted(2, end);
      bool encrypted = false;  // WITH ENCRYPTION before the body: no text kept
      for (size_t q = end; q < s.size() && !(isWord(t[s[q]], "as") && !isWord(t[s[q - 1]], "returns")); ++q)
        encrypted = encrypted || isWord(t[s[q]], "encryption");
      if (isIdent(t[s[k]]))
        keptRoutine = "CALL tsql.create_module(" + quoteString(kind) + ", " + quoteString(t[s[k]].text) + ", " +
                      (encrypted ? std::string("NULL") : quoteString(tsql)) + ", " + (word(0, "alter") ? "true" : "false") + ")";
    }
    if (word(0, "drop") && routine && s.size() >= 3) {
      size_t end = 0, k = dotted(2, end);
      if (end == s.size() && isIdent(t[s[k]]))
        return out.sql = "CALL tsql.drop_module(" + quoteString(kind) + ", " + quoteString(t[s[k]].text) + ")", out;
    }
    // ALTER TABLE t ADD CONSTRAINT n DEFAULT expr FOR c; ALTER TABLE t DROP CONSTRAINT n
    if (word(0, "alter") && word(1, "table") && s.size() > 5) {
      size_t at = 0;
      dotted(2, at);
      auto table = [&] {
        std::string sel = translatePg("SELECT 1 FROM " + tsqlOf(s[2], s[at]), session).sql;
        return sel.substr(std::string("SELECT 1 FROM ").size());
      };
      size_t n = s.size();
      if (word(at, "add") && word(at + 1, "constraint") && at + 6 < n && isIdent(t[s[at + 2]]) && word(at + 3, "default") &&
          word(n - 2, "for") && isIdent(t[s[n - 1]])) {
        std::string expr = translatePg("SELECT " + tsqlOf(s[at + 4], s[n - 2]), session).sql.substr(7);
        std::string column = pgName(t[s[n - 1]].text);
        return out.sql = "CALL tsql.add_default(" + quoteString(table()) + ", " + quoteString(column.substr(1, column.size() - 2)) + ", " +
                         quoteString(t[s[at + 2]].text) + ", " + quoteString(expr) + ")",
               out;
      }
      if (word(at, "drop") && word(at + 1, "constraint") && at + 3 == n && isIdent(t[s[at + 2]]))
        return out.sql = "CALL tsql.drop_constraint(" + quoteString(table()) + ", " + quoteString(t[s[at + 2]].text) + ")", out;
    }
    // fn_listextendedproperty(..., default): NULL stands for the default
    for (size_t i = 0; i < t.size(); ++i) {
      if (!isWord(t[i], "fn_listextendedproperty")) continue;
      size_t open = nextSolid(t, i + 1);
      if (open >= t.size() || !isPunct(t[open], '(')) continue;
      size_t close = closing(t, open);
      int depth = 0;
      for (size_t k = open; k < close; ++k) {
        if (isPunct(t[k], '(')) ++depth;
        else if (isPunct(t[k], ')')) --depth;
        else if (depth == 1 && isWord(t[k], "default")) t[k].text = "NULL";
      }
    }
  }

  // USE [db]: the session's database becomes db's schema; an unknown one is the server's error 911.
  if (word(0, "use") && s.size() == 2 && isIdent(t[s[1]])) {
    const std::string name = t[s[1]].text;
    std::string schema = lower(name) == lower(std::filesystem::path(path_).stem().string()) ? pgSchemaOf("") : pgSchemaOf(name);
    // one the server made (CREATE DATABASE) is looked up in its register
    if (schema.empty()) return out.sql = "CALL tsql.use_database(" + quoteString(name) + ")", out;
    return out.sql = "SET search_path TO " + quoteName(schema) + ", tsql, pg_catalog", out;
  }
  // CREATE DATABASE [db], DROP DATABASE [db]: a schema of the server's, in its register.
  if ((word(0, "create") || word(0, "drop")) && word(1, "database") && s.size() == 3 && isIdent(t[s[2]]))
    return out.sql = std::string("CALL tsql.") + (word(0, "create") ? "create" : "drop") + "_database(" + quoteString(t[s[2]].text) + ")", out;

  // ---- schema and server maintenance (the routines: pg_definitions.cpp) ----
  // One part of the statement translated alone, and the number of its markers.
  auto alone = [&](const std::string& part) { return translatePg(part, session).sql; };
  auto refuse = [&](const char* why) {  // a form the stand-in cannot run, as the server's error
    out.sql = std::string("DO $xb$ BEGIN RAISE EXCEPTION '") + why + "' USING ERRCODE = '0A000'; END $xb$";
    return out;
  };
  int k0 = 0;
  auto expression = [&](size_t a, size_t b) {  // solid range [a, b) as a PostgreSQL expression
    std::string sql = alone("SELECT " + tsqlText(t, s[a], b < s.size() ? s[b] : t.size()));
    return sql.rfind("SELECT ", 0) == 0 ? sql.substr(7) : sql;
  };
  auto lastPart = [&](size_t k) {  // the last part of the dotted name at solid k, and the solid index after it
    size_t e = k;
    while (e + 2 < s.size() && isPunct(t[s[e + 1]], '.') && isIdent(t[s[e + 2]])) e += 2;
    return std::make_pair(t[s[e]].text, e + 1);
  };
  // DECLARE @v type [= value], ...: variables of the session, NULL or their value
  if (word(0, "declare") && s.size() >= 3 && plainVariable(t[s[1]].text)) {
    std::vector<std::string> calls;
    int depth = 0;
    for (size_t k = 1, start = 1; k <= s.size(); ++k) {
      if (k < s.size() && isPunct(t[s[k]], '(')) ++depth;
      else if (k < s.size() && isPunct(t[s[k]], ')')) --depth;
      if (k < s.size() && !(depth == 0 && isPunct(t[s[k]], ','))) continue;
      if (!plainVariable(t[s[start]].text)) return refuse("DECLARE of a cursor or table beside variables");
      std::string value = "NULL";
      for (size_t q = start + 1; q < k; ++q)
        if (isPunct(t[s[q]], '=')) {
          value = "CAST((" + expression(q + 1, k) + ") AS text)";
          break;
        }
      calls.push_back("CALL tsql.set_var(" + quoteString(lower(t[s[start]].text.substr(1))) + ", " + value + ")");
      start = k + 1;
    }
    if (calls.size() == 1) return out.sql = calls[0], out;
    out.sql = "DO $xb$ BEGIN ";
    for (const auto& c : calls) out.sql += c + "; ";
    return out.sql += "END $xb$", out;
  }
  // SET @v = expr
  if (word(0, "set") && s.size() >= 4 && plainVariable(t[s[1]].text) && isPunct(t[s[2]], '='))
    return out.sql = "CALL tsql.set_var(" + quoteString(lower(t[s[1]].text.substr(1))) + ", CAST((" + expression(3, s.size()) + ") AS text))", out;
  // ALTER DATABASE db|CURRENT SET RECOVERY m | SET SINGLE_USER ... | COLLATE c | SET other
  if (word(0, "alter") && word(1, "database") && s.size() >= 4 && isIdent(t[s[2]])) {
    std::string db = word(2, "current") && t[s[2]].kind == Tok::Word ? "NULL" : quoteString(t[s[2]].text);
    std::string opt = "other", value = "NULL";
    if (word(3, "set") && word(4, "recovery") && s.size() >= 6) opt = "recovery", value = quoteString(t[s[5]].text);
    else if (word(3, "set") && (word(4, "single_user") || word(4, "multi_user") || word(4, "restricted_user")))
      opt = "user_access", value = quoteString(upper(t[s[4]].text));
    else if (word(3, "collate") && s.size() == 5) opt = "collate", value = quoteString(t[s[4]].text);
    else if (!word(3, "set")) opt = lower(t[s[3]].text);  // MODIFY ...: not the server's to change here
    return out.sql = "CALL tsql.alter_database(" + db + ", " + quoteString(opt) + ", " + value + ")", out;
  }
  // DBCC SHRINKDATABASE | SHRINKFILE | UPDATEUSAGE | DBREINDEX (arg, ...) [WITH ...]
  if (word(0, "dbcc") && s.size() >= 2 && t[s[1]].kind == Tok::Word) {
    std::string arg = "NULL";
    if (s.size() > 3 && isPunct(t[s[2]], '(')) {
      size_t close = closing(t, s[2]), end = 3;
      int depth = 0;
      while (end < s.size() && s[end] < close && !(depth == 0 && isPunct(t[s[end]], ','))) {
        if (isPunct(t[s[end]], '(')) ++depth;
        else if (isPunct(t[s[end]], ')')) --depth;
        ++end;
      }
      if (end > 3) arg = "CAST((" + expression(3, end) + ") AS text)";
    }
    return out.sql = "CALL tsql.dbcc(" + quoteString(lower(t[s[1]].text)) + ", " + arg + ")", out;
  }
  // EXEC (string): the statement the string makes at run time (tsql.exec_dynamic)
  if ((word(0, "exec") || word(0, "execute")) && s.size() >= 4 && isPunct(t[s[1]], '(') && closing(t, s[1]) == s.back())
    return out.sql = "CALL tsql.exec_dynamic(CAST((" + expression(2, s.size() - 1) + ") AS text))", out;
  // A batch's flow and cursors: WHILE, TRY ... CATCH and the cursors'
  // statements as the server's own language (RoutineBody); one cursor
  // statement is a call of its own.
  {
    bool markers = std::any_of(t.begin(), t.end(), [](const Token& x) { return x.kind == Tok::Marker; });
    bool flow = word(0, "while") || (word(0, "begin") && word(1, "try")) || (word(0, "declare") && word(2, "cursor")) || word(0, "open") ||
                word(0, "fetch") || word(0, "close") || word(0, "deallocate");
    if (flow && !markers) {
      std::string why;
      std::string body = RoutineBody(*this, t, s[0], session, true).translate(why);
      if (why.empty() && body.rfind("CALL ", 0) == 0 && body.find("; ") == body.size() - 2) return out.sql = body.substr(0, body.size() - 2), out;
      if (why.empty() && body.find("$xb_batch$") == std::string::npos) return out.sql = "DO $xb_batch$ BEGIN " + body + "END $xb_batch$", out;
      if (!word(0, "begin")) return refuse("a batch's statement the stand-in cannot run");
    }
  }
  // EXEC sp_MSforeachtable N'command': the command for every table of the
  // database, ? standing for the table's [dbo].[name]
  if ((word(0, "exec") || word(0, "execute")) && s.size() >= 3) {
    auto [proc, next] = lastPart(1);
    if (lower(proc) == "sp_msforeachtable" && next + 1 == s.size() && t[s[next]].kind == Tok::String) {
      std::string command = std::regex_replace(t[s[next]].kind == Tok::String ? t[s[next]].text : "", std::regex("\\?"), "[dbo].[xb_each_table]");
      std::string body;
      for (const std::string& one : splitStatements(command)) {
        std::string pg = alone(one);
        if (pg.find("$xb$") != std::string::npos) return refuse("sp_MSforeachtable: command not translatable");
        body += "EXECUTE replace(" + quoteString(pg) + ", 'xb_each_table', r.relname); ";
      }
      return out.sql = "DO $xb$ DECLARE r record; BEGIN FOR r IN SELECT c.relname FROM pg_class c WHERE c.relnamespace = "
                       "current_schema()::regnamespace AND c.relkind IN ('r', 'p') ORDER BY c.relname LOOP "
                       "IF r.relname !~ '^[a-z0-9_]+$' THEN RAISE EXCEPTION 'sp_MSforeachtable: table name %', r.relname; END IF; " +
                       body + "END LOOP; END $xb$",
             out;
    }
    // EXEC sp_helptext name: the stored text, a line a row
    if (lower(proc) == "sp_helptext" && next < s.size()) {
      size_t arg = next;
      if (arg + 2 < s.size() && isWord(t[s[arg]], "@objname") && isPunct(t[s[arg + 1]], '=')) arg += 2;
      return out.sql = "SELECT \"Text\" FROM tsql.sp_helptext(CAST((" + expression(arg, s.size()) + ") AS text))", out;
    }
  }
  // DROP INDEX i ON t, DROP INDEX t.i[, ...]: the index of that table
  if (word(0, "drop") && word(1, "index") && s.size() >= 3) {
    std::vector<std::string> calls;
    size_t k = 2;
    bool ifExists = word(2, "if") && word(3, "exists");
    if (ifExists) k = 4;
    while (k < s.size()) {
      std::vector<std::string> parts{t[s[k]].text};
      size_t e = k;
      while (e + 2 < s.size() && isPunct(t[s[e + 1]], '.') && isIdent(t[s[e + 2]])) parts.push_back(t[s[e + 2]].text), e += 2;
      std::string table, index;
      if (e + 2 < s.size() && isWord(t[s[e + 1]], "on")) {
        index = parts.back();
        auto [tab, after] = lastPart(e + 2);
        table = tab, e = after - 1;
      } else if (parts.size() >= 2) {
        table = parts[parts.size() - 2], index = parts.back();
      } else {
        return refuse("DROP INDEX needs the table: DROP INDEX i ON t or DROP INDEX t.i");
      }
      std::string call = "CALL tsql.drop_index(" + quoteString(table) + ", " + quoteString(index) + ")";
      if (ifExists)
        call = "IF EXISTS (SELECT 1 FROM pg_index i JOIN pg_class ic ON ic.oid = i.indexrelid JOIN pg_class tc ON tc.oid = i.indrelid "
               "WHERE ic.relnamespace = current_schema()::regnamespace AND tc.relname = lower(" + quoteString(table) +
               ") AND tsql.object_name(ic.oid) = " + quoteString(index) + "::citext) THEN " + call + "; END IF";
      calls.push_back(call);
      k = e + 1;
      if (k < s.size() && isPunct(t[s[k]], ',')) ++k;
      else break;
    }
    if (calls.size() == 1 && !ifExists) return out.sql = calls[0], out;
    out.sql = "DO $xb$ BEGIN ";
    for (const auto& c : calls) out.sql += c + "; ";
    return out.sql += "END $xb$", out;
  }
  // A routine's text is kept (above); a procedure whose parameters and
  // statements translate, and a function returning one expression, are made
  // as well (tsql.make_routine), resolving names in the database they were
  // made in.
  if (!keptRoutine.empty()) {
    out.sql = keptRoutine;
    bool proc = word(1, "proc") || word(1, "procedure");
    size_t after = lastPart(2).second;
    size_t as = 0;  // the AS before the body
    for (size_t k = after; k < s.size() && !as; ++k)
      if (isWord(t[s[k]], "as") && (proc || !isWord(t[s[k - 1]], "returns"))) as = k;
    std::string create;
    int none = 0;
    const std::string routine = renderPg(t, s[after - 1], s[after - 1] + 1, none);  // its own name, the schema aside
    if (as && as + 1 < s.size() && proc) {
      // @name type [= default] [OUTPUT], ... up to WITH or AS, in parentheses or not
      size_t a = after, b = as;
      for (size_t k = a; k < b; ++k)
        if (isWord(t[s[k]], "with")) b = k;
      if (a < b && isPunct(t[s[a]], '(') && isPunct(t[s[b - 1]], ')')) ++a, --b;
      std::string params, failed;
      StandIn::PgSession body = session;
      bool defaulted = false;
      for (size_t k = a; k < b && failed.empty();) {
        size_t e = k;
        int depth = 0;
        while (e < b && !(depth == 0 && isPunct(t[s[e]], ','))) {
          if (isPunct(t[s[e]], '(')) ++depth;
          else if (isPunct(t[s[e]], ')')) --depth;
          ++e;
        }
        if (!plainVariable(t[s[k]].text) || e < k + 2) {
          failed = "parameter";
          break;
        }
        size_t typeFrom = k + 1, typeTo = e, eq = 0;
        if (isWord(t[s[typeFrom]], "as")) ++typeFrom;
        bool output = false;
        for (size_t q = typeFrom; q < e; ++q) {
          if (isPunct(t[s[q]], '=') && !eq) eq = q, typeTo = std::min(typeTo, q);
          if (isWord(t[s[q]], "output") || isWord(t[s[q]], "out")) output = true, typeTo = std::min(typeTo, q);
          if (isWord(t[s[q]], "readonly") || isWord(t[s[q]], "varying")) failed = t[s[q]].text;
        }
        std::string type = alone("SELECT CAST(NULL AS " + tsqlText(t, s[typeFrom], s[typeTo - 1] + 1) + ")");
        type = type.rfind("SELECT CAST(NULL AS ", 0) == 0 ? type.substr(20, type.size() - 21) : "";
        std::string value;
        if (eq) {
          size_t valueTo = eq + 1;
          while (valueTo < e && !isWord(t[s[valueTo]], "output") && !isWord(t[s[valueTo]], "out")) ++valueTo;
          value = valueTo > eq + 1 ? expression(eq + 1, valueTo) : "";
          if (value.empty()) failed = "default";
        }
        // PostgreSQL wants a default on every parameter after the first that has one
        if (defaulted && !eq) failed = "parameter without a default after one with";
        defaulted = defaulted || eq;
        if (type.empty()) failed = "type";
        const std::string name = lower(t[s[k]].text.substr(1));
        params += std::string(params.empty() ? "" : ", ") + (output ? "INOUT " : "") + quoteName(name) + " " + type +
                  (eq ? " DEFAULT " + value : "");
        body.names.push_back({name, routine + "." + quoteName(name)});
        k = e + 1;
      }
      std::string why = failed;
      std::string statements = why.empty() ? RoutineBody(*this, t, s[as + 1], body).translate(why) : "";
      if (why.empty())
        create = "CREATE PROCEDURE " + routine + "(" + params + ") LANGUAGE plpgsql AS $xb_body$ #variable_conflict use_column\nBEGIN " +
                 statements + "END $xb_body$";
      if (create.empty() && after == as) {  // one statement the server's SQL runs as it stands
        std::string pg = alone(tsqlText(t, s[as + 1], t.size()));
        if (pg.find("$xb$") == std::string::npos) create = "CREATE PROCEDURE " + routine + "() LANGUAGE sql AS $xb$ " + pg + " $xb$";
      }
    } else if (as && !proc) {  // name() RETURNS type ... AS BEGIN RETURN expr END
      size_t ret = 0;
      for (size_t k = after; k < as; ++k)
        if (isWord(t[s[k]], "returns")) ret = k;
      if (ret && as + 3 < s.size() && isWord(t[s[as + 1]], "begin") && isWord(t[s[as + 2]], "return") && isWord(t[s[s.size() - 1]], "end")) {
        size_t typeEnd = ret + 1;
        while (typeEnd < as && !isWord(t[s[typeEnd]], "with")) ++typeEnd;
        std::string type = alone("SELECT CAST(NULL AS " + tsqlText(t, s[ret + 1], s[typeEnd]) + ")");
        type = type.substr(std::string("SELECT CAST(NULL AS ").size());
        type.pop_back();
        std::string expr = expression(as + 3, s.size() - 1);
        if (expr.find("$xb$") == std::string::npos)
          create = "CREATE FUNCTION " + routine + "() RETURNS " + type + " LANGUAGE sql AS $xb$ SELECT " + expr + " $xb$";
      }
    }
    // ALTER replaces the routine made before, or drops it when the new text cannot run
    std::string folded = pgName(t[s[after - 1]].text);
    folded = folded.substr(1, folded.size() - 2);
    if (!create.empty() || word(0, "alter"))
      out.then.push_back("CALL tsql.make_routine(" + quoteString(proc ? "p" : "f") + ", " + quoteString(folded) + ", " +
                         (create.empty() ? std::string("NULL") : quoteString(create)) + ")");
    return out;
  }
  // CREATE VIEW | ALTER VIEW: the text as sent is kept for sp_helptext
  // (none WITH ENCRYPTION); a routine's is kept above (tsql.create_module)
  bool alterView = word(0, "alter") && word(1, "view");
  bool createView = word(0, "create") && word(1, "view");
  std::vector<std::string> recorded;  // run after the statement: its text kept
  if ((alterView || createView) && s.size() >= 4 && isIdent(t[s[2]])) {
    auto [name, after] = lastPart(2);
    size_t as = 0;  // the AS before the body
    bool encrypted = false;
    for (size_t k = after; k < s.size() && !as; ++k) {
      if (isWord(t[s[k]], "encryption")) encrypted = true;
      if (isWord(t[s[k]], "as")) as = k;
    }
    std::string key = pgName(name);
    key = key.substr(1, key.size() - 2);
    std::string record = "INSERT INTO tsql.definitions (schema_name, name, body) VALUES (current_schema(), " + quoteString(key) + ", " +
                         (encrypted ? std::string("NULL") : quoteString(std::string(tsql))) +
                         ") ON CONFLICT (schema_name, name) DO UPDATE SET body = EXCLUDED.body";
    if (createView) {  // translated as it stands, its WITH options aside
      recorded.push_back(record);
      for (size_t k = after; k < as; ++k)
        if (isWord(t[s[k]], "with") || isWord(t[s[k]], "encryption") || isWord(t[s[k]], "schemabinding") || isPunct(t[s[k]], ','))
          t[s[k]] = {Tok::Space, ""};
      s = solid(t);
    } else if (as && as + 1 < s.size()) {
      std::string body = tsqlText(t, s[as + 1], t.size());
      // ALTER VIEW: the view replaced whole, or the server's error when there is none
      std::string create = alone("CREATE VIEW " + tsqlText(t, s[2], s[after - 1] + 1) + " AS " + body);
      if (create.find("$xb$") != std::string::npos) return refuse("ALTER VIEW: body not translatable");
      std::string view = renderPg(t, s[2], s[after - 1] + 1, k0);
      out.sql = "DO $xb$ BEGIN IF to_regclass(" + quoteString(view) + ") IS NULL THEN RAISE EXCEPTION 'Invalid object name ''%''.', " +
                quoteString(name) + " USING ERRCODE = '42P01'; END IF; DROP VIEW " + view + "; EXECUTE " + quoteString(create) + "; END $xb$";
      out.then.push_back(record);
      return out;
    }
  }
  // CREATE INDEX ... ON [PRIMARY], ALTER TABLE ... ADD CONSTRAINT ... ON [PRIMARY]:
  // PostgreSQL keeps no filegroups
  if ((word(0, "create") || word(0, "alter")) && s.size() > 4 && isWord(t[s[s.size() - 2]], "on") && isIdent(t[s[s.size() - 1]]) &&
      isPunct(t[s[s.size() - 3]], ')'))
    t[s[s.size() - 2]] = {Tok::Space, ""}, t[s[s.size() - 1]] = {Tok::Space, ""}, s = solid(t);

  // BEGIN TRY s END TRY BEGIN CATCH [c] END CATCH  ->  a block whose error runs c
  if (word(0, "begin") && word(1, "try")) {
    size_t endTry = 0, beginCatch = 0, endCatch = 0;
    bool markers = false;
    for (const Token& x : t) markers = markers || x.kind == Tok::Marker;
    for (size_t k = 2; k + 1 < s.size(); ++k) {
      if (!endTry && isWord(t[s[k]], "end") && isWord(t[s[k + 1]], "try")) endTry = k;
      else if (endTry && !beginCatch && isWord(t[s[k]], "begin") && isWord(t[s[k + 1]], "catch")) beginCatch = k;
      else if (beginCatch && isWord(t[s[k]], "end") && isWord(t[s[k + 1]], "catch")) endCatch = k;
    }
    if (!markers && endTry > 2 && beginCatch == endTry + 2 && endCatch + 2 == s.size()) {
      // the T-SQL of tokens [a, b) and its PostgreSQL statements
      auto part = [&](size_t a, size_t b) {
        std::string tsqlPart;
        for (size_t q = a; q < b; ++q)
          tsqlPart += t[q].kind == Tok::Name ? "[" + std::regex_replace(t[q].text, std::regex("\\]"), "]]") + "]"
                      : t[q].kind == Tok::String ? quoteString(t[q].text)
                                                 : t[q].text;
        std::string pg;
        for (const std::string& one : splitStatements(tsqlPart)) {
          PgText x = translatePg(one, session);
          for (const std::string& stmt : x.lock) pg += stmt + "; ";
          if (!x.sql.empty()) pg += x.sql + "; ";
          for (const std::string& stmt : x.then) pg += stmt + "; ";
        }
        return pg;
      };
      std::string body = part(s[2], s[endTry]), handler = part(s[beginCatch + 2], s[endCatch]);
      return out.sql = "DO $xb$ BEGIN " + body + "EXCEPTION WHEN OTHERS THEN " + (handler.empty() ? "NULL; " : handler) + "END $xb$", out;
    }
  }

  // IF OBJECT_ID(...) IS NOT NULL DROP TABLE x  ->  DROP TABLE IF EXISTS x
  if (word(0, "if") && word(1, "object_id")) {
    for (size_t k = 2; k + 1 < s.size(); ++k)
      if (isWord(t[s[k]], "drop") && isWord(t[s[k + 1]], "table")) {
        std::vector<Token> rest(t.begin() + std::ptrdiff_t(s[k + 1] + 1), t.end());
        std::string tail = translatePg(std::string("SELECT 1 FROM") + [&] {
                                         std::string r;
                                         for (const Token& x : rest)
                                           r += x.kind == Tok::Name ? "[" + x.text + "]" : x.kind == Tok::String ? quoteString(x.text) : x.text;
                                         return r;
                                       }(), session).sql;
        return out.sql = "DROP TABLE IF EXISTS" + tail.substr(std::string("SELECT 1 FROM").size()), out;
      }
  }

  // IF cond stmt: the statement when the condition holds; both read the
  // statement's parameters (tsql.run_if)
  if (word(0, "if") && s.size() >= 3) {
    static const std::set<std::string> kStarts = {"alter", "exec", "execute", "drop", "create", "insert", "update", "delete",
                                                  "set", "select", "truncate", "use", "dbcc"};
    size_t at = 0, otherwise = 0, markers = 0, conditionMarkers = 0, thenMarkers = 0;
    int depth = 0, cases = 0;
    bool block = false;
    for (size_t k = 1; k < s.size(); ++k) {
      const Token& x = t[s[k]];
      if (isPunct(x, '(')) ++depth;
      else if (isPunct(x, ')')) --depth;
      else if (depth == 0 && isWord(x, "case")) ++cases;
      else if (depth == 0 && cases && isWord(x, "end")) --cases;
      else if (depth == 0 && !cases && isWord(x, "begin")) block = true;
      else if (depth == 0 && !cases && isWord(x, "if") && at) block = true;  // IF inside a branch
      else if (depth == 0 && !cases && isWord(x, "else") && at && !otherwise) otherwise = k;
      else if (!at && depth == 0 && k >= 2 && x.kind == Tok::Word && kStarts.count(lower(x.text))) at = k;
      if (x.kind == Tok::Marker) ++markers, conditionMarkers += at ? 0 : 1, thenMarkers += at && !otherwise ? 1 : 0;
    }
    // IF ... ELSE, blocks and nested IFs without parameters: a block of the
    // server's own language, the statements translated as in a routine
    if ((otherwise || block || !at) && !markers) {
      std::string why;
      std::string body = RoutineBody(*this, t, s[0], session, true).translate(why);
      if (!why.empty() || body.find("$xb_if$") != std::string::npos) return refuse("IF: a form the stand-in cannot run");
      return out.sql = "DO $xb_if$ BEGIN " + body + "END $xb_if$", out;
    }
    // IF cond a ELSE b with parameters: each statement reads them by their numbers
    if (otherwise && !block) {
      std::string condition = alone("SELECT CASE WHEN " + tsqlText(t, s[1], s[at]) + " THEN true ELSE false END");
      std::string first = shiftMarkers(alone(tsqlText(t, s[at], s[otherwise])), int(conditionMarkers));
      std::string second = shiftMarkers(alone(tsqlText(t, s[otherwise + 1], t.size())), int(conditionMarkers + thenMarkers));
      std::string args;
      for (size_t k = 1; k <= markers; ++k) args += (k > 1 ? ", $" : "$") + std::to_string(k) + "::text";
      return out.sql = "CALL tsql.run_if(" + quoteString(condition) + ", " + quoteString(first) + ", " + quoteString(second) +
                       ", VARIADIC ARRAY[" + args + "]::text[])",
             out;
    }
    if (block) return refuse("IF: a block with parameters");
    if (at) {
      std::string condition = alone("SELECT CASE WHEN " + tsqlText(t, s[1], s[at]) + " THEN true ELSE false END");
      std::string stmt = shiftMarkers(alone(tsqlText(t, s[at], t.size())), int(conditionMarkers));
      std::string args;
      for (size_t k = 1; k <= markers; ++k) args += (k > 1 ? ", $" : "$") + std::to_string(k) + "::text";
      return out.sql = "CALL tsql.run_if(" + quoteString(condition) + ", " + quoteString(stmt) + ", NULL, VARIADIC ARRAY[" + args + "]::text[])", out;
    }
  }
  // @v of the session's variables (an EXEC's @name = ... are its parameters),
  // a routine's parameters inside its body
  {
    const bool exec = word(0, "exec") || word(0, "execute");
    for (size_t i = 0; i < t.size(); ++i) {
      Token& x = t[i];
      if (x.kind != Tok::Word || !plainVariable(x.text)) continue;
      const std::string name = lower(x.text.substr(1));
      auto own = std::find_if(session.names.begin(), session.names.end(), [&](const auto& n) { return n.first == name; });
      size_t next = nextSolid(t, i + 1);
      bool argumentName = exec && next < t.size() && isPunct(t[next], '=');
      if (own != session.names.end() && !argumentName) x = {Tok::Word, own->second};
      else if (!exec) x = {Tok::Word, "tsql.get_var(" + quoteString(name) + ")"};
    }
  }

  // CONVERT(type, expr[, style]) -> CAST(expr AS type), or to_char for the date styles
  for (bool again = true; again;) {
    again = false;
    for (size_t i = 0; i + 1 < t.size(); ++i) {
      if (!isWord(t[i], "convert")) continue;
      size_t open = nextSolid(t, i + 1);
      if (open >= t.size() || !isPunct(t[open], '(')) continue;
      size_t close = closing(t, open);
      std::vector<size_t> commas;
      int depth = 0;
      for (size_t k = open + 1; k < close; ++k) {
        if (isPunct(t[k], '(')) ++depth;
        else if (isPunct(t[k], ')')) --depth;
        else if (depth == 0 && isPunct(t[k], ',')) commas.push_back(k);
      }
      if (commas.empty() || close >= t.size()) continue;
      std::vector<Token> type(t.begin() + std::ptrdiff_t(open + 1), t.begin() + std::ptrdiff_t(commas[0]));
      size_t exprEnd = commas.size() > 1 ? commas[1] : close;
      std::vector<Token> expr(t.begin() + std::ptrdiff_t(commas[0] + 1), t.begin() + std::ptrdiff_t(exprEnd));
      std::string style;
      if (commas.size() > 1)
        for (size_t k = commas[1] + 1; k < close; ++k)
          if (t[k].kind == Tok::Number) style = t[k].text;
      static const std::pair<const char*, const char*> kStyles[] = {
          {"104", "DD.MM.YYYY"}, {"4", "DD.MM.YY"}, {"112", "YYYYMMDD"}, {"120", "YYYY-MM-DD HH24:MI:SS"}, {"121", "YYYY-MM-DD HH24:MI:SS.MS"},
          {"23", "YYYY-MM-DD"}, {"108", "HH24:MI:SS"}, {"126", "YYYY-MM-DD\"T\"HH24:MI:SS.MS"}};
      const char* fmt = nullptr;
      for (const auto& [n, f] : kStyles)
        if (style == n) fmt = f;
      std::vector<Token> made;
      if (fmt) {
        made.push_back({Tok::Word, "CAST(to_char"});
        made.push_back({Tok::Punct, "("});
        made.insert(made.end(), expr.begin(), expr.end());
        made.push_back({Tok::Punct, ","});
        made.push_back({Tok::String, fmt});
        made.push_back({Tok::Punct, ")"});
      } else {
        made.push_back({Tok::Word, "CAST"});
        made.push_back({Tok::Punct, "("});
        made.insert(made.end(), expr.begin(), expr.end());
      }
      made.push_back({Tok::Space, " "});
      made.push_back({Tok::Word, "AS"});
      made.push_back({Tok::Space, " "});
      made.insert(made.end(), type.begin(), type.end());
      made.push_back({Tok::Punct, ")"});
      t.erase(t.begin() + std::ptrdiff_t(i), t.begin() + std::ptrdiff_t(close + 1));
      t.insert(t.begin() + std::ptrdiff_t(i), made.begin(), made.end());
      again = true;
      break;
    }
  }

  // Multi-part names: [link].[db].dbo.t and [db].dbo.t (or [db]..t) to the
  // database's schema, dbo.t to the connection's own, tempdb..#t to #t.
  {
    std::vector<Token> m;
    for (size_t i = 0; i < t.size();) {
      if (isIdent(t[i]) && !(i > 0 && isPunct(t[i - 1], '.'))) {
        std::vector<std::string> parts{t[i].text};
        size_t j = i + 1;
        while (j < t.size() && isPunct(t[j], '.')) {
          if (j + 1 < t.size() && isIdent(t[j + 1])) parts.push_back(t[j + 1].text), j += 2;
          else if (j + 1 < t.size() && isPunct(t[j + 1], '.')) parts.push_back(""), j += 1;
          else break;
        }
        if (parts.size() >= 2 && parts.size() <= 4) {
          std::string schema = lower(parts[parts.size() - 2]);
          bool dbo = schema == "dbo" || schema.empty();
          std::string db;
          if (parts.size() == 4) db = pgSchemaOf(parts[0] + "_" + parts[1]);
          if (parts.size() == 3 && lower(parts[0]) != "tempdb") {
            db = pgSchemaOf(parts[0]);
            // a database the server made: the schema tsql.create_database names
            if (db.empty() && !parts[0].empty()) db = pgSchemaOf("") + "_" + xb::os::md5Hex(lower(parts[0])).substr(0, 16);
          }
          if (parts.size() == 3 && schema == "sys" && lower(parts[0]) == lower(std::filesystem::path(path_).stem().string())) {
            m.push_back({Tok::Word, "sys"}), m.push_back({Tok::Punct, "."});  // the catalogue of the connection's database
            m.push_back({Tok::Name, lower(parts.back())});
            i = j;
            continue;
          }
          if (parts.size() == 2 && schema == "information_schema") {  // the views of the connection's database
            m.push_back({Tok::Word, "tsql"}), m.push_back({Tok::Punct, "."});
            m.push_back({Tok::Name, "is_" + lower(parts.back())});
            i = j;
            continue;
          }
          if (dbo && (parts.size() == 2 || db.size() || lower(parts[0]) == "tempdb")) {
            if (!db.empty()) m.push_back({Tok::Name, db}), m.push_back({Tok::Punct, "."});
            m.push_back({Tok::Name, parts.back()});
            i = j;
            continue;
          }
        }
      }
      m.push_back(t[i]);
      ++i;
    }
    t = std::move(m);
  }

  // Functions, hints, types and the session's own values.
  bool updlock = false, holdlock = false, xlock = false, hints = false;
  std::vector<std::string> hinted;  // the tables the hints were on
  std::vector<std::string> hintedAs;  // and the names they go by in the statement
  std::string select0 = s.empty() ? "" : lower(t[solid(t)[0]].text);
  // LIKE under a nondeterministic collation: tsql.like (pg_definitions.cpp);
  // one with an ESCAPE stays PostgreSQL's own
  bool escape = std::any_of(t.begin(), t.end(), [](const Token& x) { return isWord(x, "escape"); });
  {
    std::vector<Token> m;
    for (size_t i = 0; i < t.size(); ++i) {
      Token x = t[i];
      std::string w = x.kind == Tok::Word ? lower(x.text) : "";
      size_t after = nextSolid(t, i + 1);
      bool call = after < t.size() && isPunct(t[after], '(');
      // the firms' databases are Slovak_CI_AS: that collation named is the
      // database's own (as on the server, it compares with the columns that
      // name none), as is DATABASE_DEFAULT
      if (w == "collate" && after < t.size() && t[after].kind == Tok::Word &&
          (lower(t[after].text) == "slovak_ci_as" || lower(t[after].text) == "database_default")) {
        m.push_back({Tok::Word, "COLLATE tsql.database_ci_as"});
        i = after;
        continue;
      }
      if (!escape && w == "like") {
        m.push_back({Tok::Word, "OPERATOR(tsql.~~)"});
        continue;
      }
      if (!escape && w == "not" && after < t.size() && isWord(t[after], "like")) {
        m.push_back({Tok::Word, "OPERATOR(tsql.!~~)"});
        i = after;
        continue;
      }
      if (w == "getdate" && call) {
        size_t close = closing(t, after);
        m.push_back({Tok::Word, "CAST(" + quoteString(datetimeText(rt().clock.now())) + " AS timestamp(3))"});
        i = close;
        continue;
      }
      if (w == "isnull" && call) x.text = "tsql.isnull";
      if ((w == "dateadd" || w == "datediff" || w == "datepart") && call) {
        size_t part = nextSolid(t, after + 1);
        if (part < t.size() && t[part].kind == Tok::Word) {
          m.push_back(x);
          m.push_back({Tok::Punct, "("});
          m.push_back({Tok::String, lower(t[part].text)});
          i = part;
          continue;
        }
      }
      if (w == "@@rowcount") x = {Tok::Number, std::to_string(session.lastCount)};
      if (w == "@@fetch_status") x = {Tok::Word, "tsql.fetch_status()"};
      if (w == "@@trancount") x = {Tok::Number, session.inTransaction ? "1" : "0"};
      if (w == "@@identity") x = {Tok::Word, "scope_identity()"};
      if (w == "clustered" || w == "nonclustered") continue;
      if (w == "identity") {
        std::string spec = " GENERATED BY DEFAULT AS IDENTITY";
        if (call) {
          size_t close = closing(t, after);
          std::vector<std::string> nums;
          for (size_t k = after; k < close; ++k)
            if (t[k].kind == Tok::Number) nums.push_back((k > 0 && isPunct(t[k - 1], '-') ? "-" : "") + t[k].text);
          if (nums.size() == 2) spec += " (START WITH " + nums[0] + " INCREMENT BY " + nums[1] + ")";
          i = close;
        }
        m.push_back({Tok::Word, spec});
        continue;
      }
      if (w == "with" && call) {  // table hints
        static const std::set<std::string> kHints = {"updlock", "holdlock", "rowlock", "xlock", "nolock", "readpast",
                                                     "paglock", "tablock", "serializable", "readcommitted", "readuncommitted"};
        size_t close = closing(t, after);
        bool all = close < t.size() && close > after + 1;
        bool up = false, hold = false;
        for (size_t k = after + 1; k < close && all; ++k) {
          if (t[k].kind == Tok::Space || isPunct(t[k], ',')) continue;
          std::string h = isIdent(t[k]) ? lower(t[k].text) : "";
          if (!kHints.count(h)) all = false;
          up = up || h == "updlock" || h == "xlock";
          hold = hold || h == "holdlock" || h == "serializable";
        }
        if (all) {
          hints = true;
          updlock = updlock || up, holdlock = holdlock || hold;
          for (size_t k = after + 1; k < close; ++k) xlock = xlock || isWord(t[k], "xlock");
          // the name the hinted table goes by: its alias or its own last part
          size_t last = m.size();
          while (last > 0 && m[last - 1].kind == Tok::Space) --last;
          std::string as;
          if (last > 0 && isIdent(m[last - 1])) {
            int none = 0;
            as = renderPg(m, last - 1, last, none);
          }
          // the table: the name after the nearest FROM, JOIN or comma before the hint
          size_t k = m.size();
          std::string table;
          while (k > 0) {
            --k;
            if (m[k].kind == Tok::Word && (lower(m[k].text) == "from" || lower(m[k].text) == "join" || lower(m[k].text) == "update")) break;
            if (isPunct(m[k], ',')) break;
          }
          int none = 0;
          size_t a = k + 1;
          while (a < m.size() && m[a].kind == Tok::Space) ++a;
          size_t b = a;
          while (b < m.size() && (isIdent(m[b]) || isPunct(m[b], '.')) && !(b > a && m[b - 1].kind != Tok::Space && isIdent(m[b - 1]) && isIdent(m[b]))) ++b;
          table = renderPg(m, a, b, none);
          if (!table.empty()) hinted.push_back(table), hintedAs.push_back(as.empty() ? table : as);
          i = close;
          continue;
        }
      }
      if (x.kind == Tok::Word && !call && !(i > 0 && isPunct(t[i - 1], '.')) && !(i + 1 < t.size() && isPunct(t[i + 1], '.'))) {
        if (const char* pg = pgType(w)) {
          x.text = pg;
          // varbinary(n) and binary(n): bytea has no length
          if (std::string(pg) == "bytea" && after < t.size() && isPunct(t[after], '(')) {
            m.push_back(x);
            i = closing(t, after);
            continue;
          }
        }
      }
      if (x.kind == Tok::Word && call && (w == "binary" || w == "varbinary") && !(i > 0 && isPunct(t[i - 1], '.'))) {
        m.push_back({Tok::Word, "bytea"});  // bytea has no length
        i = closing(t, after);
        continue;
      }
      if (x.kind == Tok::Word && call && (w == "nvarchar" || w == "varchar" || w == "varbinary")) {
        size_t arg = nextSolid(t, after + 1);
        if (arg < t.size() && isWord(t[arg], "max")) {
          m.push_back({Tok::Word, w == "varbinary" ? "bytea" : "text"});
          i = closing(t, after);
          continue;
        }
        if (w == "nvarchar") x.text = "varchar";
      }
      if (x.kind == Tok::Word && call && (w == "varbinary" || w == "binary")) {  // bytea has no length
        m.push_back({Tok::Word, "bytea"});
        i = closing(t, after);
        continue;
      }
      m.push_back(x);
    }
    t = std::move(m);
  }

  s = solid(t);
  if (s.empty()) return out;
  std::string limit;
  std::vector<std::string> after;
  // CREATE TABLE #x -> CREATE TEMP TABLE "#x"; datetime columns keep the
  // server's ticks, a timestamp column is the row version the server bumps
  // on every write (CREATE TABLE and ALTER TABLE ... ADD).
  bool create = word(0, "create") && word(1, "table") && s.size() > 3;
  bool alter = word(0, "alter") && word(1, "table") && s.size() > 4;
  // ALTER TABLE t ALTER COLUMN c type [NOT] NULL -> ... ALTER COLUMN c TYPE type, ALTER COLUMN c SET|DROP NOT NULL
  if (alter && s.size() > 6 && word(3, "alter") && word(4, "column") && isIdent(t[s[5]])) {
    std::string column = pgName(t[s[5]].text);
    collateAt(t, s, 6);
    t[s[6]].text = "TYPE " + t[s[6]].text;
    size_t n = s.size();
    if (isWord(t[s[n - 1]], "null")) {
      bool notNull = isWord(t[s[n - 2]], "not");
      std::string tail = ", ALTER COLUMN " + column + (notNull ? " SET NOT NULL" : " DROP NOT NULL");
      if (notNull) t[s[n - 2]].text = "";
      t[s[n - 1]].text = tail;
    }
    // the column's note follows its new type; its spelling stays
    std::vector<Token> o = tokenize(tsql);
    std::vector<size_t> os = solid(o);
    size_t at = 3;  // the type follows COLUMN and the column's name (the table's name may have parts)
    while (at < os.size() && !isWord(o[os[at]], "column")) ++at;
    at += 2;
    static const std::set<std::string> kNoType = {"type", "set", "drop", "add"};  // PostgreSQL's own forms
    if (at < os.size() && isIdent(o[os[at]]) && !kNoType.count(lower(o[os[at]].text))) {
      std::string w = lower(o[os[at]].text), name = pgName(t[s[5]].text);
      int none = 0;
      std::string table = renderPg(t, s[2], s[2] + 1, none), type = reportedAsDeclared(w) ? "NULL" : quoteString("type:" + w);
      std::string body = "DECLARE rel oid := to_regclass(" + quoteString(table) + "); col text := " + quoteString(name.substr(1, name.size() - 2)) +
                         "; kept text; BEGIN SELECT string_agg(l, E'\\n') INTO kept FROM regexp_split_to_table(col_description(rel, "
                         "(SELECT attnum FROM pg_attribute WHERE attrelid = rel AND attname = col AND NOT attisdropped)::int), E'\\n') l "
                         "WHERE l NOT LIKE 'type:%'; EXECUTE format('COMMENT ON COLUMN %s.%I IS %L', rel::regclass, col, "
                         "nullif(concat_ws(E'\\n', kept, " + type + "), '')); END";
      if (body.find("$xb_note$") == std::string::npos) after.push_back("DO $xb_note$ " + body + " $xb_note$");
    }
    alter = false;  // no column of its own to note
  }
  if (create || alter) {
    if (create && t[s[2]].kind == Tok::Name && t[s[2]].text[0] == '#') t[s[1]].text = "TEMP TABLE";
    size_t open = columnsStart(t, s, create);
    std::vector<std::string> stamps, minutes, versions, singleByte;
    std::vector<std::pair<std::string, std::string>> spelled;  // folded name, as written
    std::vector<size_t> types;
    eachColumnAt(t, s, create, [&](size_t c, size_t ty) {
      const Token& column = t[s[c]];
      Token& type = t[s[ty]];
      std::string name = pgName(column.text);
      name = name.substr(1, name.size() - 2);
      if (name != column.text) spelled.push_back({name, column.text});
      if (type.text == "timestamp(3)") stamps.push_back(name);
      if (type.text == kSmallDatetime) minutes.push_back(name);
      if (isWord(type, "timestamp") || isWord(type, "rowversion")) {
        type.text = "bytea DEFAULT tsql.rowversion()";
        versions.push_back(name);
      }
      types.push_back(ty);
    });
    // character columns compare by the database's collation; char, varchar
    // and text (not the n- types) hold code page 1250
    for (auto k = types.rbegin(); k != types.rend(); ++k) collateAt(t, s, *k);
    {
      std::vector<Token> o = tokenize(tsql);
      eachColumnAt(o, solid(o), create, [&](size_t c, size_t ty) {
        std::vector<size_t> os = solid(o);
        std::string name = pgName(o[os[c]].text), w = lower(o[os[ty]].text);
        if (w == "char" || w == "varchar" || w == "text") singleByte.push_back(name.substr(1, name.size() - 2));
      });
    }
    // the type as declared, where its PostgreSQL type answers another name
    std::map<std::string, std::string> declared;
    {
      std::vector<Token> o = tokenize(tsql);
      eachColumn(o, solid(o), create, [&](const Token& column, Token& type) {
        std::string name = pgName(column.text), w = lower(type.text);
        if (isIdent(type) && !reportedAsDeclared(w)) declared[name.substr(1, name.size() - 2)] = w;
      });
    }
    int none = 0;
    std::string table = renderPg(t, s[2], create ? (open ? s[open] : t.size()) : s[open], none);
    auto trigger = [&](const char* name, const char* when, const char* rule, const std::vector<std::string>& cols) {
      if (cols.empty()) return;
      std::string trig = std::string("CREATE OR REPLACE TRIGGER ") + name + " BEFORE " + when + " ON " + table +
                         " FOR EACH ROW EXECUTE FUNCTION tsql.column_rule(" + quoteString(rule);
      for (const auto& c : cols) trig += ", " + quoteString(c);
      after.push_back(trig + ")");
    };
    trigger("xb_ticks", "INSERT OR UPDATE", "tsql.datetime_value", stamps);
    trigger("xb_minutes", "INSERT OR UPDATE", "tsql.smalldatetime_value", minutes);
    trigger("xb_code_page", "INSERT OR UPDATE", "tsql.code_page_value", singleByte);
    trigger("xb_rowversion", "UPDATE", "tsql.rowversion_value", versions);
    // an INSERT waits for HOLDLOCK readers of the table (tsql.insert_range)
    if (create && t[s[2]].text[0] != '#')
      after.push_back("CREATE OR REPLACE TRIGGER xb_range BEFORE INSERT ON " + table + " FOR EACH STATEMENT EXECUTE FUNCTION tsql.insert_range()");
    // the catalogue answers a column's name as it was written
    // and its type as declared (tsql.column_note reads them)
    std::map<std::string, std::string> notes;
    for (const auto& [name, written] : spelled) notes[name] = "name:" + written;
    for (const auto& [name, type] : declared) notes[name] += (notes[name].empty() ? "" : "\n") + ("type:" + type);
    for (const auto& [name, note] : notes)
      after.push_back("COMMENT ON COLUMN " + table + "." + quoteName(name) + " IS " + quoteString(note));
    // a table's and its keys' names as written, a table's schema (tsql.object_note reads them)
    auto folded = [](const std::string& n) {
      std::string f = pgName(n);
      return f.substr(1, f.size() - 2);
    };
    if (create && open > 0 && isIdent(t[s[open - 1]]) && t[s[open - 1]].text[0] != '#') {
      const std::string& written = t[s[open - 1]].text;
      std::string note = (folded(written) != written ? "name:" + written : "") +
                         (ownSchema.empty() ? "" : std::string(folded(written) != written ? "\n" : "") + "schema:" + ownSchema);
      if (!note.empty()) after.push_back("COMMENT ON TABLE " + table + " IS " + quoteString(note));
    }
    for (size_t k = 0; k + 1 < s.size(); ++k)
      if (isWord(t[s[k]], "constraint") && isIdent(t[s[k + 1]]) && folded(t[s[k + 1]].text) != t[s[k + 1]].text) {
        std::string index = quoteName(folded(t[s[k + 1]].text));
        after.push_back("DO $xb_name$ BEGIN IF to_regclass(" + quoteString(index) + ") IS NOT NULL THEN COMMENT ON INDEX " + index + " IS " +
                        quoteString("name:" + t[s[k + 1]].text) + "; END IF; END $xb_name$");
      }
  }
  // CREATE [UNIQUE] INDEX name ON [schema.]table: an index's name is the
  // table's own (two tables may each have ix_a), so PostgreSQL's is made of
  // both, and the name as written is noted for the catalogue
  if (word(0, "create") && s.size() > 4 && (word(1, "index") || (word(1, "unique") && word(2, "index")))) {
    size_t at = word(1, "index") ? 2 : 3;
    size_t on = at + 1;
    if (isIdent(t[s[at]]) && word(on, "on") && on + 1 < s.size() && isIdent(t[s[on + 1]])) {
      size_t last = on + 1;
      while (last + 2 < s.size() && isPunct(t[s[last + 1]], '.') && isIdent(t[s[last + 2]])) last += 2;
      auto folded = [](const std::string& n) {
        std::string f = pgName(n);
        return f.substr(1, f.size() - 2);
      };
      const std::string written = t[s[at]].text, table = folded(t[s[last]].text);
      const std::string made = table + "$" + folded(written);
      int none = 0;
      std::string schema = last > on + 1 ? renderPg(t, s[on + 1], s[last - 1] + 1, none) : "";  // "db".
      t[s[at]] = {Tok::Name, made};
      after.push_back("COMMENT ON INDEX " + schema + quoteName(made) + " IS " + quoteString("name:" + written));
    }
  }
  // SELECT [DISTINCT] TOP n | TOP (n) ... -> SELECT ... LIMIT n
  if (word(0, "select")) {
    size_t k = word(1, "distinct") ? 2 : 1;
    if (word(k, "top") && k + 1 < s.size()) {
      size_t from = s[k], to = s[k + 1] + 1;
      if (isPunct(t[s[k + 1]], '(')) to = closing(t, s[k + 1]) + 1;
      int none = 0;
      std::vector<Token> n(t.begin() + std::ptrdiff_t(s[k + 1]), t.begin() + std::ptrdiff_t(to));
      for (size_t q = from; q < to; ++q) t[q] = {Tok::Space, ""};
      limit = renderPg(n, 0, n.size(), none);
      // a marker inside TOP comes first among the parameters
    }
    // SELECT ... INTO #t FROM -> SELECT ... INTO TEMP "#t" FROM
    int depth = 0;
    for (size_t q = 1; q + 1 < s.size(); ++q) {
      const Token& x = t[s[q]];
      if (isPunct(x, '(')) ++depth;
      else if (isPunct(x, ')')) --depth;
      else if (depth == 0 && isWord(x, "into") && t[s[q + 1]].kind == Tok::Name && t[s[q + 1]].text[0] == '#') t[s[q]].text = "INTO TEMP";
    }
  }

  // EXEC [dbo.]name a, @p = b  ->  CALL name(a, p => b): the firm's
  // procedures are routines of the server (pg_definitions.cpp).
  s = solid(t);
  if ((word(0, "exec") || word(0, "execute")) && s.size() >= 2 && isIdent(t[s[1]]) && t[s[1]].text[0] != '@') {
    t[s[0]].text = "CALL";
    // an argument's OUTPUT mark: the procedure's INOUT parameter answers it
    for (size_t k = 3; k < s.size(); ++k)
      if (t[s[k]].kind == Tok::Word && (isWord(t[s[k]], "output") || isWord(t[s[k]], "out"))) t[s[k]].text = "";
    for (size_t k = 2; k + 1 < s.size(); ++k)
      if (t[s[k]].kind == Tok::Word && t[s[k]].text[0] == '@' && isPunct(t[s[k + 1]], '='))
        t[s[k]].text = lower(t[s[k]].text.substr(1)), t[s[k + 1]].text = "=>";
    size_t nameEnd = 1;  // the last token of a dotted name (sys.sp_x)
    while (nameEnd + 2 < s.size() && isPunct(t[s[nameEnd + 1]], '.') && isIdent(t[s[nameEnd + 2]]) && s[nameEnd + 1] == s[nameEnd] + 1 &&
           s[nameEnd + 2] == s[nameEnd + 1] + 1)
      nameEnd += 2;
    t.insert(t.begin() + std::ptrdiff_t(s[nameEnd] + 1), Token{Tok::Punct, "("});
    t.push_back({Tok::Punct, ")"});
  }

  int marker = limit.find('$') != std::string::npos ? 1 : 0;  // a marker in TOP is the first
  std::string sql;
  // UPDATE x SET ... FROM T x [JOIN S ON c] [WHERE w]  ->  UPDATE T AS x SET ... [FROM S WHERE (c) AND (w)]
  // DELETE [FROM] x FROM T x [JOIN S ON c] [WHERE w]   ->  DELETE FROM T AS x [USING S] WHERE ...
  s = solid(t);
  bool update = word(0, "update"), del = word(0, "delete");
  if ((update || del) && s.size() > 4) {
    size_t first = del && word(1, "from") ? 2 : 1;
    size_t from = 0, where = 0, on = 0, set = 0;
    int depth = 0;
    for (size_t k = first + 1; k < s.size(); ++k) {
      const Token& x = t[s[k]];
      if (isPunct(x, '(')) ++depth;
      else if (isPunct(x, ')')) --depth;
      else if (depth == 0 && isWord(x, "set") && !set) set = k;
      else if (depth == 0 && isWord(x, "from") && !from) from = k;
      else if (depth == 0 && isWord(x, "where") && from && !where) where = k;
      else if (depth == 0 && isWord(x, "on") && from && !on && !where) on = k;
    }
    if (from && (update ? set == first + 1 : from == first + 1)) {
      std::string target = lower(t[s[first]].text);
      // first source: name [AS] [alias]
      size_t k = from + 1, nameEnd = k + 1;
      while (nameEnd + 1 < s.size() && isPunct(t[s[nameEnd]], '.')) nameEnd += 2;
      std::string table = renderPg(t, s[k], s[nameEnd - 1] + 1, marker), alias;
      std::string tableBare = lower(t[s[nameEnd - 1]].text);
      k = nameEnd;
      if (k < s.size() && isWord(t[s[k]], "as")) ++k;
      if (k < s.size() && isIdent(t[s[k]]) && !isWord(t[s[k]], "join") && !isWord(t[s[k]], "inner") && !isWord(t[s[k]], "left") &&
          !isWord(t[s[k]], "where"))
        alias = lower(t[s[k++]].text);
      bool join = false;
      if (k < s.size() && isWord(t[s[k]], "inner")) ++k;
      if (k < s.size() && isWord(t[s[k]], "join")) join = true;
      bool plain = !join && (k >= s.size() || isWord(t[s[k]], "where"));
      if ((join && on) || plain) {
        if (tableBare == target || alias == target) {
          std::string qualifier = alias.empty() ? tableBare : alias;
          auto range = [&](size_t a, size_t b) { return renderPg(t, s[a], b < s.size() ? s[b] : t.size(), marker); };
          std::string head = (update ? "UPDATE " : "DELETE FROM ") + table + (alias.empty() ? "" : " AS " + quoteName(alias));
          if (update) {
            head += " SET ";
            for (size_t q = set + 1; q < from; ++q) {
              const Token& x = t[s[q]];
              if (isIdent(x) && lower(x.text) == qualifier && q + 3 < from && isPunct(t[s[q + 1]], '.') &&
                  (q == set + 1 || isPunct(t[s[q - 1]], ',')) && isPunct(t[s[q + 3]], '=')) {
                ++q;
                continue;
              }
              // each token with the blanks after it: >= and <> stay whole
              head += renderPg(t, s[q], s[q + 1], marker);
            }
          }
          if (join) {
            head += (update ? " FROM " : " USING ") + range(k + 1, on) + " WHERE (" + range(on + 1, where ? where : s.size()) + ")";
            if (where) head += " AND (" + range(where + 1, s.size()) + ")";
          } else if (where) {
            head += " WHERE " + range(where + 1, s.size());
          }
          sql = head;
        }
      }
    }
  }
  if (sql.empty()) sql = renderPg(t, 0, t.size(), marker);
  if (!limit.empty()) sql += " LIMIT " + limit;
  if (select0 == "select") {
    // the statement's shape at its top level: where its FROM starts and
    // ends, and what PostgreSQL locks no rows of
    s = solid(t);
    size_t from = 0, end = s.size();
    bool shaped = true, into = false;
    int depth = 0;
    for (size_t k = 0; k < s.size(); ++k) {
      const Token& x = t[s[k]];
      if (isPunct(x, '(')) ++depth;
      else if (isPunct(x, ')')) --depth;
      std::string w = x.kind == Tok::Word ? lower(x.text) : "";
      if (w == "over" || w == "sys" || w == "tsql" || w.rfind("tsql.", 0) == 0 || w.rfind("sys.", 0) == 0) shaped = false;
      if (depth != 0 || w.empty()) continue;
      if (w == "from" && !from) from = k;
      if (w == "into" || w.rfind("into ", 0) == 0) into = true;
      static const std::set<std::string> kEnd = {"group", "order", "having", "union", "except", "intersect", "for", "option", "limit"};
      if (from && k > from && end == s.size() && kEnd.count(w)) end = k;
      if (w == "distinct" || w == "group" || w == "having" || w == "union" || w == "except" || w == "intersect" || w == "left" ||
          w == "right" || w == "full" || w == "outer" || (aggregateWord(w) && k + 1 < s.size() && isPunct(t[s[k + 1]], '(')))
        shaped = false;
    }
    if (from && from + 1 < s.size() && isPunct(t[s[from + 1]], '(')) shaped = false;  // a derived table
    if ((updlock || holdlock || xlock) && from && !into) {
      // UPDLOCK and HOLDLOCK hold the rows read (FOR SHARE: writers wait,
      // readers do not; UPDLOCK's own lock of each row's key makes the next
      // UPDLOCK reader wait), XLOCK FOR UPDATE; HOLDLOCK also holds the
      // tables' key range against inserts (tsql.hold_range). The locks are
      // taken before the statement runs, so an aggregate's rows are held too.
      int counted = 0;
      renderPg(t, 0, s[from], counted);  // the markers before FROM
      std::string items, of;
      for (size_t k = 0; k < hinted.size(); ++k) {
        const std::string& q = hintedAs[k];
        if (updlock && !xlock) items += std::string(items.empty() ? "" : ", ") + "tsql.update_lock(" + q + ".tableoid, to_jsonb(" + q + "), " + q + ".ctid)";
        of += (of.empty() ? "" : ", ") + q;
        if (holdlock)
          out.lock.push_back("SELECT tsql.hold_range(" + quoteString(hinted[k]) + "::regclass" + (updlock || xlock ? ", true" : "") + ")");
      }
      int marker = counted;
      std::string range = renderPg(t, s[from], end < s.size() ? s[end] : t.size(), marker);
      while (!range.empty() && std::isspace(static_cast<unsigned char>(range.back()))) range.pop_back();
      if (!of.empty())
        out.lock.push_back("SELECT " + (items.empty() ? std::string("NULL") : items) + " " + range + (xlock ? " FOR UPDATE OF " : " FOR SHARE OF ") + of);
    } else if (!hints && from && !into && shaped && after.empty() && recorded.empty()) {
      // a plain read waits for other transactions' changes of its rows, as
      // the server's shared locks make it, and holds nothing afterwards
      out.sharedRead = sql + " FOR SHARE";
    }
  }
  out.sql = sql;
  out.then = std::move(after);
  for (auto& r : recorded) out.then.push_back(std::move(r));
  return out;
}

StandIn::Engine StandIn::defaultEngine() {
  const char* e = std::getenv("XB_STANDIN_ENGINE");
  return e && lower(e) == "sqlite" ? Engine::Sqlite : Engine::Postgres;
}

StandIn::StandIn(std::string path, Engine engine) : path_(std::move(path)), engine_(engine) {}
StandIn::~StandIn() = default;

void StandIn::addDatabase(const std::string& name, const std::string& path) {
  attached_.push_back({name, path});
  pgReady_ = false;
}
void StandIn::addLinkedDatabase(const std::string& link, const std::string& name, const std::string& path) {
  attached_.push_back({link + "_" + name, path});
  links_.push_back({link, name});
  pgReady_ = false;
}
void StandIn::script(const std::string& pattern, Answer answer) {
  scripts_.insert(scripts_.begin(), {std::regex(pattern, std::regex::ECMAScript | std::regex::icase), std::move(answer)});
}
void StandIn::fault(const std::string& pattern, Fault fault) {
  faults_.insert(faults_.begin(), {std::regex(pattern, std::regex::ECMAScript | std::regex::icase), std::move(fault)});
}
void StandIn::whenRun(const std::string& pattern, std::function<void()> then) {
  afterwards_.push_back({std::regex(pattern, std::regex::ECMAScript | std::regex::icase), std::move(then)});
}
void StandIn::ran(const std::string& stmt) {
  auto afterwards = afterwards_;  // an action may run statements of its own
  for (auto& [re, then] : afterwards)
    if (std::regex_search(stmt, re)) then();
}
void StandIn::knownGap(const std::string& text) { gaps_.push_back(lower(text)); }

bool StandIn::checkAndScript(const std::string& stmt, std::vector<Param>& params, Outcome& o, bool& handled) {
  handled = false;
  std::string lowered = lower(stmt);
  bool gap = std::any_of(gaps_.begin(), gaps_.end(), [&](const std::string& g) { return lowered.find(g) != std::string::npos; });
  // An ODBC call escape ({call p(?)}, {? = call p(?)}) is the driver's syntax,
  // which it turns into a procedure call: the T-SQL parser does not read it.
  const size_t first = lowered.find_first_not_of(" \t\r\n");
  const bool escape = first != std::string::npos && lowered[first] == '{' &&
                      std::regex_search(lowered, std::regex(R"(^\s*\{\s*(\?\s*=\s*)?call\s)"));
  if (!gap && !escape) {
    if (TsqlCheck* check = TsqlCheck::shared()) {
      std::string why;
      if (!check->accepts(stmt, why)) {
        ADD_FAILURE() << "the T-SQL parser rejects: " << stmt << "\n  " << why;
        o.ok = false;
        o.errors.push_back({"Incorrect syntax: " + why, "42000", 102});
        return false;
      }
    }
  }
  auto answered = [&](Outcome a) {
    handled = true;
    for (auto& r : a.results) o.results.push_back(std::move(r));
    for (auto c : a.rowCounts) o.rowCounts.push_back(c);
    if (!a.ok) {
      o.ok = false;
      o.errors = a.errors;
      return false;
    }
    return true;
  };
  // a fault may run statements of its own, which may add faults: iterate a copy
  auto faults = faults_;
  for (auto& [re, fault] : faults) {
    std::smatch m;
    if (std::regex_search(stmt, m, re))
      if (std::optional<Outcome> a = fault(m, params)) return answered(std::move(*a));
  }
  for (auto& [re, answer] : scripts_) {
    std::smatch m;
    if (std::regex_search(stmt, m, re)) return answered(answer(m, params));
  }
  return true;
}

class StandInConnection : public Connection {
 public:
  StandInConnection(StandIn& server, int id) : server_(server), id_(id) {}
  StandIn& server() { return server_; }
  ~StandInConnection() override {
    if (db_) sqlite3_close(db_);
  }

  bool open(Outcome& error) {
    if (sqlite3_open_v2(server_.path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      error = Outcome::failure("cannot open the stand-in database", "08001");
      return false;
    }
    sqlite3_busy_timeout(db_, 5000);
    for (const auto& [name, file] : server_.attached_) {
      std::string sql = "ATTACH DATABASE " + quoteString(file) + " AS " + quoteName(name);
      if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        error = Outcome::failure(sqlite3_errmsg(db_), "08001");
        return false;
      }
    }
    // the older catalogue's object list, from the file's own
    const char* sysobjects =
        "CREATE TEMP VIEW sysobjects AS SELECT rowid AS id, name COLLATE NOCASE AS name, CASE type WHEN 'table' THEN 'U' ELSE 'V' END AS "
        "xtype, CASE type WHEN 'table' THEN 'U' ELSE 'V' END AS type, 0 AS category, 1 AS uid FROM main.sqlite_master "
        "WHERE type IN ('table', 'view')";
    if (sqlite3_exec(db_, sysobjects, nullptr, nullptr, nullptr) != SQLITE_OK) {
      error = Outcome::failure(sqlite3_errmsg(db_), "08001");
      return false;
    }
    return true;
  }

  Outcome execute(std::string_view sql, std::vector<Param>& params) override {
    Outcome o;
    size_t next = 0;
    for (const std::string& stmt : splitStatements(sql)) {
      size_t count = size_t(std::count(stmt.begin(), stmt.end(), '?'));
      std::vector<Param> mine(params.begin() + std::ptrdiff_t(std::min(next, params.size())),
                              params.begin() + std::ptrdiff_t(std::min(next + count, params.size())));
      server_.sent_.push_back({id_, stmt, mine});
      if (!runOne(stmt, mine, o)) return o;
      for (size_t i = 0; i < mine.size(); ++i) params[next + i].value = mine[i].value;
      next += count;
    }
    return o;
  }

  std::unique_ptr<Statement> prepare(std::string_view sql, Outcome&) override {
    struct Prepared : Statement {
      StandInConnection* c;
      std::string sql;
      Outcome execute(std::vector<Param>& params) override { return c->execute(sql, params); }
    };
    auto p = std::make_unique<Prepared>();
    p->c = this;
    p->sql = std::string(sql);
    return p;
  }

  Outcome tables(std::string_view pattern, std::string_view types) override {
    std::string want = lower(types);
    Outcome o;
    ResultSet rs;
    rs.fields = {dbf::field("table_cat", 'V', 128), dbf::field("table_schem", 'V', 128), dbf::field("table_name", 'V', 128),
                 dbf::field("table_type", 'V', 128), dbf::field("remarks", 'V', 254)};
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, "SELECT name, type FROM sqlite_master WHERE type IN ('table','view') AND name LIKE ? ORDER BY name", -1, &st, nullptr);
    std::string pat(pattern.empty() ? "%" : pattern);
    sqlite3_bind_text(st, 1, pat.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string type = reinterpret_cast<const char*>(sqlite3_column_text(st, 1)) == std::string("view") ? "VIEW" : "TABLE";
      if (!want.empty() && want.find(lower(type)) == std::string::npos) continue;
      rs.rows.push_back({Value::character("main"), Value::character("dbo"),
                         Value::character(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))), Value::character(type),
                         Value::null(Kind::Character)});
    }
    sqlite3_finalize(st);
    o.results.push_back(std::move(rs));
    return o;
  }

  Outcome columns(std::string_view table) override {
    Outcome o;
    ResultSet rs;
    rs.fields = {dbf::field("table_name", 'V', 128), dbf::field("column_name", 'V', 128), dbf::field("data_type", 'I', 4),
                 dbf::field("type_name", 'V', 128), dbf::field("column_size", 'I', 4), dbf::field("buffer_length", 'I', 4),
                 dbf::field("decimal_digits", 'I', 4), dbf::field("nullable", 'I', 4), dbf::field("column_def", 'V', 254),
                 dbf::field("ordinal_position", 'I', 4), dbf::field("is_nullable", 'V', 3)};
    std::string sql = "PRAGMA table_info(" + quoteName(table) + ")";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return Outcome::failure(sqlite3_errmsg(db_), "42S02", 208);
    while (sqlite3_step(st) == SQLITE_ROW) {
      auto txt = [&](int c) { return sqlite3_column_type(st, c) == SQLITE_NULL ? std::string() : std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c))); };
      std::string decl = lower(txt(2));
      std::string base = decl.substr(0, decl.find('('));
      int64_t size = 0, scale = 0;
      if (auto lp = decl.find('('); lp != std::string::npos) {
        size = std::atoll(decl.c_str() + lp + 1);
        if (auto comma = decl.find(',', lp); comma != std::string::npos) scale = std::atoll(decl.c_str() + comma + 1);
      }
      // SQLite's rowid key is what the server reports as an identity column,
      // any other INTEGER its int.
      if (base == "integer") base = sqlite3_column_int(st, 5) == 1 ? "int identity" : "int";
      if (base == "int" || base == "int identity") size = 10;
      if (base == "bit") size = 1;
      bool nullable = sqlite3_column_int(st, 3) == 0;
      rs.rows.push_back({Value::character(std::string(table)), Value::character(txt(1)), Value::integer(0), Value::character(base),
                         Value::integer(size), Value::integer(base.rfind("int", 0) == 0 && size == 10 ? 4 : size), Value::integer(scale), Value::integer(nullable),
                         sqlite3_column_type(st, 4) == SQLITE_NULL ? Value::null(Kind::Character) : Value::character(txt(4)),
                         Value::integer(sqlite3_column_int(st, 0) + 1), Value::character(nullable ? "YES" : "NO")});
    }
    sqlite3_finalize(st);
    o.results.push_back(std::move(rs));
    return o;
  }

  bool commit(Outcome& error) override { return endTransaction("COMMIT", error); }
  bool rollback(Outcome& error) override { return endTransaction("ROLLBACK", error); }

  bool setProperty(Property p, int64_t value, Outcome& error) override {
    if (p == Property::Transactions) {
      if (value != 1 && value != 2) return error = Outcome::failure("Transactions must be 1 or 2", "HY024"), false;
      if (value == 1 && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
      transactions_ = value;
      return true;
    }
    other_[int(p)] = value;
    return true;
  }
  int64_t property(Property p) const override { return p == Property::Transactions ? transactions_ : other_[int(p)]; }

 private:
  bool endTransaction(const char* what, Outcome& error) {
    if (sqlite3_get_autocommit(db_)) return true;
    if (sqlite3_exec(db_, what, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    error = Outcome::failure(sqlite3_errmsg(db_), "25000");
    return false;
  }

  bool runOne(const std::string& stmt, std::vector<Param>& params, Outcome& o) {
    std::string lowered = lower(stmt);
    bool handled = false;
    if (!server_.checkAndScript(stmt, params, o, handled)) return false;
    if (handled) return true;
    if (lowered.rfind("exec", 0) == 0) {
      o.ok = false;
      o.errors.push_back({"Could not find stored procedure in: " + stmt, "42000", 2812});
      return false;
    }
    if (transactions_ == 2 && sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
    bool ok = runSqlite(server_.translate(stmt), params, o);
    if (ok) server_.ran(stmt);
    return ok;
  }

  void fail(Outcome& o) {
    std::string msg = sqlite3_errmsg(db_);
    int native = 0;
    std::string state = "42000";
    int ext = sqlite3_extended_errcode(db_);
    if (msg.find("no such table") != std::string::npos) native = 208, state = "42S02";
    else if (msg.find("no such column") != std::string::npos) native = 207, state = "42S22";
    else if (ext == SQLITE_CONSTRAINT_NOTNULL) native = 515, state = "23000";
    else if (ext == SQLITE_CONSTRAINT_UNIQUE || ext == SQLITE_CONSTRAINT_PRIMARYKEY) native = 2627, state = "23000";
    o.ok = false;
    o.errors.push_back({msg, state, native});
  }

  static void bind(sqlite3_stmt* st, int i, const Value& v) {
    if (v.isNull()) {
      sqlite3_bind_null(st, i);
      return;
    }
    switch (v.kind()) {
      case Kind::Character: case Kind::Memo: sqlite3_bind_text(st, i, v.str().data(), int(v.str().size()), SQLITE_TRANSIENT); break;
      case Kind::Numeric: sqlite3_bind_double(st, i, v.toDouble()); break;
      case Kind::Integer: sqlite3_bind_int64(st, i, v.asInt()); break;
      case Kind::Currency: sqlite3_bind_double(st, i, double(v.asInt()) / 10000.0); break;
      case Kind::Logical: sqlite3_bind_int(st, i, v.asBool() ? 1 : 0); break;
      case Kind::Date: {
        if (v.julian() == 0) {
          sqlite3_bind_null(st, i);
          break;
        }
        std::string d = datetimeText(datetimeFrom(v.julian(), 0)).substr(0, 10);
        sqlite3_bind_text(st, i, d.c_str(), -1, SQLITE_TRANSIENT);
        break;
      }
      case Kind::DateTime: {
        if (v.dtMs() == 0) {
          sqlite3_bind_null(st, i);
          break;
        }
        std::string d = datetimeText(v.dtMs());
        sqlite3_bind_text(st, i, d.c_str(), -1, SQLITE_TRANSIENT);
        break;
      }
      case Kind::Binary: sqlite3_bind_blob(st, i, v.str().data(), int(v.str().size()), SQLITE_TRANSIENT); break;
      default: sqlite3_bind_null(st, i); break;
    }
  }

  static Value convert(sqlite3_stmt* st, int c, const FieldDef& f) {
    int type = sqlite3_column_type(st, c);
    if (type == SQLITE_NULL) {
      switch (f.type) {
        case 'C': case 'V': return Value::null(Kind::Character);
        case 'M': return Value::null(Kind::Memo);
        case 'N': case 'B': return Value::null(Kind::Numeric);
        case 'I': return Value::null(Kind::Integer);
        case 'Y': return Value::null(Kind::Currency);
        case 'D': return Value::null(Kind::Date);
        case 'T': return Value::null(Kind::DateTime);
        case 'L': return Value::null(Kind::Logical);
        default: return Value::null(Kind::Binary);
      }
    }
    auto text = [&] { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c)), size_t(sqlite3_column_bytes(st, c))); };
    switch (f.type) {
      case 'C': case 'V': return Value::character(text());
      case 'M': return Value::memo(text());
      case 'N': return Value::number(sqlite3_column_double(st, c), f.width, f.decimals);
      case 'B': return Value::number(sqlite3_column_double(st, c), 20, f.decimals);
      case 'I': return Value::integer(sqlite3_column_int64(st, c));
      case 'Y': return Value::currency(int64_t(std::llround(sqlite3_column_double(st, c) * 10000.0)));
      case 'L': return Value::logical(sqlite3_column_int(st, c) != 0);
      case 'D': case 'T': {
        std::string s = text();
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0, ms = 0;
        std::sscanf(s.c_str(), "%d-%d-%d %d:%d:%d.%d", &y, &mo, &d, &h, &mi, &se, &ms);
        int32_t jd = validYmd(y, mo, d) ? julianFromYmd(y, mo, d) : 0;
        if (f.type == 'D') return Value::date(jd);
        return Value::datetime(datetimeFrom(jd, ((int64_t(h) * 60 + mi) * 60 + se) * 1000 + ms));
      }
      default: {
        const void* b = sqlite3_column_blob(st, c);
        return Value::binary(std::string(static_cast<const char*>(b), size_t(sqlite3_column_bytes(st, c))), f.type);
      }
    }
  }

  bool runSqlite(const std::string& sql, std::vector<Param>& params, Outcome& o) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      fail(o);
      return false;
    }
    for (int i = 0; i < sqlite3_bind_parameter_count(st) && size_t(i) < params.size(); ++i) bind(st, i + 1, params[size_t(i)].value);
    int ncols = sqlite3_column_count(st);
    // A computed column has no declared type: a server types it from the
    // whole result, so a read gets one pass first to find its widest value.
    std::vector<int> widest(size_t(ncols), SQLITE_NULL), bytes(size_t(ncols), 0);
    bool computed = false;
    for (int c = 0; c < ncols; ++c) computed = computed || !sqlite3_column_decltype(st, c);
    const bool scanned = computed && sqlite3_stmt_readonly(st);
    int rc = SQLITE_DONE;
    if (scanned) {
      auto rank = [](int t) { return t == SQLITE_TEXT ? 4 : t == SQLITE_BLOB ? 3 : t == SQLITE_FLOAT ? 2 : t == SQLITE_INTEGER ? 1 : 0; };
      while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        for (int c = 0; c < ncols; ++c) {
          int t = sqlite3_column_type(st, c);
          if (t == SQLITE_NULL) continue;
          if (rank(t) > rank(widest[size_t(c)])) widest[size_t(c)] = t;
          bytes[size_t(c)] = std::max(bytes[size_t(c)], sqlite3_column_bytes(st, c));
        }
      if (rc != SQLITE_DONE) {
        fail(o);
        sqlite3_finalize(st);
        return false;
      }
      sqlite3_reset(st);
    }
    ResultSet rs;
    bool typed = false;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      if (!typed) {
        for (int c = 0; c < ncols; ++c) {
          ColumnInfo info;
          info.name = sqlite3_column_name(st, c);
          const char* decl = sqlite3_column_decltype(st, c);
          info.typeName = decl ? decl : "";
          // a row version (timestamp) column answers as the server's binary(8)
          if (lower(info.typeName) == "timestamp") info.typeName = "binary(8)";
          std::string d = lower(info.typeName);
          if (auto lp = d.find('('); lp != std::string::npos) {
            info.size = std::atoll(d.c_str() + lp + 1);
            if (auto comma = d.find(',', lp); comma != std::string::npos) info.decimals = std::atoi(d.c_str() + comma + 1);
          } else if (d == "int" || d == "integer") {
            info.size = 10;
          }
          if (!decl) {  // an expression: typed by its widest value, else (a write) by its first
            int t = scanned ? widest[size_t(c)] : sqlite3_column_type(st, c);
            info.typeName = t == SQLITE_INTEGER ? "int" : t == SQLITE_FLOAT ? "float" : t == SQLITE_BLOB ? "varbinary" : "varchar";
            if (t == SQLITE_TEXT) info.size = std::max(1, scanned ? bytes[size_t(c)] : sqlite3_column_bytes(st, c));
          }
          rs.fields.push_back(mapColumn(info));
        }
        typed = true;
      }
      std::vector<Value> row;
      for (int c = 0; c < ncols; ++c) row.push_back(convert(st, c, rs.fields[size_t(c)]));
      rs.rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
      fail(o);
      sqlite3_finalize(st);
      return false;
    }
    if (ncols > 0) {
      if (!typed)
        for (int c = 0; c < ncols; ++c) {
          ColumnInfo info;
          info.name = sqlite3_column_name(st, c);
          const char* decl = sqlite3_column_decltype(st, c);
          info.typeName = decl ? decl : "varchar(10)";
          rs.fields.push_back(mapColumn(info));
        }
      o.results.push_back(std::move(rs));
    } else {
      o.rowCounts.push_back(sqlite3_changes(db_));
    }
    sqlite3_finalize(st);
    return true;
  }

  StandIn& server_;
  int id_;
  sqlite3* db_ = nullptr;
  int64_t transactions_ = 1;
  int64_t other_[4] = {0, 0, 0, 0};
};

namespace {

// The SQL Server numbers callers look at, by PostgreSQL's SQLSTATE.
Diagnostic pgDiagnostic(const PGresult* res, PGconn* db) {
  const char* st = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  const char* primary = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  std::string state = st ? st : "08S01";
  std::string message = primary ? primary : PQerrorMessage(db);
  static const struct {
    const char* pg;
    const char* odbc;
    int native;
  } kMap[] = {{"42P01", "42S02", 208},  {"42703", "42S22", 207}, {"23502", "23000", 515},  {"23505", "23000", 2627},
              {"23503", "23000", 547},  {"23514", "23000", 547}, {"55P03", "HYT00", 1222}, {"40P01", "40001", 1205},
              {"22001", "22001", 8152}, {"22012", "22012", 8134}, {"42601", "42000", 102},  {"42883", "42000", 195},
              {"3F000", "42S02", 208},  {"3D000", "42000", 911},  {"42P04", "42000", 1801}, {"55006", "42000", 3701},  {"22003", "22003", 8115}, {"25P02", "25000", 3930}};
  // a unique index refused over rows that repeat a key, and an index a constraint enforces
  if (state == "23505" && message.rfind("could not create unique index", 0) == 0)
    return {"The CREATE UNIQUE INDEX statement terminated because a duplicate key was found (" + message + ")", "23000", 1505};
  if (state == "2BP01") return {message, "42000", 3723};
  // money and smallmoney past the server's range
  const char* constraint = res ? PQresultErrorField(res, PG_DIAG_CONSTRAINT_NAME) : nullptr;
  if (state == "23514" && constraint && (std::string(constraint) == "money_range" || std::string(constraint) == "smallmoney_range"))
    return {"Arithmetic overflow error converting expression to data type " + std::string(constraint).substr(0, std::string(constraint).find('_')) + ".",
            "22003", 8115};
  if (state == "XB242") return {message, "22007", 242};
  for (const auto& m : kMap)
    if (state == m.pg) return {message, m.odbc, m.native};
  // the server's numbers the definitions raise under states of their own
  static const struct {
    const char* pg;
    int native;
  } kOwn[] = {{"XB223", 1223}, {"XB781", 1781}, {"XB714", 2714}, {"XB728", 3728}, {"XB233", 15233}, {"XB217", 15217}, {"XB135", 15135}, {"XB448", 448}};
  for (const auto& m : kOwn)
    if (state == m.pg) return {message, m.native == 2714 ? "42S01" : "42000", m.native};
  return {message, state, 50000};
}

constexpr unsigned kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kFloat4 = 700, kFloat8 = 701,
                   kUnknown = 705, kBpchar = 1042, kVarchar = 1043, kDate = 1082, kTimestamp = 1114, kTimestamptz = 1184,
                   kNumeric = 1700, kUuid = 2950, kName = 19, kOid = 26, kCitext = 0;

// The server's type of a PostgreSQL column: name, size and scale as the
// catalogue of a SQL Server would report them.
ColumnInfo tsqlColumn(unsigned oid, int mod, bool fromTable) {
  ColumnInfo c;
  switch (oid) {
    case kBool: c.typeName = "bit", c.size = 1; break;
    case kInt2: c.typeName = "smallint", c.size = 5; break;
    case kInt4: case kOid: c.typeName = "int", c.size = 10; break;
    // an expression's bigint (COUNT) is the server's int
    case kInt8: fromTable ? (c.typeName = "bigint", c.size = 19) : (c.typeName = "int", c.size = 10); break;
    case kFloat4: c.typeName = "real"; break;
    case kFloat8: c.typeName = "float"; break;
    case kNumeric:
      if (mod >= 4) {
        int p = ((mod - 4) >> 16) & 0xffff, sc = (mod - 4) & 0xffff;
        if ((p == 19 || p == 10) && sc == 4) c.typeName = p == 19 ? "money" : "smallmoney";
        else c.typeName = "decimal(" + std::to_string(p) + "," + std::to_string(sc) + ")", c.size = p, c.decimals = sc;
      } else {
        c.typeName = "decimal";  // sized by the values (runPg)
      }
      break;
    case kBpchar: c.typeName = "char", c.size = mod > 4 ? mod - 4 : 1; break;
    case kVarchar: c.typeName = "nvarchar", c.size = mod > 4 ? mod - 4 : 0; break;
    case kText: c.typeName = fromTable ? "ntext" : "nvarchar"; break;
    case kDate: c.typeName = "date"; break;
    case kTimestamp: case kTimestamptz: c.typeName = "datetime"; break;
    case kBytea: c.typeName = "varbinary", c.size = 0; break;
    case kUuid: c.typeName = "uniqueidentifier"; break;
    default: c.typeName = "nvarchar"; break;  // name, citext, unknown: text
  }
  return c;
}

int64_t parseDecimalTicks(const char* s) {  // "-12.3456" -> -123456 (ten-thousandths), rounded
  bool neg = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  int64_t whole = 0, frac = 0;
  int digits = 0;
  for (; *s >= '0' && *s <= '9'; ++s) whole = whole * 10 + (*s - '0');
  int roundUp = 0;
  if (*s == '.')
    for (++s; *s >= '0' && *s <= '9'; ++s) {
      if (digits < 4) frac = frac * 10 + (*s - '0'), ++digits;
      else if (digits++ == 4) roundUp = *s >= '5';
    }
  for (; digits < 4; ++digits) frac *= 10;
  // the sign first: money's lowest value has no positive counterpart
  return neg ? -(whole * 10000) - frac - roundUp : whole * 10000 + frac + roundUp;
}

// PostgreSQL keeps no NUL in text, which a server's text may hold: the
// stand-in carries it as U+FFFE (a noncharacter, never text of its own)
// both ways.
constexpr std::string_view kNul = "\xEF\xBF\xBE";
std::string pgSafe(std::string s) {
  for (size_t at = s.find('\0'); at != std::string::npos; at = s.find('\0', at + kNul.size())) s.replace(at, 1, kNul);
  return s;
}
std::string fromPg(std::string s) {
  for (size_t at = s.find(kNul); at != std::string::npos; at = s.find(kNul, at + 1)) s.replace(at, kNul.size(), 1, '\0');
  return s;
}

Value pgValue(const char* text, int len, const FieldDef& f) {
  switch (f.type) {
    case 'C': case 'V': return Value::character(fromPg(std::string(text, size_t(len))));
    case 'M': return Value::memo(fromPg(std::string(text, size_t(len))));
    case 'N': case 'B': return Value::number(std::strtod(text, nullptr), f.type == 'B' ? 20 : f.width, f.decimals);
    case 'I': return Value::integer(std::strtoll(text, nullptr, 10));
    case 'Y': return Value::currency(parseDecimalTicks(text));
    case 'L': return Value::logical(text[0] == 't' || text[0] == '1');
    case 'D': case 'T': {
      int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
      char frac[16] = {0};
      std::sscanf(text, "%d-%d-%d %d:%d:%d.%9[0-9]", &y, &mo, &d, &h, &mi, &se, frac);
      std::string fr = std::string(frac) + "000000";
      int us = std::atoi(fr.substr(0, 6).c_str());
      int32_t jd = validYmd(y, mo, d) ? julianFromYmd(y, mo, d) : 0;
      if (f.type == 'D') return Value::date(jd);
      return Value::datetime(datetimeFrom(jd, ((int64_t(h) * 60 + mi) * 60 + se) * 1000 + (us + 500) / 1000));
    }
    default: {
      std::string bytes;
      if (len >= 2 && text[0] == '\\' && text[1] == 'x')
        for (int i = 2; i + 1 < len; i += 2) bytes += char(std::stoi(std::string(text + i, 2), nullptr, 16));
      return Value::binary(bytes, f.type);
    }
  }
}

Value nullOf(char type) {
  switch (type) {
    case 'C': case 'V': return Value::null(Kind::Character);
    case 'M': return Value::null(Kind::Memo);
    case 'N': case 'B': return Value::null(Kind::Numeric);
    case 'I': return Value::null(Kind::Integer);
    case 'Y': return Value::null(Kind::Currency);
    case 'D': return Value::null(Kind::Date);
    case 'T': return Value::null(Kind::DateTime);
    case 'L': return Value::null(Kind::Logical);
    default: return Value::null(Kind::Binary);
  }
}

// A parameter as PostgreSQL text of its type; null when NULL.
std::optional<std::string> pgParam(const Value& v, unsigned& oid) {
  oid = 0;
  switch (v.kind()) {
    case Kind::Numeric: oid = kNumeric; break;
    case Kind::Integer: oid = kInt8; break;
    case Kind::Currency: oid = kNumeric; break;
    case Kind::Logical: oid = kBool; break;
    case Kind::Date: oid = kDate; break;
    case Kind::DateTime: oid = kTimestamp; break;
    case Kind::Binary: oid = kBytea; break;
    default: break;
  }
  if (v.isNull()) return std::nullopt;
  char buf[64];
  switch (v.kind()) {
    case Kind::Character: case Kind::Memo: return pgSafe(v.str());
    case Kind::Numeric: {
      std::snprintf(buf, sizeof buf, "%.15g", v.toDouble());
      return std::string(buf);
    }
    case Kind::Integer: {
      int64_t i = v.asInt();
      if (i >= INT32_MIN && i <= INT32_MAX) oid = kInt4;
      return std::to_string(i);
    }
    case Kind::Currency: {
      int64_t t = v.asInt();
      std::snprintf(buf, sizeof buf, "%s%lld.%04lld", t < 0 ? "-" : "", static_cast<long long>(std::llabs(t) / 10000),
                    static_cast<long long>(std::llabs(t) % 10000));
      return std::string(buf);
    }
    case Kind::Logical: return std::string(v.asBool() ? "true" : "false");
    case Kind::Date:
      if (v.julian() == 0) return std::nullopt;
      return datetimeText(datetimeFrom(v.julian(), 0)).substr(0, 10);
    case Kind::DateTime:
      if (v.dtMs() == 0) return std::nullopt;
      return datetimeText(v.dtMs());
    case Kind::Binary: {
      std::string hex = "\\x";
      for (unsigned char c : v.str()) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        hex += buf;
      }
      return hex;
    }
    default: return std::nullopt;
  }
}

}  // namespace

// One connection of the stand-in on PostgreSQL: a server session of its own.
class PgStandInConnection : public Connection {
 public:
  PgStandInConnection(StandIn& server, int id) : server_(server), id_(id) {}
  ~PgStandInConnection() override {
    if (db_) PQfinish(db_);
  }
  StandIn& server() { return server_; }

  bool open(const std::string& conninfo, Outcome& error) {
    db_ = PQconnectdb(conninfo.c_str());
    if (PQstatus(db_) != CONNECTION_OK) return error = Outcome::failure(PQerrorMessage(db_), "08001"), false;
    PQsetNoticeProcessor(db_, [](void*, const char*) {}, nullptr);
    std::string setup = "SET tsql.server TO " + quoteString(server_.pgSchemaOf("")) + "; SET search_path TO " + quoteName(server_.pgSchemaOf("")) +
                        ", tsql, pg_catalog; SET datestyle TO ISO, YMD; SET bytea_output TO hex; SET client_encoding TO UTF8";
    return simple(setup, error);
  }

  // Runs `sql` without parameters; false with the server's error.
  bool simple(const std::string& sql, Outcome& error) {
    PGresult* r = PQexec(db_, pgSafe(sql).c_str());
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    if (!ok) error = Outcome(), error.ok = false, error.errors.push_back(pgDiagnostic(r, db_));
    PQclear(r);
    return ok;
  }

  Outcome execute(std::string_view sql, std::vector<Param>& params) override {
    Outcome o;
    size_t next = 0, at = 0;
    for (std::string stmt : splitStatements(sql)) {
      // a routine's CREATE or ALTER takes the rest of the batch, its
      // semicolons included, as the server reads it
      size_t found = sql.find(stmt, at);
      if (found != std::string_view::npos) {
        at = found + stmt.size();
        std::vector<Token> head = tokenize(stmt);
        std::vector<size_t> hs = solid(head);
        auto w = [&](size_t k, const char* x) { return k < hs.size() && isWord(head[hs[k]], x); };
        size_t kind = w(0, "create") && w(1, "or") && w(2, "alter") ? 3 : 1;
        if ((w(0, "create") || w(0, "alter")) && (w(kind, "proc") || w(kind, "procedure") || w(kind, "function"))) {
          std::string rest(sql.substr(found));
          while (!rest.empty() && (rest.back() == ';' || std::isspace(static_cast<unsigned char>(rest.back())))) rest.pop_back();
          stmt = rest, at = sql.size();
        }
      }
      // a batch that declares its variables and goes on without semicolons
      // (DECLARE @v ... SET ... WHILE ...): its statements one by one, as
      // the server reads them
      std::vector<std::string> pieces{stmt};
      {
        std::vector<Token> head = tokenize(stmt);
        std::vector<size_t> hs = solid(head);
        if (!hs.empty() && isWord(head[hs[0]], "declare")) pieces = RoutineBody(server_, head, hs[0], {}, true).pieces();
        if (pieces.size() <= 1) pieces = {stmt};
      }
      for (const std::string& piece : pieces) {
        size_t count = 0;
        for (const Token& t : tokenize(piece)) count += t.kind == Tok::Marker;
        std::vector<Param> mine(params.begin() + std::ptrdiff_t(std::min(next, params.size())),
                                params.begin() + std::ptrdiff_t(std::min(next + count, params.size())));
        server_.sent_.push_back({id_, piece, mine});
        if (!runOne(piece, mine, o)) return o;
        for (size_t i = 0; i < mine.size(); ++i) params[next + i].value = mine[i].value;
        next += count;
      }
      if (at == sql.size()) break;
    }
    return o;
  }

  std::unique_ptr<Statement> prepare(std::string_view sql, Outcome&) override {
    struct Prepared : Statement {
      PgStandInConnection* c;
      std::string sql;
      Outcome execute(std::vector<Param>& params) override { return c->execute(sql, params); }
    };
    auto p = std::make_unique<Prepared>();
    p->c = this;
    p->sql = std::string(sql);
    return p;
  }

  Outcome tables(std::string_view pattern, std::string_view types) override {
    std::string want = lower(types);
    std::vector<Param> p{{"pattern", Value::character(pattern.empty() ? "%" : lower(pattern))}};
    Outcome o;
    std::string sql =
        "SELECT CAST(tsql.db_name() AS varchar(128)) AS table_cat, CAST('dbo' AS varchar(128)) AS table_schem, "
        "CAST(tsql.object_name(c.oid) AS varchar(128)) AS table_name, CAST(CASE c.relkind WHEN 'v' THEN 'VIEW' ELSE 'TABLE' END AS varchar(128)) AS "
        "table_type, CAST(NULL AS varchar(254)) AS remarks FROM pg_class c WHERE c.relnamespace = current_schema()::regnamespace "
        "AND c.relkind IN ('r', 'v', 'p') AND c.relname LIKE $1 ORDER BY c.relname";
    if (!runPg(sql, p, o)) return o;
    auto& rows = o.results.back().rows;
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&](const std::vector<Value>& r) { return !want.empty() && want.find(lower(r[3].str())) == std::string::npos; }),
               rows.end());
    return o;
  }

  Outcome columns(std::string_view table) override {
    std::string name = pgName(std::string(table));
    name = name.substr(1, name.size() - 2);
    bool temp = !name.empty() && name[0] == '#';
    std::vector<Param> p{{"table", Value::character(name)}};
    Outcome raw;
    std::string sql = std::string(
        "SELECT coalesce(tsql.column_note(c.oid, a.attnum, 'name'), a.attname)::text, "
        // a user type (a domain) is sized as its base type
        "(CASE WHEN ty.typtype = 'd' THEN ty.typbasetype ELSE a.atttypid END)::int, (CASE WHEN ty.typtype = 'd' THEN ty.typtypmod ELSE a.atttypmod END), "
        // a default as the server writes it; the row version's is none
        "a.attnotnull, (CASE WHEN pg_get_expr(d.adbin, d.adrelid) LIKE '%rowversion()%' THEN NULL "
        "ELSE tsql.default_definition(pg_get_expr(d.adbin, d.adrelid)) END), a.attnum::int, "
        "a.attidentity <> '', tsql.column_note(c.oid, a.attnum, 'type') FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
        "JOIN pg_type ty ON ty.oid = a.atttypid LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
        "WHERE c.relname = $1 AND a.attnum > 0 AND NOT a.attisdropped AND c.relnamespace = ") +
        (temp ? "pg_my_temp_schema()" : "current_schema()::regnamespace") + " ORDER BY a.attnum";
    if (!runPg(sql, p, raw)) return raw;
    Outcome o;
    ResultSet rs;
    rs.fields = {dbf::field("table_name", 'V', 128), dbf::field("column_name", 'V', 128), dbf::field("data_type", 'I', 4),
                 dbf::field("type_name", 'V', 128), dbf::field("column_size", 'I', 4), dbf::field("buffer_length", 'I', 4),
                 dbf::field("decimal_digits", 'I', 4), dbf::field("nullable", 'I', 4), dbf::field("column_def", 'V', 254),
                 dbf::field("ordinal_position", 'I', 4), dbf::field("is_nullable", 'V', 3)};
    for (const auto& r : raw.results[0].rows) {
      ColumnInfo c = tsqlColumn(unsigned(r[1].asInt()), int(r[2].asInt()), true);
      // the type as the table declared it where the stand-in noted one
      std::string type = r[7].isNull() ? c.typeName.substr(0, c.typeName.find('(')) : r[7].str();
      if (r[6].asBool()) type += " identity";
      bool nullable = !r[3].asBool();
      rs.rows.push_back({Value::character(std::string(table)), r[0], Value::integer(0), Value::character(type), Value::integer(c.size),
                         Value::integer(type.rfind("int", 0) == 0 ? 4 : c.size), Value::integer(c.decimals), Value::integer(nullable),
                         r[4].isNull() ? Value::null(Kind::Character) : r[4], Value::integer(r[5].asInt()),
                         Value::character(nullable ? "YES" : "NO")});
    }
    o.results.push_back(std::move(rs));
    return o;
  }

  bool commit(Outcome& error) override { return endTransaction("COMMIT", error); }
  bool rollback(Outcome& error) override { return endTransaction("ROLLBACK", error); }

  bool setProperty(Property p, int64_t value, Outcome& error) override {
    if (p == Property::Transactions) {
      if (value != 1 && value != 2) return error = Outcome::failure("Transactions must be 1 or 2", "HY024"), false;
      if (value == 1 && inTransaction() && !simple("COMMIT", error)) return false;
      transactions_ = value;
      return true;
    }
    other_[int(p)] = value;
    return true;
  }
  int64_t property(Property p) const override { return p == Property::Transactions ? transactions_ : other_[int(p)]; }

 private:
  bool inTransaction() const { return PQtransactionStatus(db_) != PQTRANS_IDLE; }

  bool endTransaction(const char* what, Outcome& error) {
    if (!inTransaction()) return true;
    return simple(what, error);
  }

  bool runOne(const std::string& stmt, std::vector<Param>& params, Outcome& o) {
    bool handled = false;
    if (!server_.checkAndScript(stmt, params, o, handled)) return false;
    if (handled) return true;
    std::string lowered = lower(stmt);
    StandIn::PgText text = server_.translatePg(stmt, {lastCount_, inTransaction(), {}, transactions_ == 2});
    if (!server_.sharedReads_) text.sharedRead.clear();
    std::vector<std::string> words;
    for (const Token& t : tokenize(stmt))
      if (t.kind == Tok::Word) words.push_back(lower(t.text));
    if (words.size() >= 2 && words[0] == "set" && words[1] == "xact_abort") xactAbort_ = words.size() > 2 && words[2] == "on";
    if (text.sql.empty()) return true;
    if (transactions_ == 2 && !inTransaction()) {
      Outcome e;
      if (!simple("BEGIN", e)) return o = e, false;
    }
    // Inside a transaction a failed statement leaves the transaction open,
    // as on the server, unless XACT_ABORT is on.
    bool guarded = inTransaction() && text.sql != "COMMIT" && text.sql != "ROLLBACK" && text.sql != "BEGIN";
    Outcome e;
    if (guarded && !simple("SAVEPOINT xb_statement", e)) return o = e, false;
    bool ok = true;
    if (inTransaction())
      for (const auto& l : text.lock) {
        Outcome held;
        if (!runPg(l, params, held)) {
          for (auto& d : held.errors) o.errors.push_back(d);
          o.ok = ok = false;
          break;
        }
      }
    size_t before = o.results.size();
    // {? = call f(...)}: the statement reads the parameters after the answer's
    std::vector<Param> rest;
    if (text.returnValue && !params.empty()) rest.assign(params.begin() + 1, params.end());
    std::vector<Param>& bound = text.returnValue ? rest : params;
    const size_t failures = o.errors.size();
    const bool shared = ok && !text.sharedRead.empty();
    ok = ok && runPg(shared ? text.sharedRead : text.sql, bound, o);
    // a read PostgreSQL locks no rows of runs as it is; a lock wait that
    // ended in a deadlock or a timeout is the statement's own error
    if (!ok && shared && o.errors.size() > failures && o.errors.back().native != 1205 && o.errors.back().native != 1222) {
      o.errors.resize(failures);
      o.ok = true;
      if (guarded) simple("ROLLBACK TO SAVEPOINT xb_statement", e);
      ok = runPg(text.sql, bound, o);
    }
    if (ok && text.returnValue) {
      for (size_t i = 0; i < rest.size(); ++i) params[i + 1].value = rest[i].value;
      if (o.results.size() == before + 1 && o.results.back().rows.size() == 1 && !params.empty() && params[0].output)
        params[0].value = o.results.back().rows[0].at(0);
      o.results.resize(before);
    }
    // a procedure's INOUT parameters come back as its one row: the output
    // parameters of the call, in order
    if (ok && text.sql.rfind("CALL ", 0) == 0 && o.results.size() == before + 1 && o.results.back().rows.size() == 1) {
      const auto& row = o.results.back().rows[0];
      size_t k = 0;
      bool any = false;
      for (auto& p : params)
        if (p.output && k < row.size()) p.value = row[k++], any = true;
      if (any) o.results.pop_back();
    }
    // a procedure the database does not have is the server's error 2812
    if (!ok && text.sql.rfind("CALL ", 0) == 0 && !o.errors.empty() && o.errors.back().native == 195)
      o.errors.back() = {"Could not find stored procedure in: " + stmt, "42000", 2812};
    for (const auto& t : text.then) ok = ok && simple(t, o);
    if (guarded) {
      // a plain read's row locks end with the statement
      if (ok) simple(text.sharedRead.empty() ? "RELEASE SAVEPOINT xb_statement" : "ROLLBACK TO SAVEPOINT xb_statement", e);
      else if (xactAbort_) simple("ROLLBACK", e);
      else simple("ROLLBACK TO SAVEPOINT xb_statement", e);
    }
    if (ok) server_.ran(stmt);
    return ok;
  }

  bool runPg(const std::string& sql, std::vector<Param>& params, Outcome& o) {
    std::vector<std::optional<std::string>> values;
    std::vector<unsigned> oids;
    // a procedure's arguments take its parameters' types, as the server converts them
    const bool call = sql.rfind("CALL ", 0) == 0;
    for (const Param& p : params) {
      unsigned oid = 0;
      values.push_back(pgParam(p.value, oid));
      oids.push_back(call ? 0 : oid);
      // a lock statement reads only some of its statement's parameters;
      // PostgreSQL types no parameter it does not read
      const std::string mark = "$" + std::to_string(oids.size());
      bool read = false;
      for (size_t at = sql.find(mark); at != std::string::npos && !read; at = sql.find(mark, at + 1))
        read = at + mark.size() >= sql.size() || !std::isdigit(static_cast<unsigned char>(sql[at + mark.size()]));
      if (!read && oids.back() == 0) oids.back() = kText;
    }
    std::vector<const char*> ptrs;
    for (const auto& v : values) ptrs.push_back(v ? v->c_str() : nullptr);
    PGresult* r = PQexecParams(db_, pgSafe(sql).c_str(), int(params.size()), oids.data(), ptrs.data(), nullptr, nullptr, 0);
    ExecStatusType st = PQresultStatus(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
      o.ok = false;
      o.errors.push_back(pgDiagnostic(r, db_));
      PQclear(r);
      return false;
    }
    if (st == PGRES_COMMAND_OK) {
      const char* n = PQcmdTuples(r);
      std::string tag = PQcmdStatus(r);
      if (n && *n) {
        lastCount_ = std::atoll(n);
        // SELECT ... INTO answers no rows but counts them
        if (tag.rfind("INSERT", 0) == 0 || tag.rfind("UPDATE", 0) == 0 || tag.rfind("DELETE", 0) == 0 || tag.rfind("SELECT", 0) == 0 ||
            tag.rfind("MERGE", 0) == 0)
          o.rowCounts.push_back(lastCount_);
      }
      PQclear(r);
      return true;
    }
    int ncols = PQnfields(r), nrows = PQntuples(r);
    lastCount_ = nrows;
    ResultSet rs;
    for (int c = 0; c < ncols; ++c) {
      ColumnInfo info = tsqlColumn(PQftype(r, c), PQfmod(r, c), PQftable(r, c) != InvalidOid);
      info.name = PQfname(r, c);
      if (PQftype(r, c) == kBytea && PQftable(r, c) != InvalidOid && rowVersion(PQftable(r, c), PQftablecol(r, c)))
        info.typeName = "binary(8)", info.size = 8;
      // an expression's text or number is typed by its widest value
      if (PQftable(r, c) == InvalidOid && (info.typeName == "nvarchar" || info.typeName == "decimal") && info.size == 0) {
        int widest = 1, scale = 0;
        for (int row = 0; row < nrows; ++row) {
          if (PQgetisnull(r, row, c)) continue;
          int len = PQgetlength(r, row, c);
          widest = std::max(widest, len);
          if (const char* dot = std::strchr(PQgetvalue(r, row, c), '.')) scale = std::max(scale, int(std::strlen(dot + 1)));
        }
        info.size = info.typeName == "decimal" ? 20 : widest;
        info.decimals = std::min(scale, 18);
      }
      rs.fields.push_back(mapColumn(info));
    }
    for (int row = 0; row < nrows; ++row) {
      std::vector<Value> vals;
      for (int c = 0; c < ncols; ++c)
        vals.push_back(PQgetisnull(r, row, c) ? nullOf(rs.fields[size_t(c)].type)
                                              : pgValue(PQgetvalue(r, row, c), PQgetlength(r, row, c), rs.fields[size_t(c)]));
      rs.rows.push_back(std::move(vals));
    }
    o.results.push_back(std::move(rs));
    PQclear(r);
    return true;
  }

  // Whether column `col` of table `table` is a row version (its default
  // draws one); asked once per column.
  bool rowVersion(unsigned table, int col) {
    auto key = std::make_pair(table, col);
    if (auto it = rowVersions_.find(key); it != rowVersions_.end()) return it->second;
    std::string t = std::to_string(table), c = std::to_string(col);
    const char* values[] = {t.c_str(), c.c_str()};
    PGresult* r = PQexecParams(db_, "SELECT pg_get_expr(adbin, adrelid) LIKE '%rowversion()%' FROM pg_attrdef WHERE adrelid = $1::oid AND adnum = $2::int",
                               2, nullptr, values, nullptr, nullptr, 0);
    bool yes = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 && PQgetvalue(r, 0, 0)[0] == 't';
    PQclear(r);
    return rowVersions_[key] = yes;
  }

  StandIn& server_;
  int id_;
  std::map<std::pair<unsigned, int>, bool> rowVersions_;
  PGconn* db_ = nullptr;
  int64_t transactions_ = 1;
  int64_t other_[4] = {0, 0, 0, 0};
  int64_t lastCount_ = 0;
  bool xactAbort_ = false;
};

bool StandIn::pgPrepare(std::string& why) {
  PgServer* pg = PgServer::shared(&why);
  if (!pg) return false;
  PGconn* db = PQconnectdb(pg->conninfo().c_str());
  auto fail = [&](PGresult* r) {
    why = r ? PQresultErrorMessage(r) : PQerrorMessage(db);
    if (r) PQclear(r);
    PQfinish(db);
    return false;
  };
  if (PQstatus(db) != CONNECTION_OK) return fail(nullptr);
  PQsetNoticeProcessor(db, [](void*, const char*) {}, nullptr);
  auto run = [&](const std::string& sql) {
    PGresult* r = PQexec(db, sql.c_str());
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK) return fail(r);
    PQclear(r);
    return true;
  };
  // one process at a time defines the server and registers databases
  if (!run("SELECT pg_advisory_lock(72001)")) return false;
  PGresult* r = PQexec(db, "SELECT to_regnamespace('tsql') IS NULL");
  bool fresh = PQresultStatus(r) == PGRES_TUPLES_OK && std::string(PQgetvalue(r, 0, 0)) == "t";
  PQclear(r);
  if (fresh && !run(std::string("BEGIN;") + pgDefinitions() + "COMMIT;")) return false;
  std::string owner = pgSchemaOf("");
  std::string mainName = std::filesystem::path(path_).stem().string();
  auto reg = [&](const std::string& schema, const std::string& name, const std::string& link) {
    return run("CREATE SCHEMA IF NOT EXISTS " + quoteName(schema)) &&
           run("INSERT INTO tsql.databases (owner, schema_name, name, link) SELECT " + quoteString(owner) + ", " + quoteString(schema) + ", " +
               quoteString(name) + ", " + (link.empty() ? "NULL" : quoteString(link)) +
               " WHERE NOT EXISTS (SELECT 1 FROM tsql.databases WHERE owner = " + quoteString(owner) + " AND name = " + quoteString(name) +
               " AND link IS NOT DISTINCT FROM " + (link.empty() ? "NULL" : quoteString(link)) + ")");
  };
  bool ok = reg(owner, mainName, "");
  // the server's own master database beside the firm's
  ok = ok && run("SET tsql.server TO " + quoteString(owner)) &&
       run("DO $$BEGIN IF NOT EXISTS (SELECT 1 FROM tsql.databases WHERE owner = tsql.server() AND name = 'master' AND link IS NULL) "
           "THEN CALL tsql.create_database('master'); END IF; END$$");
  for (const auto& [name, file] : attached_) {
    std::string link, db = name;
    for (const auto& [l, n] : links_)
      if (l + "_" + n == name) link = l, db = n;
    ok = ok && reg(pgSchemaOf(name), db, link);
  }
  if (!ok) return false;
  run("SELECT pg_advisory_unlock(72001)");
  PQfinish(db);
  return true;
}

std::unique_ptr<Connection> StandIn::connect() {
  // A reader that needs a connection of its own gets one to the same server.
  setSiblingOpener([](Connection& c) -> std::unique_ptr<Connection> {
    if (auto* pg = dynamic_cast<PgStandInConnection*>(&c)) return pg->server().connect();
    auto* mine = dynamic_cast<StandInConnection*>(&c);
    return mine ? mine->server().connect() : nullptr;
  });
  if (engine_ == Engine::Postgres) {
    std::string why;
    if (!pgReady_ && !(pgReady_ = pgPrepare(why))) {
      ADD_FAILURE() << "stand-in on PostgreSQL: " << why;
      return nullptr;
    }
    auto c = std::make_unique<PgStandInConnection>(*this, ++connections_);
    Outcome error;
    if (!c->open(PgServer::shared()->conninfo(), error)) {
      ADD_FAILURE() << "stand-in connect: " << error.errors.front().message;
      return nullptr;
    }
    return c;
  }
  auto c = std::make_unique<StandInConnection>(*this, ++connections_);
  Outcome error;
  if (!c->open(error)) {
    ADD_FAILURE() << "stand-in connect: " << error.errors.front().message;
    return nullptr;
  }
  return c;
}

}  // namespace xb::odbc::testing
