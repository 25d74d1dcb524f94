#include "apps/xbtool/script/runner.h"

#include <cctype>
#include <filesystem>
#include <stdexcept>

#include "xbase/expr/expr.h"
#include "xbase/expr/functions.h"
#include "xbase/expr/program_info.h"
#include "xbase/os/files.h"
#include "xbase/text/numbers.h"
#include "xbase/value/error.h"
#include "xbase/vars/errors.h"
#include "xbase/vars/object.h"
#include "xbase/vars/vars.h"

namespace xb::script {

std::unique_ptr<expr::Scope> makeScope();  // data_commands.cpp
void registerBuiltins(CommandRegistry& r);  // builtins.cpp

namespace {

bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Thrown for errors that end the script.
struct Fatal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Skips a quoted literal starting at i; returns the index after it.
size_t skipQuoted(std::string_view t, size_t i) {
  char close = t[i] == '[' ? ']' : t[i];
  size_t j = t.find(close, i + 1);
  return j == std::string_view::npos ? t.size() : j + 1;
}

bool opensBracketString(std::string_view t, size_t i) {
  size_t k = i;
  while (k > 0 && t[k - 1] == ' ') --k;
  return k == 0 || !(identChar(t[k - 1]) || t[k - 1] == ')' || t[k - 1] == ']');
}

// Removes an '&&' comment (outside literals).
std::string stripComment(std::string_view t) {
  for (size_t i = 0; i < t.size();) {
    char c = t[i];
    if (c == '"' || c == '\'' || (c == '[' && opensBracketString(t, i))) {
      i = skipQuoted(t, i);
    } else if (c == '&' && i + 1 < t.size() && t[i + 1] == '&') {
      return std::string(t.substr(0, i));
    } else {
      ++i;
    }
  }
  return std::string(t);
}

bool startsWithWord(std::string_view s, std::string_view w) {
  if (s.size() < w.size()) return false;
  for (size_t i = 0; i < w.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(s[i])) != w[i]) return false;
  return s.size() == w.size() || !identChar(s[w.size()]);
}

// The words of the start of a line, upper case.
std::vector<std::string> leadingWords(std::string_view s, size_t n) {
  std::vector<std::string> w;
  size_t i = 0;
  while (w.size() < n) {
    while (i < s.size() && s[i] == ' ') ++i;
    size_t b = i;
    while (i < s.size() && identChar(s[i])) ++i;
    if (i == b) break;
    w.push_back(upper(s.substr(b, i - b)));
  }
  return w;
}

bool wordIs(const std::string& word, std::string_view keyword) {
  if (word == keyword) return true;
  return word.size() >= 4 && word.size() < keyword.size() && keyword.substr(0, word.size()) == word;
}

// `name = expr`, `m.name = expr`, `name(i) = expr`: the target and the value text.
bool splitAssignment(std::string_view s, std::string& target, std::string& value) {
  size_t i = 0;
  if (s.size() > 2 && (s[0] == 'm' || s[0] == 'M') && s[1] == '.') i = 2;
  size_t b = i;
  if (i >= s.size() || !(std::isalpha(static_cast<unsigned char>(s[i])) || s[i] == '_')) return false;
  while (i < s.size() && identChar(s[i])) ++i;
  // obj.prop[.prop...]
  while (i + 1 < s.size() && s[i] == '.' && (std::isalpha(static_cast<unsigned char>(s[i + 1])) || s[i + 1] == '_')) {
    ++i;
    while (i < s.size() && identChar(s[i])) ++i;
  }
  while (i < s.size() && s[i] == ' ') ++i;
  if (i < s.size() && (s[i] == '(' || s[i] == '[')) {
    char close = s[i] == '(' ? ')' : ']';
    int depth = 0;
    for (; i < s.size(); ++i) {
      if (s[i] == '"' || s[i] == '\'') {
        i = skipQuoted(s, i) - 1;
        continue;
      }
      if (s[i] == '(' || s[i] == '[') ++depth;
      if (s[i] == ')' || s[i] == ']') --depth;
      if (depth == 0 && s[i] == close) break;
    }
    if (i >= s.size()) return false;
    ++i;
    while (i < s.size() && s[i] == ' ') ++i;
  }
  if (i >= s.size() || s[i] != '=' || (i + 1 < s.size() && s[i + 1] == '=')) return false;
  target = trim(s.substr(b, i - b));
  value = trim(s.substr(i + 1));
  return !value.empty();
}

}  // namespace

std::string trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

size_t findKeyword(std::string_view t, std::string_view word, size_t from) {
  std::string w = upper(word);
  int depth = 0;
  for (size_t i = from; i < t.size();) {
    char c = t[i];
    if (c == '"' || c == '\'' || (c == '[' && opensBracketString(t, i))) {
      i = skipQuoted(t, i);
      continue;
    }
    if (c == '(' || c == '[') ++depth;
    if ((c == ')' || c == ']') && depth > 0) --depth;
    if (depth == 0 && (i == 0 || !identChar(t[i - 1])) && t[i] != '.' && startsWithWord(t.substr(i), w) &&
        (i == 0 || (t[i - 1] != '.' && t[i - 1] != '>')))
      return i;
    ++i;
  }
  return std::string_view::npos;
}

