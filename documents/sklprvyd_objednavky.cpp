// Loading an order into the stock document form (`natiahniobj`): the order
// itself on an order form, or what is still to be delivered of it into a
// new document; customer orders, job requests and service sheets from
// `o_polozky`, issued purchase orders from `o_polvyst`. Each line is built
// from empty.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "documents/sklprvyd.h"
#include "documents/sklprvyd_rows.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/object_members.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using namespace docrows;

namespace {

const char* const kKonzistencia = "Chyba konzistencie údajov, spustite voľbu 'Kontrola dát'";

// Halves go away from zero: 2.346 becomes 234.6, then 235, then 2.35.
double round2(double v) { return std::round(v * 100) / 100; }

// The trimmed, upper-case `ctypapl` of the application object, or an empty text when there is no
// such object. The line loaders compare it with single letters to choose their branch, so an empty
// result simply takes the general path.
std::string letter() {
  auto app = oapp();
  return app ? xb::upper(xb::alltrim(app->ctypapl)) : std::string();
}

// An order line as read: its values and its row identity.
struct OrderRow {
  // Holds a working copy: summing and weighing overwrite values here before a document line is
  // built from them.
  Fields f;
  // Comes from `riadkyobjednavky` or the buffer table: `id_riadok` on the server, the record
  // number in DBF. It ends up in the line's `povzaznam`. A crate row added by `vahovezaznamy` has
  // no stored row behind it and stays at 0.
  double id = 0;
};

// The scale records of one installation: a lot key that stands for the
// opening stock, and the crate items of the weighed issues.
constexpr const char* kScaleOpeningKey = "POCIATOK";
constexpr const char* kScaleOpeningLot = "Vo6/652566";
// Compared by numeric value and not as text, so padding in the order line's item number does not
// matter; " 32577" from `kCrateItem` matches the first entry.
constexpr double kCrateItems[] = {32577, 595484};
constexpr const char* kCrateItem = " 32577";

using Query = std::function<std::optional<xb::odbc::ResultSet>(const std::string&, const std::vector<Value>&)>;

// The weighed quantities of an order's issue: each weighed item's lines take
// the summed net and gross weights and a key of the weighing; lines not
// delivered load nothing; the crates weighed with the order go to the
// crate line (added when the order has none). A failed query changes nothing.
void vahovezaznamy(std::vector<OrderRow>& rows, const std::string& id, const Query& query) {
  auto r = query("select skl_cislo, kluc, vaha_netto, vaha_brutto, pocet_ks, id_prepr, pr_vyd from a_vahavydaj "
                 "where id_obj = ?",
                 {Value::character(id)});
  // Only a failed query leaves here. An empty result goes on, so `obj_mnoz` is still filled and
  // lines marked `nedoda` are still set to zero.
  if (!r) return;
  // Saves the ordered quantity before the weighed one replaces `mnozstvo` below. `natiahnipolozky`
  // later shows `obj_mnoz` as `objednane`, so after this step that field carries what the order
  // asked for.
  for (auto& o : rows) o.f.set("obj_mnoz", Value::number(o.f.num("mnozstvo")));
  struct Weighed {
    double net = 0, gross = 0;
    std::string key;
  };
  std::map<std::string, Weighed> per;
  for (size_t i = 0; i < r->rows.size(); ++i) {
    const Fields w = rowOf(*r, i);
    if (w.text("pr_vyd") == "R") continue;  // the crates' own rows
    double net = w.num("vaha_netto");
    // Items counted by the piece have no net weight, so the piece count stands in for it: a record
    // with net 0 and `pocet_ks` 12 adds 12 to the item's quantity.
    if (net == 0 && w.num("pocet_ks") != 0) net = w.num("pocet_ks");
    Weighed& x = per[w.text("skl_cislo")];
    x.net += net;
    x.gross += w.num("vaha_brutto");
    // Weights add up over the item's records, but the key is overwritten each time, so the line
    // ends with the key of the last record read.
    x.key = w.text("kluc");
  }
  for (auto& o : rows) {
    if (auto it = per.find(o.f.text("skl_cislo")); it != per.end()) {
      o.f.set("mnozstvo", Value::number(it->second.net));
      o.f.set("vaha_br", Value::number(it->second.gross));
      o.f.set("kluc", Value::character(it->second.key));
    }
    if (o.f.text("kluc") == kScaleOpeningKey) o.f.set("kluc", Value::character(kScaleOpeningLot));
    // Tested after the weights are set, so the mark wins: a line that was weighed and is marked as
    // not delivered still ends with zero quantity, zero weight and no key.
    if (o.f.flag("nedoda")) {
      o.f.set("mnozstvo", Value::number(0));
      o.f.set("kluc", Value::character(""));
      o.f.set("vaha_br", Value::number(0));
    }
  }
  // Crates weighed with the order.
  auto k = query("select id_prepr, vaha_brutto from a_vahavydaj where pr_vyd = ? and id_prepr in "
                 "(select id_prepr from a_vahavydaj where id_obj = ?)",
                 {Value::character("R"), Value::character(id)});
  double crates = 0, gross = 0;
  for (size_t i = 0; k && i < k->rows.size(); ++i) {
    const Fields w = rowOf(*k, i);
    const Value crate = w.get("id_prepr");
    // The crate number may arrive as text or as a number, so both forms of "no crate" are tested,
    // besides null. Such rows add neither to the count nor to the weight.
    if (crate.kind() == xb::Kind::Null || (crate.isText() ? w.text("id_prepr").empty() : crate.toDouble() == 0)) continue;
    // Counts rows, not different crate numbers; this count becomes the quantity of the crate line.
    ++crates;
    gross += w.num("vaha_brutto");
  }
  if (crates <= 0) return;
  bool placed = false;
  for (auto& o : rows) {
    const double no = xb::val(o.f.text("skl_cislo"));
    if (std::find(std::begin(kCrateItems), std::end(kCrateItems), no) == std::end(kCrateItems)) continue;
    o.f.set("mnozstvo", Value::number(crates));
    o.f.set("vaha_br", Value::number(gross));
    placed = true;
  }
  if (placed) return;
  // Only these four values are set. The name, unit, group and price come later from the item's
  // card, when `natiahnipolozky` builds the line as for any other row.
  OrderRow crate;
  crate.f.set("id_obj", Value::character(id));
  crate.f.set("skl_cislo", Value::character(kCrateItem));
  crate.f.set("mnozstvo", Value::number(crates));
  crate.f.set("vaha_br", Value::number(gross));
  rows.push_back(crate);
}

}  // namespace

