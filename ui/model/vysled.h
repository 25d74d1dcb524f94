// `frm_vysled`: the list window of results. A grid over one table with a
// view chooser, a code-list tree and the list of active conditions around
// it; each choice rebuilds the filter expressions, filters the grid and
// counts the records in the status line. The base form's keeping of chosen
// properties between runs is done here by `o_rwpropini`.
#pragma once

#include <string>

#include "ui/model/controls.h"
#include "ui/model/filter.h"
#include "ui/model/form.h"
#include "ui/model/hlavna.h"
#include "ui/model/lists.h"
#include "ui/model/rwpropini.h"
#include "ui/model/tree.h"
#include "ui/model/viewchooser.h"

namespace ui {

class frm_vysled : public Form {
 public:
  frm_vysled();

  std::string calias, ckluc, cklhodnota;
  int nzaznam = 0;
  std::string cmenoformdet, cprgsuma, creports = "P", crepodaba, cdbfpoznamky;
  std::string cmenoformfilter = "e_podm", cmenoformini = "e_browini";
  // The grid's column chooser (a form of the suite): it gets the form and
  // edits grdpolia and grdvelkost.
  std::string cmenoformpolia = "e_browpolia";
  std::string defapodm, aktpodm, cdabafilter = "pompodm";
  std::string pfilter, pfilterbrow, pfiltersql;
  std::string itchodnota = "ALL";
  std::string grdpolia, grdvelkost, grddefapolia, grddefavelkost;
  bool lautprepvelkpoli = true;
  int ngridlines = 1;
  bool grdrecordmark = true;
  bool lcizobrazoletree = true, lcizobrazfilter = true;
  int npredelh = 0, npredelv = 140, xoffset = 0, yoffset = 0;
  std::string csekciaini;
  bool lciautzapisini = true;
  std::string czozprop =
      "npredelh;grdpolia;grdvelkost;ngridlines;lautprepvelkpoli;lciautzapisini;lcizobrazfilter;lcizobrazoletree;"
      "grdrecordmark";

  grdgrid& Grdgrid;
  itemcbocontrol& Olecbo;
  treeviewcontrol& OleTree;
  lstpodmienka& Olefilter;
  ofilter& Ofilter;
  o_rwpropini& Rwprop;
  // The toolbar.
  cmdcommandbutton& Cmddetail;
  cmdcommandbutton& cmdtlac;
  cmdcommandbutton& Cmdsuma;
  cmdcommandbutton& Cmdpoznamka;
  cmdcommandbutton& Cmdmoznosti;
  cmdcommandbutton& Cmdoznvsetko;
  cmdcommandbutton& Cmdzrusvsetko;
  CheckBox& Chkfilter;
  CheckBox& Chktreeview;
  Label& Olesbar;  // the status line
  Shape& Predel;   // vertical splitter: left panel | grid
  Shape& predelv;  // horizontal splitter: tree | condition list

  bool Load() override;
  bool Init() override;
  bool QueryUnload() override;
  void Resize() { upravvelkost(); }

  // Builds the expressions and filters the grid. A browse expression the
  // evaluator does not take as one logical expression is shown as an error
  // and the filter in force stays.
  void activatefilter();
  void do_detail();
  void uprava() { do_detail(); }
  void pridaj();
  // Runs the sum command with the browsed table selected; back on the record.
  void do_suma();
  void do_polia();
  // The note of the current record (key `ckluc`) in the notes table
  // `cdbfpoznamky` (fields kluc, poznamka), shown and saved in the text dialog.
  void do_poznamka();
  void do_filter();
  void do_tlac();
  void do_moznosti();
  void upravvelkost();
  // The view chooser's and the tree's change hooks.
  void viewChosen();
  void treeChosen();
  // The toolbar's tree check box after its change.
  void treeviewToggled();
  // Splitter dragging: a press on a splitter at x, then a drop at (x, y).
  void dragStart(Shape& splitter, int x);
  void drop(int x, int y);

  // The record count the status line shows last.
  int shownCount() const { return count_; }
  // Width of the left panel when no position is kept.
  static constexpr int kDefaultPanel = 180;
  static constexpr int kTopBand = 26;
  static constexpr int kStatusHeight = 20;
  XB_OBJECT_CLASS();

 private:
  xb::Cursor* browsed() const;
  // The browsed table selected; its record kept in nzaznam.
  xb::Cursor* selectBrowsed();
  // The grid's current columns and widths read back into the two lists.
  void readColumns();
  void rebuildColumns();
  void proportion();
  bool marked() const;
  Shape* dragging_ = nullptr;
  int count_ = 0;
};

}  // namespace ui
