// Small parts the suite's forms place: the technicians' work records with
// their wages (`ovykony`), the full-screen terminal of a scale or a credit
// terminal (the key panel `cnt_vahakey`, the form `frm_vahafscr` with its key
// handler, the weight label `cntvaha`), and the button that sends one kind
// of content to the e-shop (`cmdsendshop`).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/model/controls.h"
#include "ui/model/form.h"
#include "ui/model/hlavna.h"
#include "xbase/vars/object.h"

namespace trav {

// The cursors `ovykony` (one row per work record, by technician and job)
// and `sumzak` (one row per job and technician) from `o_vykony` and
// `v_technik`. The wage mode is the setting `o_typmzd`: 2 a percentage of
// the work value, else a rate per unit.
class ovykony : public xb::Object {
 public:
  bool vytvordata();
  XB_OBJECT_CLASS();
};

// Six large touch keys; a click reports the key's name to pushkey.
class cnt_vahakey : public ui::Container {
 public:
  cnt_vahakey();
  ui::CommandButton& tl1;
  ui::Shape& Shape1;
  ui::Shape& Shape2;
  ui::Shape& Shape3;
  ui::Shape& Shape4;
  ui::Shape& Shape5;
  // The names reported so far, for the form built on the panel.
  std::vector<std::string> stlacene;
  std::function<void(const std::string&)> onPushkey;
  virtual void pushkey(const std::string& name);
  XB_OBJECT_CLASS();
};

class frm_vahafscr : public ui::Form {
 public:
  frm_vahafscr();
  cnt_vahakey& Cnt_vahakey1;
  ui::Label& txtsms;
  // The SMS object whose `getgsmtwist` reads the received messages into
  // `smsprijem`; made by class name "sms" when not given.
  std::shared_ptr<xb::Object> sms;
  bool lzet = false;
  double nzet = 0;
  // A key code from the form or its controls (the table of the keys).
  void kontrol_key(int code);
  void KeyPress(int nKeyCode, int nShiftAltCtrl) override;
  XB_OBJECT_CLASS();

 private:
  void kredit(double v);
};

// The weight label: `nvaha` shown in 10 characters with `ndesm` decimals.
class cntvaha : public ui::Container {
 public:
  cntvaha();
  ui::Label& Lblvaha;
  double nvaha = 0, ndesm = 3;
  void nvaha_assign(double v);
  XB_OBJECT_CLASS();
};

// "Odoslať eshop ": sends `typprenosu` for the key that the expression
// `ckluc` gives (trimmed text, a number rounded to a whole number), or
// without a key when `ckluc` is empty.
class cmdsendshop : public ui::CommandButton {
 public:
  cmdsendshop();
  std::string typprenosu, ckluc;
  void Click() override;
  // The arguments the dispatcher gets: the code and, when there is one, the key.
  std::vector<xb::Value> argumenty() const;
  XB_OBJECT_CLASS();
};

// The e-shop dispatcher the button calls (a new `s_eshop` per send unless
// a test put another in its place).
using ShopSender = std::function<bool(const std::vector<xb::Value>&)>;
void setShopSender(ShopSender s);

void registerTerminalParts();

}  // namespace trav
