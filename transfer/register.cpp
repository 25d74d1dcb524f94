#include "transfer/register.h"

namespace trav {

void registerTransfer() {}

}  // namespace trav
