// The group tree of the quick item picker (`sklpvskup`): the stock groups
// `skl_skup` as a tree in the working cursor `_sklskup` (key = the group
// code and "_", parent = the nearest shorter code that is a group, "0_" at
// the top). Choosing a node sets the host's group prefix `cfullskup` (which
// filters the card list), `Cmdzrusskup` clears it and `Cmdzavri` switches
// the host's `lkbsk` off, which removes the tree.
#pragma once

#include <string>

#include "ui/model/controls.h"
#include "ui/model/hlavna.h"
#include "ui/model/tree.h"

namespace trav {

class sklpvskup : public ui::Container {
 public:
  sklpvskup();
  ui::treeviewcontrol& OleTree;
  ui::cmdcommandbutton& Cmdzrusskup;
  ui::cmdcommandbutton& Cmdzavri;

  // Builds `_sklskup` from `skl_skup` and fills the tree; false when the
  // group table cannot be opened.
  bool Init() override;
  // A node's tag was chosen: the host's prefix becomes the group code.
  void vyberskupiny(const xb::Value& tag);
  void zrusskupinu();
  void zavri();
  // Showing or hiding the container shows or hides the tree and the clear
  // button with it; the close button stays visible.
  void ukaz();
  static constexpr const char* kAlias = "_sklskup";
  XB_OBJECT_CLASS();
};

}  // namespace trav
