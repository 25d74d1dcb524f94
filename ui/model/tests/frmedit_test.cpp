// The note and text-file dialog, driven through the form registry with a
// modal loop that plays the person: what is saved where, what "Storno"
// leaves, and the archive mode.
#include <gtest/gtest.h>

#include <functional>

#include "ui/model/frmedit.h"
#include "ui/model/registry.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

using namespace ui;
using xb::Value;

namespace {

struct FrmEdit : ::testing::Test {
  xb::RuntimeScope rt;
  xbtest::TempDir dir{"uifrmedit"};
  std::shared_ptr<xb::EmptyObject> app = std::make_shared<xb::EmptyObject>();
  void SetUp() override {
    xb::setPresenter(std::make_shared<xb::TestPresenter>());
    xb::os::setDefaultFolder(dir.str());
    app->addProperty("larchiv", Value::logical(false));
    xb::vars().declarePublic("oapp").value = Value::object(app);
  }
  void TearDown() override { setModalLoop({}); }
  // The person: types `typed` over the text, then presses the button.
  void person(const std::string& typed, const std::string& button, std::shared_ptr<frmedit>* seen = nullptr) {
    setModalLoop([=](Form& f) {
      auto& d = dynamic_cast<frmedit&>(f);
      if (seen) *seen = std::dynamic_pointer_cast<frmedit>(d.shared_from_this());
      if (!typed.empty() && !d.text.ReadOnly) d.text.setText(typed);
      (button == "uloz" ? d.Cmduloz : d.Cmdkoniec).press();
      if (!d.released()) d.Release();
    });
  }
};

}  // namespace

TEST_F(FrmEdit, StornoReturnsZeroAndStillHandsTheTextToPtext) {
  xb::vars().declarePublic("ptext").value = Value::character("");
  xb::vars().declarePublic("poznamka").value = Value::character("stará");
  person("nová", "koniec");
  auto r = doForm("frmedit", {Value::character("stará"), Value::character("Poznámka k dokladu"), Value::logical(true),
                              Value::character("poznamka")});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->toDouble(), 0);
  EXPECT_EQ(xb::vars().get("poznamka").str(), "stará");
  EXPECT_EQ(xb::vars().get("ptext").str(), "nová");
  // "Zapísať" puts the text into the named variable.
  person("nová", "uloz");
  r = doForm("frmedit", {Value::character("stará"), Value::character("Poznámka"), Value::logical(true),
                         Value::character("poznamka")});
  EXPECT_EQ(r->toDouble(), 1);
  EXPECT_EQ(xb::vars().get("poznamka").str(), "nová");
}

TEST_F(FrmEdit, ATextFileIsEditedAndANoteThatMentionsOneStaysANote) {
  xbtest::writeFile(dir / "popis.TXT", "prvý riadok\r\n");
  std::shared_ptr<frmedit> d;
  person("iný text", "uloz", &d);
  auto r = doForm("frmedit", {Value::character(" popis.TXT "), Value::character("Popis"), Value::logical(true)});
  EXPECT_EQ(r->toDouble(), 1);
  EXPECT_EQ(xbtest::readFile(dir / "popis.TXT"), "iný text");

  person("", "koniec", &d);
  doForm("frmedit", {Value::character("pozri subor.txt\r\na potom volaj"), Value::character("Poznámka")});
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->leditsubor);
  EXPECT_EQ(d->zdrojtext, "pozri subor.txt\r\na potom volaj");
  EXPECT_TRUE(d->lciedit);  // two arguments: the edit flag keeps its default
}

TEST_F(FrmEdit, InArchiveModeTheDialogOnlyShows) {
  app->set("larchiv", Value::logical(true));
  std::shared_ptr<frmedit> d;
  person("zmena", "koniec", &d);
  auto r = doForm("frmedit", {Value::character("poznámka"), Value::character("Archív"), Value::logical(true)});
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->lciedit);
  EXPECT_TRUE(d->text.ReadOnly);
  EXPECT_FALSE(d->Cmduloz.Visible);
  EXPECT_EQ(d->Cmdkoniec.Caption, "Koniec");
  EXPECT_EQ(d->Caption, "Archív");
  EXPECT_EQ(d->zdrojtext, "poznámka");
  EXPECT_EQ(r->toDouble(), 0);
}
