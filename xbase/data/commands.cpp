#include "xbase/data/commands.h"

#include <algorithm>
#include <optional>

#include "xbase/cdx/hook/structural_index.h"
#include "xbase/data/record_condition.h"
#include "xbase/dbf/field_bytes.h"
#include "xbase/data/session.h"
#include "xbase/data/transaction.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/object.h"
#include "xbase/vars/vars.h"

namespace xb {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& ch : r) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return r;
}

bool isMemoType(char t) { return t == 'M' || t == 'G' || t == 'W'; }

}  // namespace

uint32_t forEachRow(Cursor& c, const CommandScope& sc, bool defaultAll, const std::function<void()>& body) {
  std::unique_ptr<expr::Expr> forE, whileE;
  if (!sc.forCond.empty()) forE = std::make_unique<expr::Expr>(compileExpr(sc.forCond));
  if (!sc.whileCond.empty()) whileE = std::make_unique<expr::Expr>(compileExpr(sc.whileCond));
  DataScope scope(&c);
  CommandScope::Kind kind = sc.kind;
  if (kind == CommandScope::Default) {
    if (whileE) kind = CommandScope::Rest;
    else if (forE || defaultAll) kind = CommandScope::All;
  }
  uint32_t visited = 0;
  auto passes = [&] { return !forE || forE->test(scope); };
  switch (kind) {
    case CommandScope::Default:
      if (!c.eof() && passes()) {
        body();
        ++visited;
      }
      return visited;
    case CommandScope::Record:
      c.go(uint32_t(sc.count));
      if (passes()) {
        body();
        ++visited;
      }
      return visited;
    case CommandScope::All:
      c.goTop();
      break;
    case CommandScope::Rest:
    case CommandScope::Next:
      break;
  }
  long left = kind == CommandScope::Next ? sc.count : -1;
  while (!c.eof() && left != 0) {
    if (whileE && !whileE->test(scope)) break;
    if (passes()) {
      body();
      ++visited;
    }
    if (left > 0 && --left == 0) break;
    if (!c.eof()) c.skip(1);
  }
  return visited;
}

void indexOn(Cursor& c, const std::string& keyExpr, const std::string& tag, const std::string& forExpr, bool unique,
             bool candidate, bool descending, const std::string& collation) {
  dbf::Table* t = c.table();
  if (!t) throw Error::of(err::FileAccessDenied);
  if (t->mode() != dbf::OpenMode::Exclusive) throw Error::of(err::MustBeExclusive);
  // Without a COLLATE clause the tag takes the session's SET COLLATE.
  std::string coll = collation.empty() ? rt().set.collate : collation;
  cdx::StructuralIndex::ensure(*t).indexOn(cdx::IndexOn(keyExpr, tag, forExpr, unique, candidate, descending, coll));
  c.ordersChanged();
  c.setOrder(tag);
  c.goTop();
}

namespace {

// A command over more than the current record runs all or nothing.
bool manyRows(const CommandScope& sc) {
  return sc.kind == CommandScope::All || sc.kind == CommandScope::Rest || sc.kind == CommandScope::Next ||
         (sc.kind == CommandScope::Default && (!sc.forCond.empty() || !sc.whileCond.empty()));
}

uint32_t allOrNothing(const CommandScope& sc, const std::function<uint32_t()>& run) {
  if (!manyRows(sc)) return run();
  ImplicitTransaction txn;
  uint32_t n = run();
  txn.commit();
  return n;
}

}  // namespace

static uint32_t replaceEach(Cursor& c, const std::vector<std::pair<std::string, std::string>>& assignments,
                            const CommandScope& scope);

uint32_t replaceFields(Cursor& c, const std::vector<std::pair<std::string, std::string>>& assignments,
                       const CommandScope& scope) {
  return allOrNothing(scope, [&] { return replaceEach(c, assignments, scope); });
}

static uint32_t replaceEach(Cursor& c, const std::vector<std::pair<std::string, std::string>>& assignments,
                            const CommandScope& scope) {
  std::vector<expr::Expr> exprs;
  exprs.reserve(assignments.size());
  for (const auto& a : assignments) exprs.push_back(compileExpr(a.second));
  DataScope sc(&c);
  std::vector<std::pair<std::string, Value>> vals(assignments.size());
  for (size_t i = 0; i < assignments.size(); ++i) vals[i].first = assignments[i].first;
  return forEachRow(c, scope, false, [&] {
    // The values are computed from the row as committed, under its lock.
    ChangeLock lock(c);
    for (size_t i = 0; i < exprs.size(); ++i) vals[i].second = exprs[i].eval(sc);
    c.replace(vals);
    lock.done();
  });
}

