// create_skv: the line cursor `skv` of the one document in a data session
// and its list of scanned Track and Trace codes `skv_tat`.
#include <exception>

#include "frame/startapp.h"
#include "stock/stock_save.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav::stock {

using xb::Value;

namespace {

// C and N take their width from the caller. The other four shortcuts fix it: 1 for L, 4 for I, 8
// for D and T.
xb::FieldDef C(const char* n, int w) { return xb::dbf::field(n, 'C', w); }
xb::FieldDef N(const char* n, int w, int d) { return xb::dbf::field(n, 'N', w, d); }
xb::FieldDef L(const char* n) { return xb::dbf::field(n, 'L', 1); }
xb::FieldDef I(const char* n) { return xb::dbf::field(n, 'I', 4); }
xb::FieldDef D(const char* n) { return xb::dbf::field(n, 'D', 8); }
xb::FieldDef T(const char* n) { return xb::dbf::field(n, 'T', 8); }

// A width counts only from 1 to 254 and loses its fraction: 20.7 gives 20, while 0, 0.5 and 255
// give `def`.
int widthOf(double v, int def) { return v >= 1 && v <= 254 ? int(v) : def; }

// Unlike widthOf, this checks only the type. A variable that is unset or not numeric gives `def`,
// but a numeric one is used as it stands, so the setting itself must be a usable count of
// decimals.
int numericSetting(const char* name, int def) {
  auto& vs = xb::vars();
  return vs.type(name) == 'N' ? int(vs.get(name).toDouble()) : def;
}

// The values here apply when nothing in the application object or the settings overrides them. The
// first row holds column widths. In the second, `q`, `pc`, `pcd` and `nc` are decimals of quantity
// and price columns, and `danW` with `danD` is the width and decimals of `dan`.
struct SkvWidths {
  int sklcis = 6, druh = 40, objcis = 20, kluc = 36, strd = 3, partner = 4, fa = 10, skup = 5;
  int q = 3, pc = 3, pcd = 2, nc = 3, danW = 2, danD = 0;
};

// Starts from the defaults and overrides them in steps: application object, currency, `cakccena`,
// region. The order matters where a later step reads what an earlier one set, as `q` does with
// `pc`.
SkvWidths skvWidths() {
  SkvWidths w;
  auto& vs = xb::vars();
  // Without an application object the default widths stay, and the currency and region steps below
  // still run.
  if (auto app = oapp()) {
    w.sklcis = widthOf(app->npmsklcis, w.sklcis);
    // `druh` also sets the width of `dopl_text` in skvFields, so both columns grow to 80 here.
    if (xb::upper(xb::alltrim(app->ctypapl)) == "D") w.druh = 80;
    // This property is tested first because the application object may not carry it; the column
    // then keeps 20. The same holds for `npmskup` below.
    if (app->hasProperty("npmobjcis")) w.objcis = widthOf(app->npmobjcis, w.objcis);
    // A whole Track and Trace code must fit into the key.
    if (!xb::setting<bool>("e_tat", false)) w.kluc = widthOf(app->npmkluc, w.kluc);
    w.strd = widthOf(app->npmstrd, w.strd);
    w.partner = widthOf(app->npmpartner, w.partner);
    w.fa = widthOf(app->npmfa, w.fa);
    if (app->hasProperty("npmskup")) w.skup = widthOf(app->npmskup, w.skup);
  }
  // Any other currency, or none, leaves `pc` at 3, `pcd` at 2 and `nc` at 3, and the `s_pm...`
  // settings are not read.
  if (xb::upper(xb::alltrim(xb::setting<std::string>("e_mena", ""))) == "EUR") {
    w.pc = numericSetting("s_pmpc", w.pc);
    // Three steps where the last one that applies wins: 3 for EUR, then `s_pmcd` if numeric, then
    // 2 if `s_pc2dm` is true. With `s_pmcd` 4 and `s_pc2dm` true the result is 2.
    w.pcd = 3;
    w.pcd = numericSetting("s_pmcd", w.pcd);
    if (vs.type("s_pc2dm") == 'L' && vs.get("s_pc2dm").asBool()) w.pcd = 2;
    w.nc = numericSetting("s_pmnc", w.nc);
  }
  // Must come after the currency step, because the quantity takes the final price decimals: with
  // EUR and `s_pmpc` 4, `mnozstvo` gets 4 decimals. Only the type of `cakccena` counts; its
  // content is not read.
  if (vs.type("cakccena") == 'C') w.q = w.pc;
  // Makes `dan` one decimal wide enough for a rate such as 5.5; elsewhere it is a whole number of
  // two digits.
  if (xb::upper(xb::alltrim(xb::setting<std::string>("e_region", ""))) == "FR") {
    w.danW = 4;
    w.danD = 1;
  }
  return w;
}

// Builds the column list from the widths alone and reads no setting itself. `partner` and
// `pos_dod` share one width, so a partner code fits into either.
std::vector<xb::FieldDef> skvFields(const SkvWidths& w) {
  // `S` is the width of each column that holds a card number (`sklcis`, `pov_sklcis`, `pripoj`,
  // `pripoj2`, `nahrada`, `psklcis`), so a number can be copied between them without being cut.
  const int S = w.sklcis, Nm = w.druh;
  return {
      N("por_c", 4, 0), C("sklcis", S), C("druh", Nm), C("objcis", w.objcis), N("mnozstvo", 11, w.q),
      N("cmnozstvo", 12, 3), N("cena", 12, w.pc), C("mer_jed", 3), N("dan", w.danW, w.danD), C("dph_hlad", 1),
      L("dph_tp"), N("cenasdph", 11, w.pcd), N("n_cena", 11, w.nc), N("n_cenadev", 11, 4), N("cenadevd", 10, 2),
      C("jkpov", 14), C("dopl_text", Nm), C("dopl_nazov", 100), C("id_titul", 10), N("celkombdph", 13, 4),
      N("celkomsdph", 12, 3), N("celkomdev", 12, 5), N("celkomhmot", 12, 2), L("lnocena"), C("kluc", w.kluc),
      L("lkluc"), C("sklad", 3), N("kurz", 10, 5), N("celkom", 12, w.nc), L("tlobj"),
      N("povmnoz", 12, 3), C("pov_sklcis", S), C("pov_objcis", 20), N("povncena", 11, w.nc),
      N("povncenad", 11, w.pcd), C("balenie", 5), N("prep_cena", 12, w.nc), N("koefmnoz", 4, 2), C("mer_jed2", 3),
      N("koefmj2", 9, 4), N("marza", 7, 2), N("mnozmj2", 12, 3), N("pocbal", 9, 0), N("koefobj", 6, 3),
      N("rpe", 7, 3), N("p_zl", 5, 1), L("zakazzlavy"), N("stcena", 11, w.pc), N("stcenadph", 11, w.pcd),
      C("skupina", w.skup), C("exskup", 6), C("obrskup", 2), N("uvolrez", 12, 3), N("rez_obj", 12, 3),
      N("rez_obj2", 12, 3), N("rez_dokl", 12, 3), N("vyst_obj", 12, 3), L("lobal"), N("obalsaldo", 6, 0),
      C("t_ucet", 6), C("t_text", 40), C("n_ucet", 6), C("stredisko", w.strd), C("kp", 8),
      I("povzaznam"), L("nekontstav"), L("lpopisetik"), N("rezpole1", 9, 2), N("rezpole2", 9, 2),
      C("rez_text1", 16), C("rez_text2", 16), C("pripoj", S), C("pripoj2", S), C("nahrada", S),
      N("vaha", 8, 3), N("vaha_br", 8, 3), C("textecr", 24), C("location", 20), C("vyrobca", 20),
      C("rezerva1", 40), C("rezerva2", 30), N("posncena", 12, w.nc), N("priencena", 12, w.nc), N("stav", 12, 3),
      N("stavpri", 12, 3), N("stavvyd", 12, 3), N("stavrrr", 12, 3), N("kalkcena", 10, 2), N("mzda", 10, 2),
      L("praca"), L("vlvyrobok"), C("typprace", 1), L("nievykon"), C("ir_flag", 1),
      C("ir_def", 4), C("ir_pcb", 7), C("ir_sec", 3), C("ir_sym", 4), C("ir_pos", 8),
      C("ir_rep", 4), C("dira_flag", 1), C("dira_text", 10), C("prevadzka", 40), C("partner", w.partner),
      N("vydane", 10, 3), N("objednane", 12, 3), N("pozadovane", 12, 3), N("potvrdene", 12, 3),
      N("vyuctovane", 12, 3), N("blokovane", 12, 3), N("predane", 12, 3), C("zakazka", 14), C("id_garant", 2),
      C("id_technik", 2), L("lblok"), C("fa_garant", 14), C("id_kontakt", 2), C("id_obj", 16),
      L("lreg"), C("pozusername", 6), T("pozdatcas"), C("objvyst", 10), D("objvdatum"),
      C("objorig", 14), D("objorigdat"), C("rozvoz", 10), L("objnonul"), C("prijemka", 10),
      D("prijdatum"), N("prijate", 12, 3), L("nedoda"), N("real_cena", 12, 3), N("pl_cena", 12, 3),
      C("vydajka", 10), D("vyddatum"), D("dat_spot"), N("doba_spot", 2, 0), C("p_druh", 30),
      C("p_d_text", 30), C("p_mer_jed", 3), C("velkost", 3), C("farba", 2), L("lvelk"),
      L("lfarba"), C("id_skvel", 2), D("potv_datum"), C("psklcis", S), C("rez1", 3),
      C("poznamka", 32), C("real_dokl", 10), D("real_datum"), I("id_riadok"), C("poznpol", 254),
      L("povolakczl"), L("lnopaysl"), L("akccena"), L("zmcena"), I("id_akcia"),
      C("pos_dod", w.partner), C("dodavatel", 40), C("faktura", w.fa), C("id_dl", 14), L("vr_obal"),
      C("isbn", 20), C("ean", 16), C("ean1", 16), C("ean2", 16), C("ean3", 16),
      C("ean4", 16), C("ean_all", 100), C("sn_in", 32), C("sn_out", 32), L("ma_sklc"),
      L("ma_skup"), L("ma_sksklc"), I("id_ma"), L("citlac"), I("idr_skv"),
      L("vaztovar"),
  };
}

}  // namespace

