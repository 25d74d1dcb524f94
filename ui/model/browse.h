// The grid-list editor `browcontrol`: a table (or a memo's lines) in a grid
// with the buttons "Pridať", "Upraviť", "Odobrať" and "Uložiť", a right-click
// menu, a check column, a picture column (`grdpicture`) and a default row.
// Rows are added and edited by a form of the form registry, inline through
// three text boxes bound to the row buffer, or in the grid's cells.
//
// An inline add or edit of a buffered table is committed with the conflict
// check: a row another user changed meanwhile is not overwritten; the error
// is shown and the change stays in the buffer.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/model/hlavna.h"
#include "ui/model/lists.h"

namespace ui {

// A cell control showing one picture: `cpicture` names the file (".bmp" added
// to a name without extension); an empty name hides the picture. In a grid
// it takes the name from the row's value of its column.
class grdpicture : public ValueControl {
 public:
  grdpicture();
  std::string cpicture;
  std::shared_ptr<Image> Image1;
  void setPicture(const std::string& name);
  void Refresh() override;
  bool focusable() const override { return false; }
  XB_OBJECT_CLASS();
};

class browcontrol;

// The editor's grid: its start takes the editor's lists.
class browgrid : public grdgrid {
 public:
  bool Init() override;
  XB_OBJECT_CLASS();
};

class browcontrol : public Container {
 public:
  browcontrol();
  std::string cdaba, cpolia, chlavpolia, csirpolia, grdoznpolia, cpolekey, cpolecheck, cpolebold;
  std::string cprgpridaj, cprguprav, cmodipolia;
  bool ldirectedit = false, lukazpridat = true, lukazvymaz = true, lcizmenypol = true;
  int nmaxbezscrollbaru = 5;
  bool lcommandvpravo = true;
  bool lukazcommand = true, lpicturecmd = false, lcicheck = false, lciobrazky = false, lcidefault = false;
  bool ljednoform = false, lcijezdrojmemo = false;
  xb::Value vhodnota;
  bool lpovoluprav = false, lupravuje = false, lpridaj = false, lbolazmena = false;
  int npocbar = 0;

  cmdcommandbutton& Cmdpridat;
  cmdcommandbutton& Cmduprav;
  cmdcommandbutton& Cmdvymaz;
  std::shared_ptr<memoengine> Memoeng;
  browgrid& Grid;
  cmdcommandbutton& Cmduloz;
  txttextbox& Txtzad1;
  txttextbox& Txtzad2;
  txttextbox& Txtzad3;

  bool Init() override;
  // The grid's start (the lists onto the grid, the columns built).
  void gridStart();
  void naplnobsah(bool nezakazuj = false);
  void upravvelkost();
  void shmenuitem();
  void pridaj();
  void uprava();
  void vymaz();
  void nastavdefault();
  void zavriupravy();
  void pridajitem();
  void setVhodnota(const xb::Value& v);
  void Refresh() override;
  void Destroy() override;

  void pridatClick();
  void upravClick();
  void vymazClick();
  void ulozClick();

  virtual void ulozbefore() {
    if (onUlozbefore) onUlozbefore(*this);
  }
  virtual bool vymazbefore() { return onVymazbefore ? onVymazbefore(*this) : true; }
  virtual void zmenahodnoty() {
    if (onZmenahodnoty) onZmenahodnoty(*this);
  }
  virtual void shdoplnitem(Popup& p) {
    if (onShdoplnitem) onShdoplnitem(*this, p);
  }
  std::function<void(browcontrol&)> onUlozbefore, onZmenahodnoty;
  std::function<bool(browcontrol&)> onVymazbefore;
  std::function<void(browcontrol&, Popup&)> onShdoplnitem;

  static constexpr const char* kMenu = "BROWCONTROL";
  XB_OBJECT_CLASS();

 private:
  xb::Cursor* source() const;
  xb::Value keyValue(xb::Cursor& c) const;
  // Commits the pending rows with the conflict check; false (error shown,
  // rows kept pending) when one fails.
  bool commit(xb::Cursor& c);
  void writeMemo();
  void directEdit();
  bool started_ = false;
  bool valued_ = false;
};

}  // namespace ui
