// s_sqlproc: the SQL Server procedures of the stock system for a firm kept on
// SQL Server — the stock recount from the movements (`sql_aktstav`,
// `sql_aktstav_sklcis`) and the central office and branch synchronisation
// over a linked server (`aktualizuj_centrala` and its `cent_` methods).
//
// Promises:
// - every value taken from arguments, properties, settings or rows reaches
//   the server as a bound parameter; names that shape a statement (the linked
//   server, the other database, a warehouse's stock column) go in bracketed,
//   a stock column only when the catalogue of `druh_skl` lists it;
// - `web_pass` is never written to a message or a log;
// - a failed statement shows nothing unless the method quotes a message; the
//   method answers false and the working notice is cleared on every way out;
// - a recount runs in one server transaction under an application lock, so
//   two recounts never interleave and a failure keeps the previous values;
// - a table replaced from the other side (cards, keys, promotions, EANs,
//   customers) is staged first and, when this database is the target,
//   emptied and refilled in one local transaction.
//
// The link to the other database (test and re-creation of the linked server,
// the remote-connection object `osqlweb`, the object's start and end) is
// served through `sqlproc_link`, shared by the central and the e-shop
// dispatchers; a test puts its double there with setLinkServices().
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "xbase/odbc/connection.h"
#include "xbase/value/value.h"
#include "xbase/vars/array.h"
#include "xbase/vars/object.h"

namespace trav {

class s_sqlproc;

// The link services: the object's start and end, the test and re-creation of
// the linked server named `web_iplink`, and the connection object `osqlweb`.
// Link name, login and password reach the server only as parameter values.
class sqlproc_link {
 public:
  virtual ~sqlproc_link() = default;
  // Start: `s_ako` from the setting of that name when it is a number; an
  // installation whose registered firm begins with PELORN gets 1.
  virtual void Init(s_sqlproc& o);
  // End: releases the public `osqlweb` when one exists.
  virtual void Destroy(s_sqlproc& o);
  // Tests the linked server `web_iplink` on `handle`; true sets `web_link_ok`.
  virtual bool web_testlink(s_sqlproc& o, double handle);
  // Drops and re-creates the linked server (product "SQL Server", the remote
  // login `web_user`/`web_pass` mapped for this program's own login only, the
  // fixed server options), then tests it. False when the server refused a
  // statement; a half-made link fails the next test and is made again.
  virtual bool web_linkserver(s_sqlproc& o);
  // Makes sure the public `osqlweb` (class sqlweb) exists and, while it has
  // no open connection, fills it for the link id: an id of five or more
  // characters is a database of the hosted shop server (nothing opened),
  // a shorter one the shop row's own server, connected at once.
  virtual void e_pripojwebdb(s_sqlproc& o, const std::string& clink);
};

// The link services of the current runtime (the defaults when none were set).
sqlproc_link& linkServices();
void setLinkServices(std::shared_ptr<sqlproc_link> l);

// One batch for the server: statement text with ? markers and their values
// in order.
struct sql_batch {
  std::string text;
  std::vector<xb::Value> params;
  // Appends one statement (a ";" and a line break are added) with its values.
  sql_batch& add(const std::string& stmt, std::vector<xb::Value> values = {});
};

class s_sqlproc : public xb::Object {
 public:
  s_sqlproc();
  ~s_sqlproc() override;

  xb::Value objdatter = xb::Value::date(0);
  xb::Value objdatkon = xb::Value::date(0);
  std::string web_id = "10001";
  bool web_link_ok = false;
  std::string web_iplink;  // installation setting e_webserver
  bool lrustepl = true;
  double s_ako = 1;
  bool lweb_linkzak = false;
  std::string web_pass;
  std::string web_user;
  std::string eshop_type;
  std::string eshop_id;
  bool web_lbatch = false;
  bool lnotep = false;
  std::string sklad;
  bool eshop_vobchod = false;
  std::string sppripojcent = "CEN";
  bool leshopmessage = true;
  std::string eshop_conn;
  bool lvydaje_nocontrol = false;
  bool lpartner_del = false;
  std::string popis_chyby;
  // The server's error details of the last failed caption (AERROR rows).
  xb::Array aerror_array{1, 7};

  // The form the object lives on (its label `lbltep`, its progress members);
  // none for a free-standing object.
  std::weak_ptr<xb::Object> parent;

  XB_OBJECT_CLASS();

  // ---- Class habits ----

  // The working notice: a text shows it, true shows the default text of the
  // language `e_jazyk`, false or anything else clears it.
  void oznam_pracujem(const xb::Value& ci_hej = xb::Value());
  // Drops the linked server `web_iplink` (with its logins) when the server
  // lists it as a remote server; `web_link_ok` is false afterwards in any case.
  void web_droplinkserver();
  void _vzor() {}

