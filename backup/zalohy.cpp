#include "backup/zalohy.h"

#include <algorithm>
#include <functional>
#include <set>

#include "backup/zaloha_util.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/data/transaction.h"
#include "xbase/data/transfer.h"
#include "xbase/expr/expr.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/error.h"
#include "xbase/text/numbers.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

XB_DEFINE_CLASS(zalohy, xb::Object, b) {
  using T = zalohy;
  b.prop("cadrdata", &T::cadrdata).prop("cadrzaloha", &T::cadrzaloha).prop("cadrzdroj", &T::cadrzdroj);
  b.prop("cadrzapak", &T::cadrzapak).prop("cadrdirpak", &T::cadrdirpak).prop("cadrrozpak", &T::cadrrozpak);
  b.prop("cadrftpin", &T::cadrftpin).prop("cadrsave", &T::cadrsave).prop("cadrconvdos", &T::cadrconvdos);
  b.prop("cadrcielodzal", &T::cadrcielodzal).prop("cpadr", &T::cpadr).prop("cmenocab", &T::cmenocab);
  b.prop("csubzapak", &T::csubzapak).prop("zdroj", &T::zdroj);
  b.prop("lzaloha", &T::lzaloha).prop("lexport", &T::lexport).prop("lexportopakuj", &T::lexportopakuj);
  b.prop("limport", &T::limport).prop("lbackup", &T::lbackup).prop("lcipak", &T::lcipak).prop("lzip", &T::lzip);
  b.prop("lzalohaini", &T::lzalohaini).prop("lzakkontzal", &T::lzakkontzal).prop("laktual", &T::laktual);
  b.prop("llenaktual", &T::llenaktual).prop("laktlennove", &T::laktlennove);
  b.prop("lkontrolaverzie", &T::lkontrolaverzie).prop("lkontrolujblok", &T::lkontrolujblok);
  b.prop("lsklstavy", &T::lsklstavy).prop("lciselnik", &T::lciselnik).prop("luzivatelia", &T::luzivatelia);
  b.prop("lobrazky", &T::lobrazky).prop("lvymena", &T::lvymena).prop("ldos", &T::ldos);
  b.prop("lcibnovados", &T::lcibnovados).prop("lciobnovados", &T::lciobnovados).prop("lzrusnull", &T::lzrusnull);
  b.prop("lftp", &T::lftp).prop("lsql", &T::lsql).prop("lemail", &T::lemail).prop("lakoftp", &T::lakoftp);
  b.prop("lulozdroj", &T::lulozdroj).prop("lmazftpin", &T::lmazftpin).prop("llenrozpak", &T::llenrozpak);
  b.prop("ltest", &T::ltest).prop("lciprevoddat", &T::lciprevoddat);
  b.prop("ldisketa", &T::ldisketa).prop("cdiskety", &T::cdiskety).prop("vldisketa", &T::vldisketa);
  b.prop("cidalsia", &T::cidalsia).prop("nvelkostmedia", &T::nvelkostmedia).prop("lprerus", &T::lprerus);
  b.prop("lpovolobnovu", &T::lpovolobnovu).prop("lpovolaktualizaciu", &T::lpovolaktualizaciu);
  b.prop("lretval", &T::lretval).prop("lciobnova", &T::lciobnova).prop("lcizdiskety", &T::lcizdiskety);
  b.prop("pakno", &T::pakno).prop("paknn", &T::paknn).prop("pomalias", &T::pomalias).prop("pomtable", &T::pomtable);
  b.prop("ciel", &T::ciel).prop("cnkluc", &T::cnkluc).prop("ctypapl", &T::ctypapl);
  b.prop("exportpodmienka", &T::exportpodmienka).prop("ntypterminalu", &T::ntypterminalu);
  b.prop("cuseradmin", &T::cuseradmin).prop("cmailadress", &T::cmailadress).prop("cpasszip", &T::cpasszip);
  b.prop("sql_server", &T::sql_server).prop("sql_user", &T::sql_user).prop("sql_password", &T::sql_password);
  b.prop("sql_data", &T::sql_data).prop("sql_truscon", &T::sql_truscon).prop("sql_handle", &T::sql_handle);
  b.prop("nteplomer", &T::nteplomer).prop("nteplomercelkom", &T::nteplomercelkom).prop("cteplomer", &T::cteplomer);
  b.prop("ohost", &T::ohost).prop("ohooks", &T::ohooks);

  auto text = [](std::vector<Value>& a, size_t i) {
    return i < a.size() && a[i].isText() ? a[i].str() : std::string();
  };
  auto logical = [](std::vector<Value>& a, size_t i) {
    return i < a.size() && a[i].kind() == xb::Kind::Logical && a[i].asBool();
  };
  auto number = [](std::vector<Value>& a) { return !a.empty() && a[0].isNumeric() ? a[0].toDouble() : 0.0; };
  b.method("nteplomer_assign", [number](T& o, std::vector<Value>& a) {
    o.nteplomer_assign(number(a));
    return Value::logical(true);
  });
  b.method("nteplomercelkom_assign", [number](T& o, std::vector<Value>& a) {
    o.nteplomercelkom_assign(number(a));
    return Value::logical(true);
  });
  b.method("cteplomer_assign", [text](T& o, std::vector<Value>& a) {
    o.cteplomer_assign(text(a, 0));
    return Value::logical(true);
  });
  b.method("lretval_assign", [logical](T& o, std::vector<Value>& a) {
    o.lretval_assign(logical(a, 0));
    return Value::logical(true);
  });
  b.method("Init", [](T& o, std::vector<Value>&) {
    o.Init();
    return Value::logical(true);
  });
  b.method("vytvorzoznamdbf", [](T& o, std::vector<Value>&) { return Value::logical(o.vytvorzoznamdbf()); });
  b.method("kontroladuplicity", [text](T& o, std::vector<Value>& a) {
    return Value::number(o.kontroladuplicity(text(a, 0)));
  });
  b.method("convtree", [text](T& o, std::vector<Value>& a) {
    return Value::logical(o.convtree(text(a, 0), text(a, 1)));
  });
  b.method("after_table_export", [text](T& o, std::vector<Value>& a) {
    o.after_table_export(text(a, 0));
    return Value::logical(true);
  });
  b.method("table_append_before", [text](T& o, std::vector<Value>& a) {
    o.table_append_before(text(a, 0));
    return Value::logical(true);
  });
  b.method("sql_tmpexp", [](T& o, std::vector<Value>&) { return Value::logical(o.sql_tmpexp()); });
  b.method("sql_tmpimp", [](T& o, std::vector<Value>&) { return Value::logical(o.sql_tmpimp()); });
  b.method("zmentext", [text](T& o, std::vector<Value>& a) {
    o.zmentext(text(a, 0));
    return Value::logical(true);
  });
  b.method("zmenikonu", [text](T& o, std::vector<Value>& a) {
    o.zmenikonu(text(a, 0));
    return Value::logical(true);
  });
  b.method("zapisdiskiet", [](T& o, std::vector<Value>&) { return Value::logical(o.zapisdiskiet()); });
  b.method("prevoddiskiet", [](T& o, std::vector<Value>&) { return Value::logical(o.prevoddiskiet()); });
  b.method("testfdd", [text](T& o, std::vector<Value>& a) { return Value::number(o.testfdd(text(a, 0))); });
  b.method("zmenadiskety", [](T& o, std::vector<Value>&) { return Value::logical(o.zmenadiskety()); });
  b.method("rozpakdos", [](T& o, std::vector<Value>&) { return Value::logical(o.rozpakdos()); });
  b.method("rozpak", [](T& o, std::vector<Value>&) { return Value::logical(o.rozpak()); });
  b.method("dos_copy", [text](T& o, std::vector<Value>& a) {
    return Value::logical(o.dos_copy(text(a, 0), text(a, 1)));
  });
  b.method("dos_zmenstru", [text](T& o, std::vector<Value>& a) { return Value::logical(o.dos_zmenstru(text(a, 0))); });
  b.method("convdoswin", [](T& o, std::vector<Value>&) { return Value::logical(o.convdoswin()); });
  b.method("zalohadat", &T::zalohadat);
  b.method("table_export", [text](T& o, std::vector<Value>& a) { return Value::logical(o.table_export(text(a, 0))); });
  b.method("ini_export", [](T& o, std::vector<Value>&) {
    o.ini_export();
    return Value::logical(true);
  });
  b.method("vymazzazal", &T::vymazzazal);
  b.method("zapisoznzal", [text, logical](T& o, std::vector<Value>& a) {
    std::string d = text(a, 0);
    return Value::logical(o.zapisoznzal(d.empty() ? "1" : d, logical(a, 1)));
  });
  b.method("kontrolazalohy", [logical](T& o, std::vector<Value>& a) {
    return Value::logical(o.kontrolazalohy(logical(a, 0)));
  });
  b.method("kontroladisku", &T::kontroladisku);
  b.method("zapakcab", [text](T& o, std::vector<Value>& a) { return Value::logical(o.zapakcab(text(a, 0))); });
  b.method("dir_pak", [text](T& o, std::vector<Value>& a) { return Value::logical(o.dir_pak(text(a, 0))); });
  b.method("dir_zip", [text](T& o, std::vector<Value>& a) { return Value::logical(o.dir_zip(text(a, 0))); });
  b.method("zapakcabsub", &T::zapakcabsub);
  b.method("zapak", &T::zapak);
  b.method("rozpakcab", [text](T& o, std::vector<Value>& a) { return Value::logical(o.rozpakcab(text(a, 0))); });
  b.method("dir_unzip", [text](T& o, std::vector<Value>& a) { return Value::logical(o.dir_unzip(text(a, 0))); });
  b.method("vymazodzal", [](T& o, std::vector<Value>&) {
    o.vymazodzal();
    return Value::logical(true);
  });
  b.method("obnovadat", [text](T& o, std::vector<Value>& a) { return Value::logical(o.obnovadat(text(a, 0))); });
  b.method("pridajdata", [](T& o, std::vector<Value>&) { return Value::logical(o.pridajdata()); });
  b.method("table_pack", [text](T& o, std::vector<Value>& a) {
    return Value::logical(o.table_pack(text(a, 0), a.size() > 1));
  });
  b.method("table_append", [text](T& o, std::vector<Value>& a) {
    return Value::logical(o.table_append(text(a, 0), text(a, 1)));
  });
  b.method("table_aktual", [text](T& o, std::vector<Value>& a) {
    return Value::logical(o.table_aktual(text(a, 0), text(a, 1), text(a, 2)));
  });
  b.method("kontrolaverzie", &T::kontrolaverzie);
  b.method("zapisnaftp", &T::zapisnaftp).method("vyberzftp", &T::vyberzftp).method("sql_pripoj", &T::sql_pripoj);
  b.method("zapisnasql", &T::zapisnasql).method("vyberzsql", &T::vyberzsql).method("vytvormail", &T::vytvormail);
  b.method("sql_tmpsql", [text, logical](T& o, std::vector<Value>& a) {
    return Value::logical(o.sql_tmpsql(text(a, 0), text(a, 1), logical(a, 2)));
  });
  b.method("sql_tvor_prikaz", [text](T& o, std::vector<Value>& a) {
    return Value::logical(o.sql_tvor_prikaz(text(a, 0), text(a, 1)));
  });
}

