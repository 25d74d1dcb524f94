// The touch keys on a host with the members of the touch contract: the pad's
// digits replacing a pending quantity, the full keyboard only appending,
// backspace, the write key in the code, quantity and discount fields, the
// discount keys and the toggle to the register's functions.
#include <gtest/gtest.h>

#include "stockui/touchkeys.h"
#include "ui/model/form.h"
#include "ui/model/keys.h"
#include "xbase/testing/testing.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"

namespace {

using namespace trav;
using xb::Value;

// A form with the fields, buttons and state that the touch keys work on. The controls are created
// by add and held here as references. The counters looked and written record how often the code
// field was validated and the write button clicked.
class TouchHost : public ui::Form {
 public:
  TouchHost()
      : txtean(add<ui::txttextbox>("txtean")), txtmnozstvo(add<ui::txttextbox>("txtmnozstvo")),
        txtzlava(add<ui::txttextbox>("txtzlava")), cmdzapis(add<ui::cmdcommandbutton>("cmdzapis")),
        pgfunkcie(add<ui::PageFrame>("pgfunkcie")), pad(add<touch_numkey>("touch_numkey1")),
        keyboard(add<touch_keyboard>("touch_keyboard1")) {
    txtean.Name = "txtean", txtmnozstvo.Name = "txtmnozstvo", txtzlava.Name = "txtzlava";
    txtzlava.Value = Value::number(0);
    pgfunkcie.Visible = false;
    txtean.onValid = [this](ui::Control&) {
      ++looked;
      return true;
    };
    cmdzapis.onClick = [this](ui::Control&) { ++written; };
  }
  ui::txttextbox& txtean;
  ui::txttextbox& txtmnozstvo;
  ui::txttextbox& txtzlava;
  ui::cmdcommandbutton& cmdzapis;
  ui::PageFrame& pgfunkcie;
  touch_numkey& pad;
  touch_keyboard& keyboard;
  Value caktfield = Value::character("");
  std::string caktprvok;
  bool lnulujmnoz = false;
  int looked = 0, written = 0;
  // Puts the control itself, as an object value, where the keys look for their target. A text
  // value there, as at the start, means that no field is active.
  void activate(ui::Control& c) { caktfield = Value::object(c.shared_from_this()); }
  XB_OBJECT_CLASS();
};
// Registers the three state members under their names, next to the plain C++ access that the tests
// use.
XB_DEFINE_CLASS(TouchHost, ui::Form, b) {
  b.prop("caktfield", &TouchHost::caktfield).prop("caktprvok", &TouchHost::caktprvok);
  b.prop("lnulujmnoz", &TouchHost::lnulujmnoz);
}

struct Env {
  xb::RuntimeScope rt;
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  std::shared_ptr<TouchHost> host = std::make_shared<TouchHost>();
  // The host has already been built by its member initializer when this body runs; the presenter
  // and the key classes are set up before Show.
  Env() {
    xb::setPresenter(shown);
    registerTouchKeys();
    EXPECT_TRUE(host->Show());
  }
  // Releases the form while the runtime scope still exists, since the members are destroyed after
  // this body.
  ~Env() { host->Release(); }
  std::string text(ui::txttextbox& t) const { return t.Value.str(); }
};

TEST(TouchKeys, ThePadReplacesAPendingQuantityOnlyWithADigitAboveZero) {
  Env e;
  TouchHost& h = *e.host;
  h.activate(h.txtmnozstvo);
  struct Case {
    std::function<void()> press;
    std::string after;
    bool flag;
  };
  // The three cases start from the quantity 1 with the flag set. The pad's 5 replaces it and
  // clears the flag; the pad's 0 is appended to give 10 and the keyboard's 5 to give 15, and both
  // leave the flag set.
  for (const Case& k : {Case{[&] { h.pad.key(5)->Click(); }, "5", false},      // "5"
                        Case{[&] { h.pad.key(10)->Click(); }, "10", true},     // "0"
                        Case{[&] { h.keyboard.key(34)->Click(); }, "15", true}}) {  // the keyboard's "5"
    // The blanks around the 1 must be dropped before a digit is appended, or the result would not
    // be 10 or 15.
    h.txtmnozstvo.setValue(Value::character(" 1 "));
    h.lnulujmnoz = true;
    k.press();
    EXPECT_EQ(e.text(h.txtmnozstvo), k.after);
    EXPECT_EQ(h.lnulujmnoz, k.flag) << k.after;
  }
  // A letter into the code field, blanks dropped.
  h.activate(h.txtean);
  h.txtean.setValue(Value::character(" AB "));
  h.keyboard.key(1)->Click();
  EXPECT_EQ(e.text(h.txtean), "ABQ");
}

TEST(TouchKeys, BackspaceStornoAndTheWriteKeyFollowTheActiveField) {
  Env e;
  TouchHost& h = *e.host;
  h.activate(h.txtmnozstvo);
  h.txtmnozstvo.setValue(Value::character("12.5"));
  // Key 11 takes off one character, so 12.5 becomes 12. with the point left standing. On an empty
  // field it changes nothing.
  h.pad.key(11)->Click();
  EXPECT_EQ(e.text(h.txtmnozstvo), "12.");
  h.txtmnozstvo.setValue(Value::character(""));
  h.pad.key(11)->Click();
  EXPECT_EQ(e.text(h.txtmnozstvo), "");
  // Write in the code field: its validation, the next field named, two Tabs.
  ui::keyboard().clearTypeahead();
  // The typeahead buffer was emptied just before, so the Tabs counted below come from this one
  // press.
  h.activate(h.txtean);
  h.pad.key(12)->Click();
  EXPECT_EQ(h.looked, 1);
  EXPECT_EQ(h.caktprvok, "txtmnozstvo");
  int tabs = 0;
  // Taking the keys also drains the buffer, which the later check for no pending key depends on.
  for (ui::Key k; ui::keyboard().take(k);) tabs += k.code == ui::key::Tab;
  EXPECT_EQ(tabs, 2);
  EXPECT_EQ(h.written, 0);
  h.activate(h.txtmnozstvo);
  // In the quantity field the same key clicks the write button instead of validating. In the
  // discount field it does neither and queues no key, so both counters stay at 1.
  h.pad.key(12)->Click();
  EXPECT_EQ(h.written, 1);
  h.activate(h.txtzlava);
  h.pad.key(12)->Click();
  EXPECT_EQ(h.written, 1);
  EXPECT_EQ(h.looked, 1);
  EXPECT_FALSE(ui::keyboard().pending());
  // The discount keys have no bound.
  h.pad.Cmdzlplus.Click();
  EXPECT_EQ(h.txtzlava.Value.toDouble(), -1);
  h.pad.Cmdzlminus.Click();
  h.pad.Cmdzlminus.Click();
  EXPECT_EQ(h.txtzlava.Value.toDouble(), 1);
  h.activate(h.txtean);
  h.txtean.setValue(Value::character("858"));
  // Key 13 empties the active field at once, where key 11 would have left 85.
  h.pad.key(13)->Click();
  EXPECT_EQ(e.text(h.txtean), "");
}

TEST(TouchKeys, TheClosingKeyTogglesTheRegisterFunctions) {
  Env e;
  TouchHost& h = *e.host;
  h.activate(h.txtean);
  EXPECT_FALSE(h.pad.Cmduzav.Visible);
  EXPECT_EQ(h.pad.Cmduzav.Caption, "Uzávierka pokladne");
  // The key changes two things together, the visibility of the page frame and its own caption,
  // which names where the next press leads. A second press restores both.
  h.pad.Cmduzav.Click();
  EXPECT_TRUE(h.pgfunkcie.Visible);
  EXPECT_EQ(h.pad.Cmduzav.Caption, "Predaj");
  h.pad.Cmduzav.Click();
  EXPECT_FALSE(h.pgfunkcie.Visible);
  EXPECT_EQ(h.pad.Cmduzav.Caption, "Uzávierka pokladne");
  // The code field was made active at the start, so finding a text here shows that the toggle gave
  // up the active field.
  EXPECT_TRUE(h.caktfield.isText());
  // No active field: a key does nothing.
  h.pad.key(5)->Click();
  EXPECT_EQ(e.text(h.txtean), "");
}

}  // namespace
