// The printing object's report lookup, user-modified copies, printer
// settings rewrite, translating labels and layout shifts.
#include <cstdio>
#include <filesystem>
#include <optional>

#include "books/books_util.h"
#include "books/otlac.h"
#include "books/otlac_internal.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/report/definition.h"
#include "xbase/report/engine.h"
#include "xbase/sql/parser.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using namespace otlacimpl;
namespace rep = xb::report;
namespace fs = std::filesystem;

namespace {

// Finds the definition file that a report prints from, then edits that file in place. overreport
// positions the report list and picks the extension, and resolveFile goes on to leave the chosen
// path in cskreport, which the editing methods work on. Most edits pass through editDefinition,
// which reads the whole definition, changes it in memory and writes it back. The margin methods
// depend on hposzistiorig having run first, because they write back the norigoffset it read.
bool exists(const std::string& path) { return !path.empty() && xb::os::fileExists(path); }

std::string found(const std::string& name) {
  auto f = xb::os::findFile(name);
  return f ? *f : std::string();
}

// The line of a settings text that holds "ORIENTATION" (the first 50 lines,
// the last such one).
std::optional<std::string> orientationLine(const std::string& expr) {
  std::optional<std::string> out;
  size_t start = 0;
  for (int n = 0; n < 50 && start <= expr.size(); ++n) {
    // CR LF counts as one break: in "A\r\nB" end is 1, start becomes 2 and then 3, so no empty
    // line uses up one of the 50.
    size_t end = expr.find_first_of("\r\n", start);
    std::string line = expr.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (xb::contains("ORIENTATION", xb::upper(line))) out = line;
    if (end == std::string::npos) break;
    start = end + 1;
    if (expr[end] == '\r' && start < expr.size() && expr[start] == '\n') ++start;
  }
  return out;
}

// Drops inner quotes as well as the outer pair and trims afterwards, so "Spolu " in quotes becomes
// Spolu without its trailing space.
std::string unquoted(const std::string& s) { return xb::alltrim(xb::strtran(s, "\"", "")); }

// Reads, changes and writes a definition; false (file unchanged) when it
// cannot be read or written.
template <class F>
bool editDefinition(const std::string& path, F&& change) {
  if (path.empty()) return false;
  xb::SelectGuard keep;
  try {
    // The change touches only the copy in memory, so an xb::Error from read or from the change
    // itself ends the edit before anything is written.
    rep::Definition d = rep::read(path);
    change(d);
    rep::write(path, d);
    return true;
  } catch (const xb::Error&) {
    return false;
  }
}

}  // namespace

bool otlac::openReportList() {
  auto& s = xb::session();
  // A failed open is swallowed here; the caller judges success by whether the alias `reports` is
  // in use afterwards.
  auto open = [&](const std::string& name) {
    xb::SelectGuard keep;
    try {
      xb::UseOptions o;
      o.table = name;
      o.alias = reports;
      o.again = true;
      o.exclusive = false;
      o.newArea = true;
      s.use(o);
    } catch (const xb::Error&) {
    }
  };
  std::string named;
  if (formText("crepodaba", named) && !xb::alltrim(named).empty()) {
    std::string name = xb::upper(xb::alltrim(named));
    if (xb::Cursor* c = s.cursor(reports)) {
      // A list already open stays if its path contains the form's name, as ZOSTAVY does in
      // /DATA/ZOSTAVY.DBF. Otherwise it is closed first, because the new list takes the same
      // alias.
      if (!xb::contains(name, xb::upper(c->sourcePath()))) {
        try {
          s.closeAlias(reports);
        } catch (const xb::Error&) {
        }
        open(name);
      }
    } else {
      open(name);
    }
  }
  // Reached without an open list when the form names none or its list failed to open, so the
  // default list is the fallback for both.
  if (!s.used(reports)) open(reportListName());
  return s.used(reports);
}

bool otlac::lookupRow() {
  xb::Cursor* l = openCursor(reports);
  if (!l) return false;
  int n = int(ncisloreportu);
  // Numbers 1 to 6 select a numbered column: 3 reads report3, while 0 or 7 reads reportname. The
  // cast cuts fractions, so 2.9 counts as 2.
  std::string col = n >= 1 && n <= 6 ? "report" + std::to_string(n) : "reportname";
  // This is a prefix test: creport FAKT also accepts a row named FAKTURA, and an empty creport
  // accepts the row the list stands on.
  auto matches = [&] { return !l->eof() && xb::alltrim(textOf(*l, col)).rfind(creport, 0) == 0; };
  // The current row is tried before the scan, so with duplicate names the row already chosen wins
  // over an earlier one.
  if (matches()) return true;
  try {
    l->goTop();
    while (!l->eof()) {
      if (matches()) return true;
      l->skip();
    }
  } catch (const xb::Error&) {
  }
  return false;
}

