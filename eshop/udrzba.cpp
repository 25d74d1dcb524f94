// Upkeep of the shop's catalogue: removal of one card, the clean-up against
// the cards of the web groups, and the presence marks of the firm's cards.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "eshop/s_eshop.h"
#include "frame/startapp.h"
#include "sqlproc/progress.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

// Keeps the shop's tables in step with the firm's cards through SQL batches, reaching the shop by
// the prefix that remotePrefix fills in. The clean-up reads the web groups and the cards into
// memory, picks cards with clenSkupiny, writes their codes to a list table in the shop and then
// runs a procedure there. Cards that were not picked get a flag cleared on the firm's side. Both
// reads come before the first write, so a failed read changes nothing.
std::string textAt(const std::vector<Value>& row, size_t i) { return i < row.size() && row[i].isText() ? row[i].str() : std::string(); }

}  // namespace

// The card must name G in its comma list, or have it as main group when that is allowed, and the
// rest of the list must then hold no longer code that begins with G. For G = 12, "12,45" passes,
// while "12,123" leaves "123" and fails: the card belongs to the subgroup.
bool s_eshop::clenSkupiny(const std::string& wskupina, const std::string& skupina, const std::string& g, bool mainGroupToo) {
  const std::string w = xb::alltrim(wskupina);
  // Four places for G: first, between commas, last, or alone. The size test keeps the position of
  // the last case from going below zero.
  const bool listed = w.rfind(g + ",", 0) == 0 || w.find("," + g + ",") != std::string::npos ||
                      (w.size() > g.size() && w.compare(w.size() - g.size() - 1, std::string::npos, "," + g) == 0) || w == g;
  if (!listed && !(mainGroupToo && xb::alltrim(skupina) == g)) return false;
  std::string r = w;
  // A G at the very end has no comma after it and survives this loop, which is why the return
  // accepts a rest that ends with G: "45,12" stays whole and passes.
  for (size_t at; (at = r.find(g + ",")) != std::string::npos;) r.erase(at, g.size() + 1);
  r = xb::alltrim(r);
  // G left inside the rest is the beginning of a subgroup code (123 for 12).
  return r.empty() || r == g || r.find(g) == std::string::npos || (r.size() >= g.size() && r.compare(r.size() - g.size(), std::string::npos, g) == 0);
}

// Refuses a blank or non-text code before any SQL is built. The card's row, notes, pictures and
// EAN codes go in one batch.
bool s_eshop::web_druh_delete(const Value& _druh) {
  std::string shop;
  if (!web_link_ok || !_druh.isText() || xb::alltrim(_druh.str()).empty() || !remotePrefix(shop)) return false;
  const Value card = Value::character(xb::alltrim(_druh.str()));
  sql_batch b;
  b.add("DELETE FROM " + shop + "web_druh_skl WHERE skl_cislo = ?", {_druh});
  b.add("DELETE FROM " + shop + "web_druh_skl_pozn WHERE LTRIM(RTRIM(kluc)) = ?", {card});
  b.add("DELETE FROM " + shop + "web_druh_skl_obr WHERE LTRIM(RTRIM(kluc)) = ?", {card});
  b.add("DELETE FROM " + shop + "web_druh_skl_ean WHERE skl_cislo = ?", {card});
  if (runbatch(sqlhndl(), b)) return true;
  // A box that closes itself at once: a message that does not stop the run.
  xb::WaitOptions w;
  w.nowait = true;
  xb::waitWindow("Chyba pri vymazaní skladovej karty v eshope...", w);
  return false;
}

bool s_eshop::web_check_exist() {
  std::string shop;
  if (!web_link_ok || !remotePrefix(shop)) return false;
  sql_batch b;
  // Clearing must come first: in the other order the marks just set would be wiped. A card that
  // has left the shop thus ends with 0.
  b.add("UPDATE dbo.druh_skl SET shexist = 0");
  b.add("UPDATE dbo.druh_skl SET shexist = 1 WHERE skl_cislo IN (SELECT skl_cislo FROM " + shop + "web_druh_skl)");
  return runbatch(sqlhndl(), b);
}

