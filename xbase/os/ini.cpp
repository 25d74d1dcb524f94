#include "xbase/os/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "xbase/os/files.h"
#include "xbase/os/text_fold.h"
#include "xbase/text/codepage.h"
#include "xbase/value/error.h"

namespace xb::os {

using detail::equalsFolded;

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool validUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t start = i;
    if (utf8Next(s, i) == 0xFFFD && !(i - start == 3 && s.substr(start, 3) == "\xEF\xBF\xBD")) return false;
  }
  return true;
}

// The default loses trailing blanks only, as the profile functions do.
std::string rtrimmed(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

IniFile::Line IniFile::classify(std::string raw) {
  Line l;
  l.raw = std::move(raw);
  std::string_view t = trim(l.raw);
  if (t.empty() || t.front() == ';') return l;
  if (t.front() == '[') {
    size_t close = t.find(']');
    l.kind = Line::Section;
    l.name = std::string(trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1)));
    return l;
  }
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return l;
  l.kind = Line::Key;
  l.name = std::string(trim(t.substr(0, eq)));
  std::string_view v = trim(t.substr(eq + 1));
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  l.value = std::string(v);
  return l;
}

void IniFile::parse(std::string_view content) {
  lines_.clear();
  bom_ = content.substr(0, 3) == "\xEF\xBB\xBF";
  if (bom_) content.remove_prefix(3);
  std::string text;
  if (validUtf8(content)) {
    codepage_ = 0;
    text = std::string(content);
  } else {
    codepage_ = 1250;  // an old settings file from the Windows side
    text = toUtf8(content, 1250);
  }
  size_t lf = text.find('\n');
  eol_ = (lf == std::string::npos || (lf > 0 && text[lf - 1] == '\r')) ? "\r\n" : "\n";
  finalEol_ = text.empty() || text.back() == '\n';
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find('\n', i);
    size_t end = j == std::string::npos ? text.size() : j;
    size_t stop = end;
    if (stop > i && text[stop - 1] == '\r') --stop;
    lines_.push_back(classify(text.substr(i, stop - i)));
    if (j == std::string::npos) break;
    i = j + 1;
  }
}

bool IniFile::load(const std::string& path, std::string* error) {
  lines_.clear();
  eol_ = "\r\n";
  finalEol_ = true;
  bom_ = false;
  codepage_ = 0;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    if (error) *error = path + ": " + std::strerror(errno);
    return false;
  }
  std::string content;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error) *error = path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    content.append(buf, size_t(n));
  }
  ::close(fd);
  parse(content);
  return true;
}

bool IniFile::sectionRange(std::string_view section, size_t& begin, size_t& end) const {
  std::string_view want = trim(section);
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind == Line::Section && equalsFolded(lines_[i].name, want)) {
      begin = i;
      end = i + 1;
      while (end < lines_.size() && lines_[end].kind != Line::Section) ++end;
      return true;
    }
  }
  return false;
}

std::optional<std::string> IniFile::find(std::string_view section, std::string_view key) const {
  size_t b, e;
  if (!sectionRange(section, b, e)) return std::nullopt;
  std::string_view want = trim(key);
  for (size_t i = b + 1; i < e; ++i)
    if (lines_[i].kind == Line::Key && equalsFolded(lines_[i].name, want)) return lines_[i].value;
  return std::nullopt;
}

std::string IniFile::get(std::string_view section, std::string_view key, std::string_view dflt) const {
  if (auto v = find(section, key)) return *v;
  return rtrimmed(dflt);
}

std::vector<std::string> IniFile::sections() const {
  std::vector<std::string> out;
  for (auto& l : lines_) {
    if (l.kind != Line::Section) continue;
    bool seen = false;
    for (auto& s : out) seen = seen || equalsFolded(s, l.name);
    if (!seen) out.push_back(l.name);
  }
  return out;
}

std::vector<std::string> IniFile::keys(std::string_view section) const {
  std::vector<std::string> out;
  size_t b, e;
  if (!sectionRange(section, b, e)) return out;
  for (size_t i = b + 1; i < e; ++i) {
    if (lines_[i].kind != Line::Key) continue;
    bool seen = false;
    for (auto& k : out) seen = seen || equalsFolded(k, lines_[i].name);
    if (!seen) out.push_back(lines_[i].name);
  }
  return out;
}

