// The class `overzie`: lists the suite's module files of an installation
// with the version and size of each installed file (cursor APPL, left open
// and selected), and beside them the version, date and size the maker
// publishes in its version list "text.txt" on the download account
// (cursor _wwwverzie). It downloads and installs no module.
//
// The download account is given by three installation settings, none with a
// value built in: `e_verserver` (server, "host" or "host:port"),
// `e_veruser` and `e_verheslo`. The password is handed to the FTP client
// only; nothing here writes it to a message or a log.
//
// The file names of the reports files and of the fixed rows are those of the
// installation's packaging (kReportFiles and kFixedRows in overzie.cpp).
#pragma once

#include <string>

#include "xbase/vars/object.h"

namespace trav {

class overzie : public xb::Object {
 public:
  std::string cadresar = "e:\\qvaro";
  bool lftp = true;

  // Builds APPL, fills the installed versions and, with lftp, the maker's
  // list; APPL stays open and selected.
  void zistiverzie();
  // iverzia and isize of the current APPL row from the installed file (the
  // row's `subor` when `source` is "APPL", else `file`).
  void zistiverziu(const std::string& file, const std::string& source);
  // Fetches "text.txt" and reads it into _wwwverzie; false (the cursor then
  // absent) when anything on the way fails.
  bool ftpverzie();

  XB_OBJECT_CLASS();

 private:
  void build();
};

// Reads the lines of a version list into the open cursor `_wwwverzie`
// (created here), with the file-name rules of the list. Exposed for tests.
void readVersionList(const std::string& path);

void registerOverzie();

}  // namespace trav
