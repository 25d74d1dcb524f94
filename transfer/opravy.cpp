/*
 * Exchanges repair orders, their items and documents between a branch and a centre, over FTP or
 * SQL. sendopravy and impopravy find a link row in v_terminal, let nastavprenos copy it into the
 * form and the backup member, and then call the member's zalohadat or obnovadat. The member calls
 * back through its `ohooks` object, which supplies the table list and the SQL steps. The export
 * reads the cursors qexzak, qexpol and qexdok, so buildExport must run before zalohadat. On SQL
 * links the rows pass through exchange tables, with temporary tables holding the set being moved.
 */
#include "transfer/opravy.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "xbase/data/cursor.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/sql_text.h"
#include "xbase/os/files.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/memfile.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
namespace fs = std::filesystem;

namespace {

constexpr const char* kImportCaption = "Import stavu opráv z pobočiek...";

// A text shorter than the prefix simply compares unequal, because substr stops at the end of the
// text.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Text of a field ("" for a missing field or a null).
std::string text(const xb::Cursor& c, std::string_view name) {
  int i = c.fieldIndex(name);
  if (i < 0) return {};
  Value v = c.get(i);
  return v.isText() && !v.isNull() ? v.str() : std::string();
}

// A missing field, a null and a value that is not logical all count as false, so an older table
// without the column behaves as if the option were off.
bool flag(const xb::Cursor& c, std::string_view name) {
  int i = c.fieldIndex(name);
  if (i < 0) return false;
  Value v = c.get(i);
  return v.kind() == xb::Kind::Logical && !v.isNull() && v.asBool();
}

// Numbers kept in character fields are read with val, so a link row may hold its id or port as
// text. A missing field or a null gives 0.
double number(const xb::Cursor& c, std::string_view name) {
  int i = c.fieldIndex(name);
  if (i < 0) return 0;
  Value v = c.get(i);
  if (v.isNull()) return 0;
  if (v.isNumeric()) return v.toDouble();
  if (v.isText()) return xb::val(v.str());
  return 0;
}

// Sets a property by name when the object has it, else adds it.
void put(xb::Object& o, const std::string& name, const Value& v) {
  if (o.hasProperty(name))
    o.set(name, v);
  else
    o.addProperty(name, v);
}

std::string textOf(const xb::Object& o, const char* name) {
  if (!o.hasProperty(name)) return {};
  Value v = o.get(name);
  return v.isText() ? v.str() : std::string();
}

double numberOf(const xb::Object& o, const char* name) {
  if (!o.hasProperty(name)) return 0;
  Value v = o.get(name);
  return v.isNumeric() ? v.toDouble() : 0;
}

// Only a logical true is success. A member method that answers null, a number or nothing useful is
// treated as failed, which keeps the export date and the exchange tables as they were.
bool yes(const Value& v) { return v.kind() == xb::Kind::Logical && !v.isNull() && v.asBool(); }

void closeIfOpen(const std::string& alias) {
  auto& s = xb::session();
  if (s.used(alias)) s.closeAlias(alias);
}

// "C:\data" and "zakazka.dbf" give "C:\data\zakazka.dbf"; a folder already ending in either slash
// gets no second one, and an empty folder leaves the bare name.
std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  char last = folder.back();
  return folder + (last == '\\' || last == '/' ? "" : "\\") + name;
}

// The day of a date or date-and-time value; 0 for an empty one or a null.
int32_t dayOf(const Value& v) {
  if (v.isNull()) return 0;
  if (v.kind() == xb::Kind::Date) return v.julian();
  if (v.kind() == xb::Kind::DateTime) return xb::datetimeDay(v.dtMs());
  return 0;
}

int32_t today() { return xb::datetimeDay(xb::rt().clock.now()); }

// A text for a character field: cut at the field's width (memo: whole).
Value fitted(const xb::Cursor& c, int field, const std::string& s) {
  // The cut matters where a branch prefix is put before a number: in a field of width 10, a prefix
  // of 2 characters and a text of 10 make 12, and the last 2 are dropped.
  const auto& f = c.fields()[size_t(field)];
  if (f.type == 'C' || f.type == 'V') return Value::character(xb::left(s, f.width));
  return Value::character(s);
}

// Zero of the field's own type (a currency field keeps its type).
Value zeroOf(const xb::Cursor& c, int field) {
  const auto& f = c.fields()[size_t(field)];
  if (f.type == 'Y') return Value::currency(0);
  if (f.type == 'I') return Value::integer(0);
  return Value::number(0, f.width, f.decimals);
}

// An emptied value of the field's type (text empty, a number 0).
Value blankOf(const xb::Cursor& c, int field) {
  char t = c.fields()[size_t(field)].type;
  if (t == 'N' || t == 'F' || t == 'B' || t == 'I' || t == 'Y') return zeroOf(c, field);
  return fitted(c, field, "");
}

// A cursor in a free area without changing the selection.
xb::Cursor& newCursor(const std::string& alias, const std::vector<xb::FieldDef>& fields) {
  // An older cursor of the same alias is closed first, so references to it must not be used after
  // this call. The guard puts the caller's selected area back on return.
  auto& s = xb::session();
  closeIfOpen(alias);
  xb::SelectGuard keep;
  s.select(s.freeArea());
  return s.createCursor(alias, fields);
}

// The pairs carry field positions, not names, so the row fits only a cursor made with the same
// field list, as qexzak is from zakazka and qexdok from o_dokl.
std::vector<std::pair<int, Value>> rowOf(const xb::Cursor& c) {
  std::vector<std::pair<int, Value>> out;
  for (int i = 0; i < c.fieldCount(); ++i) out.emplace_back(i, c.get(i));
  return out;
}

// ---- the hooks object of a backup member ----

class opravy_hooks : public xb::Object {
 public:
  XB_OBJECT_CLASS();
  // The form: weakly held when it is owned by a shared pointer (the member
  // must not keep its form alive), else the plain address of a form that
  // owns the member and so outlives it.
  std::weak_ptr<xb::Object> weak;
  // Used only when `owned` is false. With `owned` true the form is reached through `weak`, and
  // form() gives null once the form is gone, so callers must test the result.
  trav_kom* raw = nullptr;
  bool owned = false;
  bool import = false;

