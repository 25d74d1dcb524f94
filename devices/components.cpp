/*
 * Plays the part of receipt printers, scanners and other devices without touching hardware: a
 * method notes its call in `steps`, then takes its outcome from a DeviceScript. Most properties
 * live in a name-to-value map behind the class tables, and device results are stored there without
 * a step, so journal() shows what the caller did. In the second half, a class library must be
 * loaded before newDeviceObject can make a class from it. Scripts, makers and the list of loaded
 * libraries are shared by the whole process.
 */
#include "devices/components.h"

#include <set>

#include "xbase/data/session.h"
#include "xbase/text/dates.h"
#include "xbase/text/strings.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

std::map<std::string, DeviceScript>& scripts() {
  static std::map<std::string, DeviceScript> s;
  return s;
}

Value N() { return Value::number(0); }
Value C() { return Value::character(""); }
Value L() { return Value::logical(false); }

std::string shortText(const Value& v) {
  switch (v.kind()) {
    case xb::Kind::Character:
    case xb::Kind::Memo:
      return "'" + v.str() + "'";
    case xb::Kind::Logical:
      return v.asBool() ? ".T." : ".F.";
    case xb::Kind::Numeric:
    case xb::Kind::Integer:
    case xb::Kind::Currency:
    {
      // to_string writes six decimals. Zeros go first, then a bare point: 12.500000 becomes 12.5,
      // and 100.000000 becomes 100. and then 100. The point stops the loop before it can eat the
      // zeros of 100 itself.
      std::string t = std::to_string(v.toDouble());
      while (t.size() > 1 && t.back() == '0') t.pop_back();
      if (!t.empty() && t.back() == '.') t.pop_back();
      return t;
    }
    default:
      return v.isNull() ? ".NULL." : "?";
  }
}

// Properties stored in the component, each with its default.
template <class T>
void props(xb::ClassBuilder<T>& b, std::initializer_list<std::pair<const char*, Value>> list) {
  for (const auto& [n, d] : list) {
    // The accessors outlive this list, so they capture their own copies of the name and default.
    std::string name = n;
    Value def = d;
    b.prop(
        name,
        std::function<Value(const T&)>([name, def](const T& o) {
          // The default is supplied on reading and is not stored. A plain Null counts as unset,
          // while a null of another kind is returned as it is.
          Value v = o.DeviceComponent::value(name);
          return v.isNull() && v.kind() == xb::Kind::Null ? def : v;
        }),
        std::function<void(T&, const Value&)>([name](T& o, const Value& v) { o.store(name, v); }));
  }
}

// Calls that only record and answer true.
template <class T>
void plainCalls(xb::ClassBuilder<T>& b, std::initializer_list<const char*> names) {
  // These calls do not consult the script, so they answer true even when its ok is false.
  for (const char* n : names) {
    std::string name = n;
    b.method(name, [name](T& o, std::vector<Value>& a) {
      o.record(name, a);
      return Value::logical(true);
    });
  }
}

// The array behind an initializer_list lives only as long as the list object first initialised
// with it. At namespace scope that lasts for the whole program; a list built inside a function and
// returned would dangle.
const std::initializer_list<std::pair<const char*, Value>> kSaleValues = {
    {"n_karta", N()}, {"n_sek", N()}, {"n_cena0", N()}, {"n_cena1", N()}, {"n_cena2", N()},
    {"n_dan1", N()}, {"n_dan2", N()}, {"n_cbdphbezzlavy", N()}, {"n_zlavacel", N()}, {"n_zlavaperc", N()},
    {"n_vratit", N()}, {"n_prijate", N()}, {"n_prijate2", N()}};

}  // namespace

// Creates a default script on the first request for a class. Map entries do not move, so a held
// reference stays good until resetDeviceScripts clears the map.
DeviceScript& deviceScript(const std::string& className) { return scripts()[xb::lower(className)]; }
void resetDeviceScripts() { scripts().clear(); }

std::vector<std::string> DeviceComponent::journal() const {
  std::vector<std::string> out;
  for (const DeviceStep& s : steps) {
    if (!s.call) {
      out.push_back("set " + s.name + "=" + (s.values.empty() ? std::string() : shortText(s.values[0])));
      continue;
    }
    std::string a;
    // shortText gives two quotes even for an empty text, so an empty `a` can only mean the first
    // argument. A result looks like call tlacfis('A1',12.5,.T.).
    for (const Value& v : s.values) a += (a.empty() ? "" : ",") + shortText(v);
    out.push_back("call " + s.name + "(" + a + ")");
  }
  return out;
}

