#include "statements/frm_fdf.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "frame/routines.h"
#include "frame/startapp.h"
#include "statements/local_layers.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/os/hash.h"
#include "xbase/text/encoding.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav::statements {

using xb::Value;

namespace {

const char* const kTitle = "Export daňových priznaní";
const char* const kDitecTitle = "Podpora FSSR";

// Installation settings of the e-filing hand-over, with their defaults.
const char* const kLauncherSetting = "e_dlauncher2";
const char* const kLauncherDefault = "C:\\Program Files (x86)\\Ditec\\DLauncher2\\dLauncher2.exe";
const char* const kBrowsersSetting = "e_edane_prehliadace";
const char* const kBrowsersDefault =
    "c:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe;"
    "c:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe;"
    "c:\\Program Files\\Internet Explorer\\iexplore.exe";
const char* const kWinAppSetting = "e_edane_win";
const char* const kWinAppDefault = "https://edane.example.sk/win/prod/install/DRSR.Win.DP.DRKlient.application";
const char* const kJavaAppSetting = "e_edane_java";
const char* const kJavaAppDefault = "ditec-dlauncher2s://edane.example.sk/java/prod/install/eDane.jnlp";
const char* const kInstallerSetting = "e_dlauncher_url";
const char* const kInstallerDefault = "https://portal.example.sk/static/kep/apps/DLauncher2.x86.en-us.msi";
const char* const kInstallerSumSetting = "e_dlauncher_sha256";
const char* const kInstallerFile = "DLauncher2.x86.sk-sk.msi";

std::string setting(const char* name, const char* def) { return xb::alltrim(xb::setting<std::string>(name, def)); }

std::string textOf(const Value& v) { return v.isText() ? xb::alltrim(v.str()) : std::string(); }

std::string fieldText(const xb::Cursor& c, const char* name) {
  return c.hasField(name) && !c.eof() ? textOf(c.get(name)) : std::string();
}

bool contains(const std::string& s, const std::string& what) { return s.find(what) != std::string::npos; }

std::string replaced(std::string s, const std::string& from, const std::string& to) {
  const auto p = s.find(from);
  if (p != std::string::npos) s.replace(p, from.size(), to);
  return s;
}

// A name from data that may stand for a routine or a form: letters, digits
// and "_" only.
bool plainName(const std::string& n) {
  return !n.empty() &&
         std::all_of(n.begin(), n.end(), [](unsigned char ch) { return std::isalnum(ch) || ch == '_' || ch >= 0x80; });
}

// Runs the known routine `name`; a name that is not one is refused with a message.
bool runKnown(const std::string& name, std::vector<Value> args, Value* out = nullptr) {
  if (!plainName(name) || !xb::routineRegistered(name)) {
    xb::messageBox("Neznámy program '" + name + "'", xb::mb::IconStop, kTitle);
    return false;
  }
  try {
    Value v = xb::callRoutine(name, std::move(args));
    if (out) *out = std::move(v);
    return true;
  } catch (const xb::Error& e) {
    xb::messageBox(e.what(), xb::mb::IconStop, kTitle);
    return false;
  }
}

bool openKnownForm(const std::string& name, const std::vector<Value>& args) {
  if (!plainName(name) || !xb::classRegistered(name)) {
    xb::messageBox("Neznámy formulár '" + name + "'", xb::mb::IconStop, kTitle);
    return false;
  }
  ui::openNamedForm(name, args);
  return true;
}

void makeFolder(const std::string& dir) {
  if (dir.empty()) return;
  std::error_code ec;
  try {
    std::filesystem::create_directories(xb::os::resolve(dir), ec);
  } catch (const xb::Error&) {
  }
}

// A name of the installation (a Windows path) as a file of this machine; ""
// when it stands for nothing here.
std::string localFile(const std::string& name) {
  try {
    const std::string p = xb::os::resolve(name);
    return std::filesystem::is_regular_file(p) ? p : std::string();
  } catch (const xb::Error&) {
    return {};
  }
}

// A converter job, or a message when the desktop installed none.
std::unique_ptr<PdfJob> newPdfJob() {
  std::unique_ptr<PdfJob> job = layers().pdfJob ? layers().pdfJob() : nullptr;
  if (!job) xb::messageBox("Tlač do PDF nie je k dispozícii", xb::mb::IconStop, kTitle);
  return job;
}

void closeIfUsed(const std::string& alias) {
  try {
    if (!alias.empty() && xb::session().used(alias)) xb::session().closeAlias(alias);
  } catch (const xb::Error&) {
  }
}

int currentOption(const ui::OptionGroup& g) { return int(g.Value.toDouble()); }

std::string currentFolder() { return xb::os::addBs(xb::os::defaultFolder()); }
std::string pdfFolder() { return xb::os::tempFolder() + "QVARO_PDF"; }

}  // namespace

