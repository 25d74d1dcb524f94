// datamatrix: a Data Matrix code of a text saved as a BMP picture. The
// symbol is square, drawn black on white with a quiet zone of two modules,
// centred on a 100 x 100 picture (larger only when the text needs more
// modules than fit). The file is written beside its target and renamed over
// it, so a failed write leaves the old picture whole.
//
// Tilde handling: "~dNNN" stands for the byte NNN (000-255) and "~~" for one
// tilde; any other tilde is taken as it stands.
#pragma once

#include <string>

#include "ui/model/controls.h"

namespace trav {

class datamatrix : public ui::Container {
 public:
  datamatrix();

  std::string cbmpsubor = "skuska.bmp";
  std::string ctextstring;
  // Why the last picture was not written; empty after a good one.
  std::string cerror;
  // The picture last written (its `Picture` is the file).
  ui::Image& DMCtrl;

  // A text argument becomes `ctextstring`; without one (or with a value that
  // is not text) the text stored before is encoded again. False with
  // `cerror` set when the text cannot be encoded or the file not written.
  bool vytvorqrcode(const xb::Value& cstring = xb::Value());
  XB_OBJECT_CLASS();
};

// The bytes the symbol carries for `text` under tilde handling.
std::string datamatrixBytes(const std::string& text);

void registerDataMatrix();

}  // namespace trav
