// The XML imports: invoices and advance invoices for commission (vandrel)
// and the ISDOC header reader.
#include "imports/tests/imports_test_support.h"
#include "imports/xml_imports.h"

#include <set>

namespace trav::importstest {
namespace {

using namespace trav::imports;
using xb::dbf::field;

// One invoice with defaults that agree: 100.00 + 20.00 = 120.00. text has no default and stays
// empty unless a test sets it; order 777 matches the advance invoice in VandrelFirm.
struct Fa {
  std::string rada = "FA01", cislo = "42", vs = "555", vystavena = "2024-10-01", text, sazba = "0.20",
              cena = "100.00", dph = "20.00", sdph = "120.00", objednavka = "777";
};
// The second item, priced at 5, has no tax or order of its own. The import takes its amounts from
// the first item, so the base stays 100 and not 105.
std::string faOf(const Fa& f) {
  return "<Faktura id=\"1\"><id_FakturaRada>" + f.rada + "</id_FakturaRada><Cislo>" + f.cislo + "</Cislo><VS>" + f.vs +
         "</VS><Vystavena>" + f.vystavena + "</Vystavena><DUZP>" + f.vystavena + "</DUZP><Splatnost>2024-10-15" +
         "</Splatnost><Polozky><Polozka><Text>" + f.text + "</Text><SazbaDPH>" + f.sazba + "</SazbaDPH><Cena>" +
         f.cena + "</Cena><CelkemDPH>" + f.dph + "</CelkemDPH><CelkemSDPH>" + f.sdph +
         "</CelkemSDPH><id_Objednavka>" + f.objednavka + "</id_Objednavka></Polozka><Polozka><Text>druha</Text>" +
         "<Cena>5</Cena></Polozka></Polozky></Faktura>\n";
}

// A firm with six-character partner codes and the tables vandrel looks things up in: one advance
// invoice of 485 for order 777, the numbering rules and the documents already issued. The number
// 41 is stored before 7, so the next number has to come from the highest one and not from the last
// row.
struct VandrelFirm : ImportFirm {
  VandrelFirm() : ImportFirm(6) {
    makeTable(path("odb_pfakt.dbf"),
              {field("c_objed", 'C', 10), field("faktura", 'C', 10), field("cena", 'N', 10, 2), field("nazov", 'C', 40),
               field("datum", 'D', 8)},
              {{{"c_objed", C("777")}, {"faktura", C("ZF1")}, {"cena", N(485)}, {"nazov", C("Záloha 777")},
                {"datum", D(2024, 9, 15)}}});
    makeTable(path("typydokl.dbf"),
              {field("typobratu", 'C', 5), field("dokautcis", 'L', 1), field("dokpred", 'C', 10),
               field("dokza", 'C', 10), field("dokpocnul", 'N', 2)},
              {{{"typobratu", C("OF01")}, {"dokautcis", L(true)}, {"dokpred", C("FA")}, {"dokpocnul", N(5)}},
               {{"typobratu", C("OZ01")}, {"dokautcis", L(true)}, {"dokpred", C("ZAL")}, {"dokpocnul", N(5)}}});
    makeTable(path("doklady.dbf"),
              {field("doklad", 'C', 10), field("typobratu", 'C', 5), field("zakltyp", 'C', 1),
               field("faktura", 'C', 30)},
              {{{"doklad", C("ZAL00041")}, {"typobratu", C("OZ01")}},
               {{"doklad", C("ZAL00007")}, {"typobratu", C("OZ01")}}});
  }
  std::string file(const std::string& name, const std::string& body) {
    xbtest::writeFile(path(name), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Faktury>\n" + body + "</Faktury>");
    return path(name);
  }
};

const char* kText = "ID123456, Služba, 01.10.-30.09.2025";

TEST(Vandrel, InvoiceSettlesItsAdvanceAndSplitsTheRestByDays) {
  VandrelFirm f;
  vandrel v;
  // Constructing vandrel is enough to create the import database; the tests with several processes
  // rely on this.
  EXPECT_TRUE(fs::exists(f.path("import.dbc")));
  Fa a;
  a.text = kText;
  Fa skip = a;
  skip.cislo = "43";
  skip.objednavka = "999";  // no advance invoice: left out
  // The invoice uses 120 of the 485 advance, leaving 365 for the 365 days from 1 October 2024 to
  // 30 September 2025. The 92 days up to the year's end go to 60211 and the other 273 to 34801 as
  // deferred income. The credits 100 + 20 + 92 + 273 add up to 485 again.
  v.csubvfak = f.file("fa101.xml", faOf(a) + faOf(skip));
  ASSERT_TRUE(v.import_of()) << (f.boxes().empty() ? "" : f.boxes()[0].text);
  EXPECT_EQ(v.ucet_pohl + "/" + v.ucet_trzba, "31101/60212");
  auto docs = f.rows("i_doklady");
  // An invoice settled from an advance makes two documents: the invoice itself and its payment,
  // which has the same number with ID added and the type ID01.
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0].s("faktura") + "|" + docs[0].s("doklad") + "|" + docs[0].s("partner"), "FA01000042|ON10042|000001");
  EXPECT_EQ(docs[0].s("pdoklad").substr(0, 11), "FA01000042_");
  EXPECT_EQ(docs[1].s("doklad") + "|" + docs[1].s("typobratu") + "|" + docs[1].s("faktura"), "ON10042ID|ID01|FA01000042");
  EXPECT_EQ(docs[1].s("pdoklad").substr(0, 10), "ON10042ID_");
  auto dph = f.rows("i_dph");
  ASSERT_EQ(dph.size(), 1u);
  EXPECT_EQ(dph[0].n("suma"), 100);
  EXPECT_EQ(dph[0].n("vsum23t"), 100);
  EXPECT_EQ(dph[0].n("vdan23t"), 20);
  EXPECT_EQ(dph[0].s("kv") + dph[0].s("typ"), "D2Y");
  EXPECT_EQ(dph[0].f.count("vsodb23"), 0u);
  auto odb = f.rows("i_odbfakt");
  ASSERT_EQ(odb.size(), 1u);
  EXPECT_EQ(odb[0].n("cena"), 485);
  EXPECT_EQ(odb[0].n("platba"), 485);
  // The middle part of the text, the service name, is left out; the identifier and the period
  // remain.
  EXPECT_EQ(odb[0].s("nazov"), "ID123456, 01.10.-30.09.2025");
  EXPECT_EQ(odb[0].s("u_doklad") + "|" + odb[0].s("v_symbol") + "|" + odb[0].s("c_objed"), "ON10042ID|555|777");
  // The payment date is that of the advance invoice, not the date of this invoice.
  EXPECT_EQ(odb[0].f.at("dat_uhrady").julian(), xb::julianFromYmd(2024, 9, 15));
  std::vector<std::string> j;
  for (const auto& r : f.rows("i_dennik"))
    j.push_back(xb::alltrim(xb::str(r.n("ma_dat"), 10, 2)) + "/" + xb::alltrim(xb::str(r.n("dal"), 10, 2)) + " " +
                r.s("ucet") + "/" + r.s("suv_ucet") + " " + r.s("nazov"));
  EXPECT_EQ(j, (std::vector<std::string>{"485.00/0.00 31101/60212 Faktúra za províziu",
                                         "0.00/100.00 60212/31101 ID123456, 01.10.-30.09.2025",
                                         "0.00/20.00 343020/31101 DPH na výstupe 20%",
                                         "0.00/92.00 60211/31101 Záloha 777",
                                         "0.00/273.00 34801/31101 Tržby budúcich období",
                                         "0.00/485.00 31101/32408 Úhrada faktúry z preddavku",
                                         "485.00/0.00 32408/31101 Úhrada faktúry z preddavku"}));
  EXPECT_TRUE(fs::exists(v.csubvfak));
}

TEST(Vandrel, SingleEntryWritesNoJournalNorPayment) {
  VandrelFirm f;
  // druc must be declared before vandrel is constructed, because the constructor reads it. With J
  // the journal and the payment document are skipped, though i_odbfakt still carries the payment's
  // number.
  xb::vars().declarePublic("druc").value = C("J");
  vandrel v;
  EXPECT_EQ(v.druc, "J");
  Fa a;
  a.text = "Bez obdobia";
  // A total equal to the advance leaves no rest to spread, so a text without a period is enough.
  a.sdph = "485.00";
  v.csubvfak = f.file("fa101.xml", faOf(a));
  ASSERT_TRUE(v.import_of());
  EXPECT_EQ(f.rows("i_doklady").size(), 1u);
  EXPECT_EQ(f.rows("i_dennik").size(), 0u);
  EXPECT_EQ(f.rows("i_odbfakt")[0].s("u_doklad"), "ON10042ID");
}

TEST(Vandrel, SeriesTestAndEmptyFile) {
  VandrelFirm f;
  // The series test looks for 201 in the path, so a temporary folder whose name happened to
  // contain it would let zal.xml pass and spoil this test.
  ASSERT_EQ(f.dir.str().find("201"), std::string::npos);
  vandrel v;
  v.typop = "OZ01";
  v.csubpok = f.file("zal.xml", faOf(Fa{}));
  EXPECT_FALSE(v.import_op());
  ASSERT_EQ(f.boxes().size(), 1u);
  EXPECT_EQ(f.boxes()[0].text, "Nemáte vybranú radu 201x...");
  EXPECT_EQ(f.boxes()[0].title, "Kontrola súboru");
  // The mask drops the button bits of the box type and leaves the icon, 16 for stop.
  EXPECT_EQ(f.boxes()[0].type & 0xF0, 16);
  EXPECT_EQ(f.rows("i_doklady").size(), 0u);
  // A file without a single invoice is not an error: the import succeeds and writes nothing.
  v.csubvfak = f.file("fa101.xml", "nic");
  EXPECT_TRUE(v.import_of());
  EXPECT_EQ(f.rows("i_doklady").size(), 0u);
}

// Builds one advance invoice. The escaped ampersand in the name has to come back as a plain one,
// and the VS becomes the invoice number padded to five digits, so 123 turns into 00123.
std::string zalOf(const std::string& vs, const std::string& cena, const std::string& text, const std::string& obj) {
  return "<Faktura><Nazev>Zákazník &amp; syn</Nazev><VS>" + vs + "</VS><Vystavena>2024-09-15</Vystavena>" +
         "<id_Objednavka>" + obj + "</id_Objednavka><Text>" + text + "</Text><Polozka><SazbaDPH>0.2</SazbaDPH><Cena>" +
         cena + "</Cena><CelkemDPH>1</CelkemDPH></Polozka></Faktura>";
}

TEST(Vandrel, AdvanceInvoicesCountOnFromTheHighestNumber) {
  VandrelFirm f;
  vandrel v;
  v.typop = "OZ01";
  // The first invoice has a zero price and writes no row, yet it uses up ZAL00042, the number
  // after 41, so the next one gets ZAL00043.
  v.csubpok = f.file("zal201.xml", zalOf("1", "0", "x", "1") + zalOf("123", "10", "Záloha Objednávka ID 777: web", "777") +
                                       zalOf("124", "10", "iný text", "778"));
  ASSERT_TRUE(v.import_op()) << (f.boxes().empty() ? "" : f.boxes()[0].text);
  auto docs = f.rows("i_doklady");
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0].s("doklad") + "|" + docs[0].s("faktura") + "|" + docs[0].s("typobratu"), "ZAL00043|00123|OZ01");
  EXPECT_EQ(docs[1].s("doklad"), "ZAL00044");
  auto zal = f.rows("i_odbpfakt");
  ASSERT_EQ(zal.size(), 2u);
  // The order phrase up to its colon is cut out of the text, which leaves two blanks. A text
  // without that phrase is replaced by the customer's name, as in the next row.
  EXPECT_EQ(zal[0].s("nazov"), "Záloha  web");
  EXPECT_EQ(zal[1].s("nazov"), "Zákazník & syn");
  EXPECT_EQ(zal[0].n("cena"), 10);
  EXPECT_EQ(zal[0].n("dan23"), 1);
  // The import must close the table it opened, so that a later run or another user finds it free.
  EXPECT_FALSE(xb::session().used("i_odbpfakt"));
}

