// The PROPERTY memo encoding, byte for byte.
#include <gtest/gtest.h>

#include "xbase/dbc/properties.h"

using namespace xb::dbc;

namespace {
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(char(c));
  return s;
}
}  // namespace

TEST(Properties, EncodesTextLogicalAndNumberEntries) {
  Properties p;
  p.set(prop::Caption, PropValue::text("Doklad"));
  p.set(prop::KeyField, PropValue::boolean(true));
  p.set(prop::WhereType, PropValue::num(3));
  p.set(prop::FetchSize, PropValue::num(-1, 2));
  // Each entry: length of the whole entry (4 bytes, little-endian), flag 1,
  // id (2 bytes, big-endian), value. Text ends with a NUL; numbers are big-endian.
  std::string want = bytes({0x0E, 0, 0, 0, 0x01, 0x00, 0x38}) + "Doklad" + bytes({0x00}) +
                     bytes({0x08, 0, 0, 0, 0x01, 0x00, 0x26, 0x01}) +
                     bytes({0x0B, 0, 0, 0, 0x01, 0x00, 0x30, 0x00, 0x00, 0x00, 0x03}) +
                     bytes({0x09, 0, 0, 0, 0x01, 0x00, 0x25, 0xFF, 0xFF});
  EXPECT_EQ(p.encode(), want);

  Properties back = Properties::decode(want);
  EXPECT_FALSE(back.damaged());
  EXPECT_EQ(back.text(prop::Caption), "Doklad");
  EXPECT_EQ(back.logical(prop::KeyField), true);
  EXPECT_EQ(back.number(prop::WhereType), 3);
  EXPECT_EQ(back.number(prop::FetchSize), -1);
  EXPECT_EQ(back.encode(), want);
}

TEST(Properties, ReadsUnterminatedTextOneByteNumbersAndKeepsUnknownIds) {
  // Text without a terminator, a one-byte number, and id 0x0063 we do not know.
  std::string memo = bytes({0x0B, 0, 0, 0, 0x01, 0x00, 0x07}) + "abcd" +
                     bytes({0x08, 0, 0, 0, 0x01, 0x00, 0x29, 0x02}) +
                     bytes({0x0A, 0, 0, 0, 0x01, 0x00, 0x63, 0xDE, 0xAD, 0x00});
  Properties p = Properties::decode(memo);
  EXPECT_FALSE(p.damaged());
  EXPECT_EQ(p.text(prop::Comment), "abcd");
  EXPECT_EQ(p.number(prop::SourceType), 2);
  ASSERT_EQ(p.items().size(), 3u);
  EXPECT_EQ(p.items()[2].second.kind, PropKind::Raw);
  EXPECT_EQ(p.encode(), memo);  // written back exactly as read

  p.set(prop::Comment, PropValue::text("x"));  // replaced in place, order kept
  EXPECT_EQ(p.items()[0].first, prop::Comment);
  EXPECT_EQ(p.items().size(), 3u);
}

TEST(Properties, DamagedListsDecodeUpToTheDamage) {
  std::string good = bytes({0x08, 0, 0, 0, 0x01, 0x00, 0x26, 0x01});
  struct Case {
    const char* what;
    std::string tail;
  } cases[] = {
      {"length past the end", bytes({0x40, 0, 0, 0, 0x01, 0x00, 0x38, 'a'})},
      {"length below the entry head", bytes({0x03, 0, 0, 0, 0x01, 0x00, 0x38})},
      {"cut inside the head", bytes({0x08, 0, 0})},
  };
  for (const auto& c : cases) {
    Properties p = Properties::decode(good + c.tail);
    EXPECT_TRUE(p.damaged()) << c.what;
    EXPECT_EQ(p.items().size(), 1u) << c.what;
    EXPECT_EQ(p.logical(prop::KeyField), true) << c.what;
  }
}

TEST(Properties, NamesAndIdsAgree) {
  ASSERT_NE(propertyByName("caption"), nullptr);
  EXPECT_EQ(propertyByName("CAPTION")->id, 56);
  EXPECT_EQ(propertyByName("DefaultValue")->id, 11);
  EXPECT_EQ(propertyByName("PrimaryKey")->id, 20);
  EXPECT_EQ(propertyByName("SQL")->id, 42);
  EXPECT_EQ(propertyById(45)->kind, PropKind::Logical);
  EXPECT_EQ(propertyByName("NoSuchThing"), nullptr);
}
