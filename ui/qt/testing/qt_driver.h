// The driver's Qt surface: keys and clicks sent with QTest to the widgets of
// a form's view (ui/qt/views.h), so a test steps through the same widget
// paths a person's mouse and keyboard take. Menu bars are chosen through
// the actions of the menu bar on screen (a form shown without a main window
// has none: its bars are run as the menu view runs them).
#pragma once

#include <memory>

#include "ui/qt/views.h"
#include "ui/testing/driver.h"

namespace ui::qt::testing {

std::unique_ptr<ui::testing::Surface> qtSurface(FormView& view);
// The surface of a program's main window, no form of its own: keys go to
// the active form's widget (else the active window), bars to its menu bar.
std::unique_ptr<ui::testing::Surface> qtProgramSurface();

// A driver over the form's view (the view is opened when it has none).
class QtDriver : public ui::testing::Driver {
 public:
  explicit QtDriver(std::shared_ptr<ui::Form> form);
  FormView& view() const { return *view_; }

 private:
  static FormView& opened(const std::shared_ptr<ui::Form>& form);
  FormView* view_;
};

}  // namespace ui::qt::testing
