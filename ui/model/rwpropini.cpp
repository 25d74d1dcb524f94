#include "ui/model/rwpropini.h"

#include "frame/startapp.h"
#include "xbase/os/files.h"
#include "xbase/os/ini.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/vars/vars.h"

namespace ui {

namespace {

std::vector<std::string> names(const std::string& props) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= props.size()) {
    size_t semi = props.find(';', start);
    std::string n = xb::alltrim(props.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
    if (!n.empty()) out.push_back(n);
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return out;
}

std::string withSlash(std::string f) {
  if (!f.empty() && f.back() != '/' && f.back() != '\\') f += '/';
  return f;
}

}  // namespace

std::string o_rwpropini::cesta() const {
  std::string folder;
  if (nkdeuloz == 1) {
    if (auto app = trav::oapp()) folder = app->userProfileFolder();
  } else if (nkdeuloz == 2) {
    folder = withSlash(xb::setting<std::string>("e_cesta", ""));
  }
  if (folder.empty()) folder = withSlash(xb::os::defaultFolder());
  return folder + cmenoini;
}

bool o_rwpropini::nacitprop(const std::string& section, xb::Object* obj, const std::string& props) {
  if (!obj || xb::alltrim(section).empty() || xb::alltrim(props).empty()) return false;
  const std::string file = cesta();
  if (!xb::os::fileExists(file)) return true;
  const std::string marker = "\x01";
  for (const std::string& n : names(props)) {
    if (!obj->hasProperty(n)) continue;
    std::string v = xb::os::profileString(file, section, n, marker);
    if (v == marker) continue;
    try {
      switch (obj->propertyType(n)) {
        case 'N': obj->set(n, xb::Value::number(xb::val(v))); break;
        case 'L': obj->set(n, xb::Value::logical(xb::upper(xb::alltrim(v)) == ".T.")); break;
        default: obj->set(n, xb::Value::character(v));
      }
    } catch (const xb::Error&) {
      // A value the property cannot take leaves it as it was.
    }
  }
  return true;
}

bool o_rwpropini::zapisprop(const std::string& section, xb::Object* obj, const std::string& props) {
  if (!obj || xb::alltrim(section).empty()) return false;
  const std::string file = cesta();
  bool ok = true;
  for (const std::string& n : names(props)) {
    if (n[0] == '_' || !obj->hasProperty(n)) continue;
    xb::Value v = obj->get(n);
    std::string text = v.kind() == xb::Kind::Logical ? (v.asBool() ? ".T." : ".F.")
                       : v.isNumeric()               ? xb::alltrim(xb::str(v.toDouble(), 20, 6))
                                                     : v.str();
    if (v.isNumeric() && text.find('.') != std::string::npos) {
      while (text.back() == '0') text.pop_back();
      if (text.back() == '.') text.pop_back();
    }
    ok = xb::os::writeProfileString(file, section, n, text) && ok;
  }
  return ok;
}

XB_DEFINE_CLASS(o_rwpropini, xb::Object, b) {
  b.prop("cmenoini", &o_rwpropini::cmenoini).prop("nkdeuloz", &o_rwpropini::nkdeuloz);
  b.method("nacitprop", [](o_rwpropini& o, std::vector<xb::Value>& a) {
    std::string sec = a.size() > 0 ? a[0].str() : std::string();
    xb::Object* obj = a.size() > 1 && a[1].kind() == xb::Kind::Object ? a[1].obj().get() : nullptr;
    std::string props = a.size() > 2 ? a[2].str() : std::string();
    return xb::Value::logical(o.nacitprop(sec, obj, props));
  });
}

}  // namespace ui
