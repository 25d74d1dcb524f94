// tmrapl: the one timer of an interactive program. Every 5 seconds it looks in
// the installation's message table for a message the administrator addressed
// to this running program (oapp.idlogin) and shows it, or warns and closes
// the application three minutes later, or closes it almost at once. Created
// with an argument (the frame's forced end) it closes the application from
// its first tick, 500 ms later: one open form per tick, then the application.
//
// The message table is the one the frame's sender writes (`e_usermsg` in the
// program folder, opened through opendbf): rows with idlogin, nstatus (0 show,
// 1 warn then close after 180 s, 3 close after 15 s), csprava and uzivatel.
// Each handled row is deleted, so every message is handled once; rows of
// other login ids are left alone. A row that would close the program (1 or
// 3) is obeyed only when its sender is the `meno` of a user of the
// installation's user list (`uzivatel.mem`); each forced end is logged with
// its sender, and a row from anybody else is deleted and logged.
//
// The message form `e_message` is a routine registered by that name (text,
// sender, login id); without one the message goes to an information box.
// The main window's caption (service letters V, P and T show the user's name
// while it is minimised) is kept in ui::mainWindow().
#pragma once

#include <string>

#include "ui/model/controls.h"

namespace ui {

// The program's main window as the runtime knows it: its caption and whether
// it is minimised. A desktop view mirrors it.
struct MainWindowState {
  std::string caption;
  bool minimized = false;
};
MainWindowState& mainWindow();

class tmrapl : public Timer {
 public:
  // No argument: polling every 5000 ms. Any argument: a shutdown scheduled,
  // the first tick after 500 ms. Starts ticking at once.
  static std::shared_ptr<tmrapl> create(bool shutdownMode = false);
  tmrapl();

  bool lshutdown = false;

  void Tick() override;
  // Looks for this program's message and handles it (see above).
  void zistispravu();
  // Closes the active form as by its own close request, or ends the
  // application without a question when no form is open (oapp.koniec(.T., .T.)).
  void shutdown();
  // The frame's forced end: shutdown mode from the next tick, 500 ms on.
  void start(const xb::Value& mode);
  XB_OBJECT_CLASS();
};

// Registers `tmrapl` as a class (the frame's shutdown creates it by name);
// safe to call again.
void registerTmrapl();

}  // namespace ui
