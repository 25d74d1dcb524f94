/*
 * Runs a report or label definition over a table cursor and sends the resulting pages to a
 * printer, a PDF, a text file or a preview. The report runs share one path: the listener is told
 * of the start, the definition is read, a callback supplies the margins, and the bands are laid
 * out before any output is written. The callback comes between reading and layout because the
 * margins depend on the output device, and for printing that is where the printer gets chosen.
 * Failures become a text that goes to the listener and a message box, and the caller gets false or
 * an empty result. Raw printing and page setup skip the layout but use the same printer
 * configuration.
 */
#include "xbase/report/engine.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/report/render.h"
#include "xbase/text/codepage.h"
#include "xbase/text/unique.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"

namespace xb::report {

namespace fs = std::filesystem;

namespace {

const char* kTitle = "Tlač zostavy";

// Returns false so that callers can report and leave in one statement. The listener hears of the
// end before the message box is shown.
bool fail(const RunOptions& o, const std::string& text) {
  if (o.listener) o.listener->finished(false, text);
  messageBox(text, mb::IconStop, kTitle);
  return false;
}

// Where the pages go decides the printable area the bands are placed in:
// false (with the error text) when there is nowhere to put them.
using AreaOf = std::function<bool(const PageSetup&, Margins&, std::string&)>;

// The default area of prepare(): it ignores the page setup and cannot fail.
bool fileArea(const PageSetup&, Margins& m, std::string&) {
  m = printConfig().fileMargins;
  return true;
}

// The printer's own area, never less than the floor; the file's where the
// printer does not tell.
Margins printerArea(const PrinterSettings& p) {
  PrintConfig& cfg = printConfig();
  auto told = cfg.system->printableArea(p);
  if (!told) return cfg.fileMargins;
  // The floor is kept for portrait paper, so landscape needs it turned: left 100, top 200, right
  // 300, bottom 400 becomes left 200, top 300, right 400, bottom 100.
  Margins floor = p.orientation == 1 ? cfg.printerFloor.turned() : cfg.printerFloor;
  return {std::max(told->left, floor.left), std::max(told->top, floor.top), std::max(told->right, floor.right),
          std::max(told->bottom, floor.bottom)};
}

// Reads and lays out the definition over the run's cursor; the error text
// in `error` when that fails.
std::optional<Document> prepare(const std::string& definition, const RunOptions& o, OutputKind kind,
                                std::string& error, const AreaOf& area = fileArea) {
  // Announced before anything can fail, so the finished() that a caller sends on failure has a
  // matching start.
  if (o.listener) o.listener->started(kind, o.status);
  try {
    Definition d = read(definition);
    Cursor* c = o.alias.empty() ? session().current() : session().cursor(o.alias);
    if (!c) throw Error::of(o.alias.empty() ? err::NoTableInUse : err::AliasNotFound, o.alias);
    Margins margins;
    // The callback has already put its reason into error, which the caller reports.
    if (!area(d.page, margins, error)) return std::nullopt;
    Document doc = layout(d, *c, {.forClause = o.forClause, .margins = margins});
    if (o.listener) {
      // Sent only once the whole layout is done, with pages counted from 1: three pages give (1,
      // 3), (2, 3), (3, 3).
      for (size_t i = 0; i < doc.pages.size(); ++i) o.listener->pageDone(int(i) + 1, int(doc.pages.size()));
    }
    return doc;
  } catch (const Error& e) {
    error = e.text();
  } catch (const std::exception& e) {
    error = std::string("Report ") + definition + ": " + e.what();
  }
  return std::nullopt;
}

// Without a title the file name less folder and extension is used: "reports/invoice.frx" gives
// "invoice".
std::string titleOf(const std::string& definition, const RunOptions& o) {
  return o.title.empty() ? fs::path(definition).stem().string() : o.title;
}

// The printer of a print: the dialog's, the named one or the default one.
std::optional<PrinterSettings> choosePrinter(const RunOptions& o, const PageSetup& setup, std::string& error) {
  PrintConfig& cfg = printConfig();
  std::optional<PrinterSettings> base;
  bool ask = o.prompt;
  if (!o.printer.empty()) {
    base = cfg.system->printer(o.printer);
    // A named printer that is not found turns the dialog on even when the caller did not ask for
    // one.
    if (!base) ask = true;
  }
  if (!base) base = cfg.system->defaultPrinter();
  if (!base) {
    if (!o.printer.empty())
      error = "Printer " + o.printer + " is not available and no default printer is set up.";
    else
      error = "No printer is set up.";
    // Reached only when no printer was named and no prompt was wanted; a missing named printer has
    // already set ask, so the dialog opens on empty settings.
    if (!ask) return std::nullopt;
    base = PrinterSettings{};
  }
  // The base printer gives only its name and model; the other settings start from the report's
  // page setup.
  PrinterSettings p = fromPageSetup(setup, base->name);
  p.model = base->model;
  if (ask) {
    if (!cfg.printDialog(p)) {
      error = "Printing was cancelled.";
      return std::nullopt;
    }
    // The dialog may have changed the name, so it is looked up again. A text set above about the
    // missing printer is kept as the more useful reason.
    if (!cfg.system->printer(p.name)) {
      if (error.empty()) error = "Printer " + p.name + " is not available.";
      return std::nullopt;
    }
  }
  // Drops the text left by a failed first lookup once the dialog has led to a usable printer.
  error.clear();
  return p;
}

bool printPages(const Document& doc, const PrinterSettings* p, const std::string& title, const RunOptions& o) {
  std::string error;
  // Declared outside the if because p points into it until the end of the function.
  std::optional<PrinterSettings> chosen;
  if (!p) {
    chosen = choosePrinter(o, doc.setup, error);
    if (!chosen) return fail(o, error);
    p = &*chosen;
  }
  std::string tmp = os::tempFolder() + "xbprint" + uniqueName() + ".pdf";
  if (o.listener) o.listener->status("Tlač na " + p->name);
  // The job is submitted only when the PDF was written, and whichever step fails leaves its text
  // in error.
  bool ok = writePdf(doc, tmp, error, title) && printConfig().system->submit(*p, tmp, title, error);
  std::error_code ec;
  // Removed on success and failure alike, as soon as submit() returns; the error code overload
  // keeps a failed removal from throwing.
  fs::remove(tmp, ec);
  if (!ok) return fail(o, error);
  if (o.listener) o.listener->finished(true, {});
  return true;
}

}  // namespace

bool printReport(const std::string& definition, const RunOptions& o) {
  std::string error;
  // The printer is chosen first: its printable area places the bands.
  std::optional<PrinterSettings> printer;
  auto doc = prepare(definition, o, OutputKind::Print, error, [&](const PageSetup& s, Margins& m, std::string& e) {
    printer = choosePrinter(o, s, e);
    if (printer) m = printerArea(*printer);
    return printer.has_value();
  });
  if (!doc) return fail(o, error);
  // A document exists only if the callback chose a printer, so the dereference holds. Passing that
  // printer on avoids asking a second time.
  return printPages(*doc, &*printer, titleOf(definition, o), o);
}

bool printDocument(const Document& doc, const RunOptions& o) {
  if (o.listener) o.listener->started(OutputKind::Print, o.status);
  // The null printer makes printPages() choose one from the document's own setup. The pages keep
  // the margins they were laid out with.
  return printPages(doc, nullptr, o.title, o);
}

bool reportToFile(const std::string& definition, const std::string& pdf, const RunOptions& o) {
  std::string error;
  auto doc = prepare(definition, o, OutputKind::File, error);
  if (!doc) return fail(o, error);
  if (!writePdf(*doc, pdf, error, titleOf(definition, o))) return fail(o, error);
  if (o.listener) o.listener->finished(true, {});
  return true;
}

bool reportToText(const std::string& definition, const std::string& file, const RunOptions& o, const TextOptions& t) {
  std::string error;
  // The character grid spans the whole page.
  auto doc = prepare(definition, o, OutputKind::File, error, [](const PageSetup&, Margins& m, std::string&) {
    m = Margins{};
    return true;
  });
  if (!doc) return fail(o, error);
  std::string bytes = fromUtf8(textPages(*doc, t), t.codepage);
  fs::path target(file);
  fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // Placed in the target's folder so that the rename stays within one file system.
  std::string tmp = (dir / ("~" + uniqueName() + ".txt")).string();
  bool ok = false;
  if (std::FILE* f = std::fopen(tmp.c_str(), "wb")) {
    ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose() comes first in the condition so the file is closed even after a short write; it
    // also reports errors from flushing buffered data.
    ok = std::fclose(f) == 0 && ok;
  }
  if (ok) ok = std::rename(tmp.c_str(), file.c_str()) == 0;
  if (!ok) {
    // Copied before the removal below, which may change errno.
    std::string why = std::strerror(errno);
    std::error_code ec;
    fs::remove(tmp, ec);
    return fail(o, "Cannot write " + file + ": " + why + ".");
  }
  if (o.listener) o.listener->finished(true, {});
  return true;
}

bool printRaw(const std::string& bytes, const RunOptions& o) {
  if (o.listener) o.listener->started(OutputKind::Print, o.status);
  std::string error;
  // There is no definition here, so the PageSetup defaults apply, such as one portrait copy.
  auto p = choosePrinter(o, PageSetup{}, error);
  if (!p) return fail(o, error);
  if (!printConfig().system->submitRaw(*p, bytes, o.title.empty() ? std::string("Tlač") : o.title, error))
    return fail(o, error);
  if (o.listener) o.listener->finished(true, {});
  return true;
}

std::optional<Document> previewReport(const std::string& definition, const RunOptions& o) {
  std::string error;
  // The pages as the default printer would print them.
  auto doc = prepare(definition, o, OutputKind::Preview, error, [](const PageSetup& s, Margins& m, std::string&) {
    PrintConfig& cfg = printConfig();
    auto p = cfg.system->defaultPrinter();
    // The report's setup goes in as well, because printerArea() turns the floor by orientation.
    m = p ? printerArea(fromPageSetup(s, p->name)) : cfg.fileMargins;
    return true;
  });
  if (!doc) {
    fail(o, error);
    return std::nullopt;
  }
  if (o.listener) o.listener->finished(true, {});
  return doc;
}

bool pageSetup(const std::string& definition, int mode, const std::optional<std::string>& user) {
  // Carries no listener, so failures here show only the message box.
  RunOptions none;
  try {
    Definition d = read(definition);
    PrintConfig& cfg = printConfig();
    auto current = cfg.system->defaultPrinter();
    if (!current) return fail(none, "No printer is set up.");
    PrinterSettings p = *current;
    if (mode == 1) {
      // The dialog starts from what the report asks for, on the current printer.
      p = fromPageSetup(d.page, current->name);
      p.model = current->model;
      // Cancelling leaves before anything is written.
      if (!cfg.pageSetupDialog(p)) return false;
    }
    // Without a user argument the header's present text is written back unchanged.
    writeHeaderSettings(definition, settingsText(p), deviceSettings(p), deviceDescription(p),
                        user ? *user : d.header.user);
    return true;
  } catch (const Error& e) {
    // Another user has the definition open: its settings stay, silently.
    if (e.number() == err::FileInUseByAnother) return false;
    return fail(none, e.text());
  }
}

}  // namespace xb::report