uint32_t deleteRows(Cursor& c, const CommandScope& scope) {
  return allOrNothing(scope, [&] { return forEachRow(c, scope, false, [&] { c.deleteCurrent(); }); });
}

uint32_t recallRows(Cursor& c, const CommandScope& scope) {
  return allOrNothing(scope, [&] { return forEachRow(c, scope, false, [&] { c.recallCurrent(); }); });
}

namespace {

// COUNT, SUM, AVERAGE and CALCULATE over ALL rows FOR a condition the stored
// bytes decide: the table is read in blocks and the condition tested on
// them (Cursor::scanStored); the rows that pass are visited in record order,
// the cursor on each when `place`. False when the scope or the condition
// asks for the evaluator's walk.
bool scanAllFor(Cursor& c, const CommandScope& sc, bool place, const std::function<void(const char*)>& visit,
                uint32_t& visited) {
  if (sc.forCond.empty() || !sc.whileCond.empty() || (sc.kind != CommandScope::Default && sc.kind != CommandScope::All))
    return false;
  visited = 0;
  return c.scanStored(sc.forCond, 0, place, [&](uint32_t, const char* bytes) {
    visit(bytes);
    ++visited;
    return true;
  });
}

}  // namespace

uint32_t countRows(Cursor& c, const CommandScope& scope) {
  uint32_t n = 0;
  if (scanAllFor(c, scope, false, [](const char*) {}, n)) return n;
  return forEachRow(c, scope, true, [] {});
}

std::vector<Value> calculate(Cursor& c, const std::vector<Aggregate>& aggs, const CommandScope& scope) {
  std::vector<expr::Expr> exprs;
  for (const auto& a : aggs) exprs.push_back(compileExpr(a.kind == Aggregate::Cnt || a.expr.empty() ? "0" : a.expr));
  DataScope sc(&c);
  std::vector<Value> out(aggs.size());
  std::vector<double> sums(aggs.size(), 0.0);
  std::vector<bool> seen(aggs.size(), false);
  std::vector<int> decimals(aggs.size(), 0);
  // Sums of bare numeric fields come from the bytes when the scan reads them.
  std::vector<int> byteField(aggs.size(), -1);
  bool fromBytes = false;
  if (dbf::Table* t = c.scanTable()) {
    fromBytes = true;
    for (size_t i = 0; i < aggs.size() && fromBytes; ++i) {
      if (aggs[i].kind == Aggregate::Cnt) continue;
      byteField[i] = aggs[i].kind == Aggregate::Sum || aggs[i].kind == Aggregate::Avg
                         ? RecordCondition::numericField(aggs[i].expr, *t)
                         : -1;
      fromBytes = byteField[i] >= 0;
    }
  }
  auto sumBytes = [&](const char* bytes) {
    const auto& fields = c.fields();
    for (size_t i = 0; i < aggs.size(); ++i) {
      if (aggs[i].kind == Aggregate::Cnt) continue;
      const FieldDef& f = fields[size_t(byteField[i])];
      sums[i] += dbf::numericFieldValue(std::string_view(bytes + f.offset, size_t(f.width)));
      decimals[i] = std::max(decimals[i], std::max(0, f.decimals));
      seen[i] = true;
    }
  };
  auto perRow = [&] {
    for (size_t i = 0; i < aggs.size(); ++i) {
      if (aggs[i].kind == Aggregate::Cnt) continue;
      Value v = exprs[i].eval(sc);
      if (v.isNull()) continue;
      switch (aggs[i].kind) {
        case Aggregate::Max:
          if (!seen[i] || compare(v, out[i]) > 0) out[i] = v;
          break;
        case Aggregate::Min:
          if (!seen[i] || compare(v, out[i]) < 0) out[i] = v;
          break;
        default:
          if (!v.isNumeric()) throw Error::of(err::TypeMismatch);
          sums[i] += v.toDouble();
          decimals[i] = std::max(decimals[i], v.kind() == Kind::Numeric ? std::max(0, v.decimals()) : 0);
          break;
      }
      seen[i] = true;
    }
  };
  uint32_t n = 0;
  if (!(fromBytes ? scanAllFor(c, scope, false, sumBytes, n)
                  : scanAllFor(c, scope, true, [&](const char*) { perRow(); }, n)))
    n = forEachRow(c, scope, true, perRow);
  for (size_t i = 0; i < aggs.size(); ++i) {
    switch (aggs[i].kind) {
      case Aggregate::Cnt: out[i] = Value::number(double(n), 10, 0); break;
      case Aggregate::Sum: out[i] = Value::number(sums[i], 20, decimals[i]); break;
      case Aggregate::Avg: out[i] = Value::number(n ? sums[i] / double(n) : 0.0, 20, std::max(decimals[i], 2)); break;
      default:
        if (!seen[i]) out[i] = Value::number(0.0, 10, 0);
        break;
    }
  }
  return out;
}

