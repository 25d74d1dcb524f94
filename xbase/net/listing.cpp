#include "xbase/net/listing.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "xbase/value/date.h"

namespace xb::net {

namespace {

std::vector<std::string_view> splitFields(std::string_view s, size_t count, std::string_view& rest) {
  // Splits off `count` blank-separated fields; `rest` is what follows the last
  // one after a single run of blanks (a name may hold blanks of its own).
  std::vector<std::string_view> f;
  size_t i = 0;
  while (f.size() < count) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= s.size()) break;
    size_t b = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    f.push_back(s.substr(b, i - b));
  }
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  rest = s.substr(i);
  return f;
}

bool toU64(std::string_view s, uint64_t& v) {
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool toInt(std::string_view s, int& v) {
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

int monthOf(std::string_view m) {
  static const char* names[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  if (m.size() < 3) return 0;
  for (int i = 0; i < 12; ++i) {
    bool eq = true;
    for (int k = 0; k < 3; ++k)
      if (std::tolower(uint8_t(m[k])) != names[i][k]) eq = false;
    if (eq) return i + 1;
  }
  return 0;
}

int64_t makeDatetime(int y, int mo, int d, int h, int mi, int s) {
  if (!validYmd(y, mo, d) || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 60) return 0;
  return datetimeFrom(julianFromYmd(y, mo, d), (int64_t(h) * 3600 + mi * 60 + s) * 1000);
}

bool parseUnix(std::string_view line, int64_t now, RemoteEntry& out) {
  std::string_view rest;
  auto f = splitFields(line, 7, rest);
  if (f.size() < 7) return false;
  std::string_view perm = f[0];
  if (perm.size() < 10 || std::string_view("-dlcbps").find(perm[0]) == std::string_view::npos) return false;
  // Some servers leave out the group column: then the month sits in f[4].
  size_t m = 4;
  if (!(monthOf(f[4]) != 0 && monthOf(f[5]) == 0)) {
    m = 5;
    f = splitFields(line, 8, rest);
    if (f.size() < 8) return false;
  }
  if (rest.empty()) return false;
  uint64_t size = 0;
  if (!toU64(f[m - 1], size)) return false;
  int month = monthOf(f[m]);
  int day = 0;
  if (month == 0 || !toInt(f[m + 1], day)) return false;
  std::string_view yt = f[m + 2];
  int year = 0, hour = 0, minute = 0;
  auto colon = yt.find(':');
  if (colon == std::string_view::npos) {
    if (!toInt(yt, year)) return false;
  } else {
    if (!toInt(yt.substr(0, colon), hour) || !toInt(yt.substr(colon + 1), minute)) return false;
    Ymd today = ymdFromJulian(datetimeDay(now));
    year = today.year ? today.year : 1970;
    // A date later than tomorrow belongs to the year before.
    int64_t t = makeDatetime(year, month, day, hour, minute, 0);
    if (now != 0 && t > now + kMsPerDay) --year;
  }
  out = RemoteEntry{};
  out.size = size;
  out.modified = makeDatetime(year, month, day, hour, minute, 0);
  out.permissions = std::string(perm.substr(1, 9));
  std::string name(rest);
  if (perm[0] == 'l') {
    out.attributes |= attr::Link;
    auto arrow = name.find(" -> ");
    if (arrow != std::string::npos) {
      out.linkTarget = name.substr(arrow + 4);
      name.resize(arrow);
    }
  }
  out.name = name;
  out.attributes |= perm[0] == 'd' ? attr::Folder : attr::Normal;
  if (perm[2] != 'w') out.attributes |= attr::ReadOnly;
  if (!out.name.empty() && out.name[0] == '.' && out.name != "." && out.name != "..") out.attributes |= attr::Hidden;
  return !out.name.empty();
}

bool parseWindows(std::string_view line, RemoteEntry& out) {
  std::string_view rest;
  auto f = splitFields(line, 3, rest);
  if (f.size() < 3 || rest.empty()) return false;
  std::string_view date = f[0], time = f[1];
  // Date: MM-DD-YY or MM-DD-YYYY (some servers use '/').
  if (date.size() != 8 && date.size() != 10) return false;
  char sep = date[2];
  if ((sep != '-' && sep != '/') || date[5] != sep) return false;
  int mo, d, y;
  if (!toInt(date.substr(0, 2), mo) || !toInt(date.substr(3, 2), d) || !toInt(date.substr(6), y)) return false;
  if (date.size() == 8) y += y < 70 ? 2000 : 1900;
  // Time: HH:MM with AM/PM, or 24-hour HH:MM.
  auto colon = time.find(':');
  if (colon == std::string_view::npos) return false;
  int h, mi;
  std::string_view mpart = time.substr(colon + 1);
  std::string_view suffix;
  if (mpart.size() >= 4) {
    suffix = mpart.substr(2);
    mpart = mpart.substr(0, 2);
  }
  if (!toInt(time.substr(0, colon), h) || !toInt(mpart, mi)) return false;
  if (!suffix.empty()) {
    bool pm = std::toupper(uint8_t(suffix[0])) == 'P';
    if (std::toupper(uint8_t(suffix[0])) != 'A' && !pm) return false;
    if (h == 12) h = 0;
    if (pm) h += 12;
  }
  out = RemoteEntry{};
  if (f[2] == "<DIR>" || f[2] == "<dir>") {
    out.attributes = attr::Folder;
  } else {
    std::string digits;
    for (char c : f[2])
      if (c != ',' && c != '.') digits += c;
    if (!toU64(digits, out.size)) return false;
    out.attributes = attr::Normal;
  }
  out.modified = makeDatetime(y, mo, d, h, mi, 0);
  out.name = std::string(rest);
  return out.modified != 0 && !out.name.empty();
}

}  // namespace

bool parseListLine(std::string_view line, int64_t now, RemoteEntry& out) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.empty()) return false;
  if (std::isdigit(uint8_t(line[0]))) return parseWindows(line, out);
  return parseUnix(line, now, out);
}

