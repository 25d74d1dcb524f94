// sklprvyd: the stock document form — a receipt ("P"), an issue ("V") or a
// transfer ("R"); with `lobjed` customer and purchase orders, with
// `lponuka` offers. The lines live in the line cursor `skv` of the form's
// private data session and enter it through the stock engine `Skl`; the
// header lives in `fa`, to which the header fields are bound; numbers come
// from `Autcisl`. `Cmdzarad` posts the document, split into one document
// per warehouse when the lines come from several, and leaves an empty
// document with the next number.
//
// Every property and operation is in the member table under its own name,
// so the engine, the header and forms built on this one reach them as the
// suite's code does; properties with an assignment hook act when set by
// name. The line grid, its cells and the header controls are in the marked
// block below (sklprvyd_grid.cpp, sklprvyd_header.cpp); members that later
// parts fill in (the key check, packaging, loading a document or an order)
// are hooks that do nothing yet.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "books/autcis.h"
#include "books/udajefaktury.h"
#include "xbase/data/row.h"
#include "xbase/odbc/connection.h"
#include "stock/skladengine.h"
#include "stockui/choosers.h"
#include "stockui/display.h"
#include "stockui/gridcells.h"
#include "stockui/odlozene.h"
#include "documents/snimac.h"
#include "ui/model/controls.h"
#include "ui/model/form.h"
#include "ui/model/grid.h"
#include "ui/model/hlavna.h"
#include "ui/model/hlavna_forms.h"
#include "ui/model/rwpropini.h"

namespace trav {

inline constexpr const char* kDefaultIniProps =
    "lclassic;lpr_druh;lpr_prcena;lpr_sklcis;lpr_kod;lpr_drkluc;lpr_dopltext;l_mn1;coznfarba1;coznfarba2;"
    "loznzaznam2;lzamok;_coznt1;_coznt2;npr_c;lpr_dan;lgroznrec;coznfarba3;loznzaznam3;_coznt3;nsumr;l_nr;lbal;"
    "l_mn0ean";

}  // namespace trav

// Text properties: name, default.
#define TRAV_PRV_TEXTS(X)                                                                                      \
  X(prvyd, "P") X(pomprvyd, "P") X(cdbdokl, "skl_dokl") X(typdokladu, "OP") X(cdodlist, "") X(carchadr, "")  \
  X(cpathfirma, "") X(id_skv, "") X(xobr, "") X(cdbfpicture, "skl_dokl_obr") X(csklad, "") X(vstup, "ODB")    \
  X(cmena, "Sk") X(cpovstred, "") X(olddoklad, "") X(oldfaktura, "") X(oldpartner, "") X(olddruhobr, "")      \
  X(oldzakazka, "") X(czahlavie, "") X(cpata, "") X(ckasy, "") X(email_type, "") X(uid_ret, "")              \
  X(ckatdph, "") X(ctypfaskl, "") X(calias, "skv") X(ckluc, "skl_cislo") X(cklhodnota, "")                   \
  X(czobrazvyroba, "") X(grdynamicbackcolor, "") X(czobrpolia, "SDJMCH") X(csekciaini, "prijem")            \
  X(czozprop, ::trav::kDefaultIniProps) X(lpr_kod, "Skladové číslo") X(ccapt2mj, "Množstvo (2. mj)")        \
  X(_coznt1, "Aktívny záznam") X(_coznt2, "Akciová cena") X(_coznvyraz2, "id_akcia>0")                        \
  X(_coznt3, "Dohodnutá cena") X(_coznvyraz3, "akccena=.T.") X(cobjtyp, "") X(czakltypobj, "")               \
  X(ctypfaobj, "") X(ctyppfobj, "") X(cfullskup, "")

