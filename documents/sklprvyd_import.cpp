/*
 * Carries the lines of a stock document between the form's `skv` cursor and DBF files. On the way
 * out, `exportDokladu` settles partner and price and hands over to `exportLines`, which gathers
 * the rows in memory before it writes a file. On the way in, `importLines` swaps the document's
 * lines for a table's rows, while `importobjqvaro` checks the customer, opens an order file under
 * the alias `orig` and lets `importobj` read it. These steps find each other's data by cursor
 * alias in the form's session, so a cursor left open or closed too early changes what the next
 * step does. `lineRoute` only names the route for a button and moves no data.
 */
#include "documents/sklprvyd_import.h"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "documents/sklprvyd.h"
#include "documents/sklprvyd_rows.h"
#include "stockui/cursor_fields.h"
#include "xbase/data/commands.h"
#include "xbase/data/cursor.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
namespace fs = std::filesystem;

// For example "2024/01-5 " becomes "2024015.dbf". A blank number would leave just ".dbf", so
// `exportLines` turns blank numbers away before it asks for a name.
std::string exportFileName(const std::string& dodList) {
  std::string n;
  for (char c : xb::rtrim(dodList))
    if (c != '/' && c != '-') n += c;
  return n + ".dbf";
}

namespace {

// The purchase-price cursor of an issue's export, when the engine built it.
bool atPurchasePrice(const sklprvyd& form) {
  // Both conditions must hold: the setting is on and the document is not of kind "P". A missing
  // setting reads as false, which leaves the export at selling price.
  return xb::setting<bool>("s_vexpnc", false) && xb::alltrim(form.prvyd) != "P";
}

}  // namespace

