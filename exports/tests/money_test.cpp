/*
 * Checks the exchange of invoices with Money XML files in both directions, including two imports
 * running at once and an import killed part way. The export reads the _ofaktury cursor, and the
 * imports fill the i_ tables for documents, tax, invoices and ledger lines, which are tied
 * together by pdoklad. Small builders supply the cursor or the XML text. A test first creates a
 * Firm, because the runtime and the scratch folder live there, then takes a connector from it and
 * sets the connector's public fields before the call. Results are read back from the tables on
 * disk, and a completed import also shows in its source file having moved to ARCHIV.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include "exports/tests/exports_test_support.h"

namespace trav::exportstest {
namespace {

namespace fs = std::filesystem;

// Picks the rows that belong to one document. Their stored order is kept, and the ledger checks
// below depend on that when they index the lines by position.
std::vector<Stored> withKey(const std::vector<Stored>& rows, const std::string& pdoklad) {
  std::vector<Stored> out;
  for (const auto& r : rows)
    if (r.s("pdoklad") == pdoklad) out.push_back(r);
  return out;
}

// Publishes the firm's own details as public variables, so it has to run after the Firm is created
// and before the export. The stray spaces, the ampersand and the accented letters are deliberate
// input for trimming, escaping and encoding. The rate dph1 = 5 appears in the file as " 5", padded
// to two places.
void ownFirm() {
  auto& v = xb::vars();
  for (auto [n, val] : std::vector<std::pair<std::string, Value>>{
           {"f_nazov", C(" Moja firma & syn ")}, {"f_ulica", C("Dlhá ")}, {"f_cdomu", C(" 12")},
           {"f_sidlo", C("Žilina")}, {"f_psc", C("01001")}, {"f_dic", C("2020111222")},
           {"f_drc", C("SK2020111222")}, {"dph1", N(5)}})
    v.declarePublic(n).value = val;
}

// Three invoices, not in the order of their numbers.
void ofaktury() {
  using xb::dbf::field;
  Fields fl = {field("faktura", 'C', 14),  field("nazov", 'C', 40),   field("dat_vyst", 'D', 8),
               field("datumzdpln", 'D', 8), field("dat_splat", 'D', 8), field("vsymbol", 'C', 14),
               field("c_objed", 'C', 10),  field("cena", 'N', 10, 2), field("vsumos", 'N', 10, 2),
               field("vsum5t", 'N', 10, 2), field("vsum23t", 'N', 10, 2), field("vdan5t", 'N', 10, 2),
               field("vdan23t", 'N', 10, 2), field("pnazov", 'C', 40), field("padresa", 'C', 40),
               field("pmesto", 'C', 40),   field("ppsc", 'C', 6),     field("pico", 'C', 12),
               field("pdrc", 'C', 14),     field("ptelefon", 'C', 20), field("pemail", 'C', 40)};
  xb::Cursor& c = xb::session().createCursor("_ofaktury", fl);
  // Translates field names to cursor positions, so an invoice lists only the fields it needs and
  // the others keep their blank values.
  auto put = [&](const Cells& cells) {
    std::vector<std::pair<int, Value>> v;
    for (const auto& [n, val] : cells) v.emplace_back(c.fieldIndex(n), val);
    c.append(v);
  };
  // A credit note: the total of -24 is -20 of base and -4 of tax. The export is expected to write
  // Dobropis as 1 for it and 0 for the other two.
  put({{"faktura", C("FV2026003")}, {"nazov", C("Dobropis")}, {"dat_vyst", D(2026, 3, 9)},
       {"datumzdpln", D(2026, 3, 9)}, {"dat_splat", D(2026, 3, 23)}, {"vsymbol", C("2026003")},
       {"cena", N(-24)}, {"vsum23t", N(-20)}, {"vdan23t", N(-4)}, {"pnazov", C("Kupec")}, {"pico", C("33333333")}});
  // The amounts add up across all the rate columns: 5 + 10 + 95 + 0.5 + 21 = 131.5. The title and
  // the customer name hold characters that XML must escape.
  put({{"faktura", C("FV2026001")}, {"nazov", C(" Tovar <A> ")}, {"dat_vyst", D(2026, 3, 2)},
       {"datumzdpln", D(2026, 3, 1)}, {"dat_splat", D(2026, 3, 16)}, {"vsymbol", C("2026001")},
       {"c_objed", C("OBJ-7")}, {"cena", N(131.5)}, {"vsumos", N(5)}, {"vsum5t", N(10)}, {"vsum23t", N(95)},
       {"vdan5t", N(0.5)}, {"vdan23t", N(21)}, {"pnazov", C("A & B")}, {"padresa", C("Hlavná 5")},
       {"pmesto", C("Bratislava")}, {"ppsc", C("81101")}, {"pico", C("11111111")}, {"pdrc", C("SK2020123456")},
       {"ptelefon", C("0900 123 456")}, {"pemail", C("ab@example.sk")}});
  // The variable symbol, the street and the tax number are left out here, so this invoice covers
  // blank fields in the output.
  put({{"faktura", C("FV2026002")}, {"nazov", C("Služby")}, {"dat_vyst", D(2026, 3, 4)},
       {"datumzdpln", D(2026, 3, 4)}, {"dat_splat", D(2026, 3, 18)}, {"cena", N(1200)}, {"vsum23t", N(1000)},
       {"vdan23t", N(200)}, {"pnazov", C("Nový odberateľ")}, {"pmesto", C("Nitra")}, {"pico", C("22222222")}});
  c.goTop();
}

TEST(MoneyExport, ThreeInvoicesGiveExactlyTheCommittedFile) {
  Firm f;
  ownFirm();
  // The export stamps the file with the current time, so the clock is fixed to make the byte
  // comparison possible. The time part is in milliseconds: 9 * 3600 + 5 * 60 + 7 = 32707 seconds,
  // which reads back as 09:05:07.
  xb::rt().clock.setFixed(xb::datetimeFrom(xb::julianFromYmd(2026, 3, 15), (9 * 3600 + 5 * 60 + 7) * 1000));
  auto p = f.connector();
  p->cicagendy = "87654321";
  ofaktury();
  const std::string out = f.path("money.xml");
  // An older file at the target shows that the export replaces the content instead of appending to
  // it or refusing to run.
  xbtest::writeFile(out, "old");
  ASSERT_TRUE(p->export_ofmoney_nopol(out));
  EXPECT_TRUE(f.boxes().empty());
  const std::string want = xbtest::readFile(std::string(XB_TEST_DIR) + "/data/money_three.xml");
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(xbtest::readFile(out), want);
  // No temporary file named after the target and the process id may remain beside the finished
  // file.
  EXPECT_FALSE(fs::exists(out + ".tmp" + std::to_string(::getpid())));

  // the cursor keeps the order of the invoice numbers
  xb::Cursor& c = xb::session().need("_ofaktury");
  // The invoices went into the cursor as 003, 001, 002, so this order can only come from the
  // export having sorted it.
  std::vector<std::string> seen;
  for (c.goTop(); !c.eof(); c.skip()) seen.push_back(xb::rtrim(c.get("faktura").str()));
  EXPECT_EQ(seen, (std::vector<std::string>{"FV2026001", "FV2026002", "FV2026003"}));

  // an independent parser reads it
  int rc = 0;
  // The script also asserts that no UTF-8 byte order mark precedes the XML. Using repr keeps
  // leading spaces visible, which matters for the padded rate and for the trimmed title.
  std::string got = xbtest::runPython(R"(
import sys, xml.etree.ElementTree as ET
data = open(sys.argv[1], 'rb').read()
assert not data.startswith(b'\xef\xbb\xbf')
root = ET.fromstring(data)
print(root.tag, root.get('ICAgendy'), repr(root.get('KodAgendy')), root.get('description'), root.get('ExpTime'))
for f in root.findall('SeznamFaktVyd/FaktVyd'):
    print(f.findtext('Doklad'), f.findtext('Dobropis'), repr(f.findtext('SazbaDPH1')), repr(f.findtext('Popis')),
          f.findtext('DodOdb/ObchNazev'), f.findtext('MojeFirma/Nazev'), f.findtext('MojeFirma/MenaSymb'))
print(len(root.findall('SeznamFaktVyd_DPP')))
)",
                                      &rc, {out});
  EXPECT_EQ(rc, 0) << got;
  EXPECT_EQ(got,
            "MoneyData 87654321 '' faktúry prijaté a vystavené 09:05:07\n"
            "FV2026001 0 ' 5' 'Tovar <A>' A & B Moja firma & syn €\n"
            "FV2026002 0 ' 5' 'Služby' Nový odberateľ Moja firma & syn €\n"
            "FV2026003 1 ' 5' 'Dobropis' Kupec Moja firma & syn €\n"
            "1\n");
}

TEST(MoneyExport, RatesAndAMissingCursor) {
  Firm f;
  auto p = f.connector();
  const std::string out = f.path("money.xml");
  xbtest::writeFile(out, "old");
  // The cursor does not exist yet, so the export stops with one message box and must leave the old
  // file as it was.
  EXPECT_FALSE(p->export_ofmoney_nopol(out));
  auto boxes = f.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Chýba zdrojová tabuľka...");
  EXPECT_EQ(boxes[0].title, "Export OF");
  EXPECT_EQ(boxes[0].type, 16);
  EXPECT_EQ(xbtest::readFile(out), "old");

  // rates 10 and 20 and an empty cursor
  using xb::dbf::field;
  // This cursor has just two of the fields that the full one has, so the export must also cope
  // with absent columns.
  xb::session().createCursor("_ofaktury", {field("faktura", 'C', 14), field("cena", 'N', 10, 2)});
  // a target that cannot be written is reported and leaves nothing behind
  EXPECT_FALSE(p->export_ofmoney_nopol(f.path("missing/money.xml")));
  // The boxes accumulate over the whole test: the first is from the missing cursor and the second
  // from the target in a folder that does not exist.
  ASSERT_EQ(f.boxes().size(), 2u);
  EXPECT_EQ(f.boxes()[1].title, "Export OF");
  EXPECT_FALSE(fs::exists(f.path("missing")));
  ASSERT_TRUE(p->export_ofmoney_nopol(out));
  std::string x = xbtest::readFile(out);
  EXPECT_EQ(x.find("<FaktVyd>"), std::string::npos);  // no invoice
  // Even with no invoices the file keeps its frame: an open and close pair for the issued list, an
  // empty DPP list and the closing root tag.
  EXPECT_NE(x.find("\t<SeznamFaktVyd>\r\n\t</SeznamFaktVyd>\r\n\t<SeznamFaktVyd_DPP></SeznamFaktVyd_DPP>\r\n"
                   "</MoneyData>"),
            std::string::npos);
  // Values are given by position here: 0 is faktura and 1 is cena.
  xb::session().need("_ofaktury").append({{0, C("F1")}, {1, N(1)}});
  ASSERT_TRUE(p->export_ofmoney_nopol(out));
  x = xbtest::readFile(out);
  // ownFirm is not called in this test, so the rates are 10 and 20. Two-digit rates fill the width
  // and get no padding.
  EXPECT_NE(x.find("<SazbaDPH1>10</SazbaDPH1>\r\n\t\t\t<SazbaDPH2>20</SazbaDPH2>"), std::string::npos);
}

// A Money file of issued invoices as the readers take it.
struct Vydana {
  // Texts go into the XML as they are, so a caller must escape them first, as in "R &amp; D". For
  // fyz, "-" leaves the FyzOsoba element out altogether, which is a different case from "0".
  std::string doklad, ico, fyz = "0", celkem = "120.00", popis = "Predaj";
  std::string meno = "Firma s.r.o.";
};
std::string moneyVydane(const std::vector<Vydana>& fa) {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<MoneyData><SeznamFaktVyd>";
  for (const auto& v : fa) {
    // The base of 100.00 and the tax of 20.00 are fixed, so changing celkem alters the total
    // alone. The MojeFirma block has an ICO and a FyzOsoba of its own, with FyzOsoba set to 1. A
    // reader that searched the whole invoice instead of the DodOdb block could pick up the wrong
    // party.
    x += "<FaktVyd><Doklad>" + v.doklad + "</Doklad><Popis>" + v.popis + "</Popis><DatUcPr>2026-03-02</DatUcPr>"
         "<PlnenoDPH>2026-03-01</PlnenoDPH><Splatno>2026-03-16</Splatno><VarSymbol>" + v.doklad + "</VarSymbol>"
         "<SouhrnDPH><Zaklad0>0</Zaklad0><Zaklad5>0</Zaklad5><Zaklad22>100.00</Zaklad22><DPH5>0</DPH5>"
         "<DPH22>20.00</DPH22></SouhrnDPH><Celkem>" + v.celkem + "</Celkem>"
         "<DodOdb><ObchNazev>" + v.meno + "</ObchNazev><FaktNazev>" + v.meno + "</FaktNazev><ICO>" + v.ico +
         "</ICO><DIC>SK 2020 1</DIC><FaktAdresa><Ulice>Hlavná 1</Ulice><Misto>Nitra</Misto><PSC>949 01</PSC>"
         "</FaktAdresa>" + (v.fyz == "-" ? "" : "<FyzOsoba>" + v.fyz + "</FyzOsoba>") + "</DodOdb>"
         "<MojeFirma><ICO>99999999</ICO><FyzOsoba>1</FyzOsoba></MojeFirma></FaktVyd>";
  }
  return x + "</SeznamFaktVyd></MoneyData>";
}

TEST(MoneyImport, IssuedInvoicesPartnersAndCreditNotes) {
  Firm f;
  // One partner is known, 0007, so the next number to be given out is 0008.
  makeTable(f.path("partner.dbf"), partnerFields(),
            {{{"partner", C("0007")}, {"nazov", C("Známy")}, {"ico", C("11111111")}}});
  auto p = f.connector();
  p->imptyp = "MONEY";
  // The collective partner, used for private persons and for customers who cannot be identified by
  // an ICO.
  p->parteshop = "0999";
  fs::create_directories(f.path("in"));
  p->csubvfak = f.path("in/fv.xml");
  // FV1 is a private person, so its matching ICO is ignored. FV2 finds 0007 by its ICO, and its
  // negative total makes it a correction. FV3 has no ICO. FV4 has an unknown one and leads to a
  // new partner. FV5 lacks the FyzOsoba element and is treated like a private person although its
  // ICO is known.
  xbtest::writeFile(p->csubvfak,
                    moneyVydane({{.doklad = "FV1", .ico = "11 111 111", .fyz = "1"},
                                 {.doklad = "FV2", .ico = "11111111", .celkem = "-120.00"},
                                 {.doklad = "FV3", .ico = "", .fyz = "0"},
                                 {.doklad = "FV4", .ico = "44444444", .fyz = "0", .popis = "R &amp; D &lt;1&gt;",
                                  .meno = "Nová &amp; spol"},
                                 {.doklad = "FV5", .ico = "11111111", .fyz = "-"}}));
  p->import_money();
  EXPECT_EQ(p->druh_part, "OD");
  auto docs = f.rows("i_doklady"), dph = f.rows("i_dph"), odb = f.rows("i_odbfakt"), den = f.rows("i_dennik");
  ASSERT_EQ(docs.size(), 5u);
  ASSERT_EQ(dph.size(), 5u);
  ASSERT_EQ(odb.size(), 5u);
  struct Want {
    const char* doklad;
    const char* partner;
    const char* kv;
    bool loprava;
  } want[] = {{"FV1", "0999", "D2", false}, {"FV2", "0007", "C1", true}, {"FV3", "0999", "D2", false},
              {"FV4", "0008", "A1", false}, {"FV5", "0999", "D2", false}};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(want[i].doklad);
    EXPECT_EQ(docs[i].s("doklad"), want[i].doklad);
    EXPECT_EQ(docs[i].s("faktura"), want[i].doklad);
    EXPECT_EQ(docs[i].s("typobratu"), "OF01");
    EXPECT_EQ(docs[i].s("partner"), want[i].partner);
    // The document key starts with the document number followed by an underscore, for example
    // "FV1_".
    EXPECT_EQ(xb::left(docs[i].s("pdoklad"), 4), std::string(want[i].doklad) + "_");
    EXPECT_EQ(docs[i].f.at("datum").julian(), xb::julianFromYmd(2026, 3, 2));
    EXPECT_EQ(dph[i].s("kv"), want[i].kv);
    EXPECT_EQ(dph[i].s("typ"), "Y");
    EXPECT_EQ(dph[i].f.at("loprava").asBool(), want[i].loprava);
    // These amounts come from the tax summary, so they stay at 100 and 20 even for FV2, whose
    // total is -120.
    EXPECT_EQ(dph[i].n("vsum23t"), 100);
    EXPECT_EQ(dph[i].n("vdan23t"), 20);
    EXPECT_EQ(withKey(den, docs[i].s("pdoklad")).size(), 3u);
  }
  EXPECT_EQ(odb[3].s("nazov"), "R & D <1>");
  EXPECT_EQ(odb[3].s("v_symbol"), "FV4");
  EXPECT_EQ(odb[3].n("dan23"), 20);
  EXPECT_EQ(odb[1].n("cena"), -120);
  auto partners = f.rows("partner");
  // Five invoices add a single partner, the one for FV4. The other four resolve to 0007 or to the
  // collective 0999.
  ASSERT_EQ(partners.size(), 2u);
  EXPECT_EQ(partners[1].s("nazov"), "Nová & spol");
  EXPECT_EQ(partners[1].s("ico"), "44444444");
  EXPECT_EQ(partners[1].s("mesto"), "Nitra");
  EXPECT_EQ(partners[1].s("druh_part"), "OD");
  EXPECT_TRUE(fs::exists(f.path("in/ARCHIV/fv.xml")));
}

// Sends the three invoices out and reads the same file back in, so that a field written in one
// form and read in another shows up as a difference.
TEST(MoneyImport, ExportedFileReadsBackEndToEnd) {
  Firm f;
  ownFirm();
  // The partners are stored out of order, 0003 before 0001. A new number must follow the highest
  // one, not the last record, so the unknown customer gets 0004 and not 0002.
  makeTable(f.path("partner.dbf"), partnerFields(),
            {{{"partner", C("0003")}, {"nazov", C("Kupec")}, {"ico", C("33333333")}},
             {{"partner", C("0001")}, {"nazov", C("A a B")}, {"ico", C("11111111")}}});
  auto p = f.connector();
  p->imptyp = "MONEY";
  ofaktury();
  const std::string out = f.path("money.xml");
  ASSERT_TRUE(p->export_ofmoney_nopol(out));
  p->csubvfak = out;
  p->import_money();
  auto docs = f.rows("i_doklady"), dph = f.rows("i_dph"), odb = f.rows("i_odbfakt");
  ASSERT_EQ(docs.size(), 3u);
  // The export has left this cursor sorted by invoice number, which is also the order of the
  // invoices in the file. That is why the row at position i can be compared with document i.
  xb::Cursor& c = xb::session().need("_ofaktury");
  size_t i = 0;
  for (c.goTop(); !c.eof(); c.skip(), ++i) {
    ASSERT_LT(i, 3u);
    SCOPED_TRACE(c.get("faktura").str());
    EXPECT_EQ(docs[i].s("faktura"), xb::rtrim(c.get("faktura").str()));
    for (const char* n : {"vsum5t", "vdan5t", "vsum23t", "vdan23t"})
      EXPECT_DOUBLE_EQ(dph[i].n(n), c.get(n).toDouble()) << n;
    EXPECT_DOUBLE_EQ(odb[i].n("cena"), c.get("cena").toDouble());
  }
  EXPECT_EQ(docs[0].s("partner"), "0001");
  EXPECT_EQ(docs[2].s("partner"), "0003");
  EXPECT_EQ(docs[1].s("partner"), "0004");  // created from the customer block
  EXPECT_EQ(odb[0].s("nazov"), "Tovar <A>");
  EXPECT_TRUE(fs::exists(f.path("ARCHIV/money.xml")));
  EXPECT_FALSE(fs::exists(out));
}

// A Money file of received invoices.
struct Prijata {
  // The defaults describe a foreign supplier billed in the home currency. With mena empty the
  // currency block is left out, and celkemVal is then not used.
  std::string typ = "ZAHR", meno = "Foreign GmbH", ico, dic = "DE123", mena, celkemVal;
  std::string zaklad = "100.00", celkem = "100.00";
};
std::string moneyPrijate(const std::vector<Prijata>& fa) {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<MoneyData><SeznamFaktPrij>";
  int n = 0;
  for (const auto& v : fa) {
    // The running number, starting at 1, is part of each identifier. The fifth invoice is thus PF5
    // with EXT-5 and the variable symbol 775, which the test uses to find it again.
    std::string k = std::to_string(++n);
    x += "<FaktPrij><Doklad>PF" + k + "</Doklad><PrijatDokl>EXT-" + k + "</PrijatDokl><Popis>Dovoz</Popis>"
         "<Vystaveno>2026-03-05</Vystaveno><PlnenoDPH>2026-03-04</PlnenoDPH><Splatno>2026-04-05</Splatno>"
         "<VarSymbol>77" + k + "</VarSymbol><Typ>" + v.typ + "</Typ><SouhrnDPH><Zaklad0>" + v.zaklad +
         "</Zaklad0></SouhrnDPH><Celkem>" + v.celkem + "</Celkem>";
    if (!v.mena.empty())
      x += "<Valuty><Mena><Kod>" + v.mena + "</Kod></Mena><Celkem>" + v.celkemVal + "</Celkem></Valuty>";
    x += "<DodOdb><FaktNazev>" + v.meno + "</FaktNazev><ICO>" + v.ico + "</ICO><DIC>" + v.dic +
         "</DIC><FyzOsoba>0</FyzOsoba><FaktAdresa><Misto>Wien</Misto></FaktAdresa></DodOdb></FaktPrij>";
  }
  return x + "</SeznamFaktPrij></MoneyData>";
}

TEST(MoneyImport, ForeignReceivedInvoicesWithSelfAssessedTax) {
  Firm f;
  // Entries are separated by semicolons and matched against the supplier's name regardless of
  // case. NOTAX switches self-assessment off for NoTax BV. SERVIS treats Servis Ltd as services
  // and replaces the cost account and both tax accounts, while its empty places keep the defaults,
  // such as 3212. The malformed last entry must not disturb the others.
  xb::vars().declarePublic("e_mondodz").value =
      C("NOTAX,N;SERVIS,,S,51841,,3437,3436;broken row without accounts;");
  auto p = f.connector();
  p->imptyp = "MONEY";
  p->csubvfak = f.path("fp.xml");
  xbtest::writeFile(p->csubvfak, moneyPrijate({{.typ = "TUZ"},
                                               {.meno = "Tovar AG"},
                                               {.meno = "Servis Ltd", .dic = "GB1"},
                                               {.meno = "NoTax BV", .dic = "NL1"},
                                               {.meno = "Usa Inc", .dic = "US1", .mena = "USD",
                                                .celkemVal = "110.00"}}));
  p->import_dfmoney_tol();
  auto docs = f.rows("i_doklady"), dph = f.rows("i_dph"), dod = f.rows("i_dodfakt"), den = f.rows("i_dennik");
  // goods, services, no self-assessment, dollars: two documents each but one
  EXPECT_EQ(docs.size(), 7u);
  EXPECT_EQ(dod.size(), 4u);
  // Returns a pointer into docs, which must not change while the result is in use, or null when
  // there is no such document.
  auto doc = [&](const std::string& doklad) -> const Stored* {
    for (const auto& d : docs)
      if (d.s("doklad") == doklad) return &d;
    return nullptr;
  };
  EXPECT_EQ(doc("PF1"), nullptr);  // not foreign
  struct Case {
    const char* doklad;
    bool services;
    const char* obst;
    const char* dph1;
    const char* dph2;
  } cases[] = {{"PF2", false, "132211", "3434", "3435"}, {"PF3", true, "51841", "3437", "3436"},
               {"PF5", false, "132211", "3434", "3435"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.doklad);
    const Stored* d = doc(k.doklad);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->s("typobratu"), "DF01");
    auto in = withKey(dph, d->s("pdoklad"));
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0].s("typ") + in[0].s("urc") + in[0].s("druh") + in[0].s("kv"), "VEAB1");
    // The amounts go to the t columns for services and to the d columns for goods. The tax is
    // worked out on import, since the file gives only the base: 20% of 100 is 20.
    EXPECT_EQ(in[0].n(k.services ? "psum23t" : "psum23d"), 100);
    EXPECT_EQ(in[0].n(k.services ? "pdan23t" : "pdan23d"), 20);
    EXPECT_EQ(in[0].n(k.services ? "psum23d" : "psum23t"), 0);
    // The second document, with ID added to the number, carries the output side of the same tax.
    // Its key starts with that longer number and is eight characters in total.
    const Stored* id = doc(std::string(k.doklad) + "ID");
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(xb::left(id->s("pdoklad"), 5), std::string(k.doklad) + "ID");
    EXPECT_EQ(id->s("pdoklad").size(), 8u);
    auto out = withKey(dph, id->s("pdoklad"));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].s("typ") + out[0].s("urc") + out[0].s("druh") + out[0].s("kv"), "YE");
    EXPECT_EQ(out[0].n("vdan23t"), 20);
    // The base on the output side is also split by kind: vsodb23 for services and vnad23t for
    // goods.
    EXPECT_EQ(out[0].n(k.services ? "vsodb23" : "vnad23t"), 100);
    EXPECT_EQ(out[0].n(k.services ? "vnad23t" : "vsodb23"), 0);
    EXPECT_EQ(out[0].n("psum23d") + out[0].n("pdan23d") + out[0].n("psum23t") + out[0].n("pdan23t"), 0);
    auto j = withKey(den, d->s("pdoklad"));
    ASSERT_EQ(j.size(), 4u);
    const bool usd = std::string(k.doklad) == "PF5";
    EXPECT_EQ(j[0].n("ma_dat"), 100);
    EXPECT_EQ(j[0].s("ucet") + "/" + j[0].s("suv_ucet"), std::string(k.obst) + "/3212");
    EXPECT_EQ(j[1].n("dal"), 100);
    EXPECT_EQ(j[1].s("ucet") + "/" + j[1].s("suv_ucet"), std::string("3212/") + k.obst);
    // Joining both currencies checks the two lines at once. Only PF5 is in dollars, so only its
    // base lines carry USD and the foreign amount of 110. The tax lines stay in the home currency.
    EXPECT_EQ(j[0].s("mena") + j[1].s("mena"), usd ? "USDUSD" : "");
    EXPECT_EQ(j[0].n("dev_md"), usd ? 110 : 0);
    EXPECT_EQ(j[1].n("dev_d"), usd ? 110 : 0);
    EXPECT_EQ(j[2].n("ma_dat"), 20);
    EXPECT_EQ(j[2].s("ucet") + "/" + j[2].s("suv_ucet"), std::string(k.dph2) + "/" + k.dph1);
    EXPECT_EQ(j[3].n("dal"), 20);
    EXPECT_EQ(j[3].s("ucet") + "/" + j[3].s("suv_ucet"), std::string(k.dph1) + "/" + k.dph2);
    EXPECT_EQ(j[2].s("nazov"), "DPH na vstupe 20%");
    EXPECT_EQ(j[2].s("mena") + j[3].s("mena"), "");
    EXPECT_EQ(j[2].n("dev_md") + j[3].n("dev_d"), 0);
    // The ID document posts the tax the other way round. For PF3 the invoice debits 3436 and
    // credits 3437, and this one debits 3437 and credits 3436, so the 20 cancels out on both
    // accounts.
    auto t = withKey(den, id->s("pdoklad"));
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].s("nazov"), "Preúčtovanie DPH 20%");
    EXPECT_EQ(t[0].n("ma_dat"), 20);
    EXPECT_EQ(t[0].s("ucet") + "/" + t[0].s("suv_ucet"), std::string(k.dph1) + "/" + k.dph2);
    EXPECT_EQ(t[1].n("dal"), 20);
    EXPECT_EQ(t[1].s("ucet") + "/" + t[1].s("suv_ucet"), std::string(k.dph2) + "/" + k.dph1);
  }
  // Without self-assessment there is no ID document and no tax row, and only the two ledger lines
  // of the base remain instead of four.
  const Stored* nt = doc("PF4");
  ASSERT_NE(nt, nullptr);
  EXPECT_EQ(doc("PF4ID"), nullptr);
  EXPECT_TRUE(withKey(dph, nt->s("pdoklad")).empty());
  EXPECT_EQ(withKey(den, nt->s("pdoklad")).size(), 2u);
  for (const auto& d : dod) {
    if (d.s("v_symbol") == "775") {
      EXPECT_EQ(d.n("devizy"), 110);
    }
    if (d.s("v_symbol") == "774") {
      EXPECT_EQ(d.n("dan23"), 0);
    }
  }
  EXPECT_EQ(dod[0].n("dan23"), 20);
  EXPECT_EQ(f.rows("partner").size(), 4u);  // each supplier created once
  EXPECT_EQ(p->ucet_obst, "132211");          // the last invoice's accounts stay
  EXPECT_EQ(p->ucet_zav, "3212");
  EXPECT_TRUE(fs::exists(f.path("ARCHIV/fp.xml")));
}

TEST(MoneyImport, TwoProcessesImportingAtOnceKeepEveryDocumentAndNeverShareAPartnerNumber) {
  Firm f;
  { auto p = f.connector(); }
  // The two files share no document number and no ICO: the first uses 10000001 to 10000040 and the
  // second 10001001 to 10001040. Every invoice therefore needs a new partner, and both processes
  // keep asking for the next free number.
  for (int k = 0; k < 2; ++k) {
    std::vector<Vydana> fa;
    for (int i = 1; i <= 40; ++i)
      fa.push_back({.doklad = "P" + std::to_string(k) + std::to_string(1000 + i),
                    .ico = std::to_string(10000000 + k * 1000 + i)});
    xbtest::writeFile(f.path("fv" + std::to_string(k) + ".xml"), moneyVydane(fa));
  }
  // Everything is closed before the fork, because a child inherits open descriptors and would
  // share their file positions with the parent.
  xb::session().closeTables();
  xb::dbc::databases().closeAll();
  std::vector<pid_t> kids;
  for (int k = 0; k < 2; ++k) {
    pid_t kid = ::fork();
    // The child builds its own Firm and then points the default folder at the parent's, so both
    // processes work on the same tables. The inner block destroys the connector and the Firm
    // first. _exit then ends the child without running the rest of the test or the destructors of
    // objects copied from the parent.
    if (kid == 0) {
      int rc = 1;
      {
        Firm c(4, 3, false);
        xb::os::setDefaultFolder(f.dir.str());
        auto p = c.connector();
        p->imptyp = "MONEY";
        p->csubvfak = f.path("fv" + std::to_string(k) + ".xml");
        p->import_money();
        // The exit code reports whether the file reached the archive, as a failed expectation
        // inside the child would not be seen by the parent.
        rc = fs::exists(f.path("ARCHIV/fv" + std::to_string(k) + ".xml")) ? 0 : 2;
      }
      ::_exit(rc);
    }
    kids.push_back(kid);
  }
  for (pid_t kid : kids) {
    int st = 0;
    ::waitpid(kid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  }
  // Two files of 40 invoices give 80 documents, and at three ledger lines each, 240 lines.
  auto docs = f.rows("i_doklady"), partners = f.rows("partner");
  EXPECT_EQ(docs.size(), 80u);
  EXPECT_EQ(f.rows("i_dennik").size(), 240u);
  ASSERT_EQ(partners.size(), 80u);
  std::set<std::string> numbers, used;
  for (const auto& r : partners) numbers.insert(r.s("partner"));
  // The set drops duplicates, so 80 distinct numbers for 80 partners means that none was given out
  // twice. The comparison below adds that each of them is used by a document and that no document
  // points to a partner that does not exist.
  EXPECT_EQ(numbers.size(), 80u);
  for (const auto& d : docs) used.insert(d.s("partner"));
  EXPECT_EQ(used, numbers);
}

TEST(MoneyImport, AWriterKilledPartWayLeavesWholeDocumentsAndTheFile) {
  Firm f;
  { auto p = f.connector(); }
  std::vector<Vydana> many;
  // With fyz set to 1 the invoices go to the collective partner, so the work being interrupted is
  // the writing of documents and not the numbering of partners.
  for (int i = 1; i <= 300; ++i) many.push_back({.doklad = "K" + std::to_string(100000 + i), .fyz = "1"});
  const std::string src = f.path("kill.xml");
  xbtest::writeFile(src, moneyVydane(many));
  xb::session().closeTables();
  xb::dbc::databases().closeAll();
  pid_t kid = ::fork();
  if (kid == 0) {
    // The child is killed: its own scratch folder goes inside the parent's, which is removed.
    ::setenv("TMPDIR", f.dir.str().c_str(), 1);
    {
      Firm c(4, 3, false);
      xb::os::setDefaultFolder(f.dir.str());
      xb::rt().clock.useSystem();
      auto p = c.connector();
      p->csubvfak = src;
      p->import_money();
    }
    ::_exit(0);
  }
  // Waits until the ledger table has grown past 36000 bytes, so that the kill lands after some
  // documents are stored and before all 300 are. The limit of 60 seconds keeps a stuck child from
  // hanging the test. The error_code form of file_size does not throw while the file is still
  // missing.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    std::error_code ec;
    auto size = fs::file_size(f.path("i_dennik.dbf"), ec);
    if (!ec && size > 36000) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(kid, SIGKILL);
  int st = 0;
  ::waitpid(kid, &st, 0);
  // If the child finished by itself, the checks below would say nothing about an interrupted
  // import, so the test stops here.
  ASSERT_TRUE(WIFSIGNALED(st)) << "the import ended before it was killed";
  // The source is archived only at the end of an import, so after the kill it must still be in its
  // place and can be imported again.
  EXPECT_TRUE(fs::exists(src));
  // The old runtime is destroyed before the new one is created, and setUp then prepares the firm
  // again, so that the tables are examined from a fresh session.
  f.scope.reset();
  f.scope = std::make_unique<xb::RuntimeScope>();
  f.setUp();
  // Each table must open normally after the kill before its rows are counted.
  for (const char* t : {"i_doklady", "i_dph", "i_odbfakt", "i_dennik"}) ASSERT_TRUE(opendbf(C(t), N(1))) << t;
  xb::session().closeTables();
  auto docs = f.rows("i_doklady"), dph = f.rows("i_dph"), odb = f.rows("i_odbfakt"), den = f.rows("i_dennik");
  EXPECT_GT(docs.size(), 0u);
  EXPECT_LT(docs.size(), 300u);
  // A document is either complete or absent: one tax row, one invoice row and three ledger lines
  // for each header. With 100 headers the counts have to be 100, 100 and 300, and any other ratio
  // means a partly written document was left behind.
  EXPECT_EQ(dph.size(), docs.size());
  EXPECT_EQ(odb.size(), docs.size());
  EXPECT_EQ(den.size(), 3 * docs.size());
}

}  // namespace
}  // namespace trav::exportstest
