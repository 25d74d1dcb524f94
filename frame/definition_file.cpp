/*
 * Turns a line-based definition text into plain structures, then builds the container, tables,
 * rows, tags, properties and views they describe. `runDefinition` drives this: it joins the file
 * with its companion, has `parseDefinition` check the whole text, and only then calls the `make`
 * helpers, so a syntax error leaves nothing half made. For a whole database each table is finished
 * before the next is begun, and views come last. The helpers report failure by throwing, and
 * `runDefinition` turns an `xb::Error` into false and a reason. `alterKeepingTags` stands apart
 * and uses no definition.
 */
#include "frame/definition_file.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include <filesystem>

#include "xbase/cdx/cdx_file.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/dbc/database.h"
#include "xbase/os/files.h"
#include "xbase/value/error.h"

namespace trav {

namespace {

std::string lower(std::string s) {
  for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  // "\r" counts as blank because `readText` reads in binary, so lines of a CR LF file still end in
  // it after `getline`.
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Splits off the first blank-separated word of `rest`.
std::string word(std::string& rest) {
  rest = trim(rest);
  // With nothing left this yields an empty word rather than an error; the parser relies on it to
  // see that a width or a name was not given.
  size_t sp = rest.find_first_of(" \t");
  std::string w = rest.substr(0, sp);
  rest = sp == std::string::npos ? std::string() : trim(rest.substr(sp));
  return w;
}

// A name of the language: a letter or "_", then letters, digits, "_".
bool identifier(const std::string& s) {
  if (s.empty() || s.size() > 128) return false;
  if (!(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

bool number(const std::string& s, int& out) {
  // Four digits at most, so `stoi` cannot overflow. A sign is no digit, which leaves 0 to 9999;
  // `out` is untouched when the answer is false.
  if (s.empty() || s.size() > 4) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  out = std::stoi(s);
  return true;
}

// Width of the types whose width the type fixes.
int fixedWidth(char t) {
  switch (t) {
    case 'D': case 'T': case 'Y': case 'B': return 8;
    case 'L': return 1;
    case 'M': case 'G': case 'I': case 'W': return 4;
    // 0 means the definition line must give the width itself; the parser refuses a field whose
    // width is still 0.
    default: return 0;
  }
}

std::optional<std::string> readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  // Only a read error of the file counts. An empty file sets the fail bit of `ss`, not of `in`,
  // and so gives an empty text instead of nullopt.
  if (in.bad()) return std::nullopt;
  return ss.str();
}

// Returns false so that callers can store the reason and leave in one statement; a null `error`
// just drops the reason.
bool fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

void makeTable(xb::dbc::Database& db, const DefinitionTable& t) {
  xb::dbc::TableSpec spec;
  spec.name = t.alias;
  for (const auto& f : t.fields) {
    xb::dbc::FieldSpec fs;
    fs.name = f.name;
    fs.type = f.type;
    fs.width = f.width;
    fs.decimals = f.decimals;
    spec.fields.push_back(fs);
  }
  db.createTable(spec);
}

void insertRows(xb::dbc::Database& db, const DefinitionTable& t) {
  if (t.rows.empty()) return;
  auto& s = xb::session();
  xb::SelectGuard keep;
  xb::UseOptions o;
  o.table = db.tablePath(t.alias);
  o.alias = "_xbdefrow";
  o.newArea = true;
  o.exclusive = true;
  auto& c = s.use(o);
  // The alias is fixed and used again for the next table, so it has to be closed on the failing
  // path too before the error goes on.
  try {
    for (const auto& r : t.rows) {
      std::vector<std::pair<int, xb::Value>> vals;
      // The index is the field's position, so values line up with the fields in order. A row of
      // two values in a table of five fields passes nothing for the last three.
      for (size_t i = 0; i < r.size() && i < t.fields.size(); ++i) {
        const auto& f = t.fields[i];
        xb::Value v;
        // Text that is no number becomes 0 through `atof`; for a logical field only ".t." and "t",
        // in either case, are true. A skipped type still uses up its value, so the ones after it
        // stay aligned.
        if (f.type == 'N' || f.type == 'F' || f.type == 'I' || f.type == 'Y') v = xb::Value::number(std::atof(r[i].c_str()));
        else if (f.type == 'L') v = xb::Value::logical(lower(r[i]) == ".t." || lower(r[i]) == "t");
        else if (f.type == 'C' || f.type == 'M' || f.type == 'V') v = xb::Value::character(r[i]);
        else continue;
        vals.emplace_back(int(i), v);
      }
      c.append(vals);
    }
    c.flush();
  } catch (...) {
    s.closeAlias("_xbdefrow");
    throw;
  }
  s.closeAlias("_xbdefrow");
}

void makeIndexes(xb::dbc::Database& db, const DefinitionTable& t) {
  if (t.indexes.empty()) return;
  std::string path = db.tablePath(t.alias);
  auto& s = xb::session();
  xb::SelectGuard keep;
  xb::UseOptions o;
  o.table = path;
  o.alias = "_xbdefidx";
  o.newArea = true;
  o.exclusive = true;
  auto& c = s.use(o);
  try {
    // A "regular" tag is the one with both flags false. In a whole-database run the shipped rows
    // are already in the table, so a tag is built over them.
    for (const auto& i : t.indexes)
      xb::indexOn(c, i.expr, i.tag, {}, i.kind == "unique", i.kind == "candidate");
  } catch (...) {
    s.closeAlias("_xbdefidx");
    throw;
  }
  s.closeAlias("_xbdefidx");
}

void makeProperties(xb::dbc::Database& db, const DefinitionTable& t) {
  // Column properties are keyed by table and column joined with a dot, as in "cards.name".
  for (const auto& [column, caption] : t.captions)
    db.setProp(t.alias + "." + column, "FIELD", "Caption", xb::Value::character(caption));
  if (!t.comment.empty()) db.setProp(t.alias, "TABLE", "Comment", xb::Value::character(t.comment));
}

void makeViews(xb::dbc::Database& db, const DatabaseDefinition& d) {
  for (const auto& v : d.views) {
    xb::dbc::ViewSpec spec;
    spec.name = v.name;
    spec.sql = v.sql;
    db.createView(spec);
  }
}

}  // namespace

bool plainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find_first_of("/\\:") != std::string::npos) return false;
  if (name.find("..") != std::string::npos) return false;
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

const DefinitionTable* DatabaseDefinition::table(const std::string& alias) const {
  // Case and outer blanks are ignored. The pointer leads into `tables` and is good only while that
  // vector is not changed.
  for (const auto& t : tables)
    if (lower(t.alias) == lower(trim(alias))) return &t;
  return nullptr;
}

std::optional<DatabaseDefinition> parseDefinition(const std::string& text, std::string* error) {
  DatabaseDefinition d;
  DefinitionTable* cur = nullptr;
  std::istringstream in(text);
  std::string line;
  int n = 0;
  // Captures `n` by reference, so the message carries the line being read at the moment of the
  // call.
  auto bad = [&](const std::string& why) -> std::optional<DatabaseDefinition> {
    if (error) *error = "line " + std::to_string(n) + ": " + why;
    return std::nullopt;
  };
  while (std::getline(in, line)) {
    ++n;
    std::string rest = trim(line);
    // "#" starts a comment only as the first non-blank character; later in a line it is data.
    if (rest.empty() || rest[0] == '#') continue;
    std::string kw = lower(word(rest));
    if (kw == "database") {
      std::string name = word(rest);
      if (!d.database.empty()) return bad("a second database line");
      // Leftover words are an error, so a name containing a blank is refused instead of being cut
      // short.
      if (!rest.empty() || !plainFileName(name) || !identifier(name)) return bad("bad database name");
      d.database = name;
    } else if (kw == "table") {
      std::string alias = word(rest);
      if (!rest.empty() || !identifier(alias)) return bad("bad table name");
      if (d.table(alias)) return bad("table " + alias + " given twice");
      d.tables.push_back({});
      // `push_back` may move the tables, so the pointer is taken anew after each one.
      cur = &d.tables.back();
      cur->alias = lower(alias);
    } else if (kw == "field" || kw == "index" || kw == "caption" || kw == "comment" || kw == "row") {
      if (!cur) return bad(kw + " outside a table");
      if (kw == "field") {
        DefinitionField f;
        f.name = lower(word(rest));
        std::string type = word(rest);
        std::string width = word(rest);
        std::string dec = word(rest);
        if (!identifier(f.name) || f.name.size() > 10) return bad("bad field name");
        if (type.size() != 1 || std::string("CNFLDTMIYBGVQW").find(char(std::toupper(type[0]))) == std::string::npos)
          return bad("bad field type");
        f.type = char(std::toupper(type[0]));
        // The type's own width is the default and a width on the line replaces it: "field id I"
        // gets 4, "field name C 30" gets 30, and "field name C" stays at 0 and is refused below.
        f.width = fixedWidth(f.type);
        if (!width.empty() && !number(width, f.width)) return bad("bad width");
        if (!dec.empty() && !number(dec, f.decimals)) return bad("bad decimals");
        if (!rest.empty() || f.width <= 0) return bad("bad field line");
        cur->fields.push_back(f);
      } else if (kw == "index") {
        DefinitionIndex i;
        i.tag = lower(word(rest));
        i.kind = lower(word(rest));
        // The key is the whole rest of the line, blanks included. It is not checked here; a bad
        // expression shows only when the tag is built.
        i.expr = rest;
        if (!identifier(i.tag) || i.tag.size() > 10) return bad("bad tag name");
        if (i.kind != "regular" && i.kind != "unique" && i.kind != "candidate") return bad("bad index kind");
        if (i.expr.empty()) return bad("index without its key");
        cur->indexes.push_back(i);
      } else if (kw == "row") {
        std::vector<std::string> values;
        size_t start = 0;
        while (true) {
          // Values are cut at each bar and trimmed: "a | | b" gives "a", "" and "b". There is no
          // escape, so a value cannot contain a bar.
          size_t bar = rest.find('|', start);
          values.push_back(trim(rest.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
          if (bar == std::string::npos) break;
          start = bar + 1;
        }
        // Counts the fields read so far, so a table's field lines must come before its rows.
        if (values.size() > cur->fields.size()) return bad("row with more values than fields");
        cur->rows.push_back(values);
      } else if (kw == "caption") {
        std::string column = lower(word(rest));
        if (!identifier(column)) return bad("bad caption column");
        cur->captions.emplace_back(column, rest);
      } else {
        // A later comment line replaces an earlier one, whereas captions add up.
        cur->comment = rest;
      }
    } else if (kw == "view") {
      DefinitionView v;
      v.name = lower(word(rest));
      v.sql = rest;
      if (!identifier(v.name) || v.sql.empty()) return bad("bad view line");
      d.views.push_back(v);
      // A view ends the current table; a field or row line after it is refused until the next
      // table line.
      cur = nullptr;
    } else {
      return bad("unknown keyword " + kw);
    }
  }
  if (d.database.empty()) {
    n = 0;
    return bad("no database line");
  }
  for (const auto& t : d.tables)
    if (t.fields.empty()) {
      n = 0;
      return bad("table " + t.alias + " without fields");
    }
  return d;
}

std::string definitionFileName(const std::string& database) {
  // A name shorter than four characters is taken whole: "stock" gives "stocdbc.def", "ab" gives
  // "abdbc.def".
  return lower(database.substr(0, 4)) + "dbc.def";
}

std::string companionFileName(const std::string& database) {
  return lower(database.substr(0, 4)) + "dbc.krt";
}

bool runDefinition(const std::string& file, const std::string& entry, std::string* error) {
  auto text = readText(file);
  if (!text) return fail(error, "cannot read " + file);
  // Swaps the last four characters, so the file name is expected to end in a dot and three
  // letters: "stocdbc.def" leads to "stocdbc.krt".
  std::string krt = file.size() > 4 ? file.substr(0, file.size() - 4) + ".krt" : file + ".krt";
  if (auto more = readText(krt)) *text += "\n" + *more;
  auto def = parseDefinition(*text, error);
  if (!def) return false;
  try {
    auto& dbs = xb::dbc::databases();
    if (entry.empty()) {
      std::string path = xb::os::resolve(xb::os::addBs(xb::os::defaultFolder()) + def->database + ".dbc");
      auto& db = dbs.create(path);
      for (const auto& t : def->tables) {
        makeTable(db, t);
        // Rows need the table file, and the tags are made after them over the filled table.
        insertRows(db, t);
        makeIndexes(db, t);
        makeProperties(db, t);
      }
      makeViews(db, *def);
      return true;
    }
    // Lowercased once, so entries match in any case; the prefixes below must therefore be written
    // in lower case.
    std::string e = lower(entry);
    if (e == "viewsall") {
      makeViews(dbs.require(), *def);
      return true;
    }
    static const std::pair<const char*, int> kinds[] = {{"maketable_", 0}, {"makeindex_", 1}, {"makedbprop_", 2}};
    for (const auto& [prefix, kind] : kinds) {
      std::string p = prefix;
      if (e.compare(0, p.size(), p) != 0) continue;
      const DefinitionTable* t = def->table(e.substr(p.size()));
      if (!t) return fail(error, "no table " + e.substr(p.size()) + " in " + def->database);
      auto& db = dbs.require();
      // This entry makes the bare table only; shipped rows go in just with the whole database.
      if (kind == 0) makeTable(db, *t);
      else if (kind == 1) makeIndexes(db, *t);
      else makeProperties(db, *t);
      return true;
    }
    return fail(error, "unknown entry " + entry);
  } catch (const xb::Error& err) {
    return fail(error, err.text());
  }
}

void alterKeepingTags(const std::string& path, const std::vector<xb::dbc::AlterSpec>& ops) {
  // The table engine rebuilds the structural index over the new fields.
  std::string dbc = xb::dbc::containerOf(path);
  std::error_code ec;
  // The `ec` form does not throw. A table whose container file is not there is changed as a free
  // table below.
  if (!dbc.empty() && std::filesystem::is_regular_file(dbc, ec)) {
    auto& db = xb::dbc::databases().open(dbc);
    // The container is asked for the table by its file name without extension, in lower case.
    std::string name = std::filesystem::path(path).stem().string();
    db.alterTable(lower(name), ops);
    return;
  }
  // The changes are gathered first and handed over in one call, in the caller's order.
  std::vector<xb::dbf::AlterOp> dops;
  for (const auto& op : ops) {
    xb::dbf::FieldDef def = xb::dbf::field(op.field.name, op.field.type, op.field.width, op.field.decimals);
    dops.push_back(op.kind == xb::dbc::AlterSpec::Add ? xb::dbf::addColumn(def) : xb::dbf::alterColumn(op.column, def));
  }
  xb::dbf::alterTable(path, dops);
}

}  // namespace trav
