// sklpredaj: the point-of-sale form over the stock document form. It adds
// the register's fiscal device family and its device members, the payment
// terminal and scale settings of the register row, the register numbering
// (newpokdokl, newuverdokl), the work cursors of the revenue booking, and the
// hooks by which it changes the base form: credit-note mode, grid layout,
// discount mode, currency, VAT category, available credit, the line check
// before a receipt and the layout.
//
// A form that creates it passes the start arguments to the constructor
// (`cdodlist`: "H" cash sale, "F" invoice, "D" credit note, a document key to
// edit; `ciobj`: true an order, "STORNO" a reversal, a ".dbf" table a
// collective document) and shows it; Load and Init then run as the form opens.
//
// The movement chooser's Valid and the partner checks are the movement and
// partner code's; the form calls them through `vobratu_valid` and
// `partner_valid`, which do nothing here.
//
// The form's own start runs its members' Init first and then the stock
// document form's start at the point the mode asks for (InitDokladu).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "books/data.h"
#include "devices/components.h"
#include "devices/stavhot.h"
#include "devices/tleasypos.h"
#include "devices/tlretax.h"
#include "documents/sklprvyd.h"
#include "sales/pokladna_funkcie.h"
#include "sales/sklprvyd_zaklad.h"
#include "stock/skl_vp.h"

namespace trav {

class sklpredaj;

// Recomputes the payment state of a customer's advance invoices after an
// invoice settled some ("OF" and the invoice number). The plain one records
// its calls; the accounting module supplies the real one.
class u_stavuhropr {
 public:
  virtual ~u_stavuhropr() = default;
  virtual void spusti(const std::string& druh, const std::string& faktura) { volania.push_back(druh + " " + faktura); }
  std::vector<std::string> volania;
};

// The price correction form: spreads a corrected total without VAT over the
// line prices of `skv` (direction "V" for issues). True when prices changed.
class s_prijnc {
 public:
  virtual ~s_prijnc() = default;
  virtual bool spusti(sklpredaj& form, double ncprcena, const std::string& smer) = 0;
};
// The stand-in until the form is there: scales every line's price so that
// the lines add up to `nnovacena` (nothing when it is 0 or there is no total).
class s_prijnc_pomerne : public s_prijnc {
 public:
  double nnovacena = 0;
  bool spusti(sklpredaj& form, double ncprcena, const std::string& smer) override;
};

// The transport kind combo: "Osobne" then the rows of `v_preprava`.
class cboakoodosl : public ui::cbocombobox {
 public:
  void naplnlist() override;
  void InteractiveChange() override;
  XB_OBJECT_CLASS();
};

#define TRAV_PREDAJ_TEXTS(X)                                                                                     \
  X(ttt_request, "EDP") X(cdoklpouz, "")            \
  X(cpovindrobr, "") X(typfiskal, "RETAX") X(chybafisk, "") X(cresplace, "") X(ctextheader, "") X(rvm_eans, "")  \
  X(paytyp, "") X(payport, "") X(pay_id, "") X(cpayterm_cust, "") X(vahy_port, "COM1") X(vahy_prot, "")         \
  X(c_newpokld, "") X(c_newuverd, "") X(c_newvydd, "") X(xdennik, "") X(xfakt, "") X(xdph, "") X(xdphkv, "")    \
  X(xdoklady, "") X(czoznamdbf, "") X(cprimkeydoklad, "") X(cprimkeyfa, "") X(ctypobratu, "OF")                 \
  X(cucetpredpis, "") X(cpformapodn, "") X(ctypdph, "Y") X(ucet_katdph1, "") X(ucet_katdph2, "") X(f_drcorig, "") \
  X(cregionoss, "") X(cregionosszak, "") X(cpartcenuroven, "") X(ctypfapart, "") X(cparttyp_fadph, "")          \
  X(cfazahlavie, "") X(cfapata, "") X(cprgpreprexp, "") X(ucet_aktual, "") X(ciducet, "") X(crest_stol, "")     \
  X(cstol, "") X(ctypposkl, "") X(ctextfooter, "") X(user_aktual, "") X(cucettrzba, "")    \
  X(cmenapouz, "")

#define TRAV_PREDAJ_FLAGS(X)                                                                                       \
  X(lzbernydoklad, false) X(lzakazvp, false) X(lpovolzmenitdatum, true) X(laktiv, false)      \
  X(ldlprint, false) X(lrefundrequired, false) X(lcipridaj, true) X(lnofm, false) X(lekasa, false)               \
  X(tlnonfiskal, false) X(tlcopy, false) X(lcopy, false) X(leetsend, true) X(ltlhotzak, false) X(ltlzlava, false) \
  X(lpayterm, false) X(lpayprint, false) X(lvahy, false) X(luctovattrzby, true) X(luctstrpodlakarty, false)      \
  X(lzobrsaldo, false) X(lpartdavfa, false) X(lpovincobjed, false) X(lnoeditzlava, false) X(lzlavavp, false)     \
  X(lextra, false) X(ltouchallwaysnew, false) X(lobjkuchefox, false) X(lblokrf, false)     \
  X(lfiskal, false) X(ldobropisy, false) X(lblokcmd, false) X(lzakazzmskladu, false) X(lpovolcenu_0, false)

#define TRAV_PREDAJ_NUMBERS(X) \
  X(nprijate, 0) X(nprijate2, 0) X(nvratit, 0) X(nhotovost, 0) X(nkarta, 0) X(nsek, 0) X(nkatzlavy, 0)

class sklpredaj : public sklprvyd {
 public:
  explicit sklpredaj(xb::Value cdodlist = xb::Value(), xb::Value ciobj = xb::Value());

#define TRAV_PREDAJ_DECL_TEXT(n, d) std::string n = d;
#define TRAV_PREDAJ_DECL_FLAG(n, d) bool n = d;
#define TRAV_PREDAJ_DECL_NUMBER(n, d) double n = d;
  TRAV_PREDAJ_TEXTS(TRAV_PREDAJ_DECL_TEXT)
  TRAV_PREDAJ_FLAGS(TRAV_PREDAJ_DECL_FLAG)
  TRAV_PREDAJ_NUMBERS(TRAV_PREDAJ_DECL_NUMBER)
#undef TRAV_PREDAJ_DECL_TEXT
#undef TRAV_PREDAJ_DECL_FLAG
#undef TRAV_PREDAJ_DECL_NUMBER
  bool ldonaska = false;  // through ldonaska_assign

