#include "xbase/sql/compiler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "xbase/dbf/table.h"
#include "xbase/expr/functions.h"
#include "xbase/sql/parser.h"
#include "xbase/text/strings.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace xb::sql {
namespace {

// IN lists longer than this write their constants into the statement.
constexpr size_t kMaxBoundInItems = 1000;

bool isAggregateName(const std::string& n) {
  return n == "SUM" || n == "AVG" || n == "COUNT" || n == "CNT" || n == "MIN" || n == "MAX";
}

bool literalInt(const Node& n, int& out) {
  if (n.kind != NodeKind::Literal || n.value.kind() != Kind::Numeric || n.value.isNull()) return false;
  double d = n.value.toDouble();
  if (d != std::floor(d)) return false;
  out = int(d);
  return true;
}

}  // namespace

std::string Compiler::bind(const Value& v) {
  params.push_back(v);
  paramVars.emplace_back();
  return "?" + std::to_string(params.size());
}

bool Compiler::varExists(const std::string& name) {
  bool e = vars().exists(name);
  varDeps.push_back({name, e, e ? staticOf(vars().get(name)) : SType{}});
  return e;
}

Compiled Compiler::bindVar(const std::string& name) {
  const Value& v = vars().get(name);
  varDeps.push_back({name, true, staticOf(v)});
  params.push_back(v);
  paramVars.push_back(name);
  return {"?" + std::to_string(params.size()), staticOf(v), false};
}

// One source per name for the whole statement, so that a table named twice
// (a self-join, a subquery) is read through one source.
std::shared_ptr<RowSource> Compiler::resolve(const TableRef& t) {
  std::string key = upperAscii(t.name);
  size_t bang = key.find('!');
  if (bang != std::string::npos) key = key.substr(bang + 1);  // the container's table
  auto seen = resolved_.find(key);
  if (seen != resolved_.end()) return seen->second;
  auto src = resolveNew(t, key);
  resolved_[key] = src;
  return src;
}

std::shared_ptr<RowSource> Compiler::resolveNew(const TableRef& t, const std::string& key) {
  if (auto s = eng_.source(key)) {
    srcDeps.emplace_back(key, s);
    return s;
  }
  cacheable = false;
  if (eng_.resolver)
    if (auto s = eng_.resolver(key)) {
      temporary.push_back(s);
      return s;
    }
  std::string path = t.name;
  if (size_t bang = path.find('!'); bang != std::string::npos) path = path.substr(bang + 1);
  path = eng_.filePath(path, "dbf");
  if (eng_.fileGuard) eng_.fileGuard(path);
  dbf::Outcome out;
  auto table = dbf::Table::tryOpen(path, dbf::OpenMode::Shared, out);
  if (!table) {
    if (out.error == err::FileNotFound) throw Error::of(err::FileNotFound, t.name);
    throw Error(out.error, out.text);
  }
  auto src = std::make_shared<DbfRowSource>(std::move(table));
  temporary.push_back(src);
  return src;
}

