/*
 * Turns what a scanner sends over a serial port into lines of the open document or into its
 * partner. inicializacia() has to open the port first; after that tick() collects the waiting
 * characters, cuts them into codes at line ends and hands each to ean_assign(). A card reader's
 * code goes to the partner search, any other to barcode(), which tells the kinds of code apart by
 * prefix and length. The form is held weakly, so codes arriving after it is gone change no
 * document.
 */
#include "documents/snimac.h"

#include "documents/sklprvyd.h"
#include "stockui/polia.h"
#include "ui/model/keys.h"
#include "xbase/data/cursor.h"
#include "xbase/data/session.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

constexpr char kGroupSeparator = char(29);

// A new line at the end, numbered after the others.
void newLine(xb::Cursor& skv) {
  // Deleted lines do not count: with five records, two of them deleted, the new line is number 4.
  // appendBlank() leaves the cursor on the new record, and the callers write into it at once.
  uint32_t n = 0;
  for (skv.goTop(); !skv.eof(); skv.skip())
    if (!skv.deleted()) ++n;
  skv.appendBlank();
  if (skv.hasField("por_c")) skv.replace("por_c", Value::number(n + 1));
}

// The bottom record may be a deleted one, so this steps back by record number to a live line; it
// stops at record 1 even if that is deleted.
void toLastLine(xb::Cursor& skv) {
  skv.goBottom();
  while (!skv.eof() && skv.deleted() && skv.recno() > 1) skv.go(skv.recno() - 1);
}

}  // namespace

// Takes the first partner whose karta_ean begins with the code, so a shortened code matches too.
// An empty code would match everybody and is refused.
void formsnimac::partnerByCard(const std::string& code) {
  auto f = form_.lock();
  if (!f || code.empty()) return;
  auto& s = xb::session();
  xb::Cursor* p = s.cursor("partner");
  if (!p || !p->hasField("karta_ean")) return;
  const uint32_t here = p->recno();
  std::string number;
  for (p->goTop(); !p->eof(); p->skip())
    if (!p->deleted() && poleText(*p, "karta_ean").rfind(code, 0) == 0) {
      number = poleT(*p, "partner");
      break;
    }
  // The partner cursor is shared, so its position is put back before the form reacts; a position
  // past the end is left alone.
  if (here >= 1 && here <= p->reccount()) p->go(here);
  if (number.empty()) return;
  f->Vyb_partner.txtprij.Value = Value::character(number);
  f->Vyb_partner.validhodn();
}

