// The itinerary service client: client, client place and service order of
// the current repair order, sent as query strings with the service key in a
// header.
#include "eshop/http_client.h"
#include "eshop/web_support.h"
#include "eshop/webapi.h"
#include "frame/routines.h"
#include "xbase/text/codepage.h"
#include "xbase/text/encoding.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

// Init and json_to_curl return nothing, so they are wrapped to give a logical true; the other
// methods are bound directly because they return their own result.
XB_DEFINE_CLASS(routeplan_api, xb::Object, b) {
  b.prop("web_server", &routeplan_api::web_server)
      .prop("web_path", &routeplan_api::web_path)
      .prop("json_body", &routeplan_api::json_body)
      .prop("curl_body", &routeplan_api::curl_body)
      .prop("json_response", &routeplan_api::json_response)
      .prop("lretval", &routeplan_api::lretval);
  b.method("Init", [](routeplan_api& o, std::vector<Value>&) {
    o.Init();
    return Value::logical(true);
  });
  b.method("itinerary_client", &routeplan_api::itinerary_client);
  b.method("itinerary_client_place", &routeplan_api::itinerary_client_place);
  b.method("itinerary_serviceorder", &routeplan_api::itinerary_serviceorder);
  b.method("itinerary_contract", &routeplan_api::itinerary_contract);
  b.method("api_sendurl", &routeplan_api::api_sendurl);
  b.method("api_jsoncomm", &routeplan_api::api_jsoncomm);
  b.method("json_to_curl", [](routeplan_api& o, std::vector<Value>&) {
    o.json_to_curl();
    return Value::logical(true);
  });
}

namespace {

// Common start of the service paths; logName cuts it off again.
const char* kBase = "/cnt/apiItinerary/";

// Looked up at each use, so a cursor closed in between is noticed. It is null when no order is
// open, and callers test for that.
xb::Cursor* order() { return web::cursor("zakazka"); }

// Without an open order this gives an empty string, which json_to_curl later leaves out of the
// query.
std::string text(const char* field) {
  xb::Cursor* z = order();
  return z ? web::trim(*z, field) : std::string();
}

// The column's text as the service takes it: code page 437, without
// ! " § $ % & and line breaks.
std::string cleaned(const char* field) {
  xb::Cursor* z = order();
  if (!z) return {};
  std::string s = e_strconvutf8(web::raw(*z, field));
  std::string out;
  // Converted to the code page of the text, where the sign is one byte and not the two of UTF-8.
  // The comparison below therefore works on the converted form.
  const std::string section = xb::fromUtf8("§", 437);
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '!' || c == '"' || c == '$' || c == '%' || c == '&' || c == '\r' || c == '\n') continue;
    // An empty sign would match at every position, hence the first test.
    if (!section.empty() && s.compare(i, section.size(), section) == 0) {
      // The loop adds one itself, so only the remaining bytes are skipped here.
      i += section.size() - 1;
      continue;
    }
    out += c;
  }
  return out;
}

// "/cnt/apiItinerary/client" becomes "client", which leaves no slash in the names of the request
// and answer files. A path with another start comes back whole.
std::string logName(const std::string& path) {
  return path.rfind(kBase, 0) == 0 ? path.substr(std::string(kBase).size()) : path;
}

}  // namespace

void routeplan_api::Init() { web_server = xb::alltrim(xb::setting<std::string>("e_rpapisrv", "")); }

// Prefers partner and falls back to id_riadok written without decimals. The client, place and
// order calls use the same value, which ties the three records together at the service.
std::string routeplan_api::clientId() const {
  xb::Cursor* z = order();
  if (!z) return {};
  std::string p = web::trim(*z, "partner");
  if (!p.empty()) return p;
  return xb::fixed(web::num(*z, "id_riadok"), 0);
}

// Common path of the calls below. The order is fixed: json_to_curl reads json_body, and
// api_sendurl puts the address in front of the query that json_to_curl leaves in curl_body.
void routeplan_api::operation(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members) {
  web_path = path;
  // One member per line; a value starting with a control mark "#" is a number.
  std::string j = "{\r\n";
  // Each member must stand on its own line, because json_to_curl splits the text at line breaks.
  for (size_t i = 0; i < members.size(); ++i) {
    const auto& [name, v] = members[i];
    j += "\t\"" + name + "\": ";
    // The mark is cut off and the rest written without quotes: mark plus "0" gives 0, while a
    // plain "0" gives "0" in quotes.
    j += (!v.empty() && v[0] == '\x01') ? v.substr(1) : "\"" + v + "\"";
    j += i + 1 < members.size() ? ",\r\n" : "\r\n";
  }
  j += "}";
  json_body = j;
  json_to_curl();
  lretval = api_sendurl();
}

