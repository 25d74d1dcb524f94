#include "stock/skladengine.h"
namespace trav { xb::Value skladengine::zapisskv(Args&) { return xb::Value::logical(false); } }