// Number properties: name, default.
#define TRAV_PRV_NUMBERS(X)                                                                                    \
  X(nkurz, 1) X(oldncprcena, 0) X(ncnakcena, 0) X(ncprcena, 0) X(ncprcenasdph, 0) X(nczlava, 0)              \
  X(ncprcbezzlavy, 0) X(ncprcbezzlsdph, 0) X(ncprcenadev, 0) X(ncena_0, 0) X(ncena_1, 0) X(ncena_2, 0)       \
  X(ndan_1, 0) X(ndan_2, 0) X(ncena_0d, 0) X(ncena_1d, 0) X(ncena_2d, 0) X(ndan_1d, 0) X(ndan_2d, 0)          \
  X(nzlava_1, 0) X(nzlava_2, 0) X(ncena_tp, 0) X(nzaokrozd, 0) X(nvpzlava, 0) X(nczlavaperc, 0)              \
  X(naktpocpol, 0) X(nrecno, 0) X(nspzmenycu, 1) X(spzlavy, 1) X(n_pmpc, 3) X(n_pmcd, 3) X(npocdesm, 3)      \
  X(nsqlhndl, 0) X(npocetdok, 0) X(nsumr, 0) X(ncelpolia, 0) X(ngridkorekt, 27) X(npr_c, 1)                  \
  X(coznfarba1, 12615808) X(coznfarba2, 0) X(coznfarba3, 0) X(nobjpocvyr, 0) X(nobjkoefvyr, 1)

// Logical properties: name, default.
#define TRAV_PRV_FLAGS(X)                                                                                      \
  X(lobjed, false) X(lponuka, false) X(lrezimupravy, false) X(lciznovu, false) X(natiahninaopak, false)      \
  X(lzakukoncpozarad, false) X(lukoncipozarad, false) X(lmodal, true) X(larchiv, false) X(lretval, true)     \
  X(lvysl, false) X(lzobredok, true) X(lblokdisplay, false) X(l_zakazulozit, false) X(lvymazposl, false)      \
  X(lciblok, false) X(lbloksave, false) X(lblokstart, false) X(lexport, false) X(l_uzzauct, false)            \
  X(lvydajviacskl, false) X(lzaksklad, false) X(lpovolzmenuskladu, true) X(lpovolzmendatum, true)            \
  X(lprcena0, false) X(lpovolnc, false) X(lzakazprc, false) X(lzakazzmcu, false) X(lzakazzl, false)          \
  X(lzakazprepkatzl, false) X(lnoceny, false) X(lzobrazdatsp, false) X(lzobraznc, true) X(lpotvrdpol, false) \
  X(lnatiahnipoznpol, true) X(lzakazpozn, false) X(lobalnapozadi, false) X(lobaluzje, false)                 \
  X(ltabaktreba, false) X(ltabakuzje, false) X(leshopstav, false) X(lclassic, true) X(lcolnysklad, false)    \
  X(lwarningstav, true) X(lnewdlisthned, true) X(lautzarad, false) X(lpovolpohyb, false) X(lobjbuffer, false) \
  X(lnerusnula, false) X(l_ks_cele, false) X(lpr_sklcis, true) X(lpr_druh, true) X(lpr_prcena, true)      \
  X(lpr_drkluc, true) X(lpr_dan, true) X(lpr_dopltext, false) X(l_mn1, false) X(loznzaznam1, true)         \
  X(loznzaznam2, false) X(loznzaznam3, false) X(lzamok, false) X(lgroznrec, false) X(l_nr, false)            \
  X(lbal, false) X(l_mn0ean, false) X(lkbdr, false) X(lkbsk, false) X(lfullstav, false)

