// xb::dbf::MemoFile: the FPT memo file beside a table (internal to xbase/dbf).
// Values live in whole blocks after a 512-byte header; a value that no longer
// fits its blocks goes to the end of the file, as the original engine does, and
// PACK MEMO (done by the table) compacts. Sizes and types are big-endian.
#pragma once

#include <cstdint>
#include <string>

#include "xbase/dbf/table.h"

namespace xb::dbf {

// Block type words.
namespace memotype {
constexpr uint32_t Picture = 0;
constexpr uint32_t Text = 1;
constexpr uint32_t Object = 2;
}  // namespace memotype

struct MemoFile {
  ~MemoFile();

  // Opens an existing memo file; false with `out` filled when missing or damaged.
  bool open(const std::string& path, bool readOnly, bool shared, Outcome& out, bool dbtLayout = false);
  // Writes a new, empty memo file with `blockSize` (replacing any file there).
  static bool create(const std::string& path, uint16_t blockSize, Outcome& out, bool dbtLayout = false);
  void close();

  // The value in `block`; false when the block lies outside the file or its
  // length runs past the end (the value is then left empty).
  bool read(uint32_t block, std::string& data, uint32_t* type = nullptr) const;
  // Stores `data` and returns its block: in place at `oldBlock` when it fits
  // the blocks the old value took, else at the end. Empty data gives block 0.
  uint32_t write(uint32_t oldBlock, const std::string& data, uint32_t type);
  void flush();

  std::string path;
  int fd = -1;
  uint16_t blockSize = 64;
  uint32_t nextFree = 0;  // cached; read again under the memo lock in shared mode
  bool shared = false;
  bool readOnly = false;
  bool dbt = false;  // dBASE III .dbt: 512-byte blocks, text ended by 1A 1A, LE header

 private:
  uint32_t blocksFor(uint64_t bytes) const { return uint32_t((bytes + blockSize - 1) / blockSize); }
  void readHeader();
  uint32_t writeDbt(const std::string& data);
  void writeHeader();
};

}  // namespace xb::dbf
