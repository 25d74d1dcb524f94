// The card list's filter of the stock document form (`aktivujfilter`): the
// group prefix `cfullskup` and the switch `lfullstav` (only cards in stock
// in the chosen warehouse), and the members of the loading part in the
// form's member table.
#include "documents/sklprvyd.h"
#include "frame/opendbf.h"
#include "xbase/data/session.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"

namespace trav {

using xb::Value;

namespace {

// `text` as a literal of the expression language: quoted with a delimiter
// it does not contain, else spelt out character by character.
std::string literal(const std::string& text) {
  if (text.find('"') == std::string::npos) return "\"" + text + "\"";
  if (text.find('\'') == std::string::npos) return "'" + text + "'";
  if (text.find('[') == std::string::npos && text.find(']') == std::string::npos) return "[" + text + "]";
  std::string out;
  for (unsigned char ch : text) out += (out.empty() ? "" : "+") + std::string("chr(") + std::to_string(int(ch)) + ")";
  return out.empty() ? "\"\"" : out;
}

}  // namespace

std::string sklprvyd::filterkariet(xb::Cursor& cards) const {
  std::vector<std::string> parts;
  if (!cfullskup.empty() && cards.hasField("skupina"))
    parts.push_back("left(skupina, " + std::to_string(cfullskup.size()) + ") == " + literal(cfullskup));
  if (lfullstav) {
    const std::string wh = Vskladu.Value.isText() ? xb::alltrim(Vskladu.Value.str()) : std::string();
    const std::string col = "stav" + xb::lower(wh);
    // Only a column the table has: a code that names none adds no condition.
    if (cards.hasField(col)) parts.push_back(col + " > 0");
  }
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : " and ") + p;
  return out;
}

void sklprvyd::aktivujfilter() {
  ui::FormSession in(this);
  xb::SelectGuard keep;
  auto& s = xb::session();
  try {
    if (!s.used("druh_skl")) opendbf(Value::character("druh_skl"));
  } catch (const std::exception&) {
    return;
  }
  xb::Cursor* cards = s.cursor("druh_skl");
  if (!cards) return;
  cards->setFilter(filterkariet(*cards));
  cards->goTop();
}

void sklprvyd::cfullskup_assign(const std::string& v) {
  cfullskup = v;
  aktivujfilter();
}

void sklprvyd::lfullstav_assign(bool v) { lfullstav = v; }

void describeLoading(xb::ClassBuilder<sklprvyd>& b) {
  auto none = [&b](const char* n, void (sklprvyd::*fn)()) {
    b.method(n, [fn](sklprvyd& f, std::vector<Value>&) {
      (f.*fn)();
      return Value::logical(true);
    });
  };
  none("prvni", &sklprvyd::prvni);
  none("posledny", &sklprvyd::posledny);
  none("predosly", &sklprvyd::predosly);
  none("dalsi", &sklprvyd::dalsi);
  none("aktivujfilter", &sklprvyd::aktivujfilter);
  auto text = [](const std::vector<Value>& a, size_t i) { return a.size() > i && a[i].isText() ? a[i].str() : std::string(); };
  auto flag = [](const std::vector<Value>& a, size_t i) {
    return a.size() > i && a[i].kind() == xb::Kind::Logical && a[i].asBool();
  };
  b.method("natiahniobj", [=](sklprvyd& f, std::vector<Value>& a) {
    if (a.empty()) return Value::logical(f.natiahniobj());
    return Value::logical(f.natiahniobj(text(a, 0), a.size() > 1 ? a[1] : Value::logical(false), flag(a, 2), flag(a, 3)));
  });
  b.method("natiahniponuku", [=](sklprvyd& f, std::vector<Value>& a) {
    return Value::logical(a.empty() ? f.natiahniponuku() : f.natiahniponuku(text(a, 0)));
  });
  b.method("natiahnisklxxx", [=](sklprvyd& f, std::vector<Value>& a) {
    return Value::logical(f.natiahnisklxxx(text(a, 0), a.size() > 1 ? a[1] : Value::logical(false)));
  });
  b.method("natiahnirozvoz", [=](sklprvyd& f, std::vector<Value>& a) {
    f.natiahnirozvoz(text(a, 0), flag(a, 1));
    return Value::logical(true);
  });
  b.method("zistivelkost", [=](sklprvyd& f, std::vector<Value>& a) { return Value::character(f.zistivelkost(text(a, 0))); });
  b.method("cfullskup_assign", [=](sklprvyd& f, std::vector<Value>& a) {
    if (!a.empty()) f.cfullskup_assign(text(a, 0));
    return Value::logical(true);
  });
  b.method("lfullstav_assign", [=](sklprvyd& f, std::vector<Value>& a) {
    if (!a.empty()) f.lfullstav_assign(flag(a, 0));
    return Value::logical(true);
  });
}

}  // namespace trav
