/*
 * Turns the text of one SQL statement, or a condition or ORDER list that comes from data, into the
 * tree the engine runs. The whole text is first split into tokens, then a recursive-descent parser
 * walks them forward without backing up, choosing its way by looking one or two tokens ahead.
 * Statement methods read the clauses in order and call expr() for conditions and values, which
 * goes down through OR, AND, NOT, comparison, sum, product, power and sign to primary(); that one
 * returns to expr() for parentheses and to select() for subqueries. The methods share the token
 * position, the flag for text from data and two depth measures. Syntax errors are thrown from
 * wherever they arise, and parseStatement adds the place to the plain ones.
 */
#include "xbase/sql/parser.h"

#include <algorithm>
#include <cctype>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/nesting.h"

namespace xb::sql {
namespace {

// Null comes from .NULL. alone; the bare word NULL is an Ident, as are the dotted .AND., .OR. and
// .NOT., so the parser meets one spelling of those operators.
enum class Tok : uint8_t { End, Ident, Number, String, Date, Logical, Null, Param, Op };

// One lexical unit with copies of its text, so tokens do not depend on the statement text staying
// alive.
struct Token {
  Tok kind = Tok::End;
  std::string text;  // Ident: upper case; Op: the operator; Number: as written
  std::string raw;   // Ident: as written (file names keep their case)
  // Set for literals (numbers, strings, dates, logicals and .NULL.); other kinds keep the default.
  Value value;
  // Byte offset of the first character in the text. fileName() compares it to find blanks between
  // tokens, and error messages take their position from it.
  size_t pos = 0;
};

[[noreturn]] void syntax() { throw Error::of(err::SyntaxError); }

// Statements nest no deeper than this (parentheses, signs, subqueries), and
// their expression trees grow no deeper than kMaxTreeDepth, so that a deep
// statement is refused here instead of exhausting the stack of the parser
// or of the engine's walk over the tree (a few kilobytes a level).
constexpr int kMaxNesting = 200;
// Measures the finished tree, which can be deep where the parser did not recurse: a + b + c + ...
// is read in a loop but gains one level with each operand.
constexpr int kMaxTreeDepth = 256;
// Carries its own message, which parseStatement tells apart from the plain syntax error and passes
// on unchanged.
[[noreturn]] void tooDeep() { throw Error(err::SyntaxError, "Syntax error: the statement nests too deeply."); }

// The cast matters: passing toupper a negative char, as bytes above 127 can be, is undefined
// behaviour.
std::string upperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = char(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

// Bytes with the high bit set count as letters, so names with accented characters stay one
// identifier in a single-byte code page and in UTF-8 alike.
bool identStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || (c & 0x80); }
bool identChar(char c) { return identStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

// {^yyyy-mm-dd [hh:mm[:ss]]}, {} and {//}: a date or datetime literal.
Value dateLiteral(std::string_view body) {
  // The copy without blanks serves to recognise the empty forms; the date itself is read from the
  // original body, where a blank separates date and time.
  std::string b;
  for (char c : body)
    if (c != ' ') b += c;
  if (b.empty() || b == "//" || b == "--" || b == "..") return Value::date(0);
  if (b == "^" || b == "//:" || b == ":") return Value::datetime(0);
  // Past the empty forms the caret is required, so a date in a locale's own order is refused
  // rather than guessed.
  if (b[0] != '^') syntax();
  std::string s(body.substr(body.find('^') + 1));
  int y = 0, m = 0, d = 0, hh = 0, mi = 0, ss = 0;
  char sep1 = 0, sep2 = 0;
  // The separators are read but not compared, so {^2024/1/5} equals {^2024-1-5}. All five items
  // must be there and form a real calendar day.
  int n = std::sscanf(s.c_str(), " %d%c%d%c%d", &y, &sep1, &m, &sep2, &d);
  if (n != 5 || !validYmd(y, m, d)) syntax();
  // Leading blanks are skipped first; otherwise the blank in {^ 2024-01-05} would be taken for the
  // start of the time.
  size_t sp = s.find_first_of(" T", s.find_first_not_of(' '));
  int32_t jd = julianFromYmd(y, m, d);
  if (sp == std::string::npos) return Value::date(jd);
  std::string t = s.substr(sp + 1);
  int k = std::sscanf(t.c_str(), " %d:%d:%d", &hh, &mi, &ss);
  // Nothing numeric after the date, as with a trailing blank, still gives a date and not a
  // datetime at midnight.
  if (k < 1) return Value::date(jd);
  std::string tu = upperAscii(t);
  // Twelve-hour clock: 3:30 PM becomes 15:30, 12:10 PM stays 12:10 and 12:10 AM becomes 0:10. The
  // range check comes after this shift.
  if (tu.find("PM") != std::string::npos && hh < 12) hh += 12;
  if (tu.find("AM") != std::string::npos && hh == 12) hh = 0;
  if (hh > 23 || mi > 59 || ss > 59) syntax();
  // The time goes in as milliseconds since midnight: 15:30:00 is (15 * 3600 + 30 * 60) * 1000 =
  // 55800000. The 64-bit cast comes before the multiplication.
  return Value::datetime(datetimeFrom(jd, (int64_t(hh) * 3600 + mi * 60 + ss) * 1000));
}

// Splits the whole text before any parsing, so an illegal character late in a statement is refused
// before its first clause is read. The result has at least the End token.
std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> out;
  size_t i = 0;
  auto push = [&](Tok k, std::string text, size_t pos, Value v = Value()) {
    Token t;
    t.kind = k;
    t.text = std::move(text);
    t.pos = pos;
    t.value = std::move(v);
    out.push_back(std::move(t));
  };
  while (i < s.size()) {
    char c = s[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    size_t start = i;
    // A dot has three readings, tried in this order: a dotted word closed by a second dot, the
    // start of a number such as .5, and the operator between a qualifier and a field or inside a
    // file name.
    if (c == '.') {
      // .T. .F. .NULL. .AND. .OR. .NOT.
      size_t j = i + 1;
      while (j < s.size() && std::isalpha(static_cast<unsigned char>(s[j]))) ++j;
      if (j > i + 1 && j < s.size() && s[j] == '.') {
        std::string w = upperAscii(s.substr(i + 1, j - i - 1));
        if (w == "T" || w == "Y" || w == "F" || w == "N") {
          push(Tok::Logical, w, start, Value::logical(w == "T" || w == "Y"));
          i = j + 1;
          continue;
        }
        if (w == "NULL") {
          push(Tok::Null, w, start, Value::null());
          i = j + 1;
          continue;
        }
        if (w == "AND" || w == "OR" || w == "NOT") {
          // Gives the same token as the bare word, so the grammar needs no second case for the
          // dotted operators.
          push(Tok::Ident, w, start);
          i = j + 1;
          continue;
        }
      }
      if (i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
        // a number such as .5 (handled below)
      } else {
        push(Tok::Op, ".", start);
        ++i;
        continue;
      }
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
      size_t j = i;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      // The dot joins the number when a digit follows it. In a=1.AND.b=2 the number is therefore
      // 1, and .AND. is left whole for the next round.
      if (j < s.size() && s[j] == '.' && j + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[j + 1]))) {
        ++j;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      }
      // An e counts as an exponent when digits follow, with or without a sign. Otherwise it stays
      // unread and the check below refuses it, as in 2e or 12ab.
      if (j < s.size() && (s[j] == 'e' || s[j] == 'E') && j + 1 < s.size() &&
          (std::isdigit(static_cast<unsigned char>(s[j + 1])) ||
           ((s[j + 1] == '+' || s[j + 1] == '-') && j + 2 < s.size() && std::isdigit(static_cast<unsigned char>(s[j + 2]))))) {
        j += 2;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      }
      if (j < s.size() && identChar(s[j])) syntax();
      std::string text(s.substr(i, j - i));
      size_t dot = text.find('.');
      int decimals = dot == std::string::npos ? 0 : int(text.size() - dot - 1);
      // The length and decimals as written go along with the number: 12.50 passes 5 and 2, .5
      // passes 2 and 1.
      push(Tok::Number, text, start, Value::number(std::strtod(text.c_str(), nullptr), int(text.size()), decimals));
      i = j;
      continue;
    }
    if (identStart(c)) {
      size_t j = i;
      while (j < s.size() && identChar(s[j])) ++j;
      push(Tok::Ident, upperAscii(s.substr(i, j - i)), start);
      out.back().raw = std::string(s.substr(i, j - i));
      i = j;
      continue;
    }
    if (c == '\'' || c == '"' || c == '[') {
      // A string runs to the first closing delimiter; there is no escape or doubling. Text holding
      // one kind of quote has to be written in another, as in "it's" or [it's].
      char close = c == '[' ? ']' : c;
      size_t j = s.find(close, i + 1);
      if (j == std::string_view::npos) syntax();
      push(Tok::String, std::string(s.substr(i + 1, j - i - 1)), start,
           Value::character(std::string(s.substr(i + 1, j - i - 1))));
      i = j + 1;
      continue;
    }
    if (c == '{') {
      size_t j = s.find('}', i + 1);
      if (j == std::string_view::npos) syntax();
      push(Tok::Date, "", start, dateLiteral(s.substr(i + 1, j - i - 1)));
      i = j + 1;
      continue;
    }
    if (c == '?') {
      size_t j = i + 1;
      // A name must follow the question mark directly; a lone ? or one followed by a blank is
      // refused.
      if (j >= s.size() || !identStart(s[j])) syntax();
      while (j < s.size() && identChar(s[j])) ++j;
      push(Tok::Param, upperAscii(s.substr(i + 1, j - i - 1)), start);
      i = j;
      continue;
    }
    // Tried before the single characters, or <= would be split into < and =. Alternative spellings
    // are unified here, so later code sees <> for != and #, and ^ for **.
    static const char* two[] = {"==", "!=", "<>", "<=", ">=", "**", "->"};
    bool done = false;
    for (const char* t : two) {
      if (s.compare(i, 2, t) == 0) {
        std::string op = t;
        if (op == "!=") op = "<>";
        if (op == "**") op = "^";
        push(Tok::Op, op, start);
        i += 2;
        done = true;
        break;
      }
    }
    if (done) continue;
    switch (c) {
      case '#': push(Tok::Op, "<>", start); break;
      // Kept apart from NOT, because the same character also separates database and table in a
      // file name.
      case '!': push(Tok::Op, "!", start); break;
      case '(': case ')': case ',': case '*': case '+': case '-': case '/': case '%': case '^':
      case '=': case '<': case '>': case '$': case ';':
      case '\\': case ':':  // only inside an unquoted file name
        push(Tok::Op, std::string(1, c), start);
        break;
      default: syntax();
    }
    ++i;
  }
  // The closing token sits at the end of the text. peek() and next() rely on the list ending this
  // way, and an error found here is reported as the end of the statement.
  push(Tok::End, "", s.size());
  return out;
}

// Words that end an expression or a name and so are never aliases.
bool reserved(const std::string& w) {
  // A word added here can no longer be a bare column, function, cursor or alias name, since name()
  // and primary() refuse it. After a qualifier, as in t.order, it is still read as a field.
  static const char* words[] = {"SELECT", "FROM", "WHERE", "GROUP", "BY", "HAVING", "ORDER", "UNION", "INTO",
                                "TO", "JOIN", "INNER", "LEFT", "RIGHT", "FULL", "OUTER", "ON", "AND", "OR",
                                "NOT", "IN", "IS", "NULL", "BETWEEN", "LIKE", "EXISTS", "AS", "ASC", "DESC",
                                "DISTINCT", "TOP", "PERCENT", "SET", "VALUES", "ALL", "NOFILTER", "READWRITE",
                                "CURSOR", "TABLE", "ARRAY", "FILE", "DBF", "ADDITIVE", "CROSS"};
  for (const char* x : words)
    if (w == x) return true;
  return false;
}

// Holds the state of a single parse: p_ moves forward and is never reset, so each text needs its
// own Parser. Methods called accept... consume a token if it matches, those called expect... throw
// if it does not, and those called is... just look.
class Parser {
 public:
  // Tokenizing happens here, so a lexical error is thrown from the constructor, before a Parser
  // exists.
  Parser(std::string_view text, bool fromData) : text_(text), toks_(tokenize(text)), data_(fromData) {}

