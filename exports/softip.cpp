/*
 * Carries accounting documents both ways between the books and an accounting system's DBF files.
 * `import` reads a journal file and a VAT file, builds header, journal, VAT and invoice-book rows
 * joined by the key `pdoklad`, leaves them as DBF work tables and then stores them document by
 * document in the import database. `doexport` goes the other way: it groups the books by
 * `pdoklad`, turns each document into one row per counter entry and writes the rows through two
 * templates. The paths `czdrojdennik` and `czdrojfadph` serve both directions, so an export writes
 * the files that an import reads. Both report an exception to the error handler and answer false.
 */
#include "exports/softip.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <span>
#include <set>
#include <vector>

#include "exports/connector_support.h"
#include "exports/fixed_support.h"
#include "exports/import_db.h"
#include "exports/importwriter.h"
#include "frame/opendbf.h"
#include "xbase/data/row.h"
#include "xbase/data/session.h"
#include "xbase/data/transfer.h"
#include "xbase/dbc/database.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"
#include "xbase/vars/vars.h"

namespace trav::exports {

namespace fs = std::filesystem;
using namespace detail;
using xb::Row;
using xb::Value;
using xb::dbf::field;
using Fields = std::vector<xb::dbf::FieldDef>;

// The method is `doexport` in C++ because `export` is a reserved word there; scripts still call it
// `export`.
XB_DEFINE_CLASS(softip, xb::Object, b) {
  b.prop("czdrojdennik", &softip::czdrojdennik).prop("czdrojfadph", &softip::czdrojfadph);
  b.prop("cdoklady", &softip::cdoklady).prop("cdph", &softip::cdph).prop("codbfakt", &softip::codbfakt);
  b.prop("cdennik", &softip::cdennik).prop("zac_ob", &softip::zac_ob).prop("kon_ob", &softip::kon_ob);
  b.prop("czdrojpdph", &softip::czdrojpdph).prop("czdrojpdennik", &softip::czdrojpdennik);
  b.prop("czdrojodbfa", &softip::czdrojodbfa).prop("dd_fa", &softip::dd_fa).prop("dd_pok", &softip::dd_pok);
  b.prop("dd_den", &softip::dd_den);
  b.method("import", &softip::import).method("vytvorimpdbc", &softip::vytvorimpdbc);
  b.method("export", &softip::doexport);
}

namespace {

// ---- reading the SOFTIP files ------------------------------------------------

std::string withDbf(const std::string& path) {
  // Only a path without an extension is completed: `den` becomes `den.dbf`, while `den.txt` stays
  // as given.
  return xb::os::justExt(path).empty() ? path + ".dbf" : path;
}

// The rows of a DBF file by lower-case field name (deleted rows left out).
std::vector<Row> readRows(const std::string& path) {
  // Record numbers start at 1 and field indexes at 0, hence the two loop forms below. All rows are
  // held in memory, so callers need no open table.
  auto t = xb::dbf::Table::open(xb::os::resolve(withDbf(path)), xb::dbf::OpenMode::Shared);
  std::vector<Row> out;
  for (uint32_t r = 1; r <= t->recordCount(); ++r) {
    xb::dbf::Record rec = t->read(r);
    if (rec.deleted()) continue;
    Row row;
    for (int i = 0; i < t->fieldCount(); ++i) row.set(xb::lower(t->fields()[size_t(i)].name), rec.field(i));
    out.push_back(std::move(row));
  }
  return out;
}

// A field the import needs; error 12 names one the file lacks.
const Value& need(const Row& r, const char* name) {
  const Value* v = r.find(name);
  if (!v) throw xb::Error::of(12, name);
  return *v;
}
// A missing column is an error, but a column of another type reads as blank. `number` and `date`
// follow the same rule with 0.
std::string text(const Row& r, const char* name) {
  const Value& v = need(r, name);
  return v.isText() ? v.str() : std::string();
}
double number(const Row& r, const char* name) {
  const Value& v = need(r, name);
  return v.isNumeric() ? v.toDouble() : 0;
}
// Dates travel through the import as Julian day numbers, with 0 standing for no date.
int32_t date(const Row& r, const char* name) {
  const Value& v = need(r, name);
  return v.kind() == xb::Kind::Date ? v.julian() : 0;
}

// A whole number as its digits.
std::string digits(double n) { return std::to_string(std::llround(n)); }

// Leading and trailing blanks of `s` don't count, those of `prefix` do. An empty prefix matches
// every text, so a caller with a computed prefix must rule that out first.
bool starts(const std::string& s, const char* prefix) { return xb::left(xb::alltrim(s), xb::len(prefix)) == prefix; }

// ---- the work tables -----------------------------------------------------------

const Fields& dokladFields() {
  // `pdoklad` has the same width, 14, in all four layouts because it is what ties a document's
  // rows together. A column added to a layout also needs a value in the rows `import` builds, and
  // it joins the list of blanks used when writing to the database.
  static const Fields f = {field("pdoklad", 'C', 14),   field("doklad", 'C', 10),  field("datumzdpln", 'D', 8),
                           field("faktura", 'C', 30),   field("nazov", 'C', 40),   field("zakazka", 'C', 10),
                           field("stredisko", 'C', 10), field("partner", 'C', 10), field("dat_splat", 'D', 8),
                           field("datum", 'D', 8),      field("kodpu", 'N', 10),   field("pcbu", 'N', 10),
                           field("cbu", 'N', 16),       field("typobratu", 'C', 5)};
  return f;
}
const Fields& fakFields() {
  static const Fields f = {field("pdoklad", 'C', 14),  field("nazov", 'C', 40),    field("dat_splat", 'D', 8),
                           field("dat_zarad", 'D', 8), field("dat_vyst", 'D', 8),  field("dat_uhrady", 'D', 8),
                           field("u_doklad", 'C', 10), field("cena", 'N', 12, 2),  field("platba", 'N', 12, 2),
                           field("ucet", 'C', 6),      field("suv_ucet", 'C', 6),  field("stredisko", 'C', 10),
                           field("zakazka", 'C', 10)};
  return f;
}
const Fields& denFields() {
  static const Fields f = {field("pdoklad", 'C', 14),  field("ucet", 'C', 6),      field("suv_ucet", 'C', 6),
                           field("ma_dat", 'N', 12, 2), field("dal", 'N', 12, 2),  field("nazov", 'C', 40),
                           field("stredisko", 'C', 10), field("zakazka", 'C', 10)};
  return f;
}
const Fields& dphFields() {
  // The amounts come from `cena0`, `cena5`, `dan5`, `cena23` and `dan23` of the VAT file, in that
  // order; `vatValues` maps them back for the export.
  static const Fields f = {field("pdoklad", 'C', 14), field("vsumos", 'N', 12, 2), field("vsum5t", 'N', 12, 2),
                           field("vdan5t", 'N', 12, 2), field("vsum23t", 'N', 12, 2), field("vdan23t", 'N', 12, 2),
                           field("suma", 'N', 12, 2),  field("typ", 'C', 1),         field("datvys", 'D', 8),
                           field("datvzp", 'D', 8),    field("dic", 'C', 20)};
  return f;
}

// Writes the rows as a DBF work table in the current folder (beside and renamed).
void writeWork(const std::string& name, const Fields& fields, const std::vector<Row>& rows) {
  // The cursor is only a carrier for the copy. One left open under the same alias is closed first,
  // and it is closed again on success and on failure, so a repeated run starts clean.
  auto& s = xb::session();
  const std::string alias = "_w" + name;
  xb::SelectGuard keep;
  if (s.used(alias)) s.closeAlias(alias);
  xb::Cursor& c = s.createCursor(alias, fields);
  try {
    for (const auto& r : rows) c.appendRow(r);
    xb::TransferOptions o;
    o.scope.kind = xb::CommandScope::All;
    xb::copyTo(c, xb::os::addBs(xb::os::defaultFolder()) + name + ".dbf", o);
  } catch (...) {
    s.closeAlias(alias);
    throw;
  }
  s.closeAlias(alias);
}

// The default branch covers numeric fields, the only other type in the four layouts. A new logical
// or memo field would need its own case.
Value emptyOf(const xb::dbf::FieldDef& f) {
  switch (f.type) {
    case 'C': return Value::character("");
    case 'D': return Value::date(0);
    default: return Value::number(0);
  }
}

// One row of the journal file as `import` uses it. `key` is the document key, `md` and `dal` are
// the debit and credit accounts, and both dates are Julian day numbers.
struct Posting {
  std::string key, md, dal, txt, zak, zakdal, hsmd, hsdal;
  int32_t datum = 0, dspl = 0;
  double kcs = 0, cfak = 0, kodpu = 0, pcbu = 0, cbu = 0;
};

// The partner cursor walked for the first row that `match` accepts; blank
// when none.
template <class F>
std::string firstPartner(F match) {
  // Walks the cursor from the top on each call and leaves it on the row found, or at the end.
  // `import` may call it once per VAT row and once per header, so its cost grows with both.
  xb::Cursor* p = partnerCursor();
  if (!p) throw xb::Error::of(1, "partner");
  for (p->goTop(); !p->eof(); p->skip())
    if (match(*p)) return textOf(*p, "partner");
  return {};
}

}  // namespace

// Centre codes get a width of 3 unless the logical variable `strd` is true and the table `stredis`
// opens with a `stredisko` column; then that column's width is used. A failure is reported here,
// so a caller only has to pass on the false.
bool softip::vytvorimpdbc() {
  ImportOptions layout;
  layout.narrow = true;
  layout.strdWidth = 3;
  // The type is tested first, so `asBool` is applied only to a logical value.
  if (xb::vars().type("strd") == 'L' && xb::vars().get("strd").asBool()) {
    xb::SelectGuard keep;
    if (opendbf(Value::character("stredis"), Value::number(1))) {
      xb::Cursor& st = xb::session().need("stredis");
      if (st.hasField("stredisko")) layout.strdWidth = st.fieldWidth("stredisko");
    }
  }
  std::string why;
  // The qualifier is needed: inside the class the bare name would find this method and not the
  // free function.
  if (exports::vytvorimpdbc(importLayout(layout), {}, &why)) return true;
  toErrorHandler(xb::Error::of(1105, why));
  return false;
}

// Reads both files and builds all rows in memory before the import database is touched, so a file
// that can't be read or lacks a column stops the run with the database unchanged.
bool softip::import() {
  try {
    // The year digits come from today's date, not from the posting. In 2025 `cd` 123 gives
    // `O12325`; the same file read a year later gives other keys.
    const std::string yy = xb::right(std::to_string(xb::year(xb::today())), 2);
    auto keyOf = [&](double cd) { return "O" + digits(cd) + yy; };

    // 1-3: postings with their keys; payments get the payment part's key
    std::vector<Posting> postings;
    struct Payment {
      std::string key;
      int32_t datum;
      double kcs;
    };
    std::vector<Payment> payments;
    for (const auto& r : readRows(czdrojdennik)) {
      Posting p;
      p.md = text(r, "md");
      p.dal = text(r, "dal");
      // A row with neither account is no posting and gets no key, header or journal line.
      if (xb::alltrim(p.md).empty() && xb::alltrim(p.dal).empty()) continue;
      p.key = keyOf(number(r, "cd"));
      p.datum = date(r, "datum");
      p.kcs = number(r, "kcs");
      p.cfak = number(r, "cfak");
      p.txt = text(r, "txt");
      p.zak = text(r, "zak");
      p.zakdal = text(r, "zakdal");
      p.hsmd = text(r, "hsmd");
      p.hsdal = text(r, "hsdal");
      p.dspl = date(r, "dspl");
      p.kodpu = number(r, "kodpu");
      p.pcbu = number(r, "pcbu");
      p.cbu = number(r, "cbu");
      // A credit to account 311 is a payment and becomes a document of its own. The plain key is
      // noted before the `Z` is added, because step 7 uses it to find the invoice: for `O12325`
      // the payment document is `O12325Z`.
      if (starts(p.dal, "311")) {
        payments.push_back({p.key, p.datum, p.kcs});
        p.key += "Z";
      }
      postings.push_back(std::move(p));
    }

    // 4-5: one header per key, from the first posting of the key
    std::map<std::string, Row> headers;
    // Holds pointers into `postings`, so that vector must not grow or be reordered from here on.
    std::map<std::string, const Posting*> firstOf;
    for (const auto& p : postings) {
      if (headers.count(p.key)) continue;
      firstOf[p.key] = &p;
      std::string fa = digits(p.cfak);
      // Sets off the last two digits: 12324 becomes `123/24`. Numbers of one or two digits stay
      // whole. The export joins the parts again.
      if (xb::len(fa) >= 3) fa = xb::left(fa, xb::len(fa) - 2) + "/" + xb::right(fa, 2);
      Row h;
      h.set("pdoklad", Value::character(p.key)).set("doklad", Value::character(xb::left(p.key, 10)));
      h.set("datumzdpln", Value::date(0)).set("faktura", Value::character(fa));
      h.set("nazov", Value::character(p.txt)).set("zakazka", Value::character(p.zak));
      h.set("stredisko", Value::character(p.hsdal)).set("partner", Value::character(""));
      h.set("dat_splat", Value::date(p.dspl)).set("datum", Value::date(p.datum));
      h.set("kodpu", Value::number(p.kodpu)).set("pcbu", Value::number(p.pcbu)).set("cbu", Value::number(p.cbu));
      // A plain key is `O` and digits, so a `Z` in it can only come from the payment step above.
      h.set("typobratu", Value::character(xb::contains("Z", p.key) ? "ID01" : "OF01"));
      headers[p.key] = std::move(h);
    }

    // 6-7: receivables per key and account, and the invoice book
    struct Sum {
      std::string key, ucet, suv_ucet;
      double kcs = 0;
    };
    // Adds up the postings that debit 311, per key and full account. `suv_ucet` is overwritten
    // each time and ends as the last posting's credit account: 100 against 604 and 20 against 343
    // give one sum of 120 with 343.
    std::vector<Sum> sums;
    for (const auto& p : postings) {
      if (!starts(p.md, "311")) continue;
      auto it = std::find_if(sums.begin(), sums.end(),
                             [&](const Sum& s) { return s.key == p.key && s.ucet == xb::alltrim(p.md); });
      if (it == sums.end()) it = sums.insert(sums.end(), {p.key, xb::alltrim(p.md), {}, 0});
      it->kcs += p.kcs;
      it->suv_ucet = p.dal;
    }
    // Stable, so several 311 accounts of one document keep the order in which the file first names
    // them.
    std::stable_sort(sums.begin(), sums.end(), [](const Sum& a, const Sum& b) { return a.key < b.key; });
    std::vector<Row> fak;
    // One invoice row per sum, so a document with two 311 accounts gets two rows. `at` can't fail,
    // since each posting's key was entered in `firstOf`.
    for (const auto& s : sums) {
      const Posting& p = *firstOf.at(s.key);
      Row f;
      f.set("pdoklad", Value::character(s.key)).set("nazov", Value::character(p.txt));
      f.set("dat_splat", Value::date(p.dspl)).set("dat_zarad", Value::date(p.datum));
      f.set("dat_vyst", Value::date(p.datum)).set("dat_uhrady", Value::date(0));
      f.set("u_doklad", Value::character("")).set("cena", Value::number(s.kcs)).set("platba", Value::number(0));
      f.set("ucet", Value::character(s.ucet)).set("suv_ucet", Value::character(s.suv_ucet));
      f.set("stredisko", Value::character(p.hsdal)).set("zakazka", Value::character(p.zak));
      fak.push_back(std::move(f));
    }
    // Gives the first row of the key, or null. The pointer refers into `fak`, which is complete by
    // now and must not grow while it is in use.
    auto firstFak = [&](const std::string& key) -> Row* {
      for (auto& f : fak)
        if (f.find("pdoklad")->str() == key) return &f;
      return nullptr;
    };
    // A payment whose invoice isn't in this file changes nothing here; its own header and journal
    // lines are still made.
    for (const auto& pay : payments)
      if (Row* f = firstFak(pay.key)) {
        f->set("platba", Value::number(pay.kcs)).set("dat_uhrady", Value::date(pay.datum));
        f->set("u_doklad", Value::character(pay.key + "Z"));
      }

    // 8: journal lines, sorted by key
    std::vector<Row> den;
    // One journal line; callers fill either the debit or the credit amount and pass 0 for the
    // other.
    auto line = [&](const std::string& key, const std::string& ucet, const std::string& suv, double md, double dal,
                    const std::string& nazov, const std::string& stred, const std::string& zak) {
      Row r;
      r.set("pdoklad", Value::character(key)).set("ucet", Value::character(ucet));
      r.set("suv_ucet", Value::character(suv)).set("ma_dat", Value::number(md)).set("dal", Value::number(dal));
      r.set("nazov", Value::character(nazov)).set("stredisko", Value::character(stred));
      r.set("zakazka", Value::character(zak));
      den.push_back(std::move(r));
    };
    // Debits to 311 come as sums, then every posting gives a credit line, then each posting that
    // doesn't debit 311 gives its debit line. Each amount thus appears once per side and every
    // document balances: 100 and 20 debited to 311 give one debit of 120 and two credits.
    for (const auto& s : sums) {
      const Posting& p = *firstOf.at(s.key);
      line(s.key, s.ucet, s.suv_ucet, s.kcs, 0, p.txt, p.hsdal, p.zak);
    }
    for (const auto& p : postings) line(p.key, p.dal, p.md, 0, p.kcs, p.txt, p.hsdal, p.zakdal);
    for (const auto& p : postings)
      if (!starts(p.md, "311")) line(p.key, p.md, p.dal, p.kcs, 0, p.txt, p.hsmd, p.zak);
    // Must be stable: within a document the summed 311 lines stay ahead of the credits, and the
    // other debits come last.
    std::stable_sort(den.begin(), den.end(),
                     [](const Row& a, const Row& b) { return a.find("pdoklad")->str() < b.find("pdoklad")->str(); });

    // 9-10: the VAT book, its supply dates, issue dates and partners by VAT number
    std::vector<Row> dph;
    for (const auto& r : readRows(czdrojfadph)) {
      // Built without the `Z`, so a VAT row belongs to the invoice document and never to its
      // payment.
      const std::string key = keyOf(number(r, "cd"));
      const double c0 = number(r, "cena0"), c5 = number(r, "cena5"), d5 = number(r, "dan5"),
                   c23 = number(r, "cena23"), d23 = number(r, "dan23");
      const int32_t vys = date(r, "datvys"), vzp = date(r, "datvzp");
      const std::string dic = xb::strtran(xb::alltrim(text(r, "dic")), " ", "");
      Row v;
      v.set("pdoklad", Value::character(key)).set("vsumos", Value::number(c0)).set("vsum5t", Value::number(c5));
      v.set("vdan5t", Value::number(d5)).set("vsum23t", Value::number(c23)).set("vdan23t", Value::number(d23));
      // The total is all bases and taxes together: 10 + 100 + 5 + 200 + 46 gives 361.
      v.set("suma", Value::number(c0 + c5 + d5 + c23 + d23)).set("typ", Value::character("Y"));
      v.set("datvys", Value::date(vys)).set("datvzp", Value::date(vzp)).set("dic", Value::character(dic));
      dph.push_back(std::move(v));
      std::string partner;
      // Numbers of 8 characters or fewer, blanks removed, are not searched. This also keeps out an
      // empty number, which would match the first partner.
      if (xb::len(dic) > 8)
        partner = firstPartner([&](const xb::Cursor& p) { return starts(textOf(p, "drc"), dic.c_str()); });
      // The invoice header takes the result even when blank, which leaves it for step 11. The
      // payment header is touched only when a partner was found. A VAT row without a header still
      // stays in `dph`.
      if (auto h = headers.find(key); h != headers.end()) {
        h->second.set("datumzdpln", Value::date(vzp)).set("partner", Value::character(partner));
        if (!xb::alltrim(partner).empty())
          if (auto z = headers.find(key + "Z"); z != headers.end()) z->second.set("partner", Value::character(partner));
      }
      // Replaces the posting date set in step 7, in the first invoice row of the key only.
      if (Row* f = firstFak(key)) f->set("dat_vyst", Value::date(vys));
    }

    // 11: headers still without a partner, by bank account and bank code
    for (auto& [key, h] : headers) {
      if (!xb::alltrim(h.find("partner")->str()).empty()) continue;
      const double pcbu = h.find("pcbu")->toDouble(), cbu = h.find("cbu")->toDouble();
      const double kodpu = h.find("kodpu")->toDouble();
      // Written the way partner accounts are compared: prefix 19 and number 1234567 give
      // `19-1234567`, no prefix gives `1234567`. The bank codes are compared as numbers, so `0200`
      // equals 200, and both conditions must hold.
      const std::string ucet = pcbu > 0 ? digits(pcbu) + "-" + digits(cbu) : digits(cbu);
      h.set("partner", Value::character(firstPartner([&](const xb::Cursor& p) {
              return starts(textOf(p, "ucet"), ucet.c_str()) && xb::val(xb::alltrim(textOf(p, "kod_banky"))) == kodpu;
            })));
    }

    std::vector<Row> dokl;
    for (auto& [key, h] : headers) dokl.push_back(h);
    // Written before the database step, so the work tables are there to inspect even when that
    // step fails.
    writeWork("origdokl", dokladFields(), dokl);
    writeWork("origfak", fakFields(), fak);
    writeWork("origden", denFields(), den);
    writeWork("origdph", dphFields(), dph);

    // 12: into IMPORT.DBC, one transaction per document
    std::error_code ec;
    // The database is created only when the default folder has none; otherwise the documents go
    // into the existing one. A check that itself fails counts as missing. `vytvorimpdbc` has
    // already reported its error, so false is enough.
    if (!fs::exists(fs::path(xb::os::defaultFolder()) / kImportDbc, ec) && !vytvorimpdbc()) return false;
    for (const char* t : {"i_doklady", "i_dennik", "i_dph", "i_odbfakt"})
      if (!otvorimport(t)) throw xb::Error::of(1, t);
    // every row sets every name, so no value of one row reaches the next
    std::vector<std::pair<std::string, Value>> blank;
    // The union of the four layouts. Names that occur in several, such as `ucet`, have the same
    // type in each, so repeating them does no harm.
    for (const Fields* fs_ : {&dokladFields(), &fakFields(), &denFields(), &dphFields()})
      for (const auto& f : *fs_) blank.emplace_back(xb::lower(f.name), emptyOf(f));
    // Keys are gathered from all four sets, so a VAT row without a header is still written. The
    // set also fixes the order of the documents.
    std::set<std::string> keys;
    for (const auto* rows : {&dokl, &den, &dph, &fak})
      for (const auto& r : *rows) keys.insert(r.find("pdoklad")->str());
    davka batch;
    importwriter w;
    // Each document goes through `zacni`, its rows and `hotovo`: header first, then journal, VAT
    // and invoice rows. After a failed row `ok` stays false, the remaining rows are passed over,
    // `hotovo` isn't called and the exception ends the import at this document.
    for (const auto& key : keys) {
      w.zacni();
      bool ok = true;
      for (auto [rows, table] : {std::pair{&dokl, "i_doklady"}, std::pair{&den, "i_dennik"},
                                 std::pair{&dph, "i_dph"}, std::pair{&fak, "i_odbfakt"}})
        for (const auto& r : *rows) {
          if (!ok || r.find("pdoklad")->str() != key) continue;
          // Blanks first, then the row's own values; in the other order the blanks would wipe
          // them.
          for (const auto& [n, v] : blank) w.set(n, v);
          for (const auto& [n, v] : r.items()) w.set(n, v);
          ok = w.zapis(table);
        }
      if (!ok || !w.hotovo()) throw xb::Error::of(1105, "IMPORT.DBC: " + key);
      batch.hotovy();
    }
    if (!batch.koniec()) throw xb::Error::of(1105, "IMPORT.DBC");
    return true;
  } catch (const std::exception& ex) {
    toErrorHandler(ex);
    return false;
  }
}

namespace {

// ---- the export ------------------------------------------------------------------

// The current row by lower-case field name.
Row rowOf(const xb::Cursor& c) {
  // A copy of the values, which stays valid after the cursor moves on.
  Row r;
  for (int i = 0; i < c.fieldCount(); ++i) r.set(xb::lower(c.fields()[size_t(i)].name), c.get(i));
  return r;
}

// Unlike `text`, `number` and `date` above, these three read a missing column as blank or 0,
// because the export asks rows that are still being filled.
std::string rtext(const Row& r, const char* name) {
  const Value* v = r.find(name);
  return v && v->isText() ? v->str() : std::string();
}
double rnum(const Row& r, const char* name) {
  const Value* v = r.find(name);
  return v && v->isNumeric() ? v->toDouble() : 0;
}
int32_t rdate(const Row& r, const char* name) {
  const Value* v = r.find(name);
  return v && v->kind() == xb::Kind::Date ? v->julian() : 0;
}

// The rows of a table or view grouped by trimmed `pdoklad`, each group in the
// table's order.
std::map<std::string, std::vector<Row>> byDoklad(xb::Cursor& c) {
  // Rows without a `pdoklad` gather under the empty key. The result doesn't depend on the cursor's
  // later position.
  std::map<std::string, std::vector<Row>> out;
  for (c.goTop(); !c.eof(); c.skip()) out[xb::alltrim(textOf(c, "pdoklad"))].push_back(rowOf(c));
  return out;
}

// A document's first journal line gives its debit account (`md`) and, when the
// document has no text, its text; the lines after it are the counter entries.
std::span<const Row> protizapisy(Row& v, const std::vector<Row>& lines) {
  // Lines on 311, 604 and 343 give `md` 311 and the counter entries 604 and 343; a single line
  // sets `md` but yields no entries. The span points into `lines`, so that vector must outlive the
  // loop over it.
  if (lines.empty()) return {};
  v.set("md", Value::character(rtext(lines.front(), "ucet")));
  if (xb::alltrim(rtext(v, "txt")).empty()) v.set("txt", Value::character(rtext(lines.front(), "nazov")));
  return std::span<const Row>(lines).subspan(1);
}

int64_t numericValue(const std::string& s) { return leadingNumber(xb::ltrim(s)); }

// A template held exclusively for the run; the rows of a family are built in
// a cursor of its structure, so the installation's file itself never changes.
struct Template {
  // Owns two aliases for its lifetime: the template under its own name and a cursor with `_` in
  // front, such as `_expsoftden`. The destructor closes both, also when an exception ends the
  // export. A template that can't be opened raises error 1705.
  std::string name, alias;
  Template(const std::string& n) : name(n), alias("_" + n) {
    xb::SelectGuard keep;
    if (!opendbf(Value::character(name), Value::number(1), Value::logical(true))) throw xb::Error::of(1705, name);
    auto& s = xb::session();
    if (s.used(alias)) s.closeAlias(alias);
    s.createCursor(alias, s.need(name).fields());
  }
  ~Template() {
    auto& s = xb::session();
    if (s.used(alias)) s.closeAlias(alias);
    if (s.used(name)) s.closeAlias(name);
  }
  void add(const Row& r) { xb::session().need(alias).appendRow(r); }
  // Copies the rows to `target` and empties the cursor.
  void copyTo(const std::string& target) {
    auto& s = xb::session();
    copyToDbase3(s.need(alias), target);
    xb::SelectGuard keep;
    // The structure is copied before the alias is closed, because it belongs to the cursor being
    // closed. The fresh cursor lets one template serve several files in turn without mixing their
    // rows.
    std::vector<xb::dbf::FieldDef> f = s.need(alias).fields();
    s.closeAlias(alias);
    s.createCursor(alias, f);
  }
};

// `found` tells an unknown code from a partner whose columns are blank.
struct Partner {
  bool found = false;
  Row row;
};

// The partner's values: VAT number, bank code, account prefix and number, and
// its name as `txt` and `text` (`withName`).
void partnerValues(Row& v, const Partner& p, bool withName, bool withText) {
  // An unknown partner leaves the row as it is, so these columns stay unset and read as blank or
  // 0.
  if (!p.found) return;
  v.set("dic", Value::character(rtext(p.row, "drc")));
  const double kod = xb::val(xb::alltrim(rtext(p.row, "kod_banky")));
  v.set("kodpu", Value::number(kod)).set("dkpu", Value::number(kod));
  const std::string ucet = xb::alltrim(rtext(p.row, "ucet"));
  // The position counts from 1: in `19-1234567` the dash is at 3, so 2 characters form the prefix
  // and the number starts at 4. Without a dash the prefix is 0 and the whole text is the number.
  const int dash = xb::at("-", ucet);
  const double pre = dash > 0 ? double(numericValue(xb::left(ucet, dash - 1))) : 0;
  const double num = double(numericValue(dash > 0 ? xb::substr(ucet, dash + 1) : ucet));
  v.set("pcbu", Value::number(pre)).set("dpcbu", Value::number(pre));
  v.set("cbu", Value::number(num)).set("dcbu", Value::number(num));
  if (withName) v.set("txt", Value::character(rtext(p.row, "nazov")));
  if (withText) v.set("text", Value::character(rtext(p.row, "nazov")));
}

void vatValues(Row& v, const Row& d) {
  v.set("cena0", Value::number(rnum(d, "vsumos"))).set("cena5", Value::number(rnum(d, "vsum5t")));
  v.set("dan5", Value::number(rnum(d, "vdan5t"))).set("cena23", Value::number(rnum(d, "vsum23t")));
  v.set("dan23", Value::number(rnum(d, "vdan23t"))).set("td", Value::character("D"));
  v.set("povpl", Value::character("T"));
}

}  // namespace

// Writes the invoice files first, then the cash files, then the file of the other stock documents.
// A failure stops the run, but files copied before it remain, so false doesn't mean that nothing
// was written.
bool softip::doexport() {
  xb::WaitOptions nowait;
  nowait.nowait = true;
  bool ok = false;
  try {
    // Both ends belong to the period. A bound that isn't a date becomes 0: a missing start sets no
    // lower limit, a missing end selects nothing. Documents without a date never match.
    const int32_t od = zac_ob.kind() == xb::Kind::Date ? zac_ob.julian() : 0;
    const int32_t po = kon_ob.kind() == xb::Kind::Date ? kon_ob.julian() : 0;
    auto inPeriod = [&](int32_t d) { return d != 0 && d >= od && d <= po; };
    xb::waitWindow("Export faktúr...", nowait);
    xb::Cursor& doklady = openFirm("doklady", "UCTY");
    // The side tables are grouped once, so that each document finds its rows by key and needs no
    // search in the tables.
    auto pdph = byDoklad(openFirm("pdph", "UCTY"));
    auto podbfakt = byDoklad(openFirm("podbfakt", "UCTY"));
    auto pdennik = byDoklad(openFirm("pdennik", "UCTY"));
    std::map<std::string, Row> partners;
    {
      xb::Cursor& p = openFirm("partner");
      // `emplace` keeps the first row when a partner code occurs twice.
      for (p.goTop(); !p.eof(); p.skip()) partners.emplace(xb::alltrim(textOf(p, "partner")), rowOf(p));
    }
    auto partnerOf = [&](const std::string& code) {
      Partner p;
      if (auto it = partners.find(xb::alltrim(code)); it != partners.end()) {
        p.found = true;
        p.row = it->second;
      }
      return p;
    };
    Template den("expsoftden"), dph("expsoftdph");
    auto C = [](const std::string& s) { return Value::character(s); };
    auto common = [&](Row& v, const Row& d) {
      v.set("datum", Value::date(rdate(d, "datum"))).set("zak", C(rtext(d, "zakazka")));
      v.set("osob", C("N")).set("vv", C("O")).set("tuzem", C("T"));
      v.set("datvzp", Value::date(rdate(d, "datumzdpln"))).set("datvys", Value::date(rdate(d, "datumzdpln")));
    };

    // invoices
    std::vector<Row> invoiceRows;
    for (doklady.goTop(); !doklady.eof(); doklady.skip()) {
      // Invoices are chosen by `datumzdpln`, the stock documents further down by `datum`.
      if (!inPeriod(dateOf(doklady, "datumzdpln")) || !starts(textOf(doklady, "typobratu"), "OF")) continue;
      const Row d = rowOf(doklady);
      const std::string key = xb::alltrim(rtext(d, "pdoklad"));
      Row v;
      // `123/24` becomes 12324, the reverse of the split made in `import`.
      const double cd = double(numericValue(xb::chrtran(rtext(d, "faktura"), "/-", "")));
      v.set("dd", Value::number(dd_fa)).set("cd", Value::number(cd)).set("cfak", Value::number(cd));
      common(v, d);
      std::string hs = xb::strtran(rtext(d, "stredisko"), " ", "");
      // Centres of 3 or 4 characters are filled with zeros to 5: `330` and `3300` both become
      // `33000`. Other lengths stay as they are.
      if (xb::len(hs) == 3 || xb::len(hs) == 4) hs = xb::padr(hs, 5, "0");
      v.set("hsdal", C(hs));
      const std::string kodm = xb::alltrim(rtext(d, "mena"));
      v.set("kodm", C(kodm));
      // Comes before `protizapisy`, which uses the journal text only when the partner gave no
      // name.
      partnerValues(v, partnerOf(rtext(d, "partner")), true, true);
      // Only the document's first VAT row counts. `tuzem` must be settled before `dph.add`, and
      // since the row is added at this point, it carries none of the due date, currency or journal
      // values set below.
      if (auto it = pdph.find(key); it != pdph.end()) {
        const Row& r = it->second.front();
        vatValues(v, r);
        if (xb::alltrim(rtext(r, "urc")) == "E" && rnum(r, "vdan5t") + rnum(r, "vdan23t") == 0)
          v.set("tuzem", C("E"));
        dph.add(v);
      }
      double celdev = 0;
      if (cd != 0)
        if (auto it = podbfakt.find(key); it != podbfakt.end()) {
          const Row& r = it->second.front();
          v.set("dspl", Value::date(rdate(r, "dat_splat"))).set("datsp", Value::date(rdate(r, "dat_splat")));
          celdev = rnum(r, "devizy");
          v.set("celdev", Value::number(celdev)).set("celsk", Value::number(rnum(r, "cena")));
        }
      // Home amount per foreign unit: 2500 for a foreign total of 100 gives 25. Without a currency
      // or a foreign total the rate is 1, which also avoids a division by zero.
      const double aktkurz = !kodm.empty() && celdev != 0 ? rnum(v, "celsk") / celdev : 1;
      v.set("aktkurz", Value::number(aktkurz));
      std::vector<Row> rows;
      double aktdev = 0;
      if (auto it = pdennik.find(key); it != pdennik.end()) {
        for (const Row& j : protizapisy(v, it->second)) {
          const double kcs = rnum(j, "dal");
          v.set("kcs", Value::number(kcs));
          if (!kodm.empty()) {
            // At a rate of 25 an amount of 1000 gives 40.00. The running total is rounded at each
            // step too, so that tiny binary remainders don't upset the exact comparison with
            // `celdev` after the loop.
            const double cm = xb::roundHalfAway(kcs / aktkurz, 2);
            aktdev = xb::roundHalfAway(aktdev + cm, 2);
            v.set("cmena", Value::number(cm)).set("aktdev", Value::number(aktdev));
          }
          if (xb::alltrim(rtext(v, "hsdal")).empty() && starts(rtext(v, "md"), "6")) v.set("hsdal", C("3300"));
          const std::string dal = xb::alltrim(rtext(j, "ucet"));
          v.set("dal", C(dal.empty() ? "648310" : dal));
          // Tests the account just stored, so it has to follow the assignment of `dal`.
          if (starts(rtext(v, "dal"), "343")) v.set("hsdal", C(""));
          rows.push_back(v);
        }
      }
      // the foreign amounts of a document add up to its foreign total
      if (!kodm.empty() && celdev != 0 && !rows.empty() && aktdev != celdev) {
        // The last line takes the rounding difference: three lines of 33.33 against a total of
        // 100.00 leave 0.01, and the last becomes 33.34.
        Row& last = rows.back();
        last.set("cmena", Value::number(xb::roundHalfAway(rnum(last, "cmena") + celdev - aktdev, 2)));
      }
      for (auto& r : rows) invoiceRows.push_back(std::move(r));
    }
    for (auto& r : invoiceRows) {
      // Overrides whatever centre the document loop chose, for each line credited to an account
      // starting with 6.
      if (starts(rtext(r, "dal"), "6")) r.set("hsdal", C("33000"));
      den.add(r);
    }
    // Copying also empties both templates, so the cash documents below start without invoice rows.
    den.copyTo(czdrojodbfa);
    dph.copyTo(czdrojfadph);

    // cash documents, then the other stock documents
    xb::waitWindow("Export pokladne...", nowait);
    xb::Cursor& sdok = openFirm("s_doklady");
    auto sdph = byDoklad(openFirm("sdph", "SKLAD"));
    auto sden = byDoklad(openFirm("sdennik", "SKLAD"));
    // Two passes over the same table, cash documents first. Only the cash pass adds VAT rows, so
    // the second pass has just a journal file to write.
    for (bool cash : {true, false}) {
      if (!cash) xb::waitWindow("Export príjemiek a výdajok...", nowait);
      for (sdok.goTop(); !sdok.eof(); sdok.skip()) {
        // The comparison with `cash` keeps types starting with `PK` in the first pass and all
        // others in the second, so no document lands in both.
        if (!inPeriod(dateOf(sdok, "datum")) || starts(textOf(sdok, "typobratu"), "PK") != cash) continue;
        const Row d = rowOf(sdok);
        const std::string key = xb::alltrim(rtext(d, "pdoklad"));
        std::string doklad = xb::alltrim(rtext(d, "doklad"));
        // Shortens a long number to its first and last four characters: `2024000123` becomes
        // `20240123`.
        if (cash && xb::len(doklad) > 8) doklad = xb::left(doklad, 4) + xb::right(doklad, 4);
        Row v;
        v.set("dd", Value::number(cash ? dd_pok : dd_den)).set("cd", Value::number(double(numericValue(doklad))));
        common(v, d);
        std::string hs = xb::strtran(rtext(d, "stredisko"), " ", "");
        // Only a 3-character centre is extended here, and by one zero: `330` becomes `3300`, not
        // the five characters used for invoices.
        if (xb::len(hs) == 3) hs += "0";
        v.set("hsdal", C(hs));
        // Outside the cash pass the partner's name is left out, so `protizapisy` fills `txt` from
        // the first journal line.
        partnerValues(v, partnerOf(rtext(d, "partner")), cash, cash);
        if (cash)
          if (auto it = sdph.find(key); it != sdph.end()) {
            vatValues(v, it->second.front());
            dph.add(v);
          }
        if (auto it = sden.find(key); it != sden.end()) {
          for (const Row& j : protizapisy(v, it->second)) {
            // Cash entries count the credit side only. For the others both sides are added, so an
            // entry with 50 in `ma_dat` and 0 in `dal` gives 50.
            v.set("kcs", Value::number(cash ? rnum(j, "dal") : rnum(j, "dal") + rnum(j, "ma_dat")));
            v.set("dal", C(rtext(j, "ucet")));
            den.add(v);
          }
        }
      }
      if (cash) {
        den.copyTo(czdrojpdennik);
        dph.copyTo(czdrojpdph);
      } else {
        den.copyTo(czdrojdennik);
      }
    }
    // Reached only when all files have been copied; any exception before it leaves the answer
    // false.
    ok = true;
  } catch (const std::exception& ex) {
    toErrorHandler(ex);
  }
  if (ok) xb::waitWindow("Export bol ukončený...", nowait);
  xb::waitClear();
  return ok;
}

}  // namespace trav::exports
