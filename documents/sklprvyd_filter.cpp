// The card list's filter of the stock document form (`aktivujfilter`): the
// group prefix `cfullskup` and the switch `lfullstav` (only cards in stock
// in the chosen warehouse), and the members of the loading part in the
// form's member table.
#include "documents/sklprvyd.h"
#include "frame/opendbf.h"
#include "stockui/sklpvgrdruh.h"
#include "stockui/sklpvskup.h"
#include "xbase/data/session.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"

namespace trav {

using xb::Value;

namespace {

// `text` as a literal of the expression language: quoted with a delimiter
// it does not contain, else spelt out character by character.
std::string literal(const std::string& text) {
  // The first delimiter missing from the text wins: plain AB becomes "AB" in double quotes, and a
  // text with a double quote inside goes into single quotes. Brackets come last and need both the
  // opening and the closing one to be absent.
  if (text.find('"') == std::string::npos) return "\"" + text + "\"";
  if (text.find('\'') == std::string::npos) return "'" + text + "'";
  if (text.find('[') == std::string::npos && text.find(']') == std::string::npos) return "[" + text + "]";
  std::string out;
  // A text holding a", ' and [ together comes out as chr(97)+chr(34)+chr(39)+chr(91). Reading the
  // bytes as unsigned char keeps those above 127 positive, as chr() needs.
  for (unsigned char ch : text) out += (out.empty() ? "" : "+") + std::string("chr(") + std::to_string(int(ch)) + ")";
  return out.empty() ? "\"\"" : out;
}

}  // namespace

// Only builds the expression; aktivujfilter sets it. With cfullskup "AB", lfullstav on and
// warehouse "01" the result is: left(skupina, 2) == "AB" and stav01 > 0. With no condition it is
// empty.
std::string sklprvyd::filterkariet(xb::Cursor& cards) const {
  std::vector<std::string> parts;
  if (!cfullskup.empty() && cards.hasField("skupina"))
    parts.push_back("left(skupina, " + std::to_string(cfullskup.size()) + ") == " + literal(cfullskup));
  if (lfullstav) {
    // A warehouse value that is not text leaves the code empty, so the column looked for is plain
    // "stav" and hasField decides whether it counts.
    const std::string wh = Vskladu.Value.isText() ? xb::alltrim(Vskladu.Value.str()) : std::string();
    const std::string col = "stav" + xb::lower(wh);
    // Only a column the table has: a code that names none adds no condition.
    if (cards.hasField(col)) parts.push_back(col + " > 0");
  }
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : " and ") + p;
  return out;
}

// Puts the current filter on the shared druh_skl cursor, opening the table if needed, and shows
// the result in the card list. hladajdruh later searches through that same cursor.
void sklprvyd::aktivujfilter() {
  ui::FormSession in(this);
  xb::SelectGuard keep;
  auto& s = xb::session();
  try {
    if (!s.used("druh_skl")) opendbf(Value::character("druh_skl"));
  } catch (const std::exception&) {
    // If the table cannot be opened, the call ends quietly: no filter is set and the list is left
    // alone.
    return;
  }
  xb::Cursor* cards = s.cursor("druh_skl");
  if (!cards) return;
  // The expression is built afresh from cfullskup, lfullstav and the warehouse and holds their
  // values of this moment. A later change to one of them shows only after another call.
  cards->setFilter(filterkariet(*cards));
  cards->goTop();
  // The filter is set even while the card list is not on the form; only the refresh and the focus
  // depend on it.
  if (auto* list = member<sklpvgrdruh>("kbdruh")) {
    list->Grddruhy.Refresh();
    list->Grddruhy.SetFocus();
  }
}

// The prefix must be stored before the call, because filterkariet reads the member and not the
// argument.
void sklprvyd::cfullskup_assign(const std::string& v) {
  cfullskup = v;
  aktivujfilter();
}

// Only stores the switch, unlike cfullskup_assign: the cards change at the next aktivujfilter.
void sklprvyd::lfullstav_assign(bool v) { lfullstav = v; }

// --- the quick item picker ----------------------------------------------------------

