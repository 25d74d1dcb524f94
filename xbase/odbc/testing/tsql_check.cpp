/*
 * Checks T-SQL statements against a parser running in a child node process, reached over two
 * pipes. shared() starts one checker per process and hands out null when it cannot start;
 * accepts() sends a statement as one JSON line and waits for one line of answer. Statements pass
 * through namedMarkers() first, so the parser sees named parameters in place of ODBC markers.
 */
#include "xbase/odbc/testing/tsql_check.h"
#include "xbase/text/encoding.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

namespace xb::odbc::testing {

namespace {

// Every input line must yield exactly one output line, or later answers would be matched to the
// wrong statements. That is why whitespace in the parser's message, line breaks included, is
// collapsed. The name [a]]b] reaches the parser as [a__b].
const char* kScript = R"JS(
const { Parser } = require('node-sql-parser');
const parser = new Parser();
const rl = require('readline').createInterface({ input: process.stdin });
rl.on('line', (line) => {
  let sql;
  try { sql = JSON.parse(line); } catch (e) { process.stdout.write('error bad request\n'); return; }
  // The parser knows no "]]" inside a bracketed name; T-SQL does.
  sql = sql.replace(/\[(?:[^\]]|\]\])*\]/g, (m) => m.replace(/\]\]/g, '__'));
  try { parser.astify(sql, { database: 'transactsql' }); process.stdout.write('ok\n'); }
  catch (e) { process.stdout.write('error ' + String(e.message).replace(/\s+/g, ' ').slice(0, 300) + '\n'); }
});
)JS";


// ? outside literals and names -> @p1, @p2, ...
std::string namedMarkers(std::string_view s) {
  std::string out;
  int n = 0;
  char quote = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quote) {
      out += c;
      if (c == quote) {
        // A doubled closing quote is an escaped one and keeps the literal open: in 'it''s ?' the
        // question mark stays, while the one in a = ? becomes @p1.
        if (i + 1 < s.size() && s[i + 1] == quote) {
          out += s[++i];
          continue;
        }
        quote = 0;
      }
      continue;
    }
    if (c == '\'' || c == '"') quote = c;
    else if (c == '[') quote = ']';
    if (c == '?') out += "@p" + std::to_string(++n);
    else out += c;
  }
  return out;
}

bool findOnPath(const char* prog) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string p(path);
  size_t i = 0;
  // With <= an empty last entry is still tried; an empty entry leaves the bare program name,
  // looked up in the current directory.
  while (i <= p.size()) {
    size_t j = p.find(':', i);
    if (j == std::string::npos) j = p.size();
    std::filesystem::path f = std::filesystem::path(p.substr(i, j - i)) / prog;
    if (access(f.c_str(), X_OK) == 0) return true;
    i = j + 1;
  }
  return false;
}

}  // namespace

TsqlCheck* TsqlCheck::shared() {
  static std::unique_ptr<TsqlCheck> check;
  static pid_t owner = 0;
  if (owner != 0 && owner != getpid()) {
    // A forked process must not talk over its parent's pipes (the answers
    // would interleave): it drops its copies and starts a checker of its own.
    if (check) check->pid_ = -1;
    check.reset();
    owner = 0;
  }
  if (owner == 0) {
    // Set before the start is tried, so a failed start is reported once and later calls in this
    // process return null without retrying.
    owner = getpid();
    check.reset(new TsqlCheck());
    std::string modules;
    if (const char* m = std::getenv("XB_NODE_MODULES")) modules = m;
    else modules = std::string(XB_SOURCE_DIR) + "/build-tools/node_modules";
    std::string why;
    if (!check->start(modules, why)) {
      std::fprintf(stderr, "\n*** T-SQL SYNTAX CHECK IS OFF: %s (run scripts/setup-npm) ***\n\n", why.c_str());
      check.reset();
    }
  }
  return check.get();
}

bool TsqlCheck::start(const std::string& modules, std::string& why) {
  if (!findOnPath("node")) return why = "node is not installed", false;
  if (!std::filesystem::exists(std::filesystem::path(modules) / "node-sql-parser" / "package.json"))
    return why = "node-sql-parser is not in " + modules, false;
  int toChild[2], fromChild[2];
  if (pipe(toChild) != 0) return why = "pipe failed", false;
  if (pipe(fromChild) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    return why = "pipe failed", false;
  }
  pid_t pid = fork();
  if (pid < 0) return why = "fork failed", false;
  if (pid == 0) {
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    close(toChild[0]);
    close(toChild[1]);
    close(fromChild[0]);
    close(fromChild[1]);
    setenv("NODE_PATH", modules.c_str(), 1);
    execlp("node", "node", "-e", kScript, static_cast<char*>(nullptr));
    // _exit skips the exit handlers and buffered output inherited from the parent. The parent then
    // reads end of file in its first question.
    _exit(127);
  }
  close(toChild[0]);
  // While the parent held this write end, read() in accepts() would never see end of file after
  // the child's death and would block.
  close(fromChild[1]);
  pid_ = pid;
  in_ = toChild[1];
  out_ = fromChild[0];
  std::string err;
  if (!accepts("SELECT 1", err)) return why = "the parser does not answer: " + err, false;
  return true;
}

TsqlCheck::~TsqlCheck() {
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
  if (pid_ > 0) {
    int status = 0;
    // The pid is -1 in a forked copy, which therefore only closes its descriptors. The owner reaps
    // the child, terminating it first if it still runs, so no zombie stays.
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, &status, 0);
    }
  }
}

bool TsqlCheck::accepts(std::string_view statement, std::string& error) {
  // one question at a time: connections may be driven from several threads
  static std::mutex asking;
  std::lock_guard<std::mutex> turn(asking);
  std::string line = jsonString(namedMarkers(statement)) + "\n";
  // A pipe may take only part of a long statement, so the rest is sent from where the last write
  // stopped.
  for (size_t off = 0; off < line.size();) {
    ssize_t w = write(in_, line.data() + off, line.size() - off);
    if (w <= 0) return error = "the parser process is gone", false;
    off += size_t(w);
  }
  for (;;) {
    size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string answer = pending_.substr(0, nl);
      // Bytes after the newline stay in pending_ for the next read of an answer.
      pending_.erase(0, nl + 1);
      if (answer == "ok") return true;
      error = answer.rfind("error ", 0) == 0 ? answer.substr(6) : answer;
      return false;
    }
    char buf[4096];
    ssize_t r = read(out_, buf, sizeof buf);
    if (r <= 0) return error = "the parser process is gone", false;
    pending_.append(buf, size_t(r));
  }
}

}  // namespace xb::odbc::testing
