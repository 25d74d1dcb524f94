// Registers the service module's classes that the programs create by name:
// "wwwzak" and "sqlextservis".
#pragma once

#include "service/sqlextservis.h"
#include "service/wwwzak.h"

namespace trav {

inline void registerService() {
  registerWwwzak();
  registerSqlextservis();
}

}  // namespace trav
