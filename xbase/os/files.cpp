/*
 * Turns DOS-style names, with drive letters, network shares, backslashes and any letter case, into
 * absolute POSIX paths, and lists, copies, renames and deletes files through them. A name first
 * passes through translate, which works on the text alone, and then through resolveAbsolute, which
 * matches it component by component against the disk; the file operations build on these two.
 * Drives, shares, the search path and the default folder live in the FileContext, so they must be
 * set before names that depend on them are used. Folder listings for the case-blind search are
 * cached for the whole process behind one mutex. Functions that write file contents fill a
 * temporary file beside the target and rename it into place.
 */
#include "xbase/os/files.h"

#include <filesystem>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "xbase/os/text_fold.h"
#include "xbase/text/codepage.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace xb::os {

using detail::fold;

namespace {

constexpr int kFileExists = 7;
const char* kFileExistsText = "File already exists.";

// The text for kFileExists is kept here; other numbers take theirs from errorText.
std::string textOf(int number) { return number == kFileExists ? kFileExistsText : errorText(number); }
constexpr const char* kAttrName = "user.xb.attrib";

[[noreturn]] void invalidPath(std::string_view name, std::string_view why = {}) {
  std::string text = errorText(err::InvalidPath);
  text += " (";
  text += name;
  if (!why.empty()) {
    text += ": ";
    text += why;
  }
  text += ")";
  throw Error(err::InvalidPath, text);
}

// The error for a failed system call on `path`.
[[noreturn]] void sysError(int e, const std::string& what, const std::string& path) {
  // Errors not picked out below, such as EACCES or ENOSPC, are reported as access denied. The
  // error code comes in as an argument so that callers can save errno before cleanup calls
  // overwrite it.
  int number = err::FileAccessDenied;
  if (e == ENOENT || e == ENOTDIR) number = err::FileNotFound;
  if (e == ENAMETOOLONG || e == EINVAL) number = err::InvalidPath;
  if (e == EEXIST) number = kFileExists;
  throw Error(number, textOf(number) + " " + what + " " + path + ": " + std::strerror(e));
}

// Trailing zero bytes go together with the blanks, as a padded buffer may carry them; a zero byte
// further in stays and is left for translate and confine to reject.
std::string trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\0')) --e;
  return std::string(s.substr(b, e - b));
}

