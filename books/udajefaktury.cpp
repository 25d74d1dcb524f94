/*
 * Keeps the header data of one invoice and carries it to and from a public variable named `fa`.
 * create() builds a header and runs Init, which sets the currency through mena_assign and then
 * fixes the starting labels. prevoddopublic puts a filled copy into `fa`; prevodzpublic takes the
 * values back and releases the variable. Both rely on copyProperties, which works by property
 * name. The currency rule reads the installation settings at every call, so its result follows
 * their values at that moment.
 */
#include "books/udajefaktury.h"

#include <vector>

#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

XB_DEFINE_CLASS(udajefaktury, xb::Object, b) {
// The variadic part swallows the default that the text and number lists carry. Fields and table
// come from the same lists, so a name added there becomes both a field and a property.
#define TRAV_FA_REG(n, ...) b.prop(#n, &udajefaktury::n);
#define TRAV_FA_REG1(n) b.prop(#n, &udajefaktury::n);
  TRAV_FA_TEXTS(TRAV_FA_REG)
  TRAV_FA_NUMBERS(TRAV_FA_REG)
  TRAV_FA_FLAGS(TRAV_FA_REG1)
  TRAV_FA_DATES(TRAV_FA_REG1)
#undef TRAV_FA_REG
#undef TRAV_FA_REG1
  b.prop("mena", &udajefaktury::mena);
  b.method("mena_assign", [](udajefaktury& o, std::vector<Value>& a) {
    o.mena_assign(a.empty() ? Value() : a[0]);
    return Value::logical(true);
  });
  b.method("Init", [](udajefaktury& o, std::vector<Value>&) {
    o.Init();
    return Value::logical(true);
  });
  b.method("prevoddopublic", [](udajefaktury& o, std::vector<Value>&) {
    o.prevoddopublic();
    return Value::logical(true);
  });
  b.method("prevodzpublic", [](udajefaktury& o, std::vector<Value>&) {
    o.prevodzpublic();
    return Value::logical(true);
  });
  b.method("vytvorcursorfa", [](udajefaktury& o, std::vector<Value>&) { return Value::logical(o.vytvorcursorfa()); });
}

XB_DEFINE_CLASS(udajeprikazu, xb::Object, b) {
  b.prop("c_predlozil", &udajeprikazu::c_predlozil).prop("c_miesto", &udajeprikazu::c_miesto);
  b.prop("c_rodcislo", &udajeprikazu::c_rodcislo).prop("c_typpr", &udajeprikazu::c_typpr);
  b.prop("c_cislopr", &udajeprikazu::c_cislopr).prop("dsplatnost", &udajeprikazu::dsplatnost);
  b.prop("dvyst", &udajeprikazu::dvyst).prop("ckodbanky", &udajeprikazu::ckodbanky);
  b.prop("cbanka", &udajeprikazu::cbanka).prop("cucet", &udajeprikazu::cucet).prop("cmena", &udajeprikazu::cmena);
  b.prop("ncelkom", &udajeprikazu::ncelkom).prop("ciban", &udajeprikazu::ciban).prop("cbic", &udajeprikazu::cbic);
  b.prop("cswift", &udajeprikazu::cswift);
}

namespace {

std::string settingText(const char* name) { return xb::setting<std::string>(name, std::string()); }
std::string trimmedUpper(const std::string& s) { return xb::upper(xb::alltrim(s)); }

}  // namespace

std::shared_ptr<udajefaktury> udajefaktury::create() {
  auto o = std::make_shared<udajefaktury>();
  o->Init();
  return o;
}

void udajefaktury::Init() {
  // datvyst, datzdpln and datpost are not reset, so a second Init on a used header keeps them.
  for (Value* d : {&datum, &datpotvrd, &dattermin, &datpovol, &datsplat, &obj_ordatum}) *d = Value::date(0);
  poznamka = xb::space(30);
  eur_kkurz = 30.1260;
  std::string emena = settingText("e_mena");
  mena_assign(Value::character(emena));
  std::string home = trimmedUpper(emena);
  // These labels must follow mena_assign, which sets menatl and menakk itself. With e_mena EUR and
  // u_symeur other than T the rule leaves the euro sign in menatl, and this step turns it into
  // EUR.
  if (home == "EUR") {
    menakk = "SKK";
    menatl = "EUR";
  } else if (home == "CZK") {
    menatl = "Kč";
  }
  if (trimmedUpper(settingText("e_region")) == "HU") {
    forma_uhr = "S";
    formauhrady = "csekk";
  }
}

