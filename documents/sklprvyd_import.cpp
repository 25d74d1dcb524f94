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

std::string exportFileName(const std::string &dodList) {
  std::string n;
  for (char c : xb::rtrim(dodList))
    if (c != '/' && c != '-')
      n += c;
  return n + ".dbf";
}

bool exportLines(sklprvyd &form, const std::string &folder, bool foxbase) {
  ui::FormSession in(&form);
  auto &s = xb::session();
  xb::SelectGuard keep;
  xb::Cursor *skvp = s.cursor("skv");
  const std::string number = form.fa ? form.fa->dod_list : std::string();
  auto fail = [](const std::string &why) {
    xb::messageBox("Pri vytváraní súboru sa vyskytla chyba !\r\n(" + why + ")",
                   xb::mb::IconExclamation, "Export");
    return false;
  };
  if (!skvp)
    return fail("skv");
  if (xb::alltrim(number).empty() || xb::alltrim(folder).empty())
    return fail("prázdny názov súboru");
  xb::Cursor &skv = *skvp;
  std::vector<xb::FieldDef> defs;
  for (xb::FieldDef f : skv.fields()) {
    f.offset = 0, f.nullBit = -1, f.lengthBit = -1, f.autoinc = false;
    defs.push_back(f);
  }
  auto idx = [&](const char *n) { return skv.fieldIndex(n); };
  const int iQty = idx("mnozstvo"), iCena = idx("cena"),
            iSdph = idx("cenasdph"), iNc = idx("n_cena"), iPs = idx("psklcis"),
            iItem = idx("sklcis"), iKoef = idx("koefmj2"),
            iMj2 = idx("mer_jed2");
  std::vector<std::vector<Value>> rows;
  const uint32_t here = skv.recno();
  for (skv.goTop(); !skv.eof(); skv.skip()) {
    if (skv.deleted() || iQty < 0 || skv.get(iQty).toDouble() == 0)
      continue;
    std::vector<Value> r;
    for (int i = 0; i < skv.fieldCount(); ++i)
      r.push_back(skv.get(i));
    if (iNc >= 0 && iCena >= 0)
      r[size_t(iNc)] = r[size_t(iCena)];
    if (iPs >= 0 && iItem >= 0)
      r[size_t(iPs)] = r[size_t(iItem)];
    const double koef = iKoef >= 0 ? r[size_t(iKoef)].toDouble() : 0;
    const bool second =
        koef != 0 && iMj2 >= 0 && !xb::alltrim(r[size_t(iMj2)].str()).empty();
    if (second) {
      r[size_t(iQty)] = Value::number(r[size_t(iQty)].toDouble() * koef);
      for (int i : {iCena, iSdph})
        if (i >= 0)
          r[size_t(i)] = Value::number(r[size_t(i)].toDouble() / koef);
      if (iNc >= 0 && iCena >= 0)
        r[size_t(iNc)] = r[size_t(iCena)];
    }
    rows.push_back(std::move(r));
  }
  if (here >= 1 && here <= skv.reccount())
    skv.go(here);

  const std::string dir = xb::os::addBs(xb::alltrim(folder));
  const std::string target = dir + exportFileName(number);
  const std::string stem = dir + ".~exp" + std::to_string(::getpid());
  std::error_code ec;
  auto cleanup = [&] {
    for (const char *ext : {".dbf", ".fpt", ".old.dbf", ".old.fpt"})
      fs::remove(stem + ext, ec);
  };
  try {
    if (!foxbase) {
      xb::createTableWithRows(stem + ".dbf", defs, rows);
    } else {
      xb::createTableWithRows(stem + ".old.dbf", defs, rows);
      auto t =
          xb::dbf::Table::open(stem + ".old.dbf", xb::dbf::OpenMode::Exclusive);
      xb::dbf::copyToFoxBase(*t, stem + ".dbf");
      t->close();
    }
    fs::rename(stem + ".dbf", target);
  } catch (const std::exception &e) {
    cleanup();
    return fail(e.what());
  }
  cleanup();
  xb::waitWindow("Export bol ukončený...", {.nowait = false, .timeoutSec = 1});
  return true;
}

} // namespace trav
