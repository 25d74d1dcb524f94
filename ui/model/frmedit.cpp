/*
 * Runs a modal dialog over one text and ends it with retval 1 when the text was saved, 0
 * otherwise. The constructor decides from the arguments where the text comes from and where it
 * goes back; Init turns the edit flag into visible state and sets the focus. The text box is bound
 * to zdrojtext, so a pending edit must be committed and written back before that member is read.
 * Both buttons end in Release, which passes through QueryUnload to Unload.
 */
#include "ui/model/frmedit.h"

#include <fstream>
#include <sstream>

#include "ui/model/keys.h"
#include "ui/model/viewchooser.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace ui {

using xb::Value;

namespace {

// Each test guards the next one: a missing oapp, an array, a null object or one without larchiv
// all count as "not an archive".
bool archiveMode() {
  xb::Variable* v = xb::vars().find("oapp");
  if (!v || v->isArray() || v->value.kind() != xb::Kind::Object || !v->value.obj()) return false;
  const auto& app = v->value.obj();
  if (!app->hasProperty("larchiv", 'L')) return false;
  return app->get("larchiv").asBool();
}

// Whether a first argument names a text file rather than being the note.
bool namesTextFile(const std::string& a) {
  // " Notes.Txt " is trimmed and compared as ".TXT", so it names a file. Texts under four
  // characters leave early because the substr start would wrap below zero.
  std::string t = xb::alltrim(a);
  if (t.find_first_of("\r\n") != std::string::npos || t.size() < 4) return false;
  return xb::upper(t.substr(t.size() - 4)) == ".TXT";
}

}  // namespace

frmedit::frmedit(const std::vector<Value>& args)
    : text(add<edtbox>("text")), Cmdkoniec(add<cmdcommandbutton>("Cmdkoniec")), Cmduloz(add<cmdcommandbutton>("Cmduloz")) {
  WindowType = 1;
  AutoCenter = true;
  Caption = "Poznámka";
  Width = 480, Height = 320;
  retval = Value::number(0);
  text.ControlSource = "thisform.zdrojtext";
  text.ReadOnly = true;
  Cmdkoniec.Caption = "Koniec";
  Cmdkoniec.Cancel = true;
  Cmduloz.Caption = "Zapísať";
  Cmduloz.Visible = false;
  Cmdkoniec.onClick = [this](Control&) { koniec(); };
  Cmduloz.onClick = [this](Control&) { uloz(); };
  text.onKeyPress = [this](Control& c, int code, int shift) {
    // NoDefault comes first so that the key that saves is not also handled as typing. The keys
    // work only while the save button shows, that is, while editing is allowed.
    if (Cmduloz.Visible && (code == 10 || (code == key::Enter && (shift & key::Ctrl)))) {
      c.NoDefault();
      uloz();
    }
  };
  if (!args.empty() && args[0].isText()) {
    if (namesTextFile(args[0].str())) {
      leditsubor = true;
      csubor = xb::alltrim(args[0].str());
    } else {
      zdrojtext = args[0].str();
      // Only a note can have a target variable; a file is written back to itself.
      if (args.size() > 3 && args[3].isText()) czdrojvariable = xb::alltrim(args[3].str());
    }
  }
  if (leditsubor) {
    std::ifstream in(xb::os::resolve(csubor), std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    zdrojtext = all.str();
  }
  if (args.size() > 1 && args[1].isText()) {
    Caption = args[1].str();
    if (xb::upper(xb::alltrim(xb::setting<std::string>("e_jazyk", "SK"))) != "SK") Caption = lncap(Caption);
  }
  if (args.size() >= 3 && args[2].kind() == xb::Kind::Logical) lciedit = args[2].asBool();
}

bool frmedit::Init() {
  if (archiveMode()) lciedit = false;
  BorderStyle = lpovolresize ? 3 : 2;
  if (lciedit) {
    text.ReadOnly = false;
    Cmduloz.Visible = true;
    Cmdkoniec.Caption = "Storno";
  }
  upravvelkost();
  if (!Form::Init()) return false;
  text.Refresh();
  (lciedit ? static_cast<Control&>(text) : static_cast<Control&>(Cmdkoniec)).SetFocus();
  text.SelStart = int(zdrojtext.size());
  return true;
}

void frmedit::upravvelkost() {
  // At 480 by 320 the text is 282 high and the buttons stand at 404 and 320 across, 290 down.
  text.Left = 0, text.Top = 0, text.Width = Width, text.Height = Height - 38;
  Cmdkoniec.Left = Width - 76, Cmdkoniec.Top = Height - 30;
  Cmduloz.Left = Width - 160, Cmduloz.Top = Height - 30;
}

void frmedit::koniec() {
  retval = Value::number(0);
  Release();
}

void frmedit::uloz() {
  // Ctrl+Enter arrives while the box is still being edited, when zdrojtext lacks the last typing.
  if (text.editing()) text.commitEdit(), text.writeBack();
  if (leditsubor) {
    if (!xb::os::replaceFile(xb::os::resolve(csubor), zdrojtext)) {
      xb::messageBox("Súbor " + csubor + " sa nepodarilo zapísať.", xb::mb::IconStop, Caption);
      // No Release here: after a failed write the dialog stays open with the text in it.
      return;
    }
  } else if (!czdrojvariable.empty()) {
    xb::vars().assign(czdrojvariable, Value::character(zdrojtext));
  }
  retval = Value::number(1);
  Release();
}

bool frmedit::QueryUnload() {
  if (text.editing()) text.commitEdit(), text.writeBack();
  return true;
}

Value frmedit::Unload() {
  if (xb::vars().exists("ptext")) xb::vars().assign("ptext", Value::character(zdrojtext));
  return retval;
}

// zdrojtext has to be registered, as the text box's ControlSource reaches it by name.
XB_DEFINE_CLASS(frmedit, Form, b) {
  b.prop("zdrojtext", &frmedit::zdrojtext);
  b.prop("csubor", &frmedit::csubor);
  b.prop("leditsubor", &frmedit::leditsubor);
  b.prop("czdrojvariable", &frmedit::czdrojvariable);
  b.prop("lciedit", &frmedit::lciedit);
  b.prop("lpovolresize", &frmedit::lpovolresize);
  b.prop("gckeycomp", &frmedit::gckeycomp);
}

}  // namespace ui
