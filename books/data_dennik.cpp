// The journal routines of the data object: the double-entry journal of one
// document with its VAT, retention, exchange and cent-rounding rows, the
// loading and writing of a document's journal, the posting of prescriptions
// and the copy of a document's invoice-book row.
#include <algorithm>
#include <cmath>

#include "books/data.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "sqldata/connector.h"
#include "xbase/data/session.h"
#include "xbase/odbc/sql_text.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

// The caller's named values.
bool varIsNumber(const char* n) {
  auto& v = xb::vars();
  return v.exists(n) && v.get(n).isNumeric();
}
// A variable that is missing and one that holds something other than a number both give `def`, so
// an optional posting value the caller never set counts as zero.
double varNum(const char* n, double def = 0) { return varIsNumber(n) ? xb::vars().get(n).toDouble() : def; }
std::string varText(const char* n) {
  auto& v = xb::vars();
  if (!v.exists(n)) return {};
  const Value& x = v.get(n);
  return x.isText() ? x.str() : std::string();
}
// Only a stored logical true switches a flag on; a missing variable or one of another type reads
// as false.
bool varFlag(const char* n) {
  auto& v = xb::vars();
  if (!v.exists(n)) return false;
  const Value& x = v.get(n);
  return x.kind() == xb::Kind::Logical && x.asBool();
}
void setVar(const char* n, const Value& v) { xb::vars().assign(n, v); }
// Rows keep their amounts unrounded while the steps add to them. Rounding to two decimals, halves
// away from zero, happens here, when a value goes to a cursor or back to the caller.
Value money(double x) { return Value::number(xb::roundHalfAway(x, 2), 14, 2); }

// An absent setting comes back as empty text, which the retention, cent and transfer steps take as
// "account not set up".
std::string setText(const char* n) { return xb::alltrim(xb::setting<std::string>(n, "")); }
bool begins(const std::string& s, const char* p) { return xb::alltrim(s).rfind(p, 0) == 0; }

// A member of an object by name when it has one of that type letter.
std::optional<Value> member(const std::shared_ptr<xb::Object>& o, const char* n, char type) {
  // A member of the wrong type counts as absent, so the caller keeps the value it had instead of
  // converting a surprise.
  if (!o || !o->hasProperty(n)) return std::nullopt;
  Value v = o->get(n);
  char t = v.kind() == xb::Kind::Logical ? 'L' : v.isNumeric() ? 'N' : v.isText() ? 'C' : v.isDateKind() ? 'D' : 'O';
  if (type != t) return std::nullopt;
  return v;
}

// One journal row held in memory. Later steps go back and correct earlier rows, so nothing reaches
// the cursor before the end; a row marked `deleted` keeps its index in the vector and is just not
// written.
struct JRow {
  std::string ucet, suv_ucet, nazov, mena, stredisko, zakazka, nazov1, nazov2;
  double ma_dat = 0, dal = 0, dev_md = 0, dev_d = 0;
  bool deleted = false;
};

// Two characters of a rate: " 5", "10", "20".
std::string rate2(double r) { return xb::str(r, 2, 0); }

// A missing column or a cursor at its end reads as 0, which lets callers read columns that some
// tables lack.
double fieldNum(xb::Cursor& c, const char* n) { return c.hasField(n) && !c.eof() ? c.get(n).toDouble() : 0; }
std::string fieldText(xb::Cursor& c, const char* n) {
  if (!c.hasField(n) || c.eof()) return {};
  Value v = c.get(n);
  return v.isText() ? v.str() : std::string();
}

// Copies the current row of `from` into the current row of `to` by name.
void copyByName(xb::Cursor& from, xb::Cursor& to, const std::vector<std::string>& skip = {}) {
  // The values are gathered first and written with a single replace. Names in `skip` are compared
  // with lower-cased column names, so they must be given in lower case.
  std::vector<std::pair<std::string, Value>> vals;
  for (int i = 0; i < from.fieldCount(); ++i) {
    const std::string n = xb::lower(from.fields()[i].name);
    if (std::find(skip.begin(), skip.end(), n) != skip.end()) continue;
    int j = to.fieldIndex(n);
    if (j < 0) continue;
    Value v = from.fieldValue(i);
    // A null has no place in a column that refuses nulls; the target column keeps what it holds.
    if (v.isNull() && !to.fields()[j].nullable) continue;
    // Text is copied only into character, memo and varchar columns. A column of the same name but
    // another type is passed over.
    if (v.isText() && to.fields()[j].type != 'C' && to.fields()[j].type != 'M' && to.fields()[j].type != 'V') continue;
    vals.push_back({n, v});
  }
  if (!vals.empty()) to.replace(vals);
}

// A fresh empty work cursor of that name.
void freshCursor(const std::string& alias, const std::vector<xb::dbf::FieldDef>& fields) {
  auto& s = xb::session();
  xb::SelectGuard keep;
  // An open cursor of this name is closed with its rows, so a caller that wants the same columns
  // again must take the field list before the call.
  if (s.used(alias)) s.closeAlias(alias);
  s.createCursor(alias, fields);
}

void reportError(const xb::Error& e, const std::string& method) {
  // This runs inside catch blocks, so an xb::Error raised by the handler itself is caught here and
  // the original error goes to the message log instead.
  try {
    if (xb::routineRegistered("e_errhand")) {
      xb::callRoutine("e_errhand", {Value::number(e.number()), Value::character(e.text()), Value::character(method)});
      return;
    }
  } catch (const xb::Error&) {
  }
  xb::logMessage("e_errhand: " + std::to_string(e.number()) + " " + e.text());
}

bool listHolds(const std::string& list, const std::string& name) {
  // The pieces are trimmed and compared without regard to case: in "doklady, PDENNIK" the second
  // piece matches "pdennik". Whole names are compared, so "s_pdennik" would not match.
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    if (xb::lower(xb::alltrim(list.substr(start, comma - start))) == xb::lower(name)) return true;
    start = comma + 1;
  }
  return false;
}

