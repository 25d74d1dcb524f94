// The operations of the sales form that its menu bars, the copy button and
// the credit-note cell reach by name: the cash functions, the copies, the
// drawer, the refunds, the open accounts, the discount, the packaging and
// the line deletion. The form runs them through `predaj_operacie_formulara`,
// which calls the form's own methods; the recording double keeps every call
// in order for the tests that look only at which bar asked for what.
#pragma once

#include <string>
#include <vector>

#include "xbase/value/value.h"

namespace trav {

class sklpredaj;

class predaj_operacie {
 public:
  virtual ~predaj_operacie() = default;
  // Runs operation `op` ("hot_zmeny", "opisdokladu", ...) on the form.
  virtual void spusti(sklpredaj& form, const std::string& op, const std::vector<xb::Value>& args = {}) = 0;
};

// Runs the form's method of the operation. An operation that only a form
// built on the sales form supplies ("zmenauctu") runs that form's method of
// the name; without one, and for a name no operation has, the user is told
// and nothing happens.
class predaj_operacie_formulara : public predaj_operacie {
 public:
  void spusti(sklpredaj& form, const std::string& op, const std::vector<xb::Value>& args = {}) override;
};

// Keeps "op" or "op(arg,...)" for every call, in order.
class predaj_operacie_zaznam : public predaj_operacie {
 public:
  std::vector<std::string> volania;
  void spusti(sklpredaj& form, const std::string& op, const std::vector<xb::Value>& args = {}) override;
};

}  // namespace trav
