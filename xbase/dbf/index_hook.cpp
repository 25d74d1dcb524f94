#include "xbase/dbf/index_hook.h"

namespace xb::dbf {

namespace {
StructuralIndexOpener& openerSlot() {
  static StructuralIndexOpener opener;
  return opener;
}
}  // namespace

void setStructuralIndexOpener(StructuralIndexOpener opener) { openerSlot() = std::move(opener); }
const StructuralIndexOpener& structuralIndexOpener() { return openerSlot(); }

}  // namespace xb::dbf
