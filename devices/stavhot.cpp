/*
 * Works out the cash in one register's drawer and closes its period. zististav asks a drawer
 * device first where the r_typfm setting names one; depending on the type those figures are final,
 * or fromMoneyLog completes them from s_peniaze and skl_dokl. uzavierka then archives the open
 * rows and writes nstavhot back as a PREVOD row, which the next fromMoneyLog takes as its starting
 * point. Both closings take their lock or open their transaction before the state is read and keep
 * it until the last write. The server and table branches have to select the same rows.
 */
#include "devices/stavhot.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "devices/drawer_devices.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/data/transaction.h"
#include "xbase/dbf/table.h"
#include "xbase/odbc/odbc.h"
#include "xbase/text/dates.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/errors.h"
#include "xbase/vars/vars.h"

using xb::Value;

namespace trav {

namespace {

bool has(const std::string& s, const char* p) { return xb::upper(s).find(p) != std::string::npos; }

// A column the cursor lacks gives an empty Value, so the typed readers below fall back to an empty
// text, 0 or false instead of failing.
Value col(xb::Cursor& c, const char* name) { return c.hasField(name) ? c.get(name) : Value(); }
std::string ctext(xb::Cursor& c, const char* name) {
  Value v = col(c, name);
  return v.isText() ? v.str() : "";
}
double cnum(xb::Cursor& c, const char* name) {
  Value v = col(c, name);
  return v.isNumeric() ? v.toDouble() : 0;
}
bool cflag(xb::Cursor& c, const char* name) {
  Value v = col(c, name);
  if (xb::typeLetter(v) == 'L') return v.asBool();
  return v.isNumeric() && v.toDouble() != 0;  // bit columns of a server
}
int64_t ctime(xb::Cursor& c, const char* name) {
  Value v = col(c, name);
  if (xb::typeLetter(v) == 'T') return v.dtMs();
  if (xb::typeLetter(v) == 'D') return xb::dtot(v.julian());
  return 0;
}
int32_t cdate(xb::Cursor& c, const char* name) {
  Value v = col(c, name);
  if (xb::typeLetter(v) == 'D') return v.julian();
  if (xb::typeLetter(v) == 'T') return xb::ttod(v.dtMs());
  return 0;
}

struct Sql {
  bool on = false;
  int h = 0;
};
Sql sqlFirm() {
  auto app = oapp();
  if (!app || !app->lsql) return {};
  return {true, int(app->sqlhndl2)};
}

// Parameters by name for the statements below.
xb::odbc::ParamSource params(std::vector<std::pair<std::string, Value>> values) {
  // The list is captured by value, so the source does not depend on the caller's copy. Keys must
  // be passed in lower case: the marker's name is lowered before the comparison, the key is not,
  // and an unmatched marker is bound as null.
  return [values](const xb::odbc::Marker& m) {
    for (const auto& [k, v] : values)
      if (xb::lower(m.name) == k) return v;
    return Value::null();
  };
}

// The rows of a query's result, from the runtime's results or, where the data
// layer turns results into cursors, from that cursor.
bool resultRows(const std::string& name, std::vector<std::vector<Value>>& rows, std::vector<std::string>& cols) {
  if (const xb::odbc::ResultSet* rs = xb::odbc::result(name)) {
    rows = rs->rows;
    for (const auto& f : rs->fields) cols.push_back(xb::lower(f.name));
    return true;
  }
  xb::Cursor* c = xb::session().cursor(name);
  if (!c) return false;
  for (const auto& f : c->fields()) cols.push_back(xb::lower(f.name));
  for (c->goTop(); !c->eof(); c->skip()) {
    std::vector<Value> r;
    for (int i = 0; i < c->fieldCount(); ++i) r.push_back(c->get(i));
    rows.push_back(r);
  }
  xb::session().closeAlias(name);
  return true;
}

std::string lastSqlError() {
  std::string m = xb::message();
  return m.empty() ? std::string("Chyba SQL servera") : m;
}

double sumOf(const std::vector<std::vector<Value>>& rows) {
  if (rows.empty() || rows[0].empty() || !rows[0][0].isNumeric()) return 0;  // a missing sum counts as 0
  return rows[0][0].toDouble();
}

// Rounds to two decimals by way of whole hundredths: 12.3456 becomes 1234.56, then 1235, then
// 12.35.
double round2(double v) { return std::round(v * 100) / 100; }

}  // namespace

// ckasy must be trimmed already, since it is compared with trimmed column values. nstavhot is
// assigned at the very end, so a failed read returns before touching it. Example: a carry-over of
// 100, a deposit of 50, a withdrawal of 30 and sales of 200 give ncprevod 100, ncvklad 150 - 100 =
// 50, ncvyber 30 and nstavhot 200 + 50 - 30 + 100 = 320.
bool stavhot::fromMoneyLog(bool dozezType, bool fispro) {
  struct Open {
    std::string username;
    int64_t datcas = 0;
    double vklad = 0, vyber = 0;
  };
  std::vector<Open> rows;
  Sql sql = sqlFirm();
  if (sql.on) {
    // In a closing the rows read stay locked until the commit: a second
    // closing of the register waits for the first, and a deposit cannot slip
    // in between the state and the archiving, which would archive it uncounted.
    const std::string hint = lockOpenRows_ ? " WITH (UPDLOCK, HOLDLOCK)" : "";
    int r = xb::odbc::exec(sql.h,
                           "SELECT username, datcas, vklad, vyber FROM s_peniaze" + hint +
                               " WHERE kasa = ?ckasy AND archiv = 0 AND cikarta = 0 ORDER BY datcas",
                           "_aktkasa", params({{"ckasy", Value::character(ckasy)}}));
    std::vector<std::vector<Value>> res;
    std::vector<std::string> cols;
    if (r < 0 || !resultRows("_aktkasa", res, cols)) {
      xb::messageBox(lastSqlError(), xb::mb::IconStop, "Stav hotovosti");
      return false;
    }
    for (auto& row : res) {
      Open o;
      // Columns are taken by position, in the order of the SELECT list; a null amount leaves the
      // field at 0.
      if (row.size() >= 4) {
        if (row[0].isText()) o.username = row[0].str();
        if (xb::typeLetter(row[1]) == 'T') o.datcas = row[1].dtMs();
        if (row[2].isNumeric()) o.vklad = row[2].toDouble();
        if (row[3].isNumeric()) o.vyber = row[3].toDouble();
      }
      rows.push_back(o);
    }
  } else {
    xb::SelectGuard keep;
    auto& s = xb::session();
    if (!s.used("s_peniaze") && !opendbf("s_peniaze")) {
      xb::messageBox("Nepodarilo sa otvoriť tabuľku s_peniaze", xb::mb::IconStop, "Stav hotovosti");
      return false;
    }
    try {
      xb::Cursor& c = s.need("s_peniaze");
      for (c.goTop(); !c.eof(); c.skip()) {
        if (c.deleted() || xb::alltrim(ctext(c, "kasa")) != ckasy || cflag(c, "archiv") || cflag(c, "cikarta"))
          continue;
        rows.push_back({ctext(c, "username"), ctime(c, "datcas"), cnum(c, "vklad"), cnum(c, "vyber")});
      }
    } catch (const std::exception& e) {
      xb::messageBox(e.what(), xb::mb::IconStop, "Stav hotovosti");
      return false;
    }
  }
  const Open* carry = nullptr;
  // The last match wins, so the rows have to come oldest first. carry points into rows, which must
  // not grow from here on.
  for (const Open& o : rows)
    if (xb::alltrim(o.username).rfind("PREVOD", 0) == 0) carry = &o;
  // With lenprevod set these two already hold the device's figures and must survive.
  if (!lenprevod) ncvklad = ncvyber = 0;
  ncprevod = 0;
  double sumVklad = 0, sumVyber = 0;
  for (const Open& o : rows) sumVklad += o.vklad, sumVyber += o.vyber;
  int64_t start = 0;
  int32_t day = 0;
  if (!carry && !dozezType) {
    // With no carry-over row the balance of the whole log becomes the opening amount: a deposit of
    // 50 and a withdrawal of 30 give ncprevod 20.
    start = xb::makeDatetime(2000, 1, 1);
    day = xb::makeDate(2000, 1, 1);
    ncprevod = sumVklad - sumVyber;
  } else {
    if (carry) {
      start = carry->datcas;
      // A carry-over stamped ahead of this machine's clock would otherwise push the day filter
      // past today; the exact time filter on casvytvor still applies.
      day = std::min(xb::ttod(start), xb::today());
      ncprevod = carry->vklad;
    }
    if (!lenprevod) {
      // The carry-over row is itself part of sumVklad, so it is taken out here; otherwise nstavhot
      // would count it twice.
      ncvklad = sumVklad - ncprevod;
      ncvyber = sumVyber;
    }
  }
  if (!lenprevod && !fispro) {
    ntrzba = 0;
    if (sql.on) {
      int r = xb::odbc::exec(sql.h,
                             "SELECT ISNULL(SUM(pr_cenadph), 0) AS suma FROM skl_dokl WHERE pr_vyd = N'V' AND "
                             "druh_poh = N'02' AND kasa = ?ckasy AND datum >= ?dden AND casvytvor > ?tzac",
                             "_trzba",
                             params({{"ckasy", Value::character(ckasy)},
                                     {"dden", Value::date(day)},
                                     {"tzac", Value::datetime(start)}}));
      std::vector<std::vector<Value>> res;
      std::vector<std::string> cols;
      if (r < 0 || !resultRows("_trzba", res, cols)) {
        xb::messageBox(lastSqlError(), xb::mb::IconStop, "Stav hotovosti");
        return false;
      }
      ntrzba = sumOf(res);
    } else {
      xb::SelectGuard keep;
      auto& s = xb::session();
      if (s.used("skl_dokl") || opendbf("skl_dokl")) {
        try {
          xb::Cursor& c = s.need("skl_dokl");
          for (c.goTop(); !c.eof(); c.skip()) {
            if (c.deleted() || xb::alltrim(ctext(c, "pr_vyd")) != "V" || xb::alltrim(ctext(c, "druh_poh")) != "02" ||
                xb::alltrim(ctext(c, "kasa")) != ckasy)
              continue;
            // The time comparison is strict: after a carry-over at 18:00:00 a document created at
            // 18:00:00 is left out and one created at 18:00:01 counts.
            if (cdate(c, "datum") < day || ctime(c, "casvytvor") <= start) continue;
            ntrzba += cnum(c, "pr_cenadph");
          }
        } catch (const std::exception& e) {
          xb::messageBox(e.what(), xb::mb::IconStop, "Stav hotovosti");
          return false;
        }
      }
    }
  }
  nstavhot = ntrzba + ncvklad - ncvyber + ncprevod;
  return true;
}

// The route depends on the device type. LLARIK, given an owner form, takes its closing figure from
// the device and returns. EUROEFOX and VAR4000 return with the outcome of the efox_rozpis read.
// E_EFOX and FISPRO combine the device's sales, deposits and withdrawals with the carry-over from
// the log. nstavhot is not reset with the other figures, because a failed read has to leave the
// previous value.
bool stavhot::zististav() {
  auto form = owner.lock();
  if (form && form->hasProperty("ckasy", 'C'))
    ckasy = xb::alltrim(form->get("ckasy").str());
  else
    ckasy = xb::alltrim(ckasy);
  ncvklad = ntrzba = ncvyber = ncprevod = 0;
  const std::string typ = xb::upper(xb::setting<std::string>("r_typfm", ""));
  const bool share = xb::setting<bool>("r_share", false);
  std::vector<std::string> added;
  auto addMember = [&](const char* name, const std::string& cls) -> std::shared_ptr<xb::Object> {
    if (!form) return nullptr;
    // A member the form already had is reused and not noted in added, so removeAdded leaves it in
    // place.
    if (form->hasMember(name)) {
      Value v = form->get(name);
      return v.obj();
    }
    auto o = makeDrawerDevice(cls);
    form->addProperty(name, Value::object(o));
    added.push_back(name);
    return o;
  };
  // Undoes just what this call added. oefoxdisp is released as well, because it may still refer to
  // the device being removed.
  auto removeAdded = [&] {
    for (const std::string& n : added) form->removeProperty(n);
    if (!added.empty()) xb::vars().release("oefoxdisp");
    added.clear();
  };
  const bool eurofox = has(typ, "EUROEFOX"), varos = has(typ, "VAR4000");
  const bool llar = has(typ, "LLARIK"), eef = has(typ, "E_EFOX"), fisp = has(typ, "FISPRO");
  const bool dozezType = llar || eef || fisp;
  if (eurofox || varos) {
    auto dev = eurofox ? addMember("tlefox", share ? "efox_tcp" : "efox") : addMember("tlvaros", "ft4000");
    if (dev) xb::vars().declarePublic("oefoxdisp").value = Value::object(dev);
  }
  if (dozezType) {
    auto dev = addMember("tlekasa", llar ? "llarik" : eef ? "eefox" : "fiskalpro");
    // These devices supply deposits and withdrawals themselves; the flag stops fromMoneyLog from
    // overwriting them and from summing the sales documents.
    if (eef || fisp) lenprevod = true;
    if (dev) {
      if (fisp) {
        if (lfullstate)
          dev->set("llenzasuvka", Value::logical(false));
        else
          dev->set("lnoterm", Value::logical(true));
      }
      dev->call("x_datastate");
      auto num = [&](const char* n) {
        Value v = dev->hasProperty(n) ? dev->get(n) : Value();
        return v.isNumeric() ? v.toDouble() : 0.0;
      };
      nkarta = num("x_karta");
      nsek = num("x_sek");
      nhot = num("x_hot");
      ncentvyr = num("x_centvyr");
      ncvklad = num("x_vklad");
      ncvyber = num("x_vyber");
      nfakt = num("x_faktury");
      // Example: x_trzba 500, x_faktury 120 and x_refund 30 give nktrzba 380 and ndtrzba 410.
      nktrzba = num("x_trzba") - num("x_faktury");
      nrefund = num("x_refund");
      ndtrzba = nktrzba + nrefund;
      if (llar) {
        ncprevod = num("x_zasuvka_ps");
        nstavhot = num("x_zasuvka_ks");
        removeAdded();
        return true;
      }
      // Stands in for the skl_dokl sum, which fromMoneyLog skips when lenprevod is set.
      if (lenprevod) ntrzba = nhot;
    }
  }
  bool deviceOk = false;
  Value disp = xb::vars().exists("oefoxdisp") ? xb::vars().get("oefoxdisp") : Value();
  // An object registered in oefoxdisp is asked even when the type names neither of the two
  // devices. Its nkarta, nsek, nhot, nfakt and nrefund then remain, while nstavhot is computed
  // again from the log further down.
  if ((disp.obj() && !eef) || eurofox || varos) {
    xb::SelectGuard keep;
    auto& s = xb::session();
    if (disp.obj() && disp.obj()->hasMethod("stav_zasuvky")) {
      try {
        // An exception is dropped because the efox_rozpis cursor decides: if it is not there
        // afterwards, a message below reports the failure.
        disp.obj()->call("stav_zasuvky", {Value::number(s.id())});
      } catch (const std::exception&) {
      }
    }
    if (xb::Cursor* c = s.cursor("efox_rozpis")) {
      c->goTop();
      nkarta = cnum(*c, "d_karta");
      nsek = cnum(*c, "d_sek");
      nhot = cnum(*c, "d_hot") - cnum(*c, "d_fakt");
      ncvklad = cnum(*c, "vklad");
      ncvyber = cnum(*c, "vyber");
      nfakt = cnum(*c, "d_fakt");
      nstavhot = cnum(*c, "zasuvka");
      nrefund = cnum(*c, "d_refund");
      s.closeAlias("efox_rozpis");
      deviceOk = true;
    } else if (has(typ, "EFOX")) {
      xb::messageBox("Nepodarilo sa pripojiť k FT EURO EFox, údaje sa nezobrazia...", xb::mb::IconStop,
                     "Registre EFox");
    } else {
      xb::messageBox("Nepodarilo sa pripojiť k FT4000, údaje sa nezobrazia...", xb::mb::IconStop,
                     "Registre VAROS FT4000");
    }
  }
  if (eurofox || varos) {
    removeAdded();
    return deviceOk;
  }
  if (dozezType) removeAdded();
  // The money log keeps the state untouched when it cannot be read.
  double keepState = nstavhot;
  if (!fromMoneyLog(dozezType, fisp)) {
    nstavhot = keepState;
    return false;
  }
  return true;
}

// Uses ckasy as it stands, without asking the owner form. It selects by calendar day, so sales
// made before a closing today still count, unlike in ntrzba, which starts at the carry-over time.
void stavhot::dtrzba() {
  ndtrzba = 0;
  ckasy = xb::alltrim(ckasy);
  const int32_t today = xb::today();
  Sql sql = sqlFirm();
  if (sql.on) {
    int r = xb::odbc::exec(sql.h,
                           "SELECT ISNULL(SUM(pr_cenadph), 0) AS suma FROM skl_dokl WHERE pr_vyd = N'V' AND druh_poh = "
                           "N'02' AND kasa = ?ckasy AND datum = ?dden",
                           "_dtrzba", params({{"ckasy", Value::character(ckasy)}, {"dden", Value::date(today)}}));
    std::vector<std::vector<Value>> res;
    std::vector<std::string> cols;
    if (r >= 0 && resultRows("_dtrzba", res, cols)) ndtrzba = sumOf(res);
    return;
  }
  xb::SelectGuard keep;
  auto& s = xb::session();
  if (!s.used("skl_dokl") && !opendbf("skl_dokl")) return;
  try {
    xb::Cursor& c = s.need("skl_dokl");
    for (c.goTop(); !c.eof(); c.skip())
      if (!c.deleted() && xb::alltrim(ctext(c, "pr_vyd")) == "V" && xb::alltrim(ctext(c, "druh_poh")) == "02" &&
          xb::alltrim(ctext(c, "kasa")) == ckasy && cdate(c, "datum") == today)
        ndtrzba += cnum(c, "pr_cenadph");
  } catch (const std::exception&) {
    // A scan that breaks off would leave a partial sum, so 0 is reported instead.
    ndtrzba = 0;
  }
}

bool stavhot::uzavierka() {
  Sql sql = sqlFirm();
  return sql.on ? closeSql() : closeDbf();
}

// The closing holds the table's file lock from the state to the last write:
// another register's sale or a second closing of this register waits, so no
// row is archived uncounted and the carry-over is never taken twice.
bool stavhot::closeDbf() {
  const char* title = "Uzávierka zásuvky";
  xb::SelectGuard keep;
  auto& s = xb::session();
  // Because the alias is in use from here on, fromMoneyLog reads through this same locked cursor
  // instead of opening the table again.
  if (!opendbf(Value::character("s_peniaze"), Value::number(1))) {
    xb::messageBox("Nepodarilo sa otvoriť tabuľku s_peniaze", xb::mb::IconStop, title);
    return false;
  }
  xb::Cursor& c = s.need("s_peniaze");
  xb::dbf::Table* t = c.table();
  bool locked = false;
  // Up to 400 tries 25 ms apart, so the wait ends after about 10 seconds. A cursor with no table
  // behind it counts as not locked.
  for (int i = 0; t && i < 400 && !(locked = t->flock()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  if (!locked) {
    xb::messageBox("Tabuľku s_peniaze používa iný používateľ, uzávierka neprebehla", xb::mb::IconStop, title);
    return false;
  }
  // Other stations may have written before the lock was obtained, so cached rows are dropped
  // before the state is read.
  t->dropReadCache();
  bool ok = true;
  if (lziststav) ok = zististav();
  ckasy = xb::alltrim(ckasy);
  if (ok) {
    try {
      xb::beginTransaction();
      try {
        // Archiving must come before the append, or the new carry-over row would be archived too.
        // Rows flagged cikarta are archived as well, although the state leaves them out.
        for (c.goTop(); !c.eof(); c.skip())
          if (!c.deleted() && xb::alltrim(ctext(c, "kasa")) == ckasy && !cflag(c, "archiv"))
            c.replace("archiv", Value::logical(true));
        if (lnulujzasuvka) nstavhot = 0;
        c.append({});
        c.replace({{"username", Value::character("PREVOD")},
                   {"datcas", Value::datetime(xb::now())},
                   {"vklad", Value::number(round2(nstavhot), 12, 2)},
                   {"vyber", Value::number(0)},
                   {"kasa", Value::character(ckasy)},
                   {"archiv", Value::logical(false)},
                   {"cikarta", Value::logical(false)}});
        xb::endTransaction();
      } catch (...) {
        // Rolls back only while a transaction is still open, then passes the error on to the outer
        // handler, which shows it.
        if (xb::txnLevel() > 0) xb::rollbackTransaction();
        throw;
      }
    } catch (const std::exception& e) {
      xb::messageBox(std::string("Uzávierka neprebehla: ") + e.what(), xb::mb::IconStop, title);
      ok = false;
    }
  }
  // Reached after success and after a handled failure. The lock goes only once the transaction has
  // ended, so that another closing cannot start on half-written rows.
  t->unlockAll();
  s.closeAlias("s_peniaze");
  return ok;
}

bool stavhot::closeSql() {
  const char* title = "Uzávierka zásuvky";
  const int h = sqlFirm().h;
  // Value 2 switches the connection to manual commit. Without it each statement would commit by
  // itself, and the locks taken while reading the state would end with that SELECT.
  if (xb::odbc::setProp(h, "Transactions", 2) != 1) {
    xb::messageBox(lastSqlError(), xb::mb::IconStop, title);
    return false;
  }
  bool ok = true;
  if (lziststav) {
    // Clears the flag even if zististav throws; left set, it would make later plain state reads
    // take the update locks too.
    struct Reset {
      bool& flag;
      ~Reset() { flag = false; }
    } reset{lockOpenRows_};
    lockOpenRows_ = true;
    ok = zististav();
  }
  ckasy = xb::alltrim(ckasy);
  if (ok) {
    if (lnulujzasuvka) nstavhot = 0;
    auto p = params({{"ckasy", Value::character(ckasy)}, {"nvklad", Value::number(round2(nstavhot), 10, 2)}});
    // Each step runs only if the one before it succeeded, and the update must precede the insert,
    // whose row has archiv 0. GETDATE() stamps the carry-over with server time, and later states
    // count documents created after that moment.
    ok = xb::odbc::exec(h, "UPDATE s_peniaze SET archiv = 1 WHERE kasa = ?ckasy AND archiv = 0", "sqlresult", p) >= 0 &&
         xb::odbc::exec(h,
                        "INSERT INTO s_peniaze (username, datcas, vklad, vyber, kasa, archiv, cikarta) VALUES "
                        "(N'PREVOD', GETDATE(), ?nvklad, 0, ?ckasy, 0, 0)",
                        "sqlresult", p) >= 0 &&
         xb::odbc::commit(h) == 1;
    if (!ok) xb::messageBox("Uzávierka neprebehla: " + lastSqlError(), xb::mb::IconStop, title);
  }
  // Needed also when just the state failed, since its reads may hold locks until the transaction
  // ends. It has to come before the switch back to automatic commit.
  if (!ok) xb::odbc::rollback(h);
  xb::odbc::setProp(h, "Transactions", 1);
  return ok;
}

// Registers the names by which properties and methods are reached at run time. dtrzba returns
// nothing, so a wrapper answers true for it, even when the takings could not be read.
XB_DEFINE_CLASS(stavhot, xb::Object, c) {
  c.prop("ckasy", &stavhot::ckasy)
      .prop("nstavhot", &stavhot::nstavhot)
      .prop("ncprevod", &stavhot::ncprevod)
      .prop("ntrzba", &stavhot::ntrzba)
      .prop("ncvklad", &stavhot::ncvklad)
      .prop("ncvyber", &stavhot::ncvyber)
      .prop("ndtrzba", &stavhot::ndtrzba)
      .prop("nhot", &stavhot::nhot)
      .prop("nkarta", &stavhot::nkarta)
      .prop("nsek", &stavhot::nsek)
      .prop("nfakt", &stavhot::nfakt)
      .prop("nrefund", &stavhot::nrefund)
      .prop("nktrzba", &stavhot::nktrzba)
      .prop("ncentvyr", &stavhot::ncentvyr)
      .prop("lnulujzasuvka", &stavhot::lnulujzasuvka)
      .prop("lziststav", &stavhot::lziststav)
      .prop("lfullstate", &stavhot::lfullstate)
      .prop("lenprevod", &stavhot::lenprevod)
      .method("zististav", &stavhot::zististav)
      .method("dtrzba", [](stavhot& o, std::vector<Value>&) { o.dtrzba(); return Value::logical(true); })
      .method("uzavierka", &stavhot::uzavierka);
}

}  // namespace trav
