#include "xbase/os/sysinfo.h"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "xbase/os/files.h"
#include "xbase/value/error.h"

#ifdef XB_HAVE_CUPS
#include <cups/cups.h>
#endif

namespace xb::os {

std::string computerName() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  std::string n = buf;
  if (auto d = n.find('.'); d != std::string::npos) n.resize(d);
  return n;
}

std::string userName() {
  struct passwd pw, *res = nullptr;
  char buf[4096];
  if (::getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_name) return res->pw_name;
  for (const char* v : {"USER", "LOGNAME"})
    if (const char* e = std::getenv(v); e && *e) return e;
  return {};
}

OsVersion osVersion() {
  OsVersion v;
  struct utsname u;
  if (::uname(&u) != 0) return v;
  v.name = u.sysname;
  v.release = u.release;
  std::sscanf(u.release, "%d.%d.%d", &v.major, &v.minor, &v.build);
  v.text = v.name + " " + std::to_string(v.major) + "." + std::to_string(v.minor) + " build " +
           std::to_string(v.build) + " (" + v.release + ")";
  return v;
}

std::string homeFolder() {
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') return h;
  struct passwd pw, *res = nullptr;
  char buf[4096];
  if (::getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_dir) return res->pw_dir;
  return {};
}

std::string programPath() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, size_t(n));
}

std::string programFolder() {
  std::string p = programPath();
  auto s = p.rfind('/');
  if (s == std::string::npos) return {};
  return s == 0 ? "/" : p.substr(0, s);
}

std::optional<uint32_t> volumeSerial(std::string_view path) {
  std::string p;
  try {
    p = resolve(path);
  } catch (const Error&) {
    return std::nullopt;
  }
  struct statfs sf;
  if (::statfs(p.c_str(), &sf) != 0) return std::nullopt;
  int words[2];
  static_assert(sizeof(sf.f_fsid) == sizeof words);
  std::memcpy(words, &sf.f_fsid, sizeof words);
  uint32_t serial = uint32_t(words[0]) ^ uint32_t(words[1]);
  if (serial == 0) {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    serial = uint32_t(st.st_dev) ^ uint32_t(uint64_t(st.st_dev) >> 32);
  }
  return serial;
}

std::string volumeSerialText(uint32_t serial) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04X-%04X", unsigned(serial >> 16), unsigned(serial & 0xFFFF));
  return buf;
}

std::string volumeSerialNumberText(std::optional<uint32_t> serial) {
  if (!serial) return "0";
  return std::to_string(int32_t(*serial));
}

std::string defaultPrinter() {
#ifdef XB_HAVE_CUPS
  cups_dest_t* dests = nullptr;
  int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  std::string name;
  if (cups_dest_t* d = cupsGetDest(nullptr, nullptr, n, dests)) name = d->name;
  cupsFreeDests(n, dests);
  return name;
#else
  return {};
#endif
}

bool printRaw(std::string_view queue, std::string_view bytes, std::string_view title, std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  std::string q(queue);
  if (q.empty()) return fail("no printer queue named");
#ifdef XB_HAVE_CUPS
  cups_dest_t* dests = nullptr;
  int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  bool known = cupsGetDest(q.c_str(), nullptr, n, dests) != nullptr;
  cupsFreeDests(n, dests);
  if (!known) return fail("printer queue '" + q + "' does not exist");
  cups_option_t* opts = nullptr;
  int nopt = cupsAddOption("raw", "true", 0, &opts);
  std::string t(title.empty() ? std::string_view("raw") : title);
  int job = cupsCreateJob(CUPS_HTTP_DEFAULT, q.c_str(), t.c_str(), nopt, opts);
  cupsFreeOptions(nopt, opts);
  if (job == 0) return fail("printer queue '" + q + "' refused the job: " + cupsLastErrorString());
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, q.c_str(), job, t.c_str(), CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE) {
    cupsCancelJob2(CUPS_HTTP_DEFAULT, q.c_str(), job, 0);
    return fail("printer queue '" + q + "': " + cupsLastErrorString());
  }
  if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE) {
    cupsFinishDocument(CUPS_HTTP_DEFAULT, q.c_str());
    cupsCancelJob2(CUPS_HTTP_DEFAULT, q.c_str(), job, 0);
    return fail("printer queue '" + q + "': " + cupsLastErrorString());
  }
  if (cupsFinishDocument(CUPS_HTTP_DEFAULT, q.c_str()) != IPP_STATUS_OK)
    return fail("printer queue '" + q + "': " + cupsLastErrorString());
  return true;
#else
  (void)bytes;
  (void)title;
  return fail("printing is not available: this build has no CUPS");
#endif
}

namespace {
volatile sig_atomic_t gPending = 0;
volatile sig_atomic_t gLast = 0;
bool gInstalled = false;
struct sigaction gOldTerm, gOldHup;
std::function<void(int)>& callback() {
  static std::function<void(int)> cb;
  return cb;
}
extern "C" void onShutdownSignal(int sig) {
  gLast = sig;
  gPending = 1;
}
}  // namespace

bool ShutdownHook::install(std::function<void(int)> cb) {
  callback() = std::move(cb);
  if (gInstalled) return true;
  struct sigaction sa {};
  sa.sa_handler = onShutdownSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  if (::sigaction(SIGTERM, &sa, &gOldTerm) != 0) return false;
  if (::sigaction(SIGHUP, &sa, &gOldHup) != 0) {
    ::sigaction(SIGTERM, &gOldTerm, nullptr);
    return false;
  }
  gPending = 0;
  gLast = 0;
  gInstalled = true;
  return true;
}

void ShutdownHook::uninstall() {
  if (!gInstalled) return;
  ::sigaction(SIGTERM, &gOldTerm, nullptr);
  ::sigaction(SIGHUP, &gOldHup, nullptr);
  gInstalled = false;
  gPending = 0;
  callback() = nullptr;
}

bool ShutdownHook::installed() { return gInstalled; }

bool ShutdownHook::poll() {
  if (!gPending) return false;
  gPending = 0;
  if (auto& cb = callback()) cb(int(gLast));
  return true;
}

int ShutdownHook::lastSignal() { return int(gLast); }

}  // namespace xb::os
