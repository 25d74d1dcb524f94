// The readers of outside bytes driven the way a user drives them, for the
// corruption harness (the libFuzzer targets in targets/ and the flipped-byte
// sweep in tests/): open a table with its memo file and structural index, read
// every record and every field, walk every tag both ways, run the checker.
//
// Promises: the functions never throw; what the engine refused or reported
// damaged comes back as text, so a caller can tell "noticed the damage" from
// "read it as sound". A crash, a hang or undefined behaviour inside them is a
// fault of the reader they drive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xb::fuzz {

struct WalkReport {
  bool opened = false;              // the table opened (with its memo and index, as far as they exist)
  bool readOnly = false;            // it opened, but for reading only (no index opener, damaged index)
  std::vector<std::string> damage;  // what the engine refused or reported, one line each
  size_t records = 0;               // records read
  size_t keys = 0;                  // tag entries walked
  bool damaged() const { return !opened || !damage.empty(); }
};

// Opens `dbfPath` read-only with its memo and structural index, reads at
// most `maxRecords` records with every field, walks every tag from both
// ends, and runs the index checker. Needs a current runtime.
WalkReport walkTable(const std::string& dbfPath, size_t maxRecords = 100000);

// The same for a compound index file alone, on its raw pages: every tag's
// entries along the leaf chain and by descent, and the structure checker.
WalkReport walkCdx(const std::string& cdxPath);

// The bytes of the files at `paths`, in order ("" for a missing file). A
// file longer than `maxBytes` (a damaged pointer can make a sparse file of
// many gigabytes) gives its first `maxBytes` and its size.
std::vector<std::string> snapshot(const std::vector<std::string>& paths, size_t maxBytes = size_t(64) << 20);

// Splits `data` at each occurrence of kSplit (a fuzz input holding several files).
inline constexpr std::string_view kSplit = "\n--xbfuzz-file--\n";
std::vector<std::string_view> splitFiles(std::string_view data, size_t maxParts);

// Writes `data` to `path`, replacing the file. False when it could not.
bool putFile(const std::string& path, std::string_view data);

}  // namespace xb::fuzz
