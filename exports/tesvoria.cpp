/*
 * Builds journal files for another accounting program from the payroll table or the stock journal.
 * Both exports fill the same cursor, `_tesvoria`, row by row, copy it to a dBASE III file and
 * close it again. The stock export then goes further: it counts the rows in the written file,
 * deletes the source rows in one transaction, and finally tries to pack the tables. That order
 * must stay, because the deletion relies on the count having matched. Exceptions from the export
 * and deletion steps go to the error handler and turn the result into false.
 */
#include "exports/tesvoria.h"

#include <filesystem>

#include "exports/fixed_support.h"
#include "frame/opendbf.h"
#include "xbase/data/commands.h"
#include "xbase/data/row.h"
#include "xbase/data/session.h"
#include "xbase/data/transaction.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/value/error.h"
#include "xbase/vars/errors.h"

namespace trav::exports {

using namespace detail;
using xb::Value;

// Publishes the properties and the two export methods under these names to callers that use the
// object by name; `vytvorcursor` is not among them.
XB_DEFINE_CLASS(tesvoria, xb::Object, b) {
  b.prop("cielsubor", &tesvoria::cielsubor).prop("zac_ob", &tesvoria::zac_ob).prop("kon_ob", &tesvoria::kon_ob);
  b.prop("cdoklad", &tesvoria::cdoklad).prop("ndokr", &tesvoria::ndokr);
  b.method("exportmzd", &tesvoria::exportmzd).method("exportskl", &tesvoria::exportskl);
}

namespace {

const char* const kAlias = "_tesvoria";

// The layout of the output file: order, names, types and widths all end up in it, so a change here
// changes what the importing program reads.
std::vector<xb::dbf::FieldDef> exportFields() {
  using xb::dbf::field;
  return {field("DRDOK", 'N', 4),     field("KODUC", 'C', 50),     field("ANAMD", 'C', 6),
          field("ANADL", 'C', 6),     field("CISDO", 'N', 10),     field("CISDD", 'N', 10),
          field("CIFAK", 'N', 10),    field("CFINT", 'N', 8),      field("EXTER", 'C', 12),
          field("STOFA", 'L', 1),     field("DRUHZ", 'N', 1),      field("DATOP", 'D', 8),
          field("DAFAK", 'D', 8),     field("DASPL", 'D', 8),      field("DAUZP", 'D', 8),
          field("STRED", 'N', 8),     field("SKDPH", 'N', 4),      field("UCHOD", 'N', 13, 2),
          field("ZAHRF", 'N', 1),     field("MENA", 'C', 3),       field("KURZ", 'N', 8, 3),
          field("CASTZ", 'N', 13, 2), field("PUCTU", 'N', 4),      field("DRUFK", 'N', 2),
          field("ROZLF", 'N', 2),     field("PENAL", 'N', 7, 2),   field("CIZAK", 'C', 16),
          field("OSTAT", 'C', 15),    field("UCAST", 'C', 20),     field("CINST", 'C', 30),
          field("CPOLOZ", 'C', 17),   field("MNOZS", 'N', 14, 3),  field("CENMJ", 'N', 13, 2)};
}

// The number that the text's leading characters form; 0 when it does not
// begin with one.
double numericValue(const std::string& s) { return xb::val(xb::ltrim(s)); }

void closeIfOpen(const char* alias) {
  auto& s = xb::session();
  if (s.used(alias)) s.closeAlias(alias);
}

// Rows of the written file, read back from disk.
uint32_t rowsOnDisk(const std::string& path) {
  auto t = xb::dbf::Table::open(path, xb::dbf::OpenMode::Shared);
  uint32_t n = 0;
  // Record numbers start at 1, and rows marked deleted do not count.
  for (uint32_t r = 1; r <= t->recordCount(); ++r)
    if (!t->read(r).deleted()) ++n;
  return n;
}

}  // namespace

// "2024-0015/A" gives "20240015": the cut to ten characters comes first, so digits further right
// are lost even when the first ten hold few.
std::string vybcislo(std::string_view text) {
  std::string head = xb::left(text, 10), out;
  for (char ch : head)
    if (ch >= '0' && ch <= '9') out += ch;
  return out;
}

void tesvoria::vytvorcursor() {
  closeIfOpen(kAlias);
  // Puts the caller's selected work area back after the cursor has been created.
  xb::SelectGuard keep;
  xb::session().createCursor(kAlias, exportFields());
}

// Exports each row of `m_denpom` without a date filter; `kon_ob` serves only as the date written
// into the rows.
bool tesvoria::exportmzd() {
  const double cisdo = xb::val(vybcislo(cdoklad));
  bool ok = false;
  try {
    vytvorcursor();
    namespace fs = std::filesystem;
    // With the error code the check does not throw; a failed check counts as a missing table.
    std::error_code ec;
    if (!fs::exists(fs::path(xb::os::defaultFolder()) / "m_denpom.dbf", ec)) {
      // This return skips the close at the end of the method, so the cursor is closed here. No
      // error is reported on this path.
      closeIfOpen(kAlias);
      return false;
    }
    xb::Cursor& src = openFirm("m_denpom", {}, 1);
    xb::Cursor& out = xb::session().need(kAlias);
    for (src.goTop(); !src.eof(); src.skip()) {
      const std::string md = xb::alltrim(textOf(src, "zakl_ucet")), dal = xb::alltrim(textOf(src, "suv_ucet1"));
      xb::Row r;
      r.set("DRDOK", Value::number(ndokr));
      r.set("KODUC", Value::character("MZDYQVARO." + md + "." + dal));
      r.set("ANAMD", Value::character(textOf(src, "zakl_ucet")));
      r.set("ANADL", Value::character(textOf(src, "suv_ucet1")));
      r.set("CISDO", Value::number(cisdo));
      // A property set to something other than a date becomes the empty date.
      r.set("DATOP", kon_ob.kind() == xb::Kind::Date ? kon_ob : Value::date(0));
      r.set("STRED", Value::number(numericValue(textOf(src, "cis_str"))));
      r.set("UCHOD", Value::number(numOf(src, "kor")));
      r.set("MENA", Value::character("SKK"));
      r.set("CIZAK", Value::character(textOf(src, "cis_zak")));
      r.set("CINST", Value::character(textOf(src, "naz_zm")));
      out.appendRow(r);
    }
    copyToDbase3(out, cielsubor);
    // Reached only after the copy has succeeded, so an exception anywhere above leaves the result
    // false.
    ok = true;
  } catch (const std::exception& ex) {
    toErrorHandler(ex);
  }
  closeIfOpen(kAlias);
  return ok;
}

bool tesvoria::exportskl() {
  auto& s = xb::session();
  uint32_t exported = 0;
  try {
    vytvorcursor();
    xb::Cursor& src = openFirm("sdennik", "SKLAD");
    xb::Cursor& out = s.need(kAlias);
    bool first = true;
    std::string last;
    // of each run of rows of one document only its first row (the total line)
    for (src.goTop(); !src.eof(); src.skip()) {
      const std::string doklad = textOf(src, "doklad");
      // Only neighbouring rows are compared, so the rows of a document must be adjacent in the
      // order opened above, or it would be exported twice. `first` lets a leading row with a blank
      // number through, which would otherwise equal the empty `last`.
      if (!first && xb::rtrim(doklad) == xb::rtrim(last)) continue;
      first = false;
      last = doklad;
      const std::string typ = textOf(src, "typobratu");
      // The prefix keeps equal document digits apart: "S-12/34" gives 1001234 for a type beginning
      // with "IDSP" and 2001234 for others.
      const std::string prefix = xb::left(xb::alltrim(typ), 4) == "IDSP" ? "100" : "200";
      const std::string md = xb::alltrim(textOf(src, "ucet")), dal = xb::alltrim(textOf(src, "suv_ucet"));
      xb::Row r;
      r.set("DRDOK", Value::number(ndokr));
      r.set("KODUC", Value::character("SKLADQVARO." + md + "." + dal));
      r.set("ANAMD", Value::character(textOf(src, "ucet")));
      r.set("ANADL", Value::character(textOf(src, "suv_ucet")));
      r.set("CISDO", Value::number(xb::val(prefix + vybcislo(doklad))));
      r.set("CIFAK", Value::number(0));
      r.set("DATOP", Value::date(dateOf(src, "datum")));
      r.set("STRED", Value::number(numericValue(textOf(src, "stredisko"))));
      r.set("UCHOD", Value::number(numOf(src, "ma_dat") + numOf(src, "dal")));
      out.appendRow(r);
      ++exported;
    }
    const std::string path = copyToDbase3(out, cielsubor);
    closeIfOpen(kAlias);
    // the journal goes only once its rows are safely in the file
    if (rowsOnDisk(path) != exported) throw xb::Error::of(1105, path);
  } catch (const std::exception& ex) {
    closeIfOpen(kAlias);
    toErrorHandler(ex);
    return false;
  }
  try {
    // One transaction covers both tables, so a failure in the second also takes back the deletion
    // in the first.
    xb::beginTransaction();
    try {
      for (const char* name : {"s_doklady", "s_dennik"}) {
        xb::Cursor& c = openFirm(name, {}, 1);
        xb::CommandScope all;
        all.kind = xb::CommandScope::All;
        xb::deleteRows(c, all);
      }
      xb::endTransaction();
    } catch (...) {
      // a failed END TRANSACTION has already rolled back
      if (xb::txnLevel() > 0) xb::rollbackTransaction();
      // Passed on to the outer handler, which reports it and returns false.
      throw;
    }
  } catch (const std::exception& ex) {
    toErrorHandler(ex);
    return false;
  }
  {
    // packing is best effort: a table another user holds keeps its rows marked
    xb::ErrorHandlerScope quiet([](const xb::Error&) {});
    // The deletion is already committed here, so a failure to pack is swallowed and the export
    // still returns true.
    try {
      xb::SelectGuard keep;
      bool packed = true;
      for (const char* name : {"s_doklady", "s_dennik"}) {
        if (!packed) break;
        // The deletion left the table open; it has to be closed before it can be reopened for
        // packing.
        closeIfOpen(name);
        packed = opendbf(Value::character(name), Value::number(1), Value::logical(true));
        if (!packed) break;
        if (xb::dbf::Table* t = s.need(name).table()) t->pack();
        closeIfOpen(name);
      }
    } catch (const std::exception&) {
    }
  }
  return true;
}

}  // namespace trav::exports
