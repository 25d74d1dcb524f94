/*
 * Turns rows of cells into the bytes of a one-sheet binary workbook, and reads the first sheet of
 * an .xls or .xlsx file back into such rows. Writing appends little-endian records to two strings,
 * workbook part and sheet part, joins them into one stream and wraps it in a compound file whose
 * sector tables follow from the stream's length. Reading .xls walks the cells through libfreexl.
 * Reading .xlsx finds the sheet through the relationships, loads shared strings and date styles,
 * then resolves the cells against both. Without its library built in, a reader throws Error 15.
 */
#include "xbase/data/spreadsheet.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

#include "xbase/text/codepage.h"
#include "xbase/value/error.h"

#ifdef XB_HAVE_FREEXL
#include <freexl.h>
#endif
#ifdef XB_HAVE_XLSX
#include <zip.h>

#include <pugixml.hpp>
#endif

namespace xb::sheet {

namespace {

void put16(std::string& s, uint32_t v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}
// Overwrites four bytes already in s; writeWorkbook needs it for an offset known only after the
// record is written.
void set32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}
// The size field has 16 bits, so data must stay under 65536 bytes. The largest text cell fits
// easily: 6 bytes of position and format plus 2 + 1 + 510 of BIFF8 string make 519.
void record(std::string& out, uint16_t type, const std::string& data) {
  put16(out, type);
  put16(out, uint16_t(data.size()));
  out += data;
}


// A BIFF string: 8-bit in the code page (BIFF5) or UTF-16 (BIFF8), at most 255 characters.
std::string biffString(const std::string& utf8, bool biff8, int codepage, int lenBytes) {
  // The cap of 255 lets the count fit a one-byte prefix; longer text is cut without an error. In
  // BIFF8 the count is in UTF-16 units, not bytes: "abc" with a 2-byte prefix takes 2 + 1 + 6 = 9
  // bytes.
  std::string out;
  if (biff8) {
    std::u16string u = toUtf16(utf8);
    if (u.size() > 255) u.resize(255);
    if (lenBytes == 2) put16(out, uint16_t(u.size()));
    else out += char(u.size());
    out += char(1);  // UTF-16LE
    for (char16_t ch : u) put16(out, ch);
  } else {
    std::string b = fromUtf8(utf8, codepage);
    if (b.size() > 255) b.resize(255);
    if (lenBytes == 2) put16(out, uint16_t(b.size()));
    else out += char(b.size());
    out += b;
  }
  return out;
}

std::string bof(bool biff8, uint16_t kind) {
  std::string d;
  put16(d, biff8 ? 0x0600 : 0x0500);
  put16(d, kind);
  put16(d, biff8 ? 0x0DBB : 0x096C);
  put16(d, biff8 ? 0x07CC : 0x07C9);
  if (biff8) {
    put32(d, 0);
    put32(d, 6);
  }
  return d;
}

// Marks in the sector table: end of a chain, a sector of the table itself, an unused sector.
// Directory entries also use kFree for "no sibling or child".
constexpr uint32_t kEndOfChain = 0xFFFFFFFE, kFatSect = 0xFFFFFFFD, kFree = 0xFFFFFFFF;

// One stream in a compound file with 512-byte sectors and no mini stream
// (the stream is padded to the 4096-byte cutoff).
std::string compoundFile(std::string stream, const std::string& name) {
  // Rounds up to whole sectors: 5000 bytes become 5120, so s is 10. The directory records the
  // padded size, which keeps the stream at or above the cutoff written in the header.
  if (stream.size() < 4096) stream.resize(4096, '\0');
  stream.resize((stream.size() + 511) / 512 * 512, '\0');
  uint32_t s = uint32_t(stream.size() / 512);
  // The table describes its own sectors too, hence f on both sides. A sector holds 128 entries: s
  // = 126 needs 126 + 1 + 1 = 128 and one is enough; s = 127 needs 129, so f becomes 2.
  uint32_t f = 1;
  while (f * 128 < s + 1 + f) ++f;
  if (f > 109) throw Error(1, "The workbook is too large for this file type.");
  std::string h;
  // The header must come to exactly 512 bytes, here 76 of fixed fields and 109 entries of 4,
  // because sector 0 starts right after it. The sectors are the stream (0 to s - 1), the directory
  // (s) and the table (from s + 1).
  h += "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  h.append(16, '\0');
  put16(h, 0x003E);
  put16(h, 0x0003);
  put16(h, 0xFFFE);
  put16(h, 9);
  put16(h, 6);
  h.append(6, '\0');
  put32(h, 0);       // directory sectors (version 3: 0)
  put32(h, f);       // FAT sectors
  put32(h, s);       // first directory sector
  put32(h, 0);
  put32(h, 4096);    // mini stream cutoff
  put32(h, kEndOfChain);
  put32(h, 0);
  put32(h, kEndOfChain);
  put32(h, 0);
  for (uint32_t i = 0; i < 109; ++i) put32(h, i < f ? s + 1 + i : kFree);

  std::string dir;
  // Builds one 128-byte entry, so the four calls below fill one sector. The name length is in
  // bytes and includes the closing zero: "Book" gives (4 + 1) * 2 = 10.
  auto entry = [&](const std::string& n, uint8_t type, uint32_t child, uint32_t start, uint32_t size) {
    std::string e;
    std::u16string u = toUtf16(n);
    for (char16_t ch : u) put16(e, ch);
    e.resize(64, '\0');
    put16(e, n.empty() ? 0 : uint16_t((u.size() + 1) * 2));
    e += char(type);
    e += char(n.empty() ? 0 : 1);  // black
    put32(e, kFree);
    put32(e, kFree);
    put32(e, child);
    e.append(16 + 4 + 16, '\0');
    put32(e, start);
    put32(e, size);
    put32(e, 0);
    dir += e;
  };
  entry("Root Entry", 5, 1, kEndOfChain, 0);
  entry(name, 2, kFree, 0, uint32_t(stream.size()));
  entry("", 0, kFree, 0, 0);
  entry("", 0, kFree, 0, 0);

  std::string fat;
  for (uint32_t i = 0; i < s; ++i) put32(fat, i + 1 < s ? i + 1 : kEndOfChain);
  put32(fat, kEndOfChain);  // directory
  for (uint32_t i = 0; i < f; ++i) put32(fat, kFatSect);
  while (fat.size() < size_t(f) * 512) put32(fat, kFree);
  return h + stream + dir + fat;
}

}  // namespace

