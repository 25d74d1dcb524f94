#include "devices/drawer_devices.h"

#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/value/value.h"

namespace trav {

namespace {
EfoxLink& efoxLink() {
  static EfoxLink l;
  return l;
}
DozezLink& dozezLink() {
  static DozezLink l;
  return l;
}
}  // namespace

void setEfoxLink(EfoxLink link) { efoxLink() = std::move(link); }
void setDozezLink(DozezLink link) { dozezLink() = std::move(link); }

bool efox::stav_zasuvky(int session) {
  if (!efoxLink()) return false;
  std::optional<EfoxRegisters> r = efoxLink()(className());
  if (!r) return false;
  xb::DataSession* s = xb::dataSessions().find(session);
  if (!s) return false;
  xb::SessionGuard in(session);
  xb::SelectGuard keep;
  if (s->used("efox_rozpis")) s->closeAlias("efox_rozpis");
  using xb::dbf::field;
  auto& c = s->createCursor("efox_rozpis", {field("d_karta", 'N', 12, 2), field("d_sek", 'N', 12, 2),
                                            field("d_hot", 'N', 12, 2), field("vklad", 'N', 12, 2),
                                            field("vyber", 'N', 12, 2), field("d_fakt", 'N', 12, 2),
                                            field("zasuvka", 'N', 12, 2), field("d_refund", 'N', 12, 2)});
  auto n = [](double v) { return xb::Value::number(v); };
  c.append({{0, n(r->d_karta)}, {1, n(r->d_sek)}, {2, n(r->d_hot)}, {3, n(r->vklad)}, {4, n(r->vyber)},
            {5, n(r->d_fakt)}, {6, n(r->zasuvka)}, {7, n(r->d_refund)}});
  c.goTop();
  return true;
}

bool dozez::x_datastate() { return dozezLink() ? dozezLink()(*this) : false; }

std::shared_ptr<xb::Object> makeDrawerDevice(const std::string& name) {
  if (name == "efox") return std::make_shared<efox>();
  if (name == "efox_tcp") return std::make_shared<efox_tcp>();
  if (name == "ft4000") return std::make_shared<ft4000>();
  if (name == "llarik") return std::make_shared<llarik>();
  if (name == "eefox") return std::make_shared<eefox>();
  if (name == "fiskalpro") return std::make_shared<fiskalpro>();
  return nullptr;
}

XB_DEFINE_CLASS(efox, xb::Object, c) {
  c.method("stav_zasuvky", [](efox& o, std::vector<xb::Value>& a) {
    int s = a.empty() ? xb::session().id() : int(a[0].toDouble());
    return xb::Value::logical(o.stav_zasuvky(s));
  });
}
XB_DEFINE_CLASS(efox_tcp, efox, c) {}
XB_DEFINE_CLASS(ft4000, efox, c) {}
XB_DEFINE_CLASS(dozez, xb::Object, c) {
  c.prop("x_karta", &dozez::x_karta)
      .prop("x_sek", &dozez::x_sek)
      .prop("x_hot", &dozez::x_hot)
      .prop("x_centvyr", &dozez::x_centvyr)
      .prop("x_vklad", &dozez::x_vklad)
      .prop("x_vyber", &dozez::x_vyber)
      .prop("x_faktury", &dozez::x_faktury)
      .prop("x_trzba", &dozez::x_trzba)
      .prop("x_refund", &dozez::x_refund)
      .prop("x_zasuvka_ps", &dozez::x_zasuvka_ps)
      .prop("x_zasuvka_ks", &dozez::x_zasuvka_ks)
      .prop("llenzasuvka", &dozez::llenzasuvka)
      .prop("lnoterm", &dozez::lnoterm)
      .method("x_datastate", &dozez::x_datastate);
}
XB_DEFINE_CLASS(llarik, dozez, c) {}
XB_DEFINE_CLASS(eefox, dozez, c) {}
XB_DEFINE_CLASS(fiskalpro, dozez, c) {}

}  // namespace trav
