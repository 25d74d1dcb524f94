// System and user information, the printers of CUPS, and the shutdown hook.
// Each answer comes from one system source; a failing source gives an empty
// answer (or nullopt), never an exception.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace xb::os {

std::string computerName();  // the host name up to its first '.'
std::string userName();      // the login name of the effective user
struct OsVersion {
  std::string name;     // "Linux"
  int major = 0, minor = 0, build = 0;  // from the kernel release "6.1.0-..."
  std::string release;  // the whole release text
  std::string text;     // "Linux 6.1 build 0 (6.1.0-18-amd64)"
};
OsVersion osVersion();

std::string homeFolder();      // $HOME, else the password entry's folder
std::string programPath();     // the running executable's full path
std::string programFolder();   // its folder, without a trailing '/'
// (the temporary folder is tempFolder() in files.h)

// The file system's identifier of the volume holding `path`, folded to 32
// bits (the two words of statfs' f_fsid XOR-ed; the device number when the
// file system gives none). nullopt when the path cannot be examined.
std::optional<uint32_t> volumeSerial(std::string_view path);
// "1234-ABCD".
std::string volumeSerialText(uint32_t serial);
// The serial as a signed 32-bit number in base 10, "0" when there is none.
std::string volumeSerialNumberText(std::optional<uint32_t> serial);

// The name of the default CUPS destination; "" when there is none or CUPS
// is not built in.
std::string defaultPrinter();
// Sends `bytes` unchanged (a raw job) to the CUPS queue `queue`. False with the
// reason in `error` when the queue does not exist or CUPS refuses the job; no
// partial job is left on a failure we can see.
bool printRaw(std::string_view queue, std::string_view bytes, std::string_view title, std::string* error = nullptr);

// The shutdown hook: SIGTERM and SIGHUP only set a flag (the handler does
// nothing else, so it is async-signal-safe); the main loop calls poll(),
// which runs the registered callback there, outside the handler, once for
// the signals that came since the last poll (the handler
// stays minimal). install() keeps the previous handlers and uninstall() puts
// them back. One hook per process.
class ShutdownHook {
 public:
  static bool install(std::function<void(int signal)> callback);
  static void uninstall();
  static bool installed();
  // True when a signal came since the last poll; runs the callback then.
  static bool poll();
  // The last signal that came, 0 when none (not cleared by poll).
  static int lastSignal();
};

}  // namespace xb::os
