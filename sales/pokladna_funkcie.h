// The register functions of the sales form: the dialogs it opens for cash
// received, deposits, withdrawals, combined payment, vouchers, discounts and
// the exchange rate, and the list of the day's deposits and withdrawals.
//
// The dialogs are forms of their own, outside the sales form;
// `pokladna_dialogy` is what the sales form passes to them and reads back.
// The form opens them through `pokladna_dialogy_formy`, by name from the
// form registry; the plain one records every call and gives the answers set
// in it, for tests.
#pragma once

#include <string>
#include <vector>

#include "xbase/value/value.h"

namespace trav {

class sklpredaj;

class pokladna_dialogy {
 public:
  virtual ~pokladna_dialogy() = default;
  // Cash received ("PLATI"; sets the form's nvratit), deposit, withdrawal.
  virtual bool s_penprvyd(sklpredaj& form, const std::string& co);
  virtual bool s_platbakombi(sklpredaj& form, const std::string& co);
  virtual void r_poksum(const std::string& kasa) { volania.push_back("r_poksum " + kasa); }
  virtual void s_ekasareg() { volania.push_back("s_ekasareg"); }
  virtual void s_efoxreg() { volania.push_back("s_efoxreg"); }
  virtual void u_nappok(const std::string& druh, const std::string& partner) {
    volania.push_back("u_nappok " + druh + " " + partner);
  }
  virtual void u_jnapvyp(const std::string& druh, const std::string& partner) {
    volania.push_back("u_jnapvyp " + druh + " " + partner);
  }
  virtual void u_napfak(const std::string& druh) { volania.push_back("u_napfak " + druh); }
  virtual void s_penfauhr() { volania.push_back("s_penfauhr"); }
  // The document discount in per cent; negative when none was given (the
  // dialog cancelled or missing).
  virtual double s_zlavazad() {
    volania.push_back("s_zlavazad");
    return zlava;
  }
  // Lets the user enter or confirm the rate of `mena` for `datum` in table
  // `kurzlist`, and leaves `kurzlist` on the row of that date.
  virtual void u_kurzad(const xb::Value& datum, const std::string& mena);
  // The invoice print form (it prints from the public header and `skv`).
  virtual void e_tlfakt(bool lciznovu, bool druhy) {
    volania.push_back(std::string("e_tlfakt ") + (lciznovu ? ".T." : ".F.") + (druhy ? " .T." : " .F."));
  }
  // The variable symbol of an invoice number (here its digits).
  virtual std::string e_zruszn(const std::string& faktura);
  // The room or table of a new account.
  virtual std::string s_stolzad() {
    volania.push_back("s_stolzad");
    return miestnost;
  }
  std::string miestnost;
  // A touch form's own handling of a payment code.
  virtual void hot_touch(sklpredaj& form, const std::string& co) { (void)form, volania.push_back("hot_touch " + co); }

  // The answers of the plain dialogs.
  bool odpoved = false;
  double vratit = 0, zlava = 0;
  // Rate the plain `u_kurzad` stores for the date (none when 0).
  double kurz = 0;
  std::vector<std::string> volania;
};

// The dialogs as the installation's forms of those names, made with what the
// sales form passes and shown modally. A form the installation lacks is told
// to the user by name and answers as a cancelled dialog: nothing confirmed,
// nothing changed. A touch form's payment codes go to its own `hot_touch`.
class pokladna_dialogy_formy : public pokladna_dialogy {
 public:
  bool s_penprvyd(sklpredaj& form, const std::string& co) override;
  bool s_platbakombi(sklpredaj& form, const std::string& co) override;
  void r_poksum(const std::string& kasa) override;
  void s_ekasareg() override;
  void s_efoxreg() override;
  void u_nappok(const std::string& druh, const std::string& partner) override;
  void u_jnapvyp(const std::string& druh, const std::string& partner) override;
  void u_napfak(const std::string& druh) override;
  void s_penfauhr() override;
  double s_zlavazad() override;
  void u_kurzad(const xb::Value& datum, const std::string& mena) override;
  void e_tlfakt(bool lciznovu, bool druhy) override;
  std::string e_zruszn(const std::string& faktura) override;
  std::string s_stolzad() override;
  void hot_touch(sklpredaj& form, const std::string& co) override;
};

// One row of the day's deposits and withdrawals.
struct vklad_vyber {
  double vklad = 0, vyber = 0;
  std::string username, ucel;
  xb::Value datcas;
};

// The read-only list of "DVKLVYB": title and rows.
struct zoznam_vkladov {
  std::string titulok;
  std::vector<std::string> stlpce{"vklad", "vyber", "username", "datcas", "ucel"};
  std::vector<vklad_vyber> riadky;
};

// The rows of `s_peniaze` (read from the current folder) of register
// `kasa` that are not archived, not card rows and hold a deposit or a
// withdrawal.
zoznam_vkladov nacitajvklady(const std::string& kasa);

// The name of the "DVKLVYB" window in the form registry; it is opened with
// the register id and reads its rows with `nacitajvklady` in the caller's
// data session.
inline constexpr const char* kVkladyForm = "dvklvyb";

// The customer display object `oexdisp`, when there is one, shows "Celkom"
// and `suma` to two places right-aligned in 20 characters (its `criadok1`,
// `criadok2`, then `displaytext`).
void celkomnaexdisplej(double suma);

}  // namespace trav
