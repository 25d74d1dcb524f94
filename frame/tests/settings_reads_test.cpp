// Every setting that the system's code reads is declared by the shipped
// definition of its family (QVAROINI for the installation's, FIRMAINI,
// UCETINI, SKLADINI, ...) with its type: a setting the definition lacks is
// never declared, so no settings file can set it (only declared variables take
// a value from a file) and the code always runs on its fallback.
//
// The test walks the sources of every folder of the system (each top-level
// folder but the runtime, build and tool folders, so a subsystem added later
// is walked without a change here) and collects the names of the forms
// <family letter>_name (kFamilyName) read through a settings reader: a call whose name holds
// "setting" (xb::setting<T>, textSetting, flagSetting, ...), the variable
// store's get/find/type/exists, a constant k...Setting, or a small helper
// of a file that hands its name parameter to one of those (setLog, setNum,
// varText, ...); a name argument `cond ? "a" : "b"` reads both. Names the code
// declares itself are working variables, not installation settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "frame/definitions.h"
#include "frame/startapp.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

using namespace trav;
namespace fs = std::filesystem;

namespace {

// The families' prefixes (installation, firm, accounting, register, stock
// and sales, payroll, service, orders, partner prices): a setting is one
// of these letters, an underscore and its name.
const std::string kFamilyName = "[eursfmvop]_[a-z0-9_]+";

// Read only when declared by hand: the machine's own state is the default;
// without e_potaz the printer dialog follows the start-up's e_protaz.
// The total display's colours are the display's own unless an installation
// sets them (read only when they are numbers).
// The SMS sender's delay overrides the gateway file only when an
// installation declares it.
const std::set<std::string> kOptionalByDesign = {"e_inetonline", "e_potaz", "s_fadifb", "s_fadiff", "v_smst"};

// Values a caller hands over by name (its own variables), not settings of any
// definition: the payroll run's date, person and form object for the
// tax-form programs, the stock closing's date of the carry-over rows, the
// payment values of a payment check and the VAT sums of a journal entry;
// the suite's object whose engine gives the order horizon.
const std::set<std::string> kCallersRunValues = {
    "e_tldat",   "r_datum",  "m_tldat",    "m_fo_meno",  "m_fo_priezvisko", "m_fo_titul", "m_rdanpdf",
    "m_tl_vyhotovil",        "p_datum",    "p_cis_fak",  "p_doklad",        "p_odber",    "p_stredisk",
    "v_fak",     "p_dan5",   "p_dan5dev",  "p_dan5pr",   "p_dan23",         "p_dan23dev", "p_dan23pr",
    "o_vysziad"};

// Top-level folders that hold no code of the system.
bool skippedTop(const std::string& name) {
  return name.empty() || name[0] == '.' || name.rfind("build", 0) == 0 || name == "xbase" || name == "cmake" ||
         name == "scripts";
}

struct Read {
  std::set<std::string> files;
  std::set<char> types;  // the type the reader expects, where it says
};

struct Scan {
  std::map<std::string, Read> reads;
  std::set<std::string> declared;
  size_t files = 0;
};

char typeOfReader(const std::string& fn, const std::string& templ) {
  if (templ.find("string") != std::string::npos) return 'C';
  if (templ.find("bool") != std::string::npos) return 'L';
  if (templ.find("double") != std::string::npos || templ.find("int") != std::string::npos) return 'N';
  if (fn == "textSetting") return 'C';
  if (fn == "flagSetting") return 'L';
  return 0;
}

// A small helper that reads the setting named by its parameter, such as
// `bool setLog(const char* name, bool def) { return xb::setting<bool>(name, def); }`:
// its name and the type its reader expects (0 when it does not say).
struct Helper {
  std::string name;
  char type = 0;
};

std::vector<Helper> helpersIn(const std::string& text) {
  static const std::regex def(
      R"re(\b(\w+)\s*\(\s*(?:const\s+)?(?:char\s*\*|std::string(?:_view)?\s*&?)\s*(\w+)[^()]*\)\s*(?:const\s*)?\{([^{}]*(?:\{[^{}]*\}[^{}]*)*)\})re");
  std::vector<Helper> out;
  for (std::sregex_iterator it(text.begin(), text.end(), def), end; it != end; ++it) {
    const std::string fn = (*it)[1], param = (*it)[2], body = (*it)[3];
    if (fn == "if" || fn == "while" || fn == "for" || fn == "switch") continue;
    const std::regex viaSetting(R"re(\b(\w*(?:[Ss]etting|[Nn]astaveni)\w*)\s*(?:<([^<>()]*)>)?\s*\(\s*)re" + param + R"re(\s*[,)])re");
    const std::regex viaStore(R"re(\b(?:vars\(\)|vars|vs|v)\s*(?:\.|->)\s*(?:get|find|type|exists)\s*\(\s*)re" + param +
                              R"re(\s*[,)])re");
    std::smatch m;
    if (std::regex_search(body, m, viaSetting) && !std::regex_search(std::string(m[1]), std::regex("^(set|apply|declare|write|save)[A-Z]")))
      out.push_back({fn, typeOfReader(m[1], m[2])});
    else if (std::regex_search(body, viaStore))
      out.push_back({fn, 0});
  }
  return out;
}

// Reads of `text` through the helpers `helpers`.
void scanHelperCalls(const std::string& text, const std::string& file, const std::vector<Helper>& helpers, Scan& out) {
  static const std::string name = R"re((?:[^()"?;]*\?\s*"()re" + kFamilyName + R"re()"\s*:\s*)?"()re" + kFamilyName + R"re()"\s*[,)])re";
  for (const Helper& h : helpers) {
    const std::regex call(R"re((?:^|[^\w.>:]))re" + h.name + R"re(\s*\(\s*)re" + name);
    for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it)
      for (int g : {1, 2}) {
        if (!(*it)[g].matched) continue;
        Read& r = out.reads[(*it)[g]];
        r.files.insert(file);
        if (h.type) r.types.insert(h.type);
      }
  }
}

