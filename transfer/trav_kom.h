// trav_kom: the communication form of the unattended programs TRAVKOM,
// TRAVSMS, TRAVWEB, TRAVMAIL, TRAVESHOP, TRAVKRADO and TRAVZENK. It has no
// window: it joins the open-form registry while it runs, does its whole job
// while it starts, and closes itself.
//
// The job (`vykonaj`) copies the rows of the transfer table `trav_kom` that
// the running program's name selects into a fresh table in the temporary
// folder (alias `_autkom`), and for each row appends one line to the run log,
// points `oapp` at the row's firm (a DBF folder, or a SQL Server database
// through a connection object `sql_engine`), enters the firm's folder and
// calls the transfer method that the row's code selects.
//
// Promises:
// - the temporary copy is deleted on every path: after the last row, at a
//   failed connection, when a transfer asks for the end of the run, and when
//   an error that no step catches ends the walk (that error goes to the
//   message log);
// - after each row every table and cursor but `trav_kom` and `_autkom` is
//   closed and the row's SQL connections are closed (`sqlhndl`/`sqlhndl2` of
//   `oapp` back to 0), so no row reaches another firm's data;
// - a row whose folder is not in the firm list makes `oapp` a DBF firm of that
//   folder;
// - the run log holds exactly one line per row of the copy; every message goes
//   to the presenter (the message log in unattended runs), never to the run
//   log; passwords never reach either, nor an error text.
//
// The transfer methods (sendeshop, sendgsm, ...) are handlers of a
// process-wide table that other modules replace; the defaults record their
// call in the current runtime (transferCalls()) and write a line to the
// message log that the transfer is not available.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/value/value.h"
#include "xbase/vars/object.h"

namespace trav {

class trav_kom;

// One call of a transfer method as the default handlers record it: the
// method, its arguments, and the firm and folder current at the call.
struct TransferCall {
  std::string name;
  std::vector<xb::Value> args;
  std::string firm;       // caktfirma of oapp
  bool lsql = false;      // lsql of oapp
  std::string folder;     // the default folder
  std::string code;       // typprenosu of the current _autkom row, as stored
};

// The calls recorded in the current runtime, in order.
std::vector<TransferCall>& transferCalls();
// "sendeshop(\"STAVY\")": a call as text (texts quoted, numbers plain).
std::string callText(const std::string& name, const std::vector<xb::Value>& args);
// The message-log line of a call whose subsystem is not in this build, the
// same for every stand-in: "Prenos <call> pre firmu <caktfirma> nie je v
// tejto zostave programu k dispozícii."
void logNotInThisBuild(const std::string& name, const std::vector<xb::Value>& args);
// The date and time of a log line from the runtime clock: dd.mm.yyyy hh:mm:ss.
std::string logStamp();
// Stores a setting: the visible variable of that name, else a new public.
void setSetting(const std::string& name, xb::Value v);

// Which rows a program name takes (the first prefix that the upper-cased name
// begins with wins).
enum class RunFilter { Krado, Zenk, Sms, Web, Mail, Eshop, Travkom };
RunFilter filterFor(std::string_view programName);
// Whether a transfer code (as stored, padded) belongs to the filter.
bool codeSelected(RunFilter f, std::string_view code);

class trav_kom : public xb::Object {
 public:
  // A transfer method: gets the form and the call's arguments; its result is
  // not looked at by the walk.
  using Transfer = std::function<xb::Value(trav_kom&, std::vector<xb::Value>&)>;

  // Properties
  std::string startdir, cfilelog, cpopis;
  double nteplomer = 0, nteplomercelkom = 100;
  std::string eshop_id;
  bool lhistory = false, lstavyok = false;
  std::string id_garant;
  bool llenzaruky = false;
  std::string ckod, cident, pscenar;
  double id_prenos = 0;
  bool retval = false;
  std::string caption = "QVARO - automatická komunikácia";

  // Members (created with the form; see makeMembers in the source)
  std::shared_ptr<xb::Object> Lblpopis, Lbltepl, oletep, Image1, Ftp, Zalohy, Zalimp, Data, Smszak, S_sqlproc, Qvrmail,
      Pneub2b_webapi, Exp_prazdroj, Qvaro_webapi, Skl_kluce, Wwwzak;

  XB_OBJECT_CLASS();

  // Creates the members: a registered class by its name with the form's own
  // settings applied, otherwise a property bag holding those settings.
  trav_kom();

  // Loading: the run's environment (no safety questions, dates dd.mm.yyyy
  // with century, deleted rows hidden, several locks, shared opening).
  void Load();
  // Starting: false (after the box) when "trav_kom.dbf" cannot be found in
  // the current folder or along the search path; otherwise runs vykonaj().
  // The application's error handler is off meanwhile and back afterwards.
  bool Init();
  // The walk. False when it stopped at a failed SQL connection, at an error
  // no step caught or before its rows for want of the firm list; true otherwise (also after an orderly early end that a
  // transfer asked for). Leaves the start folder current, the copy deleted
  // and the tables of the walk closed.
  bool vykonaj();

  // The reactions to setting the progress properties.
  void cpopis_assign(const xb::Value& v);
  void nteplomer_assign(const xb::Value& v);
  void nteplomercelkom_assign(const xb::Value& v);

  // Calls the transfer `name` with the form (also reachable by name on the
  // form: o.call("sendeshop", {...})).
  xb::Value transfer(const std::string& name, std::vector<xb::Value> args = {});

  // The handler table (process-wide, like the class registry). Replacing a
  // handler affects every form created afterwards and running now; an empty
  // function puts the recording default back.
  static void setTransfer(const std::string& name, Transfer fn);
  static Transfer transferHandler(const std::string& name);
  // Puts every handler back to its recording default.
  static void resetTransfers();
  // The names of the transfer methods of the table.
  static const std::vector<std::string>& transferNames();

  // Whether the latest walk got to its rows: the transfer table could be
  // opened and read, the firm list exists and the copy of the rows was made.
  bool started() const { return started_; }
  // A secret of the running row (a link's password): blotted out of every
  // error text the walk reports. Empty texts are ignored.
  void addSecret(const std::string& secret) {
    if (!secret.empty()) passwords_.push_back(secret);
  }
  // The row counter of the walk (markers use it); 0 outside the walk.
  int rowCounter() const { return counter_; }
  // The temporary copy of the latest walk (deleted when the walk ended).
  const std::string& copyPath() const { return copyPath_; }

 private:
  void makeMembers();
  bool walk();
  void dispatch(const std::string& code);
  void setFirm(const std::string& adresar);
  bool connectFirm();
  bool enterFolder(const std::string& adresar);
  void writeLogLine(const std::string& code, const std::string& adresar, const std::string& shop, bool hasShop);
  void writeMarker(const std::string& code);
  void endOfRow();
  void reopenCopy(uint32_t recno);
  // The text with every password of the run blotted out.
  std::string scrub(std::string text) const;
  std::string firmFolder_;
  std::string copyPath_;
  std::vector<std::string> passwords_;
  std::shared_ptr<xb::Object> connection_;
  RunFilter filter_ = RunFilter::Travkom;
  int counter_ = 0;
  bool endRequested_ = false;
  bool started_ = false;
};

// The form as the start program runs it: created, loaded, registered as an
// open form, started, and released again (also when it refused to open).
// False when the run could not start: no transfer table, one that cannot be
// opened or read (locked, damaged), or no firm list.
bool runTravKom();

}  // namespace trav
