/*
 * Lets the user type or choose a key from a code list, shows what the key stands for, and can
 * write the result as a condition row for a browser. The key box, a refresh and the choose form
 * all lead into one lookup, which positions the code list, fills the description and extra values,
 * and leaves its outcome in retval. Forms are opened by name through an opener kept in the
 * runtime, so a picker depends only on a name and arguments. The condition writer works from the
 * key box, the check box and the field names, not from the lookup's outcome. A small caption panel
 * and the registration of both classes complete the code.
 */
#include "ui/model/vybhodfilter.h"

#include <algorithm>
#include <cstdlib>

#include "frame/opendbf.h"
#include "ui/model/filter.h"
#include "ui/model/form.h"
#include "ui/model/props.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/expr/expr.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"

namespace ui {

using xb::Value;

namespace {

// Kept as a runtime extension, so the opener belongs to the runtime and is shared by all pickers
// in it. The slot owns it; formOpener hands out a plain pointer that lasts only as long as some
// owner keeps the opener.
struct OpenerSlot {
  std::shared_ptr<FormOpener> opener;
};

// Field types whose keys are compared as numbers; keys of other types are compared as trimmed
// text.
bool numericType(char t) { return t == 'N' || t == 'F' || t == 'I' || t == 'B' || t == 'Y'; }

// The code list's field type of `field` ('C' when it has none).
char fieldType(xb::Cursor& c, const std::string& field) {
  for (const auto& f : c.fields())
    if (xb::upper(f.name) == xb::upper(field)) return f.type;
  return 'C';
}

// A blank tag name counts as absent, which sends the lookup to the row-by-row search.
bool hasTag(xb::Cursor& c, const std::string& tag) {
  if (xb::alltrim(tag).empty()) return false;
  auto names = c.orderNames();
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return xb::upper(n) == xb::upper(xb::alltrim(tag)); });
}

// No cursor is named here, so callers must have the right table selected and positioned before the
// text is evaluated.
Value evalText(const std::string& text) {
  xb::DataScope scope;
  return xb::expr::evaluate(text, scope);
}

}  // namespace

void setFormOpener(std::shared_ptr<FormOpener> opener) { xb::rt().ext<OpenerSlot>().opener = std::move(opener); }
FormOpener* formOpener() { return xb::rt().ext<OpenerSlot>().opener.get(); }
Value openNamedForm(const std::string& name, const std::vector<Value>& args) {
  FormOpener* o = formOpener();
  return o ? o->open(name, args) : Value::logical(false);
}

vybhodfilter::vybhodfilter()
    : txtprij(add<txttextbox>("txtprij")),
      txtpopis(add<txttextbox>("txtpopis")),
      Lblpopis(add<lbllabel>("Lblpopis")),
      Chkciaktivny(add<chkcheckbox>("Chkciaktivny")),
      cmdvyber_(add<cmdvyber>("cmdvyber")),
      cmddetail(add<cmdcommandbutton>("cmddetail")) {
  Width = 340, Height = 25;
  BackColor = rgb(240, 240, 240);
  Lblpopis.Left = 0, Lblpopis.Top = 4, Lblpopis.Width = 92;
  Lblpopis.BackColor = BackColor;
  txtprij.Left = 94, txtprij.Top = 1, txtprij.Width = 78;
  cmdvyber_.Left = 174, cmdvyber_.Top = 0, cmdvyber_.Height = 24;
  txtpopis.Left = 200, txtpopis.Top = 1, txtpopis.Width = 110;
  txtpopis.ReadOnly = true;
  txtpopis.TabStop = false;
  txtpopis.BackColor = rgb(240, 240, 240);
  cmddetail.Left = 312, cmddetail.Top = 0, cmddetail.Width = 24, cmddetail.Height = 24;
  cmddetail.Caption = "i";
  cmddetail.Enabled = false;
  cmddetail.TabStop = false;
  Chkciaktivny.Visible = false;
  Chkciaktivny.Caption = "";
  // Leaving the box is refused only when lvalidkluc is set, the lookup failed and a key is typed.
  // The empty key needs its own test because validhodn returns early for it and leaves retval from
  // an earlier lookup.
  txtprij.onValid = [this](Control&) {
    validhodn(false);
    return !lvalidkluc || retval || typedKey().empty();
  };
  cmdvyber_.onClick = [this](Control&) { vyber(); };
  cmddetail.onClick = [this](Control&) { detail(); };
}

