// The card view s_druhy with one stock column per warehouse, built by the
// builder the structure check shares, with the warehouses as `sklady`
// delivers them and LOCATION in the view.
#include <string>
#include <vector>

#include "frame/opendbf.h"
#include "sqldata/schema_maint.h"
#include "sqlproc/s_sqlproc.h"
#include "xbase/data/session.h"
#include "xbase/odbc/odbc.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"

namespace trav {

using xb::Value;

void s_sqlproc::sql_druhy_stav() {
  try {
    std::vector<std::string> codes;
    {
      xb::SelectGuard keep;
      if (!opendbf(Value::character("sklady"))) return;
      xb::Cursor& w = xb::session().need("sklady");
      w.setFilter("");
      for (uint32_t r = 1; r <= w.reccount(); ++r) {
        w.go(r);
        if (!w.deleted()) codes.push_back(xb::alltrim(w.get("sklad").str()));
      }
      w.setFilter("!(ALLTRIM(sklad) == 'XXX') .AND. !(ALLTRIM(sklad) == 'RRR')");
      w.goTop();
    }
    maint::DruhyStavOptions opt;
    opt.addColumns = false;
    opt.codeOrder = false;
    opt.location = true;
    opt.silent = false;
    const double h = sqlhndl();
    maint::druhyStavBuild(
        [&](const std::string& sql) {
          int handle = int(h);
          xb::odbc::Connection* c = handle > 0 ? xb::odbc::connection(handle) : nullptr;
          if (!c) return xb::odbc::Outcome::failure("Connection handle is invalid", "08003");
          std::vector<xb::odbc::Param> none;
          xb::odbc::Outcome o = c->execute(sql, none);
          if (!o.ok) xb::odbc::noteFailure(o, handle);
          return o;
        },
        codes, opt);
  } catch (const std::exception& e) {
    loguj(std::string("sql_druhy_stav: ") + e.what());
  }
}

}  // namespace trav
