#include "sales/predaj_dialogy.h"

#include <filesystem>
#include <fstream>

#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/vars/object.h"
#include "xbase/vars/vars.h"

namespace trav {

std::optional<int> e_payterm_skript::spusti(double suma, const std::string& paytyp, const std::string& payport,
                                            const std::string& pay_id) {
  volania.push_back({suma, paytyp, payport, pay_id});
  std::optional<int> kod;
  if (!odpovede.empty()) {
    kod = odpovede.front();
    odpovede.pop_front();
  }
  if (kod && *kod == 0 && !kopia.empty()) {
    std::ofstream out(std::filesystem::path(xb::os::defaultFolder()) / "payprintcust.txt", std::ios::binary);
    out << kopia;
  }
  return kod;
}

void s_tldok_zaznam::spusti(bool lciznovu, const std::string& druh, bool lokalne) {
  Volanie v{lciznovu, druh, lokalne, {}, {}, 0};
  if (xb::Variable* fa = xb::vars().find("fa"); fa && fa->value.kind() == xb::Kind::Object && fa->value.obj()) {
    auto h = fa->value.obj();
    v.dod_list = h->get("dod_list").str();
    v.formauhrady = h->get("formauhrady").str();
  }
  if (xb::Cursor* skv = xb::session().cursor("skv")) {
    uint32_t rec = skv->eof() ? 0 : skv->recno();
    for (skv->goTop(); !skv->eof(); skv->skip())
      if (!skv->deleted()) ++v.riadky;
    if (rec) skv->go(rec); else skv->goTop();
  }
  volania.push_back(v);
}

std::string s_refund_skript::spusti() {
  ++volania;
  if (odpovede.empty()) return {};
  std::string k = odpovede.front();
  odpovede.pop_front();
  return k;
}

}  // namespace trav
