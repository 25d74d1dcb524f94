// skladengine: the stock engine, one non-visual object that carries what a
// stock or sales document does with the firm's stock. It works on the
// cursors of its host's data session (the line cursor `skv`, the card
// cursor `pomdruh`, the stock tables) and reads and writes members of its
// host, a form or any xb::Object; a member the host may lack is tested by
// name before use.
//
// This class holds every property with its default, the creation (Init),
// the assignment hooks and the declaration of every method. Methods whose
// work lies in other parts of the engine (line entry, totals, posting, the
// FIFO steps, orders, prices) are virtual: until their own code is in
// place they do nothing and answer false, and tests replace them with fakes.
// Every property and method is in the member table under its own name;
// setting a property that has a hook by name runs the hook. No exception
// leaves a public method: failures show their message and return false.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "xbase/value/value.h"
#include "xbase/vars/object.h"

// Text properties: name, default.
#define TRAV_SKL_TEXTS(X)                                                                                         \
  X(prvyd, "P") X(csklad, "") X(ckasa, "") X(cmena, "") X(cdruh_skl, "druh_skl") X(cinvsubdruh, "druh_skl")       \
  X(cgenkluc, "") X(cvyberzobraz, "") X(karta_check_mn, "") X(id_skv, "")                                          \
  X(cstatusmat,                                                                                                   \
    "Status materialu objednavky - ' ' - nie je nic, '0' vyskladneny, '1' - v sklade, '5' - objednat")            \
  X(fifosposob, "R") X(cobj_pouz, "") X(cokalkzdroj, "o_polozky") X(csubkalk, "sumsur") X(obj_co, "")             \
  X(servs, "") X(cteplomertext, "") X(hlcskladu, "") X(cskupina, "") X(cdabadokl, "skl_dokl")

// Number properties: name, default.
#define TRAV_SKL_NUMBERS(X)                                                                                      \
  X(ncenuroven, 1) X(nkurz, 1) X(nn, 6) X(nobrdni, 14) X(nrezdni, 0) X(nrezdni2, 0) X(nid_akcia, 0)              \
  X(nzlavakat, 0) X(nzaok, 1) X(dph1, 10) X(dph2, 19) X(nzlavaperc, 0) X(ncelncena, 0) X(ncelncenad, 0)           \
  X(ncelkvaha, 0) X(ncelkbal, 0) X(ncelkvabr, 0) X(ncelkmj2, 0) X(ncelkobal, 0) X(ns_hmot, 1) X(ncpocet, 0)       \
  X(nccpocet, 0) X(npocetpol, 0) X(ncprceurvk, 0) X(nlimithot, 1000) X(nlimitkarta, 1600) X(nlimitfa, 5000)       \
  X(id_ma, 0) X(ma_bonuspoc, 0) X(ma_bonusnor, 0) X(id_zpa, 0) X(s_ako, 1) X(nekorpoc, 0) X(cas, 0)              \
  X(nteplomer, 0) X(ncteplomer, 100) X(nzaokhal, 0) X(nzlava, 0) X(ncprcenadev, 0) X(ncprcbezzldev, 0)           \
  X(nczlavadev, 0)

// Logical properties: name, default.
#define TRAV_SKL_FLAGS(X)                                                                                         \
  X(lobjed, false) X(lponuka, false) X(luprava, false) X(lcistorno, false) X(lkontrolastavu, false)              \
  X(lnotkontstot, false) X(lvydajzviacskladov, false) X(lremotesklad, false) X(lskladremote, false)               \
  X(ldph_tp, false) X(ldevizy, false) X(lzapisskv, true) X(ltouchkey, true) X(lzakazvyberu, false)                \
  X(lsnimacobjcis, false) X(lciviackrat, false) X(lsklvpravo, true) X(hllenvstave, false) X(l_autmn1, false)      \
  X(lklucuse, false) X(ldruhkluc, true) X(lpoznzkarty, false) X(lzistiobrat, false) X(lposlnc, false)             \
  X(lobjposnc, false) X(lakccena, false) X(lakczlava, false) X(lvyuctobj, false) X(lzaok14, false)                \
  X(lzaokzaklad, true) X(lzaok05h, false) X(hlcicenasdanou, false) X(lvyp_ecr, false) X(lcinieprazdny, false)     \
  X(lkontlimit, false) X(lpocvydane, false) X(lobalkontrola, false) X(ltabakkontrola, false)                      \
  X(lstatusmat, false) X(zp_status, false) X(lcisklady, false) X(lfifoprerus, false) X(lciinv, false)             \
  X(linvlendruh, false) X(linvxxzak, false) X(lnewalg, false) X(lprevodmj, false) X(o_rezervacia, false)          \
  X(lzakazhlmnoz, false) X(lpoznpol, false) X(lzmenazak, false) X(lnerusnula, false) X(lobjparujprevod, false)    \
  X(luctpodlakarty, false) X(lobjzakvzdy, false) X(lservis, false) X(lkontminmn, true) X(lvyucvaha, false)

