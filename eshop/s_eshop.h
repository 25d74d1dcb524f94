// s_eshop: the SQL procedures object with the e-shop side — the dispatcher
// `aktualizuj_eshop`, which chooses the shop, makes sure the linked server
// works and runs one publishing operation, and the publishing operations that
// write the shop database's `web_` tables through four-part names.
//
// Promises:
// - every value from the caller, the object or the settings reaches the
//   server as a bound parameter; the link and database names go in bracketed
//   ("]" doubled), a warehouse's stock column only when its code is 1 to 3
//   letters or digits and the catalogue of `druh_skl` lists the column;
// - a publishing step is one batch between the two servers; refreshes of
//   stock and prices only update shop rows that exist;
// - `web_pass` and the shop's password never reach a message or a log.
#pragma once

#include <string>
#include <vector>

#include "sqlproc/s_sqlproc.h"

namespace trav {

class s_eshop : public s_sqlproc {
 public:
  XB_OBJECT_CLASS();

  // Runs the operation `cco` for the key `cpol` ("ALL", a card, a group, ...)
  // with the third value `ckon` (present when args has three or more
  // values), for the shop `eshop` when given. In batch mode the outcome;
  // outside it false only when the connection object or the link was not
  // made, the outcome shown as a message.
  bool aktualizuj_eshop(const std::vector<xb::Value>& args);

  // Publishes the card `card` (text) to the shop: its row, pictures,
  // documents, texts and, with stock by sizes or colours, those. True with
  // no card (nothing done); false without a confirmed link or when a step
  // failed (its message shown; the other steps still run). The second
  // value is accepted and not used.
  bool web_druh(const xb::Value& card = xb::Value(), const xb::Value& skupina = xb::Value());
  // The card row's layout (`e_eshdruh`): 0 standard, 1 the weight from the
  // wage column, 2 the coded filters.
  static int druhLayout();

  // The value of `web_skupina`'s and `web_skupext`'s group that removes all
  // shop groups; it has a control character no group code holds.
  static const std::string kVsetkySkupiny;
  // Publishes the stock group `skupina` with its shop data, pictures and
  // discounts (its shop row and documents replaced); with `zmazat` removes
  // only its shop row (an empty code: every row); kVsetkySkupiny removes
  // every shop group, documents stay. False without a confirmed link, for
  // an empty code to publish, or when the batch failed.
  bool web_skupina(const xb::Value& skupina, bool zmazat = false);
  // As web_skupina from the separate shop group tree `s_esh_skup`, without
  // discounts.
  bool web_skupext(const xb::Value& skupina, bool zmazat = false);
  // Replaces the shop's parameter list; false without a confirmed link or
  // when the batch failed.
  bool web_parametre();
  // Removes every shop group and, with `publikovat`, publishes the listed
  // groups shown by this shop one by one. False only when the removal
  // failed.
  bool vsetkySkupiny(bool publikovat);

  // The published stock of the shop's warehouses less the reservation
  // warehouse, the external stock and, with stock by sizes or colours, the
  // sizes' stock; one card when `csklcis` is text. False when a step failed
  // (its message shown); earlier steps stay written.
  bool web_stavy(const xb::Value& csklcis = xb::Value());
  // The external stock of the cards and sizes that have a figure (not -1).
  bool web_stsklext();
  // The three price levels without and with VAT as stored.
  bool web_ceny();

  // The sale promotions current on the server's date, the agreed prices not
  // yet ended and, with discounts by partner category (`s_zls` 4), the
  // cards' category discounts, each replacing the shop's. The argument is
  // not used. False at once without a confirmed link; a failed step stops
  // the later ones (earlier steps stay written).
  bool web_akcceny(const xb::Value& cid_akcia = xb::Value());
  // The marketing actions: without an id every action whose last day is
  // tomorrow or later replaces the shop's; with one (a whole number as
  // text) only that action, whatever its dates. False at once without a
  // confirmed link.
  bool web_akcm(const xb::Value& cidakcia = xb::Value());
  // The mandatory-item actions and their cards, as web_akcm.
  bool web_akczp(const xb::Value& cidakcia = xb::Value());
  // The SQL Server's current date; false when it cannot be read.
  bool serverToday(xb::Value& today);
  // The shop cards' TOP and novelty flags from the firm's cards.
  bool web_topnew();
  // Removes the card `_druh` with its texts, pictures and sizes from the
  // shop; false at once without a confirmed link or a card.
  bool web_druh_delete(const xb::Value& _druh);
  // Marks `shexist` of the firm's cards by their presence in the shop.
  bool web_check_exist();
  // Hands the cards of the web groups to the shop's clean-up procedure
  // (`web_druh_zoz`, `web_druh_clean`) and clears `wcompare` of the other
  // cards. True when no card belongs to a web group (nothing done), or the
  // list was written and the procedure ran.
  bool web_clean(const std::string& cco);
  // Whether a card with the web groups `wskupina` and the main group
  // `skupina` belongs to the web group `g`.
  static bool clenSkupiny(const std::string& wskupina, const std::string& skupina, const std::string& g, bool mainGroupToo);

