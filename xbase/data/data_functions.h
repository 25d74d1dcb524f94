// The data functions of expressions beyond the record pointer's own (those
// are in DataScope): seeks and the orders' tags, locks, buffering and
// transactions, AFIELDS. DataScope hands them every expr::DataFunction from
// Seek on; each calls the cursor layer's existing operation.
//
// A work area argument is an alias or an area number; a missing alias raises
// Error 13, an empty area where a table is needed Error 52. Arguments of the
// wrong type raise Error 11.
#pragma once

#include "xbase/expr/scope.h"
#include "xbase/value/value.h"

namespace xb {

class Cursor;

// `focus`: the cursor that unqualified names mean (null: the selected area).
Value callDataLayerFunction(expr::DataFunction fn, expr::Args args, Cursor* focus, expr::Scope& scope);

}  // namespace xb
