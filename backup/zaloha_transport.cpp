// The exchange transports of a backup: FTP through the host's FTP client,
// SQL Server through a connection of the object's own, e-mail through the
// host's mail object.
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "backup/zaloha_util.h"
#include "backup/zalohy.h"
#include "sqldata/connector.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/sql_text.h"
#include "xbase/os/files.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/vars/object_members.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
namespace fs = std::filesystem;

namespace {

// A connect-string value in braces, every "}" doubled.
std::string braced(const std::string& v) {
  std::string out = "{";
  for (char c : v) {
    out += c;
    if (c == '}') out += '}';
  }
  return out + "}";
}

// Letters, digits and "_" only: a collation name that may stand in a statement.
bool plainName(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!std::isalnum(c) && c != '_') return false;
  return true;
}

class FolderKeeper {
 public:
  FolderKeeper() : folder_(xb::os::defaultFolder()) {}
  ~FolderKeeper() {
    try {
      xb::os::setDefaultFolder(folder_);
    } catch (const xb::Error&) {
    }
  }

 private:
  std::string folder_;
};

const int32_t kJulian1900 = xb::julianFromYmd(1900, 1, 1);

}  // namespace

bool zalohy::zapisnaftp() {
  if (ltest) return true;
  auto ftp = xb::propertyObject(ohost, "ftp");
  if (!ftp) return false;
  setProgressText("Zápis na FTP server");
  FolderKeeper keep;
  try {
    Value r = ftp->call("senddir", {Value::character(zal::disk(cadrzapak))});
    return r.kind() == xb::Kind::Logical && r.asBool();
  } catch (const xb::Error& e) {
    xb::logMessage("Zápis na FTP server: " + e.text());
    return false;
  }
}

bool zalohy::vyberzftp() {
  if (ltest) return true;
  auto ftp = xb::propertyObject(ohost, "ftp");
  if (!ftp) return false;
  bool ok = false;
  try {
    zal::makeFolder(cadrftpin);
    if (lulozdroj && !xb::alltrim(cadrsave).empty()) {
      zal::makeFolder(cadrsave);
      ftp->set("csavedir", Value::character(zal::disk(cadrsave)));
    }
    setProgressText("Sťahovanie z FTP");
    FolderKeeper keep;
    if (lmazftpin) {
      std::error_code ec;
      for (const auto& f : zal::filesOf(cadrftpin, "*.*"))
        if (!xb::contains(".TMP", xb::upper(fs::path(f).filename().string()))) fs::remove(f, ec);
    }
    ftp->set("lctargetdir", Value::character(zal::disk(cadrftpin)));
    Value r = ftp->call("ftpgetdir");
    ok = r.kind() == xb::Kind::Logical && r.asBool();
  } catch (const xb::Error& e) {
    xb::logMessage("Sťahovanie z FTP: " + e.text());
    ok = false;
  }
  if (xb::upper(xb::programName()) != "TRAVKOM") {
    auto flag = [&](const char* n) {
      if (!ftp->hasProperty(n)) return false;
      Value v = ftp->get(n);
      return v.kind() == xb::Kind::Logical && v.asBool();
    };
    if (!ok)
      xb::messageBox("Prenos zo serveru bol prerušený...", xb::mb::Ok + xb::mb::IconExclamation, "Download súborov");
    else if (!flag("lautodial") && !flag("lpermanent"))
      xb::messageBox("Prenos súborov bol ukončený.\r\nNezabudnite sa odpojiť z Internetu.",
                     xb::mb::Ok + xb::mb::IconInformation, "Download súborov");
  }
  return ok;
}

bool zalohy::sql_pripoj() {
  std::string driver = xb::alltrim(xb::setting<std::string>(kBackupSqlDriverSetting, "SQL Server"));
  if (driver.empty()) driver = "SQL Server";
  std::string cs = "Driver=" + braced(driver) + ";Server=" + braced(xb::alltrim(sql_server));
  if (sql_truscon)
    cs += ";Trusted_Connection=Yes";
  else
    cs += ";uid=" + braced(xb::alltrim(sql_user)) + ";pwd=" + braced(xb::alltrim(sql_password));
  // the connect string holds the password: it goes to the driver only
  int h = sqlConnect(cs);
  cs.assign(cs.size(), ' ');
  sql_handle = h;
  if (h < 1) {
    sql_handle = -1;
    xb::messageBox("Chyba pri pripojeni na SQL server", xb::mb::Ok + xb::mb::IconStop, "Pripojenie na SQL");
    return false;
  }
  bool used = false;
  try {
    used = sqlRun(h, "use " + xb::odbc::bracket(xb::alltrim(sql_data))).ok;
  } catch (const xb::Error&) {
    used = false;
  }
  if (!used) {
    // without its database the connection is no use to the hooks
    sqlDisconnect(h);
    sql_handle = -1;
    return false;
  }
  return true;
}

