/*
 * Makes the next document numbers for up to three series and binds the object's members to names
 * for the runtime. autcis_ drives the work: it loads each series' format from a template row,
 * replaces date tokens, finds the last number, then either reserves through hladajblokcis or calls
 * pridajcislo directly. A new number comes from pridaj, which reads a series' last number and
 * writes its new one, so the last number has to be in place first. The steps pass results to each
 * other through the object's own fields, reached by the pointers that series() returns. For the
 * target table, lsql selects between SQL queries and DBF reads.
 */
#include "books/autcis.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "books/books_util.h"
#include "frame/numbering.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "sqldata/connector.h"
#include "xbase/data/session.h"
#include "xbase/odbc/odbc.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

XB_DEFINE_CLASS(autcis, xb::Object, b) {
  b.prop("cdbpredloha", &autcis::cdbpredloha).prop("cpolekey", &autcis::cpolekey).prop("ckey", &autcis::ckey);
  b.prop("cktore", &autcis::cktore).prop("ctypobratu", &autcis::ctypobratu).prop("cnacisdbf", &autcis::cnacisdbf);
  b.prop("cdbfdoklad", &autcis::cdbfdoklad).prop("cdbfine", &autcis::cdbfine).prop("cdbfoth", &autcis::cdbfoth);
  b.prop("poledokcislo", &autcis::poledokcislo).prop("poleinecislo", &autcis::poleinecislo);
  b.prop("poleothcislo", &autcis::poleothcislo);
  b.prop("lhladajmax", &autcis::lhladajmax).prop("lbloksiet", &autcis::lbloksiet);
  b.prop("lspatnakontrola", &autcis::lspatnakontrola).prop("casnuluj", &autcis::casnuluj);
  b.prop("datum", &autcis::datum).prop("lprefrok", &autcis::lprefrok).prop("lbldokpred", &autcis::lbldokpred);
  b.prop("lsql", &autcis::lsql);
  b.prop("dokautcis", &autcis::dokautcis).prop("ineautcis", &autcis::ineautcis).prop("othautcis", &autcis::othautcis);
  b.prop("dokpred", &autcis::dokpred).prop("dokza", &autcis::dokza).prop("inepred", &autcis::inepred);
  b.prop("ineza", &autcis::ineza).prop("othpred", &autcis::othpred).prop("othza", &autcis::othza);
  b.prop("dokpocnul", &autcis::dokpocnul).prop("inepocnul", &autcis::inepocnul).prop("othpocnul", &autcis::othpocnul);
  b.prop("dokvpravo", &autcis::dokvpravo).prop("inevpravo", &autcis::inevpravo).prop("othvpravo", &autcis::othvpravo);
  b.prop("csdokcislo", &autcis::csdokcislo).prop("csinecislo", &autcis::csinecislo);
  b.prop("csothcislo", &autcis::csothcislo).prop("cndokcislo", &autcis::cndokcislo);
  b.prop("cninecislo", &autcis::cninecislo).prop("cnothcislo", &autcis::cnothcislo);
  b.prop("ndokcislo", &autcis::ndokcislo).prop("ninecislo", &autcis::ninecislo);
  b.prop("aktprimcislo", &autcis::aktprimcislo).prop("lzmenaprefixu", &autcis::lzmenaprefixu);
  b.prop("lnotblok", &autcis::lnotblok);
  // Adapts a void method to the table's signature: arguments are ignored and the result is logical
  // true, so a caller by name learns of a failure from the object's fields, not from the return
  // value.
  auto noArgs = [](void (autcis::*fn)()) {
    return [fn](autcis& o, std::vector<Value>&) {
      (o.*fn)();
      return Value::logical(true);
    };
  };
  // An argument that is not an object counts as no host, which makes Init fall back to the active
  // form.
  b.method("Init", [](autcis& o, std::vector<Value>& a) {
    o.Init(!a.empty() && a[0].kind() == xb::Kind::Object ? a[0].obj() : nullptr);
    return Value::logical(true);
  });
  b.method("Destroy", noArgs(&autcis::Destroy));
  b.method("autcis", noArgs(&autcis::autcis_));
  b.method("najdimaxdok", noArgs(&autcis::najdimaxdok)).method("najdimaxine", noArgs(&autcis::najdimaxine));
  b.method("najdimaxoth", noArgs(&autcis::najdimaxoth));
  b.method("pridajdok", noArgs(&autcis::pridajdok)).method("pridajine", noArgs(&autcis::pridajine));
  b.method("pridajoth", noArgs(&autcis::pridajoth)).method("pridajcislo", noArgs(&autcis::pridajcislo));
  b.method("zamenprefix", [](autcis& o, std::vector<Value>& a) {
    return Value::character(o.zamenprefix(!a.empty() && a[0].isText() ? a[0].str() : std::string()));
  });
  b.method("zisticiexist", [](autcis& o, std::vector<Value>& a) {
    return Value::logical(o.zisticiexist(!a.empty() && a[0].isText() ? a[0].str() : std::string()));
  });
  b.method("porovnajcisla", [](autcis&, std::vector<Value>&) { return Value::logical(true); });
  b.method("hladajblokcis", &autcis::hladajblokcis).method("blokcis", &autcis::blokcis);
  // The presence of an argument decides, not its value: a call with none frees the row for reuse,
  // a call with one deletes it.
  b.method("zrusblok", [](autcis& o, std::vector<Value>& a) {
    o.zrusblok(!a.empty());
    return Value::logical(true);
  });
  b.method("zapiscisla", [](autcis& o, std::vector<Value>& a) {
    o.zapiscisla(a.empty() ? Value() : a[0]);
    return Value::logical(true);
  });
}

