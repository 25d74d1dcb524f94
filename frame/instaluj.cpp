// Firm installation and upgrade: building the structure, measuring the firm's
// key widths, widening the new tables, the default document types and the
// installation marker; the DOS attributes of files.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "frame/definition_file.h"
#include "frame/definitions.h"
#include "frame/instalaciafirmy.h"
#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/dbc/database.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/memfile.h"
#include "xbase/vars/object.h"
#include "xbase/vars/vars.h"

namespace fs = std::filesystem;

namespace trav {

using xb::Value;

namespace {

using xb::lower;
using xb::upper;
// Case-sensitive: the callers below pass letters already put through upper().
bool has(const std::string& letters, char c) { return letters.find(c) != std::string::npos; }

std::string in(const std::string& folder, const std::string& name) {
  return xb::os::resolve(xb::os::addBs(folder) + name);
}
// The error_code form makes an unreadable or missing path answer false instead of throwing; isDir
// works the same way.
bool isFile(const std::string& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}
bool isDir(const std::string& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}
// A column the table lacks, or one that holds no text, reads as an empty string, so the callers
// need no check of the table's structure. The text comes back untrimmed.
std::string fieldText(xb::Cursor& c, const char* name) {
  int i = c.fieldIndex(name);
  if (i < 0) return {};
  Value v = c.get(i);
  return v.isText() ? v.str() : std::string();
}

// The stand-ins of the index object and the template application.
class index_standin : public xb::Object {
 public:
  XB_OBJECT_CLASS();
};

}  // namespace

XB_DEFINE_CLASS(index_standin, xb::Object, b) { (void)b; }

// The type Calls is local to this function, so the list has an extension slot of its own in the
// runtime.
std::vector<std::string>& installStandInCalls() {
  struct Calls {
    std::vector<std::string> list;
  };
  return xb::rt().ext<Calls>().list;
}

// A name already registered is left alone, so the real class or routine wins when it was
// registered earlier, and calling this again changes nothing.
void registerInstallationStandIns() {
  if (!xb::classRegistered("index"))
    xb::registerClass("index", [] {
      installStandInCalls().push_back("index");
      return std::static_pointer_cast<xb::Object>(std::make_shared<index_standin>());
    });
  if (!xb::routineRegistered("predlohy"))
    xb::registerRoutine("predlohy", [](std::vector<Value>&) {
      installStandInCalls().push_back("predlohy " + xb::os::defaultFolder());
      return Value::logical(true);
    });
}

// A negative `total` leaves the form's total as it is; the database loop passes -1 to move just
// the counter and the text. Without an active form that has the three properties with the right
// types nothing happens.
void installProgress(double total, double done, const std::string& text) {
  auto form = xb::forms().active();
  if (!form || !form->hasProperty("nteplomercelkom", 'N') || !form->hasProperty("nteplomer", 'N') ||
      !form->hasProperty("cpopis", 'C'))
    return;
  try {
    if (total >= 0) form->set("nteplomercelkom", Value::number(total));
    form->set("nteplomer", Value::number(done));
    form->set("cpopis", Value::character(text));
  } catch (const xb::Error&) {
    // A progress display never stops an installation.
  }
}

// ------------------------------------------------------------------ attributes

std::string o_instalaciafirmy::getattrib(const std::string& cfilename) {
  // A missing file and a failed query both come back as an empty string, just as a file without
  // any of the tested attributes does. The letters follow the fixed order R, H, S, A.
  std::optional<xb::os::Attributes> a;
  try {
    a = xb::os::attributes(cfilename);
  } catch (const xb::Error&) {
    return {};
  }
  if (!a) return {};
  std::string r;
  if (a->readOnly) r += 'R';
  if (a->hidden) r += 'H';
  if (a->system) r += 'S';
  if (a->archive) r += 'A';
  if (a->bits() == 128) r += "N\r";
  return r;  // no file here is temporary ("T")
}

bool o_instalaciafirmy::setattrib(const std::string& cfilename, const std::string& cattrib) {
  try {
    return xb::os::setAttributes(cfilename, xb::os::Attributes::fromLetters(cattrib));
  } catch (const xb::Error&) {
    return false;
  }
}

// Releases the public index object that `instaluj` declares in step 6; the check covers an object
// whose installation ended before that step.
void o_instalaciafirmy::Destroy() {
  auto& v = xb::vars();
  if (v.exists("oind")) v.release("oind");
}

// ---------------------------------------------------------------- installation

namespace {

struct AppRow {
  std::string letter, dbc, aplikacia, prg, krt;
};

// Copies the catalogue rows into memory first, because running a definition may close `e_zozapl`
// while the list is still being worked through. An unopened catalogue gives an empty list, so no
// database is built.
std::vector<AppRow> applicationRows(bool ljedno) {
  std::vector<AppRow> rows;
  auto* c = xb::session().cursor("e_zozapl");
  if (!c) return rows;
  c->goTop();
  while (!c->eof()) {
    AppRow r;
    r.letter = xb::alltrim(fieldText(*c, "oznacenie"));
    r.dbc = xb::alltrim(fieldText(*c, "dbc"));
    r.aplikacia = xb::alltrim(fieldText(*c, "aplikacia"));
    // With `ljedno` the UCET application takes its program and companion from the columns ending
    // in "j"; the other applications use the common columns in both cases.
    bool single = ljedno && upper(r.aplikacia) == "UCET";
    r.prg = fieldText(*c, single ? "dbcprgj" : "dbcprg");
    r.krt = fieldText(*c, single ? "dbckrtj" : "dbckrt");
    rows.push_back(r);
    c->skip(1);
  }
  return rows;
}

bool writeWhole(const std::string& path, const std::string& bytes) {
  // The bytes go to a temporary file beside the target and are renamed over it, so an interrupted
  // write does not leave a half-written target.
  std::string tmp = path + ".tmp";
  {
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands before `ok` in the condition so that the file is closed even after a short
    // write, and an error that shows up while the buffers are flushed counts too.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
      std::remove(tmp.c_str());
      return false;
    }
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) fs::remove(tmp, ec);
  return !ec;
}

// Tells the form that started the installation how it ended. Without such a form, or when it
// refuses the value, nothing happens.
void setHostResult(bool v) {
  auto form = xb::forms().active();
  if (form && form->hasProperty("retval")) {
    try {
      form->set("retval", Value::logical(v));
    } catch (const xb::Error&) {
    }
  }
}

// Removes plain files and symbolic links; for a link the link itself goes, not what it points to.
// Subfolders stay.
void emptyFolder(const std::string& folder) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.is_regular_file(ec) || e.is_symlink(ec)) fs::remove(e.path(), ec);
}

}  // namespace

