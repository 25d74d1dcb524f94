// The shop API client: the shop row, the run's HTTP client, one call per
// request code with its request, answer and log files.
#include <map>

#include "eshop/http_client.h"
#include "eshop/web_support.h"
#include "eshop/webapi.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

// Binds members and methods to the names used for calls by name. The wrappers accept loose
// argument lists: a missing argument, or one that is not text where text is needed, becomes an
// empty string or an empty Value.
XB_DEFINE_CLASS(qvaro_webapi, xb::Object, b) {
  b.prop("web_ciel", &qvaro_webapi::web_ciel)
      .prop("type_eshop", &qvaro_webapi::type_eshop)
      .prop("web_server", &qvaro_webapi::web_server)
      .prop("eshop_id", &qvaro_webapi::eshop_id)
      .prop("eshop_name", &qvaro_webapi::eshop_name)
      .prop("csqldaba", &qvaro_webapi::csqldaba)
      .prop("csklad", &qvaro_webapi::csklad)
      .prop("csklady", &qvaro_webapi::csklady)
      .prop("lajstavy0", &qvaro_webapi::lajstavy0)
      .prop("lajstavyskladov", &qvaro_webapi::lajstavyskladov)
      .prop("lean", &qvaro_webapi::lean)
      .prop("s_ako", &qvaro_webapi::s_ako)
      .prop("s_klako", &qvaro_webapi::s_klako)
      .prop("lftp", &qvaro_webapi::lftp)
      .prop("cfile", &qvaro_webapi::cfile)
      .prop("crequest", &qvaro_webapi::crequest)
      .prop("lcjsonreq", &qvaro_webapi::lcjsonreq)
      .prop("cobjkod", &qvaro_webapi::cobjkod)
      .prop("cobjstav", &qvaro_webapi::cobjstav)
      .prop("hostform", &qvaro_webapi::hostform);
  b.method("Init", [](qvaro_webapi& o, std::vector<Value>&) {
    o.Init();
    return Value::logical(true);
  });
  b.method("web_ciel_assign", [](qvaro_webapi& o, std::vector<Value>& a) {
    o.web_ciel_assign(!a.empty() && a[0].isText() ? a[0].str() : std::string());
    return Value::logical(true);
  });
  b.method("type_eshop_assign", [](qvaro_webapi& o, std::vector<Value>& a) {
    o.type_eshop_assign(!a.empty() && a[0].isText() ? a[0].str() : std::string());
    return Value::logical(true);
  });
  b.method("chilkat", [](qvaro_webapi& o, std::vector<Value>&) { return Value::logical(o.chilkat()); });
  b.method("api_jsoncomm", [](qvaro_webapi& o, std::vector<Value>& a) {
    std::string code = !a.empty() && a[0].isText() ? a[0].str() : std::string();
    return Value::logical(o.api_jsoncomm(code, a.size() > 1 ? a[1] : Value()));
  });
  b.method("web_stavy", [](qvaro_webapi& o, std::vector<Value>& a) { return Value::logical(o.web_stavy(a.empty() ? Value() : a[0])); });
  b.method("web_ceny", [](qvaro_webapi& o, std::vector<Value>&) { return Value::logical(o.web_ceny()); });
  b.method("web_karty", [](qvaro_webapi& o, std::vector<Value>& a) { return Value::logical(o.web_karty(a.empty() ? Value() : a[0])); });
  b.method("web_skupiny", [](qvaro_webapi& o, std::vector<Value>& a) { return Value::logical(o.web_skupiny(a.empty() ? Value() : a[0])); });
  b.method("web_kardel", [](qvaro_webapi& o, std::vector<Value>& a) { return Value::logical(o.web_kardel(a.empty() ? Value() : a[0])); });
  b.method("web_stsklady", [](qvaro_webapi& o, std::vector<Value>&) { return Value::logical(o.web_stsklady()); });
  // Reads argument i as text, or gives an empty string when it is missing or of another kind.
  b.method("web_objstatus", [](qvaro_webapi& o, std::vector<Value>& a) {
    auto t = [&](size_t i) { return a.size() > i && a[i].isText() ? a[i].str() : std::string(); };
    return Value::logical(o.web_objstatus(t(0), t(1)));
  });
  b.method("web_obrazky", [](qvaro_webapi& o, std::vector<Value>& a) { return Value::logical(o.web_obrazky(a.empty() ? Value() : a[0])); });
  b.method("web_stavy_old", [](qvaro_webapi& o, std::vector<Value>& a) { return Value::logical(o.web_stavy_old(a.empty() ? Value() : a[0])); });
}

