/*
 * Defines the tables and the joined view of an intermediate import database, builds it on disk and
 * empties it between imports. Names lead to table specs, specs to a layout, and vytvorimpdbc turns
 * a layout into files in a staging folder that are then linked into the target. Once a container
 * exists there, the layout passed in no longer matters. The emptying and opening steps work
 * through the shared session by table name. Firm-dependent field widths are read when a spec is
 * asked for, not when the files are built.
 */
#include "exports/import_db.h"

#include <filesystem>
#include <system_error>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"

namespace trav::exports {

namespace fs = std::filesystem;
using xb::dbc::FieldSpec;
using xb::dbc::TableSpec;

namespace {

FieldSpec col(const std::string& name, char type, int width = 0, int decimals = 0) {
  return xb::dbc::fieldSpec(name, type, width, decimals);
}
FieldSpec c(const std::string& n, int w) { return col(n, 'C', w); }
FieldSpec n(const std::string& name, int w, int d) { return col(name, 'N', w, d); }
FieldSpec m12(const std::string& name) { return n(name, 12, 2); }

// Cuts a fraction off and falls back to the default outside 1 to 254: 4.9 gives 4, while 0 and 255
// both give `def`.
int width(double v, int def) { return v >= 1 && v <= 254 ? int(v) : def; }
int partnerWidth() {
  auto app = oapp();
  return app ? width(app->npmpartner, 4) : 4;
}
int strdWidth() {
  auto app = oapp();
  return app ? width(app->npmstrd, 3) : 3;
}

TableSpec table(const std::string& name, std::vector<FieldSpec> fields) {
  TableSpec t;
  t.name = xb::upper(name);
  t.fields = std::move(fields);
  return t;
}

}  // namespace

const std::vector<std::string>& importTableNames() {
  static const std::vector<std::string> names = {"i_dennik",  "i_doklady", "i_dph",     "i_odbfakt",
                                                 "i_partner", "i_dodfakt", "i_odbpfakt"};
  return names;
}

std::vector<std::string> importTableNames(const ImportOptions& layout) {
  std::vector<std::string> names;
  // The narrow layout keeps i_dennik, i_doklady, i_dph and i_odbfakt in their usual order. The
  // three names skipped here are the ones importTableSpec refuses for a narrow layout, so the two
  // lists must change together.
  for (const auto& n : importTableNames())
    if (!layout.narrow || (n != "i_partner" && n != "i_dodfakt" && n != "i_odbpfakt")) names.push_back(n);
  return names;
}

TableSpec importTableSpec(const std::string& name) { return importTableSpec(name, ImportOptions{}); }

TableSpec importTableSpec(const std::string& name, const ImportOptions& layout) {
  // Case and outer blanks of the name do not matter; errors below still report the name as the
  // caller wrote it.
  const std::string t = xb::lower(xb::alltrim(name));
  // A positive layout width replaces the firm's, but one above 254 falls back to 3 and not to the
  // firm's width.
  const int pw = partnerWidth(), sw = layout.strdWidth > 0 ? width(layout.strdWidth, 3) : strdWidth();
  // The narrow cases must stand before the general ones, which test the table name alone and would
  // return the full definition.
  if (layout.narrow && t == "i_doklady")
    return table(t, {c("pdoklad", 14), c("doklad", 10), col("datum", 'D'), col("datumzdpln", 'D'), c("partner", pw),
                     c("stredisko", sw), c("zakazka", 10), c("faktura", 10), c("typobratu", 5), col("caszmeny", 'T'),
                     c("uzivatel", 10), c("zakltyp", 1)});
  if (layout.narrow && t == "i_dph") {
    // With narrow set to false the inner call goes on to the full definition, so it recurses just
    // once. Fields added to the full i_dph therefore reach the narrow one too unless they are
    // filtered out below.
    TableSpec full = importTableSpec(t, ImportOptions{false, layout.strdWidth});
    std::vector<FieldSpec> kept;
    for (auto& f : full.fields) {
      const std::string n = xb::lower(f.name);
      if (n != "vnad23t" && n != "vsodb23" && n != "kv") kept.push_back(f);
    }
    full.fields = std::move(kept);
    return full;
  }
  if (layout.narrow && (t == "i_partner" || t == "i_dodfakt" || t == "i_odbpfakt")) throw xb::Error::of(1562, name);
  if (t == "i_dennik") {
    // `primkey` is the key of the view IDENNIK: numbered by the table on
    // every append, so an edit through the view reaches its one line.
    FieldSpec key = col("primkey", 'I');
    key.autoinc = true;
    return table(t, {c("pdoklad", 14), m12("ma_dat"), m12("dal"), c("nazov", 40), c("ucet", 6), c("suv_ucet", 6),
                     c("stredisko", sw), c("zakazka", 10), c("druhobratu", 1), c("mena", 3), n("dev_md", 10, 2),
                     n("dev_d", 10, 2), col("export", 'L'), col("caszmeny", 'T'), c("uzivatel", 10), key});
  }
  if (t == "i_doklady")
    return table(t, {c("pdoklad", 14), c("doklad", 10), col("datum", 'D'), col("datumzdpln", 'D'), c("partner", pw),
                     c("stredisko", sw), c("zakazka", 10), c("faktura", 30), c("typobratu", 5), col("caszmeny", 'T'),
                     c("uzivatel", 10), c("zakltyp", 1)});
  // Unlike in i_dennik, `primkey` is a plain integer here and in the tables that follow, not
  // numbered by the table on append.
  if (t == "i_dph")
    return table(t, {c("pdoklad", 14), m12("suma"), m12("pdan5t"), m12("pdan23t"), m12("pdan5d"), m12("pdan23d"),
                     m12("vsum5t"), m12("vsum23t"), m12("vdan5t"), m12("vdan23t"), m12("vnad23t"), m12("vsodb23"),
                     m12("vsumos"), m12("vyvoz"), m12("vzahra"), m12("vprpod"), c("druh", 1), c("kv", 2), c("typ", 1),
                     col("export", 'L'), col("primkey", 'I'), m12("psum5t"), m12("psum23t"), m12("psum23d"),
                     m12("psum0"), m12("vpodb23"), c("urc", 1), col("loprava", 'L')});
  if (t == "i_odbfakt")
    return table(t, {c("pdoklad", 14),      n("cena", 10, 2),     c("nazov", 40),       m12("platba"),
                     m12("devplatba"),      col("dat_zarad", 'D'), col("dat_vyst", 'D'), col("dat_splat", 'D'),
                     col("dat_uhrady", 'D'), c("u_doklad", 10),    col("storno", 'D'),   n("dansp", 10, 2),
                     n("devizy", 10, 2),    col("zapocet", 'D'),   n("sumzapoc", 10, 2), c("druh_dod", 6),
                     c("k_symbol", 4),      c("v_symbol", 12),     c("c_objed", 10),     c("c_dlist", 10),
                     c("penfaktura", 10),   col("penzakaz", 'L'),  col("nedobytna", 'L'), col("zauct", 'L'),
                     col("primkey", 'I'),   c("typudajov", 1),     m12("dan5"),          m12("dan23"),
                     c("typobratu", 5)});
  if (t == "i_partner")
    return table(t, {c("partner", pw),    c("nazov", 40),      c("ident", 30),        c("meno", 40),
                     c("adresa", 40),     c("mesto", 40),      c("psc", 6),           c("stat", 20),
                     c("statkod", 2),     c("pskupina", 3),    c("ucet", 15),         c("kod_banky", 4),
                     c("banka", 20),      c("telefon", 20),    c("telefax", 20),      c("druh_part", 2),
                     c("ico", 12),        c("drc", 14),        c("dic", 12),          c("formapodn", 1),
                     c("dan_urad", 20),   c("cdu", 3),         c("regmiesto", 20),    c("regcislo", 20),
                     c("kontakt", 40),    m12("dlh"),          n("splatnost", 3, 0),  n("penale", 5, 2),
                     n("poszlava", 2, 0), n("katzlava", 2, 0), c("rozvoz", 2),        c("region", 2),
                     c("spuhrady", 1),    col("zakazfa", 'L'), c("cenuroven", 1),     c("famiesto", 4),
                     col("odbmiesto", 'L'), col("nevyberat", 'L'), col("banky", 'M'), col("kontakty", 'M'),
                     col("upres", 'M'),   c("e_mail", 40),     c("www", 50),          c("kod_www", 8),
                     col("caszmeny", 'T'), c("uzivatel", 10),  col("citlac", 'L'),    c("prgexpobj", 20),
                     m12("trzba_1"),      m12("trzba_2"),      m12("ppls")});
  if (t == "i_dodfakt")
    return table(t, {c("pdoklad", 14), n("cena", 10, 2), c("nazov", 40), col("dat_zarad", 'D'), col("dat_vyst", 'D'),
                     col("dat_splat", 'D'), col("dat_dphfa", 'D'), n("devizy", 10, 2), c("k_symbol", 4),
                     c("v_symbol", 12), col("primkey", 'I'), m12("dan5"), m12("dan23"), c("typobratu", 5)});
  if (t == "i_odbpfakt")
    return table(t, {c("pdoklad", 14), n("cena", 10, 2), c("nazov", 40), col("dat_vyst", 'D'), col("dat_splat", 'D'),
                     c("c_objed", 10), col("primkey", 'I'), m12("dan5"), m12("dan23"), c("typobratu", 5)});
  throw xb::Error::of(1562, name);
}

xb::dbc::ViewSpec idennikView() {
  struct Col {
    const char* name;
    const char* table;
    bool back;
    bool key;
    const char* caption;
  };
  // One row per view column, in output order. `back` marks the columns an edit writes to their
  // table; the first four header columns and the key are not written back.
  static const Col cols[] = {
      {"doklad", "i_doklady", false, false, "Doklad"},     {"datum", "i_doklady", false, false, "Dátum"},
      {"stredisko", "i_doklady", false, false, "Stredisko"}, {"typobratu", "i_doklady", false, false, ""},
      {"ma_dat", "i_dennik", true, false, "Má dať"},       {"dal", "i_dennik", true, false, "Dal"},
      {"ucet", "i_dennik", true, false, "Účet"},           {"suv_ucet", "i_dennik", true, false, "S. účet"},
      {"nazov", "i_dennik", true, false, "Názov"},         {"primkey", "i_dennik", false, true, ""},
      {"datumzdpln", "i_doklady", true, false, ""},        {"partner", "i_doklady", true, false, ""},
      {"pdoklad", "i_doklady", true, false, ""},           {"faktura", "i_doklady", true, false, ""},
      {"zakazka", "i_doklady", true, false, ""},
  };
  xb::dbc::ViewSpec v;
  v.name = "IDENNIK";
  std::string sel;
  for (const auto& k : cols) {
    if (!sel.empty()) sel += ", ";
    // The select list and the field specs grow in the same pass, so their order cannot drift
    // apart. The list starts "i_doklady.doklad, i_doklady.datum".
    sel += std::string(k.table) + "." + k.name;
    xb::dbc::ViewFieldSpec f;
    f.name = k.name;
    f.updateName = std::string(k.table) + "." + k.name;
    f.keyField = k.key;
    f.updatable = k.back;
    f.caption = k.caption;
    v.fields.push_back(f);
  }
  // The inner join repeats a header for each of its lines: three lines under one `pdoklad` give
  // three rows, and a header without lines gives none.
  v.sql = "SELECT " + sel + " FROM i_doklady INNER JOIN i_dennik ON i_doklady.pdoklad = i_dennik.pdoklad";
  v.tables = "i_doklady,i_dennik";
  v.sendUpdates = true;
  v.whereType = 3;
  v.updateType = 1;
  v.batchUpdateCount = 1;
  v.fetchSize = 100;
  v.maxRecords = -1;
  v.fetchMemo = true;
  v.compareMemo = true;
  v.shareConnection = false;
  return v;
}

namespace {

void buildIn(const ImportLayout& layout, const std::string& folder) {
  auto& dbs = xb::dbc::databases();
  auto& db = dbs.create(xb::os::addBs(folder) + kImportDbc);
  try {
    // Taken by value, because the file path set below belongs to this build folder and must not
    // get into the caller's layout.
    for (TableSpec def : layout) {
      def.file = xb::os::addBs(folder) + xb::lower(def.name) + ".dbf";
      db.createTable(def);
    }
    // Comes after the tables because the view selects from two of them.
    db.createView(idennikView());
  } catch (...) {
    // The container is closed on failure as well, since the caller then deletes the folder it lies
    // in.
    dbs.close(db.name());
    throw;
  }
  dbs.close(db.name());
}

}  // namespace

ImportLayout importLayout(const ImportOptions& options) {
  ImportLayout l;
  for (const auto& name : importTableNames(options)) l.push_back(importTableSpec(name, options));
  return l;
}

ImportLayout importLayout() {
  ImportLayout l;
  for (const auto& name : importTableNames()) l.push_back(importTableSpec(name));
  return l;
}

bool vytvorimpdbc(const std::string& folder, std::string* error) {
  return vytvorimpdbc(importLayout(), folder, error);
}

bool vytvorimpdbc(const ImportLayout& layout, const std::string& folder, std::string* error) {
  const fs::path dest(folder.empty() ? xb::os::defaultFolder() : folder);
  // The staging folder lies inside the target, so both are on one volume, which linking files
  // needs. The unique name keeps two runs from building in the same place.
  const fs::path stage = dest / ("_import" + xb::uniqueName());
  std::error_code ec;
  auto open = [&]() {
    try {
      xb::dbc::databases().open((dest / kImportDbc).string());
      return true;
    } catch (const xb::Error& e) {
      if (error) *error = e.text();
      return false;
    }
  };
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    fs::remove_all(stage, ec);
    return false;
  };
  // An existing container is opened as it is; its tables are not compared with `layout`.
  if (fs::exists(dest / kImportDbc, ec)) return open();
  if (!fs::create_directory(stage, ec)) return fail("cannot create " + stage.string());
  try {
    buildIn(layout, stage.string());
  } catch (const xb::Error& e) {
    return fail(e.text());
  }
  // The container first: of two runs, the one that links it goes on.
  std::vector<std::string> names = {kImportDbc, "import.dct", "import.dcx"};
  for (const auto& spec : layout) {
    const std::string t = xb::lower(spec.name);
    names.push_back(t + ".dbf");
    // A memo file belongs only to a table with a memo field, such as i_partner, so it is linked
    // only if the build produced one.
    if (fs::exists(stage / (t + ".fpt"))) names.push_back(t + ".fpt");
  }
  std::string failed, why;
  if (!xb::os::linkFilesInto(stage.string(), dest.string(), names, failed, why)) {
    // Only a failure on the container itself, with a container now present in the target, means
    // that another run was faster. A failure on another file, say i_dph.dbf, is reported with that
    // file's name.
    bool lost = failed == kImportDbc && fs::exists(dest / kImportDbc, ec);
    fs::remove_all(stage, ec);
    if (lost) return open();  // another run made it meanwhile
    if (error) *error = why + " (" + failed + ")";
    return false;
  }
  fs::remove_all(stage, ec);
  return open();
}

