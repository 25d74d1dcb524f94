#include <unistd.h>

#include <cerrno>

#include "xbase/dbf/table.h"
#include "xbase/dbf/table_impl.h"

namespace xb::dbf {

uint32_t Table::readRun(uint32_t first, uint32_t count, char* out) const {
  const Impl& im = *impl_;
  const size_t rl = hdr_.recordLength;
  if (first == 0 || count == 0 || rl == 0 || im.fd < 0) return 0;
  if (mode_ == OpenMode::Exclusive) return copyStoredRecords(first, count, out) ? count : 0;
  // Nobody's bytes wait in this open: shared writes go to the file at once.
  const size_t want = size_t(count) * rl;
  const int64_t at = int64_t(hdr_.headerLength) + int64_t(first - 1) * int64_t(rl);
  size_t got = 0;
  while (got < want) {
    ssize_t n = ::pread(im.fd, out + got, want - got, at + int64_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  return uint32_t(got / rl);
}

}  // namespace xb::dbf
