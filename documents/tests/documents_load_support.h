// Posted documents written straight into the DBF tables of a document
// firm, and a form opened on one of them.
#pragma once

#include "documents/tests/documents_test_support.h"

namespace trav::doctest {

// Each helper opens its table, appends one row and closes the session's tables again, so a form
// shown later opens them itself. Rows are written directly: a movement does not change the stock
// on its card.
struct LoadFirm : DocFirm {
  // A card with stock in both warehouses and a group.
  void card2(const std::string& no, double s1, double s2, const std::string& group = "", double pci = 0) {
    xb::SelectGuard keep;
    opendbf(Value::character("druh_skl"), Value::number(1));
    xb::Row r;
    r.set("skl_cislo", C(no)).set("druh", C("Karta " + no)).set("stav001", N(s1)).set("stav002", N(s2));
    // The price with tax is the net price plus 20 percent, so pci 10 stores 12, which matches the
    // rate movement() writes.
    r.set("skupina", C(group)).set("mer_jed", C("ks")).set("p_ci", N(pci)).set("p_cdi", N(pci * 1.2));
    xb::session().need("druh_skl").appendRow(r);
    xb::session().closeTables();
  }
  void header(const std::string& id, const std::string& prvyd, const std::string& whs, const std::string& target = "",
              const std::string& faktura = "") {
    xb::SelectGuard keep;
    opendbf(Value::character("skl_dokl"), Value::number(1));
    xb::Row r;
    // The document number is the first four characters of the key: "V101_key" gives "V101". Keys
    // should therefore begin with a four-character number.
    r.set("id_dl", C(id)).set("dod_list", C(id.substr(0, 4))).set("datum", D(2026, 3, 2)).set("pr_vyd", C(prvyd));
    r.set("sklad", C(whs)).set("csklad", C(target)).set("faktura", C(faktura)).set("partner", C("0007"));
    // Receipts get movement kind "01" and every other direction "51".
    r.set("druh_poh", C(prvyd == "P" ? "01" : "51")).set("zlava", N(0)).set("kurz", N(1)).set("mena", C("EUR"));
    xb::session().need("skl_dokl").appendRow(r);
    xb::session().closeTables();
  }
  // The id must be the one given to header(), since it is what ties the line to its document. The
  // tax rate is fixed at 20 and the cost at 5; without `best` the date stays empty.
  void movement(const std::string& id, const std::string& item, const std::string& prvyd, double q, double price,
                double listPrice = 0, double discount = 0, const Value& best = Value::date(0)) {
    xb::SelectGuard keep;
    opendbf(Value::character("skl_poh"), Value::number(1));
    xb::Row r;
    r.set("id_dl", C(id)).set("skl_cislo", C(item)).set("pr_vyd", C(prvyd)).set("mnozstvo", N(q));
    r.set("pr_cena", N(price)).set("pr_cenabz", N(listPrice)).set("zlavap", N(discount)).set("dan", N(20));
    r.set("nak_cena", N(5)).set("dat_spot", best);
    xb::session().need("skl_poh").appendRow(r);
    xb::session().closeTables();
  }
  // Two posted issues: V101 with one line of A, V102 with B and A.
  void twoIssues() {
    card2("A", 10, 0);
    card2("B", 10, 0);
    header("V101_key", "V", "001");
    movement("V101_key", "A", "V", 1, 10);
    header("V102_key", "V", "001");
    movement("V102_key", "B", "V", 2, 10);
    // A comes second here but is the only line of V101, so a test can tell a line's position from
    // its item.
    movement("V102_key", "A", "V", 3, 10);
  }
  void group(const std::string& code, const std::string& account) {
    xb::createTableWithRows(dir.str("skl_skup.dbf"),
                            {xb::dbf::field("skupina", 'C', 5), xb::dbf::field("t_ucet", 'C', 6),
                             xb::dbf::field("n_ucet", 'C', 6), xb::dbf::field("t_text", 'C', 40)},
                            {{C(code), C(account), C("504000"), C("Tovar " + code)}});
  }
};

// The direction, section and order flag are set before Show, so that they are in place when the
// form loads. A failed Show is only reported, and the form is still returned.
inline std::shared_ptr<sklprvyd> opened(const std::string& prvyd, const std::string& key, bool opposite = false) {
  auto f = std::make_shared<sklprvyd>(C(key));
  f->prvyd = prvyd;
  if (prvyd != "P") f->csekciaini = "vydaj";
  f->natiahninaopak = opposite;
  EXPECT_TRUE(f->Show());
  return f;
}

// The calling list of stock documents in the default data session.
inline void documentList(const std::vector<std::string>& keys) {
  xb::SessionGuard list(1);
  xb::Cursor& s = xb::session().createCursor("sdlisty", {xb::dbf::field("id_dl", 'C', 14)});
  for (const auto& k : keys) {
    xb::Row r;
    r.set("id_dl", C(k));
    s.appendRow(r);
  }
  // Appending leaves the last row current; the list is handed over standing on its first key.
  s.goTop();
}

}  // namespace trav::doctest
