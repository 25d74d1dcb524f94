// frm_uzav: the base of every application's year-end closing form. Its run
// button checks that nobody else works with the data (DBF firm), asks for a
// confirmation, builds the archive of the closed period (an archive folder
// for a DBF firm, an archive database for a SQL firm), runs the concrete
// form's own closing step `uzavapl` and then has the program shut down.
//
// frm_vypocet (the visual base whose run calls `akcia`, then `akcia_after`)
// and the progress window's headless state frm_tepl_stav (made by the name "frm_tepl" where no window is registered) are stand-ins here.
//
// Promises: a declined or failed closing leaves `retval` false and shuts
// nothing down; where nobody can answer, the confirmation takes its
// preselected No and nothing is closed; the working folder ends where it was.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "frame/instalaciafirmy.h"
#include "xbase/value/value.h"
#include "xbase/vars/object.h"

namespace trav {

// The computing form's headless part: its result, its final notice and its run.
class frm_vypocet : public xb::Object {
 public:
  std::string Caption;
  xb::Value retval = xb::Value::logical(true);
  double noznamkoniec = 2;
  bool lukoncipoakcii = true;
  bool lcidvariadky = true;
  XB_OBJECT_CLASS();
  virtual bool akcia() { return true; }
  virtual void akcia_after() {}
  // The run: akcia, then akcia_after.
  void run() {
    akcia();
    akcia_after();
  }
};

// The progress window's headless part: what it was told to show.
class frm_tepl_stav : public xb::Object {
 public:
  bool ldouble = false, lteplomer = false, visible = false;
  double nteplcelkom2 = 0, nteplomer2 = 0;
  std::string caption;
  XB_OBJECT_CLASS();
};

class frm_uzav : public frm_vypocet {
 public:
  frm_uzav();
  std::string capl = "S";
  std::string cmesrok;
  std::string cdabakont = "doklady";
  std::string caktpath, cmenoadr, cdatabase, cdatabarc;
  std::string ccaptionmess = "Uzávierka bola uskutočnená...";
  std::shared_ptr<o_instalaciafirmy> O_instal = std::make_shared<o_instalaciafirmy>();
  // The databases reopened (opened again from the firm folder) after a DBF
  // closing, in order; one the folder does not hold is left out.
  std::vector<std::string> reopened;
  XB_OBJECT_CLASS();

  // The texts on the form and the run button's caption.
  static const std::vector<std::string>& texts();
  static const char* buttonCaption() { return "Uzavrieť"; }

  // A concrete form's own checks; false stops the closing.
  virtual bool before_uzav() { return true; }
  // The application's own closing step.
  virtual bool uzavapl() { return true; }
  // Builds the archive and runs uzavapl; `retval` holds the result.
  bool akcia() override;
  // On success: the closing's message and the program's timed shutdown.
  void akcia_after() override;
  // Click of the run button `Cmdvypocet`.
  void Cmdvypocet_click();

  // The archive folder word and databases of an application letter.
  static std::string folderWord(const std::string& letter);
  static std::vector<std::string> databasesOf(const std::string& letter);

 protected:
  // The archive of a DBF firm (installation in archive mode) and of a SQL
  // firm; separate so a concrete form or a test can stand in.
  virtual bool archiveDbf(const std::string& folder);
  virtual bool archiveSql(const std::string& database);
  // Starts the program's timed shutdown.
  virtual void shutdown();
  // Opens one database container of the firm folder again.
  virtual void reopen(const std::string& database);
};

// Registers "frm_uzav", "frm_vypocet" and "frm_tepl" for creation by name.
void registerFrmUzav();

}  // namespace trav
