// startapp: the application object of every executable of the suite, kept in
// the public variable `oapp` for the whole run. It holds what other code reads
// by name — the running program, the logged-in user, the open firm and its
// connections, key widths, the computer's identity and keyboard layouts — and
// its start-up prepares the run: environment settings, the public working
// variables, the installation settings, system information, machine memory
// files and the self-update of the main program.
//
// Every property is in the member table under its own name, so stored
// expressions and "has a member" checks reach it. The methods report failure
// through the presenter and their result; no exception leaves them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/shutdown.h"
#include "xbase/value/value.h"
#include "xbase/vars/object.h"

namespace trav {

class startapp : public xb::Object {
 public:
  // Program and application
  std::string caktappl, ctypapl, cappmenu, caktdbc, ccaption, cdabaini;
  std::string caktver_cis = "5.0.1.1";
  xb::Value caktver_dat = xb::Value::date(0);
  std::string chelpfile, chelpdir;
  bool lwebhelp = false, lshutdown = false;
  // User
  std::string cusername, cuserloginname, cuzivatel, cuserinicname, cdbpravo, caplpravo, cusersklad, idlogin;
  // Firm
  std::string caktfirma, cmenofirmy, caktadr;
  bool lsql = false;
  std::string sqlserver, sqluser, sqlpassword;
  bool sqlwinaut = false;
  std::string sqldatabaza;
  double sqlhndl = 0, sqlhndl2 = 0, sqlhndlext = 0;
  std::string sql_client = "SQL Server";
  double npmsklcis = 6, npmpartner = 4, npmkluc = 20, npmstrd = 3, npmfa = 24, npmobjcis = 20, npmskup = 5,
         npmucet = 6;
  xb::Value ducto_zac = xb::Value::date(0), ducto_kon = xb::Value::date(0);
  bool larchiv = false, lcikfg = false;
  // Computer and screen
  std::string cwinusername, cwinmachinename, cwindefaultprinter, csysfont;
  double nsyspruh = 0;
  std::string cwintempadr, cdirhwprofil;
  bool lhwprofily = true;
  std::string cwinfont = "Tahoma";
  double nwinpruh = 16744448;
  std::string cpovkodkl, cdefaeng;
  bool lkeyenswitch = true;
  // Carried without behaviour of their own here
  std::string cmenu, cpristprava, clocpole, clocvalue, caktloc, cuseremail, cusertelefon, cuser_sign, cuser_img,
      cuseridobjtyp;
  double errflag = 0, nerrorcode = 0;
  std::string cvynpravo = "partner,s_vozidlo";
  bool lprvystart = true;
  std::string csqltype = "MS";
  bool lusertermsc = false, ltsclient = false, larchivopen = false;
  std::string clang_en = "Anglický", clang_de = "Nemecký", clang_it = "Taliansky";

  XB_OBJECT_CLASS();

  // The start-up of every executable. `capl` replaces the running program's
  // name when not empty. Steps whose files or components are missing are
  // skipped without a message.
  void Init(const std::string& capl = {});
  // Environment settings; errors inside are ignored. Always true.
  bool setup();
  bool cleanup() { return true; }
  // Saves / restores the environment through "envstart.mem" in the current folder.
  bool saveenv();
  bool restoreenv();
  // Switches the keyboard layout: without an argument to `cdefaeng`, with one
  // to `cpovkodkl`. Nothing happens when `lkeyenswitch` is false.
  void actikeylayout(bool withArgument = false);
  // The end of the object: closes the firm, makes `e_cesta` current.
  void Destroy();

  // Settings (settings.cpp).
  // Declares the family of the definition table and reads its settings files.
  // False when the definition table cannot be opened or created.
  bool deklarpublic(const std::string& menoinidbf);
  // Reads one settings file at a folder level (1 current folder, 2 e_cesta,
  // 3 user profile, 4 machine profile). Nothing in a value is evaluated; lines
  // that do not parse are ignored.
  void nacitini(const std::string& lcktore, bool llcisifra = false, int nkdezapis = 1);
  // Writes the settings that differ from their defaults; false when nothing
  // was written because the definition table is missing or the write failed
  // (an existing file then stays as it was).
  bool zapisini(const std::string& lcktore, bool llcisifra = false, int nkdezapis = 1);
  // Copies this computer's cash-register row into the r_ and s_ settings.
  void deklarkasy();
  // Sets the working year and period from the accounting periods.
  void uobd_zackon(const std::string& c_rok = {}, bool given = false);
  // Turns a scrambled settings file into plain text in place; false when it
  // cannot be read or written (the file then stays as it was).
  bool desifruj(const std::string& menosub);

  // The folder of a settings level, with a closing separator ("" for the
  // current folder).
  std::string levelFolder(int level, bool forWrite);

  // Session register (userlog.cpp). Errors inside are ignored; a missing
  // register makes the logout and the invoicing lock do nothing.
  // Registers the run in USERLOG.DBF of the program folder (created when
  // missing): takes over the row of an ended run of the same user,
  // application, computer and firm, else adds a row of its own, and keeps
  // the row's lock for the rest of the run. `lenzmena` only records a change
  // of user in the run's row.
  void prihlasuser(bool lenzmena = false);
  // Marks the run's row deleted and gives its lock up; changes no row in a
  // run that never registered.
  void odhlasuser();
  // Sets / clears `lockfa` in the run's row.
  void fa_lock();
  void fa_unlock();
  // True, after the message, while another live run holds `lockfa`.
  bool fa_checklock();
  // Writes a message row for the run `cidlogin` into e_usermsg (created in
  // the program folder when missing), reusing the first deleted row. False
  // when the table can be neither opened nor created.
  bool sendmessage(double lnstatus, const std::string& cidlogin, const std::string& lcmessage);

