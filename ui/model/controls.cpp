/*
 * Gives the concrete controls their behaviour: binding to data, editing under masks, button
 * groups, lists, timers and pages. A bound value comes in through Refresh and readControlSource,
 * and goes out through writeBack, which writes if the value is marked as changed and then
 * refreshes the form's bound controls. Check boxes, option groups and lists treat a user's choice
 * alike: test the state, take the focus, store the value, fire InteractiveChange, and write back
 * if Valid agrees. A text box works on a separate edit string between beginEdit and endEdit and
 * turns it into Value after each accepted change. Key handlers run the instance's own KeyPress
 * first and stop if it asked for no default.
 */
#include "ui/model/controls.h"

#include <algorithm>
#include <cmath>

#include "ui/model/form.h"
#include "ui/model/props.h"
#include "ui/model/utf8.h"
#include "xbase/data/session.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/object_members.h"
#include "xbase/vars/vars.h"

namespace ui {

using xb::Value;

namespace {

// The buttons of a button group: added (Name1, Name2, ..., one `pitch` below
// the other, each a property of the group) or removed at the end until there
// are n.
template <class B>
void resizeButtons(Control& group, std::vector<std::shared_ptr<B>>& buttons, int n, const char* prefix, int pitch) {
  // A negative count is taken as 0. Growing from 2 to 3 with prefix "Option" and pitch 20 adds
  // "Option3" at Top 5 + 20 * 2 = 45. Buttons go from the end, so the numbering keeps no gaps.
  n = std::max(0, n);
  while (int(buttons.size()) < n) {
    auto b = std::make_shared<B>();
    b->Name = prefix + std::to_string(buttons.size() + 1);
    b->Caption = b->Name;
    b->Top = 5 + pitch * int(buttons.size());
    // The property makes the button reachable by name. Its parent link is not set here, so focus
    // and state checks are made by the group, not by the button.
    group.addProperty(b->Name, xb::Value::object(b));
    buttons.push_back(b);
  }
  while (int(buttons.size()) > n) {
    group.removeProperty(buttons.back()->Name);
    buttons.pop_back();
  }
  group.notify("ButtonCount");
}

// Button n (1-based) of a group; nullptr out of range.
template <class B>
B* nthButton(const std::vector<std::shared_ptr<B>>& buttons, int n) {
  return n >= 1 && n <= int(buttons.size()) ? buttons[size_t(n - 1)].get() : nullptr;
}

bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }
// Besides A to Z, code points from U+00C0 up count as letters, so accented letters pass; the
// multiplication and division signs in that range do not.
bool isLetter(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

// Walks a dotted member path below a form: the object and the last name.
xb::Object* resolvePath(Form* form, const std::string& path, std::string& last) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = path.find('.', start);
    parts.push_back(xb::alltrim(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start)));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  xb::Object* o = form;
  // Stops one short of the end: "txtcena.Value" walks to txtcena and leaves "Value" in last. A
  // path without a dot stays on the form.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    o = xb::propertyObject(o, parts[i]).get();
    if (!o) return nullptr;
  }
  last = parts.back();
  return o;
}

}  // namespace

// The order of the tests decides the meaning. The "thisform." and "m." prefixes also contain a
// dot, so they are tested before the general alias.field form; "m.total" is therefore a variable
// even if a table is called m.
SourceRef parseControlSource(std::string_view text) {
  SourceRef r;
  std::string t = xb::alltrim(text);
  // Blank text returns the untouched default reference.
  if (t.empty()) return r;
  std::string up = xb::upper(t);
  if (up.rfind("THISFORM.", 0) == 0) {
    r.kind = SourceRef::Property;
    r.path = t.substr(9);
    return r;
  }
  if (up.rfind("M.", 0) == 0) {
    r.kind = SourceRef::Variable;
    r.name = t.substr(2);
    return r;
  }
  size_t arrow = t.find("->");
  size_t dot = t.find('.');
  // Both spellings give the same result: "cust->name" and "cust.name" become alias "cust" and
  // field "name".
  if (arrow != std::string::npos) {
    r.kind = SourceRef::Field;
    r.alias = xb::alltrim(t.substr(0, arrow));
    r.field = xb::alltrim(t.substr(arrow + 2));
  } else if (dot != std::string::npos) {
    r.kind = SourceRef::Field;
    r.alias = xb::alltrim(t.substr(0, dot));
    r.field = xb::alltrim(t.substr(dot + 1));
  } else {
    // A field of the selected area, else a variable: decided when used.
    r.kind = SourceRef::Field;
    // The text is kept as field and as name while alias stays empty; that is how the reading and
    // writing code knows it may fall back to a variable.
    r.field = t;
    r.name = t;
  }
  return r;
}

// False means that nothing could be read, and out is then left as it was. Errors raised on the way
// also end as false, so a missing table does not interrupt a refresh.
bool readControlSource(Form* form, const std::string& source, Value& out) {
  SourceRef r = parseControlSource(source);
  FormSession in(form);
  try {
    switch (r.kind) {
      case SourceRef::None:
        return false;
      case SourceRef::Field: {
        xb::DataSession& s = form ? form->session() : xb::session();
        // No alias means the selected area. A field found there wins over a variable of the same
        // name.
        xb::Cursor* c = r.alias.empty() ? s.current() : s.cursor(r.alias);
        if (c && c->hasField(r.field)) {
          out = c->get(r.field);
          return true;
        }
        // The fallback to a variable is open to unqualified names; "cust.name" without that cursor
        // or field is not looked up as a variable.
        if (r.alias.empty() && xb::vars().exists(r.name)) {
          out = xb::vars().get(r.name);
          return true;
        }
        return false;
      }
      case SourceRef::Property: {
        std::string last;
        xb::Object* o = resolvePath(form, r.path, last);
        if (!o || !o->hasProperty(last)) return false;
        out = o->get(last);
        return true;
      }
      case SourceRef::Variable:
        if (!xb::vars().exists(r.name)) return false;
        out = xb::vars().get(r.name);
        return true;
    }
  } catch (const xb::Error&) {
    return false;
  }
  return false;
}

