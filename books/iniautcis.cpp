/*
 * Edits the format of a number series by keeping the state of eight controls and exposing them,
 * with the methods, to the object system. Init picks one of two storage modes, fills the controls
 * and ends in chkcizap_valid, which derives the enabled flags, the zero limit and the preview.
 * Later changes go through zmena, which stores the value and validates again. In the dabacis mode
 * values stay in the controls until Destroy writes them; in the other mode zmena writes each
 * change to the bound column. The mode flag is set in Init, so Init must run before zmena and
 * Destroy.
 */
#include "books/iniautcis.h"

#include <algorithm>

#include "books/books_util.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

XB_DEFINE_CLASS(iniautcis_control, xb::Object, b) {
  b.prop("name", &iniautcis_control::name).prop("caption", &iniautcis_control::caption);
  b.prop("tooltiptext", &iniautcis_control::tooltiptext).prop("inputmask", &iniautcis_control::inputmask);
  b.prop("value", &iniautcis_control::value).prop("enabled", &iniautcis_control::enabled);
  b.prop("visible", &iniautcis_control::visible).prop("readonly", &iniautcis_control::readonly);
  b.prop("spinnerlowvalue", &iniautcis_control::spinnerlowvalue);
  b.prop("spinnerhighvalue", &iniautcis_control::spinnerhighvalue);
  b.prop("keyboardlowvalue", &iniautcis_control::keyboardlowvalue);
  b.prop("keyboardhighvalue", &iniautcis_control::keyboardhighvalue);
  b.prop("maxlength", &iniautcis_control::maxlength).prop("backstyle", &iniautcis_control::backstyle);
  b.prop("controlsource", &iniautcis_control::controlsource);
}

XB_DEFINE_CLASS(iniautcis, xb::Object, b) {
  b.prop("cmenodab", &iniautcis::cmenodab).prop("nportab", &iniautcis::nportab);
  b.prop("cmenopola", &iniautcis::cmenopola).prop("culozhodn", &iniautcis::culozhodn);
  b.prop("ctypobratu", &iniautcis::ctypobratu).prop("npocznakov", &iniautcis::npocznakov);
  b.prop("enabled", &iniautcis::enabled).prop("backstyle", &iniautcis::backstyle);
  b.prop("lnastranke", &iniautcis::lnastranke);
  // Registers a control under its name with a getter only, which wraps the shared pointer the
  // editor itself holds.
  auto control = [&b](const char* name, std::shared_ptr<iniautcis_control> iniautcis::*m) {
    b.prop(name, [m](const iniautcis& o) { return Value::object(o.*m); });
  };
  control("Chkcizap", &iniautcis::Chkcizap);
  control("Txtpred", &iniautcis::Txtpred);
  control("Txtza", &iniautcis::Txtza);
  control("Sppnul", &iniautcis::Sppnul);
  control("Lbllabel2", &iniautcis::Lbllabel2);
  control("Chkvpravo", &iniautcis::Chkvpravo);
  control("Lbllabel1", &iniautcis::Lbllabel1);
  control("Txtpriklad", &iniautcis::Txtpriklad);
  b.method("enabled_assign", [](iniautcis& o, std::vector<Value>& a) {
    // A missing or non-logical argument counts as false and disables.
    o.enabled_assign(!a.empty() && a[0].kind() == xb::Kind::Logical && a[0].asBool());
    return Value::logical(true);
  });
  // Called by name, Init receives no host, so Destroy then falls back to the active form. A first
  // argument that is not text is treated as absent.
  b.method("Init", [](iniautcis& o, std::vector<Value>& a) {
    std::optional<std::string> typ;
    if (!a.empty() && a[0].isText()) typ = a[0].str();
    o.Init(typ);
    return Value::logical(true);
  });
  b.method("Destroy", [](iniautcis& o, std::vector<Value>&) {
    o.Destroy();
    return Value::logical(true);
  });
}

namespace {

std::shared_ptr<iniautcis_control> make(const char* name) {
  auto c = std::make_shared<iniautcis_control>();
  c->name = name;
  return c;
}

// These three readers turn null or a value of another kind into false, an empty string or 0, so
// validation and saving need no kind checks of their own.
bool logical(const Value& v) { return !v.isNull() && v.kind() == xb::Kind::Logical && v.asBool(); }
std::string text(const Value& v) { return v.isText() ? v.str() : std::string(); }
double number(const Value& v) { return !v.isNull() && v.isNumeric() ? v.toDouble() : 0; }

}  // namespace

