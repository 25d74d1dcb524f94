// The commands of xbtool over files of an installation. Each returns the exit
// status (0 success, 1 damage or failure) and writes its result to `out`, its
// complaints to `err`; none throws.
#pragma once

#include <ostream>
#include <string>

namespace xb::tool {

enum class DumpFormat { Text, Csv, Json };

struct DumpOptions {
  std::string tag;  // empty: table order
  DumpFormat format = DumpFormat::Text;
};

// Header, fields, code page, memo facts and the structural index's tags.
int infoTable(const std::string& path, std::ostream& out, std::ostream& err);
// Every record (deleted ones flagged) in table order or in a tag's order.
int dumpTable(const std::string& path, const DumpOptions& opt, std::ostream& out, std::ostream& err);
// Header against the file's size, every record and memo readable, and the
// index's structure and keys against the records. Reads only.
int checkTable(const std::string& path, std::ostream& out, std::ostream& err);
// Every tag built again from the records (also when the index pages are
// damaged but its tag list can still be read).
int reindexTable(const std::string& path, std::ostream& out, std::ostream& err);
// The variables of a memory file.
int listMem(const std::string& path, std::ostream& out, std::ostream& err);
// Runs a command script; its output goes to `out`.
int runScript(const std::string& path, std::ostream& out, std::ostream& err);

// Runs one statement of the local SQL dialect over the DBF tables of
// `folder`. A SELECT prints its columns and rows in `format`; UPDATE, DELETE
// and INSERT print the number of rows they changed. Returns 1 (and writes the
// engine's message to `err`) for text the dialect refuses or a failed
// statement; nothing is written then. Without the SQL engine in the build it
// returns 1 with a "not available" message.
int runSql(const std::string& statement, const std::string& folder, DumpFormat format, std::ostream& out,
           std::ostream& err);

}  // namespace xb::tool
