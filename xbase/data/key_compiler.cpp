/*
 * Compiles an index key expression with the language's evaluator and wraps it as a key object for
 * the index layer. Construction evaluates the expression once over a blank record, which fixes the
 * key's type and, for text, its width. Later calls point the scope at a record, run the compiled
 * expression and turn the value into text, a raw key or a yes/no answer. The scope's current row
 * is state shared by those calls, so evaluations of one key object must not overlap.
 */
#include "xbase/data/key_compiler.h"

#include <memory>

#include "xbase/cdx/key_expression.h"
#include "xbase/cdx/keys.h"
#include "xbase/expr/expr.h"
#include "xbase/expr/functions.h"
#include "xbase/expr/scope.h"
#include "xbase/text/codepage.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"

namespace xb {

namespace {

// A record without a table: blank values of the fields, for the result type.
class BlankRecord final : public dbf::RecordView {
 public:
  explicit BlankRecord(const std::vector<cdx::FieldInfo>& f) : f_(f) {}
  uint32_t recno() const override { return 1; }
  bool deleted() const override { return false; }
  int fieldCount() const override { return int(f_.size()); }
  int fieldIndex(std::string_view) const override { return -1; }
  // Text comes back at full field width, so joining blank C(10) and C(5) fields measures a key of
  // 15.
  Value field(int i) const override {
    const cdx::FieldInfo& x = f_[size_t(i)];
    switch (x.type) {
      case 'C': case 'V': return Value::character(std::string(size_t(x.width), ' '));
      case 'M': return Value::character("");
      case 'I': return Value::integer(0);
      case 'Y': return Value::currency(0);
      case 'N': case 'F': case 'B': return Value::number(0).setDisplay(x.width, x.decimals);
      case 'D': return Value::date(0);
      case 'T': return Value::datetime(0);
      case 'L': return Value::logical(false);
      default: return Value::character("");
    }
  }
  std::string_view rawField(int) const override { return {}; }
  int codepage() const override { return 1250; }

 private:
  const std::vector<cdx::FieldInfo>& f_;
};

std::string upperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return r;
}

// The fields of the record being keyed; nothing else is visible to a key.
class RecordScope final : public expr::Scope {
 public:
  // A slot is a field's position in this list, and load() hands it to the row unchanged, so
  // records must present their fields in the same order.
  explicit RecordScope(const std::vector<cdx::FieldInfo>& fields) : epoch_(newEpoch()) {
    for (const auto& f : fields) names_.push_back(upperAscii(f.name));
  }
  const dbf::RecordView* row = nullptr;
  uint64_t epoch() const override { return epoch_; }
  // The comparison is exact against upper-cased names, so `name` must arrive in upper case. The
  // first of two equal names wins.
  expr::Ref resolve(std::string_view name) override {
    for (size_t i = 0; i < names_.size(); ++i)
      if (names_[i] == name) return {expr::Ref::Kind::Field, int32_t(i)};
    return {};
  }
  // The alias is ignored: with any alias, the name means a field of the record being keyed.
  expr::Ref resolveField(std::string_view, std::string_view name) override { return resolve(name); }
  expr::Ref resolveVariable(std::string_view) override { return {}; }
  bool hasAlias(std::string_view) override { return true; }
  void load(expr::Ref ref, Value& out) override { out = row->field(ref.slot); }
  // Only the forms without arguments are answered from the current row; anything else goes to the
  // base scope.
  Value dataFunction(expr::DataFunction fn, expr::Args args) override {
    if (fn == expr::DataFunction::Deleted && args.empty()) return Value::logical(row->deleted());
    if (fn == expr::DataFunction::Recno && args.empty()) return Value::number(double(row->recno()));
    return Scope::dataFunction(fn, args);
  }

