/*
 * Walks the issued invoices once and turns each one in the period into a customer record, a header
 * record and one or more line records. Before the walk, doexport loads VAT sums, partner record
 * numbers and stock issues into maps, so the loop finds them by trimmed key. The three field lists
 * set both the cursor layouts and the order and width of the fields in the text, and line() passes
 * each record through its cursor on the way. The target is written only after the closing count
 * has been added.
 */
#include "exports/tatrasoft.h"

#include <cmath>
#include <map>
#include <vector>

#include "exports/connector_support.h"
#include "exports/fixed_support.h"
#include "exports/importwriter.h"
#include "xbase/data/row.h"
#include "xbase/data/session.h"
#include "xbase/text/codepage.h"
#include "xbase/text/dates.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav::exports {

using namespace detail;
using xb::Value;

XB_DEFINE_CLASS(tatrasoft, xb::Object, b) {
  b.prop("zac_ob", &tatrasoft::zac_ob).prop("kon_ob", &tatrasoft::kon_ob).prop("cielsubor", &tatrasoft::cielsubor);
  b.method("export", &tatrasoft::doexport);
}

namespace {

// A record field: name and width; `empty` fields are written with nothing
// between their separators.
struct Pole {
  const char* name;
  int width;
  // The column still exists in the cursor and its separator is still written, so the fields after
  // it keep their position.
  bool empty = false;
};

// The order here is the order in the output line, and defsOf builds the cursor from the same list,
// so a change to a name or width affects both.
const std::vector<Pole>& zakFields() {
  static const std::vector<Pole> f = {
      {"TYPVETY", 3},  {"ID_PARTNER", 9}, {"NAZOV", 30},   {"ICO", 8},      {"PLATCADPH", 1, true}, {"DRC", 15},
      {"ADRESA", 30},  {"PSC", 6},        {"MESTO", 20},   {"STAT", 20},    {"TELEFON", 20},        {"TELEFAX", 20},
      {"KONTAKT", 30}, {"FYZOS", 1},      {"KATEGORIA", 20}, {"CENAKAT", 1}, {"ZAKONC", 1, true}};
  return f;
}

// Fields that doexport does not set, such as ID_OBJ or PREDFAK, still come out as blanks of their
// full width. A name must match the one used in foh.set, or the value misses its column.
const std::vector<Pole>& fohFields() {
  static const std::vector<Pole> f = {
      {"TYPVETY", 3},    {"ID", 9},         {"VSYMBOL", 15},   {"ID_PARTNER", 9}, {"ID_OBJ", 9},
      {"FIRMA", 30},     {"ZAKAZKA", 25},   {"TYP_FA", 1},     {"DOBROPIS", 1},   {"STORNO", 1},
      {"KSYMBOL", 4},    {"DAT_VYST", 8},   {"DATZDPLN", 8},   {"DAT_SPLAT", 8},  {"MENA", 3},
      {"KURZ", 6},       {"KURZ_JED", 5},   {"SUMADEV", 15},   {"SUMA", 15},      {"ZAKDPH1", 15},
      {"ZAKDPH2", 15},   {"ZAKDPH3", 15},   {"ZAKDPH4", 15},   {"VSUMOS", 15},    {"DANDPH1", 15},
      {"DANDPH2", 15},   {"DANDPH3", 15},   {"DANDPH4", 15},   {"SDPH1", 4},      {"SDPH2", 4},
      {"SDPH3", 4},      {"SDPH4", 4},      {"PENALE", 4},     {"RABAT", 4},      {"TEXTRABAT", 45},
      {"VYSTAVIL", 20},  {"OBJEDNAVKA", 15}, {"UCET", 20},     {"KOD_BANKY", 4},  {"PREDFAK", 12},
      {"POZNAMKA", 45},  {"SKONTO1", 5},    {"SKONTO1D", 3},   {"SKONTO2", 5},    {"SKONTO2D", 3}};
  return f;
}

const std::vector<Pole>& forFields() {
  static const std::vector<Pole> f = {
      {"TYPVETY", 3}, {"ID", 9},         {"TYPRIADKU", 1}, {"SKL_CISLO", 18}, {"MNOZSTVO", 9},
      {"CENA", 15},   {"DPH", 4},        {"UCET", 18},     {"STREDISKO", 7},  {"ZAKAZKA", 25},
      {"TEXT", 120},  {"REZERVA1", 9},   {"REZERVA2", 4},  {"KONSTANTA", 1}};
  return f;
}

const char* const kZak = "TSOFT_ZAK";
const char* const kFoh = "TSOFT_FOH";
const char* const kFor = "TSOFT_FOR";

// All columns are character columns, so callers must pass numbers already formatted as text;
// line() prints a value that is not text as blanks.
std::vector<xb::dbf::FieldDef> defsOf(const std::vector<Pole>& poles) {
  std::vector<xb::dbf::FieldDef> d;
  for (const auto& p : poles) d.push_back(xb::dbf::field(p.name, 'C', p.width));
  return d;
}

// Rounds instead of truncating, because 19.99 * 100 is slightly below 1999 in binary and a plain
// cast would give 1998. Halves go away from zero.
int64_t hundredths(double x) { return std::llround(x * 100); }

// The numeric value of a text: its leading digits, leading blanks ignored.
int64_t numericValue(const std::string& s) { return leadingNumber(xb::ltrim(s)); }

// The result has eight characters in either form, so the date columns keep their width: 5 March
// 2026 gives "05032026" with the century and "050326" plus two blanks without it. Day number 0 is
// the empty date and gives eight blanks.
std::string dateText(int32_t jd, bool century) {
  if (jd == 0) return std::string(8, ' ');
  std::string y = std::to_string(xb::year(jd));
  char dm[8];
  std::snprintf(dm, sizeof dm, "%02d%02d", xb::day(jd), xb::month(jd));
  return std::string(dm) + (century ? xb::padl(y, 4, "0") : xb::right(y, 2) + "  ");
}

// Appends the record to its cursor and gives its line.
std::string line(const char* alias, const std::vector<Pole>& poles, const xb::Row& values) {
  // The separators are replaced in a copy before the row is stored, so the cursor and the file
  // hold the same text; one character replaces one, so lengths do not change.
  xb::Row clean;
  for (const auto& [name, v] : values.items())
    clean.set(name, v.isText() ? Value::character(xb::strtran(v.str(), ";", ",")) : v);
  xb::Cursor& c = xb::session().need(alias);
  c.appendRow(clean);
  std::string out;
  for (size_t i = 0; i < poles.size(); ++i) {
    if (i) out += ";";
    // The separator was already added above, so an empty field shows as two adjacent semicolons,
    // as between ICO and DRC.
    if (poles[i].empty) continue;
    Value v = c.get(poles[i].name);
    out += xb::padr(xb::left(v.isText() ? v.str() : std::string(), poles[i].width), poles[i].width);
  }
  return out;
}

struct Polozka {
  std::string skl_cislo, druh;
  double mnozstvo = 0, pr_cena = 0, dan = 0;
};

// The members start at zero, so an invoice without a VAT record is exported with zero bases and
// taxes.
struct Dph {
  double vsum5t = 0, vsum23t = 0, vsumos = 0, vdan5t = 0, vdan23t = 0;
};

}  // namespace

