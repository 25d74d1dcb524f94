// The list controls of the base library as models: the memo lines engine
// (`memoengine`), the data-bound list (`listcontrol`) with its item list
// (`ItemList`, what a ListView shows: columns, items with texts, keys, bold,
// colours, ticks and icons) and the condition list (`lstpodmienka`) over the
// condition work table.
//
// What a list shows is plain data: a view paints `ItemList` and hands back
// what a person does (press, double click, tick, header click). Menus are
// shortcut pop-ups of ui::menus(), shown by the menus' chooser. Commands that
// add and edit rows are form commands of the form registry (registry.h).
//
// Memo lines: one row a line (CR LF after each), values trimmed and joined by
// commas, no quoting. A value holding a comma or a line break cannot be
// stored so: the write-back then writes nothing and names the row.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/model/controls.h"
#include "ui/model/hlavna.h"
#include "ui/model/menu.h"
#include "xbase/data/cursor.h"

namespace ui {

class memoengine : public xb::Object {
 public:
  std::string cmenozdroj;        // "alias.field" of the memo
  std::string cretazec;          // the text being read
  std::string coddelovac;        // separator of the returned text; LF when empty at the first read
  std::string ccurmenapoli = "pole";
  std::string ccurvelkpoli = "30";
  std::string ccurdatapolia;     // stored fields; empty: every field
  int ncurpocpoli = 1;
  int npocetriadkov = 0;
  std::string ccursor;           // the work table, named at start
  std::string cvyslretazec;
  std::string ctypvystupu = "C";

  // Makes the work table (empty); the text is `text`, else the memo's. False
  // (and nothing made) when there is neither a text nor a memo source.
  bool start(const std::optional<std::string>& text = std::nullopt);
  bool started() const { return started_; }
  // Reads the memo (or the text) into the work table, replacing its rows.
  void cretaz();
  // Writes the rows back into the memo; the joined text. A stored value with
  // a comma or a line break: nothing written, a message names the row, and
  // the previous result is returned.
  std::string cursor_to_prem();
  // Closes the work table.
  void close();
  XB_OBJECT_CLASS();

 private:
  bool sourceText(std::string& out) const;
  std::vector<std::string> storedFields() const;
  bool started_ = false;
  int session_ = 0;
};

struct ListColumn {
  std::string caption;
  int width = 0;
  bool rightAligned = false;
};

struct ListItem {
  std::string text, tag, key;
  std::vector<std::string> details;
  bool bold = false, checked = false;
  int color = -1;  // -1: the list's normal colour
  std::string icon, smallIcon;
};

// What a ListView shows; a view paints it after the change "items" and calls
// the what-a-person-does entries below.
class ItemList : public Control {
 public:
  ItemList() { Width = 200, Height = 150; }
  std::vector<ListColumn> columns;
  std::vector<ListItem> items;
  int selected = 0;  // 1-based; 0 none
  int View = 3;      // 0 large icons, 1 small icons, 2 list, 3 detail
  bool Checkboxes = false, FullRowSelect = false, HideSelection = false, Border = true;
  std::string FontName = "Tahoma";
  std::vector<std::string> largeImages, smallImages;  // image keys (file stems)
  std::map<std::string, std::string> largeFiles, smallFiles;  // key -> the picture's file

  // Index (1-based) of the item with `key`, 0 when none.
  int indexOf(const std::string& key) const;
  // A person presses mouse button 1 or 2 on item `item` (0: outside the items).
  void press(int item, int button);
  void dblClick(int item);
  // A person clicks the item's check box; `ticked` is the state it shows now.
  void check(int item, bool ticked);
  void headerClick();

  std::function<void(int, int)> onPress;
  std::function<void(int)> onItemDblClick;
  std::function<void(int, bool)> onCheck;
  std::function<void()> onHeaderClick;
  XB_OBJECT_CLASS();
};

class listcontrol : public Container {
 public:
  listcontrol();
  // Host properties.
  std::string cdaba, cpolia, chlavpolia, csirpolia;
  std::string cpolekey = "recno()";
  std::string cpolecheck, cpolebold, cpolecolor, cpoleicon, cpolemicon, defaikona, defamikona;
  std::string cpovtyp = "0123";
  std::string cprgpridaj, cprguprav;
  bool lukazpridat = true, lukazvymaz = true, lcizmenypol = true, lcipravetlacitko = true;
  int nmaxbezscrollbaru = 5;
  bool lcommandvpravo = true, lcizobraztoolbar = true;
  std::string font = "Tahoma";
  bool lukazcommand = true, lciobrazky = true, lcicheck = true, lcidefault = false, ljednoform = false;
  bool lcijezdrojmemo = false, lpicturecmd = false, lzobrneukazovat = false;
  // State.
  std::string vhodnota;
  int nmousestlac = 1;
  int npocbar = 0;
  bool lpovoluprav = false, lupravuje = false, lpridaj = false;

