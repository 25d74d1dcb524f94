// CAB cabinets: written with libgcab (MSZIP), read with libmspack. A
// cabinet set holds files in independent cabinets of at most a given size
// each, named "<base>_1.cab", "<base>_2.cab", ...; a file too large for the
// room left in a cabinet is cut into parts that a small list in every
// cabinet of the set describes, so the restore puts it back together (the
// layout is described in FORMAT.md). Every cabinet of a set is an ordinary
// cabinet that any CAB reader opens.
//
// Writing produces every cabinet under a temporary name and renames them
// only when all are complete and within the size; a failed or cancelled run
// leaves the folder as it was. Unpacking checks every name before writing
// (nothing outside the target folder), writes each file under a temporary
// name and checks the length and CRC-32 of a file put together from parts.
#pragma once

#include "xbase/archive/archive.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace xb::archive {

// Volume sizes of backups: hard disk and diskette media.
constexpr std::uint64_t kCabVolumeDisk = 8'000'000;
constexpr std::uint64_t kCabVolumeDiskette = 1'400'000;

struct CabSource {
  std::string path;  // the file on disk
  std::string name;  // its name in the cabinet ('/' separated; stored with '\')
};

struct CabOptions {
  // Largest size of one cabinet in bytes; 0 = no limit of ours (the format's
  // own limit of 2 GiB per cabinet still cuts larger content into a set).
  std::uint64_t maxVolumeBytes = 0;
  bool compress = true;  // MSZIP; false stores the data
  Progress progress;
};

// Packs `sources` into the set "<base>_1.cab", "<base>_2.cab", ... (`base`
// is a path; a trailing ".cab" is dropped). Success: files lists the cabinets in order;
// cabinets of an older set of that base with higher numbers are removed.
// Failure: nothing new is left behind.
Result packCabinetSet(const std::string& base, const std::vector<CabSource>& sources, const CabOptions& options);

// Packs the files of `folder` matching the DOS mask (top level only, in name
// order) with packCabinetSet. A folder without matching files packs nothing
// and fails with "no files".
Result packFolderCabinetSet(const std::string& base, const std::string& folder, const std::string& mask,
                            const CabOptions& options);

// Writes one cabinet at `path` holding `sources`; fails when the content does
// not fit in one cabinet of the format.
Result writeCabinet(const std::string& path, const std::vector<CabSource>& sources, bool compress = true,
                    const Progress& progress = {});

// Membership of a cabinet in a set written by packCabinetSet.
struct CabSetInfo {
  std::string setId;
  int volume = 1;  // 1-based
  int count = 1;
};
// The set of a cabinet; nullopt for a cabinet that is not part of a set of
// several (a plain cabinet), or that cannot be read.
std::optional<CabSetInfo> cabinetSetInfo(const std::string& path);

struct CabEntryInfo {
  std::string name;  // '/' separated
  std::uint64_t size = 0;
};
// The entries of one cabinet as stored (parts and the set list included).
bool listCabinet(const std::string& path, std::vector<CabEntryInfo>& out, std::string& error);

// Extracts the entry `entry` of one cabinet into the file `target` (through
// a temporary name). False with `error` for a missing entry or damage.
bool extractCabinetEntry(const std::string& path, const std::string& entry, const std::string& target,
                         std::string& error);

// Unpacks the cabinet at `path` into `folder`; when it belongs to a set, the
// whole set (its other cabinets are looked up beside it, names compared
// without case) and split files are put back together. Fails, writing
// nothing, when a cabinet of the set is missing or a name is hostile.
Result unpackCabinets(const std::string& path, const std::string& folder, const Progress& progress = {});

// Unpacks every cabinet ("*.cab", any case) of `source` into `folder`, each
// set once, in name order. Fails at the first cabinet or set that fails.
Result unpackFolderCabinets(const std::string& source, const std::string& folder, const Progress& progress = {});

}  // namespace xb::archive
