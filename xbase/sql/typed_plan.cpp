// Typed plans (typed_plan.h): the statement's tree checked against the
// shapes served, then one pass over the rows in the order SQLite's plan
// reads them (the outer table in record order, the rows each outer row
// finds in record order), so that sums add up in the same order and come
// out the same to the last bit.
#include "xbase/sql/typed_plan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "xbase/value/runtime.h"

namespace xb::sql {
namespace {

// A value as SQLite holds it in a register.
struct Cell {
  enum Type : uint8_t { Null, Int, Real, Text, Blob };
  Type t = Null;
  int64_t i = 0;
  double d = 0;
  std::string_view s;  // Text, Blob: the source's row or `own`
  std::string own;

  void null() { t = Null; }
  void integer(int64_t v) {
    t = Int;
    i = v;
  }
  void real(double v) {
    // SQLite keeps no NaN: it stores NULL instead.
    t = std::isnan(v) ? Null : Real;
    d = v;
  }
  void terminated(std::string_view v) {
    t = Text;
    s = v;
  }
  void plain(std::string_view v) { terminated(v); }
  void text(const std::string& v) {
    own = v;
    t = Text;
    s = own;
  }
  void blob(const std::string& v) {
    own = v;
    t = Blob;
    s = own;
  }
  bool numeric() const { return t == Int || t == Real; }
};

// Thrown where a row needs what only SQLite answers alike.
struct Bail {};

constexpr int64_t kExact = int64_t(1) << 53;  // integers a double holds exactly

double asDouble(const Cell& c) {
  if (c.t == Cell::Real) return c.d;
  if (c.i > kExact || c.i < -kExact) throw Bail{};
  return double(c.i);
}

// SQLite's comparison of two numbers.
int compareNumbers(const Cell& a, const Cell& b) {
  if (a.t == Cell::Int && b.t == Cell::Int) return (a.i > b.i) - (a.i < b.i);
  double x = asDouble(a), y = asDouble(b);
  return (x > y) - (x < y);
}

Value valueOf(const Cell& c) {
  switch (c.t) {
    case Cell::Null: return Value::null();
    case Cell::Int: return Value::number(double(c.i));
    case Cell::Real: return Value::number(c.d);
    case Cell::Text: return Value::character(std::string(c.s));
    case Cell::Blob: return blobValue(c.s);
  }
  return Value::null();
}

// ---- the plan ----

// A numeric expression: a column, a constant or + - * of two.
struct XExpr {
  enum Kind : uint8_t { Col, Lit, Add, Sub, Mul } k = Col;
  int slot = -1;     // Col: the decoded column
  int a = -1, b = -1;  // operands
  Cell lit;          // Lit: a number
};

// A comparison of two numeric expressions (BETWEEN is two of them).
struct XCmp {
  enum Op : uint8_t { Eq, Ne, Lt, Le, Gt, Ge } op = Eq;
  int a = -1, b = -1;
  unsigned tables = 0;  // bit per table read
};

// The dialect's text `=` (or `==`) of a column and a constant.
struct XText {
  int slot = -1;
  std::string text;
  bool exact = false, columnLeft = true;
  unsigned tables = 0;
};

struct XAgg {
  enum Kind : uint8_t { CountStar, Count, Sum, Avg, Min, Max } k = CountStar;
  int arg = -1;   // expression (Sum, Avg, Min, Max)
  int slot = -1;  // Count: the column counted
};

struct Slot {
  int table = 0, col = 0;
};

}  // namespace

struct TypedPlan {
  RowSource* src[2] = {nullptr, nullptr};
  int tables = 1;
  int outer = 0;             // the table read in record order
  std::vector<Slot> slots;   // decoded columns
  std::vector<XExpr> exprs;
  std::vector<XCmp> filters;
  std::vector<XText> texts;
  int seek = -1;  // the text condition the outer table is sought by (SQLite's plan seeks it so), -1 none
  // The join: a column of each table compared by `=` (numbers) or by the
  // dialect's text `=`/`==`.
  bool join = false, textJoin = false, exact = false;
  int keySlot[2] = {-1, -1};  // by table
  int leftTable = 0;          // the table of the comparison's left operand
  std::vector<int> groupSlots;
  std::vector<XAgg> aggs;
  // Per result column: a group key (>= 0: its place in groupSlots) or an aggregate (-1 - index).
  std::vector<int> items;
};

namespace {

// ---- building the plan from the tree ----

struct Builder {
  TypedPlan& p;
  const Select& s;
  std::vector<std::string> aliases;
  std::vector<XCmp> conds;  // every comparison of WHERE and ON
  std::vector<XText> texts;

