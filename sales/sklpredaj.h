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
// The movement chooser's Valid and the warehouse chooser's change
// (druh_pohybu.cpp), the partner box's Valid and the picker's hooks
// (partner_kontrola.cpp) and the big display's total are hooked to those
// controls by the constructor.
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
#include "documents/e_dphset.h"
#include "documents/sklprvyd.h"
#include "sales/operations.h"
#include "sales/pokladna_funkcie.h"
#include "sales/predaj_dialogy.h"
#include "sales/tlac_fiskal.h"
#include "stockui/choosers.h"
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
  ui::cmdcommandbutton &Cmddl, &Cmdkarta, &Cmddalej, &Cmdspat, &Cmdexport;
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
  // posted yet, what it booked and into which tables: a retry with the same
  // sale posts the stock without booking again, one with the sale changed
  // removes that booking and books the sale as it is now.
  bool lzauctovane = false, lstorno = false;
  // The partner is barred from invoices; the cost centre as loaded.
  bool lzakazfa = false;
  std::string czauctovanydoklad, czauctovanyobsah, czauctovanetabulky;
  // The lines and totals a booking reads, as one text to compare.
  std::string obsahpredaja();
  // Removes the rows of the booking `czauctovanydoklad` from its tables;
  // false (told) when a table refused, the rest of the booking then stays.
  bool zruszauctovanie();
  // Working values of one booking.
  double p_dan5 = 0, p_dan23 = 0, pcenabdph = 0, pcenacel = 0, pdevcena = 0;
  std::string pmena, pucet, pznak, psuvucet, pnazov;

  // The bottle-return voucher codes of the lines, separated by commas (the
  // voucher code's; here the codes the sale collected).
  virtual std::string rvm_zisti();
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

  // The partner box's Valid, as an edit's start runs it.
  virtual void partner_valid();
  bool kluc_kontrola() override {
    ++klucKontroly;
    return sklprvyd::kluc_kontrola();
  }
  int partnerValidy = 0, klucKontroly = 0;
  // The warehouse chooser's change (the stock document form's first) and
  // the movement chooser's Valid; with `arg` the warehouse defaults stay.
  virtual void vskladu_interactivechange(const xb::Value& movement = xb::Value());
  virtual void vobratu_valid(bool arg = false);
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


  // ---- cash and card sale, dOzez receipts, payment terminal, refunds ----
  // (hotovost.cpp, karta.cpp, dozez_tlac.cpp)
  // The cash button: a plain sale (no argument or text), "EXTRA" (dOzez and
  // EURO post without a receipt), a value that is not text (combined
  // payment). False when a check stopped the sale or nothing was printed.
  bool cmdhot_click(const xb::Value& lkombi = xb::Value());
  // The card button; false when a check or the terminal stopped the sale or
  // nothing was printed.
  bool cmdsek_click();
  // The sale's total to the payment terminal; true when the sale may go on.
  bool sendpay2term();
  // dOzez receipts: true when the device printed and gave a receipt number.
  bool tlacfiskalpro();
  bool tlaceeuro();
  // Without an argument the sale; with one a copy of the current document
  // through the device (then false).
  bool tlacllarik(const xb::Value& lcopy = xb::Value());
  void refundacia();
  // A non-fiscal receipt of the lines, then posted as movement "15"; false
  // (the cashier told) when the printer refused the job: nothing is posted.
  bool tlacekasanonfis();
  void tlnonfiskal_assign(bool v) { tlnonfiskal = v; }
  // The 40-column text of a non-fiscal receipt of the current lines.
  std::string nefiskalnytext();
  // One row of the receipt log `s_peniaze`; false when it was not written.
  struct riadokpenazi {
    std::string doklad, id_dl, zakazka, fik, bkp, rvm;
    bool karta = false, sbkp = true, sdoplnky = true;  // bkp written; karta, sek, n_centvyr, rvm written
    double trzba = 0, n_cena0 = 0, n_cena1 = 0, n_cena2 = 0, n_dan1 = 0, n_dan2 = 0, nkarta = 0, nsek = 0,
           n_centvyr = 0;
    bool dph = false;  // the VAT bases and taxes written
  };
  bool zapispeniaze(const riadokpenazi& r);
  // The `fik` of the logged receipt of the document `id_dl` ("" when none).
  std::string fikpredaja(const std::string& id_dl);
  // Immediate-storno mode: the next receipt negates the quantities.
  bool lokamzstorno = false;
  // The terminal accepted the payment of the running card sale.
  bool lplatbaprijata = false;
  // The outside forms: the installation's forms by name; scripted stand-ins
  // while `vonkajsieskriptom` is set (tests).
  static inline bool vonkajsieskriptom = false;
  std::shared_ptr<e_payterm> Payterm =
      vonkajsieskriptom ? std::shared_ptr<e_payterm>(std::make_shared<e_payterm_skript>()) : std::make_shared<e_payterm_forma>();
  std::shared_ptr<s_tldok> Tldok =
      vonkajsieskriptom ? std::shared_ptr<s_tldok>(std::make_shared<s_tldok_zaznam>()) : std::make_shared<s_tldok_forma>();
  std::shared_ptr<s_refund> Refund =
      vonkajsieskriptom ? std::shared_ptr<s_refund>(std::make_shared<s_refund_skript>()) : std::make_shared<s_refund_forma>();
  std::shared_ptr<tlacobj> Tlacobj = std::make_shared<tlacobj_zaznam>();
  // dOzez device members, added by the first receipt of the family.
  std::shared_ptr<xb::Object> tlfpro, tlllar, tleuro, tlekasa;
  // Methods of the movement, partner, copy and other-device code; until that
  // code is here each records its call, refuses nothing and prints nothing.
  virtual bool kontrola_cenysdph();
  // A copy: without an argument the device's last receipt, with one the
  // document shown. The Easy-POS driver's answer for its copy, else true.
  virtual bool opisdokladu(const std::string& arg = {});
  virtual bool tlacalfafiskal();
  virtual bool tlacdatecs();
  virtual bool tlaceasypos();
  // The stock document form's packaging attach (recorded, then run); its
  // parked-document write is the stock document form's `cmdvyberbufer_click`.
  virtual void obal_pripoj_predaj() {
    predajvolania.push_back("obal_pripoj");
    obal_pripoj();
  }
  std::vector<std::string> predajvolania;
  // Steps of the sale buttons.
  bool tlacpodlarodiny(bool karta, bool kombi, bool extra);
  void eetkroky(bool karta);
  bool retaxkroky(bool karta);
  bool varoskroky(bool karta, bool kombi);
  bool tlacdozez(const std::string& rodina);
  void odstranprazdneriadky();
  void zostavhlavicku();
  void prepnistorno(bool zakazkoniec);
  // The checks both sale buttons make, with their messages.
  bool kontrolatat();
  void kontrolaobalov();
  bool kontrolanuly();
  // A printed receipt's number recorded as used; the storno mode ends.
  void cislopouzite();
  // ---- end of cash and card sale ----
  // ---- grid extras, small buttons and menus (grid_extras.cpp, menus.cpp) ----
  // Operations of the form's other parts that the bars, the copy button and
  // the credit-note cell call by name (operations.h).
  std::shared_ptr<predaj_operacie> Operacie = std::make_shared<predaj_operacie_formulara>();
  // The quantity cell's Valid: in a credit-note form the issue picker when
  // the quantity typed into `cell` is none or the line has no delivery-note
  // number, then the totals; the cell takes the quantity the pick left in the
  // line (the grid writes the cell's value into the line after this).
  bool mnozstvo_valid(ui::ValueControl& cell);
  // The customer display after a change of line or column.
  void grid_afterrowcolchange();
  // Hands the grid's quantity cell and line changes to the two above.
  void napojmriezku();
  // The import/export button's caption and visibility.
  void cmdexport_init();
  // The start of the small members: the import/export button, the courier
  // and copy buttons' clicks, the scanner's voucher prefix and the tobacco
  // button (the last two when the form has those members).
  void malebuttony_init();
  // The Samsung parts export of the document's lines.
  virtual void ofsexport();
  // The courier export of the chosen transport method.
  void cmddpd_click();
  // A copy of the last document.
  void cmdkopia_click();
  // The pads "Predaj" and "Pokladňa" and the readers.
  void Activate() override;
  void Deactivate() override;
  void definujpady();
  void odstranpady();
  // The two display lines for the current line (r_papier 1) or the subtotal.
  std::pair<std::string, std::string> displejriadky();
  // ---- end of grid extras, small buttons and menus ----

  // ---- movement type and partner choice (druh_pohybu.cpp, partner_kontrola.cpp) ----
  // The movement chooser's Valid: the mode of the code; with `arg` the
  // warehouse defaults stay.
  // The button rules after the totals were recomputed (`Skl->lcinieprazdny`).
  void tlacidla_pravidla();
  // The engine's hook at every recomputation: the stock document form's
  // rules, then the sale buttons'.
  void lcinieprazdny_assign(bool v) override {
    sklprvyd::lcinieprazdny_assign(v);
    tlacidla_pravidla();
  }
  // The warehouse chooser: after its list was filled; after the base's change.
  void vskladu_init();
  // The big display's total with VAT; a numeric change reaches the customer
  // display on a receipt.
  void display_nsdph_assign(const xb::Value& v);
  // The partner picker: its Valid, the hook after the look-up and the one
  // after a choice.
  void txtprij_valid();
  void validhod_dopln();
  void ukoncinakcia();
  // The partner's open receivables (the books' balance) into `nsaldo`.
  void vypsaldo();
  // The value with VAT of the partner's delivery notes not yet invoiced.
  double vypnfdod(const std::string& partner);
  // The partner's VAT registration check (its result is not used) and the
  // VAT rates of a date, for a state when one is given (the state's
  // one-stop-shop rates). The check is the installation's form
  // "e_partstatdph"; with scripted outside forms it records the call.
  std::function<void(const std::string&)> Partstatdph = [this](const std::string& k) {
    if (vonkajsieskriptom) partstatdph.push_back(k);
    else vonkajsiformular("e_partstatdph", {xb::Value::character(k)});
  };
  std::function<void(const xb::Value&, const std::string&)> Dphset = [](const xb::Value& d, const std::string& stat) {
    e_dphset(d, stat);
  };
  std::vector<std::string> partstatdph;
  // ---- end of movement type and partner choice ----

  // ---- copies, drawer, customer display and sale checks (kopie.cpp) ----
  void exdisplay_zobraz();
  void lzlavavp_assign(bool v);
  // Opens the cash drawer of the family's device; nothing where it has none.
  void otvorzasuvku();
  // The form became active (true) or not; an activation refreshes the
  // customer displays when the register's display setting is 2.
  void laktiv_assign(bool v);
  // Hands the receipts the EET service has not registered to `s_eetsend`.
  void eetsend();
  // ---- end of copies ----

  // ---- EURO, EFox, Datecs and Easy-POS receipts (tlac_fiskal.cpp) ----
  // The EURO registers' printing forms and the EET resend: the
  // installation's forms (scripted while `vonkajsieskriptom` is set).
  std::shared_ptr<r_eurotlac> Eurotlac =
      vonkajsieskriptom ? std::shared_ptr<r_eurotlac>(std::make_shared<r_eurotlac_skript>()) : std::make_shared<r_eurotlac_formy>();
  std::shared_ptr<s_eetsend> Eetsend =
      vonkajsieskriptom ? std::shared_ptr<s_eetsend>(std::make_shared<s_eetsend_zaznam>()) : std::make_shared<s_eetsend>();
  // A free text as a non-fiscal document on the EFox printer.
  void tlacefoxnonfis(const std::string& ctext);
  // ---- end of EURO receipts ----
  // ---- Register functions, discounts and currency (pokladna_funkcie.cpp,
  // zlavy.cpp) ----
  // The dialogs these functions open (recording ones until they are there).
  std::shared_ptr<pokladna_dialogy> Dialogy = vyrobdialogy ? vyrobdialogy() : std::make_shared<pokladna_dialogy_formy>();
  // What a new form's dialogs are made by; empty: the installation's forms
  // (tests set the recording ones).
  static inline std::function<std::shared_ptr<pokladna_dialogy>()> vyrobdialogy;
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
  // The list window of "DVKLVYB": the form "dvklvyb" of the form registry
  // with the register id (the desktop view registers its window there).
  void ukazvklady();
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
  // The order-number and invoice-ban checks of both buttons, with their
  // messages; false when they refuse.
  bool kontrolaobjednavky();
  bool kontrolazakazufa();
  // The last receipt number the EUROEFOX and VAR4000 devices give, through
  // the form's device object (one made for the reading when it holds none);
  // not text when the device gave none.
  xb::Value efox_poslednydoklad();
  xb::Value varos_poslednydoklad();
  // The stock document form's delivery-note step: the header texts, weight
  // and partner, empty lines dropped, the print through s_tldok ("DL", "DP"
  // in a credit-note form). False without a partner.
  bool tlacdl();
  // The general partner (zeros over the partner width) of a cash sale
  // without partner, when it exists.
  void vseobecnypartner();
  // Gives back the reserved invoice number.
  virtual void zrusblokfaktury() {
    if (Autcisfak) Autcisfak->zrusblok();
  }
  // Open accounts (otvorene_ucty.cpp), mode `s_otvu` 2 to 4: switch to,
  // store, create (and switch to it unless only created), close.
  void ucet_vyber(const xb::Value& cotvucet);
  bool ucet_zapis(const std::string& menouctu);  // false when the bill could not be stored
  void ucet_novy(bool lenvytvor = false);
  void ucet_zrus();
  // ---- end of register functions ----

  XB_OBJECT_CLASS();

 private:
  // Movement and partner steps.
  std::shared_ptr<xb::Object> exdisplay() const;
  bool vdphcenach() const;
  void cenuroven_predvolena(const char* setting);
  void sklad_predvoleny(bool arg, const char* sklad, const char* zmena);
  xb::Cursor* partnerriadok() const;
  void dphriadkov(bool tuzemsko);
  void limitdisp();
  std::optional<double> partnerlimit(const std::string& famiesto);
  // A device's receipt (`volanie`), its number (`pole`) by rule A into the
  // document and the next one into the memory file `mem`.
  bool tlaczariadenie(const std::shared_ptr<xb::Object>& d, const char* volanie, const char* pole, const char* mem);
  xb::Value arg1_, arg2_;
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
