// The ordered walk of a DBF cursor over one tag of its structural index,
// with the cursor's pending rows merged in: a buffered row is walked (and
// found by SEEK) under the key of its pending image, a pending appended row
// under its own key, and the stored entry of a buffered row is passed over.
// Without pending rows it is the plain walk of the tag.
#pragma once

#include <memory>

#include "xbase/cdx/index.h"
#include "xbase/data/cursor.h"

namespace xb {

std::unique_ptr<OrderWalk> mergedTagWalk(DbfCursor& cursor, cdx::Tag& tag);

}  // namespace xb
