// The two programs that end things: `exitwin` switches the computer off, and
// `qvshutdown` ends the running program in an orderly way half a second after
// it is called (the handler that runs when the program is asked to quit from
// outside its menus: SIGTERM or SIGHUP to a program in its event loop).
//
// The computer is switched off through a power layer: the system's login
// manager, asked with programs started from an argument vector (never a
// shell). The layer lives in the runtime, so a test puts a recording double
// in its place and no test can switch the machine off.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "xbase/value/value.h"
#include "xbase/vars/object.h"

namespace trav {

// What the shutdown step needs of the machine.
class PowerLayer {
 public:
  virtual ~PowerLayer() = default;
  // The login manager lets this user switch the computer off without a
  // further question.
  virtual bool canPowerOff() = 0;
  // Asks for the power-off; true when the request was accepted.
  virtual bool powerOff() = 0;
  // Asks for the end of the user's session; true when it was accepted.
  virtual bool logOff() = 0;
};

// One program run by the login-manager layer: its exit code and what it wrote.
struct CommandResult {
  bool started = false;
  int exitCode = -1;
  std::string output;  // standard output
};
using CommandRunner = std::function<CommandResult(const std::vector<std::string>& argv)>;

// Runs argv directly (no shell), at most 10 seconds, capturing its standard
// output; never throws.
CommandResult runCommand(const std::vector<std::string>& argv);

// The layer over systemd-logind, reached with busctl: CanPowerOff must answer
// "yes" ("challenge" would need an interactive authorisation, which an
// unattended power-off cannot give); PowerOff is called non-interactive.
// `run` replaces the program runner (tests record the argument vectors).
class LogindPowerLayer : public PowerLayer {
 public:
  explicit LogindPowerLayer(CommandRunner run = runCommand) : run_(std::move(run)) {}
  bool canPowerOff() override;
  bool powerOff() override;
  bool logOff() override;

 private:
  CommandRunner run_;
};

// The layer of the current runtime: the one set, else a LogindPowerLayer.
PowerLayer& powerLayer();
void setPowerLayer(std::shared_ptr<PowerLayer> layer);

// The routines of `exitwin`.
// Non-zero when the shutdown privilege is ours: the login manager allows the
// power-off. 0 otherwise.
int SetProcPrivilege();
// The platform number of the Windows family the suite's code tests for: 2,
// the NT family (the privilege is asked before the shutdown).
int GetPlatform();
// `n` as 4 bytes, least significant first.
std::string LongToStr(uint32_t n);
// The unsigned little-endian value of the first 4 bytes of `s` (missing bytes
// count as 0).
uint32_t StrToLong(const std::string& s);

// The Windows shutdown modes the step takes.
inline constexpr int kLogOff = 0;
inline constexpr int kPowerOff = 8;
// The shutdown step: on the NT family the request is made only when
// SetProcPrivilege succeeded. True when the request was made and accepted;
// false leaves the computer and the program running. Reports nothing.
bool shutdownStep(int mode);
// Switches the computer off (mode 8). The program does not quit by itself: the
// system ends it as part of the power-off.
void exitwin();

// The forced end of the program: with a message first (the stop icon, closing
// by itself after 7000 ms, in the language of `e_jazyk`), then the timer
// `tmrshut` of class `tmrapl` in its shutdown mode, which calls
// `koniec(.T., .T.)` of `oapp` every 500 ms until the program has ended.
// Returns at once; the program ends on the timer.
void qvshutdown();
void qvshutdown(const xb::Value& anyArgument);

// The text and title of the forced-end message for a language setting.
struct ShutdownMessage {
  std::string text, title;
};
ShutdownMessage shutdownMessage(const std::string& e_jazyk);

// The timer class `tmrapl` until the base controls bring theirs: only its
// shutdown mode. Started with any argument, it ticks every 500 ms and calls
// `koniec(.T., .T.)` of `oapp` while `oapp` exists; a tick without `oapp`
// does nothing. Once the object is gone its timer removes itself at the next
// tick.
class tmrapl : public xb::Object {
 public:
  // The shutdown mode; a second call changes nothing.
  void start(const xb::Value& mode);
  bool running() const { return timer_ != 0; }
  int64_t interval = 500;
  XB_OBJECT_CLASS();

 private:
  int timer_ = 0;
};

// Polls the quit hook of the process (SIGTERM, SIGHUP) from the event loop,
// so that a signal reaches `qvshutdown` between two events. Installed once per
// runtime; `unwatchShutdownSignals` removes the poll again.
void watchShutdownSignals();
void unwatchShutdownSignals();

// Registers `exitwin` and `qvshutdown` as routines, and the class `tmrapl`
// unless a class of that name is registered already.
void registerShutdownRoutines();

}  // namespace trav
