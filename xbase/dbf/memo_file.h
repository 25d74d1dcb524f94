// xb::dbf::MemoFile: the FPT memo file beside a table (internal to xbase/dbf).
// Values live in whole blocks after a 512-byte header; a value that no longer
// fits its blocks goes to the end of the file, as the original engine does, and
// PACK MEMO (done by the table) compacts. Sizes and types are big-endian.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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

  // Every memo pointer of the table's records with its record number, in
  // record order; false when a pointer is damaged (not a number, past 32 bits).
  // Throws nothing.
  static bool pointersOf(Table& t, std::vector<std::pair<uint32_t, uint32_t>>& out, std::string& damage);
  // The full check: every pointer past the header, its value inside the file
  // and below the next-free block, no two records on one block. One line per
  // problem; empty when sound. Reads every record.
  std::vector<std::string> verify(Table& t) const;

  std::string path;
  // What the cheap checks at open found wrong (empty: nothing). Writes are
  // refused with error 41 while it is set.
  std::string damage;
  // The table whose records point into this file: before blocks are
  // overwritten (in place, or an allocation over bytes already in the file)
  // their users are looked up once per open. Null: no such look-up.
  Table* table = nullptr;
  int fd = -1;
  uint16_t blockSize = 64;
  uint32_t nextFree = 0;  // cached; read again under the memo lock in shared mode
  bool shared = false;
  bool readOnly = false;
  bool dbt = false;  // dBASE III .dbt: 512-byte blocks, text ended by 1A 1A, LE header

 private:
  uint32_t blocksFor(uint64_t bytes) const { return uint32_t((bytes + blockSize - 1) / blockSize); }
  uint32_t firstBlock() const { return dbt ? 1 : (512 + blockSize - 1) / blockSize; }
  // Blocks the value at `block` takes (0 when its header cannot be read).
  uint32_t blocksAt(uint32_t block) const;
  // Throws Error 41 when a write at [block, block + count) would overwrite
  // another record's value (`own` is the writing record's own old block).
  void checkOverwrite(uint32_t block, uint32_t count, uint32_t own);
  // Before the first value this open writes: the values in use are read
  // once, and values that do not read, overlap or lie past the next-free
  // block (a changed block size, a damaged length or next-free word) make
  // this and every later write fail with error 41.
  void verifyInUse();
  bool usesLoaded_ = false;
  bool inUseVerified_ = false;
  std::vector<uint32_t> uses_;  // sorted memo pointers of the table's records
  void readHeader();
  uint32_t writeDbt(const std::string& data);
  void writeHeader();
};

}  // namespace xb::dbf
