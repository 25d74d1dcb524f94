// The central synchronisation: the dispatcher with its codes, the staged
// replacement of tables, the master data and the partners.
#include <functional>
#include <string>
#include <vector>

#include "frame/startapp.h"
#include "sqlproc/columns.h"
#include "sqlproc/progress.h"
#include "sqlproc/s_sqlproc.h"
#include "sqlproc/sync_util.h"
#include "xbase/data/session.h"
#include "xbase/odbc/sql_text.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav {

using sync::list;
using sync::select;
using xb::Value;

namespace {


// One row of the dispatcher's table: the main step, the steps that follow it and the texts for the
// user. A new code needs only a new row in kody, with the code in upper case, because the
// dispatcher converts its argument before comparing.
struct Kod {
  const char* code;
  bool flag;  // a second argument of the dispatcher reaches the methods
  // Its result alone decides what the dispatcher returns and which message is shown.
  std::function<bool(s_sqlproc&, bool)> main;
  // Run in this order, and only after the main step has succeeded. The name is there for the log.
  // A step gets no flag from the dispatcher, and one that fails does not stop the next.
  std::vector<std::pair<const char*, std::function<bool(s_sqlproc&)>>> follow;
  const char* ok;
  const char* okSecond;  // null: the same text
};

// Built at the first call and kept for the rest of the run, so a pointer to a row stays valid. The
// codes must differ, as the search does not stop at a match and a later duplicate would win.
const std::vector<Kod>& kody() {
  using S = s_sqlproc;
  static const std::vector<Kod> k = {
      {"KAR",
       true,
       [](S& o, bool f) { return o.cent_aktkarty(f); },
       {{"cent_aktskup", [](S& o) { return o.cent_aktskup(false); }},
        {"cent_akcceny", [](S& o) { return o.cent_akcceny(false); }},
        {"cent_aktean", [](S& o) { return o.cent_aktean(false); }}},
       "Skladové karty a skupiny boli úspešne zaktualizované...",
       nullptr},
      {"AKC", true, [](S& o, bool f) { return o.cent_akcceny(f); }, {}, "Akciové ceny boli úspešne zaktualizované...", nullptr},
      {"KAF",
       false,
       [](S& o, bool) { return o.cent_aktkartyfull(); },
       {{"cent_aktskup", [](S& o) { return o.cent_aktskup(false); }},
        {"cent_aktdirkeys", [](S& o) { return o.cent_aktdirkeys(false); }},
        {"cent_aktean", [](S& o) { return o.cent_aktean(false); }}},
       "Karty boli úspešne zaktualizované...",
       nullptr},
      {"KEY",
       true,
       [](S& o, bool f) { return o.cent_aktdirkeys(f); },
       {},
       "Nastavenie dotykovej obrazovky bolo úspešne zaktualizované...",
       nullptr},
      {"SKU", false, [](S& o, bool) { return o.cent_aktskup(false); }, {}, "Skupiny boli úspešne zaktualizované...", nullptr},
      {"ODB", false, [](S& o, bool) { return o.cent_aktodb(); }, {}, "Odberatelia boli úspešne zaktualizovaní...", nullptr},
      {"PAR", true, [](S& o, bool f) { return o.cent_aktpartner(f); }, {}, "Partneri boli úspešne zaktualizovaní...", nullptr},
      {"VYD",
       true,
       [](S& o, bool f) { return o.cent_vydaje(f); },
       {},
       "Výdajky boli úspešne odexportované...",
       "Výdajky boli úspešne importované..."},
      {"VYNSQL",
       true,
       [](S& o, bool f) { return f ? o.cent_vydbyrecnosql(true) : o.cent_vydbyrecord(false); },
       {},
       "Výdajky po záznamoch boli úspešne odexportované...",
       "Výdajky po záznamoch boli úspešne importované..."},
      {"VYREC",
       true,
       [](S& o, bool f) { return o.cent_vydbyrecord(f); },
       {},
       "Výdajky po záznamoch boli úspešne odexportované...",
       "Výdajky boli úspešne importované..."},
      {"OBJ", false, [](S& o, bool) { return o.cent_sendobj(); }, {}, "Objednávky boli úspešne vyexportované...", nullptr},
      {"SYN", true, [](S& o, bool f) { return o.cent_syncfull(f); }, {}, "Synchronizácia dokladov úspešne prebehla...", nullptr},
      {"SYP", true, [](S& o, bool f) { return o.cent_syncpob(f); }, {}, "Synchronizácia dokladov z pobočky úspešne prebehla...", nullptr},
      {"SFA",
       false,
       [](S& o, bool) { return o.cent_allfull(false); },
       {{"cent_aktkartynew", [](S& o) { return o.cent_aktkartynew(false); }},
        {"cent_aktpartner", [](S& o) { return o.cent_aktpartner(false); }}},
       "Synchronizácia skladu úspešne prebehla...",
       nullptr},
      {"UCT",
       false,
       [](S& o, bool) { return o.cent_uct(false); },
       {{"cent_aktpartner", [](S& o) { return o.cent_aktpartner(false); }}},
       "Synchronizácia účtovných dokladov úspešne prebehla...",
       nullptr},
  };
  return k;
}

}  // namespace

