/*
 * Checks what the imports share: the layouts of the import container and its view, document keys,
 * partner lookup and numbering, the parsing of text sources, the guard around entry methods and
 * the creation of import classes by name. Tests that need files work in the folder of an
 * ImportFirm, which also collects the message boxes shown. The container has to exist before
 * documents are written or keys are made. Databases and session tables are process-wide state, so
 * they are closed before their files are deleted, compared or used by child processes.
 */
#include "imports/tests/imports_test_support.h"
#include "xbase/dbc/view.h"

namespace trav::importstest {
namespace {

using namespace trav::imports;

TEST(ImportLayouts, OlderGoodsAndDealerContainersReadBackFromDisk) {
  using V = std::vector<std::string>;
  // The expected journal columns for a four-character stredisko; each case below puts its own
  // width into position 6.
  const V dennik4 = {"pdoklad C(14)", "ma_dat N(12,2)", "dal N(12,2)",    "nazov C(40)",   "ucet C(6)",
                     "suv_ucet C(6)", "stredisko C(4)", "zakazka C(10)",  "druhobratu C(1)", "mena C(3)",
                     "dev_md N(10,2)", "dev_d N(10,2)", "export L",       "caszmeny T",    "uzivatel C(10)",
                     "primkey I"};
  const V dphOlder = {"pdoklad C(14)", "suma N(12,2)",   "pdan5t N(12,2)", "pdan23t N(12,2)", "pdan5d N(12,2)",
                      "pdan23d N(12,2)", "vsum5t N(12,2)", "vsum23t N(12,2)", "vdan5t N(12,2)", "vdan23t N(12,2)",
                      "vsumos N(12,2)", "vyvoz N(12,2)",  "vzahra N(12,2)", "vprpod N(12,2)", "druh C(1)",
                      "typ C(1)",       "export L",       "primkey I"};
  V dphKv = dphOlder;
  // Position 16 lies between typ and export, which is where the newer layouts have the extra
  // column.
  dphKv.insert(dphKv.begin() + 16, "kv C(2)");
  // strd is the value of the public variable of that name. The older layout takes the width from
  // stredis when strd is true and the table exists, and 3 otherwise. The goods layout has 4, and
  // the dealer's takes 5 from the table although strd is false.
  struct Case {
    Rozlozenie r;
    bool strd;
    int stredis;  // width of stredis.stredisko, 0: no table
    std::vector<std::string> tables;
    std::string strdWidth, partner, faktura;
    V dph;
  } cases[] = {
      {Rozlozenie::Starsie, true, 0, {"I_DENNIK", "I_DOKLADY", "I_DPH", "I_ODBFAKT"}, "3", "4", "10", dphOlder},
      {Rozlozenie::Starsie, true, 5, {"I_DENNIK", "I_DOKLADY", "I_DPH", "I_ODBFAKT"}, "5", "4", "10", dphOlder},
      {Rozlozenie::Starsie, false, 5, {"I_DENNIK", "I_DOKLADY", "I_DPH", "I_ODBFAKT"}, "3", "4", "10", dphOlder},
      {Rozlozenie::Tovarove, true, 0, {"I_DENNIK", "I_DOKLADY", "I_DPH", "I_ODBFAKT"}, "4", "4", "10", dphKv},
      {Rozlozenie::Predajca, false, 5, {"I_PARTNER", "I_DENNIK", "I_DOKLADY", "I_DPH", "I_ODBFAKT"}, "5", "6", "24",
       dphKv},
  };
  for (const auto& c : cases) {
    ImportFirm f(6, 3);
    // Declared before the container is created, because the width of stredisko depends on it.
    xb::vars().declarePublic("strd").value = L(c.strd);
    if (c.stredis) makeTable(f.path("stredis.dbf"), {xb::dbf::field("stredisko", 'C', c.stredis)}, {});
    ASSERT_TRUE(vytvorimpdbc(c.r));
    // Opened from its path, so that the layouts checked are those written to disk.
    auto db = xb::dbc::Database::open(f.path("import.dbc"));
    std::vector<std::string> names;
    for (const auto& row : db->listObjects("TABLE")) names.push_back(row[0]);
    EXPECT_EQ(names, c.tables);
    EXPECT_EQ(db->listObjects("VIEW").size(), 1u);
    auto doklady = layoutOf(f.path("i_doklady.dbf"));
    EXPECT_EQ(doklady[4], "partner C(" + c.partner + ")");
    EXPECT_EQ(doklady[5], "stredisko C(" + c.strdWidth + ")");
    EXPECT_EQ(doklady[7], "faktura C(" + c.faktura + ")");
    EXPECT_EQ(doklady.size(), 12u);
    V dennik = dennik4;
    dennik[6] = "stredisko C(" + c.strdWidth + ")";
    EXPECT_EQ(layoutOf(f.path("i_dennik.dbf")), dennik);
    EXPECT_EQ(layoutOf(f.path("i_dph.dbf")), c.dph);
    auto odb = layoutOf(f.path("i_odbfakt.dbf"));
    EXPECT_EQ(odb.size(), 29u);
    EXPECT_EQ(odb[20], "penfaktura C(" + std::string(c.r == Rozlozenie::Predajca ? "24" : "10") + ")");
    if (c.r == Rozlozenie::Predajca) {
      auto p = layoutOf(f.path("i_partner.dbf"));
      EXPECT_EQ(p.size(), 51u);
      EXPECT_EQ(p[0], "partner C(6)");
    } else {
      EXPECT_FALSE(fs::exists(f.path("i_partner.dbf")));
    }
    // The next case has a firm of its own and must not meet this container still open.
    xb::dbc::databases().closeAll();
  }
}

TEST(ImportLayouts, TheViewHasItsColumnsAndWritesTheJournalBack) {
  ImportFirm f;
  ASSERT_TRUE(vytvorimpdbc(Rozlozenie::Starsie));
  {
    importwriter w;
    // The writer collects one document: zacni starts it, zapis and dennik add rows under the
    // pdoklad set here, and hotovo finishes it. The block ends the writer before the view is read.
    w.zacni("001");
    w.setText("pdoklad", "K1");
    w.setText("doklad", "FA1");
    ASSERT_TRUE(w.zapis("i_doklady"));
    ASSERT_TRUE(dennik(w, {.ma_dat = 10, .ucet = "311", .suv_ucet = "602", .nazov = "x"}));
    ASSERT_TRUE(w.hotovo());
  }
  auto& db = *xb::dbc::databases().current();
  xb::sql::Result r = xb::dbc::queryView(db, "idennik");
  ASSERT_EQ(r.columns.size(), 15u);
  const char* order[] = {"DOKLAD", "DATUM",      "STREDISKO", "TYPOBRATU", "MA_DAT",  "DAL",     "UCET",   "SUV_UCET",
                         "NAZOV",  "PRIMKEY", "DATUMZDPLN", "PARTNER",   "PDOKLAD", "FAKTURA", "ZAKAZKA"};
  for (size_t i = 0; i < 15; ++i) EXPECT_EQ(r.columns[i].name, order[i]);
  // Partner and faktura have the widths of the older layout, 4 and 10.
  EXPECT_EQ(r.columns[11].width, 4);
  EXPECT_EQ(r.columns[13].width, 10);
  for (auto [col, cap] : std::vector<std::pair<const char*, const char*>>{
           {"doklad", "Doklad"}, {"ma_dat", "Má dať"}, {"suv_ucet", "S. účet"}, {"nazov", "Názov"}})
    EXPECT_EQ(xb::rtrim(db.getProp(std::string("idennik.") + col, "FIELD", "Caption").str()), cap);
  ASSERT_EQ(r.rows.size(), 1u);
  // A changed copy goes to updateView beside the rows as read. MA_DAT reaches i_dennik, while the
  // new DOKLAD is not written to i_doklady: the view updates the journal alone.
  auto now = r.rows;
  now[0][4] = N(12.5);
  now[0][0] = C("INE");
  xb::dbc::updateView(db, "idennik", r, now);
  EXPECT_EQ(f.rows("i_dennik")[0].n("ma_dat"), 12.5);
  EXPECT_EQ(f.rows("i_doklady")[0].s("doklad"), "FA1");

  // an existing container stays byte for byte, whatever layout is asked
  xb::dbc::databases().closeAll();
  xb::session().closeTables();
  const std::string before = xbtest::readFile(f.path("i_dph.dbf"));
  // Asking for another layout succeeds but adds nothing, so no i_partner table appears either.
  ASSERT_TRUE(vytvorimpdbc(Rozlozenie::Predajca));
  EXPECT_EQ(xbtest::readFile(f.path("i_dph.dbf")), before);
  EXPECT_FALSE(fs::exists(f.path("i_partner.dbf")));
}

TEST(ImportFrame, KeysOfTheStandardForm) {
  ImportFirm f;
  ASSERT_TRUE(vytvorimpdbc(Rozlozenie::Starsie));
  std::string k;
  // The key is 14 characters long: the number, an underscore and a tail that makes it unique.
  // Eight characters leave five for the tail, nine leave four.
  ASSERT_TRUE(pdokladnovy("12345678", k));
  EXPECT_EQ(xb::len(k), 14);
  EXPECT_EQ(xb::left(k, 9), "12345678_");
  // Blanks around the number do not count.
  ASSERT_TRUE(pdokladnovy(" 123456789 ", k));
  EXPECT_EQ(xb::left(k, 10), "123456789_");
  EXPECT_EQ(xb::len(k), 14);  // a tail of 4
  std::string k2;
  ASSERT_TRUE(pdokladnovy("123456789", k2));
  // The same number asked for twice gives two keys.
  EXPECT_NE(k, k2);

  // 13 characters and more: no unique tail
  ASSERT_TRUE(pdokladnovy("FA2024000001X", k));
  // Thirteen characters and the underscore fill the key, so there is no room for a tail.
  EXPECT_EQ(k, "FA2024000001X_");
  ASSERT_TRUE(pdokladnovy("FA202400000111A", k));
  // Fifteen characters are cut to 14, which drops the final letter. Numbers that differ in that
  // letter alone therefore get the same key.
  EXPECT_EQ(k, "FA202400000111");
  // a key that another number holds stops the import (the fuller layout
  // keeps the whole invoice number to tell them apart)
  xb::dbc::databases().closeAll();
  xb::session().closeTables();
  // A container that exists would be kept with its older layout, so its files have to go before
  // the fuller one can be created.
  for (const char* t : {"import.dbc", "import.dct", "import.dcx", "i_doklady.dbf", "i_dennik.dbf", "i_dph.dbf",
                        "i_odbfakt.dbf"})
    fs::remove(f.path(t));
  ASSERT_TRUE(exports::vytvorimpdbc());
  {
    importwriter w;
    w.zacni();
    // The key still holds the cut number from above; the row ties it to the whole invoice number.
    w.setText("pdoklad", k);
    w.setText("faktura", "FA202400000111A");
    ASSERT_TRUE(w.zapis("i_doklady"));
    ASSERT_TRUE(w.hotovo());
  }
  EXPECT_TRUE(pdokladnovy("FA202400000111A", k));  // its own number again: no clash
  // This number is cut to the same 14 characters, but the stored faktura ends in A, so the call
  // fails and the message names both numbers.
  EXPECT_FALSE(pdokladnovy("FA202400000111B", k));
  ASSERT_EQ(f.boxes().size(), 1u);
  EXPECT_NE(f.boxes()[0].text.find("FA202400000111B"), std::string::npos);
  EXPECT_NE(f.boxes()[0].text.find("FA202400000111A"), std::string::npos);
  EXPECT_EQ(f.boxes()[0].title, "Import faktúr");
}

TEST(ImportFrame, PartnerCodesLookUpsAndTheLastCode) {
  // A new code is the highest one plus 1, filled with zeros to the given digits: 99 gives 0100.
  // After 9999 there is none left with four digits.
  struct Case {
    std::vector<std::string> codes;
    std::string want;  // blank: none left
    int digits;
  } cases[] = {
      {{}, "0001", 4},          {{"0999"}, "1000", 4},   {{"0041", "0007"}, "0042", 4},
      {{"99"}, "0100", 4},      {{"9998"}, "9999", 4},   {{"9999"}, "", 4},
      {{}, "000001", 6},        {{"009999"}, "010000", 6},
  };
  for (const auto& c : cases) {
    ImportFirm f(c.digits);
    std::vector<Cells> rows;
    // The numbers start with X, so 555 is not found and the call has to add a partner.
    for (const auto& code : c.codes) rows.push_back({{"partner", C(code)}, {"ico", C("X" + code)}});
    f.partners(rows);
    xb::Row p;
    p.set("nazov", C("Nový"));
    p.set("ico", C("555"));
    std::string kod;
    const bool ok = partnerpreico("555", Zhoda::Presna, p, c.digits, kod);
    EXPECT_EQ(ok, !c.want.empty()) << c.want;
    EXPECT_EQ(kod, c.want);
    // When the codes have run out, the table must stay as it was.
    EXPECT_EQ(f.rows("partner").size(), c.codes.size() + (c.want.empty() ? 0 : 1));
    if (c.want.empty()) {
      ASSERT_EQ(f.boxes().size(), 1u);
      EXPECT_EQ(f.boxes()[0].title, "Import faktúr");
    }
  }

  ImportFirm f;
  f.partners({{{"partner", C("0001")}, {"ico", C("  12345678  ")}},
              {{"partner", C("0002")}, {"ico", C("")}},
              {{"partner", C("0003")}, {"ico", C("123")}}});
  // Blanks are trimmed on both sides, in the table and in the argument.
  EXPECT_EQ(najdipartnera(" 12345678", Zhoda::Presna), "0001");
  EXPECT_EQ(najdipartnera("1234", Zhoda::Presna), "");
  EXPECT_EQ(najdipartnera("", Zhoda::Presna), "0002");        // the first without a number
  // As a prefix, 1234 finds 12345678 but not the partner 123, which is shorter than what is asked
  // for.
  EXPECT_EQ(najdipartnera("1234    ", Zhoda::Predpona), "0001");  // blanks that fill the field do not count
  // An empty prefix would fit any number, so it finds nobody.
  EXPECT_EQ(najdipartnera("", Zhoda::Predpona), "");
  EXPECT_EQ(pevnypartner(" 0777 "), "0777");
  // two documents of one new partner: one partner
  std::string a, b;
  xb::Row p;
  p.set("ico", C("888"));
  ASSERT_TRUE(partnerpreico("888", Zhoda::Presna, p, 4, a));
  // The trailing blank makes no difference: the partner added by the call before is found.
  ASSERT_TRUE(partnerpreico("888 ", Zhoda::Presna, p, 4, b));
  EXPECT_EQ(a, "0004");
  EXPECT_EQ(b, a);
  EXPECT_EQ(f.rows("partner").size(), 4u);
}

TEST(ImportFrame, TwoProcessesAddingPartnersNeverShareACode) {
  ImportFirm f;
  // The children open the partner table themselves, so the parent must not pass an open one on to
  // them.
  xb::session().closeTables();
  auto rc = inChildren(3, [&](int who) {
    ChildFirm c(f.dir.str());
    for (int i = 0; i < 15; ++i) {
      xb::Row p;
      // every child asks for the partners 0..4 too: each of them once in the table
      const std::string ico = i < 5 ? "SPOL" + std::to_string(i) : "K" + std::to_string(who) + "_" + std::to_string(i);
      p.set("ico", C(ico));
      std::string kod;
      if (!partnerpreico(ico, Zhoda::Presna, p, 4, kod)) return 2;
    }
    return 0;
  });
  for (int r : rc) EXPECT_EQ(r, 0);
  auto rows = f.rows("partner");
  // Five shared partners and ten from each child, 35 in all.
  EXPECT_EQ(rows.size(), 5u + 3u * 10u);
  std::set<std::string> codes, icos;
  for (const auto& r : rows) {
    codes.insert(r.s("partner"));
    icos.insert(r.s("ico"));
  }
  // A set smaller than the table would mean a code given out twice, or in the next check a shared
  // partner added twice.
  EXPECT_EQ(codes.size(), rows.size());
  EXPECT_EQ(icos.size(), rows.size());
}

TEST(ImportFrame, TextSourcesAmountsDatesAndProgress) {
  // A no-break space between the digits is skipped, while a plain space ends the number, so the
  // next line gives 1.
  EXPECT_DOUBLE_EQ(suma("1\xC2\xA0" "234,56"), 1234.56);
  EXPECT_DOUBLE_EQ(suma("1 234,56"), 1);
  EXPECT_DOUBLE_EQ(suma("-12,5"), -12.5);
  EXPECT_DOUBLE_EQ(suma("abc"), 0);
  EXPECT_EQ(datumdmy("05.03.2024"), xb::makeDate(2024, 3, 5));
  EXPECT_EQ(datumdmy("5.3.24"), xb::makeDate(2024, 3, 5));
  EXPECT_EQ(datumdmy("2024-03-05"), 0);
  // The form fits, but February has no 31st day, so the empty date comes back.
  EXPECT_EQ(datumdmy("31.02.2024"), 0);
  EXPECT_EQ(datumymd("2024-03-05 10:22:01"), xb::makeDate(2024, 3, 5));
  EXPECT_EQ(datumymd("05.03.2024"), 0);

  using P = std::vector<std::string>;
  EXPECT_EQ(polia("a;\"b;c\";;d"), (P{"a", "b;c", "", "d"}));
  // The outer quotes go, but a doubled quote inside stays doubled.
  EXPECT_EQ(polia("\"x\"\"y\";z"), (P{"x\"\"y", "z"}));
  // With widths given, each field is cut to its own, and a field the line lacks is returned empty.
  EXPECT_EQ(polia("abcdef;gh", {3, 5, 2}), (P{"abc", "gh", ""}));
  // The number of widths also limits the number of fields, so c and d are dropped.
  EXPECT_EQ(polia("a;b;c;d", {1, 1}), (P{"a", "b"}));
  EXPECT_EQ(polia("Čaša;ľ", {2}), (P{"Ča"}));  // widths count characters

  ImportFirm f;
  // The text comes back in UTF-8, and the end-of-file byte at the end makes no third line.
  xbtest::writeFile(f.path("a.csv"), xb::fromUtf8("h1;h2\r\nČ;2\r\n\x1a", 1250));
  EXPECT_EQ(riadkysuboru(f.path("a.csv")), (P{"h1;h2", "Č;2"}));
  EXPECT_THROW(riadkysuboru(f.path("none.csv")), xb::Error);

  auto form = importstest::form();
  teplomer(form, 7, 1);
  // A negative total leaves the total as it is, so 7 stays while the position moves to 3.
  teplomer(form, -1, 3);
  EXPECT_EQ(form->get("nteplomercelkom").toDouble(), 7);
  EXPECT_EQ(form->get("nteplomer").toDouble(), 3);
  teplomer({}, 1, 1);  // no form: nothing happens
}

TEST(ImportFrame, AnErrorInAnEntryMethodIsShownAndGivesFalse) {
  ImportFirm f;
  // The guard turns the exception into a message and the result false, so an error does not reach
  // the form; otherwise the result of the callback is passed on.
  EXPECT_FALSE(chranene([]() -> bool { throw xb::Error::of(xb::err::FieldNotFound, "fak_cis"); }));
  ASSERT_EQ(f.boxes().size(), 1u);
  EXPECT_NE(f.boxes()[0].text.find("fak_cis"), std::string::npos);
  EXPECT_EQ(f.boxes()[0].type, 16);
  EXPECT_TRUE(chranene([] { return true; }));
}

}  // namespace
}  // namespace trav::importstest

