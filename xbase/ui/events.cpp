#include "xbase/ui/events.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "xbase/value/runtime.h"
#include "xbase/vars/object.h"
#include "xbase/vars/vars.h"

namespace xb {

// ---- EventLoop ----

int64_t EventLoop::now() const { return virtual_ ? virtualNow_ : rt().clock.now(); }

void EventLoop::useVirtualTime(bool on) {
  if (on && !virtual_) virtualNow_ = rt().clock.now();
  virtual_ = on;
}

EventLoop::TimerId EventLoop::addTimer(int64_t intervalMs, std::function<void()> onTick, bool enabled) {
  int64_t iv = std::max<int64_t>(1, intervalMs);
  TimerId id = nextId_++;
  timers_[id] = Timer{iv, now() + iv, enabled, std::move(onTick)};
  return id;
}

void EventLoop::setTimerEnabled(TimerId id, bool enabled) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  if (enabled && !it->second.enabled) it->second.due = now() + it->second.interval;
  it->second.enabled = enabled;
}

void EventLoop::setTimerInterval(TimerId id, int64_t intervalMs) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  it->second.interval = std::max<int64_t>(1, intervalMs);
  it->second.due = now() + it->second.interval;
}

void EventLoop::removeTimer(TimerId id) { timers_.erase(id); }

void EventLoop::post(std::function<void()> event) { events_.push_back(std::move(event)); }

bool EventLoop::runDue() {
  if (!events_.empty()) {
    auto ev = std::move(events_.front());
    events_.pop_front();
    ev();
    return true;
  }
  int64_t t = now();
  bool ran = false;
  std::vector<TimerId> due;
  for (auto& [id, tm] : timers_)
    if (tm.enabled && tm.due <= t) due.push_back(id);
  for (TimerId id : due) {
    auto it = timers_.find(id);  // an earlier tick may have removed or stopped it
    if (it == timers_.end() || !it->second.enabled) continue;
    it->second.due = t + it->second.interval;
    auto tick = it->second.tick;  // a copy: the tick may remove its own timer
    tick();
    ran = true;
    if (cleared_) break;
  }
  return ran;
}

void EventLoop::doEvents() {
  size_t pending = events_.size();
  while (pending-- > 0 && !events_.empty()) runDue();
  runDue();
}

bool EventLoop::readEvents(int64_t limitMs) {
  cleared_ = false;
  bool wasReading = reading_;
  reading_ = true;
  struct Done {
    bool& r;
    bool was;
    ~Done() { r = was; }
  } done{reading_, wasReading};
  return wait([this] { return cleared_; }, limitMs);
}

bool EventLoop::runUntil(const std::function<bool()>& stop) {
  // A clear request of the outer loop is kept aside while this one runs.
  bool outerClear = cleared_;
  cleared_ = false;
  bool wasReading = reading_;
  reading_ = true;
  bool ended = false;
  struct Done {
    EventLoop& l;
    bool& outer;
    bool was;
    ~Done() {
      l.reading_ = was;
      l.cleared_ = l.cleared_ || outer;
    }
  } done{*this, outerClear, wasReading};
  ended = wait(
      [&] {
        // A CLEAR EVENTS inside is for the loop outside.
        if (cleared_) outerClear = true, cleared_ = false;
        return stop();
      },
      -1);
  return ended;
}

bool EventLoop::wait(const std::function<bool()>& stop, int64_t limitMs) {
  const int64_t start = now();
  while (!stop()) {
    if (runDue()) continue;
    std::optional<int64_t> next;
    for (auto& [id, tm] : timers_)
      if (tm.enabled) next = next ? std::min(*next, tm.due) : tm.due;
    if (!next) return false;  // nothing can ever happen: do not hang
    int64_t t = now();
    if (limitMs >= 0 && t - start >= limitMs) return false;
    int64_t until = *next;
    if (limitMs >= 0) until = std::min(until, start + limitMs);
    if (virtual_) {
      virtualNow_ = std::max(virtualNow_, until);
    } else {
      // Short naps, so a fixed or moving runtime clock is seen as it is.
      int64_t nap = std::clamp<int64_t>(until - t, 1, 20);
      std::this_thread::sleep_for(std::chrono::milliseconds(nap));
    }
  }
  return true;
}

EventLoop& eventLoop() { return rt().ext<EventLoop>(); }

// ---- FormRegistry ----

void FormRegistry::add(std::shared_ptr<Object> form) {
  if (!form) return;
  forms_.erase(std::remove(forms_.begin(), forms_.end(), form), forms_.end());
  forms_.push_back(std::move(form));
}

bool FormRegistry::activate(const Object* form) {
  auto it = std::find_if(forms_.begin(), forms_.end(), [&](auto& f) { return f.get() == form; });
  if (it == forms_.end()) return false;
  auto f = *it;
  forms_.erase(it);
  forms_.push_back(std::move(f));
  return true;
}

std::shared_ptr<Object> FormRegistry::active() const { return forms_.empty() ? nullptr : forms_.back(); }

bool FormRegistry::isOpen(const Object* form) const {
  return std::any_of(forms_.begin(), forms_.end(), [&](auto& f) { return f.get() == form; });
}

bool FormRegistry::release(const Object* form) {
  auto it = std::find_if(forms_.begin(), forms_.end(), [&](auto& f) { return f.get() == form; });
  if (it == forms_.end()) return false;
  std::shared_ptr<Object> keep = *it;  // alive while its methods run
  if (keep->hasMethod("queryunload")) {
    Value answer = keep->call("queryunload");
    if (answer.kind() == Kind::Logical && !answer.asBool()) return false;
  }
  if (keep->hasMethod("destroy")) keep->call("destroy");
  forms_.erase(std::remove(forms_.begin(), forms_.end(), keep), forms_.end());
  return true;
}

size_t FormRegistry::releaseAll() {
  size_t n = 0;
  for (auto& f : std::vector<std::shared_ptr<Object>>(forms_.rbegin(), forms_.rend())) n += release(f.get());
  return n;
}

bool FormRegistry::activeHasMember(std::string_view name) const {
  auto a = active();
  return a && a->hasMember(name);
}

FormRegistry& forms() { return rt().ext<FormRegistry>(); }

// ---- clipboard, development mode ----

namespace {
struct UiRunState {
  std::string clip;
  std::optional<bool> devMode;
};
UiRunState& runState() { return rt().ext<UiRunState>(); }
}  // namespace

void setClipboard(std::string text) { runState().clip = std::move(text); }
std::string clipboard() { return runState().clip; }

bool developmentMode() {
  auto& s = runState();
  return s.devMode ? *s.devMode : setting<bool>(kDevelopmentModeSetting, false);
}
void setDevelopmentMode(bool on) { runState().devMode = on; }

}  // namespace xb
