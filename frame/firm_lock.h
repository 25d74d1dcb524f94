// One writer at a time over a step of a firm's data (a document's key
// looked up and its header stored, an order import): on SQL Server an
// application lock of the session, on DBF tables either the file lock of an
// open table or a lock of its own on one byte of a table's file, far past
// the bytes the table engine locks, so that only holders of the same name
// wait on each other. Another workstation asking for the same lock waits up
// to `waitMs`, then is refused. The lock goes when the object does or at
// release(); a program that dies gives it back with its connection or files.
#pragma once

#include <string>

namespace xb::dbf {
class Table;
}

namespace trav {

class FirmLock {
 public:
  enum class Dbf { FileLock, NamedByte };
  // `handle` the connection of a SQL Server firm (0: a DBF firm) and
  // `resource` the lock's name there; on DBF `target` is the alias of the
  // open table to lock whole (FileLock) or the path of the file that holds
  // the resource's byte (NamedByte).
  FirmLock(double handle, std::string resource, Dbf how, std::string target, int waitMs = 30000);
  ~FirmLock();
  FirmLock(const FirmLock&) = delete;
  FirmLock& operator=(const FirmLock&) = delete;

  bool take();
  void release();
  bool held() const { return held_; }

 private:
  int handle_;
  std::string resource_;
  Dbf how_;
  std::string target_;
  int waitMs_;
  bool held_ = false;
  bool hadFileLock_ = false;
  xb::dbf::Table* table_ = nullptr;
  int fd_ = -1;
};

}  // namespace trav
