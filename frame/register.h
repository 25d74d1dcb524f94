// The one registration call of the application frame: every class and
// routine the frame makes callable by name, so that a program links them in
// with a single call (a static library drops what nothing references, so
// nothing registers itself).
#pragma once

namespace trav {

// Registers the frame's classes and routines — the firm installation object,
// the cursor exports, the year-end closing forms, the firm context's
// stand-ins, the login's, shutdown's and profile routines, the definition
// openers and the stand-ins of the installation and of the exchange-rate
// import. The frame's own classes and routines take their names; a stand-in
// keeps a class or routine of its name registered already, so a program's own
// component of that name stays. Calling it again registers the same again.
void registerFrame();

}  // namespace trav