bool otvorimport(const std::string& name) {
  xb::SelectGuard keep;
  // A table already open is accepted in whatever mode it was opened.
  if (xb::session().used(name)) return true;
  return opendbf(xb::Value::character(name), xb::Value::number(1));
}

bool vymazimport(bool vsetkyNaraz) {
  auto& s = xb::session();
  bool ok = true;
  // These four tables exist in the narrow layout too, so the emptying step suits both layouts.
  static const char* const kNames[] = {"i_doklady", "i_dennik", "i_dph", "i_odbfakt"};
  {
    xb::SelectGuard keep;
    auto holdExclusive = [&](const char* name) -> xb::Cursor* {
      // The session's own open copy goes first, as it would stand in the way of exclusive use. The
      // tables are reopened only at the end of a successful run, so after a failure those closed
      // here stay closed.
      if (s.used(name)) s.closeAlias(name);
      // A separate alias lets `release` find exactly the areas opened here.
      std::string alias = std::string("_xbzap") + name;
      try {
        xb::UseOptions o;
        o.table = name;
        o.alias = alias;
        o.newArea = true;
        o.exclusive = true;
        xb::Cursor& c = s.use(o);
        // A cursor without a table behind it cannot be emptied; the error is caught just below and
        // becomes a null result like a refused open.
        if (!c.table()) throw xb::Error::of(1705, name);
        return &c;
      } catch (const xb::Error&) {
        if (s.used(alias)) s.closeAlias(alias);
        return nullptr;
      }
    };
    auto release = [&](const char* name) {
      std::string alias = std::string("_xbzap") + name;
      if (s.used(alias)) s.closeAlias(alias);
    };
    if (vsetkyNaraz) {
      std::vector<xb::Cursor*> held;
      for (const char* name : kNames) {
        // The loop goes on after a refusal, leaving a null in `held`. If the third table is
        // refused, `ok` is false and the emptying loop does not start, so that null is never used.
        xb::Cursor* c = holdExclusive(name);
        if (!c) ok = false;
        held.push_back(c);
      }
      for (size_t i = 0; ok && i < held.size(); ++i) {
        try {
          // A failure here ends the loop, but the tables before it have already been emptied.
          held[i]->table()->zap();
        } catch (const xb::Error&) {
          ok = false;
        }
      }
      // Runs for all four names, whether held or not; `release` skips an alias that is not in use.
      for (const char* name : kNames) release(name);
    } else {
      for (const char* name : kNames) {
        xb::Cursor* c = holdExclusive(name);
        if (!c) {
          ok = false;
          // Nothing needs releasing here, because holdExclusive has closed its alias before
          // returning null.
          continue;
        }
        try {
          c->table()->zap();
        } catch (const xb::Error&) {
          ok = false;
        }
        // Released before the next table is tried, so other users are shut out of one table at a
        // time.
        release(name);
      }
    }
  }
  if (!ok) {
    // Shown only after the exclusive areas are released, so a message left waiting on the screen
    // does not block other users.
    xb::messageBox("Pomocný denník nemohol byť vymazaný, lebo s údajmi pracujú iní používatelia...", 64,
                   "Vymazanie záznamov");
    return false;
  }
  for (const char* name : kNames)
    if (!otvorimport(name)) ok = false;
  return ok;
}

}  // namespace trav::exports
