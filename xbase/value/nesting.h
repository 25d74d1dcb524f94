// xb::NestingLevel: one level of a recursive-descent parser's own recursion,
// counted for as long as the level lives. Passing the bound calls `refuse`
// (which throws) so that deep input gives a clear error, never a stack overflow.
#pragma once

namespace xb {

class NestingLevel {
 public:
  NestingLevel(int& depth, int most, void (*refuse)()) : depth_(depth) {
    if (++depth_ > most) {
      --depth_;
      refuse();
    }
  }
  ~NestingLevel() { --depth_; }
  NestingLevel(const NestingLevel&) = delete;
  NestingLevel& operator=(const NestingLevel&) = delete;

 private:
  int& depth_;
};

}  // namespace xb
