/*
 * Checks an index file's structure, compares its keys with a table's records, and salvages tag
 * definitions from a damaged file. A Checker walks one tree from the root, gathering entries,
 * leaves and branch pages per level, then tests the sibling links against what the walk saw. The
 * file check runs a Checker on the directory tree and then on each tag; the record comparison
 * starts only if that found no problem. Damage is mostly collected as text in a CheckReport, so
 * one bad tag need not hide the next. Recovery reads the directory first and scans the file for
 * tag headers only when the directory is of no use.
 */
#include "xbase/cdx/check.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "xbase/value/error.h"

namespace xb::cdx {

// Walks one tree from its root with explicit bounds.
class Checker {
 public:
  Checker(Tree& t, const std::string& name, CheckReport& rep) : t_(t), name_(name), rep_(rep) {}

  // The entries in tree order, or empty after a reported problem.
  std::vector<std::pair<std::string, uint32_t>> run() {
    // The order matters: walk() fills leaves_ and levels_, which chain() and branchLinks() then
    // compare with the stored links. Only visited_ is cleared here, so a Checker serves for one
    // run; checkTag() makes a new one for its second try.
    std::vector<std::pair<std::string, uint32_t>> out;
    try {
      visited_.clear();
      int leafDepth = -1;
      walk(t_.header().root, 0, leafDepth, out, true);
      chain(out.size());
      branchLinks();
    } catch (const CorruptIndex& e) {
      problem(e.what());
      // A partial list would be misleading, so a walk that broke off returns no entries, and the
      // order test below has nothing to do.
      out.clear();
    }
    for (size_t i = 1; i < out.size(); ++i) {
      // Pairs compare by key, then by record number, and must rise strictly. ("A",3) before
      // ("A",5) passes; ("A",5) before ("A",3), or the same pair twice, is reported. Only the
      // first break is named.
      if (out[i - 1] >= out[i]) {
        // Every tag is kept in byte order of its stored keys; one whose header
        // names no collation was perhaps ordered by another writer's rules.
        problem("keys out of byte order at entry " + std::to_string(i) +
                (t_.header().collation.empty() ? " (the tag names no collation, so its keys must be in byte order)" : ""));
        break;
      }
    }
    return out;
  }

 private:
  void problem(const std::string& s) { rep_.problems.push_back("tag " + name_ + ": " + s); }

  // Goes depth first, children left to right, so entries, leaves and each level's branches are
  // collected in tree order. Faults that would make the walk unbounded throw and end it; the
  // others are noted and the walk goes on.
  void walk(uint32_t off, int depth, int& leafDepth, std::vector<std::pair<std::string, uint32_t>>& out, bool isRoot) {
    if (depth > 32) throw CorruptIndex("tree deeper than 32 levels");
    // A page has one parent at most. Refusing a second visit stops cycles and also catches two
    // branches sharing a child.
    if (!visited_.insert(off).second) throw CorruptIndex("page " + std::to_string(off) + " reached twice");
    Node& n = t_.node(off);
    if (n.root != isRoot) problem("page " + std::to_string(off) + " has a wrong root mark");
    const int kl = t_.keyLength();
    if (!n.leaf) {
      if (levels_.size() <= size_t(depth)) levels_.resize(size_t(depth) + 1);
      levels_[size_t(depth)].push_back(off);
    }
    if (n.leaf) {
      // The first leaf reached sets the depth that later leaves must have; -1 means none has been
      // seen yet.
      if (leafDepth < 0) leafDepth = depth;
      if (leafDepth != depth) problem("leaves at different depths");
      // An empty leaf is accepted only as the root, which is how a tree without keys looks.
      if (!isRoot && n.count() == 0) problem("empty leaf " + std::to_string(off));
      if (leaf::bytesNeeded(n, kl, t_.fill()) > size_t(leaf::kSpace)) problem("leaf " + std::to_string(off) + " overflows");
      for (int i = 0; i < n.count(); ++i) out.emplace_back(std::string(n.keyView(i)), n.rec(i));
      for (int i = 0; i < n.count(); ++i)
        if (n.rec(i) == 0) {
          problem("leaf " + std::to_string(off) + " holds record number 0 at entry " + std::to_string(i));
          break;
        }
      leaves_.push_back(off);
      return;
    }
    for (int i = 0; i < n.count(); ++i) {
      Node& c = t_.node(n.kid(i));
      walk(n.kid(i), depth + 1, leafDepth, out, false);
      // A branch entry repeats the last key and record number below it: if the child ends in
      // ("M",7), the entry must be ("M",7) too. A child without entries has no last key to
      // compare.
      if (c.count() > 0) {
        std::string_view last = c.keyView(c.count() - 1);
        if (last != n.keyView(i) || c.lastRec() != n.rec(i))
          problem("branch key " + std::to_string(i) + " of page " + std::to_string(off) + " differs from its child's last key");
      }
    }
  }