  // Firm context (firma.cpp).
  // The firm set-up: firm settings from `firmaini` and FIRMA.ini, the run's
  // registration (without an argument), the first IBAN and the key widths.
  // With the text "qvaro" only the firm settings. A width that cannot be
  // measured keeps its value.
  void setfirma(const std::optional<xb::Value>& lennacit = std::nullopt);
  // Closes the firm: every table and database of the session, makes
  // `e_cesta` current and removes the run's row from the register.
  void zavrifirmu();
  // Packs the current table (asking first when `ciotazka` is true). False
  // when nothing was removed: the question, no table, or exclusive use
  // refused (the table is then reopened as before).
  bool pakuj(const xb::Value& ciotazka = xb::Value());
  // The question before packing; always true (the choice goes to `v_kon`).
  bool pakujkontrola();

  // Numbering (numbering.cpp). Arguments as the template lookup names them:
  // the numbered alias (default: `calias` of the active form), the field
  // that selects a row of another template table, that table, and the key.
  struct NumberingArgs {
    std::string cktalias, cpole, cpredloha, ckey;
  };
  // Gives the current record of `cktalias` its key and document numbers
  // from its template row. False when no template row was found (nothing
  // is written).
  bool pridajcislo(const NumberingArgs& a);
  // Records the current record's numbers as the last ones of its template
  // row. False when no template row was found.
  bool zapiscislo(const NumberingArgs& a);

  // Login, menus and help (login.cpp). Components of the suite outside this
  // system are run by name; errors the steps do not ignore go to the run's
  // error handler and the step goes on.
  // The login: the form `e_login` runs and the program waits in its event
  // loop until the form ends it; then the settings of the application letter,
  // the firm set-up with the session row, the firm's container and
  // `paktable`, the start routine, the user's profile folder, the shortcut
  // menu, the VAT rates, the main window and the menus. True when the user is
  // logged in and the application is set up (in "QVARO" right after the
  // form). False when the form ended without a login: the program is to be
  // cancelled at once and nothing has been written.
  bool login();
  // Declares the settings of the application letter: the program's own
  // definition table (the public `cdabaini`), the families of the letter, the
  // register settings, the scanner settings. Errors inside are ignored.
  void deklar();
  // Runs the start routine of the application letter (none for most letters).
  void dopredstart();
  // Installs the menus: `SYSTEMM` (not in "QVARO"), then `cappmenu`.
  void domenu();
  // Builds the shortcut menu `scrRightClick` of the main window.
  void scrrightclick();
  // Runs the form `cform`, passing `cpar1` when it is given.
  void do_message(const std::string& cform, const std::optional<xb::Value>& cpar1 = std::nullopt);
  // The end of work on request. `ciotazka`: ask first (or, with a form
  // active, ask that form to close and end nothing now); `lapl` (present or
  // not) makes the end forced, without the question, and sets `lshutdown`.
  // True when the event loop was ended.
  bool koniec(bool ciotazka = false, bool lapl = false);
  // Releases `grobjekt` and shows the about box modally.
  void about();
  // Activates a help file (`chelpfile` without an argument); a name that is
  // empty or names no file switches help off. True when a file is active.
  bool aktivujhelp(const std::optional<std::string>& lchelpfile = std::nullopt);
  // Runs the web help `ehelpweb` with the topic: the argument, else the
  // active form's `helptopic`, its name, or its `helpcontextid`.
  void gowebhelp(const std::optional<std::string>& lcpage = std::nullopt);

  // The users' profile folder "PROFILY" below the program folder `e_cesta`
  // (an existing folder of that name in any case is used), with a closing
  // separator.
  std::string profilesFolder() const;
  // The profile folder of `cusername` below it, and `sub` below that when
  // given; the user's name is one folder name (separators and dot names in
  // it are replaced by "_"), so the folder never leaves the profiles folder.
  // With a closing separator.
  std::string userProfileFolder(const std::string& sub = {}) const;

 private:
  void declareWorkingVariables();
  void examineLayouts();
  void readVersion();
  void selfUpdate();
  void restoreMemFiles();
};

// The public `oapp` (nullptr when none was created).
std::shared_ptr<startapp> oapp();
// Creates the application object, keeps it in the public `oapp` and runs its
// start-up. A second call returns the object already there.
std::shared_ptr<startapp> createApp(const std::string& capl = {});
// Runs Destroy and releases `oapp`.
void releaseApp();

// Closes the firm of `oapp` (its zavrifirmu); without `oapp` closes the
// session's tables and databases and makes `e_cesta` current.
void zavrifirmu();

// The program's main window as code reads it by name (public `_screen`):
// its caption, window state and visibility. Created by `Init`.
class mainwindow : public xb::Object {
 public:
  std::string caption;
  // 0 normal, 1 minimised, 2 maximised; shown or not.
  double windowstate = 0;
  bool visible = false;
  XB_OBJECT_CLASS();
};
// The public `_screen` object, created when missing.
std::shared_ptr<mainwindow> mainWindow();

}  // namespace trav
