/*
 * Converts the tables of a DOS program and loads them into live Windows tables. The mapping table
 * data29 steers both ends: _dosconvdbf copies the mapped DOS tables into the work folder
 * convdoswin under their new names, and _dosappend replaces the rows of the live tables in cwinadr
 * with those copies. In between, _dosimport and _dossklad build the document lists DOKLADY and
 * SKL_DOKL from the copies and write document keys back into the books. These steps share
 * _dosconvadr and _dosdph, which _dosconvdbf sets, so it has to run first. _dosmzdy stands apart
 * and merges P_KMEN into M_KMEN in a given folder.
 */
#include "backup/pdata.h"

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <tuple>

#include "backup/zaloha_util.h"
#include "frame/routines.h"
#include "xbase/data/commands.h"
#include "xbase/data/data_functions.h"
#include "xbase/data/session.h"
#include "xbase/data/transaction.h"
#include "xbase/data/transfer.h"
#include "xbase/dbf/table.h"
#include "xbase/expr/expr.h"
#include "xbase/os/files.h"
#include "xbase/text/numbers.h"
#include "xbase/value/date.h"
#include "xbase/text/strings.h"
#include "xbase/value/error.h"
#include "xbase/vars/vars.h"

namespace trav {

// shared with the backup object's DOS exchange
bool cpzero(const std::string& file, int codepage);

namespace fs = std::filesystem;
using xb::Value;

namespace {

constexpr const char* kTitle = "Prevod údajov z DOS verzie";

// One mapping row. `daba` is the DOS file; the copy is named by `alias30`, or by `alias29` if that
// is empty. `malias` tells special tables by its beginning, `podm` and `apl` decide in kept()
// whether the row applies, `stpolia` and `npolia` are parallel comma lists of old and new field
// names, and `primkey` is the expression that finds duplicates.
struct MapRow {
  std::string daba, malias, alias30, alias29, podm, apl, stpolia, npolia, primkey;
};

// The rows of the DOS mapping table, in table order; `all` gets the count of
// every row. Throws xb::Error when the table is missing.
std::vector<MapRow> mapping(size_t& all) {
  auto d29 = xb::os::findFile("data29", "dbf");
  if (!d29) throw xb::Error(1, "DATA29.DBF");
  std::vector<MapRow> out;
  auto m = xb::DbfCursor::open(*d29, xb::dbf::OpenMode::ReadOnly, true);
  // Deleted rows are counted here but not returned, so a progress bar that runs to `all` may stop
  // short of its end.
  all = m->reccount();
  for (uint32_t r = 1; r <= m->reccount(); ++r) {
    m->go(r);
    if (m->deleted()) continue;
    out.push_back({zal::text(*m, "daba"), zal::text(*m, "malias"), zal::text(*m, "alias30"), zal::text(*m, "alias29"),
                   zal::text(*m, "podm"), zal::text(*m, "apl"), zal::text(*m, "stpolia"), zal::text(*m, "npolia"),
                   zal::text(*m, "primkey")});
  }
  return out;
}

// The kind of bookkeeping as a trimmed capital; a blank setting counts as "P".
std::string druc() {
  std::string d = xb::upper(xb::alltrim(xb::setting<std::string>("druc", "P")));
  return d.empty() ? "P" : d;
}

// An empty `podm` fits both kinds of bookkeeping, but an empty `apl` drops the row. `apl` is
// sought inside the chosen letters, so a row with "S" is kept for the choice "US".
bool kept(const MapRow& m, const std::string& apl) {
  std::string podm = xb::upper(m.podm);
  if (!podm.empty() && podm != druc()) return false;
  return !m.apl.empty() && xb::upper(apl).find(xb::upper(m.apl)) != std::string::npos;
}

// The mapping may name a table with or without its extension; ".DBF" is added when there is none.
std::string tableIn(const std::string& folder, const std::string& name) {
  std::string n = xb::alltrim(name);
  if (fs::path(n).extension().empty()) n += ".DBF";
  return zal::disk(zal::join(folder, n));
}

// The error_code overload turns an unreadable path into false instead of an exception.
bool isFile(const std::string& p) {
  std::error_code ec;
  return !p.empty() && fs::is_regular_file(p, ec);
}

std::string errorText(const std::exception& e) {
  if (auto* x = dynamic_cast<const xb::Error*>(&e)) return x->text();
  return e.what();
}

// `s` alone is upper-cased, so `p` has to be given in capitals.
bool startsWith(const std::string& s, const char* p) { return xb::upper(s).rfind(p, 0) == 0; }

// The result points into `fields`; the caller must keep that vector alive for as long as it uses
// the pointer.
const xb::FieldDef* findField(const std::vector<xb::FieldDef>& fields, const std::string& n) {
  for (const auto& f : fields)
    if (xb::upper(f.name) == xb::upper(n)) return &f;
  return nullptr;
}

std::vector<xb::FieldDef> fieldsOf(const std::string& path) {
  auto t = xb::dbf::Table::open(path, xb::dbf::OpenMode::ReadOnly);
  return t->fields();
}

// Adds the fields a closed table lacks.
void addMissing(const std::string& path, const std::vector<xb::FieldDef>& defs) {
  // The missing fields go into one alterTable call. A field that exists under the same name keeps
  // its type and width, even where they differ from `defs`.
  auto have = fieldsOf(path);
  std::vector<xb::dbf::AlterOp> ops;
  for (const auto& d : defs)
    if (!findField(have, d.name)) ops.push_back(xb::dbf::addColumn(d));
  if (!ops.empty()) xb::dbf::alterTable(path, ops);
}

// Renames fields of a closed table in list order; a missing field, or a new
// name already taken, is passed over.
void renameFields(const std::string& path, const std::vector<std::pair<std::string, std::string>>& ren) {
  for (const auto& [from, to] : ren) {
    // The structure is read again for every pair, because an earlier rename may have freed or
    // taken a name. With "b" to "c" listed before "a" to "b" both succeed; in the reverse order
    // "a" is passed over because "b" is still taken.
    auto have = fieldsOf(path);
    const xb::FieldDef* f = findField(have, from);
    if (!f || findField(have, to)) continue;
    xb::FieldDef d = *f;
    d.name = xb::upper(to);
    xb::dbf::alterTable(path, {xb::dbf::alterColumn(f->name, d)});
  }
}

// Partner codes narrower than 4 become C(4) with a leading zero.
void widenPartner(const std::string& path) {
  auto have = fieldsOf(path);
  const xb::FieldDef* f = findField(have, "partner");
  // A C(3) code "125" ends as "0125" in C(4). The width test also keeps a second run from adding
  // another zero, and blank codes stay blank.
  if (!f || f->type != 'C' || f->width >= 4) return;
  xb::FieldDef d = *f;
  d.width = 4;
  xb::dbf::alterTable(path, {xb::dbf::alterColumn(f->name, d)});
  auto c = xb::DbfCursor::open(path, xb::dbf::OpenMode::Exclusive);
  for (uint32_t r = 1; r <= c->reccount(); ++r) {
    c->go(r);
    std::string p = zal::text(*c, "partner");
    if (!p.empty()) c->replace("partner", Value::character("0" + p));
  }
  c->flush();
  c->close();
}

// Text form of a value for sorting and comparing. Numbers are set to a fixed width of 20, so for
// non-negative ones text order is number order: 5 comes before 10.
std::string keyText(const Value& v) {
  if (v.isText()) return v.str();
  if (v.isNumeric()) return xb::str(v.toDouble(), 20, 6);
  if (v.kind() == xb::Kind::Logical) return v.asBool() ? "T" : "F";
  return v.str();
}

// A value that is no date counts as year 0 and so falls before the current year in the comparisons
// below.
int yearOf(const Value& v) { return v.kind() == xb::Kind::Date ? xb::ymdFromJulian(v.julian()).year : 0; }

// Dates become their Julian day number, so equal days compare equal whatever the display format.
std::string dayKey(const Value& v) { return v.kind() == xb::Kind::Date ? std::to_string(v.julian()) : keyText(v); }

// A missing column counts as 0, which lets the sums below name columns that a given table may
// lack.
double num(const xb::Cursor& c, const char* n) {
  int i = c.fieldIndex(n);
  if (i < 0) return 0;
  Value v = c.get(i);
  return v.isNumeric() ? v.toDouble() : 0;
}

// Width of the invoice number, taken from the application object `oapp` when it has a usable
// `npmfa`; otherwise, and on an exception, it is 10.
int invoiceWidth() {
  if (xb::Variable* v = xb::vars().find("oapp"); v && v->value.kind() == xb::Kind::Object && v->value.obj()) {
    try {
      Value w = v->value.obj()->get("npmfa");
      if (w.isNumeric() && w.toDouble() >= 1) return int(w.toDouble());
    } catch (const std::exception&) {
    }
  }
  return 10;
}

// Runs `f` on every row of a closed table opened exclusively.
void eachRow(const std::string& path, const std::function<void(xb::DbfCursor&, uint32_t)>& f) {
  auto c = xb::DbfCursor::open(path, xb::dbf::OpenMode::Exclusive);
  for (uint32_t r = 1; r <= c->reccount(); ++r) {
    c->go(r);
    // Deleted rows are skipped but still count in `r`, so keys made from `r` are unique yet may
    // have gaps.
    if (!c->deleted()) f(*c, r);
  }
  c->flush();
  c->close();
}

void appendFile(const std::string& path, const std::string& from) {
  // A missing source is no error, so callers can pass tables that some installations do not have.
  if (!isFile(from)) return;
  auto c = xb::DbfCursor::open(path, xb::dbf::OpenMode::Exclusive);
  xb::appendFrom(*c, from);
  c->flush();
  c->close();
}

}  // namespace

XB_DEFINE_CLASS(pdata, xb::Object, b) {
  using T = pdata;
  b.prop("_doszdroj", &T::_doszdroj).prop("_dosconvadr", &T::_dosconvadr).prop("cwinadr", &T::cwinadr);
  b.prop("_dosapl", &T::_dosapl).prop("aktrok", &T::aktrok).prop("_dosdph", &T::_dosdph);
  b.prop("nteplomer", &T::nteplomer).prop("nteplomercelkom", &T::nteplomercelkom).prop("cteplomer", &T::cteplomer);
  // Missing arguments and those that are not text become "". The two methods below copy this
  // helper into their lambdas, which outlive this function's locals.
  auto text = [](std::vector<Value>& a, size_t i) {
    return i < a.size() && a[i].isText() ? a[i].str() : std::string();
  };
  b.method("Init", [](T& o, std::vector<Value>&) {
    o.Init();
    return Value::logical(true);
  });
  b.method("_dosconvdbf", [](T& o, std::vector<Value>&) { return Value::logical(o._dosconvdbf()); });
  b.method("_dosconvtree", [text](T& o, std::vector<Value>& a) {
    return Value::logical(o._dosconvtree(text(a, 0), text(a, 1)));
  });
  b.method("_dosjosnconv", [](T& o, std::vector<Value>&) { return Value::logical(o._dosjosnconv()); });
  b.method("_dosimport", [](T& o, std::vector<Value>&) { return Value::logical(o._dosimport()); });
  b.method("_dossklad", [](T& o, std::vector<Value>&) { return Value::logical(o._dossklad()); });
  b.method("_dosappend", [](T& o, std::vector<Value>&) { return Value::logical(o._dosappend()); });
  b.method("_dosmzdy", [text](T& o, std::vector<Value>& a) { return Value::logical(o._dosmzdy(text(a, 0))); });
}

// An empty text keeps the last caption, so loops can move the number alone.
void pdata::progress(double done, double total, const std::string& text) {
  nteplomer = done;
  nteplomercelkom = total;
  if (!text.empty()) cteplomer = text;
}

void pdata::Init() {
  // A missing or blank `druc` is set to "P" before druc() is asked, and lpodv and ljedn are then
  // always opposites of each other.
  if (!xb::vars().exists("druc") || xb::alltrim(xb::setting<std::string>("druc", "")).empty())
    xb::vars().declarePublic("druc").value = Value::character("P");
  bool podv = druc() == "P";
  xb::vars().declarePublic("lpodv").value = Value::logical(podv);
  xb::vars().declarePublic("ljedn").value = Value::logical(!podv);
  aktrok = xb::setting<double>("e_rok", aktrok);
}

// Every table is handled on its own: a failure is shown, turns the result to false, and the loop
// goes on with the next one. Within a table the order is copy, rename, then tree keys, because the
// tree step looks its columns up by their new names.
bool pdata::_dosconvdbf() {
  size_t all = 0;
  std::vector<MapRow> rows;
  try {
    rows = mapping(all);
  } catch (const xb::Error& e) {
    zal::stop("Zoznam tabuliek na prevod sa nepodarilo otvoriť: " + e.text(), kTitle);
    return false;
  }
  _dosconvadr = zal::join(xb::alltrim(xb::os::defaultFolder()), "convdoswin");
  zal::makeFolder(_dosconvadr);
  double done = 0;
  progress(0, double(all), "Prevod a konverzia tabuliek...");
  bool ok = true;
  for (const auto& m : rows) {
    if (!kept(m, _dosapl)) continue;
    progress(++done, double(all), "");
    std::string dos = tableIn(_doszdroj, m.daba);
    if (m.daba.empty() || m.malias.empty() || !isFile(dos)) continue;
    // The same choice of name decides which copies the later steps find, since they open them by
    // fixed names such as DOKLADY's source books.
    std::string name = xb::upper(m.alias30.empty() ? m.alias29 : m.alias30);
    if (name.empty()) continue;
    std::string copy = tableIn(_dosconvadr, name);
    try {
      // This marks the DOS file itself, and must come before it is opened, so that the append
      // further down knows which code page to convert from.
      cpzero(dos, 895);
      uint32_t n = 0;
      {
        // The inner block closes the source before cpzero touches the copy and before the append
        // opens the DOS file again.
        auto src = xb::DbfCursor::open(dos, xb::dbf::OpenMode::ReadOnly, true);
        n = src->reccount();
        // An empty DOS table is passed over here, before it can set _dosdph or start a copy.
        if (n == 0) continue;
        // Later steps handle the VAT book PDPH just when this flag is set.
        if (startsWith(m.malias, "DPH")) _dosdph = true;
        std::error_code ec;
        // Removes the companion files of an earlier copy too, so that none of them is left beside
        // the new table.
        for (const auto& f : zal::tableFiles(copy)) fs::remove(f, ec);
        // an empty copy marked with the tables' code page takes the rows, so
        // its text is converted from the DOS code page
        xb::copyStructure(*src, copy);
      }
      cpzero(copy, 1250);
      {
        auto dst = xb::DbfCursor::open(copy, xb::dbf::OpenMode::Exclusive);
        xb::appendFrom(*dst, dos);
        dst->flush();
        dst->close();
      }
      if (!m.stpolia.empty()) {
        auto olds = aretaz(m.stpolia, ','), news = aretaz(m.npolia, ',');
        std::vector<std::pair<std::string, std::string>> ren;
        bool partner = false;
        // Old and new names are paired by position. A pair with an empty side is ignored, and so
        // is the surplus of the longer list.
        for (size_t i = 0; i < olds.size() && i < news.size(); ++i) {
          if (olds[i].empty() || news[i].empty()) continue;
          ren.emplace_back(olds[i], news[i]);
          if (startsWith(news[i], "PARTNER")) partner = true;
        }
        renameFields(copy, ren);
        // Has to follow the renames, because it looks for the field under its new name "partner".
        if (partner) widenPartner(copy);
      }
      bool stredis = startsWith(m.malias, "STREDIS"), skup = startsWith(m.malias, "SKL_SKUP"),
           josn = startsWith(m.malias, "J_OSNOVA");
      if (stredis || skup || josn) {
        addMissing(copy, {xb::dbf::field("key", 'C', 5), xb::dbf::field("parent", 'C', 4)});
        if (josn) {
          // This step opens JOSNOVA in the work folder by name instead of taking `copy`, so the
          // mapping must give the table that name.
          if (!_dosjosnconv()) ok = false;
        } else {
          // The column that holds the code differs: SKUPINA for stock groups, CIS_STR for centres
          // of application M, STREDISKO for other centres.
          std::string code = skup ? "SKUPINA" : xb::upper(m.apl) == "M" ? "CIS_STR" : "STREDISKO";
          if (!_dosconvtree(code, copy)) ok = false;
        }
      }
    } catch (const std::exception& e) {
      ok = false;
      zal::warn("Tabuľku " + xb::upper(m.daba) + " sa nepodarilo previesť: " + errorText(e), kTitle);
    }
  }
  return ok;
}

bool pdata::_dosimport() {
  try {
    // _doszapisid numbers the records of DOKLADY and so needs the complete list that _dosdoklconv
    // leaves behind.
    if (!_dosdoklconv()) return false;
    _doszapisid();
  } catch (const std::exception& e) {
    zal::warn("Doklady sa nepodarilo previesť: " + errorText(e), kTitle);
    return false;
  }
  return true;
}

// Collects the documents of the books into DOKLADY. The books are entered in a fixed order,
// invoices, then journal, then VAT, and _doszapisdokladu passes over documents it already knows,
// so a document found in several books keeps the typobratu and odkial of the first one.
bool pdata::_dosdoklconv() {
  // The tables below are opened exclusively, which a cursor still open in the session would
  // prevent.
  xb::session().closeTables();
  bool podv = druc() == "P";
  auto in = [&](const char* n) { return tableIn(_dosconvadr, n); };
  std::string dokl = in("DOKLADY");
  std::error_code ec;
  for (const auto& f : zal::tableFiles(dokl)) fs::remove(f, ec);
  xb::createTableWithRows(
      dokl,
      {xb::dbf::field("doklad", 'C', 10), xb::dbf::field("datum", 'D', 8), xb::dbf::field("datumzdpln", 'D', 8),
       xb::dbf::field("partner", 'C', 4), xb::dbf::field("faktura", 'C', invoiceWidth()),
       xb::dbf::field("typobratu", 'C', 5), xb::dbf::field("zakltyp", 'C', 1), xb::dbf::field("pdoklad", 'C', 14),
       xb::dbf::field("odkial", 'C', 20)},
      {});
  // payments: those of the current year or later enter neither journal nor list
  for (auto [name, ucet, nazov] : {std::tuple{"UHRADYDF", "321", "Úhrada DF"}, {"UHRADYOF", "311", "Úhrada OF"}}) {
    // Payments get their account, 321 for received and 311 for issued invoices, and zakltyp "U"
    // before they are joined to the journal.
    std::string p = in(name);
    if (!isFile(p)) continue;
    addMissing(p, {xb::dbf::field("ucet", 'C', 6), xb::dbf::field("zakltyp", 'C', 1), xb::dbf::field("nazov", 'C', 30)});
    auto c = xb::DbfCursor::open(p, xb::dbf::OpenMode::Exclusive);
    for (uint32_t r = 1; r <= c->reccount(); ++r) {
      c->go(r);
      c->replace({{"ucet", Value::character(ucet)}, {"zakltyp", Value::character("U")}, {"nazov", Value::character(nazov)}});
      // With aktrok 2024 a payment of 2023 stays and one of 2024 goes. A date that is no date
      // counts as year 0 and stays.
      if (c->hasField("datum") && yearOf(c->get("datum")) >= int(aktrok)) c->deleteCurrent();
    }
    c->flush();
    // Takes the deleted payments out physically, so the append into the journal cannot meet them.
    if (xb::dbf::Table* t = c->table()) t->pack();
    c->close();
  }
  std::string journal = in(podv ? "PDENNIK" : "JDENNIK");
  for (auto [name, typ, pp, ucet, side] : {std::tuple{"PODBFAKT", "OF01", "PP_OF", "311", "ma_dat"},
                                           {"PDODFAKT", "DF01", "PP_DF", "321", "dal"}}) {
    std::string p = in(name);
    if (!isFile(p)) continue;
    addMissing(p, {xb::dbf::field("pdoklad", 'C', 14), xb::dbf::field("typobratu", 'C', 5),
                   xb::dbf::field("primkey", 'I', 4)});
    // Invoices from before the current year, gathered as journal rows when the bookkeeping is of
    // kind "P". They reach the journal further down by way of PP_OF and PP_DF.
    std::vector<xb::Row> before;
    eachRow(p, [&](xb::DbfCursor& c, uint32_t r) {
      c.replace({{"primkey", Value::number(r)}, {"typobratu", Value::character(typ)}});
      if (podv && c.hasField("datum") && yearOf(c.get("datum")) < int(aktrok)) {
        xb::Row j;
        for (const char* f : {"datum", "doklad", "faktura", "partner", "nazov", "stredisko", "typobratu"})
          if (c.hasField(f)) j.set(f, c.get(f));
        j.set("ucet", Value::character(ucet));
        // The invoice amount goes to the side given in the table above: ma_dat for account 311,
        // dal for 321.
        j.set(side, Value::number(num(c, "cena")));
        before.push_back(j);
      }
    });
    if (podv && isFile(journal)) {
      std::string pth = in(pp);
      for (const auto& f : zal::tableFiles(pth)) fs::remove(f, ec);
      {
        auto jc = xb::DbfCursor::open(journal, xb::dbf::OpenMode::ReadOnly, true);
        // The journal serves as the template, so the rows can later be appended to it field by
        // field.
        xb::copyStructure(*jc, pth);
      }
      auto c = xb::DbfCursor::open(pth, xb::dbf::OpenMode::Exclusive);
      for (const auto& row : before) {
        // Fields that the journal does not have are dropped here before the row is written.
        xb::Row keep;
        for (const auto& [n, v] : row.items())
          if (c->hasField(n)) keep.set(n, v);
        c->appendRow(keep);
      }
      c->flush();
      c->close();
    }
    _doszapisdokladu(xb::lower(name));
  }
  if (isFile(journal)) {
    addMissing(journal, {xb::dbf::field("pdoklad", 'C', 14), xb::dbf::field("typobratu", 'C', 5),
                         xb::dbf::field("primkey", 'I', 4), xb::dbf::field("zakltyp", 'C', 1)});
    if (podv) {
      // Must come before the renumbering below, which gives these rows their primkey too.
      for (const char* f : {"PP_OF", "PP_DF"}) appendFile(journal, in(f));
    } else {
      eachRow(journal, [&](xb::DbfCursor& c, uint32_t) {
        // The tests run in this order, so a row with both cash and bank amounts ends as VU01.
        if (num(c, "hot_pr") + num(c, "hot_vyd") != 0) c.replace("typobratu", Value::character("PK01"));
        if (num(c, "ucet_pr") + num(c, "ucet_vyd") != 0) c.replace("typobratu", Value::character("VU01"));
        // The number is read untrimmed because the two blanks after "PS" are part of the
        // comparison; a number such as "PS01" is not taken for an opening balance.
        std::string d = c.hasField("doklad") && c.get("doklad").isText() ? c.get("doklad").str() : "";
        if (xb::left(d, 4) == "PS  " || xb::upper(zal::text(c, "nazov")).rfind("POCIATOCNY STAV", 0) == 0)
          c.replace("zakltyp", Value::character("P"));
      });
    }
    // Payments join after the classification above, so they keep the zakltyp "U" they were given
    // and are not reclassified.
    for (const char* f : {"UHRADYOF", "UHRADYDF"}) appendFile(journal, in(f));
    // Renumbers across everything appended, since the joined rows would otherwise carry no key or
    // one from their own table.
    eachRow(journal, [](xb::DbfCursor& c, uint32_t r) { c.replace("primkey", Value::number(r)); });
    _doszapisdokladu(podv ? "pdennik" : "jdennik");
  }
  std::string dph = in("PDPH");
  // Without a DOS VAT table the flag is unset and the whole VAT part is skipped.
  if (_dosdph && isFile(dph)) {
    addMissing(dph, {xb::dbf::field("pdoklad", 'C', 14), xb::dbf::field("primkey", 'I', 4),
                     xb::dbf::field("typ", 'C', 1), xb::dbf::field("datumzdpln", 'D', 8)});
    eachRow(dph, [](xb::DbfCursor& c, uint32_t) {
      // each of the two taxes counted twice
      double sum = num(c, "psum5t") + num(c, "psum5d") + num(c, "psum23t") + num(c, "psum23d") +
                   2 * (num(c, "pdan5t") + num(c, "pdan23t"));
      // "V" stands when any base or tax remains in the sum or psum0 is not zero; a row of zeros
      // becomes "Y".
      c.replace("typ", Value::character(sum != 0 || num(c, "psum0") != 0 ? "V" : "Y"));
    });
    // Joined after `typ` has been set for the book's own rows; those that arrive without a `typ`
    // get "N" in the next pass.
    appendFile(dph, in("PDFDPH"));
    // The copies are gathered first and written after the pass, because eachRow holds the table
    // exclusively and would also walk into rows appended meanwhile.
    std::vector<xb::Row> copies;
    eachRow(dph, [&](xb::DbfCursor& c, uint32_t) {
      if (zal::text(c, "typ").empty()) c.replace("typ", Value::character("N"));
      c.replace("datumzdpln", c.get("datum"));
      std::string fd = zal::text(c, "f_doklad");
      // A "V" row whose invoice has a different number and day gets a second row for the invoice
      // itself. A row for document "B12" of 5 March with f_doklad "F7" and f_datum 28 February
      // adds a "Q" row "F7" dated 28 February.
      if (zal::text(c, "typ") == "V" && !zal::text(c, "faktura").empty() && !fd.empty() &&
          fd != zal::text(c, "doklad") && c.hasField("f_datum") && dayKey(c.get("f_datum")) != dayKey(c.get("datum"))) {
        xb::Row q = c.scatterRow();
        q.set("doklad", c.get("f_doklad"));
        q.set("datum", c.get("f_datum"));
        q.set("datumzdpln", c.get("f_datum"));
        q.set("typ", Value::character("Q"));
        copies.push_back(q);
      }
    });
    {
      auto c = xb::DbfCursor::open(dph, xb::dbf::OpenMode::Exclusive);
      for (const auto& q : copies) c->appendRow(q);
      c->flush();
      c->close();
    }
    // Comes after the copies are appended, so that they too get a primkey of their own instead of
    // that of their source row.
    eachRow(dph, [](xb::DbfCursor& c, uint32_t r) { c.replace("primkey", Value::number(r)); });
    _doszapisdokladu("pdph");
  }
  return true;
}

// Adds to DOKLADY those documents of one book that are not listed yet. DOKLADY must exist; a
// missing book is passed over silently.
void pdata::_doszapisdokladu(const std::string& alias) {
  std::string a = xb::lower(alias);
  bool vat = a == "pdph";
  std::string book = tableIn(_dosconvadr, xb::upper(a)), dokl = tableIn(_dosconvadr, "DOKLADY");
  if (!isFile(book)) return;
  // Identifies a document by day, number, partner and invoice. For the VAT book the day is left
  // out, so a VAT row finds its document even when the two dates differ.
  auto keyOf = [&](const xb::Cursor& c) {
    std::string k = (vat ? std::string() : dayKey(c.get("datum"))) + "|" + zal::text(c, "doklad") + "|" +
                    zal::text(c, "partner") + "|" + zal::text(c, "faktura");
    return k;
  };
  auto d = xb::DbfCursor::open(dokl, xb::dbf::OpenMode::Exclusive);
  std::map<std::string, uint32_t> known;
  for (uint32_t r = 1; r <= d->reccount(); ++r) {
    d->go(r);
    // emplace keeps the first record of a key. Without the day several documents may share one,
    // and the VAT book then updates the lowest record.
    known.emplace(keyOf(*d), r);
  }
  auto b = xb::DbfCursor::open(book, xb::dbf::OpenMode::ReadOnly, true);
  const char* what = a == "pdodfakt"   ? "Prevod čísiel dokladov - kniha DF..."
                     : a == "podbfakt" ? "Prevod čísiel dokladov - kniha OF..."
                     : vat             ? "Prevod čísiel dokladov - kniha DPH..."
                                       : "Prevod čísiel dokladov - denník...";
  progress(0, double(b->reccount()), what);
  for (uint32_t r = 1; r <= b->reccount(); ++r) {
    progress(r, double(b->reccount()), "");
    b->go(r);
    if (b->deleted()) continue;
    std::string k = keyOf(*b);
    auto it = known.find(k);
    if (it != known.end()) {
      // A known document gets no new record, but the VAT book still supplies its datumzdpln; of
      // several VAT rows the last one counts.
      if (vat) {
        d->go(it->second);
        d->replace("datumzdpln", b->get("datum"));
      }
      continue;
    }
    xb::Row row;
    for (const char* f : {"doklad", "datum", "partner", "faktura", "typobratu", "zakltyp"})
      if (b->hasField(f)) row.set(f, b->get(f));
    row.set("odkial", Value::character(a));
    if (vat) row.set("datumzdpln", b->get("datum"));
    d->appendRow(row);
    // Entering the new key at once keeps further rows of the same document in this book from
    // adding it again.
    known.emplace(k, d->recno());
  }
  b->close();
  d->flush();
  d->close();
}

// Gives every document its key and links the books to it. The key is the record number in DOKLADY,
// so that table must not be packed or sorted between this step and the use of the keys.
void pdata::_doszapisid() {
  bool podv = druc() == "P";
  auto in = [&](const char* n) { return tableIn(_dosconvadr, n); };
  struct Doc {
    std::string day, doklad, faktura, partner, pdoklad;
  };
  std::vector<Doc> docs;
  eachRow(in("DOKLADY"), [&](xb::DbfCursor& c, uint32_t r) {
    // Right-aligned to 14 characters: record 37 becomes twelve blanks and "37".
    std::string p = xb::padl(std::to_string(r), 14);
    c.replace("pdoklad", Value::character(p));
    // The previous-year mark comes first; the opening-balance mark below fills just a zakltyp that
    // is still blank and so does not replace it.
    if (podv && yearOf(c.get("datum")) < int(aktrok)) c.replace("zakltyp", Value::character("U"));
    if (xb::left(c.get("doklad").str(), 4) == "PS  " && zal::text(c, "zakltyp").empty())
      c.replace("zakltyp", Value::character("P"));
    docs.push_back({dayKey(c.get("datum")), zal::text(c, "doklad"), zal::text(c, "faktura"), zal::text(c, "partner"), p});
  });
  progress(0, double(docs.size()), "Vytváranie väzieb...");
  // The flag says whether the date belongs to the key. It is false for the VAT book, whose dates
  // may differ from those of the document.
  std::vector<std::pair<std::string, bool>> books = {{podv ? "PDENNIK" : "JDENNIK", true}, {"PDODFAKT", true},
                                                     {"PODBFAKT", true}};
  if (_dosdph) books.push_back({"PDPH", false});
  for (const auto& [name, withDay] : books) {
    std::string p = in(name.c_str());
    if (!isFile(p)) continue;
    // the book's rows by date (not for the VAT book), number and invoice
    std::map<std::string, std::vector<uint32_t>> rows;
    {
      auto c = xb::DbfCursor::open(p, xb::dbf::OpenMode::ReadOnly, true);
      for (uint32_t r = 1; r <= c->reccount(); ++r) {
        c->go(r);
        if (c->deleted()) continue;
        // Indexing the record numbers once lets each document go straight to its rows instead of
        // scanning the book again.
        rows[(withDay ? dayKey(c->get("datum")) : "") + "|" + zal::text(*c, "doklad") + "|" + zal::text(*c, "faktura")]
            .push_back(r);
      }
    }
    auto c = xb::DbfCursor::open(p, xb::dbf::OpenMode::Exclusive);
    for (const auto& d : docs) {
      auto it = rows.find((withDay ? d.day : "") + "|" + d.doklad + "|" + d.faktura);
      if (it == rows.end()) continue;
      for (uint32_t r : it->second) {
        c->go(r);
        // The row's partner must begin with the document's; a document without a partner therefore
        // fits any row of its key. When several documents fit a row, the last one in DOKLADY order
        // stays.
        if (zal::text(*c, "partner").rfind(d.partner, 0) == 0) c->replace("pdoklad", Value::character(d.pdoklad));
      }
    }
    c->flush();
    c->close();
  }
  progress(double(docs.size()), double(docs.size()), "");
}

// Builds the stock documents. Movements are grouped into documents, issues take their cost from
// the pairing table, the surviving documents get a date order and an id, and that id goes into the
// rewritten movement and pairing tables and into SKL_DOKL. SKL_POH is required, SKL_PNC may be
// missing.
bool pdata::_dossklad() {
  xb::session().closeTables();
  auto in = [&](const char* n) { return tableIn(_dosconvadr, n); };
  std::string poh = in("SKL_POH"), pnc = in("SKL_PNC"), dokl = in("SKL_DOKL");
  if (!isFile(poh)) {
    zal::warn("Skladové pohyby SKL_POH sa nenašli.", kTitle);
    return false;
  }
  try {
    std::error_code ec;
    for (const auto& f : zal::tableFiles(dokl)) fs::remove(f, ec);
    int fw = invoiceWidth();
    xb::createTableWithRows(
        dokl,
        {xb::dbf::field("id_dl", 'C', 14), xb::dbf::field("dod_list", 'C', 10), xb::dbf::field("datum", 'D', 8),
         xb::dbf::field("partner", 'C', 4), xb::dbf::field("faktura", 'C', fw), xb::dbf::field("stredisko", 'C', 3),
         xb::dbf::field("zakazka", 'C', 8), xb::dbf::field("rozvoz", 'C', 2), xb::dbf::field("kasa", 'C', 2),
         xb::dbf::field("pr_vyd", 'C', 1), xb::dbf::field("druh_poh", 'C', 2), xb::dbf::field("nak_cena", 'N', 14, 2),
         xb::dbf::field("pr_cena", 'N', 14, 2), xb::dbf::field("pr_cenadph", 'N', 14, 2),
         xb::dbf::field("zlava", 'N', 6, 2)},
        {});
    addMissing(poh, {xb::dbf::field("id_dl", 'C', 14)});
    if (isFile(pnc)) addMissing(pnc, {xb::dbf::field("id_dl", 'C', 14)});
    // a document: its date, direction, number and partner
    auto groupOf = [](const xb::Cursor& c) {
      return dayKey(c.get("datum")) + "|" + xb::upper(zal::text(c, "pr_vyd")) + "|" + zal::text(c, "dod_list") + "|" +
             zal::text(c, "partner");
    };
    auto orderOf = [](const xb::Cursor& c) {
      Value d = c.get("datum");
      // Zero-padded to ten digits, so that comparing the texts puts the days in calendar order; a
      // value that is no date comes first.
      return xb::padl(std::to_string(d.kind() == xb::Kind::Date ? d.julian() : 0), 10, "0") + "|" +
             xb::upper(zal::text(c, "pr_vyd")) + "|" + zal::text(c, "dod_list");
    };
    // Running totals of one document: `nak` is the cost of its movements, `zap` the part from
    // negative quantities, `ncena` the cost from the pairing rows. `head` holds the fields of its
    // first movement, and `id` stays empty when the document is dropped.
    struct Doc {
      std::string order, number;
      xb::Row head;
      double nak = 0, zap = 0, pr = 0, prdph = 0, dph = 0, ncena = 0;
      bool paired = false, issue = false;
      std::string id;
    };
    std::map<std::string, Doc> groups;
    {
      auto c = xb::DbfCursor::open(poh, xb::dbf::OpenMode::ReadOnly, true);
      for (uint32_t r = 1; r <= c->reccount(); ++r) {
        c->go(r);
        if (c->deleted()) continue;
        std::string dir = xb::upper(zal::text(*c, "pr_vyd"));
        if (dir != "P" && dir != "V") continue;
        // The first movement of a group creates the document and supplies its head; later ones
        // just add to the sums.
        auto [it, fresh] = groups.try_emplace(groupOf(*c));
        Doc& d = it->second;
        if (fresh) {
          d.order = orderOf(*c);
          d.number = zal::text(*c, "dod_list");
          d.issue = dir == "V";
          for (const char* f : {"datum", "dod_list", "partner", "stredisko", "zakazka", "rozvoz", "sklad", "dan",
                                "faktura", "druh_poh", "pr_vyd", "kasa"})
            if (c->hasField(f)) d.head.set(f, c->get(f));
          if (c->hasField("zlavap")) d.head.set("zlava", c->get("zlavap"));
        }
        double q = num(*c, "mnozstvo"), nak = num(*c, "nak_cena") * q;
        d.nak += nak;
        // Ten pieces at 2 and minus three at 2 give `nak` 14 and `zap` -6.
        if (q < 0) d.zap += nak;
        d.pr += q * num(*c, "pr_cena");
        d.prdph += q * num(*c, "pr_cenadph");
        d.dph += q * num(*c, "pr_cena") * num(*c, "dan") / 100;
      }
    }
    // the FIFO value the issues consumed
    if (isFile(pnc)) {
      auto c = xb::DbfCursor::open(pnc, xb::dbf::OpenMode::ReadOnly, true);
      for (uint32_t r = 1; r <= c->reccount(); ++r) {
        c->go(r);
        if (c->deleted() || xb::upper(zal::text(*c, "pr_vyd")) != "V") continue;
        auto it = groups.find(groupOf(*c));
        // A pairing row without a matching movement document is ignored; it does not create one.
        if (it == groups.end()) continue;
        it->second.paired = true;
        it->second.ncena += num(*c, "nak_cena") * num(*c, "mnozstvo");
      }
    }
    std::set<std::string> issued;
    // Gathered before the filter below runs, so its outcome does not depend on whether the paired
    // issue comes earlier or later in the map.
    for (auto& [k, d] : groups)
      if (d.issue && d.paired) issued.insert(d.number);
    std::vector<Doc*> docs;
    for (auto& [k, d] : groups) {
      if (d.issue) {
        if (!d.paired) {
          // An issue without pairing rows survives if it has returns and its number is not taken
          // by another kept issue. The insert makes the first such document of a number the only
          // one.
          if (d.zap == 0 || issued.count(d.number)) continue;
          issued.insert(d.number);
        }
        // For an issue the pairing cost replaces the movement cost, and the returns are added:
        // pairing rows worth 19 and returns of -6 give 13. Receipts keep the movement sum.
        d.nak = d.ncena + d.zap;
      }
      // Pointers into the map stay valid, because the nodes of a std::map do not move and nothing
      // is added or erased after this.
      docs.push_back(&d);
    }
    // Documents with the same day, direction and number keep the map's order, which makes the
    // numbering below repeatable.
    std::stable_sort(docs.begin(), docs.end(), [](const Doc* a, const Doc* b) { return a->order < b->order; });
    for (size_t i = 0; i < docs.size(); ++i) {
      std::string n = std::to_string(i + 1), num_ = xb::alltrim(docs[i]->number);
      // Zeros fill the id up to 14 characters: number "1234" as fifth document leaves room for 8,
      // giving "1234_000000005".
      int room = 14 - int(xb::len(num_)) - 1 - int(n.size());
      docs[i]->id = num_ + "_" + (room > 0 ? std::string(size_t(room), '0') : "") + n;
    }
    std::map<std::string, std::string> idOf;
    // Dropped documents are not entered, so their movement and pairing rows get a blank id_dl
    // below.
    for (auto& [k, d] : groups)
      if (!d.id.empty()) idOf[k] = d.id;
    // the movement and pairing rows in their documents' order, with the keys
    for (auto [table, work] : {std::pair{poh, in("P_POH")}, std::pair{pnc, in("P_PNC")}}) {
      if (!isFile(table)) continue;
      std::vector<std::pair<std::string, xb::Row>> rows;
      {
        auto c = xb::DbfCursor::open(table, xb::dbf::OpenMode::ReadOnly, true);
        for (uint32_t r = 1; r <= c->reccount(); ++r) {
          c->go(r);
          if (c->deleted()) continue;
          // The rows are held in memory with their id, written sorted to a work table and then
          // loaded back, so the original is not emptied until the sorted copy is complete.
          xb::Row row = c->scatterRow();
          auto it = idOf.find(groupOf(*c));
          row.set("id_dl", Value::character(it == idOf.end() ? "" : it->second));
          rows.emplace_back(orderOf(*c), row);
        }
        for (const auto& f : zal::tableFiles(work)) fs::remove(f, ec);
        xb::copyStructure(*c, work);
      }
      // Rows with equal order text keep their former record order.
      std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      {
        auto w = xb::DbfCursor::open(work, xb::dbf::OpenMode::Exclusive);
        for (const auto& [o, row] : rows) w->appendRow(row);
        w->flush();
        w->close();
      }
      auto c = xb::DbfCursor::open(table, xb::dbf::OpenMode::Exclusive);
      if (xb::dbf::Table* t = c->table()) t->zap();
      // The rows were zapped through the table beneath the cursor, so the cursor is told before
      // new ones are appended.
      c->ordersChanged();
      xb::appendFrom(*c, work);
      c->flush();
      c->close();
    }
    auto c = xb::DbfCursor::open(dokl, xb::dbf::OpenMode::Exclusive);
    for (Doc* d : docs) {
      xb::Row row;
      // The head also carries fields that SKL_DOKL lacks, such as sklad and dan; they are left out
      // here.
      for (const auto& [n, v] : d->head.items())
        if (c->hasField(n)) row.set(n, v);
      row.set("id_dl", Value::character(d->id));
      row.set("nak_cena", Value::number(d->nak));
      row.set("pr_cena", Value::number(d->pr));
      row.set("pr_cenadph", Value::number(d->prdph));
      std::string kind = d->head.find("druh_poh") && d->head.find("druh_poh")->isText()
                             ? xb::alltrim(d->head.find("druh_poh")->str())
                             : "";
      row.set("druh_poh", Value::character(xb::left("0" + kind, 2)));
      c->appendRow(row);
    }
    c->flush();
    c->close();
  } catch (const std::exception& e) {
    zal::warn("Skladové doklady sa nepodarilo vytvoriť: " + errorText(e), kTitle);
    return false;
  }
  return true;
}

// Rewrites a code list in code order and derives the tree from the codes themselves: every code
// hangs under the code shortened by its last character. Returns false, with the table untouched,
// when the code column is missing.
bool pdata::_dosconvtree(const std::string& code, const std::string& table) {
  try {
    auto c = xb::DbfCursor::open(table, xb::dbf::OpenMode::Exclusive);
    int cf = c->fieldIndex(code);
    if (cf < 0) return false;
    std::vector<std::pair<std::string, xb::Row>> rows;
    // The live rows are taken into memory first because the table is emptied before they are
    // written back; deleted rows are lost in the process.
    for (uint32_t r = 1; r <= c->reccount(); ++r) {
      c->go(r);
      if (c->deleted()) continue;
      rows.emplace_back(keyText(c->get(cf)), c->scatterRow());
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (xb::dbf::Table* t = c->table()) t->zap();
    c->ordersChanged();
    // Without both columns the table is still sorted, just without tree keys.
    bool tree = c->hasField("key") && c->hasField("parent");
    for (const auto& [k, row] : rows) {
      c->appendRow(row);
      if (!tree) continue;
      std::string key = xb::alltrim(k);
      // Code "12" gets key "12_" and parent "1_". Code "1" shortens to nothing, which makes "_",
      // and so hangs under the root "0_".
      std::string parent = key.empty() ? std::string() : xb::left(key, xb::len(key) - 1);
      parent = xb::alltrim(parent) + "_";
      if (parent == "_") parent = "0_";
      c->replace({{"key", Value::character(key + "_")}, {"parent", Value::character(parent)}});
    }
    c->flush();
    c->close();
  } catch (const std::exception& e) {
    zal::warn("Strom číselníka sa nepodarilo vytvoriť: " + errorText(e), kTitle);
    return false;
  }
  return true;
}

// Converts the chart of accounts. Unlike _dosconvtree it keeps the row order and derives the
// parent from the account mark `znak` by rules of its own.
bool pdata::_dosjosnconv() {
  std::string path = tableIn(_dosconvadr, "JOSNOVA");
  if (!isFile(path)) return false;
  try {
    auto have = fieldsOf(path);
    std::vector<xb::dbf::AlterOp> ops;
    if (const xb::FieldDef* k = findField(have, "key")) {
      xb::FieldDef d = *k;
      // _dosconvdbf adds `key` as C(5); here it is widened to hold a five-character mark and the
      // underscore.
      d.width = 6;
      ops.push_back(xb::dbf::alterColumn(k->name, d));
    }
    if (!findField(have, "nesuvisiac")) ops.push_back(xb::dbf::addColumn(xb::dbf::field("nesuvisiac", 'L', 1)));
    if (!findField(have, "nepenazny")) ops.push_back(xb::dbf::addColumn(xb::dbf::field("nepenazny", 'L', 1)));
    if (!ops.empty()) xb::dbf::alterTable(path, ops);
    // Runs after the alterTable above, since renameFields reads the structure afresh and needs the
    // table closed.
    renameFields(path, {{"nazov_uctu", "nazov"}});
    auto c = xb::DbfCursor::open(path, xb::dbf::OpenMode::Exclusive);
    for (uint32_t r = 1; r <= c->reccount(); ++r) {
      c->go(r);
      std::string znak = zal::text(*c, "znak"), sym = zal::text(*c, "int_sym");
      std::string zn = xb::upper(znak);
      bool star = sym.rfind("*", 0) == 0;
      std::string key = znak + "_";
      // An account whose int_sym begins with "*" hangs directly under the root.
      std::string parent = star ? "0_" : "";
      // Other accounts hang under their first two characters: mark "221" gets key "221_" and
      // parent "22_".
      if (parent.empty()) parent = xb::left(key, 2) + "_";
      if (!star)
        for (const char* p : {"NSP", "PTO", "PMT", "POS"})
          if (zn.rfind(p, 0) == 0) parent = std::string(p) + "_";
      std::vector<std::pair<std::string, Value>> v = {{"key", Value::character(key)},
                                                      {"parent", Value::character(parent)}};
      if (znak.find_first_of("-+") != std::string::npos) v.push_back({"nesuvisiac", Value::logical(true)});
      // Q counts anywhere in the mark but just as a capital, while the prefix PRO is matched in
      // any letter case.
      if (znak.find('Q') != std::string::npos || zn.rfind("PRO", 0) == 0)
        v.push_back({"nepenazny", Value::logical(true)});
      c->replace(v);
    }
    c->flush();
    c->close();
  } catch (const std::exception& e) {
    zal::warn("Tabuľku JOSNOVA sa nepodarilo previesť: " + errorText(e), kTitle);
    return false;
  }
  return true;
}

// Removes rows with equal primkey values from a converted table and returns their number, or -1
// after an error, on which _dosappend leaves the live table alone.
int pdata::_doskonduplicity(const std::string& source, const std::string& primkey, const std::string& alias30) {
  auto& s = xb::session();
  xb::SelectGuard keep;
  int removed = 0;
  try {
    zal::closeIfOpen("zdroj");
    xb::UseOptions o;
    o.table = source;
    o.alias = "zdroj";
    o.newArea = true;
    // Exclusive use is needed for the pack at the end.
    o.exclusive = true;
    xb::Cursor& c = s.use(o);
    xb::expr::Expr key = xb::expr::Expr::compile(primkey, {xb::expr::Origin::Data});
    xb::DataScope scope(&c);
    // of equal keys the lowest record number stays
    std::set<std::string> seen;
    // Record numbers are collected first and deleted afterwards, so the search runs over an
    // unchanged table.
    std::vector<uint32_t> dups;
    for (uint32_t r = 1; r <= c.reccount(); ++r) {
      c.go(r);
      if (c.deleted()) continue;
      if (!seen.insert(keyText(key.eval(scope))).second) dups.push_back(r);
    }
    for (uint32_t r : dups) {
      c.go(r);
      c.deleteCurrent();
      ++removed;
    }
    if (removed) {
      c.flush();
      xb::TransferOptions t;
      t.scope.forCond = "DELETED()";
      t.scope.kind = xb::CommandScope::All;
      // The deleted rows are saved as DEL plus the table name before pack discards them for good.
      xb::copyTo(c, tableIn(_dosconvadr, "DEL" + xb::upper(alias30)), t);
      if (xb::dbf::Table* tb = c.table()) tb->pack();
    }
    zal::closeIfOpen("zdroj");
  } catch (const std::exception& e) {
    zal::closeIfOpen("zdroj");
    zal::warn("Duplicity tabuľky " + xb::upper(alias30) + " sa nepodarilo odstrániť: " + errorText(e), kTitle);
    return -1;
  }
  return removed;
}

// Replaces the contents of the live tables with the converted ones. A table missing on either side
// is skipped without a message; one that fails is reported and turns the result to false, and the
// rest still run.
bool pdata::_dosappend() {
  auto& s = xb::session();
  xb::SelectGuard keep;
  size_t all = 0;
  std::vector<MapRow> rows;
  try {
    rows = mapping(all);
  } catch (const xb::Error& e) {
    zal::stop("Zoznam tabuliek na prevod sa nepodarilo otvoriť: " + e.text(), kTitle);
    return false;
  }
  cwinadr = xb::alltrim(cwinadr);
  progress(0, double(all), "Prevod upravených údajov...");
  double done = 0;
  bool okAll = true;
  std::string aside = zal::disk(zal::join(_dosconvadr, "PREDPREVODOM"));
  for (const auto& m : rows) {
    // Rows known just by alias29 are converted but have no live table to fill.
    if (m.alias30.empty() || !kept(m, _dosapl)) continue;
    progress(++done, double(all), "");
    std::string src = tableIn(_dosconvadr, xb::upper(m.alias30)), tgt = tableIn(cwinadr, m.alias30);
    if (!isFile(src) || !isFile(tgt)) continue;
    // Duplicates must go before the live table is touched, because its rows are deleted and
    // replaced as a whole.
    if (!m.primkey.empty() && _doskonduplicity(src, m.primkey, m.alias30) < 0) {
      okAll = false;
      continue;
    }
    // the live table's files aside, put back when the change cannot be undone
    std::vector<std::string> files = zal::tableFiles(tgt);
    std::string why;
    bool ok = true;
    try {
      fs::create_directories(aside);
      zal::closeIfOpen("skdata");
      xb::UseOptions o;
      o.table = tgt;
      o.alias = "skdata";
      o.newArea = true;
      o.exclusive = true;
      xb::Cursor& c = s.use(o);
      // The exclusive open above comes first, so no other user can change the table while its
      // files are set aside.
      zal::setAside(files, aside);
      zal::inTransaction(
          [&] {
            zal::deleteAllRows(c);
            // Runs between the emptying and the append, in the same transaction, and is given the
            // target's name.
            append_before(m.alias30);
            xb::appendFrom(c, src);
            c.flush();
          },
          [&] {
            // The cursor has to let go of the files before they are replaced by the saved ones.
            zal::closeIfOpen("skdata");
            zal::putBack(files, aside);
          });
      // Reached after the transaction has gone through; an exception jumps past it to the catch.
      zal::packRows(c);
      zal::closeIfOpen("skdata");
    } catch (const std::exception& e) {
      zal::closeIfOpen("skdata");
      ok = false;
      why = errorText(e);
    }
    // Runs after success and failure alike, so no saved files stay behind to be mistaken for those
    // of the next table.
    zal::dropAside(files, aside);
    if (!ok) {
      okAll = false;
      zal::warn("Tabuľku " + xb::upper(m.alias30) + " sa nepodarilo naplniť: " + why +
                    "\rÚdaje tabuľky zostali nezmenené.",
                kTitle);
    }
  }
  return okAll;
}

// Merges the P_KMEN columns into M_KMEN, matched by cis_prac. M_KMEN either gets all the changes
// or is put back from its copies.
bool pdata::_dosmzdy(const std::string& folder) {
  std::string mk = tableIn(folder, "M_KMEN"), pk = tableIn(folder, "P_KMEN");
  if (!isFile(mk) || !isFile(pk)) {
    zal::warn("Tabuľky M_KMEN a P_KMEN sa nenašli.", kTitle);
    return false;
  }
  try {
    auto pf = fieldsOf(pk);
    std::vector<xb::FieldDef> add;
    std::vector<std::string> cols;
    // Starts at the second field: the first one of P_KMEN is not carried over.
    for (size_t i = 1; i < pf.size(); ++i) {
      xb::FieldDef d = pf[i];
      // DBF field names hold ten characters, so the names are cut to match those in the file.
      d.name = xb::left(xb::upper(d.name), 10);
      add.push_back(d);
      cols.push_back(d.name);
    }
    if (cols.empty()) return true;
    std::map<std::string, xb::Row> byNumber;
    {
      auto p = xb::DbfCursor::open(pk, xb::dbf::OpenMode::ReadOnly, true);
      for (uint32_t r = 1; r <= p->reccount(); ++r) {
        p->go(r);
        if (p->deleted()) continue;
        // When P_KMEN has several rows for one cis_prac, the first one counts.
        byNumber.emplace(keyText(p->get("cis_prac")), p->scatterRow(cols));
      }
    }
    // M_KMEN's files aside, put back when the change fails part-way
    std::vector<std::string> files = zal::tableFiles(mk);
    std::error_code ec;
    // This overload throws on failure, and it stands before the inner try, so a failed copy ends
    // the merge with M_KMEN still unchanged.
    for (const auto& f : files) fs::copy_file(f, f + ".orig", fs::copy_options::overwrite_existing);
    try {
      addMissing(mk, add);
      auto m = xb::DbfCursor::open(mk, xb::dbf::OpenMode::Exclusive);
      for (uint32_t r = 1; r <= m->reccount(); ++r) {
        m->go(r);
        auto it = byNumber.find(keyText(m->get("cis_prac")));
        if (it == byNumber.end()) continue;
        std::vector<std::pair<std::string, Value>> v;
        // A column that M_KMEN already had under the same name is overwritten as well, not just
        // the added ones.
        for (const auto& [n, val] : it->second.items())
          if (m->hasField(n)) v.push_back({n, val});
        m->replace(v);
      }
      m->flush();
      m->close();
    } catch (...) {
      // The cursor `m` is already destroyed by unwinding here, so its file is free to be replaced.
      // The rethrow leads to the message below.
      for (const auto& f : files) fs::rename(f + ".orig", f, ec);
      throw;
    }
    for (const auto& f : files) fs::remove(f + ".orig", ec);
  } catch (const std::exception& e) {
    zal::warn("Mzdové tabuľky sa nepodarilo zlúčiť: " + errorText(e), kTitle);
    return false;
  }
  return true;
}

void registerPdata() {
  // The check makes a repeated call harmless.
  if (!xb::classRegistered("pdata")) xb::registerClass<pdata>("pdata");
}

}  // namespace trav