// Date properties (the empty date at first).
#define TRAV_SKL_DATES(X) X(ddatinv) X(objdatter) X(objdatkon)

// Properties with an assignment hook.
#define TRAV_SKL_HOOKS(X) \
  X(lkontrolastavu) X(ldph_tp) X(nteplomer) X(cteplomertext) X(lcinieprazdny) X(ma_bonuspoc) X(zp_status) X(cstatusmat)

// Methods whose work lies in the line, totals, stock-check, posting,
// recount and FIFO code of the engine.
#define TRAV_SKL_OWN_METHODS(X)                                                                                 \
  X(ksklcis) X(kean) X(kmnozstvo) X(zapisskv) X(kontst) X(vydaj) X(prijem) X(vsklcis) X(kdruh)          \
  X(vdruh) X(aktstavdruh) X(aktstavsklady) X(aktstav) X(fiforychlo) X(fifopomaly) X(fifopol) X(fifo)             \
  X(zapis_skv_tat) X(kontncminusvyd) X(obal_pripoj)

// The save transaction, FIFO steps and edit methods.
#define TRAV_SKL_POSTING_METHODS(X)                                                                             \
  X(fifovydaj) X(fifominvydaj) X(fifoprijem) X(fifominprijem) X(cenyprevodkoef) X(cenyprirazka) X(zaradenie)   \
  X(zistipovnc) X(prijem_oprava) X(vydaj_oprava)

// Orders, purchase value, prices, lookups, reservations, promotions and the
// record object.
#define TRAV_SKL_ORDER_METHODS(X)                                                                                \
  X(obj_prijem) X(obj_vyst) X(obj_prij_opr) X(obj_vyst_opr) X(obj_autvytv) X(obj_autvyspart) X(obj_vystzak)       \
  X(najdisklcislo) X(zapisnc) X(w_sumvync) X(w_sumprnc) X(w_sumvysk) X(zapisncpr) X(zistincvyd)                  \
  X(obj_parujfifo) X(invent_nc) X(obj_zapisstav) X(obj_parujcis) X(okalkvyr) X(okalksur) X(okalknatiahni)        \
  X(vydajzpokl) X(w_sumobrdokl) X(prijemminus) X(ponuka_opr) X(vean) X(skv_vytvor) X(kobjcis) X(vobjcis)          \
  X(vydajterm) X(obj_zakopr) X(obj_manual_opr) X(obj_autvytvor) X(obj_vystman) X(kontstzak) X(najdiobjcislo)     \
  X(invent_ncnew) X(okalkzak) X(obj_realstav) X(obj_autvyspar37) X(obj_parvyfifo) X(zistiprcenu) X(obj_parrez)    \
  X(obj_parpelorn) X(obj_zakzapis) X(zaradenie_sql) X(beforezapisskv) X(zistivelkost) X(objscatter)              \
  X(objgather) X(objinsert) X(objcreate) X(kar_rez_zapis) X(kar_rez_zrus) X(kontstkluc) X(vyber_poh_zak)          \
  X(vyber_poh_sklcis) X(fifopol_new) X(najdiposnc) X(zistiaktrez) X(zistisadzbydph) X(zapiseankody)              \
  X(zisti_markakc) X(zisti_mapln) X(zisti_zpakc) X(zisti_zpstatus) X(zististavmatobj) X(zapispozn)               \
  X(zistiobrat) X(zistivobj) X(zistiobalkonto) X(zistirezdokl) X(zistiblok) X(kar_rezskv_zapis)                  \
  X(kar_rezskv_zisti) X(obj_autpovpol) X(najdiean)

