// The progress display of the synchronisation dispatchers, shared by the
// central and the e-shop side: the global progress window `otep` (class
// frm_tepl) and the host form's label `lbltep`, as one interface. What they
// show reaches the screen through the presenter as a wait text that does not
// stop the run; an unattended run writes it to the message log.
#pragma once

#include <string>

#include "xbase/vars/object.h"

namespace trav::progress {

// The public `otep` holds a window.
bool windowOpen();
// Releases `otep` (its own release first when it has one); nothing when none.
void releaseWindow();
// Creates `otep` of class frm_tepl with `caption`, shows it and gives it half
// a second to appear (not under a fixed test clock).
void openWindow(const std::string& caption);
// The window's step text (`popis`).
void text(const std::string& popis);
// The host form's label `lbltep`, when the host has one, takes `caption`.
// Answers whether it had one.
bool label(xb::Object* host, const std::string& caption);

}  // namespace trav::progress
