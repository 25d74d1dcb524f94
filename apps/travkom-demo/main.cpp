// travkom-demo <folder>: writes a demo installation of the communication
// program into a new (or empty) folder: the program folder with the transfer
// table `trav_kom.dbf`, the firm list `firmy.mem` and the installation
// settings, the user list `uzivatel.mem` with the demo user, and one DBF firm
// DEMO with its stock container (two warehouses, movement kinds, stock cards
// with prices, EANs and stock, a recipe product, a bottled beverage with its
// deposit bottle and crate), partners, a cash register with the simulated
// fiscal printer, repair orders and their exchange link, a
// mail queue, a shop and queued SMS. The transfer rows' peers (an FTP server
// and a mail sink on 127.0.0.1) are started by scripts/demo; the desktop
// program QVARO runs on the same installation (scripts/desktop). Exit code 0
// when the installation is complete, 1 otherwise (what was written stays for
// inspection).
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "frame/instalaciafirmy.h"
#include "stock/stock_tables.h"
#include "xbase/data/row.h"
#include "xbase/dbc/database.h"
#include "xbase/data/commands.h"
#include "xbase/data/cursor.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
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
// The demo user of the desktop program and its password (stored scrambled in
// the user list, as every program of the suite stores it).
constexpr const char* kDemoUser = "demo";
constexpr const char* kDemoPassword = "demo-heslo";

// The installation settings the demo's rows read: their definitions in the
// program's definition folder and their values in the start folder's file.
void settings(const std::string& folder) {
  using xb::dbf::field;
  fs::create_directories(folder + "/DBQVTABINI");
  const std::vector<std::pair<const char*, const char*>> defs = {
      {"e_smsmai", "C"}, {"e_msport", "C"},  {"e_mtimeout", "N"}, {"e_macc", "C"},
      {"e_wftpsrv", "C"}, {"e_wftpusr", "C"}, {"e_wftppas", "C"},  {"e_wftpqhm", "C"},
      // the desktop's: this computer's cash register, the currency and year
      {"r_kasa", "C"},   {"e_mena", "C"},    {"e_rok", "N"},
      // issues add each line's deposit bottle right after it; this computer's
      // barcode scanner (off) and its port; the column letters of stock documents
      // (empty: the form's own); card numbers as typed (not right-aligned:
      // the demo's numbers hold letters)
      {"s_obak", "N"},   {"e_scan", "L"},    {"e_scport", "C"},  {"s_vpolia", "C"},
      {"s_vpr", "L"}};
  std::vector<std::vector<Value>> rows;
  for (const auto& [name, typ] : defs) rows.push_back({text(name), text(typ), text("")});
  table(folder + "/DBQVTABINI/qvaroini.dbf",
        {field("premenna", 'C', 30), field("typ", 'C', 1), field("defahodn", 'C', 60)}, rows);
  std::string ini = "e_smsmai = '127.0.0.1'\r\ne_msport = '25'\r\ne_mtimeout = 10.0000\r\n"
                    "e_macc = 'servis@demo.sk'\r\ne_wftpsrv = '127.0.0.1'\r\n";
  ini += std::string("e_wftpusr = '") + kFtpUser + "'\r\ne_wftppas = '" + kFtpPassword + "'\r\ne_wftpqhm = 'eshop'\r\n";
  ini += "r_kasa = '1'\r\ne_mena = 'EUR'\r\ne_rok = 2026.0000\r\ns_obak = 1.0000\r\n";
  std::ofstream(folder + "/qvaroini.ini", std::ios::binary) << ini;
}

// Rows appended by field name to a table of the firm (a container member or a
// free table), through a work area of its own.
void appendRows(const std::string& path, const std::vector<xb::Row>& rows) {
  auto& s = xb::session();
  xb::UseOptions o;
  o.table = path;
  o.newArea = true;
  o.alias = "demo_rows";
  xb::Cursor& c = s.use(o);
  for (const auto& r : rows) c.appendRow(r);
  s.closeAlias("demo_rows");
}

struct Card {
  const char* no;
  const char* name;
  const char* ean;
  double price, priceVat;  // level 1 without and with VAT
  double stock001, stock002, cost;
  const char* webGroup;
  int kind = 0;             // typkarty: 2 linked packaging, 3 a product made by its recipe
  double recipeBase = 0;    // koefkalkmn: the quantity the recipe is for
  const char* bottle = "";  // pripoj: the packaging issued with each unit
  const char* crate = "";   // pripoj2: the crate of a full pack
  const char* pack = "";    // balenie: units in a pack
};

