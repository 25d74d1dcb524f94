#include "xbase/archive/file_pack.h"

#include "xbase/archive/cab_archive.h"
#include "xbase/archive/zip_archive.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace xb::archive {

bool packFile(const std::string& source, const std::string& packed, PackFormat format, std::string& error,
              const Progress& progress) {
  std::string name = fs::path(source).filename().string();
  if (format == PackFormat::Cab) {
    Result r = writeCabinet(packed, {{source, name}}, true, progress);
    if (!r.ok) error = r.error;
    return r.ok;
  }
  ZipWriter w;
  if (!w.create(packed) || !w.addFile(source, name) || !w.commit(progress)) {
    error = w.error();
    return false;
  }
  return true;
}

bool unpackFile(const std::string& packed, const std::string& target, std::string& error,
                const std::string& password) {
  char magic[4] = {};
  {
    std::ifstream in(packed, std::ios::binary);
    if (!in || !in.read(magic, 4)) {
      error = "cannot read " + packed;
      return false;
    }
  }
  std::error_code ec;
  fs::path parent = fs::path(target).parent_path();
  if (!parent.empty()) fs::create_directories(parent, ec);
  if (std::string(magic, 4) == "MSCF") {
    std::vector<CabEntryInfo> entries;
    if (!listCabinet(packed, entries, error)) return false;
    if (entries.size() != 1) {
      error = packed + " holds " + std::to_string(entries.size()) + " files, not one";
      return false;
    }
    return extractCabinetEntry(packed, entries[0].name, target, error);
  }
  if (magic[0] == 'P' && magic[1] == 'K') {
    ZipReader z;
    if (!z.open(packed)) {
      error = z.error();
      return false;
    }
    z.setPassword(password);
    if (z.entries().size() != 1 || z.entries()[0].directory) {
      error = packed + " does not hold exactly one file";
      return false;
    }
    if (!z.extractTo(z.entries()[0].name, target)) {
      error = z.error();
      return false;
    }
    return true;
  }
  error = packed + " is neither a cabinet nor a ZIP archive";
  return false;
}

}  // namespace xb::archive
