// Room on disk for bytes that an exclusive open buffers and writes later
// (appended records, index pages). The room is taken when the bytes are
// buffered, so a full disk fails the statement that asked for more, and the
// later flush of what the program was told is done cannot fail for space.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace xb::dbf {

// Makes sure the blocks of the file `fd` up to `end` are allocated (past its
// size without changing the size), taking `ahead` bytes more when it can so
// that most calls cost nothing. `reserved` is the caller's end of the room
// already taken. Throws xb::Error 56 ("Not enough disk space for <path>.")
// when the disk cannot give the room; nothing of the file changes then. A
// file system that cannot reserve answers false: the caller writes through.
bool reserveSpace(int fd, int64_t end, int64_t ahead, int64_t& reserved, const std::string& path);

// Gives back the room past the file's size that reserveSpace took (at close).
void releaseSpace(int fd, int64_t& reserved);

// The mapping of a failed write's errno to the error raised: a full disk (or
// quota) is error 56, anything else 1705 with the system's text.
[[noreturn]] void throwWriteError(int errnum, const std::string& path);

// For tests: consulted before each reservation; answering true makes it fail
// as a full disk does. An empty function removes the fault.
void setSpaceFault(std::function<bool(const std::string& path, int64_t end)> fault);

}  // namespace xb::dbf
