// travkom-demo <folder>: writes a demo installation of the communication
// program into a new (or empty) folder: the program folder with the transfer
// table `trav_kom.dbf`, the firm list `firmy.mem` and the installation
// settings, and one DBF firm DEMO with stock cards, repair orders and their
// exchange link, a mail queue, a shop and queued SMS. The rows' peers (an FTP
// server and a mail sink on 127.0.0.1) are started by scripts/demo. Exit code
// 0 when the installation is complete, 1 otherwise (what was written stays
// for inspection).
#include <filesystem>
#include <fstream>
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

Value num(double v, int w = 12, int d = 2) { return Value::number(v, w, d); }
Value date(int y, int m, int d) { return Value::date(xb::julianFromYmd(y, m, d)); }
Value noDate() { return Value::date(0); }

// The demo's peers, which scripts/demo starts on the loopback interface: an
// FTP server (the branch exchange's and the shop feed's target) and a mail
// sink. The accounts are the demo's own.
constexpr const char* kFtpUser = "demo";
constexpr const char* kFtpPassword = "demo-ftp-heslo";

// The installation settings the demo's rows read: their definitions in the
// program's definition folder and their values in the start folder's file.
void settings(const std::string& folder) {
  using xb::dbf::field;
  fs::create_directories(folder + "/DBQVTABINI");
  const std::vector<std::pair<const char*, const char*>> defs = {
      {"e_smsmai", "C"}, {"e_msport", "C"},  {"e_mtimeout", "N"}, {"e_macc", "C"},
      {"e_wftpsrv", "C"}, {"e_wftpusr", "C"}, {"e_wftppas", "C"},  {"e_wftpqhm", "C"}};
  std::vector<std::vector<Value>> rows;
  for (const auto& [name, typ] : defs) rows.push_back({text(name), text(typ), text("")});
  table(folder + "/DBQVTABINI/qvaroini.dbf",
        {field("premenna", 'C', 30), field("typ", 'C', 1), field("defahodn", 'C', 60)}, rows);
  std::string ini = "e_smsmai = '127.0.0.1'\r\ne_msport = '25'\r\ne_mtimeout = 10.0000\r\n"
                    "e_macc = 'servis@demo.sk'\r\ne_wftpsrv = '127.0.0.1'\r\n";
  ini += std::string("e_wftpusr = '") + kFtpUser + "'\r\ne_wftppas = '" + kFtpPassword + "'\r\ne_wftpqhm = 'eshop'\r\n";
  std::ofstream(folder + "/qvaroini.ini", std::ios::binary) << ini;
}