std::string writeWorkbook(const Rows& rows, bool biff8, const std::string& sheetName, int codepage) {
  size_t maxRows = biff8 ? 65536 : 16384;
  size_t cols = 0;
  for (const auto& r : rows) cols = std::max(cols, r.size());
  if (rows.size() > maxRows || cols > 256) throw Error(1, "Too many rows or columns for this spreadsheet type.");

  std::string globals;
  record(globals, 0x0809, bof(biff8, 0x0005));
  std::string cp;
  put16(cp, biff8 ? 1200 : uint16_t(codepage));
  record(globals, 0x0042, cp);
  std::string bs;
  put32(bs, 0);  // sheet offset, patched below
  bs += char(0);
  bs += char(0);
  bs += biffString(sheetName, biff8, codepage, 1);
  // Where the offset field will lie: the 4 skips the record's type and size. It must be taken
  // before the record is appended; in BIFF8 it is 20 + 6 + 4 = 30.
  size_t bsAt = globals.size() + 4;
  record(globals, 0x0085, bs);
  record(globals, 0x000A, "");
  // The sheet is appended directly after globals, so its offset in the stream is the size of
  // globals with the closing record included.
  set32(globals, bsAt, uint32_t(globals.size()));

  std::string sh;
  record(sh, 0x0809, bof(biff8, 0x0010));
  std::string dim;
  if (biff8) {
    put32(dim, 0);
    put32(dim, uint32_t(rows.size()));
  } else {
    put16(dim, 0);
    put16(dim, uint16_t(rows.size()));
  }
  put16(dim, 0);
  put16(dim, uint16_t(cols));
  put16(dim, 0);
  record(sh, 0x0200, dim);
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows[r].size(); ++c) {
      const Cell& cell = rows[r][c];
      std::string d;
      put16(d, uint16_t(r));
      put16(d, uint16_t(c));
      put16(d, 0);  // XF 0: the default cell format
      switch (cell.kind) {
        case Cell::Empty:
          // Moves on to the next column and drops d, so an empty cell leaves no record.
          continue;
        case Cell::Number: {
          char b[8];
          std::memcpy(b, &cell.number, 8);
          d.append(b, 8);
          record(sh, 0x0203, d);
          break;
        }
        case Cell::Logical:
          d += char(cell.text == "T" ? 1 : 0);
          d += char(0);
          record(sh, 0x0205, d);
          break;
        case Cell::Text:
          d += biffString(cell.text, biff8, codepage, 2);
          record(sh, 0x0204, d);
          break;
      }
    }
  }
  record(sh, 0x000A, "");
  return compoundFile(globals + sh, biff8 ? "Workbook" : "Book");
}