iniautcis::iniautcis() {
  Chkcizap = make("Chkcizap");
  Chkcizap->caption = "Doklad";
  Chkcizap->value = Value::logical(false);
  Txtpred = make("Txtpred");
  Txtza = make("Txtza");
  Sppnul = make("Sppnul");
  Sppnul->inputmask = "99";
  Sppnul->value = Value::number(0);
  // Provisional limit; chkcizap_valid replaces it with the room left by prefix and suffix.
  Sppnul->spinnerhighvalue = Sppnul->keyboardhighvalue = 10;
  Lbllabel2 = make("Lbllabel2");
  Lbllabel2->caption = "0";
  Chkvpravo = make("Chkvpravo");
  Chkvpravo->caption = "Ci vpravo";
  Chkvpravo->value = Value::logical(false);
  // Hidden, yet its value is still loaded, used for the preview and saved.
  Chkvpravo->visible = false;
  Lbllabel1 = make("Lbllabel1");
  Lbllabel1->caption = "...";
  Txtpriklad = make("Txtpriklad");
  Txtpriklad->readonly = true;
  Txtpriklad->maxlength = 10;
}

// Links a control to a column and loads its current value. At end of file the link is made but the
// control keeps the value it had.
void iniautcis::bind(iniautcis_control& c, const std::string& alias, const std::string& column) {
  xb::Cursor* t = xb::session().cursor(alias);
  if (!t || !t->hasField(column)) return;  // no such column: the control stays unbound
  c.controlsource = alias + "." + column;
  if (!t->eof()) c.value = t->get(column);
}

void iniautcis::Init(const std::optional<std::string>& typ, const std::shared_ptr<xb::Object>& host) {
  // Held weakly, so the editor does not prolong the form's life.
  host_ = host;
  auto app = oapp();
  const bool accounting = app && xb::alltrim(app->ctypapl) == "U";
  const std::string tip = std::string("Môžete použiť zástupné znaky :") + "\r\n" +
                          (accounting ? "'rr','rrrr' - budú nahradené nastaveným rokom spracovania"
                                      : "'rr','rrrr' - budú nahradené rokom z dátumu zaúčtovania") +
                          "\r\n" + "'mm' - budú nahradené mesiacom z dátumu zaúčtovania";
  Txtpred->tooltiptext = Txtza->tooltiptext = tip;
  if (typ) ctypobratu = *typ;
  // A given typ forces the bound mode even when culozhodn names dabacis. Without it, the name is
  // compared ignoring case and outer spaces.
  dabacis_ = !typ && xb::upper(xb::alltrim(culozhodn)) == "DABACIS";
  table_ = xb::alltrim(culozhodn);
  {
    xb::SelectGuard keep;
    try {
      auto& s = xb::session();
      // A table already in use is reused. When opening fails the name is cleared, t becomes null
      // and loading is skipped, but the validation below still runs.
      if (!s.used(table_) && !opendbf(Value::character(table_))) table_.clear();
      xb::Cursor* t = table_.empty() ? nullptr : s.cursor(table_);
      if (t) {
        s.select(table_);
        bool row = true;
        if (dabacis_) {
          const std::string alias = xb::upper(xb::alltrim(cmenodab));
          row = findTemplateRow(*t, "alias", alias);
          // The missing row is added here because Destroy updates a row it finds and never adds
          // one. This test wants the exact lowercase name, unlike the mode test above.
          if (!row && culozhodn == "dabacis" && t->hasField("alias")) {
            t->append({{t->fieldIndex("alias"), Value::character(alias)}});
            if (t->buffering() > 1) t->tableUpdate(0, true);
            row = true;
          }
        } else {
          row = !t->eof();
        }
        if (row) {
          if (dabacis_) {
            // Column names are a prefix plus a suffix: nportab 1 gives "dokpred", any other value
            // "inepred". Destroy must build them the same way, or values would return to other
            // columns.
            const std::string p = nportab == 1 ? "dok" : "ine";
            Txtpred->value = Value::character(xb::rtrim(textOf(*t, p + "pred")));
            Txtza->value = Value::character(xb::rtrim(textOf(*t, p + "za")));
            Chkcizap->value = Value::logical(flagOf(*t, p + "autcis"));
            Sppnul->value = Value::number(numberOf(*t, p + "pocnul"));
            Chkvpravo->value = Value::logical(flagOf(*t, p + "vpravo"));
          } else {
            // The bound mode knows a third column group: nportab 1 is "dok", 2 is "ine", anything
            // else "oth".
            const std::string p = nportab == 1 ? "dok" : nportab == 2 ? "ine" : "oth";
            const std::string a = t->alias();
            bind(*Txtpred, a, p + "pred");
            bind(*Txtza, a, p + "za");
            bind(*Chkcizap, a, p + "autcis");
            bind(*Sppnul, a, p + "pocnul");
            bind(*Chkvpravo, a, p + "vpravo");
          }
        }
      }
    } catch (const xb::Error& e) {
      xb::messageBox(e.text());
    }
  }
  chkcizap_valid();
  // Needs both the setting and the page flag; the text boxes and the spinner keep their backstyle.
  if (xb::setting<bool>("e_stylxp", false) && lnastranke) {
    backstyle = 0;
    for (auto* c : {Chkcizap.get(), Chkvpravo.get(), Lbllabel1.get(), Lbllabel2.get()}) c->backstyle = 0;
  }
}

