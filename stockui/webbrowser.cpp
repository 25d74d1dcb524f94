/*
 * Keeps an HTML text, its temporary .htm copy and the address shown by the view in step. The
 * constructor creates the file. The insert and clear buttons and a non-empty result of the editor
 * all end in cpopis_assign, which rewrites the file, chooses the address and notifies the view
 * through a counter. The file is unlinked in Destroy and again in the destructor.
 */
#include "stockui/webbrowser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "ui/model/registry.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

// An eight-character name for a file of its own in the temporary folder,
// created here so that nobody else holds it (0600).
std::string makeOwnFile() {
  std::string folder = xb::os::tempFolder();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  // The shortened name may already be taken. O_EXCL then makes open fail and the next turn tries
  // another name. After 20 failures the path is empty, and cpopis_assign then shows "blank".
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::string u = xb::uniqueName();
    std::string name = u.size() > 8 ? u.substr(u.size() - 8) : u;
    const std::string path = folder + name + ".htm";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
  }
  return std::string();
}

bool writeOwnFile(const std::string& path, const std::string& text) {
  // Without O_CREAT a file that has been removed is not made anew; the write fails and the view
  // goes blank.
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  size_t done = 0;
  // write may take fewer bytes than offered, so each turn goes on from `done`.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  ::close(fd);
  return done == text.size();
}

}  // namespace

webbrowser::webbrowser()
    : Olepopis(add<ui::Container>("Olepopis")), Cmdvyber1(add<ui::cmdvyber>("Cmdvyber1")),
      Cmdvyber2(add<ui::cmdvyber>("Cmdvyber2")), Cmdclear(add<ui::cmdvyber>("Cmdclear")) {
  Width = 400, Height = 300;
  Olepopis.Width = 400, Olepopis.Height = 265, Olepopis.Top = 0;
  Cmdvyber1.Caption = "Upraviť", Cmdvyber2.Caption = "Vložiť HTML súbor", Cmdclear.Caption = "Vymazať obsah";
  Cmdvyber1.Width = 90, Cmdvyber2.Width = 140, Cmdclear.Width = 120;
  Cmdvyber1.Top = Cmdvyber2.Top = Cmdclear.Top = 270;
  Cmdvyber1.Left = 0, Cmdvyber2.Left = 95, Cmdclear.Left = 240;
  Cmdvyber1.onClick = [this](ui::Control&) { upravit(); };
  Cmdvyber2.onClick = [this](ui::Control&) { vlozitsubor(); };
  Cmdclear.onClick = [this](ui::Control&) { cpopis_assign(Value::character("")); };
  tcurl = makeOwnFile();
}

webbrowser::~webbrowser() { removeFile(); }

void webbrowser::removeFile() {
  if (!tcurl.empty()) ::unlink(tcurl.c_str());
}

void webbrowser::Destroy() {
  ui::Container::Destroy();
  removeFile();
}

void webbrowser::cpopis_assign(const Value& v) {
  cpopis = v.isText() ? v.str() : std::string();
  // An empty text does not touch the file; only the address changes to "blank".
  if (cpopis.empty() || tcurl.empty() || !writeOwnFile(tcurl, cpopis)) {
    cnavigate = "blank";
  } else {
    cnavigate = tcurl;
  }
  // Two edits in a row give the same path in cnavigate, so only the raised counter tells the view
  // that the content is new.
  ++nnavigate;
  notify("nnavigate");
}

void webbrowser::upravit() {
  // The answer of an earlier edit is cleared first. If the form leaves the variable empty, the
  // description stays as it was, so emptying it is left to Cmdclear.
  xb::vars().declarePublic("kodhtml").value = Value::character("");
  ui::doForm("e_htmedit2", {Value::character(cpopis), Value::character(""), Value::logical(true), Value::character("kodhtml")});
  Value k = xb::vars().get("kodhtml");
  if (k.isText() && !k.str().empty()) cpopis_assign(k);
}

void webbrowser::vlozitsubor() {
  // A view that has set no file dialog counts as a cancelled one.
  const std::string file = vybersubor ? vybersubor() : std::string();
  if (file.empty()) return;
  std::ifstream in(file, std::ios::binary);
  if (!in) return;
  std::ostringstream all;
  all << in.rdbuf();
  cpopis_assign(Value::character(all.str()));
}

XB_DEFINE_CLASS(webbrowser, ui::Container, b) {
  b.prop("cpopis", &webbrowser::cpopis).readOnly("tcurl", &webbrowser::tcurl);
  b.readOnly("cnavigate", &webbrowser::cnavigate).readOnly("nnavigate", &webbrowser::nnavigate);
  b.method("cpopis_assign", [](webbrowser& w, std::vector<Value>& a) {
    w.cpopis_assign(a.empty() ? Value() : a[0]);
    return Value::logical(true);
  });
}

void registerWebBrowser() {
  if (xb::classRegistered("webbrowser")) return;
  xb::registerClass<webbrowser>("webbrowser");
}

}  // namespace trav
