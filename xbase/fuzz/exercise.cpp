/*
 * Drives the table and index readers over files that may be damaged and gathers what they report
 * in a WalkReport. walkTable opens a table, reads its records and fields, checks the memo, then
 * walks and checks the tags; walkCdx does the index part on the raw file. Each record, field and
 * tag has its own try block, so one failure becomes a line of damage and the walk goes on. Step
 * limits turn an endless chain into a report. The last three functions read, split and write the
 * files such a run needs.
 */
#include "xbase/fuzz/exercise.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>

#include "xbase/cdx/cdx_file.h"
#include "xbase/cdx/check.h"
#include "xbase/cdx/hook/structural_index.h"
#include "xbase/cdx/index.h"
#include "xbase/dbf/table.h"
#include "xbase/value/error.h"

namespace xb::fuzz {
namespace {

constexpr size_t kMaxLines = 40;  // a badly damaged file would otherwise list every record

// Keeps the first 40 lines and drops the rest without a mark, so the size of damage is not a count
// of faults. One line is enough for damaged() to hold.
void note(WalkReport& r, std::string line) {
  if (r.damage.size() < kMaxLines) r.damage.push_back(std::move(line));
}

// The engine's own errors keep their number in the text; other exceptions give only their message.
std::string what(const std::exception& e) {
  if (auto* x = dynamic_cast<const Error*>(&e)) return "error " + std::to_string(x->number()) + ": " + x->text();
  return e.what();
}

// A walk of a tag that takes more steps than the file can hold entries has
// met a loop the reader did not stop: that is reported, never waited out.
size_t stepLimit(const cdx::PageFile& f) { return size_t(f.pageCount()) * 200 + 16; }

void walkTag(cdx::Tag& tag, size_t limit, WalkReport& r) {
  // Both loops run on a forward and a reversed cursor, and the first adds to r.keys each time, so
  // a sound tag of 10 entries counts as 20.
  for (bool reverse : {false, true}) {
    cdx::TagCursor c(tag, reverse);
    size_t steps = 0;
    bool more = c.top();
    std::string firstKey;
    if (more) firstKey = c.key();
    while (more && c.recno() != 0) {
      ++r.keys;
      // With 10 pages the limit is 2016, so the walk is cut off at step 2017.
      if (++steps > limit) {
        note(r, "tag " + tag.name() + ": the walk did not end after " + std::to_string(limit) + " steps");
        break;
      }
      more = c.skip(1);
    }
    steps = 0;
    more = c.bottom();
    while (more && c.recno() != 0) {
      if (++steps > limit) {
        note(r, "tag " + tag.name() + ": the walk back did not end after " + std::to_string(limit) + " steps");
        break;
      }
      more = c.skip(-1);
    }
    // The walks follow neighbours; these two searches go down from the root as a lookup does.
    // Their answers are not used, only whether they throw. An empty tag has no key to look for.
    if (!firstKey.empty()) {
      tag.tree().lowerBound(firstKey);
      tag.tree().containsKey(firstKey);
    }
  }
}

}  // namespace

WalkReport walkTable(const std::string& dbfPath, size_t maxRecords) {
  WalkReport r;
  try {
    cdx::registerStructuralIndexes();
    dbf::Outcome out;
    auto t = dbf::Table::tryOpen(dbfPath, dbf::OpenMode::ReadOnly, out);
    if (!t) {
      note(r, "open: error " + std::to_string(out.error) + ": " + out.text);
      // Only a corrupt index earns a second try. After any other error the report goes back with
      // opened still false.
      if (out.error != err::IndexCorrupt) return r;
      // The records may still be sound: read them without the index.
      dbf::setStructuralIndexOpener({});
      t = dbf::Table::tryOpen(dbfPath, dbf::OpenMode::ReadOnly, out);
      // The opener is shared by later opens, so it is put back before the result is tested;
      // otherwise a failed retry would leave them without indexes.
      cdx::registerStructuralIndexes();
      if (!t) return r;
    }
    r.opened = true;
    // Damage the open found and that refuses every write (an index or memo
    // file that does not read): opened for reading, but reported.
    if (int e = t->writeRefusal(); e && e != err::ReadOnlyTable)
      note(r, "open: writes refused: error " + std::to_string(e) + ": " + t->writeRefusalText());
    if (std::string d = t->recordCountDamage(); !d.empty()) note(r, "table: " + d);
    auto* si = cdx::StructuralIndex::of(*t);
    // True when the table has an index path but no index is attached to it, as after the retry
    // above.
    r.readOnly = !si && !t->cdxPath().empty();
    uint32_t count = t->recordCount();
    dbf::Record rec;
    // The count may itself be damaged, so maxRecords also bounds the loop.
    for (uint32_t i = 1; i <= count && i <= maxRecords; ++i) {
      try {
        if (!t->tryRead(i, rec)) {
          note(r, "record " + std::to_string(i) + ": cannot be read");
          continue;
        }
      } catch (const std::exception& e) {
        note(r, "record " + std::to_string(i) + ": " + what(e));
        continue;
      }
      ++r.records;
      for (int f = 0; f < t->fieldCount(); ++f) {
        try {
          // Fetching the value is the test: decoding damaged bytes, memo text included, may throw
          // here.
          Value v = rec.field(f);
          (void)v.isNull();
          rec.isNull(f);
        } catch (const std::exception& e) {
          note(r, "record " + std::to_string(i) + ", field " + t->fields()[size_t(f)].name + ": " + what(e));
        }
      }
    }
    // The memo file's checker, as `check` runs it.
    try {
      for (auto& p : t->checkMemo()) note(r, "check: " + p);
    } catch (const std::exception& e) {
      note(r, "check: memo: " + what(e));
    }
    if (si) {
      cdx::Index& ix = si->index();
      size_t limit = stepLimit(ix.file().pages());
      for (int n = 1; n <= ix.tagCount(); ++n) {
        try {
          if (cdx::Tag* tag = ix.tag(n)) walkTag(*tag, limit, r);
        } catch (const std::exception& e) {
          note(r, "tag " + ix.tagName(n) + ": " + what(e));
        }
      }
      try {
        cdx::CheckReport rep = si->check();
        for (auto& p : rep.problems) note(r, "check: " + p);
      } catch (const std::exception& e) {
        note(r, "check: " + what(e));
      }
    }
  } catch (const std::exception& e) {
    note(r, "table: " + what(e));
  }
  return r;
}

WalkReport walkCdx(const std::string& cdxPath) {
  WalkReport r;
  try {
    auto f = cdx::CdxFile::open(cdxPath, true);
    r.opened = true;
    size_t limit = stepLimit(f->pages());
    for (const std::string& name : f->tagNames()) {
      try {
        cdx::Tree* t = f->tag(name);
        if (!t) continue;
        // Unlike walkTag, this counts each entry once, before the two walks.
        r.keys += t->entries().size();
        size_t steps = 0;
        for (cdx::Pos p = t->first(); p.valid(); p = t->next(p)) {
          t->keyAt(p);
          t->recAt(p);
          if (++steps > limit) {
            note(r, "tag " + name + ": the walk did not end after " + std::to_string(limit) + " steps");
            break;
          }
        }
        steps = 0;
        for (cdx::Pos p = t->last(); p.valid(); p = t->prev(p))
          if (++steps > limit) {
            note(r, "tag " + name + ": the walk back did not end after " + std::to_string(limit) + " steps");
            break;
          }
        t->count();
        // A search for a key of blanks in the tag's full length, to exercise the descent even when
        // the tag is empty.
        t->lowerBound(std::string(size_t(t->keyLength()), ' '));
      } catch (const std::exception& e) {
        note(r, "tag " + name + ": " + what(e));
      }
    }
    // Drops the pages the walks have cached, so the checker does not depend on them.
    f->pages().dropCache();
    cdx::CheckReport rep = cdx::checkFile(*f);
    for (auto& p : rep.problems) note(r, "check: " + p);
  } catch (const std::exception& e) {
    note(r, "index: " + what(e));
  }
  return r;
}

std::vector<std::string> snapshot(const std::vector<std::string>& paths, size_t maxBytes) {
  std::vector<std::string> out;
  for (const auto& p : paths) {
    std::ifstream f(p, std::ios::binary | std::ios::ate);
    std::string bytes;
    if (f) {
      // The stream was opened at its end, so the position is the file size; seekg then goes back
      // to read from the start.
      auto size = uint64_t(std::streamoff(f.tellg()));
      f.seekg(0);
      bytes.resize(size_t(std::min<uint64_t>(size, maxBytes)));
      f.read(bytes.data(), std::streamsize(bytes.size()));
      // A read that came up short leaves unused bytes at the end, which are cut off.
      bytes.resize(size_t(f.gcount()));
      // With maxBytes 4, a file of 10 bytes gives its first 4 and a line saying 10, so files that
      // differ only in length still compare as different.
      if (size > maxBytes) bytes += "\n[" + std::to_string(size) + " bytes in all]";
    }
    out.push_back(std::move(bytes));
  }
  return out;
}

std::vector<std::string_view> splitFiles(std::string_view data, size_t maxParts) {
  std::vector<std::string_view> parts;
  // Stops one short of maxParts because the rest is always added as the last part, with any
  // further separators left in it. A maxParts of 0 or 1 gives all the data as one part. The parts
  // are views, so the bytes must outlive them.
  while (parts.size() + 1 < maxParts) {
    size_t at = data.find(kSplit);
    if (at == std::string_view::npos) break;
    parts.push_back(data.substr(0, at));
    data.remove_prefix(at + kSplit.size());
  }
  parts.push_back(data);
  return parts;
}

bool putFile(const std::string& path, std::string_view data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) break;
    // write may take only part of the data, so the loop goes on from where it stopped.
    done += size_t(n);
  }
  ::close(fd);
  // Empty data counts as success and leaves an empty file. After a failed write the part already
  // written stays on disk.
  return done == data.size();
}

}  // namespace xb::fuzz
