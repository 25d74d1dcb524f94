// o_instalaciafirmy: the firm installation object. Here it keeps the two lists
// of an installation in its program folder (the setting `e_cesta`; the default
// folder when that is empty): the firm list `firmy.mem` (array `firmy`, 24
// columns) and the user list `uzivatel.mem` (array `uzivatel`, 10 columns), both
// memory files shared with the suite's other programs, plus the users' picture
// table `uzivimg.dbf`, the XML copy `uzivatel.xml` and the profile folders
// `PROFILY/<username>`.
//
// Promises: a reader always rebuilds its cursor from the file, a missing file
// giving an empty cursor; a writer replaces its file whole (written beside and
// renamed over it), so a failed write leaves the previous file as it was, and
// an empty user list never replaces a file. Passwords are never put into a
// message or an error text. No exception leaves a public method: failures are
// reported through the presenter.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "xbase/data/cursor.h"
#include "xbase/value/value.h"
#include "xbase/vars/object.h"

namespace trav {

class o_instalaciafirmy : public xb::Object {
 public:
  // Passwords of the user list are stored scrambled. On by default so that a
  // caller that does not set it never writes passwords in clear.
  bool lencrypt = true;

  // Properties of the firm installation (carried here, used by installation).
  std::string cadrfirmy, cadrtemp, cktoreapl, ctablealias, cdbc;
  double npocmiestskl = 6, npocmiestkp = 8, npocmiestobjcis = 20, npocmieststr = 3, npocmiestpart = 4,
         npocmiestkluc = 10, npocmiestzak = 10, npocmiestucet = 6, npm_en = 1, npm_de = 1, npm_it = 1;
  bool larchiv = false, lupgrade = false, lkonstru = false, lkonstruarc = false, ljedno = false;
  double sqlhndl = 0, sqlhndl_arc = 0;
  std::string sqldatabaza, text_chyby;

  XB_OBJECT_CLASS();

  // Closes an open cursor `firmy` and builds it anew with the 24 columns of
  // the firm list (text padded to width), filled from `firmy.mem` of the
  // program folder when the file exists, with optimistic row buffering. The
  // cursor stays open and selected for the caller. A damaged file leaves the
  // cursor empty and is reported.
  void nacitajzoznam();

  // Saves the open cursor `firmy` to `firmy.mem`: rows marked deleted are
  // skipped, rows with a blank `adresar` are marked deleted first. The cursor
  // stays open. Without a cursor `firmy` nothing is written.
  void zapiszoznam();
  // Enters the first firm of an installation: the list becomes this one firm
  // (every other row of `firmy` marked deleted), `firmy.mem` is replaced and
  // the cursor `firmy` is closed. A `ladresar` that is not text saves the
  // open cursor instead, as zapiszoznam() does.
  void zapiszoznam(const xb::Value& ladresar, const xb::Value& lmeno = xb::Value(),
                   const xb::Value& ldruh = xb::Value(), const xb::Value& lfirma = xb::Value());

  // Without `lenapl`: the cursor `login` of every user (with the pictures of
  // `uzivimg.dbf` and filled-in initials), optimistic row buffering. With it:
  // the cursor `aplogin` of the users of one application letter (`lenapl`
  // when it is text, else `ctypapl` of `oapp`); users of other applications
  // are marked deleted. With `lencrypt` the cursor holds plain passwords.
  void nacitajuser(const std::optional<xb::Value>& lenapl = std::nullopt);

  // Saves the cursor `login` (or, without one, the table `login` of the
  // working folder) to `uzivatel.mem`, writes `uzivatel.xml`, updates and
  // compacts `uzivimg.dbf` and makes the profile folders. `lusername` given as
  // text first replaces the cursor by that one user. An empty list writes
  // nothing. With `lencrypt` the file and afterwards the cursor hold the
  // scrambled passwords; a repeated save of the same rows does not scramble
  // them again.
  void zapisuser(const std::optional<xb::Value>& lusername = std::nullopt,
                 const std::optional<xb::Value>& lmeno = std::nullopt,
                 const std::optional<xb::Value>& lpristup = std::nullopt);

