// The RETAX fiscal module as the receipt class drives it: one object per
// receipt, its pieces sent by hlavicka / paragon / pataparagon, the total by
// parsum1 and the registration in the fiscal memory by parsum2. Every call
// answers a result code, 170 meaning success. The module itself lies outside
// this system: the host registers the object that reaches it. With none
// registered, every call answers 0 and `text_chyby` says that no module is
// available, so a receipt fails cleanly instead of being reported as done.
//
// Texts passed in are the bytes that go to the module (already in the
// printer's code page).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "xbase/vars/object.h"

namespace trav {

class RetaxDevice : public xb::Object {
 public:
  static constexpr int kOk = 170;

  std::string ctyp;
  double komunikacny_port = 1;
  double parsum1_suma = 0;
  std::string parsum1_text;
  double parsum2_gt3 = 0, parsum2_gt2 = 0, parsum2_dph0 = 0, parsum2_dph6 = 0, parsum2_dph25 = 0, parsum2_dan6 = 0,
         parsum2_dan25 = 0;
  bool lorezavac = false;
  std::string text_chyby;

  virtual int hlavicka(const std::string& bytes);
  virtual int paragon(const std::string& bytes);
  virtual int parsum1();
  virtual int parsum2();
  virtual int pataparagon(const std::string& bytes);
  virtual void otvor_zasuvku() {}
  virtual void strihni(int lines) {}
  virtual void zneplat() {}

  XB_OBJECT_CLASS();

 protected:
  // The answer of a module that is not there.
  int missing();
};

// The host's maker of the module object (one per receipt); empty: none.
using RetaxFactory = std::function<std::shared_ptr<RetaxDevice>()>;
void setRetaxFactory(RetaxFactory f);
// A new module object: the registered one's, else the one that answers 0.
std::shared_ptr<RetaxDevice> makeRetaxDevice();

// A module for tests: records every call in order with what it carried and
// answers from a script (calls not scripted answer 170).
class RecordingRetax : public RetaxDevice {
 public:
  struct Call {
    std::string name;   // "hlavicka", "paragon", "parsum1", ...
    std::string bytes;  // the piece, or for parsum1/parsum2 their properties
    double number = 0;  // strihni's lines
  };
  std::vector<Call> calls;
  // Result of the n-th call of a method (1-based), e.g. {"paragon", 1, 171}.
  struct Scripted {
    std::string name;
    int nth;
    int result;
  };
  std::vector<Scripted> script;
  std::string errorText = "Chyba modulu";

  int hlavicka(const std::string& bytes) override { return record("hlavicka", bytes); }
  int paragon(const std::string& bytes) override { return record("paragon", bytes); }
  int parsum1() override;
  int parsum2() override;
  int pataparagon(const std::string& bytes) override { return record("pataparagon", bytes); }
  void otvor_zasuvku() override { record("otvor_zasuvku", ""); }
  void strihni(int lines) override;
  void zneplat() override { record("zneplat", ""); }
  // The names of the calls, in order.
  std::vector<std::string> names() const;

 private:
  int record(const std::string& name, const std::string& bytes, double number = 0);
};

}  // namespace trav
