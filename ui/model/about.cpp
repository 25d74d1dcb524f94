/*
 * Fills a dialog with facts about the running application. The constructor lays out the controls
 * and keeps the caller's arguments; Init turns those, or else the module list and a version file,
 * into captions. One key=value reader serves both the module's version and the runtime line. Init
 * remembers the menu bar's state before disabling the bar and Unload puts it back, so the two
 * belong together.
 */
#include "ui/model/about.h"

#include <fstream>
#include <map>

#include "frame/definitions.h"
#include "ui/model/filter.h"
#include "ui/model/menu.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/os/sysinfo.h"
#include "xbase/text/strings.h"
#include "xbase/vars/vars.h"

namespace ui {

using xb::Value;

namespace {

// Holding the text in a function-local static means it is built on first use. An empty text stands
// for "no override".
std::string& runtimeFileOverride() {
  static std::string f;
  return f;
}

// Existence is tested by opening for reading, so a file that exists but cannot be read counts as
// missing.
bool fileExists(const std::string& name) {
  std::ifstream in(xb::os::resolve(name));
  return bool(in);
}

}  // namespace

// The split is at the first '=', so "Version = 3.7=b" gives the key "version" and the value
// "3.7=b". Lines without '=' are skipped, a repeated key keeps its last value, and a file that
// does not open gives an empty map.
std::map<std::string, std::string> versionFile(const std::string& path) {
  std::ifstream in(xb::os::resolve(path));
  std::map<std::string, std::string> out;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    out[xb::lower(xb::alltrim(line.substr(0, eq)))] = xb::alltrim(line.substr(eq + 1));
  }
  return out;
}

std::pair<std::string, std::string> programVersion(const std::string& programPath) {
  // The suffix follows the full name, extension included: "main.exe" reads "main.exe.version".
  // Indexing the map yields an empty text for a missing key.
  auto v = versionFile(programPath + ".version");
  return {v["version"], v["comments"]};
}

std::string runtimeVersionFile() {
  return runtimeFileOverride().empty() ? xb::os::programPath() + ".version" : runtimeFileOverride();
}

// An empty path brings back the default beside the running program.
void setRuntimeVersionFile(const std::string& path) { runtimeFileOverride() = path; }

std::string runtimeText() {
  auto v = versionFile(runtimeVersionFile());
  const std::string product = v["product"];
  if (product.empty()) return "neznáme (chýba súbor verzie programu)";
  // Major and minor number only.
  std::string version = v["version"];
  // "3.7.12" has its second dot at index 3 and is cut to "3.7"; "3.7" has no second dot and stays
  // whole.
  if (size_t dot = version.find('.'); dot != std::string::npos)
    if (size_t second = version.find('.', dot + 1); second != std::string::npos) version = version.substr(0, second);
  return version.empty() ? product : product + " " + version;
}

about::about(const std::vector<Value>& args)
    : lblprogram(add<Label>("lblprogram")),
      lblverzia(add<Label>("lblverzia")),
      lbldatum(add<Label>("lbldatum")),
      lblcast(add<Label>("lblcast")),
      lblprostredie(add<Label>("lblprostredie")),
      imgobrazok(add<Image>("imgobrazok")),
      lbllokalita(add<Label>("lbllokalita")),
      lbllink(add<Label>("lbllink")),
      cmdkoniec(add<CommandButton>("cmdkoniec")),
      args_(args) {
  Caption = "O aplikácii";
  WindowType = 1;
  AutoCenter = true;
  BorderStyle = 2;
  Width = 420, Height = 250;
  imgobrazok.Left = 8, imgobrazok.Top = 8, imgobrazok.Width = 120, imgobrazok.Height = 180;
  imgobrazok.Stretch = 2;
  int y = 12;
  // Seven rows, 26 apart: the tops run from 12 to 168.
  for (Label* l : {&lblprogram, &lblverzia, &lbldatum, &lblcast, &lblprostredie, &lbllokalita, &lbllink}) {
    l->Left = 140, l->Top = y, l->Width = 270;
    y += 26;
  }
  lbllokalita.Caption = "Navštívte našu lokalitu";
  lbllink.ForeColor = rgb(0, 0, 255);
  cmdkoniec.Caption = "Koniec";
  cmdkoniec.Cancel = true;
  cmdkoniec.Left = 330, cmdkoniec.Top = 214;
  cmdkoniec.onClick = [this](Control&) { Release(); };
}

