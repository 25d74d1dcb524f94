// A FOR or filter condition decided on a record's stored bytes, with the
// evaluator's result: comparisons of a field with a constant, joined by AND,
// OR and NOT (the shape of xbase/expr/condition.h). Whole-table scans use it
// so that a row costs a few byte compares instead of a loaded record and an
// evaluation. What it cannot decide exactly it does not take: the caller
// evaluates as before.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/dbf/table.h"

namespace xb {

class RecordCondition {
 public:
  ~RecordCondition();
  RecordCondition(const RecordCondition&) = delete;
  RecordCondition& operator=(const RecordCondition&) = delete;

  // The condition over `t`'s records under the current SET EXACT and SET
  // COLLATE, or null when it has another shape, names something other than
  // a field of `t` of type C (not NOCPTRANS), N, F, I, D or L that is not
  // nullable, compares kinds the evaluator would refuse (it raises that
  // error itself), or holds a null constant.
  static std::unique_ptr<RecordCondition> compile(std::string_view text, const dbf::Table& t);

  // Whether the record whose stored bytes start at `record` passes.
  bool test(const char* record) const { return eval(0, record); }
  // The first of records k .. count-1 of `block` (`length` bytes each) that
  // passes and, with `skipDeleted`, is not deleted; `count` when none does.
  uint32_t firstPassing(const char* block, uint32_t k, uint32_t count, size_t length, bool skipDeleted) const;

  // A bare numeric field (N or F) of `t` named by `text`, for sums read from
  // the bytes: its index, or -1.
  static int numericField(std::string_view text, const dbf::Table& t);

 private:
  RecordCondition();
  struct Node;
  bool eval(size_t at, const char* record) const;
  bool compare(const Node& n, const char* record) const;
  int compareText(const Node& n, const unsigned char* field) const;
  void patternFor(Node& n) const;
  std::vector<Node> nodes_;
  // The table's code page: each byte's character and MACHINE weight.
  uint32_t point_[256] = {};
  uint32_t weight_[256] = {};
  int codepage_ = 0;
  bool exact_ = false;
  std::string collate_;
};

}  // namespace xb
