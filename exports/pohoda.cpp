/*
 * Turns invoice and partner XML packs into import tables, and writes invoice cursors out as such a
 * pack. Each importer reads its whole file as UTF-8, cuts it into items by text markers, and fills
 * an importwriter per invoice whose rows go to the i_ tables and, in some cases, the journal. A
 * davka spans the invoices of one run, and the source file is archived only when no write failed.
 * Init must run before the importers, because it creates the numbering series and default accounts
 * they use. New partners share lastpartner, so numbering carries on from one created partner to
 * the next.
 */
#include "exports/pohoda.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "exports/connector_support.h"
#include "exports/import_db.h"
#include "exports/importwriter.h"
#include "exports/xml_text.h"
#include "frame/opendbf.h"
#include "frame/routines.h"
#include "frame/startapp.h"
#include "xbase/data/cursor.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/text/codepage.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"
#include "xbase/vars/vars.h"

namespace trav::exports {

using xb::Value;

// The quoted names are how the runtime reaches these members, so renaming a C++ member leaves its
// outside name as it is, while changing a string changes what callers must use.
XB_DEFINE_CLASS(pohoda, xb::Object, b) {
  b.prop("csubvfak", &pohoda::csubvfak).prop("csubdfak", &pohoda::csubdfak).prop("csubpart", &pohoda::csubpart);
  b.prop("typof", &pohoda::typof).prop("typdf", &pohoda::typdf).prop("typop", &pohoda::typop);
  b.prop("ucet_trzba", &pohoda::ucet_trzba).prop("ucet_pohl", &pohoda::ucet_pohl);
  b.prop("ucet_pohp", &pohoda::ucet_pohp).prop("ucet_poist", &pohoda::ucet_poist);
  b.prop("ucet_obst", &pohoda::ucet_obst).prop("ucet_zav", &pohoda::ucet_zav);
  b.prop("ucet_oss1", &pohoda::ucet_oss1).prop("ucet_oss2", &pohoda::ucet_oss2);
  b.prop("stredisko", &pohoda::stredisko).prop("druc", &pohoda::druc).prop("parteshop", &pohoda::parteshop);
  b.prop("partoss", &pohoda::partoss).prop("druh_part", &pohoda::druh_part);
  b.prop("lastpartner", &pohoda::lastpartner).prop("imptyp", &pohoda::imptyp).prop("lutf8", &pohoda::lutf8);
  b.prop("ndfcislo", &pohoda::ndfcislo).prop("ldokafak", &pohoda::ldokafak);
  b.prop("caplikacia", &pohoda::caplikacia).prop("cicagendy", &pohoda::cicagendy);
  b.prop("cidexport", &pohoda::cidexport).prop("cpriezvisko", &pohoda::cpriezvisko);
}

namespace detail {

// Loads the file and hands back UTF-8 whichever way it was stored. The text UTF-8 found anywhere
// in the bytes, normally in the XML declaration, means no conversion; otherwise the bytes are
// taken as code page 1250. False means the file could not be opened or read, and the importers
// then return without touching anything.
bool readSource(const std::string& path, std::string& text, bool& utf8) {
  std::ifstream f(xb::os::resolve(path), std::ios::binary);
  if (!f) return false;
  std::ostringstream s;
  s << f.rdbuf();
  if (f.bad()) return false;
  std::string bytes = s.str();
  utf8 = bytes.find("UTF-8") != std::string::npos;
  text = utf8 ? bytes : xb::toUtf8(bytes, 1250);
  return true;
}

// Entities are decoded after the element has been cut out, so an escaped angle bracket inside a
// value cannot be mistaken for a tag during the search.
std::string txt(std::string_view block, std::string_view tag) { return xmlDecode(element(block, tag)); }
double amt(std::string_view block, std::string_view tag) { return readAmount(element(block, tag)); }
int32_t dat(std::string_view block, std::string_view tag) { return readDate(element(block, tag)); }

// A text shorter than the literal gives false. A blank literal matches every text, so callers
// taking the literal from a setting have to rule out blank first, as Init does.
bool beginsWith(std::string_view s, std::string_view lit) { return s.substr(0, lit.size()) == lit; }

// Returns the text between the next start and end markers, both left out. A start marker given
// without its closing bracket leaves the attributes and that bracket at the front of the result.
// Blank means there are no more items, an end marker is missing, or the body is empty; loops that
// stop on blank treat these alike. The position moves just past the start marker, so the following
// search begins inside the body already returned.
std::string Items::next() {
  size_t at = text_.find(start_, pos_);
  if (at == std::string_view::npos) return {};
  pos_ = at + start_.size();
  size_t stop = text_.find(end_, pos_);
  if (stop == std::string_view::npos) return {};
  return std::string(text_.substr(pos_, stop - pos_));
}

// Opens the partner table and returns its session cursor, or null when it cannot be had. The
// importers of invoices call it for the opening alone; partnerBy and import_part also scan through
// it and check for null.
xb::Cursor* partnerCursor() {
  xb::SelectGuard keep;
  if (!opendbf(Value::character("partner"))) return nullptr;
  xb::Cursor* c = xb::session().cursor("partner");
  if (c) c->setFilter("");
  return c;
}

// A missing column and a value that is not text both read as blank, so source cursors may lack
// some of the columns asked for.
std::string fieldText(const xb::Cursor& c, std::string_view name) {
  if (!c.hasField(name)) return {};
  Value v = c.get(name);
  return v.isText() ? v.str() : std::string();
}

double fieldNumber(const xb::Cursor& c, std::string_view f) {
  if (!c.hasField(f)) return 0;
  Value v = c.get(f);
  return v.isNumeric() ? v.toDouble() : 0;
}

// Accepts both date kinds; a date with time loses its time part. Anything else, including a
// missing column, becomes blank.
std::string fieldDate(const xb::Cursor& c, std::string_view f) {
  if (!c.hasField(f)) return {};
  Value v = c.get(f);
  if (v.kind() == xb::Kind::Date) return writeDate(v.julian());
  if (v.kind() == xb::Kind::DateTime) return writeDate(xb::ttod(v.dtMs()));
  return {};
}

// Scans from the top and returns the number of the first partner whose trimmed field equals the
// value. The value itself is not trimmed, so callers must pass it trimmed. A blank value is turned
// away at once, since it would otherwise match the first partner with that field empty. The scan
// moves the cursor's record position.
std::string partnerBy(std::string_view field, const std::string& value) {
  if (value.empty()) return {};
  xb::Cursor* c = partnerCursor();
  if (!c || !c->hasField(field)) return {};
  for (c->goTop(); !c->eof(); c->skip())
    if (xb::alltrim(fieldText(*c, field)) == value) return xb::alltrim(fieldText(*c, "partner"));
  return {};
}

// Reads digits from the start of the trimmed text up to the first other character: "0042/24" gives
// 42, while "AB12" and blank give 0.
int64_t leadingNumber(std::string_view s) {
  std::string t = xb::alltrim(s);
  int64_t n = 0;
  for (char ch : t) {
    if (ch < '0' || ch > '9') break;
    // Below 2^58 one more digit still fits: ten times that is about 2.9e18, under the 64-bit limit
    // of about 9.2e18. Once the bound is reached, further digits are dropped instead of
    // overflowing.
    if (n < (int64_t(1) << 58)) n = n * 10 + (ch - '0');
  }
  return n;
}

// Builds a separate numbering object on each call, so an importer can keep two series prepared
// side by side, one for ordinary invoices and one for the insurance type.
std::shared_ptr<trav::autcis> documentSeries() {
  auto a = std::make_shared<trav::autcis>();
  a->cdbpredloha = "typydokl";
  a->cpolekey = "typobratu";
  a->cnacisdbf = "doklady";
  a->cdbfdoklad = "doklad";
  a->lhladajmax = true;
  a->lbloksiet = false;
  a->cktore = "D";
  a->Init();
  // Set again after Init so that these two hold the wanted values whatever Init leaves in them.
  a->cnacisdbf = "doklady";
  a->lhladajmax = true;
  return a;
}

// Points the series at one document type and runs it. Both keys have to be in place before autcis_
// is called. The importers call this once ahead of their loop and then derive the document numbers
// through cisloSablony.
void runSeries(trav::autcis* a, const std::string& typ) {
  if (!a) return;
  a->ckey = typ;
  a->ctypobratu = typ;
  a->autcis_();
}

// Replaces the target in one step: the bytes go to a temporary file in the same folder, which is
// then renamed over it. Staying in the same folder keeps the rename within one file system. The
// process number in the name keeps two running processes apart; process 1234567 writes to a name
// ending in .tmp234567. On failure the temporary file is removed, the old target stays as it was,
// and error 1105 is thrown.
void writeBeside(const std::string& target, const std::string& bytes) {
  const std::string path = xb::os::resolve(target);
  const std::string tmp = path + ".tmp" + xb::right(std::to_string(::getpid()), 6);
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    // Flushing before the test brings out write errors, such as a full disk, that would otherwise
    // surface in the destructor, where nobody sees them.
    f.flush();
    if (!f) {
      std::remove(tmp.c_str());
      throw xb::Error::of(1105, target);
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    throw xb::Error::of(1105, target);
  }
}

// Fills the fields that import_of and import_ofnopol have in common. The total goes into both cena
// and suma, and the issue date into both datum and dat_vyst. The caller still has to set doklad,
// typobratu, v_symbol, kv and loprava before writing. import_ofpol does its own filling, because
// there cena and suma can differ.
void setVydana(importwriter& w, const Vydana& f) {
  w.setText("pdoklad", importwriter::pdokladZvycajny(f.faktura));
  w.setDate("datum", f.dvyst);
  w.setDate("datumzdpln", f.dzdp);
  w.setDate("dat_vyst", f.dvyst);
  w.setDate("dat_splat", f.dspl);
  w.setText("partner", f.partner);
  w.setText("faktura", f.faktura);
  w.setText("nazov", f.nazov);
  w.setNumber("cena", f.cena);
  w.setNumber("suma", f.cena);
  w.setNumber("vsum5t", f.vsum5);
  w.setNumber("vdan5t", f.vdan5);
  w.setNumber("vsum23t", f.vsum23);
  w.setNumber("vdan23t", f.vdan23);
  w.setNumber("dan5", f.vdan5);
  w.setNumber("dan23", f.vdan23);
  w.setText("typ", "Y");
}

}  // namespace detail

using namespace detail;

namespace {

const char* const kNs = kPohodaNs;
const char* const kCrlf = "\r\n";

// Inserts a new partner with the next free number (vlozpartner); blank on
// failure. Numbers that outgrew the partner width are told in the message
// log: no dialog, but the import's reader sees why the partner is missing.
std::string insertPartner(xb::Row values, int64_t after) {
  // The name is copied out first, because the row is moved into vlozpartner and can no longer be
  // read when the log message is put together.
  const xb::Value* named = values.find("nazov");
  const std::string name = named && named->isText() ? xb::alltrim(named->str()) : std::string();
  NovyPartnerVysledok r = vlozpartner(std::move(values), {.after = after});
  if (r.plny) {
    auto app = oapp();
    // Four characters is the fallback width when there is no application object or its setting is
    // below 1.
    const int width = app && app->npmpartner >= 1 ? int(app->npmpartner) : 4;
    xb::logMessage("Partner " + name + " nebol založený: ďalšie číslo partnera sa nezmestí do " +
                   std::to_string(width) + " znakov.");
  }
  return r.cislo;
}

double rateOf(const std::string& name, double def) { return settingNumber(name, def); }

// The partner of a shop invoice: the shop's own one for an invoice with no ID
// number or of a foreign class (class D2 when it has none), else the partner
// of that ID number, created from the invoice's partner block when missing.
std::string eshopPartner(pohoda& p, davka& batch, const std::string& ico, const std::string& ident, std::string& kv) {
  // A class beginning with D wins over an ID number, so such an invoice goes to the shop's partner
  // even when the buyer gave one.
  if (ico.empty() || beginsWith(kv, "D")) {
    if (kv.empty()) kv = "D2";
    return p.parteshop;
  }
  std::string partner = partnerByIco(ico);
  if (partner.empty()) batch.mimo([&] { partner = p.vytvorpartner(ident); });
  return partner;
}

}  // namespace

// Sets the default accounts, reads the settings and creates both numbering series. Accounts
// assigned before this call are overwritten, so a caller's own values have to be set after it.
void pohoda::Init() {
  try {
    if (!xb::os::fileExists(xb::os::addBs(xb::os::defaultFolder()) + kImportDbc)) vytvorimpdbc();
  } catch (const xb::Error&) {
  }
  auto& v = xb::vars();
  // The type is tested first, so asBool is asked only of a logical value. Without a true strd
  // variable the centre is cleared and the imported rows carry none.
  if (v.type("strd") != 'L' || !v.get("strd").asBool()) stredisko.clear();
  ucet_trzba = "604";
  ucet_poist = "384";
  ucet_obst = "132";
  ucet_pohl = "311";
  ucet_pohp = "311";
  ucet_zav = "321";
  ucet_oss1 = settingText("u_doss1");
  ucet_oss2 = settingText("u_doss2");
  autcis = documentSeries();
  autcip = documentSeries();
  // The importers of issued invoices test druc for "P" to decide on journal rows, so "J" does not
  // switch those on.
  if (xb::upper(settingText("druc")) == "J") druc = "J";
  const std::string mark = settingText(kDokafakSetting);
  // The blank test matters: every text begins with a blank mark, and ldokafak would otherwise be
  // on for all. With the flag on, import_ofpol uses the invoice number itself as the document
  // number.
  if (!mark.empty() && beginsWith(settingText("e_regfir"), mark)) ldokafak = true;
  caplikacia = settingText(kAplikaciaSetting);
  cicagendy = settingText(kIcAgendySetting);
  cidexport = settingText(kIdExportSetting);
  cpriezvisko = settingText(kPriezviskoSetting);
}

// ---------------------------------------------------------------- export

bool pohoda::export_of(const std::string& cielsubor) { return exportPack(true, cielsubor); }
bool pohoda::export_df(const std::string& cielsubor) { return exportPack(false, cielsubor); }

// Writes the open cursor _ofaktury or _dfaktury as one pack, one item per row. A missing cursor
// and any xb::Error end in a message box and false. The text is built in memory first, so an error
// while reading rows leaves the target file untouched. The walk leaves the cursor at its end.
bool pohoda::exportPack(bool issued, const std::string& cielsubor) {
  const std::string alias = issued ? "_ofaktury" : "_dfaktury";
  auto& s = xb::session();
  xb::Cursor* c = s.cursor(alias);
  if (!c) {
    xb::messageBox("Chýba zdrojová tabuľka...", 16, issued ? "Export OF" : "Export DF");
    return false;
  }
  try {
    auto t = [&](std::string_view f) { return xmlEscape(fieldText(*c, f)); };
    auto num = [&](std::string_view f) {
      if (!c->hasField(f)) return 0.0;
      Value v = c->get(f);
      return v.isNumeric() ? v.toDouble() : 0.0;
    };
    auto day = [&](std::string_view f) {
      if (!c->hasField(f)) return std::string();
      Value v = c->get(f);
      if (v.kind() == xb::Kind::Date) return writeDate(v.julian());
      if (v.kind() == xb::Kind::DateTime) return writeDate(xb::ttod(v.dtMs()));
      return std::string();
    };
    std::string out;
    auto line = [&](int depth, const std::string& s) {
      out.append(size_t(depth), '\t');
      out += s;
      out += kCrlf;
    };
    auto el = [&](int depth, const std::string& tag, const std::string& value) {
      line(depth, "<" + tag + ">" + value + "</" + tag + ">");
    };
    // The declared encoding must agree with the code page used in the final conversion, since the
    // text is gathered as UTF-8 and turned into 1250 only when it is written.
    line(0, "<?xml version=\"1.0\" encoding=\"Windows-1250\"?>");
    // Values placed inside attributes are escaped with the extra true argument, unlike the element
    // texts below.
    std::string root = "<dat:dataPack id=\"2018\" ico=\"" + xmlEscape(settingText("f_ico"), true) +
                       "\" application=\"" + xmlEscape(caplikacia, true) +
                       "\" version=\"2.0\" note=\"Import FA\"";
    for (auto [p, file] : {std::pair{"dat", "data.xsd"}, std::pair{"inv", "invoice.xsd"},
                           std::pair{"vch", "voucher.xsd"}, std::pair{"int", "intDoc.xsd"},
                           std::pair{"typ", "type.xsd"}})
      root += std::string(" xmlns:") + p + "=\"" + kNs + file + "\"";
    line(0, root + ">");
    xb::Cursor& cur = *c;
    for (cur.goTop(); !cur.eof(); cur.skip()) {
      const double cena = num("cena");
      std::string id = e_zruszn(fieldText(cur, "faktura"));
      line(1, "<dat:dataPackItem id=\"" + id + "\" version=\"2.0\">");
      line(2, "<inv:invoice version=\"2.0\">");
      line(3, "<inv:invoiceHeader>");
      // The sign of the total picks the kind of document: -50 on an issued invoice gives
      // issuedCreditNotice, while zero and above give issuedInvoice. The amounts further down keep
      // their own signs.
      el(4, "inv:invoiceType",
         issued ? (cena < 0 ? "issuedCreditNotice" : "issuedInvoice") : (cena < 0 ? "receivedCreditNotice" : "receivedInvoice"));
      line(4, "<inv:number>");
      el(5, "typ:numberRequested", t("faktura"));
      line(4, "</inv:number>");
      el(4, "inv:originalDocumentNumber", t("faktura"));
      el(4, "inv:date", day("dat_vyst"));
      el(4, "inv:dateTax", day("datumzdpln"));
      el(4, "inv:dateDue", day("dat_splat"));
      line(4, "<inv:classificationVAT>");
      el(5, "typ:classificationVATType", "inland");
      line(4, "</inv:classificationVAT>");
      el(4, "inv:text", xmlEscape(xb::alltrim(fieldText(cur, "nazov"))));
      line(4, "<inv:partnerIdentity>");
      line(5, "<typ:address>");
      el(6, "typ:company", t("pnazov"));
      el(6, "typ:city", t("pmesto"));
      el(6, "typ:street", t("padresa"));
      el(6, "typ:zip", t("ppsc"));
      el(6, "typ:ico", t("pico"));
      el(6, "typ:dic", t("pdic"));
      el(6, "typ:icDph", t("pdrc"));
      line(5, "</typ:address>");
      line(4, "</inv:partnerIdentity>");
      line(4, "<inv:paymentType>");
      el(5, "typ:paymentType", "draft");
      line(4, "</inv:paymentType>");
      line(3, "</inv:invoiceHeader>");
      line(3, "<inv:invoiceDetail>");
      struct Slot {
        const char *base, *vat, *text, *rate;
      };
      // One row becomes up to three invoice lines, one per VAT rate. The column names depend on
      // the direction of the invoice, and the zero rate has no VAT column, hence the null.
      const Slot slots[] = {
          {issued ? "vsum5t" : "psum5t", issued ? "vdan5t" : "pdan5t", "Tovar - znížená sadzba", "third"},
          {issued ? "vsum23t" : "psum23t", issued ? "vdan23t" : "pdan23t", "Tovar - základná sadzba", "high"},
          {issued ? "vsumos" : "psum0", nullptr, "Tovar - nulová sadzba", "none"},
      };
      for (const auto& sl : slots) {
        // Rounding comes before the zero test, so a leftover such as 0.004 does not produce an
        // empty line. A base of 100 with VAT 23 gives price 100, priceVAT 23 and priceSum 123;
        // unit price equals price because the quantity is fixed at 1.
        double base = xb::roundHalfAway(num(sl.base), 2);
        if (base == 0) continue;
        double vat = sl.vat ? xb::roundHalfAway(num(sl.vat), 2) : 0;
        line(4, "<inv:invoiceItem>");
        el(5, "inv:text", sl.text);
        el(5, "inv:quantity", "1");
        el(5, "inv:rateVAT", sl.rate);
        line(5, "<inv:homeCurrency>");
        el(6, "typ:unitPrice", amount2(base));
        el(6, "typ:price", amount2(base));
        el(6, "typ:priceVAT", amount2(vat));
        el(6, "typ:priceSum", amount2(base + vat));
        line(5, "</inv:homeCurrency>");
        line(4, "</inv:invoiceItem>");
      }
      line(3, "</inv:invoiceDetail>");
      line(2, "</inv:invoice>");
      line(1, "</dat:dataPackItem>");
    }
    out += "</dat:dataPack>";
    // Written beside and renamed, so a failed write never leaves half a pack.
    writeBeside(cielsubor, xb::fromUtf8(out, 1250));
    return true;
  } catch (const xb::Error& e) {
    xb::messageBox(e.text(), 16, issued ? "Export OF" : "Export DF");
    return false;
  }
}

// ---------------------------------------------------------------- imports

namespace {

}  // namespace

// Imports issued invoices, telling ordinary ones from insurance ones by the opening words of the
// text. Partners are looked up by ID number but not created, so an unknown buyer leaves the
// partner blank. druh_part stays set on the object and is used by a later vytvorpartner.
void pohoda::import_of() {
  std::string text;
  bool utf8 = false;
  if (!readSource(csubvfak, text, utf8)) return;
  partnerCursor();
  druh_part = "OD";
  runSeries(autcis.get(), typof);
  runSeries(autcip.get(), typop);
  const bool journal = xb::upper(druc) == "P";
  Items items(text, "<dat:dataPackItem ", "</dat:dataPackItem>");
  bool whole = true;
  davka batch;
  for (std::string item = items.next(); !item.empty(); item = items.next()) {
    std::string head = prvok(item, "<inv:invoiceHeader", "</inv:invoiceHeader>");
    std::string faktura = txt(head, "typ:numberRequested");
    // The original document number stands in when no requested number is given.
    if (faktura.empty()) faktura = txt(head, "inv:originalDocument");
    const int32_t dvyst = dat(head, "inv:date"), dzdp = dat(head, "inv:dateTax"), dspl = dat(head, "inv:dateDue");
    const std::string nazov = txt(head, "inv:text"), ico = noBlanks(txt(head, "typ:ico"));
    const bool poist = beginsWith(nazov, "Faktúra na poisťovňu");
    double cena = 0, vsum5 = 0, vdan5 = 0, vsum23 = 0, vdan23 = 0;
    std::string detail = prvok(item, "<inv:invoiceDetail", "</inv:invoiceDetail>");
    Items lines(detail, "<inv:invoiceItem", "</inv:invoiceItem>");
    // At most three lines are read, one for each rate. Amounts are assigned, not added, so the
    // lines are expected to be one per rate. The total takes the gross of each line: high 100 + 23
    // and none 10 give vsum23 100, vdan23 23 and cena 133.
    for (int k = 0; k < 3; ++k) {
      std::string it = lines.next();
      if (it.empty()) break;
      std::string rate = element(it, "inv:rateVAT");
      double base = amt(it, "typ:price"), tax = amt(it, "typ:priceVAT"), gross = amt(it, "typ:priceSum");
      if (beginsWith(rate, "high")) vsum23 = base, vdan23 = tax;
      else if (beginsWith(rate, "low")) vsum5 = base, vdan5 = tax;
      cena += gross;
    }
    std::string partner = partnerByIco(ico);
    if (cena < 0) continue;
    const std::string f = xb::alltrim(faktura);
    // The running number comes out of the invoice number. An ordinary 2024000123 uses its last
    // four characters, 0123, giving 123. An insurance invoice drops its last two characters and
    // reads the leading digits, so 12345PO gives 12345.
    int64_t n = poist ? leadingNumber(xb::left(f, xb::len(f) - 2)) : leadingNumber(xb::right(f, 4));
    importwriter w;
    w.zacni(stredisko);
    setVydana(w, {.faktura = faktura, .partner = partner, .nazov = nazov, .dvyst = dvyst, .dzdp = dzdp,
                  .dspl = dspl, .cena = cena, .vsum5 = vsum5, .vdan5 = vdan5, .vsum23 = vsum23, .vdan23 = vdan23});
    w.setText("doklad", importwriter::cisloSablony(poist ? *autcip : *autcis, n));
    w.setText("typobratu", poist ? typop : typof);
    w.setText("v_symbol", e_zruszn(faktura));
    w.setText("kv", "A1");
    w.setFlag("loprava", cena < 0);
    // Each write depends on the one before, so a failed header row stops the VAT, invoice and
    // journal rows of that invoice. Insurance invoices get no VAT row and are posted to their own
    // pair of accounts.
    bool ok = w.zapis("i_doklady");
    if (ok && !poist) ok = w.zapis("i_dph");
    ok = ok && w.zapis("i_odbfakt");
    if (ok && journal)
      ok = w.dennikVydanej({.total = cena, .d5 = vdan5, .d23 = vdan23,
                                  .ucet = poist ? ucet_pohp : ucet_pohl,
                                  .protiucet = poist ? ucet_poist : ucet_trzba, .ucet_dph1 = settingText("u_dan1"),
                                  .ucet_dph2 = settingText("u_dan2"), .text = nazov});
    // One failed invoice does not stop the others; it only keeps the source file from being
    // archived at the end.
    if (!ok || !w.hotovo()) whole = false;
    batch.hotovy();
  }
  // koniec stands first in the test so that it is called even when an invoice failed; with the
  // order turned round, the short circuit would skip it.
  if (batch.koniec() && whole) importwriter::archivuj(csubvfak);
}

// Imports shop invoices from their summary block, without reading the single lines. It accepts
// three layouts, and the document number is the invoice number itself.
void pohoda::import_ofnopol() {
  std::string text;
  bool utf8 = false;
  if (!readSource(csubvfak, text, utf8)) return;
  lutf8 = utf8;
  partnerCursor();
  runSeries(autcis.get(), typof);
  runSeries(autcip.get(), typop);
  const bool journal = xb::upper(druc) == "P";
  const std::string objInstall = settingText(kObjTextSetting);
  const bool objText = !objInstall.empty() && xb::left(settingText("e_regcis"), 5) == objInstall;
  Items packs(text, "<dat:dataPackItem ", "</dat:dataPackItem>");
  // The space ending the marker keeps it from matching the header, detail and summary tags, whose
  // names begin the same way.
  Items bare(text, "<inv:invoice ", "</inv:invoice>");
  Items list(text, "<lst:invoice ", "</lst:invoice>");
  bool whole = true;
  davka batch;
  for (;;) {
    // All three readers advance on every round. In a file of packs with one invoice each, the bare
    // reader finds that same invoice again; its result is ignored, and both run out on the same
    // round. Advancing it only when the packs are used up would import those invoices twice.
    std::string item = packs.next(), b2 = bare.next(), b3 = list.next();
    if (item.empty()) item = b2;
    if (item.empty()) item = b3;
    if (item.empty()) break;
    std::string head = prvok(item, "<inv:invoiceHeader", "</inv:invoiceHeader>");
    // The number's tag may carry attributes. The inner cut leaves the attributes, the closing
    // bracket and the value; a closing mark is appended so that the outer cut can take just what
    // lies between the bracket and that mark. With no such tag the result is blank and the
    // original document number is used.
    std::string faktura = xmlDecode(prvok(prvok(head, "<typ:numberRequested", "</typ:numberRequested>") + "</", ">", "</"));
    if (faktura.empty()) faktura = txt(head, "inv:originalDocument");
    std::string vs = txt(head, "inv:symVar"), obj = txt(head, "inv:numberOrder");
    std::string kv = element(element(head, "inv:classificationKVDPH"), "typ:ids");
    // Only the classes A1 and D2 are taken over from the file; any other is cleared, and
    // eshopPartner or the sign of the total then decides.
    if (!beginsWith(kv, "A1") && !beginsWith(kv, "D2")) kv.clear();
    // An order number, when present, takes the place of the variable symbol, and the default title
    // below then quotes it too.
    if (!xb::alltrim(obj).empty()) vs = obj;
    const int32_t dvyst = dat(head, "inv:date"), dzdp = dat(head, "inv:dateTax");
    int32_t dspl = dat(head, "inv:dateDue");
    std::string nazov = txt(head, "inv:text");
    if (objText) nazov = xb::alltrim(nazov) + " (" + xb::alltrim(obj) + ")";
    if (xb::alltrim(nazov).empty()) nazov = "Faktúra - eshop " + vs;
    // Zero stands for no due date, in which case the invoice is due on its issue date.
    if (dspl == 0) dspl = dvyst;
    std::string ident = element(head, "inv:partnerIdentity");
    std::string ico = noBlanks(txt(ident, "typ:ico"));
    std::string sum = prvok(item, "<inv:invoiceSummary", "</inv:invoiceSummary>");
    double vsum5 = amt(sum, "typ:priceLow"), vdan5 = amt(sum, "typ:priceLowVAT");
    double vsum23 = amt(sum, "typ:priceHigh"), vdan23 = amt(sum, "typ:priceHighVAT");
    double cena = amt(sum, "typ:priceHighSum");
    if (cena == 0) cena = amt(sum, "typ:priceNone") + vsum5 + vdan5 + vsum23 + vdan23;
    std::string fc = element(sum, "inv:foreignCurrency");
    std::string mena = xb::alltrim(element(fc, "typ:ids"));
    // A blank currency stands for the home currency from here on, so EUR is cleared and no foreign
    // amount is recorded for it.
    if (xb::upper(mena) == "EUR") mena.clear();
    double devizy = 0;
    if (!mena.empty()) {
      std::string written = element(fc, "typ:priceSum");
      devizy = readAmount(written);
      // The foreign total is added to the title just as the file writes it, for example "2500.00
      // CZK", while the number read from it goes to devizy. The other amounts still come from the
      // summary's own price fields.
      if (devizy != 0) nazov = nazov + " " + xb::alltrim(written) + " " + mena;
    }
    // This has to precede the storing of kv, which the call may change to D2. The class C1 for a
    // negative total is set after it, so it does not influence the choice of partner.
    const std::string partner = eshopPartner(*this, batch, ico, ident, kv);
    importwriter w;
    w.zacni(stredisko);
    setVydana(w, {.faktura = faktura, .partner = partner, .nazov = nazov, .dvyst = dvyst, .dzdp = dzdp,
                  .dspl = dspl, .cena = cena, .vsum5 = vsum5, .vdan5 = vdan5, .vsum23 = vsum23, .vdan23 = vdan23});
    w.setText("doklad", faktura);
    w.setText("typobratu", typof);
    w.setText("v_symbol", vs);
    w.setText("c_objed", obj);
    w.setNumber("devizy", devizy);
    if (cena < 0) kv = "C1";
    w.setText("kv", kv);
    w.setFlag("loprava", cena < 0);
    bool ok = w.zapis("i_doklady") && w.zapis("i_dph") && w.zapis("i_odbfakt");
    if (ok && journal)
      ok = w.dennikVydanej({.total = cena, .d5 = vdan5, .d23 = vdan23, .ucet = ucet_pohl,
                                  .protiucet = ucet_trzba, .ucet_dph1 = settingText("u_dan1"),
                                  .ucet_dph2 = settingText("u_dan2"), .text = nazov, .mena = mena});
    if (!ok || !w.hotovo()) whole = false;
    batch.hotovy();
  }
  if (batch.koniec() && whole) importwriter::archivuj(csubvfak);
}

// Imports shop invoices by adding up their lines. Numbers beginning with CZ are one-stop-shop
// sales in CZK: they get a fixed partner, no kv class, their own VAT accounts, and amounts
// converted at the rate of the issue date.
void pohoda::import_ofpol() {
  std::string text;
  bool utf8 = false;
  if (!readSource(csubvfak, text, utf8)) return;
  lutf8 = utf8;
  partnerCursor();
  runSeries(autcis.get(), typof);
  runSeries(autcip.get(), typop);
  const bool journal = xb::upper(druc) == "P";
  const double dph1 = rateOf("dph1", 10), dph2 = rateOf("dph2", 20);

  auto headOf = [](const std::string& item) { return prvok(item, "<inv:invoiceHeader", "</inv:invoiceHeader>"); };
  auto numberOf = [](const std::string& head) {
    std::string f = txt(head, "typ:numberRequested");
    return f.empty() ? txt(head, "inv:originalDocument") : f;
  };
  // Every one-stop-shop invoice needs a rate before anything is written.
  {
    Items check(text, "<dat:dataPackItem", "</dat:dataPackItem>");
    for (std::string item = check.next(); !item.empty(); item = check.next()) {
      std::string head = headOf(item), faktura = numberOf(head);
      if (!beginsWith(faktura, "CZ")) continue;
      int32_t d = dat(head, "inv:date");
      // The same currency and date are looked up again when the amounts are divided by the rate,
      // so a zero rate has to be caught here. Returning at this point is before the batch exists,
      // and one missing rate holds back the whole file.
      if (e_kurzzisti("CZK", Value::date(d)) == 0) {
        xb::messageBox("Chýba kurz CZK k " + xb::dtoc(d) + " pre faktúru " + xb::alltrim(faktura) +
                           ". Súbor nebol importovaný.",
                       48, "Import faktúr");
        return;
      }
    }
  }
  Items items(text, "<dat:dataPackItem", "</dat:dataPackItem>");
  bool whole = true;
  davka batch;
  for (std::string item = items.next(); !item.empty(); item = items.next()) {
    std::string head = headOf(item), faktura = numberOf(head);
    const bool oss = beginsWith(faktura, "CZ");
    std::string vs = txt(item, "inv:symVar");
    const int32_t dvyst = dat(head, "inv:date"), dzdp = dat(head, "inv:dateTax"), dspl = dat(head, "inv:dateDue");
    std::string nazov = txt(head, "inv:text");
    if (xb::alltrim(nazov).empty()) nazov = "Faktúra - eshop " + vs;
    std::string ico = noBlanks(txt(head, "typ:ico"));
    std::string kv = element(element(item, "inv:classificationKVDPH"), "typ:ids");
    std::string ident = element(head, "inv:partnerIdentity");
    double cena = 0, vsumos = 0, vsum5 = 0, vsum23 = 0, vdan5 = 0, vdan23 = 0;
    std::string detail = prvok(item, "<inv:invoiceDetail", "</inv:invoiceDetail>");
    Items lines(detail, "<inv:invoiceItem", "</inv:invoiceItem>");
    // Lines are added up by rate, up to a hundred of them, so several lines of the same rate are
    // fine here, unlike in import_of.
    for (int k = 0; k < 100; ++k) {
      std::string it = lines.next();
      if (it.empty()) break;
      double base = amt(it, "typ:price"), tax = amt(it, "typ:priceVAT"), gross = amt(it, "typ:priceSum");
      std::string pct = xb::alltrim(element(it, "inv:percentVAT")), rate = element(it, "inv:rateVAT");
      bool high = false, low = false;
      // When a percentage is given, it alone decides and the rate's name is not looked at. A line
      // that is neither high nor low adds its base to vsumos.
      if (!pct.empty()) high = beginsWith(pct, "21"), low = beginsWith(pct, "10");
      else high = beginsWith(rate, "high"), low = beginsWith(rate, "low");
      if (high) vsum23 += base, vdan23 += tax;
      else if (low) vsum5 += base, vdan5 += tax;
      else vsumos += base;
      cena += gross;
    }
    vsum23 = xb::roundHalfAway(vsum23, 2), vdan23 = xb::roundHalfAway(vdan23, 2);
    vsum5 = xb::roundHalfAway(vsum5, 2), vdan5 = xb::roundHalfAway(vdan5, 2);
    // When the file carries no VAT at all, it is worked out from the bases with the dph1 and dph2
    // settings. A base of 100 at 20 per cent gives 120 - 100 = 20. VAT present at either rate
    // leaves both as read.
    if (vdan23 == 0 && vdan5 == 0) {
      vdan23 = xb::roundHalfAway(vsum23 * (1 + dph2 / 100), 2) - vsum23;
      vdan5 = xb::roundHalfAway(vsum5 * (1 + dph1 / 100), 2) - vsum5;
    }
    std::string partner;
    if (oss) {
      partner = partoss;
    } else {
      partner = eshopPartner(*this, batch, ico, ident, kv);
      if (kv.empty()) kv = "A1";
      // A credit note of class C1 has the signs of all five amounts turned, so a base of 100 with
      // VAT 20 ends as a total of -120.
      if (kv == "C1") vsum23 = -vsum23, vdan23 = -vdan23, vsum5 = -vsum5, vdan5 = -vdan5, vsumos = -vsumos;
    }
    // The total is rebuilt from the rounded parts, replacing the sum of the gross amounts, so that
    // it agrees with the fields stored beside it.
    cena = vsum23 + vdan23 + vsum5 + vdan5 + vsumos;
    double dan23 = vdan23, dan5 = vdan5;
    const std::string f = xb::alltrim(faktura);
    importwriter w;
    w.zacni(stredisko);
    w.setText("pdoklad", importwriter::pdokladZvycajny(faktura));
    w.setText("doklad", ldokafak ? faktura : importwriter::cisloSablony(*autcis, leadingNumber(xb::right(f, 4))));
    w.setText("typobratu", typof);
    w.setText("nazov", nazov);
    w.setDate("datum", dvyst);
    w.setDate("datumzdpln", dzdp);
    w.setDate("dat_vyst", dvyst);
    w.setDate("dat_splat", dspl);
    w.setText("partner", partner);
    w.setText("faktura", faktura);
    w.setText("v_symbol", vs);
    // The document row is written before the amounts are set; the VAT and invoice rows follow once
    // any conversion is done.
    bool ok = w.zapis("i_doklady");
    std::string typ = "Y";
    bool loprava = cena < 0;
    if (loprava) kv = "C1";
    // suma is taken before the conversion. For a CZ invoice it and the vsum and vdan fields stay
    // in CZK, while cena, dan5 and dan23 are converted.
    double suma = cena, devTotal = 0, devBase = 0, devizy = 0;
    std::string mena;
    if (oss) {
      typ = "S";
      kv.clear();
      loprava = false;
      const double rate = e_kurzzisti("CZK", Value::date(dvyst));
      devTotal = cena;
      devBase = cena - dan5 - dan23;
      cena = xb::roundHalfAway(devTotal / rate, 2);
      double base = xb::roundHalfAway(devBase / rate, 2);
      // VAT is the difference of the two rounded amounts, so base and VAT add up to the total
      // exactly. With 1210 CZK, of which 210 is VAT, at a rate of 25: total 48.40, base 40.00, VAT
      // 8.40. Both rates' VAT ends up in dan23.
      dan23 = cena - base;
      dan5 = 0;
      devizy = devTotal;
      mena = "CZK";
    }
    w.setText("typ", typ);
    w.setText("kv", kv);
    w.setFlag("loprava", loprava);
    w.setNumber("suma", suma);
    w.setNumber("vsumos", vsumos);
    w.setNumber("vsum5t", vsum5);
    w.setNumber("vdan5t", vdan5);
    w.setNumber("vsum23t", vsum23);
    w.setNumber("vdan23t", vdan23);
    w.setNumber("cena", cena);
    w.setNumber("dan5", dan5);
    w.setNumber("dan23", dan23);
    w.setNumber("devizy", devizy);
    ok = ok && w.zapis("i_dph") && w.zapis("i_odbfakt");
    if (ok && journal)
      ok = w.dennikVydanej({.total = cena, .d5 = dan5, .d23 = dan23, .ucet = ucet_pohl,
                                  .protiucet = ucet_trzba, .ucet_dph1 = oss ? ucet_oss1 : settingText("u_dan1"),
                                  .ucet_dph2 = oss ? ucet_oss2 : settingText("u_dan2"), .text = nazov, .mena = mena,
                                  .devTotal = devTotal, .devBase = devBase, .bezSadzby = true});
    if (!ok || !w.hotovo()) whole = false;
    batch.hotovy();
  }
  if (batch.koniec() && whole) importwriter::archivuj(csubvfak);
}

// Imports received invoices. The partner is only looked up, and the journal row is written
// whatever druc says. Foreign and reverse-charge invoices get a second, internal document that
// carries the VAT the buyer accounts for.
void pohoda::import_df() {
  std::string text;
  bool utf8 = false;
  if (!readSource(csubdfak, text, utf8)) return;
  partnerCursor();
  druh_part = "DO";
  runSeries(autcis.get(), typdf);
  // Numbers start from the one the series run has found and are counted on locally, one per item.
  // An invoice that fails to be written has still used its number.
  int64_t running = autcis ? int64_t(autcis->ndokcislo) : 0;
  const double dph2 = rateOf("dph2", 20);
  Items items(text, "<dat:dataPackItem id", "</dat:dataPackItem>");
  bool whole = true;
  davka batch;
  for (std::string item = items.next(); !item.empty(); item = items.next()) {
    const std::string doklad = importwriter::cisloSablony(*autcis, running++);
    std::string head = prvok(item, "<inv:invoiceHeader", "</inv:invoiceHeader>");
    std::string vs = txt(head, "inv:symVar"), faktura = txt(head, "inv:originalDocument");
    const int32_t dvyst = dat(head, "inv:date"), dtax = dat(head, "inv:dateTax"), dspl = dat(head, "inv:dateDue");
    const int32_t dacc = dat(head, "inv:dateAccounting");
    std::string nazov = txt(head, "inv:text"), ico = noBlanks(txt(head, "typ:ico"));
    std::string note = txt(item, "inv:intNote");
    // The internal note tells the special cases by its opening words: a supplier not registered
    // for VAT, whose invoice gets no VAT row, or a foreign invoice.
    const bool neplatca = beginsWith(note, "Neplatca DPH"), foreign = beginsWith(note, "Zahraničná faktúra");
    double cena = 0, dan5 = 0, dan23 = 0, psum5 = 0, psum23 = 0, pdan5 = 0, pdan23 = 0, psum23d = 0, pdan23d = 0,
           psum0 = 0;
    std::string druh, urc;
    bool reverse = false;
    std::string detail = prvok(item, "<inv:invoiceDetail", "</inv:invoiceDetail>");
    Items lines(detail, "<inv:invoiceItem", "</inv:invoiceItem>");
    for (int k = 0; k < 3; ++k) {
      std::string it = lines.next();
      if (it.empty()) break;
      std::string rate = element(it, "inv:rateVAT");
      double base = amt(it, "typ:price"), tax = amt(it, "typ:priceVAT"), gross = amt(it, "typ:priceSum");
      if (beginsWith(rate, "high")) psum23 = base, pdan23 = tax, dan23 = tax;
      else if (beginsWith(rate, "low")) psum5 = base, pdan5 = tax, dan5 = tax;
      else if (beginsWith(rate, "none")) reverse = true, psum23d = base, pdan23d = base * dph2 / 100;
      else psum0 = base;
      cena += gross;
    }
    // The base of a foreign invoice arrives in the zero-rate slot and is moved to the
    // reverse-charge fields with VAT computed on it: 500 at 20 per cent gives 100. cena is left
    // alone, since the supplier is not paid this VAT.
    if (foreign) {
      psum23d = psum0;
      psum0 = 0;
      pdan23d = psum23d * dph2 / 100;
      druh = "A";
      urc = "E";
    }
    std::string partner = partnerByIco(ico);
    const std::string pdoklad = importwriter::pdokladKratky(faktura);
    importwriter w;
    w.zacni(stredisko);
    w.setText("pdoklad", pdoklad);
    w.setText("doklad", doklad);
    w.setText("typobratu", typdf);
    // The accounting date fills datum, datumzdpln and dat_zarad; the tax date from the file is
    // kept apart in dat_dphfa.
    w.setDate("datum", dacc);
    w.setDate("datumzdpln", dacc);
    w.setDate("dat_zarad", dacc);
    w.setDate("dat_vyst", dvyst);
    w.setDate("dat_splat", dspl);
    w.setDate("dat_dphfa", dtax);
    w.setText("partner", partner);
    w.setText("faktura", faktura);
    w.setText("v_symbol", vs);
    w.setText("nazov", nazov);
    w.setNumber("cena", cena);
    w.setNumber("suma", cena);
    w.setNumber("dan5", dan5);
    w.setNumber("dan23", dan23);
    for (auto [n, v] : {std::pair{"psum5t", psum5}, std::pair{"psum23t", psum23}, std::pair{"pdan5t", pdan5},
                        std::pair{"pdan23t", pdan23}, std::pair{"psum23d", psum23d}, std::pair{"pdan23d", pdan23d},
                        std::pair{"psum0", psum0}})
      w.setNumber(n, v);
    const bool negative = cena < 0;
    w.setText("k_symbol", negative ? "0006" : "0008");
    w.setText("typ", "V");
    // A negative total decides first and gives C2 even for a foreign invoice; otherwise foreign
    // gives B1 and the rest B2.
    w.setText("kv", negative ? "C2" : (foreign ? "B1" : "B2"));
    w.setFlag("loprava", negative);
    w.setText("druh", druh);
    w.setText("urc", urc);
    bool ok = w.zapis("i_doklady");
    if (ok && !neplatca) ok = w.zapis("i_dph");
    ok = ok && w.zapis("i_dodfakt");
    ok = ok && w.dennikPrijatej({.total = cena, .d5 = dan5, .d23 = dan23, .ucet = ucet_zav, .protiucet = ucet_obst,
                                 .ucet_dph1 = settingText("u_dnv1"), .ucet_dph2 = settingText("u_dnv2"),
                                 .text = nazov});
    // The internal document reuses the same writer, so its numbers have to be replaced first:
    // invoice 240015 gets the document number 240015ID, cut to ten characters.
    if (ok && (foreign || reverse)) {
      w.setText("pdoklad", importwriter::pdokladInterny(pdoklad));
      w.setText("doklad", xb::left(xb::alltrim(faktura) + "ID", 10));
      ok = w.zapis("i_doklady");
      // The input-side amounts belong to the received invoice; without zeroing them, the second
      // VAT row would count them again.
      for (const char* n : {"psum5t", "psum23t", "pdan5t", "pdan23t", "psum23d", "pdan23d", "psum0", "pdan5d"})
        w.setNumber(n, 0);
      w.setText("typ", "Y");
      w.setText("kv", "");
      w.setText("urc", "E");
      w.setText("druh", "");
      w.setNumber("vdan23t", pdan23d);
      // The VAT computed earlier now goes in as output VAT, and its base goes to a field that
      // depends on the case, reverse charge taking precedence over foreign.
      w.setNumber(reverse ? "vpodb23" : "vnad23t", psum23d);
      ok = ok && w.zapis("i_dph");
    }
    if (!ok || !w.hotovo()) whole = false;
    batch.hotovy();
  }
  if (batch.koniec() && whole) importwriter::archivuj(csubdfak);
}

// ---------------------------------------------------------------- partners

std::string pohoda::vytvorpartner(const std::string& cretp) {
  xb::Row r;
  // The value is moved into the row, so each call must hand over a text of its own.
  auto set = [&](const char* n, std::string v) { r.set(n, Value::character(std::move(v))); };
  if (xb::upper(xb::alltrim(imptyp)) == "MONEY") {
    lutf8 = false;
    set("nazov", txt(cretp, "FaktNazev"));
    set("ico", noBlanks(txt(cretp, "ICO")));
    set("drc", noBlanks(txt(cretp, "DIC")));
    std::string a = element(cretp, "FaktAdresa");
    set("mesto", txt(a, "Misto"));
    set("adresa", txt(a, "Ulice"));
    set("psc", noBlanks(txt(a, "PSC")));
    set("dic", noBlanks(txt(a, "DICSK")));
  } else {
    // The pack's texts are UTF-8 inside already, whatever the file's code page.
    set("nazov", txt(cretp, "typ:company"));
    set("mesto", txt(cretp, "typ:city"));
    set("adresa", txt(cretp, "typ:street"));
    set("ico", noBlanks(txt(cretp, "typ:ico")));
    set("drc", noBlanks(txt(cretp, "typ:icDph")));
    set("dic", noBlanks(txt(cretp, "typ:dic")));
    set("psc", noBlanks(txt(cretp, "typ:zip")));
    set("e_mail", noBlanks(txt(cretp, "typ:email")));
    set("telefon", noBlanks(txt(cretp, "typ:phone")));
    set("statkod", noBlanks(txt(element(cretp, "typ:country"), "typ:ids")));
  }
  set("druh_part", xb::alltrim(druh_part).empty() ? "DD" : druh_part);
  auto app = oapp();
  set("uzivatel", app ? app->cusername : std::string());
  // The search for a free number carries on after the partner created last: "0123" passes 123,
  // while -1 means there is none yet.
  int64_t after = xb::alltrim(lastpartner).empty() ? -1 : leadingNumber(lastpartner);
  std::string number = insertPartner(r, after);
  // A failed insert leaves lastpartner as it was, so the next attempt starts from the last number
  // really given out.
  if (!number.empty()) lastpartner = number;
  return number;
}

// Adds the partners of an address pack that are not in the table yet; those already there are left
// unchanged.
void pohoda::import_part() {
  std::string text;
  bool utf8 = false;
  if (!readSource(csubpart, text, utf8)) return;
  xb::Cursor* p = partnerCursor();
  if (!p) return;
  Items items(text, "<dat:dataPackItem id", "</dat:dataPackItem>");
  bool whole = true;
  // The loop has no end test of its own: after the last item the text is blank, so the company
  // name is blank too and the loop breaks.
  for (std::string item = items.next();; item = items.next()) {
    const std::string nazov = txt(item, "typ:company");
    if (nazov.empty()) break;
    const std::string mesto = txt(item, "typ:city"), adresa = txt(item, "typ:street"), psc = txt(item, "typ:zip");
    const std::string ico = noBlanks(txt(item, "typ:ico")), dic = noBlanks(txt(item, "typ:dic"));
    bool found = false;
    if (!ico.empty()) {
      int count = 0;
      bool exact = false;
      // One partner with the same ID number is enough to count as found. When several share it,
      // such as branches of a firm, at least one must also agree in name and town; otherwise this
      // is taken as a new one.
      for (p->goTop(); !p->eof(); p->skip())
        if (xb::alltrim(fieldText(*p, "ico")) == ico) {
          ++count;
          if (xb::alltrim(fieldText(*p, "nazov")) == xb::alltrim(nazov) &&
              xb::alltrim(fieldText(*p, "mesto")) == xb::alltrim(mesto))
            exact = true;
        }
      found = count == 1 || exact;
    }
    // The second attempt looks only at stored partners without an ID number and compares
    // beginnings: a stored "Alfa s.r.o." is found by "Alfa" from the pack. A blank town in the
    // pack fits any town.
    if (!found) {
      const std::string n = xb::alltrim(nazov), m = xb::alltrim(mesto);
      for (p->goTop(); !p->eof() && !found; p->skip())
        found = xb::alltrim(fieldText(*p, "ico")).empty() && beginsWith(xb::alltrim(fieldText(*p, "nazov")), n) &&
                beginsWith(xb::alltrim(fieldText(*p, "mesto")), m);
    }
    if (found) continue;
    // Two fields are derived from the tax number: 2012345678 gives drc SK2012345678, and its
    // opening 20 gives formapodn "P", where any other start gives "F". A blank tax number leaves
    // drc blank.
    xb::Row r;
    auto set = [&](const char* n, std::string v) { r.set(n, Value::character(std::move(v))); };
    set("nazov", nazov);
    set("mesto", mesto);
    set("adresa", adresa);
    set("psc", psc);
    set("ico", ico);
    set("dic", dic);
    set("telefon", txt(item, "adb:phone"));
    set("telefax", txt(item, "adb:fax"));
    set("e_mail", txt(item, "adb:email"));
    set("druh_part", "DD");
    set("drc", dic.empty() ? "" : "SK" + dic);
    set("formapodn", beginsWith(dic, "20") ? "P" : "F");
    auto app = oapp();
    set("uzivatel", app ? app->cusername : std::string());
    // No starting number is passed on here, so lastpartner is neither used nor changed. A partner
    // that could not be inserted keeps the file from being archived, but the rest are still
    // processed.
    if (insertPartner(r, -1).empty()) whole = false;
  }
  if (whole) importwriter::archivuj(csubpart);
}

}  // namespace trav::exports
