// The seam between a table and the indexes kept on it. The table (xbase/dbf)
// calls an IndexHook around every write; the index module (xbase/cdx) provides
// the hooks, so tables know nothing of index formats.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/value/value.h"

namespace xb::dbf {

class Table;

// Read access to one record as the table holds it (the old image or the new one).
class RecordView {
 public:
  virtual ~RecordView() = default;
  virtual uint32_t recno() const = 0;
  virtual bool deleted() const = 0;
  virtual int fieldCount() const = 0;
  // Index of a field by name, case-insensitive; -1 when there is none.
  virtual int fieldIndex(std::string_view name) const = 0;
  virtual Value field(int index) const = 0;
  // The stored bytes of a field (code-page bytes for text), for key building.
  // Equal bytes of a field that is not nullable, V, Q or memo hold one value:
  // an index compares them to know a key stays without computing it.
  virtual std::string_view rawField(int index) const = 0;
  // The bytes of the value alone: for V and Q fields the first `length` stored
  // bytes, without the padding and the length byte a shorter value leaves.
  virtual std::string_view valueBytes(int index) const { return rawField(index); }
  virtual int codepage() const = 0;
};

// Indexes kept current on every write of the table.
class IndexHook {
 public:
  virtual ~IndexHook() = default;
  // Before anything is written. `old` is null for an append. Throws xb::Error
  // 1884 when a unique or candidate key would be violated; nothing is written then.
  virtual void check(const RecordView* old, const RecordView& now) = 0;
  // After the record is on disk: moves, adds or removes its keys.
  virtual void written(const RecordView* old, const RecordView& now) = 0;
  // A record that goes from the end of the file (an append undone): its keys go.
  virtual void removed(const RecordView& old) = 0;
  // After PACK or ZAP: every key is built again from the table.
  virtual void rebuild(Table& table) = 0;
  // Writes cached pages back (before a lock is released, at commit and close).
  virtual void flush() = 0;
  // The table took a record or file lock: what the index holds of other
  // writers' changes is looked at again before it is next read.
  virtual void locked() {}
  // The fields whose stored bytes, with the record number and the deleted
  // mark, make every key of these indexes (their FOR conditions too), or
  // null when a key may read more or it is not known. An update that leaves
  // those bytes, their null and length marks and the deleted mark as they
  // were moves no key: the table then calls neither check() nor written(),
  // and the write touches nothing of the index. Memo fields among them
  // always count as changed (a key reads the contents, not the pointer).
  virtual const std::vector<int>* keyFields() const { return nullptr; }
};

// Opens the structural index of a table whose header says it has one. The index
// module registers the opener; without one such a table opens without indexes
// only for reading, and a write fails rather than leaving a stale index.
using StructuralIndexOpener = std::function<std::unique_ptr<IndexHook>(Table& table, const std::string& cdxPath)>;
void setStructuralIndexOpener(StructuralIndexOpener opener);
const StructuralIndexOpener& structuralIndexOpener();
// The opener that settling a dead writer's journal uses, so that the index is
// put right even when the caller opens tables without indexes (a checker).
// The index module registers it when linked in.
void setRecoveryIndexOpener(StructuralIndexOpener opener);
const StructuralIndexOpener& recoveryIndexOpener();
// What settling a journal uses when the index is too damaged to be rebuilt in
// place (a writer killed inside its flush): the whole file is made again
// beside the old one from the tag definitions it still holds and renamed
// over it. The table is open exclusively; throws when that cannot be done,
// leaving the old file as it was.
using StructuralIndexRebuilder = std::function<void(Table& table, const std::string& cdxPath)>;
void setRecoveryIndexRebuilder(StructuralIndexRebuilder rebuilder);
const StructuralIndexRebuilder& recoveryIndexRebuilder();

}  // namespace xb::dbf
