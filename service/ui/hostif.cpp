#include "service/ui/hostif.h"

#include "ui/model/form.h"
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
  none = servis_host();
  return &none;
}

void setServexpRunner(std::shared_ptr<ServexpRunner> r) {
  xb::rt().ext<RunnerSlot>().runner = r ? std::move(r) : std::make_shared<ProcessRunner>();
}

bool servexp(const std::vector<std::string>& args) { return xb::rt().ext<RunnerSlot>().runner->run(args); }

}  // namespace trav
