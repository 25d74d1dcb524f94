/*
 * Turns adapter descriptors into JSON text and back, keeps them as files in one library folder,
 * and opens one as a live cursor adapter. Text from a file passes through parseDescriptor before a
 * setting is used: descriptorFiles relies on it to decide which files belong to the library, and
 * descriptors parses the accepted files again for their contents. DescriptorAdapter copies the
 * settings into the cursor adapter when it is constructed; Init then adds the connection and the
 * creation's texts, and AutoOpen runs Init before the first fill.
 */
#include "sqldata/descriptor.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "frame/startapp.h"
#include "xbase/odbc/odbc.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"

namespace trav {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// descriptorJson writes this number and parseDescriptor demands exactly it. Raising it makes
// existing files unreadable, and removeDescriptors, which finds files through the parser, then
// passes them over as well.
constexpr int kVersion = 1;

std::string lastComponent(const std::string& folder) {
  // Trailing separators go first, otherwise a folder given as "libs/Gen/" would yield an empty
  // name instead of "Gen".
  std::string f = folder;
  while (!f.empty() && (f.back() == '/' || f.back() == '\\')) f.pop_back();
  size_t cut = f.find_last_of("/\\");
  return cut == std::string::npos ? f : f.substr(cut + 1);
}

// A class name that can be a file name of the folder and nothing else.
bool fileableName(const std::string& n) {
  // A leading dot is refused because descriptorFiles passes over such files: the class would be
  // written but not listed or removed. The limit of 128 counts bytes.
  if (n.empty() || n.size() > 128 || n.front() == '.') return false;
  // The cast matters where char is signed: bytes of accented letters would be negative there and
  // count as control characters.
  return std::none_of(n.begin(), n.end(), [](char c) { return c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 32; });
}

template <class T>
bool take(const json& j, const char* key, T& out, std::string& why) {
  auto it = j.find(key);
  if (it == j.end()) return true;  // absent: the default stands
  try {
    // A key that is present but null does not convert to a string, number or bool, so it counts as
    // a wrong type and not as absent.
    out = it->get<T>();
    return true;
  } catch (const json::exception&) {
    why = std::string("\"") + key + "\" has the wrong type";
    return false;
  }
}

}  // namespace

std::string descriptorJson(const AdapterDescriptor& d) {
  // The keys must be spelled as parseDescriptor reads them. An absent key is no error there, so a
  // mismatch would quietly leave the default in place.
  json s = {
      {"Alias", d.alias},
      {"CursorSchema", d.cursorSchema},
      {"UseCursorSchema", d.useCursorSchema},
      {"DataSourceType", d.dataSourceType},
      {"DataSource", d.dataSource},
      {"KeyFieldList", d.keyFieldList},
      {"Tables", d.tables},
      {"SelectCmd", d.selectCmd},
      {"UpdatableFieldList", d.updatableFieldList},
      {"UpdateNameList", d.updateNameList},
      {"SendUpdates", d.sendUpdates},
      {"CompareMemo", d.compareMemo},
      {"MapVarchar", d.mapVarchar},
      {"MapBinary", d.mapBinary},
      {"WhereType", d.whereType},
      {"ConflictCheckType", d.conflictCheckType},
      {"ConflictCheckCmd", d.conflictCheckCmd},
      {"InsertCmdRefreshKeyFieldList", d.insertCmdRefreshKeyFieldList},
      {"InsertCmdRefreshFieldList", d.insertCmdRefreshFieldList},
      {"TimestampFieldList", d.timestampFieldList},
      {"RefreshTimestamp", d.refreshTimestamp},
      {"FetchAsNeeded", d.fetchAsNeeded},
      {"FetchSize", d.fetchSize},
  };
  // Empty texts are left out. Reading gives the empty default back, which DescriptorAdapter::Init
  // takes as "keep the text from the settings".
  json init = json::object();
  if (!d.initSelectCmd.empty()) init["SelectCmd"] = d.initSelectCmd;
  if (!d.initUpdateNameList.empty()) init["UpdateNameList"] = d.initUpdateNameList;
  if (!d.initUpdatableFieldList.empty()) init["UpdatableFieldList"] = d.initUpdatableFieldList;
  json j = {{"descriptor", kVersion}, {"library", d.library}, {"class", d.name}, {"kind", d.kind}, {"settings", s}, {"init", init}};
  return j.dump(2) + "\n";
}