TEST(Vandrel, AdvanceInvoicesIntoAnOlderDatabaseWithoutTheirTable) {
  VandrelFirm f;
  exports::ImportLayout l = exports::importLayout();
  // Removes one table from the layout to imitate a database made before advance invoices were
  // supported. Being already there, the database is not rebuilt by vandrel, so import_op has to
  // add the table itself.
  std::erase_if(l, [](const xb::dbc::TableSpec& t) { return xb::lower(t.name) == "i_odbpfakt"; });
  ASSERT_TRUE(exports::vytvorimpdbc(l));
  xb::dbc::databases().closeAll();
  vandrel v;
  v.typop = "OZ01";
  v.csubpok = f.file("zal201.xml", zalOf("5", "10", "t", "1"));
  ASSERT_TRUE(v.import_op()) << (f.boxes().empty() ? "" : f.boxes()[0].text);
  EXPECT_EQ(f.rows("i_odbpfakt").size(), 1u);
}

TEST(Vandrel, EveryInvoiceOfALongFileIsImported) {
  VandrelFirm f;
  vandrel v;
  v.typop = "OZ01";
  std::string body;
  // Going one past five thousand shows that no round limit cuts the list; the last invoice arrives
  // as 05001.
  for (int i = 1; i <= 5001; ++i) body += zalOf(std::to_string(i), "10", "t", "1");
  v.csubpok = f.file("zal201.xml", body);
  ASSERT_TRUE(v.import_op());
  auto docs = f.rows("i_doklady");
  ASSERT_EQ(docs.size(), 5001u);
  EXPECT_EQ(docs.back().s("faktura"), "05001");
}

