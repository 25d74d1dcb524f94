// The part of the stock document form `sklprvyd` that the sales form stands
// on: its members (the engine `Skl`, the header `fa`, the numbering
// `Autcisl`, the choosers, the grid, the number, date and invoice boxes, the
// buttons), its properties and the methods the sales form calls, overrides
// or relies on. The stock document form itself is a form of its own; this
// class carries only what the sales form needs of it, with the steps the
// sales form depends on (the line cursor and its first line, a new or a
// loaded document, the grid's columns from the view letters) and empty
// hooks for the rest.
#pragma once

#include <memory>
#include <string>

#include "books/autcis.h"
#include "books/udajefaktury.h"
#include "stock/skladengine.h"
#include "stockui/choosers.h"
#include "stockui/display.h"
#include "ui/model/form.h"
#include "ui/model/hlavna.h"
#include "ui/model/hlavna_forms.h"

namespace xb {
class Cursor;
}

namespace trav {

class sklprvyd_zaklad : public ui::Form {
 public:
  sklprvyd_zaklad();

  std::shared_ptr<skladengine> Skl;
  std::shared_ptr<udajefaktury> fa;
  std::shared_ptr<autcis> Autcisl;

  ui::vyb_partner& Vyb_partner;
  ui::vyb_partner& vyb_stred;
  ui::vyb_partner& Vyb_zak;
  vskladu& Vskladu;
  ui::lbllabel& Lblsklad;
  vobratu& Vobratu;
  display& Display;
  display& dispvaha;
  ui::grdgrid& Grid;
  ui::txttextbox& Txtdoklad;
  ui::txtdatum& Txtdatum;
  ui::txttextbox& Txtfaktura;
  ui::lbllabel& Lblfaktura;
  ui::cmdvyber& Cmdvfakt;
  ui::txttextbox& Txtobj;
  ui::cbocombobox& Cbocenuroven;
  ui::cmdcommandbutton &Cmdzarad, &Cmddl, &Cmddoklad, &Cmdkoniec, &Cmdkarta, &Cmdobaldel, &Cmdobaladd, &Cmddalej,
      &Cmdspat, &Cmdexport;
  ui::chkcheckbox &Chkkontst, &Chkpotvrd;
  ui::qvsbar& olesbar;

  // Mode and state.
  std::string prvyd = "P", typdokladu, cdbdokl = "skl_dokl", ckasy, cdodlist, uid_ret, csekciaini, czozprop;
  bool lobjed = false, lponuka = false, lrezimupravy = false, lciznovu = false, natiahninaopak = false,
       lnewdlisthned = true, lretval = true, lvysl = false, lmodal = false, lukoncipozarad = false,
       larchiv = false, lfiskal = false, ldobropisy = false, lzobredok = true, lpotvrdpol = false,
       lblokcmd = false;
  // Lines and grid.
  std::string czobrpolia;
  bool lpr_dan = true, l_nr = true, lclassic = true, l_zakazulozit = false, lzakazprc = false, lzakazzl = false,
       lzakazzmskladu = false, lpovolzmenuskladu = true, lvydajviacskl = false, lpovolcenu_0 = false;
  double nsumr = 1, ncelpolia = 0, npr_c = 1, n_pmcd = 2, n_pmpc = 2;
  // Money.
  std::string cmena = "Sk", cmenapouz, ckatdph, ctypfaskl;
  double nkurz = 1, spzlavy = 1, nczlavaperc = 0, ncprcena = 0, ncprcenasdph = 0, ncprcbezzlavy = 0,
         ncprcbezzlsdph = 0, nczlava = 0, nzaokrozd = 0, nvpzlava = 0, ncena_0 = 0, ncena_1 = 0, ncena_2 = 0,
         ncena_tp = 0, ndan_1 = 0, ndan_2 = 0, ncprcenadev = 0;
  bool lzakazprepkatzl = false, lblokdisplay = false;

  // Life.
  bool Load() override;
  // The base's start with the document key (an empty value: a new document).
  virtual void InitZaklad(const xb::Value& cdodlist);
  xb::Value Unload() override { return xb::Value::logical(lvysl); }
  void Destroy() override;

  // Hooks and steps the sales form overrides or calls.
  virtual void grid_zmeny();
  virtual void gridzmnewpolia() {}
  virtual bool natiahnidl(const std::string& cdlistu);
  virtual bool kontrola_sklcis() { return true; }
  virtual void eshopwritestate() {}
  virtual void export_() {}
  virtual void stavokno() {}
  virtual void upravvelkost() {}
  // Appends an empty line with the next line number.
  void pridajzaznam(bool focus = false);
  // The handlers of the warehouse and the movement choosers (their work
  // belongs to the stock document form and the movement choice).
  virtual void vskladu_interactivechange(const xb::Value& movement = xb::Value()) { ++vskladuZmeny; }
  virtual void vobratu_valid(bool arg = false) { ++vobratuValidy; }
  int vskladuZmeny = 0, vobratuValidy = 0;

  // Assign hooks of the base (plain setters unless overridden).
  virtual void cmena_assign(const std::string& v) { cmena = v; }
  virtual void spzlavy_assign(double v) { spzlavy = v; }
  virtual void ncprcenasdph_assign(double v) { ncprcenasdph = v; }
  virtual void npr_c_assign(double v) { npr_c = v; }
  virtual void ctypfaskl_assign(const std::string& v) { ctypfaskl = v; }
  virtual void ckatdph_assign(const std::string& v) { ckatdph = v; }
  virtual void ldobropisy_assign(bool v) { ldobropisy = v; }
  void nczlavaperc_assign(double v);
  void lrezimupravy_assign(bool v);

  // The grid's column bound to `field` (nullptr when none).
  ui::Column* columnOf(const std::string& field) const;
  ui::Column* Colmnozstvo() const { return columnOf("mnozstvo"); }
  ui::Column* Colcena() const { return columnOf("cena"); }
  ui::Column* Coldan() const { return columnOf("dan"); }
  ui::Column* Colpovcena() const { return columnOf("stcena"); }
  ui::Column* Colpzl() const { return columnOf("p_zl"); }
  // The grid's column with that header caption (nullptr when none).
  ui::Column* columnHeaded(const std::string& caption) const;
  // Adds a column at the end bound to skv.<field>; returns it.
  ui::Column& AddColumn(const std::string& field, const std::string& caption, int width);

  XB_OBJECT_CLASS();
};

}  // namespace trav
