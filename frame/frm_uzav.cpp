/*
 * Carries a closing from the click on the run button to the program's exit. The click handler
 * makes the checks and asks the question, then starts the inherited run, which calls akcia and
 * after it akcia_after. The archive is built before the application's own step may touch the data.
 * The outcome travels between the two halves in retval alone, because run ignores what akcia
 * returns. Whether the firm is on SQL Server or on DBF tables is read from the public variable
 * oapp each time it is needed.
 */
#include "frame/frm_uzav.h"

#include "frame/instalsql.h"
#include "frame/shutdown.h"
#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/dbc/database.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/error.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

XB_DEFINE_CLASS(frm_vypocet, xb::Object, b) {
  b.prop("caption", &frm_vypocet::Caption)
      .prop("retval", &frm_vypocet::retval)
      .prop("noznamkoniec", &frm_vypocet::noznamkoniec)
      .prop("lukoncipoakcii", &frm_vypocet::lukoncipoakcii)
      .prop("lcidvariadky", &frm_vypocet::lcidvariadky);
}

XB_DEFINE_CLASS(frm_tepl_stav, xb::Object, b) {
  b.prop("ldouble", &frm_tepl_stav::ldouble)
      .prop("lteplomer", &frm_tepl_stav::lteplomer)
      .prop("visible", &frm_tepl_stav::visible)
      .prop("nteplcelkom2", &frm_tepl_stav::nteplcelkom2)
      .prop("nteplomer2", &frm_tepl_stav::nteplomer2)
      .prop("caption", &frm_tepl_stav::caption);
}

// The by-name methods call the virtual C++ ones, so an override in a concrete form is reached this
// way as well. Methods without a result answer true.
XB_DEFINE_CLASS(frm_uzav, frm_vypocet, b) {
  b.prop("capl", &frm_uzav::capl)
      .prop("cmesrok", &frm_uzav::cmesrok)
      .prop("cdabakont", &frm_uzav::cdabakont)
      .prop("caktpath", &frm_uzav::caktpath)
      .prop("cmenoadr", &frm_uzav::cmenoadr)
      .prop("cdatabase", &frm_uzav::cdatabase)
      .prop("cdatabarc", &frm_uzav::cdatabarc)
      .prop("ccaptionmess", &frm_uzav::ccaptionmess)
      .method("before_uzav", [](frm_uzav& f, std::vector<Value>&) { return Value::logical(f.before_uzav()); })
      .method("uzavapl", [](frm_uzav& f, std::vector<Value>&) { return Value::logical(f.uzavapl()); })
      .method("akcia", [](frm_uzav& f, std::vector<Value>&) { return Value::logical(f.akcia()); })
      .method("akcia_after", [](frm_uzav& f, std::vector<Value>&) {
        f.akcia_after();
        return Value::logical(true);
      })
      .method("cmdvypocet_click", [](frm_uzav& f, std::vector<Value>&) {
        f.Cmdvypocet_click();
        return Value::logical(true);
      });
}

namespace {

// Null when oapp is missing, is no object or holds an object of another class.
std::shared_ptr<startapp> app() {
  xb::Variable* v = xb::vars().find("oapp");
  if (!v || v->value.kind() != xb::Kind::Object) return nullptr;
  return std::dynamic_pointer_cast<startapp>(v->value.obj());
}

// Without an application object the firm counts as a DBF firm. A true answer also means app() gave
// an object, which is why akcia can use it without a test of its own.
bool sqlFirm() {
  auto a = app();
  return a && a->lsql;
}

}  // namespace

frm_uzav::frm_uzav() { Caption = "Uzávierka"; }

// Built once on first use, so the returned reference stays valid.
const std::vector<std::string>& frm_uzav::texts() {
  static const std::vector<std::string> t = {"Pred spustením uzávierky doporučujeme", "vytvoriť záložné kópie uzatváraných údajov.",
                                             "V prípade neúspechu uzávierky (napr.  výpadok prúdu)",
                                             "obnovte údaje zo zálohy a vykonajte ju opäť."};
  return t;
}

// Case and surrounding blanks do not matter: " s" gives "SKL". An unknown letter gives an empty
// string, and the archive folder is then named by cmesrok alone.
std::string frm_uzav::folderWord(const std::string& letter) {
  static const std::pair<const char*, const char*> words[] = {{"H", "HIM"}, {"V", "SER"}, {"U", "UCT"}, {"M", "MZD"},
                                                              {"S", "SKL"}, {"J", "JAZ"}, {"Q", "JED"}};
  for (const auto& [l, w] : words)
    if (xb::upper(xb::alltrim(letter)) == l) return w;
  return "";
}

// The order is the order in which akcia reopens the databases; an unknown letter reopens none.
std::vector<std::string> frm_uzav::databasesOf(const std::string& letter) {
  const std::string l = xb::upper(xb::alltrim(letter));
  if (l == "H") return {"hnim"};
  if (l == "V") return {"servis", "sklad", "objed"};
  if (l == "U") return {"ucty"};
  if (l == "M") return {"mzdy"};
  if (l == "S") return {"sklad", "objed"};
  if (l == "J") return {"jazdy"};
  if (l == "Q") return {"jedalen", "sklad"};
  return {};
}

namespace {
// CLOSE DATABASES ALL: the tables and the database containers.
void closeDatabases() {
  xb::session().closeTables();
  xb::dbc::databases().closeAll();
}
}  // namespace

