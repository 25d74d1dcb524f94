// Receipts of the EURO registers through their printing forms, the EFox
// printer's values and header, and the Datecs and Easy-POS numbers with
// their memory files, on a DBF firm on disk with scripted devices.
#include <gtest/gtest.h>

#include <filesystem>

#include "sales/tests/cash_support.h"
#include "xbase/vars/memfile.h"

using namespace trav;
using namespace trav::salestest;

namespace trav {

// A Datecs printer: its receipt number after a print.
class datecs_sim : public DeviceComponent {
 public:
  bool ok = true;
  double cislo = 0;
  int tlace = 0;
  XB_OBJECT_CLASS();
};
// The device is reached through runtime names, so the C++ field and the print are exposed here as
// the property cislo_dokladu and the method tlfiskal, which answers with a logical value.
XB_DEFINE_CLASS(datecs_sim, DeviceComponent, b) {
  b.prop("cislo_dokladu", &datecs_sim::cislo);
  b.method("tlfiskal", [](datecs_sim& o, std::vector<xb::Value>&) {
    // The count goes up even when ok is false, so a test can tell a refused print from one that
    // was not tried.
    ++o.tlace;
    return xb::Value::logical(o.ok);
  });
}

// The Easy-POS module answering one receipt.
class easypos_sim : public tleasypos {
 public:
  bool ok = true;
  double dalsi = 0;
  // The scripted number reaches c_doklad only on success; a refused receipt leaves the earlier
  // value in place.
  bool tldoklad() override {
    if (ok) c_doklad = dalsi;
    return ok;
  }
};

}  // namespace trav

namespace {

// The cast is on a reference, so it throws std::bad_cast when Eurotlac is not the scripted form,
// and a wrong setup fails at once.
r_eurotlac_skript& forms(sklpredaj& f) { return dynamic_cast<r_eurotlac_skript&>(*f.Eurotlac); }

// Sets r_kasa before opening the form, so the register is already chosen when the form starts up.
std::shared_ptr<CashForm> openAt(CashFirm& firm, const std::string& family, const std::string& kasa) {
  firm.setting("r_kasa", C(kasa));
  return openCash(firm, family);
}

std::string memValue(const std::string& path, const std::string& name) {
  for (const auto& e : xb::decodeMem(xbtest::readFile(path), path))
    if (e.name == name) return e.value.str();
  return "<none>";
}

// Reads the table from disk, not through the form, and takes the first row, so it suits firms
// whose register is in that row.
double posldokl(CashFirm& firm) { return xbtest::rowsOf(firm.path("s_kasy.dbf"))[0].f.at("posldokl").toDouble(); }

}  // namespace

TEST(EuroReceipts, NoRegisterRowStopsWithTheMessage) {
  CashFirm firm(2025, 3, 5);
  auto f = openAt(firm, "EUROFISA", "9");
  oneLine(*f);
  // Messages shown while opening and typing are dropped, so the count of one below belongs to the
  // print alone.
  firm.shown->shown.clear();
  EXPECT_FALSE(f->tlacalfafiskal());
  auto boxes = firm.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Nesprávne nastavené číslo ERP, doklad sa nevytlačí...");
  EXPECT_EQ(boxes[0].title, "Komunikácia s EuroAlpha");
  // The mask keeps the icon bits of the message type; the buttons are not compared.
  EXPECT_EQ(boxes[0].type & 0x70, xb::mb::IconStop);
  EXPECT_TRUE(forms(*f).volania.empty());
}

TEST(EuroReceipts, TheFormsFirstArgumentByFamilyAndPayment) {
  struct Case {
    const char* family;
    const char* movement;
    double nkarta;
    Value expected;
    const char* form;
  };
  // Movement 08 gives SEK in both families. For movement 02 EUROFISA turns nkarta into text, 5 to
  // KOMB and 0 to FISK, while EUROALFA passes the 5 on as a number.
  const std::vector<Case> cases = {
      {"EUROFISA", "08", 0, C("SEK"), "r_eurof"},  {"EUROFISA", "02", 5, C("KOMB"), "r_eurof"},
      {"EUROFISA", "02", 0, C("FISK"), "r_eurof"}, {"EUROALFA", "02", 5, N(5), "r_euro"},
      {"EUROALFA", "08", 0, C("SEK"), "r_euro"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " " + c.movement);
    CashFirm firm(2025, 3, 5, {{"kasa", C("2")}});
    auto f = openAt(firm, c.family, "2");
    oneLine(*f);
    f->nastavpohyb(c.movement);
    f->nkarta = c.nkarta;
    forms(*f).odpovede = {C("")};
    EXPECT_FALSE(f->tlacalfafiskal());  // an empty answer prints nothing
    ASSERT_EQ(forms(*f).volania.size(), 1u);
    EXPECT_EQ(forms(*f).volania[0].forma, c.form);
    // The kind is compared first, because a number 5 and a text "5" would be different arguments
    // to the printing form.
    EXPECT_EQ(forms(*f).volania[0].druh.kind(), c.expected.kind());
    if (c.expected.isText())
      EXPECT_EQ(forms(*f).volania[0].druh.str(), c.expected.str());
    else
      EXPECT_DOUBLE_EQ(forms(*f).volania[0].druh.toDouble(), c.expected.toDouble());
    EXPECT_DOUBLE_EQ(posldokl(firm), 0);
  }
}

