#include "frame/definitions.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/value/error.h"
#include "xbase/vars/object.h"

namespace trav {

namespace {

std::string upper(std::string s) {
  for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The installation settings that the frame reads. Text defaults are written
// as the column holds them; the reader keeps them unchanged.
const std::map<std::string, std::vector<DefinitionRow>>& shipped() {
  static const std::map<std::string, std::vector<DefinitionRow>> defs = {
      {"QVAROINI",
       {
           {"e_centur", "L", ".F."},
           {"e_stylkl", "N", "0"},
           {"e_updhlp", "N", "0"},
           {"e_desbod", "C", "."},
           {"e_sifkluc", "C", "QVSIF"},
           {"e_helphost", "C", "help.localhost"},
           {"e_winsysdir", "C", ""},
           {"e_noaktlog", "L", ".F."},
       }},
      {"FIRMAINI",
       {
           {"f_ucet1", "C", ""},
           {"f_kod1", "C", ""},
           {"f_iban1", "C", ""},
           {"f_typpr", "C", ""},
       }},
  };
  return defs;
}

bool openAs(const std::string& path, const std::string& alias) {
  auto& s = xb::session();
  xb::SelectGuard keep;
  xb::UseOptions o;
  o.table = path;
  o.alias = alias;
  o.newArea = true;
  o.exclusive = false;  // shared, whatever SET EXCLUSIVE says
  try {
    s.use(o);
  } catch (const xb::Error&) {
    return false;
  }
  return s.used(alias);
}

bool createShipped(const std::string& name, const std::vector<DefinitionRow>& rows, std::string& path) {
  std::string folder = xb::os::resolve(xb::os::addBs(xb::os::defaultFolder()) + "DBQVTABINI");
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  path = xb::os::addBs(folder) + [&] {
    std::string l = name;
    for (auto& c : l) c = char(std::tolower(static_cast<unsigned char>(c)));
    return l;
  }() + ".dbf";
  xb::dbf::TableDef def;
  def.fields = {{"PREMENNA", 'C', 30}, {"TYP", 'C', 1}, {"DEFAHODN", 'C', 60}};
  try {
    auto t = xb::dbf::Table::create(path + ".tmp", def);
    t.reset();
  } catch (const xb::Error&) {
    return false;
  }
  {
    xb::UseOptions o;
    o.table = path + ".tmp";
    o.alias = "_qvtabnew";
    o.newArea = true;
    o.exclusive = true;
    xb::SelectGuard keep;
    try {
      auto& c = xb::session().use(o);
      for (const auto& r : rows)
        c.append({{0, xb::Value::character(r.premenna)}, {1, xb::Value::character(r.typ)},
                  {2, xb::Value::character(r.defahodn)}});
      c.flush();
    } catch (const xb::Error&) {
      xb::session().closeAlias("_qvtabnew");
      std::filesystem::remove(path + ".tmp", ec);
      return false;
    }
    xb::session().closeAlias("_qvtabnew");
  }
  std::filesystem::rename(path + ".tmp", path, ec);
  return !ec;
}

bool openDefinition(const std::string& name, const std::vector<DefinitionRow>* rows) {
  if (name.empty()) return false;
  if (xb::session().used(name)) return true;
  if (auto f = xb::os::findFile(name, "dbf")) return openAs(*f, name);
  if (!rows) return false;
  std::string path;
  if (!createShipped(name, *rows, path)) return false;
  return openAs(path, name);
}

}  // namespace

const std::vector<DefinitionRow>* shippedDefinition(const std::string& name) {
  auto it = shipped().find(upper(name));
  return it == shipped().end() ? nullptr : &it->second;
}

bool qvtabini(const std::string& name) { return openDefinition(name, shippedDefinition(name)); }

bool qvtabsql(const std::string& name) {
  if (upper(name) != "MASTER_PROC") return openDefinition(name, nullptr);
  if (xb::session().used(name)) return true;
  if (auto f = xb::os::findFile(name, "dbf")) return openAs(*f, name);
  return false;
}

void registerDefinitionRoutines() {
  xb::registerRoutine("qvtabini", [](std::vector<xb::Value>& a) {
    return xb::Value::logical(!a.empty() && a[0].isText() && qvtabini(a[0].str()));
  });
  xb::registerRoutine("qvtabsql", [](std::vector<xb::Value>& a) {
    return xb::Value::logical(!a.empty() && a[0].isText() && qvtabsql(a[0].str()));
  });
}

}  // namespace trav