namespace trav {

// The pause before the e-shop push: `ms` of waiting that a key or a click
// ends early. The form's default waits on the runtime's event loop, so a
// run in virtual time (tests) costs no real time.
class Pause {
 public:
  virtual ~Pause() = default;
  // `broken` tells whether a click ended it meanwhile.
  virtual void wait(int ms, const std::function<bool()>& broken) = 0;
};

// The form's warehouse and movement choosers: the stock choosers with the
// change handler that runs in the form.
class prvvskladu : public vskladu {
 public:
  std::function<void()> zmena;
  virtual void zmenahodnoty() {
    if (zmena) zmena();
  }
  // The form builds the list when it knows its direction.
  bool Init() override { return ui::ListControl::Init(); }
  void InteractiveChange() override {
    vskladu::InteractiveChange();
    writeBack();
    zmenahodnoty();
  }
  XB_OBJECT_CLASS();
};
class prvvobratu : public vobratu {
 public:
  std::function<void()> zmena;
  std::string cprvyd;  // the chooser's own direction (numbering)
  virtual void zmenahodnoty() {
    if (zmena) zmena();
  }
  // The form builds the list when it knows its direction.
  bool Init() override { return ui::ListControl::Init(); }
  void InteractiveChange() override {
    vobratu::InteractiveChange();
    writeBack();
    zmenahodnoty();
  }
  XB_OBJECT_CLASS();
};

// The posting button: its click is the posting.
class cmdzarad : public ui::cmdcommandbutton {
 public:
  void Click() override;
  // The posting's answer: false when a check refused.
  bool zarad();
  XB_OBJECT_CLASS();
};

using autcis_series = autcis;

class sklprvyd : public ui::Form {
 public:
  // `arg`: none (a new document) or the key of a document to open.
  explicit sklprvyd(xb::Value arg = xb::Value());
  ~sklprvyd() override;


#define TRAV_PRV_DECL_TEXT(n, d) std::string n = d;
#define TRAV_PRV_DECL_NUMBER(n, d) double n = d;
#define TRAV_PRV_DECL_FLAG(n, d) bool n = d;
  TRAV_PRV_TEXTS(TRAV_PRV_DECL_TEXT)
  TRAV_PRV_NUMBERS(TRAV_PRV_DECL_NUMBER)
  TRAV_PRV_FLAGS(TRAV_PRV_DECL_FLAG)
#undef TRAV_PRV_DECL_TEXT
#undef TRAV_PRV_DECL_NUMBER
#undef TRAV_PRV_DECL_FLAG
  xb::Value olddatum = xb::Value::date(0);

  // The objects the form holds for its life.
  std::shared_ptr<skladengine> Skl;
  std::shared_ptr<udajefaktury> fa;
  std::shared_ptr<autcis_series> Autcisl;
  std::shared_ptr<ui::winpos> Winpos;
  // E-shop clients, added on first use.
  std::shared_ptr<xb::Object> qvaro_webapi, pneub2b_webapi;

  // Controls.
  display& Display;
  display& Dispbal;
  display& Dispvaha;
  prvvskladu& Vskladu;
  prvvobratu& Vobratu;
  ui::cbocombobox& Cbocenuroven;
  ui::grdgrid& Grid;
  ui::vyb_partner& Vyb_partner;
  ui::vyb_zak& Vyb_zak;
  ui::vyb_stred& Vyb_stred;
  ui::vyb_rozv& Vyb_rozv;
  ui::txttextbox& Txtdoklad;
  ui::txtdatum& Txtdatum;
  ui::txttextbox& Txtfaktura;
  ui::txttextbox& Txtobj;
  ui::txttextbox& Txtoprzar;
  ui::lbllabel& Lbloprzar;
  ui::txttextbox& Txtidrozvoz;
  ui::txttextbox& Txtpozn;
  ui::chkcheckbox& Chkpotvrd;
  ui::chkcheckbox& Chkkontst;
  ui::edtcnt& Edtpozn;
  cmdzarad& Cmdzarad;
  ui::cmdcommandbutton& Cmdkoniec;
  ui::cmdcommandbutton& Cmddoklad;
  ui::cmdcommandbutton& Cmdmoznosti;
  ui::cmdcommandbutton& Cmdedok;
  ui::cmdcommandbutton& Cmddeledok;
  ui::cmdcommandbutton& Cmdtabak;
  ui::lbllabel& Lblnovy;
  ui::lbllabel& Lblplus;
  ui::Shape& Shapepridaj;
  ui::lbllabel& Lblzrus;
  ui::lbllabel& Lbldel;
  ui::Shape& Shapevymaz;
  ui::qvsbar& olesbar;
  ui::chkblok& Chkuzamk;
  // The per-user settings kept in SKLAD.INI.
  ui::o_rwpropini& rwini;

  // Life.
  bool Load() override;
  bool Init() override;
  void Activate() override;
  void Deactivate() override;
  // Another size of the window: the form arranges itself for it.
  void Resize() override { rozloz(); }
  bool QueryUnload() override;
  void Destroy() override;
  xb::Value Unload() override;
  void KeyPress(int nkeycode, int nshiftaltctrl) override;

