#include "xbase/expr/functions.h"

#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace xb::expr {

void registerLanguageFunctions(FunctionRegistry& r);  // language_functions.cpp
void registerTextFunctions(FunctionRegistry& r);      // text_functions.cpp
void registerArrayFunctions(FunctionRegistry& r);     // array_functions.cpp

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
    return r;
  }();
  return *all;
}

FunctionRegistry& FunctionRegistry::current() { return rt().ext<RuntimeFunctions>().registry; }

void FunctionRegistry::add(std::string_view name, int minArgs, int maxArgs, FunctionImpl impl, bool safe) {
  std::string key = upperAscii(name);
  Function& f = functions_[key];
  f.name = key;
  f.minArgs = minArgs;
  f.maxArgs = maxArgs;
  f.safe = safe;
  f.impl = std::move(impl);
}

const Function* FunctionRegistry::find(std::string_view upperName) const {
  for (const FunctionRegistry* r = this; r; r = r->parent_) {
    auto it = r->functions_.find(upperName);
    if (it != r->functions_.end()) return &it->second;
  }
  return findAbbreviated(upperName);
}

// Only the built-ins may be abbreviated, and only to a unique prefix.
const Function* FunctionRegistry::findAbbreviated(std::string_view upperName) const {
  if (upperName.size() < 4) return nullptr;
  const FunctionRegistry* r = this;
  while (r->parent_) r = r->parent_;
  if (r != &builtins()) return nullptr;
  auto it = r->functions_.lower_bound(upperName);
  if (it == r->functions_.end() || it->first.compare(0, upperName.size(), upperName) != 0) return nullptr;
  auto next = std::next(it);
  if (next != r->functions_.end() && next->first.compare(0, upperName.size(), upperName) == 0) return nullptr;
  return &it->second;
}

void badArgument() { throw Error::of(xb::err::FunctionArgument); }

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
  if (d > 9.2e18 || d < -9.2e18) badArgument();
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