void scanText(const std::string& text, const std::string& file, Scan& out) {
  // The name argument: a literal, or either literal of `cond ? "a" : "b"`.
  static const std::string name = R"re((?:[^()"?;]*\?\s*"()re" + kFamilyName + R"re()"\s*:\s*)?"()re" + kFamilyName + R"re()"\s*[,)])re";
  static const std::regex reader(R"re(\b(\w*(?:[Ss]etting|[Nn]astaveni)\w*)\s*(?:<([^<>()]*)>)?\s*\(\s*)re" + name);
  static const std::regex writer(R"re(^(set|apply|declare|write|save)[A-Z])re");
  static const std::regex store(R"re(\b(?:vars\(\)|vars|vs|v)\s*(?:\.|->)\s*(?:get|find|type|exists)\s*\(\s*)re" + name);
  static const std::regex constant(R"re(\bk\w*Setting\s*=\s*"()re" + kFamilyName + R"re()")re");
  static const std::regex declare(R"re(\b(?:declarePublic|setPublic|declareIfMissing|declarePublicArray)\s*\(\s*"()re" + kFamilyName + R"re()")re");
  for (std::sregex_iterator it(text.begin(), text.end(), reader), end; it != end; ++it) {
    const std::string fn = (*it)[1];
    if (std::regex_search(fn, writer)) continue;
    for (int g : {3, 4}) {
      if (!(*it)[g].matched) continue;
      Read& r = out.reads[(*it)[g]];
      r.files.insert(file);
      if (char t = typeOfReader(fn, (*it)[2])) r.types.insert(t);
    }
  }
  for (std::sregex_iterator it(text.begin(), text.end(), store), end; it != end; ++it)
    for (int g : {1, 2})
      if ((*it)[g].matched) out.reads[(*it)[g]].files.insert(file);
  for (std::sregex_iterator it(text.begin(), text.end(), constant), end; it != end; ++it)
    out.reads[(*it)[1]].files.insert(file);
  for (std::sregex_iterator it(text.begin(), text.end(), declare), end; it != end; ++it) out.declared.insert((*it)[1]);
}