zalohy::zalohy() = default;
zalohy::~zalohy() = default;

void zalohy::setProgress(double done) { nteplomer_assign(done); }
void zalohy::setProgressTotal(double total) { nteplomercelkom_assign(total); }
void zalohy::setProgressText(const std::string& text) { cteplomer_assign(text); }

int zalohy::e_aktkolizia(const std::string&) { return 1; }

std::optional<bool> zalohy::hostHook(const char* name, std::vector<Value> extra) {
  if (!ohooks || !ohooks->hasMethod(name)) return std::nullopt;
  // the hooks object may drop itself while it runs
  std::shared_ptr<xb::Object> hooks = ohooks;
  std::vector<Value> args = {Value::object(weak_from_this().lock())};
  for (auto& v : extra) args.push_back(std::move(v));
  Value r = hooks->call(name, args);
  return r.kind() == xb::Kind::Logical && r.asBool();
}

bool zalohy::sql_tmpexp() { return hostHook("sql_tmpexp").value_or(false); }
bool zalohy::sql_tmpimp() { return hostHook("sql_tmpimp").value_or(false); }

void zalohy::nteplomer_assign(double v) {
  nteplomer = v;
  hostHook("nteplomer_assign", {Value::number(v)});
}
void zalohy::nteplomercelkom_assign(double v) {
  nteplomercelkom = v;
  hostHook("nteplomercelkom_assign", {Value::number(v)});
}
void zalohy::cteplomer_assign(const std::string& v) {
  cteplomer = v;
  hostHook("cteplomer_assign", {Value::character(v)});
}

