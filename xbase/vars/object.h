// xb::Object: an object whose members can be reached by name — from stored
// expressions, "has a member named X" checks, names held in data. Each class
// keeps one static member table (name -> property accessor or method), built
// once; an object may also carry properties added at run time (a property bag,
// ADDPROPERTY). Setting a property by name calls its `<property>_assign`
// method when the class has one; the hook stores the value itself (with set()
// again, which inside the hook stores directly).
//
// Declaring a class takes a few lines:
//
//   class startapp : public xb::Object {          // header
//    public:
//     bool lsql = false;
//     std::string caktfirma;
//     XB_OBJECT_CLASS();
//   };
//   XB_DEFINE_CLASS(startapp, xb::Object, c) {     // source file
//     c.prop("lsql", &startapp::lsql).prop("caktfirma", &startapp::caktfirma);
//   }
//
// Classes and routines that code may name from data are registered with
// registerClass / registerRoutine; nothing unregistered can be created or run.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "xbase/value/error.h"
#include "xbase/value/value.h"
#include "xbase/vars/array.h"

namespace xb {

class Object;

enum class MemberKind { None, Property, Method };

struct Member {
  std::string name;  // as declared; looked up case-insensitively
  MemberKind kind = MemberKind::Property;
  std::function<Value(const Object&)> get;                        // property
  std::function<void(Object&, const Value&)> set;                 // property; empty = read-only
  std::function<Value(Object&, std::vector<Value>&)> call;        // method
  std::function<Array*(const Object&)> array;                     // set for an array property
};

// The member table of one class, with its parent's members inherited; a
// member of the same name overrides the parent's.
class ClassInfo {
 public:
  ClassInfo(std::string name, const ClassInfo* parent) : name_(std::move(name)), parent_(parent) {}
  const std::string& name() const { return name_; }
  const ClassInfo* parent() const { return parent_; }
  // The member of `name` (case ignored), own or inherited; nullptr when none.
  const Member* find(std::string_view name) const;
  // Own and inherited members, each name once.
  std::vector<const Member*> members() const;
  // True when this class is `other` or derives from it.
  bool derivesFrom(const ClassInfo& other) const;
  void add(Member m);

 private:
  std::string name_;
  const ClassInfo* parent_;
  std::map<std::string, Member> members_;  // by lower-case name
};

// Conversions between C++ member types and values. A value of another type
// raises error 9 (data type mismatch).
namespace objconv {
Value toValue(bool v);
Value toValue(const std::string& v);
Value toValue(double v);
Value toValue(int v);
Value toValue(int64_t v);
Value toValue(const Value& v);
Value toValue(const std::shared_ptr<Object>& v);
void fromValue(const Value& v, bool& out);
void fromValue(const Value& v, std::string& out);
void fromValue(const Value& v, double& out);
void fromValue(const Value& v, int& out);
void fromValue(const Value& v, int64_t& out);
void fromValue(const Value& v, Value& out);
void fromValue(const Value& v, std::shared_ptr<Object>& out);
}  // namespace objconv

// Fills a ClassInfo for class T.
template <class T>
class ClassBuilder {
 public:
  explicit ClassBuilder(ClassInfo& ci) : ci_(ci) {}

  // A property stored in a data member of T.
  template <class F>
  ClassBuilder& prop(std::string name, F T::*field) {
    Member m;
    m.name = std::move(name);
    m.get = [field](const Object& o) { return objconv::toValue(static_cast<const T&>(o).*field); };
    m.set = [field](Object& o, const Value& v) { objconv::fromValue(v, static_cast<T&>(o).*field); };
    ci_.add(std::move(m));
    return *this;
  }
  // An array property stored in a data member (the error array of a
  // connection, for one). Reading it by name gives its first element;
  // assigning a value by name sets every element.
  ClassBuilder& prop(std::string name, Array T::*field) {
    Member m;
    m.name = std::move(name);
    m.array = [field](const Object& o) { return &(const_cast<T&>(static_cast<const T&>(o)).*field); };
    m.get = [field](const Object& o) { return (static_cast<const T&>(o).*field).at(1); };
    m.set = [field](Object& o, const Value& v) { (static_cast<T&>(o).*field).fill(v); };
    ci_.add(std::move(m));
    return *this;
  }
  // A read-only property stored in a data member.
  template <class F>
  ClassBuilder& readOnly(std::string name, F T::*field) {
    Member m;
    m.name = std::move(name);
    m.get = [field](const Object& o) { return objconv::toValue(static_cast<const T&>(o).*field); };
    ci_.add(std::move(m));
    return *this;
  }
  // A property with its own getter and setter (no setter: read-only).
  ClassBuilder& prop(std::string name, std::function<Value(const T&)> get, std::function<void(T&, const Value&)> set = {}) {
    Member m;
    m.name = std::move(name);
    m.get = [get](const Object& o) { return get(static_cast<const T&>(o)); };
    if (set) m.set = [set](Object& o, const Value& v) { set(static_cast<T&>(o), v); };
    ci_.add(std::move(m));
    return *this;
  }
  // A method taking the call's arguments. An `<property>_assign` method is the
  // assignment hook of that property: it receives the new value as args[0].
  ClassBuilder& method(std::string name, std::function<Value(T&, std::vector<Value>&)> fn) {
    Member m;
    m.name = std::move(name);
    m.kind = MemberKind::Method;
    m.call = [fn](Object& o, std::vector<Value>& args) { return fn(static_cast<T&>(o), args); };
    ci_.add(std::move(m));
    return *this;
  }
  // A method returning true or false (the system's methods report so).
  ClassBuilder& method(std::string name, bool (T::*fn)()) {
    return method(std::move(name), [fn](T& o, std::vector<Value>&) { return Value::logical((o.*fn)()); });
  }

