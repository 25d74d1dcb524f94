#include "backup/frmapl.h"

namespace trav {

XB_DEFINE_CLASS(frmapl, xb::Object, b) {
  b.prop("Caption", &frmapl::Caption).prop("Enabled", &frmapl::Enabled).prop("TitleBar", &frmapl::TitleBar);
}

void registerFrmapl() { xb::registerClass<frmapl>("frmapl"); }

}  // namespace trav