// Gives one series as pointers into this object, so a write through them changes the object's
// properties, and they are valid only while it lives. Any index other than 0 and 1 yields the O
// series, whose numeric value pointer is null and has to be tested before use.
autcis::Series autcis::series(int i) {
  switch (i) {
    case 0:
      return {&dokautcis, &dokpred, &dokza, &dokpocnul, &dokvpravo, &cdbfdoklad, &csdokcislo, &cndokcislo, &ndokcislo, "dok"};
    case 1:
      return {&ineautcis, &inepred, &ineza, &inepocnul, &inevpravo, &cdbfine, &csinecislo, &cninecislo, &ninecislo, "ine"};
    default:
      return {&othautcis, &othpred, &othza, &othpocnul, &othvpravo, &cdbfoth, &csothcislo, &cnothcislo, nullptr, "oth"};
  }
}

void autcis::Init(const std::shared_ptr<xb::Object>& host) {
  try {
    // Held as a weak pointer, so this object does not keep its host alive.
    host_ = host;
    auto app = oapp();
    lsql = app && app->lsql;
    datum = Value::date(xb::datetimeDay(xb::rt().clock.now()));
    pripravautcisl();
    if (xb::alltrim(cnacisdbf).empty()) {
      std::shared_ptr<xb::Object> form = host ? host : xb::forms().active();
      if (form && form->hasProperty("calias", 'C')) cnacisdbf = xb::alltrim(form->get("calias").str());
    }
    // Without a target table there is nothing to search for a highest number; autcis_ then takes
    // the last number from the template row instead.
    if (xb::alltrim(cnacisdbf).empty()) lhladajmax = false;
  } catch (const xb::Error&) {
    // a creation never fails; an unprepared table shows at the first reservation
  }
}

// Replaces one token per call, a year token before a month token. With the year 2031, "FA/rrrr-"
// has its token at position 4: "FA/" stays in front, "2031" goes in and "-" follows, giving
// "FA/2031-". Text without a token comes back unchanged and leaves lzmenaprefixu as it was.
std::string autcis::zamenprefix(const std::string& cprefix) {
  if (!xb::contains("rr", cprefix) && !xb::contains("mm", cprefix)) return cprefix;
  lzmenaprefixu = true;
  int year = 0;
  // With lprefrok the year comes from the variable e_rok, numeric or text, while the month below
  // still comes from datum. A missing variable leaves the year 0, which is written as "0000" or
  // "00".
  if (lprefrok) {
    Value r = xb::vars().exists("e_rok") ? xb::vars().get("e_rok") : Value();
    if (r.isNumeric()) year = int(r.toDouble());
    else if (r.isText()) year = std::atoi(xb::alltrim(r.str()).c_str());
  } else if (datum.kind() == xb::Kind::Date || datum.kind() == xb::Kind::DateTime) {
    int32_t jd = datum.kind() == xb::Kind::Date ? datum.julian() : xb::datetimeDay(datum.dtMs());
    year = xb::ymdFromJulian(jd).year;
  }
  int month = 0;
  if (datum.kind() == xb::Kind::Date || datum.kind() == xb::Kind::DateTime) {
    int32_t jd = datum.kind() == xb::Kind::Date ? datum.julian() : xb::datetimeDay(datum.dtMs());
    month = xb::ymdFromJulian(jd).month;
  }
  std::string y4 = xb::padl(std::to_string(year), 4, "0");
  std::string token, repl;
  // The four-letter token is tested first because it also contains "rr"; the other order would
  // replace only half of it.
  if (xb::contains("rrrr", cprefix)) {
    token = "rrrr";
    repl = y4;
  } else if (xb::contains("rr", cprefix)) {
    token = "rr";
    repl = xb::right(y4, 2);
  } else {
    token = "mm";
    repl = xb::padl(std::to_string(month), 2, "0");
  }
  int at = xb::at(token, cprefix);
  std::string before = xb::left(cprefix, at - 1);
  std::string after = xb::substr(cprefix, at + xb::len(token));
  return before + repl + xb::alltrim(after);
}

