#include "frame/definitions.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/value/error.h"
#include "xbase/vars/object.h"

namespace trav {

namespace {

std::string upper(std::string s) {
  for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The installation settings that the frame reads. Text defaults are written
// as the column holds them; the reader keeps them unchanged.
const std::map<std::string, std::vector<DefinitionRow>>& shipped() {
  static const std::map<std::string, std::vector<DefinitionRow>> defs = {
      {"QVAROINI",
       {
           // start-up, screen and keyboard
           {"e_centur", "L", ".F."},
           {"e_scan2", "L", ".F."},  // a second barcode scanner on its own port
           {"e_s2port", "C", ""},
           {"e_rfscan", "L", ".F."},  // the customer card reader
           {"e_rfport", "C", ""},
           {"e_stylkl", "N", "0"},
           {"e_updhlp", "N", "0"},
           {"e_desbod", "C", "."},
           {"e_sifkluc", "C", "QVSIF"},
           {"e_helphost", "C", "help.localhost"},
           {"e_noaktlog", "L", ".F."},
           {"e_stylxp", "L", ".F."},  // visual style: transparent controls on pages
           {"e_webstranka", "C", ""},  // the maker's web site the about box links to; empty: no link
           {"e_sysfont", "C", "Tahoma"},
           {"e_menufont", "C", ""},  // empty: the message font
           {"e_scan", "L", ".F."},
           {"e_scport", "C", ""},
           // the machine as this system sees it
           {"e_winsysdir", "C", ""},
           {"e_windir", "C", ""},
           {"e_winversion", "C", "10.0.19045"},
           // the installation: application letters, modules, firm
           {"e_regcis", "C", ""},
           {"e_regfir", "C", ""},
           {"e_odpad", "L", ".F."},
           {"e_cestka", "L", ".F."},
           {"e_prazreg", "C", ""},
           {"e_vcxtest", "C", "D:\\WQVARO9\\KNIZNICE\\TEST"},
           {"r_kasa", "C", ""},
           {"f_ucet1", "C", ""},
           {"f_kod1", "C", ""},
           {"e_kkurz", "N", "0"},   // rate of the second currency on the display; 0: none shown
           // web and remote databases
           {"e_httpserver", "C", "localhost"},
           {"e_httpport", "N", "80"},
           {"e_bezpasiv", "C", ""},
           // the maker's download account of the module version check; no value built in
           {"e_verserver", "C", ""},
           {"e_veruser", "C", ""},
           {"e_verheslo", "C", ""},
           {"e_expserver", "C", ""},
           {"e_webserver", "C", ""},
           {"e_webdirdb", "C", ""},
           {"e_webadmuid", "C", ""},
           {"e_webadmpwd", "C", ""},
           {"e_wuid", "C", ""},
           {"e_wpwd", "C", ""},
           // the partner databases of the service module; no value built in
           {"e_kmbuid", "C", ""},
           {"e_kmbpwd", "C", ""},
           {"e_slvuid", "C", ""},
           {"e_slvpwd", "C", ""},
           {"e_slvregcis", "C", ""},
           // the brewery feed's mail addresses; no address built in
           {"e_prazsender", "C", ""},
           {"e_prazrecip", "C", ""},
           {"e_prazcc", "C", ""},
           {"e_dialcon", "C", ""},  // the dial-up connection's name
           // mail
           {"e_emcl", "C", ""},
           {"e_smsmai", "C", ""},
           {"e_msport", "C", ""},
           {"e_mtls", "L", ".F."},
           {"e_mssl", "L", ".F."},
           {"e_macc", "C", ""},
           {"e_mname", "C", ""},
           {"e_mpass", "C", ""},
           {"e_mtsthost", "C", ""},
           {"e_mtstsend", "C", ""},
           {"e_mhosts", "C", ""},
           {"e_mauthplain", "L", ".F."},
           {"e_mcafile", "C", ""},
           {"e_mtimeout", "N", "30"},
           // SMS; an empty text leaves the firm's own configuration
           {"e_smstyp", "C", ""},
           {"e_smsip", "C", ""},
           {"e_smspor", "C", ""},
           {"e_smsodos", "C", ""},
           {"e_smspin", "C", ""},
           {"e_smshttp", "C", ""},
           {"e_smstout", "N", "30"},
           {"e_smssmtpp", "N", "25"},
           // backup and exchange; the archive password is empty until set
           {"e_passzip", "C", ""},
           {"e_zalsqldrv", "C", "SQL Server"},
           // the accounting connector's data packs; empty until the installation sets them
           {"e_pohapl", "C", ""},
           {"e_monicag", "C", ""},
           {"e_pohidex", "C", ""},
           {"e_pohpriez", "C", ""},
           {"e_pohdokfa", "C", ""},
           {"e_pohobjtx", "C", ""},
           {"e_sapmand", "C", ""},  // client code of the installation's SAP system (6 characters)
           // Money's foreign suppliers: rows "prefix,self-assessment,kind,purchase,payable,VAT1,VAT2"
           // separated by ";" (empty columns take the defaults); empty: none listed
           {"e_mondodz", "C", ""},
           {"e_tat", "L", ".F."},  // Track and Trace codes in the stock line key
           // e-shop publishing: stock layout (0 standard), the shared shop's clean-up
           {"e_eshstav", "N", "0"},
           {"e_eshorigmdf", "L", ".F."},
           {"e_eshdruh", "N", "0"},     // card layout: 0 standard, 1 weight, 2 coded filters
           {"e_eshakc01", "L", ".F."},  // promotions of warehouse 01 only
           {"e_eshvopart", "L", ".F."},  // wholesale shop: partners into web_vpartner
           {"e_eshvorozv", "L", ".F."},  // wholesale shop: partners with their delivery days
           {"e_eshvotxt", "L", ".F."},  // card texts sent with the card pictures
           {"e_dealer", "C", ""},  // dealer code of the installation
           {"e_eurfaz", "N", "0"},  // phase of the euro changeover on receipts
           // the maker's web upload account of three shop connectors; no value built in
           {"e_wftpsrv", "C", ""},
           {"e_wftpusr", "C", ""},
           {"e_wftppas", "C", ""},
           {"e_wftpkr1", "C", ""},
           {"e_wftpzfx", "C", ""},
           {"e_wftpqhm", "C", ""},
           {"e_zenkreg", "C", ""},  // the bicycle dealer's installation (e_regfir prefix); empty: none
           {"e_ombico", "C", ""},  // the multi-currency e-shop's customer of partner 0057; empty: none
           // the stock document form's loaders and key check: installations (e_regfir prefixes;
           // empty: none) and the service program's name
           {"e_galvirreg", "C", "GALVIR"},  // a key holds the date of making: best before from it
           {"e_pelornreg", "C", "PELORN"},  // order lines by group and name, the run position as terms
           {"e_termdatreg", "C", ""},       // an order's term is the document's date
           {"e_jobsklreg", "C", ""},        // job issues: warehouse 70 takes 69's receipts, invoice test
           {"e_servisprg", "C", "SERVIS"},  // the service program, whose jobs get an order header
           // the sales form's prints build the label texts of the marked lines
           {"s_tlpet", "L", ".F."},
           // the line import's installations (e_regfir prefixes; empty: none)
           {"e_iservisreg", "C", ""},   // the service firm: the import takes its accounting export
           {"e_bartechreg", "C", ""},   // the terminal customer: import and export go to the terminals
           // printing
           {"e_xpsdir", "C", "\\\\tsclient\\c\\xpsprint"},
           // web API clients: addresses and accounts of the outside services, empty until set
           {"e_shopapisrv", "C", ""},
           {"e_flumisapisrv", "C", ""},
           {"e_flumisapiuser", "C", ""},
           {"e_flumisapipass", "C", ""},
           {"e_b2bimportsrv", "C", ""},
           {"e_b2bdomain", "C", ""},  // the B2B platform's schema domain; empty: the import host
           {"e_b2buser_sk", "C", ""},
           {"e_b2bpass_sk", "C", ""},
           {"e_b2buser_cz", "C", ""},
           {"e_b2bpass_cz", "C", ""},
           {"e_b2bpartnersrv", "C", ""},
           {"e_b2bpartneruser", "C", ""},
           {"e_b2bpartnerpass", "C", ""},
           {"e_rpapisrv", "C", ""},
           {"e_rpapikey", "C", ""},
           {"e_rpapilistkey", "C", ""},
           {"e_webcafile", "C", ""},        // PEM file of a CA trusted besides the system's (a shop's own)
           {"e_sftpknownhosts", "C", ""},   // known-hosts file of the feed uploads by SFTP
           // purchase-order proposals of single installations
           {"e_objmatkar", "L", ".F."},  // daughter cards' stock counted on their mother card
           {"e_objvlnaz", "L", ".F."},   // requests keep their own item names
           {"e_objsklprv", "L", ".F."},  // stock first: each row less the stock the rows before left
           {"e_invbezkl", "L", ".F."},   // the FIFO layers of this installation's firms carry no keys
           // the sales window and its fiscal devices
           {"e_mainprg", "C", ""},
           {"e_pdatyp", "C", ""},
           {"e_eurofisk", "C", "eurofisk.pif"},
           {"e_eurofisk_cas", "N", "3600"},  // seconds the fiscal transfer program may run before the print counts as failed
           {"e_sw_bezautoriadku", "L", ".F."},
           {"e_sw_bezrez", "L", ".F."},
           {"e_sw_celkomhmot", "L", ".F."},
           {"e_sw_ofsgspn", "L", ".F."},  // the sales form's import button serves the Samsung parts export
           {"e_sw_partdesm", "L", ".F."},  // a partner's own places after the point of prices
           {"e_sw_datvystdnes", "L", ".F."},
           // the sales form's invoice button: posting enabled after a new invoice is printed
           {"e_sw_zaradpofa", "L", ".F."},
           {"e_sw_obalsaldo", "L", ".F."},
           {"e_sw_odpis", "L", ".F."},
           {"e_sw_tlacpodlanazvu", "L", ".F."},   // the receipt lists the lines by name
           {"e_sw_bezpredtlachlav", "L", ".F."},  // Easy-POS: no header printed ahead after a receipt
           {"e_sw_povstred", "L", ".F."},
           {"e_sw_strlok", "L", ".F."},
           // the tax-form dialog's e-filing hand-over: the launcher, the browsers tried in turn, the
           // clients' addresses and the launcher's installer with the checksum it must have (empty: never opened)
           {"e_dlauncher2", "C", "C:\\Program Files (x86)\\Ditec\\DLauncher2\\dLauncher2.exe"},
           {"e_edane_prehliadace", "C", "c:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe;c:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe;c:\\Program Files\\Internet Explorer\\iexplore.exe"},
           {"e_edane_win", "C", "https://edane.example.sk/win/prod/install/DRSR.Win.DP.DRKlient.application"},
           {"e_edane_java", "C", "ditec-dlauncher2s://edane.example.sk/java/prod/install/eDane.jnlp"},
           {"e_dlauncher_url", "C", "https://portal.example.sk/static/kep/apps/DLauncher2.x86.en-us.msi"},
           {"e_dlauncher_sha256", "C", ""},
           // the stock document form: the firm's name picks its number series and forms; e-documents carry their signed copy
           {"e_firma", "C", ""},
           {"e_servlogin", "C", ""},  // the service login that sees every warehouse
           {"e_signsa", "L", ".F."},
           // the login name that may use every mobile terminal; empty: nobody's
           {"e_servislogin", "C", ""},
       }},
      {"FIRMAINI",
       {
           {"f_ucet1", "C", ""},
           {"f_kod1", "C", ""},
           {"f_iban1", "C", ""},
           {"f_typpr", "C", ""},
           {"f_nazov", "C", ""},
           {"f_ico", "C", ""},
           {"f_cudia", "C", ""},
           {"f_drc", "C", ""},
           {"f_dopna", "C", ""},
           {"f_ulica", "C", ""},
           {"f_psc", "C", ""},
           {"f_sidlo", "C", ""},
           {"f_ors", "C", ""},
           {"f_orc", "C", ""},
           {"f_cdomu", "C", ""},
           {"f_dic", "C", ""},
           {"f_cueva", "C", ""},  // the firm's licence number for spirits on page receipts
       }},
      // accounting settings (u_), declared at login by the accounting letters
      {"UCETINI",
       {
           {"u_dan1", "C", ""},
           {"u_dan2", "C", ""},
           {"u_dnv1", "C", ""},
           {"u_dnv2", "C", ""},
           {"u_doss1", "C", ""},
           {"u_doss2", "C", ""},
           {"u_dezt2", "C", ""},
           {"u_dedt2", "C", ""},
           {"u_cjazyk", "L", ".F."},
           {"u_jazyky", "C", ""},
           {"u_cjdefa", "C", ""},
           {"u_roznul", "L", ".T."},
           {"u_dpreu", "L", ".F."},
           {"u_kurzro", "L", ".F."},
           {"u_symeur", "C", ""},
           {"u_symskk", "C", ""},
           {"u_pohlsubor", "C", ""},
           {"u_pohldb", "C", ""},
           {"u_pohluser", "C", ""},
           {"u_pohlheslo", "C", ""},
           {"u_fazcm", "N", "2"},   // places of foreign-currency amounts
           {"u_keurh", "L", ".F."},
           {"u_kkurz", "N", "0"},
           {"u_keurd", "L", ".F."},
           // journal accounts of the invoice booking: retentions due in more and
           // in less than a year (customers' invoices, suppliers'), exchange loss
           // and gain, cent rounding (cost, revenue), VAT not yet claimed
           {"u_zofud", "C", ""},
           {"u_zofuk", "C", ""},
           {"u_zdfud", "C", ""},
           {"u_zdfuk", "C", ""},
           {"u_kstra", "C", ""},
           {"u_kzisk", "C", ""},
           {"u_kzmd", "L", ".F."},
           {"u_cvhon", "C", ""},
           {"u_cvhov", "C", ""},
           {"u_dnn2", "C", ""},
           // the sales window's revenue booking
           {"u_cvznv", "C", ""},
           {"u_dphoss", "L", ".F."},
           {"u_ofuid", "C", ""},
           {"u_ofzaok", "L", ".F."},
       }},
      // the computer's cash register (r_): its port or shared folder and code page
      {"RETAXINI",
       {
           {"r_port", "C", ""},
           {"r_prcp", "C", ""},
           // the register's row as the receipts read it, and the register's tax code
           {"r_prfm", "C", ""},
           {"r_prsek", "C", ""},
           {"r_typfm", "C", ""},
           {"r_fmpoll", "N", "10"},  // milliseconds between the module's answer checks in the shared folder
           {"r_share", "L", ".F."},
           {"r_typuct", "N", "1"},
           {"r_papier", "N", "1"},
           {"r_poldl", "L", ".F."},
           {"r_neodst", "L", ".F."},
           {"r_pospap", "N", "5"},
           {"r_orez", "L", ".F."},
           {"r_desm", "N", "2"},
           {"r_odber", "L", ".F."},
           {"r_dkp", "C", ""},
           // the sales window
           {"r_exrekl", "L", ".F."},
           {"r_hnofm", "L", ".F."},
           {"r_seky", "L", ".F."},
       }},
      // stock and sales settings (s_), declared at login by the stock letters
      {"SKLADINI",
       {
           {"s_ako", "N", "1"},  // 1: stock without variant keys; 2 and above: per key
           {"s_vrab", "L", ".F."},   // issues check the minimum margin of a typed price
           {"s_vrabp", "N", "0"},    // that margin in percent over the last purchase price
           {"s_krt", "C", ""},       // name of the variant key in captions
           {"s_obak", "N", "0"},     // 1: attached items are added to issues
           {"s_uzamza", "L", ".F."},  // no document for a closed job
           {"s_utfmd", "C", ""},     // "SKL": the warehouse's invoice type is used
           {"s_klnfi", "L", ".F."},  // the FIFO layers carry no keys
           {"s_kasobal", "L", ".F."},  // register issues get their packaging lines
           {"s_rokobr", "N", "0"},  // years of archives in a card history; 0: 15
           {"s_obrpre", "N", "0"},  // below 3: the sales turnover holds only the sales kinds
           {"s_txloc", "C", ""},   // caption of the card column location
           {"s_txvyr", "C", ""},   // caption of the card column vyrobca
           {"s_txerp", "C", ""},   // caption of the card column textecr
           {"s_txrez1", "C", ""},  // captions of the card columns rezerva1 to rezerva4
           {"s_txrez2", "C", ""},
           {"s_txrez3", "C", ""},
           {"s_txrez4", "C", ""},
           {"s_cepa", "L", ".F."},   // special prices on issues and transfers
           {"s_cenp", "L", ".F."},   // special purchase prices on receipts
           {"s_noodb", "L", ".F."},  // the register sells only anonymously
           // stock lines and document totals
           {"s_pmpc", "N", "3"},    // places of a price without VAT
           {"s_pmcd", "N", "2"},    // places of a price with VAT
           {"s_pmnc", "N", "3"},    // places of a purchase price
           {"s_pc2dm", "L", ".F."},
           {"s_cob", "C", ""},      // group prefix of packaging cards
           {"s_obrpar", "N", "1"},  // customers of the sales overviews: 2 by group, 3 by region, 4 both
           {"s_obrpap", "N", "1"},  // suppliers of the purchase overviews, as s_obrpar
           {"s_obrpsk", "C", ""},   // partner group of the sales overviews
           {"s_obrpsp", "C", ""},   // partner group of the purchase overviews
           {"s_obrreg", "C", ""},   // region of the overviews
           {"s_obrsku", "N", "0"},  // 2: only groups planned for takings in the overviews
           {"s_obrmj2", "C", ""},   // name of the second unit the overviews offer
           {"s_obrkg", "L", ".F."}, // the overviews offer weight
           {"s_rozv", "L", ".F."},  // delivery runs of partners shown in the overviews
           {"s_rozgen", "L", ".F."},  // delivery runs are generated: documents take a run number
           {"s_eob", "L", ".F."},
           {"s_otvu", "N", "0"},     // the register's open-bill mode (copied from its s_kasy row)
           {"s_imlpr", "L", ".F."},  // the sales form imports lines
           {"s_exldl", "L", ".F."},  // the sales form exports lines
           {"s_petrc", "C", ""},     // code prefix of the bottle-return machine's vouchers
           {"s_obuk", "L", ".F."},  // packaging lines are shown for confirmation first
           {"o_kalpc0", "L", ".F."},  // recipe materials priced at level 0
           {"v_cubo", "N", "0"},    // service: price level of work cards at level 0
           {"s_tscr", "N", "0"},    // 1: the touch key layout is read from the server
           {"s_vvp", "L", ".F."},
           {"s_rpeskl", "C", ""},
           {"s_klako", "N", "0"},  // kind of variant key (4, 5: sizes or colours)
           {"s_krt", "C", ""},     // the variant key's name in captions and messages
           {"s_paktc", "L", ".F."},  // an opened receipt takes the cards' level-1 prices
           {"s_eshsku", "N", "0"},
           {"s_eshskx", "L", ".F."},  // groups published in the extended form
           {"s_eshid", "C", ""},      // the shop row of the shop API client; empty: the first
           {"s_eshvzorec", "N", "0"},  // stock formula of the shop API's stock body
           // the cash register's receipts: discounts, VAT lines, the driver's switch
           {"s_zls", "N", "0"},
           {"s_zltl", "L", ".F."},
           {"s_hodph", "L", ".F."},
           {"s_rpoltl", "C", ""},
           {"s_eposjkpov2", "L", ".F."},
           {"s_eposjkpov", "L", ".F."},  // Easy-POS roll: a catalogue line (EAN, text) before each sale line
           {"s_epsbezinit", "L", ".F."},  // page receipts without printer setup codes
           {"s_epsbalks", "L", ".F."},    // wide page lines: packs counted from the quantity
           {"s_instat", "L", ".F."},
           {"s_uzamk", "L", ".F."},
           {"s_uzaut", "L", ".F."},
           {"s_xxzak", "L", ".F."},
           // line entry and posting
           {"s_vpr", "L", ".F."},       // stock numbers right-aligned
           {"s_ean27", "L", ".F."},     // only prefixes 28 and 29 mark weighed goods
           {"s_kartacdi", "L", ".F."},  // receipts' pick list shows p_cdi
           {"s_ceprdo", "N", "0"},      // 1: a customer return at the last receipt price
           {"s_kardopl", "L", ".F."},   // lines' additional text written to the card
           {"s_aktdod", "L", ".F."},    // every receipt overwrites the card's last supplier
           // orders: card reservations, purchase-order fulfilment, ordering
           // bound to received orders, any issue fulfils a received order
           {"o_rez", "L", ".F."},
           {"o_plnen", "L", ".F."},
           {"o_lenpoz", "L", ".F."},  // order lines show the requested quantity
           {"o_rezzak", "L", ".F."},
           {"o_uznok", "L", ".F."},
           {"o_stav", "L", ".F."},    // received-order quantities limited by free stock on every card
           {"o_kimpvz", "L", ".F."},  // the own-product pick list also offers cards marked not output
           {"o_akttxt", "L", ".F."},  // order lines and recipes take name and catalogue number from the card
           {"o_inccz", "C", ""},      // first letters of groups whose lines keep the order's price
           {"o_zakplc", "L", ".F."},  // issue-side order forms get the column letter N
           {"o_vpolia", "C", ""},     // initial column letters of order forms; empty: the form's own
           {"s_vpolia", "C", ""},     // the same of stock documents
           {"o_typmzd", "N", "1"},    // 2: a technician's wage is a percentage of the work value; else a rate per unit
           // prices by partner group and by retail chain
           {"p_zarsku", "L", ".F."},
           {"p_retzar", "L", ".F."},
           // service: who earns an item's wage and how it is counted, order blocking
           {"v_mzdc", "N", "0"},     // 2: the order's technician; 3: his, except items with their own; else the item's user
           {"v_vypmzd", "N", "0"},   // 1: card wage per unit; 2: percent of output; 3: by device category
           {"v_mzdho", "L", ".F."},  // labour cards with unit HOD... count as hours
           {"v_mzdry", "L", ".F."},  // the speed surcharge counts into the output
           {"v_typs", "N", "0"},     // 2: car service (non-labour quantities zeroed, counts in hours)
           {"v_zakmzd", "N", "0"},   // 2: wage summaries take closed orders by their closing date
           {"v_permzd", "N", "0"},   // percent of output for technicians without their own
           {"v_prepr", "C", ""},     // stock number of the transport card
           {"v_ablok", "L", ".F."},  // automatic blocking of open orders
           {"v_pnblok", "N", "0"},   // open orders each technician keeps unblocked
           // job orders, open-document announcements, packaging balances,
           // colour codes of keys, order proposals by type and due window
           {"zak", "L", ".F."},
           {"s_obtm", "N", "0"},
           {"s_klfc", "L", ".F."},
           {"o_objtyp", "L", ".F."},
           {"o_objter", "L", ".F."},
           // weights, the invoice cash limit, keys out of FIFO, keys taken
           // by the stock check, scale quantities, loyalty points
           {"s_hmot", "N", "0"},       // 1: weight times quantity; 2: by packages
           {"s_hoflim", "L", ".F."},
           {"s_klaut", "L", ".F."},
           {"s_rozva", "N", "0"},
           {"s_vpbod", "N", "0.01"},  // points per unit of sales value
           // the sales window and its revenue booking
           {"s_actl", "L", ".F."},
           {"s_cever", "L", ".F."},
           {"s_dafa", "L", ".F."},
           {"s_disbal", "L", ".F."},
           {"s_dphmop", "L", ".F."},
           {"s_fadev", "L", ".F."},
           {"s_gadon", "L", ".F."},
           {"s_hfzms", "L", ".F."},
           {"s_klkl", "L", ".F."},
           {"s_petob", "C", ""},  // the deposit container item of returned-bottle vouchers
           {"s_kartpref", "C", ""},  // the first five characters of customer card codes; empty: none
           {"s_krlim", "L", ".F."},
           {"s_lentrz", "L", ".F."},
           {"s_minup", "L", ".F."},
           {"s_nks", "L", ".F."},
           {"s_noks", "L", ".F."},
           {"s_pvvc", "L", ".F."},
           // line routes and parked documents: issues exported at purchase
           // price, sales period of purchase orders taken back from the store
           {"s_vexpnc", "L", ".F."},
           {"o_vyzobr", "L", ".F."},
           {"o_vyzden", "N", "14"},
           {"s_uafak", "L", ".F."},
           {"s_uahot", "L", ".F."},
           {"s_uauve", "L", ".F."},
           {"s_uskstr", "L", ".F."},
           {"s_zlvyp", "L", ".F."},
           {"s_zmdph", "L", ".F."},
           {"s_datsp", "C", ""},
           {"s_pdarez", "C", ""},
           {"s_utfd", "C", ""},
           {"s_uthd", "C", ""},
           {"s_utud", "C", ""},
           {"s_utzd", "C", ""},
           {"s_prstr", "N", "0"},
           {"s_zlkan", "N", "0"},
           // the sales window's modes: invoice (s_fa..) and cash or card (s_ho..)
           {"s_fadph", "L", ".F."},   // invoices in prices with VAT
           {"s_fazcu", "L", ".F."},   // the price level stays changeable
           {"s_hozcu", "L", ".F."},
           {"s_faccu", "C", ""},      // default price level; "S" keeps the warehouse's
           {"s_hoccu", "C", ""},
           {"s_facskl", "C", ""},     // default warehouse
           {"s_hocskl", "C", ""},
           {"s_fazskl", "L", ".F."},  // the warehouse chooser stays enabled
           {"s_hozskl", "L", ".F."},
           {"s_fazla", "L", ".F."},   // the discount percent field is shown
           {"s_hozla", "L", ".F."},
           {"s_ulfmd", "C", ""},      // document types of the revenue: invoice, cash, card
           {"s_utfmd", "C", ""},
           {"s_ulhmd", "C", ""},
           {"s_uthmd", "C", ""},
           {"s_utumd", "C", ""},
           {"s_fadihf", "N", "65280"},  // the display's colours in cash mode
           {"s_fadihb", "N", "0"},
           {"s_skl", "L", ".F."},     // the firm keeps several warehouses
           {"s_dphso", "L", ".F."},   // check a partner's VAT registration when chosen
           {"s_petrc", "C", ""},      // code prefix of the bottle-return vouchers
           // the cash and card sale
           {"s_obak", "N", "0"},      // 2: ask to attach packaging before a receipt
           {"s_hopart", "L", ".F."},  // a cash sale without a partner takes the partner of zeros
           {"s_tldlok", "L", ".F."},  // the receipt print form prints locally
           // the stock document form
           {"s_dlpoka", "L", ".F."},
           {"s_dlpozn", "L", ".F."},
           {"s_eshsta", "L", ".F."},
           {"s_kscele", "L", ".F."},
           {"s_prpozn", "L", ".F."},
           {"s_zakznc", "L", ".F."},
           {"s_przmc", "C", ""},
           {"s_sks", "N", "0"},
           {"s_spc", "N", "1"},
           // the stock document form's buttons: the item card form, the
           // card note's caption, the old export variant
           {"s_otvkar", "C", ""},
           {"s_txtpozn", "C", ""},
           {"s_vexdos", "L", ".F."},
           {"s_scan", "L", ".F."},  // the barcode scanner (the start copies e_scan)
           {"s_scport", "C", ""},   // its port (the start copies e_scport)
       }},
  };
  return defs;
}

bool openAs(const std::string& path, const std::string& alias) {
  auto& s = xb::session();
  xb::SelectGuard keep;
  xb::UseOptions o;
  o.table = path;
  o.alias = alias;
  o.newArea = true;
  o.exclusive = false;  // shared, whatever SET EXCLUSIVE says
  try {
    s.use(o);
  } catch (const xb::Error&) {
    return false;
  }
  return s.used(alias);
}

bool createShipped(const std::string& name, const std::vector<DefinitionRow>& rows, std::string& path) {
  std::string folder = xb::os::resolve(xb::os::addBs(xb::os::defaultFolder()) + "DBQVTABINI");
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  path = xb::os::addBs(folder) + [&] {
    std::string l = name;
    for (auto& c : l) c = char(std::tolower(static_cast<unsigned char>(c)));
    return l;
  }() + ".dbf";
  xb::dbf::TableDef def;
  def.fields = {{"PREMENNA", 'C', 30}, {"TYP", 'C', 1}, {"DEFAHODN", 'C', 60}};
  try {
    auto t = xb::dbf::Table::create(path + ".tmp", def);
    t.reset();
  } catch (const xb::Error&) {
    return false;
  }
  {
    xb::UseOptions o;
    o.table = path + ".tmp";
    o.alias = "_qvtabnew";
    o.newArea = true;
    o.exclusive = true;
    xb::SelectGuard keep;
    try {
      auto& c = xb::session().use(o);
      for (const auto& r : rows)
        c.append({{0, xb::Value::character(r.premenna)}, {1, xb::Value::character(r.typ)},
                  {2, xb::Value::character(r.defahodn)}});
      c.flush();
    } catch (const xb::Error&) {
      xb::session().closeAlias("_qvtabnew");
      std::filesystem::remove(path + ".tmp", ec);
      return false;
    }
    xb::session().closeAlias("_qvtabnew");
  }
  std::filesystem::rename(path + ".tmp", path, ec);
  return !ec;
}

bool openDefinition(const std::string& name, const std::vector<DefinitionRow>* rows) {
  if (name.empty()) return false;
  if (xb::session().used(name)) return true;
  if (auto f = xb::os::findFile(name, "dbf")) return openAs(*f, name);
  if (!rows) return false;
  std::string path;
  if (!createShipped(name, *rows, path)) return false;
  return openAs(path, name);
}

}  // namespace

const std::vector<DefinitionRow>* shippedDefinition(const std::string& name) {
  auto it = shipped().find(upper(name));
  return it == shipped().end() ? nullptr : &it->second;
}

bool qvtabini(const std::string& name) { return openDefinition(name, shippedDefinition(name)); }

bool qvtabsql(const std::string& name) {
  if (upper(name) != "MASTER_PROC") return openDefinition(name, nullptr);
  if (xb::session().used(name)) return true;
  if (auto f = xb::os::findFile(name, "dbf")) return openAs(*f, name);
  return false;
}

void registerDefinitionRoutines() {
  xb::registerRoutine("qvtabini", [](std::vector<xb::Value>& a) {
    return xb::Value::logical(!a.empty() && a[0].isText() && qvtabini(a[0].str()));
  });
  xb::registerRoutine("qvtabsql", [](std::vector<xb::Value>& a) {
    return xb::Value::logical(!a.empty() && a[0].isText() && qvtabsql(a[0].str()));
  });
}

}  // namespace trav
