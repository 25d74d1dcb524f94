// The connector programs of the feed shops (DXR, WFK, HRV, QHM) and their
// uploads: FTPS with AUTH TLS, the SFTP tree upload of changed files, the
// HTTPS multipart POST.
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "eshop/http_client.h"
#include "eshop/web_support.h"
#include "eshop/webapi.h"
#include "xbase/data/session.h"
#include "xbase/net/file_session.h"
#include "xbase/text/codepage.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
namespace fs = std::filesystem;

namespace {

// Holds trimmed copies, so the login stays usable after the cursor has moved on to other rows.
struct ShopRow {
  bool found = false;
  std::string host, user, password;
};

// The first shop row of `type`.
ShopRow shopRow(const std::string& type) {
  // When the table cannot be opened or no row matches, the empty default goes back, with found
  // still false.
  ShopRow r;
  if (xb::Cursor* c = web::table("s_esh_shops"))
    for (c->goTop(); !c->eof(); c->skip(1)) {
      // The table's value is upper-cased but `type` is not, so callers must pass it in capitals.
      // Rows marked deleted are passed over here by hand.
      if (c->deleted() || xb::upper(web::trim(*c, "type_shop")) != type) continue;
      r.found = true;
      r.host = web::trim(*c, "ftp_server");
      r.user = web::trim(*c, "ftp_user");
      r.password = web::trim(*c, "ftp_heslo");
      break;
    }
  return r;
}

// "host" or "host:port".
void splitHost(const std::string& text, int defPort, std::string& host, int& port) {
  host = text;
  port = defPort;
  // A colon counts as a port separator only when it is the single one in the text. An address with
  // several colons, as in IPv6, therefore stays whole and gets defPort.
  size_t c = text.rfind(':');
  if (c != std::string::npos && text.find(':') == c) {
    host = text.substr(0, c);
    // "shop:2121" gives port 2121. "shop:" and "shop:abc" make atoi return 0, and the next line
    // turns that back into defPort.
    port = std::atoi(text.c_str() + c + 1);
    if (port <= 0) port = defPort;
  }
}

// The DXR, WFK and QHM feeds write into this one folder, and the WFK upload walks the folder as a
// whole, so a file that another feed left here can go to the WFK server too.
std::string outFolder() { return web::here("TEMP/FTPOUT"); }

// The error code is dropped on purpose of the signature: a folder that could not be made shows
// only when a feed file is written into it. An existing folder is not an error.
void ensureFolder(const std::string& f) {
  std::error_code ec;
  fs::create_directories(f, ec);
}

std::string n2(double v) { return xb::fixed(xb::roundHalfAway(v, 2), 2); }

}  // namespace

bool ftps_send(const std::string& host, const std::string& user, const std::string& password,
               const std::string& localFile, const std::string& remoteName, int port) {
  xb::net::FileSessionOptions o;
  // Explicit FTPS begins on the ordinary control port and switches to TLS there, which is why the
  // DXR caller passes 21.
  o.protocol = xb::net::FileProtocol::FtpsExplicit;
  // A port written in the host text wins over the `port` argument, which is only the default.
  splitHost(host, port, o.host, o.port);
  o.user = user;
  o.password = password;
  // In passive mode the client opens the data connections too, so the server need not reach back
  // through a firewall on this side.
  o.passive = true;
  // peers are always verified; a shop with a certificate of its own CA names that CA
  o.extraCaFile = xb::setting<std::string>("e_webcafile", "");
  xb::net::FileSession s(o);
  xb::net::Status st = s.connect();
  // The file is sent only after a successful connect, so `st` keeps the first failure, and the
  // session is closed on both paths.
  if (st) st = s.putFile(localFile, remoteName);
  s.close();
  if (!st) {
    // The server's text can repeat what was sent to it, so the password is handed over for masking
    // before the text reaches the screen.
    xb::printMain(maskSecrets(st.text, {password}));
    return false;
  }
  return true;
}