// Finds or creates the order's header, empties the document lines, copies the header into the form
// and then lets the header's `pr_vyd` choose the line loader. Returns false only when the header
// cannot be read or the tables cannot be opened. An order that is not found still returns true,
// with blank header values and no lines.
bool sklprvyd::natiahniobj(const std::string& cdlistu, const Value& lnodoklad, bool lckontstav, bool lenvydane) {
  ui::FormSession in(this);
  xb::SelectGuard keep;
  auto& s = xb::session();
  const std::string mode = lnodoklad.isText() ? xb::upper(xb::alltrim(lnodoklad.str())) : std::string();
  // `lnodoklad` is either a logical or a mode text. True or "VP" loads what remains into a new
  // document; "VV" and "VP" restrict the lines to those flagged `vlvyrobok`. So "VP" does both,
  // and "VV" loads the full ordered quantities.
  const bool intoNew = (lnodoklad.kind() == xb::Kind::Logical && lnodoklad.asBool()) || mode == "VP";
  const bool onlyOwn = mode == "VV" || mode == "VP";
  // The engine's own switch has priority: the caller can turn the stock check off, but cannot turn
  // it on when `Skl->lkontrolastavu` is off.
  if (!Skl->lkontrolastavu) lckontstav = false;
  const std::string key = xb::alltrim(cdlistu);

  // The header.
  Fields head;
  // The warehouse chosen on the form comes first, then the one stored in the document. It may
  // still be empty, and the loaders then use the stock of all warehouses less `stavxxx`.
  std::string wh = Vskladu.Value.isText() ? xb::alltrim(Vskladu.Value.str()) : std::string();
  if (wh.empty()) wh = xb::alltrim(fa->sklad);
  if (sql()) {
    // With `prvyd` "V" the header must also carry "V"; other forms accept any header with that id.
    // The lambda is used again after a header is inserted, so the second read follows the same
    // rule as the first.
    auto select = [&](const std::string& id) {
      return prvyd == "V" ? sqlExec("select * from o_dokl where id_obj = ? and pr_vyd = ?",
                                    {Value::character(id), Value::character("V")})
                          : sqlExec("select * from o_dokl where id_obj = ?", {Value::character(id)});
    };
    auto r = select(key);
    // A failed query stops the load here, before any line or header field is touched. With `prvyd`
    // "V" the load goes on with an empty header instead.
    if (!r && prvyd != "V") {
      xb::messageBox(kKonzistencia, xb::mb::IconStop, "Qvaro pre Windows");
      return false;
    }
    // Needs a query that worked and found nothing; a failed one must not lead to an insert,
    // because the header might exist already.
    if (r && r->rows.empty() && pod_servisom()) {
      // The service program's job gets its order header at once.
      if (prvyd == "V") {
        if (xb::Cursor* z = s.cursor("zakazka"); z && !z->eof()) {
          // The values come from the row the open `zakazka` cursor stands on, and its number is
          // used for the insert and the new read, not the key that was passed in.
          const Fields job(z->scatterRow());
          const std::string no = job.text("zakazka");
          sqlExec("insert into o_dokl (id_obj, obj_cislo, doklad, zakazka, datum, pr_vyd, partner, inykluc) "
                  "values (?, ?, ?, ?, ?, ?, ?, ?)",
                  {Value::character(no), Value::character(no), Value::character(no), Value::character(no),
                   dateOf(job.get("datum")), Value::character("V"), Value::character(job.text("partner")),
                   Value::character(job.text("vyr_cislo"))});
          // Read back from the server so that `head` holds all columns of the table, not just the
          // eight inserted here.
          r = select(no);
        }
      } else {
        // On other forms the job table is not consulted: the passed key fills all the number
        // columns, and the partner and date stay unset.
        sqlExec("insert into o_dokl (id_obj, zakazka, obj_cislo, doklad, pr_vyd) values (?, ?, ?, ?, ?)",
                {Value::character(key), Value::character(key), Value::character(key), Value::character(key),
                 Value::character("V")});
        r = select(key);
      }
    }
    if (r && !r->rows.empty()) head = rowOf(*r, 0);
  } else {
    try {
      for (const char* t : {"o_dokl", "druh_skl"})
        if (!s.used(t)) opendbf(Value::character(t));
    } catch (const std::exception&) {
      xb::messageBox(kKonzistencia, xb::mb::IconStop, "Qvaro pre Windows");
      return false;
    }
  }
  // Handled before any header field is written, so the form keeps its own partner, dates and
  // currency when the buffer is loaded.
  if (lobjbuffer) {
    // The whole buffer of manual purchase requests instead of one order.
    vyprazdniriadky();
    natiahnibuffer(wh);
    showTotal();
    if (xb::Cursor* c = skv()) c->goTop();
    Refresh();
    return true;
  }
  if (!sql())
    if (xb::Cursor* o = s.cursor("o_dokl")) {
      // For a new document the header under the cursor is taken as it stands, without comparing
      // the key. Otherwise it is taken only when it is the wanted order, and failing that the
      // whole table is searched.
      if (intoNew || (!o->eof() && xb::alltrim(o->get("id_obj").str()) == key)) {
        if (!o->eof()) head = Fields(o->scatterRow());
      } else {
        uint32_t live = 0, gone = 0;
        // The search stops at the first live header. The first deleted one is remembered on the
        // way, but is used only when no live one turns up.
        for (uint32_t r = 1; r <= o->reccount() && !live; ++r) {
          o->go(r);
          if (xb::alltrim(o->get("id_obj").str()) != key) continue;
          if (!o->deleted()) live = r;
          else if (!gone) gone = r;
        }
        // A deleted header of the order comes back, or the open job gets one;
        // when another user's lock refuses the write the load goes on
        // without a header.
        try {
          if (!live && gone) {
            o->go(gone);
            o->recallCurrent();
            // With buffering on, the recalled record would otherwise stay in the cursor's buffer.
            // A refused write throws and is caught below.
            if (o->buffering() > 1) o->tableUpdate(1, true);
            live = gone;
          }
          // Still 0 here means that neither a live nor a deleted header exists. The call gives 0
          // again when no open job has the number, and `head` then stays empty.
          if (!live) live = hlavickazozakazky(*o, key);
        } catch (const std::exception&) {
          live = 0;
        }
        if (live) {
          o->go(live);
          head = Fields(o->scatterRow());
        }
      }
    }
  // Done only after the returns for failed reads, so a load that cannot start leaves the lines
  // already in the document alone.
  vyprazdniriadky();

  // Header fields.
  auto put = [&](const char* name, const Value& v) {
    // Not every form's `fa` has all these properties, so a missing one is skipped silently. Fields
    // written directly as `fa->...` are not checked this way.
    if (fa->hasProperty(name)) fa->set(name, v);
  };
  auto text = [&](const char* col) { return Value::character(head.text(col)); };
  // A new document, or a load with `natiahninaopak` set, keeps its own number, centre and id.
  // Writing the order's `id_obj` into `id_dl` here would tie the new document to the order's
  // identity.
  if (!intoNew && !natiahninaopak) {
    fa->dod_list = head.text("obj_cislo");
    fa->stredisko = head.text("stredisko");
    fa->id_dl = head.text("id_obj");
  }
  // Must come before `dattermin` is set, since one installation copies that date from `fa->datum`.
  if (lobjed) fa->datum = dateOf(head.get("datum"));
  put("datpotvrd", dateOf(head.get("dat_potv")));
  fa->partner = head.text("partner");
  fa->dod_podm = head.text("dod_podm");
  fa->dod_kontakt = head.text("dod_kont");
  if (!natiahninaopak) {
    // One installation prices its receipts at their own date.
    put("dattermin", installation("e_termdatreg", "") ? fa->datum : dateOf(head.get("dat_term")));
    put("obj_ordatum", dateOf(head.get("obj_datum")));
    put("obj_status", text("status"));
    put("zfaktura", text("faktura"));
    fa->zlava = head.num("zlava");
    // An order without a currency leaves the document's own currency in place; `cmena` is read
    // back from `fa->mena` further down and so covers both cases.
    if (!head.text("mena").empty()) fa->mena_assign(text("mena"));
    fa->zakazka = head.text("zakazka");
    fa->inykluc = head.text("inykluc");
    fa->obj_orig = head.text("obj_orig");
    fa->id_obj = head.text("id_obj");
    fa->poznamka = head.text("poznamka");
    // The column can be text or a number. A number is written without decimals and trimmed, so 42
    // gives "42"; a missing column gives an empty text.
    const Value rozvoz = head.get("id_rozvoz");
    fa->id_rozvoz = rozvoz.isText() ? xb::alltrim(rozvoz.str())
                                    : head.has("id_rozvoz") ? xb::alltrim(xb::str(rozvoz.toDouble(), 10, 0)) : "";
    // The order type with "O" in front: type "3" gives "O3", a blank type gives just "O", and a
    // table without the column gives an empty text.
    fa->druh_obch = head.has("id_objtyp") ? "O" + head.text("id_objtyp") : std::string();
    // Where the installation uses it, a position above zero replaces the `dod_podm` taken from the
    // header earlier, padded to three characters, so 7 becomes two spaces and a 7.
    fa->id_rozvpor = head.num("id_rozvpor");
    // The run position stands in the delivery terms.
    if (fa->id_rozvpor > 0 && installation("e_pelornreg", "PELORN")) fa->dod_podm = xb::str(fa->id_rozvpor, 3, 0);
  }
  fa->dod_miesto = head.text("dod_miesto");
  put("dod_ine", text("text"));
  put("obj_spprijatia", text("spprijatia"));
  put("spuhrady", text("forma_uhr"));
  put("spdopravy", text("sp_dopravy"));
  if (head.get("vystavil").isText()) put("vystavil", text("vystavil"));
  if (head.get("druh_poh").isText() && !head.text("druh_poh").empty()) fa->druhobratu = head.text("druh_poh");
  put("castermin", text("inykluc"));
  cmena = fa->mena;
  // Only a currency other than EUR in region SK needs a rate. The engine gets the same `nkurz` by
  // which the line loader divides foreign prices, so both convert alike; the assignment must
  // therefore come before the lines are loaded.
  if (!cmena.empty() && xb::upper(cmena) != "EUR" && xb::upper(xb::setting<std::string>("e_region", "")) == "SK") {
    zistikurz(cmena);
    fa->mena_assign(Value::character(cmena));
    Skl->nkurz = nkurz;
  }
  // A header without a text type leaves the `cobjtyp` set earlier, and `objtyp` then looks up that
  // one.
  if (head.get("id_objtyp").isText()) cobjtyp = head.text("id_objtyp");
  if (!cobjtyp.empty()) objtyp();

  // The header's own `id_obj` is passed on, not the key, because a new document may have taken the
  // header under the cursor. `pr_vyd` "V" means lines in `o_polozky`; other values mean lines in
  // `o_polvyst`. An empty header loads neither.
  if (!head.empty() && head.text("pr_vyd") == "V")
    natiahnipolozky(head.text("id_obj"), intoNew, onlyOwn, lckontstav, lenvydane, wh);
  else if (!head.empty())
    natiahnipolvyst(head.text("id_obj"), intoNew, wh);
  // Runs after all lines are in place, since it rearranges the contents of the finished line
  // table.
  if (installation("e_pelornreg", "PELORN")) zoradpodlaskupiny();

  showTotal();
  xb::waitClear();
  if (xb::Cursor* c = skv()) c->goTop();
  Refresh();
  return true;
}

// The order type's basic type and document types.
void sklprvyd::objtyp() {
  // Matches by beginning, not by equality: "1" also fits "10". On the server the types are sorted
  // by id, so an exact "1" comes before "10" and wins; in DBF the first in table order does. When
  // nothing fits, the three fields keep their earlier values.
  const std::string want = xb::alltrim(cobjtyp);
  auto take = [&](const Fields& t) {
    czakltypobj = t.text("zakltyp");
    ctypfaobj = t.text("typfa");
    ctyppfobj = t.text("typpf");
  };
  if (sql()) {
    auto r = sqlExec("select * from o_typy order by id_objtyp", {});
    for (size_t i = 0; r && i < r->rows.size(); ++i)
      if (Fields t = rowOf(*r, i); t.text("id_objtyp").rfind(want, 0) == 0) return take(t);
    return;
  }
  eachDbfRow("o_typy", [&](xb::Cursor& t, uint32_t) {
    // Returning true moves on to the next record; returning false ends the walk, so the first
    // fitting type is the one kept.
    if (xb::alltrim(t.get("id_objtyp").str()).rfind(want, 0) != 0) return true;
    take(Fields(t.scatterRow()));
    return false;
  });
}

