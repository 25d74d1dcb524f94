// The class `pdata`: converts the data of the suite's DOS version into the
// firm's tables. `_dosconvdbf` copies each mapped DOS table (code page 895)
// into the conversion folder in code page 1250 with the current column names,
// widened partner codes and the code lists' tree keys; `_dosappend` then
// replaces the rows of each Windows table with its converted copy. The move
// keeps a copy of every live table aside and runs in one transaction per
// table, so a failing append leaves the live table as it was (reported) and
// the next table follows.
#pragma once

#include <string>

#include "xbase/vars/object.h"

namespace trav {

class pdata : public xb::Object {
 public:
  std::string _doszdroj = "D:\\zaldos";
  std::string _dosconvadr = "D:\\convdoswin";
  std::string cwinadr = "d:\\wqvaro\\data";
  std::string _dosapl = "UMSHJ";
  double aktrok = 2000;
  bool _dosdph = false;
  double nteplomer = 0, nteplomercelkom = 100;
  std::string cteplomer = "Text nad pruhom";

  virtual ~pdata() = default;
  // druc defaults to "P"; declares lpodv and ljedn; aktrok := e_rok.
  void Init();
  // Converts every mapped DOS table into `_dosconvadr` (set to the working
  // folder + "\convdoswin"). False (reported) when the mapping table is
  // missing; a table that fails is reported and the next one follows.
  bool _dosconvdbf();
  // Sorts the code list `table` (a path) by `code` and writes key/parent.
  bool _dosconvtree(const std::string& code, const std::string& table);
  // Converts the single-entry items `josnova` of the conversion folder.
  bool _dosjosnconv();
  // The books' documents into `doklady` and the keys that link the books to
  // them, on the converted tables of `_dosconvadr`. False (reported) when a
  // step failed.
  bool _dosimport();
  // Prepares the books (payments, invoice books, journal, VAT book) and fills
  // a fresh `doklady` from them.
  bool _dosdoklconv();
  // Adds the documents of the converted book `alias` to `doklady`.
  void _doszapisdokladu(const std::string& alias);
  // Numbers `doklady` (`pdoklad`) and writes the keys into the books' rows.
  void _doszapisid();
  // Groups the converted stock movements `skl_poh` into stock documents
  // `skl_dokl` and gives every movement and FIFO pairing row its document's
  // `id_dl`. False (reported) when the movements are missing or a step failed.
  bool _dossklad();
  // Replaces the rows of each Windows table in `cwinadr` with its converted
  // copy. A table whose append fails keeps its rows (reported). True when
  // every kept table was moved.
  bool _dosappend();
  // Removes duplicate `primkey` keys from the converted table `source` (a
  // path); the removed rows go to "DEL" + alias30 in the conversion folder.
  // The number removed, -1 on failure.
  int _doskonduplicity(const std::string& source, const std::string& primkey, const std::string& alias30);
  // Adds P_KMEN's columns to M_KMEN in `folder` and copies them by cis_prac.
  // False (reported) when a table is missing or the change failed; M_KMEN's
  // rows are then as before.
  bool _dosmzdy(const std::string& folder);

  XB_OBJECT_CLASS();

 protected:
  // Called before a table's rows are appended in the move; tests make it
  // throw to simulate a failing write.
  virtual void append_before(const std::string& /*alias30*/) {}
  void progress(double done, double total, const std::string& text);
};

void registerPdata();

}  // namespace trav