bool routeplan_api::itinerary_client() {
  const std::string id = clientId();
  operation(std::string(kBase) + "client", {{"client_external_id", id}, {"client_name", text("firma")}});
  return lretval;
}

// The place takes the client's id and company name, since the order holds a single address. The
// country is fixed.
bool routeplan_api::itinerary_client_place() {
  const std::string id = clientId();
  operation(std::string(kBase) + "clientPlace",
            {{"client_external_id", id},
             {"client_name", text("firma")},
             {"place_external_id", id},
             {"place_title", text("firma")},
             {"place_country", "CZ"},
             {"place_city", text("mesto")},
             {"place_street", text("adresa")},
             {"place_zip", text("psc")},
             {"contact_person_name", text("meno")},
             {"contact_person_phone", text("telefon")},
             {"contact_person_email", text("e_mail")}});
  return lretval;
}

bool routeplan_api::itinerary_serviceorder() {
  const std::string id = clientId();
  // Zero stands when the field is missing, empty or not a datetime. The literal is in two pieces
  // because "\x010" would be read as one hex escape.
  std::string created = "\x01" "0";
  if (xb::Cursor* z = order(); z && z->hasField("casvytvor")) {
    Value t = z->get("casvytvor");
    if (t.kind() == xb::Kind::DateTime && t.dtMs() != 0) {
      // The datetime counts milliseconds from Julian day 0, so the day number of 1 January 1970 is
      // taken off. Midnight one day later leaves 86400000 and is sent as 86400 seconds.
      const int64_t unixMs = t.dtMs() - int64_t(2440588) * xb::kMsPerDay;
      created = "\x01" + std::to_string(unixMs / 1000);
    }
  }
  const std::string num = "\x01";
  // The empty members appear only in json_body and its file; json_to_curl drops them from the
  // query. id, status and time_create carry the mark and are written as numbers.
  operation(std::string(kBase) + "serviceOrder",
            {{"id", num + "0"},
             {"contract_external_id", text("zakazka")},
             {"client_external_id", id},
             {"place_external_id", id},
             {"place_title", text("firma")},
             {"place_city", text("mesto")},
             {"place_street", text("adresa")},
             {"place_zip", text("psc")},
             {"place_country", "CZ"},
             {"problem_description", xb::alltrim(cleaned("popis"))},
             {"status", num + "1"},
             {"time_create", created},
             {"customer_note", ""},
             {"dispatcher_note", xb::alltrim(cleaned("vyjadrenie"))},
             {"technician_note", ""},
             {"assigned_user_id", ""},
             {"device_type_id", ""},
             {"device_id", ""},
             {"category_id", ""},
             {"salesman_id", ""},
             {"branch_office_id", ""},
             {"client_login_id", ""},
             {"author_id", ""}});
  return lretval;
}

bool routeplan_api::itinerary_contract() {
  web_path = std::string(kBase) + "contractAdd";
  return true;
}

// Turns the lines of json_body into a query string. A tab, "client_name": "Alfa" and a comma
// become client_name=Alfa; the pairs are then joined with an ampersand.
void routeplan_api::json_to_curl() {
  std::string out;
  size_t at = 0;
  while (at <= json_body.size()) {
    size_t e = json_body.find('\n', at);
    std::string line = json_body.substr(at, e == std::string::npos ? std::string::npos : e - at);
    // After the last line the position is put past the end, which stops the loop.
    at = e == std::string::npos ? json_body.size() + 1 : e + 1;
    // The lines with only a brace have no colon and fall out here.
    if (line.find(':') == std::string::npos) continue;
    std::string l;
    for (char c : line)
      if (c != '"') l += c;
    for (size_t p = l.find(": "); p != std::string::npos; p = l.find(": ", p)) l.replace(p, 2, "=");
    for (auto& c : l)
      if (c == ':') c = '=';
    std::string m;
    for (char c : l)
      if (c != ',' && c != '\t' && c != '\r') m += c;
    m = xb::alltrim(m);
    // A pair ending in the equals sign has no value and is not sent.
    if (m.empty() || m.back() == '=') continue;
    // Each name and value percent-encoded, so a value can add no parameter.
    size_t eq = m.find('=');
    std::string pair = eq == std::string::npos ? xb::urlEncode(m)
                                               : xb::urlEncode(m.substr(0, eq)) + "=" + xb::urlEncode(m.substr(eq + 1));
    if (!out.empty()) out += "&";
    out += pair;
  }
  // Holds the bare query again. Since api_sendurl replaces it with the full address, this method
  // has to run before each send.
  curl_body = out;
}

