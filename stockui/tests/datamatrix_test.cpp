// The Data Matrix picture read back by an independent decoder: the text
// written into "skuska.bmp" of the current folder comes back, a call without
// a text encodes the previous one again, tilde sequences become the bytes
// they stand for, and a picture that cannot be written is reported.
#include <gtest/gtest.h>

#include <dmtx.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "stockui/datamatrix.h"
#include "stockui/display.h"
#include "xbase/testing/firm_folder.h"

namespace {

using namespace trav;
using xb::Value;

struct Bmp {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;  // top row first
};

uint32_t le(const std::string& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | uint8_t(b[at + size_t(i)]);
  return v;
}

// A 24-bit uncompressed BMP as the file holds it.
Bmp readBmp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  const std::string b = all.str();
  Bmp out;
  if (b.size() < 54 || b.compare(0, 2, "BM") != 0 || le(b, 28, 2) != 24 || le(b, 30, 4) != 0) return out;
  const uint32_t data = le(b, 10, 4);
  const int w = int(le(b, 18, 4)), h = int(int32_t(le(b, 22, 4)));
  const bool bottomUp = h > 0;
  const int rows = bottomUp ? h : -h;
  const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
  if (b.size() < data + stride * size_t(rows)) return out;
  out.width = w, out.height = rows;
  out.rgb.resize(size_t(w) * size_t(rows) * 3);
  for (int y = 0; y < rows; ++y) {
    const size_t src = data + stride * size_t(bottomUp ? rows - 1 - y : y);
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k)  // stored blue, green, red
        out.rgb[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(k)] = uint8_t(b[src + size_t(x) * 3 + size_t(2 - k)]);
  }
  return out;
}

// What the decoder reads from the picture; "<none>" when it finds no symbol.
std::string decode(Bmp& img) {
  std::string text = "<none>";
  DmtxImage* im = dmtxImageCreate(img.rgb.data(), img.width, img.height, DmtxPack24bppRGB);
  if (!im) return text;
  DmtxDecode* dec = dmtxDecodeCreate(im, 1);
  DmtxTime until = dmtxTimeAdd(dmtxTimeNow(), 10000);
  if (DmtxRegion* reg = dmtxRegionFindNext(dec, &until)) {
    if (DmtxMessage* msg = dmtxDecodeMatrixRegion(dec, reg, DmtxUndefined)) {
      text.assign(reinterpret_cast<const char*>(msg->output), msg->outputIdx);
      dmtxMessageDestroy(&msg);
    }
    dmtxRegionDestroy(&reg);
  }
  dmtxDecodeDestroy(&dec);
  dmtxImageDestroy(&im);
  return text;
}

std::string decodeFile(const std::string& path) {
  Bmp b = readBmp(path);
  if (b.width == 0) return "<not a 24-bit BMP>";
  return decode(b);
}

TEST(DataMatrix, TheTextComesBackFromSkuskaBmpAndACallWithoutTextRepeatsIt) {
  xbtest::FirmFolder f("dmtx");
  f.start();
  auto d = std::make_shared<datamatrix>();
  EXPECT_EQ(d->cbmpsubor, "skuska.bmp");
  const std::string file = f.path("skuska.bmp");
  ASSERT_TRUE(d->vytvorqrcode(Value::character("ABC-123"))) << d->cerror;
  EXPECT_EQ(d->ctextstring, "ABC-123");
  ASSERT_TRUE(std::filesystem::exists(file));
  Bmp b = readBmp(file);
  EXPECT_EQ(b.width, 100);
  EXPECT_EQ(b.height, 100);
  EXPECT_EQ(decode(b), "ABC-123");
  EXPECT_EQ(d->DMCtrl.Picture, file);
  // Without an argument (or with one that is not text) the previous text again.
  for (const Value& again : {Value(), Value::number(5)}) {
    std::filesystem::remove(file);
    ASSERT_TRUE(d->vytvorqrcode(again)) << d->cerror;
    EXPECT_EQ(decodeFile(file), "ABC-123");
  }
  // Nothing is left beside the picture.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(f.path("")))
    if (e.path().extension() == ".bmp" || e.path().string().find(".tmp") != std::string::npos) ++files;
  EXPECT_EQ(files, 1);
}

TEST(DataMatrix, TildeSequencesLongTextsAndAnotherFile) {
  xbtest::FirmFolder f("dmtx2");
  f.start();
  struct Case {
    std::string text, carried;
  };
  const std::string longText(150, 'K');
  for (const Case& c : {Case{"A~d066C", "ABC"}, Case{"50~~%", "50~%"}, Case{"~d999 ~x ~", "~d999 ~x ~"},
                        Case{"Žltá 4.5", "Žltá 4.5"}, Case{longText, longText}}) {
    EXPECT_EQ(datamatrixBytes(c.text), c.carried) << c.text;
    auto d = std::make_shared<datamatrix>();
    d->cbmpsubor = "kody/ean.bmp";
    std::filesystem::create_directories(f.path("kody"));
    ASSERT_TRUE(d->vytvorqrcode(Value::character(c.text))) << d->cerror;
    EXPECT_EQ(decodeFile(f.path("kody/ean.bmp")), c.carried) << c.text;
  }
  EXPECT_FALSE(std::filesystem::exists(f.path("skuska.bmp")));
  // A folder that is not there, and an empty text: reported, nothing written.
  auto d = std::make_shared<datamatrix>();
  d->cbmpsubor = "nie/je/tu.bmp";
  EXPECT_FALSE(d->vytvorqrcode(Value::character("ABC-123")));
  EXPECT_FALSE(d->cerror.empty());
  EXPECT_FALSE(std::filesystem::exists(f.path("nie")));
  auto e = std::make_shared<datamatrix>();
  EXPECT_FALSE(e->vytvorqrcode());
  EXPECT_FALSE(e->cerror.empty());
  EXPECT_FALSE(std::filesystem::exists(f.path("skuska.bmp")));
}

TEST(DataMatrix, MadeByNameItsMethodTakesTheTextOrNone) {
  xbtest::FirmFolder f("dmtx3");
  f.start();
  registerStockUi();
  std::shared_ptr<xb::Object> o = xb::createObject("datamatrix");
  ASSERT_NE(dynamic_cast<datamatrix*>(o.get()), nullptr);
  o->set("cbmpsubor", Value::character("kod.bmp"));
  EXPECT_TRUE(o->call("vytvorqrcode", {Value::character("ABC-123")}).asBool());
  EXPECT_EQ(decodeFile(f.path("kod.bmp")), "ABC-123");
  std::filesystem::remove(f.path("kod.bmp"));
  EXPECT_TRUE(o->call("vytvorqrcode", {}).asBool());
  EXPECT_EQ(decodeFile(f.path("kod.bmp")), "ABC-123");
  EXPECT_EQ(o->get("ctextstring").str(), "ABC-123");
}

}  // namespace
