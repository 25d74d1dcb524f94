// Pages in memory: the leaf images kept current entry by entry must be the
// bytes a fresh encode gives, and a cache held to a budget must give the same
// tree as one that keeps everything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>

#include "xbase/cdx/cdx_file.h"
#include "xbase/cdx/tests/test_util.h"

namespace xb::cdx::test {
namespace {

// Keys with long shared prefixes, fill bytes at the end and duplicates, so
// that shared-prefix and fill counts change with every neighbour.
std::string randomKey(std::mt19937& rng, int kl, char fill) {
  static const char* stems[] = {"", "A", "AB", "ABC", "ABD", "ABCDEFGH", "ZZ"};
  std::string k = stems[rng() % 7];
  int extra = int(rng() % 4);
  for (int i = 0; i < extra; ++i) k.push_back(char('A' + rng() % 3));
  if (int(k.size()) > kl) k.resize(size_t(kl));
  k.resize(size_t(kl), fill);
  return k;
}

// Every leaf of the tree with an image holds the bytes encode() gives.
int imagesChecked = 0;
void expectImagesCanonical(PageFile& pf, Tree& t) {
  for (Pos p = t.first(); p.valid();) {
    Node* n = pf.cached(p.leaf);
    ASSERT_NE(n, nullptr);
    if (n->image) {
      uint8_t fresh[kPageSize];
      ASSERT_TRUE(leaf::encode(*n, n->keyLength, n->fill, fresh));
      uint8_t img[kPageSize];
      std::memcpy(img, n->image.get(), kPageSize);
      std::memcpy(img, fresh, 12);  // attributes and links are set at flush
      ASSERT_EQ(std::memcmp(img, fresh, kPageSize), 0) << "leaf " << p.leaf << " with " << n->count() << " keys";
      ++imagesChecked;
    }
    uint32_t right = n->right;
    if (right == kNone) break;
    p = Pos{right, 0};
  }
}

TEST(CdxPageImage, IncrementalLeafImagesEqualAFreshEncodeAndReadBack) {
  struct Case {
    int keyLength;
    Fill fill;
    uint32_t maxRec;  // crosses entry widths of 3, 4 and 5 bytes
  };
  for (const Case& c : {Case{4, Fill::Zero, 300}, Case{10, Fill::Blank, 70000}, Case{40, Fill::Blank, 1u << 22}}) {
    SCOPED_TRACE(c.keyLength);
    Scratch s;
    std::mt19937 rng(uint32_t(c.keyLength));
    std::set<std::pair<std::string, uint32_t>> model;
    {
      auto f = CdxFile::create(s.path("t.cdx"));
      f->pages().setKeepImages(true);
      TagDef d;
      d.name = "T";
      d.keyLength = uint16_t(c.keyLength);
      d.fill = c.fill;
      Tree& t = f->addTag(d);
      for (int op = 0; op < 6000; ++op) {
        if (model.empty() || rng() % 3 != 0) {
          std::string k = randomKey(rng, c.keyLength, char(c.fill));
          uint32_t r = 1 + rng() % c.maxRec;
          if (t.insert(k, r)) model.insert({k, r});
        } else {
          auto it = model.begin();
          std::advance(it, long(rng() % model.size()));
          ASSERT_TRUE(t.remove(it->first, it->second));
          model.erase(it);
        }
        if (op % 500 == 0) {
          expectImagesCanonical(f->pages(), t);
          f->flush();  // images become the pages written, then change on
        }
      }
      imagesChecked = 0;
      expectImagesCanonical(f->pages(), t);
      EXPECT_GT(imagesChecked, 0);
      f->flush();
    }
    auto f = CdxFile::open(s.path("t.cdx"), true);
    f->tag("T")->setFill(c.fill);  // the fill is the caller's knowledge, not the file's
    auto got = f->tag("T")->entries();
    ASSERT_EQ(got.size(), model.size());
    size_t i = 0;
    for (auto& e : model) {
      ASSERT_EQ(got[i].first, e.first);
      ASSERT_EQ(got[i].second, e.second);
      ++i;
    }
  }
}


// A search in the encoded page finds the index a search of the decoded
// entries finds, with the neighbouring keys and record number, for every
// kind of target: present, absent, a prefix, before the first, past the last.
TEST(CdxPageImage, SearchInTheEncodedLeafAgreesWithTheDecodedEntries) {
  for (int kl : {4, 10, 40}) {
    SCOPED_TRACE(kl);
    std::mt19937 rng(uint32_t(kl) * 7);
    for (int round = 0; round < 40; ++round) {
      std::set<std::pair<std::string, uint32_t>> es;
      while (es.size() < size_t(5 + rng() % 40)) es.insert({randomKey(rng, kl, ' '), 1 + uint32_t(rng() % 90000)});
      Node n;
      n.keyLength = uint16_t(kl);
      for (auto& [k, r] : es) n.push(k.data(), r);
      uint8_t page[kPageSize];
      if (!leaf::encode(n, kl, Fill::Blank, page)) continue;
      for (int probe = 0; probe < 60; ++probe) {
        std::string target = probe % 3 == 0 ? std::next(es.begin(), long(rng() % es.size()))->first : randomKey(rng, kl, ' ');
        if (probe % 5 == 0) target.resize(size_t(1 + rng() % kl));  // a prefix
        uint32_t rec = uint32_t(rng() % 90000);
        for (int mode = 0; mode < 4; ++mode) {
          bool withRec = mode & 1, upper = mode & 2;
          int want = 0;
          while (want < n.count()) {
            int c = std::memcmp(n.key(want), target.data(), target.size());
            if (c == 0 && withRec) c = n.rec(want) < rec ? -1 : n.rec(want) > rec ? 1 : 0;
            if (!(upper ? c <= 0 : c < 0)) break;
            ++want;
          }
          char prev[256], cur[256];
          uint32_t curRec = 0;
          int got = leaf::search(page, kl, Fill::Blank, target, rec, withRec, upper, prev, cur, &curRec);
          ASSERT_EQ(got, want) << "target '" << target << "' mode " << mode;
          if (got > 0) EXPECT_EQ(std::string(prev, size_t(kl)), std::string(n.key(got - 1), size_t(kl)));
          if (got < n.count()) {
            EXPECT_EQ(std::string(cur, size_t(kl)), std::string(n.key(got), size_t(kl)));
            EXPECT_EQ(curRec, n.rec(got));
          }
        }
      }
    }
  }
}

// A cache far smaller than the tree: leaves are packed into their images,
// dropped, read back packed and changed in place. The tree must stay the
// model's, packed leaves that a flush will write must hold a fresh encode's
// bytes, and the file read back must give the same entries.
TEST(CdxPageImage, PackedLeavesUnderATinyBudgetKeepTheTreeAndTheFile) {
  for (bool keepImages : {false, true}) {
    SCOPED_TRACE(keepImages);
    Scratch s;
    std::mt19937 rng(keepImages ? 5u : 3u);
    std::set<std::pair<std::string, uint32_t>> model;
    size_t packedSeen = 0;
    {
      auto f = CdxFile::create(s.path("t.cdx"));
      f->pages().setKeepImages(keepImages);
      f->pages().setBudget(64 * 1024);
      TagDef d;
      d.name = "T";
      d.keyLength = 12;
      Tree& t = f->addTag(d);
      for (int op = 0; op < 20000; ++op) {
        if (model.empty() || rng() % 5 != 0) {
          std::string k = randomKey(rng, 12, ' ');
          uint32_t r = 1 + uint32_t(rng() % 200000);
          ASSERT_EQ(t.insert(k, r), model.insert({k, r}).second) << op;
        } else {
          auto it = model.begin();
          std::advance(it, long(rng() % model.size()));
          ASSERT_TRUE(t.remove(it->first, it->second));
          model.erase(it);
        }
        f->pages().settle();
        if (op % 2000 == 1999) {
          // Packed leaves' images against their decoded entries.
          for (uint32_t off = 1024; off < f->pages().fileSize(); off += kPageSize) {
            Node* n = f->pages().cached(off);
            if (!n || !n->packed) continue;
            ++packedSeen;
            Node copy;
            leaf::decode(n->image.get(), n->keyLength, n->fill, copy);
            uint8_t fresh[kPageSize];
            ASSERT_TRUE(leaf::encode(copy, copy.keyLength, n->fill, fresh));
            ASSERT_EQ(std::memcmp(n->image.get() + 12, fresh + 12, kPageSize - 12), 0) << "leaf " << off;
          }
          auto it = std::next(model.begin(), long(rng() % model.size()));
          Pos p = t.find(it->first, it->second);
          ASSERT_TRUE(p.valid());
        }
      }
      f->flush();
    }
    EXPECT_GT(packedSeen, 0u);
    auto f = CdxFile::open(s.path("t.cdx"), true);
    auto got = f->tag("T")->entries();
    ASSERT_EQ(got.size(), model.size());
    size_t i = 0;
    for (auto& e : model) {
      ASSERT_EQ(got[i].first, e.first) << i;
      ASSERT_EQ(got[i].second, e.second) << i;
      ++i;
    }
  }
}

// Branch pages are searched on eight-byte key prefixes taken after the bytes
// all their entries share. Keys here share prefixes ending before, inside and
// after such a window, some are wholly equal (duplicates), and searches are
// given cut to every length, while inserts and removes keep changing what the
// branches share; under a tiny budget branches are also dropped and read back.
TEST(CdxBranchSearch, SeeksOnKeysWithLongSharedPrefixesAgreeWithAModel) {
  const int kl = 40;
  auto makeKey = [&](std::mt19937& rng) {
    static const char* stems[] = {"", "NAME ", "NAME 12", "NAME 1234567", "NAME 123456789012345",
                                  "NAME 1234567890123456789012345678901234"};
    std::string k = stems[rng() % 6];
    int extra = int(rng() % 4);
    for (int i = 0; i < extra; ++i) k.push_back("0AB\x01\xFF"[rng() % 5]);
    k.resize(size_t(kl), ' ');
    return k;
  };
  for (size_t budget : {size_t(32) << 20, size_t(64) << 10}) {
    SCOPED_TRACE(budget);
    Scratch s;
    std::mt19937 rng(uint32_t(budget % 1000) + 11);
    std::set<std::pair<std::string, uint32_t>> model;
    auto f = CdxFile::create(s.path("b.cdx"));
    f->pages().setBudget(budget);
    TagDef d;
    d.name = "B";
    d.keyLength = uint16_t(kl);
    Tree& t = f->addTag(d);
    auto expectAt = [&](Pos p, const std::pair<std::string, uint32_t>* want, const std::string& what) {
      if (!want) {
        EXPECT_FALSE(p.valid()) << what;
        return;
      }
      ASSERT_TRUE(p.valid()) << what;
      EXPECT_EQ(std::string(t.keyAt(p)), want->first) << what;
      EXPECT_EQ(t.recAt(p), want->second) << what;
    };
    for (int op = 0; op < 6000; ++op) {
      if (model.size() < 50 || rng() % 4 != 0) {
        std::string k = makeKey(rng);
        uint32_t r = 1 + uint32_t(rng() % 5000);
        ASSERT_EQ(t.insert(k, r), model.insert({k, r}).second) << op;
      } else {
        auto it = std::next(model.begin(), long(rng() % model.size()));
        ASSERT_TRUE(t.remove(it->first, it->second)) << op;
        model.erase(it);
      }
      f->pages().settle();
      if (op % 600 != 599) continue;
      std::vector<std::pair<std::string, uint32_t>> v(model.begin(), model.end());
      for (int probe = 0; probe < 150; ++probe) {
        std::string target = probe % 2 ? v[rng() % v.size()].first : makeKey(rng);
        target.resize(size_t(1 + rng() % kl));
        const size_t q = target.size();
        auto lo = std::partition_point(v.begin(), v.end(), [&](auto& e) { return e.first.compare(0, q, target) < 0; });
        auto hi = std::partition_point(v.begin(), v.end(), [&](auto& e) { return e.first.compare(0, q, target) <= 0; });
        std::string what = "op " + std::to_string(op) + " target '" + target + "'";
        expectAt(t.lowerBound(target), lo == v.end() ? nullptr : &*lo, "lower " + what);
        expectAt(t.upperBound(target), hi == v.end() ? nullptr : &*hi, "upper " + what);
        auto& e = v[rng() % v.size()];
        expectAt(t.find(e.first, e.second), &e, "find " + what);
        EXPECT_FALSE(t.find(e.first, e.second + 5000).valid()) << what;
      }
    }
    EXPECT_EQ(t.count(), model.size());
  }
}

}  // namespace
}  // namespace xb::cdx::test
