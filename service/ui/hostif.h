// What the service module's controls need of the form that hosts them and of
// the programs built apart: the host form's members, the line cursor's
// totals, and the manufacturer web-service program `servexp`.
//
// A control's host is the one set on the control, else the form it sits on
// when that form implements servis_host; without either the defaults below
// hold (no code letter, no new order, nothing to complete).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/model/control.h"
#include "xbase/value/value.h"

namespace trav {

class servis_host {
 public:
  virtual ~servis_host() = default;
  // The host's text property `cdabafilter`, when it has one.
  virtual std::optional<std::string> cdabafilter() const { return std::nullopt; }
  // The code letter handed to the repair-code form.
  virtual std::string ccodeiris() const { return ccodeiris_; }
  virtual void setCcodeiris(const std::string& v) { ccodeiris_ = v; }
  // The host's check flag for the repair-code form, when it has one.
  virtual std::optional<bool> lkontiris() const { return std::nullopt; }
  // A new order is being entered.
  virtual bool lcipridaj() const { return false; }
  // The key value that detail forms read.
  virtual std::string cklhodnota() const { return cklhodnota_; }
  virtual void setCklhodnota(const std::string& v) { cklhodnota_ = v; }
  // The host's main alias.
  virtual std::string calias() const { return {}; }
  // Copies further data of the register that is current in `_aktkasa`.
  virtual void doplnudaje() {}
  // The stock engine of the host recomputes the totals of the lines in `skv`.
  virtual void ksuma() {}

 private:
  std::string ccodeiris_, cklhodnota_;
};

// The host of a control: `own` when set, else its form when that is a
// servis_host, else one with the defaults.
servis_host* hostOf(ui::Control& c, const std::shared_ptr<servis_host>& own);

// Starts the manufacturer web-service program with its arguments; whether
// it ran. The default starts `servexp` from PATH as an argument vector (no
// shell) and waits for it.
class ServexpRunner {
 public:
  virtual ~ServexpRunner() = default;
  virtual bool run(const std::vector<std::string>& args) = 0;
};
void setServexpRunner(std::shared_ptr<ServexpRunner> r);
bool servexp(const std::vector<std::string>& args);

// A query on the firm's ad-hoc connection (oapp.sqlhndl2) whose one marker
// takes `value` as a parameter; its rows open as the cursor `alias`, which
// replaces one of that name. False (and no cursor) when the query fails.
bool sqldotaz(const std::string& alias, const std::string& sql, const xb::Value& value);

}  // namespace trav