// Looks at the first two characters only, so "C:", "C:\x" and "C:x" all count as drive names.
bool isDriveSpec(std::string_view s) {
  return s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

// Empty components vanish, so "//a/b/" gives "a" and "b". Leading, doubled and trailing slashes
// therefore need no care in the callers.
std::vector<std::string> splitComponents(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= s.size()) {
    size_t j = s.find('/', i);
    if (j == std::string_view::npos) j = s.size();
    if (j > i) out.emplace_back(s.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// Lexical "." and ".." of `rest` applied on top of `stack`. With `floor` set,
// ".." may not pop below that many components: false then.
bool applyComponents(std::vector<std::string>& stack, std::string_view rest, size_t floor, bool confined) {
  for (auto& c : splitComponents(rest)) {
    if (c == ".") continue;
    if (c == "..") {
      // With two base components and floor 2, "x/../.." pushes x, pops it, and fails at the second
      // ".." because only the base is left.
      if (stack.size() <= floor) {
        if (confined) return false;
        continue;  // above "/" stays at "/"
      }
      stack.pop_back();
      continue;
    }
    stack.push_back(c);
  }
  return true;
}

// The reverse of splitComponents for absolute paths; no components at all means the root.
std::string joinAbsolute(const std::vector<std::string>& parts) {
  if (parts.empty()) return "/";
  std::string out;
  for (auto& p : parts) {
    out += '/';
    out += p;
  }
  return out;
}

bool statPath(const std::string& p, struct stat& st) { return ::stat(p.c_str(), &st) == 0; }
bool isDir(const std::string& p) {
  struct stat st;
  return statPath(p, st) && S_ISDIR(st.st_mode);
}
bool isRegular(const std::string& p) {
  struct stat st;
  return statPath(p, st) && S_ISREG(st.st_mode);
}
// Uses lstat, unlike isDir and isRegular, so a link whose target is gone still counts as an
// existing name.
bool exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// Folded names of recently searched folders. A folder's entry is rebuilt when
// its change time moves; a miss is trusted only when the listing was made
// well after the folder's last change, so a file made in the same clock tick
// as the listing is never overlooked. Hits are checked on disk anyway.
struct FoldedListing {
  // Time, inode and device together identify the state of the folder that was listed. The inode
  // and device catch another folder put in place under the same path.
  struct timespec mtime {};
  ino_t ino = 0;
  dev_t dev = 0;
  bool trusted = false;
  std::unordered_map<std::string, std::string> names;  // folded -> on disk
};
constexpr size_t kListingCacheFolders = 64;

// Guards listings(). findFolded holds it from the lookup to the last use of the entry, since
// another thread could otherwise clear the cache and leave its iterator dangling.
std::mutex& listingMutex() {
  static std::mutex m;
  return m;
}
std::unordered_map<std::string, FoldedListing>& listings() {
  static std::unordered_map<std::string, FoldedListing> cache;
  return cache;
}

bool sameTime(const struct timespec& a, const struct timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool buildListing(const std::string& dir, const struct stat& st, FoldedListing& out) {
  // The clock is read before the folder is, so that trusted is judged by the earliest moment the
  // listing could reflect.
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  out.names.clear();
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    // A second name with the same folded key leaves the first in place and clears fresh. Of
    // "Data.dbf" and "DATA.DBF" the second is kept, as 'A' sorts before 'a'.
    auto [it, fresh] = out.names.try_emplace(fold(n), n);
    // Several names alike but for case: the smallest by bytes, whatever the order.
    if (!fresh && n < it->second) it->second = std::string(n);
  }
  ::closedir(d);
  // These values come from the caller's stat, made before the folder was read. A change during the
  // reading moves the folder's time, and the next search then sees the difference and rebuilds.
  out.mtime = st.st_mtim;
  out.ino = st.st_ino;
  out.dev = st.st_dev;
  // For a folder changed at second 100, a listing made at 101 is not trusted and one made at 102
  // is.
  out.trusted = now.tv_sec > st.st_mtim.tv_sec + 1;
  return true;
}

// The entry of `dir` whose name equals `name` ignoring case.
std::optional<std::string> findFolded(const std::string& dir, const std::string& name) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  std::string want = fold(name);
  std::lock_guard<std::mutex> lock(listingMutex());
  auto& cache = listings();
  auto it = cache.find(dir);
  bool fresh = false;
  if (it == cache.end() || !sameTime(it->second.mtime, st.st_mtim) || it->second.ino != st.st_ino ||
      it->second.dev != st.st_dev) {
    // When a new folder would exceed the limit the whole cache is dropped, which bounds its memory
    // without any record of use.
    if (it == cache.end() && cache.size() >= kListingCacheFolders) cache.clear();
    FoldedListing l;
    if (!buildListing(dir, st, l)) return std::nullopt;
    it = cache.insert_or_assign(dir, std::move(l)).first;
    fresh = true;
  }
  // The first pass may use a cached listing. If its hit is gone from disk, or it has no hit and is
  // not trusted, the listing is rebuilt and searched once more. A listing built in this call is
  // never rebuilt, so the search ends after at most two passes.
  for (int pass = 0; pass < 2; ++pass) {
    auto hit = it->second.names.find(want);
    if (hit != it->second.names.end()) {
      // The root is written as an empty prefix so that the result does not start with two slashes.
      std::string full = (dir == "/" ? "" : dir) + "/" + hit->second;
      struct stat hs;
      if (::lstat(full.c_str(), &hs) == 0) return hit->second;
    } else if (it->second.trusted) {
      return std::nullopt;
    }
    if (fresh) return std::nullopt;
    if (!buildListing(dir, st, it->second)) return std::nullopt;
    fresh = true;
  }
  return std::nullopt;
}

// Each component of an absolute lexical path matched on disk ignoring case.
std::string resolveAbsolute(const std::string& path) {
  // A path that exists exactly as written wins at once, before any folder is listed.
  if (exists(path)) return path;
  auto parts = splitComponents(path);
  std::string cur;
  size_t i = 0;
  // At each level an exact name goes before a match that ignores case. The first component with
  // neither ends the search.
  for (; i < parts.size(); ++i) {
    std::string next = cur + "/" + parts[i];
    if (exists(next)) {
      cur = std::move(next);
      continue;
    }
    auto hit = findFolded(cur.empty() ? "/" : cur, parts[i]);
    if (!hit) break;
    cur += "/" + *hit;
  }
  // What was not found is appended as written, so names of files yet to be made work too: with
  // "/data/orders" on disk, "/data/Orders/New.dbf" becomes "/data/orders/New.dbf".
  for (; i < parts.size(); ++i) cur += "/" + parts[i];
  return cur.empty() ? "/" : cur;
}

// The root stands in when the working folder cannot be told, for instance because it was removed.
std::string processCwd() {
  char buf[4096];
  if (::getcwd(buf, sizeof buf)) return buf;
  return "/";
}

// Folder and last component of a translated name.
std::pair<std::string, std::string> splitLast(const std::string& p) {
  // "/a/b" gives "/a" and "b", "/a" gives "/" and "a", and a name without a slash gets the folder
  // ".".
  size_t s = p.rfind('/');
  if (s == std::string::npos) return {".", p};
  return {s == 0 ? "/" : p.substr(0, s), p.substr(s + 1)};
}

bool hasWildcards(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// The regular files (or with `dirs`, any entries) of `folder` matching `mask`,
// in directory order.
std::vector<std::string> matching(const std::string& folder, const std::string& mask, bool dirs) {
  // A folder that cannot be opened gives an empty list, not an error. The names are gathered and
  // the folder closed before callers rename or delete, so their changes cannot disturb the
  // reading.
  std::vector<std::string> out;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    if (!maskMatch(mask, n)) continue;
    std::string full = folder + "/" + std::string(n);
    // isRegular follows links, so a link to a regular file is listed as well.
    if (!dirs && !isRegular(full)) continue;
    out.emplace_back(n);
  }
  ::closedir(d);
  return out;
}

// The stored H, S, A flags ("HSA" positions, '.' clear), when any.
std::optional<std::string> storedFlags(const std::string& p) {
  char buf[16];
  // Any failure counts as no flags: the attribute is not set, the file system has none, or the
  // value is longer than the buffer.
  ssize_t n = ::getxattr(p.c_str(), kAttrName, buf, sizeof buf);
  if (n < 0) return std::nullopt;
  return std::string(buf, size_t(n));
}

// Copies into a temporary file in the target's folder and renames it over the target, so the
// target holds either its old content or the whole new one. The temporary must be in the same
// folder because rename does not work across file systems. Failures throw through sysError.
bool copyOne(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) sysError(errno, "cannot read", from);
  struct stat st;
  ::fstat(in, &st);
  auto [dir, base] = splitLast(to);
  std::string tmp = dir + "/." + base + ".xbcopy-XXXXXX";
  // mkostemp replaces the six X characters in tmp itself, so tmp afterwards holds the real name
  // for the rename or unlink.
  int out = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (out < 0) {
    // Saved first, because close may change errno.
    int e = errno;
    ::close(in);
    sysError(e, "cannot write in", dir);
  }
  char buf[1 << 16];
  int failed = 0;
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      failed = errno;
      break;
    }
    // write may take less than asked. If 65536 bytes were read and 40000 written, the next round
    // writes the 25536 bytes from offset 40000 on.
    for (ssize_t off = 0; off < n;) {
      ssize_t w = ::write(out, buf + off, size_t(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        failed = errno;
        break;
      }
      off += w;
    }
    if (failed) break;
  }
  // mkostemp creates the file for its owner only, so the source's permissions are put on it here.
  // The times are set after the last write, which would otherwise move them again.
  if (!failed) {
    ::fchmod(out, st.st_mode & 07777);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
    // The data goes to disk before the rename, so that the new name does not come to stand for
    // content not yet stored.
    if (::fsync(out) != 0) failed = errno;
  }
  ::close(in);
  // Some file systems report a write error only at close, so its result counts as well. The rename
  // runs only if nothing has failed up to here.
  if (::close(out) != 0 && !failed) failed = errno;
  if (!failed && ::rename(tmp.c_str(), to.c_str()) != 0) failed = errno;
  if (failed) {
    ::unlink(tmp.c_str());
    sysError(failed, "cannot copy to", to);
  }
  return true;
}

}  // namespace

