// GCC 12 warns falsely inside std::regex's compiler (its own std::function members).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "xbase/odbc/testing/stand_in.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <set>

#include "xbase/odbc/adapter.h"
#include "xbase/odbc/sql_text.h"
#include "xbase/odbc/testing/tsql_check.h"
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

StandIn::StandIn(std::string path) : path_(std::move(path)) {}
StandIn::~StandIn() = default;

void StandIn::addDatabase(const std::string& name, const std::string& path) { attached_.push_back({name, path}); }
void StandIn::addLinkedDatabase(const std::string& link, const std::string& name, const std::string& path) {
  attached_.push_back({link + "_" + name, path});
}
void StandIn::script(const std::string& pattern, Answer answer) {
  scripts_.insert(scripts_.begin(), {std::regex(pattern, std::regex::ECMAScript | std::regex::icase), std::move(answer)});
}
void StandIn::knownGap(const std::string& text) { gaps_.push_back(lower(text)); }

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
    bool gap = std::any_of(server_.gaps_.begin(), server_.gaps_.end(), [&](const std::string& g) { return lowered.find(g) != std::string::npos; });
    if (!gap) {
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
    for (auto& [re, answer] : server_.scripts_) {
      std::smatch m;
      if (std::regex_search(stmt, m, re)) {
        Outcome a = answer(m, params);
        for (auto& r : a.results) o.results.push_back(std::move(r));
        for (auto c : a.rowCounts) o.rowCounts.push_back(c);
        if (!a.ok) {
          o.ok = false;
          o.errors = a.errors;
          return false;
        }
        return true;
      }
    }
    if (lowered.rfind("exec", 0) == 0) {
      o.ok = false;
      o.errors.push_back({"Could not find stored procedure in: " + stmt, "42000", 2812});
      return false;
    }
    if (transactions_ == 2 && sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
    return runSqlite(server_.translate(stmt), params, o);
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

std::unique_ptr<Connection> StandIn::connect() {
  // A reader that needs a connection of its own gets one to the same server.
  setSiblingOpener([](Connection& c) -> std::unique_ptr<Connection> {
    auto* mine = dynamic_cast<StandInConnection*>(&c);
    return mine ? mine->server().connect() : nullptr;
  });
  auto c = std::make_unique<StandInConnection>(*this, ++connections_);
  Outcome error;
  if (!c->open(error)) {
    ADD_FAILURE() << "stand-in connect: " << error.errors.front().message;
    return nullptr;
  }
  return c;
}

}  // namespace xb::odbc::testing
