// data: the data object a form embeds to do its data work. It saves the
// buffered changes of one alias with audit stamps, a change history and a
// change mark for other workstations (`updatetable`, FORMAT.md beside this
// file); saves or reverts a set of tables in one transaction; requeries the
// views that show the saved data; hands out primary keys for journal and
// VAT-book rows; and keeps the VAT record of a document with its VAT
// arithmetic.
//
// The object reads and sets members of its host form (the object given to
// Init, else the active form) by name; a member the host lacks is skipped.
// Messages go through the presenter (unattended runs write the message log).
// No exception leaves a public method: a failure shows its message (or goes
// to the application's error handler) and the method answers as described.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "xbase/dbf/table.h"
#include "xbase/value/value.h"
#include "xbase/vars/object.h"

namespace xb {
class Cursor;
}

namespace trav {

class data : public xb::Object {
 public:
  bool lvysltableupdate = true;
  bool lvysltransaction = true;
  std::string cucetdph1, cucetdph2, cucetdph3, cucetdphd1, cucetdphd2;
  double nprimkeydennik = 0, nprimkeydf = 1, nprimkeyof = 1;
  double ksucetdph = 0, ksucetdan1 = 0, ksucetdan2 = 0, ksucetdan3 = 0;
  std::string czoznamdbf, cdbfhistory, cklhodnota;
  double celmd = 0, celd = 0;
  std::string cdbfudaje, cklhodnudaje;
  std::string xdph, xdphkv, xdennik, xdoklady, xfakt;
  std::string czoznamview, czoznampakdbf;
  double nkurzrozdiel = 0, nuhradask = 0, nuhradadev = 0;
  std::string pdennik = "pdennik", pdoklady = "doklady";
  std::string caktpdoklad, cstredisko, czakazka;
  std::string ctextzmeny, cpopiszmeny, cdovodyzmeny;
  bool lzapishistvytv = true;
  double ndphzakl = 0, ndphdan = 0;
  double dph1 = 10, dph2 = 20, dph3 = 5;
  std::string cjazyk1, cjazyk2;
  bool lzakulozview = false;
  std::string cucetsaldo;
  bool ldf_splat = true, lof_splat = false;
  double ntolerspl = 3, npohlpospl = 0;
  bool ldphtp = false;
  double ndphdf5 = 0, ndphdf23 = 0;
  bool nuluj_0 = true;
  double ncentvyr = 0;
  bool ldphdfopr = false;
  // Further properties the routines read or set.
  bool lulozlenjeden = false, lhistorypolozky = false;
  bool lprevoddph = false, ldovoz = false, ldpheu = false, llendph = false, lsumvydaj = false;
  double ncenafak = 0, ncenadev = 0, celplatba = 0, celplatbadev = 0;
  std::string xknihafa, cpartner, pfaktura;

  XB_OBJECT_CLASS();

  // Start-up: VAT accounts "343", the public VAT rates, the second journal
  // language and `nuluj_0` from the settings. `host` is the form holding
  // the object (none: the active form serves).
  void Init(const std::shared_ptr<xb::Object>& host = nullptr);
  void setHost(const std::shared_ptr<xb::Object>& host) { host_ = host; }

  // ---- save, revert, history ----
  // Saves the buffered changes of `alias` (empty: host `calias`) with the
  // audit stamps; then marks or refreshes, writes numbers and history. False
  // when the save failed: a unique or referential refusal reverts the
  // alias's changes after its message, any other error goes to the error
  // handler and leaves the changes pending. The alias stays selected.
  // `ltransact`: part of a set save (the views are not requeried here).
  bool uloz(const std::string& alias = {}, bool ltransact = false);
  // Leaves without saving: reverts the alias's changes after the question
  // when the host asks it (`lneulozotazka`).
  void spat(const std::string& alias = {});
  // Whether the current row of `alias` has changes; sets host `cuprava`
  // (left alone when nothing changed and `lnezmencuprava`).
  bool cijezmenene(const std::string& alias = {}, bool lnezmencuprava = false);
  // Saves every table of `czoznamdbf` in one transaction: all or none of
  // them keep their changes. True (also in `lvysltransaction`) when all were
  // saved; false after the failing table's message, every table of the set
  // rolled back and reverted.
  bool ulozsada();
  // Reverts the set, last table first.
  void spatsada();
  // Requeries the views of `czoznamview` (nothing on a SQL firm).
  void ulozview();
  // The change list of the current row of `alias`: one line per changed
  // column, "Name,old,new" and CR LF.
  std::string zistihistzmeny(const std::string& alias);
  // Writes the history row of the save in progress (nothing without
  // `cdbfhistory`). A failed write is not reported; the save stays valid.
  void zapishistzmeny();
  // A new change mark for `alias` in `updatetable` (and host `cid_update`).
  // False when the table cannot be opened or written; nothing else changes.
  bool zapisid_update(const std::string& alias);
  // A new key above the largest `primkey` of `table` (deleted rows count):
  // the next thousand-block times 1000 plus the clock's milliseconds. A
  // failed query on SQL Server shows "chyba SQL" and answers .F.
  xb::Value zistiprimarnykluc(const std::string& table);
  // The error routine: the message of a unique or referential refusal, the
  // revert of the selected table's current row; other errors to the
  // handler when `lerror` is on.
  void NewObject(int nerror, const std::string& cmethod = {}, int nline = 0);