  Statement statement() {
    Statement st;
    // Looked at but not consumed, because selectCore() expects the word itself; the other
    // statements have their first word taken here.
    if (isWord("SELECT")) {
      st.kind = Statement::Kind::Select;
      st.select = select(true);
    } else if (acceptWord("UPDATE")) {
      st.kind = Statement::Kind::Update;
      st.update = update();
    } else if (acceptWord("DELETE")) {
      st.kind = Statement::Kind::Delete;
      st.del = deleteStmt();
    } else if (acceptWord("INSERT")) {
      st.kind = Statement::Kind::Insert;
      st.insert = insert();
    } else {
      syntax();
    }
    expectEnd();
    return st;
  }

  // Where the parse stands in the text: the start of the current token.
  size_t where() const {
    if (toks_.empty()) return 0;
    return toks_[std::min(p_, toks_.size() - 1)].pos;
  }

  NodePtr dataExpression() {
    NodePtr e = expr();
    expectEnd();
    return e;
  }

  std::vector<OrderItem> dataOrder() {
    std::vector<OrderItem> items = orderList();
    expectEnd();
    return items;
  }

 private:
  // Looking past the end gives the End token, so lookahead needs no bounds check.
  const Token& peek(size_t k = 0) const { return toks_[std::min(p_ + k, toks_.size() - 1)]; }
  // Stays on the End token once there. The reference returned remains valid after the move because
  // the token list does not change during the parse.
  const Token& next() {
    const Token& t = toks_[p_];
    if (p_ + 1 < toks_.size()) ++p_;
    return t;
  }
  // The kind is compared as well as the text, so a quoted 'FROM' is never taken for the keyword.
  bool isWord(const char* w, size_t k = 0) const { return peek(k).kind == Tok::Ident && peek(k).text == w; }
  bool acceptWord(const char* w) {
    if (!isWord(w)) return false;
    next();
    return true;
  }
  void expectWord(const char* w) {
    if (!acceptWord(w)) syntax();
  }
  bool isOp(const char* o, size_t k = 0) const { return peek(k).kind == Tok::Op && peek(k).text == o; }
  bool acceptOp(const char* o) {
    if (!isOp(o)) return false;
    next();
    return true;
  }
  void expectOp(const char* o) {
    if (!acceptOp(o)) syntax();
  }
  void expectEnd() {
    // A ';' joining a second statement (or trailing) is refused like any other text.
    if (peek().kind != Tok::End) syntax();
  }
  std::string name() {
    if (peek().kind != Tok::Ident || reserved(peek().text)) syntax();
    return next().text;
  }

