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
#include <map>
#include <memory>
#include <sstream>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "sales/predaj_util.h"
#include "sales/sklpredaj.h"
#include "xbase/data/session.h"
#include "xbase/data/transfer.h"
#include "xbase/odbc/odbc.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/ui/presenter.h"

namespace trav {

using namespace predaj;
using xb::Value;

namespace {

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

using Polia = std::vector<std::pair<std::string, Value>>;

// The table of the accounts as the four operations use it: the row found by
// name, its fields, changes of that row, a new row, the row deleted, the
// names of the live rows. A DBF table is used unbuffered; on SQL Server
// every change is one statement sent when it is made.
class Ucty {
 public:
  virtual ~Ucty() = default;
  // Finds the live row of that (trimmed) name and makes it the one worked on.
  virtual bool najdi(const std::string& meno) = 0;
  virtual Value pole(const char* f) const = 0;
  std::string text(const char* f) const {
    Value v = pole(f);
    return v.isText() ? trim(v.str()) : std::string();
  }
  // False when the change could not be stored.
  virtual bool zmen(const Polia& v) = 0;
  // A new row with its first values in one write (a register killed
  // part-way leaves no nameless row); it becomes the one worked on.
  virtual bool pridaj(const Polia& v) = 0;
  virtual bool zmaz() = 0;
  virtual std::vector<std::string> mena() const = 0;
  // DBF tables keep deleted rows: one of `login` recalled with `v`, its
  // name; "" when there is none (and always on SQL Server).
  virtual std::string obnov(const std::string& login, const Polia& v) = 0;
};

class DbfUcty : public Ucty {
 public:
  explicit DbfUcty(xb::Cursor& c) : c_(c) {}
  bool najdi(const std::string& meno) override {
    for (c_.goTop(); !c_.eof(); c_.skip())
      if (!c_.deleted() && text("id_miesto") == trim(meno)) return true;
    return false;
  }
  Value pole(const char* f) const override { return c_.hasField(f) ? c_.get(f) : Value(); }
  bool zmen(const Polia& v) override {
    Polia ma;
    for (const auto& x : v)
      if (c_.hasField(x.first)) ma.push_back(x);
    c_.replace(ma);
    c_.flush();
    return true;
  }
  bool pridaj(const Polia& v) override {
    std::vector<std::pair<int, Value>> row;
    for (const auto& [f, x] : v)
      if (int i = c_.fieldIndex(f); i >= 0) row.emplace_back(i, x);
    c_.append(row);
    c_.flush();
    return true;
  }
  bool zmaz() override {
    c_.deleteCurrent();
    c_.flush();
    return true;
  }
  std::vector<std::string> mena() const override {
    std::vector<std::string> out;
    for (c_.goTop(); !c_.eof(); c_.skip())
      if (!c_.deleted()) out.push_back(trim(c_.get("id_miesto").isText() ? c_.get("id_miesto").str() : ""));
    return out;
  }
  std::string obnov(const std::string& login, const Polia& v) override {
    for (c_.goTop(); !c_.eof(); c_.skip())
      if (c_.deleted() && text("pokladnik") == login) {
        c_.recallCurrent();
        zmen(v);
        return text("id_miesto");
      }
    return {};
  }

