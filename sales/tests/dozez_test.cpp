// dOzez receipts: what the device is handed and gives back, the document
// number, the receipt log on DBF and on the SQL Server stand-in, refunds
// and non-fiscal receipts.
#include <gtest/gtest.h>

#include "devices/raw_printer.h"
#include "sales/tests/cash_support.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/testing/stand_in.h"
#include "xbase/ui/presenter.h"

using namespace trav;
using namespace trav::salestest;

namespace {

// Both helpers read back a property the form has set on a device object, which shows what the
// device was handed.
double num(const std::shared_ptr<xb::Object>& o, const char* n) { return o->get(n).toDouble(); }
std::string txt(const std::shared_ptr<xb::Object>& o, const char* n) { return o->get(n).str(); }

// A SQL firm's receipt log on the stand-in; `skl_dokl` for the numbering.
struct SqlLog {
  // Has to stay above `h`: members are initialised in the order they are declared, and `h` is
  // attached through `server`.
  xb::odbc::testing::StandIn server;
  int h;
  explicit SqlLog(SalesFirm& firm) : server(firm.path("firma.sqlite")), h(xb::odbc::attach(server.connect())) {
    // EXPECT and not ASSERT, because a fatal gtest assertion returns from the function and does
    // not compile in a constructor. A negative result means that the statement failed.
    for (const char* sql :
         {"CREATE TABLE skl_dokl (id INTEGER PRIMARY KEY, id_dl nvarchar(14), dod_list nvarchar(10), "
          "faktura nvarchar(10), pr_vyd nchar(1), druh_poh nchar(2))",
          "CREATE TABLE s_peniaze (kasa nvarchar(5), doklad nvarchar(10), id_dl nvarchar(14), username nvarchar(10), "
          "datcas datetime, zakazka nvarchar(10), cikarta int, fik nvarchar(40), bkp nvarchar(40), trzba numeric(12,2), "
          "n_cena0 numeric(12,2), n_cena1 numeric(12,2), n_cena2 numeric(12,2), n_dan1 numeric(12,2), "
          "n_dan2 numeric(12,2), karta numeric(12,2), sek numeric(12,2), n_centvyr numeric(6,2), rvm nvarchar(200))"})
      EXPECT_GE(xb::odbc::exec(h, sql), 0) << sql;
  }
  // Reads the log through a result set of its own name, `_log`. When there is no result the answer
  // is an empty list, so the callers check the size before they index.
  std::vector<std::vector<xb::Value>> rows(const std::string& cols) {
    EXPECT_GE(xb::odbc::exec(h, "SELECT " + cols + " FROM s_peniaze", "_log"), 0);
    const xb::odbc::ResultSet* rs = xb::odbc::result("_log");
    return rs ? rs->rows : std::vector<std::vector<xb::Value>>{};
  }
};

}  // namespace

// An empty receipt number counts as a failed print: nothing is logged or posted, the register's
// `posldokl` stays 0, and the lines and the proposed number remain for another press.
TEST(DozezReceipt, FiskalProWithoutAReceiptNumberLeavesTheSaleUnposted) {
  CashFirm firm;
  deviceScript("fiskalpro").receipt = "";
  auto f = openCash(firm, "FISPRO");
  oneLine(*f);
  EXPECT_FALSE(f->cmdhot_click());
  EXPECT_EQ(f->Txtdoklad.Value.str(), "4031510001");  // the proposed number stays
  EXPECT_TRUE(firm.peniaze().empty());
  EXPECT_EQ(f->postings, 0);
  EXPECT_FALSE(f->Cmdzarad.Enabled);
  EXPECT_DOUBLE_EQ(xbtest::rowsOf(firm.path("s_kasy.dbf"))[0].n("posldokl"), 0);
  EXPECT_EQ(quantities(*f), (std::vector<double>{1}));  // the sale stays for another press
  // the press again, now with a number: printed, logged and posted
  deviceScript("fiskalpro").receipt = "2";
  // The script is changed while the form is open, and the next press already prints with the new
  // values.
  deviceScript("fiskalpro").uid = "U-2";
  EXPECT_TRUE(f->cmdhot_click());
  EXPECT_EQ(firm.peniaze().size(), 1u);
  EXPECT_EQ(f->postings, 1);
}