  // The table and column a column node names; false when it is none (a variable, ambiguous).
  bool column(const Node& n, int& table, int& col) {
    table = -1;
    for (int t = 0; t < p.tables; ++t) {
      if (!n.qualifier.empty() && n.qualifier != aliases[size_t(t)]) continue;
      const auto& cols = p.src[t]->columns();
      for (size_t k = 0; k < cols.size(); ++k)
        if (cols[k].name == n.name) {
          if (table >= 0) return false;
          table = t;
          col = int(k);
        }
    }
    return table >= 0;
  }
  int slotOf(int table, int col) {
    for (size_t i = 0; i < p.slots.size(); ++i)
      if (p.slots[i].table == table && p.slots[i].col == col) return int(i);
    p.slots.push_back({table, col});
    return int(p.slots.size() - 1);
  }
  char typeOf(int table, int col) { return typeOfColumn(p.src[table]->columns()[size_t(col)]).t; }

  // A numeric expression; -1 when not one of ours. `tables` gathers the tables read.
  int numeric(const Node& n, unsigned& tables) {
    XExpr x;
    if (n.kind == NodeKind::Column) {
      int t, c;
      if (!column(n, t, c) || !numericT(typeOf(t, c))) return -1;
      x.k = XExpr::Col;
      x.slot = slotOf(t, c);
      tables |= 1u << t;
    } else if (n.kind == NodeKind::Literal) {
      if (n.value.isNull() || (n.value.kind() != Kind::Numeric && n.value.kind() != Kind::Integer)) return -1;
      toSqlite(n.value, x.lit);
      if (!x.lit.numeric()) return -1;
      x.k = XExpr::Lit;
    } else if (n.kind == NodeKind::Binary && (n.op == "+" || n.op == "-" || n.op == "*")) {
      int a = numeric(*n.args[0], tables), b = a < 0 ? -1 : numeric(*n.args[1], tables);
      if (b < 0) return -1;
      x.k = n.op == "+" ? XExpr::Add : n.op == "-" ? XExpr::Sub : XExpr::Mul;
      x.a = a;
      x.b = b;
    } else {
      return -1;
    }
    p.exprs.push_back(x);
    return int(p.exprs.size() - 1);
  }

  bool comparison(XCmp::Op op, const Node& l, const Node& r) {
    XCmp c;
    c.op = op;
    c.a = numeric(l, c.tables);
    c.b = c.a < 0 ? -1 : numeric(r, c.tables);
    if (c.b < 0) return false;
    conds.push_back(c);
    return true;
  }

  // The conjuncts of WHERE or ON; false at anything else.
  bool conjuncts(const Node& n) {
    if (n.kind == NodeKind::Binary && n.op == "AND") return conjuncts(*n.args[0]) && conjuncts(*n.args[1]);
    if (n.kind == NodeKind::Between && !n.negated)
      return comparison(XCmp::Ge, *n.args[0], *n.args[1]) && comparison(XCmp::Le, *n.args[0], *n.args[2]);
    if (n.kind != NodeKind::Binary) return false;
    static const std::pair<const char*, XCmp::Op> ops[] = {{"=", XCmp::Eq}, {"==", XCmp::Eq}, {"<>", XCmp::Ne}, {"<", XCmp::Lt},
                                                          {"<=", XCmp::Le}, {">", XCmp::Gt}, {">=", XCmp::Ge}};
    for (const auto& [o, op] : ops)
      if (n.op == o) {
        // A join of two tables by a column of each.
        if (p.tables == 2 && (op == XCmp::Eq) && !p.join && n.args[0]->kind == NodeKind::Column &&
            n.args[1]->kind == NodeKind::Column) {
          int t0, c0, t1, c1;
          if (column(*n.args[0], t0, c0) && column(*n.args[1], t1, c1) && t0 != t1) {
            char a = typeOf(t0, c0), b = typeOf(t1, c1);
            if (numericT(a) && numericT(b)) {
              p.join = true;
            } else if (a == 'C' && b == 'C') {
              p.join = p.textJoin = true;
              p.exact = n.op == "==";
            } else {
              return false;
            }
            p.keySlot[t0] = slotOf(t0, c0);
            p.keySlot[t1] = slotOf(t1, c1);
            p.leftTable = t0;
            return true;
          }
        }
        if (op == XCmp::Eq && textConstant(n, *n.args[0], *n.args[1])) return true;
        return comparison(op, *n.args[0], *n.args[1]);
      }
    return false;
  }

