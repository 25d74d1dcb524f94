// The invoice imports of DBF, ";" text and fixed-width sources, and the
// journal export to fixed-width text. The accounting module's import form
// creates one object, sets its properties (and `formular`, the form whose
// `nteplomer` / `nteplomercelkom` show progress), and calls its entry
// method once.
//
// What every import here promises (import_frame.h):
// - each document is written inside one transaction, so the import tables
//   hold whole documents only, also after a run stopped or killed part-way;
//   documents already written stay;
// - new partners are numbered under the partner table's lock, so two runs at
//   once never share a number; a run that would need a code past 9999 stops
//   with a message before writing that document;
// - the source file is neither changed nor removed, except the e-shop import
//   which moves it into ARCHIV after a complete run (never over a file there);
// - an xb::Error (a source without an expected field, a file that cannot be
//   read) is shown as a message and the entry method answers false.
// The file layouts are in FORMAT.md beside this file.
#pragma once

#include <memory>
#include <string>

#include "xbase/vars/object.h"

namespace trav::imports {

// Service invoices from a DBF list (fields `fak_cis` ... `mena`).
class munat : public xb::Object {
 public:
  std::string czdrojfa;
  std::weak_ptr<xb::Object> formular;
  XB_OBJECT_CLASS();

  // True after an import; false with a message when the source cannot be
  // opened or lacks a field (nothing written then), or a partner cannot be
  // added (the documents before it stay).
  bool import();
  // Creates IMPORT.DBC in the older layout when the current folder has none.
  bool vytvorimpdbc();
};

// Invoices from a ";" file whose columns are the fields of `_kalmor.dbf`.
// The four import tables are emptied first, but only when all four can be
// held exclusively.
class kalmort : public xb::Object {
 public:
  std::string czdrojfa, ctypdokl = "OF01", cucetfa, cucetrz, cucetdph;
  std::weak_ptr<xb::Object> formular;
  XB_OBJECT_CLASS();

  kalmort() { Init(); }
  void Init();
  bool import();
  bool vytvorimpdbc();
};

// Goods invoices and cash sales from a DBF list whose texts are code page 852.
class bolvenit : public xb::Object {
 public:
  std::string czdrojfa;
  std::weak_ptr<xb::Object> formular;
  XB_OBJECT_CLASS();

  bool import();
  bool vytvorimpdbc();
};

// E-shop orders from a ";" file of 32 columns; each row is committed as it is
// written, and the file moves into ARCHIV after the last one.
class pelvorin : public xb::Object {
 public:
  std::string csubvfak, typof, ucet_pohl, ucet_trzba, ucet_prepr, partzak, stredisko;
  std::weak_ptr<xb::Object> formular;
  XB_OBJECT_CLASS();

  bool import();
};

// The car dealer's export: ADRESY.ASC, the partner list and the journal
// files, loaded into the work tables `_pomfa`, `_pompol` (cursors) and the
// free tables `_origpart`, `_origucto` of the current folder.
class ruvo : public xb::Object {
 public:
  std::string czdrojdir, czdrojsub, czdrojpart, czdrojof, ctypof, czdrojdo, ctypdo;
  std::weak_ptr<xb::Object> formular;
  XB_OBJECT_CLASS();

  bool import();
  bool vytvorimpdbc();
};

// The journal rows of `dennik` that satisfy `pfilter`, written as 162-byte
// Windows-1250 records with CR LF (no character 26) to `csubor`: written
// beside and renamed over it only when complete.
class lurvak : public xb::Object {
 public:
  std::string pfilter, csubor = "explurvak.txt";
  XB_OBJECT_CLASS();

  // True when the file was written; false with a message when the filter is
  // invalid, the journal does not open or the file cannot be written (an
  // older file then stays as it was).
  bool export_();
};

// Classes of the library without operations.
class prandelix : public xb::Object {
 public:
  XB_OBJECT_CLASS();
};
class oberon : public xb::Object {
 public:
  XB_OBJECT_CLASS();
};
class exp_qvaroxmlfa : public xb::Object {
 public:
  XB_OBJECT_CLASS();
};

// Registers the classes above by name, so that the import forms create them
// as the accounting module names them (createObject("munat")).
void registerImports();

}  // namespace trav::imports