bool vybhodfilter::Init() {
  if (!Container::Init()) return false;
  // The host's table name replaces the default only when it is not blank.
  if (Form* f = form(); f && f->hasProperty("cdabafilter", 'C')) {
    const std::string host = xb::alltrim(f->get("cdabafilter").str());
    if (!host.empty()) cdabafilter = host;
  }
  // Placed by a condition window: the current catalogue row names it.
  if (xb::alltrim(cident).empty())
    if (xb::Cursor* cat = xb::session().cursor("podmienky"); cat && !cat->eof() && cat->fieldIndex("kod") >= 0) {
      // The code is lowered here and again in vytvorvyraz, where rows are matched in lower case.
      cident = xb::lower(xb::alltrim(cat->get("kod").str()));
      if (cat->fieldIndex("pole") >= 0) cpodmpole = xb::alltrim(cat->get("pole").str());
      if (cat->fieldIndex("nazov") >= 0) cpodmslk = xb::alltrim(cat->get("nazov").str());
    }
  // Runs last, so a derived picker lays itself out with the condition names already known.
  graphicchange();
  return true;
}

// Finds the row for cident first, then decides whether the condition is in force, and only then
// writes. Without the condition table or a code nothing is touched.
bool vybhodfilter::vytvorvyraz() {
  FormSession in(form());
  xb::Cursor* wt = xb::session().cursor(xb::alltrim(cdabafilter));
  const std::string kod = xb::lower(xb::alltrim(cident));
  if (!wt || kod.empty()) return false;
  xb::SelectGuard keep;
  bool found = false;
  // Goes by record number, so deleted rows must be skipped explicitly. The loop ends with the
  // cursor on the match, and the writes below rely on that position.
  for (uint32_t r = 1; r <= wt->reccount() && !found; ++r) {
    wt->go(r);
    found = !wt->deleted() && wt->fieldIndex("kod") >= 0 && xb::lower(xb::alltrim(wt->get("kod").str())) == kod;
  }
  const std::string key = typedKey();
  // A hidden check box counts as ticked: the base hides it, so there a typed key and a field name
  // are enough.
  const bool ticked = !Chkciaktivny.Visible || Chkciaktivny.checked();
  const bool on = ticked && !xb::alltrim(key).empty() && !xb::alltrim(cpodmpole).empty();
  // Columns the condition table lacks are passed over, so tables with fewer fields can still be
  // written.
  auto put = [&](const char* f, const Value& v) {
    if (wt->fieldIndex(f) >= 0) wt->replace(f, v);
  };
  if (!on) {
    if (found) put("pouzit", Value::logical(false));
    return false;
  }
  // The new row becomes the current one, so the same writes serve both a found and an added row.
  if (!found) wt->appendBlank();
  const std::string fox = xb::alltrim(cpodmpole) + "=" + textLiteral(key);
  cvyrazfox = fox;
  const std::string popis = txtpopis.Value.isText() ? xb::alltrim(txtpopis.Value.str()) : std::string();
  put("pouzit", Value::logical(true));
  put("pole", Value::character(xb::alltrim(cpodmpole)));
  put("objekt", Value::character(Name));
  put("kod", Value::character(kod));
  put("hodnota", Value::character(key));
  put("operator", Value::character("="));
  put("nazovpola", Value::character(cpodmslk));
  // With caption "Partner", key "12" and description "Alfa" this gives "Partner 12 Alfa"; without
  // a description it ends after the key.
  put("podm_slk", Value::character(xb::alltrim(cpodmslk + " " + key + (popis.empty() ? "" : " " + popis))));
  put("podm_fox", Value::character(fox));
  return true;
}

// Cuts after the last dot: "cis.kod" gives "kod", and a name without a dot stays whole.
std::string vybhodfilter::keyField() const {
  std::string k = xb::alltrim(ckluc);
  if (size_t dot = k.rfind('.'); dot != std::string::npos) k = k.substr(dot + 1);
  return k;
}

// The box may hold a value that is not text, so it is turned into text before trimming.
std::string vybhodfilter::typedKey() const {
  std::string raw = xb::transform(txtprij.Value);
  return lzachmedzery ? raw : xb::alltrim(raw);
}

bool vybhodfilter::otvorcis(const std::string&) { return trav::opendbf(Value::character(xb::alltrim(cdaba))); }