frm_fdf::frm_fdf(const Value& vzor, const Value& obd)
    : Cbovykaz(add<ui::cbocombobox>("Cbovykaz")),
      Cbostrany(add<ui::cbocombobox>("Cbostrany")),
      Cmdedit(add<ui::cmdcommandbutton>("Cmdedit")),
      Opgco(add<ui::opgpanel>("Opgco")),
      Lbllabel1(add<ui::lbllabel>("Lbllabel1")),
      Txtdir(add<ui::txttextbox>("Txtdir")),
      Cmddir(add<ui::cmdcommandbutton>("Cmddir")),
      Lbllabel3(add<ui::lbllabel>("Lbllabel3")),
      Txtsubor(add<ui::txttextbox>("Txtsubor")),
      Cmdtlac(add<ui::cmdcommandbutton>("Cmdtlac")),
      Exp_fdf(std::make_shared<export_fdf>()) {
  if (vzor.isText()) cvzor = vzor.str();
  // the period as passed goes to `gcobd` in Init; the text is kept here
  if (obd.isText()) cobd = obd.str();
  Caption = "Export výkazov";
  Width = 470, Height = 330;
  lteplomer = false;
  Exp_fdf->lfdfvzortable = true;

  Lbl1.Caption = "Export FS SR ";
  Lbl1.Top = 8;
  Lbl2.Caption = "vygeneruje údaje do originálnych PDF vzorov";
  Lbl2.Top = 30;
  Lbl3.Caption = "a spustí aplikáciu Acrobat Reader";
  Lbl3.Top = 50;
  Lbl4.Caption = "Formát";
  Lbl4.Left = 10, Lbl4.Top = 76, Lbl4.Width = 100;

  Cbovykaz.Left = 10, Cbovykaz.Top = 100, Cbovykaz.Width = 330;
  Cbovykaz.ColumnCount = 2, Cbovykaz.BoundColumn = 2;
  Cbovykaz.onInteractiveChange = [this](ui::Control&) { zmenavzoru(); };
  Cbostrany.Left = 350, Cbostrany.Top = 100, Cbostrany.Width = 110;
  Cbostrany.ColumnCount = 2, Cbostrany.BoundColumn = 2;
  Cbostrany.Visible = false;
  Cmdedit.Caption = "Upraviť";
  Cmdedit.Left = 350, Cmdedit.Top = 128, Cmdedit.Width = 110;
  Cmdedit.Visible = false;
  Cmdedit.onClick = [this](ui::Control&) { upravstranu(); };

  Opgco.Left = 120, Opgco.Top = 70, Opgco.Width = 300, Opgco.Height = 26;
  Opgco.setButtonCount(3);
  const char* captions[] = {"PDF", "XML", "eDane"};
  const char* tips[] = {"Vygeneruje údaje do originálneho PDF formulára ",
                        "Export do XML formátu pre import do systémov DR SR",
                        "Spustenie daňového priznania v aplikácii eDane "};
  for (int i = 1; i <= 3; ++i) {
    ui::OptionButton* b = Opgco.button(i);
    b->Caption = captions[i - 1];
    b->ToolTipText = tips[i - 1];
    b->Left = 5 + (i - 1) * 95, b->Top = 4;
    b->Enabled = i == kPdf;
  }
  Opgco.Value = Value::number(kPdf);
  Opgco.onClick = [this](ui::Control&) { zmenavolby(); };

  Lbllabel1.Caption = "Zvoľte adresár, do ktorého chcete vytvoriť súbor";
  Lbllabel1.Left = 10, Lbllabel1.Top = 160, Lbllabel1.Width = 400;
  Txtdir.Left = 10, Txtdir.Top = 180, Txtdir.Width = 415;
  Txtdir.ControlSource = "thisform.cdirexp";
  Txtdir.Enabled = false;
  Cmddir.Caption = "...";
  Cmddir.Left = 430, Cmddir.Top = 180, Cmddir.Width = 30;
  Cmddir.onClick = [this](ui::Control&) { vyberadresar(); };
  Lbllabel3.Caption = "Meno cieľového súboru s údajmi";
  Lbllabel3.Left = 10, Lbllabel3.Top = 212, Lbllabel3.Width = 400;
  Txtsubor.Left = 10, Txtsubor.Top = 232, Txtsubor.Width = 450;

  Cmdvypocet.Caption = "Export PDF";
  Cmdvypocet.Picture = "pdf_online.bmp";
  Cmdvypocet.Left = 250, Cmdvypocet.Top = 285, Cmdvypocet.Width = 100;
  Cmdstorno.Left = 360, Cmdstorno.Top = 285, Cmdstorno.Width = 100;
  Cmdtlac.Caption = "";
  Cmdtlac.Picture = "printwm.bmp";
  Cmdtlac.Left = 10, Cmdtlac.Top = 285, Cmdtlac.Width = 40;
  Cmdtlac.Visible = false;
  Cmdtlac.onClick = [this](ui::Control&) { do_tlac(); };
}

