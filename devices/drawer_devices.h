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

#include "devices/components.h"
#include "xbase/vars/object.h"

namespace trav {

struct EfoxRegisters {
  double d_karta = 0, d_sek = 0, d_hot = 0, vklad = 0, vyber = 0, d_fakt = 0, zasuvka = 0, d_refund = 0;
};

// The classes themselves (efox, ft4000, llarik, eefox, fiskalpro ...) are
// the device components of components.h.

// The host's links to the devices, by the object's class name ("efox",
// "ft4000", "llarik", ...). Empty: no device answers.
using EfoxLink = std::function<std::optional<EfoxRegisters>(const std::string& className)>;
using DozezLink = std::function<bool(dozez& device)>;
void setEfoxLink(EfoxLink link);
void setDozezLink(DozezLink link);

// A new device object of the class `name`; nullptr for another name.
std::shared_ptr<xb::Object> makeDrawerDevice(const std::string& name);

}  // namespace trav
