/*
 * Builds two semicolon-separated files for one day, sales and stock, from rows whose group begins
 * with the two characters the caller gives. Both exports take the day from the host form or from
 * ddatum, collect the text in memory and pass it to a common last step that writes Windows-1250
 * and, in batch mode, queues a mail with the same bytes. The sales export needs a host, because
 * the host loads the `__predaje` cursor; the stock export reads druh_skl itself. Failures go to
 * the log and come back as false.
 */
#include "exports/exp_prazdroj.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "sqldata/connector.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/text/codepage.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/vars/object_members.h"
#include "xbase/vars/vars.h"

namespace trav::exports {

using xb::Value;

namespace {

std::string setting(const char* n) { return xb::setting<std::string>(n, ""); }

// Numbers are printed without decimals or blanks, so a code gives the same text whether its column
// is numeric or character. Null and other kinds give "".
std::string text(const Value& v) {
  if (v.isNull()) return {};
  if (v.isText()) return v.str();
  if (v.isNumeric()) return xb::alltrim(xb::str(v.toDouble(), 20, 0));
  return {};
}
double num(const Value& v) { return !v.isNull() && v.isNumeric() ? v.toDouble() : 0; }

// A field: double quotes dropped, trailing blanks dropped, cut to `max`
// characters; a ";" would split the row, so it is written ",".
std::string field(const std::string& s, int max) {
  std::string t;
  for (char c : s) {
    if (c == '"') continue;
    t += c == ';' ? ',' : c;
  }
  return xb::left(xb::rtrim(t), max);
}

// STR(n, width, decimals) without its blanks and with a decimal comma.
std::string cislo(double n, int width, int decimals) {
  // For example 12.5 with width 12 and 4 decimals becomes "12,5000".
  std::string s = xb::alltrim(xb::str(n, width, decimals));
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

// A value that is not a date is formatted from day number 0. The separator is "." in rows and
// mails and "" in file names; with one character the result has 10 characters, which fits the
// buffer.
std::string ddmmyyyy(const Value& d, const char* sep) {
  xb::Ymd y = xb::ymdFromJulian(d.kind() == xb::Kind::Date ? d.julian() : 0);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d%s%02d%s%04d", y.day, sep, y.month, sep, y.year);
  return buf;
}

// Brings dates and datetimes to the same day number so that they can be compared; null, empty and
// other kinds give 0.
int32_t dayOf(const Value& v) {
  if (v.isNull()) return 0;
  if (v.kind() == xb::Kind::Date) return v.julian();
  if (v.kind() == xb::Kind::DateTime) return v.dtMs() ? xb::ttod(v.dtMs()) : 0;
  return 0;
}

// Each cell is its text and its greatest length. The cleaning in field() keeps a stray ";" or
// quote from shifting the columns.
std::string row(const std::vector<std::pair<std::string, int>>& cells) {
  std::string out;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i) out += ';';
    out += field(cells[i].first, cells[i].second);
  }
  return out + "\r\n";
}

std::string header(const std::vector<const char*>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) out += std::string(i ? ";" : "") + names[i];
  return out + "\r\n";
}

// Returns false on failure instead of throwing. The temporary file lies in the target's folder, so
// the rename stays on one volume and the old file remains until the new one is complete.
bool writeBeside(const std::string& path, const std::string& bytes) {
  const std::string tmp = path + ".new";
  {
    // The inner block closes the stream before the rename, which could fail on Windows while the
    // file is open.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Without the flush, a full disk might show only when the stream closes, after the test below
    // has passed.
    out.flush();
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) std::filesystem::remove(tmp, ec);
  return !ec;
}

// Answers the export's two questions from the open form. It holds the form weakly because the form
// holds the export object, and a strong pointer back would keep both alive for good.
class FormHost : public exp_prazdroj_host {
 public:
  explicit FormHost(std::weak_ptr<xb::Object> f) : form_(std::move(f)) {}
  bool datum(Value& out) override {
    auto box = xb::propertyObject(xb::propertyObject(form_.lock(), "txt_datum"), "txtdatdod");
    if (!box || !box->hasProperty("value")) return false;
    out = box->get("value");
    // Anything but a date counts as no answer, although `out` has been changed by then.
    return out.kind() == xb::Kind::Date;
  }
  bool sql_s_obrprpol(const Value& od, const Value& po) override {
    auto s = xb::propertyObject(form_.lock(), "s_sqlproc");
    if (!s || !s->hasMethod("sql_s_obrprpol")) return false;
    Value r = s->call("sql_s_obrprpol", {od, po});
    // Only a logical true is success; a number or null returned by the method counts as failure.
    return r.kind() == xb::Kind::Logical && r.asBool();
  }