  // Operations.
  void pridajzaznam(bool zklav);
  void zruszaznam();
  void autcis();
  void newdodlist() { autcis(); }
  void zistikurz(const std::string& mena);
  virtual void vytvorfa() {}
  // Leaving the number field: false keeps the focus there.
  bool txtdoklad_valid(bool bezotazky = false);
  // The change handlers of the warehouse and movement choosers: modes 2 and
  // 3 take the number there.
  virtual void vskladu_zmena();
  virtual void vobratu_zmena();
  void zapishistzmeny();
  virtual void eshopwritestate();
  // Without an argument nothing happens.
  void tabak_spracuj(const std::optional<xb::Value>& cifull = std::nullopt);
  // Hooks of later parts.
  // The export of the document lines.
  virtual void export_();
  virtual bool kontrola_sklcis();
  // The current line's key against the allowed keys or the stock per key
  // (sklprvyd_kontrola.cpp); false after the missing serial-key message.
  virtual bool kluc_kontrola();
  virtual void obal_pripoj() { obal_pripoj("pripoj"); }
  virtual void kalkpripoj(const std::string& akcia);
  virtual void prepis_por_c();
  virtual bool natiahnidl() { return natiahnidl(cdodlist); }
  virtual bool natiahniobj() { return natiahniobj(cdodlist); }
  virtual bool natiahniponuku() { return natiahniponuku(cdodlist); }
  virtual void stavokno();

  // Assignment hooks.
  void nczlavaperc_assign(double v);
  void grdynamicbackcolor_assign(const std::string& v);
  void lponuka_assign(bool v);
  void lclassic_assign(bool v);
  void lpovolzmendatum_assign(bool v);
  void lzobrazdatsp_assign(bool v);
  void lnoceny_assign(bool v);
  void npocetdok_assign(double v);
  void ltabaktreba_assign(bool v);

  // ==== Line grid and header (sklprvyd_grid.cpp, sklprvyd_header.cpp) ====
  // One column of the line grid as the layout decides it; `Grid` shows
  // `stlpce` in this order.
  struct stlpec {
    std::string name;     // "Colcena", "colkluc", ...
    std::string trieda;   // cell class: "" plain text, "txtcena", "txtmnbal", ...
    std::string caption;
    std::string pole;     // bound field of `skv`
    bool editable = false;
    int width = 75;
    int farba = 0;        // text colour
    std::string farbavyraz;  // per-row text colour expression
    int order = 0;
    bool scaled = true;
  };
  std::vector<stlpec> stlpce;
  const stlpec* stlpecNamed(const std::string& name) const;
  // The 1-based column of `Grid` showing that model column, 0 when absent.
  int gridColumn(const std::string& name) const;
  bool lcicheck = false;      // print-mark column (forms built on this one)
  bool lfullsirgrid = false;  // full-width grid (forms built on this one)
  // Rebuilds the layout from the column letters and the members.
  virtual void grid_zmeny();
  void grid_resize();
  virtual void upravvelkost();
  virtual void gridzmnewpolia() {}
  void vytvoroznzaznamov();
  void lrezimupravy_assign(bool v);
  // After the active row changed (key column, price columns, note label).
  void riadokzmena();
  // The quantity and price cells confirmed with `v` on the current line;
  // false keeps the focus in the cell.
  bool mnozstvo_valid(ui::Control& cell);
  bool cena_valid(ui::Control& cell);
  // The negative-receipt check of the current line at purchase price `cena`.
  void zapornyprijem(double cena);
  // The choosers' lists for the form's direction (start and warehouse).
  void pripravvyber();
  // The engine's "document has lines" flag: enables posting, printing and
  // the warehouse chooser.
  virtual void lcinieprazdny_assign(bool v);
  // Every line with an item gets its stock in the chosen warehouse.
  void nacitajstav(const std::string& sklad);
  // The same on a SQL firm: the server's count per item (a remote
  // warehouse: the card's column of the warehouse).
  void nacitajstavsql(const std::string& code);
  // The price-level combo changed: reprices the lines (all of them with an
  // argument, which also reprices in edit mode).
  void cbocenuroven_zmena(const std::optional<xb::Value>& arg = std::nullopt);
  // Leaving the date: false keeps the focus there.
  bool txtdatum_valid();
  // Leaving the job picker with a job (its row current in `zakazka`).
  void vyb_zak_zmena();
  // A change of warehouse (the chooser or other code; a movement kind to keep).
  void skladzmena(const std::optional<xb::Value>& druh = std::nullopt);
  // A change of movement kind in zero-price mode: sales kinds take the
  // warehouse's price group, others the zero price level.
  void druhzmena();
  // "Pr. ceny": reprices every line from the cards.
  ui::cmdcommandbutton& Cmdceny;
  // Leaving the order number: an order of the document's direction with that
  // number may be taken over (forced: without asking, a received order for a
  // transfer). The order chooser button opens `s_objvyb`.
  void txtobj_valid(bool force = false);
  void cmdobjvyb_click();
  ui::cmdcommandbutton& Cmdobjvyb;
  // F2 in a lookup cell of the grid: its pick list fills the line. False
  // when the active cell is no lookup cell.
  bool f2vyber();
  // Leaving a lookup cell (code, EAN, order number, name) with its typed
  // value: the engine finds the item and fills the line.
  bool vyhladaj_valid(ui::Control& cell, const std::string& stlpec);
  // A double click on a lookup cell opens the card (the card button).
  bool dvojklik();
  // Enter in a cell being typed into: the cell is written and the next
  // cell of the line that may be typed into takes the focus.
  bool enterdalej();
  bool lvyberasa = false, lfullscreen = false;
  // A click on a header: "Colpc" shows the lines in entry order, "Colsklcis",
  // "Coldruh" and "Colobjcis" by the line cursor's tags; `ctriedenie` names
  // the header showing the sort-ascending picture ("" none).
  void triedenie(const std::string& stlpec);
  std::string ctriedenie;
  // The engine of the form, whose flags act in the form.
  static std::shared_ptr<skladengine> novyengine();
  // ==== end of line grid and header ====