  // The header choosers as the sales form fills them (the stock document
  // form's `Vskladu` and `Vobratu`).
  vskladu& Vskladu;
  vobratu& Vobratu;
  // Members of the stock document form that it does not carry yet.
  ui::lbllabel &Lblsklad, &Lblfaktura;
  ui::cmdvyber& Cmdvfakt;
  ui::cmdcommandbutton &Cmddl, &Cmdkarta, &Cmdobaldel, &Cmdobaladd, &Cmddalej, &Cmdspat, &Cmdexport;
  // Members the form adds.
  ui::cmdcommandbutton &Cmdhot, &Cmdsek, &Cmdkopia, &Cmddpd, &Cmdprepocetpc;
  cboakoodosl& Cboakoodosl;
  ui::lbllabel &Lblspprep, &Lblkatzlavy, &Lblzlavap;
  ui::txttextbox &Txtkatzl, &Txtzlava, &Txtkurz, &Txtdobropis;
  ui::vyb_meny& Vyb_meny;
  ui::chkcheckbox &Chkdobropis, &Chkcopy, &Chkdonaska;
  // The partner picker's balance boxes.
  ui::txtnoedit &Txtsaldo, &Txtnfdod, &Txtlimit, &Txtdisp, &Txtvpbody;
  ui::lbllabel &Lblsaldo, &Lblnfdod, &Lbllimit, &Lbldisp, &Lblvpbody;
  ui::chkcheckbox& Chkvpuse;
  ui::cmdtoolbar& Cmdfak;

  std::shared_ptr<tlretax> Tlretax;
  std::shared_ptr<data> odb, Data;
  std::shared_ptr<trav::autcis> Autcisfak;
  std::shared_ptr<stavhot> Stavhot;
  std::shared_ptr<skl_vp> Skl_vp;
  std::shared_ptr<xb::Object> Eet;        // eet of eetcz
  std::shared_ptr<snimac> vahaacs;        // the scale reader
  std::shared_ptr<xb::Object> tleasypos;  // added at start
  std::shared_ptr<xb::Object> tlefox, tlvaros;
  // The price correction form (the stand-in unless a host sets another).
  std::shared_ptr<s_prijnc> prijnc = std::make_shared<s_prijnc_pomerne>();

  bool Load() override;
  bool Init() override;
  // The start with its arguments (Init runs it with the constructor's).
  void InitPredaj(const xb::Value& cdodlist, const xb::Value& ciobj);
  xb::Value Unload() override;
  void Destroy() override;