  // Sends `b` on `handle` in one call. With `cursor` the batch's one result
  // set opens as that writable cursor (replacing an open one); `out`, when
  // given, receives it. False on failure: the server's error is noted for
  // AERROR and in `popis_chyby`, nothing is shown, no cursor is opened.
  bool runbatch(double handle, const sql_batch& b, const std::string& cursor = {}, xb::odbc::ResultSet* out = nullptr);
  // As runbatch in one server transaction: commit on success, rollback on
  // failure; the connection returns to automatic commits. On a connection
  // already in manual commits the batch joins the transaction open there.
  bool runtransaction(double handle, const sql_batch& b);

  // ---- Stock recount (SQL Server) ----

  // Recounts `stav` and the warehouse columns of the cards of the document
  // `__id_dl` (text), else of the card `_sklcislo` (text), else of all cards.
  // False when a statement failed; the previous values then stay.
  bool sql_aktstav(const xb::Value& _sklcislo = xb::Value(), const xb::Value& __id_dl = xb::Value());
  // The stock of a card in a warehouse (number; 0 without rows), .F. when the
  // query failed or the warehouse is not text (then with a message). The row
  // stays in the cursor `Odpoved_sql`.
  xb::Value sql_aktstav_sklcis(const xb::Value& _sklcislo, const xb::Value& _psklad);

  // ---- Job orders and open order lines (SQL Server) ----

  // The movements of the job `args[0]` (trimmed; every current document
  // when no argument is given) in the cursor `_spohybyp`: current documents'
  // rows whose header job or row key is the job (a row with an empty job
  // takes its key), then the job's carried-over issues and receipts into
  // "XXX" of `s_pohneuzak` marked `rozvoz` "A". A failed selection leaves no
  // `_spohybyp` at all, not even one of an earlier call.
  void sql_obj_zakopr(const std::vector<xb::Value>& args);
  // The lines of received orders still to be ordered from suppliers in the
  // cursor `o_polzak`; with `o_objter` only orders due from `objdatter` to
  // `objdatkon` (both bound as dates). A failure shows its message and
  // leaves no `o_polzak`.
  void sql_objautvytv();
  // ---- Document totals (SQL Server) ----

  // Rewrites `nak_cena` of every document header from the movement and
  // pairing rows, on the second connection in one server transaction. False
  // when the batch failed; every previous value then stays.
  bool update_ncvyd();
  // Rewrites the purchase value (1), the selling values (2) or all three (3)
  // of the current issue and transfer headers in one server transaction; any
  // other number computes and writes nothing; a value that is not a number
  // returns false at once, sending nothing.
  bool sql_zapiscien(const xb::Value& aka_cena);
  // ---- Card history ----

  // The card's movement rows of the firm's database and, with `ll_archiv`
  // true, of its archive databases of the years in `croky` (comma list of
  // two-digit years; not text: the span `s_rokobr`, default 15, up to this
  // year) in the cursor `spoh`, transfers listed as issue and receipt. False
  // when the batch failed or the list is longer than 50 characters (logged).
  bool sql_s_vyberkartu(const xb::Value& sklcislo, const xb::Value& ll_archiv = xb::Value(),
                        const xb::Value& croky = xb::Value());
  // The movement rows of the document `ciddl` in the cursor `sdokpoh`, each
  // with its card and the card's group (left joined: a row whose card or
  // group is gone keeps empty card and group columns; a name the card or
  // group shares with an earlier column gets a numbered ending). Sent on
  // the second connection; clears any working notice. False when the batch
  // failed; no `sdokpoh` is opened then.
  bool sql_s_vyberdoklad(const xb::Value& ciddl);

  // ---- Turnover sums and upkeep ----

  // The turnover procedure's rows for the period with card and partner
  // columns in the cursor `s_sumdrc`. False at once when a date is not a
  // date or `esteraz` not a number (other than 0 and 1 it is 0); an end
  // after 31.12.2078 is cut there. False when the batch failed.
  bool sql_s_sumdr(const xb::Value& zac_ob, const xb::Value& kon_ob, const xb::Value& esteraz);
  // The twelve months of the year `_prok` (four digits of text) in the
  // cursor named by the caller, receipts for "P", else sales issues. False
  // at once, sending nothing, when an argument is not text; on a failure
  // the message "Chyba pri spusteni prikazu v s_sqlproc".
  bool sql_csumrocny(const xb::Value& _prok, const xb::Value& druh_pr_vyd, const xb::Value& odpoved_tabulka);
  // Turnover per warehouse, movement kind and direction from the headers of
  // the period in the cursor `cobrpoh`; transfers as an issue of the source
  // and a receipt of the target (the other column empty) unless
  // `bezprevodov` is true. False when the batch failed.
  bool sql_s_obrsum_tlac(const xb::Value& zac_ob, const xb::Value& kon_ob, const xb::Value& bezprevodov = xb::Value());
  // The period's sales issues from the turnover procedure (computed anew)
  // per card, partner, cost centre, warehouse, delivery, kind, key and
  // register in the cursor `__s_sumvdsk`; with `s_obrpre` below 3 only the
  // kinds 01, 02, 08 and 20. False when the batch failed.
  bool sql_s_obropol(const xb::Value& zac_ob, const xb::Value& kon_ob);
  // The period's sales issues from the turnover procedure (stored sums
  // allowed) per group, partner, cost centre, VAT rate and partner columns
  // in the cursor `s_sumvdsk`: the kinds up to 02 and 08 (every kind but 09
  // for the installation VIRNAS), the weight the quantity itself for "kg".
  // False when the batch failed.
  bool sql_s_obrosum(const xb::Value& zac_ob, const xb::Value& kon_ob);
  // The sales lines of the current issue documents of the period (every
  // kind but 09; only the warehouses of `oapp.cusersklad` when it names
  // any) with card, partner and the card's consumption in the document in
  // the cursor `__predaje`, closed first. False when the batch failed; the
  // batch and the server's error are then written to the message log.
  bool sql_s_obrprpol(const xb::Value& _zac_ob, const xb::Value& _kon_ob);
  // Shrinks the database `databaza` (at most 20 characters, listed by the
  // server) and rebuilds its indexes; its recovery model is set back on
  // every way out. A failure shows its message.
  void udrzba_mdf(const xb::Value& databaza);

