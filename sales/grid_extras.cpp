// The sales form's quantity cell in credit-note mode, the customer display
// that follows the grid's line, the import/export button with the Samsung
// parts export, the courier export and the copy button.
#include <cmath>
#include <map>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "sales/exporters.h"
#include "sales/predaj_util.h"
#include "sales/sklpredaj.h"
#include "stockui/polia.h"
#include "ui/model/registry.h"
#include "xbase/data/session.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using namespace predaj;

namespace {

// Exporters are stored under the trimmed, lower-case name. Registering, the known-test and running
// all go through exporterKey, so " ExpDirSamParts " and "expdirsamparts" reach the same entry. The
// table hangs on the xb runtime and not on a form, so a registration outlives the form that uses
// it.
struct ExporterTable {
  std::map<std::string, Exporter> byName;
};
ExporterTable& exporters() { return xb::rt().ext<ExporterTable>(); }
std::string exporterKey(const std::string& name) { return xb::lower(xb::alltrim(name)); }

// A missing variable and one that holds no object both give nullptr, so the callers need a single
// test before they use the device.
std::shared_ptr<xb::Object> publicObject(const char* name) {
  if (!xb::vars().exists(name)) return nullptr;
  Value v = xb::vars().get(name);
  return v.kind() == xb::Kind::Object ? v.obj() : nullptr;
}

}  // namespace

// Registering a known name again replaces its function; an empty function takes the name out of
// the table.
void registerExporter(const std::string& name, Exporter run) {
  if (run) exporters().byName[exporterKey(name)] = std::move(run);
  else exporters().byName.erase(exporterKey(name));
}

bool exporterKnown(const std::string& name) { return exporters().byName.count(exporterKey(name)) > 0; }

// nullopt means that no exporter was started and the user has been told; a found exporter's own
// result comes back unchanged, so a caller can tell the two cases apart.
std::optional<Value> runExporter(const std::string& name, const std::vector<Value>& args, const std::string& title) {
  auto it = exporters().byName.find(exporterKey(name));
  if (it == exporters().byName.end()) {
    xb::messageBox("Exportný program \"" + xb::alltrim(name) + "\" nie je v zozname známych programov, export sa nespustil.",
                   xb::mb::IconStop, title);
    return std::nullopt;
  }
  return it->second(args);
}

void predaj_operacie_formulara::spusti(sklpredaj& f, const std::string& op, const std::vector<Value>& args) {
  // Only a text first argument lands here; anything else counts as empty. tlacppd and the call by
  // name work from `args` itself, so numbers still reach them.
  const std::string arg = !args.empty() && args[0].isText() ? args[0].str() : std::string();
  if (op == "hot_zmeny") f.hot_zmeny(arg);
  else if (op == "opisdokladu") f.opisdokladu(arg);
  else if (op == "otvorzasuvku") f.otvorzasuvku();
  else if (op == "refundacia") f.refundacia();
  else if (op == "eetsend") f.eetsend();
  else if (op == "tlacuhrfa") f.tlacuhrfa();
  else if (op == "tlacppd") f.tlacppd(args.empty() ? std::nullopt : std::optional<Value>(args[0]));
  else if (op == "zmencukb") f.zmencukb();
  else if (op == "zadajzlavu") f.zadajzlavu();
  else if (op == "ucet_novy") f.ucet_novy();
  else if (op == "obal_pripoj" && arg.empty()) f.obal_pripoj();
  else if (op == "obal_pripoj") static_cast<sklprvyd&>(f).obal_pripoj(arg);
  else if (op == "obalkonto") f.obalkonto();
  else if (op == "zruszaznam") f.zruszaznam();
  else if (f.hasMethod(op)) f.call(op, args);
  else
    xb::messageBox("Funkcia \"" + op + "\" nie je v tomto formulári k dispozícii.", xb::mb::IconExclamation,
                   xb::alltrim(f.Caption));
}

// Performs nothing and appends the call to `volania` as text: "opisdokladu" with the arguments
// "lakt" and 2 is stored as "opisdokladu(lakt,2.00)", and a call without arguments as the bare
// name.
void predaj_operacie_zaznam::spusti(sklpredaj&, const std::string& op, const std::vector<Value>& args) {
  std::string t = op;
  if (!args.empty()) {
    t += "(";
    for (size_t i = 0; i < args.size(); ++i) t += (i ? "," : "") + (args[i].isText() ? args[i].str() : xb::alltrim(xb::str(args[i].toDouble(), 12, 2)));
    t += ")";
  }
  volania.push_back(t);
}

