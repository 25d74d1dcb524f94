// The Easy-POS fiscal-module driver `tleasypos` and its euro-changeover
// variant `tleasypos_new`. The driver builds command texts (CR LF separated
// lines such as "T;text", "B;27", "L;1.00;2.50;D;Chlieb") and carries them to
// the module over one of two channels:
//  - the file channel: IN.DAT written into an exchange folder, where the
//    module's file service takes it and answers with OUT.DAT;
//  - the direct channel: byte by byte through the module's library, which the
//    host registers as an EposLibrary (a serial-port one is provided).
// `cintext` holds the bytes that go to the module: printed texts that the
// printer's code page applies to (`r_prcp`) are in that code page, every
// other text in Windows-1250. `couttext` is the answer in UTF-8.
// The operations report to the user through the presenter; none throws.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "xbase/os/serial.h"
#include "xbase/vars/object.h"

namespace xb {
class Cursor;
}

namespace trav {

// The module's library: one byte a call. write() answers a status, 0 on
// success; read() the next byte of the module's answer in its low 8 bits, or
// -1 when nothing came within the library's own short wait.
class EposLibrary {
 public:
  virtual ~EposLibrary() = default;
  virtual int write(int byte) = 0;
  virtual int read() = 0;
};
// The library the host registered (nullptr: none; every write then answers 1).
EposLibrary* eposLibrary();
void setEposLibrary(std::shared_ptr<EposLibrary> lib);

// The library over a serial port: a module behind a serial line.
class SerialEposLibrary : public EposLibrary {
 public:
  // False with error() when the port cannot be opened.
  bool open(const std::string& port, const std::string& settings = "9600,n,8,1");
  const std::string& error() const { return port_.error(); }
  int write(int byte) override;
  // Waits up to `readWaitMs` for a byte.
  int read() override;
  int readWaitMs = 100;

 private:
  xb::os::SerialPort port_;
  std::string pending_;
};

// The waits of an exchange: the 2-second waits that a key press ends, and the
// pause between two checks for the answer. The clock, the pause and the key
// source can be replaced (tests run the waits on a clock of their own).
struct ExchangeWaits {
  std::function<int64_t()> nowMs;         // monotonic milliseconds
  std::function<void(int)> sleepMs;       // a pause
  std::function<bool()> keyPressed;       // a key is waiting (taken from the keyboard)
  ExchangeWaits();
  // Waits `ms` or until a key is pressed.
  void keyWait(int ms);
};
ExchangeWaits& exchangeWaits();

class tleasypos : public xb::Object {
 public:
  tleasypos();

  // Exchange.
  std::string cintext, couttext, ctextchyby, cfullpathindat;
  bool ldirect = false, lretval = false;
  double npollms = 10;       // pause between checks for OUT.DAT (setting r_fmpoll)
  double nanswerchecks = 6000;
  // Register settings.
  std::string logo_1, logo_2, logo_3, logo_4, pata_1, pata_2;
  bool tm_bold = false, tm_orez = true, eps_polstrana = false, eps_a5 = false, eps_neodstrankuj = false;
  double eps_typdokl = 1, tl_typdokl = 1, eps_nriadky = 8, ndesm = 2, tl_sirka = 40;
  double ncpcode = 852;  // the printer's code page (r_prcp, the row's prcp)
  std::string tl_printer = "EPSON", eps_typriad = "1SD";
  bool ls_dph = false, ltlaczlavu = false, zlavapol = false, eps_cisklcislo = false, lalkohol = false;
  // Installation switches, off unless the installation sets them.
  bool l_instjkpov = false;   // roll: catalogue line before the sale line, EAN and text in it
                              // (s_eposjkpov; s_eposjkpov2 in the euro driver)
  bool l_instbezinit = false;  // EPSON: no setup bytes (s_epsbezinit)
  // Totals and inputs of a receipt.
  double n_cena0 = 0, n_cena1 = 0, n_cena2 = 0, n_dan1 = 0, n_dan2 = 0, n_zlava0 = 0, n_zlava1 = 0, n_zlava2 = 0;
  double n_zlavaperc = 0, n_zlavacel = 0, n_cbdphbezzlavy = 0, n_celkom = 0, n_karta = 0, n_sek = 0;
  double n_prijate = 0, n_vratit = 0, vklad = 0;
  std::string vklad_text;
  bool lhlneweu = false, ltmhlpredtlac = true;
  double c_doklad = 0;
  // Information of the module (getinfo).
  std::string dkp, dic, sn, ver, std_text;
  double gt1 = 0, gt2 = 0, gt3 = 0, gt3mi = 0, gt3st = 0, gt3zl = 0, gt1pr = 0, gt1pl = 0;
  double sd_hotovost = 0, sd_karta = 0, sd_kredit = 0, kasa = 0, sm_hotovost = 0, sm_karta = 0, sm_kredit = 0;
  double sr_hotovost = 0, sr_karta = 0, sr_kredit = 0, docs_d = 0, docs_m = 0, docs_r = 0;
  double o_bezdph = 0, o_dph1 = 0, o_dph2 = 0;

