// Helpers of the shop publishing tests: the shop object set up to publish in
// a batch over the link of a SyncEnv, and the lists of discount columns.
#pragma once

#include <memory>
#include <string>

#include "eshop/s_eshop.h"
#include "sqlproc/tests/sqlproc_test_util.h"
#include "xbase/vars/object.h"

namespace trav::sqlproctest {

// A new shop object over `env`'s link, in a batch, with the link taken as
// checked; null when the class is not registered.
inline std::shared_ptr<s_eshop> batchEshop(const SyncEnv& env) {
  auto o = std::dynamic_pointer_cast<s_eshop>(xb::createObject("s_eshop"));
  if (!o) return o;
  o->web_iplink = env.linkName;
  o->web_id = env.otherDb;
  o->web_lbatch = true;
  o->web_link_ok = true;
  return o;
}

// The 35 discount columns as ", <prefix>1, ..., <prefix>35".
inline std::string zlavaColumns(const std::string& prefix) {
  std::string out;
  for (int i = 1; i <= 35; ++i) out += ", " + prefix + std::to_string(i);
  return out;
}

}  // namespace trav::sqlproctest
