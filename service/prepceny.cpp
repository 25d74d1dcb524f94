/*
 * Moves order items between the item table and the stock engine's cursor, and prices them from the
 * stock issues. The first method copies items into a temporary cursor, read from the server or
 * from local tables as the application object directs, then builds the stock lines from it. The
 * second joins issue documents to their lines, keeps the result as an ordered list and looks each
 * material item up in it. Both pass values to local queries through private variables that live in
 * an xb::Frame. Both log an xb::Error instead of passing it on.
 */
#include "service/prepceny.h"

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/odbc/cursor/result_cursor.h"
#include "xbase/odbc/odbc.h"
#include "xbase/sql/session/session_sql.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"
#include "xbase/vars/errors.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

// Both script methods report true even after a logged failure, so a calling program cannot tell
// from the result whether the work succeeded. A missing argument becomes an empty order number.
XB_DEFINE_CLASS(prepceny, xb::Object, b) {
  b.method("natiahniobj", [](prepceny& o, std::vector<Value>& a) {
    o.natiahniobj(a.empty() ? std::string() : a[0].str());
    return Value::logical(true);
  });
  b.method("zistincopol", [](prepceny& o, std::vector<Value>& a) {
    o.zistincopol(a.empty() ? std::string() : a[0].str());
    return Value::logical(true);
  });
}

namespace {

std::string trim(const Value& v) { return v.isNull() ? std::string() : xb::alltrim(v.str()); }

void closeIfOpen(const char* alias) {
  if (xb::session().used(alias)) xb::session().closeAlias(alias);
}

// Rate for a level code, read from the program variable of that name: "2" gives the value of dph2.
// Any other code, or a variable that is not numeric, gives 0.
double vatRate(const std::string& level) {
  if (level != "1" && level != "2" && level != "3") return 0;
  const std::string name = "dph" + level;
  auto& vs = xb::vars();
  return vs.type(name) == 'N' ? vs.get(name).toDouble() : 0;
}

}  // namespace

void prepceny::natiahniobj(const std::string& cdlistu) {
  xb::SelectGuard keep;
  const std::string obj = xb::alltrim(cdlistu);
  try {
    if (!skl) throw xb::Error(1, "The stock engine is missing.");
    skl->create_skv();
    xb::Cursor& skv = xb::session().need("skv");
    // Any rows that skv already holds are marked deleted before new ones are appended, so only the
    // lines of this order count.
    for (uint32_t r = 1; r <= skv.reccount(); ++r) {
      skv.go(r);
      if (!skv.deleted()) skv.deleteCurrent();
    }
    // An earlier call may have left _natpol open, and its rows must not be taken for those of this
    // order.
    closeIfOpen("_natpol");
    auto app = oapp();
    if (app && app->lsql) {
      // The callback supplies the trimmed order number for the ?cobj marker, so no variable named
      // cobj has to exist.
      if (xb::odbc::exec(int(app->sqlhndl2), "SELECT * FROM o_polozky WHERE id_obj = ?cobj", "_natpol",
                         [&](const xb::odbc::Marker&) { return Value::character(obj); }) < 0) {
        auto a = xb::aerror();
        throw xb::Error(1526, a ? a->at(1, 2).str() : std::string("Connectivity error."));
      }
      // The result set becomes a cursor here only when exec has not already opened one under that
      // alias. From this point both storage branches leave the same _natpol for the loop below.
      if (!xb::session().used("_natpol")) {
        const xb::odbc::ResultSet* rs = xb::odbc::result("_natpol");
        if (!rs) throw xb::Error(1526, "Connectivity error.");
        xb::odbc::openResultCursor("_natpol", *rs);
      }
    } else {
      if (!opendbf(Value::character("o_polozky"), Value::number(0)))
        throw xb::Error(1, "File 'o_polozky' does not exist.");
      xb::Frame fr;
      // The session query finds ?pnat_obj by name, so the number has to be declared as a variable
      // first.
      xb::vars().declarePrivate("pnat_obj", Value::character(obj));
      xb::sql::sessionEngine().execute("SELECT * FROM o_polozky WHERE ALLTRIM(id_obj) == ?pnat_obj INTO CURSOR _natpol");
    }
    xb::Cursor& pol = xb::session().need("_natpol");
    for (uint32_t r = 1; r <= pol.reccount(); ++r) {
      pol.go(r);
      // The order number is compared again after trimming, because a server comparison may be
      // looser than this one, for example by ignoring case under some collations.
      if (pol.deleted() || trim(pol.get("id_obj")) != obj) continue;
      // povzaznam is the row's position in _natpol, not a running line number. If row 2 is
      // skipped, the lines carry 1 and 3.
      std::vector<std::pair<std::string, Value>> line = {
          {"sklcis", pol.get("skl_cislo")},  {"pov_sklcis", pol.get("skl_cislo")},
          {"mnozstvo", pol.get("mnozstvo")}, {"povzaznam", Value::number(r)},
          {"cena", pol.get("cena")},         {"dan", pol.get("dan")}};
      // Unit, group, tax rate and additional text come from the stock card. An item without a card
      // still gets its line, with only the values of the item itself.
      if (auto k = skl->najdisklcislo(pol.get("skl_cislo").str())) {
        line.emplace_back("mer_jed", Value::character(k->mer_jed));
        line.emplace_back("skupina", Value::character(k->skupina));
        line.emplace_back("dan", Value::number(vatRate(xb::alltrim(k->dph_hlad))));
        line.emplace_back("dopl_text", Value::character(k->dopl_nazov));
      }
      skv.appendBlank();
      skv.replace(line);
    }
    closeIfOpen("_natpol");
  } catch (const xb::Error& e) {
    xb::logMessage("Položky zákazky " + obj + " sa nenačítali: " + e.what());
    // Closing the cursor can itself raise an error, which is dropped here so that the clean-up
    // does not throw out of the handler.
    try {
      closeIfOpen("_natpol");
    } catch (const xb::Error&) {
    }
  }
}

