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

// The tag definitions of a possibly damaged compound index, read for a
// rebuild: the directory's entries and each tag's header, one by one.
struct RecoveredTag {
  std::string name;          // empty when the directory could not be read
  uint32_t headerOffset = 0;
  bool ok = false;           // the header decoded; `header` holds it
  TagHeader header;
  std::string problem;       // why not, when !ok
};
struct Recovery {
  std::vector<RecoveredTag> tags;  // in creation order (header offset)
  // Set when the directory itself cannot be read; `tags` then lists the tag
  // headers found by scanning the file, without names.
  std::string directoryProblem;
  bool complete() const {
    if (!directoryProblem.empty()) return false;
    for (const auto& t : tags)
      if (!t.ok) return false;
    return true;
  }
};
// `tagsExpected`: the table's header says it has tags, so an empty directory
// in a file larger than one has lost them.
Recovery recoverTags(const std::string& path, bool tagsExpected = false);

}  // namespace xb::cdx
