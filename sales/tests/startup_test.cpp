/*
 * Opens the sales form on a DBF firm made anew for each scenario and checks the state that its
 * start leaves behind. The settings and tables are put in place before open(), because Load and
 * Init run inside it and read them there. The first start argument selects the mode ("D", "H", "F"
 * or a document number) and the second adds a source table or "STORNO". The firm's defaults are a
 * RETAX register 1 in region SK, so a test names just what differs. Results are read from the
 * form's members, from the cursors of its own session, and from the recording displays and message
 * boxes.
 */
#include <gtest/gtest.h>

#include "books/udajefaktury.h"
#include "devices/components.h"
#include "sales/tests/sales_test_support.h"

using namespace trav;
using namespace trav::salestest;

namespace {

// Trimmed, so expectations can name the bare code whatever padding the header carries.
std::string movement(const sklpredaj& f) { return xb::alltrim(f.fa->druhobratu); }
// Rows count from 1 and the code is taken from the list's second column. The list's order is kept,
// so comparing the result also checks the order of the kinds.
std::vector<std::string> codes(const vobratu& v) {
  std::vector<std::string> out;
  for (int i = 1; i <= v.ListCount(); ++i) out.push_back(xb::alltrim(v.List(i, 2)));
  return out;
}

}  // namespace

// Table-driven: the three settings of a row go in before open(), and the rest of the row is what
// the form must have made of them. The empty string in varosClass stands for a tlvaros component
// that must not exist.
TEST(SalesStart, FiscalFamilyDecidesDevicesAndPostingWithoutReceipt) {
  struct Case {
    const char* family;
    bool share;
    const char* region;
    const char* typfiskal;
    const char* easyClass;
    const char* varosClass;  // "" none
    bool lnofm;
  };
  // Two pairs of rows differ in one setting. VAR4000 gets its ft4000 component when the register
  // is not shared and none when it is. RETAX gives lnofm false in region SK and true in CZ, so the
  // region counts as well as the family.
  const Case cases[] = {
      {"EASYEUR", false, "SK", "EASYPOS", "tleasypos_new", "", false},
      {"VAR4000", false, "SK", "VAR4000", "tleasypos", "ft4000", false},
      {"VAR4000", true, "SK", "VAR4000", "tleasypos", "", false},
      {"RETCZ", false, "SK", "RETCZ", "tleasypos", "", true},
      {"NOFM", false, "SK", "NOFM", "tleasypos", "", true},
      {"", false, "SK", "", "tleasypos", "", true},
      {"RETAX", false, "CZ", "RETAX", "tleasypos", "", true},
      {"RETAX", false, "SK", "RETAX", "tleasypos", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + (c.share ? " shared " : " ") + c.region);
    // Loaded class libraries outlive a form and a firm. Without this reset the skl_fm library
    // loaded by the unshared VAR4000 row would still be there in the next row, which expects it
    // not to be loaded.
    unloadClassLibraries();
    SalesFirm firm;
    firm.setting("r_typfm", C(c.family));
    firm.setting("r_share", L(c.share));
    firm.setting("e_region", C(c.region));
    auto f = firm.open();
    EXPECT_EQ(f->typfiskal, c.typfiskal);
    ASSERT_TRUE(f->tleasypos);
    EXPECT_EQ(f->tleasypos->className(), c.easyClass);
    // The component is reachable as a member and as a property by name; both must lead to the same
    // object, not to two instances.
    EXPECT_EQ(f->get("tleasypos").obj(), f->tleasypos);
    EXPECT_EQ(f->tlvaros ? f->tlvaros->className() : std::string(), c.varosClass);
    // The property itself has to be missing when no class is expected; a property that exists but
    // holds nothing would not do.
    EXPECT_EQ(f->hasProperty("tlvaros"), std::string(c.varosClass) != "");
    EXPECT_EQ(classLibraryLoaded("skl_fm"), std::string(c.varosClass) != "");
    EXPECT_EQ(f->lnofm, c.lnofm);
    // Holds for every row, also for NOFM and the empty family: lfiskal does not follow lnofm.
    EXPECT_TRUE(f->lfiskal);
    f->Release();
  }
  // The device library loads once however many forms use it.
  unloadClassLibraries();
  SalesFirm firm;
  firm.setting("r_typfm", C("VAR4000"));
  firm.open()->Release();
  firm.open()->Release();
  // Two forms were opened and released one after the other, so a load per form would give 2. The
  // loop above already loaded skl_fm once, so the count also relies on the unload starting it
  // afresh.
  EXPECT_EQ(classLibraryLoads("skl_fm"), 1);
}

