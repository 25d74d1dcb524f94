/*
 * Exports the state of repair orders, and on request their items, as tab-separated Windows-1250
 * text files and passes them on by mail or FTP. sendwww drives the run: it opens the tables,
 * writes the files, delivers them as nexpsub says and finally starts an optional program.
 * ordersText has to run before itemsText, because it collects the order numbers whose items are
 * exported. The holding form is reached through wwwzak_host; the implementation here looks up its
 * members by name, so sethost must come before a mail or FTP delivery.
 */
#include "service/wwwzak.h"

#include <filesystem>
#include <fstream>
#include <map>

#include "frame/opendbf.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/os/process.h"
#include "xbase/text/codepage.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/object_members.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

// Turns a field into export text: null gives an empty string, a number gets two decimals (5
// becomes "5.00"), a logical value "T" or "F". Dates fall through to an empty string and need
// datum instead.
std::string text(const Value& v) {
  if (v.isNull()) return {};
  if (v.isText()) return v.str();
  if (v.isNumeric()) return xb::fixed(v.toDouble(), 2);
  if (v.kind() == xb::Kind::Logical) return v.asBool() ? "T" : "F";
  return {};
}
std::string trim(const Value& v) { return xb::alltrim(text(v)); }
// Anything that is not a number counts as 0, so the price and quantity columns are still filled.
double num(const Value& v) { return v.isNumeric() ? v.toDouble() : 0; }

// Formats a date or date-time field. Null, empty and other kinds of value leave jd at 0, which
// stands for no date.
std::string datum(const Value& v) {
  int32_t jd = 0;
  if (!v.isNull() && v.kind() == xb::Kind::Date) jd = v.julian();
  if (!v.isNull() && v.kind() == xb::Kind::DateTime && v.dtMs() != 0) jd = xb::ttod(v.dtMs());
  // The year as dates are shown: with its century in the communication run
  // (which switches it on) and where the installation's setting asks for it.
  const bool century = xb::rt().set.century;
  // The blank pattern is as wide as a filled date, 10 characters with the century and 8 without.
  if (jd == 0) return century ? "  .  .    " : "  .  .  ";
  xb::Ymd d = xb::ymdFromJulian(jd);
  char buf[16];
  // The fifth of March 2024 gives "05.03.2024" here and "05.03.24" in the short form.
  if (century) std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d.day, d.month, d.year);
  else std::snprintf(buf, sizeof buf, "%02d.%02d.%02d", d.day, d.month, d.year % 100);
  return buf;
}

// Line breaks inside a field would split one record into several lines. Each CR and LF becomes its
// own space, so a CR LF pair leaves two.
std::string oneLine(const Value& v) {
  std::string s = text(v);
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return xb::alltrim(s);
}

// The path of `name`'s file-name part in `folder` (empty: the current folder).
std::string target(const std::string& folder, const std::string& name) {
  const std::string f = xb::alltrim(folder);
  // A folder given inside the name is dropped, so "x/zak.txt" with folder "out" ends up as
  // "out/zak.txt".
  const std::string base = xb::os::justFname(xb::alltrim(name));
  return xb::os::resolve(f.empty() ? base : xb::os::addBs(f) + base);
}

// Writes `utf8` in Windows-1250 beside `path` and renames it over; false
// (the reason logged) when that fails, the old file then untouched.
bool writeFile(const std::string& path, const std::string& utf8) {
  const std::string bytes = xb::fromUtf8(utf8, 1250);
  // The temporary file lies in the same folder as the target, so the rename does not have to cross
  // file systems.
  const std::string tmp = path + ".new";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.flush();
    // The stream state is tested after the flush, so one check covers a failed open, write or
    // flush.
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      xb::logMessage("Súbor " + path + " sa nepodarilo zapísať.");
      return false;
    }
  }
  std::error_code ec;
  // The error_code form reports failure without throwing, so the temporary file can be removed and
  // the reason logged.
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    xb::logMessage("Súbor " + path + " sa nepodarilo zapísať.");
    return false;
  }
  return true;
}

