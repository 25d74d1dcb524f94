// The stock availability check of the current line of `skv`: how much of it
// may leave the warehouse, the key taken from the oldest receipts (the line
// split over several keys where one does not hold enough), the limits of an
// edited document, what other open documents hold, order reservations and
// the minimum stock.
#include <cmath>
#include <exception>
#include <optional>

#include "frame/opendbf.h"
#include "frame/routines.h"
#include "frame/startapp.h"
#include "stock/skladengine.h"
#include "stock/stock_lookup.h"
#include "xbase/data/session.h"
#include "xbase/odbc/odbc.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

constexpr const char* kTitleStavov = "Kontrola stavov v sklade";
constexpr const char* kTitleStavu = "Kontrola stavu v sklade";
// Ends in a blank because the callers append the quantity and the unit.
const std::string kNedostatok = "Nemáte dostatok tovaru v sklade ! Môžete vydať len ";

// n(w,d): right-aligned in w characters with d decimals.
std::string n(double v, int w, int d) { return xb::str(v, w, d); }

// A stock key and the quantity that may be taken from it.
struct KeyRow {
  std::string key;
  double qty = 0;
};

// These two codes count as job warehouses whatever the table sklady says.
bool jobWarehouseCode(const std::string& code) {
  std::string c = xb::upper(xb::alltrim(code));
  return c == "XXX" || c == "RRR";
}

}  // namespace

