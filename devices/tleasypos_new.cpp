/*
 * Composes receipts, closing commands and roll headers for the euro variant and passes them to the
 * exchange methods inherited from tleasypos. tldoklad, uzavierka and nextHeader each start from an
 * empty cintext, append command lines and send the result through the library or the exchange
 * folder, as ldirect says; tlac_hlavicku only appends. With ltmhlpredtlac set, the header printed
 * after one document belongs to the next one; otherwise each document opens with its own.
 */
#include <cmath>

#include "devices/tleasypos.h"
#include "frame/routines.h"
#include "frame/startapp.h"
#include "xbase/data/cursor.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

using xb::Value;

namespace trav {

namespace {
const std::string CRLF = "\r\n";
// FEED starts with the line end of the line before it and leaves its own last line open, so the
// text after it must begin with CRLF. CUT closes its last line itself.
const std::string FEED = "\r\nB;13\r\nB;10";
const std::string CUT = "\r\nB;27\r\nB;105\r\n";
const char* const kTitle = "Komunikácia s Easy-POS.96";

std::string num(double n, int w, int d) { return xb::alltrim(xb::str(n, w, d)); }
std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}
bool startsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }
bool isEuro() { return xb::upper(xb::alltrim(xb::setting<std::string>("e_mena", ""))) == "EUR"; }
}  // namespace

// With the default pause of 10 ms between checks, 9000 checks wait about 90 seconds, against 60 in
// the base driver.
tleasypos_new::tleasypos_new() { nanswerchecks = 9000; }

void tleasypos_new::afterRow(xb::Cursor& c, bool atCreation) {
  // A missing column gives an empty Value, which fails the type tests below, so the property keeps
  // what it had.
  auto col = [&](const char* name) { return c.hasField(name) ? c.get(name) : Value(); };
  Value v = col("lpokl");
  if (xb::typeLetter(v) == 'L') l_tlpokladnik = v.asBool();
  v = col("tmhlpred");
  if (xb::typeLetter(v) == 'L') ltmhlpredtlac = v.asBool();
  v = col("rport");
  if (atCreation && !ldirect && v.isText()) cfullpathindat = xb::alltrim(v.str());
}

void tleasypos_new::Init() {
  tleasypos::Init();
  // The roll-line switch of this driver belongs to another installation than the base driver's.
  l_instjkpov = xb::setting<bool>("s_eposjkpov2", false);
  try {
    if (auto app = oapp()) cpokladnik = app->cuzivatel;
  } catch (...) {
  }
}

// The roll header composed onto the current text; on the direct channel with
// header in advance it is written at once.
void tleasypos_new::tlac_hlavicku(const Value&) {
  tl_sirka = 40;
  // The cut is written back into the properties, footer lines included.
  for (std::string* s : {&logo_1, &logo_2, &logo_3, &logo_4, &pata_1, &pata_2}) *s = xb::left(*s, 40);
  std::string t;
  // With eps_nriadky at 8 this makes nine feeds, the opening one and eight repeats.
  if (ltmhlpredtlac) t += "B;13\r\nB;10" + repeat(FEED, int(eps_nriadky)) + CRLF;
  std::string printer = xb::upper(xb::alltrim(tl_printer));
  if (!xb::alltrim(logo_1).empty() && startsWith(printer, "CAMEA") && tm_bold) {
    std::string wide, first = raw(xb::left(logo_1, 20));
    // The loop may go byte by byte because raw() has already made each character a single
    // Windows-1250 byte.
    for (char ch : first) wide += ch == ' ' ? std::string(1, ch) : std::string("\x0E") + ch;
    t += CRLF + "T;" + CRLF + "T;" + CRLF + "T;" + wide;
  } else if (!xb::alltrim(logo_1).empty()) {
    t += "T;" + raw(logo_1);
  } else {
    t += FEED;
  }
  // An empty logo line becomes a feed instead of being left out, so the header keeps its height.
  for (const std::string* s : {&logo_2, &logo_3, &logo_4})
    t += xb::alltrim(*s).empty() ? FEED : CRLF + "T;" + raw(*s);
  if (tm_orez && ltmhlpredtlac) t += startsWith(printer, "SP300") ? "\r\nB;27\r\nB;100\r\nB;48\r\n" : CUT;
  cintext += t;
  // send_direct writes all of cintext, so with the header in advance the caller must have emptied
  // it first, as nextHeader does.
  if (ltmhlpredtlac && ldirect) send_direct();
}

// The header of the next receipt as an exchange of its own.
void tleasypos_new::nextHeader() {
  cintext = "";
  tlac_hlavicku();
  if (!ldirect) send();
}

