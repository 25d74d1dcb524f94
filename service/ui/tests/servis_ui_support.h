// Helpers of the tests of the service module's controls: the firm folder of
// the service tests, and doubles for what is built apart: the forms opened by
// name, the manufacturer web-service program and the hosting form.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "service/tests/service_test_support.h"
#include "service/ui/hostif.h"
#include "ui/model/vybhodfilter.h"
#include "xbase/data/commands.h"
#include "xbase/data/cursor.h"

namespace trav::servisui {

using namespace servicetest;

// Records every form opened and answers from a table by form name; `onOpen`
// sees the data as the form would on opening.
struct Opener : ui::FormOpener {
  struct Call {
    std::string name;
    std::vector<Value> args;
  };
  std::vector<Call> calls;
  std::map<std::string, Value> answers;
  std::function<void(const std::string&)> onOpen;
  Value open(const std::string& name, const std::vector<Value>& args) override {
    calls.push_back({name, args});
    if (onOpen) onOpen(name);
    auto it = answers.find(name);
    return it == answers.end() ? Value::logical(false) : it->second;
  }
};

struct Runner : ServexpRunner {
  std::vector<std::vector<std::string>> calls;
  bool run(const std::vector<std::string>& args) override {
    calls.push_back(args);
    return true;
  }
};

struct Host : servis_host {
  int ksumy = 0, doplnenia = 0;
  bool pridaj = false;
  std::optional<bool> kontrola;
  std::optional<std::string> filter;
  std::string alias;
  std::function<void()> onDopln;
  std::optional<std::string> cdabafilter() const override { return filter; }
  std::optional<bool> lkontiris() const override { return kontrola; }
  bool lcipridaj() const override { return pridaj; }
  std::string calias() const override { return alias; }
  void doplnudaje() override {
    ++doplnenia;
    if (onDopln) onDopln();
  }
  void ksuma() override { ++ksumy; }
};

// A table of the firm folder with a tag on `tagExpr` named `tag`.
inline void tableWithTag(Firm& f, const std::string& name, const Fields& fields, const std::vector<Cells>& rows,
                         const std::string& tagExpr, const std::string& tag) {
  makeRows(f.path(name + ".dbf"), fields, rows);
  xb::UseOptions o;
  o.table = f.path(name + ".dbf");
  o.exclusive = true;
  xb::indexOn(xb::session().use(o), tagExpr, tag);
  xb::session().closeAlias(name);
}

inline std::string str(const Value& v) { return v.isText() ? xb::rtrim(v.str()) : std::string(); }

}  // namespace trav::servisui