  // ---- statements ----
  std::shared_ptr<Select> select(bool top) {
    // `top` marks the outermost SELECT of a statement. With it false (subqueries, tables in
    // parentheses, INSERT ... SELECT) neither UNION nor INTO is consumed, and the caller refuses
    // what is left over.
    auto s = selectCore(top);
    while (top && acceptWord("UNION")) {
      bool all = acceptWord("ALL");
      bool paren = acceptOp("(");
      auto u = selectCore(false);
      if (paren) expectOp(")");
      // The parts hang on the first SELECT, which also receives the ORDER BY and the INTO written
      // after any of them.
      s->unions.emplace_back(all, std::move(u));
      intoClause(*s, top);
    }
    if (acceptWord("ORDER")) {
      expectWord("BY");
      s->orderBy = orderList();
      intoClause(*s, top);
    }
    return s;
  }

  // Serves both ORDER BY and the ORDER text from data. ASC is accepted and dropped, being the
  // default.
  std::vector<OrderItem> orderList() {
    std::vector<OrderItem> items;
    do {
      OrderItem it;
      it.expr = expr();
      if (acceptWord("DESC")) it.desc = true;
      else acceptWord("ASC");
      items.push_back(std::move(it));
    } while (acceptOp(","));
    return items;
  }

  // Called after nearly every clause, since the dialect lets the target stand at many places. It
  // returns without consuming anything when no target starts here.
  void intoClause(Select& s, bool top) {
    while (true) {
      if (isWord("INTO")) {
        // A part of a UNION ends where the INTO of the whole statement begins.
        if (!top) return;
        // A target set at an earlier place makes a second one an error, whichever clause it
        // follows.
        if (s.into.kind != IntoKind::None) syntax();
        next();
        if (acceptWord("CURSOR")) {
          s.into.kind = IntoKind::Cursor;
          s.into.name = name();
          while (true) {
            if (acceptWord("READWRITE")) s.into.readwrite = true;
            else if (acceptWord("NOFILTER")) s.into.nofilter = true;
            else break;
          }
        } else if (acceptWord("TABLE") || acceptWord("DBF")) {
          s.into.kind = IntoKind::Table;
          s.into.name = fileName();
        } else if (acceptWord("ARRAY")) {
          s.into.kind = IntoKind::Array;
          s.into.name = name();
        } else {
          syntax();
        }
      } else if (isWord("TO") && isWord("FILE", 1)) {
        // TO is taken as a target when FILE follows it, and is otherwise left for the caller to
        // judge.
        if (!top) return;
        if (s.into.kind != IntoKind::None) syntax();
        next();
        next();
        s.into.kind = IntoKind::File;
        s.into.name = fileName();
        if (acceptWord("ADDITIVE")) s.into.additive = true;
      } else {
        return;
      }
    }
  }

