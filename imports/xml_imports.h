// The invoice imports of XML, workbook and other suites' sources: one
// installation's invoices and advance invoices for commission (`vandrel`),
// the header of an ISDOC received invoice (`isdoc`), a multi-currency
// e-shop's ";" file (`omberica`), a Navision workbook (`navision`), a
// hand-kept workbook list (`trosek`), housing-fee prescriptions
// (`lozvenka`) and the stock module's invoiced sales (`qvaro_trzby`).
//
// What they promise, beside invoice_imports.h:
// - every document (an invoice together with its payment or set-off
//   document) is written inside one transaction: a run stopped part-way
//   leaves whole documents only; `navision` and `qvaro_trzby` write a whole
//   run as one;
// - the XML is cut up as text by literal tags; the five predefined entities
//   of the texts are decoded; every invoice of a file is read, however many;
// - a source is never changed; `omberica` moves its file into ARCHIV after a
//   complete run only;
// - workbooks are read by sheet_reader.h; a kind it cannot read is reported
//   as "Nedá sa spustiť MS Excel, export sa nevykoná...".
// The files read are described in FORMAT.md beside this file.
#pragma once

#include <memory>
#include <string>

#include "books/autcis.h"
#include "xbase/vars/object.h"

namespace trav::imports {

// Invoices for commission ("101" in the path) settling advance invoices of
// the firm's book `odb_pfakt`, and advance invoices ("201" in the path).
class vandrel : public xb::Object {
 public:
  std::string csubvfak, csubpok, typof = "OF01", typop, stredisko;
  std::string ucet_pohl = "311", ucet_trzba = "604", ucet_obst = "132", ucet_pohp = "311", cdir, druc = "P";
  std::shared_ptr<trav::autcis> autcis, autcip;
  XB_OBJECT_CLASS();

  vandrel() { Init(); }
  // IMPORT.DBC made when the current folder has none; the account defaults;
  // the two number series on `typydokl` / `doklady`; `druc` "J" from the
  // public setting.
  void Init();
  // Creates IMPORT.DBC (every table, `i_odbpfakt` too; `i_dph` without
  // `vsodb23`). False with a message when it could not be made.
  bool vytvorimpdbc();
  // The invoice file `csubvfak`. False (nothing written) when its path has
  // no "101" or the file cannot be read; a document that cannot be written
  // stops the run with a message (the documents before it stay).
  bool import_of();
  // The advance-invoice file `csubpok`: as import_of, for "201". The
  // numbers "ZAL..." follow the highest of the type in `doklady` and in
  // `i_doklady`, taken under the lock file import_op.lck of the folder, so
  // two runs at once never take one number.
  bool import_op();
};

// The header values of one ISDOC invoice.
struct IsdocHlavicka {
  std::string ico, drc, menodod, faktura, objednavka, dod_list, vsymbol, ksymbol;
  std::string cdat_vyst, cdatumzdpln, cdat_splat, pdoklad;
  double cena = 0, psum0 = 0, psum5t = 0, pdan5t = 0, psum23t = 0, pdan23t = 0;
};

// Reads the header of an ISDOC file; stores nothing.
class isdoc : public xb::Object {
 public:
  std::string csubor;
  XB_OBJECT_CLASS();

  // The values of `csubor` into `out` (cleared first); true. A missing or
  // empty file leaves `out` cleared. Writes no table, shows no message.
  bool import_df(IsdocHlavicka& out);
  bool import_df() {
    IsdocHlavicka h;
    return import_df(h);
  }
};

// Issued invoices of a multi-currency e-shop from a ";" file, one invoice a
// row after a header; amounts in a foreign currency are converted by the
// row's rate.
class omberica : public xb::Object {
 public:
  std::string csubvfak, typof = "OF01", ucet_pohl = "311100", ucet_trzba = "604400", stredisko, partzak, ucet_prepr;
  std::weak_ptr<xb::Object> formular;
  XB_OBJECT_CLASS();

  omberica() { Init(); }
  void Init();
  // True when every row was written and the file moved into ARCHIV. False
  // with a message, nothing written and the file left, when a row in a
  // foreign currency has no usable rate; false with a message when a
  // document cannot be written (the documents before it stay).
  bool import();
};

// Issued invoices and credit notes of a workbook (one document a row of the
// first sheet, from row 2); the partner comes from the receiver-code table
// `navprij` (kod_prij, partner) of the current folder.
class navision : public xb::Object {
 public:
  std::string czdrojfa;
  XB_OBJECT_CLASS();

  // True after an import (also with no path given: a message, nothing
  // read). False with "Nedá sa spustiť MS Excel..." for a file kind that
  // cannot be read; false with a message when the workbook cannot be read,
  // a cell has the wrong type or a row cannot be written: nothing of the
  // file is written then (all its rows are one transaction).
  bool import();
};

// Issued invoices of a hand-kept workbook, one a row from row 5 to row 1000
// of the first sheet; customers with a registration number are found or
// added to `partner`.
class trosek : public xb::Object {
 public:
  std::string csubvfak, partzak = "0685", ucet_pohl = "311", ucet_trzba = "604", typof = "OF01";
  std::weak_ptr<xb::Object> formular;
  XB_OBJECT_CLASS();

  trosek() { Init(); }
  void Init();
  // True after an import; false with "Nedá sa spustiť MS Excel..." for a
  // file kind that cannot be read, false with a message when the workbook
  // cannot be read (nothing written) or a document or partner cannot be
  // written (the documents before it stay).
  bool import();
};

// Housing-fee prescriptions from a DBF table, one issued invoice a row, each
// fee item credited to its own account.
class lozvenka : public xb::Object {
 public:
  std::string csubpredpis, typof = "OF01", ucet_pohl, strd_nakl, strd_trz;
  bool ldruhe = false;
  // The fee-item accounts; the two digits after "_" are the item number.
  std::string _01sanuita, _02bezudr, _03reznaopr, _04pvytah, _05poist, _06podvod, _07pelek, _08pdomup, _09prerez, _10pdera, _11prszbd, _13psprav, _14svykur, _15stepvo, _16svosto, _17svostotu, _18udrspoc, _20psatel, _21revepbh, _22popo;
  XB_OBJECT_CLASS();

  lozvenka() { nastav_ucty(); }
  // The accounts and cost centres of the set `ldruhe` selects.
  void nastav_ucty();
  // True after an import; false with "Problém s otvorením súboru pre import"
  // when the source cannot be opened, or with a message when it lacks a
  // field (nothing written then) or a document cannot be written (the
  // documents before it stay).
  bool import();
};

// Invoiced sales of the stock module (the documents of `skl_dokl` of a
// period, sold on invoice) as issued invoices: the documents of one invoice
// summed, partners mapped onto the firm's own through the source's partner
// table (its invoicing-place link included).
class qvaro_trzby : public xb::Object {
 public:
  std::string czdrojfa, czdrojtrz, ctypobratu = "OF01", cucetpredpis = "311001", cucettrzba = "604001";
  xb::Value zac_ob = xb::Value::date(0), kon_ob = xb::Value::date(0);
  std::weak_ptr<xb::Object> formular;
  XB_OBJECT_CLASS();

  qvaro_trzby() { Init(); }
  void Init();
  // Creates IMPORT.DBC in the older four-table layout when it is missing.
  bool vytvorimpdbc();
  // True after an import. False with a message when the source cannot be
  // read or lacks a field, or the rows cannot be written: the import tables
  // then hold nothing of the run (its rows are one transaction); partners
  // added by the mapping stay.
  bool import();
};

}  // namespace trav::imports