namespace {

// The numeric value of the leading digits after leading blanks (0 for none).
int64_t leadingValue(const std::string& s) {
  std::string t = xb::ltrim(s);
  int64_t v = 0;
  for (char ch : t) {
    if (ch < '0' || ch > '9') break;
    // The bound keeps the value below 10^18, so it cannot overflow int64_t; digits after the first
    // 18 significant ones are dropped.
    if (v < 100000000000000000LL) v = v * 10 + (ch - '0');
  }
  return v;
}

bool startsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }
bool endsWith(const std::string& s, const std::string& p) {
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

}  // namespace

// Gathers the stored numbers from SQL or DBF, then picks the highest in one common pass and writes
// it, without leading zeros, as the series' last number.
void autcis::najdimax(int i) {
  Series s = series(i);
  const std::string pre = xb::alltrim(*s.pred), suf = xb::alltrim(*s.za);
  const std::string col = xb::alltrim(*s.column), table = xb::alltrim(cnacisdbf);
  // The table doklady is narrowed to rows of the object's ctypobratu with an empty zakltyp, in
  // both the SQL and the DBF branch; the two filters have to stay alike.
  const bool dok = xb::lower(table) == "doklady" && !xb::alltrim(ctypobratu).empty();
  std::vector<std::string> values;
  if (lsql) {
    auto app = oapp();
    double h = app ? app->sqlhndl : 0;
    bool ok = false;
    try {
      std::string t = sqlCatalogueTable(h, table);
      std::string c = t.empty() ? std::string() : xb::odbc::checkedColumn(int(h), t, col);
      if (!c.empty()) {
        std::vector<xb::odbc::Param> p;
        std::string sql = "SELECT " + c + " FROM " + xb::odbc::bracket(t);
        std::vector<std::string> where;
        if (!pre.empty()) {
          where.push_back("SUBSTRING(LTRIM(" + c + "), 1, ?) = ?");
          // Parameters are bound by position, so they are pushed in the order of their question
          // marks: length, prefix, then typobratu.
          p.push_back(sqlParam("dlzka", Value::integer(xb::len(pre))));
          p.push_back(sqlParam("prefix", Value::character(pre)));
        }
        if (dok) {
          where.push_back("[typobratu] = ?");
          p.push_back(sqlParam("typobratu", Value::character(xb::alltrim(ctypobratu))));
          where.push_back("([zakltyp] = '' OR [zakltyp] IS NULL)");
        }
        for (size_t k = 0; k < where.size(); ++k) sql += (k ? " AND " : " WHERE ") + where[k];
        xb::odbc::Outcome o = sqlRun(h, sql, p);
        if (o.ok) {
          ok = true;
          if (!o.results.empty())
            for (const auto& row : o.results[0].rows)
              if (!row.empty() && row[0].isText()) values.push_back(row[0].str());
        } else {
          xb::odbc::noteFailure(o, int(h));
        }
      }
    } catch (const xb::Error&) {
      ok = false;
    }
    // Returning before the last number is written keeps the old one. An empty table name or column
    // from the lookups above also ends here, since ok is still false.
    if (!ok) {
      xb::messageBox(std::string("chyba pri najdimax") + s.letter);
      return;
    }
  } else {
    xb::Cursor* c = targetCursor(table);
    if (c && c->hasField(col)) {
      int f = c->fieldIndex(col);
      int ft = dok ? c->fieldIndex("typobratu") : -1, fz = dok ? c->fieldIndex("zakltyp") : -1;
      // The order here fixes the positions used below: row[0] is the number, row[1] typobratu and
      // row[2] zakltyp.
      std::vector<int> want = {f};
      if (dok) want.insert(want.end(), {ft, fz});
      for (const auto& row : storedRows(*c, want)) {
        if (!row[0].isText()) continue;
        if (dok) {
          std::string typ = row[1].isText() ? xb::alltrim(row[1].str()) : std::string();
          std::string zak = row[2].isText() ? xb::alltrim(row[2].str()) : std::string();
          if (typ != xb::alltrim(ctypobratu) || !zak.empty()) continue;
        }
        values.push_back(row[0].str());
      }
    }
  }
  // Starting at -1 tells "no matching number" from a stored number 0. With no match the digits
  // stay empty and the last number becomes just prefix plus suffix.
  int64_t best = -1;
  for (const std::string& v : values) {
    // a right-aligned number is stored behind blanks
    std::string t = xb::ltrim(v);
    if (!pre.empty() && !startsWith(t, pre)) continue;
    if (!suf.empty() && !endsWith(xb::alltrim(v), suf)) continue;
    // Reading stops at the first non-digit, so with prefix "F" and suffix "/24" the stored
    // "F0012/24" gives 12.
    int64_t n = leadingValue(xb::substr(t, xb::len(pre) + 1));
    if (n > best) best = n;
  }
  std::string text = best < 0 ? std::string() : std::to_string(best);
  if (xb::len(text) > 12) text = xb::right(text, 12);
  // A suffix made of digits was read as part of the number and is cut off again. With prefix "F"
  // and suffix "24", the stored "F001224" is read as 1224, cut to "12", and the last number
  // becomes "F1224".
  if (leadingValue(suf) > 0 && xb::len(text) > xb::len(suf)) text = xb::left(text, xb::len(text) - xb::len(suf));
  *s.last = pre + text + suf;
}

