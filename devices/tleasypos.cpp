/*
 * Drives a cash register by composing its command text in cintext and delivering it over one of
 * two channels. With ldirect set, send_direct writes the text byte by byte through the installed
 * EposLibrary and read_direct collects the reply; otherwise send exchanges IN.DAT and OUT.DAT
 * files in a folder. Init must run first, since it picks the channel and loads the printer, logo
 * and layout settings that the composing methods read. A receipt goes through tldoklad, which
 * joins header, sale lines, discounts, payment and footer, then sends them and reads back document
 * number and state. The methods share cintext, couttext, ctextchyby and lretval, so one job
 * overwrites the text and result of the one before.
 */
#include "devices/tleasypos.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "devices/eps_page.h"
#include "devices/exchange_file.h"
#include "frame/firma.h"
#include "frame/opendbf.h"
#include "frame/routines.h"
#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/text/codepage.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/memfile.h"
#include "xbase/vars/vars.h"

namespace fs = std::filesystem;
using xb::Value;

namespace trav {

namespace {

// Commands are one per line. Most builders put CRLF in front of what they append, so the text
// before them must not end with a line break of its own.
const std::string CRLF = "\r\n";
const std::string FEED = "\r\nB;13\r\nB;10";  // one empty line of paper feed
// Unlike FEED, this also ends with CR LF.
const std::string CUT = "\r\nB;27\r\nB;105\r\n";
const char* const kTitle = "Komunikácia s Easy-POS.96";

// A function-local static is built on first use, so the slot is ready even when a library is
// installed during static initialisation elsewhere.
std::shared_ptr<EposLibrary>& libSlot() {
  static std::shared_ptr<EposLibrary> lib;
  return lib;
}

// Number field: STR(n, w, d) without its leading blanks.
std::string num(double n, int w, int d) { return xb::alltrim(xb::str(n, w, d)); }

std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// Byte strings padded or cut (the converted texts hold one byte a character).
std::string padrBytes(std::string s, size_t n) {
  // resize does both jobs: for n = 4, "ks" becomes "ks" plus two blanks and "krabica" becomes
  // "krab".
  s.resize(n, ' ');
  return s;
}
std::string padlBytes(const std::string& s, size_t n) {
  // A text that is too long keeps its first n bytes, so the column width holds in every case.
  if (s.size() >= n) return s.substr(0, n);
  return std::string(n - s.size(), ' ') + s;
}

// UTF-8 to the device's bytes in `cp`; the rule characters of page layouts
// become bytes 196 and 179 where the page has no place for them.
std::string deviceBytes(const std::string& utf8, int cp) {
  // Each character gives exactly one byte, with '?' for one that has no place in the page. Column
  // widths can therefore be counted in bytes after the conversion, but not before it in UTF-8.
  std::string out;
  size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t c = xb::utf8Next(utf8, pos);
    int b = xb::codepageByte(c, cp);
    if (b < 0 && c == U'\u2500') b = 196;
    if (b < 0 && c == U'\u2502') b = 179;
    out += b < 0 ? '?' : char(b);
  }
  return out;
}

// Only the start of the setting is compared, so text after the number does no harm. An empty or
// unknown value selects 1250.
int printerPage() {
  std::string p = xb::alltrim(xb::setting<std::string>("r_prcp", ""));
  if (p.rfind("437", 0) == 0) return 437;
  if (p.rfind("895", 0) == 0) return 895;
  if (p.rfind("852", 0) == 0) return 852;
  return 1250;
}

bool startsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

double setNum(const char* name, double def) { return xb::setting<double>(name, def); }
bool setLog(const char* name, bool def) { return xb::setting<bool>(name, def); }

// Assignments that skip a value of the wrong type, so an unreadable setting
// leaves the property as it was.
void take(std::string& p, const Value& v) {
  // An empty Value, which the loaders use for a missing name or column, is not text and so leaves
  // the property unchanged. The overloads for logical and numeric properties work the same way.
  if (v.isText()) p = v.str();
}
void take(bool& p, const Value& v) {
  if (xb::typeLetter(v) == 'L') p = v.asBool();
}
void take(double& p, const Value& v) {
  if (v.isNumeric()) p = v.toDouble();
}
// A code kept as text or as a number ("852" or 852); a missing one keeps p.
void takeNumber(double& p, const Value& v) {
  // Text replaces p with whatever xb::val makes of it, while a value that is neither text nor
  // number falls through to take and changes nothing.
  if (v.isText())
    p = xb::val(v.str());
  else
    take(p, v);
}

std::string readAll(const fs::path& p, bool& ok) {
  std::ifstream in(p, std::ios::binary);
  ok = bool(in);
  if (!ok) return {};
  std::ostringstream s;
  s << in.rdbuf();
  // Inserting an empty file's buffer sets the fail state on s, not the bad state on the input, so
  // an empty file still counts as read, with an empty string.
  ok = !in.bad();
  return s.str();
}


using exchange::Publish;
using exchange::publishNew;

// Replaces `target` with `bytes` by writing beside it and renaming.
void replaceFile(const fs::path& target, const std::string& bytes) { exchange::replaceFile(target, bytes); }

}  // namespace

// The pointer is borrowed from the shared slot and stays valid only while that library is
// installed, so callers fetch it anew for each transfer. It is null when none is set.
EposLibrary* eposLibrary() { return libSlot().get(); }
void setEposLibrary(std::shared_ptr<EposLibrary> lib) { libSlot() = std::move(lib); }

bool SerialEposLibrary::open(const std::string& port, const std::string& settings) {
  // Settings text that cannot be parsed falls back to the default SerialSettings instead of
  // failing the open.
  auto s = xb::os::parseSerialSettings(settings);
  return port_.open(port, s ? *s : xb::os::SerialSettings{});
}