TEST(Vandrel, ARunKilledPartWayLeavesWholeDocuments) {
  VandrelFirm f;
  { vandrel v; }
  xb::dbc::databases().closeAll();
  Fa a;
  a.text = kText;
  std::string body;
  for (int i = 1; i <= 400; ++i) {
    a.cislo = std::to_string(i);
    body += faOf(a);
  }
  const std::string src = f.file("fa101.xml", body);
  pid_t pid = ::fork();
  if (pid == 0) {
    ChildFirm c(f.dir.str());
    vandrel v;
    v.csubvfak = src;
    v.import_of();
    ::_exit(0);
  }
  // Where the kill falls depends on the machine, so the checks hold for any number of finished
  // invoices, from none to 400. If the child has already ended, the signal does no harm, because
  // its pid stays reserved until waitpid.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(pid, SIGKILL);
  int st = 0;
  ::waitpid(pid, &st, 0);
  xb::dbc::databases().closeAll();
  // The receivable row gives the count of invoices. Two documents and seven journal lines for each
  // of them prove that an invoice's rows are written together or not at all.
  const size_t n = f.rows("i_odbfakt").size();
  EXPECT_EQ(f.rows("i_doklady").size(), 2 * n);
  EXPECT_EQ(f.rows("i_dennik").size(), 7 * n);
  EXPECT_TRUE(fs::exists(src));
}

