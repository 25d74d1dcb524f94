/*
 * Finds the host object a control talks to, runs `servexp` through a replaceable runner and opens
 * one-value queries as cursors. The runner is kept in the runtime's extension slot, so servexp()
 * uses the one setServexpRunner stored last. Failures come back as false, with no message shown
 * here.
 */
#include "service/ui/hostif.h"

#include "frame/startapp.h"
#include "ui/model/form.h"
#include "xbase/data/session.h"
#include "xbase/odbc/cursor/result_cursor.h"
#include "xbase/odbc/odbc.h"
#include "xbase/os/process.h"
#include "xbase/value/runtime.h"

namespace trav {

namespace {

// The program exchanges with the maker's portal; it may take a while.
constexpr int64_t kServexpTimeoutMs = 10 * 60 * 1000;

class ProcessRunner : public ServexpRunner {
 public:
  bool run(const std::vector<std::string>& args) override {
    std::string prog = xb::os::findProgram("servexp");
    if (prog.empty()) return false;
    std::vector<std::string> argv{prog};
    argv.insert(argv.end(), args.begin(), args.end());
    // Only whether the run finished is passed on; no exit status is examined.
    return xb::os::runProgram(argv, kServexpTimeoutMs).finished;
  }
};

struct RunnerSlot {
  std::shared_ptr<ServexpRunner> runner = std::make_shared<ProcessRunner>();
};

}  // namespace

servis_host* hostOf(ui::Control& c, const std::shared_ptr<servis_host>& own) {
  if (own) return own.get();
  if (auto* h = dynamic_cast<servis_host*>(c.form())) return h;
  static thread_local servis_host none;
  // Reset on each call, so a code letter or key written to the fallback by one control does not
  // reach the next.
  none = servis_host();
  return &none;
}

void setServexpRunner(std::shared_ptr<ServexpRunner> r) {
  xb::rt().ext<RunnerSlot>().runner = r ? std::move(r) : std::make_shared<ProcessRunner>();
}

bool servexp(const std::vector<std::string>& args) { return xb::rt().ext<RunnerSlot>().runner->run(args); }

bool sqldotaz(const std::string& alias, const std::string& sql, const xb::Value& value) {
  auto app = oapp();
  if (!app) return false;
  xb::DataSession& s = xb::session();
  // Closed before the query, so a failure leaves no old rows and the later check shows whether
  // exec opened the cursor itself.
  if (s.used(alias)) s.closeAlias(alias);
  if (xb::odbc::exec(int(app->sqlhndl2), sql, alias, [&](const xb::odbc::Marker&) { return value; }) < 0) return false;
  if (!s.used(alias)) {
    const xb::odbc::ResultSet* rs = xb::odbc::result(alias);
    if (!rs) return false;
    xb::odbc::openResultCursor(alias, *rs);
  }
  return true;
}

}  // namespace trav
