// The outside printing forms of the EURO registers: each takes two
// arguments and returns the receipt number as text.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "xbase/value/value.h"

namespace trav {

class r_eurotlac {
 public:
  virtual ~r_eurotlac() = default;
  // `forma`: "r_euro", "r_eurof" or "r_eurofecr".
  virtual xb::Value spusti(const std::string& forma, const xb::Value& druh, const xb::Value& lsumpol) = 0;
};

// The installation's form of that name; no receipt number ("") when the
// installation has none (the user told).
class r_eurotlac_formy : public r_eurotlac {
 public:
  xb::Value spusti(const std::string& forma, const xb::Value& druh, const xb::Value& lsumpol) override;
};

// The scripted stand-in: answers in order ("" once they run out) and notes
// each call.
class r_eurotlac_skript : public r_eurotlac {
 public:
  struct Volanie {
    std::string forma;
    xb::Value druh, lsumpol;
  };
  std::deque<xb::Value> odpovede;
  std::vector<Volanie> volania;
  xb::Value spusti(const std::string& forma, const xb::Value& druh, const xb::Value& lsumpol) override {
    volania.push_back({forma, druh, lsumpol});
    if (odpovede.empty()) return xb::Value::character("");
    xb::Value v = odpovede.front();
    odpovede.pop_front();
    return v;
  }
};

// s_eetsend: sends the receipts the EET service has not registered yet; it
// takes nothing and gives nothing back. The plain one opens the
// installation's form (the user told when there is none).
class s_eetsend {
 public:
  virtual ~s_eetsend() = default;
  virtual void spusti();
};

// For tests: counts its runs.
class s_eetsend_zaznam : public s_eetsend {
 public:
  void spusti() override { ++behy; }
  int behy = 0;
};

}  // namespace trav