TEST(DozezReceipt, FiskalProNumberLogRowAndPostingKey) {
  CashFirm firm;
  DeviceScript& s = deviceScript("fiskalpro");
  s.receipt = "15";
  s.paragon = "5010120003";
  s.uid = "O-UID-15";
  s.okp = "OKP-15";
  s.id_dl = "5010120003_AB";
  auto f = openCash(firm, "FISPRO");
  oneLine(*f);
  f->fa->zakazka = "Z1";
  f->nzaokrozd = 0.01;
  // Calling the print method directly prints and logs but does not post, so number, log row and
  // posting key can be checked apart from each other.
  ASSERT_TRUE(f->tlacfiskalpro());
  EXPECT_EQ(f->Txtdoklad.Value.str(), "5010120003");
  EXPECT_EQ(f->fa->dod_list, "5010120003");
  EXPECT_EQ(f->fa->doklad, "5010120003");
  // The next proposal is the device's own document number plus one, 5010120003 to 5010120004,
  // while `posldokl` below keeps the receipt number, 15.
  EXPECT_EQ(f->c_newpokld, "5010120004");
  EXPECT_DOUBLE_EQ(xbtest::rowsOf(firm.path("s_kasy.dbf"))[0].n("posldokl"), 15);
  auto rows = firm.peniaze();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].s("kasa"), "1");
  EXPECT_EQ(rows[0].s("doklad"), "5010120003");
  EXPECT_EQ(rows[0].s("id_dl"), "5010120003_AB");
  // Two device values change their names on the way: `uid` is logged as `fik` and `okp` as `bkp`.
  EXPECT_EQ(rows[0].s("fik"), "O-UID-15");
  EXPECT_EQ(rows[0].s("bkp"), "OKP-15");
  EXPECT_EQ(rows[0].s("username"), "jan");
  EXPECT_EQ(rows[0].s("zakazka"), "Z1");
  EXPECT_FALSE(rows[0].f.at("cikarta").asBool());
  EXPECT_DOUBLE_EQ(rows[0].n("trzba"), 12);
  EXPECT_DOUBLE_EQ(rows[0].n("n_centvyr"), 0.01);
  EXPECT_EQ(xb::Kind::DateTime, rows[0].f.at("datcas").kind());
  // the whole press: the posting saves the document under the logged key
  ASSERT_TRUE(f->cmdhot_click());
  ASSERT_EQ(f->keys.size(), 1u);
  EXPECT_EQ(f->keys[0], "5010120003_AB");
  EXPECT_EQ(f->numbers[0], "5010120003");  // posted under the number printed
  EXPECT_EQ(firm.peniaze().size(), 2u);
}