  // The leaf chain must list the same leaves, linked both ways.
  void chain(size_t entries) {
    // Not reached when walk() throws, so leaves_ is complete here. The links are compared with
    // that list instead of being followed, so a circular chain cannot trap the check.
    if (leaves_.empty()) return;
    uint32_t prev = kNone;
    size_t count = 0, steps = 0;
    for (uint32_t off : leaves_) {
      Node& n = t_.node(off);
      if (n.left != prev) problem("leaf " + std::to_string(off) + " has a wrong left link");
      prev = off;
      ++steps;
      count += n.count();
    }
    Node& lastLeaf = t_.node(leaves_.back());
    if (lastLeaf.right != kNone) problem("the last leaf has a right link");
    for (size_t i = 0; i + 1 < leaves_.size(); ++i)
      if (t_.node(leaves_[i]).right != leaves_[i + 1]) problem("leaf " + std::to_string(leaves_[i]) + " has a wrong right link");
    if (count != entries) problem("leaf chain holds " + std::to_string(count) + " keys, the tree " + std::to_string(entries));
    (void)steps;
  }

  // Branch pages of one level are linked left to right in tree order.
  void branchLinks() {
    for (const auto& level : levels_) {
      for (size_t i = 0; i < level.size(); ++i) {
        Node& n = t_.node(level[i]);
        // For a level of pages 10, 20, 30, page 20 must link to 10 and 30, while 10 has no left
        // and 30 no right sibling. The first mismatch ends the whole test.
        uint32_t wantLeft = i ? level[i - 1] : kNone, wantRight = i + 1 < level.size() ? level[i + 1] : kNone;
        if (n.left != wantLeft || n.right != wantRight) {
          problem("branch page " + std::to_string(level[i]) + " has sibling links that disagree with the tree");
          return;
        }
      }
    }
  }

