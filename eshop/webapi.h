// The web API clients of the shops and the outside services: the shop API
// client `qvaro_webapi` with its JSON body builders, the tyre B2B portal
// client `pneub2b_webapi`, the B2B partner price list download
// `s_kradoprofistate`, the connector programs of the feed shops
// (`s_webshop_dxr`, `s_webshop_wfk`, `s_webshop_horvi`, `s_webshop_qh`) and
// the itinerary service client `routeplan_api`.
//
// Promises:
// - every HTTPS and FTPS peer is verified (a shop's own CA may be named by
//   `e_webcafile`, trusted besides the system's),
//   the SFTP host key is checked against the known-hosts file of the setting
//   `e_sftpknownhosts`; credentials go to https addresses only;
// - no password or API key reaches a request or answer file, a log line or a
//   message;
// - text in the XML documents is escaped, values in query strings are
//   percent-encoded;
// - a request or answer file is replaced whole (written beside, renamed).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "eshop/json_writer.h"
#include "xbase/value/value.h"
#include "xbase/vars/object.h"

namespace trav {

// One row of the key stock of a card (the stock engine's key states): the
// variant key, the warehouse and the quantity.
struct KeyStockRow {
  std::string card, key, sklad;
  double quantity = 0;
};
// The key stock of the given cards (no warehouse, no job); false when it
// cannot be read.
using KeyStockSource = std::function<bool(const std::vector<std::string>& cards, std::vector<KeyStockRow>& out)>;
// Replaces the source of the key stock; an empty source restores the
// default: `get_states` of the host form's member `skl_kluce`, else of a new
// object of the registered class "skl_kluce". Without that class no key
// stock is known and every size goes out with 0.
void setKeyStockSource(KeyStockSource source);

class qvaro_webapi : public xb::Object {
 public:
  // Runs Init, as creating the object does in the suite.
  qvaro_webapi() { Init(); }
  std::string web_ciel = "QVARO";
  std::string type_eshop = "WQV";
  std::string web_server;
  std::string eshop_id, eshop_name, csqldaba, csklad, csklady;
  bool lajstavy0 = true;
  bool lajstavyskladov = false;
  bool lean = false;
  double s_ako = 1;
  double s_klako = 1;
  bool lftp = false;
  std::string cfile;
  std::string crequest;
  std::string lcjsonreq;
  // The order code and status that OBJSTAT sends.
  std::string cobjkod, cobjstav;
  // The form hosting the client (its `cpopis` describes a card); may be empty.
  xb::Value hostform;

  // Declares the run's kit variables, sets `web_server` for the target and
  // takes `s_ako` and `s_klako` from the stock settings when they exist.
  void Init();
  void web_ciel_assign(const std::string& v);
  void type_eshop_assign(const std::string& v);
  // Prepares the run's HTTP client and reads the shop row once. False for a
  // shop row of another type than WQV, DXR, DFL (nothing logged), or when no
  // client can be made.
  bool chilkat();
  // One API call of the request code `lcco`; true on HTTP status 200 (file
  // mode: true once the body is built). Outcomes go to "webapi.log".
  bool api_jsoncomm(const std::string& lcco, const xb::Value& lckaralias = xb::Value());

  // Body builders: each leaves its JSON array in `lcjsonreq`; false when no
  // body can be made.
  bool web_stavy(const xb::Value& lckaralias = xb::Value());
  bool web_ceny();
  bool web_karty(const xb::Value& card = xb::Value());
  bool web_skupiny(const xb::Value& group = xb::Value());
  bool web_kardel(const xb::Value& card = xb::Value());
  bool web_stsklady();
  bool web_objstatus(const std::string& kod, const std::string& stav);
  // The pictures of one card: a one-element array of the card code, the host
  // form's description and the card's pictures. No request code sends it.
  // False (and `lcjsonreq` left as it was) without a card number or when
  // the card is not in `druh_skl`.
  bool web_obrazky(const xb::Value& card);
  // The earlier, text-built form of the stock body: the cards and their
  // stock as `web_stavy` finds them, without warehouses and sizes, compact.
  // Nothing calls it; it writes no file.
  bool web_stavy_old(const xb::Value& lckaralias = xb::Value());

  XB_OBJECT_CLASS();

  // One card of the stock body as read from `druh_skl`.
  struct StockCard {
    std::string number;  // as stored
    std::string ean;
    std::string wskupina;
    double stock = 0;
    double ext = -1;
    bool kluc = false;
    std::vector<double> perSklad;
  };

 private:
  // The cards of the stock body in the order of the card query, with their
  // stock (never negative) and the warehouse list used; false when
  // `druh_skl` cannot be opened.
  bool stockCards(const xb::Value& lckaralias, bool stx, std::vector<StockCard>& cards, std::vector<std::string>& sklady);
  bool flumis() const { return xb_upper(web_ciel) == "FLUMIS"; }
  static std::string xb_upper(std::string s);
  void log(const std::string& line);
};

class pneub2b_webapi : public xb::Object {
 public:
  std::string cregion = "SK";
  std::string crequest;
  std::string lcxmlreq;
  std::string lcxmlresp;
  bool lnoitems = false;

  // One exchange with the platform (STA, CEN, FULL, RESET). True when
  // nothing was to be sent or the platform answered 200 with a body.
  bool api_xmlcomm(const std::string& lcco, const xb::Value& lckaralias = xb::Value());
  // Builds the Items document of a card list; sets `lnoitems` when empty.
  bool web_stavy(const xb::Value& lstartalias = xb::Value());
  // The price and full feeds' card list, then web_stavy("_karty").
  bool web_ceny();
  // Reads `lcxmlresp` and stores the platform's new item IDs; false when the
  // answer's State is not OK.
  bool web_stavyresp();

  XB_OBJECT_CLASS();

 private:
  std::string kind() const;
  struct Sent {
    std::string card, id;
    bool isNew = false;
  };
  std::vector<Sent> sent_;
};

class routeplan_api : public xb::Object {
 public:
  routeplan_api() { Init(); }
  std::string web_server;
  std::string web_path;
  std::string json_body;
  std::string curl_body;
  std::string json_response;
  bool lretval = false;

  void Init();
  bool itinerary_client();
  bool itinerary_client_place();
  bool itinerary_serviceorder();
  bool itinerary_contract();
  // Query string of `json_body` into `curl_body` (names and values
  // percent-encoded after the line rules).
  void json_to_curl();
  // POSTs web_server + web_path + "?" + curl_body; true on status 200.
  bool api_sendurl();
  // GETs the client list (not kept).
  bool api_jsoncomm();

  XB_OBJECT_CLASS();

 private:
  std::string clientId() const;
  void operation(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members);
};

// The partner price list of the B2B platform into `_kradoprofistate`; 0 when
// the list cannot be obtained, else 1.
int s_kradoprofistate(const std::string& lcktore = {});

// The connector programs of the feed shops; true on success.
bool s_webshop_dxr();
bool s_webshop_wfk();
bool s_webshop_horvi(const std::string& lcco = {});
bool s_webshop_qh();

// The SFTP upload of a folder tree into the account's start folder: files
// missing there, of another size or newer here. Messages as the WFK
// connector shows them; true on success.
bool sftp_send(const std::string& host, const std::string& user, const std::string& password,
               const std::string& localFolder, int port = 22);
// The FTPS (AUTH TLS) upload of one file; the error text goes to the main
// window on failure.
bool ftps_send(const std::string& host, const std::string& user, const std::string& password,
               const std::string& localFile, const std::string& remoteName, int port = 21);

// Registers the classes and programs of the web clients by name.
void registerWebApi();

}  // namespace trav
