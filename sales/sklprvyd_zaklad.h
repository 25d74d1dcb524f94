// The header choosers of the sales form (warehouse and movement kind) and
// the field reader they share. They are the stock document form's choosers
// with their lists filled from `sklady` and `skl_kfg`.
#pragma once

#include <memory>
#include <string>

#include "documents/sklprvyd.h"
#include "ui/model/hlavna.h"

namespace xb {
class Cursor;
}

namespace trav {

// A field's text on the current row; "" when the table has no such field or
// it holds no text.
std::string poleText(const xb::Cursor& c, const char* field);

// The movement chooser (bound to `fa.druhobratu`): the rows of `skl_kfg`.
class vobratu : public vyberhlav {
 public:
  std::string prvyd = "V";
  bool lajhot = true, lbuffer = false, lzaruka = false, lreklam = false, luzavzak = false;
  // Clears the list and fills it again (optional account); the value
  // becomes the first code.
  void naplnlist() override;
  void znovu();
  XB_OBJECT_CLASS();
};

// The warehouse chooser (bound to `fa.sklad`).
class vskladu : public vyberhlav {
 public:
  std::string cprvyitem, sklad_nazov;
  bool lpovoluser = true;
  void naplnlist() override;
  XB_OBJECT_CLASS();
};

}  // namespace trav