// The rows of an order's line table (`o_polozky`, `o_polvyst`) with their
// identity: the server's `id_riadok`, the record number in DBF. With
// `prefix` a DBF row's trimmed key need only begin with the order's.
std::vector<std::pair<xb::Row, double>> sklprvyd::riadkyobjednavky(const char* table, const std::string& id,
                                                                   bool prefix) {
  std::vector<std::pair<xb::Row, double>> out;
  if (sql()) {
    // `prefix` has no effect on the server, where the id must be equal. The sort fixes the order
    // of the rows, from which the document line numbers are counted.
    auto r = sqlExec(std::string("select * from ") + table + " where id_obj = ? order by id_riadok",
                     {Value::character(id)});
    for (size_t i = 0; r && i < r->rows.size(); ++i) {
      xb::Row row = rowAt(*r, i);
      const double at = Fields(row).num("id_riadok");
      out.emplace_back(std::move(row), at);
    }
    return out;
  }
  eachDbfRow(table, [&](xb::Cursor& p, uint32_t r) {
    const std::string k = xb::alltrim(p.get("id_obj").str());
    // The record number is returned as a double so that it shares one type with the server's
    // `id_riadok`.
    if (prefix ? k.rfind(id, 0) == 0 : k == id) out.emplace_back(p.scatterRow(), double(r));
    return true;
  });
  return out;
}