 private:
  xb::Cursor& c_;
};

// On SQL Server the table is read when the operation starts and after each
// new or deleted row, so the rows of other registers are seen; the names of
// tables and columns are the program's own, every value goes as a parameter.
class SqlUcty : public Ucty {
 public:
  SqlUcty(std::string tabulka, int h) : tab_(std::move(tabulka)), h_(h) {}
  bool nacitaj() {
    riadky_.clear();
    kde_ = -1;
    const std::string vysledok = "_ou_" + tab_;
    if (xb::odbc::exec(h_, "SELECT * FROM " + tab_, vysledok) < 0) return false;
    if (const xb::odbc::ResultSet* rs = xb::odbc::result(vysledok)) {
      for (const auto& r : rs->rows) {
        std::map<std::string, Value> m;
        for (size_t i = 0; i < r.size() && i < rs->fields.size(); ++i) m[xb::lower(rs->fields[i].name)] = r[i];
        riadky_.push_back(std::move(m));
      }
    } else if (xb::Cursor* c = xb::session().cursor(vysledok)) {
      for (c->goTop(); !c->eof(); c->skip()) {
        std::map<std::string, Value> m;
        for (int i = 0; i < c->fieldCount(); ++i) m[xb::lower(c->fields()[size_t(i)].name)] = c->get(c->fields()[size_t(i)].name);
        riadky_.push_back(std::move(m));
      }
      xb::session().closeAlias(vysledok);
    }
    return true;
  }
  bool najdi(const std::string& meno) override {
    for (size_t i = 0; i < riadky_.size(); ++i)
      if (id(riadky_[i]) == trim(meno)) {
        kde_ = int(i);
        return true;
      }
    kde_ = -1;
    return false;
  }
  Value pole(const char* f) const override {
    if (kde_ < 0) return Value();
    auto it = riadky_[size_t(kde_)].find(f);
    return it == riadky_[size_t(kde_)].end() ? Value() : it->second;
  }
  bool zmen(const Polia& v) override {
    if (kde_ < 0) return false;
    std::string sql = "UPDATE " + tab_ + " SET ";
    for (size_t i = 0; i < v.size(); ++i) sql += (i ? ", " : "") + v[i].first + " = ?" + v[i].first;
    sql += " WHERE id_miesto = ?ou_meno";
    const std::string meno = id(riadky_[size_t(kde_)]);
    if (!posli(sql, v, meno)) return false;
    for (const auto& [f, x] : v) riadky_[size_t(kde_)][f] = x;
    return true;
  }
  bool pridaj(const Polia& v) override {
    std::string mena = "", hodnoty = "", meno;
    for (size_t i = 0; i < v.size(); ++i) {
      mena += (i ? ", " : "") + v[i].first;
      hodnoty += (i ? ", ?" : "?") + v[i].first;
      if (v[i].first == "id_miesto") meno = trim(v[i].second.str());
    }
    if (!posli("INSERT INTO " + tab_ + " (" + mena + ") VALUES (" + hodnoty + ")", v, meno)) return false;
    // Read again with the new row current.
    return nacitaj() && najdi(meno);
  }
  bool zmaz() override {
    if (kde_ < 0) return false;
    if (!posli("DELETE FROM " + tab_ + " WHERE id_miesto = ?ou_meno", {}, id(riadky_[size_t(kde_)]))) return false;
    return nacitaj();
  }
  std::vector<std::string> mena() const override {
    std::vector<std::string> out;
    for (const auto& r : riadky_) out.push_back(id(r));
    return out;
  }
  std::string obnov(const std::string&, const Polia&) override { return {}; }

