// Manual purchase requests (`o_poljedno`): the edit of the open requests
// loaded as lines, and the lines a purchase order for one supplier takes
// from the open requests.
#include <exception>
#include <map>
#include <tuple>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "stock/order_support.h"
#include "stock/skladengine.h"
#include "stock/stock_save.h"
#include "xbase/data/session.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/object_members.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using Args = skladengine::Args;
using namespace orders;

// Writes the edited lines of skv back to the requests. A line with povzaznam above 0 refers to a
// stored request, which is updated or deleted; a line without it becomes a new request. All stored
// requests are handled before the first new one is added.
Value skladengine::obj_manual_opr(Args&) {
  auto& s = xb::session();
  const int remembered = s.selected();
  try {
    xb::Cursor* skv = s.cursor("skv");
    xb::Cursor* req = openTable("o_poljedno", 5);
    if (!skv || !req) return Value::logical(false);
    auto app = oapp();
    // A deleted line cancels its request.
    for (uint32_t r = 1; r <= skv->reccount(); ++r) {
      skv->go(r);
      // The quantity is set to 0 because the pass below recognises a cancelled request by that
      // alone and doesn't look at the deletion mark.
      if (skv->deleted() && num(*skv, "mnozstvo") != 0) skv->replace("mnozstvo", N(0));
    }
    const uint32_t n = skv->reccount();
    // The wait message is shown only for fewer than five lines; the progress variables are set in
    // either case.
    const bool note = n < 5;
    if (note) {
      xb::WaitOptions w;
      w.nowait = true;
      xb::waitWindow("Zápis úprav...", w);
    }
    cteplomertext_assign("Zápis úprav...");
    ncteplomer = n;
    // Stored requests first, written at once; then the new ones, which stay
    // in the table's buffer for the save.
    {
      // The block's end restores the table's buffering, so the inserts must stay outside it to
      // remain in the buffer. On SQL Server this guard does nothing.
      Unbuffered atOnce(req);
      for (uint32_t r = 1; r <= n; ++r) {
        skv->go(r);
        const std::string card = text(*skv, "sklcis");
        cteplomertext_assign(card);
        nteplomer_assign(double(r));
        const double ref = num(*skv, "povzaznam");
        if (!(ref > 0)) continue;
        // gorecno receives only the record reference, so the request table has to be the selected
        // one.
        s.select("o_poljedno");
        if (!stock::gorecno(ref)) {
          // A request that has vanished meanwhile is logged and skipped, and the remaining lines
          // are still processed.
          goneRow("o_poljedno", card, ref);
          continue;
        }
        const double q = num(*skv, "mnozstvo");
        // These five values decide whether the request is written at all; prices, the confirmation
        // date and nedoda go along with such a write. Numbers are compared with a small tolerance
        // and texts without trailing blanks, so padding or rounding alone causes no write. Missing
        // dates read as empty and compare equal.
        const bool changed = !sameNum(q, num(*req, "mnozstvo")) || !sameText(card, text(*req, "skl_cislo")) ||
                             !sameNum(num(*skv, "vydane"), num(*req, "obj_mnoz")) ||
                             !sameText(text(*skv, "prijemka"), text(*req, "obj_dokl")) ||
                             date(*skv, "prijdatum").julian() != date(*req, "obj_datum").julian();
        if (!changed) continue;
        // Deleting comes before the write, so a cancelled request isn't updated first.
        if (q == 0) {
          req->deleteCurrent();
          continue;
        }
        // The line's names differ from the table's: vydane holds the ordered quantity obj_mnoz,
        // while prijemka and prijdatum hold the document and date of the order.
        write(*req, {{"skl_cislo", C(card)},
                     {"mnozstvo", N(q)},
                     {"nak_cena", N(num(*skv, "n_cena"))},
                     {"cena", N(num(*skv, "cena"))},
                     {"potv_datum", date(*skv, "potv_datum")},
                     {"nedoda", Value::logical(logical(*skv, "nedoda"))},
                     {"obj_mnoz", N(num(*skv, "vydane"))},
                     {"obj_dokl", C(text(*skv, "prijemka"))},
                     {"obj_datum", date(*skv, "prijdatum")}});
      }
    }
    for (uint32_t r = 1; r <= n; ++r) {
      skv->go(r);
      // A new line that was deleted or has no quantity never becomes a request.
      if (num(*skv, "povzaznam") > 0 || skv->deleted() || num(*skv, "mnozstvo") == 0) continue;
      // New requests carry the job text MANUAL and the current user, two of the values by which
      // obj_vystman later groups them.
      insert(*req, {{"skl_cislo", C(text(*skv, "sklcis"))},
                    {"objcis", C(text(*skv, "objcis"))},
                    {"mnozstvo", N(num(*skv, "mnozstvo"))},
                    {"druh", C(text(*skv, "druh"))},
                    {"cena", N(num(*skv, "cena"))},
                    {"dan", N(num(*skv, "dan"))},
                    {"zakazka", C("MANUAL")},
                    {"username", C(app ? app->cusername : std::string())}});
    }
    if (note) xb::waitClear();
    if (remembered && s.used(remembered)) s.select(remembered);
    return Value::logical(true);
  } catch (const std::exception& e) {
    xb::messageBox(e.what(), 48);
    if (remembered && s.used(remembered)) s.select(remembered);
    return Value::logical(false);
  }
}

