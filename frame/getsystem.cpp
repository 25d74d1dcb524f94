/*
 * Answers the program's questions about the machine it runs on, such as version, colours, fonts,
 * folders, drivers, time zone, network and keyboard. Answers that only Windows could give come
 * from "e_" settings with built-in defaults; others come from xb::os, the C library or /proc.
 * Scripts reach much of this through the getsystem object and partly through plain routines that
 * call the same functions. The rest serves the program's start: putting a waiting update in place,
 * creating the barcode objects and installing the error log.
 */
#include "frame/getsystem.h"

#include "frame/barcode.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sys/stat.h>

#include <ctime>

#include "xbase/archive/cab_archive.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/text/strings.h"
#include "xbase/odbc/odbc_connection.h"
#include "xbase/os/files.h"
#include "xbase/os/ini.h"
#include "xbase/os/sysinfo.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/errors.h"
#include "xbase/vars/object.h"
#include "xbase/vars/vars.h"

#ifndef TRAV_BUILD_VERSION
// Only the starting value when the build defines none; setBuildVersion can replace it at run time.
#define TRAV_BUILD_VERSION "5.0.11"
#endif

namespace fs = std::filesystem;

namespace trav {

// The order of `preferred` decides, not the order of installation: with Native Client 10.0 listed
// before ODBC Driver 17, the answer is still ODBC Driver 17. Names are compared by their beginning
// and the short preferred name is returned. When nothing fits, the answer is "SQL Server" even
// though no such driver was found.
std::string chooseNativeClient(const std::vector<std::string>& installed) {
  static const char* const preferred[] = {"ODBC Driver 17 for SQL Server", "SQL Server Native Client 11.0",
                                          "SQL Server Native Client 10.0", "SQL Native Client"};
  for (const char* p : preferred)
    for (const auto& d : installed)
      if (d.rfind(p, 0) == 0) return p;
  // Off Windows no driver has those names: one registered as "SQL Server"
  // itself, else FreeTDS's under the name it was registered with.
  for (const auto& d : installed)
    if (d == "SQL Server") return d;
  for (const auto& d : installed)
    if (xb::lower(d).find("freetds") != std::string::npos) return d;
  return "SQL Server";
}

std::string getnativeclient() {
  try {
    return chooseNativeClient(xb::odbc::installedDrivers());
  } catch (...) {
    // A driver list that cannot be read gives the same answer as a list with nothing suitable.
    return "SQL Server";
  }
}

bool getnetcomp() {
  xb::messageBox("V tejto verzii operačného systému funkcia nie je dostupná...", 48, "Posielanie správy");
  return false;
}

// A coarse grouping in which 5.0 has to be tested before the general case: 5.0 is Win2000, while
// 5.1, 6.1 and 10.0 are all WinXP. Below 4 the number itself comes back, 3.51 as "3.51".
std::string windowsFamily(int major, int minor) {
  const std::string v = std::to_string(major) + "." + std::to_string(minor);
  if (major == 4) return "Win98";
  if (major == 5 && minor == 0) return "Win2000";
  if (major >= 5) return "WinXP";
  return v;
}

// Builds the cursor in a free work area and restores the caller's selection at the end, so no open
// table is displaced. An empty list gives an empty cursor and 0.
int fillPocitace(const std::vector<NetComputer>& entries, const std::string& thisComputer) {
  auto& s = xb::session();
  xb::SelectGuard keep;
  s.select(s.freeArea());
  xb::Cursor& c = s.createCursor("pocitace", {{"MENO", 'C', 25, 0}, {"CVERZIA", 'C', 7, 0},
                                              {"VERZIA", 'C', 7, 0}, {"SAM", 'L', 1, 0}});
  const std::string me = xb::alltrim(thisComputer);
  for (const auto& e : entries) {
    const std::string v = std::to_string(e.major) + "." + std::to_string(e.minor);
    // The numbers are field positions in the order of createCursor above; both lists have to
    // change together. The own computer is found by its trimmed name, with case counting.
    c.append({{0, xb::Value::character(e.name)},
              {1, xb::Value::character(windowsFamily(e.major, e.minor))},
              {2, xb::Value::character(v)},
              {3, xb::Value::logical(xb::alltrim(e.name) == me)}});
  }
  c.goTop();
  return int(entries.size());
}

// 0 means no daylight saving in this zone, 1 standard time, 2 daylight time, the same numbers the
// Windows call gives. In Central Europe the offset is 3600 seconds in January and 7200 in July, so
// a moment in July gives 2 and one in January 1. `at` replaces the current time.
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
    // -1 leaves it to mktime to find out whether daylight saving applies on that day; a fixed
    // value would shift the result. Noon keeps the probe away from the hours at which clocks
    // change.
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
double systemHighlightColour() { return getsyscolor(13); }

// The setting wins over the table. An index the table lacks, such as 25 or the -1 passed for a
// missing argument, gives 0, which is black. In 0x6A240A blue is 6A, green 24 and red 0A.
double getsyscolor(int index) {
  // The classic scheme's colours as 0x00BBGGRR; "e_syscolor<n>" overrides one.
  static const std::map<int, double> scheme = {
      {0, 0xC8D0D4},  {1, 0xA56E3A},  {2, 0x6A240A},  {3, 0x808080},  {4, 0xC8D0D4},  {5, 0xFFFFFF},
      {6, 0x000000},  {7, 0x000000},  {8, 0x000000},  {9, 0xFFFFFF},  {10, 0xC8D0D4}, {11, 0xC8D0D4},
      {12, 0x808080}, {13, 0x6A240A}, {14, 0xFFFFFF}, {15, 0xC8D0D4}, {16, 0x808080}, {17, 0x808080},
      {18, 0x000000}, {19, 0xC8D0D4}, {20, 0xFFFFFF}, {21, 0x404040}, {22, 0xC8D0D4}, {23, 0x000000},
      {24, 0xE1FFFF}, {26, 0x800000}, {27, 0xF0CAA6}, {28, 0xC0C0C0}, {29, 0x6A240A}, {30, 0xC8D0D4}};
  auto it = scheme.find(index);
  const double def = it == scheme.end() ? 0 : it->second;
  return xb::setting<double>("e_syscolor" + std::to_string(index), def);
}

// The lowest byte comes first: 258 becomes the bytes 02 01 00 00, and -1 becomes four bytes FF.
// The step through int64_t matters, since converting a negative double straight to an unsigned
// type is undefined.
std::string long2str(double n) {
  const auto v = uint32_t(int64_t(n));  // wraps like the 32-bit value Windows takes
  std::string o(4, '\0');
  for (int i = 0; i < 4; ++i) o[size_t(i)] = char((v >> (8 * i)) & 0xff);
  return o;
}

// The reverse reading, lowest byte first and without a sign: 02 01 00 00 gives 258, and the four
// FF bytes made from -1 give 4294967295. A string shorter than `bytes` is read as if its high
// bytes were zero, and an empty one gives 0.
double strtobin(const std::string& s, int bytes) {
  bytes = std::clamp(bytes, 0, 6);  // 48 bits stay exact in a number
  uint64_t v = 0;
  for (int i = std::min(bytes, int(s.size())) - 1; i >= 0; --i) v = (v << 8) | uint8_t(s[size_t(i)]);
  return double(v);
}

double str2long(const std::string& s) { return strtobin(s, 4); }

SystemFonts getsysfont() {
  const std::string msg = systemFont();
  std::string menu = xb::setting<std::string>("e_menufont", "");
  return {msg, xb::alltrim(menu).empty() ? msg : menu};
}

// Without a type the full text is built, for 10.0 and build 19045 "Windows 10 10.0 build 19045".
// Types 1, 3, 4 and 5 pick single parts, and any other type gives an empty string.
std::string winVersionText(int major, int minor, int build, std::optional<int> type) {
  const std::string mm = std::to_string(major) + "." + std::to_string(minor);
  if (!type) {
    static const std::map<std::string, std::string> names = {
        {"10.0", "Windows 10"}, {"6.3", "Windows 8.1 / Server 2012 R2"}, {"6.2", "Windows 8 / Server 2012"},
        {"6.1", "Windows 7 / Server 2008 R2"}, {"6.0", "Windows Vista / Server 2008"},
        {"5.2", "Windows Server 2003"}, {"5.1", "Windows XP"}, {"5.0", "Windows 2000"}};
    auto it = names.find(mm);
    return (it == names.end() ? std::string() : it->second) + " " + mm + " build " + std::to_string(build);
  }
  switch (*type) {
    case 1: return "Windows " + mm;
    case 3: return std::to_string(major);
    case 4: return std::to_string(minor);
    case 5: return std::to_string(build);
    default: return {};
  }
}

std::string getwinversion(std::optional<int> type) {
  // No Windows underneath: the version peers and reports expect is a setting.
  const std::string v = xb::setting<std::string>("e_winversion", "10.0.19045");
  int major = 0, minor = 0, build = 0;
  // Two numbers are enough, so "6.1" is accepted with build 0. With fewer, all three are set
  // again, because a partial read may already have filled major.
  if (std::sscanf(v.c_str(), "%d.%d.%d", &major, &minor, &build) < 2) major = 10, minor = 0, build = 19045;
  return winVersionText(major, minor, build, type);
}
std::string windowsFolder() { return xb::setting<std::string>("e_winsysdir", ""); }

std::string getusername() {
  std::string n = xb::os::userName();
  // A name of more than 24 characters is not cut; 25 blanks stand in for it, so a caller that
  // trims sees no name.
  return xb::len(n) > 24 ? std::string(25, ' ') : n;
}
std::string getcomputername() { return xb::os::computerName(); }
std::string getdefaultprinter() { return xb::os::defaultPrinter(); }
std::string getwindir() { return xb::setting<std::string>("e_windir", ""); }
std::string getwinsysdir() { return windowsFolder(); }
std::string getwintempdir() { return xb::os::addBs(xb::os::tempFolder()); }

// A blank argument means the volume of the working folder. A path that cannot be translated gives
// "0" and no error.
std::string getvolumename(const std::string& cvolume) {
  std::string where = xb::alltrim(cvolume);
  try {
    where = where.empty() ? xb::os::defaultFolder() : xb::os::translate(where);
  } catch (const xb::Error&) {
    return "0";
  }
  return xb::os::volumeSerialNumberText(xb::os::volumeSerial(where));
}

bool isinetonline() {
  // Only a logical setting decides here; a value of another type is ignored and the routing table
  // is read.
  if (xb::vars().type("e_inetonline") == 'L') return xb::setting<bool>("e_inetonline", true);
  // /proc/net/route: a destination of 00000000 is the default route
  std::FILE* f = std::fopen("/proc/net/route", "r");
  if (!f) return false;
  char line[512];
  bool online = false, header = true;
  while (std::fgets(line, sizeof line, f)) {
    if (header) {
      header = false;
      continue;
    }
    char iface[64] = {}, dest[64] = {};
    // A default route on an interface other than the loopback counts as online. Nothing is sent,
    // so this tells that a way out is configured, not that the other end answers. The widths of 63
    // leave room for the closing zero in the 64-byte buffers.
    if (std::sscanf(line, "%63s %63s", iface, dest) == 2 && std::string(dest) == "00000000" &&
        std::string(iface) != "lo")
      online = true;
  }
  std::fclose(f);
  return online;
}

bool getdateformat() { return true; }

XB_DEFINE_CLASS(getsystem, xb::Object, b) {
  b.prop("cfontmessage", &getsystem::cfontmessage).prop("cfontmenu", &getsystem::cfontmenu);
  // Missing and non-text arguments read as an empty string. The methods below capture this helper
  // by copy, because they are called long after this function has ended.
  auto text = [](std::vector<xb::Value>& a, size_t i) {
    return i < a.size() && a[i].isText() ? a[i].str() : std::string();
  };
  b.method("getusername", [](getsystem&, std::vector<xb::Value>&) { return xb::Value::character(getusername()); });
  b.method("getcomputername",
           [](getsystem&, std::vector<xb::Value>&) { return xb::Value::character(getcomputername()); });
  b.method("getdefaultprinter",
           [](getsystem&, std::vector<xb::Value>&) { return xb::Value::character(getdefaultprinter()); });
  b.method("getwindir", [](getsystem&, std::vector<xb::Value>&) { return xb::Value::character(getwindir()); });
  b.method("getwinsysdir", [](getsystem&, std::vector<xb::Value>&) { return xb::Value::character(getwinsysdir()); });
  b.method("getwintempdir",
           [](getsystem&, std::vector<xb::Value>&) { return xb::Value::character(getwintempdir()); });
  b.method("getvolumename", [text](getsystem&, std::vector<xb::Value>& a) {
    return xb::Value::character(getvolumename(text(a, 0)));
  });
  b.method("isinetonline", [](getsystem&, std::vector<xb::Value>&) { return xb::Value::logical(isinetonline()); });
  b.method("getdateformat", [](getsystem&, std::vector<xb::Value>&) { return xb::Value::logical(getdateformat()); });
  b.method("gettimezone", [](getsystem&, std::vector<xb::Value>&) { return xb::Value::number(gettimezone()); });
  b.method("getnativeclient",
           [](getsystem&, std::vector<xb::Value>&) { return xb::Value::character(getnativeclient()); });
  b.method("getnetcomp", [](getsystem&, std::vector<xb::Value>&) { return xb::Value::logical(getnetcomp()); });
  // Unlike the other methods it hands its result over in the object's two properties; the returned
  // true carries no information.
  b.method("getsysfont", [](getsystem& o, std::vector<xb::Value>&) {
    SystemFonts f = getsysfont();
    o.cfontmessage = f.cfontmessage;
    o.cfontmenu = f.cfontmenu;
    return xb::Value::logical(true);
  });
  b.method("getsyscolor", [](getsystem&, std::vector<xb::Value>& a) {
    return xb::Value::number(getsyscolor(!a.empty() && a[0].isNumeric() ? int(a[0].toDouble()) : -1));
  });
  b.method("getwinversion", [](getsystem&, std::vector<xb::Value>& a) {
    std::optional<int> type;
    if (!a.empty() && a[0].isNumeric()) type = int(a[0].toDouble());
    return xb::Value::character(getwinversion(type));
  });
  b.method("long2str", [](getsystem&, std::vector<xb::Value>& a) {
    // Returned as a binary value because the four bytes may include zeros and are not text.
    return xb::Value::binary(long2str(!a.empty() && a[0].isNumeric() ? a[0].toDouble() : 0), 'Q');
  });
  b.method("str2long", [text](getsystem&, std::vector<xb::Value>& a) {
    // Takes the binary value made by long2str as well as plain text.
    return xb::Value::number(str2long(!a.empty() && a[0].kind() == xb::Kind::Binary ? a[0].str() : text(a, 0)));
  });
}

std::string KeyboardLayouts::activeName() const {
  if (installed.empty()) return "00000409";
  // The remainder keeps the index inside the list even if the list has become shorter than
  // `active`.
  return installed[active % installed.size()];
}

void KeyboardLayouts::previous() {
  if (installed.empty()) return;
  // The size is added before 1 is taken off, since the index is unsigned and would wrap below
  // zero: with three layouts, 0 goes to (0 + 3 - 1) % 3 = 2.
  active = (active + installed.size() - 1) % installed.size();
}

// One state for the runtime, so the routines getkl and actkl see the same active layout.
KeyboardLayouts& keyboardLayouts() { return xb::rt().ext<KeyboardLayouts>(); }

// Finds out what is installed by stepping back six times, which moves the active layout. With one,
// two, three or six layouts the walk ends where it began, but from index 0 of four it ends at 2;
// r.start is kept so that the caller can go back. When several English layouts are met, the last
// one seen is kept.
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
  // A Slovak layout comes first; without one the English layout stands in, and without that the
  // layout active at the start.
  if (!slovak.empty())
    r.regional = qwerty ? "0001041B" : slovak;
  else
    r.regional = r.english.empty() ? r.start : r.english;
  return r;
}

