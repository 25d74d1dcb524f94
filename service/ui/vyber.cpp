/*
 * Configures the code-list pickers and builds the condition containers. The pickers mostly just
 * name their table, key, index and form for the vybhodfilter lookup; vyb_typ also restricts it and
 * can ask the server. A vyb_podm keeps one row of the cursor named by cdabafilter in step with its
 * checkbox and combo: Init takes over a row already there, and afterwards each interactive change
 * or loss of focus goes through vytvorvyraz, which finds the row again by cident. The derived
 * containers supply a field name, a label and naplnlist, which cbo_podm calls back through its
 * owner.
 */
#include "service/ui/vyber.h"

#include <algorithm>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/text/strings.h"
#include "xbase/value/value.h"

namespace trav {

using xb::Value;

namespace {

std::string text(const xb::Cursor& c, const char* field) {
  return c.hasField(field) ? xb::alltrim(c.get(field).str()) : std::string();
}

}  // namespace

vyb_kateg::vyb_kateg() {
  cdaba = "v_kateg";
  ckluc = "v_kateg.skupina";
  cklindex = "skupina";
  cpomhodnota = "v_kateg.text";
  cprevhodnota = "v_kateg.skupina";
  cvybrform = "v_kateg";
  cparamdrag = "txtskup";
  lvalidkluc = true;
  Lblpopis.Caption = "Skupina";
}

vyb_mmodel::vyb_mmodel() {
  cdaba = "mrt_phil";
  ckluc = "model_numb";
  cklindex = "model_numb";
  cprevhodnota = "mrt_phil.model_numb";
  cvybrform = "v_masterhl";
  ctextvyberu = "Výber modelu";
  cparamdrag = "txttyp";
  lvalidkluc = true;
  lautvyber = true;
  lcicheck = false;
  lposlistring = true;
  lotvorreadonly = true;
  txtprij.MaxLength = 20;
  // No cpomhodnota is set, so there is no description to show.
  txtpopis.Visible = false;
}

vyb_vozidla::vyb_vozidla() {
  cdaba = "s_vozidlo";
  ckluc = "vyr_cislo";
  cklindex = "vyr_cislo";
  cpomhodnota = "s_vozidlo.typ";
  cprevhodnota = "s_vozidlo.vyr_cislo";
  cvybrform = "v_auta";
  ctextvyberu = "Výber vozidla";
  cparamdrag = "txtvyr_cislo";
  lvalidkluc = true;
  lautvyber = true;
  linkrement = true;
}

vyb_spz::vyb_spz() {
  cdaba = "s_vozidlo";
  ckluc = "spz";
  cklindex = "spz";
  cpomhodnota = "s_vozidlo.spz";
  cprevhodnota = "s_vozidlo.spz";
  cvybrform = "v_autaspz";
  ctextvyberu = "Výber vozidla";
  cparamdrag = "txtspz";
  lvalidkluc = true;
  txtprij.Format = "!";
}

vyb_typ::vyb_typ() {
  cdaba = "v_typy";
  ckluc = "v_typy.typ";
  cklindex = "typ";
  cpomhodnota = "v_typy.druh";
  cprevhodnota = "v_typy.typ";
  cvybrform = "v_typhl";
  cparamdrag = "txttyp";
  lvalidkluc = true;
  linkrement = true;
  lzachmedzery = true;
  Lblpopis.Caption = "Typ zariadenia";
  txtprij.Format = "!";
  txtprij.MaxLength = 0;
}

void vyb_typ::validhodn(bool neukazuj) {
  const std::string co = xb::upper(xb::alltrim(cozobraz));
  // Set before every lookup, so a cozobraz changed in between takes effect. Case and outer blanks
  // do not matter: " f " gives lfiserp, N gives !lfiserp, anything else no restriction.
  cpfilter = co == "F" ? "lfiserp" : co == "N" ? "!lfiserp" : "";
  vybhodfilter::validhodn(neukazuj);
}

bool vyb_typ::otvorcis(const std::string& key) {
  auto app = oapp();
  if (!app || !app->lsql) return vybhodfilter::otvorcis(key);
  const std::string table = xb::alltrim(cdaba);
  // Only the table and column names go into the statement; the key is bound to ?ckey, so O'K needs
  // no quoting. The query fetches by key alone and leaves cpfilter to the lookup that follows.
  return sqldotaz(table, "SELECT * FROM " + table + " WHERE " + keyField() + " = ?ckey", Value::character(key));
}

void cbo_podm::naplnlist() {
  if (owner) owner->naplnlist();
}

vyb_podm::vyb_podm(std::string pole, std::string nazov)
    : Chkciaktivny(add<ui::chkcheckbox>("Chkciaktivny")),
      Cbosklad(add<cbo_podm>("Cbosklad")),
      pole_(std::move(pole)),
      nazov_(std::move(nazov)) {
  Width = 300, Height = 26;
  BackColor = ui::rgb(240, 240, 240);
  Chkciaktivny.Caption = nazov_;
  Chkciaktivny.Left = 0, Chkciaktivny.Top = 4, Chkciaktivny.Width = 95;
  Chkciaktivny.BackColor = BackColor;
  // The owner pointer and the handlers below all refer to this object by address, so it has to
  // stay in place as long as its children can call back.
  Cbosklad.owner = this;
  Cbosklad.Left = 100, Cbosklad.Top = 1, Cbosklad.Width = 190;
  Cbosklad.ColumnCount = 2;
  Cbosklad.BoundColumn = 2;
  Cbosklad.Enabled = false;
  Chkciaktivny.onInteractiveChange = [this](Control&) {
    Cbosklad.Enabled = Chkciaktivny.checked();
    vytvorvyraz();
  };
  Cbosklad.onInteractiveChange = [this](Control&) { vytvorvyraz(); };
  Chkciaktivny.onLostFocus = [this](Control&) { vytvorvyraz(); };
  Cbosklad.onLostFocus = [this](Control&) { vytvorvyraz(); };
}

bool vyb_podm::Init(int ntop, const std::string& cname) {
  // Has to be set before Init() runs, which reads the catalogue row and the stored condition only
  // with this flag.
  lcizapispompod = true;
  Top = ntop;
  Left = 12;
  Name = cname;
  return Init();
}

bool vyb_podm::Init() {
  if (!Container::Init()) return false;
  if (auto* h = hostOf(*this, host)) {
    if (auto f = h->cdabafilter()) cdabafilter = *f;
  }
  if (lcizapispompod) {
    xb::DataSession& s = xb::session();
    // The caller must have podmienky standing on the row of this condition; with the cursor
    // missing or at its end, cident stays as it was.
    if (xb::Cursor* p = s.cursor("podmienky"); p && !p->eof()) {
      cident = xb::lower(text(*p, "kod"));
      cpodmpole = text(*p, "pole");
      cpodmslk = text(*p, "nazov");
    }
    if (xb::Cursor* c = s.cursor(xb::alltrim(cdabafilter))) {
      const uint32_t at = c->recno();
      for (c->goTop(); !c->eof(); c->skip(1)) {
        if (!c->deleted() && xb::lower(text(*c, "kod")) == cident && c->get("pouzit").asBool()) {
          Chkciaktivny.setValue(Value::number(1));
          Cbosklad.selectValue(Value::character(text(*c, "hodnota")));
          break;
        }
      }
      // On a match the cursor stays on the row found. After a fruitless scan it returns to where
      // it was, unless that was already past the last row.
      if (c->eof() && at >= 1 && at <= c->reccount()) c->go(at);
    }
  }
  Cbosklad.Enabled = Chkciaktivny.checked();
  return true;
}

void vyb_podm::LostFocus() {
  vytvorvyraz();
  Container::LostFocus();
}

std::string vyb_podm::podm_fox(const std::string& code) const {
  // A code holding the usual delimiter is written with another one, so the
  // condition still names that code alone.
  if (code.find('\'') == std::string::npos) return pole_ + "='" + code + "'";
  if (code.find('"') == std::string::npos) return pole_ + "=\"" + code + "\"";
  if (code.find(']') == std::string::npos) return pole_ + "=[" + code + "]";
  // All three delimiters occur. Each apostrophe closes the literal, adds CHR(39) and opens it
  // again: A'"] becomes ='A'+CHR(39)+'"]'.
  std::string out = pole_ + "='";
  for (char ch : code) out += ch == '\'' ? std::string("'+CHR(39)+'") : std::string(1, ch);
  return out + "'";
}

void vyb_podm::vytvorvyraz() {
  xb::Cursor* c = xb::session().cursor(xb::alltrim(cdabafilter));
  if (!c) return;
  const Value v = Cbosklad.Value;
  const std::string code = v.isText() ? xb::alltrim(v.str()) : std::string();
  const bool use = Chkciaktivny.checked() && !code.empty();
  bool found = false;
  for (c->goTop(); !c->eof(); c->skip(1))
    if (!c->deleted() && text(*c, "kod") == xb::alltrim(cident)) {
      found = true;
      break;
    }
  // Four cases: no row and not used does nothing, no row but used appends, a row no longer used is
  // deleted, and a row in use is overwritten below. That keeps repeated calls for one cident to a
  // single live row.
  if (!found) {
    if (!use) return;
    c->appendBlank();
  } else if (!use) {
    c->deleteCurrent();
    return;
  }
  c->replace({{"pouzit", Value::logical(true)},
              {"pole", Value::character(pole_)},
              {"objekt", Value::character(Name)},
              {"kod", Value::character(cident)},
              {"hodnota", Value::character(code)},
              {"operator", Value::character("=")},
              {"nazovpola", Value::character(nazov_)},
              {"podm_fox", Value::character(podm_fox(code))},
              {"podm_slk", Value::character(nazov_ + "  " + code)}});
}

namespace {

// Rows of a code list, the shown text (code, a blank, the name) and the code,
// in the order `sortBy` gives (stored order when empty).
void fillFrom(cbo_podm& cbo, const char* table, const char* codeField, const char* nameField, const char* sortBy) {
  xb::SelectGuard keep;
  // A table opened just for this is closed again, and one already open gets its position back
  // unless it stood past the last row.
  const bool wasOpen = xb::session().used(table);
  if (!opendbf(Value::character(table))) return;
  xb::Cursor& c = xb::session().need(table);
  struct Item {
    Value order;
    std::string code, name;
  };
  // The rows are copied out first, because the table may be closed before the list is built.
  std::vector<Item> items;
  const uint32_t at = c.recno();
  for (c.goTop(); !c.eof(); c.skip(1))
    items.push_back({sortBy && c.hasField(sortBy) ? c.get(sortBy) : Value::number(0), text(c, codeField), text(c, nameField)});
  // The stable sort keeps stored order among equal keys. With poradie 3, 1, 2 for G9, G1, G5 the
  // list reads G1, G5, G9. If the field is missing, every key is 0 and stored order remains.
  if (sortBy)
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
      return a.order.isText() ? a.order.str() < b.order.str() : a.order.toDouble() < b.order.toDouble();
    });
  if (wasOpen && at >= 1 && at <= c.reccount()) c.go(at);
  if (!wasOpen) xb::session().closeAlias(table);
  cbo.Clear();
  for (size_t i = 0; i < items.size(); ++i) {
    cbo.AddItem(items[i].code + " " + items[i].name);
    // Column 2 holds the bare code and is the bound one, so Value gives 07 while the row shows 07
    // Novák. List rows count from 1, hence i + 1.
    cbo.AddListItem(items[i].code, int(i + 1), 2);
  }
  // Preselecting the first row gives a tick a code to write at once; an empty list leaves nothing
  // selected.
  if (cbo.ListCount() > 0) cbo.setListIndex(1);
}

}  // namespace