void zalohy::Init() {
  cadrdata = xb::alltrim(xb::os::defaultFolder());
  cadrconvdos = zal::join(cadrdata, "convdoswin");
  cadrftpin = cadrdata + "\\TEMP\\FTPIN";
  cadrrozpak = cadrdata + "\\TEMP\\ODZAL";
  cadrsave = cadrdata + "\\LOG\\IMPORT";
  cadrzapak = cadrdata + (lexport ? "\\TEMP\\EXPPAK" : "\\TEMP\\ZAPAK");
  cadrzdroj = cadrdata + "\\TEMP\\ZAZAL";
  vldisketa = "1";
  cdiskety = "1";
  // the whole password, as set; an empty one means no encryption
  cpasszip = xb::alltrim(xb::setting<std::string>(kZipPasswordSetting, ""));
  // test mode belongs to the development environment; this is always a built program
  ltest = false;
  if (xb::vars().type("zrusnull") == 'C') lzrusnull = true;
}

namespace {

bool contains(const std::string& hay, const std::string& needle) {
  return !needle.empty() && hay.find(needle) != std::string::npos;
}

// A column of datalist: the catalogue's definition when it has the column.
xb::FieldDef column(const xb::Cursor& cat, const char* name) {
  for (const auto& f : cat.fields())
    if (xb::lower(f.name) == name) {
      xb::FieldDef d = xb::dbf::field(f.name, f.type, f.width, f.decimals);
      return d;
    }
  std::string n = name;
  if (n == "export" || n == "aktual" || n == "ciselnik" || n == "lpicture" || n == "neobnov")
    return xb::dbf::field(n, 'L', 1);
  if (n == "podm") return xb::dbf::field(n, 'C', 254);
  if (n == "nkluc" || n == "primkey") return xb::dbf::field(n, 'C', 10);
  return xb::dbf::field(n, 'C', 20);
}

}  // namespace