// Each path returns true: the cell never refuses what was typed. An incomplete credit-note line is
// dealt with by opening the picker, not by keeping the user in the cell.
bool sklpredaj::mnozstvo_valid(ui::ValueControl& cell) {
  if (!ldobropisy) return true;
  ui::FormSession in(this);
  xb::Cursor* skv = session().cursor("skv");
  if (!skv || skv->eof()) return true;
  // A credit note names the issue it returns: without a quantity or a
  // delivery note the picker of the customer's recent issues opens.
  if (cell.Value.toDouble() == 0 || poleT(*skv, "rez_text1").empty()) {
    // The picker reports nothing back directly. A pick is recognised afterwards by a changed
    // quantity or rez_text1, so both values and the line have to be read before the dialog opens.
    const uint32_t line = skv->recno();
    const double pred = poleN(*skv, "mnozstvo");
    const std::string dl = poleT(*skv, "rez_text1");
    ui::doForm("s_vydajkar");
    // The cursor is looked up again after the dialog instead of trusting the pointer from before
    // it; with skv gone there is nothing left to compare.
    skv = session().cursor("skv");
    if (!skv) return true;
    // The comparison below must read the line the cell belongs to, wherever the dialog left the
    // record pointer. The bound keeps go() from addressing a record that no longer exists.
    if (line <= skv->reccount()) skv->go(line);
    // a pick's quantity stays when the grid writes the cell; without a pick
    // the typed one does
    if (poleN(*skv, "mnozstvo") != pred || poleT(*skv, "rez_text1") != dl) cell.Value = skv->get("mnozstvo");
    // The total is shown anew whether or not something was picked, unless lblokdisplay holds the
    // display.
    if (!lblokdisplay) Display.n_zobraz_assign(Skl->ksuma().toDouble());
  }
  return true;
}

void sklpredaj::napojmriezku() {
  // Each handler is put in front of the one there once: a mark on the
  // control tells that it is there already.
  constexpr const char* kMark = "_predajnapojene";
  if (ui::Column* q = Colmnozstvo(); q && !q->text().hasProperty(kMark)) {
    // The base's own validation of the cell runs outside credit notes.
    auto inherited = q->text().onValid;
    // ldobropisy is read at each validation, so switching the mode needs no new hook-up. The
    // earlier handler is captured by value, and where there was none the cell is accepted.
    q->text().onValid = [this, inherited](ui::Control& c) {
      if (ldobropisy) return mnozstvo_valid(static_cast<ui::ValueControl&>(c));
      return inherited ? inherited(c) : true;
    };
    q->text().addProperty(kMark, Value::logical(true));
  }
  if (!Grid.hasProperty(kMark)) {
    // The earlier handler is copied before the assignment overwrites it, and it runs first.
    // Without the mark a second call would wrap this wrapper again and the display would be
    // written twice for one move.
    auto inherited = Grid.onAfterRowColChange;
    Grid.onAfterRowColChange = [this, inherited](ui::Grid& g, int col) {
      if (inherited) inherited(g, col);
      grid_afterrowcolchange();
    };
    Grid.addProperty(kMark, Value::logical(true));
  }
}

std::pair<std::string, std::string> sklpredaj::displejriadky() {
  ui::FormSession in(this);
  const double papier = Nset("r_papier", 1);
  xb::Cursor* skv = session().cursor("skv");
  // An article is shown only for a line with an item number and with r_papier at 1; everything
  // else falls through to the subtotal.
  if (skv && !skv->eof() && !poleT(*skv, "sklcis").empty() && papier == 1) {
    // The second line is built to 16 characters: 6 for the quantity, 2 for "x " and 8 for the
    // amount. Quantity 3 at 1.20 gives "     3x     3.60", and 2.5 at 2.00 gives "  2.50x
    // 5.00". With quantity 0 the unit price stands alone, padded to the same width.
    const double q = poleN(*skv, "mnozstvo"), p = poleN(*skv, "cenasdph");
    std::string second;
    if (q == 0) second = xb::padl(xb::str(p, 8, 2), 16);
    else if (q != std::floor(q)) second = xb::str(q, 6, 2) + "x " + xb::str(q * p, 8, 2);
    else second = xb::str(q, 6, 0) + "x " + xb::str(q * p, 8, 2);
    return {poleT(*skv, "druh"), second};
  }
  return {"Medzisúčet", xb::padl(xb::alltrim(xb::str(Display.nsdph, 10, 2)), 20)};
}

