// `treeviewcontrol`: the rows of a code-list table as a tree (`key` the code
// and "_", `parent` the parent's code and "_", "0_" at the top). A click on a
// node moves the table to the node's row and makes the node's tag the
// control's value; check boxes write a logical field; the node menu offers
// the host form's record operations. What the tree shows is plain data
// (`TreeItems`): nodes with their parent, text, tag, colour, tick and
// picture, and whether root lines are drawn.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/model/control.h"
#include "ui/model/menu.h"

namespace xb {
class Cursor;
}

namespace ui {

struct TreeNode {
  std::string key, parent, text, image;
  xb::Value tag;
  int parentIndex = -1;  // 0-based index of the parent node; -1 at the top
  bool blue = false, checked = false, expanded = false;
};

class TreeItems : public Control {
 public:
  TreeItems() { Width = 200, Height = 200; }
  std::vector<TreeNode> nodes;  // parents before their children
  int selected = 0;             // 1-based; 0 none
  bool Checkboxes = false, rootLines = false, pictures = false;
  std::string FontName = "Tahoma";
  // Index (1-based) of the node with `key`, 0 when none.
  int indexOf(const std::string& key) const;
  // Depth of node i (1-based): 0 at the top.
  int depth(int i) const;
  // What a person does.
  void press(int button);              // mouse down anywhere on the tree
  void click(int node, int button);    // a node clicked
  void check(int node, bool ticked);   // a node's check box clicked
  std::function<void(int)> onPress;
  std::function<void(int, int)> onClick;
  std::function<void(int, bool)> onCheck;
  XB_OBJECT_CLASS();
};

class treeviewcontrol : public Container {
 public:
  treeviewcontrol();
  std::string cdaba;
  std::string cpolekey = "key", cpoleparent = "parent", cpoletext = "text", cpoletag, cpoleimage = "image";
  std::string cpolecheck;
  bool lzakazorderkey = false;
  std::string font = "Tahoma";
  bool lenozn = false, lciedit = false, lvzdyhore = false;
  xb::Value vhodnota = xb::Value::character("");
  int nmousestlac = 1;
  int npocbar = 0;
  TreeItems& Oletree;
  std::vector<std::string> Oleimage;  // picture keys

  bool Init() override;
  // Fills the tree from the table; false when no table is set.
  bool naplnobsah();
  void upravvelkost();
  // Expands every node, or every ticked node with `lenozn`.
  void nodeexpand();
  void shmenuitem();
  void setVhodnota(const xb::Value& v);
  void RightClick() override;

  virtual void zmenahodnoty() {
    if (onZmenahodnoty) onZmenahodnoty(*this);
  }
  virtual void shdoplitem(Popup& p) {
    if (onShdoplitem) onShdoplitem(*this, p);
  }
  virtual void shmenunoitem() {
    if (onShmenunoitem) onShmenunoitem(*this);
  }
  std::function<void(treeviewcontrol&)> onZmenahodnoty, onShmenunoitem;
  std::function<void(treeviewcontrol&, Popup&)> onShdoplitem;

  static constexpr const char* kMenu = "TREEVIEWCONTROL";
  XB_OBJECT_CLASS();

 private:
  xb::Cursor* source() const;
  std::string alias() const;
  // Puts the table on the row of a node; false (the table back on its
  // record) when there is none.
  bool toRowOf(const TreeNode& n);
  void nodeClicked(int node, int button);
  void nodeChecked(int node, bool ticked);
  bool valued_ = false;
};

}  // namespace ui