// ---- expressions ----
Compiled Compiler::expr(const Node& n, Scope& sc) {
  switch (n.kind) {
    case NodeKind::Literal: return literal(n);
    case NodeKind::Column: return column(n, sc);
    case NodeKind::Param: return bindVar(n.name);
    case NodeKind::Star: syntax();
    case NodeKind::Unary: {
      Compiled a = expr(*n.args[0], sc);
      if (n.op == "NOT") return {"(NOT " + a.sql + ")", {'L', 1, 0}, a.aggregate};
      if (numericT(a.type.t)) return {"(-" + a.sql + ")", a.type, a.aggregate};
      return {"xb_op(99," + a.sql + ")", a.type, a.aggregate};
    }
    case NodeKind::Binary: return binary(n, sc);
    case NodeKind::Call: return call(n, sc);
    case NodeKind::Subquery: {
      std::vector<OutCol> outs;
      std::string sql = select(*n.sub, &sc, outs, nullptr, false);
      return {"(" + sql + ")", outs.empty() ? SType{} : outs[0].type, false};
    }
    case NodeKind::InList: {
      Compiled x = expr(*n.args[0], sc);
      bool agg = x.aggregate;
      std::vector<Compiled> items;
      bool native = true;
      // A long list of constants is written into the statement, since
      // SQLite binds only so many parameters.
      const bool longList = n.args.size() > kMaxBoundInItems + 1;
      for (size_t i = 1; i < n.args.size(); ++i) {
        std::string inlined;
        if (longList && inlineLiteral(*n.args[i], inlined)) items.push_back({inlined, staticOf(n.args[i]->value), false});
        else items.push_back(expr(*n.args[i], sc));
        agg = agg || items.back().aggregate;
        native = native && nativeComparable(x.type, items.back().type);
      }
      std::string sql;
      if (native) {
        sql = x.sql + " IN (";
        for (size_t i = 0; i < items.size(); ++i) sql += (i ? "," : "") + items[i].sql;
        sql += ")";
      } else {
        // Comparisons joined as a balanced tree of ORs, so that the depth
        // SQLite sees grows with the logarithm of the list's length.
        std::function<void(size_t, size_t)> join = [&](size_t lo, size_t hi) {
          if (hi - lo == 1) {
            sql += "xb_cmp(0," + x.sql + "," + items[lo].sql + ")";
            return;
          }
          size_t mid = lo + (hi - lo) / 2;
          sql += "(";
          join(lo, mid);
          sql += " OR ";
          join(mid, hi);
          sql += ")";
        };
        join(0, items.size());
      }
      sql = "(" + sql + ")";
      if (n.negated) sql = "(NOT " + sql + ")";
      return {sql, {'L', 1, 0}, agg};
    }
    case NodeKind::InSelect: {
      Compiled x = expr(*n.args[0], sc);
      std::vector<OutCol> outs;
      std::string sub = select(*n.sub, &sc, outs, nullptr, false);
      if (outs.size() != 1) throw Error(1815, "SQL: Subquery is invalid.");
      return {"(" + x.sql + (n.negated ? " NOT IN (" : " IN (") + sub + "))", {'L', 1, 0}, x.aggregate};
    }
    case NodeKind::Exists: {
      std::vector<OutCol> outs;
      std::string sub = select(*n.sub, &sc, outs, nullptr, false);
      return {std::string(n.negated ? "(NOT EXISTS (" : "(EXISTS (") + sub + "))", {'L', 1, 0}, false};
    }
    case NodeKind::Between: {
      Compiled x = comparand(*n.args[0], sc), lo = comparand(*n.args[1], sc), hi = comparand(*n.args[2], sc);
      std::string sql;
      if (nativeComparable(x.type, lo.type) && nativeComparable(x.type, hi.type))
        sql = "(" + x.sql + " BETWEEN " + lo.sql + " AND " + hi.sql + ")";
      else
        sql = "(xb_cmp(6," + x.sql + "," + lo.sql + ") AND xb_cmp(4," + x.sql + "," + hi.sql + "))";
      if (n.negated) sql = "(NOT " + sql + ")";
      return {sql, {'L', 1, 0}, x.aggregate || lo.aggregate || hi.aggregate};
    }
    case NodeKind::IsNull: {
      Compiled x = expr(*n.args[0], sc);
      return {"(" + x.sql + (n.negated ? " IS NOT NULL)" : " IS NULL)"), {'L', 1, 0}, x.aggregate};
    }
  }
  syntax();
}

SType Compiler::staticOf(const Value& v) {
  if (v.isNull() && v.kind() == Kind::Null) return {};
  switch (v.kind()) {
    case Kind::Character: return {'C', len(v.str()), 0};
    case Kind::Memo: return {'M', 4, 0};
    case Kind::Numeric: return {'N', v.width() > 0 ? v.width() : 10, v.decimals() > 0 ? v.decimals() : 0};
    case Kind::Integer: return {'I', 11, 0};
    case Kind::Currency: return {'Y', 20, 4};
    case Kind::Date: return {'D', 8, 0};
    case Kind::DateTime: return {'T', 8, 0};
    case Kind::Logical: return {'L', 1, 0};
    default: return {};
  }
}