 private:
  std::weak_ptr<xb::Object> form_;
};

// The names stand in the order of the cells in export_obr_pra, 23 in each, and nothing checks that
// they match. The same holds for the 15 of kHeadStavy and export_inv_pra.
const char* const kHeadObraty[] = {"ico", "cisloprevadzky", "nazovprevadzky", "psc", "ulica1", "mesto1",
                                   "pobockadistributora", "icodistributora", "nazovdistributora", "nazovpobocky",
                                   "ulica", "mesto", "eanprimarnyobal", "eansekundarnyobal",
                                   "cislopolozkydistributor", "cislopolozkypt", "nazovpolozky",
                                   "predajnajednotkalitre", "predanekusy", "predanehl", "datumpredaja",
                                   "predajnacena", "indikatorzlav"};
const char* const kHeadStavy[] = {"icodistributora", "nazovdistributora", "pobockadistributora", "nazovpobocky",
                                  "ulica1", "mesto1", "eanprimarnyobal", "eansekundarnyobal",
                                  "cislopolozkydistributor", "cislopolozkypt", "nazovpolozky",
                                  "skladovajednotkalitre", "mnozstvokusy", "mnozstvohl", "datum"};

}  // namespace

std::shared_ptr<exp_prazdroj_host> formHost(const std::shared_ptr<xb::Object>& form) {
  return std::make_shared<FormHost>(form);
}

XB_DEFINE_CLASS(exp_prazdroj, xb::Object, b) {
  b.prop("ddatum", &exp_prazdroj::ddatum)
      .prop("lbatch", &exp_prazdroj::lbatch)
      .prop("mailsender", &exp_prazdroj::mailsender)
      .prop("mailrecipient", &exp_prazdroj::mailrecipient)
      .prop("mailcc", &exp_prazdroj::mailcc)
      .prop("cdir", &exp_prazdroj::cdir);
  b.method("export_obr_pra", [](exp_prazdroj& o, std::vector<Value>& a) {
    // An argument that is not text becomes "", which selects the rows with an empty group, not all
    // rows.
    return Value::logical(o.export_obr_pra(!a.empty() && a[0].isText() ? a[0].str() : std::string()));
  });
  b.method("export_inv_pra", [](exp_prazdroj& o, std::vector<Value>& a) {
    return Value::logical(o.export_inv_pra(!a.empty() && a[0].isText() ? a[0].str() : std::string()));
  });
  // The form that holds the object hands itself over before the calls.
  b.method("sethost", [](exp_prazdroj& o, std::vector<Value>& a) {
    // Without a form as argument the former host stays, and the call still returns true.
    if (!a.empty() && a[0].kind() == xb::Kind::Object && a[0].obj()) o.host = formHost(a[0].obj());
    return Value::logical(true);
  });
}

void registerExpPrazdroj() { xb::registerClass<exp_prazdroj>("exp_prazdroj"); }

exp_prazdroj::exp_prazdroj() {
  // The day defaults to yesterday, the last complete day of sales.
  ddatum = Value::date(xb::addDays(xb::today(), -1));
  cdir = xb::os::addBs(xb::os::defaultFolder()) + "prazdroj";
  // An error here is not reported; it shows later, when finish() cannot write into the folder.
  std::error_code ec;
  std::filesystem::create_directories(cdir, ec);
  // The mail settings are read once, so a later change of them does not reach an object that
  // already exists; its properties can still be set.
  mailsender = setting("e_prazsender");
  mailrecipient = setting("e_prazrecip");
  mailcc = setting("e_prazcc");
}

// With ico "123" and kind "stav" the name is "prazdroj123-stav-" followed by day, month and year
// without separators. Repeating an export for the same day replaces the file.
std::string exp_prazdroj::fileName(const std::string& ico, const std::string& kind, const Value& day) {
  return "prazdroj" + xb::alltrim(ico) + "-" + kind + "-" + ddmmyyyy(day, "") + ".csv";
}

Value exp_prazdroj::feedDate() {
  Value d;
  // The host's date has precedence. ddatum is assigned also over a value that datum() left in `d`
  // before it returned false.
  if (!(host && host->datum(d))) d = ddatum;
  // The day is published as the end of the period, and the sales export then sets zac_ob to the
  // same day.
  xb::vars().declarePublic("kon_ob").value = d;
  return d;
}

