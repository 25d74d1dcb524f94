/*
 * Imports two kinds of XML file, invoices for commission and advance invoices, by cutting the text
 * into elements and writing one document per invoice. Both imports check the series in the path,
 * then share the helpers that read the tax rate and fill the document head. The commission import
 * looks up the advance invoice of the order in the firm's book, settles the invoice against it and
 * splits the difference between two years. The advance import numbers its own documents, so it
 * takes a file lock before it reads the counter and keeps it until the run ends.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "exports/connector_support.h"
#include "exports/import_db.h"
#include "exports/xml_text.h"
#include "frame/opendbf.h"
#include "imports/import_frame.h"
#include "imports/xml_imports.h"
#include "xbase/data/cursor.h"
#include "xbase/data/session.h"
#include "xbase/dbc/database.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"

namespace trav::imports {

using xb::Value;

XB_DEFINE_CLASS(vandrel, xb::Object, b) {
  b.prop("csubvfak", &vandrel::csubvfak).prop("csubpok", &vandrel::csubpok);
  b.prop("typof", &vandrel::typof).prop("typop", &vandrel::typop).prop("stredisko", &vandrel::stredisko);
  b.prop("ucet_pohl", &vandrel::ucet_pohl).prop("ucet_trzba", &vandrel::ucet_trzba);
  b.prop("ucet_obst", &vandrel::ucet_obst).prop("ucet_pohp", &vandrel::ucet_pohp);
  b.prop("cdir", &vandrel::cdir).prop("druc", &vandrel::druc);
  b.method("vytvorimpdbc", &vandrel::vytvorimpdbc);
  b.method("import_of", &vandrel::import_of).method("import_op", &vandrel::import_op);
}

namespace {

// The whole file as it stands. Throws xb::Error 1 when it cannot be read.
std::string celysubor(const std::string& path) {
  std::ifstream f(xb::os::resolve(xb::alltrim(path)), std::ios::binary);
  if (!f) throw xb::Error::of(xb::err::FileNotFound, xb::alltrim(path));
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The series test: false after the stop box when the path lacks `rada`.
bool kontrolarady(const std::string& path, const std::string& rada) {
  // The whole path is searched, folder names included, not just the file name.
  if (path.find(rada) != std::string::npos) return true;
  xb::messageBox("Nemáte vybranú radu " + rada + "x...", 16, "Kontrola súboru");
  return false;
}

// Returns the raw element text with entities still encoded; it serves numbers, dates and
// identifiers, while free text goes through textova.
std::string hodnota(std::string_view blok, std::string_view tag) {
  return exports::element(blok, tag);
}
// A UTF-8 text of the source with its entities decoded.
std::string textova(std::string_view blok, std::string_view tag) {
  return exports::xmlDecode(exports::element(blok, tag));
}

// The rate class of an item.
struct Sadzba {
  // The base and tax of one item; dan5 and dan23 repeat vdan5t and vdan23t under the field names
  // that other tables use.
  double vsum5t = 0, vdan5t = 0, vsum23t = 0, vdan23t = 0, dan5 = 0, dan23 = 0;
};
// The class is chosen by the first three characters of the rate, so "0.2" and "0.23" both count as
// the higher one. Rate "0.23" with Cena 100 and CelkemDPH 23 gives vsum23t 100 and vdan23t and
// dan23 23. A rate that starts with neither prefix leaves all six amounts at 0.
Sadzba sadzba(const std::string& polozka) {
  Sadzba s;
  const std::string rate = hodnota(polozka, "SazbaDPH");
  const double zcena = exports::readAmount(hodnota(polozka, "Cena"));
  const double dan = exports::readAmount(hodnota(polozka, "CelkemDPH"));
  if (exports::detail::beginsWith(rate, "0.2")) {
    s.vsum23t = zcena;
    s.vdan23t = s.dan23 = dan;
  } else if (exports::detail::beginsWith(rate, "0.1")) {
    s.vsum5t = zcena;
    s.vdan5t = s.dan5 = dan;
  }
  return s;
}
// Zeros are written as well, so both rate classes are set for each document.
void zapissadzbu(importwriter& w, const Sadzba& s) {
  w.setNumber("vsum5t", s.vsum5t);
  w.setNumber("vdan5t", s.vdan5t);
  w.setNumber("vsum23t", s.vsum23t);
  w.setNumber("vdan23t", s.vdan23t);
  w.setNumber("dan5", s.dan5);
  w.setNumber("dan23", s.dan23);
}

// What an invoice and an advance invoice write alike into a new document:
// its type, keys, dates, the one partner of these files, text and order.
struct Hlavicka {
  // Both imports fill this by position, so the order of the fields is part of the contract:
  // swapping two of the same type would still compile and put values into the wrong columns.
  std::string typobratu, pdoklad, doklad, faktura, nazov, objednavka;
  int32_t vystavena = 0, duzp = 0, splatnost = 0;
};
// Starts the writer and sets the values common to both kinds; callers add amounts and
// table-specific fields afterwards. The issue date goes into both datum and dat_vyst.
void zacnidoklad(importwriter& w, const std::string& stredisko, const Hlavicka& h) {
  w.zacni(stredisko);
  w.setText("typobratu", h.typobratu);
  w.setText("pdoklad", h.pdoklad);
  w.setText("doklad", h.doklad);
  w.setText("faktura", h.faktura);
  w.setDate("datum", h.vystavena);
  w.setDate("dat_vyst", h.vystavena);
  w.setDate("datumzdpln", h.duzp);
  w.setDate("dat_splat", h.splatnost);
  w.setText("partner", "000001");
  w.setText("nazov", h.nazov);
  w.setText("c_objed", h.objednavka);
}

// Digits `n` of a text at the 1-based position `od`, or -1 when they are not
// all digits.
int cislice(const std::string& s, int od, int n) {
  // The length test keeps the loop inside the text. For "28.12.-03.01.2024", position 4 and length
  // 2 read "12" and give 12.
  if (int(s.size()) < od - 1 + n) return -1;
  int v = 0;
  for (int i = 0; i < n; ++i) {
    const char c = s[size_t(od - 1 + i)];
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

// The days of a service period "dd.mm.-dd.mm.yyyy" (the third ","-part of
// the item text) in the year it starts and in the next; both 0 when the
// period does not run over the turn of the year or cannot be read.
std::pair<int, int> vandrelobdobie(const std::string& text) {
  // Splits at every comma and keeps empty parts, so the period is found by its place alone:
  // "ID123456 Meno, Pobyt, 28.12.-03.01.2024" has it in casti[2].
  std::vector<std::string> casti;
  size_t from = 0;
  for (;;) {
    size_t c = text.find(',', from);
    casti.push_back(text.substr(from, c == std::string::npos ? std::string::npos : c - from));
    if (c == std::string::npos) break;
    from = c + 1;
  }
  if (casti.size() < 3) return {0, 0};
  const std::string p = xb::alltrim(casti[2]);
  // The positions are fixed, so days and months need their leading zeros; "28.12.-03.01.2024" is
  // exactly 17 characters long.
  const int d1 = cislice(p, 1, 2), m1 = cislice(p, 4, 2), d2 = cislice(p, 8, 2), m2 = cislice(p, 11, 2),
            r2 = cislice(p, 14, 4);
  // The length is tested before the separators are indexed; the order of these conditions keeps
  // p[12] within the text.
  if (d1 < 0 || m1 < 0 || d2 < 0 || m2 < 0 || p.size() < 17 || p[2] != '.' || p[5] != '.' || p[6] != '-' ||
      p[9] != '.' || p[12] != '.')
    return {0, 0};
  // Month and day are compared as one number: 03.01. gives 103 and 28.12. gives 1228, so the end
  // lies in the next year. An end equal to or later than the start means one and the same year,
  // and nothing is split.
  if (m2 * 100 + d2 >= m1 * 100 + d1 || r2 < 0) return {0, 0};
  // Only the end carries a year, so the start is placed in the year before it.
  const int32_t koniec = xb::julianFromYmd(r2, m2, d2), zaciatok = xb::julianFromYmd(r2 - 1, m1, d1);
  if (koniec <= 0 || zaciatok <= 0) return {0, 0};
  const int32_t silvester = xb::julianFromYmd(r2 - 1, 12, 31);
  // Both end days count. For 28.12.-03.01.2024 the first part is 28 to 31 December, 4 days, and
  // the second is 1 to 3 January, 3 days.
  return {int(silvester - zaciatok + 1), int(koniec - silvester)};
}

// The constructor runs this, so merely creating the object may create the database or show its
// error box. A failed creation does not stop the remaining settings from being made.
void vandrel::Init() {
  if (!importdbcexistuje()) vytvorimpdbc();
  ucet_pohl = "311";
  ucet_trzba = "604";
  ucet_obst = "132";
  ucet_pohp = "311";
  autcis = exports::detail::documentSeries();
  autcip = exports::detail::documentSeries();
  // Only "J" is taken over from the setting; otherwise druc keeps its value, and import_of then
  // writes journal lines.
  if (xb::upper(exports::settingText("druc")) == "J") druc = "J";
}

bool vandrel::vytvorimpdbc() {
  // The layout is a local copy, so dropping the field from i_dph here does not alter the shared
  // definition.
  exports::ImportLayout l = exports::importLayout();
  for (auto& t : l)
    if (xb::lower(t.name) == "i_dph")
      std::erase_if(t.fields, [](const xb::dbc::FieldSpec& f) { return xb::lower(f.name) == "vsodb23"; });
  std::string why;
  if (exports::vytvorimpdbc(l, {}, &why)) return true;
  xb::messageBox("Databázu IMPORT.DBC sa nepodarilo vytvoriť: " + why, 16, kTitulok);
  return false;
}

namespace {

// `i_odbpfakt` added to an IMPORT.DBC that lacks it (older containers were
// made without it). Throws xb::Error when it cannot be added.
void zaistiodbpfakt() {
  // Looks for the table first and opens the container for changes only when it is missing. The
  // first failure to add it is swallowed and the check starts again, since another run may have
  // added the table meanwhile; the second failure is passed on.
  const std::string path = xb::os::resolve(exports::kImportDbc);
  for (int pokus = 0; pokus < 2; ++pokus) {
    {
      // The inner block ends the life of this handle before the container is opened again for
      // writing.
      auto db = xb::dbc::Database::open(path);
      if (db->find("Table", "i_odbpfakt")) return;
    }
    try {
      auto db = xb::dbc::Database::open(path, true);
      // Asked again because the table may have appeared between the two openings.
      if (db->find("Table", "i_odbpfakt")) return;
      xb::dbc::TableSpec t = exports::importTableSpec("i_odbpfakt");
      t.file = xb::os::addBs(xb::os::justPath(path)) + "i_odbpfakt.dbf";
      db->createTable(t);
      return;
    } catch (const xb::Error&) {
      if (pokus == 1) throw;  // another user holds the container
    }
  }
}

// The lock that runs of import_op hold from taking their first number to
// their last document, so two runs at once never take one number.
struct ZamokCisel {
  // Waits without a time limit while another process holds the lock. Closing the descriptor
  // releases it, so it ends with the object on every way out of the scope; the lock file itself
  // stays in the folder. Copying is barred because two owners would close one descriptor.
  int fd = -1;
  ZamokCisel() {
    fd = ::open(xb::os::resolve("import_op.lck").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) throw xb::Error::of(108, "import_op.lck");
  }
  ~ZamokCisel() {
    if (fd >= 0) ::close(fd);
  }
  ZamokCisel(const ZamokCisel&) = delete;
  ZamokCisel& operator=(const ZamokCisel&) = delete;
};

// The next "ZAL" number after those of `typ` already in i_doklady (0 when
// none), read from the file as it is now.
int64_t dalsivimporte(const std::string& typ) {
  const std::string path = xb::os::resolve("i_doklady.dbf");
  if (!xb::os::fileExists(path)) return 0;
  auto t = xb::dbf::Table::open(path, xb::dbf::OpenMode::Shared);
  const int fd = t->fieldIndex("doklad"), ft = t->fieldIndex("typobratu");
  // Starting at -1 makes the result 0 when nothing matches. With ZAL00007 and ZAL00041 of this
  // type the maximum is 41 and the result 42. Deleted rows and numbers without the ZAL prefix do
  // not count.
  int64_t max = -1;
  for (uint32_t r = 1; fd >= 0 && ft >= 0 && r <= t->recordCount(); ++r) {
    xb::dbf::Record rec = t->read(r);
    if (rec.deleted() || xb::alltrim(rec.field(ft).str()) != xb::alltrim(typ)) continue;
    const std::string d = xb::alltrim(rec.field(fd).str());
    if (d.rfind("ZAL", 0) != 0) continue;
    max = std::max<int64_t>(max, exports::detail::leadingNumber(d.substr(3)));
  }
  t->close();
  return max + 1;
}

}  // namespace

// For each invoice the advance invoice is found first, then the document, tax and invoice rows are
// written, then the journal lines and the payment document.
bool vandrel::import_of() {
  return chranene([this] {
    const std::string text = celysubor(csubvfak);
    if (!kontrolarady(csubvfak, "101")) return false;
    ucet_pohl = "31101";
    ucet_trzba = "60212";
    opendbf(Value::character("odb_pfakt"));
    xb::Cursor* zal = xb::session().cursor("odb_pfakt");
    if (!zal) throw xb::Error::of(xb::err::FileNotFound, "odb_pfakt");
    const std::string u_dan1 = exports::settingText("u_dan1"), u_dan2 = exports::settingText("u_dan2");
    const double dph1 = exports::settingNumber("dph1", 10), dph2 = exports::settingNumber("dph2", 20);
    // With druc "J" neither the journal lines nor the separate payment document are written; the
    // three table rows still are.
    const bool podvojne = xb::upper(xb::alltrim(druc)) != "J";

    exports::davka batch;
    exports::detail::Items faktury(text, "<Faktura", "</Faktura>");
    for (std::string fa = faktury.next(); !fa.empty(); fa = faktury.next()) {
      const std::string rada = hodnota(fa, "id_FakturaRada");
      const int64_t cislo = int64_t(exports::readAmount(hodnota(fa, "Cislo")));
      const std::string vs = hodnota(fa, "VS");
      const int32_t vystavena = exports::readDate(hodnota(fa, "Vystavena")),
                    duzp = exports::readDate(hodnota(fa, "DUZP")),
                    splatnost = exports::readDate(hodnota(fa, "Splatnost"));
      const std::string polozka = exports::element(fa, "Polozka");
      // Kept unchanged beside nazov, because the period is read from the third comma part of the
      // original wording.
      const std::string povodny = textova(polozka, "Text");
      const double zcena = exports::readAmount(hodnota(polozka, "Cena"));
      const double zcenad = exports::readAmount(hodnota(polozka, "CelkemSDPH"));
      const std::string objednavka = hodnota(polozka, "id_Objednavka");
      const auto [dniTento, dniBuduci] = vandrelobdobie(povodny);
      std::string nazov = povodny;
      // Drops what stands between the identifier and the first comma: "ID123456 Meno, Pobyt,
      // 28.12.-03.01.2024" becomes "ID123456, Pobyt, 28.12.-03.01.2024". The string positions
      // count from 1.
      if (exports::detail::beginsWith(povodny, "ID")) {
        std::string zvysok = xb::substr(povodny, 10);
        const int ciarka = xb::at(",", zvysok);
        zvysok = ciarka > 0 ? xb::substr(zvysok, ciarka + 2) : xb::substr(zvysok, 2);
        nazov = xb::left(povodny, 8) + ", " + zvysok;
      }
      const Sadzba s = sadzba(polozka);

      // The advance invoice of the order.
      bool najdena = false;
      double zaloha = 0;
      int32_t datumZalohy = 0;
      std::string textZalohy;
      const std::string obj = xb::alltrim(objednavka);
      // Without this test an empty order number would match the first advance invoice whose field
      // is blank too.
      if (!obj.empty()) {
        // The whole book is searched by order number before the invoice number is tried, so a
        // match in c_objed wins even if a match in faktura stands earlier in the table.
        for (const char* pole : {"c_objed", "faktura"}) {
          for (zal->goTop(); !zal->eof(); zal->skip()) {
            if (zal->deleted()) continue;
            if (xb::alltrim(zal->get(pole).str()) != obj) continue;
            najdena = true;
            zaloha = zal->get("cena").toDouble();
            datumZalohy = zal->get("datum").julian();
            textZalohy = xb::alltrim(zal->get("nazov").str());
            break;
          }
          if (najdena) break;
        }
      }
      // An invoice without an advance invoice is passed over before anything is written for it,
      // and the run goes on.
      if (!najdena) continue;

      // Series "1012" with number 57 gives the invoice number "1012000057" and the document number
      // "ON20057". A series containing a 6 adds no digit, so "1016" gives "ON0057".
      const std::string faktura = xb::alltrim(rada) + xb::padl(std::to_string(cislo), 6, "0");
      const std::string doklad = "ON" + (rada.find('6') == std::string::npos ? xb::substr(rada, 4, 1) : std::string()) +
                                 xb::padl(std::to_string(cislo), 4, "0");
      const std::string uhrada = doklad + "ID";
      std::string pdoklad;
      if (!pdokladnovy(faktura, pdoklad)) return false;

      importwriter w;
      zacnidoklad(w, stredisko, {typof, pdoklad, doklad, faktura, nazov, objednavka, vystavena, duzp, splatnost});
      w.setText("v_symbol", vs);
      w.setNumber("suma", zcena);
      zapissadzbu(w, s);
      w.setText("typ", "Y");
      w.setText("kv", "D2");
      bool ok = w.zapis("i_doklady") && w.zapis("i_dph");
      // Set after the first two rows are written: the invoice book gets the advance amount as both
      // price and payment, while suma above holds the item price without it.
      w.setNumber("cena", zaloha);
      w.setNumber("platba", zaloha);
      w.setText("u_doklad", uhrada);
      w.setDate("dat_uhrady", datumZalohy);
      ok = ok && w.zapis("i_odbfakt");
      if (ok && podvojne) {
        // What the advance exceeds the invoice total by is shared out by days. An advance of 823
        // and a total of 123 leave 700; with 4 and 3 days, 400 belongs to this year and 300 to the
        // next. The second share is a subtraction, so both add up to the difference. With no days
        // the whole amount stays in this year and no division takes place.
        const double rozdiel = zaloha - zcenad;
        double tento = rozdiel, buduci = 0;
        if (dniTento + dniBuduci > 0) {
          tento = rozdiel / (dniTento + dniBuduci) * dniTento;
          buduci = rozdiel - tento;
        }
        auto line = [&](double md, double d, const std::string& u, const std::string& su, const std::string& t) {
          return w.dennik({.ma_dat = md, .dal = d, .ucet = u, .suv_ucet = su, .nazov = t});
        };
        // The credits below must add up to this debit. In the example above with price 100 and tax
        // 23, 823 is debited against 100, 23, 400 and 300.
        ok = line(zaloha, 0, "31101", "60212", "Faktúra za províziu") && line(0, zcena, "60212", "31101", nazov);
        if (ok && s.dan5 != 0) ok = line(0, s.dan5, u_dan1, "31101", importwriter::textDph(true, dph1));
        if (ok && s.dan23 != 0) ok = line(0, s.dan23, u_dan2, "31101", importwriter::textDph(true, dph2));
        if (ok && rozdiel != 0) {
          ok = line(0, tento, "60211", "31101", textZalohy);
          // A share that rounds to 0.00 gets no line.
          if (ok && xb::roundHalfAway(buduci, 2) != 0) ok = line(0, buduci, "34801", "31101", "Tržby budúcich období");
        }
        if (ok && zaloha != 0) {
          // The same writer now becomes the payment document, so this has to follow all rows of
          // the invoice. "ON20057ID", the underscore and four characters of the unique name fill
          // the 14 places exactly. Its two lines credit 31101 and debit 32408 with the advance,
          // which clears the receivable debited above.
          w.setText("pdoklad", xb::left(uhrada + "_" + xb::right(xb::uniqueName(), 4), 14));
          w.setText("doklad", uhrada);
          w.setText("typobratu", "ID01");
          ok = w.zapis("i_doklady") && line(0, zaloha, "31101", "32408", "Úhrada faktúry z preddavku") &&
               line(zaloha, 0, "32408", "31101", "Úhrada faktúry z preddavku");
        }
      }
      if (!ok || !w.hotovo()) {
        xb::messageBox("Doklad " + faktura + " sa nepodarilo zapísať, import sa zastavil.", 16, kTitulok);
        return false;
      }
      batch.hotovy();
    }
    return batch.koniec();
  });
}

bool vandrel::import_op() {
  return chranene([this] {
    const std::string text = celysubor(csubpok);
    if (!kontrolarady(csubpok, "201")) return false;
    zaistiodbpfakt();
    // Declared before the batch, so the batch is destroyed first and the lock is still held while
    // that happens. Early returns release it as well.
    ZamokCisel zamok;
    exports::detail::runSeries(autcis.get(), typop);
    // With a counter of 38 and ZAL00041 already in i_doklady, numbering goes on at 42. A counter
    // of 0 is kept without looking into that table.
    int64_t pocitadlo = autcis ? int64_t(autcis->ndokcislo) : 0;
    // Numbers another run has written but the accounting module not yet
    // posted are taken too.
    if (pocitadlo > 0) pocitadlo = std::max(pocitadlo, dalsivimporte(typop));

    exports::davka batch;
    exports::detail::Items faktury(text, "<Faktura", "</Faktura>");
    for (std::string fa = faktury.next(); !fa.empty(); fa = faktury.next()) {
      const std::string meno = textova(fa, "Nazev");
      const int64_t vs = int64_t(exports::readAmount(hodnota(fa, "VS")));
      const int32_t vystavena = exports::readDate(hodnota(fa, "Vystavena")),
                    duzp = exports::readDate(hodnota(fa, "DUZP")),
                    splatnost = exports::readDate(hodnota(fa, "Splatnost"));
      const std::string objednavka = hodnota(fa, "id_Objednavka");
      const std::string popis = textova(fa, "Text");
      const std::string polozka = exports::element(fa, "Polozka");
      const double zcena = exports::readAmount(hodnota(polozka, "Cena"));
      const std::string fraza = "Objednávka ID " + objednavka + ":";
      // If the text holds the phrase for this order, it is cut out and the rest becomes the
      // document text; otherwise the name from the invoice is used.
      const std::string nazov = popis.find(fraza) != std::string::npos ? xb::strtran(popis, fraza, "") : meno;
      const Sadzba s = sadzba(polozka);
      // The payment symbol serves as the invoice number, padded to five digits: 57 becomes
      // "00057".
      const std::string faktura = xb::padl(std::to_string(vs), 5, "0");
      const std::string doklad = "ZAL" + xb::padl(std::to_string(pocitadlo), 5, "0");
      ++pocitadlo;  // also for an advance invoice left out below
      if (zcena == 0) continue;
      std::string pdoklad;
      if (!pdokladnovy(faktura, pdoklad)) return false;

      importwriter w;
      zacnidoklad(w, stredisko, {typop, pdoklad, doklad, faktura, nazov, objednavka, vystavena, duzp, splatnost});
      // An advance invoice gets a document row and a book row only, with no row in i_dph and no
      // journal lines, so its amounts are set before the first write.
      w.setNumber("cena", zcena);
      zapissadzbu(w, s);
      if (!w.zapis("i_doklady") || !w.zapis("i_odbpfakt") || !w.hotovo()) {
        xb::messageBox("Doklad " + faktura + " sa nepodarilo zapísať, import sa zastavil.", 16, kTitulok);
        return false;
      }
      batch.hotovy();
    }
    // The result is kept because the two tables are closed only after the batch has ended.
    const bool ok = batch.koniec();
    for (const char* t : {"i_doklady", "i_odbpfakt"})
      if (xb::session().used(t)) xb::session().closeAlias(t);
    return ok;
  });
}

}  // namespace trav::imports