  // Writes `uzivatel.xml` from the rows of `login` not marked deleted (no
  // password), making the missing profile folders first. Without a cursor
  // `login` nothing is written. A failed write leaves the old file.
  void zapuserxml();

  // The program folder the lists live in, with a closing separator.
  static std::string programFolder();

  // Installation (instaluj.cpp). Installs the firm folder `adrfirmy` (a new
  // firm, or an upgrade of an existing one built in the program folder's
  // INSTTEMPP / INSTTEMPJ and moved over by presundata), or with `archive`
  // builds an archive folder from the working folder's firm. True when the
  // structure was built and, for an upgrade, the data moved; false (after the
  // message) when the building folder cannot be entered, when the user keeps
  // an existing archive folder (the host form's `retval` is then false too)
  // or when the data move failed (the firm folder then stays as it was). The
  // firm folder is never built in place during an upgrade.
  bool instaluj(const std::string& adrfirmy, bool citemp = false, bool archive = false);
  // The DOS attribute letters of the file in the order R, H, S, A, then "N"
  // and a carriage return for a plain file; "" for a missing file.
  std::string getattrib(const std::string& cfilename);
  // Gives the file exactly the attributes its letters add up to (A 32, R 1,
  // H 2, S 4; other letters nothing). False when the file is missing or the
  // file system refuses.
  bool setattrib(const std::string& cfilename, const std::string& cattrib = "A");
  // Releases the public index object `oind` the installation created.
  void Destroy();

  // Data move (presundata.cpp). Walks the new template table `dabacis` of the
  // working folder, carrying the firm's numbering rows over and moving (or in
  // structure-check mode aligning) table by table. False when an archive
  // check finds no template table, when a source table is damaged beyond
  // repair (the firm folder then stays as it was) or when copying the built
  // folder over the firm folder failed (every firm file is then either the
  // old one or a complete new one). The working folder ends in `cadrtemp`
  // after a plain move, in `cadrfirmy` otherwise.
  bool presundata();
  // Aligns the firm's table of the current row of the template list with the
  // new structure: missing columns added, narrower or other-typed ones
  // altered, extra and wider ones kept; a missing table made by its database's
  // routine. Failures are passed over and leave the table as it was.
  void konstrutable();
  // Copies the configuration files of the running application that exist
  // from `cadrfirmy` into `cadrtemp`; the caller's work area stays selected.
  void ini_export();

 private:
  // Passwords as the last save scrambled them, by cursor file and user name,
  // so a second save of the same cursor leaves them as they are.
  std::map<std::string, std::string> scrambled_;
  void writeUsers(xb::Cursor& login);
  void updatePictures(xb::Cursor& login);
  // Installation steps (instaluj.cpp).
  void measureWidths();
  void widenTables();
  void insertDocumentTypes();
  void writeMarker();
};

// Progress on the active form when it has `nteplomercelkom`, `nteplomer` and
// `cpopis` (numeric, numeric, text); nothing otherwise.
void installProgress(double total, double done, const std::string& text);

// Registers the stand-ins the installation calls by name until their
// subsystems exist: the class `index` (the public `oind`) and the template
// application `predlohy`; each stays as it is when something of that name is
// registered already. Their calls are recorded in installStandInCalls().
void registerInstallationStandIns();
// "index" for each `oind` created, "predlohy <working folder>" for each run.
std::vector<std::string>& installStandInCalls();

// Makes the class creatable by name ("o_instalaciafirmy").
void registerInstalaciaFirmy();

// The scrambling of stored passwords: at most 14 characters in and out,
// keyed by the installation setting `e_sifkluc`; q_decrypt(q_encrypt(t, k), k)
// gives t back for any text of at most 14 characters without blanks at its
// ends. Characters the Windows-1250 page lacks become "?"; longer text is cut
// to 14 characters.
std::string q_encrypt(const std::string& text, const std::string& key);
std::string q_decrypt(const std::string& text, const std::string& key);
// The key the lists use: the setting `e_sifkluc`, trimmed.
std::string passwordKey();

// The field lists of the cursors (the column order of the files).
const std::vector<xb::FieldDef>& firmyFields();
const std::vector<xb::FieldDef>& loginFields();
const std::vector<xb::FieldDef>& aploginFields();

}  // namespace trav
