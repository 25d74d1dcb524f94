// vyp_vykazy: the financial statements of a firm computed from its
// double-entry journal `dennik` into the shipped template tables. The income
// statement (alias `vysled`), the balance sheet (`rozvaha`) and, in layout N,
// the cash flow (`cashflow`) are filled in place, row by row without
// buffering, and stay open for the statement reports; the work table `pden`
// (the journal grouped by account and cost centre, period and opening part)
// stays open too. Rounding to thousands writes only the thousand columns.
//
// Public methods never throw: a failure is shown through the presenter and
// leaves the tables as far as the run got.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "xbase/data/cursor.h"
#include "xbase/vars/object.h"

namespace trav::statements {

// A list of a template row turned into a selection condition. Never text to
// evaluate: template data cannot become code.
class Podmienka {
 public:
  enum class Druh { Ucty, Vysledovka, Suvaha };
  Podmienka() = default;
  Podmienka(Druh d, std::vector<std::string> entries) : druh_(d), entries_(std::move(entries)) {}
  // An empty list: nothing matches and sums over it are 0.
  bool empty() const { return entries_.empty(); }
  // Accounts: `value` (ucet) begins with an entry without its blanks, an
  // empty entry matches any account. Marks: the trimmed mark equals an entry.
  bool matches(const std::string& value) const;
  const std::vector<std::string>& entries() const { return entries_; }

 private:
  Druh druh_ = Druh::Ucty;
  std::vector<std::string> entries_;
};

class vyp_vykazy : public xb::Object {
 public:
  XB_OBJECT_CLASS();
  vyp_vykazy();

  std::string typuct = "N";
  double c_vysl = 0;
  double c_nvysl = 0;
  double nteplomer = 0;
  std::string cpopis;

  // Copies the public text `p_uct` into `typuct` when it exists.
  void Init();
  // Stores the progress; a hosting form binds to them.
  void nteplomer_assign(double v) { nteplomer = v; }
  void cpopis_assign(const std::string& v) { cpopis = v; }

  // The whole run: work table, income statement, unless `cilenvysl` the
  // balance sheet and (layout N) the cash flow, then rounding.
  void vyp_komplet(bool cilenvysl = false);
  // Builds `pden` in the current folder and leaves it open; false (nothing
  // open under `pden`) when the journal cannot be read or the table written.
  bool vytvoruc(bool ciarchiv = false);
  bool vyp_vysled();
  bool vyp_suvahy();
  bool vyp_cashflow();
  void medz_vysled(bool cizaok = false);
  void medz_suvahy(bool cizaok = false);
  // zevys "U" accounts, "V" income rows by ozn_1, "S" balance rows by ozn.
  static Podmienka nahrada(const std::string& vyraz, const std::string& zevys = "U");
  // Row formulas of layouts T and R, on the full or the thousand columns.
  void nmevysl(bool cizaok = false);
  // A comma list split as the lists are: entries as written, the last trimmed.
  static std::vector<std::string> nahrria(const std::string& vyraz);
  void zaokruhlenie();
  void zaokruhleur() { zaokruhlenie(); }
  void prib_vysled(double rozdiel);
  void prib_suvahy(double rozdiel, const std::string& premm, const std::string& ciakt);

  // Rounding of one value to thousands (halves away from zero), truncated,
  // and the closeness key of the spreading.
  static double natis(double x);
  static double natis_trunc(double x);
  static double kluc(double x);

 private:
  struct Pden {
    std::string ucet;
    bool opening;
    double ma_dat, dal;
  };
  bool loadPden();
  double sumPden(const Podmienka& p, int side, bool openingOnly, bool all);
  xb::Cursor* openTemplate(const std::string& alias, const std::string& table, bool exclusive);
  std::vector<Pden> pden_;
};

void registerStatementClasses();

}  // namespace trav::statements
