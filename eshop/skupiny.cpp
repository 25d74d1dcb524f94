// The shop's group tree and its parameter list: one group at a time from the
// stock groups or from the separate shop group tree, removals, and the
// parameters replaced whole.
#include <string>
#include <vector>

#include "eshop/s_eshop.h"
#include "frame/startapp.h"
#include "xbase/text/strings.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

// Renders one side of the column pairs: the shop's column names, or with `source` the expressions
// that fill them. INSERT and SELECT are both built from the same vector, so position n on one side
// always matches position n on the other. The pairs {A, e.a}, {B, e.b} give "A, B" and "e.a, e.b".
std::string csv(const std::vector<std::pair<std::string, std::string>>& c, bool source) {
  std::string r;
  for (const auto& [k, v] : c) r += (r.empty() ? "" : ", ") + (source ? v : k);
  return r;
}

// A stock group without a row in `s_esh_skup` comes out of the LEFT JOIN with NULL in every `e`
// column; these two wrappers send an empty text or 0 instead. The two image columns are not
// wrapped and can arrive as NULL.
std::string orEmpty(const std::string& x) { return "ISNULL(" + x + ", N'')"; }
std::string orZero(const std::string& x) { return "ISNULL(" + x + ", 0)"; }

// The columns of the shop data of a group; `e` the alias of `s_esh_skup`.
std::vector<std::pair<std::string, std::string>> shopData() {
  return {{"HTMLFULL", orEmpty("e.htmlfull")},   {"HTMLSMALL", orEmpty("e.htmlsmall")}, {"IMGFULL", "e.imgfull"},
          {"IMGSMALL", "e.imgsmall"},            {"WEBSMALL", orZero("e.websmall")},    {"HTPOLPOZN", orEmpty("e.htpolpozn")},
          {"PRPOCET", orEmpty("e.prpredaj")},    {"PARAM_VAL", orEmpty("e.param_val")}, {"PARAM_USE", orEmpty("e.param_use")},
          {"FILT_COL", orEmpty("e.filt_col")},   {"FILT_HEAD", orEmpty("e.filt_head")}, {"FILT_CAT", orEmpty("e.filt_cat")},
          {"NEZOBR_CENA", orZero("e.nezobr_cena")}};
}

// A value that is not text counts as an empty code: refused for publishing, but with `zmazat` it
// selects the removal of every row.
std::string groupOf(const Value& g) { return g.isText() ? g.str() : std::string(); }

}  // namespace

// The length is given explicitly: the control character and the asterisk, two characters.
const std::string s_eshop::kVsetkySkupiny = std::string("\x1f*", 2);