  // A file name: a quoted string or a bare name with folders and extension
  // as the file commands take it (sub\t1, ..\data\t1.dbf, c:\firma\t1,
  // sub/t1, database!table): the tokens written without a blank between
  // them, as written.
  std::string fileName() {
    // A quoted name is taken as it stands, blanks included, and skips the checks below.
    if (peek().kind == Tok::String) return next().value.str();
    auto pathOp = [](const Token& t) {
      return t.kind == Tok::Op && (t.text == "\\" || t.text == "/" || t.text == ":" || t.text == "." || t.text == "!");
    };
    const bool leading = pathOp(peek()) && peek().text != "!" && peek().text != ":";  // \t1, ..\t1, /t1
    // The first word may not be reserved, so a missing name before WHERE is noticed; later parts
    // of a path may be any word.
    if (!leading && (peek().kind != Tok::Ident || reserved(peek().text))) syntax();
    const size_t from = peek().pos;
    size_t end = from;
    bool any = false;
    while (true) {
      const Token& t = peek();
      // Tokens belong together while one starts where the last ended. In sub\t1 x they cover 0-3,
      // 3-4 and 4-6; x starts at 7, so it is left to be read as an alias.
      if (any && t.pos != end) break;  // a blank ends the name
      size_t len = 0;
      if (t.kind == Tok::Ident) len = t.raw.size();
      else if (t.kind == Tok::Number) len = t.text.size();
      else if (pathOp(t)) len = t.text.size();
      else break;
      next();
      end = t.pos + len;
      any = true;
    }
    // Cut from the text and not joined from tokens, because identifiers there are in upper case.
    std::string f(text_.substr(from, end - from));
    if (f.empty() || f.back() == '!' || f.back() == ':') syntax();
    return f;
  }

