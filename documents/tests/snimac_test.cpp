// Codes read by the form's scanners and card reader, decoded into the
// document of a real form over a DBF firm: customer cards, deposit vouchers,
// tobacco pack codes, EANs and serial keys; a second scanner whose port
// fails; and a code written to a pseudo terminal that arrives at the next
// poll.
#include "documents/snimac.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "documents/tests/documents_test_support.h"
#include "documents/tests/pty_pair.h"

using namespace trav;
using namespace trav::doctest;

namespace {

// The firm is declared first and thus destroyed last, after the scanner and the form that work on
// its tables.
struct Scan {
  DocFirm f;
  std::shared_ptr<sklprvyd> form;
  std::shared_ptr<formsnimac> s;

  explicit Scan(const std::string& prvyd = "P", formsnimac::Druh druh = formsnimac::Druh::Snimac) {
    f.card("PET", "001", 0);
    f.card("A1", "001", 10);
    {
      xb::SelectGuard keep;
      opendbf(Value::character("druh_skl"), Value::number(1));
      xb::Cursor& c = xb::session().need("druh_skl");
      // Gives card A1 the EAN that the port test later sends, so the scan can be resolved to this
      // card.
      if (c.hasField("jkpov") && c.locate("ALLTRIM(skl_cislo) == 'A1'")) c.replace("jkpov", C("8594000123456"));
      xb::session().closeTables();
    }
    // Each customer serves a different path: 0042 has a number with the prefix 27000 set below,
    // 0043 a twelve-character one for the card reader, and 0041 must not be picked by either.
    xb::createTableWithRows(
        f.path("partner.dbf"),
        {xb::dbf::field("partner", 'C', 4), xb::dbf::field("nazov", 'C', 30), xb::dbf::field("karta_ean", 'C', 20)},
        {{C("0041"), C("Prvý"), C("9999900000")},
         {C("0042"), C("Karta s.r.o."), C("2700012345")},
         {C("0043"), C("RF klient"), C("123456789012")}});
    f.setting("s_kartpref", C("27000"));
    f.setting("s_petob", C("PET"));
    form = openForm(prvyd);
    {
      // Makes the form's data session current, so `partner` is opened there and not in the session
      // of the test.
      ui::FormSession in(form.get());
      opendbf(Value::character("partner"), Value::number(1));
    }
    s = std::make_shared<formsnimac>(druh);
    s->setForm(form);
  }
  Lines lines() { return Lines(*form); }
  // Assigning the property is the scan itself: `set` runs the decoding, and the result is on the
  // form when it returns.
  void read(const std::string& code) { s->set("ean", C(code)); }
};

TEST(Scanners, EachKindOfCodeReachesTheDocumentAsItShould) {
  // Character 29 is the GS1 group separator. It ends the serial number of variable length, so the
  // pack splits into item 08594000123456, serial ABC123 and a remainder that is not part of the
  // pack's number.
  const std::string gs(1, char(29));
  const std::string pack =
      "01"
      "08594000123456"
      "21"
      "ABC123" +
      gs + "123456789";
  // `ako` goes into the setting `s_ako`, `before` prepares the document and may be null, and
  // `check` receives the lines as they are after the scan.
  struct Case {
    const char* name;
    std::string code;
    double ako;
    std::function<void(Scan&)> before;
    std::function<void(Scan&, Lines&)> check;
  } cases[] = {
      {"customer card", "2700012345", 1, nullptr,
       [](Scan& t, Lines& l) {
         // The card number selects the customer and must not land in the goods: the single line
         // stays empty.
         EXPECT_EQ(xb::alltrim(t.form->Vyb_partner.txtprij.Value.str()), "0042");
         ASSERT_EQ(l.size(), 1u);
         EXPECT_EQ(cell(l[0], "sklcis"), "");
       }},
      {"deposit voucher", "1234560000000045", 1, [](Scan& t) { t.s->rvmid = "123456"; },
       [](Scan&, Lines& l) {
         ASSERT_GE(l.size(), 1u);
         const xb::Row& r = l[l.size() - 1];
         // The voucher starts with the machine number put into `rvmid`, 123456, and is booked to
         // the card named in `s_petob`. The full code is kept in `sn_in`, and the quantity is
         // negative because the deposit is paid back.
         EXPECT_EQ(cell(r, "sklcis"), "PET");
         EXPECT_EQ(cell(r, "sn_in"), "1234560000000045");
         EXPECT_DOUBLE_EQ(num(r, "mnozstvo"), -3);
       }},
      {"pack already on the document", pack, 1,
       [](Scan& t) {
         ui::FormSession in(t.form.get());
         xb::Cursor& tat = xb::session().need("skv_tat");
         tat.appendBlank();
         // Item and serial joined without their identifiers 01 and 21, which is the form in which
         // a scanned pack is compared.
         tat.replace("tat", C("08594000123456ABC123"));
       },
       [](Scan& t, Lines& l) {
         ASSERT_EQ(t.f.boxes().size(), 1u);
         EXPECT_EQ(t.f.boxes()[0].text, "Balenie sa už na doklade nachádza a nebude zapísané...");
         EXPECT_EQ(t.f.boxes()[0].title, "Kontrola čísla balenia");
         ASSERT_EQ(l.size(), 1u);
         EXPECT_EQ(cell(l[0], "jkpov"), "");
       }},
      {"serial on a receipt with keys", "SN1234567", 2, [](Scan& t) { fillLine(*t.form, "A1", 1); },
       [](Scan&, Lines& l) {
         ASSERT_EQ(l.size(), 1u);
         // With `s_ako` at 2 the code completes the existing line of A1 as its key. The next case
         // scans the same text with 1 and gets a second line instead.
         EXPECT_EQ(cell(l[0], "kluc"), "SN1234567");
         EXPECT_EQ(cell(l[0], "sklcis"), "A1");
       }},
      {"the same without keys is an EAN", "SN1234567", 1, [](Scan& t) { fillLine(*t.form, "A1", 1); },
       [](Scan&, Lines& l) {
         ASSERT_EQ(l.size(), 2u);
         EXPECT_EQ(cell(l[1], "jkpov"), "SN1234567");
         EXPECT_EQ(cell(l[0], "kluc"), "");
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scan t;
    // Set after the form is open, so the cases rely on the setting being read at the time of the
    // scan.
    t.f.setting("s_ako", N(c.ako));
    if (c.before) c.before(t);
    t.f.shown->shown.clear();
    t.read(c.code);
    Lines l = t.lines();
    c.check(t, l);
    t.form->Unload();
  }
}

TEST(Scanners, TheCardReaderIgnoresItsOwnSignalsAndKeepsTwelveCharacters) {
  Scan t("V", formsnimac::Druh::Rf);
  // The leading character decides: 3 makes the reader drop the whole text although the number is a
  // valid customer's, while 2 lets it through.
  t.read(std::string(1, char(3)) + "123456789012");
  EXPECT_EQ(xb::alltrim(t.form->Vyb_partner.txtprij.Value.str()), "");
  // Fourteen digits follow the control character. Twelve of them, 123456789012, identify customer
  // 0043, while `ean` keeps the text as it was read.
  t.read(std::string(1, char(2)) + "12345678901234");
  EXPECT_EQ(t.s->ean, std::string(1, char(2)) + "12345678901234");
  EXPECT_EQ(xb::alltrim(t.form->Vyb_partner.txtprij.Value.str()), "0043");
  EXPECT_EQ(t.lines().size(), 1u);
}

TEST(Scanners, ASecondScannerWhosePortFailsSaysSoOnceAndStaysOff) {
  Scan t("V", formsnimac::Druh::Snimac2);
  t.f.setting("e_scan2", L(true));
  t.s->commport = t.f.path("no-such-tty") + ":";
  t.f.shown->shown.clear();
  EXPECT_FALSE(t.s->inicializacia());
  ASSERT_EQ(t.f.boxes().size(), 1u);
  EXPECT_EQ(t.f.boxes()[0].text,
            "Chyba pri inicializácii komunikačného portu snímača...\r\n"
            "Snímač bude vypnutý a znovu bude spustený až po reštarte programu.");
  EXPECT_EQ(t.f.boxes()[0].title, "Inicializácia snímača " + t.s->commport);
  // The public setting is switched off, not just this object, so the tick below stays quiet
  // instead of trying the port and reporting again.
  EXPECT_FALSE(xb::vars().get("e_scan2").asBool());
  EXPECT_FALSE(t.s->spust);
  t.s->tick();
  EXPECT_EQ(t.f.boxes().size(), 1u);
}

TEST(Scanners, ACodeWrittenToThePortFillsALineAtTheNextPoll) {
  Scan t("P");
  // Two linked pseudo terminals take the place of the cable: the scanner opens one end and the
  // test writes into the other.
  PtyPair pty(t.f.path("tty-a"), t.f.path("tty-b"));
  ASSERT_TRUE(pty.ready());
  const std::string& a = pty.a;
  const std::string& b = pty.b;
  t.s->commport = a + ":";
  ASSERT_TRUE(t.s->inicializacia());
  {
    xb::os::SerialPort other;
    ASSERT_TRUE(other.open(b));
    // The carriage return marks the end of the code.
    ASSERT_TRUE(other.write("8594000123456\r"));
    // Lets the bytes cross to the other end before the single poll, which would otherwise find
    // nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    t.s->tick();
  }
  Lines l = t.lines();
  ASSERT_GE(l.size(), 1u);
  EXPECT_EQ(cell(l[l.size() - 1], "jkpov"), "8594000123456");
  // The card was found through the main EAN that `Scan` stored for A1.
  EXPECT_EQ(cell(l[l.size() - 1], "sklcis"), "A1");
}

}  // namespace
