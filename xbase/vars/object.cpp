#include "xbase/vars/object.h"

#include <algorithm>
#include <cmath>

#include "xbase/vars/object_members.h"
#include "xbase/vars/vars.h"

namespace xb {

namespace {
std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return u;
}
bool sameName(std::string_view a, std::string_view b) { return varKey(a) == varKey(b); }
}  // namespace

// ---- ClassInfo ----

const Member* ClassInfo::find(std::string_view name) const {
  std::string key = varKey(name);
  for (const ClassInfo* c = this; c; c = c->parent_) {
    auto it = c->members_.find(key);
    if (it != c->members_.end()) return &it->second;
  }
  return nullptr;
}

std::vector<const Member*> ClassInfo::members() const {
  std::map<std::string, const Member*> all;
  for (const ClassInfo* c = this; c; c = c->parent_)
    for (auto& [k, m] : c->members_) all.emplace(k, &m);  // the derived class's entry comes first and stays
  std::vector<const Member*> out;
  for (auto& [k, m] : all) out.push_back(m);
  return out;
}

bool ClassInfo::derivesFrom(const ClassInfo& other) const {
  for (const ClassInfo* c = this; c; c = c->parent_)
    if (c == &other) return true;
  return false;
}

void ClassInfo::add(Member m) {
  std::string key = varKey(m.name);
  members_[key] = std::move(m);
}

// ---- conversions ----

namespace objconv {
Value toValue(bool v) { return Value::logical(v); }
Value toValue(const std::string& v) { return Value::character(v); }
Value toValue(double v) { return Value::number(v); }
Value toValue(int v) { return Value::number(v, 10, 0); }
Value toValue(int64_t v) { return Value::number(double(v), 20, 0); }
Value toValue(const Value& v) { return v; }
Value toValue(const std::shared_ptr<Object>& v) { return Value::object(v); }

namespace {
[[noreturn]] void mismatch() { throw Error::of(err::DataTypeMismatch); }
}  // namespace

void fromValue(const Value& v, bool& out) {
  if (v.kind() != Kind::Logical || v.isNull()) mismatch();
  out = v.asBool();
}
void fromValue(const Value& v, std::string& out) {
  if (!v.isText() || v.isNull()) mismatch();
  out = v.str();
}
void fromValue(const Value& v, double& out) {
  if (!v.isNumeric() || v.isNull()) mismatch();
  out = v.toDouble();
}
void fromValue(const Value& v, int& out) {
  if (!v.isNumeric() || v.isNull()) mismatch();
  double d = v.toDouble();
  if (!(std::fabs(d) < 2147483648.0)) throw Error::of(err::NumericOverflow);
  out = int(d);
}
void fromValue(const Value& v, int64_t& out) {
  if (!v.isNumeric() || v.isNull()) mismatch();
  double d = v.toDouble();
  if (!(std::fabs(d) < 9.2e18)) throw Error::of(err::NumericOverflow);
  out = int64_t(d);
}
void fromValue(const Value& v, Value& out) { out = v; }
void fromValue(const Value& v, std::shared_ptr<Object>& out) {
  if (v.kind() != Kind::Object) mismatch();
  out = v.obj();
}
}  // namespace objconv

// ---- Object ----

const ClassInfo& Object::staticClassInfo() {
  static const ClassInfo ci("Custom", nullptr);
  return ci;
}

const ClassInfo& EmptyObject::staticClassInfo() {
  static const ClassInfo ci("Empty", nullptr);
  return ci;
}

const Object::Added* Object::added(std::string_view name) const {
  for (const auto& a : added_)
    if (sameName(a.name, name)) return &a;
  return nullptr;
}

MemberKind Object::memberKind(std::string_view name) const {
  if (const Member* m = classInfo().find(name)) return m->kind;
  return added(name) ? MemberKind::Property : MemberKind::None;
}

char Object::propertyType(std::string_view name) const {
  if (!hasProperty(name)) return 'U';
  return typeLetter(get(name));
}

Value Object::get(std::string_view name) const {
  if (const Member* m = classInfo().find(name)) {
    if (m->kind == MemberKind::Property) return m->get(*this);
  } else if (const Added* a = added(name)) {
    return a->array ? a->array->at(1) : a->value;
  }
  throw Error::of(err::PropertyNotFound, upper(name));
}

void Object::setDirect(std::string_view name, const Value& v) {
  if (const Member* m = classInfo().find(name)) {
    if (m->kind != MemberKind::Property) throw Error::of(err::PropertyNotFound, upper(name));
    if (!m->set) throw Error::of(err::PropertyReadOnly, upper(name));
    m->set(*this, v);
    return;
  }
  for (auto& a : added_)
    if (sameName(a.name, name)) {
      if (a.array)
        a.array->fill(v);
      else
        a.value = v;
      return;
    }
  throw Error::of(err::PropertyNotFound, upper(name));
}

Array* Object::arrayProperty(std::string_view name) {
  if (const Member* m = classInfo().find(name)) return m->array ? m->array(*this) : nullptr;
  for (auto& a : added_)
    if (sameName(a.name, name)) return a.array.get();
  return nullptr;
}

