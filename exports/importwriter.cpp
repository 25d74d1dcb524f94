/*
 * Builds import documents as named values and inserts them as table rows inside a transaction,
 * then commits or undoes them together. Callers run zacni(), set values, call zapis() and the
 * journal helpers, and end with hotovo(); a failed insert rolls the document back at once. The
 * values in row_ stay between inserts, so one document can feed several tables. davka holds an
 * outer transaction around many such documents, and both use the same session-wide transaction
 * calls, so they must nest properly. vlozpartner() works apart from this, with its own work area
 * and file lock.
 */
#include "exports/importwriter.h"

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>
#include <filesystem>
#include <system_error>
#include <tuple>

#include "exports/connector_support.h"
#include "exports/import_db.h"
#include "frame/startapp.h"
#include "xbase/data/cursor.h"
#include "xbase/data/session.h"
#include "xbase/data/transaction.h"
#include "frame/startapp.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/value/error.h"
#include "xbase/vars/vars.h"

namespace trav::exports {

namespace fs = std::filesystem;
using xb::Value;

// The default serves a missing or non-character setting. A character setting that exists but is
// blank comes back as an empty string, not as the default.
std::string settingText(std::string_view name, std::string_view def) {
  auto& v = xb::vars();
  if (v.type(name) != 'C') return std::string(def);
  return xb::alltrim(v.get(name).str());
}

double settingNumber(std::string_view name, double def) {
  auto& v = xb::vars();
  if (!v.exists(name)) return def;
  Value x = v.get(name);
  // No text is converted: a setting stored as the string "20" yields the default, while the number
  // 20 yields 20.
  if (x.isNumeric()) return x.toDouble();
  return def;
}

importwriter::importwriter() {
  auto app = oapp();
  uzivatel_ = app ? app->cusername : std::string();
}

importwriter::~importwriter() {
  if (open_) zrus();
}

void importwriter::set(std::string_view name, Value v) { row_.set(name, std::move(v)); }

Value importwriter::get(std::string_view name) const {
  const Value* v = row_.find(name);
  return v ? *v : Value::null();
}

double importwriter::number(std::string_view name) const {
  const Value* v = row_.find(name);
  return v && v->isNumeric() ? v->toDouble() : 0;
}

std::string importwriter::text(std::string_view name) const {
  const Value* v = row_.find(name);
  return v && v->isText() ? v->str() : std::string();
}

void importwriter::zacni(const std::string& stredisko) {
  // A document still open is undone first, so its transaction does not stay open beneath the new
  // one.
  if (open_) zrus();
  row_ = xb::Row();
  setText("uzivatel", uzivatel_);
  setText("stredisko", stredisko);
  try {
    xb::beginTransaction();
    open_ = true;
  } catch (const xb::Error&) {
    open_ = false;
  }
}

// Inserts the current values as they stand and keeps them for the next table. After a failure the
// transaction is already gone and open_ is false, so callers must chain further writes with `ok
// &&`; hotovo() then answers false without committing.
bool importwriter::zapis(const std::string& table) {
  try {
    if (!otvorimport(table)) throw xb::Error::of(1, table);
    xb::Cursor* c = xb::session().cursor(table);
    if (!c) throw xb::Error::of(1, table);
    c->appendRow(row_);
    return true;
  } catch (const xb::Error&) {
    zrus();
    return false;
  }
}

bool importwriter::dennik(const RiadokDennika& r) {
  // The line's fields share names with document values, nazov among them. The copy is put back
  // after success and failure alike, so amounts and accounts of one line do not reach the next
  // insert.
  xb::Row keep = row_;
  setNumber("ma_dat", r.ma_dat);
  setNumber("dal", r.dal);
  setText("ucet", r.ucet);
  setText("suv_ucet", r.suv_ucet);
  setText("nazov", r.nazov);
  setText("mena", r.mena);
  setNumber("dev_md", r.dev_md);
  setNumber("dev_d", r.dev_d);
  bool ok = zapis("i_dennik");
  row_ = std::move(keep);
  return ok;
}

bool importwriter::dennikVydanej(const DennikFaktury& j) {
  const double dph1 = settingNumber("dph1", 10), dph2 = settingNumber("dph2", 20);
  // For total 120 with d23 = 20 and d5 = 0 the lines are: debit 120 on ucet, credit 100 on
  // protiucet, credit 20 on ucet_dph2.
  bool ok = dennik({.ma_dat = j.total, .ucet = j.ucet, .suv_ucet = j.protiucet, .nazov = j.text, .mena = j.mena,
                    .dev_md = j.devTotal});
  const bool noVat = j.d5 + j.d23 == 0;
  ok = ok && dennik({.dal = noVat ? j.total : j.total - j.d5 - j.d23, .ucet = j.protiucet, .suv_ucet = j.ucet,
                     .nazov = j.text, .mena = j.mena, .dev_d = j.devBase});
  if (noVat) return ok;
  const double devTax = j.devTotal - j.devBase;
  for (auto [tax, account, rate] : {std::tuple{j.d5, &j.ucet_dph1, dph1}, std::tuple{j.d23, &j.ucet_dph2, dph2}})
    if (ok && tax != 0)
      ok = dennik({.dal = tax, .ucet = *account, .suv_ucet = j.ucet,
                   .nazov = j.bezSadzby ? "DPH na výstupe " : textDph(true, rate), .mena = j.mena, .dev_d = devTax});
  return ok;
}

// Mirrors dennikVydanej() with the sides exchanged: total 110 with d5 = 10 gives credit 110 on
// ucet, debit 100 on protiucet and debit 10 on ucet_dph1. The first failing line stops the rest.
bool importwriter::dennikPrijatej(const DennikFaktury& j) {
  const double dph1 = settingNumber("dph1", 10), dph2 = settingNumber("dph2", 20);
  bool ok = dennik({.dal = j.total, .ucet = j.ucet, .suv_ucet = j.protiucet, .nazov = j.text, .mena = j.mena,
                    .dev_d = j.devTotal});
  const bool noVat = j.d5 == 0 && j.d23 == 0;
  ok = ok && dennik({.ma_dat = noVat ? j.total : j.total - j.d5 - j.d23, .ucet = j.protiucet, .suv_ucet = j.ucet,
                     .nazov = j.text, .mena = j.mena, .dev_md = j.devBase});
  if (noVat) return ok;
  const double devTax = j.devTotal - j.devBase;
  for (auto [tax, account, rate] : {std::tuple{j.d5, &j.ucet_dph1, dph1}, std::tuple{j.d23, &j.ucet_dph2, dph2}})
    if (ok && tax != 0)
      ok = dennik({.ma_dat = tax, .ucet = *account, .suv_ucet = j.ucet,
                   .nazov = j.bezSadzby ? "DPH na vstupe " : textDph(false, rate), .mena = j.mena,
                   .dev_md = devTax});
  return ok;
}

std::string importwriter::textPreuctovania(double sadzba) {
  if (sadzba < 0) return "Preúčtovanie DPH";
  return "Preúčtovanie DPH " + xb::alltrim(xb::str(sadzba, 10, 0)) + "%";
}

bool importwriter::hotovo() {
  if (!open_) return false;
  // Cleared before the commit is tried, so that after a failure neither zrus() nor the destructor
  // attempts a rollback for a transaction that has already ended.
  open_ = false;
  try {
    xb::endTransaction();
    return true;
  } catch (const xb::Error&) {
    return false;
  }
}

void importwriter::zrus() {
  if (!open_) return;
  open_ = false;
  try {
    xb::rollbackTransaction();
  } catch (const xb::Error&) {
    // the journal stays and the next open settles it
  }
}

// A size below 1 becomes 1, which commits after each finished document. If the transaction cannot
// be begun, open_ stays false and the writers' own transactions stand alone.
davka::davka(int size) : size_(size < 1 ? 1 : size) {
  try {
    xb::beginTransaction();
    open_ = true;
  } catch (const xb::Error&) {
  }
}

davka::~davka() { koniec(); }

bool davka::koniec() {
  // Safe to repeat: later calls return the same result. ok_ never goes back to true, so a batch
  // that failed early is still reported at the end.
  if (!open_) return ok_;
  open_ = false;
  try {
    xb::endTransaction();
  } catch (const xb::Error&) {
    ok_ = false;  // a failed commit rolled the batch back
  }
  return ok_;
}

// Must be called between documents, since koniec() ends the current transaction level and an open
// writer would have its own on top. If the new batch cannot be begun, the import goes on without
// one.
void davka::mimo(const std::function<void()>& step) {
  if (open_) {
    koniec();
    step();
    try {
      xb::beginTransaction();
      open_ = true;
      // The documents before the step are committed, so the new batch counts from zero; otherwise
      // it would fill too early.
      count_ = 0;
    } catch (const xb::Error&) {
    }
  } else {
    step();
  }
}

void davka::hotovy() {
  // With size 50 the first 49 calls return here and the 50th commits and starts the next batch.
  if (!open_ || ++count_ < size_) return;
  count_ = 0;
  try {
    xb::endTransaction();
  } catch (const xb::Error&) {
    ok_ = false;
  }
  try {
    xb::beginTransaction();
  } catch (const xb::Error&) {
    open_ = false;
  }
}

std::string importwriter::pdokladZvycajny(std::string_view faktura) {
  // An eight-character number fits exactly: 8 + 1 + 5 = 14.
  return xb::left(xb::alltrim(faktura) + "_" + xb::right(xb::uniqueName(), 5), 14);
}

std::string importwriter::pdokladKratky(std::string_view faktura) {
  // At most 8 + 5 = 13 characters arise, so the cut to 14 takes nothing off.
  return xb::left(xb::right(xb::alltrim(faktura), 8) + xb::right(xb::uniqueName(), 5), 14);
}

std::string importwriter::pdokladInterny(std::string_view pdoklad) {
  // The first two characters are replaced, not prefixed: "FA123_abcde" becomes "ID123_abcde", with
  // the unique tail kept.
  return xb::left("ID" + xb::substr(pdoklad, 3), 14);
}

std::string importwriter::cisloSablony(const autcis& series, int64_t n) {
  std::string digits = std::to_string(n < 0 ? 0 : n);
  int width = int(series.dokpocnul);
  if (width > 0 && xb::len(digits) < width) digits = xb::padl(digits, width, "0");
  // With prefix "FV", width 4 and n = 42 the result is "FV0042". The width counts the digits
  // alone, and the cut to 10 takes the suffix first.
  return xb::left(xb::alltrim(series.dokpred) + digits + xb::alltrim(series.dokza), 10);
}

std::string importwriter::textDph(bool vystup, double sadzba) {
  std::string r = xb::alltrim(xb::str(sadzba, 10, 0));
  return std::string(vystup ? "DPH na výstupe " : "DPH na vstupe ") + r + "%";
}

void zapisvedla(const std::string& target, const std::string& bytes) { detail::writeBeside(target, bytes); }

namespace {
// Thrown to leave the try block when a partner exists already. Being no xb::Error, it bypasses the
// handler that clears the number, while the lock is still released on the way out.
struct Found {};
}  // namespace

NovyPartnerVysledok vlozpartner(xb::Row values, const NovyPartner& how) {
  NovyPartnerVysledok out;
  xb::Cursor* p = detail::partnerCursor();
  if (!p || p->sourcePath().empty()) return out;
  auto& s = xb::session();
  xb::SelectGuard keep;
  const std::string alias = "_xbpartner";
  if (s.used(alias)) s.closeAlias(alias);
  int width = how.digits;
  if (width <= 0) {
    auto app = oapp();
    double w = app ? app->npmpartner : 4;
    // A configured width outside 1 to 254 falls back to 4, as does a missing application object.
    width = w >= 1 && w <= 254 ? int(w) : 4;
  }
  try {
    xb::UseOptions o;
    o.table = p->sourcePath();
    o.alias = alias;
    o.newArea = true;
    o.again = true;
    o.exclusive = false;
    xb::Cursor& c = s.use(o);
    xb::dbf::Table* t = c.table();
    if (!t) throw xb::Error::of(1705, "partner");
    bool locked = false;
    // The lock is tried before the clock is looked at, so there is at least one attempt; after
    // that it is polled every 5 ms.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !(locked = t->flock()) && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!locked) throw xb::Error::of(108, "partner");
    // Its destructor runs when the try block is left, by whatever path, and thus before the alias
    // is closed below.
    struct Unlock {
      xb::dbf::Table* t;
      ~Unlock() { t->unlockAll(); }
    } unlock{t};
    std::string found = how.existing ? how.existing(*t) : std::string();
    if (!found.empty()) {
      out.cislo = found;
      out.nalezeny = true;
      throw Found{};
    }
    const int field = t->fieldIndex("partner");
    std::vector<int64_t> taken;
    int64_t highest = 0;
    for (uint32_t r = 1, n = t->recordCount(); r <= n; ++r) {
      Value v = t->get(r, field);
      if (!v.isText()) continue;
      int64_t k = detail::leadingNumber(v.str());
      taken.push_back(k);
      if (k > highest) highest = k;
    }
    int64_t next = (how.after < 0 ? highest : how.after) + 1;
    // Needed when numbering follows how.after, which may lie among used numbers: after = 10 with
    // 11 and 12 taken gives 13.
    auto isTaken = [&](int64_t k) {
      for (int64_t x : taken)
        if (x == k) return true;
      return false;
    };
    while (isTaken(next)) ++next;
    std::string text = std::to_string(next);
    // With width 4 the number 10000 is refused rather than cut, because a cut number could repeat
    // an existing one.
    if (xb::len(text) > width || (field >= 0 && xb::len(text) > t->fields()[size_t(field)].width)) {
      out.plny = true;
      throw xb::Error::of(39, "partner");  // no number fits the width
    }
    std::string number = xb::padl(text, width, "0");
    values.set("partner", Value::character(number));
    c.appendRow(values);
    // Flushed while the lock is still held, so the next run to get the lock can see this number.
    t->flush();
    out.cislo = number;
  } catch (const Found&) {
  } catch (const xb::Error&) {
    out.cislo.clear();
  }
  if (s.used(alias)) s.closeAlias(alias);
  return out;
}

bool importwriter::archivuj(const std::string& path) {
  std::error_code ec;
  fs::path src(path);
  fs::path dir = src.parent_path() / "ARCHIV";
  fs::create_directory(dir, ec);  // a failure shows in the rename
  fs::path to = dir / src.filename();
  // Checked first because a rename can replace an existing file of that name.
  if (fs::exists(to, ec))
    to = dir / (src.stem().string() + xb::uniqueName() + src.extension().string());
  fs::rename(src, to, ec);
  return !ec;
}

}  // namespace trav::exports