// Resolves the source in the same order as readControlSource, so a value goes back where it came
// from. On false the reason is put into error, if the caller gave one.
bool writeControlSource(Form* form, const std::string& source, const Value& v, std::string* error) {
  SourceRef r = parseControlSource(source);
  FormSession in(form);
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  try {
    switch (r.kind) {
      case SourceRef::None:
        // A control bound to nothing has nothing to save, which counts as success.
        return true;
      case SourceRef::Field: {
        xb::DataSession& s = form ? form->session() : xb::session();
        xb::Cursor* c = r.alias.empty() ? s.current() : s.cursor(r.alias);
        if (c && c->hasField(r.field)) {
          // Both states are tested before replace, so the user gets a plain message and the data
          // stays untouched.
          if (c->readOnly()) return fail("Cannot update the cursor " + c->alias() + ", since it is read-only.");
          if (c->eof()) return fail("End of file encountered.");
          c->replace(r.field, v);
          return true;
        }
        if (r.alias.empty() && xb::vars().exists(r.name)) {
          xb::vars().assign(r.name, v);
          return true;
        }
        return fail("Variable '" + xb::upper(source) + "' is not found.");
      }
      case SourceRef::Property: {
        std::string last;
        xb::Object* o = resolvePath(form, r.path, last);
        if (!o || !o->hasProperty(last)) return fail("Property " + xb::upper(last) + " is not found.");
        o->set(last, v);
        return true;
      }
      case SourceRef::Variable:
        // Unlike an unqualified name, an "m." name is assigned without asking whether the variable
        // exists.
        xb::vars().assign(r.name, v);
        return true;
    }
  } catch (const xb::Error& e) {
    // An error raised while writing becomes the text of the failure and does not leave this
    // function.
    return fail(e.text());
  }
  return true;
}

// ---- ValueControl ----

void ValueControl::setValue(const xb::Value& v) {
  Value = v;
  changed_ = true;
  notify("Value");
}

// The path for values entered by the user. Listeners are told before InteractiveChange, so the
// handler runs when the view already knows the new value.
void ValueControl::enterValue(const xb::Value& v) {
  setValue(v);
  InteractiveChange();
}

bool ValueControl::writeBack() {
  // Unbound or unchanged counts as saved, so callers can call this freely.
  if (ControlSource.empty() || !changed_) return true;
  std::string err;
  Form* f = form();
  if (writeControlSource(f, ControlSource, Value, &err)) {
    // Cleared before the refresh, which then finds this control already saved. When the write
    // fails the mark stays, and the next writeBack tries again.
    changed_ = false;
    if (f) f->refreshBound();
    return true;
  }
  xb::messageBox(err, xb::mb::IconStop);
  return false;
}

void ValueControl::Refresh() {
  if (!ControlSource.empty()) {
    xb::Value v;
    // A successful read replaces Value and drops the changed mark, so an entry not yet written
    // back gives way to the source. A failed read keeps both.
    if (readControlSource(form(), ControlSource, v)) {
      Value = v;
      changed_ = false;
      notify("Value");
    }
  }
  Control::Refresh();
}

XB_DEFINE_CLASS(ValueControl, Control, b) {
  b.prop(
      "Value", [](const ValueControl& c) { return c.Value; },
      [](ValueControl& c, const xb::Value& v) { c.setValue(v); });
  props::watched(b, "ControlSource", &ValueControl::ControlSource);
  props::watched(b, "ReadOnly", &ValueControl::ReadOnly);
}

// ---- input masks ----

bool inputMaskAccepts(std::string_view mask, std::string_view text, bool numeric) {
  std::u32string m = utf8::decode(mask), t = utf8::decode(text);
  if (m.empty()) return true;
  // For numbers the digits are counted on each side of the point instead of being matched place by
  // place. Mask "999.99" allows 3 and 2: "12.5" has 2 and 1 and passes, "1234" has 4 before the
  // point and fails.
  if (numeric) {
    int before = 0, after = 0;
    bool point = false;
    for (char32_t c : m) {
      if (c == '.') point = true;
      else if (c == '9' || c == '#') (point ? after : before)++;
    }
    int db = 0, da = 0;
    bool tp = false;
    for (size_t i = 0; i < t.size(); ++i) {
      char32_t c = t[i];
      if (c == '-' && i == 0) continue;
      if (c == ' ' && !tp && db == 0) continue;  // leading blanks of a right-aligned number
      // Grouping commas are skipped and take no digit place.
      if (c == ',') continue;
      if (c == '.') {
        // A point is refused when there is one already or when the mask has none.
        if (tp || !point) return false;
        tp = true;
        continue;
      }
      if (!isDigit(c)) return false;
      (tp ? da : db)++;
    }
    return db <= before && da <= after;
  }
  // Shorter text is fine: "12/" passes under "99/99", where the third place is a literal that must
  // match exactly.
  if (t.size() > m.size()) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    char32_t mc = m[i], c = t[i];
    switch (mc) {
      case '9':
        if (!isDigit(c)) return false;
        break;
      case '#':
        if (!isDigit(c) && c != ' ' && c != '+' && c != '-') return false;
        break;
      case 'A':
        if (!isLetter(c)) return false;
        break;
      case 'N':
        if (!isLetter(c) && !isDigit(c)) return false;
        break;
      case 'Y':
        if (c != 'Y' && c != 'N' && c != 'y' && c != 'n') return false;
        break;
      // Any character fits here; making it upper case for '!' is the work of typeChar and
      // commitEdit.
      case 'X':
      case '!':
        break;
      default:
        if (c != mc) return false;
    }
  }
  return true;
}

std::string dateInputMask(bool datetime) {
  // A sample with two-digit parts everywhere: its digits become 9s, the
  // marks stay literals, so the mask follows the settings as DTOC does.
  int32_t jd = xb::makeDate(2033, 11, 22);
  // If the settings show this sample as "22.11.33", the mask becomes "99.99.99". Letters such as
  // an AM or PM mark become '!'.
  std::string t = datetime ? xb::ttoc(xb::makeDatetime(2033, 11, 22, 11, 44, 55)) : xb::dtoc(jd);
  for (char& c : t)
    if (c >= '0' && c <= '9') c = '9';
    else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) c = '!';
  return t;
}

// ---- TextBox ----

std::string TextBox::editMask() const {
  // An explicit mask wins over the date masks. Other kinds without one get an empty mask, which
  // accepts any text; acceptsText checks plain numbers and logicals itself.
  if (!InputMask.empty()) return InputMask;
  if (Value.kind() == xb::Kind::Date) return dateInputMask(false);
  if (Value.kind() == xb::Kind::DateTime) return dateInputMask(true);
  return {};
}

// During an edit the raw edit string is shown; otherwise Value is formatted. Format "!" with
// InputMask "XXX" gives the picture "@! XXX".
std::string TextBox::Text() const {
  if (editing_) return edit_;
  std::string pic;
  if (!Format.empty()) pic = "@" + Format;
  if (!InputMask.empty()) pic += (pic.empty() ? "" : " ") + InputMask;
  std::string shown = xb::transform(Value, pic);
  if (Value.isNumeric()) shown = xb::alltrim(shown);
  return shown;
}