// The lines of a customer order, job request or service sheet.
void sklprvyd::natiahnipolozky(const std::string& id, bool intoNew, bool onlyOwn, bool lckontstav, bool lenvydane,
                               const std::string& wh) {
  auto& s = xb::session();
  xb::Cursor* c = skv();
  if (!c) return;

  // The order's rows, summed per item when asked.
  std::vector<OrderRow> rows;
  for (auto& [row, at] : riadkyobjednavky("o_polozky", id, false)) {
    OrderRow o{Fields(row), at};
    // On the server the stored gross weight is dropped, and only `vahovezaznamy` may fill it
    // again. With `lvyuctpotvrd` the confirmed quantity takes the place of the ordered one, except
    // on the form O_PRIOBJ. Neither step is done when the rows are to be summed.
    if (sql() && !lsumujobj) {
      o.f.set("vaha_br", Value::number(0));
      if (lvyuctpotvrd && xb::upper(Name) != "O_PRIOBJ") o.f.set("mnozstvo", Value::number(o.f.num("potv_mnoz")));
    }
    rows.push_back(o);
  }
  if (lsumujobj) {
    std::vector<OrderRow> summed;
    for (const auto& o : rows) {
      // A linear search keeps each item at the place of its first row, which a sorted map would
      // not.
      auto it = std::find_if(summed.begin(), summed.end(),
                             [&](const OrderRow& x) { return x.f.text("skl_cislo") == o.f.text("skl_cislo"); });
      if (it == summed.end()) {
        summed.push_back(o);
        continue;
      }
      // The newer row is the base and only the listed quantities are added up. Rows of 5 and 3 for
      // one item give a quantity of 8 with the price, texts and identity of the second row.
      Fields next = o.f;
      for (const char* n : {"mnozstvo", "real_mnoz", "obj_mnoz", "vyuctovane", "blokovane", "poz_mnoz"})
        if (next.has(n)) next.set(n, Value::number(it->f.num(n) + o.f.num(n)));
      *it = {next, o.id};
    }
    rows = summed;
  }
  // Has to run before the lines are built, because it replaces quantities and keys in `rows` and
  // may add a crate row. Summed loads and order forms keep the ordered quantities.
  if (sql() && !lsumujobj && !lobjed && xb::setting<double>("s_rozva", 0) == 2)
    vahovezaznamy(rows, id, [this](const std::string& t, const std::vector<Value>& p) { return sqlExec(t, p); });
  if (rows.size() > 10) xb::waitWindow("Kontrola položiek", {.nowait = true});

  // Foreign means different from the firm's `e_mena`; an empty document currency counts as home.
  // The flag decides both the price conversion and whether the card's VAT rate applies.
  const bool foreign = !cmena.empty() && xb::upper(cmena) != xb::upper(xb::setting<std::string>("e_mena", ""));
  const std::string inccz = xb::setting<std::string>("o_inccz", "");
  int added = 0;
  // Each pass builds one line in `l`: first the order's values, then the purchase order, the card,
  // the group, the price and the stock. A `continue` drops the line. Its number is the row's place
  // in the order, so dropped rows leave gaps: if the second of three is left out, the lines are 1
  // and 3.
  for (size_t pos = 0; pos < rows.size(); ++pos) {
    const Fields& o = rows[pos].f;
    const std::string item = o.text("skl_cislo");
    xb::Row l;
    // Values for columns the line table lacks are ignored, so one loader serves forms with
    // different line tables. The three readers below look into `l`, hence such a column reads as
    // 0, empty or false in later decisions.
    auto set = [&](const char* n, const Value& v) {
      if (c->hasField(n)) l.set(n, v);
    };
    auto num = [&](const char* n) {
      const Value* v = l.find(n);
      return v ? v->toDouble() : 0.0;
    };
    auto txt = [&](const char* n) {
      const Value* v = l.find(n);
      return v && v->isText() ? xb::alltrim(v->str()) : std::string();
    };
    auto flag = [&](const char* n) {
      const Value* v = l.find(n);
      return v && v->kind() == xb::Kind::Logical && v->asBool();
    };
    set("por_c", Value::number(double(pos + 1)));
    set("rez_obj", Value::number(0));
    set("rez_text1", Value::character("nepoužíva sa"));
    set("sklcis", Value::character(item));
    set("pov_sklcis", Value::character(item));
    // Quantity.
    const double ordered = o.num("mnozstvo");
    // `ordered` stays unchanged to the end of the pass, while `q` becomes the quantity the line
    // will take.
    double q = ordered;
    // A coefficient below 1 takes that share of the order and ignores deliveries: 10 at 0.5 gives
    // 5. Otherwise what is issued, billed and blocked comes off: 10 less 3, 2 and 1 leaves 4. The
    // result can be zero or negative and is sorted out further down.
    if (intoNew) q = nobjkoefvyr < 1 ? ordered * nobjkoefvyr
                                     : ordered - o.num("real_mnoz") - o.num("vyuctovane") - o.num("blokovane");
    set("mnozstvo", Value::number(q));
    // Prices.
    double cena = o.num("cena"), dan = o.num("dan"), cenasdph = o.num("cenasdph");
    // Completes a price with VAT that is missing, or that equals the net price although there is a
    // rate: 100 at 20 percent gives 120. A stored price that differs from the net one is kept.
    if (cenasdph == 0 || (cenasdph == cena && dan > 0)) cenasdph = round2(cena * (1 + dan / 100));
    set("stcena", Value::number(o.num("pr_cenabz")));
    set("p_zl", Value::number(o.num("zlavap")));
    // `cena` holds the price in the document's currency up to this point. The foreign fields are
    // filled from it before it is converted, so the conversion must stay last.
    if (foreign) {
      const double dev = cena;
      // The row's price with VAT as completed above (a row stored without one
      // would otherwise give the line no price).
      const double devd = xb::alltrim(fa->partner).empty() ? cenasdph : dev;
      // With a partner the line is priced without VAT: both foreign prices are the same and the
      // rate is 0. The card's rate does not bring it back, since it is applied to home-currency
      // lines only.
      if (!xb::alltrim(fa->partner).empty()) dan = 0;
      set("n_cenadev", Value::number(dev));
      set("cenadevd", Value::number(devd));
      set("povncenad", Value::number(devd));
      // The rate divides: 100 at a rate of 25 gives 4. A rate of 0 leaves the price unconverted
      // and avoids the division by zero.
      cena = nkurz ? dev / nkurz : dev;
      cenasdph = nkurz ? devd / nkurz : devd;
    }
    set("cena", Value::number(cena));
    set("cenasdph", Value::number(cenasdph));
    set("dan", Value::number(dan));
    // The order line's own fields.
    set("povzaznam", Value::number(rows[pos].id));
    set("id_riadok", Value::number(rows[pos].id));
    for (const char* n : {"nedoda", "lreg"}) set(n, Value::logical(o.flag(n)));
    set("pozadovane", Value::number(o.num("poz_mnoz")));
    set("potvrdene", Value::number(o.num("potv_mnoz")));
    set("praca", Value::logical(o.flag("praca")));
    // A column the row does not have is left unset and not blanked. Some of these values are
    // provisional: the card below can replace `typprace`, clear `kluc`, and fill or replace `druh`
    // and `objcis`.
    for (const char* n : {"kluc", "typprace", "id_garant", "fa_garant", "id_technik", "poznamka", "rozvoz",
                          "real_dokl", "ir_sym", "ir_flag", "ir_def", "ir_pcb", "ir_sec", "ir_pos", "ir_rep", "sn_in",
                          "sn_out", "druh", "objcis"})
      if (o.has(n)) set(n, Value::character(o.text(n)));
    set("objorig", Value::character(o.text("obj_orig")));
    if (!emptyDate(o.get("obj_origdat"))) set("objorigdat", dateOf(o.get("obj_origdat")));
    if (!emptyDate(o.get("real_datum"))) set("real_datum", dateOf(o.get("real_datum")));
    set("n_cena", Value::number(o.num("nak_cena")));
    if (o.has("vaha_br")) set("vaha_br", Value::number(o.num("vaha_br")));
    if (o.has("pl_cena")) set("pl_cena", Value::number(o.num("pl_cena")));
    if (lnatiahnipoznpol && o.get("poznpol").isText()) set("poznpol", Value::character(o.text("poznpol")));
    set("id_akcia", Value::number(o.num("id_akcia")));
    set("pozusername", Value::character(o.text("username")));
    if (o.get("datumcas").kind() == xb::Kind::DateTime) set("pozdatcas", o.get("datumcas"));
    // Tests the ordered quantity and not `q`, so a fully delivered line with nothing left still
    // shows its purchase order, its issued quantity and its dates.
    if (ordered != 0) {
      if (o.num("obj_mnoz") != 0) {
        set("objednane", Value::number(o.num("obj_mnoz")));
        set("objvyst", Value::character(o.text("obj_dokl")));
        if (!emptyDate(o.get("obj_datum"))) set("objvdatum", dateOf(o.get("obj_datum")));
      }
      if (o.num("vyuctovane") != 0) set("vyuctovane", Value::number(o.num("vyuctovane")));
      if (o.num("blokovane") != 0) set("blokovane", Value::number(o.num("blokovane")));
      if (o.num("real_mnoz") != 0) {
        set("vydane", Value::number(o.num("real_mnoz")));
        set("vydajka", Value::character(o.text("real_dokl")));
        if (!emptyDate(o.get("real_datum"))) set("vyddatum", dateOf(o.get("real_datum")));
      }
    }
    // On the order form a line is blocked once something was issued from it, or once it has been
    // ordered from a supplier; the latter does not count when `lenvydane` is set.
    if (lobjed) set("lblok", Value::logical((o.num("obj_mnoz") != 0 && !lenvydane) || o.num("real_mnoz") != 0));
    // In this program the line is finished here: no card, price or stock is read, no filter
    // applies, and a line with quantity 0 is added too. Work gets its kind, or "X" when it has
    // none; material gets "M".
    if (letter() == "T") {
      const std::string kind = o.text("typprace");
      set("rez_text2", Value::character(o.flag("praca") ? (kind.empty() ? "X" : kind) : "M"));
      pripojriadok(l);
      ++added;
      continue;
    }
    // The purchase order behind the line.
    set("prijemka", Value::character(""));
    set("prijdatum", Value::date(0));
    set("prijate", Value::number(0));
    set("potv_datum", Value::date(0));
    // `objvyst` was filled above only for rows with a non-zero `obj_mnoz`, so other lines keep the
    // empty receipt fields just set.
    if (const std::string po = txt("objvyst"); !po.empty()) {
      const Fields pl(polozkaobjednavky(po, item));
      if (!pl.empty()) {
        set("prijemka", Value::character(pl.text("real_dokl")));
        set("prijdatum", dateOf(pl.get("real_datum")));
        set("prijate", Value::number(pl.num("real_mnoz")));
        set("potv_datum", dateOf(pl.get("potv_datum")));
        // The order line's own origin has priority; the purchase order only fills a blank.
        if (txt("objorig").empty()) set("objorig", Value::character(pl.text("obj_orig")));
        // The invoice is reached in two steps: the purchase order line names the receipt, and the
        // receipt's document names the invoice. A garant invoice already on the line is not
        // replaced.
        if (sql() && !txt("prijemka").empty() && txt("fa_garant").empty()) {
          auto d = sqlExec("select faktura from skl_dokl where dod_list = ?", {Value::character(txt("prijemka"))});
          if (d && !d->rows.empty()) set("fa_garant", Value::character(rowOf(*d, 0).text("faktura")));
        }
      }
    }
    // The latest receipt of the item, for an issue onto a job.
    if (sql() && txt("fa_garant").empty() && txt("prijemka").empty() && xb::upper(cielovysklad()) == "XXX")
      poslednyprijem(l, item, wh);
    if (letter() != "S") xb::vars().declarePublic("o_akttxt").value = Value::logical(false);
    set("vlvyrobok", Value::logical(false));
    set("lkluc", Value::logical(false));

    // The card.
    const Fields card(kartariadok(item));
    double rezObj = 0;
    if (!card.empty()) {
      const bool akttxt = xb::setting<bool>("o_akttxt", false);
      // The texts written on the order are kept and the card only fills blanks, unless `o_akttxt`
      // asks for the card's current texts.
      if (txt("druh").empty() || akttxt) set("druh", Value::character(card.text("druh")));
      if (txt("objcis").empty() || akttxt) set("objcis", Value::character(card.text("objcis")));
      for (const char* n : {"mer_jed", "skupina", "dph_hlad", "kp", "typprace", "jkpov", "pripoj", "pripoj2",
                            "id_skvel", "location", "balenie"})
        if (card.has(n)) set(n, Value::character(card.text(n)));
      for (const char* n : {"dph_tp", "vlvyrobok", "praca", "nekontstav", "objnonul", "zakazzlavy", "lpopisetik"})
        if (card.has(n)) set(n, Value::logical(card.flag(n)));
      for (const char* n : {"koefmj2", "koefobj", "mzda"})
        if (card.has(n)) set(n, Value::number(card.num(n)));
      // The card's rate replaces the one stored with the order, but only in home currency; a
      // foreign line keeps the rate settled with its price.
      if (!foreign) set("dan", Value::number(dan = levelRate(card)));
      set("dopl_text", Value::character(card.text("dopl_nazov")));
      set("posncena", Value::number(card.num("pos_ncena")));
      set("lkluc", Value::logical(card.flag("kluc")));
      // A unit of one kilogram weighs 1, so the weight does not have to be kept on the card.
      if (kgUnit(card.text("mer_jed"))) set("vaha", Value::number(1));
      // An item that is not kept by key loses any key the order carried, so the search for stock
      // per key below cannot be misled by it. For kinds V, F and L the key is also shown in
      // `rez_text1`.
      if (!card.flag("kluc")) {
        set("kluc", Value::character(""));
      } else if (const std::string k = card.text("typprace"); k == "V" || k == "F" || k == "L") {
        set("lvelk", Value::logical(true));
        set("lfarba", Value::logical(true));
        set("rez_text1", Value::character(txt("kluc")));
      }
      // Best before: from seven in the morning the day counts as gone.
      if (const double days = card.num("doba_spot"); days > 0) set("dat_spot", bestBefore(days));
      // Full packs only: a quantity of 25 with 10 in a pack gives 2. A pack text without a
      // positive number sets nothing, which also avoids dividing by zero.
      if (const double pack = xb::val(card.text("balenie")); pack > 0) set("pocbal", Value::number(std::floor(q / pack)));
      rezObj = card.num("rez_obj");
    }
    // Looked up by the group the card has just put into the line, so it has to follow the card
    // block; without a card the group is blank.
    const Fields group(skupinariadok(txt("skupina"), true));
    if (!group.empty()) {
      for (const char* n : {"t_ucet", "n_ucet", "t_text", "stredisko", "exskup", "obrskup", "sklad"})
        if (group.has(n)) set(n, Value::character(group.text(n)));
      // A discount ban on the card stands; the group's flag is consulted only when the card does
      // not set one.
      if (!card.flag("zakazzlavy")) set("zakazzlavy", Value::logical(group.flag("zakazzlavy")));
    }
    // A single such line sets the flag for the whole document, and later lines do not clear it.
    if (flag("zakazzlavy") || lcenazozak) lzakazprepkatzl = true;
    // The price: the order's, or the card's selling price.
    const std::string grp = txt("skupina");
    // The order's price stays when `lcenazozak` is set, when the item has no card, or when the
    // first letter of its group is listed in `o_inccz`: with "AB" there, group "B12" keeps it.
    // Otherwise the engine's price replaces it.
    if (!card.empty() && !lcenazozak && !(grp.size() && inccz.find(grp[0]) != std::string::npos)) {
      xb::SelectGuard keep;
      // The list works both ways: the first entry goes in, and after a successful call entries 1
      // and 2 are read as the price without and with VAT.
      skladengine::Args a{Value::character("pomdruh")};
      if (xb::session().cursor("pomdruh") && Skl->zistiprcenu(a).asBool()) {
        set("cena", a[1]);
        set("cenasdph", a[2]);
      }
    }
    set("stcena", Value::number(num("cena")));
    set("stcenadph", Value::number(num("cenasdph")));
    // Stock.
    double stav = 0;
    if (!card.empty()) {
      // Each warehouse has its own stock column on the card, named "stav" plus the warehouse in
      // lower case: "70" reads `stav70`. With `lenvydane` the target warehouse counts. Without any
      // warehouse the total is used, less `stavxxx`, which belongs to jobs.
      if (lenvydane) {
        const std::string target = cielovysklad();
        stav = target.empty() ? card.num("stav") : card.num("stav" + xb::lower(target));
      }
      else if (!wh.empty()) stav = card.num("stav" + xb::lower(wh));
      else stav = card.num("stav") - card.num("stavxxx");
    }
    set("stav", Value::number(stav));

    // Which lines are taken.
    const bool work = flag("praca"), own = flag("vlvyrobok");
    // The flags come from `l`, so a card read above has already overridden the order row's
    // `praca`. Dropping lines this late still keeps their line numbers unused.
    if ((lobjnotpraca && work) || (!lvybervyrobok && own) || (onlyOwn && !own)) continue;
    if (own) {
      set("n_cena", Value::number(card.num("kalk_cena")));
      // Own products can take the number of the currently open job as their key, replacing
      // whatever key was set above.
      if (xb::setting<bool>("z_zakklu", false))
        if (xb::Cursor* z = s.cursor("zakazka"); z && !z->eof()) set("kluc", Value::character(xb::alltrim(z->get("zakazka").str())));
    }
    if (num("stcena") == 0) {
      set("stcena", Value::number(num("cena")));
      set("stcenadph", Value::number(num("cenasdph")));
    }
    // With `lenvydane` the line takes what was really issued, whatever remainder was worked out
    // earlier. Otherwise work loses its blocked and issued amounts, as they concern stock.
    if (lenvydane) q = o.num("real_mnoz");
    else if (work) {
      set("blokovane", Value::number(0));
      set("vydane", Value::number(0));
    }
    set("mnozstvo", Value::number(q));
    set("rez_obj", Value::number(std::max(0.0, rezObj - q)));
    // Adds a copy of the prepared line, so several lines made from one order row differ only in
    // quantity and key. `l` itself stays unchanged for the next call.
    auto append = [&](double quantity, const std::string* withKey) {
      xb::Row x = l;
      x.set("mnozstvo", Value::number(quantity));
      if (withKey) x.set("kluc", Value::character(*withKey));
      pripojriadok(x);
      ++added;
    };
    // A requested quantity lets a row through even when `q` is not positive, but not into a new
    // document.
    if (q > 0 || (o.num("poz_mnoz") > 0 && !intoNew)) {
      const bool keyed = card.flag("kluc");
      bool split = false;
      // Spreads the quantity over the keys in stock when the order names none. For 10 wanted, with
      // 6 under the first key and 7 under the second, the lines are 6 and 4. What the keys cannot
      // cover gets no line. If no key has stock, `split` stays false and the plain stock check
      // follows.
      if (keyed && lckontstav && txt("kluc").empty() && !leshop) {
        double wanted = q;
        for (const auto& [k, held] : stockPerKey(item, wh, id)) {
          if (wanted <= 0) break;
          if (held <= 0) continue;
          const double take = std::min(held, wanted);
          append(take, &k);
          wanted -= take;
          split = true;
        }
      }
      // Nothing more to do for a split row, since its lines are already added. The next branch
      // handles too little stock; work and cards marked `nekontstav` pass it by.
      if (split) {
      } else if (lckontstav && !work && !card.flag("nekontstav") && stav < q) {
        const std::string name = "(" + xb::alltrim(txt("druh")) + " " + xb::alltrim(txt("dopl_text")) + ")";
        // No stock at all means no line; the message depends on `lwarningstav`, but the row is
        // dropped either way.
        if (stav == 0) {
          if (lwarningstav)
            xb::messageBox("Nedostatočné množstvo v sklade, položka " + item + " nebude vyskladnená\r" + name,
                           xb::mb::IconExclamation, "Kontrola stavov v sklade");
          continue;
        }
        if (lwarningstav)
          xb::messageBox("Nedostatočné množstvo v sklade, položka " + item + "- bude vyskladnené len " +
                             xb::str(stav, 8, 2) + " " + txt("mer_jed") + "\r" + name,
                         xb::mb::IconExclamation, "Kontrola stavov v sklade");
        // The line is cut to the stock: 8 wanted with 5 in stock gives 5. A negative stock gives a
        // line with 0 and never a negative issue.
        append(std::max(stav, 0.0), nullptr);
      } else {
        const std::string kind = card.text("typprace");
        // Keyed items of kinds C and P get a line for each piece, so that each can take its own
        // key. A key already on the order keeps them in one line.
        if (keyed && (kind == "C" || kind == "P") && q > 0 && txt("kluc").empty() && lckontstav) {
          // A part of a piece counts as a whole one: 2.5 gives three lines. The tiny deduction
          // keeps a rounding remainder, such as 3.0000000001, from making a fourth line out of 3.
          const int pieces = int(std::ceil(q - 1e-9));
          for (int i = 0; i < pieces; ++i) append(1, nullptr);
        } else {
          append(q, nullptr);
        }
      }
    } else if (lobjnulmn || work || (q < 0 && prvyd == "V")) {
      // Zero and negative quantities arrive here. They are kept when `lobjnulmn` is set or the
      // line is work, and a negative one also when `prvyd` is "V"; the rest are left out without a
      // message.
      append(q, nullptr);
    }
    if (xb::setting<bool>("s_klaut", false) && xb::upper(Name).rfind("O", 0) != 0 && !c->eof()) {
      skladengine::Args none;
      Skl->kontst(none);
    }
  }
  // `added` counts lines on every path of the loop, so 0 covers an order without rows as well as
  // one whose rows were all filtered out or had no stock.
  if (added == 0 && xb::upper(Name) == "V_VYDAJSL") {
    if (letter() == "V")
      xb::messageBox("Servisný list neobsahuje materiál, ktorý je možné vyskladniť...", xb::mb::IconInformation,
                     "Kontrola servisného listu");
    else
      xb::messageBox("V sklade sa nenachádzajú položky, ktoré je možné vyskladniť na zákazku...",
                     xb::mb::IconInformation, "Kontrola zákazky");
  }
}