  // column = 'text', 'text' = column (and ==).
  bool textConstant(const Node& n, const Node& l, const Node& r) {
    bool left = l.kind == NodeKind::Column;
    const Node& c = left ? l : r;
    const Node& k = left ? r : l;
    int t, col;
    if (c.kind != NodeKind::Column || k.kind != NodeKind::Literal || k.value.isNull() || k.value.kind() != Kind::Character ||
        !column(c, t, col) || typeOf(t, col) != 'C')
      return false;
    XText x;
    x.slot = slotOf(t, col);
    x.text = k.value.str();
    x.exact = n.op == "==";
    x.columnLeft = left;
    x.tables = 1u << t;
    texts.push_back(std::move(x));
    return true;
  }

  bool aggregate(const Node& n) {
    if (n.kind != NodeKind::Call || n.distinct) return false;
    XAgg a;
    const std::string& f = n.name;
    if (n.star) {
      if (f != "COUNT" && f != "CNT") return false;
      a.k = XAgg::CountStar;
    } else if (n.args.size() != 1) {
      return false;
    } else if (f == "COUNT" || f == "CNT") {
      int t, c;
      if (n.args[0]->kind != NodeKind::Column || !column(*n.args[0], t, c)) return false;
      a.k = XAgg::Count;
      a.slot = slotOf(t, c);
    } else {
      if (f == "SUM" || f == "AVG") {
        // Sums as SQLite 3.40 to 3.42 add them; later versions compensate
        // their rounding, which is left to SQLite itself.
        if (sqlite3_libversion_number() >= 3043000) return false;
        a.k = f == "SUM" ? XAgg::Sum : XAgg::Avg;
      } else if (f == "MIN" || f == "MAX") {
        a.k = f == "MIN" ? XAgg::Min : XAgg::Max;
      } else {
        return false;
      }
      unsigned tables = 0;
      a.arg = numeric(*n.args[0], tables);
      if (a.arg < 0) return false;
    }
    p.aggs.push_back(a);
    return true;
  }

  // A grouping term: a bare column, by name or by position.
  int groupColumn(const Node& g) {
    const Node* n = &g;
    if (g.kind == NodeKind::Literal && g.value.isNumeric()) {
      double pos = g.value.toDouble();
      if (pos < 1 || pos > double(s.items.size()) || pos != std::floor(pos)) return -1;
      n = s.items[size_t(pos) - 1].expr.get();
    }
    if (n->kind != NodeKind::Column) return -1;
    int t, c;
    if (!column(*n, t, c)) return -1;
    char type = typeOf(t, c);
    // Text groups only where the statement groups it by its bytes (COLLATE BINARY).
    bool bytes = type == 'C' && rt().set.collate == "MACHINE" && p.src[t]->binaryOrdered(c);
    if (!numericT(type) && !bytes) return -1;
    return slotOf(t, c);
  }