  trav_kom* form() const {
    if (!owned) return raw;
    auto f = weak.lock();
    return f ? static_cast<trav_kom*>(f.get()) : nullptr;
  }
};

// The member that called: args[0].
xb::Object* caller(std::vector<Value>& a) {
  return !a.empty() && a[0].kind() == xb::Kind::Object ? a[0].obj().get() : nullptr;
}

// In these methods args[0] is the calling member and args[1], where used, the new value. If the
// form or the member is missing, the list and SQL hooks answer false, while the progress hooks do
// nothing and still answer true, so that progress display cannot stop a transfer.
XB_DEFINE_CLASS(opravy_hooks, xb::Object, b) {
  b.method("vytvorzoznamdbf", [](opravy_hooks& h, std::vector<Value>& a) {
    trav_kom* f = h.form();
    xb::Object* m = caller(a);
    if (!f || !m) return Value::logical(false);
    // The same hook name serves both directions; the flag set by hook() picks the list of the
    // export cursors or that of the live tables.
    return Value::logical(h.import ? zalimp_vytvorzoznamdbf(*f, *m) : zalohy_vytvorzoznamdbf(*f, *m));
  });
  b.method("sql_tmpexp", [](opravy_hooks& h, std::vector<Value>& a) {
    trav_kom* f = h.form();
    xb::Object* m = caller(a);
    return Value::logical(f && m && opravy_sql_tmpexp(*f, *m));
  });
  b.method("sql_tmpimp", [](opravy_hooks& h, std::vector<Value>& a) {
    trav_kom* f = h.form();
    xb::Object* m = caller(a);
    return Value::logical(f && m && opravy_sql_tmpimp(*f, *m));
  });
  // the progress of the member on the form
  b.method("cteplomer_assign", [](opravy_hooks& h, std::vector<Value>& a) {
    if (trav_kom* f = h.form(); f && a.size() > 1) f->set("cpopis", a[1]);
    return Value::logical(true);
  });
  b.method("nteplomer_assign", [](opravy_hooks& h, std::vector<Value>& a) {
    if (trav_kom* f = h.form(); f && a.size() > 1) f->set("nteplomer", a[1]);
    return Value::logical(true);
  });
  b.method("nteplomercelkom_assign", [](opravy_hooks& h, std::vector<Value>& a) {
    if (trav_kom* f = h.form(); f && a.size() > 1) f->set("nteplomercelkom", a[1]);
    return Value::logical(true);
  });
}

// Gives the member the form's hooks (a member without the property, a
// stand-in, gets none).
void hook(trav_kom& form, xb::Object& member, bool import) {
  if (!member.hasProperty("ohooks")) return;
  auto h = std::make_shared<opravy_hooks>();
  h->import = import;
  // The lock succeeds only for a form that a shared pointer owns. Otherwise the plain address is
  // kept, which requires that the form outlive the member.
  if (auto self = form.weak_from_this().lock()) {
    h->weak = self;
    h->owned = true;
  } else {
    h->raw = &form;
  }
  member.set("ohooks", Value::object(h));
}

// While a transfer runs outside the walk the member reaches the form's FTP
// client through `ohost`; the walk sets it itself. Put back on leaving.
class HostFor {
 public:
  HostFor(trav_kom& form, xb::Object& member) : member_(member) {
    if (!member.hasProperty("ohost")) return;
    Value held = member.get("ohost");
    // A host that is already set belongs to someone else: it is left alone, and since `set_` stays
    // false the destructor does not clear it either.
    if (held.kind() == xb::Kind::Object && held.obj()) return;
    if (auto self = form.weak_from_this().lock()) {
      member.set("ohost", Value::object(self));
      set_ = true;
    }
  }
  ~HostFor() {
    if (!set_) return;
    // A destructor that lets an exception out ends the program, so an error while clearing the
    // property is swallowed.
    try {
      member_.set("ohost", Value::object(nullptr));
    } catch (const xb::Error&) {
    }
  }

 private:
  xb::Object& member_;
  bool set_ = false;
};

// The table list cursor of the hooks.
struct ListRow {
  const char* alias;
  const char* calias;
  bool exportFlag, ciselnik;
  const char* kluc;
  const char* nkluc;
  bool aktual;
};

// The numbers in the append are positions in `f`. Positions 6, 7, 8 and 10 (poznalias, podmienka,
// cdbc, primkey) are not given and stay blank, so a column inserted in the middle of `f` means
// renumbering here.
void makeDatalist(const std::vector<ListRow>& rows) {
  std::vector<xb::FieldDef> f = {
      xb::dbf::field("alias", 'C', 20),     xb::dbf::field("calias", 'C', 20), xb::dbf::field("export", 'L', 1),
      xb::dbf::field("ciselnik", 'L', 1),   xb::dbf::field("kluc", 'C', 20),   xb::dbf::field("nkluc", 'C', 10),
      xb::dbf::field("poznalias", 'C', 20), xb::dbf::field("podmienka", 'M', 4), xb::dbf::field("cdbc", 'C', 10),
      xb::dbf::field("aktual", 'L', 1),     xb::dbf::field("primkey", 'C', 10)};
  xb::Cursor& l = newCursor("datalist", f);
  for (const auto& r : rows)
    l.append({{0, Value::character(r.alias)},
              {1, Value::character(r.calias)},
              {2, Value::logical(r.exportFlag)},
              {3, Value::logical(r.ciselnik)},
              {4, Value::character(r.kluc)},
              {5, Value::character(r.nkluc)},
              {9, Value::logical(r.aktual)}});
}

// ---- SQL on the centre's connection ----

xb::odbc::Outcome run(int h, const std::string& sql) {
  // A handle without a connection becomes an ordinary failed outcome, so callers need to test only
  // `ok` and have no separate null case.
  xb::odbc::Connection* conn = xb::odbc::connection(h);
  if (!conn) return xb::odbc::Outcome::failure("no connection", "08003", 0);
  std::vector<xb::odbc::Param> none;
  return conn->execute(sql, none);
}

