// Issue documents of a cash register: the lines the register sold, already
// in `skv`, posted as one issue of the register's warehouse through the
// ordinary save. The number is "PK" + day + month + register code, so every
// posting of one register on one day shares it; the keys still differ.
#include <string>

#include "books/udajefaktury.h"
#include "stock/skladengine.h"
#include "xbase/data/session.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/text/dates.h"
#include "xbase/value/date.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

// The public header, made when there is none.
std::shared_ptr<xb::Object> publicHeader() {
  auto& vs = xb::vars();
  if (vs.type("fa") == 'O') {
    if (auto fa = vs.get("fa").obj()) return fa;
  }
  auto fa = std::static_pointer_cast<xb::Object>(udajefaktury::create());
  if (vs.type("fa") == 'U') vs.declarePublic("fa");
  vs.assign("fa", Value::object(fa));
  return fa;
}

std::string two(int v) { return xb::padl(std::to_string(v), 2, "0"); }

// Steps shared by both: the header set for the register's issue of `day`,
// the engine set to a plain new issue. False (after the message) without `skv`.
bool prepareRegisterIssue(skladengine& e, int32_t day) {
  auto fa = publicHeader();
  const xb::Ymd ymd = xb::ymdFromJulian(day);
  fa->set("datum", Value::date(day));
  fa->set("dod_list", Value::character("PK" + two(ymd.day) + two(ymd.month) + e.ckasa));
  fa->set("kasa", Value::character(e.ckasa));
  fa->set("sklad", Value::character(e.csklad));
  fa->set("druhobratu", Value::character("02"));
  e.lobjed = false;
  e.luprava = false;
  e.prvyd = "V";
  if (!xb::session().used("skv")) {
    xb::messageBox("Neexistuje SKV...");
    return false;
  }
  return true;
}

}  // namespace

Value skladengine::vydajterm(Args&) {
  try {
    if (!prepareRegisterIssue(*this, xb::today())) return Value::logical(false);
    xb::session().select("skv");
    Args none;
    zaradenie(none);
  } catch (const std::exception& ex) {
    xb::messageBox(ex.what(), 48);
  }
  return Value::logical(true);
}

Value skladengine::vydajzpokl(Args&) {
  try {
    const int32_t day = ddatinv.kind() == xb::Kind::Date && ddatinv.julian() > 0 ? ddatinv.julian() : xb::today();
    if (!prepareRegisterIssue(*this, day)) return Value::logical(false);
    const bool obaly = xb::setting<bool>("s_kasobal", false) ||
                       xb::upper(xb::alltrim(xb::setting<std::string>("e_dealer", ""))) == "KVB";
    if (obaly) {
      Args none;
      obal_pripoj(none);
    }
    auto& s = xb::session();
    s.select("skv");
    xb::Cursor& skv = s.need("skv");
    double bez = 0, s_dph = 0;
    const uint32_t keep = skv.eof() ? 0 : skv.recno();
    for (uint32_t r = 1; r <= skv.reccount(); ++r) {
      skv.go(r);
      if (skv.deleted()) continue;
      const double q = skv.get("mnozstvo").toDouble();
      bez += q * skv.get("cena").toDouble();
      if (skv.hasField("cenasdph")) s_dph += q * skv.get("cenasdph").toDouble();
    }
    if (keep) skv.go(keep);
    else skv.goTop();
    auto fa = faObject();
    fa->set("cenabezdph", Value::number(bez));
    fa->set("cenasdph", Value::number(s_dph));
    Args none;
    zaradenie(none);
  } catch (const std::exception& ex) {
    xb::messageBox(ex.what(), 48);
  }
  return Value::logical(true);
}

}  // namespace trav
