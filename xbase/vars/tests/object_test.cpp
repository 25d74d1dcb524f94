#include <gtest/gtest.h>

#include "xbase/value/runtime.h"
#include "xbase/vars/object.h"
#include "xbase/vars/object_members.h"

using namespace xb;

namespace {

// A host object as the system's classes declare one: fields in the table, a
// computed read-only property, a method and an assignment hook.
class hostapp : public Object {
 public:
  bool lsql = false;
  std::string caktfirma;
  double nteplomer = 0;
  Array aerror_array{1, 7};
  std::vector<double> seen;  // values the hook received
  XB_OBJECT_CLASS();
};

XB_DEFINE_CLASS(hostapp, Object, b) {
  b.prop("lsql", &hostapp::lsql)
      .prop("caktfirma", &hostapp::caktfirma)
      .prop("nteplomer", &hostapp::nteplomer)
      .prop("aerror_array", &hostapp::aerror_array)
      .prop("cupper", [](const hostapp& o) {
        std::string u = o.caktfirma;
        for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
        return Value::character(u);
      })
      .method("nteplomer_assign",
              [](hostapp& o, std::vector<Value>& a) {
                o.seen.push_back(a.at(0).toDouble());
                // The hook keeps the value within 0..100 and stores it itself.
                double d = std::min(100.0, std::max(0.0, a.at(0).toDouble()));
                o.set("nteplomer", Value::number(d));
                return Value::logical(true);
              })
      .method("opendbf", [](hostapp& o, std::vector<Value>& a) { return Value::logical(!a.empty() && o.lsql); });
}

// A derived class adds a member and inherits the table.
class hostform : public hostapp {
 public:
  int retval = 0;
  XB_OBJECT_CLASS();
};
XB_DEFINE_CLASS(hostform, hostapp, b) { b.prop("retval", &hostform::retval); }

// A class whose property cannot be read (a control whose value raises).
class brokenhost : public Object {
 public:
  XB_OBJECT_CLASS();
};
XB_DEFINE_CLASS(brokenhost, Object, b) {
  b.prop("value", [](const brokenhost&) -> Value { throw Error::of(err::PropertyNotFound, "VALUE"); });
}

int errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.number();
  }
  return 0;
}

}  // namespace

TEST(Object, MembersByNameAndType) {
  RuntimeScope scope;
  hostform o;
  EXPECT_EQ(o.className(), "hostform");
  EXPECT_TRUE(o.classInfo().derivesFrom(hostapp::staticClassInfo()));
  EXPECT_TRUE(o.hasMember("LSQL"));
  EXPECT_TRUE(o.hasProperty("caktfirma", 'C'));
  EXPECT_FALSE(o.hasProperty("caktfirma", 'N'));
  EXPECT_TRUE(o.hasProperty("retval", 'N'));
  EXPECT_TRUE(o.hasMethod("opendbf"));
  EXPECT_FALSE(o.hasProperty("opendbf"));
  EXPECT_FALSE(o.hasMember("sqlhndlext"));
  EXPECT_EQ(o.propertyType("sqlhndlext"), 'U');

  o.set("CAktFirma", Value::character("firma01"));
  EXPECT_EQ(o.caktfirma, "firma01");
  EXPECT_EQ(o.get("cupper").str(), "FIRMA01");
  o.set("lsql", Value::logical(true));
  EXPECT_TRUE(o.call("opendbf", {Value::character("druh_skl")}).asBool());

  EXPECT_EQ(errorOf([&] { o.set("lsql", Value::number(1)); }), 9);
  EXPECT_TRUE(o.lsql);  // unchanged after the refused assignment
  EXPECT_EQ(errorOf([&] { o.set("cupper", Value::character("x")); }), 1743);
  EXPECT_EQ(errorOf([&] { o.get("nothere"); }), 1734);
  EXPECT_EQ(errorOf([&] { o.set("nothere", Value()); }), 1734);
  EXPECT_EQ(errorOf([&] { o.call("nothere"); }), 1925);
  EXPECT_EQ(errorOf([&] { o.call("lsql"); }), 1925);
  try {
    o.get("nothere");
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "Property NOTHERE is not found.");
  }
}

TEST(Object, AssignHookRunsForSetByNameAndStoresOnce) {
  RuntimeScope scope;
  hostapp o;
  o.set("nteplomer", Value::number(150));
  EXPECT_EQ(o.seen, (std::vector<double>{150}));  // the hook's own store did not re-enter it
  EXPECT_EQ(o.nteplomer, 100);
  o.set("NTEPLOMER", Value::number(-5));
  EXPECT_EQ(o.nteplomer, 0);
  o.setDirect("nteplomer", Value::number(500));  // a direct store passes the hook by
  EXPECT_EQ(o.seen.size(), 2u);
  EXPECT_EQ(o.nteplomer, 500);
}

