// Small shared steps of the printing object's source files: the active
// form's typed properties, settings, the report list cursor and messages.
#pragma once

#include <memory>
#include <string>

#include "xbase/data/cursor.h"
#include "xbase/vars/object.h"

namespace trav::otlacimpl {

std::shared_ptr<xb::Object> activeForm();
// The form's property `name` when it has one of type `letter`.
bool formText(const char* name, std::string& out);
bool formNumber(const char* name, double& out);

std::string textSetting(const char* name);
// The interface language is Slovak (a blank setting is the program's own
// language, Slovak).
bool slovak();

// The open cursor of `alias` in the current session, nullptr when none.
xb::Cursor* openCursor(const std::string& alias);
void selectAlias(const std::string& alias);

// A filter that may go into a WHERE or FOR clause: one data expression of
// safe functions, no macro text, no second statement.
bool dataFilterParses(const std::string& text);

void message(const std::string& text, int type, const std::string& title = {});
constexpr int kStop = 16, kWarning = 48, kInfo = 64, kQuestion = 32;

// The file `name` (upper case compared) in `folder`, with the case it has
// there; "" when none or the folder is missing.
std::string inFolder(const std::string& folder, const std::string& name);
// The path of a definition file as found (a bare name through the search path).
std::string located(const std::string& file);
// The memo file of a definition path ("R.FRX" -> "R.FRT"), as it exists
// beside it (any case), else the plain name.
std::string memoOf(const std::string& path);

}  // namespace trav::otlacimpl
