// xbtool: looks after tables, indexes and memory files of an installation, and
// runs command scripts. Exit status: 0 success, 1 damage found or a failed
// command, 2 bad usage.
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "apps/xbtool/tool_commands.h"

namespace {

const char* kUsage =
    "Usage: xbtool COMMAND [OPTIONS] FILE\n"
    "\n"
    "Commands:\n"
    "  info FILE                          header, fields, code page and index tags of a table\n"
    "  dump FILE [--tag NAME] [--csv | --json]\n"
    "                                     rows in table order (or in the order of a tag), UTF-8\n"
    "  check FILE                         table, memo and index integrity (exit status 1 on damage)\n"
    "  reindex FILE                       builds every tag of the table's index again\n"
    "  mem FILE                           the variables of a memory file, arrays element by element\n"
    "  run SCRIPT                         runs a command script and prints what it prints\n"
    "  sql \"STATEMENT\" [--csv | --json] [--dir FOLDER]\n"
    "                                     runs one SQL statement over the tables of the current\n"
    "                                     folder (or FOLDER): a query prints its rows, UPDATE,\n"
    "                                     DELETE and INSERT the number of rows changed; a\n"
    "                                     table or file outside the folder (by .., an absolute\n"
    "                                     path or a link) is refused\n"
    "  --help                             this text\n";

int usage(const std::string& why) {
  std::cerr << "xbtool: " << why << "\n\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage("no command given");
  for (const auto& a : args)
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    }
  std::string cmd = args[0];
  std::vector<std::string> rest(args.begin() + 1, args.end());
  xb::tool::DumpOptions dump;
  std::string file;
  if (cmd == "dump") {
    for (size_t i = 0; i < rest.size(); ++i) {
      const std::string& a = rest[i];
      if (a == "--tag") {
        if (i + 1 >= rest.size()) return usage("--tag needs a tag name");
        dump.tag = rest[++i];
      } else if (a == "--csv" || a == "--json") {
        if (dump.format != xb::tool::DumpFormat::Text) return usage("give only one of --csv and --json");
        dump.format = a == "--csv" ? xb::tool::DumpFormat::Csv : xb::tool::DumpFormat::Json;
      } else if (a.size() > 1 && a[0] == '-') {
        return usage("unknown option " + a);
      } else if (file.empty()) {
        file = a;
      } else {
        return usage("more than one file given");
      }
    }
    if (file.empty()) return usage("dump needs a table");
    return xb::tool::dumpTable(file, dump, std::cout, std::cerr);
  }
  if (cmd == "sql") {
    std::string statement, dir = ".";
    bool haveDir = false;
    for (size_t i = 0; i < rest.size(); ++i) {
      const std::string& a = rest[i];
      if (a == "--dir") {
        if (i + 1 >= rest.size()) return usage("--dir needs a folder");
        if (haveDir) return usage("give --dir only once");
        dir = rest[++i];
        haveDir = true;
      } else if (a == "--csv" || a == "--json") {
        if (dump.format != xb::tool::DumpFormat::Text) return usage("give only one of --csv and --json");
        dump.format = a == "--csv" ? xb::tool::DumpFormat::Csv : xb::tool::DumpFormat::Json;
      } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
        return usage("unknown option " + a);
      } else if (statement.empty()) {
        statement = a;
      } else {
        return usage("give the statement as one argument (in quotes)");
      }
    }
    if (statement.find_first_not_of(" \t\r\n") == std::string::npos) return usage("sql needs a statement");
    return xb::tool::runSql(statement, dir, dump.format, std::cout, std::cerr);
  }
  if (cmd == "info" || cmd == "check" || cmd == "reindex" || cmd == "mem" || cmd == "run") {
    if (rest.size() != 1 || (rest[0].size() > 1 && rest[0][0] == '-'))
      return usage(cmd + " takes exactly one file");
    file = rest[0];
    if (cmd == "info") return xb::tool::infoTable(file, std::cout, std::cerr);
    if (cmd == "check") return xb::tool::checkTable(file, std::cout, std::cerr);
    if (cmd == "reindex") return xb::tool::reindexTable(file, std::cout, std::cerr);
    if (cmd == "mem") return xb::tool::listMem(file, std::cout, std::cerr);
    return xb::tool::runScript(file, std::cout, std::cerr);
  }
  return usage("unknown command " + cmd);
}