void sklpredaj::grid_afterrowcolchange() {
  // Values above 2 switch off all the displays here. At 2 they are still served, but displejriadky
  // then returns the subtotal instead of the article.
  if (Nset("r_papier", 1) > 2) return;
  auto ex = publicObject("oexdisp");
  if (ex || publicObject("oefoxdisp") || tlefox) {
    auto [first, second] = displejriadky();
    // displaytext is called without arguments, so both lines have to be set as properties before
    // the call.
    if (ex) {
      ex->set("criadok1", Value::character(first));
      ex->set("criadok2", Value::character(second));
      ex->call("displaytext");
    }
    // This device gets the first line together with the running total, not with the line's own
    // amount, so the second value is built anew at 16 characters.
    if (tlefox)
      tlefox->call("display_text", {Value::character(first),
                                    Value::character(xb::padl(xb::alltrim(xb::str(Display.nsdph, 10, 2)), 16))});
  }
  if (tlvaros) tlvaros->call("display_text", {Value::character("      =" + xb::str(Display.nsdph, 10, 2))});
}

// The order of the tests is the precedence: OFS-GSPN wins over import, and import over export.
// When none applies, the button keeps the visibility and caption it had.
void sklpredaj::cmdexport_init() {
  if (B("e_sw_ofsgspn")) {
    Cmdexport.Visible = true;
    Cmdexport.Caption = "OFS-GSPN";
    Cmdexport.Picture.clear();
  } else if (B("s_imlpr") || !S("e_pdatyp").empty()) {
    Cmdexport.Visible = true;
    Cmdexport.Caption = "Import";
  } else if (B("s_exldl")) {
    Cmdexport.Visible = true;
    Cmdexport.Caption = "Export";
  }
}

void sklpredaj::malebuttony_init() {
  cmdexport_init();
  // A handler is attached only where the button has none, so one set elsewhere stays and a
  // repeated call changes nothing.
  if (!Cmddpd.onClick) Cmddpd.onClick = [this](ui::Control&) { cmddpd_click(); };
  if (!Cmdkopia.onClick) Cmdkopia.onClick = [this](ui::Control&) { cmdkopia_click(); };
  // The bottle-return vouchers begin with this prefix.
  if (hasProperty("snimac", 'O'))
    if (auto sc = get("snimac").obj(); sc && sc->hasProperty("rvmid")) sc->set("rvmid", Value::character(S("s_petrc")));
  // The button is looked up by name and cast, so a form without it is simply passed over.
  if (auto* t = dynamic_cast<ui::Control*>(member("Cmdtabak"))) t->Visible = B("e_tat");
}

// Collects the guarantors, writes the matching one into each sale line, and runs the exporter over
// just the lines that have one. Afterwards the filter is lifted and the grid's line restored.
void sklpredaj::ofsexport() {
  ui::FormSession in(this);
  auto& s = session();
  std::vector<xb::Row> guarantors;
  {
    xb::SelectGuard keep;
    if (opendbf(Value::character("v_garant"), Value::number(1))) {
      xb::Cursor& g = s.need("v_garant");
      // The rows are copied into memory, so the nested search below does not have to move through
      // v_garant again for each sale line.
      for (g.goTop(); !g.eof(); g.skip()) guarantors.push_back(g.scatterRow());
    }
  }
  // A field that is missing or not text reads as empty, which lets the comparisons below run
  // without checking the table's structure.
  auto cell = [](const xb::Row& r, const char* f) {
    const Value* v = r.find(f);
    return v && v->isText() ? xb::alltrim(v->str()) : std::string();
  };
  std::string servs;
  if (xb::Cursor* w = s.cursor("sklady"); w && !w->eof()) servs = poleT(*w, "servs");
  std::string guarantor;
  // The first guarantor whose stredisko equals the current warehouse's servs is passed to the
  // exporter; without a match it receives an empty text.
  for (const auto& g : guarantors)
    if (cell(g, "stredisko") == servs) {
      guarantor = cell(g, "id_garant");
      break;
    }
  xb::Cursor* skv = s.cursor("skv");
  if (!skv) return;
  // The loop below needs all three fields. If one is missing it does not run, `marked` stays empty
  // and the user gets the message that there is nothing to export.
  const bool fields = skv->hasField("pos_dod") && skv->hasField("id_garant") && skv->hasField("zakazka");
  // 0 stands for "no current line"; the restoring step at the end then goes to the first record.
  const uint32_t at = skv->eof() ? 0 : skv->recno();
  std::vector<uint32_t> marked;
  for (skv->goTop(); fields && !skv->eof(); skv->skip()) {
    for (const auto& g : guarantors) {
      // Both conditions must hold: the line's pos_dod names the guarantor's partner, and that
      // guarantor uses EXPDIRSAM4. The first such row wins.
      if (cell(g, "partner") != poleT(*skv, "pos_dod") || cell(g, "prgonline") != "EXPDIRSAM4") continue;
      skv->replace("id_garant", Value::character(cell(g, "id_garant")));
      break;
    }
    // A line that already carried an id_garant is exported too, even when no guarantor matched it
    // just now.
    if (!poleT(*skv, "id_garant").empty()) marked.push_back(skv->recno());
  }
  if (marked.empty()) {
    xb::messageBox("Neexistuje žádná položka SAMSUNG na export do OFS", xb::mb::IconInformation, "Export OFS");
  } else {
    const std::string number = xb::alltrim(Txtdoklad.Value.isText() ? Txtdoklad.Value.str() : fa->dod_list);
    for (uint32_t r : marked) {
      skv->go(r);
      skv->replace("zakazka", Value::character(number));
    }
    // The exporter is not told which lines to take; the filter on skv is what limits it. It must
    // therefore be set before the run and cleared after it, or the grid would keep hiding the
    // other lines.
    skv->setFilter("!EMPTY(id_garant)");
    skv->goTop();
    xb::WaitOptions o;
    o.nowait = true;
    xb::waitWindow("Komunikace OFS...", o);
    runExporter("expdirsamparts", {Value::character(guarantor), Value::character("VYD"), Value::character("PREDAJ")},
                "Export OFS");
    xb::waitClear();
    skv->setFilter("");
  }
  // Returns to the remembered line if that record still exists and is not deleted; otherwise the
  // first record becomes current.
  if (at && at <= skv->reccount()) {
    skv->go(at);
    if (!skv->deleted()) return;
  }
  skv->goTop();
}

