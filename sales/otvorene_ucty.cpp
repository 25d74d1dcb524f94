// Open accounts of the sales form: a bill's lines, partner, discount and
// total parked in a row of `s_otvu` (free accounts) or `s_miesta` (fixed
// places), the lines as a table image in the memo `polozky`.
//
// The image goes through files of a private temporary folder made for the
// one write or read and removed afterwards, so two registers on one machine
// never meet in a shared temporary folder.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "sales/predaj_util.h"
#include "sales/sklpredaj.h"
#include "xbase/data/session.h"
#include "xbase/data/transfer.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"

namespace trav {

using namespace predaj;
using xb::Value;

namespace {

std::string text(const xb::Cursor& c, const char* f) {
  return c.hasField(f) && c.get(f).isText() ? trim(c.get(f).str()) : std::string();
}

// A folder of this process alone, removed with its files at the end.
struct SukromnyPriecinok {
  std::string cesta;
  SukromnyPriecinok() {
    std::string vzor = (std::filesystem::path(xb::os::tempFolder()) / "ou_XXXXXX").string();
    if (char* p = mkdtemp(vzor.data())) cesta = p;
  }
  ~SukromnyPriecinok() {
    std::error_code ec;
    if (!cesta.empty()) std::filesystem::remove_all(cesta, ec);
  }
};

// A new row with its first values in one write (a register killed part-way
// leaves no nameless row).
void pridaj(xb::Cursor& c, const std::vector<std::pair<std::string, Value>>& v) {
  std::vector<std::pair<int, Value>> row;
  for (const auto& [f, x] : v)
    if (int i = c.fieldIndex(f); i >= 0) row.emplace_back(i, x);
  c.append(row);
}

bool najdi(xb::Cursor& c, const std::string& meno) {
  for (c.goTop(); !c.eof(); c.skip())
    if (!c.deleted() && text(c, "id_miesto") == trim(meno)) return true;
  return false;
}

xb::Cursor* tabulka(const char* alias) {
  xb::Cursor* c = xb::session().cursor(alias);
  if (!c && opendbf(alias)) c = xb::session().cursor(alias);
  if (c && c->buffering() != 1 && !c->hasPending()) c->setBuffering(1);  // every change stored at once
  return c;
}

}  // namespace

void sklpredaj::ucet_zapis(const std::string& menouctu) {
  ui::FormSession in(this);
  xb::SelectGuard keep;
  const int rezim = int(Nset("s_otvu", 1));
  xb::Cursor& skv = session().need("skv");
  int riadky = 0;
  for (skv.goTop(); !skv.eof(); skv.skip())
    if (skv.get("mnozstvo").toDouble() != 0) ++riadky;
  auto a = oapp();
  const std::string login = a ? a->cusername : std::string(), meno = a ? a->cuzivatel : std::string();
  xb::Cursor* t = tabulka(rezim == 4 ? "s_miesta" : "s_otvu");
  if (!t) return;
  if (rezim != 4 && riadky == 0) return;  // an emptied account keeps its stored lines
  const bool je = najdi(*t, menouctu);
  if (rezim == 4 && je && riadky == 0) {
    t->replace({{"pokladnik", Value::character("")}, {"meno_pokl", Value::character("")},
                {"otvorene", Value::logical(false)}, {"polozky", Value::binary("", 'M')}});
    return;
  }
  if (rezim == 4 && riadky == 0) return;
  if (!je) {
    pridaj(*t, {{"subor", Value::character(xb::uniqueName() + ".eou")}, {"id_miesto", Value::character(trim(menouctu))}});
  }
  t->replace({{"pokladnik", Value::character(login)}, {"meno_pokl", Value::character(meno)}});
  if (rezim != 4) t->replace({{"kasa", Value::character(ckasy)}, {"zlava", Value::number(nczlavaperc)}});
  // The image of the lines with a quantity.
  std::string obraz;
  {
    SukromnyPriecinok tmp;
    if (tmp.cesta.empty()) return;
    const std::string subor = tmp.cesta + "/ou_pol.dbf";
    xb::TransferOptions o;
    o.scope.kind = xb::CommandScope::All;
    o.scope.forCond = "mnozstvo <> 0";
    xb::copyTo(skv, subor, o);
    std::ifstream in(subor, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    obraz = s.str();
  }
  t->replace({{"otvorene", Value::logical(true)}, {"partner", Value::character(fa->partner)},
              {"cena", Value::number(ncprcenasdph)}, {"zlava", Value::number(nczlavaperc)},
              {"polozky", Value::binary(obraz, 'M')}});
  t->flush();
}

void sklpredaj::ucet_vyber(const Value& cotvucet) {
  if (!cotvucet.isText()) return;
  ui::FormSession in(this);
  const int rezim = int(Nset("s_otvu", 1));
  std::string meno = trim(cotvucet.str());
  if (rezim == 2 && meno.empty()) ucet_novy(true);
  if (!trim(ucet_aktual).empty()) ucet_zapis(ucet_aktual);
  xb::SelectGuard keep;
  xb::Cursor* t = tabulka(rezim == 4 ? "s_miesta" : "s_otvu");
  xb::Cursor& skv = session().need("skv");
  if (t && najdi(*t, meno)) {
    fa->partner = text(*t, "partner");
    set("nczlavaperc", Value::number(t->get("zlava").toDouble()));
    ucet_aktual = meno;
    if (rezim != 4) crest_stol = text(*t, "miestnost");
    const std::string obraz = t->get("polozky").str();
    for (skv.goTop(); !skv.eof(); skv.skip()) skv.deleteCurrent();
    if ((rezim == 4 && !obraz.empty()) || (rezim != 4 && trim(obraz).size() > 10)) {
      SukromnyPriecinok tmp;
      const std::string subor = tmp.cesta + "/ou_otv.dbf";
      if (!tmp.cesta.empty() && xb::os::replaceFile(subor, obraz)) xb::appendFrom(skv, subor);
      skv.goTop();
    }
  }
  skv.goTop();
  if (skv.eof()) {
    skv.appendBlank();
    skv.replace("por_c", Value::number(1));
  }
  if (!lblokdisplay) Display.n_zobraz_assign(Skl->ksuma().toDouble());
  Refresh();
}

void sklpredaj::ucet_novy(bool lenvytvor) {
  ui::FormSession in(this);
  if (!trim(ucet_aktual).empty()) ucet_zapis(ucet_aktual);
  if (int(Nset("s_otvu", 1)) == 3 && xb::upper(Name).find("TOUCH") == std::string::npos)
    crest_stol = Dialogy->s_stolzad();
  xb::SelectGuard keep;
  auto a = oapp();
  const std::string login = a ? trim(a->cusername) : std::string(), meno = a ? a->cuzivatel : std::string();
  xb::Cursor* t = tabulka("s_otvu");
  if (!t) return;
  std::string nove;
  for (t->goTop(); !t->eof(); t->skip())
    if (t->deleted() && text(*t, "pokladnik") == login) {
      t->recallCurrent();
      nove = text(*t, "id_miesto");
      t->replace({{"pokladnik", Value::character(login)}, {"meno_pokl", Value::character(meno)},
                  {"kasa", Value::character(ckasy)}, {"miestnost", Value::character(crest_stol)},
                  {"stol", Value::character(cstol)}});
      break;
    }
  if (nove.empty()) {
    std::string najvyssi;
    for (t->goTop(); !t->eof(); t->skip()) {
      const std::string id = text(*t, "id_miesto");
      if (!t->deleted() && id.rfind(login, 0) == 0 && id.substr(login.size()) > najvyssi) najvyssi = id.substr(login.size());
    }
    char b[16];
    std::snprintf(b, sizeof b, "%03d", std::atoi(najvyssi.c_str()) + 1);
    nove = login + b;
    pridaj(*t, {{"subor", Value::character(nove + ".eou")}, {"pokladnik", Value::character(login)},
                {"meno_pokl", Value::character(meno)}, {"id_miesto", Value::character(nove)},
                {"kasa", Value::character(ckasy)}, {"miestnost", Value::character(crest_stol)},
                {"stol", Value::character(cstol)}});
  }
  t->flush();
  if (lenvytvor) return;
  ucet_vyber(Value::character(nove));
  ciducet = nove;
}

void sklpredaj::ucet_zrus() {
  if (trim(ucet_aktual).empty()) return;
  ui::FormSession in(this);
  xb::SelectGuard keep;
  const int rezim = int(Nset("s_otvu", 1));
  xb::Cursor* t = tabulka(rezim == 4 ? "s_miesta" : "s_otvu");
  if (!t || !najdi(*t, ucet_aktual)) return;
  t->replace({{"pokladnik", Value::character("")}, {"meno_pokl", Value::character("")},
              {"polozky", Value::binary("", 'M')}, {"cena", Value::number(0)}, {"otvorene", Value::logical(false)}});
  std::string dalsi;
  if (rezim == 4) {
    t->replace({{"subor", Value::character("")}, {"partner", Value::character("")}});
    dalsi = trim(ucet_aktual);
  } else {
    t->replace("miestnost", Value::character(""));
    t->deleteCurrent();
    for (t->goTop(); !t->eof(); t->skip())
      if (!t->deleted()) {
        dalsi = text(*t, "id_miesto");
        break;
      }
  }
  t->flush();
  ucet_vyber(Value::character(dalsi));
  ciducet = dalsi;
}

}  // namespace trav