// Returns 0 for success and 1 for a closed port or failed write, the convention send_direct relies
// on when it stops at the first nonzero result.
int SerialEposLibrary::write(int byte) {
  char c = char(byte & 0xFF);
  return port_.isOpen() && port_.write(std::string_view(&c, 1)) ? 0 : 1;
}

// The port is asked only when pending_ is empty. Whatever arrives in one go is kept there and
// handed out one byte a call; -1 means nothing came within the wait.
int SerialEposLibrary::read() {
  if (pending_.empty() && port_.isOpen()) pending_ = port_.readWaiting(readWaitMs);
  if (pending_.empty()) return -1;
  // The cast keeps bytes 128 to 255 positive; as a signed char they would come out negative and
  // read_direct would take them for no data.
  int b = static_cast<unsigned char>(pending_[0]);
  pending_.erase(0, 1);
  return b;
}

// The clock, the sleep and the key test are replaceable functions. The steady clock keeps timeouts
// right when the system time is changed, and the default key test never reports a key.
ExchangeWaits::ExchangeWaits() {
  nowMs = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  sleepMs = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  keyPressed = [] { return false; };
}

void ExchangeWaits::keyWait(int ms) {
  int64_t end = nowMs() + ms;
  while (nowMs() < end) {
    if (keyPressed()) return;
    // Sleeping in slices of at most 50 ms lets a key press end the wait quickly: keyWait(2000)
    // tests for a key about 40 times. The last slice shrinks to the time that is left.
    sleepMs(int(std::min<int64_t>(50, end - nowMs())));
  }
}

// One instance serves the whole program, so replacing one of its functions affects every object
// that waits.
ExchangeWaits& exchangeWaits() {
  static ExchangeWaits w;
  return w;
}

// convcp follows the printer page in r_prcp, while raw uses 1250 whatever that setting says.
// Mixing them up garbles accented letters when the printer runs on another page.
std::string tleasypos::convcp(const std::string& utf8) { return deviceBytes(utf8, printerPage()); }
std::string tleasypos::raw(const std::string& utf8) { return deviceBytes(utf8, 1250); }

tleasypos::tleasypos() = default;

// Whether this file exists decides where Init and tldoklad take the settings from: the memory file
// if it is there, otherwise the row in s_kasy.
std::string tleasypos::memPath() const {
  std::string base = xb::os::defaultFolder().empty() ? fs::current_path().string() : xb::os::defaultFolder();
  return (fs::path(base) / "r_logo.mem").string();
}

// Tests only the start of the name, ignoring case and outer blanks. The answer can change when
// tldoklad reloads tl_printer, so it must be asked after the loading.
bool tleasypos::isEpson() const { return startsWith(xb::upper(xb::alltrim(tl_printer)), "EPSON"); }

std::string tleasypos::vatLetter(double rate) const {
  // The default of -1 keeps a missing rate setting from matching a real rate. With dph1 = 20, a
  // rate of 20 gives "D" when ls_dph is set and "B" when it is not; a rate that matches neither
  // setting gives "A".
  double d1 = setNum("dph1", -1), d2 = setNum("dph2", -1);
  if (rate == 0) return "A";
  if (rate == d1) return ls_dph ? "D" : "B";
  if (rate == d2) return ls_dph ? "E" : "C";
  return "A";
}

void tleasypos::loadMemSettings(bool atReceipt) {
  fs::path mem = memPath();
  std::map<std::string, Value> vars;
  // A file that cannot be read or decoded is not an error here: vars stays empty and each name is
  // then looked up in the program settings.
  try {
    bool ok = false;
    std::string bytes = readAll(mem, ok);
    if (ok)
      for (auto& e : xb::decodeMem(bytes, mem.string()))
        if (!e.array) vars[e.name] = e.value;
  } catch (...) {
  }
  // The memory file wins over the program setting of the same name. A name found in neither gives
  // an empty Value, which take ignores.
  auto get = [&](const char* name) -> Value {
    auto it = vars.find(name);
    if (it != vars.end()) return it->second;
    return xb::setting<Value>(name, Value());
  };
  take(logo_1, get("r_l1"));
  take(logo_2, get("r_l2"));
  take(logo_3, get("r_l3"));
  // While a receipt is being made, logo_4 changes only if the memory file itself holds r_l4; the
  // program setting is used for it only at Init.
  if (!atReceipt || vars.count("r_l4")) take(logo_4, get("r_l4"));
  take(pata_1, get("r_lp1"));
  take(pata_2, get("r_lp2"));
  take(tm_bold, get("r_lbo"));
  take(tm_orez, get("r_orez"));
  take(eps_polstrana, get("r_poldl"));
  take(eps_typdokl, get("r_typuct"));
  take(tl_typdokl, get("r_typuct"));
  take(tl_printer, get("r_prfm"));
  Value pap = get("r_papier");
  // Paper code 2 means A5 and any other number clears the flag; a value that is not a number keeps
  // the present choice.
  if (pap.isNumeric()) eps_a5 = pap.toDouble() == 2;
  take(eps_nriadky, get("r_pospap"));
  take(eps_neodstrankuj, get("r_neodst"));
  if (!atReceipt) take(eps_typriad, xb::setting<Value>("s_rpoltl", Value()));
  take(ndesm, get("r_desm"));
  takeNumber(ncpcode, get("r_prcp"));
  Value lpok = get("r_lpok");
  // The property exists only on some objects, so it is looked up by name before it is set.
  if (hasProperty("l_tlpokladnik") && xb::typeLetter(lpok) == 'L') setDirect("l_tlpokladnik", lpok);
}

