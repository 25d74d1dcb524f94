// The developer's adapter library: one JSON descriptor per server table or
// view, written by the generators of sql_engine into a library folder, and
// the generic cursor adapter that opens a descriptor the way a generated
// adapter class is opened. The layout is in FORMAT.md beside this file.
//
// Promises: a descriptor file is written beside its final name and renamed
// over it, so a failed write never replaces a good descriptor; removing a
// library's descriptors removes only files that are descriptors of that
// library; a descriptor that does not read as one is refused with a reason,
// never half applied.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "xbase/odbc/adapter.h"

namespace trav {

// What a generated adapter class holds: its settings, fixed when it was
// generated, and the texts its creation sets.
struct AdapterDescriptor {
  std::string library;    // the library it belongs to, lower case
  std::string name;       // the class: the table or view it reads
  std::string kind;       // "table", "view" (read-only) or "updview" (updatable view)

  std::string alias;
  std::string cursorSchema;
  bool useCursorSchema = true;
  std::string dataSourceType = "ODBC";
  std::string dataSource = "oapp.sqlhndl";  // the connection the creation takes; empty: none set
  std::string keyFieldList;
  std::string tables;
  std::string selectCmd;            // "See Init" where the creation sets it
  std::string updatableFieldList;   // likewise
  std::string updateNameList;       // likewise
  bool sendUpdates = false;
  bool compareMemo = true, mapVarchar = true, mapBinary = true;
  int whereType = 3;
  int conflictCheckType = 0;
  std::string conflictCheckCmd;
  std::string insertCmdRefreshKeyFieldList;
  std::string insertCmdRefreshFieldList;
  std::string timestampFieldList;
  bool refreshTimestamp = false;  // the timestamp list is read back after inserts and updates
  bool fetchAsNeeded = false;
  int fetchSize = -1;

  // The creation's texts (empty for a plain view, whose SelectCmd is fixed).
  std::string initSelectCmd, initUpdateNameList, initUpdatableFieldList;
};

// The placeholder the settings hold where the creation sets the text.
inline constexpr const char* kSeeInit = "See Init";

// A descriptor as the JSON text of its file.
std::string descriptorJson(const AdapterDescriptor& d);
// The descriptor of a file's JSON text; nullopt with the reason in `why`
// when the text is not a descriptor.
std::optional<AdapterDescriptor> parseDescriptor(const std::string& json, std::string& why);

// One library: a folder whose descriptor files ("<class>.json") name it.
class DescriptorLibrary {
 public:
  // `folder` as the file layer resolves it; the library is named by the
  // folder's last component in lower case.
  explicit DescriptorLibrary(const std::string& folder);

  const std::string& folder() const { return folder_; }
  const std::string& name() const { return name_; }
  bool exists() const;

  // Writes one descriptor (its library set to this one); the folder is made
  // when missing. False with the reason in `why`; a good file stays.
  bool write(AdapterDescriptor d, std::string& why) const;
  // Deletes this library's descriptor files and nothing else; the number deleted.
  int removeDescriptors() const;
  // This library's descriptors, ordered by class name; files that are not
  // its descriptors are passed over.
  std::vector<AdapterDescriptor> descriptors() const;

 private:
  std::vector<std::string> descriptorFiles() const;
  std::string folder_, name_;
};

// The generic adapter: a descriptor's settings on the runtime's cursor
// adapter. Init() is the generated class's creation: it takes the
// connection (`sqlhndl` of `oapp`, or with FetchAsNeeded a connection of its
// own opened like it) and sets the creation's texts. Closing the cursor
// closes an own connection and leaves SelectCmd "close ".
class DescriptorAdapter : public xb::odbc::CursorAdapter {
 public:
  explicit DescriptorAdapter(AdapterDescriptor d);
  // An own connection still open is closed.
  ~DescriptorAdapter() override;

  // The creation. False (with `popis_chyby`) when `oapp` holds no open
  // connection or the own one cannot be opened; nothing is kept then.
  bool Init();
  // Runs the creation when it has not run, then fills the cursor under
  // Alias in the current session. False when either fails (AERROR tells).
  bool AutoOpen();
  void afterCursorClose(const std::string& calias, bool lresult) override;

  // Whether the timestamp list is read back after inserts and updates;
  // switching it off leaves only the identity read back after inserts.
  void setRefreshTimestamp(bool on);

  const AdapterDescriptor& descriptor() const { return d_; }
  int ownConnection() const { return own_; }
  bool initialized() const { return initialized_; }
  std::string popis_chyby;

 private:
  void applyRefresh();
  AdapterDescriptor d_;
  bool initialized_ = false;
  int own_ = 0;
};

}  // namespace trav
