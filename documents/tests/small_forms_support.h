// Helpers of the small stock forms' tests: the terminal table `s_pda`, a
// terminal component recording the document parts it was sent, the firm
// with that component in place, the extra EANs and the fetched codes.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "books/udajefaktury.h"
#include "devices/components.h"
#include "documents/ean_completion.h"
#include "documents/recent_issues.h"
#include "documents/terminal_exchange.h"
#include "documents/tests/documents_test_support.h"
#include "ui/model/registry.h"

namespace trav::smalltest {

using namespace trav::doctest;

// The first four members follow the order in which tests write brace lists such as {1, "Predajňa",
// "EA602", "JK,MM"}, so reordering them would silently move values to other columns. The defaults
// describe a terminal open to every user, with no mode and no limit on lines per send.
struct Terminal {
  double id = 1;
  std::string nazov = "Sklad", typ = "EA602", users;
  bool ean = false;
  std::string cenuroven = "1";
  double pocpol = 0;
  bool loc = false;
  std::string rezim;
  // The blanks around the key and the warehouse are deliberate: the settings test expects both to
  // reach the component trimmed.
  std::string wsname = "mt1", wspass = "tajneheslo", apikey = "  kluc123  ", sklad = "001 ";
  bool zobrcen = true;
  std::string pskupina = "A";
};

inline void terminals(DocFirm& f, const std::vector<Terminal>& list) {
  using xb::dbf::field;
  std::vector<std::vector<Value>> rows;
  // Values are matched to the field list below by position, 21 of each, so a new column must be
  // added at the same place in both. The literals are columns that no test varies.
  for (const auto& t : list)
    rows.push_back({N(t.id), C(t.nazov), C(t.typ), C(t.users), L(t.ean), C(t.cenuroven), N(t.pocpol), L(t.loc),
                    C(t.rezim), C(t.wsname), C(t.wspass), C(t.apikey), L(false), L(true), C("B"), C(t.sklad), L(false),
                    L(t.zobrcen), L(true), C(t.pskupina), C("1")});
  // A second call in the same test replaces the rows of the first.
  xb::createTableWithRows(
      f.path("s_pda.dbf"),
      {field("pda_id", 'N', 3), field("nazov", 'C', 30), field("pda_typ", 'C', 10), field("users", 'C', 40),
       field("leandopl", 'L', 1), field("cenuroven", 'C', 2), field("pocpol", 'N', 6), field("llocreg", 'L', 1),
       field("rezim", 'C', 10), field("wsname", 'C', 20), field("wspass", 'C', 20), field("apikey", 'C', 40),
       field("lnoean", 'L', 1), field("lpartean", 'L', 1), field("secrow", 'C', 10), field("sklad", 'C', 3),
       field("lprint", 'L', 1), field("lzobrcen", 'L', 1), field("ldatspot", 'L', 1), field("pskupina", 'C', 20),
       field("pskupako", 'C', 1)},
      rows);
}

// Returns null when Show refuses, so callers assert on the result before using it. WindowType 0
// keeps the form modeless, which lets Show return to the test with the form still open.
inline std::shared_ptr<s_mobkom> openExchange(Value mode = Value(), Value type = Value()) {
  auto f = std::make_shared<s_mobkom>(mode, type);
  f->WindowType = 0;
  if (!f->Show()) return nullptr;
  return f;
}

// A terminal whose document sends are recorded with what they sent.
class RecordingTerminal : public uniand {
 public:
  struct Send {
    std::string dod_list;
    std::vector<std::string> druh;
  };
  std::vector<Send> sends;
  bool answer = true;
  // Copies the number and the lines during the call, because the form changes `dod_list` from part
  // to part and closes `_skv` when it is done. It needs the public `fa` and an open `_skv`.
  bool send_docs() override {
    record("send_docs");
    Send s;
    s.dod_list = xb::alltrim(xb::vars().get("fa").obj()->get("dod_list").str());
    xb::Cursor& c = xb::session().need("_skv");
    for (c.goTop(); !c.eof(); c.skip()) s.druh.push_back(xb::alltrim(c.get("druh").str()));
    sends.push_back(s);
    return answer;
  }
};

struct TerminalFirm : DocFirm {
  // The maker hands out this one object each time, so a test can read its properties and calls
  // after the form is gone, and calls of several forms add up in it.
  std::shared_ptr<RecordingTerminal> unit = std::make_shared<RecordingTerminal>();
  TerminalFirm() {
    registerStockSmallForms();
    unloadClassLibraries();
    resetDeviceScripts();
    app->cuserinicname = "JK";
    app->cuserloginname = "jkovac";
    // The maker captures its own shared pointer instead of `this`, so it does not depend on the
    // address of the firm.
    auto keep = unit;
    setDeviceMaker("unitech", "uniand", [keep] { return keep; });
  }
  // The maker and the modal loop are not part of the firm and would carry over into the next test,
  // where the loop's captured locals are gone.
  ~TerminalFirm() {
    setDeviceMaker("unitech", "uniand", nullptr);
    ui::setModalLoop(nullptr);
    resetDeviceScripts();
  }
};

// The extra EANs of the firm: card, code, quantity per scan, colour.
inline void extraEans(DocFirm& f, const std::vector<std::vector<Value>>& rows) {
  using xb::dbf::field;
  // An empty row list still creates the table, which a review needs to write its first extra EAN.
  xb::createTableWithRows(f.path("druh_skl_ean.dbf"),
                          {field("skl_cislo", 'C', 6), field("ean", 'C', 20), field("koefmn", 'N', 4),
                           field("colorname", 'C', 20)},
                          rows);
}

inline void setMainEan(const std::string& card, const std::string& ean) {
  xb::SelectGuard keep;
  opendbf(Value::character("druh_skl"), Value::number(1));
  auto& c = xb::session().need("druh_skl");
  // The number is compared without its padding, so "12" finds the card however the column aligns
  // it.
  for (c.goTop(); !c.eof(); c.skip())
    if (xb::alltrim(c.get("skl_cislo").str()) == card) c.replace("jkpov", C(ean));
  xb::session().closeAlias("druh_skl");
}

// Closes every open table first, so the rows come from storage. Cursors a test obtained earlier
// must not be used afterwards.
inline std::vector<xb::Row> tableRows(const std::string& table) {
  xb::session().closeTables();
  return storedRows(table);
}

inline void doplean(DocFirm& f, const std::vector<std::vector<Value>>& rows) {
  using xb::dbf::field;
  // The columns stand in the order in which `dpl` builds its values.
  xb::createTableWithRows(f.path("doplean.dbf"),
                          {field("citlac", 'L', 1), field("skl_cislo", 'C', 6), field("ean", 'C', 20),
                           field("druh", 'C', 40), field("jkpov", 'C', 14), field("colorname", 'C', 20),
                           field("typprace", 'C', 1), field("koefmn", 'N', 4), field("lok", 'L', 1)},
                          rows);
}

// The table has to be open before the form is shown. The checks are EXPECT because ASSERT cannot
// be used in a function that returns a value.
inline std::shared_ptr<s_eandoplpreh> openReview() {
  EXPECT_TRUE(openDoplean());
  auto r = std::make_shared<s_eandoplpreh>();
  r->WindowType = 0;
  EXPECT_TRUE(r->Show());
  return r;
}

// `jkpov` is the main EAN the review row carries for its card. A `koef` of 0 leaves the quantity
// open; the review test then expects 1 in the extra EAN.
inline std::vector<Value> dpl(bool mark, const char* card, const char* ean, const char* jkpov, const char* colour = "",
                       double koef = 0) {
  return {L(mark), C(card), C(ean), C("x"), C(jkpov), C(colour), C(""), N(koef), L(false)};
}

}  // namespace trav::smalltest