  // Register numbering.
  void newpokdokl(bool lzapis = false);
  void newuverdokl();
  // The folder of `pospokd.mem` (the system folder of the configuration);
  // created for the program's users alone when missing.
  static std::string pospokdFolder();

  // Receipt printing and the document number a device gives (fiskal.cpp).
  bool tlacretax();
  bool tlaceurofiskal();
  void euro2000err();
  // The document number from the device's receipt number by the family's
  // rule, into the header, the number field and the proposals; the rules A
  // and B (and FISPRO, LLARIK) store it in the register row.
  void cislozozariadenia(double ncislo);
  // The device's last receipt number into the register's row of `s_kasy`.
  void zapisposldokl(double ncislo);

  // Revenue booking (trzba.cpp).
  void zaucttrzby();
  void vytvordennik();
  void vytvorjdennik();
  void zapisprimkluca();
  void zauctpredddph();
  void autcistrzba();
  // The payment state of advance invoices, recomputed after a settlement.
  std::shared_ptr<u_stavuhropr> Stavuhropr = std::make_shared<u_stavuhropr>();
  // The last booking was saved; the key of a sale booked whose stock was not
  // posted yet (a retry posts the stock without booking again).
  bool lzauctovane = false, lstorno = false;
  // The partner is barred from invoices; the cost centre as loaded.
  bool lzakazfa = false;
  std::string czauctovanydoklad;
  // Working values of one booking.
  double p_dan5 = 0, p_dan23 = 0, pcenabdph = 0, pcenacel = 0, pdevcena = 0;
  std::string pmena, pucet, pznak, psuvucet, pnazov;

  // The bottle-return voucher codes of the lines, separated by commas (the
  // voucher code's; here the codes the sale collected).
  virtual std::string rvm_zisti() { return rvm_eans; }
  // Posting (posting.cpp): the posting button's Click.
  bool cmdzarad_click();
  // The stock document form's posting (its checks, the engine's save, the
  // form emptied and numbered for the next document).
  virtual bool zaradsklad();
  // Clears the form for the next sale.
  void pripravnovypredaj();

  // Hooks over the base form.
  void ldobropisy_assign(bool v);
  void ldonaska_assign(bool v) { ldonaska = v; }
  void gridzmnewpolia() override;
  void grid_zmeny() override;
  void spzlavy_assign(double v);
  void cmena_assign(const std::string& v);
  void ncprcenasdph_assign(double v);
  void ctypfaskl_assign(const std::string& v);
  void ckatdph_assign(const std::string& v);
  // Loads the posted document `cdodlist` (the base form's loading, then the
  // currency and the kept movement).
  bool natiahnidl() override;
  // Loads the posted document with that key.
  bool natiahnidl(const std::string& cdlistu);
  bool kontrola_sklcis() override;
  // The posting: the sale's (the posting button's click).
  bool zaradenie() override { return cmdzarad_click(); }
  void eshopwritestate() override;
  void export_() override;
  void stavokno() override;
  void upravvelkost() override;

  // Member handlers.
  void cmdprepocetpc_click();
  bool txtdobropis_valid();
  void chkdobropis_interactivechange();
  void vahaacs_init();
  void vahaacs_inicializacia();
  void vahaacs_ean(const std::string& code);

  // Done by the movement, partner and key code (empty here).
  virtual void partner_valid() { ++partnerValidy; }
  bool kluc_kontrola() override {
    ++klucKontroly;
    return sklprvyd::kluc_kontrola();
  }
  virtual void ofsexport() {}
  int partnerValidy = 0, klucKontroly = 0;
  // The handlers of the warehouse and the movement choosers (their work
  // belongs to the movement choice; the warehouse one runs the base form's).
  virtual void vskladu_interactivechange(const xb::Value& movement = xb::Value());
  virtual void vobratu_valid(bool arg = false) { (void)arg, ++vobratuValidy; }
  int vskladuZmeny = 0, vobratuValidy = 0;

  // The grid's column bound to `field` (nullptr when none).
  ui::Column* columnOf(const std::string& field) const;
  ui::Column* Colmnozstvo() const { return columnOf("mnozstvo"); }
  ui::Column* Colcena() const { return columnOf("cena"); }
  ui::Column* Coldan() const { return columnOf("dan"); }
  ui::Column* Colpovcena() const { return columnOf("stcena"); }
  ui::Column* Colpzl() const { return columnOf("p_zl"); }
  // The grid's column with that header caption (nullptr when none).
  ui::Column* columnHeaded(const std::string& caption) const;
  // Adds a column at the end bound to skv.<field>; returns it.
  ui::Column& AddColumn(const std::string& field, const std::string& caption, int width);