// Opens a firm table keeping the selection; on SQL Server with the rows of
// one document (`pdoklad` as an N'' literal with quotes doubled).
bool openDocRows(const std::string& table, const std::string& key) {
  auto app = oapp();
  auto& s = xb::session();
  if (app && app->lsql && !key.empty()) {
    // The name is looked up before the open table is closed, so a table the catalogue does not
    // know leaves the open one alone.
    std::string name = sqlCatalogueTable(app->sqlhndl, table);
    if (name.empty()) return false;
    // An open table may hold the rows of another document, so it is closed and opened again with
    // this document's key.
    if (s.used(table)) s.closeAlias(table);
    return opendbf(Value::character(table), Value::character("SELECT * FROM " + xb::odbc::bracket(name) +
                                                             " WHERE [pdoklad] = " + xb::odbc::nLiteral(key)));
  }
  // A table that is already open is used as it stands and may hold many documents. This is why the
  // callers still compare `pdoklad` row by row.
  if (s.used(table)) return true;
  return opendbf(Value::character(table), Value::number(0));
}

}  // namespace

std::vector<xb::dbf::FieldDef> dennikFields() {
  using xb::dbf::field;
  auto app = oapp();
  // The account column is at least 6 wide: a configured width of 4 gives 6, a width of 8 gives 8,
  // and without the application object it is 6. `suv_ucet` stays at 6 in any case.
  int ucet = std::max(6, app ? int(app->npmucet) : 6);
  int strd = std::max(1, app ? int(app->npmstrd) : 3);
  return {field("ucet", 'C', ucet),    field("ma_dat", 'N', 14, 2), field("dal", 'N', 14, 2),
          field("nazov", 'C', 40),     field("suv_ucet", 'C', 6),   field("stredisko", 'C', strd),
          field("zakazka", 'C', 10),   field("fauhr", 'C', 30),     field("cuhrfa", 'C', 1),
          field("dev_md", 'N', 14, 2), field("dev_d", 'N', 14, 2),  field("mena", 'C', 3),
          field("primkey", 'I', 4),    field("pdoklad", 'C', 14),   field("nazov_en", 'C', 40),
          field("nazov_de", 'C', 40),  field("nazov_it", 'C', 40)};
}

std::vector<xb::dbf::FieldDef> dokladyFields() {
  using xb::dbf::field;
  auto app = oapp();
  // Without the application object the widths fall back to 4 and 3; a configured zero is raised to
  // 1, so the column always has a width.
  int partner = std::max(1, app ? int(app->npmpartner) : 4);
  int strd = std::max(1, app ? int(app->npmstrd) : 3);
  return {field("pdoklad", 'C', 14),   field("doklad", 'C', 10),       field("datum", 'D', 8),
          field("datumzdpln", 'D', 8), field("partner", 'C', partner), field("stredisko", 'C', strd),
          field("zakazka", 'C', 10),   field("faktura", 'C', 30),      field("fadobro", 'C', 30),
          field("typobratu", 'C', 5),  field("mena", 'C', 3),          field("caszmeny", 'T', 8),
          field("uzivatel", 'C', 10),  field("zakltyp", 'C', 1)};
}

// An open work cursor is left alone with its rows, unlike in vytvordennik and vytvordenndokl,
// which replace it by an empty one.
void data::vytvorxden() {
  try {
    if (xb::alltrim(xdennik).empty()) xdennik = xb::uniqueName();
    if (!xb::session().used(xdennik)) freshCursor(xdennik, dennikFields());
  } catch (const xb::Error& e) {
    reportError(e, "vytvorxden");
  }
}

// Works like vytvorxden: the name is kept once given, and rows already in the cursor survive a
// second call.
void data::vytvorxdokl() {
  try {
    if (xb::alltrim(xdoklady).empty()) xdoklady = xb::uniqueName();
    if (!xb::session().used(xdoklady)) freshCursor(xdoklady, dokladyFields());
  } catch (const xb::Error& e) {
    reportError(e, "vytvorxdokl");
  }
}