// The mode decides where the structure is built. A new firm is built directly in its own folder.
// An upgrade or check is built in a temporary folder, widened to the firm's measured widths and
// handed to `presundata`. An archive is built in `adrfirmy` from the firm in the current default
// folder. So a call with `archive` false on an existing folder becomes an upgrade even when
// `citemp` is false.
bool o_instalaciafirmy::instaluj(const std::string& adrfirmy, bool citemp, bool archive) {
  try {
    // 1. Modes and folders.
    if (archive) {
      // The firm to archive is the default folder, so it has to be noted here, before step 5 moves
      // the default folder to the building folder.
      larchiv = true;
      cadrfirmy = xb::os::defaultFolder();
      cadrtemp = adrfirmy;
      lupgrade = true;
    } else {
      // With `lkonstruarc` set, the letters already in `cktoreapl` are kept; otherwise they come
      // from the setting.
      if (!lkonstruarc) cktoreapl = xb::alltrim(xb::setting<std::string>("e_regcis", ""));
      cadrfirmy = adrfirmy;
      cadrtemp = programFolder() + (ljedno ? "insttempj" : "insttempp");
    }
    // 2. and 3. The folder itself; an existing archive is overwritten only on Yes.
    std::string target;
    // A path that cannot be resolved is tested as given, so the decision below still has something
    // to work with.
    try {
      target = xb::os::resolve(adrfirmy);
    } catch (const xb::Error&) {
      target = adrfirmy;
    }
    // Remembered before the folder is made, because afterwards a new firm could no longer be told
    // from an existing one.
    bool existed = isDir(target);
    if (existed && larchiv) {
      int answer = xb::messageBox(
          "Archívny adresár už existuje !!!\rAk budete pokračovať, všetky informácie v archívnom adresári budú "
          "stratené.\r\rSkutočne chcete pokračovať vo vykonaní uzávierky ?",
          4 + 16 + 256, "Kontrola archívu");
      // No folder or file has been touched up to this point, so any answer other than 6 leaves the
      // disk as it was.
      if (answer != 6) {
        setHostResult(false);
        return false;
      }
    }
    if (!existed) {
      try {
        xb::os::makeDir(adrfirmy);
      } catch (const xb::Error&) {
        // step 5 tells when the folder cannot be used
      }
    }
    // Forces the temporary building folder, so a firm that already has data is not built over in
    // place.
    if (existed || citemp) lupgrade = true;

    // 4. The building folder.
    std::string building;
    // Three cases: the archive folder itself, the temporary folder for an upgrade, the firm's
    // folder for a new firm.
    if (larchiv) {
      building = cadrtemp;
    } else if (lupgrade) {
      cadrtemp = upper(cadrtemp);
      building = cadrtemp;
    } else {
      cadrfirmy = upper(cadrfirmy);
      building = cadrfirmy;
    }
    std::string buildPath;
    try {
      buildPath = xb::os::resolve(building);
      // Files left in the temporary folder by an earlier run must go, since step 9 skips a
      // database whose container file already exists and would carry on with the old structure.
      // Errors are swallowed here and show up in step 5.
      if (!isDir(buildPath)) xb::os::makeDir(buildPath);
      else if (lupgrade && !larchiv) emptyFolder(buildPath);
    } catch (const xb::Error&) {
    }
    // 5. Enter it.
    bool entered = !buildPath.empty() && isDir(buildPath) && ::access(buildPath.c_str(), R_OK | W_OK | X_OK) == 0;
    if (entered) {
      xb::os::setDefaultFolder(buildPath);
      // The default folder is read back and compared without regard to case, with and without the
      // closing separator, so a different spelling of the same folder is not taken for a failure.
      entered = lower(xb::os::defaultFolder()) == lower(buildPath) ||
                lower(xb::os::addBs(xb::os::defaultFolder())) == lower(xb::os::addBs(buildPath));
    }
    if (!entered) {
      xb::messageBox("Adresare nie su nastavene spravne", 16);
      return false;
    }
    // Keeps the resolved path, since the default folder has just changed and a relative one would
    // now point elsewhere.
    if (larchiv || lupgrade) cadrtemp = buildPath;
    else cadrfirmy = buildPath;

    // 6. The application list and the index object.
    if (!xb::session().used("e_zozapl")) qvtabini("E_ZOZAPL");
    // Must come before the next line, which creates the "index" object and needs that class
    // registered.
    registerInstallationStandIns();
    // A public variable lets the definition programs reach the object by name; `Destroy` releases
    // it.
    xb::vars().declarePublic("oind").value = Value::object(xb::createObject("index"));

    // 7. Letters.
    std::string letters = upper(cktoreapl);
    // For an archive or with `lkonstruarc` the letters are taken as they stand, without the
    // additions below.
    bool byList = larchiv || lkonstruarc;
    if (!byList) {
      // Example: "P" becomes "PUSOV", then the U in it adds J, giving "PUSOVJ"; V is already
      // there. "S" alone becomes "SJV", because the first rule is not tried again after the second
      // has added V.
      if (has(letters, 'P') || has(letters, 'T') || has(letters, 'V')) letters += "USOV";
      if (has(letters, 'U') || has(letters, 'S')) {
        if (!has(letters, 'J')) letters += 'J';
        if (!has(letters, 'V')) letters += 'V';
      }
    }
    // The test for an empty letter is needed because find() reports an empty string as found at
    // position 0, which would select every row with a blank letter.
    auto among = [&](const std::string& l) { return !l.empty() && letters.find(upper(l)) != std::string::npos; };
    // Outside the literal list, K is left out even when asked for, O comes along with S, and U is
    // installed whatever the letters are.
    auto installed = [&](const std::string& l) {
      if (byList) return among(l);
      if (upper(l) == "K" && !larchiv) return false;
      return among(l) || (upper(l) == "O" && has(letters, 'S')) || upper(l) == "U";
    };

    // 8. and 9. The databases.
    auto rows = applicationRows(ljedno);
    double total = 0, done = 0;
    for (const auto& r : rows)
      if (among(r.letter) && !(upper(r.letter) == "K" && !larchiv && !byList)) ++total;
    installProgress(total, done, {});
    std::set<std::string> created;
    for (const auto& r : rows) {
      if (!installed(r.letter)) continue;
      // Several applications may share one database. The lower-case stem is the key, so the
      // database is built for the first usable row and later rows with the same stem are passed
      // over.
      std::string name = lower(xb::os::justStem(r.dbc));
      if (created.count(name)) continue;
      // The name comes from a table and is joined to the building folder, so one that is not a
      // plain file name is refused with a message and the loop goes on with the next row.
      if (!plainFileName(r.dbc) || name.empty()) {
        xb::messageBox("Neplatný názov databázy: " + r.dbc, 16, "Inštalácia");
        continue;
      }
      std::string dbcPath = in(buildPath, xb::os::forceExt(r.dbc, "dbc"));
      // Counted before the checks below, so a database that turns out to need no building moves
      // the progress too.
      ++done;
      installProgress(-1, done, "Tvorba databáz - " + lower(dbcPath));
      // The name is not added to `created` here, so a later row for the same database can still
      // bring the program that this row lacks.
      if (isFile(dbcPath) || xb::alltrim(r.prg).empty()) continue;
      std::string routine = in(buildPath, definitionFileName(name));
      std::string companion = in(buildPath, companionFileName(name));
      std::error_code ec;
      // The companion is written just for rows that have one; removing it first keeps a definition
      // without a companion from meeting a stale file.
      fs::remove(companion, ec);
      if (!writeWhole(routine, r.prg) || (!xb::alltrim(r.krt).empty() && !writeWhole(companion, r.krt))) {
        xb::messageBox("Nedá sa zapísať " + routine, 16, "Inštalácia");
        continue;
      }
      std::string why;
      if (!runDefinition(routine, {}, &why)) xb::messageBox("Tvorba databázy " + name + ": " + why, 16, "Inštalácia");
      // Marked even after a failed definition: its message has been shown, and another row of the
      // same database does not run it a second time.
      created.insert(name);
      // The definition may have closed the catalogue; it is opened again for the programs that
      // follow, although `rows` no longer needs it.
      if (!xb::session().used("e_zozapl")) qvtabini("E_ZOZAPL");
    }

    // 10. Close the databases; a new firm gets its templates.
    xb::dbc::databases().closeAll();
    // The widening step opens tables exclusively, which would fail on a table still open in this
    // session.
    xb::session().closeTables();
    // Runs while the default folder is still the new firm's folder. A failure is shown and the
    // installation goes on.
    if (!lupgrade) {
      try {
        xb::callRoutine("predlohy");
      } catch (const xb::Error& e) {
        xb::messageBox(e.text(), 16, "Inštalácia");
      }
    }
    // 11. Standard widths.
    npocmieststr = 3;
    // The standard widths are set before measuring, since `measureWidths` overwrites a value just
    // when the firm's table gives an accepted one.
    npocmiestpart = 4;
    npocmiestkluc = 10;
    npocmiestzak = 10;
    npocmiestucet = 6;
    // 12. Widths of the firm.
    if (lupgrade) {
      // The order matters: the first call reads the old tables in `cadrfirmy`, the second alters
      // the new ones in `cadrtemp` by what was found.
      measureWidths();
      widenTables();
    }
    // 13. Document types of a new firm.
    if (!lupgrade) insertDocumentTypes();
    // 14. The data.
    bool moved = true;
    // When the data could not be moved, the marker is not written and the result is false.
    if (lupgrade) moved = presundata();
    // 15. The marker.
    if (moved) writeMarker();
    // Just a new firm returns to the program folder here. This comes after `writeMarker`, which
    // for an upgrade uses the default folder as its target.
    if (!lupgrade) xb::os::setDefaultFolder(programFolder());
    return moved;
  } catch (const xb::Error& e) {
    xb::messageBox(e.text(), 16, "Inštalácia");
    return false;
  }
}

