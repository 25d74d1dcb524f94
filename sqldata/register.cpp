/*
 * Registers two classes under their names, then the schema, and hands the table opener a newly
 * built shared backend on each call.
 */
#include "sqldata/register.h"

#include <memory>

#include "frame/opendbf.h"
#include "sqldata/backend.h"
#include "sqldata/sql_engine.h"
#include "sqldata/sql_prikaz_proc.h"
#include "sqldata/sqlweb.h"
#include "xbase/vars/object.h"

namespace trav {

void registerSqlData() {
  xb::registerClass<sql_engine>("sql_engine");
  xb::registerClass<sqlweb>("sqlweb");
  registerSchema();
  setSqlBackend(std::make_shared<SqlDataBackend>());
}

}  // namespace trav
