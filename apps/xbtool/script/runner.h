// xb::script::Runner: runs xBase command scripts over the runtime — the
// language's control structures (IF/ELSE/ENDIF, DO WHILE/ENDDO, FOR/ENDFOR,
// DO CASE, SCAN/ENDSCAN, EXIT, LOOP, RETURN), assignments, `?` output, and
// the commands of a CommandRegistry. Lines continue with a trailing ';';
// comments are lines starting with '*' or NOTE, and '&&' to the end of a line.
// `&name` in a command line is replaced by the text of the variable before
// the command runs. PROCEDURE / FUNCTION blocks of the script are called with
// DO name [WITH args] or by name in an expression; TRY / CATCH / FINALLY,
// THROW, ON ERROR, TEXT ... ENDTEXT and FOR EACH are the runner's own.
//
// Errors: an error in a command is written to the output as
// "Error <n>: <text>" and the script goes on with the next command, as a
// batch run that ignores errors would; an error in the condition of a control
// structure, or a structure left open, stops the script. Inside TRY an error
// goes to its CATCH instead; with ON ERROR set, the handler command runs in
// place of the message. A line no command matches gives Error 16. run()
// reports whether any error happened.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/expr/scope.h"
#include "xbase/value/error.h"
#include "xbase/value/value.h"

namespace xb::script {

class Runner;

// A command's handler gets the runner and the text after the command's words.
using CommandFn = std::function<void(Runner& runner, std::string_view args)>;

// Commands by their words ("APPEND BLANK", "SET ORDER"). A word of the line
// may be cut to four letters or more, as the language allows; the longest
// registered command that matches wins. Later issues add their commands here.
class CommandRegistry {
 public:
  // The registry that new runners use, with the built-in commands.
  static CommandRegistry& global();
  // Adds or replaces a command.
  void add(std::string_view words, CommandFn fn);
  // The command that `line` starts with, and in `args` the rest of the line;
  // nullptr when none matches.
  const CommandFn* match(std::string_view line, std::string_view& args) const;

 private:
  struct Entry {
    std::vector<std::string> words;
    CommandFn fn;
  };
  std::vector<Entry> entries_;
};

struct RunResult {
  bool ok = true;        // no error at all
  int errors = 0;        // errors written to the output
  std::string message;   // the first error with its script name and line
};

class Runner {
 public:
  explicit Runner(std::ostream& out, CommandRegistry& registry = CommandRegistry::global());
  ~Runner();

  // Relative file names of commands are taken from this folder (default: the
  // process's current folder).
  void setBaseDir(std::string dir) { baseDir_ = std::move(dir); }
  // Runs a whole script. The runtime's state (variables, open tables, SET
  // options) stays as the script left it.
  RunResult run(std::string_view text, const std::string& name = "script");

  // ---- for commands ----
  std::ostream& out() { return out_; }
  expr::Scope& scope();
  // Compiles and evaluates program text; throws xb::Error.
  Value eval(std::string_view text);
  bool test(std::string_view text);
  // A file name of a command (quotes removed, an expression in parentheses
  // evaluated), resolved against the base folder.
  std::string fileName(std::string_view arg);
  std::string resolve(const std::string& name) const;
  int line() const { return line_; }

  // Calls a PROCEDURE / FUNCTION of the script with `args`; returns its
  // RETURN value (.T. without one). Error 1 when the script has no routine
  // of that name. With `byRef`, the parameters' last values are put there.
  Value call(std::string_view name, std::vector<Value> args, std::vector<Value>* byRef = nullptr);
  bool hasRoutine(std::string_view name) const;
  // SET TEXTMERGE ON | OFF: whether TEXT blocks merge <<expressions>>.
  void setTextMerge(bool on) { textMerge_ = on; }
  // ON ERROR command ("" to clear).
  void setOnError(std::string command) { onError_ = std::move(command); }

 private:
  struct Stmt;
  struct Routine;
  enum class Flow { Normal, Exit, Loop, Return };
  std::vector<Stmt> parse(std::string_view text);
  Flow exec(const std::vector<Stmt>& block);
  Flow execOne(const Stmt& s);
  Flow execTry(const Stmt& s);
  Flow execForEach(const Stmt& s);
  void execText(const Stmt& s);
  void simple(const Stmt& s);
  void bindParameters(std::string_view list, bool local);
  void report(const std::exception& e, int line, bool fatal);
  // An error of a command outside TRY: the ON ERROR command when one is set, else the message.
  void onErrorOrReport(const std::exception& e, int line);
  void registerRoutines();

  std::ostream& out_;
  CommandRegistry& registry_;
  std::string baseDir_;
  std::string name_;
  int line_ = 0;
  RunResult result_;
  std::unique_ptr<expr::Scope> scope_;
  std::map<std::string, std::shared_ptr<Routine>> routines_;
  std::vector<std::vector<Value>> callArgs_;  // the arguments of the routines being run
  Value returnValue_;
  int tryDepth_ = 0;
  std::vector<Error> caught_;                 // the errors of the CATCH blocks being run
  std::optional<Value> thrown_;               // THROW's value on its way to a CATCH
  bool textMerge_ = false;
  std::string onError_;
  bool inOnError_ = false;
  std::shared_ptr<Runner*> self_;             // expression calls of routines reach the runner through this
};

// Parsing helpers for commands.
// The position of keyword `word` (whole word, case ignored) in `text` outside
// quotes, brackets and parentheses, from `from`; npos when absent.
size_t findKeyword(std::string_view text, std::string_view word, size_t from = 0);
// Splits at top-level commas.
std::vector<std::string> splitList(std::string_view text);
std::string trim(std::string_view s);
std::string upper(std::string_view s);

// x = v, m.x = v, a(i) = v, a(i, j) = v as the language assigns variables.
void assignVariable(Runner& r, std::string_view target, Value v);

// Registers the commands over work areas and tables (the data layer).
void registerDataCommands(CommandRegistry& r);
// Whether this build has the table commands, and COPY TO / APPEND FROM files.
bool dataCommandsAvailable();
bool transferCommandsAvailable();
// Registers the SQL lines (SELECT ... FROM, UPDATE, DELETE FROM, INSERT INTO
// ... SELECT) over the data session, keeping the work-area commands of the
// same words; without the SQL engine in the build it adds nothing.
void registerSqlCommands(CommandRegistry& r);
bool sqlCommandsAvailable();

}  // namespace xb::script
