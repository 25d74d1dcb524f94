// One stock card to the shop: the card row, its pictures, documents, texts
// and sizes or colours, each step a delete of the card's shop rows and an
// insert of its current ones in one server transaction, so a step that fails
// leaves the shop's rows of that step as they were.
#include <string>
#include <vector>

#include "eshop/s_eshop.h"
#include "sqlproc/progress.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "frame/startapp.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

void caption(const std::string& t) {
  if (progress::windowOpen()) progress::text(t);
}

// A box that closes itself at once: the run goes on.
void notice(const std::string& t) {
  xb::WaitOptions w;
  w.nowait = true;
  xb::waitWindow(t, w);
}

// The separator goes before a name only when the text already holds something, so {"a", "b"} gives
// "a, b" and an empty list gives "".
std::string csv(const std::vector<std::string>& c) {
  std::string r;
  for (const auto& n : c) r += (r.empty() ? "" : ", ") + n;
  return r;
}

const char* kObrazky = "(N'jpg', N'png', N'jpeg', N'gif')";

// The first stored of the rows of `table` whose `column` matches `value`:
// a join on it takes one row, so a card gives the shop one row under its key
// however many rows the firm holds for it.
std::string firstRow(const std::string& row, const std::string& table, const std::string& column,
                     const std::string& value) {
  // The inner row has the alias y, so `column` must be written with it ("y.partner"), while `row`
  // is the alias of the joined table outside. With no match MIN gives NULL, the comparison is not
  // true, and a LEFT JOIN fills that table's columns with NULL.
  return row + ".id_riadok = (SELECT MIN(y.id_riadok) FROM dbo." + table + " y WHERE " + column + " = " + value + ")";
}

// The card's one text row: its key compared with blanks trimmed.
std::string oneTextRow(const std::string& row, const std::string& card) {
  // Only the stored key is trimmed here; the caller passes `card` trimmed already, either as an
  // SQL expression or as a "?" bound to a trimmed value.
  return firstRow(row, "druh_skl_pozn", "LTRIM(RTRIM(y.kluc))", card);
}

}  // namespace

int s_eshop::druhLayout() {
  // A missing setting or a number other than 1 and 2, say 3, falls back to layout 0.
  const int l = int(xb::setting<double>("e_eshdruh", 0));
  return l == 1 || l == 2 ? l : 0;
}