std::optional<AdapterDescriptor> parseDescriptor(const std::string& text, std::string& why) {
  // With exceptions switched off, malformed text comes back as a discarded value, which the next
  // test turns into a reason.
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    why = "not a JSON object";
    return std::nullopt;
  }
  // The order of the tests matters: indexing a missing key would insert a null, and the number is
  // converted only once it is known to be an integer. A version written as 1.0 is refused.
  if (!j.contains("descriptor") || !j["descriptor"].is_number_integer() || j["descriptor"].get<int>() != kVersion) {
    why = "not a descriptor of version 1";
    return std::nullopt;
  }
  AdapterDescriptor d;
  if (!take(j, "library", d.library, why) || !take(j, "class", d.name, why) || !take(j, "kind", d.kind, why)) return std::nullopt;
  if (d.name.empty() || (d.kind != "table" && d.kind != "view" && d.kind != "updview")) {
    why = "no class name or an unknown kind";
    return std::nullopt;
  }
  const json s = j.value("settings", json::object()), init = j.value("init", json::object());
  if (!s.is_object() || !init.is_object()) {
    why = "settings or init is not an object";
    return std::nullopt;
  }
  // The chain stops at the first key that fails, so `why` names that key. What was already read
  // into `d` is dropped with it.
  bool ok = take(s, "Alias", d.alias, why) && take(s, "CursorSchema", d.cursorSchema, why) &&
            take(s, "UseCursorSchema", d.useCursorSchema, why) && take(s, "DataSourceType", d.dataSourceType, why) &&
            take(s, "DataSource", d.dataSource, why) && take(s, "KeyFieldList", d.keyFieldList, why) &&
            take(s, "Tables", d.tables, why) && take(s, "SelectCmd", d.selectCmd, why) &&
            take(s, "UpdatableFieldList", d.updatableFieldList, why) && take(s, "UpdateNameList", d.updateNameList, why) &&
            take(s, "SendUpdates", d.sendUpdates, why) && take(s, "CompareMemo", d.compareMemo, why) &&
            take(s, "MapVarchar", d.mapVarchar, why) && take(s, "MapBinary", d.mapBinary, why) &&
            take(s, "WhereType", d.whereType, why) && take(s, "ConflictCheckType", d.conflictCheckType, why) &&
            take(s, "ConflictCheckCmd", d.conflictCheckCmd, why) &&
            take(s, "InsertCmdRefreshKeyFieldList", d.insertCmdRefreshKeyFieldList, why) &&
            take(s, "InsertCmdRefreshFieldList", d.insertCmdRefreshFieldList, why) &&
            take(s, "TimestampFieldList", d.timestampFieldList, why) && take(s, "RefreshTimestamp", d.refreshTimestamp, why) &&
            take(s, "FetchAsNeeded", d.fetchAsNeeded, why) && take(s, "FetchSize", d.fetchSize, why) &&
            take(init, "SelectCmd", d.initSelectCmd, why) && take(init, "UpdateNameList", d.initUpdateNameList, why) &&
            take(init, "UpdatableFieldList", d.initUpdatableFieldList, why);
  if (!ok) return std::nullopt;
  // take checks the type alone; a WhereType of 7 converts well and is refused here.
  if (d.whereType < 1 || d.whereType > 4 || d.conflictCheckType < 0 || d.conflictCheckType > 4) {
    why = "WhereType or ConflictCheckType out of range";
    return std::nullopt;
  }
  return d;
}

// Files store this name and descriptorFiles compares it exactly. After renaming the folder "gen"
// to "gen2", its old files still say "gen" and no longer count as members.
DescriptorLibrary::DescriptorLibrary(const std::string& folder) : folder_(folder), name_(xb::lower(lastComponent(folder))) {}

bool DescriptorLibrary::exists() const {
  std::error_code ec;
  return fs::is_directory(folder_, ec);
}

