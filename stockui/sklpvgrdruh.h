// The quick item picker of the stock document form: the card list
// `sklpvgrdruh` (this header) and the group tree `sklpvskup`
// (sklpvskup.h). The form adds them as its members `kbdruh` and `kbskup`
// while its switches `lkbdr` and `lkbsk` are on, places them beside the
// line grid and filters the card table `druh_skl` they show.
//
// The card list reads its host form by name (`czobrpolia`, `lpr_kod`,
// `lpr_dopltext`, `npr_c`, `prvyd`, `lobjed`, `lponuka`, `fa.sklad`,
// `l_mn1`, `Skl.ncenuroven`, `Grid`) and fills the host's current line
// through the host's stock engine (`Skl.zapisskv`); it never recomputes the
// document's totals.
#pragma once

#include <string>
#include <vector>

#include "ui/model/controls.h"
#include "ui/model/hlavna.h"

namespace trav {

// What the card list's columns depend on, read from the host.
struct sklpvhost {
  std::string czobrpolia;  // column letters of the line grid
  std::string lpr_kod;     // "Kód EAN": the code column shows the EAN
  bool lpr_dopltext = false;
  int npr_c = 1;           // 2: prices are typed with VAT
  std::string prvyd;       // "P" receipt, "V" issue, "R" transfer
  bool lobjed = false, lponuka = false;
  std::string sklad;       // the document header's warehouse
  int ncenuroven = 1;      // the engine's price level
};

// One column of the card list: the field of `druh_skl` and its caption.
struct sklpvstlpec {
  std::string pole, caption;
  bool operator==(const sklpvstlpec&) const = default;
};

// The card list's columns in their order.
std::vector<sklpvstlpec> sklpvstlpce(const sklpvhost& h);

class sklpvgrdruh : public ui::Container {
 public:
  sklpvgrdruh();
  ui::grdgrid& Grddruhy;
  ui::chkblok& Chkblok;
  ui::cmdcommandbutton& Cmdpresun;
  ui::cmdcommandbutton& Cmdstavskl;
  // The host's column letters, taken at start-up.
  std::string czobrpolia;
  // The columns the grid was built with.
  std::vector<sklpvstlpec> stlpce;

  // Opens `druh_skl` in the host's session and builds the columns; false
  // (nothing built) when the card table cannot be opened.
  bool Init() override;
  // Adds the card under the list's cursor to the document; false when there
  // is no card there (the line stays as it was) or the host has no engine.
  bool presun();
  // Opens the outside form `s_stavjed` (stock per warehouse).
  void stavskl();
  // Lays the grid and the buttons out inside the container's size.
  void rozloz();
  // The host's values the columns depend on.
  sklpvhost hostvalues();
  XB_OBJECT_CLASS();
};

// Registers `sklpvgrdruh` and `sklpvskup` by name; safe to call again.
void registerSklpv();

}  // namespace trav