// The steps do not depend on each other: a failed one sets ok to false and the next still runs, so
// one call can refresh the texts although the pictures failed. The result is true only when no
// step failed.
bool s_eshop::web_druh(const Value& card, const Value&) {
  if (!web_link_ok) return false;
  // A value that is not text, or is blank, names no card: there is nothing to send, which counts
  // as success, and no delete is run with an empty key.
  if (!card.isText() || xb::alltrim(card.str()).empty()) return true;
  std::string shop;
  if (!remotePrefix(shop)) return false;
  // Two forms of the key: `exact` is compared directly with skl_cislo, `trimmed` with keys whose
  // blanks the statement strips. A number with leading blanks matches only when each form is used
  // on its own side.
  const Value exact = card;
  const Value trimmed = Value::character(xb::alltrim(card.str()));
  const int layout = druhLayout();
  const bool coded = layout == 2;
  const double h = sqlhndl();
  bool ok = true;

  // Card step.
  caption("Skladové karty...");
  // With no stock expression the batch stays empty, and the test before the run takes that as a
  // failed step.
  const std::string e = stockExpression();
  sql_batch b;
  if (!e.empty()) {
    auto nz = [](const std::string& x) { return "ISNULL(" + x + ", N'')"; };
    const std::string supplier = "CASE WHEN LTRIM(RTRIM(ISNULL(p.ident, N''))) <> N'' THEN LTRIM(RTRIM(p.ident)) ELSE ISNULL(p.nazov, N'') END";
    // Each pair is a shop column and the expression that fills it. Both lists of the INSERT are
    // built from these pairs, so a column added here stays aligned with its value. The aliases
    // used in the expressions must exist in the FROM clause below.
    std::vector<std::pair<std::string, std::string>> c = {
        {"skladskup", "d.skupina"},
        {"skl_cislo", "d.skl_cislo"},
        {"druh", "CASE WHEN LTRIM(RTRIM(ISNULL(z.textfull, N''))) <> N'' THEN z.textfull ELSE d.druh END"},
        {"mer_jed", "d.mer_jed"}};
    if (!coded) c.insert(c.end(), {{"mer_jed2", "d.mer_jed2"}, {"koefmj2", "d.koefmj2"}});
    else c.push_back({"dan", "d.dan"});
    for (const char* p : {"p_ci", "p_cdi", "p_cii", "p_cdii", "p_ciii", "p_cdiii"}) c.push_back({p, std::string("d.") + p});
    // Two values are chosen by content: `skupina` is the trimmed wskmain, or the card's own group
    // when that is blank, and stock below zero is sent as 0, so -2.5 becomes 0.000 and 7 becomes
    // 7.000.
    c.insert(c.end(), {{"skupina", "CASE WHEN LTRIM(RTRIM(ISNULL(d.wskmain, N''))) <> N'' THEN LTRIM(RTRIM(d.wskmain)) ELSE d.skupina END"},
                       {"objcis", "d.objcis"},
                       {"DOPL_NAZOV", "d.dopl_nazov"},
                       {"wskupina", "d.wskupina"},
                       {"stav", "CAST(CASE WHEN " + e + " >= 0 THEN " + e + " ELSE 0 END AS numeric(10,3))"},
                       {"minstav", "d.minstav"},
                       {"wtop", "d.wtop"},
                       {"wnew", "d.wnew"},
                       {"vaha", layout == 1 ? "d.mzda" : "d.vaha"},
                       {"shvypredaj", "d.shvypredaj"},
                       {"shakcia", "d.shakcia"},
                       {"jkpov", "d.jkpov"}});
    if (!coded) c.push_back({"wcompare", "d.wcompare"});
    for (const char* p : {"vyrobca", "location", "textecr", "rezerva1", "rezerva2", "balenie", "stsklext"}) c.push_back({p, std::string("d.") + p});
    if (!coded) c.push_back({"dodavatel1", "dbo.RemoveDiacritics(" + supplier + ")"});
    c.push_back({"dodavatel", supplier});
    if (!coded) c.push_back({"dod_lehota", "LTRIM(RTRIM(ISNULL(p.dod_lehota, N'')))"});
    c.insert(c.end(), {{"wskl_cislo", "d.wskl_cislo"}, {"dph_hlad", "d.dph_hlad"}, {"prpocet", nz("s.prpocet")}, {"prod_url", nz("s.prod_url")}});
    // In layout 2 s.filter1 holds an id of S_filter, so the joined name is sent instead; filter2
    // to filter8 go as they are stored, with NULL turned into an empty text.
    for (int i = 1; i <= 8; ++i) {
      const std::string f = "filter" + std::to_string(i);
      c.push_back({f, coded && i == 1 ? nz("f.nazov") : nz("s." + f)});
    }
    for (const char* p : {"vyrobca", "location", "textecr", "rezerva1", "rezerva2"})
      c.push_back({std::string(p) + "1", "dbo.RemoveDiacritics(d." + std::string(p) + ")"});
    // The twins without diacritics carry one more "1" in their names: filter1 has filter11,
    // filter8 has filter81. In layout 2 filter11 takes the joined row's nazov1 and needs no
    // conversion here.
    for (int i = 1; i <= 8; ++i) {
      const std::string f = "filter" + std::to_string(i);
      c.push_back({f + "1", coded && i == 1 ? nz("f.nazov1") : "dbo.RemoveDiacritics(" + nz("s." + f) + ")"});
    }
    c.push_back({"datdostup", "s.dostup_od"});
    if (coded) c.insert(c.end(), {{"rezerva3", nz("r.nazov")}, {"rezerva31", nz("r.nazov1")}});
    // This placeholder stands in the SELECT list, ahead of the one in WHERE, so its value, the
    // database name, must be bound first and the card number second.
    c.push_back({"origmdf", "?"});
    std::vector<std::string> into, from;
    for (const auto& [k, v] : c) into.push_back(k), from.push_back(v);
    auto a = oapp();
    b.add("DELETE FROM " + shop + "web_druh_skl WHERE skl_cislo = ?", {exact});
    // The joins to S_filter and S_rezerva3 are added only for layout 2, the one whose columns use
    // f and r. They must follow the join of s, because f is matched on s.filter1.
    b.add("INSERT INTO " + shop + "web_druh_skl (" + csv(into) + ") SELECT " + csv(from) +
              " FROM dbo.druh_skl d LEFT JOIN dbo.druh_skl_eshop s ON " + firstRow("s", "druh_skl_eshop", "y.skl_cislo", "d.skl_cislo") +
              " LEFT JOIN dbo.partner p ON " + firstRow("p", "partner", "y.partner", "d.pos_dod") +
              " LEFT JOIN dbo.druh_skl_pozn z ON " + oneTextRow("z", "LTRIM(RTRIM(d.skl_cislo))") +
              std::string(coded ? " LEFT JOIN dbo.S_filter f ON f.id = s.filter1 LEFT JOIN dbo.S_rezerva3 r ON r.id = d.rezerva3" : "") +
              " WHERE d.skl_cislo = ?",
          {Value::character(a ? a->sqldatabaza : std::string()), exact});
  }
  // The empty expression is tested first, so no transaction is started then and the card's row on
  // the shop stays.
  if (e.empty() || !runtransaction(h, b)) {
    notice("Chyba pri aktualizácií skladových kariet ...");
    // The statement with its placeholders, for whoever reads the log.
    loguj("E-shop: príkaz karty zlyhal: " + b.text);
    xb::messageBox("Chyba");
    ok = false;
  }

  // Pictures and other documents.
  const std::string typ = "LOWER(LTRIM(RTRIM(ISNULL(typsub, N''))))";
  caption("Obrázky...");
  sql_batch o;
  o.add("DELETE FROM " + shop + "web_druh_skl_obr WHERE LTRIM(RTRIM(KLUC)) = ?", {trimmed});
  o.add("INSERT INTO " + shop + "web_druh_skl_obr (KLUC, IMGBIN, PREDVOLBA, COLORNAME) SELECT kluc, imgbin, predvolba, colorname FROM dbo.druh_skl_obr"
            " WHERE LTRIM(RTRIM(kluc)) = ? AND " + typ + " IN " + kObrazky,
        {trimmed});
  if (!runtransaction(h, o)) {
    notice("Chyba pri aktualizácií obrázkov skladových kariet ...");
    ok = false;
  }
  caption("Dokumenty...");
  sql_batch d;
  d.add("DELETE FROM " + shop + "web_druh_skl_doc WHERE LTRIM(RTRIM(KLUC)) = ?", {trimmed});
  // Pictures and documents come from the same table and are split by type. A row of type " PDF "
  // is normalised to "pdf" and lands here; a "bmp" is in neither list, so it is sent to neither
  // table.
  d.add("INSERT INTO " + shop + "web_druh_skl_doc (KLUC, IMGBIN, ORIGSUB, TYPSUB, POPIS) SELECT kluc, imgbin, origsub, typsub, popis FROM dbo.druh_skl_obr"
            " WHERE LTRIM(RTRIM(kluc)) = ? AND " + typ + " NOT IN (N'jpg', N'png', N'jpeg', N'gif', N'bmp')",
        {trimmed});
  if (!runtransaction(h, d)) {
    notice("Chyba pri aktualizácií obrázkov skladových kariet ...");
    ok = false;
  }

  // Texts.
  caption("Popisy skladových kariet...");
  // The order of these names is binding: the unconverted branch uses the list for both target and
  // source, and the converted one lists its sources by hand in the same order.
  const std::string pozn = "KLUC, POZNAMKA, HTMLSMALL, HTMLFULL, htmlf1, htmlf2, htmlf3, htmlf4, htmlvideo, param_val, param_tab, param_use, suv_karty";
  sql_batch t;
  t.add("DELETE FROM " + shop + "web_druh_skl_pozn WHERE LTRIM(RTRIM(KLUC)) = ?", {trimmed});
  if (!textyPrevedene()) {
    t.add("INSERT INTO " + shop + "web_druh_skl_pozn (" + pozn + ") SELECT " + pozn + " FROM dbo.druh_skl_pozn z WHERE " + oneTextRow("z", "?"),
          {trimmed});
  } else {
    // A converted database keeps the shop texts in druh_skl_textesh, the
    // note and the parameter table in druh_skl_pozn.
    const std::string e = "t.HTMLSMALL, t.HTMLFULL, t.htmlf1, t.htmlf2, t.htmlf3, t.htmlf4, t.htmlvideo, t.param_val";
    // The note row leads, so a card with a note but no shop texts still gets its row, with NULL in
    // the text columns.
    t.add("INSERT INTO " + shop + "web_druh_skl_pozn (" + pozn + ") SELECT z.KLUC, z.POZNAMKA, " + e +
              ", z.param_tab, t.param_use, t.suv_karty FROM dbo.druh_skl_pozn z LEFT JOIN dbo.druh_skl_textesh t ON LTRIM(RTRIM(t.kluc)) = "
              "LTRIM(RTRIM(z.kluc)) WHERE " + oneTextRow("z", "?"),
          {trimmed});
    // Covers a card that has shop texts but no note row. NOT EXISTS keeps the two inserts apart:
    // for one card only one of them can find rows.
    t.add("INSERT INTO " + shop + "web_druh_skl_pozn (" + pozn + ") SELECT t.kluc, N'', " + e +
              ", N'', t.param_use, t.suv_karty FROM dbo.druh_skl_textesh t WHERE LTRIM(RTRIM(t.kluc)) = ? AND NOT EXISTS "
              "(SELECT 1 FROM dbo.druh_skl_pozn z WHERE LTRIM(RTRIM(z.kluc)) = LTRIM(RTRIM(t.kluc)))",
          {trimmed});
  }
  if (!runtransaction(h, t)) {
    notice("Chyba pri aktualizácií popisov skladových kariet ...");
    ok = false;
  }

  // Sizes or colours, with stock kept by them.
  linkServices().Init(*this);
  // Value 5 sends colours and 4 sizes; with another value, or with s_ako at 1 or less, the shop's
  // size rows are not touched.
  const int kl = int(xb::setting<double>("s_klako", 0));
  if (s_ako > 1 && (kl == 4 || kl == 5)) {
    caption(kl == 5 ? "Farby..." : "Veľkosti...");
    sql_batch v;
    v.add("DELETE FROM " + shop + "web_druh_skl_ean WHERE skl_cislo = ?", {exact});
    // DISTINCT gives one row per colour: a card held in three sizes of red sends red once. The
    // size branch keeps each source row, since objcis belongs to it.
    if (kl == 5)
      v.add("INSERT INTO " + shop + "web_druh_skl_ean (skl_cislo, sizecolor) SELECT DISTINCT skl_cislo, colorname FROM dbo.druh_skl_ean WHERE skl_cislo = ?",
            {exact});
    else
      v.add("INSERT INTO " + shop + "web_druh_skl_ean (skl_cislo, objcis, sizecolor) SELECT skl_cislo, objcis, sizecolor FROM dbo.druh_skl_ean WHERE skl_cislo = ?",
            {exact});
    if (!runtransaction(h, v)) {
      notice("Chyba pri aktualizácií veľkostí skladových kariet ...");
      ok = false;
    }
  }
  return ok;
}

}  // namespace trav
