// s_mobkom: the modal dialog through which a user exchanges data with the
// firm's mobile barcode terminals. The user picks a terminal and presses one
// button per exchange: the stock cards, the job orders, the customers or the
// locations go to the terminal, the document being entered goes in parts of
// the terminal's size (or a delivery run), or the EAN codes assigned on the
// terminal come back into `doplean` and are reviewed (s_eandoplpreh) before
// they are written into the cards.
//
// The transfer is the terminal component's (`oa`, class `uniand`, `android`
// for EA600 terminals, library `unitech`); the form hands it the terminal's
// settings, prepares the cursors it sends and calls one operation per
// button. The component's password and key are only ever set on the
// component.
//
// Modes (the first argument): "SKV" the document of the stock document form
// (second argument its type), "ROZV" a delivery run (second argument its
// identifier), "_KARTY" the cards only, none: the choice of what to send.
#pragma once

#include <memory>
#include <string>

#include "ui/model/hlavna.h"
#include "ui/model/hlavna_forms.h"
#include "ui/model/lists.h"
#include "xbase/value/value.h"

namespace trav {

class s_mobkom : public ui::frm_dialog {
 public:
  explicit s_mobkom(xb::Value cidoklady = xb::Value(), xb::Value lcdoctype = xb::Value());

  std::string cdoklady;
  bool lretval = false;
  double n_curoven = 1, npocpol = 0;
  bool llocreg = false;
  std::string csklad;
  // Kept for the suite's code that sets them; the form reads none of them.
  bool lciviacvyber = false, lnoakcceny = false, lzakcie = false, lendoklady = false, lciautzapisini = true;
  std::string pfilter, creport, c_sklad, cdodlist, csekciaini = "Zostavy";

  bool lzakazky() const { return lzakazky_; }
  // Setting it true shows the jobs button; false never hides it.
  void lzakazky_assign(bool v);

  ui::listcontrol& Listpokl;
  ui::cbocombobox& Cboktore;
  ui::txtdatum& Txtdatum;
  ui::shramcek3d& Shram;
  ui::lbllabel& Lbllabel1;
  ui::cmdcommandbutton& Cmdkom;
  ui::cmdcommandbutton& Cmdzakazky;
  ui::cmdcommandbutton& Cmdpart;
  ui::cmdcommandbutton& Cmdean;
  ui::cmdcommandbutton& Cmdlocation;
  ui::cmdcommandbutton& Cmdoklad;
  ui::cmdcommandbutton& Cmdkon;

  // The terminal component (a class of the `unitech` library).
  std::shared_ptr<xb::Object> oa;

  bool Load() override;
  bool Init() override;
  void Destroy() override;
  xb::Value Unload() override { return xb::Value::logical(lretval); }

  // Applies the terminal `_s_pda` stands on (the list's hook).
  void zmenahodnoty();
  // The buttons.
  void odoslikarty();
  void odoslizakazky();
  void odosliodberatelov();
  void odosliumiestnenia();
  void doplnean();
  void odoslidoklad();
  // The promotional price with VAT of the item valid today, or 0.
  double zistiakccenu(const std::string& lcsklcis);
  // Opens the report-design form.
  void uprava();

  XB_OBJECT_CLASS();

 private:
  bool choiceShown() const { return Cboktore.Visible; }
  bool changedOnly() const;
  xb::Value chosenDate() const;
  bool documentMode() const { return cdoklady == "SKV" || cdoklady == "ROZV"; }
  bool found_ = false;
  bool openedPda_ = false;
  bool lzakazky_ = false;
  bool android_ = false;
  xb::Value lcdoctype_;
};

// Opens `doplean` in the current folder, making it (with its structure) when
// the file is not there; false, with a message, when it is there and cannot
// be opened. The table is made under a name of its own and renamed into
// place, so a broken half-made table never takes the name.
bool openDoplean();

// The small stock forms by name in the form registry: s_mobkom,
// s_eandoplpreh, s_vydajkar.
void registerStockSmallForms();

}  // namespace trav