std::vector<std::string> splitList(std::string_view t) {
  std::vector<std::string> out;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < t.size();) {
    char c = t[i];
    if (c == '"' || c == '\'' || (c == '[' && opensBracketString(t, i))) {
      i = skipQuoted(t, i);
      continue;
    }
    if (c == '(' || c == '[') ++depth;
    if ((c == ')' || c == ']') && depth > 0) --depth;
    if (c == ',' && depth == 0) {
      out.push_back(trim(t.substr(start, i - start)));
      start = i + 1;
    }
    ++i;
  }
  std::string last = trim(t.substr(start));
  if (!last.empty() || !out.empty()) out.push_back(last);
  return out;
}

// ---- registry ----

CommandRegistry& CommandRegistry::global() {
  static CommandRegistry* r = [] {
    auto* reg = new CommandRegistry();
    registerBuiltins(*reg);
    registerDataCommands(*reg);
    registerSqlCommands(*reg);
    return reg;
  }();
  return *r;
}

void CommandRegistry::add(std::string_view words, CommandFn fn) {
  std::vector<std::string> w = leadingWords(words, 8);
  for (auto& e : entries_)
    if (e.words == w) {
      e.fn = std::move(fn);
      return;
    }
  entries_.push_back({std::move(w), std::move(fn)});
}

const CommandFn* CommandRegistry::match(std::string_view line, std::string_view& args) const {
  std::vector<std::string> lw = leadingWords(line, 4);
  const Entry* best = nullptr;
  for (const auto& e : entries_) {
    if (e.words.size() > lw.size()) continue;
    bool ok = true;
    for (size_t i = 0; i < e.words.size() && ok; ++i) ok = wordIs(lw[i], e.words[i]);
    if (ok && (!best || e.words.size() > best->words.size())) best = &e;
  }
  if (!best) return nullptr;
  // Skip the matched words in the line.
  size_t i = 0;
  for (size_t n = 0; n < best->words.size(); ++n) {
    while (i < line.size() && line[i] == ' ') ++i;
    while (i < line.size() && identChar(line[i])) ++i;
  }
  args = line.substr(i);
  while (!args.empty() && args.front() == ' ') args.remove_prefix(1);
  return &best->fn;
}

// ---- the script's structure ----

struct Runner::Stmt {
  enum Kind { Simple, If, While, For, Scan, Case, Exit, Loop, Return, Try, ForEach, Text, Do } kind = Simple;
  int line = 0;
  std::string text;                 // Simple: the line; If/While: the condition; For/Scan: the header
  std::vector<Stmt> body, elseBody;  // If: then/else; loops: body
  std::vector<std::pair<std::string, std::vector<Stmt>>> cases;  // Case: condition, body ("" = OTHERWISE); Try: CATCH clause, body
  bool hasFinally = false;          // Try: elseBody is the FINALLY block
  std::vector<std::string> raw;     // Text: the lines between TEXT and ENDTEXT as written
};

// A PROCEDURE or FUNCTION of the script.
struct Runner::Routine {
  std::string name;
  std::string params;  // FUNCTION name(a, b): taken as LPARAMETERS a, b
  std::vector<Stmt> body;
};

Runner::Runner(std::ostream& out, CommandRegistry& registry)
    : out_(out), registry_(registry), self_(std::make_shared<Runner*>(this)) {}
Runner::~Runner() { *self_ = nullptr; }

expr::Scope& Runner::scope() {
  if (!scope_) scope_ = makeScope();
  return *scope_;
}

Value Runner::eval(std::string_view text) {
  std::string t = trim(text);
  if (t.empty()) throw Error::of(err::SyntaxError);
  // The scope first: making it registers the data session's functions, which
  // the compiler must already see.
  expr::Scope& sc = scope();
  return expr::Expr::compile(t).eval(sc);
}

bool Runner::test(std::string_view text) {
  std::string t = trim(text);
  if (t.empty()) throw Error::of(err::SyntaxError);
  return expr::Expr::compile(t).test(scope());
}

// Names are written as an installation stores them: a backslash separates
// folders and a drive letter stands for the folder the machine's settings
// map it to (an unmapped drive is refused), as the file layer translates them.
std::string Runner::resolve(const std::string& name) const {
  namespace fs = std::filesystem;
  if (baseDir_.empty()) return os::translate(name);
  std::error_code ec;
  fs::path base = fs::absolute(baseDir_, ec);
  return os::translate(name, ec ? baseDir_ : base.lexically_normal().string());
}

std::string Runner::fileName(std::string_view arg) {
  std::string a = trim(arg);
  if (a.size() >= 2 && (a[0] == '"' || a[0] == '\'') && a.back() == a[0]) a = a.substr(1, a.size() - 2);
  else if (a.size() >= 2 && a[0] == '(' && a.back() == ')') a = trim(eval(a).str());
  if (a.empty()) throw Error::of(err::InvalidPath);
  return resolve(a);
}

