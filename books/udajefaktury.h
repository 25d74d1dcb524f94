// udajefaktury: the header of one document — numbers and keys, dates,
// parties, delivery and order data, payment and bank data, currency, amounts
// by VAT rate at home and in a foreign currency, texts, fiscal and tracking
// codes. A form keeps one as its member `fa`; before the stock engine saves
// or a report prints, the member copies itself into the public variable `fa`
// (prevoddopublic), which the engine and the report expressions read and
// write by name, and takes the values back afterwards (prevodzpublic).
// The property names are therefore an interface and stand as they are.
//
// udajeprikazu: the data of one payment order, properties only.
//
// Every property is in the member table; assigning `mena` by name runs the
// currency rule (mena_assign). No exception leaves a public method.
#pragma once

#include <memory>
#include <string>

#include "xbase/value/value.h"
#include "xbase/vars/object.h"

// Text properties: name, default.
#define TRAV_FA_TEXTS(X)                                                                                           \
  X(faktura, "") X(doklad, "") X(dod_list, "") X(id_dl, "") X(pdoklad, "") X(druhobratu, "")                      \
  X(druhobr_nazov, "") X(fadobro, "") X(zfaktura, "") X(jcd, "") X(dod_list_tmp, "") X(ine1, "")                  \
  X(cursorname, "") X(castermin, "") X(splatnost, "") X(partner, "") X(fapartner, "") X(prnazov, "")              \
  X(pradresa, "") X(prmesto, "") X(prpsc, "") X(prmeno, "") X(prpartner, "") X(prident, "") X(prstat, "")         \
  X(prstatkod, "") X(cexpfirma, "") X(cexpadresa, "") X(cexpmesto, "") X(cexppsc, "") X(cexpspvyplat, "PP")       \
  X(telefon, "") X(telefax, "") X(e_mail, "") X(kontakt, "") X(id_partkontakt, "") X(pskupina, "")                \
  X(vystavil, "") X(prebral, "") X(prebral_op, "") X(prebral_spz, "") X(vyskladnil, "") X(technik, "")            \
  X(stredisko, "") X(stredisko_nazov, "") X(zakazka, "") X(zakazka_nazov, "") X(zakazka_objed, "")                \
  X(zakazka_hz0, "") X(inykluc, "") X(sklad, "") X(sklad_nazov, "") X(csklad, "") X(csklad_nazov, "") X(kasa, "") \
  X(stol, "") X(objednavka, "") X(id_obj, "") X(id_objed, "") X(obj_orig, "") X(obj_spprijatia, "")               \
  X(obj_typ, "") X(obj_status, "") X(dod_miesto, "") X(dod_podm, "") X(dod_kontakt, "") X(dod_ine, "")            \
  X(spdopravy, "") X(druh_dopr, "") X(druh_obch, "") X(reg_urc, "") X(rozvoz, "") X(id_rozvoz, "")                \
  X(pdarezim, "") X(predi, "") X(formauhrady, "Prevodný príkaz") X(forma_uhr, "P") X(spuhrady, "")                \
  X(ksymbol, "") X(vsymbol, "") X(ucet, "") X(banka, "") X(cislouctu, "") X(b_sidlo, "") X(b_swift, "")           \
  X(b_bic, "") X(b_iban, "") X(kba_nazov, "") X(kba_sidlo, "") X(kba_swift, "") X(bysquare_code, "")              \
  X(id_predd, "") X(zfaktdph, "") X(menatl, "Sk") X(menakk, "EUR") X(druhceny, "NC") X(cexport, "SK")             \
  X(textbezdane, "Oslobodené od dane") X(textdatdph, "Dátum dodania") X(txtzahlavie, "") X(txtpata, "")           \
  X(poznamka, "") X(poznfull, "") X(jazyk_fa, "") X(jazyk_pol, "") X(eetfik, "") X(eetbkp, "") X(eetdatcas, "")  \
  X(eoid, "") X(fid, "") X(ttt_fid_part, "") X(ttt_eoid_part, "") X(ttt_fid_skl, "") X(ttt_fid_cskl, "")

