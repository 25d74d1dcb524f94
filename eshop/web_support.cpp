// Shared helpers of the web clients.
#include "eshop/web_support.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/expr/expr.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav::web {

namespace fs = std::filesystem;

// Gives the web clients small helpers that mostly answer a failure with an empty value, false or a
// null pointer, so callers can go on without handling errors. Files are read and written as raw
// bytes. Table access goes through the session's cursors: `table` finds or opens one, `eachRow`
// moves it, and the field readers and RowTest look at the row it stands on. The filter text of the
// active form can be compiled by a RowTest and tried on each row. The rest cuts or escapes plain
// text.
std::string stamp() {
  int64_t now = xb::rt().clock.now();
  xb::Ymd d = xb::ymdFromJulian(xb::datetimeDay(now));
  int64_t ms = xb::datetimeMs(now);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", d.day, d.month, d.year, int(ms / 3600000),
                int(ms / 60000 % 60), int(ms / 1000 % 60));
  return buf;
}

std::string computer() {
  auto app = oapp();
  return app ? app->cwinmachinename : std::string();
}

// The two parts are joined as text, so the name has to be relative.
std::string here(const std::string& name) { return xb::os::addBs(xb::os::defaultFolder()) + name; }

// Creates the file when it is missing. No line end is added or converted; the caller supplies it.
bool appendText(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::app);
  if (!f) return false;
  f.write(text.data(), std::streamsize(text.size()));
  return bool(f);
}

// The bytes first go to a sibling with ".tmpw" added, in the same folder, so the rename need not
// cross to another volume.
bool writeText(const std::string& path, const std::string& bytes) {
  std::string temp = path + ".tmpw";
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(bytes.data(), std::streamsize(bytes.size()));
    // Pushes the buffered bytes out, so that a full disk shows in the test below and not when the
    // stream closes. The inner block closes the file before the rename, since Windows may refuse
    // to rename an open one.
    f.flush();
    if (!f) {
      std::error_code ec;
      fs::remove(temp, ec);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) fs::remove(temp, ec);
  return !ec;
}

// When the file cannot be opened, `out` keeps its old content; an empty file succeeds with an
// empty string.
bool readText(const std::string& path, std::string& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream s;
  s << f.rdbuf();
  out = s.str();
  return true;
}

std::string raw(const xb::Cursor& c, std::string_view name) {
  if (c.eof() || !c.hasField(name)) return {};
  xb::Value v = c.get(name);
  return v.isText() ? v.str() : std::string();
}

std::string trim(const xb::Cursor& c, std::string_view name) { return xb::alltrim(raw(c, name)); }

// Text is not converted: a field holding the characters "12" reads as 0, and so does a null.
double num(const xb::Cursor& c, std::string_view name) {
  if (c.eof() || !c.hasField(name)) return 0;
  xb::Value v = c.get(name);
  return v.isNumeric() && !v.isNull() ? v.toDouble() : 0;
}

// Only a logical field can be true; a numeric 1 reads as false.
bool flag(const xb::Cursor& c, std::string_view name) {
  if (c.eof() || !c.hasField(name)) return false;
  xb::Value v = c.get(name);
  return v.kind() == xb::Kind::Logical && !v.isNull() && v.asBool();
}

xb::Cursor* cursor(const std::string& alias) { return xb::session().cursor(alias); }

// A cursor already open under this name is returned as it stands, on its current row. Otherwise
// the guard restores the caller's selection after opening, and an error while opening becomes
// nullptr.
xb::Cursor* table(const std::string& name) {
  if (auto* c = cursor(name)) return c;
  xb::SelectGuard keep;
  try {
    if (!opendbf(name)) return nullptr;
  } catch (const xb::Error&) {
    return nullptr;
  }
  return cursor(name);
}

// The step goes on from wherever the cursor stands after `body`, so a body that moves this cursor
// must put it back, or rows are skipped or repeated.
void eachRow(xb::Cursor& c, const std::function<void()>& body) {
  for (c.goTop(); !c.eof(); c.skip(1)) {
    if (c.deleted()) continue;
    body();
  }
}

// Each link is tested before it is used: the screen object, its active form, then the property. A
// break anywhere gives an empty text.
std::string activeFilter() {
  xb::Variable* v = xb::vars().find("_screen");
  if (!v || v->value.kind() != xb::Kind::Object || !v->value.obj()) return {};
  auto& screen = *v->value.obj();
  if (!screen.hasProperty("activeform")) return {};
  xb::Value f = screen.get("activeform");
  if (f.kind() != xb::Kind::Object || !f.obj() || !f.obj()->hasProperty("pfilter")) return {};
  xb::Value p = f.obj()->get("pfilter");
  return p.isText() ? xb::alltrim(p.str()) : std::string();
}

struct RowTest::Impl {
  xb::expr::Expr e;
};

// A condition that does not compile leaves ok_ false instead of throwing, and test then refuses
// every row.
RowTest::RowTest(const std::string& condition) : d_(new Impl) {
  try {
    xb::expr::CompileOptions o;
    o.origin = xb::expr::Origin::Data;
    d_->e = xb::expr::Expr::compile(condition, o);
    ok_ = d_->e.valid();
  } catch (const xb::Error&) {
    ok_ = false;
  }
}

RowTest::~RowTest() { delete d_; }

bool RowTest::test(xb::Cursor& c) const {
  if (!ok_) return false;
  try {
    // Makes this cursor the one whose fields the condition sees while it is evaluated.
    xb::DataScope scope(&c);
    return d_->e.test(scope);
  } catch (const xb::Error&) {
    return false;
  }
}

// One pass over the input, so the & of an entity just written is not escaped again. A double quote
// outside an attribute falls through and is copied: a<"b" gives a&lt;"b" there, and
// a&lt;&quot;b&quot; in an attribute.
std::string xmlEscape(std::string_view s, bool attribute) {
  std::string out;
  for (char ch : s) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        if (attribute) {
          out += "&quot;";
          break;
        }
        [[fallthrough]];
      default: out += ch;
    }
  }
  return out;
}

// Each search starts behind the previous `start`. In "<a>1</a><a>2</a>" with n = 2, the second
// "<a>" is found at 8, the text begins at 11 and ends at 12, giving "2". With n of 0 or less the
// text runs from the beginning to the first `end`.
std::string between(std::string_view text, std::string_view start, std::string_view end, int n) {
  size_t at = 0;
  for (int i = 0; i < n; ++i) {
    size_t f = text.find(start, at);
    if (f == std::string_view::npos) return {};
    at = f + start.size();
  }
  size_t e = text.find(end, at);
  if (e == std::string_view::npos) return {};
  return std::string(text.substr(at, e - at));
}

}  // namespace trav::web