Scan scanSources(const fs::path& root) {
  Scan out;
  std::map<std::string, std::string> texts;  // relative path -> text
  for (const auto& top : fs::directory_iterator(root)) {
    if (!top.is_directory() || skippedTop(top.path().filename().string())) continue;
    for (auto it = fs::recursive_directory_iterator(top.path()); it != fs::recursive_directory_iterator(); ++it) {
      const std::string name = it->path().filename().string();
      if (it->is_directory()) {
        if (name == "tests" || name == "bench") it.disable_recursion_pending();
        continue;
      }
      const std::string ext = it->path().extension().string();
      if (ext != ".cpp" && ext != ".h" && ext != ".inc") continue;
      std::ifstream f(it->path(), std::ios::binary);
      std::stringstream ss;
      ss << f.rdbuf();
      const std::string rel = fs::relative(it->path(), root).string();
      texts[rel] = ss.str();
      scanText(texts[rel], rel, out);
      ++out.files;
    }
  }
  // Helpers reach the file that defines them and the files that include the
  // header of the same name beside it.
  for (const auto& [file, text] : texts) {
    std::vector<Helper> helpers = helpersIn(text);
    if (helpers.empty()) continue;
    scanHelperCalls(text, file, helpers, out);
    const std::string header = fs::path(file).replace_extension(".h").string();
    if (header == file || !texts.count(header)) continue;
    for (const auto& [other, otherText] : texts)
      if (other != file && otherText.find("#include \"" + header + "\"") != std::string::npos)
        scanHelperCalls(otherText, other, helpers, out);
  }
  return out;
}

// The definition table of a setting's family; the installation's QVAROINI
// also holds a few firm and register settings that TRAVKOM reads.
std::string familyTable(const std::string& name) {
  switch (name[0]) {
    case 'f': return "FIRMAINI";
    case 'u': return "UCETINI";
    case 's':
    case 'o':
    case 'p':
    case 'v': return "SKLADINI";  // declared with the stock settings by every letter that reads them
    case 'm': return "MZDYINI";
    case 'r': return "RETAXINI";
    default: return "QVAROINI";
  }
}

// The type a shipped definition declares `name` with; empty when none does.
std::string shippedType(const std::string& name) {
  for (const std::string& table : {std::string("QVAROINI"), familyTable(name)})
    if (const auto* rows = shippedDefinition(table))
      for (const auto& r : *rows)
        if (r.premenna == name) return r.typ;
  return {};
}

}  // namespace

TEST(SettingsReads, EveryReadSettingIsDeclaredByTheShippedDefinition) {
  const Scan scan = scanSources(XB_SOURCE_DIR);
  // the walk found the code: the readers of the frame, the SQL layer and the transfers
  ASSERT_GT(scan.files, 50u);
  for (const char* known : {"e_regcis", "e_odpad", "e_cestka", "e_smstyp", "e_scan", "e_scport", "e_smsmai", "e_mpass",
                            "e_slvuid", "e_kmbpwd", "s_vpbod", "r_fmpoll", "s_eposjkpov", "o_kimpvz", "o_stav",
                            "o_akttxt", "o_typmzd", "o_inccz", "o_zakplc", "p_zarsku", "p_retzar", "v_mzdc"})
    EXPECT_TRUE(scan.reads.count(known)) << known << " is read in the code but the walk missed it";

  for (const auto& [name, read] : scan.reads) {
    if (scan.declared.count(name) || kOptionalByDesign.count(name) || kCallersRunValues.count(name)) continue;
    std::string where;
    for (const auto& f : read.files) where += " " + f;
    const std::string type = shippedType(name);
    if (type.empty()) {
      ADD_FAILURE() << "setting " << name << " is read in" << where << " but " << familyTable(name)
                    << " does not declare it";
      continue;
    }
    for (char t : read.types)
      EXPECT_EQ(type, std::string(1, t)) << "setting " << name << " is read as " << t << " in" << where;
  }
}

TEST(SettingsReads, TheShippedDefinitionDeclaresEveryRowWithItsType) {
  xb::RuntimeScope scope;
  xbtest::TempDir dir{"frame-settings-reads"};
  xb::os::setDefaultFolder(dir.str());
  xb::setPresenter(std::make_shared<xb::TestPresenter>());
  xb::setProgramName("TRAVKOM");
  auto app = std::make_shared<startapp>();
  app->caktappl = "TRAVKOM";
  xb::vars().declarePublic("e_cesta").value = xb::Value::character(dir.str());
  app->cdirhwprofil = dir.str("hwprofily/PC1");
  for (const char* table : {"QVAROINI", "FIRMAINI", "UCETINI", "SKLADINI", "RETAXINI"}) {
    SCOPED_TRACE(table);
    ASSERT_TRUE(app->deklarpublic(table));
    const auto* rows = shippedDefinition(table);
    ASSERT_TRUE(rows && !rows->empty());
    for (const auto& r : *rows)
      EXPECT_EQ(std::string(1, xb::vars().type(r.premenna)), r.typ) << r.premenna << ": its default does not give its type";
  }
}
