#include "frame/register.h"

#include "frame/dataexcel.h"
#include "frame/definitions.h"
#include "frame/firma.h"
#include "frame/frm_uzav.h"
#include "frame/getsystem.h"
#include "frame/instalaciafirmy.h"
#include "frame/login.h"
#include "frame/routines.h"
#include "frame/shutdown.h"

namespace trav {

void registerFrame() {
  registerInstalaciaFirmy();
  registerInstallationStandIns();
  registerDataExcel();
  registerDefinitionRoutines();
  registerFirmRoutines();
  registerLoginRoutines();
  registerShutdownRoutines();
  registerProfileRoutines();
  registerRateImportStandIn();
  registerFrmUzav();
}

}  // namespace trav
