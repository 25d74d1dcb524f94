// The monthly sales overviews "Prehľad odberov a tržieb": one year of a
// firm's issues to customers (or receipts from suppliers) month by month
// with quarter and year totals, as quantity, second-unit quantity, weight
// and value. `frm_obrmesn` shows a row per partner, region or partner group,
// `frm_obrmes` a row per card, partner, stock group or partner and group.
//
// The twelve months are computed once per year into the cursor named by
// `csumrocny` (the turnover summary `s_sumdr` run month by month; on a server
// firm `frm_obrmes` asks the server for the whole year at once); a change of
// criterion only sums them again, a change of period or unit only binds the
// grid's columns again.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/model/controls.h"
#include "ui/model/hlavna.h"
#include "ui/model/hlavna_forms.h"
#include "xbase/data/cursor.h"

namespace trav {

// The turnover summary of the working period `zac_ob`..`kon_ob` into the
// cursor `s_sumdrc`: on a DBF firm one row per item, partner, direction and
// movement kind of the period's movements in `skl_poh` with the card's group
// and unit (`vydaj`, `prijem`, `cena` = quantity × selling price, `nakup` =
// quantity × purchase price, `vydajmj2`, `vydajhm`); on a server firm the
// server's procedure. False when the rows could not be made.
bool s_sumdr();
// The DBF firm's summary alone.
bool s_sumdr_dbf();
// Tests put another summary in its place (nullptr: the one above).
void setSumdr(std::function<bool()> f);

class obrmes_base : public ui::frm_browser {
 public:
  obrmes_base();

  std::string prvyd = "V";
  int nrok = 2003;
  std::string chlkriterium, chlhodnota, csumrocny;
  bool lskukat = false;
  std::string cdabafilter = "pompodm";
  // The chosen period ("1".."5") and unit ("SK", "MJ", "2M", "KG").
  std::string cobdobie = "1", cjednotka = "SK";
  std::string crepodaba;

  ui::ComboBox& Cboobdobie;
  ui::ComboBox& Cboco;
  ui::ComboBox& Cborok;
  ui::cmdtoolbar& Cmdprepocet;

  // The grid's columns the overview binds: their control source and header.
  struct Stlpec {
    std::string ControlSource, Caption;
  };
  std::map<std::string, Stlpec> stlpce;

  // How often the month rows were computed (each a run of the twelve months).
  int nvypoctov = 0;
  // The value chosen in the tree of the view (`Oletree.vhodnota`).
  std::string ctreehodnota;

  bool Load() override;
  bool Init() override;
  void naplngrid() override;
  void activatefilter() override;
  void do_tlac() override;
  // The export step: the export named by `cprgexport` over the work cursor
  // into `subor`; true when the file was written.
  bool exportuj(const std::string& subor);
  // A view was chosen in `Olecbo` (its value is the view code).
  void zmenahodnoty() override;
  void upravvelkost() override;
  void Destroy() override;
  // The period chooser's Valid: the measure's fields into the columns.
  void viazstlpce();
  // A person's choice in the three combos.
  void zvolobdobie(const std::string& v);
  void zvoljednotku(const std::string& v);
  void zvolrok(const std::string& v);

  XB_OBJECT_CLASS();

 protected:
  virtual bool isObrmesn() const = 0;
  // Builds the rows of the work cursor (after the partner list).
  virtual void vytvorriadky() = 0;
  // The key of a month row and of a work row in this overview.
  virtual std::string kluc(const std::map<std::string, xb::Value>& mesacny) const = 0;
  virtual std::string klucriadku() const = 0;
  // Whether a month row passes the criterion.
  virtual bool prejde(const std::map<std::string, xb::Value>& mesacny) const;
  virtual void vypocitajmesiace();
  // The criterion's value and the work column it is written into; false
  // for a criterion the filter step does not write.
  virtual bool hodnotakriteria(std::string& value, std::string& column);
  void vypocitajdbf();
  std::vector<xb::FieldDef> polia() const;
  void partv();
  void riadkypartnerov();
  std::string catchAll() const;
  std::map<std::string, std::pair<std::string, std::string>> partnerGroupRegion_;  // partner -> pskupina, region
  std::vector<std::string> listed_;                                                // partners of partv
  // The month rows came from the server's year (cards in kg weigh their quantity).
  bool hmzmnozstva_ = false;
};

class frm_obrmesn : public obrmes_base {
 public:
  frm_obrmesn();
  std::string czaklclen = "PAR";
  bool lpocitaj = true;
  // The tree's value assigned: the month rows are computed again next fill.
  void vhodnota_assign(const std::string& v);
  void naplngrid() override;
  XB_OBJECT_CLASS();

 protected:
  bool isObrmesn() const override { return true; }
  bool hodnotakriteria(std::string& value, std::string& column) override;
  void vytvorriadky() override;
  std::string kluc(const std::map<std::string, xb::Value>& m) const override;
  std::string klucriadku() const override;
  bool prejde(const std::map<std::string, xb::Value>& m) const override;
  void vypocitajmesiace() override;
};

class frm_obrmes : public obrmes_base {
 public:
  frm_obrmes();
  std::string chlpolozky, cpartner;
  bool Init() override;
  void zmenahodnoty() override;
  XB_OBJECT_CLASS();

 protected:
  bool isObrmesn() const override { return false; }
  bool hodnotakriteria(std::string& value, std::string& column) override;
  void vytvorriadky() override;
  std::string kluc(const std::map<std::string, xb::Value>& m) const override;
  std::string klucriadku() const override;
  bool prejde(const std::map<std::string, xb::Value>& m) const override;
  void vypocitajmesiace() override;

 private:
  enum class Rezim { Karty, Partneri, Skupiny, PartnerSkupina } rezim_ = Rezim::PartnerSkupina;
};

void registerOverviews();

}  // namespace trav