  // ---- VAT records and arithmetic ----
  // The VAT record cursor `xdph` (named when empty) and a new VAT line
  // cursor `xdphkv`, both empty.
  void vytvorxdph();
  // Loads the VAT record of document `lciddoklad` (empty: the current row
  // of `pdph`) into `xdph` and its lines into `xdphkv`. A document without
  // a record offers one of type `lctypdph` through the host callback
  // `u_dphprid`; false when none is added (`xdph` as it was).
  bool vytvordphdokl(const std::string& lciddoklad = {}, const std::string& lctypdph = {});
  // Writes `xdph` into `pdph` (one row per document, kept for the set
  // save) and rewrites the document's lines in `pdphkv` at once. Nothing
  // without the work cursor or the open book.
  void ulozdph();
  // The VAT of a base at rate code `nsadzba` (1, 3; other codes up to 3:
  // rate 2; above 3: the rate itself), rounded by the home currency.
  double vypdphzozakladu(double nsuma, double nsadzba);
  // Splits a total with VAT into `ndphzakl` and `ndphdan` by the public rates.
  void vypdphzosumy(double nsuma, double nsadzba);
  // Totals of the current VAT record into the caller's variables `pdan_5`,
  // `pdan_23`, `pcenadph` (input) / `pcenadph` (output).
  void vypdphvstzaznam();
  void vypdphvystzaznam();
  // The exchange-rate difference of a payment settling the invoice at once.
  void kurzrozdiel();

  // ---- journal records (data_dennik.cpp) ----
  // The journal work cursor `xdennik` / the document work cursor
  // `xdoklady`, created when not open (named when empty).
  void vytvorxden();
  void vytvorxdokl();
  // Fills `xdennik` with the double-entry journal of one document from the
  // caller's posting values (`vstup`, `pcenacel`, `pucet`, ...), the VAT
  // record `xdph` and the invoice copy `xfakt`; leaves the amounts used in
  // the caller's `p_dan5`, `p_dan23`, `pcenabdph`, `pdevcena`, `pucet`.
  void vytvordennik();
  // The single-entry variant as far as it goes: two rows.
  void vytvorjdennik(const xb::Value& zakltyp = xb::Value());
  // `xdennik` holds the stored journal rows of the document (`lcdoklad`,
  // empty: the current one of `doklady`); the key in `caktpdoklad`.
  void vytvordenndokl(const std::string& lcdoklad = {});
  // Writes `xdennik` into the journal table for the set save (rows with a
  // key overwrite or delete theirs, new rows get new keys k, k+1, ...).
  void ulozpdennik();
  // Documents and journal rows from the prescriptions of the open table
  // `predpis`, stored at once. False when a table cannot be opened.
  bool vytvordenine();
  // `xfakt` holds a copy of the document's invoice-book row ("DOD":
  // suppliers, else customers).
  void vytvorfadokl(const std::string& vstup = {});
  // Sums of `ma_dat` / `dal` over the rows the selected table shows.
  double summadat();
  double sumdal();

  // ---- payments, balances, archives, packing (data_saldo.cpp) ----
  // Checks (preview, `hladaj`) or books a payment of invoice `pfaktura`
  // against the invoice book `xknihafa`; 0 when a missing invoice is
  // declined in preview, else true.
  xb::Value kontrolauhrady();
  // Open items: the balance of partner `lcppart` (empty: every partner's
  // into `partner.dlh`, result 0) from the open-invoice sets `_odbfa` and
  // `_dodfa` (receivables only with `lendlh`). 0 when the customer
  // invoices cannot be read; nothing is then updated.
  double vypsaldo(const std::string& lcppart = {}, bool lendlh = false);
  // Values of a partner's (or its billing group's) uninvoiced delivery
  // notes, uninvoiced receipts and unfulfilled orders.
  double vypnfdod(const std::string& ppart, const std::string& lcfamiesto = {});
  double vypnfpri(const std::string& ppart, const std::string& lcfamiesto = {});
  double vypnrobj(const std::string& ppart, const std::string& lcfamiesto = {});
  // The firm's yearly archives into `_aktarc` with their locks; on SQL
  // Server with a year: whether that year's archive exists.
  bool kontrolaarchivu(const std::string& lcapl = {}, int nlrok = -1);
  // Packs each table of the list (empty: `czoznampakdbf`).
  void pakuj(const std::string& list = {});
  // Packs one table, or lists it in `paktable` when another user holds it.
  void paktable(const std::string& table);
  // Deletes journal and VAT rows whose document is gone (SQL Server).
  void pakreltables(const std::string& table);

 private:
  std::shared_ptr<xb::Object> host() const;
  bool hostFlag(const std::string& name, bool def = false) const;
  void hostSet(const std::string& name, const xb::Value& v) const;
  bool sqlCursor(const std::string& alias) const;
  void saveFailed(xb::Cursor& c, const std::string& alias, int number, const std::string& text);
  std::weak_ptr<xb::Object> host_;
};

// The VAT record columns of `pdph` / `s_dph` and the VAT line columns of `pdphkv`.
std::vector<xb::dbf::FieldDef> dphFields();
std::vector<xb::dbf::FieldDef> dphkvFields();

// The message of a refused save of `alias` by the engine's error number
// (1884, 1526, 1539); empty for any other error, which goes to the handler.
std::string saveRefusalText(int number, const std::string& alias);

// The journal work row: account widths from `oapp`.
std::vector<xb::dbf::FieldDef> dennikFields();
// The document work row of the documents tables.
std::vector<xb::dbf::FieldDef> dokladyFields();

// The columns of `updatetable`: ctable C(20), id_update C(10).
std::vector<xb::dbf::FieldDef> updatetableFields();

}  // namespace trav