bool zalohy::vytvorzoznamdbf() {
  if (auto hooked = hostHook("vytvorzoznamdbf")) return *hooked;
  auto& s = xb::session();
  xb::SelectGuard keep;
  if (!opendbf(Value::character("datazal"), Value::number(-1))) return false;
  xb::Cursor* cat = s.cursor("datazal");
  if (!cat) return false;

  std::string akaapl = xb::upper(xb::alltrim(ctypapl));
  if (akaapl == "E") akaapl.clear();
  if (akaapl == "P") akaapl = "V";
  std::string druc = xb::upper(xb::alltrim(xb::setting<std::string>("druc", "P")));
  std::string other = druc == "J" ? "P" : "J";

  const std::vector<const char*> restoreCols = {"alias", "calias", "export", "aktual",  "nadralias", "nkluc",
                                                "ciselnik", "kluc", "primkey", "podm", "lpicture", "neobnov"};
  const std::vector<const char*> backupCols = {"alias", "calias", "export", "aktual", "nadralias", "nkluc",
                                               "ciselnik", "kluc", "podm", "lpicture", "neobnov"};
  const std::vector<const char*> allCols = {"alias", "calias", "export", "aktual", "nadralias", "nkluc",
                                            "ciselnik", "kluc", "trieda", "lpicture", "neobnov"};
  const std::vector<const char*> userCols = {"alias", "calias", "export", "aktual", "nadralias", "nkluc",
                                             "ciselnik", "kluc", "podm", "trieda", "lpicture", "neobnov"};
  const std::vector<const char*>* cols = nullptr;
  std::function<bool(const xb::Cursor&)> take;
  bool dropPayroll = false;
  if (!akaapl.empty()) {
    if (!lzaloha) {
      cols = &restoreCols;
      take = [&](const xb::Cursor& c) {
        return contains(xb::upper(zal::text(c, "trieda")), akaapl) && (lciselnik || !zal::flag(c, "ciselnik"));
      };
    } else {
      cols = &backupCols;
      take = [&](const xb::Cursor& c) {
        return contains(xb::upper(zal::text(c, "trieda")), akaapl) && (!lexport || zal::flag(c, "export"));
      };
    }
  } else if (!lzaloha && lciselnik) {
    cols = &backupCols;
    take = [](const xb::Cursor& c) { return zal::flag(c, "ciselnik"); };
  } else if (luzivatelia) {
    cols = &allCols;
    take = [](const xb::Cursor&) { return true; };
  } else {
    cols = &userCols;
    take = [](const xb::Cursor& c) { return !contains(xb::upper(zal::text(c, "trieda")), "K"); };
    auto app = oapp();
    dropPayroll = app && app->lsql;
  }

  struct Item {
    std::vector<Value> values;
  };
  std::vector<Item> rows;
  std::vector<xb::FieldDef> fields;
  for (const char* n : *cols) fields.push_back(column(*cat, n));
  try {
    for (cat->goTop(); !cat->eof(); cat->skip()) {
      if (cat->deleted()) continue;
      if (xb::upper(zal::text(*cat, "druct")) == other) continue;
      if (!take(*cat)) continue;
      std::string trieda = xb::upper(zal::text(*cat, "trieda"));
      if (dropPayroll && trieda.rfind("M", 0) == 0) continue;
      if (!lobrazky && zal::flag(*cat, "lpicture")) continue;
      Item it;
      for (const char* n : *cols) {
        int i = cat->fieldIndex(n);
        if (std::string(n) == "calias" && (i < 0 || zal::text(*cat, "calias").empty())) {
          it.values.push_back(Value::character(zal::text(*cat, "alias")));
          continue;
        }
        it.values.push_back(i >= 0 ? cat->get(i) : Value());
      }
      rows.push_back(std::move(it));
    }
  } catch (const xb::Error& e) {
    zal::closeIfOpen("datazal");
    xb::logMessage("Zoznam tabuliek zálohy: " + e.text());
    return false;
  }
  zal::closeIfOpen("datazal");

  s.select(s.freeArea());
  xb::Cursor& list = s.createCursor("datalist", fields);
  for (const auto& r : rows) {
    std::vector<std::pair<int, Value>> v;
    for (size_t i = 0; i < r.values.size(); ++i)
      if (r.values[i].kind() != xb::Kind::Null || !r.values[i].isNull()) v.emplace_back(int(i), r.values[i]);
    list.append(v);
  }
  // the settings conditions: a false one leaves its table out of the run
  if (list.hasField("podm")) {
    for (list.goTop(); !list.eof(); list.skip()) {
      std::string podm = zal::text(list, "podm");
      if (podm.empty()) continue;
      bool keepRow = false;
      try {
        xb::DataScope scope;
        Value v = xb::expr::evaluate(podm, scope, {xb::expr::Origin::Data});
        keepRow = v.kind() == xb::Kind::Logical && !v.isNull() && v.asBool();
      } catch (const xb::Error& e) {
        xb::logMessage("Podmienka tabuľky " + zal::text(list, "alias") + " sa nedá vyhodnotiť: " + e.text());
      }
      if (!keepRow) list.deleteCurrent();
    }
  }
  list.goTop();
  return true;
}

