#include "xbase/expr/functions.h"

#include <algorithm>

#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace xb::expr {

void registerLanguageFunctions(FunctionRegistry& r);  // language_functions.cpp
void registerTextFunctions(FunctionRegistry& r);      // text_functions.cpp
void registerArrayFunctions(FunctionRegistry& r);     // array_functions.cpp
void registerDataFunctions(FunctionRegistry& r);      // language_functions.cpp
void registerMathFunctions(FunctionRegistry& r);      // math_functions.cpp
void registerSystemFunctions(FunctionRegistry& r);    // system_functions.cpp

namespace {

struct RuntimeFunctions {
  FunctionRegistry registry{&FunctionRegistry::builtins()};
};

std::string upperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return r;
}

}  // namespace

const FunctionRegistry& FunctionRegistry::builtins() {
  static const FunctionRegistry* all = [] {
    auto* r = new FunctionRegistry();
    registerLanguageFunctions(*r);
    registerTextFunctions(*r);
    registerArrayFunctions(*r);
    r->keepAbbreviations();
    registerDataFunctions(*r);
    registerMathFunctions(*r);
    registerSystemFunctions(*r);
    return r;
  }();
  return *all;
}

FunctionRegistry& FunctionRegistry::current() { return rt().ext<RuntimeFunctions>().registry; }

void FunctionRegistry::add(std::string_view name, int minArgs, int maxArgs, FunctionImpl impl, bool safe,
                           uint32_t arrayArgs) {
  std::string key = upperAscii(name);
  Function& f = functions_[key];
  f.name = key;
  f.minArgs = minArgs;
  f.maxArgs = maxArgs;
  f.safe = safe;
  f.arrayArgs = arrayArgs;
  if (!earlier_.empty() && key.size() >= 4 &&
      std::binary_search(earlier_.begin(), earlier_.end(), key.substr(0, 4)) &&
      !std::binary_search(earlier_.begin(), earlier_.end(), key.substr(0, 4) + "\x01" + key))
    f.abbreviable = false;
  f.impl = std::move(impl);
}

const Function* FunctionRegistry::find(std::string_view upperName) const {
  for (const FunctionRegistry* r = this; r; r = r->parent_) {
    auto it = r->functions_.find(upperName);
    if (it != r->functions_.end()) return &it->second;
  }
  return findAbbreviated(upperName);
}

void FunctionRegistry::keepAbbreviations() {
  earlier_.clear();
  for (const auto& [k, f] : functions_)
    if (k.size() >= 4) {
      earlier_.push_back(k.substr(0, 4));
      earlier_.push_back(k.substr(0, 4) + "\x01" + k);  // re-registering keeps it
    }
  std::sort(earlier_.begin(), earlier_.end());
}

// Only the built-ins may be abbreviated, and only to a unique prefix.
const Function* FunctionRegistry::findAbbreviated(std::string_view upperName) const {
  if (upperName.size() < 4) return nullptr;
  const FunctionRegistry* r = this;
  while (r->parent_) r = r->parent_;
  if (r != &builtins()) return nullptr;
  const Function* hit = nullptr;
  for (auto it = r->functions_.lower_bound(upperName);
       it != r->functions_.end() && it->first.compare(0, upperName.size(), upperName) == 0; ++it) {
    if (!it->second.abbreviable) continue;
    if (hit) return nullptr;
    hit = &it->second;
  }
  return hit;
}

void badArgument() { throw Error::of(xb::err::FunctionArgument); }

const std::string& arrayArg(Args args, size_t i) {
  if (i >= args.size() || args[i].kind() != Kind::Character) badArgument();
  return args[i].str();
}

ArrayCopy readArray(Scope& scope, const std::string& name) {
  Ref ref = scope.resolveVariable(name);
  ArrayCopy a;
  if (ref.kind != Ref::Kind::Array || !scope.arrayShape(ref, a.rows, a.cols))
    throw Error::of(xb::err::ArrayNotFound, name);
  a.elems.resize(a.rows * a.width());
  for (size_t r = 0; r < a.rows; ++r)
    for (size_t c = 0; c < a.width(); ++c)
      scope.loadElement(ref, int64_t(r + 1), int64_t(c + 1), a.cols != 0, a.elems[r * a.width() + c]);
  return a;
}

void writeArray(Scope& scope, const std::string& name, ArrayCopy a) {
  if (!scope.storeArray(name, a.rows, a.cols, std::move(a.elems))) throw Error::of(xb::err::ArrayNotFound, name);
}

bool hasArg(Args args, size_t i) { return i < args.size(); }

const std::string& argText(Args args, size_t i) {
  if (i >= args.size() || !args[i].isText() || args[i].isNull()) badArgument();
  return args[i].str();
}

double argNumber(Args args, size_t i) {
  if (i >= args.size() || !args[i].isNumeric() || args[i].isNull()) badArgument();
  return args[i].toDouble();
}

int64_t argInt(Args args, size_t i) {
  double d = argNumber(args, i);
  if (!(d <= 9.2e18 && d >= -9.2e18)) badArgument();  // NaN too
  return int64_t(d);
}

bool argBool(Args args, size_t i) {
  if (i >= args.size() || args[i].kind() != Kind::Logical || args[i].isNull()) badArgument();
  return args[i].asBool();
}

int32_t argDate(Args args, size_t i) {
  if (i >= args.size() || args[i].isNull()) badArgument();
  if (args[i].kind() == Kind::Date) return args[i].julian();
  if (args[i].kind() == Kind::DateTime) return datetimeDay(args[i].dtMs());
  badArgument();
}

}  // namespace xb::expr