// All rows are first built in a vector. rows[0] starts as the debit side of the document and
// rows[second] as its credit side; retention, exchange, cent and VAT rows are added around them,
// and some steps amend the two main rows. The journal table is not touched here; ulozpdennik
// writes it from `xdennik`.
void data::vytvordennik() {
  auto& s = xb::session();
  xb::SelectGuard keep;
  // Only "DOD" selects the supplier side; a missing or different `vstup` is treated as a customer
  // document.
  const bool odb = xb::upper(xb::alltrim(varText("vstup"))) != "DOD";  // customer side
  auto form = xb::forms().active();
  // The host is held weakly and may be gone; the active form then takes its place. The amounts of
  // step 1 come from the active form in either case, the VAT type and category from `h`.
  auto h = host_.lock() ? host_.lock() : form;

  // 1. values of the active form
  if (auto v = member(form, "lprevoddph", 'L')) lprevoddph = v->asBool();
  if (auto v = member(form, "nkurzrozdiel", 'N')) nkurzrozdiel = v->toDouble();
  if (auto v = member(form, "ncentvyr", 'N')) ncentvyr = v->toDouble();
  std::string ccouhradit;
  if (auto v = member(form, "ccouhradit", 'C')) ccouhradit = xb::alltrim(v->str());
  // The sign is turned for customers so that a negative `kurz` means a loss on both sides: a
  // supplier difference of -5 and a customer difference of 5 both give -5.
  double kurz = odb ? -nkurzrozdiel : nkurzrozdiel;

  // 2. OSS and VAT category
  bool oss = false, kat = false;
  if (auto v = member(h, "ctypdph", 'C')) oss = xb::upper(xb::alltrim(v->str())) == "S";
  double p5 = varNum("p_dan5"), p23 = varNum("p_dan23");
  // A blank category drops the caller's VAT amounts, though step 4 may fill them again from the
  // record. A filled one keeps them, because step 4 does not read the record when `kat` is set.
  if (auto v = member(h, "ckatdph", 'C'); v && !oss) {
    if (xb::alltrim(v->str()).empty())
      p5 = p23 = 0;
    else
      kat = true;
  }
  // 3.
  if (!xb::setting<bool>("u_kurzro", false)) kurz = 0;
  // These flags describe the current document and steer steps 6 and 16 to 20, so what the previous
  // document left must be cleared first.
  ldovoz = ldpheu = ldphtp = false;
  // `p5` and `p23` are the VAT contained in the price and are taken off it; `g5` and `g23` are the
  // amounts for the paired EU rows of step 17.
  double g5 = 0, g23 = 0;

  // 4. VAT amounts from the VAT record
  xb::Cursor* x = xb::alltrim(xdph).empty() ? nullptr : s.cursor(xdph);
  if (varFlag("ldph") && !xb::alltrim(xdph).empty()) {
    bool eu = false;
    if (h && h->hasProperty("txtdatumzdpln")) {
      Value d = h->get("txtdatumzdpln");
      // The member can be a control rather than a plain date; its `value` is then read.
      if (d.kind() == xb::Kind::Object && d.obj() && d.obj()->hasProperty("value")) d = d.obj()->get("value");
      int32_t jd = d.kind() == xb::Kind::Date       ? d.julian()
                   : d.kind() == xb::Kind::DateTime ? xb::datetimeDay(d.dtMs())
                                                    : 0;
      // Without a usable date the day is 0, so `eu` stays false. 1 May 2004 itself already counts.
      eu = jd >= xb::julianFromYmd(2004, 5, 1);
    }
    if (kat) eu = false;
    const bool normal = !kat && !oss;
    if (normal && x && !x->eof()) {
      const std::string urc = xb::upper(xb::alltrim(fieldText(*x, "urc")));
      // `p_dan23pr` alone decides whether the caller's own amounts replace those of the record; a
      // missing `p_dan5pr` then counts as 0.
      const bool given = varIsNumber("p_dan23pr");
      if (!odb) {
        if (urc == "H") {
          p5 = fieldNum(*x, "pdan5t");
          p23 = fieldNum(*x, "pdan23t");
        } else if (given) {
          p5 = varNum("p_dan5pr");
          p23 = varNum("p_dan23pr");
        } else {
          p5 = fieldNum(*x, "pdan5t") + fieldNum(*x, "pdan5d");
          p23 = fieldNum(*x, "pdan23t") + fieldNum(*x, "pdan23d");
        }
        // Outside the EU treatment an amount in the "d" columns marks the document as an import,
        // which later selects the import VAT accounts.
        if (fieldNum(*x, "pdan5d") + fieldNum(*x, "pdan23d") != 0 && !eu && urc != "H") ldovoz = true;
      } else if (given) {
        p5 = varNum("p_dan5pr");
        p23 = varNum("p_dan23pr");
      } else {
        p5 = fieldNum(*x, "vdan5t");
        p23 = fieldNum(*x, "vdan23t");
      }
      // The gross amounts are copied before the regimes below change the net ones; code E needs
      // them after `p5` and `p23` are set to zero.
      g5 = p5;
      g23 = p23;
      if (eu) {
        if (urc == "D") {
          ldovoz = true;
        } else if (urc == "E") {
          ldpheu = true;
          p5 = p23 = 0;
        } else if (urc == "T") {
          // With code T the price holds only the "t" part. For a supplier record with `pdan23t` 20
          // and `pdan23d` 30, and no amounts given by the caller, `p23` becomes 20 and `g23` 30;
          // when `ccouhradit` begins with "DH", `g23` keeps the full 50.
          ldphtp = true;
          if (xb::upper(ccouhradit).rfind("DH", 0) != 0) {
            g5 = fieldNum(*x, "pdan5d");
            g23 = fieldNum(*x, "pdan23d");
          }
          p5 = fieldNum(*x, "pdan5t");
          p23 = fieldNum(*x, "pdan23t");
        }
      }
    }
  }
  // 5. foreign VAT
  const double f5 = varNum("p_dan5dev"), f23 = varNum("p_dan23dev");
  const double pdevcena = varNum("pdevcena");
  // The foreign price without its VAT goes with the base row, the full one with the partner's row.
  const double devbez = pdevcena - f5 - f23;
  const double pcenacel = varNum("pcenacel");
  // 6.
  double pcenabdph = pcenacel - p5 - p23;
  // With `lprevoddph` no VAT rows are written in step 17, so the base row must carry the whole
  // price to balance the partner's row: for 120 with 20 VAT it is 120, not 100. Code T keeps the
  // reduced base.
  if ((lprevoddph || ldpheu) && !ldphtp) pcenabdph = pcenacel;

  // 7. retentions
  struct Ret {
    double amount = 0;
    std::string ucet;
  };
  std::vector<Ret> rets;
  // The retentions come from the invoice copy that vytvorfadokl loads; without it the document has
  // none.
  if (!xb::alltrim(xfakt).empty()) {
    if (xb::Cursor* fk = s.cursor(xfakt); fk && !fk->eof()) {
      const int32_t today = xb::datetimeDay(xb::rt().clock.now());
      for (int i = 1; i <= 3; ++i) {
        const std::string zn = "zadrzne" + std::to_string(i), dn = "dat_splz" + std::to_string(i);
        double amount = fieldNum(*fk, zn.c_str());
        if (amount == 0) continue;
        int32_t due = fk->hasField(dn) && fk->get(dn).kind() == xb::Kind::Date ? fk->get(dn).julian() : 0;
        // A retention due in exactly 365 days still goes to the short-term account, one due in 366
        // days to the long-term one. A missing due date gives day 0 and so counts as short-term.
        const bool lon = due - today > 365;
        std::string acct = odb ? setText(lon ? "u_zofud" : "u_zofuk") : setText(lon ? "u_zdfud" : "u_zdfuk");
        // A negative retention, or one whose account is not set up, is left out here and therefore
        // also out of `retSum`; its amount stays in the partner's row.
        if (amount > 0 && !acct.empty()) rets.push_back({amount, acct});
      }
    }
  }
  double retSum = 0;
  // The partner's row is reduced by just what the retention rows take over: of 1000 with a
  // retention of 100 it keeps 900, and the two rows still add up to 1000.
  for (const auto& r : rets) retSum += r.amount;

  // 8. - 13. the document's rows
  const std::string pucet = xb::alltrim(varText("pucet")), psuvucet = xb::alltrim(varText("psuvucet"));
  const std::string pnazov = varText("pnazov"), pmena = varText("pmena");
  const std::string cj1 = varText("pnazovcj1"), cj2 = varText("pnazovcj2");
  std::vector<JRow> rows;
  auto base = [&](JRow r) {
    r.mena = pmena;
    r.stredisko = cstredisko;
    r.zakazka = czakazka;
    return r;
  };
  JRow r1 = base({});
  r1.ucet = pucet;
  r1.suv_ucet = psuvucet;
  r1.nazov = pnazov;
  r1.nazov1 = cj1;
  r1.nazov2 = cj2;
  if (!odb) {
    // For both sides the base changes by `nkurzrozdiel` itself: here by adding `kurz`, on the
    // customer side by subtracting the value whose sign was turned. A base of 100 and a difference
    // of 5 give 105 either way.
    r1.ma_dat = pcenabdph + kurz;
    r1.dev_md = devbez;
  } else {
    r1.ma_dat = pcenacel - retSum;
    r1.dev_md = pdevcena;
  }
  rows.push_back(r1);
  // Customer retentions stand between the two main rows, supplier retentions after them, in each
  // case right behind the partner's row they were split from.
  if (odb)
    for (const auto& r : rets) {
      JRow z = base({});
      z.ucet = r.ucet;
      z.suv_ucet = psuvucet;
      z.ma_dat = r.amount;
      z.nazov = "Zádržné";
      rows.push_back(z);
    }
  JRow r2 = base({});
  r2.ucet = psuvucet;
  r2.suv_ucet = pucet;
  r2.nazov = pnazov;
  r2.nazov1 = cj1;
  r2.nazov2 = cj2;
  if (odb) {
    r2.dal = pcenabdph - kurz;
    r2.dev_d = devbez;
  } else {
    r2.dal = pcenacel - retSum;
    r2.dev_d = pdevcena;
  }
  rows.push_back(r2);
  // The index must be remembered because customer retentions push this row back: with two of them
  // it is 3, on the supplier side it is 1.
  const size_t second = rows.size() - 1;
  if (!odb)
    for (const auto& r : rets) {
      JRow z = base({});
      z.ucet = r.ucet;
      z.suv_ucet = pucet;
      z.dal = r.amount;
      z.nazov = "Zádržné";
      rows.push_back(z);
    }
  std::string counter = odb ? pucet : psuvucet;
  const char* prefix = odb ? "31" : "32";
  // The pointer leads into `rows` and holds only until the next push_back, which may move the
  // vector's contents.
  auto firstOf = [&](const char* p) -> JRow* {
    for (auto& r : rows)
      if (begins(r.ucet, p)) return &r;
    return nullptr;
  };

  // 14. exchange difference
  if (kurz != 0) {
    // The difference is booked through the partner's account. For a customer price of 120 (base
    // 100, VAT 20) and `kurz` -5, the partner's row gets `dal` -5, the loss account `ma_dat` 5,
    // the partner's account `dal` 5 and the base row holds 105. Both sides then total 125.
    JRow* f = firstOf(prefix);
    if (f) {
      // The account found here also becomes the counter-account of the cent row and, outside the
      // EU regimes, of the VAT rows.
      counter = f->ucet;
      if (begins(f->ucet, "31"))
        f->dal += kurz;
      else
        f->ma_dat -= kurz;
    }
    // The rows added below may move the vector, so `f` is not used past this point and only the
    // fact that it was found is kept.
    const bool found = f != nullptr;
    if (kurz < 0) {
      const std::string loss = setText("u_kstra");
      JRow a = base({});
      a.nazov = "Kurzová strata";
      a.ucet = loss;
      a.suv_ucet = counter;
      a.ma_dat = std::fabs(kurz);
      rows.push_back(a);
      // The balancing row is written only if a partner's row was corrected above; without that
      // correction it would have no counterpart.
      if (found) {
        JRow b = base({});
        b.nazov = "Kurzová strata";
        b.ucet = counter;
        b.suv_ucet = loss;
        b.dal = std::fabs(kurz);
        rows.push_back(b);
      }
    } else {
      const std::string gain = setText("u_kzisk");
      JRow a = base({});
      a.nazov = "Kurzový zisk";
      a.ucet = gain;
      a.suv_ucet = counter;
      a.dal = kurz;
      rows.push_back(a);
      if (found) {
        JRow b = base({});
        b.nazov = "Kurzový zisk";
        b.ucet = counter;
        b.suv_ucet = gain;
        b.ma_dat = kurz;
        rows.push_back(b);
      }
    }
  }
  // 15. cent rounding
  const std::string cvhon = setText("u_cvhon"), cvhov = setText("u_cvhov");
  // Both accounts must be set up, even though a document uses just one of them; otherwise no cent
  // row is written.
  if (ncentvyr != 0 && !cvhon.empty() && !cvhov.empty()) {
    // A copy is used, since the sign may be turned below while the member must keep the form's
    // value.
    double cent = ncentvyr;
    if (JRow* f = firstOf(prefix)) {
      counter = f->ucet;
      // The correction and the new row balance each other. With 0.02 a customer's row gets `dal`
      // 0.02 and the `u_cvhon` account `ma_dat` 0.02; a supplier's row gets `ma_dat` 0.02 and the
      // `u_cvhov` account `dal` 0.02.
      if (begins(f->ucet, "31")) {
        f->dal += cent;
        cent = -cent;
      } else {
        f->ma_dat += cent;
      }
    }
    JRow c = base({});
    c.nazov = "Centové vyrovnanie";
    c.suv_ucet = counter;
    if (cent < 0) {
      c.ucet = cvhon;
      c.ma_dat = std::fabs(cent);
    } else {
      c.ucet = cvhov;
      c.dal = cent;
    }
    rows.push_back(c);
  }

  bool finish = true;  // steps 17 to 21
  // 16. VAT accounts of this document
  std::string acc1 = cucetdph1, acc2 = cucetdph2, cnt1 = counter, cnt2 = counter, eu1, eu2;
  const bool euRegime = ldpheu || ldphtp;
  if (euRegime) {
    // With this setting off, a document of code E or T skips the rest up to step 21: it gets no
    // VAT rows, and its zero rows stay in the journal.
    if (!xb::setting<bool>("u_dpreu", false)) {
      finish = false;
    } else {
      std::string code;
      if (auto v = member(h, "crgendphvy", 'C')) code = xb::alltrim(v->str());
      // The letter completes the names of the settings. Code "04" without T gives "d", so the
      // accounts are read from `u_dezd1`, `u_dezd2`, `u_dedd1` and `u_dedd2`.
      const char* k = ldphtp ? "t" : code == "04" ? "d" : "p";
      eu1 = setText(("u_dez" + std::string(k) + "1").c_str());
      eu2 = setText(("u_dez" + std::string(k) + "2").c_str());
      cnt1 = setText(("u_ded" + std::string(k) + "1").c_str());
      cnt2 = setText(("u_ded" + std::string(k) + "2").c_str());
    }
  }
  if (finish) {
    // 17. VAT rows
    auto vatRows = [&](double net, double gross, double dev, double rate, const std::string& acc,
                       const std::string& accImport, const std::string& cnt, const std::string& euAcc) {
      // When VAT is to be transferred, the rows of step 19 take the place of these.
      if ((gross == 0 && net == 0) || lprevoddph) return;
      const std::string text = "Daň z pridanej hodnoty - " + rate2(rate) + "%";
      if (net != 0) {
        JRow v = base({});
        v.nazov = text;
        // The import account is used only when it is filled in; otherwise the ordinary VAT account
        // serves for imports too.
        v.ucet = ldovoz && !xb::alltrim(accImport).empty() ? accImport : acc;
        v.suv_ucet = cnt;
        if (odb) {
          v.dal = net;
          v.dev_d = dev;
        } else {
          v.ma_dat = net;
          v.dev_md = dev;
        }
        rows.push_back(v);
      }
      // The gross amount is written once on each side, so the pair cancels out and leaves the
      // document balanced. A supplier document of code E with VAT 20 gets `ma_dat` 20 on the
      // `u_dez` account and `dal` 20 on the `u_ded` account, and no net row.
      if (euRegime) {
        JRow a = base({});
        a.nazov = text;
        a.ucet = euAcc;
        a.suv_ucet = cnt;
        if (odb) {
          a.dal = gross;
          a.dev_d = dev;
        } else {
          a.ma_dat = gross;
          a.dev_md = dev;
        }
        rows.push_back(a);
        JRow b = base({});
        b.nazov = text;
        b.ucet = cnt;
        b.suv_ucet = euAcc;
        if (odb)
          b.ma_dat = gross;
        else
          b.dal = gross;
        rows.push_back(b);
      }
    };
    // The 5 and 23 in the names only choose the slot. The rate in the row text comes from `dph1`
    // and `dph2`, 10 and 20 unless changed.
    vatRows(p5, g5, f5, dph1, acc1, cucetdphd1, cnt1, eu1);
    vatRows(p23, g23, f23, dph2, acc2, cucetdphd2, cnt2, eu2);
    // 18.
    if (ldphtp && xb::upper(ccouhradit).rfind("DH", 0) == 0) {
      // These members are set only in this case; for other documents they keep their earlier
      // values.
      ndphdf23 = g23;
      ndphdf5 = g5;
    }
    // 19. transfer of unclaimed VAT
    if (lprevoddph && x && !x->eof() && varNum("dphdf") > 1) {
      std::string newPucet = setText("u_dnn2"), corr;
      if (ldphdfopr) {
        xb::SelectGuard g;
        if (opendbf(Value::character("typydokl"), Value::number(0))) {
          xb::Cursor& t = s.need("typydokl");
          for (t.goTop(); !t.eof(); t.skip(1))
            if (xb::alltrim(fieldText(t, "typobratu")) == "IDOD") {
              corr = xb::alltrim(fieldText(t, "ucet"));
              // The correction takes its account from the first "IDOD" row of `typydokl`. If there
              // is none, `corr` stays empty, `transfer` writes nothing, and `pucet` is the
              // `u_dnn2` account.
              newPucet = corr;
              break;
            }
        }
      }
      // The caller's `pucet` changes even when neither slot produces a row.
      setVar("pucet", Value::character(newPucet));
      auto transfer = [&](int slot, double amount, double rate, const char* sep) {
        const std::string n = std::to_string(slot);
        std::string unc = setText(("u_dnn" + n).c_str()), cl = setText(("u_dnv" + n).c_str());
        if (ldovoz) {
          unc = setText(("u_dndn" + n).c_str());
          cl = setText(("u_dndv" + n).c_str());
        }
        // This comes after the import accounts on purpose: for a correction that is also an
        // import, the correction's accounts win.
        if (ldphdfopr) {
          unc = corr;
          cl = setText(("u_doo" + n).c_str());
        }
        // Nothing is moved without a source account, between identical accounts, or for a zero
        // amount. Otherwise two mirrored rows carry the same amount, so the transfer does not
        // change the document's balance.
        if (unc.empty() || unc == cl || amount == 0) return;
        const std::string text = ldphdfopr ? "Oprava opravy odpočítanej dane " + std::string(sep) + rate2(rate) + "%"
                                           : "Prevod DPH " + rate2(rate) + "% z neupl. do uplatnenej";
        JRow a = base({});
        a.nazov = text;
        a.ucet = cl;
        a.suv_ucet = unc;
        a.ma_dat = amount;
        rows.push_back(a);
        JRow b = base({});
        b.nazov = text;
        b.ucet = unc;
        b.suv_ucet = cl;
        b.dal = amount;
        rows.push_back(b);
      };
      // The amounts are read from the record again, because `p5` and `p23` may have been replaced
      // by the caller's values or by a regime.
      transfer(1, fieldNum(*x, "pdan5t") + fieldNum(*x, "pdan5d"), dph1, "§ 53b ");
      transfer(2, fieldNum(*x, "pdan23t") + fieldNum(*x, "pdan23d"), xb::setting<double>("dph2", dph2), "§53b ");
    }
    // 20. VAT only
    if (llendph && rows.size() >= 2) {
      double sum = 0, sumDev = 0;
      // Only the rows behind `second` are summed, so a main row that is itself on a 343 account is
      // not counted. The debit row of a customer document then holds just the VAT, and the base
      // row is dropped.
      if (odb) {
        for (size_t i = second + 1; i < rows.size(); ++i)
          if (begins(rows[i].ucet, "343")) {
            sum += rows[i].dal;
            sumDev += rows[i].dev_d;
          }
        rows[0].ma_dat = sum;
        rows[0].dev_md = sumDev;
        if (!begins(rows[0].suv_ucet, "343")) rows[0].suv_ucet = "343";
        rows[second].deleted = true;
      } else if (ldphtp) {
        // For code T on the supplier side both main rows go and the rows added after them stand
        // alone.
        rows[0].deleted = rows[second].deleted = true;
      } else {
        for (size_t i = second + 1; i < rows.size(); ++i)
          if (begins(rows[i].ucet, "343")) {
            sum += rows[i].ma_dat;
            sumDev += rows[i].dev_md;
          }
        rows[0].deleted = true;
        // On the supplier side the credit row remains and takes the sum of the debited VAT: with
        // VAT rows of 20 and 5 it becomes 25, and the base row is dropped.
        rows[second].dal = sum;
        rows[second].dev_d = sumDev;
        if (!begins(rows[second].suv_ucet, "343")) rows[second].suv_ucet = "343";
      }
    }
    // 21. zero rows
    if (nuluj_0)
      for (auto& r : rows)
        if (xb::roundHalfAway(r.ma_dat, 2) == 0 && xb::roundHalfAway(r.dal, 2) == 0) r.deleted = true;
  }

  // the rows into a fresh work cursor
  try {
    if (xb::alltrim(xdennik).empty()) xdennik = xb::uniqueName();
    // The conditional expression yields its own copy of the field list, so the list outlives the
    // cursor that freshCursor closes. A cursor the caller built with other columns keeps them this
    // way.
    freshCursor(xdennik, s.used(xdennik) ? s.need(xdennik).fields() : dennikFields());
    xb::Cursor& d = s.need(xdennik);
    // The language code forms the column name, "EN" giving `nazov_en`. A language without such a
    // column in the cursor is passed over when the rows are written.
    const std::string l1 = xb::alltrim(cjazyk1).empty() ? "" : "nazov_" + xb::lower(xb::alltrim(cjazyk1));
    const std::string l2 = xb::alltrim(cjazyk2).empty() ? "" : "nazov_" + xb::lower(xb::alltrim(cjazyk2));
    for (const auto& r : rows) {
      if (r.deleted) continue;
      std::vector<std::pair<std::string, Value>> v = {{"ucet", Value::character(r.ucet)},
                                                      {"suv_ucet", Value::character(r.suv_ucet)},
                                                      {"ma_dat", money(r.ma_dat)},
                                                      {"dal", money(r.dal)},
                                                      {"dev_md", money(r.dev_md)},
                                                      {"dev_d", money(r.dev_d)},
                                                      {"nazov", Value::character(r.nazov)},
                                                      {"mena", Value::character(r.mena)},
                                                      {"stredisko", Value::character(r.stredisko)},
                                                      {"zakazka", Value::character(r.zakazka)}};
      if (!l1.empty() && d.hasField(l1) && !r.nazov1.empty()) v.push_back({l1, Value::character(r.nazov1)});
      if (!l2.empty() && d.hasField(l2) && !r.nazov2.empty()) v.push_back({l2, Value::character(r.nazov2)});
      d.appendBlank();
      d.replace(v);
    }
    d.goTop();
  } catch (const xb::Error& e) {
    reportError(e, "vytvordennik");
  }
  // what the caller reads back
  setVar("p_dan5", money(p5));
  setVar("p_dan23", money(p23));
  setVar("pcenabdph", money(pcenabdph));
  // `r2` is the local copy made before the later steps, so a change in step 20 does not show here.
  // A customer document returns the foreign price without VAT, a supplier document the price
  // unchanged.
  setVar("pdevcena", money(kat || oss ? pdevcena : r2.dev_d));
}

