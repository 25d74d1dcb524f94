// The creation routine of a firm database: a declarative definition file
// (layout in FORMAT.md) naming one database container, its tables with their
// columns, index tags and column properties, and its local views. Nothing in
// it is program code: the interpreter here reads it and makes the objects it
// names through the container and table modules.
//
// The routine is run with no entry (make the container in the working folder
// with every table, tag, property and view) or with one entry acting on the
// current database: "viewsall", "MakeTable_" + alias, "MakeIndex_" + alias,
// "MakeDbprop_" + alias.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "xbase/dbc/database.h"

namespace trav {

struct DefinitionField {
  std::string name;
  char type = 'C';
  int width = 0;
  int decimals = 0;
};

struct DefinitionIndex {
  std::string tag;
  std::string kind;  // "regular", "unique" or "candidate"
  std::string expr;
};

struct DefinitionTable {
  std::string alias;
  std::vector<DefinitionField> fields;
  std::vector<std::vector<std::string>> rows;  // shipped rows, values in field order
  std::vector<DefinitionIndex> indexes;
  std::vector<std::pair<std::string, std::string>> captions;  // column, caption
  std::string comment;
};

struct DefinitionView {
  std::string name;
  std::string sql;
};

struct DatabaseDefinition {
  std::string database;  // container name, a plain file name without extension
  std::vector<DefinitionTable> tables;
  std::vector<DefinitionView> views;
  const DefinitionTable* table(const std::string& alias) const;
};

// Parses a definition text. nullopt with the line and reason in `error` for
// a line that does not parse, a name that is not a plain file name, or a text
// without its database line.
std::optional<DatabaseDefinition> parseDefinition(const std::string& text, std::string* error = nullptr);

// The file name a database's routine is written under in a folder: the first
// four letters of the database name followed by "dbc", extension ".def"; its
// companion beside it with ".krt".
std::string definitionFileName(const std::string& database);
std::string companionFileName(const std::string& database);

// Runs the routine of `file` (its companion, when present beside it, is read
// after it as a continuation of the same definition) with `entry` ("" for the
// whole database). The whole database goes into the runtime's default folder
// and stays open as the current database; an entry acts on the current
// database (the table files of "MakeTable_" go into the default folder).
// True when everything the entry names was made; false, with the reason in
// `error`, when the file cannot be read or parsed, the entry is unknown or
// names a table the definition lacks, or a step failed (what was made before
// the failing step stays).
bool runDefinition(const std::string& file, const std::string& entry, std::string* error = nullptr);

// ALTER TABLE on the closed table `path`: through its container when it
// belongs to one (so the container's columns follow), else on the DBF alone.
// The tags of its structural index are made again over the new columns, as
// their key lengths may change. Throws xb::Error; a failed change leaves the
// table and its index file as they were.
void alterKeepingTags(const std::string& path, const std::vector<xb::dbc::AlterSpec>& ops);

// A plain file name: not empty, no separator or drive colon, not "." or "..",
// and no ".." inside.
bool plainFileName(const std::string& name);

}  // namespace trav
