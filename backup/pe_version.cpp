// Walks a PE file to its version resource: DOS header, PE header, the
// resource directory found through the section table, type 16 (version), its
// first name and first language, then the VS_VERSIONINFO blocks down to
// StringFileInfo / string table / "FileVersion".
#include "backup/pe_version.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <vector>

namespace trav {

namespace {

// Reads of the file's bytes; each answers false when out of range.
struct Bytes {
  std::string_view b;
  bool u16(uint64_t off, uint32_t& out) const {
    // The offset is compared first because `b.size() - off` is unsigned and would wrap for an
    // offset past the end. The `uint8_t` casts below stop bytes from 0x80 up being sign-extended
    // where `char` is signed.
    if (off > b.size() || b.size() - off < 2) return false;
    out = uint8_t(b[off]) | uint32_t(uint8_t(b[off + 1])) << 8;
    return true;
  }
  bool u32(uint64_t off, uint32_t& out) const {
    if (off > b.size() || b.size() - off < 4) return false;
    out = uint8_t(b[off]) | uint32_t(uint8_t(b[off + 1])) << 8 | uint32_t(uint8_t(b[off + 2])) << 16 |
          uint32_t(uint8_t(b[off + 3])) << 24;
    return true;
  }
};

struct Section {
  uint32_t va, vsize, raw, rawSize;
};

constexpr int kMaxSections = 96;
constexpr int kMaxEntries = 4096;
constexpr int kMaxDepth = 8;

uint64_t align4(uint64_t v) { return (v + 3) & ~uint64_t(3); }

// Encodes one code point in one to four bytes by its size. For example 0x10D takes the two-byte
// branch: 0xC0 | 4 and 0x80 | 0x0D give C4 8D.
void appendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// A NUL-terminated UTF-16 text at [off, end); `next` gets the offset after the NUL.
bool utf16(const Bytes& f, uint64_t off, uint64_t end, std::string& out, uint64_t& next) {
  out.clear();
  while (off + 2 <= end) {
    uint32_t c = 0;
    if (!f.u16(off, c)) return false;
    off += 2;
    if (c == 0) {
      next = off;
      return true;
    }
    // Joins a surrogate pair into one code point, so it becomes a single four-byte sequence. D83D
    // DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (c >= 0xD800 && c < 0xDC00 && off + 2 <= end) {
      uint32_t lo = 0;
      if (f.u16(off, lo) && lo >= 0xDC00 && lo < 0xE000) {
        off += 2;
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
      }
    }
    appendUtf8(out, c);
  }
  return false;
}

// One version block: [start, start + wLength).
struct Block {
  // All four are offsets into the whole file, not into the block. `children` is rounded up and so
  // may lie past `end`, which `eachChild` treats as having no children.
  uint64_t start = 0, end = 0, value = 0, children = 0;
  uint32_t valueLength = 0, type = 0;
  std::string key;
};

// Parses the header at `start`: three 16-bit words, the key, padding, then the value. `limit` is
// the parent's end, so a child that claims to reach beyond its parent is refused.
bool block(const Bytes& f, uint64_t start, uint64_t limit, Block& out) {
  uint32_t len = 0, vlen = 0, type = 0;
  if (!f.u16(start, len) || !f.u16(start + 2, vlen) || !f.u16(start + 4, type)) return false;
  if (len < 6 || start + len > limit) return false;
  out.start = start;
  out.end = start + len;
  out.valueLength = vlen;
  out.type = type;
  uint64_t next = 0;
  if (!utf16(f, start + 6, out.end, out.key, next)) return false;
  out.value = align4(next);
  // Type 1 marks a text value, whose length counts 16-bit units; otherwise it counts bytes. A text
  // length of 5 therefore covers 10 bytes.
  uint64_t vbytes = type == 1 ? uint64_t(vlen) * 2 : vlen;
  if (out.value > out.end || out.end - out.value < vbytes) return false;
  out.children = align4(out.value + vbytes);
  return true;
}

// Calls `fn` on the children in order until it answers true, and passes that on. False means
// either that no child matched or that a damaged block ended the walk, since the next sibling's
// place depends on this block's length.
template <class F>
bool eachChild(const Bytes& f, const Block& parent, F&& fn) {
  uint64_t at = parent.children;
  for (int n = 0; at + 6 <= parent.end && n < kMaxEntries; ++n) {
    Block c;
    if (!block(f, at, parent.end, c)) return false;
    if (fn(c)) return true;
    if (c.end <= at) return false;
    at = align4(c.end);
  }
  return false;
}

}  // namespace

