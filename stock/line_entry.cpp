// Line entry: a card taken into the current line of `skv` by its number
// (`ksklcis`), its EAN (`kean`: typed, scanned, pack and weighed-goods EANs,
// variants, catalogue number), its name (`kdruh`) or from the card browser
// (`vsklcis`, `vdruh`), and the test of the quantity entered (`kmnozstvo`).
// The card is written into the line by zapisskv; the browser is the host's
// form s_karhl.
#include <exception>
#include <string>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "stock/karhl.h"
#include "stock/skladengine.h"
#include "stock/stock_work.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using namespace stockwork;

namespace {

// Anything that is not text counts as blank, and so does the single space with which the browser
// methods report that nothing was chosen.
bool isBlank(const Value& v) { return v.kind() != xb::Kind::Character || xb::alltrim(v.str()).empty(); }

// The message goes away by itself after half a second, so a wrong entry does not hold up the next
// one.
void shortWait(const std::string& t) {
  xb::WaitOptions o;
  o.timeoutSec = 0.5;
  xb::waitWindow(t, o);
}

// Lines of `skv` (not deleted) holding the current line's card; the current
// line stays current.
int sameCardLines(xb::Cursor& skv) {
  if (skv.eof()) return 0;
  const uint32_t at = skv.recno();
  const std::string card = xb::alltrim(skv.get("sklcis").str());
  int n = 0;
  for (uint32_t r = 1; r <= skv.reccount(); ++r) {
    skv.go(r);
    if (!skv.deleted() && xb::alltrim(skv.get("sklcis").str()) == card) ++n;
  }
  // The walk has moved the record pointer, and the callers go on working with the current line
  // after the count.
  skv.go(at);
  return n;
}

// Opens the table on first use and then hands out the session's cursor. The result can be null,
// which callers test before they use it.
xb::Cursor* cardTable(const std::string& alias) {
  auto& s = xb::session();
  if (!s.used(alias)) opendbf(C(alias));
  return s.cursor(alias);
}

// Only the order's name is lowered here, so the tag must be passed in lower case.
bool hasTag(xb::Cursor& c, const char* tag) {
  for (const auto& t : c.orderNames())
    if (xb::lower(t) == tag) return true;
  return false;
}

// Releases the line's own reservation as the entry methods do (the
// two-argument form changes no card) and clears it.
void releaseLine(skladengine& e, xb::Cursor& skv) {
  // `povmnoz` is the quantity this line has reserved so far; at zero there is nothing to give back
  // and the engine is not called.
  if (num(skv, "povmnoz") != 0) {
    skladengine::Args a{C(skv.hasField("pov_sklcis") ? skv.get("pov_sklcis").str() : ""), N(num(skv, "povmnoz"))};
    e.kar_rez_zrus(a);
  }
  // Zeroed after the release, so that a second call for the same line does not release the same
  // quantity again.
  if (skv.hasField("povmnoz")) skv.replace("povmnoz", N(0));
}

// The host's scanner `snimac` scans while the interval of its timer
// `timer1` is above 0.
bool scannerRunning(const Value& snimac) {
  // The timer is reached through two properties of the host, and any missing link, wrong kind or
  // exception means that the scanner is not running.
  try {
    if (snimac.kind() != xb::Kind::Object || !snimac.obj() || !snimac.obj()->hasProperty("timer1")) return false;
    Value t = snimac.obj()->get("timer1");
    if (t.kind() != xb::Kind::Object || !t.obj() || !t.obj()->hasProperty("interval")) return false;
    Value i = t.obj()->get("interval");
    return i.isNumeric() && i.toDouble() > 0;
  } catch (const std::exception&) {
    return false;
  }
}

// A value handed to the caller in its variable (made public when the
// caller declared none).
void handBack(const char* name, const Value& v) {
  auto& vs = xb::vars();
  if (vs.type(name) == 'U') vs.declarePublic(name).value = v;
  else vs.assign(name, v);
}

}  // namespace