std::vector<Value> sumRows(Cursor& c, const std::vector<std::string>& exprs, const CommandScope& scope) {
  std::vector<Aggregate> aggs;
  for (const auto& e : exprs) aggs.push_back({Aggregate::Sum, e});
  return calculate(c, aggs, scope);
}

std::vector<Value> averageRows(Cursor& c, const std::vector<std::string>& exprs, const CommandScope& scope) {
  std::vector<Aggregate> aggs;
  for (const auto& e : exprs) aggs.push_back({Aggregate::Avg, e});
  return calculate(c, aggs, scope);
}

void insertValues(Cursor& c, const std::vector<Value>& values) {
  if (int(values.size()) > c.fieldCount()) throw Error(1230, "Too many arguments.");
  Row r;
  for (size_t i = 0; i < values.size(); ++i) r.set(c.fields()[i].name, values[i]);
  c.appendRow(r);
}

void insertFromMemvar(Cursor& c) {
  Row r;
  for (const auto& f : c.fields())
    if (Variable* v = vars().find(f.name); v && !v->isArray()) r.set(f.name, v->value);
  c.appendRow(r);
}

void insertFromName(Cursor& c, const Object& obj) {
  Row r;
  for (const auto& f : c.fields())
    if (obj.hasProperty(f.name)) r.set(f.name, obj.get(f.name));
  c.appendRow(r);
}

uint32_t appendFromArray(Cursor& c, const Array& a) {
  size_t rows = a.twoDimensional() ? a.rows() : 1;
  std::optional<ImplicitTransaction> txn;
  if (rows > 1) txn.emplace();
  size_t cols = a.twoDimensional() ? a.cols() : a.size();
  size_t n = std::min(cols, size_t(c.fieldCount()));
  for (size_t r = 1; r <= rows; ++r) {
    Row row;
    for (size_t k = 1; k <= n; ++k) {
      const Value& v = a.twoDimensional() ? a.at(r, k) : a.at(k);
      const FieldDef& f = c.fields()[k - 1];
      // An element of another kind leaves the field blank, as the engine does.
      char t = f.type;
      bool ok = v.isNull() || ((t == 'C' || t == 'V' || t == 'M') ? v.isText()
                               : (t == 'N' || t == 'F' || t == 'I' || t == 'B' || t == 'Y') ? v.isNumeric()
                               : (t == 'D' || t == 'T') ? v.isDateKind()
                               : t == 'L' ? v.kind() == Kind::Logical
                                          : true);
      if (ok) row.set(f.name, v);
    }
    c.appendRow(row);
  }
  if (txn) txn->commit();
  return uint32_t(rows);
}

uint32_t insertFromArray(Cursor& c, const Array& a) { return appendFromArray(c, a); }

std::vector<int> selectFields(const Cursor& c, const FieldSelection& sel) {
  std::vector<int> out;
  if (sel.fields.empty() || sel.except) {
    for (int i = 0; i < c.fieldCount(); ++i) {
      const FieldDef& f = c.fields()[size_t(i)];
      bool listed = std::any_of(sel.fields.begin(), sel.fields.end(), [&](const std::string& n) { return iequals(n, f.name); });
      if (listed) continue;
      if (!sel.memo && isMemoType(f.type)) continue;
      out.push_back(i);
    }
    return out;
  }
  for (const auto& n : sel.fields) {
    int i = c.fieldIndex(n);
    if (i < 0) throw Error::of(err::FieldNotFound, n);
    const FieldDef& f = c.fields()[size_t(i)];
    if (!sel.memo && isMemoType(f.type)) continue;
    out.push_back(i);
  }
  return out;
}

void scatterMemvar(Cursor& c, const FieldSelection& sel) {
  for (int i : selectFields(c, sel)) vars().assign(lower(c.fields()[size_t(i)].name), c.get(i));
}

std::shared_ptr<Object> scatterName(Cursor& c, const FieldSelection& sel, std::shared_ptr<Object> existing) {
  std::shared_ptr<Object> o = existing ? std::move(existing) : std::make_shared<EmptyObject>();
  for (int i : selectFields(c, sel)) {
    const std::string& name = c.fields()[size_t(i)].name;
    if (o->hasProperty(name)) o->set(name, c.get(i));
    else o->addProperty(name, c.get(i));
  }
  return o;
}

