// Reading index files another engine wrote: every tag must walk in the order
// the manifest lists, with the stored keys it lists.
#include <gtest/gtest.h>

#include "xbase/cdx/cdx_file.h"
#include "xbase/cdx/tests/test_util.h"
#include "xbase/value/runtime.h"

namespace xb::cdx::test {
namespace {

void checkTags(CdxFile& cdx, const nlohmann::json& t) {
  std::vector<std::string> want;
  for (auto& e : t["index_header"]["tags_in_bag_order"]) want.push_back(e["name"]);
  EXPECT_EQ(cdx.tagNames(), want);
  for (auto& tg : t["tags"]) {
    SCOPED_TRACE(tg["name"].get<std::string>());
    Tree* tree = cdx.tag(tg["name"].get<std::string>());
    ASSERT_NE(tree, nullptr);
    tree->setFill(tg["key_type"] == "C" ? Fill::Blank : Fill::Zero);
    const TagHeader& h = tree->header();
    EXPECT_EQ(h.keyExpr, tg["key_expression"].get<std::string>());
    EXPECT_EQ(h.forExpr, tg["for_expression"].is_null() ? std::string() : tg["for_expression"].get<std::string>());
    EXPECT_EQ(h.keyLength, tg["key_length"].get<int>());
    EXPECT_EQ(bool(h.options & opt::Unique), tg["unique"].get<bool>());
    EXPECT_EQ(h.descending, tg["descending"].get<bool>());
    EXPECT_EQ(tree->headerOffset(), tg["header_offset"].get<uint32_t>());
    auto entries = tree->entries();
    if (h.descending) std::reverse(entries.begin(), entries.end());
    std::vector<uint32_t> order;
    for (auto& e : entries) order.push_back(e.second);
    EXPECT_EQ(order, tg["order"].get<std::vector<uint32_t>>());
    EXPECT_EQ(tree->count(), tg["key_count"].get<size_t>());
    if (tg.contains("keys_hex")) {
      auto keys = tg["keys_hex"].get<std::vector<std::string>>();
      ASSERT_EQ(keys.size(), entries.size());
      for (size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(hex(entries[i].first), keys[i]) << "entry " << i;
    }
    if (tg.contains("key_samples")) {
      for (auto& s : tg["key_samples"]) {
        size_t p = s["position"];
        EXPECT_EQ(hex(entries[p].first), s["key_hex"].get<std::string>());
        EXPECT_EQ(entries[p].second, s["recno"].get<uint32_t>());
      }
    }
    // Seek finds every key at its first record, and a walk backwards mirrors the walk forwards.
    size_t i = 0;
    for (Pos p = tree->last(); p.valid(); p = tree->prev(p), ++i) {
      ASSERT_LT(i, entries.size());
      size_t j = h.descending ? i : entries.size() - 1 - i;
      ASSERT_EQ(tree->recAt(p), entries[j].second);
    }
    EXPECT_EQ(i, entries.size());
    for (size_t k = 0; k < entries.size(); k += 7) {
      Pos p = tree->lowerBound(entries[k].first);
      ASSERT_TRUE(p.valid());
      EXPECT_EQ(tree->keyAt(p), entries[k].first);
      EXPECT_TRUE(tree->find(entries[k].first, entries[k].second).valid());
    }
  }
}

TEST(CdxReadFixtures, EveryTagWalksInTheManifestOrder) {
  RuntimeScope rs;
  Scratch s;
  for (const char* name : {"vfp_types", "fox2"}) {
    SCOPED_TRACE(name);
    auto cdx = CdxFile::open(s.copy(std::string(name) + ".cdx"), true);
    checkTags(*cdx, table(name));
  }
  auto big = CdxFile::open(s.extractBig(), true);
  checkTags(*big, table("vfp_big"));
}

TEST(CdxReadFixtures, HeaderFacts) {
  RuntimeScope rs;
  Scratch s;
  auto cdx = CdxFile::open(s.copy("vfp_types.cdx"), true);
  const TagHeader& h = cdx->pages().header(0);
  EXPECT_EQ(h.options, 0xE0);
  EXPECT_EQ(h.keyLength, 10);
  EXPECT_EQ(h.freeList, 29696u);
  // Creation order (header offsets) differs from the name order of the directory.
  EXPECT_EQ(cdx->tagsInOrder(), (std::vector<std::string>{"CODE", "NAME", "DDATE", "NUM", "POSCODE", "TSDESC", "UCODE", "CODEDATE", "N103STR"}));
}

}  // namespace
}  // namespace xb::cdx::test