namespace {

// The browser by number or by name over the card table, with the host's
// price column, the stock column and the filter of the engine's modes.
std::string browse(skladengine& e, bool byName, bool emptyStart) {
  // Returns the chosen card number, or a single space when there is no card table or nothing was
  // picked. The card table becomes the selected area, so callers hold a SelectGuard.
  auto& s = xb::session();
  xb::Cursor* cards = cardTable(e.cdruh_skl);
  if (!cards) return " ";
  auto host = e.host();
  std::string polecen;
  // In mode P, outside orders and offers, one setting picks the price column. Otherwise the price
  // level and the host's `npr_c` do: level 2 with `npr_c` 2 gives p_cdii, level 2 without it
  // p_cii, and a level other than 2 or 3 falls to p_cdi or p_ci.
  if (xb::alltrim(e.prvyd) == "P" && !e.lobjed && !e.lponuka) {
    polecen = xb::setting<bool>("s_kartacdi", false) ? "p_cdi" : "pos_ncena";
  } else {
    const bool vat = e.hostMember("npr_c").isNumeric() && e.hostMember("npr_c").toDouble() == 2;
    const int level = int(e.ncenuroven);
    polecen = level == 2 ? (vat ? "p_cdii" : "p_cii") : level == 3 ? (vat ? "p_cdiii" : "p_ciii") : (vat ? "p_cdi" : "p_ci");
  }
  if (host && host->hasProperty("polecen")) host->set("polecen", C(polecen));
  // The document's `sklad` is appended to the column name, so "02" gives stav02. If the card table
  // has no numeric field of that name, the plain `stav` is used.
  std::string stockCol = "stav";
  if (auto fa = e.faObject()) stockCol += faText(fa, "sklad");
  if (cards->fieldType(stockCol) != 'N') stockCol = "stav";

  const bool sql = sqlFirm();
  std::string cond;
  if (!sql && cards->fieldType("nepouzivat") == 'L') cond = "!nepouzivat";
  // V, P or S in `cvyberzobraz` sets its own condition in place of the one on `nepouzivat`;
  // another value leaves that one standing.
  const std::string vz = xb::upper(xb::alltrim(e.cvyberzobraz));
  if (vz == "V")
    cond = byName && xb::setting<bool>("o_kimpvz", false) && cards->hasField("nievykon") ? "vlvyrobok and nievykon"
                                                                                          : "vlvyrobok";
  else if (vz == "P") cond = "praca";
  else if (vz == "S") cond = "!vlvyrobok";
  std::string filter = cond;
  // The brackets keep the "or" apart from the mode's condition. With stav02 and mode S the filter
  // reads (stav02 > 0 or praca) and !vlvyrobok, so work items show without stock.
  if (e.hllenvstave)
    filter = "(" + stockCol + " > 0 or praca)" + (cond.empty() ? std::string() : " and " + cond);
  s.select(e.cdruh_skl);
  try {
    // A filter the table cannot evaluate must not stop the choice, so the browser then opens over
    // all cards.
    cards->setFilter(filter);
  } catch (const std::exception&) {
    cards->setFilter("");
  }
  // The browser starts at the current line's name or number, so the caller has to stand on the
  // right line of `skv` before the call.
  std::string start;
  if (xb::Cursor* skv = s.cursor("skv"); skv && !skv->eof())
    start = byName ? (emptyStart ? std::string() : text(*skv, "druh")) : text(*skv, "sklcis");
  const bool chosen = s_karhl("vyber", start, byName ? "DRUH" : "SKLCIS");
  if (auto app = oapp()) {
    // An error while the menu is rebuilt is dropped, since the choice made in the browser is still
    // to be read below.
    try {
      app->domenu();
    } catch (const std::exception&) {
    }
  }
  // The browser answers only whether a card was chosen; which one is read from the row it left
  // current, and that is done before the filter is taken off. The filter is removed after a
  // cancelled choice as well.
  std::string card = !cards->eof() && cards->hasField("skl_cislo") ? cards->get("skl_cislo").str() : std::string();
  cards->setFilter("");
  if (!chosen || card.empty()) return " ";
  return card;
}

}  // namespace