void tleasypos::loadRowSettings(bool atReceipt) {
  try {
    if (!opendbf("s_kasy")) return;
    xb::Cursor& c = xb::session().need("s_kasy");
    // The register's row is the first one whose trimmed kasa equals the trimmed r_kasa. Without
    // such a row no property changes.
    std::string want = xb::alltrim(xb::setting<std::string>("r_kasa", ""));
    bool found = false;
    for (c.goTop(); !c.eof(); c.skip())
      if (c.hasField("kasa") && xb::alltrim(c.get("kasa").str()) == want) {
        found = true;
        break;
      }
    if (!found) return;
    // Reads from the row the search stopped on, so the cursor must not move until afterRow has
    // run. A column the table lacks gives an empty Value, which leaves its property alone.
    auto col = [&](const char* name) { return c.hasField(name) ? c.get(name) : Value(); };
    take(logo_1, col("logo1"));
    take(logo_2, col("logo2"));
    take(logo_3, col("logo3"));
    take(logo_4, col("logo4"));
    take(pata_1, col("pata1"));
    take(pata_2, col("pata2"));
    take(tm_bold, col("logo1bold"));
    take(tm_orez, col("orez"));
    take(eps_polstrana, col("poldl"));
    take(eps_typdokl, col("typuct"));
    take(tl_typdokl, col("typuct"));
    take(tl_printer, col("prfm"));
    Value pap = col("papier");
    if (pap.isNumeric()) eps_a5 = pap.toDouble() == 2;
    take(eps_nriadky, col("pospap"));
    take(eps_neodstrankuj, col("neodst"));
    Value pt = col("polia_tl");
    // A blank polia_tl keeps the layout letters already loaded instead of wiping them.
    if (pt.isText() && !xb::alltrim(pt.str()).empty()) eps_typriad = pt.str();
    take(ndesm, col("pocdesm"));
    takeNumber(ncpcode, col("prcp"));
    afterRow(c, !atReceipt);
  } catch (const std::exception&) {
    // An unreadable table leaves the settings as they were.
  }
}

void tleasypos::Init() {
  // r_share selects the file channel, and only then is r_port read as a folder for the exchange
  // files.
  ldirect = !setLog("r_share", false);
  if (!ldirect) cfullpathindat = xb::alltrim(xb::setting<std::string>("r_port", ""));
  lalkohol = setLog("lalk", false);
  zlavapol = setNum("s_zls", 0) >= 4;
  fs::path mem = memPath();
  std::error_code ec;
  if (fs::exists(mem, ec))
    loadMemSettings(false);
  else
    loadRowSettings(false);
  ls_dph = setLog("s_hodph", false);
  ltlaczlavu = setLog("s_zltl", false);
  // Looks at the program setting, not at eps_typriad, which the register's row may have replaced
  // just above.
  eps_cisklcislo = xb::setting<std::string>("s_rpoltl", "").find('S') != std::string::npos;
  // Negative intervals are raised to 0, and with 0 send polls for the answer without sleeping
  // between checks.
  npollms = std::max(0.0, setNum("r_fmpoll", 10));
  l_instjkpov = setLog("s_eposjkpov", false);
  l_instbezinit = setLog("s_epsbezinit", false);
}

std::string tleasypos::exchangeFile(const std::string& name) const {
  std::string folder = xb::alltrim(cfullpathindat);
  // A folder is used only if it is longer than six characters and does not contain "LX". A short
  // value such as "COM1" therefore leads to the default folder, or to the current one if no
  // default is set.
  if (folder.size() > 6 && folder.find("LX") == std::string::npos)
    return (fs::path(xb::os::resolve(folder)) / name).string();
  std::string base = xb::os::defaultFolder().empty() ? fs::current_path().string() : xb::os::defaultFolder();
  return (fs::path(base) / name).string();
}

bool tleasypos::send() {
  ExchangeWaits& w = exchangeWaits();
  couttext = "";
  fs::path in = exchangeFile("IN.DAT"), txt = exchangeFile("IN.TXT"), out = exchangeFile("OUT.DAT");
  bool written = false;
  // An existing IN.DAT means an earlier command has not been picked up yet. The loop makes up to
  // 60 tries with 2 seconds between them, about two minutes, and a key press shortens each wait.
  for (int i = 0; i < 60 && !written; ++i) {
    std::error_code ec;
    if (!fs::exists(in, ec)) {
      Publish p = publishNew(in, cintext);
      if (p == Publish::Done) {
        written = true;
        // IN.TXT keeps a copy of the last command after IN.DAT has gone; nothing here deletes it.
        replaceFile(txt, cintext);
        break;
      }
      // A folder that cannot be written fails at once, with the empty answer.
      if (p == Publish::Failed) break;
    }
    w.keyWait(2000);
  }
  if (written) {
    couttext = "neodpovedá";
    showWait("Komunikácia s FM");
    bool answered = false;
    // The longest wait is roughly the number of checks times npollms; 1000 checks at 10 ms would
    // take about 10 seconds.
    const int checks = int(nanswerchecks);
    for (int i = 0; i < checks && !answered; ++i) {
      if (i > 0 && npollms > 0) w.sleepMs(int(npollms));
      std::error_code ec;
      if (!fs::exists(out, ec)) continue;
      // The file can appear before its writer has finished, so its content is read only after a
      // pause.
      w.keyWait(2000);
      bool ok = false;
      std::string bytes = readAll(out, ok);
      if (ok) {
        couttext = xb::toUtf8(bytes, 1250);
        answered = true;
      }
    }
    clearWait();
    std::error_code ec;
    // The answer file is removed whether or not it was read. If it stayed, the next send would
    // find it at once and take it for the reply to its own command.
    fs::remove(out, ec);
    if (!answered) {
      // Withdraw the command, but never another register's file that took its place.
      bool ok = false;
      std::string now = readAll(in, ok);
      if (ok && now == cintext) fs::remove(in, ec);
      couttext = "neodpovedá";
    }
  }
  // Success is the text "OK" anywhere in the answer. The whole answer stays in couttext, where
  // receiptAnswer looks for its numbers.
  if (couttext.find("OK") != std::string::npos) return true;
  ctextchyby = "(" + xb::alltrim(couttext) + ")";
  xb::messageBox("Chyba komunikácie s FM " + ctextchyby + "...", xb::mb::IconStop, kTitle);
  return false;
}