bool frm_fdf::packageFound(const std::string& name) const { return xb::os::findFile(name, "app").has_value(); }

bool frm_fdf::Load() {
  closeIfUsed("fdf_vzory");
  const auto app = oapp();
  const std::string letter = app ? xb::upper(xb::alltrim(app->ctypapl)) : std::string();
  std::string package;
  if (letter == "M") package = "txformsm";
  if (letter == "U") package = "txformsu";
  if (package.empty()) return true;
  if (!packageFound(package)) package = "txforms";
  if (!packageFound(package)) {
    xb::messageBox("Chýba súbor s predlohami daňových priznaní ('TXFORMS.APP')", xb::mb::IconStop, kTitle);
    lukonc = true;
    return false;
  }
  if (!runKnown(package, {Value::character("FDF_VZORY")})) {
    lukonc = true;
    return false;
  }
  return true;
}

bool frm_fdf::Init() {
  xb::rt().set.point = '.';
  if (!frm_vypocet::Init()) return false;

  using xb::dbf::field;
  auto& s = xb::session();
  const int sel = s.selected();
  closeIfUsed("_fdf_vzory");
  xb::Cursor& list = s.createCursor(
      "_fdf_vzory", {field("nazov", 'C', 70), field("kategoria", 'C', 6), field("vzor", 'C', 30),
                     field("prgstru", 'C', 15), field("strany", 'N', 2), field("lciupper", 'L', 1),
                     field("calias", 'C', 12), field("npocalias", 'N', 2), field("cstrany", 'C', 6),
                     field("czozstran", 'C', 20), field("poznamka", 'C', 10), field("creports", 'C', 3),
                     field("xmlprg", 'C', 14), field("edane", 'C', 14), field("edanej", 'C', 14)});
  s.select(sel);
  if (xb::Cursor* vz = s.cursor("fdf_vzory")) {
    const std::string kat = xb::alltrim(cvzor);
    for (vz->goTop(); !vz->eof(); vz->skip(1)) {
      if (fieldText(*vz, "kategoria") != kat) continue;
      std::vector<std::pair<int, Value>> values;
      for (int i = 0; i < list.fieldCount(); ++i) {
        const std::string& n = list.fields()[size_t(i)].name;
        if (vz->hasField(n)) values.emplace_back(i, vz->get(n));
      }
      list.append(values);
    }
  }
  if (list.reccount() == 0) {
    xb::messageBox("Chýba predloha daňových priznaní alebo je nesprávna.\r\nSkúste zaktualizovať aplikáciu !",
                   xb::mb::IconStop, kTitle);
    Cmdvypocet.Enabled = false;
    return false;
  }
  bool xml = false, edane = false, xmlOnly = false;
  for (list.goTop(); !list.eof(); list.skip(1)) {
    const bool hasXml = !fieldText(list, "xmlprg").empty();
    xml = xml || hasXml;
    edane = edane || (hasXml && !fieldText(list, "edane").empty());
    const std::string v = fieldText(list, "vzor");
    xmlOnly = xmlOnly || (!v.empty() && contains(v, "_xml"));
  }
  Opgco.button(kXml)->Enabled = xml;
  Opgco.button(kEdane)->Enabled = edane;
  if (xmlOnly) {
    Opgco.button(kPdf)->Enabled = false;
    Opgco.Value = Value::number(kXml);
  }

  xb::vars().declarePublic("gcobd").value = Value::character(cobd);
  cobd = xb::alltrim(cobd);
  cdirvzor = xb::os::addBs(setting("e_cesta", xb::os::defaultFolder().c_str())) + "DRSR_VZORY";
  makeFolder(pdfFolder());
  if (xb::alltrim(cdirexp).empty()) cdirexp = currentFolder() + "DU_TLACIVA";

  zmenavolby();
  Cbovykaz.Clear();
  int row = 0;
  for (list.goTop(); !list.eof(); list.skip(1)) {
    const std::string v = fieldText(list, "vzor");
    if (v.empty()) continue;
    Cbovykaz.AddItem(fieldText(list, "nazov"));
    Cbovykaz.AddListItem(v, ++row, 2);
  }
  Cbovykaz.setListIndex(row ? 1 : 0);
  zmenavzoru();
  if (lpdfreport) zmenavolby();

  Cmdtlac.Visible = !creports.empty();
  if (Cmdedit.Visible) Cmdvypocet.Enabled = false;
  if (contains(csubvzor, "_xml")) Opgco.button(kPdf)->Enabled = false;
  Txtdir.Enabled = false;
  return true;
}

