/*
 * Turns the rows of a table into a flat list of nodes and carries clicks and ticks on those nodes
 * back to the table. TreeItems holds the nodes and hands input through its callbacks to
 * treeviewcontrol, which does the table work. Init sets the display options, then fills the list
 * through naplnobsah; a later click or tick finds its row again by key, because a node keeps no
 * record number. Parent links are 0-based indexes with -1 at the top, while the selection and the
 * node numbers that come with input are 1-based.
 */
#include "ui/model/tree.h"

#include <algorithm>
#include <filesystem>
#include <unordered_map>
#include <string_view>
#include <unordered_set>

#include "frame/opendbf.h"
#include "ui/model/form.h"
#include "ui/model/lists.h"
#include "ui/model/props.h"
#include "xbase/data/session.h"
#include "xbase/odbc/adapter.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"

namespace ui {

using xb::Value;

namespace {

// A code as the tree keys it: trimmed (a number as its digits) and ending in "_".
std::string nodeKey(const Value& v) {
  // The number 12 and the text "12 " both give "12_", and "0_" stays as it is. A value of another
  // type gives an empty key, which keeps its row out of the tree.
  std::string k = v.isNumeric() ? xb::alltrim(xb::str(v.toDouble(), 20, 0)) : v.isText() ? xb::alltrim(v.str()) : "";
  if (!k.empty() && k.back() != '_') k += '_';
  return k;
}

// Codes ordered with "_" before every other character, so that a parent's
// code ("0_", "01_") comes before its children's ("011_").
bool codeLess(const std::string& a, const std::string& b) {
  // In plain byte order "_" (95) follows the digits and capitals, which would put "01_" after
  // "011_". The +1 keeps a zero byte from sharing rank 0 with "_".
  auto rank = [](unsigned char c) { return c == '_' ? 0 : int(c) + 1; };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char x, char y) { return rank(x) < rank(y); });
}

// Text is compared trimmed, so "A " equals "A"; a number never equals a text, even with the same
// digits.
bool sameTag(const Value& a, const Value& b) {
  if (a.isText() && b.isText()) return xb::alltrim(a.str()) == xb::alltrim(b.str());
  if (a.isNumeric() && b.isNumeric()) return a.toDouble() == b.toDouble();
  return xb::typeLetter(a) == xb::typeLetter(b) && xb::exactlyEquals(a, b);
}

}  // namespace

// ---- TreeItems ----

int TreeItems::indexOf(const std::string& key) const {
  for (size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].key == key) return int(i) + 1;
  return 0;
}

int TreeItems::depth(int i) const {
  int d = 0;
  // An index out of range starts at -1 and so gives 0, the same as a top-level node. The climb
  // ends because a parent stands before its children in the list.
  for (int p = i >= 1 && i <= int(nodes.size()) ? nodes[size_t(i - 1)].parentIndex : -1; p >= 0;
       p = nodes[size_t(p)].parentIndex)
    ++d;
  return d;
}

void TreeItems::press(int button) {
  if (onPress) onPress(button);
}

void TreeItems::click(int node, int button) {
  // The handler goes first because it may move the table to another row; the form's bound controls
  // are refreshed after that.
  if (onClick) onClick(node, button);
  notify("nodes");
  if (Form* f = form()) f->refreshBound();
}

void TreeItems::check(int node, bool ticked) {
  if (onCheck) onCheck(node, ticked);
  notify("nodes");
  if (Form* f = form()) f->refreshBound();
}

XB_DEFINE_CLASS(TreeItems, Control, b) {
  props::watched(b, "Checkboxes", &TreeItems::Checkboxes);
  props::watched(b, "FontName", &TreeItems::FontName);
}

// ---- treeviewcontrol ----

treeviewcontrol::treeviewcontrol() : Oletree(add<TreeItems>("Oletree")) {
  Width = 220, Height = 260;
  Oletree.onPress = [this](int button) { nmousestlac = button; };
  Oletree.onClick = [this](int node, int button) { nodeClicked(node, button); };
  Oletree.onCheck = [this](int node, bool ticked) { nodeChecked(node, ticked); };
}

// A path is cut to its bare name: "data/codes.dbf" gives "codes".
std::string treeviewcontrol::alias() const { return std::filesystem::path(xb::alltrim(cdaba)).stem().string(); }

xb::Cursor* treeviewcontrol::source() const {
  std::string a = alias();
  return a.empty() ? nullptr : xb::session().cursor(a);
}