void otlac::missingFile(const std::string& file) {
  if (xb::upper(xb::alltrim(textSetting("e_jazyk"))) == "EN")
    message("Report file '" + file + "' doesn't exist !", kWarning, "Print report");
  else
    message("Neexistuje výstupná zostava '" + file + "'", kWarning, "Upozornenie");
}

void otlac::overreport(bool direct) {
  // With `direct` the list is neither opened nor searched, so cextrepo, lrpbh9 and cpopisrepo keep
  // their earlier values.
  if (!direct) {
    if (!openReportList()) {
      lciok = false;
      return;
    }
    if (!lookupRow()) {
      // The host's own report over its own table.
      selectAlias(calias);
      std::string central = textSetting("pfilter");
      // The central filter reaches the engine's FOR clause: it is held to
      // the rules of the form's own filter (safe functions only).
      if (!central.empty() && !dataFilterParses(central)) filterOk_ = false;
      // "FOR " with nothing after it would make the run fail
      forclause = !pfilter.empty() && !xb::alltrim(central).empty() ? "FOR " + central : "";
      std::string hostReport;
      if (auto h = holder.lock(); h && h->hasProperty("creport", 'C')) hostReport = h->get("creport").str();
      creport = xb::alltrim(hostReport);
      std::string file = xb::upper(creport) + ".FRX";
      if (ltlactmpreport) {
        auto& hk = otlacHooks();
        if (hk.storeHolds) hk.storeHolds(crepoapp, creport);
        cskreport_assign(file);
        lciok = true;
        lvytvorprostredie = false;
      } else if (std::string f = found(file); !f.empty()) {
        cskreport_assign(f);
        lciok = true;
        lvytvorprostredie = false;
      } else {
        missingFile(file);
      }
      return;
    }
    cextrepo = xb::upper(xb::alltrim(listText("reporttype"))) == "L" ? "LBX" : "FRX";
    // lrpbh9 changes only when a logical variable of that name exists; otherwise the earlier value
    // stands.
    if (xb::vars().type("rpbh9") == 'L') lrpbh9 = xb::vars().get("rpbh9").asBool();
    cpopisrepo = xb::alltrim(listText("text"));
  }
  resolveFile(direct);
}

// Tries the regional version first and the plain report second. A file found goes straight into
// cskreport; a store report is first written out to the temporary folder. lvytvorprostredie
// becomes true only at the end, once a path is set.
void otlac::resolveFile(bool direct) {
  (void)direct;
  lciok = false;
  lpreklad = true;
  auto& hk = otlacHooks();
  std::string file;
  bool inStore = false;
  if (!cregion.empty() && cregion != "SK") {
    creport_cj = creport + "_" + xb::lower(cregion);
    std::string ext = xb::upper(xb::alltrim(listText("reporttype"))) == "L" ? ".LBX" : ".FRX";
    // With creport faktura and region CZ, creport_cj is faktura_cz and the file sought is
    // FAKTURA_CZ.FRX.
    std::string vf = xb::upper(creport_cj) + ext;
    overmodif(vf);
    // The computer's profile folder outranks the user-modified folder, and both outrank the search
    // path.
    if (lexisthwrepo) {
      file = inFolder(profileFolder(), vf);
      if (file.empty()) file = found(vf);
    } else if (lexistmodifrepo) {
      file = inFolder(modifiedFolder(), vf);
      if (file.empty()) file = found(vf);
    } else if (ltlactmpreport) {
      if (hk.storeHolds && hk.storeHolds(crepoapp, creport_cj)) {
        // creport itself takes the regional name, because storeWrite below asks the store for
        // creport.
        creport = creport_cj;
        inStore = true;
      }
    } else {
      file = found(vf);
    }
    if (!file.empty() || inStore) {
      lciok = true;
      // A regional version is already in its language, so rewriteSettings must not translate its
      // labels again.
      lpreklad = false;
    }
  }
  std::string plain = xb::upper(creport + "." + cextrepo);
  if (!lciok) {
    // The two flags still describe the regional name, if one was tried, and have to be set again
    // for the plain one.
    overmodif(plain);
    if (lexistmodifrepo)
      file = inFolder(modifiedFolder(), plain);
    else if (ltlactmpreport)
      inStore = hk.storeHolds && hk.storeHolds(crepoapp, creport);
    else
      file = found(plain);
    lciok = !file.empty() || inStore;
  }
  if (!lciok) {
    missingFile(plain);
    return;
  }
  if (ltlactmpreport) {
    // The unique name keeps this working copy apart from others in the temporary folder.
    // ctmpreport repeats its path so that upravfrxtmp can find it.
    std::string u = xb::uniqueName();
    std::string folder = xb::os::tempFolder();
    if (!hk.storeWrite || !hk.storeWrite(crepoapp, creport, u, folder)) {
      lciok = false;
      missingFile(plain);
      return;
    }
    cskreport_assign(folder + u + "." + cextrepo);
    // "FRt"/"LBt", or however the store spelled it
    ctmprepofrt = folder + u + "." + cextrepo.substr(0, 2) + "t";
    if (!fs::exists(ctmprepofrt)) ctmprepofrt = memoOf(cskreport);
    ctmpreport = cskreport;
  } else {
    cskreport_assign(file);
  }
  lvytvorprostredie = true;
}

