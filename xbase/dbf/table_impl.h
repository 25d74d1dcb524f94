// Internals shared by the table's translation units (not a public header).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "xbase/dbf/memo_file.h"
#include "xbase/dbf/table.h"

namespace xb::dbf {

constexpr int kVfpBacklinkSize = 263;

struct Table::Impl {
  int fd = -1;
  std::vector<FieldDef> phys;        // every field as stored, _NullFlags included
  std::vector<int> physOfVisible;    // visible index -> phys index
  int nullFlagsOffset = -1;
  int nullFlagsWidth = 0;
  bool vfp = false;                  // 4-byte binary memo pointers, VFP types
  bool memoDigits = false;           // memo pointers as 10 ASCII digits
  std::set<uint32_t> locks;          // records locked by this open
  bool refuseWrites = false;
  std::string refuseText;

  // Exclusive mode: records past `onDisk` wait in `appendBuf`; reads go
  // through a block cache of whole records.
  uint32_t onDisk = 0;
  std::string appendBuf;
  uint32_t cacheFirst = 0;           // first recno in cache, 0 = empty
  uint32_t cacheCount = 0;
  std::string cache;
  bool headerDirty = false;
  bool keepAutoinc = false;
  std::string blankRecord;           // template of Table::blank()          // copies keep the values they carry
};

bool preadFull(int fd, void* buf, size_t n, int64_t at);
void pwriteFull(int fd, const void* buf, size_t n, int64_t at, const std::string& what);

// Formats `d` right-aligned in `width` with `decimals`, rounding half away from
// zero. Fewer decimals are used when the value needs the room; false (and
// asterisks) when even the integer part does not fit.
bool formatNumber(double d, int width, int decimals, std::string& out);

// Upper-cases ASCII; field names are ASCII.
std::string upperAscii(std::string_view s);
// The file `name` in the folder of `nearPath` found ignoring case; empty when none.
std::string findIgnoringCase(const std::string& nearPath, const std::string& name);
// A database container (.dbc) keeps its memos in .dct and its index in .dcx.
bool isContainerPath(const std::string& path);
// Path with its extension replaced, keeping the letter case style of the old one.
std::string withExtension(const std::string& path, const char* lowerExt);

}  // namespace xb::dbf