// A numeric constant in a comparison is written into the statement as
// SQLite would have it bound (a REAL), so the planner sees its value: a
// tag counts the range exactly when the plan is made, and SQLite need not
// read the rows the tag found again to check them.
Compiled Compiler::comparand(const Node& n, Scope& sc) {
  std::string text;
  if (n.kind == NodeKind::Literal && !n.value.isNull() && n.value.kind() == Kind::Numeric && inlineLiteral(n, text))
    return {text, staticOf(n.value), false};
  return expr(n, sc);
}

// The SQL text of a number or a text constant, as SQLite would have it
// bound: a number as a REAL, text quoted with its quotes doubled. False
// for anything else (which is bound as usual).
bool Compiler::inlineLiteral(const Node& n, std::string& out) {
  if (n.kind != NodeKind::Literal || n.value.isNull()) return false;
  const Value& v = n.value;
  if (v.kind() == Kind::Character) {
    out = "'";
    for (char ch : v.str()) {
      if (ch == '\0') return false;
      out += ch;
      if (ch == '\'') out += '\'';
    }
    out += "'";
    return true;
  }
  if (v.kind() != Kind::Numeric || !std::isfinite(v.toDouble())) return false;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v.toDouble());
  out = buf;
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return true;
}

// A column name: a field of a table in FROM (this query, then outer ones),
// a result column (HAVING, ORDER BY), else a variable of the program.
Compiled Compiler::column(const Node& n, Scope& sc) {
  for (Scope* s = &sc; s; s = s->outer) {
    if (!n.qualifier.empty()) {
      for (const TableCtx& t : s->tables) {
        if (t.alias != n.qualifier) continue;
        for (size_t k = 0; k < t.cols.size(); ++k)
          if (t.cols[k].name == n.name)
            return {quote(t.alias) + "." + quote(t.cols[k].name), typeOfColumn(t.cols[k]), false, t.src, int(k)};
        if (n.data) syntax();
        throw Error(kColumnNotFound, "SQL: Column '" + n.name + "' is not found.");
      }
      continue;
    }
    const TableCtx* found = nullptr;
    const Column* col = nullptr;
    int colIndex = -1;
    for (const TableCtx& t : s->tables)
      for (size_t k = 0; k < t.cols.size(); ++k)
        if (t.cols[k].name == n.name) {
          if (found) throw Error(kAmbiguous, "SQL: Ambiguous column name '" + n.name + "'.");
          found = &t;
          col = &t.cols[k];
          colIndex = int(k);
        }
    if (found) return {quote(found->alias) + "." + quote(col->name), typeOfColumn(*col), false, found->src, colIndex};
    if (s == &sc && s->outputs)
      for (const std::string& o : *s->outputs)
        if (o == n.name) return {quote(o), {}, false};
  }
  if (n.data) syntax();  // text from data names columns only
  if (!n.qualifier.empty()) {
    if (n.qualifier == "M") return bindVar(n.name);
    throw Error::of(err::AliasNotFound, n.qualifier);
  }
  if (varExists(n.name)) return bindVar(n.name);
  throw Error(kColumnNotFound, "SQL: Column '" + n.name + "' is not found.");
}

