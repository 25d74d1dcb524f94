// Dial-up of ftp_internet through NetworkManager's client (see DialupLine).
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "transfer/ftp_internet.h"
#include "xbase/os/files.h"
#include "xbase/os/process.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav {

namespace {

constexpr const char* kNameSetting = "e_dialcon";

// The client and the connection's name; empty client or name: the failure
// is in the message log.
struct Target {
  std::string command, name;
};

// Gives nothing when the client or the connection name is lacking, so the callers stop before a
// program is started. A command set in DialupLine goes before the search for nmcli; `what` only
// marks the log line.
std::optional<Target> target(const char* what) {
  const DialupLine& line = dialupLine();
  Target t;
  t.command = line.command.empty() ? xb::os::findProgram("nmcli") : line.command;
  std::error_code ec;
  // The overload with `ec` does not throw, so an unreadable path counts as a client that is not
  // there.
  if (t.command.empty() || !std::filesystem::is_regular_file(t.command, ec)) {
    xb::logMessage(std::string("Vytáčané pripojenie (") + what +
                   "): NetworkManager (nmcli) nie je v tomto počítači k dispozícii.");
    return std::nullopt;
  }
  t.name = xb::alltrim(xb::setting<std::string>(kNameSetting, ""));
  if (t.name.empty()) {
    xb::logMessage(std::string("Vytáčané pripojenie (") + what + "): nie je nastavený názov pripojenia (" +
                   kNameSetting + ").");
    return std::nullopt;
  }
  return t;
}

// Runs the client with `args`; its standard output into `out` when asked.
xb::os::RunResult run(const Target& t, std::vector<std::string> args, std::string* out = nullptr) {
  args.insert(args.begin(), t.command);
  xb::os::RunOptions o;
  std::string capture;
  if (out) {
    // The output travels through a uniquely named temporary file, which is read whole after the
    // program has ended and then removed. If the file was never made, `out` becomes empty.
    capture = xb::os::tempFolder() + xb::uniqueName() + ".txt";
    o.stdoutFile = capture;
  }
  xb::os::RunResult r = xb::os::runProgram(args, dialupLine().timeoutMs, o);
  if (out) {
    std::ifstream f(capture, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    *out = ss.str();
    std::error_code ec;
    std::filesystem::remove(capture, ec);
  }
  return r;
}

// The order matters: an exit code says something only about a program that started and ended in
// time.
std::string outcome(const xb::os::RunResult& r) {
  if (!r.started) return r.error;
  if (r.timedOut) return "čas vypršal";
  return "kód " + std::to_string(r.exitCode);
}

// "GENERAL.STATE:activated" among the lines of the terse listing.
bool activated(const std::string& listing) {
  std::istringstream in(listing);
  std::string l;
  while (std::getline(in, l)) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    // The whole value after the first colon must match, so "GENERAL.STATE:activating" does not
    // count as connected.
    size_t colon = l.find(':');
    if (colon != std::string::npos && xb::alltrim(l.substr(colon + 1)) == "activated") return true;
  }
  return false;
}

}  // namespace

DialupLine& dialupLine() { return xb::rt().ext<DialupLine>(); }

bool ftp_internet::dial() {
  // The request is noted before anything can fail, so the list also holds attempts made without a
  // client or a name.
  dialupLine().requests.emplace_back("dial");
  auto t = target("dial");
  if (!t) return false;
  std::string state;
  xb::os::RunResult shown = run(*t, {"-t", "-f", "GENERAL.STATE", "connection", "show", t->name}, &state);
  // A failed query is not an error here. It falls through to "connection up", whose result
  // decides.
  if (shown.ok() && activated(state)) return true;  // already up: nothing to dial
  xb::os::RunResult up = run(*t, {"connection", "up", t->name});
  if (up.ok()) return true;
  xb::logMessage("Vytáčané pripojenie " + t->name + " sa nepodarilo nadviazať (" + outcome(up) + ").");
  return false;
}

void ftp_internet::hangup() {
  dialupLine().requests.emplace_back("hangup");
  auto t = target("hangup");
  if (!t) return;
  // The state is not asked first; a refused "down" shows only in the message log.
  xb::os::RunResult down = run(*t, {"connection", "down", t->name});
  if (!down.ok()) xb::logMessage("Vytáčané pripojenie " + t->name + " sa nepodarilo ukončiť (" + outcome(down) + ").");
}

}  // namespace trav
