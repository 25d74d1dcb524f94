#include "xbase/expr/memory_scope.h"

#include "xbase/expr/lexer.h"
#include "xbase/value/error.h"

namespace xb::expr {

namespace {
constexpr int32_t kFieldBits = 16;  // a field slot is table << 16 | field
int smallInt(const Value& v) {
  double d = v.toDouble();
  return d > -1e6 && d < 1e6 ? int(d) : -1;
}
}

size_t MemoryScope::Table::append(std::vector<Value> row) {
  row.resize(fields.size());
  rows.push_back(std::move(row));
  deleted.push_back(false);
  return rows.size();
}

MemoryScope::MemoryScope() : epoch_(newEpoch()) {}

MemoryScope::Var* MemoryScope::var(std::string_view name) {
  auto it = varIndex_.find(upperName(name));
  return it == varIndex_.end() ? nullptr : &vars_[it->second];
}

void MemoryScope::set(std::string_view name, Value v) {
  if (Var* x = var(name)) {
    if (x->isArray) {
      for (Value& e : x->elems) e = v;  // assigning to an array fills it
    } else {
      x->value = std::move(v);
    }
    return;
  }
  std::string key = upperName(name);
  varIndex_[key] = vars_.size();
  Var nv;
  nv.name = key;
  nv.value = std::move(v);
  vars_.push_back(std::move(nv));
  changed();
}

void MemoryScope::dimension(std::string_view name, size_t rows, size_t cols) {
  Var* x = var(name);
  if (!x) {
    std::string key = upperName(name);
    varIndex_[key] = vars_.size();
    Var nv;
    nv.name = key;
    vars_.push_back(std::move(nv));
    x = &vars_.back();
  }
  x->isArray = true;
  x->rows = rows ? rows : 1;
  x->cols = cols;
  x->elems.assign(x->rows * (cols ? cols : 1), Value::logical(false));
  changed();
}

Value& MemoryScope::element(std::string_view name, size_t i, size_t j) {
  Var* x = var(name);
  if (!x) throw Error::of(xb::err::VariableNotFound, upperName(name));
  if (!x->isArray) throw Error::of(xb::err::ArrayNotFound, upperName(name));
  size_t idx;
  if (x->cols && j) {
    if (i < 1 || i > x->rows || j < 1 || j > x->cols) throw Error::of(xb::err::SubscriptOutOfBounds);
    idx = (i - 1) * x->cols + (j - 1);
  } else {
    if (i < 1 || i > x->elems.size()) throw Error::of(xb::err::SubscriptOutOfBounds);
    idx = i - 1;
  }
  return x->elems[idx];
}

bool MemoryScope::arrayShape(Ref ref, size_t& rows, size_t& cols) {
  if (ref.kind != Ref::Kind::Array || ref.slot < 0 || size_t(ref.slot) >= vars_.size()) return false;
  const Var& v = vars_[size_t(ref.slot)];
  if (!v.isArray) return false;
  rows = v.rows;
  cols = v.cols;
  return true;
}

bool MemoryScope::storeArray(std::string_view name, size_t rows, size_t cols, std::vector<Value> elems) {
  dimension(name, rows, cols);
  Var* x = var(name);
  for (size_t i = 0; i < elems.size() && i < x->elems.size(); ++i) x->elems[i] = std::move(elems[i]);
  return true;
}

bool MemoryScope::release(std::string_view name) {
  auto it = varIndex_.find(upperName(name));
  if (it == varIndex_.end()) return false;
  vars_[it->second].alive = false;
  vars_[it->second].elems.clear();
  varIndex_.erase(it);
  changed();
  return true;
}

int MemoryScope::findTable(std::string_view upperAlias) const {
  for (size_t i = 0; i < tables_.size(); ++i)
    if (tables_[i].open && tables_[i].alias == upperAlias) return int(i);
  return -1;
}

MemoryScope::Table& MemoryScope::open(std::string_view alias, std::vector<Field> fields) {
  for (Field& f : fields) f.name = upperName(f.name);
  close(alias);
  Table t;
  t.alias = upperName(alias);
  t.fields = std::move(fields);
  tables_.push_back(std::move(t));
  current_ = int(tables_.size() - 1);
  changed();
  return tables_.back();
}

void MemoryScope::close(std::string_view alias) {
  int t = findTable(upperName(alias));
  if (t < 0) return;
  tables_[size_t(t)].open = false;
  if (current_ == t) current_ = -1;
  changed();
}

bool MemoryScope::select(std::string_view alias) {
  int t = findTable(upperName(alias));
  if (t < 0) return false;
  current_ = t;
  changed();
  return true;
}

MemoryScope::Table* MemoryScope::table(std::string_view alias) {
  int t = findTable(upperName(alias));
  return t < 0 ? nullptr : &tables_[size_t(t)];
}

Ref MemoryScope::resolveField(std::string_view alias, std::string_view name) {
  int t = alias.empty() ? current_ : findTable(alias);
  if (t < 0) {
    if (alias.empty()) return {};
    throw Error::of(xb::err::AliasNotFound, std::string(alias));
  }
  const Table& tb = tables_[size_t(t)];
  for (size_t f = 0; f < tb.fields.size(); ++f)
    if (tb.fields[f].name == name) return {Ref::Kind::Field, int32_t((t << kFieldBits) | int(f))};
  return {};
}

Ref MemoryScope::resolveVariable(std::string_view name) {
  auto it = varIndex_.find(std::string(name));
  if (it == varIndex_.end()) return {};
  return {vars_[it->second].isArray ? Ref::Kind::Array : Ref::Kind::Variable, int32_t(it->second)};
}

Ref MemoryScope::resolve(std::string_view name) {
  if (current_ >= 0)
    if (Ref r = resolveField({}, name)) return r;
  return resolveVariable(name);
}

bool MemoryScope::hasAlias(std::string_view alias) { return findTable(alias) >= 0; }

void MemoryScope::load(Ref ref, Value& out) {
  if (ref.kind == Ref::Kind::Field) {
    const Table& t = tables_[size_t(ref.slot >> kFieldBits)];
    size_t f = size_t(ref.slot & ((1 << kFieldBits) - 1));
    if (t.recno >= 1 && t.recno <= t.rows.size()) {
      out = t.rows[t.recno - 1][f];
    } else if (!t.rows.empty()) {
      // At end of file a field reads as the blank of its type.
      const Value& like = t.rows[0][f];
      out = like.isText() ? Value::character(std::string(size_t(t.fields[f].width), ' '))
            : like.isNumeric() ? Value::number(0)
            : like.kind() == Kind::Date ? Value::date(0)
            : Value::logical(false);
    } else {
      out = Value::character(std::string(size_t(t.fields[f].width), ' '));
    }
    return;
  }
  const Var& v = vars_[size_t(ref.slot)];
  out = v.isArray ? v.elems.front() : v.value;
}

const Value* MemoryScope::peek(Ref ref) {
  if (ref.kind == Ref::Kind::Field) {
    const Table& t = tables_[size_t(ref.slot >> kFieldBits)];
    if (t.recno < 1 || t.recno > t.rows.size()) return nullptr;  // load() gives the blank
    return &t.rows[t.recno - 1][size_t(ref.slot & ((1 << kFieldBits) - 1))];
  }
  const Var& v = vars_[size_t(ref.slot)];
  return v.isArray ? &v.elems.front() : &v.value;
}

void MemoryScope::loadElement(Ref ref, int64_t i, int64_t j, bool twoDims, Value& out) {
  const Var& v = vars_[size_t(ref.slot)];
  if (i < 1 || j < 0) throw Error::of(xb::err::SubscriptOutOfBounds);
  out = element(v.name, size_t(i), twoDims ? size_t(j ? j : 0) : 0);
  if (twoDims && j == 0) throw Error::of(xb::err::SubscriptOutOfBounds);
}

MemoryScope::Table* MemoryScope::tableFor(Args args, size_t i) {
  if (i < args.size()) {
    const Value& a = args[i];
    if (a.isText()) {
      int t = findTable(upperName(a.str()));
      if (t < 0) throw Error::of(xb::err::AliasNotFound, upperName(a.str()));
      return &tables_[size_t(t)];
    }
    if (a.isNumeric()) {
      int n = smallInt(a);
      if (n >= 1 && size_t(n) <= tables_.size() && tables_[size_t(n - 1)].open) return &tables_[size_t(n - 1)];
      return nullptr;
    }
    throw Error::of(xb::err::FunctionArgument);
  }
  return current_ >= 0 ? &tables_[size_t(current_)] : nullptr;
}

Value MemoryScope::dataFunction(DataFunction fn, Args args) {
  auto num = [](double d) { return Value::number(d, -1, 0); };
  switch (fn) {
    case DataFunction::Used: {
      if (args.empty()) return Value::logical(current_ >= 0);
      if (args[0].isText()) return Value::logical(findTable(upperName(args[0].str())) >= 0);
      return Value::logical(tableFor(args, 0) != nullptr);
    }
    case DataFunction::Alias: {
      Table* t = tableFor(args, 0);
      return Value::character(t ? t->alias : "");
    }
    case DataFunction::Field: {
      Table* t = tableFor(args, 1);
      if (!args[0].isNumeric()) throw Error::of(xb::err::FunctionArgument);
      int n = smallInt(args[0]);
      if (!t || n < 1 || size_t(n) > t->fields.size()) return Value::character("");
      return Value::character(t->fields[size_t(n - 1)].name);
    }
    case DataFunction::Fsize: {
      Table* t = tableFor(args, 1);
      if (!args[0].isText()) throw Error::of(xb::err::FunctionArgument);
      if (!t) throw Error::of(xb::err::NoTableInUse);
      std::string name = upperName(args[0].str());
      for (const Field& f : t->fields)
        if (f.name == name) return num(f.width);
      throw Error::of(xb::err::VariableNotFound, name);
    }
    case DataFunction::Select: {
      // SELECT(alias): its area (0 when none); otherwise the current area.
      if (!args.empty() && args[0].isText()) return num(findTable(upperName(args[0].str())) + 1);
      return num(current_ + 1);
    }
    case DataFunction::Dbf:
    case DataFunction::Order:
    case DataFunction::Filter: tableFor(args, 0); return Value::character("");  // no files, tags or filters here
    default: break;
  }
  Table* t = tableFor(args, 0);
  if (!t) {
    switch (fn) {
      case DataFunction::Recno:
      case DataFunction::Reccount:
      case DataFunction::Fcount: return num(0);
      default: return Value::logical(false);
    }
  }
  bool eof = t->recno > t->rows.size();
  switch (fn) {
    case DataFunction::Recno: return num(double(eof ? t->rows.size() + 1 : t->recno));
    case DataFunction::Eof: return Value::logical(eof);
    case DataFunction::Bof: return Value::logical(false);
    case DataFunction::Found: return Value::logical(t->found);
    case DataFunction::Deleted: return Value::logical(!eof && t->deleted[t->recno - 1]);
    case DataFunction::Reccount: return num(double(t->rows.size()));
    case DataFunction::Fcount: return num(double(t->fields.size()));
    default: return Value::logical(false);
  }
}

}  // namespace xb::expr
