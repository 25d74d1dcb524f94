// Backup and export: the table copies, the marker file DATZAL.MEM and the
// checks that read it.
#include <filesystem>
#include <set>

#include "backup/zaloha_util.h"
#include "backup/zalohy.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/data/transaction.h"
#include "xbase/data/transfer.h"
#include "xbase/expr/expr.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/memfile.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
namespace fs = std::filesystem;

namespace {

std::string up(const std::string& s) { return xb::upper(xb::alltrim(s)); }

std::string twoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

std::string dateText(int32_t jd) {
  if (jd == 0) return "  .  .    ";
  auto ymd = xb::ymdFromJulian(jd);
  return twoDigits(ymd.day) + "." + twoDigits(ymd.month) + "." + std::to_string(ymd.year);
}

bool firstLetterDiskette(const std::string& folder) {
  std::string f = up(folder);
  return !f.empty() && (f[0] == 'A' || f[0] == 'B') && f.size() >= 2 && f[1] == ':';
}

// Key of a value for set membership (the child cut).
std::string keyOf(const Value& v) {
  if (v.isNull()) return "\x01null";
  if (v.isText()) return xb::rtrim(v.str());
  if (v.isNumeric()) return xb::str(v.toDouble(), 20, 6);
  if (v.kind() == xb::Kind::Date) return std::to_string(v.julian());
  if (v.kind() == xb::Kind::Logical) return v.asBool() ? "T" : "F";
  return v.str();
}

// The marker file's variables by name.
struct Marker {
  std::vector<xb::MemEntry> entries;
  const Value* get(const char* name) const {
    for (const auto& e : entries)
      if (e.name == name && !e.array) return &e.value;
    return nullptr;
  }
  bool logical(const char* name, bool def = false) const {
    const Value* v = get(name);
    return v && v->kind() == xb::Kind::Logical ? v->asBool() : def;
  }
  std::string text(const char* name, const std::string& def = {}) const {
    const Value* v = get(name);
    return v && v->isText() ? v->str() : def;
  }
};

bool readMarker(const std::string& path, Marker& m) {
  std::string d = zal::disk(path);
  std::error_code ec;
  if (d.empty() || !fs::is_regular_file(d, ec)) return false;
  try {
    std::string bytes;
    {
      FILE* f = std::fopen(d.c_str(), "rb");
      if (!f) return false;
      char buf[8192];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
      std::fclose(f);
    }
    m.entries = xb::decodeMem(bytes, d);
  } catch (const xb::Error&) {
    return false;
  }
  return true;
}

}  // namespace

bool zalohy::zalohadat() {
  try {
    lprerus = false;
    marks_.clear();
    cpadr = zal::join(cadrzaloha, "DATZAL.MEM");
    cadrdirpak = cadrdata;
    lzaloha = true;
    if (lexport && xb::alltrim(exportpodmienka).empty() && !lexportopakuj) exportpodmienka = "EXPORT=.F.";
    if (!lsql) {
      if (!lzakkontzal && !kontrolazalohy(false)) return false;
      ldisketa = firstLetterDiskette(cadrzaloha) && !lftp;
      if (ldisketa) {
        lcipak = true;
        nvelkostmedia = 1400000;
      } else {
        nvelkostmedia = 10000000;
      }
    } else {
      lcipak = false;
    }
    if (!lbackup) {
      if (!vytvorzoznamdbf()) return false;
      auto& s = xb::session();
      xb::Cursor* list = s.cursor("datalist");
      if (!list) return false;
      setProgress(0);
      setProgressText("Príprava...");
      if (!lcipak && !ldisketa) {
        cadrzapak = cadrzaloha;
        setProgressText("Zálohovanie...");
      } else {
        cadrzapak = cadrzdroj;
      }
      zal::makeFolder(cadrzapak);
      vymazzazal();
      bool exported = true;
      if (!lprerus) {
        std::vector<uint32_t> rows;
        for (list->goTop(); !list->eof(); list->skip())
          if (!list->deleted()) rows.push_back(list->recno());
        setProgressTotal(double(rows.size()));
        double done = 0;
        for (uint32_t r : rows) {
          list->go(r);
          std::string alias = zal::text(*list, "alias");
          setProgress(++done);
          if (!table_export(alias)) exported = false;
          after_table_export(alias);
          if (xb::Cursor* l = s.cursor("datalist")) list = l;
        }
        if (lzalohaini) ini_export();
      }
      if (lprerus) return false;
      if (!exported) {
        marks_.clear();
        return false;
      }
      if (up(cadrzapak) == up(cadrzaloha)) {
        if (!zapisoznzal()) return false;
        return writeMarks();
      }
    } else {
      cadrzdroj = cadrdirpak = cadrdata;
    }
    if (lsql) lcipak = false;
    if (lcipak) {
      cadrdirpak = cadrzdroj;
      if (lftp)
        cadrzapak = cadrdata + "\\TEMP\\FTPOUT";
      else if (ldisketa)
        cadrzapak = cadrdata + "\\TEMP\\ZAPAK";
      else
        cadrzapak = cadrzaloha;
      zal::makeFolder(cadrzapak);
      if (!lftp && !lsql) vymazzazal();
      if (!lprerus && !zapakcab()) {
        marks_.clear();
        return false;
      }
    }
    if (lprerus) return false;
    bool ok = false;
    if (up(cadrzapak) == up(cadrzaloha) && !lftp && !lemail && !lsql) {
      ok = zapisoznzal();
    } else if (ldisketa && !lftp) {
      ok = zapisdiskiet();
    } else if (lftp) {
      ok = zapisnaftp();
    } else if (lsql) {
      ok = zapisnasql();
    } else if (lemail) {
      ok = vytvormail();
    }
    if (!ok) {
      marks_.clear();
      return false;
    }
    return writeMarks();
  } catch (const xb::Error& e) {
    marks_.clear();
    zal::stop("Záloha údajov bola prerušená: " + e.text(), "Zálohovanie údajov");
    return false;
  }
}