bool tleasypos::send_direct() {
  lretval = true;
  EposLibrary* lib = eposLibrary();
  // Without a library every write reports 1, so the very first byte ends the transfer with false.
  auto put = [&](int b) { return lib ? lib->write(b) : 1; };
  std::string t = cintext;
  // The last command needs its line end too, because the device status is read only when the CR is
  // written.
  if (t.size() < 2 || t.compare(t.size() - 2, 2, CRLF) != 0) t += CRLF;
  if (put(27) != 0) return false;
  put(59);
  // Each line goes out as 27, 59, its characters and 13, and the LF is dropped: "IV;15" with CR LF
  // becomes 27 59 I V ; 1 5 13.
  for (size_t i = 0; i < t.size(); ++i) {
    unsigned char c = t[i];
    if (c == '\r') {
      if (i + 1 < t.size() && t[i + 1] == '\n') ++i;
      int st = put(13);
      // The low 16 bits of the result of writing the CR are the status of the whole line. A status
      // of 7 is stored as "E:  7", and the lines after it are not sent.
      if ((st & 0xFFFF) != 0) {
        ctextchyby = "E:" + xb::padl(std::to_string(st & 0xFFFF), 3);
        return false;
      }
      // The opening bytes are written only if more text follows; otherwise the final CR LF would
      // start an empty command.
      if (i + 1 < t.size()) {
        put(27);
        put(59);
      }
      continue;
    }
    if (put(c) != 0) return false;
  }
  return true;
}

std::string tleasypos::read_direct() {
  EposLibrary* lib = eposLibrary();
  ExchangeWaits& w = exchangeWaits();
  std::string line;
  if (!lib) {
    ctextchyby = "(neodpovedá)";
    return "";
  }
  int64_t start = w.nowMs();
  // Reads up to a CR, which is not returned. After 10 seconds or 4096 bytes without one, the
  // partial line is dropped and an empty string comes back with the error text set.
  while (line.size() < 4096 && w.nowMs() - start < 10000) {
    int b = lib->read();
    if (b < 0) continue;  // nothing within the library's wait
    if ((b & 0xFF) == 13) return line;
    line += char(b & 0xFF);
  }
  ctextchyby = "(neodpovedá)";
  return "";
}

void tleasypos::printerready() {
  // This query goes through the exchange files, so the printer counts as ready when send finds
  // "OK" in the answer.
  cintext = "LPT";
  lretval = send();
}

// The sale lines of `skv`, each preceded by CR LF.
std::string tleasypos::saleLines(int dWith, int dWithout, int stDec, int textDecD, int textDecB) {
  // The arguments are decimal places: dWith and dWithout for the unit price with and without VAT,
  // stDec for the list price column of the wide layout, textDecD and textDecB for the list price
  // in the discount remark.
  std::string t;
  xb::Cursor* c = xb::session().cursor("skv");
  if (!c) return t;
  bool wideMode = setNum("s_zls", 0) >= 4 && setLog("s_zltl", false);
  bool epson = isEpson();
  auto fld = [&](const char* n) { return c->hasField(n) ? c->get(n) : Value(); };
  auto txt = [&](const char* n) {
    Value v = fld(n);
    return v.isText() ? v.str() : std::string();
  };
  auto nv = [&](const char* n) {
    Value v = fld(n);
    return v.isNumeric() ? v.toDouble() : 0.0;
  };
  for (c->goTop(); !c->eof(); c->skip()) {
    std::string druh = xb::alltrim(txt("druh"));
    // A row without a name is left out of the receipt.
    if (druh.empty()) continue;
    std::string text;
    if (epson) {
      const std::string& k = eps_typriad;
      auto has = [&](char ch) { return k.find(ch) != std::string::npos; };
      // These are assignments, so of the letters S, E and O the last one present wins: "1SO"
      // prints objcis padded to 13, not sklcis. None of them counts without '1'.
      if (has('1')) {
        if (has('S')) text = txt("sklcis") + " ";
        if (has('E')) text = txt("jkpov") + " ";
        if (has('O')) text = xb::padr(xb::alltrim(txt("objcis")), 13) + " ";
      }
      if (has('1') || has('3')) {
        if (has('D')) text += druh + " ";
        if (has('T')) text += xb::alltrim(txt("dopl_text")) + " ";
      }
    } else if (l_instjkpov) {
      // In this mode the number and name go out as a text line of their own, ahead of the sale
      // line that carries jkpov and dopl_text.
      t += CRLF + "T;" + raw(txt("sklcis") + " " + druh);
      text = xb::alltrim(txt("jkpov")) + " " + xb::alltrim(txt("dopl_text"));
    } else {
      text = tl_typdokl == 1 ? druh : xb::alltrim(txt("sklcis")) + " " + druh;
    }
    std::string bytes = convcp(text);
    // Padding comes after the conversion, when one byte is one column. The columns add up to 46 +
    // 4 + 10 + 3 + 5 = 68.
    if (wideMode) {
      bytes = padrBytes(bytes, 46) + padrBytes(raw(xb::alltrim(txt("mer_jed"))), 4) +
              padlBytes(num(nv("stcena"), 8, stDec), 10) + "   " + padrBytes(xb::str(nv("p_zl"), 3, 0) + "% ", 5);
    } else if (epson) {
      bytes = padrBytes(bytes, 32) + " " + raw(txt("mer_jed"));
    }
    double q = nv("mnozstvo");
    std::string price = ls_dph ? num(nv("cenasdph"), 8, dWith) : num(nv("cena"), 9, dWithout);
    // A negative quantity becomes an "LV" line with the amount made positive. With ndesm 0 and
    // ls_dph set, -2 pieces at 1.5 and the first VAT rate give "LV;2;1.50;D;" and the text.
    t += CRLF + (q < 0 ? "LV;" : "L;") + num(std::fabs(q), 8, int(ndesm)) + ";" + price + ";" + vatLetter(nv("dan")) +
         ";" + bytes;
    // The remark shows the percentage and the price before the discount, for example "T;(zľava 10%
    // z ceny 2.00)". Epson layouts do without it.
    if (!epson && zlavapol && ltlaczlavu && nv("p_zl") != 0) {
      std::string st = ls_dph ? num(nv("stcenadph"), 8, textDecD) : num(nv("stcena"), 8, textDecB);
      t += CRLF + raw("T;(zľava " + xb::str(nv("p_zl"), 2, 0) + "% z ceny " + st + ")");
    }
  }
  return t;
}

