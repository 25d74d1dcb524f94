// The Pohoda user-export layout of one issued invoice (`of_pohoda.xml`), as
// Pohoda's own user export writes it. Layout in FORMAT.md.
#include <vector>

#include "exports/connector_support.h"
#include "exports/importwriter.h"
#include "exports/pohoda.h"
#include "exports/xml_text.h"
#include "frame/opendbf.h"
#include "xbase/data/session.h"
#include "xbase/dbc/database.h"
#include "xbase/os/files.h"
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
static_assert(std::size(kUserNamespaces) == 51);

std::string namespaces() {
  std::string s;
  for (auto [prefix, file] : kUserNamespaces) s += std::string(" xmlns:") + prefix + "=\"" + kPohodaNs + file + "\"";
  return s;
}

// A text setting as the variable holds it, blanks kept; "" when missing.
std::string rawSetting(std::string_view name) {
  auto& v = xb::vars();
  return v.type(name) == 'C' ? v.get(name).str() : std::string();
}

// The first row of `c` whose trimmed `field` equals `key` becomes current;
// false (at the end) when there is none.
bool najdi(xb::Cursor* c, std::string_view field, const std::string& key) {
  if (!c || !c->hasField(field)) return false;
  for (c->goTop(); !c->eof(); c->skip())
    if (xb::alltrim(fieldText(*c, field)) == key) return true;
  return false;
}

xb::Cursor* otvor(const char* name) {
  xb::SelectGuard keep;
  if (!opendbf(Value::character(name))) return nullptr;
  return xb::session().cursor(name);
}

// The accounting module's view of issued invoices, from the container UCTY.
xb::Cursor* otvorOdbFakt() {
  xb::SelectGuard keep;
  auto& s = xb::session();
  if (opendbf(Value::character("odb_fakt"), Value(), Value(), Value::character("ucty"))) return s.cursor("odb_fakt");
  try {
    auto& dbs = xb::dbc::databases();
    if (!dbs.used("UCTY")) {
      auto file = xb::os::findFile("ucty", "dbc");
      if (!file) return nullptr;
      dbs.open(*file);
    }
    dbs.setCurrent("UCTY");
    xb::UseOptions o;
    o.table = "odb_fakt";
    o.alias = "odb_fakt";
    o.newArea = true;
    o.noUpdate = true;
    s.use(o);
  } catch (const xb::Error&) {
    return nullptr;
  }
  return s.cursor("odb_fakt");
}

// `_ofaktury` of one row: the last issued invoice with its partner, VAT book
// and document values. Fields the tables lack stay empty.
void vytvorOfaktury() {
  using xb::dbf::field;
  auto& s = xb::session();
  xb::Cursor& c = s.createCursor(
      "_ofaktury",
      {field("pdoklad", 'C', 14),   field("faktura", 'C', 14),   field("vsymbol", 'C', 14),   field("dat_vyst", 'D', 8),
       field("dat_splat", 'D', 8),  field("datumzdpln", 'D', 8), field("datum", 'D', 8),      field("ucet", 'C', 6),
       field("nazov", 'C', 40),     field("cena", 'N', 10, 2),   field("devizy", 'N', 10, 3), field("partner", 'C', 6),
       field("pnazov", 'C', 40),    field("pmesto", 'C', 40),    field("padresa", 'C', 40),   field("ppsc", 'C', 6),
       field("pdrc", 'C', 14),      field("pstat", 'C', 2),      field("vsumos", 'N', 10, 2), field("vsum23t", 'N', 10, 2),
       field("vdan23t", 'N', 10, 2), field("vsum5t", 'N', 10, 2), field("vdan5t", 'N', 10, 2)});
  c.appendBlank();
  xb::Cursor* o = otvorOdbFakt();
  xb::Cursor* pdph = otvor("pdph");
  xb::Cursor* partner = otvor("partner");
  xb::Cursor* doklady = otvor("doklady");
  auto put = [&](std::string_view name, const Value& v) {
    try {
      c.replace(name, v);
    } catch (const xb::Error&) {
      // a value of another type than the layout's stays empty
    }
  };
  if (o) {
    o->goBottom();
    if (!o->eof())
      for (const auto& f : c.fields())
        if (o->hasField(f.name)) put(f.name, o->get(f.name));
  }
  put("ucet", Value::character("601"));
  const std::string cislo = xb::alltrim(fieldText(c, "partner")), pdoklad = xb::alltrim(fieldText(c, "pdoklad"));
  if (najdi(partner, "partner", cislo)) {
    for (auto [to, from] : {std::pair{"pnazov", "nazov"}, std::pair{"pmesto", "mesto"}, std::pair{"pdrc", "drc"}})
      if (partner->hasField(from)) put(to, partner->get(from));
  }
  if (najdi(pdph, "pdoklad", pdoklad))
    for (const char* n : {"vsum5t", "vdan5t", "vsum23t", "vdan23t"})
      if (pdph->hasField(n)) put(n, pdph->get(n));
  if (najdi(doklady, "pdoklad", pdoklad) && doklady->hasField("datumzdpln")) put("datumzdpln", doklady->get("datumzdpln"));
}

}  // namespace