void iniautcis::enabled_assign(bool v) {
  enabled = v;
  Chkcizap->enabled = v;
  // The fields take their enabled state from the tick of the check box, not from v.
  chkcizap_valid();
}

void iniautcis::chkcizap_valid() {
  const bool on = logical(Chkcizap->value);
  Txtpred->enabled = Txtza->enabled = Sppnul->enabled = on;
  const std::string pred = xb::alltrim(text(Txtpred->value)), za = xb::alltrim(text(Txtza->value));
  // Room for the number. With npocznakov 10, prefix "FA" and suffix "/24", 10 - 2 - 3 leaves 5.
  // Texts longer than the whole width give 0 rather than a negative limit.
  const int left = std::max(0, int(npocznakov) - xb::len(pred) - xb::len(za));
  Sppnul->spinnerhighvalue = Sppnul->keyboardhighvalue = left;
  int zeros = int(number(Sppnul->value));
  if (zeros > left) {
    zeros = left;
    // Going through zmena also lowers the bound column. It calls this method again, but the count
    // now equals the limit, so the recursion stops after one round.
    zmena(*Sppnul, Value::number(zeros));
    return;  // zmena computed the preview with the lowered count
  }
  std::string sample = "1";
  // The count is the total width of the number, not the zeros added: 3 turns "1" into "001", while
  // 0 and 1 leave "1".
  if (zeros > 0) sample = xb::padl(sample, zeros, "0");
  std::string preview = pred + sample + za;
  // Right alignment fills with spaces on the left: "FA001/24" has 8 characters and gets two in
  // front to reach 10.
  if (logical(Chkvpravo->value) && xb::len(preview) < int(npocznakov)) preview = xb::padl(preview, int(npocznakov));
  Txtpriklad->value = Value::character(preview);
}

void iniautcis::zmena(iniautcis_control& c, const Value& v) {
  c.value = v;
  if (!dabacis_ && !c.controlsource.empty()) {
    try {
      auto dot = c.controlsource.find('.');
      // The bound column is split at the first dot into alias and field. If the table is closed or
      // at its end, only the control changes.
      xb::Cursor* t = xb::session().cursor(c.controlsource.substr(0, dot));
      if (t && !t->eof()) t->replace(c.controlsource.substr(dot + 1), v);
    } catch (const xb::Error& e) {
      xb::messageBox(e.text());
    }
  }
  // Runs even after a failed write, so the preview follows the control's value.
  chkcizap_valid();
}

void iniautcis::Destroy() {
  // In the bound mode zmena has already written the changes.
  if (!dabacis_) return;
  auto& s = xb::session();
  xb::SelectGuard keep;
  try {
    std::shared_ptr<xb::Object> host = host_.lock();
    if (!host) host = xb::forms().active();
    // Only a logical lcizapis that is false discards the edits; a host without that property, or
    // no host at all, means saving.
    if (host && host->hasProperty("lcizapis", 'L') && !host->get("lcizapis").asBool()) {
      if (s.used("dabacis")) s.closeAlias("dabacis");
      return;
    }
    if (!s.used("dabacis") && !opendbf(Value::character("dabacis"), Value::number(1))) return;
    xb::Cursor& t = s.need("dabacis");
    // The row is searched again because the open table is shared through the session and may have
    // moved since Init.
    if (findTemplateRow(t, "alias", xb::upper(xb::alltrim(cmenodab)))) {
      const std::string p = nportab == 1 ? "dok" : "ine";
      std::vector<std::pair<std::string, Value>> vals = {
          {p + "pred", Value::character(text(Txtpred->value))},
          {p + "za", Value::character(text(Txtza->value))},
          {p + "autcis", Value::logical(logical(Chkcizap->value))},
          {p + "pocnul", Value::number(number(Sppnul->value))},
          {p + "vpravo", Value::logical(logical(Chkvpravo->value))},
          {p + "prem", Value::character(cmenopola)}};
      for (const auto& [name, v] : vals)
        if (t.hasField(name)) t.replace(name, v);
      if (t.buffering() > 1) t.tableUpdate(0, true);
    }
    s.closeAlias("dabacis");
  } catch (const xb::Error& e) {
    xb::messageBox(e.text());
  }
}

}  // namespace trav