bool s_eshop::web_clean(const std::string&) {
  std::string shop;
  if (!remotePrefix(shop)) return false;
  const double h = sqlhndl();
  xb::odbc::ResultSet groups, cards;
  sql_batch q;
  q.add("SELECT skupina FROM dbo.skl_skup WHERE webcen = 1");
  if (!runbatch(h, q, {}, &groups)) return false;
  sql_batch c;
  c.add("SELECT skl_cislo, wskupina, skupina, excludecen FROM dbo.druh_skl");
  if (!runbatch(h, c, {}, &cards)) return false;

  // The main group counts unless the setting is exactly 1; a missing setting reads as 0 and lets
  // it count.
  const bool mainGroupToo = xb::setting<double>("s_eshsku", 0) != 1;
  std::vector<std::string> list;
  // A card can belong to several groups; the set keeps it to one insert while the vector holds the
  // order of finding.
  std::set<std::string> inList;
  for (const auto& g : groups.rows) {
    const std::string code = xb::alltrim(textAt(g, 0));
    // A blank code would equal the empty web group list of a card and so pick cards that have no
    // web group.
    if (code.empty()) continue;
    for (const auto& r : cards.rows) {
      if (r.size() < 4) continue;
      // a bit column reads as a logical value
      const Value& excluded = r[3];
      // A null flag in a logical column means the card is not excluded.
      if (excluded.kind() == xb::Kind::Logical ? !excluded.isNull() && excluded.asBool() : excluded.toDouble() != 0) continue;
      const std::string card = textAt(r, 0);
      if (!inList.count(card) && clenSkupiny(textAt(r, 1), textAt(r, 2), code, mainGroupToo)) {
        inList.insert(card);
        list.push_back(card);
      }
    }
  }
  // With nothing picked the run ends here, before the shop's list is emptied and before flags are
  // cleared.
  if (list.empty()) return true;

  if (xb::upper(xb::programName()) != "TRAVESHOP") {
    if (!progress::windowOpen()) progress::openWindow("Komunikácia s internetovým serverom...");
    lrustepl = false;
  }
  sql_batch del;
  del.add("DELETE FROM " + shop + "web_druh_zoz");
  if (!runbatch(h, del)) {
    progress::releaseWindow();
    return false;
  }
  bool ok = true;
  // Stops at the first failed insert, so the procedure below never starts on a partly filled list.
  for (size_t i = 0; i < list.size() && ok; ++i) {
    sql_batch ins;
    ins.add("INSERT INTO " + shop + "web_druh_zoz (skl_cislo) VALUES (?)", {Value::character(list[i])});
    ok = runbatch(h, ins);
    if (progress::windowOpen()) progress::text(std::to_string(i + 1) + " / " + std::to_string(list.size()));
  }
  if (ok) {
    sql_batch p;
    if (xb::setting<bool>("e_eshorigmdf", false)) {
      auto a = oapp();
      p.add("EXEC " + shop + "web_druh_clean @ORIGMDF = ?", {Value::character(a ? a->sqldatabaza : std::string())});
    } else {
      p.add("EXEC " + shop + "web_druh_clean");
    }
    ok = runbatch(h, p);
  }
  progress::releaseWindow();

  // The cards outside the list lose their comparison flag.
  std::vector<Value> others;
  // Runs also when the shop's part has failed. Excluded cards are among the others, since they
  // never entered the set.
  for (const auto& r : cards.rows)
    if (!inList.count(textAt(r, 0))) others.push_back(Value::character(textAt(r, 0)));
  // SQL Server limits the parameters of one statement to 2100, hence the blocks: 2500 cards go as
  // 1000, 1000 and 500. A failed block makes the result false, but the later ones still run.
  for (size_t at = 0; at < others.size(); at += 1000) {
    const size_t n = std::min<size_t>(1000, others.size() - at);
    std::string marks;
    for (size_t i = 0; i < n; ++i) marks += i ? ", ?" : "?";
    sql_batch u;
    u.add("UPDATE dbo.druh_skl SET wcompare = 0 WHERE skl_cislo IN (" + marks + ")",
          std::vector<Value>(others.begin() + long(at), others.begin() + long(at + n)));
    if (!runbatch(h, u)) ok = false;
  }
  return ok;
}

}  // namespace trav
