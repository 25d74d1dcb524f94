#include "ui/model/hlavna.h"

#include "ui/model/props.h"
#include "xbase/text/strings.h"

#include <map>

namespace ui {

bool cbocombobox::Init() {
  naplnlist();
  return ListControl::Init();
}

bool grdgrid::Init() {
  if (!xb::alltrim(czoznampoli).empty()) {
    buildColumns(czoznampoli, czoznamheader, czoznamvelkosti);
    // Each column is named after its field: colkod, colnazov, ...
    for (int i = 1; i <= ColumnCount(); ++i) {
      Column* c = column(i);
      std::string field = xb::alltrim(c->ControlSource);
      if (size_t dot = field.find('.'); dot != std::string::npos) field = field.substr(dot + 1);
      std::string name = "col" + xb::lower(field);
      if (member(name)) continue;
      removeProperty(c->Name);
      c->Name = name;
      addProperty(name, xb::Value::object(c->shared_from_this()));
    }
  }
  return Grid::Init();
}

void qvsbar::setPanels(int n) {
  for (int i = 1; i <= n; ++i) {
    std::string name = "Panel" + std::to_string(i);
    if (member(name)) continue;
    auto& p = add<qvsbpanel>(name);
    p.Left = (i - 1) * 80;
    p.Width = 80;
    p.Height = Height;
  }
}

qvsbpanel* qvsbar::panel(int n) const { return member<qvsbpanel>("Panel" + std::to_string(n)); }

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
  places()[xb::lower(form.Name)] = {form.Left, form.Top, form.Width, form.Height};
}

void winpos::restorewindpos(Control& form) {
  auto it = places().find(xb::lower(form.Name));
  if (it == places().end()) return;
  form.Left = it->second.left;
  form.Top = it->second.top;
  form.Width = it->second.width;
  form.Height = it->second.height;
}

vybhodfilter::vybhodfilter()
    : txtprij(add<txttextbox>("txtprij")),
      txtpopis(add<txttextbox>("txtpopis")),
      lblpopis(add<lbllabel>("lblpopis")),
      chkciaktivny(add<chkcheckbox>("chkciaktivny")),
      cmdvyber_(add<cmdvyber>("cmdvyber")) {
  Width = 320;
  Height = 24;
  txtprij.Width = 70;
  cmdvyber_.Left = 72;
  txtpopis.Left = 98;
  txtpopis.Width = 200;
  txtpopis.ReadOnly = true;
  txtpopis.TabStop = false;
  lblpopis.Visible = false;
  chkciaktivny.Visible = false;
}

frm_browser::frm_browser()
    : grdgrid_(add<grdgrid>("grdgrid")),
      tlbbrowser(add<Container>("tlbbrowser")),
      Cmdsuma(tlbbrowser.add<cmdtoolbar>("Cmdsuma")),
      Cmdrezerva(tlbbrowser.add<cmdtoolbar>("Cmdrezerva")),
      Cmdsave(tlbbrowser.add<cmdtoolbar>("Cmdsave")),
      Cmdrevert(tlbbrowser.add<cmdtoolbar>("Cmdrevert")),
      Olecbo(add<cbocombobox>("Olecbo")),
      Oletree(add<Container>("Oletree")),
      olesbar(add<qvsbar>("olesbar")),
      Timerrefr(add<Timer>("Timerrefr")) {
  int x = 0;
  for (cmdtoolbar* b : {&Cmdsuma, &Cmdrezerva, &Cmdsave, &Cmdrevert}) {
    b->Left = x;
    x += b->Width;
  }
  Oletree.Visible = false;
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
  b.prop("llocate", &grdgrid::llocate);
  b.prop("loznzaznamov", &grdgrid::loznzaznamov);
}

