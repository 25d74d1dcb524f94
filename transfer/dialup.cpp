// Dial-up of ftp_internet: the connection state comes from the installation's
// configuration (DialupLine); dial and hang-up requests are recorded there.
#include "transfer/ftp_internet.h"
#include "xbase/value/runtime.h"

namespace trav {

namespace {
constexpr uint32_t kModem = 1, kProxy = 4, kOffline = 32, kConfigured = 64;

void request(DialupLine& line, const char* what) { line.requests.emplace_back(what); }

// Goes online when the line is offline, then dials the default connection.
void goOnlineAndDial(DialupLine& line) {
  if (line.flags & kOffline) request(line, "goonline");
  request(line, "dial");
  if (line.dialChangesState) {
    line.connected = line.connectedAfterDial;
    line.flags = line.flagsAfterDial;
  }
}
}  // namespace

DialupLine& dialupLine() { return xb::rt().ext<DialupLine>(); }

bool ftp_internet::dial() {
  DialupLine& line = dialupLine();
  if (!line.connected) {
    goOnlineAndDial(line);
  } else if (!(line.flags & kProxy)) {
    if (!((line.flags & kConfigured) && (line.flags & kModem))) goOnlineAndDial(line);
  }
  // Online over a configured modem connection; a LAN answers false.
  return line.connected && (line.flags & (kConfigured | kModem | kOffline)) == (kConfigured | kModem);
}

void ftp_internet::hangup() { request(dialupLine(), "hangup"); }

}  // namespace trav