FileContext& fileContext() { return rt().ext<FileContext>(); }

// Replaces the whole list. Both ';' and ',' separate entries and blank ones are dropped, so "a;;
// b," gives "a" and "b". The entries are kept as text and resolved at each search, so a folder
// need not exist yet.
void setSearchPath(std::string_view list) {
  std::vector<std::string> entries;
  std::string cur;
  for (char c : list) {
    if (c == ';' || c == ',') {
      if (auto t = trimmed(cur); !t.empty()) entries.push_back(t);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (auto t = trimmed(cur); !t.empty()) entries.push_back(t);
  fileContext().searchPath = std::move(entries);
}

// Entries are joined with ';' whichever separator they were set with.
std::string searchPathText() {
  std::string out;
  for (auto& e : fileContext().searchPath) {
    if (!out.empty()) out += ';';
    out += e;
  }
  return out;
}

void setDefaultFolder(std::string_view folder) {
  // A relative folder is taken from the present default, which changes only after the check below,
  // so a failed call leaves it as it was.
  std::string p = resolve(folder);
  if (!isDir(p)) invalidPath(folder, "no such folder");
  auto& ctx = fileContext();
  ctx.defaultFolder = p;
  std::string f = trimmed(folder);
  // Only a name with a drive letter moves the current drive: after "D:\data" a name like "\x.dbf"
  // is looked up on D.
  if (isDriveSpec(f)) ctx.currentDrive = upper(f[0]);
}

// Until a default is set the process's working folder is asked each time, so a change of that
// folder is followed.
std::string defaultFolder() {
  auto& c = fileContext();
  return c.defaultFolder.empty() ? processCwd() : c.defaultFolder;
}

void setDrive(const Drive& drive) {
  // The letter is stored in upper case and the folder without trailing slashes. An entry with the
  // same letter is replaced, which keeps letters unique, as driveOf returns the first match.
  char l = upper(drive.letter);
  if (l < 'A' || l > 'Z' || drive.folder.empty() || drive.folder[0] != '/')
    invalidPath(drive.folder, "a drive needs a letter and an absolute folder");
  auto& ds = fileContext().drives;
  Drive d = drive;
  d.letter = l;
  while (d.folder.size() > 1 && d.folder.back() == '/') d.folder.pop_back();
  auto it = std::find_if(ds.begin(), ds.end(), [&](const Drive& x) { return x.letter == l; });
  if (it != ds.end())
    *it = d;
  else
    ds.push_back(d);
}

// Parses "folder[,type][,capacity]". For "/srv/a,b,network,5000" the digits are taken off as the
// capacity, then "network" as the type, and the remaining pieces are joined again to "/srv/a,b".
void setDrive(char letter, std::string_view setting) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : setting) {
    if (c == ',') {
      parts.push_back(trimmed(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  parts.push_back(trimmed(cur));
  Drive d;
  d.letter = letter;
  // Read from the right, so that a folder may itself hold commas.
  if (parts.size() > 1 && !parts.back().empty() &&
      std::all_of(parts.back().begin(), parts.back().end(), [](char c) { return c >= '0' && c <= '9'; })) {
    d.capacityBytes = std::strtoull(parts.back().c_str(), nullptr, 10);
    parts.pop_back();
  }
  // At least one piece must remain as the folder, so a setting of one piece is never read as a
  // type or a capacity.
  if (parts.size() > 1) {
    std::string t = fold(parts.back());
    bool known = true;
    if (t == "fixed")
      d.type = DriveType::Fixed;
    else if (t == "removable")
      d.type = DriveType::Removable;
    else if (t == "network")
      d.type = DriveType::Network;
    else if (t == "cdrom")
      d.type = DriveType::CdRom;
    else
      known = false;
    // A word that is no known type stays part of the folder name.
    if (known) parts.pop_back();
  }
  std::string folder;
  for (size_t i = 0; i < parts.size(); ++i) folder += (i ? "," : "") + parts[i];
  d.folder = folder;
  setDrive(d);
}

void setShare(std::string_view uncPrefix, std::string_view folder) {
  // The prefix is kept with forward slashes and no trailing one, so "\\srv\data\" is stored as
  // "//srv/data", the form that translate compares with.
  std::string key(trimmed(uncPrefix));
  std::replace(key.begin(), key.end(), '\\', '/');
  while (key.size() > 2 && key.back() == '/') key.pop_back();
  if (key.rfind("//", 0) != 0 || folder.empty() || folder[0] != '/') invalidPath(uncPrefix, "a share needs \\\\server\\share and an absolute folder");
  auto& ss = fileContext().shares;
  // Prefixes are compared ignoring case, so setting a share again under another spelling changes
  // its folder instead of adding a second entry.
  for (auto& s : ss)
    if (detail::equalsFolded(s.first, key)) {
      s.second = std::string(folder);
      return;
    }
  ss.emplace_back(key, std::string(folder));
}

// Hands out a copy, so changing the result does not change the mapping.
std::optional<Drive> driveOf(char letter) {
  char l = upper(letter);
  for (auto& d : fileContext().drives)
    if (d.letter == l) return d;
  return std::nullopt;
}

std::optional<uint64_t> freeBytes(std::string_view path) {
  // A name that cannot be translated gives no value instead of an error.
  std::string p;
  try {
    p = resolve(path);
  } catch (const Error&) {
    return std::nullopt;
  }
  // A path that does not exist yet: ask its nearest existing folder.
  while (!exists(p) && p != "/") p = splitLast(p).first;
  struct statvfs sv;
  if (::statvfs(p.c_str(), &sv) != 0) return std::nullopt;
  // f_bavail counts the blocks open to ordinary users, without those reserved for the superuser,
  // in units of f_frsize.
  return uint64_t(sv.f_bavail) * uint64_t(sv.f_frsize);
}

namespace {
// Bytes of the regular files under `dir`, links not followed.
uint64_t usedBytes(const std::string& dir, int depth = 0) {
  // A folder that cannot be opened adds nothing. Because lstat does not follow links, a link back
  // to a parent cannot send the walk round in circles; the depth limit bounds the recursion, and
  // so the number of folders open at once.
  uint64_t sum = 0;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    std::string full = dir + "/" + std::string(n);
    struct stat st;
    if (::lstat(full.c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode)) sum += uint64_t(st.st_size);
    if (S_ISDIR(st.st_mode) && depth < 32) sum += usedBytes(full, depth + 1);
  }
  ::closedir(d);
  return sum;
}
}  // namespace

std::optional<uint64_t> driveFreeBytes(char letter) {
  auto d = driveOf(letter);
  if (!d) return std::nullopt;
  auto fs = freeBytes(d->folder);
  // The capacity acts as a quota. With 1000 bytes of capacity, 700 used and 200 free on the disk
  // the answer is 200; with 900 free it is 300. Use beyond the capacity gives 0, since the
  // unsigned subtraction would wrap to a huge number.
  if (!d->capacityBytes) return fs;
  uint64_t used = usedBytes(d->folder);
  uint64_t left = used >= *d->capacityBytes ? 0 : *d->capacityBytes - used;
  return fs ? std::min(*fs, left) : left;
}

std::vector<Drive> drives() {
  // Sorts a copy, so the order in the context stays as set. Each drive with a capacity has its
  // folder tree walked for the free space, which takes time on large trees.
  std::vector<Drive> out = fileContext().drives;
  std::sort(out.begin(), out.end(), [](const Drive& a, const Drive& b) { return a.letter < b.letter; });
  for (auto& d : out) d.freeBytes = driveFreeBytes(d.letter);
  return out;
}

// Works on the text and does not check that the result exists. The forms are tried in a fixed
// order: share, drive letter, leading backslash on the current drive, then a plain POSIX path,
// absolute or relative to base. With C mapped to "/srv/c", "C:\data\x.dbf" becomes
// "/srv/c/data/x.dbf". Names that cannot be mapped throw InvalidPath.
std::string translate(std::string_view name, std::string_view base) {
  std::string s = trimmed(name);
  if (s.empty()) invalidPath(name, "empty name");
  if (s.find('\0') != std::string::npos) invalidPath("?", "a zero byte in the name");
  // Must be noted before the slashes are unified: "\x" belongs to the current drive, while "/x" is
  // a POSIX path, and afterwards both look alike.
  bool rootedByBackslash = s[0] == '\\';
  std::replace(s.begin(), s.end(), '\\', '/');
  auto& ctx = fileContext();

  auto underBase = [&](const std::string& base, std::string_view rest) {
    auto stack = splitComponents(base);
    // All components of the base are the floor, so ".." may move about inside the drive or share
    // but not above its folder.
    size_t floor = stack.size();
    if (!applyComponents(stack, rest, floor, true)) invalidPath(name, "'..' leaves the drive's folder");
    return joinAbsolute(stack);
  };
  auto onDrive = [&](char letter, std::string_view rest) {
    auto d = driveOf(letter);
    if (!d) invalidPath(name, std::string("drive ") + upper(letter) + ": is not mapped");
    return underBase(d->folder, rest);
  };

  // Tested before the single leading backslash, as a share name starts with one too.
  if (s.size() >= 2 && s[0] == '/' && s[1] == '/') {
    for (auto& [prefix, folder] : ctx.shares) {
      // The prefix must end the name or be followed by a slash; otherwise a share "//srv/data"
      // would also catch "//srv/database".
      if (s.size() >= prefix.size() && detail::equalsFolded(std::string_view(s).substr(0, prefix.size()), prefix) &&
          (s.size() == prefix.size() || s[prefix.size()] == '/'))
        return underBase(folder, std::string_view(s).substr(prefix.size()));
    }
    invalidPath(name, "the network share is not mapped");
  }
  // What follows the colon is taken from the drive's folder, so "C:x" and "C:\x" mean the same.
  if (isDriveSpec(s)) return onDrive(s[0], std::string_view(s).substr(2));
  if (rootedByBackslash) return onDrive(ctx.currentDrive, s);
  std::vector<std::string> stack;
  // An absolute path starts from an empty stack; for a relative one an empty base means the
  // default folder. Here ".." at the root is simply ignored.
  if (s[0] != '/') stack = splitComponents(base.empty() ? defaultFolder() : std::string(base));
  applyComponents(stack, s, 0, false);
  return joinAbsolute(stack);
}

// Throws for a name that cannot be translated, but not for a file that is missing; callers check
// for that themselves.
std::string resolve(std::string_view name) { return resolveAbsolute(translate(name)); }

std::optional<std::string> findFile(std::string_view name, std::string_view defaultExt) {
  std::string n = trimmed(name);
  if (n.empty()) return std::nullopt;
  // The extension is added only where the name has none, so "cust" with "dbf" becomes "cust.dbf".
  // This applies before both the default folder and the search path are tried.
  if (!defaultExt.empty() && justExt(n).empty()) n = forceExt(n, defaultExt);
  try {
    // Only a bare name goes on to the search path. One with a separator or a drive letter says
    // where the file is, and is looked for there alone.
    bool bare = n.find_first_of("/\\") == std::string::npos && !isDriveSpec(n);
    std::string first = resolve(n);
    if (isRegular(first)) return first;
    if (!bare) return std::nullopt;
    for (auto& entry : fileContext().searchPath) {
      std::string p;
      try {
        p = resolve(addBs(entry) + n);
      } catch (const Error&) {
        continue;  // an unmapped entry of the path is skipped, as a missing folder is
      }
      if (isRegular(p)) return p;
    }
  } catch (const Error&) {
  }
  return std::nullopt;
}

bool fileExists(std::string_view name) { return findFile(name).has_value(); }

// Joins a relative name to base and throws if the result would lie outside it. The text is checked
// first for ".." climbing above base; then the real locations on disk are compared, because links
// do not show in the text.
std::string confine(std::string_view base, std::string_view relative) {
  std::string rel = trimmed(relative);
  std::replace(rel.begin(), rel.end(), '\\', '/');
  if (rel.empty() || rel[0] == '/' || isDriveSpec(rel)) invalidPath(relative, "must be a name inside its folder");
  if (rel.find('\0') != std::string::npos) invalidPath("?", "a zero byte in the name");
  std::string b(base);
  // A base that is not an absolute POSIX path is translated like any other name, and an empty one
  // means the default folder.
  if (b.empty() || b[0] != '/') b = translate(b.empty() ? "." : b);
  auto stack = splitComponents(b);
  size_t floor = stack.size();
  if (!applyComponents(stack, rel, floor, true)) invalidPath(relative, "'..' leaves its folder");
  std::string result = resolveAbsolute(joinAbsolute(stack));
  // A link inside base must not lead out of it either.
  char realBase[PATH_MAX], realHit[PATH_MAX];
  // realpath fails for a path that does not exist, so for a file yet to be made the nearest
  // existing folder above it is compared instead.
  std::string probe = result;
  while (!exists(probe) && probe.size() > b.size()) probe = splitLast(probe).first;
  if (::realpath(b.c_str(), realBase) && ::realpath(probe.c_str(), realHit)) {
    std::string rb = realBase, rh = realHit;
    // The slash after the base matters: without it "/srv/apple" would pass as lying inside
    // "/srv/app". The root already ends in one.
    if (rh != rb && rh.rfind(rb == "/" ? rb : rb + "/", 0) != 0) invalidPath(relative, "a link leads out of its folder");
  }
  return result;
}

bool maskMatch(std::string_view mask, std::string_view name) {
  // "*.*" means every file, including names without a dot, which the general matching would turn
  // down.
  if (mask == "*.*" || mask == "*") return true;
  std::u32string m, n;
  std::string fm = fold(mask), fn = fold(name);
  // Both strings are decoded to whole characters, so '?' stands for one character and not for one
  // byte of a longer UTF-8 sequence.
  for (size_t i = 0; i < fm.size();) m.push_back(utf8Next(fm, i));
  for (size_t i = 0; i < fn.size();) n.push_back(utf8Next(fn, i));
  // Iterative glob with one backtrack point per '*'.
  size_t mi = 0, ni = 0, starM = std::u32string::npos, starN = 0;
  while (ni < n.size()) {
    if (mi < m.size() && (m[mi] == U'?' || m[mi] == n[ni])) {
      ++mi;
      ++ni;
    } else if (mi < m.size() && m[mi] == U'*') {
      starM = mi++;
      starN = ni;
    } else if (starM != std::u32string::npos) {
      mi = starM + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (mi < m.size() && m[mi] == U'*') ++mi;
  // "name.*" also matches "name" without a dot, as DOS masks do.
  if (mi + 2 == m.size() && m[mi] == U'.' && m[mi + 1] == U'*') return true;
  // Mask characters left over mean the name was too short: "ab?" does not match "ab".
  return mi == m.size();
}

std::string Attributes::text() const {
  // The positions are fixed, with a dot for a flag that is not set: a hidden file with the archive
  // flag reads ".H.A.".
  std::string t = ".....";
  if (readOnly) t[0] = 'R';
  if (hidden) t[1] = 'H';
  if (system) t[2] = 'S';
  if (archive) t[3] = 'A';
  if (directory) t[4] = 'D';
  return t;
}

uint32_t Attributes::bits() const {
  uint32_t b = (readOnly ? 1u : 0u) | (hidden ? 2u : 0u) | (system ? 4u : 0u) | (directory ? 16u : 0u) |
               (archive ? 32u : 0u);
  // The result is never 0: 128 stands for no flag at all, and fromBits ignores it, so the flags
  // survive the way there and back. Read-only with archive gives 33.
  return b == 0 ? 128u : b;
}

Attributes Attributes::fromBits(uint32_t b) {
  Attributes a;
  a.readOnly = b & 1u;
  a.hidden = b & 2u;
  a.system = b & 4u;
  a.directory = b & 16u;
  a.archive = b & 32u;
  return a;
}

Attributes Attributes::fromLetters(std::string_view letters) {
  Attributes a;
  for (char c : letters) {
    // Letters count in either case and others are skipped. 'D' is among those skipped, since being
    // a folder cannot be assigned.
    switch (upper(c)) {
      case 'R': a.readOnly = true; break;
      case 'H': a.hidden = true; break;
      case 'S': a.system = true; break;
      case 'A': a.archive = true; break;
      default: break;
    }
  }
  return a;
}

namespace {
Attributes attributesOf(const std::string& p, const struct stat& st) {
  Attributes a;
  // These are the defaults when nothing is stored: files have the archive flag and folders do not,
  // a leading dot hides, and a missing owner write bit means read-only. setAttributes relies on
  // the same defaults, so both must change together.
  a.directory = S_ISDIR(st.st_mode);
  a.readOnly = !(st.st_mode & S_IWUSR);
  a.archive = !a.directory;
  auto base = splitLast(p).second;
  a.hidden = !base.empty() && base[0] == '.';
  // Only a value of exactly three characters is used. It overrides the system and archive flags,
  // but cannot unhide a name that starts with a dot.
  if (auto f = storedFlags(p); f && f->size() == 3) {
    a.hidden = a.hidden || (*f)[0] == 'H';
    a.system = (*f)[1] == 'S';
    a.archive = (*f)[2] == 'A';
  }
  return a;
}
}  // namespace

// Gives no value both for a name that cannot be translated and for a file that is not there.
std::optional<Attributes> attributes(std::string_view name) {
  std::string p;
  try {
    p = resolve(name);
  } catch (const Error&) {
    return std::nullopt;
  }
  struct stat st;
  if (!statPath(p, st)) return std::nullopt;
  return attributesOf(p, st);
}

// Read-only is kept in the permission bits, the other flags in an extended attribute. The
// directory flag in the argument is ignored. Failures return false and put the reason into error
// when it is not null.
bool setAttributes(std::string_view name, const Attributes& a, std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  std::string p;
  try {
    p = resolve(name);
  } catch (const Error& e) {
    return fail(e.text());
  }
  struct stat st;
  if (!statPath(p, st)) return fail(p + ": " + std::strerror(errno));
  bool dir = S_ISDIR(st.st_mode);
  auto base = splitLast(p).second;
  bool dotName = !base.empty() && base[0] == '.';
  if (dotName && !a.hidden) return fail(p + ": a name starting with '.' is always hidden");
  mode_t mode = st.st_mode & 07777;
  // Read-only takes the write bit from everyone, but lifting it gives the bit back to the owner
  // alone: 0664 becomes 0444, and then 0644.
  mode_t want = a.readOnly ? (mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
  if (want != mode && ::chmod(p.c_str(), want) != 0) return fail(p + ": " + std::strerror(errno));
  bool storedHidden = a.hidden && !dotName;
  // True when the flags equal the defaults of attributesOf. The stored attribute is then removed
  // instead of written, so ordinary files carry none and file systems without such attributes
  // still work.
  bool plain = !storedHidden && !a.system && a.archive == !dir;
  if (plain) {
    // ENODATA means there was nothing to remove and ENOTSUP that nothing can be stored here; both
    // leave the wanted state.
    if (::removexattr(p.c_str(), kAttrName) != 0 && errno != ENODATA && errno != ENOTSUP)
      return fail(p + ": " + std::strerror(errno));
    return true;
  }
  // The positions must agree with those read in attributesOf: a hidden file with the archive flag
  // is stored as "H.A".
  std::string flags = {storedHidden ? 'H' : '.', a.system ? 'S' : '.', a.archive ? 'A' : '.'};
  if (::setxattr(p.c_str(), kAttrName, flags.data(), flags.size(), 0) != 0)
    return fail(p + ": the file system cannot keep the attributes: " + std::strerror(errno));
  return true;
}

std::vector<DirEntry> adir(std::string_view mask, std::string_view filter) {
  std::vector<DirEntry> out;
  std::string p;
  try {
    // Only translated here, as the last component may be a mask; the folder before it is matched
    // on disk afterwards.
    p = translate(mask);
  } catch (const Error&) {
    return out;
  }
  std::string m = trimmed(mask);
  // Read from the mask as given, because translate drops a trailing separator. "data/" and "C:"
  // list the whole folder, while "data" looks for an entry of that name.
  bool folderOnly = !m.empty() && (m.back() == '/' || m.back() == '\\' || (m.size() == 2 && isDriveSpec(m)));
  std::string folder, pattern;
  if (folderOnly) {
    folder = resolveAbsolute(p);
    pattern = "*";
  } else {
    auto [f, pat] = splitLast(p);
    folder = resolveAbsolute(f);
    pattern = pat;
  }
  std::string fl = fold(filter);
  // Folders, hidden and system entries are left out unless their letter is in the filter. An entry
  // that is both hidden and system needs both letters.
  bool wantDirs = fl.find('d') != std::string::npos;
  bool wantHidden = fl.find('h') != std::string::npos;
  bool wantSystem = fl.find('s') != std::string::npos;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    if (!maskMatch(pattern, n)) continue;
    std::string full = (folder == "/" ? "" : folder) + "/" + n;
    struct stat st;
    // stat follows links, so a link is listed with its target's data, and one whose target is gone
    // is skipped.
    if (!statPath(full, st)) continue;
    Attributes a = attributesOf(full, st);
    if (a.directory && !wantDirs) continue;
    if (a.hidden && !wantHidden) continue;
    if (a.system && !wantSystem) continue;
    DirEntry row;
    row.name = n;
    row.size = a.directory ? 0 : uint64_t(st.st_size);
    struct tm tm {};
    time_t t = st.st_mtime;
    ::localtime_r(&t, &tm);
    // struct tm counts years from 1900 and months from 0.
    row.date = julianFromYmd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    row.time = buf;
    row.attributes = a.text();
    out.push_back(std::move(row));
  }
  ::closedir(d);
  return out;
}

void makeDir(std::string_view folder) {
  std::string p = resolve(folder);
  if (isDir(p)) return;
  auto parts = splitComponents(p);
  std::string cur;
  // Makes each missing folder from the root down, so the parents need not exist.
  for (auto& c : parts) {
    cur += "/" + c;
    if (isDir(cur)) continue;
    // Another process may make the same folder between the check and mkdir; that is no error as
    // long as it is a folder.
    if (::mkdir(cur.c_str(), 0777) != 0 && !(errno == EEXIST && isDir(cur))) sysError(errno, "cannot make the folder", cur);
  }
}

void removeDir(std::string_view folder) {
  std::string p = resolve(folder);
  if (!isDir(p)) invalidPath(folder, "no such folder");
  if (::rmdir(p.c_str()) != 0) {
    int e = errno;
    // Systems may report a folder with entries by either of these two codes.
    if (e == ENOTEMPTY || e == EEXIST)
      throw Error(err::FileAccessDenied, errorText(err::FileAccessDenied) + " The folder is not empty: " + p);
    sysError(e, "cannot remove the folder", p);
  }
}

int copyFiles(std::string_view source, std::string_view target) {
  std::string src = translate(source);
  // The folder is matched on disk separately, since the last component may be a mask.
  auto [srcFolderRaw, srcName] = splitLast(src);
  std::string srcFolder = resolveAbsolute(srcFolderRaw);
  std::vector<std::string> names;
  if (hasWildcards(srcName)) {
    names = matching(srcFolder, srcName, false);
  } else {
    // The name is taken from the resolved path, so the copy gets the case used on disk and not the
    // case typed.
    std::string one = resolveAbsolute(src);
    if (isRegular(one)) names.push_back(splitLast(one).second);
  }
  if (names.empty()) throw Error(err::FileNotFound, errorText(err::FileNotFound) + " (" + std::string(source) + ")");
  std::string dst = resolve(target);
  bool toFolder = isDir(dst);
  if (!toFolder && names.size() > 1) invalidPath(target, "several files need a target folder");
  int n = 0;
  for (auto& nm : names) {
    std::string from = srcFolder + "/" + nm;
    std::string to = toFolder ? dst + "/" + nm : dst;
    if (toFolder) {
      if (auto hit = findFolded(dst, nm)) to = dst + "/" + *hit;  // overwrite under its own case
    }
    struct stat a, b;
    // Compares device and inode, so the same file is recognized through a link or another spelling
    // as well. A throw here or from copyOne leaves the files already copied in place.
    if (statPath(from, a) && statPath(to, b) && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
      invalidPath(target, "a file cannot be copied onto itself");
    copyOne(from, to);
    ++n;
  }
  return n;
}

// Like copyOne, writes a temporary file beside the target and renames it over the target, but
// returns false with the reason in errno instead of throwing.
bool replaceFile(const std::string& path, std::string_view bytes) {
  auto [dir, base] = splitLast(path);
  static unsigned counter = 0;
  std::string tmp;
  int fd = -1;
  // O_EXCL makes open fail if the name is taken, so an existing file is never written over;
  // another name is then tried, up to 100 times. Any other error ends the attempt at once.
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    tmp = dir + "/." + base + "." + std::to_string(::getpid()) + "-" + std::to_string(++counter) + "-" +
          std::to_string(unsigned(std::rand())) + ".tmp";
    // 0666 less the umask, as any new file of the program
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  int failed = 0;
  for (size_t off = 0; off < bytes.size() && !failed;) {
    ssize_t w = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (w < 0 && errno == EINTR) continue;
    // A write that takes nothing without an error is treated as a full disk, since the loop would
    // otherwise never end.
    if (w <= 0) failed = w < 0 ? errno : ENOSPC;
    else off += size_t(w);
  }
  if (!failed && ::fsync(fd) != 0) failed = errno;
  if (::close(fd) != 0 && !failed) failed = errno;
  if (!failed && ::rename(tmp.c_str(), path.c_str()) != 0) failed = errno;
  if (failed) {
    ::unlink(tmp.c_str());
    // Set again because unlink may have changed it.
    errno = failed;
    return false;
  }
  return true;
}

void renameFile(std::string_view from, std::string_view to) {
  std::string a = resolve(from);
  if (!exists(a)) throw Error(err::FileNotFound, errorText(err::FileNotFound) + " (" + std::string(from) + ")");
  std::string b = resolve(to);
  if (exists(b)) {
    struct stat sa, sb;
    // Only a change of letter case may name the same file.
    if (b != a && !(statPath(a, sa) && statPath(b, sb) && sa.st_ino == sb.st_ino && sa.st_dev == sb.st_dev))
      throw Error(kFileExists, textOf(kFileExists) + " (" + b + ")");
    // resolve gave the spelling on disk, so the wanted one is taken from the translated name.
    // Renaming "a.dbf" to "A.DBF" finds the file itself as b, and only translate still knows the
    // capitals.
    b = splitLast(b).first + "/" + splitLast(translate(to)).second;
    if (b == a) return;
    if (::rename(a.c_str(), b.c_str()) != 0) sysError(errno, "cannot rename to", b);
    return;
  }
  // RENAME_NOREPLACE makes the check and the rename one step, so a file made there since the check
  // above is not overwritten.
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) != 0) {
    int e = errno;
    // The file system or kernel does not know the flag, so the check and a plain rename are done
    // one after the other.
    if (e == EINVAL || e == ENOSYS) {
      if (exists(b)) throw Error(kFileExists, textOf(kFileExists) + " (" + b + ")");
      if (::rename(a.c_str(), b.c_str()) == 0) return;
      e = errno;
    }
    sysError(e, "cannot rename to", b);
  }
}

namespace {
// One part (stem or extension) of a rename target mask applied to a source part.
std::string applyPart(std::string_view mask, std::string_view src) {
  std::u32string s;
  for (size_t i = 0; i < src.size();) s.push_back(utf8Next(src, i));
  std::string out;
  size_t pos = 0;
  for (size_t i = 0; i < mask.size();) {
    char32_t c = utf8Next(mask, i);
    if (c == U'*') {
      for (char32_t x : s) utf8Append(out, x);
    } else if (c == U'?') {
      if (pos < s.size()) utf8Append(out, s[pos]);
    } else {
      utf8Append(out, c);
    }
    ++pos;
  }
  return out;
}

std::string applyRenameMask(std::string_view mask, std::string_view name) {
  // Both are split at their last dot and the halves handled separately: "*.bak" on "a.b.dbf" gives
  // "a.b.bak". A mask without a dot gives a name without an extension.
  size_t md = mask.rfind('.'), nd = name.rfind('.');
  std::string_view mStem = md == std::string_view::npos ? mask : mask.substr(0, md);
  std::string_view nStem = nd == std::string_view::npos ? name : name.substr(0, nd);
  std::string_view nExt = nd == std::string_view::npos ? std::string_view() : name.substr(nd + 1);
  std::string out = applyPart(mStem, nStem);
  if (md != std::string_view::npos) {
    std::string ext = applyPart(mask.substr(md + 1), nExt);
    if (!ext.empty()) out += "." + ext;
  }
  return out;
}
}  // namespace

int renameFiles(std::string_view fromMask, std::string_view toMask) {
  std::string src = translate(fromMask);
  auto [srcFolderRaw, srcName] = splitLast(src);
  if (!hasWildcards(srcName)) {
    renameFile(fromMask, toMask);
    return 1;
  }
  std::string srcFolder = resolveAbsolute(srcFolderRaw);
  std::string dst = translate(toMask);
  auto [dstFolderRaw, dstName] = splitLast(dst);
  std::string dstFolder = resolveAbsolute(dstFolderRaw);
  if (!isDir(dstFolder)) invalidPath(toMask, "no such folder");
  // All renames are worked out and checked before the first is done, so a clash found here leaves
  // every file under its old name.
  std::vector<std::pair<std::string, std::string>> plan;
  std::vector<std::string> taken;
  for (auto& nm : matching(srcFolder, srcName, false)) {
    std::string to = applyRenameMask(dstName, nm);
    if (to.empty()) invalidPath(toMask, "gives an empty name for " + nm);
    std::string full = dstFolder + "/" + to;
    std::string key = fold(full);
    // Catches two sources with the same target, as "a.txt" and "a.doc" under "*.bak", as well as
    // names already in the folder, both ignoring case.
    if (std::find(taken.begin(), taken.end(), key) != taken.end() || findFolded(dstFolder, to))
      throw Error(kFileExists, textOf(kFileExists) + " (" + full + ")");
    taken.push_back(key);
    plan.emplace_back(srcFolder + "/" + nm, full);
  }
  int n = 0;
  for (auto& [a, b] : plan) {
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) != 0) {
      if ((errno == EINVAL || errno == ENOSYS) && !exists(b) && ::rename(a.c_str(), b.c_str()) == 0) {
        ++n;
        continue;
      }
      sysError(errno, "cannot rename to", b);
    }
    ++n;
  }
  return n;
}

int deleteFiles(std::string_view mask) {
  std::string p = translate(mask);
  auto [folderRaw, name] = splitLast(p);
  std::string folder = resolveAbsolute(folderRaw);
  std::vector<std::string> names;
  if (hasWildcards(name)) {
    names = matching(folder, name, false);
  } else if (auto hit = resolveAbsolute(p); isRegular(hit)) {
    names.push_back(splitLast(hit).second);
  }
  int n = 0;
  for (auto& nm : names) {
    std::string full = folder + "/" + nm;
    struct stat st;
    // unlink depends on the rights to the folder and not on those of the file, so without this
    // check it would remove read-only files too.
    if (!statPath(full, st) || !(st.st_mode & S_IWUSR)) continue;  // read-only files stay, as R promises
    if (::unlink(full.c_str()) == 0) ++n;
  }
  return n;
}

std::string tempFolder() {
  std::string t;
  // TMPDIR is used only if it is an absolute path to a folder where files can be made; otherwise
  // "/tmp" serves. The result ends in a slash, so a file name can be appended directly.
  if (const char* e = std::getenv("TMPDIR"); e && e[0] == '/' && isDir(e) && ::access(e, W_OK | X_OK) == 0) t = e;
  if (t.empty()) t = "/tmp";
  if (t.back() != '/') t += '/';
  return t;
}

namespace {
bool isSep(char c) { return c == '/' || c == '\\'; }
// Index just after the folder part (the last separator, or "X:").
size_t nameStart(std::string_view p) {
  // The last separator decides, of either kind; the colon matters only where there is none.
  // "C:\d\a.dbf" gives 5 and "C:a.dbf" gives 2.
  size_t i = p.find_last_of("/\\");
  if (i != std::string_view::npos) return i + 1;
  if (isDriveSpec(p)) return 2;
  return 0;
}
}  // namespace

std::string justFname(std::string_view path) { return std::string(path.substr(nameStart(path))); }

std::string justPath(std::string_view path) {
  size_t s = nameStart(path);
  if (s == 0) return {};
  std::string_view folder = path.substr(0, s);
  // Keep the separator of a root ("\", "C:\"), drop any other trailing one.
  bool root = folder.size() == 1 || (folder.size() == 3 && isDriveSpec(folder));
  // "C:\d\a.dbf" gives "C:\d", while "C:\a.dbf" keeps "C:\". For "C:a.dbf" the folder is "C:",
  // which has no separator to drop.
  if (!root && isSep(folder.back())) folder.remove_suffix(1);
  return std::string(folder);
}

std::string justExt(std::string_view path) {
  std::string_view n = path.substr(nameStart(path));
  // The dot is looked for in the name part only, so "a.b/c" has no extension.
  size_t d = n.rfind('.');
  if (d == std::string_view::npos) return {};
  return std::string(n.substr(d + 1));
}

std::string justStem(std::string_view path) {
  std::string_view n = path.substr(nameStart(path));
  size_t d = n.rfind('.');
  return std::string(d == std::string_view::npos ? n : n.substr(0, d));
}

// Cuts the name at its last dot and adds the new extension, given with or without a leading dot.
// An empty extension just removes the old one.
std::string forceExt(std::string_view path, std::string_view ext) {
  size_t s = nameStart(path);
  std::string_view n = path.substr(s);
  size_t d = n.rfind('.');
  std::string out(path.substr(0, s));
  out += d == std::string_view::npos ? n : n.substr(0, d);
  while (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
  if (!ext.empty()) {
    out += '.';
    out += ext;
  }
  return out;
}

std::string forcePath(std::string_view name, std::string_view folder) {
  std::string f = trimmed(folder);
  return (f.empty() ? std::string() : addBs(f)) + justFname(name);
}

std::string addBs(std::string_view path) {
  std::string p = trimmed(path);
  // An empty path stays empty, as a lone separator would turn it into the root.
  if (p.empty() || isSep(p.back())) return p;
  // Follows the style already in the path: a backslash only if it has backslashes and no slash, or
  // is a bare drive like "C:". A plain "data" becomes "data/".
  bool backslashes = p.find('\\') != std::string::npos && p.find('/') == std::string::npos;
  if (isDriveSpec(p) && p.size() == 2) backslashes = true;
  p += backslashes ? '\\' : '/';
  return p;
}

bool linkFilesInto(const std::string& from, const std::string& into, const std::vector<std::string>& names,
                   std::string& failed, std::string& error) {
  namespace fs = std::filesystem;
  // Holds the names linked by this call, so that a failure takes back only those. A file already
  // in the target folder makes its link fail and is not removed, as it never enters this list.
  std::vector<std::string> linked;
  for (const auto& name : names) {
    std::error_code ec;
    fs::create_hard_link(fs::path(from) / name, fs::path(into) / name, ec);
    if (ec) {
      failed = name;
      error = ec.message();
      std::error_code ignore;
      for (const auto& l : linked) fs::remove(fs::path(into) / l, ignore);
      return false;
    }
    linked.push_back(name);
  }
  return true;
}

}  // namespace xb::os
