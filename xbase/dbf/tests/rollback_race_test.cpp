// Another process's rollback cuts a shared table under the opens that knew
// it longer. It writes the shorter count first and then cuts the file, both
// under the header lock, and others append again at once: a read or a first
// write of an open that meets the table in between sees a sound table, never
// error 2091.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "xbase/dbf/file_lock.h"
#include "xbase/dbf/journal.h"
#include "xbase/dbf/table.h"
#include "xbase/dbf/tests/test_support.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace xb::dbf::testing {
namespace {

TableDef idTable() {
  TableDef d;
  d.fields = {field("ID", 'N', 8), field("NOTE", 'C', 20)};
  return d;
}

void fill(const std::string& path, int n) {
  auto t = Table::create(path, idTable());
  for (int i = 1; i <= n; ++i) {
    Record r = t->blank();
    r.set("ID", Value::number(i));
    t->append(r);
  }
  t->close();
}

int exitCode(pid_t p) {
  int st = 0;
  ::waitpid(p, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 100;
}

// The moment inside a rollback between its shorter count and its cut: the
// first write of an open made then waits for the header lock, and writes.
TEST(SharedRollbackRace, AFirstWriteDuringAnotherRollbacksCutIsNoDamage) {
  RuntimeScope rs;
  ScratchDir d;
  const std::string path = d.path("cut.dbf");
  fill(path, 100);
  int toParent[2];
  ASSERT_EQ(::pipe(toParent), 0);
  pid_t child = ::fork();
  if (child == 0) {
    // A rollback of the last five records, as the table does it: count,
    // end mark, cut, under the header lock.
    int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0 || !lockWithRetry(fd, kHeaderLockByte, 1, true, -1, 5000)) ::_exit(2);
    unsigned char h[32];
    if (::pread(fd, h, 32, 0) != 32) ::_exit(3);
    const uint16_t headerLength = uint16_t(h[8] | h[9] << 8), recordLength = uint16_t(h[10] | h[11] << 8);
    const unsigned char count[4] = {95, 0, 0, 0};
    if (::pwrite(fd, count, 4, 4) != 4) ::_exit(4);
    const off_t end = off_t(headerLength) + 95 * off_t(recordLength);
    char b = 1;
    if (::write(toParent[1], &b, 1) != 1) ::_exit(5);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (::pwrite(fd, "\x1A", 1, end) != 1 || ::ftruncate(fd, end + 1) != 0) ::_exit(6);
    unlockRange(fd, kHeaderLockByte, 1);
    ::close(fd);
    ::_exit(0);
  }
  char b = 0;
  ASSERT_EQ(::read(toParent[0], &b, 1), 1);
  auto t = Table::open(path, OpenMode::Shared);
  try {
    t->put(10, "NOTE", Value::character("written"));
  } catch (const Error& e) {
    ADD_FAILURE() << "error " << e.number() << ": " << e.text();
  }
  EXPECT_EQ(exitCode(child), 0);
  EXPECT_EQ(t->recordCount(), 95u);
  EXPECT_EQ(t->get(10, "NOTE").str().substr(0, 7), "written");
  EXPECT_EQ(t->recordsInFile(), 95u);
  t->close();
  ::close(toParent[0]);
  ::close(toParent[1]);
}

// One process appends five records in a transaction and rolls them back,
// another appends and keeps, over and over; a third reads the table in
// record order (blocks of many records) the whole time. None of them may
// meet error 2091, with or without the mapping of the header.
TEST(SharedRollbackRace, ReadersAndWritersBesideRepeatedRollbacksNeverSeeDamage) {
  for (const char* mapped : {"1", "0"}) {
    SCOPED_TRACE(std::string("XB_MAP_HEADERS=") + mapped);
    ::setenv("XB_MAP_HEADERS", mapped, 1);
    RuntimeScope rs;
    ScratchDir d;
    const std::string path = d.path("race.dbf");
    fill(path, 200);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    auto run = [&](int role) {
      pid_t p = ::fork();
      if (p != 0) return p;
      int rc = 0;
      try {
        auto t = Table::open(path, OpenMode::Shared);
        Record r;
        while (std::chrono::steady_clock::now() < until) {
          if (role == 0) {
            txnBegin();
            for (int i = 0; i < 5; ++i) {
              Record n = t->blank();
              n.set("ID", Value::number(-1));
              t->append(n);
            }
            txnRollback();
          } else if (role == 1) {
            Record n = t->blank();
            n.set("ID", Value::number(7));
            t->append(n);
          } else {
            const uint32_t n = t->recordCount();
            for (uint32_t k = 1; k <= n; k += 1 + k % 3) t->tryRead(k, r);
          }
        }
        t->close();
      } catch (const Error& e) {
        std::fprintf(stderr, "role %d: error %d: %s\n", role, e.number(), e.text().c_str());
        rc = e.number() == err::TableCorrupt ? 91 : 3;
      }
      ::_exit(rc);
    };
    pid_t rolls = run(0), appends = run(1), reads = run(2), reads2 = run(2);
    EXPECT_EQ(exitCode(rolls), 0);
    EXPECT_EQ(exitCode(appends), 0);
    EXPECT_EQ(exitCode(reads), 0);
    EXPECT_EQ(exitCode(reads2), 0);
  }
  ::unsetenv("XB_MAP_HEADERS");
}

}  // namespace
}  // namespace xb::dbf::testing
