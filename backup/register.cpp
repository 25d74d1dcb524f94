/*
 * Passes control to six registration functions, one after another with `registerPdata` last,
 * keeping no state of its own.
 */
#include "backup/register.h"

#include "backup/driven.h"
#include "backup/frmapl.h"
#include "backup/index.h"
#include "backup/overzie.h"
#include "backup/pdata.h"
#include "backup/zalohy.h"

namespace trav {

void registerBackupModule() {
  registerBackup();
  registerIndex();
  registerOverzie();
  registerFrmapl();
  registerDriven();
  registerPdata();
}

}  // namespace trav