TEST(SalesStart, CreditNoteMode) {
  SalesFirm firm;
  auto f = firm.open(C("D"));
  EXPECT_EQ(f->Caption, "Vystavenie dobropisu");
  EXPECT_TRUE(f->ldobropisy);
  EXPECT_EQ(f->typdokladu, "DP");
  EXPECT_EQ(movement(*f), "91");
  // The chooser and the document header carry the movement separately and must agree, because with
  // the chooser locked nobody can bring them together by hand.
  EXPECT_EQ(f->Vobratu.Value.str(), "91");
  EXPECT_FALSE(f->Vobratu.Enabled);
  ASSERT_NE(f->Colcena(), nullptr);
  EXPECT_FALSE(f->Colcena()->Enabled);
  EXPECT_TRUE(f->lzakazprc);
  EXPECT_EQ(f->cpovindrobr, "01");
  // The delivery-note and invoice columns are there once, read-only, even
  // after the grid was laid out again and the mode set a second time.
  f->grid_zmeny();
  f->set("ldobropisy", L(true));
  // Every column is visited without stopping at a match, so a column added a second time shows up
  // as a count of 2.
  int dl = 0, fak = 0;
  for (int i = 1; i <= f->Grid.ColumnCount(); ++i) {
    ui::Column* c = f->Grid.column(i);
    if (c->header().Caption == "Dodací list") {
      ++dl;
      EXPECT_EQ(c->ControlSource, "skv.rez_text1");
      EXPECT_TRUE(c->ReadOnly);
    }
    if (c->header().Caption == "Faktúra") {
      ++fak;
      EXPECT_EQ(c->ControlSource, "skv.rez_text2");
      EXPECT_TRUE(c->ReadOnly);
    }
  }
  EXPECT_EQ(dl, 1);
  EXPECT_EQ(fak, 1);
  // The document form's columns come first, the two after them.
  ASSERT_GE(f->Grid.ColumnCount(), 3);
  EXPECT_EQ(f->Grid.column(f->Grid.ColumnCount())->header().Caption, "Faktúra");
  EXPECT_EQ(f->Grid.column(f->Grid.ColumnCount() - 1)->header().Caption, "Dodací list");
  EXPECT_LT(f->Grid.ColumnCount(), 12);  // not every field of the lines
  EXPECT_EQ(f->vobratuValidy, 3);  // after the mode, the numbers and the movement
}

// Three registers in the same cash mode: one without card payment, one with it, and one whose
// fiscal family is empty.
TEST(SalesStart, CashModeWithoutCardsAndWithEmptyFamily) {
  {
    SalesFirm firm;
    firm.setting("r_seky", L(false));
    auto f = firm.open(C("H"));
    // Without r_seky the card button is hidden and also disabled.
    EXPECT_FALSE(f->Cmdsek.Visible);
    EXPECT_FALSE(f->Cmdsek.Enabled);
    EXPECT_FALSE(f->Vobratu.Enabled);
    EXPECT_EQ(movement(*f), "02");
    EXPECT_EQ(f->cpovindrobr, "02");
    EXPECT_TRUE(f->lzakazvp);
  }
  {
    SalesFirm firm;
    auto f = firm.open(C("H"));
    // A card register: invoice controls hidden, the first movement left out.
    EXPECT_TRUE(f->Cmdsek.Visible);
    EXPECT_FALSE(f->Cmddoklad.Visible);
    EXPECT_FALSE(f->Txtfaktura.Visible);
    // The firm's movement table holds 01, 02, 08 and 20. Code 20 is a receipt with predaj false,
    // so it is no sale kind, and cash mode drops 01, which leaves 02 and 08.
    EXPECT_EQ(codes(f->Vobratu), (std::vector<std::string>{"02", "08"}));
    EXPECT_EQ(movement(*f), "02");
  }
  {
    SalesFirm firm;
    firm.setting("r_typfm", C(""));
    auto f = firm.open(C("H"));
    // With the empty family the two codes part: cpovindrobr still names the cash kind 02, while
    // the header's movement is 01. Code that needs the one must not read the other.
    EXPECT_EQ(f->cpovindrobr, "02");
    EXPECT_EQ(movement(*f), "01");
  }
}