  // Replaces the remote `zakazka` of the installation's service-order
  // database with the 22 columns of every order whose STAV is not "U"
  // (delete, then insert; no transaction). False at once without a
  // confirmed link; a failed insert is told and leaves the table empty.
  bool aktualizuj_stavzak();
  // (Re)creates the link `web_iplink` with the login of the installation
  // `web_partner` read from the central directory over a direct connection
  // (the id a parameter, the login mapped for this program's login only);
  // the link test's result, false for an empty id or a failed set-up.
  bool web_linkservzak(const std::string& web_partner);

  // The published stock of `druh_skl d` for the shop's warehouses: the
  // checked expression, or "" (nothing to send) when a code or a column
  // does not pass.
  std::string stockExpression();


  // ---- Web orders, registrations, partners (objednavky.cpp, partneri.cpp) ----

  // Sets `stav` to `cstatus` and `blok` to 1 on the shop's `web_s_buffer`
  // rows of the order `cidobj`; true also when no row has that code. False
  // without a confirmed link, or after the message of a refused update.
  bool web_objstatus(const xb::Value& cidobj, const xb::Value& cstatus);
  // Reads the shop's new orders (empty `stav`) into the cursor `web_bufimp`
  // and its registered customers into `web_partner`. False without a
  // confirmed link, or after the message of a refused query.
  bool web_objimp();
  // Writes the ticked orders of `_imzak` with their lines of `web_bufimp`
  // (see impobj.h).
  void impobj_zapis(class impobj_form& form);
  // Replaces the firm's mirror `web_partner`/`web_users` with the shop's.
  bool web_wpa_imp();
  // Writes the mirror to the shop: everything (no args), one login
  // (`userid`), or with `odstranit` removes that login and its customer.
  bool web_wpa_exp(const std::vector<xb::Value>& args = {});
  // Partners and logins to the shop: the mirror without a partner number,
  // else that partner from the register with the login of `kontakt`.
  bool web_partner(const xb::Value& partner = xb::Value(), const xb::Value& kontakt = xb::Value());

  // ---- Related items, colours, wholesale (velkoobchod.cpp) ----

  // Leaves the cursor `_suvkarty` (and with a card `_suvkarfull`, selected);
  // args: none, or the card and an optional second card.
  bool s_esh_konv_suvkar_send(const std::vector<xb::Value>& args = {});
  // The related items of one card or of all on the shop's own connection;
  // true always (a refused statement is skipped).
  bool web_suvpol(const xb::Value& ckarta = xb::Value());
  bool web_farby(const xb::Value& cid_akcia = xb::Value());
  bool web_vokarty();
  // Replaces the shop's card pictures (with the setting e_eshvotxt also its
  // card texts) by this firm's, each table emptied and refilled in one
  // batch. False, touching nothing, without a confirmed link; false with a
  // log line when the batch failed.
  bool web_voobr();
  bool web_voskup();
  bool web_vopartner();
  bool web_voakcceny(const xb::Value& cidakcia = xb::Value());
  bool web_votypyobj();

  // ---- Small stock queries, card-text conversion (stavy_sql.cpp) ----

  // Stock per card, warehouse and key from every document into `stavpol`.
  bool sql_aktstpol(const xb::Value& _sklcislo = xb::Value(), const xb::Value& __id_dl = xb::Value());
  // Issue totals per card and warehouse up to the caller's `ckon_ob` into
  // `stavy`; no cursor when the query failed.
  void sql_s_obroptrz();
  // Moves the card texts of `druh_skl_pozn` into `druh_skl_textesh` once.
  void sql_convhtmltexty();
  // Whether `druh_skl_pozn` was converted (its `htmlfull` is gone).
  bool textyPrevedene();
 private:
  bool skupinaBatch(const xb::Value& skupina, bool zmazat, bool ext);
};

void registerEshop();

}  // namespace trav
