// The sales form's own small helpers, shared by its source files.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "sales/predaj_util.h"
#include "sales/sklpredaj.h"
#include "stockui/polia.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/value/error.h"
#include "xbase/vars/memfile.h"
#include "xbase/vars/vars.h"

namespace trav::predaj {

using xb::Value;
namespace fs = std::filesystem;

// The window's minimum size.
inline constexpr int kMinWidth = 787, kMinHeight = 480;
inline bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }
inline std::string upper(const std::string& s) { return xb::upper(s); }

inline bool cflag(const xb::Cursor& c, const char* f) {
  if (c.fieldIndex(f) < 0) return false;
  Value v = c.get(f);
  return v.kind() == xb::Kind::Logical && v.asBool();
}

inline void setPublic(const char* name, const Value& v) {
  if (xb::Variable* var = xb::vars().find(name))
    var->value = v;
  else
    xb::vars().declarePublic(name).value = v;
}

// Day and month of today as DDMM.
inline std::string ddmm() {
  int32_t d = xb::today();
  return cislice(xb::day(d), 2) + cislice(xb::month(d), 2);
}

// One text variable of a memory file; nullopt when the file is missing or
// holds no such text.
inline std::optional<std::string> memText(const std::string& path, const std::string& name) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  try {
    for (const xb::MemEntry& e : xb::decodeMem(ss.str(), path))
      if (e.name == name && e.value.isText()) return e.value.str();
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// Keeps a cursor's record pointer.
class KeepPointer {
 public:
  explicit KeepPointer(xb::Cursor* c) : c_(c), rec_(c && !c->eof() ? c->recno() : 0) {}
  ~KeepPointer() {
    if (!c_) return;
    try {
      if (rec_) {
        c_->go(rec_);
      } else {
        c_->goBottom();
        if (!c_->eof()) c_->skip();
      }
    } catch (const xb::Error&) {
    }
  }

 private:
  xb::Cursor* c_;
  uint32_t rec_;
};

inline std::string defaultFolder() {
  std::string d = xb::os::defaultFolder();
  return d.empty() ? fs::current_path().string() : d;
}

}  // namespace trav::predaj
