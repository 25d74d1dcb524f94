// The printing object's other outputs: export and mail, data overview,
// chart data, the Excel export and text-mode printing.
#include <fstream>
#include <iterator>

#include "books/otlac.h"
#include "books/otlac_internal.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/report/engine.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/ui/presenter.h"

namespace trav {

using xb::Value;
using namespace otlacimpl;

// Hands a report or its data to outputs other than the normal print run. Export works between
// print_before and print_after, and the latter runs even when no report was found. The overview,
// chart and Excel outputs prepare data with pripravdata and stop with a message if ldataok is
// false. Text printing prepares nothing itself and relies on cskreport, forclause and
// cwinprintername being set beforehand.
void otlac::tlexport(const std::string& mreport, const std::string& csubor, const std::string& cmail) {
  if (email_type.empty()) formText("email_type", email_type);
  print_before(mreport, {});
  if (lciok) {
    selectAlias(ctlalias);
    std::vector<Value> args = {Value::character(xb::alltrim(cskreport)), Value::character(csubor),
                               Value::character(cmail), Value::character(cpopisrepo)};
    if (!cmail.empty()) {
      args.push_back(Value::character("PDF"));
      args.push_back(Value::character(email_type));
    }
    auto& hk = otlacHooks();
    if (hk.openForm) hk.openForm(cformexport, args);
  }
  print_after();
}

void otlac::prehlad() {
  pripravdata();
  if (!ldataok) {
    message("Chyba vytvorenia dát, prehľad nebude zobrazený...", kStop, "Prehľad údajov");
    lciok = false;
    return;
  }
  selectAlias(ctlalias);
  auto& hk = otlacHooks();
  // The browse window gets the alias really selected at this point, limited by the same clause as
  // the report.
  if (hk.browse) hk.browse(xb::session().alias(), forclause);
}

void otlac::graf() {
  pripravdata();
  if (!ldataok) {
    message("Chyba vytvorenia dát, graf nebude zobrazený...", kStop, "Graf");
    lciok = false;
    return;
  }
  // No chart is drawn here; on success the caller finds the data cursor selected.
  selectAlias(ctlalias);
}

void otlac::exportexcel() {
  pripravdata();
  if (!ldataok) {
    message("Chyba vytvorenia dát, údaje nebudú exportované...", kStop, "Export MS Excel");
    lciok = false;
    return;
  }
  if (ctlalias.empty() || !openCursor(ctlalias)) return;
  xb::session().select(ctlalias);
  auto h = holder.lock();
  bool hasAlias = h && h->hasProperty("calias", 'C');
  std::string before = hasAlias ? h->get("calias").str() : std::string();
  // The holder's calias points at the prepared cursor only while the export form is called, and
  // its earlier value is put back afterwards. A holder that is gone or has no such text property
  // is left out.
  if (hasAlias) h->set("calias", Value::character(ctlalias));
  auto& hk = otlacHooks();
  if (hk.openForm) hk.openForm("e_expexcel", {Value::character("ALL")});
  if (hasAlias) h->set("calias", Value::character(before));
}

void otlac::tlacasciidos() {
  auto& hk = otlacHooks();
  // In this mode the form receives the report name and takes over; nothing below runs.
  if (ltldosexform) {
    selectAlias(ctlalias);
    if (hk.openForm) hk.openForm("e_dostlac", {Value::character(creport)});
    return;
  }
  // The text version lies beside the report: "D_" + its file name.
  std::string rep = xb::alltrim(located(cskreport));
  std::string dir = xb::os::justPath(rep);
  // For /data/FAKT.FRX this gives /data/D_FAKT.FRX; a path without a folder gives just D_FAKT.FRX.
  std::string textDef = (dir.empty() ? std::string() : xb::os::addBs(dir)) + "D_" + xb::os::justFname(rep);
  if (!xb::os::fileExists(textDef)) {
    message("Neexistuje výstupná zostava", kWarning, "Tlač dokumentu v TXT režime");
    return;
  }
  std::string formAlias;
  if (formText("calias", formAlias)) selectAlias(xb::alltrim(formAlias));
  std::string tmp = xb::os::addBs(xb::os::defaultFolder()) + xb::uniqueName().substr(1) + ".TMP";
  if (hk.textOutput) {
    hk.textOutput(textDef, forclause, tmp);
  } else {
    xb::report::RunOptions run;
    run.forClause = forclause;
    xb::report::reportToText(textDef, tmp, run);
  }
  std::string bytes;
  {
    // The enclosing block closes the stream before the file is deleted below. A file that cannot
    // be opened leaves `bytes` empty and is reported as an empty report.
    std::ifstream in(tmp, std::ios::binary);
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (bytes.empty()) {
    xb::WaitOptions w;
    w.nowait = true;
    xb::waitWindow("Zostava je prázdna !", w);
  } else {
    std::unique_ptr<RawOutput> out;
    // A hook takes over every kind of printer name; without one, a FILE: prefix in any case
    // selects a file and the rest is its path.
    if (hk.rawOutput) {
      out = hk.rawOutput(cwinprintername);
    } else if (xb::upper(cwinprintername).rfind("FILE:", 0) == 0) {
      try {
        out = fileRawOutput(xb::os::resolve(cwinprintername.substr(5)));
      } catch (const xb::Error& e) {
        message(e.text(), kStop, "Tlač dokumentu v TXT režime");
      }
    } else {
      out = cupsRawOutput(cwinprintername, cpopisrepo.empty() ? creport : cpopisrepo);
    }
    bool ok = out != nullptr;
    // Output goes in pieces of 10 bytes, so 25 bytes make 10, 10 and 5. A piece holding the BEL
    // character is the last: it is sent whole with a form feed added, and later pieces are
    // dropped.
    for (size_t at = 0; ok && at < bytes.size(); at += 10) {
      std::string piece = bytes.substr(at, 10);
      bool end = piece.find('\x07') != std::string::npos;
      if (end) piece += '\x0c';
      ok = out->write(piece);
      if (end) break;
    }
    // The job is ended even after a refused write, and a failure here also counts as a failed
    // print.
    if (out && !out->finish()) ok = false;
    if (!ok) message("Tlač dokumentu sa nepodarila.", kStop, "Tlač dokumentu v TXT režime");
  }
  try {
    xb::os::deleteFiles(tmp);
  } catch (const xb::Error&) {
  }
}

}  // namespace trav