// Number properties: name, default.
#define TRAV_FA_NUMBERS(X)                                                                                       \
  X(nfakopia, 0) X(part_vpb, 0) X(id_rozvpor, 0) X(id_exped, 0) X(vaha, 0) X(cenacelknc, 0) X(uhrada, 0)         \
  X(preddavok, 0) X(zaloha, 0) X(postovne, 0) X(preddph, 0) X(preddzf, 0) X(kurz, 1) X(eur_kkurz, 30.1260)       \
  X(eur_kcena, 0) X(cena_0, 0) X(cena_1, 0) X(cena_2, 0) X(dan_1, 0) X(dan_2, 0) X(cenabezdph, 0)                 \
  X(cenasdph, 0) X(cenabezdphbezzlavy, 0) X(cena_tp, 0) X(vssv, 0) X(cenazaok, 0) X(vsum0k, 0) X(cena_0k, 0)     \
  X(zlava, 0) X(nzlava_1, 0) X(nzlava_2, 0) X(zlava_vp, 0) X(dph1, 0) X(dph2, 0) X(dph1_pr, 0) X(dph2_pr, 0)      \
  X(n_zrdanz, 0) X(n_zrdand, 0) X(cena_0d, 0) X(cena_1d, 0) X(cena_2d, 0) X(dan_1d, 0) X(dan_2d, 0)               \
  X(cenabezdphd, 0) X(cenasdphd, 0) X(cenabezdphdbezzl, 0) X(cenasdphdbezzl, 0) X(zcena_0, 0) X(zcena_1, 0)       \
  X(zcena_2, 0) X(zdan_1, 0) X(zdan_2, 0) X(zvssv, 0) X(zprpod, 0) X(zvyvoz, 0) X(zvzahra, 0) X(zvzahraos, 0)     \
  X(zvsum0k, 0) X(eetidprovoz, 0)

// Logical properties (all false at first).
#define TRAV_FA_FLAGS(X)                                                                                           \
  X(dobropis) X(part_vp) X(prebral_ok) X(lsarza) X(ldevizy) X(lpoccsdph) X(lexport) X(storno) X(eettisk)          \
  X(luzsktlac)

// Date properties (the empty date at first).
#define TRAV_FA_DATES(X) \
  X(datum) X(datvyst) X(datsplat) X(datzdpln) X(dattermin) X(datpotvrd) X(datpovol) X(datpost) X(obj_ordatum)

namespace trav {

class udajefaktury : public xb::Object {
 public:
#define TRAV_FA_DECL_TEXT(n, d) std::string n = d;
#define TRAV_FA_DECL_NUMBER(n, d) double n = d;
#define TRAV_FA_DECL_FLAG(n) bool n = false;
#define TRAV_FA_DECL_DATE(n) xb::Value n = xb::Value::date(0);
  TRAV_FA_TEXTS(TRAV_FA_DECL_TEXT)
  TRAV_FA_NUMBERS(TRAV_FA_DECL_NUMBER)
  TRAV_FA_FLAGS(TRAV_FA_DECL_FLAG)
  TRAV_FA_DATES(TRAV_FA_DECL_DATE)
#undef TRAV_FA_DECL_TEXT
#undef TRAV_FA_DECL_NUMBER
#undef TRAV_FA_DECL_FLAG
#undef TRAV_FA_DECL_DATE
  // Document currency code; assign it by name or through mena_assign so the
  // currency rule runs.
  std::string mena = "SKK";

  XB_OBJECT_CLASS();

  // A new header after its creation (Init has run).
  static std::shared_ptr<udajefaktury> create();

  // Creation: the six dates empty, `poznamka` 30 blanks, `eur_kkurz`
  // 30.1260, `mena` := the installation currency `e_mena` (through the
  // rule), then the labels of the installation currency and the payment
  // form of the Hungarian region.
  void Init();

  // Stores `v` in `mena` and applies the currency rule to `menatl`,
  // `menakk` and `ldevizy`. A value that is not text changes nothing.
  void mena_assign(const xb::Value& v);

  // The form that holds this header (its member `skl` supplies `lpoccsdph`).
  void setHost(const std::shared_ptr<xb::Object>& host) { host_ = host; }

  // Replaces the public `fa` with a new header holding this object's values,
  // copied by assignment (so the currency rule runs on `fa`); a property
  // that cannot be assigned is skipped. `fa` then holds this object's
  // values; nothing is thrown.
  void prevoddopublic();
  // Copies the public `fa` back into this object property by property and
  // releases `fa`. Without a public object `fa` nothing changes.
  void prevodzpublic();
  // Creates the empty cursor named `cursorname` with the invoice columns
  // (selected afterwards). False, after its message, when `cursorname` is
  // empty or the cursor cannot be made; nothing is created then.
  bool vytvorcursorfa();

 private:
  std::weak_ptr<xb::Object> host_;
};

// Copies every property of `from` that `to` can take, `mena` first; a
// property that cannot be assigned is skipped. Never throws.
void copyProperties(const xb::Object& from, xb::Object& to);

class udajeprikazu : public xb::Object {
 public:
  std::string c_predlozil, c_miesto, c_rodcislo, c_typpr, c_cislopr;
  xb::Value dsplatnost = xb::Value::date(0), dvyst = xb::Value::date(0);
  std::string ckodbanky, cbanka, cucet, cmena;
  double ncelkom = 0;
  std::string ciban = "IBAN kod uctu", cbic = "BIC", cswift;

  XB_OBJECT_CLASS();
};

// Makes both classes creatable by name ("udajefaktury" runs its creation).
void registerHeaderClasses();

}  // namespace trav