template <class F>
void eachRow(xb::Cursor& c, F f) {
  // Visits records by number from 1 and leaves out deleted ones. The callback gets the cursor
  // placed on the current row; afterwards the cursor stays on the last record visited.
  for (uint32_t r = 1; r <= c.reccount(); ++r) {
    c.go(r);
    if (!c.deleted()) f(c);
  }
}

// Written between lines and not after the last one, so an export without rows is an empty text.
const char* const kJoin = "\r\n";

// ---- a host reached by member names ----

class ObjectHost : public wwwzak_host {
 public:
  // Adapts a form to wwwzak_host by property and method names. The form is held weakly: it holds
  // the wwwzak object, which holds this host, and a strong pointer back would keep all three
  // alive. Once the form is gone, the calls have no effect or report failure.
  explicit ObjectHost(std::weak_ptr<xb::Object> f) : form_(std::move(f)) {}

  // A form without a retval property is passed over silently, so the result is optional for it.
  void retval(bool v) override {
    if (auto f = form_.lock(); f && f->hasProperty("retval")) f->set("retval", Value::logical(v));
  }
  // Checks the sender first and the recipient second. On failure `why` receives a phrase that
  // sendwww puts after the word for the form in its log message.
  bool canMail(std::string& why) override {
    auto m = member("mail");
    if (!m || !m->hasMethod("sendmail")) {
      why = "nemá odosielateľa pošty (mail)";
      return false;
    }
    if (xb::alltrim(cemail()).empty()) {
      why = "nemá adresu príjemcu (cemail)";
      return false;
    }
    return true;
  }
  // A missing form, a missing property and a value that is not text all give an empty string,
  // which canMail reports as no recipient.
  std::string cemail() override {
    auto f = form_.lock();
    if (!f || !f->hasProperty("cemail")) return {};
    Value v = f->get("cemail");
    return v.isText() ? v.str() : std::string();
  }
  bool sendmail(const wwwzak_mail& m) override {
    return guarded("mail.sendmail", [&] { return sendmailOf(m); });
  }
  bool ftpconect(const wwwzak_ftp& s) override {
    return guarded("ftp.ftpconect", [&] { return ftpconectOf(s); });
  }
  bool aktualizuj_zak() override {
    return guarded("s_sqlproc.aktualizuj_eshop", [&] { return zakOf(); });
  }

 private:
  // A member that refuses a property or a call is a failed step, logged.
  template <class F>
  static bool guarded(const char* what, F&& f) {
    // Catches xb::Error alone; other exceptions pass on to the caller.
    try {
      return f();
    } catch (const xb::Error& e) {
      xb::logMessage(std::string(what) + ": " + e.text());
      return false;
    }
  }
  bool sendmailOf(const wwwzak_mail& m) {
    auto o = member("mail");
    if (!o) return false;
    // The sender takes its input from properties, so they are all set before the call.
    o->set("csubject", Value::character(m.csubject));
    o->set("cmessage", Value::character(m.cmessage));
    o->set("crecipient", Value::character(m.crecipient));
    o->set("cusername", Value::character(m.cusername));
    o->set("cattachment", Value::character(m.cattachment));
    Value r = o->call("sendmail");
    return r.kind() == xb::Kind::Logical && r.asBool();
  }
  // Sets the connection data on the ftp member and then connects. The later ftpsendfile and
  // ftpclose calls work on that same member, so this has to come first.
  bool ftpconectOf(const wwwzak_ftp& s) {
    auto o = member("ftp");
    if (!o || !o->hasMethod("ftpconect")) return false;
    o->set("lcadresar", Value::character(s.lcadresar));
    o->set("lcpassword", Value::character(s.lcpassword));
    o->set("lcserver", Value::character(s.lcserver));
    o->set("lcusername", Value::character(s.lcusername));
    o->set("lcproxy", Value::character(s.lcproxy));
    o->set("lpermanent", Value::logical(s.lpermanent));
    o->set("nftpport", Value::number(s.nftpport));
    return truth(o->call("ftpconect"));
  }