TEST(DozezReceipt, EuroLogsTheIdentifierWithoutItsLastCharacterAndACardSaleGoesWhole) {
  for (bool sql : {false, true}) {
    SCOPED_TRACE(sql);
    CashFirm firm;
    DeviceScript& e = deviceScript("euro");
    e.receipt = "7";
    // The trailing X is there to be cut off: EURO-UID-9X has to be logged as EURO-UID-9.
    e.uid = "EURO-UID-9X";
    e.okp = "OKP-E";
    auto f = openCash(firm, "E_EURO");
    std::unique_ptr<SqlLog> log;
    if (sql) {
      log = std::make_unique<SqlLog>(firm);
      firm.app->lsql = true;
      firm.app->sqlhndl2 = log->h;
      // Forgets the statements that created the tables, so the search through `sent()` below sees
      // what the sale itself sent.
      log->server.clearSent();
    }
    oneLine(*f);
    f->lautzarad = false;
    ASSERT_TRUE(f->cmdhot_click());
    // Receipt number 7 goes in with three digits, 403151 + 007, where the number proposed on a
    // FISPRO register, 4031510001, has four in that place.
    EXPECT_EQ(f->fa->doklad, "403151007");  // the EURO rule from the receipt number
    EXPECT_EQ(txt(f->tleuro, "cislo_dokladu"), "7");
    if (sql) {
      auto rows = log->rows("fik, bkp, cikarta, trzba, id_dl");
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0][0].str(), "EURO-UID-9");
      // The INSERT leaves the column out, so SQL gives null. On DBF the same field reads as an
      // empty text.
      EXPECT_TRUE(rows[0][1].isNull());  // no second identifier for this register
      EXPECT_DOUBLE_EQ(rows[0][2].toDouble(), 0);
      for (const auto& s : log->server.sent())
        if (xb::lower(s.sql).find("insert") != std::string::npos) {
          EXPECT_EQ(s.sql.find("EURO-UID"), std::string::npos) << "values go as parameters: " << s.sql;
          EXPECT_EQ(xb::lower(s.sql).find("bkp"), std::string::npos) << s.sql;
        }
    } else {
      auto rows = firm.peniaze();
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0].s("fik"), "EURO-UID-9");
      EXPECT_EQ(rows[0].s("bkp"), "");
    }
    // a card sale of 12.40 goes to the device as card part
    sale(*f, "02", "", {{"Tovar", 1, 12.40 / 1.2, 20}}, 12.40, 12.40 / 1.2, 12.40 - 12.40 / 1.2);
    f->ncprcena = 12.40 / 1.2;
    f->lautzarad = true;
    // Leftover parts of a combined payment. The card button has to overrule them: the whole 12.40
    // goes as card and the cheque part becomes 0, not 3 and 2.
    f->nkarta = 3;
    f->nsek = 2;
    ASSERT_TRUE(f->cmdsek_click());
    EXPECT_DOUBLE_EQ(num(f->tleuro, "n_karta"), 12.40);
    EXPECT_DOUBLE_EQ(num(f->tleuro, "n_sek"), 0);
    EXPECT_EQ(f->pohyb(), "02");  // the next sale starts as a cash sale
    // One entry for two sales, because the first was pressed with `lautzarad` off and so was not
    // posted. The card sale was posted as movement 08 before the form went back to 02.
    ASSERT_EQ(f->movements.size(), 1u);
    EXPECT_EQ(f->movements[0], "08");
    if (sql) {
      auto rows = log->rows("cikarta, trzba");
      ASSERT_EQ(rows.size(), 2u);
      EXPECT_DOUBLE_EQ(rows[1][0].toDouble(), 1);
      EXPECT_DOUBLE_EQ(rows[1][1].toDouble(), 12.40);
      firm.app->lsql = false;
    } else {
      auto rows = firm.peniaze();
      ASSERT_EQ(rows.size(), 2u);
      EXPECT_TRUE(rows[1].f.at("cikarta").asBool());
    }
  }
}