void autcis::pridaj(int i) {
  Series s = series(i);
  *s.column = xb::alltrim(*s.column);
  cnacisdbf = xb::alltrim(cnacisdbf);
  const std::string pre = xb::alltrim(*s.pred), suf = xb::alltrim(*s.za);
  std::string n = nextNumber(*s.last, pre, suf, int(*s.pocnul), false, 0);
  // Cuts out the part between prefix and suffix by length. "F001324" with prefix "F" and suffix
  // "24" is 7 long, so 4 characters from position 2 give "0013" and the numeric value 13.
  std::string digits = xb::substr(n, xb::len(pre) + 1, xb::len(n) - xb::len(pre) - xb::len(suf));
  if (s.value) *s.value = double(leadingValue(digits));
  // Padding comes after the digits are cut out, since leading blanks would shift their positions.
  // In a column 10 wide a 7-character number gets three blanks in front.
  if (*s.vpravo) {
    int width = targetWidth(cnacisdbf, *s.column);
    if (width > xb::len(n)) n = xb::space(width - xb::len(n)) + n;
  }
  *s.next = n;
}

bool autcis::taken(int i) {
  Series s = series(i);
  // Alignment blanks are removed so that a padded number is compared by its text alone.
  const std::string number = xb::alltrim(*s.next);
  const std::string col = xb::alltrim(*s.column), table = xb::alltrim(cnacisdbf);
  if (lsql) {
    auto app = oapp();
    std::optional<int64_t> n = sqlCountEqual(app ? app->sqlhndl : 0, table, col, number);
    if (!n) {
      xb::messageBox("chyba pri vytvoreni SQl prikazu");
      return false;
    }
    return *n > 0;
  }
  return dbfHolds(table, col, number);
}

// Corrects a taken number once by restarting from the target's highest. If the last number is 12
// but 13 is stored and the highest is 20, the last number becomes 20 and the new one 21.
// newBlokRow also calls this and then checks the result against the reservation rows.
void autcis::pridajcislo() {
  for (int i = 0; i < 3; ++i) {
    Series s = series(i);
    if (!*s.on) continue;
    pridaj(i);
    if (!xb::alltrim(cnacisdbf).empty() && lspatnakontrola && taken(i)) {
      najdimax(i);
      pridaj(i);
    }
  }
}