 public:
  // Unlike ftpconect, this does not catch errors itself; sendwww wraps the call, as it does
  // ftpclose, and logs the error with the name of the step.
  bool ftpsendfile(const std::string& src, const std::string& dst) override {
    auto o = member("ftp");
    if (!o) return false;
    o->set("lcsource", Value::character(src));
    o->set("lctarget", Value::character(dst));
    return truth(o->call("ftpsendfile"));
  }
  bool ftpclose() override {
    auto o = member("ftp");
    return o && truth(o->call("ftpclose"));
  }

 private:
  // Sets lnotep on the s_sqlproc member before calling its update with "ZAK". A missing member or
  // method gives false without a log entry.
  bool zakOf() {
    auto o = member("s_sqlproc");
    if (!o || !o->hasMethod("aktualizuj_eshop")) return false;
    o->set("lnotep", Value::logical(true));
    return truth(o->call("aktualizuj_eshop", {Value::character("ZAK")}));
  }

  // A result of another kind, such as a number or null, counts as failure.
  static bool truth(const Value& v) { return v.kind() == xb::Kind::Logical && v.asBool(); }
  // The member is looked up at each call and not kept, so a member replaced on the form is picked
  // up.
  std::shared_ptr<xb::Object> member(const char* name) { return xb::propertyObject(form_.lock(), name); }
  std::weak_ptr<xb::Object> form_;
};

}  // namespace

std::shared_ptr<wwwzak_host> objectHost(const std::shared_ptr<xb::Object>& form) {
  return std::make_shared<ObjectHost>(form);
}

XB_DEFINE_CLASS(wwwzak, xb::Object, b) {
  b.prop("cadresar", &wwwzak::cadresar)
      .prop("csuborzak", &wwwzak::csuborzak)
      .prop("csuborpol", &wwwzak::csuborpol)
      .prop("lpoloz", &wwwzak::lpoloz)
      .prop("nexpsub", &wwwzak::nexpsub)
      .prop("cktore", &wwwzak::cktore)
      .prop("npocdni", &wwwzak::npocdni)
      .prop("cserver", &wwwzak::cserver)
      .prop("cuser", &wwwzak::cuser)
      .prop("cheslo", &wwwzak::cheslo)
      .prop("cadrftp", &wwwzak::cadrftp)
      .prop("cproxy", &wwwzak::cproxy)
      .prop("cport", &wwwzak::cport)
      .prop("lperm", &wwwzak::lperm)
      .prop("lqvrs", &wwwzak::lqvrs)
      .prop("cprgafter", &wwwzak::cprgafter);
  b.method("sendwww", [](wwwzak& o, std::vector<Value>&) { return Value::logical(o.sendwww()); });
  // The form that holds the object hands itself over before sendwww.
  b.method("sethost", [](wwwzak& o, std::vector<Value>& a) {
    // An argument that is missing or not an object leaves the present host as it was; the call
    // returns true all the same.
    if (!a.empty() && a[0].kind() == xb::Kind::Object && a[0].obj()) o.host = objectHost(a[0].obj());
    return Value::logical(true);
  });
}

void registerWwwzak() { xb::registerClass<wwwzak>("wwwzak"); }