  // The posting (the click of `Cmdzarad`): false when a check refused.
  virtual bool zaradenie();

  // The pause of the e-shop push; tests give their own.
  std::shared_ptr<Pause> pausa;
  // A click on the form ends a running pause.
  void Click() override;

  // An e-shop client of a registered class; forms built on this one give
  // their own.
  virtual std::shared_ptr<xb::Object> novyklient(const std::string& trieda);
  // Runs a shop's connector program (a registered routine) with its code.
  virtual void spustikonektor(const std::string& program, const std::string& kod);

  // Reservations of document numbers older than this many seconds are
  // purged when the numbering starts (0: never).
  double ncasnuluj = 86400;

  // The number whose split posting stopped part-way, and the index of the
  // letter its next part takes.
  std::string csplitcislo;
  int nsplitdalsi = 0;

  // ---- Packaging and recipe lines (sklprvyd_obaly.cpp) ----------------------
  // Some line has a linked packaging or crate; kept by the engine's totals.
  bool lobaltreba = false;
  // Packaging in bulk: "pripoj" adds (replacing the lines marked "OB"),
  // "zrus" removes them, "ukaz" only shows the list.
  void obal_pripoj(const std::string& rezim);
  // One packaging line right after the current line.
  void obalpripoj(const std::string& sklcis = "", double mnozstvo = 0);
  // The packaging account of the current item with the header's partner.
  void obalkonto();
  void lobaltreba_assign(bool v);
  void lobaluzje_assign(bool v);
  ui::cmdcommandbutton& Cmdobaladd = obalTlacidlo("Cmdobaladd", "flasa", "Priradiť obaly k položkám", "pripoj");
  ui::cmdcommandbutton& Cmdobaldel =
      obalTlacidlo("Cmdobaldel", "flasa_presk", "Zrušiť automaticky priradené obaly", "zrus");
  static void obalyMembers(xb::ClassBuilder<sklprvyd>& b);

 private:
  ui::cmdcommandbutton& obalTlacidlo(const char* name, const char* picture, const char* tip, const char* rezim);
  bool obalKarta(const std::string& sklcis);
  void appendObalLine();

 public:
  // ---- end of packaging and recipe lines ------------------------------------

