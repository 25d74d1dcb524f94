/*
 * Carries out the xbtool commands: describing, dumping, checking and reindexing a table, listing a
 * saved-variables file, running a script and running one SQL statement. Results go to `out`,
 * diagnostics to `err`, and the return value is 0 for success or 1 for failure, with library
 * exceptions turned into a message. The table commands choose whether a structural index opens
 * with the table by setting or clearing a shared opener before `Table::tryOpen`, so that choice
 * has to come first and stays in force after the call. Info and dump open with the index and fall
 * back to the bare table when it is damaged; check and reindex open without it and examine the
 * index file themselves. Reindex ends by running the check on its own result.
 */
#include "apps/xbtool/tool_commands.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "apps/xbtool/script/display.h"
#include "apps/xbtool/script/runner.h"
#include "xbase/cdx/check.h"
#include "xbase/cdx/hook/structural_index.h"
#include "xbase/cdx/index.h"
#include "xbase/dbf/table.h"
#include "xbase/text/codepage.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/memfile.h"
#if XBTOOL_HAVE_SQL
#include "xbase/sql/engine.h"
#include "xbase/sql/parser.h"
#endif

namespace xb::tool {
namespace {

namespace fs = std::filesystem;
using dbf::OpenMode;
using dbf::Table;

// Only the low byte is kept, so the text is four characters wide whatever is passed: 3 gives 0x03
// and 0x1F5 gives 0xF5.
std::string hex2(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%02X", v & 0xFF);
  return b;
}

const char* versionName(uint8_t v) {
  switch (v) {
    case dbf::version::FoxBase: return "FoxBASE+/dBASE III";
    case dbf::version::DBase3Memo: return "dBASE III with memo";
    case dbf::version::Vfp: return "Visual FoxPro";
    case dbf::version::VfpAutoinc: return "Visual FoxPro, autoincrement";
    case dbf::version::VfpVarchar: return "Visual FoxPro, varchar/varbinary";
    case dbf::version::FoxPro2Memo: return "FoxPro 2 with memo";
    default: return "unknown";
  }
}

// The open table, or null with the reason written to `err`. Without
// `withIndex` the structural index is left closed (tables then open for
// reading only), so a damaged index does not hide the table.
std::unique_ptr<Table> openTable(const std::string& path, OpenMode mode, bool withIndex, std::ostream& err,
                                 std::string* indexProblem = nullptr) {
  if (!fs::exists(path)) {
    err << "xbtool: " << path << ": " << errorText(err::FileNotFound) << "\n";
    return nullptr;
  }
  // The opener is set on both paths because an earlier command in the same process may have left
  // the other choice behind.
  if (withIndex) cdx::registerStructuralIndexes();
  else dbf::setStructuralIndexOpener({});
  dbf::Outcome out;
  std::unique_ptr<Table> t;
  try {
    t = Table::tryOpen(path, mode, out);
  } catch (const std::exception& e) {
    // An exception is folded into the same outcome as an ordinary refusal, so the code below has
    // one way to report it. `t` is still null here.
    out.error = err::TableCorrupt;
    out.text = e.what();
  }
  // A damaged index shows up in two ways: the table opens but refuses writes, which is this case,
  // or the open fails outright, which is the next one. Both leave the reason in `indexProblem`,
  // and the caller still gets a table.
  if (t && withIndex && indexProblem && t->writeRefusal() == err::IndexCorrupt) {
    // Opened in record order because its index is damaged.
    *indexProblem = t->writeRefusalText();
    return t;
  }
  if (!t && withIndex && out.error == err::IndexCorrupt && indexProblem) {
    // The table itself may be sound: open it without its index.
    *indexProblem = out.text;
    // This recurses at most once, because the inner call has `withIndex` false and cannot reach
    // this branch again. If the table itself is bad too, the inner call writes the error and
    // returns null.
    return openTable(path, OpenMode::ReadOnly, false, err);
  }
  if (!t) err << "xbtool: " << path << ": " << (out.text.empty() ? errorText(out.error) : out.text) << "\n";
  return t;
}

// Joins the flags that apply with commas. A nullable autoincrement field gives "null, autoinc next
// 5 step 1"; a field without flags gives an empty string, which the caller leaves out.
std::string flagText(const dbf::FieldDef& f) {
  std::string s;
  auto add = [&s](const std::string& w) { s += (s.empty() ? "" : ", ") + w; };
  if (f.nullable) add("null");
  if (f.binary) add("binary");
  if (f.autoinc) add("autoinc next " + std::to_string(f.autoincNext) + " step " + std::to_string(f.autoincStep));
  return s;
}

// Width is counted in characters, not bytes: UTF-8 continuation bytes (top bits 10) are skipped. A
// two-byte letter such as é counts as one, so padding it to 10 adds 9 spaces. Longer text is
// returned uncut.
std::string pad(std::string s, size_t w) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  if (n < w) s.append(w - n, ' ');
  return s;
}

// Counts bytes, which is enough for the decimal numbers passed to it. Text that may hold
// multi-byte characters needs `pad` instead.
std::string padLeft(const std::string& s, size_t w) { return s.size() < w ? std::string(w - s.size(), ' ') + s : s; }

void printTags(cdx::Index& ix, std::ostream& out) {
  out << "Tags: " << ix.tagCount() << "\n";
  // Tags are numbered from 1, so the loop includes `tagCount()` itself.
  for (int i = 1; i <= ix.tagCount(); ++i) {
    cdx::Tag* t = ix.tag(i);
    std::string flags;
    auto add = [&flags](const char* w) { flags += (flags.empty() ? "" : ", ") + std::string(w); };
    // Candidate wins over unique, so a tag with both properties is listed as candidate only.
    if (t->candidate()) add("candidate");
    else if (t->unique()) add("unique");
    if (t->descending()) add("descending");
    // A known collation with no name in the header is the plain case and goes unmentioned.
    if (!t->collation().known() || !t->header().collation.empty())
      add(("collation " + (t->header().collation.empty() ? std::string("MACHINE") : t->header().collation)).c_str());
    out << "  " << pad(t->name(), 10) << " key " << t->header().keyExpr;
    if (!t->header().forExpr.empty()) out << "  for " << t->header().forExpr;
    out << "  (" << t->keyType() << ", " << t->header().keyLength;
    if (!flags.empty()) out << "; " << flags;
    out << ")\n";
  }
}

}  // namespace