// ------------------------------------------------------------------ measuring

namespace {

// A table of the firm opened for reading its layout. A table whose
// container is gone cannot be used by the engine either, so it counts as
// not opened until it is freed from the container.
std::unique_ptr<xb::dbf::Table> openForMeasure(const std::string& path) {
  xb::dbf::Outcome out;
  auto t = xb::dbf::Table::tryOpen(path, xb::dbf::OpenMode::Shared, out);
  if (!t) return nullptr;
  // An empty backlink means a free table, which needs no container. Otherwise the container has to
  // be found and exist on disk.
  if (!t->header().backlink.empty()) {
    std::string dbc;
    try {
      dbc = xb::dbc::containerOf(path);
    } catch (const xb::Error&) {
    }
    if (dbc.empty() || !isFile(dbc)) return nullptr;
  }
  return t;
}

// With `retry` a table that cannot be opened is freed from its container and tried once more. This
// changes the firm's own table file, so callers ask for it just where the width is needed that
// much. A null result means no measurement.
std::unique_ptr<xb::dbf::Table> firmTable(const std::string& folder, const std::string& name, bool retry) {
  std::string path = in(folder, lower(name) + ".dbf");
  if (!isFile(path)) return nullptr;
  auto t = openForMeasure(path);
  if (t || !retry) return t;
  try {
    xb::dbc::freeTable(path);
  } catch (const xb::Error&) {
    return nullptr;
  }
  return openForMeasure(path);
}

// Returns -1 for a missing column, which `take` below rejects by its `w > 0` test.
int widthOf(xb::dbf::Table& t, const char* column) {
  int i = t.fieldIndex(column);
  return i < 0 ? -1 : t.fields()[size_t(i)].width;
}

}  // namespace