 private:
  std::vector<std::string> names_;
  uint64_t epoch_;
};

// Integer, currency and other numbers share 'N', so an expression may return different numeric
// kinds from record to record.
char typeOf(const Value& v) {
  switch (v.kind()) {
    case Kind::Character: case Kind::Memo: return 'C';
    case Kind::Numeric: case Kind::Integer: case Kind::Currency: return 'N';
    case Kind::Date: return 'D';
    case Kind::DateTime: return 'T';
    case Kind::Logical: return 'L';
    default: throw Error(err::FunctionArgument, "an index key must be text, a number, a date or a logical value");
  }
}

class EvaluatedKey final : public cdx::KeyExpression {
 public:
  EvaluatedKey(std::string_view text, const std::vector<cdx::FieldInfo>& fields, int cp)
      : text_(text), cp_(cp), scope_(std::make_unique<RecordScope>(fields)) {
    expr::CompileOptions o;
    o.origin = expr::Origin::Data;
    o.registry = &expr::FunctionRegistry::builtins();
    expr_ = std::make_unique<expr::Expr>(expr::Expr::compile(text, o));
    BlankRecord blank(fields);
    // type_ is still 0 here, so eval() skips its type check for this first run.
    Value v = eval(blank);
    type_ = typeOf(v);
    // Width counts code page bytes, not UTF-8 bytes: a letter that UTF-8 stores in two bytes can
    // count as one.
    if (type_ == 'C') width_ = int(fromUtf8(v.str(), cp_).size());
  }
  const std::string& text() const override { return text_; }
  char type() const override { return type_; }
  int width() const override { return width_; }
  bool widthFromData() const override { return true; }
  void setWidth(int chars) override { width_ = chars; }
  Value evaluate(const dbf::RecordView& r) const override {
    Value v = eval(r);
    if (type_ == 'C') return Value::character(toUtf8(text(r), cp_));
    return v;
  }
  std::string text(const dbf::RecordView& r) const override {
    if (type_ != 'C') return {};
    Value v = eval(r);
    if (!v.isText()) throw Error::of(err::TypeMismatch);
    std::string s = fromUtf8(v.str(), cp_);
    // Every text key gets exactly width_ bytes: at width 5, "AB" gains three blanks and "ABCDEFG"
    // is cut to "ABCDE".
    s.resize(size_t(width_), ' ');
    return s;
  }
  std::string rawKey(const dbf::RecordView& r) const override {
    if (type_ == 'C') return text(r);
    Value v = eval(r);
    // A null is keyed as the blank value of the key's type, so it shares its key with zero, an
    // empty date or false.
    if (v.isNull()) v = BlankValue();
    switch (type_) {
      case 'N': return cdx::orderedDouble(v.toDouble());
      case 'D': return cdx::orderedDouble(double(v.julian()));
      case 'T':
        if (v.dtMs() == 0) return cdx::orderedDouble(0);
        // Days plus the fraction of a day: noon is 43200000 / 86400000, which adds 0.5 to the day
        // number.
        return cdx::orderedDouble(double(datetimeDay(v.dtMs())) + double(datetimeMs(v.dtMs())) / 86400000.0);
      default: return v.asBool() ? "T" : "F";
    }
  }
  // A key that isn't logical accepts every record; for a logical one, null counts as false.
  bool test(const dbf::RecordView& r) const override {
    if (type_ != 'L') return true;
    Value v = eval(r);
    return v.kind() == Kind::Logical && !v.isNull() && v.asBool();
  }

 private:
  Value BlankValue() const {
    switch (type_) {
      case 'D': return Value::date(0);
      case 'T': return Value::datetime(0);
      case 'L': return Value::logical(false);
      default: return Value::number(0);
    }
  }
  Value eval(const dbf::RecordView& r) const {
    scope_->row = &r;
    Value v = expr_->eval(*scope_);
    scope_->row = nullptr;
    // An expression such as IIF may yield another type for some record; that raises an error
    // instead of mixing key formats. Nulls pass, and callers deal with them.
    if (type_ != 0 && !v.isNull() && typeOf(v) != type_) throw Error::of(err::TypeMismatch);
    return v;
  }
  std::string text_;
  int cp_;
  char type_ = 0;
  int width_ = 0;
  // Held by pointer, so that const methods can still set the scope's row.
  std::unique_ptr<RecordScope> scope_;
  std::unique_ptr<expr::Expr> expr_;
};

std::unique_ptr<cdx::KeyExpression> compileWithEvaluator(std::string_view text, const std::vector<cdx::FieldInfo>& fields,
                                                         int codepage) {
  return std::make_unique<EvaluatedKey>(text, fields, codepage);
}

}  // namespace

void registerKeyCompiler() {
  if (cdx::keyCompiler() != &compileWithEvaluator) cdx::setKeyCompiler(&compileWithEvaluator);
}

}  // namespace xb