// Prepares the link first, then runs the row for the code, and reports at the end. An unknown code
// matches no row and ends as a failure with the general error text. When the link can't be
// prepared, the method returns false before any progress or message of its own.
bool s_sqlproc::aktualizuj_centrala(const std::vector<Value>& args) {
  // Blanks and case don't matter, so " kar " finds KAR. A missing or non-text argument gives an
  // empty code, which matches nothing.
  const std::string code = !args.empty() && args[0].isText() ? xb::upper(xb::alltrim(args[0].str())) : std::string();
  // Only the presence of a second argument counts, not its value: passing false selects the branch
  // side just as true does.
  const bool second = args.size() >= 2;
  const std::string text = second ? "Komunikácia s pobočkou..." : "Komunikácia s centrálou...";

  // The link from the central link row, when the object is set up for one.
  if (xb::upper(sppripojcent).rfind("CE", 0) == 0) {
    // Looked up only while nothing names a shop yet, so an object that already has a link object,
    // a type or an id keeps it.
    if (!osqlweb() && xb::alltrim(eshop_type).empty() && xb::alltrim(eshop_id).empty()) {
      sql_batch q;
      q.add("SELECT id_shop FROM dbo.s_esh_shops WHERE type_shop = ?", {Value::character(sppripojcent)});
      xb::odbc::ResultSet rs;
      // The first row is enough. With no row or an id that is not text, type and id stay blank and
      // the block below is skipped.
      if (runbatch(sqlhndl2(), q, {}, &rs) && !rs.rows.empty() && !rs.rows[0].empty() && rs.rows[0][0].isText()) {
        eshop_id = xb::alltrim(rs.rows[0][0].str());
        eshop_type = "WQV";
      }
    }
    if (xb::alltrim(eshop_type) == "WQV" || osqlweb()) {
      if (!webUdaje(*this)) return false;
    }
  }

  // Comes before any progress window is opened, so a failed link leaves no window behind.
  if (!webSpojenie(*this)) return false;

  // A window left by an earlier run is closed here so that the branch below opens a new one with
  // this text. Without lrustepl an open window stays as it is.
  if (lrustepl) progress::releaseWindow();
  if (lnotep)
    progress::label(parent.lock().get(), text);
  else if (!progress::windowOpen())
    progress::openWindow(text);

  const Kod* kod = nullptr;
  for (const auto& k : kody())
    if (code == k.code) kod = &k;
  bool ok = false;
  if (kod) {
    // A row with flag false never sees the second argument: KAF runs the same way with or without
    // it.
    ok = kod->main(*this, kod->flag && second);
    if (ok) {
      // The code stands by its main step; a failed follow-up is only logged.
      for (const auto& [name, step] : kod->follow)
        if (!step(*this)) loguj("Synchronizácia " + code + ": krok " + name + " zlyhal. " + popis_chyby);
    }
  }
  // Done on success and failure alike, and before the message box, so the progress window does not
  // stay up behind it.
  progress::releaseWindow();

  // In a batch nobody is there to answer a box, and the return value alone carries the outcome.
  if (!web_lbatch) {
    if (ok)
      xb::messageBox(second && kod->okSecond ? kod->okSecond : kod->ok, xb::mb::IconInformation, "Aktualizácia");
    else
      xb::messageBox("Pri komunikácii sa vyskytol problém, aktualizácia neprebehla", xb::mb::IconStop, "Komunikácia s centrálou");
  }
  return ok;
}