// The cost centre and partner accept any width that differs from the standard, narrower ones
// included; job, account and stock columns accept wider ones. Example: STREDISKO 5 wide sets
// `npocmieststr` to 5, while UCET 6 wide fails `w > 6` and leaves 6. A missing table or column
// leaves the property alone.
void o_instalaciafirmy::measureWidths() {
  auto take = [](double& prop, int w, auto accept) {
    if (w > 0 && accept(w)) prop = w;
  };
  if (auto t = firmTable(cadrfirmy, "STREDIS", true))
    take(npocmieststr, widthOf(*t, "STREDISKO"), [](int w) { return w != 3; });
  if (auto t = firmTable(cadrfirmy, "PARTNER", true))
    take(npocmiestpart, widthOf(*t, "PARTNER"), [](int w) { return w != 4; });
  if (auto t = firmTable(cadrfirmy, "ZAKAZKA", true))
    take(npocmiestzak, widthOf(*t, "ZAKAZKA"), [](int w) { return w > 10; });
  if (auto t = firmTable(cadrfirmy, "OSNOVA", true))
    take(npocmiestucet, widthOf(*t, "UCET"), [](int w) { return w > 6; });
  if (auto t = firmTable(cadrfirmy, "PDODFAKT", true)) {
    // A one-character name column leaves the property unchanged, as does a missing one.
    take(npm_en, widthOf(*t, "NAZOV_EN"), [](int w) { return w != 1; });
    take(npm_de, widthOf(*t, "NAZOV_DE"), [](int w) { return w != 1; });
    take(npm_it, widthOf(*t, "NAZOV_IT"), [](int w) { return w != 1; });
  }
  std::string letters = upper(cktoreapl);
  // The three stock widths are measured together, and just while `npocmiestskl` is still 6; a
  // width already set to something else keeps all three as they are.
  if (has(letters, 'S') && npocmiestskl == 6)
    if (auto t = firmTable(cadrfirmy, "DRUH_SKL", false)) {
      take(npocmiestskl, widthOf(*t, "SKL_CISLO"), [](int w) { return w > 6; });
      take(npocmiestkp, widthOf(*t, "KP"), [](int w) { return w > 8; });
      take(npocmiestobjcis, widthOf(*t, "OBJCIS"), [](int w) { return w > 20; });
    }
  if (has(letters, 'S'))
    if (auto t = firmTable(cadrfirmy, "SKL_POH", false))
      take(npocmiestkluc, widthOf(*t, "KLUC"), [](int w) { return w > 10; });
}