bool zalohy::zapisnasql() {
  if (!sql_pripoj() || sql_handle < 1) {
    xb::messageBox("Nepodarilo sa pripojiť na SQL server...", xb::mb::Ok + xb::mb::IconStop, "Pripojenie k SQL");
    return false;
  }
  bool ok = false;
  try {
    ok = sql_tmpexp();
  } catch (const xb::Error& e) {
    xb::logMessage("Zápis na SQL server: " + e.text());
  }
  sqlDisconnect(sql_handle);
  return ok;
}

bool zalohy::vyberzsql() {
  if (!sql_pripoj() || sql_handle < 1) {
    xb::messageBox("Nepodarilo sa pripojiť na SQL server...", xb::mb::Ok + xb::mb::IconStop, "Pripojenie k SQL");
    return false;
  }
  bool ok = false;
  try {
    ok = sql_tmpimp();
  } catch (const xb::Error& e) {
    xb::logMessage("Čítanie zo SQL servera: " + e.text());
  }
  sqlDisconnect(sql_handle);
  return ok;
}

std::string zalohy::createTableText(const std::string& table, const std::vector<xb::FieldDef>& fields,
                                    const std::string& collation) {
  std::string cols;
  for (const auto& f : fields) {
    std::string type;
    switch (f.type) {
      case 'C':
        type = "CHAR (" + std::to_string(f.width) + ")";
        if (plainName(collation)) type += " COLLATE " + collation;
        break;
      case 'N': type = "NUMERIC (" + std::to_string(f.width) + "," + std::to_string(f.decimals) + ")"; break;
      case 'L': type = "BIT"; break;
      case 'D':
      case 'T': type = "DATETIME"; break;
      case 'M': type = "NTEXT"; break;
      case 'G': type = "IMAGE"; break;
      case 'I': type = "INTEGER"; break;
      case 'Y': type = "CURRENCY"; break;
      case 'F': type = "FLOAT"; break;
      case 'B': type = "DOUBLE"; break;
      default: type = "BIT"; break;
    }
    if (!cols.empty()) cols += ",";
    cols += xb::odbc::bracket(xb::lower(f.name)) + " " + type;
  }
  return "CREATE TABLE " + xb::odbc::bracket(table) + " (" + cols + ")";
}

bool zalohy::sql_tmpsql(const std::string& calias, const std::string& lctable, bool ci_temp) {
  std::string source = xb::alltrim(calias), table = xb::alltrim(lctable);
  if (source.empty() || table.empty()) return false;
  std::vector<xb::FieldDef> fields;
  std::vector<std::vector<Value>> rows;
  try {
    // the work copy of the source's rows
    auto& s = xb::session();
    auto read = [&](xb::Cursor& c) {
      fields = c.fields();
      for (c.goTop(); !c.eof(); c.skip()) {
        if (c.deleted()) continue;
        std::vector<Value> row;
        for (int i = 0; i < c.fieldCount(); ++i) row.push_back(c.get(i));
        rows.push_back(std::move(row));
      }
    };
    if (xb::Cursor* c = s.cursor(source)) {
      uint32_t at = c->recno();
      read(*c);
      if (at >= 1 && at <= c->reccount()) c->go(at);
    } else {
      auto path = xb::os::findFile(source, "dbf");
      if (!path) return false;
      auto t = xb::DbfCursor::open(*path, xb::dbf::OpenMode::ReadOnly, true);
      read(*t);
      t->close();
    }
  } catch (const xb::Error& e) {
    xb::logMessage("Tabuľka " + source + " sa nedá prečítať: " + e.text());
    return false;
  }
  for (auto& row : rows)
    for (size_t i = 0; i < fields.size(); ++i) {
      Value& v = row[i];
      if (fields[i].type == 'D' && (v.isNull() || v.julian() == 0 || v.julian() < kJulian1900))
        v = Value::null(xb::Kind::Date);
      if (fields[i].type == 'T' && (v.isNull() || v.dtMs() == 0 || xb::datetimeDay(v.dtMs()) < kJulian1900))
        v = Value::null(xb::Kind::DateTime);
    }
  double h = sql_handle;
  std::string collation;
  {
    auto o = sqlRun(h, "SELECT CONVERT(char(50), SERVERPROPERTY('collation')) AS coll_");
    if (o.ok && !o.results.empty() && !o.results[0].rows.empty() && !o.results[0].rows[0].empty() &&
        o.results[0].rows[0][0].isText())
      collation = xb::alltrim(o.results[0].rows[0][0].str());
  }
  std::string create, insert, count;
  try {
    create = createTableText(table, fields, collation);
    std::string names, marks;
    for (const auto& f : fields) {
      if (!names.empty()) names += ", ", marks += ", ";
      names += xb::odbc::bracket(xb::lower(f.name));
      marks += "?";
    }
    insert = "INSERT INTO " + xb::odbc::bracket(table) + " (" + names + ") VALUES (" + marks + ")";
    count = "SELECT COUNT(*) as celkom FROM " + xb::odbc::bracket(table);
  } catch (const xb::Error& e) {
    xb::logMessage("Tabuľka " + table + ": " + e.text());
    return false;
  }
  if (ci_temp) {
    sqlRun(h, "DROP TABLE " + xb::odbc::bracket(table));
    if (!sqlRun(h, create).ok) return false;
  } else if (!sqlRun(h, "DELETE FROM " + xb::odbc::bracket(table)).ok) {
    if (!sqlRun(h, create).ok) return false;
  }
  if (rows.empty()) return true;
  xb::odbc::Connection* conn = xb::odbc::connection(int(h));
  if (!conn) return false;
  xb::odbc::Outcome err;
  auto stmt = conn->prepare(insert, err);
  if (!stmt) return false;
  size_t done = 0;
  for (auto& row : rows) {
    ++done;
    int pct = int(done * 100 / rows.size());
    xb::waitWindow(source + " - " + xb::padl(std::to_string(pct), 3) + "%", {true, 0});
    std::vector<xb::odbc::Param> params;
    for (size_t i = 0; i < fields.size(); ++i) params.push_back(sqlParam(xb::lower(fields[i].name), row[i]));
    if (!stmt->execute(params).ok) {
      xb::waitClear();
      return false;
    }
  }
  xb::waitClear();
  auto counted = sqlRun(h, count);
  if (!counted.ok || counted.results.empty() || counted.results[0].rows.empty() || counted.results[0].rows[0].empty())
    return false;
  const Value& n = counted.results[0].rows[0][0];
  double got = n.isNumeric() ? n.toDouble() : n.isText() ? xb::val(n.str()) : -1;
  if (int64_t(got) != int64_t(rows.size())) return false;
  xb::waitWindow(source + " - OK", {true, 0.3});
  return true;
}

