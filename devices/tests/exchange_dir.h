// The temporary folder of a test that exchanges files with the fiscal module.
#pragma once

#include <memory>
#include <string>

#include "xbase/testing/testing.h"

namespace devtest {

// A folder whose path holds "LX" sends the exchange to the working folder, so
// the random part of the test's folder must not hold it.
inline std::unique_ptr<xbtest::TempDir> exchangeSafeDir(const std::string& prefix) {
  for (;;) {
    auto d = std::make_unique<xbtest::TempDir>(prefix);
    if (d->str().find("LX") == std::string::npos) return d;
  }
}

}  // namespace devtest
