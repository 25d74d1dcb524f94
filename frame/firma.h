// Local layers of the firm context (the methods themselves are members of
// startapp, startapp.h): the question window `alert`, the button routine
// `v_kon` and the payroll closing class `m_shutdown` as registered
// stand-ins, the frame's names for the presenter's wait text, and the key
// width of a SQL firm's column read from the server's catalogue.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace trav {

// Registers `m_shutdown` (a class whose method `m_shutdown` does nothing),
// `v_kon` (a routine that does nothing with the chosen button) and `alert`
// (the routine form of alert() below), unless a class or routine of that
// name is registered already.
void registerFirmRoutines();

// The question window: `text` with the buttons given in their row, after a
// beep; `preselected` is the index of the default button (also the answer of
// Escape, of a timeout and of unattended runs). Asked through the presenter
// as a box whose buttons carry these captions. Returns the caption chosen; ""
// when there are no buttons (an OK box is shown then).
std::string alert(const std::string& text, const std::vector<std::string>& buttons, size_t preselected = 0);

// The presenter's wait text shown without waiting (WAIT ... NOWAIT); it stays
// until clearWait(), which is WAIT CLEAR. Kept under these names for the
// modules that call them.
void showWait(const std::string& text);
void clearWait();
// The wait text still showing as the test presenter records it; "" with any
// other presenter (none of them can tell) or when none is showing.
std::string waitShowing();

// The length of column `column` of table `table` as the catalogue of the
// connection `handle` gives it (syscolumns and sysobjects, both names sent
// as bound parameters); nullopt when the query fails or finds no column.
std::optional<long> sqlColumnLength(double handle, const std::string& table, const std::string& column);

}  // namespace trav
