// The forms of the run by name: a host command "DO FORM name [WITH args]" or a
// bare form name is looked up here and shown modally, never run as program
// text. A form is made with the call's arguments (what its Init receives) and
// its result is what Unload gives. Tests register forms of their own and set
// a modal loop that records and answers them.
//
// `e_edit` (a text shown under a title) and `frmedit` (a note or a text file
// to edit) are always there unless forms of those names are registered.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/model/controls.h"
#include "ui/model/form.h"

namespace ui {

using FormMaker = std::function<std::shared_ptr<Form>(const std::vector<xb::Value>& args)>;

// Registers a form under `name` (case ignored) in the current runtime; a
// later registration of the name replaces it.
void registerForm(std::string name, FormMaker make);
bool formRegistered(std::string_view name);

// Makes the form registered under `name` with `args`, not shown yet (a host
// opens it in a window of its own). nullptr for a name no form has (a line
// goes to the message log) or when the maker made none.
std::shared_ptr<Form> makeForm(std::string_view name, const std::vector<xb::Value>& args = {});

// Makes the form with `args` and shows it modally; its result. nullopt for a
// name no form has (a line goes to the message log).
std::optional<xb::Value> doForm(std::string_view name, const std::vector<xb::Value>& args = {});

// A host's form command: "DO FORM name [WITH a, b ...] [TO v]" (the arguments
// literals, or stored expressions of safe functions, evaluated now) or a bare
// form name, which gets `args`. nullopt when the text names no registered
// form or its arguments cannot be read (logged).
std::optional<xb::Value> runFormCommand(const std::string& command, const std::vector<xb::Value>& args = {});
// Whether a command text is a DO FORM command (any case).
bool isDoForm(std::string_view command);
// A form's result as the list controls take it: false for .F. and for no
// result, true otherwise.
bool resultTrue(const std::optional<xb::Value>& r);

// The suite's text viewer: the text read-only under the title, one button.
class e_edit : public Form {
 public:
  e_edit(const std::string& text, const std::string& title);
  EditBox& edttext;
  CommandButton& cmdok;
  XB_OBJECT_CLASS();
};

}  // namespace ui
