#include "stockui/odlozene.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <vector>

#include "frame/startapp.h"
#include "stock/skladengine.h"
#include "stockui/cursor_fields.h"
#include "xbase/data/commands.h"
#include "xbase/data/cursor.h"
#include "xbase/data/row.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
namespace fs = std::filesystem;

namespace {

const char* kTitleZapis = "Zápis do zásobníka";
const char* kTitleVyber = "Výber zo zásobníka";
const char* kAlias = "buffer";

using fields::number;
using fields::text;

std::string trimmed(const xb::Cursor& c, const char* name) { return xb::alltrim(text(c, name)); }

std::vector<xb::FieldDef> bufferFields() {
  auto app = oapp();
  const int partner = app && app->npmpartner >= 1 && app->npmpartner <= 254 ? int(app->npmpartner) : 4;
  using xb::dbf::field;
  return {field("partner", 'C', partner), field("nazov", 'C', 30),    field("subor", 'C', 12),   field("datum", 'D'),
          field("p_v", 'C', 1),           field("obj_orig", 'C', 30), field("poznamka", 'C', 50)};
}

const xb::FieldDef* findField(const std::vector<xb::FieldDef>& fs, const char* name) {
  for (const auto& f : fs)
    if (xb::lower(f.name) == name) return &f;
  return nullptr;
}

// With the table to itself: the missing columns added, a narrow order number
// widened, the deleted rows removed. Another user holding it leaves it as is.
void upgradeAlone(const std::string& path) {
  std::vector<xb::FieldDef> have;
  {
    xb::dbf::Outcome out;
    auto t = xb::dbf::Table::tryOpen(path, xb::dbf::OpenMode::Exclusive, out);
    if (!t) return;
    have = t->fields();
    t->pack();
    t->close();
  }
  std::vector<xb::dbf::AlterOp> ops;
  const xb::FieldDef* obj = findField(have, "obj_orig");
  if (!obj)
    ops.push_back(xb::dbf::addColumn(xb::dbf::field("obj_orig", 'C', 30)));
  else if (obj->width < 30)
    ops.push_back(xb::dbf::alterColumn("obj_orig", xb::dbf::field("obj_orig", 'C', 30)));
  if (!findField(have, "poznamka")) ops.push_back(xb::dbf::addColumn(xb::dbf::field("poznamka", 'C', 50)));
  if (ops.empty()) return;
  try {
    xb::dbf::alterTable(path, ops);
  } catch (const std::exception&) {
    // Someone opened it in between: the old layout serves.
  }
}

xb::Cursor* useShared(const std::string& table, const std::string& alias, bool noUpdate = false) {
  return fields::openTable(table, alias, false, noUpdate);
}

// Another user's short exclusive use (the upgrade, an append's header lock)
// is waited out for a while before a step counts as failed.
template <class F>
bool patiently(F step) {
  for (int attempt = 0;; ++attempt) {
    try {
      if (step()) return true;
    } catch (const std::exception&) {
    }
    if (attempt >= 100) return false;
    ::usleep(20000);
  }
}

void removeQuietly(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// The stock text of the test's message: 8 characters, 2 decimals.
std::string stockText(double v) { return xb::str(v, 8, 2); }

}  // namespace

std::shared_ptr<skladengine> sbuffer::engine(const std::string& direction) {
  if (auto h = host_.lock(); h && h->hasProperty("skl")) {
    Value v = h->get("skl");
    if (v.kind() == xb::Kind::Object)
      if (auto e = std::dynamic_pointer_cast<skladengine>(v.obj())) return e;
  }
  if (!own_) {
    own_ = std::make_shared<skladengine>();
    own_->Init();
  }
  own_->prvyd = direction;
  return own_;
}

std::string sbuffer::lineFilePath(const std::string& subor) const {
  const std::string name = xb::alltrim(subor);
  const std::string folder = xb::alltrim(c_adrbuffer);
  return xb::os::resolve(folder.empty() ? name : xb::os::addBs(folder) + name);
}

bool sbuffer::buffer_otvor() {
  auto& s = xb::session();
  ldbbuffer = false;
  const std::string path = xb::os::resolve("BUFFER.DBF");
  try {
    if (!xb::os::fileExists(path)) {
      // Two users may create it at once: the second one's table is built
      // aside and never replaces the first one's.
      xb::dbf::Outcome out;
      const std::string tmp = path + ".~" + std::to_string(::getpid());
      xb::dbf::TableDef def;
      def.fields = bufferFields();
      if (auto t = xb::dbf::Table::tryCreate(tmp, def, out, true)) {
        t->close();
        if (::link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
          removeQuietly(tmp);
          return false;
        }
        removeQuietly(tmp);
      }
    }
    xb::Cursor* c = s.cursor(kAlias);
    if (!c) {
      upgradeAlone(path);
      patiently([&] { return (c = useShared(path, kAlias)) != nullptr; });
    } else if (!c->hasField("obj_orig") || !c->hasField("poznamka") || c->fieldWidth("obj_orig") < 30) {
      s.closeAlias(kAlias);
      upgradeAlone(path);
      patiently([&] { return (c = useShared(path, kAlias)) != nullptr; });
    }
    return c != nullptr;
  } catch (const std::exception&) {
    return false;
  }
}

bool sbuffer::writeLineFile(std::string& name) {
  auto& s = xb::session();
  xb::Cursor& skv = s.need("skv");
  std::vector<xb::FieldDef> defs;
  for (xb::FieldDef f : skv.fields()) {
    f.offset = 0, f.nullBit = -1, f.lengthBit = -1, f.autoinc = false;
    defs.push_back(f);
  }
  const bool reserve = xb::alltrim(p_v) != "P" && lrezervuj;
  std::vector<std::vector<Value>> rows;
  const int iQty = skv.fieldIndex("mnozstvo"), iLink = skv.fieldIndex("povzaznam");
  skv.goTop();
  for (; !skv.eof(); skv.skip()) {
    if (skv.deleted() || skv.get(iQty).toDouble() == 0) continue;
    std::vector<Value> row;
    for (int i = 0; i < skv.fieldCount(); ++i) row.push_back(skv.get(i));
    if (reserve && iLink >= 0) row[size_t(iLink)] = Value::number(0);
    rows.push_back(std::move(row));
  }
  // Built complete under a name of this process, then linked to a free
  // 12-character name: another user's file of the same name is never touched.
  const std::string tmpStem = xb::os::resolve(".~buf" + std::to_string(::getpid()));
  const std::string tmp = tmpStem + ".dbf";
  try {
    xb::createTableWithRows(tmp, defs, rows);
  } catch (const std::exception&) {
    removeQuietly(tmp);
    removeQuietly(tmpStem + ".fpt");
    return false;
  }
  if (stepProbe) stepProbe(1);
  const bool memo = fs::exists(tmpStem + ".fpt");
  bool placed = false;
  for (int attempt = 0; attempt < 20 && !placed; ++attempt) {
    name = xb::upper(xb::uniqueName().substr(2)) + ".BUF";
    const std::string target = xb::os::resolve(name);
    const std::string targetMemo = xb::os::resolve(xb::os::forceExt(name, "FPT"));
    if (memo && ::link((tmpStem + ".fpt").c_str(), targetMemo.c_str()) != 0) continue;
    if (::link(tmp.c_str(), target.c_str()) == 0) {
      placed = true;
    } else if (memo) {
      removeQuietly(targetMemo);
    }
  }
  removeQuietly(tmp);
  removeQuietly(tmpStem + ".fpt");
  return placed;
}

bool sbuffer::buffer_zapis() {
  auto& s = xb::session();
  xb::Cursor* skvp = s.cursor("skv");
  bool opened = buffer_otvor();
  size_t nonZero = 0;
  if (skvp) {
    const uint32_t here = skvp->recno();
    for (skvp->goTop(); !skvp->eof(); skvp->skip())
      if (!skvp->deleted() && number(*skvp, "mnozstvo") != 0) ++nonZero;
    if (here >= 1 && here <= skvp->reccount()) skvp->go(here);
  }
  if (nonZero == 0) {
    xb::messageBox("Nie sú žiadne položky na zápis do zásobníka...", xb::mb::IconInformation, kTitleZapis);
    return false;
  }
  xb::Cursor& skv = *skvp;
  const uint32_t here = skv.recno();
  auto back = [&] {
    if (here >= 1 && here <= skv.reccount()) skv.go(here);
  };
  std::string name;
  xb::Cursor* buf = opened ? s.cursor(kAlias) : nullptr;
  if (!buf || !writeLineFile(name)) {
    back();
    xb::messageBox("Problém pri zápise do zásobníka. Skúste zapísať ešte raz !", xb::mb::IconStop, kTitleZapis);
    return false;
  }
  c_subbuffer = xb::os::resolve(name);
  if (stepProbe) stepProbe(2);
  bool appended = false;
  try {
    if (!patiently([&] {
          buf->appendBlank();
          return true;
        }))
      throw std::runtime_error("BUFFER");
    appended = true;
    buf->replace({{"partner", Value::character(c_partner)},
                  {"nazov", Value::character(c_nazpart)},
                  {"subor", Value::character(name)},
                  {"datum", Value::date(ddatum)},
                  {"p_v", Value::character(p_v)}});
    if (buf->hasField("obj_orig")) buf->replace("obj_orig", Value::character(obj_orig));
    if (buf->hasField("poznamka")) buf->replace("poznamka", Value::character(c_poznamka));
    buf->flush();
  } catch (const std::exception&) {
    // A row begun is not left naming nothing.
    if (appended) {
      try {
        buf->deleteCurrent();
      } catch (const std::exception&) {
      }
    }
    removeQuietly(c_subbuffer);
    back();
    xb::messageBox("Problém pri zápise do zásobníka. Skúste zapísať ešte raz !", xb::mb::IconStop, kTitleZapis);
    return false;
  }
  if (stepProbe) stepProbe(3);
  // The quantities are reserved once the document is in the store, so that
  // a failed parking never leaves a reservation behind.
  if (xb::alltrim(p_v) != "P" && lrezervuj) {
    auto e = engine("V");
    for (skv.goTop(); !skv.eof(); skv.skip()) {
      const double q = number(skv, "mnozstvo");
      if (skv.deleted() || q == 0) continue;
      std::vector<Value> a{Value::character(trimmed(skv, "sklcis")), Value::number(q), Value::character("rez")};
      e->kar_rez_zapis(a);
    }
  }
  back();
  xb::messageBox("Údaje boli uložené do zásobníka...", xb::mb::IconInformation, kTitleZapis);
  return true;
}

double sbuffer::stockTest(double parked) {
  xb::Cursor& skv = xb::session().need("skv");
  const double stav = number(skv, "stav");
  if (!lkontstav || stav >= parked || (skv.hasField("praca") && skv.get("praca").asBool())) return parked;
  const std::string item = trimmed(skv, "sklcis");
  const std::string second = "\r\n" + trimmed(skv, "druh") + " (" + trimmed(skv, "dopl_text") + ")";
  const double kept = stav <= 0 ? 0 : stav;
  if (lwarningstav) {
    std::string msg = "Nedostatočné množstvo v sklade, položka " + item;
    if (kept == 0)
      msg += " nebude prenesená...";
    else
      msg += "- bude prenesené len " + stockText(stav) + " " + trimmed(skv, "mer_jed");
    xb::messageBox(msg + second, xb::mb::IconExclamation, "Kontrola stavov v sklade");
  }
  return kept;
}

void sbuffer::vybvydaj(const std::string& path, bool deleteOnly) {
  if (deleteOnly) return;
  auto& s = xb::session();
  xb::Cursor* src = useShared(path, "dbuffer", true);
  if (!src) return;
  xb::Cursor& skv = s.need("skv");
  auto e = engine("V");
  std::vector<xb::Row> rows;
  for (src->goTop(); !src->eof(); src->skip()) rows.push_back(src->scatterRow());
  s.closeAlias("dbuffer");
  for (const xb::Row& row : rows) {
    const Value* itemV = row.find("sklcis");
    const Value* qtyV = row.find("mnozstvo");
    const std::string item = itemV && itemV->isText() ? xb::alltrim(itemV->str()) : std::string();
    const double parked = qtyV && qtyV->isNumeric() ? qtyV->toDouble() : 0;
    skv.appendBlank();
    skv.replace("sklad", Value::character(sklad));
    std::vector<Value> a{Value::character(item)};
    e->zapisskv(a);
    std::vector<std::string> keep;
    for (const auto& f : skv.fields()) {
      const std::string n = xb::lower(f.name);
      if (n != "povzaznam" && n != "stav" && n != "dan" && n != "ean" && n != "mnozstvo") keep.push_back(n);
    }
    skv.gatherRow(row, keep);
    const double q = stockTest(parked);
    skv.replace("mnozstvo", Value::number(q));
    if (q > 0) {
      std::vector<Value> r{Value::character(item), Value::number(q), Value::character("rez")};
      e->kar_rez_zrus(r);
    }
  }
}

bool sbuffer::buffer_vyber(bool append) {
  auto& s = xb::session();
  xb::vars().declarePublic("buffobjed").value = Value::character("");
  if (s.used("buftab")) s.closeAlias("buftab");
  const bool del = llenvymaz;
  if (lquestion) {
    const int flags = xb::mb::YesNo + xb::mb::IconQuestion + xb::mb::DefaultSecond;
    int answer = del      ? xb::messageBox("Skutočne vymazať vybraný zásobník?", flags, "Vymazanie zásobníka")
                 : append ? xb::messageBox(
                                "Skutočne pripojiť položky zo zásobníka "
                                "k aktuálnemu dokladu ?",
                                flags, kTitleVyber)
                          : xb::messageBox("Skutočne vybrať položky zo zásobníka?", flags, kTitleVyber);
    if (answer != xb::mb::AnswerYes) return !del;
  }
  xb::Cursor* buf = s.cursor(kAlias);
  if (!buf || buf->eof()) return false;
  const std::string path = lineFilePath(text(*buf, "subor"));
  c_partner = text(*buf, "partner");
  obj_orig = text(*buf, "obj_orig");
  const std::string kind = xb::alltrim(text(*buf, "p_v"));
  xb::Cursor& skv = s.need("skv");
  auto dropRow = [&] {
    buf->deleteCurrent();
    buf->flush();
  };
  if (!xb::os::fileExists(path)) {
    xb::messageBox("Súbor " + path + " bol zrejme vymazaný, a údaje z neho nie je možné obnoviť", xb::mb::IconQuestion,
                   kTitleVyber);
    if (!del) dropRow();
    return true;
  }
  if (del) return true;
  if (!append) {
    for (skv.goTop(); !skv.eof(); skv.skip()) skv.deleteCurrent();
  }
  if (kind == "V") {
    vybvydaj(path, false);
  } else {
    xb::Cursor* src = useShared(path, "dbuffer", true);
    if (!src) return false;
    for (src->goTop(); !src->eof(); src->skip()) {
      skv.appendRow(src->scatterRow());
      if (skv.hasField("povzaznam")) skv.replace("povzaznam", Value::number(0));
    }
    s.closeAlias("dbuffer");
    for (skv.goTop(); !skv.eof(); skv.skip()) skv.replace("sklad", Value::character(""));
    if (lkontstav) {
      // The stock of the store's warehouse, or the total one without it.
      const std::string col = "stav" + xb::alltrim(sklad);
      auto e = engine("V");
      for (skv.goTop(); !skv.eof(); skv.skip()) {
        if (skv.deleted()) continue;
        const std::string item = trimmed(skv, "sklcis");
        std::vector<Value> a{Value::character(item), Value::character("_bufkarta")};
        if (item.empty() || !e->najdisklcislo(a).asBool()) continue;
        xb::Cursor* card = s.cursor("_bufkarta");
        if (!card || card->eof() || !card->hasField(col)) continue;
        const double stav = number(*card, col.c_str());
        if (number(skv, "mnozstvo") > stav) {
          xb::messageBox("Nedostatočné množstvo (" + item + " " + trimmed(skv, "druh") + ")", xb::mb::IconExclamation,
                         "Kontrola stavu");
          skv.replace("mnozstvo", Value::number(stav < 0 ? 0 : stav));
        }
      }
      if (s.used("_bufkarta")) s.closeAlias("_bufkarta");
    }
  }
  if (!lzakazvymaz) {
    dropRow();
    removeQuietly(path);
    removeQuietly(xb::os::forceExt(path, "FPT"));
  }
  if (lvymenprc && kind == "V" && xb::alltrim(p_v_orig) == "P")
    for (skv.goTop(); !skv.eof(); skv.skip()) skv.replace("n_cena", skv.get("cena"));
  skv.goTop();
  return true;
}

bool sbuffer::buffer_citaj() {
  auto& s = xb::session();
  xb::Cursor* buf = s.cursor(kAlias);
  if (!buf || buf->eof()) return false;
  const std::string path = lineFilePath(text(*buf, "subor"));
  if (s.used("bufpreh")) s.closeAlias("bufpreh");
  if (!xb::os::fileExists(path)) {
    xb::messageBox("Súbor " + path + " bol zrejme vymazaný, a údaje z neho nie je možné obnoviť", xb::mb::IconQuestion,
                   kTitleVyber);
    return false;
  }
  return useShared(path, "bufpreh", true) != nullptr;
}

XB_DEFINE_CLASS(sbuffer, xb::Object, b) {
  b.prop("p_v", &sbuffer::p_v).prop("p_v_orig", &sbuffer::p_v_orig).prop("c_partner", &sbuffer::c_partner);
  b.prop("ddatum", std::function<Value(const sbuffer&)>([](const sbuffer& o) { return Value::date(o.ddatum); }),
         std::function<void(sbuffer&, const Value&)>(
             [](sbuffer& o, const Value& v) { o.ddatum = xb::typeLetter(v) == 'D' && !v.isNull() ? v.julian() : 0; }));
  b.prop("c_nazpart", &sbuffer::c_nazpart)
      .prop("obj_orig", &sbuffer::obj_orig)
      .prop("c_poznamka", &sbuffer::c_poznamka);
  b.prop("ncena", &sbuffer::ncena).prop("ncenasdph", &sbuffer::ncenasdph).prop("c_subbuffer", &sbuffer::c_subbuffer);
  b.prop("c_adrbuffer", &sbuffer::c_adrbuffer).prop("ldbbuffer", &sbuffer::ldbbuffer);
  b.prop("nid_buffer", &sbuffer::nid_buffer).prop("cid_buffer", &sbuffer::cid_buffer).prop("sklad", &sbuffer::sklad);
  b.prop("ncenuroven", &sbuffer::ncenuroven)
      .prop("lrezervuj", &sbuffer::lrezervuj)
      .prop("llenvymaz", &sbuffer::llenvymaz);
  b.prop("lkontstav", &sbuffer::lkontstav).prop("lwarningstav", &sbuffer::lwarningstav);
  b.prop("lzakazvymaz", &sbuffer::lzakazvymaz).prop("lquestion", &sbuffer::lquestion);
  b.prop("ltmpbuffer", &sbuffer::ltmpbuffer).prop("lvymazall", &sbuffer::lvymazall);
  b.prop("lpotvrdpol", &sbuffer::lpotvrdpol).prop("lpda", &sbuffer::lpda).prop("lvymenprc", &sbuffer::lvymenprc);
  b.method("buffer_otvor", [](sbuffer& o, std::vector<Value>&) { return Value::logical(o.buffer_otvor()); });
  b.method("buffer_zapis", [](sbuffer& o, std::vector<Value>&) { return Value::logical(o.buffer_zapis()); });
  b.method("buffer_vyber",
           [](sbuffer& o, std::vector<Value>& a) { return Value::logical(o.buffer_vyber(!a.empty())); });
  b.method("buffer_citaj", [](sbuffer& o, std::vector<Value>&) { return Value::logical(o.buffer_citaj()); });
}

void registerParkedDocuments() {
  if (!xb::classRegistered("sbuffer")) xb::registerClass<sbuffer>("sbuffer");
}

}  // namespace trav
