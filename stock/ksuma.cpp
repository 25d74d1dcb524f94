// Document totals of the line cursor `skv`: the receipt computation, and the
// gross and net sales computations (the register mode is a gross one), with
// the host's totals members, the display, the Easy-POS driver members, cash
// rounding and the cash and card limit warning.
#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <set>

#include "frame/routines.h"
#include "stock/skladengine.h"
#include "xbase/data/session.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

// The place counts come as doubles because nzaok and the settings are held as numbers; the cast to
// int drops any fraction.
double rnd(double x, double places) { return xb::roundHalfAway(x, int(places)); }

// One line of `skv` as the totals read it; a column the cursor lacks reads
// as blank.
struct Line {
  // The record number lets the later passes return to the row to write into it. celkomsdph is the
  // one field readLine leaves at 0; the register branch of D4 computes it.
  uint32_t recno = 0;
  double mnozstvo = 0, cena = 0, cenasdph = 0, n_cena = 0, n_cenadev = 0, cenadevd = 0, dan = 0;
  double pocbal = 0, vaha = 0, koefmj2 = 0, mnozmj2 = 0, mzda = 0, cmnozstvo = 0;
  double vydane = 0, blokovane = 0, vyuctovane = 0, celkomsdph = 0;
  bool dph_tp = false, zakazzlavy = false, praca = false;
  std::string sklcis, typprace, balenie, pripoj, pripoj2, rez_text2, kluc;
  bool notY() const { return typprace != "Y"; }
};

// A missing column and a value that is not numeric both give 0, so the sums need no checks of
// their own.
double num(xb::Cursor& c, const char* f) {
  int i = c.fieldIndex(f);
  if (i < 0) return 0;
  Value v = c.get(i);
  return v.isNumeric() ? v.toDouble() : 0;
}
bool flag(xb::Cursor& c, const char* f) {
  int i = c.fieldIndex(f);
  if (i < 0) return false;
  Value v = c.get(i);
  return v.kind() == xb::Kind::Logical && v.asBool();
}
std::string text(xb::Cursor& c, const char* f) {
  int i = c.fieldIndex(f);
  return i < 0 ? std::string() : c.get(i).str();
}

// Copies the current row without moving the cursor. The codes are trimmed because they are
// compared with short constants such as "Y" or "OB"; balenie stays raw because packageSize trims
// it, and kluc because it is searched for text with blanks around it.
Line readLine(xb::Cursor& c) {
  Line l;
  l.recno = c.recno();
  l.mnozstvo = num(c, "mnozstvo");
  l.cena = num(c, "cena");
  l.cenasdph = num(c, "cenasdph");
  l.n_cena = num(c, "n_cena");
  l.n_cenadev = num(c, "n_cenadev");
  l.cenadevd = num(c, "cenadevd");
  l.dan = num(c, "dan");
  l.pocbal = num(c, "pocbal");
  l.vaha = num(c, "vaha");
  l.koefmj2 = num(c, "koefmj2");
  l.mnozmj2 = num(c, "mnozmj2");
  l.mzda = num(c, "mzda");
  l.cmnozstvo = num(c, "cmnozstvo");
  l.vydane = num(c, "vydane");
  l.blokovane = num(c, "blokovane");
  l.vyuctovane = num(c, "vyuctovane");
  l.dph_tp = flag(c, "dph_tp");
  l.zakazzlavy = flag(c, "zakazzlavy");
  l.praca = flag(c, "praca");
  l.sklcis = xb::alltrim(text(c, "sklcis"));
  l.typprace = xb::alltrim(text(c, "typprace"));
  l.balenie = text(c, "balenie");
  l.pripoj = xb::alltrim(text(c, "pripoj"));
  l.pripoj2 = xb::alltrim(text(c, "pripoj2"));
  l.rez_text2 = xb::alltrim(text(c, "rez_text2"));
  l.kluc = text(c, "kluc");
  return l;
}

// The type letter is tested first, so a variable that is undefined or holds another type gives the
// default instead of a conversion.
double settingNumber(const char* name, double dflt) {
  auto& vs = xb::vars();
  return vs.type(name) == 'N' ? vs.get(name).toDouble() : dflt;
}
std::string settingText(const char* name) {
  auto& vs = xb::vars();
  return vs.type(name) == 'C' ? vs.get(name).str() : std::string();
}

// Members of an object written only where it has them.
void setIf(const std::shared_ptr<xb::Object>& o, const char* name, double v) {
  if (o && o->hasProperty(name)) o->set(name, Value::number(v));
}
// Stricter than setIf: the property must already be numeric, while setIf accepts a property of any
// type. Both accept a null object and then do nothing, so the result of memberObject can be passed
// on unchecked.
void setNumIf(const std::shared_ptr<xb::Object>& o, const char* name, double v) {
  if (o && o->hasProperty(name, 'N')) o->set(name, Value::number(v));
}
std::shared_ptr<xb::Object> memberObject(const std::shared_ptr<xb::Object>& o, const char* name) {
  if (!o || !o->hasProperty(name, 'O')) return nullptr;
  return o->get(name).obj();
}
double memberNumber(const std::shared_ptr<xb::Object>& o, const char* name) {
  return o && o->hasProperty(name, 'N') ? o->get(name).toDouble() : 0;
}

