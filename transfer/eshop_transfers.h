// The communication form's e-shop, central-sync and dealer-feed transfers:
// sendeshop ("_esh", "_esc", "_esp", "_esa", "_wqr"), sendvydaje ("_q" + link),
// zenkstspec ("_zk", the bicycle dealer's supplier feeds), kradopneub2b,
// kradopneubfull, kradopneubce (the tyre B2B portal), updatestav and
// krado_cenycz. registerEshopTransfers() installs them as the form's
// transfer handlers.
//
// The work inside the shops, the links and the portal is done by the form's
// members, reached by name only: `S_sqlproc` (the stock procedures object,
// with the shop side when that is built), `Qvaro_webapi`, `Pneub2b_webapi`,
// `Ftp`, and by routines registered by name (the shop connectors, the
// supplier imports, the portal import). A member or routine that is not part
// of the build writes its line to the message log and the transfer goes on.
//
// Promises:
// - a dealer feed changes no card unless its import left the cursor it reads
//   (`_mdstavdruh`, and `_mdstavsize` for the size rows), and then saves the
//   cards before it copies them into the dealer's other database;
// - the other databases (`zenknew`, `sqlkrado`) are named as bracketed
//   identifiers and the firm's cards are reached through the connection's
//   current database: no name from data is composed into a statement;
// - no password (the shop row's, the maker's upload account `e_wftppas`, the
//   link's) reaches a log or a message that these transfers write.
//
// Until their subsystems exist, the web API clients `qvaro_webapi` and
// `pneub2b_webapi`, the shop connectors, the supplier imports and the portal
// import are recording stand-ins; what they were given is kept per runtime
// in eshopStandInCalls().
#pragma once

#include <string>
#include <vector>

#include "transfer/trav_kom.h"
#include "xbase/value/value.h"

namespace trav {

// The installation setting naming the bicycle dealer's installation: e_regfir
// (upper case) beginning with it runs the e-shop connectors with stock per
// size key. Empty (the default): no installation.
inline constexpr const char* kDealerInstallationSetting = "e_zenkreg";

// One call that reached a stand-in: "qvaro_webapi.api_jsoncomm",
// "pneub2b_webapi.api_xmlcomm" or a routine's name; `args` as given;
// `detail` the stand-in's properties as "name=value" where it has any.
struct EshopStandInCall {
  std::string name;
  std::vector<xb::Value> args;
  std::vector<std::string> detail;
};
std::vector<EshopStandInCall>& eshopStandInCalls();

// The shop connector routines by type, the supplier imports in their order
// and the portal import, as they are looked up by name.
const std::vector<std::string>& zenkImportRoutines();
inline constexpr const char* kPortalImportRoutine = "s_kradoprofistate";

xb::Value sendeshop(trav_kom& form, const std::string& code);
xb::Value sendvydaje(trav_kom& form, const std::string& number);
// False when a feed left no `_mdstavdruh`, a save failed or a cross-database
// update was refused; the firm's cards are then as the failing step left them
// (saved, or unchanged when nothing was saved).
bool zenkstspec(trav_kom& form);
bool kradopneub2b(trav_kom& form);
xb::Value kradopneubfull(trav_kom& form, const std::string& region);
xb::Value kradopneubce(trav_kom& form, const std::string& region);
// Recounts the firm's stock once per run (lstavyok of the form).
xb::Value updatestav(trav_kom& form);
// False when the cards could not be read on the second connection or the
// prices could not be saved.
bool krado_cenycz(trav_kom& form);

// The tyre B2B log of `region` in the current (firm's) folder.
std::string kradoLogPath(const std::string& region);

// Registers the stand-in classes and routines (only names not registered
// yet) and installs the transfer handlers. Called by registerTransfer().
void registerEshopTransfers();

}  // namespace trav
