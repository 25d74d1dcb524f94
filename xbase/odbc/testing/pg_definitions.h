// The functions and catalogue views the stand-in's PostgreSQL server holds
// (pg_definitions.cpp).
#pragma once

namespace xb::odbc::testing {

// One script of statements, run once on a fresh server.
const char* pgDefinitions();

}  // namespace xb::odbc::testing