// The guard brings back the caller's selected area after the browser. An error is shown and then
// answered like a cancelled choice, with a single space.
Value skladengine::vsklcis(Args&) {
  xb::SelectGuard keep;
  try {
    return C(browse(*this, false, false));
  } catch (const std::exception& ex) {
    xb::messageBox(ex.what(), 48);
    return C(" ");
  }
}

// With the host's `lkbdr` set, the browser does not open and the answer is empty. Any argument,
// whatever its value, makes the browser start with an empty name instead of the line's.
Value skladengine::vdruh(Args& a) {
  try {
    Value lk = hostMember("lkbdr");
    if (lk.kind() == xb::Kind::Logical && lk.asBool()) return C("");
    xb::SelectGuard keep;
    return C(browse(*this, true, !a.empty()));
  } catch (const std::exception& ex) {
    xb::messageBox(ex.what(), 48);
    return C(" ");
  }
}

// Takes the card whose whole name matches, without regard to case; failing that, it opens the
// browser near the first name with the same beginning. Answers true to accept the entry, false on
// an error or without a line, and the number 0 when the card is already on another line.
Value skladengine::kdruh(Args&) {
  if (!ldruhkluc) return Value::logical(true);
  auto& s = xb::session();
  try {
    xb::Cursor* skv = s.cursor("skv");
    if (!skv || skv->eof()) return Value::logical(false);
    const uint32_t line = skv->recno();
    // Read before zapisskv works on the line, because the decision to recount the totals at the
    // end depends on the quantity the line had on entry.
    const double qtyBefore = num(*skv, "mnozstvo");
    const std::string name = xb::upper(text(*skv, "druh"));
    if (!name.empty()) {
      xb::Cursor* cards = cardTable(cdruh_skl);
      if (cards) {
        // A filter left from an earlier choice would hide cards from the search.
        cards->setFilter("");
        if (sqlFirm() && !hasTag(*cards, "druh") && cards->hasField("druh")) {
          // Our own sort key: the name in upper case, as the lookup compares.
          xb::indexOn(*cards, "upper(druh)", "druh");
        }
        skv->go(line);
        releaseLine(*this, *skv);
        std::string found;
        // The first live card with exactly this name wins. A card with an empty number does not
        // end the search, since the loop runs until a number is found.
        for (uint32_t r = 1; r <= cards->reccount() && found.empty(); ++r) {
          cards->go(r);
          if (!cards->deleted() && xb::upper(text(*cards, "druh")) == name) found = cards->get("skl_cislo").str();
        }
        std::string chosen;
        if (!found.empty()) {
          chosen = found;
        } else {
          // The column follows the warehouse in `csklad`: "01" gives stav01, or plain `stav` when
          // the table has no such numeric field.
          std::string col = "stav" + xb::alltrim(csklad);
          if (cards->fieldType(col) != 'N') col = "stav";
          bool any = false;
          uint32_t first = 0;
          // A match on the beginning of the name: "SKRUT" stops at "SKRUTKA M6". With
          // `hllenvstave` a card counts only if it has stock or is a work item.
          for (uint32_t r = 1; r <= cards->reccount() && !any; ++r) {
            cards->go(r);
            if (cards->deleted()) continue;
            if (hllenvstave && !(num(*cards, col.c_str()) > 0 || flag(*cards, "praca"))) continue;
            if (xb::upper(text(*cards, "druh")).rfind(name, 0) == 0) any = true, first = r;
          }
          Args none;
          if (!any) {
            xb::bell();
            shortWait(hllenvstave ? "Nenašiel sa alebo nie je v stave" : "Nenašiel sa...");
            cards->goTop();
          } else {
            cards->go(first);
          }
          // vdruh takes its starting text from the current line of `skv`, so the line must be
          // current again before the call.
          skv->go(line);
          Value v = vdruh(none);
          if (!isBlank(v)) chosen = v.str();
        }
        skv->go(line);
        if (!chosen.empty()) {
          Args z{C(chosen)};
          zapisskv(z);
        }
      }
    }
    // The cursor is asked for again after zapisskv instead of trusting the old pointer, and the
    // line number is checked against the row count before moving.
    skv = s.cursor("skv");
    s.select("skv");
    if (skv && line <= skv->reccount()) skv->go(line);
    // The card has already been written at this point; the answer 0 is what tells the caller of
    // the duplicate, and the totals are not recounted.
    if (skv && !lciviackrat && sameCardLines(*skv) > 1) {
      xb::messageBox("Položka sa na doklade liste už nachádza !", 48, "Duplicita položiek");
      return N(0);
    }
    if (qtyBefore != 0) ksuma();
  } catch (const std::exception& ex) {
    xb::messageBox(ex.what(), 48);
    return Value::logical(false);
  }
  return Value::logical(true);
}