Compiled Compiler::binary(const Node& n, Scope& sc) {
  const std::string& op = n.op;
  static const char* const comparisons[] = {"=", "<>", "==", "<", "<=", ">", ">="};
  bool comparison = std::find(std::begin(comparisons), std::end(comparisons), op) != std::end(comparisons);
  Compiled a = comparison ? comparand(*n.args[0], sc) : expr(*n.args[0], sc);
  Compiled b = comparison ? comparand(*n.args[1], sc) : expr(*n.args[1], sc);
  bool agg = a.aggregate || b.aggregate;
  SType L{'L', 1, 0};
  if (op == "AND" || op == "OR") return {"(" + a.sql + " " + op + " " + b.sql + ")", L, agg};
  static const std::pair<const char*, int> cmps[] = {{"=", 0}, {"<>", 1}, {"==", 2}, {"<", 3},
                                                     {"<=", 4}, {">", 5}, {">=", 6}, {"$", 7}};
  for (const auto& [o, code] : cmps) {
    if (op != o) continue;
    if (code != 7 && nativeComparable(a.type, b.type)) {
      std::string sop = code == 2 ? "=" : op;
      return {"(" + a.sql + " " + sop + " " + b.sql + ")", L, agg};
    }
    if ((code == 0 || code == 2) && a.type.t == 'C' && b.type.t == 'C') return textEquality(a, b, code == 2, agg);
    return {"xb_cmp(" + std::to_string(code) + "," + a.sql + "," + b.sql + ")", L, agg};
  }
  if (op == "LIKE") return {"xb_like(" + a.sql + "," + b.sql + ")", L, agg};
  bool nn = numericT(a.type.t) && numericT(b.type.t);
  auto clampW = [](int w) { return std::min(w, 20); };
  if (op == "+") {
    if (nn) return {"(" + a.sql + " + " + b.sql + ")", {'N', clampW(std::max(a.type.w, b.type.w) + 1), std::max(a.type.d, b.type.d)}, agg};
    if (a.type.t == 'C' && b.type.t == 'C') return {"(" + a.sql + " || " + b.sql + ")", {'C', a.type.w + b.type.w, 0}, agg};
    SType t = (a.type.t == 'D' || a.type.t == 'T') ? a.type : (b.type.t == 'D' || b.type.t == 'T') ? b.type : SType{};
    return {"xb_op(0," + a.sql + "," + b.sql + ")", t, agg};
  }
  if (op == "-") {
    if (nn) return {"(" + a.sql + " - " + b.sql + ")", {'N', clampW(std::max(a.type.w, b.type.w) + 1), std::max(a.type.d, b.type.d)}, agg};
    SType t{};
    if ((a.type.t == 'D' && b.type.t == 'D') || (a.type.t == 'T' && b.type.t == 'T')) t = {'N', 10, 0};
    else if (a.type.t == 'D' || a.type.t == 'T') t = a.type;
    else if (a.type.t == 'C' && b.type.t == 'C') t = {'C', a.type.w + b.type.w, 0};
    return {"xb_op(1," + a.sql + "," + b.sql + ")", t, agg};
  }
  if (op == "*") {
    if (nn) return {"(" + a.sql + " * " + b.sql + ")", {'N', clampW(a.type.w + b.type.w), std::min(a.type.d + b.type.d, 18)}, agg};
    return {"xb_op(2," + a.sql + "," + b.sql + ")", {'N', 20, a.type.d + b.type.d}, agg};
  }
  int code = op == "/" ? 3 : op == "%" ? 4 : op == "^" ? 5 : -1;
  if (code < 0) syntax();
  SType t{'N', 20, code == 4 ? std::max(a.type.d, b.type.d) : std::max(rt().set.decimals, a.type.d)};
  return {"xb_op(" + std::to_string(code) + "," + a.sql + "," + b.sql + ")", t, agg};
}

// Text `=` / `==` as two-argument functions a table can seek by: on the
// left column's table, and (a join of two columns) on the right one's too
// when its source has an index for it.
Compiled Compiler::textEquality(const Compiled& a, const Compiled& b, bool exact, bool agg) {
  auto seekable = [](const Compiled& x) { return x.src && x.col >= 0 && x.src->canSeek(x.col); };
  std::string fwd = std::string(exact ? "xb_xeq(" : "xb_eq(") + a.sql + "," + b.sql + ")";
  std::string rev = std::string(exact ? "xb_xeq(" : "xb_eqr(") + b.sql + "," + a.sql + ")";
  bool useFwd = seekable(a) || !seekable(b), useRev = seekable(b);
  std::string sql = useFwd && useRev ? "(" + fwd + " AND " + rev + ")" : useRev ? rev : fwd;
  return {sql, {'L', 1, 0}, agg};
}

