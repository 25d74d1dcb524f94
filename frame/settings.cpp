#include "frame/settings.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "frame/definitions.h"
#include "frame/getsystem.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/text/codepage.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/constant.h"
#include "xbase/vars/vars.h"

namespace fs = std::filesystem;

namespace trav {

using xb::Value;

namespace {

std::string upper(std::string s) {
  for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

int32_t today() { return xb::datetimeDay(xb::rt().clock.now()); }

// C, N, L or D for the kinds a setting can hold; 0 for others.
char settingType(const Value& v) {
  if (v.isText()) return 'C';
  if (v.isNumeric()) return 'N';
  if (v.kind() == xb::Kind::Logical) return 'L';
  if (v.kind() == xb::Kind::Date) return 'D';
  return 0;
}

bool validIndexText(const std::string& s, size_t& out) {
  std::string t = xb::alltrim(s);
  if (t.empty() || t.size() > 9) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  out = std::stoul(t);
  return true;
}

// "name(i)" or "name(i,j)".
bool splitElement(const std::string& text, std::string& name, size_t& i, size_t& j, bool& two) {
  auto open = text.find('(');
  if (open == std::string::npos || text.back() != ')') return false;
  name = xb::alltrim(text.substr(0, open));
  std::string inner = text.substr(open + 1, text.size() - open - 2);
  auto comma = inner.find(',');
  two = comma != std::string::npos;
  if (!two) return validIndexText(inner, i) && xb::validVarName(name);
  return validIndexText(inner.substr(0, comma), i) && validIndexText(inner.substr(comma + 1), j) &&
         xb::validVarName(name);
}

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Written beside the target and renamed over it.
bool writeFileAtomic(const std::string& path, const std::string& bytes) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.flush();
    if (!out) {
      std::error_code ec;
      fs::remove(tmp, ec);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) fs::remove(tmp, ec);
  return !ec;
}

bool hasIni(const std::string& name) { return upper(name).find(".INI") != std::string::npos; }

// The definition table open under `name`, opened or created when needed.
bool openDefinitionTable(const std::string& name) {
  if (xb::session().used(name)) return true;
  return qvtabini(name);
}

std::string field(xb::Cursor& c, const char* name) {
  int i = c.fieldIndex(name);
  if (i < 0) return {};
  Value v = c.get(i);
  return v.isText() ? v.str() : std::string();
}

}  // namespace

std::vector<SettingLine> parseSettings(const std::string& utf8) {
  std::vector<SettingLine> out;
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos <= utf8.size()) {
    size_t nl = utf8.find('\n', pos);
    std::string line = utf8.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // at most 254 characters a line; the rest is read as a line of its own
    while (xb::len(line) > 254) {
      lines.push_back(xb::left(line, 254));
      line = xb::substr(line, 255);
    }
    lines.push_back(line);
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  for (const auto& line : lines) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name = xb::alltrim(line.substr(0, eq));
    std::string text = xb::alltrim(line.substr(eq + 1));
    if (name.empty()) continue;
    auto c = xb::parseConstant(text);
    if (!c) continue;
    if (c->kind() == xb::Kind::DateTime) continue;
    if (c->kind() == xb::Kind::Logical) {
      std::string u = upper(text);
      if (u != ".T." && u != ".F.") continue;
    }
    out.push_back({name, *c});
  }
  return out;
}

bool applySetting(const SettingLine& line) {
  auto& v = xb::vars();
  std::string base;
  size_t i = 0, j = 0;
  bool two = false;
  if (line.name.find('(') != std::string::npos) {
    if (!splitElement(line.name, base, i, j, two)) return false;
    if (xb::varKey(base) == "e_jazyk" || !v.isArray(base)) return false;
    xb::Array& a = v.array(base);
    if (two) {
      if (!a.twoDimensional() || i < 1 || j < 1 || i > a.rows() || j > a.cols()) return false;
      a.at(i, j) = line.value;
    } else {
      if (i < 1 || i > a.size()) return false;
      a.at(i) = line.value;
    }
    return true;
  }
  if (!xb::validVarName(line.name) || xb::varKey(line.name) == "e_jazyk") return false;
  xb::Variable* var = v.find(line.name);
  if (!var || var->isArray()) return false;
  char have = settingType(var->value);
  if (have == 0 || have != settingType(line.value)) return false;
  var->value = line.value;
  return true;
}