bool TextBox::acceptsText(const std::string& t) const {
  int limit = MaxLength;
  // A MaxLength of 0 or less means no limit.
  if (limit > 0 && xb::len(t) > limit) return false;
  if (Value.kind() == xb::Kind::Logical) {
    std::string u = xb::upper(t);
    // Beginnings such as "." and ".T" are allowed because ".T." has to be typed one character at a
    // time.
    return u.empty() || u == "T" || u == "F" || u == "Y" || u == "N" || u == ".T." || u == ".F." || u == "." ||
           u == ".T" || u == ".F";
  }
  // A number without a mask may have a minus in first place, one point and digits. A lone "-"
  // passes, as it is the start of a negative number.
  if (Value.isNumeric() && InputMask.empty()) {
    std::u32string s = utf8::decode(t);
    bool point = false;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '-' && i == 0) continue;
      if (s[i] == '.' && !point) {
        point = true;
        continue;
      }
      if (!isDigit(s[i])) return false;
    }
    return true;
  }
  return inputMaskAccepts(editMask(), t, Value.isNumeric());
}

void TextBox::beginEdit(bool selectAll) {
  // Text is edited as it is stored (a mask's literals included only where
  // the value holds them); other kinds as they are shown.
  std::string shown = Value.isText() ? xb::rtrim(Value.str()) : Text();
  if (Value.isDateKind() && !Value.isNull() && Value.dtMs() == 0) shown.clear();  // an empty date is typed from its first place
  editing_ = true;
  // Until something is typed, commitEdit leaves Value alone, so merely entering and leaving the
  // box changes nothing.
  typed_ = false;
  edit_ = shown;
  SelStart = xb::len(edit_);
  // When set, the first character typed replaces the whole text. Format K asks for this even in a
  // multi-line box or when the caller did not want it.
  replaceAll_ = (selectAll && !multiLine()) || Format.find('K') != std::string::npos || Format.find('k') != std::string::npos;
  notify("Text");
}

// Turns the edit string into a value of the kind that Value already has. The edit goes on
// afterwards, since this also runs after each keystroke. False means the text is no valid date
// yet, and Value keeps its last good content.
bool TextBox::commitEdit() {
  // Text nobody changed stands for Value as it is (a mask may show it shorter).
  if (!editing_ || !typed_) return true;
  xb::Value v;
  switch (Value.kind()) {
    case xb::Kind::Numeric:
    case xb::Kind::Currency:
    case xb::Kind::Integer: {
      // Grouping commas are dropped, so "1,234.5" becomes 1234.5. Integers are rounded, and
      // currency is stored in ten-thousandths: 12.34 becomes 123400.
      double d = xb::val(xb::strtran(edit_, ",", ""));
      if (Value.kind() == xb::Kind::Integer) v = xb::Value::integer(int64_t(std::llround(d)));
      else if (Value.kind() == xb::Kind::Currency) v = xb::Value::currency(int64_t(std::llround(d * 10000)));
      else v = xb::Value::number(d, Value.width(), Value.decimals());
      break;
    }
    case xb::Kind::Date: {
      std::string t = xb::alltrim(edit_);
      int32_t jd = t.empty() ? 0 : xb::ctod(t);
      // The parser's 0 stands for an empty date, which is right for blank text; with text present
      // it means the text could not be read.
      if (!t.empty() && jd == 0) return false;
      v = xb::Value::date(jd);
      break;
    }
    case xb::Kind::DateTime: {
      std::string t = xb::alltrim(edit_);
      int64_t dt = t.empty() ? 0 : xb::ctot(t);
      // The same rule as for dates: 0 from non-blank text is a failure.
      if (!t.empty() && dt == 0) return false;
      v = xb::Value::datetime(dt);
      break;
    }
    case xb::Kind::Logical: {
      std::string u = xb::upper(xb::alltrim(edit_));
      // Whatever is not one of these spellings, blank text included, becomes false.
      v = xb::Value::logical(u == "T" || u == "Y" || u == ".T." || u == ".T");
      break;
    }
    case xb::Kind::Memo:
      v = xb::Value::memo(edit_);
      break;
    default: {
      std::string t = edit_;
      if (Format.find('!') != std::string::npos || InputMask.find('!') != std::string::npos) t = xb::upper(t);
      v = xb::Value::character(t);
    }
  }
  // Text that comes to the same value sets no changed mark, so it causes no write to the source.
  if (!xb::sameValue(v, Value)) {
    Value = v;
    markChanged();
    notify("Value");
  }
  return true;
}

// Stores nothing itself; Text goes back to showing the formatted Value, so commitEdit has to come
// first if the entry is to count.
void TextBox::endEdit() {
  if (!editing_) return;
  editing_ = false;
  notify("Text");
}

// Builds the new text in a copy and takes it over if acceptsText agrees; a refused character
// leaves the edit string as it was.
bool TextBox::typeChar(char32_t c) {
  if (ReadOnly || !editing_) return false;
  std::u32string s = utf8::decode(edit_);
  if (replaceAll_) {
    s.clear();
    SelStart = 0;
  }
  // SelStart can be set from outside to any number, so it is brought into the text's range before
  // use.
  size_t pos = std::min<size_t>(size_t(std::max(0, SelStart)), s.size());
  std::u32string m = utf8::decode(editMask());
  // With "12.50" under "99.99" and the caret at 1, typing 7 erases the 2 and gives "17.50" with
  // the caret at 2. A minus is left out because it is inserted, not typed over a digit.
  if (Value.isNumeric() && !m.empty() && !replaceAll_ && c != '-') {
    // A number under a mask is typed over: the digit at the caret is
    // replaced (the point passed over), a point moves the caret after it.
    size_t point = s.find(U'.');
    // Typing the point in "12.50" at caret 1 adds nothing and puts the caret at 3, on the first
    // decimal.
    if (c == '.' && point != std::u32string::npos) {
      if (pos > point) return false;  // a second point
      SelStart = int(point + 1);
      notify("SelStart");
      return true;
    }
    // A digit typed on the point goes to the place after it: 7 at caret 2 of "12.50" gives
    // "12.70".
    if (pos < s.size() && s[pos] == '.' && c != '.') ++pos;
    if (pos < s.size()) s.erase(pos, 1);
  }
  bool upperMask = Format.find('!') != std::string::npos;
  // A '!' in the mask works on its own place, while one in Format works on the whole text.
  if (!Value.isNumeric() && pos < m.size() && m[pos] == '!') upperMask = true;
  if (upperMask && c >= 'a' && c <= 'z') c = c - 'a' + 'A';
  std::u32string next = s;
  // Text masks: a literal at the place is put in first.
  if (!Value.isNumeric() && !m.empty() && pos == s.size()) {
    // Under "99/99" with "12" in the box, typing 3 first puts in the "/" and gives "12/3". If the
    // user types the "/" himself the loop stops at once, so it is not doubled.
    while (pos < m.size() && std::u32string(U"9#ANXY!").find(m[pos]) == std::u32string::npos && m[pos] != c) {
      next.insert(next.begin() + long(pos), m[pos]);
      ++pos;
    }
  }
  // The place the character lands on, after the literals put in before it.
  if (!Value.isNumeric() && pos < m.size() && m[pos] == '!' && c >= 'a' && c <= 'z') c = c - 'a' + 'A';
  next.insert(next.begin() + long(pos), c);
  std::string t = utf8::encode(next);
  if (!acceptsText(t)) return false;
  replaceAll_ = false;
  edit_ = t;
  SelStart = int(pos + 1);
  typed_ = true;
  notify("Text");
  // Runs before InteractiveChange so that the handler reads the new Value. The result is not
  // needed: a half-typed date simply leaves Value as it is until the text is complete.
  commitEdit();
  InteractiveChange();
  return true;
}