std::optional<std::string> peFileVersion(std::string_view bytes) {
  Bytes f{bytes};
  if (bytes.size() < 64 || bytes[0] != 'M' || bytes[1] != 'Z') return std::nullopt;
  uint32_t pe = 0;
  if (!f.u32(0x3C, pe) || !f.u32(pe, pe) || pe != 0x00004550) {
    return std::nullopt;
  }
  // The signature check has overwritten `pe`, so the header offset is read again; this same read
  // has already succeeded above.
  uint32_t peOff = 0;
  f.u32(0x3C, peOff);
  uint64_t coff = uint64_t(peOff) + 4;
  uint32_t nsec = 0, optSize = 0, magic = 0;
  if (!f.u16(coff + 2, nsec) || !f.u16(coff + 16, optSize)) return std::nullopt;
  if (nsec == 0 || nsec > kMaxSections) return std::nullopt;
  uint64_t opt = coff + 20;
  if (!f.u16(opt, magic)) return std::nullopt;
  // The magic tells PE32 (0x10b) from PE32+ (0x20b), whose wider fields move the directory count
  // from 92 to 108.
  uint64_t countAt = magic == 0x10b ? 92 : magic == 0x20b ? 108 : 0;
  if (!countAt) return std::nullopt;
  uint32_t ndirs = 0, resRva = 0, resSize = 0;
  // The resource directory is the third 8-byte entry, so at least three must exist and fit the
  // optional header. For PE32 that needs 92 + 4 + 24 = 120 bytes.
  if (!f.u32(opt + countAt, ndirs) || ndirs < 3 || optSize < countAt + 4 + 3 * 8) return std::nullopt;
  if (!f.u32(opt + countAt + 4 + 2 * 8, resRva) || !f.u32(opt + countAt + 8 + 2 * 8, resSize) || resRva == 0)
    return std::nullopt;
  std::vector<Section> secs;
  // The section table starts after the optional header's declared size, not after a fixed one;
  // each section header takes 40 bytes.
  uint64_t st = opt + optSize;
  for (uint32_t i = 0; i < nsec; ++i) {
    Section s{};
    uint64_t o = st + uint64_t(i) * 40;
    if (!f.u32(o + 8, s.vsize) || !f.u32(o + 12, s.va) || !f.u32(o + 16, s.rawSize) || !f.u32(o + 20, s.raw))
      return std::nullopt;
    secs.push_back(s);
  }
  // An RVA range to a file range inside one section's raw data.
  auto map = [&](uint64_t rva, uint64_t len, uint64_t& off) {
    for (const auto& s : secs) {
      uint64_t size = std::max<uint64_t>(s.vsize, s.rawSize);
      if (rva < s.va || rva - s.va >= size) continue;
      uint64_t in = rva - s.va;
      // Addresses past the raw data exist only in the loaded image, with no bytes in the file to
      // read. With va 0x3000 and raw 0x1800, RVA 0x3010 maps to 0x1810 if `len` bytes remain
      // there.
      if (in > s.rawSize || s.rawSize - in < len) return false;
      off = uint64_t(s.raw) + in;
      return off <= bytes.size() && bytes.size() - off >= len;
    }
    return false;
  };
  uint64_t root = 0;
  if (!map(resRva, 16, root)) return std::nullopt;
  uint64_t resEnd = uint64_t(root) + resSize;
  if (resEnd > bytes.size()) resEnd = bytes.size();
  // Walks one directory level: the entry with `id` (or the first with id 0xFFFFFFFF).
  auto entry = [&](uint64_t dir, uint32_t id, uint32_t& target) {
    uint32_t named = 0, ids = 0;
    if (dir + 16 > resEnd || !f.u16(dir + 12, named) || !f.u16(dir + 14, ids)) return false;
    uint64_t n = uint64_t(named) + ids;
    if (n > kMaxEntries || dir + 16 + n * 8 > resEnd) return false;
    for (uint64_t i = 0; i < n; ++i) {
      uint32_t name = 0, data = 0;
      if (!f.u32(dir + 16 + i * 8, name) || !f.u32(dir + 20 + i * 8, data)) return false;
      // A set high bit marks an entry identified by a name string, so it can't match a numeric id.
      // The wildcard takes the first entry of either kind.
      if (id == 0xFFFFFFFF || (!(name & 0x80000000u) && name == id)) {
        target = data;
        return true;
      }
    }
    return false;
  };
  uint64_t dir = root;
  uint32_t target = 0;
  uint32_t want[3] = {16, 0xFFFFFFFF, 0xFFFFFFFF};
  for (int level = 0; level < 3; ++level) {
    if (!entry(dir, want[level], target)) return std::nullopt;
    bool sub = target & 0x80000000u;
    // The type and name levels must lead to subdirectories and the language level to a data entry;
    // the target's high bit tells which it is.
    if (level < 2 && !sub) return std::nullopt;
    if (level == 2 && sub) return std::nullopt;
    // Directory targets are relative to the resource root, so they are added to `root` with the
    // flag bit removed. The data entry's address is an RVA instead and has to go through `map`.
    uint64_t next = root + (target & 0x7FFFFFFFu);
    if (next >= resEnd || next == dir) return std::nullopt;
    dir = next;
    if (level >= kMaxDepth) return std::nullopt;
  }
  // The data entry: RVA and size of VS_VERSIONINFO.
  uint32_t dataRva = 0, dataSize = 0;
  if (dir + 16 > resEnd || !f.u32(dir, dataRva) || !f.u32(dir + 4, dataSize) || dataSize < 6) return std::nullopt;
  uint64_t vi = 0;
  if (!map(dataRva, dataSize, vi)) return std::nullopt;
  Block top;
  if (!block(f, vi, vi + dataSize, top) || top.key != "VS_VERSION_INFO") return std::nullopt;
  std::optional<std::string> found;
  // The answer travels through `found`, not the return value. True from the innermost lambda stops
  // all three walks, so the first match wins; a table without the key lets the search go on to the
  // next one.
  eachChild(f, top, [&](const Block& sfi) {
    if (sfi.key != "StringFileInfo") return false;
    return eachChild(f, sfi, [&](const Block& table) {
      return eachChild(f, table, [&](const Block& s) {
        if (s.key != "FileVersion") return false;
        std::string text;
        uint64_t next = 0;
        uint64_t end = s.value + (s.type == 1 ? uint64_t(s.valueLength) * 2 : s.valueLength);
        // An empty value gives an empty string, which callers can tell from nullopt, meaning no
        // version was found.
        if (s.valueLength == 0) {
          found = std::string();
          return true;
        }
        if (!utf16(f, s.value, end, text, next)) {
          // Without its NUL inside the value: take the value's characters.
          text.clear();
          for (uint64_t at = s.value; at + 2 <= end; at += 2) {
            uint32_t c = 0;
            if (!f.u16(at, c) || c == 0) break;
            appendUtf8(text, c);
          }
        }
        found = text;
        return true;
      });
    });
  });
  return found;
}

std::optional<std::string> peFileVersionOf(const std::string& path, size_t maxBytes) {
  // Opening at the end makes `tellg` give the size, so `maxBytes` is checked before memory is
  // allocated for the content.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  std::streamoff size = in.tellg();
  if (size < 0 || uint64_t(size) > maxBytes) return std::nullopt;
  std::string bytes(size_t(size), '\0');
  in.seekg(0);
  if (!in.read(bytes.data(), size)) return std::nullopt;
  return peFileVersion(bytes);
}

}  // namespace trav