// The first line of a purchase order for an item (SQL: the object
// `objvyst`); empty when there is none.
xb::Row sklprvyd::polozkaobjednavky(const std::string& po, const std::string& item) {
  // The search goes by `obj_cislo`, the number written on customer order lines, not by the
  // purchase order's `id_obj`.
  if (sql()) {
    auto r = sqlExec("select * from objvyst where obj_cislo = ? and skl_cislo = ?",
                     {Value::character(po), Value::character(item)});
    return r && !r->rows.empty() ? rowAt(*r, 0) : xb::Row();
  }
  xb::Row found;
  eachDbfRow("o_polvyst", [&](xb::Cursor& p, uint32_t) {
    if (xb::alltrim(p.get("obj_cislo").str()) != po || xb::alltrim(p.get("skl_cislo").str()) != item) return true;
    found = p.scatterRow();
    return false;
  });
  return found;
}

// The latest receipt in the chosen warehouse with units not yet used on
// jobs: its invoice, number and date, and the row the transfer adds the
// used units to.
void sklprvyd::poslednyprijem(xb::Row& l, const std::string& item, const std::string& wh) {
  xb::Cursor* c = skv();
  auto set = [&](const char* n, const Value& v) {
    if (c && c->hasField(n)) l.set(n, v);
  };
  set("id_akcia", Value::number(0));
  set("id_riadok", Value::number(0));
  // The order row's own `id_akcia` and `id_riadok` are already cleared by now, so they do not
  // remain on the line when no receipt is found.
  const bool firm = installation("e_jobsklreg", "");
  // The order of the values must follow the question marks in the query: movement type, item,
  // warehouse. The second warehouse is added at the end because its mark is the last one in the
  // text.
  std::vector<Value> params = {Value::character("P"), Value::character(item), Value::character(wh)};
  std::string where = "p.sklad = ?";
  if (firm && wh == "70") {
    where = "(p.sklad = ? or p.sklad = ?)";
    params.push_back(Value::character("69"));
  }
  // `id_akcia` of a receipt row holds the units already used: 10 received with 4 used still
  // qualifies, 10 with 10 does not. A null counts as nothing used.
  auto r = sqlExec("select h.faktura, h.dod_list, h.datum, p.mnozstvo, p.id_akcia, p.id_riadok from skl_poh p "
                   "join skl_dokl h on h.id_dl = p.id_dl where h.pr_vyd = ? and p.skl_cislo = ? and " + where +
                   " and p.mnozstvo > coalesce(p.id_akcia, 0) order by h.datum, p.id_riadok",
                   params);
  if (!r || r->rows.empty()) return;
  // The rows come sorted by date and then by row, so the last one is the latest receipt. Its row
  // identity goes into `id_ma`.
  const Fields last = rowOf(*r, r->rows.size() - 1);
  std::string invoice = last.text("faktura");
  static const char* const kChecked[] = {"69", "70", "74", "47", "54"};
  // In these warehouses only an invoice that begins with 8 or has exactly ten characters is shown:
  // "81234" stays, "2024001" is cleared. The other receipt data is filled in either way.
  if (firm && std::find(std::begin(kChecked), std::end(kChecked), wh) != std::end(kChecked) &&
      !(invoice.rfind("8", 0) == 0 || invoice.size() == 10))
    invoice.clear();
  set("fa_garant", Value::character(invoice));
  set("prijemka", Value::character(last.text("dod_list")));
  set("prijdatum", dateOf(last.get("datum")));
  set("prijate", Value::number(last.num("mnozstvo")));
  set("id_akcia", Value::number(last.num("id_akcia")));
  set("id_ma", Value::number(last.num("id_riadok")));
}

