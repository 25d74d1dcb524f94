// The check of a line's key on DBF tables of a firm on disk: the allowed
// keys of a receipt, the missing serial key, the stock per key of an issue
// with the key picker, an item found by its serial key, and the best-before
// date held in the key.
#include <gtest/gtest.h>

#include "documents/tests/documents_test_support.h"
#include "ui/model/registry.h"

namespace {

using namespace trav;
using namespace trav::doctest;

// The key picker as a test answers it: records what it was given and the
// keys of `_kluce`, moves the list to `choose` and confirms (or cancels when
// `choose` is empty).
struct Picker {
  static inline std::vector<std::vector<std::string>> opened;
  static inline std::vector<std::string> listed;
  static inline std::string choose;
  static void install() {
    opened.clear();
    listed.clear();
    ui::registerForm("s_kluce", [](const std::vector<Value>& a) {
      std::vector<std::string> s;
      for (const Value& v : a) s.push_back(v.str());
      opened.push_back(s);
      return std::make_shared<ui::Form>();
    });
    ui::setModalLoop([](ui::Form& dlg) {
      xb::Cursor& k = xb::session().need("_kluce");
      listed.clear();
      for (k.goTop(); !k.eof(); k.skip()) listed.push_back(xb::alltrim(k.get("kluc").str()));
      bool found = false;
      for (k.goTop(); !k.eof() && !choose.empty(); k.skip())
        if (xb::alltrim(k.get("kluc").str()) == choose) {
          found = true;
          break;
        }
      dlg.retval = Value::logical(found);
      dlg.Release();
    });
  }
  ~Picker() { ui::setModalLoop({}); }
};

void layer(DocFirm& f, const std::string& item, const std::string& key, double q) {
  xb::SelectGuard keep;
  opendbf(Value::character("sklad"), Value::number(1));
  xb::Row l;
  l.set("skl_cislo", C(item)).set("sklad", C("001")).set("mnozstvo", N(q)).set("kluc", C(key));
  xb::session().need("sklad").appendRow(l);
  xb::session().closeTables();
}

void put(ui::Form& form, const std::vector<std::pair<std::string, Value>>& values) {
  ui::FormSession in(&form);
  xb::session().need("skv").replace(values);
}

TEST(DocumentKeyCheck, AReceiptTakesAListedKeyAndOpensThePickerForAKeyThatIsOnlyItsBeginning) {
  DocFirm f;
  f.card("X", "001", 0);
  f.setting("s_klako", N(2));
  xb::createTableWithRows(f.dir.str("s_kluce.dbf"), {xb::dbf::field("kluc", 'C', 20)}, {{C("AB2")}, {C("AB1")}, {C("C7")}});
  Picker p;
  Picker::install();
  struct Case {
    const char* typed;
    std::string choose;
    size_t pickers;
    const char* key;
  };
  for (const Case& k : {Case{"AB1", "", 0, "AB1"}, Case{"C7", "", 0, "C7"}, Case{"AB", "AB2", 1, "AB2"},
                        Case{"AB", "", 1, "AB"}, Case{"Q", "C7", 1, "C7"}}) {
    auto form = openForm("P");
    fillLine(*form, "X", 2);
    put(*form, {{"kluc", C(k.typed)}});
    Picker::opened.clear();
    Picker::choose = k.choose;
    EXPECT_TRUE(form->kluc_kontrola()) << k.typed;
    EXPECT_EQ(Picker::opened.size(), k.pickers) << k.typed;
    if (!Picker::opened.empty()) {
      EXPECT_EQ(Picker::opened[0], (std::vector<std::string>{"pp_kluc", k.typed}));
      EXPECT_EQ(Picker::listed, (std::vector<std::string>{"AB1", "AB2", "C7"}));  // the allowed keys in key order
    }
    EXPECT_EQ(cell(Lines(*form)[0], "kluc"), k.key) << k.typed;
    {
      ui::FormSession in(form.get());
      EXPECT_FALSE(xb::session().used("_kluce"));  // the list lives for one check
    }
    form->Release();
  }
}

TEST(DocumentKeyCheck, AReceiptLineOfOnePieceWithoutItsSerialKeyIsStopped) {
  DocFirm f;
  f.card("X", "001", 0);
  f.setting("s_klako", N(3));
  f.setting("s_krt", C("Kľúč"));
  for (double q : {1.0, 2.0}) {
    auto form = openForm("P");
    fillLine(*form, "X", q);
    const size_t before = f.boxes().size();
    EXPECT_EQ(form->kluc_kontrola(), q != 1);
    if (q == 1) {
      ASSERT_EQ(f.boxes().size(), before + 1);
      EXPECT_EQ(f.boxes().back().text, "Kľúč sa musí zadať !");
    } else {
      EXPECT_EQ(f.boxes().size(), before);
    }
    form->Release();
  }
}

TEST(DocumentKeyCheck, AnIssueKeyNotInStockOpensThePickerOverTheItemsKeysAndTheChoiceSetsKeyAndStock) {
  DocFirm f;
  f.card("X", "001", 0);
  f.card("Y", "001", 0);
  layer(f, "X", "K2", 5);
  layer(f, "X", "K1", 3);
  layer(f, "X", "K1", 1);
  layer(f, "Y", "K7", 9);
  f.setting("s_klako", N(1));
  Picker p;
  Picker::install();
  auto form = openForm("V");
  ASSERT_TRUE(form->Skl->lkontrolastavu);
  fillLine(*form, "X", 1);
  put(*form, {{"kluc", C("K9")}});
  Picker::choose = "K1";
  EXPECT_TRUE(form->kluc_kontrola());
  ASSERT_EQ(Picker::opened.size(), 1u);
  EXPECT_EQ(Picker::listed, (std::vector<std::string>{"", "K1", "K2"}));  // the item's own keys, the card's layer too
  Lines l(*form);
  EXPECT_EQ(cell(l[0], "kluc"), "K1");
  EXPECT_EQ(num(l[0], "stav"), 4);  // both layers of the key
  // A key held in stock passes without the picker.
  Picker::opened.clear();
  put(*form, {{"kluc", C("K2")}});
  EXPECT_TRUE(form->kluc_kontrola());
  EXPECT_TRUE(Picker::opened.empty());
  form->Release();
}

TEST(DocumentKeyCheck, AnIssueFindsTheItemByItsSerialKeyAndTheKeyGivesTheBestBeforeDate) {
  DocFirm f;
  f.card("X", "001", 0);
  f.card("Y", "001", 0);
  layer(f, "Y", "SN1", 1);
  layer(f, "X", "20240115", 2);
  Picker p;
  Picker::install();
  {
    // Unique keys typed into an empty line: the key's item fills it, one piece.
    f.setting("s_klako", N(3));
    f.setting("s_klkl", L(true));
    auto form = openForm("V");
    form->Skl->lsklvpravo = false;  // the test's cards are stored left-aligned
    put(*form, {{"kluc", C("SN1")}});
    EXPECT_TRUE(form->kluc_kontrola());
    EXPECT_TRUE(Picker::opened.empty());
    Lines l(*form);
    EXPECT_EQ(cell(l[0], "sklcis"), "Y");
    EXPECT_EQ(cell(l[0], "druh"), "Karta Y");
    EXPECT_EQ(num(l[0], "mnozstvo"), 1);
    EXPECT_EQ(cell(l[0], "kluc"), "SN1");
    form->Release();
  }
  f.setting("s_klako", N(1));
  f.setting("s_klkl", L(false));
  for (const char* regfir : {"GALVIR s.r.o.", "INA s.r.o."}) {
    f.setting("e_regfir", C(regfir));
    auto form = openForm("V");
    fillLine(*form, "X", 1);
    put(*form, {{"kluc", C("20240115")}, {"doba_spot", N(6)}});
    EXPECT_TRUE(form->kluc_kontrola());
    const Value d = Lines(*form)[0].find("dat_spot") ? *Lines(*form)[0].find("dat_spot") : Value::date(0);
    EXPECT_EQ(d.julian(), std::string(regfir).rfind("GALVIR", 0) == 0 ? xb::julianFromYmd(2024, 7, 14) : 0) << regfir;
    form->Release();
  }
}

}  // namespace
