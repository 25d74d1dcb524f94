#include "ui/model/smallctl.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "frame/dataexcel.h"
#include "ui/model/form.h"
#include "xbase/os/files.h"
#include "xbase/os/process.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace ui {

using xb::Value;

namespace {

struct Seams {
  ShellRunner shell;
  DocumentOpener document;
  ColorChooser color;
};
Seams& seams() { return xb::rt().ext<Seams>(); }

bool isProgram(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string up = xb::upper(path);
  return (st.st_mode & S_IXUSR) || (up.size() > 4 && up.substr(up.size() - 4) == ".EXE");
}

int defaultShell(const ShellRequest& r) {
  std::string folder = r.folder.empty() ? xb::os::defaultFolder() : xb::os::resolve(r.folder);
  std::string file = r.file;
  std::string path = file.find("://") != std::string::npos ? file : xb::os::resolve(file);
  if (xb::upper(r.operation) == "OPEN" && isProgram(path)) return trav::launchDesktop({path}, folder);
  if (seams().document) return seams().document(path) ? 42 : 2;
  std::string why;
  if (xb::os::openDocument(path, &why)) return 42;
  xb::logMessage("rundoc: " + why);
  return 2;  // the shell's "file not found"
}

// The drive kind the mount table gives the folder's file system; nullopt
// when the table does not tell one of the kinds offered.
std::optional<xb::os::DriveType> mountedKind(const std::string& folder) {
  std::ifstream in("/proc/self/mounts");
  std::string line, best, bestType;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string dev, point, type;
    f >> dev >> point >> type;
    if (folder.rfind(point, 0) == 0 && point.size() >= best.size()) best = point, bestType = type;
  }
  for (const char* net : {"nfs", "nfs4", "cifs", "smbfs", "smb3", "fuse.sshfs"})
    if (bestType == net) return xb::os::DriveType::Network;
  if (bestType == "iso9660" || bestType == "udf") return xb::os::DriveType::CdRom;
  return std::nullopt;
}

}  // namespace

void setShellRunner(ShellRunner r) { seams().shell = std::move(r); }
int runShell(const ShellRequest& r) { return seams().shell ? seams().shell(r) : defaultShell(r); }
void setColorChooser(ColorChooser c) { seams().color = std::move(c); }
std::optional<int> chooseColor(int current) {
  if (!seams().color) return std::nullopt;
  return seams().color(current);
}
void setDocumentOpener(DocumentOpener o) { seams().document = std::move(o); }

// ---- shellexecute ----

Value shellexecute::rundoc(const std::string& file, const std::string& folder, const Value& operation) {
  if (xb::alltrim(file).empty()) return Value::logical(false);
  cfilename = file;
  ShellRequest r;
  r.file = xb::alltrim(file);
  r.folder = xb::alltrim(folder);
  r.operation = operation.isText() && !xb::alltrim(operation.str()).empty() ? xb::alltrim(operation.str()) : "Open";
  if (r.folder.empty()) r.folder = xb::os::defaultFolder();
  return Value::number(runShell(r));
}

XB_DEFINE_CLASS(shellexecute, xb::Object, b) {
  b.prop("cfilename", &shellexecute::cfilename);
  b.method("rundoc", [](shellexecute& s, std::vector<Value>& a) {
    auto text = [&](size_t i) { return a.size() > i && a[i].isText() ? a[i].str() : std::string(); };
    return s.rundoc(text(0), text(1), a.size() > 2 ? a[2] : Value());
  });
}

// ---- drive ----

drive::drive() : Oleimgcombo(add<ImageComboItems>("Oleimgcombo")) {
  Width = 180, Height = 24;
  Oleimgcombo.onChoose = [this](int i) { setVdrive(Oleimgcombo.items[size_t(i - 1)].key); };
}

bool drive::Init() {
  if (!Container::Init()) return false;
  if (xb::alltrim(defadrive).empty()) defadrive = std::string(1, xb::os::fileContext().currentDrive);
  setVdrive(defadrive);
  naplnobsah();
  Oleimgcombo.Width = Width;
  return true;
}

