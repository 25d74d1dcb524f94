// TagSeeker: finds the records of a DBF table whose column satisfies key
// bounds through the table's own structural index, where a tag keys that
// bare column: no FOR condition, every record in it (not UNIQUE), keys our
// engine computes, and for text the MACHINE collation. Text bounds are
// served as supersets (every record that can match is found, the statement
// checks the rest), numbers, dates and logicals exactly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "xbase/dbf/table.h"
#include "xbase/sql/row_source.h"

namespace xb::cdx {
class Tag;
}

namespace xb::sql {

class TagSeeker {
 public:
  // Looks at the tags of `table` (again when called again).
  void bind(dbf::Table& table);
  bool serves(int column) const;
  // Whether the tag's answer for this column is exact (numbers, dates,
  // logicals) rather than a superset (text).
  bool exact(int column) const;
  // The tag serving each column ("" when none), as bind() found them.
  const std::vector<std::string>& tagNames() const { return tags_; }
  // Record numbers (ascending) of the entries that satisfy every bound, into
  // `out` (emptied first); false when a bound's value has a kind the tag
  // does not key. With a `limit`, the walk stops once it found more than
  // that many.
  bool seek(int column, const std::vector<KeyBound>& bounds, std::vector<uint32_t>& out, size_t limit = SIZE_MAX);

 private:
  // The tag of a column by name: the index may build its tag objects again
  // when another process changed the file, so none is held across calls.
  cdx::Tag* tagOf(int column) const;
  void sortRecords(std::vector<uint32_t>& recs);
  dbf::Table* table_ = nullptr;
  std::vector<std::string> tags_;  // by column, "" when none
  std::vector<char> keyTypes_;
  std::vector<int> widths_;
  std::vector<uint32_t> scratch_;  // room of the sort, kept between seeks
};

}  // namespace xb::sql
