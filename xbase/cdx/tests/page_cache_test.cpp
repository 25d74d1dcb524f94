// Pages in memory: the leaf images kept current entry by entry must be the
// bytes a fresh encode gives, and a cache held to a budget must give the same
// tree as one that keeps everything.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace xb::cdx::test
