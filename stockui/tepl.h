// The progress window `frm_tepl`: a caption, the text of the step under way
// and a bar filled to its percentage. Long computations keep it in the public
// variable `otep`; one already held there is used instead of a new one, so a
// caller running several computations shows one window throughout.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/model/controls.h"
#include "ui/model/form.h"

namespace trav {

class frm_tepl : public ui::Form {
 public:
  // `lnavrchu`: the window is meant to stay above the others while shown.
  explicit frm_tepl(std::string caption = {}, bool lnavrchu = true);

  ui::Label& lbltext;
  ui::Shape& shpramec;
  ui::Shape& shppostup;
  ui::Label& lblpercento;

  std::string ctext;
  double npercento = 0;
  bool lnavrchu = true;

  // Shows the text and the percentage (held to 0..100).
  void zobraz(const std::string& text, double percento);

  XB_OBJECT_CLASS();
};

// The window held in `otep`, or nullptr.
std::shared_ptr<frm_tepl> drzanyotep();
// The window held in `otep`; without one a new one with `caption` is made,
// shown and put there (`novy` then true).
std::shared_ptr<frm_tepl> otep(const std::string& caption, bool* novy = nullptr);
// Releases the window held in `otep` and the variable.
void uvolniotep();

// The short pause after a new window is shown, so it is painted before the
// work starts; tests put a recorder in its place (nullptr: a real pause).
void teplPause(int ms);
void setTeplPause(std::function<void(int ms)> f);

void registerProgressWindow();

}  // namespace trav
