// The crash journal of a transaction, as the table module reads it: before a
// table is opened, a complete journal beside it whose transaction never
// reached its commit point puts the table's files back as they were; a
// journal whose commit marker says "committed" is only removed. A journal
// that a live transaction holds locked (its writer's open file description
// keeps a write lock over it) is left alone. The layout is described in
// xbase/data/FORMAT.md, beside the writer.
#pragma once

#include <string>

namespace xb::dbf {

// The journal of a table file: the table's path with ".xbj" added.
std::string journalPath(const std::string& tablePath);

// Recovers `tablePath` from its journal, when one is there and nobody holds
// it. True when a journal was dealt with (rolled back or found committed and
// removed). Throws xb::Error 1705 when the files cannot be written back; the
// journal then stays for the next open.
bool recoverJournal(const std::string& tablePath);

}  // namespace xb::dbf