 private:
  static std::string id(const std::map<std::string, Value>& r) {
    auto it = r.find("id_miesto");
    return it != r.end() && it->second.isText() ? trim(it->second.str()) : std::string();
  }
  bool posli(const std::string& sql, const Polia& v, const std::string& meno) {
    auto params = [&](const xb::odbc::Marker& m) {
      const std::string n = xb::lower(m.name);
      if (n == "ou_meno") return Value::character(meno);
      for (const auto& [f, x] : v)
        if (f == n) return x;
      return Value::null();
    };
    return xb::odbc::exec(h_, sql, "", params) >= 0;
  }
  std::string tab_;
  int h_;
  std::vector<std::map<std::string, Value>> riadky_;
  int kde_ = -1;
};

// The accounts of the register's mode, nullptr when the table cannot be read.
std::unique_ptr<Ucty> tabulka(const char* alias) {
  auto app = oapp();
  if (app && app->lsql) {
    auto u = std::make_unique<SqlUcty>(alias, int(app->sqlhndl2));
    if (!u->nacitaj()) return nullptr;
    return u;
  }
  xb::Cursor* c = xb::session().cursor(alias);
  if (!c && opendbf(alias)) c = xb::session().cursor(alias);
  if (!c) return nullptr;
  if (c->buffering() != 1 && !c->hasPending()) c->setBuffering(1);  // every change stored at once
  return std::make_unique<DbfUcty>(*c);
}

Value prazdny() { return Value::character(""); }

}  // namespace

bool sklpredaj::ucet_zapis(const std::string& menouctu) {
  ui::FormSession in(this);
  xb::SelectGuard keep;
  const int rezim = int(Nset("s_otvu", 1));
  xb::Cursor& skv = session().need("skv");
  int riadky = 0;
  for (skv.goTop(); !skv.eof(); skv.skip())
    if (skv.get("mnozstvo").toDouble() != 0) ++riadky;
  auto a = oapp();
  const std::string login = a ? a->cusername : std::string(), meno = a ? a->cuzivatel : std::string();
  auto t = tabulka(rezim == 4 ? "s_miesta" : "s_otvu");
  if (!t) return false;
  if (rezim != 4 && riadky == 0) return true;  // an emptied account keeps its stored lines
  const bool je = t->najdi(menouctu);
  if (rezim == 4 && je && riadky == 0)
    return t->zmen({{"pokladnik", prazdny()}, {"meno_pokl", prazdny()}, {"otvorene", Value::logical(false)},
                    {"polozky", Value::binary("", 'M')}});
  if (rezim == 4 && riadky == 0) return true;
  if (!je && !t->pridaj({{"subor", Value::character(xb::uniqueName() + ".eou")},
                         {"id_miesto", Value::character(trim(menouctu))}}))
    return false;
  // The image of the lines with a quantity.
  std::string obraz;
  {
    SukromnyPriecinok tmp;
    if (tmp.cesta.empty()) return false;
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
  Polia v = {{"pokladnik", Value::character(login)}, {"meno_pokl", Value::character(meno)}};
  if (rezim != 4) v.push_back({"kasa", Value::character(ckasy)});
  for (auto& x : Polia{{"otvorene", Value::logical(true)}, {"partner", Value::character(fa->partner)},
                       {"cena", Value::number(ncprcenasdph)}, {"zlava", Value::number(nczlavaperc)},
                       {"polozky", Value::binary(obraz, 'M')}})
    v.push_back(x);
  return t->zmen(v);
}

void sklpredaj::ucet_vyber(const Value& cotvucet) {
  if (!cotvucet.isText()) return;
  ui::FormSession in(this);
  const int rezim = int(Nset("s_otvu", 1));
  std::string meno = trim(cotvucet.str());
  if (rezim == 2 && meno.empty()) ucet_novy(true);
  // A bill that could not be stored stays on the form.
  if (!trim(ucet_aktual).empty() && !ucet_zapis(ucet_aktual)) {
    xb::messageBox("Účet " + trim(ucet_aktual) + " sa nepodarilo uložiť, zostáva na obrazovke.", xb::mb::IconStop,
                   "Otvorené účty");
    return;
  }
  xb::SelectGuard keep;
  auto t = tabulka(rezim == 4 ? "s_miesta" : "s_otvu");
  xb::Cursor& skv = session().need("skv");
  if (t && t->najdi(meno)) {
    fa->partner = t->text("partner");
    set("nczlavaperc", Value::number(t->pole("zlava").toDouble()));
    ucet_aktual = meno;
    if (rezim != 4) crest_stol = t->text("miestnost");
    const Value p = t->pole("polozky");
    const std::string obraz = p.isText() || p.kind() == xb::Kind::Binary ? p.str() : std::string();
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
  auto t = tabulka("s_otvu");
  if (!t) return;
  std::string nove = t->obnov(login, {{"pokladnik", Value::character(login)}, {"meno_pokl", Value::character(meno)},
                                      {"kasa", Value::character(ckasy)}, {"miestnost", Value::character(crest_stol)},
                                      {"stol", Value::character(cstol)}});
  if (nove.empty()) {
    std::string najvyssi;
    for (const std::string& id : t->mena())
      if (id.rfind(login, 0) == 0 && id.substr(login.size()) > najvyssi) najvyssi = id.substr(login.size());
    char b[16];
    std::snprintf(b, sizeof b, "%03d", std::atoi(najvyssi.c_str()) + 1);
    nove = login + b;
    if (!t->pridaj({{"subor", Value::character(nove + ".eou")}, {"pokladnik", Value::character(login)},
                    {"meno_pokl", Value::character(meno)}, {"id_miesto", Value::character(nove)},
                    {"kasa", Value::character(ckasy)}, {"miestnost", Value::character(crest_stol)},
                    {"stol", Value::character(cstol)}}))
      return;
  }
  if (lenvytvor) return;
  ucet_vyber(Value::character(nove));
  ciducet = nove;
}

void sklpredaj::ucet_zrus() {
  if (trim(ucet_aktual).empty()) return;
  ui::FormSession in(this);
  xb::SelectGuard keep;
  const int rezim = int(Nset("s_otvu", 1));
  auto t = tabulka(rezim == 4 ? "s_miesta" : "s_otvu");
  if (!t || !t->najdi(ucet_aktual)) return;
  Polia v = {{"pokladnik", prazdny()},      {"meno_pokl", prazdny()},
             {"polozky", Value::binary("", 'M')}, {"cena", Value::number(0)},
             {"otvorene", Value::logical(false)}};
  std::string dalsi;
  if (rezim == 4) {
    v.push_back({"subor", prazdny()});
    v.push_back({"partner", prazdny()});
    if (!t->zmen(v)) return;
    dalsi = trim(ucet_aktual);
  } else {
    v.push_back({"miestnost", prazdny()});
    if (!t->zmen(v) || !t->zmaz()) return;
    auto zostali = t->mena();
    if (!zostali.empty()) dalsi = zostali.front();
  }
  ucet_vyber(Value::character(dalsi));
  ciducet = dalsi;
}

}  // namespace trav