void gatherMemvar(Cursor& c, const FieldSelection& sel) {
  Row r;
  for (int i : selectFields(c, sel)) {
    const std::string& name = c.fields()[size_t(i)].name;
    if (Variable* v = vars().find(name); v && !v->isArray()) r.set(name, v->value);
  }
  c.gatherRow(r);
}

void gatherName(Cursor& c, const Object& obj, const FieldSelection& sel) {
  Row r;
  for (int i : selectFields(c, sel)) {
    const std::string& name = c.fields()[size_t(i)].name;
    if (obj.hasProperty(name)) r.set(name, obj.get(name));
  }
  c.gatherRow(r);
}

Array afields(const Cursor& c) {
  size_t n = size_t(std::max(1, c.fieldCount()));
  Array a(n, 18);
  for (size_t i = 0; i < size_t(c.fieldCount()); ++i) {
    const FieldDef& f = c.fields()[i];
    size_t r = i + 1;
    a.at(r, 1) = Value::character(f.name);
    a.at(r, 2) = Value::character(std::string(1, f.type));
    a.at(r, 3) = Value::number(f.width, 3, 0);
    a.at(r, 4) = Value::number(f.decimals, 3, 0);
    a.at(r, 5) = Value::logical(f.nullable);
    a.at(r, 6) = Value::logical(f.binary);
    for (size_t k = 7; k <= 16; ++k) a.at(r, k) = Value::character("");
    a.at(r, 17) = Value::number(f.autoinc ? f.autoincNext : 0, 10, 0);
    a.at(r, 18) = Value::number(f.autoinc ? f.autoincStep : 0, 10, 0);
  }
  return a;
}

std::vector<FieldDef> fieldsFromArray(const Array& a) {
  if (!a.twoDimensional() || a.cols() < 4) throw Error::of(err::FunctionArgument);
  std::vector<FieldDef> out;
  for (size_t r = 1; r <= a.rows(); ++r) {
    const Value& name = a.at(r, 1);
    const Value& type = a.at(r, 2);
    if (!name.isText() || !type.isText() || type.str().empty() || !a.at(r, 3).isNumeric())
      throw Error::of(err::DataTypeMismatch);
    FieldDef f = dbf::field(name.str(), char(std::toupper(static_cast<unsigned char>(type.str()[0]))),
                            int(a.at(r, 3).toDouble()), a.at(r, 4).isNumeric() ? int(a.at(r, 4).toDouble()) : 0);
    if (a.cols() >= 5 && a.at(r, 5).kind() == Kind::Logical) f.nullable = a.at(r, 5).asBool();
    if (a.cols() >= 6 && a.at(r, 6).kind() == Kind::Logical) f.binary = a.at(r, 6).asBool();
    out.push_back(f);
  }
  return out;
}

uint32_t copyToArray(Cursor& c, Array& into, const FieldSelection& sel, const CommandScope& scope) {
  FieldSelection s = sel;
  if (!s.fields.empty() && !s.except) s.memo = true;  // listed memos are copied
  std::vector<int> idx = selectFields(c, s);
  std::vector<std::vector<Value>> rows;
  forEachRow(c, scope, true, [&] {
    std::vector<Value> row;
    row.reserve(idx.size());
    for (int i : idx) row.push_back(c.get(i));
    rows.push_back(std::move(row));
  });
  if (rows.empty() || idx.empty()) return 0;
  into.redimension(rows.size(), idx.size());
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t k = 0; k < idx.size(); ++k) into.at(r + 1, k + 1) = rows[r][k];
  return uint32_t(rows.size());
}

void createTableWithRows(const std::string& path, const std::vector<FieldDef>& fields,
                         const std::vector<std::vector<Value>>& rows, const std::vector<size_t>& deleted) {
  dbf::TableDef def;
  def.fields = fields;
  dbf::Table::create(path, def).reset();
  SelectGuard keep;
  DataSession& s = session();
  UseOptions o;
  o.table = path;
  o.alias = "_newtable";
  o.newArea = true;
  o.exclusive = false;  // shared, whatever SET EXCLUSIVE says
  Cursor& c = s.use(o);
  int area = s.areaOf(o.alias);  // a new area is not selected
  for (size_t r = 0; r < rows.size(); ++r) {
    std::vector<std::pair<int, Value>> values;
    values.reserve(rows[r].size());
    for (size_t i = 0; i < rows[r].size(); ++i) values.emplace_back(int(i), rows[r][i]);
    c.append(values);
    if (std::find(deleted.begin(), deleted.end(), r) != deleted.end()) c.deleteCurrent();
  }
  s.closeArea(area);
}

}  // namespace xb