// Builds the orders text, one line of 24 fields per order taken. If `orders` is given, the order
// numbers are appended to it in the order of the lines, which itemsText then follows. The table
// zakazka must already be open.
std::string wwwzak::ordersText(std::vector<std::string>* orders) {
  auto& ses = xb::session();
  xb::Cursor& zk = ses.need("zakazka");
  // A filter left on the table would hide orders from the export. It is not put back afterwards.
  zk.setFilter("");
  std::map<std::string, std::string> technik;
  // Maps technician numbers to names; for a repeated number emplace keeps the first name. If the
  // table is not open, the map stays empty and the name column is blank.
  if (ses.used("v_technik"))
    eachRow(ses.need("v_technik"), [&](xb::Cursor& c) { technik.emplace(trim(c.get("id_technik")), trim(c.get("technik"))); });
  const bool v = xb::upper(xb::alltrim(cktore)) == "V";
  // The earliest completion day still taken in "V" mode. With npocdni 7 on the 15th it is the 8th,
  // and that day itself is included.
  const int32_t od = xb::addDays(xb::today(), -int64_t(npocdni));
  std::string out;
  bool first = true;
  eachRow(zk, [&](xb::Cursor& c) {
    // Orders whose state is not "U" are taken in either mode. Those in state "U" need "V" mode and
    // a completion day that is recent enough.
    bool take = xb::rtrim(text(c.get("stav"))) != "U";
    if (!take && v) {
      Value u = c.get("ukoncenie");
      // Brings both date kinds to a day number, with null or an empty date-time as 0. The test
      // below rejects 0, so an order in state "U" without a completion day is left out.
      int32_t jd = u.isNull() ? 0 : u.kind() == xb::Kind::DateTime ? (u.dtMs() ? xb::ttod(u.dtMs()) : 0) : u.julian();
      take = jd != 0 && jd >= od;
    }
    if (!take) return;
    const std::string typ = xb::rtrim(text(c.get("typopravy")));
    // Both sides of this lookup went through trim, so padding does not matter and numeric keys get
    // the same form.
    auto t = technik.find(trim(c.get("id_technik")));
    // The position of a field is its column in the file, so a reader depends on this order. Prices
    // are padded to 7 characters: 12.5 becomes "  12.50". For repair types "Z" and "R" koncena is
    // written as 0. Fields taken with text instead of trim keep their padding.
    const std::string f[24] = {trim(c.get("zakazka")),
                               trim(c.get("kod_www")),
                               trim(c.get("druh")),
                               trim(c.get("typ")),
                               trim(c.get("vyr_cislo")),
                               trim(c.get("firma")),
                               trim(c.get("adresa")),
                               trim(c.get("psc")),
                               trim(c.get("mesto")),
                               xb::str(num(c.get("cena")), 7, 2),
                               xb::str(typ == "Z" || typ == "R" ? 0 : num(c.get("koncena")), 7, 2),
                               datum(c.get("datum")),
                               datum(c.get("termin")),
                               trim(c.get("vyrobca")),
                               t == technik.end() ? std::string() : t->second,
                               text(c.get("stav")),
                               oneLine(c.get("popisoprav")),
                               oneLine(c.get("popis")),
                               text(c.get("typopravy")),
                               text(c.get("vymkod")),
                               datum(c.get("dat_ukon")),
                               datum(c.get("ukoncenie")),
                               text(c.get("intcgar")),
                               text(c.get("hz0"))};
    if (!first) out += kJoin;
    first = false;
    // The bound has to match the size of the array above when a column is added or removed.
    for (int i = 0; i < 24; ++i) {
      if (i) out += '\t';
      out += f[i];
    }
    if (orders) orders->push_back(trim(c.get("zakazka")));
  });
  return out;
}

// Builds the items text. The item lines are first grouped by order number in one pass over the
// table, then written in the sequence of `orders`; items of other orders are dropped. Within an
// order the items keep their table sequence.
std::string wwwzak::itemsText(const std::vector<std::string>& orders) {
  auto& ses = xb::session();
  std::map<std::string, std::string> dopl;
  // Extra names by stock number, the first one winning for a duplicate. If the table is not open,
  // that column stays empty.
  if (ses.used("druh_skl"))
    eachRow(ses.need("druh_skl"), [&](xb::Cursor& c) { dopl.emplace(trim(c.get("skl_cislo")), text(c.get("dopl_nazov"))); });
  std::map<std::string, std::vector<std::string>> lines;
  eachRow(ses.need("o_polozky"), [&](xb::Cursor& c) {
    const std::string sk = text(c.get("skl_cislo"));
    std::string d4;
    // The comparison is by numeric value, so padding or leading zeros do not matter. Items with
    // this number get no extra name, even if the table has one.
    if (xb::val(sk) != 100000) {
      auto d = dopl.find(xb::alltrim(sk));
      if (d != dopl.end()) d4 = d->second;
    }
    // The item name is followed by a space before its tab. Quantity 2 is written as "   2.000" and
    // price 12.5 as "  12.50".
    lines[trim(c.get("id_obj"))].push_back(trim(c.get("id_obj")) + "\t" + sk + "\t" + trim(c.get("druh")) + " \t" +
                                           d4 + "\t" + xb::str(num(c.get("mnozstvo")), 8, 3) + "\t" +
                                           xb::str(num(c.get("cena")), 7, 2));
  });
  std::string out;
  bool first = true;
  for (const auto& z : orders) {
    auto l = lines.find(z);
    // An order without items adds no line, not even an empty one.
    if (l == lines.end()) continue;
    for (const auto& line : l->second) {
      if (!first) out += kJoin;
      first = false;
      out += line;
    }
    lines.erase(l);  // an order number listed twice gives its items once
  }
  return out;
}

