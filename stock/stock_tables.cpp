/*
 * Defines the stock tables, their tags and views, and builds them as a new database in a firm
 * folder. The table functions return specifications whose key widths come from the application
 * object through keyWidths, and tableSpec picks one by name. createStockDatabase has buildIn make
 * everything in a stage folder and then links the files into place. File locks and a mark file let
 * a later run tell a live stage from a dead one and clear up. layerKeys repeats the layer tag
 * expressions in C++ and must change together with them.
 */
#include "stock/stock_tables.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/value/error.h"

namespace trav::stock {

namespace fs = std::filesystem;
using xb::dbc::FieldSpec;
using xb::dbc::TableSpec;

namespace {

FieldSpec col(const std::string& name, char type, int width = 0, int decimals = 0) {
  return xb::dbc::fieldSpec(name, type, width, decimals);
}
FieldSpec text(const std::string& name, int width) { return col(name, 'C', width); }
FieldSpec num(const std::string& name, int width, int decimals) { return col(name, 'N', width, decimals); }
// Quantities, home purchase prices and foreign purchase prices.
FieldSpec qty(const std::string& name) { return num(name, 12, 3); }
FieldSpec price(const std::string& name) { return num(name, 12, 3); }
FieldSpec priceDev(const std::string& name) { return num(name, 13, 4); }

TableSpec table(const std::string& name, std::vector<FieldSpec> fields) {
  TableSpec t;
  t.name = name;
  t.fields = std::move(fields);
  return t;
}

// Accepts 1 to 254 and drops the fraction; anything else, such as an unset 0, keeps the default.
int width(double v, int def) { return v >= 1 && v <= 254 ? int(v) : def; }

}  // namespace

// Read afresh on each call, so a specification or layer key follows the settings of that moment.
// Tables built under one set of widths need keys built under the same set.
KeyWidths keyWidths() {
  KeyWidths w;
  if (auto app = oapp()) {
    w.sklcis = width(app->npmsklcis, w.sklcis);
    w.partner = width(app->npmpartner, w.partner);
    w.kluc = width(app->npmkluc, w.kluc);
    w.strd = width(app->npmstrd, w.strd);
    w.fa = width(app->npmfa, w.fa);
    w.objcis = width(app->npmobjcis, w.objcis);
    w.skup = width(app->npmskup, w.skup);
    w.ucet = width(app->npmucet, w.ucet);
  }
  return w;
}

// Serves twice: buildIn creates the tables in this order, and openPostedTable accepts only these
// names. A name added here also needs a branch in tableSpec, or the build throws.
const std::vector<std::string>& stockTableNames() {
  static const std::vector<std::string> names = {"skl_dokl",  "skl_dokl_pozn", "skl_dokl_obr", "skl_dokl_del",
                                                 "skl_poh",   "skl_poh_poznpol", "sklad",      "skl_pnc",
                                                 "druh_skl",  "skl_kfg",       "sklady"};
  return names;
}

// `id_dl` is the document key that `skl_poh` and `skl_pnc` carry too. All take the same width
// constant, because the views join on it.
TableSpec sklDokl() {
  KeyWidths w = keyWidths();
  return table("skl_dokl",
               {text("id_dl", kIdDlWidth), text("dod_list", kDodListWidth), col("datum", 'D'), text("pr_vyd", 1),
                text("druh_poh", 2), text("sklad", kSkladWidth), text("csklad", kSkladWidth),
                text("partner", w.partner), text("faktura", w.fa), text("stredisko", w.strd),
                text("zakazka", kZakazkaWidth), text("inykluc", 20), text("obj_cislo", 10), text("kasa", 3),
                text("rozvoz", 10), num("id_rozvoz", 10, 0), num("hmot", 12, 3), col("potvrd", 'L'),
                num("zlava", 6, 2), num("vp_body", 10, 2), text("mena", 3), num("kurz", 12, 6), text("jcd", 20),
                col("datpovol", 'D'), text("reg_urc", 2), text("dod_podm", 3), text("druh_dopr", 1),
                text("druh_obch", 2), text("poznamka", 60), text("dod_miesto", 60), text("dod_kont", 40),
                col("zahlavie", 'M'), col("pata", 'M'), num("nak_cena", 14, 3), num("pr_cena", 14, 2),
                num("pr_cenadph", 14, 2), num("nak_cenad", 14, 4), num("pr_cenadd", 14, 2), text("archiv", 10),
                num("export", 1, 0), col("zauct", 'L'), col("blok", 'L'), col("casvytvor", 'T'),
                text("vytvoril", 20), col("caszmeny", 'T'), text("uzivatel", 20)});
}

// `kluc` holds a document key here, with the width of `id_dl`, not the layer key that `kluc` means
// in `sklad` and `skl_poh`. The same goes for `skl_dokl_obr`.
TableSpec sklDoklPozn() { return table("skl_dokl_pozn", {text("kluc", kIdDlWidth), col("poznamka", 'M')}); }

TableSpec sklDoklObr() {
  return table("skl_dokl_obr", {text("kluc", kIdDlWidth), col("imgbin", 'M'), text("typsub", 10),
                                col("predvolba", 'L'), text("popis", 60)});
}

TableSpec sklDoklDel() {
  return table("skl_dokl_del", {text("pdoklad", kIdDlWidth), text("doklad", kDodListWidth), col("datum", 'D'),
                                col("caszmeny", 'T'), text("uzivatel", 20)});
}

// Both card numbers, `skl_cislo` and `cskl_cislo`, take the configured card width, and `kluc`
// takes the layer key width, so values match those in `sklad`.
TableSpec sklPoh() {
  KeyWidths w = keyWidths();
  return table("skl_poh",
               {text("id_dl", kIdDlWidth), text("skl_cislo", w.sklcis), text("pr_vyd", 1), qty("mnozstvo"),
                price("nak_cena"), priceDev("nak_cenad"), price("pr_cena"), price("pr_cenadph"), price("pr_cenadd"),
                price("pr_cenabz"), num("zlavap", 6, 2), num("dan", 2, 0), col("dph_tp", 'L'),
                text("sklad", kSkladWidth), text("csklad", kSkladWidth), text("kluc", w.kluc),
                text("cskl_cislo", w.sklcis), text("rez1", 16), col("dat_spot", 'D'), num("id_akcia", 12, 3),
                col("zauct", 'L'), num("mzda", 10, 2)});
}

// A note is tied to its movement by document, card and layer key together, so these three keep the
// widths they have in `skl_poh`.
TableSpec sklPohPoznpol() {
  KeyWidths w = keyWidths();
  return table("skl_poh_poznpol", {text("id_dl", kIdDlWidth), text("skl_cislo", w.sklcis), text("kluc", w.kluc),
                                   text("poznamka", 254)});
}

// The stock layers, one row per card, warehouse and key with its date and price. `skl_cislo`,
// `kluc`, `nak_cena` and `datum` feed the layer tags, so a new width or type here also changes the
// keys that layerKeys has to produce.
TableSpec skladLayers() {
  KeyWidths w = keyWidths();
  return table("sklad", {text("skl_cislo", w.sklcis), text("sklad", kSkladWidth), text("kluc", w.kluc),
                         text("zakazka", kZakazkaWidth), col("datum", 'D'), qty("mnozstvo"), price("nak_cena"),
                         priceDev("nak_cenad")});
}

TableSpec sklPnc() {
  KeyWidths w = keyWidths();
  return table("skl_pnc", {text("id_dl", kIdDlWidth), text("skl_cislo", w.sklcis), text("pr_vyd", 1),
                           text("sklad", kSkladWidth), text("csklad", kSkladWidth), text("kluc", w.kluc),
                           qty("mnozstvo"), price("nak_cena"), priceDev("nak_cenad")});
}

// Warehouse " A1 " gives column `stava1` with the caption "Stav - A1". Code that reads the column
// by warehouse has to trim and lower the code in the same way.
FieldSpec stavColumn(const std::string& warehouse) {
  FieldSpec f = num("stav" + xb::lower(xb::alltrim(warehouse)), kStavWidth, 3);
  f.caption = "Stav - " + xb::alltrim(warehouse);
  return f;
}

// The total comes first, then one column per warehouse in the given order, then the rest. Codes
// must differ after trimming and lowering: "a1" and "A1" would both ask for `stava1`. An empty
// list leaves just the total.
std::vector<FieldSpec> druhSklStockColumns(const std::vector<std::string>& warehouses) {
  KeyWidths w = keyWidths();
  std::vector<FieldSpec> f = {qty("stav")};
  for (const auto& code : warehouses) f.push_back(stavColumn(code));
  for (FieldSpec x : {col("pos_prijem", 'D'), price("pos_ncena"), text("pos_dod", w.partner), col("pos_vydaj", 'D'),
                      price("prie_ncena"), qty("stavloc"), text("location", 20), text("dopl_nazov", 40),
                      qty("objednane"), qty("rez_obj"), qty("rezervacia"), qty("stavobj")})
    f.push_back(x);
  return f;
}

TableSpec druhSkl(const std::vector<std::string>& warehouses) {
  KeyWidths w = keyWidths();
  TableSpec t = table("druh_skl", {text("skl_cislo", w.sklcis), text("druh", 40), text("mer_jed", 3),
                                   text("jkpov", 14), text("objcis", w.objcis), price("p_ci"), price("p_cdi"),
                                   price("p_cii"), price("p_cdii"), price("p_ciii"), price("p_cdiii"),
                                   num("dan", 2, 0), col("dph_tp", 'L'), text("skupina", w.skup), col("kluc", 'L'),
                                   col("praca", 'L'), text("nahrada", w.sklcis), qty("minstav")});
  // The stock columns are appended last, so the fixed card columns keep their positions however
  // many warehouses there are.
  for (auto& f : druhSklStockColumns(warehouses)) t.fields.push_back(f);
  return t;
}

TableSpec sklKfg() {
  KeyWidths w = keyWidths();
  return table("skl_kfg", {text("c_poh", 2), text("pr_vyd", 1), text("pohyb", 40), col("pouz", 'L'),
                           col("predaj", 'L'), text("ucet", w.ucet), text("suv_ucet", w.ucet), col("zakuzav", 'L')});
}

TableSpec sklady() {
  return table("sklady", {text("sklad", kSkladWidth), text("nazov", 30), col("lzakazkovy", 'L'),
                          col("zahrnstav", 'L'), col("lremote", 'L'), num("cen_skup", 1, 0)});
}

// The name is trimmed and lowered before the comparison. `warehouses` matters only for `druh_skl`.
// An unknown name throws with the name as the caller wrote it.
TableSpec tableSpec(const std::string& name, const std::vector<std::string>& warehouses) {
  std::string n = xb::lower(xb::alltrim(name));
  if (n == "skl_dokl") return sklDokl();
  if (n == "skl_dokl_pozn") return sklDoklPozn();
  if (n == "skl_dokl_obr") return sklDoklObr();
  if (n == "skl_dokl_del") return sklDoklDel();
  if (n == "skl_poh") return sklPoh();
  if (n == "skl_poh_poznpol") return sklPohPoznpol();
  if (n == "sklad") return skladLayers();
  if (n == "skl_pnc") return sklPnc();
  if (n == "druh_skl") return druhSkl(warehouses);
  if (n == "skl_kfg") return sklKfg();
  if (n == "sklady") return sklady();
  throw xb::Error::of(1562, name);
}

// Starting rows for `skl_kfg`, in the order code, direction, text, `pouz`, `predaj`. The direction
// alone does not tell a sale: "17", "19" and "20" are "V" with `predaj` false. "09" is the one row
// with `pouz` false.
const std::vector<MovementKind>& movementKinds() {
  static const std::vector<MovementKind> kinds = {
      {"01", "V", "Predaj na faktúru (dodací list)", true, true},
      {"02", "V", "Predaj v hotovosti", true, true},
      {"07", "P", "Prevod zostatkov pri uzávierke", true, false},
      {"08", "V", "Predaj platobnou kartou", true, true},
      {"09", "V", "Prevodka", false, false},
      {"15", "V", "Nefiškálny doklad", true, true},
      {"17", "V", "Odpis", true, false},
      {"19", "V", "Reklamácia", true, false},
      {"20", "V", "Záručná oprava", true, false},
      {"91", "V", "Súhrnná faktúra", true, true},
  };
  return kinds;
}

// Sorts a card's layers by price, key and day. str() pads the price to ten places, so 2.5 becomes
// "     2.500" and prices from 0 up sort by value although the key is text.
const char* const kTagDruhExpr = "skl_cislo+str(nak_cena,10,3)+kluc+sys(11,datum)";
const char* const kTagDatumExpr = "skl_cislo+kluc+sys(11,datum)";

// One entry per tag: table, tag name, expression. The tag `ean` of `druh_skl` is built on `jkpov`.
// In `skl_dokl_pozn` and `skl_dokl_obr` the tag `kluc` finds a row by document key.
const std::vector<TagSpec>& stockTags() {
  static const std::vector<TagSpec> tags = {
      {"skl_dokl", "id_dl", "id_dl"},         {"skl_poh", "id_dl", "id_dl"},
      {"skl_poh", "skl_cislo", "skl_cislo"},  {"skl_poh_poznpol", "id_dl", "id_dl"},
      {"skl_dokl_pozn", "kluc", "kluc"},      {"skl_dokl_obr", "kluc", "kluc"},
      {"sklad", "druh", kTagDruhExpr},        {"sklad", "datum", kTagDatumExpr},
      {"skl_pnc", "id_dl", "id_dl"},          {"skl_pnc", "skl_cislo", "skl_cislo"},
      {"druh_skl", "skl_cislo", "skl_cislo"}, {"druh_skl", "ean", "jkpov"},
      {"skl_kfg", "c_poh", "c_poh"},          {"sklady", "sklad", "sklad"},
  };
  return tags;
}

// Builds by hand what the two tag expressions give for a row, so a layer can be sought without a
// cursor. The `druh` key comes first and the `datum` key second.
LayerKeys layerKeys(const std::string& skl_cislo, double nak_cena, const std::string& kluc, int32_t julianDay) {
  KeyWidths w = keyWidths();
  // An index key has fixed places, so each part must have exactly the column's width: at width 6,
  // "123" becomes "123" and three blanks, and a longer number is cut.
  std::string card = xb::left(xb::padr(skl_cislo, w.sklcis), w.sklcis);
  std::string key = xb::left(xb::padr(kluc, w.kluc), w.kluc);
  std::string day = xb::sys11(julianDay);
  return {card + xb::str(nak_cena, 10, 3) + key + day, card + key + day};
}

// The cursor must have the layer columns `skl_cislo`, `nak_cena`, `kluc` and `datum`, because the
// expressions name them.
void indexLayerTags(xb::Cursor& c) {
  xb::indexOn(c, kTagDruhExpr, "druh");
  xb::indexOn(c, kTagDatumExpr, "datum");
}

// The inner join leaves out a movement whose document header does not exist.
const char* const kViewSpohyby =
    "SELECT skl_poh.*, skl_dokl.datum, skl_dokl.dod_list, skl_dokl.druh_poh, skl_dokl.zakazka"
    " FROM skl_poh INNER JOIN skl_dokl ON skl_poh.id_dl = skl_dokl.id_dl";
// The left join keeps a row whose card is not in `druh_skl`; its `skupina` and `location` are then
// null. A row without a document header is still left out.
const char* const kViewSvydajenc =
    "SELECT skl_pnc.*, skl_dokl.datum, skl_dokl.druh_poh, druh_skl.skupina, druh_skl.location"
    " FROM skl_pnc INNER JOIN skl_dokl ON skl_pnc.id_dl = skl_dokl.id_dl"
    " LEFT JOIN druh_skl ON skl_pnc.skl_cislo = druh_skl.skl_cislo";

namespace {

// Opens a member table exclusive in a work area of its own, runs `body` on
// it and closes it again, keeping the caller's selection.
template <class F>
void withTable(xb::dbc::Database& db, const std::string& name, F&& body) {
  auto& s = xb::session();
  xb::SelectGuard keep;
  xb::UseOptions o;
  o.table = db.tablePath(name);
  // The prefix keeps this alias apart from a table the caller may have open under its plain name.
  o.alias = "_xbstk" + name;
  o.newArea = true;
  o.exclusive = true;
  xb::Cursor& c = s.use(o);
  try {
    body(c);
    // Inside the try block, so a failed write also closes the work area before the error goes on.
    c.flush();
  } catch (...) {
    s.closeAlias(o.alias);
    throw;
  }
  s.closeAlias(o.alias);
}

// Every regular file of `dir`, the container first.
std::vector<std::string> filesOf(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) out.push_back(e.path().filename().string());
  // A directory is listed in no fixed order, but linking follows this list, and the container has
  // to be first to decide between two runs.
  std::stable_partition(out.begin(), out.end(), [](const std::string& n) { return xb::lower(n) == "sklad.dbc"; });
  return out;
}

// Tables come first, then tags, starting rows and views, since each later step names tables made
// earlier. On an error the database is closed and the exception passed on; removing the files is
// left to the caller.
void buildIn(const std::string& folder, const std::vector<std::string>& warehouses) {
  auto& dbs = xb::dbc::databases();
  std::string dbc = xb::os::addBs(folder) + "sklad.dbc";
  auto& db = dbs.create(dbc);
  try {
    for (const auto& name : stockTableNames()) {
      TableSpec def = tableSpec(name, warehouses);
      def.file = xb::os::addBs(folder) + name + ".dbf";
      db.createTable(def);
    }
    // The table is opened and closed once per tag, so `skl_poh` with two tags is opened twice.
    for (const auto& t : stockTags())
      withTable(db, t.table, [&](xb::Cursor& c) { xb::indexOn(c, t.expr, t.tag); });
    // Only these five columns are filled; `ucet`, `suv_ucet` and `zakuzav` stay blank for the firm
    // to set.
    withTable(db, "skl_kfg", [&](xb::Cursor& c) {
      for (const auto& k : movementKinds())
        c.append({{c.fieldIndex("c_poh"), xb::Value::character(k.c_poh)},
                  {c.fieldIndex("pr_vyd"), xb::Value::character(k.pr_vyd)},
                  {c.fieldIndex("pohyb"), xb::Value::character(k.pohyb)},
                  {c.fieldIndex("pouz"), xb::Value::logical(k.pouz)},
                  {c.fieldIndex("predaj"), xb::Value::logical(k.predaj)}});
    });
    withTable(db, "sklady", [&](xb::Cursor& c) {
      for (const auto& code : warehouses) {
        // The row stores the code in upper case while the stock column uses lower case: "a1" gives
        // row "A1" and column `stava1`.
        std::string k = xb::upper(xb::alltrim(code));
        c.append({{c.fieldIndex("sklad"), xb::Value::character(k)},
                  {c.fieldIndex("lzakazkovy"), xb::Value::logical(k == "XXX" || k == "RRR")}});
      }
    });
    for (auto [name, sql] : {std::pair{"spohyby", kViewSpohyby}, std::pair{"svydajenc", kViewSvydajenc}}) {
      xb::dbc::ViewSpec v;
      v.name = name;
      v.sql = sql;
      db.createView(v);
    }
  } catch (...) {
    // Closed before the exception leaves, because the caller then deletes the folder with these
    // files.
    dbs.close(db.name());
    throw;
  }
  // The build must not stay open from the stage: its files are linked elsewhere next, and the
  // stage is removed.
  dbs.close(db.name());
}

// Written into the stage by createStockDatabase after linking and read by clearDeadStages.
const char* const kLinkedMark = ".linked";

// The stage of a run that is building: its folder held with an exclusive
// lock until the run ends (a killed run's lock goes with it).
struct StageLock {
  // -1 means the lock is not held, either because the folder could not be opened or because
  // another run has it. Callers test this after construction.
  int fd = -1;
  explicit StageLock(const fs::path& stage) {
    // The close-on-exec flag keeps a child program from inheriting the descriptor, which would
    // hold the lock after this run ended.
    fd = ::open(stage.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // LOCK_NB makes the call return at once instead of waiting for a run that is still building.
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~StageLock() {
    if (fd >= 0) ::close(fd);
  }
  // A copy would close the same descriptor a second time.
  StageLock(const StageLock&) = delete;
  StageLock& operator=(const StageLock&) = delete;
};

// A run killed while it linked its files leaves the container and part of
// the rest in the firm folder, and its stage, no longer locked and without
// the mark a run puts there once every file is linked, beside them. Every
// file of the folder that is the same file as one of that stage's is then
// the dead run's and goes, with the stage; nothing else is touched. A
// marked stage only goes itself: its database is whole.
void clearDeadStages(const fs::path& dest) {
  std::error_code ec;
  // The stages are collected before any is removed, so the folder does not change under its own
  // iterator.
  std::vector<fs::path> stages;
  for (const auto& e : fs::directory_iterator(dest, ec))
    if (e.is_directory(ec) && e.path().filename().string().rfind("_sklad", 0) == 0) stages.push_back(e.path());
  for (const auto& stage : stages) {
    StageLock lock(stage);
    if (lock.fd < 0) continue;  // a run that is still building
    // The mark lies inside the stage, so it is read before anything there is deleted.
    const bool linkedAll = fs::exists(stage / kLinkedMark, ec);
    for (const auto& f : fs::directory_iterator(stage, ec)) {
      if (linkedAll) break;
      struct stat a {}, b {};
      const fs::path linked = dest / f.path().filename();
      // Inode numbers are unique only within one file system, so the device must match too. If
      // `sklad.dbc` has inode 812 in both folders, the firm's copy is this stage's link and goes;
      // with another inode it belongs to someone else and stays. lstat looks at the entry itself,
      // so a symbolic link to a stage file does not match.
      if (::stat(f.path().c_str(), &a) == 0 && ::lstat(linked.c_str(), &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev)
        fs::remove(linked, ec);
    }
    fs::remove_all(stage, ec);
  }
}

}  // namespace

bool createStockDatabase(const std::string& folder, const std::vector<std::string>& warehouses, std::string* error) {
  // Built beside in a folder of its own, then linked into the firm folder
  // container first: a run killed while building leaves the firm folder as
  // it was, and of two runs at once only the one that links the container
  // first goes on.
  const fs::path dest(folder);
  // The stage lies inside the firm folder because a hard link cannot cross file systems. Its name
  // must begin with "_sklad", since clearDeadStages finds stages by that prefix.
  const fs::path stage = dest / ("_sklad" + xb::uniqueName());
  std::error_code ec;
  // The common way out up to the linking step: stores the reason if the caller wants one, removes
  // the stage and gives false.
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    fs::remove_all(stage, ec);
    return false;
  };
  // Runs before the check below, so a container left by a killed run does not make this one
  // refuse.
  clearDeadStages(dest);
  // An early refusal that saves a useless build. It does not decide between two runs, since
  // another may link its container after this check; the linking step does that.
  if (fs::exists(dest / "sklad.dbc", ec)) return fail(xb::Error::of(xb::err::FileExists).text() + " (sklad.dbc)");
  if (!fs::create_directory(stage, ec)) return fail("cannot create " + stage.string());
  // Held to the end of the function, through the removal of the stage, so another run does not
  // take this stage for a dead one.
  StageLock held(stage);
  if (held.fd < 0) return fail("cannot lock " + stage.string());
  try {
    buildIn(stage.string(), warehouses);
  } catch (const xb::Error& e) {
    return fail(e.text());
  }
  // `failed` receives the name of the file that could not be linked. If that name exists in the
  // firm folder, the caller is told the file exists; otherwise `why` is passed on.
  std::string failed, why;
  if (!xb::os::linkFilesInto(stage.string(), dest.string(), filesOf(stage), failed, why))
    return fail((fs::exists(dest / failed, ec) ? xb::Error::of(xb::err::FileExists).text() : why) + " (" + failed +
                ")");
  // The mark must be set before the stage is removed. If the run dies during the removal, the next
  // one finds the mark and leaves the linked files alone; without it they would look like a
  // half-finished link and be deleted.
  int mark = ::open((stage / kLinkedMark).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  if (mark >= 0) ::close(mark);
  // This removes only the stage's own names; the files live on through their links in the firm
  // folder.
  fs::remove_all(stage, ec);
  try {
    // Opened from its final place, since the build was closed under the stage path. If this fails
    // the result is false, but the linked files stay.
    xb::dbc::databases().open((dest / "sklad.dbc").string());
  } catch (const xb::Error& e) {
    if (error) *error = e.text();
    return false;
  }
  return true;
}

// Accepts only names from stockTableNames, after trimming and lowering, and gives false for
// others. The check comes first because the name becomes part of the SQL text below.
bool openPostedTable(const std::string& name) {
  std::string n = xb::lower(xb::alltrim(name));
  bool known = false;
  for (const auto& t : stockTableNames()) known = known || t == n;
  if (!known) return false;
  auto& s = xb::session();
  xb::SelectGuard keep;
  auto app = oapp();
  if (app && app->lsql) {
    // A cursor already open under this name is kept with its rows and counts as success.
    if (s.used(n)) return true;
    // "top 0" brings the columns without any row, so the cursor starts empty and the server sends
    // no stored data.
    return opendbf(xb::Value::character(n), xb::Value::character("select top 0 * from [" + n + "]"));
  }
  // Also taken when there is no application object.
  return opendbf(xb::Value::character(n), xb::Value::number(5));
}

}  // namespace trav::stock