bool IniFile::set(std::string_view section, std::string_view key, std::string_view value) {
  section = trim(section);
  key = trim(key);
  value = trim(value);
  auto breaks = [](std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; };
  if (section.empty() || key.empty() || breaks(section) || breaks(key) || breaks(value)) return false;
  if (section.find(']') != std::string_view::npos || key.find('=') != std::string_view::npos || key.front() == ';' ||
      key.front() == '[')
    return false;
  // A file kept in its old code page takes only what that page can hold.
  if (codepage_ != 0) {
    std::string all = std::string(section) + std::string(key) + std::string(value);
    if (toUtf8(fromUtf8(all, codepage_), codepage_) != all) return false;
  }
  std::string line = std::string(key) + "=" + std::string(value);
  size_t b, e;
  if (!sectionRange(section, b, e)) {
    lines_.push_back(classify("[" + std::string(section) + "]"));
    lines_.push_back(classify(line));
    return true;
  }
  size_t lastKey = b;
  for (size_t i = b + 1; i < e; ++i) {
    if (lines_[i].kind != Line::Key) continue;
    if (equalsFolded(lines_[i].name, key)) {
      lines_[i] = classify(lines_[i].name + "=" + std::string(value));
      return true;
    }
    lastKey = i;
  }
  lines_.insert(lines_.begin() + long(lastKey + 1), classify(line));
  return true;
}

bool IniFile::removeKey(std::string_view section, std::string_view key) {
  size_t b, e;
  if (!sectionRange(section, b, e)) return false;
  std::string_view want = trim(key);
  for (size_t i = b + 1; i < e; ++i) {
    if (lines_[i].kind == Line::Key && equalsFolded(lines_[i].name, want)) {
      lines_.erase(lines_.begin() + long(i));
      return true;
    }
  }
  return false;
}

bool IniFile::removeSection(std::string_view section) {
  bool any = false;
  size_t b, e;
  while (sectionRange(section, b, e)) {
    lines_.erase(lines_.begin() + long(b), lines_.begin() + long(e));
    any = true;
  }
  return any;
}

std::string IniFile::text() const {
  std::string out;
  for (size_t i = 0; i < lines_.size(); ++i) {
    out += lines_[i].raw;
    if (i + 1 < lines_.size() || finalEol_) out += eol_;
  }
  if (codepage_ != 0) out = fromUtf8(out, codepage_);
  if (bom_) out.insert(0, "\xEF\xBB\xBF");
  return out;
}

bool IniFile::save(const std::string& path, std::string* error) const {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  std::string data = text();
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string tmp = dir + "/." + base + ".xbini-XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return fail(dir + ": " + std::strerror(errno));
  struct stat st;
  ::fchmod(fd, ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
  size_t off = 0;
  int failed = 0;
  while (off < data.size()) {
    ssize_t w = ::write(fd, data.data() + off, data.size() - off);
    if (w < 0) {
      if (errno == EINTR) continue;
      failed = errno;
      break;
    }
    off += size_t(w);
  }
  if (!failed && ::fsync(fd) != 0) failed = errno;
  if (::close(fd) != 0 && !failed) failed = errno;
  if (!failed && ::rename(tmp.c_str(), path.c_str()) != 0) failed = errno;
  if (failed) {
    ::unlink(tmp.c_str());
    return fail(path + ": " + std::strerror(failed));
  }
  return true;
}

namespace {
std::optional<std::string> profilePath(std::string_view file, std::string* error = nullptr) {
  try {
    return resolve(file);
  } catch (const Error& e) {
    if (error) *error = e.text();
    return std::nullopt;
  }
}
}  // namespace

std::string profileString(std::string_view file, std::string_view section, std::string_view key,
                          std::string_view dflt) {
  IniFile ini;
  auto p = profilePath(file);
  if (!p || !ini.load(*p)) return rtrimmed(dflt);
  return ini.get(section, key, dflt);
}

bool writeProfileString(std::string_view file, std::string_view section, std::optional<std::string_view> key,
                        std::optional<std::string_view> value, std::string* error) {
  auto p = profilePath(file, error);
  if (!p) return false;
  IniFile ini;
  if (!ini.load(*p, error)) return false;
  if (!key) {
    ini.removeSection(section);
  } else if (!value) {
    ini.removeKey(section, *key);
  } else if (!ini.set(section, *key, *value)) {
    if (error) *error = "a section, key or value that a profile file cannot hold";
    return false;
  }
  return ini.save(*p, error);
}

std::vector<std::string> profileSections(std::string_view file) {
  IniFile ini;
  auto p = profilePath(file);
  if (p) ini.load(*p);
  return ini.sections();
}

std::vector<std::string> profileKeys(std::string_view file, std::string_view section) {
  IniFile ini;
  auto p = profilePath(file);
  if (p) ini.load(*p);
  return ini.keys(section);
}

}  // namespace xb::os