// The subtotal and the document discount and surcharge lines.
std::string tleasypos::discountLines() {
  std::string t;
  // The three group amounts alone decide; a percentage without any amount prints nothing.
  if (n_zlava0 == 0 && n_zlava1 == 0 && n_zlava2 == 0) return t;
  bool epson = isEpson();
  if (setNum("s_zls", 0) >= 4) t += CRLF + "T;" + std::string(114, char(196));
  t += CRLF + "T;" + (epson ? std::string(80, char(196)) : std::string(40, '-'));
  // The gap sets the amount against the right edge: label 15, gap and amount 14 give 39 columns on
  // the 40-column roll, 68 for an Epson width of 69 and 79 otherwise. eps_hlavicka must have set
  // tl_sirka before this.
  std::string gap = epson ? std::string(tl_sirka == 69 ? 39 : 50, ' ') : std::string(10, ' ');
  // This is the subtotal before the discount, so tldoklad may take the discount off n_celkom only
  // after this method has run.
  if (ls_dph)
    t += CRLF + "T;Celkom s DPH  :" + gap + xb::str(n_celkom, 14, 2);
  else
    t += CRLF + "T;Celkom bez DPH:" + gap + xb::str(n_cena0 + n_cena1 + n_cena2, 14, 2);
  std::string pct = n_zlavaperc != 0 ? xb::str(std::fabs(n_zlavaperc), 2, 0) + "%" : "";
  struct G {
    double v;
    std::string letter, mark;
  } groups[] = {{n_zlava0, "A", " (I)"}, {n_zlava1, ls_dph ? "D" : "B", " (I)"}, {n_zlava2, ls_dph ? "E" : "C", " (II)"}};
  // The sign selects the command: a positive amount is a discount, a negative one a surcharge. An
  // n_zlava1 of 1.5 at 10 percent with ls_dph set gives "LM;1;1.50;D;Zlava 10% (I)", and a group
  // of 0 gives no line.
  for (const G& g : groups) {
    if (g.v < 0) t += CRLF + "LP;1;" + num(std::fabs(g.v), 10, 2) + ";" + g.letter + ";Prirazka " + pct + g.mark;
    if (g.v > 0) t += CRLF + "LM;1;" + num(g.v, 10, 2) + ";" + g.letter + ";Zlava " + pct + g.mark;
  }
  return t;
}

std::string tleasypos::footer(bool rollFeedAlways) {
  std::string t;
  int feeds = int(eps_nriadky);
  if (isEpson()) {
    // Byte 12, a form feed, ends the page here, and the two footer texts are not printed in this
    // case.
    if (!eps_neodstrankuj) return CRLF + "B;12";
    if (!xb::alltrim(pata_1).empty()) t += FEED + CRLF + "T;" + raw(pata_1);
    if (!xb::alltrim(pata_2).empty()) t += CRLF + "T;" + raw(pata_2);
    t += repeat(FEED, feeds);
    return t;
  }
  if (!xb::alltrim(pata_1).empty()) t += CRLF + "T;" + CRLF + "T;" + raw(pata_1);
  if (!xb::alltrim(pata_2).empty()) t += CRLF + "T;" + raw(pata_2);
  // With rollFeedAlways the paper is fed even when it is not cut; without it, feeding happens only
  // together with a cut. If headers are printed in advance, neither is done here, because
  // tlac_hlavicku feeds and cuts after the receipt.
  if (rollFeedAlways) {
    if (!ltmhlpredtlac) {
      t += repeat(FEED, feeds);
      if (tm_orez) t += CUT;
    }
  } else if (tm_orez && !ltmhlpredtlac) {
    t += repeat(FEED, feeds) + CUT;
  }
  return t;
}

bool tleasypos::sendReceiptDirect() {
  // The receipt must be sent first, then two queries ask about it: IV;15 has to answer 1 before
  // IV;40 is read as the document number. Both queries overwrite cintext, so the receipt text is
  // gone afterwards.
  cintext += CRLF;
  if (!send_direct()) return false;
  cintext = "IV;15\r\n";
  send_direct();
  if (xb::val(read_direct()) != 1) return false;
  cintext = "IV;40\r\n";
  if (!send_direct()) return false;
  c_doklad = xb::val(read_direct());
  return true;
}

// The answer of a file-channel receipt: the document number and the state.
bool tleasypos::receiptAnswer() {
  if (!send()) {
    xb::messageBox("Porucha komunikacie s FM, doklad nebude zaradeny", xb::mb::IconInformation, kTitle);
    return false;
  }
  // Reads the number right behind a key: from "IV;40=125" the key "IV;40=" gives 125. A key
  // missing from the answer gives 0, which receiptAnswer then treats as a failed state.
  auto after = [&](const std::string& key) {
    size_t p = couttext.find(key);
    return p == std::string::npos ? 0.0 : xb::val(couttext.substr(p + key.size()));
  };
  c_doklad = after("IV;40=");
  return after("IV;15=") == 1;
}

