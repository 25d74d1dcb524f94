/*
 * Keeps three process-wide callbacks, two index openers and one rebuilder, each in a
 * function-local static. A slot is thus constructed on first use, even by a setter called during
 * static initialisation. The getters return references to the slots, so a later set shows through
 * them.
 */
#include "xbase/dbf/index_hook.h"

namespace xb::dbf {

namespace {
StructuralIndexOpener& openerSlot() {
  static StructuralIndexOpener opener;
  return opener;
}
StructuralIndexOpener& recoverySlot() {
  static StructuralIndexOpener opener;
  return opener;
}
StructuralIndexRebuilder& rebuilderSlot() {
  static StructuralIndexRebuilder rebuilder;
  return rebuilder;
}
}  // namespace

void setStructuralIndexOpener(StructuralIndexOpener opener) { openerSlot() = std::move(opener); }
const StructuralIndexOpener& structuralIndexOpener() { return openerSlot(); }
void setRecoveryIndexOpener(StructuralIndexOpener opener) { recoverySlot() = std::move(opener); }
const StructuralIndexOpener& recoveryIndexOpener() { return recoverySlot(); }
void setRecoveryIndexRebuilder(StructuralIndexRebuilder rebuilder) { rebuilderSlot() = std::move(rebuilder); }
const StructuralIndexRebuilder& recoveryIndexRebuilder() { return rebuilderSlot(); }

}  // namespace xb::dbf