// Only sets the two flags; choosing between the copies is left to the caller. A missing folder
// counts as no copy.
void otlac::overmodif(const std::string& ktoryreport) {
  lexisthwrepo = !inFolder(profileFolder(), ktoryreport).empty();
  lexistmodifrepo = !inFolder(modifiedFolder(), ktoryreport).empty();
}

// Opens a report in the designer. Without `lenorig` the user edits a scratch copy in the modified
// folder, named with an added X, which replaces the modified report only at the end. With
// `lenorig` the standard file itself is opened and changes stay in it.
void otlac::modirepo(bool cimodif, bool lenorig) {
  aktivujreport();
  if (creport.empty()) return;
  bool label = xb::upper(creporttype) == "L";
  std::string base = xb::upper(creport);
  std::string ext = label ? ".LBX" : ".FRX", memoExt = label ? ".LBT" : ".FRT";
  std::string folder = modifiedFolder();
  std::string standard = found(base + ext);
  std::string modified = inFolder(folder, base + ext);
  std::string work, workMemo;
  if (!lenorig) {
    try {
      xb::os::makeDir(folder);
    } catch (const xb::Error&) {
    }
    try {
      work = xb::os::resolve(xb::os::addBs(folder) + base + "X.FRX");
      workMemo = xb::os::resolve(xb::os::addBs(folder) + base + "X.FRT");
      // `cimodif` continues from the user's earlier copy; without it, or without such a copy, the
      // work starts again from the standard report.
      std::string from = cimodif && !modified.empty() ? modified : standard;
      if (!from.empty()) {
        xb::os::copyFiles(from, work);
        xb::os::copyFiles(memoOf(from), workMemo);
      }
    } catch (const xb::Error&) {
    }
  } else {
    work = standard;
  }
  auto& hk = otlacHooks();
  if (exists(work)) {
    if (hk.designer) hk.designer(work);
    if (!lenorig) {
      bool keep = true;
      // The question appears only when a modified copy would be overwritten. Its default button is
      // No, so a stray Enter keeps the old copy.
      if (!modified.empty())
        keep = xb::messageBox("Súbor s upravenou výstupnou zostavou existuje. Prepísať ho ?",
                              xb::mb::YesNo | xb::mb::IconQuestion | xb::mb::DefaultSecond,
                              "Upozornenie") == xb::mb::AnswerYes;
      if (keep) {
        try {
          if (!modified.empty()) {
            std::string m = memoOf(modified);
            // The old table goes first (to the trash, else away: the user
            // asked to overwrite it), so no table is ever left beside a
            // memo file that is not its own.
            if (!moveToTrash(modified)) xb::os::deleteFiles(modified);
            if (exists(m) && !moveToTrash(m)) xb::os::deleteFiles(m);
          }
          std::string target = xb::os::resolve(xb::os::addBs(folder) + base + ext);
          std::string targetMemo = xb::os::resolve(xb::os::addBs(folder) + base + memoExt);
          // Memo first: a crash in between leaves only a memo file, and the
          // standard report prints.
          if (std::rename(workMemo.c_str(), targetMemo.c_str()) == 0) std::rename(work.c_str(), target.c_str());
        } catch (const xb::Error&) {
        }
      }
      // After a successful swap the scratch names no longer exist and nothing happens here. After
      // a No or a failed rename this removes the leftovers.
      for (const std::string& f : {work, workMemo}) {
        try {
          if (exists(f)) xb::os::deleteFiles(f);
        } catch (const xb::Error&) {
        }
      }
    }
  } else {
    missingFile(base + ext);
  }
  closeCursor(ctlalias);
}

