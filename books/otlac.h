// otlac: the printing object of a form. It prints, previews, exports and
// shows the reports of an application from its report list (a shared table,
// one row per printable report: the definition files, the cursor the report
// reads, how that cursor is filled and the report variables), finds the file
// to print among the standard, language, per-computer, user-modified and
// report-store versions, rewrites a report's printer settings, margin and
// vertical shift, and lets a user keep or drop a modified copy.
//
// Every output reads its settings from the form active when it starts
// (`crepodaba`, `ncisloreportu`, `pfilter`, `porder`, `calias`,
// `email_type`). Filters and orders from the form are parsed as one
// expression each and reach the local SQL as parsed expressions; text that
// does not parse (or holds a command or macro text) leaves `ldataok` false.
// Preparation programs are looked up in a registry that the owning
// subsystems fill; an unknown name is a data error. A report list's SQL text
// runs only as one local SELECT or as a list of local SQL statements.
//
// The desktop parts (preview window, designer, the export, Excel, text-print
// and browse forms, the translation function, the report store) are reached
// through otlacHooks(), which the desktop layer fills; left empty they do
// nothing. Printing goes to the report engine (xbase/report), which prints
// through the runtime's print system. No exception leaves a public method;
// the outcome of an output is in `lciok` and `ldataok`.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "xbase/value/value.h"
#include "xbase/vars/object.h"

namespace trav {

class otlac;

// Raw bytes to a printer (text-mode printing): a CUPS raw queue or a file.
class RawOutput {
 public:
  virtual ~RawOutput() = default;
  // Sends one piece unchanged; false when the output refused it.
  virtual bool write(const std::string& bytes) = 0;
  // Ends the job; false when it could not be completed (nothing printed).
  virtual bool finish() = 0;
};
// A raw job on CUPS queue `queue` (empty: the default destination).
std::unique_ptr<RawOutput> cupsRawOutput(const std::string& queue, const std::string& title);
// Appends the bytes to `path` (created when missing).
std::unique_ptr<RawOutput> fileRawOutput(const std::string& path);

// What the printing object asks of the desktop and of components built
// elsewhere. Each hook may be empty; the comment says what that means.
struct otlac_hooks {
  // The preview window over the selected cursor: definition, FOR clause,
  // caption ("Náhľad [...]"), listener mode. Empty: the report engine's own
  // preview window (xb::report::showPreview).
  std::function<void(const std::string& file, const std::string& forClause, const std::string& caption,
                     bool listener)>
      preview;
  // Text output of `file` (100 columns, 82 rows a page) over the selected
  // cursor limited by `forClause`, into `outPath`. Empty: the report
  // engine's text output (xb::report::reportToText).
  std::function<bool(const std::string& file, const std::string& forClause, const std::string& outPath)> textOutput;
  // The report designer on `file` in protected mode; returns when closed.
  // Empty: the file stays as it is.
  std::function<void(const std::string& file)> designer;
  // A form outside this library by name with its arguments ("e_repoexpnew",
  // "e_expexcel", "e_dostlac", "e_previw" when it opens and "e_previw:release").
  std::function<void(const std::string& form, const std::vector<xb::Value>& args)> openForm;
  // The read-only browse window over `alias`, limited by `forClause`.
  std::function<void(const std::string& alias, const std::string& forClause)> browse;
  // The translation function `ln`. Empty: texts stay as they are.
  std::function<std::string(const std::string&)> ln;
  // The report store named by `crepoapp`: whether it holds `report`, and
  // writing its definition and memo file as `uniqueName` into `folder`.
  std::function<bool(const std::string& store, const std::string& report)> storeHolds;
  std::function<bool(const std::string& store, const std::string& report, const std::string& uniqueName,
                     const std::string& folder)>
      storeWrite;
  // Raw output for text-mode printing on `printer` (a CUPS queue, empty for
  // the default one, or "FILE:" + a path). Empty: cupsRawOutput/fileRawOutput.
  std::function<std::unique_ptr<RawOutput>(const std::string& printer)> rawOutput;
};
otlac_hooks& otlacHooks();  // rt().ext<otlac_hooks>()

// Preparation routines of report rows (`programfox`), by upper-case name: a
// program name ("S_PRIPRAV") or an object method ("OSKL.PRIPRAV"). They get
// the printing object and the arguments of their data kind as values.
using otlac_preparation = std::function<void(otlac&, const std::vector<xb::Value>& args)>;
void registerPreparation(const std::string& name, otlac_preparation fn);
void unregisterPreparation(const std::string& name);

// The freedesktop trash ($XDG_DATA_HOME/Trash, else ~/.local/share/Trash):
// the file moves into files/ under a free name with its .trashinfo written
// first (created exclusively), so a crash leaves at worst an info file
// without its file. False (the file where it was) when it cannot be moved.
bool moveToTrash(const std::string& path, std::string* error = nullptr);

class otlac : public xb::Object {
 public:
  // Report and list
  std::string creport, creporttype = "R", reports = "reports";
  double ncisloreportu = 1;
  std::string pfilter, porder, whereclause, orderbyclause, forclause, calias, ctlalias;
  std::string cpovalias, cpovaliasbrowser, cdbc, ccursorzavri, cskreport, ctmpreport, ctmprepofrt, cpopisrepo;
  double npovzaznam = 0;
  xb::Value cislo;
  bool ltvordata = true, lzakazwhere = false;
  // Lookup and layout (user-modified reports)
  std::string cextrepo = "FRX", crepoapp = "ucetrepo", cregion, creport_cj, cadrmodirepo = "USERREPO";
  bool lpreklad = true, lexisthwrepo = false, lexistmodifrepo = false, lpovposunvert = false;
  double nposunoffset = 0, norigoffset = 0, nposunvert = 0;
  // Printer
  bool lciprompt = true, lprinttoxps = false, lzmcopies = false;
  std::string cwinprintername, cxpsdir = "C:\\XPSPRINT", cxpsfile, ccestaprintername, language;
  double ncopies = 1, nlabelsdruh = 1;
  bool lqrrand = false;
  // Other outputs
  std::string cformexport = "e_repoexpnew", email_type;
  bool ltldosexform = true, ldirect = false;
  // State of one output and modes
  bool lciok = false, ldataok = false, lvytvorprostredie = false, lcitlac = false;
  bool lrpbh9 = false, ltlactmpreport = false, ltlacdos = false, llabels = false, lgraf = false,
       lzakazuprfrx = false;
  // The form that holds the object (its `creport` and `calias`); may be empty.
  std::weak_ptr<xb::Object> holder;

