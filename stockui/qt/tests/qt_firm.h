// The setting of the offscreen tests of the stock UI views: a firm folder as
// the current folder of a fresh runtime, the Qt application over it and the
// stock UI classes registered.
#pragma once

#include <string>

#include "stockui/display.h"
#include "ui/qt/application.h"
#include "ui/qt/tests/artifacts.h"
#include "xbase/testing/firm_folder.h"

namespace trav::qttest {

inline int gArgc = 1;
inline char gArg0[] = "stockui_qt_tests";
inline char* gArgv[] = {gArg0, nullptr};

// The firm folder is started before the application is made over the runtime.
inline int& started(xbtest::FirmFolder& firm) {
  firm.start();
  return gArgc;
}

struct QtFirm {
  xbtest::FirmFolder firm;
  ui::qt::Application app;
  explicit QtFirm(const std::string& name) : firm(name), app(started(firm), gArgv) { registerStockUi(); }
  std::string path(const std::string& name) const { return firm.path(name); }
};

}  // namespace trav::qttest
