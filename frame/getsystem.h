// System information and local layers of the application object: the SQL
// Server driver to use, keyboard layouts, the version of the running program,
// the self-update of the main program, the profile-string routines and the
// barcode objects. Answers come from one system source each; a failing source
// gives the documented fallback, never an exception.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "xbase/vars/object.h"

namespace trav {

// The ODBC driver for SQL Server connections among `installed`: the first of
// the preferred names that an installed driver's name begins with, else
// "SQL Server".
std::string chooseNativeClient(const std::vector<std::string>& installed);
// The same over the driver manager's installed-driver list.
std::string getnativeclient();

// Network computers cannot be listed here: shows the message of a missing
// system function and answers false.
bool getnetcomp();
// One computer a network listing gave.
struct NetComputer {
  std::string name;
  int major = 0, minor = 0;
};
// Replaces the cursor `pocitace` (meno C(25), cverzia C(7), verzia C(7),
// sam L) with one row per entry in the given order, `sam` true on the row
// named `thisComputer`; the caller's selected area stays selected. Returns
// the number of rows.
int fillPocitace(const std::vector<NetComputer>& entries, const std::string& thisComputer);
// The family name of a version: 4.x "Win98", 5.0 "Win2000", later "WinXP",
// earlier the version text.
std::string windowsFamily(int major, int minor);
// The zone rules at `at` (seconds since 1970; default now): 0 the zone has
// no daylight saving time, 1 standard time is in force, 2 daylight saving.
int gettimezone(std::optional<int64_t> at = std::nullopt);

// The message font and the highlight colour (system colour 13) as constants
// of this platform.
std::string systemFont();
double systemHighlightColour();
// The message and menu fonts: "e_sysfont" (default "Tahoma") and
// "e_menufont" (default the message font).
struct SystemFonts {
  std::string cfontmessage, cfontmenu;
};
SystemFonts getsysfont();
// Numbers as Windows passes them in texts: 32 bits little-endian, unsigned.
std::string long2str(double n);
double str2long(const std::string& s);
// The first `bytes` bytes (at most 6; fewer when the text is shorter).
double strtobin(const std::string& s, int bytes);
// The RGB value (0x00BBGGRR) of system colour `index` (13 the selection
// highlight): the classic scheme, or the setting "e_syscolor<index>"; 0 for
// an index the scheme lacks.
double getsyscolor(int index);
// The Windows version text by `type` (none: name, version and build; 1
// "Windows " and major.minor; 3 major; 4 minor; 5 build; other ""), for the
// version in the setting "e_winversion" ("major.minor.build", default
// "10.0.19045") since no Windows runs underneath.
std::string getwinversion(std::optional<int> type = std::nullopt);
std::string winVersionText(int major, int minor, int build, std::optional<int> type);
// The configured folder that stands for the Windows system folder (the
// setting "e_winsysdir"); "" when unset, and the steps reading it are skipped.
std::string windowsFolder();

// The named answers of the system-information object. Linux has no Windows
// folders, so those are configured: "e_windir" for the Windows folder and
// "e_winsysdir" for the system folder ("" when unset).
// The user's login name; a name of more than 24 characters does not fit the
// answer and gives 25 blanks.
std::string getusername();
std::string getcomputername();
// The CUPS default destination, "" when there is none.
std::string getdefaultprinter();
std::string getwindir();
std::string getwinsysdir();
// The temporary folder with its closing separator.
std::string getwintempdir();
// The volume serial of `cvolume` (a folder; empty: the current folder's
// volume) as a signed 32-bit number in base 10; "0" when it cannot be read.
std::string getvolumename(const std::string& cvolume = {});
// Online: the logical setting "e_inetonline" when set, else whether the
// kernel's routing table holds a default route.
bool isinetonline();
// Nothing to make available here; always true.
bool getdateformat();

// The system-information object `getsystem` (registered as a class by
// registerProfileRoutines): the methods above by name and the font names
// `cfontmessage` and `cfontmenu` that its `getsysfont` fills.
class getsystem : public xb::Object {
 public:
  std::string cfontmessage, cfontmenu;
  XB_OBJECT_CLASS();
};

// The installed keyboard layouts in the system's order and the active one.
// Linux reports the start layout only; tests supply lists.
struct KeyboardLayouts {
  std::vector<std::string> installed;  // 8-character layout names
  size_t active = 0;
  std::string activeName() const;
  void previous();  // activates the previous layout in the list
};
KeyboardLayouts& keyboardLayouts();  // the run's list (rt().ext)

struct LayoutResult {
  std::string start, regional, english;
};
// Six steps back through the list, as the start-up examines layouts; the
// layout reached stays active.
LayoutResult detectLayouts(KeyboardLayouts& kl);
// At most six steps back until `target` is active.
void switchLayout(KeyboardLayouts& kl, const std::string& target);

// The executable named like the program (any case, with or without ".exe")
// in the current folder.
std::optional<std::string> programExecutable(const std::string& program);
// The file-version text of an executable of this build (embedded at build
// time; a test may set it with setBuildVersion).
std::string fileVersion(const std::string& path);
void setBuildVersion(std::string v);
// "5.0.11" -> "5.0.1.1": the first four characters, the fifth, a point, the rest.
std::string versionNumberText(const std::string& v);
// The date of the file's last change as a Julian day (0 when unreadable).
int32_t fileDate(const std::string& path);

// UPDATE/qvaro.exe replaces qvaro.exe in `programFolder` (written beside it
// and renamed over it; the update is deleted after a good copy), else
// UPDATE/qvaro_1.cab is unpacked there (hostile entry names refuse the whole
// archive) and deleted. Returns what was done: 0 nothing, 1 copy, 2 archive.
int selfUpdateMainProgram(const std::string& programFolder);

// GetPrivStr / WritePrivStr over the INI profiles, getkl / actkl over the
// layout list, getsyscolor and getwinversion, registered as routines.
void registerProfileRoutines();
// The public barcode objects `lofbc` and `pofbc` (kept when present).
void createBarcodeObjects();
// Uncaught run-time errors go to `e_errhand`, which writes the message log.
void installErrorHandler();

}  // namespace trav