// An exception from any step ends in the message box below and goes no further. The function
// returns nothing, so a caller that depends on the cursors has to look whether they are open.
void create_skv() {
  try {
    xb::SelectGuard keep;
    auto& s = xb::session();
    // The widths are read before the old `skv` is closed, so an error in reading the settings
    // leaves the open cursor and its rows in place.
    const SkvWidths w = skvWidths();
    if (s.used("skv")) s.closeAlias("skv");
    xb::Cursor& skv = s.createCursor("skv", skvFields(w));
    // Pairs of tag name and expression. The tag `ean` indexes `jkpov`, not the column `ean`. The
    // two `skup...` tags sort by the first two characters of the group and then by card or name:
    // group "AB1" with card "000123" gives "AB000123".
    static const std::pair<const char*, const char*> tags[] = {
        {"skl_cislo", "sklcis"}, {"druh", "druh"},           {"ean", "jkpov"},
        {"objcis", "objcis"},    {"faktura", "faktura"},     {"dopl_text", "dopl_text"},
        {"skupskl", "left(skupina,2)+sklcis"}, {"skupdruh", "left(skupina,2)+druh"}, {"por_c", "por_c"}};
    for (const auto& [tag, expr] : tags) xb::indexOn(skv, expr, tag);
    // Rows then show in the order they were added until a caller picks a tag.
    skv.setOrder("");
    if (s.used("skv_tat")) s.closeAlias("skv_tat");
    // `sklcis` has the same width here as in `skv`, so a scanned code can be matched to its line
    // by card number.
    xb::Cursor& tat = s.createCursor("skv_tat", {C("sklcis", w.sklcis), C("ean", 14), C("tat", 40), N("koefmn", 4, 0),
                                                 C("druh", 40), L("sended"), C("response", 100)});
    // Every change takes effect at once on both.
    skv.setBuffering(1);
    tat.setBuffering(1);
  } catch (const std::exception& e) {
    xb::messageBox(e.what(), 48);
  }
}

}  // namespace trav::stock