bool pohoda::export_ofpohoda2() {
  auto& s = xb::session();
  try {
    if (!s.cursor("_ofaktury")) vytvorOfaktury();
    xb::Cursor& c = s.need("_ofaktury");
    auto t = [&](std::string_view f) { return xmlEscape(fieldText(c, f)); };
    auto num = [&](std::string_view f) {
      if (!c.hasField(f) || c.eof()) return 0.0;
      Value v = c.get(f);
      return v.isNumeric() ? v.toDouble() : 0.0;
    };
    auto a = [&](std::string_view f) { return amount2(num(f)); };
    auto day = [&](std::string_view f) {
      if (!c.hasField(f) || c.eof()) return std::string();
      Value v = c.get(f);
      if (v.kind() == xb::Kind::Date) return writeDate(v.julian());
      if (v.kind() == xb::Kind::DateTime) return writeDate(xb::ttod(v.dtMs()));
      return std::string();
    };
    auto set = [](std::string_view n) { return xmlEscape(rawSetting(n)); };
    std::string out;
    auto line = [&](int depth, const std::string& l) {
      if (!out.empty()) out += "\r\n";
      out.append(size_t(depth), '\t');
      out += l;
    };
    auto el = [&](int depth, const std::string& tag, const std::string& value) {
      line(depth, "<" + tag + ">" + value + "</" + tag + ">");
    };
    const std::string ns = namespaces();
    line(0, "<?xml version=\"1.0\" encoding=\"Windows-1250\"?>");
    line(0, "<dat:dataPack version=\"2.0\" id=\"Usr01\" ico=\"" + xmlEscape(rawSetting("f_ico"), true) + "\" key=\"" +
                xmlEscape(cidexport, true) +
                "\" programVersion=\"12411.3 SQL (20.5.2020)\" application=\"Transformace\" note=\"Uživatelský "
                "export\" xmlns:dat=\"" + kPohodaNs + "data.xsd\">");
    line(1, "<dat:dataPackItem version=\"2.0\" id=\"Usr01 (001)\">");
    line(2, std::string("<inv:invoice version=\"2.0\" xmlns:inv=\"") + kPohodaNs + "invoice.xsd\">");
    line(3, "<inv:invoiceHeader" + ns + ">");
    el(4, "inv:invoiceType", "issuedInvoice");
    line(4, "<inv:number>");
    el(5, "typ:numberRequested", t("faktura"));
    line(4, "</inv:number>");
    el(4, "inv:symVar", t("vsymbol"));
    el(4, "inv:date", day("dat_vyst"));
    el(4, "inv:dateTax", day("datumzdpln"));
    el(4, "inv:dateAccounting", day("datum"));
    el(4, "inv:dateDue", day("dat_splat"));
    line(4, "<inv:accounting>");
    el(5, "typ:ids", t("ucet"));
    line(4, "</inv:accounting>");
    line(4, "<inv:classificationVAT>");
    el(5, "typ:ids", "UN");
    el(5, "typ:classificationVATType", "nonSubsume");
    line(4, "</inv:classificationVAT>");
    el(4, "inv:text", t("nazov"));
    line(4, "<inv:partnerIdentity>");
    line(5, "<typ:address>");
    el(6, "typ:company", t("pnazov"));
    el(6, "typ:city", t("pmesto"));
    el(6, "typ:street", t("padresa"));
    el(6, "typ:zip", t("ppsc"));
    el(6, "typ:dic", t("pdrc"));
    line(6, "<typ:country>");
    el(7, "typ:ids", t("pstat"));
    line(6, "</typ:country>");
    line(5, "</typ:address>");
    line(5, "<typ:shipToAddress>");
    for (const char* tag : {"typ:company", "typ:city", "typ:street"}) el(6, tag, "");
    line(5, "</typ:shipToAddress>");
    line(4, "</inv:partnerIdentity>");
    line(4, "<inv:myIdentity>");
    line(5, "<typ:address>");
    el(6, "typ:company", set("f_nazov"));
    el(6, "typ:surname", set("f_dopna") + xmlEscape(cpriezvisko));
    el(6, "typ:name", "");
    el(6, "typ:city", set("f_sidlo"));
    el(6, "typ:street", set("f_ulica"));
    el(6, "typ:number", set("f_cdomu"));
    el(6, "typ:zip", set("f_psc"));
    el(6, "typ:ico", set("f_ico"));
    el(6, "typ:dic", set("f_drc"));
    line(5, "</typ:address>");
    line(4, "</inv:myIdentity>");
    line(4, "<inv:paymentType>");
    el(5, "typ:ids", "Příkazem");
    el(5, "typ:paymentType", "draft");
    line(4, "</inv:paymentType>");
    line(4, "<inv:account>");
    el(5, "typ:ids", "");
    el(5, "typ:accountNo", "");
    line(4, "</inv:account>");
    el(4, "inv:symConst", "0308");
    line(4, "<inv:liquidation>");
    el(5, "typ:amountHome", a("cena"));
    el(5, "typ:amountForeign", a("devizy"));
    line(4, "</inv:liquidation>");
    el(4, "inv:markRecord", "true");
    line(3, "</inv:invoiceHeader>");
    line(3, "<inv:invoiceSummary" + ns + ">");
    el(4, "inv:roundingDocument", "none");
    el(4, "inv:roundingVAT", "none");
    el(4, "inv:typeCalculateVATInclusivePrice", "VATNewMethod");
    line(4, "<inv:homeCurrency>");
    el(5, "typ:priceNone", a("vsumos"));
    el(5, "typ:priceLow", a("vsum5t"));
    el(5, "typ:priceLowVAT", a("vdan5t"));
    el(5, "typ:priceLowSum", amount2(num("vsum5t") + num("vdan5t")));
    el(5, "typ:priceHigh", a("vsum23t"));
    el(5, "typ:priceHighVAT", a("vdan23t"));
    el(5, "typ:priceHighSum", amount2(num("vsum23t") + num("vdan23t")));
    for (const char* tag : {"typ:price3", "typ:price3VAT", "typ:price3Sum"}) el(5, tag, "0");
    line(5, "<typ:round>");
    el(6, "typ:priceRound", "0");
    line(5, "</typ:round>");
    line(4, "</inv:homeCurrency>");
    line(4, "<inv:foreignCurrency>");
    line(5, "<typ:currency>");
    el(6, "typ:ids", "");
    line(5, "</typ:currency>");
    el(5, "typ:rate", "");
    el(5, "typ:amount", "1");
    el(5, "typ:priceSum", "");
    line(5, "<typ:round>");
    el(6, "typ:priceRound", "0");
    line(5, "</typ:round>");
    line(4, "</inv:foreignCurrency>");
    line(3, "</inv:invoiceSummary>");
    line(2, "</inv:invoice>");
    line(1, "</dat:dataPackItem>");
    line(0, "</dat:dataPack>");
    writeBeside("of_pohoda.xml", xb::fromUtf8(out, 1250));
    return true;
  } catch (const xb::Error& e) {
    xb::messageBox(e.text(), 16, "Export OF");
    return false;
  }
}

}  // namespace trav::exports