  bool build(const std::vector<OutCol>& outs) {
    if (s.distinct || s.top >= 0 || s.having || !s.unions.empty() || !s.orderBy.empty()) return false;
    if (s.from.empty() || s.from.size() > 2 || outs.size() != s.items.size()) return false;
    if (s.groupBy.empty() && !std::any_of(outs.begin(), outs.end(), [](const OutCol& o) { return o.aggregate; })) return false;
    p.tables = int(s.from.size());
    for (size_t i = 0; i < s.from.size(); ++i) {
      const Join& j = s.from[i];
      if (j.table.sub || j.table.group) return false;
      if (i == 1 && j.type != JoinType::Inner && j.type != JoinType::Comma) return false;
      aliases.push_back(upperAscii(j.table.alias));
    }
    if (p.tables == 2 && (p.src[0] == p.src[1] || !p.src[0] || !p.src[1])) return false;  // one row buffer each
    if (p.tables == 2 && s.from[1].on && !conjuncts(*s.from[1].on)) return false;
    if (s.where && !conjuncts(*s.where)) return false;
    if (p.tables == 2 && !p.join) return false;
    p.filters = conds;
    p.texts = texts;
    for (const auto& g : s.groupBy) {
      int slot = groupColumn(*g);
      if (slot < 0) return false;
      p.groupSlots.push_back(slot);
    }
    for (const SelectItem& it : s.items) {
      const Node& e = *it.expr;
      if (e.kind == NodeKind::Column) {
        int t, c;
        if (!column(e, t, c)) return false;
        int slot = slotOf(t, c);
        auto at = std::find(p.groupSlots.begin(), p.groupSlots.end(), slot);
        if (at == p.groupSlots.end()) return false;  // the last row's value (xb_last)
        p.items.push_back(int(at - p.groupSlots.begin()));
      } else {
        if (!aggregate(e)) return false;
        p.items.push_back(-int(p.aggs.size()));
      }
    }
    return true;
  }
};

// Which table SQLite's plan reads first, and the column it seeks that
// table by (-1: it reads it whole); the table -1 when the plan is not a
// plain loop over the tables.
std::pair<int, int> outerOf(sqlite3* db, const std::string& sql, const std::vector<std::string>& aliases) {
  sqlite3_stmt* q = nullptr;
  std::string text = "EXPLAIN QUERY PLAN " + sql;
  if (sqlite3_prepare_v2(db, text.c_str(), int(text.size()), &q, nullptr) != SQLITE_OK) {
    sqlite3_finalize(q);
    return {-1, -1};
  }
  int outer = -1, seek = -1;
  bool first = true, plain = true;
  while (sqlite3_step(q) == SQLITE_ROW) {
    std::string d = reinterpret_cast<const char*>(sqlite3_column_text(q, 3));
    if (d.find("AUTOMATIC") != std::string::npos || d.find("CO-ROUTINE") != std::string::npos ||
        d.find("MATERIALIZE") != std::string::npos || d.find("SUBQUERY") != std::string::npos ||
        d.find("MULTI-INDEX") != std::string::npos)
      plain = false;
    if (!first || (d.rfind("SCAN ", 0) != 0 && d.rfind("SEARCH ", 0) != 0)) continue;
    first = false;
    std::string name = d.substr(d.find(' ') + 1);
    name = name.substr(0, name.find(' '));
    for (size_t t = 0; t < aliases.size(); ++t)
      if (aliases[t] == name) outer = int(t);
    size_t at = d.find("VIRTUAL TABLE INDEX ");
    if (at == std::string::npos) plain = false;
    else seek = std::atoi(d.c_str() + at + 20) - 1;
  }
  sqlite3_finalize(q);
  return {plain ? outer : -1, seek};
}

}  // namespace

std::shared_ptr<const TypedPlan> planTyped(const Select& s, Compiler& comp, const std::vector<OutCol>& outs,
                                           Engine::Impl& impl, const std::string& sql) {
  auto p = std::make_shared<TypedPlan>();
  if (s.from.empty() || s.from.size() > 2) return nullptr;
  for (size_t i = 0; i < s.from.size(); ++i) {
    if (s.from[i].table.sub || s.from[i].table.group) return nullptr;
    p->src[i] = comp.resolve(s.from[i].table).get();
  }
  Builder b{*p, s, {}, {}, {}};
  if (!b.build(outs)) return nullptr;
  auto [outer, seekColumn] = outerOf(impl.db, sql, b.aliases);
  p->outer = outer;
  if (p->outer < 0) return nullptr;
  // Where SQLite seeks the outer table, the plan seeks it too, by a text
  // condition on that column (the rows are the same; a scan would read them all).
  if (seekColumn >= 0) {
    for (size_t i = 0; i < p->texts.size() && p->seek < 0; ++i) {
      const Slot& k = p->slots[size_t(p->texts[i].slot)];
      if (k.table == p->outer && k.col == seekColumn) p->seek = int(i);
    }
    if (p->seek < 0 || p->join) return nullptr;
  }
  return p;
}

namespace {

// ---- running it ----

struct Aggregate {
  double rSum = 0;
  int64_t iSum = 0, cnt = 0;
  bool approx = false, overflow = false;
  Cell best;  // Min, Max: numbers only (no text to own)
};

struct Run {
  const TypedPlan& p;
  std::vector<Cell> cells;          // by slot
  std::vector<uint32_t> stamp;      // by slot: the row generation decoded
  uint32_t gen[2] = {1, 1};         // by table: bumped at each row
  bool present[2] = {false, false};  // by table: the row loaded
  std::vector<Cell> vals;           // by expression
  const bool ansi = rt().set.ansi;