Rows readXls(const std::string& path) {
#ifdef XB_HAVE_FREEXL
  {
    // Separates a missing file (Error 1) from an unreadable workbook (Error 15); a file that
    // cannot be opened for reading counts as missing.
    std::ifstream probe(path);
    if (!probe) throw Error(1, "File '" + path + "' does not exist.");
  }
  const void* h = nullptr;
  if (freexl_open(path.c_str(), &h) != FREEXL_OK) {
    if (h) freexl_close(h);
    throw Error(15, "File '" + path + "' is not a readable workbook.");
  }
  Rows out;
  unsigned int nrows = 0;
  unsigned short ncols = 0;
  if (freexl_select_active_worksheet(h, 0) != FREEXL_OK || freexl_worksheet_dimensions(h, &nrows, &ncols) != FREEXL_OK) {
    freexl_close(h);
    throw Error(15, "File '" + path + "' is not a readable workbook.");
  }
  for (unsigned int r = 0; r < nrows; ++r) {
    // Cells start as Empty, so one that fails to read or has another type stays Empty and its
    // neighbours keep their columns.
    std::vector<Cell> row(ncols);
    for (unsigned short c = 0; c < ncols; ++c) {
      FreeXL_CellValue v;
      if (freexl_get_cell_value(h, r, c, &v) != FREEXL_OK) continue;
      Cell& cell = row[c];
      switch (v.type) {
        case FREEXL_CELL_INT: cell.kind = Cell::Number, cell.number = v.value.int_value; break;
        case FREEXL_CELL_DOUBLE: cell.kind = Cell::Number, cell.number = v.value.double_value; break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
          cell.kind = Cell::Text;
          cell.text = v.value.text_value ? v.value.text_value : "";
          break;
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
          cell.kind = Cell::Text;
          cell.text = v.value.text_value ? v.value.text_value : "";
          cell.date = true;
          break;
        default: break;
      }
    }
    out.push_back(std::move(row));
  }
  freexl_close(h);
  return out;
#else
  throw Error(15, "Reading .xls files is not available in this build (" + path + ").");
#endif
}

#ifdef XB_HAVE_XLSX
namespace {

bool readEntry(zip_t* z, const std::string& name, std::string& out) {
  zip_stat_t st;
  if (zip_stat(z, name.c_str(), ZIP_FL_NOCASE, &st) != 0) return false;
  zip_file_t* f = zip_fopen(z, name.c_str(), ZIP_FL_NOCASE);
  if (!f) return false;
  // The declared size fixes the buffer, and a short read counts as failure. Callers decide what
  // false means: workbook and sheet are required, the other parts are optional.
  out.resize(size_t(st.size));
  zip_int64_t n = zip_fread(f, out.data(), st.size);
  zip_fclose(f);
  return n == zip_int64_t(st.size);
}

std::string textOf(pugi::xml_node n) {
  std::string s;
  for (pugi::xpath_node t : n.select_nodes(".//*[local-name()='t']")) s += t.node().text().get();
  return s;
}

}  // namespace
#endif