// Walks the local tree with a stack of pairs, local folder and matching remote folder, instead of
// recursion. It only adds or replaces files on the server; a file deleted locally stays there.
bool sftp_send(const std::string& host, const std::string& user, const std::string& password,
               const std::string& localFolder, int port) {
  xb::net::FileSessionOptions o;
  o.protocol = xb::net::FileProtocol::Sftp;
  splitHost(host, port, o.host, o.port);
  o.user = user;
  o.password = password;
  o.knownHostsFile = xb::setting<std::string>("e_sftpknownhosts", "");
  xb::net::FileSession s(o);
  // Without a known-hosts file no connection is attempted. The made-up failure then runs through
  // the same branch as a real one and ends in the general connection message.
  xb::net::Status st = o.knownHostsFile.empty()
                           ? xb::net::Status::failure(xb::net::Fault::HostKey, "no known-hosts file")
                           : s.connect();
  if (!st) {
    using xb::net::Fault;
    if (st.fault == Fault::Login) xb::messageBox("Problém s autentifikáciou na SFTP !");
    else if (st.fault == Fault::Protocol) xb::messageBox("Problém s inicializáciou SFTP pripojenia !");
    else xb::messageBox("Problém s pripojením na SFTP !");
    return false;
  }
  // Files missing there, of another size or newer here.
  std::error_code ec;
  // The walk starts in the folder the session reports once connected, so `localFolder` itself is
  // not recreated there, only its contents.
  std::vector<std::pair<fs::path, std::string>> stack{{fs::path(localFolder), s.folder()}};
  bool ok = true;
  while (ok && !stack.empty()) {
    auto [dir, remote] = stack.back();
    stack.pop_back();
    std::vector<xb::net::RemoteEntry> there;
    // When the listing brings no entries, each file below counts as missing and is sent.
    s.list(remote, there);
    std::map<std::string, xb::net::RemoteEntry> byName;
    for (auto& e : there) byName[e.name] = e;
    std::vector<fs::directory_entry> items;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
      items.push_back(*it);
    // directory_iterator gives no defined order; sorting by name makes the files of a folder go
    // out in the same order on each run.
    std::sort(items.begin(), items.end(), [](auto& a, auto& b) { return a.path().filename() < b.path().filename(); });
    for (auto& item : items) {
      const std::string name = item.path().filename().string();
      // The root needs its own case, since joining "/" and "a.json" with a slash would give
      // "//a.json".
      const std::string target = remote == "/" ? "/" + name : remote + "/" + name;
      // Links are skipped before the folder test, because is_directory follows them and a link to
      // a parent folder would keep the walk going round.
      if (item.is_symlink(ec)) continue;
      auto known = byName.find(name);
      if (item.is_directory(ec)) {
        if (known == byName.end()) s.makeFolder(target);
        // Subfolders are only put on the stack, so the files of this folder are sent before
        // anything deeper.
        stack.emplace_back(item.path(), target);
        continue;
      }
      if (!item.is_regular_file(ec)) continue;
      // A missing file or a different size settles it; the clock is compared only when both sizes
      // agree.
      bool send = known == byName.end() || known->second.size != item.file_size(ec);
      if (!send) {
        auto t = fs::last_write_time(item.path(), ec);
        // The file clock has its own epoch, so the time is moved to the system clock before its
        // seconds can be used as a time_t.
        auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::file_clock::to_sys(t).time_since_epoch())
                        .count();
        // Listings give the server's local time, often to the minute only.
        std::time_t tt = std::time_t(secs);
        std::tm tm{};
        localtime_r(&tt, &tm);
        // Builds the local time as day plus milliseconds, the form of the remote time it is
        // compared with. 10:30:15 gives ((10*60+30)*60+15)*1000 = 37815000 ms after midnight.
        const int64_t local = xb::datetimeFrom(xb::julianFromYmd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
                                               ((tm.tm_hour * 60 + tm.tm_min) * 60 + tm.tm_sec) * 1000LL);
        const int64_t remoteTime = known->second.modified;
        // The slack is the part of the time the listing may have cut off: a day less 1 ms for a
        // bare date, 59999 ms for a whole minute, otherwise 999 ms. A file saved at 14:05:40 and
        // listed as 14:05 is within 14:05:59.999 and stays; one saved at 14:06:00 is sent.
        const int64_t slack = remoteTime % xb::kMsPerDay == 0 ? xb::kMsPerDay - 1 : remoteTime % 60000 == 0 ? 59999 : 999;
        // A remote time of 0 means there is nothing to compare with, so the file is sent.
        send = remoteTime == 0 || local > remoteTime + slack;
      }
      // A failed file does not stop the others in its folder; the outer loop then ends before the
      // next folder is opened.
      if (send && !s.putFile(item.path().string(), target)) ok = false;
    }
  }
  s.close();
  if (!ok) {
    xb::messageBox("Problém s odoslaním súboru !");
    return false;
  }
  return true;
}

