// The index checker: walks every tag of a compound index and reports what is
// wrong — pages that do not decode, links that lead out of the file or in a
// circle, keys out of order, branch keys that differ from their child's last
// key, counts that disagree between the tree and the leaf chain, duplicate
// keys in unique tags, and (given the records) keys that differ from what the
// records' expressions give. It never follows a damaged link into a crash or
// an endless walk.
#pragma once

#include <string>
#include <vector>

#include "xbase/cdx/index.h"

namespace xb::cdx {

struct CheckReport {
  std::vector<std::string> problems;
  size_t tags = 0;
  size_t keys = 0;
  bool ok() const { return problems.empty(); }
};

// The structure of every tag of the file.
CheckReport checkFile(CdxFile& file);
// Structure plus, with records, every tag's keys against them.
CheckReport checkIndex(Index& index, const RecordSource* records = nullptr);
// Opens and checks a file by name; a file that cannot be opened is a problem.
CheckReport checkPath(const std::string& path);

}  // namespace xb::cdx
