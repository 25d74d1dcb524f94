// `about`: the modal dialog "O aplikácii" with the program's name, the
// module's description, version and build date, and the runtime line. The
// module comes from the module list `e_zozapl` by the application letter;
// its version and build date from the version file the build writes beside
// the module's start program: the program's file name followed by
// ".version", lines "version=..." and "comments=..." (the build date). The
// runtime line comes from the running program's own version file.
#pragma once

#include <string>
#include <vector>

#include "ui/model/controls.h"
#include "ui/model/form.h"

namespace ui {

class about : public Form {
 public:
  // Up to four texts: module description, version, build date, program name.
  explicit about(const std::vector<xb::Value>& args = {});
  std::string cprogram, ccastprogramu, cverzia = "vývoj", cdatumkomp = "nekompilované";
  std::string cobrazok = "pozadie1.bmp";
  Label& lblprogram;
  Label& lblverzia;
  Label& lbldatum;
  Label& lblcast;
  Label& lblprostredie;
  Image& imgobrazok;
  Label& lbllokalita;
  Label& lbllink;
  CommandButton& cmdkoniec;
  bool Init() override;
  xb::Value Unload() override;
  XB_OBJECT_CLASS();

 private:
  std::vector<xb::Value> args_;
  bool barWasEnabled_ = true;
};

// The version and the comments of a program's version file; empty texts
// when there is none.
std::pair<std::string, std::string> programVersion(const std::string& programPath);

// The runtime line's source: the version file the build writes beside the
// running program (lines "product=...", "version=..."); a test names its own.
std::string runtimeVersionFile();
void setRuntimeVersionFile(const std::string& path);
// The runtime's product name and version, major and minor number.
std::string runtimeText();

}  // namespace ui
