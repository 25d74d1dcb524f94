// importwriter: the one writer of documents into IMPORT.DBC that every
// invoice import uses (the Pohoda, Money and ISDOC imports here, the invoice
// lists of the import library). It keeps the values of the document being
// built by name and inserts rows into the tables from them: a value whose
// name is no field of the table is dropped, a field without a value stays
// empty, a text is cut to its field and a number rounded to its places.
//
// Promise: each document is written inside one transaction, begun by zacni()
// and committed by hotovo(); a run stopped or killed before hotovo() leaves
// none of that document's rows (the table engine undoes them at the next
// open), so the tables hold whole documents only. Rows of documents already
// committed stay.
//
// A typical document:
//
//   importwriter w;                      // uzivatel = oapp.cusername
//   w.zacni();                           // values cleared, transaction begun
//   w.set("pdoklad", C(importwriter::pdokladZvycajny(faktura)));
//   w.set("doklad", ...); w.set("typobratu", ...); ...
//   w.zapis("i_doklady"); w.zapis("i_dph"); w.zapis("i_odbfakt");
//   w.dennik({.ma_dat = total, .ucet = "311", .suv_ucet = "604", .nazov = text});
//   w.hotovo();                          // committed
//
// No method throws; zapis() and hotovo() answer false when the row or the
// commit failed, and the document is then rolled back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "books/autcis.h"
#include "xbase/dbf/table.h"
#include "xbase/data/row.h"
#include "xbase/value/value.h"

namespace trav::exports {

// One one-sided journal line of `i_dennik`; the other fields of the line
// (pdoklad, stredisko, zakazka, uzivatel ...) come from the named values.
struct RiadokDennika {
  double ma_dat = 0, dal = 0;
  std::string ucet, suv_ucet, nazov;
  std::string mena;  // blank: home currency
  double dev_md = 0, dev_d = 0;
};

// The journal lines of one invoice: with the total T and the taxes D5 and
// D23, an issued invoice debits T to `ucet` (the receivable) against
// `protiucet` (revenue) and credits T − D5 − D23 to `protiucet` (T when both
// taxes are 0, and no VAT lines follow), then credits each non-zero tax to
// `ucet_dph1` / `ucet_dph2` against `ucet` with "DPH na výstupe " + rate + "%";
// a received invoice credits T to `ucet` (the payable) against `protiucet`
// (purchase) and debits the base and the taxes ("DPH na vstupe " + rate +
// "%"). The first two lines carry `text`. With a currency, the debit or
// credit of the total carries `devTotal`, the base line `devBase` and the VAT
// lines `devTotal` − `devBase`; `bezSadzby` writes the VAT text without the
// rate ("DPH na výstupe ").
struct DennikFaktury {
  double total = 0, d5 = 0, d23 = 0;
  std::string ucet, protiucet, ucet_dph1, ucet_dph2, text, mena;
  double devTotal = 0, devBase = 0;
  bool bezSadzby = false;
};

class importwriter {
 public:
  // `uzivatel` is taken from `oapp.cusername`.
  importwriter();
  ~importwriter();  // a document not finished is rolled back
  importwriter(const importwriter&) = delete;
  importwriter& operator=(const importwriter&) = delete;

  // The named values of the document being built.
  void set(std::string_view name, xb::Value v);
  void setText(std::string_view name, std::string v) { set(name, xb::Value::character(std::move(v))); }
  void setNumber(std::string_view name, double v) { set(name, xb::Value::number(v)); }
  void setDate(std::string_view name, int32_t jd) { set(name, xb::Value::date(jd)); }
  void setFlag(std::string_view name, bool v) { set(name, xb::Value::logical(v)); }
  // The value of `name`; the null value when it has none.
  xb::Value get(std::string_view name) const;
  double number(std::string_view name) const;
  std::string text(std::string_view name) const;
  const xb::Row& values() const { return row_; }

  // A new document: the values are cleared (only `uzivatel` and `stredisko`
  // are set again) and a transaction is begun.
  void zacni(const std::string& stredisko = {});
  // Inserts one row into the IMPORT.DBC table `table` (opened shared and
  // unbuffered at first need) from the named values. False when the table
  // cannot be opened or written; the document is then rolled back.
  bool zapis(const std::string& table);
  // A journal line: the named values with the line's own fields over them.
  bool dennik(const RiadokDennika& r);
  // The journal lines of an issued / a received invoice (DennikFaktury);
  // the rates are the public `dph1` and `dph2`.
  bool dennikVydanej(const DennikFaktury& j);
  bool dennikPrijatej(const DennikFaktury& j);
  // Commits the document. False when the commit failed (nothing of the
  // document stays then).
  bool hotovo();
  // Rolls the document back.
  void zrus();
  bool rozpracovany() const { return open_; }