// The package size held as text; 0 when it is no number.
double packageSize(const std::string& balenie) {
  // stod reads the number at the start and ignores what follows, so "12 ks" gives 12. Text that
  // starts with no number, or a number out of range, throws and ends as 0, which the caller skips
  // before dividing.
  std::string t = xb::alltrim(balenie);
  if (t.empty()) return 0;
  try {
    size_t used = 0;
    double v = std::stod(t, &used);
    return v;
  } catch (const std::exception&) {
    return 0;
  }
}

// Lines whose non-zero rate found no slot (two rates of one class on the
// document) fall out of every class sum. The totals keep their arithmetic,
// but the user is told once which lines they are, and again only when that
// set changes; the last set shown is kept on the engine.
void warnLostRates(skladengine& e, const std::vector<Line>& lines) {
  // The map orders the rates, so the same lines in the same order give the same key on each run.
  // Two cards A1 and A2 at 19 % make "19.00:A1, A2;".
  std::map<double, std::vector<std::string>> lost;
  for (const Line& l : lines)
    if (l.notY() && l.dan != 0 && l.dan != e.dph1 && l.dan != e.dph2) lost[l.dan].push_back(l.sklcis);
  std::string key, text;
  for (const auto& [rate, cards] : lost) {
    std::string list;
    for (const auto& c : cards) list += (list.empty() ? "" : ", ") + c;
    key += xb::alltrim(xb::str(rate, 10, 2)) + ":" + list + ";";
    text += "\r\nSadzba " + xb::alltrim(xb::str(rate, 10, 0)) + " % - skl. čísla " + list;
  }
  const char* kProp = "csadzbymimo";
  const std::string before = e.hasProperty(kProp) ? e.get(kProp).str() : std::string();
  if (key == before) return;
  // The key is stored even when it is empty. Once the lost lines are gone the memory is cleared,
  // and the same set coming back later is reported again.
  e.addProperty(kProp, Value::character(key));
  if (key.empty()) return;
  xb::messageBox("Položky s touto sadzbou DPH sa nezapočítajú do súčtov dokladu, doklad má v tej istej triede "
                 "inú sadzbu !" + text,
                 xb::mb::Ok + xb::mb::IconExclamation, "Kontrola sadzieb DPH");
}

}  // namespace

