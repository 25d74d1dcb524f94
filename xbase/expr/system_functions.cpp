// Functions over the runtime around an expression: files and names of files,
// the environment, the last error, SET(), objects, the running program and
// the engine's own version.
//
// Whatever reads or writes the file system or the environment, or creates
// objects, is registered unsafe: an expression that comes from data (a
// filter stored in a table) cannot probe or change files through it. The
// name helpers (JUSTFNAME, FORCEEXT, ...) only work on text and stay safe.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "xbase/expr/functions.h"
#include "xbase/expr/program_info.h"
#include "xbase/os/files.h"
#include "xbase/os/sysinfo.h"
#include "xbase/text/codepage.h"
#include "xbase/text/strings.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/errors.h"
#include "xbase/vars/object.h"

namespace xb::expr {

ProgramInfo& programInfo() { return rt().ext<ProgramInfo>(); }

namespace {

Value whole(double d) { return Value::number(d, -1, 0); }
Value text(std::string s) { return Value::character(std::move(s)); }
constexpr bool kUnsafe = false;

// A text argument with trailing blanks dropped (names from fields are padded).
std::string nameArg(Args a, size_t i) {
  std::string s = argText(a, i);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

template <class F>
void addName(FunctionRegistry& r, const char* name, int minArgs, int maxArgs, F f) {
  r.add(name, minArgs, maxArgs, [f](Args a, CallContext&) -> Value {
    for (const Value& v : a)
      if (v.isNull()) return Value::null(Kind::Character);
    return text(f(a));
  });
}

// The bytes of a file, read whole; Error 1 when it cannot be read.
std::string readWhole(const std::string& name) {
  auto path = os::findFile(name);
  if (!path) throw Error::of(xb::err::FileNotFound, name);
  std::ifstream in(*path, std::ios::binary);
  if (!in) throw Error::of(xb::err::FileAccessDenied);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool validUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (n < 0 || i + size_t(n) >= s.size()) return false;
    for (int k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + size_t(k)]) >> 6) != 2) return false;
    i += size_t(n) + 1;
  }
  return true;
}

// STRTOFILE's write: a new file is written beside and renamed into place, so
// a failed write never leaves half a file where a whole one was; appending
// adds to the end. The bytes written; Error 1705 when refused.
size_t writeWhole(const std::string& name, const std::string& bytes, bool append) {
  std::string path = os::resolve(name);
  if (append) {
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) throw Error::of(xb::err::FileAccessDenied);
    size_t n = std::fwrite(bytes.data(), 1, bytes.size(), f);
    bool ok = std::fclose(f) == 0 && n == bytes.size();
    if (!ok) throw Error::of(xb::err::FileAccessDenied);
    return n;
  }
  std::string tmp = path + ".~" + std::to_string(::getpid());
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) throw Error::of(xb::err::FileAccessDenied);
  size_t n = std::fwrite(bytes.data(), 1, bytes.size(), f);
  bool ok = n == bytes.size() && std::fflush(f) == 0 && ::fsync(fileno(f)) == 0;
  ok = std::fclose(f) == 0 && ok;
  std::error_code ec;
  if (ok) std::filesystem::rename(tmp, path, ec);
  if (!ok || ec) {
    std::filesystem::remove(tmp, ec);
    throw Error::of(xb::err::FileAccessDenied);
  }
  return n;
}

std::string dateFormatName(DateFormat f) {
  switch (f) {
    case DateFormat::American: return "AMERICAN";
    case DateFormat::Ansi: return "ANSI";
    case DateFormat::British: return "BRITISH";
    case DateFormat::French: return "FRENCH";
    case DateFormat::German: return "GERMAN";
    case DateFormat::Italian: return "ITALIAN";
    case DateFormat::Japan: return "JAPAN";
    case DateFormat::Taiwan: return "TAIWAN";
    case DateFormat::Usa: return "USA";
    case DateFormat::Mdy: return "MDY";
    case DateFormat::Dmy: return "DMY";
    case DateFormat::Ymd: return "YMD";
    case DateFormat::Short: return "SHORT";
    case DateFormat::Long: return "LONG";
  }
  return "AMERICAN";
}

Value onOff(bool b) { return text(b ? "ON" : "OFF"); }

