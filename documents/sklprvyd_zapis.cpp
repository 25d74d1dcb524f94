// Posting the stock document: whole or split by warehouse, and the
// e-documents stored after it.
#include "documents/sklprvyd.h"
#include "documents/terminal_exchange.h"

#include <algorithm>
#include <set>

#include "documents/e_dphset.h"
#include "documents/sklprvyd_internal.h"
#include "stockui/odlozene_formy.h"
#include "eshop/webapi.h"
#include "frame/opendbf.h"
#include "frame/routines.h"
#include "frame/startapp.h"
#include "stock/stock_lookup.h"
#include "stock/stock_save.h"
#include "xbase/data/session.h"
#include "xbase/odbc/odbc.h"
#include "xbase/os/files.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/object_members.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using namespace prvyd;

namespace {

const char* const kSaveFailed = "Chyba pri zápise, položky neboli zapísané...";
const char* const kSaved = "Položky boli úspešne zapísané...";

}  // namespace

// --- posting ----------------------------------------------------------------

void cmdzarad::Click() {
  ui::cmdcommandbutton::Click();
  zarad();
}

// False when the button does not sit on a sklprvyd form; otherwise the result of zaradenie().
bool cmdzarad::zarad() {
  auto* f = dynamic_cast<sklprvyd*>(form());
  return f ? f->zaradenie() : false;
}

// Deleting only marks a record, so reccount() does not shrink during the loop and the record
// numbers stay valid. Records already marked are passed over.
void sklprvyd::emptyLines() {
  xb::Cursor* c = skv();
  if (!c) return;
  for (uint32_t r = 1; r <= c->reccount(); ++r) {
    c->go(r);
    if (!c->deleted()) c->deleteCurrent();
  }
  c->goTop();
}

// Posts the lines as one document. The engine reads its inputs from shared state, so cdodlist and
// Skl->prvyd have to be settled before Skl->zaradenie() is called.
bool sklprvyd::saveWhole() {
  if (natiahninaopak) {
    cdodlist.clear();
    // This decides whether zaradenie() closes the form after a successful posting.
    lukoncipozarad = !lzakukoncpozarad;
  } else if (xb::alltrim(cdodlist).empty()) {
    if (auto pub = xb::vars().get("fa").obj()) cdodlist = xb::alltrim(xb::propertyValue(pub, "dod_list_tmp").str());
  }
  if (xb::alltrim(Skl->prvyd).empty()) Skl->prvyd = prvyd;
  skladengine::Args none;
  return Skl->zaradenie(none).asBool();
}