// Follows one LLARIK sale of 20 with 5 paid by card: what the device is handed, what the log
// keeps, and that a later copy adds nothing to it.
TEST(DozezReceipt, LlarikCombinedPaymentCustomerAndCopies) {
  CashFirm firm;
  deviceScript("llarik").receipt = "9";
  deviceScript("llarik").paragon = "P-9";
  auto f = openCash(firm, "LLARIK");
  // The cashier is in the lines: leaving the movement chooser recomputes
  // the totals, which would drop the rounding set below.
  f->Grid.SetFocus();
  sale(*f, "02", "", {{"Tovar", 1, 20 / 1.2, 20}}, 20, 20 / 1.2, 20 - 20 / 1.2);
  f->ncprcena = 20 / 1.2;
  f->fa->partner = "0007";
  f->nkarta = 5;
  f->nzaokrozd = 0.01;
  f->lcopy = true;
  f->lautzarad = false;
  // The argument `true` asks for a combined payment, so the card part set above is used instead of
  // being dropped.
  ASSERT_TRUE(f->cmdhot_click(L(true)));
  auto& d = f->tlllar;
  ASSERT_TRUE(d);
  // The cash received is the total less the card part plus the rounding: 20 - 5 + 0.01 = 15.01.
  EXPECT_NEAR(num(d, "n_prijate"), 15.01, 1e-9);
  EXPECT_DOUBLE_EQ(num(d, "n_karta"), 5);
  EXPECT_EQ(txt(d, "odb_nazov"), "Novák s.r.o.");
  // The postcode goes without its blank: 811 01 becomes 81101.
  EXPECT_EQ(txt(d, "odb_psc"), "81101");
  EXPECT_EQ(txt(d, "odb_ico"), "12345678");
  EXPECT_DOUBLE_EQ(num(d, "ncopies"), 1);
  // This device does report a document number, P-9, but the sale keeps the proposed one. On a
  // FISPRO register the reported number would have taken its place.
  EXPECT_EQ(f->fa->dod_list, "4031510001");  // the number proposed, not the one printed
  EXPECT_EQ(f->c_newpokld, "4031510002");
  auto rows = firm.peniaze();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_DOUBLE_EQ(rows[0].n("karta"), 5);
  // Fourteen characters are the ten of the document number, an underscore and three more. The last
  // three are not fixed, so the test checks the length and the first eleven.
  EXPECT_EQ(rows[0].s("id_dl").size(), 14u);
  EXPECT_EQ(rows[0].s("id_dl").substr(0, 11), "4031510001_");
  // a copy through the device changes nothing
  auto* dz = dynamic_cast<DeviceComponent*>(d.get());
  ASSERT_TRUE(dz);
  // With `true` the method prints a copy and returns false, so a caller does not take it for a
  // printed sale. The log still holds its one row.
  EXPECT_FALSE(f->tlacllarik(L(true)));
  EXPECT_EQ(dz->calls().back(), "opis_doklad");
  EXPECT_EQ(firm.peniaze().size(), 1u);
}

// The identifier for a refund is looked up in the receipt log by the chosen sale. Of the two sales
// below the log knows the first alone, which covers both the hit and the fallback to the document
// number.
TEST(DozezReceipt, RefundLoadsTheSaleAsReversalWithItsIdentifier) {
  CashFirm firm;
  firm.addDoklad("4031510007", "", "02");
  firm.addDoklad("4031510008", "", "02");
  xbtest::makeTable(firm.path("s_peniaze.dbf"), peniazeFields(),
                    {{{"id_dl", C("4031510007")}, {"fik", C("FIK-REF-1")}, {"doklad", C("4031510007")}}});
  deviceScript("fiskalpro").receipt = "16";
  auto f = openCash(firm, "FISPRO");
  auto* dlg = dynamic_cast<s_refund_skript*>(f->Refund.get());
  ASSERT_TRUE(dlg);
  // cancelled: nothing changes
  dlg->odpovede = {""};
  f->refundacia();
  EXPECT_EQ(dlg->volania, 1);
  EXPECT_FALSE(f->natiahninaopak);
  EXPECT_EQ(f->uid_ret, "");
  dlg->odpovede = {"4031510007"};
  f->refundacia();
  EXPECT_TRUE(f->natiahninaopak);
  EXPECT_EQ(f->uid_ret, "FIK-REF-1");
  // the refund's negative lines print with the refunded identifier
  oneLine(*f, -1, 10);
  firm.shown->shown.clear();
  // The total is negative here, and the press still goes through without a message box, since the
  // check for a zero total does not stop it.
  ASSERT_TRUE(f->cmdhot_click());
  EXPECT_TRUE(firm.boxes().empty());
  EXPECT_EQ(txt(f->tlfpro, "uid_ret"), "FIK-REF-1");
  // a sale the log does not know: its document number
  dlg->odpovede = {"4031510008"};
  f->refundacia();
  EXPECT_EQ(f->uid_ret, "4031510008");
}