// The text is not checked against the mask here. If it still stands as selected, one press clears
// all of it.
bool TextBox::backspace() {
  if (ReadOnly || !editing_) return false;
  std::u32string s = utf8::decode(edit_);
  if (replaceAll_) {
    s.clear();
    SelStart = 0;
    replaceAll_ = false;
  } else {
    size_t pos = std::min<size_t>(size_t(std::max(0, SelStart)), s.size());
    // Nothing stands before the caret, so no events are fired.
    if (pos == 0) return false;
    s.erase(pos - 1, 1);
    SelStart = int(pos - 1);
  }
  edit_ = utf8::encode(s);
  typed_ = true;
  notify("Text");
  commitEdit();
  InteractiveChange();
  return true;
}

// Replaces the whole text in one step under the same checks as typing, and starts an edit if none
// is running. A text that does not fit is refused as a whole.
bool TextBox::setText(const std::string& text) {
  if (ReadOnly) return false;
  if (!acceptsText(text)) return false;
  if (!editing_) editing_ = true;
  edit_ = text;
  SelStart = xb::len(text);
  replaceAll_ = false;
  typed_ = true;
  notify("Text");
  commitEdit();
  InteractiveChange();
  return true;
}

void TextBox::KeyPress(int nKeyCode, int nShiftAltCtrl) {
  Control::KeyPress(nKeyCode, nShiftAltCtrl);
  // The instance's handler has already run above and may have dropped the key.
  if (defaultStopped()) return;
  // The form's default handling sees NoDefault from the instance's KeyPress.
  if (nKeyCode == key::Enter && multiLine()) {
    typeChar(U'\n');
    // The key was used up as a line break, so the form must not also take Enter as its own.
    NoDefault();
    return;
  }
  if (nKeyCode == key::Backspace) {
    backspace();
    return;
  }
  if (nKeyCode == key::Left) {
    SelStart = std::max(0, SelStart - 1);
    // Moving the caret ends the replace-all state, so the next character is added to the text
    // instead of wiping it.
    replaceAll_ = false;
    notify("SelStart");
    return;
  }
  if (nKeyCode == key::Right) {
    // The caret may stand behind the last character but no further.
    SelStart = std::min(xb::len(edit_), SelStart + 1);
    replaceAll_ = false;
    notify("SelStart");
    return;
  }
  // Combinations with Ctrl or Alt are not text and are left alone here.
  if (nKeyCode >= 32 && nKeyCode != key::Backspace && (nShiftAltCtrl & (key::Ctrl | key::Alt)) == 0) {
    // Refused characters are simply not taken.
    typeChar(char32_t(nKeyCode));
  }
}

void TextBox::GotFocus() { Control::GotFocus(); }

void TextBox::Refresh() {
  ValueControl::Refresh();
  if (editing_) {
    // Remembered because the edit is restarted below and should still replace everything if
    // nothing was typed yet.
    bool all = replaceAll_;
    edit_ = "";
    // Must be off before beginEdit, which takes its text from Text for many kinds; with the edit
    // still on, Text would return the emptied edit string instead of the fresh Value.
    editing_ = false;
    beginEdit(all);
  }
}

XB_DEFINE_CLASS(TextBox, ValueControl, b) {
  props::watched(b, "InputMask", &TextBox::InputMask);
  props::watched(b, "Format", &TextBox::Format);
  props::watched(b, "MaxLength", &TextBox::MaxLength);
  props::watched(b, "SelectOnEntry", &TextBox::SelectOnEntry);
  b.prop("Text", [](const TextBox& t) { return xb::Value::character(t.Text()); });
  b.prop("SelStart", &TextBox::SelStart);
}

XB_DEFINE_CLASS(EditBox, TextBox, b) {}

// ---- CheckBox ----

bool CheckBox::checked() const {
  // A null logical shows as unchecked, as does a value that is neither logical nor numeric.
  if (Value.kind() == xb::Kind::Logical) return !Value.isNull() && Value.asBool();
  if (Value.isNumeric()) return Value.toDouble() != 0;
  return false;
}

void CheckBox::toggle() {
  if (ReadOnly || !shownAndEnabled()) return;
  Form* f = form();
  // The focus is taken before the value changes; if the form refuses the move, the box keeps its
  // state.
  if (f && f->ActiveControl() != this && !f->setFocus(this)) return;
  // A logical value stays logical; any other kind becomes the number 0 or 1.
  xb::Value next = Value.kind() == xb::Kind::Logical ? xb::Value::logical(!checked())
                                                     : xb::Value::number(checked() ? 0 : 1);
  enterValue(next);
  // If Valid refuses, the new value stays in the control, marked as changed but not written to the
  // source.
  if (Valid()) writeBack();
}

void CheckBox::Click() {
  // Toggled first, so the click handlers see the new state.
  toggle();
  Control::Click();
  // What the click's handlers changed shows, as after a key.
  if (Form* f = form()) f->refreshBound();
}

void CheckBox::KeyPress(int nKeyCode, int nShiftAltCtrl) {
  Control::KeyPress(nKeyCode, nShiftAltCtrl);
  if (defaultStopped()) return;
  if (nKeyCode == key::Space) {
    toggle();
    // Calls the base Click on purpose: CheckBox::Click toggles as well and would undo the line
    // above.
    Control::Click();
  }
}

XB_DEFINE_CLASS(CheckBox, ValueControl, b) {}
XB_DEFINE_CLASS(Label, Control, b) {
  props::watched(b, "AutoSize", &Label::AutoSize);
  props::watched(b, "Alignment", &Label::Alignment);
}

// ---- OptionGroup ----

OptionGroup::OptionGroup() {
  // A new group starts with its first button chosen and has two buttons.
  Value = xb::Value::number(1);
  Width = 90, Height = 46;
  setButtonCount(2);
}

