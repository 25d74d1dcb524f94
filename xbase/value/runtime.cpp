#include "xbase/value/runtime.h"

#include <chrono>
#include <ctime>

#include "xbase/value/date.h"

namespace xb {

namespace {
int64_t monoMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t systemLocalNow() {
  using namespace std::chrono;
  auto now = system_clock::now();
  int64_t ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
  std::time_t secs = std::time_t(ms / 1000);
  std::tm tm{};
  localtime_r(&secs, &tm);
  int32_t jd = julianFromYmd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  int64_t msOfDay = (int64_t(tm.tm_hour) * 3600 + tm.tm_min * 60 + tm.tm_sec) * 1000 + ms % 1000;
  return datetimeFrom(jd, msOfDay);
}

Runtime*& currentSlot() {
  static Runtime* current = nullptr;
  return current;
}
}  // namespace

int64_t Clock::now() const {
  switch (mode_) {
    case Mode::Fixed: return base_;
    case Mode::Moving: return base_ + (monoMs() - startedMono_);
    case Mode::System: break;
  }
  return systemLocalNow();
}

void Clock::setMoving(int64_t datetime) {
  mode_ = Mode::Moving;
  base_ = datetime;
  startedMono_ = monoMs();
}

Runtime::Runtime() = default;
Runtime::~Runtime() {
  // Extensions may refer to each other while closing; drop them one by one.
  while (!ext_.empty()) ext_.erase(ext_.begin());
}

Runtime& rt() {
  Runtime*& cur = currentSlot();
  if (!cur) {
    static Runtime processDefault;
    cur = &processDefault;
  }
  return *cur;
}

RuntimeScope::RuntimeScope() : mine_(std::make_unique<Runtime>()), previous_(&rt()) { currentSlot() = mine_.get(); }

RuntimeScope::~RuntimeScope() {
  currentSlot() = previous_;
  mine_.reset();
}

}  // namespace xb
