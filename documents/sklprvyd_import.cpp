#include "documents/sklprvyd_import.h"

#include <unistd.h>

#include <filesystem>
#include <vector>

#include "documents/sklprvyd.h"
#include "xbase/data/commands.h"
#include "xbase/data/cursor.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"

namespace trav {

using xb::Value;
namespace fs = std::filesystem;

std::string exportFileName(const std::string& dodList) {
  std::string n;
  for (char c : xb::rtrim(dodList))
    if (c != '/' && c != '-') n += c;
  return n + ".dbf";
}

bool exportLines(sklprvyd& form, const std::string& folder, bool foxbase) {
  ui::FormSession in(&form);
  auto& s = xb::session();
  xb::SelectGuard keep;
  xb::Cursor* skvp = s.cursor("skv");
  const std::string number = form.fa ? form.fa->dod_list : std::string();
  auto fail = [](const std::string& why) {
    xb::messageBox("Pri vytváraní súboru sa vyskytla chyba !\r\n(" + why + ")", xb::mb::IconExclamation, "Export");
    return false;
  };
  if (!skvp) return fail("skv");
  if (xb::alltrim(number).empty() || xb::alltrim(folder).empty()) return fail("prázdny názov súboru");
  xb::Cursor& skv = *skvp;
  std::vector<xb::FieldDef> defs;
  for (xb::FieldDef f : skv.fields()) {
    f.offset = 0, f.nullBit = -1, f.lengthBit = -1, f.autoinc = false;
    defs.push_back(f);
  }
  auto idx = [&](const char* n) { return skv.fieldIndex(n); };
  const int iQty = idx("mnozstvo"), iCena = idx("cena"), iSdph = idx("cenasdph"), iNc = idx("n_cena"),
            iPs = idx("psklcis"), iItem = idx("sklcis"), iKoef = idx("koefmj2"), iMj2 = idx("mer_jed2");
  std::vector<std::vector<Value>> rows;
  const uint32_t here = skv.recno();
  for (skv.goTop(); !skv.eof(); skv.skip()) {
    if (skv.deleted() || iQty < 0 || skv.get(iQty).toDouble() == 0) continue;
    std::vector<Value> r;
    for (int i = 0; i < skv.fieldCount(); ++i) r.push_back(skv.get(i));
    if (iNc >= 0 && iCena >= 0) r[size_t(iNc)] = r[size_t(iCena)];
    if (iPs >= 0 && iItem >= 0) r[size_t(iPs)] = r[size_t(iItem)];
    const double koef = iKoef >= 0 ? r[size_t(iKoef)].toDouble() : 0;
    const bool second = koef != 0 && iMj2 >= 0 && !xb::alltrim(r[size_t(iMj2)].str()).empty();
    if (second) {
      r[size_t(iQty)] = Value::number(r[size_t(iQty)].toDouble() * koef);
      for (int i : {iCena, iSdph})
        if (i >= 0) r[size_t(i)] = Value::number(r[size_t(i)].toDouble() / koef);
      if (iNc >= 0 && iCena >= 0) r[size_t(iNc)] = r[size_t(iCena)];
    }
    rows.push_back(std::move(r));
  }
  if (here >= 1 && here <= skv.reccount()) skv.go(here);

  const std::string dir = xb::os::addBs(xb::alltrim(folder));
  const std::string target = dir + exportFileName(number);
  const std::string stem = dir + ".~exp" + std::to_string(::getpid());
  std::error_code ec;
  auto cleanup = [&] {
    for (const char* ext : {".dbf", ".fpt", ".old.dbf", ".old.fpt"}) fs::remove(stem + ext, ec);
  };
  try {
    if (!foxbase) {
      xb::createTableWithRows(stem + ".dbf", defs, rows);
    } else {
      xb::createTableWithRows(stem + ".old.dbf", defs, rows);
      auto t = xb::dbf::Table::open(stem + ".old.dbf", xb::dbf::OpenMode::Exclusive);
      xb::dbf::copyToFoxBase(*t, stem + ".dbf");
      t->close();
    }
    fs::rename(stem + ".dbf", target);
  } catch (const std::exception& e) {
    cleanup();
    return fail(e.what());
  }
  cleanup();
  xb::waitWindow("Export bol ukončený...", {.nowait = false, .timeoutSec = 1});
  return true;
}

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
    if (s.used("_impriadky")) s.closeAlias("_impriadky");
    xb::messageBox(e.what(), xb::mb::IconStop, "Import dokladu");
    return false;
  }
  auto clearAll = [&] {
    for (skv.goTop(); !skv.eof(); skv.skip())
      if (!skv.deleted()) skv.deleteCurrent();
  };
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
    if (skv.hasField("por_c")) skv.replace("por_c", Value::number(++n));
  }
  skv.goTop();
  const bool bySender = !skv.eof() && textOf("sklcis").empty() && !textOf("psklcis").empty();
  for (skv.goTop(); !skv.eof(); skv.skip()) {
    if (skv.deleted()) continue;
    if (bySender) skv.replace("sklcis", skv.get("psklcis"));
    if (skv.hasField("pov_sklcis")) skv.replace("pov_sklcis", skv.get("sklcis"));
  }
  for (skv.goTop(); !skv.eof(); skv.skip()) {
    if (skv.deleted() || !textOf("druh").empty()) continue;
    const std::string item = textOf("sklcis");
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

bool exportDokladu(sklprvyd& form, const std::string& folder, bool foxbase) {
  const std::string kind = form.fa ? xb::alltrim(form.fa->druhobratu) : std::string();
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
  return exportLines(form, folder, foxbase);
}

}  // namespace trav
