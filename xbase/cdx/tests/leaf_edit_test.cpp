// A leaf page edited entry by entry (a shared writer's way) must hold the
// bytes a fresh encode of its keys gives: every entry of full and nearly full
// leaves removed and a key inserted at every place, with blank keys, keys
// that share long prefixes and keys whose shared prefix grows or shrinks when
// a neighbour goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>

#include "xbase/cdx/cdx_file.h"
#include "xbase/cdx/check.h"
#include "xbase/cdx/tests/test_util.h"

namespace xb::cdx::test {
namespace {

// Keys of two parts, as a compound key CODE+DTOS(DATE) has them: each part
// blank (fill) or not, so that a key's fill may be followed by more bytes in
// the key after it (a blank key before "      20240101", say).
std::string keyFrom(std::mt19937& rng, int kl, char fill) {
  static const char* stems[] = {"", "", "A", "AAAA", "AB", "ABCDEFGH", "ABCDEFGHIJ", "Z"};
  const int first = std::max(1, kl / 2);
  std::string k = stems[rng() % 8];
  int extra = int(rng() % 3);
  for (int i = 0; i < extra; ++i) k.push_back(char('A' + rng() % 3));
  if (int(k.size()) > first) k.resize(size_t(first));
  k.resize(size_t(first), fill);
  if (rng() % 3) {
    static const char* tails[] = {"2024", "20240101", "20240102", "1999", "9"};
    k += tails[rng() % 5];
  }
  if (int(k.size()) > kl) k.resize(size_t(kl));
  k.resize(size_t(kl), fill);
  return k;
}

// A leaf of sorted (key, record) entries filled until one more would not fit.
void fillLeaf(Node& n, std::mt19937& rng, int kl, Fill fill, uint32_t maxRec) {
  n.leaf = true;
  n.keyLength = uint16_t(kl);
  n.fill = fill;
  std::set<std::pair<std::string, uint32_t>> keys;
  Node probe;
  probe.leaf = true;
  probe.keyLength = uint16_t(kl);
  probe.fill = fill;
  for (int tries = 0; tries < 2000; ++tries) {
    auto e = std::make_pair(keyFrom(rng, kl, char(fill)), 1 + uint32_t(rng() % maxRec));
    if (!keys.insert(e).second) continue;
    probe.truncate(0);
    for (auto& k : keys) probe.push(k.first.data(), k.second);
    if (leaf::bytesNeeded(probe, kl, fill) > size_t(leaf::kSpace)) {
      keys.erase(e);
      if (rng() % 4 == 0) break;  // leaves with a few bytes left, and some with none
    }
  }
  n.truncate(0);
  for (auto& k : keys) n.push(k.first.data(), k.second);
}

void expectFresh(const Node& n, const std::string& what) {
  uint8_t fresh[kPageSize];
  ASSERT_TRUE(leaf::encode(n, n.keyLength, n.fill, fresh)) << what;
  ASSERT_EQ(std::memcmp(n.image.get(), fresh, kPageSize), 0) << what;
  Node back;
  back.offset = 1024;
  leaf::decode(n.image.get(), n.keyLength, n.fill, back);  // throws on an overlap of keys and entries
  ASSERT_EQ(back.count(), n.count()) << what;
}

TEST(CdxLeafEdit, RemovingAndInsertingGiveTheFreshEncode) {
  int removed = 0, inserted = 0, grown = 0;
  for (int kl : {4, 10, 12, 40}) {
    for (Fill fill : {Fill::Blank, Fill::Zero}) {
      for (uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed * 7919u + uint32_t(kl));
        const uint32_t maxRec = seed % 3 ? 200 : 70000;
        Node base;
        fillLeaf(base, rng, kl, fill, maxRec);
        const std::string what = "kl " + std::to_string(kl) + " fill " + std::to_string(int(fill)) + " seed " +
                                 std::to_string(seed);
        for (int i = 0; i < base.count(); ++i) {
          Node n;
          n.leaf = true;
          n.keyLength = base.keyLength;
          n.fill = fill;
          for (int j = 0; j < base.count(); ++j) n.push(base.key(j), base.rec(j));
          leaf::startImage(n);
          ASSERT_TRUE(n.image) << what;
          const bool lengthens = i + 1 < n.count() &&
                                 std::all_of(n.key(i), n.key(i) + kl, [&](char c) { return c == char(fill); });
          if (!leaf::imageRemove(n, i)) continue;  // the entry width changes: the caller encodes afresh
          n.erase(i);
          ++removed;
          if (lengthens) ++grown;
          expectFresh(n, what + " remove " + std::to_string(i));
          // And back in at the same place.
          if (leaf::imageInsert(n, i, base.key(i), base.rec(i))) {
            n.insert(i, base.key(i), base.rec(i));
            ++inserted;
            expectFresh(n, what + " insert " + std::to_string(i));
          }
        }
      }
    }
  }
  EXPECT_GT(removed, 1000);
  EXPECT_GT(inserted, 1000);
  EXPECT_GT(grown, 20);  // blank keys removed before a key that then stores more bytes
}

// The case the shared writer met: a full leaf whose first key is blank and
// whose next key starts with blanks; the removal makes that key store all
// its bytes, into the entry slot the table gives up.
TEST(CdxLeafEdit, RemovingABlankFirstKeyFromAFullLeaf) {
  const int kl = 4;
  int edited = 0;
  int tight = 0;
  for (int start = 0; start < 40; ++start) {
    Node n;
    n.leaf = true;
    n.keyLength = kl;
    n.fill = Fill::Blank;
    n.push("    ", 1);
    // Keys "  AB": two blanks shared with the blank key, the rest stored;
    // as many as the page holds, from a different first key each time, so
    // that the free bytes left differ.
    uint32_t r = 2;
    for (int k = start; k < 26 * 26; ++k) {
      char key[4] = {' ', ' ', char('A' + k / 26), char('A' + k % 26)};
      n.push(key, r++);
      if (leaf::bytesNeeded(n, kl, Fill::Blank) > size_t(leaf::kSpace)) {
        n.truncate(n.count() - 1);
        break;
      }
    }
    leaf::startImage(n);
    ASSERT_TRUE(n.image);
    const int freeBytes = n.image[12] | n.image[13] << 8;
    if (!leaf::imageRemove(n, 0)) continue;  // no room for the longer key: the caller splits
    n.erase(0);
    ++edited;
    tight += freeBytes < 2;  // the moved bytes reach the slot the table gives up
    expectFresh(n, "start " + std::to_string(start));
  }
  EXPECT_GT(edited, 3);
  EXPECT_GT(tight, 0);
}

// The same removal in the tree, from leaves a bulk build filled: where the
// next key's longer bytes no longer fit the page, the leaf splits (in both
// the kept-image and the plain way), and the file checks clean.
TEST(CdxLeafEdit, ARemovalThatLengthensTheNextKeySplitsAFullLeaf) {
  const int kl = 14;  // CODE C(6) + DTOS(DDATE)
  int splits = 0;
  for (bool images : {false, true}) {
    for (int n = 120; n < 200; ++n) {
      SCOPED_TRACE(std::to_string(n) + (images ? " images" : ""));
      Scratch s;
      auto f = CdxFile::create(s.path("t.cdx"));
      f->pages().setKeepImages(images);
      TagDef d;
      d.name = "CD";
      d.keyLength = kl;
      Tree& t = f->addTag(d);
      std::vector<std::pair<std::string, uint32_t>> keys{{std::string(kl, ' '), 1}};
      for (int i = 0; i < n; ++i) {
        char k[32];
        std::snprintf(k, sizeof k, "      2024%02d%02d", 1 + i / 28 % 12, 1 + i % 28);
        keys.emplace_back(k, uint32_t(i + 2));
      }
      t.build(keys);
      f->flush();
      const size_t leavesBefore = f->pages().pageCount();
      ASSERT_TRUE(t.remove(std::string(kl, ' '), 1));
      ASSERT_NO_THROW(f->flush());
      if (f->pages().pageCount() > leavesBefore) ++splits;
      CheckReport rep = checkFile(*f);
      ASSERT_TRUE(rep.ok()) << rep.problems.front();
      ASSERT_EQ(t.entries().size(), size_t(n));
    }
  }
  EXPECT_GT(splits, 0);
}

}  // namespace
}  // namespace xb::cdx::test
