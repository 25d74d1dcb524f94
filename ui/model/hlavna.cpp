/*
 * Gives the base controls their start-up behaviour and publishes their properties and methods to
 * the object runtime by name. A grid turns its comma lists into named columns before the base
 * start, and later puts its font and edit lists into effect on request, ending with a notify call.
 * Window positions live in one map shared by the winpos objects, written by a save and read by a
 * later restore. registerHlavna first brings in the filter and form classes, then registers the
 * ones defined here.
 */
#include "ui/model/hlavna.h"

#include <map>

#include "ui/model/hlavna_forms.h"
#include "ui/model/props.h"
#include "ui/model/vybhodfilter.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"

namespace ui {

// naplnlist is virtual, so a derived chooser such as vyb_meny puts in its own rows here. The
// result is that of the base start alone.
bool cbocombobox::Init() {
  naplnlist();
  return ListControl::Init();
}

void grdgrid::vytvorpolia() {
  buildColumns(czoznampoli, czoznamheader, czoznamvelkosti);
  // Each column is named after its field: colkod, colnazov, ...
  for (int i = 1; i <= ColumnCount(); ++i) {
    Column* c = column(i);
    std::string field = xb::alltrim(c->ControlSource);
    // An alias in front of the field is dropped: partner.Nazov leaves Nazov, and the column
    // becomes colnazov.
    if (size_t dot = field.find('.'); dot != std::string::npos) field = field.substr(dot + 1);
    std::string name = "col" + xb::lower(field);
    // A name already taken is skipped, so a second column on the same field keeps the name it was
    // built with.
    if (member(name)) continue;
    // The old property has to go while c->Name still holds the old name, as that is the key it is
    // removed by.
    removeProperty(c->Name);
    c->Name = name;
    addProperty(name, xb::Value::object(c->shared_from_this()));
  }
}

void grdgrid::nastavfont() {
  std::vector<std::string> parts;
  std::string cur;
  // The added comma closes the last part, so "Tahoma,8,B" yields three parts with no step after
  // the loop. An empty cfont yields one empty part and changes nothing.
  for (char ch : cfont + ",") {
    if (ch == ',') parts.push_back(xb::alltrim(cur)), cur.clear();
    else cur += ch;
  }
  if (!parts.empty() && !parts[0].empty()) FontName = parts[0];
  if (parts.size() > 1 && xb::val(parts[1]) > 0) FontSize = int(xb::val(parts[1]));
  // Any B in the third part, in either case, turns bold on; N turns it off. A missing part leaves
  // bold as it was.
  if (parts.size() > 2) FontBold = xb::upper(parts[2]).find('B') != std::string::npos;
  notify("font");
}

void grdgrid::zmenfarbustlpca() { notify("colors"); }

void grdgrid::zmenaeditacie() {
  // Commas at both ends make only whole names match: in ",kod,nazov," the search for ",naz," fails
  // and ",nazov," succeeds. Only the ends of the list are trimmed, so its names are written
  // without blanks between them.
  std::string list = "," + xb::lower(xb::alltrim(czoznmodipoli)) + ",";
  for (int i = 1; i <= ColumnCount(); ++i) {
    Column* c = column(i);
    std::string field = xb::lower(xb::alltrim(c->ControlSource));
    if (size_t dot = field.find('.'); dot != std::string::npos) field = field.substr(dot + 1);
    c->ReadOnly = list.find("," + field + ",") == std::string::npos;
  }
  notify("columns");
}

void grdgrid::RightClick() {
  Grid::RightClick();
  pravetlacidlo();
}

bool grdgrid::Init() {
  // A blank field list leaves the columns alone; otherwise they are in place before the base start
  // runs.
  if (!xb::alltrim(czoznampoli).empty()) vytvorpolia();
  return Grid::Init();
}

namespace {
struct Place {
  int left, top, width, height;
};
std::map<std::string, Place>& places() {
  static std::map<std::string, Place> p;
  return p;
}
}  // namespace

void winpos::savewindpos(Control& form) {
  // The key is the lower-case form name, so forms with the same name share one place and the last
  // save wins.
  places()[xb::lower(form.Name)] = {form.Left, form.Top, form.Width, form.Height};
}

void winpos::restorewindpos(Control& form) {
  auto it = places().find(xb::lower(form.Name));
  // A form with no saved place keeps its present position and size.
  if (it == places().end()) return;
  form.Left = it->second.left;
  form.Top = it->second.top;
  form.Width = it->second.width;
  form.Height = it->second.height;
}

XB_DEFINE_CLASS(lbllabel, Label, b) {}
XB_DEFINE_CLASS(txttextbox, TextBox, b) {
  b.prop("npodklad", &txttextbox::npodklad);
  b.prop("ccaptiondet", &txttextbox::ccaptiondet);
  b.prop("ledit", &txttextbox::ledit);
}
XB_DEFINE_CLASS(txtnoedit, txttextbox, b) {}
XB_DEFINE_CLASS(txtdatum, txttextbox, b) {}
XB_DEFINE_CLASS(edtbox, EditBox, b) {}
XB_DEFINE_CLASS(edtcnt, EditBox, b) {}
XB_DEFINE_CLASS(chkcheckbox, CheckBox, b) {}
XB_DEFINE_CLASS(chkblok, chkcheckbox, b) {}
XB_DEFINE_CLASS(cbocombobox, ListControl, b) {
  b.prop("Style", &cbocombobox::Style);
  b.prop("lnormalfarby", &cbocombobox::lnormalfarby);
  b.method("naplnlist", [](cbocombobox& c, std::vector<xb::Value>&) {
    c.naplnlist();
    return xb::Value::logical(true);
  });
}
XB_DEFINE_CLASS(cbodph, cbocombobox, b) {}
XB_DEFINE_CLASS(spspinner, Spinner, b) {}
XB_DEFINE_CLASS(opgpanel, OptionGroup, b) {}
XB_DEFINE_CLASS(cmdcommandbutton, CommandButton, b) {}
XB_DEFINE_CLASS(cmdvyber, cmdcommandbutton, b) {}
XB_DEFINE_CLASS(cmdtoolbar, cmdcommandbutton, b) {}
XB_DEFINE_CLASS(shramcek3d, Shape, b) {}
XB_DEFINE_CLASS(grdgrid, Grid, b) {
  b.prop("czoznampoli", &grdgrid::czoznampoli);
  b.prop("czoznamheader", &grdgrid::czoznamheader);
  b.prop("czoznamvelkosti", &grdgrid::czoznamvelkosti);
  b.prop("czoznoznpoli", &grdgrid::czoznoznpoli);
  b.prop("cpolecheck", &grdgrid::cpolecheck);
  b.prop("cfont", &grdgrid::cfont);
  b.prop("czoznmodipoli", &grdgrid::czoznmodipoli);
  b.prop("lcimodify", &grdgrid::lcimodify);
  b.prop("llocate", &grdgrid::llocate);
  b.prop("loznzaznamov", &grdgrid::loznzaznamov);
}

XB_DEFINE_CLASS(winpos, xb::Object, b) {
  // An argument that is missing, no object or no Control is passed over, and the caller still gets
  // true.
  b.method("savewindpos", [](winpos& w, std::vector<xb::Value>& a) {
    if (!a.empty() && a[0].kind() == xb::Kind::Object)
      if (auto* c = dynamic_cast<Control*>(a[0].obj().get())) w.savewindpos(*c);
    return xb::Value::logical(true);
  });
  b.method("restorewindpos", [](winpos& w, std::vector<xb::Value>& a) {
    if (!a.empty() && a[0].kind() == xb::Kind::Object)
      if (auto* c = dynamic_cast<Control*>(a[0].obj().get())) w.restorewindpos(*c);
    return xb::Value::logical(true);
  });
}
void registerHlavna() {
  registerVybhodfilter();
  registerHlavnaForms();
  // One name stands for the whole list below. The two calls above run each time, and
  // registerHlavnaForms has a guard of its own.
  if (xb::classRegistered("txttextbox")) return;
  xb::registerClass<lbllabel>("lbllabel");
  xb::registerClass<txttextbox>("txttextbox");
  xb::registerClass<txtnoedit>("txtnoedit");
  xb::registerClass<txtdatum>("txtdatum");
  xb::registerClass<edtbox>("edtbox");
  xb::registerClass<edtcnt>("edtcnt");
  xb::registerClass<chkcheckbox>("chkcheckbox");
  xb::registerClass<chkblok>("chkblok");
  xb::registerClass<cbocombobox>("cbocombobox");
  xb::registerClass<cbodph>("cbodph");
  xb::registerClass<spspinner>("spspinner");
  xb::registerClass<opgpanel>("opgpanel");
  xb::registerClass<cmdcommandbutton>("cmdcommandbutton");
  xb::registerClass<cmdvyber>("cmdvyber");
  xb::registerClass<cmdtoolbar>("cmdtoolbar");
  xb::registerClass<shramcek3d>("shramcek3d");
  xb::registerClass<grdgrid>("grdgrid");
  xb::registerClass<winpos>("winpos");
}

}  // namespace ui