// SET(name [, 1]): the setting as the engine reports it.
Value setting(const std::string& nameIn, bool second) {
  const SetOptions& s = rt().set;
  std::string n = upper(nameIn);
  while (!n.empty() && n.back() == ' ') n.pop_back();
  auto is = [&](const char* full) {
    std::string_view f(full);
    return n.size() >= 4 ? f.substr(0, n.size()) == n : f == n;
  };
  if (is("CENTURY")) return second ? whole(s.centuryBase) : onOff(s.century);
  if (is("DATE")) return text(dateFormatName(s.date));
  if (is("DECIMALS")) return whole(s.decimals);
  if (is("EXACT")) return onOff(s.exact);
  if (is("ANSI")) return onOff(s.ansi);
  if (is("NEAR")) return onOff(s.nearSeek);
  if (is("DELETED")) return onOff(s.deleted);
  if (is("SAFETY")) return onOff(s.safety);
  if (is("MULTILOCKS")) return onOff(s.multilocks);
  if (is("SECONDS")) return onOff(s.seconds);
  if (is("HOURS")) return whole(s.hours);
  if (is("POINT")) return text(std::string(1, s.point));
  if (is("SEPARATOR")) return text(std::string(1, s.separator));
  if (is("MARK")) return text(s.mark ? std::string(1, s.mark) : std::string());
  if (is("MEMOWIDTH")) return whole(s.memowidth);
  if (is("FDOW")) return whole(s.fdow);
  if (is("FWEEK")) return whole(s.fweek);
  if (is("REPROCESS")) return whole(s.reprocess);
  if (is("DEFAULT")) return text(os::defaultFolder());
  if (is("PATH")) return text(os::searchPathText());
  if (is("TALK")) return onOff(false);
  if (is("COLLATE")) return text(s.collate);
  badArgument();
}

}  // namespace

