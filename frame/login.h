// The interactive side of the application object (the methods are members of
// startapp, startapp.h): what the login declares by application letter, the
// start routine of each letter, the shortcut menu of the main window
// `scrRightClick`, and the stand-ins of the suite's message box `qvmessagebox`,
// web help program `ehelpweb` and about box `about`.
//
// The suite's components outside this system — the login form, toolbar and
// window-position classes, menu programs, start routines, forms — are
// routines and classes registered by name (xbase/vars/object.h). A missing
// one is a run-time error that goes to the error handler of the run; the run
// goes on.
//
// Files the login makes: `paktable.dbf` in the firm's folder when it is
// missing, a free DBF table with the one field DABA C(20) (the tables waiting
// to be packed, one name a row); and the folder PROFILY/<user>/<computer>
// below the program folder, where the window positions of that user on that
// computer are kept.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "xbase/value/value.h"
#include "xbase/vars/object.h"

namespace trav {

// The definition tables that `deklar` declares after the program's own table,
// in order, for an application letter (case and blanks ignored); empty for a
// letter without families.
std::vector<std::string> deklarFamilies(const std::string& ctypapl);
// The letters whose register settings `deklar` copies from `s_kasy`.
bool deklarRegister(const std::string& ctypapl);
// The start routine of an application letter; "" when the letter has none.
std::string startRoutine(const std::string& ctypapl);

// The main window's shortcut menu: numbered bars, each a caption with a
// picture and an action, or a separator. The application's own "scr" program
// adds its bars by name (definebar, separator) and advances the public
// counter `aktbar`.
class shortcutmenu : public xb::Object {
 public:
  struct Bar {
    int number = 0;
    std::string caption;  // "\-" for a separator
    std::string picture;
    std::string action;   // what the bar runs, as text (for listings)
    bool separator = false;
    bool enabled = true;
    std::function<void()> run;
  };
  std::vector<Bar> bars;

  // Defines bar `number`; a bar of that number is replaced in its place.
  void definebar(int number, const std::string& caption, const std::string& picture, const std::string& action,
                 std::function<void()> run, bool enabled = true);
  void separator(int number);
  // The captions in bar order, separators as "\-".
  std::vector<std::string> captions() const;
  // The highest bar number, 0 for an empty menu.
  int lastNumber() const;
  // Runs the action of bar `number`. False for no such bar, a separator or a
  // disabled bar.
  bool choose(int number);
  XB_OBJECT_CLASS();
};

// The public `scrRightClick` (nullptr when there is none).
std::shared_ptr<shortcutmenu> scrRightClick();

// The help file the platform's help uses, "" while help is off.
std::string activeHelpFile();

// The stand-in of `qvmessagebox`: text, type and title as for a message box,
// asked through the presenter; answers the button chosen (7 for No).
int qvmessagebox(const std::string& text, int type, const std::string& title);

// The stand-in of `ehelpweb`: opens the help page of `topic` below `chelpdir`
// of `oapp` with the desktop opener (an argument vector, never a shell). False
// when there is no help address or the opener failed.
bool ehelpweb(const std::string& topic);

// Registers the stand-ins `qvmessagebox`, `ehelpweb` and the class `about`
// (a message box naming the running program) unless one of that name is
// registered already.
void registerLoginRoutines();

}  // namespace trav