bool frm_uzav::archiveDbf(const std::string& folder) { return O_instal->instaluj(folder, true, true); }
bool frm_uzav::archiveSql(const std::string& database) { return instalsql(*O_instal, database, false, true); }
void frm_uzav::shutdown() { qvshutdown(); }
void frm_uzav::reopen(const std::string& database) {
  // a database the firm folder does not hold has nothing to reopen
  std::optional<std::string> file = xb::os::findFile(caktpath + database, "dbc");
  if (!file) return;
  // A database that fails to open is reported and left out of `reopened`, and the caller goes on
  // to the next one; the result of the closing is not changed.
  try {
    xb::dbc::databases().open(*file);
    reopened.push_back(database);
  } catch (const xb::Error& e) {
    xb::messageBox(e.text(), xb::mb::IconStop, "Uzávierka");
  }
}

void frm_uzav::Cmdvypocet_click() {
  if (!before_uzav()) return;
  if (!sqlFirm()) {
    // The program's own open copy would make the exclusive opening below fail as if another user
    // had the table. cdabakont serves both as the alias and as the file name.
    if (xb::session().cursor(cdabakont)) xb::session().closeAlias(cdabakont);
    xb::dbf::Outcome out;
    std::optional<std::string> file = xb::os::findFile(cdabakont, "dbf");
    // An exclusive opening succeeds only when nobody else has the table open, so this one table
    // stands for the whole firm. A file that is not found ends in the same refusal.
    auto t = file ? xb::dbf::Table::tryOpen(*file, xb::dbf::OpenMode::Exclusive, out) : nullptr;
    if (!t) {
      xb::messageBox("Uzávierka sa nemôže uskutočniť, pretože s údajmi pracujú iní používatelia !", xb::mb::IconStop,
                     "Kontrola výhradného prístupu");
      retval = Value::logical(false);
      return;
    }
    t->close();
  }
  const std::string question =
      "POZOR !\r\rIdete uskutočniť operáciu, ktorá je nevratná !!!\rSte si skutočne istí, že chcete uzávierku vykonať ?";
  if (xb::unattended()) return;  // nobody to confirm: the preselected No
  // No is the default button, so pressing Enter does not start the closing, and any answer but Yes
  // leaves before something is archived.
  if (xb::messageBox(question, xb::mb::YesNo + xb::mb::IconExclamation + xb::mb::DefaultSecond, "Spustenie uzávierky") !=
      xb::mb::AnswerYes)
    return;
  run();
}

bool frm_uzav::akcia() {
  const bool sql = sqlFirm();
  // The trailing backslash is needed because names are appended to this path directly, here and in
  // reopen.
  caktpath = xb::os::addBs(xb::os::defaultFolder());
  cmenoadr = caktpath + "ARCHIV\\";
  bool ok = false;
  if (sql) {
    cdatabase = xb::alltrim(app()->caktfirma);
    // With firm "ABC", letter "S" and cmesrok "1224" the archive database is ABC_S12: only the
    // first two characters of cmesrok are used.
    cdatabarc = cdatabase + "_" + xb::alltrim(capl) + xb::left(cmesrok, 2);
    ok = archiveSql(cdatabarc);
  } else {
    try {
      xb::os::makeDir(caktpath + "ARCHIV");
    } catch (const xb::Error&) {
      // an existing folder is fine; a missing one fails the installation below
    }
    // With the same values the folder is ARCHIV\SKL1224, here with the whole cmesrok.
    cmenoadr += folderWord(capl) + cmesrok;
    ok = archiveDbf(cmenoadr);
    // Gives uzavapl a fixed start, with nothing open and the firm folder as the working folder,
    // whatever the archive step left behind.
    closeDatabases();
    xb::os::setDefaultFolder(caktpath);
  }
  // Without a finished archive uzavapl is not called, so the closing step changes nothing that
  // could not be restored.
  if (!ok) {
    xb::messageBox("Chyba pri vytváraní archívu, uzávierka bude prerušená...", xb::mb::IconStop, "Uzávierka");
    retval = Value::logical(false);
  } else {
    retval = Value::logical(uzavapl());
  }
  // Runs after a failure too, so the working folder and the databases come back either way.
  if (!sql) {
    closeDatabases();
    xb::os::setDefaultFolder(caktpath);
    for (const auto& d : databasesOf(capl)) reopen(d);
  }
  return retval.kind() == xb::Kind::Logical && retval.asBool();
}

void frm_uzav::akcia_after() {
  // retval is a general value that can be set by name, so its type is tested before it is read as
  // a logical. Anything but true ends here without message or shutdown.
  if (!(retval.kind() == xb::Kind::Logical && retval.asBool())) return;
  xb::messageBox(ccaptionmess + "\rZ dôvodu bezpečného uloženia údajov bude aplikácia bude ukončená...",
                 xb::mb::IconInformation, ccaptionmess);
  noznamkoniec = 0;
  shutdown();
}

void registerFrmUzav() {
  xb::registerClass<frm_uzav>("frm_uzav");
  xb::registerClass<frm_vypocet>("frm_vypocet");
  // The registered name differs from the C++ class name; code that creates the object by name has
  // to ask for "frm_tepl".
  xb::registerClass<frm_tepl_stav>("frm_tepl");
}

}  // namespace trav