bool about::Init() {
  // The application waits for the box: its menu bar with it.
  barWasEnabled_ = menus().barEnabled();
  menus().setBarEnabled(false);
  // Gives null for an argument that is absent or not text, so the defaults from the class stay. An
  // empty text still counts as given.
  auto text = [&](size_t i) -> const Value* {
    return args_.size() > i && args_[i].isText() ? &args_[i] : nullptr;
  };
  cprogram = text(3) ? text(3)->str() : "QVARO 3.7";
  if (text(1)) cverzia = text(1)->str();
  if (text(2)) cdatumkomp = text(2)->str();
  if (text(0)) {
    ccastprogramu = text(0)->str();
  } else {
    auto& s = xb::session();
    xb::SelectGuard keep;
    xb::Cursor* list = s.cursor("e_zozapl");
    bool found = false;
    // A list that is already open is taken at its current row, without comparing the letter.
    // Otherwise the list is opened and searched, and the loop leaves it standing on the matching
    // row.
    if (list) {
      found = !list->eof();
    } else if (xb::Variable* app = xb::vars().find("oapp");
               app && !app->isArray() && app->value.kind() == xb::Kind::Object && app->value.obj() &&
               app->value.obj()->hasProperty("ctypapl", 'C')) {
      std::string letter = xb::upper(xb::alltrim(app->value.obj()->get("ctypapl").str()));
      if (trav::qvtabini("e_zozapl") && (list = s.cursor("e_zozapl")))
        for (list->goTop(); !list->eof(); list->skip(1))
          if (xb::upper(xb::alltrim(list->get("oznacenie").str())) == letter) {
            found = true;
            break;
          }
    }
    if (found) {
      ccastprogramu = xb::alltrim(list->get("popis").str());
      if (list->hasField("obrazok")) {
        std::string pic = xb::alltrim(list->get("obrazok").str());
        // The default picture stays unless the named file can be opened.
        if (!pic.empty() && fileExists(pic)) cobrazok = pic;
      }
      std::string start = list->hasField("stprogram") ? xb::alltrim(list->get("stprogram").str()) : std::string();
      std::string folder = xb::alltrim(xb::setting<std::string>("e_cesta", ""));
      // An empty folder gets no separator, so the start program's name is then used as it stands.
      if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
      if (!start.empty() && fileExists(folder + start)) {
        auto [version, comments] = programVersion(folder + start);
        // Texts from the version file replace earlier ones, including a version or date passed as
        // an argument; an empty entry leaves them alone.
        if (!version.empty()) cverzia = version;
        if (!comments.empty()) cdatumkomp = comments;
      }
    }
  }
  lblprogram.Caption = cprogram;
  lblverzia.Caption = "Verzia programu     :  " + cverzia;
  lbldatum.Caption = "Dátum kompilácie  :  " + cdatumkomp;
  lblcast.Caption = "Časť programu       :  " + ccastprogramu;
  lblprostredie.Caption = "Prostredie :  " + runtimeText();
  imgobrazok.Picture = cobrazok;
  lbllink.Caption = xb::alltrim(xb::setting<std::string>("e_webstranka", ""));
  // Without a configured web page both the link and its heading are hidden.
  lbllink.Visible = lbllokalita.Visible = !lbllink.Caption.empty();
  return Form::Init();
}

Value about::Unload() {
  // Restores the saved state rather than simply enabling, so a bar that was already disabled stays
  // disabled.
  menus().setBarEnabled(barWasEnabled_);
  setPublicVar("lcijeform", Value::logical(false));
  return Form::Unload();
}

XB_DEFINE_CLASS(about, Form, b) {
  b.prop("cprogram", &about::cprogram);
  b.prop("ccastprogramu", &about::ccastprogramu);
  b.prop("cverzia", &about::cverzia);
  b.prop("cdatumkomp", &about::cdatumkomp);
  // The application object shows the box by this name: modal, until closed.
  b.method("show", [](about& a, std::vector<Value>&) { return a.ShowModal(); });
}

}  // namespace ui