std::string b(const std::string& name) { return xb::odbc::bracket(name); }

// CREATE TABLE of an exchange table: the columns of the exported file with
// the backup object's type map, and the identity key `id_riadok` by which
// the centre's import deletes exactly the rows it copied.
bool createExchangeTable(int h, const std::string& file, const std::string& table) {
  // The file is opened read-only just to learn its columns, and closed again before the table is
  // made. A file that is missing or cannot be read gives false, and nothing is created on the
  // server.
  std::vector<xb::FieldDef> fields;
  try {
    auto path = xb::os::findFile(file, "dbf");
    if (!path) return false;
    auto t = xb::DbfCursor::open(*path, xb::dbf::OpenMode::ReadOnly, true);
    fields = t->fields();
    t->close();
  } catch (const xb::Error& e) {
    xb::logMessage("Tabuľka " + file + " sa nedá prečítať: " + e.text());
    return false;
  }
  std::string cols;
  for (const auto& f : fields) {
    // The statement adds its own id_riadok at the end. A column of that name in the file would
    // make the name appear twice and the CREATE TABLE fail.
    if (xb::upper(f.name) == "ID_RIADOK") continue;
    std::string type;
    switch (f.type) {
      case 'C': type = "CHAR (" + std::to_string(f.width) + ")"; break;
      case 'N': type = "NUMERIC (" + std::to_string(f.width) + "," + std::to_string(f.decimals) + ")"; break;
      case 'L': type = "BIT"; break;
      case 'D':
      case 'T': type = "DATETIME"; break;
      case 'M': type = "NTEXT"; break;
      case 'G': type = "IMAGE"; break;
      case 'I': type = "INTEGER"; break;
      case 'Y': type = "MONEY"; break;
      case 'F':
      case 'B': type = "FLOAT"; break;
      default: type = "BIT"; break;
    }
    // A character field KOD of width 10 becomes "[kod] CHAR (10),". The trailing comma is always
    // right because the identity column follows the last field.
    cols += b(xb::lower(f.name)) + " " + type + ",";
  }
  return run(h, "CREATE TABLE " + b(table) + " (" + cols + "[id_riadok] INTEGER IDENTITY(1,1) PRIMARY KEY)").ok;
}

bool callTrue(xb::Object& o, const char* method, std::vector<Value> args) {
  if (!o.hasMethod(method)) return false;
  return yes(o.call(method, std::move(args)));
}

// Writes `rs` as the DBF table `path` (beside it, then renamed), nulls of
// date columns as empty dates.
void writeTable(const xb::odbc::ResultSet& rs, const std::string& path) {
  xb::dbf::TableDef def;
  def.codepage = 1250;
  for (auto f : rs.fields) {
    // DBF field names hold at most 10 characters. The flags cleared below make every column a
    // plain one: nulls have to be replaced further down, and id_riadok is written with the value
    // read from the server instead of being numbered anew.
    f.name = xb::left(f.name, 10);
    f.nullable = false;
    f.autoinc = false;
    def.fields.push_back(f);
  }
  std::string dir = fs::path(path).parent_path().string();
  // The work file lies in the target's own folder, so the final step is a rename and not a copy
  // between drives.
  std::string work = dir + "/" + xb::uniqueName() + ".dbf";
  std::error_code ec;
  try {
    auto t = xb::DbfCursor::create(work, def);
    for (const auto& row : rs.rows) {
      std::vector<std::pair<int, Value>> vals;
      // Both bounds are checked, so a row shorter than the field list leaves its remaining fields
      // blank and a longer one is cut.
      for (size_t i = 0; i < row.size() && i < def.fields.size(); ++i) {
        Value v = row[i];
        char type = def.fields[i].type;
        if (v.isNull()) {
          if (type == 'D') v = Value::date(0);
          else if (type == 'T') v = Value::datetime(0);
          else continue;  // a blank of the field's type
        }
        vals.emplace_back(int(i), v);
      }
      t->append(vals);
    }
    t->flush();
    t->close();
    // The memo and index files move before the table itself, so the .dbf appears under its final
    // name only when its companions are there. Where the new table has no such file, one left by
    // an earlier table is deleted, as it would not match.
    for (const char* ext : {".fpt", ".cdx"}) {
      fs::path from = fs::path(work).replace_extension(ext);
      if (fs::exists(from)) fs::rename(from, fs::path(path).replace_extension(ext));
      else fs::remove(fs::path(path).replace_extension(ext), ec);
    }
    fs::rename(work, path);
  } catch (...) {
    // A failure at any point removes the pieces still under the work name and passes the error on;
    // opravy_sql_tmpimp turns it into a failed import.
    for (const char* ext : {".dbf", ".fpt", ".cdx"}) fs::remove(fs::path(work).replace_extension(ext), ec);
    throw;
  }
}

}  // namespace

std::vector<std::string>& opravyStandInCalls() {
  struct Calls {
    std::vector<std::string> calls;
  };
  return xb::rt().ext<Calls>().calls;
}

// The format drops decimals, so link 12 gives "dexpzak12.mem". Each link has its own file and
// therefore its own export date.
std::string dexpzakFile(double id_prenos) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.0f", id_prenos);
  return std::string("dexpzak") + buf + ".mem";
}

