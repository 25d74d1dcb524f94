/*
 * Copies named properties between an object and a section of an INI file. Both directions work
 * alike: target resolves the object from a dotted path, iniFile picks the file from nkdeuloz and
 * the program's variables, and the listed names are handled one by one. A name that cannot be
 * handled is skipped without stopping the rest, and an object that cannot be found ends the call
 * quietly.
 */
#include "ui/model/rwpropini.h"

#include "frame/routines.h"
#include "ui/model/form.h"
#include "xbase/os/ini.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/vars/vars.h"

namespace ui {

using xb::Value;

namespace {

// Gives nothing for a variable that is missing, an array or not text, so iniFile can tell "not
// set" from "set but empty".
std::optional<std::string> textVar(const std::string& name) {
  xb::Variable* v = xb::vars().find(name);
  if (!v || v->isArray() || !v->value.isText()) return std::nullopt;
  return v->value.str();
}

// The name is read from the application object held in the variable oapp, and only when its
// cusername is a character property.
std::optional<std::string> loginName() {
  xb::Variable* v = xb::vars().find("oapp");
  if (!v || v->isArray() || v->value.kind() != xb::Kind::Object || !v->value.obj()) return std::nullopt;
  const auto& app = v->value.obj();
  if (!app->hasProperty("cusername", 'C')) return std::nullopt;
  return app->get("cusername").str();
}

// An empty folder yields the bare name, with no leading backslash.
std::string inFolder(std::string folder, const std::string& name) {
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return folder + name;
}

std::vector<std::string> names(const std::string& list) {
  std::vector<std::string> out;
  // Empty names, as from a doubled or trailing semicolon, are dropped; zapisprop relies on this
  // when it looks at a name's first character.
  for (auto& n : trav::aretaz(list, ';'))
    if (!n.empty()) out.push_back(n);
  return out;
}

}  // namespace

std::string o_rwpropini::iniFile() const {
  std::string name = xb::alltrim(cmenoini);
  auto mech = textVar("e_mech"), cesta = textVar("e_cesta");
  auto user = loginName();
  // All three must exist before any folder is used, even for the program folder, which needs no
  // login. e_mech is only tested for presence; its value plays no part in the path.
  if (!mech || !cesta || !user) return name;
  switch (nkdeuloz) {
    case 1: {
      std::string login = xb::alltrim(*user);
      if (login.empty()) return name;
      return inFolder(inFolder(inFolder(xb::alltrim(*cesta), "PROFILY"), login), name);
    }
    case 2: return inFolder(xb::alltrim(*cesta), name);
    default: return name;
  }
}

// Walks the path one part at a time: at is the object reached so far, and ctl is the same object
// when it is a control, otherwise null. "this" and "thisform" have their meaning only as the first
// part, "parent" climbs from a control, and any other part must be a property holding an object. A
// part that leads nowhere gives nullptr. The pointer is borrowed, not owned.
xb::Object* o_rwpropini::target(const std::string& cobjekt) {
  std::string path = xb::lower(xb::alltrim(cobjekt));
  if (path.empty()) return form();
  auto parts = trav::aretaz(path, '.');
  xb::Object* at = nullptr;
  Control* ctl = nullptr;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& p = parts[i];
    if (i == 0 && p == "this") ctl = this, at = this;
    else if (i == 0 && p == "thisform") ctl = form(), at = ctl;
    else if (p == "parent" && ctl) ctl = ctl->parent(), at = ctl;
    else if (at && at->hasProperty(p) && at->get(p).kind() == xb::Kind::Object) {
      at = at->get(p).obj().get();
      ctl = dynamic_cast<Control*>(at);
    } else {
      return nullptr;
    }
    if (!at) return nullptr;
  }
  return at;
}

void o_rwpropini::zapisprop(const std::optional<std::string>& csection, const std::string& cobjekt,
                            const std::string& cproperties) {
  if (!csection) return;
  xb::Object* o = target(cobjekt);
  if (!o) return;
  std::string file = iniFile();
  for (const std::string& n : names(cproperties)) {
    if (n[0] == '_' || !o->hasProperty(n)) continue;
    Value v = o->get(n);
    std::string text;
    // Rounded to no decimals and stripped of the padding: 12.6 is stored as "13".
    if (v.isNumeric()) text = xb::alltrim(xb::str(v.toDouble(), 20, 0));
    else if (v.kind() == xb::Kind::Logical) text = v.asBool() ? ".T." : ".F.";
    else if (v.isText()) text = v.str();
    else continue;
    // A line break would end the key's line: the key keeps its old value.
    if (text.find_first_of("\r\n") != std::string::npos) continue;
    xb::os::writeProfileString(file, *csection, n, text);
  }
}

// The file holds only text, so the type of the property's present value decides how that text is
// read: "480" sets a numeric property to 480 and a character one to the text itself. Names
// beginning with "_" are not filtered here.
void o_rwpropini::nacitprop(const std::optional<std::string>& csection, const std::string& cobjekt,
                            const std::string& cproperties) {
  if (!csection) return;
  xb::Object* o = target(cobjekt);
  if (!o) return;
  std::string file = iniFile();
  for (const std::string& n : names(cproperties)) {
    if (!o->hasProperty(n)) continue;
    std::string text = xb::os::profileString(file, *csection, n, "");
    // At most 253 bytes are taken, counted before trimming, so a longer stored text comes back
    // shortened.
    if (text.size() > 253) text.resize(253);
    // A missing key and an empty one look the same here, and both leave the property as it is.
    if (text.empty()) continue;
    while (!text.empty() && text.back() == '\0') text.pop_back();
    text = xb::alltrim(text);
    Value cur = o->get(n);
    if (cur.isNumeric()) o->set(n, Value::number(xb::val(text)));
    else if (cur.kind() == xb::Kind::Logical) o->set(n, Value::logical(text.rfind(".T.", 0) == 0));
    else if (cur.isText()) o->set(n, Value::character(text));
  }
}

XB_DEFINE_CLASS(o_rwpropini, Control, b) {
  b.prop("cmenoini", &o_rwpropini::cmenoini);
  b.prop("nkdeuloz", &o_rwpropini::nkdeuloz);
  auto args = [](std::vector<Value>& a, size_t i) {
    return a.size() > i && a[i].isText() ? a[i].str() : std::string();
  };
  b.method("zapisprop", [args](o_rwpropini& o, std::vector<Value>& a) {
    // A call by name without arguments passes no section, which makes the method do nothing. A
    // first argument that is not text counts as an empty section name instead.
    if (a.empty()) o.zapisprop(std::nullopt);
    else o.zapisprop(args(a, 0), args(a, 1), args(a, 2));
    return Value::logical(true);
  });
  b.method("nacitprop", [args](o_rwpropini& o, std::vector<Value>& a) {
    if (a.empty()) o.nacitprop(std::nullopt);
    else o.nacitprop(args(a, 0), args(a, 1), args(a, 2));
    return Value::logical(true);
  });
}

}  // namespace ui
