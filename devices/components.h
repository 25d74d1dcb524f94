// The device components that the sales and terminal forms drive: fiscal
// printers and customer displays (class libraries `alfa`, `dozez`,
// `skl_fm`), the EET client (`eetcz`), the scale reader (`snimac`), the
// barcode scanner (`vahy`), mobile terminals (`unitech`) and the register
// program's customer display (`oexdisp`, class `exdisp`).
//
// The devices themselves lie outside this system, so every class here is a
// simulator: it has the properties and calls the forms use, records every
// property set and every call in order (`steps`), and answers from the
// script of its class (`deviceScript`): print ok or failed, a receipt number
// or none, the dOzez identifiers, the EET codes, a free or a refused scale
// port. A host with a real driver registers a maker of its own for the class
// (`setDeviceMaker`); its object derives from the class and overrides the
// calls.
//
// A class library is loaded on first use (`loadClassLibrary`, additive, once)
// and creates its classes by name (`newDeviceObject`).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "xbase/value/value.h"
#include "xbase/vars/object.h"

namespace trav {

// One step a component was asked to do.
struct DeviceStep {
  bool call = false;              // a call (else a property set)
  std::string name;               // property or method, lower case
  std::vector<xb::Value> values;  // the value set, or the call's arguments
};

// How the simulator of a class answers.
struct DeviceScript {
  bool ok = true;               // tlacfis, tlacnonfiskal, eetsend, send_docs
  std::string receipt = "1";    // receipt number after a print; "" none
  std::string uid, okp;         // dOzez receipt identifiers
  std::string paragon, id_dl;   // dOzez: the number as printed, the document key ("" leaves them)
  std::string fik, bkp;         // EET answer codes
  bool portFree = true;         // the scale's port can be opened
  // get_eans rows: ean, skl_cislo, colorname (the last two may be empty).
  std::vector<std::vector<std::string>> eans;
};
// The script of a class (by class name, case ignored); process-wide.
DeviceScript& deviceScript(const std::string& className);
void resetDeviceScripts();

class DeviceComponent : public xb::Object {
 public:
  std::vector<DeviceStep> steps;
  // "set n_karta=5", "call tlacfis(1)": the steps as short texts, in order.
  std::vector<std::string> journal() const;
  // The names of the calls, in order.
  std::vector<std::string> calls() const;
  // The property's value (its default while it was never set).
  xb::Value value(const std::string& name) const;
  // Stores a property, recorded as a set when `record` (the device's own
  // answers are stored unrecorded).
  void store(const std::string& name, const xb::Value& v, bool record = true);
  // Records a call.
  void record(const std::string& name, const std::vector<xb::Value>& args = {});
  const DeviceScript& script() const { return deviceScript(className()); }
  XB_OBJECT_CLASS();

 protected:
  std::map<std::string, xb::Value> values_;
};

// ---- alfa ----
class efox : public DeviceComponent {
 public:
  // True when the registers were read and `efox_rozpis` made in `session`.
  virtual bool stav_zasuvky(int session);
  // Prints the lines of `skv` of that data session; afterwards info_c_doklad.
  virtual bool tlacfis(const std::vector<xb::Value>& args);
  virtual bool tlacnonfiskal(const std::vector<xb::Value>& args);
  XB_OBJECT_CLASS();
};
class efox_tcp : public efox {
 public:
  XB_OBJECT_CLASS();
};

// ---- skl_fm ----
class fmvaros2000 : public DeviceComponent {
 public:
  virtual bool tlacfis(const std::vector<xb::Value>& args);
  XB_OBJECT_CLASS();
};
class fmvaros3000 : public fmvaros2000 {
 public:
  XB_OBJECT_CLASS();
};
// The FT4000 also keeps the drawer's registers, as the EFox does.
class ft4000 : public efox {
 public:
  XB_OBJECT_CLASS();
};

// ---- dozez ----
class dozez : public DeviceComponent {
 public:
  double x_karta = 0, x_sek = 0, x_hot = 0, x_centvyr = 0, x_vklad = 0, x_vyber = 0, x_faktury = 0, x_trzba = 0,
         x_refund = 0, x_zasuvka_ps = 0, x_zasuvka_ks = 0;
  bool llenzasuvka = true, lnoterm = false;
  // True when the registers were read; on false the x_ values stay.
  virtual bool x_datastate();
  // Registers the receipt: afterwards the receipt number (`cdoklad`, for
  // `euro` `cislo_dokladu`; empty on failure), `uid` and `okp`.
  virtual bool tlacfis();
  virtual bool tlacnonfiskal(const std::vector<xb::Value>& args);
  XB_OBJECT_CLASS();

 protected:
  virtual std::string receiptProperty() const { return "cdoklad"; }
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
class euro : public dozez {
 public:
  XB_OBJECT_CLASS();

 protected:
  std::string receiptProperty() const override { return "cislo_dokladu"; }
};

// ---- eetcz ----
class eet : public DeviceComponent {
 public:
  // Registers the sale: fik, bkp (the script's), cdatcaszulu (UTC now).
  virtual bool eetsend();
  XB_OBJECT_CLASS();
};

// ---- snimac: the scale reader ----
class snimac : public DeviceComponent {
 public:
  // Opens the port; a port that cannot be used sets the caller's private
  // variable `c` to 1.
  virtual void inicializacia();
  // The form's extension of `ean`'s assignment: runs after the code is stored.
  std::function<void(const std::string&)> onEan;
  // The device read a code or weight label (the simulator's input).
  void read(const std::string& code);
  XB_OBJECT_CLASS();
};

// ---- vahy: the barcode scanner ----
class snimac_vahy : public DeviceComponent {
 public:
  XB_OBJECT_CLASS();
};

// ---- unitech: mobile terminals ----
class uniand : public DeviceComponent {
 public:
  virtual bool send_docs();
  // One row per fetched code into the open table `doplean`.
  virtual void get_eans();
  XB_OBJECT_CLASS();
};
class android : public uniand {
 public:
  XB_OBJECT_CLASS();
};

// ---- the register program's customer display ----
class exdisp : public DeviceComponent {
 public:
  XB_OBJECT_CLASS();
};

// A device maker for a class of a library (a host's real driver).
using DeviceMaker = std::function<std::shared_ptr<xb::Object>()>;
void setDeviceMaker(const std::string& library, const std::string& className, DeviceMaker make);

// SET CLASSLIB TO name ADDITIVE: true when the library is known; a library
// already loaded stays as it is.
bool loadClassLibrary(const std::string& library);
bool classLibraryLoaded(const std::string& library);
// How many times the library was really loaded (once per run at most).
int classLibraryLoads(const std::string& library);
// Forgets every loaded library (a new run).
void unloadClassLibraries();
// A new object of `className` from the loaded libraries (`library` given:
// from that one only, which must be loaded); nullptr when none has it.
std::shared_ptr<xb::Object> newDeviceObject(const std::string& className, const std::string& library = {});
// A new object of the class outside any library (the drawer code and the
// register program's display use these); nullptr for an unknown name.
std::shared_ptr<xb::Object> makeDeviceObject(const std::string& library, const std::string& className);

}  // namespace trav