// The argument is not used. Unlike vytvordennik, this variant does not work out `pcenabdph` but
// reads it from the caller's variables, so it must be set beforehand.
void data::vytvorjdennik(const Value&) {
  auto& s = xb::session();
  xb::SelectGuard keep;
  const bool odb = xb::upper(xb::alltrim(varText("vstup"))) != "DOD";
  auto form = xb::forms().active();
  if (auto v = member(form, "lprevoddph", 'L')) lprevoddph = v->asBool();
  if (auto v = member(form, "nkurzrozdiel", 'N')) nkurzrozdiel = v->toDouble();
  double kurz = xb::setting<bool>("u_kurzro", false) ? nkurzrozdiel : 0;
  const double pcenabdph = varNum("pcenabdph"), pcenacel = varNum("pcenacel"), pdevcena = varNum("pdevcena");
  try {
    if (xb::alltrim(xdennik).empty()) xdennik = xb::uniqueName();
    freshCursor(xdennik, s.used(xdennik) ? s.need(xdennik).fields() : dennikFields());
    xb::Cursor& d = s.need(xdennik);
    auto common = [&]() -> std::vector<std::pair<std::string, Value>> {
      return {{"nazov", Value::character(varText("pnazov"))},
              {"mena", Value::character(varText("pmena"))},
              {"stredisko", Value::character(cstredisko)},
              {"zakazka", Value::character(czakazka)}};
    };
    auto v1 = common();
    // For a customer document the first row carries only the common columns; its accounts and
    // amounts stay blank.
    if (!odb) {
      v1.push_back({"ma_dat", money(pcenabdph + kurz)});
      v1.push_back({"dev_md", money(pdevcena)});
    }
    d.appendBlank();
    d.replace(v1);
    auto v2 = common();
    v2.push_back({"ucet", Value::character(varText("psuvucet"))});
    v2.push_back({"suv_ucet", Value::character(varText("pucet"))});
    v2.push_back({"dal", money(odb ? pcenabdph - kurz : pcenacel)});
    v2.push_back({"dev_d", money(pdevcena)});
    d.appendBlank();
    d.replace(v2);
    d.goTop();
  } catch (const xb::Error& e) {
    reportError(e, "vytvorjdennik");
  }
}

