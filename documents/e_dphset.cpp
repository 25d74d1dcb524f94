#include "documents/e_dphset.h"

#include "frame/opendbf.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/text/dates.h"
#include "xbase/value/date.h"
#include "xbase/vars/object.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

VatRates dphsadzby(const Value& when) {
  int32_t day = 0;
  if (when.isNumeric()) {
    const int year = int(when.toDouble());
    const int32_t today = xb::today();
    day = xb::year(today) == year ? today : xb::julianFromYmd(year, 12, 31);
  } else if (when.kind() == xb::Kind::Date) {
    day = when.julian();
  }
  VatRates r;
  if (day <= 0) return r;
  auto& s = xb::session();
  const bool wasOpen = s.used("dphsadzby");
  try {
    xb::SelectGuard keep;
    if (!wasOpen) {
      if (!xb::os::fileExists("dphsadzby.dbf")) return r;
      opendbf(Value::character("dphsadzby"), Value::number(1));
    }
    xb::Cursor* t = s.cursor("dphsadzby");
    int32_t best = -1;
    if (t) {
      const uint32_t at = t->eof() ? 0 : t->recno();
      for (uint32_t i = 1; i <= t->reccount(); ++i) {
        t->go(i);
        if (t->deleted()) continue;
        const int32_t from = t->get("platnost").julian();
        if (from > day || from < best) continue;
        best = from;
        r.dph1 = t->get("dph1").toDouble();
        r.dph2 = t->get("dph2").toDouble();
        r.dph3 = t->get("dph3").toDouble();
      }
      if (at) t->go(at);
    }
    if (!wasOpen) s.closeAlias("dphsadzby");
  } catch (const std::exception&) {
    return VatRates{};
  }
  return r;
}

void e_dphset(const Value& when) {
  VatRates r = dphsadzby(when);
  xb::vars().declarePublic("dph1").value = Value::number(r.dph1);
  xb::vars().declarePublic("dph2").value = Value::number(r.dph2);
  xb::vars().declarePublic("dph3").value = Value::number(r.dph3);
}

void registerDphSet() {
  if (xb::routineRegistered("e_dphset")) return;
  xb::registerRoutine("e_dphset", [](std::vector<Value>& a) {
    e_dphset(a.empty() ? Value::date(xb::today()) : a[0]);
    return Value::logical(true);
  });
}

}  // namespace trav