// ------------------------------------------------------------------ widening

namespace {

struct Change {
  xb::dbf::FieldDef def;
  bool add = false;  // a new column (passed over when present); else an existing one altered
  std::string caption;
};

// Collects the column changes per table first, so that a table is altered once with its whole list
// instead of once per column.
class WideningPlan {
 public:
  // Asks for a new width of an existing character column; when the table lacks the column, `apply`
  // passes over the request.
  void text(const std::string& table, const std::string& column, double width) {
    Change c;
    c.def = xb::dbf::field(upper(column), 'C', int(width));
    put(table, c);
  }
  void number(const std::string& table, const std::string& column, int width, int dec, std::string caption = {}) {
    Change c;
    c.def = xb::dbf::field(upper(column), 'N', width, dec);
    c.add = true;
    c.caption = std::move(caption);
    put(table, c);
  }
  void apply(const std::string& folder);

 private:
  // A second request for the same column replaces the first, so the last one wins. Table names are
  // compared in lower case, column names in upper case.
  void put(const std::string& table, const Change& c) {
    auto& list = tables_[lower(table)];
    for (auto& old : list)
      if (old.def.name == c.def.name) {
        old = c;
        return;
      }
    list.push_back(c);
  }
  std::map<std::string, std::vector<Change>> tables_;
};

// Works table by table: a table not in the folder is skipped, which lets `widenTables` name tables
// that a given firm does not have, and an error is logged without stopping the tables after it.
void WideningPlan::apply(const std::string& folder) {
  for (const auto& [table, changes] : tables_) {
    std::string path = in(folder, table + ".dbf");
    if (!isFile(path)) continue;
    try {
      std::vector<xb::dbf::FieldDef> fields;
      {
        // The inner block closes this exclusive open before `alterKeepingTags` works on the same
        // file.
        auto t = xb::dbf::Table::open(path, xb::dbf::OpenMode::Exclusive);
        fields = t->fields();
      }
      auto present = [&](const std::string& name) {
        return std::any_of(fields.begin(), fields.end(), [&](const auto& f) { return upper(f.name) == name; });
      };
      std::vector<const Change*> todo;
      // Two cases pass: a column to add that is absent, and one to alter that is present. Adding a
      // present column or altering an absent one is dropped.
      for (const auto& c : changes)
        if (present(c.def.name) != c.add) todo.push_back(&c);
      if (todo.empty()) continue;
      std::vector<xb::dbc::AlterSpec> ops;
      for (const Change* c : todo) {
        xb::dbc::AlterSpec op;
        op.kind = c->add ? xb::dbc::AlterSpec::Add : xb::dbc::AlterSpec::Alter;
        op.field.name = lower(c->def.name);
        op.field.type = c->def.type;
        op.field.width = c->def.width;
        op.field.decimals = c->def.decimals;
        op.field.caption = c->caption;
        op.column = lower(c->def.name);
        ops.push_back(op);
      }
      alterKeepingTags(path, ops);
    } catch (const xb::Error& e) {
      xb::logMessage("Rozšírenie " + table + ": " + e.text());
    }
  }
  xb::dbc::databases().closeAll();
}

}  // namespace