SType Compiler::functionType(const std::string& f, const std::vector<Compiled>& a, const Node& n) {
  auto litArg = [&](size_t i, int dflt) {
    int v;
    return i < n.args.size() && literalInt(*n.args[i], v) ? v : dflt;
  };
  auto w0 = a.empty() ? 0 : a[0].type.w;
  if (f == "UPPER" || f == "LOWER" || f == "ALLTRIM" || f == "LTRIM" || f == "RTRIM" || f == "TRIM" || f == "PROPER")
    return {'C', w0, 0};
  if (f == "PADR" || f == "PADL" || f == "PADC" || f == "LEFT" || f == "RIGHT") return {'C', litArg(1, 0), 0};
  if (f == "SUBSTR") return {'C', litArg(2, a.size() > 2 ? 0 : w0), 0};
  if (f == "SPACE") return {'C', litArg(0, 0), 0};
  if (f == "STR") return {'C', litArg(1, 10), 0};
  if (f == "DTOS") return {'C', 8, 0};
  if (f == "CHR") return {'C', 1, 0};
  if (f == "LEN" || f == "AT" || f == "RAT" || f == "OCCURS" || f == "DOW" || f == "RECCOUNT") return {'N', 10, 0};
  if (f == "YEAR") return {'N', 4, 0};
  if (f == "MONTH" || f == "DAY") return {'N', 2, 0};
  if (f == "VAL") return {'N', 20, rt().set.decimals};
  if (f == "ROUND") return {'N', std::max(a.empty() ? 10 : a[0].type.w, 10), std::max(0, litArg(1, 0))};
  if (f == "INT" || f == "CEILING" || f == "FLOOR") return {'N', std::max(w0, 10), 0};
  if (f == "ABS" && !a.empty()) return a[0].type;
  if (f == "DATE" || f == "CTOD" || f == "GOMONTH" || f == "TTOD") return {'D', 8, 0};
  if (f == "DATETIME" || f == "CTOT" || f == "DTOT") return {'T', 8, 0};
  if (f == "EMPTY" || f == "ISNULL" || f == "BETWEEN" || f == "INLIST" || f == "ISDIGIT" || f == "ISALPHA" ||
      f == "ISUPPER" || f == "ISLOWER" || f == "ISBLANK" || f == "LIKE")
    return {'L', 1, 0};
  if (f == "NVL" && a.size() == 2) return a[0].type.t != '?' ? a[0].type : a[1].type;
  return {};
}

Compiled Compiler::call(const Node& n, Scope& sc) {
  const std::string& f = n.name;
  if (isAggregateName(f) && (n.star || n.args.size() == 1)) {
    if (n.star && f != "COUNT" && f != "CNT") syntax();
    if (n.star) return {"count(*)", {'N', 10, 0}, true};
    Compiled a = expr(*n.args[0], sc);
    std::string d = n.distinct ? "DISTINCT " : "";
    if (f == "COUNT" || f == "CNT") return {"count(" + d + a.sql + ")", {'N', 10, 0}, true};
    if (f == "SUM") {
      SType t = a.type.t == 'Y' ? SType{'Y', 20, 4} : SType{'N', 20, a.type.d};
      return {"sum(" + d + a.sql + ")", t, true};
    }
    if (f == "AVG") return {"avg(" + d + a.sql + ")", {'N', 20, std::max(a.type.d, rt().set.decimals)}, true};
    return {(f == "MIN" ? "min(" : "max(") + d + a.sql + ")", a.type, true};
  }
  if (n.distinct || n.star) syntax();
  std::vector<Compiled> args;
  bool agg = false;
  for (const auto& a : n.args) {
    args.push_back(expr(*a, sc));
    agg = agg || args.back().aggregate;
  }
  if (f == "IIF") {
    if (args.size() != 3) throw Error::of(err::FunctionArgument);
    SType t = args[1].type.t != '?' ? args[1].type : args[2].type;
    if (t.t == 'C') t.w = std::max(args[1].type.w, args[2].type.w);
    return {"(CASE WHEN " + args[0].sql + " THEN " + args[1].sql + " ELSE " + args[2].sql + " END)", t, agg};
  }
  if (f == "RECNO" || f == "DELETED") {
    const TableCtx* t = nullptr;
    if (n.args.empty()) {
      if (!sc.tables.empty()) t = &sc.tables[0];
    } else if (n.args[0]->kind == NodeKind::Literal && n.args[0]->value.isText()) {
      std::string al = upperAscii(rtrim(n.args[0]->value.str()));
      for (const TableCtx& x : sc.tables)
        if (x.alias == al) t = &x;
      if (!t) throw Error::of(err::AliasNotFound, al);
    }
    if (!t || !t->vtable) throw Error::of(err::FunctionArgument);
    if (f == "RECNO") return {quote(t->alias) + ".rowid", {'N', 10, 0}, false};
    return {"(" + quote(t->alias) + ".\"__DELETED\" <> 0)", {'L', 1, 0}, false};
  }
  const expr::Function* fn = expr::FunctionRegistry::current().find(f);
  fnDeps.emplace_back(f, fn);
  if (!fn || (n.data && !fn->safe)) {
    // Text from data may call registered safe functions only.
    if (n.data) syntax();
    if (!fn) throw Error::of(err::FileNotFound, f + ".prg");
  }
  if (!fn->safe) throw Error::of(expr::err::NotAllowed);
  int count = int(args.size());
  if (count < fn->minArgs || (fn->maxArgs >= 0 && count > fn->maxArgs)) throw Error::of(err::FunctionArgument);
  impl_.ensureFunction(fn);
  std::string sql = "xbf_" + fn->name + "(";
  for (size_t i = 0; i < args.size(); ++i) sql += (i ? "," : "") + args[i].sql;
  sql += ")";
  return {sql, functionType(fn->name, args, n), agg};
}