// Compares the running program's name with the setting, ignoring case. The name defaults to SERVIS
// when nothing is set, and a blank setting turns the service behaviour off. `natiahniobj` relies
// on this before it inserts order headers.
bool sklprvyd::pod_servisom() const {
  const std::string name = xb::upper(xb::alltrim(xb::setting<std::string>("e_servisprg", "SERVIS")));
  return !name.empty() && xb::upper(xb::programName()) == name;
}

// An order header made from the open job with that number (the current job
// row, else the first), saved at once; its record number, 0 when no job.
uint32_t sklprvyd::hlavickazozakazky(xb::Cursor& orders, const std::string& key) {
  xb::Cursor* z = xb::session().cursor("zakazka");
  if (!z || !z->hasField("zakazka")) return 0;
  // Remembers where the cursor stands, with 0 for the end of the table, because other code reads
  // the open job from its current row.
  const uint32_t was = z->eof() ? 0 : z->recno();
  uint32_t at = was && xb::alltrim(z->get("zakazka").str()) == key ? was : 0;
  // Runs only when the current row is not the wanted job, and then takes the first record that is
  // not deleted and has the number.
  for (uint32_t r = 1; r <= z->reccount() && !at; ++r) {
    z->go(r);
    if (!z->deleted() && xb::alltrim(z->get("zakazka").str()) == key) at = r;
  }
  if (!at) {
    if (was) z->go(was);
    return 0;
  }
  z->go(at);
  // The values are copied before the cursor moves back; afterwards it would show the other job.
  const Fields job(z->scatterRow());
  if (was) z->go(was);
  xb::Row h;
  const std::string no = job.text("zakazka");
  h.set("id_obj", Value::character(no)).set("obj_cislo", Value::character(no)).set("doklad", Value::character(no));
  h.set("zakazka", Value::character(no)).set("datum", dateOf(job.get("datum"))).set("pr_vyd", Value::character("V"));
  h.set("partner", Value::character(job.text("partner"))).set("inykluc", Value::character(job.text("vyr_cislo")));
  // The append leaves the cursor on the new header, whose record number is returned for the caller
  // to go to. The buffered record is written first; a refused write throws, which `natiahniobj`
  // catches.
  orders.appendRow(h);
  if (orders.buffering() > 1) orders.tableUpdate(1, true);
  return orders.recno();
}

// The target warehouse of a transfer, read from the control `vcskladu`. A form without that
// control, or a value that is not text, gives an empty text, which the callers treat as no target.
std::string sklprvyd::cielovysklad() const {
  ui::Control* chooser = member("vcskladu");
  if (!chooser) return {};
  const Value v = xb::propertyValue(chooser, "Value");
  return v.isText() ? xb::alltrim(v.str()) : std::string();
}

// The lines by group and then by name; each keeps its number.
void sklprvyd::zoradpodlaskupiny() {
  xb::Cursor* c = skv();
  if (!c) return;
  // All lines are copied first, because the write-back below overwrites the same records in place.
  std::vector<xb::Row> lines;
  for (c->goTop(); !c->eof(); c->skip()) lines.push_back(c->scatterRow());
  auto key = [](const xb::Row& r, const char* f) {
    const Value* v = r.find(f);
    return v && v->isText() ? xb::alltrim(v->str()) : std::string();
  };
  // The sort is stable, so lines with the same group and name stay in the order they were loaded.
  // Missing or non-text values count as empty and come first.
  std::stable_sort(lines.begin(), lines.end(), [&](const xb::Row& a, const xb::Row& b) {
    const std::string ga = key(a, "skupina"), gb = key(b, "skupina");
    return ga != gb ? ga < gb : key(a, "druh") < key(b, "druh");
  });
  size_t i = 0;
  // Whole rows are written over the existing records from the top, the line number included, so a
  // line moves together with its number and no record is added or deleted.
  for (c->goTop(); !c->eof() && i < lines.size(); c->skip(), ++i) {
    std::vector<std::pair<std::string, Value>> put;
    for (const auto& [n, v] : lines[i].items()) put.emplace_back(n, v);
    c->replace(put);
  }
}

// The buffer of manual purchase requests, every row in table order.
void sklprvyd::natiahnibuffer(const std::string& wh) {
  xb::Cursor* c = skv();
  if (!c) return;
  std::vector<OrderRow> rows;
  if (sql()) {
    auto r = sqlExec("select * from o_poljedno order by id_riadok", {});
    for (size_t i = 0; r && i < r->rows.size(); ++i) {
      Fields f = rowOf(*r, i);
      rows.push_back({f, f.num("id_riadok")});
    }
  } else {
    eachDbfRow("o_poljedno", [&](xb::Cursor& p, uint32_t r) {
      rows.push_back({Fields(p.scatterRow()), double(r)});
      return true;
    });
  }
  // Read once before the loop. When it is on, the card's current texts replace those written in
  // the request; otherwise they only fill blanks.
  const bool akttxt = xb::setting<bool>("o_akttxt", false);
  for (size_t pos = 0; pos < rows.size(); ++pos) {
    const Fields& o = rows[pos].f;
    const std::string item = o.text("skl_cislo");
    xb::Row l;
    auto set = [&](const char* n, const Value& v) {
      if (c->hasField(n)) l.set(n, v);
    };
    const double q = o.num("mnozstvo");
    set("por_c", Value::number(double(pos + 1)));
    set("sklcis", Value::character(item));
    set("pov_sklcis", Value::character(item));
    set("mnozstvo", Value::number(q));
    set("povzaznam", Value::number(rows[pos].id));
    for (const char* n : {"druh", "zakazka", "objcis"}) set(n, Value::character(o.text(n)));
    set("id_technik", Value::character(o.text("username")));
    const Fields card(kartariadok(item));
    if (!card.empty()) {
      if (o.text("druh").empty() || akttxt) set("druh", Value::character(card.text("druh")));
      if (o.text("objcis").empty() || akttxt) set("objcis", Value::character(card.text("objcis")));
      for (const char* n : {"mer_jed", "skupina", "dph_hlad", "typprace", "jkpov", "balenie", "location"})
        if (card.has(n)) set(n, Value::character(card.text(n)));
      for (const char* n : {"vlvyrobok", "praca", "objnonul", "zakazzlavy", "lpopisetik"})
        if (card.has(n)) set(n, Value::logical(card.flag(n)));
      set("dan", Value::number(levelRate(card)));
      set("dopl_text", Value::character(card.text("dopl_nazov")));
      set("posncena", Value::number(card.num("pos_ncena")));
      if (kgUnit(card.text("mer_jed"))) set("vaha", Value::number(1));
      set("stav", Value::number(!wh.empty() ? card.num("stav" + xb::lower(wh)) : card.num("stav") - card.num("stavxxx")));
    }
    const double ordered = o.num("obj_mnoz");
    if (ordered != 0) {
      set("vydane", Value::number(ordered));
      set("prijemka", Value::character(o.text("obj_dokl")));
      set("prijdatum", dateOf(o.get("obj_datum")));
    }
    // A request is loaded while part of it is still not ordered. With 10 requested and 4 ordered
    // the line keeps the full 10 and shows the 4 as `vydane`; once 10 are ordered it is left out.
    if (q > 0 && q - ordered > 0) pripojriadok(l);
  }
}

// Stock held per key of an item: the engine's count on a SQL firm, the FIFO
// layers on DBF files.
std::vector<std::pair<std::string, double>> sklprvyd::stockPerKey(const std::string& item, const std::string& wh,
                                                                  const std::string& idObj) {
  std::vector<std::pair<std::string, double>> out;
  xb::SelectGuard keep;
  auto& s = xb::session();
  if (sql()) {
    skladengine::Args a{Value::character(item), Value::character(wh), Value::character(idObj),
                        Value::character("KLUCE")};
    Skl->kontstzak(a);
    // The engine leaves its result in the cursor `polzak`, and a key's stock is receipts less
    // issues: 12 in and 5 out give 7. Zero and negative results are passed on too; the caller
    // skips them.
    if (xb::Cursor* p = s.cursor("polzak"))
      for (p->goTop(); !p->eof(); p->skip())
        out.emplace_back(xb::alltrim(p->get("kluc").str()),
                         p->get("prijem").toDouble() - p->get("vydaj").toDouble());
    return out;
  }
  try {
    if (!s.used("sklad")) opendbf(Value::character("sklad"));
  } catch (const std::exception&) {
    // Without the table the list is empty, and `natiahnipolozky` then goes on without splitting
    // the line by key.
    return out;
  }
  xb::Cursor* t = s.cursor("sklad");
  // One entry for each record, in table order. A key with two layers is returned twice, and the
  // caller takes from the earlier record first.
  for (uint32_t r = 1; t && r <= t->reccount(); ++r) {
    t->go(r);
    if (t->deleted() || xb::alltrim(t->get("skl_cislo").str()) != item) continue;
    // The warehouse is compared only when one was given and the table has the column; otherwise
    // the stock of all records of the item counts.
    if (!wh.empty() && t->hasField("sklad") && xb::alltrim(t->get("sklad").str()) != wh) continue;
    out.emplace_back(xb::alltrim(t->get("kluc").str()), t->get("mnozstvo").toDouble());
  }
  return out;
}