bool zalohy::writeMarks() {
  auto& s = xb::session();
  xb::SelectGuard keep;
  std::vector<PendingMarks> marks;
  marks.swap(marks_);
  for (const auto& m : marks) {
    if (m.recnos.empty()) continue;
    xb::UseOptions o;
    o.table = m.path;
    o.alias = "_zalmark";
    o.newArea = true;
    o.again = true;
    o.exclusive = false;
    try {
      xb::Cursor& c = s.use(o);
      int f = c.fieldIndex("export");
      zal::inTransaction([&] {
        for (uint32_t r : m.recnos) {
          if (r > c.reccount()) continue;
          c.go(r);
          Value v = c.get(f);
          if (!(v.kind() == xb::Kind::Logical && v.asBool())) c.replace("export", Value::logical(true));
        }
        c.flush();
      });
      zal::closeIfOpen("_zalmark");
    } catch (const xb::Error& e) {
      zal::closeIfOpen("_zalmark");
      zal::warn("Exportované riadky tabuľky " + xb::os::justStem(m.path) + " sa nepodarilo označiť: " + e.text(),
                "Export údajov");
      return false;
    }
  }
  return true;
}

bool zalohy::table_export(const std::string& expsubor) {
  auto& s = xb::session();
  xb::SelectGuard keep;
  xb::Cursor* list = s.cursor("datalist");
  std::string nkluc, nadralias, calias, podmienka;
  bool ciselnik = false;
  if (list && !list->eof()) {
    nkluc = zal::text(*list, "nkluc");
    nadralias = zal::text(*list, "nadralias");
    calias = zal::text(*list, "calias");
    podmienka = zal::text(*list, "podmienka");
    ciselnik = zal::flag(*list, "ciselnik");
  }
  std::string name = xb::alltrim(expsubor);
  if (name.empty()) return true;
  bool opened = false;
  xb::Cursor* src = s.cursor(name);
  if (!src) {
    auto app = oapp();
    if (app && app->lsql) {
      if (!opendbf(name)) return true;
    } else {
      if (!xb::os::findFile(name, "dbf")) return true;  // a missing table is left out
      if (!opendbf(name)) return true;
    }
    opened = true;
    src = s.cursor(name);
    if (!src) return true;
  }
  const bool child = !nkluc.empty();
  std::string cond;
  if (!podmienka.empty())
    cond = podmienka;
  else if (!child && !xb::alltrim(exportpodmienka).empty() && lexport && !ciselnik)
    cond = exportpodmienka;
  std::string outName = calias.empty() ? name : calias;
  std::string target = zal::disk(zal::join(cadrzapak, xb::upper(outName) + ".DBF"));
  bool ok = true;
  try {
    if (ldos) {
      ok = dos_copy(name, cond);
    } else {
      auto app = oapp();
      bool clearNulls = lzrusnull && app && app->lsql;
      // the structure of the copy
      std::vector<xb::FieldDef> fields;
      std::vector<int> from;
      for (int i = 0; i < src->fieldCount(); ++i) {
        const auto& f = src->fields()[size_t(i)];
        if (clearNulls && xb::upper(f.name) == "F_TIMESTAMP") continue;
        xb::FieldDef d = xb::dbf::field(f.name, f.type, f.width, f.decimals, clearNulls ? false : f.nullable);
        d.binary = f.binary;
        fields.push_back(d);
        from.push_back(i);
      }
      // the child cut: only rows whose parent was exported
      std::set<std::string> parents;
      bool cut = false;
      int childKey = child ? src->fieldIndex(nkluc) : -1;
      if (lexport && child && childKey >= 0 && !nadralias.empty()) {
        std::string parentPath = zal::disk(zal::join(cadrzapak, xb::upper(nadralias) + ".DBF"));
        std::error_code ec;
        if (!parentPath.empty() && fs::exists(parentPath, ec)) {
          auto pc = xb::DbfCursor::open(parentPath, xb::dbf::OpenMode::ReadOnly, true);
          int pk = pc->fieldIndex(nkluc);
          if (pk >= 0) {
            cut = true;
            for (uint32_t r = 1; r <= pc->reccount(); ++r) {
              pc->go(r);
              if (!pc->deleted()) parents.insert(keyOf(pc->get(pk)));
            }
          }
          pc->close();
        }
      }
      std::unique_ptr<xb::expr::Expr> filter;
      if (!cond.empty()) filter = std::make_unique<xb::expr::Expr>(xb::expr::Expr::compile(cond));
      xb::DataScope scope(src);
      // written beside and renamed, so a failed copy never stands as one
      std::string stem = xb::os::justStem(target);
      std::string tmp = zal::join(xb::os::justPath(target), stem + "_zt.dbf");
      xb::dbf::TableDef def;
      def.fields = fields;
      std::vector<uint32_t> recnos;
      {
        auto out = xb::DbfCursor::create(zal::disk(tmp), def);
        for (src->goTop(); !src->eof(); src->skip()) {
          if (src->deleted()) continue;
          if (filter && !filter->test(scope)) continue;
          if (cut && !parents.count(keyOf(src->get(childKey)))) continue;
          std::vector<std::pair<int, Value>> vals;
          for (size_t k = 0; k < from.size(); ++k) {
            Value v = src->get(from[k]);
            if (v.isNull()) continue;  // blank in the copy
            vals.emplace_back(int(k), std::move(v));
          }
          out->appendRecord(vals);
          recnos.push_back(src->recno());
        }
        out->flush();
        out->close();
      }
      for (const std::string& f : zal::tableFiles(zal::disk(tmp))) {
        std::string ext = xb::os::justExt(f);
        fs::rename(f, (fs::path(target).parent_path() / (stem + "." + xb::upper(ext))).string());
      }
      // the export mark, written once the medium step succeeded
      bool isTable = zal::isDbfTable(*src);
      if (xb::contains("EXPORT", exportpodmienka) && !child && isTable && src->fieldType("export") == 'L')
        marks_.push_back({src->sourcePath(), std::move(recnos)});
    }
  } catch (const std::exception& e) {
    std::string why = dynamic_cast<const xb::Error*>(&e) ? static_cast<const xb::Error&>(e).text() : e.what();
    zal::warn("Tabuľku " + xb::upper(name) + " sa nepodarilo exportovať: " + why, "Zálohovanie údajov");
    ok = false;
  }
  if (opened) zal::closeIfOpen(name);
  return ok;
}

