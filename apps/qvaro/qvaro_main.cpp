/*
 * Takes the program from its folder argument through start, login and event loop to the end of
 * work. Routines, forms and the menu program are registered before the application object is made,
 * since login and menus find them by name. Failures up to that point are reported on the error
 * stream and end the run with code 1. After the loop the application is released first and the
 * window after it.
 */
#include "apps/qvaro/qvaro_main.h"

#include <filesystem>
#include <iostream>

#include "apps/qvaro/demo_menu.h"
#include "apps/qvaro/e_login.h"
#include "frame/login.h"
#include "frame/register.h"
#include "frame/startapp.h"
#include "ui/qt/application.h"
#include "ui/qt/main_window.h"
#include "xbase/os/files.h"
#include "xbase/ui/program.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace fs = std::filesystem;

namespace trav {

namespace {

constexpr int kDone = 0, kNotStarted = 1;
constexpr const char* kProgram = "QVARO";

void setPublic(const char* name, xb::Value v) { xb::vars().declarePublic(name).value = std::move(v); }

}  // namespace

int qvaroMain(int argc, char** argv) {
  std::error_code ec;
  fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::current_path(ec);
  folder = fs::absolute(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) {
    std::cerr << kProgram << ": " << (argc > 1 ? argv[1] : ".") << " is no program folder\n";
    return kNotStarted;
  }
  if (argc > 2) std::cerr << kProgram << ": only the program folder is taken; the other arguments are ignored\n";

  // Qt gets the program name alone, so the folder argument never reaches it. It keeps references
  // to these two variables, which therefore must outlive the desktop object.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  // The order of declaration matters: locals are destroyed in reverse, so on an early return the
  // window goes before the Qt application it depends on.
  std::unique_ptr<ui::qt::Application> desktop;
  std::unique_ptr<ui::qt::MainWindow> window;
  std::shared_ptr<startapp> app;
  try {
    xb::setStartFolder(folder.string());
    xb::os::setDefaultFolder(folder.string());
    desktop = std::make_unique<ui::qt::Application>(qtArgc, qtArgv);
    registerFrame();
    registerLoginRoutines();
    registerLogin(qvaro::kDemoMenu);
    qvaro::registerDemoForms();
    window = std::make_unique<ui::qt::MainWindow>(kProgram);
    ui::qt::MainWindow* w = window.get();
    // The callback holds a plain pointer, valid until the window is reset at the end.
    qvaro::registerDemoProgram([w](const std::string& text) { w->setStatus(text); });
    setPublic("lciniesamapp", xb::Value::logical(false));
    setPublic("lciexe", xb::Value::logical(true));
    xb::os::setSearchPath("FORMS,PROGRAMY,KNIZNICE,OBRAZKY,MENUS,ZOSTAVY,DBQVTABINI");
    app = createApp(kProgram);
  } catch (const std::exception& e) {
    std::cerr << kProgram << ": cannot start: " << e.what() << "\n";
    return kNotStarted;
  }

  // The login form; without a login the program is cancelled at once.
  if (!app->login()) {
    releaseApp();
    return kNotStarted;
  }
  app->deklar();
  app->setfirma();
  xb::rt().set.deleted = true;
  window->setWindowTitle(QString::fromStdString(std::string(kProgram) + " - " + app->cmenofirmy));
  window->showMaximized();
  app->dopredstart();
  app->domenu();
  window->syncMenus();
  mainWindow()->visible = true;
  mainWindow()->windowstate = 2;

  desktop->run();  // READ EVENTS until the end of work

  try {
    // An exception here is only logged, so the window is still taken down and the run still ends
    // with code 0.
    releaseApp();
  } catch (const std::exception& e) {
    xb::logMessage(std::string("Chyba pri ukončení: ") + e.what());
  }
  window.reset();
  return kDone;
}

}  // namespace trav
