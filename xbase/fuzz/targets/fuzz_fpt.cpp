// A memo file from outside bytes. The input is the FPT; the table beside it is
// made for each input with one record per block the file could hold (and a
// few pointers far outside it), in both layouts that point into an FPT: the
// 4-byte binary pointers of Visual FoxPro and the 10-digit text of FoxPro 2.
#include <algorithm>
#include <cstring>

#include "xbase/dbf/table.h"
#include "xbase/fuzz/exercise.h"
#include "xbase/fuzz/targets/target_support.h"
#include "xbase/value/runtime.h"

namespace {

using namespace xb::fuzz;

// Header and the blank record of a table with a memo, a blob and a character field.
struct Layout {
  std::string header;
  std::string blank;
  bool binaryPointers = true;
  int noteAt = 1, blobAt = -1;
};

Layout makeLayout(uint8_t version) {
  xb::RuntimeScope rs;
  std::string path = scratch("layout.dbf");
  xb::dbf::TableDef def;
  def.version = version;
  def.fields = {xb::dbf::field("NOTE", 'M'), xb::dbf::field("CODE", 'C', 4)};
  if (version != xb::dbf::version::FoxPro2Memo) def.fields.push_back(xb::dbf::field("BLOB", 'W'));
  Layout l;
  {
    auto t = xb::dbf::Table::create(path, def);
    for (const auto& f : t->fields()) {
      if (f.name == "NOTE") l.noteAt = f.offset, l.binaryPointers = f.width == 4;
      if (f.name == "BLOB") l.blobAt = f.offset;
    }
    t->appendBlank();
    t->close();
  }
  auto files = snapshot({path});
  const std::string& b = files[0];
  uint16_t hl = uint16_t(uint8_t(b[8]) | uint8_t(b[9]) << 8);
  uint16_t rl = uint16_t(uint8_t(b[10]) | uint8_t(b[11]) << 8);
  l.header = b.substr(0, hl);
  l.blank = b.substr(hl, rl);
  removeFile(path);
  removeFile(scratch("layout.fpt"));
  return l;
}

void putPointer(std::string& rec, int at, uint32_t block, bool binary) {
  if (binary) {
    for (int i = 0; i < 4; ++i) rec[size_t(at + i)] = char(block >> (8 * i));
  } else {
    std::string s = std::to_string(block);
    s.insert(0, 10 - std::min<size_t>(10, s.size()), ' ');
    std::memcpy(&rec[size_t(at)], s.data(), 10);
  }
}

void run(const Layout& l, std::string_view fpt) {
  uint32_t blockSize = fpt.size() >= 8 ? uint32_t(uint8_t(fpt[6]) << 8 | uint8_t(fpt[7])) : 64;
  if (blockSize == 0) blockSize = 1;
  std::vector<uint32_t> blocks;
  for (uint32_t b = 0; b * uint64_t(blockSize) < fpt.size() + blockSize && blocks.size() < 400; ++b) blocks.push_back(b);
  for (uint32_t far : {0x00FFFFFFu, 0x7FFFFFFFu, 0xFFFFFFFFu}) blocks.push_back(far);
  std::string dbf = l.header;
  uint32_t n = uint32_t(blocks.size());
  for (int i = 0; i < 4; ++i) dbf[size_t(4 + i)] = char(n >> (8 * i));
  for (size_t i = 0; i < blocks.size(); ++i) {
    std::string rec = l.blank;
    putPointer(rec, l.noteAt, blocks[i], l.binaryPointers);
    if (l.blobAt >= 0) putPointer(rec, l.blobAt, blocks[blocks.size() - 1 - i], true);
    dbf += rec;
  }
  dbf += '\x1A';
  putFile(scratch("m.dbf"), dbf);
  putFile(scratch("m.fpt"), fpt);
  xb::RuntimeScope rs;
  walkTable(scratch("m.dbf"), 1000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Layout vfp = makeLayout(xb::dbf::version::Vfp);
  static const Layout fox2 = makeLayout(xb::dbf::version::FoxPro2Memo);
  std::string_view fpt(reinterpret_cast<const char*>(data), size);
  run(vfp, fpt);
  run(fox2, fpt);
  return 0;
}
