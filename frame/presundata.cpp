// Data move and structure alignment of a firm folder: the walk over the new
// numbering template, the repair of sources with repeated keys, the alignment
// of one table in structure-check mode and the configuration files of an
// archive.
#include <algorithm>
#include <filesystem>
#include <set>

#include "frame/definition_file.h"
#include "frame/instalaciafirmy.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/data/transfer.h"
#include "xbase/dbc/database.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"

namespace fs = std::filesystem;

namespace trav {

using xb::Value;

namespace {

using xb::lower;
using xb::upper;
std::string in(const std::string& folder, const std::string& name) {
  return xb::os::resolve(xb::os::addBs(xb::alltrim(folder)) + name);
}
bool isFile(const std::string& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}
std::string fieldText(xb::Cursor& c, const char* name) {
  int i = c.fieldIndex(name);
  if (i < 0) return {};
  Value v = c.get(i);
  return v.isText() ? v.str() : std::string();
}

void closeIf(const std::string& alias) {
  if (xb::session().used(alias)) xb::session().closeAlias(alias);
}

// USE path ALIAS alias [EXCLUSIVE] IN 0; nullptr when it cannot be opened.
xb::Cursor* useIn0(const std::string& path, const std::string& alias, bool exclusive) {
  xb::SelectGuard keep;
  xb::UseOptions o;
  o.table = path;
  o.alias = alias;
  o.newArea = true;
  o.exclusive = exclusive;
  try {
    return &xb::session().use(o);
  } catch (const xb::Error&) {
    return nullptr;
  }
}

// The files of a table: the DBF and its memo and structural index beside it.
std::vector<std::string> tableFiles(const std::string& folder, const std::string& stem) {
  std::vector<std::string> out;
  for (const char* ext : {".dbf", ".fpt", ".cdx"}) {
    std::string p = in(folder, stem + ext);
    if (isFile(p)) out.push_back(p);
  }
  return out;
}

// Copies one file into `folder` under its own name: written beside the old
// file under a temporary name and renamed over it, so the old one stays whole
// until the new one is complete.
bool copyInto(const std::string& file, const std::string& folder) {
  std::string target = in(folder, xb::os::justFname(file));
  std::string tmp = target + ".instmp";
  std::error_code ec;
  fs::copy_file(file, tmp, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(tmp, target, ec);
  if (ec) {
    std::error_code ignore;
    fs::remove(tmp, ignore);
    return false;
  }
  return true;
}

void removeTableFiles(const std::string& dbfPath) {
  std::error_code ec;
  for (const char* ext : {"dbf", "fpt", "cdx"}) fs::remove(xb::os::forceExt(dbfPath, ext), ec);
}

}  // namespace

bool o_instalaciafirmy::presundata() {
  auto& s = xb::session();
  s.closeTables();
  xb::dbc::databases().closeAll();
  std::string work = xb::os::defaultFolder();

  // 1. Templates.
  xb::Cursor* orig = nullptr;
  xb::Cursor* list = nullptr;
  if (lkonstruarc) {
    orig = useIn0(in(cadrtemp, "dabacis.dbf"), "origdaba", false);
    if (!orig) orig = useIn0(in(cadrfirmy, "dabacis.dbf"), "origdaba", false);
    if (!orig) return false;
    list = orig;
  } else {
    orig = useIn0(in(cadrfirmy, "dabacis.dbf"), "origdaba", false);
    list = useIn0(in(work, "dabacis.dbf"), "dabacis", false);
    // without a new template there is no table to walk; the files still move
    if (!list) xb::logMessage("Tabuľka " + in(work, "dabacis.dbf") + " sa nedá otvoriť");
  }
  std::vector<std::string> databases;
  auto addDatabase = [&](const std::string& name) {
    std::string d = lower(xb::alltrim(name));
    if (d.empty() || std::find(databases.begin(), databases.end(), d) != databases.end()) return;
    if (!plainFileName(d)) return;
    databases.push_back(d);
  };

  // 2. Progress.
  double total = list ? list->reccount() : 0, done = 0.01;
  installProgress(total, done, {});

  // 3. The walk.
  bool damaged = false;
  std::string listAlias = list ? list->alias() : std::string("dabacis");
  if (list) list->goTop();
  while (list && !list->eof()) {
    std::string alias = xb::alltrim(fieldText(*list, "alias"));
    std::string key = xb::alltrim(fieldText(*list, "primkey"));
    if (lkonstru || lkonstruarc) addDatabase(fieldText(*list, "databaza"));
    done += 1;
    bool plain = plainFileName(alias);
    std::string file = plain ? lower(alias) + ".dbf" : alias;
    installProgress(-1, done, (lkonstru ? "Kontrola štruktúr - " : "Prevod údajov - ") + lower(file));
    if (!plain) {
      // a name that could reach outside the firm folders is never used as a path
      xb::logMessage("Neplatný názov tabuľky v dabacis: " + alias);
      list->skip(1);
      continue;
    }
    // 3.3 The firm's numbering row of this alias.
    if (!lkonstruarc && orig && !alias.empty()) {
      uint32_t here = list->recno();
      orig->goTop();
      while (!orig->eof() && xb::alltrim(fieldText(*orig, "alias")) != alias) orig->skip(1);
      if (!orig->eof()) {
        std::vector<std::pair<std::string, Value>> values;
        for (int i = 0; i < orig->fieldCount(); ++i) {
          const auto& f = orig->fields()[size_t(i)];
          std::string n = upper(f.name);
          if (n == "ALIAS" || n == "DATABAZA" || f.type == 'M' || f.type == 'G' || f.type == 'W') continue;
          if (list->fieldIndex(f.name) < 0) continue;
          values.emplace_back(f.name, orig->get(i));
        }
        try {
          list->replace(values);
        } catch (const xb::Error& e) {
          xb::logMessage("Prevod dabacis " + alias + ": " + e.text());
        }
      }
      if (list->recno() != here) list->go(here);
    }
    std::string source = in(cadrfirmy, file);
    std::string target = in(cadrtemp, file);
    if (!isFile(target)) {
      list->skip(1);
      continue;
    }
    if (lkonstru) {
      uint32_t here = list->recno();
      konstrutable();
      list = s.cursor(listAlias);
      if (!list) {
        list = useIn0(in(work, "dabacis.dbf"), listAlias, false);
        if (!list) break;
        try {
          list->go(here);
        } catch (const xb::Error&) {
          list->goBottom();
        }
      }
      list->skip(1);
      continue;
    }
    // 3.6 The data move of one table.
    xb::Cursor* t = useIn0(target, "_instcil", true);
    if (t) {
      try {
        xb::dbf::Table* tt = t->table();
        if (tt) tt->zap();
        t->goTop();
        if (isFile(source)) {
          bool ok = true;
          try {
            xb::appendFrom(*t, source);
          } catch (const xb::Error&) {
            ok = false;
          }
          if (!ok) {
            ok = true;
            try {
              xb::dbc::freeTable(source);
              xb::appendFrom(*t, source);
            } catch (const xb::Error&) {
              ok = false;
            }
          }
          if (!ok) {
            if (tt) tt->zap();
            t->goTop();
            xb::Cursor* src = useIn0(source, "_instzdroj", true);
            if (src) {
              std::string scratch = in(work, "oprzdroj.dbf");
              try {
                if (!key.empty()) xb::indexOn(*src, key, "oprava", {}, true);
                xb::copyTo(*src, scratch);
                closeIf("_instzdroj");
                xb::appendFrom(*t, scratch);
              } catch (const xb::Error& e) {
                xb::logMessage("Oprava " + file + ": " + e.text());
              }
              closeIf("_instzdroj");
              removeTableFiles(scratch);
            } else {
              xb::messageBox("Tabuľka " + source + " je porušená a nedá sa automaticky opraviť. Volajte servis", 16,
                             "Inovácia štruktúr");
              damaged = true;
            }
          }
        }
      } catch (const xb::Error& e) {
        xb::logMessage("Prevod " + file + ": " + e.text());
      }
      closeIf("_instcil");
    }
    if (damaged) break;
    list->skip(1);
  }

  // 4. Templates closed; an archive takes the configuration files.
  closeIf("origdaba");
  if (larchiv) ini_export();
  closeIf("dabacis");
  closeIf(listAlias);

  // 5. Structure check: views and the shared files.
  bool copied = true;
  if (lkonstru) {
    for (const auto& d : databases) {
      std::string dbc = in(cadrfirmy, d + ".dbc");
      if (!isFile(dbc)) continue;
      std::string routine = in(cadrtemp, definitionFileName(d));
      try {
        xb::dbc::databases().open(dbc);
        std::string why;
        xb::os::setDefaultFolder(xb::os::resolve(cadrfirmy));
        if (!runDefinition(routine, "viewsall", &why)) xb::logMessage("viewsall " + d + ": " + why);
      } catch (const xb::Error& e) {
        xb::logMessage("viewsall " + d + ": " + e.text());
      }
      xb::dbc::databases().closeAll();
    }
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(xb::os::resolve(cadrtemp), ec)) {
      std::string name = e.path().filename().string();
      if (e.is_regular_file() && lower(xb::os::justExt(name)) == "irt") copied = copyInto(e.path().string(), cadrfirmy) && copied;
    }
    for (const auto& f : tableFiles(cadrtemp, "dabacis")) copied = copyInto(f, cadrfirmy) && copied;
  }

