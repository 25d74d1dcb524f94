/*
 * Holds the installed chooser in one static slot and runs it, turning an absent or throwing one
 * into false.
 */
#include "stock/karhl.h"

#include <utility>

namespace trav {
namespace {
KarhlChooser& chooser() {
  static KarhlChooser c;
  return c;
}
}  // namespace

KarhlChooser setKarhlChooser(KarhlChooser c) { return std::exchange(chooser(), std::move(c)); }

bool s_karhl(const std::string& mode, const std::string& start, const std::string& kind) {
  // Calling a copy lets a running chooser replace itself.
  const KarhlChooser c = chooser();
  if (!c) return false;
  try {
    return c(mode, start, kind);
  } catch (...) {
    return false;
  }
}

}  // namespace trav