  // ---- Buttons, context menu, status bar, parked documents and readers
  // (sklprvyd_tlacidla.cpp) ---------------------------------------------------
  // The parked-document store of the parking and choosing buttons.
  std::shared_ptr<sbuffer> Buffer = std::make_shared<sbuffer>();
  // The store that confirms a terminal's picked quantities, made with the form.
  std::shared_ptr<sbuffer> Sbuffer;
  ui::cmdcommandbutton& Cmdzapisbuffer = noveTlacidlo("Cmdzapisbuffer", "paste", "Výber dokladu zo zásobníka");
  ui::cmdcommandbutton& Cmdvyberbufer = noveTlacidlo("Cmdvyberbufer", "copy", "Zápis dokladu do zásobníka");
  ui::cmdcommandbutton& Cmdobratkarty = noveTlacidlo("Cmdobratkarty", "browstbl", "Obraty aktuálnej položky");
  ui::cmdcommandbutton& Cmdsklady = noveTlacidlo("Cmdsklady", "locate", "Prehľad stavov podľa skladov");
  ui::cmdcommandbutton& Cmdobjed = noveTlacidlo("Cmdobjed", "okzamok", "Prehľad rezervácií s objednávok");
  ui::lbllabel& Shnclass1 = noveTlacidloRozlozenia("Shnclass1", "Zmena zobrazenia na tlačidlá dole", false);
  ui::lbllabel& Shclass1 = noveTlacidloRozlozenia("Shclass1", "Zmena zobrazenia na klasické s tlačidlami vpravo", true);
  ui::chkcheckbox& Chkdruhy = add<ui::chkcheckbox>("Chkdruhy");
  ui::chkcheckbox& Chkskup = add<ui::chkcheckbox>("Chkskup");
  // The readers: barcode scanner, second scanner, card reader; polled by
  // the form's timer every 400 ms while the form is active.
  std::shared_ptr<formsnimac> Snimac, Snimac2, rfsnimac;
  ui::Timer& Tmrsnimac = add<ui::Timer>("Tmrsnimac");
  // Buttons that forms built on this one may have made already; made here
  // otherwise (before the start).
  ui::cmdcommandbutton& tlacidlo(const char* name);
  void pripravtlacidla();
  // The status-bar refresh runs its first-call setup once.
  bool lsbarhotovy = false;
  // One row per panel instead of a caption above a value.
  bool lsbar1riadok = false;
  // The close button ran the close check already.
  bool lkoniecoverene = false;
  // One entry of the context menu as the view shows it.
  struct polozkamenu {
    std::string text;
    bool oddelovac = false, tucne = false, dostupne = true;
    std::string obrazok;
    std::function<void()> akcia;
  };
  std::vector<polozkamenu> kontextmenu();
  // Shows the context menu; `stlpec` (the grid's column) is not used.
  void pravetlacidlo(int stlpec = 0);
  // The view that shows a context menu at the pointer: the index chosen,
  // -1 for none. Without one nothing is chosen.
  static inline std::function<int(sklprvyd&, const std::vector<polozkamenu>&)> ukazmenu;
  // The folder and file choosers of the export and import (the desktop sets
  // them; without them the choice counts as cancelled).
  static inline std::function<std::string(const std::string&)> vyberpriecinok, vybersubor;
  void do_moznosti();
  void vytvorpopisetik();
  // With `pocet` ("NCOUNT") only counts the e-documents into `npocetdok`.
  void zobrazpictures(bool tmp, const std::string& pocet = {});
  void cmdkoniec_click();
  bool cmddl_click();
  bool cmddoklad_click();
  void cmdzapisbuffer_click();
  virtual void cmdvyberbufer_click(const std::string& rezim);
  void cmdkarta_click();
  void cmdobratkarty_click();
  void cmdsklady_click();
  void cmdobjed_click();
  void cmdedok_click();
  void cmddeledok_click();
  void cmdtabak_click();
  void cmdexport_click();
  void import_();
  void chkuzamk_zmena();
  // Starts the readers whose settings are on; stops them all.
  void snimacespusti();
  void snimacezastav();
  static void tlacidlaMembers(xb::ClassBuilder<sklprvyd>& b);

 private:
  ui::cmdcommandbutton& noveTlacidlo(const char* name, const char* picture, const char* tip);
  ui::lbllabel& noveTlacidloRozlozenia(const char* name, const char* tip, bool classic);
  void settleBufferKind(const std::string& rezim = {});
  bool tlacPriprava(bool dodaci);
  void tlacKoniec();

 public:
  // ---- end of buttons, context menu, status bar ------------------------------