bool exportLines(sklprvyd& form, const std::string& folder, bool foxbase) {
  ui::FormSession in(&form);
  auto& s = xb::session();
  xb::SelectGuard keep;
  // At purchase price the rows are the engine's `skvn`, whose `cena` and
  // `n_cena` both hold the purchase price; the next export builds it anew.
  const bool purchase = atPurchasePrice(form) && s.used("skvn");
  // Closes `skvn` on each way out, the failing ones included. It is declared after `in`, so it is
  // destroyed first, while the form's session is still the current one.
  struct CloseSkvn {
    bool on;
    ~CloseSkvn() {
      if (on && xb::session().used("skvn")) xb::session().closeAlias("skvn");
    }
  } closeSkvn{purchase};
  xb::Cursor* skvp = s.cursor(purchase ? "skvn" : "skv");
  const std::string number = form.fa ? form.fa->dod_list : std::string();
  // Returns false itself, so that a failing step can show its reason and leave in one statement.
  auto fail = [](const std::string& why) {
    xb::messageBox("Pri vytváraní súboru sa vyskytla chyba !\r\n(" + why + ")", xb::mb::IconExclamation, "Export");
    return false;
  };
  if (!skvp) return fail("skv");
  if (xb::alltrim(number).empty() || xb::alltrim(folder).empty()) return fail("prázdny názov súboru");
  xb::Cursor& skv = *skvp;
  std::vector<xb::FieldDef> defs;
  for (xb::FieldDef f : skv.fields()) {
    // These members describe the record layout and numbering of the source cursor. The copies drop
    // them because the new table gets a layout of its own, and the copied values must stay as they
    // are.
    f.offset = 0, f.nullBit = -1, f.lengthBit = -1, f.autoinc = false;
    defs.push_back(f);
  }
  // A column that is absent gives a negative index, hence the tests for `>= 0` before each use
  // below.
  auto idx = [&](const char* n) { return skv.fieldIndex(n); };
  const int iQty = idx("mnozstvo"), iCena = idx("cena"), iSdph = idx("cenasdph"), iNc = idx("n_cena"),
            iPs = idx("psklcis"), iItem = idx("sklcis"), iKoef = idx("koefmj2"), iMj2 = idx("mer_jed2");
  std::vector<std::vector<Value>> rows;
  const uint32_t here = skv.recno();
  for (skv.goTop(); !skv.eof(); skv.skip()) {
    // Without a `mnozstvo` column no row passes, and the file is then written with its columns but
    // no rows.
    if (skv.deleted() || iQty < 0 || skv.get(iQty).toDouble() == 0) continue;
    std::vector<Value> r;
    for (int i = 0; i < skv.fieldCount(); ++i) r.push_back(skv.get(i));
    if (!purchase && iNc >= 0 && iCena >= 0) r[size_t(iNc)] = r[size_t(iCena)];
    // The receiver may number its items differently, so the sender's number travels in `psklcis`;
    // `importLines` falls back on it when `sklcis` is empty.
    if (iPs >= 0 && iItem >= 0) r[size_t(iPs)] = r[size_t(iItem)];
    const double koef = iKoef >= 0 ? r[size_t(iKoef)].toDouble() : 0;
    const bool second = koef != 0 && iMj2 >= 0 && !xb::alltrim(r[size_t(iMj2)].str()).empty();
    // Quantity is multiplied and prices divided by the same factor, so the line's value stays
    // equal: 5 at 12.00 with `koefmj2` 10 goes out as 50 at 1.20. A zero factor or a blank
    // `mer_jed2` leaves the line in its first unit, which also rules out a division by zero.
    if (second) {
      r[size_t(iQty)] = Value::number(r[size_t(iQty)].toDouble() * koef);
      for (int i : {iCena, iSdph})
        if (i >= 0) r[size_t(i)] = Value::number(r[size_t(i)].toDouble() / koef);
      if (purchase && iNc >= 0) r[size_t(iNc)] = Value::number(r[size_t(iNc)].toDouble() / koef);
      // Copied a second time because `cena` has just been divided; the copy made above still holds
      // the price for the first unit.
      if (!purchase && iNc >= 0 && iCena >= 0) r[size_t(iNc)] = r[size_t(iCena)];
    }
    rows.push_back(std::move(r));
  }
  // The walk ended past the last row, so the form's line is put back. The range test covers a
  // cursor that stood on no record when the export began.
  if (here >= 1 && here <= skv.reccount()) skv.go(here);

  const std::string dir = xb::os::addBs(xb::alltrim(folder));
  const std::string target = dir + exportFileName(number);
  // The working files lie in the target's own folder, so the final rename stays on one file
  // system. The process id keeps two running programs from writing to the same working file.
  const std::string stem = dir + ".~exp" + std::to_string(::getpid());
  std::error_code ec;
  // Runs after success as well as failure. The error code form of `remove` does not throw when one
  // of the files was never made.
  auto cleanup = [&] {
    for (const char* ext : {".dbf", ".fpt", ".old.dbf", ".old.fpt"}) fs::remove(stem + ext, ec);
  };
  try {
    if (!foxbase) {
      xb::createTableWithRows(stem + ".dbf", defs, rows);
    } else {
      // The old format is made in two steps: an ordinary table first, then a converted copy under
      // the name that the rename below expects. The first table is closed before `cleanup` removes
      // it.
      xb::createTableWithRows(stem + ".old.dbf", defs, rows);
      auto t = xb::dbf::Table::open(stem + ".old.dbf", xb::dbf::OpenMode::Exclusive);
      xb::dbf::copyToFoxBase(*t, stem + ".dbf");
      t->close();
    }
    // Only a finished table reaches the final name. An exception in any step before this leaves an
    // earlier export of the same number untouched.
    fs::rename(stem + ".dbf", target);
  } catch (const std::exception& e) {
    cleanup();
    return fail(e.what());
  }
  cleanup();
  xb::waitWindow("Export bol ukončený...", {.nowait = false, .timeoutSec = 1});
  return true;
}