bool tleasypos::tldoklad() {
  lretval = false;
  std::error_code ec;
  fs::path mem = memPath();
  // The settings are loaded again for each receipt, so a changed logo, printer or paper takes
  // effect without a new Init.
  if (fs::exists(mem, ec))
    loadMemSettings(true);
  else
    loadRowSettings(true);
  ls_dph = setLog("s_hodph", false);
  ltlaczlavu = setLog("s_zltl", false);
  bool wideMode = setNum("s_zls", 0) >= 4 && ltlaczlavu;
  bool epson = isEpson();
  cintext = std::string(n_karta != 0 ? "U1;Karta" : "U1;Hotovost") + CRLF + (wideMode ? "U9;Riadkova zlava" : "U9;") +
            CRLF + (ls_dph ? "S;0" : "S;2");
  // The Epson header puts its setup bytes in front of everything in cintext and sets tl_sirka, so
  // it has to run before the sale and discount lines are added. The roll header is skipped if it
  // was already printed after the previous job.
  if (epson)
    eps_hlavicka();
  else if (!ltmhlpredtlac)
    tlac_hlavicku();
  cintext += saleLines(2, 3, 2, 2, 2);
  cintext += discountLines();
  // The totals are changed in the object itself, so the caller must fill them again before the
  // next receipt. A total of 20 with a discount of 2 leaves 18, and a card amount, if there is
  // one, drops by the same 2.
  if (ls_dph) {
    double z = n_zlava0 + n_zlava1 + n_zlava2;
    n_celkom -= z;
    if (n_karta != 0) n_karta -= z;
  }
  n_celkom = zaok14(n_celkom);
  n_karta = zaok14(n_karta);
  n_sek = zaok14(n_sek);
  // Cash is not passed in but is what remains: a total of 18 with 5 by card and n_sek 0 gives
  // "K;13.00;5.00;0.00".
  cintext += CRLF + "K;" + num(n_celkom - n_karta - n_sek, 10, 2) + ";" + num(n_karta, 10, 2) + ";" + num(n_sek, 10, 2);
  if (setNum("s_zls", 0) >= 4) cintext += CRLF + "B;18";
  cintext += footer(false);
  bool ok;
  if (ldirect) {
    ok = sendReceiptDirect();
  } else {
    // The file channel gives one answer per job, so both queries travel in the same text as the
    // receipt.
    cintext += CRLF + "IV;40" + CRLF + "IV;15" + CRLF;
    ok = receiptAnswer();
  }
  // The header for the next receipt is printed only once this one has succeeded. The call sends a
  // job of its own and empties cintext.
  if (!epson && ltmhlpredtlac && ok) tlac_hlavicku();
  lretval = ok;
  return ok;
}

void tleasypos::tlac_hlavicku(const Value& uzav) {
  // A text argument marks a register closing, which leaves out the column heading for the sale
  // lines.
  bool closing = uzav.isText();
  // There are two ways to work. With ltmhlpredtlac the header is a separate job sent at once, so
  // leftovers in cintext must go; otherwise it is appended to the text being built.
  if (ltmhlpredtlac) cintext = "";
  tl_sirka = 40;
  // The texts are cut in the object itself, so footer also sees at most 40 characters until the
  // settings are loaded again.
  for (std::string* s : {&logo_1, &logo_2, &logo_3, &logo_4, &pata_1, &pata_2}) *s = xb::left(*s, 40);
  std::string t;
  if (ltmhlpredtlac) t += "B;13\r\nB;10" + repeat(FEED, int(eps_nriadky));
  std::string printer = xb::upper(xb::alltrim(tl_printer));
  if (!xb::alltrim(logo_1).empty() && startsWith(printer, "CAMEA") && tm_bold) {
    // Every character except a blank gets its own 0x0E prefix, and the text is limited to 20
    // characters, half of the 40-column line.
    std::string wide, first = raw(xb::left(logo_1, 20));
    for (char ch : first) wide += ch == ' ' ? std::string(1, ch) : std::string("\x0E") + ch;
    t += CRLF + "T;" + CRLF + "T;" + CRLF + "T;" + wide;
  } else if (!xb::alltrim(logo_1).empty()) {
    // A closing starts with an empty cintext, so a leading CR LF would put an empty line ahead of
    // the first command.
    t += (closing && !ltmhlpredtlac ? "" : CRLF) + "T;" + raw(logo_1);
  } else {
    t += FEED;
  }
  // An empty logo line becomes a paper feed, which keeps the header at the same height.
  for (const std::string* s : {&logo_2, &logo_3, &logo_4})
    t += xb::alltrim(*s).empty() ? FEED : CRLF + "T;" + raw(*s);
  if (tm_orez && ltmhlpredtlac) t += startsWith(printer, "SP300") ? "\r\nB;27\r\nB;100\r\nB;48\r\n" : CUT;
  if (ltmhlpredtlac) {
    cintext = t;
    if (ldirect)
      send_direct();
    else
      send();
    cintext = "";
  } else {
    cintext += t;
    if (!closing) cintext += FEED + CRLF + "T;Predmet dodavky Mnozstvo J.cena    s DPH" + CRLF + "T;" + std::string(40, '-');
  }
}

bool tleasypos::tlopis() {
  cintext = "C\r\n";
  if (ldirect)
    send_direct();
  else
    send();
  headerAfterCopy();
  return true;
}

void tleasypos::uzavierka(const Value& cmd) {
  // Without a text argument the closing command is "DX".
  std::string c = cmd.isText() ? cmd.str() : "DX";
  lretval = true;
  cintext = "";
  bool epson = isEpson();
  if (!epson && !ltmhlpredtlac) {
    // Passing the command as text tells tlac_hlavicku that this is a closing; its value is not
    // used there.
    tlac_hlavicku(Value::character(c));
    cintext += CRLF;
  }
  // The assignment replaces the text built so far, with the command enclosed between two byte
  // lines.
  if (epson) cintext = "B;15" + CRLF + c + CRLF + "B;18" + repeat(FEED, int(eps_nriadky));
  if (ldirect) {
    if (!epson) cintext += c + CRLF;
    lretval = send_direct();
  } else {
    if (!epson) {
      cintext += c;
      // Feeding and cutting after the closing belong to the file channel; the direct one ends with
      // the command itself.
      if (tm_orez && !ltmhlpredtlac) cintext += repeat(FEED, 10) + "\r\nB;27\r\nB;105";
    }
    lretval = send();
  }
  if (lretval)
    xb::messageBox("Uzávierka prebehla v poriadku...", xb::mb::IconInformation, kTitle);
  else
    xb::messageBox("Chyba pri komunikácii: " + ctextchyby, xb::mb::IconStop, "Uzávierka Easy-POS.96");
  // Must follow the sending, because this header job overwrites cintext.
  if (!epson && ltmhlpredtlac) tlac_hlavicku();
}

