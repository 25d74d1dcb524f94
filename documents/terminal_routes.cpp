/*
 * Carries the stock document form's work out to import programs and mobile terminals, with what it
 * needs kept per runtime in one RouteState: a map of named programs and the terminal object.
 * Imports look a program up in that map and answer false when it is absent. Terminal routes go
 * through mobileTerminals(), which builds the class-library version on first use unless another
 * was set. Routes that touch the form's cursors first enter its data session through a
 * FormSession, often in a block of its own, so that the session is left again before a dialog or
 * the library is called.
 */
#include "documents/terminal_routes.h"

#include <filesystem>
#include <map>

#include "devices/components.h"
#include "documents/sklprvyd.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "ui/model/registry.h"
#include "xbase/data/cursor.h"
#include "xbase/data/session.h"
#include "xbase/odbc/odbc.h"
#include "xbase/os/files.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"

namespace trav {

using xb::Value;
namespace fs = std::filesystem;

namespace {

constexpr const char* kLibrary = "unitech";

// The unitech library's classes, loaded on first use.
class UnitechTerminals : public MobileTerminals {
 public:
  bool dialog() override {
    auto o = make("obsluha_");
    if (!o) return false;
    if (o->hasMember("show")) o->call("show");
    return true;
  }
  // Builds a new object for each download, so no login stays behind in a kept one. The properties
  // are set before the call because get_scan is called without arguments.
  bool getScan(const TerminalLogin& login, double ncenuroven) override {
    auto o = make("uniand");
    if (!o || !o->hasMember("get_scan")) return false;
    o->set("loginname", Value::character(login.wsname));
    o->set("loginpass", Value::character(login.wspass));
    o->set("apikey", Value::character(login.apikey));
    o->set("ncenuroven", Value::number(ncenuroven));
    return o->call("get_scan").asBool();
  }
  // Keeps its object between calls, unlike getScan. If creation fails, oa_ stays null and the next
  // call tries again.
  bool sendDocs() override {
    if (!oa_) oa_ = make("uniand");
    return oa_ && oa_->hasMember("send_docs") && oa_->call("send_docs").asBool();
  }

