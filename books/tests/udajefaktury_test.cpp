// The document header: its state after creation, the currency rule, the copy
// into and out of the public `fa`, and the invoice cursor.
#include "books/udajefaktury.h"

#include <gtest/gtest.h>

#include "books/tests/books_test_support.h"
#include "xbase/data/session.h"
#include "xbase/vars/vars.h"

using namespace trav;
using namespace trav::bookstest;

namespace {

// Sets a public text variable, declaring it on the way. The tests call it before
// udajefaktury::create(), since a new object's currency, region and payment texts follow these
// variables at that moment.
void setText(const char* name, const std::string& v) { xb::vars().declarePublic(name).value = C(v); }

// Gives null both when `fa` does not exist and when it holds something other than an object, so
// one ASSERT_TRUE covers both. The returned pointer shares ownership and keeps the object alive
// after the variable is replaced or released.
std::shared_ptr<xb::Object> publicFa() {
  xb::Variable* v = xb::vars().find("fa");
  if (!v || v->value.kind() != xb::Kind::Object) return nullptr;
  return v->value.obj();
}

TEST(Udajefaktury, CreationSetsDatesTextsAndRegionalPayment) {
  Firm f;
  setText("e_mena", "EUR");
  auto fa = udajefaktury::create();
  for (const char* d : {"datum", "datvyst", "datsplat", "datzdpln", "dattermin", "datpotvrd", "datpovol", "datpost",
                        "obj_ordatum"}) {
    // The type must be 'D' even while the date is empty; an empty date has Julian day 0.
    EXPECT_EQ(fa->propertyType(d), 'D') << d;
    EXPECT_EQ(fa->get(d).julian(), 0) << d;
  }
  EXPECT_EQ(fa->poznamka, std::string(30, ' '));
  EXPECT_DOUBLE_EQ(fa->eur_kkurz, 30.1260);
  EXPECT_EQ(fa->formauhrady, "Prevodný príkaz");
  EXPECT_EQ(fa->forma_uhr, "P");
  EXPECT_EQ(fa->textbezdane, "Oslobodené od dane");
  EXPECT_EQ(fa->textdatdph, "Dátum dodania");
  EXPECT_EQ(fa->get("cexpspvyplat").str(), "PP");
  EXPECT_EQ(fa->get("cexport").str(), "SK");
  EXPECT_EQ(fa->get("druhceny").str(), "NC");
  EXPECT_EQ(fa->get("mena").str(), "EUR");
  EXPECT_DOUBLE_EQ(fa->get("kurz").toDouble(), 1);
  EXPECT_FALSE(fa->get("lpoccsdph").asBool());

  // The region changes after the first object was made, so "S" and "csekk" come out only if each
  // creation reads the variable again.
  setText("e_region", "HU");
  auto hu = udajefaktury::create();
  EXPECT_EQ(hu->forma_uhr, "S");
  EXPECT_EQ(hu->formauhrady, "csekk");

  udajeprikazu p;
  EXPECT_EQ(p.get("ciban").str(), "IBAN kod uctu");
  EXPECT_EQ(p.get("cbic").str(), "BIC");
  EXPECT_EQ(p.get("cswift").str(), "");
  // Just the kind is checked here, as the test fixes no particular day for the due date.
  EXPECT_EQ(p.get("dsplatnost").kind(), xb::Kind::Date);
  EXPECT_DOUBLE_EQ(p.get("ncelkom").toDouble(), 0);
}

TEST(Udajefaktury, CurrencyRule) {
  struct Case {
    const char* name;
    const char* emena;
    const char* region;
    const char* symeur;
    const char* symskk;
    // No value and an empty text are different cases. Under CZK, no assignment leaves menatl at
    // "Kč", while assigning "" runs the rule and leaves menatl empty.
    std::optional<std::string> assign;  // none: the state after creation
    const char* menatl;
    const char* menakk;
    bool ldevizy;
  };
  // With home EUR, assigning EUR gives menatl "EUR" when u_symeur is T and "€" when it is N;
  // u_symskk N gives menakk "Sk" and T gives "SKK". A foreign USD becomes "$" under G but stays
  // "USD" under T. In the region CZ row menakk is "EUR" although u_symeur is N, which gives "€" in
  // the row with the empty code.
  const Case cases[] = {
      {"new object under EUR", "EUR", "SK", "T", "N", std::nullopt, "EUR", "SKK", false},
      {"EUR again", "EUR", "SK", "T", "N", "EUR", "EUR", "Sk", false},
      {"EUR again, symbols off", "EUR", "SK", "N", "T", "EUR", "€", "SKK", false},
      {"USD with symbols G", "EUR", "SK", "G", "N", "USD", "$", "SKK", true},
      {"CZK as foreign with G", "EUR", "SK", "G", "N", "CZK", "Kč", "SKK", true},
      {"foreign without G keeps the code", "EUR", "SK", "T", "N", "USD", "USD", "SKK", true},
      {"home by first two letters", "EUR", "SK", "T", "T", "eu", "EUR", "SKK", false},
      {"new object under CZK", "CZK", "SK", "T", "N", std::nullopt, "Kč", "EUR", false},
      {"empty under CZK", "CZK", "SK", "N", "N", "", "", "€", false},
      {"home CZK outside CZ sets menakk", "CZK", "SK", "T", "N", "CZK", "CZK", "EUR", false},
      {"region CZ leaves menakk", "CZK", "CZ", "N", "N", "CZK", "CZK", "EUR", false},
  };
  for (const auto& c : cases) {
    Firm f;
    // Each row sets all four variables before creating the object, so no row depends on the values
    // of the one before it.
    setText("e_mena", c.emena);
    setText("e_region", c.region);
    setText("u_symeur", c.symeur);
    setText("u_symskk", c.symskk);
    auto fa = udajefaktury::create();
    if (c.assign) fa->set("mena", C(*c.assign));
    EXPECT_EQ(fa->menatl, c.menatl) << c.name;
    EXPECT_EQ(fa->menakk, c.menakk) << c.name;
    EXPECT_EQ(fa->ldevizy, c.ldevizy) << c.name;
    if (c.assign) {
      // The code is stored as it was assigned: "eu" counts as the home currency and gives menatl
      // "EUR", but mena itself stays "eu".
      EXPECT_EQ(fa->mena, *c.assign) << c.name;
    }
  }
  Firm f;
  auto fa = udajefaktury::create();
  fa->set("mena", C("USD"));
  // A number is not a currency code. The assignment is ignored without an exception, and both mena
  // and ldevizy keep what USD gave them.
  EXPECT_NO_THROW(fa->set("mena", N(1)));
  EXPECT_EQ(fa->mena, "USD");
  EXPECT_TRUE(fa->ldevizy);
}

TEST(Udajefaktury, CopyIntoAndOutOfThePublicHeader) {
  Firm f;
  setText("e_mena", "EUR");
  setText("u_symeur", "G");
  auto member = udajefaktury::create();
  // The price flag is reached through the host's `skl` object. A new header has lpoccsdph false,
  // so finding it true after prevoddopublic(), in the member and in the copy, shows that the flag
  // was picked up from there.
  auto skl = std::make_shared<xb::EmptyObject>();
  skl->addProperty("hlcicenasdanou", L(true));
  auto host = std::make_shared<xb::EmptyObject>();
  host->addProperty("skl", Value::object(skl));
  member->setHost(host);
  member->set("mena", C("USD"));
  member->menatl = "US$";  // the member's own label wins over the rule on the copy
  member->faktura = "FA001";
  member->vaha = 12.5;
  member->datum = Value::date(xb::julianFromYmd(2026, 3, 15));

  member->prevoddopublic();
  auto first = publicFa();
  ASSERT_TRUE(first);
  // The public variable receives a separate object, so later writes to `fa` do not touch the
  // member until prevodzpublic() is called.
  EXPECT_NE(first.get(), member.get());
  EXPECT_EQ(first->className(), "udajefaktury");
  EXPECT_TRUE(first->get("lpoccsdph").asBool());
  EXPECT_TRUE(member->lpoccsdph);
  EXPECT_EQ(first->get("mena").str(), "USD");
  // For USD with u_symeur G the rule alone would give "$". The different text "US$" reveals a copy
  // in which setting mena overwrote the label.
  EXPECT_EQ(first->get("menatl").str(), "US$");
  EXPECT_TRUE(first->get("ldevizy").asBool());
  EXPECT_EQ(first->get("faktura").str(), "FA001");
  EXPECT_DOUBLE_EQ(first->get("vaha").toDouble(), 12.5);
  EXPECT_EQ(first->get("datum").julian(), xb::julianFromYmd(2026, 3, 15));
  // Walks the properties the class declares, so a property added later is compared too without a
  // change here.
  for (const auto* m : member->classInfo().members())
    if (m->kind == xb::MemberKind::Property) {
      EXPECT_TRUE(xb::sameValue(first->get(m->name), member->get(m->name))) << m->name;
    }

  member->prevoddopublic();
  auto second = publicFa();
  ASSERT_TRUE(second);
  // `first` still holds the earlier object, so its address cannot be reused and different pointers
  // prove that a new object was made.
  EXPECT_NE(second.get(), first.get());

  // What the engine writes into fa reaches the member.
  second->set("id_dl", C("000042_AB12CD"));
  second->set("dod_list", C("P0042"));
  second->set("druhobratu", C("09"));
  second->addProperty("navyse", N(1));  // the member has no such property: skipped
  member->prevodzpublic();
  EXPECT_EQ(member->id_dl, "000042_AB12CD");
  EXPECT_EQ(member->dod_list, "P0042");
  EXPECT_EQ(member->druhobratu, "09");
  EXPECT_EQ(member->menatl, "US$");
  EXPECT_FALSE(member->hasProperty("navyse"));
  // Copying back also releases the public variable, which is why the next call finds nothing to
  // copy.
  EXPECT_FALSE(xb::vars().exists("fa"));

  // Without a public fa nothing changes.
  member->prevodzpublic();
  EXPECT_EQ(member->id_dl, "000042_AB12CD");
  // A public `fa` of the wrong kind is treated like a missing one: the member keeps its values
  // and, as checked below, no message is shown.
  xb::vars().declarePublic("fa").value = C("not an object");
  member->prevodzpublic();
  EXPECT_EQ(member->dod_list, "P0042");
  EXPECT_TRUE(f.messages().empty());
}

TEST(Udajefaktury, CopySkipsWhatTheTargetCannotTake) {
  Firm f;
  auto from = std::make_shared<xb::EmptyObject>();
  from->addProperty("vaha", C("heavy"));  // a text into a number
  from->addProperty("mena", N(3));        // not a currency code
  from->addProperty("partner", C("P001"));
  from->addProperty("cizi", C("x"));
  auto to = udajefaktury::create();
  // A value other than zero shows that a failed copy leaves the number alone and does not reset
  // it.
  to->vaha = 7;
  // Each property is copied on its own: the unsuitable vaha and mena and the unknown cizi are
  // passed over, and partner still arrives.
  EXPECT_NO_THROW(copyProperties(*from, *to));
  EXPECT_DOUBLE_EQ(to->vaha, 7);
  EXPECT_EQ(to->mena, "");
  EXPECT_EQ(to->partner, "P001");
}

TEST(Udajefaktury, CreatedByName) {
  Firm f;
  setText("e_mena", "EUR");
  // The classes must be registered before createObject() can find them by name. The checks below
  // expect the same start values as from create(), such as the currency label and the 30 blanks.
  registerHeaderClasses();
  auto fa = xb::createObject("udajefaktury");
  EXPECT_EQ(fa->get("menatl").str(), "EUR");
  EXPECT_EQ(fa->get("poznamka").str(), std::string(30, ' '));
  EXPECT_EQ(xb::createObject("udajeprikazu")->get("ciban").str(), "IBAN kod uctu");
}

TEST(Udajefaktury, InvoiceCursorColumns) {
  Firm f;
  f.app->npmfa = 16;
  auto fa = udajefaktury::create();
  // Without a cursor name the method returns false and shows one message.
  EXPECT_FALSE(fa->vytvorcursorfa());
  EXPECT_EQ(f.messages().size(), 1u);
  fa->cursorname = "_fakt";
  ASSERT_TRUE(fa->vytvorcursorfa());
  xb::Cursor& c = xb::session().need("_fakt");
  // The new cursor is also left as the selected one.
  EXPECT_EQ(xb::session().current(), &c);
  struct Col {
    const char* name;
    char type;
    int width, dec;
  };
  // Columns are compared by position, so their order matters as well as type and width. Names are
  // cut to 10 characters for the comparison: "formauhrady" is expected as "formauhrad".
  const Col want[] = {{"cena_0", 'N', 14, 2},   {"cena_1", 'N', 14, 2},  {"cena_2", 'N', 14, 2},
                      {"dan_1", 'N', 14, 2},    {"dan_2", 'N', 14, 2},   {"obj_orig", 'C', 14, 0},
                      {"objednavka", 'C', 10, 0}, {"ksymbol", 'C', 4, 0}, {"vsymbol", 'C', 14, 0},
                      {"faktura", 'C', 16, 0},  {"dod_list", 'C', 10, 0}, {"banka", 'C', 20, 0},
                      {"b_sidlo", 'C', 30, 0},  {"ucet", 'C', 25, 0},    {"b_iban", 'C', 20, 0},
                      {"b_bic", 'C', 8, 0},     {"b_swift", 'C', 20, 0}, {"datvyst", 'D', 8, 0},
                      {"datsplat", 'D', 8, 0},  {"datzdpln", 'D', 8, 0}, {"formauhrady", 'C', 20, 0},
                      {"vystavil", 'C', 20, 0}, {"ldevizy", 'L', 1, 0},  {"druh", 'C', 40, 0},
                      {"mnozstvo", 'N', 10, 2}, {"jcena", 'N', 10, 2}};
  // Stops the test on a different column count, as the loop below would otherwise index past the
  // end of a shorter field list.
  ASSERT_EQ(c.fields().size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const auto& fd = c.fields()[i];
    // The runtime keeps cursor column names to 10 characters, as in tables.
    EXPECT_EQ(xb::lower(fd.name), xb::left(want[i].name, 10)) << i;
    EXPECT_EQ(fd.type, want[i].type) << want[i].name;
    EXPECT_EQ(fd.width, want[i].width) << want[i].name;
    EXPECT_EQ(fd.decimals, want[i].dec) << want[i].name;
  }
  EXPECT_EQ(c.reccount(), 0u);
}

}  // namespace
