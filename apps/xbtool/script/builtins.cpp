// The commands of the runner that need no work areas: output, variables,
// memory files, SET options and files.
#include <filesystem>

#include "apps/xbtool/script/display.h"
#include "apps/xbtool/script/runner.h"
#include "xbase/dbf/refresh.h"
#include "xbase/os/files.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/memfile.h"
#include "xbase/vars/object.h"
#include "xbase/vars/vars.h"

namespace xb::script {

namespace {

bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// "name(3, 2)" -> name and the subscript texts.
std::string splitSubscripts(std::string_view t, std::vector<std::string>& subs) {
  std::string s = trim(t);
  size_t p = s.find_first_of("([");
  if (p == std::string::npos) return s;
  char close = s[p] == '(' ? ')' : ']';
  if (s.back() != close) throw Error::of(err::SyntaxError);
  subs = splitList(std::string_view(s).substr(p + 1, s.size() - p - 2));
  return trim(std::string_view(s).substr(0, p));
}

std::string bareName(std::string_view t) {
  std::string s = trim(t);
  if (s.size() > 2 && (s[0] == 'm' || s[0] == 'M') && s[1] == '.') s = s.substr(2);
  if (!validVarName(s)) throw Error::of(err::SyntaxError);
  return s;
}

size_t dimArg(Runner& r, const std::string& text) {
  double d = r.eval(text).toDouble();
  if (d < 1 || d > 65000) throw Error::of(err::SubscriptOutOfBounds);
  return size_t(d);
}

// DIMENSION-style declarations: "a(3), b(2, 4)".
template <class F>
void eachArray(Runner& r, std::string_view list, F make) {
  for (const std::string& item : splitList(list)) {
    std::vector<std::string> subs;
    std::string name = bareName(splitSubscripts(item, subs));
    if (subs.empty() || subs.size() > 2) throw Error::of(err::SyntaxError);
    make(name, dimArg(r, subs[0]), subs.size() == 2 ? dimArg(r, subs[1]) : size_t(0));
  }
}

bool onOff(std::string_view args) {
  std::string a = upper(trim(args));
  if (a == "ON") return true;
  if (a == "OFF") return false;
  throw Error::of(err::SyntaxError);
}

std::string afterTo(std::string_view args) {
  std::string a = trim(args);
  if (findKeyword(a, "TO") == 0) return trim(std::string_view(a).substr(2));
  return a;
}

void setDate(Runner&, std::string_view args) {
  static const std::pair<const char*, DateFormat> names[] = {
      {"AMERICAN", DateFormat::American}, {"ANSI", DateFormat::Ansi},     {"BRITISH", DateFormat::British},
      {"FRENCH", DateFormat::French},     {"GERMAN", DateFormat::German}, {"ITALIAN", DateFormat::Italian},
      {"JAPAN", DateFormat::Japan},       {"TAIWAN", DateFormat::Taiwan}, {"USA", DateFormat::Usa},
      {"MDY", DateFormat::Mdy},           {"DMY", DateFormat::Dmy},       {"YMD", DateFormat::Ymd},
      {"SHORT", DateFormat::Short},       {"LONG", DateFormat::Long}};
  std::string a = upper(afterTo(args));
  for (auto& [n, f] : names)
    if (a == n) {
      rt().set.date = f;
      return;
    }
  throw Error::of(err::SyntaxError);
}

int intArg(Runner& r, std::string_view args) { return int(r.eval(afterTo(args)).toDouble()); }

char charArg(Runner& r, std::string_view args) {
  Value v = r.eval(afterTo(args));
  if (!v.isText() || v.str().empty()) throw Error::of(err::FunctionArgument);
  return v.str()[0];
}

}  // namespace

void assignVariable(Runner& r, std::string_view target, Value v) {
  std::string t = trim(target);
  if (t.size() > 2 && (t[0] == 'm' || t[0] == 'M') && t[1] == '.') t = t.substr(2);
  if (size_t dot = t.rfind('.'); dot != std::string::npos && t.find_first_of("([") == std::string::npos) {
    // A property of an object: obj.prop = v.
    Value o = r.eval(t.substr(0, dot));
    if (o.kind() != Kind::Object || !o.obj()) throw Error::of(err::DataTypeMismatch);
    o.obj()->set(trim(std::string_view(t).substr(dot + 1)), v);
    return;
  }
  std::vector<std::string> subs;
  std::string name = bareName(splitSubscripts(t, subs));
  VarStore& vs = vars();
  if (subs.empty()) {
    vs.assign(name, std::move(v));
    return;
  }
  if (subs.size() > 2) throw Error::of(err::SyntaxError);
  auto index = [&](const std::string& t) {
    double d = r.eval(t).toDouble();
    if (d < 1) throw Error::of(err::SubscriptOutOfBounds);
    return size_t(d);
  };
  if (!vs.isArray(name)) {
    if (!vs.exists(name)) throw Error::of(err::VariableNotFound, name);
    throw Error::of(err::ArrayNotFound, name);
  }
  if (subs.size() == 1) vs.element(name, index(subs[0])) = std::move(v);
  else vs.element(name, index(subs[0]), index(subs[1])) = std::move(v);
}

std::string expandMacros(Runner& r, const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '&' || i + 1 >= line.size() || !(std::isalpha(static_cast<unsigned char>(line[i + 1])) || line[i + 1] == '_')) {
      out += line[i];
      continue;
    }
    size_t e = i + 1;
    while (e < line.size() && identChar(line[e])) ++e;
    std::string name = line.substr(i + 1, e - i - 1);
    Variable* v = vars().find(name);
    if (!v || v->isArray() || !v->value.isText() || v->value.isNull()) {
      out += line.substr(i, e - i);
    } else {
      out += trim(v->value.str());
      if (e < line.size() && line[e] == '.') ++e;
    }
    i = e - 1;
  }
  return out;
}