// Copies the current row of `link` into the member and the form, so the caller must have
// positioned the cursor first. A typprenosu that starts with neither "SQL_" nor "FTP_" returns
// false before anything is changed.
bool nastavprenos(trav_kom& form, xb::Object& member, xb::Cursor& link) {
  std::string kind = text(link, "typprenosu");
  bool sql = startsWith(kind, "SQL_"), ftp = startsWith(kind, "FTP_");
  if (!sql && !ftp) return false;
  if (sql) {
    put(member, "lftp", Value::logical(false));
    put(member, "lsql", Value::logical(true));
    put(member, "sql_server", Value::character(xb::alltrim(text(link, "sqlserver"))));
    put(member, "sql_user", Value::character(xb::alltrim(text(link, "sqluser"))));
    put(member, "sql_data", Value::character(xb::alltrim(text(link, "sqldata"))));
    std::string pass = xb::alltrim(text(link, "sqlpass"));
    // The password is registered with the form before it is stored in the member; the FTP branch
    // keeps the same order.
    form.addSecret(pass);
    put(member, "sql_password", Value::character(pass));
    put(member, "sql_truscon", Value::logical(flag(link, "sqlwinaut")));
  } else {
    put(member, "lftp", Value::logical(true));
    // a SQL link of an earlier row must not turn this one into SQL transport
    put(member, "lsql", Value::logical(false));
    put(member, "lcipak", Value::logical(true));
    put(member, "cadrzaloha", Value::character(xb::alltrim(text(link, "cestamail"))));
    put(member, "cuseradmin", Value::character(xb::alltrim(text(link, "users"))));
    put(member, "ntypterminalu", Value::number(number(link, "vztah")));
    std::string pass = xb::alltrim(text(link, "ftp_heslo"));
    form.addSecret(pass);
    if (form.Ftp) {
      xb::Object& f = *form.Ftp;
      put(f, "lcpodadresar", Value::character(xb::alltrim(text(link, "ftp_adr"))));
      put(f, "lcpassword", Value::character(pass));
      put(f, "lcserver", Value::character(xb::alltrim(text(link, "ftp_server"))));
      put(f, "lcusername", Value::character(xb::alltrim(text(link, "ftp_user"))));
      put(f, "lcadresar", Value::character(xb::alltrim(text(link, "ftp_remdir"))));
      if (flag(link, "ftp_lproxy")) {
        put(f, "nproxyport", Value::number(number(link, "ftp_port")));
        put(f, "lcproxy", Value::character(xb::alltrim(text(link, "ftp_proxy"))));
        put(f, "lpermanent", Value::logical(true));
      } else {
        // The FTP object outlives one link, so the proxy name must be emptied here; otherwise a
        // link without a proxy would keep the one set by an earlier row.
        put(f, "lcproxy", Value::character(""));
      }
    }
  }
  // These form fields steer the later steps: buildExport selects orders by id_garant, puts cident
  // before their numbers and reads pscenar and ckod, while id_prenos names the export date file.
  // id_garant is kept untrimmed, so it is compared with trailing blanks removed on both sides.
  form.id_garant = text(link, "id_garant");
  form.llenzaruky = flag(link, "lenzaruky");
  form.ckod = xb::alltrim(text(link, "kod"));
  form.cident = xb::alltrim(text(link, "cislo"));
  form.pscenar = xb::alltrim(text(link, "scenar"));
  form.id_prenos = number(link, "id_prenos");
  // The address comparison decides the direction: only the form's Zalimp member gets the import
  // hooks. They are attached before Init is called.
  hook(form, member, &member == form.Zalimp.get());
  // the working folders under the firm's folder, which is current now
  if (member.hasMethod("Init")) member.call("Init");
  // The public variable is reused when it exists and declared only the first time, so repeated
  // transfers just overwrite the class name.
  auto& vars = xb::vars();
  if (auto* v = vars.find("gczalobjekt"))
    v->value = Value::character(form.className());
  else
    vars.declarePublic("gczalobjekt").value = Value::character(form.className());
  return true;
}

