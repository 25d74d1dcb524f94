// Shared vocabulary of the archive layer: the progress callback of long
// packing runs and the report of entries refused on extraction.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace xb::archive {

// Called during packing and unpacking with the bytes done so far and the total
// (uncompressed) bytes of the run. Returning false cancels the run; a cancelled
// run leaves no new archive and no half-written file behind.
using Progress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// An entry of an archive that extraction refused, with the reason.
struct Rejected {
  std::string name;
  std::string reason;
};

// The outcome of an archive operation: ok, or the error text; `rejected`
// lists hostile entries found on extraction (nothing is extracted then);
// `files` names what was written (volumes when packing, entries when unpacking).
struct Result {
  bool ok = false;
  bool cancelled = false;
  std::string error;
  std::vector<Rejected> rejected;
  std::vector<std::string> files;

  explicit operator bool() const { return ok; }
};

// Checks an entry name for extraction and gives it back as a relative path
// with '/' separators ("." and empty components dropped). Refuses (returns
// false with `reason`) absolute names, drive letters, "..", NUL and empty names.
bool safeEntryName(const std::string& entry, std::string& relative, std::string& reason);

}  // namespace xb::archive