std::string frm_fdf::navrhnimeno(const std::string& vzor, const std::string& obd) {
  return replaced(xb::alltrim(vzor), "-c.fdf", "_") + xb::alltrim(obd);
}

std::string frm_fdf::proposedName() const { return navrhnimeno(textOf(Cbovykaz.Value), cobd); }

void frm_fdf::nastavedane() {
  if (currentOption(Opgco) != kEdane) return;
  const bool win = !xb::alltrim(cedane).empty();
  Cmdvypocet.Caption = win ? "eDane/Win" : "eDane/Java";
  Lbl3.Caption = win ? "a spustí aplikáciu eDane/Win" : "a spustí aplikáciu eDane/Java";
}

void frm_fdf::zmenavzoru() {
  const std::string vzor = textOf(Cbovykaz.Value);
  xb::Cursor* vz = xb::session().cursor("fdf_vzory");
  if (currentOption(Opgco) == kPdf) {
    csubvzor = vzor;
    lpdfreport = contains(vzor, "_PRINT");
    const std::string print = replaced(vzor, "-c.fdf", "-print.pdf");
    const std::string base = Exp_fdf->lfdfvzortable ? std::string() : xb::os::addBs(cdirvzor);
    Exp_fdf->fdf_vzor = base + vzor;
    Exp_fdf->fdf_print = base + print;
    Exp_fdf->lupper = false;
    Txtsubor.Value = Value::character(proposedName());
    const std::string kat = xb::alltrim(cvzor);
    bool found = false;
    if (vz && !vzor.empty()) {
      for (vz->goTop(); !vz->eof(); vz->skip(1)) {
        if (fieldText(*vz, "vzor") != vzor) continue;
        if (!kat.empty() && fieldText(*vz, "kategoria").rfind(kat, 0) != 0) continue;
        found = true;
        break;
      }
    }
    if (found) {
      nstrany = vz->hasField("strany") ? int(vz->get("strany").toDouble()) : 0;
      czozstran = fieldText(*vz, "czozstran");
      ckateg = fieldText(*vz, "formular");
      if (ckateg.empty()) ckateg = fieldText(*vz, "kategoria");
      cprgtable = fieldText(*vz, "prgstru");
      Exp_fdf->transtable = fieldText(*vz, "transtable");
      const std::string alias = fieldText(*vz, "calias");
      if (!alias.empty()) {
        Exp_fdf->calias = alias;
        Exp_fdf->npoctables = vz->hasField("npocalias") ? vz->get("npocalias").toDouble() : 1;
        Exp_fdf->cspvytv = "A";
      } else {
        Exp_fdf->cspvytv = "O";
      }
      creports = fieldText(*vz, "creports");
      Exp_fdf->lupper = vz->hasField("lciupper") && vz->get("lciupper").kind() == xb::Kind::Logical && vz->get("lciupper").asBool();
      const bool xml = !fieldText(*vz, "xmlprg").empty();
      Opgco.button(kXml)->Enabled = xml;
      Opgco.button(kEdane)->Enabled = xml && (!fieldText(*vz, "edane").empty() || !fieldText(*vz, "edanej").empty());
      Opgco.button(kEdane)->Caption = "eDane";
    }
    if (Cbostrany.Visible) {
      const bool pages = nstrany > 0;
      if (pages) naplnstrany();
      Cbostrany.Enabled = pages;
      Cmdedit.Enabled = pages;
    }
  } else {
    bool found = false;
    if (vz) {
      for (vz->goTop(); !vz->eof(); vz->skip(1))
        if (fieldText(*vz, "vzor") == vzor && !fieldText(*vz, "xmlprg").empty()) {
          found = true;
          break;
        }
    }
    if (found) {
      cprgxml = fieldText(*vz, "xmlprg");
      cedane = fieldText(*vz, "edane");
      cedanej = fieldText(*vz, "edanej");
      csubvzor = fieldText(*vz, "vzor");
      Txtsubor.Value = Value::character(proposedName());
      Opgco.button(kPdf)->Enabled = !csubvzor.empty();
      Opgco.button(kEdane)->Enabled = !cedane.empty() || !cedanej.empty();
      nastavedane();
    } else {
      cprgxml.clear();
      cedane.clear();
      cedanej.clear();
    }
  }
  Cmdtlac.Visible = !creports.empty();
}