// Drops the user's modified copy. Nothing is copied back: with that file gone, overmodif no longer
// reports it and the lookup goes on to the search path.
void otlac::modizrus() {
  aktivujreport({}, {}, true);
  if (creport.empty()) return;
  bool label = xb::upper(creporttype) == "L";
  std::string folder = modifiedFolder();
  std::string full;
  // The absolute path is only for the message; if it cannot be resolved, the folder is shown as
  // configured.
  try {
    full = xb::os::resolve(folder);
  } catch (const xb::Error&) {
    full = folder;
  }
  std::string text = std::string("Nastavením na originál bude upravená zostava nenávratne zrušená !") + "\r" +
                     "V prípade, že chcete upravené zostavy zachovať, doporučujeme zazálohovať" + "\r" + "adresár " +
                     full + "." + "\r\r" + "Skutočne zrušiť upravenú zostavu ?";
  if (xb::messageBox(text, xb::mb::YesNo | xb::mb::IconExclamation | xb::mb::DefaultSecond,
                     "Zrušenie upravenej zostavy") != xb::mb::AnswerYes)
    return;
  std::string modified = inFolder(folder, xb::upper(creport) + (label ? ".LBX" : ".FRX"));
  if (modified.empty()) return;
  std::string memo = memoOf(modified);
  moveToTrash(modified);
  if (exists(memo)) moveToTrash(memo);
}

void otlac::printerzap(int mode) {
  // The lookup must have set cskreport before this; with an empty path nothing is changed.
  if (cskreport.empty()) return;
  xb::SelectGuard keep;
  rep::pageSetup(located(cskreport), mode, std::string("pd_ok"));
}

// Applies page setup mode 2 yet keeps the report's own orientation. The orientation line is read
// before the setup, which may replace it, and is put back after. If the report had ORIENTATION=1
// and the setup leaves ORIENTATION=0, that line is changed back to 1.
void otlac::rewriteSettings(const std::string& fileName, bool translate) {
  if (fileName.empty()) return;
  std::string path = located(fileName);
  xb::SelectGuard keep;
  // Labels are translated only for a language other than Slovak and only while lpreklad is set,
  // which resolveFile clears for regional versions.
  if (translate && !slovak() && lpreklad) {
    auto& hk = otlacHooks();
    editDefinition(path, [&](rep::Definition& d) {
      for (auto& e : d.elements) {
        if (e.objtype != rep::objtype::Text || xb::alltrim(e.expr).empty()) continue;
        std::string t = unquoted(e.expr);
        std::string tr = xb::alltrim(hk.ln ? hk.ln(t) : t);
        e.expr = "\"" + tr + "\"";
      }
    });
  }
  std::string own;
  try {
    auto o = orientationLine(rep::read(path).header.expr);
    // a report without its own line keeps portrait
    own = o ? *o : "ORIENTATION=0";
  } catch (const xb::Error&) {
    return;
  }
  if (!rep::pageSetup(path, 2, std::string("pd_ok"))) return;
  try {
    rep::Definition d = rep::read(path);
    auto now = orientationLine(d.header.expr);
    // Without an orientation line after the setup there is nothing to replace, and the header
    // stays as the setup left it.
    if (now && *now != own) {
      std::string expr = xb::strtran(d.header.expr, *now, own);
      rep::writeHeaderSettings(path, expr, d.header.tag, d.header.tag2, "pd_ok");
    }
  } catch (const xb::Error&) {
  }
}

// Translation is requested only here, on the temporary copy; upravfrx passes false, so it leaves
// the labels of its report untranslated.
void otlac::upravfrxtmp() {
  if (ctmpreport.empty()) return;
  rewriteSettings(ctmpreport, true);
}