  // --- Loading a posted document and walking the calling list
  // (sklprvyd_nacitanie.cpp) ---
  // Loads the document `key` of `skl_dokl` (as its opposite with
  // `natiahninaopak`); false, after a message, when there is none.
  bool natiahnidl(const std::string& key);
  // First, last, previous and next entry of the list the form was opened
  // from (`sdlisty`, for orders `objed`, in the default data session).
  void prvni();
  void posledny();
  void predosly();
  void dalsi();
  enum class Krok { prvy, posledny, predosly, dalsi };
  void krokzoznamu(Krok krok);
  // One line of `skv` built from a movement row; `at` is its record
  // number (DBF) or its row identity (SQL).
  void natiahniriadok(const xb::Row& row, double at);
  void natiahniskupinu(const std::string& group, bool cardForbids);
  xb::Row kartariadok(const std::string& item);
  void pripojriadok(xb::Row& line);
  void vyprazdniriadky();
  xb::Row skupinariadok(const std::string& group, bool exact);
  void natiahniobjednavku();
  void natiahnipoznpol();
  // `_aktfaktprint` from the buyer data of a web-shop order.
  void aktfaktprint(const xb::Row& buyer);
  // The SQL firm's line loader.
  void s_skv_natahsql(const std::string& key, bool transfer);
  // The document's Track and Trace codes into `skv_tat` (SQL firm).
  void natiahnitat(const std::string& key);
  bool leshop = false;
  // Orders (sklprvyd_objednavky.cpp): the order `cdlistu`; `lnodoklad`
  // true (or "VP") into a new document, "VV"/"VP" own products only;
  // `lckontstav` checks the stock and splits keyed lines; `lenvydane` loads
  // what was issued. False only when the order table cannot be opened.
  bool natiahniobj(const std::string& cdlistu, const xb::Value& lnodoklad = xb::Value::logical(false),
                   bool lckontstav = false, bool lenvydane = false);
  void objtyp();
  std::vector<std::pair<xb::Row, double>> riadkyobjednavky(const char* table, const std::string& id, bool prefix);
  void natiahnipolozky(const std::string& id, bool intoNew, bool onlyOwn, bool lckontstav, bool lenvydane,
                       const std::string& wh);
  void natiahnipolvyst(const std::string& id, bool intoNew, const std::string& wh);
  std::vector<std::pair<std::string, double>> stockPerKey(const std::string& item, const std::string& wh,
                                                          const std::string& idObj);
  // The buffer of manual purchase requests (`lobjbuffer`), the service
  // program's check, an order header made from the open job, the target
  // warehouse of a form that has its chooser, and the lines of one
  // installation by group and name.
  void natiahnibuffer(const std::string& wh);
  bool pod_servisom() const;
  uint32_t hlavickazozakazky(xb::Cursor& orders, const std::string& key);
  std::string cielovysklad() const;
  void zoradpodlaskupiny();
  // The purchase order behind a customer-order line and the latest receipt
  // of an issue onto a job.
  xb::Row polozkaobjednavky(const std::string& po, const std::string& item);
  void poslednyprijem(xb::Row& line, const std::string& item, const std::string& wh);
  // What a job (or a web-shop order) holds in its job warehouse ("XXX", or
  // the code given as text) and its work not billed yet.
  bool natiahnisklxxx(const std::string& cdlistu, const xb::Value& lniedoklad = xb::Value::logical(false));
  bool lsumujobj = false, lvyuctpotvrd = false, lobjnotpraca = false, lvybervyrobok = true, lobjnulmn = false,
       lcenazozak = true, lblokstorno = false;
  // Offers and delivery runs (sklprvyd_ponuky.cpp): false when the offer
  // is not found; a run loads only on a SQL firm, its lines only.
  bool natiahniponuku(const std::string& cdlistu);
  void natiahnirozvoz(const std::string& cidrozvozu, bool kontstav = false);
  // Keys (sklprvyd_kluce.cpp): the size and colour text of an EAN, "nie je"
  // when it has none.
  std::string zistivelkost(const std::string& ean);
  // The card list's filter (sklprvyd_filter.cpp): the group prefix
  // `cfullskup` and, with `lfullstav`, cards in stock in the chosen
  // warehouse; setting `cfullskup` applies it, `lfullstav` only waits for
  // the next `aktivujfilter`.
  void aktivujfilter();
  std::string filterkariet(xb::Cursor& cards) const;
  void cfullskup_assign(const std::string& v);
  void lfullstav_assign(bool v);
  // Quick item picker (sklprvyd_filter.cpp): `lkbdr` adds or removes the
  // card list `kbdruh`, `lkbsk` the group tree `kbskup`; `rozlozvyber`
  // places them (the divider `lprv` 24 pixels below the middle of the grid,
  // the card list under it, the tree at the grid's top). `aktivujdruh`
  // focuses the card list; `hladajdruh` shows the first card by name that
  // begins with a name typed into the line (remembered in `nzazdruh`).
  void lkbdr_assign(bool v);
  void lkbsk_assign(bool v);
  void rozlozvyber();
  bool aktivujdruh();
  void hladajdruh(const std::string& text);
  // For forms built on this one with a card grid `grddruhy` of their own:
  // its stock column `colstav` follows the warehouse, its price column
  // `colp_ci` the price level and the price-entry mode.
  void grdruhzmensklad();
  void grdruhzmenceny();
  double nzazdruh = 0;
  int nprv = 0;  // top of the divider `lprv`