namespace {

// Turns a failed AddObject into null, so that the callers can leave their flag off instead of
// passing the exception on. The classes are registered first because AddObject is given them by
// name.
ui::Control* addPicker(sklprvyd& f, const char* name, const char* cls) {
  registerSklpv();
  try {
    return f.AddObject(name, cls);
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

void sklprvyd::lkbdr_assign(bool v) {
  ui::FormSession in(this);
  if (v) {
    // Tells a first opening from a repeated true: the divider gets its starting place only when
    // the list is new, so a second call does not move it back.
    const bool made = !member("kbdruh");
    if (made && !addPicker(*this, "kbdruh", "sklpvgrdruh")) {
      lkbdr = false;
    } else {
      lkbdr = true;
      // Starts the divider 24 pixels below the middle of the grid: with Top 100 and Height 300 it
      // is 100 + 150 + 24 = 274.
      if (made) nprv = Grid.Top + Grid.Height / 2 + 24;
      if (lclassic) lclassic_assign(false);
      lfullscreen = true;
      if (ui::Control* c = member("Chkskup")) c->Enabled = true;
      pripojhladanie();
    }
  } else {
    lkbdr = false;
    if (member("kbdruh")) {
      // The group tree goes before the card list. Both use the one slot odlozeny_, so the list
      // takes it over from the tree on the next lines.
      lkbsk_assign(false);
      ui::Control* c = member("kbdruh");
      // The shared reference keeps the control alive after RemoveObject, until the slot is given
      // another one.
      odlozeny_ = std::dynamic_pointer_cast<ui::Control>(c->shared_from_this());
      RemoveObject("kbdruh");
      if (ui::Control* k = member("Chkskup")) k->Enabled = false;
      lfullscreen = false;
    }
  }
  rozloz();
}

void sklprvyd::lkbsk_assign(bool v) {
  ui::FormSession in(this);
  if (v) {
    // A tree already on the form is kept, as the || then skips addPicker; lkbsk ends false only if
    // there was none and it could not be made.
    lkbsk = member("kbskup") || addPicker(*this, "kbskup", "sklpvskup");
  } else {
    lkbsk = false;
    if (ui::Control* c = member("kbskup")) {
      // The close button of the tree itself may be what removes it.
      odlozeny_ = std::dynamic_pointer_cast<ui::Control>(c->shared_from_this());
      RemoveObject("kbskup");
    }
    if (ui::Control* k = member("Chkskup")) k->Refresh();
  }
  rozloz();
  Refresh();
}

// Works from right to left and then downwards: the tree fixes the right edge first, because the
// grid, the divider and the card list all take their width from it.
void sklprvyd::rozlozvyber() {
  auto* list = member<sklpvgrdruh>("kbdruh");
  auto* tree = member<sklpvskup>("kbskup");
  auto* line = member<ui::Line>("lprv");
  // The group tree takes a strip at the right from the grid's top down to
  // the bottom; the grid ends at its edge (the vertical divider).
  int right = Grid.Left + Grid.Width;
  if (tree) {
    // With a form 1000 wide and a tree of 200 the edge is 800, and the grid may reach to 796 at
    // most.
    const int edge = int(Width) - tree->Width;
    tree->Left = edge, tree->Top = Grid.Top;
    tree->Height = std::max(60, int(Height) - Grid.Top - 6);
    tree->notify("Top");
    right = std::min(right, edge - 4);
    Grid.Width = std::max(100, right - Grid.Left);
    // The name column's width is worked out from Grid.Width, so it has to be computed again after
    // the change.
    grid_resize();
  }
  if (list) {
    if (!line) line = &add<ui::Line>("lprv");
    line->Left = Grid.Left, line->Width = right - Grid.Left, line->Top = nprv, line->Height = 0;
    line->Visible = true;
    // The lower buttons stand 22 pixels above the divider, the grid above them.
    Grid.Height = std::max(60, std::min(Grid.Height, nprv - 22 - 5 - Grid.Top));
    grid_resize();
    // The card list fills what lies below the divider up to the tree.
    list->Left = Grid.Left, list->Top = nprv + 4, list->Width = right - Grid.Left;
    list->Height = std::max(60, int(Height) - list->Top - 6);
    list->rozloz();
    // A view made when the list came shows the place given since.
    line->notify("Top");
    list->notify("Top");
  } else if (line) {
    // The divider is hidden and not removed; the next opening finds it by name and shows it again.
    line->Visible = false;
    line->notify("Visible");
  }
  Grid.notify("Width");
}

bool sklprvyd::aktivujdruh() {
  auto* list = member<sklpvgrdruh>("kbdruh");
  if (!list) return false;
  list->Grddruhy.Refresh();
  return list->Grddruhy.SetFocus();
}

// May be called any number of times: the subscription is made once, and a box that already has the
// handler is recognised through druhbox_. New grid columns bring a new text box, which is why
// "columns" calls it again.
void sklprvyd::pripojhladanie() {
  if (!gridsub_)
    gridsub_ = Grid.subscribe([this](ui::Control&, const std::string& p) {
      if (p == "columns" && lkbdr) pripojhladanie();
    });
  const int at = gridColumn("Coldruh");
  if (!at || !Grid.column(at)) return;
  ui::TextBox& box = Grid.column(at)->text();
  // The pointer is weak, so a destroyed box locks to null and cannot be taken for a new one at the
  // same address.
  if (druhbox_.lock().get() == &box) return;
  druhbox_ = box.weak_from_this();
  // An earlier handler is kept and runs first. The hook stays on the box after the list closes, so
  // lkbdr is asked at each change.
  box.onInteractiveChange = [this, before = box.onInteractiveChange](ui::Control& c) {
    if (before) before(c);
    if (lkbdr) hladajdruh(static_cast<ui::TextBox&>(c).Text());
  };
}

// Moves the card cursor to the best match for the typed text. Case and outer blanks do not count:
// "sk" finds SKLO before SKRINKA, wherever they stand in the table.
void sklprvyd::hladajdruh(const std::string& text) {
  ui::FormSession in(this);
  xb::SelectGuard keep;
  xb::Cursor* cards = xb::session().cursor("druh_skl");
  if (!cards || !cards->hasField("druh")) return;
  const std::string t = xb::upper(xb::alltrim(text));
  const uint32_t was = cards->eof() || cards->bof() ? 0 : cards->recno();
  // The first card in name order whose name begins with the text.
  uint32_t found = 0;
  std::string best;
  for (cards->goTop(); !cards->eof(); cards->skip()) {
    const std::string name = xb::upper(xb::alltrim(cards->get("druh").str()));
    // An empty text matches every name, so the search then ends on the first card in name order.
    if (name.compare(0, t.size(), t) != 0) continue;
    // The strict comparison keeps the earlier record when two cards have the same name.
    if (!found || name < best) found = cards->recno(), best = name;
  }
  if (found) nzazdruh = found;
  // Without a match the cursor goes to the last card found, or else to where it stood before. Zero
  // means neither is known, and the range check then leads to the first card.
  const uint32_t to = found ? found : nzazdruh > 0 ? uint32_t(nzazdruh) : was;
  if (to >= 1 && to <= cards->reccount()) cards->go(to);
  else cards->goTop();
  if (auto* list = member<sklpvgrdruh>("kbdruh")) list->Grddruhy.Refresh();
}

// Binds the stock column to the chosen warehouse: code "01" gives the source druh_skl.stav01 and
// the caption "Stav 01".
void sklprvyd::grdruhzmensklad() {
  auto* grid = member<ui::Grid>("grddruhy");
  auto* col = grid ? grid->member<ui::Column>("colstav") : nullptr;
  if (!col) return;
  const std::string wh = Vskladu.Value.isText() ? xb::alltrim(Vskladu.Value.str()) : std::string();
  col->ControlSource = "druh_skl.stav" + xb::lower(wh);
  col->header().Caption = "Stav " + wh;
  grid->notify("columns");
}

void sklprvyd::grdruhzmenceny() {
  auto* grid = member<ui::Grid>("grddruhy");
  auto* col = grid ? grid->member<ui::Column>("colp_ci") : nullptr;
  if (!col) return;
  const bool vat = npr_c == 2;
  col->header().Caption = vat ? "Cena s DPH" : "Cena bez DPH";
  const int level = int(Skl->ncenuroven);
  static const char* const plain[] = {"p_ci", "p_cii", "p_ciii"};
  static const char* const withVat[] = {"p_cdi", "p_cdii", "p_cdiii"};
  // Level 2 with VAT prices gives druh_skl.p_cdii. A level outside 1 to 3 has no entry in the
  // tables and leaves the source as it was.
  if (level >= 1 && level <= 3) col->ControlSource = std::string("druh_skl.") + (vat ? withVat : plain)[level - 1];
  grid->notify("columns");
}

void describeLoading(xb::ClassBuilder<sklprvyd>& b) {
  // Wraps a method without arguments or result; the script side gets true in every case. The inner
  // lambda copies fn, as it outlives this call.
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
  // Missing arguments and those of a wrong type do not fail here: text becomes empty and a flag
  // becomes false.
  auto text = [](const std::vector<Value>& a, size_t i) { return a.size() > i && a[i].isText() ? a[i].str() : std::string(); };
  auto flag = [](const std::vector<Value>& a, size_t i) {
    return a.size() > i && a[i].kind() == xb::Kind::Logical && a[i].asBool();
  };
  b.method("natiahniobj", [=](sklprvyd& f, std::vector<Value>& a) {
    // A call without arguments goes to the C++ defaults, which need not equal the empty text and
    // false values that the helpers would supply.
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
    // A call without a value changes nothing and still answers true.
    if (!a.empty()) f.cfullskup_assign(text(a, 0));
    return Value::logical(true);
  });
  b.method("lfullstav_assign", [=](sklprvyd& f, std::vector<Value>& a) {
    if (!a.empty()) f.lfullstav_assign(flag(a, 0));
    return Value::logical(true);
  });
  b.method("lkbdr_assign", [=](sklprvyd& f, std::vector<Value>& a) {
    if (!a.empty()) f.lkbdr_assign(flag(a, 0));
    return Value::logical(true);
  });
  b.method("lkbsk_assign", [=](sklprvyd& f, std::vector<Value>& a) {
    if (!a.empty()) f.lkbsk_assign(flag(a, 0));
    return Value::logical(true);
  });
  b.method("aktivujdruh", [](sklprvyd& f, std::vector<Value>&) { return Value::logical(f.aktivujdruh()); });
  none("grdruhzmensklad", &sklprvyd::grdruhzmensklad);
  none("grdruhzmenceny", &sklprvyd::grdruhzmenceny);
  none("rozlozvyber", &sklprvyd::rozlozvyber);
  b.prop("nzazdruh", &sklprvyd::nzazdruh);
}

}  // namespace trav
