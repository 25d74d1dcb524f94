// exp_prazdroj: the brewery's daily distributor feed — the sales of the
// brewery's goods per outlet and item on the feed day, and the stock of its
// cards — as two semicolon-separated files in Windows-1250 (FORMAT.md).
// In batch mode each file is queued as one mail row of `e_email_temp` on the
// firm's ad-hoc connection (`oapp.sqlhndl2`), every value a bound
// parameter, the file's bytes as binary; otherwise a message names the file.
//
// The object reaches its host form (the optional date box
// `txt_datum.txtdatdod` and the sales query `s_sqlproc.sql_s_obrprpol`) only
// through exp_prazdroj_host; formHost() adapts a form that has those members.
//
// Installation settings: e_prazsender, e_prazrecip, e_prazcc (the three mail
// addresses; no address built in).
#pragma once

#include <memory>
#include <string>

#include "xbase/value/value.h"
#include "xbase/vars/object.h"

namespace trav::exports {

class exp_prazdroj_host {
 public:
  virtual ~exp_prazdroj_host() = default;
  // The date in the host's date box; false when the host has none.
  virtual bool datum(xb::Value& out) = 0;
  // Runs the host's sales query for the period; afterwards the cursor
  // `__predaje` is open when it succeeded.
  virtual bool sql_s_obrprpol(const xb::Value& od, const xb::Value& po) = 0;
};

// A host reached by member names on `form` (held weakly).
std::shared_ptr<exp_prazdroj_host> formHost(const std::shared_ptr<xb::Object>& form);

class exp_prazdroj : public xb::Object {
 public:
  // Init: `ddatum` the day before today, `cdir` the folder "prazdroj" below
  // the current folder (created; an error is ignored), the mail addresses
  // from the settings.
  exp_prazdroj();

  xb::Value ddatum;
  bool lbatch = false;
  std::string mailsender, mailrecipient, mailcc;
  std::string cdir;
  std::shared_ptr<exp_prazdroj_host> host;

  XB_OBJECT_CLASS();

  // The sales file of the feed day for the stock groups beginning with the
  // two characters of `cskup`, then queued or reported. False (logged, no
  // file) when the sales query leaves no `__predaje`; false when the file
  // cannot be written (the previous file stays) or the queue insert fails
  // (logged, the file stays).
  bool export_obr_pra(const std::string& cskup);
  // The stock file of the cards of the groups beginning with `cskupina`;
  // results as export_obr_pra.
  bool export_inv_pra(const std::string& cskupina);

  // The file name for a kind ("predaj", "stav") and day.
  static std::string fileName(const std::string& ico, const std::string& kind, const xb::Value& day);

 private:
  xb::Value feedDate();
  bool finish(const std::string& path, const std::string& utf8, bool sales, const xb::Value& day);
};

void registerExpPrazdroj();

}  // namespace trav::exports