namespace {

// Replaces every row of the open cursor `c` by what `fill` appends, in one
// transaction (a failure or a killed process leaves the rows as they were),
// then removes the old rows for good when the table is open exclusively.
void replaceAllRows(xb::Cursor& c, const std::function<void()>& fill) {
  zal::inTransaction([&] {
    zal::deleteAllRows(c);
    fill();
    c.flush();
  });
  if (xb::dbf::Table* t = c.table()) {
    try {
      t->pack();
      c.ordersChanged();
    } catch (const xb::Error&) {
      // shared use: the old rows stay as deleted rows
    }
  }
}

std::string keyText(const Value& v) {
  if (v.isText()) return xb::rtrim(v.str());
  if (v.isNumeric()) return xb::str(v.toDouble(), 20, 6);
  if (v.kind() == xb::Kind::Date) return std::to_string(v.julian());
  if (v.kind() == xb::Kind::DateTime) return std::to_string(v.dtMs());
  if (v.kind() == xb::Kind::Logical) return v.asBool() ? "T" : "F";
  return v.str();
}

}  // namespace

int zalohy::kontroladuplicity(const std::string& klucArg) {
  zmentext("integrita...");
  auto& s = xb::session();
  xb::SelectGuard keep;
  std::string kluc = klucArg;
  if (kluc.empty())
    if (xb::Cursor* cv = s.cursor("convdw")) kluc = zal::text(*cv, "primkey");
  xb::Cursor* c = s.cursor(pomalias);
  if (!c || kluc.empty()) return -1;
  int removed = 0;
  try {
    xb::expr::Expr key = xb::expr::Expr::compile(kluc, {xb::expr::Origin::Data});
    xb::DataScope scope(c);
    std::set<std::string> seen;
    std::vector<uint32_t> dups;
    uint32_t n = c->reccount();
    for (uint32_t r = 1; r <= n; ++r) {
      c->go(r);
      if (c->deleted()) continue;
      if (!seen.insert(keyText(key.eval(scope))).second) dups.push_back(r);
    }
    if (dups.empty()) {
      c->goTop();
      return 0;
    }
    for (uint32_t r : dups) {
      c->go(r);
      c->deleteCurrent();
      ++removed;
    }
    c->flush();
    zal::makeFolder(cadrconvdos);
    xb::TransferOptions o;
    o.scope.forCond = "DELETED()";
    o.scope.kind = xb::CommandScope::All;
    xb::copyTo(*c, zal::disk(zal::join(cadrconvdos, "DEL" + xb::upper(pomalias) + ".DBF")), o);
    if (xb::dbf::Table* t = c->table()) t->pack();
    c->ordersChanged();
    c->setOrder("");
    c->goTop();
  } catch (const xb::Error& e) {
    xb::logMessage("Kontrola duplicity " + pomalias + ": " + e.text());
    return removed ? removed : -1;
  }
  return removed;
}

