#include "xbase/os/platform_settings.h"

#include "xbase/os/files.h"
#include "xbase/os/serial.h"
#include "xbase/value/error.h"

namespace xb::os {

std::vector<std::string> applyPlatformSettings(const IniFile& ini) {
  std::vector<std::string> problems;
  for (auto& key : ini.keys("Drives")) {
    std::string k = key;
    if (k.size() == 2 && k[1] == ':') k.pop_back();
    if (k.size() != 1 || !((k[0] >= 'A' && k[0] <= 'Z') || (k[0] >= 'a' && k[0] <= 'z'))) {
      problems.push_back("[Drives] " + key + ": not a drive letter");
      continue;
    }
    try {
      setDrive(k[0], ini.get("Drives", key));
    } catch (const Error& e) {
      problems.push_back("[Drives] " + key + ": " + e.text());
    }
  }
  for (auto& key : ini.keys("Shares")) {
    try {
      setShare(key, ini.get("Shares", key));
    } catch (const Error& e) {
      problems.push_back("[Shares] " + key + ": " + e.text());
    }
  }
  for (auto& key : ini.keys("Ports")) {
    std::string dev = ini.get("Ports", key);
    if (dev.empty() || dev[0] != '/') {
      problems.push_back("[Ports] " + key + ": a device path is needed");
      continue;
    }
    setPortDevice(key, dev);
  }
  std::string cur = ini.get("Files", "CurrentDrive");
  if (!cur.empty()) {
    char l = cur[0] >= 'a' && cur[0] <= 'z' ? char(cur[0] - 32) : cur[0];
    if (l >= 'A' && l <= 'Z')
      fileContext().currentDrive = l;
    else
      problems.push_back("[Files] CurrentDrive: not a drive letter");
  }
  return problems;
}

}  // namespace xb::os