void zalohy::ini_export() {
  auto& s = xb::session();
  xb::SelectGuard keep;
  if (!xb::os::findFile("datakfg", "dbf")) return;
  if (!opendbf(Value::character("datakfg"), Value::number(-1))) return;
  xb::Cursor* c = s.cursor("datakfg");
  std::string apl = up(ctypapl);
  std::string base = xb::os::defaultFolder();
  for (c->goTop(); c && !c->eof(); c->skip()) {
    if (c->deleted()) continue;
    std::string trieda = up(zal::text(*c, "trieda"));
    if (!apl.empty() && !trieda.empty() && !xb::contains(apl, trieda)) continue;
    std::string subor = zal::text(*c, "subor");
    if (subor.empty()) continue;
    try {
      // a listed name stays inside the current folder
      std::string file = xb::os::confine(base, subor);
      std::error_code ec;
      if (!fs::is_regular_file(file, ec)) continue;
      xb::os::copyFiles(file, zal::disk(cadrzapak));
    } catch (const xb::Error&) {
    }
  }
  zal::closeIfOpen("datakfg");
}

bool zalohy::vymazzazal() {
  std::string folder = zal::disk(cadrzapak);
  std::error_code ec;
  bool usable = !xb::alltrim(cadrzapak).empty() && !folder.empty() && fs::is_directory(folder, ec);
  // never the firm's own data folder: emptying it would delete the live tables
  std::string data = zal::disk(cadrdata);
  if (usable && !data.empty() && fs::equivalent(folder, data, ec)) usable = false;
  if (!usable) {
    zal::stop("Nie je možné vytvoriť adresár " + xb::upper(cadrzapak) + "\r\n" + "Operácia bude prerušená...",
              "Kontrola adresára");
    lprerus = true;
    return false;
  }
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (!e.is_regular_file(ec)) continue;
    if (xb::contains(".TMP", xb::upper(e.path().filename().string()))) continue;
    fs::remove(e.path(), ec);
  }
  return true;
}