void frm_fdf::naplnstrany() {
  Cbostrany.Clear();
  int row = 0;
  if (!xb::alltrim(czozstran).empty()) {
    for (const std::string& part : xb::alines(czozstran, 0, {","})) {
      const std::string label = xb::alltrim(part);
      Cbostrany.AddItem("Strana " + label);
      Cbostrany.AddListItem(label, ++row, 2);
    }
  } else {
    for (int i = 1; i <= nstrany; ++i) {
      const std::string n = xb::padl(std::to_string(i), 2);
      Cbostrany.AddItem("Strana " + n);
      Cbostrany.AddListItem(n, ++row, 2);
    }
  }
  Cbostrany.setListIndex(row ? 1 : 0);
}

void frm_fdf::zmenavolby() {
  const int opt = currentOption(Opgco);
  if (opt == kPdf) {
    cdirexp = lpdfreport ? currentFolder() + "DU_TLACIVA" : pdfFolder();
    noznamkoniec = 1;
    coznamkoniec = "FDF súbor bol vytvorený...";
    Cmdvypocet.Caption = "Export PDF";
    Cmdvypocet.Picture = "pdf_online.bmp";
    Lbl2.Caption = "vygeneruje údaje do originálnych PDF vzorov";
    Lbl3.Caption = "a spustí aplikáciu Acrobat Reader";
  } else {
    cdirexp = currentFolder() + "DU_XML";
    coznamkoniec = "XML súbor bol vytvorený ('" + cxmlfile + "')";
    Lbl2.Caption = "vygeneruje údaje do XML formátu";
    if (opt == kEdane) {
      Cmdvypocet.Picture = "edane.bmp";
      noznamkoniec = 1;
    } else {
      Cmdvypocet.Caption = "Export XML";
      Cmdvypocet.Picture = "xmlfile.bmp";
      noznamkoniec = 2;
      Lbl3.Caption = "pre import do systémov FS";
    }
  }
  Cmddir.Enabled = true;
  refreshBound();
  zmenavzoru();
  if (opt == kEdane) {
    lexistditec = !localFile(setting(kLauncherSetting, kLauncherDefault)).empty();
    if (lexistditec && !xb::alltrim(cedanej).empty()) cedane.clear();
    nastavedane();
  }
}