TEST(Vandrel, TwoRunsAtOnceLoseNothing) {
  VandrelFirm f;
  { vandrel v; }
  xb::dbc::databases().closeAll();
  Fa a;
  a.text = kText;
  std::string body[2];
  for (int i = 1; i <= 30; ++i)
    for (int k = 0; k < 2; ++k) {
      a.rada = k ? "FB01" : "FA01";
      a.cislo = std::to_string(i);
      body[k] += faOf(a);
    }
  const std::string src[2] = {f.file("fa101a.xml", body[0]), f.file("fa101b.xml", body[1])};
  auto rc = inChildren(2, [&](int k) {
    ChildFirm c(f.dir.str());
    vandrel v;
    v.csubvfak = src[k];
    return v.import_of() ? 0 : 1;
  });
  EXPECT_EQ(rc, (std::vector<int>{0, 0}));
  auto docs = f.rows("i_doklady");
  // 60 invoices with two documents each give 120 rows, and with seven lines each 420 in the
  // journal. The distinct pdoklad keys matter because they tie the rows of the other tables to
  // their document.
  EXPECT_EQ(docs.size(), 120u);
  std::set<std::string> keys;
  for (const auto& d : docs) keys.insert(d.s("pdoklad"));
  EXPECT_EQ(keys.size(), docs.size());
  EXPECT_EQ(f.rows("i_dennik").size(), 420u);
}

// Both runs count on from ZAL00041. Taking a number and storing its document must be one step for
// other processes, or two invoices could read the same highest number.
TEST(Vandrel, TwoAdvanceRunsAtOnceNeverShareANumber) {
  VandrelFirm f;
  { vandrel v; }
  xb::dbc::databases().closeAll();
  std::string body[2];
  for (int i = 1; i <= 20; ++i)
    for (int k = 0; k < 2; ++k) body[k] += zalOf(std::to_string(k * 100 + i), "10", "t", "1");
  const std::string src[2] = {f.file("zal201a.xml", body[0]), f.file("zal201b.xml", body[1])};
  auto rc = inChildren(2, [&](int k) {
    ChildFirm c(f.dir.str());
    vandrel v;
    v.typop = "OZ01";
    v.csubpok = src[k];
    return v.import_op() ? 0 : 1;
  });
  EXPECT_EQ(rc, (std::vector<int>{0, 0}));
  auto docs = f.rows("i_doklady");
  ASSERT_EQ(docs.size(), 40u);
  std::set<std::string> cisla;
  for (const auto& d : docs) cisla.insert(d.s("doklad"));
  EXPECT_EQ(cisla.size(), 40u);
  // Forty distinct numbers between 42 and 81 leave no gap. The set sorts them as text, which
  // matches their numeric order only because of the padding to five digits.
  EXPECT_EQ(*cisla.begin(), "ZAL00042");
  EXPECT_EQ(*cisla.rbegin(), "ZAL00081");
  EXPECT_EQ(f.rows("i_odbpfakt").size(), 40u);
}