void tatrasoft::Init() { vytvorcursor(); }

void tatrasoft::Destroy() {
  auto& s = xb::session();
  for (const char* a : {kZak, kFoh, kFor})
    if (s.used(a)) s.closeAlias(a);
}

void tatrasoft::vytvorcursor() {
  Destroy();
  xb::SelectGuard keep;
  auto& s = xb::session();
  s.createCursor(kZak, defsOf(zakFields()));
  s.createCursor(kFoh, defsOf(fohFields()));
  s.createCursor(kFor, defsOf(forFields()));
}

bool tatrasoft::doexport() {
  xb::WaitOptions nowait;
  nowait.nowait = true;
  xb::waitWindow("Export faktúr...", nowait);
  bool ok = false;
  try {
    auto& s = xb::session();
    // If even one cursor is gone, all three are made anew. Rows kept from an earlier run do not
    // reach the file, because line() reads back only the row it has just appended.
    if (!s.used(kZak) || !s.used(kFoh) || !s.used(kFor)) vytvorcursor();
    const bool century = xb::setting<bool>("e_centur", false);
    const double dph1 = settingNumber("dph1", 10), dph2 = settingNumber("dph2", 20);
    // A value that is not a date counts as day 0. An empty start therefore sets no lower limit,
    // while an empty end lets no invoice through and the file holds just its header and "E0".
    const int32_t od = zac_ob.kind() == xb::Kind::Date ? zac_ob.julian() : 0;
    const int32_t po = kon_ob.kind() == xb::Kind::Date ? kon_ob.julian() : 0;

    std::map<std::string, Dph> vat;
    {
      xb::Cursor& c = openFirm("pdph");
      for (c.goTop(); !c.eof(); c.skip()) {
        const std::string k = xb::alltrim(textOf(c, "pdoklad"));
        if (vat.count(k)) continue;  // the first record of a document
        vat[k] = {numOf(c, "vsum5t"), numOf(c, "vsum23t"), numOf(c, "vsumos"), numOf(c, "vdan5t"),
                  numOf(c, "vdan23t")};
      }
    }
    xb::Cursor& fakt = openFirm("odb_fakt", "UCTY");
    xb::Cursor& part = openFirm("partner");
    // Keeps record numbers, not data; emplace leaves the first record in place when a partner code
    // occurs twice.
    std::map<std::string, uint32_t> partners;
    for (part.goTop(); !part.eof(); part.skip()) partners.emplace(xb::alltrim(textOf(part, "partner")), part.recno());
    std::map<std::string, std::vector<Polozka>> lines;
    {
      xb::Cursor& m = openFirm("spohyby", "SKLAD");
      for (m.goTop(); !m.eof(); m.skip()) {
        // Only movements marked "V" become invoice lines; they are grouped by invoice number in
        // table order.
        if (xb::alltrim(textOf(m, "pr_vyd")) != "V") continue;
        lines[xb::alltrim(textOf(m, "faktura"))].push_back({textOf(m, "skl_cislo"), textOf(m, "druh"),
                                                            numOf(m, "mnozstvo"), numOf(m, "pr_cena"),
                                                            numOf(m, "dan")});
      }
    }

    std::string out = "S00000V3.0;SERVI;000";
    long records = 0;
    auto add = [&](const std::string& l) {
      // The line break goes before each record, so the text does not end with one after the
      // closing line.
      out += "\r\n" + l;
      ++records;
    };
    auto T = [](const std::string& v) { return Value::character(v); };
    for (fakt.goTop(); !fakt.eof(); fakt.skip()) {
      const int32_t vyst = dateOf(fakt, "dat_vyst");
      // The test for 0 is needed because an undated invoice would pass the lower limit when the
      // start is empty too.
      if (vyst < od || vyst > po || vyst == 0) continue;
      const std::string faktura = textOf(fakt, "faktura");
      // Slashes, blanks and dashes are removed first, since the number stops at the first
      // character that is not a digit: "2026/0015" gives 20260015, not 2026. The FOR records
      // repeat this ID to refer to their invoice.
      const std::string id = fitRight(numericValue(xb::chrtran(faktura, "/ -", "")), 9);
      const std::string idp = fitRight(numericValue(textOf(fakt, "partner")), 9);
      const std::string zakazka = textOf(fakt, "zakazka");
      Dph d;
      if (auto it = vat.find(xb::alltrim(textOf(fakt, "pdoklad"))); it != vat.end()) d = it->second;
      // A hit also moves `part` to the customer's record. Both blocks under `found` read from that
      // position, so nothing may move `part` between here and the FOH record.
      const bool found = [&] {
        auto it = partners.find(xb::alltrim(textOf(fakt, "partner")));
        if (it == partners.end()) return false;
        part.go(it->second);
        return true;
      }();

      xb::Row zak;
      zak.set("TYPVETY", T("ZAK")).set("ID_PARTNER", T(idp));
      if (found) {
        const std::string ico = xb::alltrim(textOf(part, "ico"));
        zak.set("ICO", T(ico.empty() ? "00000000" : ico)).set("DRC", T(textOf(part, "drc")));
        zak.set("ADRESA", T(textOf(part, "adresa"))).set("PSC", T(textOf(part, "psc")));
        zak.set("MESTO", T(textOf(part, "mesto"))).set("KONTAKT", T(textOf(part, "kontakt")));
        // Only "F" gives "A"; any other value, the empty one included, gives "N".
        zak.set("FYZOS", T(xb::alltrim(textOf(part, "formapodn")) == "F" ? "A" : "N")).set("CENAKAT", T("0"));
      }
      add(line(kZak, zakFields(), zak));

      // Amounts are whole hundredths without a decimal point, so 123.45 is written as 12345.
      auto amount = [&](double x) { return T(fitRight(hundredths(x), 15)); };
      const std::string sdph2 = fitRight(hundredths(dph2), 4);
      const std::string zakdph2 = fitRight(hundredths(d.vsum23t), 15);
      xb::Row foh;
      foh.set("TYPVETY", T("FOH")).set("ID", T(id)).set("VSYMBOL", T(faktura)).set("ID_PARTNER", T(idp));
      foh.set("ZAKAZKA", T(zakazka)).set("TYP_FA", T("T")).set("DOBROPIS", T("N"));
      foh.set("STORNO", T(dateOf(fakt, "storno") != 0 ? "A" : "N"));
      const std::string ks = xb::alltrim(textOf(fakt, "k_symbol"));
      foh.set("KSYMBOL", T(ks.empty() ? "0308" : ks));
      foh.set("DAT_VYST", T(dateText(vyst, century)));
      foh.set("DATZDPLN", T(dateText(dateOf(fakt, "datumzdpln"), century)));
      foh.set("DAT_SPLAT", T(dateText(dateOf(fakt, "dat_splat"), century)));
      const std::string mena = xb::upper(xb::alltrim(textOf(fakt, "mena")));
      foh.set("MENA", T(mena.empty() ? "SK" : mena));
      foh.set("KURZ", T(fitRight(1000, 6))).set("KURZ_JED", T(fitRight(1, 5)));
      const double cena = numOf(fakt, "cena");
      foh.set("SUMADEV", amount(cena)).set("SUMA", amount(cena));
      foh.set("ZAKDPH1", amount(d.vsum5t)).set("ZAKDPH2", T(zakdph2));
      foh.set("VSUMOS", amount(d.vsumos)).set("DANDPH1", amount(d.vdan5t)).set("DANDPH2", amount(d.vdan23t));
      for (const char* z : {"ZAKDPH3", "ZAKDPH4", "DANDPH3", "DANDPH4"}) foh.set(z, amount(0));
      foh.set("SDPH1", T(fitRight(hundredths(dph1), 4))).set("SDPH2", T(sdph2));
      for (const char* z : {"SDPH3", "SDPH4", "PENALE", "RABAT"}) foh.set(z, T(fitRight(0, 4)));
      foh.set("SKONTO1", T(fitRight(0, 5))).set("SKONTO1D", T(fitRight(0, 3)));
      foh.set("SKONTO2", T(fitRight(0, 5))).set("SKONTO2D", T(fitRight(0, 3)));
      if (found) {
        foh.set("FIRMA", T(textOf(part, "nazov"))).set("UCET", T(textOf(part, "ucet")));
        const std::string kb = xb::alltrim(textOf(part, "kod_banky"));
        foh.set("KOD_BANKY", T(kb.empty() ? fitRight(0, 4) : kb)).set("POZNAMKA", T(textOf(part, "nazov")));
      }
      add(line(kFoh, fohFields(), foh));

      auto forRow = [&](const std::string& skl, const std::string& mn, const std::string& c, const std::string& dph,
                        const std::string& text) {
        xb::Row r;
        r.set("TYPVETY", T("FOR")).set("ID", T(id)).set("TYPRIADKU", T("I")).set("SKL_CISLO", T(skl));
        r.set("MNOZSTVO", T(mn)).set("CENA", T(c)).set("DPH", T(dph)).set("ZAKAZKA", T(zakazka));
        r.set("TEXT", T(text)).set("KONSTANTA", T("K"));
        add(line(kFor, forFields(), r));
      };
      auto it = lines.find(xb::alltrim(faktura));
      // An invoice without stock issues still gets one line, priced at the base for the second VAT
      // rate. Its quantity 1000 means one piece, as quantities are in thousandths: 1.5 below
      // becomes 1500.
      if (it == lines.end() || it->second.empty()) {
        forRow("Iné", fitRight(1000, 9), zakdph2, sdph2, "Fa garantovi");
      } else {
        for (const auto& p : it->second)
          forRow(p.skl_cislo, fitRight(std::llround(p.mnozstvo * 1000), 9), fitRight(hundredths(p.pr_cena), 15),
                 fitRight(hundredths(p.dan), 4), p.druh);
      }
    }
    // Counts the ZAK, FOH and FOR records but neither the header nor this line, so a single
    // invoice without stock issues ends in "E3".
    out += "\r\nE" + std::to_string(records);
    // The conversion to code page 1250 comes last, after the fields have been cut and padded. `ok`
    // is set only once the write has returned without an exception.
    writeBeside(cielsubor, xb::fromUtf8(out, 1250));
    ok = true;
  } catch (const std::exception& ex) {
    toErrorHandler(ex);
  }
  xb::waitClear();
  return ok;
}

}  // namespace trav::exports
