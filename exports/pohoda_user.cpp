// The Pohoda user-export layout of one issued invoice (`of_pohoda.xml`), as
// Pohoda's own user export writes it. Layout in FORMAT.md.
#include <vector>

#include "exports/connector_support.h"
#include "exports/importwriter.h"
#include "exports/pohoda.h"
#include "exports/xml_text.h"
#include "frame/opendbf.h"
#include "xbase/data/session.h"
#include "xbase/data/view_cursor.h"
#include "xbase/text/codepage.h"
#include "xbase/text/dates.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"
#include "xbase/vars/vars.h"

namespace trav::exports {

using namespace detail;
using xb::Value;

namespace {

// The schema files of the 51 namespaces of the header and the summary, in
// the order Pohoda writes them.
const std::pair<const char*, const char*> kUserNamespaces[] = {
    {"rsp", "response.xsd"},        {"rdc", "documentresponse.xsd"}, {"typ", "type.xsd"},
    {"lst", "list.xsd"},            {"lStk", "list_stock.xsd"},      {"lAdb", "list_addBook.xsd"},
    {"lCen", "list_centre.xsd"},    {"lAcv", "list_activity.xsd"},   {"acu", "accountingunit.xsd"},
    {"vch", "voucher.xsd"},         {"int", "intDoc.xsd"},           {"stk", "stock.xsd"},
    {"ord", "order.xsd"},           {"ofr", "offer.xsd"},            {"enq", "enquiry.xsd"},
    {"vyd", "vydejka.xsd"},         {"pri", "prijemka.xsd"},         {"bal", "balance.xsd"},
    {"pre", "prevodka.xsd"},        {"vyr", "vyroba.xsd"},           {"pro", "prodejka.xsd"},
    {"con", "contract.xsd"},        {"adb", "addressbook.xsd"},      {"prm", "parameter.xsd"},
    {"lCon", "list_contract.xsd"},  {"ctg", "category.xsd"},         {"ipm", "intParam.xsd"},
    {"str", "storage.xsd"},         {"idp", "individualPrice.xsd"},  {"sup", "supplier.xsd"},
    {"prn", "print.xsd"},           {"sEET", "sendEET.xsd"},         {"act", "accountancy.xsd"},
    {"bnk", "bank.xsd"},            {"sto", "store.xsd"},            {"grs", "groupStocks.xsd"},
    {"acp", "actionPrice.xsd"},     {"csh", "cashRegister.xsd"},     {"bka", "bankAccount.xsd"},
    {"ilt", "inventoryLists.xsd"},  {"nms", "numericalSeries.xsd"},  {"pay", "payment.xsd"},
    {"mKasa", "mKasa.xsd"},         {"gdp", "GDPR.xsd"},             {"est", "establishment.xsd"},
    {"cen", "centre.xsd"},          {"acv", "activity.xsd"},         {"afp", "accountingFormOfPayment.xsd"},
    {"vat", "classificationVAT.xsd"}, {"ftr", "filter.xsd"},         {"asv", "accountingSalesVouchers.xsd"},
};
// Stops the build when an entry is added to or dropped from the table without this count being
// changed too. namespaces() walks the whole array, so a lost entry would otherwise only show as a
// prefix left undeclared in the written file.
static_assert(std::size(kUserNamespaces) == 51);

// Each entry is written with a leading blank, so the result can be put straight after an element
// name. The first entry gives a blank, then xmlns:rsp= and, in quotes, kPohodaNs followed by
// response.xsd.
std::string namespaces() {
  std::string s;
  for (auto [prefix, file] : kUserNamespaces) s += std::string(" xmlns:") + prefix + "=\"" + kPohodaNs + file + "\"";
  return s;
}

// A text setting as the variable holds it, blanks kept; "" when missing.
std::string rawSetting(std::string_view name) {
  // The type is asked first, so a variable that is missing or holds a number or date gives an
  // empty string and str() is only called on text.
  auto& v = xb::vars();
  return v.type(name) == 'C' ? v.get(name).str() : std::string();
}

// The first row of `c` whose trimmed `field` equals `key` becomes current;
// false (at the end) when there is none.
bool najdi(xb::Cursor* c, std::string_view field, const std::string& key) {
  // Accepts a null cursor, so callers can pass on what otvor returned without a test of their own.
  // A table without the key field counts as not found.
  if (!c || !c->hasField(field)) return false;
  // Walks the table from the top and needs no index. On a match the row stays current, and the
  // caller reads its other fields from the same cursor. The field is trimmed here but the key is
  // not, so the key must arrive trimmed; an empty key matches the first row whose field is blank.
  for (c->goTop(); !c->eof(); c->skip())
    if (xb::alltrim(fieldText(*c, field)) == key) return true;
  return false;
}

// Gives nullptr when opendbf reports failure. vytvorOfaktury then goes on without that table, and
// the fields it would have filled keep what they had.
xb::Cursor* otvor(const char* name) {
  xb::SelectGuard keep;
  if (!opendbf(Value::character(name))) return nullptr;
  return xb::session().cursor(name);
}

// The accounting module's view of issued invoices, from the container UCTY.
xb::Cursor* otvorOdbFakt() {
  xb::SelectGuard keep;
  if (!opendbf(Value::character("odb_fakt"), Value(), Value(), Value::character("ucty"))) return nullptr;
  return xb::session().cursor("odb_fakt");
}

// `_ofaktury` of one row: the last issued invoice with its partner, VAT book
// and document values. Fields the tables lack stay empty.
void vytvorOfaktury() {
  using xb::dbf::field;
  auto& s = xb::session();
  // The field names matter beyond this cursor: they select what is copied from the view below, and
  // export_ofpohoda2 reads the row by the same names. A field renamed here silently becomes an
  // empty element or a zero amount there.
  xb::Cursor& c = s.createCursor(
      "_ofaktury",
      {field("pdoklad", 'C', 14),   field("faktura", 'C', 14),   field("vsymbol", 'C', 14),   field("dat_vyst", 'D', 8),
       field("dat_splat", 'D', 8),  field("datumzdpln", 'D', 8), field("datum", 'D', 8),      field("ucet", 'C', 6),
       field("nazov", 'C', 40),     field("cena", 'N', 10, 2),   field("devizy", 'N', 10, 3), field("partner", 'C', 6),
       field("pnazov", 'C', 40),    field("pmesto", 'C', 40),    field("padresa", 'C', 40),   field("ppsc", 'C', 6),
       field("pdrc", 'C', 14),      field("pstat", 'C', 2),      field("vsumos", 'N', 10, 2), field("vsum23t", 'N', 10, 2),
       field("vdan23t", 'N', 10, 2), field("vsum5t", 'N', 10, 2), field("vdan5t", 'N', 10, 2)});
  // The row is added before any table is opened, because replace needs a current row. It also
  // means that an invoice with blank fields is still there to export when the view has no rows.
  c.appendBlank();
  xb::Cursor* o = otvorOdbFakt();
  // a view left open by an earlier call holds that call's rows
  if (auto* v = dynamic_cast<xb::ViewCursor*>(o)) v->requery();
  xb::Cursor* pdph = otvor("pdph");
  xb::Cursor* partner = otvor("partner");
  xb::Cursor* doklady = otvor("doklady");
  // The error is caught for one field at a time, so a value that does not fit leaves the remaining
  // fields of the row to be copied.
  auto put = [&](std::string_view name, const Value& v) {
    try {
      c.replace(name, v);
    } catch (const xb::Error&) {
      // a value of another type than the layout's stays empty
    }
  };
  // The view may be null when it could not be opened, and at the end when it has no rows; both
  // cases skip the copy. The invoice taken is the bottom row in the order the view has at that
  // moment.
  if (o) {
    o->goBottom();
    if (!o->eof())
      for (const auto& f : c.fields())
        if (o->hasField(f.name)) put(f.name, o->get(f.name));
  }
  // Set after the copy from the view, so it replaces any account the view supplied.
  put("ucet", Value::character("601"));
  // Both keys are read from the new row, so this must stay below the copy from the view. Trimming
  // them makes them comparable with the trimmed fields in najdi.
  const std::string cislo = xb::alltrim(fieldText(c, "partner")), pdoklad = xb::alltrim(fieldText(c, "pdoklad"));
  // The partner table uses other field names than the cursor, hence the pairs of target and
  // source. Its values replace those copied from the view; the street, postcode and country are
  // not in the list and stay as the view gave them.
  if (najdi(partner, "partner", cislo)) {
    for (auto [to, from] : {std::pair{"pnazov", "nazov"}, std::pair{"pmesto", "mesto"}, std::pair{"pdrc", "drc"}})
      if (partner->hasField(from)) put(to, partner->get(from));
  }
  // The VAT book has the last word on these four amounts. Without a row for the document, the
  // amounts copied from the view remain.
  if (najdi(pdph, "pdoklad", pdoklad))
    for (const char* n : {"vsum5t", "vdan5t", "vsum23t", "vdan23t"})
      if (pdph->hasField(n)) put(n, pdph->get(n));
  // najdi comes first in the condition because it also answers false for a null cursor; only then
  // is doklady dereferenced.
  if (najdi(doklady, "pdoklad", pdoklad) && doklady->hasField("datumzdpln")) put("datumzdpln", doklady->get("datumzdpln"));
}

}  // namespace

// The whole document is put together in memory and written in one call at the end, so an error
// while reading the invoice leaves the target file alone. All values come from the current row of
// the cursor, from public variables and from two properties of the object.
bool pohoda::export_ofpohoda2() {
  auto& s = xb::session();
  // A cursor built here is closed again at the end, so that the next call
  // takes the then last invoice; a caller's cursor stays open.
  struct CloseBuilt {
    bool on = false;
    // Runs on every way out of the method, the error path included. The object is declared outside
    // the try block, so the cursor is still open while the message is shown and is closed on
    // return.
    ~CloseBuilt() {
      if (on) xb::session().closeAlias("_ofaktury");
    }
  } closeBuilt;
  try {
    if (!s.cursor("_ofaktury")) {
      // Raised before the cursor is built, so that a cursor left half filled by an error in
      // vytvorOfaktury is closed too.
      closeBuilt.on = true;
      vytvorOfaktury();
    }
    // The record pointer is not moved: with a caller's cursor, the row it stands on is the one
    // exported, and the caller has to position it first.
    xb::Cursor& c = s.need("_ofaktury");
    // Table text is escaped here, before it reaches doc.el. A new element with free text has to go
    // through this helper or through set, or an ampersand in a company name would break the XML.
    auto t = [&](std::string_view f) { return xmlEscape(fieldText(c, f)); };
    // Gives a number instead of text so that the summary can add amounts before they are
    // formatted. A missing field, no current row or a value that is not numeric counts as 0.
    auto num = [&](std::string_view f) {
      if (!c.hasField(f) || c.eof()) return 0.0;
      Value v = c.get(f);
      return v.isNumeric() ? v.toDouble() : 0.0;
    };
    auto a = [&](std::string_view f) { return amount2(num(f)); };
    // Takes both date and date-time fields, the latter reduced to its day by ttod. Anything else
    // gives an empty element rather than an error.
    auto day = [&](std::string_view f) {
      if (!c.hasField(f) || c.eof()) return std::string();
      Value v = c.get(f);
      if (v.kind() == xb::Kind::Date) return writeDate(v.julian());
      if (v.kind() == xb::Kind::DateTime) return writeDate(xb::ttod(v.dtMs()));
      return std::string();
    };
    auto set = [](std::string_view n) { return xmlEscape(rawSetting(n)); };
    Doc doc;
    // Built once and used twice, since the header and the summary each declare the full set on
    // their own element.
    const std::string ns = namespaces();
    // The encoding named here must agree with the code page in the writeBeside call at the end;
    // change both together.
    doc.line(0, "<?xml version=\"1.0\" encoding=\"Windows-1250\"?>");
    // The second argument of xmlEscape is true because these values stand inside double quotes,
    // where a quote in the setting would end the attribute early.
    doc.line(0, "<dat:dataPack version=\"2.0\" id=\"Usr01\" ico=\"" + xmlEscape(rawSetting("f_ico"), true) + "\" key=\"" +
                    xmlEscape(cidexport, true) +
                    "\" programVersion=\"12411.3 SQL (20.5.2020)\" application=\"Transformace\" note=\"Uživatelský "
                    "export\" xmlns:dat=\"" + kPohodaNs + "data.xsd\">");
    doc.line(1, "<dat:dataPackItem version=\"2.0\" id=\"Usr01 (001)\">");
    doc.line(2, std::string("<inv:invoice version=\"2.0\" xmlns:inv=\"") + kPohodaNs + "invoice.xsd\">");
    doc.line(3, "<inv:invoiceHeader" + ns + ">");
    doc.el(4, "inv:invoiceType", "issuedInvoice");
    doc.line(4, "<inv:number>");
    doc.el(5, "typ:numberRequested", t("faktura"));
    doc.line(4, "</inv:number>");
    doc.el(4, "inv:symVar", t("vsymbol"));
    doc.el(4, "inv:date", day("dat_vyst"));
    doc.el(4, "inv:dateTax", day("datumzdpln"));
    doc.el(4, "inv:dateAccounting", day("datum"));
    doc.el(4, "inv:dateDue", day("dat_splat"));
    doc.line(4, "<inv:accounting>");
    doc.el(5, "typ:ids", t("ucet"));
    doc.line(4, "</inv:accounting>");
    doc.line(4, "<inv:classificationVAT>");
    doc.el(5, "typ:ids", "UN");
    doc.el(5, "typ:classificationVATType", "nonSubsume");
    doc.line(4, "</inv:classificationVAT>");
    doc.el(4, "inv:text", t("nazov"));
    doc.line(4, "<inv:partnerIdentity>");
    doc.line(5, "<typ:address>");
    doc.el(6, "typ:company", t("pnazov"));
    doc.el(6, "typ:city", t("pmesto"));
    doc.el(6, "typ:street", t("padresa"));
    doc.el(6, "typ:zip", t("ppsc"));
    doc.el(6, "typ:dic", t("pdrc"));
    doc.line(6, "<typ:country>");
    doc.el(7, "typ:ids", t("pstat"));
    doc.line(6, "</typ:country>");
    doc.line(5, "</typ:address>");
    doc.line(5, "<typ:shipToAddress>");
    for (const char* tag : {"typ:company", "typ:city", "typ:street"}) doc.el(6, tag, "");
    doc.line(5, "</typ:shipToAddress>");
    doc.line(4, "</inv:partnerIdentity>");
    doc.line(4, "<inv:myIdentity>");
    doc.line(5, "<typ:address>");
    doc.el(6, "typ:company", set("f_nazov"));
    // The two parts are joined with nothing between them. A blank between the name and the surname
    // text has to be part of one of the settings, which is why rawSetting does not trim.
    doc.el(6, "typ:surname", set("f_dopna") + xmlEscape(cpriezvisko));
    doc.el(6, "typ:name", "");
    doc.el(6, "typ:city", set("f_sidlo"));
    doc.el(6, "typ:street", set("f_ulica"));
    doc.el(6, "typ:number", set("f_cdomu"));
    doc.el(6, "typ:zip", set("f_psc"));
    doc.el(6, "typ:ico", set("f_ico"));
    doc.el(6, "typ:dic", set("f_drc"));
    doc.line(5, "</typ:address>");
    doc.line(4, "</inv:myIdentity>");
    doc.line(4, "<inv:paymentType>");
    doc.el(5, "typ:ids", "Příkazem");
    doc.el(5, "typ:paymentType", "draft");
    doc.line(4, "</inv:paymentType>");
    doc.line(4, "<inv:account>");
    doc.el(5, "typ:ids", "");
    doc.el(5, "typ:accountNo", "");
    doc.line(4, "</inv:account>");
    doc.el(4, "inv:symConst", "0308");
    doc.line(4, "<inv:liquidation>");
    doc.el(5, "typ:amountHome", a("cena"));
    doc.el(5, "typ:amountForeign", a("devizy"));
    doc.line(4, "</inv:liquidation>");
    doc.el(4, "inv:markRecord", "true");
    doc.line(3, "</inv:invoiceHeader>");
    doc.line(3, "<inv:invoiceSummary" + ns + ">");
    doc.el(4, "inv:roundingDocument", "none");
    doc.el(4, "inv:roundingVAT", "none");
    doc.el(4, "inv:typeCalculateVATInclusivePrice", "VATNewMethod");
    doc.line(4, "<inv:homeCurrency>");
    doc.el(5, "typ:priceNone", a("vsumos"));
    doc.el(5, "typ:priceLow", a("vsum5t"));
    doc.el(5, "typ:priceLowVAT", a("vdan5t"));
    // The sum is taken from the numbers and formatted once. A base of 200.00 with VAT of 10.00
    // gives 210.00; the high rate below works the same way.
    doc.el(5, "typ:priceLowSum", amount2(num("vsum5t") + num("vdan5t")));
    doc.el(5, "typ:priceHigh", a("vsum23t"));
    doc.el(5, "typ:priceHighVAT", a("vdan23t"));
    doc.el(5, "typ:priceHighSum", amount2(num("vsum23t") + num("vdan23t")));
    for (const char* tag : {"typ:price3", "typ:price3VAT", "typ:price3Sum"}) doc.el(5, tag, "0");
    doc.line(5, "<typ:round>");
    doc.el(6, "typ:priceRound", "0");
    doc.line(5, "</typ:round>");
    doc.line(4, "</inv:homeCurrency>");
    // This block is the same for every invoice. The foreign amount from devizy goes out only in
    // the liquidation element of the header.
    doc.line(4, "<inv:foreignCurrency>");
    doc.line(5, "<typ:currency>");
    doc.el(6, "typ:ids", "");
    doc.line(5, "</typ:currency>");
    doc.el(5, "typ:rate", "");
    doc.el(5, "typ:amount", "1");
    doc.el(5, "typ:priceSum", "");
    doc.line(5, "<typ:round>");
    doc.el(6, "typ:priceRound", "0");
    doc.line(5, "</typ:round>");
    doc.line(4, "</inv:foreignCurrency>");
    doc.line(3, "</inv:invoiceSummary>");
    doc.line(2, "</inv:invoice>");
    doc.line(1, "</dat:dataPackItem>");
    doc.line(0, "</dat:dataPack>");
    // The text is built as UTF-8 and converted in one step here, so the literals with accents
    // above and the table texts are treated alike.
    writeBeside("of_pohoda.xml", xb::fromUtf8(doc.out, 1250));
    return true;
  } catch (const xb::Error& e) {
    xb::messageBox(e.text(), 16, "Export OF");
    return false;
  }
}

}  // namespace trav::exports