std::vector<Runner::Stmt> Runner::parse(std::string_view text) {
  // Logical lines: comments removed, continuations joined.
  struct Line {
    int no;
    std::string text;
    bool isText = false;            // TEXT ... ENDTEXT: `raw` holds the lines between
    std::vector<std::string> raw;
  };
  std::vector<Line> lines;
  std::string pending;
  int pendingNo = 0, no = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t e = text.find('\n', pos);
    if (e == std::string_view::npos) e = text.size();
    std::string raw(text.substr(pos, e - pos));
    pos = e + 1;
    ++no;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    std::string t = trim(raw);
    if (pending.empty()) {
      if (t.empty() || t[0] == '*' || startsWithWord(t, "NOTE")) {
        if (e >= text.size()) break;
        continue;
      }
      pendingNo = no;
      std::string tg, vl;
      if (startsWithWord(t, "TEXT") && !splitAssignment(t, tg, vl)) {
        // The block's lines are text, not commands: kept as written up to ENDTEXT.
        Line tl{no, trim(stripComment(t)), true, {}};
        bool closed = false;
        while (pos <= text.size() && !(e >= text.size())) {
          size_t e2 = text.find('\n', pos);
          if (e2 == std::string_view::npos) e2 = text.size();
          std::string r(text.substr(pos, e2 - pos));
          pos = e2 + 1;
          e = e2;
          ++no;
          if (!r.empty() && r.back() == '\r') r.pop_back();
          if (startsWithWord(trim(r), "ENDTEXT")) {
            closed = true;
            break;
          }
          tl.raw.push_back(r);
        }
        if (!closed) throw Fatal("TEXT without ENDTEXT (line " + std::to_string(tl.no) + ")");
        lines.push_back(std::move(tl));
        if (e >= text.size()) break;
        continue;
      }
    }
    t = trim(stripComment(t));
    bool cont = !t.empty() && t.back() == ';';
    if (cont) t.pop_back();
    pending += (pending.empty() ? "" : " ") + trim(t);
    if (!cont) {
      if (!pending.empty()) lines.push_back({pendingNo, pending});
      pending.clear();
    }
    if (e >= text.size()) break;
  }
  if (!pending.empty()) lines.push_back({pendingNo, pending});

  size_t i = 0;
  // Blocks nest no deeper than the expression and SQL parsers allow: the
  // parse, the run and the statement tree's destruction all recurse per level.
  constexpr int kMaxBlockNesting = 200;
  int nesting = 0;
  struct Level {
    int& n;
    ~Level() { --n; }
  };
  // Parses statements until one of `ends` (returned in `end`).
  std::function<std::vector<Stmt>(std::initializer_list<std::string_view>, std::string&, int)> block =
      [&](std::initializer_list<std::string_view> ends, std::string& end, int openLine) {
        Level level{++nesting};
        if (nesting > kMaxBlockNesting)
          throw Fatal("statements nest more than " + std::to_string(kMaxBlockNesting) + " levels deep (line " +
                      std::to_string(openLine) + ")");
        std::vector<Stmt> out;
        while (i < lines.size()) {
          const Line& l = lines[i];
          std::vector<std::string> w = leadingWords(l.text, 2);
          std::string w0 = w.empty() ? "" : w[0];
          std::string w1 = w.size() > 1 ? w[1] : "";
          std::string two = w0 + " " + w1;
          for (auto e : ends) {
            bool hit = e.find(' ') != std::string_view::npos ? (wordIs(w0, e.substr(0, e.find(' '))) &&
                                                               wordIs(w1, e.substr(e.find(' ') + 1)))
                                                            : wordIs(w0, e);
            // a CASE line inside DO CASE, not an assignment to a variable named like a keyword
            std::string tg, vl;
            if (hit && !splitAssignment(l.text, tg, vl)) {
              end = std::string(e);
              return out;
            }
          }
          ++i;
          Stmt s;
          s.line = l.no;
          if (l.isText) {
            s.kind = Stmt::Text;
            s.text = trim(std::string_view(l.text).substr(4));
            s.raw = l.raw;
            out.push_back(std::move(s));
            continue;
          }
          std::string tg, vl;
          if (splitAssignment(l.text, tg, vl) || w0.empty()) {
            s.text = l.text;
            out.push_back(std::move(s));
            continue;
          }
          auto after = [&](size_t nwords) {
            std::string_view t = l.text;
            size_t k = 0;
            for (size_t n = 0; n < nwords; ++n) {
              while (k < t.size() && t[k] == ' ') ++k;
              while (k < t.size() && identChar(t[k])) ++k;
            }
            return trim(t.substr(k));
          };
          std::string end2;
          if (wordIs(w0, "PROCEDURE") || wordIs(w0, "FUNCTION")) {
            // A routine runs from its own line to ENDPROC / ENDFUNC or the next routine.
            auto r = std::make_shared<Routine>();
            std::string head = after(1);
            size_t paren = head.find('(');
            r->name = upper(trim(head.substr(0, paren)));
            if (paren != std::string::npos) {
              size_t close = head.rfind(')');
              if (close == std::string::npos || close < paren) throw Fatal("bad routine header (line " + std::to_string(l.no) + ")");
              r->params = trim(head.substr(paren + 1, close - paren - 1));
            }
            if (r->name.empty() || !validVarName(r->name)) throw Fatal("bad routine name (line " + std::to_string(l.no) + ")");
            r->body = block({"ENDPROC", "ENDFUNC", "PROCEDURE", "FUNCTION"}, end2, l.no);
            if (wordIs(end2, "ENDPROC") || wordIs(end2, "ENDFUNC")) ++i;
            routines_[r->name] = std::move(r);
            continue;
          } else if (w0 == "TRY") {
            s.kind = Stmt::Try;
            s.body = block({"CATCH", "FINALLY", "ENDTRY"}, end2, l.no);
            while (end2 == "CATCH") {
              std::string clause = trim(std::string_view(lines[i].text).substr(5));
              ++i;
              std::vector<Stmt> b = block({"CATCH", "FINALLY", "ENDTRY"}, end2, l.no);
              s.cases.emplace_back(clause, std::move(b));
            }
            if (end2 == "FINALLY") {
              ++i;
              s.hasFinally = true;
              s.elseBody = block({"ENDTRY"}, end2, l.no);
            }
            if (end2 != "ENDTRY") throw Fatal("TRY without ENDTRY (line " + std::to_string(l.no) + ")");
            ++i;
          } else if (w0 == "FOR" && w1 == "EACH") {
            s.kind = Stmt::ForEach;
            s.text = after(2);
            s.body = block({"ENDFOR", "NEXT"}, end2, l.no);
            if (end2.empty()) throw Fatal("FOR EACH without ENDFOR (line " + std::to_string(l.no) + ")");
            ++i;
          } else if (w0 == "DO" && !w1.empty() && !wordIs(w1, "WHILE") && w1 != "CASE" && w1 != "FORM") {
            s.kind = Stmt::Do;
            s.text = after(1);
          } else if (w0 == "IF") {
            s.kind = Stmt::If;
            s.text = after(1);
            s.body = block({"ELSE", "ENDIF"}, end2, l.no);
            if (end2 == "ELSE") {
              ++i;
              s.elseBody = block({"ENDIF"}, end2, l.no);
            }
            if (end2.empty()) throw Fatal("IF without ENDIF (line " + std::to_string(l.no) + ")");
            ++i;
          } else if (wordIs(w0, "DO") && wordIs(w1, "WHILE")) {
            s.kind = Stmt::While;
            s.text = after(2);
            s.body = block({"ENDDO"}, end2, l.no);
            if (end2.empty()) throw Fatal("DO WHILE without ENDDO (line " + std::to_string(l.no) + ")");
            ++i;
          } else if (wordIs(w0, "DO") && w1 == "CASE") {
            s.kind = Stmt::Case;
            block({"CASE", "OTHERWISE", "ENDCASE"}, end2, l.no);  // lines before the first CASE are ignored
            while (end2 == "CASE" || end2 == "OTHERWISE") {
              std::string cond = end2 == "CASE" ? trim(std::string_view(lines[i].text).substr(4)) : "";
              ++i;
              std::vector<Stmt> b = block({"CASE", "OTHERWISE", "ENDCASE"}, end2, l.no);
              s.cases.emplace_back(cond, std::move(b));
            }
            if (end2 != "ENDCASE") throw Fatal("DO CASE without ENDCASE (line " + std::to_string(l.no) + ")");
            ++i;
          } else if (w0 == "FOR") {
            s.kind = Stmt::For;
            s.text = after(1);
            s.body = block({"ENDFOR", "NEXT"}, end2, l.no);
            if (end2.empty()) throw Fatal("FOR without ENDFOR (line " + std::to_string(l.no) + ")");
            ++i;
          } else if (w0 == "SCAN") {
            s.kind = Stmt::Scan;
            s.text = after(1);
            s.body = block({"ENDSCAN"}, end2, l.no);
            if (end2.empty()) throw Fatal("SCAN without ENDSCAN (line " + std::to_string(l.no) + ")");
            ++i;
          } else if (w0 == "EXIT") {
            s.kind = Stmt::Exit;
          } else if (w0 == "LOOP") {
            s.kind = Stmt::Loop;
          } else if (wordIs(w0, "RETURN") || w0 == "QUIT") {
            s.kind = Stmt::Return;
            if (w0 != "QUIT") s.text = after(1);
          } else if (w0 == "ELSE" || wordIs(w0, "ENDIF") || wordIs(w0, "ENDDO") || wordIs(w0, "ENDFOR") ||
                     w0 == "NEXT" || wordIs(w0, "ENDSCAN") || wordIs(w0, "ENDCASE") || w0 == "CASE" ||
                     wordIs(w0, "OTHERWISE") || w0 == "CATCH" || w0 == "FINALLY" || w0 == "ENDTRY" ||
                     wordIs(w0, "ENDPROC") || wordIs(w0, "ENDFUNC")) {
            throw Fatal(w0 + " without its opening command (line " + std::to_string(l.no) + ")");
          } else {
            s.text = l.text;
          }
          out.push_back(std::move(s));
        }
        (void)openLine;
        end.clear();
        return out;
      };
  std::string end;
  return block({}, end, 0);
}

