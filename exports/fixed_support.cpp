/*
 * Gives exports forgiving field reads and strict table access. The readers turn a cursor at its
 * end, an absent field or a value of another kind into zero or empty text, so a caller cannot tell
 * these from real zeros. Opening and copying throw xb::Error instead, and toErrorHandler takes
 * such an exception once it is caught.
 */
#include "exports/fixed_support.h"

#include "frame/opendbf.h"
#include "xbase/data/session.h"
#include "xbase/data/transfer.h"
#include "xbase/data/view_cursor.h"
#include "xbase/os/files.h"
#include "xbase/text/dates.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"
#include "xbase/vars/errors.h"

namespace trav::exports::detail {

using xb::Value;

void toErrorHandler(const std::exception& ex) {
  const auto* e = dynamic_cast<const xb::Error*>(&ex);
  // An exception that is not an xb::Error is wrapped under number 1098 with its what() text, so
  // handler and log get one type.
  xb::Error err = e ? *e : xb::Error(1098, ex.what());
  xb::noteError(err);
  if (const auto& h = xb::errorHandler())
    h(err);
  else
    xb::logMessage("e_errhand: " + std::to_string(err.number()) + " " + err.text());
}

double numOf(const xb::Cursor& c, std::string_view name) {
  if (c.eof() || !c.hasField(name)) return 0;
  Value v = c.get(name);
  return v.isNumeric() ? v.toDouble() : 0;
}

std::string textOf(const xb::Cursor& c, std::string_view name) {
  if (c.eof() || !c.hasField(name)) return {};
  Value v = c.get(name);
  return v.isText() ? v.str() : std::string();
}

int32_t dateOf(const xb::Cursor& c, std::string_view name) {
  if (c.eof() || !c.hasField(name)) return 0;
  Value v = c.get(name);
  if (v.kind() == xb::Kind::Date) return v.julian();
  if (v.kind() == xb::Kind::DateTime) return xb::ttod(v.dtMs());
  return 0;
}

xb::Cursor& openFirm(const std::string& name, const std::string& database, int buffering) {
  xb::SelectGuard keep;
  if (!opendbf(Value::character(name), Value::number(buffering), Value::logical(false),
               database.empty() ? Value() : Value::character(database)))
    throw xb::Error::of(1, name);
  xb::Cursor& c = xb::session().need(name);
  // a view holds the rows of its last query: read it afresh
  if (auto* v = dynamic_cast<xb::ViewCursor*>(&c)) v->requery();
  return c;
}

std::string fitRight(int64_t n, int width) {
  std::string s = std::to_string(n);
  // The minus sign counts towards the width: -42 in width 5 gets two leading spaces, while 12345
  // in width 4 becomes four asterisks.
  if (int(s.size()) > width) return std::string(size_t(width), '*');
  return std::string(size_t(width) - s.size(), ' ') + s;
}

std::string copyToDbase3(xb::Cursor& c, const std::string& target) {
  xb::TransferOptions o;
  o.type = xb::FileType::FoxPlus;
  o.scope.kind = xb::CommandScope::All;
  xb::copyTo(c, target, o);
  std::string p = target;
  // copyTo was given the target as it came; the extension is added here only to name the file in
  // the answer.
  if (xb::os::justExt(p).empty()) p += ".dbf";
  return xb::os::resolve(p);
}

}  // namespace trav::exports::detail