  std::shared_ptr<Select> selectCore(bool top) {
    expectWord("SELECT");
    auto s = std::make_shared<Select>();
    while (true) {
      // DISTINCT, ALL and TOP are accepted in any order; ALL changes nothing.
      if (acceptWord("DISTINCT")) s->distinct = true;
      else if (acceptWord("ALL")) {}
      else if (acceptWord("TOP")) {
        if (peek().kind != Tok::Number) syntax();
        s->top = next().value.toDouble();
        if (s->top < 0) syntax();
        if (acceptWord("PERCENT")) s->topPercent = true;
      } else break;
    }
    do {
      SelectItem it;
      // A bare * is handled here, since primary() refuses it; t.* goes through expr() and comes
      // back as a Star node with a qualifier.
      if (isOp("*")) {
        next();
        it.expr = std::make_unique<Node>();
        it.expr->kind = NodeKind::Star;
      } else {
        it.expr = expr();
        // AS is optional, so an unreserved word after an expression becomes its alias. A
        // misspelled FROM is swallowed this way and the error shows up at the word after it.
        if (acceptWord("AS")) it.alias = name();
        else if (peek().kind == Tok::Ident && !reserved(peek().text)) it.alias = name();
      }
      s->items.push_back(std::move(it));
    } while (acceptOp(","));
    intoClause(*s, top);
    if (acceptWord("FROM")) {
      Join first;
      first.table = tableRef();
      s->from.push_back(std::move(first));
      joinChain(s->from, *s, top, false);
    }
    intoClause(*s, top);
    if (acceptWord("WHERE")) s->where = expr();
    intoClause(*s, top);
    if (acceptWord("GROUP")) {
      expectWord("BY");
      do s->groupBy.push_back(expr());
      while (acceptOp(","));
    }
    if (acceptWord("HAVING")) s->having = expr();
    intoClause(*s, top);
    return s;
  }

  bool isJoinStart() const {
    return isWord("JOIN") || isWord("INNER") || isWord("LEFT") || isWord("RIGHT") || isWord("FULL") || isWord("CROSS");
  }

  // The joins after the first table. A table followed by another JOIN before
  // its ON starts a nested group whose chain ends where an ON follows an ON.
  void joinChain(std::vector<Join>& list, Select& s, bool top, bool nested) {
    while (true) {
      // Commas and INTO belong to the outer chain; inside a nested group they end the chain, and
      // the missing ON is then refused.
      if (!nested) {
        intoClause(s, top);
        if (acceptOp(",")) {
          Join j;
          j.type = JoinType::Comma;
          j.table = tableRef();
          list.push_back(std::move(j));
          continue;
        }
      }
      Join j;
      bool cross = false;
      if (acceptWord("INNER")) j.type = JoinType::Inner;
      else if (acceptWord("LEFT")) j.type = JoinType::Left;
      else if (acceptWord("RIGHT")) j.type = JoinType::Right;
      else if (acceptWord("FULL")) j.type = JoinType::Full;
      else if (acceptWord("CROSS")) cross = true;
      else if (isWord("JOIN")) j.type = JoinType::Inner;
      else return;
      if (!cross && j.type != JoinType::Inner) acceptWord("OUTER");
      expectWord("JOIN");
      j.table = tableRef();
      if (cross) {
        // A CROSS JOIN is stored as a comma join and takes no ON.
        j.type = JoinType::Comma;
        list.push_back(std::move(j));
        continue;
      }
      // In a LEFT JOIN b JOIN c ON x ON y, a second JOIN follows b before any ON. b then heads a
      // group, the recursive call adds c with x and stops at the second ON, and y becomes the
      // condition of the LEFT JOIN between a and the group.
      if (isJoinStart()) {
        auto g = std::make_shared<std::vector<Join>>();
        Join head;
        head.table = std::move(j.table);
        g->push_back(std::move(head));
        joinChain(*g, s, top, true);
        j.table = TableRef();
        j.table.group = std::move(g);
      }
      expectWord("ON");
      j.on = expr();
      list.push_back(std::move(j));
      if (nested && isWord("ON")) return;
    }
  }