  // The movement code into the chooser and the header.
  void nastavpohyb(const std::string& code);
  std::string pohyb() const;

  // ---- Register functions, discounts and currency (pokladna_funkcie.cpp,
  // zlavy.cpp) ----
  // The dialogs these functions open (recording ones until they are there).
  std::shared_ptr<pokladna_dialogy> Dialogy = std::make_shared<pokladna_dialogy>();
  // The register functions by code ("PLATI", "VKLAD", "VYBER", "STAVHOT",
  // "DTRZBA", "DVKLVYB", "KOMBI", "STATUS", "CELSUM").
  void hot_zmeny(const std::string& co);
  // Without an argument a cash receipt voucher, with one a receipt of a
  // payment received.
  void tlacppd(const std::optional<xb::Value>& zeco = std::nullopt);
  void tlacuhrfa();
  void zmencukb();
  void zadajzlavu();
  void zmenazlavy(const std::string& ako);
  void prepockatzl();
  void nvratit_assign(double v);
  void lstorno_assign(bool v);
  void cpartcenuroven_assign(const std::string& v);
  bool txtkatzl_valid();
  bool txtzlava_valid();
  void vyb_meny_init();
  bool vyb_meny_valid();
  // The rate of `mena` for the document's date into the header and the rate
  // field; the amount is not used.
  xb::Value prepocetnask(const std::string& mena, double suma = 0);
  void txtkurz_init();
  bool txtkurz_valid();
  void cmdsek_init();
  // The cash button's click as a combined payment completes it (the cash
  // sale's; here it counts).
  virtual void hotovost_kombi() { ++hotovostKombi; }
  int hotovostKombi = 0;
  // The list window of "DVKLVYB" (shown by the view; the last one kept).
  virtual void ukazvklady(const zoznam_vkladov& z) { poslednyZoznam = z; }
  zoznam_vkladov poslednyZoznam;
  // Hooks the handlers above to their controls.
  void pripojpokladnu();
  // Invoice, delivery-note and closing buttons (tlacidla.cpp): false when
  // a check refused (the batch-invoicing refusal gives true).
  bool cmddoklad_click();
  bool cmddl_click();
  bool cmdkoniec_click();
  bool txtfaktura_valid();
  // The credit-limit check: false when the total would pass the limit and
  // the user may not (or did not) allow it.
  bool kontrolalimitu();
  // The last receipt number the EUROEFOX and VAR4000 devices give (the
  // device objects'; here the value set, not text when none).
  virtual xb::Value efox_poslednydoklad() { return efoxDoklad; }
  virtual xb::Value varos_poslednydoklad() { return varosDoklad; }
  xb::Value efoxDoklad, varosDoklad;
  // The stock document form's delivery-note step (its print through
  // s_tldok; here it counts).
  virtual bool tlacdl() { ++tlacdlVolania; return true; }
  int tlacdlVolania = 0;
  // Gives back the reserved invoice number.
  virtual void zrusblokfaktury() {
    if (Autcisfak) Autcisfak->zrusblok();
  }
  bool lokamzstorno = false;
  // Open accounts (otvorene_ucty.cpp), mode `s_otvu` 2 to 4: switch to,
  // store, create (and switch to it unless only created), close.
  void ucet_vyber(const xb::Value& cotvucet);
  void ucet_zapis(const std::string& menouctu);
  void ucet_novy(bool lenvytvor = false);
  void ucet_zrus();
  // ---- end of register functions ----

  XB_OBJECT_CLASS();

 private:
  xb::Value arg1_, arg2_;
  // The header of a posted document read from `skl_dokl` while the base
  // form's loading does not fill it.
  bool nacitajhlavicku(const std::string& cdlistu);
  void pridajstlpcedobropisu();
  void citajkasu(bool atInit);
  std::string cislodnesSearch(bool lzapis);
};

// A record key: the trimmed number, "_" and the tail of a fresh unique name
// from position n-3 on (n the number's length), 14 characters in all.
std::string klucdokladu(const std::string& cislo);

// Registers the form's classes by name ("sklpredaj", "cboakoodosl").
void registerSales();

}  // namespace trav