namespace trav {

class skladengine : public xb::Object {
 public:
#define TRAV_SKL_DECL_TEXT(n, d) std::string n = d;
#define TRAV_SKL_DECL_NUMBER(n, d) double n = d;
#define TRAV_SKL_DECL_FLAG(n, d) bool n = d;
#define TRAV_SKL_DECL_DATE(n) xb::Value n = xb::Value::date(0);
  TRAV_SKL_TEXTS(TRAV_SKL_DECL_TEXT)
  TRAV_SKL_NUMBERS(TRAV_SKL_DECL_NUMBER)
  TRAV_SKL_FLAGS(TRAV_SKL_DECL_FLAG)
  TRAV_SKL_DATES(TRAV_SKL_DECL_DATE)
#undef TRAV_SKL_DECL_TEXT
#undef TRAV_SKL_DECL_NUMBER
#undef TRAV_SKL_DECL_FLAG
#undef TRAV_SKL_DECL_DATE
  // The SQL Server stock procedures object (`s_sqlproc`); empty on a DBF firm.
  std::shared_ptr<xb::Object> ossql;

  XB_OBJECT_CLASS();

  skladengine() = default;
  ~skladengine() override = default;

  // Creation: the state taken from the settings and from `oapp`, today
  // from the runtime's clock; `host` is kept weakly. Always succeeds: a
  // setting that is missing or of another type leaves its property as it is.
  void Init(const std::shared_ptr<xb::Object>& host = nullptr);

  // The host given at creation (nullptr when none or gone).
  std::shared_ptr<xb::Object> host() const { return host_.lock(); }
  // The host's property `name` when the host has it, else an empty value
  // (Kind::Null); never throws.
  xb::Value hostMember(const std::string& name) const;
  // The document header the engine works with: the public `fa` when it holds
  // an object, else the host's member `fa`; nullptr when there is neither.
  std::shared_ptr<xb::Object> faObject() const;

  // Assignment hooks, run when the property is set by name. Each stores the
  // value; a host class overrides them to react. They never throw.
  // Outside order mode also copies the value into `hllenvstave` and, when
  // true, switches `l_autmn1` off.
  virtual void lkontrolastavu_assign(bool v);
  // Re-rates the lines of `skv` flagged `dph_tp` (true: rate 0; false: the
  // rate of `dph_hlad` "2" or "1"), keeps the current line current (the
  // first when it is gone), then runs ksuma once.
  virtual void ldph_tp_assign(bool v);
  virtual void nteplomer_assign(double v) { nteplomer = v; }
  virtual void cteplomertext_assign(const std::string& v) { cteplomertext = v; }
  virtual void lcinieprazdny_assign(bool v) { lcinieprazdny = v; }
  virtual void ma_bonuspoc_assign(double v) { ma_bonuspoc = v; }
  virtual void zp_status_assign(bool v) { zp_status = v; }
  virtual void cstatusmat_assign(const std::string& v) { cstatusmat = v; }

  // The engine's methods, called with the arguments of the language. Until
  // their own code is in place each answers false (ksuma 0) and changes
  // nothing.
  using Args = std::vector<xb::Value>;
#define TRAV_SKL_DECL_METHOD(n) virtual xb::Value n(Args& args);
  TRAV_SKL_OWN_METHODS(TRAV_SKL_DECL_METHOD)
  TRAV_SKL_POSTING_METHODS(TRAV_SKL_DECL_METHOD)
  TRAV_SKL_ORDER_METHODS(TRAV_SKL_DECL_METHOD)
#undef TRAV_SKL_DECL_METHOD
  // Document totals; the amount to pay (0 until the totals are in place).
  virtual xb::Value ksuma(Args& args);
  xb::Value ksuma() {
    Args none;
    return ksuma(none);
  }

 private:
  std::weak_ptr<xb::Object> host_;
};

// Makes the class creatable by name; the new engine runs Init without a host.
void registerStockEngine();

}  // namespace trav