// Builds one of three batches: empty the group table, remove one group's row, or replace one
// group. `ext` only changes where the group's own columns come from and whether discounts are
// sent.
bool s_eshop::skupinaBatch(const Value& skupina, bool zmazat, bool ext) {
  std::string shop;
  if (!web_link_ok || !remotePrefix(shop)) return false;
  const std::string g = groupOf(skupina);
  sql_batch b;
  // The constant is tested before `zmazat`, so it clears the table whatever the flag says; a blank
  // code does so only when removal was asked for.
  if (g == kVsetkySkupiny || (zmazat && xb::alltrim(g).empty())) {
    // Documents stay: pictures of groups no longer listed remain.
    b.add("DELETE FROM " + shop + "web_skl_skup");
  } else if (zmazat) {
    b.add("DELETE FROM " + shop + "web_skl_skup WHERE SKUPINA = ?", {Value::character(g)});
  } else {
    if (xb::alltrim(g).empty()) return false;
    const Value exact = Value::character(g), trimmed = Value::character(xb::alltrim(g));
    std::vector<std::pair<std::string, std::string>> c;
    // With `ext` both the tree columns and the shop data come from alias `e`; otherwise the tree
    // comes from the stock group `k` and only the shop data from `e`.
    const std::string src = ext ? "e." : "k.";
    c = {{"SKUPINA", src + "skupina"}, {"PARENT", src + "parent"}, {"POR_WEB", src + "por_web"}};
    for (auto& x : shopData()) c.push_back(x);
    c.insert(c.end(), {{"TEXT", src + "text"}, {"TEXT_FULL", src + "text_full"}, {"USERGRP", src + "usergrps"}, {"key_", src + "key_"}});
    if (!ext)
      for (int i = 1; i <= 35; ++i) c.push_back({"ZLAVA_" + std::to_string(i), "k.zlava_" + std::to_string(i)});
    // The old row and documents go first, so publishing a group again does not double them. A code
    // that the source table does not hold therefore ends with no row in the shop.
    b.add("DELETE FROM " + shop + "web_skl_skup WHERE SKUPINA = ?", {exact});
    b.add("DELETE FROM " + shop + "web_skl_skup_doc WHERE KLUC = ?", {exact});
    b.add("INSERT INTO " + shop + "web_skl_skup_doc (KLUC, IMGBIN, ORIGSUB, TYPSUB, POPIS) SELECT kluc, imgbin, origsub, typsub, popis FROM "
              "dbo.skl_skup_doc WHERE LTRIM(RTRIM(kluc)) = ?",
          {trimmed});
    // The LEFT JOIN keeps a stock group that has no shop data; an inner join would drop it after
    // its old row was already deleted.
    b.add("INSERT INTO " + shop + "web_skl_skup (" + csv(c, false) + ") SELECT " + csv(c, true) +
              (ext ? " FROM dbo.s_esh_skup e WHERE LTRIM(RTRIM(e.skupina)) = ?"
                   : " FROM dbo.skl_skup k LEFT JOIN dbo.s_esh_skup e ON e.skupina = k.skupina WHERE LTRIM(RTRIM(k.skupina)) = ?"),
          {trimmed});
  }
  return runbatch(sqlhndl(), b);
}

bool s_eshop::web_skupina(const Value& skupina, bool zmazat) { return skupinaBatch(skupina, zmazat, false); }
bool s_eshop::web_skupext(const Value& skupina, bool zmazat) { return skupinaBatch(skupina, zmazat, true); }

bool s_eshop::web_parametre() {
  std::string shop;
  if (!web_link_ok || !remotePrefix(shop)) return false;
  sql_batch b;
  b.add("DELETE FROM " + shop + "web_S_ESH_PAR");
  // Runs in the same batch as the delete; an empty `S_ESH_PAR` leaves the shop's list empty.
  b.add("INSERT INTO " + shop + "web_S_ESH_PAR (id_par, par_name) SELECT id_par, par_name FROM dbo.S_ESH_PAR");
  return runbatch(sqlhndl(), b);
}

bool s_eshop::vsetkySkupiny(bool publikovat) {
  // One removal serves both trees, because web_skupina and web_skupext write the same shop table.
  if (!web_skupina(Value::character(kVsetkySkupiny))) return false;
  if (!publikovat) return true;
  const bool ext = xb::setting<bool>("s_eshskx", false);
  sql_batch q;
  // Only the code (column 0) and the shop list (column 4) are used below; the size check in the
  // loop relies on all five being selected.
  q.add(std::string("SELECT skupina, parent, key_, text, eshops FROM dbo.") + (ext ? "s_esh_skup" : "skl_skweb"));
  xb::odbc::ResultSet rs;
  // The groups are already removed here, so an unreadable list still reports true and leaves the
  // shop without groups.
  if (!runbatch(sqlhndl2(), q, {}, &rs)) return true;
  const std::string id = xb::alltrim(eshop_id);
  for (const auto& r : rs.rows) {
    if (r.size() < 5 || !r[0].isText()) continue;
    const std::string shops = r[4].isText() ? xb::alltrim(r[4].str()) : std::string();
    // An empty shop list means the group is shown in every shop. With an empty `eshop_id` the
    // search succeeds at position 0, so no group is skipped.
    if (!shops.empty() && shops.find(id) == std::string::npos) continue;
    // One group's failure does not stop the others.
    if (ext) web_skupext(r[0]);
    else web_skupina(r[0]);
  }
  return true;
}

}  // namespace trav