std::vector<std::string> DeviceComponent::calls() const {
  std::vector<std::string> out;
  for (const DeviceStep& s : steps)
    if (s.call) out.push_back(s.name);
  return out;
}

Value DeviceComponent::value(const std::string& name) const {
  auto it = values_.find(xb::lower(name));
  if (it != values_.end()) return it->second;
  return Value();  // never set: the member table gives the default
}

// Keys are lower case, so n_karta and N_KARTA share one value. Pass false for `record` when
// storing what the device reports back; otherwise the journal would list it as a setting made by
// the caller.
void DeviceComponent::store(const std::string& name, const Value& v, bool record) {
  values_[xb::lower(name)] = v;
  if (record) steps.push_back({false, xb::lower(name), {v}});
}

void DeviceComponent::record(const std::string& name, const std::vector<Value>& args) {
  steps.push_back({true, xb::lower(name), args});
}

// ---- prints ----

bool efox::tlacfis(const std::vector<Value>& args) {
  // Noted before the script is asked, so a failed print is in the journal as well. A failure
  // leaves info_c_doklad at its earlier value.
  record("tlacfis", args);
  if (!script().ok) return false;
  store("info_c_doklad", Value::character(script().receipt), false);
  return true;
}

bool efox::tlacnonfiskal(const std::vector<Value>& args) {
  record("tlacnonfiskal", args);
  return script().ok;
}

bool fmvaros2000::tlacfis(const std::vector<Value>& args) {
  record("tlacfis", args);
  if (!script().ok) return false;
  store("info_c_doklad", Value::character(script().receipt), false);
  return true;
}

bool dozez::tlacfis() {
  record("tlacfis");
  const DeviceScript& s = script();
  // Unlike the efox print, a failure here clears the receipt number, uid and okp, so those of the
  // previous sale do not linger. paragon and id_dl change only when the script supplies them.
  store(receiptProperty(), Value::character(s.ok ? s.receipt : std::string()), false);
  store("uid", Value::character(s.ok ? s.uid : std::string()), false);
  store("okp", Value::character(s.ok ? s.okp : std::string()), false);
  if (s.ok && !s.paragon.empty()) store("paragon", Value::character(s.paragon), false);
  if (s.ok && !s.id_dl.empty()) store("id_dl", Value::character(s.id_dl), false);
  // Success needs a receipt number too: with ok true and an empty receipt, uid and okp are stored
  // but the answer is false.
  return s.ok && !s.receipt.empty();
}

bool dozez::tlacnonfiskal(const std::vector<Value>& args) {
  record("tlacnonfiskal", args);
  return script().ok;
}

bool eet::eetsend() {
  record("eetsend");
  const DeviceScript& s = script();
  // A failed send clears fik and bkp but still stores the time, so a filled cdatcaszulu does not
  // show that the send worked.
  store("fik", Value::character(s.ok ? s.fik : std::string()), false);
  store("bkp", Value::character(s.ok ? s.bkp : std::string()), false);
  // The time of the sale as UTC text: the runtime's clock is local wall time.
  store("cdatcaszulu", Value::character(xb::ttoc(xb::now(), 3)), false);
  return s.ok;
}

void snimac::inicializacia() {
  record("inicializacia");
  // The outcome goes out through the variable `c`: 1 means the port is taken, and a free port
  // leaves `c` as the caller set it. The table method answers true in both cases.
  if (script().portFree) return;
  if (xb::Variable* c = xb::vars().find("c")) c->value = Value::number(1);
}

// Assigns by name so that the ean setter runs and calls onEan; store() would save the code without
// calling the handler.
void snimac::read(const std::string& code) { set("ean", Value::character(code)); }

bool uniand::send_docs() {
  record("send_docs");
  return script().ok;
}

void uniand::get_eans() {
  record("get_eans");
  xb::Cursor* c = xb::session().cursor("doplean");
  if (!c) return;
  // A row gives ean, skl_cislo and colorname by position, and further entries are ignored. Empty
  // texts and columns the cursor lacks are skipped, so {"123", "", "red"} adds one record with ean
  // and colorname filled and skl_cislo blank. The script's ok plays no part.
  for (const auto& row : script().eans) {
    c->appendBlank();
    const char* fields[] = {"ean", "skl_cislo", "colorname"};
    for (size_t i = 0; i < row.size() && i < 3; ++i)
      if (c->fieldIndex(fields[i]) >= 0 && !row[i].empty()) c->replace(fields[i], Value::character(row[i]));
  }
}