std::optional<std::pair<std::string, bool>> settingLine(const std::string& name, char typ, const Value& value,
                                                       const std::string& defahodn) {
  switch (typ) {
    case 'C': {
      if (!value.isText()) return std::nullopt;
      std::string t = xb::rtrim(value.str());
      return std::make_pair(name + " = '" + t + "'", t != xb::rtrim(defahodn));
    }
    case 'N': {
      if (!value.isNumeric()) return std::nullopt;
      double d = value.toDouble();
      char buf[64];
      std::snprintf(buf, sizeof buf, "%12.4f", d);
      auto def = xb::parseConstant(xb::alltrim(defahodn));
      double dd = def && def->isNumeric() ? def->toDouble() : 0;
      return std::make_pair(name + " = " + xb::ltrim(buf), std::fabs(d - dd) > 1e-9);
    }
    case 'L': {
      if (value.kind() != xb::Kind::Logical) return std::nullopt;
      bool def = upper(defahodn).find('T') != std::string::npos;
      return std::make_pair(name + (value.asBool() ? " = .T." : " = .F."), value.asBool() != def);
    }
    default:
      return std::nullopt;
  }
}

std::string scramble(const std::string& bytes, const std::string& key) {
  if (key.empty()) return bytes;
  std::string out = bytes;
  for (size_t i = 0; i < out.size(); ++i) out[i] = char(out[i] ^ key[i % key.size()] ^ char(0x5A));
  return out;
}

std::string startapp::levelFolder(int level, bool forWrite) {
  auto withBs = [](const std::string& f) { return f.empty() ? f : xb::os::addBs(f); };
  if (!forWrite && xb::vars().type("e_mech") != 'C') return {};
  std::string cesta = xb::alltrim(xb::setting<std::string>("e_cesta", ""));
  switch (level) {
    case 2:
      return withBs(cesta);
    case 3: {
      std::string f = userProfileFolder();
      if (forWrite) {
        std::error_code ec;
        fs::create_directories(f, ec);
      }
      return withBs(f);
    }
    case 4: {
      if (lhwprofily && !cdirhwprofil.empty()) {
        if (forWrite) {
          std::error_code ec;
          fs::create_directories(cdirhwprofil, ec);
        }
        return withBs(cdirhwprofil);
      }
      return withBs(xb::alltrim(windowsFolder()));
    }
    default:
      return withBs(xb::os::defaultFolder());
  }
}

bool startapp::deklarpublic(const std::string& menoinidbf) {
  xb::SelectGuard keep;
  std::string name = xb::alltrim(menoinidbf);
  if (!openDefinitionTable(name)) return false;
  auto& v = xb::vars();
  try {
    xb::Cursor& c = xb::session().need(name);
    for (c.goTop(); !c.eof(); c.skip()) {
      std::string prem = xb::alltrim(field(c, "premenna"));
      std::string typ = upper(xb::alltrim(field(c, "typ")));
      std::string def = field(c, "defahodn");
      char t = typ.empty() ? 'C' : typ[0];
      std::string base;
      size_t i = 0, j = 0;
      bool two = false;
      if (t == 'A') {
        if (!splitElement(prem, base, i, j, two) || i == 0 || (two && j == 0)) continue;
        auto& var = v.declarePublicArray(base, i, two ? j : 0);
        var.array->fill(Value::logical(false));
        continue;
      }
      Value val;
      std::string d = xb::alltrim(def);
      if (t == 'N' || t == 'L' || t == 'D') {
        if (d.empty()) {
          val = t == 'N' ? Value::number(0) : t == 'L' ? Value::logical(false) : Value::date(0);
        } else {
          auto k = xb::parseConstant(d);
          if (!k || settingType(*k) != t) continue;
          val = *k;
        }
      } else {
        val = Value::character(def);
      }
      if (prem.find('(') != std::string::npos) {
        if (!splitElement(prem, base, i, j, two)) continue;
        applySetting({prem, val});
        continue;
      }
      if (!xb::validVarName(prem)) continue;
      v.declarePublic(prem).value = val;
    }
  } catch (const xb::Error&) {
    // a damaged definition table declares what it could
  }
  xb::session().closeAlias(name);
  nacitini(name, false, 1);
  nacitini(name, false, 2);
  bool qvaro = upper(name).find("QVARO") != std::string::npos;
  if (!qvaro || caktappl == "TRAVZAL" || caktappl == "TRAVMAIL") nacitini(name, false, 4);
  return true;
}