int OptionGroup::ButtonCount() const { return int(buttons_.size()); }

void OptionGroup::setButtonCount(int n) { resizeButtons(*this, buttons_, n, "Option", 20); }

OptionButton* OptionGroup::button(int n) const { return nthButton(buttons_, n); }

void OptionGroup::choose(int n) {
  // Both the button and the group must allow the choice; a number without a button is ignored.
  if (ReadOnly || !button(n) || !button(n)->Enabled || !shownAndEnabled()) return;
  Form* f = form();
  if (f && f->ActiveControl() != this && !f->setFocus(this)) return;
  enterValue(xb::Value::number(n));
  // Handlers run from the inside out after Value is set: first the button's, then the group's, and
  // the write to the source comes last.
  button(n)->Click();
  Click();
  if (Valid()) writeBack();
}

void OptionGroup::KeyPress(int nKeyCode, int nShiftAltCtrl) {
  Control::KeyPress(nKeyCode, nShiftAltCtrl);
  if (defaultStopped()) return;
  // A value that is not numeric counts as 0, so Down then chooses button 1.
  int cur = Value.isNumeric() ? int(Value.toDouble()) : 0;
  // The number is held within the group, so Down on the last button chooses that button again.
  if (nKeyCode == key::Down || nKeyCode == key::Right) choose(std::min(ButtonCount(), cur + 1));
  if (nKeyCode == key::Up || nKeyCode == key::Left) choose(std::max(1, cur - 1));
}

XB_DEFINE_CLASS(OptionButton, Control, b) {}
XB_DEFINE_CLASS(OptionGroup, ValueControl, b) {
  b.prop(
      "ButtonCount", [](const OptionGroup& g) { return xb::Value::integer(g.ButtonCount()); },
      [](OptionGroup& g, const xb::Value& v) { g.setButtonCount(int(v.toDouble())); });
}

// ---- Spinner ----

void Spinner::spinUp() {
  if (ReadOnly) return;
  double v = Value.isNumeric() ? Value.toDouble() : 0;
  // The last step is cut at the limit: with Increment 3 and a high value of 10, 9 goes to 10. At
  // 10 the result equals the old value and no event is fired.
  double n = std::min(SpinnerHighValue, v + Increment);
  if (n != v) enterValue(xb::Value::number(n));
}

void Spinner::spinDown() {
  if (ReadOnly) return;
  double v = Value.isNumeric() ? Value.toDouble() : 0;
  double n = std::max(SpinnerLowValue, v - Increment);
  if (n != v) enterValue(xb::Value::number(n));
}

bool Spinner::enterNumber(double n) {
  // Typed numbers have limits of their own, apart from those of the arrows, and are refused rather
  // than cut to fit.
  if (ReadOnly || n < KeyboardLowValue || n > KeyboardHighValue) return false;
  enterValue(xb::Value::number(n));
  return true;
}

void Spinner::KeyPress(int nKeyCode, int nShiftAltCtrl) {
  Control::KeyPress(nKeyCode, nShiftAltCtrl);
  if (defaultStopped()) return;
  if (nKeyCode == key::Up) spinUp();
  if (nKeyCode == key::Down) spinDown();
}

XB_DEFINE_CLASS(Spinner, ValueControl, b) {
  b.prop("Increment", &Spinner::Increment);
  b.prop("SpinnerLowValue", &Spinner::SpinnerLowValue);
  b.prop("SpinnerHighValue", &Spinner::SpinnerHighValue);
  b.prop("KeyboardLowValue", &Spinner::KeyboardLowValue);
  b.prop("KeyboardHighValue", &Spinner::KeyboardHighValue);
}

// ---- ListControl ----

std::string ListControl::List(int row, int col) const {
  if (row < 1 || row > int(rows_.size())) return {};
  auto& r = rows_[size_t(row - 1)];
  if (col < 1 || col > int(r.size())) return {};
  return r[size_t(col - 1)];
}

// Selects a row and takes its bound value. Index 0 means no selection and makes Value an empty
// text. InteractiveChange is left to chooseRow, which handles the user's choice.
void ListControl::setListIndex(int i) {
  if (i < 0 || i > int(rows_.size())) return;
  listIndex_ = i;
  Value = i == 0 ? xb::Value::character("") : bound_[size_t(i - 1)];
  markChanged();
  // In a list filled from a table the choice also moves that table's record pointer to the row's
  // record, so controls bound to its other fields can follow.
  if (i > 0 && (RowSourceType == 2 || RowSourceType == 6) && recnos_.size() >= size_t(i)) {
    // The alias is the part before the first point or comma: "cust.name,city" gives "cust".
    std::string alias = xb::alltrim(RowSource.substr(0, RowSource.find_first_of(".,")));
    Form* f = form();
    FormSession in(f);
    xb::DataSession& s = f ? f->session() : xb::session();
    if (xb::Cursor* c = s.cursor(alias)) c->go(recnos_[size_t(i - 1)]);
  }
  notify("ListIndex");
  notify("Value");
}

void ListControl::chooseRow(int i) {
  if (ReadOnly || !shownAndEnabled() || i < 1 || i > int(rows_.size())) return;
  Form* f = form();
  // As with the check box, a refused focus move leaves the selection unchanged.
  if (f && f->ActiveControl() != this && !f->setFocus(this)) return;
  setListIndex(i);
  InteractiveChange();
  if (Valid()) writeBack();
  if (f && (RowSourceType == 2 || RowSourceType == 6)) f->refreshBound();  // its cursor moved
}

