#include "frame/barcode.h"

#include <qrencode.h>
#include <unistd.h>
#include <zint.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

namespace trav {

namespace {

std::string lower(std::string s) {
  for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
std::string upper(std::string s) {
  for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

void put16(std::string& o, uint32_t v) {
  o += char(v & 0xff);
  o += char((v >> 8) & 0xff);
}
void put32(std::string& o, uint32_t v) {
  put16(o, v & 0xffff);
  put16(o, v >> 16);
}
void put32be(std::string& o, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) o += char((v >> s) & 0xff);
}

std::string bmpBytes(const RasterImage& img) {
  const uint32_t stride = (uint32_t(img.width) * 3 + 3) & ~3u;
  const uint32_t dataSize = stride * uint32_t(img.height);
  std::string o;
  o += "BM";
  put32(o, 54 + dataSize);
  put32(o, 0);
  put32(o, 54);
  put32(o, 40);
  put32(o, uint32_t(img.width));
  put32(o, uint32_t(img.height));  // positive: rows stored bottom up
  put16(o, 1);
  put16(o, 24);
  put32(o, 0);
  put32(o, dataSize);
  put32(o, 2835);  // 72 dpi
  put32(o, 2835);
  put32(o, 0);
  put32(o, 0);
  for (int y = img.height - 1; y >= 0; --y) {
    const uint8_t* row = img.rgb.data() + size_t(y) * size_t(img.width) * 3;
    for (int x = 0; x < img.width; ++x) {
      o += char(row[x * 3 + 2]);  // BGR
      o += char(row[x * 3 + 1]);
      o += char(row[x * 3]);
    }
    o.append(stride - uint32_t(img.width) * 3, '\0');
  }
  return o;
}

uint32_t crc32(const std::string& s, size_t from) {
  static const auto table = [] {
    std::vector<uint32_t> t(256);
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xffffffffu;
  for (size_t i = from; i < s.size(); ++i) c = table[(c ^ uint8_t(s[i])) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

void chunk(std::string& o, const char* type, const std::string& data) {
  put32be(o, uint32_t(data.size()));
  const size_t start = o.size();
  o += type;
  o += data;
  put32be(o, crc32(o, start));
}

// Monochrome images are small; stored deflate blocks keep the writer free of
// a compression library.
std::string pngBytes(const RasterImage& img) {
  std::string raw;
  raw.reserve(size_t(img.height) * (size_t(img.width) * 3 + 1));
  for (int y = 0; y < img.height; ++y) {
    raw += '\0';  // filter: none
    raw.append(reinterpret_cast<const char*>(img.rgb.data()) + size_t(y) * size_t(img.width) * 3,
               size_t(img.width) * 3);
  }
  std::string z = "\x78\x01";
  size_t pos = 0;
  do {
    const size_t n = std::min<size_t>(65535, raw.size() - pos);
    z += char(pos + n == raw.size() ? 1 : 0);
    put16(z, uint32_t(n));
    put16(z, uint32_t(~n & 0xffff));
    z.append(raw, pos, n);
    pos += n;
  } while (pos < raw.size());
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  put32be(z, (b << 16) | a);

  std::string o = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put32be(ihdr, uint32_t(img.width));
  put32be(ihdr, uint32_t(img.height));
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  chunk(o, "IHDR", ihdr);
  chunk(o, "IDAT", z);
  chunk(o, "IEND", "");
  return o;
}

std::string tempImageName() {
  static std::atomic<unsigned> counter{0};
  std::error_code ec;
  auto dir = std::filesystem::temp_directory_path(ec);
  if (ec) dir = ".";
  return (dir / ("bc" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + ".png")).string();
}

}  // namespace

bool renderQr(const std::string& text, int pixels, int margin, const std::string& eclevel, RasterImage& out,
              std::string& err) {
  if (text.empty()) {
    err = "empty text";
    return false;
  }
  QRecLevel lv = QR_ECLEVEL_M;
  const std::string e = upper(eclevel);
  if (e == "L") lv = QR_ECLEVEL_L;
  else if (e == "Q") lv = QR_ECLEVEL_Q;
  else if (e == "H") lv = QR_ECLEVEL_H;
  else if (!e.empty() && e != "M") {
    err = "unknown error correction level " + eclevel;
    return false;
  }
  pixels = std::clamp(pixels, 1, 64);
  margin = std::clamp(margin, 0, 32);
  std::unique_ptr<QRcode, decltype(&QRcode_free)> qr(QRcode_encodeData(int(text.size()),
      reinterpret_cast<const unsigned char*>(text.data()), 0, lv), &QRcode_free);
  if (!qr) {
    err = "text too long for a QR code";
    return false;
  }
  const int modules = qr->width + 2 * margin;
  out.width = out.height = modules * pixels;
  out.rgb.assign(size_t(out.width) * size_t(out.height) * 3, 0xff);
  for (int my = 0; my < qr->width; ++my)
    for (int mx = 0; mx < qr->width; ++mx) {
      if (!(qr->data[my * qr->width + mx] & 1)) continue;
      for (int py = 0; py < pixels; ++py) {
        uint8_t* p = out.rgb.data() + (size_t((my + margin) * pixels + py) * size_t(out.width) +
                                       size_t((mx + margin) * pixels)) * 3;
        std::fill(p, p + size_t(pixels) * 3, uint8_t(0));
      }
    }
  return true;
}

bool renderLinear(const std::string& text, const std::string& type, double scale, RasterImage& out,
                  std::string& err) {
  const std::string t = upper(type);
  int symbology;
  if (t == "EAN13" || t == "EAN-13" || t == "EAN")
    symbology = BARCODE_EANX;
  else if (t == "CODE128" || t == "128" || t.empty())
    symbology = BARCODE_CODE128;
  else {
    err = "unknown barcode type " + type;
    return false;
  }
  if (text.empty()) {
    err = "empty text";
    return false;
  }
  if (symbology == BARCODE_EANX &&
      (!(text.size() == 12 || text.size() == 13) ||
       !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))) {
    err = "EAN-13 takes 12 or 13 digits";
    return false;
  }
  std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)> s(ZBarcode_Create(), &ZBarcode_Delete);
  if (!s) {
    err = "out of memory";
    return false;
  }
  s->symbology = symbology;
  s->scale = float(std::clamp(scale, 0.5, 20.0));
  s->input_mode = DATA_MODE;
  int rc = ZBarcode_Encode(s.get(), reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  if (rc < ZINT_ERROR) rc = ZBarcode_Buffer(s.get(), 0);
  if (rc >= ZINT_ERROR || !s->bitmap) {
    err = s->errtxt[0] ? std::string(s->errtxt) : "cannot encode the text";
    return false;
  }
  out.width = s->bitmap_width;
  out.height = s->bitmap_height;
  out.rgb.assign(s->bitmap, s->bitmap + size_t(out.width) * size_t(out.height) * 3);
  return true;
}

bool writeImage(const RasterImage& img, const std::string& path, std::string& err) {
  if (img.width <= 0 || img.height <= 0 || img.rgb.size() != size_t(img.width) * size_t(img.height) * 3) {
    err = "no image";
    return false;
  }
  const std::string ext = lower(std::filesystem::path(path).extension().string());
  std::string bytes;
  if (ext == ".png")
    bytes = pngBytes(img);
  else if (ext == ".bmp")
    bytes = bmpBytes(img);
  else {
    err = "image files are .png or .bmp: " + path;
    return false;
  }
  const std::string tmp = path + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    f.close();
    if (!f) {
      std::remove(tmp.c_str());
      err = "cannot write " + path;
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::remove(tmp.c_str());
    err = "cannot write " + path;
    return false;
  }
  return true;
}

std::string barcodeimages::imagefile(const std::string& text, const std::string& type, const std::string& file) {
  cerror.clear();
  RasterImage img;
  const std::string path = file.empty() ? tempImageName() : file;
  if (!renderLinear(text, type.empty() ? ctype : type, nscale, img, cerror) || !writeImage(img, path, cerror))
    return {};
  return path;
}

std::string qrcodeimages::imagefile(const std::string& text, const std::string& file) {
  cerror.clear();
  RasterImage img;
  const std::string path = file.empty() ? tempImageName() : file;
  if (!renderQr(text, int(nsize), int(nmargin), ceclevel, img, cerror) || !writeImage(img, path, cerror)) return {};
  return path;
}

namespace {
std::string argText(const std::vector<xb::Value>& a, size_t i) {
  return i < a.size() && a[i].isText() ? a[i].str() : std::string();
}
}  // namespace

XB_DEFINE_CLASS(barcodeimages, xb::Object, b) {
  b.prop("ctype", &barcodeimages::ctype).prop("nscale", &barcodeimages::nscale);
  b.readOnly("cerror", &barcodeimages::cerror);
  b.method("imagefile", [](barcodeimages& o, std::vector<xb::Value>& a) {
    return xb::Value::character(o.imagefile(argText(a, 0), argText(a, 1), argText(a, 2)));
  });
}

XB_DEFINE_CLASS(qrcodeimages, xb::Object, b) {
  b.prop("nsize", &qrcodeimages::nsize).prop("nmargin", &qrcodeimages::nmargin);
  b.prop("ceclevel", &qrcodeimages::ceclevel);
  b.readOnly("cerror", &qrcodeimages::cerror);
  b.method("imagefile", [](qrcodeimages& o, std::vector<xb::Value>& a) {
    return xb::Value::character(o.imagefile(argText(a, 0), argText(a, 1)));
  });
}

}  // namespace trav
