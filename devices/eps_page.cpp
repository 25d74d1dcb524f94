/*
 * Builds the fixed-column text of a receipt page and sends nothing to a printer itself. The header
 * function collects setup bytes and an ordered list of pieces, and the item function returns one
 * body line at a time. Firm data comes from settings and customer data from the current partner
 * row, so that row has to be positioned before the call. Titles, rules and item lines share their
 * column widths only by arithmetic, so a width changed in one must be changed in the others.
 */
#include "devices/eps_page.h"

#include "xbase/data/session.h"
#include "xbase/text/strings.h"
#include "xbase/vars/vars.h"

namespace trav {

const char* const kEpsBar = "\u2502";

std::string epsRule(int n) { return xb::replicate("\u2500", n); }

namespace {

std::string f(const char* name) { return xb::setting<std::string>(name, ""); }

// A field of the current partner row, "" when the table or field is missing.
std::string partnerField(const char* name) {
  xb::Cursor* c = xb::session().cursor("partner");
  if (!c || c->eof() || !c->hasField(name)) return "";
  // A field that cannot be read counts as empty, so the rest of the header is still built.
  try {
    return c->get(name).str();
  } catch (...) {
    return "";
  }
}

EpsPiece line(std::string text, bool convert) {
  EpsPiece p;
  p.text = std::move(text);
  p.convert = convert;
  return p;
}
EpsPiece bytes(std::vector<int> b) {
  EpsPiece p;
  p.isBytes = true;
  p.bytes = std::move(b);
  return p;
}

}  // namespace

EpsHeader epsPageHeader(const EpsHeaderInput& in) {
  using xb::alltrim;
  using xb::left;
  using xb::padr;
  using xb::rtrim;
  using xb::space;
  EpsHeader h;
  h.width = in.a5 ? 69 : 80;
  const int w = h.width;
  // The supplier half is 34 columns on A5 and 38 on A4. Lines add the difference through insert or
  // widening, which puts the vertical rule in column 35 or 39 on each of them.
  const std::string insert = in.a5 ? "" : "    ";
  const int widening = in.a5 ? 0 : 4;
  // noSetup drops only this group. The bytes for typdokl 2 or polstrana are still added below, and
  // typdokl 2 wins when both apply.
  if (!in.noSetup) h.setup = {18, 27, 77, 27, 108, 7, 27, 53, 0};
  if (in.typdokl == 2) {
    h.setup.insert(h.setup.end(), {27, 67, 20});
  } else if (in.polstrana) {
    h.setup.insert(h.setup.end(), {27, 67, 30});
  }
  auto& p = h.pieces;
  if (in.typdokl == 2) {
    p.push_back(line(rtrim(in.logo_1), false));
    p.push_back(bytes({13, 10}));
  } else {
    // The longer title has 44 characters, so holding back 46 columns leaves it two to spare on
    // either paper size.
    p.push_back(line(space(w - 46), false));
    p.push_back(bytes({27, 69}));
    p.push_back(line(in.lhlneweu ? "P O K L A D N I Č N Ý   D O K L A D" : "P O K L A D N I Č N Ý  (DAŇOVÝ)  D O K L A D",
                     true));
    p.push_back(bytes({27, 70}));
    p.push_back(line(epsRule(w), false));
  }
  if (in.typdokl == 1) {
    std::string ico = f("f_ico");
    p.push_back(line(" Dodávateľ :      IČO  " + (ico.empty() ? space(10) : padr(ico, 10)) + insert + " " + kEpsBar +
                         " Odberateľ : (" + partnerField("partner") + ") IČO " + partnerField("ico"),
                     true));
    if (!alltrim(f("f_ors")).empty())
      p.push_back(line(padr(" Reg. " + alltrim(f("f_ors")) + " " + alltrim(f("f_orc")), 34) + insert + kEpsBar, true));
    if (in.lalkohol) p.push_back(line(padr(" Ev.c. povol. SBL " + alltrim(f("f_cueva")), 34) + insert + kEpsBar, true));
    if (!alltrim(in.distributor).empty())
      p.push_back(line(padr(" Ev.c. distr. SBL " + alltrim(in.distributor), 34) + insert + kEpsBar, true));
    std::string drc = partnerField("drc"), pdic = partnerField("dic");
    std::string blankBar = insert + space(34) + kEpsBar;
    // With neither drc nor dic for the customer the whole line is left out, the supplier's own DIČ
    // included.
    if (!alltrim(drc).empty() || !alltrim(pdic).empty()) {
      if (in.lhlneweu) {
        std::string s = space(18) + "DIČ  " + left(f("f_dic"), 10) + insert + " " + kEpsBar;
        if (!alltrim(pdic).empty())
          s += " DIČ " + padr(pdic, 10) + " IČ DPH " + drc;
        else
          s += space(17) + "IČ DPH " + drc;
        p.push_back(line(s, true));
      } else {
        p.push_back(line(blankBar + space(20) + "DRČ " + drc, true));
      }
    }
    p.push_back(line(blankBar, true));
    auto addr = [&](const std::string& sup, const std::string& cust) {
      p.push_back(line("    " + padr(sup, 30) + space(widening) + kEpsBar + cust, true));
    };
    std::string nazov = f("f_nazov");
    // The cut keeps the customer's name on the page: 35 + 8 + 26 = 69 columns on A5, 39 + 8 + 30 =
    // 77 of 80 on A4.
    addr(nazov.empty() ? space(30) : nazov, space(8) + left(partnerField("nazov"), 26 + widening));
    addr(f("f_dopna"), space(8) + partnerField("meno"));
    std::string ulica = alltrim(f("f_ulica"));
    addr(ulica.empty() ? space(30) : ulica + " " + alltrim(f("f_cdomu")), space(8) + partnerField("adresa"));
    std::string psc = f("f_psc");
    p.push_back(line("    " + (psc.empty() ? space(6) : psc) + " " + padr(left(f("f_sidlo"), 23), 23) + space(widening) +
                         kEpsBar + " " + partnerField("psc") + " " + left(partnerField("mesto"), 26 + widening),
                     true));
    p.push_back(line(epsRule(w), false));
    p.push_back(bytes({13, 10}));
  } else {
    if (!rtrim(in.logo_2).empty()) p.push_back(line(rtrim(in.logo_2), true));
    if (!rtrim(in.logo_3).empty()) p.push_back(line(rtrim(in.logo_3), true));
    p.push_back(line("", true));
  }
  const std::string& k = in.typriad;
  auto has = [&](const char* s) { return k.find(s) != std::string::npos; };
  if (in.a5) {
    p.push_back(bytes({27, 87, 48}));
    p.push_back(line("Skl.č.  Predmet dodávky        M.j.   Množstvo DPH     J cena  Celkom", true));
  } else if (in.wide) {
    const std::string tot = "Sp.bez DPH";
    p.push_back(bytes({27, 80}));
    p.push_back(bytes({15}));
    if (has("1")) {
      if (has("SD"))
        p.push_back(line("Skl.č.      Predmet dodávky                   M.j. Množstvo DPH   J. cena  Zľava   Cena     s DPH  " + tot, true));
      if (has("ED"))
        p.push_back(line("EAN kód       Predmet dodávky                 M.j. Množstvo DPH   J. cena  Zľava   Cena     s DPH  " + tot, true));
      if (has("OD"))
        p.push_back(line("Obj.č.        Predmet dodávky                 M.j. Množstvo DPH   J. cena  Zľava   Cena     s DPH  " + tot, true));
    }
    if (has("3"))
      p.push_back(line("Predmet dodávky                               Množstvo DPH   J. cena  Zľava   Cena     s DPH  " + tot, true));
  } else {
    // The wide form adds a line for each matching code, but here a later match overwrites an
    // earlier one, so "3" wins over "1". Without a match no title line is added.
    std::string title;
    if (has("1")) {
      if (has("SD")) title = "Sk.č.   Predmet dodávky          M.j. Množstvo DPH   J. cena   s DPH  ";
      if (has("ED")) title = "EAN kod       Predmet dodávky    M.j. Množstvo DPH   J. cena   s DPH  ";
      if (has("OD")) title = "Obj.č.        Predmet dodávky    M.j. Množstvo DPH   J. cena   s DPH  ";
    }
    if (has("3")) title = "Predmet dodávky                  M.j. Množstvo DPH   J. cena   s DPH  ";
    if (!title.empty()) p.push_back(line(title + "C.bez DPH", true));
  }
  p.push_back(line(epsRule(in.wide ? 114 : w), false));
  return h;
}

}  // namespace trav

