// Stock states and prices to the shop: updates of existing rows of the
// shop's `web_druh_skl` and `web_druh_skl_ean` from the firm's cards.
#include <string>
#include <vector>

#include "eshop/s_eshop.h"
#include "eshop/webapi.h"
#include "sqlproc/progress.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/sql_text.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

// Does nothing without an open progress window, so the refreshes can also run without one.
void caption(const std::string& t) {
  if (progress::windowOpen()) progress::text(t);
}

// Installation variant of the stock figure (`e_eshstav`): 0 the shop's
// warehouses, 1 warehouses 01 and 10 (also for the size layers), 2 the
// warehouses 1 and B.
int variant() { return int(xb::setting<double>("e_eshstav", 0)); }

// A warehouse code that may become part of a column name.
bool codeOk(const std::string& c) {
  // "01" and "b" pass; an empty code, "0001" or "a-1" does not. The ranges below are plain ASCII,
  // so accented letters fail too.
  if (c.empty() || c.size() > 3) return false;
  for (unsigned char ch : c)
    if (!((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'))) return false;
  return true;
}

// True only when `s_ako` is above 1 and the setting `s_klako` is 4 or 5. The Init call must come
// first, since `s_ako` is read from the object afterwards.
bool bySizes(s_eshop& o) {
  // The stock mode as the start of the object reads it, now.
  linkServices().Init(o);
  const double kl = xb::setting<double>("s_klako", 0);
  return o.s_ako > 1 && (kl == 4 || kl == 5);
}

}  // namespace

// Binds the methods to their callable names. A missing argument is passed on as an empty Value,
// which for web_stavy means all cards.
XB_DEFINE_CLASS(s_eshop, s_sqlproc, b) {
  b.method("aktualizuj_eshop", [](s_eshop& o, std::vector<Value>& a) { return Value::logical(o.aktualizuj_eshop(a)); });
  b.method("web_stavy", [](s_eshop& o, std::vector<Value>& a) { return Value::logical(o.web_stavy(a.empty() ? Value() : a[0])); });
  b.method("web_druh", [](s_eshop& o, std::vector<Value>& a) {
    return Value::logical(o.web_druh(a.empty() ? Value() : a[0], a.size() > 1 ? a[1] : Value()));
  });
  // The mere presence of a second argument asks for removal; its value is not looked at, so
  // passing false removes as well. The same holds for web_skupext.
  b.method("web_skupina", [](s_eshop& o, std::vector<Value>& a) { return Value::logical(o.web_skupina(a.empty() ? Value() : a[0], a.size() > 1)); });
  b.method("web_skupext", [](s_eshop& o, std::vector<Value>& a) { return Value::logical(o.web_skupext(a.empty() ? Value() : a[0], a.size() > 1)); });
  b.method("web_parametre", [](s_eshop& o, std::vector<Value>&) { return Value::logical(o.web_parametre()); });
  b.method("web_akcceny", [](s_eshop& o, std::vector<Value>& a) { return Value::logical(o.web_akcceny(a.empty() ? Value() : a[0])); });
  b.method("web_stsklext", [](s_eshop& o, std::vector<Value>&) { return Value::logical(o.web_stsklext()); });
  b.method("web_ceny", [](s_eshop& o, std::vector<Value>&) { return Value::logical(o.web_ceny()); });
  b.method("web_akcm", [](s_eshop& o, std::vector<Value>& a) { return Value::logical(o.web_akcm(a.empty() ? Value() : a[0])); });
  b.method("web_akczp", [](s_eshop& o, std::vector<Value>& a) { return Value::logical(o.web_akczp(a.empty() ? Value() : a[0])); });
  b.method("web_topnew", [](s_eshop& o, std::vector<Value>&) { return Value::logical(o.web_topnew()); });
  b.method("web_check_exist", [](s_eshop& o, std::vector<Value>&) { return Value::logical(o.web_check_exist()); });
  b.method("web_druh_delete", [](s_eshop& o, std::vector<Value>& a) { return Value::logical(o.web_druh_delete(a.empty() ? Value() : a[0])); });
  // An argument that is missing or not text reaches web_clean as an empty string.
  b.method("web_clean", [](s_eshop& o, std::vector<Value>& a) {
    return Value::logical(o.web_clean(!a.empty() && a[0].isText() ? a[0].str() : std::string()));
  });
}

// Builds the sum of the warehouse columns less `stavrrr`, for a query where `druh_skl` has the
// alias `d`. With the default variant and `sklad` "01, 02" the result has the form (d.stav01 +
// d.stav02 - d.stavrrr).
std::string s_eshop::stockExpression() {
  const int h = int(sqlhndl());
  std::vector<std::string> codes;
  switch (variant()) {
    case 1:
      codes = {"01", "10"};
      break;
    case 2:
      codes = {"1", "b"};
      break;
    default:
      // Splits `sklad` at commas and skips blank pieces, so "01,,02" gives two codes. The `<=`
      // lets an empty list make one harmless pass; the step past the end then stops the loop.
      for (size_t at = 0; at <= sklad.size();) {
        size_t end = sklad.find(',', at);
        if (end == std::string::npos) end = sklad.size();
        std::string c = xb::alltrim(sklad.substr(at, end - at));
        if (!c.empty()) codes.push_back(c);
        at = end + 1;
      }
  }
  std::string e;
  for (const auto& c : codes) {
    // One bad code rejects the whole expression. Leaving out just that warehouse would publish a
    // figure that is too low without anyone noticing.
    if (!codeOk(c)) {
      loguj("E-shop: kód skladu nie je platný: " + c);
      return {};
    }
    // A column name cannot be a bound parameter, so it is checked against the catalogue before it
    // becomes part of the statement.
    std::string col = xb::odbc::checkedColumn(h, "druh_skl", "stav" + c);
    if (col.empty()) return {};
    e += (e.empty() ? "d." : " + d.") + col;
  }
  // Reached with no codes only in the default variant, when `sklad` is blank; the card's `stav`
  // column is then used instead of warehouse columns.
  if (e.empty()) e = "d.stav";
  std::string rrr = xb::odbc::checkedColumn(h, "druh_skl", "stavrrr");
  if (rrr.empty()) return {};
  // The brackets keep the difference together as one operand, since web_stavy puts it into a
  // comparison and a CASE result.
  return "(" + e + " - d." + rrr + ")";
}

// Runs the card step and, with stock by sizes, the size step as two separate batches. A failure of
// the first is shown and remembered in `ok`, but the second still runs.
bool s_eshop::web_stavy(const Value& csklcis) {
  // Anything but text means all cards; a text value is bound as the card number in each statement.
  const bool one = csklcis.isText();
  std::string shop;
  const bool linkOk = remotePrefix(shop);
  bool ok = true;

  caption("Stavy skladových kariet...");
  const std::string e = linkOk ? stockExpression() : std::string();
  bool sent = false;
  if (!e.empty()) {
    sql_batch b;
    // Stock below zero is published as 0: 5 + 2 with 10 reserved gives -3, so the shop gets 0. A
    // NULL in any column of the sum makes the comparison fail and also ends in 0. The external
    // stock is sent as stored, including -1.
    b.add("UPDATE w SET w.stav = CAST(CASE WHEN " + e + " >= 0 THEN " + e +
              " ELSE 0 END AS numeric(10,3)), w.stsklext = CAST(d.stsklext AS numeric(12,3)) FROM " + shop +
              "web_druh_skl w JOIN dbo.druh_skl d ON d.skl_cislo = w.skl_cislo" + (one ? " WHERE d.skl_cislo = ?" : ""),
          one ? std::vector<Value>{csklcis} : std::vector<Value>{});
    sent = runbatch(sqlhndl(), b);
  }
  // Covers three cases with one message: no link, an empty stock expression, or a refused batch.
  if (!sent) {
    xb::messageBox("Chyba pri aktualizácií stavov skladových kariet...");
    ok = false;
  }

  if (bySizes(*this)) {
    caption("Veľkosti...");
    caption("Stavy podľa veľkostí...");
    bool sizes = false;
    if (linkOk) {
      // Each of the three statements below has one placeholder when `one` is set and none
      // otherwise, so this list fits all of them. A change to one WHERE clause must keep that
      // match.
      std::vector<Value> card = one ? std::vector<Value>{csklcis} : std::vector<Value>{};
      sql_batch b;
      // Zeroing must come before the next update: the join there reaches only sizes that have rows
      // in `sklad`, and a size without them would otherwise keep its old figure.
      b.add("UPDATE " + shop + "web_druh_skl_ean SET stav = 0" + (one ? " WHERE skl_cislo = ?" : ""), card);
      // Adds up the quantities per card and size key, so rows of 3 and 4 for the same key publish
      // 7. Rows with a blank key belong to no size and are left out.
      b.add("UPDATE w SET w.stav = s.mn FROM " + shop +
                "web_druh_skl_ean w JOIN (SELECT skl_cislo, kluc, SUM(mnozstvo) AS mn FROM dbo.sklad WHERE RTRIM(ISNULL(kluc, N'')) <> N''" +
                (variant() == 1 ? " AND sklad IN (N'01', N'10')" : "") + (one ? " AND skl_cislo = ?" : "") +
                " GROUP BY skl_cislo, kluc) s ON s.skl_cislo = w.skl_cislo AND s.kluc = w.sizecolor",
            card);
      b.add("UPDATE w SET w.stsklext = e.stav FROM " + shop +
                "web_druh_skl_ean w JOIN dbo.druh_skl_ean e ON e.skl_cislo = w.skl_cislo AND e.sizecolor = w.sizecolor" +
                (one ? " WHERE e.skl_cislo = ?" : ""),
            card);
      sizes = runbatch(sqlhndl(), b);
    }
    if (!sizes) {
      xb::messageBox("Chyba pri aktualizácií stavov podľa veľkostí...");
      ok = false;
    }
  }
  return ok;
}

bool s_eshop::web_stsklext() {
  std::string shop;
  const bool linkOk = remotePrefix(shop);
  bool ok = true;
  caption("Stavy externých skladov...");
  sql_batch b;
  // Rows with -1 have no figure and leave the shop's value as it was; NULL fails the comparison
  // too and is skipped the same way.
  b.add("UPDATE w SET w.stsklext = d.stsklext FROM " + shop +
        "web_druh_skl w JOIN dbo.druh_skl d ON d.skl_cislo = w.skl_cislo WHERE d.stsklext <> -1");
  if (!linkOk || !runbatch(sqlhndl(), b)) {
    xb::messageBox("Chyba pri aktualizácií stavov skladových kariet...");
    ok = false;
  }
  // Runs even after a failed card step, so one call can show both messages.
  if (bySizes(*this)) {
    caption("Veľkosti...");
    caption("Stavy podľa veľkostí...");
    sql_batch s;
    s.add("UPDATE w SET w.stsklext = e.stav FROM " + shop +
          "web_druh_skl_ean w JOIN dbo.druh_skl_ean e ON e.skl_cislo = w.skl_cislo AND e.sizecolor = w.sizecolor WHERE e.stav <> -1");
    if (!linkOk || !runbatch(sqlhndl(), s)) {
      xb::messageBox("Chyba pri aktualizácií stavov podľa veľkostí...");
      ok = false;
    }
  }
  return ok;
}

bool s_eshop::web_ceny() {
  std::string shop;
  caption("Ceny skladových kariet...");
  sql_batch b;
  if (remotePrefix(shop)) {
    std::string set;
    // Each name serves both sides, giving "w.p_ci = d.p_ci, w.p_cdi = d.p_cdi" and so on; the
    // column must therefore exist under the same name in both tables.
    for (const char* c : {"p_ci", "p_cdi", "p_cii", "p_cdii", "p_ciii", "p_cdiii"})
      set += std::string(set.empty() ? "" : ", ") + "w." + c + " = d." + c;
    b.add("UPDATE w SET " + set + " FROM " + shop + "web_druh_skl w JOIN dbo.druh_skl d ON d.skl_cislo = w.skl_cislo");
  }
  // The text stays empty when there was no link, so that case and a refused batch share one
  // message.
  if (b.text.empty() || !runbatch(sqlhndl(), b)) {
    xb::messageBox("Chyba pri aktualizácií cien skladových kariet...");
    return false;
  }
  return true;
}

bool s_eshop::web_topnew() {
  std::string shop;
  caption("TOP položky a novinky...");
  sql_batch b;
  if (remotePrefix(shop)) {
    // Clearing comes first because the next two statements only set flags. A card that lost its
    // TOP flag in the firm, or is no longer there, ends with 0.
    b.add("UPDATE " + shop + "web_druh_skl SET wtop = 0, wnew = 0");
    b.add("UPDATE " + shop + "web_druh_skl SET wtop = 1 WHERE skl_cislo IN (SELECT skl_cislo FROM dbo.druh_skl WHERE wtop = 1)");
    b.add("UPDATE " + shop + "web_druh_skl SET wnew = 1 WHERE skl_cislo IN (SELECT skl_cislo FROM dbo.druh_skl WHERE wnew = 1)");
  }
  if (b.text.empty() || !runbatch(sqlhndl(), b)) {
    xb::messageBox("Chyba pri odosielaní TOP položiek...");
    return false;
  }
  return true;
}

// Makes the class creatable by its name and registers the web API along with it.
void registerEshop() {
  xb::registerClass<s_eshop>("s_eshop");
  registerWebApi();
}

}  // namespace trav