// Gathers the requests from the widths found by `measureWidths` and applies them in one go at the
// end. Tables read for their content (SKLADY, V_GARANT) come from the firm's folder, while the
// altered ones lie in the building folder. The letters are those in `cktoreapl`, not the list
// extended in step 7.
void o_instalaciafirmy::widenTables() {
  WideningPlan p;
  std::string letters = upper(cktoreapl);
  // 1. Stock.
  if (has(letters, 'S')) {
    if (npocmiestskl > 6)
      for (const char* c : {"pripoj", "pripoj2", "nahrada"}) p.text("druh_skl", c, npocmiestskl);
    if (npocmiestkp > 8) p.text("druh_skl", "kp", npocmiestkp);
    if (npocmiestobjcis > 20) p.text("druh_skl", "objcis", npocmiestobjcis);
    // Each usable warehouse code gets its own stock column in `druh_skl`: code "01" asks for
    // STAV01, numeric 10 wide with 3 decimals, captioned "Stav - 01".
    if (auto t = firmTable(cadrfirmy, "SKLADY", false)) {
      int col = t->fieldIndex("SKLAD");
      uint32_t n = col < 0 ? 0 : t->recordCount();
      for (uint32_t r = 1; r <= n; ++r) {
        Value v = t->get(r, col);
        std::string code = v.isText() ? xb::alltrim(v.str()) : std::string();
        if (code.empty() || upper(code) == "XXX" || upper(code) == "RRR") continue;
        // The code becomes part of a column name, so one with a separator, dot, colon or space
        // inside is passed over.
        if (code.find_first_of("/\\.: ") != std::string::npos) continue;
        p.number("druh_skl", "STAV" + code, 10, 3, "Stav - " + code);
      }
    }
    if (npocmiestkluc > 10)
      for (const char* t : {"skl_poh", "skl_pnc", "sklad"}) p.text(t, "kluc", npocmiestkluc);
    if (npocmiestobjcis > 20)
      for (const char* t : {"o_polozky", "o_polvyst"}) p.text(t, "objcis", npocmiestobjcis);
    if (npocmiestskl > 6) {
      for (const char* t : {"druh_skl", "sklad", "skl_poh", "skl_pnc", "s_obalps", "druh_skl_ceny", "druh_skl_nceny",
                            "druh_skl_texty", "o_polozky", "o_polvyst", "o_ponpol", "o_poljedno", "o_vykony",
                            "o_kalktext", "s_pohneuzak"})
        p.text(t, "skl_cislo", npocmiestskl);
      // In these two tables the column named `kluc` takes the stock number's width, not
      // `npocmiestkluc`.
      for (const char* t : {"druh_skl_pozn", "druh_skl_obr"}) p.text(t, "kluc", npocmiestskl);
      p.text("o_kalkul", "vyrobok", npocmiestskl);
      p.text("o_kalkul", "surovina", npocmiestskl);
    }
  }
  // 2. Service.
  if (has(letters, 'V')) {
    // Unlike the stock columns above, these are requested whatever the value of `npocmiestskl`, so
    // the standard width is applied as well.
    for (const char* c : {"sklcispr", "sklcisvy", "sklcisry"}) p.text("v_garant", c, npocmiestskl);
    for (const char* c : {"sklcispr", "sklcisvy"}) p.text("v_garkat", c, npocmiestskl);
    p.text("v_preprava", "skl_cislo", npocmiestskl);
    if (auto t = firmTable(cadrfirmy, "V_GARANT", false)) {
      int cid = t->fieldIndex("ID_GARANT"), cp = t->fieldIndex("PAUSALY"), cl = t->fieldIndex("LPRIDARY");
      // Without the id or the count column no row is read; a missing LPRIDARY just means no
      // express prices.
      uint32_t n = cid < 0 || cp < 0 ? 0 : t->recordCount();
      for (uint32_t r = 1; r <= n; ++r) {
        Value idv = t->get(r, cid);
        std::string id = idv.isText() ? xb::alltrim(idv.str()) : std::string();
        if (id.empty() || id.find_first_of("/\\.: ") != std::string::npos) continue;
        long count = long(t->get(r, cp).toDouble());
        bool express = cl >= 0 && t->get(r, cl).kind() == xb::Kind::Logical && t->get(r, cl).asBool();
        // Example: id "7" with PAUSALY 4 gives cena7, ine7, exp7 and paus4_7; with LPRIDARY true
        // also rych7, rych2_7, rych3_7 and rych4_7. A count of zero adds nothing, and one above 99
        // stops at 99.
        for (long i = 1; i <= count && i < 100; ++i) {
          std::string is = std::to_string(i);
          std::string price = i == 1 ? "cena" + id : i == 2 ? "ine" + id : i == 3 ? "exp" + id : "paus" + is + "_" + id;
          p.number("v_garkat", price, 7, 2);
          if (express) p.number("v_garkat", i == 1 ? "rych" + id : "rych" + is + "_" + id, 7, 2);
        }
      }
    }
  }
  // 3. Cost centre.
  if (npocmieststr != 3) {
    // Picks the journal tables: `jdennik` and `s_jdennik` for single-entry books, `pdennik` and
    // `s_dennik` otherwise.
    bool single = ljedno || upper(xb::alltrim(xb::setting<std::string>("druc", ""))) == "J";
    auto groupA = [&](bool withJob) {
      std::vector<std::string> t = {"doklady", "stredis"};
      if (single) {
        t.push_back("jdennik");
        t.push_back("s_jdennik");
      } else {
        t.push_back("pdennik");
        t.push_back("s_dennik");
      }
      for (const char* x : {"m_dennik", "m_doklady", "s_doklady", "skl_dokl"}) t.push_back(x);
      if (withJob) t.push_back("zakazka");
      for (const auto& x : t) p.text(x, "stredisko", npocmieststr);
      // The key is one character longer than the code: with a cost centre 5 wide, `key` gets 6 and
      // `parent` 5.
      p.text("stredis", "key", npocmieststr + 1);
      p.text("stredis", "parent", npocmieststr);
    };
    auto groupB = [&] {
      for (const char* x : {"m_cstr", "m_vypl", "m_meszm", "m_kmen", "m_roczm", "m_rocdan", "m_rocdnp", "m_rocpnd"})
        p.text(x, "cis_str", npocmieststr);
      p.text("m_cstr", "key", npocmieststr + 1);
      p.text("m_cstr", "parent", npocmieststr);
    };
    auto groupC = [&] {
      for (const char* x : {"h_im", "h_dhim", single ? "h_jdennik" : "h_dennik", "h_doklady", "h_kmen"})
        p.text(x, "stredisko", npocmieststr);
    };
    // Outside an archive the three groups are widened together. An archive whose letters begin
    // with M takes group B alone; any other archive takes group A without the job table. The empty
    // test guards the access to the first character.
    if (!larchiv) {
      groupA(true);
      groupB();
      groupC();
    } else if (!cktoreapl.empty() && upper(cktoreapl)[0] == 'M') {
      groupB();
    } else {
      groupA(false);
    }
  }
  // 4. Partner.
  if (npocmiestpart > 4) {
    // A partner width below 4, which measuring accepts, changes nothing here.
    for (const char* t : {"partner", "doklady", "s_doklady", "skl_dokl", "druh_skl_ceny", "druh_skl_nceny",
                          "h_doklady", "m_doklady", "o_dokl", "o_ponuky", "o_rozvmachine", "o_typy", "part_banky",
                          "part_kontakt", "s_akcceny", "s_miesta", "s_obalps", "s_pohneuzak", "s_vozidlo", "skl_rozv",
                          "v_garant", "v_servs", "v_servisy", "zakazka"})
      p.text(t, "partner", npocmiestpart);
    // These three columns carry the partner's width under other names.
    p.text("druh_skl", "pos_dod", npocmiestpart);
    p.text("partner", "famiesto", npocmiestpart);
    p.text("zakazka", "dodavatel", npocmiestpart);
  }
  // 5. Account.
  if (npocmiestucet > 6) {
    for (const char* t : {"osnova", "typydokl"}) p.text(t, "ucet", npocmiestucet);
    for (const char* t : {"pdennik", "s_dennik", "h_dennik", "m_dennik"}) {
      p.text(t, "ucet", npocmiestucet);
      p.text(t, "suv_ucet", npocmiestucet);
    }
    for (const char* t : {"suvst", "m_czm", "m_cpoist", "m_czm2"}) {
      p.text(t, "zakl_ucet", npocmiestucet);
      p.text(t, "suv_ucet1", npocmiestucet);
    }
    for (const char* c : {"ucnad", "ucopr", "ucodp"}) p.text("h_im", c, npocmiestucet);
  }
  // 6. Job.
  if (npocmiestzak > 10)
    for (const char* t : {"zakazka", "doklady", "skl_dokl", "o_dokl", "o_polozky", "zakazka_txt", "v_zakarc"})
      p.text(t, "zakazka", npocmiestzak);
  // 7. Foreign names.
  for (const char* t : {"pdennik", "podbfakt", "pdodfakt"}) {
    // A width of 1 or less leaves the column of that language as the definition made it.
    if (npm_en > 1) p.text(t, "nazov_en", npm_en);
    if (npm_de > 1) p.text(t, "nazov_de", npm_de);
    if (npm_it > 1) p.text(t, "nazov_it", npm_it);
  }
  // The freshly built tables are altered before `presundata` runs, so the wider columns are there
  // when the firm's data arrive.
  p.apply(cadrtemp);
}

