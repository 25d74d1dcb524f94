// Exchange with the DOS version: stock tables written in its layout (its
// file and field names, the older DBF format), its stock cards brought back
// to the current names, and a whole DOS data folder converted into the
// firm's tables. The live tables change only inside one transaction each,
// with a copy aside, so a failing conversion leaves a table as it was.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "backup/zaloha_util.h"
#include "backup/zalohy.h"
#include "frame/routines.h"
#include "frame/opendbf.h"
#include "frame/routines.h"
#include "xbase/archive/file_pack.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/data/transaction.h"
#include "xbase/data/transfer.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/text/codepage.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"
#include "xbase/vars/vars.h"

namespace trav {

namespace fs = std::filesystem;
using xb::Value;

namespace {

using Renames = std::vector<std::pair<std::string, std::string>>;

// Current and DOS field names of the tables whose fields differ.
const Renames& kmendatNames() {
  static const Renames r = {
      {"dan", "dan_obr"}, {"p_ci", "pred_cena"}, {"p_cdi", "p_cd"}, {"p_cii", "pr_cenaii"}, {"p_ciii", "pr_cenaiii"}};
  return r;
}
const Renames& sklPohNames() {
  static const Renames r = {{"ob_partner", "partner"}, {"zak_cis", "zakazka"}};
  return r;
}

Renames reversed(const Renames& r) {
  Renames out;
  for (const auto& [a, b] : r) out.emplace_back(b, a);
  return out;
}

// Renames the fields of a closed table; a field that is missing, or whose
// new name is taken already, is passed over. Throws xb::Error.
void renameFields(const std::string& path, const Renames& renames) {
  std::vector<xb::FieldDef> fields;
  {
    auto t = xb::dbf::Table::open(path, xb::dbf::OpenMode::ReadOnly);
    fields = t->fields();
  }
  auto find = [&](const std::string& n) -> const xb::FieldDef* {
    for (const auto& f : fields)
      if (xb::upper(f.name) == xb::upper(n)) return &f;
    return nullptr;
  };
  std::vector<xb::dbf::AlterOp> ops;
  for (const auto& [from, to] : renames) {
    const xb::FieldDef* f = find(from);
    if (!f || find(to)) continue;
    xb::FieldDef d = *f;
    d.name = xb::upper(to);
    ops.push_back(xb::dbf::alterColumn(f->name, d));
  }
  if (!ops.empty()) xb::dbf::alterTable(path, ops);
}

// A table file in `folder`; ".DBF" is added to a name without extension.
std::string tableIn(const std::string& folder, const std::string& name) {
  std::string n = xb::alltrim(name);
  if (fs::path(n).extension().empty()) n += ".DBF";
  return zal::disk(zal::join(folder, n));
}

bool isFile(const std::string& p) {
  std::error_code ec;
  return !p.empty() && fs::is_regular_file(p, ec);
}

void removeTable(const std::string& dbf) {
  std::error_code ec;
  for (const auto& f : zal::tableFiles(dbf)) fs::remove(f, ec);
}

std::string errorText(const std::exception& e) {
  if (auto* x = dynamic_cast<const xb::Error*>(&e)) return x->text();
  return e.what();
}

// A fresh private work folder under the temporary folder.
std::string workFolder(const std::string& what) {
  static std::atomic<int> n{0};
  fs::path p = fs::path(xb::os::tempFolder()) / (what + "_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
  std::error_code ec;
  fs::remove_all(p, ec);
  fs::create_directories(p, ec);
  return p.string();
}

constexpr const char* kConvTitle = "Prevod údajov z DOS verzie";

}  // namespace

// Marks a DBF file's code page (header byte 29). False when the file cannot
// be written.
bool cpzero(const std::string& file, int codepage) {
  uint8_t mark = xb::markFromCodepage(codepage);
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  if (!f) return false;
  char version = 0;
  if (!f.get(version)) return false;
  f.seekp(29);
  f.put(char(mark));
  return bool(f.flush());
}

bool zalohy::dos_copy(const std::string& cexpsub, const std::string& cpodm) {
  auto& s = xb::session();
  xb::SelectGuard keep;
  xb::Cursor* src = s.cursor(cexpsub);
  if (!src) src = s.current();
  if (!src) return false;
  std::string up = xb::upper(xb::alltrim(cexpsub));
  std::string work = workFolder("origdos");
  std::string origdos = (fs::path(work) / "origdos.dbf").string();
  std::string name = up == "DRUH_SKL" ? "KMENDAT" : up == "SPOHYBY" ? "SKL_POH" : up == "SVYDAJENC" ? "SKL_PNC" : up;
  std::string target = tableIn(cadrzapak, name);
  std::error_code ec;
  bool ok = true;
  try {
    xb::TransferOptions o;
    if (!xb::alltrim(cpodm).empty()) o.scope.forCond = cpodm;
    xb::copyTo(*src, origdos, o);
    if (up == "DRUH_SKL") renameFields(origdos, kmendatNames());
    if (up == "SPOHYBY") renameFields(origdos, sklPohNames());
    std::string part = target + ".new";
    fs::remove(part, ec);
    {
      auto t = xb::dbf::Table::open(origdos, xb::dbf::OpenMode::Exclusive);
      xb::dbf::copyToFoxBase(*t, part);
    }
    fs::rename(part, target);
  } catch (const std::exception& e) {
    zal::stop("Tabuľku " + up + " sa nepodarilo zapísať pre DOS verziu: " + errorText(e), "Export údajov");
    std::error_code ec2;
    fs::remove(target + ".new", ec2);
    ok = false;
  }
  fs::remove_all(work, ec);
  return ok;
}

bool zalohy::dos_zmenstru(const std::string& czdroj) {
  std::string name = xb::upper(xb::alltrim(czdroj));
  if (fs::path(name).stem().string() != "KMENDAT") return true;
  std::string path = tableIn(cadrzaloha, name);
  if (!isFile(path)) return true;
  try {
    renameFields(path, reversed(kmendatNames()));
  } catch (const std::exception& e) {
    zal::warn("Tabuľku " + name + " sa nepodarilo upraviť: " + errorText(e), "Obnova údajov zo zálohy");
    return false;
  }
  return true;
}

namespace {

// The conversion list: the firm's tables with their DOS counterparts.
xb::Cursor* buildConvdw() {
  auto& s = xb::session();
  if (xb::Cursor* c = s.cursor("convdw")) return c;
  xb::SelectGuard keep;
  if (!s.cursor("dabacis") && !opendbf("dabacis")) return nullptr;
  xb::Cursor* cat = s.cursor("dabacis");
  auto d29 = xb::os::findFile("data29", "dbf");
  if (!cat || !d29) return nullptr;
  struct Map {
    std::string daba, malias, nazov, stpolia, npolia, primkey;
  };
  std::vector<std::pair<std::string, Map>> maps;
  {
    auto m = xb::DbfCursor::open(*d29, xb::dbf::OpenMode::ReadOnly, true);
    for (uint32_t r = 1; r <= m->reccount(); ++r) {
      m->go(r);
      if (m->deleted()) continue;
      Map x{zal::text(*m, "daba"),    zal::text(*m, "malias"), zal::text(*m, "nazov"),
            zal::text(*m, "stpolia"), zal::text(*m, "npolia"), zal::text(*m, "primkey")};
      maps.emplace_back(xb::upper(x.malias), x);
    }
  }
  xb::Cursor& v = s.createCursor(
      "convdw", {xb::dbf::field("daba", 'C', 40), xb::dbf::field("alias", 'C', 20), xb::dbf::field("malias", 'C', 20),
                 xb::dbf::field("nazov", 'C', 40), xb::dbf::field("stpolia", 'M', 4), xb::dbf::field("npolia", 'M', 4),
                 xb::dbf::field("primkey", 'C', 120), xb::dbf::field("vyrzaz", 'N', 10),
                 xb::dbf::field("celzaz", 'N', 10)});
  for (cat->goTop(); !cat->eof(); cat->skip()) {
    std::string alias = zal::text(*cat, "alias");
    if (alias.empty()) continue;
    Map x;
    for (const auto& [k, m] : maps)
      if (k == xb::upper(alias)) x = m;
    v.append({{0, Value::character(x.daba)},
              {1, Value::character(alias)},
              {2, Value::character(x.malias)},
              {3, Value::character(x.nazov)},
              {4, Value::character(x.stpolia)},
              {5, Value::character(x.npolia)},
              {6, Value::character(x.primkey)}});
  }
  v.goTop();
  return &v;
}

}  // namespace

bool zalohy::convdoswin() {
  auto& s = xb::session();
  xb::SelectGuard keep;
  zdroj = "C:\\QVARO26";
  xb::Cursor* cv = nullptr;
  try {
    cv = buildConvdw();
  } catch (const xb::Error& e) {
    zal::stop("Zoznam tabuliek na prevod sa nepodarilo otvoriť: " + e.text(), kConvTitle);
    return false;
  }
  if (!cv) {
    zal::stop("Zoznam tabuliek na prevod sa nepodarilo otvoriť.", kConvTitle);
    return false;
  }
  zal::makeFolder(cadrconvdos);
  std::vector<uint32_t> rows;
  for (cv->goTop(); !cv->eof(); cv->skip())
    if (!cv->deleted()) rows.push_back(cv->recno());
  bool all = true;
  std::error_code ec;
  for (uint32_t r : rows) {
    cv = s.cursor("convdw");
    if (!cv) break;
    cv->go(r);
    std::string daba = zal::text(*cv, "daba"), alias = xb::upper(zal::text(*cv, "alias"));
    std::string malias = zal::text(*cv, "malias"), stpolia = zal::text(*cv, "stpolia");
    std::string npolia = zal::text(*cv, "npolia"), primkey = zal::text(*cv, "primkey");
    if (daba.empty() || malias.empty() || alias.empty()) continue;
    std::string dosFile = tableIn(cadrzaloha, daba);
    if (!isFile(dosFile)) continue;
    std::string copy = tableIn(cadrconvdos, "CO" + alias);
    uint32_t read = 0;
    int removed = 0;
    bool ok = true;
    std::string why;
    try {
      cpzero(dosFile, 895);
      std::string st = "ST" + alias;
      zal::closeIfOpen(st);
      xb::UseOptions o;
      o.table = dosFile;
      o.alias = st;
      o.newArea = true;
      o.exclusive = false;
      o.noUpdate = true;
      xb::Cursor& dos = s.use(o);
      read = dos.reccount();
      if (read > 0) {
        removeTable(copy);
        xb::copyTo(dos, copy);
      }
      zal::closeIfOpen(st);
      if (read > 0) {
        auto olds = aretaz(stpolia), news = aretaz(npolia);
        Renames ren;
        for (size_t i = 0; i < olds.size() && i < news.size(); ++i)
          if (!olds[i].empty() && !news[i].empty()) ren.emplace_back(olds[i], news[i]);
        if (!ren.empty()) renameFields(copy, ren);
        if (!primkey.empty()) {
          std::string keepAlias = pomalias;
          pomalias = "CO" + alias;
          zal::closeIfOpen(pomalias);
          xb::UseOptions c;
          c.table = copy;
          c.alias = pomalias;
          c.newArea = true;
          c.exclusive = true;
          s.use(c);
          removed = std::max(0, kontroladuplicity(primkey));
          zal::closeIfOpen(pomalias);
          pomalias = keepAlias;
        }
        cv = &s.need("convdw");
        cv->go(r);
        cv->replace({{"vyrzaz", Value::number(removed, 10, 0)}, {"celzaz", Value::number(read, 10, 0)}});
        ok = replaceLive(alias, copy, why);
        if (ok && (xb::left(xb::upper(malias), 7) == "STREDIS" || alias == "STREDIS")) {
          if (auto p = xb::os::findFile(alias, "dbf")) ok = convtree("STREDISKO", *p);
          zal::closeIfOpen(fs::path(*xb::os::findFile(alias, "dbf")).stem().string());
        } else if (ok && (xb::left(xb::upper(malias), 8) == "SKL_SKUP" || alias == "SKL_SKUP")) {
          if (auto p = xb::os::findFile(alias, "dbf")) ok = convtree("SKUPINA", *p);
          zal::closeIfOpen(fs::path(*xb::os::findFile(alias, "dbf")).stem().string());
        }
        removeTable(copy);
      }
    } catch (const std::exception& e) {
      zal::closeIfOpen("ST" + alias);
      zal::closeIfOpen("CO" + alias);
      ok = false;
      why = errorText(e);
    }
    if (!ok) {
      all = false;
      zal::warn("Tabuľku " + alias + " sa nepodarilo previesť z DOS verzie: " + why +
                    "\rÚdaje tabuľky zostali nezmenené.",
                kConvTitle);
      zmentext(alias + ": chyba");
      zmenikonu("vykr");
      continue;
    }
    zmentext(xb::str(double(read) - removed, 5) + " z " + xb::str(double(read), 5));
    zmenikonu(removed == 0 ? "ok" : "vykr");
  }
  if (ohost) {
    try {
      Value b = ohost->get("cmdprevod");
      if (b.kind() == xb::Kind::Object && b.obj()) b.obj()->set("enabled", Value::logical(false));
    } catch (const std::exception&) {
    }
  }
  // the restore answers what the conversion did
  lretval_assign(all);
  return all;
}

bool zalohy::replaceLive(const std::string& alias, const std::string& copy, std::string& why) {
  auto& s = xb::session();
  auto path = xb::os::findFile(alias, "dbf");
  if (!path) {
    why = "tabuľka sa nenašla";
    return false;
  }
  // a copy of the live table aside, put back when the change cannot be undone
  std::string aside = zal::disk(zal::join(cadrconvdos, "PREDPREVODOM"));
  std::error_code ec;
  fs::create_directories(aside, ec);
  std::vector<std::string> files = zal::tableFiles(*path);
  try {
    zal::closeIfOpen("skdata");
    xb::UseOptions o;
    o.table = *path;
    o.alias = "skdata";
    o.newArea = true;
    o.exclusive = true;
    xb::Cursor& c = s.use(o);
    zal::setAside(files, aside);
    zal::inTransaction(
        [&] {
          zal::deleteAllRows(c);
          table_append_before(copy);
          xb::appendFrom(c, copy);
          c.flush();
        },
        [&] {
          zal::closeIfOpen("skdata");
          zal::putBack(files, aside);
        });
    zal::packRows(c);
    zal::closeIfOpen("skdata");
  } catch (const std::exception& e) {
    zal::closeIfOpen("skdata");
    why = errorText(e);
    zal::dropAside(files, aside);
    return false;
  }
  zal::dropAside(files, aside);
  return true;
}

bool zalohy::rozpakdos() {
  if (!lpovolobnovu) return false;
  cadrcielodzal = (fs::path(xb::os::tempFolder()) / "ODZAL").string();
  std::string z = xb::upper(xb::left(xb::alltrim(zdroj), 1));
  bool diskettes = z == "A" || z == "B";
  if (diskettes) {
    if (prevoddiskiet()) {
      if (xb::Variable* v = xb::vars().find("adrzdroj")) v->value = Value::character(cadrrozpak);
    } else {
      lpovolobnovu = false;
    }
    zal::closeIfOpen("data");
  }
  if (!lpovolobnovu) return false;
  if (!diskettes) vymazodzal();
  return true;
}

bool zalohy::rozpak() {
  auto& s = xb::session();
  xb::SelectGuard keep;
  try {
    if (!s.cursor("datalist")) {
      auto list = xb::os::findFile(lciobnovados ? "data29" : "datalist", "dbf");
      if (!list) {
        zal::stop("Zoznam tabuliek sa nenašiel.", "Dekomprimácia");
        return false;
      }
      xb::UseOptions o;
      o.table = *list;
      o.alias = "datalist";
      o.newArea = true;
      o.exclusive = false;
      s.use(o);
    }
  } catch (const xb::Error& e) {
    zal::stop("Zoznam tabuliek sa nepodarilo otvoriť: " + e.text(), "Dekomprimácia");
    return false;
  }
  xb::Cursor& list = s.need("datalist");
  std::vector<uint32_t> rows;
  for (list.goTop(); !list.eof(); list.skip())
    if (!list.deleted()) rows.push_back(list.recno());
  setProgressTotal(double(rows.size()));
  setProgress(0);
  setProgressText("Dekomprimácia");
  std::string target;
  if (xb::Variable* v = xb::vars().find("adrciel"); v && v->value.isText()) target = xb::alltrim(v->value.str());
  if (target.empty()) target = cadrrozpak;
  zal::makeFolder(target);
  bool ok = true;
  double done = 0;
  for (uint32_t r : rows) {
    list.go(r);
    std::string name = xb::upper(zal::text(list, lciobnovados ? "malias" : "alias"));
    setProgressText(name);
    setProgress(++done);
    if (name.empty() || name.find_first_of("/\\:.") != std::string::npos) continue;
    for (auto [from, to] : {std::pair<const char*, const char*>{".EPK", ".DBF"}, {".EPT", ".FPT"}}) {
      std::string packed = zal::disk(zal::join(cadrzaloha, name + from));
      if (!isFile(packed)) continue;
      std::string err;
      if (!xb::archive::unpackFile(packed, zal::disk(zal::join(target, name + to)), err)) {
        zal::stop("Súbor " + name + from + " sa nepodarilo rozbaliť: " + err, "Dekomprimácia");
        ok = false;
      }
    }
  }
  if (xb::Variable* v = xb::vars().find("adrzdroj")) v->value = Value::character(target);
  return ok;
}

}  // namespace trav
