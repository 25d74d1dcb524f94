#include "xbase/ui/presenter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "xbase/ui/program.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"

namespace xb {

std::vector<int> messageButtons(int type) {
  using namespace mb;
  switch (type & 0x0F) {
    case OkCancel: return {AnswerOk, AnswerCancel};
    case AbortRetryIgnore: return {AnswerAbort, AnswerRetry, AnswerIgnore};
    case YesNoCancel: return {AnswerYes, AnswerNo, AnswerCancel};
    case YesNo: return {AnswerYes, AnswerNo};
    case RetryCancel: return {AnswerRetry, AnswerCancel};
    default: return {AnswerOk};
  }
}

int defaultAnswer(int type) {
  auto b = messageButtons(type);
  size_t which = (type & 0x300) == mb::DefaultThird ? 2 : (type & 0x300) == mb::DefaultSecond ? 1 : 0;
  return which < b.size() ? b[which] : b[0];
}

int messageIcon(int type) { return type & 0x70; }

std::string iconName(int type) {
  switch (messageIcon(type)) {
    case mb::IconStop: return "stop";
    case mb::IconQuestion: return "question";
    case mb::IconExclamation: return "exclamation";
    case mb::IconInformation: return "information";
    default: return "";
  }
}

namespace {

std::string oneLine(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += " / ";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string stamp() {
  int64_t now = rt().clock.now();
  Ymd d = ymdFromJulian(datetimeDay(now));
  int64_t ms = datetimeMs(now);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, int(ms / 3600000),
                int(ms / 60000 % 60), int(ms / 1000 % 60));
  return buf;
}

std::string titleOr(const std::string& t) { return t.empty() ? programName() : t; }

}  // namespace

bool appendMessageLog(const std::string& path, const std::string& kind, const std::string& title,
                      const std::string& icon, const std::string& text) {
  std::string line = stamp() + " | " + kind + " | " + oneLine(title) + " | " + icon + " | " + oneLine(text) + "\r\n";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // One write per line with O_APPEND: lines of programs sharing the log do not mix.
  ssize_t n = ::write(fd, line.data(), line.size());
  ::close(fd);
  return n == ssize_t(line.size());
}

std::string UnattendedPresenter::path() const { return path_.empty() ? messageLogPath() : path_; }

int UnattendedPresenter::messageBox(const MessageBoxRequest& r) {
  int answer = defaultAnswer(r.type);
  appendMessageLog(path(), "MESSAGEBOX", titleOr(r.title), iconName(r.type), r.text);
  return answer;
}

int UnattendedPresenter::waitWindow(const std::string& text, const WaitOptions&) {
  appendMessageLog(path(), "WAIT", programName(), "", text);
  return 0;
}

int UnattendedPresenter::choose(const ChoiceRequest& r) {
  size_t pick = r.preselected < r.captions.size() ? r.preselected : 0;
  std::string buttons;
  for (size_t i = 0; i < r.captions.size(); ++i) buttons += (i ? " / " : "") + r.captions[i];
  std::string chosen = r.captions.empty() ? std::string() : r.captions[pick];
  appendMessageLog(path(), "MESSAGEBOX", titleOr(r.title), iconName(r.type),
                   r.text + " [" + buttons + "] -> " + chosen);
  return int(pick);
}

void UnattendedPresenter::log(const std::string& text) { appendMessageLog(path(), "LOG", programName(), "", text); }

void UnattendedPresenter::print(const std::string& text) {
  appendMessageLog(path(), "PRINT", programName(), "", text);
}

int TestPresenter::messageBox(const MessageBoxRequest& r) {
  int answer = defaultAnswer(r.type);
  if (!answers.empty()) {
    answer = answers.front();
    answers.pop_front();
    auto b = messageButtons(r.type);
    bool can = answer == mb::AnswerTimeout ? r.timeoutMs > 0 : std::find(b.begin(), b.end(), answer) != b.end();
    if (!can) throw std::logic_error("scripted answer " + std::to_string(answer) + " is not possible for \"" + r.text + "\"");
  }
  shown.push_back({"MESSAGEBOX", r.text, titleOr(r.title), r.type, r.timeoutMs, false, answer, {}, {}});
  return answer;
}

int TestPresenter::waitWindow(const std::string& text, const WaitOptions& o) {
  int key = 0;
  if (!o.nowait && !keys.empty()) {
    key = keys.front();
    keys.pop_front();
  }
  shown.push_back({"WAIT", text, "", 0, int(o.timeoutSec * 1000), o.nowait, key, {}, {}});
  // A NOWAIT text without timeout stays until cleared or replaced.
  waiting = o.nowait && o.timeoutSec <= 0 ? text : std::string();
  return key;
}

void TestPresenter::clearWait() {
  waiting.clear();
  shown.push_back({"WAIT CLEAR", "", "", 0, 0, false, 0, {}, {}});
}

int TestPresenter::choose(const ChoiceRequest& r) {
  int pick = r.preselected < r.captions.size() ? int(r.preselected) : 0;
  if (!pressed.empty()) {
    std::string want = pressed.front();
    pressed.pop_front();
    auto it = std::find(r.captions.begin(), r.captions.end(), want);
    if (want.empty() && r.timeoutMs > 0) pick = -1;
    else if (it == r.captions.end())
      throw std::logic_error("no button \"" + want + "\" in \"" + r.text + "\"");
    else pick = int(it - r.captions.begin());
  }
  Shown s{"CHOICE", r.text, titleOr(r.title), r.type, r.timeoutMs, false, pick, r.captions, {}};
  if (pick >= 0 && size_t(pick) < r.captions.size()) s.caption = r.captions[size_t(pick)];
  shown.push_back(std::move(s));
  return pick;
}

void TestPresenter::bell() { shown.push_back({"BELL", "", "", 0, 0, false, 0, {}, {}}); }
void TestPresenter::log(const std::string& text) { shown.push_back({"LOG", text, "", 0, 0, false, 0, {}, {}}); }
void TestPresenter::print(const std::string& text) { shown.push_back({"PRINT", text, "", 0, 0, false, 0, {}, {}}); }

namespace {
struct PresenterSlot {
  std::shared_ptr<Presenter> p;
};
}  // namespace

Presenter& presenter() {
  auto& s = rt().ext<PresenterSlot>();
  if (!s.p) s.p = std::make_shared<UnattendedPresenter>();
  return *s.p;
}

void setPresenter(std::shared_ptr<Presenter> p) { rt().ext<PresenterSlot>().p = std::move(p); }
std::shared_ptr<Presenter> presenterSet() { return rt().ext<PresenterSlot>().p; }

int messageBox(const std::string& text, int type, const std::string& title, int timeoutMs) {
  return presenter().messageBox({text, type, title, timeoutMs});
}
int waitWindow(const std::string& text, WaitOptions o) { return presenter().waitWindow(text, o); }
void waitClear() { presenter().clearWait(); }
int choose(const std::string& text, const std::vector<std::string>& captions, size_t preselected, int type,
           const std::string& title, int timeoutMs) {
  ChoiceRequest r{text, captions.empty() ? std::vector<std::string>{"OK"} : captions, preselected, type, title, timeoutMs};
  if (r.preselected >= r.captions.size()) r.preselected = 0;
  return presenter().choose(r);
}
void bell() { presenter().bell(); }
void logMessage(const std::string& text) { presenter().log(text); }
void printMain(const std::string& text) { presenter().print(text); }

}  // namespace xb