  explicit Run(const TypedPlan& plan) : p(plan), cells(plan.slots.size()), stamp(plan.slots.size(), 0), vals(plan.exprs.size()) {}

  void row(int table, uint32_t recno) {
    ++gen[table];
    present[table] = p.src[table]->load(recno);
  }
  const Cell& cell(int slot) {
    Cell& c = cells[size_t(slot)];
    const Slot& s = p.slots[size_t(slot)];
    if (stamp[size_t(slot)] != gen[s.table]) {
      stamp[size_t(slot)] = gen[s.table];
      if (!present[s.table]) c.null();
      else readColumn(*p.src[s.table], s.col, c);
    }
    return c;
  }

  // SQLite's arithmetic: integers stay integers unless they overflow.
  const Cell& eval(int e) {
    const XExpr& x = p.exprs[size_t(e)];
    Cell& out = vals[size_t(e)];
    switch (x.k) {
      case XExpr::Col: {
        const Cell& c = cell(x.slot);
        if (c.t != Cell::Null && !c.numeric()) throw Bail{};
        return c;
      }
      case XExpr::Lit: return x.lit;
      default: break;
    }
    const Cell& a = eval(x.a);
    const Cell& b = eval(x.b);
    if (a.t == Cell::Null || b.t == Cell::Null) {
      out.null();
      return out;
    }
    if (a.t == Cell::Int && b.t == Cell::Int) {
      int64_t r;
      bool over = x.k == XExpr::Add   ? __builtin_add_overflow(a.i, b.i, &r)
                  : x.k == XExpr::Sub ? __builtin_sub_overflow(a.i, b.i, &r)
                                      : __builtin_mul_overflow(a.i, b.i, &r);
      if (!over) {
        out.integer(r);
        return out;
      }
    }
    double l = asDouble(a), r = asDouble(b);
    out.real(x.k == XExpr::Add ? l + r : x.k == XExpr::Sub ? l - r : l * r);
    return out;
  }

  // The conditions of one stage: 0 those of the outer table alone (and
  // constants), 1 those that read the inner one too.
  bool passes(int stage) {
    for (const XCmp& c : p.filters) {
      if (int((c.tables & ~(1u << p.outer)) != 0) != stage) continue;
      const Cell& a = eval(c.a);
      const Cell& b = eval(c.b);
      if (a.t == Cell::Null || b.t == Cell::Null) return false;
      int r = compareNumbers(a, b);
      bool ok = c.op == XCmp::Eq ? r == 0 : c.op == XCmp::Ne ? r != 0 : c.op == XCmp::Lt ? r < 0
                : c.op == XCmp::Le ? r <= 0 : c.op == XCmp::Gt ? r > 0 : r >= 0;
      if (!ok) return false;
    }
    for (const XText& t : p.texts) {
      if (int((t.tables & ~(1u << p.outer)) != 0) != stage) continue;
      const Cell& c = cell(t.slot);
      if (c.t == Cell::Null) return false;
      if (c.t != Cell::Text) throw Bail{};
      if (!textEquals(t, c.s)) return false;
    }
    return true;
  }
  bool textEquals(const XText& t, std::string_view column) const {
    if (t.exact) return column == t.text;
    return t.columnLeft ? compareText(column, t.text, !ansi, true) == 0 : compareText(t.text, column, !ansi, true) == 0;
  }
};

// Groups by their encoded keys: a number as its double (an integer as the
// same double, so that SQLite's equal numbers meet), text and blobs by
// their bytes.
struct Groups {
  std::string arena;
  std::vector<std::pair<uint32_t, uint32_t>> keys;  // place and length in arena
  std::vector<uint32_t> slots;                      // 1 + group, 0 empty
  std::vector<size_t> hashes;
  Groups() : slots(1024, 0) {}