// With `lzapisskv` the card is found and written into the line; without it the method only answers
// whether the number exists. A text in the first argument takes the place of the line's number,
// and a second argument of any value leaves the `pomdruh` cursor open after a server lookup.
Value skladengine::ksklcis(Args& a) {
  auto& s = xb::session();
  try {
    xb::Cursor* skv = s.cursor("skv");
    if (!skv) return Value::logical(false);
    s.select("skv");
    std::string card = !a.empty() && a[0].kind() == xb::Kind::Character ? a[0].str() : std::string();
    const bool keepCursor = a.size() > 1;
    double qtyBefore = 0;
    uint32_t line = skv->eof() ? 0 : skv->recno();
    if (lzapisskv && line) {
      if (a.empty() || a[0].kind() != xb::Kind::Character) card = skv->get("sklcis").str();
      qtyBefore = num(*skv, "mnozstvo");
      // The number is the one the line already holds its reservation for, so the method leaves
      // before the release and the line stays as it is.
      if (!text(*skv, "sklcis").empty() && text(*skv, "sklcis") == text(*skv, "pov_sklcis"))
        return Value::logical(true);
    }
    // Numbers kept to the right are padded from the left to `nn` places before the search: "123"
    // with `nn` 6 becomes three blanks and 123.
    if (lsklvpravo) card = xb::padl(xb::alltrim(card), std::max(1, int(nn)));
    if (lzapisskv && line) releaseLine(*this, *skv);
    bool found = false;
    std::string number;
    const bool sql = sqlFirm();
    if (sql) {
      Args p{C(card), C("pomdruh")};
      found = najdisklcislo(p).asBool();
      if (found) {
        // The number is taken from `pomdruh` as the table holds it, which must happen before the
        // cursor is closed.
        if (xb::Cursor* pd = s.cursor("pomdruh")) number = pd->get("skl_cislo").str();
        if (!keepCursor && s.used("pomdruh")) s.closeAlias("pomdruh");
      }
    } else if (xb::Cursor* cards = cardTable(cdruh_skl)) {
      // Exact comparison is a setting of the whole runtime. It is switched on so that 12 does not
      // stop at 123, and put back on the normal path and on an exception alike.
      const bool exact = xb::rt().set.exact;
      const std::string order = cards->order();
      try {
        if (hasTag(*cards, "skl_cislo")) {
          cards->setOrder("skl_cislo");
          xb::rt().set.exact = true;
          found = cards->seek(C(card));
        } else {
          for (uint32_t r = 1; r <= cards->reccount() && !found; ++r) {
            cards->go(r);
            found = !cards->deleted() && cards->get("skl_cislo").str() == card;
          }
        }
      } catch (...) {
        xb::rt().set.exact = exact;
        throw;
      }
      xb::rt().set.exact = exact;
      if (found) number = cards->get("skl_cislo").str();
      (void)order;
    }
    if (!found) {
      // `lzakazvyberu` forbids the browser, so an unknown number is refused at once. Without
      // `ltouchkey` there is no browser either, and the method ends at the test of `found` below.
      if (lzakazvyberu) return Value::logical(false);
      if (ltouchkey) {
        Args none;
        Value v;
        if (!xb::setting<bool>("s_vpr", false)) {
          if (!sql) {
            if (xb::Cursor* cards = cardTable(cdruh_skl)) {
              // Near the typed number.
              for (uint32_t r = 1; r <= cards->reccount(); ++r) {
                cards->go(r);
                if (xb::alltrim(cards->get("skl_cislo").str()).rfind(xb::alltrim(card), 0) == 0) break;
              }
            }
          }
          v = vsklcis(none);
        } else {
          v = vdruh(none);
        }
        if (!isBlank(v)) found = true, number = v.str();
      }
    }
    s.select("skv");
    if (!found || !lzapisskv) return Value::logical(found);
    // The search and the browser may have moved the pointer, and zapisskv needs the entered line
    // to be current.
    if (line) skv->go(line);
    Args z{C(number)};
    zapisskv(z);
    skv = s.cursor("skv");
    s.select("skv");
    if (line && line <= skv->reccount()) skv->go(line);
    // Here a duplicate only brings a notice that does not wait, and the entry is accepted; kdruh
    // and kean answer 0 in the same case.
    if (!lciviackrat && sameCardLines(*skv) > 1) {
      xb::WaitOptions o;
      o.nowait = true;
      xb::waitWindow("Položka sa na doklade už nachádza !", o);
    }
    if (qtyBefore > 0) ksuma();
  } catch (const std::exception& ex) {
    xb::messageBox(ex.what(), 48);
    return Value::logical(false);
  }
  return Value::logical(true);
}

