/*
 * Builds the stock engine object: it publishes the members listed in the header's macros by name,
 * fills its state from the settings and the application object, and reacts to assignments. Init
 * comes first, because the ldph_tp hook re-rates the lines of `skv` with the dph1 and dph2 it
 * loads. That hook ends in the virtual ksuma, so a derived class's totals run. The host is held
 * weakly and can vanish between calls.
 */
#include "stock/skladengine.h"

#include "stock/skl_kluce.h"

#include <exception>

#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/text/dates.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/vars/object_members.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

// The header's lists drive both the declarations and this table, so a new name goes into its list
// once. The default in an entry serves only the declaration; the date list has none, hence the
// second macro.
XB_DEFINE_CLASS(skladengine, xb::Object, b) {
#define TRAV_SKL_REG2(n, d) b.prop(#n, &skladengine::n);
#define TRAV_SKL_REG1(n) b.prop(#n, &skladengine::n);
  TRAV_SKL_TEXTS(TRAV_SKL_REG2)
  TRAV_SKL_NUMBERS(TRAV_SKL_REG2)
  TRAV_SKL_FLAGS(TRAV_SKL_REG2)
  TRAV_SKL_DATES(TRAV_SKL_REG1)
#undef TRAV_SKL_REG2
#undef TRAV_SKL_REG1
  b.prop("ossql", &skladengine::ossql);
  // The hooks receive the value converted to the property's type; a value
  // of another type leaves the property as it is (a hook never throws).
#define TRAV_SKL_HOOK(n)                                                    \
  b.method(#n "_assign", [](skladengine& o, std::vector<Value>& a) {        \
    decltype(o.n) v{};                                                      \
    try {                                                                   \
      xb::objconv::fromValue(a.empty() ? Value() : a[0], v);                \
    } catch (const xb::Error&) {                                            \
      return Value::logical(false);                                         \
    }                                                                       \
    o.n##_assign(v);                                                        \
    return Value::logical(true);                                            \
  });
  TRAV_SKL_HOOKS(TRAV_SKL_HOOK)
#undef TRAV_SKL_HOOK
#define TRAV_SKL_METHOD(n) b.method(#n, [](skladengine& o, std::vector<Value>& a) { return o.n(a); });
  TRAV_SKL_OWN_METHODS(TRAV_SKL_METHOD)
  TRAV_SKL_POSTING_METHODS(TRAV_SKL_METHOD)
  TRAV_SKL_ORDER_METHODS(TRAV_SKL_METHOD)
#undef TRAV_SKL_METHOD
  b.method("ksuma", [](skladengine& o, std::vector<Value>& a) { return o.ksuma(a); });
  b.method("Init", [](skladengine& o, std::vector<Value>& a) {
    o.Init(!a.empty() && a[0].kind() == xb::Kind::Object ? a[0].obj() : nullptr);
    return Value::logical(true);
  });
}

#define TRAV_SKL_DEFAULT(n) \
  Value skladengine::n(Args&) { return Value::logical(false); }
// One stand-in a line, so that a method that gets its own code elsewhere
// drops only its line.
TRAV_SKL_DEFAULT(zistipovnc)
TRAV_SKL_DEFAULT(obj_parvyfifo)
TRAV_SKL_DEFAULT(zaradenie_sql)
#undef TRAV_SKL_DEFAULT

namespace {

std::string upperTrim(const std::string& s) { return xb::upper(xb::alltrim(s)); }

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

}  // namespace

