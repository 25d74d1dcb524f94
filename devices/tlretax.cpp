/*
 * Builds a receipt as a run of byte pieces and prints it through the fiscal module (RETAX) or,
 * with luver set, straight on the raw printer. tlacfis drives a sale: it loads the register's
 * settings, prints head and lines in the roll or the page layout, then the total, the
 * registration, the footer and the cut. Pieces go through tlaccast; a bad device result reaches
 * nchyba_assign, which sets lprerus, and the body methods stop once it is set. plu_sum is a
 * separate report of the day's sales by item and uses the raw printer only.
 */
#include "devices/tlretax.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "devices/drawer_devices.h"
#include "devices/eps_page.h"
#include "devices/raw_printer.h"
#include "devices/stavhot.h"
#include "devices/tleasypos.h"
#include "frame/opendbf.h"
#include "frame/routines.h"
#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/os/process.h"
#include "xbase/text/codepage.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/memfile.h"
#include "xbase/vars/vars.h"

namespace fs = std::filesystem;
using xb::Value;

namespace trav {

namespace {

const std::string CRLF = "\r\n";
const std::string LFCR = "\n\r";
const std::string ESC = "\x1b";
// Built with an explicit length, so B(0) really yields one zero byte, which a C string literal
// would lose.
std::string B(int b) { return std::string(1, char(b)); }
std::string times(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}
std::string n(double v, int w, int d) { return xb::str(v, w, d); }
// Text that goes to the device without the printer's code page.
std::string W(const std::string& utf8) { return tleasypos::raw(utf8); }
std::string trimU(const std::string& s) { return xb::upper(xb::alltrim(s)); }
// Only the text is trimmed and upper-cased, so the prefix must be given in capitals.
bool starts(const std::string& s, const char* p) { return trimU(s).rfind(p, 0) == 0; }
bool has(const std::string& s, const char* p) { return xb::upper(s).find(p) != std::string::npos; }

std::string dateText(int32_t jd) {
  auto two = [](int v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  return two(xb::day(jd)) + "." + two(xb::month(jd)) + "." + std::to_string(xb::year(jd));
}
std::string nowText() { return dateText(xb::today()) + " " + xb::timeText(); }

std::string text(const char* name) { return xb::setting<std::string>(name, ""); }

// Assignments that skip a value of another type: an unreadable setting
// leaves the property as it was.
void take(std::string& p, const Value& v) {
  if (v.isText()) p = v.str();
}
void take(bool& p, const Value& v) {
  if (xb::typeLetter(v) == 'L') p = v.asBool();
}
void take(double& p, const Value& v) {
  if (v.isNumeric()) p = v.toDouble();
}

// A missing column and a failed read both give an empty Value. ftext turns that into "" and fnum
// into 0, so tables without some of the columns can still be printed from.
Value field(xb::Cursor& c, const char* name) {
  try {
    return c.hasField(name) ? c.get(name) : Value();
  } catch (...) {
    return Value();
  }
}
std::string ftext(xb::Cursor& c, const char* name) {
  Value v = field(c, name);
  return v.isText() ? v.str() : "";
}
double fnum(xb::Cursor& c, const char* name) {
  Value v = field(c, name);
  return v.isNumeric() ? v.toDouble() : 0;
}

// A text property of an object, "" when it has none.
std::string objText(const std::shared_ptr<xb::Object>& o, const char* name) {
  if (!o || !o->hasProperty(name, 'C')) return "";
  return o->get(name).str();
}
std::shared_ptr<xb::Object> objMember(const std::shared_ptr<xb::Object>& o, const char* name) {
  if (!o || !o->hasProperty(name, 'O')) return nullptr;
  return o->get(name).obj();
}

// Reads the record on which the partner cursor currently stands; nothing here looks the buyer up,
// so the caller must have positioned it. A closed or exhausted table gives "".
std::string partnerText(const char* name) {
  xb::Cursor* c = xb::session().cursor("partner");
  if (!c || c->eof()) return "";
  return ftext(*c, name);
}

const char* const kFmTitle = "Porucha komunikácie s FM";

}  // namespace

tlretax::tlretax() = default;

std::string tlretax::konvcp(const std::string& t) const { return tleasypos::convcp(t); }

bool tlretax::isEpson() const { return starts(tl_printer, "EPSON"); }
bool tlretax::noSetupCodes() const { return xb::setting<bool>("s_epsbezinit", false); }

void tlretax::Init() {
  cdatum = xb::dtos(xb::today());
  ltlzlava = xb::setting<bool>("s_zltl", false);
  // A capital S anywhere in the setting turns on the item-number column of the page layout; a
  // small one does not.
  eps_cisklcislo = xb::setting<std::string>("s_rpoltl", "").find('S') != std::string::npos;
  dkp = xb::setting<std::string>("r_dkp", "");
  datplusum = xb::today();
#ifndef XB_DEVELOPMENT_BUILD
  ltest = false;
#endif
}

void tlretax::oznamchybu() {
  ctextchyby = RETAX ? RETAX->text_chyby : "";
  xb::messageBox(ctextchyby, xb::mb::IconStop, kFmTitle);
}

// Takes the result of every device call. A good result does not clear lprerus, so an interrupted
// receipt stays interrupted until beginReceipt resets the flag. The error text is read and shown
// before zneplat runs, so the box tells of the call that failed.
void tlretax::nchyba_assign(double v) {
  nchyba = v;
  if (v != RetaxDevice::kOk) {
    lprerus = true;
    oznamchybu();
    if (RETAX) RETAX->zneplat();
  }
}

// The method name matters only on the fiscal path, where anything but "hlavicka" and "pataparagon"
// goes to paragon. The raw path has no result for a single piece and leaves lprerus alone; its
// errors appear when the job is ended.
void tlretax::tlaccast(const std::string& bytes, const std::string& method) {
  if (luver) {
    if (ltest && !testFile_.empty()) {
      std::ofstream out(testFile_, std::ios::binary | std::ios::app);
      out << bytes;
    } else {
      rawPrinter().write(bytes);
    }
    return;
  }
  if (!RETAX) return;
  int r = method == "hlavicka"      ? RETAX->hlavicka(bytes)
          : method == "pataparagon" ? RETAX->pataparagon(bytes)
                                    : RETAX->paragon(bytes);
  nchyba_assign(r);
}

// A serial port is not a printer name and is passed over, and the name from the register's row
// beats the port setting. With r_port "LPT1" and "BAR" in the row the result is "BAR"; with "COM2"
// and an empty row it is "".
std::string tlretax::choosePrinter() const {
  std::string port = xb::alltrim(text("r_port"));
  std::string name;
  if (!port.empty() && !starts(port, "COM")) name = port;
  if (!rawPrinterName_.empty()) name = rawPrinterName_;
  return name;
}

// Publishes a new device in three places: the RETAX member, a property of the same name and the
// public variable retax. Each success must be paired with endReceipt, which withdraws all three;
// the failure below does so itself.
bool tlretax::beginReceipt() {
  RETAX = makeRetaxDevice();
  addProperty("RETAX", Value::object(RETAX));
  xb::vars().declarePublic("retax").value = Value::object(RETAX);
  if (has(objText(owner.lock(), "typfiskal"), "PCI")) RETAX->ctyp = "PCI";
  nchyba = RetaxDevice::kOk;
  lprerus = false;
  // lnofm implies luver, so none of the fiscal branches runs for such a receipt.
  if (lnofm) luver = true;
#ifndef XB_DEVELOPMENT_BUILD
  // Repeated from Init, because ltest is a property and may have been set since.
  ltest = false;
#endif
  testFile_.clear();
  if (ltest) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device rd;
    std::string name = "_";
    for (int i = 0; i < 7; ++i) name += abc[rd() % 36];
    std::string base = xb::os::defaultFolder().empty() ? fs::current_path().string() : xb::os::defaultFolder();
    testFile_ = (fs::path(base) / (name + ".txt")).string();
    // Creating the file empty here lets tlaccast append to it piece by piece, and shows an
    // unwritable folder before anything is printed.
    std::ofstream out(testFile_, std::ios::binary | std::ios::trunc);
    if (!out) {
      testFile_.clear();
      xb::waitWindow("Cannot open or create output file", {true, 0});
      endReceipt();
      return false;
    }
  }
  return true;
}

// Once RETAX is null, tlaccast does nothing on the fiscal path and oznamchybu shows an empty text,
// so this must come after the last device call.
void tlretax::endReceipt() {
  removeProperty("RETAX");
  xb::vars().release("retax");
  RETAX.reset();
}

// Having no open job counts as success. The flag is cleared before end() is called, so a failed
// end is reported once and not tried again.
bool tlretax::finishJob() {
  if (!jobOpen_) return true;
  jobOpen_ = false;
  std::string err;
  if (rawPrinter().end(err)) return true;
  xb::messageBox(err, xb::mb::IconStop, "Tlač dokladu");
  return false;
}

// Prints one whole receipt. Until the module has registered the sale, a failure answers false and
// the sale stays open. On the fiscal path everything after parsum2 answers true, even when the
// footer fails; on the raw path the end of the job decides.
bool tlretax::tlacfis() {
  if (!beginReceipt()) return false;
  // Rebuilt from the bases and taxes, replacing whatever the caller had put into uhrada. A base of
  // 100 with tax 20 and an untaxed 5 gives 125.
  uhrada = n_cena0 + n_cena1 + n_cena2 + n_dan1 + n_dan2;
  rawPrinterName_.clear();
  // The register's row.
  try {
    xb::SelectGuard keep;
    if (opendbf("s_kasy")) {
      xb::Cursor& c = xb::session().need("s_kasy");
      std::string want = xb::alltrim(text("r_kasa"));
      // The first row whose trimmed kasa equals r_kasa wins. Without a match the properties keep
      // their values.
      for (c.goTop(); !c.eof(); c.skip()) {
        if (xb::alltrim(ftext(c, "kasa")) != want) continue;
        take(logo_1, field(c, "logo1"));
        take(logo_2, field(c, "logo2"));
        take(logo_3, field(c, "logo3"));
        take(logo_4, field(c, "logo4"));
        take(pata_1, field(c, "pata1"));
        take(pata_2, field(c, "pata2"));
        take(l_tlpokladnik, field(c, "lpokl"));
        take(l_tlcas, field(c, "lcas"));
        take(tm_bold, field(c, "logo1bold"));
        // Assigned directly, unlike the settings above: an empty or missing column clears the
        // value instead of keeping the old one.
        rawPrinterName_ = xb::alltrim(ftext(c, "prn_sek"));
        cfullpathindat = xb::alltrim(ftext(c, "rport"));
        break;
      }
    }
  } catch (...) {
  }
  // The older settings file when the row left the first logo line empty.
  if (xb::alltrim(logo_1).empty()) {
    std::string base = xb::os::defaultFolder().empty() ? fs::current_path().string() : xb::os::defaultFolder();
    fs::path mem = fs::path(base) / "r_logo.mem";
    std::error_code ec;
    if (fs::exists(mem, ec)) {
      std::map<std::string, Value> v;
      try {
        std::ifstream in(mem, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        // Names are stored in lower case to suit the lookups below, and arrays are left out
        // because each setting is a single value.
        for (auto& e : xb::decodeMem(s.str(), mem.string()))
          if (!e.array) v[xb::lower(e.name)] = e.value;
      } catch (...) {
      }
      auto get = [&](const char* k) { return v.count(k) ? v[k] : Value(); };
      take(logo_1, get("r_l1"));
      take(logo_2, get("r_l2"));
      take(logo_3, get("r_l3"));
      take(logo_4, get("r_l4"));
      take(pata_1, get("r_lp1"));
      take(pata_2, get("r_lp2"));
      take(l_tlcas, get("r_lcas"));
      take(l_tlpokladnik, get("r_lpok"));
      take(tm_bold, get("r_lbo"));
    }
  }
  // The register settings.
  auto own = owner.lock();
  // A value on the owning object goes before the register's setting, so a single sale can differ
  // from it.
  Value odber = own && own->hasProperty("r_odber") ? own->get("r_odber") : xb::setting<Value>("r_odber", Value());
  take(l_tlodberatel, odber);
  take(tm_orez, xb::setting<Value>("r_orez", Value()));
  take(eps_polstrana, xb::setting<Value>("r_poldl", Value()));
  // One setting serves both layouts: the half-page form on an EPSON and the compact print on a
  // roll. r_typuct is shared between them in the same way.
  take(tm_zahus, xb::setting<Value>("r_poldl", Value()));
  take(eps_typdokl, xb::setting<Value>("r_typuct", Value()));
  take(tl_typdokl, xb::setting<Value>("r_typuct", Value()));
  // The card receipt takes its printer type from r_prsek. The fiscal receipt and the lnofm one
  // both take it from r_prfm.
  if (luver && !lnofm)
    take(tl_printer, xb::setting<Value>("r_prsek", Value()));
  else
    take(tl_printer, xb::setting<Value>("r_prfm", Value()));
  Value pap = xb::setting<Value>("r_papier", Value());
  // Paper 2 selects the A5 form, for which eps_hlavicka sets 69 columns instead of 80.
  if (pap.isNumeric()) eps_a5 = pap.toDouble() == 2;
  take(eps_nriadky, xb::setting<Value>("r_pospap", Value()));
  take(eps_neodstrankuj, xb::setting<Value>("r_neodst", Value()));
  take(ndesm, xb::setting<Value>("r_desm", Value()));
  Value port = xb::setting<Value>("r_port", Value());
  // Only COM2 gives port 2; every other text, an empty one included, gives 1.
  if (!lnofm && port.isText()) RETAX->komunikacny_port = starts(port.str(), "COM2") ? 2 : 1;
  if (luver) {
    std::string name = choosePrinter();
    rawPrinter().start(ltest ? "" : name);
    // A test receipt is written to the file, so no job counts as open and the failure path has
    // none to end.
    jobOpen_ = !ltest;
  }
  // Head and lines.
  if (isEpson()) {
    auto fa = objMember(own, "fa");
    // Without a buyer the page layout falls back to the short form, which has no block for the
    // supplier and buyer.
    if (fa && fa->hasProperty("partner", 'C') && xb::alltrim(fa->get("partner").str()).empty()) eps_typdokl = 2;
    tlac_epson();
  } else {
    // Must be known before tlac_tm300, which cuts the logo lines and places the columns by it. The
    // page layout sets its own width in eps_hlavicka.
    tl_sirka = starts(tl_printer, "TM256") ? 56 : 40;
    tlac_tm300();
  }
  // The way out before the footer: it ends an open job, discarding a second error, and withdraws
  // the device.
  auto fail = [&] {
    if (jobOpen_) {
      jobOpen_ = false;
      std::string err;
      rawPrinter().end(err);  // what was sent is printed; the sale stays open
    }
    endReceipt();
    return false;
  };
  if (lprerus) return fail();
  // Total.
  if (luver) {
    tlaccast(totalPiece());
  } else {
    RETAX->parsum1_suma = uhrada;
    RETAX->parsum1_text = konvcp("Zaplatené celkom");
    nchyba_assign(RETAX->parsum1());
    if (lprerus) return fail();
  }
  // Holds the size of a negative total: -12.50 gives 12.50, and a normal sale gives 0.
  n_gt3 = uhrada < 0 ? -uhrada : 0;
  if (!luver) {
    RETAX->parsum2_gt3 = n_gt3;
    RETAX->parsum2_gt2 = uhrada;
    // The dph fields take gross amounts, base plus tax, and the dan fields the tax alone: n_cena2
    // 100 with n_dan2 20 is passed as 120 and 20.
    RETAX->parsum2_dph0 = n_cena0;
    RETAX->parsum2_dph6 = n_cena1 + n_dan1;
    RETAX->parsum2_dph25 = n_cena2 + n_dan2;
    RETAX->parsum2_dan6 = n_dan1;
    RETAX->parsum2_dan25 = n_dan2;
    nchyba_assign(RETAX->parsum2());
    if (lprerus) return fail();
    xb::bell();
    xb::WaitOptions o;
    o.timeoutSec = 1;
    xb::waitWindow("Tržba bola zapísaná do fiškálnej pamäte...", o);
  }
  // Footer: once registered, a failure no longer undoes the receipt.
  if (luver)
    tlaccast(footerPiece() + LFCR);
  else
    tlaccast(footerPiece(), "pataparagon");
  if (!luver) RETAX->otvor_zasuvku();
  if (!isEpson() && tm_orez) {
    if (!luver) {
      RETAX->lorezavac = true;
      RETAX->strihni(int(eps_nriadky));
    } else {
      // leasypos takes five lines off the feed: with eps_nriadky 8 three remain, and with 3 the
      // result is held at none.
      int lines = int(eps_nriadky) - (leasypos ? 5 : 0);
      std::string cut = times(LFCR, std::max(0, lines));
      // The cut code is kept out of a test file, which is opened as a document.
      if (!ltest) cut += ESC + "i";
      tlaccast(cut);
    }
  }
  endReceipt();
  bool ok = true;
  if (luver) {
    if (ltest) {
      if (!testFile_.empty()) {
        xb::os::openDocument(testFile_);
        std::error_code ec;
        fs::remove(testFile_, ec);
      }
    } else {
      ok = finishJob();
    }
  }
  testFile_.clear();
  return ok;
}

// The total line for the raw printer. lnofm is decided first, by region and euro phase. After it a
// filled cmedzera, which eps_telo sets, marks the page layout, where the width picks the line.
// leasypos gives an empty piece.
std::string tlretax::totalPiece() const {
  const std::string region = trimU(text("e_region"));
  if (lnofm) {
    // The label takes 27 columns and the amount 13, together the 40 of the roll. In the euro text
    // the amount shrinks to 9 to make room for " EUR".
    if (region.rfind("CZ", 0) == 0) return konvcp("Hotovost celkem (Kč)       " + n(uhrada, 13, 2));
    if (xb::setting<double>("e_eurfaz", 0) == 1) return konvcp("Hotovost                   " + n(uhrada, 13, 2));
    std::string t = "                     spolu:" + n(uhrada, 9, 2) + " EUR";
    if (!lkuchyna) {
      std::string rule = xb::replicate("-", int(tl_sirka));
      t += CRLF + rule + CRLF + "Platba v hotovosti :       " + n(uhrada, 9, 2) + " EUR" + CRLF + rule + CRLF;
    }
    return konvcp(t);
  }
  if (!cmedzera.empty()) {
    if (tl_sirka == 69) return B(18) + konvcp(cmedzera + "Platba kartou                 " + n(uhrada, 10, 2)) + LFCR;
    if (tl_sirka == 56) return CRLF + konvcp(xb::padr("Zaplatené celkom", 46) + n(uhrada, 10, 2)) + LFCR;
    return konvcp(xb::space(32) + "Platba kartou                 " + n(uhrada, 10, 2)) + LFCR;
  }
  if (leasypos) return "";
  return std::string(30, char(20)) + LFCR + konvcp("Zaplatené celkom              " + n(uhrada, 10, 2)) + LFCR;
}

// Composes the end of a receipt: t is the register's own footer or a thank-you line, e the closing
// part of the printer, and f puts them together with the feeds. A kitchen order without a footer
// text normally gets no thank-you line; the CZ region prints one even there.
std::string tlretax::footerPiece() const {
  const int w = int(tl_sirka);
  const bool epson = isEpson();
  std::string t;
  if (!xb::alltrim(pata_1).empty()) {
    t = konvcp("\n\r" + pata_1 + "\r\n" + (!xb::alltrim(pata_2).empty() ? pata_2 + "\n\r" : ""));
    if (epson) t += ESC + "W0";
  } else if (starts(text("e_region"), "CZ")) {
    t = konvcp(xb::padc("- ĎĚKUJEME -", w) + "\n\r");
  } else if (!lkuchyna) {
    t = konvcp(xb::padc("- DAKUJEME -", w) + "\n\r");
  }
  std::string e;
  if (epson) {
    // ESC l 0 takes back the ESC l 7 that eps_hlavicka sent, and both are dropped when no setup
    // codes are wanted. eps_neodstrankuj puts eps_nriadky line feeds in place of the second form
    // feed.
    e = B(12) + (noSetupCodes() ? "" : ESC + "l" + B(0)) + (eps_neodstrankuj ? times(LFCR, int(eps_nriadky)) : B(12));
  } else if (!leasypos && !lkuchyna) {
    e = ESC + "!" + B(1) + xb::padc("qvaro", w, "-");
  }
  std::string f;
  const bool tm300 = starts(tl_printer, "TM300");
  if (epson) {
    f = LFCR + LFCR + t + LFCR + e;
  } else {
    // The closing line e appears on a TM300 only. The compact layout drops it along with the three
    // feeds before it.
    f = tm_zahus ? LFCR + t : LFCR + t + times(LFCR, 3) + (tm300 ? e : "");
    // tlacfis feeds the paper only when it also cuts, so without cutting a TM300 gets its six line
    // feeds here.
    f += !tm_orez && tm300 ? times(LFCR, 6) : LFCR;
  }
  // ESC p is the ESC/POS pulse for a cash drawer. It is added on the fiscal path only, so a card
  // receipt or a kitchen order carries none.
  if (!luver && tm300) f += ESC + "p" + B(1) + B(20) + B(80);
  return f;
}

void tlretax::tlac_tm300() {
  tm_hlavicka();
  if (!lprerus) tm_telo();
}

void tlretax::tlac_epson() {
  eps_hlavicka();
  if (!lprerus) eps_telo();
}

// Sends the roll head as two pieces, the title and then the column headings, after giving the date
// to the module on the fiscal path. It rewrites the logo and footer lines, cpokladnik and, in some
// cases, tl_doklad, dkp and tm_zahus.
void tlretax::tm_hlavicka() {
  const int w = int(tl_sirka);
  // The columns are laid out for 40 characters. On a 56-column roll nk is 16, and the padding
  // built from it moves the figures to the right edge.
  const int nk = w - 40;
  const std::string konst = xb::space(nk);
  const std::string region = trimU(text("e_region"));
  const bool cz = region.rfind("CZ", 0) == 0;
  tl_uvkod.clear();
  // Cut before any printer codes are put into logo_1, since those bytes would otherwise count
  // towards the width.
  for (std::string* s : {&logo_1, &logo_2, &logo_3, &logo_4, &pata_1, &pata_2}) *s = xb::left(*s, w);
  if (!luver) tlaccast(cdatum, "hlavicka");
  if (starts(tl_printer, "CAMEA")) {
    std::string first = xb::left(logo_1, 20), out;
    size_t pos = 0;
    // The logo is still UTF-8 here, so the loop steps by whole characters; a code byte inside a
    // multi-byte letter would break the conversion later.
    while (pos < first.size()) {
      size_t at = pos;
      char32_t c = xb::utf8Next(first, pos);
      if (c != U' ') out += B(14);
      out += first.substr(at, pos - at);
    }
    logo_1 = out;
  } else if (tm_bold) {
    // The closing ESC ! 1 returns to the mode in which the title piece starts.
    logo_1 = ESC + "!" + B(31) + logo_1 + ESC + "!" + B(1);
  }
  std::string L;
  // An empty second line ends the logo, so the third and fourth are not printed either. The fourth
  // is printed for leasypos only.
  if (!logo_2.empty()) {
    L = logo_1 + CRLF + logo_2;
    if (!logo_3.empty()) L += CRLF + logo_3;
    if (leasypos && !logo_4.empty()) L += CRLF + logo_4;
  } else {
    L = logo_1 + CRLF;
  }
  std::string easy;
  if (luver && leasypos) {
    fs::path folder = cfullpathindat.empty() ? fs::path(xb::os::defaultFolder().empty() ? fs::current_path().string()
                                                                                        : xb::os::defaultFolder())
                                             : fs::path(cfullpathindat);
    // The whole file, read as Windows-1250 text, becomes dkp. When it cannot be opened, dkp keeps
    // the value it had, which Init takes from r_dkp.
    std::ifstream in(folder / "xrk.mem", std::ios::binary);
    if (in) {
      std::ostringstream s;
      s << in.rdbuf();
      dkp = xb::alltrim(xb::toUtf8(s.str(), 1250));
    }
    easy = CRLF + "DKP:" + dkp + CRLF + "IC DPH:" + text("f_drc") + CRLF + "doklad c.:" + n(naktdok, 3, 0) + " dna:" +
           xb::left(cdowsk(xb::today()), 2) + " " + nowText() + CRLF + CRLF;
    // The compact layout is turned off for leasypos here, which also decides how tm_telo and
    // footerPiece print.
    tm_zahus = false;
  }
  // A fixed ten characters keep the date after the number in the same column on every receipt.
  if (luver && !leasypos) tl_doklad = xb::padr(xb::alltrim(tl_doklad), 10);
  const std::string date = dateText(xb::today());
  const std::string drc = xb::left(text("f_drc"), 14);
  std::string title;
  // The first matching case wins, so the special ones must stand before the general ones. The
  // fiscal title comes last and carries neither a document number nor a date.
  if (luver && leasypos) {
    title = tl_uvkod + L + CRLF + easy;
  } else if (luver && lnofm && cz) {
    title = "DIČ " + drc + "    " + "     POKLADNÍ DOKLAD" + LFCR + "IČO " + text("f_ico") + LFCR + "Daňový doklad č. " +
            tl_doklad + LFCR + "Datum uskutečnění zd. plnění   " + date + LFCR + LFCR + tl_uvkod + xb::alltrim(L) +
            CRLF + CRLF;
  } else if (luver && lnofm && lkuchyna) {
    title = "OBJEDNÁVKA" + LFCR + "Doklad č. " + tl_doklad + "    Dátum " + date + LFCR + tl_uvkod + xb::alltrim(L) + CRLF;
  } else if (luver && lnofm) {
    title = "DIČ " + drc + "    " + "POKLADNIČNÝ DOKLAD" + LFCR + "Doklad č. " + tl_doklad + "    Dátum " + date + LFCR +
            LFCR + tl_uvkod + xb::alltrim(L) + CRLF + CRLF;
  } else if (luver) {
    title = "IČ DPH " + drc + "        PLATBA KARTOU" + LFCR + "Doklad č. " + tl_doklad + "    Dátum " + date + LFCR +
            LFCR + tl_uvkod + xb::alltrim(L) + CRLF + CRLF;
  } else {
    title = tl_uvkod + L + CRLF + CRLF;
  }
  tlaccast(ESC + "!" + B(1) + konvcp(title));
  auto app = oapp();
  // The added blanks make the later cut to 16 always yield 16 characters, even without a signed-in
  // user.
  cpokladnik = xb::alltrim(app ? app->cuzivatel : "") + xb::space(16);
  std::string I;
  if (l_tlpokladnik || l_tlcas || lkuchyna) {
    // "Pokl.-", 16 characters of name and 10 blanks make 32, the same as the blank variant, so the
    // time starts in column 33 either way.
    I = l_tlpokladnik ? "Pokl.-" + xb::left(cpokladnik, 16) + xb::space(10) : xb::space(32);
    I += (l_tlcas || lkuchyna) ? xb::timeText() + CRLF + CRLF : CRLF + CRLF;
  }
  if (l_tlodberatel)
    I += "Odb. (" + partnerText("partner") + ") " + xb::left(partnerText("nazov"), 24) + CRLF + CRLF;
  std::string S;
  if (lkuchyna) {
    // The table number comes from the setting fa and not from the owning object; without one the
    // order carries no table line.
    Value fa = xb::setting<Value>("fa", Value());
    if (fa.obj() && fa.obj()->hasProperty("stol", 'C') && !xb::alltrim(fa.obj()->get("stol").str()).empty())
      S = ESC + "!" + B(31) + "Stol " + fa.obj()->get("stol").str() + ESC + "!" + B(1) + CRLF + CRLF;
  }
  const std::string nazov = cz ? "Název" : "Názov";
  const std::string celkom = cz ? "Celkem" : "Celkom";
  const std::string rule = xb::replicate("-", w);
  std::string H;  // bytes
  // The headings must follow the columns that tm_telo prints: tl_typdokl 2 gives each item two
  // lines, other values one.
  if (leasypos) {
    H = konvcp("Predmet dodavky Mnozstvo J.cena    s DPH" + CRLF + rule + CRLF);
  } else if (tl_typdokl == 2 && !tm_zahus) {
    H = konvcp(nazov + konst + "                      DPH    J.cena" + CRLF + konst + "                       Mn. M.j.   " +
               celkom + CRLF + rule + CRLF);
  } else if (tl_typdokl == 2) {
    H = ESC + "!" + B(129) + konvcp((cz ? "Název/kód" : "Názov/kód") + konst + "              DPH/Mn.   JC/Cena") + ESC +
        "!" + B(1) + CRLF;
  } else {
    // In the compact layout tm_kodzahust_zrus stands where the line end would be, both here and in
    // tm_telo.
    std::string op = tm_zahus ? tm_kodzahust : "", cl = tm_zahus ? tm_kodzahust_zrus : CRLF;
    H = op + konvcp(nazov + konst + "                  DPH  Mn.   " + celkom) + cl + (tm_zahus ? "" : konvcp(rule + CRLF));
  }
  if (leasypos)
    tlaccast(H);
  else
    tlaccast(konvcp(I + S) + H);
}

// Prints the items of skv from the top, then the discount, the VAT lines and the change. It stops
// at the first failed piece and leaves the cursor moved.
void tlretax::tm_telo() {
  const int w = int(tl_sirka);
  const int nk = w - 40;
  const std::string konst = xb::space(nk);
  const std::string rule = xb::replicate("-", w);
  const std::string zop = tm_kodzahust, zcl = tm_kodzahust_zrus;
  // The limit keeps d a valid index into the width tables below, whatever the setting holds.
  const int d = std::clamp(int(ndesm), 0, 3);
  // Each set of widths fills 40 columns. With two decimals a one-line item has 21 for the name, 2
  // for the rate, 7 for the quantity, 8 for the total and 2 separating blanks.
  static const int w2[] = {23, 21, 20, 20}, w1[] = {24, 22, 21, 21}, qw[] = {4, 6, 7, 7};
  xb::Cursor* skv = xb::session().cursor("skv");
  if (skv) {
    skv->goTop();
    while (!skv->eof()) {
      xb::Cursor& c = *skv;
      std::string druh = ftext(c, "druh"), sklcis = ftext(c, "sklcis"), mj = ftext(c, "mer_jed");
      double dan = fnum(c, "dan"), q = fnum(c, "mnozstvo"), cenasdph = fnum(c, "cenasdph");
      double total = cenasdph * q;
      // Moving on before printing is how the last item is recognised, so all fields must have been
      // copied by now.
      c.skip();
      const bool last = c.eof();
      std::string op, cl = CRLF;
      // The compact layout prints no rule after the items; the codes around the last item mark the
      // end of the list instead.
      if (!leasypos && tm_zahus && last) op = zop, cl = zcl;
      std::string qs = n(q, qw[d], d);
      std::string piece;
      if (leasypos) {
        piece = konvcp(xb::padr(xb::alltrim(sklcis) + " " + druh, 40) + CRLF + xb::space(14) + n(q, 8, 3) +
                       n(cenasdph, 8, 3) + "  " + n(total, 7, 2) + CRLF);
      } else if (tl_typdokl == 2) {
        piece = konvcp(xb::padr(druh, 26) + " " + n(dan, 2, 0) + "%  " + n(cenasdph, 8, 2) + CRLF) + op +
                konvcp(xb::padr(sklcis, w2[d] + nk) + qs + " " + mj + " " + n(total, 8, 2)) + cl;
      } else {
        piece = op + konvcp(xb::padr(druh, w1[d] + nk) + n(dan, 2, 0) + " " + qs + " " + n(total, 8, 2)) + cl;
      }
      tlaccast(piece);
      if (lprerus) return;
    }
  }
  if (!tm_zahus) {
    tlaccast(W(rule + CRLF));
    if (lprerus) return;
  }
  // Needs both the amount and the percentage; if either is zero, no discount lines are printed.
  if (n_zlavacel != 0 && n_zlavaperc != 0) {
    std::string p = konvcp(konst + "Cena bez DPH celkom :          " + n(n_cbdphbezzlavy, 9, 2) + CRLF);
    p += (tm_zahus ? zop : "") +
         konvcp(konst + "Poskytnutá zľava    : " + n(n_zlavaperc, 5, 2) + "%   " + n(n_zlavacel, 9, 2)) +
         (tm_zahus ? zcl : CRLF);
    if (!tm_zahus) p += B(18) + konvcp(konst + std::string(40, '-') + CRLF);
    tlaccast(p);
    if (lprerus) return;
  }
  // The VAT codes: with tm_zahus only the first non-zero base is emphasised.
  std::string e[3], f[3] = {CRLF, CRLF, CRLF};
  if (tm_zahus) {
    double bases[3] = {n_cena0, n_cena1, n_cena2};
    // The bases are printed in the order 2, 1, 0, so the first non-zero one counted from 0 is the
    // last VAT line on paper. With 0, 50 and 80 the line of n_cena1 is emphasised.
    for (int i = 0; i < 3; ++i)
      if (bases[i] != 0) {
        e[i] = ESC + "!" + B(129);
        f[i] = ESC + "!" + B(1) + CRLF;
        break;
      }
  }
  const double dph1 = xb::setting<double>("dph1", 10), dph2 = xb::setting<double>("dph2", 20);
  std::string p2;
  if (n_cena2 != 0) {
    if (leasypos)
      p2 = W(n(dph2, 2, 0) + "% zaklad       " + n(n_cena2, 9, 2) + "  dan " + n(n_dan2, 8, 2) + CRLF);
    else
      p2 = W(konst) + e[2] + W("  bez DPH " + n(dph2, 2, 0) + "% " + n(n_cena2, 9, 2) + "  DPH " + n(dph2, 2, 0) + "%" +
                               n(n_dan2, 8, 2)) +
           f[2];
  }
  tlaccast(p2);
  if (lprerus) return;
  std::string p1;
  if (n_cena1 != 0)
    p1 += W(konst) + e[1] + W("  bez DPH " + n(dph1, 2, 0) + "% " + n(n_cena1, 9, 2) + "  DPH " + n(dph1, 2, 0) + "%" +
                              n(n_dan1, 8, 2)) +
          f[1];
  if (n_cena0 != 0)
    p1 += W(konst) + e[0] + W((lnofm ? "bez dane      " : "  bez DPH  0% ") + n(n_cena0, 9, 2) + xb::space(17)) + f[0];
  if (!tm_zahus) p1 += W(konst + std::string(40, '-') + CRLF);
  // The indent is left without a line end because the total follows on the same line. When there
  // is change, it is sent after the change lines instead.
  if (n_vratit == 0) p1 += W(konst);
  tlaccast(p1);
  if (lprerus) return;
  if (n_vratit != 0) {
    std::string p = konvcp(konst + xb::padr("Prijaté", 30) + n(n_prijate, 10, 2) + CRLF) + (tm_zahus ? zop : "") +
                    konvcp(konst + xb::padr("Vrátené", 30) + n(n_vratit, 10, 2)) + (tm_zahus ? zcl : CRLF);
    if (!tm_zahus) p += konvcp(rule + LFCR);
    tlaccast(p + W(konst));
  }
}

// Prints the page head. Type 2 is the short form with the logo lines; type 1 sets supplier and
// buyer side by side with a bar between them. Each piece after the date is checked before the next
// one is sent.
void tlretax::eps_hlavicka() {
  if (!luver && !ltest) tlaccast(cdatum, "hlavicka");
  tl_sirka = eps_a5 ? 69 : 80;
  const int w = int(tl_sirka);
  const bool a4 = !eps_a5;
  // An A4 page is wider than the A5 form, and four of the extra columns go to each side of the
  // bar.
  const std::string insert = a4 ? "    " : "";
  const int widening = a4 ? 4 : 0;
  const bool wide = ltlzlava && lzlavanapol;
  std::string setup = noSetupCodes() ? "" : B(18) + ESC + "M" + ESC + "l" + B(7) + ESC + "5" + B(0);
  const std::string date = dateText(xb::today());
  const std::string drc = xb::left(text("f_drc"), 14);
  const std::string ruleW = W(epsRule(w));
  std::string piece;
  if (eps_typdokl == 2) {
    // ESC C sets the page length in lines: 20 for the short form, 30 for a half page. Otherwise
    // the printer keeps its own.
    setup += ESC + "C" + B(20) + CRLF;
    std::string title;
    if (luver)
      title = konvcp("IČ DPH " + drc + CRLF + "Doklad č. " + tl_doklad + "     " + "\t\t" + " P L A T B A   K A R T O U" +
                     CRLF + "Dátum " + date) +
              CRLF + CRLF;
    piece = setup + title + konvcp(xb::rtrim(logo_1)) + CRLF + CRLF;
  } else {
    if (eps_polstrana) setup += ESC + "C" + B(30) + CRLF;
    std::string title =
        luver ? "IČ DPH " + drc + CRLF + "Doklad č. " + tl_doklad + "      P L A T B A   K A R T O U" + CRLF + "Dátum " + date
        : lhlneweu ? "         P O K L A D N I Č N Ý   D O K L A D"
                   : "P O K L A D N I Č N Ý  (DAŇOVÝ)  D O K L A D";
    // The title is indented by the width less 46: 34 columns on A4 and 23 on A5.
    piece = setup + xb::space(w - 46) + ESC + "E" + konvcp(title) + ESC + "F" + CRLF + ruleW + CRLF;
  }
  tlaccast(piece, "hlavicka");
  if (lprerus) return;
  // The rule that closes the address block is held back and sent in one piece with the column
  // headings.
  std::string held;
  if (eps_typdokl == 1) {
    // padr alone would also cut a longer text, so the width is raised to the text's own length: at
    // 23, five characters grow to 23 and forty stay forty. The cutting is done where the text is
    // printed.
    auto atLeast = [](std::string s, int k) { return xb::padr(s, std::max<int>(k, int(xb::len(s)))); };
    std::string ico = text("f_ico");
    ico = atLeast(ico.empty() ? xb::space(10) : ico, 10 + widening);
    std::string nazov = text("f_nazov"), dopna = text("f_dopna"), ulica = text("f_ulica");
    std::string psc = text("f_psc"), sidlo = text("f_sidlo");
    nazov = atLeast(nazov.empty() ? xb::space(30) : nazov, 23 + widening);
    dopna = atLeast(dopna.empty() ? xb::space(30) : dopna, 23 + widening);
    ulica = atLeast(ulica.empty() ? xb::space(30) : ulica + xb::space(10), 23 + widening);
    sidlo = sidlo.empty() ? xb::space(30) : sidlo + xb::space(30);
    // Six blanks keep the bar in line: 4 blanks, a code of 6 and 1 blank equal the 11 blanks that
    // open the neighbouring rows.
    if (psc.empty()) psc = xb::space(6);
    const std::string bar = "ł";
    tlaccast(konvcp(" Dodávateľ :      IČO  " + xb::left(ico, 10) + insert + " " + bar + " Odberateľ : (" +
                    partnerText("partner") + ") IČO " + partnerText("ico") + CRLF + " Reg. " +
                    xb::left(xb::alltrim(text("f_ors")) + " " + xb::alltrim(text("f_orc")) + xb::space(20), 25 + widening) +
                    " " + bar + CRLF));
    if (lprerus) return;
    const std::string blank = insert + xb::space(34) + bar;
    std::string cdrc = partnerText("drc");
    std::string a = xb::alltrim(cdrc).empty()
                        ? blank + CRLF
                        : (lhlneweu ? blank + xb::space(17) + "IČ DPH " + cdrc : blank + xb::space(20) + "DRČ " + cdrc) +
                              CRLF + blank + CRLF;
    tlaccast(konvcp(a));
    if (lprerus) return;
    tlaccast(konvcp(xb::space(11) + xb::left(nazov, 23 + widening) + bar + xb::space(8) +
                    xb::left(partnerText("nazov"), 26 + widening) + CRLF + xb::space(11) +
                    xb::left(dopna, 23 + widening) + bar + xb::space(8) + xb::left(partnerText("meno"), 26 + widening) +
                    CRLF));
    if (lprerus) return;
    tlaccast(konvcp(xb::space(11) + xb::left(ulica, 23 + widening) + bar + xb::space(8) +
                    xb::left(partnerText("adresa"), 26 + widening) + CRLF + "    " + psc + " " +
                    xb::left(sidlo, 23 + widening) + bar + " " + partnerText("psc") + " " +
                    xb::left(partnerText("mesto"), 26 + widening) + CRLF));
    if (lprerus) return;
    held = ruleW + CRLF + CRLF;
  } else {
    std::string t;
    if (!xb::alltrim(logo_2).empty()) t += xb::alltrim(logo_2) + CRLF;
    t += !xb::alltrim(logo_3).empty() ? xb::alltrim(logo_3) + CRLF + CRLF : CRLF;
    tlaccast(konvcp(t));
    if (lprerus) return;
  }
  std::string heading;
  // The A5 width is tested first, so that form never gets the wide heading; eps_telo excludes it
  // in the same way.
  if (w == 69)
    heading = ESC + "W0" + konvcp("Skl.číslo Názov                       J.cena  DPH   Mn.  M.j.  Celkom" + CRLF);
  else if (wide)
    heading = ESC + "P" + B(15) + CRLF +
              konvcp("Skl.č.      Predmet dodávky                   Množstvo Mj  Bal.  DPH   J. cena  Zľava   Cena     s DPH  "
                     "Sp.bez DPH" +
                     CRLF);
  else
    heading = konvcp((eps_cisklcislo ? "Sk.č.   Predmet dodávky         M.j.  Množstvo DPH   J. cena   s DPH  C.bez DPH"
                                     : "Predmet dodávky                 M.j.  Množstvo DPH   J. cena   s DPH  C.bez DPH") +
                     CRLF);
  tlaccast(held + heading);
  if (lprerus) return;
  // The wide table has 114 columns, which fit because its heading has just switched to ESC P and
  // condensed print.
  tlaccast(W(epsRule(wide ? 114 : w)) + CRLF);
}

// Prints the page body: a line for each row of skv through epsItemLine, then the discount, VAT and
// change, stopping at the first failed piece.
void tlretax::eps_telo() {
  const int w = int(tl_sirka);
  const bool wide = ltlzlava && lzlavanapol;
  auto app = oapp();
  EpsBodyLayout l;
  l.a5 = w == 69;
  l.wide = wide && !l.a5;
  // Zero switches the item-number column off. Its width otherwise comes from the application
  // object, or is 6 without one.
  l.nn = eps_cisklcislo ? int(app ? app->npmsklcis : 6) : 0;
  l.lcenasdph = lcenasdph;
  l.packs = xb::setting<bool>("s_epsbalks", false);
  if (xb::Cursor* skv = xb::session().cursor("skv")) {
    for (skv->goTop(); !skv->eof(); skv->skip()) {
      xb::Cursor& c = *skv;
      EpsItem it;
      it.sklcis = ftext(c, "sklcis");
      it.druh = ftext(c, "druh");
      it.mer_jed = ftext(c, "mer_jed");
      it.balenie = ftext(c, "balenie");
      it.mnozstvo = fnum(c, "mnozstvo");
      it.dan = fnum(c, "dan");
      it.stcena = fnum(c, "stcena");
      it.p_zl = fnum(c, "p_zl");
      it.cena = fnum(c, "cena");
      it.cenasdph = fnum(c, "cenasdph");
      tlaccast(konvcp(epsItemLine(it, l) + CRLF));
      if (lprerus) return;
    }
  }
  // Also read by totalPiece, where it marks the page layout. It is 40 blanks on A4 and 29 on A5,
  // so the totals stand in the last 40 columns.
  cmedzera = xb::space(w - 40);
  const std::string konst = cmedzera;
  const std::string rule40 = W(epsRule(40));
  // The rule under the items. After a wide table it also brings back the pitch that the heading
  // changed.
  std::string R = wide ? W(epsRule(114)) + CRLF + ESC + "M" + B(18) : W(epsRule(w)) + CRLF;
  if (n_zlavacel != 0 && n_zlavaperc != 0) {
    tlaccast(R + W(konst + "Cena bez DPH celkom :          " + n(n_cbdphbezzlavy, 9, 2) + CRLF));
    if (lprerus) return;
    tlaccast(W(konst + "Poskytnuta zlava    : " + n(n_zlavaperc, 5, 2) + "%   " + n(n_zlavacel, 9, 2) + CRLF + konst) +
             rule40 + CRLF);
    if (lprerus) return;
    // The rule has gone out with the discount, so it is emptied here; otherwise the VAT piece
    // below would print it again.
    R.clear();
  }
  const double dph1 = xb::setting<double>("dph1", 10), dph2 = xb::setting<double>("dph2", 20);
  std::string p = R;
  if (n_cena2 != 0)
    p += W(konst + "C bez DPH " + n(dph2, 2, 0) + "% " + n(n_cena2, 9, 2) + "  DPH " + n(dph2, 2, 0) + "%" +
           n(n_dan2, 8, 2) + CRLF);
  tlaccast(p);
  if (lprerus) return;
  p.clear();
  if (n_cena1 != 0)
    p += W(konst + "C bez DPH " + n(dph1, 2, 0) + "% " + n(n_cena1, 9, 2) + "  DPH " + n(dph1, 2, 0) + "%" +
           n(n_dan1, 8, 2) + CRLF);
  if (n_cena0 != 0) p += W(konst + "C bez DPH  0% " + n(n_cena0, 9, 2) + CRLF);
  tlaccast(p);
  if (lprerus) return;
  if (n_vratit != 0) {
    tlaccast(W(konst) + rule40 + CRLF);
    if (lprerus) return;
    tlaccast(konvcp(konst + "Prijaté                       " + n(n_prijate, 10, 2) + CRLF + konst +
                    "Vrátené                       " + n(n_vratit, 10, 2) + CRLF));
    if (lprerus) return;
    tlaccast(W(konst) + rule40 + LFCR + W(cmedzera));
  } else {
    // On the fiscal path the line ends with an indent for the total printed by the module. The raw
    // path leaves it out, since totalPiece brings blanks of its own.
    tlaccast(luver ? W(konst) + rule40 + CRLF : W(konst) + rule40 + LFCR + W(cmedzera));
  }
  if (lprerus) return;
  // On A4 these 8 blanks and the 32 that open the card total in totalPiece make the usual indent
  // of 40.
  if (w == 80) tlaccast(luver ? xb::space(8) : LFCR + xb::space(8));
}

// Prints today's sales summed by item number on the raw printer, without the fiscal module and
// without a receipt being open. The argument names the printer and may be empty.
void tlretax::plu_sum(const std::string& rprnsek) {
  xb::SelectGuard keep;
  auto& s = xb::session();
  // An open spohyby is closed and opened anew, so a caller that was using it loses its position
  // there.
  if (s.used("spohyby")) s.closeAlias("spohyby");
  if (!opendbf("spohyby")) {
    try {
      xb::UseOptions o;
      o.table = "spohyby";
      o.alias = "spohyby";
      o.newArea = true;
      s.use(o);
    } catch (const std::exception&) {
    }
  }
  datplusum = xb::today();
  struct Row {
    std::string druh;
    double q = 0, value = 0;
  };
  std::map<std::string, Row> rows;
  double total = 0;
  if (xb::Cursor* c = s.cursor("spohyby")) {
    for (c->goTop(); !c->eof(); c->skip()) {
      // Only rows with pr_vyd "V" and druh_poh "02" count as sales here.
      if (xb::alltrim(ftext(*c, "pr_vyd")) != "V" || xb::alltrim(ftext(*c, "druh_poh")) != "02") continue;
      Value d = field(*c, "datum");
      // The type is tested first, so an empty or missing date skips the row before julian() is
      // asked for.
      if (xb::typeLetter(d) != 'D' || d.julian() != int32_t(datplusum)) continue;
      // The first row of an item creates its entry with zeros and later ones add to it: 2 and then
      // 3 pieces at 1.50 give 5 and 7.50. The name is taken from the last row.
      Row& r = rows[ftext(*c, "skl_cislo")];
      r.druh = ftext(*c, "druh");
      double q = fnum(*c, "mnozstvo");
      r.q += q;
      r.value += q * fnum(*c, "pr_cenadph");
    }
  }
  // A _predaj left open earlier would stand in the way of the new cursor.
  if (s.used("_predaj")) s.closeAlias("_predaj");
  using xb::dbf::field;
  auto& pr = s.createCursor("_predaj", {field("skl_cislo", 'C', 20), field("druh", 'C', 40),
                                        field("mnozstvo", 'N', 14, 3), field("cena", 'N', 14, 2)});
  // The map is ordered by its key, so the report comes out sorted by item number.
  for (const auto& [k, r] : rows) {
    pr.append({{0, Value::character(k)}, {1, Value::character(r.druh)}, {2, Value::number(r.q)},
               {3, Value::number(r.value)}});
    total += r.value;
  }
  take(eps_nriadky, xb::setting<Value>("r_pospap", Value()));
  const std::string rule = std::string(40, '-');
  std::string t = "UZAVIERKA PLU" + LFCR + "Dátum " + dateText(int32_t(datplusum)) + CRLF + CRLF + "Vytlacene: " + nowText() +
                  CRLF + CRLF + "Názov                          Mnozstvo" + CRLF + rule + CRLF;
  for (pr.goTop(); !pr.eof(); pr.skip()) t += xb::padr(ftext(pr, "druh"), 32) + n(fnum(pr, "mnozstvo"), 8, 2) + CRLF;
  t += rule + CRLF + "Celkom s DPH" + xb::space(17) + n(total, 10, 2) + CRLF + rule + CRLF + CRLF + CRLF;
  std::string printer;
  const std::string port = xb::alltrim(text("r_port"));
  if (!port.empty() && !starts(port, "COM")) printer = port;
  // The given name beats the port setting, just as the row's printer does in choosePrinter.
  if (!xb::alltrim(rprnsek).empty()) printer = xb::alltrim(rprnsek);
  rawPrinter().start(printer);
  rawPrinter().write(LFCR + konvcp(t) + times(LFCR, 3) + times(LFCR, int(eps_nriadky)) + ESC + "i");
  std::string err;
  if (!rawPrinter().end(err)) xb::messageBox(err, xb::mb::IconStop, "Uzávierka PLU");
  // Reached after a printing error as well, so the work cursor does not outlive the report.
  s.closeAlias("_predaj");
}

// Code that reaches the object by name sees only what is listed here, so a member renamed in C++
// must keep its string.
XB_DEFINE_CLASS(tlretax, xb::Object, c) {
  c.prop("tl_printer", &tlretax::tl_printer)
      .prop("tl_sirka", &tlretax::tl_sirka)
      .prop("tl_typdokl", &tlretax::tl_typdokl)
      .prop("eps_typdokl", &tlretax::eps_typdokl)
      .prop("eps_nriadky", &tlretax::eps_nriadky)
      .prop("eps_cisklcislo", &tlretax::eps_cisklcislo)
      .prop("ndesm", &tlretax::ndesm)
      .prop("logo_1", &tlretax::logo_1)
      .prop("logo_2", &tlretax::logo_2)
      .prop("logo_3", &tlretax::logo_3)
      .prop("logo_4", &tlretax::logo_4)
      .prop("pata_1", &tlretax::pata_1)
      .prop("pata_2", &tlretax::pata_2)
      .prop("tl_uvkod", &tlretax::tl_uvkod)
      .prop("cdatum", &tlretax::cdatum)
      .prop("tl_doklad", &tlretax::tl_doklad)
      .prop("naktdok", &tlretax::naktdok)
      .prop("dkp", &tlretax::dkp)
      .prop("n_cena0", &tlretax::n_cena0)
      .prop("n_cena1", &tlretax::n_cena1)
      .prop("n_cena2", &tlretax::n_cena2)
      .prop("n_dan1", &tlretax::n_dan1)
      .prop("n_dan2", &tlretax::n_dan2)
      .prop("uhrada", &tlretax::uhrada)
      .prop("n_zlavacel", &tlretax::n_zlavacel)
      .prop("n_zlavaperc", &tlretax::n_zlavaperc)
      .prop("n_cbdphbezzlavy", &tlretax::n_cbdphbezzlavy)
      .prop("n_prijate", &tlretax::n_prijate)
      .prop("n_vratit", &tlretax::n_vratit)
      .prop("n_gt3", &tlretax::n_gt3)
      .prop("nchyba", &tlretax::nchyba)
      .prop("ctextchyby", &tlretax::ctextchyby)
      .prop("cpokladnik", &tlretax::cpokladnik)
      .prop("cmedzera", &tlretax::cmedzera)
      .prop("cfullpathindat", &tlretax::cfullpathindat)
      .prop("ltest", &tlretax::ltest)
      .prop("leasypos", &tlretax::leasypos)
      .prop("lkuchyna", &tlretax::lkuchyna)
      .prop("ltlzlava", &tlretax::ltlzlava)
      .prop("lzlavanapol", &tlretax::lzlavanapol)
      .prop("luver", &tlretax::luver)
      .prop("lnofm", &tlretax::lnofm)
      .prop("lprerus", &tlretax::lprerus)
      .prop("lhlneweu", &tlretax::lhlneweu)
      .prop("lcenasdph", &tlretax::lcenasdph)
      .prop("tm_zahus", &tlretax::tm_zahus)
      .prop("tm_bold", &tlretax::tm_bold)
      .prop("tm_orez", &tlretax::tm_orez)
      .prop("l_tlpokladnik", &tlretax::l_tlpokladnik)
      .prop("l_tlcas", &tlretax::l_tlcas)
      .prop("l_tlodberatel", &tlretax::l_tlodberatel)
      .prop("eps_a5", &tlretax::eps_a5)
      .prop("eps_polstrana", &tlretax::eps_polstrana)
      .prop("eps_neodstrankuj", &tlretax::eps_neodstrankuj)
      .method("nchyba_assign",
              [](tlretax& o, std::vector<Value>& a) {
                // A missing or non-numeric argument counts as 0.
                o.nchyba_assign(a.empty() || !a[0].isNumeric() ? 0 : a[0].toDouble());
                return Value::logical(true);
              })
      .method("Init", [](tlretax& o, std::vector<Value>&) { o.Init(); return Value::logical(true); })
      .method("tlacfis", &tlretax::tlacfis)
      .method("konvcp", [](tlretax& o, std::vector<Value>& a) {
        // The converted bytes are in the printer's code page, while a Value holds UTF-8 text, so
        // each byte travels as the Windows-1250 character with the same code.
        return Value::character(a.empty() ? "" : xb::toUtf8(o.konvcp(a[0].str()), 1250));
      })
      .method("oznamchybu", [](tlretax& o, std::vector<Value>&) { o.oznamchybu(); return Value::logical(true); })
      .method("tlac_tm300", [](tlretax& o, std::vector<Value>&) { o.tlac_tm300(); return Value::logical(true); })
      .method("tlac_epson", [](tlretax& o, std::vector<Value>&) { o.tlac_epson(); return Value::logical(true); })
      .method("plu_sum", [](tlretax& o, std::vector<Value>& a) {
        o.plu_sum(!a.empty() && a[0].isText() ? a[0].str() : std::string());
        return Value::logical(true);
      });
}

void registerRetax() {
  xb::registerClass<tlretax>("tlretax");
  xb::registerClass<stavhot>("stavhot");
  xb::registerClass<RetaxDevice>("RETAX");
  for (const char* n : {"efox", "efox_tcp", "ft4000", "llarik", "eefox", "fiskalpro"})
    xb::registerClass(n, [n] { return makeDrawerDevice(n); });
}

}  // namespace trav