// The file is read to its end and closed before `skv` is touched, so an unreadable file leaves the
// document as it was. After that the old lines are gone, and an unknown item does not bring them
// back.
bool importLines(sklprvyd& form, const std::string& path) {
  ui::FormSession in(&form);
  auto& s = xb::session();
  xb::SelectGuard keep;
  xb::Cursor* skvp = s.cursor("skv");
  if (!skvp || !form.Skl) return false;
  xb::Cursor& skv = *skvp;
  std::vector<xb::Row> rows;
  try {
    xb::UseOptions o;
    o.table = path;
    o.alias = "_impriadky";
    o.newArea = true;
    o.exclusive = false;
    o.noUpdate = true;
    s.use(o);
    xb::Cursor& src = s.need("_impriadky");
    for (src.goTop(); !src.eof(); src.skip())
      if (!src.deleted()) rows.push_back(src.scatterRow());
    s.closeAlias("_impriadky");
  } catch (const std::exception& e) {
    // The error may come after the table was opened; the alias must be free again for the next
    // import.
    if (s.used("_impriadky")) s.closeAlias("_impriadky");
    xb::messageBox(e.what(), xb::mb::IconStop, "Import dokladu");
    return false;
  }
  // Rows are only marked as deleted and can still turn up in a walk, which is why the loops below
  // test `deleted()`.
  auto clearAll = [&] {
    for (skv.goTop(); !skv.eof(); skv.skip())
      if (!skv.deleted()) skv.deleteCurrent();
  };
  // A missing column and a value that is not text both read as empty, so the tests below work with
  // files of differing columns.
  auto textOf = [&](const char* n) {
    if (!skv.hasField(n)) return std::string();
    Value v = skv.get(n);
    return v.isText() ? xb::alltrim(v.str()) : std::string();
  };
  auto showTotal = [&] {
    if (!form.lblokdisplay) form.Display.set("n_zobraz", Value::number(form.Skl->ksuma().toDouble()));
  };
  clearAll();
  double n = 0;
  for (const xb::Row& r : rows) {
    skv.appendRow(r);
    // The number from the file is overwritten: lines carrying 10, 20 and 30 become 1, 2 and 3.
    if (skv.hasField("por_c")) skv.replace("por_c", Value::number(++n));
  }
  skv.goTop();
  // The first line decides for the whole file: with no `sklcis` but a filled `psklcis`, all lines
  // take their item number from `psklcis`.
  const bool bySender = !skv.eof() && textOf("sklcis").empty() && !textOf("psklcis").empty();
  for (skv.goTop(); !skv.eof(); skv.skip()) {
    if (skv.deleted()) continue;
    if (bySender) skv.replace("sklcis", skv.get("psklcis"));
    // Must follow the line above, so that `pov_sklcis` records the number the line ends up with.
    if (skv.hasField("pov_sklcis")) skv.replace("pov_sklcis", skv.get("sklcis"));
  }
  for (skv.goTop(); !skv.eof(); skv.skip()) {
    // A line that already carries `druh` is accepted without a card lookup.
    if (skv.deleted() || !textOf("druh").empty()) continue;
    const std::string item = textOf("sklcis");
    // The second argument is the alias under which the found card is expected; `druh` is then read
    // from that cursor. An empty item number counts as not found without asking.
    std::vector<Value> a{Value::character(item), Value::character("_impkarta")};
    const bool found =
        !item.empty() && form.Skl->najdisklcislo(a).asBool() && s.cursor("_impkarta") && !s.cursor("_impkarta")->eof();
    if (found) {
      skv.replace("druh", s.need("_impkarta").get("druh"));
      continue;
    }
    if (s.used("_impkarta")) s.closeAlias("_impkarta");
    xb::messageBox("Skladové číslo '" + item +
                       "' sa nenachádza v kmeňovej databáze, import sa nemôže "
                       "uskutočniť.\r\n"
                       "Zaktualizujte si najprv číselník skladových kariet !",
                   xb::mb::IconStop, "Import dokladu");
    // One unknown item refuses the whole import. Lines already filled are removed too, and a
    // single blank line numbered 1 is left for the form to stand on.
    clearAll();
    skv.appendBlank();
    if (skv.hasField("por_c")) skv.replace("por_c", Value::number(1));
    showTotal();
    return false;
  }
  if (s.used("_impkarta")) s.closeAlias("_impkarta");
  skv.goTop();
  showTotal();
  form.Refresh();
  xb::waitWindow("Import bol ukončený...", {.nowait = false, .timeoutSec = 1});
  return true;
}