// Builds the rows again from RowSource while Value stays the same; afterwards the matching row is
// looked up, and the index is 0 if it is gone.
void ListControl::Requery() {
  xb::Value keep = Value;
  // With type 0 the rows were put in by code and have no source to be read from, so they are kept.
  if (RowSourceType != 0) {
    rows_.clear();
    bound_.clear();
    recnos_.clear();
  }
  int cols = std::max(1, ColumnCount);
  // Held within the existing columns, so a BoundColumn of 5 in a list of 2 columns means column 2.
  int boundCol = std::clamp(BoundColumn, 1, cols);
  // Rows, bound values and record numbers are parallel lists and must keep the same length. Each
  // row is padded or cut to the column count.
  auto addRow = [&](std::vector<std::string> r, xb::Value b, uint32_t recno) {
    r.resize(size_t(cols));
    rows_.push_back(std::move(r));
    bound_.push_back(std::move(b));
    recnos_.push_back(recno);
  };
  Form* f = form();
  FormSession in(f);
  switch (RowSourceType) {
    case 1: {  // value list
      std::vector<std::string> items;
      size_t start = 0;
      for (;;) {
        size_t comma = RowSource.find(',', start);
        items.push_back(xb::alltrim(RowSource.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      // Splitting an empty string yields one empty item, which would show as a blank row.
      if (RowSource.empty()) items.clear();
      // The items fill the rows from left to right: "A,1,B,2" with 2 columns gives (A, 1) and (B,
      // 2); with BoundColumn 2 the bound values are "1" and "2".
      for (size_t i = 0; i < items.size(); i += size_t(cols)) {
        std::vector<std::string> r(items.begin() + long(i), items.begin() + long(std::min(items.size(), i + size_t(cols))));
        // The last row can be short; if it lacks the bound column, its bound value is empty.
        std::string b = size_t(boundCol - 1) < r.size() ? r[size_t(boundCol - 1)] : std::string();
        addRow(r, xb::Value::character(b), 0);
      }
      break;
    }
    case 2:
    case 6: {  // alias: its first fields; fields: "alias.f1,f2,..."
      xb::DataSession& s = f ? f->session() : xb::session();
      std::string alias = xb::alltrim(RowSource.substr(0, RowSource.find_first_of(".,")));
      xb::Cursor* c = s.cursor(alias);
      // Without an open cursor of that name the list stays empty.
      if (!c) break;
      std::vector<int> fields;
      if (RowSourceType == 6) {
        std::string list = RowSource.find('.') != std::string::npos ? RowSource.substr(RowSource.find('.') + 1) : RowSource;
        size_t start = 0;
        for (;;) {
          size_t comma = list.find(',', start);
          std::string name = xb::alltrim(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
          // A field may repeat the alias, as in "cust.name,cust.city"; the part up to the point is
          // dropped.
          if (size_t d = name.find('.'); d != std::string::npos) name = name.substr(d + 1);
          int idx = c->fieldIndex(name);
          if (idx >= 0) fields.push_back(idx);
          if (comma == std::string::npos) break;
          start = comma + 1;
        }
      } else {
        for (int i = 0; i < std::min(cols, c->fieldCount()); ++i) fields.push_back(i);
      }
      // The scan below moves the record pointer of a cursor that others also use, so its place is
      // noted first.
      uint32_t keepRec = c->recno();
      bool wasEof = c->eof();
      c->goTop();
      while (!c->eof()) {
        std::vector<std::string> r;
        for (int fi : fields) r.push_back(xb::rtrim(xb::transform(c->get(fi))));
        // The bound value keeps the kind of its field, so a numeric key stays a number although
        // the row shows it as text.
        xb::Value b = size_t(boundCol - 1) < fields.size() ? c->get(fields[size_t(boundCol - 1)]) : xb::Value::character("");
        if (b.isText()) b = xb::Value::character(xb::rtrim(b.str()));
        addRow(r, b, c->recno());
        c->skip(1);
      }
      // At the end of the file there is nothing to restore, since the scan stops there as well.
      if (!wasEof && keepRec > 0 && keepRec <= c->reccount()) c->go(keepRec);
      break;
    }
    case 5: {  // array
      try {
        xb::Array& a = xb::vars().array(xb::alltrim(RowSource));
        // A one-dimensional array reports 0 columns; it is read with a single index and shown as
        // one column.
        size_t nrows = a.rows(), ncols = std::max<size_t>(1, a.cols());
        for (size_t i = 1; i <= nrows; ++i) {
          std::vector<std::string> r;
          for (size_t j = 1; j <= std::min<size_t>(ncols, size_t(cols)); ++j)
            r.push_back(xb::rtrim(xb::transform(a.cols() ? a.at(i, j) : a.at(i))));
          xb::Value b = a.cols() ? a.at(i, std::min<size_t>(size_t(boundCol), ncols)) : a.at(i);
          if (b.isText()) b = xb::Value::character(xb::rtrim(b.str()));
          addRow(r, b, 0);
        }
      } catch (const xb::Error&) {
        // No such array: an empty list.
      }
      break;
    }
    default:
      break;
  }
  Value = keep;
  syncIndexFromValue();
  notify("rows");
}

// Goes from value to row, the reverse of setListIndex, and leaves the source table's record
// pointer where it is.
void ListControl::selectValue(const xb::Value& v) {
  Value = v;
  syncIndexFromValue();
  notify("Value");
}

// The first matching row wins, so of two rows with the same bound value the later one is not
// found. Without a match the index is 0 and Value stays.
void ListControl::syncIndexFromValue() {
  listIndex_ = 0;
  for (size_t i = 0; i < bound_.size(); ++i) {
    const xb::Value& b = bound_[i];
    bool same = false;
    // Trailing blanks do not count, so a padded "AB  " matches "AB". Numbers are compared by
    // amount, whatever their numeric kinds.
    if (b.isText() && Value.isText()) same = xb::rtrim(b.str()) == xb::rtrim(Value.str());
    else if (b.isNumeric() && Value.isNumeric()) same = b.toDouble() == Value.toDouble();
    else if (b.kind() == Value.kind()) same = xb::sameValue(b, Value);
    if (same) {
      listIndex_ = int(i + 1);
      break;
    }
  }
  notify("ListIndex");
}

void ListControl::AddItem(const std::string& text, int index, int col) {
  std::vector<std::string> r(size_t(std::max(1, ColumnCount)));
  r[size_t(std::clamp(col, 1, int(r.size())) - 1)] = text;
  // With 3 rows, index 2 puts the new row before the present second one; an index of 0 or beyond
  // the last row appends.
  size_t at = index >= 1 && index <= int(rows_.size()) ? size_t(index - 1) : rows_.size();
  rows_.insert(rows_.begin() + long(at), r);
  // The row's bound value is filled when the text goes into the bound column and is otherwise
  // empty.
  bound_.insert(bound_.begin() + long(at), xb::Value::character(BoundColumn == col ? text : std::string()));
  recnos_.insert(recnos_.begin() + long(at), 0);
  notify("rows");
}

void ListControl::AddListItem(const std::string& text, int row, int col) {
  if (row < 1) return;
  int cols = std::max(ColumnCount, col);
  // Blank rows fill the gap: writing to row 3 of a list with one row creates rows 2 and 3.
  while (int(rows_.size()) < row) {
    rows_.emplace_back(size_t(cols));
    bound_.push_back(xb::Value::character(""));
    recnos_.push_back(0);
  }
  auto& r = rows_[size_t(row - 1)];
  if (int(r.size()) < col) r.resize(size_t(col));
  r[size_t(col - 1)] = text;
  if (col == BoundColumn) bound_[size_t(row - 1)] = xb::Value::character(text);
  notify("rows");
}

void ListControl::RemoveItem(int index) {
  if (index < 1 || index > int(rows_.size())) return;
  rows_.erase(rows_.begin() + (index - 1));
  bound_.erase(bound_.begin() + (index - 1));
  recnos_.erase(recnos_.begin() + (index - 1));
  // Removing the selected row leaves no selection. If an earlier row goes, the index moves down by
  // one and so stays on the same row.
  if (listIndex_ == index) listIndex_ = 0;
  else if (listIndex_ > index) --listIndex_;
  notify("rows");
}

void ListControl::Clear() {
  rows_.clear();
  bound_.clear();
  recnos_.clear();
  listIndex_ = 0;
  notify("rows");
}

bool ListControl::Init() {
  // The rows are read before the Init handler runs, so it finds the list filled.
  Requery();
  return ValueControl::Init();
}

void ListControl::Refresh() {
  ValueControl::Refresh();
  // The inherited refresh replaces Value alone; the selected row has to be looked up again to
  // match it.
  syncIndexFromValue();
}

void ListControl::KeyPress(int nKeyCode, int nShiftAltCtrl) {
  Control::KeyPress(nKeyCode, nShiftAltCtrl);
  if (defaultStopped()) return;
  if (nKeyCode == key::Down && listIndex_ < ListCount()) chooseRow(listIndex_ + 1);
  if (nKeyCode == key::Up && listIndex_ > 1) chooseRow(listIndex_ - 1);
}

XB_DEFINE_CLASS(ListControl, ValueControl, b) {
  b.prop("RowSourceType", &ListControl::RowSourceType);
  b.prop("RowSource", &ListControl::RowSource);
  b.prop("ColumnCount", &ListControl::ColumnCount);
  b.prop("BoundColumn", &ListControl::BoundColumn);
  b.prop("ListCount", [](const ListControl& l) { return xb::Value::integer(l.ListCount()); });
  b.prop(
      "ListIndex", [](const ListControl& l) { return xb::Value::integer(l.ListIndex()); },
      [](ListControl& l, const xb::Value& v) { l.setListIndex(int(v.toDouble())); });
  // Defined again for lists so that setting Value by name also selects the matching row.
  b.prop(
      "Value", [](const ListControl& c) { return c.Value; },
      [](ListControl& c, const xb::Value& v) { c.selectValue(v); });
  b.method("Requery", [](ListControl& l, std::vector<xb::Value>&) {
    l.Requery();
    return xb::Value::logical(true);
  });
  b.method("AddItem", [](ListControl& l, std::vector<xb::Value>& a) {
    if (a.empty() || !a[0].isText()) throw xb::Error(11, "Function argument value, type, or count is invalid.");
    // A missing or non-numeric position becomes 0, which appends, and a missing column becomes 1.
    l.AddItem(a[0].str(), a.size() > 1 && a[1].isNumeric() ? int(a[1].toDouble()) : 0,
              a.size() > 2 && a[2].isNumeric() ? int(a[2].toDouble()) : 1);
    return xb::Value::logical(true);
  });
  b.method("AddListItem", [](ListControl& l, std::vector<xb::Value>& a) {
    if (a.size() < 2 || !a[0].isText() || !a[1].isNumeric())
      throw xb::Error(11, "Function argument value, type, or count is invalid.");
    l.AddListItem(a[0].str(), int(a[1].toDouble()), a.size() > 2 && a[2].isNumeric() ? int(a[2].toDouble()) : 1);
    return xb::Value::logical(true);
  });
  b.method("Clear", [](ListControl& l, std::vector<xb::Value>&) {
    l.Clear();
    return xb::Value::logical(true);
  });
}

std::string ComboBox::DisplayValue() const {
  // A selected row shows its first column even if Value comes from another one; without a
  // selection Value itself is shown.
  if (ListIndex() > 0) return List(ListIndex(), 1);
  return Value.isText() ? xb::rtrim(Value.str()) : xb::transform(Value);
}

XB_DEFINE_CLASS(ComboBox, ListControl, b) {
  b.prop("Style", &ComboBox::Style);
  b.prop("DisplayValue", [](const ComboBox& c) { return xb::Value::character(c.DisplayValue()); });
}
XB_DEFINE_CLASS(ListBox, ListControl, b) {}

// ---- CommandButton ----

bool CommandButton::press() {
  if (!shownAndEnabled()) return false;
  Form* f = form();
  // Taking the focus comes before the click, so if the form refuses the move, the click does not
  // run.
  if (f && f->ActiveControl() != this && !f->setFocus(this)) return false;
  // The click's code may release the form, so it is held weakly and asked again afterwards instead
  // of using the raw pointer.
  std::weak_ptr<xb::Object> held = f ? f->weak_from_this() : std::weak_ptr<xb::Object>();
  Click();
  // What the click's code changed shows in the bound controls (unless the
  // click released the form).
  if (auto alive = held.lock()) static_cast<Form*>(alive.get())->refreshBound();
  return true;
}

void CommandButton::KeyPress(int nKeyCode, int nShiftAltCtrl) {
  Control::KeyPress(nKeyCode, nShiftAltCtrl);
  if (defaultStopped()) return;
  // Goes straight to Click, without the state and focus steps of press.
  if (nKeyCode == key::Enter || nKeyCode == key::Space) Click();
}

XB_DEFINE_CLASS(CommandButton, Control, b) {
  props::watched(b, "Default", &CommandButton::Default);
  props::watched(b, "Cancel", &CommandButton::Cancel);
  props::watched(b, "Picture", &CommandButton::Picture);
}

CommandGroup::CommandGroup() {
  Value = xb::Value::number(1);
  Width = 94, Height = 66;
  setButtonCount(2);
}

int CommandGroup::ButtonCount() const { return int(buttons_.size()); }

void CommandGroup::setButtonCount(int n) { resizeButtons(*this, buttons_, n, "Command", 30); }

CommandButton* CommandGroup::button(int n) const { return nthButton(buttons_, n); }

void CommandGroup::press(int n) {
  CommandButton* b = button(n);
  if (!b || !b->Enabled || !shownAndEnabled()) return;
  Form* f = form();
  // The focused control is validated but the focus is not moved to the group, unlike in
  // OptionGroup::choose.
  if (f && !f->validateFocused()) return;
  // Set before the clicks so that a handler on the group can read from Value which button was
  // pressed.
  setValue(xb::Value::number(n));
  b->Click();
  Click();
}

XB_DEFINE_CLASS(CommandGroup, ValueControl, b) {
  b.prop(
      "ButtonCount", [](const CommandGroup& g) { return xb::Value::integer(g.ButtonCount()); },
      [](CommandGroup& g, const xb::Value& v) { g.setButtonCount(int(v.toDouble())); });
}

XB_DEFINE_CLASS(Image, Control, b) {
  props::watched(b, "Picture", &Image::Picture);
  props::watched(b, "Stretch", &Image::Stretch);
}

// ---- Timer ----

Timer::Timer() {
  Width = 23, Height = 23;
  Visible = false;
}

Timer::~Timer() {
  // Takes the entry out of the event loop if Destroy has not already done so.
  if (id_) xb::eventLoop().removeTimer(id_);
}

// Plain C++ assignment bypasses setInterval and setEnabled; the loop timer catches up here when
// notifyChanged finds the change.
void Timer::assignedInCode(const std::string& property) {
  if (property == "Interval" || property == "Enabled") sync();
}

void Timer::sync() {
  // Before Init, and after Destroy, property changes are stored without starting anything.
  if (!started_) return;
  auto& loop = xb::eventLoop();
  if (Interval <= 0 || !Enabled) {
    // The loop timer is paused and its id kept, so enabling it again needs no new one.
    if (id_) loop.setTimerEnabled(id_, false);
    return;
  }
  if (!id_) {
    // The loop holds only a weak link: a timer gone away ticks no more.
    std::weak_ptr<xb::Object> self = weak_from_this();
    id_ = loop.addTimer(Interval, [self] {
      // The strong reference keeps the timer object alive through its own tick, even if the tick's
      // code removes it from the form.
      auto o = self.lock();
      if (!o) return;
      auto* t = static_cast<Timer*>(o.get());
      Form* f = t->form();
      std::shared_ptr<xb::Object> keep = f ? f->shared_from_this() : nullptr;  // the tick may release it
      FormSession in(f);
      t->Tick();
      if (f) f->refreshBound();
    });
    return;
  }
  loop.setTimerInterval(id_, Interval);
  loop.setTimerEnabled(id_, true);
}

void Timer::setInterval(int ms) {
  // Stored before sync, which reads the field, and told to the listeners last.
  Interval = ms;
  sync();
  notify("Interval");
}

void Timer::setEnabled(bool on) {
  Enabled = on;
  sync();
  notify("Enabled");
}

void Timer::Reset() {
  // Does nothing for a timer that is stopped or was not started.
  if (id_ && Enabled && Interval > 0) xb::eventLoop().setTimerInterval(id_, Interval);
}

bool Timer::Init() {
  // Must be set before sync, which does nothing while it is false.
  started_ = true;
  sync();
  return Control::Init();
}

void Timer::Destroy() {
  if (id_) xb::eventLoop().removeTimer(id_);
  // A zero id keeps the destructor from removing the same timer twice, and the cleared flag keeps
  // later property changes from creating a new one. A further Init could start it again.
  id_ = 0;
  started_ = false;
  Control::Destroy();
}

XB_DEFINE_CLASS(Timer, Control, b) {
  b.prop(
      "Interval", [](const Timer& t) { return xb::Value::integer(t.Interval); },
      [](Timer& t, const xb::Value& v) { t.setInterval(int(v.toDouble())); });
  // Takes the place of the plain property from Control so that setting it by name also starts or
  // pauses the loop timer.
  b.prop(
      "Enabled", [](const Timer& t) { return xb::Value::logical(t.Enabled); },
      [](Timer& t, const xb::Value& v) {
        bool on = false;
        xb::objconv::fromValue(v, on);
        t.setEnabled(on);
      });
  b.method("Reset", [](Timer& t, std::vector<xb::Value>&) {
    t.Reset();
    return xb::Value::logical(true);
  });
}

XB_DEFINE_CLASS(Shape, Control, b) {
  props::watched(b, "Curvature", &Shape::Curvature);
  props::watched(b, "FillStyle", &Shape::FillStyle);
  props::watched(b, "FillColor", &Shape::FillColor);
  props::watched(b, "BorderColor", &Shape::BorderColor);
  props::watched(b, "BorderWidth", &Shape::BorderWidth);
}

XB_DEFINE_CLASS(Line, Control, b) {
  props::watched(b, "LineSlant", &Line::LineSlant);
  props::watched(b, "BorderColor", &Line::BorderColor);
  props::watched(b, "BorderWidth", &Line::BorderWidth);
}

// ---- PageFrame ----

void PageFrame::setPageCount(int n) {
  n = std::max(0, n);
  while (int(pages_.size()) < n) {
    auto p = std::make_shared<Page>();
    std::string name = "Page" + std::to_string(pages_.size() + 1);
    p->Caption = name;
    p->PageOrder = int(pages_.size()) + 1;
    // Entered before add, whose notice of "controls" may lead a listener to ask for the page by
    // number.
    pages_.push_back(p);
    add(name, p);
  }
  while (int(pages_.size()) > n) {
    std::string name = pages_.back()->Name;
    // Taken off the page list first, so page() no longer returns it while RemoveObject runs its
    // Destroy and moves the focus.
    pages_.pop_back();
    RemoveObject(name);
  }
  // Going from 3 pages to 2 with page 3 active makes page 2 active. With no pages the number is 0,
  // and the first page added later becomes active.
  if (active_ > n) active_ = n;
  if (active_ == 0 && n > 0) active_ = 1;
  notify("PageCount");
}

Page* PageFrame::page(int n) const { return n >= 1 && n <= int(pages_.size()) ? pages_[size_t(n - 1)].get() : nullptr; }

void PageFrame::setActivePage(int n) {
  // A number without a page, or the page already shown, changes nothing and tells nobody.
  if (!page(n) || n == active_) return;
  Form* f = form();
  if (f && f->ActiveControl()) {
    bool inside = false;
    // Finds out whether the focus lies somewhere on the page about to be hidden; focus elsewhere
    // on the form does not hinder the change.
    for (Control* c = f->ActiveControl(); c; c = c->parent())
      if (c == page(active_)) inside = true;
    // The control on the old page must accept its value before it disappears; if it refuses, the
    // page stays.
    if (inside && !f->validateFocused()) return;
    active_ = n;
    // Done after the switch, so that shownAndEnabled already judges by the new page when the focus
    // is given up.
    if (inside) f->forgetFocus(f->ActiveControl());
  } else {
    active_ = n;
  }
  notify("ActivePage");
}

XB_DEFINE_CLASS(Page, Container, b) { b.prop("PageOrder", &Page::PageOrder); }
XB_DEFINE_CLASS(PageFrame, Container, b) {
  b.prop(
      "PageCount", [](const PageFrame& p) { return xb::Value::integer(p.PageCount()); },
      [](PageFrame& p, const xb::Value& v) { p.setPageCount(int(v.toDouble())); });
  b.prop(
      "ActivePage", [](const PageFrame& p) { return xb::Value::integer(p.ActivePage()); },
      [](PageFrame& p, const xb::Value& v) { p.setActivePage(int(v.toDouble())); });
}

}  // namespace ui