std::string frm_fdf::folder() const { return xb::alltrim(cdirexp); }

std::string frm_fdf::subor(const std::string& ext) const {
  const std::string name = xb::os::forceExt(textOf(Txtsubor.Value), ext);
  const std::string dir = folder();
  return dir.empty() ? name : xb::os::addBs(dir) + name;
}

Value frm_fdf::akcia() {
  // the closing notice tells of a file made: a failed action shows none
  if (coznamkoniec.empty()) coznamkoniec = heldNotice_;
  heldNotice_.clear();
  Value r = vykonaj();
  if (!r.asBool()) std::swap(heldNotice_, coznamkoniec);
  return r;
}

Value frm_fdf::vykonaj() {
  makeFolder(folder());
  const int opt = currentOption(Opgco);
  if (opt == kPdf && lpdfreport) return Value::logical(reportbatchtopdf());
  if (opt == kPdf) {
    fdf_before();
    Exp_fdf->fdf_subor = subor("fdf");
    if (Exp_fdf->lfdfvzortable) {
      const std::string dir = folder();
      const std::string print = xb::os::justFname(Exp_fdf->fdf_print);
      Exp_fdf->fdf_print = dir.empty() ? print : xb::os::addBs(dir) + print;
    }
    // the writer's closing hook reaches this dialog as the active form
    auto& active = layers().activeForm;
    const auto keep = active;
    if (!active) active = [] { return xb::forms().active(); };
    const bool ok = Exp_fdf->fdf_vytvor();
    active = keep;
    return Value::logical(ok);
  }
  xb::WaitOptions w;
  w.nowait = true;
  xb::waitWindow("Generovanie XML súboru...", w);
  Value text = Value::character("");
  if (!xb::alltrim(cprgxml).empty() && !runKnown(xb::alltrim(cprgxml), {}, &text)) {
    xb::waitClear();
    return Value::logical(false);
  }
  const std::string xml = text.isText() ? text.str() : std::string();
  if (xml.empty()) {
    xb::waitClear();
    return Value::logical(false);
  }
  const std::string path = subor("xml");
  bool written = false;
  try {
    written = xb::os::replaceFile(xb::os::resolve(path), xml);
  } catch (const xb::Error&) {
  }
  if (!written) {
    xb::waitClear();
    xb::messageBox("Súbor " + path + " sa nepodarilo zapísať", xb::mb::IconStop, kTitle);
    return Value::logical(false);
  }
  cxmlfile = path;
  coznamkoniec = "XML súbor bol vytvorený ('" + path + "')";
  if (opt == kEdane) spustiedane();
  xb::waitClear();
  return Value::logical(true);
}

