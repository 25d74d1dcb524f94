// The communication form's mail, SMS, web-upload and portal transfers:
// sendemails ("_eml", TRAVMAIL), sendgsm ("_sms"/"_smb", TRAVSMS), sendwww
// ("_www", TRAVWEB) and sendsamsxml ("_sax"), with before_mails, the brewery
// feed's step before the mail queue is read. registerMail() (qvrmail.h)
// installs them as the form's transfer handlers.
//
// Promises: a queued mail leaves `e_email_temp` only after the mail sender
// answered 1 for it; a mail not sent stays unmarked for the next run; the
// history row of a SQL firm is written with bound parameters and its failure
// never keeps a sent mail in the queue; a firm without the queue, an SMS
// configuration or a web-upload file gets its message in the message log and
// the walk goes on.
//
// Until their subsystems exist, the web-upload object `wwwzak`, the brewery
// feed `exp_prazdroj` and the portal export `expdirsam3` are recording
// stand-ins; what they were given is kept per runtime in mailStandInCalls().
#pragma once

#include <string>
#include <vector>

#include "transfer/trav_kom.h"
#include "xbase/value/value.h"

namespace trav {

// The installation setting naming the customer code of the brewery feed's
// installation: e_regfir (upper case) beginning with it switches the feed on.
// Empty (the default): no installation runs the feed.
inline constexpr const char* kBreweryInstallationSetting = "e_prazreg";

// One call that reached a stand-in: "wwwzak.sendwww", "exp_prazdroj.export_inv_pra",
// "expdirsam3"; `args` as given; for wwwzak the properties as "name=value"
// lines, for expdirsam3 the rows of `_zakeacem` as "zakazka|sendstat|sendreas".
struct StandInCall {
  std::string name;
  std::vector<xb::Value> args;
  std::vector<std::string> detail;
};
std::vector<StandInCall>& mailStandInCalls();

xb::Value before_mails(trav_kom& form);
xb::Value sendemails(trav_kom& form);
xb::Value sendgsm(trav_kom& form, const xb::Value& code);
xb::Value sendwww(trav_kom& form);
xb::Value sendsamsxml(trav_kom& form);

// Registers the stand-in classes and the portal routine (only names not
// registered yet) and installs the transfer handlers. Called by registerMail().
void registerMailTransfers();

}  // namespace trav