  uint32_t find(std::string_view key) {
    size_t h = std::hash<std::string_view>()(key);
    size_t mask = slots.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      uint32_t g = slots[i];
      if (!g) break;
      if (hashes[g - 1] == h && std::string_view(arena).substr(keys[g - 1].first, keys[g - 1].second) == key) return g - 1;
    }
    auto g = uint32_t(keys.size());
    keys.emplace_back(uint32_t(arena.size()), uint32_t(key.size()));
    arena += key;
    hashes.push_back(h);
    if (2 * keys.size() > slots.size()) {
      slots.assign(slots.size() * 2, 0);
      mask = slots.size() - 1;
      for (uint32_t k = 0; k < keys.size(); ++k) {
        size_t i = hashes[k] & mask;
        while (slots[i]) i = (i + 1) & mask;
        slots[i] = k + 1;
      }
    } else {
      size_t i = h & mask;
      while (slots[i]) i = (i + 1) & mask;
      slots[i] = g + 1;
    }
    return g;
  }
  std::string_view key(uint32_t g) const { return std::string_view(arena).substr(keys[g].first, keys[g].second); }
};

void encode(const Cell& c, std::string& out) {
  switch (c.t) {
    case Cell::Null: out += 'n'; return;
    case Cell::Int: case Cell::Real: {
      double d = asDouble(c);
      if (d == 0 && std::signbit(d)) throw Bail{};  // which zero SQLite shows is its sorter's choice
      out += 'd';
      out.append(reinterpret_cast<const char*>(&d), sizeof d);
      return;
    }
    case Cell::Text: case Cell::Blob: {
      out += c.t == Cell::Text ? 't' : 'b';
      auto n = uint32_t(c.s.size());
      out.append(reinterpret_cast<const char*>(&n), sizeof n);
      out += c.s;
      return;
    }
  }
}

// One part of an encoded key, from `at` (moved past it).
Cell decode(std::string_view k, size_t& at) {
  Cell c;
  char tag = k[at++];
  if (tag == 'n') return c;
  if (tag == 'd') {
    double d;
    std::memcpy(&d, k.data() + at, sizeof d);
    at += sizeof d;
    c.real(d);
    return c;
  }
  uint32_t n;
  std::memcpy(&n, k.data() + at, sizeof n);
  at += sizeof n;
  c.t = tag == 't' ? Cell::Text : Cell::Blob;
  c.s = k.substr(at, n);
  at += n;
  return c;
}

// SQLite's order of keys: NULL, numbers, text (by bytes), blobs.
int compareKeys(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    Cell x = decode(a, i), y = decode(b, j);
    auto rank = [](const Cell& c) { return c.t == Cell::Null ? 0 : c.numeric() ? 1 : c.t == Cell::Text ? 2 : 3; };
    int r = rank(x) - rank(y);
    if (r == 0 && x.numeric()) r = compareNumbers(x, y);
    else if (r == 0 && x.t != Cell::Null) r = x.s.compare(y.s);
    if (r) return r;
  }
  return 0;
}

void accumulate(Run& run, const TypedPlan& p, Aggregate* states) {
  for (size_t a = 0; a < p.aggs.size(); ++a) {
    const XAgg& g = p.aggs[a];
    Aggregate& st = states[a];
    if (g.k == XAgg::CountStar) {
      ++st.cnt;
      continue;
    }
    if (g.k == XAgg::Count) {
      if (run.cell(g.slot).t != Cell::Null) ++st.cnt;
      continue;
    }
    const Cell& v = run.eval(g.arg);
    if (v.t == Cell::Null) continue;
    if (g.k == XAgg::Min || g.k == XAgg::Max) {
      // The first of equal values stays.
      if (st.cnt++ == 0) {
        st.best.t = v.t;
        st.best.i = v.i;
        st.best.d = v.d;
      } else {
        int r = compareNumbers(st.best, v);
        if ((g.k == XAgg::Max && r < 0) || (g.k == XAgg::Min && r > 0)) {
          st.best.t = v.t;
          st.best.i = v.i;
          st.best.d = v.d;
        }
      }
      continue;
    }
    // sum() and avg() of SQLite 3.40: a double sum beside an integer one.
    ++st.cnt;
    if (v.t == Cell::Int) {
      st.rSum += double(v.i);
      if (!st.approx && !st.overflow && __builtin_add_overflow(st.iSum, v.i, &st.iSum)) st.approx = st.overflow = true;
    } else {
      st.rSum += v.d;
      st.approx = true;
    }
  }
}