void frm_fdf::spustiedane() {
  if (!xb::alltrim(cedane).empty()) {
    // the path is one query value: no character of a folder name changes the address
    const std::string address =
        setting(kWinAppSetting, kWinAppDefault) + "?" + xb::alltrim(cedane) + "=" + xb::urlEncode(cxmlfile);
    for (const std::string& browser : xb::alines(setting(kBrowsersSetting, kBrowsersDefault), 0, {";"})) {
      const std::string exe = localFile(xb::alltrim(browser));
      if (!exe.empty() && startProgram({exe, address})) return;
    }
    xb::messageBox(
        "Problém so spustením programu Internet Explorer, ktorý je potrebný pre spustenie aplikácie eDane. "
        "Skontrolujte, či je v systéme Windows nainštalovaný alebo povolený.",
        xb::mb::IconStop, "Spustenie eDane");
    return;
  }
  if (!lexistditec) {
    const int answer = xb::messageBox(
        "V systéme nie sú nainštalované prostriedky, potrebné pre spustenie aplikácie eDANE/Java.\r\n"
        "Chcete ich teraz nainštalovať ?",
        xb::mb::YesNo | xb::mb::IconStop, kDitecTitle);
    if (answer == xb::mb::AnswerYes) instal_dsuite();
    return;
  }
  const std::string launcher = setting(kLauncherSetting, kLauncherDefault);
  const std::string address = setting(kJavaAppSetting, kJavaAppDefault);
  const std::string code = xb::alltrim(cedanej);
  xb::setClipboard(launcher + " " + address + " -- \"" + code + "\" \"" + cxmlfile + "\"");
  const std::string exe = localFile(launcher);
  if (exe.empty() || !startProgram({exe, address, "--", code, cxmlfile}))
    xb::messageBox(
        "Problém so spustením programu, ktorý je potrebný na zobrazenie aplikácie eDANE/Java.\r\n"
        "Export sa neuskutoční...",
        xb::mb::IconStop, kDitecTitle);
}

void frm_fdf::instal_dsuite() {
  const std::string dir = xb::os::addBs(setting("e_cesta", xb::os::defaultFolder().c_str())) + "UPDATE";
  const std::string file = xb::os::addBs(dir) + kInstallerFile;
  const std::string url = setting(kInstallerSetting, kInstallerDefault);
  if (!xb::os::fileExists(file)) {
    // downloaded code comes only over a checked connection
    if (xb::lower(url).rfind("https://", 0) != 0) {
      xb::messageBox("Inštalátor sa sťahuje len cez HTTPS, adresa '" + url + "' sa nepoužije.", xb::mb::IconStop,
                     kDitecTitle);
      return;
    }
    makeFolder(dir);
    if (!e_download(url, file)) return;
    if (!xb::os::fileExists(file)) return;
  }
  // and is opened only when it is the file the installation expects
  const std::string want = xb::lower(setting(kInstallerSumSetting, ""));
  const auto have = xb::os::sha256FileHex(xb::os::resolve(file));
  if (want.empty() || !have || xb::lower(*have) != want) {
    xb::messageBox("Inštalátor '" + file + "' nemá očakávaný kontrolný súčet (" + kInstallerSumSetting +
                       "), nespustí sa.",
                   xb::mb::IconStop, kDitecTitle);
    return;
  }
  shellexec(file);
}

bool frm_fdf::reportbatchtopdf() {
  // our report engine writes the PDF itself: no converter files are fetched
  const std::string tt = xb::alltrim(Exp_fdf->transtable);
  std::set<std::pair<int, int>> pairs;
  bool read = false;
  if (plainName(tt) && qvtabini(tt)) {
    if (xb::Cursor* c = xb::session().cursor(xb::lower(tt)); c && c->hasField("stranka") && c->hasField("table")) {
      const uint32_t keep = c->recno();
      for (c->goTop(); !c->eof(); c->skip(1))
        pairs.emplace(int(c->get("stranka").toDouble()), int(c->get("table").toDouble()));
      if (keep && keep <= c->reccount()) c->go(keep);
      read = true;
    }
  }
  if (!read) {
    xb::messageBox("chyba pri načítaní predlôh...");
    return false;
  }
  std::unique_ptr<PdfJob> job = newPdfJob();
  if (!job) return false;
  const std::string out = subor("pdf");
  const std::string alias = xb::alltrim(Exp_fdf->calias);
  if (job->open(out) == 0) {
    for (const auto& [page, table] : pairs) {
      const std::string source = alias + "_" + std::to_string(table);
      if (xb::session().used(source)) job->report(alias + "_" + std::to_string(page), source, false);
    }
    job->finish();
  }
  job.reset();
  Cmdvypocet.Enabled = false;
  // a run that wrote nothing opens nothing
  if (!xb::os::fileExists(out)) return false;
  shellexec(out);
  return true;
}

