// webbrowser: an HTML description shown in a browser control, with buttons
// to edit it, load it from a file and clear it. The description is written
// to the container's own temporary file, which the view shows; the file is
// made only for this container (readable by its owner alone) and removed
// when the container ends.
#pragma once

#include <functional>
#include <string>

#include "ui/model/controls.h"
#include "ui/model/hlavna.h"

namespace trav {

class webbrowser : public ui::Container {
 public:
  webbrowser();
  ~webbrowser() override;

  std::string cpopis;
  std::string tcurl;
  // What the browser control shows: "blank" or the path of `tcurl`.
  std::string cnavigate = "blank";
  // Counts the navigations, so a view knows to load again.
  int nnavigate = 0;

  ui::Container& Olepopis;
  ui::cmdvyber& Cmdvyber1;
  ui::cmdvyber& Cmdvyber2;
  ui::cmdvyber& Cmdclear;

  // The file dialog of "Vložiť HTML súbor"; "" when cancelled. The view sets it.
  std::function<std::string()> vybersubor;

  void cpopis_assign(const xb::Value& v);
  void upravit();
  void vlozitsubor();
  void Destroy() override;
  XB_OBJECT_CLASS();

 private:
  void removeFile();
};

void registerWebBrowser();

}  // namespace trav
