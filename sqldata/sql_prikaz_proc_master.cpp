// The harvest of the master tables from a reference database (citaj_mdf).
// The new master_mdf and master_idx are built in memory and written beside
// the old files, which they replace only when complete.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "sqldata/sql_prikaz_proc.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/odbc/odbc.h"
#include "xbase/os/files.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"

namespace trav {

using xb::Value;
using xb::odbc::Outcome;
using xb::odbc::Param;
using xb::odbc::ResultSet;

namespace {

std::string text(const Value& v) { return v.isText() && !v.isNull() ? v.str() : std::string(); }

void wait(const std::string& t, double timeout = 0) {
  xb::WaitOptions o;
  o.nowait = timeout == 0;
  o.timeoutSec = timeout;
  xb::waitWindow(t, o);
}

// The DBF field of a catalogue column: names cut to 10 characters, text at
// most 254 wide, binary columns left out (nullopt).
std::optional<xb::dbf::FieldDef> dbfField(const xb::odbc::FieldDef& f) {
  std::string name = xb::lower(f.name.substr(0, 10));
  switch (f.type) {
    case 'C':
    case 'V':
    case 'M': return xb::dbf::field(name, 'C', std::clamp(f.width <= 0 ? 254 : f.width, 1, 254));
    case 'I': return xb::dbf::field(name, 'I', 4);
    case 'N': return xb::dbf::field(name, 'N', std::clamp(f.width, 1, 20), std::max(0, f.decimals));
    case 'B': return xb::dbf::field(name, 'B', 8, std::max(0, f.decimals));
    case 'Y': return xb::dbf::field(name, 'Y', 8, 4);
    case 'L': return xb::dbf::field(name, 'L', 1);
    case 'D': return xb::dbf::field(name, 'D', 8);
    case 'T': return xb::dbf::field(name, 'T', 8);
    default: return std::nullopt;
  }
}

// A value as the field can hold it; nulls become blanks.
Value fit(const xb::dbf::FieldDef& f, const Value& v) {
  switch (f.type) {
    case 'C':
      if (v.isNull()) return Value::character("");
      if (v.isText()) return Value::character(v.str());
      if (v.isNumeric()) return Value::character(xb::alltrim(xb::transform(v)));
      return Value::character("");
    case 'I':
    case 'N':
    case 'B':
    case 'Y':
      if (v.isNull() || !v.isNumeric()) return f.type == 'I' ? Value::integer(0) : Value::number(0);
      return f.type == 'I' ? Value::integer(int64_t(std::llround(v.toDouble()))) : Value::number(v.toDouble());
    case 'L': return v.kind() == xb::Kind::Logical && !v.isNull() ? v : Value::logical(false);
    default: return v.isNull() ? Value() : v;
  }
}

struct Harvested {
  std::vector<xb::dbf::FieldDef> fields;
  std::vector<std::vector<Value>> rows;
  int field(std::string_view n) const {
    for (size_t i = 0; i < fields.size(); ++i)
      if (xb::lower(fields[i].name) == xb::lower(n)) return int(i);
    return -1;
  }
};

// Writes `h` as a new table at `path`: built beside, then swapped in.
void writeTable(const std::string& path, const Harvested& h) {
  std::string tmp = path + ".new";
  xb::dbf::TableDef def;
  def.fields = h.fields;
  {
    auto t = xb::dbf::Table::create(tmp, def);
    for (const auto& row : h.rows) {
      xb::dbf::Record r = t->blank();
      for (size_t i = 0; i < h.fields.size() && i < row.size(); ++i) r.set(int(i), fit(h.fields[i], row[i]));
      t->append(r);
    }
    t->close();
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    throw xb::Error(202, "cannot replace " + path);
  }
}

}  // namespace

bool sql_prikaz_proc::citaj_mdf() {
  try {
    return harvest();
  } catch (const xb::Error& e) {
    noteFailure(Outcome::failure(e.text()));
    log("chyba pri zapise master tabuliek " + e.text());
    return false;
  }
}

bool sql_prikaz_proc::harvest() {
  // 1.
  for (const char* a : {"master_mdf", "master_idx", "master_proc"})
    if (xb::session().used(a)) xb::session().closeAlias(a);
  const std::string folder = xb::os::addBs(xb::alltrim(cpathmaster));
  const std::string mdfPath = xb::os::resolve(folder + masterFile("mdf"));
  const std::string idxPath = xb::os::resolve(folder + masterFile("idx"));

  // 2. the base tables
  wait("Zisťovanie štruktúr tabuliek ....");
  Outcome t = catalogueTables();
  if (!t.ok) return false;
  std::vector<std::pair<std::string, std::string>> tables;  // name, type
  {
    const ResultSet& rs = t.results[0];
    int n = rs.field("table_name"), ty = rs.field("table_type");
    for (const auto& row : rs.rows) {
      std::string name = n >= 0 ? xb::alltrim(text(row[size_t(n)])) : std::string();
      if (!name.empty()) tables.push_back({name, ty >= 0 ? xb::alltrim(text(row[size_t(ty)])) : std::string("TABLE")});
    }
  }

  // 3. the columns in the catalogue's layout, the first table's giving the fields
  Harvested mdf;
  std::vector<int> from;  // catalogue column of each field, -1 for our own
  for (const auto& [name, type] : tables) {
    Outcome c = catalogueColumns(name);
    if (!c.ok) {
      log("chyba pri načítani stĺpcov " + name);
      return false;
    }
    const ResultSet& rs = c.results[0];
    if (mdf.fields.empty()) {
      for (size_t i = 0; i < rs.fields.size(); ++i) {
        auto f = dbfField(rs.fields[i]);
        if (!f) continue;
        if (mdf.field(f->name) >= 0) continue;
        std::string n = xb::lower(f->name);
        // dropped from the layout: table_cat, table_sche, remarks
        if (n == "table_cat" || n == "table_sche" || n == "remarks") continue;
        if (n == "table_name" || n == "column_nam" || n == "type_name" || n == "is_nullabl") *f = xb::dbf::field(n, 'C', 50);
        mdf.fields.push_back(*f);
      }
      mdf.fields.push_back(xb::dbf::field("table_typ", 'C', 5));
      mdf.fields.push_back(xb::dbf::field("coll_name", 'C', 50));
      mdf.fields.push_back(xb::dbf::field("caption_", 'C', 50));
    }
    // a later table's columns land by name
    std::vector<int> map;
    for (const auto& f : mdf.fields) {
      int at = -1;
      for (size_t i = 0; i < rs.fields.size(); ++i)
        if (xb::lower(rs.fields[i].name.substr(0, 10)) == xb::lower(f.name)) at = int(i);
      map.push_back(at);
    }
    for (const auto& row : rs.rows) {
      std::vector<Value> out(mdf.fields.size(), Value::null());
      for (size_t i = 0; i < map.size(); ++i)
        if (map[i] >= 0 && size_t(map[i]) < row.size()) out[i] = row[size_t(map[i])];
      out[size_t(mdf.field("table_typ"))] = Value::character(type);
      out[size_t(mdf.field("coll_name"))] = Value::character("");
      out[size_t(mdf.field("caption_"))] = Value::character("");
      if (int tn = mdf.field("table_name"); tn >= 0 && text(out[size_t(tn)]).empty()) out[size_t(tn)] = Value::character(name);
      mdf.rows.push_back(std::move(out));
    }
  }
  const int fTable = mdf.field("table_name"), fColumn = mdf.field("column_nam"), fCaption = mdf.field("caption_"),
            fColl = mdf.field("coll_name");
  auto rowsOf = [&](const std::string& table, const std::string& column, const std::function<void(std::vector<Value>&)>& f) {
    if (fTable < 0 || fColumn < 0) return;
    for (auto& r : mdf.rows)
      if (xb::alltrim(text(r[size_t(fTable)])) == table && xb::alltrim(text(r[size_t(fColumn)])) == column) f(r);
  };

  // 4. captions
  wait("Zistujem popisy tabuliek ...");
  for (const auto& [name, type] : tables) {
    Outcome c = run("SELECT objname, value FROM fn_listextendedproperty(N'MS_Description', N'user', N'dbo', N'table', ?, N'column', default)",
                    {[&n = name] {
                      Param p;
                      p.name = "tabulka";
                      p.value = Value::character(n);
                      return p;
                    }()});
    if (!c.ok || c.results.empty()) {
      log("chyba pri načítani caption " + name);
      continue;
    }
    const ResultSet& rs = c.results[0];
    int on = rs.field("objname"), va = rs.field("value");
    if (on < 0 || va < 0) continue;
    for (const auto& row : rs.rows) {
      std::string caption = xb::left(text(row[size_t(va)]), 50);
      rowsOf(name, xb::alltrim(text(row[size_t(on)])), [&](std::vector<Value>& r) { r[size_t(fCaption)] = Value::character(caption); });
    }
  }

  // 5. rows left out
  {
    static const char* skipped[] = {"dtproperties", "skl_dokl_tmp", "skl_poh_tmp", "sysconstraints", "syssegments", "idex_tabulka"};
    static const char* stockKept[] = {"stav", "stavxxx", "stavrrr", "stavobj"};
    std::vector<std::vector<Value>> kept;
    for (auto& r : mdf.rows) {
      std::string tn = fTable >= 0 ? xb::lower(xb::alltrim(text(r[size_t(fTable)]))) : std::string();
      std::string cn = fColumn >= 0 ? xb::lower(xb::alltrim(text(r[size_t(fColumn)]))) : std::string();
      if (cn == "f_timestamp" || cn == "id_riadok") continue;
      if (std::any_of(std::begin(skipped), std::end(skipped), [&](const char* s) { return tn == s; })) continue;
      if (tn == "druh_skl" && cn.rfind("stav", 0) == 0 &&
          std::none_of(std::begin(stockKept), std::end(stockKept), [&](const char* s) { return cn == s; }))
        continue;
      kept.push_back(std::move(r));
    }
    mdf.rows = std::move(kept);
  }

  // 7. procedures, views and functions into master_proc
  wait("Zistujem procedury a view na SQL...");
  zisti_proc_sql();

  // 8. the index keys
  wait("Zistujem index na SQL ... ");
  Outcome ix = run(
      "SELECT o.name AS name_table, i.name AS name_index, c.name AS name_colum, i.keycnt AS keycnt, i.status AS status "
      "FROM sysindexes i JOIN sysobjects o ON o.id = i.id JOIN sysindexkeys k ON k.id = i.id AND k.indid = i.indid "
      "JOIN syscolumns c ON c.id = k.id AND c.colid = k.colid "
      "WHERE o.xtype = 'U' AND i.status IN (4098, 2101250, 2, 0) ORDER BY o.name, i.name, k.keyno");
  if (!ix.ok || ix.results.empty()) {
    xb::messageBox("Chyba pri zistovani indexov");
  } else {
    const ResultSet& rs = ix.results[0];
    Harvested idx;
    idx.fields = {xb::dbf::field("name_table", 'C', 50), xb::dbf::field("name_index", 'C', 128), xb::dbf::field("name_colum", 'C', 50),
                  xb::dbf::field("keycnt", 'N', 5), xb::dbf::field("status", 'N', 10)};
    for (const auto& row : rs.rows) {
      std::vector<Value> out;
      for (const auto& f : idx.fields) {
        int at = rs.field(f.name);
        out.push_back(at >= 0 && size_t(at) < row.size() ? row[size_t(at)] : Value::null());
      }
      idx.rows.push_back(std::move(out));
    }
    writeTable(idxPath, idx);
  }

  // 9. collations
  wait("Zistujem collation na SQL ... ");
  Outcome co = run("SELECT TABLE_NAME, COLUMN_NAME, COLLATION_NAME FROM INFORMATION_SCHEMA.COLUMNS WHERE COLLATION_NAME IS NOT NULL");
  if (!co.ok || co.results.empty()) {
    xb::messageBox("chyba pri zistovani coll name stlpcov ...");
  } else {
    const ResultSet& rs = co.results[0];
    int tn = rs.field("table_name"), cn = rs.field("column_name"), ln = rs.field("collation_name");
    if (tn >= 0 && cn >= 0 && ln >= 0 && fColl >= 0)
      for (const auto& row : rs.rows) {
        std::string coll = xb::left(xb::alltrim(text(row[size_t(ln)])), 50);
        rowsOf(xb::alltrim(text(row[size_t(tn)])), xb::alltrim(text(row[size_t(cn)])),
               [&](std::vector<Value>& r) { r[size_t(fColl)] = Value::character(coll); });
      }
  }

  // 3. and 6.: the new master_mdf
  writeTable(mdfPath, mdf);

  // 10.
  for (const char* a : {"master_mdf", "master_idx", "master_proc"})
    if (xb::session().used(a)) xb::session().closeAlias(a);
  wait("Skoncil som [citaj_mdf]...", 0.8);
  return true;
}

}  // namespace trav