// Runs in three stages: prepare the code list, search it, then act on the outcome. A match fills
// the description and values; a miss is silent on a refresh, opens the choose form when lautvyber
// is set, or shows a message. Blank keys and pickers without a key column or code list leave
// before retval is touched.
void vybhodfilter::validhodn(bool neukazuj) {
  const std::string raw = xb::transform(txtprij.Value);
  // Comes before the early returns, so an emptied key never keeps the old description, even in a
  // picker with no code list.
  if (xb::alltrim(raw).empty()) txtpopis.setValue(Value::character(""));
  if (xb::alltrim(ckluc).empty() || xb::alltrim(cdaba).empty()) return;
  const std::string key = typedKey();
  if (xb::alltrim(key).empty()) return;

  xb::SelectGuard keepSelection;
  if (!otvorcis(key)) return;
  xb::Cursor* cp = xb::session().cursor(xb::alltrim(cdaba));
  if (!cp) return;
  xb::Cursor& c = *cp;
  lcivybrane = retval = false;
  const std::string field = keyField();
  const bool numeric = numericType(fieldType(c, field));
  // The seek value must have the column's type: "12" becomes the number 12 for a numeric field and
  // stays text for a character one.
  const Value keyValue = numeric ? Value::number(std::atof(key.c_str())) : Value::character(key);

  // The code list keeps its own filter and order whatever happens below.
  const std::string oldFilter = c.filter();
  const std::string oldOrder = c.order();
  c.setFilter(xb::alltrim(cpfilter));
  // Puts the old filter back when the function is left, by return or by exception, and then goes
  // back to the record the search ended on. The destructor swallows errors, since one thrown while
  // another is unwinding would end the program. It refers to oldFilter, which must be declared
  // before it.
  struct Restore {
    xb::Cursor& c;
    const std::string& filter;
    ~Restore() {
      try {
        uint32_t at = c.recno();
        c.setFilter(filter);
        if (at && !c.eof()) c.go(at);
      } catch (...) {
      }
    }
  } restore{c, oldFilter};

  bool found = false;
  if (hasTag(c, cklindex)) {
    {
      // Exact comparison and no near positioning make a missing key a plain miss. The braces end
      // these settings as soon as the seek is done.
      xb::SetGuard sg;
      xb::rt().set.exact = true;
      xb::rt().set.nearSeek = false;
      c.setOrder(xb::alltrim(cklindex));
      found = c.seek(keyValue);
    }
    // Equal keys only: a longer key that merely starts with the typed one is no match.
    if (found && !numeric) found = xb::alltrim(c.get(field).str()) == xb::alltrim(key);
    // The record number is noted before the order changes, then used to return to the match under
    // the old order.
    const uint32_t at = found ? c.recno() : 0;
    c.setOrder(oldOrder);
    if (found) c.go(at);
  } else {
    // Without a usable tag the rows are read one by one under cpfilter, and the first equal key
    // ends the search.
    c.goTop();
    for (; !c.eof(); c.skip(1)) {
      const Value v = c.get(field);
      if (numeric ? v.toDouble() == keyValue.toDouble() : xb::alltrim(v.str()) == xb::alltrim(key)) {
        found = true;
        break;
      }
    }
  }

  if (found) {
    // A description box bound to its own source is left alone.
    if (!xb::alltrim(cpomhodnota).empty() && xb::alltrim(txtpopis.ControlSource).empty())
      txtpopis.setValue(evalText(cpomhodnota));
    std::string* exprs[] = {&cpomhod2, &cpomhod3, &cpomhod4, &cpomhod5};
    Value* values[] = {&cpomhod2_value, &cpomhod3_value, &cpomhod4_value, &cpomhod5_value};
    for (int i = 0; i < 4; ++i)
      if (!xb::alltrim(*exprs[i]).empty()) *values[i] = evalText(*exprs[i]);
    // Set before the hook, so an override of validhod_dopln sees the finished outcome and may
    // change it.
    retval = lcivybrane = true;
    cmddetail.Enabled = true;
    validhod_dopln();
    return;
  }
  // A refresh stops here, before anything is cleared or opened. It also keeps vyber from calling
  // itself again: vyber looks its key up with true and so cannot reach the automatic choice below.
  if (neukazuj) return;
  for (Value* v : {&cpomhod2_value, &cpomhod3_value, &cpomhod4_value, &cpomhod5_value}) *v = Value();
  txtpopis.setValue(Value::character(""));
  if (lautvyber) {
    // Places the code list near the typed key before the choose form opens.
    if (linkrement && !xb::alltrim(cklindex).empty() && hasTag(c, cklindex)) {
      c.setOrder(xb::alltrim(cklindex));
      bool near;
      {
        xb::SetGuard sg;
        // With exact off a key matches by its beginning, so a typed "12" can land on "125".
        xb::rt().set.exact = false;
        xb::rt().set.nearSeek = false;
        near = c.seek(keyValue);
      }
      if (!near) c.goTop();
    } else if (linkrement && !xb::alltrim(cklindex).empty()) {
      // A shared code list without its tag gets no index made on it: the
      // least key that begins with the typed one, as the seek would find.
      uint32_t at = 0;
      std::string best;
      const std::string typed = xb::alltrim(key);
      for (c.goTop(); !c.eof(); c.skip(1)) {
        const Value v = c.get(field);
        const std::string k = numeric ? std::string() : xb::rtrim(v.str());
        const bool starts = numeric ? v.toDouble() == keyValue.toDouble() : k.rfind(typed, 0) == 0;
        // For a typed "12" and the keys "130", "125" and "121", record "121" wins. Numeric keys
        // leave k empty, so the first equal row is kept.
        if (starts && (at == 0 || k < best)) at = c.recno(), best = k;
      }
      c.goTop();
      if (at) c.go(at);
    } else {
      c.goTop();
    }
    // The form opens while cpfilter is still on the code list; the old filter returns only when
    // this function ends.
    vyber();
    retval = true;
    cmddetail.Enabled = true;
    return;
  }
  std::string name = xb::lower(field);
  // The cast matters because toupper is undefined for negative char values.
  if (!name.empty()) name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
  xb::waitWindow(name + " '" + key + "' sa v číselníku nenachádza...", {.nowait = true});
  retval = false;
  cmddetail.Enabled = false;
}