Value finish(const XAgg& g, const Aggregate& st) {
  switch (g.k) {
    case XAgg::CountStar: case XAgg::Count: return Value::number(double(st.cnt));
    case XAgg::Min: case XAgg::Max: return st.cnt ? valueOf(st.best) : Value::null();
    case XAgg::Sum:
      if (!st.cnt) return Value::null();
      if (st.overflow) throw Bail{};  // SQLite's "integer overflow"
      return st.approx ? Value::number(st.rSum) : Value::number(double(st.iSum));
    case XAgg::Avg: return st.cnt ? Value::number(st.rSum / double(st.cnt)) : Value::null();
  }
  return Value::null();
}

// A numeric join's lookup: the inner table's rows by key, in record order.
struct NumberIndex {
  std::vector<std::pair<double, uint32_t>> rows;  // sorted by key, then record
  std::vector<uint32_t> slots;                    // 1 + the first place of a key, 0 empty
  static size_t hashOf(double k) {
    uint64_t b;
    std::memcpy(&b, &k, sizeof b);
    b ^= b >> 33;
    b *= 0xff51afd7ed558ccdULL;
    b ^= b >> 33;
    return size_t(b);
  }
  void build() {
    std::sort(rows.begin(), rows.end());
    size_t cap = 16;
    while (cap < 2 * rows.size()) cap *= 2;
    slots.assign(cap, 0);
    for (size_t i = 0; i < rows.size(); ++i) {
      if (i > 0 && rows[i].first == rows[i - 1].first) continue;
      size_t h = hashOf(rows[i].first) & (cap - 1);
      while (slots[h]) h = (h + 1) & (cap - 1);
      slots[h] = uint32_t(i + 1);
    }
  }
  // The first place of `k`, rows.size() when absent.
  size_t find(double k) const {
    const size_t mask = slots.size() - 1;
    for (size_t h = hashOf(k) & mask;; h = (h + 1) & mask) {
      uint32_t f = slots[h];
      if (!f) return rows.size();
      if (rows[f - 1].first == k) return f - 1;
    }
  }
};

double joinKey(const Cell& c) {
  double d = asDouble(c);
  return d == 0 ? 0.0 : d;  // -0 equals 0
}

}  // namespace