void startapp::nacitini(const std::string& lcktore, bool llcisifra, int nkdezapis) {
  std::string file = hasIni(lcktore) ? lcktore : lcktore + ".ini";
  std::string folder = levelFolder(nkdezapis, false);
  std::string path;
  try {
    path = xb::os::resolve(folder + file);
    if (nkdezapis == 4 && !fs::is_regular_file(path) && lhwprofily && !windowsFolder().empty())
      path = xb::os::resolve(xb::os::addBs(xb::alltrim(windowsFolder())) + file);
  } catch (const xb::Error&) {
    return;
  }
  if (llcisifra) desifruj(path);
  auto bytes = readFile(path);
  if (!bytes) return;
  for (const auto& line : parseSettings(xb::toUtf8(*bytes, 1250))) applySetting(line);
}

bool startapp::zapisini(const std::string& lcktore, bool, int nkdezapis) {
  auto& set = xb::rt().set;
  set.point = '.';
  auto restorePoint = [&] {
    if (xb::alltrim(xb::setting<std::string>("e_desbod", "")) == "C" && !lsql) set.point = ',';
  };
  std::string path;
  try {
    path = xb::os::resolve(levelFolder(nkdezapis, true) + xb::os::forceExt(xb::os::justFname(lcktore), "ini"));
  } catch (const xb::Error&) {
    restorePoint();
    return false;
  }
  if (cdabaini.empty()) cdabaini = xb::os::justStem(lcktore);
  std::string table = xb::alltrim(cdabaini);
  xb::SelectGuard keep;
  if (!openDefinitionTable(table)) {
    xb::waitWindow("Konfigurácia nebola zapísaná !");
    restorePoint();
    return false;
  }
  std::string text;
  bool any = false;
  try {
    xb::Cursor& c = xb::session().need(table);
    auto& v = xb::vars();
    for (c.goTop(); !c.eof(); c.skip()) {
      any = true;
      std::string prem = xb::alltrim(field(c, "premenna"));
      std::string typ = upper(xb::alltrim(field(c, "typ")));
      if (prem.empty() || typ.empty() || !xb::validVarName(prem)) continue;
      xb::Variable* var = v.find(prem);
      if (!var || var->isArray()) continue;
      auto l = settingLine(prem, typ[0], var->value, field(c, "defahodn"));
      if (l && l->second) text += l->first + "\r\n";
    }
  } catch (const xb::Error&) {
    xb::session().closeAlias(table);
    restorePoint();
    return false;
  }
  xb::session().closeAlias(table);
  if (!any) {
    restorePoint();
    return false;
  }
  bool ok = writeFileAtomic(path, xb::fromUtf8(text, 1250));
  restorePoint();
  return ok;
}