void registerSystemFunctions(FunctionRegistry& r) {
  // ---- names of files (text only) ----
  addName(r, "JUSTFNAME", 1, 1, [](Args a) { return os::justFname(nameArg(a, 0)); });
  addName(r, "JUSTEXT", 1, 1, [](Args a) { return os::justExt(nameArg(a, 0)); });
  addName(r, "JUSTPATH", 1, 1, [](Args a) { return os::justPath(nameArg(a, 0)); });
  addName(r, "JUSTSTEM", 1, 1, [](Args a) { return os::justStem(nameArg(a, 0)); });
  addName(r, "FORCEEXT", 2, 2, [](Args a) { return os::forceExt(nameArg(a, 0), nameArg(a, 1)); });
  addName(r, "FORCEPATH", 2, 2, [](Args a) { return os::forcePath(nameArg(a, 0), nameArg(a, 1)); });
  addName(r, "ADDBS", 1, 1, [](Args a) { return os::addBs(nameArg(a, 0)); });
  // DEFAULTEXT(name, ext): the extension added only when the name has none.
  addName(r, "DEFAULTEXT", 2, 2, [](Args a) {
    std::string n = nameArg(a, 0);
    return os::justExt(n).empty() && !n.empty() ? os::forceExt(n, nameArg(a, 1)) : n;
  });

  // ---- the file system (unsafe) ----
  r.add("FILE", 1, 2, [](Args a, CallContext&) {
    std::string n = nameArg(a, 0);
    return Value::logical(!n.empty() && os::fileExists(n));
  }, kUnsafe);
  r.add("DIRECTORY", 1, 2, [](Args a, CallContext&) {
    std::string n = nameArg(a, 0);
    if (n.empty()) return Value::logical(false);
    std::error_code ec;
    try {
      return Value::logical(std::filesystem::is_directory(os::resolve(n), ec));
    } catch (const Error&) {
      return Value::logical(false);
    }
  }, kUnsafe);
  // FILETOSTR(file): the file's bytes as text: UTF-8 as it is, anything else
  // read in the firm's code page (Windows-1250).
  r.add("FILETOSTR", 1, 1, [](Args a, CallContext&) {
    std::string bytes = readWhole(nameArg(a, 0));
    return text(validUtf8(bytes) ? std::move(bytes) : toUtf8(bytes, 1250));
  }, kUnsafe);
  // STRTOFILE(text, file [, append]): text is written in UTF-8, a binary
  // value byte for byte. The number of bytes written.
  r.add("STRTOFILE", 2, 3, [](Args a, CallContext&) {
    if (!(a[0].isText() || a[0].kind() == Kind::Binary) || a[0].isNull()) badArgument();
    bool append = false;
    if (hasArg(a, 2)) append = a[2].kind() == Kind::Logical ? a[2].asBool() : argInt(a, 2) == 1;
    std::string n = nameArg(a, 1);
    if (n.empty()) badArgument();
    return whole(double(writeWhole(n, a[0].str(), append)));
  }, kUnsafe);
  r.add("CURDIR", 0, 0, [](Args, CallContext&) { return text(os::addBs(os::defaultFolder())); }, kUnsafe);
  r.add("FULLPATH", 1, 2, [](Args a, CallContext&) {
    std::string n = nameArg(a, 0);
    if (auto f = os::findFile(n)) return text(*f);
    return text(os::translate(n));
  }, kUnsafe);
  r.add("GETENV", 1, 1, [](Args a, CallContext&) {
    const char* v = std::getenv(nameArg(a, 0).c_str());
    return text(v ? v : "");
  }, kUnsafe);
  // ADIR(array, mask [, attributes]): rows of name, size, date, time and
  // attributes; the number of files (the array is left alone when none).
  r.add("ADIR", 1, 4, [](Args a, CallContext& c) {
    const std::string& name = arrayArg(a, 0);
    std::string mask = hasArg(a, 1) ? nameArg(a, 1) : "*.*";
    std::string attrs = hasArg(a, 2) ? nameArg(a, 2) : "";
    std::vector<os::DirEntry> rows = os::adir(mask, attrs);
    if (rows.empty()) return whole(0);
    ArrayCopy arr{rows.size(), 5, {}};
    for (const auto& e : rows) {
      arr.elems.push_back(text(upper(e.name)));
      arr.elems.push_back(whole(double(e.size)));
      arr.elems.push_back(Value::date(e.date));
      arr.elems.push_back(text(e.time));
      arr.elems.push_back(text(e.attributes));
    }
    writeArray(c.scope, name, std::move(arr));
    return whole(double(rows.size()));
  }, kUnsafe, 1);

  // ---- the last error ----
  r.add("ERROR", 0, 0, [](Args, CallContext&) { return whole(lastErrorNumber()); });
  r.add("MESSAGE", 0, 1, [](Args a, CallContext&) {
    if (hasArg(a, 0)) return text("");  // MESSAGE(1): the program line, which expressions do not have
    return text(message());
  });
  // AERROR(array): one row of seven columns about the last error; 0 rows
  // (the array left alone) when there was none.
  r.add("AERROR", 1, 1, [](Args a, CallContext& c) {
    std::optional<Array> e = aerror();
    if (!e) return whole(0);
    ArrayCopy arr{e->rows(), e->cols(), {}};
    for (size_t i = 1; i <= e->size(); ++i) arr.elems.push_back(e->at(i));
    writeArray(c.scope, arrayArg(a, 0), std::move(arr));
    return whole(double(e->rows()));
  }, true, 1);

  // ---- settings, program, engine ----
  r.add("SET", 1, 2, [](Args a, CallContext&) { return setting(argText(a, 0), hasArg(a, 1) && argInt(a, 1) == 1); });
  r.add("PROGRAM", 0, 1, [](Args a, CallContext&) {
    const auto& st = programInfo().stack;
    if (!hasArg(a, 0)) return text(st.empty() ? "" : st.back().name);
    int64_t n = argInt(a, 0);
    if (n == -1) return whole(double(st.size()));
    if (n < 0) badArgument();
    return text(n >= 1 && size_t(n) <= st.size() ? st[size_t(n - 1)].name : "");
  });
  r.add("LINENO", 0, 1, [](Args, CallContext&) {
    const auto& st = programInfo().stack;
    return whole(st.empty() ? 0 : st.back().line);
  });
  auto pcount = [](Args, CallContext&) {
    const auto& st = programInfo().stack;
    return whole(st.empty() ? 0 : st.back().pcount);
  };
  r.add("PCOUNT", 0, 0, pcount);
  r.add("PARAMETERS", 0, 0, pcount);
  // VERSION(): the engine level programs test (VERSION(5) is 900).
  r.add("VERSION", 0, 1, [](Args a, CallContext&) {
    int64_t n = hasArg(a, 0) ? argInt(a, 0) : 0;
    switch (n) {
      case 0: return text("xbase runtime 09.00.0000.0000 for Linux");
      case 1: return text("xbase runtime 09.00.0000.0000 for Linux");
      case 2: return whole(2);  // the professional edition's number
      case 3: return text("00");
      case 4: return text("09.00.0000.0000");
      case 5: return whole(900);
      default: badArgument();
    }
  });
  r.add("OS", 0, 1, [](Args a, CallContext&) {
    os::OsVersion v = os::osVersion();
    int64_t n = hasArg(a, 0) ? argInt(a, 0) : 0;
    if (n == 0 || n == 1) return text(v.name + " " + std::to_string(v.major) + "." + (v.minor < 10 ? "0" : "") + std::to_string(v.minor));
    if (n == 3) return text(std::to_string(v.major));
    if (n == 4) return text(std::to_string(v.minor));
    if (n == 5) return text(std::to_string(v.build));
    return text("");
  });

  // ---- objects (unsafe: a class's code runs) ----
  auto create = [](Args a, CallContext&) {
    std::string n = nameArg(a, 0);
    if (n.empty()) badArgument();
    return Value::object(createObject(n));
  };
  r.add("CREATEOBJECT", 1, -1, create, kUnsafe);
  r.add("NEWOBJECT", 1, -1, create, kUnsafe);
}

}  // namespace xb::expr