// Checks the current line of skv in two stages: it works out the stock open to the line (npstav),
// then the most that may leave (mat_mnoz), and cuts the quantity to it. True means the check was
// carried out, even when the quantity was set to 0. A negative transfer answers the number 0, and
// a key list that cannot be read or an exception answers false. The line may be split, so the
// current record can be another one afterwards.
Value skladengine::kontst(Args&) {
  using stocklookup::numField;
  using stocklookup::textField;
  try {
    xb::Cursor* skvp = xb::session().cursor("skv");
    // With no line there is nothing to check, which counts as passed.
    if (!skvp || skvp->eof()) return Value::logical(true);
    xb::Cursor& skv = *skvp;
    auto& vs = xb::vars();
    auto app = oapp();
    const bool sql = app && app->lsql;
    const std::string regfir = xb::upper(xb::setting<std::string>("e_regfir", ""));
    const bool pelorn = regfir.rfind("PELORN", 0) == 0;
    const bool burno = regfir.rfind("BURNO", 0) == 0;
    const bool galvir = regfir.find("GALVIR") != std::string::npos;
    // When set, the limits bind and the quantity is cut; otherwise most of the shortages below end
    // in a question or a notice.
    const bool strict = lkontrolastavu;
    const std::string vyd = xb::alltrim(prvyd);

    auto qty = [&] { return numField(skv, "mnozstvo"); };
    auto setQty = [&](double v) { skv.replace("mnozstvo", Value::number(v)); };
    // Takes no arguments, so it can work only from the line as it stands; the calls below
    // therefore come after the quantity has been settled.
    auto record = [&] {
      Args none;
      kar_rezskv_zapis(none);
    };
    const std::string unit = textField(skv, "mer_jed");
    auto box = [](const std::string& text, int type, const char* title) { return xb::messageBox(text, type, title); };
    constexpr int kExcl = xb::mb::Ok + xb::mb::IconExclamation;
    constexpr int kExclYesNo = xb::mb::YesNo + xb::mb::IconExclamation;
    // The second button is preset, so pressing Enter by habit answers No and keeps the reserve or
    // the minimum stock untouched.
    constexpr int kQuestionNo = xb::mb::YesNo + xb::mb::IconQuestion + xb::mb::DefaultSecond;
    auto clearKeyboard = [&] {
      // Keystrokes typed ahead are dropped by the host (a desktop form).
      if (auto h = host(); h && h->hasMethod("clear_keyboard")) h->call("clear_keyboard");
    };

    // 1. Negative transfer.
    if (qty() < 0 && vyd == "R") {
      box("Prevod nemôžete robiť zápornými položkami. Vymeňte zdrojový a cieľový sklad !", kExcl,
          "Kontrola stavov v sklade...");
      return Value::number(0);
    }

    // 2. Warehouse and job: the host's header, else the one visible to the call.
    std::string sklad, zakazka;
    {
      std::shared_ptr<xb::Object> fa;
      Value m = hostMember("fa");
      if (m.kind() == xb::Kind::Object) fa = m.obj();
      if (!fa) fa = faObject();
      // The property is read only if it is character, so an object of another shape leaves the
      // text empty.
      if (fa && fa->hasProperty("sklad", 'C')) sklad = fa->get("sklad").str();
      if (fa && fa->hasProperty("zakazka", 'C')) zakazka = fa->get("zakazka").str();
    }
    const std::string lineSklad = textField(skv, "sklad");
    // With issue from several warehouses switched on, the line's own warehouse outranks that of
    // the header.
    if (lvydajzviacskladov && !xb::alltrim(lineSklad).empty()) sklad = lineSklad;
    const std::string wh = xb::alltrim(sklad);

    // 3. Job warehouse.
    bool jobWarehouse = false;
    {
      xb::SelectGuard keepSel;
      if (opendbf("sklady")) {
        xb::Cursor& sk = xb::session().need("sklady");
        for (sk.goTop(); !sk.eof(); sk.skip()) {
          const std::string code = xb::alltrim(textField(sk, "sklad"));
          // A code that merely starts with wh matches, and the first such row in table order
          // decides: with wh 1, a row 10 ahead of the row 1 would be taken. An empty wh matches
          // the first row, but both later uses of the flag also test wh.
          if (code.rfind(wh, 0) == 0) {
            jobWarehouse = stocklookup::flagField(sk, "lzakazkovy");
            break;
          }
        }
      }
    }
    if (jobWarehouseCode(wh)) jobWarehouse = true;
    // Stock in a job warehouse is counted per job order, so without a job number there is no
    // figure to check against and the line is set to zero.
    if (!wh.empty() && jobWarehouse && xb::alltrim(zakazka).empty()) {
      box("Nemáte zadané číslo zákazky !", kExcl, kTitleStavu);
      setQty(0);
      return Value::logical(true);
    }

    // 4. Card.
    const std::string item = textField(skv, "sklcis");
    stocklookup::Card card;
    {
      xb::SelectGuard keepSel;
      // The card lookup may move the record pointer of skv. The number is kept here and restored
      // below, since all later writes go to the current record.
      const uint32_t lineNo = skv.recno();
      Args a{Value::character(item)};
      // With a server the lookup is given the cursor name pomdruh and the card is read from there;
      // otherwise it is read from the cursor named in cinvsubdruh.
      if (sql) a.push_back(Value::character("pomdruh"));
      bool found = najdisklcislo(a).asBool();
      if (found) card = stocklookup::readCard(sql ? "pomdruh" : cinvsubdruh, wh);
      if (skv.recno() != lineNo && lineNo >= 1 && lineNo <= skv.reccount()) skv.go(lineNo);
    }
    // The card must be found and kept by keys, and two things switch keys off again: s_ako equal
    // to 1 and a line whose typprace is T.
    bool keyFlag = card.found && card.kluc;
    if (vs.type("s_ako") == 'N' && vs.get("s_ako").toDouble() == 1) keyFlag = false;
    if (xb::alltrim(textField(skv, "typprace")) == "T") keyFlag = false;
    const std::string lineKey = xb::alltrim(textField(skv, "kluc"));
    // The setting may be held as a logical or as a number; a variable of another type counts as
    // off.
    const bool klaut = vs.type("s_klaut") == 'L' ? vs.get("s_klaut").asBool()
                                                  : (vs.type("s_klaut") == 'N' && vs.get("s_klaut").toDouble() != 0);

    // 5. Stock available to the line.
    double npstav = 0;
    auto serverStock = [&](const std::string& code) -> double {
      if (!ossql) return 0;
      Value v = ossql->call("sql_aktstav_sklcis", {Value::character(item), Value::character(code)});
      return v.isNumeric() ? v.toDouble() : 0;
    };
    // The server is asked for the figure at this moment, except with lskladremote, where the one
    // already read with the card is used.
    auto warehouseStock = [&] {
      if (sql && !lskladremote) return serverStock(wh);
      return card.stavSkladu;
    };
    if (!wh.empty() && jobWarehouse) {
      Args a{Value::character(item), Value::character(wh), Value::character(zakazka)};
      // A key on the line narrows the job's stock to that key; without one kontstzak sums over all
      // keys.
      if (!lineKey.empty()) a.push_back(Value::character(lineKey));
      Value v = kontstzak(a);
      npstav = v.isNumeric() ? v.toDouble() : 0;
    } else if (!wh.empty() && !lineKey.empty() && keyFlag && !pelorn && !burno) {
      Args a{Value::character(item), Value::character(wh), Value::character(lineKey)};
      kontstkluc(a);
      // kontstkluc delivers its figures in this cursor, not in its return value. No row means no
      // movement, and npstav stays 0. The cursor is closed here as its reader is done with it.
      if (xb::Cursor* pz = xb::session().cursor("polzak")) {
        pz->goTop();
        if (!pz->eof()) npstav = numField(*pz, "prijem") - numField(*pz, "vydaj");
        xb::session().closeAlias("polzak");
      }
    } else if (!wh.empty() && klaut && vyd != "P" && keyFlag) {
      // 6. FIFO key assignment.
      std::optional<std::vector<stocklookup::KeyQty>> list =
          pelorn ? stocklookup::pelornKeys(item, card.nahrada)
                 : sql ? stocklookup::serverKeys(item, wh) : stocklookup::layerKeysOf(item, wh);
      // A missing list is a failed read and differs from an empty one, which is a valid answer and
      // goes on with zero stock.
      if (!list) {
        // Without the key list nothing can be assigned: the line stays as it is.
        box("Zoznam kľúčov položky " + xb::alltrim(item) + " sa nepodarilo načítať, kontrola stavu sa nevykonala !",
            kExcl, kTitleStavov);
        return Value::logical(false);
      }
      std::vector<KeyRow> rows;
      double available = 0;
      // The last entry is the newest only because the list comes oldest first; the assignment loop
      // below rests on the same order.
      std::string newest = list->empty() ? std::string() : list->back().key;
      for (const auto& r : *list) {
        available += r.qty;
        // A layer at or below zero still counts in available but gets no line of its own.
        if (r.qty > 0) rows.push_back({r.key, r.qty});
      }
      if (pelorn) {
        // In this mode the line is not split: it gets the newest key, unless s_rozva is 2 or more,
        // and the stock is the server's figure for the whole warehouse.
        if (!(vs.type("s_rozva") == 'N' && vs.get("s_rozva").toDouble() >= 2)) skv.replace("kluc", Value::character(newest));
        npstav = serverStock(wh);
      } else {
        const double want = qty();
        if (!strict) {
          if (available < want)
            box(kNedostatok + n(available, 7, 2) + " " + unit, kExcl, kTitleStavu);
          // Without strict checking the full quantity must find a key, so the shortage is put on
          // the last one. With 10 wanted and keys holding 4 and 3, the second is raised to 6. With
          // no stock at all, the newest key takes everything.
          if (available == 0) rows.push_back({newest, want});
          else if (want > available && !rows.empty()) rows.back().qty += want - available;
        }
        double remaining = want;
        auto settle = [&](double q) {
          const double p = std::atof(xb::alltrim(textField(skv, "balenie")).c_str());
          // The small addition offsets binary rounding: 0.3 / 0.1 comes out just under 3, and
          // floor alone would give 2 packs.
          if (p > 0 && skv.hasField("pocbal")) skv.replace("pocbal", Value::number(std::floor(q / p + 1e-9)));
        };
        auto keyed = [&](const std::string& key) {
          skv.replace("kluc", Value::character(key));
          const double doba = numField(skv, "doba_spot");
          // The key serves as the starting date here: dat_spot is worked out from the key's text
          // and doba_spot.
          if (galvir && doba > 0 && skv.hasField("dat_spot"))
            skv.replace("dat_spot", Value::date(addmontodat(Value::character(xb::alltrim(key)), doba)));
        };
        // Takes the keys oldest first and gives each its own line. With 10 wanted and keys A 4, B
        // 3 and C 5, the line becomes A 4 and copies follow with B 3 and C 3. npstav adds up the
        // full stock of the keys touched, here 12, and the checks below compare it with the last
        // line's 3.
        for (size_t i = 0; i < rows.size() && remaining > 0; ++i) {
          const double q = rows[i].qty;
          npstav += q;
          // The line already carries the remaining quantity, so only key and packs need setting.
          if (remaining <= q) {
            keyed(rows[i].key);
            settle(remaining);
            remaining = 0;
            break;
          }
          keyed(rows[i].key);
          setQty(q);
          settle(q);
          remaining -= q;
          // A copy is made only while another key is left. After the last key the shortfall stays
          // off the lines and is reported below: with 10 wanted from 4 and 3, the lines hold 7.
          if (i + 1 < rows.size()) {
            xb::Row copy = skv.scatterRow();
            skv.appendRow(copy);
            // Relies on appendRow leaving the new row current; otherwise the line just finished
            // would be overwritten.
            setQty(remaining);
            settle(remaining);
          }
        }
        if (remaining > 0) box(kNedostatok + n(npstav, 7, 2) + " " + unit, kExcl, kTitleStavov);
      }
    } else if (!wh.empty()) {
      npstav = warehouseStock();
    } else {
      npstav = card.stav;
      // 7. Issue from several warehouses: the first non-job warehouse with stock.
      if (lvydajzviacskladov && npstav > 0 && xb::alltrim(lineSklad).empty()) {
        xb::SelectGuard keepSel;
        if (opendbf("sklady")) {
          xb::Cursor& sk = xb::session().need("sklady");
          for (sk.goTop(); !sk.eof(); sk.skip()) {
            const std::string code = xb::alltrim(textField(sk, "sklad"));
            if (code.empty() || jobWarehouseCode(code) || stocklookup::flagField(sk, "lzakazkovy")) continue;
            if (card.columnStock(code) > 0) {
              skv.replace("sklad", Value::character(code));
              break;
            }
          }
        }
      }
    }

    // 8. Edited document.
    if (luprava && strict) {
      // For a line already in the document, its own stored limits replace the general check: an
      // issue may rise to stavpri, and a transfer passes as it is. Issue and transfer lines that
      // are new fall through to the checks below, while a document of another direction is held
      // only to the lower limit stavvyd.
      const bool existed = numField(skv, "povzaznam") != 0;
      if (vyd == "V") {
        if (existed) {
          const double stavpri = numField(skv, "stavpri");
          if (qty() > stavpri) {
            box("Výdaj môžete zvýšiť maximálne na " + n(stavpri, 10, 3) + " " + unit, kExcl, "Kontrola stavu...");
            setQty(stavpri);
          }
          return Value::logical(true);
        }
      } else if (vyd == "R") {
        if (existed) return Value::logical(true);
      } else {
        const double stavvyd = numField(skv, "stavvyd");
        if (qty() < stavvyd) {
          setQty(stavvyd);
          box("Príjem môžete znížiť na " + n(stavvyd, 10, 3) + " " + unit, kExcl, "Kontrola stavu...");
        }
        return Value::logical(true);
      }
    }

    // 9. Held by other open documents.
    double nrezdokl = 0;
    if (strict) {
      Args none;
      Value v = kar_rezskv_zisti(none);
      nrezdokl = v.isNumeric() ? v.toDouble() : 0;
    }
    // Read only now, because the key assignment may have split the line and changed the quantity
    // of the current one.
    const double q = qty();

    // 10. Item not in stock.
    if (npstav <= 0 && q > 0) {
      if (!strict) {
        // lnotkontstot silences the question, and the line then keeps its quantity.
        if (lnotkontstot) return Value::logical(true);
        int a = box("Položka " + xb::alltrim(item) + " sa v sklade " + wh +
                        " nenachádza !  Chcete i napriek tomu vydať zo skladu ?",
                    kExclYesNo, kTitleStavu);
        if (a == xb::mb::AnswerNo) setQty(0);
        return Value::logical(true);
      }
      box("Položka " + xb::alltrim(item) + " sa v sklade " + wh + " nenachádza !", kExcl, kTitleStavu);
      setQty(0);
      record();
      return Value::logical(true);
    }

    // 11. The most that may be issued.
    const double min_mnoz = card.minstav;
    // Stays 0 for a negative quantity, which passes the tests below untouched and reaches the
    // final record call.
    double mat_mnoz = 0;
    if (q > 0 && strict) {
      const bool noRez = jobWarehouseCode(wh) || (vs.type("o_rezzak") == 'L' && vs.get("o_rezzak").asBool());
      // Reserved for orders, less what this line itself releases. Job warehouses with the fixed
      // codes and the setting o_rezzak leave reservations out.
      const double crez = noRez ? 0 : card.rez_obj - numField(skv, "uvolrez");
      const double normmn = npstav - (sql ? 0 : card.rezervacia);
      const double povmnoz = numField(skv, "povmnoz");
      // Example without a server, with stock 10, order reserve 4, rezervacia and povmnoz 0, and 1
      // held elsewhere: a quantity of 8 exceeds 6, so the user is asked. Yes allows 10 - 1 = 9 and
      // the 8 stays; No allows 6 - 1 = 5 and the line is cut to 5.
      if (q > normmn - crez + povmnoz) {
        if (crez != 0) {
          int a = box("Zásoba tovaru je " + n(normmn, 7, 2) + " " + unit + ".\rRezervované množstvo je " +
                          n(crez, 7, 2) + " " + unit + "\rChcete vydať tovar aj z rezervy ?",
                      kQuestionNo, kTitleStavov);
          mat_mnoz = a == xb::mb::AnswerYes ? npstav + povmnoz : npstav - crez + povmnoz;
        } else {
          mat_mnoz = npstav + povmnoz;
        }
        // What other open documents hold is no more available here than below.
        mat_mnoz -= nrezdokl;
      } else {
        mat_mnoz = npstav - nrezdokl;
      }
    } else if (q > 0) {
      // Without strict checking nrezdokl was not looked up and is 0, so the limit is the plain
      // stock.
      mat_mnoz = npstav - nrezdokl;
    } else if (q == 0) {
      xb::bell();
      xb::WaitOptions w;
      w.nowait = true;
      xb::waitWindow("Vydávate nulové množstvo", w);
      record();
      return Value::logical(true);
    }

    const std::string held = "\r\n - stav skladu " + n(npstav, 10, 3) + "\r\n - blokované na otvorených dokladoch " +
                             n(nrezdokl, 10, 3);
    // 12. Nothing may be issued.
    if (mat_mnoz <= 0 && q >= 0) {
      // A message appears only when other documents hold part of the stock, and it shows both
      // figures, so the user can see why goods on the shelf cannot be issued.
      if (nrezdokl > 0) box(kNedostatok + n(mat_mnoz, 7, 2) + " " + unit + held, kExcl, kTitleStavov);
      setQty(0);
      record();
      return Value::logical(true);
    }
    // 13. Too much.
    if (q > mat_mnoz) {
      // Yes leaves the full quantity on the line; No goes on to the cut below, just as strict
      // checking does.
      if (!strict) {
        int a = box(kNedostatok + n(mat_mnoz, 7, 2) + " " + unit + "\r\nChcete napriek tomu vydať plné množstvo ?",
                    kExclYesNo, kTitleStavov);
        if (a == xb::mb::AnswerYes) return Value::logical(true);
      } else {
        box(kNedostatok + n(mat_mnoz, 7, 2) + " " + unit + (nrezdokl > 0 ? held : std::string()), kExcl,
            kTitleStavov);
      }
      clearKeyboard();
      setQty(mat_mnoz);
      record();
      return Value::logical(true);
    }
    // 14. Minimum stock.
    if (q > 0 && q > mat_mnoz - min_mnoz && min_mnoz > 0 && strict && lkontminmn) {
      // With 10 available and a minimum of 3, a quantity of 8 exceeds 7 and the question appears.
      // Any answer but Yes cuts the line to 7.
      int a = box("Zásoba tovaru klesne pod minimálne množstvo! Môžete vydať len " + n(mat_mnoz - min_mnoz, 7, 2) +
                      " " + unit + ". Prekročiť ho ?",
                  kQuestionNo, kTitleStavov);
      if (a != xb::mb::AnswerYes) {
        clearKeyboard();
        setQty(mat_mnoz - min_mnoz);
      }
    }
    // 15.
    record();
    return Value::logical(true);
  } catch (const std::exception& e) {
    // The user sees the error text, and false tells the caller that the check did not finish.
    // Changes already written to the line are not taken back.
    xb::messageBox(e.what(), xb::mb::IconExclamation, kTitleStavov);
    return Value::logical(false);
  }
}

}  // namespace trav