std::vector<RemoteEntry> parseListing(std::string_view text, int64_t now) {
  std::vector<RemoteEntry> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t nl = text.find('\n', i);
    if (nl == std::string_view::npos) nl = text.size();
    RemoteEntry e;
    if (parseListLine(text.substr(i, nl - i), now, e)) out.push_back(std::move(e));
    i = nl + 1;
  }
  return out;
}

bool parseMlsdLine(std::string_view line, RemoteEntry& out) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  auto sp = line.find(' ');
  if (sp == std::string_view::npos) return false;
  std::string_view facts = line.substr(0, sp);
  out = RemoteEntry{};
  out.name = std::string(line.substr(sp + 1));
  std::string type;
  size_t i = 0;
  while (i < facts.size()) {
    size_t semi = facts.find(';', i);
    if (semi == std::string_view::npos) semi = facts.size();
    std::string_view fact = facts.substr(i, semi - i);
    i = semi + 1;
    auto eq = fact.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key(fact.substr(0, eq));
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    std::string_view val = fact.substr(eq + 1);
    if (key == "type") {
      type.assign(val);
      std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    } else if (key == "size") {
      toU64(val, out.size);
    } else if (key == "modify" && val.size() >= 14) {
      int y, mo, d, h, mi, s;
      if (toInt(val.substr(0, 4), y) && toInt(val.substr(4, 2), mo) && toInt(val.substr(6, 2), d) &&
          toInt(val.substr(8, 2), h) && toInt(val.substr(10, 2), mi) && toInt(val.substr(12, 2), s))
        out.modified = makeDatetime(y, mo, d, h, mi, s);
    } else if (key == "perm") {
      if (val.find_first_of("wacdf") == std::string_view::npos) out.attributes |= attr::ReadOnly;
    }
  }
  if (type == "cdir") out.name = ".";
  else if (type == "pdir") out.name = "..";
  if (type == "dir" || type == "cdir" || type == "pdir") out.attributes |= attr::Folder;
  else if (type.rfind("os.unix=symlink", 0) == 0 || type.rfind("os.unix=slink", 0) == 0) out.attributes |= attr::Link | attr::Normal;
  else out.attributes |= attr::Normal;
  return !out.name.empty() && !type.empty();
}

}  // namespace xb::net