TEST(SalesStart, InvoiceModeLocksTheChooserUnlessBatchInvoicing) {
  for (const char* setting : {"", "s_lentrz", "s_dafa"}) {
    SCOPED_TRACE(setting);
    SalesFirm firm;
    // An empty name marks the round that runs on the defaults; the name is tested so that no
    // setting without a name is made.
    if (*setting) firm.setting(setting, L(true));
    auto f = firm.open(C("F"));
    EXPECT_EQ(movement(*f), "01");
    EXPECT_FALSE(f->Cmdhot.Visible);
    EXPECT_EQ(f->Vobratu.Enabled, *setting != 0);
    // Locked, the list is rebuilt without the cash kinds; open, it keeps them.
    std::vector<std::string> want = {"01"};
    // Either setting keeps the chooser open with the three sale kinds. s_dafa alone adds 91, and
    // it comes last because the comparison is ordered.
    if (*setting) want = {"01", "02", "08"};
    // Converted to a string first, since comparing two character pointers would compare addresses
    // and not the text.
    if (std::string(setting) == "s_dafa") want.push_back("91");
    EXPECT_EQ(codes(f->Vobratu), want);
  }
}

TEST(SalesStart, NewSaleWithoutArguments) {
  for (const char* family : {"RETAX", ""}) {
    SalesFirm firm;
    firm.setting("r_typfm", C(family));
    auto f = firm.open();
    // The same start without arguments gives 02 on the RETAX register and 01 when the family is
    // empty.
    EXPECT_EQ(movement(*f), *family ? "02" : "01");
    EXPECT_EQ(f->ckasy, "1");
    EXPECT_EQ(f->Caption, "Predaj zo skladu");
    EXPECT_EQ(f->Cmdhot.Caption, "Hotovosť (F7)");
    EXPECT_FALSE(f->Cmdhot.Enabled);
    EXPECT_EQ(f->Cmdsek.Caption, "Karta     (^F6) ");
    EXPECT_EQ(f->Cmddl.Caption, "Tlač DL (F6)");
    EXPECT_EQ(f->Cmddoklad.Caption, "Faktúra   (F8)");
    EXPECT_EQ(f->Autcisl->casnuluj, 0);
    EXPECT_EQ(f->Autcisfak->casnuluj, 259200);
    EXPECT_EQ(f->fa->pdarezim, "H");
    EXPECT_EQ(f->Tlretax->logo_1, "LOGO 1");
    // Compared as day numbers. They are equal here because a new sale without arguments has no due
    // days to add.
    EXPECT_EQ(f->Stavhot->ckasy, "1");
    // Due date: the document date plus the due days.
    EXPECT_EQ(f->fa->datsplat.julian(), f->fa->datum.julian());
  }
}

