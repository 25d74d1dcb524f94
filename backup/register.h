// The one registration call of the backup and maintenance module: the backup
// object "zalohy", the index maintenance "index", the version check
// "overzie" and its form "frmapl", each creatable by name. A program links
// them in with this single call (a static library drops what nothing
// references). Calling it again registers the same again.
#pragma once

namespace trav {

void registerBackupModule();

}  // namespace trav
