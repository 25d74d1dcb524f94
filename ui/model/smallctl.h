// Small controls of the base library: `shellexecute` (opens a document or
// starts a program, never through a shell), `drive` (a chooser of the
// installation's drives with pictures), `grdfarozn` (one colour-mark
// setting of a dialog: a check box, a colour sample and a colour picker
// bound to the host's values) and `myrepolistener` (the report engine's
// default listener under the library's name).
//
// The desktop's document opener and colour dialog are seams: the Qt layer
// installs its own, tests install recorders.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/model/controls.h"
#include "ui/model/hlavna.h"
#include "ui/model/viewchooser.h"
#include "xbase/report/engine.h"

namespace ui {

// What `rundoc` asks the desktop for.
struct ShellRequest {
  std::string operation, file, folder;
};
// Answers as the shell's execute call does: above 32 when it started.
using ShellRunner = std::function<int(const ShellRequest&)>;
// The runner of the current runtime; an empty one puts the default back (a
// program file started with an argument vector, any other file handed to
// the document opener).
void setShellRunner(ShellRunner r);
// Opens a document or an address on the desktop; true when it was handed on.
// Empty: the platform's opener without a shell.
using DocumentOpener = std::function<bool(const std::string& pathOrUrl)>;
void setDocumentOpener(DocumentOpener o);
int runShell(const ShellRequest& r);

class shellexecute : public xb::Object {
 public:
  std::string cfilename;
  // False (as a value) for an empty file name, else the runner's answer.
  xb::Value rundoc(const std::string& file, const std::string& folder = {}, const xb::Value& operation = {});
  XB_OBJECT_CLASS();
};

class drive : public Container {
 public:
  drive();
  std::string defadrive, vdrive;
  bool lcidisketa = true, llokaldisk = true, lsietdisk = true, lcicdrom = true, llendisketa = false, lftp = false;
  ImageComboItems& Oleimgcombo;
  std::vector<std::string> Oleimgsmall{"drvfl", "drive", "drvnet", "drvcd", "ftpin"};
  bool Init() override;
  void naplnobsah();
  // Every assignment runs the hook.
  void setVdrive(const std::string& v);
  virtual void zmenahodnoty() {
    if (onZmenahodnoty) onZmenahodnoty(*this);
  }
  std::function<void(drive&)> onZmenahodnoty;
  XB_OBJECT_CLASS();
};

// The colour chosen in the desktop's colour dialog (nullopt: cancelled).
using ColorChooser = std::function<std::optional<int>(int current)>;
void setColorChooser(ColorChooser c);
// Asks the desktop's colour dialog; nullopt when cancelled or there is none.
std::optional<int> chooseColor(int current);

class grdfarozn : public Container {
 public:
  grdfarozn();
  int coznfarba1 = 0;
  chkcheckbox& Chkozn;
  Shape& Shcolor;
  cmdvyber& Cmdvyber;
  bool Init() override;
  // Paints the sample and writes the colour into the host's colour value.
  void setColor(int color);
  XB_OBJECT_CLASS();

 private:
  std::string source(const std::string& name) const;
};

class myrepolistener : public xb::report::Listener {};

}  // namespace ui