// The lines of an issued purchase order.
void sklprvyd::natiahnipolvyst(const std::string& id, bool intoNew, const std::string& wh) {
  xb::Cursor* c = skv();
  if (!c) return;
  std::vector<OrderRow> rows;
  for (auto& [row, at] : riadkyobjednavky("o_polvyst", id, true)) rows.push_back({Fields(row), at});
  for (size_t pos = 0; pos < rows.size(); ++pos) {
    const Fields& o = rows[pos].f;
    const std::string item = o.text("skl_cislo");
    xb::Row l;
    auto set = [&](const char* n, const Value& v) {
      if (c->hasField(n)) l.set(n, v);
    };
    // Only deliveries come off here: 10 ordered with 4 received leaves 6. Billed and blocked
    // quantities and the coefficient used for customer orders play no part.
    const double q = intoNew ? o.num("mnozstvo") - o.num("real_mnoz") : o.num("mnozstvo");
    set("por_c", Value::number(double(pos + 1)));
    set("sklcis", Value::character(item));
    set("pov_sklcis", Value::character(item));
    set("objcis", Value::character(o.text("objcis")));
    set("mnozstvo", Value::number(q));
    // The link back to the stored row is kept only on the order form itself; other documents get
    // no `povzaznam` from this loader.
    if (lobjed) set("povzaznam", Value::number(rows[pos].id));
    set("druh", Value::character(o.text("druh")));
    set("zakazka", Value::character(o.text("zakazka")));
    set("id_technik", Value::character(o.text("username")));
    set("poznpol", Value::character(o.text("poznpol")));
    if (!emptyDate(o.get("potv_datum"))) set("potv_datum", dateOf(o.get("potv_datum")));
    set("cena", Value::number(o.num("cena")));
    set("pl_cena", Value::number(o.num("potv_cena")));
    set("objednane", Value::number(o.num("potv_mnoz")));
    double stav = 0;
    const Fields card(kartariadok(item));
    if (!card.empty()) {
      if (o.text("druh").empty()) set("druh", Value::character(card.text("druh")));
      if (o.text("objcis").empty()) set("objcis", Value::character(card.text("objcis")));
      for (const char* n : {"mer_jed", "skupina", "balenie", "dph_hlad", "jkpov", "location"})
        if (card.has(n)) set(n, Value::character(card.text(n)));
      set("pocbal", Value::number(xb::val(card.text("balenie"))));
      set("dan", Value::number(levelRate(card)));
      set("dopl_text", Value::character(card.text("dopl_nazov")));
      for (const char* n : {"vlvyrobok", "praca", "lpopisetik"})
        if (card.has(n)) set(n, Value::logical(card.flag(n)));
      set("posncena", Value::number(card.num("pos_ncena")));
      if (Skl->lposlnc) set("n_cena", Value::number(card.num("pos_ncena")));
      // The same choice as for customer orders: the column of the given warehouse, or the total
      // without the stock held for jobs. An item without a card keeps 0.
      stav = !wh.empty() ? card.num("stav" + xb::lower(wh)) : card.num("stav") - card.num("stavxxx");
      set("stav", Value::number(stav));
    }
    set("nedoda", Value::logical(o.flag("nedoda")));
    if (o.num("real_mnoz") != 0) {
      set("vydane", Value::number(o.num("real_mnoz")));
      set("prijemka", Value::character(o.text("real_dokl")));
      if (!emptyDate(o.get("real_datum"))) set("prijdatum", dateOf(o.get("real_datum")));
    }
    // Fully delivered rows are dropped here, and so are rows ordered with quantity 0, on the order
    // form as well.
    if (q <= 0) continue;
    // Limits an issue to the stock: 8 wanted with 5 in stock shows the message and gives a line of
    // 5. An item without a card counts as having no stock.
    if (prvyd == "R" && Skl->lkontrolastavu && q > stav) {
      xb::messageBox("Nedostatočné množstvo - je možné vyskladniť len " + xb::alltrim(xb::str(stav, 12, 3)) + " " +
                         card.text("mer_jed"),
                     xb::mb::IconStop, "Kontrola stavu");
      l.set("mnozstvo", Value::number(stav));
    }
    pripojriadok(l);
  }
}

}  // namespace trav

