// The operations of the sales form that its menu bars, the copy button and
// the credit-note cell reach by name: the cash functions, the copies, the
// drawer, the refunds, the open accounts, the discount, the packaging and
// the line deletion. The code that does them is the cash and card sale's,
// the register functions' and the open accounts'; until it is there the
// form holds the recording double, which keeps every call in order.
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

// Keeps "op" or "op(arg,...)" for every call, in order.
class predaj_operacie_zaznam : public predaj_operacie {
 public:
  std::vector<std::string> volania;
  void spusti(sklpredaj& form, const std::string& op, const std::vector<xb::Value>& args = {}) override;
};

}  // namespace trav
