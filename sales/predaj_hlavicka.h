// Small helpers shared by the cash sale, the card sale and the dOzez
// printing: the header written into both the form's `fa` and the public
// one, flags the stock document form may hold, and the number field.
#pragma once

#include <string>

#include "sales/predaj_util.h"
#include "sales/sklpredaj.h"
#include "xbase/data/cursor.h"
#include "xbase/text/numbers.h"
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

inline xb::Value Cv(const std::string& s) { return xb::Value::character(s); }
inline xb::Value Nv(double d) { return xb::Value::number(d); }
inline xb::Value Lv(bool b) { return xb::Value::logical(b); }

inline double r2(double v) { return xb::roundHalfAway(v, 2); }

// A numeric field of the current row; 0 when the cursor has no such field.
inline double pole(const xb::Cursor& c, const char* f) {
  if (c.fieldIndex(f) < 0) return 0;
  xb::Value v = c.get(f);
  return v.isNumeric() ? v.toDouble() : 0;
}

// Sets a device property the object knows (a missing one is skipped).
inline void nastav(const std::shared_ptr<xb::Object>& o, const char* name, const xb::Value& v) {
  if (o && o->hasProperty(name)) o->set(name, v);
}

// The total with VAT for a customer display: two places, trimmed, on the left to `n`.
inline std::string sumadispleja(double sdph, int n) { return xb::padl(trim(xb::str(sdph, 20, 2)), n); }

// Negates every line quantity, staying on the current line.
inline void otocmnozstva(xb::Cursor& skv) {
  uint32_t rec = skv.eof() ? 0 : skv.recno();
  for (skv.goTop(); !skv.eof(); skv.skip())
    if (!skv.deleted()) skv.replace("mnozstvo", xb::Value::number(-pole(skv, "mnozstvo")));
  if (rec)
    skv.go(rec);
  else
    skv.goTop();
}

}  // namespace trav::predaj