  // 6. and 7.
  xb::dbc::databases().closeAll();
  s.closeTables();
  if (!larchiv && !lkonstru && !lkonstruarc) {
    if (!damaged) {
      std::error_code ec;
      std::vector<std::string> files;
      for (const auto& e : fs::directory_iterator(xb::os::resolve(cadrtemp), ec))
        if (e.is_regular_file()) files.push_back(e.path().string());
      std::sort(files.begin(), files.end());
      for (const auto& f : files)
        if (!copyInto(f, cadrfirmy)) {
          xb::messageBox("Súbor " + f + " sa nedá skopírovať do " + cadrfirmy, 16, "Inovácia štruktúr");
          copied = false;
          break;
        }
    }
    xb::os::setDefaultFolder(xb::os::resolve(cadrtemp));
  } else {
    xb::os::setDefaultFolder(xb::os::resolve(cadrfirmy));
  }
  return copied && !damaged;
}

void o_instalaciafirmy::konstrutable() {
  auto& s = xb::session();
  cadrfirmy = xb::alltrim(cadrfirmy);
  cadrtemp = xb::alltrim(cadrtemp);
  xb::Cursor* list = s.cursor("dabacis");
  if (!list) list = s.cursor("origdaba");
  if (!list || list->eof()) return;
  std::string alias = lower(xb::alltrim(fieldText(*list, "alias")));
  std::string databaza = lower(xb::alltrim(fieldText(*list, "databaza")));
  if (!plainFileName(alias) || (!databaza.empty() && !plainFileName(databaza))) return;
  std::string dbName = xb::os::justStem(databaza);
  std::string routine = dbName.empty() ? std::string() : in(cadrtemp, definitionFileName(dbName));
  cdbc = dbName.empty() ? std::string() : in(cadrfirmy, dbName + ".dbc");
  std::string firmPath = in(cadrfirmy, alias + ".dbf");
  std::string newPath = in(cadrtemp, alias + ".dbf");
  ctablealias = alias;

  // 2. The new layout.
  std::vector<xb::dbf::FieldDef> wanted;
  try {
    auto t = xb::dbf::Table::open(newPath, xb::dbf::OpenMode::ReadOnly);
    wanted = t->fields();
  } catch (const xb::Error& e) {
    xb::logMessage("Kontrola " + alias + ": " + e.text());
    return;
  }
  std::string saved = xb::os::defaultFolder();
  std::string firmFolder = xb::os::resolve(cadrfirmy);
  bool open = false;
  if (isFile(firmPath)) {
    // 3. Columns added or altered; the firm's extra and wider columns stay.
    xb::Cursor* c = useIn0(firmPath, alias, true);
    if (c) {
      std::vector<xb::dbf::FieldDef> have = c->table() ? c->table()->fields() : std::vector<xb::dbf::FieldDef>{};
      closeIf(alias);
      std::vector<xb::dbc::AlterSpec> specs;
      for (const auto& w : wanted) {
        auto it = std::find_if(have.begin(), have.end(), [&](const auto& h) { return upper(h.name) == upper(w.name); });
        bool add = it == have.end();
        if (!add && it->type == w.type && it->width >= w.width && it->decimals >= w.decimals) continue;
        xb::dbc::AlterSpec sp;
        sp.kind = add ? xb::dbc::AlterSpec::Add : xb::dbc::AlterSpec::Alter;
        sp.field.name = lower(w.name);
        sp.field.type = w.type;
        sp.field.width = w.width;
        sp.field.decimals = w.type == 'N' ? w.decimals : 0;
        sp.column = add ? std::string() : lower(it->name);
        specs.push_back(sp);
      }
      if (!specs.empty()) {
        try {
          alterKeepingTags(firmPath, specs);
        } catch (const xb::Error& e) {
          xb::logMessage("Kontrola " + alias + ": " + e.text());
        }
        xb::dbc::databases().closeAll();
      }
      open = useIn0(firmPath, alias, true) != nullptr;
    }
  } else if (!cdbc.empty()) {
    // 4. A table the firm lacks, made by its database's routine.
    try {
      if (!isFile(cdbc)) xb::dbc::databases().create(cdbc);
      else xb::dbc::databases().open(cdbc);
      xb::os::setDefaultFolder(firmFolder);
      std::string why;
      for (const char* entry : {"MakeTable_", "MakeIndex_", "MakeDbprop_"})
        if (!runDefinition(routine, entry + alias, &why)) xb::logMessage(std::string(entry) + alias + ": " + why);
    } catch (const xb::Error& e) {
      xb::logMessage("Kontrola " + alias + ": " + e.text());
    }
    open = isFile(firmPath) && useIn0(firmPath, alias, true) != nullptr;
  }
  // 5. The table's properties.
  if (open) {
    try {
      if (!cdbc.empty() && isFile(cdbc)) {
        xb::dbc::databases().open(cdbc);
        xb::os::setDefaultFolder(firmFolder);
        std::string why;
        if (!runDefinition(routine, "MakeDbprop_" + alias, &why)) xb::logMessage("MakeDbprop_" + alias + ": " + why);
      }
    } catch (const xb::Error& e) {
      xb::logMessage("Kontrola " + alias + ": " + e.text());
    }
    closeIf(alias);
  }
  xb::dbc::databases().closeAll();
  xb::os::setDefaultFolder(saved);
}

void o_instalaciafirmy::ini_export() {
  auto& s = xb::session();
  xb::SelectGuard keep;
  if (!opendbf(Value::character("datakfg"), Value::number(-1))) return;
  xb::Cursor* c = s.cursor("datakfg");
  if (!c) return;
  auto app = oapp();
  std::string letter = app ? upper(xb::alltrim(app->ctypapl)) : std::string();
  c->goTop();
  while (!c->eof()) {
    std::string trieda = upper(xb::alltrim(fieldText(*c, "trieda")));
    std::string subor = xb::alltrim(fieldText(*c, "subor"));
    c->skip(1);
    if (!letter.empty() && !trieda.empty() && trieda.find(letter) == std::string::npos) continue;
    if (!plainFileName(subor)) continue;  // only a file of the firm folder itself
    std::string from = in(cadrfirmy, subor);
    if (isFile(from) && !copyInto(from, cadrtemp)) xb::logMessage("Súbor " + from + " sa nedá skopírovať");
  }
  closeIf("datakfg");
}

}  // namespace trav