bool zalohy::zapisoznzal(const std::string& diskety, bool dalsia) {
  int64_t now = xb::rt().clock.now();
  int32_t day = xb::datetimeDay(now);
  int64_t ms = xb::datetimeMs(now) / 1000;
  std::string cas = twoDigits(int(ms / 3600)) + ":" + twoDigits(int(ms / 60 % 60)) + ":" + twoDigits(int(ms % 60));
  auto app = oapp();
  std::string user = app ? app->cusername : std::string();
  std::vector<xb::MemEntry> e = {
      {"datzal", Value::date(day), nullptr},
      {"datcas", Value::character(cas), nullptr},
      {"datpak", Value::logical(lcipak), nullptr},
      {"datpno", Value::logical(true), nullptr},
      {"datcdi", Value::character(diskety.empty() ? "1" : diskety.substr(0, 1)), nullptr},
      {"datnex", Value::logical(dalsia), nullptr},
      {"datbac", Value::logical(lbackup), nullptr},
      {"datco", Value::character(lexport ? "E" : "Z"), nullptr},
      {"datcry", Value::character(lzip && !xb::alltrim(cpasszip).empty() ? "Y" : "N"), nullptr},
      {"datzip", Value::character(lzip ? "Y" : "N"), nullptr},
      {"datuse", Value::character(user), nullptr},
  };
  try {
    xb::saveMemEntries(zal::disk(cpadr), e);
  } catch (const xb::Error& err) {
    zal::warn("Súbor " + cpadr + " sa nepodarilo zapísať: " + err.text(), "Zálohovanie údajov");
    return false;
  }
  return true;
}

