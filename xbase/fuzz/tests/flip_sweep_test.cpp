// The flipped-byte sweep: each fixture table written by another engine is
// copied, one byte at a deterministic place is changed (header, field
// descriptors, first records, the FPT header and block headers, the CDX
// headers, directory and tag pages), and the copy is opened, read, walked and
// checked in a child process under a time limit, and then written to.
//
// Every case must end by itself, without a crash or a sanitizer report, and an
// open the engine refuses must leave every file as it was. Damage the engine
// reads as sound, writes it lets through a file it reported damaged, and
// refused writes that still changed a file are listed in the test's output
// and each fails the test; XB_SWEEP_STRICT=0 only lists them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "xbase/cdx/cdx_file.h"
#include "xbase/cdx/hook/structural_index.h"
#include "xbase/dbf/table.h"
#include "xbase/fuzz/exercise.h"
#include "xbase/testing/testing.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

using namespace xb;
namespace fs = std::filesystem;

namespace {

constexpr int kCaseSeconds = 20;  // a case still running then is a hang

// One changed byte: in which file, where, what it becomes, and what the byte is.
struct Site {
  std::string ext;  // ".dbf", ".fpt", ".cdx"
  size_t pos = 0;
  uint8_t mask = 0xFF;  // XORed into the byte
  std::string what;
  bool structural = true;  // a layout byte, not a value inside a record
  size_t zeroed = 0;       // instead: this many bytes from `pos` on set to zero
  bool cut = false;        // instead: the file ends at `pos`
};

// Applies one site's damage to a file's bytes.
void damage(const Site& s, std::string& bytes) {
  if (s.cut) bytes.resize(std::min(bytes.size(), s.pos));
  else if (s.zeroed) std::fill(bytes.begin() + long(s.pos), bytes.begin() + long(std::min(bytes.size(), s.pos + s.zeroed)), '\0');
  else bytes[s.pos] = char(uint8_t(bytes[s.pos]) ^ s.mask);
}

uint32_t le32(const std::string& b, size_t at) {
  if (at + 4 > b.size()) return 0;
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t le16(const std::string& b, size_t at) {
  return at + 2 > b.size() ? 0 : uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}
uint32_t be32(const std::string& b, size_t at) {
  if (at + 4 > b.size()) return 0;
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
         uint32_t(uint8_t(b[at + 3]));
}

void add(std::vector<Site>& s, const std::string& ext, size_t pos, const std::string& what, uint8_t mask = 0xFF,
         bool structural = true) {
  s.push_back({ext, pos, mask, what, structural});
}

// Header, every field descriptor, the terminator, the first records, the EOF mark.
void dbfSites(const std::string& b, std::vector<Site>& s) {
  for (size_t i = 0; i < 32; ++i) {
    add(s, ".dbf", i, "header byte " + std::to_string(i));
    if (i >= 4 && i <= 11) add(s, ".dbf", i, "header byte " + std::to_string(i) + " +1", 0x01);
  }
  uint16_t hl = le16(b, 8), rl = le16(b, 10);
  size_t d = 32;
  for (int n = 0; d + 32 <= b.size() && b[d] != '\x0D'; d += 32, ++n) {
    std::string f = "field " + std::to_string(n) + " ";
    add(s, ".dbf", d, f + "name");
    add(s, ".dbf", d + 10, f + "name end");
    add(s, ".dbf", d + 11, f + "type");
    add(s, ".dbf", d + 12, f + "offset", 0x01);
    add(s, ".dbf", d + 16, f + "width");
    add(s, ".dbf", d + 16, f + "width +1", 0x01);
    add(s, ".dbf", d + 17, f + "decimals", 0x10);
    add(s, ".dbf", d + 18, f + "flags");
  }
  add(s, ".dbf", d, "descriptor terminator");
  for (int r = 0; r < 3; ++r) {
    size_t at = size_t(hl) + size_t(r) * rl;
    if (at >= b.size()) break;
    add(s, ".dbf", at, "record " + std::to_string(r + 1) + " delete flag", 0xFF, false);
    for (size_t k = 1 + size_t(r); k < rl; k += 7)
      add(s, ".dbf", at + k, "record " + std::to_string(r + 1) + " byte " + std::to_string(k), r ? 0x80 : 0xFF, false);
  }
  if (!b.empty() && b.back() == '\x1A') add(s, ".dbf", b.size() - 1, "end-of-file mark", 0xFF, false);
}

// The header (next free block, block size) and the block headers of the first memos.
void fptSites(const std::string& b, std::vector<Site>& s) {
  for (size_t i = 0; i < 8; ++i) add(s, ".fpt", i, "header byte " + std::to_string(i));
  add(s, ".fpt", 3, "next free -1 block", 0x01);
  add(s, ".fpt", 7, "block size +1", 0x01);
  uint32_t bs = uint32_t(uint8_t(b[6]) << 8 | uint8_t(b[7]));
  if (!bs) return;
  size_t at = (512 + bs - 1) / bs * bs;
  for (int n = 0; n < 6 && at + 8 <= b.size(); ++n) {
    std::string m = "memo block at " + std::to_string(at) + " ";
    add(s, ".fpt", at + 3, m + "type");
    add(s, ".fpt", at + 4, m + "length high byte");
    add(s, ".fpt", at + 6, m + "length", 0x10);
    add(s, ".fpt", at + 7, m + "length low byte");
    uint64_t len = be32(b, at + 4);
    at += size_t((8 + len + bs - 1) / bs * bs);
  }
}

void pageSites(const std::string& what, uint32_t off, bool leaf, std::vector<Site>& s) {
  add(s, ".cdx", off, what + " attributes", 0x03);
  add(s, ".cdx", off + 2, what + " key count");
  add(s, ".cdx", off + 4, what + " left link", 0x02);
  add(s, ".cdx", off + 8, what + " right link", 0x02);
  add(s, ".cdx", off + 9, what + " right link high");
  if (leaf) {
    add(s, ".cdx", off + 12, what + " free bytes");
    add(s, ".cdx", off + 14, what + " record mask");
    add(s, ".cdx", off + 18, what + " duplicate mask");
    add(s, ".cdx", off + 20, what + " record bits", 0x07);
    add(s, ".cdx", off + 21, what + " duplicate bits", 0x03);
    add(s, ".cdx", off + 23, what + " bytes per entry", 0x06);
    add(s, ".cdx", off + 24, what + " first entry");
    add(s, ".cdx", off + 511, what + " last key byte", 0xFF, false);
  } else {
    add(s, ".cdx", off + 12, what + " first key", 0xFF, false);
  }
}

// The directory header and its root page, every tag's header, the root page
// of every tag and, for a deeper tree, the first child of its root.
void cdxSites(const std::string& path, const std::string& b, std::vector<Site>& s) {
  auto header = [&](const std::string& what, uint32_t off) {
    add(s, ".cdx", off + 0, what + " root", 0x02);
    add(s, ".cdx", off + 1, what + " root");
    add(s, ".cdx", off + 4, what + " free list");
    add(s, ".cdx", off + 5, what + " free list", 0x02);
    add(s, ".cdx", off + 12, what + " key length");
    add(s, ".cdx", off + 12, what + " key length +1", 0x01);
    add(s, ".cdx", off + 14, what + " options");
    add(s, ".cdx", off + 15, what + " signature");
    add(s, ".cdx", off + 0x1EE, what + " collation", 0x41);
    add(s, ".cdx", off + 0x1F6, what + " descending");
    add(s, ".cdx", off + 0x1FA, what + " FOR length");
    add(s, ".cdx", off + 0x1FE, what + " key length of expression");
    add(s, ".cdx", off + 512, what + " key expression", 0x20);
  };
  header("directory", 0);
  RuntimeScope rs;
  auto f = cdx::CdxFile::open(path, true);
  auto& pages = f->pages();
  auto rootSites = [&](const std::string& what, cdx::Tree& t) {
    uint32_t root = t.header().root;
    if (root == cdx::kNone || root + 512 > b.size()) return;
    cdx::Node& n = pages.node(root, t.keyLength(), t.fill());
    pageSites(what + " root page", root, n.leaf, s);
    if (!n.leaf && n.count() > 0) {
      uint32_t kid = n.kid(0);
      cdx::Node& k = pages.node(kid, t.keyLength(), t.fill());
      pageSites(what + " first child page", kid, k.leaf, s);
      add(s, ".cdx", root + 12 + size_t(t.keyLength()) + 4 + 3, what + " root's first child pointer", 0x02);
    }
  };
  rootSites("directory", f->directory());
  for (const auto& name : f->tagsInOrder()) {
    cdx::Tree* t = f->tag(name);
    header("tag " + name, t->headerOffset());
    rootSites("tag " + name, *t);
  }
  uint32_t freeHead = le32(b, 4);
  if (freeHead != 0 && freeHead != cdx::kNone && freeHead + 4 <= b.size())
    add(s, ".cdx", freeHead + 1, "free page's next link", 0x02);
}

// What a child reports back through its pipe, one field a line.
struct Outcome {
  bool finished = false;
  bool noticed = false;      // the walk reported damage
  std::string damage;        // its first line
  std::string write;         // "written", "refused: ...", "CHANGED WHEN REFUSED: ...", ...
  bool damagedAfter = false; // a walk after an accepted write found damage the first walk did not
};

std::string join(const std::vector<std::string>& v) { return v.empty() ? "" : v.front(); }

// The write a user would make next: record 1 changed (a character field and
// a memo), then a record appended. Each step that is refused must leave the
// files as they were before it.
std::string attemptWrite(const std::string& dbf, const std::vector<std::string>& files) {
  auto before = fuzz::snapshot(files);
  auto refused = [&](const std::string& why) {
    if (fuzz::snapshot(files) != before) return "CHANGED WHEN REFUSED: " + why;
    return "refused: " + why;
  };
  cdx::registerStructuralIndexes();
  dbf::Outcome out;
  std::unique_ptr<dbf::Table> t;
  try {
    t = dbf::Table::tryOpen(dbf, dbf::OpenMode::Shared, out);
  } catch (const std::exception& e) {
    return refused(std::string("open threw ") + e.what());
  }
  if (!t) {
    if (fuzz::snapshot(files) != before) return "CHANGED BY A REFUSED OPEN: error " + std::to_string(out.error);
    return "refused: open: error " + std::to_string(out.error);
  }
  std::string step = "change of record 1";
  try {
    int text = -1, memo = -1;
    for (int i = 0; i < t->fieldCount(); ++i) {
      const auto& fd = t->fields()[size_t(i)];
      if (text < 0 && fd.type == 'C' && !fd.binary && fd.width >= 4) text = i;
      if (memo < 0 && fd.type == 'M' && !fd.binary) memo = i;
    }
    dbf::Record rec;
    if (!t->tryRead(1, rec)) return refused("record 1 cannot be read");
    if (text >= 0) rec.set(text, Value::character("FLIP"));
    if (memo >= 0) rec.set(memo, Value::memo(std::string(300, 'm')));
    if (!t->rlock(1)) return refused("record lock");
    t->write(rec);
    t->unlockAll();
    before = fuzz::snapshot(files);
    step = "append";
    if (!t->flock()) return refused("file lock");
    // A record of its own: record 1's bytes would share its memo block.
    dbf::Record add = t->blank();
    if (text >= 0) add.set(text, Value::character("FLIP"));
    if (memo >= 0) add.set(memo, Value::memo(std::string(300, 'm')));
    t->append(add);
    t->unlockAll();
    t->close();
    for (const auto& f : files) {
      std::error_code ec;
      auto size = fs::file_size(f, ec);
      if (!ec && size > (uintmax_t(1) << 30))
        return "written; " + fs::path(f).filename().string() + " grew to " + std::to_string(size) + " bytes";
    }
  } catch (const std::exception& e) {
    try {
      t->close();
    } catch (const std::exception&) {
    }
    t.reset();
    return refused(step + ": " + e.what());
  }
  return "written";
}

// The child's work: walk, then write, then walk again. Returns the report lines.
std::string runCase(const std::string& dbf, const std::vector<std::string>& files) {
  RuntimeScope rs;
  fuzz::WalkReport first = fuzz::walkTable(dbf);
  std::string w = attemptWrite(dbf, files);
  bool after = false;
  if (w == "written" && !first.damaged()) after = fuzz::walkTable(dbf).damaged();
  std::string line = first.damaged() ? "1" : "0";
  line += "\n" + join(first.damage) + "\n" + w + "\n" + (after ? "1" : "0") + "\n";
  return line;
}

// Runs one case in a child process: a crash, a sanitizer report or a case
// that outlives its time ends the child without the report.
Outcome inChild(const std::string& dbf, const std::vector<std::string>& files, std::string* failure) {
  int p[2];
  if (::pipe(p) != 0) std::abort();
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(p[0]);
    ::alarm(kCaseSeconds);
    std::string report = runCase(dbf, files) + "end\n";
    (void)!::write(p[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(p[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
  ::close(p[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  Outcome o;
  std::vector<std::string> lines;
  for (size_t at = 0; at < got.size();) {
    size_t nl = got.find('\n', at);
    if (nl == std::string::npos) break;
    lines.push_back(got.substr(at, nl - at));
    at = nl + 1;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || lines.size() != 5 || lines[4] != "end") {
    if (WIFSIGNALED(status))
      *failure = WTERMSIG(status) == SIGALRM ? "did not end within " + std::to_string(kCaseSeconds) + " s"
                                            : "killed by signal " + std::to_string(WTERMSIG(status));
    else
      *failure = "ended with status " + std::to_string(WEXITSTATUS(status)) + " (crash or sanitizer report)";
    return o;
  }
  o.finished = true;
  o.noticed = lines[0] == "1";
  o.damage = lines[1];
  o.write = lines[2];
  o.damagedAfter = lines[3] == "1";
  return o;
}

// The broader damage: per site a run of 16 zero bytes, the page holding it
// zeroed (an index), and the file cut there and a little after.
std::vector<Site> broaden(const std::vector<Site>& sites, const std::string& bytes) {
  std::vector<Site> out;
  std::set<size_t> pages, cuts;
  for (const Site& s : sites) {
    Site z = s;
    z.zeroed = 16;
    out.push_back(z);
    if (s.ext == ".cdx" && pages.insert(s.pos / 512).second) {
      Site p = s;
      p.pos = s.pos / 512 * 512;
      p.zeroed = 512;
      p.what = "page at " + std::to_string(p.pos) + " zeroed";
      out.push_back(p);
    }
  }
  for (size_t at : {size_t(0), size_t(31), size_t(32), bytes.size() / 4, bytes.size() / 2, bytes.size() - 513,
                    bytes.size() - 1})
    cuts.insert(at);
  for (const Site& s : sites) cuts.insert(s.pos);
  size_t n = 0;
  for (size_t at : cuts) {
    if (at >= bytes.size() || (++n > 40 && at % 7 != 0)) continue;
    Site c{sites.front().ext, at, 0, "cut at " + std::to_string(at)};
    c.cut = true;
    out.push_back(c);
  }
  return out;
}

// The kind of damage a walk's first line names, its numbers left out.
std::string kindOfDamage(const std::string& line) {
  std::string k;
  for (char c : line.substr(0, 90)) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      if (k.empty() || k.back() != '#') k += '#';
    } else {
      k += c;
    }
  }
  return k;
}

class FlipSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(xbtest::fixtureDir() + "/vfp_types.dbf")) GTEST_SKIP() << "no reference fixtures beside the checkout";
  }

  // Sweeps the sites of one file kind of a fixture table. `broad`: instead of
  // flipped bytes, runs of zeros from each site, whole pages zeroed and the
  // file cut at several lengths; writes into files the walk found damaged
  // are counted by the kind of damage, and listed, not failed.
  void sweep(const std::string& stem, const std::vector<std::string>& exts, const std::string& kind, bool broad = false) {
    xbtest::TempDir d("flipsweep");
    std::map<std::string, std::string> pristine;
    for (const auto& e : exts) pristine[e] = xbtest::readFile(xbtest::fixtureDir() + "/" + stem + e);
    std::vector<Site> sites;
    if (kind == ".dbf") dbfSites(pristine[".dbf"], sites);
    if (kind == ".fpt") fptSites(pristine[".fpt"], sites);
    if (kind == ".cdx") {
      std::string copy = d / ("pristine.cdx");
      xbtest::writeFile(copy, pristine[".cdx"]);
      cdxSites(copy, pristine[".cdx"], sites);
    }
    ASSERT_FALSE(sites.empty());
    if (broad) sites = broaden(sites, pristine[kind]);
    // The pristine copy first: it must read as sound, or the sweep says nothing.
    std::vector<std::string> files;
    for (const auto& e : exts) files.push_back(d / ("t" + e));
    for (size_t i = 0; i < exts.size(); ++i) xbtest::writeFile(files[i], pristine[exts[i]]);
    std::string failure;
    Outcome clean = inChild(files[0], files, &failure);
    ASSERT_TRUE(clean.finished) << failure;
    ASSERT_FALSE(clean.noticed) << clean.damage;
    ASSERT_EQ(clean.write, "written");

    std::set<std::pair<size_t, uint8_t>> seen;
    size_t cases = 0;
    std::map<std::string, std::vector<std::string>> findings, written;
    for (const Site& s : sites) {
      const uint8_t tag = s.cut ? 0 : s.zeroed ? uint8_t(1 + std::min<size_t>(s.zeroed, 254)) : s.mask;
      if (s.pos >= pristine[s.ext].size() || !seen.insert({s.pos, tag}).second) continue;
      ++cases;
      for (size_t i = 0; i < exts.size(); ++i) {
        std::string bytes = pristine[exts[i]];
        if (exts[i] == s.ext) damage(s, bytes);
        xbtest::writeFile(files[i], bytes);
      }
      std::string how = s.cut ? " cut" : s.zeroed ? " zero " + std::to_string(s.zeroed) : " ^" + std::to_string(s.mask);
      std::string where = stem + s.ext + " @" + std::to_string(s.pos) + how + " (" + s.what + ")";
      Outcome o = inChild(files[0], files, &failure);
      if (!o.finished) {
        ADD_FAILURE() << where << ": " << failure;
        continue;
      }
      EXPECT_EQ(o.write.rfind("CHANGED BY A REFUSED OPEN", 0), std::string::npos) << where << ": " << o.write;
      if (o.write.rfind("CHANGED WHEN REFUSED", 0) == 0)
        findings["a refused write left the files changed"].push_back(where + ": " + o.write.substr(22));
      else if (o.write.rfind("written; ", 0) == 0)
        findings["a write made a file huge"].push_back(where + ": " + o.write.substr(9));
      if (broad) {
        if (o.noticed && o.write.rfind("written", 0) == 0) written[kindOfDamage(o.damage)].push_back(where + ": " + o.damage);
        continue;
      }
      if (!s.structural) continue;
      if (!o.noticed && o.damagedAfter)
        findings["read as sound, damaged after a write"].push_back(where);
      else if (!o.noticed && o.write.rfind("written", 0) != 0)
        findings["read as sound, but the write was refused"].push_back(where + ": " + o.write);
      else if (o.noticed && o.write.rfind("written", 0) == 0)
        findings["written although the walk reported damage"].push_back(where + ": " + o.damage);
    }
    // What the engine's damage checks miss is listed and fails; XB_SWEEP_STRICT=0 only lists it.
    bool strict = !std::getenv("XB_SWEEP_STRICT") || std::string(std::getenv("XB_SWEEP_STRICT")) != "0";
    std::cout << stem << kind << (broad ? " (broad)" : "") << ": " << cases << " cases\n";
    size_t throughDamage = 0;
    for (const auto& [k, list] : written) throughDamage += list.size();
    if (broad) std::cout << "  written although the walk reported damage: " << throughDamage << "\n";
    for (const auto& [k, list] : written) {
      std::cout << "    " << k << ": " << list.size() << "\n";
      for (size_t i = 0; i < list.size() && i < 3; ++i) std::cout << "      " << list[i] << "\n";
    }
    for (const auto& [kindOf, list] : findings) {
      std::cout << "  " << kindOf << ": " << list.size() << "\n";
      for (const auto& line : list) {
        std::cout << "    " << line << "\n";
        if (strict) ADD_FAILURE() << kindOf << ": " << line;
      }
    }
  }
};

TEST_F(FlipSweep, FoxBaseHeaderAndRecords) { sweep("foxbase", {".dbf"}, ".dbf"); }
TEST_F(FlipSweep, FoxPro2HeaderAndRecords) { sweep("fox2", {".dbf", ".fpt", ".cdx"}, ".dbf"); }
TEST_F(FlipSweep, FoxPro2Memo) { sweep("fox2", {".dbf", ".fpt", ".cdx"}, ".fpt"); }
TEST_F(FlipSweep, FoxPro2Index) { sweep("fox2", {".dbf", ".fpt", ".cdx"}, ".cdx"); }
TEST_F(FlipSweep, VfpHeaderAndRecords) { sweep("vfp_types", {".dbf", ".fpt", ".cdx"}, ".dbf"); }
TEST_F(FlipSweep, VfpMemo) { sweep("vfp_types", {".dbf", ".fpt", ".cdx"}, ".fpt"); }
TEST_F(FlipSweep, VfpIndex) { sweep("vfp_types", {".dbf", ".fpt", ".cdx"}, ".cdx"); }

// The broader sweep: only what crashes, hangs or changes files a refused
// write should have left fails; writes through damage are counted and listed.
TEST_F(FlipSweep, BroadDamageFoxBase) { sweep("foxbase", {".dbf"}, ".dbf", true); }
TEST_F(FlipSweep, BroadDamageFoxPro2) {
  for (const char* k : {".dbf", ".fpt", ".cdx"}) sweep("fox2", {".dbf", ".fpt", ".cdx"}, k, true);
}
TEST_F(FlipSweep, BroadDamageVfp) {
  for (const char* k : {".dbf", ".fpt", ".cdx"}) sweep("vfp_types", {".dbf", ".fpt", ".cdx"}, k, true);
}

}  // namespace