TEST(SalesStart, LoadMakesTheBookingCursors) {
  struct Case {
    const char* druc;
    bool ldph;
  };
  // The two rows change both settings at once: druc picks the structure of the xdennik cursor,
  // ldph decides whether the VAT cursors are made.
  for (Case c : {Case{"J", true}, Case{"P", false}}) {
    SCOPED_TRACE(c.druc);
    SalesFirm firm;
    firm.setting("druc", C(c.druc));
    firm.setting("ldph", L(c.ldph));
    auto f = firm.open();
    ui::FormSession in(f.get());
    // The first pair is written out in full so that the element type of the list can be deduced
    // from it; the bare braces after it are converted to that type.
    for (auto [name, letter] : {std::pair{f->xdoklady, 'K'}, {f->xdph, 'H'}, {f->xdphkv, 'V'}, {f->xfakt, 'F'},
                                {f->xdennik, 'D'}}) {
      // The length is asserted before the name is indexed. A cursor name is an underscore, the
      // letter of its kind and six more characters, so cursors of different kinds cannot share a
      // name.
      ASSERT_EQ(name.size(), 8u) << name;
      EXPECT_EQ(name[0], '_');
      EXPECT_EQ(name[1], letter);
    }
    xb::Cursor& d = f->session().need(f->xdennik);
    std::vector<std::string> names;
    for (const auto& fd : d.fields()) names.push_back(xb::lower(fd.name));
    if (std::string(c.druc) == "J") {
      // Stops the test on a wrong count, because the checks below index the fields directly up to
      // 24, the last of 25.
      ASSERT_EQ(names.size(), 25u);
      EXPECT_EQ(names.front(), "pdoklad");
      EXPECT_EQ(d.fields()[0].type, 'C');
      EXPECT_EQ(d.fields()[0].width, 14);
      EXPECT_EQ(names[1], "hot_pr");
      EXPECT_EQ(d.fields()[1].type, 'N');
      EXPECT_EQ(d.fields()[1].width, 11);
      EXPECT_EQ(d.fields()[1].decimals, 2);
      EXPECT_EQ(names[22], "kurz");
      EXPECT_EQ(d.fields()[22].width, 6);
      EXPECT_EQ(d.fields()[22].decimals, 3);
      EXPECT_EQ(names[23], "export");
      EXPECT_EQ(d.fields()[23].type, 'L');
      EXPECT_EQ(names[24], "primkey");
      EXPECT_EQ(d.fields()[24].type, 'I');
    } else {
      // Any druc other than "J" is checked against this shorter structure. Here pdoklad is the
      // field at 13, while in the "J" structure it comes first, so fields have to be addressed by
      // name and not by position.
      ASSERT_EQ(names.size(), 15u);
      EXPECT_EQ(names[0], "ucet");
      EXPECT_EQ(d.fields()[0].width, 6);
      EXPECT_EQ(names[1], "ma_dat");
      EXPECT_EQ(d.fields()[1].width, 12);
      EXPECT_EQ(d.fields()[1].decimals, 2);
      EXPECT_EQ(names[13], "pdoklad");
      EXPECT_EQ(d.fields()[13].width, 14);
      EXPECT_EQ(names[14], "doklad");
      EXPECT_EQ(d.fields()[14].width, 10);
    }
    for (const auto& fd : d.fields()) EXPECT_FALSE(fd.nullable) << fd.name;
    // With ldph off the two VAT cursors are not open, although the loop above still finds their
    // names assigned. A name that is filled in therefore does not prove that its cursor exists.
    EXPECT_EQ(f->session().used(f->xdph), c.ldph);
    EXPECT_EQ(f->session().used(f->xdphkv), c.ldph);
    EXPECT_TRUE(f->session().used(f->xfakt));
    EXPECT_TRUE(f->session().used(f->xdoklady));
  }
}

