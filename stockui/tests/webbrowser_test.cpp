// The HTML description container: its own temporary file (eight-character
// name, owner only, gone with the container), a null or empty description
// showing "blank", the editor's result taken only when not empty, a file
// loaded through the dialog seam and a cancelled dialog changing nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "stockui/webbrowser.h"
#include "ui/model/form.h"
#include "ui/model/registry.h"
#include "xbase/testing/firm_folder.h"
#include "xbase/vars/vars.h"

namespace {

using namespace trav;
using xb::Value;

TEST(WebBrowser, ItsOwnFileHoldsTheDescriptionAndGoesWithTheContainer) {
  xbtest::FirmFolder f("web");
  f.start();
  std::string file;
  {
    auto w = std::make_shared<webbrowser>();
    file = w->tcurl;
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(std::filesystem::path(file).stem().string().size(), 8u);
    EXPECT_EQ(std::filesystem::path(file).extension().string(), ".htm");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    w->cpopis_assign(Value());
    EXPECT_EQ(w->cpopis, "");
    EXPECT_EQ(w->cnavigate, "blank");
    w->cpopis_assign(Value::character("<p>Ahoj</p>"));
    EXPECT_EQ(w->cnavigate, file);
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "<p>Ahoj</p>");
    w->Cmdclear.Click();
    EXPECT_EQ(w->cpopis, "");
    EXPECT_EQ(w->cnavigate, "blank");
    // Another container gets another file.
    webbrowser other;
    EXPECT_NE(other.tcurl, file);
  }
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(WebBrowser, TheEditorAndTheFileDialogChangeItOnlyWithAResult) {
  xbtest::FirmFolder f("web");
  f.start();
  std::string answer = "<b>Nový</b>";
  std::vector<std::string> given;
  ui::registerForm("e_htmedit2", [&](const std::vector<Value>& a) {
    given.clear();
    for (const auto& v : a) given.push_back(v.isText() ? v.str() : v.asBool() ? ".T." : ".F.");
    return std::make_shared<ui::Form>();
  });
  ui::setModalLoop([&](ui::Form& dlg) {
    xb::vars().assign("kodhtml", Value::character(answer));
    dlg.Release();
  });
  auto w = std::make_shared<webbrowser>();
  w->cpopis_assign(Value::character("<i>Starý</i>"));
  w->Cmdvyber1.Click();
  EXPECT_EQ(given, (std::vector<std::string>{"<i>Starý</i>", "", ".T.", "kodhtml"}));
  EXPECT_EQ(w->cpopis, "<b>Nový</b>");
  answer = "";
  w->Cmdvyber1.Click();
  EXPECT_EQ(w->cpopis, "<b>Nový</b>");
  ui::setModalLoop(nullptr);
  // The dialog: cancelled, then a file.
  w->vybersubor = [] { return std::string(); };
  w->Cmdvyber2.Click();
  EXPECT_EQ(w->cpopis, "<b>Nový</b>");
  const std::string src = f.path("popis.htm");
  std::ofstream(src) << "<h1>Zo súboru</h1>";
  w->vybersubor = [src] { return src; };
  w->Cmdvyber2.Click();
  EXPECT_EQ(w->cpopis, "<h1>Zo súboru</h1>");
}

}  // namespace
