// The machine's side of the Windows names in data, read from one profile
// file section by section, so an installation states once which folder
// stands for which drive, share and serial port:
//
//   [Drives]   A=/srv/travkom/floppy,removable,1457664
//              C=/srv/travkom/c,fixed
//   [Shares]   \\server\data=/mnt/data
//   [Ports]    COM1=/dev/ttyUSB0
//   [Files]    CurrentDrive=C
//
// The drive value is "folder[,type[,capacity bytes]]" (see setDrive in files.h).
#pragma once

#include <string>
#include <vector>

#include "xbase/os/ini.h"

namespace xb::os {

// Applies every entry of those sections to the current runtime. Entries that
// do not make sense are skipped and described in the result (empty: all
// applied).
std::vector<std::string> applyPlatformSettings(const IniFile& ini);

}  // namespace xb::os