void prepceny::zistincopol(const std::string& lczakazka) {
  xb::SelectGuard keep;
  const std::string zak = xb::alltrim(lczakazka);
  xb::waitWindow("Zistenie nákupných cien...", {.nowait = true});
  try {
    xb::Frame fr;
    xb::vars().declarePrivate("pznc_zak", Value::character(zak));
    auto& eng = xb::sql::sessionEngine();
    closeIfOpen("_zncdokl");
    eng.execute("SELECT * FROM skl_dokl WHERE ALLTRIM(zakazka) == ?pznc_zak AND pr_vyd == 'V' INTO CURSOR _zncdokl");
    closeIfOpen("_zncpnc");
    // The left join keeps a document that has no lines as one row with null stock number and
    // price. The sort decides which price is met first when a stock number was issued more than
    // once.
    eng.execute(
        "SELECT d.id_dl, d.zakazka, d.datum, d.dod_list, c.skl_cislo, c.mnozstvo, c.nak_cena FROM _zncdokl d"
        " LEFT JOIN skl_pnc c ON c.id_dl == d.id_dl ORDER BY d.datum, d.id_dl INTO CURSOR _zncpnc");
    std::vector<std::pair<std::string, Value>> issued;  // stock number, price, in the order above
    xb::Cursor& j = xb::session().need("_zncpnc");
    for (uint32_t r = 1; r <= j.reccount(); ++r) {
      j.go(r);
      issued.emplace_back(trim(j.get("skl_cislo")), j.get("nak_cena"));
    }
    xb::Cursor& pol = xb::session().need("o_polozky");
    for (uint32_t r = 1; r <= pol.reccount(); ++r) {
      pol.go(r);
      // Labour rows (praca true) and rows of other orders keep their price.
      if (trim(pol.get("id_obj")) != zak || pol.get("praca").asBool()) continue;
      const std::string sc = trim(pol.get("skl_cislo"));
      // The first row with the same stock number ends the search. A null or zero price there
      // leaves nak_cena as it was, which also covers the rows of documents without lines.
      for (const auto& [s, price] : issued)
        if (s == sc) {
          if (!price.isNull() && price.toDouble() != 0) pol.replace("nak_cena", price);
          break;
        }
    }
    std::vector<int64_t> failed;
    pol.tableUpdate(2, false, &failed);
  } catch (const xb::Error& e) {
    xb::logMessage(std::string("Zistenie nákupných cien zlyhalo: ") + e.what());
  }
  // Stands after the handler so that the waiting text disappears after a failure too.
  xb::waitClear();
}

}  // namespace trav
