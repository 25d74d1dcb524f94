/*
 * Fills a picture drop-down from the rows of a view table and turns a choice into a value the host
 * reacts to. Filling opens the table, filters it, drops rows whose own condition fails, and builds
 * a caption and key for each remaining row. A choice runs from the item list through its callback
 * to the value setter, which calls the host only when the value really changes. Filling sets the
 * highlighted item directly, so it does not call the host.
 */
#include "ui/model/viewchooser.h"

#include "frame/definitions.h"
#include "frame/opendbf.h"
#include "ui/model/filter.h"
#include "ui/model/form.h"
#include "ui/model/props.h"
#include "xbase/data/session.h"
#include "xbase/text/dates.h"
#include "xbase/text/strings.h"
#include "xbase/vars/vars.h"

namespace ui {

using xb::Value;

std::string lncap(const std::string& text) {
  if (!xb::routineRegistered("lncap")) return text;
  Value v = xb::callRoutine("lncap", {Value::character(text)});
  return v.isText() ? v.str() : text;
}

namespace {

// The year tokens: only the first kind found, in this order.
std::string years(std::string t) {
  if (t.find("{rrrr") == std::string::npos) return t;
  int y = xb::year(xb::today());
  // In 2025 the token {rrrr-1} becomes 2024 wherever it stands in the text; a plain {rrrr} beside
  // it then stays as it is.
  for (auto [token, back] : {std::pair{"{rrrr-1}", 1}, {"{rrrr-2}", 2}, {"{rrrr}", 0}}) {
    if (t.find(token) == std::string::npos) continue;
    std::string digits = std::to_string(y - back);
    for (size_t at; (at = t.find(token)) != std::string::npos;) t.replace(at, std::string(token).size(), digits);
    break;
  }
  return t;
}

// A row without a character field podmienka, or with a blank one, is offered. Otherwise the text
// is evaluated on the row itself as data; null, a non-logical result or an error hides that row
// and lets the filling go on.
bool offered(xb::Cursor& c) {
  if (c.fieldType("podmienka") != 'C') return true;
  std::string cond = xb::alltrim(c.get("podmienka").str());
  if (cond.empty()) return true;
  try {
    xb::expr::CompileOptions o;
    o.origin = xb::expr::Origin::Data;
    xb::DataScope scope(&c);
    Value v = xb::expr::evaluate(cond, scope, o);
    return v.kind() == xb::Kind::Logical && !v.isNull() && v.asBool();
  } catch (const xb::Error&) {
    return false;
  }
}

}  // namespace

// An index outside 1 to the item count is ignored. The callback runs before the notification and
// the form refresh, so both come after the new value is set.
void ImageComboItems::choose(int i) {
  if (i < 1 || i > int(items.size())) return;
  selected = i;
  if (onChoose) onChoose(i);
  notify("items");
  if (Form* f = form()) f->refreshBound();
}

XB_DEFINE_CLASS(ImageComboItems, Control, b) {}

itemcbocontrol::itemcbocontrol() : Oleimgcombo(add<ImageComboItems>("Oleimgcombo")) {
  Width = 200, Height = 24;
  Oleimgcombo.onChoose = [this](int i) { setVhodnota(Oleimgcombo.items[size_t(i - 1)].key); };
}

bool itemcbocontrol::Init() {
  if (!Container::Init()) return false;
  naplnobsah();
  Oleimgcombo.Left = 0, Oleimgcombo.Top = 0, Oleimgcombo.Width = Width;
  return true;
}

bool itemcbocontrol::naplnobsah() {
  FormSession in(form());
  xb::SelectGuard keep;
  Oleimgcombo.items.clear();
  Oleimgcombo.selected = 0;
  std::string table = xb::alltrim(cdabaitem);
  auto& s = xb::session();
  // A table already open is used as it stands; qvtabini is tried only when opening fails.
  if (!s.used(table) && !trav::opendbf(Value::character(table), Value::number(0))) trav::qvtabini(table);
  xb::Cursor* c = s.cursor(table);
  if (!c) return false;
  if (!xb::alltrim(cdaba).empty()) {
    std::string f = "ALLTRIM(kmendbf)==" + textLiteral(xb::alltrim(cdaba));
    if (zobraz_all) f += " .OR. LEFT(ALLTRIM(kmendbf),3)=='ALL'";
    if (zobraz_del) f += " .OR. ALLTRIM(zobrdbf)=='DEL'";
    c->setFilter(f);
  }
  c->goTop();
  if (c->eof()) {
    Oleimgcombo.notify("items");
    return false;
  }
  std::string lang = xb::upper(xb::alltrim(xb::setting<std::string>("e_jazyk", "SK")));
  std::string want = xb::alltrim(vhodnota);
  // Keys end in "_" but zobrdbf is compared without it, so "ABC_" is looked for as "ABC".
  if (!want.empty() && want.back() == '_') want.pop_back();
  int preselect = 0;
  for (; !c->eof(); c->skip(1)) {
    if (!offered(*c)) continue;
    ImageComboItem it;
    it.text = xb::alltrim(c->get("text").str());
    if (lang != "SK") {
      std::string field = "text_" + xb::lower(lang);
      std::string other = c->fieldType(field) == 'C' ? xb::alltrim(c->get(field).str()) : std::string();
      // A missing or blank column for the language falls back to the translated base caption.
      it.text = other.empty() ? lncap(it.text) : other;
    }
    it.text = years(it.text);
    std::string view = xb::alltrim(c->get("zobrdbf").str());
    if (xb::upper(view).rfind("ALL", 0) == 0 && !xb::alltrim(textall).empty()) it.text = textall;
    it.key = view + "_";
    it.tag = c->hasField("pole") ? xb::alltrim(c->get("pole").str()) : std::string();
    it.image = c->hasField("image") ? xb::alltrim(c->get("image").str()) : std::string();
    it.indent = !nidentation || xb::upper(it.key).rfind("ALL", 0) == 0 ? 0 : 2;
    Oleimgcombo.items.push_back(std::move(it));
    // The size after the push is this item's 1-based position; among duplicate views the last one
    // wins.
    if (!want.empty() && view == want) preselect = int(Oleimgcombo.items.size());
  }
  Oleimgcombo.selected = preselect ? preselect : Oleimgcombo.items.empty() ? 0 : 1;
  Oleimgcombo.notify("items");
  return true;
}

void itemcbocontrol::setVhodnota(const std::string& v) {
  if (v == vhodnota) return;
  vhodnota = v;
  zmenahodnoty();
}

XB_DEFINE_CLASS(itemcbocontrol, Container, b) {
  b.prop("cdabaitem", &itemcbocontrol::cdabaitem);
  b.prop("cdaba", &itemcbocontrol::cdaba);
  b.prop("zobraz_all", &itemcbocontrol::zobraz_all);
  b.prop("zobraz_del", &itemcbocontrol::zobraz_del);
  b.prop("nidentation", &itemcbocontrol::nidentation);
  b.prop("textall", &itemcbocontrol::textall);
  b.prop(
      "vhodnota", [](const itemcbocontrol& c) { return Value::character(c.vhodnota); },
      [](itemcbocontrol& c, const Value& v) { c.setVhodnota(v.isText() ? v.str() : std::string()); });
  b.method("naplnobsah", [](itemcbocontrol& c, std::vector<Value>&) { return Value::logical(c.naplnobsah()); });
}

}  // namespace ui