  Tree& t_;
  std::string name_;
  CheckReport& rep_;
  std::vector<std::vector<uint32_t>> levels_;
  std::set<uint32_t> visited_;
  std::vector<uint32_t> leaves_;
};

namespace {
// Checks one tag; without its expression the fill byte of trailing compression
// is unknown, so a raw check tries blanks (character keys) and then zeros.
void checkTag(CdxFile& file, Tree& t, const std::string& n, CheckReport& rep, bool guessFill) {
  // Each try reports into its own CheckReport, so the problems of a rejected fill byte never reach
  // the caller.
  CheckReport one;
  Checker c(t, n, one);
  auto es = c.run();
  if (!one.ok() && guessFill) {
    Fill was = t.fill();
    // The cache is dropped before the fill byte changes, so that the second walk reads the pages
    // anew under the new one.
    file.pages().dropCache();
    t.setFill(was == Fill::Blank ? Fill::Zero : Fill::Blank);
    CheckReport other;
    Checker c2(t, n, other);
    auto es2 = c2.run();
    // The second fill byte must give strictly fewer problems to win. On a tie, say 3 against 3,
    // the first result stands and the old fill is put back.
    if (other.problems.size() < one.problems.size()) {
      one = other;
      es = es2;
    } else {
      file.pages().dropCache();
      t.setFill(was);
    }
  }
  rep.keys += es.size();
  rep.problems.insert(rep.problems.end(), one.problems.begin(), one.problems.end());
  // The order test lets ("A",3) and ("A",5) pass, since the record numbers rise; in a unique or
  // candidate tag that is still a duplicate. Equal keys are neighbours in sorted entries, so
  // comparing adjacent ones is enough.
  if (t.header().options & (opt::Unique | opt::Candidate))
    for (size_t i = 1; i < es.size(); ++i)
      if (es[i].first == es[i - 1].first) {
        rep.problems.push_back("tag " + n + ": duplicate key in a unique tag");
        break;
      }
}
}  // namespace

static CheckReport checkFileImpl(CdxFile& file, bool guessFill);

CheckReport checkFile(CdxFile& file) { return checkFileImpl(file, false); }

static CheckReport checkFileImpl(CdxFile& file, bool guessFill) {
  CheckReport rep;
  Checker dir(file.directory(), "(directory)", rep);
  auto names = dir.run();
  try {
    file.pages().verifyFreeList();
  } catch (const CorruptIndex& e) {
    rep.problems.push_back(std::string("free list: ") + e.what());
  }
  for (const std::string& n : file.tagNames()) {
    Tree* t = file.tag(n);
    ++rep.tags;
    try {
      checkTag(file, *t, n, rep, guessFill);
    } catch (const CorruptIndex& e) {
      rep.problems.push_back("tag " + n + ": " + e.what());
    }
  }
  return rep;
}

CheckReport checkIndex(Index& index, const RecordSource* records) {
  CheckReport rep = checkFile(index.file());
  if (!records || !rep.ok()) return rep;
  for (int i = 1; i <= index.tagCount(); ++i) {
    Tag& t = *index.tag(i);
    if (!t.maintainable()) {
      rep.problems.push_back("tag " + t.name() + ": keys cannot be computed here (" + t.problem() + ")");
      continue;
    }
    std::vector<std::pair<std::string, uint32_t>> want;
    uint32_t last = 0;  // the table's last record
    (*records)([&](const dbf::RecordView& r) {
      // Taken before the key is computed, so a record that gives no key still counts towards the
      // table's last record.
      last = std::max(last, r.recno());
      if (auto k = t.keyOf(r)) want.emplace_back(std::move(*k), r.recno());
    });
    // Sorted by key, then record number, the order the structure check demanded of the tree, so
    // both lists can be compared entry by entry.
    std::sort(want.begin(), want.end());
    auto have = t.tree().entries();
    // A key of a record the table does not have: a write refuses such a tag.
    auto past = std::find_if(have.begin(), have.end(), [&](const auto& h) { return h.second > last; });
    // With 10 records, an entry for record 12 is reported here, and the comparisons below are
    // skipped for this tag.
    if (past != have.end()) {
      rep.problems.push_back("tag " + t.name() + ": a key names record " + std::to_string(past->second) + ", the table has " +
                             std::to_string(last) + " records");
      continue;
    }
    if (t.unique()) {
      // A unique tag holds one record of each key, and only keys the records have.
      std::map<std::string, std::set<uint32_t>> byKey;
      // Example: key A comes from records 1 and 4, B from 2. A tag holding only (A,4) passes;
      // (A,2) counts as bad; (A,1), (A,4), (B,2) are three entries for two keys and are reported.
      for (auto& w : want) byKey[w.first].insert(w.second);
      size_t bad = 0;
      for (auto& h : have) {
        auto it = byKey.find(h.first);
        if (it == byKey.end() || !it->second.count(h.second)) ++bad;
      }
      // The engine does not hand a key on to another record of the same key when
      // its record changes, so a unique tag may lack keys until REINDEX; what it
      // holds must match.
      if (bad || have.size() > byKey.size())
        rep.problems.push_back("tag " + t.name() + ": " + std::to_string(have.size()) + " keys for " + std::to_string(byKey.size()) +
                               " distinct record keys, " + std::to_string(bad) + " not matching their records");
      continue;
    }
    if (have != want) {
      size_t i2 = 0;
      while (i2 < have.size() && i2 < want.size() && have[i2] == want[i2]) ++i2;
      // If one list is merely the start of the other, i2 is the shorter one's length.
      rep.problems.push_back("tag " + t.name() + ": " + std::to_string(have.size()) + " keys, the records give " +
                             std::to_string(want.size()) + "; first difference at entry " + std::to_string(i2));
    }
  }
  return rep;
}

Recovery recoverTags(const std::string& path, bool tagsExpected) {
  Recovery rec;
  // Declared outside the try block, so a file that opened stays available for the header scan
  // after its directory failed.
  std::unique_ptr<PageFile> pf;
  try {
    pf = PageFile::open(path, true);
    pf->setHeaderPages({});
    Tree dir(*pf, 0);
    auto es = dir.entries();
    std::sort(es.begin(), es.end(), [](auto& a, auto& b) { return a.second < b.second; });
    for (auto& [key, off] : es) {
      RecoveredTag t;
      // Cuts the key at its first blank or zero byte, or keeps it whole if it has neither. The
      // explicit length 2 is needed because the set itself contains a zero byte.
      t.name = tagName(std::string_view(key).substr(0, key.find_first_of(std::string_view(" \0", 2))));
      t.headerOffset = off;
      rec.tags.push_back(std::move(t));
    }
  } catch (const std::exception& e) {
    rec.directoryProblem = e.what();
    // Entries gathered before the failure are dropped; the scan below lists tags afresh.
    rec.tags.clear();
  }
  if (tagsExpected && pf && rec.directoryProblem.empty() && rec.tags.empty() && pf->fileSize() > 1024 + kPageSize)
    rec.directoryProblem = "the tag directory lists no tags, but the file holds more pages";
  if (!pf) {
    rec.directoryProblem = rec.directoryProblem.empty() ? "the file cannot be opened" : rec.directoryProblem;
    return rec;
  }
  if (!rec.directoryProblem.empty()) {
    // Without the directory the names are lost; the headers still show which
    // tags there were (an empty directory with such headers has lost them).
    for (uint32_t off = 1024; uint64_t(off) + 1024 <= pf->fileSize(); off += kPageSize) {
      uint8_t buf[1024];
      try {
        pf->readRaw(off, buf, sizeof buf);
        TagHeader h;
        h.decode(buf, sizeof buf);
        // Pages that decode but do not look like a tag header are passed over, and those that
        // throw are skipped by the empty catch. Tags found this way keep ok false.
        if (h.keyExpr.empty() || h.signature != 1) continue;
        RecoveredTag t;
        t.headerOffset = off;
        t.header = h;
        t.problem = "its name is in the unreadable tag directory";
        rec.tags.push_back(std::move(t));
        off += kPageSize;  // a header takes two pages
      } catch (const std::exception&) {
      }
    }
    return rec;
  }
  for (auto& t : rec.tags) {
    try {
      // The offset comes from the directory and may be damaged, so it is tested before the read.
      // The sum is taken in 64 bits so that a huge offset cannot wrap. In a file of 8192 bytes the
      // bounds admit 7168 but refuse 7680, which would end at 8704.
      if (t.headerOffset % kPageSize != 0 || t.headerOffset < 1024 || uint64_t(t.headerOffset) + 1024 > pf->fileSize())
        throw CorruptIndex("its header offset " + std::to_string(t.headerOffset) + " lies outside the file");
      uint8_t buf[1024];
      pf->readRaw(t.headerOffset, buf, sizeof buf);
      t.header.decode(buf, sizeof buf);
      if (t.header.keyExpr.empty()) throw CorruptIndex("its header holds no key expression");
      // Set last, so a failure at any step leaves ok false with the reason in problem, and the
      // next tag is still tried.
      t.ok = true;
    } catch (const std::exception& e) {
      t.problem = std::string("its header cannot be read: ") + e.what();
    }
  }
  return rec;
}

CheckReport checkPath(const std::string& path) {
  try {
    auto f = CdxFile::open(path, true);
    // Asks for the fill byte to be guessed, unlike checkFile(). An exception that gets this far
    // replaces the report with a single problem.
    return checkFileImpl(*f, true);
  } catch (const CorruptIndex& e) {
    CheckReport r;
    r.problems.push_back(e.what());
    return r;
  } catch (const std::exception& e) {
    CheckReport r;
    r.problems.push_back(std::string("cannot open ") + path + ": " + e.what());
    return r;
  }
}

}  // namespace xb::cdx
