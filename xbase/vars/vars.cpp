#include "xbase/vars/vars.h"

#include <algorithm>

#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace xb {

bool validVarName(std::string_view name) {
  if (name.empty() || name.size() > 254) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!alpha(name[0])) return false;
  for (char c : name)
    if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

std::string varKey(std::string_view name) {
  std::string k(name);
  for (char& c : k)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return k;
}

namespace {
std::string checkedKey(std::string_view name) {
  if (!validVarName(name)) throw Error::of(err::SyntaxError);
  return varKey(name);
}
}  // namespace

VarStore::VarStore() = default;
VarStore::~VarStore() = default;

Variable* VarStore::findKey(const std::string& key, bool withHidden) {
  if (!frames_.empty()) {
    auto& top = *frames_.back();
    if (auto it = top.locals.find(key); it != top.locals.end()) return &it->second;
    for (auto f = frames_.rbegin(); f != frames_.rend(); ++f) {
      auto it = (*f)->privates.find(key);
      if (it != (*f)->privates.end()) return (withHidden || it->second.defined) ? &it->second : nullptr;
    }
  }
  auto it = publics_.find(key);
  return it == publics_.end() ? nullptr : &it->second;
}

Variable* VarStore::find(std::string_view name) { return findKey(varKey(name), false); }

Variable& VarStore::createAtCurrent(const std::string& key) {
  Variable* v;
  if (frames_.empty()) {
    v = &publics_[key];
    v->scope = VarScope::Public;
  } else {
    v = &frames_.back()->privates[key];
    v->scope = VarScope::Private;
  }
  v->name = key;
  v->value = Value();
  v->array.reset();
  v->defined = true;
  v->order = nextOrder_++;
  return *v;
}

Variable& VarStore::declarePublic(std::string_view name) {
  std::string key = checkedKey(name);
  auto it = publics_.find(key);
  if (it != publics_.end()) return it->second;
  Variable& v = publics_[key];
  v.name = key;
  v.scope = VarScope::Public;
  v.order = nextOrder_++;
  return v;
}

Variable& VarStore::declarePublicArray(std::string_view name, size_t rows, size_t cols) {
  Variable& v = declarePublic(name);
  if (v.array)
    v.array->redimension(rows, cols);
  else
    v.array = std::make_shared<Array>(rows, cols);
  return v;
}

void VarStore::hidePrivate(std::string_view name) {
  std::string key = checkedKey(name);
  if (frames_.empty()) {
    if (!publics_.count(key)) createAtCurrent(key);
    return;
  }
  Variable& v = createAtCurrent(key);
  v.defined = false;
}

Variable& VarStore::declarePrivate(std::string_view name, Value value) {
  std::string key = checkedKey(name);
  Variable& v = createAtCurrent(key);
  v.value = std::move(value);
  return v;
}

Variable& VarStore::declarePrivateArray(std::string_view name, size_t rows, size_t cols) {
  Variable& v = createAtCurrent(checkedKey(name));
  v.array = std::make_shared<Array>(rows, cols);
  return v;
}

Variable& VarStore::declareLocal(std::string_view name) {
  std::string key = checkedKey(name);
  if (frames_.empty()) return declarePublic(name);
  Variable& v = frames_.back()->locals[key];
  v = Variable{};
  v.name = key;
  v.scope = VarScope::Local;
  v.order = nextOrder_++;
  return v;
}

Variable& VarStore::assign(std::string_view name, Value value) {
  std::string key = checkedKey(name);
  Variable* v = findKey(key, true);
  if (!v) v = &createAtCurrent(key);
  v->defined = true;
  if (v->array)
    v->array->fill(value);
  else
    v->value = std::move(value);
  return *v;
}

Variable& VarStore::dimension(std::string_view name, size_t rows, size_t cols) {
  std::string key = checkedKey(name);
  Variable* v = findKey(key, true);
  if (!v) v = &createAtCurrent(key);
  v->defined = true;
  if (v->array) {
    v->array->redimension(rows, cols);
  } else {
    v->array = std::make_shared<Array>(rows, cols);
    v->value = Value();
  }
  return *v;
}

const Value& VarStore::get(std::string_view name) {
  Variable* v = find(name);
  if (!v) throw Error::of(err::VariableNotFound, std::string(name));
  return v->array ? v->array->at(1) : v->value;
}

Array& VarStore::array(std::string_view name) {
  Variable* v = find(name);
  if (!v) throw Error::of(err::VariableNotFound, std::string(name));
  if (!v->array) throw Error::of(err::ArrayNotFound, std::string(name));
  return *v->array;
}

