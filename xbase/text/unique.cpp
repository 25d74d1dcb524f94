#include "xbase/text/unique.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>

namespace xb {

namespace {
// The name is a number of 9 base-36 digits: a sequence times 2^22 plus the
// process id (Linux pids stay below 2^22). The sequence is the system time in
// tenths of a second, raised by one whenever a call comes within the same
// tenth, so it never repeats within a process; two processes differ in the
// pid part. It wraps after about 28 days.
constexpr uint64_t kPidSpace = uint64_t(1) << 22;
constexpr uint64_t kNameSpace = 101559956668416ull;  // 36^9
constexpr uint64_t kSeqSpace = kNameSpace / kPidSpace;

uint64_t tenthsNow() {
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() / 100);
}

}  // namespace

std::string uniqueName() {
  // A forked child carries the parent's sequence on; its own pid keeps it apart.
  static uint64_t last = 0;
  uint64_t t = tenthsNow();
  last = t > last ? t : last + 1;
  uint64_t v = (last % kSeqSpace) * kPidSpace + (uint64_t(getpid()) % kPidSpace);
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string out(10, '0');
  out[0] = '_';
  for (int i = 9; i >= 1; --i) {
    out[size_t(i)] = kDigits[v % 36];
    v /= 36;
  }
  return out;
}

}  // namespace xb
