// Helpers of the stock tests: a firm folder as the current folder with a
// runtime whose clock is set by the test, the application object `oapp`
// and settings as public variables.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "frame/startapp.h"
#include "xbase/os/files.h"
#include "xbase/testing/firm_folder.h"
#include "xbase/testing/testing.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav::stocktest {

using xb::Value;

using xbtest::C;
using xbtest::D;
using xbtest::L;
using xbtest::N;

struct Firm : xbtest::FirmFolder {
  std::shared_ptr<startapp> app;

  Firm() : FirmFolder("stock") { setUp(); }
  // A fresh runtime over the same folder, as another run would have.
  void restart() {
    freshRuntime();
    setUp();
  }
  void setUp() {
    start();
    app = std::make_shared<startapp>();
    today(2026, 3, 15);
    xb::vars().declarePublic("oapp").value = Value::object(app);
  }
  size_t messageCount() const {
    size_t n = 0;
    for (const auto& s : shown->shown) n += s.kind == "MESSAGEBOX";
    return n;
  }
};

}  // namespace trav::stocktest
