// The stock document form's routes to outside importers and mobile
// terminals: the EDI file and the Pohoda export handed to import programs of
// their own, the terminal library's dialog, the download of a terminal's
// documents into the parked-document store, and the document sent to a
// terminal (directly or through the terminal exchange dialog `s_mobkom`).
//
// Nothing here starts a program: the import programs are functions
// registered by name in this runtime (`registerHandOff`), and the terminal
// library (`unitech`, closed, talking to devices) is reached only through the
// interface `MobileTerminals`, which a host or a test replaces.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "xbase/value/value.h"

namespace trav {

class sklprvyd;

// ---- import programs by name ----
// An import program: reads into the form's lines or leaves its cursors; the
// arguments are the route's (the EDI file's full path; none for Pohoda).
using HandOff = std::function<bool(sklprvyd& form, const std::vector<xb::Value>& args)>;
// Registers `name` ("s_edipriimp", "impprpohoda") for this runtime.
void registerHandOff(const std::string& name, HandOff program);
// Runs a registered program; false (with a line in the message log) when
// none of that name is registered.
bool runHandOff(const std::string& name, sklprvyd& form, const std::vector<xb::Value>& args = {});

// The EDI route: an existing CSV file the user chose goes by its full path
// to `s_edipriimp`. Anything else (no file, a folder, another extension)
// runs nothing and answers false.
bool importedi(sklprvyd& form, const std::string& csvPath);
// The Pohoda route: `impprpohoda` must leave `_vydpohoda` and `_zozpohoda`
// open, then the form `imppohoda` is asked for a choice; false when either
// gives nothing. What becomes of the chosen document is the programs'.
bool importiservis(sklprvyd& form);

// ---- mobile terminals ----
struct TerminalLogin {
  std::string wsname, wspass, apikey;  // the password and key go to the library only
};

// The terminal library as the form uses it.
class MobileTerminals {
 public:
  virtual ~MobileTerminals() = default;
  // The library's own exchange dialog (`obsluha_`); false when it has none.
  virtual bool dialog() = 0;
  // Downloads the terminal's documents into the parked-document store
  // (`uniand.get_scan`) at the price level.
  virtual bool getScan(const TerminalLogin& login, double ncenuroven) = 0;
  // Sends the current document to the terminal (`uniand.send_docs`).
  virtual bool sendDocs() = 0;
};
// This runtime's terminals: the `unitech` library unless replaced.
MobileTerminals& mobileTerminals();
void setMobileTerminals(std::shared_ptr<MobileTerminals> terminals);

// The terminal dialog route: the library's dialog, then an issue's lines
// with an item number repriced at the engine's price level; the first line
// current. The totals are left as they are.
bool importbartech(sklprvyd& form);
// Downloads the scans of the terminal whose `s_pda.wsname` (trimmed) is the
// login without its first two characters; false when there is none.
bool stiahni_unitech(sklprvyd& form, const std::string& login);
// Sends the document to the terminal directly.
bool export_ea602(sklprvyd& form);

// The EA602 button. `sent`: its caption is already orange. A new document
// goes once; in edit mode every click sends. True when `s_mobkom` sent it:
// the caller turns the caption `kEa602Sent`; an order in edit mode on the
// firm's server gets `statpda` "S".
bool cmdea602_click(sklprvyd& form, bool sent);
// RGB(255, 128, 0) as a Windows colour number.
constexpr int kEa602Sent = 255 + 128 * 256;

}  // namespace trav