void data::vytvordenndokl(const std::string& lcdoklad) {
  auto& s = xb::session();
  xb::SelectGuard keep;
  try {
    if (xb::alltrim(xdennik).empty()) xdennik = xb::uniqueName();
    // The cursor is emptied before the search, so a document without journal rows, or a table that
    // cannot be opened, leaves it open and empty.
    freshCursor(xdennik, s.used(xdennik) ? s.need(xdennik).fields() : dennikFields());
    std::string key = xb::alltrim(lcdoklad);
    if (key.empty())
      if (xb::Cursor* dk = s.cursor("doklady"); dk && !dk->eof() && dk->hasField("pdoklad"))
        key = xb::alltrim(dk->get("pdoklad").str());
    // The key is remembered even if the table cannot be opened; ulozpdennik stamps it on new rows
    // when no documents table offers a current one.
    caktpdoklad = key;
    const std::string table = xb::alltrim(pdennik);
    if (!openDocRows(table, key)) return;
    xb::Cursor& j = s.need(table);
    xb::Cursor& d = s.need(xdennik);
    for (j.goTop(); !j.eof(); j.skip(1)) {
      if (j.deleted() || xb::alltrim(fieldText(j, "pdoklad")) != key) continue;
      d.appendBlank();
      // The copy includes `primkey`, by which ulozpdennik later tells stored rows from new ones.
      copyByName(j, d);
    }
    d.goTop();
  } catch (const xb::Error& e) {
    reportError(e, "vytvordenndokl");
  }
}