// ---- SELECT ----
std::string Compiler::fromItem(const TableRef& ref, Scope& sc, bool& vtable, std::vector<Column>& cols, RowSource** srcOut) {
  if (ref.sub) {
    Scope inner;
    std::vector<OutCol> outs;
    std::string sql = select(*ref.sub, nullptr, outs, nullptr, false);
    for (const OutCol& o : outs) cols.push_back(columnOf(o.name, o.type));
    vtable = false;
    (void)sc;
    return "(" + sql + ") AS " + quote(ref.alias);
  }
  auto src = resolve(ref);
  cols = src->columns();
  vtable = true;
  if (srcOut) *srcOut = src.get();
  return "temp." + quote(impl_.vtableFor(src)) + " AS " + quote(ref.alias);
}

std::string Compiler::fromList(const std::vector<Join>& joins, Scope& sc) {
  std::string from;
  for (size_t i = 0; i < joins.size(); ++i) {
    const Join& j = joins[i];
    std::string item;
    if (j.table.group) {
      item = "(" + fromList(*j.table.group, sc) + ")";
    } else {
      for (const TableCtx& t : sc.tables)
        if (t.alias == j.table.alias) throw Error(1802, "SQL: Alias '" + j.table.alias + "' is used twice.");
      TableCtx t;
      t.alias = j.table.alias;
      item = fromItem(j.table, sc, t.vtable, t.cols, &t.src);
      sc.tables.push_back(std::move(t));
    }
    if (i == 0) {
      from = item;
      continue;
    }
    switch (j.type) {
      case JoinType::Comma: from += ", " + item; continue;
      case JoinType::Inner: from += " JOIN " + item; break;
      case JoinType::Left: from += " LEFT JOIN " + item; break;
      case JoinType::Right: from += " RIGHT JOIN " + item; break;
      case JoinType::Full: from += " FULL JOIN " + item; break;
    }
    from += " ON " + expr(*j.on, sc).sql;
  }
  return from;
}

bool Compiler::binaryOrder(RowSource* src, int col) {
  if (!src || col < 0 || rt().set.collate != "MACHINE" || !src->binaryOrdered(col)) return false;
  binaryCols.emplace_back(src, col);
  return true;
}