bool runTyped(const TypedPlan& p, std::vector<std::vector<Value>>& raw) {
  try {
    Run run(p);
    const bool skipDeleted = rt().set.deleted;
    const bool ansi = rt().set.ansi;
    Groups groups;
    std::vector<Aggregate> states;
    std::string key;
    const bool grouped = !p.groupSlots.empty();
    if (!grouped) states.resize(p.aggs.size());
    auto take = [&]() {
      if (p.join && !run.passes(1)) return;
      size_t g = 0;
      if (grouped) {
        key.clear();
        for (int s : p.groupSlots) encode(run.cell(s), key);
        g = groups.find(key);
        if (states.size() < (g + 1) * p.aggs.size()) states.resize((g + 1) * p.aggs.size());
      }
      accumulate(run, p, states.data() + g * p.aggs.size());
    };
    const int o = p.outer, in = 1 - p.outer;
    RowSource& outer = *p.src[o];
    // A row SQLite's scan gives: all under SET DELETED OFF (one that cannot be
    // read has NULL in every column), else the readable undeleted ones.
    auto visit = [&](int table, uint32_t r) {
      run.row(table, r);
      return !skipDeleted || (run.present[table] && !p.src[table]->deleted());
    };
    const uint32_t n = outer.count();
    if (!p.join && p.seek >= 0) {
      // The rows the outer table's lookup finds (a superset), in record order.
      const XText& t = p.texts[size_t(p.seek)];
      std::vector<uint32_t> found;
      outer.seek(p.slots[size_t(t.slot)].col, {KeyBound{t.exact || t.columnLeft ? 'p' : 'r', false, Value::character(t.text)}}, found);
      for (uint32_t r : found)
        if (visit(o, r) && run.passes(0)) take();
    } else if (!p.join) {
      for (uint32_t r = 1; r <= n; ++r)
        if (visit(o, r) && run.passes(0)) take();
    } else if (!p.textJoin) {
      RowSource& inner = *p.src[in];
      NumberIndex index;
      const uint32_t m = inner.count();
      for (uint32_t r = 1; r <= m; ++r) {
        if (!visit(in, r) || !run.present[in]) continue;
        const Cell& k = run.cell(p.keySlot[in]);
        if (k.t == Cell::Null) continue;
        if (!k.numeric()) throw Bail{};
        index.rows.emplace_back(joinKey(k), r);
      }
      index.build();
      for (uint32_t r = 1; r <= n; ++r) {
        if (!visit(o, r) || !run.passes(0)) continue;
        const Cell& k = run.cell(p.keySlot[o]);
        if (k.t == Cell::Null) continue;
        if (!k.numeric()) throw Bail{};
        double kd = joinKey(k);
        for (size_t i = index.find(kd); i < index.rows.size() && index.rows[i].first == kd; ++i)
          if (visit(in, index.rows[i].second)) take();
      }
    } else {
      // Text: the inner table's own lookup of the dialect's `=` (a superset),
      // or where it has none a sorted list of its texts made once; each row
      // found checked as xb_eq checks it.
      RowSource& inner = *p.src[in];
      const int innerCol = p.slots[size_t(p.keySlot[in])].col;
      const bool own = inner.canSeek(innerCol);
      const char op = p.exact || p.leftTable == in ? 'p' : 'r';
      std::vector<uint32_t> found;
      std::vector<KeyBound> bounds(1);
      for (uint32_t r = 1; r <= n; ++r) {
        if (!visit(o, r) || !run.passes(0)) continue;
        const Cell& k = run.cell(p.keySlot[o]);
        if (k.t == Cell::Null) continue;
        if (k.t != Cell::Text) throw Bail{};
        if (!own) {
          inner.seekTextKeys(innerCol, op, k.s, found);
        } else if (!inner.seekText(innerCol, op, k.s, found)) {
          bounds[0] = KeyBound{op, false, Value::character(std::string(k.s))};
          inner.seek(innerCol, bounds, found);
        }
        for (uint32_t f : found) {
          if (!visit(in, f)) continue;
          const Cell& x = run.cell(p.keySlot[p.leftTable]);
          const Cell& y = run.cell(p.keySlot[1 - p.leftTable]);
          if (x.t == Cell::Null || y.t == Cell::Null) continue;
          if (x.t != Cell::Text || y.t != Cell::Text) throw Bail{};
          if (p.exact ? x.s != y.s : compareText(x.s, y.s, !ansi, true) != 0) continue;
          take();
        }
      }
    }
    // The groups in SQLite's order of their keys.
    std::vector<uint32_t> order(groups.keys.size());
    for (uint32_t g = 0; g < order.size(); ++g) order[g] = g;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return compareKeys(groups.key(a), groups.key(b)) < 0; });
    auto emit = [&](size_t g, std::string_view k) {
      std::vector<Cell> parts;
      for (size_t at = 0; at < k.size();) parts.push_back(decode(k, at));
      std::vector<Value> row;
      row.reserve(p.items.size());
      for (int it : p.items)
        row.push_back(it >= 0 ? valueOf(parts[size_t(it)]) : finish(p.aggs[size_t(-1 - it)], states[g * p.aggs.size() + size_t(-1 - it)]));
      raw.push_back(std::move(row));
    };
    if (!grouped) emit(0, {});
    for (uint32_t g : order) emit(g, groups.key(g));
  } catch (const Bail&) {
    raw.clear();
    return false;
  }
  return true;
}

}  // namespace xb::sql