// Runs the whole export. False means that it stopped early: no file name, no table, a failed
// write, no FTP connection or a failed transfer. A failed mail does not stop it; that outcome goes
// to the host through retval and the method still returns true.
bool wwwzak::sendwww() {
  if (xb::alltrim(csuborzak).empty()) {
    xb::messageBox("Nemáte vyplnené meno exportného súboru...", xb::mb::IconExclamation, "Export");
    return false;
  }
  auto& ses = xb::session();
  if (!opendbf("zakazka") || !ses.used("zakazka")) {
    xb::logMessage("Tabuľku zakazka sa nepodarilo otvoriť, stav opráv sa neodošle.");
    return false;
  }
  // The result is not checked, because ordersText copes without the technicians.
  opendbf("v_technik");
  bool polozky = lpoloz;
  // A missing name or table for the items turns off just the items file; the orders are still
  // exported.
  if (polozky && xb::alltrim(csuborpol).empty()) {
    xb::logMessage("Meno súboru položiek nie je vyplnené, súbor položiek sa nezapíše.");
    polozky = false;
  }
  if (polozky) {
    opendbf("o_polozky");
    opendbf("druh_skl");
    // Only o_polozky is required here, since itemsText can do without druh_skl.
    if (!ses.used("o_polozky")) {
      xb::logMessage("Tabuľku o_polozky sa nepodarilo otvoriť, súbor položiek sa nezapíše.");
      polozky = false;
    }
  }
  std::vector<std::string> orders;
  const std::string zakPath = target(cadresar, csuborzak);
  const std::string polPath = polozky ? target(cadresar, csuborpol) : std::string();
  try {
    // The orders come first because ordersText fills the list that itemsText reads. If the items
    // then fail, the new orders file stays in place.
    if (!writeFile(zakPath, ordersText(&orders))) return false;
    if (polozky && !writeFile(polPath, itemsText(orders))) return false;
  } catch (const xb::Error& e) {
    xb::logMessage("Stav opráv sa nepodarilo zapísať: " + e.text());
    return false;
  }
  const int sposob = int(nexpsub);
  // With method 1 the files themselves are the result, so success is reported as soon as they are
  // written.
  if (sposob == 1 && host) host->retval(true);
  // This update does not depend on the delivery method, and its result does not affect the rest of
  // the run.
  if (lqvrs) {
    if (host)
      host->aktualizuj_zak();
    else
      xb::logMessage("Stav zákaziek na webe sa neaktualizuje: chýba objekt s_sqlproc.");
  }
  if (sposob == 2) {
    // This reason is used when there is no host; otherwise canMail replaces it when it refuses.
    std::string why = "nemá hostiteľa";
    if (!host || !host->canMail(why)) {
      xb::logMessage("Stav opráv sa neodošle poštou: formulár " + why + ". Súbory zostávajú v " + zakPath + ".");
      if (host) host->retval(false);
    } else {
      const std::string firma = xb::alltrim(xb::setting<std::string>("f_nazov", ""));
      wwwzak_mail m;
      m.csubject = "Aktualizácia zákaziek";
      m.cmessage = "Aktualizácia stavu zákaziek k " + datum(Value::date(xb::today())) + ", firma " + firma;
      m.crecipient = host->cemail();
      m.cusername = firma;
      // Several attachments are passed as one string of paths separated by a comma.
      m.cattachment = zakPath + (polozky ? "," + polPath : std::string());
      const bool ok = host->sendmail(m);
      if (!ok) xb::logMessage("Stav opráv sa nepodarilo odoslať poštou na " + m.crecipient + ".");
      host->retval(ok);
    }
  }
  if (sposob == 3) {
    wwwzak_ftp f;
    f.lcadresar = cadrftp;
    f.lcpassword = cheslo;
    f.lcserver = cserver;
    f.lcusername = xb::alltrim(cuser);
    f.lcproxy = xb::alltrim(cproxy);
    f.lpermanent = lperm;
    // The port is kept as text, so "21" becomes 21 here.
    f.nftpport = int(xb::val(cport));
    // A missing host counts as not connected. Past the check below the host is therefore known to
    // exist and is used without further tests.
    const bool connected = host && host->ftpconect(f);
    xb::waitWindow("Zápis na vzdialený server...", {.nowait = true});
    if (!connected) {
      if (!host) xb::logMessage("Stav opráv sa neodošle na FTP: formulár nemá FTP klienta.");
      xb::waitClear();
      xb::messageBox("Na server " + cserver + " sa nepodarilo pripojiť...", xb::mb::IconExclamation,
                     "Pripojenie na FTP");
      // Without a connection the run ends here and the program in cprgafter is not started.
      return false;
    }
    // From here a failing step is skipped and the rest goes on.
    auto guarded = [](const char* step, auto&& fn) {
      try {
        return fn();
      } catch (const xb::Error& e) {
        xb::logMessage(std::string("Stav opráv, ") + step + ": " + e.text());
      } catch (const std::exception& e) {
        xb::logMessage(std::string("Stav opráv, ") + step + ": " + e.what());
      }
      // Reached after a caught exception, so a step that throws counts as one that returned false.
      return false;
    };
    // Remote names are in lower case and joined with a slash: cadrftp "web" and "Zak.TXT" give
    // "web/zak.txt". An empty cadrftp gives the bare name.
    auto remote = [&](const std::string& name) {
      const std::string d = xb::alltrim(cadrftp);
      return (d.empty() ? std::string() : d + "/") + xb::lower(xb::alltrim(name));
    };
    bool sent = guarded("odoslanie súboru zákaziek",
                        [&] { return host->ftpsendfile(zakPath, remote(csuborzak)); });
    // `sent` stands on the right of the &&, so the items file is sent even if the orders file
    // failed, and one failure is enough to fail the transfer.
    if (polozky)
      sent = guarded("odoslanie súboru položiek",
                     [&] { return host->ftpsendfile(polPath, remote(csuborpol)); }) && sent;
    if (!sent) {
      xb::waitClear();
      xb::messageBox("Prenos na server nebol úspešný...", xb::mb::IconExclamation, "Download súborov");
      return false;
    }
    // A close that fails is reported to the user and the host as a failed transfer, but the run
    // goes on to the program below.
    if (!guarded("zatvorenie spojenia", [&] { return host->ftpclose(); })) {
      xb::messageBox("Prenos na server nebol úspešný...", xb::mb::IconExclamation, "Download súborov");
      host->retval(false);
    } else {
      xb::waitWindow("Prenos súborov bol úspešný...", {.timeoutSec = 3});
      host->retval(true);
    }
  }
  const std::string prg = xb::alltrim(cprgafter);
  // A program that is named but does not exist is skipped without a message.
  if (!prg.empty() && xb::os::fileExists(prg)) {
    const std::string full = xb::os::resolve(prg);
    // The resolved path is the sole element of the command, so text after a space in cprgafter is
    // part of the file name and not an argument.
    xb::os::RunResult r = xb::os::runProgram({full}, -1);
    // The outcome is just logged and does not change the return value. A program ended by signal 9
    // is logged with code 137, that is 128 + 9.
    if (!r.started)
      xb::logMessage("Program " + full + " sa nepodarilo spustiť: " + r.error);
    else
      xb::logMessage("Program " + full + " skončil s kódom " +
                     std::to_string(r.signal ? 128 + r.signal : r.exitCode) + ".");
  }
  // Removes a wait message that may still be showing from the FTP branch.
  xb::waitClear();
  return true;
}

}  // namespace trav