// Trims as well as raising the case, so " qvaro " equals "QVARO" in the comparisons below.
std::string qvaro_webapi::xb_upper(std::string s) { return xb::upper(xb::alltrim(s)); }

// The variables are declared before any setting is read. The two size settings are taken only when
// their variables exist; otherwise the members keep their defaults.
void qvaro_webapi::Init() {
  declareKitVariables();
  web_server = flumis() ? xb::setting<std::string>("e_flumisapisrv", "") : xb::setting<std::string>("e_shopapisrv", "");
  if (xb::vars().find("s_ako")) s_ako = xb::setting<double>("s_ako", 1);
  if (xb::vars().find("s_klako")) s_klako = xb::setting<double>("s_klako", 0);
}

// A known target also chooses the server address. Other text is stored but leaves the address as
// it was. lean makes the stock and deletion bodies carry the ean.
void qvaro_webapi::web_ciel_assign(const std::string& v) {
  web_ciel = v;
  std::string u = xb_upper(v);
  if (u == "QVARO") {
    web_server = xb::setting<std::string>("e_shopapisrv", "");
  } else if (u == "FLUMIS") {
    web_server = xb::setting<std::string>("e_flumisapisrv", "");
    lean = true;
  }
}

void qvaro_webapi::type_eshop_assign(const std::string& v) {
  type_eshop = v;
  // Goes through set by name, because the address and lean are changed in web_ciel_assign and a
  // plain write to the member would leave them as they were.
  if (xb_upper(v) == "DFL") set("web_ciel", Value::character("FLUMIS"));
}

// Adds no line end; callers put it in the text.
void qvaro_webapi::log(const std::string& line) { web::appendText(web::here("webapi.log"), line); }

// Prepares the shared HTTP client and the shop's members. Once both the client and csqldaba are
// there it returns at once, so repeated requests reuse them; without csqldaba the shop row is read
// again.
bool qvaro_webapi::chilkat() {
  if (sharedHttp() && !xb::alltrim(csqldaba).empty()) return true;
  // A missing table or no matching row is no failure: the client is still made, and the members
  // keep what they held.
  if (xb::Cursor* c = web::table("s_esh_shops")) {
    const std::string want = xb::alltrim(xb::setting<std::string>("s_eshid", ""));
    bool found = false;
    for (c->goTop(); !c->eof(); c->skip(1)) {
      if (c->deleted()) continue;
      // An empty s_eshid takes the first row that is not deleted.
      if (want.empty() || web::trim(*c, "id_shop") == want) {
        found = true;
        break;
      }
    }
    if (found) {
      const std::string type = xb::upper(web::trim(*c, "type_shop"));
      // Tested before anything is copied, so a shop of another type leaves the members unchanged.
      if (type != "WQV" && type != "DXR" && type != "DFL") return false;
      eshop_id = web::trim(*c, "id_shop");
      eshop_name = web::trim(*c, "nazov");
      csqldaba = web::trim(*c, "sqldata");
      csklad = web::trim(*c, "sklad");
      csklady = web::trim(*c, "sklady");
      lajstavy0 = web::flag(*c, "lstavy0");
      lajstavyskladov = web::flag(*c, "lstavyskl");
      // A single warehouse stands in for an empty list. Otherwise stockCards could fill the list
      // with every warehouse.
      if (!csklad.empty() && csklady.empty()) csklady = csklad;
    }
  }
  auto http = createSharedHttp();
  if (!http) return false;
  http->readtimeout = 360;
  return true;
}

namespace {

struct Route {
  std::string qvaro, flumis;  // an empty FLUMIS path: the QVARO one
};

// Keys are upper case, as api_jsoncomm prepares the code. A new code needs an entry here and a
// branch there: without the entry the call stops early, without the branch no body is built.
const std::map<std::string, Route>& routes() {
  static const std::map<std::string, Route> r = {
      {"STA", {"/Eshop/UpdateStockStateAsync", "/index.php?endpoint=stock"}},
      {"SKU", {"/Eshop/UpdateGroupsAsync", "/index.php?endpoint=itemcategory"}},
      {"STS", {"/Eshop/UpdateStockSizesAsync", ""}},
      {"STX", {"/Eshop/UpdateStockStateExtAsync", ""}},
      {"DEL", {"/Eshop/DeleteProductsAsync", "/index.php?endpoint=itemdelete"}},
      {"CEN", {"/Eshop/UpdatePriceStateAsync", "/index.php?endpoint=price"}},
      {"KAR", {"/Eshop/UpdatePriceStateAsync", "/index.php?endpoint=item"}},
      {"OBJSTAT", {"/Eshop/UpdateOrderStatusAsync", ""}},
  };
  return r;
}

}  // namespace

