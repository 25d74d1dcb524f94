/*
 * Runs ISDOC invoices through the connector's import_dfisdoc and checks what it stores. isdocOf
 * builds the XML, IsdocFirm::put writes it, and its path goes into `csubdfak` before the call. A
 * successful import raises `ndfcislo`, writes header, tax, invoice and journal rows, and moves the
 * file to ARCHIV. Reverse charge adds a second, internal document whose key is derived from the
 * first. The last tests show that a failed import leaves neither rows nor an archived file.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "exports/import_db.h"
#include "exports/tests/exports_test_support.h"

namespace trav::exportstest {
namespace {

namespace fs = std::filesystem;

// Keeps the order of the table, which the tests rely on when they address journal lines by
// position.
std::vector<Stored> withKey(const std::vector<Stored>& rows, const std::string& pdoklad) {
  std::vector<Stored> out;
  for (const auto& r : rows)
    if (r.s("pdoklad") == pdoklad) out.push_back(r);
  return out;
}

// Amounts are texts, so a test decides the exact spelling, such as "0.00" or "0".
struct Sub {
  std::string taxable, tax, percent;  // percent "-": no <Percent>
};
struct Isdoc {
  // `total` is not worked out from `subs`, so a case with other amounts has to set it. The default
  // company number is the one of partner 0005 in IsdocFirm.
  std::string id = "FAK-2026-0815", note, total = "100.00", ico = "12345678";
  std::vector<Sub> subs;
};
std::string isdocOf(const Isdoc& d) {
  // Issue, tax point and due date are the 5th, 4th and 19th, so the checks can tell which of them
  // reached a field. The note is inserted unescaped.
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Invoice xmlns=\"http://isdoc.cz/namespace/2013\" "
                  "version=\"6.0.1\"><DocumentType>1</DocumentType><ID>" + d.id + "</ID>"
                  "<IssueDate>2026-03-05</IssueDate><TaxPointDate>2026-03-04</TaxPointDate>";
  if (!d.note.empty()) x += "<Note>" + d.note + "</Note>";
  x += "<AccountingSupplierParty><Party><PartyIdentification><ID>" + d.ico + "</ID></PartyIdentification>"
       "<PartyName><Name>Dodávateľ</Name></PartyName><PartyTaxScheme><CompanyID>SK2020123456</CompanyID>"
       "</PartyTaxScheme></Party></AccountingSupplierParty><TaxTotal>";
  for (const auto& s : d.subs) {
    x += "<TaxSubTotal><TaxableAmount>" + s.taxable + "</TaxableAmount><TaxAmount>" + s.tax + "</TaxAmount>";
    x += "<TaxCategory>" + (s.percent == "-" ? std::string() : "<Percent>" + s.percent + "</Percent>") +
         "</TaxCategory></TaxSubTotal>";
  }
  // The overall tax of 0 and the exclusive amount of 1 are fixed and do not fit the subtotals, so
  // an import that took its figures from them would fail the checks.
  x += "<TaxAmount>0</TaxAmount></TaxTotal><LegalMonetaryTotal><TaxExclusiveAmount>1</TaxExclusiveAmount>"
       "<TaxInclusiveAmount>" + d.total + "</TaxInclusiveAmount></LegalMonetaryTotal>"
       "<PaymentMeans><Payment><Details><PaymentDueDate>2026-03-19</PaymentDueDate><VariableSymbol>2026815"
       "</VariableSymbol><ConstantSymbol>0308</ConstantSymbol></Details></Payment></PaymentMeans></Invoice>";
  return x;
}

struct IsdocFirm : Firm {
  // The base constructor has already made these two tables; they are made again with other rows.
  // The last document is now DF0040, so the first import gets 41.
  IsdocFirm() {
    using xb::dbf::field;
    makeTable(path("doklady.dbf"),
              {field("doklad", 'C', 10), field("typobratu", 'C', 5), field("zakltyp", 'C', 1),
               field("faktura", 'C', 30)},
              {{{"doklad", C("DF0040")}, {"typobratu", C("DF01")}}});
    makeTable(path("partner.dbf"), partnerFields(), {{{"partner", C("0005")}, {"ico", C("12345678")}}});
    // The two accounts between which the reverse-charge tax is moved.
    xb::vars().declarePublic("u_dezt2").value = C("343200");
    xb::vars().declarePublic("u_dedt2").value = C("343210");
  }
  std::string put(const std::string& name, const Isdoc& d) {
    std::string p = path(name);
    xbtest::writeFile(p, isdocOf(d));
    return p;
  }
};

TEST(IsdocImport, SuccessiveCallsNumberInSequenceAndReverseChargeGoesThroughAnInternalDocument) {
  IsdocFirm f;
  auto p = f.connector();
  p->druc = "J";  // journal lines all the same
  // A zero rate with zero tax is taken as reverse charge. The second file has no rate at all and
  // must be treated alike.
  p->csubdfak = f.put("a.isdoc", {.note = "Materiál &amp; práca", .subs = {{"100.00", "0.00", "0"}}});
  p->import_dfisdoc();
  EXPECT_EQ(p->ndfcislo, 41);
  p->csubdfak = f.put("b.isdoc", {.id = "B-2", .subs = {{"100.00", "0", "-"}}});
  p->import_dfisdoc();
  // A credit note from an unknown company. The third subtotal has a rate of 15, which matches
  // neither rate of the firm.
  p->csubdfak = f.put("c.isdoc", {.id = "C-3", .total = "-72.60", .ico = "99",
                                   .subs = {{"-50.00", "-10.00", "20"}, {"-10", "-1", "10"}, {"7", "1", "15"}}});
  p->import_dfisdoc();
  EXPECT_EQ(p->ndfcislo, 43);
  for (const char* n : {"a.isdoc", "b.isdoc", "c.isdoc"}) EXPECT_TRUE(fs::exists(f.path(std::string("ARCHIV/") + n)));

  auto docs = f.rows("i_doklady"), dph = f.rows("i_dph"), dod = f.rows("i_dodfakt"), den = f.rows("i_dennik");
  // Two headers for each of the reverse-charge invoices and one for the credit note.
  ASSERT_EQ(docs.size(), 5u);
  EXPECT_EQ(docs[0].s("doklad"), "DF230041");
  // The internal document carries the supplier's number, cut to the 10 characters of the field.
  EXPECT_EQ(docs[1].s("doklad"), "FAK-2026-0");  // the internal document
  EXPECT_EQ(docs[2].s("doklad"), "DF230042");
  EXPECT_EQ(docs[4].s("doklad"), "DF230043");
  const std::string key = docs[0].s("pdoklad"), internal = docs[1].s("pdoklad");
  // The key starts with the last eight characters of FAK-2026-0815.
  EXPECT_EQ(xb::left(key, 8), "026-0815");
  EXPECT_EQ(internal, "ID" + xb::substr(key, 3));
  EXPECT_EQ(docs[0].s("partner"), "0005");
  EXPECT_EQ(docs[4].s("partner"), "");
  EXPECT_EQ(docs[0].s("typobratu"), "DF01");
  EXPECT_EQ(docs[0].f.at("datum").julian(), xb::julianFromYmd(2026, 3, 4));
  EXPECT_EQ(docs[0].f.at("datumzdpln").julian(), xb::julianFromYmd(2026, 3, 4));
  ASSERT_EQ(dod.size(), 3u);
  EXPECT_EQ(dod[0].s("nazov"), "Materiál & práca");
  // Without a note the invoice gets a standard text.
  EXPECT_EQ(dod[1].s("nazov"), "DF za tovar");
  EXPECT_EQ(dod[0].f.at("dat_vyst").julian(), xb::julianFromYmd(2026, 3, 5));
  EXPECT_EQ(dod[0].f.at("dat_splat").julian(), xb::julianFromYmd(2026, 3, 19));
  EXPECT_EQ(dod[0].f.at("dat_dphfa").julian(), xb::julianFromYmd(2026, 3, 4));
  EXPECT_EQ(dod[0].s("v_symbol"), "2026815");
  EXPECT_EQ(dod[0].s("k_symbol"), "0308");

  for (const std::string& k : {key, docs[2].s("pdoklad")}) {
    SCOPED_TRACE(k);
    auto in = withKey(dph, k);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0].s("urc"), "T");
    EXPECT_EQ(in[0].s("typ") + in[0].s("kv"), "VB2");
    // The file states no tax; 20 is worked out as 20 % of the 100. The internal document repeats
    // both amounts in other columns and leaves these at zero.
    EXPECT_EQ(in[0].n("psum23d"), 100);
    EXPECT_EQ(in[0].n("pdan23d"), 20);
    const std::string id = "ID" + xb::substr(k, 3);
    auto out = withKey(dph, id);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].s("typ") + out[0].s("urc") + out[0].s("kv") + out[0].s("druh"), "YE");
    EXPECT_EQ(out[0].n("vpodb23"), 100);
    EXPECT_EQ(out[0].n("vdan23t"), 20);
    EXPECT_EQ(out[0].n("psum23d") + out[0].n("pdan23d"), 0);
    auto j = withKey(den, k), ji = withKey(den, id);
    ASSERT_EQ(j.size(), 4u);
    EXPECT_EQ(j[0].n("dal"), 100);
    EXPECT_EQ(j[1].n("ma_dat"), 100);
    ASSERT_EQ(ji.size(), 2u);
    // The invoice moves 20 from debit 343200 to credit 343210 and the internal document does the
    // opposite, so both accounts end at zero.
    const std::vector<Stored> moves = {j[2], j[3], ji[0], ji[1]};
    const char* want[] = {"343200/343210", "343210/343200", "343210/343200", "343200/343210"};
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(moves[i].s("nazov"), "Preúčtovanie DPH");
      EXPECT_EQ(moves[i].s("ucet") + "/" + moves[i].s("suv_ucet"), want[i]) << i;
      // A sum of 20 together with 20 on the expected side proves that the other side is empty.
      // Even positions are debits, odd ones credits.
      EXPECT_EQ(moves[i].n("ma_dat") + moves[i].n("dal"), 20) << i;
      EXPECT_EQ(moves[i].n(i % 2 ? "dal" : "ma_dat"), 20) << i;
    }
  }

  // a credit note at both rates (a rate of neither kind is ignored)
  auto neg = withKey(dph, docs[4].s("pdoklad"));
  ASSERT_EQ(neg.size(), 1u);
  EXPECT_EQ(neg[0].s("kv"), "C2");
  EXPECT_EQ(neg[0].s("urc"), "");
  EXPECT_TRUE(neg[0].f.at("loprava").asBool());
  EXPECT_EQ(neg[0].n("psum23t"), -50);
  EXPECT_EQ(neg[0].n("pdan23t"), -10);
  EXPECT_EQ(neg[0].n("psum5t"), -10);
  EXPECT_EQ(neg[0].n("pdan5t"), -1);
  // The file says 0308, but a credit note gets 0006.
  EXPECT_EQ(dod[2].s("k_symbol"), "0006");
  EXPECT_EQ(dod[2].n("dan23"), -10);
  EXPECT_EQ(dod[2].n("dan5"), -1);
  auto j = withKey(den, docs[4].s("pdoklad"));
  ASSERT_EQ(j.size(), 4u);
  EXPECT_EQ(j[0].n("dal"), -72.6);
  // The base is the total less the taxes, -72.60 + 10 + 1 = -61.60, and not the sum of the stated
  // bases, which would be -60.
  EXPECT_EQ(j[1].n("ma_dat"), -61.6);
  // The 10 % line comes first although the file lists 20 % first.
  EXPECT_EQ(j[2].s("ucet") + j[2].s("nazov"), "343110DPH na vstupe 10%");
  EXPECT_EQ(j[3].s("ucet") + j[3].s("nazov"), "343120DPH na vstupe 20%");
  EXPECT_EQ(dph.size(), 5u);
}

TEST(IsdocImport, ANumberAboveFourDigitsKeepsAllItsDigits) {
  IsdocFirm f;
  auto p = f.connector();
  // A counter already set is continued instead of the last number in `doklady`. Four digits are a
  // minimum, so 10000 is stored whole.
  p->ndfcislo = 9999;
  p->csubdfak = f.put("big.isdoc", {.subs = {{"100.00", "20.00", "20"}}});
  p->import_dfisdoc();
  auto docs = f.rows("i_doklady");
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].s("doklad"), "DF2310000");
  EXPECT_EQ(withKey(f.rows("i_dph"), docs[0].s("pdoklad"))[0].n("pdan23t"), 20);
}

TEST(IsdocImport, AMissingOrEmptyFileWritesNothingAndStays) {
  IsdocFirm f;
  auto p = f.connector();
  p->csubdfak = f.path("none.isdoc");
  p->import_dfisdoc();
  p->csubdfak = f.path("empty.isdoc");
  xbtest::writeFile(p->csubdfak, "");
  p->import_dfisdoc();
  // A file that cannot be read uses up no number.
  EXPECT_EQ(p->ndfcislo, 0);
  EXPECT_TRUE(fs::exists(f.path("empty.isdoc")));
  EXPECT_FALSE(fs::exists(f.path("ARCHIV")));
  EXPECT_TRUE(f.rows("i_doklady").empty());
}

TEST(IsdocImport, ATableHeldByAnotherProgramRollsTheWholeDocumentBack) {
  IsdocFirm f;
  { auto p = f.connector(); }
  // Both are closed before the fork, because the child needs the table exclusively and must not
  // inherit handles to it.
  xb::session().closeTables();
  xb::dbc::databases().closeAll();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t kid = ::fork();
  if (kid == 0) {
    // Must stay in scope: the table is held for as long as this object lives. The byte is sent
    // after the open, so the parent's read returns once the lock is in place.
    auto t = xb::dbf::Table::open(f.path("i_dodfakt.dbf"), xb::dbf::OpenMode::Exclusive);
    (void)!::write(ready[1], "x", 1);
    // An upper limit; the parent kills the child as soon as the import has returned.
    std::this_thread::sleep_for(std::chrono::seconds(30));
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  auto p = f.connector();
  const std::string src = f.put("held.isdoc", {.subs = {{"100.00", "0.00", "0"}}});
  p->csubdfak = src;
  p->import_dfisdoc();
  ::kill(kid, SIGKILL);
  ::waitpid(kid, nullptr, 0);
  xb::session().closeTables();
  // The source stays where it was, so the same connector can import it again with `csubdfak`
  // unchanged.
  EXPECT_TRUE(fs::exists(src));
  EXPECT_TRUE(f.rows("i_doklady").empty());
  EXPECT_TRUE(f.rows("i_dph").empty());
  EXPECT_TRUE(f.rows("i_dennik").empty());
  // once the table is free the file imports
  p->import_dfisdoc();
  xb::session().closeTables();
  // Two headers and 4 + 2 journal lines, as for one reverse-charge invoice: the failed attempt has
  // left nothing behind.
  EXPECT_EQ(f.rows("i_doklady").size(), 2u);
  EXPECT_EQ(f.rows("i_dennik").size(), 6u);
  EXPECT_FALSE(fs::exists(src));
}

}  // namespace
}  // namespace trav::exportstest
