/*
 * Fills the cursor `_vydpol` with past issues of one item and copies the picked one into the
 * current line of `skv`. Load takes the item from `skv` and the customer and warehouse from the
 * document header, queries the current and the archive database, then merges and sorts the rows.
 * The grid shows that cursor, and ulozinakcia reads its current row, so the cursor's name and
 * fields tie the three steps together. A query that cannot run counts as one without rows, which
 * leaves the list shorter or empty but still usable.
 */
#include "documents/recent_issues.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "documents/sklprvyd.h"
#include "frame/startapp.h"
#include "stock/stock_lookup.h"
#include "xbase/data/session.h"
#include "xbase/text/dates.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

// No connection and a refused statement both come back as nullopt, and the callers treat that as
// no rows. An archive database that does not exist therefore costs only its own rows.
std::optional<xb::odbc::ResultSet> run(int h, const std::string& sql, const std::vector<Value>& params) {
  if (h <= 0) return std::nullopt;
  try {
    return stocklookup::query(h, stocklookup::numberedMarkers(sql), params);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The issues of the item to the customer from the warehouse, in `prefix`
// ("" the current database, "[db].dbo." an archive).
std::string issuesQuery(const std::string& prefix) {
  // The prefix is joined in as text because a table name cannot be a bound parameter. The three
  // markers stand for item, customer and warehouse, in that order.
  return "select d.datum, d.dod_list, d.faktura, p.pr_cena, p.mnozstvo from " + prefix + "skl_poh p join " + prefix +
         "skl_dokl d on d.id_dl = p.id_dl where p.skl_cislo = ? and d.pr_vyd = 'V' and d.partner = ? and d.sklad = ?";
}

// A text property of the header object.
std::optional<std::string> headerText(const std::shared_ptr<xb::Object>& fa, const char* name) {
  // Nullopt means that the caller keeps the value it already has, so a header without the property
  // does not blank the form's own field.
  if (!fa || !fa->hasProperty(name)) return std::nullopt;
  Value v = fa->get(name);
  if (!v.isText()) return std::nullopt;
  return v.str();
}

}  // namespace

int32_t dayOfValue(const Value& v) {
  if (v.isNull()) return 0;
  if (v.kind() == xb::Kind::Date) return v.julian();
  if (v.kind() == xb::Kind::DateTime) return xb::datetimeDay(v.dtMs());
  return 0;
}

s_vydajkar::s_vydajkar() {
  Caption = "Zoznam výdajov položky";
  Width = 390;
  // Has to equal the name of the cursor that Load creates and ulozinakcia reads.
  calias = "_vydpol";
  grdgrid_.Width = Width - 20;
  Cmdvyber.Left = Width - 190, Cmdstorno.Left = Width - 95;
}

// With firm "ABC" and year 2023 the result is "[ABC_s23]". The name ends up inside the SQL text,
// so one character other than a letter, digit or underscore makes the result empty, and Load then
// skips the archive.
std::string s_vydajkar::archiveDatabase(const std::string& firm, int year) {
  const std::string name = xb::alltrim(firm);
  if (name.empty()) return {};
  for (unsigned char ch : name)
    if (!(std::isalnum(ch) || ch == '_')) return {};
  char digits[3];
  // The double modulo keeps the number within 0 to 99 even for a negative year, so two digits and
  // the terminator fit the three bytes: 2005 gives "05".
  std::snprintf(digits, sizeof digits, "%02d", ((year % 100) + 100) % 100);
  return "[" + name + "_s" + digits + "]";
}

// The cursor is rebuilt on each load, before the partner check, so a refused load leaves it empty.
// Without a SQL firm the list stays empty too, and the form still opens.
bool s_vydajkar::Load() {
  auto& s = session();
  if (s.used("_vydpol")) s.closeAlias("_vydpol");
  xb::Cursor* out;
  {
    xb::SelectGuard keep;
    out = &s.createCursor("_vydpol", xb::parseFieldList("datum D, dod_list C(10), faktura C(14), mnozstvo N(10,3), "
                                                        "pr_cena N(10,3)"));
  }
  if (xb::Cursor* skv = s.cursor("skv"); skv && !skv->eof()) csklcis = skv->get("sklcis").str();
  std::shared_ptr<xb::Object> fa;
  // The document form that is active wins; the public variable `fa` serves callers that are not
  // such a form.
  if (auto* doc = dynamic_cast<sklprvyd*>(ui::Form::active()); doc && doc->fa) fa = doc->fa;
  else if (xb::vars().exists("fa") && xb::vars().get("fa").kind() == xb::Kind::Object) fa = xb::vars().get("fa").obj();
  if (auto v = headerText(fa, "sklad")) sklad = *v;
  if (auto v = headerText(fa, "partner")) partner = *v;
  if (xb::alltrim(partner).empty()) {
    xb::messageBox("Nemáte vybraného odberateľa !", xb::mb::IconStop, "Kontrola partnera");
    return false;
  }
  auto app = oapp();
  if (app && app->lsql) {
    const int h = int(app->sqlhndl2);
    const int32_t today = xb::today();
    const int thisYear = xb::ymdFromJulian(today).year;
    // The archive of the year the carry-over receipt closed; without one
    // dated 1 January, the year before today's.
    int archiveYear = thisYear - 1;
    if (auto rs = run(h,
                      "select top 1 datum from skl_dokl where druh_poh = ? and pr_vyd = ? and "
                      "(archiv is null or archiv = '') order by datum",
                      {Value::character("07"), Value::character("P")});
        rs && !rs->rows.empty()) {
      const int32_t d = dayOfValue(rs->rows[0].at(0));
      if (d) {
        // A receipt dated 1 January 2023 selects archive year 2022 even when today is already in
        // 2024. Any other first date keeps the default.
        const auto ymd = xb::ymdFromJulian(d);
        if (ymd.month == 1 && ymd.day == 1) archiveYear = ymd.year - 1;
      }
    }
    const std::vector<Value> params = {Value::character(csklcis), Value::character(partner), Value::character(sklad)};
    struct Issue {
      int32_t day;
      Value datum, dod_list, faktura, mnozstvo, pr_cena;
    };
    std::vector<Issue> issues;
    auto collect = [&](const std::optional<xb::odbc::ResultSet>& rs) {
      if (!rs) return;
      const int fd = rs->field("datum"), fl = rs->field("dod_list"), ff = rs->field("faktura"),
                fc = rs->field("pr_cena"), fm = rs->field("mnozstvo");
      // A result lacking one of the five columns is dropped whole, since the row loop indexes by
      // these positions.
      if (fd < 0 || fl < 0 || ff < 0 || fc < 0 || fm < 0) return;
      for (const auto& r : rs->rows) {
        const int32_t d = dayOfValue(r[size_t(fd)]);
        // The limit is inclusive: with nhranica 30 an issue exactly 30 days old stays. An empty
        // date has day 0 and falls out here as well.
        if (d < today - nhranica) continue;
        issues.push_back({d, Value::date(d), r[size_t(fl)], r[size_t(ff)], r[size_t(fm)], r[size_t(fc)]});
      }
    };
    collect(run(h, issuesQuery(""), params));
    if (const std::string db = archiveDatabase(app->caktfirma, archiveYear); !db.empty())
      collect(run(h, issuesQuery(db + ".dbo."), params));
    // Being stable, the sort keeps rows of the same day in the order collected, those of the
    // current database ahead of the archive's.
    std::stable_sort(issues.begin(), issues.end(), [](const Issue& a, const Issue& b) { return a.day > b.day; });
    for (const auto& i : issues) {
      xb::Row r;
      r.set("datum", i.datum).set("mnozstvo", Value::number(i.mnozstvo.toDouble()));
      r.set("pr_cena", Value::number(i.pr_cena.toDouble()));
      r.set("dod_list", Value::character(i.dod_list.isText() ? i.dod_list.str() : std::string()));
      r.set("faktura", Value::character(i.faktura.isText() ? i.faktura.str() : std::string()));
      out->appendRow(r);
    }
  }
  out->goTop();
  return frm_grvyb::Load();
}

void s_vydajkar::grdinit() {
  // The three lists match by position, so a column has to be added to all of them, and before
  // vytvorpolia builds the columns. The widths add up to 360, within the grid's 370.
  grdgrid_.czoznampoli = "datum,dod_list,faktura,mnozstvo,pr_cena";
  grdgrid_.czoznamheader = "Dátum,Dod. list,Faktúra,Množstvo,Pr.cena";
  grdgrid_.czoznamvelkosti = "60,80,80,70,70";
  grdgrid_.vytvorpolia();
}

void s_vydajkar::ulozinakcia() {
  auto& s = session();
  xb::Cursor* skv = s.cursor("skv");
  xb::Cursor* pick = s.cursor("_vydpol");
  if (!skv || skv->eof() || !pick || pick->eof()) return;
  const double cena = pick->get("pr_cena").toDouble();
  const double issued = pick->get("mnozstvo").toDouble();
  // A line cursor without a tax rate counts as 0 %, so both prices come out equal; with 20 % a
  // price of 10 gives 12 with tax.
  const double dan = skv->hasField("dan") ? skv->get("dan").toDouble() : 0;
  std::vector<std::pair<std::string, Value>> set = {
      {"rez_text2", Value::character(xb::alltrim(pick->get("faktura").str()))},
      {"rez_text1", Value::character(xb::alltrim(pick->get("dod_list").str()))},
      {"cena", Value::number(cena)},
      {"cenasdph", Value::number(cena * (1 + dan / 100))}};
  const double q = skv->get("mnozstvo").toDouble();
  // For an issue of 5 pieces, a line quantity of 0 or -8 becomes -5, while -3 already lies within
  // the issue and stays.
  if (q == 0 || q < -issued) {
    set.push_back({"mnozstvo", Value::number(-issued)});
    if (skv->hasField("povmnoz")) set.push_back({"povmnoz", Value::number(-issued)});
  }
  skv->replace(set);
}

XB_DEFINE_CLASS(s_vydajkar, ui::frm_grvyb, b) {
  b.prop("csklcis", &s_vydajkar::csklcis);
  b.prop("sklad", &s_vydajkar::sklad);
  b.prop("partner", &s_vydajkar::partner);
}

}  // namespace trav