void Runner::report(const std::exception& e, int line, bool fatal) {
  std::string text;
  if (auto* xe = dynamic_cast<const Error*>(&e)) text = "Error " + std::to_string(xe->number()) + ": " + xe->text();
  else text = std::string("Error: ") + e.what();
  // File names in messages as the script wrote them, without the base folder.
  if (!baseDir_.empty()) {
    std::string prefix = baseDir_ + (baseDir_.back() == '/' ? "" : "/");
    for (size_t p; (p = text.find(prefix)) != std::string::npos;) text.erase(p, prefix.size());
  }
  out_ << text << "\n";
  ++result_.errors;
  if (result_.ok) {
    result_.ok = false;
    result_.message = name_ + ", line " + std::to_string(line) + ": " + text;
  }
  (void)fatal;
}

RunResult Runner::run(std::string_view text, const std::string& name) {
  name_ = name;
  result_ = RunResult{};
  std::vector<Stmt> prog;
  try {
    prog = parse(text);
  } catch (const Fatal& e) {
    report(e, 0, true);
    return result_;
  }
  try {
    registerRoutines();
    // PROGRAM() at the top level names the script, as a main program is named.
    expr::ActivationScope main({upper(std::filesystem::path(name).stem().string()), 0, 0});
    exec(prog);
  } catch (const Fatal& e) {
    // already reported
  }
  out_.flush();
  return result_;
}