// Two gates stand before `exportLines`: the partner's format for sales, then the price at which
// the lines go out. Either can end the export before a file is made.
bool exportDokladu(sklprvyd& form, const std::string& folder, bool foxbase) {
  const std::string kind = form.fa ? xb::alltrim(form.fa->druhobratu) : std::string();
  // The kinds are compared as text: "01" and "02" are held to the partner check, "03" and "10" are
  // not, and neither is "1", which sorts after "02". An empty kind skips the check as well.
  if (xb::alltrim(form.prvyd) != "P" && !kind.empty() && kind <= "02") {
    const std::string partner =
        xb::alltrim(form.Vyb_partner.txtprij.Value.isText() ? form.Vyb_partner.txtprij.Value.str() : std::string());
    if (partner.empty()) {
      xb::messageBox("Nezadali ste odberateľa...", xb::mb::IconExclamation, "Tlač dokladu");
      return false;
    }
    std::string format;
    {
      ui::FormSession in(&form);
      xb::SelectGuard keep;
      xb::Cursor* p = xb::session().cursor("partner");
      if (p && p->hasField("prgexpdl")) {
        // The form uses this cursor too, so its row is remembered and put back after the search. A
        // partner not found, or a table without `prgexpdl`, leaves `format` empty and is refused
        // below.
        const uint32_t here = p->recno();
        for (p->goTop(); !p->eof(); p->skip())
          if (!p->deleted() && xb::alltrim(p->get("partner").str()) == partner) {
            format = xb::upper(xb::alltrim(p->get("prgexpdl").str()));
            break;
          }
        if (here >= 1 && here <= p->reccount()) p->go(here);
      }
    }
    // Only formats built into the program run; a partner's code never names
    // a program to start.
    if (format != "EXPDLQVR") {
      xb::messageBox("Odberateľ nemá definovaný formát pre export dodacieho listu", xb::mb::IconStop, "Export DL");
      return false;
    }
  }
  if (atPurchasePrice(form)) {
    ui::FormSession in(&form);
    // `exportLines` takes purchase prices whenever `skvn` is open, so one left from before must go
    // first. After the answer Yes none is open, and the lines therefore go out from `skv` at
    // selling price.
    if (xb::session().used("skvn")) xb::session().closeAlias("skvn");
    if (form.lrezimupravy) {
      std::vector<Value> none;
      if (form.Skl) form.Skl->zistincvyd(none);
    } else if (xb::messageBox("Export v nákupnej cene je možné uskutočniť až po zaradení dokladu\r\n"
                              "v režime úprav.\r\n"
                              "Chcete exportovať v predajnej cene ?",
                              xb::mb::YesNo + xb::mb::IconQuestion + xb::mb::DefaultSecond,
                              "Export v nákupnej cene") != xb::mb::AnswerYes) {
      return false;
    }
  }
  return exportLines(form, folder, foxbase);
}

namespace {

const char* kTitleObj = "Import objednávky";

std::string textIn(const xb::Cursor& c, const char* n) {
  if (!c.hasField(n)) return {};
  Value v = c.get(n);
  return v.isText() ? xb::alltrim(v.str()) : std::string();
}

// Accepts character, varchar and memo columns. `importobjqvaro` recognises an order file by a text
// column `ident`.
bool textColumn(const xb::Cursor& c, const char* n) {
  const int i = c.fieldIndex(n);
  if (i < 0) return false;
  const char t = c.fields()[size_t(i)].type;
  return t == 'C' || t == 'V' || t == 'M';
}

// What stands in the picker wins over the document header, as it may not have been written back
// yet; the header counts only when the picker is empty.
std::string formPartner(sklprvyd& form) {
  const Value& v = form.Vyb_partner.txtprij.Value;
  std::string typed = v.isText() ? xb::alltrim(v.str()) : std::string();
  return !typed.empty() || !form.fa ? typed : xb::alltrim(form.fa->partner);
}

// The row of `o_partobj.dbf` for a file's first three letters: partner and
// job group; nullopt when there is no table or no such row.
std::optional<std::pair<std::string, std::string>> customerOf(const std::string& file) {
  const std::string table = xb::os::resolve("o_partobj.dbf");
  if (!xb::os::fileExists(table)) return std::nullopt;
  const std::string letters = xb::upper(xb::left(fs::path(file).filename().string(), 3));
  auto& s = xb::session();
  std::optional<std::pair<std::string, std::string>> out;
  if (xb::Cursor* c = fields::openTable(table, "_partobj", false, true)) {
    // The file's letters must begin `ident`, in either case: "abc0105.dbf" finds a row with "ABC"
    // or "Abcd". The first such row ends the search.
    for (c->goTop(); !c->eof() && !out; c->skip())
      if (!c->deleted() && !letters.empty() && xb::upper(textIn(*c, "ident")).rfind(letters, 0) == 0)
        out = std::make_pair(textIn(*c, "partner"), textIn(*c, "zskupina"));
  }
  if (s.used("_partobj")) s.closeAlias("_partobj");
  return out;
}

void showTotals(sklprvyd& form) {
  if (form.Skl && !form.lblokdisplay) form.Display.set("n_zobraz", Value::number(form.Skl->ksuma().toDouble()));
}

}  // namespace

