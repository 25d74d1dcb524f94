/*
 * Runs the invoice imports end to end on a scratch firm. A test writes an XML pack, puts its path
 * into csubvfak or csubdfak, calls one of the import methods and reads the tables back: i_doklady
 * for documents, i_dph for tax, i_odbfakt or i_dodfakt for the invoices and i_dennik for the
 * journal. Rows of one document share the key pdoklad, which is how the tests join them. After a
 * complete import the pack moves to an ARCHIV folder beside it; when nothing could be written, or
 * the run was killed, it stays where it was. The later tests cover a large pack, a round trip
 * through the export and a process killed midway.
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

// Keeps the table order, so callers can rely on the position of the journal lines of a document.
std::vector<Stored> withKey(const std::vector<Stored>& rows, const std::string& pdoklad) {
  std::vector<Stored> out;
  for (const auto& r : rows)
    if (r.s("pdoklad") == pdoklad) out.push_back(r);
  return out;
}

// The pointer leads into docs and lasts only as long as that vector is unchanged. It is null when
// the number is absent, which the first test uses to show that a credit note was left out.
const Stored* byFaktura(const std::vector<Stored>& docs, const std::string& faktura) {
  for (const auto& d : docs)
    if (d.s("faktura") == faktura) return &d;
  return nullptr;
}

TEST(PohodaImport, IssuedInvoicesWithUpToThreeItems) {
  Firm f;
  // The stored ico has a leading space and the pack writes 123 456 78. The lookup must ignore
  // spaces on both sides to arrive at partner 0007.
  makeTable(f.path("partner.dbf"), partnerFields(),
            {{{"partner", C("0007")}, {"ico", C(" 12345678")}, {"nazov", C("Odberateľ")}}});
  auto p = f.connector();
  const std::string src = writePack(
      f, "vfak.xml",
      {{.number = "FV20260123", .text = "Tovar &amp; služby", .ico = "123 456 78", .items = {{"high", 100, 20, 120}}},
       {.number = "20260345", .text = "Faktúra na poisťovňu Union", .items = {{"none", 50, 0, 50}}},
       {.number = "FV20260124", .text = "Dobropis", .items = {{"high", -100, -20, -120}}},
       {.number = "FV20260125",
        .text = "Štyri položky",
        .items = {{"high", 100, 20, 120}, {"low", 50, 5, 55}, {"none", 10, 0, 10}, {"high", 1000, 200, 1200}}}});
  p->csubvfak = src;
  p->import_of();
  EXPECT_EQ(p->druh_part, "OD");
  EXPECT_FALSE(fs::exists(src));
  EXPECT_TRUE(fs::exists(f.path("ARCHIV/vfak.xml")));
  EXPECT_TRUE(f.boxes().empty());

  auto docs = f.rows("i_doklady"), dph = f.rows("i_dph"), odb = f.rows("i_odbfakt"), den = f.rows("i_dennik");
  ASSERT_EQ(docs.size(), 3u);  // the negative one is left out everywhere
  EXPECT_EQ(byFaktura(docs, "FV20260124"), nullptr);
  EXPECT_EQ(odb.size(), 3u);
  EXPECT_EQ(dph.size(), 2u);  // none for the insurance invoice

  const Stored& a = *byFaktura(docs, "FV20260123");
  // FA0 is followed by the last four characters of the invoice number, here 0123.
  EXPECT_EQ(a.s("doklad"), "FA00123");
  EXPECT_EQ(a.s("typobratu"), "OF01");
  EXPECT_EQ(a.s("partner"), "0007");
  EXPECT_EQ(a.s("uzivatel"), "JANO");
  EXPECT_EQ(a.f.at("datum").julian(), xb::julianFromYmd(2026, 3, 3));
  // The key is the invoice number, an underscore and three more characters, 14 in all.
  EXPECT_EQ(xb::left(a.s("pdoklad"), 11), "FV20260123_");
  EXPECT_EQ(xb::len(a.s("pdoklad")), 14);
  auto ad = withKey(dph, a.s("pdoklad"));
  ASSERT_EQ(ad.size(), 1u);
  EXPECT_EQ(ad[0].s("typ"), "Y");
  EXPECT_EQ(ad[0].s("kv"), "A1");
  EXPECT_EQ(ad[0].n("vsum23t"), 100);
  EXPECT_EQ(ad[0].n("suma"), 120);
  auto ao = withKey(odb, a.s("pdoklad"));
  ASSERT_EQ(ao.size(), 1u);
  EXPECT_EQ(ao[0].s("nazov"), "Tovar & služby");
  // The variable symbol drops the letters of the number.
  EXPECT_EQ(ao[0].s("v_symbol"), "20260123");
  auto aj = withKey(den, a.s("pdoklad"));
  // One line for the whole amount comes first, then the base, then the tax. The 120 in ma_dat
  // equals the 100 and 20 in dal.
  ASSERT_EQ(aj.size(), 3u);
  EXPECT_EQ(aj[0].n("ma_dat"), 120);
  EXPECT_EQ(aj[0].s("ucet"), "311");
  EXPECT_EQ(aj[1].n("dal"), 100);
  EXPECT_EQ(aj[1].s("ucet"), "604");
  EXPECT_EQ(aj[2].n("dal"), 20);
  EXPECT_EQ(aj[2].s("ucet"), "343020");
  EXPECT_EQ(aj[2].s("suv_ucet"), "311");
  EXPECT_EQ(aj[2].s("nazov"), "DPH na výstupe 20%");

  const Stored& b = *byFaktura(docs, "20260345");
  EXPECT_EQ(b.s("doklad"), "PO202603");  // the first six digits, the insurance series
  EXPECT_EQ(b.s("typobratu"), "OF02");
  auto bj = withKey(den, b.s("pdoklad"));
  // Without tax there are two lines, each naming the other's account as its counterpart.
  ASSERT_EQ(bj.size(), 2u);
  EXPECT_EQ(bj[0].s("ucet") + "/" + bj[0].s("suv_ucet"), "311/384");
  EXPECT_EQ(bj[1].s("ucet") + "/" + bj[1].s("suv_ucet"), "384/311");
  EXPECT_EQ(bj[1].n("dal"), 50);

  const Stored& d = *byFaktura(docs, "FV20260125");
  auto dd = withKey(dph, d.s("pdoklad"));
  ASSERT_EQ(dd.size(), 1u);
  EXPECT_EQ(dd[0].n("vsum23t"), 100);  // the fourth item counts nowhere
  EXPECT_EQ(dd[0].n("vsum5t"), 50);
  // The first three items give 120 + 55 + 10 = 185. With the fourth it would be 1385.
  EXPECT_EQ(withKey(odb, d.s("pdoklad"))[0].n("cena"), 185);
  auto dj = withKey(den, d.s("pdoklad"));
  ASSERT_EQ(dj.size(), 4u);
  // The three bases share one line, 100 + 50 + 10 = 160. With the total and one tax line for each
  // of the two rates that makes four lines.
  EXPECT_EQ(dj[1].n("dal"), 160);
  EXPECT_EQ(dj[2].s("nazov"), "DPH na výstupe 10%");
}

// Amounts in crowns are converted for the invoice and the journal, while the originals are kept
// beside them. 121 crowns become 4.84, a rate of 25, so the base of 100 gives 4.00 and the tax of
// 21 gives 0.84.
TEST(PohodaImport, OneStopShopSaleInCrowns) {
  Firm f;
  auto p = f.connector();
  p->partoss = "0999";
  p->csubvfak = writePack(f, "oss.xml",
                          {{.number = "CZ2026001", .text = "Eshop", .items = {{"high", 100, 21, 121, "21"}}}});
  p->import_ofpol();
  auto docs = f.rows("i_doklady"), dph = f.rows("i_dph"), odb = f.rows("i_odbfakt"), den = f.rows("i_dennik");
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].s("partner"), "0999");
  EXPECT_EQ(docs[0].s("doklad"), "FA06001");  // the last four characters of the number
  ASSERT_EQ(odb.size(), 1u);
  EXPECT_DOUBLE_EQ(odb[0].n("cena"), 4.84);
  EXPECT_DOUBLE_EQ(odb[0].n("dan23"), 0.84);
  EXPECT_DOUBLE_EQ(odb[0].n("devizy"), 121);
  ASSERT_EQ(dph.size(), 1u);
  // The tax row is not converted: it keeps 100, 21 and 121 in crowns, with its own type S and no
  // section.
  EXPECT_EQ(dph[0].s("typ"), "S");
  EXPECT_EQ(dph[0].s("kv"), "");
  EXPECT_EQ(dph[0].n("suma"), 121);
  EXPECT_EQ(dph[0].n("vsum23t"), 100);
  EXPECT_EQ(dph[0].n("vdan23t"), 21);
  ASSERT_EQ(den.size(), 3u);
  EXPECT_DOUBLE_EQ(den[0].n("ma_dat"), 4.84);
  EXPECT_DOUBLE_EQ(den[0].n("dev_md"), 121);
  EXPECT_DOUBLE_EQ(den[1].n("dal"), 4.00);
  EXPECT_DOUBLE_EQ(den[1].n("dev_d"), 100);
  EXPECT_DOUBLE_EQ(den[2].n("dal"), 0.84);
  EXPECT_DOUBLE_EQ(den[2].n("dev_d"), 21);
  EXPECT_EQ(den[2].s("ucet"), "343052");
  // The raw field is compared at its full width. No percentage follows the text here, unlike the
  // line for 20% in the first test.
  EXPECT_EQ(den[2].f.at("nazov").str(), xb::padr("DPH na výstupe ", 40));
  for (const auto& l : den) EXPECT_EQ(l.s("mena"), "CZK");
  EXPECT_TRUE(fs::exists(f.path("ARCHIV/oss.xml")));
}

// The import is all or nothing. The first invoice could be written by itself, but the second has
// no exchange rate for its date, so no table gets a row and the pack stays in place for another
// run.
TEST(PohodaImport, OneStopShopWithoutARateWritesNothingAndKeepsTheFile) {
  Firm f;
  auto p = f.connector();
  const std::string src =
      writePack(f, "oss.xml",
                {{.number = "FV1", .text = "Domáca", .ico = "", .items = {{"high", 10, 2, 12}}},
                 {.number = "CZ77", .text = "Bez kurzu", .date = "2026-03-11", .items = {{"high", 100, 21, 121, "21"}}}});
  p->csubvfak = src;
  p->import_ofpol();
  EXPECT_TRUE(fs::exists(src));
  EXPECT_FALSE(fs::exists(f.path("ARCHIV/oss.xml")));
  for (const char* t : {"i_doklady", "i_dph", "i_odbfakt", "i_dennik"}) EXPECT_EQ(f.rows(t).size(), 0u) << t;
  auto boxes = f.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  // The message has to name the invoice that stopped the import, so the user can find it.
  EXPECT_NE(boxes[0].text.find("CZ77"), std::string::npos) << boxes[0].text;
}

TEST(PohodaImport, WebShopSalesWithItemsAndSections) {
  Firm f;
  auto p = f.connector();
  p->parteshop = "0500";
  p->csubvfak = writePack(
      f, "web.xml",
      {{.number = "OBJ0042", .text = "", .symVar = "42",
        .items = {{"high", 100, 20, 120, "21"}, {"x", 10, 1, 11, "10"}, {"none", 5, 0, 5}}},
       {.number = "OBJ0043", .text = "Oprava", .ico = "999", .kv = "C1", .items = {{"high", 10, 0, 10}}}});
  p->import_ofpol();
  auto docs = f.rows("i_doklady"), dph = f.rows("i_dph");
  ASSERT_EQ(docs.size(), 2u);
  // The sale to an ordinary shop customer goes to the collective partner set in parteshop, and no
  // partner row is created for it.
  EXPECT_EQ(docs[0].s("partner"), "0500");
  EXPECT_EQ(docs[0].s("doklad"), "FA00042");
  EXPECT_EQ(dph[0].s("kv"), "D2");
  EXPECT_EQ(dph[0].n("vsum5t"), 10);  // the percentage decides over the rate
  EXPECT_EQ(dph[0].n("vsumos"), 5);
  // The invoice has no text, so the name is made up of a fixed text and the symbol 42.
  EXPECT_EQ(f.rows("i_odbfakt")[0].s("nazov"), "Faktúra - eshop 42");
  // a new partner from the block; taxes computed from the base; section C1 turns the signs
  auto partners = f.rows("partner");
  ASSERT_EQ(partners.size(), 1u);
  EXPECT_EQ(partners[0].s("partner"), "0001");
  EXPECT_EQ(docs[1].s("partner"), "0001");
  EXPECT_EQ(dph[1].s("kv"), "C1");
  EXPECT_TRUE(dph[1].f.at("loprava").asBool());
  // The item states a base of 10 and a tax of 0. The tax is computed as 20% of 10, which is 2, and
  // both amounts are then stored as negative.
  EXPECT_EQ(dph[1].n("vsum23t"), -10);
  EXPECT_EQ(dph[1].n("vdan23t"), -2);
}

// This import takes its amounts from the invoice summary instead of the items. Both invoices carry
// the same ico, so the partner created for the first must be found again for the second.
TEST(PohodaImport, SummaryReaderWithAForeignCurrency) {
  Firm f;
  auto p = f.connector();
  Invoice v{.number = "FV9", .text = "Export", .ico = "55 66"};
  v.summary =
      "<typ:priceHigh>80.00</typ:priceHigh><typ:priceHighVAT>16.00</typ:priceHighVAT>"
      "<typ:priceHighSum>96.00</typ:priceHighSum><inv:foreignCurrency><typ:currency><typ:ids>USD</typ:ids>"
      "</typ:currency><typ:priceSum>100.00</typ:priceSum></inv:foreignCurrency>";
  Invoice low{.number = "FV10", .text = "Znížená", .ico = "55 66"};
  low.summary = "<typ:priceLow>10.00</typ:priceLow><typ:priceLowVAT>1.00</typ:priceLowVAT><typ:priceNone>3</typ:priceNone>";
  std::string text = packOf({v, low}, true);
  // An attribute on the number element must not keep the reader from finding the number.
  text = xb::strtran(text, "<typ:numberRequested>", "<typ:numberRequested checkDuplicity=\"true\">");
  xbtest::writeFile(f.path("sum.xml"), text);
  p->csubvfak = f.path("sum.xml");
  p->import_ofnopol();
  EXPECT_TRUE(p->lutf8);
  auto docs = f.rows("i_doklady"), odb = f.rows("i_odbfakt"), den = f.rows("i_dennik");
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0].s("faktura"), "FV9");
  // The document number is the invoice number itself here, not one from the FA series.
  EXPECT_EQ(docs[0].s("doklad"), "FV9");
  EXPECT_EQ(odb[0].n("devizy"), 100);
  EXPECT_EQ(odb[0].n("cena"), 96);
  // The foreign total is added to the name and goes to devizy, while cena stays in the home
  // currency: 80 + 16 = 96.
  EXPECT_EQ(odb[0].s("nazov"), "Export 100.00 USD");
  // 10 + 1 + 3 = 14; amounts missing from the summary count as zero.
  EXPECT_EQ(odb[1].n("cena"), 14);  // the five summary amounts
  for (const auto& l : withKey(den, docs[0].s("pdoklad"))) {
    EXPECT_EQ(l.s("mena"), "USD");
    // The lines carry the currency code but no foreign amounts.
    EXPECT_EQ(l.n("dev_md") + l.n("dev_d"), 0);
  }
  // one partner created for both (the second finds the first)
  auto partners = f.rows("partner");
  ASSERT_EQ(partners.size(), 1u);
  EXPECT_EQ(partners[0].s("ico"), "5566");
  EXPECT_EQ(partners[0].s("nazov"), "Firma s.r.o.");
  EXPECT_EQ(partners[0].s("druh_part"), "DD");
  EXPECT_EQ(docs[1].s("partner"), partners[0].s("partner"));
}

// Three received invoices give four documents. The untaxed one needs its tax assessed by the
// buyer, so it gets an input tax row and a second document for the output side.
TEST(PohodaImport, ReceivedInvoicesWithSelfAssessedTax) {
  Firm f;
  auto p = f.connector();
  p->druc = "J";  // journal lines all the same
  p->csubdfak = writePack(
      f, "dfak.xml",
      {{.number = "DOD-2026-0001", .text = "Služby", .items = {{"none", 100, 0, 100}}},
       {.number = "DOD-2026-0002", .text = "Dobropis", .items = {{"high", -100, -20, -120}}},
       {.number = "DOD-2026-0003", .text = "Neplatiteľ", .note = "Neplatca DPH", .items = {{"high", 50, 10, 60}}}});
  p->import_df();
  EXPECT_EQ(p->druh_part, "DO");
  auto docs = f.rows("i_doklady"), dph = f.rows("i_dph"), dod = f.rows("i_dodfakt"), den = f.rows("i_dennik");
  ASSERT_EQ(docs.size(), 4u);
  ASSERT_EQ(dod.size(), 3u);
  EXPECT_EQ(docs[0].s("doklad"), "DF0042");
  const std::string key = docs[0].s("pdoklad");
  EXPECT_EQ(xb::left(key, 8), "026-0001");  // the last eight characters of the number
  EXPECT_EQ(docs[0].f.at("datum").julian(), xb::julianFromYmd(2026, 3, 4));
  // The paired document's key is ID followed by the tail of the first document's key, which links
  // the two. Its number is the first ten characters of the invoice number, so it uses up nothing
  // from the DF series and the next invoice gets DF0043.
  EXPECT_EQ(docs[1].s("pdoklad"), "ID" + xb::substr(key, 3));
  EXPECT_EQ(docs[1].s("doklad"), "DOD-2026-0");
  EXPECT_EQ(docs[2].s("doklad"), "DF0043");
  EXPECT_EQ(docs[3].s("doklad"), "DF0044");

  auto in = withKey(dph, key);
  ASSERT_EQ(in.size(), 1u);
  // The item carries no tax, so 20% of the base of 100 is computed. The same 20 appears again on
  // the output side below, and the two cancel out.
  EXPECT_EQ(in[0].n("psum23d"), 100);
  EXPECT_EQ(in[0].n("pdan23d"), 20);
  EXPECT_EQ(in[0].s("typ") + in[0].s("kv"), "VB2");
  EXPECT_EQ(dod[0].s("k_symbol"), "0008");
  auto out = withKey(dph, "ID" + xb::substr(key, 3));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].s("urc"), "E");
  EXPECT_EQ(out[0].s("typ"), "Y");
  EXPECT_EQ(out[0].n("vpodb23"), 100);
  EXPECT_EQ(out[0].n("vdan23t"), 20);
  EXPECT_EQ(out[0].n("psum23d") + out[0].n("pdan23d"), 0);
  // The paired document exists for the tax records only and posts nothing to the journal.
  EXPECT_TRUE(withKey(den, "ID" + xb::substr(key, 3)).empty());

  // Unlike issued credit notes, received ones are imported. They go to section C2, are marked as
  // corrections and get another constant symbol than an ordinary invoice.
  auto neg = withKey(dph, docs[2].s("pdoklad"));
  ASSERT_EQ(neg.size(), 1u);
  EXPECT_EQ(neg[0].s("kv"), "C2");
  EXPECT_TRUE(neg[0].f.at("loprava").asBool());
  EXPECT_EQ(dod[1].s("k_symbol"), "0006");
  EXPECT_TRUE(withKey(dph, docs[3].s("pdoklad")).empty());  // no VAT payer
  // The input and output rows of the first invoice and the row of the credit note.
  EXPECT_EQ(dph.size(), 3u);

  auto j = withKey(den, docs[3].s("pdoklad"));
  // The note that the supplier pays no VAT removes the tax row, but the journal still splits 60
  // into 50 and 10.
  ASSERT_EQ(j.size(), 3u);
  EXPECT_EQ(j[0].n("dal"), 60);
  EXPECT_EQ(j[0].s("ucet") + "/" + j[0].s("suv_ucet"), "321/132");
  EXPECT_EQ(j[1].n("ma_dat"), 50);
  EXPECT_EQ(j[2].n("ma_dat"), 10);
  EXPECT_EQ(j[2].s("ucet"), "343120");
  EXPECT_EQ(j[2].s("nazov"), "DPH na vstupe 20%");
  EXPECT_EQ(withKey(den, key).size(), 2u);  // no tax: payable and purchase only
}

TEST(PohodaImport, AFileOfMoreThan5000InvoicesIsReadWhole) {
  Firm f;
  auto p = f.connector();
  std::vector<Invoice> many;
  for (int i = 1; i <= 5001; ++i)
    many.push_back({.number = "V" + std::to_string(100000 + i), .text = "A &amp; B", .items = {{"high", 1, 0.2, 1.2}}});
  // The pack lies in a subfolder, which shows that ARCHIV is created beside the pack and not in
  // the firm's folder.
  fs::create_directories(f.path("in"));
  std::string src = writePack(f, "in/velky.xml", many);
  p->csubvfak = src;
  auto start = std::chrono::steady_clock::now();
  p->import_of();
  auto took = std::chrono::steady_clock::now() - start;
  // A wide limit, meant to catch a run time that grows much faster than the number of invoices.
  EXPECT_LT(took, std::chrono::seconds(120));
  EXPECT_EQ(f.rows("i_doklady").size(), 5001u);
  auto odb = f.rows("i_odbfakt");
  ASSERT_EQ(odb.size(), 5001u);
  // The last invoice of the pack, past the five thousandth, with its entity decoded like the
  // others.
  EXPECT_EQ(odb[5000].s("nazov"), "A & B");
  EXPECT_TRUE(fs::exists(f.path("in/ARCHIV/velky.xml")));
  EXPECT_FALSE(fs::exists(src));
}

TEST(PohodaImport, ExportedPackImportsBackEndToEnd) {
  Firm f;
  auto p = f.connector();
  using xb::dbf::field;
  // The cursor has no columns for the lower rate or for untaxed amounts, and the export must
  // manage without them.
  xb::Cursor& c = xb::session().createCursor(
      "_ofaktury", {field("faktura", 'C', 14), field("dat_vyst", 'D', 8), field("dat_splat", 'D', 8),
                    field("datumzdpln", 'D', 8), field("nazov", 'C', 40), field("cena", 'N', 10, 2),
                    field("pnazov", 'C', 40), field("pico", 'C', 12), field("vsum23t", 'N', 10, 2),
                    field("vdan23t", 'N', 10, 2)});
  // Values go in by column position. Position 7, pico, is skipped, so the invoice carries no ico.
  // The total is 122 + 24.4 = 146.4.
  c.append({{0, C("FV20260015")}, {1, D(2026, 3, 2)}, {2, D(2026, 3, 16)}, {3, D(2026, 3, 2)},
            {4, C("Predaj & servis")}, {5, N(146.4)}, {6, C("Kupec")}, {8, N(122)}, {9, N(24.4)}});
  const std::string pack = f.path("pack.xml");
  ASSERT_TRUE(p->export_of(pack));
  p->csubvfak = pack;
  p->import_of();
  auto docs = f.rows("i_doklady"), dph = f.rows("i_dph"), odb = f.rows("i_odbfakt");
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].s("faktura"), "FV20260015");
  EXPECT_EQ(docs[0].s("doklad"), "FA00015");
  ASSERT_EQ(dph.size(), 1u);
  EXPECT_DOUBLE_EQ(dph[0].n("vsum23t"), 122);
  EXPECT_DOUBLE_EQ(dph[0].n("vdan23t"), 24.4);
  EXPECT_DOUBLE_EQ(odb[0].n("cena"), 146.4);
  EXPECT_EQ(odb[0].s("nazov"), "Predaj & servis");
  EXPECT_EQ(docs[0].f.at("datumzdpln").julian(), xb::julianFromYmd(2026, 3, 2));
  EXPECT_TRUE(fs::exists(f.path("ARCHIV/pack.xml")));
}

// A child process is killed in the middle of an import. Afterwards the four tables must agree on
// the same set of documents, and the pack must still be there to be imported again.
TEST(PohodaImport, AWriterKilledPartWayLeavesWholeDocumentsAndTheFile) {
  Firm f;
  { auto p = f.connector(); }
  std::vector<Invoice> many;
  for (int i = 1; i <= 300; ++i)
    many.push_back({.number = "K" + std::to_string(100000 + i), .text = "x", .items = {{"high", 1, 0.2, 1.2}}});
  const std::string src = writePack(f, "kill.xml", many);
  // The child must open its own tables and databases rather than inherit the parent's open
  // descriptors through fork.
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
      p->import_of();
    }
    ::_exit(0);
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    std::error_code ec;
    // The error code variant does not throw while the journal file does not exist yet.
    auto size = fs::file_size(f.path("i_dennik.dbf"), ec);
    if (!ec && size > 36000) break;  // past the first batch of documents
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(kid, SIGKILL);
  int st = 0;
  ::waitpid(kid, &st, 0);
  // A child that finished by itself would leave complete tables and prove nothing about an
  // interrupted run.
  ASSERT_TRUE(WIFSIGNALED(st)) << "the import ended before it was killed";
  EXPECT_TRUE(fs::exists(src));
  EXPECT_FALSE(fs::exists(f.path("ARCHIV/kill.xml")));
  // a fresh run opens the tables: only whole documents remain
  f.scope.reset();
  // The old runtime is destroyed before the new one is made, so nothing cached by the parent
  // reaches the checks. setUp then has to prepare the firm again.
  f.scope = std::make_unique<xb::RuntimeScope>();
  f.setUp();
  // The tables are opened and closed before any row is counted, so whatever opening them restores
  // has been done by then.
  for (const char* t : {"i_doklady", "i_dph", "i_odbfakt", "i_dennik"}) ASSERT_TRUE(opendbf(C(t), N(1))) << t;
  xb::session().closeTables();
  auto docs = f.rows("i_doklady"), dph = f.rows("i_dph"), odb = f.rows("i_odbfakt"), den = f.rows("i_dennik");
  EXPECT_GT(docs.size(), 0u);
  // Fewer than 300 documents and more than none show that the kill fell inside the work.
  EXPECT_LT(docs.size(), 300u);
  EXPECT_EQ(dph.size(), docs.size());
  EXPECT_EQ(odb.size(), docs.size());
  // Every invoice has one taxed item, so a whole document has three journal lines: total, base and
  // tax.
  EXPECT_EQ(den.size(), 3 * docs.size());
  std::set<std::string> keys;
  for (const auto& d : docs) keys.insert(d.s("pdoklad"));
  // Equal counts alone could hide lines of a lost document, so each journal line must also belong
  // to a document that remains.
  for (const auto& l : den) EXPECT_TRUE(keys.count(l.s("pdoklad"))) << l.s("pdoklad");

  // the import run again completes and moves the file
  auto p = f.connector();
  p->csubvfak = src;
  p->import_of();
  EXPECT_TRUE(fs::exists(f.path("ARCHIV/kill.xml")));
}

}  // namespace
}  // namespace trav::exportstest
