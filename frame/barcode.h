// Barcode images for reports: the public objects `lofbc` (linear codes:
// EAN-13, Code 128) and `pofbc` (QR codes) render a text into an image file
// a report can show. Images are written as PNG or BMP by the file's
// extension, beside the target and renamed over it, so a failed render never
// leaves a half-written image under the asked name.
//
// Files written: PNG is the signature, an IHDR chunk (width, height, 8-bit
// RGB, no interlace), one IDAT chunk holding a zlib stream of stored
// (uncompressed) deflate blocks over the rows, each row led by filter byte 0,
// and IEND; every chunk carries its CRC-32. BMP is the 14-byte file header
// and the 40-byte info header (24 bits a pixel, no compression, 72 dpi)
// followed by the rows bottom up in blue-green-red order, each padded to a
// multiple of four bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xbase/vars/object.h"

namespace trav {

// An RGB raster, rows top to bottom, 3 bytes a pixel.
struct RasterImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// QR code of `text` (8-bit mode) with `pixels` per module and a quiet zone of
// `margin` modules. `eclevel` is one of "L", "M", "Q", "H". False with `err`
// set when the text cannot be encoded.
bool renderQr(const std::string& text, int pixels, int margin, const std::string& eclevel, RasterImage& out,
              std::string& err);
// Linear code of `text`: type "EAN13" (12 digits, the check digit is added,
// or 13 with a right one) or "CODE128". `scale` widens the bars. False with
// `err` set on an unknown type or text the code cannot carry.
bool renderLinear(const std::string& text, const std::string& type, double scale, RasterImage& out,
                  std::string& err);
// Writes `img` to `path` as PNG (".png") or BMP (".bmp"); false with `err`
// set on another extension or a failed write (the old file then stays).
bool writeImage(const RasterImage& img, const std::string& path, std::string& err);

// `lofbc`: linear barcodes. imagefile(ctext [, ctype [, cfile]]) writes the
// image and returns its path; "" on failure with `cerror` saying why. Without
// a file name a new PNG in the temp folder is made.
class barcodeimages : public xb::Object {
 public:
  std::string ctype = "CODE128";
  double nscale = 1;
  std::string cerror;
  std::string imagefile(const std::string& text, const std::string& type, const std::string& file);
  XB_OBJECT_CLASS();
};

// `pofbc`: QR codes. imagefile(ctext [, cfile]) as above; `nsize` pixels per
// module, `nmargin` quiet-zone modules, `ceclevel` the error correction.
class qrcodeimages : public xb::Object {
 public:
  double nsize = 4, nmargin = 4;
  std::string ceclevel = "M";
  std::string cerror;
  std::string imagefile(const std::string& text, const std::string& file);
  XB_OBJECT_CLASS();
};

}  // namespace trav
