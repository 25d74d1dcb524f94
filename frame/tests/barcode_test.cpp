#include "frame/barcode.h"

#include <gtest/gtest.h>
#include <qrencode.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "frame/getsystem.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

using namespace trav;
namespace fs = std::filesystem;

namespace {

struct TempDir {
  fs::path p;
  TempDir() {
    p = fs::temp_directory_path() / ("bctest_" + std::to_string(::getpid()));
    fs::create_directories(p);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(p, ec);
  }
  std::string operator/(const std::string& n) const { return (p / n).string(); }
};

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

uint32_t le32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}

// Reads a 24-bit BMP back into top-down RGB.
RasterImage readBmp(const std::string& path) {
  const std::string s = slurp(path);
  RasterImage img;
  if (s.size() < 54 || s.compare(0, 2, "BM") != 0 || uint8_t(s[28]) != 24) return img;
  img.width = int(le32(s, 18));
  img.height = int(le32(s, 22));
  const size_t off = le32(s, 10), stride = (size_t(img.width) * 3 + 3) & ~size_t(3);
  if (s.size() < off + stride * size_t(img.height)) return {};
  img.rgb.resize(size_t(img.width) * size_t(img.height) * 3);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      for (int c = 0; c < 3; ++c)
        img.rgb[(size_t(y) * size_t(img.width) + size_t(x)) * 3 + size_t(c)] =
            uint8_t(s[off + size_t(img.height - 1 - y) * stride + size_t(x) * 3 + size_t(2 - c)]);
  return img;
}

bool black(const RasterImage& img, int x, int y) { return img.rgb[(size_t(y) * size_t(img.width) + size_t(x)) * 3] < 128; }

// EAN-13 digits read off one pixel row: bar widths against the guard's module.
std::string decodeEan13(const RasterImage& img, int y) {
  std::vector<int> runs;
  int x = 0;
  while (x < img.width && !black(img, x, y)) ++x;
  while (x < img.width) {
    const bool b = black(img, x, y);
    int n = 0;
    while (x < img.width && black(img, x, y) == b) ++x, ++n;
    runs.push_back(n);
  }
  if (runs.size() < 59) return "bars:" + std::to_string(runs.size());
  const int m = runs[0];
  auto bits = [&](size_t from) {
    std::string w;
    for (size_t i = from; i < from + 4; ++i) w += char('0' + runs[i] / m);
    return w;
  };
  // widths of space,bar,space,bar (left) or bar,space,bar,space (right) per digit
  static const char* L[] = {"3211", "2221", "2122", "1411", "1132", "1231", "1114", "1312", "1213", "3112"};
  static const char* G[] = {"1123", "1222", "2212", "1141", "2311", "1321", "4111", "2131", "3121", "2113"};
  static const char* parity[] = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                                 "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"};
  std::string digits, par;
  for (int d = 0; d < 6; ++d) {
    const std::string w = bits(3 + size_t(d) * 4);
    for (int k = 0; k < 10; ++k) {
      if (w == L[k]) digits += char('0' + k), par += 'L';
      if (w == G[k]) digits += char('0' + k), par += 'G';
    }
  }
  for (int d = 0; d < 6; ++d) {
    const std::string w = bits(3 + 24 + 5 + size_t(d) * 4);
    for (int k = 0; k < 10; ++k)
      if (w == L[k]) digits += char('0' + k);
  }
  for (int k = 0; k < 10; ++k)
    if (par == parity[k]) return char('0' + k) + digits;
  return "parity:" + par + " " + digits;
}

}  // namespace