void udajefaktury::mena_assign(const Value& v) {
  // A hook never throws: a value that is no currency code changes nothing.
  if (!v.isText() || v.isNull()) return;
  mena = v.str();
  std::string code = trimmedUpper(mena);
  std::string home = trimmedUpper(settingText("e_mena"));
  std::string symeur = trimmedUpper(settingText("u_symeur"));
  // Two letters decide whether the currency is the home one, so SK and SKK match, and an empty
  // code counts as home too. Example: home EUR, u_symeur G and the text "usd " give code USD,
  // ldevizy true and menatl $, while mena keeps the text as given.
  if (code.empty() || xb::left(code, 2) == xb::left(home, 2)) {
    if (home == "EUR") {
      menatl = symeur == "T" ? "EUR" : "€";
      menakk = trimmedUpper(settingText("u_symskk")) == "T" ? "SKK" : "Sk";
    } else {
      menatl = mena;
      // For region CZ menakk keeps whatever it held before.
      if (trimmedUpper(settingText("e_region")) != "CZ") menakk = symeur == "T" ? "EUR" : "€";
    }
    ldevizy = false;
    return;
  }
  ldevizy = true;
  menatl = mena;
  if (symeur == "G") {
    if (code == "EUR") menatl = "€";
    else if (code == "USD") menatl = "$";
    else if (code == "CZK") menatl = "Kč";
  }
}

void copyProperties(const xb::Object& from, xb::Object& to) {
  auto copyOne = [&](const std::string& name) {
    try {
      to.set(name, from.get(name));
    } catch (const xb::Error&) {
      // A property the target cannot take is left as it is.
    }
  };
  // The currency first: its rule sets the labels, which the source's own
  // labels then overwrite, so the target ends with the source's values.
  if (from.hasProperty("mena")) copyOne("mena");
  for (const std::string& n : from.memberNames(false)) {
    std::string name = xb::lower(n);
    // Assigning mena again here would rerun the rule and replace labels already copied, hence the
    // skip.
    if (name != "mena") copyOne(name);
  }
}

void udajefaktury::prevoddopublic() {
  try {
    if (auto host = host_.lock(); host && host->hasProperty("skl", 'O')) {
      auto skl = host->get("skl").obj();
      // Taken from the form before the copy is filled, so the new value travels into `fa` with the
      // rest. Without a live host or a logical hlcicenasdanou, lpoccsdph stays as it is.
      if (skl && skl->hasProperty("hlcicenasdanou", 'L')) lpoccsdph = skl->get("hlcicenasdanou").asBool();
    }
    auto& vs = xb::vars();
    if (xb::Variable* fa = vs.find("fa"); fa && !fa->isArray() && fa->value.kind() == xb::Kind::Object) vs.release("fa");
    auto copy = create();
    xb::Variable& fa = vs.declarePublic("fa");
    // An `fa` that was an array is not released above, so its array part is dropped before the
    // variable takes the object.
    if (fa.isArray()) fa.array.reset();
    fa.value = Value::object(copy);
    copyProperties(*this, *copy);
  } catch (const xb::Error& e) {
    xb::messageBox(e.text(), 48);
  }
}

void udajefaktury::prevodzpublic() {
  try {
    auto& vs = xb::vars();
    xb::Variable* fa = vs.find("fa");
    if (!fa || fa->isArray() || fa->value.kind() != xb::Kind::Object || !fa->value.obj()) return;
    // This pointer keeps the source header alive by itself, whatever happens to the variable.
    std::shared_ptr<xb::Object> from = fa->value.obj();
    copyProperties(*from, *this);
    vs.release("fa");
  } catch (const xb::Error& e) {
    xb::messageBox(e.text(), 48);
  }
}

bool udajefaktury::vytvorcursorfa() {
  std::string name = xb::alltrim(cursorname);
  if (name.empty()) {
    xb::messageBox("Nie je zadaný názov kurzora faktúry", 48);
    return false;
  }
  int npmfa = 24;
  if (auto app = oapp()) npmfa = int(app->npmfa);
  using xb::dbf::field;
  // In a dbf numeric field the width includes the decimal point, so 14,2 leaves 11 places before
  // it, one of them used by a minus sign.
  std::vector<xb::dbf::FieldDef> f = {
      field("cena_0", 'N', 14, 2),  field("cena_1", 'N', 14, 2),   field("cena_2", 'N', 14, 2),
      field("dan_1", 'N', 14, 2),   field("dan_2", 'N', 14, 2),    field("obj_orig", 'C', 14),
      field("objednavka", 'C', 10), field("ksymbol", 'C', 4),      field("vsymbol", 'C', 14),
      field("faktura", 'C', npmfa), field("dod_list", 'C', 10),    field("banka", 'C', 20),
      field("b_sidlo", 'C', 30),    field("ucet", 'C', 25),        field("b_iban", 'C', 20),
      field("b_bic", 'C', 8),       field("b_swift", 'C', 20),     field("datvyst", 'D', 8),
      field("datsplat", 'D', 8),    field("datzdpln", 'D', 8),     field("formauhrady", 'C', 20),
      field("vystavil", 'C', 20),   field("ldevizy", 'L', 1),      field("druh", 'C', 40),
      field("mnozstvo", 'N', 10, 2), field("jcena", 'N', 10, 2)};
  try {
    xb::session().createCursor(name, f);
    return true;
  } catch (const xb::Error& e) {
    xb::messageBox(e.text(), 48);
    return false;
  }
}

void registerHeaderClasses() {
  xb::registerClass("udajefaktury", [] { return std::static_pointer_cast<xb::Object>(udajefaktury::create()); });
  xb::registerClass<udajeprikazu>("udajeprikazu");
}

}  // namespace trav