 private:
  void pripojhladanie();
  std::weak_ptr<xb::Object> druhbox_;
  int gridsub_ = 0;
  // A picker removed by a click inside it lives until the next switch.
  std::shared_ptr<ui::Control> odlozeny_;

 public:
  // The price-entry mode (1 without VAT, 2 with VAT); forms built on this
  // one extend it.
  virtual void npr_c_assign(double v) { npr_c = v; }
  // --- end of loading ---

  // ---- Arrangement (sklprvyd_rozlozenie.cpp) ---------------------------------
  // A label of the header: the member a form built on this one made, else
  // one made here with `caption`.
  ui::lbllabel& stitok(const char* name, const char* caption);
  // The header's labels and fields in rows left of the button column (the
  // whole width with the buttons at the bottom); rows that hold nothing
  // visible take no room, and the grid starts under the last one.
  void rozlozhlavicku();
  // The status bar along the bottom over the whole width, panel 5 taking
  // what the others leave.
  void rozlozpanely();
  // The application toolbar (`otoolbar`) refreshes its buttons.
  void obnovtoolbar();
  // Where `upravvelkost` put the lower row of buttons and the frame above
  // the bottom row of buttons (0 in the classic arrangement).
  int nradok = 0, nramcek = 0;
  // `upravvelkost` (a form built on this one may re-lay the form there),
  // then the labels this form added beside their fields wherever those
  // stand, and the small buttons of the lower row that such a layout
  // covered beside the close button, as before it.
  void rozloz();
  // ---- end of arrangement -----------------------------------------------------
 private:
  std::vector<std::string> stitkyzakladu_;  // the labels made by stitok
  void dorozloz();

 public:
  // The Track and Trace codes of the chosen warehouse and of the partner
  // into the header (sklprvyd_header.cpp).
  void tttsklad();
  void tttpartner();

  XB_OBJECT_CLASS();

 protected:
  // The start for a document: none (a new one) or its key. Init runs it with
  // the constructor's argument, then the members' Init; a form built on
  // this one may start its members first and run it with its own argument.
  bool InitDokladu(const xb::Value& cdodlist);

 private:
  bool sql() const;
  bool receipt() const { return prvyd == "P"; }
  bool stockDoc() const { return !lobjed && !lponuka; }
  // Whether this form keeps reservation rows of its lines.
  bool keepsReservations() const;
  void reservationRow(double idr);
  void dropReservationRow(double idr);
  // A statement with ? markers bound in order on `handle` (0: the form's
  // own); its rows, nothing when the server refused it.
  std::optional<xb::odbc::ResultSet> sqlExec(const std::string& text, const std::vector<xb::Value>& params,
                                             int handle = 0);
  int rightsLevel() const;
  void newLine(double idr);
  void showTotal();
  void setupNumbering();
  void renumber();
  void emptyLines();
  bool saveWhole();
  // `own`: the document's warehouse, which the lines without one take.
  bool saveSplit(const std::vector<std::string>& warehouses, int firstLetter, const std::string& own);
  void storeEdocuments(bool saved);
  xb::Cursor* skv();
  xb::Value arg_;
  std::weak_ptr<xb::Object> caller_;
  bool pauseBroken_ = false;
  bool pausing_ = false;
};

void registerDocuments();
// The loading part's members in the form's member table.
void describeLoading(xb::ClassBuilder<sklprvyd>& b);

}  // namespace trav
