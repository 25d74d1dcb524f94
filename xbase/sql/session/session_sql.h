// Local SQL over the work areas of the current data session: names in a
// statement are the aliases of open cursors (then tables in the engine's
// folder), and INTO CURSOR opens the result in a work area of the session,
// read-only unless READWRITE, as the engine gives it.
#pragma once

#include <memory>
#include <string_view>

#include "xbase/data/cursor.h"
#include "xbase/sql/engine.h"

namespace xb::sql {

// Points `engine`'s resolver and INTO CURSOR at the current data session
// (whichever session is current when a statement runs).
void bindSession(Engine& engine);

// The current runtime's engine, bound to the data sessions.
Engine& sessionEngine();

// A query result held as a cursor: its rows in memory, writable only when
// made READWRITE (writes then change the rows, never a table).
class ResultCursor final : public Cursor {
 public:
  ResultCursor(const Result& result, bool readwrite);

  const std::vector<FieldDef>& fields() const override { return fields_; }
  uint32_t storedCount() override { return uint32_t(rows_.size()); }
  bool loadRecord(uint32_t recno) override;
  Value fieldValue(int index) const override;
  bool recordDeleted() const override { return cur_ && deleted_[cur_ - 1]; }
  // Error 111 when read-only.
  void writeFields(const std::vector<std::pair<int, Value>>& values) override;
  uint32_t appendRecord(const std::vector<std::pair<int, Value>>& values) override;
  void markDeleted(bool deleted) override;
  std::string sourcePath() const override { return {}; }
  bool readOnly() const override { return !readwrite_; }

 private:
  Value blank(int index) const;
  Value fit(int index, const Value& v) const;
  std::vector<FieldDef> fields_;
  std::vector<std::vector<Value>> rows_;
  std::vector<bool> deleted_;
  uint32_t cur_ = 0;
  bool readwrite_;
};

}  // namespace xb::sql