// Turns labels into fields that call ln when the report runs: the label "Spolu" becomes the
// expression ln("Spolu"). frxunln is the reverse step.
void otlac::frxln() {
  editDefinition(located(cskreport), [](rep::Definition& d) {
    for (auto& e : d.elements) {
      if (e.objtype != rep::objtype::Text) continue;
      std::string t = xb::alltrim(e.expr);
      // Expressions of at most one character stay plain labels.
      if (xb::len(t) <= 1) continue;
      e.objtype = rep::objtype::Field;
      // Text that already starts with ln( only changes type, so it is neither wrapped nor widened
      // twice.
      if (t.rfind("ln(", 0) != 0) {
        e.expr = "ln(" + xb::chrtran(t, "\r\n", "") + ")";
        e.width += 300;
      }
    }
  });
}

void otlac::frxunln() {
  editDefinition(located(cskreport), [](rep::Definition& d) {
    for (auto& e : d.elements) {
      if (e.objtype != rep::objtype::Field || e.expr.rfind("ln(", 0) != 0) continue;
      // Tested before the wrapper is cut off, since the next step overwrites the expression. Only
      // a quoted text goes back to a label and gives up the 300 of width; ln(nazov) becomes the
      // field nazov with its width unchanged.
      bool quoted = e.expr.rfind("ln(\"", 0) == 0;
      // Removes ln( and the closing bracket: ln("Spolu") has 11 characters, and 7 of them from
      // position 3 give "Spolu" with its quotes.
      e.expr = e.expr.size() > 4 ? e.expr.substr(3, e.expr.size() - 4) : std::string();
      if (quoted) {
        e.objtype = rep::objtype::Text;
        e.width -= 300;
      }
    }
  });
}

void otlac::frxtranslate(const std::string& path) {
  auto& hk = otlacHooks();
  editDefinition(located(path), [&](rep::Definition& d) {
    for (auto& e : d.elements) {
      if (e.objtype != rep::objtype::Text || xb::alltrim(e.expr).empty()) continue;
      std::string t = unquoted(e.expr);
      std::string tr = hk.ln ? hk.ln(t) : t;
      // Only a changed text is written back, so an untranslated label keeps its exact quotes and
      // spacing.
      if (tr != t) e.expr = "\"" + tr + "\"";
    }
  });
}

// Splits the stored margin into original and shift. The header's user field holds the original
// once a shift was saved: user 500 with hpos 700 gives norigoffset 500 and nposunoffset 200. A
// blank user field means hpos is still the original.
void otlac::hposzistiorig() {
  try {
    rep::Definition d = rep::read(located(cskreport));
    std::string user = xb::alltrim(d.header.user);
    if (user.empty()) {
      nposunoffset = 0;
      norigoffset = d.header.hpos;
    } else {
      norigoffset = xb::val(user);
      nposunoffset = d.header.hpos - norigoffset;
    }
    if (lpovposunvert) nposunvert = xb::val(xb::alltrim(d.header.supexpr));
  } catch (const xb::Error&) {
  }
}

void otlac::hposuprav() {
  editDefinition(located(cskreport), [&](rep::Definition& d) {
    // The original is saved only the first time, so shifts do not add up: from 500, a shift of 200
    // gives 700, and a later shift of 100 gives 600.
    if (xb::alltrim(d.header.user).empty()) d.header.user = xb::alltrim(xb::str(norigoffset, 20, 0));
    d.header.hpos = norigoffset + nposunoffset;
  });
}

void otlac::hposreset() {
  editDefinition(located(cskreport), [&](rep::Definition& d) {
    // Clearing the saved original makes the next hposzistiorig take the restored margin as
    // unshifted.
    d.header.user.clear();
    d.header.hpos = norigoffset;
  });
}

void otlac::vposuprav() {
  editDefinition(located(cskreport), [&](rep::Definition& d) {
    // supexpr records the shift already applied, so fields move only by the difference: with 300
    // stored and 500 wanted they move 200, and a repeated call moves them 0. A blank record counts
    // as 0.
    double shift = nposunvert - xb::val(xb::alltrim(d.header.supexpr));
    for (auto& e : d.elements)
      if (e.objtype == rep::objtype::Field) e.vpos += shift;
    d.header.supexpr = xb::padl(xb::alltrim(xb::str(nposunvert, 20, 0)), 8);
  });
}

}  // namespace trav
