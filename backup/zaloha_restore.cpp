// Restore, import and key-based merge of backup copies into the live tables.
#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "backup/zaloha_util.h"
#include "backup/zalohy.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "xbase/archive/cab_archive.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/data/transaction.h"
#include "xbase/data/transfer.h"
#include "xbase/os/files.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"

namespace trav {

using xb::Value;
namespace fs = std::filesystem;

namespace {

std::string up(const std::string& s) { return xb::upper(xb::alltrim(s)); }

// True for a path on drive A or B in either case: "a:\zal" matches, "AB" does not, as the second
// character must be a colon.
bool firstLetterDiskette(const std::string& folder) {
  std::string f = up(folder);
  return !f.empty() && (f[0] == 'A' || f[0] == 'B') && f.size() >= 2 && f[1] == ':';
}

// A key value as the merge compares it: trimmed text, numbers by value.
std::string keyOf(const Value& v) {
  // Text is trimmed but its case is kept, so keys that differ in case are different keys.
  if (v.isText()) return xb::alltrim(v.str());
  // Numbers get six decimals, so 5 becomes "5.000000" whether it comes from an integer or a
  // numeric column. Both sides of a comparison must go through keyOf for this to hold.
  if (v.isNumeric()) return xb::alltrim(xb::str(v.toDouble(), 20, 6));
  if (v.kind() == xb::Kind::Date) return std::to_string(v.julian());
  if (v.kind() == xb::Kind::DateTime) return std::to_string(v.dtMs());
  if (v.kind() == xb::Kind::Logical) return v.asBool() ? "T" : "F";
  return v.str();
}

std::string dbfOf(const std::string& folder, const std::string& name) {
  return zal::disk(zal::join(folder, xb::upper(name) + ".DBF"));
}

bool isFile(const std::string& p) {
  std::error_code ec;
  return !p.empty() && fs::is_regular_file(p, ec);
}

// An xb::Error carries its message in text(); other exceptions fall back to what().
std::string errorText(const std::exception& e) {
  if (auto* x = dynamic_cast<const xb::Error*>(&e)) return x->text();
  return e.what();
}

// The warehouse codes of `sklady` (stock columns STAV + code of the cards).
std::vector<std::string> warehouses() {
  std::vector<std::string> out;
  auto& s = xb::session();
  xb::SelectGuard keep;
  // The table is closed at the end just when it was opened here, so a caller that already had it
  // open keeps it. If it cannot be opened, the list is empty.
  bool wasOpen = s.used("sklady");
  if (!wasOpen && !opendbf("sklady")) return out;
  if (xb::Cursor* c = s.cursor("sklady")) {
    for (c->goTop(); !c->eof(); c->skip())
      if (!c->deleted()) {
        std::string k = zal::text(*c, "sklad");
        if (!k.empty()) out.push_back(xb::upper(k));
      }
  }
  if (!wasOpen) zal::closeIfOpen("sklady");
  return out;
}

// The overwrite rule's list of users: whole names, trimmed, case ignored.
bool userListed(const std::string& user, const std::string& list) {
  std::string u = xb::upper(xb::alltrim(user));
  if (u.empty()) return false;
  std::string item;
  // The loop runs one step past the end so that the last name is compared without a closing
  // separator. With "jan; eva" the user EVA matches at that extra step, while "ev" matches
  // nothing.
  for (size_t i = 0; i <= list.size(); ++i) {
    if (i == list.size() || list[i] == ',' || list[i] == ';') {
      if (xb::upper(xb::alltrim(item)) == u) return true;
      item.clear();
    } else {
      item += list[i];
    }
  }
  return false;
}

// Brings dates and datetimes to milliseconds so that they can be compared; a plain date counts as
// its midnight. A missing field, a null or another type gives 0, which ranks as older than any
// real time.
int64_t stamp(const xb::Cursor& c, int field) {
  if (field < 0) return 0;
  Value v = c.get(field);
  if (v.isNull()) return 0;
  if (v.kind() == xb::Kind::DateTime) return v.dtMs();
  if (v.kind() == xb::Kind::Date) return int64_t(v.julian()) * 86400000;
  return 0;
}

// Field names of older payroll versions brought to the current ones in a
// backup copy before it is appended.
void renamePayrollFields(const std::string& table, const std::string& copy) {
  // Opens the copy, takes the field's definition by value and closes the copy again, so that no
  // cursor holds the file when alterTable changes it. An absent field gives an empty optional.
  auto fieldOf = [&](const std::string& name) -> std::optional<xb::FieldDef> {
    auto c = xb::DbfCursor::open(copy, xb::dbf::OpenMode::ReadOnly, true);
    int i = c->fieldIndex(name);
    std::optional<xb::FieldDef> f;
    if (i >= 0) f = c->fields()[size_t(i)];
    c->close();
    return f;
  };
  auto rename = [&](const std::string& from, const std::string& to, char type, int width, int decimals) {
    xb::dbf::alterTable(copy, {xb::dbf::alterColumn(from, xb::dbf::field(to, type, width, decimals))});
  };
  std::string t = xb::upper(table);
  if (t == "M_RODIN") {
    if (auto f = fieldOf("nar_prip"); f && f->type == 'N') rename("nar_prip", "zdr_stav", 'N', f->width, f->decimals);
  } else if (t == "M_CPOIST") {
    if (auto f = fieldOf("poist_ulica")) rename("poist_ulica", "poi_ulica", f->type, f->width, f->decimals);
    if (auto f = fieldOf("poist_mesto")) rename("poist_mesto", "poi_mesto", f->type, f->width, f->decimals);
  } else if (t == "M_KMEN") {
    // Without cpp there is nothing to convert, so a second run on an already converted copy
    // changes nothing.
    auto cpp = fieldOf("cpp");
    if (!cpp) return;
    // When both columns exist, the values of cpp are moved into icp row by row and cpp is dropped
    // afterwards. A simple rename would clash with the existing icp.
    if (fieldOf("icp")) {
      auto c = xb::DbfCursor::open(copy, xb::dbf::OpenMode::Exclusive);
      int from = c->fieldIndex("cpp"), to = c->fieldIndex("icp");
      for (uint32_t r = 1; r <= c->reccount(); ++r) {
        c->go(r);
        Value v = c->get(from);
        // A blank cpp does not overwrite what icp already holds.
        if (v.isText() && !xb::alltrim(v.str()).empty()) c->writeFields({{to, Value::character(xb::alltrim(v.str()))}});
      }
      c->flush();
      c->close();
      xb::dbf::alterTable(copy, {xb::dbf::dropColumn("cpp")});
    } else {
      rename("cpp", "icp", 'C', 10, 0);
    }
  }
}

}  // namespace

// Settles where the backup comes from, turns it into one or more passes, and for each pass unpacks
// and merges. cadrzaloha is redirected on the way, so after the call it may name the restore
// folder and not the one the caller set.
bool zalohy::obnovadat(const std::string& inak) {
  try {
    lretval_assign(false);
    cpadr = zal::join(cadrzaloha, "DATZAL.MEM");
    lzaloha = false;
    // E-mail and SQL sources are first treated like files fetched by FTP, which skips the check of
    // the backup below.
    if (lemail || lsql) lakoftp = true;
    if (lulozdroj && !xb::alltrim(cadrsave).empty()) zal::makeFolder(cadrsave);
    if (!ldos && !lftp && !lakoftp && !lzakkontzal) {
      if (!kontrolazalohy(true)) return false;
    }
    // Reading from drive A or B goes through prevoddiskiet first, and the restore then continues
    // from cadrrozpak.
    ldisketa = firstLetterDiskette(cadrzaloha);
    if (ldisketa && !ldos) {
      if (!prevoddiskiet()) {
        if (ohost && ohost->hasProperty("retval")) ohost->set("retval", Value::logical(false));
        return false;
      }
      cadrzaloha = cadrrozpak;
    }
    if (lftp) {
      vyberzftp();
      cadrzaloha = cadrftpin;
      lakoftp = true;
    }
    if (lsql) {
      cadrzaloha = cadrrozpak;
      zal::makeFolder(cadrrozpak);
      // what a failed transfer left in the folder is no import
      if (!vyberzsql()) {
        lretval_assign(false);
        return false;
      }
      // The SQL transfer leaves its tables in cadrrozpak ready for use, so the archive loop and
      // the unpacking are both switched off again, undoing the lakoftp set at the start.
      lakoftp = false;
      lcipak = false;
    }
    std::vector<std::string> passes;
    if (lakoftp) {
      cadrdirpak = cadrzaloha;
      for (const auto& f : zal::filesOf(cadrzaloha, "*.cab")) {
        // a volume after the first is unpacked with its set
        auto info = xb::archive::cabinetSetInfo(f);
        if (info && info->volume > 1) continue;
        passes.push_back(f);
      }
    } else {
      // One pass with an empty name; rozpakcab then looks for the archives in cadrdirpak by
      // itself.
      passes.push_back({});
    }
    cadrdirpak = cadrzaloha;
    // all gathers the results and merged tells whether a merge was attempted. With no pass at all,
    // as in a folder without cabinets, merged stays false and the restore reports failure.
    bool all = true, merged = false;
    for (const auto& archive : passes) {
      bool unpacked = true;
      if (lcipak) {
        unpacked = rozpakcab(lakoftp ? archive : std::string());
        // Set after unpacking, because the merge methods read the copies from cadrzaloha.
        // cadrdirpak keeps pointing at the folder with the archives.
        cadrzaloha = cadrrozpak;
      }
      if (!unpacked) {
        all = false;
      } else if (lcibnovados) {
        all = convdoswin() && all;
        merged = true;
      } else if (!llenrozpak) {
        std::string mode = inak;
        if (mode.empty()) {
          all = pridajdata() && all;
          merged = true;
        } else {
          // The markers are tested independently, so a mode holding two of them, such as "2p",
          // runs the merge twice; a mode holding none runs no merge.
          if (xb::contains("2", mode)) all = pridajdata() && all, merged = true;
          if (xb::contains("p", mode)) all = pridajdata() && all, merged = true;
          if (xb::contains("vydaj", mode)) all = pridajdata() && all, merged = true;
        }
      }
      // Fetched archives are removed after use unless lmazftpin is set; one that failed to unpack
      // stays in its folder.
      if (lakoftp && !lmazftpin && !archive.empty() && unpacked) {
        std::error_code ec;
        fs::remove(archive, ec);
      }
    }
    // every pass counts: one failed merge makes the restore fail
    lretval_assign(merged && all && lretval);
    return lretval;
  } catch (const std::exception& e) {
    zal::stop("Obnova údajov bola prerušená: " + errorText(e), "Obnova údajov zo zálohy");
    lretval_assign(false);
    return false;
  }
}

// Works through datalist, which vytvorzoznamdbf must have built, and picks for each listed table
// one of three ways: merge by key, replacement of the whole content, or plain append.
bool zalohy::pridajdata() {
  auto& s = xb::session();
  if (!vytvorzoznamdbf()) {
    lretval_assign(false);
    return false;
  }
  xb::Cursor* list = s.cursor("datalist");
  if (!list) {
    lretval_assign(false);
    return false;
  }
  // Tables flagged neobnov are struck from the list before the rows are collected, so neither the
  // lock test nor the restore touches them.
  if (list->hasField("neobnov"))
    for (list->goTop(); !list->eof(); list->skip())
      if (zal::flag(*list, "neobnov")) list->deleteCurrent();
  std::vector<uint32_t> rows;
  for (list->goTop(); !list->eof(); list->skip())
    if (!list->deleted()) rows.push_back(list->recno());
  setProgressTotal(double(rows.size()));
  lretval_assign(true);
  // Before anything is changed, each table to be replaced is tried in exclusive mode. One that is
  // in use stops the restore here, while the live data is still untouched.
  if (!limport) {
    for (uint32_t r : rows) {
      list->go(r);
      if (!table_pack(zal::text(*list, "alias"), true)) {
        zal::closeIfOpen("datalist");
        lretval_assign(false);
        return false;
      }
    }
  }
  double done = 0;
  bool ok = true;
  for (uint32_t r : rows) {
    // The list is fetched again for every table and not kept as a pointer across the calls. Its
    // position matters too: table_append and mergeRows read primkey from the current row.
    list = s.cursor("datalist");
    if (!list) break;
    list->go(r);
    std::string alias = zal::text(*list, "alias"), calias = zal::text(*list, "calias");
    std::string kluc = zal::text(*list, "kluc");
    bool aktual = zal::flag(*list, "aktual");
    // calias names the copy in the backup and alias the live table; without calias both have the
    // same name.
    if (calias.empty()) calias = alias;
    if (ldos) {
      dos_zmenstru(calias);
      lkontrolaverzie = false;
    }
    setProgress(++done);
    // cnkluc is a member that table_aktual and mergeRows read, so it must be set before they are
    // called. An empty value means matching by the table's own key.
    cnkluc = zal::text(*list, "nkluc");
    bool one = true;
    // With limport and aktual set but laktual and llenaktual not, the first two tests fail and the
    // third merges by key. Where a merge is chosen but kluc is empty, the table is passed over and
    // counts as successful.
    if ((laktual && aktual) || llenaktual) {
      if (!kluc.empty()) one = table_aktual(kluc, calias, alias);
    } else if (!limport) {
      one = restoreWhole(alias);
    } else if (aktual) {
      if (!kluc.empty()) one = table_aktual(kluc, calias, alias);
    } else {
      one = table_append(alias, calias);
    }
    // A failed table does not stop the others, but it makes the whole result false.
    ok = ok && one;
  }
  lretval_assign(ok);
  return ok;
}

// With lenskuska the method just tests that the table can be opened exclusively and leaves it
// open, which keeps other users out until restoreWhole closes and reopens it. Without it the table
// is also emptied, after its files were set aside.
bool zalohy::table_pack(const std::string& cielArg, bool lenskuska) {
  if (lvymena) return true;
  auto& s = xb::session();
  std::string name = xb::alltrim(cielArg);
  zal::closeIfOpen(name);
  auto path = xb::os::findFile(name, "dbf");
  if (!path) return true;  // a table that does not exist passes
  xb::UseOptions o;
  o.table = *path;
  o.alias = name;
  o.newArea = true;
  o.exclusive = true;
  try {
    xb::SelectGuard keep;
    s.use(o);
  } catch (const xb::Error& e) {
    // These three error numbers are reported as other users working with the data; any other error
    // shows its own text.
    std::string t = e.number() == 1705 || e.number() == 3 || e.number() == 108
                        ? std::string("S údajmi pracujú iní používatelia, obnova nie je možná...")
                        : e.text() + ", obnova nie je možná...";
    zal::warn(t, "Obnova údajov zo zálohy");
    return false;
  }
  if (lenskuska) return true;
  // copied aside first: the emptied table can be put back
  std::string aside = zal::disk(zal::join(cadrrozpak, "PREDOBNOVOU"));
  try {
    xb::Cursor& c = s.need(name);
    std::error_code ec;
    fs::create_directories(aside, ec);
    zal::setAside(zal::tableFiles(*path), aside);
    if (xb::dbf::Table* t = c.table()) t->zap();
    zal::closeIfOpen(name);
    // Recorded after the files were copied and the table emptied. putBack acts on this record
    // alone, so a table without an entry is not rolled back from the folder.
    aside_.emplace_back(xb::upper(name), aside);
  } catch (const std::exception& e) {
    zal::closeIfOpen(name);
    zal::warn("Tabuľku " + xb::upper(name) + " sa nepodarilo vyprázdniť: " + errorText(e), "Obnova údajov zo zálohy");
    return false;
  }
  return true;
}

bool zalohy::restoreWhole(const std::string& alias) {
  auto& s = xb::session();
  xb::SelectGuard keep;
  std::string copy = dbfOf(cadrzaloha, alias);
  // In exchange mode the live rows are kept and the copy is appended to them.
  if (lvymena) return table_append(alias);
  // without a copy in the backup the live table stays as it is
  if (!isFile(copy)) {
    zal::closeIfOpen(alias);
    return true;
  }
  table_append_before(zal::join(cadrzaloha, xb::upper(alias)));
  auto path = xb::os::findFile(alias, "dbf");
  // With no live table file there is nothing to set aside or delete, so the work is left to
  // table_append.
  if (!path) {
    zal::closeIfOpen(alias);
    return table_append(alias);
  }
  std::string aside = zal::disk(zal::join(cadrrozpak, "PREDOBNOVOU"));
  try {
    zal::closeIfOpen(alias);
    xb::UseOptions o;
    o.table = *path;
    o.alias = alias;
    o.newArea = true;
    o.exclusive = true;
    xb::Cursor& c = s.use(o);
    std::error_code ec;
    fs::create_directories(aside, ec);
    // The live files are set aside while the table is held exclusively and before its first row is
    // deleted, so the saved copy is the state before the restore.
    zal::setAside(zal::tableFiles(*path), aside);
    // The columns of the copy must have their current names before appending, since rows are
    // matched to the target by field name.
    renamePayrollFields(alias, copy);
    // the old rows go and the copy's rows come in one transaction
    zal::inTransaction([&] {
      zal::deleteAllRows(c);
      xb::appendFrom(c, copy);
      c.flush();
    });
    // Deleting marks rows and leaves them in the file; packing removes them for good. It therefore
    // waits until the transaction has ended, because a rollback still needs those rows.
    zal::packRows(c);
    zal::closeIfOpen(alias);
  } catch (const std::exception& e) {
    zal::closeIfOpen(alias);
    zal::warn("Tabuľku " + xb::upper(alias) + " sa nepodarilo obnoviť zo zálohy: " + errorText(e) +
                  "\rÚdaje tabuľky zostali nezmenené.",
              "Obnova údajov zo zálohy");
    return false;
  }
  return true;
}

// Adds the copy's rows to the target without comparing keys. The target comes first and the source
// second, the reverse of table_aktual; an empty source means the same name.
bool zalohy::table_append(const std::string& cielArg, const std::string& czdroj) {
  auto& s = xb::session();
  xb::SelectGuard keep;
  std::string cielName = xb::alltrim(cielArg);
  std::string src = czdroj.empty() ? cielName : xb::alltrim(czdroj);
  table_append_before(zal::join(cadrzaloha, xb::upper(src)));
  std::string copy = dbfOf(cadrzaloha, src);
  if (!isFile(copy)) return true;  // a missing copy is passed over
  xb::Cursor* list = s.cursor("datalist");
  // Relies on pridajdata having left datalist on the row of this table.
  bool surrogate = limport && list && !list->eof() && up(zal::text(*list, "primkey")) == "PRIMKEY";
  try {
    zal::closeIfOpen(cielName);
    if (!opendbf(cielName)) {
      zal::warn("Tabuľku " + xb::upper(cielName) + " sa nepodarilo otvoriť.", "Obnova údajov zo zálohy");
      return false;
    }
    xb::Cursor& c = s.need(cielName);
    bool local = zal::isDbfTable(c);
    if (local) c.setBuffering(1);
    if (surrogate) {
      double top = 0;
      int pk = c.fieldIndex("primkey");
      if (pk >= 0)
        for (uint32_t r = 1; r <= c.reccount(); ++r) {
          c.go(r);
          Value v = c.get(pk);
          // Deleted rows do not raise the starting number.
          if (v.isNumeric() && !c.deleted()) top = std::max(top, v.toDouble());
        }
      auto w = xb::DbfCursor::open(copy, xb::dbf::OpenMode::Exclusive);
      if (w->fieldIndex("primkey") < 0 || !(w->fieldType("primkey") == 'I' || w->fieldType("primkey") == 'N')) {
        w->close();
        w.reset();
        // The temporary cursor is destroyed at the end of the condition, before alterTable runs on
        // the same file.
        if (xb::DbfCursor::open(copy, xb::dbf::OpenMode::Exclusive)->fieldIndex("primkey") >= 0)
          xb::dbf::alterTable(copy, {xb::dbf::dropColumn("primkey")});
        xb::dbf::alterTable(copy, {xb::dbf::addColumn(xb::dbf::field("primkey", 'I', 4))});
        w = xb::DbfCursor::open(copy, xb::dbf::OpenMode::Exclusive);
      }
      int wk = w->fieldIndex("primkey");
      for (uint32_t r = 1; r <= w->reccount(); ++r) {
        w->go(r);
        // The copy is renumbered above the target's largest key, so the new rows cannot collide
        // with it. With 120 as the largest, records 1, 2 and 3 of the copy get 121, 122 and 123.
        w->writeFields({{wk, Value::number(top + r, 10, 0)}});
      }
      w->flush();
      w->close();
    }
    renamePayrollFields(cielName, copy);
    std::set<std::string> orders;
    // When order lines are exchanged, the target's lines of the orders found in the copy are
    // deleted first. If order 15 has five lines here and three in the copy, three remain and none
    // is doubled.
    bool lines = lvymena && up(cielName) == "O_POLOZKY";
    if (lines) {
      auto w = xb::DbfCursor::open(copy, xb::dbf::OpenMode::ReadOnly, true);
      int k = w->fieldIndex("id_obj");
      if (k >= 0)
        for (uint32_t r = 1; r <= w->reccount(); ++r) {
          w->go(r);
          if (!w->deleted()) orders.insert(keyOf(w->get(k)));
        }
      w->close();
    }
    auto body = [&] {
      if (lines) {
        int k = c.fieldIndex("id_obj");
        // The count is taken before the append, so the loop covers the old rows and not the
        // incoming ones.
        uint32_t n = c.reccount();
        for (uint32_t r = 1; r <= n && k >= 0; ++r) {
          c.go(r);
          if (!c.deleted() && orders.count(keyOf(c.get(k)))) c.deleteCurrent();
        }
      }
      xb::appendFrom(c, copy);
      c.flush();
      // For a table that is not a local DBF the append stays in the buffer until tableUpdate sends
      // it. A refusal is turned into an exception so that both kinds of table fail along the same
      // path.
      if (!local && !c.tableUpdate(1, true)) {
        const xb::Error* e = c.lastUpdateError();
        throw xb::Error(e ? e->number() : 1526, e ? e->text() : "zápis odmietnutý");
      }
    };
    if (local) {
      zal::inTransaction(body);
    } else {
      try {
        body();
      } catch (...) {
        // There is no local transaction here, so the buffered rows are discarded by hand; the
        // rethrow lets the outer handler close the table and warn.
        c.tableRevert(true);
        throw;
      }
    }
    zal::closeIfOpen(cielName);
  } catch (const std::exception& e) {
    zal::closeIfOpen(cielName);
    // The table must be closed before its files are replaced. If table_pack did not empty it
    // earlier, there is no entry and nothing is copied back.
    putBack(cielName);
    zal::warn("Údaje zo zálohy sa do tabuľky " + xb::upper(cielName) + " nepodarilo pridať: " + errorText(e) +
                  "\rTabuľka zostala nezmenená.",
              "Obnova údajov zo zálohy");
    return false;
  }
  // Once the rows are in, the saved state is dropped from the record, so a later failure on this
  // table cannot bring the old content back over them.
  forgetAside(cielName);
  return true;
}

void zalohy::forgetAside(const std::string& table) {
  std::string key = xb::upper(xb::alltrim(table));
  aside_.erase(std::remove_if(aside_.begin(), aside_.end(), [&](const auto& a) { return a.first == key; }),
               aside_.end());
}

void zalohy::putBack(const std::string& table) {
  std::string key = xb::upper(xb::alltrim(table));
  for (const auto& [name, folder] : aside_) {
    if (name != key) continue;
    auto live = xb::os::findFile(table, "dbf");
    if (!live) break;
    std::error_code ec;
    fs::path dir = fs::path(*live).parent_path();
    for (const auto& f : zal::tableFiles(*live)) {
      fs::path saved = fs::path(folder) / fs::path(f).filename();
      if (!fs::exists(saved, ec)) continue;
      // beside, then renamed over the emptied file
      fs::path tmp = dir / (fs::path(f).filename().string() + ".zbk");
      // A copy that breaks off damages just the .zbk file, and the live one is replaced solely
      // after a complete copy. A file that fails is skipped and the next one is still tried.
      fs::copy_file(saved, tmp, fs::copy_options::overwrite_existing, ec);
      if (!ec) fs::rename(tmp, f, ec);
    }
    break;
  }
  forgetAside(table);
}

// Loads the copy into a work cursor, adjusts its columns, and lets mergeRows bring it into the
// target. The source comes before the target in the arguments, and a missing copy counts as
// success.
bool zalohy::table_aktual(const std::string& ckluc, const std::string& zdrojArg, const std::string& cielArg) {
  auto& s = xb::session();
  xb::SelectGuard keep;
  ciel = xb::alltrim(cielArg);
  std::string zdroj = xb::alltrim(zdrojArg);
  std::string copy = dbfOf(cadrzaloha, zdroj);
  if (!isFile(copy)) return true;
  table_append_before(zal::join(cadrzaloha, xb::upper(zdroj)));
  const std::string workAlias = "_zalwork";
  bool ok = true;
  try {
    // the work cursor: the copy's rows, grouped by the parent key
    auto src = xb::DbfCursor::open(copy, xb::dbf::OpenMode::ReadOnly, true);
    std::vector<xb::FieldDef> fields;
    for (const auto& f : src->fields()) {
      xb::FieldDef d = xb::dbf::field(f.name, f.type, f.width, f.decimals, f.nullable);
      fields.push_back(d);
    }
    auto app = oapp();
    int partner = -1, oldPartnerWidth = 0;
    for (size_t i = 0; i < fields.size(); ++i)
      if (xb::lower(fields[i].name) == "partner" && fields[i].type == 'C') {
        partner = int(i);
        oldPartnerWidth = fields[i].width;
        // Widened before the work cursor is created, so that the longer partner codes made below
        // fit into the column.
        if (app && app->npmpartner == 6 && fields[i].width != 6) fields[i].width = 6;
      }
    bool numericPrimkey = false;
    for (const auto& f : fields)
      if (xb::lower(f.name) == "primkey" && (f.type == 'N' || f.type == 'I')) numericPrimkey = true;
    // A primkey that is missing or not numeric is replaced by an integer column filled with 0;
    // mergeRows then assigns the numbers where datalist asks for them.
    if (!numericPrimkey) {
      fields.erase(std::remove_if(fields.begin(), fields.end(),
                                  [](const xb::FieldDef& f) { return xb::lower(f.name) == "primkey"; }),
                   fields.end());
      fields.push_back(xb::dbf::field("primkey", 'I', 4));
    }
    std::vector<std::vector<Value>> rows;
    for (uint32_t r = 1; r <= src->reccount(); ++r) {
      src->go(r);
      // Deleted rows are left out here, which is why mergeRows can walk the work cursor by record
      // number without testing for them.
      if (src->deleted()) continue;
      std::vector<Value> row;
      for (const auto& f : fields) {
        int i = src->fieldIndex(f.name);
        Value v = i >= 0 ? src->get(i) : Value::integer(0);
        if (xb::lower(f.name) == "primkey" && !numericPrimkey) v = Value::integer(0);
        row.push_back(std::move(v));
      }
      rows.push_back(std::move(row));
    }
    src->close();
    if (partner >= 0 && app && app->npmpartner == 6 && oldPartnerWidth == 4)
      for (auto& row : rows) {
        Value& v = row[size_t(partner)];
        // Codes from a four-character column get two leading zeros: "1234" becomes "001234". Blank
        // codes stay blank.
        if (v.isText() && !xb::alltrim(v.str()).empty()) v = Value::character("00" + xb::alltrim(v.str()));
      }
    if (!cnkluc.empty()) {
      int k = -1;
      for (size_t i = 0; i < fields.size(); ++i)
        if (xb::lower(fields[i].name) == xb::lower(cnkluc)) k = int(i);
      if (k >= 0)
        std::stable_sort(rows.begin(), rows.end(),
                         [k](const auto& a, const auto& b) { return keyOf(a[size_t(k)]) < keyOf(b[size_t(k)]); });
    }
    zal::closeIfOpen(workAlias);
    s.select(s.freeArea());
    xb::Cursor& work = s.createCursor(workAlias, fields);
    for (const auto& row : rows) {
      std::vector<std::pair<int, Value>> v;
      for (size_t i = 0; i < row.size(); ++i)
        if (!row[i].isNull()) v.emplace_back(int(i), row[i]);
      work.append(v);
    }
    // the target
    zal::closeIfOpen(ciel);
    if (!opendbf(ciel)) {
      zal::closeIfOpen(workAlias);
      zal::warn("Tabuľku " + xb::upper(ciel) + " sa nepodarilo otvoriť.", "Obnova údajov zo zálohy");
      return false;
    }
    xb::Cursor& target = s.need(ciel);
    bool local = zal::isDbfTable(target);
    if (local) target.setBuffering(1);
    auto merge = [&] { ok = mergeRows(work, target, ckluc, zdroj, ciel); };
    // On a local table an exception undoes the entire merge. On other tables mergeRows sends rows
    // one at a time, and a refused row sets ok to false while the rest goes on.
    if (local)
      zal::inTransaction(merge);
    else
      merge();
    // Sends what the merge left in the buffer, such as rows marked as deleted, which are not sent
    // at the moment they are marked.
    if (!local && target.hasPending() && !target.tableUpdate(1, true)) {
      const xb::Error* e = target.lastUpdateError();
      throw xb::Error(e ? e->number() : 1526, e ? e->text() : "zápis odmietnutý");
    }
    zal::closeIfOpen(workAlias);
    zal::closeIfOpen(ciel);
  } catch (const std::exception& e) {
    // Both pointers refer to cursors that are closed next, so they are cleared; kontrolaverzie
    // refuses when either is null.
    work_ = target_ = nullptr;
    if (xb::Cursor* t = s.cursor(ciel)) t->tableRevert(true);
    zal::closeIfOpen(workAlias);
    zal::closeIfOpen(ciel);
    zal::warn("Údaje zo zálohy sa do tabuľky " + xb::upper(ciel) + " nepodarilo zlúčiť: " + errorText(e) +
                  "\rTabuľka zostala nezmenená.",
              "Obnova údajov zo zálohy");
    return false;
  }
  work_ = target_ = nullptr;
  return ok;
}

bool zalohy::mergeRows(xb::Cursor& work, xb::Cursor& target, const std::string& ckluc, const std::string& zdroj,
                       const std::string& cielName) {
  // Kept in members because kontrolaverzie takes no arguments and reads the current rows of both
  // cursors through them.
  work_ = &work;
  target_ = &target;
  keyField_ = ckluc;
  const bool local = zal::isDbfTable(target);
  const std::string table = xb::upper(zdroj);
  // Stock levels of the cards belong to the live table unless lsklstavy asks for those of the
  // backup. For warehouse 01 the columns STAV and STAV01 are left out of updates and inserts.
  const bool cards = up(cielName) == "DRUH_SKL" && !lsklstavy;
  std::set<std::string> stock;
  if (cards) {
    stock.insert("STAV");
    for (const auto& w : warehouses()) stock.insert("STAV" + w);
  }
  const int keyCol = work.fieldIndex(cnkluc.empty() ? ckluc : cnkluc);
  const int tKey = target.fieldIndex(ckluc);
  const int tParent = cnkluc.empty() ? -1 : target.fieldIndex(cnkluc);
  // Without the key column in the copy no row can be matched, so nothing is merged and the table
  // counts as passed.
  if (keyCol < 0) return true;
  // the target's rows by key (the look-up of the merge)
  std::unordered_map<std::string, uint32_t> byKey;
  std::set<std::string> parents;
  for (uint32_t r = 1; r <= target.reccount(); ++r) {
    target.go(r);
    if (target.deleted()) continue;
    // emplace keeps the first row of a repeated key, so later duplicates in the target are not
    // updated.
    if (tKey >= 0) byKey.emplace(keyOf(target.get(tKey)), r);
    if (tParent >= 0) parents.insert(keyOf(target.get(tParent)));
  }
  // surrogate keys above the target's largest
  xb::Cursor* list = xb::session().cursor("datalist");
  if (list && !list->eof() && up(zal::text(*list, "primkey")) == "PRIMKEY") {
    double top = 0;
    int pk = target.fieldIndex("primkey");
    for (uint32_t r = 1; pk >= 0 && r <= target.reccount(); ++r) {
      target.go(r);
      Value v = target.get(pk);
      if (!target.deleted() && v.isNumeric()) top = std::max(top, v.toDouble());
    }
    int wk = work.fieldIndex("primkey");
    for (uint32_t r = 1; r <= work.reccount(); ++r) {
      work.go(r);
      work.replace("primkey", Value::integer(int64_t(top) + r));
    }
    (void)wk;
  }
  const int pdoklad = target.fieldType("pdoklad") == 'C' ? target.fieldIndex("pdoklad") : -1;
  const int idObj = target.fieldIndex("id_obj");
  auto valuesOf = [&](bool memo) {
    std::vector<std::pair<std::string, Value>> v;
    for (int i = 0; i < work.fieldCount(); ++i) {
      const auto& f = work.fields()[size_t(i)];
      std::string n = xb::upper(f.name);
      bool isMemo = f.type == 'M' || f.type == 'G' || f.type == 'W';
      if (isMemo != memo) continue;
      if (n == "ID_RIADOK" || (memo && n.rfind("F_TIMESTAM", 0) == 0)) continue;
      if (target.fieldIndex(n) < 0) continue;
      Value val = work.get(i);
      // A null in the copy is left out, so an update does not erase the value that the target row
      // holds.
      if (val.isNull()) continue;
      v.emplace_back(n, std::move(val));
    }
    return v;
  };
  auto dropStock = [&](std::vector<std::pair<std::string, Value>>& v) {
    if (!cards) return;
    v.erase(std::remove_if(v.begin(), v.end(), [&](const auto& p) { return stock.count(p.first) != 0; }), v.end());
  };
  // Inserts the current work row. A refused row on a remote table is reverted and reported, and
  // the merge continues; on a local table the exception passes through to the transaction.
  auto insertRow = [&](const std::string& key, const std::string& typprace) -> bool {
    auto v = valuesOf(false);
    auto m = valuesOf(true);
    v.insert(v.end(), m.begin(), m.end());
    dropStock(v);
    if (!typprace.empty())
      for (auto& p : v)
        if (p.first == "TYPPRACE") p.second = Value::character(typprace);
    std::vector<std::pair<int, Value>> byIndex;
    for (auto& p : v) byIndex.emplace_back(target.fieldIndex(p.first), p.second);
    if (local) {
      target.append(byIndex);
    } else {
      try {
        target.append(byIndex);
        if (!target.tableUpdate(0, true)) {
          const xb::Error* e = target.lastUpdateError();
          throw xb::Error(e ? e->number() : 1526, e ? e->text() : "zápis odmietnutý");
        }
      } catch (const xb::Error& e) {
        target.tableRevert(false);
        zal::warn("Riadok tabuľky " + xb::upper(cielName) + " s kľúčom " + key + " sa nepodarilo zapísať: " + e.text(),
                  "Obnova údajov zo zálohy");
        return false;
      }
    }
    // The new row joins the look-up, so with matching by own key a repeated key later in the copy
    // finds this row and is not added a second time.
    if (tKey >= 0) byKey.emplace(keyOf(target.get(tKey)), target.recno());
    if (tParent >= 0) parents.insert(keyOf(target.get(tParent)));
    return true;
  };

  bool ok = true;
  setProgressTotal(double(work.reccount()));
  setProgress(0);
  setProgressText(table);
  double done = 0;
  uint32_t r = 1;
  while (r <= work.reccount()) {
    work.go(r);
    Value keyValue = work.get(keyCol);
    // Rows with a null key cannot be matched and are passed over.
    if (keyValue.isNull()) {
      ++r;
      continue;
    }
    std::string key = keyOf(keyValue);
    setProgressText(key);
    setProgress(++done);
    if (!laktlennove && pdoklad >= 0) {
      std::string marked = "del" + xb::substr(key, 4);
      uint32_t n = target.reccount();
      for (uint32_t t = 1; t <= n; ++t) {
        target.go(t);
        if (target.deleted() || keyOf(target.get(pdoklad)) != key) continue;
        target.replace("pdoklad", Value::character(marked));
        target.deleteCurrent();
      }
    }
    if (table == "O_POLOZKY" && idObj >= 0) {
      uint32_t n = target.reccount();
      for (uint32_t t = 1; t <= n; ++t) {
        target.go(t);
        if (!target.deleted() && keyOf(target.get(idObj)) == key) target.deleteCurrent();
      }
    }
    uint32_t found = 0;
    if (cnkluc.empty()) {
      auto it = byKey.find(key);
      if (it != byKey.end()) {
        target.go(it->second);
        // The deletions above may have removed this row after byKey was built. It then counts as
        // not found and the copy's row is inserted.
        if (!target.deleted()) found = it->second;
      }
    }
    if (found) {
      // An existing row is changed just when updates are allowed and, with lkontrolaverzie on,
      // when kontrolaverzie agrees. A refused update is no error and leaves ok as it was.
      if (!laktlennove && (!lkontrolaverzie || kontrolaverzie())) {
        target.go(found);
        auto v = valuesOf(false);
        dropStock(v);
        auto m = valuesOf(true);
        v.insert(v.end(), m.begin(), m.end());
        target.replace(v);
        if (!local && !target.tableUpdate(0, true)) {
          const xb::Error* e = target.lastUpdateError();
          target.tableRevert(false);
          zal::warn("Riadok tabuľky " + xb::upper(cielName) + " s kľúčom " + key + " sa nepodarilo zapísať: " +
                        (e ? e->text() : std::string()),
                    "Obnova údajov zo zálohy");
          ok = false;
        }
      }
      ++r;
      continue;
    }
    if (!cnkluc.empty() && laktlennove && parents.count(key)) {
      ++r;
      continue;
    }
    // Lines of one document or order are inserted here in one run. The deletions above happen once
    // per turn of the outer loop, so they do not hit lines inserted a moment before.
    if (table == "PDENNIK" || table == "O_POLOZKY") {
      const char* groupField = table == "PDENNIK" ? "pdoklad" : "id_obj";
      int g = work.fieldIndex(groupField);
      std::string group = g >= 0 ? keyOf(work.get(g)) : key;
      // Read from the first line of the order and given to all its lines that carry TYPPRACE; an
      // empty value leaves their own.
      std::string typprace = table == "O_POLOZKY" ? zal::text(work, "typprace") : std::string();
      bool first = true;
      while (r <= work.reccount()) {
        work.go(r);
        if (g >= 0 && keyOf(work.get(g)) != group) break;
        if (!first) setProgress(++done);
        first = false;
        ok = insertRow(key, typprace) && ok;
        ++r;
      }
      continue;
    }
    ok = insertRow(key, {}) && ok;
    ++r;
  }
  target.flush();
  return ok;
}

// Decides whether the current work row may overwrite the current target row. The answer is also
// left in lpovolaktualizaciu, which starts as false so that the early refusals need not set it.
bool zalohy::kontrolaverzie() {
  lpovolaktualizaciu = false;
  if (!work_ || !target_) return false;
  xb::Cursor& w = *work_;
  xb::Cursor& t = *target_;
  // A copy without a datetime column caszmeny offers nothing to compare, so the update is allowed.
  if (w.fieldType("caszmeny") != 'T') {
    lpovolaktualizaciu = true;
    return true;
  }
  int64_t remote = stamp(w, w.fieldIndex("caszmeny"));
  int64_t localStamp = stamp(t, t.fieldIndex("caszmeny"));
  std::string ru = zal::text(w, "uzivatel"), lu = zal::text(t, "uzivatel");
  // A row marked blok in the target is kept, however new the copy is.
  if (lkontrolujblok && t.fieldType("blok") == 'L' && zal::flag(t, "blok")) return false;
  // Same user and same time means the same version, so there is nothing to write.
  if (ru == lu && remote == localStamp) return false;
  if (ntypterminalu == 1) {
    // On this terminal type a user listed in cuseradmin wins regardless of time; for others the
    // copy must be strictly newer. A change at 10:05 replaces one from 10:00, and equal times are
    // refused.
    lpovolaktualizaciu = userListed(ru, cuseradmin) || remote > localStamp;
  } else if (remote > localStamp) {
    // On other terminal types a newer copy still needs a result above 1 from e_aktkolizia; an
    // older or equally old one is refused without asking.
    lpovolaktualizaciu = e_aktkolizia(keyField_) > 1;
  }
  return lpovolaktualizaciu;
}

}  // namespace trav