  // Document keys (cut to 14 characters): the trimmed source number, "_" and
  // the last five characters of a unique run-time name; the last eight
  // characters of the trimmed source number and those five characters; the
  // key of the internal document of a received invoice ("ID" + the invoice's
  // key from its third character).
  static std::string pdokladZvycajny(std::string_view faktura);
  static std::string pdokladKratky(std::string_view faktura);
  static std::string pdokladInterny(std::string_view pdoklad);
  // The template number of n: the series' prefix, n left-padded with "0" to
  // its zero width (a longer number is not cut), its suffix; cut to 10.
  static std::string cisloSablony(const autcis& series, int64_t n);
  // "DPH na výstupe 20%" / "DPH na vstupe 10%": the rate as a whole number.
  static std::string textDph(bool vystup, double sadzba);
  // The transfer of self-assessed VAT: "Preúčtovanie DPH", or with a rate
  // (not negative) "Preúčtovanie DPH 20%".
  static std::string textPreuctovania(double sadzba = -1);

  // Moves a source file into the subfolder ARCHIV of its folder (created
  // when missing) under its name, or under its name with a unique tail when
  // ARCHIV holds a file of that name already (the older copy stays). False
  // when the file could not be moved; it then stays where it is.
  static bool archivuj(const std::string& path);

 private:
  xb::Row row_;
  std::string uzivatel_;
  bool open_ = false;
};

// A batch of documents committed together: an import that writes many
// documents holds one around its loop and calls hotovy() after each document,
// so the table engine syncs its files once per `size` documents rather than
// once per document. A document rolled back by its writer is undone alone;
// a run killed part-way loses the documents of the batch not yet committed,
// never part of one. The destructor commits what is left.
class davka {
 public:
  explicit davka(int size = 50);
  ~davka();
  davka(const davka&) = delete;
  davka& operator=(const davka&) = delete;
  // One more document finished; commits the batch when it is full.
  void hotovy();
  // Commits the documents so far and runs `step` outside any transaction of
  // the batch (a partner created under the partner table's lock is written
  // and released at once), then goes on with a new batch.
  void mimo(const std::function<void()>& step);
  // Commits what is left; true when everything was committed. Called by the
  // destructor when not called before.
  bool koniec();

 private:
  int size_, count_ = 0;
  bool open_ = false, ok_ = true;
};

// How a new partner is numbered and what is looked for first (vlozpartner).
struct NovyPartner {
  using Existing = std::function<std::string(xb::dbf::Table&)>;
  // < 0: the number follows the highest in the table; otherwise it follows
  // `after`. Numbers found in the table are skipped either way.
  int64_t after = -1;
  // Digits of the number with leading zeros; 0: the firm's partner width
  // (`oapp.npmpartner`). A number that needs more digits is not written.
  int digits = 0;
  // Run under the lock before a number is taken: a partner code it answers
  // (the row another run inserted meanwhile) is taken instead of a new row.
  Existing existing;
};
struct NovyPartnerVysledok {
  std::string cislo;     // the new (or found) number; blank when none
  bool nalezeny = false;  // `existing` found it; nothing was written
  bool plny = false;      // no number of `digits` digits was left
};
// Inserts a partner row of `values` with the next free number under the file
// lock of the firm's `partner` table, through a work area of its own, so that
// nothing else pending in the caller's cursor is written, and two runs at
// once never take one number. On failure (table not opened or locked within
// 20 seconds, numbers used up, write refused) nothing is written.
NovyPartnerVysledok vlozpartner(xb::Row values, const NovyPartner& how = {});

// Writes `bytes` to a file beside `target` and renames it over the target:
// a failed write never leaves half a file, and an older file stays whole
// until the new one is complete. Throws xb::Error 1105 on failure.
void zapisvedla(const std::string& target, const std::string& bytes);

// A public setting as text (trimmed) or number, `def` when it is missing or
// of another type.
std::string settingText(std::string_view name, std::string_view def = {});
double settingNumber(std::string_view name, double def = 0);

}  // namespace trav::exports
