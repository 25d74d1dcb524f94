// The web clients' HTTP exchanges over the runtime's network layer.
#include "eshop/http_client.h"

#include <filesystem>

#include "xbase/text/strings.h"
#include "xbase/vars/vars.h"

namespace trav {

XB_DEFINE_CLASS(webhttp, xb::Object, b) {
  b.prop("readtimeout", &webhttp::readtimeout).prop("lasterrortext", &webhttp::lasterrortext);
}

namespace {

// An existing variable keeps its value, so repeated calls do not drop a client that is already
// shared.
void declareIfMissing(const std::string& name, const xb::Value& v) {
  auto& vars = xb::vars();
  if (!vars.find(name)) vars.declarePublic(name).value = v;
}

}  // namespace

void declareKitVariables() {
  declareIfMissing("loHttp", xb::Value::logical(false));
  declareIfMissing("loJson", xb::Value::logical(false));
  declareIfMissing("loReq", xb::Value::logical(false));
  declareIfMissing("lnSuccess", xb::Value::number(0));
  declareIfMissing("lcHtml", xb::Value::character(""));
}

// Gives nullptr when the variable is missing, holds no object, or holds an object of another
// class, which the cast rejects; callers need no check of their own for the kind.
std::shared_ptr<webhttp> sharedHttp() {
  xb::Variable* v = xb::vars().find("loHttp");
  if (!v || !(v->value.kind() == xb::Kind::Object && v->value.obj())) return nullptr;
  return std::dynamic_pointer_cast<webhttp>(v->value.obj());
}

std::shared_ptr<webhttp> createSharedHttp() {
  // Must come first: the assignment to loHttp below uses the result of find() without a test and
  // relies on the variable being declared.
  declareKitVariables();
  if (auto h = sharedHttp()) return h;
  auto h = std::make_shared<webhttp>();
  xb::vars().find("loHttp")->value = xb::Value::object(h);
  xb::Variable* j = xb::vars().find("loJson");
  if (j && j->value.kind() != xb::Kind::Object) j->value = xb::Value::object(std::make_shared<xb::EmptyObject>());
  return h;
}

bool isHttps(const std::string& url) { return xb::lower(url.substr(0, 8)) == "https://"; }

std::string urlHost(const std::string& url) {
  size_t a = url.find("://");
  a = a == std::string::npos ? 0 : a + 3;
  size_t b = url.find_first_of(":/?#", a);
  return url.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

namespace {

xb::net::HttpRequest base(webhttp& http, const WebCall& call, const std::string& method) {
  xb::net::HttpRequest r;
  r.method = method;
  r.url = call.url;
  r.headers = call.headers;
  r.user = call.user;
  r.password = call.password;
  r.maxRedirects = 0;  // credentials never follow a redirect elsewhere
  // Seconds to milliseconds: the default 60 becomes 60000.
  r.ioTimeoutMs = int(http.readtimeout * 1000);
  // peers are always verified; a shop with a certificate of its own CA names that CA
  r.extraCaFile = xb::setting<std::string>("e_webcafile", "");
  return r;
}

WebAnswer perform(webhttp& http, const WebCall& call, xb::net::HttpRequest& r) {
  WebAnswer a;
  // Tested before the send, so a refused call opens no connection; it comes back with answered
  // false, like a failed one.
  if ((call.httpsOnly || !call.user.empty()) && !isHttps(call.url)) {
    a.error = "Credentials are sent only over https: " + call.url;
    http.lasterrortext = a.error;
    return a;
  }
  xb::net::HttpResponse resp;
  xb::net::Status st = http.client().send(r, resp);
  // An error status such as 404 is still an answer: answered is true and the error text stays
  // empty, so callers must look at `status` themselves.
  if (st.ok() || st.fault == xb::net::Fault::HttpStatus) {
    a.answered = true;
    a.status = resp.status;
    a.reason = resp.reason;
    a.body = std::move(resp.body);
    http.lasterrortext.clear();
    return a;
  }
  // Masked before it is stored, because the same text goes both to the caller and to
  // lasterrortext.
  a.error = maskSecrets(st.text, {call.password});
  http.lasterrortext = a.error;
  return a;
}

}  // namespace

WebAnswer webPost(webhttp& http, const WebCall& call) {
  auto r = base(http, call, "POST");
  r.body = call.body;
  r.contentType = call.contentType;
  return perform(http, call, r);
}

WebAnswer webPostEmpty(webhttp& http, const WebCall& call) {
  auto r = base(http, call, "POST");
  r.contentType = call.contentType;
  return perform(http, call, r);
}

WebAnswer webGet(webhttp& http, const WebCall& call) {
  auto r = base(http, call, "GET");
  return perform(http, call, r);
}

WebAnswer webGetFile(webhttp& http, const WebCall& call, const std::string& file) {
  auto r = base(http, call, "GET");
  r.acceptGzip = true;
  r.outputFile = file;
  return perform(http, call, r);
}

WebAnswer webPostFile(webhttp& http, const WebCall& call, const std::string& field, const std::string& fileName,
                      const std::string& path) {
  auto r = base(http, call, "POST");
  xb::net::HttpPart p;
  p.name = field;
  p.fileName = fileName;
  p.path = path;
  r.parts.push_back(p);
  return perform(http, call, r);
}

std::string maskSecrets(std::string text, const std::vector<std::string>& secrets) {
  for (const auto& s : secrets) {
    // An empty secret is found at every position, so the loop below would keep inserting asterisks
    // without end.
    if (s.empty()) continue;
    // The search goes on behind the three asterisks just written; a secret that is itself "*"
    // would otherwise be found again in its own mask.
    for (size_t at = text.find(s); at != std::string::npos; at = text.find(s, at + 3)) text.replace(at, s.size(), "***");
  }
  return text;
}

}  // namespace trav