  // Creation: channel, folder, settings (r_logo.mem, else the register's row).
  virtual void Init();
  // One file-channel exchange of cintext; true when the answer holds "OK".
  // On failure ctextchyby is "(" + answer + ")" and a box is shown.
  virtual bool send();
  // Writes cintext through the library (ESC ";" line CR per line); false at
  // the first failing byte, ctextchyby "E:" + status at a failing line end.
  bool send_direct();
  // One answer line from the library (bytes before CR). A failed read (no CR
  // in 4096 bytes or 10 s) gives "" with ctextchyby "(neodpovedá)".
  std::string read_direct();
  // "LPT" over the file channel; lretval = the result.
  void printerready();
  virtual bool tldoklad();
  virtual void tlac_hlavicku(const xb::Value& uzav = xb::Value());
  virtual bool tlopis();
  virtual void uzavierka(const xb::Value& cmd = xb::Value());
  virtual bool vkl_vyb();
  void getinfo();
  virtual void eps_hlavicka();

  // The Windows-1250 text (given in UTF-8) in the printer's code page by r_prcp.
  static std::string convcp(const std::string& utf8);
  // Text that goes unconverted: Windows-1250 bytes.
  static std::string raw(const std::string& utf8);

  XB_OBJECT_CLASS();

 protected:
  void loadRowSettings(bool atReceipt);
  void loadMemSettings(bool atReceipt);
  virtual void afterRow(xb::Cursor& c, bool atCreation) {}
  // The header printed ahead of the next document after a command.
  virtual void nextHeader() { tlac_hlavicku(); }
  // The header after a copy of the last receipt: always, in this driver.
  virtual void headerAfterCopy() { tlac_hlavicku(); }
  std::string saleLines(int cenaDec, int cenaBezDec, int stDec, int textDecD, int textDecB);
  std::string discountLines();
  std::string footer(bool rollFeedAlways);
  bool sendReceiptDirect();
  bool receiptAnswer();
  std::string memPath() const;
  std::string exchangeFile(const std::string& name) const;
  bool isEpson() const;
  std::string vatLetter(double rate) const;
};

class tleasypos_new : public tleasypos {
 public:
  tleasypos_new();
  double ndmcd = 3, ndmcb = 3;
  bool l_tlpokladnik = false;
  std::string cpokladnik;

  void Init() override;
  bool tldoklad() override;
  void tlac_hlavicku(const xb::Value& uzav = xb::Value()) override;
  void uzavierka(const xb::Value& cmd = xb::Value()) override;
  XB_OBJECT_CLASS();

 protected:
  void afterRow(xb::Cursor& c, bool atCreation) override;
  void nextHeader() override;
  void headerAfterCopy() override;
};

// Registers both classes for creation by name.
void registerDevices();

}  // namespace trav
