#include "backup/zaloha_util.h"

#include <algorithm>
#include <filesystem>

#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"

namespace trav::zal {

namespace fs = std::filesystem;

std::string text(const xb::Cursor& c, const char* name) {
  int i = c.fieldIndex(name);
  if (i < 0) return {};
  xb::Value v = c.get(i);
  return v.isText() && !v.isNull() ? xb::alltrim(v.str()) : std::string();
}

bool flag(const xb::Cursor& c, const char* name) {
  int i = c.fieldIndex(name);
  if (i < 0) return false;
  xb::Value v = c.get(i);
  return v.kind() == xb::Kind::Logical && !v.isNull() && v.asBool();
}

std::string disk(const std::string& name) {
  if (name.empty()) return {};
  try {
    return xb::os::resolve(name);
  } catch (const xb::Error&) {
    return {};
  }
}

std::string join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  char last = folder.back();
  return (last == '\\' || last == '/') ? folder + name : folder + "\\" + name;
}

bool makeFolder(const std::string& folder) {
  std::string d = disk(folder);
  if (d.empty()) return false;
  std::error_code ec;
  fs::create_directories(d, ec);
  return fs::is_directory(d, ec);
}

bool exists(const std::string& path) {
  std::string d = disk(path);
  std::error_code ec;
  return !d.empty() && fs::exists(d, ec);
}

std::vector<std::string> filesOf(const std::string& folder, const std::string& mask) {
  std::vector<std::string> out;
  std::string d = disk(folder);
  std::error_code ec;
  if (d.empty() || !fs::is_directory(d, ec)) return out;
  for (const auto& e : fs::directory_iterator(d, ec)) {
    if (!e.is_regular_file(ec)) continue;
    std::string n = e.path().filename().string();
    if (xb::os::maskMatch(mask.empty() ? "*.*" : mask, n)) out.push_back(e.path().string());
  }
  std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
    return xb::lower(fs::path(a).filename().string()) < xb::lower(fs::path(b).filename().string());
  });
  return out;
}

std::vector<std::string> tableFiles(const std::string& dbfPath) {
  std::vector<std::string> out{dbfPath};
  std::string stem = fs::path(dbfPath).stem().string();
  fs::path dir = fs::path(dbfPath).parent_path();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::string n = e.path().filename().string();
    std::string ext = xb::lower(e.path().extension().string());
    if (xb::lower(e.path().stem().string()) == xb::lower(stem) && (ext == ".fpt" || ext == ".cdx"))
      out.push_back(e.path().string());
  }
  return out;
}

void stop(const std::string& text, const std::string& title) {
  xb::messageBox(text, xb::mb::Ok + xb::mb::IconStop, title);
}
void warn(const std::string& text, const std::string& title) {
  xb::messageBox(text, xb::mb::Ok + xb::mb::IconExclamation, title);
}

}  // namespace trav::zal

#include "xbase/data/session.h"
#include "xbase/data/transaction.h"
#include "xbase/dbf/table.h"

namespace trav::zal {
void closeIfOpen(const std::string& alias) {
  auto& s = xb::session();
  if (!alias.empty() && s.used(alias)) s.closeAlias(alias);
}
}  // namespace trav::zal

namespace trav::zal {
bool isDbfTable(xb::Cursor& c) {
  auto* d = dynamic_cast<xb::DbfCursor*>(&c);
  return d && !d->temporary() && d->table() != nullptr;
}
}  // namespace trav::zal

namespace trav::zal {
void inTransaction(const std::function<void()>& body, const std::function<void()>& ifNotUndone) {
  xb::beginTransaction();
  try {
    body();
    xb::endTransaction();
  } catch (...) {
    bool undone = true;
    try {
      xb::rollbackTransaction();
    } catch (...) {
      undone = false;
    }
    if (!undone && ifNotUndone) ifNotUndone();
    throw;
  }
}

void deleteAllRows(xb::Cursor& c) {
  uint32_t n = c.reccount();
  for (uint32_t r = 1; r <= n; ++r) {
    c.go(r);
    if (!c.deleted()) c.deleteCurrent();
  }
}

void packRows(xb::Cursor& c) {
  if (xb::dbf::Table* t = c.table()) {
    t->pack();
    c.ordersChanged();
  }
}
}  // namespace trav::zal

namespace trav::zal {
void setAside(const std::vector<std::string>& files, const std::string& aside) {
  for (const auto& f : files)
    fs::copy_file(f, fs::path(aside) / fs::path(f).filename(), fs::copy_options::overwrite_existing);
}

void putBack(const std::vector<std::string>& files, const std::string& aside) {
  std::error_code ec;
  for (const auto& f : files)
    fs::copy_file(fs::path(aside) / fs::path(f).filename(), f, fs::copy_options::overwrite_existing, ec);
}

void dropAside(const std::vector<std::string>& files, const std::string& aside) {
  std::error_code ec;
  for (const auto& f : files) fs::remove(fs::path(aside) / fs::path(f).filename(), ec);
}
}  // namespace trav::zal