  // Rebuilds the view s_druhy: the cards in use with STAVXXX, STAVRRR and
  // one column per other warehouse of `sklady` in table order. `sklady`
  // stays open with "XXX" and "RRR" hidden. A refused drop or create shows
  // its message; the old view then stays or is missing as the server left it.
  void sql_druhy_stav();
  // Writes the captions (MS_Description) of the warehouse stock columns
  // and of the user-labelled columns of `druh_skl`; the column list stays
  // in the cursor `zoznam_stl`. False when the schema or the column list
  // cannot be read, or when a caption is refused (then `popis_chyby` and
  // `aerror_array` tell why; captions written before it stay).
  bool sql_popis_stav();
  // Inventory value per warehouse at `datum` (purchase value and the six
  // price levels of the goods cards) in the cursor `sumsklad`, from the
  // server's inventory procedure. False when the batch failed.
  bool sql_s_invsum(const xb::Value& datum);

  // ---- Central synchronisation ----

  // Runs the exchange `code`; a second argument (any value) makes this
  // database the central office. True when the code's main step succeeded.
  bool aktualizuj_centrala(const std::vector<xb::Value>& args);

  // Each answers false at once, touching nothing, while `web_link_ok` is
  // false; `flag` true: this database is the central office.
  bool cent_aktkarty(bool flag);
  bool cent_aktkartyfull();
  bool cent_aktkartynew(bool flag);
  bool cent_aktskup(bool flag);
  bool cent_aktdirkeys(bool flag);
  bool cent_akcceny(bool flag);
  bool cent_aktean(bool flag);
  bool cent_aktodb();
  bool cent_aktpartner(bool flag);
  bool cent_vydaje(bool flag);
  bool cent_vydbyrecord(bool flag);
  bool cent_vydbyrecnosql(bool flag);
  bool cent_syncfull(bool flag);
  bool cent_syncpob(bool flag);
  bool cent_allfull(bool flag);
  bool cent_uct(bool flag);
  bool cent_sendobj();

  // Writes the duration of a branch issue export into "<w>.cas" of the
  // current folder (beside, then renamed over the old one): the seconds
  // right-aligned in 15 characters with six decimals, no line end. A code
  // that is not 1 to 3 letters or digits writes nothing and is logged.
  bool zapiscas(const std::string& w, double seconds);

  // The table prefixes of the two sides: "dbo." here, the bracketed
  // four-part prefix over the link there. False (nothing to run) when the
  // link names cannot be identifiers.
  struct strany {
    std::string centre, branch;
  };
  bool prefixes(bool flag, strany& s);
  // The firm's two connections of `oapp` (0 without one).
  double sqlhndl() const;
  double sqlhndl2() const;
  // One line for the message log, with the link's password masked should
  // a server's error text repeat it.
  void loguj(const std::string& text) const;
  // The prefix of the other database over the link.
  bool remotePrefix(std::string& out);

 private:
  // Replaces tables of the target from staged source rows (see the promise).
  struct nahrada {
    std::string table;
    const std::vector<std::string>* cols;
    std::string where;  // over the source rows `s`; may name earlier stages
    std::vector<xb::Value> params;
  };
  bool nahrad(double h, const std::string& src, const std::string& dst, bool dstLocal, const std::vector<nahrada>& parts);
};

// Registers the class "s_sqlproc" for creation by name.
void registerSqlproc();

// The run's public object `osqlweb` (the shop database connection); null
// when there is none.
std::shared_ptr<xb::Object> osqlweb();
// Property `name` of `o` as text; empty when it is missing or not text.
std::string textOf(xb::Object& o, const char* name);
// Opens `osqlweb` on the shop `o.eshop_id` when there is none and copies its
// server, database, login and password into `o.web_*`; false, with `o`
// unchanged, when no connection object can be had.
bool webUdaje(s_sqlproc& o);
// Whether the linked server `o.web_iplink` answers on `o`'s handle, defining
// it anew when it does not; false (told to the user when `o.leshopmessage`)
// when neither works.
bool webSpojenie(s_sqlproc& o);

}  // namespace trav
