// autcis: the number series of a document. One object numbers up to three
// series at once ("D", "I" and "O"), each with a prefix and a suffix that may
// hold the date tokens "rrrr", "rr" and "mm", a zero count and right
// alignment. The format and the last number come from a template row
// (`dabacis` by default, `typydokl`, `sklady`, `skl_kfg` ...) or, with
// `lhladajmax`, from the highest number stored in the target table. With
// `lbloksiet` every number handed out is reserved in the firm's shared table
// `autcisl` (FORMAT.md beside this file) so that users starting documents at
// the same time get different numbers and numbers of abandoned documents come
// back.
//
// A host sets the properties, calls Init() once, then autcis() per document,
// and zapiscisla() after a save or zrusblok() when the document is abandoned.
// Every property and method is in the member table under its own name. No
// exception leaves a public method; failures show their message and leave the
// results as described at each method.
#pragma once

#include <memory>
#include <string>

#include "xbase/dbf/table.h"
#include "xbase/value/value.h"
#include "xbase/vars/object.h"

namespace trav {

class autcis : public xb::Object {
 public:
  // Host configuration
  std::string cdbpredloha = "dabacis", cpolekey = "alias", ckey, cktore = "DI", ctypobratu, cnacisdbf;
  std::string cdbfdoklad = "doklad", cdbfine, cdbfoth;
  std::string poledokcislo = "dokpdoklad", poleinecislo = "inepdoklad", poleothcislo;
  bool lhladajmax = false, lbloksiet = true, lspatnakontrola = true;
  double casnuluj = 12000;
  xb::Value datum = xb::Value::date(0);
  bool lprefrok = false, lbldokpred = false, lsql = false;
  // Series settings
  bool dokautcis = false, ineautcis = false, othautcis = false;
  std::string dokpred, dokza, inepred, ineza, othpred, othza;
  double dokpocnul = 0, inepocnul = 0, othpocnul = 0;
  bool dokvpravo = false, inevpravo = false, othvpravo = false;
  // Working values and results
  std::string csdokcislo, csinecislo, csothcislo, cndokcislo, cninecislo, cnothcislo;
  double ndokcislo = 0, ninecislo = 0;
  int64_t aktprimcislo = 0;
  bool lzmenaprefixu = false, lnotblok = false;

  XB_OBJECT_CLASS();

  // Creation: `lsql` from `oapp`, `datum` today, `autcisl` made ready and
  // purged of rows older than `casnuluj` seconds, `cnacisdbf` from the host's
  // text `calias` when empty (the host given, else the active form),
  // `lhladajmax` off without a target table.
  void Init(const std::shared_ptr<xb::Object>& host = nullptr);
  // Does nothing; the reservation table stays open.
  void Destroy() {}

  // The new numbers into cndokcislo, cninecislo, cnothcislo (and ndokcislo,
  // ninecislo). No template row for `ckey`: nothing changes. A reservation
  // that could not be made (the table locked by others for too long) leaves
  // the new numbers empty. The caller's selected table stays selected.
  void autcis_();
  // The prefix or suffix with its first date token replaced (sets
  // `lzmenaprefixu` when it holds one).
  std::string zamenprefix(const std::string& cprefix);
  // Last number of the series as the highest one in the target table. A
  // failed query shows its message and keeps the last number.
  void najdimaxdok() { najdimax(0); }
  void najdimaxine() { najdimax(1); }
  void najdimaxoth() { najdimax(2); }
  // The next number of the series from its last one.
  void pridajdok() { pridaj(0); }
  void pridajine() { pridaj(1); }
  void pridajoth() { pridaj(2); }
  // Every numbered series incremented, each checked against the target table.
  void pridajcislo();
  // True when `doklady` holds the invoice number; false also when the query fails.
  bool zisticiexist(const std::string& cfaktury);
  bool porovnajcisla(const std::string&, const std::string&) { return true; }

  // Reservations (autcisl.cpp).
  // Reuses a freed number of `ctypobratu` or makes and reserves a new one.
  // False only when the table could not be locked in time or not opened
  // (the new numbers are then empty and nothing was reserved).
  bool hladajblokcis();
  // The older step: false when the freed number it tried proved taken (the
  // row is deleted and no number is made) or nothing could be reserved.
  bool blokcis();
  // Frees the object's reservation (`vymaz` false) or deletes it (true).
  void zrusblok(bool vymaz = false);
  // After a save: deletes the reservation, writes the last D and I numbers
  // into the template row. `skcislo` has no effect.
  void zapiscisla(const xb::Value& skcislo = xb::Value());

  // Makes `autcisl` ready (created, columns added when it can be had
  // exclusively) and purges old rows; called by Init.
  void pripravautcisl();

  // Series by index 0 D, 1 I, 2 O.
  struct Series {
    bool* on;
    std::string *pred, *za;
    double* pocnul;
    bool* vpravo;
    std::string *column, *last, *next;
    double* value;  // null for O
    const char* letter;
  };
  Series series(int i);
  void najdimax(int i);
  void pridaj(int i);
  // Whether the new number of the series is already in the target column; a
  // failed SQL count shows its message and counts as free.
  bool taken(int i);

 private:
  std::weak_ptr<xb::Object> host_;
};

// The table of `autcisl` as this object creates it.
std::vector<xb::dbf::FieldDef> autcislFields();

}  // namespace trav