// The form may hand back the key as text, or a logical true meaning that the key is read from the
// code list through cprevhodnota. Any other result, or a blank key, leaves the box as it was.
void vybhodfilter::vyber() {
  if (xb::alltrim(cvybrform).empty()) return;
  Value got = openNamedForm(xb::alltrim(cvybrform),
                            {Value::character(xb::alltrim(cdaba)), Value::character(ctextvyberu), Value::character(typedKey())});
  std::string key;
  if (got.isText()) {
    key = got.str();
  } else if (got.kind() == xb::Kind::Logical && got.asBool() && !xb::alltrim(cprevhodnota).empty()) {
    xb::SelectGuard keep;
    if (xb::session().used(xb::alltrim(cdaba))) {
      // cprevhodnota is evaluated on the selected table, so the code list is selected first; the
      // guard gives the former selection back.
      xb::session().select(xb::alltrim(cdaba));
      key = xb::transform(evalText(cprevhodnota));
    }
  }
  if (xb::alltrim(key).empty()) return;
  txtprij.setValue(Value::character(lzachmedzery ? key : xb::alltrim(key)));
  validhodn(true);
}

// Differs from vyber by the fourth argument, and the result is ignored, so the key box does not
// change.
void vybhodfilter::detail() {
  if (xb::alltrim(cvybrform).empty()) return;
  openNamedForm(xb::alltrim(cvybrform),
                {Value::character(xb::alltrim(cdaba)), Value::character(ctextvyberu), Value::character(typedKey()),
                 Value::logical(lotvorreadonly)});
}

void vybhodfilter::Refresh() {
  Container::Refresh();
  validhodn(true);
}

shapeinfo::shapeinfo() : shpramcek(add<Shape>("shpramcek")), lblinfo(add<Label>("lblinfo")) {
  Width = 260, Height = 40;
  Visible = false;
  shpramcek.Width = 260, shpramcek.Height = 40;
  shpramcek.FillStyle = 0;
  shpramcek.FillColor = rgb(255, 255, 225);
  lblinfo.Left = 8, lblinfo.Top = 12, lblinfo.Width = 244;
  lblinfo.Alignment = 2;
  lblinfo.BackColor = rgb(255, 255, 225);
}

// Comparing first avoids a needless repaint when the label already shows the text.
void shapeinfo::assignedInCode(const std::string& property) {
  // The panel's caption is its label's text; the label repaints with it.
  if (property == "Caption" && lblinfo.Caption != Caption) {
    lblinfo.Caption = Caption;
    lblinfo.notify("Caption");
  }
}