// Compiles `s`; `outs` receives its result columns; `orderKeys` (top level)
// the result positions its ORDER BY sorts on, hidden ones included.
std::string Compiler::select(const Select& s, Scope* outer, std::vector<OutCol>& outs, std::vector<int>* orderKeys, bool top) {
  Scope sc;
  sc.outer = outer;
  std::string from = fromList(s.from, sc);

  // The result list, * expanded.
  bool anyAggregate = false;
  int position = 0;
  for (const SelectItem& it : s.items) {
    const Node& e = *it.expr;
    if (e.kind == NodeKind::Star) {
      bool any = false;
      for (size_t ti = 0; ti < sc.tables.size(); ++ti) {
        const TableCtx& t = sc.tables[ti];
        if (!e.qualifier.empty() && t.alias != e.qualifier) continue;
        any = true;
        for (const Column& c : t.cols) {
          OutCol o;
          o.name = c.name;
          o.type = typeOfColumn(c);
          o.sql = quote(t.alias) + "." + quote(c.name);
          o.table = int(ti);
          o.field = c.name;
          o.src = t.src;
          o.col = t.src ? t.src->columnIndex(c.name) : -1;
          outs.push_back(std::move(o));
          ++position;
        }
      }
      if (!any) throw Error::of(err::AliasNotFound, e.qualifier);
      continue;
    }
    ++position;
    Compiled c = expr(e, sc);
    OutCol o;
    o.sql = c.sql;
    o.type = c.type;
    o.aggregate = c.aggregate;
    o.src = c.src;
    o.col = c.col;
    anyAggregate = anyAggregate || c.aggregate;
    if (!it.alias.empty()) {
      o.name = it.alias;
    } else if (e.kind == NodeKind::Column) {
      o.name = e.name;
    } else if (e.kind == NodeKind::Call && isAggregateName(e.name) && (e.star || e.args.size() == 1)) {
      std::string pre = e.name == "COUNT" || e.name == "CNT" ? "CNT" : e.name;
      if (e.star) o.name = "CNT";
      else if (e.args[0]->kind == NodeKind::Column) o.name = pre + "_" + e.args[0]->name;
      else o.name = pre + "_EXP_" + std::to_string(position);
    } else {
      o.name = "EXP_" + std::to_string(position);
    }
    if (e.kind == NodeKind::Column && it.alias.empty()) {
      for (size_t ti = 0; ti < sc.tables.size(); ++ti)
        if (o.sql.rfind(quote(sc.tables[ti].alias) + ".", 0) == 0) o.table = int(ti);
      o.field = e.name;
    }
    outs.push_back(std::move(o));
  }
  // A name taken from two tables becomes name_A, name_B (the table's letter).
  for (size_t i = 0; i < outs.size(); ++i) {
    bool dup = false;
    for (size_t k = 0; k < outs.size(); ++k)
      if (k != i && outs[k].name == outs[i].name && outs[k].table >= 0 && outs[i].table >= 0) dup = true;
    if (!dup) continue;
    std::string base = outs[i].name;
    for (size_t k = i; k < outs.size(); ++k)
      if (outs[k].name == base && outs[k].table >= 0) outs[k].name = base + "_" + char('A' + outs[k].table % 26);
  }
  size_t visible = outs.size();
  std::vector<std::string> names;
  for (const OutCol& o : outs) names.push_back(o.name);

  std::string where;
  if (s.where) {
    Compiled w = expr(*s.where, sc);
    if (w.aggregate) throw Error(1828, "SQL: Illegal GROUP BY in subquery.");
    where = " WHERE " + w.sql;
  }

  // The statement's own result (not a subquery's, nor one merged with a
  // UNION's rows) may sort and group a column by its bytes where they order
  // it as the collation does: SQLite's own comparison instead of a call per pair.
  const bool ownOrder = top && s.unions.empty();
  // Grouping: positions and result names stand for their expressions.
  std::vector<std::string> groups, groupTerms;  // as matched; as written in GROUP BY
  auto group = [&](const std::string& sql, RowSource* src, int col) {
    groups.push_back(sql);
    groupTerms.push_back(ownOrder && binaryOrder(src, col) ? sql + " COLLATE BINARY" : sql);
  };
  for (const auto& g : s.groupBy) {
    int pos;
    if (literalInt(*g, pos)) {
      if (pos < 1 || size_t(pos) > visible) throw Error(1807, "SQL: GROUP BY clause is invalid.");
      const OutCol& o = outs[size_t(pos - 1)];
      group(o.sql, o.src, o.col);
      continue;
    }
    bool done = false;
    if (g->kind == NodeKind::Column && g->qualifier.empty()) {
      bool isField = false;
      for (const TableCtx& t : sc.tables)
        for (const Column& c : t.cols)
          if (c.name == g->name) isField = true;
      if (!isField)
        for (size_t k = 0; k < visible; ++k)
          if (outs[k].name == g->name) {
            group(outs[k].sql, outs[k].src, outs[k].col);
            done = true;
            break;
          }
    }
    if (!done) {
      Compiled c = expr(*g, sc);
      group(c.sql, c.src, c.col);
    }
  }
  bool grouped = !groups.empty() || anyAggregate;

  // ORDER BY: every key becomes a result position; an expression that is
  // not a result column is carried as a hidden column.
  std::vector<std::pair<int, bool>> order;
  {
    for (const OrderItem& oi : s.orderBy) {
      const Node& e = *oi.expr;
      int pos;
      if (literalInt(e, pos)) {
        if (pos < 1 || size_t(pos) > visible) throw Error(1808, "SQL: ORDER BY clause is invalid.");
        order.emplace_back(pos, oi.desc);
        continue;
      }
      int found = -1;
      if (e.kind == NodeKind::Column) {
        for (size_t k = 0; k < visible && found < 0; ++k)
          if (e.qualifier.empty() && outs[k].name == e.name) found = int(k);
        if (found < 0) {
          Compiled c = expr(e, sc);
          for (size_t k = 0; k < visible && found < 0; ++k)
            if (outs[k].sql == c.sql) found = int(k);
        }
      }
      if (found < 0) {
        if (!top || !s.unions.empty() || s.distinct) throw Error(1808, "SQL: ORDER BY clause is invalid.");
        Scope withNames = sc;
        withNames.outputs = &names;
        Compiled c = expr(e, withNames);
        OutCol o;
        o.name = "__O" + std::to_string(outs.size());
        o.sql = c.sql;
        o.type = c.type;
        o.aggregate = c.aggregate;
        outs.push_back(std::move(o));
        found = int(outs.size() - 1);
      }
      order.emplace_back(found + 1, oi.desc);
    }
  }

  // The old grouping rule for columns neither grouped nor aggregated.
  std::string rowKeys;
  for (const TableCtx& t : sc.tables)
    if (t.vtable) rowKeys += "," + quote(t.alias) + ".rowid";
  // A result column's collation also rules ORDER BY and DISTINCT; names in
  // HAVING or in an ORDER BY expression may compare it otherwise, so then
  // it keeps XB.
  const bool ownColumns = ownOrder && !s.having && outs.size() == visible;
  std::string sql = "SELECT ";
  if (s.distinct) sql += "DISTINCT ";
  for (size_t i = 0; i < outs.size(); ++i) {
    std::string e = outs[i].sql;
    if (grouped && !outs[i].aggregate && std::find(groups.begin(), groups.end(), e) == groups.end())
      e = "xb_last(" + e + rowKeys + ")";
    // A bare column (or its last value in a group) holds only the column's texts.
    if (outs[i].type.t == 'C' || outs[i].type.t == 'M')
      e = "(" + e + ") COLLATE " + (ownColumns && !outs[i].aggregate && binaryOrder(outs[i].src, outs[i].col) ? "BINARY" : "XB");
    sql += (i ? ", " : "") + e + " AS " + quote(outs[i].name);
  }
  if (!from.empty()) sql += " FROM " + from;
  sql += where;
  if (!groups.empty()) {
    sql += " GROUP BY ";
    for (size_t i = 0; i < groupTerms.size(); ++i) sql += (i ? ", " : "") + groupTerms[i];
  }
  if (s.having) {
    Scope withNames = sc;
    withNames.outputs = &names;
    sql += " HAVING " + expr(*s.having, withNames).sql;
  }
  for (const auto& [all, u] : s.unions) {
    std::vector<OutCol> uo;
    std::string us = select(*u, outer, uo, nullptr, false);
    if (uo.size() != visible) throw Error(1809, "SQL: UNION clause is invalid.");
    for (size_t k = 0; k < visible; ++k) {
      if (outs[k].type.t == '?') outs[k].type = uo[k].type;
      else if (outs[k].type.t == uo[k].type.t) outs[k].type.w = std::max(outs[k].type.w, uo[k].type.w);
    }
    sql += (all ? " UNION ALL " : " UNION ") + us;
  }
  if (!order.empty()) {
    sql += " ORDER BY ";
    for (size_t i = 0; i < order.size(); ++i)
      sql += (i ? ", " : "") + std::to_string(order[i].first) + (order[i].second ? " DESC" : "");
  }
  if (orderKeys)
    for (const auto& o : order) orderKeys->push_back(o.first - 1);
  if (!top && s.top >= 0) {
    if (s.topPercent) throw Error(1808, "SQL: TOP PERCENT is invalid in a subquery.");
    sql += " LIMIT " + std::to_string(int64_t(s.top));
  }
  return sql;
}

}  // namespace xb::sql
