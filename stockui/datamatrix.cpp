/*
 * Turns a text into a picture of a Data Matrix symbol and shows it in an image control. The text
 * is first expanded to raw bytes, the bytes are encoded into a grid of dark and light modules, the
 * grid is painted into an RGB raster, and the raster is written to a file. A step that fails stops
 * the chain with its reason in `cerror`, so the control is pointed at the file just after a
 * successful write.
 */
#include "stockui/datamatrix.h"

#include <zint.h>

#include <algorithm>
#include <memory>

#include "frame/barcode.h"
#include "xbase/os/files.h"

namespace trav {

using xb::Value;

namespace {

constexpr int kPicture = 100;  // the symbol's picture, pixels a side
constexpr int kQuiet = 2;      // white modules around the symbol

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The symbol's modules, row by row (true = dark); false with `err` set when
// the bytes cannot be encoded.
bool encode(const std::string& bytes, std::vector<std::vector<bool>>& modules, std::string& err) {
  // The deleter releases the symbol on each return path, including the early error ones.
  std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)> s(ZBarcode_Create(), &ZBarcode_Delete);
  if (!s) {
    err = "out of memory";
    return false;
  }
  s->symbology = BARCODE_DATAMATRIX;
  s->option_3 = DM_SQUARE;
  // Data mode takes the input as plain bytes, so codes above 127 are not read as UTF-8.
  s->input_mode = DATA_MODE;
  s->scale = 1;
  // Without margins the raster holds nothing but modules, which the division into modules below
  // relies on.
  s->whitespace_width = 0, s->whitespace_height = 0, s->border_width = 0;
  int rc = ZBarcode_Encode(s.get(), reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
  // Return codes below ZINT_ERROR are warnings and still give a usable symbol.
  if (rc < ZINT_ERROR) rc = ZBarcode_Buffer(s.get(), 0);
  if (rc >= ZINT_ERROR || !s->bitmap || s->width <= 0 || s->rows <= 0) {
    err = s->errtxt[0] ? std::string(s->errtxt) : "cannot encode the text";
    return false;
  }
  // The raster has a whole number of pixels a module; each module is read at
  // its centre.
  const int kx = s->bitmap_width / s->width, ky = s->bitmap_height / s->rows;
  if (kx <= 0 || ky <= 0) {
    err = "cannot encode the text";
    return false;
  }
  modules.assign(size_t(s->rows), std::vector<bool>(size_t(s->width), false));
  for (int r = 0; r < s->rows; ++r)
    for (int c = 0; c < s->width; ++c) {
      // Three bytes make a pixel and the first one decides. With kx = 2, column 3 is read at x = 3
      // * 2 + 1 = 7.
      const size_t at = (size_t(r * ky + ky / 2) * size_t(s->bitmap_width) + size_t(c * kx + kx / 2)) * 3;
      modules[size_t(r)][size_t(c)] = s->bitmap[at] < 128;
    }
  return true;
}

RasterImage draw(const std::vector<std::vector<bool>>& modules) {
  const int rows = int(modules.size()), cols = rows ? int(modules[0].size()) : 0;
  // For 20 modules the span is 24, a module gets 100 / 24 = 4 pixels and the symbol starts at (100
  // - 80) / 2 = 10. For 120 modules the span is 124, the module size is held at 1 pixel and the
  // picture grows to 124.
  const int span = std::max(rows, cols) + 2 * kQuiet;
  const int px = std::max(1, kPicture / span);
  const int side = std::max(kPicture, span * px);
  RasterImage img;
  img.width = img.height = side;
  // Everything starts white, so the loops paint just the dark modules.
  img.rgb.assign(size_t(side) * size_t(side) * 3, 255);
  const int left = (side - cols * px) / 2, top = (side - rows * px) / 2;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      if (!modules[size_t(r)][size_t(c)]) continue;
      for (int y = 0; y < px; ++y)
        for (int x = 0; x < px; ++x) {
          const size_t at = (size_t(top + r * px + y) * size_t(side) + size_t(left + c * px + x)) * 3;
          img.rgb[at] = img.rgb[at + 1] = img.rgb[at + 2] = 0;
        }
    }
  return img;
}

}  // namespace

std::string datamatrixBytes(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '~' && i + 1 < text.size()) {
      if (text[i + 1] == '~') {
        out += '~';
        ++i;
        continue;
      }
      // The length test comes first so that the three digits can be read. "~d065" gives the byte
      // 65; "~d300" exceeds 255 and is copied as it stands.
      if (text[i + 1] == 'd' && i + 4 < text.size() && isDigit(text[i + 2]) && isDigit(text[i + 3]) &&
          isDigit(text[i + 4])) {
        const int code = (text[i + 2] - '0') * 100 + (text[i + 3] - '0') * 10 + (text[i + 4] - '0');
        if (code <= 255) {
          out += char(code);
          // Together with the loop's own step this passes all five characters of the code.
          i += 4;
          continue;
        }
      }
    }
    out += text[i];
  }
  return out;
}

datamatrix::datamatrix() : DMCtrl(add<ui::Image>("DMCtrl")) {
  Width = 110, Height = 110;
  DMCtrl.Left = 5, DMCtrl.Top = 5, DMCtrl.Width = kPicture, DMCtrl.Height = kPicture;
}

bool datamatrix::vytvorqrcode(const Value& cstring) {
  if (cstring.isText()) ctextstring = cstring.str();
  cerror.clear();
  std::vector<std::vector<bool>> modules;
  const std::string bytes = datamatrixBytes(ctextstring);
  if (bytes.empty()) {
    cerror = "empty text";
    return false;
  }
  if (!encode(bytes, modules, cerror)) return false;
  std::string path;
  try {
    path = xb::os::translate(cbmpsubor);
  } catch (...) {
    cerror = "invalid path " + cbmpsubor;
    return false;
  }
  if (!writeImage(draw(modules), path, cerror)) return false;
  // The same file name again: the view is told to load the new picture.
  DMCtrl.Picture = path;
  DMCtrl.notify("Picture");
  return true;
}

XB_DEFINE_CLASS(datamatrix, ui::Container, b) {
  b.prop("cbmpsubor", &datamatrix::cbmpsubor).prop("ctextstring", &datamatrix::ctextstring);
  b.readOnly("cerror", &datamatrix::cerror);
  b.method("vytvorqrcode", [](datamatrix& d, std::vector<Value>& a) {
    return Value::logical(d.vytvorqrcode(a.empty() ? Value() : a[0]));
  });
}

void registerDataMatrix() {
  if (xb::classRegistered("datamatrix")) return;
  xb::registerClass<datamatrix>("datamatrix");
}

}  // namespace trav