// Reads the cursor once, publishes counts and weights, then takes one of two ways: the receipt
// computation, which returns early, or the sales computation in steps D3 to D14, where each step
// works on the class sums left by the one before. The result is the amount, except for a logical
// true when the host blocks the display, and 0 when there is no cursor or an exception was caught.
Value skladengine::ksuma(Args&) {
  try {
    xb::Cursor* skvp = xb::session().cursor("skv");
    if (!skvp) return Value::number(0);
    xb::Cursor& skv = *skvp;
    auto h = host();
    // Must be set before the scan below, so that rows marked as deleted stay out of the totals.
    xb::rt().set.deleted = true;
    // 0 stands for a cursor at its end; restore then has no row to go back to.
    const uint32_t keep = skv.eof() ? 0 : skv.recno();

    // A. Preparation.
    const double pmcd = settingNumber("s_pmcd", 2);
    const std::string mena = xb::upper(xb::alltrim(settingText("e_mena")));
    const std::string region = xb::upper(xb::alltrim(settingText("e_region")));
    // These choices overwrite the engine's own members. A currency other than the two named here
    // leaves them as they were.
    if (mena == "EUR") {
      lzaok14 = false;
      nzaok = 2;
      lzaokzaklad = false;
    } else if (mena == "CZK") {
      nzaok = 0;
      lzaokzaklad = false;
    }
    // The region is applied after the currency and wins over it: EUR with region HU ends with
    // nzaok 0 and lzaokzaklad true, while lzaok14 keeps the false set by EUR.
    if (region == "HU") {
      nzaok = 0;
      lzaokzaklad = true;
    }
    if (region == "CZ") {
      nzaok = 2;
      lzaokzaklad = false;
    }
    // The rates are read again on each run because step D3 overwrites both slots with the rates
    // found on the document. Without the variable the slot keeps its last value.
    dph1 = settingNumber("dph1", dph1);
    dph2 = settingNumber("dph2", dph2);

    // All later sums run over this copy. A value changed after this point must be changed in the
    // Line too, or the following steps will not see it.
    std::vector<Line> lines;
    for (skv.goTop(); !skv.eof(); skv.skip()) lines.push_back(readLine(skv));

    // B. Counts, flags, weights and promotions.
    int count = 0;
    // With lponuka each line counts, even one without quantity or card. The count is used below
    // just to tell an empty document from a filled one.
    for (const Line& l : lines)
      if (lponuka || (l.mnozstvo != 0 && !l.sklcis.empty())) ++count;
    setNumIf(h, "naktpocpol", double(lines.size()));
    if (lobalkontrola && h) {
      bool treba = false, uzje = false;
      for (const Line& l : lines) {
        treba = treba || !l.pripoj.empty() || !l.pripoj2.empty();
        uzje = uzje || l.rez_text2 == "OB";
      }
      if (h->hasProperty("lobaltreba")) h->set("lobaltreba", Value::logical(treba));
      if (h->hasProperty("lobaluzje")) h->set("lobaluzje", Value::logical(uzje));
    }
    if (ltabakkontrola && h && h->hasProperty("ltabaktreba")) {
      bool tab = false;
      for (const Line& l : lines) tab = tab || (l.typprace == "T" && l.kluc.find(" x ") != std::string::npos);
      h->set("ltabaktreba", Value::logical(tab));
    }
    // A cursor without a numeric cmnozstvo leaves both counters untouched rather than setting them
    // to 0.
    if (skv.fieldType("cmnozstvo") == 'N') {
      ncpocet = nccpocet = 0;
      for (const Line& l : lines) {
        ncpocet += l.mnozstvo;
        nccpocet += l.cmnozstvo;
      }
    }
    if (ns_hmot > 0) {
      ncelkbal = ncelkvaha = ncelkvabr = ncelkmj2 = 0;
      if (ns_hmot == 2) {
        for (const Line& l : lines) {
          const double p = packageSize(l.balenie);
          ncelkbal += l.pocbal;
          ncelkmj2 += l.mnozmj2;
          // Comes after the two sums above on purpose: a line without a usable package size still
          // adds its packages and second quantity, and is left out of the weights, where it would
          // divide by zero.
          if (p <= 0) continue;
          // The weight here belongs to one package: 24 pieces in packages of 12 at weight 5 give
          // 24 / 12 * 5 = 10, and a koefmj2 of 1.1 makes 11 in the next sum.
          ncelkvaha += l.vaha * l.mnozstvo / p;
          ncelkvabr += l.vaha * l.mnozstvo / p * l.koefmj2;
        }
      } else {
        const bool foski = xb::upper(settingText("e_regfir")).find("FOSKI") != std::string::npos;
        ncelkobal = 0;
        for (const Line& l : lines) {
          if (l.praca) continue;
          ncelkbal += l.pocbal;
          ncelkvaha += l.vaha * l.mnozstvo;
          // A factor of 0 or less counts as 1, so such a line adds the same weight to both sums.
          ncelkvabr += l.vaha * l.mnozstvo * (l.koefmj2 > 0 ? l.koefmj2 : 1);
          ncelkmj2 += l.mnozmj2;
          if (foski) ncelkobal += l.mzda * l.mnozstvo;
        }
      }
      ncelkvaha += ncelkobal;
      // A display without a visible property counts as visible; one that is hidden is not
      // refreshed.
      for (const char* d : {"dispvaha", "disp2mj", "dispbal"}) {
        auto disp = memberObject(h, d);
        if (disp && disp->hasMethod("refresh") &&
            (!disp->hasProperty("visible") || disp->get("visible").asBool()))
          disp->call("refresh");
      }
    }
    if (lstatusmat) {
      Args none;
      zististavmatobj(none);
    }
    lcinieprazdny_assign(count != 0);
    // Both bonus sums start from 0 on each run, because the loop adds to them and old amounts
    // would pile up.
    ma_bonuspoc_assign(0);
    ma_bonusnor = 0;
    if (xb::Cursor* akc = xb::session().cursor("akcmbonus")) {
      for (akc->goTop(); !akc->eof(); akc->skip()) {
        id_ma = num(*akc, "id_akcia");
        Args none;
        Value nv = zisti_mapln(none);
        const double n = nv.isNumeric() ? nv.toDouble() : 0;
        // bonuspoc holds two digits: a promotion with no condition (999) stores 99.
        if (akc->hasField("bonuspoc")) akc->replace("bonuspoc", Value::number(std::min(n, 99.0)));
        // The sums take the full n, not the capped one: a promotion that returns 999 is stored as
        // 99 in its row but adds 999 here.
        if (flag(*akc, "rozvozy")) ma_bonuspoc_assign(ma_bonuspoc + n);
        else ma_bonusnor += n;
      }
    }
    if (id_zpa > 0 && xb::session().cursor("_aktzpa")) {
      Args none;
      zisti_zpstatus(none);
    }
    // Leaves after the counts, flags and bonuses are up to date but before any amount is computed,
    // so the amount members keep their earlier values. The result is a logical, not a number.
    if (h && h->hasProperty("lblokdisplay", 'L') && h->get("lblokdisplay").asBool()) return Value::logical(true);

    // The record number is checked against the current size of the cursor before the jump, and a
    // keep of 0 is skipped.
    auto restore = [&] {
      if (keep >= 1 && keep <= skv.reccount()) skv.go(keep);
    };

    // C. Receipt computation.
    if ((xb::alltrim(prvyd) == "P" && !lobjed) || lpocvydane) {
      double cel = 0, celdev = 0;
      // This variant wins even when the document is also a receipt. It values three quantity
      // columns at cena, and its sums are returned without rounding and without touching the
      // host's members or the display.
      if (lpocvydane) {
        for (const Line& l : lines) {
          cel += (l.vydane + l.blokovane + l.vyuctovane) * l.cena;
          celdev += l.mnozstvo * l.n_cenadev;
        }
      } else {
        double c0 = 0, c5 = 0, c23 = 0;
        for (const Line& l : lines) {
          cel += l.mnozstvo * l.n_cena;
          celdev += l.mnozstvo * l.n_cenadev;
          // The slots still hold the rates from the settings here, since D3 has not run. A line at
          // any other rate counts in cel but in none of the three class sums.
          if (l.dan == 0) c0 += l.mnozstvo * l.n_cena;
          if (dph1 > 0 && l.dan == dph1) c5 += l.mnozstvo * l.n_cena;
          if (dph2 > 0 && l.dan == dph2) c23 += l.mnozstvo * l.n_cena;
        }
        cel = rnd(cel, nzaok);
        celdev = rnd(celdev, nzaok);
        ncelncena = cel;
        ncelncenad = celdev;
        // Tax is computed from the unrounded class sum: 33.333 at 10 % gives 3.3333, and 3.33 with
        // nzaok 2.
        const double d5 = rnd(c5 * dph1 / 100, nzaok), d23 = rnd(c23 * dph2 / 100, nzaok);
        // ndan_1 serves as the probe for the whole group; setIf then checks each member again, so
        // a host may carry just some of them.
        if (h && h->hasProperty("ndan_1", 'N')) {
          setIf(h, "ndan_1", d5);
          setIf(h, "ndan_2", d23);
          setIf(h, "ncena_1", c5);
          setIf(h, "ncena_2", c23);
          setIf(h, "ncena_0", c0);
          setIf(h, "ncprcena", cel);
        }
        if (auto disp = memberObject(h, "display")) {
          setIf(disp, "nzdph1", c5);
          setIf(disp, "nzdph2", c23);
          setIf(disp, "nddph1", d5);
          setIf(disp, "nddph2", d23);
          setIf(disp, "nzdph0", c0);
          setIf(disp, "nbdph", c5 + c23 + c0);
          setIf(disp, "nsdph", c5 + c23 + c0 + d5 + d23);
          setIf(disp, "ndev", celdev);
        }
      }
      restore();
      // The currencies are compared by their first two letters. A host in CZK under an e_mena of
      // EUR gets the foreign sum back, a host in EUR gets cel.
      if (h && h->hasProperty("cmena", 'C')) {
        std::string hm = xb::upper(xb::left(h->get("cmena").str(), 2));
        if (hm != xb::upper(xb::left(settingText("e_mena"), 2))) return Value::number(celdev);
      }
      return Value::number(cel);
    }

    // D. Sales computation.
    const bool gross = hlcicenasdanou || lvyp_ecr;
    const bool ecr = lvyp_ecr;
    const bool dev = ldevizy;
    // Places for the net bases, which may differ from the places for tax. With nzaok 0 the bases
    // keep 2 places unless lzaokzaklad is set; with it set they are rounded to 0 places too.
    const double zdan = (!lzaokzaklad || nzaok == 2) ? 2 : nzaok;
    const double fazcm = settingNumber("u_fazcm", 2);
    // The host's percentage replaces the engine's before it is copied to zlava; the steps below
    // use both and rely on them being equal.
    if (h && h->hasProperty("nczlavaperc", 'N')) nzlavaperc = h->get("nczlavaperc").toDouble();
    const double zlava = nzlavaperc;

    // D3. Rate slots.
    std::set<double> rates;
    for (const Line& l : lines)
      if (l.notY()) rates.insert(l.dan);
    // The set runs upwards, so the highest rate of each class takes the slot: with 19 and 23 on
    // the document dph2 ends as 23 and the lines at 19 are lost. A class without a line keeps the
    // rate from the settings.
    for (double r : rates) {
      if (r > 0 && r <= 14) dph1 = r;
      else if (r > 14) dph2 = r;
    }
    // Has to follow the loop above, because a line counts as lost by comparison with the final
    // slots.
    warnLostRates(*this, lines);

    auto z14 = [](double x) { return zaok14(x); };
    // Three families of sums by class: cena_ without tax, cena_z with tax, and cena_b for the part
    // excluded from the discount, held in whichever price the run uses. The gross computation
    // fills cena_z and derives cena_ from it; the net one fills cena_ directly and leaves cena_z
    // at 0.
    double cena_0 = 0, cena_tp = 0, cena_5 = 0, cena_23 = 0;
    double cena_z0 = 0, cena_ztp = 0, cena_z5 = 0, cena_z23 = 0;
    double cena_b0 = 0, cena_btp = 0, cena_b5 = 0, cena_b23 = 0;
    double dan_5 = 0, dan_23 = 0, cbzlsdph = 0, cbdph = 0, czdph = 0, nzaokrozd = 0, uhrada = 0;

    // D4. Whole-document sums and line totals.
    if (gross && !ecr) {
      for (const Line& l : lines)
        if (l.notY()) czdph += (dev ? l.cenadevd : l.cenasdph) * l.mnozstvo;
      if (lzaok14) czdph = z14(czdph);
      cbzlsdph = czdph;
    } else if (ecr) {
      const double npr_c = memberNumber(h, "npr_c");
      for (Line& l : lines) {
        // The scan left the cursor at its end, and replace writes to the current row, so each line
        // needs its own jump first.
        skv.go(l.recno);
        if (npr_c == 1 || l.cenasdph == 0) {
          // With cena 10, dan 23 and two places the price becomes 12.30. It is stored in the Line
          // as well as in the row, because the discount step reads it from there.
          l.cenasdph = rnd(l.cena * (1 + l.dan / 100), pmcd);
          if (skv.hasField("cenasdph")) skv.replace("cenasdph", Value::number(l.cenasdph));
        }
        // Rounded per line before summing, so the class sums in D6 agree with the line totals
        // stored in the cursor.
        l.celkomsdph = rnd(l.mnozstvo * l.cenasdph, nzaok);
        if (skv.hasField("celkomsdph")) skv.replace("celkomsdph", Value::number(l.celkomsdph));
        if (l.notY()) czdph += l.celkomsdph;
      }
      cbzlsdph = czdph;
    } else {
      for (Line& l : lines) {
        skv.go(l.recno);
        // Here the rounded totals go into the rows alone. D6 sums the exact products, so three
        // lines of 0.333 show 0.33 each while the class sum is 0.999 until D9 rounds it.
        if (skv.hasField("celkombdph")) skv.replace("celkombdph", Value::number(rnd(l.mnozstvo * l.cena, nzaok)));
        if (skv.hasField("celkomsdph")) skv.replace("celkomsdph", Value::number(rnd(l.mnozstvo * l.cenasdph, nzaok)));
      }
    }

    // Price of a line in this computation.
    auto price = [&](const Line& l) {
      if (gross) return dev ? l.cenadevd : l.cenasdph;
      return dev ? l.n_cenadev : l.cena;
    };
    // isZero and isTp exclude each other, so a zero-rate line falls into one class at most. In
    // foreign currency dph_tp is ignored and such lines go with the plain zero rate.
    auto isZero = [&](const Line& l) { return l.dan == 0 && l.notY() && (dev || !l.dph_tp); };
    auto isTp = [&](const Line& l) { return !dev && l.dan == 0 && l.notY() && l.dph_tp; };
    // The test for a positive slot keeps an empty slot of 0 from catching zero-rate lines, which
    // would then count twice. Exact comparison of doubles works because the slot was copied from a
    // line.
    auto in5 = [&](const Line& l) { return dph1 > 0 && l.dan == dph1; };
    auto in23 = [&](const Line& l) { return dph2 > 0 && l.dan == dph2; };

    // D5. Amounts excluded from the discount.
    if (zlava != 0) {
      for (const Line& l : lines) {
        if (!l.zakazzlavy) continue;
        const double a = l.mnozstvo * price(l);
        if (isZero(l)) cena_b0 += a;
        if (isTp(l)) cena_btp += a;
        if (in5(l)) cena_b5 += a;
        if (in23(l)) cena_b23 += a;
      }
      // Gross parts without lzaok14 stay exact, as D8 rounds them after they are added back. Net
      // parts use the same places as the discounted amounts they join in D9.
      auto r = [&](double x) {
        if (gross) return lzaok14 ? z14(x) : x;
        return dev ? rnd(x, fazcm) : rnd(x, zdan);
      };
      cena_b0 = r(cena_b0);
      cena_b5 = r(cena_b5);
      cena_b23 = r(cena_b23);
    }

    // D6. Per-class sums.
    if (ecr) {
      double s5 = 0, s23 = 0;
      for (const Line& l : lines) {
        // Lines with dph_tp are not split off in the register mode: they go into cena_z0, and
        // cena_tp stays 0.
        if (l.dan == 0 && l.notY()) cena_z0 += l.celkomsdph;
        if (in5(l)) s5 += l.celkomsdph;
        if (in23(l)) s23 += l.celkomsdph;
      }
      cena_z5 = s5;
      cena_z23 = s23;
      cena_0 = cena_z0;
      if (dph1 > 0) cena_5 = rnd(s5 / (1 + dph1 / 100), nzaok);
      if (dph2 > 0) cena_23 = rnd(s23 / (1 + dph2 / 100), nzaok);
    } else if (gross) {
      for (const Line& l : lines) {
        const double a = l.mnozstvo * price(l);
        if (isZero(l)) cena_z0 += a;
        if (isTp(l)) cena_ztp += a;
        if (in5(l)) cena_z5 += a;
        if (in23(l)) cena_z23 += a;
      }
      if (lzaok14) {
        cena_z0 = z14(cena_z0);
        cena_z5 = z14(cena_z5);
        cena_z23 = z14(cena_z23);
      }
      cena_0 = cena_z0;
      cena_tp = cena_ztp;
      // An empty slot of 0 divides by 1, so no guard is needed here.
      cena_5 = rnd(cena_z5 / (1 + dph1 / 100), nzaok);
      cena_23 = rnd(cena_z23 / (1 + dph2 / 100), nzaok);
    } else {
      for (const Line& l : lines) {
        const double a = l.mnozstvo * price(l);
        if (isZero(l)) cena_0 += a;
        if (isTp(l)) cena_tp += a;
        if (in5(l)) cena_5 += a;
        if (in23(l)) cena_23 += a;
      }
    }

    // D7. Totals before the discount; the excluded parts taken out.
    const double cbdphpov = cena_0 + cena_tp + cena_5 + cena_23;
    const double csdphpov = cena_z0 + cena_ztp + cena_z5 + cena_z23;
    // Copies from before the discount; D8 changes the originals and needs these to report what was
    // taken off.
    const double cena_z0p = cena_z0, cena_ztpp = cena_ztp, cena_z5p = cena_z5, cena_z23p = cena_z23;
    if (gross) {
      cena_z0 -= cena_b0;
      cena_ztp -= cena_btp;
      cena_z5 -= cena_b5;
      cena_z23 -= cena_b23;
    } else {
      cena_0 -= cena_b0;
      cena_tp -= cena_btp;
      cena_5 -= cena_b5;
      cena_23 -= cena_b23;
    }

    auto pos = memberObject(h, "tleasypos");
    auto fa = memberObject(h, "fa");
    if (!fa) fa = faObject();
    // The turnover kind steers the rounding in D9 and D11 and the limit in D14. It is empty when
    // the object or its character property is missing, and then none of those cases applies.
    const std::string druhobratu =
        fa && fa->hasProperty("druhobratu", 'C') ? xb::alltrim(fa->get("druhobratu").str()) : std::string();
    const double naz = nzaok;

    if (gross) {
      // D8.
      if (zlava != 0) {
        // The discount falls on the part left after the exclusions, which return unreduced below:
        // 123 with 23 excluded and 10 % off gives 100, then 90, then 113.
        for (double* x : {&cena_z5, &cena_z23, &cena_z0, &cena_ztp}) {
          const double v = *x * (100 - zlava) / 100;
          *x = lzaok14 ? z14(v) : rnd(v, naz);
        }
      }
      cena_z0 += cena_b0;
      cena_ztp += cena_btp;
      cena_z5 += cena_b5;
      cena_z23 += cena_b23;
      for (double* x : {&cena_z0, &cena_ztp, &cena_z5, &cena_z23})
        *x = (lzaok14 && !ecr) ? z14(*x) : zaokhore(*x, int(naz));
      cena_5 = rnd(cena_z5 / (1 + dph1 / 100), naz);
      cena_23 = rnd(cena_z23 / (1 + dph2 / 100), naz);
      cena_0 = cena_z0;
      cena_tp = cena_ztp;
      // Tax is the remainder, not a rounded product, so base and tax add up to the gross amount:
      // 36.95 at 23 % splits into 30.04 and 6.91.
      dan_5 = cena_z5 - cena_5;
      dan_23 = cena_z23 - cena_23;
      czdph = cena_z0 + cena_tp + cena_z5 + cena_z23;
      cbdph = czdph - dan_5 - dan_23;
      if (pos) {
        // These differences hold the rounding steps above as well as the discount, so they need
        // not equal the exact percentage.
        setIf(pos, "n_zlava0", (cena_z0p - cena_z0) + (cena_ztpp - cena_ztp));
        setIf(pos, "n_zlava1", cena_z5p - cena_z5);
        setIf(pos, "n_zlava2", cena_z23p - cena_z23);
        setIf(pos, "n_celkom", csdphpov);
        setIf(pos, "n_zlavaperc", nzlavaperc);
      }
      if (ecr) {
        const double d = lzaok14 ? z14(czdph) - czdph : 0;
        // The rounding difference of the whole amount is carried by cena_23 and reaches
        // ncprcenasdph through it, which is why nzaokrozd is set to 0 below.
        if (d != 0) cena_23 += d;
      }
      nzaokrozd = 0;
    } else {
      // D9.
      const double cena_5pov = cena_5, cena_23pov = cena_23;
      if (dev) {
        // Runs with a discount of 0 too, since this is where the sums from D6 get rounded. With
        // 200 of which 50 is excluded, and 10 % off, 150 becomes 135 and the result is 185.
        // cena_tp is absent because it stays 0 in foreign currency.
        for (auto [x, b] : {std::pair{&cena_0, cena_b0}, {&cena_5, cena_b5}, {&cena_23, cena_b23}}) {
          *x = rnd(*x * (100 - zlava) / 100, fazcm);
          *x = rnd(*x + b, fazcm);
        }
        dan_5 = rnd(cena_5 * dph1 / 100, fazcm);
        dan_23 = rnd(cena_23 * dph2 / 100, fazcm);
      } else {
        for (auto [x, b] :
             {std::pair{&cena_0, cena_b0}, {&cena_tp, cena_btp}, {&cena_5, cena_b5}, {&cena_23, cena_b23}}) {
          *x = rnd(*x * (100 - zlava) / 100, zdan);
          *x = rnd(*x + b, zdan);
        }
        // Tax is taken from the base already discounted and rounded, and has its own places: a
        // base of 101.50 at 21 % is 21.315, which gives 21 when nzaok is 0.
        dan_5 = rnd(cena_5 * dph1 / 100, naz);
        dan_23 = rnd(cena_23 * dph2 / 100, naz);
      }
      uhrada = cena_0 + cena_tp + cena_5 + cena_23 + dan_5 + dan_23;
      cbdph = cena_0 + cena_tp + cena_5 + cena_23;
      czdph = uhrada;
      if (h && h->hasProperty("nzlava_1", 'N')) {
        h->set("nzlava_1", Value::number(zlava != 0 ? cena_5pov - cena_5 : 0));
        setIf(h, "nzlava_2", zlava != 0 ? cena_23pov - cena_23 : 0);
      }
      if (pos) {
        setIf(pos, "n_zlava1", zlava != 0 ? cena_5pov - cena_5 : 0);
        setIf(pos, "n_zlava2", zlava != 0 ? cena_23pov - cena_23 : 0);
        setIf(pos, "n_cena0", cena_0 + cena_tp);
        setIf(pos, "n_cena1", cena_5pov);
        setIf(pos, "n_cena2", cena_23pov);
        setIf(pos, "n_celkom", uhrada);
        setIf(pos, "n_zlavaperc", zlava);
      }
      if (lzaok14) {
        const double d = zaok14(czdph) - czdph;
        nzaokrozd = d;
        // For these two kinds the difference is moved into the amounts instead of being reported
        // apart. It goes to the zero-rate base if there is one, as that carries no tax to
        // recompute.
        if (d != 0 && (druhobratu == "02" || druhobratu == "08") && lzaokzaklad) {
          if (cena_0 != 0) {
            cena_0 += d;
          } else {
            // The difference is added to the amount with tax and the sum split again: 100 + 23
            // with a difference of 2 gives 125, so 101.63 and 23.37 at two places.
            const double t = cena_23 + dan_23 + d;
            cena_23 = rnd(t / (1 + dph2 / 100), zdan);
            dan_23 = t - cena_23;
          }
          nzaokrozd = 0;
        }
      }
    }

    // D10. Host members.
    if (h && h->hasProperty("ncena_2", 'N')) {
      // A foreign document fills two sets of members: the ones ending in dev or d in its own
      // currency, and the plain ones converted at nkurz.
      if (dev) {
        setIf(h, "ncprcenadev", cena_5 + cena_23 + cena_0);
        if (h->hasProperty("ncprcbezzldev")) {
          h->set("ncprcbezzldev", Value::number(cbdphpov));
          setIf(h, "nczlavadev", nzlavaperc != 0 ? cbdphpov - (cena_5 + cena_23 + cena_0) : 0);
        }
        setIf(h, "ncprcdbezzldev", csdphpov);
        setIf(h, "ncprcenasdphdev", cena_5 + cena_23 + cena_0 + dan_23 + dan_5);
        if (h->hasProperty("ncena_1d")) {
          setIf(h, "ndan_1d", dan_5);
          setIf(h, "ndan_2d", dan_23);
          setIf(h, "ncena_1d", cena_5);
          setIf(h, "ncena_2d", cena_23);
          setIf(h, "ncena_0d", cena_0);
        }
        // With EUR as the home currency the rate means foreign units per euro, so 250 at 25 is 10;
        // otherwise it means home units per foreign one, so 10 at 25 is 250. A rate of 0 gives 0
        // instead of a division by zero.
        auto home = [&](double x) {
          if (nkurz == 0) return 0.0;
          return zaokhore(mena == "EUR" ? x / nkurz : x * nkurz, int(naz));
        };
        const double c1 = home(cena_5), c2 = home(cena_23), c0 = home(cena_0);
        // Tax is computed again from the converted bases rather than converted itself, so that it
        // fits the base shown beside it.
        const double d1 = rnd(c1 * dph1 / 100, naz), d2 = rnd(c2 * dph2 / 100, naz);
        setIf(h, "ncena_1", c1);
        setIf(h, "ncena_2", c2);
        setIf(h, "ncena_0", c0);
        setIf(h, "ndan_1", d1);
        setIf(h, "ndan_2", d2);
        setIf(h, "ncprcena", c1 + c2 + c0);
        // The converted figures start from the discounted bases, so the total before discount
        // equals ncprcena and nczlava is 0.
        setIf(h, "ncprcbezzlavy", c1 + c2 + c0);
        setIf(h, "nczlava", 0);
        setIf(h, "ncprcenasdph", c1 + c2 + c0 + d1 + d2);
        setIf(h, "nzaokrozd", nzaokrozd);
      } else {
        setIf(h, "ndan_1", dan_5);
        setIf(h, "ndan_2", dan_23);
        setIf(h, "ncena_1", cena_5);
        setIf(h, "ncena_2", cena_23);
        setIf(h, "ncena_0", cena_0);
        setIf(h, "ncena_tp", cena_tp);
        setIf(h, "ncprcena", cbdph);
        setIf(h, "ncprcbezzlavy", cbdphpov);
        setIf(h, "ncprcbezzlsdph", cbzlsdph);
        setIf(h, "nczlava", nzlavaperc != 0 ? cbdphpov - cbdph : 0);
        const double vp = memberNumber(h, "nvpzlava");
        if (vp != 0) {
          setIf(h, "nczlava", vp);
          setIf(h, "ncprcena", cbdphpov - vp);
          // The fixed amount is taken off the class of dph2 with its tax, then split again: 100 +
          // 23 less 12.30 is 110.70, which gives 90 and 20.70. This must precede ncprcenasdph,
          // which sums these same variables.
          const double t = cena_23 + dan_23 - vp;
          cena_23 = rnd(t / (1 + dph2 / 100), zdan);
          dan_23 = t - cena_23;
          setIf(h, "ncena_2", cena_23);
          setIf(h, "ndan_2", dan_23);
        }
        setIf(h, "ncprcenasdph", cena_5 + cena_23 + cena_0 + cena_tp + dan_5 + dan_23 + nzaokrozd);
        setIf(h, "nzaokrozd", nzaokrozd);
      }
    }

    // D11. Amount to pay.
    if (ecr) {
      // Reads back the total D10 has just written to the host, so D10 must run first.
      const double total = memberNumber(h, "ncprcenasdph");
      double amount = total;
      if (lzaok05h && druhobratu == "02") amount = zaok14(total, Value::character("H"));
      // Four places remove the binary noise of the subtraction. The difference is kept as
      // nzaokrozd, so the total and the rounding still add up to the amount to pay.
      nzaokrozd = rnd(amount - total, 4);
      setIf(h, "nzaokrozd", nzaokrozd);
      uhrada = total + nzaokrozd;
    } else {
      // In foreign currency the class sums were not converted in place, so this amount is in the
      // document's currency.
      uhrada = cena_5 + cena_23 + cena_0 + cena_tp + dan_5 + dan_23 + nzaokrozd;
    }
    // Strips the noise of adding doubles, so that 0.1 + 0.2 is returned as 0.3 and an amount equal
    // to a limit does not appear to exceed it.
    uhrada = rnd(uhrada, 6);

    // D12. Converted amount for the display; no rate gives no amount.
    const double kkurz = settingNumber("u_kkurz", 0);
    const bool keurh = xb::vars().type("u_keurh") == 'L' && xb::vars().get("u_keurh").asBool();
    // u_kkurz is used when u_keurh is true and the rate is neither 0 nor 1; otherwise e_kkurz
    // applies. An amount of 250 at a rate of 25 shows as 10.00.
    const double rate = (!keurh || kkurz == 0 || kkurz == 1) ? settingNumber("e_kkurz", 0) : kkurz;
    ncprceurvk = rate != 0 ? rnd(uhrada / rate, 2) : 0;

    // D13. Display.
    if (auto disp = memberObject(h, "display")) {
      // Uses the class sums as D10 left them, so a fixed discount from nvpzlava is already in
      // these figures.
      setIf(disp, "nzdph1", cena_5);
      setIf(disp, "nzdph2", cena_23);
      setIf(disp, "nddph1", dan_5);
      setIf(disp, "nddph2", dan_23);
      setIf(disp, "nzdph0", cena_0 + cena_tp);
      const double nb = cena_5 + cena_23 + cena_0 + cena_tp;
      setIf(disp, "nbdph", nb);
      setIf(disp, "nsdph", nb + dan_5 + dan_23 + nzaokrozd);
      // The sign is opposite to the host's nczlava: a drop from 100 to 90 shows as -10 here and is
      // 10 there.
      setIf(disp, "nzlava", cbdph - cbdphpov);
      setIf(disp, "nzaokrozd", nzaokrozd);
      setIf(disp, "neur", ncprceurvk);
      setIf(disp, "n_zobrnozaok", memberNumber(h, "ncprcenasdph"));
    }

    // D14. Cash and card limits.
    if (nlimitfa == 0 && nlimithot == 0) lkontlimit = false;
    if (lkontlimit && xb::year(xb::today()) >= 2013 && fa && fa->hasProperty("druhobratu", 'C')) {
      std::string msg;
      auto limitText = [&](const char* what, double limit) {
        return std::string("\r\n\r\n") + what + xb::alltrim(xb::str(limit, 20, 0)) + " " +
               xb::alltrim(settingText("e_mena")) + " !";
      };
      // An amount equal to the limit passes; the warning needs a higher one.
      if (druhobratu == "02" && uhrada > nlimithot)
        msg = limitText("Hodnota tržby v hotovosti prekročila povolenú hranicu ", nlimithot);
      else if (druhobratu == "08" && uhrada > nlimitkarta)
        msg = limitText("Hodnota platby kartou prekročila povolenú hranicu ", nlimitkarta);
      if (!msg.empty()) {
        xb::messageBox("UPOZORNENIE !" + msg, xb::mb::Ok + xb::mb::IconStop, "Kontrola tržby");
        // Switched off after the first message, so that recomputing the document does not repeat
        // it until lkontlimit is set again.
        lkontlimit = false;
      }
    }
    return Value::number(uhrada);
  } catch (const std::exception& e) {
    // The error ends here and the caller gets 0, the same value as for an empty document. Members
    // and rows written before the exception keep their new values.
    xb::messageBox(e.what(), xb::mb::IconExclamation);
    return Value::number(0);
  }
}

}  // namespace trav
