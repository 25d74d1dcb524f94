// xb::ViewCursor: a local view of a database container open in a work area
// (USE database!view, or USE view with its container current). The view's
// rows are fetched by its SELECT through the local SQL engine into a
// temporary table, and the cursor is an ordinary buffered cursor over them
// (optimistic row buffering unless CURSORSETPROP changes it): every change
// stays in the buffer until TABLEUPDATE — or, in row buffering, moving off
// the row — sends it, through the view's key fields, to the base tables
// (nothing is sent when the view's SendUpdates is off). REQUERY() runs the
// SELECT again with the parameters' current values.
//
// A changed row is written back in place; a row appended to the view is
// appended to each base table with updatable columns (those columns' values);
// a row deleted from the view deletes its base rows, found by the key fields.
//
// Promises: a row whose base row another user changed since it was fetched
// is not written (Error 1585, the row stays pending); a row is written to the
// base tables before it leaves the buffer.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/data/cursor.h"
#include "xbase/sql/row_source.h"

namespace xb {

class ViewCursor final : public Cursor {
 public:
  // Opens `view` of the container at `dbcPath` (which must be open in the
  // runtime's databases or openable shared) and fetches its rows. Throws the
  // container's and the query's errors (1562 for a view it lacks).
  static std::unique_ptr<ViewCursor> open(const std::string& dbcPath, std::string_view view, bool noUpdate = false);
  ~ViewCursor() override;

  const std::string& viewName() const { return view_; }
  const std::string& databasePath() const { return dbcPath_; }
  // REQUERY(): fetches the rows again (the pointer goes to the top). Error
  // 1545 while rows are pending.
  void requery();

  const std::vector<FieldDef>& fields() const override { return fields_; }
  uint32_t storedCount() override { return inner_->storedCount(); }
  uint32_t knownCount() override { return inner_->knownCount(); }
  bool loadRecord(uint32_t recno) override;
  Value fieldValue(int index) const override { return inner_->fieldValue(index); }
  bool recordDeleted() const override { return inner_->recordDeleted(); }
  void writeFields(const std::vector<std::pair<int, Value>>& values) override;
  uint32_t appendRecord(const std::vector<std::pair<int, Value>>& values) override;
  void markDeleted(bool deleted) override;
  std::string sourcePath() const override { return inner_->sourcePath(); }
  bool readOnly() const override { return noUpdate_; }
  void flush() override { inner_->flush(); }
  void close() override;
  void beforeClose() override;

  int buffering() const override { return inner_->buffering(); }
  // Views buffer always: mode 1 is refused (Error 11).
  void setBuffering(int mode) override;
  bool hasPending() const override { return inner_->hasPending(); }
  bool tableUpdate(int rows, bool force, std::vector<int64_t>* failed = nullptr) override;
  const Error* lastUpdateError() const override { return lastError_ ? &*lastError_ : nullptr; }
  int tableRevert(bool all) override { return inner_->tableRevert(all); }
  int fieldState(int index) const override { return inner_->fieldState(index); }
  int deletionState() const override { return inner_->deletionState(); }
  int64_t nextModified(int64_t after) override { return inner_->nextModified(after); }
  Value oldValue(int index) override { return inner_->oldValue(index); }
  // CURVAL: the value as fetched (the base rows are read again only when
  // TABLEUPDATE checks them).
  Value currentValue(int index) override { return inner_->oldValue(index); }
  int64_t shownRecno(uint32_t recno) const override { return inner_->shownRecno(recno); }
  uint32_t recnoOfShown(int64_t shown) const override { return inner_->recnoOfShown(shown); }

 private:
  ViewCursor() = default;
  void fetch();
  // Sends one pending row (the cursor's own number) to the base tables and
  // settles it in the buffer; false (lastError_) when it could not.
  bool send(uint32_t recno, bool force);
  bool rowMode() const { return buffering() == 2 || buffering() == 3; }
  std::string dbcPath_, view_;
  bool noUpdate_ = false;
  std::vector<sql::Column> columns_;  // as the query named them
  std::vector<FieldDef> fields_;      // the same, as the work area shows them
  std::unique_ptr<DbfCursor> inner_;
  std::optional<Error> lastError_;
  bool sending_ = false;
};

// REQUERY([alias]): 1 when the rows were fetched again. Error 11 for a work
// area that holds no view.
int requery(std::string_view alias = {});

// The view a USE names: "database!view", or a view of the current database.
// nullopt when the name is no view (then it names a table file).
struct ViewName {
  std::string dbcPath;
  std::string view;
};
std::optional<ViewName> findView(std::string_view useName);

}  // namespace xb