// Replaces whole tables in three stages: copy the source rows into temporary tables, empty and
// refill the targets from them, drop the temporary tables. All batches must use the same h, since
// a # table is visible only to the connection that made it. For druh_skl_ceny the staging table is
// #c_druh_skl_ceny. If the staging fails, the targets have not been touched.
bool s_sqlproc::nahrad(double h, const std::string& src, const std::string& dst, bool dstLocal, const std::vector<nahrada>& parts) {
  sql_batch stage, drop;
  for (const auto& p : parts) {
    const std::string t = "#c_" + p.table;
    // A table left over from an interrupted run would make SELECT INTO fail.
    stage.add(sync::dropTemp(t));
    // The source has the alias s, which the where of a part must use. The parts are staged in the
    // given order, so a later one may select from the temporary table of an earlier one, as
    // cent_akcceny does.
    stage.add(
        "SELECT " + select(*p.cols, "s") + " INTO " + t + " FROM " + src + p.table + " s" + (p.where.empty() ? "" : " WHERE " + p.where),
        p.params);
    drop.add(sync::dropTemp(t));
  }
  bool ok = runbatch(h, stage);
  if (ok && dstLocal) {
    // Readers of this database never find the table empty or half filled.
    sql_batch b;
    // All targets are emptied completely, not just the rows that are staged again; rows found only
    // in the target are gone afterwards.
    for (const auto& p : parts) b.add("DELETE FROM " + dst + p.table);
    for (const auto& p : parts)
      b.add("INSERT INTO " + dst + p.table + " (" + list(*p.cols) + ") SELECT " + list(*p.cols) + " FROM #c_" + p.table);
    ok = runtransaction(h, b);
  } else if (ok) {
    // Over the link without a distributed transaction: the two steps back
    // to back, a failure between them told in the log.
    sql_batch del;
    for (const auto& p : parts) del.add("DELETE FROM " + dst + p.table);
    ok = runbatch(h, del);
    if (ok) {
      sql_batch ins;
      for (const auto& p : parts)
        ins.add("INSERT INTO " + dst + p.table + " (" + list(*p.cols) + ") SELECT " + list(*p.cols) + " FROM #c_" + p.table);
      ok = runbatch(h, ins);
      if (!ok) {
        std::string names;
        for (const auto& p : parts) names += (names.empty() ? "" : ", ") + p.table;
        loguj("Synchronizácia: tabuľky " + names +
              " druhej databázy boli vyprázdnené, ich nové riadky sa "
              "nezapísali. " +
              popis_chyby);
      }
    }
  }
  // Dropping the temporary tables is another batch and could overwrite the error text, so the text
  // of the real work is put aside and restored. The drop runs on each outcome, and its own result
  // is not used.
  std::string why = popis_chyby;
  runbatch(h, drop);
  popis_chyby = why;
  return ok;
}

// ---- master data ----

bool s_sqlproc::cent_aktkarty(bool flag) {
  // prefixes fills s with the table prefixes of the branch and the centre according to flag, so
  // the statements below name both databases and run in one batch on one connection.
  strany s;
  if (!web_link_ok || !prefixes(flag, s)) return false;
  sql_batch count;
  count.add("SELECT COUNT(*) AS pocet FROM dbo.druh_skl");
  xb::odbc::ResultSet rs;
  if (!runbatch(sqlhndl(), count, {}, &rs)) return false;
  // Decides between a full and a partial update. With no row the count is 0, which leads to the
  // full one.
  const double cards = rs.rows.empty() || rs.rows[0].empty() ? 0 : rs.rows[0][0].toDouble();

  sql_batch b;
  // Cards are matched by skl_cislo. The insert goes first, and the update then also runs over the
  // new cards, where it writes the same values again.
  b.add("INSERT INTO " + s.branch + "druh_skl (" + list(stlpce::karty_ins) + ") SELECT " + select(stlpce::karty_ins, "c") + " FROM " +
        s.centre + "druh_skl c WHERE NOT EXISTS (SELECT 1 FROM " + s.branch + "druh_skl b WHERE b.skl_cislo = c.skl_cislo)");
  std::string sets;
  for (const auto& c : stlpce::karty_upd) sets += (sets.empty() ? "b." : ", b.") + xb::odbc::bracket(c) + " = c." + xb::odbc::bracket(c);
  std::string upd =
      "UPDATE b SET " + sets + " FROM " + s.branch + "druh_skl b JOIN " + s.centre + "druh_skl c ON c.skl_cislo = b.skl_cislo";
  // Large card files get only recent changes: 2000 cards are all updated, from 2001 on only those
  // whose caszmeny or pos_zmena lies within the last eight days. A card with neither date is left
  // out then, because comparing null is not true.
  if (cards > 2000) {
    Value since = Value::datetime(xb::rt().clock.now() - 8 * xb::kMsPerDay);
    b.add(upd + " WHERE (c.caszmeny >= ? OR c.pos_zmena >= ?)", {since, since});
  } else {
    b.add(upd);
  }
  return runbatch(sqlhndl(), b);
}