TEST(Object, PropertyBagAndMemberListing) {
  RuntimeScope scope;
  auto bag = createObject("empty");
  EXPECT_EQ(bag->className(), "Empty");
  EXPECT_TRUE(bag->memberNames().empty());
  bag->addProperty("zakazka", Value::character("Z1"));
  bag->addProperty("Cena", Value::number(10));
  bag->addProperty("zakazka", Value::character("Z2"));  // again: sets the value
  EXPECT_EQ(bag->get("ZAKAZKA").str(), "Z2");
  EXPECT_TRUE(bag->hasProperty("cena", 'N'));
  EXPECT_EQ(bag->memberNames(), (std::vector<std::string>{"CENA", "ZAKAZKA"}));
  EXPECT_EQ(errorOf([&] { bag->addProperty("1x"); }), 10);
  EXPECT_TRUE(bag->removeProperty("cena"));
  EXPECT_FALSE(bag->hasMember("cena"));

  hostform f;
  f.addProperty("cextra", Value::character("x"));
  EXPECT_EQ(f.memberNames(),
            (std::vector<std::string>{"AERROR_ARRAY", "CAKTFIRMA", "CEXTRA", "CUPPER", "LSQL", "NTEPLOMER", "RETVAL"}));
  EXPECT_EQ(f.memberNames(true).size(), 9u);
}

TEST(Object, ArrayProperties) {
  RuntimeScope scope;
  hostapp o;
  EXPECT_TRUE(o.hasProperty("aerror_array", 'L'));  // TYPE() of an array reads its first element
  o.array("AERROR_ARRAY").at(1, 1) = Value::number(1526);
  EXPECT_EQ(o.aerror_array.at(1, 1).toDouble(), 1526);
  EXPECT_EQ(o.get("aerror_array").toDouble(), 1526);
  o.set("aerror_array", Value::character("x"));  // a value assigned to an array fills it
  EXPECT_EQ(o.aerror_array.at(1, 7).str(), "x");
  EXPECT_EQ(errorOf([&] { o.array("caktfirma"); }), 232);
  EXPECT_EQ(errorOf([&] { o.array("nothere"); }), 1734);
  EXPECT_FALSE(o.arrayProperty("lsql"));

  auto bag = createObject("Empty");
  bag->addArrayProperty("polozky", 2, 3);
  bag->array("polozky").at(2, 3) = Value::number(9);
  EXPECT_EQ(bag->array("polozky").alen(0), 6u);
  bag->addArrayProperty("polozky", 3);  // redimensioned, values kept in row order
  EXPECT_EQ(bag->array("polozky").alen(2), 0u);
  EXPECT_FALSE(bag->array("polozky").at(3).asBool());
  EXPECT_EQ(errorOf([&] { o.addArrayProperty("lsql", 2); }), 232);
}

TEST(Object, RegistryCreatesAndRunsOnlyWhatIsRegistered) {
  RuntimeScope scope;
  registerClass<hostform>("HostForm");
  int runs = 0;
  registerRoutine("s_webshop_test", [&](std::vector<Value>& a) {
    ++runs;
    return Value::number(double(a.size()));
  });
  auto o = createObject("hostform");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->className(), "hostform");
  EXPECT_TRUE(o->hasMember("retval"));
  EXPECT_EQ(callRoutine("S_WEBSHOP_TEST.prg", {Value(), Value()}).toDouble(), 2);
  EXPECT_EQ(runs, 1);

  try {
    createObject("nosuchclass");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 1733);
    EXPECT_EQ(e.text(), "Class definition NOSUCHCLASS is not found.");
  }
  try {
    callRoutine("s_webshop_kr9");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 1);
    EXPECT_EQ(e.text(), "File 's_webshop_kr9.prg' does not exist.");
  }
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(routineRegistered("s_webshop_kr9"));
  EXPECT_TRUE(classRegistered("EMPTY"));
}

TEST(Object, ReadingMembersThatMayBeMissing) {
  RuntimeScope scope;
  auto form = createObject("empty");
  auto box = createObject("empty");
  box->addProperty("value", Value::character("2026"));
  form->addProperty("txtdatum", Value::object(box));
  form->addProperty("cnazov", Value::character("x"));
  auto broken = std::make_shared<brokenhost>();
  form->addProperty("broken", Value::object(broken));

  EXPECT_EQ(propertyObject(form, "TXTDATUM"), box);
  EXPECT_EQ(propertyObject(form, "cnazov"), nullptr);  // a property, but no object
  EXPECT_EQ(propertyObject(form, "nothere"), nullptr);
  EXPECT_EQ(propertyObject(std::shared_ptr<Object>(), "txtdatum"), nullptr);
  EXPECT_EQ(errorOf([&] { propertyObject(broken, "value"); }), 1734);  // the getter's error passes

  EXPECT_EQ(propertyValue(propertyObject(form, "txtdatum"), "value").str(), "2026");
  EXPECT_EQ(propertyValue(form, "nothere").kind(), Kind::Null);
  EXPECT_EQ(propertyValue(static_cast<const Object*>(nullptr), "value").kind(), Kind::Null);
  EXPECT_EQ(propertyValue(broken, "value").kind(), Kind::Null);  // a failing read is a missing one
  hostform f;
  f.caktfirma = "F1";
  EXPECT_EQ(propertyValue(&f, "caktfirma").str(), "F1");
  EXPECT_EQ(propertyValue(&f, "opendbf").kind(), Kind::Null);  // a method is not a property
}
