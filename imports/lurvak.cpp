/*
 * Writes the journal rows that satisfy a text condition as fixed-width records. The condition is
 * checked and compiled before the journal is touched; the rows are then read in record order, and
 * the whole output is built in memory and handed over in one call at the end. The journal cursor
 * belongs to the session, so its order and position are put back for its other users.
 */
#include <cmath>

#include "exports/importwriter.h"
#include "frame/opendbf.h"
#include "imports/import_frame.h"
#include "imports/invoice_imports.h"
#include "xbase/data/cursor.h"
#include "xbase/data/session.h"
#include "xbase/expr/expr.h"
#include "xbase/text/codepage.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"

namespace trav::imports {

using xb::Value;

XB_DEFINE_CLASS(lurvak, xb::Object, b) {
  b.prop("pfilter", &lurvak::pfilter).prop("csubor", &lurvak::csubor);
  b.method("export", &lurvak::export_);
}
XB_DEFINE_CLASS(prandelix, xb::Object, b) {}
XB_DEFINE_CLASS(oberon, xb::Object, b) {}
XB_DEFINE_CLASS(exp_qvaroxmlfa, xb::Object, b) {}

namespace {

// "&" outside quotes would expand other text into the condition.
bool hasMacro(std::string_view text) {
  // Holds the quote that opened the current string; the other kind of quote inside it is plain
  // text. So nazov = "A & B" passes, while &x is refused.
  char quote = 0;
  for (char ch : text) {
    if (quote) {
      if (ch == quote) quote = 0;
    } else if (ch == '"' || ch == '\'') {
      quote = ch;
    } else if (ch == '&') {
      return true;
    }
  }
  return false;
}

std::string zeros(int n) { return std::string(size_t(n), '0'); }

std::string textOf(const xb::Cursor& c, const char* name) {
  Value v = c.get(name);
  return v.isText() ? v.str() : std::string();
}

}  // namespace

bool lurvak::export_() {
  return chranene([this] {
    const std::string filter = xb::alltrim(pfilter);
    if (filter.empty()) throw xb::Error(xb::err::SyntaxError, "pfilter: no selection is set.");
    if (hasMacro(filter)) throw xb::Error(xb::err::SyntaxError, "pfilter: macro substitution is not allowed.");
    // The selection is one logical expression over the journal's fields,
    // evaluated row by row; it never becomes part of a statement.
    xb::expr::CompileOptions co;
    co.origin = xb::expr::Origin::Data;
    xb::expr::Expr cond = xb::expr::Expr::compile(filter, co);

    xb::SelectGuard keep;
    if (!opendbf(Value::character("dennik"), Value::number(0))) throw xb::Error::of(xb::err::FileNotFound, "dennik");
    xb::Cursor& c = xb::session().need("dennik");
    const std::string order = c.order();
    const uint32_t at = c.recno();
    c.setOrder("");
    std::string out;
    std::string remembered;
    bool first = true;
    // Raised before use, so the first document is number 2. It grows when pdoklad differs from the
    // row before: keys A, A, B give 2, 2, 3. The flag first makes an empty key in the first row
    // count as well.
    int counter = 1;
    try {
      // The skip steps off the row just found; without it locate would stop on the same row again.
      for (bool f = c.locate(cond, nullptr, true); f; c.skip(1), f = c.locate(cond, nullptr, false)) {
        const std::string key = textOf(c, "pdoklad");
        if (first || key != remembered) {
          ++counter;
          remembered = key;
          first = false;
        }
        const Value d = c.get("datum");
        const std::string datum = xb::dtos(d.kind() == xb::Kind::Date ? d.julian() : 0);
        const double md = c.get("ma_dat").toDouble(), dal = c.get("dal").toDouble();
        std::string segno;
        double amount;
        // ma_dat decides whenever it is not zero: a positive debit is marked "1", a positive
        // credit "2".
        if (md != 0) {
          segno = md > 0 ? "1" : "2";
          amount = md;
        } else {
          segno = dal > 0 ? "2" : "1";
          amount = dal;
        }
        const std::string nazov = textOf(c, "nazov");
        const long long hundredths = std::llround(xb::roundHalfAway(amount * 100, 0));
        // The widths must add up to 162: 5+7+8+4+15+18+34+8+26+10+12+15. The name is split into
        // characters 1 to 15 and 16 to 33, and an account "311 001" becomes "0000311001". An
        // amount of 12.50 ends the record as 1250, zero-filled to 15 places.
        std::string rec;
        rec += "00001";
        rec += xb::padl(std::to_string(counter), 7, "0");
        rec += xb::padr(datum, 8);
        rec += xb::padr(xb::left(textOf(c, "partner"), 4), 4);
        rec += xb::padr(xb::substr(nazov, 1, 15), 15);
        rec += xb::padr(xb::substr(nazov, 16, 18), 18);
        rec += zeros(4) + zeros(12) + zeros(8) + zeros(10);
        rec += xb::padr(datum, 8);
        rec += zeros(13) + zeros(13);
        rec += xb::padl(xb::strtran(textOf(c, "ucet"), " ", ""), 10, "0");
        rec += "0" + zeros(6) + segno + zeros(4);
        rec += xb::padl(std::to_string(hundredths), 15, "0");
        out += xb::fromUtf8(rec, 1250) + "\r\n";
      }
    } catch (...) {
      c.setOrder(order);
      throw;
    }
    c.setOrder(order);
    // The cursor may have stood past the last record, a position that is not restored.
    if (at >= 1 && at <= c.reccount()) c.go(at);
    exports::zapisvedla(csubor.empty() ? std::string("explurvak.txt") : csubor, out);
    return true;
  });
}

}  // namespace trav::imports