namespace trav {

namespace {

// What a job holds of one item and key in its warehouse.
struct Held {
  std::string item, key;
  // `in` sums the receipts and `out` all other movements, so what is left is `in` less `out`.
  // `price` is simply the last one seen, not an average.
  double in = 0, out = 0, price = 0;
};

// Like `round2`, but with a chosen number of decimals: 1.23456 to three places becomes 1234.56,
// then 1235, then 1.235.
double roundTo(double v, int places) {
  const double f = std::pow(10.0, places);
  return std::round(v * f) / f;
}

}  // namespace

// Loads what a job still holds in its warehouse, plus its work not yet billed. The header gives
// the job number, the job's movements are netted per item and key into material lines, and the
// order's lines then add the work and the notes. It returns false, leaving the document as it was,
// only when there is no header. A text in `lniedoklad` names the warehouse; any other value means
// "XXX".
bool sklprvyd::natiahnisklxxx(const std::string& cdlistu, const Value& lniedoklad) {
  ui::FormSession in(this);
  xb::SelectGuard keep;
  auto& s = xb::session();
  const std::string wh = lniedoklad.isText() ? xb::alltrim(lniedoklad.str()) : std::string("XXX");
  std::string key = xb::alltrim(cdlistu);
  Fields head;
  if (sql()) {
    // This one case searches by the visible order number; all others search by the id. Either way
    // the header must be of kind "V".
    auto r = leshop && lblokstorno
                 ? sqlExec("select * from o_dokl where obj_cislo = ? and pr_vyd = ?",
                           {Value::character(key), Value::character("V")})
                 : sqlExec("select * from o_dokl where id_obj = ? and pr_vyd = ?",
                           {Value::character(key), Value::character("V")});
    if (r && !r->rows.empty()) head = rowOf(*r, 0);
  } else {
    try {
      // A table that cannot be opened is not reported at this point. Without `o_dokl` the header
      // stays empty and the message below appears; without the movement tables no material is
      // found.
      for (const char* t : {"o_dokl", "druh_skl", "skl_dokl", "skl_poh"})
        if (!s.used(t)) opendbf(Value::character(t));
    } catch (const std::exception&) {
    }
    if (xb::Cursor* o = s.cursor("o_dokl")) {
      if (!o->eof() && xb::alltrim(o->get("id_obj").str()) == key) head = Fields(o->scatterRow());
      // The loop ends as soon as `head` is filled, and does not run when the current row was
      // already the right one.
      for (uint32_t r = 1; r <= o->reccount() && head.empty(); ++r) {
        o->go(r);
        if (!o->deleted() && xb::alltrim(o->get("id_obj").str()) == key) head = Fields(o->scatterRow());
      }
    }
  }
  if (head.empty()) {
    xb::messageBox("Zákazka ešte nebola zavedená alebo chyba konzistencie údajov, spustite voľbu 'Kontrola dát'",
                   xb::mb::IconStop, "Qvaro pre Windows");
    return false;
  }
  // The key may have been an order number, so it is replaced with the header's id, by which the
  // order lines are read further down.
  key = head.text("id_obj");
  // This is the number the stock documents carry in `zakazka`; with `leshop` they are matched by
  // the order number instead.
  const std::string job = leshop ? head.text("obj_cislo") : head.text("zakazka");
  fa->partner = head.text("partner");
  fa->zakazka = head.text("zakazka");
  fa->inykluc = head.text("inykluc");
  fa->obj_orig = head.text("obj_orig");
  cmena = head.text("mena");
  if (!cmena.empty() && xb::upper(cmena) != "EUR" && xb::upper(xb::setting<std::string>("e_region", "")) == "SK") {
    zistikurz(cmena);
    Skl->nkurz = nkurz;
    fa->mena_assign(Value::character(cmena));
  }
  if (head.get("id_objtyp").isText()) cobjtyp = head.text("id_objtyp");
  if (!cobjtyp.empty()) objtyp();
  vyprazdniriadky();

  // The job's movements in its warehouse, per item and key; the price is
  // that of the latest movement.
  std::vector<Held> held;
  // Adds one movement to the entry for its item and key, creating it on first sight. Receipts of
  // 10 and 5 and an issue of 4 under one key give 15 in and 4 out.
  auto count = [&](const Fields& p) {
    const std::string item = p.text("skl_cislo"), k = p.text("kluc");
    auto it = std::find_if(held.begin(), held.end(), [&](const Held& h) { return h.item == item && h.key == k; });
    if (it == held.end()) it = held.insert(held.end(), Held{item, k});
    (p.text("pr_vyd") == "P" ? it->in : it->out) += p.num("mnozstvo");
    // Each call overwrites it, so the order of the calls matters: the server sorts by document
    // date and row, the DBF branch goes through the records in table order.
    it->price = p.num("nak_cena");
  };
  if (sql()) {
    auto r = sqlExec("select p.skl_cislo, p.kluc, p.pr_vyd, p.mnozstvo, p.nak_cena from skl_poh p join skl_dokl h on "
                     "h.id_dl = p.id_dl where ltrim(rtrim(h.zakazka)) = ? and p.sklad = ? order by h.datum, p.id_riadok",
                     {Value::character(job), Value::character(wh)});
    for (size_t i = 0; r && i < r->rows.size(); ++i) count(rowOf(*r, i));
  } else if (xb::Cursor* d = s.cursor("skl_dokl"); d && s.cursor("skl_poh")) {
    // Movements carry only the document id, not the job, so the ids of the job's documents are
    // collected first and each movement is tested against them. On the server the join does this.
    std::set<std::string> docs;
    for (uint32_t r = 1; r <= d->reccount(); ++r) {
      d->go(r);
      if (!d->deleted() && xb::alltrim(d->get("zakazka").str()) == job) docs.insert(xb::alltrim(d->get("id_dl").str()));
    }
    xb::Cursor& p = *s.cursor("skl_poh");
    for (uint32_t r = 1; r <= p.reccount(); ++r) {
      p.go(r);
      if (!p.deleted() && docs.count(xb::alltrim(p.get("id_dl").str())) && xb::alltrim(p.get("sklad").str()) == wh)
        count(Fields(p.scatterRow()));
    }
  }
  // Groups the entries by item. The sort is stable, so the keys of one item stay in the order of
  // their first movement.
  std::stable_sort(held.begin(), held.end(), [](const Held& a, const Held& b) { return a.item < b.item; });

  // The job's order lines.
  std::vector<Fields> lines;
  for (auto& [row, at] : riadkyobjednavky("o_polozky", key, false)) lines.emplace_back(row);
  // Measured against EUR here, while `natiahnipolozky` measures against the `e_mena` setting.
  const bool foreign = !cmena.empty() && xb::upper(cmena) != "EUR";
  const std::string home = xb::upper(xb::setting<std::string>("e_mena", ""));
  // Decimals for the material prices with VAT: 2 when `s_pc2dm` is on, else 3 for a firm keeping
  // its books in EUR and 1 for the others.
  const int places = xb::setting<bool>("s_pc2dm", false) ? 2 : home == "EUR" ? 3 : 1;
  xb::Cursor* c = skv();
  if (!c) return true;
  // Shared by the material and the work lines. Material takes the card's texts in every case, work
  // only when `o_akttxt` is on. The rate is the card's `dan` when `dph_hlad` is blank, otherwise
  // the one from `levelRate`.
  auto cardInto = [&](xb::Row& l, const Fields& card, bool akttxt) {
    auto set = [&](const char* n, const Value& v) {
      if (c->hasField(n)) l.set(n, v);
    };
    if (akttxt) {
      set("druh", Value::character(card.text("druh")));
      set("objcis", Value::character(card.text("objcis")));
    }
    for (const char* n : {"mer_jed", "skupina"})
      if (card.has(n)) set(n, Value::character(card.text(n)));
    set("dan", Value::number(card.text("dph_hlad").empty() ? card.num("dan") : levelRate(card)));
    set("dopl_text", Value::character(card.text("dopl_nazov")));
  };
  auto numOf = [](const xb::Row& l, const char* n) {
    const Value* v = l.find(n);
    return v ? v->toDouble() : 0.0;
  };
  for (size_t pos = 0; pos < held.size(); ++pos) {
    const Held& h = held[pos];
    xb::Row l;
    // What the job still holds, such as 15 in less 4 out, so 11. It is written both as the
    // quantity and as the stock, because the whole remainder is offered.
    const double q = h.in - h.out;
    l.set("por_c", Value::number(double(pos + 1)));
    l.set("sklcis", Value::character(h.item)).set("pov_sklcis", Value::character(h.item));
    l.set("mnozstvo", Value::number(q)).set("stav", Value::number(q)).set("n_cena", Value::number(h.price));
    l.set("kluc", Value::character(h.key));
    const Fields card(kartariadok(h.item));
    bool work = false;
    if (!card.empty()) {
      cardInto(l, card, true);
      work = card.flag("praca");
      l.set("praca", Value::logical(work));
      for (const char* n : {"dph_tp", "zakazzlavy"})
        if (card.has(n)) l.set(n, Value::logical(card.flag(n)));
      if (card.has("kp")) l.set("kp", Value::character(card.text("kp")));
      if (kgUnit(card.text("mer_jed"))) l.set("vaha", Value::number(1));
      xb::SelectGuard keepCard;
      skladengine::Args a{Value::character("pomdruh")};
      // Only the price without VAT is taken from the engine; the one with VAT is worked out below
      // with this method's own rounding.
      if (Skl->zistiprcenu(a).asBool()) l.set("cena", a[1]);
    }
    const double dan = numOf(l, "dan");
    l.set("cenasdph", Value::number(roundTo(numOf(l, "cena") * (1 + dan / 100), places)));
    // With `lcenazozak` the order's price replaces the card's. The first order line of the item
    // decides, so a second line with another price is not used.
    if (lcenazozak)
      for (const auto& o : lines)
        if (o.text("skl_cislo") == h.item) {
          if (foreign) {
            // The foreign fields take the order's price as it is; the home price is that divided
            // by the rate, or the same figure when the rate is 0. VAT is 0, so both home prices
            // are equal.
            for (const char* n : {"n_cenadev", "cenadevd", "povncenad"}) l.set(n, Value::number(o.num("cena")));
            l.set("dan", Value::number(0));
            l.set("cena", Value::number(nkurz ? o.num("cena") / nkurz : o.num("cena")));
            l.set("cenasdph", Value::number(numOf(l, "cena")));
          } else {
            l.set("cena", Value::number(o.num("cena"))).set("cenasdph", Value::number(o.num("cenasdph")));
          }
          break;
        }
    // The order line may carry no price with VAT, so it is completed from the net price and the
    // rate.
    if (numOf(l, "cenasdph") == 0)
      l.set("cenasdph", Value::number(roundTo(numOf(l, "cena") * (1 + numOf(l, "dan") / 100), places)));
    // Nothing is left of a zero balance. A negative balance is kept for material, where it shows
    // that more went out than came in, and dropped for work.
    if (q == 0 || (work && q < 0)) continue;
    // Stands after all price changes, so that the stored starting prices are those the line is
    // really added with.
    l.set("stcena", Value::number(numOf(l, "cena"))).set("stcenadph", Value::number(numOf(l, "cenasdph")));
    pripojriadok(l);
  }
  // Work not billed yet, and the notes of material lines.
  int workNo = 0;
  for (size_t pos = 0; pos < lines.size(); ++pos) {
    const Fields& o = lines[pos];
    // Overwritten on each pass, so the document ends up with the value from the job's last order
    // line.
    fa->ine1 = o.text("real_dokl");
    const std::string item = o.text("skl_cislo");
    const Fields card(kartariadok(item));
    // Either the order line or the card can mark work. Everything else counts as material, which
    // the movements have already loaded.
    const bool work = o.flag("praca") || card.flag("praca");
    if (!work) {
      const std::string note = o.get("poznpol").isText() ? o.text("poznpol") : std::string();
      if (note.empty()) continue;
      // The note is put on the first document line of the item only, so an item split over several
      // keys carries it once. This needs the material lines in place, hence the second loop.
      for (c->goTop(); !c->eof(); c->skip())
        if (xb::alltrim(c->get("sklcis").str()) == item) {
          c->replace("poznpol", Value::character(note));
          break;
        }
      continue;
    }
    ++workNo;
    xb::Row l;
    // What is not billed yet: 8 ordered less 3 billed gives 5. Overbilled work gives 0 rather than
    // a negative quantity, and a 0 is not added below.
    const double q = std::max(0.0, o.num("mnozstvo") - o.num("vyuctovane"));
    double cena = o.num("cena"), dan = o.num("dan");
    l.set("por_c", Value::number(workNo)).set("sklcis", Value::character(item));
    l.set("pov_sklcis", Value::character(item)).set("praca", Value::logical(true));
    // `povzaznam` is here the position among the order's lines, counted from 1, and not the row
    // identity that `natiahnipolozky` stores.
    l.set("mnozstvo", Value::number(q)).set("povzaznam", Value::number(double(pos + 1)));
    l.set("id_garant", Value::character(o.text("id_garant"))).set("druh", Value::character(o.text("druh")));
    if (o.get("poznpol").isText()) l.set("poznpol", Value::character(o.text("poznpol")));
    l.set("stav", Value::number(0)).set("pozusername", Value::character(o.text("username")));
    if (o.get("datumcas").kind() == xb::Kind::DateTime) l.set("pozdatcas", o.get("datumcas"));
    if (!card.empty()) {
      cardInto(l, card, xb::setting<bool>("o_akttxt", false));
      // Takes over the rate the card has just put into the line; without this the order's rate
      // would be written back over it at the end.
      dan = numOf(l, "dan");
    }
    double cenasdph = roundTo(cena * (1 + dan / 100), 1);
    // The foreign fields must be filled before `cena` is divided by the rate. VAT is 0 for foreign
    // work, so the price with VAT is set equal to the converted price.
    if (foreign) {
      for (const char* n : {"n_cenadev", "cenadevd", "povncenad"}) l.set(n, Value::number(cena));
      dan = 0;
      cena = nkurz ? cena / nkurz : cena;
      cenasdph = cena;
    }
    l.set("cena", Value::number(cena)).set("cenasdph", Value::number(cenasdph)).set("dan", Value::number(dan));
    l.set("stcena", Value::number(cena)).set("stcenadph", Value::number(cenasdph));
    if (q != 0) pripojriadok(l);
  }
  showTotal();
  c->goTop();
  Refresh();
  return true;
}

}  // namespace trav
