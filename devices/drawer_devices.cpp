/*
 * Reads a fiscal device's drawer registers through two links kept for the whole process, one per
 * device family. On the efox side the link returns a struct, which is copied into a cursor of the
 * caller's data session; on the dozez side it gets the device object itself to fill. While a link
 * is empty, its read returns false.
 */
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
  // A table left by an earlier read goes first, which frees the alias and keeps the result to one
  // row.
  if (s->used("efox_rozpis")) s->closeAlias("efox_rozpis");
  using xb::dbf::field;
  auto& c = s->createCursor("efox_rozpis", {field("d_karta", 'N', 12, 2), field("d_sek", 'N', 12, 2),
                                            field("d_hot", 'N', 12, 2), field("vklad", 'N', 12, 2),
                                            field("vyber", 'N', 12, 2), field("d_fakt", 'N', 12, 2),
                                            field("zasuvka", 'N', 12, 2), field("d_refund", 'N', 12, 2)});
  auto n = [](double v) { return xb::Value::number(v); };
  // The numbers are field positions in the createCursor list above, so both lists must change
  // together: 6 is zasuvka, 7 is d_refund.
  c.append({{0, n(r->d_karta)}, {1, n(r->d_sek)}, {2, n(r->d_hot)}, {3, n(r->vklad)}, {4, n(r->vyber)},
            {5, n(r->d_fakt)}, {6, n(r->zasuvka)}, {7, n(r->d_refund)}});
  c.goTop();
  return true;
}

bool dozez::x_datastate() { return dozezLink() ? dozezLink()(*this) : false; }

std::shared_ptr<xb::Object> makeDrawerDevice(const std::string& name) {
  for (const char* n : {"efox", "efox_tcp", "ft4000", "llarik", "eefox", "fiskalpro"})
    if (name == n) return makeDeviceObject({}, name);
  return nullptr;
}

}  // namespace trav