vyb_technik::vyb_technik() : vyb_podm("ID_TECHPR", "Pr. technik") {}
void vyb_technik::naplnlist() { fillFrom(Cbosklad, "v_technik", "id_technik", "technik", nullptr); }

vyb_garant::vyb_garant() : vyb_podm("ID_GARANT", "Garant") {
  Cbosklad.StatusBarText = "Vyberte garanta";
  Cbosklad.ToolTipText = "Vyberte garanta";
}
void vyb_garant::naplnlist() { fillFrom(Cbosklad, "v_garant", "id_garant", "oznacenie", "poradie"); }

cbodruhpol::cbodruhpol() {
  ColumnCount = 2;
  BoundColumn = 2;
  Width = 110;
}

void cbodruhpol::naplnlist() {
  static const char* const kinds[][2] = {{"Materiál", "M"},   {"Práca", "X"},    {"Prepravné", "P"},
                                         {"Pr. paušál", "S"}, {"Rýchlosť", "R"}, {"DIRA", "I"}};
  // Cleared first so that a repeated fill does not double the rows.
  Clear();
  int row = 0;
  for (const auto& k : kinds) {
    AddItem(k[0]);
    AddListItem(k[1], ++row, 2);
  }
}

XB_DEFINE_CLASS(vyb_kateg, ui::vybhodfilter, b) {}
XB_DEFINE_CLASS(vyb_mmodel, ui::vybhodfilter, b) {}
XB_DEFINE_CLASS(vyb_vozidla, ui::vybhodfilter, b) {}
XB_DEFINE_CLASS(vyb_spz, ui::vybhodfilter, b) {}
XB_DEFINE_CLASS(vyb_typ, ui::vybhodfilter, b) { b.prop("cozobraz", &vyb_typ::cozobraz); }
XB_DEFINE_CLASS(cbo_podm, ui::cbocombobox, b) { b.prop("StatusBarText", &cbo_podm::StatusBarText); }
XB_DEFINE_CLASS(vyb_podm, ui::Container, b) {
  b.prop("cdabafilter", &vyb_podm::cdabafilter);
  b.prop("cident", &vyb_podm::cident);
  b.prop("cpodmpole", &vyb_podm::cpodmpole);
  b.prop("cpodmslk", &vyb_podm::cpodmslk);
  b.prop("lcizapispompod", &vyb_podm::lcizapispompod);
  // The result is true whether or not a row was written.
  b.method("vytvorvyraz", [](vyb_podm& p, std::vector<Value>&) {
    p.vytvorvyraz();
    return Value::logical(true);
  });
}
XB_DEFINE_CLASS(vyb_technik, vyb_podm, b) {}
XB_DEFINE_CLASS(vyb_garant, vyb_podm, b) {}
XB_DEFINE_CLASS(cbodruhpol, ui::cbocombobox, b) {}

}  // namespace trav
