// Filling the current line of `skv` from a stock card: the refusals of
// blocked cards, the substitute offer of an order, the repeated-card control,
// prices and VAT, the group's accounts, stock and reservations, and the
// category discount.
#include <cmath>
#include <exception>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "stock/skladengine.h"
#include "stock/stock_lookup.h"
#include "xbase/data/session.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav {

using stocklookup::flagField;
using stocklookup::numField;
using stocklookup::textField;
using xb::Value;

namespace {

constexpr const char* kTitleObj = "Objednávka položky";
constexpr const char* kTitleDup = "Kontrola duplicity";

// The digit count comes in as a double because step 26 reads it from numeric settings; any
// fraction is cut off before rounding.
double rnd(double x, double d) { return xb::roundHalfAway(x, int(d)); }

// A variable that is undefined or not of character type reads as an empty string, so callers need
// only one test for "not set".
std::string settingText(const char* name) {
  auto& vs = xb::vars();
  return vs.type(name) == 'C' ? vs.get(name).str() : std::string();
}
// Accepts a logical or a number, where any non-zero number counts as true. Undefined variables and
// other types read as false.
bool settingFlag(const char* name) {
  auto& vs = xb::vars();
  if (vs.type(name) == 'L') return vs.get(name).asBool();
  return vs.type(name) == 'N' && vs.get(name).toDouble() != 0;
}
// The default applies only when the variable is not numeric. A stored 0 is a valid setting and is
// returned as 0.
double settingNumber(const char* name, double dflt) {
  auto& vs = xb::vars();
  return vs.type(name) == 'N' ? vs.get(name).toDouble() : dflt;
}

// Writes the fields the line has; the others are left out.
void put(xb::Cursor& skv, std::vector<std::pair<std::string, Value>> values) {
  // The list was passed by value, so its entries can be moved out here without touching the
  // caller's data.
  std::vector<std::pair<std::string, Value>> keep;
  for (auto& v : values)
    if (skv.hasField(v.first)) keep.push_back(std::move(v));
  // When the line has none of the named fields there is nothing to write and replace is not
  // called.
  if (!keep.empty()) skv.replace(keep);
}

// Returns the raw value with its own type, for copying between tables. A missing field or a cursor
// at the end gives an empty Value instead of an error.
Value cardValue(const xb::Cursor& c, const char* name) {
  int i = c.fieldIndex(name);
  return i < 0 || c.eof() ? Value() : c.get(i);
}

}  // namespace

