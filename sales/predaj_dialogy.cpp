#include "sales/predaj_dialogy.h"

#include <filesystem>
#include <fstream>

#include "ui/model/registry.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/object.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

std::optional<Value> vonkajsiformular(const std::string& name, const std::vector<Value>& args) {
  if (!ui::formRegistered(name)) {
    xb::messageBox("Formulár \"" + name + "\" nie je v tejto inštalácii k dispozícii.", xb::mb::IconExclamation, name);
    return std::nullopt;
  }
  return ui::doForm(name, args);
}

std::optional<int> e_payterm_forma::spusti(double suma, const std::string& paytyp, const std::string& payport,
                                           const std::string& pay_id) {
  std::optional<Value> r = vonkajsiformular(
      "e_payterm", {Value::number(suma), Value::character(paytyp), Value::character(payport), Value::character(pay_id)});
  // A result that is not a number counts as no code, so it can't be mistaken for 0, which means
  // accepted.
  if (!r || !r->isNumeric()) return std::nullopt;
  return int(r->toDouble());
}

bool s_tldok_forma::spusti(bool lciznovu, const std::string& druh, bool lokalne) {
  // Only the form's presence counts: one that returns .F. still gives true.
  return vonkajsiformular("s_tldok", {Value::logical(lciznovu), Value::character(druh), Value::logical(lokalne)})
      .has_value();
}

std::string s_refund_forma::spusti() {
  std::optional<Value> r = vonkajsiformular("s_refund");
  return r && r->isText() ? r->str() : std::string();
}

std::optional<int> e_payterm_skript::spusti(double suma, const std::string& paytyp, const std::string& payport,
                                            const std::string& pay_id) {
  volania.push_back({suma, paytyp, payport, pay_id});
  std::optional<int> kod;
  if (!odpovede.empty()) {
    // A queued entry may itself be empty, which scripts a dialog without a code between others
    // that have one.
    kod = odpovede.front();
    odpovede.pop_front();
  }
  if (kod && *kod == 0 && !kopia.empty()) {
    std::ofstream out(std::filesystem::path(xb::os::defaultFolder()) / "payprintcust.txt", std::ios::binary);
    out << kopia;
  }
  return kod;
}

bool s_tldok_zaznam::spusti(bool lciznovu, const std::string& druh, bool lokalne) {
  Volanie v{lciznovu, druh, lokalne, {}, {}, 0};
  if (xb::Variable* fa = xb::vars().find("fa"); fa && fa->value.kind() == xb::Kind::Object && fa->value.obj()) {
    auto h = fa->value.obj();
    v.dod_list = h->get("dod_list").str();
    v.formauhrady = h->get("formauhrady").str();
  }
  if (xb::Cursor* skv = xb::session().cursor("skv")) {
    // The count moves the shared cursor, so its row is remembered and restored; 0 marks a cursor
    // at its end, which is left on the first row. Three rows with one deleted give `riadky` 2.
    uint32_t rec = skv->eof() ? 0 : skv->recno();
    for (skv->goTop(); !skv->eof(); skv->skip())
      if (!skv->deleted()) ++v.riadky;
    if (rec) skv->go(rec); else skv->goTop();
  }
  volania.push_back(v);
  return true;
}

std::string s_refund_skript::spusti() {
  ++volania;
  if (odpovede.empty()) return {};
  std::string k = odpovede.front();
  odpovede.pop_front();
  return k;
}

}  // namespace trav
