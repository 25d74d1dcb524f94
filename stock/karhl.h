// s_karhl: the card pick-list form, reached through a chooser the desktop (or
// a test) installs. It is called with the mode ("vyber"), a start text and a
// search kind ("SKLCIS", "DRUH", "EAN", "OBJCIS"), works on the card table the
// caller left selected and filtered, leaves that table on the chosen card and
// answers true for a choice, false for Escape. Without a chooser (unattended
// runs) nothing is chosen.
#pragma once

#include <functional>
#include <string>

namespace trav {

using KarhlChooser =
    std::function<bool(const std::string& mode, const std::string& start, const std::string& kind)>;

// Installs the chooser (an empty function removes it); answers the previous one.
KarhlChooser setKarhlChooser(KarhlChooser chooser);

// Runs the chooser; false when none is installed or it throws.
bool s_karhl(const std::string& mode, const std::string& start, const std::string& kind);

}  // namespace trav