// Compares the whole receipt byte for byte, so a change to a column width, a blank line or the
// code page shows up here.
TEST(DozezReceipt, NonFiscalReceiptTextRawBytesAndPosting) {
  CashFirm firm;
  firm.setting("f_nazov", C("Predajňa"));
  firm.setting("f_ulica", C("Dlhá 2"));
  firm.setting("f_psc", C("010 01"));
  firm.setting("f_sidlo", C("Žilina"));
  firm.setting("f_ico", C("87654321"));
  // Keeps each job in `jobs` for the checks below. The raw printer is a global setting, so it is
  // put back to null at the end of the test.
  auto printer = std::make_shared<FileRawPrinter>(firm.path("nefisk.bin"));
  setRawPrinter(printer);
  auto f = openCash(firm, "NEFISK");
  EXPECT_TRUE(f->tlnonfiskal);
  // The names have 6, 19 and 20 characters to reach the three layouts: padded, cut to 17, and
  // printed on a line of its own with the figures below it. Gross amounts are 2 x 1.20 + 12.00 +
  // 6.00 = 20.40.
  sale(*f, "02", "", {{"Chlieb", 2, 1, 20}, {"Abcdefghijklmnopqrs", 1, 10, 20}, {"Abcdefghijklmnopqrst", 1, 5, 20}},
       20.4, 17, 3.4);
  f->ncprcena = 17;
  // The caption picks what the button does. With the caption left as it was, a press on a NEFISK
  // form returns false and posts nothing.
  f->Cmdhot.Caption = "Nefiškálny";
  EXPECT_TRUE(f->cmdhot_click());
  ASSERT_EQ(printer->jobs.size(), 1u);
  const std::string bytes = printer->jobs[0].bytes;
  EXPECT_EQ(printer->jobs[0].printer, "");
  ASSERT_GE(bytes.size(), 3u);
  // The length 3 has to be given because the last byte is zero; without it the string would end
  // after two bytes.
  EXPECT_EQ(bytes.substr(bytes.size() - 3), std::string("\x1b\x69\x00", 3));
  // The three control bytes are cut off before decoding, as they are not text. Encoding the result
  // again and comparing shows that nothing was lost in between.
  const std::string text = xb::toUtf8(bytes.substr(0, bytes.size() - 3), 1250);
  EXPECT_EQ(xb::fromUtf8(text, 1250), bytes.substr(0, bytes.size() - 3));  // sent as Windows-1250
  EXPECT_NE(bytes.find('\xC1'), std::string::npos);                       // Á
  const std::string d(40, '-'), n = "\r\n";
  std::string expected = d + n + "           NEFISKÁLNY DOKLAD" + n + d + n + n + xb::padc("Predajňa", 40) + n +
                         xb::padc("Dlhá 2", 40) + n + xb::padc("010 01 Žilina", 40) + n + n + "IČO: 87654321" + n + n +
                         "DOKLAD číslo: 4031510001" + n + "Dátum a čas:  15.03.2024 10:00:00" + n + n +
                         "Položka              Mn. x  JC.   Celkom" + n + d + n +
                         "Chlieb             2.000 x 1.20     2.40" + n +
                         "Abcdefghijklmnopq  1.000 x12.00    12.00" + n + "Abcdefghijklmnopqrst" + n +
                         std::string(17, ' ') + "  1.000 x 6.00     6.00" + n + d + n +
                         xb::padr("Cena celkom s DPH", 30) + "     20.40" + n;
  // Seven blank lines follow the total, ahead of the control bytes.
  for (int i = 0; i < 7; ++i) expected += n;
  EXPECT_EQ(text, expected);
  ASSERT_EQ(f->movements.size(), 1u);
  // A non-fiscal receipt is posted as movement 15, although the sale was entered as 02.
  EXPECT_EQ(f->movements[0], "15");
  setRawPrinter(nullptr);
}

