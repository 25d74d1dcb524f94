/*
 * Connects the statements layer to the desktop by putting a folder dialog and a PDF job into the
 * shared layers object before the form opens. The job expects open, then report once for each
 * report, then finish; laid-out pages gather in memory, and finish alone writes them.
 */
#include "statements/qt/frm_fdf_view.h"

#include <optional>

#include "statements/local_layers.h"
#include "ui/qt/presenter.h"
#include "ui/qt/views.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/report/engine.h"
#include "xbase/report/render.h"

namespace trav::qt {

namespace {

// The reports laid out one after another into one document, written at the end.
class ReportPdfJob : public statements::PdfJob {
 public:
  // The result is a code, 0 for success and 1 for an empty path, not a truth value.
  int open(const std::string& pdf) override {
    out_ = pdf;
    return out_.empty() ? 1 : 0;
  }
  bool report(const std::string& name, const std::string& alias, bool record) override {
    // a report is a definition file of the installation, never a path from data
    if (name.find_first_of("/\\:.") != std::string::npos) return false;
    const auto def = xb::os::findFile(name, "frx");
    if (!def) return false;
    xb::report::RunOptions o;
    o.alias = alias;
    // Limits the report to the alias's current row; with no cursor under that alias, no filter is
    // set.
    if (record)
      if (xb::Cursor* c = xb::session().cursor(alias)) o.forClause = "RECNO() = " + std::to_string(c->recno());
    auto d = xb::report::previewReport(*def, o);
    if (!d) return false;
    // The first document is kept whole; later ones add only their pages to it.
    if (!doc_)
      doc_ = std::move(*d);
    else
      doc_->pages.insert(doc_->pages.end(), d->pages.begin(), d->pages.end());
    return true;
  }
  bool finish() override {
    if (!doc_ || doc_->pages.empty()) return false;
    std::string error;
    return xb::report::writePdf(*doc_, xb::os::resolve(out_), error);
  }

 private:
  std::string out_;
  std::optional<xb::report::Document> doc_;
};

}  // namespace

void installStatementsDesktop() {
  auto& l = statements::layers();
  l.folderDialog = [](const std::string& folder, const std::string& /*prompt*/, const std::string& title) {
    return ui::qt::getDir(folder, title);
  };
  l.pdfJob = [] { return std::make_unique<ReportPdfJob>(); };
}

ui::qt::FormView* openFrmFdf(std::shared_ptr<statements::frm_fdf> form) {
  installStatementsDesktop();
  return ui::qt::openForm(std::move(form));
}

}  // namespace trav::qt