bool s_webshop_dxr() {
  xb::waitWindow("Zápis stavov e-shop...", {true, 0});
  // A druh_skl that the caller has open is closed before the feed is built, and it is not opened
  // again here.
  if (xb::session().used("druh_skl")) xb::session().closeAlias("druh_skl");
  xb::waitWindow("", {false, 2});
  ensureFolder(outFolder());
  auto api = std::make_shared<qvaro_webapi>();
  api->Init();
  // These settings have to be in place before api_jsoncomm runs; cfile names the file that is
  // built and is then read again for the upload.
  api->csklady = "01,02";
  api->lajstavyskladov = true;
  api->lajstavy0 = true;
  api->lftp = true;
  api->cfile = outFolder() + "/stavy.json";
  api->s_ako = 2;
  api->s_klako = 4;
  // The result is kept rather than tested at once, so that the wait window is cleared on failure
  // as well.
  bool built = api->api_jsoncomm("STA");
  xb::waitClear();
  if (!built) return false;
  ShopRow row = shopRow("DXR");
  return ftps_send(row.host, row.user, row.password, api->cfile, "stavy.json", 21);
}

// Builds a JSON array from the cards, writes it to the upload folder, sends that folder and
// empties it only after success. After a failed upload the file therefore stays until the next
// run.
bool s_webshop_wfk() {
  xb::Cursor* druh = web::table("druh_skl");
  if (!druh) return false;
  std::string text = "[";
  bool first = true;
  web::eachRow(*druh, [&] {
    const std::string sku = web::trim(*druh, "dopl_nazov");
    // Returning from the lambda skips just this card. A card without dopl_nazov would have no sku.
    if (sku.empty()) return;
    double price = web::num(*druh, "p_ciii");
    // p_ciii has precedence, and p_ci is the price only when p_ciii is exactly 0.
    if (price == 0) price = web::num(*druh, "p_ci");
    double stock = web::num(*druh, "stav01");
    // Stock below zero goes out as "0.00", so -3 pieces never reach the shop as a negative number.
    if (stock < 0) stock = 0;
    JsonValue o = JsonValue::object();
    o.add("sku", JsonValue::string(sku));
    // Price and stock are JSON strings, not numbers, which keeps their two decimals: "12.50"
    // rather than 12.5.
    o.add("price", JsonValue::string(n2(price)));
    o.add("stock", JsonValue::string(n2(stock)));
    // The comma is put before each element but the first, so skipped cards leave no stray comma
    // and a table without usable cards gives an empty, still valid array.
    if (!first) text += ",";
    first = false;
    text += "\r\n" + o.dump(false);
  });
  text += "\r\n]";
  const std::string bytes = xb::fromUtf8(text, 1250);
  ensureFolder(outFolder());
  if (!web::writeText(outFolder() + "/feed-updateProductsBaseData.json", bytes)) return false;
  // This copy lies outside the upload folder and so survives the clean-up below. Its result is not
  // tested, because the upload does not depend on it.
  web::writeText(web::here("feed-updateProductsBaseData.json"), bytes);
  ShopRow row = shopRow("WFK");
  if (!sftp_send(row.host, row.user, row.password, outFolder(), 22)) return false;
  std::error_code ec;
  // Reached only when the whole upload succeeded. Just the top level is cleared; subfolders and
  // what they hold remain.
  for (auto it = fs::directory_iterator(outFolder(), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    // A name with ".TMP" anywhere in it is kept, in either case of letters, so "a.tmp.bak" stays
    // as well.
    if (xb::upper(it->path().filename().string()).find(".TMP") != std::string::npos) continue;
    fs::remove(it->path(), ec);
  }
  return true;
}

namespace {
// The HRV feed of every card (or of the document's cards with "SKV") into
// "_horvishopw1250.CSV" and `utf8`; false when a file cannot be written.
bool writeHorviFeed(xb::Cursor& druh, const std::string& code, const std::string& utf8);
// The multipart POST of `utf8` to the HRV shop; messages as the shop's
// connector shows them.
bool postHorviFeed(const std::string& utf8);
}  // namespace

bool s_webshop_horvi(const std::string& lcco) {
  // Blanks and case do not matter in the argument: " skv " selects the document's cards. A code
  // other than SKV or STA, the empty one included, gives the full feed.
  const std::string code = xb::upper(xb::alltrim(lcco));
  xb::Cursor* druh = web::table("druh_skl");
  if (!druh) return false;
  const std::string utf8 = web::here("_horvishop.csv");
  // STA writes no feed of its own: the shop takes only the full feed's file,
  // so the one an earlier run left goes out again.
  if (code != "STA" && !writeHorviFeed(*druh, code, utf8)) return false;
  return postHorviFeed(utf8);
}

namespace {

bool writeHorviFeed(xb::Cursor& druh_, const std::string& code, const std::string& utf8) {
  xb::Cursor* druh = &druh_;
  // Both names are loaded into maps once, so each card needs a map search instead of a search
  // through a table. Keys are trimmed here and on the cards; when a key occurs twice, the later
  // row wins.
  std::map<std::string, std::string> groups, suppliers;
  if (xb::Cursor* g = web::table("skl_skup")) web::eachRow(*g, [&] { groups[web::trim(*g, "skupina")] = web::raw(*g, "text"); });
  if (xb::Cursor* p = web::table("partner")) web::eachRow(*p, [&] { suppliers[web::trim(*p, "partner")] = web::raw(*p, "nazov"); });
  // With "SKV" and no `skv` cursor the set stays empty, no card passes, and the feed consists of
  // its heading alone.
  std::set<std::string> only;
  if (code == "SKV")
    if (xb::Cursor* s = web::cursor("skv")) web::eachRow(*s, [&] { only.insert(web::trim(*s, "sklcis")); });
  // Drops trailing blanks only and puts a backslash before each inner quote when `escaped` is set,
  // so a trailing inch mark in 1/2" is written as \" and does not end the field early.
  auto quoted = [](const std::string& v, bool escaped) {
    std::string t = xb::rtrim(v);
    if (escaped) {
      std::string e;
      for (char ch : t) {
        if (ch == '"') e += '\\';
        e += ch;
      }
      t = e;
    }
    return "\"" + t + "\"";
  };
  // The decimals follow the table's own field definition, so a change of the table shows in the
  // feed; a negative count is raised to 0.
  auto number = [&](const char* f) { return xb::fixed(web::num(*druh, f), std::max(0, druh->fieldDecimals(f))); };
  // The heading has 16 columns in the order in which the row below is put together. A column added
  // or moved has to change in both places.
  std::string csv =
      "skl_cislo,druh,dopl_nazov,skupina,nazskup,p_cdi,stav,id_dod,nazdod,vyrobca,objcis,jkpov,textecr,mer_jed,"
      "id_produkt,id_variant\r\n";
  web::eachRow(*druh, [&] {
    const std::string number_ = web::trim(*druh, "skl_cislo");
    if (code == "SKV" && !only.count(number_)) return;
    const std::string sk = web::trim(*druh, "skupina");
    const std::string dod = web::trim(*druh, "pos_dod");
    std::string line;
    line += quoted(web::raw(*druh, "skl_cislo"), false) + ",";
    line += quoted(web::raw(*druh, "druh"), true) + ",";
    line += quoted(web::raw(*druh, "dopl_nazov"), true) + ",";
    line += quoted(web::raw(*druh, "skupina"), false) + ",";
    // The name is cut to 20 characters before the quotes are escaped, so added backslashes do not
    // count and no escape is cut in half. An unknown group gives an empty field.
    line += quoted(xb::left(groups.count(sk) ? groups[sk] : std::string(), 20), true) + ",";
    line += number("p_cdi") + ",";
    line += number("stav") + ",";
    line += quoted(web::raw(*druh, "pos_dod"), false) + ",";
    line += quoted(xb::left(suppliers.count(dod) ? suppliers[dod] : std::string(), 40), true) + ",";
    line += quoted(web::raw(*druh, "vyrobca"), true) + ",";
    line += quoted(web::raw(*druh, "objcis"), true) + ",";
    line += quoted(web::raw(*druh, "jkpov"), true) + ",";
    line += quoted(web::raw(*druh, "textecr"), true) + ",";
    line += quoted(web::raw(*druh, "mer_jed"), false) + ",";
    // rezerva1 and rezerva2 fill the columns headed id_produkt and id_variant.
    line += quoted(web::raw(*druh, "rezerva1"), false) + ",";
    line += quoted(web::raw(*druh, "rezerva2"), false);
    csv += line + "\r\n";
  });
  const std::string w1250 = web::here("_horvishopw1250.CSV");
  const std::string bytes = xb::fromUtf8(csv, 1250);
  // The UTF-8 file is converted back from the Windows-1250 bytes, not taken from `csv`, so both
  // files hold the same characters even where the code page lacks one. It is written only if the
  // first file was.
  return web::writeText(w1250, bytes) && web::writeText(utf8, xb::toUtf8(bytes, 1250));
}

bool postHorviFeed(const std::string& utf8) {
  ShopRow row = shopRow("HRV");
  std::string host;
  int port = 443;
  splitHost(row.host, 443, host, port);
  std::shared_ptr<webhttp> own;
  // A shared client is used when there is one; otherwise a new client serves this one call.
  std::shared_ptr<webhttp> http = sharedHttp();
  if (!http) http = own = std::make_shared<webhttp>();
  WebCall call;
  call.url = "https://" + host + (port == 443 ? std::string() : ":" + std::to_string(port)) + "/api";
  std::error_code ec;
  // This matters above all for STA, which posts a file it did not write: if no earlier run left
  // one, the call ends before any request.
  if (!fs::is_regular_file(utf8, ec)) {
    xb::printMain("The file cannot be attached: " + utf8);
    return false;
  }
  WebAnswer a = webPostFile(*http, call, "_horvishop.csv", "_horvishop.csv", utf8);
  if (!a.answered) {
    xb::messageBox("Problém s odoslaním súboru...", 16, "Export HORVI");
    return false;
  }
  // Only 200 counts as success; other codes of the 2xx group end in the message too.
  if (a.status != 200) {
    xb::messageBox("Problém s odoslaním súboru..." + xb::padl(std::to_string(a.status), 10), 16, "Export HORVI");
    return false;
  }
  return true;
}

}  // namespace

// Only writes the price and stock file to the upload folder and stamps the day; nothing is sent
// from here.
bool s_webshop_qh() {
  xb::Cursor* druh = web::table("druh_skl");
  if (!druh) return false;
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<stavy>\r\n";
  web::eachRow(*druh, [&] {
    // Cards without wskupina and cards flagged nepouzivat are left out entirely, not sent with
    // zero stock.
    if (web::trim(*druh, "wskupina").empty() || web::flag(*druh, "nepouzivat")) return;
    // Values are escaped here, so callers pass them raw; the element names are written as they are
    // and must be valid XML names.
    auto el = [&](const char* n, const std::string& v) { x += std::string("<") + n + ">" + web::xmlEscape(v, false) + "</" + n + ">\r\n"; };
    x += "<polozka>\r\n";
    el("id", web::trim(*druh, "skl_cislo"));
    el("order_id", web::trim(*druh, "objcis"));
    el("ean", web::trim(*druh, "jkpov"));
    el("stav", n2(web::num(*druh, "stav1")));
    el("cena", n2(web::num(*druh, "p_cdi")));
    el("cenaakc", n2(web::num(*druh, "p_cdii")));
    el("cena_cz", n2(web::num(*druh, "p_edi")));
    el("cenaakc_cz", n2(web::num(*druh, "p_edii")));
    // The _de and _en prices repeat p_cdi and p_cdii; only the _cz pair has fields of its own,
    // p_edi and p_edii.
    el("cena_de", n2(web::num(*druh, "p_cdi")));
    el("cenaakc_de", n2(web::num(*druh, "p_cdii")));
    el("cena_en", n2(web::num(*druh, "p_cdi")));
    el("cenaakc_en", n2(web::num(*druh, "p_cdii")));
    x += "</polozka>\r\n";
  });
  x += "</stavy>\r\n";
  ensureFolder(outFolder());
  // The text is written without conversion, as the XML declaration names UTF-8, unlike the
  // Windows-1250 feed of WFK.
  if (!web::writeText(outFolder() + "/stavy.xml", x)) return false;
  // The day is stamped only after stavy.xml has been written, so a failed run leaves the former
  // day in poszmenaceny.txt.
  xb::Ymd d = xb::ymdFromJulian(xb::datetimeDay(xb::rt().clock.now()));
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d.day, d.month, d.year);
  web::writeText(web::here("poszmenaceny.txt"), buf);
  return true;
}

