/*
 * Finds the VAT rates valid on a day by reading the whole rate table, and publishes them in public
 * variables. Both forms of e_dphset get their rates from dphsadzby, and the registered routine
 * chooses between them by its second argument. The home form publishes the default rates when no
 * row applies, while the state form then publishes nothing and returns false.
 */
#include "documents/e_dphset.h"

#include "frame/opendbf.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/text/dates.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/vars/object.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

VatRates dphsadzby(const Value& when, const std::string& statArg, bool* found) {
  const std::string stat = xb::upper(xb::alltrim(statArg));
  if (found) *found = false;
  int32_t day = 0;
  if (when.isNumeric()) {
    // A year of 2020 asked for in a later year becomes 31 December 2020.
    const int year = int(when.toDouble());
    const int32_t today = xb::today();
    day = xb::year(today) == year ? today : xb::julianFromYmd(year, 12, 31);
  } else if (when.kind() == xb::Kind::Date) {
    day = when.julian();
  }
  VatRates r;
  // A value neither numeric nor a date leaves day at 0 and gets the default rates.
  if (day <= 0) return r;
  auto& s = xb::session();
  // A table opened here is closed again; one already open stays open and gets its record position
  // back.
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
        // Without the column every row counts as the home state's.
        const std::string rowStat = t->hasField("stat") ? xb::upper(xb::alltrim(t->get("stat").str())) : std::string();
        if (rowStat != stat) continue;
        const int32_t from = t->get("platnost").julian();
        // For day 150, rows valid from 100 and 200 give the one from 100. Of equal dates the later
        // record wins.
        if (from > day || from < best) continue;
        if (found) *found = true;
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

bool e_dphset(const Value& when, const std::string& stat) {
  if (xb::alltrim(stat).empty()) {
    e_dphset(when);
    return true;
  }
  bool found = false;
  VatRates r = dphsadzby(when, stat, &found);
  if (!found) {
    xb::messageBox("Sadzby DPH štátu " + xb::upper(xb::alltrim(stat)) +
                       " nie sú v tabuľke dphsadzby: doklad by dostal domáce sadzby.\r\nDoplňte sadzby štátu.",
                   xb::mb::IconExclamation, "Sadzby DPH");
    return false;
  }
  xb::vars().declarePublic("dph1").value = Value::number(r.dph1);
  xb::vars().declarePublic("dph2").value = Value::number(r.dph2);
  xb::vars().declarePublic("dph3").value = Value::number(r.dph3);
  return true;
}

void registerDphSet() {
  if (xb::routineRegistered("e_dphset")) return;
  xb::registerRoutine("e_dphset", [](std::vector<Value>& a) {
    // Called without arguments, the routine uses today.
    const Value when = a.empty() ? Value::date(xb::today()) : a[0];
    if (a.size() > 1 && a[1].isText()) return Value::logical(e_dphset(when, a[1].str()));
    e_dphset(when);
    return Value::logical(true);
  });
}

}  // namespace trav