bool treeviewcontrol::Init() {
  if (!Container::Init()) return false;
  Oletree.pictures = !xb::alltrim(cpoleimage).empty();
  Oletree.FontName = font;
  // Must be set before naplnobsah, which drops the ticks it reads when Checkboxes is off. The
  // result of the fill is ignored, so a control without a table still initialises.
  Oletree.Checkboxes = !xb::alltrim(cpolecheck).empty();
  naplnobsah();
  upravvelkost();
  return true;
}

// Each false return comes before the nodes are cleared, so a failed fill leaves the former tree on
// show.
bool treeviewcontrol::naplnobsah() {
  if (xb::alltrim(cdaba).empty()) return false;
  FormSession in(form());
  xb::SelectGuard keep;
  std::string a = alias();
  cdaba = a;
  if (!trav::opendbf(Value::character(a), Value::number(0))) return false;
  xb::Cursor* c = source();
  if (!c) return false;
  // A cursor of the SQL Server layer names its key field with a "_".
  if (dynamic_cast<xb::odbc::AdapterCursor*>(c) && cpolekey.find('_') == std::string::npos) cpolekey += "_";
  bool hasParent = c->fieldType(cpoleparent) == 'C';
  bool keyText = c->fieldType(cpolekey) == 'C';
  bool hasCdabatag = c->fieldType("cdabatag") == 'C';
  // A key field that is not character gives way to the tag field when one is named. toRowOf
  // repeats this choice and has to stay in step with it, or nodes would no longer find their rows.
  std::string keyField = keyText || xb::alltrim(cpoletag).empty() ? cpolekey : cpoletag;

  // The working copy: the rows that pass the table's filter.
  struct Row {
    uint32_t recno;
    std::string key, parent, text, image, dabatag;
    Value tag;
    bool checked;
  };
  std::vector<Row> rows;
  rows.reserve(c->reccount());
  // 0 stands for "on no record"; the position is needed later to select the matching node and to
  // put the table back.
  uint32_t remembered = c->eof() || c->bof() ? 0 : c->recno();
  // The fields by number, looked up once.
  auto index = [&](const std::string& name, bool use = true) {
    // -1 marks a field that is unnamed, absent or of an unsuitable type; the loop then takes a
    // default instead of reading it.
    return use && !xb::alltrim(name).empty() && c->hasField(name) ? c->fieldIndex(name) : -1;
  };
  const int fKey = index(keyField), fParent = index(cpoleparent, hasParent), fText = index(cpoletext);
  const int fTag = index(cpoletag), fImage = index(cpoleimage);
  const int fCheck = index(cpolecheck, c->fieldType(cpolecheck) == 'L'), fDabatag = index("cdabatag", hasCdabatag);
  for (c->goTop(); !c->eof(); c->skip(1)) {
    Row r;
    r.recno = c->recno();
    r.key = fKey >= 0 ? nodeKey(c->get(fKey)) : std::string();
    // Unlike the key, the parent gets no "_" added: a stored "01" would not match the key "01_".
    // Without a character parent field every row becomes top-level.
    r.parent = fParent >= 0 ? xb::alltrim(c->get(fParent).str()) : "0_";
    r.text = fText >= 0 ? xb::alltrim(firstTextOf(c->get(fText))) : std::string();
    if (fTag >= 0) {
      Value t = c->get(fTag);
      r.tag = t.isNumeric() ? Value::number(t.toDouble()) : Value::character(xb::alltrim(firstTextOf(t)));
    } else {
      r.tag = Value::character("");
    }
    r.image = fImage >= 0 ? xb::alltrim(c->get(fImage).str()) : "";
    r.checked = fCheck >= 0 && c->get(fCheck).asBool();
    r.dabatag = fDabatag >= 0 ? xb::upper(xb::alltrim(c->get(fDabatag).str())) : "";
    rows.push_back(std::move(r));
  }
  // With no current record the first row that passes the filter is taken. If there is none, 1 is
  // used, and the check against reccount below keeps an empty table from being positioned.
  if (remembered == 0 && c->reccount() > 0) {
    c->goTop();
    remembered = c->eof() ? 1 : c->recno();
  } else if (remembered == 0) {
    remembered = 1;
  }
  std::string rememberedKey;
  if (remembered <= c->reccount()) {
    c->go(remembered);
    rememberedKey = c->hasField(keyField) ? nodeKey(c->get(keyField)) : std::string();
  }

  Oletree.nodes.clear();
  Oletree.selected = 0;
  // Top-level rows in their order, each followed by its children in theirs,
  // depth first. A row whose parent is never reached (missing, or a loop)
  // and a key taken already are left out whole.
  // Keys and parents are looked up as views of the rows' own texts.
  std::vector<Row*> roots;
  // The views and Row pointers point into rows, which must not grow or be reordered from here on.
  std::unordered_map<std::string_view, std::vector<Row*>> children;
  children.reserve(rows.size());
  Oletree.nodes.reserve(rows.size());
  for (auto& r : rows) {
    if (r.key.empty()) continue;
    // Tests the beginning only, so "0_" and "0_X" both count as top-level.
    if (r.parent.rfind("0_", 0) == 0) roots.push_back(&r);
    else children[r.parent].push_back(&r);
  }
  // Ordered by parent and key: each parent's children by key, so that the
  // sort costs little where parents have few children.
  if (hasParent && !lzakazorderkey) {
    // Parents can differ only among the roots; inside a list of children the key alone decides.
    // The sort is stable, so rows with equal keys keep their table order.
    auto byKey = [](const Row* x, const Row* y) {
      if (x->parent != y->parent) return codeLess(x->parent, y->parent);
      return codeLess(x->key, y->key);
    };
    std::stable_sort(roots.begin(), roots.end(), byKey);
    for (auto& [parent, list] : children) std::stable_sort(list.begin(), list.end(), byKey);
  }
  std::unordered_set<std::string_view> taken;
  taken.reserve(rows.size());
  std::vector<std::pair<Row*, int>> pending;
  // Pushed in reverse because the stack gives back the last entry first. With roots 1_ and 2_, 1_
  // is popped first and its children land above 2_, so its whole branch is listed before 2_.
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) pending.emplace_back(*it, -1);
  int select = 0;
  while (!pending.empty()) {
    auto [r, parent] = pending.back();
    pending.pop_back();
    // Expanding a key once also ends the walk on repeated keys. If "5_" occurs twice, the first
    // one reached gets all the children whose parent is "5_".
    if (!taken.insert(r->key).second) continue;
    TreeNode n;
    // Key and parent are copied, not moved like the text, tag and image, because taken and
    // children still look at the row's own strings.
    n.key = r->key;
    n.parent = r->parent;
    n.parentIndex = parent;
    n.text = std::move(r->text);
    n.tag = std::move(r->tag);
    n.image = std::move(r->image);
    n.checked = Oletree.Checkboxes && r->checked;
    n.blue = !r->dabatag.empty() && r->dabatag != xb::upper(xb::alltrim(cpoletag));
    Oletree.nodes.push_back(std::move(n));
    const int me = int(Oletree.nodes.size()) - 1;
    if (!rememberedKey.empty() && r->key == rememberedKey) select = me + 1;
    if (auto ch = children.find(r->key); ch != children.end())
      for (auto it = ch->second.rbegin(); it != ch->second.rend(); ++it) pending.emplace_back(*it, me);
  }
  Oletree.rootLines = std::any_of(Oletree.nodes.begin(), Oletree.nodes.end(), [](const TreeNode& n) { return n.parentIndex >= 0; });
  returnTo(*c, remembered <= c->reccount() ? remembered : 0);
  // lvzdyhore forces the first node. Otherwise the node of the remembered row stays selected, and
  // only a remembered record 1 without a node falls back to the first. The selection is set
  // directly, so a fill does not change vhodnota or call zmenahodnoty.
  if ((remembered == 1 || lvzdyhore) && !Oletree.nodes.empty()) select = lvzdyhore || !select ? 1 : select;
  Oletree.selected = select;
  Oletree.notify("nodes");
  return true;
}

