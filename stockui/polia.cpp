/*
 * Reads fields and settings by name and falls back to an empty text, 0, false or the given default
 * when the name is missing or the type does not fit, so that callers need no checks of their own.
 */
#include "stockui/polia.h"

#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

std::string poleT(const xb::Cursor& c, const char* f) {
  if (c.eof() || !c.hasField(f)) return {};
  Value v = c.get(f);
  return v.isText() ? xb::alltrim(v.str()) : std::string();
}

double poleN(const xb::Cursor& c, const char* f) {
  if (c.eof() || !c.hasField(f)) return 0;
  Value v = c.get(f);
  return v.isNumeric() ? v.toDouble() : 0;
}

bool nastavenieZap(const char* name) {
  char t = xb::vars().type(name);
  if (t == 'L') return xb::vars().get(name).asBool();
  if (t == 'N') return xb::vars().get(name).toDouble() != 0;
  return false;
}

double nastavenieN(const char* name, double def) {
  return xb::vars().type(name) == 'N' ? xb::vars().get(name).toDouble() : def;
}

std::string nastavenieT(const char* name) {
  return xb::vars().type(name) == 'C' ? xb::alltrim(xb::vars().get(name).str()) : std::string();
}

std::string nastavenieText(const char* name) { return xb::alltrim(xb::setting<std::string>(name, std::string())); }

bool nastavenieL(const char* name) { return xb::setting<bool>(name, false); }

// Goes through a text without decimals and fills up from the left: 7 with width 3 gives "007",
// while 1234 with width 3 stays "1234".
std::string cislice(double n, int width) {
  std::string t = xb::alltrim(xb::str(n, 20, 0));
  return int(t.size()) < width ? std::string(size_t(width - int(t.size())), '0') + t : t;
}

}  // namespace trav