void makeDemo(const std::string& folder) {
  using xb::dbf::field;
  std::string firm = folder + "/DEMO";
  fs::create_directories(firm);

  // the transfer table: the branch export of repair orders and two rows that
  // only log (TRAVKOM), a row of TRAVSMS, the mail queue (TRAVMAIL) and the
  // shop's stock feed (TRAVESHOP)
  table(folder + "/trav_kom.dbf",
        {field("firma", 'C', 20), field("adresar", 'C', 40), field("typprenosu", 'C', 10), field("naz_shop", 'C', 30),
         field("id_shop", 'C', 10), field("id_term", 'N', 5)},
        {{text("Demo s.r.o."), text("C:\\QVARO\\DEMO"), text("_mas"), text(""), text(""), Value::number(2)},
         {text("Demo s.r.o."), text("DEMO"), text("_lgx"), text(""), text(""), Value::number(0)},
         {text("Demo s.r.o."), text("DEMO"), text("_smi"), text(""), text(""), Value::number(0)},
         {text("Demo s.r.o."), text("DEMO"), text("_eml"), text(""), text(""), Value::number(0)},
         {text("Demo s.r.o."), text("DEMO"), text("_esh"), text("Demo obchod"), text("E1"), Value::number(0)}});
  settings(folder);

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

  // stock cards; the first two are in the shop's web group
  table(firm + "/druh_skl.dbf",
        {field("skl_cislo", 'C', 6), field("druh", 'C', 40), field("dopl_nazov", 'C', 30), field("mer_jed", 'C', 3),
         field("jkpov", 'C', 13), field("objcis", 'C', 20), field("stav", 'N', 12, 3), field("stav1", 'N', 12, 3),
         field("p_cdi", 'N', 12, 2), field("p_cdii", 'N', 12, 2), field("p_edi", 'N', 12, 2),
         field("p_edii", 'N', 12, 2), field("wskupina", 'C', 5), field("nepouzivat", 'L', 1)},
        {{text("000001"), text("Pneumatika 205/55 R16"), text("letná"), text("ks"), text("8590000000017"),
          text("PN-20555"), num(24, 12, 3), num(24, 12, 3), num(79.9), num(74.9), num(2050), num(1990), text("PNEU"),
          Value::logical(false)},
         {text("000002"), text("Disk oceľový 16\""), text(""), text("ks"), text("8590000000024"), text("DI-16"),
          num(8, 12, 3), num(8, 12, 3), num(45), num(45), num(1150), num(1150), text("DISK"), Value::logical(false)},
         {text("000003"), text("Ventil gumový"), text(""), text("ks"), text("8590000000031"), text(""),
          num(150, 12, 3), num(150, 12, 3), num(1.2), num(1.2), num(30), num(30), text(""), Value::logical(false)}});

  // repair orders of guarantor AB with their documents and items
  table(firm + "/zakazka.dbf",
        {field("zakazka", 'C', 10), field("id_garant", 'C', 2), field("stav", 'C', 1), field("typopravy", 'C', 1),
         field("firstch", 'D', 8), field("lastch", 'D', 8), field("datum", 'D', 8), field("ukoncenie", 'D', 8),
         field("caszmeny", 'T', 8), field("stredisko", 'C', 5), field("firma", 'C', 20), field("meno", 'C', 20),
         field("adresa", 'C', 20), field("psc", 'C', 6), field("mesto", 'C', 20), field("telefon", 'C', 20),
         field("telefax", 'C', 15), field("cena", 'N', 12, 2), field("koncena", 'N', 12, 2)},
        {{text("Z0001"), text("AB"), text("K"), text("Z"), noDate(), noDate(), date(2026, 12, 1), date(2026, 12, 3),
          Value::datetime(0), text(""), text("Auto Servis s.r.o."), text("Ján Novák"), text("Hlavná 1"),
          text("01001"), text("Žilina"), text("+421900000001"), text(""), num(120), num(144)},
         {text("Z0002"), text("AB"), text("P"), text("N"), noDate(), noDate(), date(2026, 12, 10), noDate(),
          Value::datetime(0), text(""), text(""), text("Eva Malá"), text("Nová 5"), text("01008"), text("Žilina"),
          text("+421900000002"), text(""), num(60), num(72)}});
  table(firm + "/o_dokl.dbf",
        {field("id_obj", 'C', 10), field("zakazka", 'C', 10), field("stredisko", 'C', 5), field("doklad", 'C', 10),
         field("stav", 'C', 1)},
        {{text("Z0001"), text("Z0001"), text(""), text("D0001"), text("K")},
         {text("Z0002"), text("Z0002"), text(""), text("D0002"), text("P")}});
  table(firm + "/o_polozky.dbf",
        {field("id_obj", 'C', 10), field("skl_cislo", 'C', 15), field("objcis", 'C', 20), field("druh", 'C', 30),
         field("mnozstvo", 'N', 10, 3), field("cena", 'N', 12, 2), field("real_mnoz", 'N', 10, 3),
         field("obj_mnoz", 'N', 10, 3), field("ir_flag", 'C', 1), field("ir_sym", 'C', 3), field("ir_pos", 'C', 3),
         field("ir_sec", 'C', 3), field("ir_def", 'C', 3), field("ir_rep", 'C', 3), field("ir_pcb", 'C', 3)},
        {{text("Z0001"), text("000001"), text("PN-20555"), text("Pneumatika 205/55 R16"), num(4, 10, 3), num(79.9),
          num(4, 10, 3), num(0, 10, 3), text("F"), text("S1"), text("P1"), text("A"), text("D"), text("R"), text("X")},
         {text("Z0002"), text("000003"), text(""), text("Ventil gumový"), num(4, 10, 3), num(1.2), num(4, 10, 3),
          num(0, 10, 3), text("F"), text("S1"), text("P1"), text("A"), text("D"), text("R"), text("X")}});

  // the exchange link of the branch export: FTP to the centre's server
  table(firm + "/v_terminal.dbf",
        {field("id_prenos", 'N', 5), field("typprenosu", 'C', 4), field("sqlserver", 'C', 30),
         field("sqluser", 'C', 20), field("sqlpass", 'C', 20), field("sqldata", 'C', 20), field("sqlwinaut", 'L', 1),
         field("cestamail", 'C', 60), field("users", 'C', 30), field("vztah", 'N', 2), field("ftp_server", 'C', 30),
         field("ftp_user", 'C', 20), field("ftp_heslo", 'C', 20), field("ftp_remdir", 'C', 30),
         field("ftp_adr", 'C', 30), field("ftp_lproxy", 'L', 1), field("ftp_proxy", 'C', 30), field("ftp_port", 'N', 5),
         field("id_garant", 'C', 2), field("lenzaruky", 'L', 1), field("kod", 'C', 10), field("cislo", 'C', 5),
         field("scenar", 'C', 5)},
        {{Value::number(2), text("FTP_"), text(""), text(""), text(""), text(""), Value::logical(false), text(firm.c_str()),
          text(""), Value::number(1), text("127.0.0.1"), text(kFtpUser), text(kFtpPassword), text("centrala"),
          text("vymena"), Value::logical(false), text(""), Value::number(0), text("AB"), Value::logical(false),
          text("QX"), text("B1"), text("C")}});

  // the mail queue: one invoice mail with its PDF
  table(firm + "/e_email_temp.dbf",
        {field("e_mail_to", 'C', 60), field("e_mail_from", 'C', 60), field("e_mail_head", 'C', 60),
         field("e_mail_text", 'M'), field("e_mail_att1", 'M'), field("e_mail_fatt1", 'C', 40), field("lsended", 'L')},
        {{text("zakaznik@demo.sk"), text("predaj@demo.sk"), text("Faktúra 2026001"),
          text("<html><body><p>Dobrý deň, v prílohe je faktúra 2026001.</p></body></html>"),
          text("%PDF-1.4 demo"), text("fa2026001.pdf"), Value::logical(false)}});

  // the shop: stock states as an XML feed uploaded to the maker's account
  table(firm + "/s_esh_shops.dbf",
        {field("id_shop", 'C', 10), field("type_shop", 'C', 3), field("sklady", 'C', 30), field("ftp_server", 'C', 40),
         field("ftp_user", 'C', 20), field("ftp_heslo", 'C', 20), field("ftp_remdir", 'C', 30),
         field("ftp_adr", 'C', 20), field("ftp_pasmod", 'L'), field("ftp_port", 'N', 5), field("ftp_proxy", 'C', 30)},
        {{text("E1"), text("QHM"), text("01"), text(""), text(""), text(""), text(""), text(""), Value::logical(true),
          Value::number(21), text("")}});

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