Runner::Flow Runner::exec(const std::vector<Stmt>& block) {
  for (const Stmt& s : block) {
    Flow f = execOne(s);
    if (f != Flow::Normal) return f;
  }
  return Flow::Normal;
}

// Runs a condition of a control structure: an error ends the script.
// Inside TRY the error goes on to its CATCH instead.
#define XB_GUARDED(expr_)          \
  [&] {                            \
    try {                          \
      return (expr_);              \
    } catch (const Fatal&) {       \
      throw;                       \
    } catch (const Error& e) {     \
      if (tryDepth_ > 0) throw;    \
      report(e, s.line, true);     \
      throw Fatal("stopped");      \
    } catch (const std::exception& e) { \
      if (tryDepth_ > 0) throw Error(err::SyntaxError, e.what()); \
      report(e, s.line, true);     \
      throw Fatal("stopped");      \
    }                              \
  }()

bool scanNext(void* loop);
void* scanStart(Runner& r, std::string_view header);
void scanEnd(void* loop);

Runner::Flow Runner::execOne(const Stmt& s) {
  line_ = s.line;
  if (auto& st = expr::programInfo().stack; !st.empty()) st.back().line = s.line;
  switch (s.kind) {
    case Stmt::Simple:
      simple(s);
      return Flow::Normal;
    case Stmt::Exit:
      return Flow::Exit;
    case Stmt::Loop:
      return Flow::Loop;
    case Stmt::Return:
      returnValue_ = s.text.empty() ? Value::logical(true) : XB_GUARDED(eval(s.text));
      return Flow::Return;
    case Stmt::Try:
      return execTry(s);
    case Stmt::ForEach:
      return execForEach(s);
    case Stmt::Text:
      XB_GUARDED((execText(s), 0));
      return Flow::Normal;
    case Stmt::Do: {
      // DO name [WITH args]: arguments that are variables come back changed.
      std::string t = s.text;
      size_t with = findKeyword(t, "WITH");
      std::string name = trim(std::string_view(t).substr(0, with));
      if (name.size() >= 2 && name.front() == '(' && name.back() == ')') name = trim(XB_GUARDED(eval(name).str()));
      std::vector<std::string> argText;
      if (with != std::string::npos) argText = splitList(std::string_view(t).substr(with + 4));
      std::vector<Value> args, back;
      try {
        for (const std::string& a : argText) args.push_back(eval(a));
        call(name, std::move(args), &back);
        for (size_t k = 0; k < argText.size() && k < back.size(); ++k) {
          std::string v = trim(argText[k]);
          std::string bare = v.size() > 2 && (v[0] == 'm' || v[0] == 'M') && v[1] == '.' ? v.substr(2) : v;
          if (validVarName(bare) && vars().find(bare) && !vars().isArray(bare)) vars().assign(bare, back[k]);
        }
      } catch (const Fatal&) {
        throw;
      } catch (const std::exception& e) {
        if (tryDepth_ > 0) {
          if (dynamic_cast<const Error*>(&e)) throw;
          throw Error(err::SyntaxError, e.what());
        }
        onErrorOrReport(e, s.line);
      }
      return Flow::Normal;
    }
    case Stmt::If:
      return XB_GUARDED(test(s.text)) ? exec(s.body) : exec(s.elseBody);
    case Stmt::Case:
      for (const auto& [cond, body] : s.cases) {
        const auto& when = cond;  // clang 14 lambdas cannot capture a structured binding
        if (when.empty() || XB_GUARDED(test(when))) return exec(body);
      }
      return Flow::Normal;
    case Stmt::While:
      while (XB_GUARDED(test(s.text))) {
        Flow f = exec(s.body);
        if (f == Flow::Exit) break;
        if (f == Flow::Return) return f;
      }
      return Flow::Normal;
    case Stmt::For: {
      // FOR var = start TO end [STEP n]
      size_t eq = s.text.find('=');
      size_t to = findKeyword(s.text, "TO");
      if (eq == std::string::npos || to == std::string::npos || to < eq) {
        report(Error::of(err::SyntaxError), s.line, true);
        throw Fatal("stopped");
      }
      std::string var = trim(std::string_view(s.text).substr(0, eq));
      size_t step = findKeyword(s.text, "STEP", to);
      std::string startText = s.text.substr(eq + 1, to - eq - 1);
      std::string endText = s.text.substr(to + 2, step == std::string::npos ? std::string::npos : step - to - 2);
      double stepBy = step == std::string::npos ? 1 : XB_GUARDED(eval(s.text.substr(step + 4)).toDouble());
      Value start = XB_GUARDED(eval(startText));
      XB_GUARDED((assignVariable(*this, var, start), 0));
      while (true) {
        double cur = XB_GUARDED(eval(var).toDouble());
        double last = XB_GUARDED(eval(endText).toDouble());
        if (stepBy >= 0 ? cur > last : cur < last) break;
        Flow f = exec(s.body);
        if (f == Flow::Exit) break;
        if (f == Flow::Return) return f;
        // var + step as the language adds, so the counter displays as x = x + 1 would.
        Value next = XB_GUARDED(eval(var + " + (" + (step == std::string::npos ? std::string("1") : s.text.substr(step + 4)) + ")"));
        XB_GUARDED((assignVariable(*this, var, next), 0));
      }
      return Flow::Normal;
    }
    case Stmt::Scan: {
      void* loop = XB_GUARDED(scanStart(*this, s.text));
      Flow result = Flow::Normal;
      try {
        while (XB_GUARDED(scanNext(loop))) {
          Flow f = exec(s.body);
          if (f == Flow::Exit) break;
          if (f == Flow::Return) {
            result = f;
            break;
          }
        }
      } catch (...) {
        scanEnd(loop);
        throw;
      }
      scanEnd(loop);
      return result;
    }
  }
  return Flow::Normal;
}