// Runs one request: prepare the client, find the path, build the body into lcjsonreq, send it and
// keep the answer in files. True means status 200, or with lftp that the body was built.
bool qvaro_webapi::api_jsoncomm(const std::string& lcco, const Value& lckaralias) {
  const std::string code = xb::upper(xb::alltrim(lcco));
  // Must be set before the body is built, because web_stavy reads it to tell STX from STA.
  crequest = code;
  std::shared_ptr<webhttp> http;
  // With lftp nothing is sent, so no client is made. The shop row is not loaded either, and
  // members such as csklady must already be filled.
  if (!lftp) {
    if (!chilkat()) return false;
    http = sharedHttp();
    if (!http) {
      log(web::stamp() + " - lohttp-create-" + web::computer() + "\r\n");
      return false;
    }
  }
  auto it = routes().find(code);
  // Leaves before the wait window opens, so there is nothing to clear; later exits must clear it.
  if (it == routes().end()) return false;
  xb::waitWindow("Aktualizácia e-shop...", {true, 0});
  const std::string path = flumis() && !it->second.flumis.empty() ? it->second.flumis : it->second.qvaro;
  // A blank alias is passed on as an empty Value, which lets the builder choose its own source.
  const bool withAlias = lckaralias.isText() && !xb::alltrim(lckaralias.str()).empty();
  bool built = false;
  if (code == "STA") built = web_stavy(withAlias ? lckaralias : Value());
  else if (code == "STX") built = web_stavy();
  else if (code == "SKU") built = web_skupiny(withAlias ? lckaralias : Value());
  else if (code == "STS") built = web_stsklady();
  else if (code == "DEL") built = web_kardel();
  else if (code == "CEN") built = web_ceny();
  else if (code == "KAR") built = web_karty(withAlias ? lckaralias : Value());
  else if (code == "OBJSTAT") built = web_objstatus(cobjkod, cobjstav);
  if (!built) {
    xb::waitClear();
    return false;
  }
  // The body is the result here: web_stavy has already written it to cfile if one is named, and
  // the other builders leave it in lcjsonreq.
  if (lftp) {
    xb::waitClear();
    return true;
  }
  // Settings read after the object was made (the form's members are made early).
  if (xb::alltrim(web_server).empty())
    web_server = flumis() ? xb::setting<std::string>("e_flumisapisrv", "") : xb::setting<std::string>("e_shopapisrv", "");
  WebCall call;
  call.url = xb::alltrim(web_server) + path;
  call.contentType = "Application/Json";
  call.body = lcjsonreq;
  // FLUMIS is given a user and password, while the other service learns the shop's database from
  // the DbName header.
  if (flumis()) {
    call.user = xb::setting<std::string>("e_flumisapiuser", "");
    call.password = xb::setting<std::string>("e_flumisapipass", "");
  } else {
    call.headers = {{"Accept", "*/*"}, {"DbName", csqldaba}};
  }
  // A line break inside a value would end the header early and start another, so such a call is
  // logged and not sent.
  for (const auto& h : call.headers) {
    if (h.first.empty() || h.second.find_first_of("\r\n") != std::string::npos) {
      log(web::stamp() + " - chyba objektu lohttp send - " + web::computer() + "\r\n");
      xb::waitClear();
      return false;
    }
  }
  const std::string lower = xb::lower(code);
  // Written before sending, so the request can be read even when no answer comes.
  web::writeText(web::here("eshop_" + lower + "_breq.txt"), lcjsonreq);
  web::writeText(web::here("eshop_" + lower + "_req.txt"), lcjsonreq);
  WebAnswer a = webPost(*http, call);
  xb::waitClear();
  // No answer at all is logged without a message box, and with the login details masked.
  if (!a.answered) {
    log(web::stamp() + " " + maskSecrets(a.error, {call.password, call.user}) + " - " + web::computer() + "\r\n");
    return false;
  }
  // Saved before the status is tested, so the text of an error answer is kept too.
  web::writeText(web::here("eshop_" + lower + "_res.txt"), maskSecrets(a.body, {call.password}));
  // Only 200 is success; another 2xx code such as 204 is reported as an error.
  if (a.status == 200) {
    log(web::stamp() + " - stavy OK - " + web::computer() + "\r\n");
    return true;
  }
  const std::string text = "Chyba pri komunikácii " + std::to_string(a.status) + " " + a.reason;
  xb::messageBox(text, 0, "");
  log(text + "\r\n");
  return false;
}

}  // namespace trav
