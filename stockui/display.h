// display: the large total of a document form — one amount in big digits
// with its caption, the kind caption and the small total before rounding.
// The kind code `ccozobraz` picks what the big number shows; with `czdroj`
// it shows the value of that expression (a pack count, a weight) instead.
// A click opens the VAT breakdown (`s_dispdet`, display_det below).
//
// The host is the form holding the display; its totals members are read by
// name when it has them as numbers. The stock engine's totals write the
// breakdown members directly before the host hands over the amount.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/model/controls.h"
#include "ui/model/form.h"
#include "ui/model/hlavna.h"

namespace trav {

class display : public ui::Container {
 public:
  display();

  double n_zobraz = 0;
  std::string ccozobraz = "SD";
  std::string ctext = "k úhrade";
  std::string czdroj;
  bool lblokzobr = false;
  double nsdph = 0, nbdph = 0, nzlava = 0, ndev = 0;
  double nzdph0 = 0, nzdph1 = 0, nzdph2 = 0, nddph1 = 0, nddph2 = 0, nzdphtp = 0;
  double nzaokrozd = 0, neur = 0, n_zobrnozaok = 0;
  std::string cmena = "SKK";
  int nfarba = 65280, nfarpod = 0;
  double nzdph3 = 0, nddph3 = 0, nvkurz = 1;
  std::string ccapt;

  ui::Shape& Shpodklad;
  ui::txtnoedit& Text;
  ui::txtnoedit& Texttien;
  ui::lbllabel& Lbldph;
  ui::lbllabel& Lblco;
  ui::txtnoedit& Txtfull;

  // Assignment hooks (also run when the property is set by name).
  void n_zobraz_assign(double v);
  void ccozobraz_assign(const std::string& v);
  void ctext_assign(const std::string& v);
  void nfarba_assign(int v);
  void nfarpod_assign(int v);
  // The total with VAT as the totals hand it over; a form that needs more
  // than the stored value sets `naNsdph`, which then stores it itself.
  void nsdph_assign(const xb::Value& v);
  std::function<void(const xb::Value&)> naNsdph;

  bool Init() override;
  void Refresh() override;
  // Opens the breakdown with the nine values; nothing comes back.
  void Click() override;
  // Whether the caption shows `ctext` yet (it shows "celkom" until the first
  // assignment).
  bool captionTaken() const { return captionTaken_; }

  XB_OBJECT_CLASS();

 private:
  // The kind caption of a code ("" keeps the caption as it is).
  static std::string kindCaption(const std::string& code, bool atStart);
  // The value of `czdroj`; false when it is empty or no number.
  bool sourceValue(double& out);
  void lookOfCaption();
  void showOn(double v);
  bool captionTaken_ = false;
  bool started_ = false;
};

// The VAT breakdown of a document: bases and VAT per rate, the 0 % and
// reverse-charge bases, the discount, the rounding and the total with VAT
// computed from them. Read-only; "Zavrieť" (Enter, Esc) and " X" close it.
class display_det : public ui::Form {
 public:
  display_det();
  // The nine values in the order the display passes them; the euro amount
  // is not kept.
  void take(double zdph1, double ddph1, double zdph2, double ddph2, double zdph0, double zdphtp, double zlava,
            double zaokrozd, double eur);

  double zdph1 = 0, ddph1 = 0, zdph2 = 0, ddph2 = 0, zdph0 = 0, zdphtp = 0, zlava = 0, nzaokrozd = 0;
  double cbdph = 0, cdph = 0, csdph = 0;

  ui::lbllabel& Lblzaklad;
  ui::lbllabel& Lbldan;
  ui::lbllabel& Lbldph1;
  ui::lbllabel& Lbldph2;
  ui::lbllabel& Lbldph0;
  ui::lbllabel& Lbltp;
  ui::lbllabel& Lblcelkom;
  ui::lbllabel& Lblzlava;
  ui::lbllabel& Lblzaok;
  ui::lbllabel& Lblcelksdph;
  ui::lbllabel& Lbleur;
  ui::lbllabel& Lblkurz;
  ui::txtnoedit& Txtzdph1;
  ui::txtnoedit& Txtddph1;
  ui::txtnoedit& Txtzdph2;
  ui::txtnoedit& Txtddph2;
  ui::txtnoedit& Txtzdph0;
  ui::txtnoedit& Txtzdphtp;
  ui::txtnoedit& Txtcbdph;
  ui::txtnoedit& Txtcdph;
  ui::txtnoedit& Txtzlava;
  ui::txtnoedit& Txtzaok;
  ui::txtnoedit& Txtcsdph;
  ui::txtnoedit& Txteur;
  ui::cmdcommandbutton& Cmdx;
  ui::cmdcommandbutton& Cmdzavriet;

  bool Init() override;
  XB_OBJECT_CLASS();
};

// The row caption of a VAT rate: "DPH " and the rate in two places ("DPH  5%",
// "DPH 20%").
std::string rateCaption(double rate);

// Registers `display`, and `display_det` also as `s_dispdet`.
void registerStockUi();

}  // namespace trav