TEST(SalesStart, EfoxDisplayOfADozezRegisterAndTheEnd) {
  SalesFirm firm;
  firm.setting("r_typfm", C("E_EFOX"));
  firm.setting("r_exrekl", L(true));
  // Replaces the register table the firm was made with, so register 1 now carries the advert
  // lines. It has to happen before open(), which reads them.
  xbtest::makeTable(firm.path("s_kasy.dbf"), kasyFields(),
                    {{{"kasa", C("1")}, {"papier", N(1)}, {"exrekl", L(true)}, {"exrri1", C("Akcia týždňa")},
                      {"exrri2", C("Ďakujeme")}}});
  auto customer = std::make_shared<exdisp>();
  // Set to true beforehand, so that the false expected after Release must have been written by the
  // form.
  customer->set("lblok", L(true));
  firm.setting("oexdisp", Value::object(customer));
  auto f = firm.open();
  EXPECT_TRUE(f->lekasa);
  EXPECT_TRUE(classLibraryLoaded("dozez"));
  ASSERT_TRUE(f->tlefox);
  EXPECT_EQ(f->tlefox->className(), "eefox");
  EXPECT_EQ(xb::vars().get("oefoxdisp").obj(), f->tlefox);
  // The journal is reached through DeviceComponent. This pointer also holds a reference of its
  // own, so the journal can still be read once Release has taken the tlefox property off the form.
  auto dev = std::dynamic_pointer_cast<DeviceComponent>(f->tlefox);
  ASSERT_TRUE(dev);
  // The advert lines as the register row holds them (20 characters).
  EXPECT_EQ(dev->journal(), (std::vector<std::string>{"set crektext1='" + xb::padr("Akcia týždňa", 20) + "'",
                                                      "set crektext2='" + xb::padr("Ďakujeme", 20) + "'",
                                                      "call display_xy()"}));
  customer->steps.clear();  // the start's mode switch wrote the customer display
  EXPECT_TRUE(f->Release());
  // At the end the device's display is cleared and the customer display advertises.
  EXPECT_EQ(dev->journal().back(), "call display_xy(0,0,'')");
  EXPECT_FALSE(f->hasProperty("tlefox"));
  EXPECT_FALSE(customer->get("lblok").asBool());
  EXPECT_EQ(customer->calls(), (std::vector<std::string>{"reklama"}));
}

TEST(SalesStart, CollectiveDocumentFromATable) {
  SalesFirm firm;
  xbtest::makeTable(firm.path("zber.dbf"),
                    {F("sklcis", 'C', 6), F("druh", 'C', 40), F("mnozstvo", 'N', 12, 3), F("sklad", 'C', 3)},
                    {{{"sklcis", C("100")}, {"druh", C("Chlieb")}, {"mnozstvo", N(2)}, {"sklad", C("001")}},
                     {{"sklcis", C("101")}, {"druh", C("Rožok")}, {"mnozstvo", N(0)}, {"sklad", C("001")}},
                     {{"sklcis", C("102")}, {"druh", C("Mlieko")}, {"mnozstvo", N(1)}, {"sklad", C("001")}}});
  // The mode is still "F"; it is the table path in the second argument that makes this a
  // collective document.
  auto f = firm.open(C("F"), C(firm.path("zber.dbf")));
  EXPECT_TRUE(f->lzbernydoklad);
  EXPECT_TRUE(f->l_zakazulozit);
  // 1 is a modal window: the caller waits for the form and gets its result from Unload.
  EXPECT_EQ(f->WindowType, 1);
  EXPECT_FALSE(f->Vskladu.Visible);
  EXPECT_TRUE(f->Grid.ReadOnly);
  ASSERT_NE(f->Colmnozstvo(), nullptr);
  EXPECT_FALSE(f->Colmnozstvo()->Enabled);
  ui::FormSession in(f.get());
  xb::Cursor& skv = f->session().need("skv");
  std::vector<std::string> items;
  // Deleted rows are tested for here, so a line that is merely marked as deleted does not count.
  // Item 101 has quantity 0 and goes; 100 and 102 stay in the table's order.
  for (skv.goTop(); !skv.eof(); skv.skip())
    if (!skv.deleted()) items.push_back(xb::alltrim(skv.get("sklcis").str()));
  // Rows of no quantity go, the form's own empty first line among them.
  EXPECT_EQ(items, (std::vector<std::string>{"100", "102"}));
  // Written by hand in place of a posting, because Unload passes on whatever cdoklpouz holds when
  // the form ends.
  f->cdoklpouz = "01@4031510001";
  EXPECT_EQ(f->Unload().str(), "01@4031510001");
}

