/*
 * Matches the register code in typfiskal to a row of a family table, and turns the number a
 * register answers with into the document numbers of the sale. The row's rule letter links the two
 * halves: cislozozariadenia picks pravidloA, pravidloB or pravidloC by it and spreads the result
 * over the header, the form and the register row. One family prints through files instead of an
 * object: the basket is written to a job table, a transfer program is run on it, and its error
 * file is read back into chybafisk, which decides whether the sale counts as printed.
 */
#include "sales/fiskal.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "devices/components.h"
#include "frame/opendbf.h"
#include "sales/predaj_util.h"
#include "sales/sklpredaj.h"
#include "stockui/polia.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/os/process.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav {

namespace fs = std::filesystem;
using xb::Value;

namespace {

using namespace predaj;
bool zacina(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

std::string mmdd(int32_t d) { return cislice(xb::month(d), 2) + cislice(xb::day(d), 2); }

std::string vPriecinku(const std::string& name) { return (fs::path(xb::os::defaultFolder()) / name).string(); }

}  // namespace

// Row order matters. rodinafiskal takes the first prefix that fits, reaches the plain RET row by
// its index 3 and the NO row as the last one, so a new row must go between those two. Letters
// other than A, B and C make cislozozariadenia leave the numbers alone.
const std::vector<fiskalrodina>& fiskalnerodiny() {
  static const std::vector<fiskalrodina> t = {
      {"RETAX", "tlacretax", "Tlretax", "tlretax", "retax", 'R', false},
      {"RETCZ", "tlacretax", "Tlretax", "tlretax", "retax", 'R', false},
      {"EETCZ", "tlacretax", "Eet", "eet", "eetcz", 'R', false},
      {"RET", "tlacretax", "Tlretax", "tlretax", "retax", 'R', false},
      {"EURO2000", "tlaceurofiskal", "", "", "", 'U', false},
      {"BUFFER", "", "", "", "", 'U', false},
      {"DATECS", "tlacdatecs", "datecs", "datecs", "datecs", 'A', false},
      {"VAR2000", "", "tlvaros", "fmvaros2000", "skl_fm", 'V', false},
      {"VAR3000", "", "tlvaros", "fmvaros3000", "skl_fm", 'V', false},
      {"VAR4000", "", "tlvaros", "ft4000", "skl_fm", 'V', false},
      {"EUROALFA", "tlacalfafiskal", "", "", "", 'B', false},
      {"EUROFISA", "tlacalfafiskal", "", "", "", 'B', false},
      {"EUROEFOX", "tlacalfafiskal", "tlefox", "efox", "alfa", 'B', false},
      {"E_EFOX", "tlacalfafiskal", "tlefox", "eefox", "dozez", 'C', true},
      {"FISPRO", "tlacfiskalpro", "tlfpro", "fiskalpro", "dozez", 'C', true},
      {"LLARIK", "tlacllarik", "tlllar", "llarik", "dozez", 'C', true},
      {"E_EURO", "tlaceeuro", "tleuro", "euro", "dozez", 'B', true},
      {"EASYPOS", "tlaceasypos", "tleasypos", "tleasypos", "", 'A', false},
      {"NEFISK", "tlacekasanonfis", "", "", "", 'R', false},
      {"JEDALEN", "", "tlacobj", "", "", 'U', false},
      {"NO", "", "", "", "", 'U', false},
  };
  return t;
}

// A blank code gives the NO row, while an unknown one gives null, which callers must test. Case
// and outer blanks do not matter: " retcz" finds RETCZ.
const fiskalrodina* rodinafiskal(const std::string& typfiskal) {
  std::string t = xb::upper(trim(typfiskal));
  const auto& all = fiskalnerodiny();
  if (t.empty()) return &all.back();
  // the longer codes first, so "RETCZ" is not taken for the "RET" row
  for (const auto& r : all)
    if (std::string(r.kod) != "RET" && zacina(t, r.kod)) return &r;
  if (zacina(t, "RET")) return &all[3];
  return nullptr;
}

// On 5 March, register 2 and number 41 give 030520041, and 030520042 as the next.
cislodokladu pravidloA(int32_t datum, const std::string& ckasy, double ncislo) {
  std::string pred = mmdd(datum) + trim(ckasy);
  return {pred + cislice(ncislo, 4), pred + cislice(ncislo + 1, 4)};
}

// Up to 999 the last digit of the year leads: 5 March 2024, register 2, number 57 gives 403052057.
// From 1000 the year digit gives way to the fourth digit, so 1057 gives 030521057 and the length
// stays at nine. Both members get the same string; no next number is counted.
cislodokladu pravidloB(int32_t datum, const std::string& ckasy, double ncislo) {
  std::string d = ncislo > 999 ? mmdd(datum) + trim(ckasy) + cislice(ncislo, 4)
                               : std::to_string(xb::year(datum) % 10) + mmdd(datum) + trim(ckasy) + cislice(ncislo, 3);
  return {d, d};
}

// The document number is the text itself; the next one is its leading digits plus one. "123/4"
// gives 124, and a text that does not begin with a digit gives 1.
cislodokladu pravidloC(const std::string& doklad) {
  std::string t = trim(doklad);
  long long n = 0;
  for (char ch : t) {
    if (ch < '0' || ch > '9') break;
    n = n * 10 + (ch - '0');
  }
  return {t, std::to_string(n + 1)};
}

// With dph1 10 and dph2 20, a rate of 20 gives 1, 10 gives 2 and anything else 3. The small
// tolerance absorbs floating-point noise in the stored rates.
int eurodpt(double dan, double dph1, double dph2) {
  if (std::fabs(dan - dph2) < 1e-9) return 1;
  if (std::fabs(dan - dph1) < 1e-9) return 2;
  return 3;
}

void zapisjobf(const std::string& path, const std::vector<eurojob>& lines) {
  xb::dbf::TableDef def;
  def.version = xb::dbf::version::FoxBase;
  def.codepage = 0;
  def.fields = {xb::dbf::field("C_PLU", 'C', 14), xb::dbf::field("N_DPT", 'N', 2, 0),
                xb::dbf::field("N_PRC", 'N', 9, 2), xb::dbf::field("N_QTY", 'N', 12, 4)};
  // written beside its place and renamed over it: a failed run keeps the old table
  std::string tmp = path + "." + xb::uniqueName().substr(1) + ".tmp";
  try {
    {
      // The inner block releases the table before the rename, so the file is finished when it
      // takes its final name.
      auto t = xb::dbf::Table::create(tmp, def, true);
      for (const auto& l : lines) {
        xb::dbf::Record r = t->blank();
        r.set(0, Value::character(l.plu));
        r.set(1, Value::number(l.dpt));
        r.set(2, Value::number(l.prc));
        r.set(3, Value::number(l.qty));
        t->append(r);
      }
    }
    fs::rename(tmp, path);
  } catch (...) {
    std::error_code ec;
    // The error-code form of remove does not throw, so the original exception is the one passed
    // on.
    fs::remove(tmp, ec);
    throw;
  }
}

std::string euro2000sprava(const std::string& kod) {
  static const std::pair<const char*, const char*> t[] = {
      {"001", "Pokladnica nekomunikuje (nie je pripojená. "},
      {"002", "Prijatý nedefinovaný znak. Chyba v komunikačnom protokole"},
      {"003", "Chyba kontrolného súčtu"},
      {"004", "Prerušenie užívateľom"},
      {"005", "Nesprávny kód úlohy"},
      {"006", "Chybný kód operácie"},
      {"007", "Hodnota mimo rozsahu"},
      {"008", "Pokladňa zistila chybu dát alebo komunikácie"},
      {"010", "V poli p_tax je chybné percento DPH"},
      {"011", "Príliš veľká numerická hodnota (numeric overflow)"},
      {"020", "Súbor EUROLINK.INI sa nenašiel"},
      {"021", "Nedefinované číslo pokladne v INI súbore"},
      {"022", "Chybná definícia komunikačného portu v INI súbore"},
      {"023", "Nesprávny kód prenosovej rýchlosti v INI súbore"},
      {"024", "Chybná hodnota parametra v INI súbore"},
      {"255", "Iná chyba"},
  };
  for (const auto& [k, m] : t)
    if (kod == k) return m;
  return {};
}

// ---- the form's printing methods ----

bool sklpredaj::tlacretax() {
  loadClassLibrary("retax");
  return Tlretax && Tlretax->tlacfis();
}

// Returns true when the program ended with status 0 and the error file reports no code. The basket
// is copied to memory first, so no cursor is held while the program runs.
bool sklpredaj::tlaceurofiskal() {
  bool vysl = false;
  chybafisk = "0";
  double dph1 = xb::setting<double>("dph1", 0), dph2 = xb::setting<double>("dph2", 0);
  std::vector<eurojob> lines;
  {
    ui::FormSession in(this);
    if (xb::Cursor* skv = session().cursor("skv")) {
      for (skv->goTop(); !skv->eof(); skv->skip()) {
        if (skv->deleted()) continue;
        eurojob j;
        // 14 is the width of C_PLU in the job table.
        j.plu = xb::left(skv->get("druh").str(), 14);
        j.dpt = eurodpt(skv->get("dan").toDouble(), dph1, dph2);
        j.prc = skv->get("cenasdph").toDouble();
        j.qty = skv->get("mnozstvo").toDouble();
        lines.push_back(j);
      }
      skv->goTop();
    }
  }
  try {
    zapisjobf(vPriecinku("job_f.dbf"), lines);
  } catch (const std::exception& e) {
    xb::messageBox(e.what(), 16, "job_f");
    return false;
  }
  // The transfer program is an installation setting; the argument vector
  // goes to the program itself, never through a shell.
  std::string program = xb::setting<std::string>("e_eurofisk", "eurofisk.pif");
  if (trim(program).empty()) program = "eurofisk.pif";
  fs::path prg(trim(program));
  if (prg.is_relative()) prg = fs::path(xb::os::defaultFolder()) / prg;
  std::error_code ec;
  if (!fs::exists(prg, ec)) {
    xb::waitWindow("Chyba prenosovy protokol...");
    return false;
  }
  // An error file left by an earlier run would be read as this run's result, so it goes before the
  // start.
  fs::remove(vPriecinku("eurolink.err"), ec);
  xb::os::RunOptions o;
  o.folder = xb::os::defaultFolder();
  // An hour unless the installation bounds it otherwise (seconds).
  double bound = xb::setting<double>("e_eurofisk_cas", 3600);
  // Written as a negated test so that NaN falls back as well as zero and negatives; 3600 seconds
  // become 3600000 ms below.
  if (!(bound > 0)) bound = 3600;
  xb::os::RunResult r = xb::os::runProgram({prg.string()}, int64_t(bound * 1000), o);
  // Only a program that ended by itself with status 0 may have printed: one
  // killed, failing or stopped at the bound leaves the sale unprinted.
  if (!r.ok()) {
    euro2000err();
    // A failed run may leave no error file, which reads as "0", the value for success; 255
    // replaces it so chybafisk still shows an error.
    if (std::atof(chybafisk.c_str()) == 0) chybafisk = "255";
    xb::waitWindow("Chyba prenosovy protokol...");
    return false;
  }
  euro2000err();
  vysl = std::atof(chybafisk.c_str()) == 0;
  return vysl;
}

void sklpredaj::euro2000err() {
  std::string path = vPriecinku("eurolink.err");
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    chybafisk = "0";
    return;
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  if (text.empty()) {
    // the sale then counts as printed, as it always did
    xb::WaitOptions o;
    o.nowait = true;
    xb::waitWindow("Tento soubor je prázdný!", o);
    return;
  }
  // The code is the second to fourth characters: "E007" gives 007.
  std::string kod = text.size() > 1 ? text.substr(1, 3) : std::string();
  chybafisk = kod;
  xb::waitWindow(euro2000sprava(kod));
}

void sklpredaj::zapisposldokl(double ncislo) {
  ui::FormSession in(this);
  xb::Cursor* c = session().cursor("s_kasy");
  if (!c && opendbf("s_kasy")) c = session().cursor("s_kasy");
  if (!c || !c->hasField("posldokl")) return;
  std::string kasa = trim(xb::setting<std::string>("r_kasa", ""));
  for (c->goTop(); !c->eof(); c->skip()) {
    if (c->deleted() || trim(c->get("kasa").str()) != kasa) continue;
    c->replace("posldokl", Value::number(ncislo));
    // With buffering above 1 the replace has changed just the buffer, and tableUpdate writes it to
    // the table.
    if (c->buffering() > 1) c->tableUpdate(0, true);
    return;
  }
}

// Needs typfiskal set and, for rule C, dod_list already holding the number to build on, since that
// rule ignores ncislo. An unknown family or another rule letter returns before anything is
// changed.
void sklpredaj::cislozozariadenia(double ncislo) {
  const fiskalrodina* r = rodinafiskal(typfiskal);
  if (!r) return;
  cislodokladu c;
  int32_t dnes = xb::today();
  switch (r->pravidlo) {
    case 'A': c = pravidloA(dnes, ckasy, ncislo); break;
    case 'B': c = pravidloB(dnes, ckasy, ncislo); break;
    case 'C': c = pravidloC(fa->dod_list); break;
    default: return;
  }
  fa->doklad = c.doklad;
  fa->dod_list = c.doklad;
  // The public variable fa may hold a different object from the form's header; it then gets the
  // same numbers, so readers of either agree.
  if (xb::Variable* v = xb::vars().find("fa"); v && v->value.kind() == xb::Kind::Object)
    if (auto pub = v->value.obj(); pub && pub.get() != fa.get()) {
      pub->set("doklad", Value::character(c.doklad));
      pub->set("dod_list", Value::character(c.doklad));
    }
  Txtdoklad.setValue(Value::character(c.doklad));
  std::string kod = r->kod;
  if (kod != "E_EFOX") {
    c_newpokld = c.dalsi;
    c_newuverd = c.dalsi;
  }
  // The register row stores the device's bare number, not the composed one. By the family table,
  // E_EFOX is the one family reaching this line that is left out.
  if (r->pravidlo == 'A' || r->pravidlo == 'B' || kod == "FISPRO" || kod == "LLARIK") zapisposldokl(ncislo);
}

}  // namespace trav
