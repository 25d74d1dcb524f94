// tlretax: the receipt of one sale at a register of the RETAX family. In
// fiscal mode every piece of the receipt goes to the RETAX fiscal module
// (RetaxDevice, registered by the host), which registers the sale by
// parsum2; in raw mode (`luver`: a card receipt, or a register without
// fiscal module, `lnofm`) the bytes go unchanged to a printer by name
// (RawPrinter). Roll printers get the layouts of tm_hlavicka / tm_telo, EPSON
// page printers those of eps_hlavicka / eps_telo.
//
// The owner (the sales form) sets the totals and flags, positions `partner`
// on the customer and calls tlacfis; it posts the sale only on true. Every
// method reports its failures through the presenter; none throws.
#pragma once

#include <memory>
#include <string>

#include "devices/retax_device.h"
#include "xbase/vars/object.h"

namespace trav {

class tlretax : public xb::Object {
 public:
  tlretax();

  std::string tl_printer = "EPSON";
  double tl_sirka = 80, tl_typdokl = 1, eps_typdokl = 1, eps_nriadky = 5, ndesm = 2;
  bool eps_cisklcislo = true;
  std::string logo_1, logo_2, logo_3, logo_4, pata_1, pata_2;
  std::string tm_kodzahust = std::string("\x1b!") + char(129);
  std::string tm_kodzahust_zrus = "\x1b!\x01\r\n";
  std::string tl_uvkod, cdatum, tl_doklad;
  double naktdok = 0;
  std::string dkp;
  double n_cena0 = 0, n_cena1 = 0, n_cena2 = 0, n_dan1 = 0, n_dan2 = 0, uhrada = 0;
  double n_zlavacel = 0, n_zlavaperc = 0, n_cbdphbezzlavy = 0, n_prijate = 0, n_vratit = 0, n_gt3 = 0;
  double nchyba = RetaxDevice::kOk;
  std::string ctextchyby, cpokladnik, cmedzera, cfullpathindat;
  // Test output to a text file: only in a build configured for development.
  bool ltest = true;
  bool leasypos = false, lkuchyna = false, ltlzlava = false, lzlavanapol = false;
  double datplusum = 0;  // Julian day
  // Flags the owner or tlacfis sets before use.
  bool luver = false, lnofm = false, lprerus = false, lhlneweu = false, lcenasdph = false, tm_zahus = false,
       tm_bold = false, tm_orez = false, l_tlpokladnik = false, l_tlcas = false, l_tlodberatel = false,
       eps_a5 = false, eps_polstrana = false, eps_neodstrankuj = false;

  // The owner whose `typfiskal`, `fa` and `r_odber` are read.
  std::weak_ptr<xb::Object> owner;
  // The module of the running receipt (the member `RETAX`); null between receipts.
  std::shared_ptr<RetaxDevice> RETAX;

  void Init();
  // True when the receipt was completed (fiscal: registered by parsum2);
  // false when a module call failed before that or the raw job could not be
  // submitted; the sale then stays open.
  bool tlacfis();
  // The Windows-1250 text (given in UTF-8) in the printer's code page (r_prcp).
  std::string konvcp(const std::string& text) const;
  // One piece: raw mode to the printer job; fiscal mode through the module's
  // method `method` ("paragon", "hlavicka", "pataparagon") into nchyba.
  void tlaccast(const std::string& bytes, const std::string& method = "paragon");
  void oznamchybu();
  // The hook of nchyba: a result other than 170 sets lprerus, shows the
  // module's error and voids the receipt on the module.
  void nchyba_assign(double v);
  void tlac_tm300();
  void tlac_epson();
  void tm_hlavicka();
  void tm_telo();
  void eps_hlavicka();
  void eps_telo();
  // The PLU day report of cash sales printed raw; no result. The job goes to
  // the card-receipt printer `rprnsek` when the caller names one, else to
  // the printer named by `r_port` (a "COM" port names none), else to the
  // default printer.
  void plu_sum(const std::string& rprnsek = {});

  XB_OBJECT_CLASS();

 private:
  std::string rawPrinterName_;  // prn_sek of the register row
  std::string testFile_;
  bool jobOpen_ = false;
  bool beginReceipt();
  void endReceipt();
  bool finishJob();
  std::string choosePrinter() const;
  bool noSetupCodes() const;
  bool isEpson() const;
  std::string footerPiece() const;
  std::string totalPiece() const;
};

// Registers tlretax, stavhot, RETAX and the drawer-device classes for creation by name.
void registerRetax();

}  // namespace trav
