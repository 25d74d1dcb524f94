// softip: accounting data exchanged with the SOFTIP accounting program
// through DBF files (layouts in FORMAT.md).
//
// `import` reads a SOFTIP journal and VAT book into IMPORT.DBC: one header
// per document key ("O" + the document number + the two last digits of the
// current year; the payments of a document form a payment part of its own,
// key + "Z"), one-sided journal lines, VAT rows and issued-invoice rows, with
// the partner found by VAT number or bank account. Each document is written
// inside its own transaction by the import writer, so a run that fails or is
// killed part-way leaves whole documents only; the source files are never
// changed. The work tables `origdokl`, `origfak`, `origden` and `origdph` are
// left in the current folder, each written beside and renamed.
//
// `export` writes the documents of a period into five dBASE III files built
// on the installation's templates `expsoftden` and `expsoftdph`.
//
// Failures go to the run's error handler (the message log in unattended
// runs); the methods then answer false.
#pragma once

#include <string>

#include "xbase/value/value.h"
#include "xbase/vars/object.h"

namespace trav::exports {

class softip : public xb::Object {
 public:
  XB_OBJECT_CLASS();

  std::string czdrojdennik, czdrojfadph;
  std::string cdoklady = "i_doklady", cdph = "i_dph", codbfakt = "i_odbfakt", cdennik = "i_dennik";
  xb::Value zac_ob = xb::Value::date(0), kon_ob = xb::Value::date(0);
  std::string czdrojpdph, czdrojpdennik, czdrojodbfa;
  double dd_fa = 92, dd_pok = 92, dd_den = 92;

  // Adds the documents of the two files to IMPORT.DBC (made narrow when it is
  // missing); the four target tables stay open. True when every document was
  // written; false after a failure (documents written before it stay whole).
  bool import();
  // Creates the narrower IMPORT.DBC in the current folder (an existing one is
  // opened as it is); false when it could not be made.
  bool vytvorimpdbc();
  // Writes the five files of the period; true when all were written. The
  // templates are held exclusively while the export runs and left empty.
  bool doexport();
};

}  // namespace trav::exports
