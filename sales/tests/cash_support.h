// A firm and form for the cash and card sale tests: the register row with
// the terminal and EET columns, the receipt log and partner tables, a form
// whose stock posting records what it was given, and device simulators
// that note the lines of `skv` they were handed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "devices/components.h"
#include "sales/tests/booking_support.h"
#include "xbase/data/session.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"

namespace trav::salestest {

inline Fields kasyCashFields() {
  Fields f = kasyFields();
  for (auto x : {F("adrzurnal", 'C', 60), F("ip_adresa", 'C', 20), F("port", 'C', 10), F("ecr_type", 'N', 2)})
    f.push_back(x);
  return f;
}
inline Fields peniazeFields() {
  return {F("kasa", 'C', 5),   F("doklad", 'C', 10), F("id_dl", 'C', 14),      F("username", 'C', 10),
          F("datcas", 'T', 8), F("zakazka", 'C', 10), F("cikarta", 'L', 1),    F("fik", 'C', 40),
          F("bkp", 'C', 40),   F("trzba", 'N', 12, 2), F("karta", 'N', 12, 2), F("sek", 'N', 12, 2),
          F("n_centvyr", 'N', 6, 2)};
}
inline Fields partnerFields() {
  return {F("partner", 'C', 4), F("nazov", 'C', 40), F("adresa", 'C', 40), F("psc", 'C', 8), F("mesto", 'C', 30),
          F("ico", 'C', 12),    F("dic", 'C', 12),   F("drc", 'C', 14)};
}

struct CashFirm : SalesFirm {
  explicit CashFirm(int y = 2024, int m = 3, int d = 15, Cells kasa = {}) : SalesFirm(y, m, d) {
    resetDeviceScripts();
    if (!kasa.count("kasa")) kasa["kasa"] = C("1");
    if (!kasa.count("vaport")) kasa["vaport"] = C("COM1");
    xbtest::makeTable(path("s_kasy.dbf"), kasyCashFields(), {kasa});
    xbtest::makeTable(path("s_peniaze.dbf"), peniazeFields(), {});
    xbtest::makeTable(path("partner.dbf"), partnerFields(),
                      {{{"partner", C("0007")}, {"nazov", C("Novák s.r.o.")}, {"adresa", C("Hlavná 1")},
                        {"psc", C("811 01")}, {"mesto", C("Bratislava")}, {"ico", C("12345678")}}});
    app->cuzivatel = "Ján";
    app->cuserinicname = "jan";
  }
  std::vector<xbtest::Stored> peniaze() const { return xbtest::rowsOf(path("s_peniaze.dbf")); }
};

// The stock posting of the stock document form is another form's: here it
// notes the key and movement it was given and posts.
class CashForm : public sklpredaj {
 public:
  using sklpredaj::sklpredaj;
  int postings = 0;
  std::vector<std::string> keys, movements, numbers;
  bool zaradsklad() override {
    keys.push_back(cdodlist);
    numbers.push_back(fa->dod_list);
    movements.push_back(xb::alltrim(fa->druhobratu));
    ++postings;
    return true;
  }
};

inline std::shared_ptr<CashForm> openCash(SalesFirm& firm, const std::string& family) {
  firm.setting("r_typfm", C(family));
  auto f = std::make_shared<CashForm>();
  EXPECT_TRUE(f->Show());
  return f;
}

// A cash sale of one line (1 × 10.00 + 20 % VAT) unless told otherwise.
inline void oneLine(sklpredaj& f, double qty = 1, double price = 10) {
  sale(f, "02", "", {{"Tovar", qty, price, 20}}, qty * price * 1.2, qty * price, qty * price * 0.2);
  f.ncprcena = qty * price;
  f.fa->dod_list = "";
}

// The quantities and names of the lines of `skv` a device was handed.
inline std::vector<std::string> linesHanded() {
  std::vector<std::string> out;
  xb::Cursor* skv = xb::session().cursor("skv");
  if (!skv) return out;
  uint32_t rec = skv->eof() ? 0 : skv->recno();
  for (skv->goTop(); !skv->eof(); skv->skip())
    if (!skv->deleted())
      out.push_back(xb::alltrim(poleText(*skv, "druh")) + " " + xb::alltrim(xb::str(skv->get("mnozstvo").toDouble(), 10, 0)));
  if (rec) skv->go(rec);
  return out;
}

// A dOzez device that notes the lines at each print.
template <class Base>
class Noting : public Base {
 public:
  std::vector<std::vector<std::string>> prints;
  bool tlacfis() override {
    prints.push_back(linesHanded());
    return Base::tlacfis();
  }
};

// Makes the next objects of `cls` noting ones; the last made is `last`.
template <class Base>
struct NotingMaker {
  std::string lib, cls;
  std::shared_ptr<Noting<Base>> last;
  int made = 0;
  NotingMaker(std::string l, std::string c) : lib(std::move(l)), cls(std::move(c)) {
    setDeviceMaker(lib, cls, [this] {
      last = std::make_shared<Noting<Base>>();
      ++made;
      return last;
    });
  }
  ~NotingMaker() { setDeviceMaker(lib, cls, nullptr); }
};

inline std::vector<double> quantities(sklpredaj& f) {
  ui::FormSession in(&f);
  std::vector<double> out;
  xb::Cursor& skv = f.session().need("skv");
  for (skv.goTop(); !skv.eof(); skv.skip())
    if (!skv.deleted()) out.push_back(skv.get("mnozstvo").toDouble());
  return out;
}

}  // namespace trav::salestest