bool tleasypos_new::tldoklad() {
  lretval = false;
  if (xb::setting<bool>("s_pc2dm", false)) ndmcd = 2;
  if (xb::setting<double>("s_pmpc", 0) == 4) ndmcb = 4;
  loadRowSettings(true);
  ls_dph = xb::setting<bool>("s_hodph", false);
  ltlaczlavu = xb::setting<bool>("s_zltl", false);
  const double zls = xb::setting<double>("s_zls", 0);
  const bool wideMode = zls >= 4 && ltlaczlavu;
  const bool epson = isEpson();
  cintext = "";
  if (!epson) {
    if (!ltmhlpredtlac) {
      tlac_hlavicku();
      cintext += FEED + CRLF;
    } else {
      cintext += "B;13\r\nB;10\r\n";
    }
  }
  if (xb::setting<double>("e_eurfaz", 0) > 1) {
    if (xb::setting<bool>("u_keurd", false))
      cintext += "STKZ;" + num(xb::setting<double>("e_kkurz", 0), 7, 4) + ";" + (isEuro() ? "Eur" : "Sk");
    else
      cintext += "STKZ;0";
  }
  cintext += CRLF;
  cintext += std::string(n_karta != 0 ? "U1;Karta" : "U1;Hotovost") + CRLF + (wideMode ? "U9;Riadkova zlava" : "U9;") +
             CRLF + (ls_dph ? "S;0" : "S;3");
  if (epson) {
    eps_hlavicka();
  } else {
    if (l_tlpokladnik) cintext += FEED + CRLF + "T;Pokl.-" + raw(xb::left(cpokladnik, 22)) + "    ";
    cintext += FEED + CRLF + "T;Predmet dodavky Mnozstvo J.cena    s DPH" + CRLF + "T;" + std::string(40, '-');
  }
  cintext += saleLines(int(ndmcd), int(ndmcb), 3, int(ndmcd), int(ndmcb));
  cintext += discountLines();
  // The members themselves are reduced, so they must be set afresh for each receipt. A total of
  // 100 with 30 by card and a discount of 10 becomes 90 and 20; cash stays 70.
  if (ls_dph) {
    double z = n_zlava0 + n_zlava1 + n_zlava2;
    n_celkom -= z;
    if (n_karta != 0) n_karta -= z;
  }
  if (!isEuro()) {
    n_celkom = zaok14(n_celkom);
    n_karta = zaok14(n_karta);
    n_sek = zaok14(n_sek);
  }
  // Cash is the remainder, so the three parts add up to the total: 50 with 20 in n_karta and 5 in
  // n_sek gives "K;25.00;20.00;5.00".
  cintext += CRLF + "K;" + num(n_celkom - n_karta - n_sek, 10, 2) + ";" + num(n_karta, 10, 2) + ";" + num(n_sek, 10, 2);
  if (zls >= 4) cintext += CRLF + "B;18";
  cintext += footer(true);
  bool ok;
  if (ldirect) {
    ok = sendReceiptDirect();
    // As the base driver does on this channel: the next header after a receipt.
    if (ok && !epson && ltmhlpredtlac) nextHeader();
  } else {
    cintext += CRLF + "IV;40" + CRLF + "IV;15" + CRLF;
    // On the file channel the next header travels in the same exchange. It starts without a line
    // end of its own and relies on the CRLF after "IV;15".
    if (!epson && ltmhlpredtlac) tlac_hlavicku();
    ok = receiptAnswer();
  }
  lretval = ok;
  return ok;
}

void tleasypos_new::uzavierka(const Value& cmd) {
  std::string c = cmd.isText() ? cmd.str() : "DX";
  lretval = true;
  cintext = "";
  bool epson = isEpson();
  if (!epson && !ltmhlpredtlac) {
    tlac_hlavicku(Value::character(c));
    cintext += FEED + CRLF;
  }
  if (epson) cintext = "B;15" + CRLF + c + CRLF + "B;18" + repeat(FEED, int(eps_nriadky));
  if (ldirect) {
    if (!epson) cintext += c + CRLF;
    lretval = send_direct();
  } else {
    if (!epson) {
      cintext += c;
      if (tm_orez && !ltmhlpredtlac) cintext += repeat(FEED, 10) + "\r\nB;27\r\nB;105";
      if (ltmhlpredtlac) {
        cintext += CRLF;
        tlac_hlavicku();
      }
    }
    lretval = send();
  }
  if (lretval)
    xb::messageBox("Uzávierka prebehla v poriadku...", xb::mb::IconInformation, kTitle);
  else
    xb::messageBox("Chyba pri komunikácii: " + ctextchyby, xb::mb::IconStop, "Uzávierka Easy-POS.96");
  // Sent only after the box has been shown, because this second exchange could overwrite
  // ctextchyby.
  if (ldirect && !epson && ltmhlpredtlac) nextHeader();
}

// Only with the header in advance, and sent as a command of its own.
void tleasypos_new::headerAfterCopy() {
  if (ltmhlpredtlac) nextHeader();
}


XB_DEFINE_CLASS(tleasypos_new, tleasypos, c) {
  c.prop("ndmcd", &tleasypos_new::ndmcd)
      .prop("ndmcb", &tleasypos_new::ndmcb)
      .prop("l_tlpokladnik", &tleasypos_new::l_tlpokladnik)
      .prop("cpokladnik", &tleasypos_new::cpokladnik);
}

void registerDevices() {
  xb::registerClass<tleasypos>("tleasypos");
  xb::registerClass<tleasypos_new>("tleasypos_new");
}

}  // namespace trav