void treeviewcontrol::upravvelkost() {
  Oletree.Left = 0, Oletree.Top = 0;
  Oletree.Width = Width, Oletree.Height = Height;
}

void treeviewcontrol::nodeexpand() {
  // With lenozn an unticked node is collapsed, even if it was expanded before.
  for (auto& n : Oletree.nodes) n.expanded = !lenozn || n.checked;
  Oletree.notify("nodes");
}

// Scans from the top and stops at the first row with the node's key; on success the table stays
// there, which the callers rely on to read or write that row.
bool treeviewcontrol::toRowOf(const TreeNode& n) {
  xb::Cursor* c = source();
  if (!c) return false;
  uint32_t at = c->eof() ? 0 : c->recno();
  std::string keyField = c->fieldType(cpolekey) == 'C' || xb::alltrim(cpoletag).empty() ? cpolekey : cpoletag;
  if (c->hasField(keyField))
    for (c->goTop(); !c->eof(); c->skip(1))
      if (nodeKey(c->get(keyField)) == n.key) return true;
  returnTo(*c, at);
  return false;
}

void treeviewcontrol::nodeClicked(int node, int button) {
  if (node < 1 || node > int(Oletree.nodes.size())) return;
  FormSession in(form());
  nmousestlac = button;
  // The right button only opens the menu; selection, table row and value stay as they were.
  if (button == 2) {
    shmenuitem();
    return;
  }
  Oletree.selected = node;
  const TreeNode& n = Oletree.nodes[size_t(node - 1)];
  if (toRowOf(n)) {
    xb::Cursor* c = source();
    // The row's cdabatag becomes the tag field: the next fill reads its tags from there and marks
    // blue the rows that name a different one. The value set below is still the tag read by the
    // last fill.
    if (c->fieldType("cdabatag") == 'C') cpoletag = xb::alltrim(c->get("cdabatag").str());
  }
  setVhodnota(n.tag);
}