// Replaces &name (and &name.) by the variable's text where it holds text.
std::string expandMacros(Runner& r, const std::string& line);
void print(Runner& r, std::string_view list, bool newline);

void Runner::simple(const Stmt& s) {
  try {
    std::string text = s.text.find('&') == std::string::npos ? s.text : expandMacros(*this, s.text);
    if (text[0] == '=') {
      eval(std::string_view(text).substr(1));
      return;
    }
    std::string target, value;
    if (splitAssignment(text, target, value)) {
      Value v = eval(value);
      assignVariable(*this, target, std::move(v));
      return;
    }
    if (text[0] == '?') {
      bool newline = !(text.size() > 1 && text[1] == '?');
      print(*this, std::string_view(text).substr(newline ? 1 : 2), newline);
      return;
    }
    std::vector<std::string> w = leadingWords(text, 2);
    std::string w0 = w.empty() ? "" : w[0];
    auto rest = [&](size_t nwords) {
      size_t k = 0;
      for (size_t n = 0; n < nwords; ++n) {
        while (k < text.size() && text[k] == ' ') ++k;
        while (k < text.size() && identChar(text[k])) ++k;
      }
      return trim(std::string_view(text).substr(k));
    };
    if (wordIs(w0, "PARAMETERS") || wordIs(w0, "LPARAMETERS")) {
      bindParameters(rest(1), wordIs(w0, "LPARAMETERS"));
      return;
    }
    if (w0 == "ON" && w.size() > 1 && w[1] == "ERROR") {
      onError_ = rest(2);
      return;
    }
    if (w0 == "THROW") {
      std::string v = rest(1);
      if (v.empty()) {
        // THROW alone in a CATCH passes the caught error on.
        if (caught_.empty()) throw Error(2071, "User Thrown Error.");
        throw caught_.back();
      }
      Value uv = eval(v);
      // THROW of a caught exception object raises that error again.
      if (uv.kind() == Kind::Object && uv.obj() && uv.obj()->hasProperty("ErrorNo") && !caught_.empty() &&
          uv.obj()->hasProperty("UserValue") && uv.obj()->get("ErrorNo").toDouble() == caught_.back().number())
        throw caught_.back();
      thrown_ = uv;
      throw Error(2071, "User Thrown Error.");
    }
    std::string_view args;
    const CommandFn* fn = registry_.match(text, args);
    if (!fn) {
      // A routine of the script named as a command line: `name` or `name(args)`.
      if (hasRoutine(w0)) {
        std::string t = trim(text);
        if (t.size() == w0.size()) {
          call(w0, {});
          return;
        }
        if (trim(std::string_view(t).substr(w0.size())).front() == '(') {
          eval(t);
          return;
        }
      }
      throw Error(16, "Unrecognized command verb.");
    }
    (*fn)(*this, args);
  } catch (const Fatal&) {
    throw;
  } catch (const Error& e) {
    if (tryDepth_ > 0) throw;
    onErrorOrReport(e, s.line);
  } catch (const std::exception& e) {
    if (tryDepth_ > 0) throw Error(err::SyntaxError, e.what());
    onErrorOrReport(e, s.line);
  }
}

