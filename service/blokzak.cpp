/*
 * Sets and clears the logical column blok in the rows of zakazka. zablokuj_all sets it on the open
 * orders and then runs odblokuj for each technician of v_technik, which clears it on the first
 * few; odblokuj_all clears it in the whole table. All three follow one pattern: remove the filter,
 * change rows in the cursor's buffer, save them together, and after a refused save or an xb::Error
 * drop the changes and walk again, up to five times before a line is logged.
 */
#include "service/blokzak.h"

#include "frame/opendbf.h"
#include "xbase/data/session.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

XB_DEFINE_CLASS(blokzak, xb::Object, b) {
  b.method("odblokuj", [](blokzak& o, std::vector<Value>& a) {
    o.odblokuj(a.empty() ? Value() : a[0]);
    return Value::logical(true);
  });
  b.method("zablokuj_all", [](blokzak& o, std::vector<Value>&) {
    o.zablokuj_all();
    return Value::logical(true);
  });
  b.method("odblokuj_all", [](blokzak& o, std::vector<Value>&) {
    o.odblokuj_all();
    return Value::logical(true);
  });
}

namespace {

bool isOpen(xb::Cursor& c) {
  const std::string stav = xb::alltrim(c.get("stav").str());
  return xb::alltrim(c.get("typopravy").str()) != "O" && (stav == "P" || stav == "R");
}

xb::Cursor* zakazka() {
  if (!xb::session().used("zakazka") && !opendbf("zakazka")) return nullptr;
  return xb::session().cursor("zakazka");
}

// Saves the changed rows. False when another user changed one of them since
// it was read: the pending changes are then dropped, so the caller can read
// the rows again.
bool save(xb::Cursor& c) {
  std::vector<int64_t> failed;
  if (c.tableUpdate(2, false, &failed)) return true;
  c.tableRevert(true);
  return false;
}

void setBlok(xb::Cursor& c, bool on) {
  // Writes only on a real change, so a row that already has the wanted value adds nothing to the
  // save and cannot make it collide.
  if (c.get("blok").asBool() != on) c.replace("blok", Value::logical(on));
}

}  // namespace

void blokzak::odblokuj(const Value& ptech) {
  auto& vs = xb::vars();
  // A setting that is missing or of another type counts as off or as 0. The limit loses its
  // fraction: 2.9 allows 2 orders.
  const bool ablok = vs.type("v_ablok") == 'L' && vs.get("v_ablok").asBool();
  const long limit = vs.type("v_pnblok") == 'N' ? long(vs.get("v_pnblok").toDouble()) : 0;
  if (!ablok || limit <= 0) return;
  xb::Cursor* zk = zakazka();
  if (!zk) return;
  const std::string tech = ptech.kind() == xb::Kind::Character ? ptech.str() : (zk->eof() ? std::string() : zk->get("id_technik").str());
  // 0 stands for "no current row", as record numbers start at 1.
  const uint32_t row = zk->eof() ? 0 : zk->recno();
  const std::string filter = zk->filter();
  const std::string order = zk->order();
  // A walk that collides with another user's save is read and walked again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    bool saved = false;
    try {
      zk->setFilter("");
      zk->setOrder("priorita");
      long n = 0;
      // Orders that are already unblocked use up the limit too. With a limit of 2 and the first
      // two open orders free, nothing is written and the third stays as it is.
      for (zk->goTop(); !zk->eof() && n < limit; zk->skip()) {
        if (zk->deleted() || xb::rtrim(zk->get("id_technik").str()) != xb::rtrim(tech) || !isOpen(*zk)) continue;
        setBlok(*zk, false);
        ++n;
      }
      saved = save(*zk);
    } catch (const xb::Error& e) {
      zk->tableRevert(true);
    }
    // Put back after each attempt, saved or not; the next attempt clears them again. An error here
    // is swallowed so that the retry still runs.
    try {
      zk->setFilter(filter);
      zk->setOrder(order);
    } catch (const xb::Error&) {
    }
    if (saved) break;
    if (attempt == 4) xb::logMessage("Blokovanie zákaziek: zákazky technika " + xb::alltrim(tech) + " sa neodblokovali, mení ich iný používateľ.");
  }
  try {
    if (row && row <= zk->reccount())
      zk->go(row);
    else
      zk->goTop();
  } catch (const xb::Error&) {
  }
}

void blokzak::zablokuj_all() {
  xb::Cursor* zk = zakazka();
  if (!zk || !(xb::session().used("v_technik") || opendbf("v_technik"))) return;
  bool saved = false;
  for (int attempt = 0; attempt < 5 && !saved; ++attempt) {
    try {
      zk->setFilter("");
      for (uint32_t r = 1; r <= zk->reccount(); ++r) {
        zk->go(r);
        if (isOpen(*zk)) setBlok(*zk, true);
      }
      saved = save(*zk);
    } catch (const xb::Error&) {
      zk->tableRevert(true);
    }
  }
  // The technicians' turns start only from a saved blocking; otherwise odblokuj is not called at
  // all.
  if (!saved) {
    xb::logMessage("Blokovanie zákaziek: zákazky sa nezablokovali, mení ich iný používateľ.");
    return;
  }
  xb::Cursor& tech = xb::session().need("v_technik");
  std::vector<std::string> ids;
  for (uint32_t r = 1; r <= tech.reccount(); ++r) {
    tech.go(r);
    if (!tech.deleted()) ids.push_back(tech.get("id_technik").str());
  }
  for (const auto& id : ids) odblokuj(Value::character(id));
}

void blokzak::odblokuj_all() {
  xb::Cursor* zk = zakazka();
  if (!zk) return;
  for (int attempt = 0; attempt < 5; ++attempt) {
    try {
      zk->setFilter("");
      for (uint32_t r = 1; r <= zk->reccount(); ++r) {
        zk->go(r);
        setBlok(*zk, false);
      }
      if (save(*zk)) return;
    } catch (const xb::Error&) {
      zk->tableRevert(true);
    }
  }
  xb::logMessage("Blokovanie zákaziek: zákazky sa neodblokovali, mení ich iný používateľ.");
}

}  // namespace trav
