/*
 * Keeps one printer for the process and submits gathered jobs to it. The lp printer is created on
 * first use unless another was set before, and a caller runs start, write and end in that order.
 * The lp variant passes the bytes through a temporary file, the file variant keeps them in memory
 * and may append them to a file.
 */
#include "devices/raw_printer.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "xbase/os/files.h"
#include "xbase/os/process.h"

namespace fs = std::filesystem;

namespace trav {

namespace {
std::shared_ptr<RawPrinter>& slot() {
  static std::shared_ptr<RawPrinter> p;
  return p;
}
}  // namespace

RawPrinter& rawPrinter() {
  if (!slot()) slot() = std::make_shared<LpRawPrinter>();
  return *slot();
}
void setRawPrinter(std::shared_ptr<RawPrinter> p) { slot() = std::move(p); }

bool LpRawPrinter::end(std::string& error) {
  std::error_code ec;
  // Process id and object address keep the files of different processes and printer objects apart.
  fs::path tmp = fs::temp_directory_path(ec) / ("rawjob_" + std::to_string(::getpid()) + "_" +
                                                 std::to_string(reinterpret_cast<uintptr_t>(this)) + ".bin");
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << bytes_;
    // Flushing brings a write error, such as a full disk, to light before the check, and the block
    // closes the file before lp reads it.
    out.flush();
    if (!out) {
      error = "Tlačovú úlohu nebolo možné pripraviť";
      fs::remove(tmp, ec);
      return false;
    }
  }
  std::vector<std::string> argv = {program};
  if (!printer_.empty()) {
    argv.push_back("-d");
    argv.push_back(printer_);
  }
  argv.push_back("-o");
  argv.push_back("raw");
  xb::os::RunOptions o;
  o.stdinFile = tmp.string();
  o.stdoutFile = "/dev/null";
  xb::os::RunResult r = xb::os::runProgram(argv, timeoutMs, o);
  fs::remove(tmp, ec);
  bytes_.clear();
  if (r.ok()) return true;
  error = !r.started ? "Tlačiareň nie je dostupná: " + r.error
          : r.timedOut ? "Tlačiareň " + printer_ + " neodpovedá"
                       : "Tlač na " + (printer_.empty() ? std::string("predvolenú tlačiareň") : printer_) +
                             " zlyhala (kód " + std::to_string(r.exitCode) + ")";
  return false;
}

bool FileRawPrinter::end(std::string& error) {
  if (fail) {
    fail = false;
    error = "Tlačiareň " + printer_ + " nie je dostupná";
    bytes_.clear();
    return false;
  }
  jobs.push_back({printer_, bytes_});
  if (!path_.empty()) {
    std::ofstream out(path_, std::ios::binary | std::ios::app);
    out << bytes_;
  }
  bytes_.clear();
  return true;
}

}  // namespace trav