// ---- member tables ----

XB_DEFINE_CLASS(DeviceComponent, xb::Object, b) {}

XB_DEFINE_CLASS(efox, DeviceComponent, b) {
  props(b, kSaleValues);
  props(b, {{"n_centvyr", N()},
            {"uhrada", N()},
            {"text_header", C()},
            {"cpayterm_cust", C()},
            {"povoltep", L()},
            {"crektext1", C()},
            {"crektext2", C()},
            {"info_c_doklad", C()},
            // The FT4000's own.
            {"luver", L()}});
  b.method("stav_zasuvky", [](efox& o, std::vector<Value>& a) {
    int s = a.empty() ? xb::session().id() : int(a[0].toDouble());
    return Value::logical(o.stav_zasuvky(s));
  });
  b.method("tlacfis", [](efox& o, std::vector<Value>& a) { return Value::logical(o.tlacfis(a)); });
  b.method("tlacnonfiskal", [](efox& o, std::vector<Value>& a) { return Value::logical(o.tlacnonfiskal(a)); });
  // Reads the receipt number whatever ok says, so it can bring back a number after a tlacfis that
  // failed.
  b.method("zisti_info_c_doklad", [](efox& o, std::vector<Value>& a) {
    o.record("zisti_info_c_doklad", a);
    o.store("info_c_doklad", Value::character(o.script().receipt), false);
    return Value::logical(true);
  });
  plainCalls(b, {"kopia_doklad", "otvor_zasuvku", "display_text", "display_xy"});
}
XB_DEFINE_CLASS(efox_tcp, efox, b) { props(b, {{"fiser_tcp", C()}, {"fiser_port", N()}}); }
XB_DEFINE_CLASS(ft4000, efox, b) {
  b.method("info_read", [](ft4000& o, std::vector<Value>& a) {
    o.record("info_read", a);
    o.store("info_c_doklad", Value::character(o.script().receipt), false);
    return Value::logical(true);
  });
  plainCalls(b, {"kopia_dokladu"});
}

XB_DEFINE_CLASS(fmvaros2000, DeviceComponent, b) {
  props(b, kSaleValues);
  props(b, {{"luver", L()}, {"info_c_doklad", C()}});
  b.method("tlacfis", [](fmvaros2000& o, std::vector<Value>& a) { return Value::logical(o.tlacfis(a)); });
  b.method("info_read", [](fmvaros2000& o, std::vector<Value>& a) {
    o.record("info_read", a);
    o.store("info_c_doklad", Value::character(o.script().receipt), false);
    return Value::logical(true);
  });
  plainCalls(b, {"kopia_doklad", "kopia_dokladu", "otvor_zasuvku", "display_text"});
}
XB_DEFINE_CLASS(fmvaros3000, fmvaros2000, b) {}

XB_DEFINE_CLASS(dozez, DeviceComponent, b) {
  // These are bound to C++ members, so setting them bypasses store() and leaves no step in the
  // journal.
  b.prop("x_karta", &dozez::x_karta)
      .prop("x_sek", &dozez::x_sek)
      .prop("x_hot", &dozez::x_hot)
      .prop("x_centvyr", &dozez::x_centvyr)
      .prop("x_vklad", &dozez::x_vklad)
      .prop("x_vyber", &dozez::x_vyber)
      .prop("x_faktury", &dozez::x_faktury)
      .prop("x_trzba", &dozez::x_trzba)
      .prop("x_refund", &dozez::x_refund)
      .prop("x_zasuvka_ps", &dozez::x_zasuvka_ps)
      .prop("x_zasuvka_ks", &dozez::x_zasuvka_ks)
      .prop("llenzasuvka", &dozez::llenzasuvka)
      .prop("lnoterm", &dozez::lnoterm)
      .method("x_datastate", &dozez::x_datastate);
  props(b, kSaleValues);
  // Similar names such as n_celkomsdph and ncelkomsdph, or n_prijate and nprijate, are separate
  // keys: setting one does not change the other.
  props(b, {{"n_celkomsdph", N()},     {"ncelkomsdph", N()},   {"n_celkombezzlavy", N()},
            {"n_celkombezzlsdph", N()}, {"n_zlavasdph", N()},   {"n_zlavavp", N()},
            {"nprijate", N()},          {"ncopies", N()},       {"paragon", C()},
            {"cislo_dokladu", C()},     {"cdoklad", C()},       {"uid_ret", C()},
            {"uid", C()},               {"okp", C()},           {"cpayterm_cust", C()},
            {"text_header", C()},       {"odb_nazov", C()},     {"odb_ulica", C()},
            {"odb_mesto", C()},         {"odb_psc", C()},       {"odb_ico", C()},
            {"odb_dic", C()},           {"odb_drc", C()},       {"crektext1", C()},
            {"crektext2", C()},         {"id_dl", C()},         {"fispro_type", N()}});
  b.method("tlacfis", [](dozez& o, std::vector<Value>&) { return Value::logical(o.tlacfis()); });
  b.method("tlacnonfiskal", [](dozez& o, std::vector<Value>& a) { return Value::logical(o.tlacnonfiskal(a)); });
  plainCalls(b, {"kopia_doklad", "opis_doklad", "otvor_zasuvku", "display_text", "display_xy"});
}
// These four add nothing to the table, so whatever is registered for dozez reaches them all.
XB_DEFINE_CLASS(llarik, dozez, b) {}
XB_DEFINE_CLASS(eefox, dozez, b) {}
XB_DEFINE_CLASS(fiskalpro, dozez, b) {}
XB_DEFINE_CLASS(euro, dozez, b) {}