// The stock container of the firm with two warehouses and the movement
// kinds, the stock cards (with the shop's columns the transfer rows read),
// their stock as FIFO layers, the recipe of the product, the stock groups
// and the partners.
void stockData(const std::string& firm) {
  using xb::dbf::field;
  std::string why;
  if (!trav::stock::createStockDatabase(firm, {"001", "002"}, &why)) throw xb::Error(1705, "sklad.dbc: " + why);
  {
    auto& db = xb::dbc::databases().require();
    std::vector<xb::dbc::AlterSpec> add;
    for (auto f : {xb::dbc::fieldSpec("stav1", 'N', 12, 3), xb::dbc::fieldSpec("p_edi", 'N', 12, 2),
                   xb::dbc::fieldSpec("p_edii", 'N', 12, 2), xb::dbc::fieldSpec("wskupina", 'C', 5),
                   xb::dbc::fieldSpec("nepouzivat", 'L'), xb::dbc::fieldSpec("typkarty", 'N', 1),
                   xb::dbc::fieldSpec("koefkalkmn", 'N', 10, 4), xb::dbc::fieldSpec("koefmj2", 'N', 10, 4),
                   xb::dbc::fieldSpec("vaha", 'N', 10, 3), xb::dbc::fieldSpec("dph_hlad", 'C', 1),
                   xb::dbc::fieldSpec("pripoj", 'C', 6), xb::dbc::fieldSpec("pripoj2", 'C', 6),
                   xb::dbc::fieldSpec("balenie", 'C', 5), xb::dbc::fieldSpec("koefobj", 'N', 10, 3)})
      add.push_back({xb::dbc::AlterSpec::Add, f, {}});
    db.alterTable("druh_skl", add);
  }
  {
    // the warehouses' names
    auto& s = xb::session();
    xb::UseOptions o;
    o.table = firm + "/sklady.dbf";
    o.newArea = true;
    xb::Cursor& w = s.use(o);
    for (w.goTop(); !w.eof(); w.skip())
      w.replace("nazov", text(xb::alltrim(w.get("sklad").str()) == "001" ? "Hlavný sklad" : "Predajňa"));
    s.closeAlias("sklady");
  }
  const std::vector<Card> cards = {
      {"000001", "Pneumatika 205/55 R16", "8590000000017", 66.58, 79.9, 20, 4, 48, "PNEU"},
      {"000002", "Disk oceľový 16\"", "8590000000024", 37.5, 45, 6, 2, 30, "DISK"},
      {"000003", "Ventil gumový", "8590000000031", 1, 1.2, 120, 30, 0.4, ""},
      {"MAT1", "Múka hladká 1 kg", "8590000000048", 0.75, 0.9, 200, 0, 0.5, ""},
      {"VYR1", "Chlieb domáci", "8590000000055", 2.5, 3, 40, 0, 1.2, "", 3, 1},
      // a bottled beverage: each bottle brings its deposit bottle, each
      // full pack of 20 its crate
      {"PIVO1", "Pivo svetlé 0,5 l", "8590000000062", 0.9, 1.08, 480, 0, 0.6, "", 2, 0, "FL05", "PREP20", "20"},
      {"FL05", "Fľaša 0,5 l zálohovaná", "8590000000079", 0.15, 0.18, 1000, 0, 0.15, ""},
      {"PREP20", "Prepravka na 20 fliaš", "8590000000086", 3, 3.6, 100, 0, 3, ""},
  };
  std::vector<xb::Row> rows, layers;
  for (const Card& c : cards) {
    xb::Row r;
    r.set("skl_cislo", text(c.no)).set("druh", text(c.name)).set("mer_jed", text("ks")).set("jkpov", text(c.ean));
    r.set("p_ci", num(c.price)).set("p_cdi", num(c.priceVat)).set("p_cii", num(c.price)).set("p_cdii", num(c.priceVat));
    r.set("dan", Value::number(20, 2, 0)).set("dph_hlad", text("2"));
    r.set("stav", num(c.stock001 + c.stock002, 12, 3)).set("stav001", num(c.stock001, 12, 3));
    r.set("stav002", num(c.stock002, 12, 3)).set("stav1", num(c.stock001 + c.stock002, 12, 3));
    r.set("p_edi", num(c.priceVat * 25)).set("p_edii", num(c.priceVat * 24)).set("wskupina", text(c.webGroup));
    r.set("typkarty", Value::number(c.kind, 1, 0)).set("koefkalkmn", num(c.recipeBase, 10, 4));
    r.set("skupina", text(c.kind == 3 ? "02" : "01"));
    r.set("pripoj", text(c.bottle)).set("pripoj2", text(c.crate)).set("balenie", text(c.pack));
    rows.push_back(r);
    for (auto [whs, q] : {std::pair{"001", c.stock001}, {"002", c.stock002}}) {
      if (q <= 0) continue;
      xb::Row l;
      l.set("skl_cislo", text(c.no)).set("sklad", text(whs)).set("mnozstvo", num(q, 12, 3));
      l.set("nak_cena", num(c.cost, 12, 3)).set("datum", date(2026, 1, 2));
      layers.push_back(l);
    }
  }
  appendRows(firm + "/druh_skl.dbf", rows);
  appendRows(firm + "/sklad.dbf", layers);
  xb::dbc::databases().closeAll();

  // the product's recipe: two of MAT1 for one loaf
  table(firm + "/o_kalkul.dbf", {field("vyrobok", 'C', 6), field("surovina", 'C', 6), field("mnozstvo", 'N', 12, 3)},
        {{text("VYR1"), text("MAT1"), num(2, 12, 3)}});
  // the groups with the revenue accounts and texts a sold line takes
  table(firm + "/skl_skup.dbf",
        {field("skupina", 'C', 5), field("text", 'C', 30), field("key", 'C', 10), field("parent", 'C', 10),
         field("plantrzby", 'L'), field("obrskup", 'C', 2), field("t_ucet", 'C', 6), field("n_ucet", 'C', 6),
         field("t_text", 'C', 40), field("stredisko", 'C', 3)},
        {{text("01"), text("Tovar"), text("01_"), text("0_"), Value::logical(true), text(""), text("604000"),
          text("504000"), text("Tržba za tovar"), text("")},
         {text("02"), text("Výrobky"), text("02_"), text("0_"), Value::logical(true), text(""), text("601000"),
          text(""), text("Tržba za výrobky"), text("")}});
  // partners; 0007 may not be invoiced and pays in cash
  table(firm + "/partner.dbf",
        {field("partner", 'C', 4), field("nazov", 'C', 40), field("ulica", 'C', 30), field("mesto", 'C', 30),
         field("psc", 'C', 6), field("ico", 'C', 12), field("pskupina", 'C', 3), field("region", 'C', 2),
         field("druh_part", 'C', 3), field("zakazfa", 'L'), field("spuhrady", 'C', 1)},
        {{text("0001"), text("Auto Servis s.r.o."), text("Hlavná 1"), text("Žilina"), text("01001"), text("36000001"),
          text("A"), text("ZA"), text("OD"), Value::logical(false), text("P")},
         {text("0002"), text("Pneu Dodávateľ a.s."), text("Priemyselná 8"), text("Martin"), text("03601"),
          text("36000002"), text("B"), text("MT"), text("DO"), Value::logical(false), text("P")},
         {text("0007"), text("Hotovostný zákazník"), text("Trhová 3"), text("Žilina"), text("01001"), text(""),
          text("A"), text("ZA"), text("OD"), Value::logical(true), text("H")}});
  // this computer's cash register: the simulated fiscal printer of the
  // register family RETAX, selling from warehouse 001
  table(firm + "/s_kasy.dbf",
        {field("kasa", 'C', 5), field("typfm", 'C', 10), field("sklad", 'C', 3), field("posldokl", 'N', 10),
         field("seky", 'L'), field("share", 'L'), field("papier", 'N', 1)},
        {{text("1"), text("RETAX"), text("001"), Value::number(0, 10, 0), Value::logical(true), Value::logical(false),
          Value::number(1, 1, 0)}});
  // the register's receipt log
  table(firm + "/s_peniaze.dbf",
        {field("kasa", 'C', 5), field("doklad", 'C', 10), field("id_dl", 'C', 14), field("username", 'C', 10),
         field("datcas", 'T', 8), field("zakazka", 'C', 10), field("cikarta", 'L'), field("fik", 'C', 40),
         field("bkp", 'C', 40), field("trzba", 'N', 12, 2), field("karta", 'N', 12, 2), field("sek", 'N', 12, 2),
         field("n_centvyr", 'N', 6, 2), field("vklad", 'N', 12, 2), field("vyber", 'N', 12, 2), field("ucel", 'C', 40)},
        {});
}

// The user list with the demo user, written by the firm administration's own
// writer (which scrambles the password).
void users() {
  auto list = xb::createObject("o_instalaciafirmy");
  list->call("nacitajuser");
  {
    xb::Cursor& u = xb::session().need("login");
    xb::Row r;
    r.set("meno", text("Demo Používateľ")).set("username", text(kDemoUser)).set("heslo", text(kDemoPassword));
    r.set("pristup", text("S")).set("cuserinic", text("DM")).set("cpristapl", text("S=9rcm"));
    r.set("jazyk", text("SK"));
    u.appendRow(r);
  }
  list->call("zapisuser");
  xb::session().closeAlias("login");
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

  stockData(firm);
  users();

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
