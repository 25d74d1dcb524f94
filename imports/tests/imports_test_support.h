// Helpers of the import tests: the firm folder of the export tests (settings,
// application object, tables as small DBF files, rows read back from disk)
// with a fuller partner table, a calling form with the progress properties,
// DBF sources written in a given code page, and files written as bytes.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "exports/tests/exports_test_support.h"
#include "imports/import_frame.h"
#include "imports/invoice_imports.h"
#include "xbase/text/dates.h"

namespace trav::importstest {

using namespace trav::exportstest;
namespace fs = std::filesystem;

// The partner table with the fields the imports fill.
inline Fields fullPartnerFields(int width = 4) {
  Fields f = partnerFields(width);
  using xb::dbf::field;
  for (auto x : {field("meno", 'C', 40), field("stat", 'C', 20), field("ucet", 'C', 15)}) f.push_back(x);
  return f;
}

struct ImportFirm : Firm {
  explicit ImportFirm(int partnerW = 4, int strdW = 3) : Firm(partnerW, strdW) {
    makeTable(path("partner.dbf"), fullPartnerFields(partnerW), {});
  }
  void partners(const std::vector<Cells>& rows) { makeTable(path("partner.dbf"), fullPartnerFields(partnerWidth), rows); }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& b : boxes()) out.push_back(b.text);
    return out;
  }
};

// The calling form: an object with the two progress properties.
inline std::shared_ptr<xb::Object> form() {
  auto f = std::make_shared<xb::EmptyObject>();
  f->addProperty("nteplomer", N(0));
  f->addProperty("nteplomercelkom", N(0));
  return f;
}

// A DBF source of `fields` in `codepage` (0: no mark), rows by name; texts are
// UTF-8 and stored in that page.
inline void makeSource(const std::string& path, const Fields& fields, const std::vector<Cells>& rows, int codepage) {
  xb::dbf::TableDef def;
  def.version = xb::dbf::version::FoxBase;
  def.codepage = codepage;
  def.fields = fields;
  auto t = xb::dbf::Table::create(path, def);
  for (const auto& c : rows) {
    xb::dbf::Record r = t->blank();
    std::vector<Value> vals = rowOf(fields, c);
    for (size_t i = 0; i < vals.size(); ++i) r.set(int(i), vals[i]);
    t->append(r);
  }
  t->close();
}

// The raw bytes of a field of a stored row.
inline std::string rawField(const std::string& path, uint32_t recno, const std::string& name) {
  auto t = xb::dbf::Table::open(path, xb::dbf::OpenMode::Shared);
  xb::dbf::Record r = t->read(recno);
  return std::string(r.rawField(t->fieldIndex(name)));
}

// Field layout read back: "NAME C(4)" per field in file order.
inline std::vector<std::string> layoutOf(const std::string& path) {
  auto t = xb::dbf::Table::open(path, xb::dbf::OpenMode::Shared);
  std::vector<std::string> out;
  for (const auto& f : t->fields()) {
    std::string s = xb::lower(f.name) + " " + std::string(1, f.type);
    if (f.type == 'C' || f.type == 'N') s += "(" + std::to_string(f.width) + (f.type == 'N' ? "," + std::to_string(f.decimals) : "") + ")";
    if (f.nullable) s += " NULL";
    out.push_back(s);
  }
  return out;
}

// What a child process works in: a fresh runtime on `folder` with the
// settings of Firm (and no temporary folder of its own to leave behind).
struct ChildFirm {
  xb::RuntimeScope scope;
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  explicit ChildFirm(const std::string& folder) {
    auto app = std::make_shared<startapp>();
    app->cusername = "DRUHY";
    xb::setPresenter(shown);
    xb::os::setDefaultFolder(folder);
    auto& v = xb::vars();
    v.declarePublic("oapp").value = Value::object(app);
    for (auto [n, val] : std::vector<std::pair<std::string, Value>>{
             {"dph1", N(10)}, {"dph2", N(20)}, {"druc", C("P")}, {"strd", L(false)}, {"u_dan1", C("343010")},
             {"u_dan2", C("343020")}})
      v.declarePublic(n).value = val;
  }
};

// Runs `body` in `n` child processes at once (each in a fresh runtime on
// the same folder) and answers their exit codes.
inline std::vector<int> inChildren(int n, const std::function<int(int)>& body) {
  std::vector<pid_t> kids;
  for (int i = 0; i < n; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) {
      int rc = 1;
      try {
        rc = body(i);
      } catch (...) {
        rc = 3;
      }
      ::_exit(rc);
    }
    kids.push_back(pid);
  }
  std::vector<int> out;
  for (pid_t k : kids) {
    int st = 0;
    ::waitpid(k, &st, 0);
    out.push_back(WIFEXITED(st) ? WEXITSTATUS(st) : 100 + WTERMSIG(st));
  }
  return out;
}

}  // namespace trav::importstest