void Runner::onErrorOrReport(const std::exception& e, int line) {
  thrown_.reset();  // a THROW no CATCH took
  const auto* xe = dynamic_cast<const Error*>(&e);
  if (xe) noteError(*xe);
  if (onError_.empty() || inOnError_) {
    report(e, line, false);
    return;
  }
  // The handler runs in place of the message; an error in it is reported.
  inOnError_ = true;
  Stmt h;
  h.line = line;
  h.text = onError_;
  try {
    simple(h);
  } catch (...) {
    inOnError_ = false;
    throw;
  }
  inOnError_ = false;
}

// ---- routines ----

bool Runner::hasRoutine(std::string_view name) const { return routines_.count(upper(trim(name))) != 0; }

void Runner::registerRoutines() {
  // A routine is called by name from expressions unless a function of the
  // language has that name (the language's own function wins, as in the engine).
  auto& reg = expr::FunctionRegistry::current();
  for (const auto& [name, r] : routines_) {
    if (expr::FunctionRegistry::builtins().find(name)) continue;
    std::shared_ptr<Runner*> self = self_;
    std::string n = name;
    reg.add(name, 0, -1, [self, n](expr::Args a, expr::CallContext&) {
      if (!*self) throw Error(err::FileNotFound, "File '" + n + ".prg' does not exist.");
      std::vector<Value> args;
      for (size_t k = 0; k < a.size(); ++k) args.push_back(a[k]);
      return (*self)->call(n, std::move(args));
    }, false);
  }
}

Value Runner::call(std::string_view name, std::vector<Value> args, std::vector<Value>* byRef) {
  std::string n = upper(trim(name));
  auto it = routines_.find(n);
  if (it == routines_.end()) throw Error(err::FileNotFound, "File '" + std::string(trim(name)) + ".prg' does not exist.");
  if (callArgs_.size() >= 128) throw Error(1203, "DO nesting level exceeded.");
  std::shared_ptr<Routine> r = it->second;  // stays alive while it runs
  int savedLine = line_;
  Frame frame;
  callArgs_.push_back(std::move(args));
  struct Pop {
    std::vector<std::vector<Value>>& v;
    ~Pop() { v.pop_back(); }
  } pop{callArgs_};
  returnValue_ = Value::logical(true);
  expr::ActivationScope activation({n, line_, int(callArgs_.back().size())});
  std::vector<std::string> params;
  if (!r->params.empty()) {
    bindParameters(r->params, true);
    params = splitList(r->params);
  }
  exec(r->body);
  Value result = returnValue_;
  returnValue_ = Value::logical(true);
  if (byRef) {
    // The parameters' last values, for arguments passed as variables.
    if (params.empty())
      for (const Stmt& st : r->body)
        if (st.kind == Stmt::Simple) {
          std::vector<std::string> w = leadingWords(st.text, 1);
          if (!w.empty() && (wordIs(w[0], "PARAMETERS") || wordIs(w[0], "LPARAMETERS"))) {
            std::string_view t = st.text;
            size_t k = t.find_first_of(" \t");
            params = splitList(k == std::string_view::npos ? std::string_view() : t.substr(k));
            break;
          }
        }
    for (const std::string& p : params) {
      Variable* v = vars().find(trim(p));
      byRef->push_back(v && !v->isArray() ? v->value : Value());
    }
  }
  line_ = savedLine;
  return result;
}

void Runner::bindParameters(std::string_view list, bool local) {
  static const std::vector<Value> none;
  const std::vector<Value>& args = callArgs_.empty() ? none : callArgs_.back();
  std::vector<std::string> names = splitList(list);
  if (args.size() > names.size()) throw Error(1230, "Too many arguments.");
  for (size_t k = 0; k < names.size(); ++k) {
    std::string n = trim(names[k]);
    // "name AS type" declarations keep only the name.
    if (size_t as = findKeyword(n, "AS"); as != std::string::npos) n = trim(std::string_view(n).substr(0, as));
    if (!validVarName(n)) throw Error::of(err::SyntaxError);
    Value v = k < args.size() ? args[k] : Value::logical(false);
    if (local) {
      vars().declareLocal(n);
      vars().assign(n, std::move(v));
    } else {
      vars().declarePrivate(n, std::move(v));
    }
  }
}

// ---- TRY, FOR EACH, TEXT ----

