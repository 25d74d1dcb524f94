// xb::report::Engine: the report engine's operations — a report or label
// definition run over the selected cursor to a printer (with or without the
// printer dialog), to a PDF file, or into pages for a preview; and the page
// setup of a definition's header row.
//
// A run reads the definition, lays it out (layout.h) and only then writes
// or prints anything, so a definition that is damaged or whose expression
// fails (an unregistered function, say) leaves no file and queues no job.
// Failures are reported where they occur: to the listener, and as a message
// through the presenter (stop icon, title "Tlač zostavy"); the operation
// returns false. No exception leaves these functions.
#pragma once

#include <optional>
#include <string>

#include "xbase/report/layout.h"
#include "xbase/report/printing.h"
#include "xbase/report/text.h"

namespace xb::report {

enum class OutputKind { Print, Preview, File };

// Receives what a run does (the listener mode of the report engine). Every
// method has an empty default.
class Listener {
 public:
  virtual ~Listener() = default;
  // The run starts: what kind of output and the status text to show.
  virtual void started(OutputKind, const std::string& /*status*/) {}
  virtual void status(const std::string& /*text*/) {}
  virtual void pageDone(int /*page*/, int /*pages*/) {}
  // The run ends; `error` is empty on success.
  virtual void finished(bool /*ok*/, const std::string& /*error*/) {}
};

struct RunOptions {
  std::string forClause;        // "FOR cond" or "cond"; empty: every row
  std::string alias;            // the cursor to run over; empty: the selected one
  bool prompt = false;          // show the printer dialog
  std::string printer;          // print on this printer; empty: the default printer
  Listener* listener = nullptr;
  std::string status = "Generovanie zostavy...";
  std::string title;            // job and document title; default: the file name
};

// Prints `definition`. The printer is the dialog's choice (with `prompt`, or
// when the named printer cannot be selected), else the named one, else the
// default printer; paper, orientation and copies come from the header.
bool printReport(const std::string& definition, const RunOptions& o = {});

// Writes the report as PDF to `pdf` (beside and renamed: on failure no file
// is left there).
bool reportToFile(const std::string& definition, const std::string& pdf, const RunOptions& o = {});

// Lays the report out for a preview window; none on failure (reported).
// The desktop preview shows the pages with paintPage/renderPage (render.h)
// and prints from the preview with printDocument.
std::optional<Document> previewReport(const std::string& definition, const RunOptions& o = {});

// Writes the report as plain text to `file` (textPages() in the code page
// of `t`), beside and renamed like a PDF. A report over no rows writes an
// empty file.
bool reportToText(const std::string& definition, const std::string& file, const RunOptions& o = {},
                  const TextOptions& t = {});

// Sends `bytes` unchanged to a printer (raw, past the printer driver's page
// layout), the printer chosen as for printReport; the title is o.title or
// "Tlač". False (reported) when no printer takes the job.
bool printRaw(const std::string& bytes, const RunOptions& o = {});

// Prints pages laid out before (the preview's print button).
bool printDocument(const Document& doc, const RunOptions& o = {});

// The page-setup operation on the header row. Mode 1 shows the page-setup
// dialog (printConfig().pageSetupDialog) starting from the header's
// settings on the default printer; mode 2 takes the current default
// printer's settings. The settings go into `expr`, `tag` and `tag2`, and
// `user` into `user` when given. False (reported, the file unchanged) when
// there is no printer, the dialog is cancelled or the file cannot be
// rewritten; a definition that another user holds open is left as it is
// without a message.
bool pageSetup(const std::string& definition, int mode, const std::optional<std::string>& user = std::string("pd_ok"));

}  // namespace xb::report
