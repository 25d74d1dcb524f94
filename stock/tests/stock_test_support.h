// Helpers of the stock tests: a firm folder as the current folder with a
// runtime whose clock is set by the test, the application object `oapp`
// and settings as public variables.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "frame/startapp.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav::stocktest {

using xb::Value;

inline Value C(const std::string& s) { return Value::character(s); }
inline Value L(bool b) { return Value::logical(b); }
inline Value N(double d) { return Value::number(d); }
inline Value D(int y, int m, int d) { return Value::date(xb::julianFromYmd(y, m, d)); }

struct Firm {
  std::unique_ptr<xb::RuntimeScope> scope = std::make_unique<xb::RuntimeScope>();
  xbtest::TempDir dir{"stock"};
  std::shared_ptr<xb::TestPresenter> shown;
  std::shared_ptr<startapp> app;

  Firm() { setUp(); }
  // A fresh runtime over the same folder, as another run would have.
  void restart() {
    scope.reset();
    scope = std::make_unique<xb::RuntimeScope>();
    setUp();
  }
  void setUp() {
    shown = std::make_shared<xb::TestPresenter>();
    app = std::make_shared<startapp>();
    xb::setPresenter(shown);
    xb::setProgramName("QVARO");
    xb::os::setDefaultFolder(dir.str());
    today(2026, 3, 15);
    xb::vars().declarePublic("oapp").value = Value::object(app);
  }
  void today(int y, int m, int d) {
    xb::rt().clock.setFixed(xb::datetimeFrom(xb::julianFromYmd(y, m, d), 10 * 3600000));
  }
  void setting(const std::string& name, const Value& v) { xb::vars().declarePublic(name).value = v; }
  std::string path(const std::string& name) const { return dir.str(name); }
  size_t messageCount() const {
    size_t n = 0;
    for (const auto& s : shown->shown) n += s.kind == "MESSAGEBOX";
    return n;
  }
};

}  // namespace trav::stocktest