// Prints the header, the field list and the index tags. A damaged index does not suppress the
// table's part of the listing, but it does make the result 1, so a caller can tell the two cases
// apart.
int infoTable(const std::string& path, std::ostream& out, std::ostream& err) {
  RuntimeScope rs;
  std::string indexProblem;
  auto t = openTable(path, OpenMode::ReadOnly, true, err, &indexProblem);
  if (!t) return 1;
  try {
    const dbf::Header& h = t->header();
    out << "File: " << path << "\n";
    out << "Version: " << hex2(h.version) << " (" << versionName(h.version) << ")\n";
    out << "Records: " << h.recordCount << "\n";
    out << "Header length: " << h.headerLength << "\n";
    out << "Record length: " << h.recordLength << "\n";
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", h.year, h.month, h.day);
    out << "Last update: " << date << "\n";
    // Each name is added with a leading space, and `substr(1)` later drops the first one. Flags
    // value 3 builds " structural index, memo" and prints as "0x03 (structural index, memo)".
    std::string flags;
    if (h.flags & 1) flags += " structural index";
    if (h.flags & 2) flags += std::string(flags.empty() ? "" : ",") + " memo";
    if (h.flags & 4) flags += std::string(flags.empty() ? "" : ",") + " container";
    out << "Flags: " << hex2(h.flags) << (flags.empty() ? "" : " (" + flags.substr(1) + ")") << "\n";
    out << "Code page: " << (t->codepage() ? std::to_string(t->codepage()) : std::string("none")) << " (mark "
        << hex2(h.codepageMark) << ")\n";
    if (!h.backlink.empty()) out << "Container: " << h.backlink << "\n";
    if (t->hasMemo())
      out << "Memo file: " << fs::path(t->memoPath()).filename().string() << " (block size " << t->memoBlockSize()
          << ")\n";
    out << "Fields: " << t->fieldCount() << "\n";
    out << "     #  Name        Type  Width  Dec  Offset  Flags\n";
    int n = 0;
    for (const auto& f : t->fields()) {
      out << "  " << padLeft(std::to_string(++n), 4) << "  " << pad(f.name, 10) << "  " << f.type << "     "
          << padLeft(std::to_string(f.width), 5) << "  " << padLeft(std::to_string(f.decimals), 3) << "  "
          << padLeft(std::to_string(f.offset), 6);
      std::string fl = flagText(f);
      if (!fl.empty()) out << "  " << fl;
      out << "\n";
    }
    // Has to come before the lookup below: with a damaged index there are no dependable tags to
    // list, so the command ends here with the reason.
    if (!indexProblem.empty()) {
      out << "Index: damaged: " << indexProblem << "\n";
      return 1;
    }
    // `of` gives null when no structural index is attached, and the listing then simply ends after
    // the fields.
    if (auto* si = cdx::StructuralIndex::of(*t)) {
      out << "Index: " << fs::path(t->cdxPath()).filename().string() << "\n";
      printTags(si->index(), out);
    }
  } catch (const std::exception& e) {
    err << "xbtool: " << path << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}

// Works in two steps: first the record numbers are gathered into `order`, by tag or by position,
// then each record is read and formatted. The output format therefore has no influence on which
// records appear or in what sequence.
int dumpTable(const std::string& path, const DumpOptions& opt, std::ostream& out, std::ostream& err) {
  RuntimeScope rs;
  std::string indexProblem;
  auto t = openTable(path, OpenMode::ReadOnly, true, err, &indexProblem);
  if (!t) return 1;
  try {
    std::vector<uint32_t> order;
    uint32_t count = t->recordCount();
    if (!opt.tag.empty()) {
      auto* si = cdx::StructuralIndex::of(*t);
      // A table without an index and an index without this tag both end as a null `tag` and share
      // the error below.
      cdx::Tag* tag = si ? si->index().tag(opt.tag) : nullptr;
      if (!tag) {
        // An index that did not open is damaged, not without the tag.
        err << "xbtool: " << path << ": " << (indexProblem.empty() ? errorText(err::TagNotFound) + " (" + opt.tag + ")" : indexProblem)
            << "\n";
        return 1;
      }
      cdx::TagCursor c(*tag);
      // The whole tag is walked before any record is read. Only records the cursor visits are
      // dumped, so the row count can differ from the table's record count.
      for (bool ok = c.top(); ok; ok = c.skip()) order.push_back(c.recno());
    } else {
      order.reserve(count);
      // Record numbers start at 1. Deleted records are included and marked in the output rather
      // than skipped.
      for (uint32_t i = 1; i <= count; ++i) order.push_back(i);
    }
    const auto& fields = t->fields();
    std::string line;
    if (opt.format == DumpFormat::Json) out << "{\"table\": " << script::jsonString(fs::path(path).filename().string())
                                            << ", \"rows\": [";
    if (opt.format == DumpFormat::Csv) {
      line = "RECNO,DELETED";
      for (const auto& f : fields) line += "," + f.name;
      out << line << "\n";
    }
    if (opt.format == DumpFormat::Text) {
      line = "Record#";
      for (const auto& f : fields) line += " " + f.name;
      out << line << "\n";
    }
    // Text fields kept without code-page translation hold bytes, not text.
    auto valueOf = [&fields](const dbf::Record& rec, size_t i) {
      Value v = rec.field(int(i));
      // Nulls keep their original value, so they are shown as nulls and not as empty binary data.
      if (fields[i].binary && v.kind() == Kind::Character && !v.isNull()) return Value::binary(v.str(), fields[i].type);
      return v;
    };
    bool first = true;
    dbf::Record r;
    for (uint32_t recno : order) {
      r = t->read(recno);
      line.clear();
      if (opt.format == DumpFormat::Json) {
        // The separator goes in front of each row except the first, which avoids a trailing comma
        // that JSON does not allow.
        line = first ? "\n" : ",\n";
        line += "{\"recno\": " + std::to_string(recno) + ", \"deleted\": " + (r.deleted() ? "true" : "false") +
                ", \"values\": {";
        for (size_t i = 0; i < fields.size(); ++i) {
          if (i) line += ", ";
          line += script::jsonString(fields[i].name) + ": " + script::jsonValue(valueOf(r, i), fields[i].type);
        }
        line += "}}";
      } else if (opt.format == DumpFormat::Csv) {
        // Values bring their own leading comma, so the deleted column is filled or left empty
        // here: record 7 starts "7,*,..." when deleted and "7,,..." when not. This matches the
        // RECNO,DELETED header.
        line = std::to_string(recno) + (r.deleted() ? ",*" : ",");
        for (size_t i = 0; i < fields.size(); ++i) line += "," + script::csvValue(valueOf(r, i), fields[i].type);
        line += "\n";
      } else {
        // Seven columns match the width of the "Record#" heading, and the delete mark takes the
        // next one: record 12 becomes five spaces, "12" and then "*" or a space.
        line = padLeft(std::to_string(recno), 7) + (r.deleted() ? "*" : " ");
        for (size_t i = 0; i < fields.size(); ++i) {
          Value v = valueOf(r, i);
          line += ' ';
          // Memo contents are not printed in text format; "Memo" says there is some and "memo"
          // says it is empty. A null memo falls through to `display`.
          if (v.kind() == Kind::Memo && !v.isNull()) line += v.str().empty() ? "memo" : "Memo";
          else if (v.kind() == Kind::Binary && !v.isNull()) line += script::base64(v.str());
          else line += script::display(v);
        }
        line += "\n";
      }
      first = false;
      out << line;
    }
    if (opt.format == DumpFormat::Json) out << "\n]}\n";
  } catch (const std::exception& e) {
    // Rows written before the failure stay in the output, and flushing puts them ahead of the
    // error message when both streams go to the same place.
    out.flush();
    err << "xbtool: " << path << ": " << e.what() << "\n";
    return 1;
  }
  // With a damaged index, a dump in record order is still complete, so this is only a warning and
  // the result stays 0. A dump by tag has already failed above.
  if (!indexProblem.empty()) err << "xbtool: warning: index not used: " << indexProblem << "\n";
  return 0;
}

// Collects problems instead of stopping at the first, going from file size to field layout, memo
// file, records and index. It opens the table without its index so that a bad index cannot prevent
// the table from being checked.
int checkTable(const std::string& path, std::ostream& out, std::ostream& err) {
  RuntimeScope rs;
  auto t = openTable(path, OpenMode::ReadOnly, false, err);
  if (!t) {
    err << "xbtool: " << path << ": check failed: the table cannot be opened\n";
    return 1;
  }
  std::vector<std::string> problems;
  // Limits the listing and also stops the record scan. The other checks still add their findings
  // beyond it.
  const size_t kMaxListed = 50;
  auto problem = [&problems](std::string p) { problems.push_back(std::move(p)); };
  const dbf::Header& h = t->header();
  uint32_t count = h.recordCount;
  {
    // The table may have counted its records from the file's size: take the
    // header's own count.
    std::ifstream raw(path, std::ios::binary);
    // The record count is a little-endian 32-bit number at bytes 4 to 7, so 2C 01 00 00 means 300.
    // If eight bytes cannot be read, the count already taken from the table is kept.
    unsigned char b[8] = {};
    if (raw.read(reinterpret_cast<char*>(b), 8))
      count = uint32_t(b[4]) | uint32_t(b[5]) << 8 | uint32_t(b[6]) << 16 | uint32_t(b[7]) << 24;
  }
  std::error_code ec;
  uintmax_t size = fs::file_size(path, ec);
  // The sum is done in 64 bits because a 32-bit count times the record length can exceed 32 bits.
  // A file larger than this is accepted.
  uint64_t need = uint64_t(h.headerLength) + uint64_t(count) * h.recordLength;
  if (!ec && size < need) {
    problem("table: the file has " + std::to_string(size) + " bytes, the header needs " + std::to_string(need) +
            " for " + std::to_string(count) + " records");
    // Limits the scan to whole records present in the file, so one truncation is not reported
    // again for each missing record. With a 296-byte header, 50-byte records and 1000 bytes in
    // all, 704 / 50 leaves 14. A file shorter than its header, or a record length of 0, gives 0.
    count = h.recordLength ? uint32_t((size > h.headerLength ? size - h.headerLength : 0) / h.recordLength) : 0;
  }
  if (std::string d = t->recordCountDamage(); !d.empty()) problem("table: " + d);
  // Starts at 1 because the delete flag occupies byte 0 of a record. A field at offset 1 with
  // width 10 raises it to 11, the smallest record length that holds it.
  int last = 1;
  for (const auto& f : t->fields()) last = std::max(last, f.offset + f.width);
  if (last > h.recordLength) problem("table: the fields need " + std::to_string(last) + " bytes, records have " +
                                     std::to_string(h.recordLength));
  // The memo file's structure first: one damage there shows in many records.
  if (t->hasMemo())
    for (auto& p : t->checkMemo()) problem(p);
  uint32_t memoValues = 0;
  dbf::Record r;
  // The limit is tested between records only, so a record with several bad fields can push the
  // total past it.
  for (uint32_t i = 1; i <= count && problems.size() < kMaxListed; ++i) {
    try {
      // A false return and an exception are both recorded against the record, and the scan goes on
      // with the next one.
      if (!t->tryRead(i, r)) {
        problem("record " + std::to_string(i) + ": cannot be read");
        continue;
      }
    } catch (const std::exception& e) {
      problem("record " + std::to_string(i) + ": " + e.what());
      continue;
    }
    // An empty record gets '?', which is neither valid flag, so it is reported by the next test.
    char flag = r.bytes().empty() ? '?' : r.bytes()[0];
    if (flag != ' ' && flag != '*') problem("record " + std::to_string(i) + ": delete flag byte " + hex2(uint8_t(flag)));
    for (int f = 0; f < t->fieldCount(); ++f) {
      try {
        // Decoding the value is itself the test: bad field contents or a bad memo reference
        // surface as an exception, caught per field so that the remaining fields are still
        // checked.
        Value v = r.field(f);
        char ty = t->fields()[size_t(f)].type;
        if ((ty == 'M' || ty == 'W' || ty == 'G') && !v.isNull() && !v.str().empty()) ++memoValues;
      } catch (const std::exception& e) {
        problem("record " + std::to_string(i) + ", field " + t->fields()[size_t(f)].name + ": " + e.what());
      }
    }
  }
  size_t tags = 0, keys = 0;
  std::string cdxPath = t->cdxPath();
  if (!cdxPath.empty()) {
    try {
      // The index is opened directly from its path, since the table was opened without one.
      // Failure to open becomes a problem in the list, not the end of the check.
      auto si = cdx::StructuralIndex::open(*t, cdxPath);
      cdx::CheckReport rep = si->check();
      tags = rep.tags, keys = rep.keys;
      for (auto& p : rep.problems) problem("index: " + p);
      if ((h.flags & 1) && si->index().tagCount() == 0)
        problem("index: the header says the table has a structural index, but its tag directory lists no tags");
    } catch (const std::exception& e) {
      problem(std::string("index: ") + e.what());
    }
  } else if (h.flags & 1) {
    problem("index: the header says the table has a structural index, but there is no .cdx");
  }
  if (!problems.empty()) {
    // The "+" marks a count that may be incomplete, because the record scan stops once the limit
    // is reached.
    out << path << ": DAMAGED (" << problems.size() << (problems.size() >= kMaxListed ? "+" : "") << " problems)\n";
    for (size_t i = 0; i < problems.size() && i < kMaxListed; ++i) out << "  " << problems[i] << "\n";
    err << "xbtool: " << path << ": damage found\n";
    return 1;
  }
  out << path << ": OK (" << count << " records, " << memoValues << " memo values, " << tags << " tags, " << keys
      << " keys)\n";
  return 0;
}

// Rebuilds the structural index from the tag definitions found in the old file. The sequence
// matters: lock the table, recover every definition, build and swap in the new file, correct the
// header flag, release the table, then check the result.
int reindexTable(const std::string& path, std::ostream& out, std::ostream& err) {
  RuntimeScope rs;
  if (!fs::exists(path)) {
    err << "xbtool: " << path << ": " << errorText(err::FileNotFound) << "\n";
    return 1;
  }
  try {
    // Exclusive, so nobody writes while the index is rebuilt; without the
    // index's opener, so a damaged index is only read here, never written.
    dbf::setStructuralIndexOpener({});
    dbf::Outcome oc;
    auto t = Table::tryOpen(path, OpenMode::Exclusive, oc);
    if (!t) {
      err << "xbtool: " << path << ": " << (oc.text.empty() ? errorText(oc.error) : oc.text) << "\n";
      return 1;
    }
    std::string cdxPath = t->cdxPath();
    if (cdxPath.empty()) {
      err << "xbtool: " << path << ": the table has no structural index\n";
      return 1;
    }
    // The tag definitions, from the old file as far as it reads.
    cdx::Recovery rec = cdx::recoverTags(cdxPath, (t->header().flags & 1) != 0);
    // It is all or nothing: going on with a partial set would replace the old file and lose the
    // definitions that could not be read.
    if (!rec.complete()) {
      err << "xbtool: " << path << ": the index " << fs::path(cdxPath).filename().string()
          << " was left as it was: not every tag definition can be recovered\n";
      if (!rec.directoryProblem.empty()) err << "  tag directory: unreadable (" << rec.directoryProblem << ")\n";
      for (const auto& tg : rec.tags) {
        // With a readable directory only the tags that failed are listed; without one, every
        // header that was found is shown.
        if (tg.ok && rec.directoryProblem.empty()) continue;
        err << "  " << (tg.name.empty() ? "tag" : "tag " + tg.name) << " (header at " << tg.headerOffset << ")";
        // Expressions are stored in the table's code page and are converted so that the message is
        // UTF-8.
        if (!tg.header.keyExpr.empty()) err << ", key " << toUtf8(tg.header.keyExpr, t->codepage());
        if (!tg.header.forExpr.empty()) err << " for " << toUtf8(tg.header.forExpr, t->codepage());
        err << ": not recovered, " << tg.problem << "\n";
      }
      if (rec.tags.empty()) err << "  no tag header could be found in the file either\n";
      return 1;
    }
    // The whole new index beside the old one, checked against the records,
    // then renamed into place; any failure leaves the old file alone.
    std::vector<cdx::IndexOn> specs = cdx::tagsOf(rec, *t);
    cdx::rebuildBeside(*t, cdxPath, specs);
    // The table's header must name the index it now has.
    if (!(t->header().flags & 1)) {
      // The first handle holds the table exclusively and was opened without the index opener,
      // which allows reading only. It must be closed, and the opener registered, before the table
      // can be opened again for writing the flag.
      t->close();
      cdx::registerStructuralIndexes();
      auto w = Table::tryOpen(path, OpenMode::Exclusive, oc);
      if (w) w->setStructuralIndexFlag(true);
    }
    // Gives up the exclusive hold so that `checkTable` can open the same file.
    t->close();
    out << path << ": " << specs.size() << " tags rebuilt\n";
    // Done only when the whole table checks.
    std::ostringstream chk, chkErr;
    // The check writes into buffers, so its report appears only if it fails. By then the new index
    // is already in place, and a failure here does not bring the old one back.
    int rc = checkTable(path, chk, chkErr);
    if (rc != 0) {
      out << chk.str();
      err << "xbtool: " << path << ": check after reindex failed\n";
      return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    err << "xbtool: " << path << ": " << e.what() << "\n";
    return 1;
  }
}

namespace {

// One value as a type letter, two spaces and its text. Nulls get X whatever their type, and
// character values are quoted and escaped so that blanks and control characters remain visible.
std::string memLine(const Value& v) {
  char letter = v.isNull() ? 'X' : typeLetter(v);
  std::string s(1, letter);
  s += "  ";
  if (v.kind() == Kind::Character && !v.isNull()) s += script::jsonString(v.str());
  else s += script::display(v);
  return s;
}

}  // namespace

int listMem(const std::string& path, std::ostream& out, std::ostream& err) {
  RuntimeScope rs;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    err << "xbtool: " << path << ": " << errorText(err::FileNotFound) << "\n";
    return 1;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    // The whole file is decoded before anything is printed, so a file that fails to decode
    // produces an error and no partial list.
    auto entries = decodeMem(bytes, path);
    for (const auto& e : entries) {
      if (!e.array) {
        out << pad(e.name, 12) << " " << memLine(e.value) << "\n";
        continue;
      }
      const Array& a = *e.array;
      out << pad(e.name, 12) << " A  (" << a.rows();
      if (a.twoDimensional()) out << ", " << a.cols();
      out << ")\n";
      for (size_t i = 0; i < a.size(); ++i) {
        // Turns the flat position into 1-based subscripts, row by row. In a 2 by 3 array, i = 4
        // gives row 4 / 3 + 1 = 2 and column 4 % 3 + 1 = 2, while `at` takes the flat number 5.
        std::string idx = a.twoDimensional()
                              ? "(" + std::to_string(i / a.cols() + 1) + ", " + std::to_string(i % a.cols() + 1) + ")"
                              : "(" + std::to_string(i + 1) + ")";
        out << "  " << pad(idx, 10) << " " << memLine(a.at(i + 1)) << "\n";
      }
    }
    // An array counts as one variable here, however many elements were listed.
    out << entries.size() << " variables\n";
  } catch (const std::exception& e) {
    err << "xbtool: " << path << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}

int runScript(const std::string& path, std::ostream& out, std::ostream& err) {
  RuntimeScope rs;
  // Registered before the script runs so that tables it opens bring their structural indexes
  // along; without the opener they could only be read.
  cdx::registerStructuralIndexes();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    err << "xbtool: " << path << ": " << errorText(err::FileNotFound) << "\n";
    return 1;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  script::Runner runner(out);
  // Sets the base folder to the one holding the script rather than the process's current folder. A
  // bare file name has no parent, so the string is then empty.
  runner.setBaseDir(fs::path(path).parent_path().string());
  script::RunResult res = runner.run(text, path);
  if (!res.ok) {
    err << "xbtool: " << res.message << "\n";
    return 1;
  }
  return 0;
}

#if XBTOOL_HAVE_SQL
namespace {

// Formats a query result much as `dumpTable` formats records, but without record numbers or delete
// marks, since result rows have neither. JSON also describes the columns, so types and widths are
// known even when there are no rows.
void printResult(const sql::Result& res, DumpFormat format, std::ostream& out) {
  const auto& cols = res.columns;
  std::string line;
  if (format == DumpFormat::Json) {
    out << "{\"columns\": [";
    for (size_t i = 0; i < cols.size(); ++i) {
      out << (i ? ", " : "") << "{\"name\": " << script::jsonString(cols[i].name) << ", \"type\": \""
          << cols[i].type << "\", \"width\": " << cols[i].width << ", \"decimals\": " << cols[i].decimals << "}";
    }
    out << "], \"rows\": [";
    for (size_t n = 0; n < res.rows.size(); ++n) {
      line = n ? ",\n{" : "\n{";
      for (size_t i = 0; i < cols.size(); ++i) {
        if (i) line += ", ";
        line += script::jsonString(cols[i].name) + ": " + script::jsonValue(res.rows[n][i], cols[i].type);
      }
      out << line << "}";
    }
    // With no rows the array closes on the same line as "[]"; otherwise the bracket goes on a line
    // of its own after the last row.
    out << (res.rows.empty() ? "]}\n" : "\n]}\n");
    return;
  }
  if (format == DumpFormat::Csv) {
    for (size_t i = 0; i < cols.size(); ++i) line += (i ? "," : "") + cols[i].name;
    out << line << "\n";
    for (const auto& row : res.rows) {
      line.clear();
      for (size_t i = 0; i < cols.size(); ++i) line += (i ? "," : "") + script::csvValue(row[i], cols[i].type);
      out << line << "\n";
    }
    return;
  }
  line = "Row#";
  for (const auto& c : cols) line += " " + c.name;
  out << line << "\n";
  for (size_t n = 0; n < res.rows.size(); ++n) {
    // Rows are numbered from 1 in four columns, the width of the "Row#" heading.
    line = padLeft(std::to_string(n + 1), 4);
    for (size_t i = 0; i < cols.size(); ++i) {
      const Value& v = res.rows[n][i];
      line += ' ';
      if (v.kind() == Kind::Memo && !v.isNull()) line += v.str().empty() ? "memo" : "Memo";
      else if (v.kind() == Kind::Binary && !v.isNull()) line += script::base64(v.str());
      else line += script::display(v);
    }
    out << line << "\n";
  }
}

bool inside(const fs::path& root, const fs::path& p) {
  // Compares path components, not characters: for root /data/a, the path /data/ab differs at the
  // second name and is rejected, though it shares the prefix as text. The root itself is also
  // rejected, because something must follow it.
  auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
  return r == root.end() && q != p.end();
}

// A statement of `xbtool sql` reaches only files inside its folder: each path
// it names, every symbolic link on the way resolved, must lie below the
// folder, and so must the memo and index files beside a table.
void refuseOutside(const fs::path& root, const std::string& path, bool withCompanions = true) {
  // Leaves by throwing, so the code after a call to it can rely on the tested condition.
  auto refuse = [&] {
    throw Error(err::InvalidPath, errorText(err::InvalidPath) + " " + path + " lies outside the folder " +
                                      root.string() + ".");
  };
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  for (int hops = 0;; ++hops) {
    // Also catches an error left by `read_symlink` in the previous round. The hop limit ends a
    // circle of links, which would otherwise keep the loop going forever.
    if (ec || hops > 40) refuse();
    // The weak form accepts a path whose last parts do not exist yet, as when a statement creates
    // a table. Links that lead to existing files are resolved here, so one still present
    // afterwards is dangling.
    fs::path c = fs::weakly_canonical(p, ec);
    // Tested on every hop, so a chain of links that leaves the folder is refused even if a later
    // link leads back in.
    if (ec || !inside(root, c)) refuse();
    if (!fs::is_symlink(fs::symlink_status(c, ec))) {
      if (!withCompanions) return;
      // The memo and index files of the same name (in any case) open with the table.
      for (const auto& e : fs::directory_iterator(c.parent_path(), ec)) {
        std::string stem = e.path().stem().string(), own = c.stem().string();
        // Companions that are not links need no test: they lie in the same directory as `c`, which
        // has already been accepted.
        if (stem.size() != own.size() || e.path() == c || !e.is_symlink()) continue;
        bool same = true;
        for (size_t i = 0; i < stem.size(); ++i)
          if (std::tolower(static_cast<unsigned char>(stem[i])) != std::tolower(static_cast<unsigned char>(own[i]))) same = false;
        // Passing false stops the companion from looking up its own companions, which would
        // include this file's siblings again and never end.
        if (same) refuseOutside(root, e.path().string(), false);
      }
      return;
    }
    // A link is followed by hand, so that one left dangling (which a write
    // would go through) is judged by its target.
    fs::path target = fs::read_symlink(c, ec);
    // A relative target counts from the link's own directory, not the current one: a link
    // /data/a/t.dbf to sub/u.dbf continues as /data/a/sub/u.dbf.
    p = target.is_absolute() ? target : c.parent_path() / target;
  }
}

}  // namespace

int runSql(const std::string& statement, const std::string& folder, DumpFormat format, std::ostream& out,
           std::ostream& err) {
  RuntimeScope rs;
  cdx::registerStructuralIndexes();
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    err << "xbtool: " << folder << ": not a folder\n";
    return 1;
  }
  try {
    // Parsing comes before the engine is given a folder or run, so a statement that does not parse
    // touches no file.
    sql::Statement st = sql::parseStatement(statement);
    sql::Engine& e = sql::Engine::current();
    e.setFolder(folder);
    // The root must be fully resolved because `refuseOutside` compares it with resolved paths; a
    // folder reached through a link would otherwise match nothing inside it.
    fs::path root = fs::canonical(folder, ec);
    if (ec) {
      err << "xbtool: " << folder << ": not a folder\n";
      return 1;
    }
    // Must be set before `run`. The root is captured by value because the guard is stored in the
    // engine, which is not local to this function.
    e.fileGuard = [root](const std::string& path) { refuseOutside(root, path); };
    sql::Result res = e.run(st);
    // Only a select that keeps its rows has something to print; a select into a destination and
    // the other statements report just the number of rows.
    if (st.kind == sql::Statement::Kind::Select && res.into.kind == sql::IntoKind::None) {
      // The result is formatted in full first, so an exception while converting a value leaves no
      // half-written output.
      std::ostringstream text;
      printResult(res, format, text);
      out << text.str();
    } else if (format == DumpFormat::Json) {
      out << "{\"tally\": " << res.tally << "}\n";
    } else if (format == DumpFormat::Csv) {
      out << "TALLY\n" << res.tally << "\n";
    } else {
      out << res.tally << (res.tally == 1 ? " row" : " rows")
          << (st.kind == sql::Statement::Kind::Select ? " selected\n" : " changed\n");
    }
  } catch (const Error& e) {
    // A syntax error gets its own wording, while other errors show their number. This handler
    // stands before the general one, which would drop the number.
    if (e.number() == err::SyntaxError) err << "xbtool: sql: " << e.what() << " The statement was refused; nothing ran.\n";
    else err << "xbtool: error " << e.number() << ": " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    err << "xbtool: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
#else
// Same signature as the real command, so callers compile unchanged in a build without the engine
// and get an ordinary failure.
int runSql(const std::string&, const std::string&, DumpFormat, std::ostream&, std::ostream& err) {
  err << "xbtool: sql is not available: this build has no SQL engine\n";
  return 1;
}
#endif

}  // namespace xb::tool
