// The device objects of registers whose fiscal device keeps its own drawer
// registers. The devices themselves lie outside this system: the host
// registers the link that reads them; without a link a device cannot be read.
//  - `efox`, `efox_tcp` (EFox over the network) and `ft4000` (VAROS FT4000):
//    `stav_zasuvky(session)` reads the registers into the one-row work table
//    `efox_rozpis` of that data session; nothing is made when the device
//    cannot be read.
//  - `llarik`, `eefox` and `fiskalpro` (dOzez devices): `x_datastate()`
//    reads the registers into the object's x_ properties.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "xbase/vars/object.h"

namespace trav {

struct EfoxRegisters {
  double d_karta = 0, d_sek = 0, d_hot = 0, vklad = 0, vyber = 0, d_fakt = 0, zasuvka = 0, d_refund = 0;
};

class efox : public xb::Object {
 public:
  // True when the registers were read and `efox_rozpis` made in `session`.
  virtual bool stav_zasuvky(int session);
  XB_OBJECT_CLASS();
};
class efox_tcp : public efox {
 public:
  XB_OBJECT_CLASS();
};
class ft4000 : public efox {
 public:
  XB_OBJECT_CLASS();
};

class dozez : public xb::Object {
 public:
  double x_karta = 0, x_sek = 0, x_hot = 0, x_centvyr = 0, x_vklad = 0, x_vyber = 0, x_faktury = 0, x_trzba = 0,
         x_refund = 0, x_zasuvka_ps = 0, x_zasuvka_ks = 0;
  bool llenzasuvka = true, lnoterm = false;
  // True when the registers were read; on false the x_ values stay.
  virtual bool x_datastate();
  XB_OBJECT_CLASS();
};
class llarik : public dozez {
 public:
  XB_OBJECT_CLASS();
};
class eefox : public dozez {
 public:
  XB_OBJECT_CLASS();
};
class fiskalpro : public dozez {
 public:
  XB_OBJECT_CLASS();
};

// The host's links to the devices, by the object's class name ("efox",
// "ft4000", "llarik", ...). Empty: no device answers.
using EfoxLink = std::function<std::optional<EfoxRegisters>(const std::string& className)>;
using DozezLink = std::function<bool(dozez& device)>;
void setEfoxLink(EfoxLink link);
void setDozezLink(DozezLink link);

// A new device object of the class `name`; nullptr for another name.
std::shared_ptr<xb::Object> makeDrawerDevice(const std::string& name);

}  // namespace trav