  TableRef tableRef() {
    TableRef t;
    if (isOp("(") && isWord("SELECT", 1)) {
      next();
      // A SELECT in place of a table has no name of its own, so its alias is required, with or
      // without AS.
      t.sub = select(false);
      expectOp(")");
      acceptWord("AS");
      t.alias = name();
      return t;
    }
    t.name = fileName();
    // database!table
    std::string base = t.name;
    // The default alias is the bare file name: c:\data\t1.dbf loses its folders, then its
    // extension, and becomes T1.
    size_t cut = base.find_last_of("/\\!");
    if (cut != std::string::npos) base = base.substr(cut + 1);
    size_t dot = base.rfind('.');
    if (dot != std::string::npos) base = base.substr(0, dot);
    t.alias = upperAscii(base);
    if (acceptWord("AS")) t.alias = name();
    else if (peek().kind == Tok::Ident && !reserved(peek().text)) t.alias = name();
    return t;
  }

  std::shared_ptr<Update> update() {
    auto u = std::make_shared<Update>();
    // An alias may follow the table name; SET is reserved, so it is not mistaken for one.
    u->table = tableRef();
    expectWord("SET");
    do {
      std::string f = name();
      // The alias before the dot is dropped and not compared with the table; the field alone is
      // kept.
      if (acceptOp(".")) f = name();  // alias.field
      expectOp("=");
      u->sets.emplace_back(f, expr());
    } while (acceptOp(","));
    if (acceptWord("WHERE")) u->where = expr();
    return u;
  }

  std::shared_ptr<Delete> deleteStmt() {
    auto d = std::make_shared<Delete>();
    expectWord("FROM");
    d->table = tableRef();
    if (acceptWord("WHERE")) d->where = expr();
    return d;
  }

  std::shared_ptr<Insert> insert() {
    auto in = std::make_shared<Insert>();
    expectWord("INTO");
    in->table.name = fileName();
    in->table.alias = upperAscii(in->table.name);
    if (acceptOp("(")) {
      // The field list is optional and its length is not compared with the number of values here.
      do in->fields.push_back(name());
      while (acceptOp(","));
      expectOp(")");
    }
    if (acceptWord("VALUES")) {
      expectOp("(");
      do in->values.push_back(expr());
      while (acceptOp(","));
      expectOp(")");
    } else if (isWord("SELECT")) {
      in->select = select(false);
    } else {
      syntax();
    }
    return in;
  }

  // ---- expressions ----
  NodePtr make(NodeKind k) const {
    auto n = std::make_unique<Node>();
    n->kind = k;
    // Marks nodes that come from data text, so code walking the tree can tell them from those of
    // the statement.
    n->data = data_;
    return n;
  }
  NodePtr binary(std::string op, NodePtr a, NodePtr b) {
    auto n = make(NodeKind::Binary);
    n->op = std::move(op);
    n->args.push_back(std::move(a));
    n->args.push_back(std::move(b));
    return sized(std::move(n));
  }

  // One level of the parser's recursion, bounded.
  struct Nest : NestingLevel {
    explicit Nest(Parser& p) : NestingLevel(p.nest_, kMaxNesting, tooDeep) {}
  };
  // Records the depth of a node over its arguments; too deep a tree is refused.
  int depthOf(const Node* n) const {
    // Depth 1 is not stored, so a node without an entry counts as 1.
    auto it = depth_.find(n);
    return it == depth_.end() ? 1 : it->second;
  }
  // The depth is one more than that of the deepest argument, so arguments must be complete before
  // the call. A sum of 256 columns reaches 256 and passes; one more operand is refused.
  NodePtr sized(NodePtr n) {
    int d = 0;
    for (const NodePtr& a : n->args) d = std::max(d, depthOf(a.get()));
    if (++d > kMaxTreeDepth) tooDeep();
    if (d > 1) depth_[n.get()] = d;
    return n;
  }

