// The desktop application: Qt's event loop with the runtime's inside it. A
// pump hands the runtime's posted events (KEYBOARD, ...) and due timers on
// every few milliseconds; READ EVENTS is Qt's loop until CLEAR EVENTS. The
// desktop presenter and the clipboard bridge are installed with it.
#pragma once

#include <memory>
#include <string>

class QApplication;
class QTimer;

namespace ui::qt {

class Application {
 public:
  // Uses the running QApplication, or makes one.
  Application(int& argc, char** argv);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // READ EVENTS: runs until CLEAR EVENTS (or the application quits); true
  // when CLEAR EVENTS ended it.
  bool run();
  // Hands the runtime's pending events and due timers on once.
  void pump();
  // The pump's period in milliseconds (timers tick to this precision).
  static constexpr int kPumpMs = 5;

 private:
  std::unique_ptr<QApplication> own_;
  QTimer* timer_ = nullptr;
  std::string lastClip_;
  bool quitByClear_ = false;
};

// The clipboard of the process and the desktop's: text put into either shows
// in the other at the next pump (and at once through these calls).
void clipboardToDesktop();
void clipboardFromDesktop();

}  // namespace ui::qt