// Gives up after six steps, so a target that is not installed does not loop forever but leaves
// some other layout active. Callers have to compare activeName afterwards, as actkl does.
void switchLayout(KeyboardLayouts& kl, const std::string& target) {
  for (int i = 0; i < 6 && kl.activeName() != target; ++i) kl.previous();
}

namespace {
// Created on first use, so it can be set or read from any place without depending on the order in
// which globals are initialised.
std::string& buildVersion() {
  static std::string v = TRAV_BUILD_VERSION;
  return v;
}

std::string lower(std::string s) {
  // The cast is needed because tolower is undefined for negative values, which bytes above 127
  // have where char is signed.
  for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

void setBuildVersion(std::string v) { buildVersion() = std::move(v); }
// The path is ignored: whatever file is asked about, the answer is the version of the running
// build.
std::string fileVersion(const std::string&) { return buildVersion(); }

// Names are compared without regard to case, with or without the extension, so "qvaro" finds
// QVARO.EXE on a file system that tells cases apart. Directories do not count, and a folder that
// cannot be listed gives nullopt.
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

// The day of the last change in local time as a Julian day number, so dates can be compared and
// subtracted as integers. A file that cannot be examined gives 0, which is older than any real
// date.
int32_t fileDate(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  std::tm tm{};
  time_t t = st.st_mtime;
  localtime_r(&t, &tm);
  return xb::julianFromYmd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// Returns 0 when nothing was put in place, 1 after a new program file and 2 after a cabinet. The
// program file goes first; a cabinet lying beside it stays for a later call.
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
    // Removed only after the copy succeeded, so a failed copy keeps its source.
    fs::remove(exe, ec);
    return 1;
  }
  if (!cab.empty()) {
    // An error from unpacking goes on to the caller, and the cabinet is then still there because
    // its removal comes afterwards.
    xb::archive::unpackCabinets(cab.string(), prog.string());
    fs::remove(cab, ec);
    return 2;
  }
  return 0;
}

void registerProfileRoutines() {
  if (!xb::classRegistered("getsystem")) xb::registerClass<getsystem>("getsystem");
  // GetPrivStr(section, key, default, file) and WritePrivStr(section, key, value, file)
  xb::registerRoutine("GetPrivStr", [](std::vector<xb::Value>& a) {
    // The file is the routine's fourth argument but the first one of profileString, hence t(3) in
    // front; writing below follows the same order.
    auto t = [&](size_t i) { return i < a.size() && a[i].isText() ? a[i].str() : std::string(); };
    return xb::Value::character(xb::os::profileString(t(3), t(0), t(1), t(2)));
  });
  xb::registerRoutine("WritePrivStr", [](std::vector<xb::Value>& a) {
    auto t = [&](size_t i) { return i < a.size() && a[i].isText() ? a[i].str() : std::string(); };
    return xb::Value::logical(xb::os::writeProfileString(t(3), t(0), t(1), t(2)));
  });
  // getkl() the active layout's name; actkl(name) switches to it, true when reached
  xb::registerRoutine("getkl", [](std::vector<xb::Value>&) {
    return xb::Value::character(keyboardLayouts().activeName());
  });
  xb::registerRoutine("actkl", [](std::vector<xb::Value>& a) {
    if (a.empty() || !a[0].isText()) return xb::Value::logical(false);
    auto& kl = keyboardLayouts();
    switchLayout(kl, a[0].str());
    return xb::Value::logical(kl.activeName() == a[0].str());
  });
  xb::registerRoutine("getsyscolor", [](std::vector<xb::Value>& a) {
    return xb::Value::number(getsyscolor(!a.empty() && a[0].isNumeric() ? int(a[0].toDouble()) : -1));
  });
  xb::registerRoutine("getwinversion", [](std::vector<xb::Value>& a) {
    std::optional<int> type;
    if (!a.empty() && a[0].isNumeric()) type = int(a[0].toDouble());
    return xb::Value::character(getwinversion(type));
  });
}

// Existing objects are kept, so a second call does no harm.
void createBarcodeObjects() {
  auto& v = xb::vars();
  if (v.type("lofbc") != 'O') v.declarePublic("lofbc").value = xb::Value::object(std::make_shared<barcodeimages>());
  if (v.type("pofbc") != 'O') {
    // without a working QR generator the run goes on without QR codes
    RasterImage probe;
    std::string err;
    // One small code is drawn as a trial, and its image is thrown away. If that fails, pofbc is
    // released, so other code can tell by the variable's type whether QR codes are available.
    if (renderQr("0", 1, 0, "M", probe, err))
      v.declarePublic("pofbc").value = xb::Value::object(std::make_shared<qrcodeimages>());
    else
      v.release("pofbc");
  }
}

void installErrorHandler() {
  // the error's number and text only: connect strings never go into error texts
  xb::registerRoutine("e_errhand", [](std::vector<xb::Value>& a) {
    std::string line = "e_errhand:";
    // Texts are logged as they are and numbers without their fraction, 1.9 as 1; any other type
    // leaves just a blank, so the positions of the arguments can still be made out.
    for (const auto& v : a) line += " " + (v.isText() ? v.str() : v.isNumeric() ? std::to_string(int64_t(v.toDouble())) : std::string());
    xb::logMessage(line);
    return xb::Value::logical(true);
  });
  xb::setErrorHandler([](const xb::Error& e) {
    xb::logMessage("e_errhand: " + std::to_string(e.number()) + " " + e.text());
  });
}

}  // namespace trav
