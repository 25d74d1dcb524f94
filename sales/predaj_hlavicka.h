// Small helpers shared by the cash sale, the card sale and the dOzez
// printing: the header written into both the form's `fa` and the public
// one, flags the stock document form may hold, and the number field.
#pragma once

#include <string>

#include "sales/predaj_util.h"
#include "sales/sklpredaj.h"
#include "xbase/text/strings.h"
#include "xbase/vars/vars.h"

namespace trav::predaj {

// The public header while one is out (prevoddopublic), else none.
inline std::shared_ptr<xb::Object> verejnefa() {
  if (xb::Variable* v = xb::vars().find("fa"); v && v->value.kind() == xb::Kind::Object) return v->value.obj();
  return nullptr;
}

// A header property set on the form's header and on the public one, so the
// value holds whichever of them is copied over the other next.
inline void hlav(sklpredaj& f, const char* name, const xb::Value& v) {
  f.fa->set(name, v);
  if (auto p = verejnefa(); p && p.get() != f.fa.get() && p->hasProperty(name)) p->set(name, v);
}

// A logical property of the form by name (false when the form has none):
// the stock document form's packaging and Track and Trace state.
inline bool vlastnost(const xb::Object& o, const char* name) {
  if (!o.hasProperty(name)) return false;
  xb::Value v = o.get(name);
  return v.kind() == xb::Kind::Logical && v.asBool();
}

inline bool zacina(const std::string& s, const char* p) { return xb::upper(trim(s)).rfind(p, 0) == 0; }

inline std::string cislopola(const sklpredaj& f) {
  return f.Txtdoklad.Value.isText() ? trim(f.Txtdoklad.Value.str()) : std::string();
}

}  // namespace trav::predaj