// A file with no customer row goes on without a check. A known customer fills an empty partner,
// and one that differs from the form's needs a Yes, with No as the default button.
bool importobjqvaro(sklprvyd& form, const std::string& path) {
  if (xb::alltrim(path).empty()) return false;
  if (auto who = customerOf(path)) {
    const std::string mine = formPartner(form);
    if (mine.empty() && !who->first.empty()) {
      // The partner picker takes the customer as if typed, so its follow-up runs.
      ui::FormSession in(&form);
      form.Vyb_partner.txtprij.Value = Value::character(who->first);
      if (form.fa) form.fa->partner = who->first;  // what the bound picker writes back
      form.Vyb_partner.validhodn();
      form.Vyb_partner.ukoncinakcia();
      // The job group box is not present on each form, so it is looked up by name and set only
      // when it really is an object.
      if (form.hasMember("cbozakskup")) {
        Value combo = form.get("cbozakskup");
        if (combo.kind() == xb::Kind::Object && combo.obj()) combo.obj()->set("Value", Value::character(who->second));
      }
    } else if (!who->first.empty() && who->first != mine) {
      if (xb::messageBox("Pozor ! Importované údaje nepatria partnerovi č. " + who->first +
                             " !\r\nI napriek tomu chcete údaje importovať ?",
                         xb::mb::YesNo + xb::mb::IconQuestion + xb::mb::DefaultSecond,
                         "Kontrola odberateľa") != xb::mb::AnswerYes)
        return false;
    }
  }
  ui::FormSession in(&form);
  auto& s = xb::session();
  xb::Cursor* skvp = s.cursor("skv");
  if (!skvp) return false;
  {
    // A new document holds one blank line; it is recognised as the only live line without
    // `sklcis`. With two or more live lines nothing is removed here.
    std::vector<uint32_t> live;
    for (skvp->goTop(); !skvp->eof(); skvp->skip())
      if (!skvp->deleted()) live.push_back(skvp->recno());
    if (live.size() == 1) {
      skvp->go(live[0]);
      if (textIn(*skvp, "sklcis").empty()) skvp->deleteCurrent();
    }
  }
  // `importobj` reads whatever is open as `orig`, so a table left under that alias has to make way
  // for the chosen file.
  if (s.used("orig")) s.closeAlias("orig");
  xb::Cursor* orig = fields::openTable(path, "orig", false, true);
  const bool opened = orig && textColumn(*orig, "ident");
  if (!opened) {
    if (s.used("orig")) s.closeAlias("orig");
    xb::messageBox("Vybraný súbor nie je súbor s objednávkou formátu QVARO, alebo súbor je poškodený.",
                   xb::mb::IconStop, kTitleObj);
    return false;
  }
  const bool ok = importobj(form);
  if (s.used("orig")) s.closeAlias("orig");
  if (ok) xb::waitWindow("Import bol ukončený...", {.nowait = false, .timeoutSec = 1});
  return ok;
}

