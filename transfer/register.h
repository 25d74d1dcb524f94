// The classes of the transfer subsystem that the communication form and code
// named from data create by name (ftp_internet, sms, mytepl, qvrmail, ...),
// and the orderly end of a communication run that a transfer may ask for.
#pragma once

#include <functional>

namespace trav {

// Registers every class of the transfer subsystem; safe to call more than once.
void registerTransfer();

// A transfer that ends the whole program (an SMS batch) calls requestRunEnd()
// and returns; the running walk has registered a handler that stops after the
// current row in its orderly way (copy deleted, tables and connections
// closed). Without a handler (a transfer called alone) nothing happens.
void setRunEndHandler(std::function<void()> handler);
void requestRunEnd();
// True once requestRunEnd() was called while a handler was set; the handler
// clears it when it takes the request.
bool runEndRequested();
void clearRunEndRequest();

}  // namespace trav
