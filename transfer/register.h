// The classes of the transfer subsystem that the communication form and code
// named from data create by name (ftp_internet, sms, mytepl, qvrmail, ...).
#pragma once

namespace trav {

// Registers every class of the transfer subsystem; safe to call more than once.
void registerTransfer();

}  // namespace trav