// The first argument says that the code comes from the scanner, the second gives the code in place
// of the line's `jkpov`. The code is tried in turn as an extra EAN, as a card's own EAN, through
// the picker and as a catalogue number; the first hit ends the search. An empty code opens the
// browser by name.
Value skladengine::kean(Args& a) {
  auto& s = xb::session();
  try {
    xb::Cursor* skv = s.cursor("skv");
    xb::Cursor* cards = cardTable(cdruh_skl);
    if (!skv || !cards) return Value::logical(false);
    const bool scanner = !a.empty() && a[0].kind() == xb::Kind::Logical && a[0].asBool();
    const uint32_t line = skv->eof() ? 0 : skv->recno();
    std::string code = a.size() > 1 && a[1].kind() == xb::Kind::Character ? a[1].str()
                                                                          : xb::upper(text(*skv, "jkpov"));
    const double qtyBefore = num(*skv, "mnozstvo");
    bool found = false;
    std::string number;
    double qty = 0;
    bool weighed = false, pickOpened = false;
    // The searches change the selected area and zapisskv may move the pointer, so the cursor, the
    // area and the line are all set again here.
    auto backToLine = [&] {
      skv = s.cursor("skv");
      s.select("skv");
      if (line && line <= skv->reccount()) skv->go(line);
    };
    // Goes to the line before writing and again after it, because the code that follows changes
    // further fields of the same line. The quantity is passed only when it came from the code, not
    // for a card picked by hand.
    auto write = [&](const std::string& card, bool withQty) {
      backToLine();
      Args z{C(card)};
      if (withQty) z.push_back(N(qty));
      zapisskv(z);
      backToLine();
    };
    Args none;
    if (xb::alltrim(code).empty()) {
      Value v = vdruh(none);
      if (!isBlank(v)) {
        found = true;
        number = v.str();
        if (lzapisskv) write(number, false);
      }
    } else {
      cards->setFilter("");
      if (lzapisskv && line) releaseLine(*this, *skv);
      qty = 1;
      // With `l_mn0ean` the quantity starts at 0, and a pack coefficient then leaves it at 0.
      if (Value m = hostMember("l_mn0ean"); m.kind() == xb::Kind::Logical && m.asBool()) qty = 0;
      const std::string t = xb::alltrim(code);
      const bool ean27 = xb::setting<bool>("s_ean27", false);
      const std::string pre = xb::left(t, 2);
      // A weighed-goods code carries the card's code in places 3 to 6 and the weight in
      // thousandths in places 8 to 12. From 2812345015007 the search code is 1234 and the quantity
      // 01500 / 1000 = 1.5. Prefixes 26 and 27 count as weighed only while `s_ean27` is off.
      if ((pre == "28" || pre == "29" || (!ean27 && (pre == "26" || pre == "27"))) && xb::len(t) > 10) {
        qty = xb::val(xb::substr(t, 8, 5)) / 1000;
        code = xb::substr(t, 3, 4);
        weighed = true;
      }
      const std::string look = xb::alltrim(code);
      // Extra EANs of the cards.
      if (xb::Cursor* ex = cardTable("druh_skl_ean")) {
        for (uint32_t r = 1; r <= ex->reccount() && !found; ++r) {
          ex->go(r);
          if (ex->deleted() || text(*ex, "ean") != look) continue;
          const double koef = num(*ex, "koefmn");
          const std::string card = ex->get("skl_cislo").str();
          Args p{C(card), C("pomdruh")};
          if (!najdisklcislo(p).asBool()) continue;  // its card is gone
          std::string ownEan;
          if (xb::Cursor* pd = s.cursor("pomdruh")) ownEan = text(*pd, "jkpov");
          // The code of a pack multiplies the quantity: a coefficient of 12 turns 1 into 12. Zero
          // means that no coefficient is set and changes nothing.
          if (koef > 0) qty *= koef;
          found = true;
          number = card;
          if (lzapisskv) {
            write(card, true);
            // The line keeps the card's own EAN, not the code of the pack that was scanned.
            if (text(*skv, "jkpov") != ownEan) skv->replace("jkpov", C(ownEan));
            const std::string tp = text(*skv, "typprace");
            if (flag(*skv, "lkluc") && (tp == "V" || tp == "F" || tp == "L") &&
                xb::setting<double>("s_klako", 0) >= 4 && lklucuse) {
              // The lookup of the variant is called with the EAN table selected and on the scanned
              // row, and the write above may have moved both.
              ex->go(r);
              Args z{C(look)};
              s.select("druh_skl_ean");
              Value v = zistivelkost(z);
              backToLine();
              // A variant puts its value into the key and the scanned code back into `jkpov`.
              // Without an answer the line stays with the card's own EAN.
              if (!isBlank(v)) {
                skv->replace({{"jkpov", C(look)}, {"rez_text1", C(v.str())}, {"rez_text2", C(look)},
                              {"kluc", C(v.str())}});
              }
            }
          }
        }
      }
      // The cards' own EANs.
      if (!found) {
        for (uint32_t r = 1; r <= cards->reccount() && !found; ++r) {
          cards->go(r);
          if (cards->deleted() || text(*cards, "jkpov") != look) continue;
          found = true;
          number = cards->get("skl_cislo").str();
        }
        if (found && lzapisskv) {
          write(number, true);
          if (text(*skv, "typprace") == "T") skv->replace("typprace", C(""));
        }
      }
      if (!found) {
        xb::bell();
        if (!ltouchkey) shortWait(hllenvstave ? "Nenašiel sa alebo nie je v stave" : "Nenašiel sa...");
        // The picker is for the keyboard only; a code from the scanner just ends unfound, so that
        // scanning is not held up by a form.
        if (ltouchkey && !scanner) {
          cards->goTop();
          backToLine();
          Value v = vean(none);
          pickOpened = true;
          if (!isBlank(v)) {
            found = true;
            number = v.str();
            if (lzapisskv) write(number, false);
          }
        }
      }
      if (!found && lsnimacobjcis) {
        std::string col = "stav" + xb::alltrim(csklad);
        for (uint32_t r = 1; r <= cards->reccount() && !found; ++r) {
          cards->go(r);
          if (cards->deleted() || text(*cards, "objcis") != look) continue;
          // The stock test is left out once the picker has been shown.
          if (hllenvstave && !pickOpened && !(num(*cards, col.c_str()) > 0 || flag(*cards, "praca"))) continue;
          found = true;
          number = cards->get("skl_cislo").str();
        }
        if (found && lzapisskv) write(number, true);
      }
    }
    backToLine();
    // In lookup mode the line is not written; number and quantity go back as text in two
    // variables. A weighed 1.5 is handed over as "1.500", twelve pieces as "12".
    if (!lzapisskv) {
      if (found) {
        handBack("xxpomcis", C(number));
        const std::string q = weighed ? xb::alltrim(xb::str(qty, 6, 3)) : xb::alltrim(xb::str(qty, 5, 0));
        handBack("xxpmnoz", C(q));
      }
      return Value::logical(found);
    }
    if (!lciviackrat && skv && !skv->eof() && sameCardLines(*skv) > 1) {
      xb::messageBox("Položka sa na doklade už nachádza !", 48, "Duplicita položiek");
      return N(0);
    }
    if (qtyBefore != 0) ksuma();
  } catch (const std::exception& ex) {
    xb::messageBox(ex.what(), 48);
    return Value::logical(false);
  }
  return Value::logical(true);
}