TEST(EuroReceipts, ModelThirtyThreeNumbersFromTheLastReceipt) {
  struct Case {
    double last;
    const char* number;
  };
  // Both numbers are last + 1 on 5 March at register 2. After 999 comes 1000, which needs four
  // digits: 0305, 2, 1000. After 41 comes 42, which fits in three, so the year's last digit goes
  // in front: 5, 0305, 2, 042.
  for (const Case& c : std::vector<Case>{{999, "030521000"}, {41, "503052042"}}) {
    SCOPED_TRACE(c.last);
    CashFirm firm(2025, 3, 5, {{"kasa", C("2")}, {"ecr_type", N(33)}, {"posldokl", N(c.last)}});
    auto f = openAt(firm, "EUROFISA", "2");
    oneLine(*f);
    // The answer "0" counts as a print but brings no receipt number, so the form has to count on
    // from posldokl.
    forms(*f).odpovede = {C("0")};
    EXPECT_TRUE(f->tlacalfafiskal());
    EXPECT_EQ(f->fa->dod_list, c.number);
    EXPECT_EQ(f->fa->doklad, c.number);
    EXPECT_EQ(xb::alltrim(f->Txtdoklad.Value.str()), c.number);
    EXPECT_DOUBLE_EQ(posldokl(firm), c.last + 1);
  }
}

TEST(EuroReceipts, EfoxValuesAndTheDozezHeader) {
  {
    CashFirm firm(2025, 3, 5);
    // The script is set before the form opens, so the device answers with receipt 77 from its
    // first call.
    deviceScript("efox").receipt = "77";
    auto f = openAt(firm, "EUROEFOX", "1");
    oneLine(*f);
    f->nvratit = 0;
    f->nzaokrozd = 0;
    f->nprijate = 20;
    EXPECT_TRUE(f->tlacalfafiskal());
    auto d = std::dynamic_pointer_cast<DeviceComponent>(f->tlefox);
    ASSERT_TRUE(d);
    // The received 20 is not handed to the printer here: with nvratit and nzaokrozd at 0 these
    // three values are expected to be 0.
    for (const char* p : {"n_vratit", "n_prijate", "n_prijate2"}) EXPECT_DOUBLE_EQ(d->value(p).toDouble(), 0) << p;
    EXPECT_DOUBLE_EQ(d->value("n_cena2").toDouble(), 10);
    EXPECT_FALSE(f->fa->dod_list.empty());
  }
  {
    CashFirm firm(2025, 3, 5);
    deviceScript("eefox").receipt = "12";
    deviceScript("eefox").uid = "UID-9";
    deviceScript("eefox").okp = "OKP-9";
    auto f = openAt(firm, "E_EFOX", "1");
    oneLine(*f);
    f->ltlhotzak = true;
    f->fa->zakazka = "Z-15";
    f->ctextheader = "Predajňa";
    EXPECT_TRUE(f->tlacalfafiskal());
    auto d = std::dynamic_pointer_cast<DeviceComponent>(f->tlefox);
    ASSERT_TRUE(d);
    const std::string number = xb::alltrim(f->fa->dod_list);
    EXPECT_FALSE(number.empty());
    // The header is the form's own text, the document number, a blank line and the order number,
    // joined by CR LF. The number in it must be the one the document received.
    EXPECT_EQ(d->value("text_header").str(),
              "Predajňa\r\nDoklad č. : " + number + "\r\n\r\nZákazka č. : Z-15");
    auto log = firm.peniaze();
    ASSERT_EQ(log.size(), 1u);
    // The device's two codes land in the money log under other names: uid in fik and okp in bkp.
    EXPECT_EQ(xb::alltrim(log[0].f.at("fik").str()), "UID-9");
    EXPECT_EQ(xb::alltrim(log[0].f.at("bkp").str()), "OKP-9");
  }
}