Runner::Flow Runner::execTry(const Stmt& s) {
  std::optional<Error> err;
  std::optional<Value> userValue;
  Flow f = Flow::Normal;
  ++tryDepth_;
  try {
    f = exec(s.body);
    --tryDepth_;
  } catch (const Fatal&) {
    --tryDepth_;
    throw;
  } catch (const Error& e) {
    --tryDepth_;
    err = e;
    if (e.number() == 2071) userValue = thrown_;
    thrown_.reset();
  }
  auto runFinally = [&] {
    if (s.hasFinally) {
      Flow ff = exec(s.elseBody);
      if (ff != Flow::Normal) f = ff;
    }
  };
  if (!err) {
    runFinally();
    return f;
  }
  noteError(*err);
  for (const auto& [clause, body] : s.cases) {
    // CATCH [TO var] [WHEN condition]
    size_t to = findKeyword(clause, "TO"), when = findKeyword(clause, "WHEN");
    std::string var = to == std::string::npos ? "" : trim(std::string_view(clause).substr(to + 2, when == std::string::npos || when < to ? std::string::npos : when - to - 2));
    auto ex = std::make_shared<EmptyObject>();
    ex->addProperty("ErrorNo", Value::number(err->number(), 10, 0));
    ex->addProperty("Message", Value::character(err->text()));
    ex->addProperty("LineNo", Value::number(line_, 10, 0));
    ex->addProperty("LineContents", Value::character(""));
    ex->addProperty("Procedure", Value::character(name_));
    ex->addProperty("Details", Value::character(""));
    ex->addProperty("UserValue", userValue ? *userValue : Value::character(""));
    if (!var.empty()) XB_GUARDED((assignVariable(*this, var, Value::object(ex)), 0));
    if (when != std::string::npos && !XB_GUARDED(test(std::string_view(clause).substr(when + 4)))) continue;
    caught_.push_back(*err);
    try {
      f = exec(body);
    } catch (...) {
      caught_.pop_back();
      runFinally();
      throw;
    }
    caught_.pop_back();
    runFinally();
    return f;
  }
  // No CATCH took it: FINALLY runs and the error goes on.
  runFinally();
  if (userValue) thrown_ = userValue;
  if (tryDepth_ > 0) throw *err;
  onErrorOrReport(*err, line_);
  return Flow::Normal;
}

Runner::Flow Runner::execForEach(const Stmt& s) {
  // FOR EACH var IN array: the elements in order, each assigned to var.
  size_t in = findKeyword(s.text, "IN");
  if (in == std::string::npos) {
    report(Error::of(err::SyntaxError), s.line, true);
    throw Fatal("stopped");
  }
  std::string var = trim(std::string_view(s.text).substr(0, in));
  if (size_t as = findKeyword(var, "AS"); as != std::string::npos) var = trim(std::string_view(var).substr(0, as));
  if (findKeyword(var, "FOXOBJECT") != std::string::npos) var = trim(var.substr(0, findKeyword(var, "FOXOBJECT")));
  std::string src = trim(std::string_view(s.text).substr(in + 2));
  std::string bare = src.size() > 2 && (src[0] == 'm' || src[0] == 'M') && src[1] == '.' ? src.substr(2) : src;
  std::vector<Value> items = XB_GUARDED([&] {
    if (!validVarName(bare) || !vars().isArray(bare)) throw Error::of(err::ArrayNotFound, bare);
    const Array& a = vars().array(bare);
    std::vector<Value> v;
    for (size_t k = 1; k <= a.size(); ++k) v.push_back(a.at(k));
    return v;
  }());
  for (Value& item : items) {
    XB_GUARDED((assignVariable(*this, var, item), 0));
    Flow f = exec(s.body);
    if (f == Flow::Exit) break;
    if (f == Flow::Return) return f;
  }
  return Flow::Normal;
}

void Runner::execText(const Stmt& s) {
  // TEXT [TO var [ADDITIVE]] [TEXTMERGE] [NOSHOW]
  std::string h = s.text;
  bool merge = textMerge_ || findKeyword(h, "TEXTMERGE") != std::string::npos;
  bool additive = findKeyword(h, "ADDITIVE") != std::string::npos;
  bool noshow = findKeyword(h, "NOSHOW") != std::string::npos;
  std::string var;
  if (size_t to = findKeyword(h, "TO"); to != std::string::npos) {
    std::string t = trim(std::string_view(h).substr(to + 2));
    size_t e = 0;
    while (e < t.size() && (identChar(t[e]) || t[e] == '.')) ++e;
    var = t.substr(0, e);
  }
  std::string all;
  for (size_t k = 0; k < s.raw.size(); ++k) {
    std::string line = s.raw[k];
    if (merge) {
      std::string m;
      for (size_t p = 0; p < line.size();) {
        size_t open = line.find("<<", p);
        size_t close = open == std::string::npos ? open : line.find(">>", open + 2);
        if (close == std::string::npos) {
          m += line.substr(p);
          break;
        }
        m += line.substr(p, open - p);
        m += transform(eval(line.substr(open + 2, close - open - 2)));
        p = close + 2;
      }
      line = std::move(m);
    }
    if (var.empty()) {
      if (!noshow) out_ << line << "\n";
    } else {
      all += (k ? "\r\n" : "") + line;
    }
  }
  if (!var.empty()) {
    if (additive) {
      Variable* v = vars().find(var.size() > 2 && (var[0] == 'm' || var[0] == 'M') && var[1] == '.' ? var.substr(2) : var);
      if (v && !v->isArray() && v->value.isText()) all = v->value.str() + all;
    }
    assignVariable(*this, var, Value::character(all));
  }
}

}  // namespace xb::script