  ItemList& Olelist;
  cmdcommandbutton& Cmdpridat;
  cmdcommandbutton& Cmduprav;
  cmdcommandbutton& Cmdvymaz;
  std::shared_ptr<memoengine> Memoeng;
  cmdcommandbutton& Cmduloz;
  TextBox& Txtzad1;
  TextBox& Txtzad2;
  TextBox& Txtzad3;

  bool Init() override;
  // Fills the list from cdaba; without `nezakazuj` "Upraviť" and "Odobrať"
  // end disabled.
  virtual void naplnobsah(bool nezakazuj = false);
  void upravvelkost();
  // Loads the icons: each row's files of cpoleicon and cpolemicon (or the
  // defaults), keyed by the file's stem; only the defaults without both
  // expressions; the defaults under "x1" for a table without rows.
  void naplnobrazky();
  virtual void shmenuitem();
  virtual void shmenunoitem();
  void pridaj();
  void uprava();
  void vymaz();
  void nastavdefault();
  void zavriupravy();
  void pridajitem();
  // Assigning the selected key (the change logic runs when it differs).
  void setVhodnota(const std::string& v);
  void Refresh() override;
  void Destroy() override;

  // The buttons' actions.
  void pridatClick();
  void upravClick();
  void vymazClick();
  void ulozClick();

  // Hooks.
  virtual void zmenahodnoty() {
    if (onZmenahodnoty) onZmenahodnoty(*this);
  }
  virtual bool vymazbefore() { return onVymazbefore ? onVymazbefore(*this) : true; }
  // Entries of the host numbered on from npocbar.
  virtual void shdoplnitem(Popup& p) {
    if (onShdoplnitem) onShdoplnitem(*this, p);
  }
  virtual void shdoplnnoitem(Popup& p) {
    if (onShdoplnnoitem) onShdoplnnoitem(*this, p);
  }
  std::function<void(listcontrol&)> onZmenahodnoty;
  std::function<bool(listcontrol&)> onVymazbefore;
  std::function<void(listcontrol&, Popup&)> onShdoplnitem, onShdoplnnoitem;

  // The name of the shortcut pop-up the item and view menus use.
  static constexpr const char* kMenu = "LISTCONTROL";
  XB_OBJECT_CLASS();

 protected:
  // The condition work table: a bold (mandatory) item keeps its tick.
  virtual bool conditionTable() const;
  virtual void itemChecked(int item, bool ticked);
  virtual void itemPressed(int item, int button);
  virtual void itemDblClicked(int item);
  virtual void headerClicked() {}
  xb::Cursor* source() const;
  // The icon file an expression gives on the current row, else `def`.
  std::string iconFile(xb::Cursor& c, const std::string& expr, const std::string& def) const;
  // The key of the row the cursor is on.
  std::string keyOfRow(xb::Cursor& c) const;
  void selectIndex(int i);
  void writeMemo();
  void clearBuffer();
  void enableEdit(bool on);
  bool started_ = false;
  bool chosenOnce_ = false;
};

class lstpodmienka : public listcontrol {
 public:
  lstpodmienka();
  std::string pfilter, pfiltersql;
  bool Init() override;
  void naplnobsah(bool nezakazuj = false) override;
  void vytvorvyraz();
  void ukazvyraz();
  void shmenuitem() override;
  void shmenunoitem() override { shmenuitem(); }
  // The caption ending the menu entry and the filter window's title.
  static constexpr const char* kLanguage = "xBase";
  // Colour of a colour letter (-1: the normal colour).
  static int letterColor(const std::string& letter);
  XB_OBJECT_CLASS();

 protected:
  bool conditionTable() const override { return true; }
  void headerClicked() override;
};

// A value as a list's first column shows it: a number whole, a date as date
// text, a logical "A" or "N", a text unchanged.
std::string firstTextOf(const xb::Value& v);
// The blank value of a field (empty text, 0, .F., the empty date).
xb::Value blankOf(const xb::FieldDef& f);
// Fills the row buffer (one variable per field of the cursor) with blanks or
// with the current row.
void clearRowBuffer(xb::Cursor& c);
void loadRowBuffer(xb::Cursor& c);
// The row buffer into the current row.
void storeRowBuffer(xb::Cursor& c);
// Back to record `recno` (0: the top); to the top when it cannot be reached.
void returnTo(xb::Cursor& c, uint32_t recno);
// The default mark of a list: `field` of every row "N" (or .F.), of the
// current row "A" (or .T.). False when the cursor has no such field.
bool markDefaultRow(xb::Cursor& c, const std::string& field);
// Runs the active form's method `name` when it has one.
bool callActiveForm(const std::string& name);

}  // namespace ui