bool zalohy::sql_tvor_prikaz(const std::string& tab1, const std::string& tab2) {
  xb::odbc::Connection* conn = xb::odbc::connection(int(sql_handle));
  if (!conn) return false;
  auto columnsOf = [&](const std::string& t, std::vector<std::string>& out) {
    xb::odbc::Outcome o = conn->columns(t);
    if (!o.ok || o.results.empty()) return false;
    const auto& rs = o.results[0];
    int k = rs.field("column_name");
    if (k < 0) return false;
    for (const auto& r : rs.rows)
      if (size_t(k) < r.size() && r[size_t(k)].isText()) out.push_back(xb::alltrim(r[size_t(k)].str()));
    return true;
  };
  std::vector<std::string> a, b;
  if (!columnsOf(tab1, a) || !columnsOf(tab2, b)) return false;
  std::string list;
  try {
    for (const auto& n : a) {
      std::string u = xb::upper(n);
      if (u == "F_TIMESTAMP" || u == "ID_RIADOK") continue;
      bool shared = false;
      for (const auto& m : b) shared = shared || xb::upper(m) == u;
      if (!shared) continue;
      if (!list.empty()) list += ",";
      list += xb::odbc::bracket(n);
    }
    if (list.empty()) return false;
    std::string sql = "INSERT INTO " + xb::odbc::bracket(tab2) + " (" + list + ") select " + list + " from " +
                      xb::odbc::bracket(tab1);
    return sqlRun(sql_handle, sql).ok;
  } catch (const xb::Error&) {
    return false;
  }
}

bool zalohy::vytvormail() {
  if (!xb::setting<bool>("e_expmail", false)) return false;
  auto mail = xb::propertyObject(ohost, "mail");
  if (!mail) return false;
  try {
    std::string files;
    for (const auto& f : zal::filesOf(cadrzapak, "*.*")) files += (files.empty() ? "" : ",") + f;
    mail->set("cmessage", Value::character("E-mail správa"));
    mail->set("csubject", Value::character("E-mail správa"));
    mail->set("crecipient", Value::character(cmailadress));
    mail->set("cusername", Value::character(xb::setting<std::string>("f_nazov", "")));
    mail->set("cattachment", Value::character(files));
    Value r = mail->call("sendmail");
    return r.kind() == xb::Kind::Logical && r.asBool();
  } catch (const xb::Error& e) {
    xb::logMessage("Záloha e-mailom: " + e.text());
    return false;
  }
}

}  // namespace trav