// --------------------------------------------------------- document types

void o_instalaciafirmy::insertDocumentTypes() {
  // The columns follow `names` below. PARENT holds the KEY of the row above, which makes a tree:
  // "IDSP_" hangs under "ID_", and the eight main types under "0_".
  static const char* const rows[13][5] = {
      {"PK_", "0_", "PK", "Pokladničný doklad", "211"},    {"ID_", "0_", "ID", "Interný doklad", " "},
      {"UV_", "0_", "UV", "Úvery", "211"},                 {"VU_", "0_", "VU", "Výpisy z účtu", "221"},
      {"OF_", "0_", "OF", "Odberateľská faktúra", "311"}, {"DF_", "0_", "DF", "Dodávateľská faktúra", "321"},
      {"OP_", "0_", "OP", "Vyšlá predfaktúra", "324"},     {"DP_", "0_", "DP", "Došlá predfaktúra", "314"},
      {"IDSP_", "ID_", "IDSP", "Príjem do skladu", ""},    {"IDSV_", "ID_", "IDSV", "Výdaj zo skladu", ""},
      {"IDSR_", "ID_", "IDSR", "Prevodka v sklade", ""},   {"IDIM_", "ID_", "IDIM", "Odpisy HIM", ""},
      {"IDMZ_", "ID_", "IDMZ", "Mzdové náklady", ""}};
  std::string path = in(cadrfirmy, "typydokl.dbf");
  // A firm without this table simply gets no document types; no message is shown.
  if (!isFile(path)) return;
  auto& s = xb::session();
  xb::SelectGuard keep;
  xb::UseOptions o;
  o.table = path;
  // An alias of its own keeps this open apart from a `typydokl` that may already be in use.
  o.alias = "_typydokl";
  o.newArea = true;
  o.exclusive = false;  // shared, whatever SET EXCLUSIVE says
  try {
    auto& c = s.use(o);
    static const char* const names[5] = {"KEY", "PARENT", "TYPOBRATU", "POP_OBRATU", "UCET"};
    for (const auto& r : rows) {
      std::vector<std::pair<int, Value>> vals;
      for (int i = 0; i < 5; ++i) {
        int f = c.fieldIndex(names[i]);
        // A column the table lacks is left out of the appended row instead of failing it.
        if (f >= 0) vals.emplace_back(f, Value::character(r[i]));
      }
      c.append(vals);
    }
    c.flush();
  } catch (const xb::Error& e) {
    xb::messageBox(e.text(), 16, "Inštalácia");
  }
  // Stands after the handler so that the table is closed after a failed append too.
  if (s.used("_typydokl")) s.closeAlias("_typydokl");
}

