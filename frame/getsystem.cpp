#include "frame/getsystem.h"

#include <filesystem>
#include <sys/stat.h>

#include <ctime>

#include "xbase/archive/cab_archive.h"
#include "xbase/odbc/odbc_connection.h"
#include "xbase/os/files.h"
#include "xbase/os/ini.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/errors.h"
#include "xbase/vars/object.h"
#include "xbase/vars/vars.h"

#ifndef TRAV_BUILD_VERSION
#define TRAV_BUILD_VERSION "5.0.11"
#endif

namespace fs = std::filesystem;

namespace trav {

std::string chooseNativeClient(const std::vector<std::string>& installed) {
  static const char* const preferred[] = {"ODBC Driver 17 for SQL Server", "SQL Server Native Client 11.0",
                                          "SQL Server Native Client 10.0", "SQL Native Client"};
  for (const char* p : preferred)
    for (const auto& d : installed)
      if (d.rfind(p, 0) == 0) return p;
  return "SQL Server";
}

std::string getnativeclient() {
  try {
    return chooseNativeClient(xb::odbc::installedDrivers());
  } catch (...) {
    return "SQL Server";
  }
}

bool getnetcomp() {
  xb::messageBox("V tejto verzii operačného systému funkcia nie je dostupná...", 48, "Posielanie správy");
  return false;
}

int gettimezone(std::optional<int64_t> at) {
  time_t now = at ? time_t(*at) : ::time(nullptr);
  std::tm cur{};
  if (!localtime_r(&now, &cur)) return 0;
  // a zone has daylight saving when its offset differs between January and July
  auto offsetAt = [&](int month) {
    std::tm probe{};
    probe.tm_year = cur.tm_year;
    probe.tm_mon = month;
    probe.tm_mday = 1;
    probe.tm_hour = 12;
    probe.tm_isdst = -1;
    time_t t = ::mktime(&probe);
    std::tm out{};
    localtime_r(&t, &out);
    return out.tm_gmtoff;
  };
  if (offsetAt(0) == offsetAt(6)) return 0;
  return cur.tm_isdst > 0 ? 2 : 1;
}

std::string systemFont() { return xb::setting<std::string>("e_sysfont", "Tahoma"); }
double systemHighlightColour() { return 6956042; }  // RGB 10, 36, 106
std::string windowsFolder() { return xb::setting<std::string>("e_winsysdir", ""); }

std::string KeyboardLayouts::activeName() const {
  if (installed.empty()) return "00000409";
  return installed[active % installed.size()];
}

void KeyboardLayouts::previous() {
  if (installed.empty()) return;
  active = (active + installed.size() - 1) % installed.size();
}

KeyboardLayouts& keyboardLayouts() { return xb::rt().ext<KeyboardLayouts>(); }

LayoutResult detectLayouts(KeyboardLayouts& kl) {
  LayoutResult r;
  r.start = kl.activeName();
  std::string slovak;
  bool qwerty = false;
  for (int i = 0; i < 6; ++i) {
    kl.previous();
    std::string n = kl.activeName();
    if (n == "0000041B" || n == "0001041B") slovak = n;
    if (n == "0001041B" || n == "00010405") qwerty = true;
    if (n == "00000409" || n == "00010409" || n == "00000809" || n == "00020409" || n == "00000452") r.english = n;
  }
  if (!slovak.empty())
    r.regional = qwerty ? "0001041B" : slovak;
  else
    r.regional = r.english.empty() ? r.start : r.english;
  return r;
}

void switchLayout(KeyboardLayouts& kl, const std::string& target) {
  for (int i = 0; i < 6 && kl.activeName() != target; ++i) kl.previous();
}

namespace {
std::string& buildVersion() {
  static std::string v = TRAV_BUILD_VERSION;
  return v;
}

std::string lower(std::string s) {
  for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

void setBuildVersion(std::string v) { buildVersion() = std::move(v); }
std::string fileVersion(const std::string&) { return buildVersion(); }

std::optional<std::string> programExecutable(const std::string& program) {
  if (program.empty()) return std::nullopt;
  std::error_code ec;
  std::string want = lower(program), wantExe = want + ".exe";
  for (const auto& e : fs::directory_iterator(xb::os::defaultFolder(), ec)) {
    std::string n = lower(e.path().filename().string());
    if ((n == want || n == wantExe) && e.is_regular_file(ec)) return e.path().string();
  }
  return std::nullopt;
}

std::string versionNumberText(const std::string& v) {
  if (v.size() < 5) return v;
  return v.substr(0, 4) + v.substr(4, 1) + "." + v.substr(5);
}

int32_t fileDate(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  std::tm tm{};
  time_t t = st.st_mtime;
  localtime_r(&t, &tm);
  return xb::julianFromYmd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

int selfUpdateMainProgram(const std::string& programFolder) {
  if (programFolder.empty()) return 0;
  fs::path prog(programFolder);
  std::error_code ec;
  fs::path upd;
  for (const auto& e : fs::directory_iterator(prog, ec))
    if (lower(e.path().filename().string()) == "update" && e.is_directory(ec)) upd = e.path();
  if (upd.empty()) return 0;
  fs::path exe, cab;
  for (const auto& e : fs::directory_iterator(upd, ec)) {
    std::string n = lower(e.path().filename().string());
    if (n == "qvaro.exe" && e.is_regular_file(ec)) exe = e.path();
    if (n == "qvaro_1.cab" && e.is_regular_file(ec)) cab = e.path();
  }
  if (!exe.empty()) {
    try {
      // written beside the target and renamed over it: no half copy replaces it
      xb::os::copyFiles(exe.string(), (prog / "qvaro.exe").string());
    } catch (const xb::Error&) {
      return 0;  // the update waits for the next start
    }
    fs::remove(exe, ec);
    return 1;
  }
  if (!cab.empty()) {
    xb::archive::unpackCabinets(cab.string(), prog.string());
    fs::remove(cab, ec);
    return 2;
  }
  return 0;
}

void registerProfileRoutines() {
  // GetPrivStr(section, key, default, file) and WritePrivStr(section, key, value, file)
  xb::registerRoutine("GetPrivStr", [](std::vector<xb::Value>& a) {
    auto t = [&](size_t i) { return i < a.size() && a[i].isText() ? a[i].str() : std::string(); };
    return xb::Value::character(xb::os::profileString(t(3), t(0), t(1), t(2)));
  });
  xb::registerRoutine("WritePrivStr", [](std::vector<xb::Value>& a) {
    auto t = [&](size_t i) { return i < a.size() && a[i].isText() ? a[i].str() : std::string(); };
    return xb::Value::logical(xb::os::writeProfileString(t(3), t(0), t(1), t(2)));
  });
}

namespace {
// Objects that render barcode and QR-code images for reports.
class BarcodeImages : public xb::Object {
 public:
  std::string kind;
  XB_OBJECT_CLASS();
};
}  // namespace

XB_DEFINE_CLASS(BarcodeImages, xb::Object, b) { b.readOnly("kind", &BarcodeImages::kind); }

void createBarcodeObjects() {
  auto& v = xb::vars();
  for (const char* name : {"lofbc", "pofbc"}) {
    if (v.type(name) == 'O') continue;
    auto o = std::make_shared<BarcodeImages>();
    o->kind = name[0] == 'l' ? "barcode" : "qrcode";
    v.declarePublic(name).value = xb::Value::object(o);
  }
}

void installErrorHandler() {
  // the error's number and text only: connect strings never go into error texts
  xb::registerRoutine("e_errhand", [](std::vector<xb::Value>& a) {
    std::string line = "e_errhand:";
    for (const auto& v : a) line += " " + (v.isText() ? v.str() : v.isNumeric() ? std::to_string(int64_t(v.toDouble())) : std::string());
    xb::logMessage(line);
    return xb::Value::logical(true);
  });
  xb::setErrorHandler([](const xb::Error& e) {
    xb::logMessage("e_errhand: " + std::to_string(e.number()) + " " + e.text());
  });
}

}  // namespace trav
