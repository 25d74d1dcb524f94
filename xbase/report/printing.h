// xb::report printing: the printers a report can go to. A PrintSystem lists
// printers, answers the default one and takes finished PDF files as print
// jobs. CupsPrintSystem talks to the local print service through libcups;
// RecordingPrintSystem keeps the jobs it is given (and a copy of each file)
// for tests and for machines without printers. The runtime holds the
// current one (rt().ext<PrintConfig>()), with the hooks of the printer and
// page-setup dialogs that the desktop layer fills.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "xbase/report/definition.h"

namespace xb::report {

struct PrinterSettings {
  std::string name;
  int paperSize = 9;     // as PageSetup
  int orientation = 0;
  int copies = 1;
  int duplex = 1;
  int color = 1;
  std::string model;     // the printer's make and model as the service tells it
};

class PrintSystem {
 public:
  virtual ~PrintSystem() = default;
  virtual std::vector<std::string> printers() = 0;
  // The default printer with its current settings; none when no printer is set up.
  virtual std::optional<PrinterSettings> defaultPrinter() = 0;
  // A printer by name (case ignored) with its current settings; none when unknown.
  virtual std::optional<PrinterSettings> printer(const std::string& name) = 0;
  // Queues `pdf` on `p.name` with its paper, orientation, copies and sides.
  // False with `error` set when the job was not accepted (nothing queued).
  virtual bool submit(const PrinterSettings& p, const std::string& pdf, const std::string& title,
                      std::string& error) = 0;
  // Queues `bytes` on `p.name` as they are (raw). The default refuses.
  virtual bool submitRaw(const PrinterSettings& p, const std::string& bytes, const std::string& title,
                         std::string& error);
  // The printable area of `p.name` on its paper and orientation; none when
  // the printer does not tell (the default).
  virtual std::optional<Margins> printableArea(const PrinterSettings& p);
};

// The local print service. Without a reachable service or printers it
// answers no printers and refuses jobs with the service's text.
class CupsPrintSystem : public PrintSystem {
 public:
  std::vector<std::string> printers() override;
  std::optional<PrinterSettings> defaultPrinter() override;
  std::optional<PrinterSettings> printer(const std::string& name) override;
  bool submit(const PrinterSettings& p, const std::string& pdf, const std::string& title,
              std::string& error) override;
  bool submitRaw(const PrinterSettings& p, const std::string& bytes, const std::string& title,
                 std::string& error) override;
  // From the queue's media margins for the paper (its PPD's imageable area).
  std::optional<Margins> printableArea(const PrinterSettings& p) override;
};

// Printers given by the caller; every job is recorded and its file copied
// into `keepDir` (when set) as job<n>.pdf.
class RecordingPrintSystem : public PrintSystem {
 public:
  struct Job {
    PrinterSettings printer;
    std::string title;
    std::string file;  // the kept copy ("" without keepDir)
    std::string raw;   // a raw job: the bytes sent
    bool isRaw = false;
  };
  std::vector<PrinterSettings> installed;
  std::string defaultName;
  std::string keepDir;
  std::vector<Job> jobs;
  // The printable area each printer answers (by name); others answer none.
  std::vector<std::pair<std::string, Margins>> areas;

  std::vector<std::string> printers() override;
  std::optional<PrinterSettings> defaultPrinter() override;
  std::optional<PrinterSettings> printer(const std::string& name) override;
  bool submit(const PrinterSettings& p, const std::string& pdf, const std::string& title,
              std::string& error) override;
  bool submitRaw(const PrinterSettings& p, const std::string& bytes, const std::string& title,
                 std::string& error) override;
  std::optional<Margins> printableArea(const PrinterSettings& p) override;
};

// The printer dialog: shown with the proposed printer, it answers true with
// the chosen settings or false when cancelled. The default answers with
// the proposal unchanged (no desktop: nobody to ask).
using PrintDialog = std::function<bool(PrinterSettings&)>;

struct PrintConfig {
  std::shared_ptr<PrintSystem> system = std::make_shared<CupsPrintSystem>();
  PrintDialog printDialog = [](PrinterSettings&) { return true; };
  PrintDialog pageSetupDialog = [](PrinterSettings&) { return true; };
  // The printable area of PDF files, and of printers that do not tell
  // theirs: a quarter inch on every side.
  Margins fileMargins{2500, 2500, 2500, 2500};
  // The least margin on a printer: a queue that tells a smaller unprintable
  // edge (a PDF queue tells none at all) still gets this much on each side,
  // so no text is put where a real device may cut it off. Zero turns it off.
  Margins printerFloor{2500, 2500, 2500, 2500};
};

PrintConfig& printConfig();  // rt().ext<PrintConfig>()

// The header settings text (`expr`) for a printer, as KEY=VALUE lines.
std::string settingsText(const PrinterSettings& p);
// The device settings (`tag`) and the printer's description (`tag2`).
std::string deviceSettings(const PrinterSettings& p);
std::string deviceDescription(const PrinterSettings& p);
// The settings a definition's header asks for, on printer `name`.
PrinterSettings fromPageSetup(const PageSetup& s, const std::string& name);

}  // namespace xb::report