bool autcis::zisticiexist(const std::string& cfaktury) {
  try {
    if (lsql) {
      auto app = oapp();
      std::optional<int64_t> n = sqlCountEqual(app ? app->sqlhndl2 : 0, "doklady", "faktura", xb::alltrim(cfaktury));
      return n && *n > 0;
    }
    // Opening the table may change the selected work area; the guard puts the caller's selection
    // back on return.
    xb::SelectGuard keep;
    if (!opendbf(Value::character("doklady"), Value::number(0))) return false;
    return dbfHolds("doklady", "faktura", xb::alltrim(cfaktury));
  } catch (const xb::Error&) {
    return false;
  }
}

void autcis::autcis_() {
  // Starts as false for each document; the reservation step sets it to true when it makes a new
  // row instead of reusing a freed one.
  lnotblok = false;
  xb::SelectGuard keep;
  try {
    auto& ses = xb::session();
    xb::Cursor* t = nullptr;
    const std::string predloha = xb::alltrim(cdbpredloha);
    // Without a template name t stays null, and the series run on the flags, formats and last
    // numbers the host has set.
    if (!predloha.empty()) {
      if (!opendbf(Value::character(predloha), Value::number(1))) return;
      t = ses.cursor(predloha);
      if (!t) return;
      ses.select(predloha);
      if (!findTemplateRow(*t, cpolekey, ckey)) return;
      // cktore limits which series the template may switch on: with "DI" a set othautcis column is
      // ignored. Flags are only raised here, so a series that is already on stays on whatever the
      // row says.
      const std::string which = xb::upper(cktore);
      if (xb::contains("D", which) && flagOf(*t, "dokautcis")) dokautcis = true;
      if (xb::contains("I", which) && flagOf(*t, "ineautcis")) ineautcis = true;
      if (xb::contains("O", which) && flagOf(*t, "othautcis")) othautcis = true;
    }
    const std::string* poles[3] = {&poledokcislo, &poleinecislo, &poleothcislo};
    for (int i = 0; i < 3; ++i) {
      Series s = series(i);
      if (!*s.on) continue;
      const std::string p = s.letter;
      if (t) {
        // Column names are built from the series' letters, such as "dok" plus "pocnul". A column
        // the template lacks leaves the present setting alone.
        if (t->hasField(p + "pocnul")) *s.pocnul = numberOf(*t, p + "pocnul");
        // Reading the prefix anew for each document brings its date tokens back after the last
        // call replaced them. With lbldokpred the D prefix already in the object is kept.
        if (!(i == 0 && lbldokpred) && t->hasField(p + "pred")) *s.pred = xb::alltrim(textOf(*t, p + "pred"));
        if (t->hasField(p + "za")) *s.za = xb::alltrim(textOf(*t, p + "za"));
        if (t->fieldType(p + "vpravo") == 'L') *s.vpravo = flagOf(*t, p + "vpravo");
        if (t->fieldType(p + "prem") == 'C' && !xb::alltrim(textOf(*t, p + "prem")).empty())
          *s.column = xb::alltrim(textOf(*t, p + "prem"));
      }
      *s.pred = zamenprefix(*s.pred);
      *s.za = zamenprefix(*s.za);
      // The search has to follow the token replacement, because najdimax compares the prefix and
      // suffix literally with stored numbers.
      if (lhladajmax) {
        najdimax(i);
      } else if (t && !xb::alltrim(*poles[i]).empty() && t->hasField(xb::alltrim(*poles[i]))) {
        *s.last = xb::alltrim(textOf(*t, xb::alltrim(*poles[i])));
      }
    }
    // Leaving here with no series on avoids reserving a row that would carry no number.
    if (!dokautcis && !ineautcis && !othautcis) {
      cndokcislo.clear();
      cninecislo.clear();
      cnothcislo.clear();
      return;
    }
    // When the key already has reservation rows, a new number continues from the newest of them,
    // so the last numbers found above count only as the start for a key without rows.
    if (lbloksiet) {
      // A failed reservation may have left a freed number it tried in the results, so all three
      // are emptied.
      if (!hladajblokcis()) {
        cndokcislo.clear();
        cninecislo.clear();
        cnothcislo.clear();
      }
    } else {
      pridajcislo();
    }
    // A reused reservation row fills all three numbers, including those of series that are off;
    // these are removed here.
    if (!dokautcis) cndokcislo.clear();
    if (!ineautcis) cninecislo.clear();
    if (!othautcis) cnothcislo.clear();
  } catch (const xb::Error& e) {
    xb::messageBox(e.text());
  }
}

}  // namespace trav