void drive::naplnobsah() {
  Oleimgcombo.items.clear();
  Oleimgcombo.selected = 0;
  int select = 0;
  std::string want = xb::upper(xb::alltrim(defadrive));
  for (const xb::os::Drive& d : xb::os::drives()) {
    xb::os::DriveType kind = mountedKind(d.folder).value_or(d.type);
    ImageComboItem it;
    it.key = std::string(1, d.letter);
    bool offer = false;
    switch (kind) {
      case xb::os::DriveType::Removable:
        offer = lcidisketa, it.image = "drvfl", it.text = it.key + ":  disketa";
        break;
      case xb::os::DriveType::Fixed:
        offer = llokaldisk && !llendisketa, it.image = "drive", it.text = it.key + ":  lokálny disk";
        break;
      case xb::os::DriveType::Network:
        offer = lsietdisk && !llendisketa, it.image = "drvnet", it.text = it.key + ":  sieťový disk";
        break;
      case xb::os::DriveType::CdRom:
        offer = lcicdrom && !llendisketa, it.image = "drvcd", it.text = it.key + ":  CD ROM";
        break;
    }
    if (offer) Oleimgcombo.items.push_back(it);
    if (it.key == want) select = int(Oleimgcombo.items.size());
  }
  if (lftp) {
    Oleimgcombo.items.push_back({"FTP (Internet)", "FTP", "", "ftpin", 0});
    if (want == "FTP") select = int(Oleimgcombo.items.size());
  }
  if (select < 1 || select > int(Oleimgcombo.items.size())) select = Oleimgcombo.items.empty() ? 0 : 1;
  Oleimgcombo.selected = select;
  Oleimgcombo.notify("items");
}

void drive::setVdrive(const std::string& v) {
  vdrive = v;
  zmenahodnoty();
}

XB_DEFINE_CLASS(drive, Container, b) {
  b.prop("defadrive", &drive::defadrive);
  b.prop(
      "vdrive", [](const drive& d) { return Value::character(d.vdrive); },
      [](drive& d, const Value& v) { d.setVdrive(v.isText() ? v.str() : std::string()); });
  b.prop("lcidisketa", &drive::lcidisketa);
  b.prop("llokaldisk", &drive::llokaldisk);
  b.prop("lsietdisk", &drive::lsietdisk);
  b.prop("lcicdrom", &drive::lcicdrom);
  b.prop("llendisketa", &drive::llendisketa);
  b.prop("lftp", &drive::lftp);
  b.method("naplnobsah", [](drive& d, std::vector<Value>&) {
    d.naplnobsah();
    return Value::logical(true);
  });
}

// ---- grdfarozn ----

grdfarozn::grdfarozn()
    : Chkozn(add<chkcheckbox>("Chkozn")), Shcolor(add<Shape>("Shcolor")), Cmdvyber(add<cmdvyber>("Cmdvyber")) {
  Width = 260, Height = 24;
  Chkozn.Left = 0, Chkozn.Top = 4, Chkozn.Width = 180;
  Shcolor.Left = 184, Shcolor.Top = 2, Shcolor.Width = 40, Shcolor.Height = 20;
  Shcolor.FillStyle = 0;
  Cmdvyber.Left = 228, Cmdvyber.Top = 0;
  Chkozn.onInteractiveChange = [this](Control&) { Cmdvyber.Enabled = Chkozn.checked(); };
  Cmdvyber.onClick = [this](Control&) {
    if (!seams().color) return;
    if (auto c = seams().color(coznfarba1)) setColor(*c);
  };
}

// The host's value of that name: a property of the form, else a variable.
std::string grdfarozn::source(const std::string& name) const {
  Form* f = const_cast<grdfarozn*>(this)->form();
  return f && f->hasProperty(name) ? "thisform." + name : "m." + name;
}

bool grdfarozn::Init() {
  if (!Container::Init()) return false;
  std::string n = Name.empty() ? std::string() : Name.substr(Name.size() - 1);
  Form* f = form();
  Value caption;
  if (readControlSource(f, source("_coznt" + n), caption) && caption.isText()) Chkozn.Caption = caption.str();
  Chkozn.ControlSource = source("loznzaznam" + n);
  Chkozn.Value = Value::logical(false);
  Chkozn.Refresh();
  Value color;
  if (readControlSource(f, source("coznfarba" + n), color) && color.isNumeric()) {
    coznfarba1 = int(color.toDouble());
    Shcolor.FillColor = coznfarba1;
  }
  Cmdvyber.Enabled = Chkozn.checked();
  return true;
}

void grdfarozn::setColor(int color) {
  coznfarba1 = color;
  Shcolor.FillColor = color;
  std::string n = Name.empty() ? std::string() : Name.substr(Name.size() - 1);
  writeControlSource(form(), source("coznfarba" + n), Value::number(color));
  Shcolor.notify("FillColor");
}

XB_DEFINE_CLASS(grdfarozn, Container, b) {
  b.prop(
      "coznfarba1", [](const grdfarozn& g) { return Value::number(g.coznfarba1); },
      [](grdfarozn& g, const Value& v) { g.setColor(v.isNumeric() ? int(v.toDouble()) : 0); });
}

}  // namespace ui