XB_DEFINE_CLASS(eet, DeviceComponent, b) {
  props(b, {{"cert_subor", C()}, {"cert_heslo", C()}, {"id_prevadzky", C()}, {"c_doklad", C()}, {"n_cena0", N()},
            {"n_cena1", N()},    {"n_cena2", N()},    {"n_cena3", N()},      {"n_dan1", N()},   {"n_dan2", N()},
            {"n_dan3", N()},     {"fik", C()},        {"bkp", C()},          {"cdatcaszulu", C()}});
  b.method("eetsend", [](eet& o, std::vector<Value>&) { return Value::logical(o.eetsend()); });
}

XB_DEFINE_CLASS(snimac, DeviceComponent, b) {
  props(b, {{"komunikacny_port", N()}, {"spust", L()}, {"lmessage", L()}, {"Visible", L()}});
  b.prop(
      "ean", std::function<Value(const snimac&)>([](const snimac& o) {
        Value v = o.DeviceComponent::value("ean");
        return v.kind() == xb::Kind::Null ? Value::character("") : v;
      }),
      std::function<void(snimac&, const Value&)>([](snimac& o, const Value& v) {
        // Stored before the handler runs, so the handler can already read ean. A value that is not
        // text is stored unchanged, while the handler gets an empty string.
        o.store("ean", v);
        if (o.onEan) o.onEan(v.isText() ? v.str() : std::string());
      }));
  b.method("inicializacia", [](snimac& o, std::vector<Value>&) {
    o.inicializacia();
    return Value::logical(true);
  });
}

XB_DEFINE_CLASS(snimac_vahy, DeviceComponent, b) { props(b, {{"spust", L()}, {"rvmid", C()}}); }

XB_DEFINE_CLASS(uniand, DeviceComponent, b) {
  props(b, {{"doctype", C()},      {"rozvoz", L()},       {"configtype", C()},   {"loginname", C()},
            {"loginpass", C()},    {"apikey", C()},       {"ncenuroven", N()},   {"lenean", N()},
            {"lpartean", L()},     {"location_col", C()}, {"sklad", C()},        {"lsendprint", L()},
            {"llocreg", L()},      {"showprice", L()},    {"requireexpiration", L()}, {"lzakazka", L()},
            {"pskupina", C()},     {"pskupako", C()},     {"lupdate", L()}});
  b.method("send_docs", [](uniand& o, std::vector<Value>&) { return Value::logical(o.send_docs()); });
  b.method("get_eans", [](uniand& o, std::vector<Value>&) {
    o.get_eans();
    return Value::logical(true);
  });
  plainCalls(b, {"send_cards", "send_claims", "send_partners", "send_location", "send_rozv", "delete_eans"});
}
XB_DEFINE_CLASS(android, uniand, b) {}

// No library below lists exdisp, so newDeviceObject does not find it; makeDeviceObject can build
// it directly.
XB_DEFINE_CLASS(exdisp, DeviceComponent, b) {
  props(b, {{"lblok", L()}, {"criadok1", C()}, {"criadok2", C()}});
  plainCalls(b, {"displaytext", "reklama", "stop"});
}

// ---- libraries ----

