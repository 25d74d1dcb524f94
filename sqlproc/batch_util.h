// Pieces shared by the batches of the stock procedures: the working notice
// held for a scope, the drop of a temporary table that may not exist, the
// turnover procedure chosen by the stock setting and the product of a sum
// and a card factor that is 0 when either is missing or 0.
#pragma once

#include <string>

#include "sqlproc/s_sqlproc.h"
#include "sqlproc/sync_util.h"
#include "xbase/value/value.h"

namespace trav::batch {

// Shows the working notice for the life of the object, cleared on every way
// out.
struct Notice {
  s_sqlproc& o;
  explicit Notice(s_sqlproc& p, const xb::Value& text = xb::Value::logical(true)) : o(p) { o.oznam_pracujem(text); }
  ~Notice() { o.oznam_pracujem(xb::Value::logical(false)); }
  Notice(const Notice&) = delete;
  Notice& operator=(const Notice&) = delete;
};

inline bool isNumber(const xb::Value& v) { return v.kind() == xb::Kind::Numeric || v.kind() == xb::Kind::Integer; }

using sync::dropTemp;

// The turnover procedure by the stock setting: without the variant key when 1.
inline std::string sumProcedure(double s_ako) { return s_ako == 1 ? "dbo.s_sumdr_bezk" : "dbo.s_sumdr"; }

// s.<q> * d.<f>, 0 when either is 0 or null.
inline std::string times(const char* q, const char* f) {
  return std::string("CASE WHEN ISNULL(s.") + q + ", 0) = 0 OR ISNULL(d." + f + ", 0) = 0 THEN 0 ELSE s." + q +
         " * d." + f + " END";
}

}  // namespace trav::batch
