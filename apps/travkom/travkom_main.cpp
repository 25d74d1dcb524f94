// The start program of the unattended communication run. One binary serves
// TRAVKOM, TRAVSMS, TRAVWEB, TRAVMAIL, TRAVESHOP, TRAVKRADO and TRAVZENK: the
// name it is started under (a link's own name) selects the transfers. It takes
// no arguments, never waits for anybody, and writes every message to
// `<program>-messages.log` in the start folder.
//
// Exit status, so a scheduler can tell: 0 when the run did its work (an early
// end that a transfer asked for included), 1 when it could not start (no
// transfer table, one that is locked or damaged, no firm list, or the program
// itself could not start), 2 when it ran but a transfer failed: the run wrote
// an error line to its message log (a stop or warning message, or a log line).
#include "apps/travkom/travkom_main.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "backup/register.h"
#include "frame/register.h"
#include "frame/startapp.h"
#include "transfer/register.h"
#include "transfer/trav_kom.h"
#include "xbase/os/files.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/error.h"
#include "xbase/value/value.h"
#include "xbase/vars/vars.h"

#if __has_include("sqldata/register.h")
#include "sqldata/register.h"
#define TRAVKOM_HAVE_SQLDATA 1
#endif
#if __has_include("sqlproc/s_sqlproc.h")
#include "sqlproc/s_sqlproc.h"
#define TRAVKOM_HAVE_SQLPROC 1
#endif
#if __has_include("eshop/s_eshop.h")
#include "eshop/s_eshop.h"
#define TRAVKOM_HAVE_ESHOP 1
#endif
#if __has_include("service/register.h")
#include "service/register.h"
#define TRAVKOM_HAVE_SERVICE 1
#endif
#if __has_include("stock/skl_kluce.h")
#include "stock/skl_kluce.h"
#include "stock/skladengine.h"
#define TRAVKOM_HAVE_STOCK 1
#endif
#if __has_include("exports/exp_prazdroj.h")
#include "exports/exp_prazdroj.h"
#define TRAVKOM_HAVE_EXPORTS 1
#endif

namespace {

void setPublic(const char* name, xb::Value v) { xb::vars().declarePublic(name).value = std::move(v); }

constexpr int kDone = 0, kNotStarted = 1, kTransferFailed = 2;

// The message log of the run, counting the error lines it writes.
class CountingPresenter : public xb::UnattendedPresenter {
 public:
  using xb::UnattendedPresenter::UnattendedPresenter;
  int messageBox(const xb::MessageBoxRequest& r) override {
    count(r.type);
    return xb::UnattendedPresenter::messageBox(r);
  }
  int choose(const xb::ChoiceRequest& r) override {
    count(r.type);
    return xb::UnattendedPresenter::choose(r);
  }
  void log(const std::string& text) override {
    ++errors;
    xb::UnattendedPresenter::log(text);
  }
  int errors = 0;

 private:
  void count(int type) {
    int icon = xb::messageIcon(type);
    if (icon == xb::mb::IconStop || icon == xb::mb::IconExclamation) ++errors;
  }
};

}  // namespace

namespace trav {

int travkomMain(int argc, char** argv) {
  (void)argv;
  std::shared_ptr<CountingPresenter> presenter;
  // the program takes no arguments; a scheduler that passes some still gets its run
  if (argc > 1) std::cerr << xb::programName() << ": arguments are ignored; the program's name selects the transfers\n";
  try {
    std::error_code ec;
    std::string start = std::filesystem::current_path(ec).string();
    if (ec) {
      std::cerr << xb::programName() << ": the current folder cannot be read\n";
      return 1;
    }
    xb::setStartFolder(start);
    xb::os::setDefaultFolder(start);
    presenter = std::make_shared<CountingPresenter>(xb::messageLogPath());
    xb::setPresenter(presenter);

    trav::registerTransfer();
    // before the frame, whose stand-ins keep a class registered already
    trav::registerBackupModule();
    trav::registerFrame();
#ifdef TRAVKOM_HAVE_SQLDATA
    trav::registerSqlData();
#endif
#ifdef TRAVKOM_HAVE_SQLPROC
    trav::registerSqlproc();
#endif
#ifdef TRAVKOM_HAVE_ESHOP
    trav::registerEshop();
#endif
#ifdef TRAVKOM_HAVE_SERVICE
    trav::registerService();
#endif
#ifdef TRAVKOM_HAVE_EXPORTS
    trav::exports::registerExpPrazdroj();
#endif
#ifdef TRAVKOM_HAVE_STOCK
    // the shop's size rows read their key stock through the engine's key states
    trav::registerStockEngine();
    trav::registerSklKluce();
#endif

    // the program is the main application and runs from its executable
    setPublic("lciniesamapp", xb::Value::logical(false));
    setPublic("lciexe", xb::Value::logical(true));
    xb::os::setSearchPath("FORMS,PROGRAMY,KNIZNICE,OBRAZKY,MENUS,ZOSTAVY,DBQVTABINI");
    setPublic("ctypapl", xb::Value::character("U"));
    trav::createApp();
  } catch (const std::exception& e) {
    std::cerr << xb::programName() << ": cannot start: " << e.what() << "\n";
    return kNotStarted;
  }

  bool started = false;
  try {
    started = trav::runTravKom();
  } catch (const std::exception& e) {
    // the form reports its own failures; this is the last guard
    xb::messageBox(std::string("Chyba: ") + e.what(), xb::mb::Ok | xb::mb::IconStop, "QVARO - automatická komunikácia");
  }
  try {
    trav::releaseApp();
  } catch (const std::exception& e) {
    xb::logMessage(std::string("Chyba pri ukončení: ") + e.what());
  }
  if (!started) return kNotStarted;
  return presenter->errors > 0 ? kTransferFailed : kDone;
}

}  // namespace trav