// A row's `primkey` decides its way: filled, it overwrites or deletes the journal row with that
// key; zero, it is appended under a new key. Without both cursors open nothing happens, and the
// table is not added to the set.
void data::ulozpdennik() {
  auto& s = xb::session();
  const std::string table = xb::alltrim(pdennik);
  if (xb::alltrim(xdennik).empty() || !s.used(xdennik) || table.empty() || !s.used(table)) return;
  xb::SelectGuard keep;
  const bool deleted = xb::rt().set.deleted;
  try {
    // The current row of the documents table takes precedence over the key remembered by
    // vytvordenndokl.
    if (xb::Cursor* dk = s.cursor(pdoklady); dk && !dk->eof() && dk->hasField("pdoklad"))
      caktpdoklad = xb::alltrim(dk->get("pdoklad").str());
    xb::Cursor& j = s.need(table);
    xb::Cursor& d = s.need(xdennik);
    auto tags = j.orderNames();
    const bool byTag =
        std::any_of(tags.begin(), tags.end(), [](const std::string& t) { return xb::lower(t) == "primkey"; });
    if (byTag) j.setOrder("primkey");
    // Mode 5 buffers the whole table, so the changes to several rows wait together for the set
    // save.
    if (j.buffering() != 5) j.setBuffering(5);
    // Deleted rows must be visible during the loop; otherwise a row deleted in the work cursor
    // would be skipped and its journal row would remain.
    xb::rt().set.deleted = false;
    int64_t next = 0;
    for (d.goTop(); !d.eof(); d.skip(1)) {
      const double key = fieldNum(d, "primkey");
      if (key != 0) {
        bool found = false;
        if (byTag) {
          found = j.seek(Value::integer(int64_t(key)));
        } else {
          for (j.goTop(); !j.eof(); j.skip(1))
            if (fieldNum(j, "primkey") == key) {
              found = true;
              break;
            }
        }
        if (!found) continue;  // the journal no longer holds it
        if (d.deleted())
          j.deleteCurrent();
        else
          copyByName(d, j, {"primkey"});
      } else {
        // A row that was added and deleted before any save has no counterpart in the journal, so
        // there is nothing to do.
        if (d.deleted()) continue;
        if (next == 0) {
          // The table is asked for a key only for the first new row; the following ones count on
          // from it, for example 58000417, 58000418, 58000419.
          Value k = zistiprimarnykluc(table);
          // When no key can be had, the row is left out. `next` stays 0, so the following new row
          // asks again.
          if (!k.isNumeric()) continue;
          next = int64_t(k.toDouble());
        } else {
          ++next;
        }
        j.appendBlank();
        copyByName(d, j, {"primkey", "pdoklad"});
        j.replace({{"primkey", Value::integer(next)}, {"pdoklad", Value::character(caktpdoklad)}});
      }
    }
  } catch (const xb::Error& e) {
    reportError(e, "ulozpdennik");
  }
  // The setting is shared by the whole program, so it is put back after a reported error as well.
  xb::rt().set.deleted = deleted;
  // The table joins the set that ulozsada saves, once only: "pdodfakt" becomes "pdodfakt,pdennik",
  // and a second call leaves the list as it is.
  if (!listHolds(czoznamdbf, table)) czoznamdbf = xb::alltrim(czoznamdbf).empty() ? table : czoznamdbf + "," + table;
}

