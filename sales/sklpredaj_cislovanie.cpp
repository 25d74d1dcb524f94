/*
 * Proposes the numbers of cash register documents. newpokdokl picks one of two ways by the fiscal
 * type: cislodnesSearch continues from the highest number found in skl_dokl, the other way from
 * the number kept in pospokd.mem. The proposal goes to c_newpokld, where an empty text means there
 * is none. With lzapis the count is also stored, in s_kasy or in the memory file. newuverdokl runs
 * a separate series in posuverd.mem.
 */
#include "sales/sklpredaj.h"

#include <filesystem>
#include <optional>

#include "documents/e_dphset.h"
#include "frame/getsystem.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "sales/sklpredaj_internal.h"
#include "xbase/data/session.h"
#include "xbase/odbc/odbc.h"
#include "xbase/os/files.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"
#include "xbase/vars/memfile.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using namespace predaj;

// ---- register numbering ----

std::string sklpredaj::pospokdFolder() {
  // The configured system folder; without one the program's folder, which
  // is the computer's too; the current folder last.
  std::string folder = trim(getwinsysdir());
  if (folder.empty()) folder = trim(S("e_cesta"));
  if (folder.empty()) folder = defaultFolder();
  std::error_code ec;
  if (!fs::exists(folder, ec)) {
    fs::create_directories(folder, ec);
    // The numbers of the register are the program's users' alone.
    ::chmod(folder.c_str(), 0770);
  }
  return folder;
}

// Returns the next number of today's series, or an empty text when the series is used up. The
// count restarts at 1 on a new day because the prefix carries the date.
std::string sklpredaj::cislodnesSearch(bool lzapis) {
  // The last digit of the year, month and day, then the register: 14 March 2025 on register 1
  // gives "50314" + "1", which leaves w = 4 digits for the count.
  std::string prefix = xb::dtos(xb::today()).substr(3, 5) + trim(ckasy);
  int w = 10 - int(prefix.size());
  std::string maxDl, maxFa;
  auto app = oapp();
  if (app && app->lsql) {
    auto params = [&](const xb::odbc::Marker& m) {
      std::string n = xb::lower(m.name);
      if (n == "cprefix") return Value::character(prefix);
      if (n == "ndlzka") return Value::number(double(prefix.size()));
      return Value::null();
    };
    // Gives the first column of the first row, or an empty text when the query fails, finds
    // nothing or yields null. The alias is closed at the end because both queries use the same
    // one.
    auto one = [&](const std::string& sql) {
      std::string alias = "_maxpok";
      if (xb::odbc::exec(int(app->sqlhndl2), sql, alias, params) < 0) return std::string();
      std::string out;
      if (const xb::odbc::ResultSet* rs = xb::odbc::result(alias)) {
        if (!rs->rows.empty() && !rs->rows[0].empty() && rs->rows[0][0].isText()) out = rs->rows[0][0].str();
      } else if (xb::Cursor* c = session().cursor(alias)) {
        c->goTop();
        if (!c->eof() && c->get(0).isText()) out = c->get(0).str();
      }
      if (session().used(alias)) session().closeAlias(alias);
      return out;
    };
    maxDl = one("SELECT MAX(dod_list) AS maxcis FROM skl_dokl WHERE pr_vyd = N'V' AND SUBSTRING(dod_list, 1, ?ndlzka) = ?cprefix");
    maxFa = one("SELECT MAX(faktura) AS maxcis FROM skl_dokl WHERE pr_vyd = N'V' AND druh_poh IN (N'02', N'08') AND "
                "SUBSTRING(faktura, 1, ?ndlzka) = ?cprefix");
  } else {
    xb::Cursor* c = session().cursor("skl_dokl");
    if (!c && opendbf("skl_dokl")) c = session().cursor("skl_dokl");
    if (c) {
      KeepPointer keep(c);
      for (c->goTop(); !c->eof(); c->skip()) {
        if (c->deleted() || trim(poleText(*c, "pr_vyd")) != "V") continue;
        std::string dl = trim(poleText(*c, "dod_list")), fk = trim(poleText(*c, "faktura"));
        // Comparing as text finds the highest number because the counts are padded with zeros:
        // "5031410010" comes after "5031410009".
        if (dl.compare(0, prefix.size(), prefix) == 0 && dl > maxDl) maxDl = dl;
        std::string poh = trim(poleText(*c, "druh_poh"));
        if ((poh == "02" || poh == "08") && fk.compare(0, prefix.size(), prefix) == 0 && fk > maxFa) maxFa = fk;
      }
    }
  }
  maxDl = trim(maxDl), maxFa = trim(maxFa);
  // Delivery notes and invoices share one series, so the higher of the two is continued.
  // "5031410007" gives 7 + 1 = 8; with nothing found the count is 1.
  std::string high = maxDl.empty() ? maxFa : maxFa.empty() ? maxDl : (xb::val(maxFa) > xb::val(maxDl) ? maxFa : maxDl);
  double seq = high.empty() ? 1 : xb::val(high.substr(std::min(high.size(), prefix.size()))) + 1;
  // The series has no wider form: a number that would not fit the document
  // number's field is never proposed, so no number is cut and repeated.
  if (w < 1 || int(cislice(seq, w).size()) > w) {
    xb::messageBox("Číselný rad dokladov pokladne " + trim(ckasy) + " na dnešný deň je vyčerpaný (" + prefix +
                       std::string(size_t(std::max(w, 0)), '9') + ").\r\nĎalšie číslo by sa nezmestilo do čísla dokladu.",
                   xb::mb::IconStop, "Číslovanie dokladov");
    return {};
  }
  // Set after the width check, so a refused number leaves naktdok as it was.
  Tlretax->naktdok = seq;
  if (lzapis) {
    xb::Cursor* k = session().cursor("s_kasy");
    if (!k && opendbf(Value::character("s_kasy"), Value::number(1))) k = session().cursor("s_kasy");
    if (k) {
      std::string kasa = trim(S("r_kasa"));
      for (k->goTop(); !k->eof(); k->skip())
        if (!k->deleted() && trim(poleText(*k, "kasa")) == kasa) {
          // Stored at once, outside any save: the row is locked for the
          // write only. Another program holding it leaves the proposal
          // standing and the user told.
          std::string why;
          try {
            k->replace("posldokl", Value::number(seq));
            // With buffering on, replace changes just the buffer and the row must still be sent.
            // After a failure the revert drops the change, which would otherwise wait for a later
            // update.
            if (k->buffering() > 1 && !k->tableUpdate(0, true)) {
              const xb::Error* e = k->lastUpdateError();
              why = e ? e->text() : std::string("Záznam pokladne sa nepodarilo zapísať.");
              k->tableRevert(false);
            }
          } catch (const xb::Error& e) {
            why = e.text();
          }
          if (!why.empty()) xb::messageBox(why, xb::mb::IconExclamation, Caption);
          break;
        }
    }
  }
  return prefix + cislice(seq, w);
}