void shapeinfo::ukaz(const std::string& caption, int top, int left) {
  Caption = caption;
  Top = top;
  Left = left;
  Visible = true;
  lblinfo.Caption = caption;
  // The fields were set directly, so each change is announced by hand, the label's caption
  // separately.
  for (const char* p : {"Caption", "Top", "Left", "Visible"}) notify(p);
  lblinfo.notify("Caption");
}

// A caption set before the start reaches the label here.
bool shapeinfo::Init() {
  lblinfo.Caption = Caption;
  return Container::Init();
}

XB_DEFINE_CLASS(vybhodfilter, Container, b) {
  b.prop("cdaba", &vybhodfilter::cdaba);
  b.prop("ckluc", &vybhodfilter::ckluc);
  b.prop("cklindex", &vybhodfilter::cklindex);
  b.prop("cpomhodnota", &vybhodfilter::cpomhodnota);
  b.prop("cprevhodnota", &vybhodfilter::cprevhodnota);
  b.prop("cvybrform", &vybhodfilter::cvybrform);
  b.prop("ctextvyberu", &vybhodfilter::ctextvyberu);
  b.prop("cparamdrag", &vybhodfilter::cparamdrag);
  b.prop("cpfilter", &vybhodfilter::cpfilter);
  b.prop("cpomhod2", &vybhodfilter::cpomhod2);
  b.prop("cpomhod3", &vybhodfilter::cpomhod3);
  b.prop("cpomhod4", &vybhodfilter::cpomhod4);
  b.prop("cpomhod5", &vybhodfilter::cpomhod5);
  b.prop("cpomhod2_value", &vybhodfilter::cpomhod2_value);
  b.prop("cpomhod3_value", &vybhodfilter::cpomhod3_value);
  b.prop("cpomhod4_value", &vybhodfilter::cpomhod4_value);
  b.prop("cpomhod5_value", &vybhodfilter::cpomhod5_value);
  b.prop("lvalidkluc", &vybhodfilter::lvalidkluc);
  b.prop("lautvyber", &vybhodfilter::lautvyber);
  b.prop("linkrement", &vybhodfilter::linkrement);
  b.prop("lzachmedzery", &vybhodfilter::lzachmedzery);
  b.prop("lcicheck", &vybhodfilter::lcicheck);
  b.prop("lposlistring", &vybhodfilter::lposlistring);
  b.prop("lotvorreadonly", &vybhodfilter::lotvorreadonly);
  b.prop("retval", &vybhodfilter::retval);
  b.prop("lcivybrane", &vybhodfilter::lcivybrane);
  b.prop("cdabafilter", &vybhodfilter::cdabafilter);
  b.prop("cident", &vybhodfilter::cident);
  b.prop("cpodmpole", &vybhodfilter::cpodmpole);
  b.prop("cpodmslk", &vybhodfilter::cpodmslk);
  b.prop("cvyrazfox", &vybhodfilter::cvyrazfox);
  b.method("vytvorvyraz", [](vybhodfilter& p, std::vector<Value>&) { return Value::logical(p.vytvorvyraz()); });
  b.method("graphicchange", [](vybhodfilter& p, std::vector<Value>&) {
    p.graphicchange();
    return Value::logical(true);
  });
  b.method("validhodn", [](vybhodfilter& p, std::vector<Value>& a) {
    // A missing or non-logical argument counts as false, the full lookup. The caller gets retval,
    // since the method itself returns nothing.
    p.validhodn(!a.empty() && a[0].kind() == xb::Kind::Logical && a[0].asBool());
    return Value::logical(p.retval);
  });
}
XB_DEFINE_CLASS(shapeinfo, Container, b) {
  b.method("ukaz", [](shapeinfo& s, std::vector<Value>& a) {
    // Missing or non-numeric positions become 0; top comes before left.
    auto num = [&](size_t i) { return a.size() > i && a[i].isNumeric() ? int(a[i].toDouble()) : 0; };
    s.ukaz(a.empty() || !a[0].isText() ? std::string() : a[0].str(), num(1), num(2));
    return Value::logical(true);
  });
}

void registerVybhodfilter() {
  // Makes repeated calls harmless; one name is tested because both classes are registered
  // together.
  if (xb::classRegistered("vybhodfilter")) return;
  xb::registerClass<vybhodfilter>("vybhodfilter");
  xb::registerClass<shapeinfo>("shapeinfo");
}

}  // namespace ui