// Each prescription row becomes a debit and credit pair, or, with `lsumvydaj`, a document of
// several rows becomes one total and its single counter-rows. `predpis` must be open and hold the
// rows of one document together, since a change of `pdoklad` is what starts a new document row.
bool data::vytvordenine() {
  auto& s = xb::session();
  xb::SelectGuard keep;
  if (!s.used("predpis")) {
    xb::messageBox("Chýba tabuľka predpisov !");
    return false;
  }
  const std::string jt = xb::alltrim(pdennik), dt = xb::alltrim(pdoklady);
  const bool stock = xb::upper(jt).rfind("S_DENNIK", 0) == 0;
  bool opened = opendbf(Value::character(jt), Value::number(0)) && opendbf(Value::character(dt), Value::number(0));
  if (opened && stock) opened = opendbf(Value::character("skl_dokl"), Value::number(0));
  if (!opened) {
    // The prescriptions are closed on this path, so the caller has to open them again before
    // another try.
    s.closeAlias("predpis");
    return false;
  }
  auto h = host_.lock() ? host_.lock() : xb::forms().active();
  auto progress = [&](const char* n, double v) {
    // Progress is only for display, so a host that refuses the value does not stop the posting.
    if (h && h->hasProperty(n)) try {
        h->set(n, Value::number(v));
      } catch (const xb::Error&) {
      }
  };
  xb::Cursor& p = s.need("predpis");
  xb::Cursor& j = s.need(jt);
  xb::Cursor& dk = s.need(dt);
  bool ok = true;
  try {
    progress("nteplomer", 0);
    progress("nteplomercelkom", double(p.reccount()));
    // The start value is a control character that a document key does not hold, so the first row
    // opens a document even when its `pdoklad` is blank.
    std::string prev = std::string("\x01", 1);
    int64_t key = 0;
    auto journalRow = [&](const std::string& ucet, const std::string& suv, double md, double dal,
                          const std::string* nazov) {
      j.appendBlank();
      // The skipped columns are set explicitly below. A row without `nazov` therefore keeps it
      // blank instead of taking the text of the prescription.
      copyByName(p, j, {"primkey", "ucet", "suv_ucet", "ma_dat", "dal", "nazov", "suma"});
      std::vector<std::pair<std::string, Value>> v = {{"ucet", Value::character(ucet)},
                                                      {"suv_ucet", Value::character(suv)},
                                                      {"ma_dat", money(md)},
                                                      {"dal", money(dal)}};
      if (nazov) v.push_back({"nazov", Value::character(*nazov)});
      if (j.hasField("primkey")) {
        // One query supplies the first key and the rest count up. If it fails, the row goes in
        // without a key and the next row asks again.
        if (key == 0) {
          Value k = zistiprimarnykluc(jt);
          key = k.isNumeric() ? int64_t(k.toDouble()) : 0;
        } else {
          ++key;
        }
        if (key) v.push_back({"primkey", Value::integer(key)});
      }
      j.replace(v);
    };
    p.goTop();
    uint32_t n = 0;
    while (!p.eof()) {
      progress("nteplomer", double(++n));
      const std::string doc = xb::alltrim(fieldText(p, "pdoklad"));
      std::string typ = "IDIM";
      if (stock) {
        // For stock journals the movement letter sets the document type; an unknown letter falls
        // back to the type in the prescription.
        const std::string pv = xb::upper(xb::alltrim(fieldText(p, "pr_vyd")));
        typ = pv == "P"   ? "IDSP"
              : pv == "V" ? "IDSV"
              : pv == "R" ? "IDSR"
              : pv == "H" ? "IDIM"
                          : fieldText(p, "typobratu");
        xb::Cursor& sd = s.need("skl_dokl");
        for (sd.goTop(); !sd.eof(); sd.skip(1))
          if (xb::alltrim(fieldText(sd, "id_dl")) == doc) {
            // The first stock document whose `id_dl` matches is marked as posted. The mark waits
            // in the buffer of `skl_dokl` and is stored or reverted at the end with the other
            // tables.
            sd.replace("zauct", Value::logical(true));
            break;
          }
      }
      if (doc != prev) {
        dk.appendBlank();
        copyByName(p, dk, {"typobratu"});
        if (dk.hasField("typobratu")) dk.replace("typobratu", Value::character(typ));
        prev = doc;
      }
      const double suma = fieldNum(p, "suma");
      double amount = suma;
      if (lsumvydaj) {
        // the rows of one document are consecutive
        const uint32_t here = p.recno();
        // The sum runs from the current row to the document's last one, and the position is then
        // restored because the rows are still to be posted.
        amount = 0;
        for (; !p.eof() && xb::alltrim(fieldText(p, "pdoklad")) == doc; p.skip(1)) amount += fieldNum(p, "suma");
        p.go(here);
      }
      const std::string ucet = xb::alltrim(fieldText(p, "ucet")), suv = xb::alltrim(fieldText(p, "suv_ucet"));
      // A total equal to the first row's amount, as in a document of one row, is posted as a plain
      // pair. Rows of 30 and 70 give a total of 100, so one row of 100 and two single rows follow.
      if (lsumvydaj && xb::roundHalfAway(amount, 2) != xb::roundHalfAway(suma, 2)) {
        if (typ == "IDSP") {
          const std::string t = "Príjem do skladu";
          journalRow(ucet, suv, amount, 0, &t);
        } else if (typ == "IDSV") {
          const std::string t = "Výdaj zo skladu";
          journalRow(suv, ucet, 0, amount, &t);
        } else {
          journalRow(ucet, suv, 0, amount, nullptr);
        }
        // This loop moves past all rows of the document, which is why the `continue` after it does
        // not skip a row itself.
        for (; !p.eof() && xb::alltrim(fieldText(p, "pdoklad")) == doc; p.skip(1)) {
          const std::string u = xb::alltrim(fieldText(p, "ucet")), sv = xb::alltrim(fieldText(p, "suv_ucet"));
          if (typ == "IDSP")
            journalRow(sv, u, 0, fieldNum(p, "suma"), nullptr);
          else
            journalRow(u, sv, fieldNum(p, "suma"), 0, nullptr);
        }
        continue;
      }
      // The same amount is written with the accounts exchanged, so each prescription balances on
      // its own.
      journalRow(ucet, suv, amount, 0, nullptr);
      journalRow(suv, ucet, 0, amount, nullptr);
      p.skip(1);
    }
  } catch (const xb::Error& e) {
    reportError(e, "vytvordenine");
    ok = false;
  }
  // stored at once: journal, documents (and the stock documents' marks)
  std::vector<xb::Cursor*> tables = {&j, &dk};
  if (stock) tables.push_back(s.cursor("skl_dokl"));
  for (xb::Cursor* c : tables) {
    // A table without buffering has already written its rows, so there is nothing left to update
    // or revert.
    if (!c || c->buffering() <= 1) continue;
    // After an error in the posting or in an earlier table, the remaining ones are reverted
    // instead of stored.
    if (!ok) {
      c->tableRevert(true);
      continue;
    }
    if (!c->tableUpdate(1, true)) {
      const xb::Error* e = c->lastUpdateError();
      // If the cursor reports no error of its own, one is made up from the alias so that the
      // failure still reaches the handler.
      reportError(e ? *e : xb::Error(1526, c->alias()), "vytvordenine");
      c->tableRevert(true);
      ok = false;
    }
  }
  return ok;
}