Rows readXlsx(const std::string& path) {
#ifdef XB_HAVE_XLSX
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!z) {
    if (err == ZIP_ER_NOENT || err == ZIP_ER_OPEN) throw Error(1, "File '" + path + "' does not exist.");
    throw Error(15, "File '" + path + "' is not a readable workbook.");
  }
  // Closes the archive before handing back the error, so it is for use while z is open; after the
  // zip_close below, the error is thrown directly.
  auto bad = [&] {
    zip_close(z);
    return Error(15, "File '" + path + "' is not a readable workbook.");
  };
  std::string wb, rels, shared, sheetXml;
  if (!readEntry(z, "xl/workbook.xml", wb)) throw bad();
  pugi::xml_document wd;
  if (!wd.load_string(wb.c_str())) throw bad();
  pugi::xpath_node first = wd.select_node("//*[local-name()='sheet']");
  if (!first) throw bad();
  // Matching ":id" accepts whatever namespace prefix the relationship id has, and does not pick up
  // the sheetId attribute.
  std::string rid;
  for (pugi::xml_attribute a : first.node().attributes())
    if (std::string(a.name()).find(":id") != std::string::npos || std::string(a.name()) == "id") rid = a.value();
  std::string target = "worksheets/sheet1.xml";
  if (readEntry(z, "xl/_rels/workbook.xml.rels", rels)) {
    pugi::xml_document rd;
    if (rd.load_string(rels.c_str()))
      for (pugi::xpath_node r : rd.select_nodes("//*[local-name()='Relationship']"))
        if (rid == r.node().attribute("Id").value()) target = r.node().attribute("Target").value();
  }
  std::string entry = target.rfind("/xl/", 0) == 0 ? target.substr(1) : "xl/" + target;
  std::vector<std::string> strings;
  if (readEntry(z, "xl/sharedStrings.xml", shared)) {
    pugi::xml_document sd;
    if (sd.load_string(shared.c_str()))
      for (pugi::xpath_node si : sd.select_nodes("//*[local-name()='si']")) strings.push_back(textOf(si.node()));
  }
  // Which cell styles show a date: the built-in date formats and custom
  // formats with a day or year token outside quotes and brackets.
  std::vector<bool> dateStyles;
  {
    std::string styles;
    if (readEntry(z, "xl/styles.xml", styles)) {
      pugi::xml_document st;
      if (st.load_string(styles.c_str())) {
        std::vector<unsigned> custom;
        for (pugi::xpath_node f : st.select_nodes("//*[local-name()='numFmts']/*[local-name()='numFmt']")) {
          std::string code = f.node().attribute("formatCode").value();
          // Quoted and bracketed characters do not count: yyyy-mm-dd is a date, while [Red]0 is
          // not, although it contains a d.
          bool inQuote = false, inBracket = false, isDate = false;
          for (char ch : code) {
            if (ch == '"') inQuote = !inQuote;
            else if (!inQuote && ch == '[') inBracket = true;
            else if (!inQuote && ch == ']') inBracket = false;
            else if (!inQuote && !inBracket && (ch == 'd' || ch == 'D' || ch == 'y' || ch == 'Y')) isDate = true;
          }
          if (isDate) custom.push_back(f.node().attribute("numFmtId").as_uint());
        }
        for (pugi::xpath_node x : st.select_nodes("//*[local-name()='cellXfs']/*[local-name()='xf']")) {
          const unsigned id = x.node().attribute("numFmtId").as_uint();
          const bool builtin = (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
          // An entry is added for each xf, date or not, because a cell's s attribute is a position
          // in this list.
          dateStyles.push_back(builtin || std::find(custom.begin(), custom.end(), id) != custom.end());
        }
      }
    }
  }
  if (!readEntry(z, entry, sheetXml)) throw bad();
  zip_close(z);
  pugi::xml_document doc;
  if (!doc.load_string(sheetXml.c_str())) throw Error(15, "File '" + path + "' is not a readable workbook.");
  Rows out;
  for (pugi::xpath_node rn : doc.select_nodes("//*[local-name()='sheetData']/*[local-name()='row']")) {
    // Row numbers start at 1 and may skip: rows 1 and 3 give three rows, the second empty. A row
    // without a number, or with 0, follows the last one.
    size_t rowIndex = size_t(rn.node().attribute("r").as_uint(unsigned(out.size() + 1)));
    if (rowIndex == 0) rowIndex = out.size() + 1;
    while (out.size() < rowIndex) out.emplace_back();
    std::vector<Cell>& row = out[rowIndex - 1];
    size_t next = 0;
    for (pugi::xml_node c : rn.node().children()) {
      if (std::string(c.name()).find('c') == std::string::npos) continue;
      std::string ref = c.attribute("r").value();
      size_t col = 0;
      bool hasCol = false;
      // Reads the letters as base 26 with A as 1: AB12 gives 1 * 26 + 2 = 28, so index 27. A cell
      // without letters goes right after the previous one.
      for (char ch : ref) {
        if (ch < 'A' || ch > 'Z') break;
        col = col * 26 + size_t(ch - 'A' + 1);
        hasCol = true;
      }
      size_t ci = hasCol ? col - 1 : next;
      next = ci + 1;
      if (row.size() <= ci) row.resize(ci + 1);
      Cell& cell = row[ci];
      std::string t = c.attribute("t").value();
      pugi::xml_node v;
      for (pugi::xml_node k : c.children())
        if (std::string(k.name()) == "v" || std::string(k.name()).ends_with(":v")) v = k;
      if (t == "s") {
        size_t i = size_t(v.text().as_ullong());
        cell.kind = Cell::Text;
        cell.text = i < strings.size() ? strings[i] : "";
      } else if (t == "inlineStr") {
        cell.kind = Cell::Text;
        cell.text = textOf(c);
      } else if (t == "str") {
        cell.kind = Cell::Text;
        cell.text = v.text().get();
      } else if (t == "b") {
        cell.kind = Cell::Logical;
        cell.text = v.text().as_int() ? "T" : "F";
      } else if (v) {
        // Needs a v element, so a cell with a style but no value stays Empty.
        cell.kind = Cell::Number;
        cell.number = v.text().as_double();
        const size_t style = size_t(c.attribute("s").as_uint());
        cell.date = style < dateStyles.size() && dateStyles[style];
      }
    }
  }
  return out;
#else
  throw Error(15, "Reading .xlsx files is not available in this build (" + path + ").");
#endif
}

}  // namespace xb::sheet