// Expects skv to stand on the line to be filled; args hold the item number and an optional
// quantity. True means the line was filled or a repeated card was dealt with. False means no line
// cursor, no arguments, no card, a refusal or an exception. Most steps write through put, so later
// steps deliberately overwrite what earlier ones wrote, and their order matters.
Value skladengine::zapisskv(Args& args) {
  try {
    xb::Cursor* skvp = xb::session().cursor("skv");
    if (!skvp || args.empty()) return Value::logical(false);
    xb::Cursor& skv = *skvp;
    auto h = host();
    auto app = oapp();
    // True only when app exists, so code guarded by sql may use app without testing it again.
    const bool sql = app && app->lsql;
    const std::string regfir = xb::upper(settingText("e_regfir"));
    const bool pelorn = regfir.rfind("PELORN", 0) == 0;
    const std::string vyd = xb::alltrim(prvyd);
    std::string sklcis = args[0].isText() ? xb::alltrim(args[0].str()) : std::string();
    const bool qtyPassed = args.size() > 1 && args[1].isNumeric();
    const double qtyArg = qtyPassed ? args[1].toDouble() : 0;
    // Scans and member calls below may move skv. The record number taken here is the way back, and
    // every later put depends on standing on it.
    const uint32_t lineNo = skv.recno();
    // The range test covers an skv that stood outside its records at the start; the cursor is then
    // left where it is.
    auto backToLine = [&] {
      if (lineNo >= 1 && lineNo <= skv.reccount()) skv.go(lineNo);
    };
    // Blanks only the item number and the name. The row itself stays in skv, ready for another
    // item.
    auto clearLine = [&] { put(skv, {{"sklcis", Value::character("")}, {"druh", Value::character("")}}); };
    // Loads the card into the cursor pomdruh and brings skv back to the line. A positive lookup
    // alone is not enough: the cursor must also exist and stand on a record.
    auto readCard = [&](const std::string& no) {
      Args a{Value::character(no), Value::character("pomdruh")};
      bool ok = najdisklcislo(a).asBool();
      backToLine();
      xb::Cursor* p = xb::session().cursor("pomdruh");
      return ok && p && !p->eof();
    };

    // 1. Start.
    {
      // The result is not used, and the argument is a copy, so this call does not change sklcis.
      // The readCard that follows puts skv back on the line if it was moved.
      Args a{Value::character(sklcis)};
      beforezapisskv(a);
    }
    if (!readCard(sklcis)) return Value::logical(false);
    // Looks the cursor up by name on each use, because every readCard may replace pomdruh and a
    // kept pointer could then go stale.
    auto card = [] { return xb::session().cursor("pomdruh"); };
    // Stock less the two partial stocks. With stav 10, stavxxx 3 and stavrrr 7 the result is 0,
    // which is already low enough for the offer in step 3.
    double freeStock = numField(*card(), "stav") - numField(*card(), "stavxxx") - numField(*card(), "stavrrr");
    std::string nahrada = xb::alltrim(textField(*card(), "nahrada"));

    // 2. Ordering block of one installation.
    if (pelorn && h && h->hasProperty("lkontlim", 'L') && h->get("lkontlim").asBool()) {
      bool allowed = true;
      Value fa = hostMember("fa");
      // The block is checked only for an order in SQL mode with a date filled in; a julian value
      // of 0 is an empty date. In all other cases the item passes.
      if (sql && lobjed && fa.kind() == xb::Kind::Object && fa.obj()->hasProperty("dattermin", 'D') &&
          fa.obj()->get("dattermin").julian() != 0) {
        Value term = fa.obj()->get("dattermin");
        Args a{Value::character(sklcis), term};
        allowed = zistiblok(a).asBool();
        if (!allowed) {
          xb::messageBox("Položku " + sklcis + " je na " + xb::dtoc(term.julian()) + " zakázané objednávať !",
                         xb::mb::Ok + xb::mb::IconStop, kTitleObj);
          return Value::logical(false);
        }
      }
    }

    // 3. Substitute offer of an order.
    if (lobjed && !nahrada.empty() && freeStock <= 0 && !pelorn) {
      // Follows the chain of substitutes to its end: if the card names B and B names C, C is
      // offered. The cards on the way go to zastkarty, so pomdruh still holds the original card if
      // the user declines.
      std::string last = nahrada;
      // The limit of 100 steps ends a chain that runs in a circle, such as B to C and back to B,
      // which the test for next == last does not catch.
      for (int step = 0; step < 100; ++step) {
        Args a{Value::character(last), Value::character("zastkarty")};
        if (!najdisklcislo(a).asBool()) break;
        backToLine();
        xb::Cursor* z = xb::session().cursor("zastkarty");
        const std::string next = z ? xb::alltrim(textField(*z, "nahrada")) : std::string();
        // The chain ends at a card without a substitute or one that names itself. A number that
        // has no card also ends it, but stays in last, and readCard below then reports it.
        if (next.empty() || next == last) break;
        last = next;
      }
      int answer = xb::messageBox("Na položku " + sklcis + " existuje náhrada (skl. číslo " + last + ")\r\n" +
                                      "Chcete objednať náhradu ?",
                                  xb::mb::YesNo + xb::mb::IconQuestion, kTitleObj);
      if (answer == xb::mb::AnswerYes) {
        // sklcis changes only after the substitute's card has really been read, so the number and
        // the card in pomdruh stay together.
        if (readCard(last)) {
          sklcis = last;
        } else {
          xb::messageBox("Náhrada (skl. číslo " + last + ") neexistuje v zozname položiek a nepoužije sa...",
                         xb::mb::Ok + xb::mb::IconExclamation, kTitleObj);
          // The failed lookup may have changed pomdruh, so the original card has to be read again
          // before going on.
          if (!readCard(sklcis)) return Value::logical(false);
        }
      }
      freeStock = numField(*card(), "stav") - numField(*card(), "stavxxx") - numField(*card(), "stavrrr");
      nahrada = xb::alltrim(textField(*card(), "nahrada"));
    }
    // Taken only now because readCard is not called after this point, so the reference stays on
    // the chosen card for all remaining steps.
    xb::Cursor& k = *card();
    const std::string name = xb::alltrim(textField(k, "druh"));

    // 4. Not to be ordered.
    if (lobjed && flagField(k, "neobjednat")) {
      xb::messageBox("Položku " + sklcis + " (" + name + ") je zakázané objednávať, položka nebude zapísaná...",
                     xb::mb::Ok + xb::mb::IconInformation, kTitleObj);
      clearLine();
      return Value::logical(false);
    }
    // 5. Not to be used.
    const std::string apl = app ? xb::upper(xb::alltrim(app->ctypapl)) : std::string();
    if (apl != "F" && vyd == "V" && !lobjed && flagField(k, "nepouzivat")) {
      // The second button is the default, so pressing Enter at once refuses the item. Any answer
      // other than Yes blanks the line.
      int a = xb::messageBox("Položku " + sklcis + " (" + name + ") je zakázané používať. Chcete napriek tomu zapísať ?",
                             xb::mb::YesNo + xb::mb::IconStop + xb::mb::DefaultSecond, "Kontrola blokovania položky");
      if (a != xb::mb::AnswerYes) {
        clearLine();
        return Value::logical(false);
      }
    }

    // 6. Packaging.
    const std::string cob = xb::alltrim(settingText("s_cob"));
    // Without a packaging prefix the exception for repeated packaging cards is switched off. The
    // shared variable itself is changed, so this outlasts the call; an undefined one is not
    // created.
    if (cob.empty() && xb::vars().type("s_eob") != 'U') xb::vars().assign("s_eob", Value::logical(false));
    const std::string skupina = xb::alltrim(textField(k, "skupina"));
    // A prefix match: with cob "9" the group "901" is packaging. The test for an empty cob is
    // needed because an empty prefix would match every group.
    const bool lobalCard = !cob.empty() && skupina.rfind(cob, 0) == 0;

    // 7. Repeated card.
    const bool praca = flagField(k, "praca");
    // Two separate cases: an issue that is not an order, with stock control on, for a card that is
    // not work and with s_vvp off; or any order in the PELORN installation.
    const bool dupOn = (vyd == "V" && !lobjed && lkontrolastavu && !praca && !settingFlag("s_vvp")) ||
                       (pelorn && lobjed);
    if (dupOn) {
      // For keyed cards the same number may repeat as long as the keys differ. Orders in the
      // PELORN installation ignore keys and compare the number alone.
      const bool keyed = flagField(k, "kluc") && !(pelorn && lobjed);
      // Must be read before the scan, which moves skv away from the line.
      const std::string lineKey = xb::alltrim(textField(skv, "kluc"));
      uint32_t other = 0;
      bool keyedClash = false;
      // Packaging cards may repeat when s_eob is on, and the scan is then skipped. A keyed card is
      // checked in either case.
      if (keyed || !(settingFlag("s_eob") && lobalCard)) {
        for (skv.goTop(); !skv.eof(); skv.skip()) {
          if (skv.recno() == lineNo || xb::alltrim(textField(skv, "sklcis")) != sklcis) continue;
          if (keyed) {
            // An empty key clashes with nothing, so several lines of a keyed card can wait for
            // their keys.
            if (!lineKey.empty() && xb::alltrim(textField(skv, "kluc")) == lineKey) {
              keyedClash = true;
              break;
            }
          } else {
            other = skv.recno();
            break;
          }
        }
        // The scan stops on another row or at the end. Without this return, deleteCurrent below
        // would act on the wrong record.
        backToLine();
      }
      if (keyedClash) {
        xb::messageBox("Skladové číslo a kľúč sa už na doklade nachádza...", xb::mb::Ok + xb::mb::IconQuestion,
                       kTitleDup);
        return Value::logical(true);
      }
      if (other) {
        xb::messageBox("Skladové číslo sa už na doklade nachádza...", xb::mb::Ok + xb::mb::IconQuestion, kTitleDup);
        // The new line is dropped and skv is left on the line that already has the item, so the
        // caller does not find it on the old record. Focus goes to the button first and the grid
        // second, so the grid is asked last.
        skv.deleteCurrent();
        skv.go(other);
        for (const char* member : {"cmdkoniec", "grid"})
          if (h && h->hasProperty(member, 'O')) {
            auto m = h->get(member).obj();
            if (m && m->hasMethod("setfocus")) m->call("setfocus");
          }
        return Value::logical(true);
      }
    }

    // 8. Prices. zistiprcenu answers into its arguments, as by reference:
    // price without VAT, with VAT, both in the foreign currency, purchase price.
    lakccena = false;
    // These members are cleared before the price lookup so that the previous item's special price
    // cannot carry over. Steps 14, 17 and 26 read them.
    nid_akcia = 0;
    lakczlava = false;
    Args pr{Value::character("pomdruh"), Value::number(0), Value::number(0), Value::number(0), Value::number(0),
            Value::number(0)};
    zistiprcenu(pr);
    backToLine();
    // An answer that is missing or not numeric counts as 0, which the lines below treat as a price
    // still to be derived.
    auto prn = [&](size_t i) { return pr.size() > i && pr[i].isNumeric() ? pr[i].toDouble() : 0.0; };
    double cena = prn(1), cenasdph = prn(2), cenadev = prn(3), cenadevd = prn(4);
    const double nakcena = prn(5);
    const std::string hlad = xb::alltrim(textField(k, "dph_hlad"));
    // Code "0" means no VAT and "1" means dph1; everything else, an empty code included, means
    // dph2. Step 9 stores an empty code as "2" to match.
    double dan = hlad == "0" ? 0 : hlad == "1" ? dph1 : dph2;
    const bool hasTp = k.hasField("dph_tp");
    const bool tp = hasTp && flagField(k, "dph_tp");
    if (ldph_tp && tp) dan = 0;
    const double cardDan = numField(k, "dan");
    // A missing price is worked out from the other one with the card's own rate. At 20 percent, 10
    // without VAT gives 12, and 12 with VAT gives 10. If both are 0, both stay 0.
    if (cenasdph == 0) cenasdph = rnd(cena * (1 + cardDan / 100), 3);
    if (cena == 0) cena = rnd(cenasdph / (1 + cardDan / 100), 4);
    if (tp && dan == 0) cenasdph = cena;
    const std::string mena = xb::upper(xb::alltrim(settingText("e_mena")));
    // An empty currency setting also counts as not EUR. A price of 1.234 becomes 1.23.
    if (settingFlag("s_pc2dm") && mena != "EUR") cena = rnd(cena, 2);
    // Comes after the rounding, so an order takes the card's pos_ncena exactly as stored.
    if (lobjed && lobjposnc && !praca) cena = numField(k, "pos_ncena");

    // 9. First fill.
    const std::string unit = textField(k, "mer_jed");
    const bool kg = xb::upper(xb::alltrim(unit)).rfind("KG", 0) == 0;
    // A jkpov already on the line is kept; the card's value is used only when the line has none.
    const std::string lineJk = xb::alltrim(textField(skv, "jkpov"));
    double plCena = 0;
    if (praca) plCena = numField(k, "mzda");
    else if (flagField(k, "vlvyrobok")) plCena = numField(k, "kalk_cena");
    std::string rezText2;
    if (apl == "T") {
      rezText2 = xb::alltrim(textField(k, "typprace"));
      if (rezText2.empty()) rezText2 = praca ? "X" : "M";
    }
    // stcena and stcenadph keep the starting prices. Step 26 works from them, so the discount is
    // not taken from a price already reduced. The quantity starts at 0 and step 15 may raise it.
    put(skv, {{"druh", cardValue(k, "druh")},
              {"sklcis", Value::character(sklcis)},
              {"cena", Value::number(cena)},
              {"stcena", Value::number(cena)},
              {"cenasdph", Value::number(cenasdph)},
              {"stcenadph", Value::number(cenasdph)},
              {"n_cenadev", Value::number(cenadev)},
              {"povncenad", Value::number(cenadev)},
              {"cenadevd", Value::number(cenadevd)},
              {"mer_jed", Value::character(unit)},
              {"dan", Value::number(dan)},
              {"dph_hlad", Value::character(hlad.empty() ? "2" : hlad)},
              {"dph_tp", Value::logical(tp)},
              {"jkpov", lineJk.empty() ? Value::character(textField(k, "jkpov")) : Value::character(lineJk)},
              {"dopl_text", Value::character(textField(k, "dopl_nazov"))},
              {"mnozstvo", Value::number(0)},
              {"lkluc", Value::logical(flagField(k, "kluc"))},
              {"vaha", Value::number(kg ? 1 : numField(k, "vaha"))},
              {"pl_cena", Value::number(plCena)},
              {"p_zl", Value::number(0)},
              {"rez_text1", Value::character(lklucuse ? "nepoužíva sa" : "")},
              {"rez_text2", Value::character(rezText2)},
              {"lnopaysl", Value::logical(flagField(k, "lnopaysl"))},
              {"rpe", Value::number(numField(k, "rpe"))}});
    // Copies only fields that both tables have. The group read in step 18 and the discount ban
    // tested in step 26 reach the line here.
    for (const char* f : {"balenie", "skupina", "kp", "objcis", "location", "mzda", "praca", "typprace", "vlvyrobok",
                          "textecr", "nekontstav", "rezerva1", "zakazzlavy", "pos_dod", "objnonul", "lpopisetik"})
      if (k.hasField(f)) put(skv, {{f, k.get(f)}});

    // 10. The card price form takes the card only.
    if (h && h->hasProperty("name", 'C') && xb::upper(xb::alltrim(h->get("name").str())) == "S_KARNAPCENY") {
      put(skv, {{"pov_sklcis", Value::character(sklcis)}});
      return Value::logical(true);
    }

    // 11. Shelf life.
    const double doba = numField(k, "doba_spot");
    if (skv.hasField("doba_spot") && doba > 0) {
      put(skv, {{"doba_spot", Value::number(doba)}});
      Value ds = cardValue(skv, "dat_spot");
      // A date already on the line is kept. From 7 o'clock on, one more day is added: with 10 days
      // on 1 March the date is 12 March at 8:00, but 11 March at 6:30.
      if (skv.hasField("dat_spot") && (ds.kind() != xb::Kind::Date || ds.julian() == 0)) {
        const int64_t now = xb::rt().clock.now();
        put(skv, {{"dat_spot", Value::date(xb::today() + int32_t(doba) + (xb::hour(now) >= 7 ? 1 : 0))}});
      }
    }
    // 12. Packaging, alcohol, note.
    put(skv, {{"lobal", Value::logical(lobalCard)}});
    if (!xb::alltrim(settingText("f_cudia")).empty() && flagField(k, "nievykon") && !praca) {
      Args a{Value::character(sklcis)};
      zapiseankody(a);
      backToLine();
    }
    if (lpoznzkarty) {
      Args a{Value::character(sklcis)};
      zapispozn(a);
      backToLine();
    }
    // 13. Keys.
    if (flagField(k, "kluc")) {
      const std::string typ = xb::alltrim(textField(k, "typprace"));
      // Both types set lvelk, and lfarba tells F from V. The text "nie je" replaces the rez_text1
      // written in step 9.
      if (typ == "V" || typ == "F")
        put(skv, {{"lfarba", Value::logical(typ == "F")}, {"lvelk", Value::logical(true)},
                  {"rez_text1", Value::character("nie je")}, {"id_skvel", cardValue(k, "id_skvel")}});
      else if (typ == "L")
        put(skv, {{"lfarba", Value::logical(true)}, {"rez_text1", Value::character("nie je")}});
      else if (vyd == "P" && !xb::alltrim(cgenkluc).empty())
        put(skv, {{"kluc", Value::character(cgenkluc)}});
    }
    // 14. Special price.
    put(skv, {{"akccena", Value::logical(lakccena)}});
    // When a special price has its own id, the id is stored in place of the akccena flag, and
    // discounts are barred unless lakczlava allows them. Without an id the flag written above
    // stays true.
    if (lakccena) {
      if (skv.hasField("id_akcia") && nid_akcia > 0)
        put(skv, {{"id_akcia", Value::integer(int64_t(nid_akcia))}, {"akccena", Value::logical(false)},
                  {"zakazzlavy", Value::logical(!lakczlava)}});
      put(skv, {{"povolakczl", Value::logical(lakczlava)}});
    }
    // 15. Second unit and quantity.
    const double koef = numField(k, "koefmj2");
    // A factor of 0 is stored as 1, so the second unit then equals the first.
    put(skv, {{"mer_jed2", Value::character(textField(k, "mer_jed2"))}, {"koefmj2", Value::number(koef == 0 ? 1 : koef)}});
    // A passed quantity of 5 gives 5. With none passed, or one of 0 or less, the line gets 1 if
    // l_autmn1 is set and otherwise keeps the 0 from step 9.
    if (l_autmn1 || qtyArg > 0) put(skv, {{"mnozstvo", Value::number(qtyPassed && qtyArg > 0 ? qtyArg : 1)}});
    // 16. Linked items.
    const double typkarty = numField(k, "typkarty");
    if (typkarty == 2 || typkarty == 4) {
      put(skv, {{"pripoj", Value::character(textField(k, "pripoj"))}, {"pripoj2", Value::character(textField(k, "pripoj2"))}});
      if (typkarty == 4 && numField(k, "koefobj") != 0) put(skv, {{"koefobj", Value::number(numField(k, "koefobj"))}});
    } else if (typkarty == 3) {
      put(skv, {{"pripoj", Value::character("kalk")}});
    } else if (typkarty == 5) {
      put(skv, {{"vaztovar", Value::logical(true)}});
    }
    // Runs after the card types on purpose: for a card with rpe above 0 this setting replaces any
    // pripoj written above.
    if (numField(k, "rpe") > 0 && !xb::alltrim(settingText("s_rpeskl")).empty())
      put(skv, {{"pripoj", Value::character(xb::alltrim(settingText("s_rpeskl")))}});
    // 17. Purchase price of a receipt.
    if (vyd == "P" && !lobjed) {
      if (flagField(k, "vlvyrobok")) put(skv, {{"n_cena", Value::number(numField(k, "kalk_cena"))}});
      else if (lposlnc || lakccena) put(skv, {{"n_cena", Value::number(nakcena)}});
    }
    // 18. Group.
    double discount = 0;
    const std::string lineGroup = xb::alltrim(textField(skv, "skupina"));
    if (!lineGroup.empty()) {
      // Opening the group table can change the selected work area; the guard puts the earlier
      // selection back at the end of this block.
      xb::SelectGuard keepSel;
      xb::Cursor* g = nullptr;
      if (opendbf("skl_skup")) {
        g = &xb::session().need("skl_skup");
        bool found = false;
        for (g->goTop(); !g->eof(); g->skip())
          if (xb::alltrim(textField(*g, "skupina")) == lineGroup) {
            found = true;
            break;
          }
        // A null g stands for both a table that did not open and a group not found. The line then
        // keeps its own values and the discount stays 0.
        if (!found) g = nullptr;
      }
      if (g) {
        // a group table without the accounts leaves the line's own
        for (const char* f : {"t_ucet", "n_ucet", "t_text", "stredisko"})
          if (g->hasField(f)) put(skv, {{f, cardValue(*g, f)}});
        // The card's own rpe has priority; the group only fills in a zero.
        if (numField(skv, "rpe") == 0 && numField(*g, "rpe") > 0) put(skv, {{"rpe", Value::number(numField(*g, "rpe"))}});
        // The group can add a discount ban but does not lift one that came from the card.
        if (flagField(*g, "zakazzlavy")) put(skv, {{"zakazzlavy", Value::logical(true)}});
        if (lvydajzviacskladov && !xb::alltrim(textField(*g, "sklad")).empty())
          put(skv, {{"sklad", cardValue(*g, "sklad")}});
        if (g->hasField("exskup")) put(skv, {{"exskup", cardValue(*g, "exskup")}});
        if (g->hasField("obrskup")) put(skv, {{"obrskup", cardValue(*g, "obrskup")}});
        if (flagField(*g, "povzmceny")) put(skv, {{"rez_text2", Value::character("PZMC")}});
      }
      if (h && h->hasProperty("nkatzlavy")) {
        nzlavakat = h->get("nkatzlavy").isNumeric() ? h->get("nkatzlavy").toDouble() : 0;
        const double spz = h->hasProperty("spzlavy", 'N') ? h->get("spzlavy").toDouble() : 0;
        if (spz >= 4 && nzlavakat > 0 && g) {
          // The category picks the column: category 3 reads zlava_3.
          const std::string col = "zlava_" + std::to_string(int(nzlavakat));
          discount = numField(*g, col.c_str());
        }
      }
    }
    backToLine();

    // 19. Warehouse.
    std::string wh;
    // The line's warehouse, possibly set by the group in step 18, comes first except on orders,
    // which use the one from faObject. If neither gives one, wh stays empty and step 20 uses the
    // card's totals.
    if (!xb::alltrim(textField(skv, "sklad")).empty() && !lobjed) {
      wh = xb::alltrim(textField(skv, "sklad"));
    } else if (auto fa = faObject(); fa && fa->hasProperty("sklad", 'C')) {
      wh = xb::alltrim(fa->get("sklad").str());
    }
    // 20. Stock.
    double stav = 0;
    std::string snIn;
    bool snSet = false;
    auto serverStock = [&](const std::string& item, const std::string& code) {
      if (!ossql) return 0.0;
      Value v = ossql->call("sql_aktstav_sklcis", {Value::character(item), Value::character(code)});
      return v.isNumeric() ? v.toDouble() : 0.0;
    };
    if (!wh.empty() && sql && !lremotesklad) {
      stav = serverStock(sklcis, wh);
      // snIn is still empty here, so step 23 clears sn_in on the line. Only the family mode in
      // step 22 puts a number there.
      snSet = true;
    } else if (!wh.empty()) {
      // The warehouse code is part of the column name: "A1" reads stava1.
      const std::string col = "stav" + xb::lower(wh);
      stav = numField(k, col.c_str());
      Value fa = hostMember("fa");
      const std::string job = fa.kind() == xb::Kind::Object && fa.obj()->hasProperty("zakazka", 'C')
                                  ? xb::alltrim(fa.obj()->get("zakazka").str())
                                  : std::string();
      const std::string uw = xb::upper(wh);
      if (!sql && settingFlag("o_rezzak") && !job.empty() && (uw == "XXX" || uw == "RRR")) {
        xb::SelectGuard keepSel;
        // The card's column is for all jobs together, so it is dropped and the rows of this job,
        // warehouse and item are added up instead. Rows of 4 and 6 give 10; if the table does not
        // open, the stock is 0.
        stav = 0;
        if (opendbf("sklad")) {
          xb::Cursor& lay = xb::session().need("sklad");
          for (lay.goTop(); !lay.eof(); lay.skip())
            if (xb::alltrim(textField(lay, "sklad")) == wh && xb::alltrim(textField(lay, "zakazka")) == job &&
                xb::alltrim(textField(lay, "skl_cislo")) == sklcis)
              stav += numField(lay, "mnozstvo");
        }
      }
    } else {
      stav = numField(k, "stav") - numField(k, "stavxxx");
    }
    // 21. Reservations.
    auto aktrez = [&](const std::string& item, double horizon) {
      const double keep = nrezdni;
      nrezdni = horizon;
      Args a{Value::character(item)};
      Value v = zistiaktrez(a);
      nrezdni = keep;
      backToLine();
      return v.isNumeric() ? v.toDouble() : 0.0;
    };
    auto rezdokl = [&](const std::string& key) {
      Args a{Value::character(key)};
      Value v = zistirezdokl(a);
      backToLine();
      return v.isNumeric() ? v.toDouble() : 0.0;
    };
    double rez_dokl = !lobjed ? numField(k, "rezervacia") : (nrezdni > 0 ? rezdokl(sklcis) : 0);
    // With no horizon set, the card's stored reservation is used; otherwise it is computed for the
    // item. The second figure needs both horizons above 0.
    double rez_obj = nrezdni == 0 ? numField(k, "rez_obj") : aktrez(sklcis, nrezdni);
    double rez_obj2 = nrezdni > 0 && nrezdni2 > 0 ? aktrez(sklcis, nrezdni2) : 0;
    // 22. Family mode of one installation.
    if (pelorn && lobjed) {
      // The family is the substitute and every card that names it. A card without a substitute is
      // its own head. Without SQL the list holds the head alone.
      const std::string head = nahrada.empty() ? sklcis : nahrada;
      std::vector<std::string> members{head};
      if (sql) {
        auto rs = stocklookup::query(int(app->sqlhndl2), "SELECT skl_cislo FROM druh_skl WHERE nahrada = ?p1",
                                     {Value::character(head)});
        if (rs)
          for (const auto& row : rs->rows)
            if (!row.empty() && row[0].isText() && xb::alltrim(row[0].str()) != head)
              members.push_back(xb::alltrim(row[0].str()));
      }
      if (sql && !wh.empty() && !lremotesklad) {
        // Replaces the single-item figure from step 20 with the sum over the family. For a
        // warehouse code that starts with "5", each member's stock in warehouse "4" is added too.
        stav = 0;
        for (const auto& m : members) {
          stav += serverStock(m, wh);
          if (wh.rfind("5", 0) == 0) stav += serverStock(m, "4");
        }
        snIn = head;
        snSet = true;
      }
      if (!nahrada.empty() && nrezdni > 0) {
        rez_dokl = rezdokl(head);
        // Set back to 0 because the loop counts the family from the start; the figures from step
        // 21 would otherwise be counted twice.
        rez_obj = rez_obj2 = 0;
        for (const auto& m : members) {
          rez_obj += aktrez(m, nrezdni);
          if (nrezdni2 > 0) rez_obj2 += aktrez(m, nrezdni2);
        }
      }
      double vyst = 0;
      for (const auto& m : members) {
        Args a{Value::character(m)};
        Value v = zistivobj(a);
        backToLine();
        vyst += v.isNumeric() ? v.toDouble() : 0;
      }
      put(skv, {{"vyst_obj", Value::number(vyst)}});
    }
    // This condition is the exact opposite of the family sum above, so reservations of substitutes
    // are added by one of the two blocks and not by both.
    if (pelorn && (nahrada.empty() || !lobjed) && nrezdni > 0) {
      if (xb::Cursor* kn = xb::session().cursor("kartnahr")) {
        // The numbers are collected first and the reservations read afterwards, so the scan does
        // not depend on kn keeping its position during the calls.
        std::vector<std::string> subs;
        for (kn->goTop(); !kn->eof(); kn->skip())
          if (xb::alltrim(textField(*kn, "nahrada")) == sklcis) subs.push_back(xb::alltrim(textField(*kn, "skl_cislo")));
        for (const auto& s : subs) {
          rez_obj += aktrez(s, nrezdni);
          if (nrezdni2 > 0) rez_obj2 += aktrez(s, nrezdni2);
        }
      }
    }
    // 23.
    put(skv, {{"stav", Value::number(stav)},
              {"posncena", Value::number(numField(k, "pos_ncena"))},
              {"priencena", Value::number(numField(k, "prie_ncena"))},
              {"rez_obj", Value::number(rez_obj)},
              {"stavrrr", Value::number(numField(k, "stavrrr"))},
              {"pov_sklcis", Value::character(sklcis)},
              {"pov_objcis", Value::character(textField(k, "objcis"))},
              {"rez_obj2", Value::number(rez_obj2)},
              {"rez_dokl", Value::number(rez_dokl)}});
    if (snSet) put(skv, {{"sn_in", Value::character(snIn)}});
    // 24. Sold quantity and packaging balance.
    if (lzistiobrat) {
      Args a{Value::character(sklcis)};
      Value v = zistiobrat(a);
      backToLine();
      // An answer that is not numeric leaves the field on the line untouched.
      if (v.isNumeric()) put(skv, {{"predane", v}});
    }
    if (vyd == "V" && sql && lobalCard) {
      Value fa = hostMember("fa");
      if (fa.kind() == xb::Kind::Object && fa.obj()->hasProperty("partner", 'C')) {
        Args a{Value::character(sklcis), fa.obj()->get("partner")};
        Value v = zistiobalkonto(a);
        backToLine();
        if (v.isNumeric()) put(skv, {{"obalsaldo", v}});
      }
    }
    // 25. Receipts end here.
    if (vyd == "P") return Value::logical(true);
    // 26. Category discount.
    if (!flagField(skv, "zakazzlavy") && (!lakccena || lakczlava) && discount > 0) {
      // The form's own number of decimals comes before the setting, and 3 and 2 are used when
      // neither exists.
      const double pmpc = h && h->hasProperty("n_pmpc", 'N') ? h->get("n_pmpc").toDouble() : settingNumber("s_pmpc", 3);
      const double pmcd = h && h->hasProperty("n_pmcd", 'N') ? h->get("n_pmcd").toDouble() : settingNumber("s_pmcd", 2);
      const double npr_c = h && h->hasProperty("npr_c", 'N') ? h->get("npr_c").toDouble() : 0;
      const double lineDan = numField(skv, "dan");
      double c = 0, cs = 0;
      // Mode 2 discounts the price with VAT and derives the other from it. With 11.99, a discount
      // of 15, VAT of 20 and the default decimals, cs is 10.19 and c is 8.492. Other modes start
      // from the price without VAT, so the rounding falls on the other side.
      if (npr_c == 2) {
        cs = rnd(numField(skv, "stcenadph") * (1 - discount / 100), pmcd);
        c = rnd(cs / (1 + lineDan / 100), pmpc);
      } else {
        c = rnd(numField(skv, "stcena") * (1 - discount / 100), pmpc);
        cs = rnd(c * (1 + lineDan / 100), pmcd);
      }
      put(skv, {{"p_zl", Value::number(discount)}, {"cena", Value::number(c)}, {"cenasdph", Value::number(cs)}});
    }
    // 27.
    put(skv, {{"pov_sklcis", Value::character(sklcis)},
              {"pov_objcis", Value::character(textField(k, "objcis"))},
              {"rezpole1", Value::number(ncenuroven)}});
    return Value::logical(true);
  } catch (const std::exception& e) {
    // The error is shown and reported as false. Fields already written to the line are not taken
    // back here.
    xb::messageBox(e.what(), xb::mb::IconExclamation);
    return Value::logical(false);
  }
}

}  // namespace trav
