// travkom-demo <folder>: writes a demo installation of the communication
// program into a new (or empty) folder: the program folder with the transfer
// table `trav_kom.dbf` and the firm list `firmy.mem`, and one DBF firm DEMO
// with a few stock cards, repair orders and queued SMS. Every transfer row of
// the demo runs without a network. Exit code 0 when the installation is
// complete, 1 otherwise (what was written stays for inspection).
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "frame/instalaciafirmy.h"
#include "xbase/data/commands.h"
#include "xbase/data/cursor.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/value/value.h"
#include "xbase/vars/vars.h"

namespace fs = std::filesystem;
using xb::Value;

namespace {

Value text(const char* t) { return Value::character(t); }

// A free table at `path` with `rows` (values by field position).
void table(const std::string& path, const std::vector<xb::FieldDef>& fields, const std::vector<std::vector<Value>>& rows) {
  xb::createTableWithRows(path, fields, rows);
}

void makeDemo(const std::string& folder) {
  using xb::dbf::field;
  std::string firm = folder + "/DEMO";
  fs::create_directories(firm);

  // the transfer table: rows of TRAVKOM and TRAVSMS that need no network,
  // and one row of a firm whose folder was never installed
  table(folder + "/trav_kom.dbf",
        {field("firma", 'C', 20), field("adresar", 'C', 40), field("typprenosu", 'C', 10), field("naz_shop", 'C', 30),
         field("id_shop", 'C', 10), field("id_term", 'N', 5)},
        {{text("Demo s.r.o."), text("DEMO"), text("_q01"), text(""), text(""), Value::number(1)},
         {text("Demo s.r.o."), text("C:\\QVARO\\DEMO"), text("_mas"), text(""), text(""), Value::number(2)},
         {text("Demo s.r.o."), text("DEMO"), text("_smi"), text(""), text(""), Value::number(0)},
         {text("Demo s.r.o."), text("DEMO"), text("_lgx"), text(""), text(""), Value::number(0)},
         {text("Stará firma"), text("STARA"), text("_mas"), text(""), text(""), Value::number(3)}});

  // the firm list, written by the firm administration's own writer
  xb::vars().declarePublic("e_cesta").value = Value::character(folder);
  auto list = xb::createObject("o_instalaciafirmy");
  list->call("nacitajzoznam");
  {
    xb::Cursor& f = xb::session().need("firmy");
    f.append({{f.fieldIndex("adresar"), text("DEMO")},
              {f.fieldIndex("firma"), text("Demo s.r.o.")},
              {f.fieldIndex("nsql"), Value::number(1)}});
    f.tableUpdate(1, true);
  }
  list->call("zapiszoznam");
  xb::session().closeAlias("firmy");
  if (!fs::exists(folder + "/firmy.mem")) throw xb::Error(1705, "firmy.mem was not written");

  // the firm's data
  table(firm + "/druh_skl.dbf",
        {field("skl_cislo", 'C', 6), field("druh", 'C', 40), field("mer_jed", 'C', 3), field("jkpov", 'C', 13),
         field("stav", 'N', 12, 3), field("p_cdi", 'N', 12, 2)},
        {{text("000001"), text("Pneumatika 205/55 R16"), text("ks"), text("8590000000017"), Value::number(24, 12, 3),
          Value::number(79.9, 12, 2)},
         {text("000002"), text("Disk oceľový 16\""), text("ks"), text("8590000000024"), Value::number(8, 12, 3),
          Value::number(45, 12, 2)},
         {text("000003"), text("Ventil gumový"), text("ks"), text("8590000000031"), Value::number(150, 12, 3),
          Value::number(1.2, 12, 2)}});
  table(firm + "/zakazka.dbf", {field("zakazka", 'C', 10), field("stav", 'C', 1), field("telefon", 'C', 20)},
        {{text("Z0001"), text("K"), text("+421900000001")}, {text("Z0002"), text("P"), text("+421900000002")}});
  table(firm + "/e_sms_temp.dbf",
        {field("id_riadok", 'I', 4), field("telefon", 'C', 20), field("message", 'C', 160), field("sent", 'T', 8),
         field("ident", 'C', 10), field("zakazka", 'C', 10)},
        {{Value::number(1), text("+421900000001"), text("Vase zariadenie je opravene."), Value::datetime(0),
          text("VU"), text("Z0001")}});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: travkom-demo <new folder>\n";
    return 2;
  }
  std::error_code ec;
  fs::path folder = fs::absolute(argv[1], ec);
  if (ec || (fs::exists(folder) && !fs::is_empty(folder, ec))) {
    std::cerr << "travkom-demo: " << argv[1] << " must be a new or empty folder\n";
    return 1;
  }
  try {
    fs::create_directories(folder);
    xb::os::setDefaultFolder(folder.string());
    trav::registerInstalaciaFirmy();
    makeDemo(folder.string());
  } catch (const std::exception& e) {
    std::cerr << "travkom-demo: " << e.what() << "\n";
    return 1;
  }
  std::cout << folder.string() << "\n";
  return 0;
}