bool exp_prazdroj::finish(const std::string& path, const std::string& utf8, bool sales, const Value& day) {
  // Converted once, so the attachment is the same bytes as the file and need not be read back from
  // disk.
  const std::string bytes = xb::fromUtf8(utf8, 1250);
  if (!writeBeside(path, bytes)) {
    xb::logMessage("Súbor " + path + " sa nepodarilo zapísať.");
    return false;
  }
  // Outside batch mode the work ends with a message to the user, and no mail is queued.
  if (!lbatch) {
    xb::messageBox("Súbor " + path + " bol vygenerovaný");
    return true;
  }
  auto app = oapp();
  const std::string d = ddmmyyyy(day, ".");
  auto C = [](const std::string& s) { return Value::character(s); };
  // The values are bound by position: ten for the columns up to partner and then the attachment.
  // `created` takes GETDATE() in the statement itself and so has no entry here.
  std::vector<xb::odbc::Param> p{
      sqlParam("to", C(xb::alltrim(mailrecipient))),
      sqlParam("from", C(xb::alltrim(mailsender))),
      sqlParam("cc", C(xb::alltrim(mailcc))),
      sqlParam("host", C("")),
      sqlParam("type", C("")),
      sqlParam("fatt1", C(xb::os::justFname(path))),
      sqlParam("head", C(sales ? "Obraty za " + d : "Stav " + d)),
      sqlParam("text", C(sales ? "Posielame Vám obraty za deň " + d + "." : "Posielame Vám stav ku dňu " + d + ".")),
      sqlParam("faktura", C("")),
      sqlParam("partner", C("")),
      sqlParam("att1", Value::binary(bytes))};
  xb::odbc::Outcome o;
  if (app)
    o = sqlRun(app->sqlhndl2,
               "INSERT INTO e_email_temp (e_mail_to, e_mail_from, e_mail_cc, e_mail_host, e_mail_type, e_mail_fatt1,"
               " e_mail_head, e_mail_text, faktura, partner, created, e_mail_att1)"
               " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, GETDATE(), ?)",
               p);
  // Without an application object no statement has run and `o` has no error text, hence the
  // separate test. The file already written stays on disk.
  if (!app || !o.ok) {
    xb::logMessage("Mail so súborom " + path + " sa nepodarilo zaradiť do fronty" +
                   (o.errors.empty() ? std::string(".") : ": " + o.errors[0].message));
    return false;
  }
  return true;
}