// The order of the tests matters: customer card, deposit voucher, tobacco pack, then EAN or key.
// The code is passed by value because a pack replaces it with the EAN inside.
void formsnimac::barcode(std::string code) {
  auto f = form_.lock();
  if (!f) return;
  auto& s = xb::session();
  size_t n = xb::alltrim(code).size();
  // 1. A customer card.
  const std::string prefix = xb::setting<std::string>("s_kartpref", "");
  if (n == 10 && prefix.size() == 5 && xb::alltrim(code).substr(0, 5) == prefix) {
    partnerByCard(xb::alltrim(code));
    return;
  }
  if (n == 0) return;
  xb::Cursor* skvp = s.cursor("skv");
  if (!skvp || !f->Skl) return;
  xb::Cursor& skv = *skvp;
  // 3. A deposit voucher: characters 12 to 16 are fifteen times the quantity.
  if (!rvmid.empty() && code.rfind(rvmid, 0) == 0) {
    // Digits "00045" give 45 / 15 = 3, written below as -3; a code shorter than 12 characters
    // gives 0.
    const double qty = code.size() >= 12 ? xb::val(code.substr(11, 5)) / 15 : 0;
    newLine(skv);
    std::vector<Value> a{Value::character(xb::alltrim(xb::setting<std::string>("s_petob", "")))};
    f->Skl->zapisskv(a);
    skv.replace({{"sn_in", Value::character(code)}, {"mnozstvo", Value::number(-qty)}});
    if (!f->lblokdisplay) f->Display.set("n_zobraz", Value::number(f->Skl->ksuma().toDouble()));
    return;
  }
  // 4. A tobacco pack: the EAN inside and the pack key.
  std::string packKey;
  bool pack = false;
  if (n > 30) {
    const std::string head = code.substr(0, code.find(kGroupSeparator));
    // The key joins the 14 characters after the first two with everything from position 19 up to
    // the separator. "010859123456789021ABC" gives the key "08591234567890ABC" and, in the next
    // step, the EAN "8591234567890".
    packKey = (head.size() > 2 ? head.substr(2, 14) : std::string()) + (head.size() > 18 ? head.substr(18) : "");
    code = code.size() > 3 ? code.substr(3, 13) : std::string();
    n = 13;
    pack = true;
  }
  // With s_ako at 1, the default, a code of any length is looked up as an EAN; otherwise the
  // length decides between EAN and key.
  const bool keys = xb::setting<double>("s_ako", 1) != 1;
  if (n == 8 || n == 12 || n == 13 || n == 14 || !keys) {
    xb::Cursor* tat = s.cursor("skv_tat");
    if (pack && tat) {
      const uint32_t line = skv.recno();
      // The same pack may stand on a document once, so a repeated key ends the scan before a line
      // is touched.
      for (tat->goTop(); !tat->eof(); tat->skip())
        if (!tat->deleted() && poleT(*tat, "tat") == xb::alltrim(packKey)) {
          xb::messageBox("Balenie sa už na doklade nachádza a nebude zapísané...", xb::mb::IconStop,
                         "Kontrola čísla balenia");
          if (line >= 1 && line <= skv.reccount()) skv.go(line);
          return;
        }
    }
    // A current line without an item is reused; a filled line or the end of the cursor calls for a
    // new one.
    if (!skv.eof() && !poleT(skv, "sklcis").empty())
      newLine(skv);
    else if (skv.eof())
      newLine(skv);
    // The code and pack key must be on the line before kean(), which gets nothing but a flag; the
    // item data are read back from the same line afterwards.
    skv.replace("jkpov", Value::character(xb::alltrim(code)));
    if (pack) skv.replace("kluc", Value::character(packKey));
    std::vector<Value> a{Value::logical(true)};
    f->Skl->kean(a);
    // An item of type T needs its pack key: scanned by plain EAN, its line is removed again. With
    // a key the pack is entered in skv_tat, from the values now on the line, before
    // tabak_spracuj() runs.
    if (!skv.eof() && poleT(skv, "typprace") == "T") {
      if (!pack) {
        skv.deleteCurrent();
        toLastLine(skv);
      } else if (!xb::alltrim(packKey).empty() && tat) {
        tat->appendBlank();
        tat->replace({{"sklcis", skv.get("sklcis")},
                      {"ean", skv.get("jkpov")},
                      {"druh", skv.get("druh")},
                      {"tat", Value::character(packKey)},
                      {"koefmn", skv.get("mnozstvo")}});
        f->tabak_spracuj(Value::logical(true));
        if (!skv.eof()) skv.replace("nekontstav", Value::logical(true));
      }
    }
  } else {
    // 6. A serial number or variant key.
    const std::string key = xb::alltrim(code);
    if (xb::alltrim(f->prvyd) == "P") {
      if (skv.eof()) newLine(skv);
      skv.replace("kluc", Value::character(key));
    } else {
      // With key items a filled line is kept and the key goes on a new one; otherwise the key is
      // written to the current line.
      const bool keyItems = xb::setting<double>("s_klako", 0) == 3 && xb::setting<bool>("s_klkl", false);
      if (skv.eof() || (keyItems && !poleT(skv, "sklcis").empty())) newLine(skv);
      skv.replace("kluc", Value::character(key));
      f->kluc_kontrola();
    }
  }
  // 7. The scanned line's quantity takes the focus; the Down key sent
  // after it (the keys pending before dropped) moves on as a person would.
  toLastLine(skv);
  if (const int q = f->gridColumn("Colmnozstvo")) {
    f->Grid.SetFocus();
    f->Grid.Refresh();
    // The grid is refreshed first, so a newly added record can have a row; row 0 means it is not
    // shown, and no cell is activated.
    if (const int row = skv.eof() ? 0 : f->Grid.rowOfRecord(skv.recno())) f->Grid.ActivateCell(row, q);
  }
  ui::keyboardCommand("{DNARROW}", true);
  f->Refresh();
}