void startapp::deklarkasy() {
  if (!opendbf("s_kasy")) return;
  auto& s = xb::session();
  xb::Cursor& c = s.need("s_kasy");
  if (c.reccount() == 0) {
    s.closeAlias("s_kasy");
    return;
  }
  std::string kasa = xb::alltrim(xb::setting<std::string>("r_kasa", ""));
  if (kasa.empty()) {
    s.closeAlias("s_kasy");
    xb::vars().declarePublic("r_typfm").value = Value::character("NO");
    return;
  }
  bool found = false;
  for (c.goTop(); !c.eof(); c.skip())
    if (xb::alltrim(field(c, "kasa")) == kasa) {
      found = true;
      break;
    }
  if (!found) {
    s.closeAlias("s_kasy");
    return;
  }
  static const char* const map[][2] = {
      {"s_hoccu", "cenuroven"}, {"s_hocskl", "sklad"},  {"s_hozskl", "hozskl"}, {"s_hozcu", "hozcu"},
      {"s_hozla", "hozla"},     {"s_fullsc", "hotsam"}, {"s_noodb", "noodb"},   {"s_otvu", "otvu"},
      {"s_tnokey", "ltnokey"},  {"s_okuch", "okuch"},   {"s_ulhmd", "ulhmd"},   {"r_typfm", "typfm"},
      {"r_prfm", "prfm"},       {"r_prcp", "prcp"},     {"r_port", "rport"},    {"r_share", "share"},
      {"r_typuct", "typuct"},   {"r_papier", "papier"}, {"r_poldl", "poldl"},   {"r_neodst", "neodst"},
      {"r_pospap", "pospap"},   {"r_seky", "seky"},     {"r_prsek", "prsek"},   {"r_orez", "orez"},
      {"r_exdisp", "exdisp"},   {"r_export", "export"}, {"r_exrekl", "exrekl"}, {"r_exrri1", "exrri1"},
      {"r_exrri2", "exrri2"},   {"r_exrsc1", "exrsc1"}, {"r_exrsc2", "exrsc2"}, {"r_desm", "pocdesm"}};
  auto& v = xb::vars();
  for (const auto& m : map) {
    int i = c.fieldIndex(m[1]);
    if (i >= 0) v.declarePublic(m[0]).value = c.get(i);
  }
  int st = c.fieldIndex("stredisko");
  if (st >= 0 && !xb::isEmpty(c.get(st))) v.declarePublic("s_hfstr").value = c.get(st);
  if (xb::setting<double>("s_otvu", 0) == 1 && xb::setting<bool>("s_fullsc", false))
    v.declarePublic("s_otvu").value = Value::number(5);
  v.declarePublic("s_fullsc").value = Value::logical(false);
  s.select("s_kasy");
}

void startapp::uobd_zackon(const std::string& c_rok_in, bool given) {
  auto& v = xb::vars();
  int32_t t = today();
  std::string c_rok = c_rok_in;
  int year;
  if (given) {
    year = std::atoi(xb::alltrim(c_rok).c_str());
  } else {
    year = xb::ymdFromJulian(t).year;
    c_rok = std::to_string(year);
  }
  v.declarePublic("e_rok").value = Value::number(year);
  ducto_zac = Value::date(xb::julianFromYmd(year, 1, 1));
  ducto_kon = Value::date(xb::julianFromYmd(year, 12, 31));
  int32_t zac = xb::julianFromYmd(year, 1, 1);
  std::string druc = xb::alltrim(xb::setting<std::string>("druc", "P"));
  if (druc != "J" && caktappl != "QVARO") {
    if (opendbf("u_uctobd")) {
      xb::Cursor& c = xb::session().need("u_uctobd");
      int ir = c.fieldIndex("rok"), iz = c.fieldIndex("zac_uo"), ik = c.fieldIndex("kon_uo");
      bool found = false;
      if (iz >= 0 && ik >= 0) {
        for (c.goTop(); !c.eof(); c.skip()) {
          Value z = c.get(iz), k = c.get(ik);
          if (given) {
            if (ir < 0) break;
            Value r = c.get(ir);
            std::string rt = r.isText() ? xb::alltrim(r.str()) : std::string();
            if (std::atoi(rt.c_str()) != year) continue;
          } else if (!(z.kind() == xb::Kind::Date && k.kind() == xb::Kind::Date && z.julian() <= t &&
                       t <= k.julian())) {
            continue;
          }
          ducto_zac = z;
          ducto_kon = k;
          zac = z.julian();
          found = true;
          break;
        }
      }
      (void)found;
    }
    v.declarePublic("zac_ob").value = Value::date(zac);
    v.declarePublic("kon_ob").value = Value::date(t > zac ? t : zac);
  } else {
    v.declarePublic("zac_ob").value = Value::date(xb::julianFromYmd(year, 1, 1));
    v.declarePublic("kon_ob").value = Value::date(t);
  }
  if (!given && ducto_kon.kind() == xb::Kind::Date && ducto_kon.julian() != 0)
    v.declarePublic("e_rok").value = Value::number(xb::ymdFromJulian(ducto_kon.julian()).year);
}

bool startapp::desifruj(const std::string& menosub) {
  auto bytes = readFile(menosub);
  if (!bytes) return false;
  std::string key = xb::alltrim(xb::setting<std::string>("e_sifkluc", "QVSIF"));
  return writeFileAtomic(menosub, scramble(*bytes, key));
}

}  // namespace trav