// The register's `tlcopy` makes one call print twice, the second time under a heading that marks
// the copy, yet the sale is posted once.
TEST(DozezReceipt, LlarikNonFiscalReceiptPrintsACopyWhenTheRegisterSaysSo) {
  CashFirm firm(2024, 3, 15, {{"tlcopy", L(true)}});
  NotingMaker<llarik> dev("dozez", "llarik");
  auto f = openCash(firm, "LLARIK");
  oneLine(*f);
  f->tlacekasanonfis();
  ASSERT_TRUE(dev.last);
  std::vector<std::string> texts;
  for (const auto& st : dev.last->steps)
    if (st.call && st.name == "tlacnonfiskal") texts.push_back(st.values.at(0).str());
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1], "             --- KÓPIA ---\r\n" + texts[0]);
  EXPECT_EQ(texts[0].substr(0, 42), std::string(40, '-') + "\r\n");
  EXPECT_FALSE(f->tlekasa);
  ASSERT_EQ(f->movements.size(), 1u);
  EXPECT_EQ(f->movements[0], "15");
}

// The register row keeps the certificate password in `ip_adresa` and the premises number in
// `port`. The test follows both to the EET client and then searches messages, statements and
// parameters for the password.
TEST(EetReceipt, LogRowOnTheSqlFirmNoneOnDbfAndThePasswordNowhere) {
  const std::string heslo = "TajneHeslo-77";
  for (bool sql : {true, false}) {
    SCOPED_TRACE(sql);
    CashFirm firm(2024, 3, 15,
                  {{"adrzurnal", C("C:\\cert\\eet.p12")}, {"ip_adresa", C(heslo)}, {"port", C("11")}});
    firm.setting("r_prfm", C("EPSON"));
    deviceScript("eet").fik = "FIK-E";
    deviceScript("eet").bkp = "BKP-E";
    auto f = openCash(firm, "EETCZ");
    std::unique_ptr<SqlLog> log;
    if (sql) {
      log = std::make_unique<SqlLog>(firm);
      firm.app->lsql = true;
      firm.app->sqlhndl2 = log->h;
      log->server.clearSent();
    }
    // With sending off the scripted codes must not be used: the log gets "nevyžádán" and an empty
    // `bkp`, even though FIK-E and BKP-E are ready.
    f->leetsend = false;
    // Two VAT rates in one sale: 100 + 20 and 10 + 1 make 131. The lower rate's base and tax are
    // the ones logged in `n_cena1` and `n_dan1`, 10 and 1.
    sale(*f, "02", "", {{"Tovar", 1, 100, 20}, {"Kniha", 1, 10, 10}}, 131, 100, 20, 10, 1);
    f->ncprcena = 110;
    firm.shown->shown.clear();
    ASSERT_TRUE(f->cmdhot_click());
    auto eet = std::dynamic_pointer_cast<DeviceComponent>(f->Eet);
    ASSERT_TRUE(eet);
    EXPECT_EQ(eet->value("cert_heslo").str(), heslo);  // to the EET client alone
    EXPECT_EQ(eet->value("id_prevadzky").str(), "11");
    EXPECT_EQ(f->postings, 1);
    // a card sale with sending on
    f->leetsend = true;
    sale(*f, "02", "", {{"Tovar", 1, 100, 20}}, 120, 100, 20);
    f->ncprcena = 100;
    ASSERT_TRUE(f->cmdsek_click());
    for (const auto& s : firm.shown->shown) EXPECT_EQ(s.text.find(heslo), std::string::npos) << s.text;
    if (!sql) {
      // A DBF firm gets no row for either sale, which differs from the dOzez families, whose
      // receipts are logged there too. `lsql` was not switched on in this round, so there is
      // nothing to reset.
      EXPECT_TRUE(firm.peniaze().empty());
      continue;
    }
    auto rows = log->rows("fik, bkp, cikarta, trzba, id_dl, doklad, n_cena1, n_dan1, username");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0].str(), "nevyžádán");
    EXPECT_EQ(rows[0][1].str(), "");
    EXPECT_DOUBLE_EQ(rows[0][2].toDouble(), 0);
    EXPECT_DOUBLE_EQ(rows[0][3].toDouble(), 131);
    std::string doklad = rows[0][5].str(), id = rows[0][4].str();
    EXPECT_EQ(doklad.size(), 10u);
    EXPECT_EQ(id.size(), 14u);
    // Same key form as on the dOzez registers: the document number, an underscore and three more
    // characters. The posting has to use exactly this key.
    EXPECT_EQ(id.substr(0, 11), doklad + "_");
    EXPECT_DOUBLE_EQ(rows[0][6].toDouble(), 10);
    EXPECT_DOUBLE_EQ(rows[0][7].toDouble(), 1);
    EXPECT_EQ(rows[0][8].str(), "jan");
    ASSERT_EQ(f->keys.size(), 2u);
    EXPECT_EQ(f->keys[0], id);
    EXPECT_EQ(rows[1][0].str(), "FIK-E");
    EXPECT_EQ(rows[1][1].str(), "BKP-E");
    EXPECT_DOUBLE_EQ(rows[1][2].toDouble(), 1);
    // Statement text and parameters are searched separately, since a value sent as a parameter
    // does not appear in the text.
    for (const auto& s : log->server.sent()) {
      EXPECT_EQ(s.sql.find(heslo), std::string::npos);
      for (const auto& p : s.params) EXPECT_FALSE(p.value.isText() && p.value.str() == heslo);
    }
    firm.app->lsql = false;
  }
}

