// The forms of the suite that a cash or card sale starts but that are built
// apart from the sales form: the payment-terminal dialog, the receipt print
// form, the refund dialog and the canteen ticket printer of a hosting form.
// Each is an interface. The form opens the installation's form of that name
// (the `_forma` classes); the scripted ones answer from a script and record
// what they were given, for tests.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "xbase/value/value.h"

namespace trav {

// Runs the installation's form `name` with `args` and gives its result;
// nullopt when the installation has no such form, the user told so
// ("Formulár "…" nie je v tejto inštalácii k dispozícii.").
std::optional<xb::Value> vonkajsiformular(const std::string& name, const std::vector<xb::Value>& args = {});

// e_payterm: hands an amount to the payment terminal and waits for its
// answer code (0 accepted, 3 interrupted, 7 declined, 8 no connection,
// 9 time-out); no code when the dialog gave none. After an accepted payment
// it may leave the customer copy as "payprintcust.txt" in the current folder.
class e_payterm {
 public:
  virtual ~e_payterm() = default;
  virtual std::optional<int> spusti(double suma, const std::string& paytyp, const std::string& payport,
                                    const std::string& pay_id) = 0;
};

// The installation's "e_payterm": its numeric result is the code.
class e_payterm_forma : public e_payterm {
 public:
  std::optional<int> spusti(double suma, const std::string& paytyp, const std::string& payport,
                            const std::string& pay_id) override;
};

class e_payterm_skript : public e_payterm {
 public:
  struct Volanie {
    double suma;
    std::string paytyp, payport, pay_id;
  };
  std::vector<Volanie> volania;
  // Answers in order; when they run out, no code.
  std::deque<std::optional<int>> odpovede;
  // The customer copy written after an accepted payment (none when empty).
  std::string kopia;
  std::optional<int> spusti(double suma, const std::string& paytyp, const std::string& payport,
                            const std::string& pay_id) override;
};

// s_tldok: prints the current sale from `fa` and the lines of `skv`; "PP" a
// cash receipt, "KK" a card receipt; `lokalne` the two extra arguments of
// the local print setting. True when the form ran (what it returns is not
// relied on); false when the installation has none.
class s_tldok {
 public:
  virtual ~s_tldok() = default;
  virtual bool spusti(bool lciznovu, const std::string& druh, bool lokalne) = 0;
};

class s_tldok_forma : public s_tldok {
 public:
  bool spusti(bool lciznovu, const std::string& druh, bool lokalne) override;
};

class s_tldok_zaznam : public s_tldok {
 public:
  struct Volanie {
    bool lciznovu;
    std::string druh;
    bool lokalne;
    std::string dod_list, formauhrady;  // the public header when it started
    int riadky;                          // lines of skv
  };
  std::vector<Volanie> volania;
  bool spusti(bool lciznovu, const std::string& druh, bool lokalne) override;
};

// s_refund: the key `id_dl` of an earlier sale to refund; "" when cancelled.
class s_refund {
 public:
  virtual ~s_refund() = default;
  virtual std::string spusti() = 0;
};

class s_refund_forma : public s_refund {
 public:
  std::string spusti() override;
};

class s_refund_skript : public s_refund {
 public:
  std::deque<std::string> odpovede;
  int volania = 0;
  std::string spusti() override;
};

// tlacobj: the canteen ticket of a hosting form.
class tlacobj {
 public:
  virtual ~tlacobj() = default;
  virtual void tlacblok() = 0;
};

class tlacobj_zaznam : public tlacobj {
 public:
  int bloky = 0;
  void tlacblok() override { ++bloky; }
};

}  // namespace trav