// The parts of a split document: one per warehouse of the lines, in
// ascending order, each under the number and its letter. The first part
// that fails stops the posting; the parts saved stay saved and leave the
// form, the lines of the others stay for the next posting, whose first part
// takes the next letter.
bool sklprvyd::saveSplit(const std::vector<std::string>& warehouses, int firstLetter, const std::string& own) {
  // The caller has already checked that the line cursor and the public fa exist; neither is tested
  // again here.
  xb::Cursor* c = skv();
  auto pub = xb::vars().get("fa").obj();
  const std::string number = xb::alltrim(xb::propertyValue(pub, "dod_list").str());
  // The lines are copied out first, because each part empties the cursor and refills it with its
  // own lines. A blank warehouse is filled in on the copy, so the comparison below finds the line.
  std::vector<xb::Row> aside;
  for (c->goTop(); !c->eof(); c->skip()) {
    if (c->deleted()) continue;
    aside.push_back(c->scatterRow());
    // a line without a warehouse is posted in the document's
    if (xb::alltrim(c->get("sklad").str()).empty() && !own.empty()) aside.back().set("sklad", Value::character(own));
  }
  bool ok = true;
  size_t n = 0;
  for (; n < warehouses.size(); ++n) {
    const std::string& whs = warehouses[n];
    const int letter = firstLetter + int(n);
    pub->set("sklad", Value::character(whs));
    // Letter 0 is 'a', and the letter stops at 'z'. With number "123" and firstLetter 1, the first
    // part becomes "123b" and the second "123c".
    pub->set("dod_list", Value::character(number + std::string(1, char('a' + std::min(letter, 25)))));
    emptyLines();
    for (const auto& r : aside)
      if (xb::alltrim(r.find("sklad") ? r.find("sklad")->str() : std::string()) == whs) c->appendRow(r);
    lblokdisplay = false;
    // At this point the cursor's live lines are those of one warehouse, so the sum is that of the
    // part about to be posted.
    Skl->ksuma();
    if (natiahninaopak) lukoncipozarad = !lzakukoncpozarad;
    if (natiahninaopak) cdodlist.clear();
    skladengine::Args none;
    ok = Skl->zaradenie(none).asBool();
    // Cleared after each part, so the value one part was posted with does not carry over to the
    // next.
    cdodlist.clear();
    if (!ok) break;
  }
  if (ok) {
    // With all parts saved there is nothing to continue, and the next document starts again at
    // 'a'.
    csplitcislo.clear();
    nsplitdalsi = 0;
    return true;
  }
  // The lines of the warehouses not saved go back into the form.
  std::set<std::string> left(warehouses.begin() + long(n), warehouses.end());
  emptyLines();
  int por = 0;
  for (auto r : aside)
    if (left.count(xb::alltrim(r.find("sklad") ? r.find("sklad")->str() : std::string()))) {
      // The returned lines are renumbered from 1, since the saved parts have left gaps.
      r.set("por_c", Value::number(++por));
      c->appendRow(r);
    }
  c->goTop();
  // The number without a letter is kept with the next letter, so zaradenie() can recognise the
  // continuation. In the example above nsplitdalsi is 1, that is 'b'; if the very first part fails
  // it stays 0 and the next posting begins afresh.
  csplitcislo = number;
  nsplitdalsi = firstLetter + int(n);
  // The bare number goes back into the header, otherwise the comparison with csplitcislo would
  // fail on the added letter.
  pub->set("dod_list", Value::character(number));
  return false;
}

// Stores the attached documents under the id_dl found in the public fa, so it has to run after the
// posting. Edited documents and work without SQL are left alone.
void sklprvyd::storeEdocuments(bool saved) {
  if (lrezimupravy || !sql()) return;
  auto& s = xb::session();
  // A failed save keeps the e-documents for the next posting.
  if (!saved) return;
  auto pub = xb::vars().get("fa").obj();
  const std::string key = xb::alltrim(xb::propertyValue(pub, "id_dl").str());
  const std::string table = lobjed ? "o_dokl_obr" : "skl_dokl_obr";
  const std::string header = lobjed ? "o_dokl" : "skl_dokl";
  xb::Cursor* e = s.cursor(xb::alltrim(cdbfpicture));
  // A signature waiting in myimgsign becomes one more row of the e-document cursor, which is
  // created if there is none yet. The guard restores the selected work area after the creation.
  if (s.used("myimgsign")) {
    if (!e) {
      xb::SelectGuard keep;
      e = &s.createCursor(xb::alltrim(cdbfpicture),
                          {xb::dbf::field("kluc", 'C', 14), xb::dbf::field("imgbin", 'M', 4),
                           xb::dbf::field("imgsign", 'M', 4), xb::dbf::field("typsub", 'C', 4),
                           xb::dbf::field("predvolba", 'L', 1), xb::dbf::field("popis", 'C', 40),
                           xb::dbf::field("origsub", 'C', 80), xb::dbf::field("primkey", 'I', 4)});
    }
    xb::Cursor& sig = s.need("myimgsign");
    sig.goTop();
    xb::Row r;
    r.set("typsub", Value::character("pdf")).set("imgsign", sig.get("mysign"));
    if (nastavenieZap("e_signsa")) r.set("imgbin", sig.get("pdfsigned"));
    e->appendRow(r);
    // The signature is already in the cursor, so a file that cannot be deleted does not stop the
    // storing.
    try {
      xb::os::deleteFiles(xb::alltrim(sig.get("imgfile").str()));
    } catch (const std::exception&) {
    }
    // Closed once taken over, so a later call does not append the same signature again.
    s.closeAlias("myimgsign");
  }
  if (!e) return;
  bool any = false, allStored = true;
  for (e->goTop(); !e->eof(); e->skip()) {
    // The cursor need not have every column; a missing one is stored as empty text.
    auto val = [&](const char* f) { return e->hasField(f) ? e->get(f) : Value::character(""); };
    // The order table gets no imgsign column, so the two inserts differ in both columns and
    // values. One failed insert is reported and the loop goes on with the next row.
    bool ok = (lobjed ? sqlExec("insert into " + table + " (kluc, imgbin, typsub, popis, origsub) values (?, ?, ?, ?, ?)",
                               {Value::character(key), val("imgbin"), val("typsub"), val("popis"), val("origsub")},
                               int(oapp()->sqlhndl))
                     : sqlExec("insert into " + table +
                                   " (kluc, imgbin, imgsign, typsub, popis, origsub) values (?, ?, ?, ?, ?, ?)",
                               {Value::character(key), val("imgbin"), val("imgsign"), val("typsub"), val("popis"),
                                val("origsub")},
                               int(oapp()->sqlhndl))).has_value();
    if (ok) {
      any = true;
    } else {
      allStored = false;
      xb::messageBox("Elektronický dokument '" + xb::alltrim(val("origsub").str()) + "' sa nepodarilo zapísať !",
                     xb::mb::IconExclamation, "e-Dok.");
    }
  }
  // One stored document is enough to mark the header.
  if (any) sqlExec("update " + header + " set edoc = 1 where id_dl = ?", {Value::character(key)}, int(oapp()->sqlhndl));
  // The cursor is closed when no insert failed, which includes an empty cursor; after a failure it
  // stays open with its rows.
  if (allStored) {
    s.closeAlias(xb::alltrim(cdbfpicture));
    Cmdedok.Caption = "e-Dok.";
  }
}