XB_DEFINE_CLASS(qvsbpanel, Label, b) {
  b.prop("aligntxt2", &qvsbpanel::aligntxt2);
  b.prop("limage", &qvsbpanel::limage);
  b.prop("bevel", &qvsbpanel::bevel);
  b.prop("lright", &qvsbpanel::lright);
}
XB_DEFINE_CLASS(qvsbar, Container, b) {
  b.prop("ldvariadky", &qvsbar::ldvariadky);
  b.prop("llines", &qvsbar::llines);
}
XB_DEFINE_CLASS(winpos, xb::Object, b) {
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
XB_DEFINE_CLASS(vybhodfilter, Container, b) {
  b.prop("cdaba", &vybhodfilter::cdaba).prop("cident", &vybhodfilter::cident);
  b.prop("cvybrform", &vybhodfilter::cvybrform).prop("ctextvyberu", &vybhodfilter::ctextvyberu);
  b.prop("cklindex", &vybhodfilter::cklindex).prop("ckluc", &vybhodfilter::ckluc);
  b.prop("cprevhodnota", &vybhodfilter::cprevhodnota).prop("cpomhodnota", &vybhodfilter::cpomhodnota);
  b.prop("lvalidkluc", &vybhodfilter::lvalidkluc).prop("cdabafilter", &vybhodfilter::cdabafilter);
  b.prop("cpodmpole", &vybhodfilter::cpodmpole).prop("cpodmslk", &vybhodfilter::cpodmslk);
  b.prop("cvyrazfox", &vybhodfilter::cvyrazfox);
  b.method("validhod_dopln", [](vybhodfilter& v, std::vector<xb::Value>&) {
    v.validhod_dopln();
    return xb::Value::logical(true);
  });
  b.method("graphicchange", [](vybhodfilter& v, std::vector<xb::Value>&) {
    v.graphicchange();
    return xb::Value::logical(true);
  });
  b.method("vytvorvyraz", [](vybhodfilter& v, std::vector<xb::Value>&) {
    v.vytvorvyraz();
    return xb::Value::logical(true);
  });
}
XB_DEFINE_CLASS(vyb_partner, vybhodfilter, b) {
  b.prop("lcicheck", &vyb_partner::lcicheck).prop("cpovhodnota", &vyb_partner::cpovhodnota);
  b.prop("vstup", &vyb_partner::vstup);
  b.method("ukoncinakcia", [](vyb_partner& v, std::vector<xb::Value>&) {
    v.ukoncinakcia();
    return xb::Value::logical(true);
  });
}
XB_DEFINE_CLASS(vyb_zak, vyb_partner, b) {}
XB_DEFINE_CLASS(vyb_stred, vyb_partner, b) {}
XB_DEFINE_CLASS(vyb_rozv, vyb_partner, b) {}
XB_DEFINE_CLASS(frm_browser, Form, b) {
  b.prop("calias", &frm_browser::calias).prop("cpwhere", &frm_browser::cpwhere);
  b.prop("grddefapolia", &frm_browser::grddefapolia).prop("defapodm", &frm_browser::defapodm);
  b.prop("creports", &frm_browser::creports).prop("cprgexport", &frm_browser::cprgexport);
  b.prop("cprgsuma", &frm_browser::cprgsuma).prop("lexport", &frm_browser::lexport);
  b.prop("lzakaznew", &frm_browser::lzakaznew).prop("lzakazzmaz", &frm_browser::lzakazzmaz);
  auto hook = [&b](const char* n, void (frm_browser::*fn)()) {
    b.method(n, [fn](frm_browser& f, std::vector<xb::Value>&) {
      (f.*fn)();
      return xb::Value::logical(true);
    });
  };
  hook("naplngrid", &frm_browser::naplngrid);
  hook("activatefilter", &frm_browser::activatefilter);
  hook("do_tlac", &frm_browser::do_tlac);
  hook("upravvelkost", &frm_browser::upravvelkost);
  hook("zmenahodnoty", &frm_browser::zmenahodnoty);
}

void registerHlavna() {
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
  xb::registerClass<qvsbpanel>("qvsbpanel");
  xb::registerClass<qvsbar>("qvsbar");
  xb::registerClass<winpos>("winpos");
  xb::registerClass<vybhodfilter>("vybhodfilter");
  xb::registerClass<vyb_partner>("vyb_partner");
  xb::registerClass<vyb_zak>("vyb_zak");
  xb::registerClass<vyb_stred>("vyb_stred");
  xb::registerClass<vyb_rozv>("vyb_rozv");
  xb::registerClass<frm_browser>("frm_browser");
}

}  // namespace ui