// ------------------------------------------------------------------ marker

void o_instalaciafirmy::writeMarker() {
  // Stores the size and date of the program's table catalogue, `qvtabsql.app` in SQL mode and
  // `qvtabini.app` otherwise, as two memory variables in `qvtabid.mem`. When the catalogue file is
  // missing, no marker is written and nothing is shown.
  auto app = oapp();
  bool sql = app && app->lsql;
  std::string file = in(programFolder(), sql ? "qvtabsql.app" : "qvtabini.app");
  if (!isFile(file)) return;
  auto entries = xb::os::adir(file);
  if (entries.empty()) return;
  std::vector<xb::MemEntry> mem = {{"qvtabsize", Value::number(double(entries[0].size)), nullptr},
                                   {"qvtabdate", Value::date(entries[0].date), nullptr}};
  // For a new firm the marker goes to the firm's folder; in the other modes it goes to whatever
  // the default folder is after `presundata`.
  std::string target = in(lupgrade ? xb::os::defaultFolder() : cadrfirmy, "qvtabid.mem");
  try {
    if (!writeWhole(target, xb::encodeMem(mem))) xb::messageBox("Nedá sa zapísať " + target, 16, "Inštalácia");
  } catch (const xb::Error& e) {
    xb::messageBox(e.text(), 16, "Inštalácia");
  }
}

}  // namespace trav
