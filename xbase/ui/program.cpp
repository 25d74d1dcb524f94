#include "xbase/ui/program.h"

#include <filesystem>
#include <fstream>
#include <optional>

#include "xbase/value/runtime.h"

namespace xb {

namespace {

struct ProgramState {
  std::optional<std::string> name;
  std::optional<std::string> folder;
  bool batch = false;
};

ProgramState& state() { return rt().ext<ProgramState>(); }

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

// argv[0] as the program was started: through a link it is the link's name,
// which /proc/self/exe would resolve away.
std::string startedAs() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string arg0;
  std::getline(in, arg0, '\0');
  return arg0;
}

}  // namespace

std::string programName() {
  auto& s = state();
  if (s.name) return *s.name;
  std::filesystem::path p(startedAs());
  std::string base = p.stem().string();
  s.name = upper(base.empty() ? std::string("XBASE") : base);
  return *s.name;
}

void setProgramName(std::string name) {
  std::filesystem::path p(name);
  state().name = upper(p.has_extension() ? p.stem().string() : name);
}

std::string startFolder() {
  auto& s = state();
  if (!s.folder) {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    s.folder = ec ? std::string(".") : cwd.string();
  }
  return *s.folder;
}

void setStartFolder(std::string folder) { state().folder = std::move(folder); }

void setBatch(bool on) { state().batch = on; }
bool batch() { return state().batch; }

bool unattended() { return batch() || programName().rfind("TRAV", 0) == 0; }

std::string messageLogPath() {
  std::string n = programName();
  for (char& c : n)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return (std::filesystem::path(startFolder()) / (n + "-messages.log")).string();
}

}  // namespace xb