// The order counts: later blocks overrule the s_ako set by earlier ones. If something throws, the
// message shows and what was set so far stays.
void skladengine::Init(const std::shared_ptr<xb::Object>& host) {
  host_ = host;
  try {
    auto& vs = xb::vars();
    const int32_t today = xb::today();
    ddatinv = Value::date(today);
    if (vs.type("s_vpr") == 'L') lsklvpravo = vs.get("s_vpr").asBool();
    // Unlike its neighbours, a missing or non-numeric s_hmot does not keep the declared default of
    // 1 but sets 0.
    ns_hmot = vs.type("s_hmot") == 'N' ? vs.get("s_hmot").toDouble() : 0;
    if (vs.type("s_ako") == 'N') s_ako = vs.get("s_ako").toDouble();
    // Order proposals start on the next working day: Friday and Saturday
    // count to Monday.
    const int dow = xb::dayOfWeek(today);  // 1 Sunday ... 7 Saturday
    objdatter = Value::date(today + (dow == 6 ? 3 : dow == 7 ? 2 : 1));
    objdatkon = objdatter;
    auto app = oapp();
    if (app) nn = app->npmsklcis;
    if (upperTrim(xb::setting<std::string>("e_mena", "")) == "EUR") nzaok = 2;
    if (app && app->lsql) {
      std::string letter = upperTrim(app->ctypapl);
      // The length test is needed because find would also accept an empty text (found at 0) and a
      // run such as "SV". When the letter or the class is lacking, ossql stays empty.
      if (letter.size() == 1 && std::string("SVYQDFZ").find(letter) != std::string::npos &&
          xb::classRegistered("s_sqlproc"))
        ossql = xb::createObject("s_sqlproc");
    }
    if (vs.type("s_klnfi") == 'L') {
      // The two settings are aligned both ways: s_ako 1 switches the shared variable s_klnfi on,
      // and s_klnfi on sets this object's s_ako to 1, even where the setting said 3.
      if (vs.type("s_ako") == 'N' && vs.get("s_ako").toDouble() == 1) vs.assign("s_klnfi", Value::logical(true));
      if (vs.get("s_klnfi").asBool()) s_ako = 1;
    }
    std::string regfir = upperTrim(xb::setting<std::string>("e_regfir", ""));
    if (startsWith(regfir, "PELORN") || startsWith(regfir, "BURNO")) {
      nrezdni = 1;
      s_ako = 1;
    }
    if (vs.type("dph1") == 'N') dph1 = vs.get("dph1").toDouble();
    if (vs.type("dph2") == 'N') dph2 = vs.get("dph2").toDouble();
    if (upperTrim(xb::setting<std::string>("e_region", "")) == "SK" && !lobjed) {
      lkontlimit = true;
      // The declared limit of 5000 stays only when s_hoflim is a logical true; when it is false,
      // missing or of another type, the limit becomes 0.
      if (!(vs.type("s_hoflim") == 'L' && vs.get("s_hoflim").asBool())) nlimitfa = 0;
    }
    lzaok05h = today >= xb::julianFromYmd(2022, 7, 1);
  } catch (const std::exception& e) {
    xb::messageBox(e.what(), 48);
  }
}

Value skladengine::hostMember(const std::string& name) const {
  return xb::propertyValue(host(), name);
}

std::shared_ptr<xb::Object> skladengine::faObject() const {
  try {
    // A public `fa` wins over the host's; one that holds no object falls through to the host.
    if (xb::vars().type("fa") == 'O') {
      if (auto fa = xb::vars().get("fa").obj()) return fa;
    }
    Value m = hostMember("fa");
    if (m.kind() == xb::Kind::Object) return m.obj();
  } catch (const std::exception&) {
  }
  return nullptr;
}

void skladengine::lkontrolastavu_assign(bool v) {
  lkontrolastavu = v;
  if (lobjed) return;
  hllenvstave = v;
  if (v) l_autmn1 = false;
}

void skladengine::ldph_tp_assign(bool v) {
  ldph_tp = v;
  try {
    xb::Cursor* skv = xb::session().cursor("skv");
    const int iTp = skv ? skv->fieldIndex("dph_tp") : -1;
    const int iDan = skv ? skv->fieldIndex("dan") : -1;
    if (iTp >= 0 && iDan >= 0) {
      const int iHlad = skv->fieldIndex("dph_hlad");
      const uint32_t keep = skv->eof() ? 0 : skv->recno();
      const uint32_t n = skv->reccount();
      // Rows are visited by record number, so changing dan cannot disturb the walk. The current
      // line is restored before ksuma runs.
      for (uint32_t r = 1; r <= n; ++r) {
        skv->go(r);
        if (!skv->get(iTp).asBool()) continue;
        const double dan = skv->get(iDan).toDouble();
        if (v) {
          if (dan != 0) skv->replace("dan", Value::number(0));
        } else if (dan == 0 && iHlad >= 0) {
          // Only flagged lines still at rate 0 get here: dph_hlad "2" with dph2 at 19 gives 19,
          // and a mark other than "1" or "2" leaves 0.
          std::string hlad = xb::alltrim(skv->get(iHlad).str());
          if (hlad == "2") skv->replace("dan", Value::number(dph2));
          else if (hlad == "1") skv->replace("dan", Value::number(dph1));
        }
      }
      if (keep >= 1 && keep <= skv->reccount()) skv->go(keep);
      else skv->goTop();
    }
  } catch (const std::exception& e) {
    xb::messageBox(e.what(), 48);
  }
  // A try of its own, so the totals are recounted even when the re-rating failed.
  try {
    ksuma();
  } catch (const std::exception& e) {
    xb::messageBox(e.what(), 48);
  }
}

void registerStockEngine() {
  registerSklKluce();
  // The creator passes no host; calling Init again with one sets it and repeats the whole setup.
  xb::registerClass("skladengine", [] {
    auto e = std::make_shared<skladengine>();
    e->Init();
    return std::static_pointer_cast<xb::Object>(e);
  });
}

}  // namespace trav