// The collective document takes the creator's partner from the public
// header, looked up by the picker.
TEST(SalesStart, CollectiveDocumentTakesThePublicHeadersPartner) {
  SalesFirm firm;
  xbtest::makeTable(firm.path("partner.dbf"), {F("partner", 'C', 4), F("nazov", 'C', 40)},
                    {{{"partner", C("0007")}, {"nazov", C("Novák s.r.o.")}}});
  xbtest::makeTable(firm.path("zber.dbf"),
                    {F("sklcis", 'C', 6), F("druh", 'C', 40), F("mnozstvo", 'N', 12, 3), F("sklad", 'C', 3)},
                    {{{"sklcis", C("100")}, {"druh", C("Chlieb")}, {"mnozstvo", N(2)}, {"sklad", C("001")}}});
  auto header = std::make_shared<udajefaktury>();
  header->partner = "0007";
  // Declared before open(), since the form takes the partner over during its start. Partner 0007
  // also needs its row in partner.dbf, from which the picker gets the name shown.
  xb::vars().declarePublic("fa").value = Value::object(header);
  auto f = firm.open(C("F"), C(firm.path("zber.dbf")));
  EXPECT_EQ(xb::alltrim(f->fa->partner), "0007");
  EXPECT_EQ(xb::alltrim(f->Vyb_partner.txtpopis.Value.str()), "Novák s.r.o.");
  EXPECT_EQ(f->Vyb_partner.povpart, "0007");
  f->Release();
}

// A document the stock document form cannot load is told once, by it.
TEST(SalesStart, ADocumentThatIsNotThereIsToldOnce) {
  SalesFirm firm;
  // Drops what was recorded before, so the count below covers this start alone.
  firm.shown->shown.clear();
  // open() itself expects Show to succeed, so a document that cannot be loaded does not keep the
  // form from opening.
  auto f = firm.open(C("NIEJE_00001"));
  auto boxes = firm.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Chyba konzistencie údajov, spustite voľbu 'Kontrola dát'");
  f->Release();
}

// A document number alone opens the document for editing; the same number with "STORNO" takes it
// over into a new reversing document. The flags of the two blocks are near opposites.
TEST(SalesStart, EditingAndReversingAPostedDocument) {
  {
    SalesFirm firm;
    firm.setting("r_typfm", C("VAR4000"));
    firm.setting("r_share", L(true));
    firm.setting("s_krlim", L(true));
    firm.addDoklad("4031510007", "F0001", "02");
    auto f = firm.open(C("4031510007"));
    EXPECT_TRUE(f->lrezimupravy);
    EXPECT_TRUE(f->lciznovu);
    EXPECT_EQ(f->Cmdzarad.Caption, "Upraviť");
    EXPECT_TRUE(f->lzakazzmskladu);
    EXPECT_FALSE(f->Vskladu.Enabled);
    EXPECT_FALSE(f->Skl->lkontlimit);
    // s_krlim is on in both blocks, yet editing hides the balance and the reversal shows it.
    EXPECT_FALSE(f->lzobrsaldo);
    EXPECT_FALSE(f->Txtsaldo.Visible);
    EXPECT_EQ(f->partnerValidy, 1);
    EXPECT_EQ(f->Cmdhot.Caption, "Opis (F7)");
    EXPECT_TRUE(f->Cmdhot.Enabled);
    // An edited document keeps its own number, unlike the reversal below.
    EXPECT_EQ(f->c_newpokld, "4031510007");
    EXPECT_EQ(xb::alltrim(f->fa->druhobratu), "02");
  }
  {
    SalesFirm firm;
    firm.setting("s_krlim", L(true));
    firm.addDoklad("4031510007", "F0001", "01");
    auto f = firm.open(C("4031510007"), C("STORNO"));
    EXPECT_TRUE(f->natiahninaopak);
    EXPECT_FALSE(f->lrezimupravy);
    EXPECT_FALSE(f->lciznovu);
    // The reversal refers back to the invoice number of the document it reverses, as addDoklad
    // stored it.
    EXPECT_EQ(xb::alltrim(f->fa->fadobro), "F0001");
    EXPECT_TRUE(f->Chkdobropis.Value.asBool());
    EXPECT_TRUE(f->Txtdobropis.Visible);
    EXPECT_TRUE(f->Txtdoklad.Enabled);
    EXPECT_FALSE(f->l_zakazulozit);
    EXPECT_EQ(f->cpovindrobr, "01");
    EXPECT_EQ(xb::alltrim(f->fa->druhobratu), "01");
    EXPECT_TRUE(f->lzobrsaldo);
    EXPECT_TRUE(f->Txtsaldo.Visible);
    EXPECT_EQ(f->c_newpokld, "150310001");  // numbered as a new document
  }
}
