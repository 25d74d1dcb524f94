// For tests of the header mapping: the mapping this process holds of a
// file, the one a shared writer makes on a folder's file system, and two
// processes taking turns, each reading and writing the headers its own way.
#pragma once

#include <linux/magic.h>
#include <signal.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <functional>
#include <string>

namespace xbtest {

// The permissions of this process's mapping of `path` ("rw-s", "r--s"),
// empty without one.
inline std::string mappingOf(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0) {
      const size_t at = line.find(' ');
      return at == std::string::npos ? "?" : line.substr(at + 1, 4);
    }
  return {};
}

// How a shared writer maps a header of a file in `dir`: stored into where
// the file system overwrites in place, read only on the other local ones,
// not at all elsewhere.
inline std::string writerMapping(const std::string& dir) {
  struct statfs sf {};
  if (::statfs(dir.c_str(), &sf) != 0) return {};
  switch (static_cast<unsigned long>(sf.f_type)) {
    case EXT4_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return "rw-s";
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
      return "r--s";
    default:
      return {};
  }
}

struct Turns {
  int failures = -1;     // this process's, -1 when its side threw
  int childStatus = -1;  // the child's exit status (its failures), -1 when it did not exit
};

// Runs `side(first, toOther, fromOther)` in a forked child (first false)
// and in this process (first true), XB_MAP_HEADERS set to `childMaps` and
// `parentMaps` ("1" or "0"); the two sides hand the turn over by a byte on
// the pipes. `side` returns its failures; the child's come back as its exit
// status (at most 254; 255 when it threw).
inline Turns inTurns(const char* parentMaps, const char* childMaps,
                     const std::function<int(bool first, int toOther, int fromOther)>& side) {
  Turns r;
  // A side that ended makes the other's next write fail, not kill it.
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &before);
  struct Restore {
    struct sigaction& was;
    ~Restore() { ::sigaction(SIGPIPE, &was, nullptr); }
  } restore{before};
  int toChild[2], toParent[2];
  if (::pipe(toChild) != 0) return r;
  if (::pipe(toParent) != 0) {
    ::close(toChild[0]);
    ::close(toChild[1]);
    return r;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    // Each side keeps only its own ends, so one that ends is an end of file to the other.
    ::close(toChild[1]);
    ::close(toParent[0]);
    int rc = 255;
    try {
      ::setenv("XB_MAP_HEADERS", childMaps, 1);
      rc = std::min(side(false, toParent[1], toChild[0]), 254);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child: %s\n", e.what());
    }
    ::_exit(rc);
  }
  ::close(toChild[0]);
  ::close(toParent[1]);
  if (child > 0) {
    ::setenv("XB_MAP_HEADERS", parentMaps, 1);
    try {
      r.failures = side(true, toChild[1], toParent[0]);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "parent: %s\n", e.what());
    }
    ::unsetenv("XB_MAP_HEADERS");
  }
  ::close(toChild[1]);
  ::close(toParent[0]);
  int status = 0;
  if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) r.childStatus = WEXITSTATUS(status);
  return r;
}

}  // namespace xbtest