// The key is that of the current row of `doklady`. If the invoice book cannot be opened, an
// `xfakt` cursor from an earlier call stays as it was.
void data::vytvorfadokl(const std::string& vstup) {
  auto& s = xb::session();
  xb::SelectGuard keep;
  try {
    if (xb::alltrim(xfakt).empty()) xfakt = xb::uniqueName();
    std::string key;
    if (xb::Cursor* dk = s.cursor("doklady"); dk && !dk->eof() && dk->hasField("pdoklad"))
      key = xb::alltrim(dk->get("pdoklad").str());
    const std::string book = xb::upper(xb::alltrim(vstup)) == "DOD" ? "pdodfakt" : "podbfakt";
    if (!openDocRows(book, key)) return;
    xb::Cursor& b = s.need(book);
    // The current row is tried first, which saves the search when the book already stands on the
    // right invoice.
    bool found = !b.eof() && xb::alltrim(fieldText(b, "pdoklad")) == key;
    if (!found)
      for (b.goTop(); !b.eof(); b.skip(1))
        if (!b.deleted() && xb::alltrim(fieldText(b, "pdoklad")) == key) {
          found = true;
          break;
        }
    freshCursor(xfakt, b.fields());
    xb::Cursor& x = s.need(xfakt);
    // The copy always has one row. If the document has no invoice it stays blank, and vytvordennik
    // then finds zero retentions in it.
    x.appendBlank();
    if (found) copyByName(b, x);
  } catch (const xb::Error& e) {
    reportError(e, "vytvorfadokl");
  }
}

namespace {
// Sums over the selected table and puts its position back. A table that stood at its end stays
// there, since the loop finishes at the end anyway. Without a table or the column the answer is 0.
double sumOf(const char* field) {
  xb::Cursor* c = xb::session().current();
  if (!c || !c->hasField(field)) return 0;
  const int64_t at = c->recnoShown();
  const bool atEnd = c->eof();
  double sum = 0;
  try {
    // An error on the way ends the loop, and the rows added so far make up the result.
    for (c->goTop(); !c->eof(); c->skip(1)) sum += c->get(field).toDouble();
    if (!atEnd) c->goShown(at);
  } catch (const xb::Error&) {
  }
  return xb::roundHalfAway(sum, 2);
}
}  // namespace

double data::summadat() { return sumOf("ma_dat"); }
double data::sumdal() { return sumOf("dal"); }

}  // namespace trav
