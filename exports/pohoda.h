// pohoda: the connector of the accounting module to Pohoda XML data packs.
// The caller creates it in the firm's data folder (Init makes IMPORT.DBC
// there when it is missing and prepares the two number series), sets the
// properties that differ from their defaults and calls one method:
//
// - export_of / export_df write the invoices of the caller's cursor
//   `_ofaktury` / `_dfaktury` as one data pack (Windows-1250, fixed template,
//   layout in FORMAT.md); true on success, false with a message when the
//   cursor is missing (the target is then not touched);
// - import_of, import_ofnopol, import_ofpol, import_df read a data pack
//   (`csubvfak` / `csubdfak`) into IMPORT.DBC through importwriter, each
//   invoice a transaction of its own inside batches of 50 committed together
//   (a killed run leaves whole invoices only), and move the file into ARCHIV
//   only when every invoice was written and committed; they show no message
//   except the one below and return nothing;
// - import_part adds the missing partners of an address book (`csubpart`);
//   vytvorpartner creates one partner from an invoice's partner block.
//
// Texts read from a pack have the predefined XML entities decoded; texts
// written have "&", "<", ">" (and in attributes '"') written as entities.
// New partner numbers are taken under the file lock of `partner`: a number
// that is in the table already is skipped, and only the rows inserted by
// the method are written. A one-stop-shop invoice without an exchange rate
// stops import_ofpol before anything is written, with a message naming the
// invoice; the file then stays where it is.
#pragma once

#include <memory>
#include <string>

#include "books/autcis.h"
#include "xbase/vars/object.h"

namespace trav::exports {

// Installation settings of the connector (public text variables).
inline constexpr const char* kAplikaciaSetting = "e_pohapl";     // `application` of the data pack
inline constexpr const char* kIcAgendySetting = "e_monicag";     // Money agenda's IČO (8 digits)
inline constexpr const char* kIdExportSetting = "e_pohidex";     // GUID of the user export
inline constexpr const char* kPriezviskoSetting = "e_pohpriez";  // surname text of the user export
// The registered firm name (`e_regfir`) of the installation whose issued
// invoices keep their own numbers (`ldokafak`); empty: none.
inline constexpr const char* kDokafakSetting = "e_pohdokfa";
// The installation number (first five characters of `e_regcis`) whose
// summary import appends the order number to the invoice text; empty: none.
inline constexpr const char* kObjTextSetting = "e_pohobjtx";

class pohoda : public xb::Object {
 public:
  std::string csubvfak, csubdfak, csubpart;
  std::string typof = "OF01", typdf = "DF01", typop = "OF02";
  std::string ucet_trzba = "604", ucet_pohl = "311", ucet_pohp = "311", ucet_poist = "384";
  std::string ucet_obst = "132", ucet_zav = "321", ucet_oss1, ucet_oss2;
  std::string stredisko, druc = "P", parteshop, partoss, druh_part, lastpartner;
  std::string imptyp = "POHXML";
  bool lutf8 = true;
  double ndfcislo = 0;
  bool ldokafak = false;
  std::string caplikacia, cicagendy, cidexport, cpriezvisko;
  std::shared_ptr<trav::autcis> autcis, autcip;

  XB_OBJECT_CLASS();

  // Creates IMPORT.DBC when the current folder has no import.dbc (an
  // existing one is left as it is), clears `stredisko` without cost centres
  // (`strd` false), sets the accounts and the OSS accounts from `u_doss1` and
  // `u_doss2`, adds and configures `autcis` and `autcip` (the reservation
  // table `autcisl` is created when missing), takes `druc` "J" from the
  // public `druc`, and reads the installation settings above.
  void Init();

  bool export_of(const std::string& cielsubor);
  bool export_df(const std::string& cielsubor);

  void import_of();
  void import_ofnopol();
  void import_ofpol();
  void import_df();
  void import_part();
  // Money XML (money.cpp, layout in FORMAT.md). export_ofmoney_nopol writes
  // the invoices of `_ofaktury` in the order of `faktura` (the cursor keeps
  // that order) as one UTF-8 file written beside and renamed over the
  // target; false with a message when the cursor is missing or the file
  // cannot be written (the target is then untouched). import_money and
  // import_dfmoney_tol read `csubvfak` like the pack imports above: whole
  // invoices only, the file moved into ARCHIV when all were written.
  bool export_ofmoney_nopol(const std::string& cielsubor);
  void import_money();
  void import_dfmoney_tol();
  // One ISDOC received invoice (`csubdfak`; isdoc.cpp), numbered "DF23" and
  // `ndfcislo`; a missing or empty file writes nothing and stays.
  void import_dfisdoc();
  // The user-export layout of one invoice to `of_pohoda.xml` in the current
  // folder (pohoda_user.cpp); builds `_ofaktury` from the accounting tables
  // when it is not open, and closes it again afterwards. True when written (no message); false with a
  // message when the file cannot be written.
  bool export_ofpohoda2();

  // The number of the partner created from `cretp` (blank when the partner
  // table could not be opened or locked; nothing is written then).
  std::string vytvorpartner(const std::string& cretp);

 private:
  bool exportPack(bool issued, const std::string& cielsubor);
};

}  // namespace trav::exports