void print(Runner& r, std::string_view list, bool newline) {
  std::string line;
  bool first = true;
  for (const std::string& e : splitList(list)) {
    if (!first) line += ' ';
    first = false;
    line += display(r.eval(e));
  }
  r.out() << line;
  if (newline) r.out() << "\n";
}

void registerBuiltins(CommandRegistry& reg) {
  reg.add("STORE", [](Runner& r, std::string_view a) {
    size_t to = findKeyword(a, "TO");
    if (to == std::string_view::npos) throw Error::of(err::SyntaxError);
    Value v = r.eval(a.substr(0, to));
    for (const std::string& t : splitList(a.substr(to + 2))) assignVariable(r, t, v);
  });
  reg.add("PUBLIC", [](Runner& r, std::string_view a) {
    std::string s = trim(a);
    if (findKeyword(s, "ARRAY") == 0) {
      eachArray(r, std::string_view(s).substr(5),
                [](const std::string& n, size_t rows, size_t cols) { vars().declarePublicArray(n, rows, cols); });
      return;
    }
    for (const std::string& item : splitList(s)) {
      std::vector<std::string> subs;
      std::string name = bareName(splitSubscripts(item, subs));
      if (subs.empty()) vars().declarePublic(name);
      else eachArray(r, item, [](const std::string& n, size_t rows, size_t cols) { vars().declarePublicArray(n, rows, cols); });
    }
  });
  reg.add("PRIVATE", [](Runner& r, std::string_view a) {
    std::string s = trim(a);
    if (findKeyword(s, "ALL") == 0) return;  // every new variable is private anyway
    for (const std::string& item : splitList(s)) {
      std::vector<std::string> subs;
      std::string name = bareName(splitSubscripts(item, subs));
      if (subs.empty()) vars().hidePrivate(name);
      else eachArray(r, item, [](const std::string& n, size_t rows, size_t cols) { vars().declarePrivateArray(n, rows, cols); });
    }
  });
  reg.add("LOCAL", [](Runner& r, std::string_view a) {
    for (const std::string& item : splitList(a)) {
      std::vector<std::string> subs;
      std::string name = bareName(splitSubscripts(item, subs));
      vars().declareLocal(name);
      if (!subs.empty()) eachArray(r, item, [](const std::string& n, size_t rows, size_t cols) { vars().dimension(n, rows, cols); });
    }
  });
  auto dimension = [](Runner& r, std::string_view a) {
    eachArray(r, a, [](const std::string& n, size_t rows, size_t cols) { vars().dimension(n, rows, cols); });
  };
  reg.add("DIMENSION", dimension);
  reg.add("DECLARE", dimension);
  reg.add("RELEASE", [](Runner&, std::string_view a) {
    std::string s = trim(a);
    if (findKeyword(s, "ALL") == 0) {
      std::string rest = trim(std::string_view(s).substr(3));
      bool except = findKeyword(rest, "EXCEPT") == 0;
      bool like = findKeyword(rest, "LIKE") == 0;
      std::string pattern = except ? trim(std::string_view(rest).substr(6)) : like ? trim(std::string_view(rest).substr(4)) : "";
      vars().releaseAll(pattern, except);
      return;
    }
    for (const std::string& item : splitList(s)) vars().release(bareName(item));
  });
  reg.add("SAVE TO", [](Runner& r, std::string_view a) {
    std::string s = trim(a);
    size_t all = findKeyword(s, "ALL");
    std::string file = trim(std::string_view(s).substr(0, all));
    std::string pattern;
    bool except = false;
    if (all != std::string::npos) {
      std::string rest = trim(std::string_view(s).substr(all + 3));
      except = findKeyword(rest, "EXCEPT") == 0;
      if (!except && findKeyword(rest, "LIKE") != 0) throw Error::of(err::SyntaxError);
      pattern = trim(std::string_view(rest).substr(except ? 6 : 4));
    }
    saveMem(memFileName(r.fileName(file)), pattern, except);
  });
  reg.add("RESTORE FROM", [](Runner& r, std::string_view a) {
    std::string s = trim(a);
    size_t add = findKeyword(s, "ADDITIVE");
    std::string file = trim(std::string_view(s).substr(0, add));
    restoreMem(memFileName(r.fileName(file)), add != std::string::npos);
  });
  auto erase = [](Runner& r, std::string_view a) {
    std::error_code ec;
    std::string f = r.fileName(a);
    if (!std::filesystem::exists(f)) throw Error::of(err::FileNotFound);
    std::filesystem::remove(f, ec);
    if (ec) throw Error::of(err::FileAccessDenied);
  };
  reg.add("ERASE", erase);
  reg.add("DELETE FILE", erase);

  reg.add("SET DATE", setDate);
  reg.add("SET CENTURY", [](Runner& r, std::string_view a) {
    std::string s = upper(trim(a));
    if (s == "ON" || s == "OFF") rt().set.century = s == "ON";
    else rt().set.centuryBase = intArg(r, a);
  });
  reg.add("SET EXACT", [](Runner&, std::string_view a) { rt().set.exact = onOff(a); });
  reg.add("SET ANSI", [](Runner&, std::string_view a) { rt().set.ansi = onOff(a); });
  reg.add("SET DELETED", [](Runner&, std::string_view a) { rt().set.deleted = onOff(a); });
  reg.add("SET NEAR", [](Runner&, std::string_view a) { rt().set.nearSeek = onOff(a); });
  reg.add("SET SAFETY", [](Runner&, std::string_view a) { rt().set.safety = onOff(a); });
  reg.add("SET MULTILOCKS", [](Runner&, std::string_view a) { rt().set.multilocks = onOff(a); });
  reg.add("SET SECONDS", [](Runner&, std::string_view a) { rt().set.seconds = onOff(a); });
  reg.add("SET TALK", [](Runner&, std::string_view a) { onOff(a); });
  reg.add("SET DECIMALS", [](Runner& r, std::string_view a) {
    // SET DECIMALS TO with no value puts back the default.
    if (afterTo(a).empty()) {
      rt().set.decimals = SetOptions{}.decimals;
      return;
    }
    int n = intArg(r, a);
    if (n < 0 || n > 18) throw Error::of(err::FunctionArgument);
    rt().set.decimals = n;
  });
  reg.add("SET HOURS", [](Runner& r, std::string_view a) {
    int n = intArg(r, a);
    if (n != 12 && n != 24) throw Error::of(err::FunctionArgument);
    rt().set.hours = n;
  });
  reg.add("SET MEMOWIDTH", [](Runner& r, std::string_view a) { rt().set.memowidth = intArg(r, a); });
  reg.add("SET FDOW", [](Runner& r, std::string_view a) { rt().set.fdow = intArg(r, a); });
  reg.add("SET REPROCESS", [](Runner& r, std::string_view a) { rt().set.reprocess = intArg(r, a); });
  reg.add("SET POINT", [](Runner& r, std::string_view a) { rt().set.point = charArg(r, a); });
  reg.add("SET SEPARATOR", [](Runner& r, std::string_view a) { rt().set.separator = charArg(r, a); });
  reg.add("SET MARK", [](Runner& r, std::string_view a) {
    // SET MARK TO with no value: the date format's own separator again.
    rt().set.mark = afterTo(a).empty() ? SetOptions{}.mark : charArg(r, a);
  });
  // SET REFRESH TO n[, m]: m is how long a shared table's blocks are used.
  reg.add("SET REFRESH", [](Runner& r, std::string_view a) {
    std::vector<std::string> parts = splitList(afterTo(a));
    if (parts.empty() || parts.size() > 2) throw Error::of(err::FunctionArgument);
    auto num = [&r](const std::string& e) {
      Value v = r.eval(e);
      if (!v.isNumeric()) throw Error::of(err::FunctionArgument);
      return v.toDouble();
    };
    double n = num(parts[0]);
    std::optional<double> m;
    if (parts.size() == 2) m = num(parts[1]);
    if (!dbf::setRefresh(n, m)) throw Error::of(err::FunctionArgument);
  });
  reg.add("SET STRICTDATE", [](Runner& r, std::string_view a) {
    int n = afterTo(a).empty() ? SetOptions{}.strictdate : intArg(r, a);
    if (n < 0 || n > 2) throw Error::of(err::FunctionArgument);
    rt().set.strictdate = n;
  });
  reg.add("SET TEXTMERGE", [](Runner& r, std::string_view a) {
    // SET TEXTMERGE ON | OFF [...]: the delimiters and output target stay the defaults.
    std::string s = upper(trim(a));
    std::string first = s.substr(0, s.find(' '));
    if (first == "ON" || first == "OFF") r.setTextMerge(first == "ON");
    else if (!s.empty() && s.rfind("TO", 0) != 0 && s.rfind("DELI", 0) != 0) throw Error::of(err::SyntaxError);
  });
  // MD / MKDIR and RD / RMDIR: folders relative to the script's folder.
  auto md = [](Runner& r, std::string_view a) { os::makeDir(r.fileName(a)); };
  auto rd = [](Runner& r, std::string_view a) { os::removeDir(r.fileName(a)); };
  reg.add("MD", md);
  reg.add("MKDIR", md);
  reg.add("RD", rd);
  reg.add("RMDIR", rd);
}

}  // namespace xb::script
