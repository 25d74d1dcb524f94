// Registration of the SQL data layer: the classes code creates by name
// ("sql_engine", "sqlweb") and the layer behind the frame's table opener.
#pragma once

namespace trav {

// Registers the classes (process-wide) and sets the table opener's SQL layer
// of the current runtime; safe to call more than once. Programs call it at
// start, tests in their fixture after creating their runtime.
void registerSqlData();

}  // namespace trav
