// The tyre B2B portal client (supplier stock and price import) and the
// partner price list download.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "eshop/http_client.h"
#include "eshop/web_support.h"
#include "eshop/webapi.h"
#include "frame/opendbf.h"
#include "xbase/data/row.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/text/codepage.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

XB_DEFINE_CLASS(pneub2b_webapi, xb::Object, b) {
  b.prop("cregion", &pneub2b_webapi::cregion)
      .prop("crequest", &pneub2b_webapi::crequest)
      .prop("lcxmlreq", &pneub2b_webapi::lcxmlreq)
      .prop("lcxmlresp", &pneub2b_webapi::lcxmlresp)
      .prop("lnoitems", &pneub2b_webapi::lnoitems);
  b.method("api_xmlcomm", [](pneub2b_webapi& o, std::vector<Value>& a) {
    std::string code = !a.empty() && a[0].isText() ? a[0].str() : std::string();
    return Value::logical(o.api_xmlcomm(code, a.size() > 1 ? a[1] : Value()));
  });
  b.method("web_stavy", [](pneub2b_webapi& o, std::vector<Value>& a) { return Value::logical(o.web_stavy(a.empty() ? Value() : a[0])); });
  b.method("web_ceny", [](pneub2b_webapi& o, std::vector<Value>&) { return Value::logical(o.web_ceny()); });
  b.method("web_stavyresp", [](pneub2b_webapi& o, std::vector<Value>&) { return Value::logical(o.web_stavyresp()); });
}

