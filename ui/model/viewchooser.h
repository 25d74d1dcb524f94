// `itemcbocontrol`: the drop-down list with pictures that offers the views of
// a list window, rows of the view table `ecomitem` (the main table's views,
// the universal view "ALL" and the deleted-records view "DEL"). Choosing an
// item makes its key (the view's name and "_") the value; the host reacts in
// `zmenahodnoty`. What the list shows is plain data (`ImageComboItems`).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/model/control.h"

namespace ui {

struct ImageComboItem {
  std::string text, key, tag, image;
  int indent = 0;
};

class ImageComboItems : public Control {
 public:
  ImageComboItems() { Width = 200, Height = 24; }
  std::vector<ImageComboItem> items;
  int selected = 0;  // 1-based; 0 none
  // A person chooses item i.
  void choose(int i);
  std::function<void(int)> onChoose;
  XB_OBJECT_CLASS();
};

class itemcbocontrol : public Container {
 public:
  itemcbocontrol();
  std::string cdabaitem = "ecomitem";
  std::string cdaba;
  bool zobraz_all = true, zobraz_del = true, nidentation = true;
  std::string textall;
  std::string vhodnota;
  ImageComboItems& Oleimgcombo;
  std::vector<std::string> Oleimgsmall;  // picture keys

  bool Init() override;
  // Fills the list; false when the view table offers no row.
  bool naplnobsah();
  void setVhodnota(const std::string& v);
  virtual void zmenahodnoty() {
    if (onZmenahodnoty) onZmenahodnoty(*this);
  }
  std::function<void(itemcbocontrol&)> onZmenahodnoty;
  XB_OBJECT_CLASS();
};

// The suite's caption translation: the routine `lncap` when one is
// registered, else the text itself.
std::string lncap(const std::string& text);

}  // namespace ui
