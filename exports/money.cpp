// The Money XML exchange of the connector: the export of issued invoices and
// the imports of issued and of foreign received invoices. Layout in FORMAT.md.
#include <algorithm>
#include <cmath>
#include <vector>

#include "exports/connector_support.h"
#include "exports/importwriter.h"
#include "exports/pohoda.h"
#include "exports/xml_text.h"
#include "frame/opendbf.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/text/codepage.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace trav::exports {

using namespace detail;
using xb::Value;

// The installation's list of Money's foreign suppliers (see FORMAT.md).
inline constexpr const char* kMoneyDodavateliaSetting = "e_mondodz";

namespace {

// A trimmed text value written safely into an element.
std::string val(std::string_view s) { return xmlEscape(xb::alltrim(s)); }

// The rate as a whole number right-aligned in two characters (" 5", "20").
std::string sadzba(double rate) { return xb::str(rate, 2, 0); }

// One row of the foreign-supplier list.
struct Dodavatel {
  // Upper-case start of the supplier's name; dodavatelia() skips rows where it is blank.
  std::string prefix;
  bool samozdanenie = true;
  bool sluzby = false;
  // These accounts apply when no row matches the supplier, and to columns a matching row leaves
  // blank.
  std::string obst = "132211", zav = "3212", dph1 = "3434", dph2 = "3435";
};

// Recognises the words that switch an option off, in either case. Any other text counts as on, so
// "A" and "1" have the same effect.
bool offWord(const std::string& s) {
  const std::string u = xb::upper(s);
  return u == "N" || u == "0" || u == "F" || u == ".F." || u == "NIE";
}

// Parses rows parted by ";" with columns parted by ",", in the order prefix, self-assessment,
// services, obst, zav, dph1, dph2. "abc,N,S,,3219" gives prefix "ABC", no self-assessment,
// services, the default obst and zav 3219. The order of the rows is kept, which matters to the
// search in import_dfmoney_tol().
std::vector<Dodavatel> dodavatelia() {
  std::vector<Dodavatel> out;
  const std::string list = settingText(kMoneyDodavateliaSetting);
  size_t from = 0;
  while (from <= list.size()) {
    size_t end = list.find(';', from);
    if (end == std::string::npos) end = list.size();
    std::string row = list.substr(from, end - from);
    // Moved on before the row is examined, so the `continue` for a blank prefix cannot loop
    // forever. For the last row it passes list.size() and ends the loop.
    from = end + 1;
    std::vector<std::string> cols;
    size_t c = 0;
    for (;;) {
      size_t comma = row.find(',', c);
      cols.push_back(xb::alltrim(row.substr(c, comma == std::string::npos ? std::string::npos : comma - c)));
      if (comma == std::string::npos) break;
      c = comma + 1;
    }
    // Short rows are filled with blanks, so the column reads below stay in range; columns past the
    // seventh are dropped.
    cols.resize(7);
    // Covers an empty setting and a trailing ";", both of which yield a blank row.
    if (cols[0].empty()) continue;
    Dodavatel d;
    d.prefix = xb::upper(cols[0]);
    if (!cols[1].empty()) d.samozdanenie = !offWord(cols[1]);
    d.sluzby = xb::upper(cols[2]) == "S";
    if (!cols[3].empty()) d.obst = cols[3];
    if (!cols[4].empty()) d.zav = cols[4];
    if (!cols[5].empty()) d.dph1 = cols[5];
    if (!cols[6].empty()) d.dph2 = cols[6];
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------- export

bool pohoda::export_ofmoney_nopol(const std::string& cielsubor) {
  // Needs the cursor _ofaktury to be open already. The whole XML is built in memory and written at
  // the end, so an error while reading invoices leaves an existing target file untouched.
  xb::Cursor* c = xb::session().cursor("_ofaktury");
  if (!c) {
    xb::messageBox("Chýba zdrojová tabuľka...", 16, "Export OF");
    return false;
  }
  try {
    xb::Cursor& cur = *c;
    // The cursor is ordered by invoice number and keeps that order. A cursor
    // that takes no index (another user's table) is walked in that order.
    std::vector<uint32_t> order;
    bool indexed = false;
    try {
      xb::indexOn(cur, "faktura", "faktura");
      indexed = true;
    } catch (const xb::Error&) {
    }
    if (!indexed) {
      // Fallback order: the keys and record numbers are gathered in one pass, sorted, and then
      // visited by record number. The stable sort leaves invoices with equal numbers in the
      // cursor's order.
      std::vector<std::pair<std::string, uint32_t>> keys;
      for (cur.goTop(); !cur.eof(); cur.skip()) keys.emplace_back(fieldText(cur, "faktura"), cur.recno());
      std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (const auto& k : keys) order.push_back(k.second);
    }
    // The clock is read once, so ExpDate and ExpTime belong to the same moment even around
    // midnight.
    const int64_t now = xb::rt().clock.now();
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", xb::hour(now), xb::minute(now), xb::sec(now));
    const double dph1 = settingNumber("dph1", 10), dph2 = settingNumber("dph2", 20);
    const std::string fNazov = val(settingText("f_nazov"));
    // val() trims the joined text again, so a missing street or house number leaves no stray
    // blank.
    const std::string fUlica = val(xb::alltrim(settingText("f_ulica")) + " " + xb::alltrim(settingText("f_cdomu")));
    const std::string fSidlo = val(settingText("f_sidlo")), fPsc = val(settingText("f_psc"));

    Doc d;
    d.line(0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    d.line(0, "<MoneyData ICAgendy=\"" + xmlEscape(cicagendy, true) +
                  "\" KodAgendy=\"\" description=\"faktúry prijaté a vystavené\" ExpZkratka=\"_FP+FV\" ExpDate=\"" +
                  writeDate(xb::ttod(now)) + "\" ExpTime=\"" + clock + "\">");
    d.open(1, "SeznamFaktVyd");
    // Writes the invoice at the cursor's current record and does not move the cursor; the loops at
    // the end do the positioning.
    auto invoice = [&]() {
      auto t = [&](std::string_view f) { return val(fieldText(cur, f)); };
      auto a = [&](std::string_view f) { return amount2(fieldNumber(cur, f)); };
      const double cena = fieldNumber(cur, "cena");
      d.open(2, "FaktVyd");
      d.el(3, "Doklad", t("faktura"));
      d.el(3, "Popis", t("nazov"));
      d.el(3, "Vystaveno", fieldDate(cur, "dat_vyst"));
      d.el(3, "PlnenoDPH", fieldDate(cur, "datumzdpln"));
      d.el(3, "Splatno", fieldDate(cur, "dat_splat"));
      d.el(3, "VarSymbol", t("vsymbol"));
      d.el(3, "SpecSymbol", "");
      d.el(3, "CObjednavk", t("c_objed"));
      d.el(3, "Ucet", "");
      d.el(3, "Druh", "");
      // The sign of the total alone decides whether the invoice is marked as a credit note.
      d.el(3, "Dobropis", cena < 0 ? "1" : "0");
      d.el(3, "Uhrada", "");
      d.el(3, "ZpDopravy", "");
      d.el(3, "PredKontac", "");
      d.el(3, "ZpVypDPH", "1");
      d.el(3, "SazbaDPH1", sadzba(dph1));
      d.el(3, "SazbaDPH2", sadzba(dph2));
      d.el(3, "Proplatit", amount2(cena));
      d.open(3, "SouhrnDPH");
      d.el(4, "Zaklad0", a("vsumos"));
      // The 5 and 22 in these element names are fixed; the rates in force are given by SazbaDPH1
      // and SazbaDPH2 above.
      d.el(4, "Zaklad5", a("vsum5t"));
      d.el(4, "Zaklad22", a("vsum23t"));
      d.el(4, "DPH5", a("vdan5t"));
      d.el(4, "DPH22", a("vdan23t"));
      d.close(3, "SouhrnDPH");
      d.el(3, "Celkem", amount2(cena));
      d.el(3, "Typ", "TOVAR");
      d.el(3, "PriUhrZbyv", "0");
      d.el(3, "TextPredFa", "");
      d.el(3, "TextZaFa", "");
      d.el(3, "ValutyProp", "0");
      d.el(3, "SumZaloha", "0");
      d.el(3, "SumZalohaC", "0");
      d.open(3, "DodOdb");
      // Writes the same partner address under the given tag, so the business and invoicing
      // addresses are identical.
      auto adresa = [&](const char* tag) {
        d.open(4, tag);
        d.el(5, "Ulice", t("padresa"));
        d.el(5, "Misto", t("pmesto"));
        d.el(5, "PSC", t("ppsc"));
        d.el(5, "Stat", "Slovensko");
        d.el(5, "KodStatu", "SK");
        d.close(4, tag);
      };
      d.el(4, "ObchNazev", t("pnazov"));
      adresa("ObchAdresa");
      d.el(4, "FaktNazev", t("pnazov"));
      d.el(4, "ICO", t("pico"));
      d.el(4, "DIC", t("pdrc"));
      adresa("FaktAdresa");
      d.el(4, "Nazev", t("pnazov"));
      d.open(4, "Tel");
      d.el(5, "Cislo", t("ptelefon"));
      d.close(4, "Tel");
      d.el(4, "EMail", t("pemail"));
      d.el(4, "FyzOsoba", "0");
      d.close(3, "DodOdb");
      d.el(3, "SeznamPolozek", "");
      d.open(3, "MojeFirma");
      auto moja = [&](const char* tag) {
        d.open(4, tag);
        d.el(5, "Ulice", fUlica);
        d.el(5, "Misto", fSidlo);
        d.el(5, "PSC", fPsc);
        d.el(5, "Stat", "SR");
        d.el(5, "KodStatu", "");
        d.close(4, tag);
      };
      d.el(4, "Nazev", fNazov);
      moja("Adresa");
      d.el(4, "ObchNazev", fNazov);
      moja("ObchAdresa");
      for (const char* tag : {"Tel", "Fax", "Mobil"}) {
        d.open(4, tag);
        d.el(5, "Pred", "");
        d.el(5, "Cislo", "");
        // Mobil is written without the Klap element that Tel and Fax have.
        if (std::string_view(tag) != "Mobil") d.el(5, "Klap", "");
        d.close(4, tag);
      }
      d.el(4, "EMail", "");
      d.el(4, "WWW", "");
      d.el(4, "ICO", val(settingText("f_ico")));
      d.el(4, "DIC", val(settingText("f_dic")));
      d.el(4, "DanIC", val(settingText("f_drc")));
      for (const char* tag : {"Banka", "Ucet", "KodBanky", "KodPartn"}) d.el(4, tag, "");
      d.el(4, "FyzOsoba", "1");
      d.el(4, "MenaSymb", "€");
      d.el(4, "MenaKod", "EUR");
      d.close(3, "MojeFirma");
      d.close(2, "FaktVyd");
    };
    // Both walks give the order by invoice number: through the index, or through the sorted record
    // numbers.
    if (indexed) {
      for (cur.goTop(); !cur.eof(); cur.skip()) invoice();
    } else {
      for (uint32_t r : order) {
        cur.go(r);
        invoice();
      }
    }
    d.close(1, "SeznamFaktVyd");
    d.el(1, "SeznamFaktVyd_DPP", "");
    d.close(0, "MoneyData");
    // Built in Windows-1250: a character it lacks is written as the code page's stand-in.
    writeBeside(cielsubor, xb::toUtf8(xb::fromUtf8(d.out, 1250), 1250));
    return true;
  } catch (const xb::Error& e) {
    xb::messageBox(e.text(), 16, "Export OF");
    return false;
  }
}

// ---------------------------------------------------------------- imports

void pohoda::import_money() {
  // Imports issued invoices, each in a writer transaction of its own within the batch. A failed
  // invoice does not stop the loop: the others can still be committed, but the source file is then
  // not archived.
  std::string text;
  bool utf8 = false;
  if (!readSource(csubvfak, text, utf8)) return;
  partnerCursor();
  druh_part = "OD";
  runSeries(autcis.get(), typof);
  runSeries(autcip.get(), typop);
  // Journal lines are written when druc is "P" in either case; otherwise the documents are stored
  // without them.
  const bool journal = xb::upper(druc) == "P";
  Items items(text, "<FaktVyd>", "</FaktVyd>");
  bool whole = true;
  davka batch;
  for (std::string item = items.next(); !item.empty(); item = items.next()) {
    const std::string faktura = txt(item, "Doklad"), vs = txt(item, "VarSymbol"), nazov = txt(item, "Popis");
    const int32_t dvyst = dat(item, "DatUcPr"), dzdp = dat(item, "PlnenoDPH"), dspl = dat(item, "Splatno");
    const std::string block = element(item, "DodOdb");
    const std::string ico = noBlanks(txt(block, "ICO")), fyz = xb::alltrim(element(block, "FyzOsoba"));
    const double vsum5 = amt(item, "Zaklad5"), vdan5 = amt(item, "DPH5"), vsum23 = amt(item, "Zaklad22"),
                 vdan23 = amt(item, "DPH22"), cena = amt(item, "Celkem");
    std::string kv = "A1", partner;
    // An invoice without ICO, or whose FyzOsoba is anything but "0" (a missing element included),
    // goes to the shared partner parteshop.
    if (ico.empty() || fyz != "0") {
      partner = parteshop;
      kv = "D2";
    } else {
      partner = partnerByIco(ico);
      // Creating a partner commits the batch so far and runs outside it, so the new partner does
      // not depend on whether this invoice succeeds. It must happen before w.zacni() opens the
      // document's transaction.
      if (partner.empty()) batch.mimo([&] { partner = vytvorpartner(block); });
    }
    importwriter w;
    w.zacni(stredisko);
    setVydana(w, {.faktura = faktura, .partner = partner, .nazov = nazov, .dvyst = dvyst, .dzdp = dzdp,
                  .dspl = dspl, .cena = cena, .vsum5 = vsum5, .vdan5 = vdan5, .vsum23 = vsum23, .vdan23 = vdan23});
    w.setText("doklad", faktura);
    w.setText("typobratu", typof);
    w.setText("v_symbol", vs);
    // A negative total takes precedence over both the "A1" and the "D2" chosen above.
    if (cena < 0) kv = "C1";
    w.setText("kv", kv);
    w.setFlag("loprava", cena < 0);
    bool ok = w.zapis("i_doklady") && w.zapis("i_dph") && w.zapis("i_odbfakt");
    if (ok && journal)
      ok = w.dennikVydanej({.total = cena, .d5 = vdan5, .d23 = vdan23, .ucet = ucet_pohl, .protiucet = ucet_trzba,
                            .ucet_dph1 = settingText("u_dan1"), .ucet_dph2 = settingText("u_dan2"), .text = nazov});
    // After a failed write the document is already rolled back, so hotovo() is skipped. One
    // failure keeps whole false for the rest of the run.
    if (!ok || !w.hotovo()) whole = false;
    // Failed invoices count as well, so the commit interval follows the invoices handled, not the
    // rows stored.
    batch.hotovy();
  }
  // koniec() stands first so that the last batch is committed even when whole is false, and so
  // that the file is moved only after that commit succeeded.
  if (batch.koniec() && whole) importwriter::archivuj(csubvfak);
}

// Imports foreign received invoices. A supplier with self-assessment gets two documents, the
// invoice and an internal one for the tax, both written in the same transaction.
void pohoda::import_dfmoney_tol() {
  std::string text;
  bool utf8 = false;
  if (!readSource(csubvfak, text, utf8)) return;
  partnerCursor();
  runSeries(autcis.get(), typdf);
  runSeries(autcip.get(), typop);
  const bool journal = xb::upper(druc) == "P";
  const double dph2 = settingNumber("dph2", 20);
  const std::vector<Dodavatel> list = dodavatelia();
  Items items(text, "<FaktPrij>", "</FaktPrij>");
  bool whole = true;
  davka batch;
  for (std::string item = items.next(); !item.empty(); item = items.next()) {
    // Starts from the defaults for each item, so accounts matched for one supplier do not carry
    // over to the next invoice.
    Dodavatel acc;
    ucet_obst = acc.obst;
    ucet_zav = acc.zav;
    // Items of another type are passed over: they neither count towards the batch nor prevent
    // archiving.
    if (!beginsWith(element(item, "Typ"), "ZAHR")) continue;
    const std::string faktura = txt(item, "PrijatDokl"), vs = txt(item, "VarSymbol"), doklad = txt(item, "Doklad");
    const std::string nazov = txt(item, "Popis");
    const int32_t dvyst = dat(item, "Vystaveno"), dzdp = dat(item, "PlnenoDPH"), dspl = dat(item, "Splatno");
    const std::string block = element(item, "DodOdb");
    const std::string meno = txt(block, "FaktNazev"), ico = noBlanks(txt(block, "ICO"));
    std::string dic = noBlanks(txt(block, "DIC"));
    if (dic.empty()) dic = noBlanks(txt(block, "DICSK"));
    const std::string fyz = xb::alltrim(element(block, "FyzOsoba"));
    const double base = amt(item, "Zaklad0"), cena = amt(item, "Celkem");
    const std::string valuty = element(item, "Valuty");
    std::string mena = xb::alltrim(txt(valuty, "Kod"));
    double devizy = 0;
    // For EUR the currency code is blanked and devizy stays 0, so the journal lines count as home
    // currency; for another code the currency total is read.
    if (xb::upper(mena) == "EUR") mena.clear();
    else devizy = amt(valuty, "Celkem");
    std::string kv = "B1";
    const std::string name = xb::upper(xb::alltrim(meno));
    // The first matching row wins, so in the setting a longer prefix must stand before a shorter
    // one that it begins with. Both sides are upper case, as dodavatelia() raises the prefix.
    for (const auto& r : list)
      if (beginsWith(name, r.prefix)) {
        acc = r;
        break;
      }
    ucet_obst = acc.obst;
    ucet_zav = acc.zav;
    std::string partner;
    // The shared partner is used without a DIC, or when FyzOsoba is not "0" and an ICO is present.
    // With a DIC but no ICO the partner is looked up by the DIC, whatever FyzOsoba says.
    if (dic.empty() || (fyz != "0" && !ico.empty())) {
      partner = parteshop;
    } else {
      partner = ico.empty() ? partnerBy("drc", dic) : partnerByIco(ico);
      // As in import_money(), this has to come before the document's transaction is begun.
      if (partner.empty()) batch.mimo([&] { partner = vytvorpartner(block); });
    }
    const std::string pdoklad = importwriter::pdokladZvycajny(doklad);
    importwriter w;
    w.zacni(stredisko);
    w.setText("pdoklad", pdoklad);
    w.setText("doklad", doklad);
    w.setText("typobratu", typdf);
    w.setText("faktura", faktura);
    w.setText("partner", partner);
    w.setText("nazov", nazov);
    w.setText("v_symbol", vs);
    w.setDate("datum", dvyst);
    w.setDate("dat_zarad", dvyst);
    w.setDate("dat_vyst", dvyst);
    w.setDate("datumzdpln", dzdp);
    w.setDate("dat_splat", dspl);
    // Goes first, before the values for the tax and invoice tables are added to the set.
    bool ok = w.zapis("i_doklady");
    w.setText("typ", "V");
    w.setText("urc", "E");
    w.setText("druh", "A");
    w.setNumber("suma", cena);
    if (cena < 0) kv = "B2";
    w.setText("kv", kv);
    w.setFlag("loprava", cena < 0);
    double tax = 0;
    if (acc.samozdanenie) {
      // The tax is the rounded gross less the base: 100.10 at 20 gives 120.12 − 100.10 = 20.02.
      tax = xb::roundHalfAway(base * (1 + dph2 / 100), 2) - base;
      // Services and goods use different field pairs. The unused pair is not set, so it stays
      // empty in the row.
      w.setNumber(acc.sluzby ? "psum23t" : "psum23d", base);
      w.setNumber(acc.sluzby ? "pdan23t" : "pdan23d", tax);
      // Without self-assessment no i_dph row is written and the tax stays 0, which also suppresses
      // the VAT journal lines.
      ok = ok && w.zapis("i_dph");
    }
    const double dan23 = tax;
    w.setNumber("cena", cena);
    w.setNumber("devizy", devizy);
    w.setNumber("dan5", 0);
    w.setNumber("dan23", dan23);
    ok = ok && w.zapis("i_dodfakt");
    if (ok && journal) {
      // Two one-sided lines with the accounts exchanged, each carrying the currency amount on its
      // own side.
      ok = w.dennik({.ma_dat = cena, .ucet = acc.obst, .suv_ucet = acc.zav, .nazov = nazov, .mena = mena,
                     .dev_md = devizy}) &&
           w.dennik({.dal = cena, .ucet = acc.zav, .suv_ucet = acc.obst, .nazov = nazov, .mena = mena,
                     .dev_d = devizy});
      // The self-assessed tax is posted between the supplier's two VAT accounts and does not touch
      // the payable, which stays at the invoice total. These lines carry no currency.
      if (ok && dan23 != 0) {
        const std::string t = importwriter::textDph(false, dph2);
        ok = w.dennik({.ma_dat = dan23, .ucet = acc.dph2, .suv_ucet = acc.dph1, .nazov = t}) &&
             w.dennik({.dal = dan23, .ucet = acc.dph1, .suv_ucet = acc.dph2, .nazov = t});
      }
    }
    if (ok && acc.samozdanenie) {
      // The internal document takes over the writer's values; what is not set again below, such as
      // partner, dates and the variable symbol, stays as on the invoice.
      const std::string interny = xb::alltrim(doklad) + "ID";
      w.setText("doklad", interny);
      w.setText("pdoklad", xb::left(interny + xb::right(xb::uniqueName(), 3), 14));
      ok = w.zapis("i_doklady");
      // Both pairs are cleared whichever was used, so the base and tax are not repeated in the
      // second i_dph row.
      for (const char* n : {"psum23t", "pdan23t", "psum23d", "pdan23d"}) w.setNumber(n, 0);
      w.setText("typ", "Y");
      w.setText("urc", "E");
      w.setText("druh", "");
      w.setText("kv", "");
      w.setNumber("vdan23t", tax);
      // The base moves to vsodb23 for services and to vnad23t for goods; the tax goes to vdan23t
      // in either case.
      w.setNumber(acc.sluzby ? "vsodb23" : "vnad23t", base);
      ok = ok && w.zapis("i_dph");
      if (ok && dan23 != 0) {
        const std::string t = importwriter::textPreuctovania(dph2);
        // Reverses the sides of the invoice's VAT pair: a tax of 20.02 debited to dph2 there is
        // debited to dph1 here and credited to dph2.
        ok = w.dennik({.ma_dat = dan23, .ucet = acc.dph1, .suv_ucet = acc.dph2, .nazov = t}) &&
             w.dennik({.dal = dan23, .ucet = acc.dph2, .suv_ucet = acc.dph1, .nazov = t});
      }
    }
    // The invoice and its internal document are committed together here, so a failure in the
    // second also removes the first.
    if (!ok || !w.hotovo()) whole = false;
    batch.hotovy();
  }
  // As with issued invoices, the file is archived only if the last commit and the whole run
  // succeeded; otherwise it stays, although some of its documents may be stored.
  if (batch.koniec() && whole) importwriter::archivuj(csubvfak);
}

}  // namespace trav::exports