 private:
  // Turns both failures, a library that does not load and a class that throws on creation, into
  // nullptr, so callers need only one test.
  static std::shared_ptr<xb::Object> make(const std::string& cls) {
    if (!loadClassLibrary(kLibrary)) return nullptr;
    try {
      return newDeviceObject(cls, kLibrary);
    } catch (const std::exception&) {
      return nullptr;
    }
  }
  std::shared_ptr<xb::Object> oa_;  // the form's member `oa`, added once
};

struct RouteState {
  std::map<std::string, HandOff> programs;
  std::shared_ptr<MobileTerminals> terminals;
};
// The state belongs to the current runtime, so programs and terminals set in one runtime are not
// seen in another.
RouteState& state() { return xb::rt().ext<RouteState>(); }

// A missing field or a value that is not text gives an empty string, so callers can compare and
// test for empty without checking the table's structure.
std::string text(const xb::Cursor& c, const char* f) {
  if (!c.hasField(f)) return {};
  Value v = c.get(f);
  return v.isText() ? xb::alltrim(v.str()) : std::string();
}

}  // namespace

// Names are trimmed and lowered here and in runHandOff alike, so " S_EdiPriImp" finds
// "s_edipriimp". Registering a name again replaces the earlier program.
void registerHandOff(const std::string& name, HandOff program) {
  state().programs[xb::lower(xb::alltrim(name))] = std::move(program);
}

bool runHandOff(const std::string& name, sklprvyd& form, const std::vector<Value>& args) {
  auto& p = state().programs;
  auto it = p.find(xb::lower(xb::alltrim(name)));
  // An empty function counts as not registered; calling it would throw std::bad_function_call.
  if (it == p.end() || !it->second) {
    xb::logMessage("Program " + name + " nie je k dispozícii");
    return false;
  }
  return it->second(form, args);
}

bool importedi(sklprvyd& form, const std::string& csvPath) {
  if (xb::alltrim(csvPath).empty()) return false;
  std::error_code ec;
  const fs::path p = fs::absolute(xb::os::resolve(csvPath), ec);
  // The extension is compared in lower case, so "ORDERS.CSV" passes. The error code overloads make
  // an unreadable path answer false instead of throwing.
  if (ec || !fs::is_regular_file(p, ec) || xb::lower(p.extension().string()) != ".csv") return false;
  return runHandOff("s_edipriimp", form, {Value::character(p.string())});
}

bool importiservis(sklprvyd& form) {
  if (!runHandOff("impprpohoda", form)) return false;
  {
    // The two cursors are looked for in the form's own session, and the block ends that session's
    // use before the choice form opens.
    ui::FormSession in(&form);
    auto& s = xb::session();
    if (!s.used("_vydpohoda") || !s.used("_zozpohoda")) return false;
  }
  auto choice = ui::doForm("imppohoda");
  if (!choice || choice->isNull()) return false;
  if (choice->isText() && xb::alltrim(choice->str()).empty()) return false;
  return ui::resultTrue(choice);
}

// Setting a null pointer brings the library version back at the next call. Don't keep the returned
// reference across setMobileTerminals, which may destroy the object behind it.
MobileTerminals& mobileTerminals() {
  auto& t = state().terminals;
  if (!t) t = std::make_shared<UnitechTerminals>();
  return *t;
}

void setMobileTerminals(std::shared_ptr<MobileTerminals> terminals) { state().terminals = std::move(terminals); }

bool importbartech(sklprvyd& form) {
  if (!mobileTerminals().dialog()) return false;
  ui::FormSession in(&form);
  auto& s = xb::session();
  xb::SelectGuard keep;
  xb::Cursor* skvp = s.cursor("skv");
  if (!skvp) return false;
  xb::Cursor& skv = *skvp;
  // Only issues are repriced; for other directions the route just returns to the first line and
  // refreshes the grid.
  if (xb::alltrim(form.prvyd) == "V" && form.Skl) {
    for (skv.goTop(); !skv.eof(); skv.skip()) {
      const std::string item = text(skv, "sklcis");
      if (skv.deleted() || item.empty()) continue;
      std::vector<Value> find{Value::character(item), Value::character("_prckarta")};
      if (!form.Skl->najdisklcislo(find).asBool() || !s.cursor("_prckarta")) continue;
      // The vector goes in with the cursor name alone and is read back after the call: element 1
      // is the price without tax, element 2 the price with tax. The size tests cover a call that
      // adds nothing.
      std::vector<Value> a{Value::character("_prckarta")};
      form.Skl->zistiprcenu(a);
      double c = a.size() > 1 ? a[1].toDouble() : 0, cd = a.size() > 2 ? a[2].toDouble() : 0;
      const double dan = skv.hasField("dan") ? skv.get("dan").toDouble() : 0;
      // Whichever price is zero is worked out from the other. With dan 20, a net 10 gives 12 and a
      // gross 12 gives 10; if both are zero they stay zero. This line must come first, as the next
      // one reads its result.
      if (cd == 0) cd = xb::roundHalfAway(c * (1 + dan / 100), 3);
      if (c == 0) c = xb::roundHalfAway(cd / (1 + dan / 100), 4);
      skv.replace({{"cena", Value::number(c)}, {"cenasdph", Value::number(cd)}});
    }
    if (s.used("_prckarta")) s.closeAlias("_prckarta");
  }
  skv.goTop();
  form.Grid.Refresh();
  return true;
}

bool stiahni_unitech(sklprvyd& form, const std::string& login) {
  TerminalLogin l;
  {
    ui::FormSession in(&form);
    auto& s = xb::session();
    xb::SelectGuard keep;
    if (xb::Cursor* b = s.cursor("s_buffer")) b->setFilter("");
    // Positions count from 1, so "U_PDA1" gives "PDA1". A login of two characters or fewer leaves
    // nothing and is refused.
    const std::string want = xb::alltrim(xb::substr(login, 3));
    if (want.empty()) return false;
    if (!s.used("s_pda") && !opendbf("s_pda")) return false;
    xb::Cursor& pda = s.need("s_pda");
    bool found = false;
    for (pda.goTop(); !pda.eof() && !found; pda.skip())
      if (!pda.deleted() && text(pda, "wsname") == want) {
        // The values are copied out here because the loop still skips once more before it tests
        // found, which leaves the cursor past the matching record.
        l = {text(pda, "wsname"), text(pda, "wspass"), text(pda, "apikey")};
        found = true;
      }
    if (!found) return false;
  }
  const double level = form.Skl ? form.Skl->ncenuroven : 1;
  return mobileTerminals().getScan(l, level);
}

bool export_ea602(sklprvyd& form) {
  (void)form;
  return mobileTerminals().sendDocs();
}

bool cmdea602_click(sklprvyd& form, bool sent) {
  if (sent && !form.lrezimupravy) return false;
  if (!form.fa) return false;
  {
    ui::FormSession in(&form);
    auto& s = xb::session();
    if (xb::Cursor* skv = s.cursor("skv")) {
      // Lines without an item number are deleted before the document is handed over.
      for (skv->goTop(); !skv->eof(); skv->skip())
        if (!skv->deleted() && text(*skv, "sklcis").empty()) skv->deleteCurrent();
      skv->goTop();
    }
  }
  // In edit mode the document keeps its own number. A new one gets a temporary name from the
  // direction's first letter, two underscores and up to nine characters of a unique name, such as
  // "V__" and nine more.
  form.fa->dod_list_tmp = form.lrezimupravy
                              ? form.fa->dod_list
                              : xb::left(xb::alltrim(form.prvyd), 1) + "__" + xb::uniqueName().substr(1, 9);
  form.fa->prevoddopublic();
  const std::string mode = xb::alltrim(form.fa->pdarezim);
  // D gives "0", P gives "1", Y gives "3", and everything else, a blank mode included, gives "2".
  const std::string code = mode == "D" ? "0" : mode == "Y" ? "3" : mode == "P" ? "1" : "2";
  if (!ui::resultTrue(ui::doForm("s_mobkom", {Value::character("SKV"), Value::character(code)}))) return false;
  auto app = oapp();
  // Reached only after s_mobkom answered true, so a cancelled exchange leaves statpda alone. The
  // id travels as a parameter and not as part of the SQL text.
  if (form.lobjed && form.lrezimupravy && app && app->lsql) {
    const std::string id = xb::alltrim(form.fa->id_dl);
    xb::odbc::exec(int(app->sqlhndl2), "UPDATE o_dokl SET statpda = N'S' WHERE id_dl = ?cid", "sqlresult",
                   [&](const xb::odbc::Marker&) { return Value::character(id); });
  }
  return true;
}

}  // namespace trav