// Expects the caller to have opened `orig`, and leaves closing it to the caller. The present lines
// are deleted before the rows are read, so an order without rows leaves the document without
// lines.
bool importobj(sklprvyd& form) {
  ui::FormSession in(&form);
  auto& s = xb::session();
  xb::SelectGuard keep;
  xb::Cursor* src = s.cursor("orig");
  xb::Cursor* skvp = s.cursor("skv");
  if (!src || !skvp || !form.Skl) return false;
  xb::Cursor& skv = *skvp;
  for (skv.goTop(); !skv.eof(); skv.skip())
    if (!skv.deleted()) skv.deleteCurrent();
  const bool dated = src->hasField("datum");
  const bool jobs = src->hasField("zakazka");
  std::vector<xb::Row> rows;
  for (src->goTop(); !src->eof(); src->skip())
    if (!src->deleted()) rows.push_back(src->scatterRow());
  auto rowText = [](const xb::Row& r, const char* n) {
    const Value* v = r.find(n);
    return v && v->isText() ? xb::alltrim(v->str()) : std::string();
  };
  // Only the first row speaks for the whole order. Date and `obj_orig` are taken together and only
  // while the form has no order date, so a date already entered keeps its own reference.
  if (dated && !rows.empty() && form.fa) {
    const Value* d = rows.front().find("datum");
    const bool empty = form.fa->obj_ordatum.isNull() || form.fa->obj_ordatum.julian() == 0;
    if (d && xb::typeLetter(*d) == 'D' && empty) {
      form.fa->obj_ordatum = *d;
      form.fa->obj_orig = rowText(rows.front(), "obj_orig");
    }
  }
  double n = 0;
  for (const xb::Row& r : rows) {
    skv.appendBlank();
    for (const auto& f : skv.fields()) {
      const std::string name = xb::lower(f.name);
      // These three describe the item in the firm's own card file and are filled from the card
      // below, not from the sender's values.
      if (name == "druh" || name == "sklcis" || name == "mer_jed") continue;
      const Value* v = r.find(name);
      if (!v) continue;
      try {
        skv.replace(name, *v);
      } catch (const std::exception&) {
        // A column of another type than the line's is not the line's value.
      }
    }
    const std::string objcis = rowText(r, "objcis");
    std::vector<Value> a{Value::character(objcis), Value::character("_objkarta")};
    xb::Cursor* card = nullptr;
    if (!objcis.empty() && form.Skl->najdiobjcislo(a).asBool()) card = s.cursor("_objkarta");
    if (card && !card->eof()) {
      skv.replace({{"druh", card->get("druh")}, {"sklcis", card->get("skl_cislo")}});
      if (card->hasField("mer_jed")) skv.replace("mer_jed", card->get("mer_jed"));
    } else {
      // Unlike in `importLines`, an unknown item does not stop the work: the line keeps its other
      // values, the three card columns stay empty, and the message appears for each such row.
      skv.replace({{"druh", Value::character("")}, {"sklcis", Value::character("")}, {"mer_jed", Value::character("")}});
      xb::messageBox("Objednacie číslo '" + objcis +
                         "' sa nenachádza v kmeňovej databáze, import položky sa uskutoční bez skladového čísla."
                         "\r\nBude potrebné vytvoriť skladovú kartu !",
                     xb::mb::IconStop, kTitleObj);
    }
    // Closed on each pass, so that one row's card cannot be taken for the next row's.
    if (s.used("_objkarta")) s.closeAlias("_objkarta");
    if (jobs) {
      // Replaces any note copied from the file: `zakazka` "Z15" with `id_technik` "7" gives "Z15
      // 7".
      if (skv.hasField("poznamka"))
        skv.replace("poznamka", Value::character(rowText(r, "zakazka") + " " + rowText(r, "id_technik")));
      if (const Value* d = r.find("datum"); d && skv.hasField("objorigdat") && xb::typeLetter(*d) == 'D')
        skv.replace("objorigdat", *d);
      if (skv.hasField("objorig")) skv.replace("objorig", Value::character(rowText(r, "obj_orig")));
    }
    if (skv.hasField("por_c")) skv.replace("por_c", Value::number(++n));
    if (skv.hasField("pov_sklcis")) skv.replace("pov_sklcis", skv.get("sklcis"));
  }
  skv.goTop();
  showTotals(form);
  form.Refresh();
  return true;
}

// The order of the tests is the order of precedence: an order form wins over the installation's
// settings, and those win over the partner's code.
LineRoute lineRoute(sklprvyd& form, bool importCaption) {
  const std::string pda = xb::upper(xb::alltrim(xb::setting<std::string>("e_pdatyp", "")));
  const bool terminalFirm = docrows::installation("e_bartechreg", "");
  if (!importCaption) return pda.empty() && !terminalFirm ? LineRoute::Export : LineRoute::Terminals;
  if (form.lobjed) return LineRoute::OrderFile;
  if (docrows::installation("e_iservisreg", "")) return LineRoute::Pohoda;
  // A terminal type containing "EA600" does not claim the import button, which then follows the
  // partner's code. For the export caption any terminal type at all leads to `Terminals`.
  if (terminalFirm || (!pda.empty() && pda.find("EA600") == std::string::npos)) return LineRoute::Terminals;
  ui::FormSession in(&form);
  xb::Cursor* p = xb::session().cursor("partner");
  // Reads the row on which the partner cursor stands, without a search, so the form must already
  // be on its partner. An unknown or empty code ends in the plain import.
  if (!p || p->eof() || !p->hasField("prgimpobj")) return LineRoute::Import;
  const std::string code = xb::upper(textIn(*p, "prgimpobj"));
  if (code == "SEB") return LineRoute::Seb;
  if (code == "EDI") return LineRoute::Edi;
  if (code == "UNI") return LineRoute::Terminals;
  return LineRoute::Import;
}

}  // namespace trav