Value& VarStore::element(std::string_view name, size_t index) { return array(name).at(index); }
Value& VarStore::element(std::string_view name, size_t row, size_t col) { return array(name).at(row, col); }

bool VarStore::release(std::string_view name) {
  std::string key = varKey(name);
  if (!frames_.empty()) {
    auto& top = *frames_.back();
    if (top.locals.erase(key)) return true;
    for (auto f = frames_.rbegin(); f != frames_.rend(); ++f) {
      auto it = (*f)->privates.find(key);
      if (it == (*f)->privates.end()) continue;
      if (!it->second.defined) return false;
      // A released private stays declared in its frame: it keeps hiding outer
      // variables of its name until the frame ends.
      it->second.defined = false;
      it->second.value = Value();
      it->second.array.reset();
      return true;
    }
  }
  return publics_.erase(key) > 0;
}

void VarStore::releaseAll(std::string_view pattern, bool except) {
  auto pick = [&](const std::string& n) { return pattern.empty() || (likeMatch(pattern, n) != except); };
  auto sweep = [&](std::unordered_map<std::string, Variable>& m) {
    for (auto it = m.begin(); it != m.end();) it = pick(it->first) ? m.erase(it) : std::next(it);
  };
  if (frames_.empty()) {
    sweep(publics_);
  } else {
    sweep(frames_.back()->privates);
    sweep(frames_.back()->locals);
  }
}

bool VarStore::isArray(std::string_view name) {
  Variable* v = find(name);
  return v && v->array;
}

char VarStore::type(std::string_view name) {
  Variable* v = find(name);
  if (!v) return 'U';
  return typeLetter(v->array ? v->array->at(1) : v->value);
}

char VarStore::arrayType(std::string_view name) { return isArray(name) ? 'A' : 'U'; }

char VarStore::vartype(std::string_view name) {
  Variable* v = find(name);
  if (!v) return 'U';
  return vartypeLetter(v->array ? v->array->at(1) : v->value);
}

std::vector<Variable*> VarStore::visible(bool withLocals) {
  std::unordered_map<std::string, Variable*> seen;
  for (auto& [k, v] : publics_) seen[k] = &v;
  for (auto& f : frames_)
    for (auto& [k, v] : f->privates) seen[k] = &v;
  if (withLocals && !frames_.empty())
    for (auto& [k, v] : frames_.back()->locals) seen[k] = &v;
  std::vector<Variable*> out;
  for (auto& [k, v] : seen)
    if (v->defined) out.push_back(v);
  std::sort(out.begin(), out.end(), [](Variable* a, Variable* b) { return a->order < b->order; });
  return out;
}

void VarStore::pushFrame() { frames_.push_back(std::make_unique<FrameData>()); }
void VarStore::popFrame() {
  if (!frames_.empty()) frames_.pop_back();
}

VarStore& vars() { return rt().ext<VarStore>(); }

Frame::Frame() : store_(&vars()) { store_->pushFrame(); }
Frame::~Frame() { store_->popFrame(); }

bool likeMatch(std::string_view p, std::string_view n) {
  // Iterative wildcard match with one backtrack point for "*".
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
  size_t pi = 0, ni = 0, star = std::string_view::npos, mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == '?' || lower(p[pi]) == lower(n[ni]))) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = ni;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

namespace {
const Value* settingValue(std::string_view name) {
  Variable* v = vars().find(name);
  if (!v) return nullptr;
  const Value& val = v->array ? v->array->at(1) : v->value;
  return val.isNull() ? nullptr : &val;
}
}  // namespace

template <>
std::string setting<std::string>(std::string_view name, std::string def) {
  const Value* v = settingValue(name);
  return v && v->isText() ? v->str() : def;
}
template <>
bool setting<bool>(std::string_view name, bool def) {
  const Value* v = settingValue(name);
  return v && v->kind() == Kind::Logical ? v->asBool() : def;
}
template <>
double setting<double>(std::string_view name, double def) {
  const Value* v = settingValue(name);
  return v && v->isNumeric() ? v->toDouble() : def;
}
template <>
int setting<int>(std::string_view name, int def) {
  const Value* v = settingValue(name);
  return v && v->isNumeric() ? int(v->toDouble()) : def;
}
template <>
int64_t setting<int64_t>(std::string_view name, int64_t def) {
  const Value* v = settingValue(name);
  return v && v->isNumeric() ? int64_t(v->toDouble()) : def;
}
template <>
Value setting<Value>(std::string_view name, Value def) {
  const Value* v = settingValue(name);
  return v ? *v : def;
}

}  // namespace xb