bool s_sqlproc::cent_aktkartyfull() {
  std::string remote;
  if (!web_link_ok || !remotePrefix(remote)) return false;
  // The whole local table is replaced inside a transaction, so cards known only here do not
  // survive, unlike in cent_aktkarty.
  return nahrad(sqlhndl(), remote, "dbo.", true, {{"druh_skl", &stlpce::karty, "", {}}});
}

bool s_sqlproc::cent_aktkartynew(bool flag) {
  strany s;
  if (!web_link_ok || !prefixes(flag, s)) return false;
  sql_batch b;
  // Only adds its statement to the batch; nothing runs until the end. Cards present on both sides
  // are not changed.
  auto missing = [&](const std::string& to, const std::string& from) {
    b.add("INSERT INTO " + to + "druh_skl (" + list(stlpce::karty) + ") SELECT " + select(stlpce::karty, "f") + " FROM " + from +
          "druh_skl f WHERE NOT EXISTS (SELECT 1 FROM " + to + "druh_skl t WHERE t.skl_cislo = f.skl_cislo)");
  };
  // Afterwards both sides hold the same card numbers. With A and B in the branch and B and C in
  // the centre, the first call adds C to the branch and the second adds A to the centre.
  missing(s.branch, s.centre);
  missing(s.centre, s.branch);
  return runbatch(sqlhndl(), b);
}

bool s_sqlproc::cent_aktskup(bool flag) {
  strany s;
  if (!web_link_ok || !prefixes(flag, s)) return false;
  sql_batch b;
  for (const char* t : {"#c_skupn", "#c_obrn", "#c_skup"}) b.add(sync::dropTemp(t));
  b.add("SELECT " + select(stlpce::skup_new, "c") + " INTO #c_skupn FROM " + s.centre + "skl_skup c WHERE NOT EXISTS (SELECT 1 FROM " +
        s.branch + "skl_skup b WHERE b.skupina = c.skupina)");
  b.add("SELECT " + select(stlpce::obrskup, "c") + " INTO #c_obrn FROM " + s.centre + "s_obrskup c WHERE NOT EXISTS (SELECT 1 FROM " +
        s.branch + "s_obrskup b WHERE b.obrskup = c.obrskup)");
  // The key is put in front because skup_upd leaves it out and the UPDATE below joins on it.
  std::vector<std::string> all = {"skupina"};
  all.insert(all.end(), stlpce::skup_upd.begin(), stlpce::skup_upd.end());
  b.add("SELECT " + select(all, "c") + " INTO #c_skup FROM " + s.centre + "skl_skup c");
  b.add("INSERT INTO " + s.branch + "skl_skup (" + list(stlpce::skup_new) + ") SELECT " + list(stlpce::skup_new) + " FROM #c_skupn");
  b.add("INSERT INTO " + s.branch + "s_obrskup (" + list(stlpce::obrskup) + ") SELECT " + list(stlpce::obrskup) + " FROM #c_obrn");
  std::string sets;
  for (const auto& c : stlpce::skup_upd) sets += (sets.empty() ? "b." : ", b.") + xb::odbc::bracket(c) + " = c." + xb::odbc::bracket(c);
  // Groups that already existed get only the skup_upd columns, so their parent, imgbin and key_
  // stay as the branch has them.
  b.add("UPDATE b SET " + sets + " FROM " + s.branch + "skl_skup b JOIN #c_skup c ON c.skupina = b.skupina");
  for (const char* t : {"#c_skupn", "#c_obrn", "#c_skup"}) b.add(sync::dropTemp(t));
  // The open work areas are closed only after success; on a failure they keep the rows they have.
  if (!runbatch(sqlhndl(), b)) return false;
  // the next use reads the new rows
  for (const char* t : {"skl_skup", "s_obrskup"})
    if (xb::session().used(t)) xb::session().closeAlias(t);
  return true;
}