  XB_OBJECT_CLASS();

  // Creation: translation and region when the language is not "SK", the
  // user-modified folder by region and currency.
  void Init();
  // Closes every prepared cursor named in `ccursorzavri` that is still open.
  void Destroy();

  // Prints the named report (empty: the list's current row). The outcome
  // is in lciok/ldataok; `malias` has no effect.
  void tlac(const std::string& mreport = {}, const std::string& malias = {});
  void tlpreview(const std::string& mreport = {}, const std::string& malias = {});
  // First and last step of every output.
  virtual void print_before(const std::string& lcmreport, const std::string& lcmalias);
  virtual void print_after();
  // Activation: name, type, flags, data and report variables. False when
  // there is no report to activate.
  bool aktivujreport(const std::string& mreport = {}, const std::string& malias = {}, bool lenmeno = false);
  // Prepares the data of the activated row; the outcome in lciok/ldataok.
  void pripravdata();
  // Rebuilds the public `rvar` from the row's report variables.
  void vytvorobjektprem();
  // Runs the row's `programsql` as a list of local SQL statements; false
  // (nothing run) when one of them is not a statement of the local SQL.
  bool runprikaz();
  // Page setup mode 2 / 1 of `cskreport`, then "pd_ok" into its header.
  void printerzapdefa() { printerzap(2); }
  void printerzapvyb() { printerzap(1); }
  // Error hook: the next print shows the printer dialog unless error 1957.
  void chybaprint(int error = 0);
  void ncopies_assign(double n);

  // User-modified reports and layout
  void overreport(bool direct = false);
  void overmodif(const std::string& ktoryreport);
  void modirepo(bool cimodif = false, bool lenorig = false);
  void modizrus();
  void upravfrx() { rewriteSettings(cskreport, false); }
  void upravfrxtmp();
  void frxln();
  void frxunln();
  // Translates the labels of the definition at `path` (the caller's open one).
  void frxtranslate(const std::string& path);
  void hposzistiorig();
  void hposuprav();
  void hposreset();
  void vposuprav();
  void cskreport_assign(const std::string& v) { cskreport = v; }

  // Other outputs
  void tlexport(const std::string& mreport, const std::string& csubor, const std::string& cmail);
  void prehlad();
  void graf();
  void exportexcel();
  void tlacasciidos();

  // The report list's name from the active form or `cdabaini`.
  std::string reportListName() const;
  // Opens the report list under `reports` (the form's list, else the
  // default one; shared, as a second use). False when it is not open.
  bool openReportList();
  // The user-modified folder (below `e_cesta`) and the computer's profile folder.
  std::string modifiedFolder() const;
  std::string profileFolder() const;

  virtual ~otlac() = default;

 private:
  void printerzap(int mode);
  void rewriteSettings(const std::string& file, bool translate);
  bool lookupRow();
  void resolveFile(bool direct);
  void missingFile(const std::string& file);
  bool runPreparation(int kind);
  bool checkFilter();
  bool prepareKind2(bool labels);
  bool prepareKind3();
  bool selectInto(const std::string& source);
  void choosePrinter(const std::string& mreport);
  bool runToPrinter(const std::string& file, const std::string& forClause);
  void deleteStoreCopy();
  void selectData();
  std::string listText(const std::string& column) const;
  void closeCursor(const std::string& alias);

  bool filterOk_ = true;
  bool hostFallback_ = false;
  int kind_ = 0;
};

}  // namespace trav
