// `rozvozy`: gathers for the planning form of delivery runs what a run of a
// given day may take in: the day's planned items, orders to collect and to
// deliver, devices to move, web pick-ups and partners visited regularly.
// Apart from the runs themselves it reads the firm's SQL Server database on
// oapp.sqlhndl2. A query that fails leaves its cursor missing.
#pragma once

#include <memory>
#include <string>

#include "xbase/value/value.h"
#include "xbase/vars/object.h"

namespace trav {

// What rozvozy needs of its host form: its size, an information panel
// (`shapeinfo`, member `loadinfo`) and a short wait that a key or a click ends.
class rozvozy_host {
 public:
  virtual ~rozvozy_host() = default;
  virtual int height() const = 0;
  virtual int width() const = 0;
  virtual void addinfo(const std::string& name, const std::string& caption, int top, int left) = 0;
  virtual void removeinfo(const std::string& name) = 0;
  virtual void pockaj(double seconds) = 0;
};

class rozvozy : public xb::Object {
 public:
  std::shared_ptr<rozvozy_host> host;

  // Fills rozvpolden, rozv_call, rozv_ukon, rozv_prev, rozv_obj, rozv_part.
  void natiahnirozvozy(const xb::Value& den);

  XB_OBJECT_CLASS();
};

}  // namespace trav