bool s_sqlproc::cent_aktdirkeys(bool flag) {
  strany s;
  if (!web_link_ok || !prefixes(flag, s)) return false;
  // The transaction is used when flag is false; with flag set, nahrad takes its two-step way.
  return nahrad(sqlhndl(), s.centre, s.branch, !flag, {{"s_qvrdirkeys", &stlpce::dirkeys, "", {}}});
}

bool s_sqlproc::cent_akcceny(bool flag) {
  strany s;
  if (!web_link_ok || !prefixes(flag, s)) return false;
  // Running today, by calendar day.
  const int32_t today = xb::datetimeDay(xb::rt().clock.now());
  std::string where = "s.dzacakc < ? AND s.dkonakc >= ?";
  // Bound in the order of the markers. The start is compared with tomorrow so that any time today
  // counts: on the 10th, a start on the 10th at 14:00 is before the 11th and passes, and an end on
  // the 10th at 00:00 still passes, while one on the 9th does not.
  std::vector<Value> params = {Value::date(today + 1), Value::date(today)};
  const std::string w = xb::alltrim(sklad);
  // With a warehouse set, campaigns for that warehouse and those without one are taken. With none
  // set there is no restriction.
  if (!w.empty()) {
    where += " AND (RTRIM(ISNULL(s.sklad, '')) = '' OR s.sklad = ?)";
    params.push_back(Value::character(w));
  }
  // The order of the two parts is fixed: the prices are chosen by the campaigns already staged in
  // #c_s_akcceny, so they follow the same date and warehouse conditions.
  return nahrad(sqlhndl(), s.centre, s.branch, !flag,
                {{"s_akcceny", &stlpce::akcie, where, params},
                 {"druh_skl_ceny", &stlpce::akcie_ceny, "s.id_akcia IN (SELECT id_akcia FROM #c_s_akcceny)", {}}});
}

bool s_sqlproc::cent_aktean(bool flag) {
  strany s;
  if (!web_link_ok || !prefixes(flag, s)) return false;
  return nahrad(sqlhndl(), s.centre, s.branch, !flag, {{"druh_skl_ean", &stlpce::ean, "", {}}});
}

// ---- partners ----

bool s_sqlproc::cent_aktodb() {
  std::string remote;
  if (!web_link_ok || !remotePrefix(remote)) return false;
  // Takes partners whose druh_part ends in D once trailing blanks are cut, so "OD " passes and
  // "DO" does not. The local table then holds just these rows.
  return nahrad(sqlhndl(), remote, "dbo.", true, {{"partner", &stlpce::odberatel, "RTRIM(s.druh_part) LIKE N'%D'", {}}});
}

bool s_sqlproc::cent_aktpartner(bool flag) {
  strany s;
  if (!web_link_ok || !prefixes(flag, s)) return false;
  // The partners go over sqlhndl2, unlike the card methods above. The same handle is passed to
  // nahrad, which needs one connection throughout.
  const double h = sqlhndl2();
  // Runs its batch at once, so a failure towards the branch stops the method before anything is
  // sent to the centre.
  auto missing = [&](const std::string& to, const std::string& from) {
    sql_batch b;
    b.add("INSERT INTO " + to + "partner (" + list(stlpce::partner) + ") SELECT " + select(stlpce::partner, "f") + " FROM " + from +
          "partner f WHERE NOT EXISTS (SELECT 1 FROM " + to + "partner t WHERE t.partner = f.partner)");
    return runbatch(h, b);
  };
  // With lpartner_del, partners known only to the branch are lost in the replacement before the
  // copy to the centre, so that copy does not carry them over. Without it, both sides only gain
  // the partners they lack.
  if (lpartner_del) {
    // The branch's table becomes the centre's: replaced from staged rows.
    if (!nahrad(h, s.centre, s.branch, !flag, {{"partner", &stlpce::partner, "", {}}})) return false;
  } else if (!missing(s.branch, s.centre)) {
    return false;
  }
  return missing(s.centre, s.branch);
}

}  // namespace trav