bool DescriptorLibrary::write(AdapterDescriptor d, std::string& why) const {
  if (!fileableName(d.name)) {
    why = "the class name cannot name a file: " + d.name;
    return false;
  }
  d.library = name_;
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (ec) {
    why = ec.message();
    return false;
  }
  // File names are lower case, so "Sklad" and "SKLAD" share one file and the later write replaces
  // the earlier.
  const fs::path target = fs::path(folder_) / (xb::lower(d.name) + ".json");
  // The leading dot keeps a leftover temporary out of descriptorFiles, and being in the same
  // folder lets the rename replace the target without copying.
  const fs::path temp = fs::path(folder_) / ("." + xb::lower(d.name) + ".json.tmp");
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    f << descriptorJson(d);
    // Flushed before the test so that a failure of the buffered write shows in the stream's state.
    // The enclosing block closes the file before it is renamed.
    f.flush();
    if (!f) {
      why = "cannot write " + temp.string();
      f.close();
      fs::remove(temp, ec);
      return false;
    }
  }
  fs::rename(temp, target, ec);
  if (ec) {
    why = ec.message();
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

std::vector<std::string> DescriptorLibrary::descriptorFiles() const {
  std::vector<std::string> out;
  std::error_code ec;
  if (!fs::is_directory(folder_, ec)) return out;
  for (const auto& e : fs::directory_iterator(folder_, ec)) {
    if (!e.is_regular_file(ec)) continue;
    std::string n = e.path().filename().string();
    if (n.empty() || n.front() == '.' || xb::lower(e.path().extension().string()) != ".json") continue;
    std::ifstream f(e.path(), std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    std::string why;
    auto d = parseDescriptor(text.str(), why);
    if (d && d->library == name_) out.push_back(e.path().string());
  }
  // Directory order is unspecified; sorting makes the result repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

int DescriptorLibrary::removeDescriptors() const {
  int n = 0;
  std::error_code ec;
  for (const auto& f : descriptorFiles())
    if (fs::remove(f, ec)) ++n;
  return n;
}

std::vector<AdapterDescriptor> DescriptorLibrary::descriptors() const {
  std::vector<AdapterDescriptor> out;
  for (const auto& f : descriptorFiles()) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string why;
    if (auto d = parseDescriptor(text.str(), why)) out.push_back(std::move(*d));
  }
  std::sort(out.begin(), out.end(), [](const AdapterDescriptor& a, const AdapterDescriptor& b) {
    return xb::lower(a.name) < xb::lower(b.name);
  });
  return out;
}

// The body reads `d_`, because `d` has been moved from by then.
DescriptorAdapter::DescriptorAdapter(AdapterDescriptor d) : d_(std::move(d)) {
  alias = d_.alias;
  dataSourceType = d_.dataSourceType;
  cursorSchema = d_.useCursorSchema ? d_.cursorSchema : std::string();
  keyFieldList = d_.keyFieldList;
  tables = d_.tables;
  selectCmd = d_.selectCmd;
  updatableFieldList = d_.updatableFieldList;
  updateNameList = d_.updateNameList;
  sendUpdates = d_.sendUpdates;
  whereType = d_.whereType;
  conflictCheckType = d_.conflictCheckType;
  conflictCheckCmd = d_.conflictCheckCmd;
  insertCmdRefreshKeyFieldList = d_.insertCmdRefreshKeyFieldList;
  timestampFieldList = d_.timestampFieldList;
  fetchAsNeeded = d_.fetchAsNeeded;
  fetchSize = d_.fetchSize;
  applyRefresh();
}

DescriptorAdapter::~DescriptorAdapter() {
  // The cursor first: nothing reads on the connection afterwards.
  cursorClose();
  // afterCursorClose zeroes `own_` when it disconnects, so this covers a connection that the
  // cursor's closing did not end.
  if (own_ > 0) xb::odbc::disconnect(own_);
}

void DescriptorAdapter::applyRefresh() {
  std::string inserted = d_.insertCmdRefreshFieldList;
  if (d_.refreshTimestamp && !d_.timestampFieldList.empty())
    inserted += (inserted.empty() ? "" : ",") + d_.timestampFieldList;
  // Without a key list nothing is read back after an insert. With a key, "id_riadok" and the
  // timestamp list "f_timestamp", inserts read "id_riadok,f_timestamp" and updates "f_timestamp";
  // with the switch off, inserts read "id_riadok" and updates nothing.
  insertCmdRefreshFieldList = d_.insertCmdRefreshKeyFieldList.empty() ? std::string() : inserted;
  updateCmdRefreshFieldList = d_.refreshTimestamp ? d_.timestampFieldList : std::string();
}

void DescriptorAdapter::setRefreshTimestamp(bool on) {
  d_.refreshTimestamp = on;
  applyRefresh();
}

bool DescriptorAdapter::Init() {
  auto app = oapp();
  double h = app ? app->sqlhndl : 0;
  // The range is tested on the double first, since converting an out-of-range double to int is
  // undefined.
  if (h < 1 || h > 2147483647.0 || !xb::odbc::connection(int(h))) {
    popis_chyby = "nemám spojenie na SQL server (oapp.sqlhndl) ...";
    return false;
  }
  if (fetchAsNeeded) {
    int own = xb::odbc::connectLike(int(h));
    if (own < 1) {
      popis_chyby = "neviem otvoriť vlastné spojenie na SQL server ...";
      return false;
    }
    // `own_` marks a connection this object must close; the shared handle of `oapp` is not stored
    // there.
    own_ = own;
    dataSource = own;
  } else {
    dataSource = int(h);
    // On the shared connection the descriptor's fetch size is overridden.
    fetchSize = -1;
  }
  if (!d_.initSelectCmd.empty()) selectCmd = d_.initSelectCmd;
  if (!d_.initUpdateNameList.empty()) updateNameList = d_.initUpdateNameList;
  if (!d_.initUpdatableFieldList.empty()) updatableFieldList = d_.initUpdatableFieldList;
  // Set last, so that AutoOpen runs the creation again after a failed one.
  initialized_ = true;
  return true;
}

bool DescriptorAdapter::AutoOpen() {
  if (!initialized_ && !Init()) return false;
  return cursorFill();
}

void DescriptorAdapter::afterCursorClose(const std::string&, bool) {
  if (fetchAsNeeded && own_ > 0) {
    xb::odbc::disconnect(own_);
    // Zeroing the handle keeps the destructor from disconnecting it a second time.
    own_ = 0;
  }
  selectCmd = "close ";
}

}  // namespace trav