// The connector programs as classes, for callers that create them by name
// and call the method of the program's name (or `run`).
namespace feeds {

// Defines a class with the name of the connector function and binds one lambda to two method
// names. `Call` is pasted into that lambda, so it may use `arg`, the first argument if it is text
// and otherwise "".
#define TRAV_FEED_CLASS(Name, Call)                                                           \
  class Name : public xb::Object {                                                           \
   public:                                                                                   \
    XB_OBJECT_CLASS();                                                                       \
  };                                                                                         \
  XB_DEFINE_CLASS(Name, xb::Object, b) {                                                     \
    auto fn = [](Name&, std::vector<Value>& a) {                                             \
      [[maybe_unused]] std::string arg = !a.empty() && a[0].isText() ? a[0].str() : std::string(); \
      return Value::logical(Call);                                                           \
    };                                                                                       \
    b.method(#Name, fn);                                                                     \
    b.method("run", fn);                                                                     \
  }

// The leading ::trav:: is needed: inside this namespace the bare name means the class being
// defined, not the function.
TRAV_FEED_CLASS(s_webshop_dxr, ::trav::s_webshop_dxr())
TRAV_FEED_CLASS(s_webshop_wfk, ::trav::s_webshop_wfk())
TRAV_FEED_CLASS(s_webshop_horvi, ::trav::s_webshop_horvi(arg))
TRAV_FEED_CLASS(s_webshop_qh, ::trav::s_webshop_qh())

#undef TRAV_FEED_CLASS

}  // namespace feeds

// The classes can be created by name only after this has run. The registered text and the class
// name have to stay alike, since callers also use it as the method name.
void registerFeedClasses() {
  xb::registerClass<feeds::s_webshop_dxr>("s_webshop_dxr");
  xb::registerClass<feeds::s_webshop_wfk>("s_webshop_wfk");
  xb::registerClass<feeds::s_webshop_horvi>("s_webshop_horvi");
  xb::registerClass<feeds::s_webshop_qh>("s_webshop_qh");
}

}  // namespace trav
