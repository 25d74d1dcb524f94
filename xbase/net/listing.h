// Directory listings of FTP and SFTP servers, parsed into entries.
//
// Understands the Unix "ls -l" form that most servers (and SFTP) send, the
// Windows/IIS form ("MM-DD-YY  HH:MMAM  <DIR>|size  name") and MLSD facts.
// Times are taken as the server gives them, without time-zone conversion.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xb::net {

// Attribute bits of an entry, with the values of the Windows file attributes.
namespace attr {
constexpr uint32_t ReadOnly = 0x01;
constexpr uint32_t Hidden = 0x02;
constexpr uint32_t Folder = 0x10;
constexpr uint32_t Archive = 0x20;
constexpr uint32_t Normal = 0x80;
constexpr uint32_t Link = 0x400;
}  // namespace attr

struct RemoteEntry {
  std::string name;
  uint64_t size = 0;
  uint32_t attributes = 0;   // attr:: bits; folders have attr::Folder, plain files attr::Normal
  int64_t modified = 0;      // datetime (ms since Julian day 0), seconds precision; 0 when unknown
  std::string permissions;   // "rwxr-xr-x" where the server gave them
  std::string linkTarget;    // for links in the Unix form

  bool isFolder() const { return (attributes & attr::Folder) != 0; }
};

// Parses one line. `now` (a datetime, the runtime clock's) gives the year of
// Unix lines that show a time instead of a year: the latest year that does not
// put the entry more than a day into the future. False for lines that are not
// entries ("total 12", blank lines, unknown forms).
bool parseListLine(std::string_view line, int64_t now, RemoteEntry& out);

// Parses a whole LIST answer, line by line, keeping the server's order.
std::vector<RemoteEntry> parseListing(std::string_view text, int64_t now);

// Parses one MLSD line ("type=file;size=10;modify=20240305140700; name").
// "cdir" and "pdir" entries give "." and "..".
bool parseMlsdLine(std::string_view line, RemoteEntry& out);

}  // namespace xb::net