// Builds a one-row cursor `_dpdadresy` with the address and the document's data, then runs the
// exporter named in cprgpreprexp. The exporter's only argument is today's date, so the row has to
// be complete before the call.
void sklpredaj::cmddpd_click() {
  ui::FormSession in(this);
  auto& s = session();
  auto app = oapp();
  // The invoice field is as wide as the application's npmfa setting, with 24 when there is no
  // application object.
  const int npmfa = app ? int(app->npmfa) : 24;
  if (s.used("_dpdadresy")) s.closeAlias("_dpdadresy");
  xb::Cursor* out;
  {
    xb::SelectGuard keep;
    out = &s.createCursor("_dpdadresy",
                          xb::parseFieldList("nazov C(40), adresa C(40), psc C(6), mesto C(40), telefon C(20), "
                                             "mail C(100), doklad C(10), kontakt C(40), cena N(10,2), faktura C(" +
                                             std::to_string(npmfa) + "), obj_cislo C(20)"));
  }
  xb::Row r;
  // Copies a field only if the source has it, so a narrower source table leaves the target blank
  // instead of failing.
  auto take = [&](xb::Cursor& c, const char* from, const char* to) {
    if (c.hasField(from)) r.set(to, c.get(from));
  };
  if (xb::Cursor* e = s.cursor("_aktfaktprint"); e && !e->eof()) {
    // One test on po_nazov decides for the whole address: name, street, postcode and town come
    // together from the delivery fields or together from the ordinary ones, never mixed.
    // Telephone, mail and contact are taken from the ordinary fields in both cases.
    const bool delivery = !poleT(*e, "po_nazov").empty();
    take(*e, delivery ? "po_nazov" : "nazov", "nazov");
    take(*e, delivery ? "po_adresa" : "adresa", "adresa");
    take(*e, delivery ? "po_psc" : "psc", "psc");
    take(*e, delivery ? "po_mesto" : "mesto", "mesto");
    take(*e, "telefon", "telefon");
    take(*e, "e_mail", "mail");
    take(*e, "meno", "kontakt");
  } else if (xb::Cursor* p = s.cursor("partner"); p && !p->eof()) {
    for (const char* f : {"nazov", "adresa", "psc", "mesto", "telefon"}) take(*p, f, f);
    take(*p, "e_mail", "mail");
    take(*p, "meno", "kontakt");
  }
  auto boxText = [](const ui::txttextbox& t) { return t.Value.isText() ? xb::alltrim(t.Value.str()) : std::string(); };
  r.set("doklad", Value::character(boxText(Txtdoklad)));
  r.set("cena", Value::number(ncprcenasdph));
  r.set("faktura", Value::character(boxText(Txtfaktura)));
  r.set("obj_cislo", Value::character(boxText(Txtobj)));
  out->appendRow(r);
  out->goTop();
  runExporter(cprgpreprexp, {Value::date(xb::today())}, "Export");
  // The exporter may have closed the cursor itself, hence the test before closing.
  if (s.used("_dpdadresy")) s.closeAlias("_dpdadresy");
}

// Goes through Operacie and not straight to the method, so with predaj_operacie_zaznam in its
// place the copy is recorded instead of printed.
void sklpredaj::cmdkopia_click() { Operacie->spusti(*this, "opisdokladu"); }

}  // namespace trav