std::string subtotal(const std::string& pct, const std::string& base, const std::string& tax) {
  return "<TaxSubTotal><TaxableAmount>" + base + "</TaxableAmount><TaxAmount>" + tax +
         "</TaxAmount><TaxCategory><Percent>" + pct + "</Percent></TaxCategory></TaxSubTotal>";
}

// The document repeats the ID tag for the invoice, the supplier and the delivery note, so the
// reader must go by the full path. The supplier's number and its name also come from two different
// party elements.
TEST(Isdoc, HeaderValuesAndAtMostFiveSubtotals) {
  ImportFirm f;
  const std::string doc =
      "<Invoice><DocumentType>1</DocumentType><ID>FV2024000123</ID><IssueDate>2024-03-01</IssueDate>"
      "<TaxPointDate>2024-03-02</TaxPointDate><OrderReferences><SalesOrderID>OBJ9</SalesOrderID></OrderReferences>"
      "<AccountingSupplierParty><Party><PartyIdentification><ID>12345678</ID></PartyIdentification>"
      "<PartyTaxScheme><CompanyID>SK2020</CompanyID></PartyTaxScheme></Party></AccountingSupplierParty>"
      "<SellerSupplierParty><Party><PartyName><Name>Dodávateľ</Name></PartyName></Party></SellerSupplierParty>"
      "<DeliveryNoteReferences><DeliveryNoteReference><ID>DL7</ID></DeliveryNoteReference></DeliveryNoteReferences>"
      "<TaxTotal>" +
      subtotal("0", "5", "0") + subtotal("10", "100", "10") + subtotal("15", "7", "1") + subtotal("20", "200", "40") +
      subtotal("10", "110", "11") + subtotal("20", "999", "99") +
      "</TaxTotal><LegalMonetaryTotal><TaxInclusiveAmount>366.00</TaxInclusiveAmount></LegalMonetaryTotal>"
      "<PaymentMeans><Payment><Details><PaymentDueDate>2024-03-15</PaymentDueDate><VariableSymbol>123</VariableSymbol>"
      "<ConstantSymbol>0308</ConstantSymbol></Details></Payment></PaymentMeans></Invoice>";
  xbtest::writeFile(f.path("fa.isdoc"), doc);
  isdoc r;
  r.csubor = f.path("fa.isdoc");
  IsdocHlavicka h;
  ASSERT_TRUE(r.import_df(h));
  EXPECT_EQ(h.faktura + "|" + h.ico + "|" + h.drc + "|" + h.menodod + "|" + h.objednavka + "|" + h.dod_list,
            "FV2024000123|12345678|SK2020|Dodávateľ|OBJ9|DL7");
  EXPECT_EQ(h.vsymbol + "|" + h.ksymbol + "|" + h.cdat_vyst + "|" + h.cdatumzdpln + "|" + h.cdat_splat,
            "123|0308|2024-03-01|2024-03-02|2024-03-15");
  EXPECT_EQ(h.cena, 366);
  EXPECT_EQ(h.psum0, 5);
  // The names carry 5 and 23, but the values are those of the 10 and 20 percent subtotals.
  EXPECT_EQ(h.psum5t, 110);  // the later subtotal at one rate wins
  EXPECT_EQ(h.pdan5t, 11);
  EXPECT_EQ(h.psum23t, 200);  // the sixth is not read
  EXPECT_EQ(h.pdan23t, 40);
  // The invoice number is followed by two more characters.
  EXPECT_EQ(xb::len(h.pdoklad), 14);
  EXPECT_EQ(h.pdoklad.substr(0, 12), "FV2024000123");
  // The reader only fills the header structure and leaves creating the import database to others.
  EXPECT_FALSE(fs::exists(f.path("import.dbc")));
  EXPECT_TRUE(f.boxes().empty());
  r.csubor = f.path("chyba.isdoc");
  // A missing file also returns true. Only the cleared header shows it, so a caller has to test
  // faktura for being empty; the values of the previous read do not survive.
  EXPECT_TRUE(r.import_df(h));
  EXPECT_EQ(h.faktura, "");
}

}  // namespace
}  // namespace trav::importstest
