/*
 * Creates the SQL database of a firm, or copies the running firm's database into an archive one,
 * and then aligns its structure. instalsql drives the run: it opens a connection of its own,
 * creates the database when needed, lets presundatasql copy the tables for an archive, runs the
 * alignment and writes the marker file. The steps share state through the o_instalaciafirmy
 * object: sqldatabaza must hold the target name before the copy starts, and sqlhndl changes
 * between the application's connection and the own one as the run proceeds. Refusals end in a
 * false result.
 */
#include "frame/instalsql.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "frame/definitions.h"
#include "frame/frm_uzav.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/sql_text.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/error.h"
#include "xbase/vars/memfile.h"
#include "xbase/vars/object.h"
#include "xbase/vars/vars.h"
#include "xbase/value/runtime.h"

namespace trav {

using xb::Value;

namespace {

// Null when `oapp` is missing, is not an object or is of another class, so callers test the
// pointer before using it.
std::shared_ptr<startapp> app() {
  xb::Variable* v = xb::vars().find("oapp");
  if (!v || v->value.kind() != xb::Kind::Object) return nullptr;
  return std::dynamic_pointer_cast<startapp>(v->value.obj());
}

// A handle below 1, or one without a connection, becomes a failed outcome instead of a crash, so
// callers need to test only `ok`.
xb::odbc::Outcome exec(double h, const std::string& sql, std::vector<xb::odbc::Param> params = {}) {
  xb::odbc::Connection* c = h >= 1 ? xb::odbc::connection(int(h)) : nullptr;
  return c ? c->execute(sql, params) : xb::odbc::Outcome::failure("connection handle is invalid", "08003");
}

// A failed query also gives false; instalsql then tries CREATE DATABASE, which the server refuses
// for a name already taken.
bool databaseExists(double h, const std::string& name) {
  xb::odbc::Outcome o = exec(h, "SELECT COUNT(*) AS pocet FROM sys.databases WHERE name = ?", {{"name", Value::character(name)}});
  return o.ok && !o.results.empty() && !o.results[0].rows.empty() && o.results[0].rows[0][0].isNumeric() &&
         o.results[0].rows[0][0].toDouble() > 0;
}

// The host form's result, when the object lives on the active form.
void failForm(o_instalaciafirmy&) {
  auto form = xb::forms().active();
  if (form && form->hasProperty("retval")) {
    // A form that refuses the value must not break the failure path, so the error is dropped.
    try {
      form->set("retval", Value::logical(false));
    } catch (const xb::Error&) {
    }
  }
}

// Settings the structure check reads, when nobody declared them.
void workingSettings() {
  // Declares a variable only when none of that name exists, so values set earlier by the
  // application are kept.
  auto ensure = [](const char* name, Value v) {
    if (!xb::vars().find(name)) xb::vars().declarePublic(name).value = std::move(v);
  };
  ensure("e_stylxp", Value::logical(false));
  ensure("e_stylqv", Value::logical(true));
  ensure("e_jazyk", Value::character("SK"));
  ensure("text_popis", Value::character(""));
}

bool progressWindowOpen() {
  xb::Variable* v = xb::vars().find("otep");
  return v && v->value.kind() == xb::Kind::Object && v->value.obj();
}

// The progress of the structure check: a window left open, the host form when
// it shows progress itself, or a window of our own. True when we opened it.
bool openProgress(const std::string& name) {
  // Runs before the early returns, because the structure check needs these settings whichever
  // window shows the progress.
  workingSettings();
  if (progressWindowOpen()) return false;
  auto form = xb::forms().active();
  if (form && form->hasProperty("nteplomer", 'N')) return false;
  // A registered `frm_tepl` takes precedence; the built-in state object is used when the class is
  // unknown or gives no object.
  std::shared_ptr<xb::Object> w = xb::classRegistered("frm_tepl") ? xb::createObject("frm_tepl") : nullptr;
  if (!w) w = std::make_shared<frm_tepl_stav>();
  w->set("caption", Value::character("Kontrola štruktúr SQL (" + name + ")"));
  w->set("visible", Value::logical(true));
  xb::vars().declarePublic("otep").value = Value::object(w);
  // the window gets a moment to show; a fixed test clock does not wait
  if (xb::rt().clock.isSystem()) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return true;
}

// Releases `otep` whoever opened it, so a caller that must spare a foreign window checks the
// result of openProgress first.
void closeProgress() {
  if (progressWindowOpen()) xb::vars().release("otep");
}

// The installation marker of the SQL definitions (their size and date) in
// the working folder; without the definition application nothing is written.
void writeSqlMarker() {
  const std::string app = xb::os::resolve(o_instalaciafirmy::programFolder() + "qvtabsql.app");
  auto entries = xb::os::adir(app);
  if (entries.empty()) return;
  std::vector<xb::MemEntry> mem = {{"qvtabsize", Value::number(double(entries[0].size)), nullptr},
                                   {"qvtabdate", Value::date(entries[0].date), nullptr}};
  // The temporary file lies in the same folder as the target, so the rename swaps in a complete
  // file and a failed write leaves the old marker in place.
  const std::string target = xb::os::resolve(xb::os::addBs(xb::os::defaultFolder()) + "qvtabid.mem");
  const std::string tmp = target + ".tmp";
  std::error_code ec;
  try {
    const std::string bytes = xb::encodeMem(mem);
    bool ok = false;
    if (FILE* f = std::fopen(tmp.c_str(), "wb")) {
      ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
      // fclose stands first in the condition so that the file is closed even after a short write;
      // an error while flushing also counts as failure.
      ok = std::fclose(f) == 0 && ok;
    }
    if (ok) std::filesystem::rename(tmp, target, ec);
    if (!ok || ec) {
      std::filesystem::remove(tmp, ec);
      xb::messageBox("Nedá sa zapísať " + target, 16, "Inštalácia");
    }
  } catch (const xb::Error& e) {
    std::filesystem::remove(tmp, ec);
    xb::messageBox(e.text(), 16, "Inštalácia");
  }
}

// "C:\FIRMY\ABC\" gives "ABC", while "C:\" gives an empty text, for which instalsql falls back to
// the application's own database name.
std::string lastComponent(std::string path) {
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  size_t at = path.find_last_of("\\/:");
  return xb::alltrim(at == std::string::npos ? path : path.substr(at + 1));
}

}  // namespace

// Picks the tables to copy. With letters in `cktoreapl`, a table needs at least one of them in
// `trieda`, must not be marked `noarchiv`, and is dropped for `druct` P when `druc` is J. Without
// letters only the kind decides: J drops the P tables, any other value drops the J tables. For
// example, letters "UM" accept a `trieda` of "FM" through the M.
std::vector<std::string> archiveTables(const std::vector<DatazalRow>& datazal, const std::string& cktoreapl,
                                       const std::string& druc) {
  std::vector<std::string> out;
  const std::string letters = xb::alltrim(cktoreapl);
  const bool single = xb::upper(xb::alltrim(druc)) == "J";
  for (const auto& r : datazal) {
    const std::string druct = xb::upper(xb::alltrim(r.druct));
    if (!letters.empty()) {
      bool hit = false;
      for (char ch : letters) hit = hit || r.trieda.find(ch) != std::string::npos;
      if (!hit || r.noarchiv || (single && druct == "P")) continue;
    } else if (single ? druct == "P" : druct == "J") {
      continue;
    }
    out.push_back(xb::alltrim(r.alias));
  }
  return out;
}

// Copies the chosen tables from the database named by `caktfirma` into `sqldatabaza` over
// `sqlhndl`, so the target must exist and the handle be set beforehand. It stops at the first
// table that fails; tables copied until then stay in the target.
bool presundatasql(o_instalaciafirmy& o) {
  auto a = app();
  const std::string firm = a ? xb::alltrim(a->caktfirma) : std::string();
  // Source and target are compared without regard to case, since the copy must not run from a
  // database into itself.
  if (xb::upper(xb::alltrim(o.sqldatabaza)) == xb::upper(firm)) {
    xb::messageBox("Chyba číslo 1185", xb::mb::IconStop);
    return false;
  }
  std::vector<DatazalRow> rows;
  bool have = false;
  try {
    if (!xb::session().cursor("datazal")) qvtabsql("DATAZAL");
    if (xb::Cursor* c = xb::session().cursor("datazal")) {
      const auto& f = c->fields();
      auto idx = [&](const char* n) {
        for (size_t i = 0; i < f.size(); ++i)
          if (xb::lower(f[i].name) == n) return int(i);
        return -1;
      };
      int ia = idx("alias"), it = idx("trieda"), id = idx("druct"), in = idx("noarchiv");
      // `noarchiv` is required only when letters are given, because archiveTables reads it only in
      // that case.
      if (ia >= 0 && it >= 0 && id >= 0 && (in >= 0 || xb::alltrim(o.cktoreapl).empty())) {
        have = true;
        // Record numbers start at 1; deleted or unloadable rows are passed over.
        for (uint32_t r = 1; r <= c->storedCount(); ++r) {
          if (!c->loadRecord(r) || c->recordDeleted()) continue;
          rows.push_back({c->fieldValue(ia).str(), c->fieldValue(it).str(), c->fieldValue(id).str(),
                          in >= 0 && c->fieldValue(in).kind() == xb::Kind::Logical && c->fieldValue(in).asBool()});
        }
      }
    }
  } catch (const xb::Error&) {
    // Rows read before the error are not used: the list stays empty and the archive is refused
    // below, rather than made from part of the tables.
    have = false;
  }
  // the kind of bookkeeping is a setting, not a property of oapp
  const std::string druc = xb::setting<std::string>("druc", "P");
  std::vector<std::string> list = have ? archiveTables(rows, o.cktoreapl, druc) : std::vector<std::string>{};
  if (list.empty()) {
    xb::messageBox("Problém s vytvorením archívneho zoznamu, uzávierka sa neuskutoční...", xb::mb::IconStop, "Kontrola");
    return false;
  }
  std::shared_ptr<xb::Object> proc;
  try {
    proc = xb::createObject("sql_prikaz_proc");
    proc->set("sqlhndl", Value::number(o.sqlhndl));
  } catch (const xb::Error&) {
    return false;
  }
  double done = 0.01;
  installProgress(double(list.size()), done, {});
  for (const auto& alias : list) {
    // The count rises before the copy, so with three tables the steps shown are 1.01, 2.01 and
    // 3.01.
    done += 1;
    const std::string text = "Prevod údajov - " + xb::lower(alias);
    installProgress(-1, done, text);
    xb::waitWindow(text, {.nowait = true});
    Value ok;
    try {
      ok = proc->call("sql_tvorinsert", {Value::character(firm + ".dbo." + alias),
                                         Value::character(xb::alltrim(o.sqldatabaza) + ".dbo." + alias)});
    } catch (const xb::Error&) {
      return false;
    }
    // Anything but a logical true counts as a failed copy.
    if (!(ok.kind() == xb::Kind::Logical && ok.asBool())) return false;
  }
  try {
    xb::session().closeTables();  // the list and every other table
  } catch (const xb::Error&) {
    // changes another table could not save were the caller's; the copy is done
  }
  return true;
}

// Both options count by presence as well as value: a given `ciarchiv`, even false, selects the
// archive run, and the folder is made only when `citemp` is absent. With `citemp` true the
// creation step is skipped, so the database must already exist for USE to succeed.
bool instalsql(o_instalaciafirmy& o, const std::string& adrfirmy, std::optional<bool> citemp, std::optional<bool> ciarchiv) {
  auto a = app();
  if (!citemp) {
    try {
      if (!adrfirmy.empty()) xb::os::makeDir(adrfirmy);
    } catch (const xb::Error&) {
    }
  }
  o.sqldatabaza = lastComponent(adrfirmy);
  if (o.sqldatabaza.empty() && a) o.sqldatabaza = xb::alltrim(a->sqldatabaza);
  const bool archive = ciarchiv.has_value();
  const std::string name = o.sqldatabaza;
  if (!a || xb::alltrim(a->sqlserver).empty()) {
    xb::messageBox("ERROR - nesprávny názov serveru ...");
    failForm(o);
    return false;
  }
  SqlBackend* be = sqlBackend();
  double own = be ? be->connect("", a->sqlserver, a->sqluser, a->sqlpassword, a->sqlwinaut) : 0;
  if (own < 1) {
    o.text_chyby = "ERROR - pripojenie na server bolo neúspešné ... ";
    failForm(o);
    return false;
  }
  bool ownProgress = false;
  // Common exit for failures once connected. It captures `ownProgress` by reference, so a window
  // opened later is closed too, and an archive run gets the application's handle back.
  auto fail = [&](const std::string& message, int type = 0) {
    if (!message.empty()) xb::messageBox(message, type);
    if (ownProgress) closeProgress();
    xb::odbc::disconnect(int(own));
    if (archive && a) o.sqlhndl = a->sqlhndl;
    failForm(o);
    return false;
  };
  std::string ident;
  try {
    // An identifier cannot be passed as a statement parameter, so the name is bracketed for CREATE
    // DATABASE and USE; a name that bracket rejects ends the run here.
    ident = xb::odbc::bracket(name);
  } catch (const xb::Error&) {
    return fail("Databázu na SQL serveri (" + name + ") sa nepodarilo vytvoriť...");
  }
  o.sqlhndl = own;
  if (!citemp.value_or(false)) {
    if (databaseExists(own, name)) {
      if (!archive) return fail("Databáza firmy už existuje (" + name + ")...");
      // An unattended run answers No, so an existing archive is left alone; Yes continues into the
      // existing database.
      int answer = xb::unattended()
                       ? xb::mb::AnswerNo
                       : xb::messageBox("Archívna databáza už existuje (" + name + ")...\rChcete pokračovať v archivácii ?",
                                        xb::mb::YesNo + xb::mb::IconStop + xb::mb::DefaultSecond, "Kontrola archívu");
      if (answer != xb::mb::AnswerYes) return fail("");
    } else if (!exec(own, "CREATE DATABASE " + ident).ok) {
      return fail("Databázu na SQL serveri (" + name + ") sa nepodarilo vytvoriť...");
    }
  }
  if (archive) {
    o.sqlhndl_arc = own;
    // The copy runs on the application's connection. Afterwards the handle returns to the own
    // connection, so that the USE below does not switch the application's connection to the
    // archive database.
    o.sqlhndl = a->sqlhndl;
    closeProgress();
    if (!presundatasql(o)) return fail("");
    o.lkonstruarc = true;
    o.sqlhndl = o.sqlhndl_arc;
  }
  ownProgress = openProgress(name);
  if (!exec(o.sqlhndl, "USE " + ident).ok) return fail("neviem sa prepnut na databazu - " + name + "...");
  try {
    auto proc = xb::createObject("sql_prikaz_proc");
    proc->set("sqlhndl", Value::number(o.sqlhndl));
    // The letters limit the alignment in every archive run, as `lkonstruarc` was set above;
    // otherwise only when that flag came in set and the target is not the current firm.
    if (o.lkonstruarc && (archive || xb::alltrim(a->caktfirma) != xb::alltrim(name)))
      proc->call("skontroluj_mdf", {Value::character(o.cktoreapl)});
    else
      proc->call("skontroluj_mdf");
  } catch (const xb::Error&) {
    // the alignment's result does not stop the installation
  }
  writeSqlMarker();
  if (!archive) {
    xb::odbc::disconnect(int(own));
    o.sqlhndl_arc = 0;
    o.sqlhndl = 0;
    if (ownProgress) closeProgress();
  } else {
    // The application's handle is put back before the own connection closes, so the object is not
    // left holding a closed one in `sqlhndl`.
    o.sqlhndl = a->sqlhndl;
    xb::odbc::disconnect(int(own));
  }
  return true;
}

}  // namespace trav