bool tleasypos::vkl_vyb() {
  // For an Epson printer nothing is sent and the call counts as successful.
  if (isEpson()) {
    lretval = true;
    return true;
  }
  // The text line comes first and is left out when blank. The amount keeps its sign, so 50 gives
  // "V;50.00" and -20 gives "V;-20.00".
  cintext = (xb::alltrim(vklad_text).empty() ? "" : "T;" + raw(xb::alltrim(vklad_text)) + CRLF) + "V;" +
            num(vklad, 10, 2) + CRLF;
  lretval = ldirect ? send_direct() : send();
  if (!lretval)
    xb::messageBox("Chyba pri komunikácii: " + ctextchyby, xb::mb::IconStop, "Vklad (výber) z pokladne");
  else if (ltmhlpredtlac)
    nextHeader();
  return lretval;
}

void tleasypos::getinfo() {
  // One query: its number, the text or number field that receives the answer, and whether the
  // answer is added to the field instead of replacing it.
  struct Q {
    int n;
    std::string* text;
    double* number;
    bool add;
  };
  // The order matters for the adding entries: 31 must come before 35 and 32 before 36. If 31
  // answers 12.5 and 35 answers 3, o_dph1 ends at 15.5; the other way round the 3 would be lost.
  const Q qs[] = {{1, &dkp, nullptr, false},          {2, &dic, nullptr, false},
                  {8, &sn, nullptr, false},           {20, nullptr, &gt1, false},
                  {21, nullptr, &gt2, false},         {22, nullptr, &gt3, false},
                  {23, nullptr, &gt3mi, false},       {24, nullptr, &gt3st, false},
                  {25, nullptr, &gt3zl, false},       {26, nullptr, &gt1pr, false},
                  {27, nullptr, &gt1pl, false},       {41, nullptr, &sd_hotovost, false},
                  {42, nullptr, &sd_karta, false},    {43, nullptr, &sd_kredit, false},
                  {29, nullptr, &kasa, false},        {61, nullptr, &sm_hotovost, false},
                  {62, nullptr, &sm_karta, false},    {63, nullptr, &sm_kredit, false},
                  {81, nullptr, &sr_hotovost, false}, {82, nullptr, &sr_karta, false},
                  {83, nullptr, &sr_kredit, false},   {5, &ver, nullptr, false},
                  {7, &std_text, nullptr, false},     {40, nullptr, &docs_d, false},
                  {60, nullptr, &docs_m, false},      {80, nullptr, &docs_r, false},
                  {30, nullptr, &o_bezdph, false},    {31, nullptr, &o_dph1, false},
                  {32, nullptr, &o_dph2, false},      {35, nullptr, &o_dph1, true},
                  {36, nullptr, &o_dph2, true}};
  // Queries run one at a time over the direct channel and overwrite cintext. A query left without
  // a reply costs up to 10 seconds and stores an empty answer.
  for (const Q& q : qs) {
    cintext = "IV;" + std::to_string(q.n) + CRLF;
    send_direct();
    std::string a = xb::toUtf8(read_direct(), 1250);
    if (q.text) *q.text = a;
    if (q.number) *q.number = (q.add ? *q.number : 0) + xb::val(a);
  }
}

// The page header in "T;" and "B;" lines: the setup bytes go in front of the
// whole text, the rest follows the current line.
void tleasypos::eps_hlavicka() {
  EpsHeaderInput in;
  in.a5 = eps_a5;
  in.polstrana = eps_polstrana;
  in.lhlneweu = lhlneweu;
  in.lalkohol = lalkohol;
  in.wide = setNum("s_zls", 0) >= 4 && setLog("s_zltl", false);
  in.noSetup = l_instbezinit;
  in.typdokl = int(eps_typdokl);
  in.typriad = eps_typriad;
  in.logo_1 = logo_1;
  in.logo_2 = logo_2;
  in.logo_3 = logo_3;
  // The distributor number is handed over only for objects that have the ndmcd property; for
  // others the field keeps its default.
  if (hasProperty("ndmcd")) in.distributor = xb::setting<std::string>("f_cudia", "");
  EpsHeader h = epsPageHeader(in);
  // discountLines uses this width to place the subtotal amount.
  tl_sirka = h.width;
  std::string front;
  for (int b : h.setup) front += "B;" + std::to_string(b) + CRLF;
  // Setup goes first, then the text already there, then the header pieces on new lines.
  cintext = front + cintext + CRLF;
  for (size_t i = 0; i < h.pieces.size(); ++i) {
    const EpsPiece& p = h.pieces[i];
    std::string t;
    if (p.isBytes) {
      // Every byte gets a "B;" line of its own, with CR LF between them: 27 and 64 become "B;27"
      // and "B;64".
      for (size_t j = 0; j < p.bytes.size(); ++j) t += (j ? CRLF : "") + "B;" + std::to_string(p.bytes[j]);
    } else {
      t = "T;" + (p.convert ? convcp(p.text) : raw(p.text));
    }
    cintext += t;
    // No line break follows the last piece, because saleLines starts each of its lines with one.
    if (i + 1 < h.pieces.size()) cintext += CRLF;
  }
}