TEST(DozezReceipt, AFailedLogInsertWarnsAndTheSaleGoesOn) {
  CashFirm firm;
  deviceScript("fiskalpro").receipt = "21";
  deviceScript("fiskalpro").uid = "U-21";
  auto f = openCash(firm, "FISPRO");
  xb::odbc::testing::StandIn server(firm.path("firma.sqlite"));
  int h = xb::odbc::attach(server.connect());
  // The numbering table is there so that the sale gets as far as its log row; the missing
  // `s_peniaze` then makes just that insert fail.
  ASSERT_GE(xb::odbc::exec(h, "CREATE TABLE skl_dokl (id INTEGER PRIMARY KEY, dod_list nvarchar(10), "
                              "faktura nvarchar(10), pr_vyd nchar(1), druh_poh nchar(2))"),
            0);
  firm.app->lsql = true;
  firm.app->sqlhndl2 = h;  // no s_peniaze on this server
  oneLine(*f);
  firm.shown->shown.clear();
  EXPECT_TRUE(f->cmdhot_click());
  // Reset before the ASSERT below, which leaves the test at once when it fails.
  firm.app->lsql = false;
  auto boxes = firm.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  // The warning has to name the document, so that the cashier knows which receipt is not in the
  // log. By then the receipt is printed, and the sale is posted all the same.
  EXPECT_NE(boxes[0].text.find("4031510001"), std::string::npos) << boxes[0].text;
  EXPECT_EQ(f->postings, 1);
}