#include "xbase/text/numbers.h"

namespace trav {

std::string epsItemLine(const EpsItem& it, const EpsBodyLayout& l) {
  using xb::padr;
  using xb::space;
  using xb::str;
  std::string code = l.nn > 0 ? padr(it.sklcis, l.nn) : "";
  // The name gives up what the catalogue column takes, so in the A5 and plain A4 forms the two
  // together fill 34 or 31 columns and the line keeps its length. With nn = 7 the name gets 27 or
  // 24.
  int nameW = l.a5 ? 25 + (9 - l.nn) : 25 + (6 - l.nn);
  std::string vat = str(it.dan, 2, 0) + "% ";
  if (l.a5) {
    // A5 has a single price column, so this choice also decides the total; the A4 forms print both
    // prices and total from cena.
    double price = l.lcenasdph ? it.cenasdph : it.cena;
    return code + " " + padr(it.druh, nameW) + " " + str(price, 8, 2) + " " + vat + str(it.mnozstvo, 7, 2) + " " +
           padr(it.mer_jed, 3) + " " + str(price * it.mnozstvo, 8, 2);
  }
  if (l.wide) {
    std::string pack = padr(xb::left(it.balenie, 4), 4);
    if (l.packs) {
      double size = xb::val(it.balenie);
      // A quantity of 24 in packs of 6 prints as 4. Size 0 skips the division, and less than one
      // pack leaves the column blank.
      double n = size == 0 ? 0 : it.mnozstvo / size;
      pack = n < 1 ? space(4) : str(n, 4, 0);
    }
    // max() stops the padding from going negative: nn = 13 gives nameW 18, and 18 - 19 becomes 0.
    // A zero discount prints five blanks, as wide as the number with its percent sign. With nn = 7
    // the line has 114 columns, the length of the wide rule in the header.
    return code + space(std::max(0, nameW - 19)) + " " + padr(it.druh, nameW + 6) + " " + str(it.mnozstvo, 10, 3) +
           " " + padr(it.mer_jed, 3) + " " + pack + "  " + vat + str(it.stcena, 9, 3) + " " +
           (it.p_zl != 0 ? str(it.p_zl, 3, 0) + "% " : space(5)) + str(it.cena, 9, 3) + " " + str(it.cenasdph, 9, 2) +
           " " + str(it.cena * it.mnozstvo, 10, 2);
  }
  return code + " " + padr(it.druh, nameW) + " " + padr(it.mer_jed, 3) + " " + str(it.mnozstvo, 9, 2) + " " + vat +
         str(it.cena, 9, 3) + " " + str(it.cenasdph, 9, 2) + " " + str(it.cena * it.mnozstvo, 9, 2);
}

}  // namespace trav