// Runs the checks, posts, then either closes the form or prepares it for the next document. False
// means it stopped before posting; true means posting was tried, and lvysl tells whether it
// succeeded.
bool sklprvyd::zaradenie() {
  ui::FormSession in(this);
  auto app = oapp();
  const bool tat = nastavenieZap("e_tat");
  if (lobalnapozadi && !lobaluzje) obal_pripoj();
  if (tat && !lrezimupravy && ltabaktreba && !ltabakuzje) {
    xb::messageBox("Neodoslali ste hlásenie Track & Trace !!!!", xb::mb::IconStop, "Export Track&Trace");
    return false;
  }
  for (const char* p : {"s_tldok", "e_tlfakt"})
    if (xb::vars().type(p) == 'O') xb::vars().release(p);
  // Both flags are needed to lock the document; one alone lets the posting go on.
  if (lbloksave && lblokstart) {
    xb::messageBox("Doklad je uzamknutý a nie je možné ho upravovať !!!!", xb::mb::IconStop, "Úprava dokladu");
    return false;
  }
  if (!kontrola_sklcis()) return false;
  if (lponuka) prepis_por_c();
  if (app && app->larchiv) {
    xb::messageBox("Doklad nie je v archíve možné upravovať !!!!", xb::mb::IconStop, "Úprava dokladu");
    return false;
  }
  if (lexport && lrezimupravy && rightsLevel() < 7) {
    xb::messageBox("Doklad je blokovaný a nie je možné ho upravovať !!!!", xb::mb::IconStop, "Úprava dokladu");
    return false;
  }
  if (stockDoc() && xb::alltrim(fa->sklad).empty() && !lvydajviacskl) {
    xb::messageBox("Nemáte pridelené číslo skladu, doplňte a potom zaraďte !!!", xb::mb::IconExclamation,
                   "Kontrola čísla skladu");
    return false;
  }
  if (!lponuka && xb::upper(xb::alltrim(Name)) != "O_VYSTMAN") {
    if (xb::upper(nastavenieT("e_firma")).rfind("VIRNAS", 0) == 0 && lrezimupravy && app && !app->lcikfg)
      fa->stredisko = cpovstred;
    if (xb::alltrim(fa->dod_list).empty()) {
      xb::messageBox("Nemáte pridelené číslo dokladu, doplňte a potom zaraďte !!!", xb::mb::IconExclamation,
                     "Kontrola čísla dokladu");
      return false;
    }
  }
  // From here on the header is worked on in the public fa, which saveWhole() and saveSplit() read
  // and write; prevodzpublic() brings it back into the form's fa.
  fa->prevoddopublic();
  auto pub = xb::vars().get("fa").obj();
  if (!pub) return false;
  // Currencies are compared by their first two letters in upper case: "EUR" and "eur" both give
  // "EU", so the rate is 1. "USD" gives "US", and the document's own currency and rate are
  // written.
  const std::string home = xb::upper(xb::left(nastavenieT("e_mena"), 2));
  if (xb::upper(xb::left(xb::alltrim(cmena), 2)) != home) {
    pub->set("mena", Value::character(cmena));
    pub->set("kurz", Value::number(nkurz));
  } else {
    pub->set("kurz", Value::number(1));
  }
  if (l_uzzauct &&
      xb::messageBox("Doklad už bol zaúčtovaný a nemal by sa už upravovať !\r\nI napriek tomu ho chcete upraviť ?\r\n\r\n"
                     "(V prípade voľby Áno je potrebné upraviť príslušný účtovný zápis v účtovníctve !!!)",
                     xb::mb::YesNo + xb::mb::IconExclamation + xb::mb::DefaultSecond,
                     "Kontrola zaúčtovania") != xb::mb::AnswerYes)
    return false;
  if (nastavenieZap("s_xxzak") && !lponuka) {
    const std::string s1 = xb::upper(text(pub, "sklad")), s2 = xb::upper(text(pub, "csklad"));
    // A job number is required when either warehouse is one of the two special codes or lzaksklad
    // is on.
    const bool job = s1 == "XXX" || s1 == "RRR" || s2 == "XXX" || s2 == "RRR" || lzaksklad;
    if (job && text(pub, "zakazka").empty()) {
      xb::messageBox("Nemáte zadané číslo zákazky !", xb::mb::IconExclamation, "Kontrola zákazky");
      return false;
    }
  }

  xb::Cursor* c = skv();
  const uint32_t current = c && !c->eof() ? c->recno() : 0;
  // Remembered before posting, because the split parts overwrite the warehouse in the public
  // header.
  const std::string sklad = fa->sklad;
  bool ok = false;
  bool split = false;
  if (lvydajviacskl && c) {
    // A line without a warehouse goes with the document's, as the engine
    // posts it in a document that is not split; with none chosen (all
    // warehouses: work lines, lines not checked against stock) that is a
    // part of its own without a warehouse, first in order.
    const std::string own = xb::alltrim(sklad);
    // The set removes duplicates and gives saveSplit() the ascending order of the parts.
    std::set<std::string> whs;
    bool bezskladu = false;
    for (c->goTop(); !c->eof(); c->skip()) {
      if (c->deleted()) continue;
      std::string w = xb::alltrim(c->get("sklad").str());
      if (!w.empty()) whs.insert(w);
      else bezskladu = true;
    }
    if (bezskladu) whs.insert(own);
    const std::string number = text(pub, "dod_list");
    // Continues an interrupted split as long as the document number is unchanged; another number
    // starts from 'a'.
    const bool goesOn = nsplitdalsi > 0 && number == csplitcislo;
    // In a continuation even a single remaining warehouse goes through saveSplit(), so that it
    // gets its letter instead of the bare number.
    if (whs.size() > 1 || (goesOn && !whs.empty())) {
      split = true;
      ok = saveSplit({whs.begin(), whs.end()}, goesOn ? nsplitdalsi : 0, own);
    } else {
      if (whs.size() == 1) pub->set("sklad", Value::character(*whs.begin()));
      ok = saveWhole();
    }
  } else {
    ok = saveWhole();
  }
  if (c) {
    c->flush();
    // Posting may have removed or replaced lines, so the old record is used if it still exists and
    // is not deleted; otherwise the first line is taken.
    if (current && current <= c->reccount()) c->go(current);
    if (c->eof() || c->deleted()) c->goTop();
  }
  lvysl = ok;
  storeEdocuments(ok);

  // An edited document, or one set to end after posting, closes here and skips the clearing below.
  if ((lrezimupravy || lukoncipozarad) && ok) {
    xb::WaitOptions o;
    o.nowait = true;
    xb::waitWindow(kSaved, o);
    eshopwritestate();
    fa->prevodzpublic();
    Release();
    return true;
  }
  if (!lobjed) grid_zmeny();
  fa->prevodzpublic();
  // the parts took the warehouses in turn; the form goes on with its own
  if (split) fa->sklad = sklad;
  if (sql() && Skl->lkontrolastavu && xb::session().used(Skl->cdruh_skl)) xb::session().closeAlias(Skl->cdruh_skl);
  if (!ok) {
    // Header and lines are left in place after a failure, so the user can correct them and post
    // again.
    xb::messageBox(kSaveFailed, xb::mb::IconStop, "Qvaro");
    showTotal();
    refreshBound();
    return true;
  }
  xb::bell();
  xb::WaitOptions o;
  o.nowait = true;
  xb::waitWindow(kSaved, o);
  fa->luzsktlac = false;
  lexport = false;
  set("ltabaktreba", Value::logical(false));
  ltabakuzje = false;
  if (c) c->setFilter("");
  eshopwritestate();
  emptyLines();
  if (xb::Cursor* t = xb::session().cursor("skv_tat"))
    for (uint32_t r = 1; r <= t->reccount(); ++r) {
      t->go(r);
      if (!t->deleted()) t->deleteCurrent();
    }
  Skl->set("lcinieprazdny", Value::logical(false));
  if (c) {
    xb::Row r;
    r.set("por_c", Value::number(1)).set("dira_flag", Value::character("0")).set("dira_text", Value::character("Nie je"));
    // Deleted records still count, so the new line gets an unused number: after five deleted
    // records it is 6.
    r.set("idr_skv", Value::number(double(c->reccount() + 1)));
    c->appendRow(r);
    c->goTop();
  }
  Grid.Refresh();  // the posted lines leave the screen
  ui::keyboard().clearTypeahead();
  showTotal();
  // The used number has to be recorded before fa->dod_list is blanked below.
  Autcisl->zapiscisla(Value::character(fa->dod_list));
  fa->poznamka = std::string(30, ' ');
  fa->ttt_fid_part.clear(), fa->ttt_eoid_part.clear(), fa->ttt_fid_cskl.clear(), fa->ttt_fid_skl.clear();
  fa->dod_list_tmp.clear();
  cdodlist.clear();
  fa->dod_list = std::string(10, ' ');
  fa->faktura = std::string(16, ' ');
  fa->objednavka = std::string(10, ' ');
  fa->partner = std::string(6, ' ');
  Vyb_partner.cpovhodnota = "@#$%";
  Vyb_partner.validhod_dopln();
  Vyb_zak.txtpopis.setValue(Value::character(" "));
  uid_ret.clear();
  // The setting selects how the next number is found. With lnewdlisthned on, an order takes the
  // autcis() way whatever the mode; modes 2 and 3 clear the old key first, then run the handler of
  // the warehouse or vobratu change.
  const int mode = int(nastavenieN("s_spc", 1));
  if ((mode == 1 || lobjed) && lnewdlisthned) autcis();
  else if (mode == 2) {
    Autcisl->ckey.clear();
    vskladu_zmena();
  } else if (mode == 3) {
    Autcisl->ckey.clear();
    vobratu_zmena();
  }
  Txtdoklad.SetFocus();
  grid_zmeny();
  // Receipts and orders go on without the stock check. For others it is switched back on if its
  // checkbox is enabled, otherwise the setting stays as it was.
  if (receipt() || lobjed) Skl->set("lkontrolastavu", Value::logical(false));
  else if (Chkkontst.Enabled) Skl->set("lkontrolastavu", Value::logical(true));
  refreshBound();
  return true;
}

}  // namespace trav