bool zalohy::kontrolazalohy(bool cirozpak) {
  Marker m;
  if (!zal::exists(cpadr)) {
    if (!cirozpak) return true;
    std::string t = "Vo zvolenom adresári sa nenachádza záloha vytvorená programovým vybavením QVARO !\r\n\r\n"
                    "UPOZORNENIE\r\n"
                    "Spustením obnovy dôjde k prepísaniu aktuálnych údajov údajmi\r\n"
                    "z vybraného adresára, čo môže spôsobiť kompletnú stratu údajov.\r\n\r\n"
                    "Ste si istí, že i napriek tomu chcete uskutočniť obnovu údajov z vybraného adresára ?";
    return xb::messageBox(t, xb::mb::YesNo + xb::mb::IconExclamation + xb::mb::DefaultSecond, "Kontrola zálohy") ==
           xb::mb::AnswerYes;
  }
  if (!readMarker(cpadr, m)) {
    zal::stop("Súbor " + cpadr + " sa nedá prečítať.", "Kontrola záložného média");
    return false;
  }
  bool datbac = m.logical("datbac");
  lbackup = datbac;
  lcipak = m.logical("datpak");
  if (up(m.text("datzip", "N")) == "Y") lzip = true;
  std::string compression = lcipak ? "Áno" : "Nie";
  std::string encryption = "Nie";
  if (up(m.text("datcry", "N")) == "Y") {
    encryption = "Áno";
    lzip = true;
  }
  const Value* dz = m.get("datzal");
  std::string date = dateText(dz && dz->kind() == xb::Kind::Date ? dz->julian() : 0) + " o " + m.text("datcas");
  bool isExport = up(m.text("datco", "Z")) == "E";
  std::string t;
  const char* CR = "\r";
  if (isExport) {
    t += cirozpak ? "Vo zvolenom adresári sa nachádza nasledujúci export údajov :"
                  : "Vo zvolenom adresári sa nachádza export údajov !";
    t += std::string(CR) + CR + "Dátum vytvorenia exportu - " + date;
  } else {
    t += cirozpak ? "Vo zvolenom adresári sa nachádza nasledujúca záloha :"
                  : "Vo zvolenom adresári sa už záloha nachádza !";
    t += std::string(CR) + CR + "Dátum vytvorenia zálohy - " + date;
  }
  t += std::string(CR) + "Zálohu vytvoril         - " + m.text("datuse");
  t += std::string(CR) + "Použitá komprimácia     - " + compression;
  t += std::string(CR) + "Použité šifrovanie      - " + encryption;
  if (!isExport) t += datbac ? std::string(CR) + "Kompletná záloha adresára" + CR : std::string(CR);
  bool refused = false;
  if (isExport && cirozpak) {
    if (limport) {
      t += std::string(CR) + "Chcete k aktuálnym údajom importovať údaje z tohto exportu ?";
    } else {
      t += std::string(CR) + "Obnoviť údaje z exportovaných údajov nie je povolené !!!";
      refused = true;
    }
  } else if (isExport) {
    t += std::string(CR) + "Chcete exportované údaje prepísať ?";
  } else if (cirozpak) {
    t += std::string(CR) + "Chcete aktuálne údaje prepísať údajmi z tejto zálohy ?";
  } else {
    t += std::string(CR) + "Chcete zálohované údaje prepísať ?";
  }
  if (refused) {
    xb::messageBox(t, xb::mb::Ok + xb::mb::IconStop, "Kontrola záložného média");
    return false;
  }
  return xb::messageBox(t, xb::mb::YesNo + xb::mb::IconQuestion + xb::mb::DefaultSecond,
                        "Kontrola záložného média") == xb::mb::AnswerYes;
}

bool zalohy::kontroladisku() {
  // the folder chooser belongs to the restore forms; `zdroj` holds the choice
  cidalsia = false;
  lpovolobnovu = false;
  std::string marker = zal::join(zdroj, "DATZAL.MEM");
  Marker m;
  if (!zal::exists(marker) || !readMarker(marker, m)) {
    zal::stop("Adresár " + zdroj + "\r" + "sa na zvolenom disku nenachádza.", "Obnova dát");
    return false;
  }
  lcipak = m.logical("datpak");
  if (!m.get("datpno")) {
    pakno = false;
    if (lcipak) {
      zal::stop("Údaje boli skomprimované staršou verziou programu,\rktoré táto verzia programu už nepodporuje",
                "Obnova dát");
      return false;
    }
  } else {
    pakno = m.logical("datpno");
  }
  if (m.get("datzno")) paknn = m.logical("datzno");
  if (m.get("datcdi")) vldisketa = m.text("datcdi");
  if (m.get("datnex")) cidalsia = m.logical("datnex");
  const Value* dz = m.get("datzal");
  std::string date = " dňa " + dateText(dz && dz->kind() == xb::Kind::Date ? dz->julian() : 0);
  if (!m.text("datcas").empty()) date += " o " + m.text("datcas");
  std::string t = "Dáta boli na diskovú jednotku uložené\n" + date + "\r\r";
  int answer;
  if (limport)
    answer = xb::messageBox(t + "Skutočne ich chcete importovať ?", xb::mb::YesNo + xb::mb::IconQuestion,
                            "Import údajov");
  else
    answer = xb::messageBox(t + "Skutočne ich chcete obnoviť zo zálohy ?", xb::mb::YesNo + xb::mb::IconQuestion,
                            "Obnova dát");
  lpovolobnovu = answer == xb::mb::AnswerYes;
  return lpovolobnovu;
}

}  // namespace trav