bool zalohy::convtree(const std::string& zdrojpole, const std::string& zdrojdata) {
  auto& s = xb::session();
  xb::SelectGuard keep;
  std::string alias = xb::os::justStem(zdrojdata);
  try {
    if (!s.used(alias)) {
      xb::UseOptions o;
      o.table = zdrojdata;
      o.alias = alias;
      o.newArea = true;
      o.exclusive = true;
      s.use(o);
    }
    xb::Cursor& c = s.need(alias);
    c.setFilter("");
    int codeField = c.fieldIndex(zdrojpole);
    if (codeField < 0) return false;
    // the rows in the order of the code
    std::vector<xb::Row> rows;
    std::vector<std::string> codes;
    uint32_t n = c.reccount();
    for (uint32_t r = 1; r <= n; ++r) {
      c.go(r);
      if (c.deleted()) continue;
      rows.push_back(c.scatterRow());
      Value v = c.get(codeField);
      codes.push_back(v.isText() ? v.str() : keyText(v));
    }
    std::vector<size_t> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return codes[a] < codes[b]; });
    bool tree = c.hasField("key") && c.hasField("parent");
    replaceAllRows(c, [&] {
      for (size_t i : order) {
        c.appendRow(rows[i]);
        if (!tree) continue;
        std::string code = xb::alltrim(codes[i]);
        std::string parent = code.empty() ? std::string() : xb::left(code, xb::len(code) - 1);
        std::string key = code + "_";
        parent = xb::alltrim(parent) + "_";
        if (parent == "_") parent = "0_";
        c.replace({{"key", Value::character(key)}, {"parent", Value::character(parent)}});
      }
    });
    c.goTop();
  } catch (const xb::Error& e) {
    xb::logMessage("Strom číselníka " + zdrojdata + ": " + e.text());
    return false;
  }
  return true;
}

void registerBackup() {
  if (!xb::classRegistered("zalohy")) xb::registerClass<zalohy>("zalohy");
}

}  // namespace trav