bool frm_fdf::reportbatchtoold() {
  std::unique_ptr<PdfJob> job = newPdfJob();
  if (!job) return false;
  const std::string out = subor("pdf");
  const std::string alias = xb::alltrim(Exp_fdf->calias);
  const std::string source = alias + "_1";
  if (job->open(out) == 0) {
    if (xb::Cursor* c = xb::session().cursor(source))
      for (c->goTop(); !c->eof(); c->skip(1))
        for (int page = 1; page <= nstrany; ++page) job->report(alias + "_" + std::to_string(page), source, true);
    job->finish();
  }
  job.reset();
  closeIfUsed(source);
  if (!xb::os::fileExists(out)) return false;
  shellexec(out);
  return true;
}

void frm_fdf::upravstranu() {
  const std::string alias = xb::alltrim(Exp_fdf->calias);
  const std::string prg = xb::alltrim(cprgtable);
  if (!alias.empty() && !xb::session().used(alias) && !prg.empty())
    runKnown(prg, {Value::logical(true)});
  if (!prg.empty()) runKnown(prg, {Value::character("DAT")});
  const std::string code = replaced(xb::alltrim(ckateg), "DPF19B", "DPF18B");
  const auto app = oapp();
  const std::string letter = app ? xb::alltrim(app->ctypapl) : std::string();
  std::vector<Value> args = {Value::number(Height - 5)};
  if (!prg.empty()) args.push_back(Value::character(prg));
  openKnownForm(letter + "_" + code + "_" + textOf(Cbostrany.Value), args);
  Cmdvypocet.Enabled = true;
}

void frm_fdf::do_tlac() {
  openKnownForm(xb::alltrim(cmenoformrepo), {Value::character(creports), Value::character(crepodaba)});
}

void frm_fdf::vyberadresar() {
  cdirexp = layers().folderDialog
                ? layers().folderDialog(cdirexp, "Vyberte adresár, do ktorého chcete vytvoriť export", "Výber adresára")
                : std::string();
  refreshBound();
}

void frm_fdf::Destroy() {
  for (const std::string& a : {std::string("fdf_vzory"), std::string("fdf_code"), std::string("txforms"),
                               std::string("_fdf_vzory"), xb::alltrim(Exp_fdf->calias)})
    closeIfUsed(a);
  if (xb::upper(setting("e_desbod", "")) == "C") xb::rt().set.point = ',';
  frm_vypocet::Destroy();
}

XB_DEFINE_CLASS(frm_fdf, ui::frm_vypocet, b) {
  b.prop("cvzor", &frm_fdf::cvzor)
      .prop("cobd", &frm_fdf::cobd)
      .prop("cdirexp", &frm_fdf::cdirexp)
      .prop("cdirvzor", &frm_fdf::cdirvzor)
      .prop("csubvzor", &frm_fdf::csubvzor)
      .prop("nstrany", &frm_fdf::nstrany)
      .prop("czozstran", &frm_fdf::czozstran)
      .prop("ckateg", &frm_fdf::ckateg)
      .prop("cprgtable", &frm_fdf::cprgtable)
      .prop("creports", &frm_fdf::creports)
      .prop("cmenoformrepo", &frm_fdf::cmenoformrepo)
      .prop("crepodaba", &frm_fdf::crepodaba)
      .prop("cprgxml", &frm_fdf::cprgxml)
      .prop("cedane", &frm_fdf::cedane)
      .prop("cedanej", &frm_fdf::cedanej)
      .prop("cxmlfile", &frm_fdf::cxmlfile)
      .prop("lpdfreport", &frm_fdf::lpdfreport)
      .prop("lexistditec", &frm_fdf::lexistditec)
      .prop("lukonc", &frm_fdf::lukonc);
  b.method("fdf_before", [](frm_fdf& f, std::vector<Value>&) {
    f.fdf_before();
    return Value::logical(true);
  });
  b.method("fdf_after", [](frm_fdf& f, std::vector<Value>&) {
    f.fdf_after();
    return Value::logical(true);
  });
}

void registerFrmFdf() {
  registerFdfClasses();
  xb::registerClass<frm_fdf>("frm_fdf");
}

}  // namespace trav::statements
