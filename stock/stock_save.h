// The save side of the stock engine: the line cursor `skv`, the document key
// rule, the return to a stored row, and the record of failed appends that a
// running save reads. The engine's own methods (create_skv, zaradenie, the
// record object, reservations, FIFO steps) are members of skladengine; what
// other code needs without an engine lies here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "xbase/data/cursor.h"

namespace trav::stock {

// Creates the line cursor `skv` (179 columns, nine tags, none active) and
// `skv_tat` empty in the current data session, unbuffered, with the widths
// of the open firm and the places of the currency settings; an open `skv`
// or `skv_tat` is closed first. The selection is kept. A failure shows its
// message and leaves neither table half made.
void create_skv();

// The document key of `number`: the trimmed number, "_" and the tail of
// `unique` (a fresh SYS(2015) name, "_" + 9 characters) from position
// len - 2 (at least 1), cut to 14 characters. Pure: the caller supplies the
// unique name, so the rule is the same for every table.
std::string documentKey(const std::string& number, const std::string& unique);

// Builds a key for `number` that `taken` does not report as in use: tries a
// fresh unique name up to `tries` times. A number of 13 characters or more
// keeps no part of the unique name, so the first hit there is final. Empty
// when every try was taken (the caller refuses the save).
std::string freeDocumentKey(const std::string& number, const std::function<bool(const std::string&)>& taken,
                            int tries = 20);

// For tests: called by a save of a new document after its key was looked up
// and before its header is written (while the key's lock is held).
void setKeyProbe(std::function<void()> probe);

// Positions the selected cursor on the stored row `ref`: the DBF record
// number, or on a SQL Server firm the row whose `id_riadok` is `ref`
// (through a tag on `id_riadok`, built on the cursor when missing; the
// cursor's order is kept). True when that row is now current and is not
// deleted; false, with the pointer where it was, when there is none. The
// selection and the data are not changed.
bool gorecno(double ref);

// Appends through objinsert that failed since the counter was last reset.
// A save resets it before it posts and refuses to commit when it grew.
int objinsertFailures();
void resetObjinsertFailures();

// The card columns a save writes as the difference to the stored value
// (`stav`, every `stav<code>`, `objednane`, `rez_obj`).
bool isDeltaStockColumn(const std::string& name);

// Writes the pending rows of the card cursor `druh_skl` (DBF, table
// buffered): each changed row is locked, its stock columns are set to the
// stored value plus this save's change, and then the rows are written. So a
// stock change another user stored since the card was read is kept. False
// when a lock is refused or the write fails; the rows stay pending then.
// A card change that an earlier write after a commit left waiting in the
// firm's table `druh_skl_odloz` (see writeCardsAfterCommit) is added to the
// row of that card and removed from there in the same transaction.
bool writeCardsByDifference(xb::Cursor& cards);

// The same outside the save's transaction, after its commit. A card row that
// cannot be written is logged in the message log with its card number, its
// change stored in the firm's table `druh_skl_odloz` (made on first use)
// for the next write of that card by any program, and the cursor's pending
// rows reverted so the next save starts clean. False when some card change
// was left waiting.
bool writeCardsAfterCommit(xb::Cursor& cards);

// Makes `gorecno` and `create_skv` callable by name (DO gorecno WITH ...).
void registerStockRoutines();

}  // namespace trav::stock
