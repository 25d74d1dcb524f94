/*
 * Finds a form maker by name, makes the form and shows it modally, and reads the text commands
 * that ask for one. runFormCommand splits a command into name and arguments and passes them to
 * doForm, which goes through makeForm and findMaker. Names are compared trimmed and in lower case
 * throughout. A name without a maker ends in a log line and an empty result, not an exception.
 */
#include "ui/model/registry.h"

#include <map>

#include "ui/model/about.h"
#include "ui/model/frmedit.h"
#include "xbase/data/session.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"

namespace ui {

using xb::Value;

namespace {

// Held as an extension of the current runtime, so registrations belong to that runtime, while the
// built-in makers in findMaker are one static table.
struct FormRegistry {
  std::map<std::string, FormMaker> makers;  // by lower-case name
};

FormRegistry& registry() { return xb::rt().ext<FormRegistry>(); }

std::string nameKey(std::string_view name) { return xb::lower(xb::alltrim(name)); }

// Registered makers are searched first, which is how a host's form takes the place of a built-in
// one of the same name. The pointer refers to the map's own entry and is not owned by the caller.
const FormMaker* findMaker(std::string_view name) {
  auto& r = registry();
  auto it = r.makers.find(nameKey(name));
  if (it != r.makers.end()) return &it->second;
  // The base library's own dialogs, unless a host registered others.
  static const std::map<std::string, FormMaker> builtIn = {
      {"e_edit",
       [](const std::vector<Value>& a) -> std::shared_ptr<Form> {
         // A missing argument or one that is not text becomes an empty string, so the viewer opens
         // even when called with none.
         auto text = [&](size_t i) { return a.size() > i && a[i].isText() ? a[i].str() : std::string(); };
         return std::make_shared<e_edit>(text(0), text(1));
       }},
      {"frmedit", [](const std::vector<Value>& a) -> std::shared_ptr<Form> { return std::make_shared<frmedit>(a); }},
      {"about", [](const std::vector<Value>& a) -> std::shared_ptr<Form> { return std::make_shared<about>(a); }},
  };
  auto b = builtIn.find(nameKey(name));
  return b == builtIn.end() ? nullptr : &b->second;
}

void logUnknown(std::string_view name) { xb::logMessage("Formulár " + std::string(xb::alltrim(name)) + " neexistuje."); }

// Cuts "a, 'b,c', f(1,2)" at the commas that stand outside literals and brackets.
std::vector<std::string> splitArguments(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  int depth = 0;
  // Holds the character that will close the current literal, or 0 outside one. While it is set,
  // commas and brackets are plain text.
  char quote = 0;
  for (char ch : s) {
    if (quote) {
      if (ch == quote) quote = 0;
    } else if (ch == '\'' || ch == '"') {
      quote = ch;
    } else if (ch == '[' && depth == 0 && xb::alltrim(cur).empty()) {
      // A square bracket opens a literal only at the start of an argument; after other text, as in
      // x[1], it is an ordinary character.
      quote = ']';
    } else if (ch == '(') {
      ++depth;
    } else if (ch == ')') {
      --depth;
    } else if (ch == ',' && depth == 0) {
      out.push_back(xb::alltrim(cur));
      cur.clear();
      continue;
    }
    cur += ch;
  }
  // Blank text gives no arguments at all, but a trailing comma counts: "a," gives two, the second
  // empty.
  if (!xb::alltrim(cur).empty() || !out.empty()) out.push_back(xb::alltrim(cur));
  return out;
}

// The position of a clause word (" WITH ", " TO ") outside literals; npos when none.
size_t clause(const std::string& up, const std::string& word) {
  // Expects text already in upper case and words that begin with a blank; a quote character can
  // therefore never be the start of a match.
  char quote = 0;
  for (size_t i = 0; i + word.size() <= up.size(); ++i) {
    char ch = up[i];
    if (quote) {
      if (ch == quote) quote = 0;
      continue;
    }
    if (ch == '\'' || ch == '"') {
      quote = ch;
      continue;
    }
    if (up.compare(i, word.size(), word) == 0) return i;
  }
  return std::string::npos;
}

}  // namespace

void registerForm(std::string name, FormMaker make) { registry().makers[nameKey(name)] = std::move(make); }

bool formRegistered(std::string_view name) { return findMaker(name) != nullptr; }

std::shared_ptr<Form> makeForm(std::string_view name, const std::vector<Value>& args) {
  const FormMaker* make = findMaker(name);
  if (!make) {
    logUnknown(name);
    return nullptr;
  }
  return (*make)(args);
}

// The result is empty both for an unknown name and for a maker that made no form. The local
// pointer keeps the form alive until ShowModal returns.
std::optional<Value> doForm(std::string_view name, const std::vector<Value>& args) {
  std::shared_ptr<Form> f = makeForm(name, args);
  if (!f) return std::nullopt;
  return f->ShowModal();
}

// The blank after FORM is part of the test, so a bare "DO FORM" is not a form command;
// runFormCommand then rejects it as a name holding a blank.
bool isDoForm(std::string_view command) { return xb::upper(xb::alltrim(command)).rfind("DO FORM ", 0) == 0; }

std::optional<Value> runFormCommand(const std::string& command, const std::vector<Value>& args) {
  std::string t = xb::alltrim(command);
  if (!isDoForm(t)) {
    // A bare name: one word, nothing else.
    if (t.empty() || t.find_first_of(" \t(&;") != std::string::npos) {
      logUnknown(t);
      return std::nullopt;
    }
    return doForm(t, args);
  }
  std::string rest = xb::alltrim(t.substr(8));
  // The added blanks let a clause word match at either end, and they shift positions by one
  // against rest. In "zoznam WITH 1" the clause is found at 7, so the name is the first 7
  // characters, trimmed, and the arguments start at 7 + 5 = 12. This holds only while upper-casing
  // keeps the length of the text.
  std::string up = " " + xb::upper(rest) + " ";
  size_t to = clause(up, " TO ");
  // TO is cut off before WITH is looked for, otherwise it would end up in the last argument. The
  // variable it names is not set here; the caller gets the result as the return value.
  if (to != std::string::npos) rest = xb::alltrim(rest.substr(0, to)), up = " " + xb::upper(rest) + " ";
  size_t with = clause(up, " WITH ");
  std::string name = xb::alltrim(with == std::string::npos ? rest : rest.substr(0, with));
  std::vector<Value> values;
  if (with != std::string::npos) {
    try {
      xb::expr::CompileOptions o;
      // Marks the arguments as expressions coming from data. One that fails to compile or evaluate
      // with an xb::Error stops the command before any form is made.
      o.origin = xb::expr::Origin::Data;
      xb::DataScope scope;
      for (const std::string& a : splitArguments(rest.substr(with + 5)))
        values.push_back(xb::expr::evaluate(a, scope, o));
    } catch (const xb::Error& e) {
      xb::logMessage("Formulár " + name + ": " + e.text());
      return std::nullopt;
    }
  }
  if (name.empty() || name.find_first_of(" \t(&;") != std::string::npos) {
    logUnknown(name);
    return std::nullopt;
  }
  return doForm(name, values);
}

// Only a logical false, a logical null or no result at all count as false; a number 0 or an empty
// text is true.
bool resultTrue(const std::optional<Value>& r) {
  if (!r) return false;
  return !(r->kind() == xb::Kind::Logical && (r->isNull() || !r->asBool()));
}

e_edit::e_edit(const std::string& text, const std::string& title)
    : edttext(add<EditBox>("edttext")), cmdok(add<CommandButton>("cmdok")) {
  WindowType = 1;
  AutoCenter = true;
  Caption = title;
  Width = 520, Height = 360;
  edttext.Left = 8, edttext.Top = 8, edttext.Width = 504, edttext.Height = 308;
  edttext.ReadOnly = true;
  edttext.Value = Value::character(text);
  cmdok.Caption = "OK";
  cmdok.Cancel = true;
  cmdok.Left = 436, cmdok.Top = 324;
  // The button releases the form, which ends the modal display.
  cmdok.onClick = [this](Control&) { Release(); };
}

XB_DEFINE_CLASS(e_edit, Form, b) {}

}  // namespace ui