// Two registers log receipts into the shared receipt log at once while a
// third is killed part-way: every row stays whole and the table usable.
TEST(DozezReceipt, TwoRegistersLogAtOnceAndAKilledOneHarmsNeither) {
  CashFirm firm;
  // Builds the work of one register: it opens its own form and writes `count` rows whose fields
  // can be worked out from each other, so a mixed-up row can be recognised later.
  auto writer = [&](const char* prefix, int count) {
    return std::function<void()>([&firm, prefix, count] {
      auto f = openCash(firm, "FISPRO");
      for (int i = 0; i < count; ++i) {
        sklpredaj::riadokpenazi r;
        r.doklad = std::string(prefix) + std::to_string(1000 + i);
        r.id_dl = r.doklad + "_" + prefix;
        r.fik = "F" + r.doklad;
        r.trzba = i;
        // Ends the process at once with code 2, without running exit handlers or destructors.
        if (!f->zapispeniaze(r)) _exit(2);
      }
    });
  };
  // A and B have to finish their 25 rows. K gets far more than it can write, so that it is still
  // busy when it is killed.
  auto a = writer("A", 25), b = writer("B", 25), k = writer("K", 100000);
  EXPECT_TRUE(twoWritersAndAKilledOne(a, b, k, 400));
  // One more row after the kill shows that the table can still be opened and appended to.
  auto f = openCash(firm, "FISPRO");
  sklpredaj::riadokpenazi last;
  last.doklad = "Z1";
  last.fik = "FZ1";
  EXPECT_TRUE(f->zapispeniaze(last));
  int na = 0, nb = 0;
  for (const auto& r : firm.peniaze()) {
    std::string d = r.s("doklad");
    ASSERT_FALSE(d.empty());
    // Each row is checked against itself: A1003 has to carry FA1003 and A1003_A. The closing row
    // Z1 was written without an `id_dl` and skips the second check.
    EXPECT_EQ(r.s("fik"), "F" + d);
    if (d[0] != 'Z') {
      EXPECT_EQ(r.s("id_dl"), d + "_" + d.substr(0, 1));
    }
    na += d[0] == 'A';
    nb += d[0] == 'B';
  }
  // The rows of K are checked for being whole but not counted, as their number depends on the
  // moment of the kill.
  EXPECT_EQ(na, 25);
  EXPECT_EQ(nb, 25);
  EXPECT_EQ(firm.peniaze().back().s("doklad"), "Z1");
}

// The receipt printer refuses the job: the cashier is told and nothing is
// posted, the sale stays for another try.
TEST(DozezReceipt, RefusedNonFiscalReceiptPostsNothing) {
  CashFirm firm;
  cardsToType(firm);
  const std::string lp = firm.path("lp-refuses.sh");
  // The script reads its whole input first, so the sender is not cut off in the middle of writing,
  // then complains and exits with 1. The temporary stream closes at the end of the statement, so
  // the file is complete before it is run.
  std::ofstream(lp) << "#!/bin/sh\ncat > /dev/null\necho 'no such queue' >&2\nexit 1\n";
  // Gives the owner the right to execute, without which the script could not be started as the
  // print program.
  std::filesystem::permissions(lp, std::filesystem::perms::owner_all);
  auto printer = std::make_shared<LpRawPrinter>();
  printer->program = lp;
  setRawPrinter(printer);
  auto f = openCash(firm, "NEFISK");
  ASSERT_TRUE(f->tlnonfiskal);
  // The line is typed and the button pressed through the driver, as a cashier would do it, instead
  // of calling `cmdhot_click` directly.
  ui::testing::Driver d(*f);
  ASSERT_TRUE(typeLine(d, 1, "100", "1"));
  // the hosting screen offers the non-fiscal receipt on the cash button
  f->Cmdhot.Caption = "Nefiškálny";
  firm.shown->shown.clear();
  ASSERT_TRUE(d.press("Cmdhot"));
  EXPECT_TRUE(f->movements.empty());
  EXPECT_EQ(f->postings, 0);
  ASSERT_FALSE(firm.boxes().empty());
  EXPECT_EQ(firm.boxes().back().title, "Nefiškálny doklad");
  // `rfind` with position 0 tests whether the text starts with these words; what follows them is
  // left open.
  EXPECT_EQ(firm.boxes().back().text.rfind("Tlač na predvolenú tlačiareň", 0), 0u) << firm.boxes().back().text;
  EXPECT_DOUBLE_EQ(quantities(*f).at(0), 1);  // the line is still there
  setRawPrinter(nullptr);
}
