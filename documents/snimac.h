// formsnimac: a reading device of the stock document form — the barcode scanner,
// a second barcode scanner on its own port, or the customer card reader. The
// device reads its serial port at every tick of the form's 400 ms timer and
// hands each code over as one assignment to `ean`; the assignment decides
// what the code is for the form's document: a customer card picks the
// partner, a deposit voucher adds a negative deposit line, a tobacco pack
// code adds the pack, an EAN adds an item and any other code is a serial
// number or variant key.
#pragma once

#include <memory>
#include <string>

#include "xbase/os/serial.h"
#include "xbase/vars/object.h"

namespace trav {

class sklprvyd;

class formsnimac : public xb::Object {
 public:
  enum class Druh { Snimac, Snimac2, Rf };
  explicit formsnimac(Druh druh = Druh::Snimac) : druh(druh) {}

  Druh druh;
  std::string ean;
  std::string commport;  // a device path (or port name), a trailing ":" dropped
  std::string rvmid;     // first six characters of deposit vouchers; empty: none
  bool spust = false;
  bool lautostart = false;

  void setForm(const std::shared_ptr<sklprvyd>& f) { form_ = f; }
  // Decodes one code read (the handler of an assignment to `ean`).
  void ean_assign(const std::string& code);
  // Opens `commport`. A port that fails shows its message once and switches
  // the reader's setting off for the session.
  bool inicializacia();
  // One poll of the port: each code read (ended by CR or LF) is decoded.
  void tick();
  bool portOpen() const { return port_.isOpen(); }

  XB_OBJECT_CLASS();

 private:
  void partnerByCard(const std::string& code);
  void barcode(std::string code);
  std::weak_ptr<sklprvyd> form_;
  xb::os::SerialPort port_;
  std::string pending_;
};

void registerScanners();

}  // namespace trav