// True lets the entry stand, also when there is no line to test; the number 0 reports a quantity
// that was put back to 1.
Value skladengine::kmnozstvo(Args&) {
  auto& s = xb::session();
  try {
    xb::Cursor* skv = s.cursor("skv");
    if (!skv || skv->eof()) return Value::logical(true);
    const std::string card = text(*skv, "sklcis");
    // While the scanner runs, the same card is tested once and not again for each further piece.
    // The card is remembered before the tests, whatever their result.
    if (scannerRunning(hostMember("snimac")) && card == xb::alltrim(karta_check_mn)) return Value::logical(true);
    karta_check_mn = card;
    const bool praca = flag(*skv, "praca");
    const std::string vyd = xb::alltrim(prvyd);
    if (!praca && lobjed && vyd == "V" && (flag(*skv, "objnonul") || xb::setting<bool>("o_stav", false))) {
      // What can be ordered is the stock less what orders reserve, never below zero: stock 10 with
      // 4 reserved allows 6, stock 3 with 5 reserved allows 0. A larger entry is cut to that.
      const double free = std::max(0.0, num(*skv, "stav") - num(*skv, "rez_obj"));
      if (num(*skv, "mnozstvo") > free) {
        xb::messageBox("Môžete objednať maximálne " + xb::alltrim(xb::str(free, 14, 3)) + " " + text(*skv, "mer_jed"),
                       16, "Kontrola stavu");
        skv->replace("mnozstvo", N(free));
      }
    }
    // A line with a filled key of this kind stands for one piece. The quantity is corrected first
    // and announced to the server afterwards, so that kar_rezskv_zapis sends the 1.
    if (flag(*skv, "lkluc") && text(*skv, "typprace") == "C" && !text(*skv, "kluc").empty() &&
        num(*skv, "mnozstvo") > 1) {
      skv->replace("mnozstvo", N(1));
      Args none;
      kar_rezskv_zapis(none);
      return N(0);
    }
    // Mode P, offers and lines without a card go without the stock check; orders, and documents
    // under `lnotkontstot`, have it only when `lkontrolastavu` asks for it.
    if (vyd == "P" || (lobjed && !lkontrolastavu) || (lnotkontstot && !lkontrolastavu) || lponuka || card.empty())
      return Value::logical(true);
    if (!praca && !flag(*skv, "nekontstav")) {
      Args none;
      kontst(none);
    }
  } catch (const std::exception& ex) {
    xb::messageBox(ex.what(), 48);
    return Value::logical(false);
  }
  return Value::logical(true);
}

}  // namespace trav