namespace {

// The export cursors qexzak, qexpol and qexdok from the open tables.
void buildExport(trav_kom& form, int32_t from) {
  // Works in two passes for each cursor: rows are first collected under their original numbers,
  // then rewritten with the branch prefix. The order matters, because items and documents are
  // matched to orders by the original number. A `from` of 0 takes all orders of the guarantor.
  auto& s = xb::session();
  const std::string& id = form.cident;
  // Z in the scenario keeps the customer's name and address in the export, and C keeps the prices.
  // Orders whose typopravy is "Z" keep both whatever the scenario says.
  bool withZ = xb::contains("Z", form.pscenar), withC = xb::contains("C", form.pscenar);

  // orders of the guarantor changed since the start date
  xb::Cursor& zak = s.need("zakazka");
  xb::Cursor& qz = newCursor("qexzak", zak.fields());
  // The key is trimmed on the right so that fields of different widths still match. The stored
  // value stays as it was, because it is copied into the item rows. If a number occurs twice, the
  // later row's values are kept here.
  std::map<std::string, std::pair<Value, std::string>> orders;  // number -> (stored number, typopravy)
  static const char* kDates[] = {"firstch", "lastch", "datum", "ukoncenie", "caszmeny"};
  for (zak.goTop(); !zak.eof(); zak.skip()) {
    if (xb::rtrim(text(zak, "id_garant")) != xb::rtrim(form.id_garant)) continue;
    bool changed = from == 0;
    for (const char* d : kDates) {
      int i = zak.fieldIndex(d);
      if (i < 0 || changed) continue;
      int32_t day = dayOf(zak.get(i));
      // One date on or after the start is enough. With the start on 1 March, an order with datum
      // 10 February and caszmeny 1 March is taken. Empty dates give day 0 and do not count, and
      // once one date matches the rest are skipped.
      changed = day > 0 && day >= from;
    }
    if (!changed) continue;
    qz.append(rowOf(zak));
    orders[xb::rtrim(text(zak, "zakazka"))] = {zak.get("zakazka"), xb::rtrim(text(zak, "typopravy"))};
  }
  const int zZak = qz.fieldIndex("zakazka"), zStr = qz.fieldIndex("stredisko"), zGar = qz.fieldIndex("id_garant");
  for (qz.goTop(); !qz.eof(); qz.skip()) {
    std::vector<std::pair<int, Value>> w;
    // With cident "07", order "123" becomes "07123", so that equal numbers from different branches
    // stay apart at the centre. stredisko is replaced by the branch's cident as a whole.
    if (zZak >= 0) w.emplace_back(zZak, fitted(qz, zZak, id + text(qz, "zakazka")));
    if (zStr >= 0) w.emplace_back(zStr, fitted(qz, zStr, id));
    if (zGar >= 0 && form.ckod == "PHIL") w.emplace_back(zGar, fitted(qz, zGar, "01"));
    if (xb::rtrim(text(qz, "typopravy")) != "Z") {
      if (!withZ)
        for (const char* f : {"firma", "meno", "adresa", "psc", "mesto", "telefon", "telefax"})
          if (int i = qz.fieldIndex(f); i >= 0) w.emplace_back(i, blankOf(qz, i));
      if (!withC)
        for (const char* f : {"cena", "koncena"})
          if (int i = qz.fieldIndex(f); i >= 0) w.emplace_back(i, zeroOf(qz, i));
    }
    // The changes of a row are gathered first and written together, so the values above are all
    // computed from the row as it was copied.
    qz.writeFields(w);
  }

  // the items, with the additional name of their card
  xb::Cursor& pol = s.need("o_polozky");
  xb::Cursor& skl = s.need("druh_skl");
  // Columns 0 and 1 are fixed as the order number and repair type; the item loop below fills them
  // by position. The definitions come from zakazka when it has the fields, else from the defaults
  // given here.
  std::vector<xb::FieldDef> pf = {
      zak.hasField("zakazka") ? zak.fields()[size_t(zak.fieldIndex("zakazka"))] : xb::dbf::field("zakazka", 'C', 10),
      zak.hasField("typopravy") ? zak.fields()[size_t(zak.fieldIndex("typopravy"))]
                                : xb::dbf::field("typopravy", 'C', 1)};
  static const char* kItem[] = {"id_obj",  "skl_cislo", "objcis",  "druh",   "mnozstvo", "cena",   "real_mnoz", "obj_mnoz",
                                "ir_flag", "ir_sym",    "ir_pos",  "ir_sec", "ir_def",   "ir_rep", "ir_pcb"};
  std::vector<std::pair<int, int>> itemCols;  // qexpol column, o_polozky column
  for (const char* f : kItem)
    if (int i = pol.fieldIndex(f); i >= 0) {
      // The size is taken before the push, so it is the position the new column will get; the
      // first item column found gets 2. Columns that o_polozky lacks are left out, which is why
      // their positions are tested later.
      itemCols.emplace_back(int(pf.size()), i);
      pf.push_back(pol.fields()[size_t(i)]);
    }
  xb::FieldDef dopl = skl.hasField("dopl_nazov") ? skl.fields()[size_t(skl.fieldIndex("dopl_nazov"))]
                                                 : xb::dbf::field("dopl_nazov", 'C', 40);
  // An item without a matching card gets an empty text and not a null, so the column need not
  // accept nulls.
  dopl.nullable = false;
  pf.push_back(dopl);
  std::vector<std::vector<std::pair<int, Value>>> items;
  std::set<std::string> cards;
  for (pol.goTop(); !pol.eof(); pol.skip()) {
    // Only items of orders already chosen are taken. They are held in memory while the card
    // numbers are gathered, so one walk through druh_skl is enough to find the names.
    auto it = orders.find(xb::rtrim(text(pol, "id_obj")));
    if (it == orders.end()) continue;
    std::vector<std::pair<int, Value>> r = {{0, it->second.first}, {1, Value::character(it->second.second)}};
    for (auto [q, p] : itemCols) r.emplace_back(q, pol.get(p));
    items.push_back(std::move(r));
    cards.insert(xb::rtrim(text(pol, "skl_cislo")));
  }
  std::map<std::string, std::string> names;
  if (skl.hasField("dopl_nazov"))
    for (skl.goTop(); !skl.eof(); skl.skip()) {
      std::string k = xb::rtrim(text(skl, "skl_cislo"));
      // Names are kept only for cards that occur in the items; if a card number is repeated, its
      // first row wins.
      if (cards.count(k) && !names.count(k)) names[k] = text(skl, "dopl_nazov");
    }
  xb::Cursor& qp = newCursor("qexpol", pf);
  const int pDopl = int(pf.size()) - 1;
  for (auto& r : items) {
    std::string card;
    for (auto& [q, v] : r)
      if (xb::lower(pf[size_t(q)].name) == "skl_cislo" && v.isText() && !v.isNull()) card = xb::rtrim(v.str());
    // The name is looked up by the card number found in the collected row. An item without a card,
    // or with an unknown one, is still exported, with an empty additional name.
    auto n = names.find(card);
    r.emplace_back(pDopl, Value::character(n == names.end() ? std::string() : n->second));
    qp.append(r);
  }
  const int pZak = qp.fieldIndex("zakazka"), pObj = qp.fieldIndex("id_obj"), pCena = qp.fieldIndex("cena"),
            pDruh = qp.fieldIndex("druh"), pObjcis = qp.fieldIndex("objcis");
  for (qp.goTop(); !qp.eof(); qp.skip()) {
    std::vector<std::pair<int, Value>> w;
    // typopravy was copied into the item row for this test, so the price rule is the same as for
    // the order itself.
    if (!withC && pCena >= 0 && xb::rtrim(text(qp, "typopravy")) != "Z") w.emplace_back(pCena, zeroOf(qp, pCena));
    if (pObj >= 0) w.emplace_back(pObj, fitted(qp, pObj, id + text(qp, "id_obj")));
    // zakazka is a fixed column of qexpol, so unlike the others its position needs no test.
    w.emplace_back(pZak, fitted(qp, pZak, id + text(qp, "zakazka")));
    if (pDruh >= 0 && pObjcis >= 0) {
      std::string druh = text(qp, "druh"), objcis = text(qp, "objcis"), dn = text(qp, "dopl_nazov");
      std::string trimmed = xb::alltrim(druh);
      // A druh of at least 12 characters with a positive numeric value is taken as a number, not a
      // name. For druh "123456789012", empty objcis and additional name "Displej", the number
      // moves to objcis and druh becomes "Displej". For druh "Kryt" with empty objcis and "zadny",
      // druh becomes "Kryt zadny". The three tests depend on their order, since the first may fill
      // the objcis that the next two look at.
      bool catalogueName = xb::len(trimmed) >= 12 && xb::val(trimmed) > 0;
      if (catalogueName && xb::alltrim(objcis).empty()) objcis = druh;
      if (catalogueName && !xb::alltrim(objcis).empty()) druh = dn;
      if (xb::alltrim(objcis).empty()) druh = xb::alltrim(druh) + " " + dn;
      w.emplace_back(pObjcis, fitted(qp, pObjcis, objcis));
      w.emplace_back(pDruh, fitted(qp, pDruh, druh));
    }
    qp.writeFields(w);
  }

  // the documents of the orders
  xb::Cursor& dok = s.need("o_dokl");
  xb::Cursor& qd = newCursor("qexdok", dok.fields());
  for (dok.goTop(); !dok.eof(); dok.skip())
    if (orders.count(xb::rtrim(text(dok, "id_obj")))) qd.append(rowOf(dok));
  const int dObj = qd.fieldIndex("id_obj"), dZak = qd.fieldIndex("zakazka"), dStr = qd.fieldIndex("stredisko"),
            dDokl = qd.fieldIndex("doklad");
  for (qd.goTop(); !qd.eof(); qd.skip()) {
    std::vector<std::pair<int, Value>> w;
    std::string obj = id + text(qd, "id_obj");
    if (dObj >= 0) {
      Value v = fitted(qd, dObj, obj);
      // The text is read back after fitting, so doklad below receives the prefixed number as cut
      // for id_obj, and the two agree even when the field is too narrow.
      obj = v.str();
      w.emplace_back(dObj, v);
    }
    if (dZak >= 0) w.emplace_back(dZak, fitted(qd, dZak, id + text(qd, "zakazka")));
    if (dStr >= 0) w.emplace_back(dStr, fitted(qd, dStr, id));
    if (dDokl >= 0) w.emplace_back(dDokl, fitted(qd, dDokl, obj));
    qd.writeFields(w);
  }
  // The passes above end behind the last row, so each cursor is put back on its first row for the
  // member that reads it next.
  for (const char* a : {"qexzak", "qexpol", "qexdok"}) s.need(a).goTop();
}

// The export date of the link's file; 0 when there is none.
int32_t exportDate(const std::string& path) {
  // A missing file, a damaged one and one without a plain date named dexpzak all give 0. The
  // effect is a full export, so a lost date leads to orders being sent again and not to orders
  // being left out.
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return 0;
  try {
    std::ifstream f(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    for (const auto& e : xb::decodeMem(bytes, path))
      if (!e.array && e.name == "dexpzak" && e.value.kind() == xb::Kind::Date && !e.value.isNull())
        return e.value.julian();
  } catch (const xb::Error& e) {
    xb::logMessage(e.text());
  }
  return 0;
}

// Opening must both succeed and leave a cursor under the alias, because the callers go on with
// need(alias).
bool opened(const char* alias) { return opendbf(alias) && xb::session().cursor(alias); }

}  // namespace

// Exports the orders for the link named by id_term in the current row of `_autkom`; without such a
// row, link 0 is looked for. False means that nothing was confirmed as sent, and the export date
// then stays unchanged.
bool sendopravy(trav_kom& form) {
  auto& s = xb::session();
  xb::SelectGuard keep;
  double term = 0;
  if (xb::Cursor* a = s.cursor("_autkom"); a && !a->eof()) term = number(*a, "id_term");
  if (!opened("v_terminal")) {
    xb::logMessage("Tabuľka v_terminal sa nedá otvoriť, export opráv sa nerobí.");
    return false;
  }
  xb::Cursor& vt = s.need("v_terminal");
  bool found = false;
  for (vt.goTop(); !vt.eof(); vt.skip())
    if (number(vt, "id_prenos") == term) {
      found = true;
      break;
    }
  if (!found) {
    char n[40];
    std::snprintf(n, sizeof n, "%.0f", term);
    xb::logMessage(std::string("Prepojenie ") + n + " sa v tabuľke v_terminal nenašlo, export opráv sa nerobí.");
    return false;
  }
  if (!form.Zalohy || !nastavprenos(form, *form.Zalohy, vt)) return false;
  xb::Object& z = *form.Zalohy;
  if (!z.hasMethod("zalohadat")) {
    logNotInThisBuild("sendopravy", {});
    return false;
  }
  // All four tables must be open before buildExport, which fetches them with need() and has no
  // path for a missing one.
  for (const char* t : {"zakazka", "druh_skl", "o_polozky", "o_dokl"})
    if (!opened(t)) {
      xb::logMessage("Tabuľka " + std::string(t) + " sa nedá otvoriť, export opráv sa nerobí.");
      return false;
    }
  std::string dateFile = xb::os::addBs(xb::os::defaultFolder()) + dexpzakFile(form.id_prenos);
  int32_t last = exportDate(dateFile);
  // The window reaches 30 days behind the last export: after an export on 31 March, orders dated
  // from 1 March on go again. Repeats do no harm on a SQL link, where the branch's rows are
  // replaced. Without a stored date everything is sent.
  buildExport(form, last > 0 ? last - 30 : 0);

  // Must live until zalohadat has returned, as its destructor takes the form away from the member
  // again.
  HostFor host(form, z);
  z.set("lzakkontzal", Value::logical(true));
  bool ok = yes(z.call("zalohadat"));
  // only a finished export moves the date, so a failed one is sent again
  if (ok) {
    try {
      xb::saveMemEntries(dateFile, {{"dexpzak", Value::date(today()), nullptr}});
    } catch (const xb::Error& e) {
      // The orders have gone by now, so a date that cannot be written is only logged and the
      // result stays true; the next export then starts from the older date.
      xb::logMessage("Dátum exportu " + dateFile + " sa nedá zapísať: " + e.text());
    }
  }
  return ok;
}

// Imports the repair states through the first v_terminal row whose kod has one of the two known
// prefixes. Without such a row it returns false with no message.
bool impopravy(trav_kom& form) {
  auto& s = xb::session();
  xb::SelectGuard keep;
  if (form.Lblpopis) put(*form.Lblpopis, "caption", Value::character(kImportCaption));
  // A table that is already open is used as it is. Otherwise it is opened shared in a new area, so
  // that other users keep their access and no open table is displaced.
  if (!s.used("v_terminal")) {
    auto path = xb::os::findFile("v_terminal", "dbf");
    if (!path) {
      xb::logMessage("Tabuľka v_terminal sa vo firme nenašla, import opráv sa nerobí.");
      return false;
    }
    xb::UseOptions o;
    o.table = *path;
    o.alias = "v_terminal";
    o.newArea = true;
    o.exclusive = false;
    try {
      s.use(o);
    } catch (const xb::Error& e) {
      xb::logMessage("Tabuľka v_terminal: " + e.text());
      return false;
    }
  }
  xb::Cursor& vt = s.need("v_terminal");
  bool found = false;
  for (vt.goTop(); !vt.eof(); vt.skip()) {
    std::string kod = text(vt, "kod");
    if (startsWith(kod, "QVARO") || startsWith(kod, "ZUDO")) {
      found = true;
      break;
    }
  }
  if (!found) return false;
  if (!form.Zalimp || !nastavprenos(form, *form.Zalimp, vt)) return false;
  xb::Object& z = *form.Zalimp;
  if (!z.hasMethod("obnovadat")) {
    logNotInThisBuild("impopravy", {});
    return false;
  }
  // These switches are set after nastavprenos, because that step also runs the member's Init, and
  // before obnovadat, which works with them.
  put(z, "lvymena", Value::logical(true));
  put(z, "lakoftp", Value::logical(true));
  put(z, "lkontrolaverzie", Value::logical(false));
  HostFor host(form, z);
  bool ok = yes(z.call("obnovadat"));
  // The table is packed only after a successful import. When the data object has no paktable, the
  // call is just recorded in opravyStandInCalls().
  if (ok) {
    if (form.Data && form.Data->hasMethod("paktable")) {
      form.Data->call("paktable", {Value::character("o_polozky")});
    } else {
      opravyStandInCalls().push_back("data.paktable(\"o_polozky\")");
    }
  }
  return ok;
}

bool zalohy_vytvorzoznamdbf(trav_kom& form, xb::Object& member) {
  // The first column names the cursor to read, the second the table it is exported as. Thus the
  // rewritten qexzak travels as ZAKAZKA and the branch's own table is not touched.
  makeDatalist({{"QEXZAK", "ZAKAZKA", false, true, "ZAKAZKA", "", true},
                {"QEXDOK", "O_DOKL", false, true, "ID_OBJ", "", true},
                {"QEXPOL", "O_POLOZKY", false, true, "ID_OBJ", "", false}});
  int64_t now = xb::rt().clock.now();
  xb::Ymd d = xb::ymdFromJulian(xb::datetimeDay(now));
  int64_t ms = xb::datetimeMs(now);
  char buf[16];
  // The name is the branch's cident followed by day, month, hour and minute. For cident "07" on 5
  // March at 14:30 it is "0705031430". The name holds no year or seconds.
  std::snprintf(buf, sizeof buf, "%02d%02d%02d%02d", d.day, d.month, int(ms / 3600000), int(ms / 60000 % 60));
  put(member, "cmenocab", Value::character(form.cident + buf));
  put(member, "lcipak", Value::logical(true));
  return true;
}

bool zalimp_vytvorzoznamdbf(trav_kom&, xb::Object& member) {
  // Here both names are the live tables, since the received files are merged into them. Only
  // O_POLOZKY has the export flag set and ID_OBJ given as nkluc instead of kluc.
  makeDatalist({{"ZAKAZKA", "ZAKAZKA", false, true, "ZAKAZKA", "", true},
                {"O_DOKL", "O_DOKL", false, true, "ID_OBJ", "", true},
                {"O_POLOZKY", "O_POLOZKY", true, false, "", "ID_OBJ", false}});
  put(member, "lvymena", Value::logical(true));
  put(member, "lcipak", Value::logical(true));
  put(member, "lakoftp", Value::logical(true));
  return true;
}

// Puts the exported files into the exchange tables, replacing the rows of the orders being sent.
// The files are loaded into temporary tables first, so the exchange tables are changed only once
// all three loads have succeeded.
bool opravy_sql_tmpexp(trav_kom&, xb::Object& member) {
  int h = int(numberOf(member, "sql_handle"));
  if (!xb::odbc::connection(h)) return false;
  std::string src = textOf(member, "cadrzdroj");
  struct Move {
    std::string file, table, temp;
  };
  const std::vector<Move> moves = {{joinPath(src, "zakazka.dbf"), "exp_zakazka", "#zak"},
                                   {joinPath(src, "o_dokl.dbf"), "exp_o_dokl", "#o_dok"},
                                   {joinPath(src, "o_polozky.dbf"), "exp_o_polozky", "#o_pol"}};
  // The condition matches no row, so the query costs nothing and only tells whether the exchange
  // table exists.
  if (!run(h, "SELECT * FROM [exp_zakazka] WHERE 1 = 0").ok) {
    // the first export makes the exchange tables; a failure drops what it
    // made, so the next export starts afresh instead of finding one table
    std::vector<std::string> made;
    for (const auto& m : moves) {
      bool ok = createExchangeTable(h, m.file, m.table);
      // A table is noted as soon as it is created and before it is filled, so a failed fill drops
      // that table too.
      if (ok) made.push_back(m.table);
      if (!ok || !callTrue(member, "sql_tmpsql",
                           {Value::character(m.file), Value::character(m.table), Value::logical(false)})) {
        for (const auto& t : made) run(h, "DROP TABLE " + b(t));
        return false;
      }
    }
    return true;
  }
  // Outcomes are ignored on purpose: after an early failure some of these tables do not exist, and
  // dropping them just fails.
  auto dropTemps = [&] {
    for (const auto& m : moves) run(h, "DROP TABLE " + b(m.temp));
  };
  for (const auto& m : moves)
    if (!callTrue(member, "sql_tmpsql", {Value::character(m.file), Value::character(m.temp), Value::logical(true)})) {
      dropTemps();
      return false;
    }
  // the branch's orders leave and come back together, or not at all
  xb::odbc::setProp(h, "Transactions", 2);
  bool ok = true;
  // All three tables are cleared by the order numbers in #zak. If order 07123 was sent before with
  // three items and now has two, the old three go first, so no dropped item is left behind. After
  // a failure the remaining statements are skipped.
  for (const auto& m : moves)
    ok = ok && run(h, "DELETE FROM " + b(m.table) + " WHERE [zakazka] IN (SELECT [zakazka] FROM [#zak])").ok;
  for (const auto& m : moves)
    ok = ok && callTrue(member, "sql_tvor_prikaz", {Value::character(m.temp), Value::character(m.table)});
  if (ok)
    ok = xb::odbc::commit(h) == 1;
  else
    xb::odbc::rollback(h);
  // Automatic commits are restored before the temporary tables are dropped, so the drops do not
  // open a new transaction that nobody ends.
  xb::odbc::setProp(h, "Transactions", 1);
  dropTemps();
  return ok;
}

// Copies the exchange tables into temporary ones, writes those as DBF files into the member's
// cadrzaloha folder and then deletes the copied rows from the exchange tables. The member may
// merge the files only when this returns true.
bool opravy_sql_tmpimp(trav_kom&, xb::Object& member) {
  int h = int(numberOf(member, "sql_handle"));
  std::string target = textOf(member, "cadrzaloha");
  struct Move {
    const char* table;
    const char* temp;
    const char* file;
  };
  const std::vector<Move> moves = {{"exp_zakazka", "#tmp_ezak", "zakazka.dbf"},
                                   {"exp_o_polozky", "#tmp_epol", "o_polozky.dbf"},
                                   {"exp_o_dokl", "#tmp_edok", "o_dokl.dbf"}};
  std::string folder;
  try {
    folder = xb::os::resolve(target);
  } catch (const xb::Error&) {
    return false;
  }
  // files of an earlier import are never merged again
  std::error_code ec;
  for (const auto& m : moves)
    for (const char* ext : {".dbf", ".fpt", ".cdx"})
      fs::remove(fs::path(folder) / fs::path(m.file).replace_extension(ext), ec);
  auto dropTemps = [&] {
    for (const auto& m : moves) run(h, "DROP TABLE " + b(m.temp));
  };
  // The copies fix the set of rows. Both the files and the later deletes work from them, so a row
  // arriving in between is neither written nor deleted.
  bool copied = xb::odbc::connection(h) != nullptr;
  for (const auto& m : moves)
    copied = copied && run(h, std::string("SELECT * INTO ") + b(m.temp) + " FROM " + b(m.table)).ok;
  if (!copied) {
    dropTemps();
    xb::messageBox("Problem...", xb::mb::Ok + xb::mb::IconStop, "Import stavu opráv");
    return false;
  }
  xb::waitWindow("Otváram tabuľky...", {true, 0});
  bool ok = true;
  try {
    for (const auto& m : moves) {
      auto o = run(h, std::string("SELECT * FROM ") + b(m.temp));
      // An answer without a result set is a failure like a refused query, while an empty result is
      // fine and gives an empty table.
      if (!o.ok || o.results.empty()) {
        ok = false;
        break;
      }
      writeTable(o.results[0], (fs::path(folder) / m.file).string());
    }
  } catch (const std::exception& e) {
    xb::logMessage(std::string("Import stavu opráv: ") + e.what());
    ok = false;
  }
  xb::waitClear();
  if (ok) {
    // only what was copied and written leaves the exchange tables; rows a
    // branch adds meanwhile stay for the next import. The three deletes are
    // one transaction: a refused one keeps every row for the next import and
    // no file is merged, so no item is left without its order.
    xb::odbc::Connection* conn = xb::odbc::connection(h);
    // `err` is overwritten by the later calls, rollback and mode reset included, so the first
    // failure is kept in `failed` for the message.
    xb::odbc::Outcome err, failed;
    // The connection cannot be null here in this branch's terms: `copied` started as true only if
    // the handle had one.
    ok = conn->setProperty(xb::odbc::Property::Transactions, 2, err);
    if (!ok) failed = err;
    for (const auto& m : moves) {
      if (!ok) break;
      // The deletes go by id_riadok and not by order number. If a branch sends order 07123 again
      // during the import, its new rows have new ids and wait for the next run.
      xb::odbc::Outcome o =
          run(h, "DELETE FROM " + b(m.table) + " WHERE [id_riadok] IN (SELECT [id_riadok] FROM " + b(m.temp) + ")");
      if (!o.ok) ok = false, failed = o;
    }
    if (ok && !conn->commit(err)) ok = false, failed = err;
    if (!ok) conn->rollback(err);
    conn->setProperty(xb::odbc::Property::Transactions, 1, err);
    if (!ok)
      xb::logMessage("Import stavu opráv: výmenné tabuľky centrály sa nepodarilo vyprázdniť: " +
                     (failed.errors.empty() ? std::string() : failed.errors.front().message));
  }
  if (!ok) {
    // After a failure the rows are still in the exchange tables, so files already written are
    // removed; merging them now would bring in a partial set or the same rows twice.
    for (const auto& m : moves)
      for (const char* ext : {".dbf", ".fpt", ".cdx"})
        fs::remove(fs::path(folder) / fs::path(m.file).replace_extension(ext), ec);
    xb::messageBox("Problem...", xb::mb::Ok + xb::mb::IconStop, "Import stavu opráv");
  }
  dropTemps();
  return ok;
}

// Wraps both functions as transfer handlers of the form; their true or false becomes the logical
// answer, and arguments passed by the caller are ignored.
void registerOpravy() {
  trav_kom::setTransfer("sendopravy",
                        [](trav_kom& f, std::vector<Value>&) { return Value::logical(sendopravy(f)); });
  trav_kom::setTransfer("impopravy", [](trav_kom& f, std::vector<Value>&) { return Value::logical(impopravy(f)); });
}

}  // namespace trav