// Sends everything in the address with an empty body. json_body is only written to a file, for
// comparison with the answer.
bool routeplan_api::api_sendurl() {
  // The address is read again when it was still empty at Init.
  if (web_server.empty()) Init();
  auto http = std::make_shared<webhttp>();
  const std::string key = xb::setting<std::string>("e_rpapikey", "");
  WebCall call;
  call.headers = {{"accept", "application/json"}, {"X-API-KEY", key}};
  // The key travels in a header, so the call is limited to https.
  call.httpsOnly = true;
  curl_body = web_server + web_path + "?" + curl_body;
  call.url = curl_body;
  xb::waitWindow("Komunikace " + web_path + "...", {true, 0});
  WebAnswer a = webPostEmpty(*http, call);
  xb::waitClear();
  const std::string name = logName(web_path);
  // Without an answer json_response keeps its former text and no request or answer file is
  // written; only the log gets a line.
  if (!a.answered) {
    web::appendText(web::here("routeplan.log"),
                    web::stamp() + " - " + web_path + " ERR " + maskSecrets(a.error, {key}) + "\r\n");
    return false;
  }
  // Masked before it is stored, because the message box, the log and the answer file all take the
  // text from here.
  json_response = maskSecrets(a.body, {key});
  bool ok = a.status == 200;
  std::string line = web::stamp() + " - " + web_path;
  if (ok) {
    line += " OK";
  } else {
    xb::messageBox("Chyba komunikace - (" + std::to_string(a.status) + ")\r" + json_response, 16, "Komunikace RoutePlan");
    line += " ERR " + json_response;
  }
  web::appendText(web::here("routeplan.log"), line + "\r\n");
  web::writeText(web::here("resp_" + name + ".json"), json_response);
  web::writeText(web::here("req_" + name + ".json"), json_body);
  return ok;
}

// Asks for the client list with a key setting of its own. Only success is reported; the answer's
// text is not kept, and nothing is logged.
bool routeplan_api::api_jsoncomm() {
  if (web_server.empty()) Init();
  auto http = std::make_shared<webhttp>();
  WebCall call;
  call.url = web_server + std::string(kBase) + "clientlist";
  call.headers = {{"X-API-KEY", xb::setting<std::string>("e_rpapilistkey", "")},
                  {"Content", "Application/Json"},
                  {"Accept", "Application/Json"}};
  call.httpsOnly = true;
  WebAnswer a = webGet(*http, call);
  return a.answered && a.status == 200;
}

// ---------------------------------------------------------------------------

void registerFeedClasses();

// Makes the classes and routines available by name, so it must run before the first of those names
// is used.
void registerWebApi() {
  registerFeedClasses();
  xb::registerClass<qvaro_webapi>("qvaro_webapi");
  xb::registerClass<pneub2b_webapi>("pneub2b_webapi");
  xb::registerClass<routeplan_api>("routeplan_api");
  xb::registerClass<webhttp>("webhttp");
  // A missing or non-text argument becomes an empty string, as in the class wrappers.
  xb::registerRoutine("s_kradoprofistate", [](std::vector<Value>& a) {
    return Value::number(s_kradoprofistate(!a.empty() && a[0].isText() ? a[0].str() : std::string()));
  });
  xb::registerRoutine("s_webshop_dxr", [](std::vector<Value>&) { return Value::logical(s_webshop_dxr()); });
  xb::registerRoutine("s_webshop_wfk", [](std::vector<Value>&) { return Value::logical(s_webshop_wfk()); });
  xb::registerRoutine("s_webshop_horvi", [](std::vector<Value>& a) {
    return Value::logical(s_webshop_horvi(!a.empty() && a[0].isText() ? a[0].str() : std::string()));
  });
  xb::registerRoutine("s_webshop_qh", [](std::vector<Value>&) { return Value::logical(s_webshop_qh()); });
}

}  // namespace trav
