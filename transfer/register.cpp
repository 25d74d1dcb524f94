/*
 * Registers the transfer classes and keeps one run-end record per runtime: a transfer raises the
 * request, the handler set by the running walk reacts to it.
 */
#include "transfer/register.h"

#include <utility>

#include "transfer/eshop_transfers.h"
#include "transfer/ftp_internet.h"
#include "transfer/opravy.h"
#include "transfer/qvrmail.h"
#include "transfer/sms.h"
#include "xbase/value/runtime.h"

namespace trav {

namespace {
struct RunEnd {
  std::function<void()> handler;
  bool requested = false;
};
// Per runtime, so every test starts without a handler.
RunEnd& runEnd() { return xb::rt().ext<RunEnd>(); }
}  // namespace

void registerTransfer() {
  registerEshopTransfers();
  registerOpravy();
  registerSms();
  registerFtpInternet();
  registerMail();
}

void setRunEndHandler(std::function<void()> handler) {
  runEnd().handler = std::move(handler);
  runEnd().requested = false;
}

void requestRunEnd() {
  RunEnd& r = runEnd();
  // Without a handler the flag stays down too, so runEndRequested() cannot report a request that
  // nobody would take.
  if (!r.handler) return;
  r.requested = true;
  r.handler();
}

bool runEndRequested() { return runEnd().requested; }
void clearRunEndRequest() { runEnd().requested = false; }

}  // namespace trav