// Appends a line to skv for each group of open requests whose card belongs to the header's
// supplier. Existing lines are left alone, so obj_autvytv can call it after adding its own.
// Without a supplier, requests for all suppliers are taken.
Value skladengine::obj_vystman(Args&) {
  auto& s = xb::session();
  xb::SelectGuard keep;
  try {
    xb::Cursor* skv = s.cursor("skv");
    if (!skv) return Value::logical(false);
    // The supplier: the public header's, replaced by the host's header's.
    std::string supplier = "   ";
    // The type is tested first, so the variable is read as an object only when it holds one.
    if (xb::vars().type("fa") == 'O')
      if (auto fa = xb::vars().get("fa").obj(); fa && xb::propertyValue(fa, "partner").isText())
        supplier = memberText(fa, "partner");
    if (Value h = hostMember("fa"); h.kind() == xb::Kind::Object && xb::propertyValue(h.obj(), "partner").isText())
      supplier = memberText(h.obj(), "partner");
    // The open requests summed per item, job text and user.
    struct Group {
      double qty = 0;
    };
    // The map adds up the quantities while the vector keeps the order in which groups first
    // appear. Keys lose their trailing blanks, so padded and unpadded values fall into one group.
    std::map<std::tuple<std::string, std::string, std::string>, Group> groups;
    std::vector<std::tuple<std::string, std::string, std::string>> order;
    auto add = [&](const std::string& item, const std::string& job, const std::string& user, double open) {
      auto k = std::make_tuple(xb::rtrim(item), xb::rtrim(job), xb::rtrim(user));
      auto [it, fresh] = groups.try_emplace(k);
      if (fresh) order.push_back(k);
      it->second.qty += open;
    };
    if (sqlFirm()) {
      // A NULL obj_mnoz counts as nothing ordered. The filter applies to single requests before
      // summing, as in the DBF branch.
      auto rs = query("select skl_cislo, zakazka, username, sum(mnozstvo - isnull(obj_mnoz, 0)) as mnozstvo "
                      "from o_poljedno where mnozstvo - isnull(obj_mnoz, 0) > 0 group by skl_cislo, zakazka, username "
                      "order by skl_cislo, zakazka, username",
                      {});
      if (rs)
        for (size_t r = 0; r < rs->rows.size(); ++r) {
          auto t = [&](const char* c) {
            Value v = column(*rs, r, c);
            return v.isText() ? v.str() : std::string();
          };
          Value q = column(*rs, r, "mnozstvo");
          add(t("skl_cislo"), t("zakazka"), t("username"), q.kind() == xb::Kind::Null ? 0 : q.toDouble());
        }
    } else {
      xb::Cursor* req = openTable("o_poljedno", 3);
      if (!req) return Value::logical(false);
      for (uint32_t r = 1; r <= req->reccount(); ++r) {
        req->go(r);
        if (req->deleted()) continue;
        const double open = num(*req, "mnozstvo") - num(*req, "obj_mnoz");
        // An over-ordered request doesn't reduce the others: 10 - 4 = 6 and 3 - 5 = -2 give 6 for
        // the group, not 4.
        if (open > 0) add(text(*req, "skl_cislo"), text(*req, "zakazka"), text(*req, "username"), open);
      }
    }
    const std::string wanted = xb::alltrim(supplier);
    for (const auto& k : order) {
      const auto& [item, job, user] = k;
      std::string druh, dopl, mj, objcis, dod;
      Args look{C(item), C("_objkarta")};
      // The lookup leaves the card in its own cursor, _objkarta, which is closed after each item
      // so the next one can't read an old card.
      if (najdisklcislo(look).asBool())
        if (xb::Cursor* c = s.cursor("_objkarta"); c && !c->eof()) {
          druh = text(*c, "druh");
          dopl = text(*c, "dopl_nazov");
          mj = text(*c, "mer_jed");
          objcis = text(*c, "objcis");
          dod = text(*c, "pos_dod");
        }
      if (s.used("_objkarta")) s.closeAlias("_objkarta");
      // An item without a card has a blank supplier, so it is dropped whenever the header names
      // one.
      if (!wanted.empty() && xb::alltrim(dod) != wanted) continue;
      xb::Row line;
      line.set("sklcis", C(item)).set("objcis", C(objcis)).set("druh", C(druh)).set("mer_jed", C(mj));
      line.set("mnozstvo", N(groups[k].qty)).set("zakazka", C(job)).set("pov_sklcis", C(item));
      // The user who entered the request becomes the line's technician.
      line.set("id_technik", C(user)).set("dopl_text", C(dopl));
      skv->appendRow(line);
    }
    return Value::logical(true);
  } catch (const std::exception& e) {
    xb::messageBox(e.what(), 48);
    return Value::logical(false);
  }
}

}  // namespace trav