void formsnimac::ean_assign(const std::string& code) {
  ean = code;
  auto f = form_.lock();
  if (!f) return;
  ui::FormSession in(f.get());
  if (druh != Druh::Rf) {
    barcode(code);
    return;
  }
  // The card reader: a code starting with character 3 is not a card.
  if (!code.empty() && code[0] == char(3)) return;
  std::string c = code;
  if (!c.empty() && c[0] == char(2)) c.erase(0, 1);
  // The leading control character is dropped before the cut, so the 12 characters belong to the
  // card; the prefix search copes with the shortened code.
  c = c.substr(0, 12);
  partnerByCard(xb::alltrim(c));
}

bool formsnimac::inicializacia() {
  std::string device = xb::alltrim(commport);
  if (!device.empty() && device.back() == ':') device.pop_back();
  if (!port_.open(device)) {
    const std::string second =
        "\r\nSnímač bude vypnutý a znovu bude spustený "
        "až po reštarte programu.";
    if (druh == Druh::Rf) {
      xb::messageBox("Chyba pri inicializácii komunikačného portu RF snímača..." + second, xb::mb::IconStop,
                     "Inicializácia RF snímača");
      xb::vars().declarePublic("e_rfscan").value = Value::logical(false);
    } else {
      xb::messageBox("Chyba pri inicializácii komunikačného portu snímača..." + second, xb::mb::IconStop,
                     "Inicializácia snímača " + commport);
      if (druh == Druh::Snimac2) xb::vars().declarePublic("e_scan2").value = Value::logical(false);
    }
    // With spust off tick() returns at once, so a port that failed to open is not read.
    spust = false;
    return false;
  }
  xb::vars().declarePublic("_rccharsread").value = Value::character(std::string(45, ' '));
  ean.clear();
  spust = true;
  return true;
}

void formsnimac::tick() {
  if (!spust || !port_.isOpen()) return;
  // pending_ keeps an unfinished code for the next tick. From "123\r\n45" the code "123" is
  // handled, the empty piece between the two line ends is dropped, and "45" waits for its end.
  pending_ += port_.readWaiting(0);
  for (size_t end; (end = pending_.find_first_of("\r\n")) != std::string::npos;) {
    std::string code = pending_.substr(0, end);
    // Removed before it is handled, so a tick() arriving during the handling could not take the
    // same code twice.
    pending_.erase(0, end + 1);
    if (!code.empty()) ean_assign(code);
  }
}

XB_DEFINE_CLASS(formsnimac, xb::Object, b) {
  b.prop("commport", &formsnimac::commport).prop("rvmid", &formsnimac::rvmid).prop("spust", &formsnimac::spust);
  b.prop("lautostart", &formsnimac::lautostart);
  // Setting the property acts like a scan, since it goes through ean_assign(); a value that is not
  // text counts as an empty code and changes no line.
  b.prop("ean", std::function<Value(const formsnimac&)>([](const formsnimac& o) { return Value::character(o.ean); }),
         std::function<void(formsnimac&, const Value&)>(
             [](formsnimac& o, const Value& v) { o.ean_assign(v.isText() ? v.str() : std::string()); }));
  b.method("inicializacia", [](formsnimac& o, std::vector<Value>&) { return Value::logical(o.inicializacia()); });
}

// Can be called repeatedly; the class is registered the first time.
void registerScanners() {
  if (!xb::classRegistered("formsnimac")) xb::registerClass<formsnimac>("formsnimac");
}

}  // namespace trav
