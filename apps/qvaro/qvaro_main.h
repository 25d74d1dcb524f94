// The start program of the desktop's main program QVARO: it makes the
// desktop application and its main window (menu bar, status line, the forms
// as windows inside), creates `oapp` and logs the user in through the login
// form; then the settings of the application letter, the firm settings with
// the run's row in the session register, the start routine and the menus,
// and the event loop until the user ends the work. The firm is closed and
// the session row given up at the end.
#pragma once

namespace trav {

// argv[1], when given, is the program folder of the installation (the
// firm list and user list live there); else the current folder. 0 when the
// user ended the work; 1 when the program could not start or the login
// ended without a user (nothing was written then).
int qvaroMain(int argc, char** argv);

}  // namespace trav