// Publishes the members under the names by which xb code reaches them. The wrappers turn C++
// results into Values: printerready and uzavierka report lretval, while Init, getinfo and the
// header methods report true whatever happened.
XB_DEFINE_CLASS(tleasypos, xb::Object, c) {
  c.prop("cintext", &tleasypos::cintext)
      .prop("couttext", &tleasypos::couttext)
      .prop("ctextchyby", &tleasypos::ctextchyby)
      .prop("cfullpathindat", &tleasypos::cfullpathindat)
      .prop("ldirect", &tleasypos::ldirect)
      .prop("lretval", &tleasypos::lretval)
      .prop("npollms", &tleasypos::npollms)
      .prop("logo_1", &tleasypos::logo_1)
      .prop("logo_2", &tleasypos::logo_2)
      .prop("logo_3", &tleasypos::logo_3)
      .prop("logo_4", &tleasypos::logo_4)
      .prop("pata_1", &tleasypos::pata_1)
      .prop("pata_2", &tleasypos::pata_2)
      .prop("tm_bold", &tleasypos::tm_bold)
      .prop("tm_orez", &tleasypos::tm_orez)
      .prop("eps_polstrana", &tleasypos::eps_polstrana)
      .prop("eps_typdokl", &tleasypos::eps_typdokl)
      .prop("tl_typdokl", &tleasypos::tl_typdokl)
      .prop("tl_printer", &tleasypos::tl_printer)
      .prop("eps_a5", &tleasypos::eps_a5)
      .prop("eps_nriadky", &tleasypos::eps_nriadky)
      .prop("eps_neodstrankuj", &tleasypos::eps_neodstrankuj)
      .prop("eps_typriad", &tleasypos::eps_typriad)
      .prop("ndesm", &tleasypos::ndesm)
      .prop("ncpcode", &tleasypos::ncpcode)
      .prop("tl_sirka", &tleasypos::tl_sirka)
      .prop("ls_dph", &tleasypos::ls_dph)
      .prop("ltlaczlavu", &tleasypos::ltlaczlavu)
      .prop("zlavapol", &tleasypos::zlavapol)
      .prop("eps_cisklcislo", &tleasypos::eps_cisklcislo)
      .prop("lalkohol", &tleasypos::lalkohol)
      .prop("n_cena0", &tleasypos::n_cena0)
      .prop("n_cena1", &tleasypos::n_cena1)
      .prop("n_cena2", &tleasypos::n_cena2)
      .prop("n_dan1", &tleasypos::n_dan1)
      .prop("n_dan2", &tleasypos::n_dan2)
      .prop("n_zlava0", &tleasypos::n_zlava0)
      .prop("n_zlava1", &tleasypos::n_zlava1)
      .prop("n_zlava2", &tleasypos::n_zlava2)
      .prop("n_zlavaperc", &tleasypos::n_zlavaperc)
      .prop("n_zlavacel", &tleasypos::n_zlavacel)
      .prop("n_cbdphbezzlavy", &tleasypos::n_cbdphbezzlavy)
      .prop("n_celkom", &tleasypos::n_celkom)
      .prop("n_karta", &tleasypos::n_karta)
      .prop("n_sek", &tleasypos::n_sek)
      .prop("n_prijate", &tleasypos::n_prijate)
      .prop("n_vratit", &tleasypos::n_vratit)
      .prop("lhlneweu", &tleasypos::lhlneweu)
      .prop("ltmhlpredtlac", &tleasypos::ltmhlpredtlac)
      .prop("vklad", &tleasypos::vklad)
      .prop("vklad_text", &tleasypos::vklad_text)
      .prop("c_doklad", &tleasypos::c_doklad)
      .prop("dkp", &tleasypos::dkp)
      .prop("dic", &tleasypos::dic)
      .prop("sn", &tleasypos::sn)
      .prop("ver", &tleasypos::ver)
      .prop("std_text", &tleasypos::std_text)
      .prop("gt1", &tleasypos::gt1)
      .prop("gt2", &tleasypos::gt2)
      .prop("gt3", &tleasypos::gt3)
      .prop("kasa", &tleasypos::kasa)
      .prop("docs_d", &tleasypos::docs_d)
      .prop("o_bezdph", &tleasypos::o_bezdph)
      .prop("o_dph1", &tleasypos::o_dph1)
      .prop("o_dph2", &tleasypos::o_dph2)
      .method("Init", [](tleasypos& o, std::vector<Value>&) { o.Init(); return Value::logical(true); })
      .method("Destroy", [](tleasypos&, std::vector<Value>&) { return Value::logical(true); })
      .method("send", &tleasypos::send)
      .method("send_direct", &tleasypos::send_direct)
      .method("read_direct", [](tleasypos& o, std::vector<Value>&) { return Value::character(o.read_direct()); })
      .method("printerready", [](tleasypos& o, std::vector<Value>&) { o.printerready(); return Value::logical(o.lretval); })
      .method("tldoklad", [](tleasypos& o, std::vector<Value>&) { return Value::logical(o.tldoklad()); })
      .method("tlac_hlavicku", [](tleasypos& o, std::vector<Value>& a) { o.tlac_hlavicku(a.empty() ? Value() : a[0]); return Value::logical(true); })
      .method("tlopis", [](tleasypos& o, std::vector<Value>&) { return Value::logical(o.tlopis()); })
      .method("uzavierka", [](tleasypos& o, std::vector<Value>& a) { o.uzavierka(a.empty() ? Value() : a[0]); return Value::logical(o.lretval); })
      .method("vkl_vyb", [](tleasypos& o, std::vector<Value>&) { return Value::logical(o.vkl_vyb()); })
      .method("getinfo", [](tleasypos& o, std::vector<Value>&) { o.getinfo(); return Value::logical(true); })
      .method("eps_hlavicka", [](tleasypos& o, std::vector<Value>&) { o.eps_hlavicka(); return Value::logical(true); });
}

}  // namespace trav