TEST(DeviceReceipts, DatecsAndEasyPosNumberTheDocumentAndKeepTheNext) {
  for (bool datecs : {true, false}) {
    SCOPED_TRACE(datecs);
    CashFirm firm(2025, 3, 5, {{"kasa", C("3")}});
    auto f = openAt(firm, datecs ? "DATECS" : "EASYPOS", "3");
    oneLine(*f);
    bool ok;
    if (datecs) {
      auto d = std::make_shared<datecs_sim>();
      d->cislo = 57;
      // The Datecs device is attached as a runtime property, while the Easy-POS module below
      // replaces a typed member of the form; both must lead to the same numbers.
      f->addProperty("datecs", Value::object(d));
      ok = f->tlacdatecs();
    } else {
      auto e = std::make_shared<easypos_sim>();
      e->dalsi = 57;
      f->tleasypos = e;
      ok = f->tlaceasypos();
    }
    EXPECT_TRUE(ok);
    // On 5 March at register 3, receipt 57 gives 0305, 3, 0057. The next number ends in 0058 and
    // is kept both in the form and in the memory file, while the register row keeps the plain 57.
    EXPECT_EQ(f->fa->doklad, "030530057");
    EXPECT_EQ(f->fa->dod_list, "030530057");
    EXPECT_EQ(f->c_newpokld, "030530058");
    // The memory file and the variable inside it share one name.
    const std::string mem = datecs ? "datecndok" : "easyndok";
    EXPECT_EQ(memValue(firm.path(mem + ".mem"), mem), "030530058");
    EXPECT_DOUBLE_EQ(posldokl(firm), 57);
  }
  // A failed print changes nothing.
  CashFirm firm(2025, 3, 5, {{"kasa", C("3")}, {"posldokl", N(5)}});
  auto f = openAt(firm, "DATECS", "3");
  oneLine(*f);
  auto d = std::make_shared<datecs_sim>();
  d->ok = false;
  d->cislo = 57;
  f->addProperty("datecs", Value::object(d));
  const std::string before = f->c_newpokld;
  EXPECT_FALSE(f->tlacdatecs());
  // The device was asked once, so the unchanged values below come from its refusal and not from a
  // print that was skipped.
  EXPECT_EQ(d->tlace, 1);
  EXPECT_EQ(f->c_newpokld, before);
  EXPECT_FALSE(std::filesystem::exists(firm.path("datecndok.mem")));
  EXPECT_DOUBLE_EQ(posldokl(firm), 5);
}

TEST(EuroReceipts, AnAnswerThatIsNoTextGivesTheMarkedNumber) {
  CashFirm firm(2025, 3, 5, {{"kasa", C("2")}, {"posldokl", N(7)}});
  auto f = openAt(firm, "EUROFISA", "2");
  oneLine(*f);
  forms(*f).odpovede = {N(15)};
  EXPECT_TRUE(f->tlacalfafiskal());
  // The date and register part is built as usual, 5, 0305, 2, and XYZ stands where the three
  // digits of the receipt would be. The print still counts as done.
  EXPECT_EQ(f->fa->dod_list, "503052XYZ");
  EXPECT_DOUBLE_EQ(posldokl(firm), 7);  // no receipt number to keep
}

// In the program the outside forms are the installation's: each path that
// needs one it lacks tells the cashier by name and reports nothing as done.
TEST(OutsideForms, AMissingOneIsToldByNameAndNothingCountsAsDone) {
  CashFirm firm(2025, 3, 5, {{"kasa", C("2")}});
  // The switch is static, so it is turned off before the form is opened and applies to the form
  // class, not to one object.
  sklpredaj::vonkajsieskriptom = false;
  auto f = openAt(firm, "EUROFISA", "2");
  oneLine(*f);
  f->ncprcenasdph = 12;
  f->Vyb_partner.txtprij.setValue(C("0007"));
  const std::string missing = "\" nie je v tejto inštalácii k dispozícii.";
  struct Case {
    const char* form;
    // Two of the cases return a fixed false through the comma operator, so for them the message is
    // the real check. The refund is judged by the flag natiahninaopak instead of a return value.
    std::function<bool()> run;  // false: nothing reported done
  };
  const std::vector<Case> cases = {
      {"r_eurof", [&] { return f->tlacalfafiskal(); }},
      {"s_eetsend", [&] { return f->eetsend(), false; }},
      {"e_partstatdph", [&] { return f->Partstatdph("SK2020000001"), false; }},
      {"e_payterm", [&] { return f->sendpay2term(); }},
      {"s_refund", [&] { return f->refundacia(), f->natiahninaopak; }},
      {"s_tldok", [&] { return f->tlacdl(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    firm.shown->shown.clear();
    EXPECT_FALSE(c.run());
    auto boxes = firm.boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].text, std::string("Formulár \"") + c.form + missing);
    EXPECT_EQ(boxes[0].type & 0x70, xb::mb::IconExclamation);
  }
  // Checked once after all six paths, so none of them may have moved the register number or logged
  // money.
  EXPECT_DOUBLE_EQ(posldokl(firm), 0);
  EXPECT_TRUE(firm.peniaze().empty());
  f->Release();
}
