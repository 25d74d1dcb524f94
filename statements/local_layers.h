// The outside pieces the statements rely on, as small replaceable layers of
// the current runtime: the opener of the installation's definition tables
// (`qvtabini`), the opener of a file with its associated program
// (`shellexec`), the form that is active when a fill ends, the start of
// another program without waiting, the folder dialog and the report-to-PDF
// converter of the export dialog.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "xbase/vars/object.h"

namespace trav::statements {

struct Layers {
  // Opens the installation's definition table `name` (e.g. "FDF_CODE") in
  // the current data session; true when it is open afterwards.
  std::function<bool(const std::string&)> qvtabini;
  // Opens a file with the program associated with its type. Empty: the
  // desktop's handler, never in an unattended run.
  std::function<bool(const std::string&)> opener;
  // The active form, whose hook `fdf_after` runs after a fill; may be empty.
  std::function<std::shared_ptr<xb::Object>()> activeForm;
  // Starts a program from its argument vector (never a shell) and does not
  // wait for it; true when it started. Empty: the OS layer's child process.
  std::function<bool(const std::vector<std::string>&)> startProgram;
  // The folder dialog: (start folder, prompt, title) in, the folder chosen
  // out, "" when cancelled. Empty: no dialog, the answer is "".
  std::function<std::string(const std::string&, const std::string&, const std::string&)> folderDialog;
  // A job of the report-to-PDF converter; empty: none is installed.
  std::function<std::unique_ptr<class PdfJob>()> pdfJob;
};

// One PDF file made of several reports, each run over a table.
class PdfJob {
 public:
  virtual ~PdfJob() = default;
  // Sets the output file; 0 when the converter accepts it.
  virtual int open(const std::string& pdf) = 0;
  // Runs the report definition `report` over the open table `alias` (only
  // its current record with `record`) into the document; false when it cannot.
  virtual bool report(const std::string& report, const std::string& alias, bool record) = 0;
  // Finishes the document and writes the file; false when nothing was written.
  virtual bool finish() = 0;
};

// The layers of the current runtime.
Layers& layers();

// qvtabini with one argument: the definition table by name. The default
// opens `<name>.dbf` found in the current folder or on the search path
// (the installation's DBQVTABINI folder), shared, under its own name.
bool qvtabini(const std::string& name);

// Opens `file` with its associated program; the result is only informative.
bool shellexec(const std::string& file);

// Starts a program without waiting, through the layer or the OS layer.
bool startProgram(const std::vector<std::string>& argv);

// A stand-in of the opener that records the files instead of opening them.
std::shared_ptr<std::vector<std::string>> recordOpenedFiles();

}  // namespace trav::statements