  NodePtr expr() {
    Nest nest(*this);
    return orExpr();
  }
  // A chain of ORs or of ANDs becomes a balanced tree (the operators are
  // associative and the operands keep their order), so that a long
  // generated condition stays shallow.
  NodePtr balanced(const char* op, std::vector<NodePtr>& terms, size_t lo, size_t hi) {
    // Needs at least one term. Three terms split at 1 into t0 AND (t1 AND t2); a thousand
    // comparisons end about 12 levels deep, where a plain chain would exceed the limit.
    if (hi - lo == 1) return std::move(terms[lo]);
    size_t mid = lo + (hi - lo) / 2;
    NodePtr a = balanced(op, terms, lo, mid);
    return binary(op, std::move(a), balanced(op, terms, mid, hi));
  }
  NodePtr orExpr() {
    std::vector<NodePtr> terms;
    terms.push_back(andExpr());
    while (acceptWord("OR")) terms.push_back(andExpr());
    return balanced("OR", terms, 0, terms.size());
  }
  NodePtr andExpr() {
    std::vector<NodePtr> terms;
    terms.push_back(notExpr());
    while (acceptWord("AND")) terms.push_back(notExpr());
    return balanced("AND", terms, 0, terms.size());
  }
  NodePtr notExpr() {
    // NOT EXISTS is left to primary(), which makes it a negated Exists node. NOT and ! bind looser
    // than comparisons: NOT a = b is NOT (a = b).
    if ((isWord("NOT") && !isWord("EXISTS", 1)) || isOp("!")) {
      next();
      Nest nest(*this);
      auto n = make(NodeKind::Unary);
      n->op = "NOT";
      n->args.push_back(notExpr());
      return sized(std::move(n));
    }
    return comparison();
  }
  NodePtr comparison() {
    NodePtr a = additive();
    // All comparisons share one level and group from the left: a = b = c is (a = b) = c.
    while (true) {
      const Token& t = peek();
      if (t.kind == Tok::Op && (t.text == "=" || t.text == "==" || t.text == "<>" || t.text == "<" ||
                                t.text == "<=" || t.text == ">" || t.text == ">=" || t.text == "$")) {
        std::string op = next().text;
        a = binary(op, std::move(a), additive());
        continue;
      }
      bool neg = false;
      // NOT is consumed here just before IN, BETWEEN or LIKE, so a NOT elsewhere is not swallowed.
      if (isWord("NOT") && (isWord("IN", 1) || isWord("BETWEEN", 1) || isWord("LIKE", 1))) {
        next();
        neg = true;
      }
      if (acceptWord("IN")) {
        expectOp("(");
        if (isWord("SELECT")) {
          // Text from data may not reach other tables, so a subquery is refused here, in
          // parentheses and after EXISTS.
          if (data_) syntax();
          auto n = make(NodeKind::InSelect);
          n->args.push_back(std::move(a));
          n->sub = select(false);
          n->negated = neg;
          expectOp(")");
          a = std::move(n);
        } else {
          auto n = make(NodeKind::InList);
          n->args.push_back(std::move(a));
          do n->args.push_back(expr());
          while (acceptOp(","));
          expectOp(")");
          n->negated = neg;
          a = sized(std::move(n));
        }
        continue;
      }
      if (acceptWord("BETWEEN")) {
        auto n = make(NodeKind::Between);
        n->args.push_back(std::move(a));
        // The bounds are read with additive(), below the level of AND. In x BETWEEN 1 AND 5 AND y
        // the first AND thus belongs to BETWEEN and the second returns to andExpr().
        n->args.push_back(additive());
        expectWord("AND");
        n->args.push_back(additive());
        n->negated = neg;
        a = sized(std::move(n));
        continue;
      }
      if (acceptWord("LIKE")) {
        auto n = binary("LIKE", std::move(a), additive());
        if (neg) {
          // LIKE is an ordinary Binary node, so its negation is a NOT around it and not the
          // negated flag used by IN and BETWEEN.
          auto u = make(NodeKind::Unary);
          u->op = "NOT";
          u->args.push_back(std::move(n));
          a = sized(std::move(u));
        } else {
          a = std::move(n);
        }
        continue;
      }
      if (neg) syntax();
      if (acceptWord("IS")) {
        auto n = make(NodeKind::IsNull);
        n->negated = acceptWord("NOT");
        expectWord("NULL");
        n->args.push_back(std::move(a));
        a = sized(std::move(n));
        continue;
      }
      return a;
    }
  }
  NodePtr additive() {
    NodePtr a = term();
    while (isOp("+") || isOp("-")) {
      std::string op = next().text;
      a = binary(op, std::move(a), term());
    }
    return a;
  }
  NodePtr term() {
    NodePtr a = power();
    while (isOp("*") || isOp("/") || isOp("%")) {
      std::string op = next().text;
      a = binary(op, std::move(a), power());
    }
    return a;
  }
  NodePtr power() {
    // The sign is read before the power, so -2^2 is (-2)^2 = 4. The right side recurses, so 2^3^2
    // is 2^(3^2) = 512 and 2^-1 is accepted.
    NodePtr a = unary();
    if (acceptOp("^")) {
      Nest nest(*this);
      a = binary("^", std::move(a), power());
    }
    return a;
  }
  NodePtr unary() {
    if (acceptOp("-")) {
      Nest nest(*this);
      auto n = make(NodeKind::Unary);
      n->op = "-";
      n->args.push_back(unary());
      return sized(std::move(n));
    }
    // A plus sign leaves no node but still counts as a level of nesting, since a run of signs
    // recurses too.
    if (acceptOp("+")) {
      Nest nest(*this);
      return unary();
    }
    return primary();
  }
  NodePtr primary() {
    // This reference keeps naming the first token after next() has moved on.
    const Token& t = peek();
    switch (t.kind) {
      case Tok::Number: case Tok::String: case Tok::Date: case Tok::Logical: {
        auto n = make(NodeKind::Literal);
        n->value = t.value;
        n->text = t.text;
        next();
        return n;
      }
      case Tok::Null: {
        next();
        auto n = make(NodeKind::Literal);
        n->value = Value::null();
        return n;
      }
      case Tok::Param: {
        // Text from data cannot read program variables through ?name.
        if (data_) syntax();
        auto n = make(NodeKind::Param);
        n->name = next().text;
        return n;
      }
      case Tok::Op:
        if (t.text == "(") {
          next();
          if (isWord("SELECT")) {
            if (data_) syntax();
            auto n = make(NodeKind::Subquery);
            n->sub = select(false);
            expectOp(")");
            return n;
          }
          NodePtr e = expr();
          expectOp(")");
          return e;
        }
        syntax();
      case Tok::Ident: {
        // Must come before the check for reserved words, which include NULL and EXISTS.
        if (t.text == "NULL") {
          next();
          auto n = make(NodeKind::Literal);
          n->value = Value::null();
          return n;
        }
        if (t.text == "EXISTS" || (t.text == "NOT" && isWord("EXISTS", 1))) {
          if (data_) syntax();
          bool neg = t.text == "NOT";
          if (neg) next();
          next();
          expectOp("(");
          auto n = make(NodeKind::Exists);
          n->sub = select(false);
          n->negated = neg;
          expectOp(")");
          return n;
        }
        if (reserved(t.text)) syntax();
        std::string id = next().text;
        if (acceptOp("(")) {
          auto n = make(NodeKind::Call);
          n->name = id;
          if (acceptOp(")")) return n;
          // The star form, as in COUNT(*), has no arguments; the flag tells it from a call with
          // empty parentheses.
          if (isOp("*") && isOp(")", 1)) {
            next();
            next();
            n->star = true;
            return n;
          }
          if (acceptWord("DISTINCT")) n->distinct = true;
          do n->args.push_back(expr());
          while (acceptOp(","));
          expectOp(")");
          return sized(std::move(n));
        }
        if (isOp(".") || isOp("->")) {
          next();
          if (acceptOp("*")) {
            auto n = make(NodeKind::Star);
            n->qualifier = id;
            return n;
          }
          // After a qualifier any word is a field name, reserved or not.
          if (peek().kind != Tok::Ident) syntax();
          auto n = make(NodeKind::Column);
          n->qualifier = id;
          n->name = next().text;
          return n;
        }
        auto n = make(NodeKind::Column);
        n->name = id;
        return n;
      }
      default: syntax();
    }
  }