bool exp_prazdroj::export_obr_pra(const std::string& cskup) {
  const Value day = feedDate();
  xb::vars().declarePublic("zac_ob").value = day;
  auto& ses = xb::session();
  // Closing a cursor left from an earlier run makes the test below prove that this call has
  // created a new one.
  if (ses.used("__predaje")) ses.closeAlias("__predaje");
  // Both ends of the period are the same day. Without a host nothing can load the sales, so the
  // export stops here.
  const bool ok = host && host->sql_s_obrprpol(day, day);
  if (!ok || !ses.used("__predaje")) {
    xb::logMessage("Predaje za " + ddmmyyyy(day, ".") + " sa nepodarilo načítať, súbor obratov sa nevytvorí.");
    return false;
  }
  // The running total of one partner and one item: quantities are summed in mj and mj2, the other
  // columns are kept from the row read last.
  struct Skupina {
    std::map<std::string, Value> last;
    double mj = 0, mj2 = 0;
  };
  // The map also sets the order of the rows, by partner and then item, compared as text, so "10"
  // comes before "9".
  std::map<std::pair<std::string, std::string>, Skupina> groups;
  const std::string prefix = xb::left(cskup, 2);
  xb::Cursor& c = ses.need("__predaje");
  // Goes through the records by number, from 1, so deleted ones are met and have to be skipped.
  for (uint32_t r = 1; r <= c.reccount(); ++r) {
    c.go(r);
    if (c.deleted()) continue;
    // Keeps rows of other days out of the totals even if the loaded cursor holds some.
    if (dayOf(c.get("datum")) != day.julian()) continue;
    if (xb::left(text(c.get("skupina")), 2) != prefix) continue;
    auto& g = groups[{text(c.get("partner")), text(c.get("skl_cislo"))}];
    const double q = num(c.get("mnozstvo"));
    g.mj += q;
    // The coefficient is in litres per piece and the total in hectolitres: 40 pieces of 0.5 give
    // 40 * 0.5 / 100 = 0.2, printed as "0,2000".
    g.mj2 += q * num(c.get("koefmj2")) / 100;
    // Each row overwrites the former one, so with several prices in a day the file shows the last
    // row's price beside the summed quantity.
    for (const char* n : {"partner", "firma", "adresa", "mesto", "psc", "ico", "skl_cislo", "objcis", "jkpov", "druh",
                          "koefmj2", "pr_cena"})
      g.last[n] = c.get(n);
  }
  const std::string ico = setting("f_ico"), nazov = setting("f_nazov");
  const std::string ulica = xb::alltrim(setting("f_ulica")) + " " + setting("f_cdomu"), sidlo = setting("f_sidlo");
  std::string out = header({std::begin(kHeadObraty), std::end(kHeadObraty)});
  for (auto& [key, g] : groups) {
    auto t = [&](const char* n) { return text(g.last[n]); };
    out += row({{t("ico"), 10},
                {t("partner"), 20},
                {t("firma"), 40},
                {t("psc"), 6},
                {t("adresa"), 40},
                {t("mesto"), 40},
                {"1", 40},
                {ico, 30},
                {nazov, 40},
                {nazov, 40},
                {ulica, 40},
                {sidlo, 40},
                {t("jkpov"), 40},
                {"", 40},
                {t("skl_cislo"), 40},
                {t("objcis"), 40},
                {t("druh"), 40},
                {cislo(num(g.last["koefmj2"]), 8, 2), 40},
                {cislo(g.mj, 5, 0), 20},
                {cislo(g.mj2, 12, 4), 20},
                {ddmmyyyy(day, "."), 20},
                {cislo(num(g.last["pr_cena"]), 10, 3), 20},
                {"", 20}});
  }
  return finish(xb::os::addBs(cdir) + fileName(ico, "predaj", day), out, true, day);
}

bool exp_prazdroj::export_inv_pra(const std::string& cskupina) {
  // The day only labels the rows, the file name and the mail; the quantities are those in druh_skl
  // at the time of the run.
  const Value day = feedDate();
  auto& ses = xb::session();
  // The alias is tested as well as the result of opening, since need() below relies on it.
  if (!opendbf("druh_skl") || !ses.used("druh_skl")) {
    xb::logMessage("Tabuľku druh_skl sa nepodarilo otvoriť, súbor stavu sa nevytvorí.");
    return false;
  }
  const std::string ico = setting("f_ico"), nazov = setting("f_nazov");
  const std::string ulica = xb::alltrim(setting("f_ulica")) + " " + setting("f_cdomu"), sidlo = setting("f_sidlo");
  const std::string prefix = xb::left(cskupina, 2);
  std::string out = header({std::begin(kHeadStavy), std::end(kHeadStavy)});
  xb::Cursor& c = ses.need("druh_skl");
  // The whole table is read before anything is written, so an error on the way leaves a file from
  // an earlier run as it was.
  try {
    for (c.goTop(); !c.eof(); c.skip()) {
      if (xb::left(text(c.get("skupina")), 2) != prefix) continue;
      // Stock is converted like sales: 200 pieces of 0.5 litres are 200 * 0.5 / 100 = 1
      // hectolitre, printed as "1,0000".
      const double stav = num(c.get("stav")), koef = num(c.get("koefmj2"));
      out += row({{ico, 30},
                  {nazov, 40},
                  {"1", 40},
                  {nazov, 40},
                  {ulica, 40},
                  {sidlo, 40},
                  {text(c.get("jkpov")), 40},
                  {"", 40},
                  {text(c.get("skl_cislo")), 40},
                  {text(c.get("objcis")), 40},
                  {text(c.get("druh")), 40},
                  {cislo(koef, 8, 2), 40},
                  {cislo(stav, 5, 0), 20},
                  {cislo(stav * koef / 100, 12, 4), 20},
                  {ddmmyyyy(day, "."), 20}});
    }
  } catch (const xb::Error& e) {
    xb::logMessage("Súbor stavu sa nepodarilo zostaviť: " + e.text());
    return false;
  }
  // The false argument selects the stock wording for the mail's heading and text.
  return finish(xb::os::addBs(cdir) + fileName(ico, "stav", day), out, false, day);
}

}  // namespace trav::exports