namespace trav::importstest {
namespace {

TEST(ImportClasses, CreatedByNameWithTheirPropertiesAndEntryMethods) {
  ImportFirm f;
  // Registration comes first, since createObject below finds the classes by these names.
  imports::registerImports();
  struct Case {
    const char* cls;
    std::vector<const char*> props, methods;
  } cases[] = {
      {"munat", {"czdrojfa"}, {"import", "vytvorimpdbc"}},
      {"kalmort", {"czdrojfa", "ctypdokl", "cucetfa", "cucetrz", "cucetdph"}, {"import", "vytvorimpdbc"}},
      {"bolvenit", {"czdrojfa"}, {"import", "vytvorimpdbc"}},
      {"pelvorin", {"csubvfak", "typof", "ucet_pohl", "ucet_trzba", "ucet_prepr", "partzak", "stredisko"}, {"import"}},
      {"ruvo", {"czdrojdir", "czdrojsub", "czdrojpart", "czdrojof", "ctypof", "czdrojdo", "ctypdo"},
       {"import", "vytvorimpdbc"}},
      {"lurvak", {"pfilter", "csubor"}, {"export"}},
      {"prandelix", {}, {}},
      {"oberon", {}, {}},
      {"exp_qvaroxmlfa", {}, {}},
  };
  for (const auto& c : cases) {
    // A form knows a class by its name alone, so the names are part of the interface. The entry
    // method of lurvak is called export here and export_ in C++, where export is a reserved word.
    auto o = xb::createObject(c.cls);
    ASSERT_TRUE(o) << c.cls;
    for (const char* p : c.props) EXPECT_TRUE(o->hasProperty(p, 'C')) << c.cls << "." << p;
    for (const char* m : c.methods) EXPECT_TRUE(o->hasMethod(m)) << c.cls << "." << m;
    // The three classes without entry methods can be created but must have no members.
    if (c.methods.empty()) {
      EXPECT_TRUE(o->memberNames(true).empty()) << c.cls;
    }
  }
  // the form's way: properties by name, the entry method by name
  auto k = xb::createObject("kalmort");
  // A default that is there before the form sets anything.
  EXPECT_EQ(k->get("cucetfa").str(), "311001");
  k->set("czdrojfa", C(f.path("none.csv")));
  // The missing file gives false and one message through the call by name, as in a direct call of
  // an import.
  EXPECT_FALSE(k->call("import").asBool());
  EXPECT_EQ(f.boxes().size(), 1u);
}

}  // namespace
}  // namespace trav::importstest