void treeviewcontrol::nodeChecked(int node, bool ticked) {
  if (node < 1 || node > int(Oletree.nodes.size())) return;
  FormSession in(form());
  TreeNode& n = Oletree.nodes[size_t(node - 1)];
  // The node keeps its tick even when there is no check field or no matching row to write it to.
  n.checked = ticked;
  if (xb::alltrim(cpolecheck).empty()) return;
  if (toRowOf(n)) source()->replace(cpolecheck, Value::logical(ticked));
}

void treeviewcontrol::setVhodnota(const Value& v) {
  // valued_ makes the first value count as a change even if it equals the initial empty text.
  // After "A", a further "A " is ignored.
  if (valued_ && sameTag(v, vhodnota)) return;
  valued_ = true;
  // Stored before the handler runs, since v may be a node's own tag and a handler that refills the
  // tree would destroy it.
  vhodnota = v;
  zmenahodnoty();
}

void treeviewcontrol::shmenuitem() {
  Popup& p = menus().definePopup(kMenu, true);
  npocbar = 0;
  auto opened = std::make_shared<bool>(false);
  p.defineBar(++npocbar, "Otvoriť");
  p.onSelection(npocbar, [opened] { *opened = true; });
  if (lciedit) {
    p.defineBar(++npocbar, "\\-");
    p.defineBar(++npocbar, "Pridať záznam").enabled = false;
    p.onSelection(npocbar, [] { callActiveForm("pridaj"); });
    p.defineBar(++npocbar, "Upraviť záznam");
    p.onSelection(npocbar, [] { callActiveForm("uprava"); });
    p.defineBar(++npocbar, "Zrušiť záznam").enabled = false;
    p.onSelection(npocbar, [] { callActiveForm("vymazat"); });
  }
  // Leaves npocbar at the next free number for shdoplitem: 2 without lciedit, 6 with it.
  ++npocbar;
  shdoplitem(p);
  menus().activatePopup(kMenu);
  menus().releasePopup(kMenu);
  if (*opened) nodeexpand();
  else nmousestlac = 1;
}

void treeviewcontrol::RightClick() {
  Container::RightClick();
  shmenunoitem();
}

XB_DEFINE_CLASS(treeviewcontrol, Container, b) {
  b.prop("cdaba", &treeviewcontrol::cdaba);
  b.prop("cpolekey", &treeviewcontrol::cpolekey);
  b.prop("cpoleparent", &treeviewcontrol::cpoleparent);
  b.prop("cpoletext", &treeviewcontrol::cpoletext);
  b.prop("cpoletag", &treeviewcontrol::cpoletag);
  b.prop("cpoleimage", &treeviewcontrol::cpoleimage);
  b.prop("cpolecheck", &treeviewcontrol::cpolecheck);
  b.prop("lzakazorderkey", &treeviewcontrol::lzakazorderkey);
  b.prop("font", &treeviewcontrol::font);
  b.prop("lenozn", &treeviewcontrol::lenozn);
  b.prop("lciedit", &treeviewcontrol::lciedit);
  b.prop("lvzdyhore", &treeviewcontrol::lvzdyhore);
  // Setting the value by name also goes through setVhodnota, so it calls zmenahodnoty on a change
  // just as a click does.
  b.prop(
      "vhodnota", [](const treeviewcontrol& t) { return t.vhodnota; },
      [](treeviewcontrol& t, const Value& v) { t.setVhodnota(v); });
  b.prop("nmousestlac", &treeviewcontrol::nmousestlac);
  b.prop("npocbar", &treeviewcontrol::npocbar);
  b.method("naplnobsah", [](treeviewcontrol& t, std::vector<Value>&) { return Value::logical(t.naplnobsah()); });
  b.method("nodeexpand", [](treeviewcontrol& t, std::vector<Value>&) {
    t.nodeexpand();
    return Value::logical(true);
  });
  b.method("shmenuitem", [](treeviewcontrol& t, std::vector<Value>&) {
    t.shmenuitem();
    return Value::logical(true);
  });
}

}  // namespace ui