TEST(Barcode, QrImageMatchesTheEncoderInBmpAndPng) {
  xb::RuntimeScope scope;
  TempDir dir;
  qrcodeimages q;
  q.nsize = 3;
  q.nmargin = 2;
  const std::string text = "SPD*1.0*ACC:SK3112000000198742637541*AM:12.50*CC:EUR";
  ASSERT_EQ(q.imagefile(text, dir / "q.bmp"), dir / "q.bmp") << q.cerror;
  const RasterImage img = readBmp(dir / "q.bmp");
  std::unique_ptr<QRcode, decltype(&QRcode_free)> ref(
      QRcode_encodeData(int(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M),
      &QRcode_free);
  ASSERT_TRUE(ref);
  ASSERT_EQ(img.width, (ref->width + 4) * 3);
  ASSERT_EQ(img.height, img.width);
  int wrong = 0;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const int mx = x / 3 - 2, my = y / 3 - 2;
      const bool want = mx >= 0 && my >= 0 && mx < ref->width && my < ref->width && (ref->data[my * ref->width + mx] & 1);
      wrong += black(img, x, y) != want;
    }
  EXPECT_EQ(wrong, 0);

  // The PNG carries the same pixels; an independent reader checks chunks and CRCs.
  ASSERT_FALSE(q.imagefile(text, dir / "q.png").empty()) << q.cerror;
  const std::string script = dir / "rd.py";
  std::ofstream(script) << "import sys,zlib,struct\n"
                           "d=open(sys.argv[1],'rb').read()\n"
                           "assert d[:8]==b'\\x89PNG\\r\\n\\x1a\\n'\n"
                           "p=8;idat=b'';ihdr=None\n"
                           "while p<len(d):\n"
                           " n,=struct.unpack('>I',d[p:p+4]);t=d[p+4:p+8];c=d[p+8:p+8+n]\n"
                           " assert zlib.crc32(t+c)==struct.unpack('>I',d[p+8+n:p+12+n])[0]\n"
                           " if t==b'IHDR': ihdr=struct.unpack('>IIBBBBB',c)\n"
                           " if t==b'IDAT': idat+=c\n"
                           " p+=12+n\n"
                           "w,h,bd,ct=ihdr[:4];assert bd==8 and ct==2\n"
                           "r=zlib.decompress(idat);out=b''\n"
                           "for y in range(h):\n"
                           " row=r[y*(w*3+1):(y+1)*(w*3+1)];assert row[0]==0;out+=row[1:]\n"
                           "open(sys.argv[2],'wb').write(out)\n";
  const std::string raw = dir / "q.raw";
  ASSERT_EQ(std::system(("/usr/bin/python3 " + script + " " + dir / "q.png" + " " + raw).c_str()), 0);
  EXPECT_EQ(slurp(raw), std::string(img.rgb.begin(), img.rgb.end()));
}

TEST(Barcode, Ean13CarriesTheDigitsAndCheckDigit) {
  xb::RuntimeScope scope;
  TempDir dir;
  barcodeimages b;
  struct Case {
    std::string in, want;
  } cases[] = {{"400638133393", "4006381333931"}, {"8586000123458", "8586000123458"}, {"590123412345", "5901234123457"}};
  for (const auto& c : cases) {
    const std::string f = dir / (c.in + ".bmp");
    ASSERT_EQ(b.imagefile(c.in, "EAN13", f), f) << b.cerror;
    const RasterImage img = readBmp(f);
    ASSERT_GT(img.height, 4);
    EXPECT_EQ(decodeEan13(img, img.height / 4), c.want) << c.in;
  }
}

TEST(Barcode, BadInputFailsAndLeavesTheOldImage) {
  xb::RuntimeScope scope;
  TempDir dir;
  barcodeimages b;
  const std::string f = dir / "c.png";
  ASSERT_EQ(b.imagefile("TRAV-0042", "", f), f) << b.cerror;  // Code 128 by default
  const std::string good = slurp(f);
  ASSERT_GT(good.size(), 50u);
  const std::map<std::string, std::string> bad = {
      {"12345abc9012", "EAN13"}, {"12345", "EAN13"}, {"4006381333932", "EAN13"}, {"X", "ITF"}, {"", "CODE128"}};
  for (const auto& [text, type] : bad) {
    EXPECT_EQ(b.imagefile(text, type, f), "") << text << " " << type;
    EXPECT_FALSE(b.cerror.empty());
    EXPECT_EQ(slurp(f), good);
  }
  EXPECT_EQ(b.imagefile("123", "", dir / "c.gif"), "");
  EXPECT_FALSE(fs::exists(dir / "c.gif"));
  EXPECT_EQ(b.imagefile("123", "", dir / "missing/c.png"), "");
  // another text makes another image
  ASSERT_EQ(b.imagefile("TRAV-0043", "CODE128", f), f);
  EXPECT_NE(slurp(f), good);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.p), fs::directory_iterator()), 1);
}

TEST(Barcode, PublicObjectsRenderThroughTheirMethods) {
  xb::RuntimeScope scope;
  TempDir dir;
  createBarcodeObjects();
  auto& v = xb::vars();
  ASSERT_EQ(v.type("lofbc"), 'O');
  ASSERT_EQ(v.type("pofbc"), 'O');
  auto q = v.find("pofbc")->value.obj();
  const xb::Value r = q->call("imagefile", {xb::Value::character("TRAVKOM"), xb::Value::character(dir / "x.bmp")});
  EXPECT_EQ(r.str(), dir / "x.bmp");
  EXPECT_GT(readBmp(dir / "x.bmp").width, 20);
  auto l = v.find("lofbc")->value.obj();
  const xb::Value t = l->call("imagefile", {xb::Value::character("123456789012"), xb::Value::character("EAN13")});
  ASSERT_FALSE(t.str().empty());
  EXPECT_EQ(fs::path(t.str()).extension(), ".png");
  EXPECT_TRUE(fs::exists(t.str()));
  fs::remove(t.str());
  // present objects are kept
  createBarcodeObjects();
  EXPECT_EQ(v.find("pofbc")->value.obj(), q);
}