 private:
  ClassInfo& ci_;
};

class Object : public std::enable_shared_from_this<Object> {
 public:
  Object() = default;
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  static const ClassInfo& staticClassInfo();  // the base class "Custom": no members of its own
  virtual const ClassInfo& classInfo() const { return staticClassInfo(); }
  const std::string& className() const { return classInfo().name(); }

  // Members by name (case ignored): the class table, then added properties.
  MemberKind memberKind(std::string_view name) const;
  bool hasMember(std::string_view name) const { return memberKind(name) != MemberKind::None; }
  bool hasProperty(std::string_view name) const { return memberKind(name) == MemberKind::Property; }
  bool hasMethod(std::string_view name) const { return memberKind(name) == MemberKind::Method; }
  // TYPE("obj.name"): the type letter of the property's value; 'U' when the
  // object has no such property.
  char propertyType(std::string_view name) const;
  // The property has the type `letter` ('C', 'N', 'L', 'D', 'T', 'Y', 'O', ...).
  bool hasProperty(std::string_view name, char letter) const { return propertyType(name) == letter; }

  // The property's value; error 1734 when there is no such property.
  Value get(std::string_view name) const;
  // Sets a property: through its `_assign` hook when the class has one (not
  // while that hook runs for this property), else stored. Errors: 1734 no
  // such property, 1743 read-only, 9 a value the member's C++ type cannot hold;
  // on an error the property keeps its value.
  void set(std::string_view name, const Value& v);
  // Stores without calling a hook.
  void setDirect(std::string_view name, const Value& v);
  // The array of an array property; nullptr when the property is not an array.
  Array* arrayProperty(std::string_view name);
  // As arrayProperty, with error 1734 for no such property, 232 for a scalar.
  Array& array(std::string_view name);

  // Calls a method; error 1925 when the object has no method of that name.
  Value call(std::string_view name, std::vector<Value> args = {});

  // ADDPROPERTY: adds a run-time property (or sets it when it exists).
  // Error 10 for an invalid name. Returns true, as ADDPROPERTY does.
  bool addProperty(std::string_view name, Value v = Value());
  // ADDPROPERTY(o, "name[rows, cols]"): a run-time array property of .F.
  // elements (cols 0: one dimension); an existing run-time property of that
  // name becomes the array.
  bool addArrayProperty(std::string_view name, size_t rows, size_t cols = 0);
  // REMOVEPROPERTY of a run-time property; false when there is none.
  bool removeProperty(std::string_view name);

  // AMEMBERS: the names of the properties (with `withMethods`, methods too),
  // upper case, sorted.
  std::vector<std::string> memberNames(bool withMethods = false) const;

 private:
  struct Added {
    std::string name;
    Value value;
    std::shared_ptr<Array> array;
  };
  const Added* added(std::string_view name) const;
  std::vector<Added> added_;
  std::vector<std::string> inAssign_;  // properties whose hook is running
};

// A property bag: an object with no members of its own (class "Empty").
class EmptyObject : public Object {
 public:
  static const ClassInfo& staticClassInfo();
  const ClassInfo& classInfo() const override { return staticClassInfo(); }
};

// Builds a class's table once.
template <class T>
ClassInfo buildClass(std::string name, const ClassInfo* parent, void (*fill)(ClassBuilder<T>&)) {
  ClassInfo ci(std::move(name), parent);
  ClassBuilder<T> b(ci);
  fill(b);
  return ci;
}

// Registry of classes and routines that may be named from data (NEWOBJECT,
// DO (name)). Process-wide: the code that exists is the same for every run.
using ObjectFactory = std::function<std::shared_ptr<Object>()>;
using Routine = std::function<Value(std::vector<Value>&)>;

void registerClass(std::string name, ObjectFactory make);
template <class T>
void registerClass(std::string name) {
  registerClass(std::move(name), [] { return std::static_pointer_cast<Object>(std::make_shared<T>()); });
}
bool classRegistered(std::string_view name);
// A new object of the registered class `name` (case ignored; "Empty" always
// exists). Error 1733 for any other name; nothing is created.
std::shared_ptr<Object> createObject(std::string_view name);

void registerRoutine(std::string name, Routine fn);
bool routineRegistered(std::string_view name);
// Runs the registered routine `name` (case ignored, a ".prg"/".fxp" ending
// ignored). Error 1 ("File 'name.prg' does not exist.") for an unknown name;
// nothing runs.
Value callRoutine(std::string_view name, std::vector<Value> args = {});

}  // namespace xb

// In the class body: declares the class's member table.
#define XB_OBJECT_CLASS()                                                   \
  static const ::xb::ClassInfo& staticClassInfo();                          \
  const ::xb::ClassInfo& classInfo() const override { return staticClassInfo(); }

// In a source file, followed by the body that fills the table through `b`.
// `Class` is the class's unqualified name in the current namespace.
#define XB_DEFINE_CLASS(Class, Parent, b)                                                                   \
  static void xbFillMembers_##Class(::xb::ClassBuilder<Class>& b);                                          \
  const ::xb::ClassInfo& Class::staticClassInfo() {                                                         \
    static const ::xb::ClassInfo ci = ::xb::buildClass<Class>(#Class, &Parent::staticClassInfo(), &xbFillMembers_##Class); \
    return ci;                                                                                              \
  }                                                                                                         \
  static void xbFillMembers_##Class([[maybe_unused]] ::xb::ClassBuilder<Class>& b)
