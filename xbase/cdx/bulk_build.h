// Record sources for building tags in bulk: a table's records handed out in
// ranges that several threads read at once, and the key pass over them.
//
// Promises: a range source never changes the table or shares a buffer
// between calls; gatherKeys() either fills the sorter with exactly the keys
// a pass over the plain source would give, or says false and leaves the
// sorter as it was (the caller then takes the plain pass, which raises any
// error a record gives in record order).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "xbase/cdx/cdx_file.h"
#include "xbase/cdx/index.h"
#include "xbase/cdx/key_expression.h"
#include "xbase/cdx/keys.h"

namespace xb::cdx {

class RecordRanges {
 public:
  virtual ~RecordRanges() = default;
  // Records in the table (numbered 1..count()).
  virtual uint32_t count() const = 0;
  // Whether the views visit() gives decode field `index` (RecordView::field)
  // without the table, so that several threads may ask at once.
  virtual bool decodes(int index) const = 0;
  // Visits records first..last in order; the view is valid during the call
  // only. Calls for different ranges may run on several threads at once.
  // False when a record could not be read (nothing is thrown).
  virtual bool visit(uint32_t first, uint32_t last, const std::function<void(const dbf::RecordView&)>& v) const = 0;
};

// A record source that also offers ranges; Index finds it by its type inside
// the RecordSource it is given and falls back to the plain visit without it.
struct RangedRecords {
  std::shared_ptr<const RecordRanges> ranges;
  RecordSource plain;
  void operator()(const RecordVisitor& v) const { plain(v); }
};

// How one tag's key is made from a record (the expression compiled against
// the table, its FOR condition, collation and integer-key form).
struct KeyRecipe {
  const KeyExpression* key = nullptr;
  const KeyExpression* cond = nullptr;  // may be null
  const Collation* coll = nullptr;
  bool wide = false;
  // The key of a record, or false when the FOR condition leaves it out.
  bool make(const dbf::RecordView& r, std::string& out) const;
};

// Records from which keys are gathered on several threads (no fewer than this).
constexpr uint32_t kParallelRecords = 20000;

// Gathers the keys of `recipes` (one sorter each, all empty) from a ranged
// source on up to eight threads (no more than hardware_concurrency), each over
// its own range of records with its own buffers. False, sorters untouched,
// when the source has no ranges, the table is small, an expression cannot run
// on several threads, or a record could not be read or keyed.
bool gatherKeys(const RecordSource& records, const std::vector<KeyRecipe>& recipes, std::vector<KeySorter*>& sorters);

// The record count of a ranged source, or 0 (a hint for reserving).
uint32_t recordCountHint(const RecordSource& records);

}  // namespace xb::cdx
