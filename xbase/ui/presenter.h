// Messages of the program — message boxes, wait texts, the bell, lines for
// the message log and texts on the main window — go through a presenter. The
// unattended presenter never blocks: it appends every message to the program's
// message log (never to the run log) and answers with the default button. The
// test presenter records messages and answers from a script. A desktop
// presenter comes with the forms. The runtime holds the current one.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace xb {

// MESSAGEBOX type: buttons + icon + default button.
namespace mb {
constexpr int Ok = 0, OkCancel = 1, AbortRetryIgnore = 2, YesNoCancel = 3, YesNo = 4, RetryCancel = 5;
constexpr int IconStop = 16, IconQuestion = 32, IconExclamation = 48, IconInformation = 64;
constexpr int DefaultSecond = 256, DefaultThird = 512;
// Answers.
constexpr int AnswerOk = 1, AnswerCancel = 2, AnswerAbort = 3, AnswerRetry = 4, AnswerIgnore = 5, AnswerYes = 6,
              AnswerNo = 7, AnswerTimeout = -1;
}  // namespace mb

// The answers of the type's buttons in their order (OK..Retry/Cancel).
std::vector<int> messageButtons(int type);
// The answer of the type's default button (the first when the named one is missing).
int defaultAnswer(int type);
// The icon of the type: 0, 16, 32, 48 or 64.
int messageIcon(int type);
// "stop", "question", "exclamation", "information" or "" for none.
std::string iconName(int type);

struct MessageBoxRequest {
  std::string text;
  int type = 0;
  std::string title;   // empty: the program's name
  int timeoutMs = 0;   // 0: no timeout
};

// A message box whose buttons carry captions of their own ("Nie",
// "Kontrola", "Ano"): `type` gives only the icon; `preselected` is the
// 0-based button that Enter (and an unattended run) takes.
struct ChoiceRequest {
  std::string text;
  std::vector<std::string> captions;
  size_t preselected = 0;
  int type = 0;        // icon bits of a MESSAGEBOX type
  std::string title;   // empty: the program's name
  int timeoutMs = 0;   // 0: no timeout
};

struct WaitOptions {
  bool nowait = false;     // NOWAIT: show and go on
  double timeoutSec = 0;   // TIMEOUT n; 0: until a key (or, with nowait, until cleared)
};

class Presenter {
 public:
  virtual ~Presenter() = default;
  // The answer code; -1 when the timeout passed.
  virtual int messageBox(const MessageBoxRequest& r) = 0;
  // The key pressed (its code), 0 when none (timeout, NOWAIT, unattended).
  virtual int waitWindow(const std::string& text, const WaitOptions& o) = 0;
  // WAIT CLEAR: removes the wait text showing, if any.
  virtual void clearWait() {}
  // The 0-based button chosen, -1 when the timeout passed. A presenter that
  // shows no such boxes takes the preselected button.
  virtual int choose(const ChoiceRequest& r) { return int(r.preselected); }
  virtual void bell() = 0;
  // A line for the message log, shown nowhere, in every mode (a desktop
  // presenter writes it to the message log as the unattended one does).
  virtual void log(const std::string& text) = 0;
  // A text printed on the program's main window.
  virtual void print(const std::string& text) = 0;
};

// Appends one line — date and time from the runtime clock, kind, title, icon
// and text — to the message log at `path` in one write. Line breaks inside the
// text become " / ". Failures to write are swallowed: a message must never
// stop the run. Returns whether the line was written.
bool appendMessageLog(const std::string& path, const std::string& kind, const std::string& title,
                      const std::string& icon, const std::string& text);

// Never blocks; writes everything to the message log of the running program
// (or to the log file given).
class UnattendedPresenter : public Presenter {
 public:
  explicit UnattendedPresenter(std::string logPath = {}) : path_(std::move(logPath)) {}
  int messageBox(const MessageBoxRequest& r) override;
  int waitWindow(const std::string& text, const WaitOptions& o) override;
  // Nothing is on a screen: clearing logs nothing.
  void clearWait() override {}
  // Logs the text with the captions and takes the preselected button.
  int choose(const ChoiceRequest& r) override;
  void bell() override {}
  void log(const std::string& text) override;
  void print(const std::string& text) override;

 private:
  std::string path() const;
  std::string path_;
};

// Records every message; message boxes take their answers from the script in
// order, then the default button. A scripted answer that the box cannot give
// (not one of its buttons, or -1 without a timeout) throws std::logic_error.
// Boxes with captions ("CHOICE") take the captions scripted in `pressed`,
// then the preselected one; a caption the box lacks throws the same way.
// WAIT CLEAR is recorded as "WAIT CLEAR"; `waiting` is the wait text still
// showing (a NOWAIT one until cleared), "" when none.
class TestPresenter : public Presenter {
 public:
  struct Shown {
    std::string kind;  // "MESSAGEBOX", "CHOICE", "WAIT", "WAIT CLEAR", "BELL", "LOG", "PRINT"
    std::string text;
    std::string title;
    int type = 0;
    int timeoutMs = 0;
    bool nowait = false;
    int answer = 0;                     // CHOICE: the 0-based button
    std::vector<std::string> captions;  // CHOICE: the buttons
    std::string caption;                // CHOICE: the button's caption ("" on timeout)
  };
  std::vector<Shown> shown;
  std::deque<int> answers;           // message box answers to give
  std::deque<int> keys;              // keys pressed at wait windows (0 when empty)
  std::deque<std::string> pressed;   // captions pressed in CHOICE boxes ("" : the timeout)
  std::string waiting;

  int messageBox(const MessageBoxRequest& r) override;
  int waitWindow(const std::string& text, const WaitOptions& o) override;
  void clearWait() override;
  int choose(const ChoiceRequest& r) override;
  void bell() override;
  void log(const std::string& text) override;
  void print(const std::string& text) override;
};

// The current presenter: the one set, else an unattended one (until the
// desktop presenter exists, no program may block on a message).
Presenter& presenter();
void setPresenter(std::shared_ptr<Presenter> p);
// The presenter set (nullptr when none was: the unattended default), for
// code that puts one in front of it for a while and restores it.
std::shared_ptr<Presenter> presenterSet();

// The language's functions over the current presenter.
int messageBox(const std::string& text, int type = 0, const std::string& title = {}, int timeoutMs = 0);
int waitWindow(const std::string& text, WaitOptions o = {});
// WAIT CLEAR.
void waitClear();
// A box with buttons of its own captions: the 0-based button chosen, -1 on
// a timeout. Error-free: an empty caption list shows one "OK" button.
int choose(const std::string& text, const std::vector<std::string>& captions, size_t preselected = 0, int type = 0,
           const std::string& title = {}, int timeoutMs = 0);
void bell();
void logMessage(const std::string& text);
void printMain(const std::string& text);

}  // namespace xb