namespace {

// The platform's domain for the schema namespaces: the setting, else the
// import handler's host.
std::string domain() {
  std::string d = xb::alltrim(xb::setting<std::string>("e_b2bdomain", ""));
  return d.empty() ? urlHost(xb::alltrim(xb::setting<std::string>("e_b2bimportsrv", ""))) : d;
}

// Week of the year with weeks starting on Sunday, week 1 holding 1 January.
int sundayWeek(int32_t jd) {
  xb::Ymd d = xb::ymdFromJulian(jd);
  int32_t jan1 = xb::julianFromYmd(d.year, 1, 1);
  int w0 = xb::dayOfWeek(jan1) - 1;  // 0 Sunday
  return int((jd - jan1 + w0) / 7) + 1;
}

std::string dotOf(const std::string& kp, int32_t today) {
  std::string k = xb::alltrim(kp);
  if (k.size() < 4) return {};
  int w = std::atoi(k.substr(0, 2).c_str());
  int y = 2000 + std::atoi(k.substr(k.size() - 2).c_str());
  int c = xb::ymdFromJulian(today).year;
  if (c - y > 2) return k;
  if (c - y == 2 && sundayWeek(today) >= w) return k;
  return {};
}

std::string attr(std::string_view item, const std::string& name) {
  std::string key = " " + name + "=\"";
  size_t a = item.find(key);
  if (a == std::string_view::npos) return {};
  a += key.size();
  size_t e = item.find('"', a);
  if (e == std::string_view::npos) return {};
  std::string v(item.substr(a, e - a));
  for (auto [ent, ch] : std::vector<std::pair<std::string, std::string>>{
           {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&apos;", "'"}, {"&amp;", "&"}})
    for (size_t p = v.find(ent); p != std::string::npos; p = v.find(ent, p + 1)) v.replace(p, ent.size(), ch);
  return v;
}

std::set<std::string> webGroups() {
  std::set<std::string> g;
  if (xb::Cursor* s = web::table("skl_skup"))
    web::eachRow(*s, [&] {
      if (web::num(*s, "webcen") == 1) g.insert(web::trim(*s, "skupina"));
    });
  return g;
}

}  // namespace

std::string pneub2b_webapi::kind() const {
  if (crequest == "CEN") return "cen";
  if (crequest == "FULL") return "full";
  if (crequest == "RESET") return "reset";
  return "sta";
}

bool pneub2b_webapi::web_stavy(const Value& lstartalias) {
  lnoitems = false;
  sent_.clear();
  const bool withArg = lstartalias.isText() && !xb::alltrim(lstartalias.str()).empty();
  std::string alias = withArg ? xb::lower(xb::alltrim(lstartalias.str())) : std::string();
  if (alias.empty()) alias = web::cursor("skv") ? "skv" : "druh_skl";
  xb::Cursor* druh = web::table("druh_skl");
  if (!druh) {
    lnoitems = true;
    return false;
  }
  const bool cz = xb::upper(xb::alltrim(cregion)) == "CZ";
  struct Card {
    std::string number, id, objcis, ean, kp, vyrobca, skupina;
    bool excl = false, praca = false;
    int64_t zmena = 0;
    double price = 0, stock = 0;
  };
  std::map<std::string, Card> byNumber;
  std::vector<std::string> tableOrder;
  const std::string cond = alias == "druh_skl" ? web::activeFilter() : std::string();
  web::RowTest filter(cond);
  std::set<std::string> filtered;
  web::eachRow(*druh, [&] {
    Card k;
    k.number = web::trim(*druh, "skl_cislo");
    k.id = web::trim(*druh, "wskl_cislo");
    k.objcis = web::trim(*druh, "objcis");
    k.ean = web::trim(*druh, "jkpov");
    k.kp = web::trim(*druh, "kp");
    k.vyrobca = web::trim(*druh, "vyrobca");
    k.skupina = web::trim(*druh, "skupina");
    k.excl = web::flag(*druh, "excludecen");
    k.praca = web::flag(*druh, "praca");
    if (druh->hasField("pos_zmena")) {
      Value z = druh->get("pos_zmena");
      if (z.kind() == xb::Kind::DateTime) k.zmena = z.dtMs();
      else if (z.kind() == xb::Kind::Date && z.julian()) k.zmena = xb::datetimeFrom(z.julian(), 0);
    }
    const double p2 = web::num(*druh, cz ? "p_eii" : "p_cii");
    k.price = p2 != 0 ? p2 : web::num(*druh, cz ? "p_ei" : "p_ci");
    k.stock = web::num(*druh, "stav01") + web::num(*druh, "stav02") + web::num(*druh, "stav04") + web::num(*druh, "stav05");
    if (alias == "druh_skl" && (cond.empty() ? !k.excl : filter.test(*druh))) filtered.insert(k.number);
    tableOrder.push_back(k.number);
    byNumber.emplace(k.number, k);
  });
  std::vector<std::string> list;
  auto fromCursor = [&](const std::string& a, const std::string& field, bool withDeleted) {
    if (xb::Cursor* c = web::cursor(a))
      for (c->goTop(); !c->eof(); c->skip(1))
        if (withDeleted || !c->deleted()) list.push_back(web::trim(*c, field));
  };
  if (alias == "_karty") fromCursor("_karty", "skl_cislo", false);
  else if (alias == "skv") fromCursor("skv", "sklcis", true);
  else if (alias == "_fifopol") fromCursor("_fifopol", "skl_cislo", false);
  else
    for (const auto& n : tableOrder)
      if (filtered.count(n)) list.push_back(n);
  std::set<std::string> groups;
  if (alias != "_karty") groups = webGroups();

  const int64_t now = xb::rt().clock.now();
  std::vector<const Card*> cards;
  std::set<std::string> seen;
  for (const auto& n : list) {
    auto it = byNumber.find(n);
    if (it == byNumber.end() || !seen.insert(n).second) continue;
    const Card& k = it->second;
    if (alias != "_karty" && (!groups.count(k.skupina) || k.praca)) continue;
    if (withArg) {
      if (crequest == "FULL") {
        if (k.stock <= 0) continue;
      } else {
        if (k.excl) continue;
        if (alias != "druh_skl" && (k.zmena == 0 || now - k.zmena > 3700 * 1000LL)) continue;
      }
    }
    cards.push_back(&k);
  }
  if (cards.empty()) {
    lnoitems = true;
    return true;
  }
  const int32_t today = xb::datetimeDay(now);
  std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
  x += "<Request xmlns=\"https://" + web::xmlEscape(domain(), true) + "/SupplierStockPriceImport.xsd\">\r\n<Items>\r\n";
  for (const Card* k : cards) {
    if (k->objcis.empty() && k->id.empty() && k->ean.empty()) continue;
    double s = xb::roundHalfAway(k->stock, 0);
    std::string amount = s > 50 ? "50" : s < 0 ? "0" : xb::fixed(s, 0);
    auto a = [&](const char* n, const std::string& v) { x += std::string(" ") + n + "=\"" + web::xmlEscape(v, true) + "\""; };
    x += "<Item";
    a("ID", k->id);
    a("CodeInternal1", k->number);
    a("PartNo", k->objcis);
    a("EAN", k->ean);
    a("Manufacturer", k->vyrobca);
    a("DOT", dotOf(k->kp, today));
    a("Price", xb::fixed(k->price, 2));
    a("StockAmount", amount);
    x += " />\r\n";
    sent_.push_back({k->number, k->id, false});
  }
  x += "</Items>\r\n</Request>\r\n";
  lcxmlreq = x;
  return true;
}

bool pneub2b_webapi::web_ceny() {
  std::set<std::string> groups = webGroups();
  xb::Cursor* druh = web::table("druh_skl");
  if (!druh) {
    lnoitems = true;
    return false;
  }
  std::vector<std::string> numbers;
  web::eachRow(*druh, [&] {
    if (groups.count(web::trim(*druh, "skupina")) && !web::flag(*druh, "excludecen"))
      numbers.push_back(web::raw(*druh, "skl_cislo"));
  });
  {
    xb::SelectGuard keep;
    int width = druh->fieldWidth("skl_cislo");
    xb::Cursor& k = xb::session().createCursor("_karty", {xb::dbf::field("skl_cislo", 'C', width > 0 ? width : 10)});
    for (const auto& n : numbers) k.append({{0, Value::character(n)}});
  }
  return web_stavy(Value::character("_karty"));
}

bool pneub2b_webapi::web_stavyresp() {
  const std::string state = xb::alltrim(web::between(lcxmlresp, "<State>", "</State>"));
  if (lcxmlresp.empty() || xb::upper(state.substr(0, 2)) != "OK") {
    sent_.clear();
    return false;
  }
  const std::string items = web::between(lcxmlresp, "<Items>", "</Items>");
  size_t at = 0;
  for (int n = 0; n < 50000; ++n) {
    size_t a = items.find("<Item", at);
    if (a == std::string::npos) break;
    size_t e = items.find('>', a);
    if (e == std::string::npos) break;
    std::string_view item(items.data() + a, e - a + 1);
    at = e + 1;
    if (attr(item, "State").rfind("Ok", 0) != 0) continue;
    const std::string code = xb::alltrim(attr(item, "CodeInternal1"));
    const std::string id = xb::alltrim(attr(item, "ID"));
    for (auto& s : sent_)
      if (s.card == code && s.id.empty() && !id.empty()) {
        s.id = id;
        s.isNew = true;
      }
  }
  std::map<std::string, std::string> ids;
  for (const auto& s : sent_)
    if (s.isNew) ids[s.card] = s.id;
  sent_.clear();
  if (ids.empty()) return true;
  xb::Cursor* druh = web::table("druh_skl");
  if (!druh) return false;
  for (druh->goTop(); !druh->eof(); druh->skip(1)) {
    auto it = ids.find(web::trim(*druh, "skl_cislo"));
    if (it != ids.end()) druh->replace("wskl_cislo", Value::character(it->second));
  }
  if (!druh->hasPending() || druh->tableUpdate(1, false)) return true;
  // Another user changed a card meanwhile: nothing half-saved stays pending;
  // the IDs come back with the next exchange.
  druh->tableRevert(true);
  return false;
}

bool pneub2b_webapi::api_xmlcomm(const std::string& lcco, const Value& lckaralias) {
  xb::waitWindow("Aktualizácia pneub2b...", {true, 0});
  crequest = xb::upper(xb::alltrim(lcco));
  const bool reset = crequest == "RESET";
  if (crequest == "STA") {
    web_stavy(lckaralias.isText() && !xb::alltrim(lckaralias.str()).empty() ? lckaralias : Value());
  } else if (crequest == "CEN" || crequest == "FULL") {
    web_ceny();
  } else if (reset) {
    lcxmlreq = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Request xmlns=\"http://import/" +
               web::xmlEscape(domain(), true) + "/SupplierStockPriceReset.xsd\" />\r\n";
  } else {
    xb::waitClear();
    return false;
  }
  if (!reset && lnoitems) {
    xb::waitClear();
    return true;
  }
  std::shared_ptr<webhttp> own;
  std::shared_ptr<webhttp> http = sharedHttp();
  if (!http) http = own = std::make_shared<webhttp>();
  const std::string server = xb::alltrim(xb::setting<std::string>("e_b2bimportsrv", ""));
  const bool cz = xb::upper(xb::alltrim(cregion)) == "CZ";
  WebCall call;
  call.url = server + (reset ? "/SupplierStockPriceImport.ashx?cmd=stock_reset" : "/SupplierStockPriceImport.ashx?cmd=update");
  call.user = xb::setting<std::string>(cz ? "e_b2buser_cz" : "e_b2buser_sk", "");
  call.password = xb::setting<std::string>(cz ? "e_b2bpass_cz" : "e_b2bpass_sk", "");
  call.contentType = "text/xml; charset=utf-8";
  call.body = lcxmlreq;
  call.httpsOnly = true;  // the login travels with every exchange
  const std::string region = cz ? "cz" : "sk";
  web::writeText(web::here("pdreq" + kind() + "_" + region + ".xml"), xb::fromUtf8(lcxmlreq, 1250));
  lcxmlresp.clear();
  WebAnswer a = webPost(*http, call);
  xb::waitClear();
  bool ok = false;
  if (!a.answered) {
    xb::messageBox("Problém s pripojením na " + urlHost(server) + ".\rVaša IP adresa pravdepodobne nie je zaregistrovaná v systéme Pneub2b...",
                   16, "Komunikácia pneub2b");
  } else if (a.status != 200) {
    xb::messageBox("Problém s odozvou serveru (Response Status Code: " + std::to_string(a.status) + ")", 16,
                   "Chyba komunikácie");
  } else if (a.body.empty()) {
    xb::messageBox("200 empty", 0, "");
  } else {
    lcxmlresp = a.body;
    web::writeText(web::here("pdresp" + kind() + "_" + region + ".xml"), a.body);
    ok = true;
  }
  if (!reset) web_stavyresp();
  return ok;
}

// ---------------------------------------------------------------------------
// The partner price list.

int s_kradoprofistate(const std::string& lcktore) {
  std::shared_ptr<webhttp> own;
  std::shared_ptr<webhttp> http = sharedHttp();
  if (!http) http = own = std::make_shared<webhttp>();
  WebCall call;
  call.url = xb::alltrim(xb::setting<std::string>("e_b2bpartnersrv", "")) + "/PartnerCommunication.ashx?cmd=stock_price_list";
  call.user = xb::setting<std::string>("e_b2bpartneruser", "");
  call.password = xb::setting<std::string>("e_b2bpartnerpass", "");
  call.httpsOnly = true;
  call.headers = {{"Content", "Application/Json"}, {"Accept", "Application/Json"}};
  const std::string file = web::here("pricelist.xml");
  WebAnswer a = webGetFile(*http, call, file);
  if (!a.answered || a.status < 200 || a.status > 299) {
    xb::printMain(a.answered ? "HTTP " + std::to_string(a.status) + " " + a.reason : a.error);
    return 0;
  }
  std::string text;
  web::readText(file, text);
  const std::string state = web::between(text, "<State>", "</State>");
  if (state.rfind("Ok", 0) != 0) {
    xb::messageBox("Problém so stiahnutím údajov !\r" + state + " - " + web::between(text, "<Message>", "</Message>"), 16,
                   "Import pneub2b");
    return 0;
  }
  using xb::dbf::field;
  xb::dbf::TableDef def;
  def.fields = {field("skl_cislo", 'C', 10), field("druh", 'C', 40),     field("dopl_nazov", 'C', 40),
                field("objcis", 'C', 20),    field("ean", 'C', 20),      field("parobjcis", 'C', 20),
                field("item_id", 'C', 10),   field("vyrobca", 'C', 20),  field("p_ci", 'N', 10, 3),
                field("p_cdi", 'N', 10, 2),  field("stav", 'N', 10, 2),  field("deli_time", 'C', 4),
                field("deli_term", 'C', 2),  field("lexists", 'L', 1)};
  const std::string path = web::here("_kradoprofistate.dbf");
  auto& s = xb::session();
  if (s.used("_kradoprofistate")) s.closeAlias("_kradoprofistate");
  std::unique_ptr<xb::dbf::Table> t;
  try {
    t = xb::dbf::Table::create(path, def, true);
  } catch (const xb::Error& e) {
    xb::printMain(e.text());
    return 0;
  }
  const double dph2 = xb::setting<double>("dph2", 0);
  struct Group {
    const char* code;
    const char* section;
    const char* item;
  };
  const std::vector<Group> groups = {{"PT", "Tyres", "Tyre"}, {"PS", "SteelRims", "SteelRim"}};
  const std::string only = xb::upper(xb::alltrim(lcktore));
  const bool quiet = xb::upper(xb::programName()) == "TRAVKRADO";
  struct Item {
    std::string number, objcis;
    double p_cdi = 0, stav = 0;
  };
  std::vector<Item> rows;
  xb::Cursor* druh = web::table("druh_skl");
  for (const auto& g : groups) {
    if (!only.empty() && only != g.code) continue;
    const std::string sec = web::between(text, std::string("<") + g.section + ">", std::string("</") + g.section + ">");
    size_t total = 0;
    for (size_t p = sec.find("ID"); p != std::string::npos; p = sec.find("ID", p + 2)) ++total;
    for (int c = 1; c <= 100000; ++c) {
      const std::string it = web::between(sec, std::string("<") + g.item + ">", std::string("</") + g.item + ">", c);
      const std::string id = xb::alltrim(web::between(it, "<ID>", "</ID>"));
      if (it.empty() || id.empty()) break;
      xb::dbf::Record r = t->blank();
      auto put = [&](const char* f, const std::string& v) { r.set(f, Value::character(xb::left(v, t->fields()[size_t(t->fieldIndex(f))].width))); };
      const double price = xb::val(web::between(it, "<TotalPrice>", "</TotalPrice>"));
      const double stock = xb::val(web::between(it, "<StockAmount>", "</StockAmount>"));
      const std::string number = xb::left("P" + id, 10);
      put("skl_cislo", number);
      put("objcis", web::between(it, "<PartNo>", "</PartNo>"));
      put("ean", web::between(it, "<EAN>", "</EAN>"));
      put("parobjcis", web::between(it, "<ParentPartNo>", "</ParentPartNo>"));
      put("item_id", id);
      put("vyrobca", web::between(it, "<Manufacturer>", "</Manufacturer>"));
      r.set("p_cdi", Value::number(price));
      r.set("p_ci", Value::number(price / (1 + dph2 / 100)));
      r.set("stav", Value::number(stock));
      put("deli_time", web::between(it, "<DeliveryTime>", "</DeliveryTime>"));
      put("deli_term", web::between(it, "<DeliveryTimeTerm>", "</DeliveryTimeTerm>"));
      r.set("lexists", Value::logical(false));
      t->append(r);
      rows.push_back({number, xb::alltrim(web::between(it, "<PartNo>", "</PartNo>")), xb::roundHalfAway(price, 2), stock});
      if (!quiet) xb::waitWindow("Načítanie stavov..." + std::to_string(c) + "/" + std::to_string(total), {true, 0});
    }
    if (druh)
      for (druh->goTop(); !druh->eof(); druh->skip(1))
        if (web::trim(*druh, "skupina").rfind(g.code, 0) == 0) {
          druh->replace("stav", Value::number(0));
          druh->replace("stsklext", Value::number(0));
        }
  }
  t.reset();
  if (!quiet) xb::waitClear();
  if (xb::Cursor* md = web::cursor("_mdstavdruh")) {
    std::map<std::string, std::pair<std::string, std::string>> cards;
    if (druh) web::eachRow(*druh, [&] { cards[web::trim(*druh, "skl_cislo")] = {web::raw(*druh, "druh"), web::raw(*druh, "skupina")}; });
    for (const auto& r : rows) {
      xb::Row row;
      row.set("skl_cislo", Value::character(r.number));
      row.set("objcis", Value::character(r.objcis));
      row.set("p_cdi", Value::number(r.p_cdi));
      row.set("stav", Value::number(r.stav));
      auto it = cards.find(xb::alltrim(r.number));
      if (it != cards.end()) {
        row.set("druh", Value::character(it->second.first));
        row.set("skupina", Value::character(it->second.second));
      }
      md->appendRow(row);
    }
  }
  return 1;
}

}  // namespace trav