// The search shows its number in Txtdoklad with or without lzapis. The memory file way shows one
// just when storing it, and c_newpokld then already holds the number after it.
void sklpredaj::newpokdokl(bool lzapis) {
  ui::FormSession in(this);
  std::string tf = upper(trim(typfiskal));
  bool search = tf == "EASYPOS" || has(tf, "EURO") || tf == "RETCZ" || tf == "VAR4000" || tf == "EETCZ" ||
                tf == "LLARIK" || tf == "FISPRO" || tf == "E_EFOX" || tf == "NEFISK";
  if (search) {
    std::string n = cislodnesSearch(lzapis);
    c_newpokld = n;
    Txtdoklad.setValue(Value::character(n));
    return;
  }
  ckasy = trim(S("r_kasa"));
  if (ckasy.empty()) ckasy = "0";
  std::string path = (fs::path(pospokdFolder()) / "pospokd.mem").string();
  // No proposal after a stop: the old one is not used again.
  auto stop = [&](const std::string& why) {
    xb::messageBox(why, xb::mb::IconStop, "Číslovanie dokladov");
    c_newpokld.clear();
    Txtdoklad.setValue(Value::character(""));
  };
  std::error_code ec;
  std::optional<std::string> stored = memText(path, "pospokd");
  // memText gives nothing for a missing file and for an unreadable one alike. A missing file
  // starts the series at 0001; an existing one without the entry stops, because a fresh start
  // would repeat used numbers.
  if (!stored && fs::exists(path, ec)) {
    stop("Súbor " + path + " je poškodený alebo neobsahuje posledné číslo dokladu pokladne.");
    return;
  }
  std::string last = trim(stored.value_or("000000000"));
  // The stored date is not compared, so this series runs on across days: "130310007" read on 14
  // March gives "140310008" for register 1.
  std::string tail = last.size() > 4 ? last.substr(last.size() - 4) : last;
  if (tail.empty() || tail.find_first_not_of("0123456789") != std::string::npos) {
    stop("Súbor " + path + " je poškodený: posledné číslo dokladu pokladne \"" + last + "\" nie je číslo.");
    return;
  }
  double seq = xb::val(tail);
  const size_t sirka = 10;  // the document number's field
  std::string number = ddmm() + ckasy + cislice(seq + 1, 4);
  if (number.size() > sirka) {
    stop("Číselný rad dokladov pokladne " + ckasy + " v súbore " + path +
         " je vyčerpaný: ďalšie číslo by sa nezmestilo do čísla dokladu.");
    return;
  }
  if (lzapis) {
    xb::saveMemEntries(path, {{"pospokd", Value::character(number), nullptr}});
    ::chmod(path.c_str(), 0660);
    Txtdoklad.setValue(Value::character(number));
    // a proposal too wide is none; the next ask says why
    c_newpokld = ddmm() + ckasy + cislice(seq + 2, 4);
    if (c_newpokld.size() > sirka) c_newpokld.clear();
  } else {
    c_newpokld = number;
  }
}

// With c_newuverd empty, the call just reads the file and proposes the number after the stored
// one. Otherwise the current proposal counts as used: "U140310001" is saved and "U140310002" is
// proposed next.
void sklpredaj::newuverdokl() {
  if (trim(ckasy).empty()) ckasy = "0";
  std::string path = (fs::path(defaultFolder()) / "posuverd.mem").string();
  std::string last;
  if (trim(c_newuverd).empty()) {
    last = memText(path, "posuverd").value_or("U000000000");
  } else {
    last = c_newuverd;
    xb::saveMemEntries(path, {{"posuverd", Value::character(last), nullptr}});
  }
  double seq = xb::val(last.size() > 4 ? last.substr(last.size() - 4) : last);
  c_newuverd = "U" + ddmm() + trim(ckasy) + cislice(seq + 1, 4);
}

}  // namespace trav