  // A view of the caller's text, from which file names are cut; the text must outlive the Parser.
  std::string_view text_;
  std::vector<Token> toks_;
  size_t p_ = 0;
  bool data_;
  int nest_ = 0;
  // Keyed by node address, which stays the same while a NodePtr is moved into its parent.
  std::unordered_map<const Node*, int> depth_;
};

// The engine's syntax error with the place it was found: the text from there.
[[noreturn]] void syntaxAt(std::string_view text, size_t pos) {
  // Quotes at most 30 bytes from the error on. Positions count from 1: in SELECT a FRM t, FRM is
  // taken as an alias and the message names t at position 14.
  pos = std::min(pos, text.size());
  std::string near(text.substr(pos, 30));
  if (text.size() - pos > 30) near += "...";
  std::string msg = errorText(err::SyntaxError);
  if (near.empty()) msg += " At the end of the statement (position " + std::to_string(pos + 1) + ").";
  else msg += " Near \"" + near + "\" (position " + std::to_string(pos + 1) + ").";
  throw Error(err::SyntaxError, msg);
}

}  // namespace

Statement parseStatement(std::string_view text) {
  // Declared outside the try block so that the handler can ask how far the parse got. If
  // tokenizing failed there is no Parser, and the message starts from the beginning of the text.
  std::optional<Parser> p;
  try {
    p.emplace(text, false);
    return p->statement();
  } catch (const Error& e) {
    // Just the plain syntax error gets a place added. Errors with a text of their own, such as the
    // one for nesting, and errors of other numbers pass through unchanged.
    if (e.number() != err::SyntaxError || e.text() != errorText(err::SyntaxError)) throw;
    syntaxAt(text, p ? p->where() : 0);
  }
}

// The data flag refuses subqueries and ?variables and marks the nodes. Errors leave without a
// position, as the handler above is not involved.
NodePtr parseDataExpression(std::string_view text) { return Parser(text, true).dataExpression(); }

std::vector<OrderItem> parseDataOrder(std::string_view text) { return Parser(text, true).dataOrder(); }

}  // namespace xb::sql