Array& Object::array(std::string_view name) {
  if (!hasProperty(name)) throw Error::of(err::PropertyNotFound, upper(name));
  Array* a = arrayProperty(name);
  if (!a) throw Error::of(err::ArrayNotFound, upper(name));
  return *a;
}

bool Object::addArrayProperty(std::string_view name, size_t rows, size_t cols) {
  if (!validVarName(name)) throw Error::of(err::SyntaxError);
  if (const Member* m = classInfo().find(name)) {
    if (!m->array) throw Error::of(err::ArrayNotFound, upper(name));
    m->array(*this)->redimension(rows, cols);
    return true;
  }
  for (auto& a : added_)
    if (sameName(a.name, name)) {
      if (a.array)
        a.array->redimension(rows, cols);
      else
        a.array = std::make_shared<Array>(rows, cols);
      a.value = Value();
      return true;
    }
  added_.push_back({std::string(name), Value(), std::make_shared<Array>(rows, cols)});
  return true;
}

void Object::set(std::string_view name, const Value& v) {
  std::string key = varKey(name);
  bool running = std::find(inAssign_.begin(), inAssign_.end(), key) != inAssign_.end();
  const Member* hook = running ? nullptr : classInfo().find(key + "_assign");
  if (hook && hook->kind == MemberKind::Method) {
    if (!hasProperty(name)) throw Error::of(err::PropertyNotFound, upper(name));
    inAssign_.push_back(key);
    struct Pop {
      std::vector<std::string>& v;
      ~Pop() { v.pop_back(); }
    } pop{inAssign_};
    std::vector<Value> args{v};
    hook->call(*this, args);
    return;
  }
  setDirect(name, v);
}

Value Object::call(std::string_view name, std::vector<Value> args) {
  const Member* m = classInfo().find(name);
  if (!m || m->kind != MemberKind::Method) throw Error::of(err::UnknownMember, upper(name));
  return m->call(*this, args);
}

bool Object::addProperty(std::string_view name, Value v) {
  if (!validVarName(name)) throw Error::of(err::SyntaxError);
  if (classInfo().find(name)) {
    set(name, v);
    return true;
  }
  for (auto& a : added_)
    if (sameName(a.name, name)) {
      if (a.array)
        a.array->fill(v);
      else
        a.value = std::move(v);
      return true;
    }
  added_.push_back({std::string(name), std::move(v), nullptr});
  return true;
}

bool Object::removeProperty(std::string_view name) {
  for (auto it = added_.begin(); it != added_.end(); ++it)
    if (sameName(it->name, name)) {
      added_.erase(it);
      return true;
    }
  return false;
}

std::vector<std::string> Object::memberNames(bool withMethods) const {
  std::vector<std::string> out;
  for (const Member* m : classInfo().members())
    if (m->kind == MemberKind::Property || withMethods) out.push_back(upper(m->name));
  for (const auto& a : added_) out.push_back(upper(a.name));
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

Value propertyValue(const Object* o, std::string_view name) {
  try {
    if (o && o->hasProperty(name)) return o->get(name);
  } catch (const std::exception&) {
  }
  return Value::null();
}

std::shared_ptr<Object> propertyObject(const Object* o, std::string_view name) {
  if (!o || !o->hasProperty(name)) return nullptr;
  Value v = o->get(name);
  return v.kind() == Kind::Object ? v.obj() : nullptr;
}

// ---- registry ----

namespace {
struct Registry {
  std::map<std::string, ObjectFactory> classes;
  std::map<std::string, Routine> routines;
};
Registry& registry() {
  static Registry r;
  return r;
}

std::string routineKey(std::string_view name) {
  std::string k = varKey(name);
  for (const char* ext : {".prg", ".fxp", ".app"}) {
    size_t n = std::char_traits<char>::length(ext);
    if (k.size() > n && k.compare(k.size() - n, n, ext) == 0) {
      k.resize(k.size() - n);
      break;
    }
  }
  return k;
}
}  // namespace

void registerClass(std::string name, ObjectFactory make) { registry().classes[varKey(name)] = std::move(make); }

bool classRegistered(std::string_view name) {
  return varKey(name) == "empty" || registry().classes.count(varKey(name)) > 0;
}

std::shared_ptr<Object> createObject(std::string_view name) {
  std::string key = varKey(name);
  auto& r = registry();
  auto it = r.classes.find(key);
  if (it != r.classes.end()) return it->second();
  if (key == "empty") return std::make_shared<EmptyObject>();
  throw Error::of(err::ClassNotFound, upper(name));
}

void registerRoutine(std::string name, Routine fn) { registry().routines[routineKey(name)] = std::move(fn); }

bool routineRegistered(std::string_view name) { return registry().routines.count(routineKey(name)) > 0; }

Value callRoutine(std::string_view name, std::vector<Value> args) {
  auto& r = registry();
  auto it = r.routines.find(routineKey(name));
  if (it == r.routines.end()) throw Error::of(err::FileNotFound, routineKey(name) + ".prg");
  return it->second(args);
}

}  // namespace xb
