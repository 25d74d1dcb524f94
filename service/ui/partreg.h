// Two controls beside the lines of a repair order in the line cursor `skv`:
// `partreg` registers a part's consumption with the maker's service portal
// (through `servexp`), removes it, and registers the part's return; `irisst`
// shows one code of the line and opens the form in which it is chosen.
#pragma once

#include <memory>
#include <string>

#include "service/ui/hostif.h"
#include "ui/model/hlavna.h"

namespace trav {

class partreg : public ui::Container {
 public:
  partreg();
  ui::txttextbox& Text1;
  ui::cmdcommandbutton& Cmdcommandbutton1;  // "reg"
  ui::cmdcommandbutton& Cmdcommandbutton2;  // "rma"
  void reg();
  void rma();
  XB_OBJECT_CLASS();
};

class irisst : public ui::Container {
 public:
  irisst();
  ui::txttextbox& Text1;
  ui::cmdcommandbutton& Cmdiris;
  bool lkontiris = false;
  std::shared_ptr<servis_host> host;

  const std::string& cco() const { return cco_; }
  // "TECH" shows the line's technician, anything else its repair code.
  void setCco(const std::string& v);
  void klik();
  XB_OBJECT_CLASS();

 private:
  std::string cco_ = "DIRA";
};

}  // namespace trav