namespace {

struct Library {
  std::vector<std::string> classes;
};

const std::map<std::string, Library>& libraries() {
  // Write names in lower case here, since lookups lower their input first. The class snimac stands
  // under two libraries, and the library decides which C++ class is made.
  static const std::map<std::string, Library> l = {
      {"alfa", {{"efox", "efox_tcp"}}},
      {"dozez", {{"fiskalpro", "llarik", "euro", "eefox"}}},
      {"skl_fm", {{"fmvaros2000", "fmvaros3000", "ft4000"}}},
      {"eetcz", {{"eet"}}},
      {"snimac", {{"snimac"}}},
      {"vahy", {{"snimac"}}},
      {"unitech", {{"uniand", "android"}}},
  };
  return l;
}

std::vector<std::string>& loadedOrder() {
  static std::vector<std::string> l;
  return l;
}
std::map<std::string, int>& loads() {
  static std::map<std::string, int> l;
  return l;
}
std::map<std::string, DeviceMaker>& makers() {
  static std::map<std::string, DeviceMaker> m;
  return m;
}

}  // namespace

// Names are not trimmed here, unlike in loadClassLibrary. Setting an empty maker brings the
// built-in class back, and unloading libraries does not remove makers.
void setDeviceMaker(const std::string& library, const std::string& className, DeviceMaker make) {
  makers()[xb::lower(library) + "/" + xb::lower(className)] = std::move(make);
}

std::shared_ptr<xb::Object> makeDeviceObject(const std::string& library, const std::string& className) {
  std::string lib = xb::lower(library), cls = xb::lower(className);
  // A maker wins over the built-in classes, and what it returns is final, null included.
  if (auto it = makers().find(lib + "/" + cls); it != makers().end() && it->second) return it->second();
  if (cls == "efox") return std::make_shared<efox>();
  if (cls == "efox_tcp") return std::make_shared<efox_tcp>();
  if (cls == "ft4000") return std::make_shared<ft4000>();
  if (cls == "fmvaros2000") return std::make_shared<fmvaros2000>();
  if (cls == "fmvaros3000") return std::make_shared<fmvaros3000>();
  if (cls == "llarik") return std::make_shared<llarik>();
  if (cls == "eefox") return std::make_shared<eefox>();
  if (cls == "fiskalpro") return std::make_shared<fiskalpro>();
  if (cls == "euro") return std::make_shared<euro>();
  if (cls == "eet") return std::make_shared<eet>();
  if (cls == "snimac") return lib == "vahy" ? std::shared_ptr<xb::Object>(std::make_shared<snimac_vahy>())
                                            : std::shared_ptr<xb::Object>(std::make_shared<snimac>());
  if (cls == "uniand") return std::make_shared<uniand>();
  if (cls == "android") return std::make_shared<android>();
  if (cls == "exdisp") return std::make_shared<exdisp>();
  return nullptr;
}

bool loadClassLibrary(const std::string& library) {
  std::string lib = xb::lower(xb::alltrim(library));
  if (!libraries().count(lib)) return false;
  // A repeated load succeeds without a new entry, so loadedOrder has no duplicates and the count
  // stays at 1 until unloadClassLibraries clears it.
  if (classLibraryLoaded(lib)) return true;
  loadedOrder().push_back(lib);
  ++loads()[lib];
  return true;
}

bool classLibraryLoaded(const std::string& library) {
  std::string lib = xb::lower(xb::alltrim(library));
  for (const std::string& l : loadedOrder())
    if (l == lib) return true;
  return false;
}

int classLibraryLoads(const std::string& library) {
  auto it = loads().find(xb::lower(xb::alltrim(library)));
  return it == loads().end() ? 0 : it->second;
}

void unloadClassLibraries() {
  loadedOrder().clear();
  loads().clear();
}

// Searches only loaded libraries. An empty `library` means any of them, and the first in load
// order wins: with vahy loaded before snimac, class snimac gives a snimac_vahy unless a maker is
// set. A named library that is not loaded gives null.
std::shared_ptr<xb::Object> newDeviceObject(const std::string& className, const std::string& library) {
  std::string cls = xb::lower(xb::alltrim(className));
  for (const std::string& lib : loadedOrder()) {
    if (!library.empty() && lib != xb::lower(xb::alltrim(library))) continue;
    // at() finds its entry because loadClassLibrary admits only names present in libraries().
    const Library& l = libraries().at(lib);
    for (const std::string& c : l.classes)
      if (c == cls) return makeDeviceObject(lib, cls);
  }
  return nullptr;
}

}  // namespace trav
