// Events without a display: the event loop (READ EVENTS / CLEAR EVENTS) with
// timers that tick between events, the registry of open forms, the clipboard of
// the process and the run-wide development-mode flag. All live in the runtime.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace xb {

class Object;

// Time is the runtime clock's, in milliseconds. With virtual time the loop
// does not sleep: when nothing is pending it moves its own time on to the next
// timer that is due, so tests run timers of any interval at once.
class EventLoop {
 public:
  using TimerId = int;

  // A timer that calls `onTick` every `intervalMs` (at least 1) from now on.
  TimerId addTimer(int64_t intervalMs, std::function<void()> onTick, bool enabled = true);
  // Enabling restarts the interval from now. Unknown ids are ignored.
  void setTimerEnabled(TimerId id, bool enabled);
  void setTimerInterval(TimerId id, int64_t intervalMs);
  void removeTimer(TimerId id);
  size_t timerCount() const { return timers_.size(); }

  // An event to handle in the loop, in the order posted.
  void post(std::function<void()> event);

  // READ EVENTS: handles events and ticks due timers until clearEvents() is
  // called, or until `limitMs` of loop time have passed (-1: no limit), or
  // until nothing can happen any more (no event queued, no timer enabled).
  // Returns true when CLEAR EVENTS ended it. An exception from a handler
  // leaves the loop (no longer reading) and propagates.
  bool readEvents(int64_t limitMs = -1);
  // A nested loop (a modal form's): handles events and ticks timers as
  // readEvents does until `done()` holds, or until nothing can happen any
  // more. A CLEAR EVENTS given meanwhile ends neither this loop nor is it
  // lost: the loop outside sees it once this one returns. True when done()
  // ended it.
  bool runUntil(const std::function<bool()>& done);
  // CLEAR EVENTS: the running readEvents returns after the current handler.
  void clearEvents() { cleared_ = true; }
  bool reading() const { return reading_; }
  // A CLEAR EVENTS given outside readEvents (a host loop that runs this one
  // by doEvents, such as a desktop toolkit's): whether one was given since
  // the last call; the request is spent.
  bool takeClearRequest() {
    bool c = cleared_;
    cleared_ = false;
    return c;
  }
  // DOEVENTS: handles the queued events and due timers once, without waiting.
  void doEvents();

  void useVirtualTime(bool on);
  int64_t now() const;

 private:
  struct Timer {
    int64_t interval;
    int64_t due;
    bool enabled;
    std::function<void()> tick;
  };
  bool runDue();  // true when something ran
  // The waiting of readEvents and runUntil: until `stop()` or `limitMs`;
  // false when nothing can happen any more or the limit passed.
  bool wait(const std::function<bool()>& stop, int64_t limitMs);
  std::map<TimerId, Timer> timers_;
  std::deque<std::function<void()>> events_;
  TimerId nextId_ = 1;
  bool cleared_ = false;
  bool reading_ = false;
  bool virtual_ = false;
  int64_t virtualNow_ = 0;
};

EventLoop& eventLoop();

// The open forms, the most recently activated last.
class FormRegistry {
 public:
  // Opens a form: it joins the list and becomes active.
  void add(std::shared_ptr<Object> form);
  // Makes an open form active; false when it is not open.
  bool activate(const Object* form);
  // The active form (the last activated of the open ones), nullptr when none.
  std::shared_ptr<Object> active() const;
  std::vector<std::shared_ptr<Object>> forms() const { return forms_; }
  size_t count() const { return forms_.size(); }
  bool isOpen(const Object* form) const;
  // Asks a form to release itself: its "queryunload" method may refuse by
  // returning .F.; otherwise its "destroy" method runs (when it has one) and the
  // form leaves the list. Returns whether it was released.
  bool release(const Object* form);
  // Releases every form that lets itself be released; the number released.
  size_t releaseAll();
  // "has the active form a member named X".
  bool activeHasMember(std::string_view name) const;

 private:
  std::vector<std::shared_ptr<Object>> forms_;
};

FormRegistry& forms();

// _CLIPTEXT within the process.
void setClipboard(std::string text);
std::string clipboard();

// The setting that switches development mode on (a logical).
constexpr const char* kDevelopmentModeSetting = "e_devmode";
// Development mode: a value set for the run wins; else the setting; else off.
bool developmentMode();
void setDevelopmentMode(bool on);

}  // namespace xb
