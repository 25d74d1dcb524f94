// sap: issued invoices and their partners prepared for an import into SAP as
// two cursors, `PART_EXPSAP` (one row per partner) and `FA_EXPSAP` (a header
// row per invoice followed by its line rows), and the fixed-width text of a
// cursor (layout in FORMAT.md). The SAP export itself is switched off:
// `export` answers true and writes nothing, and no method writes a file.
#pragma once

#include <string>

#include "xbase/vars/object.h"

namespace trav::exports {

// The installation setting with the client code of its SAP system.
inline constexpr const char* kSapMandantSetting = "e_sapmand";

class sap : public xb::Object {
 public:
  XB_OBJECT_CLASS();

  std::string cfile_partner = "es_kdsap.txt", cfile_fakt = "es_rgsap.txt", cdir_ciel;
  std::string cmandant;
  std::string caliasfak = "_aktfaktprint", caliaspol = "pomskv";
  std::string ctypfa = "FW", cnazov_uo = "vydaný doklad";
  bool ladd_to_file = true, lbackup = true;
  std::string format = "KAPU";
  // Numbers with decimals written as whole numbers of their smallest unit.
  bool lnumbezdm = false;

  // `cdir_ciel` from `d_adrsap` when it is defined, `cmandant` from the
  // installation setting.
  void Init();
  // True at once; nothing else happens.
  bool doexport() { return true; }
  // The two cursors, empty, replacing open ones of those names.
  void vytvorexpdbf();
  // Fills both cursors from the invoice cursor, the line cursor and
  // `partner`, rounding the line cursor's `celkombdph` to 2 places in place.
  // A missing cursor, column or table goes to the error handler; the cursors
  // then hold what was filled before it.
  void naplndata();
  void naplnkapu();
  // The text of the cursor `alias`: one line per row, each followed by CR LF
  // (CR LF alone for no rows), in Windows-1250 bytes; empty after a failure
  // (which went to the error handler).
  std::string prevod_dbf_txt(const std::string& alias);

 private:
  void napln(const std::string& wait);
};

}  // namespace trav::exports
