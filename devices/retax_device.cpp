/*
 * Supplies the RETAX fiscal module as an object, from the host's factory or as a stand-alone base
 * device. The base device answers its commands with an error text, so callers need no null check.
 * The recording variant logs calls and takes their results from a script.
 */
#include "devices/retax_device.h"

#include "xbase/text/numbers.h"

namespace trav {

namespace {
RetaxFactory& factory() {
  static RetaxFactory f;
  return f;
}
}  // namespace

void setRetaxFactory(RetaxFactory f) { factory() = std::move(f); }

std::shared_ptr<RetaxDevice> makeRetaxDevice() {
  if (factory()) {
    // A factory may return null; the base device then takes its place.
    if (auto d = factory()()) return d;
  }
  return std::make_shared<RetaxDevice>();
}

int RetaxDevice::missing() {
  text_chyby = "Fiškálny modul RETAX nie je pripojený";
  return 0;
}
int RetaxDevice::hlavicka(const std::string&) { return missing(); }
int RetaxDevice::paragon(const std::string&) { return missing(); }
int RetaxDevice::parsum1() { return missing(); }
int RetaxDevice::parsum2() { return missing(); }
int RetaxDevice::pataparagon(const std::string&) { return missing(); }

int RecordingRetax::record(const std::string& name, const std::string& bytes, double number) {
  calls.push_back({name, bytes, number});
  // The current call is already in the list, so counting starts at 1: an entry for parsum1 with
  // nth 2 answers the second parsum1 only. Calls of other names do not count, and the first
  // matching entry wins.
  int nth = 0;
  for (const Call& c : calls)
    if (c.name == name) ++nth;
  for (const Scripted& s : script)
    if (s.name == name && s.nth == nth) {
      if (s.result != kOk) text_chyby = errorText;
      return s.result;
    }
  return kOk;
}

int RecordingRetax::parsum1() { return record("parsum1", parsum1_text, parsum1_suma); }
int RecordingRetax::parsum2() { return record("parsum2", "", parsum2_gt2); }
// The result is dropped, but a scripted failure still sets text_chyby.
void RecordingRetax::strihni(int lines) { record("strihni", lorezavac ? "cutter" : "", lines); }

std::vector<std::string> RecordingRetax::names() const {
  std::vector<std::string> r;
  for (const Call& c : calls) r.push_back(c.name);
  return r;
}

XB_DEFINE_CLASS(RetaxDevice, xb::Object, c) {
  c.prop("ctyp", &RetaxDevice::ctyp)
      .prop("komunikacny_port", &RetaxDevice::komunikacny_port)
      .prop("parsum1_suma", &RetaxDevice::parsum1_suma)
      .prop("parsum1_text", &RetaxDevice::parsum1_text)
      .prop("parsum2_gt3", &RetaxDevice::parsum2_gt3)
      .prop("parsum2_gt2", &RetaxDevice::parsum2_gt2)
      .prop("parsum2_dph0", &RetaxDevice::parsum2_dph0)
      .prop("parsum2_dph6", &RetaxDevice::parsum2_dph6)
      .prop("parsum2_dph25", &RetaxDevice::parsum2_dph25)
      .prop("parsum2_dan6", &RetaxDevice::parsum2_dan6)
      .prop("parsum2_dan25", &RetaxDevice::parsum2_dan25)
      .prop("lorezavac", &RetaxDevice::lorezavac)
      .prop("text_chyby", &RetaxDevice::text_chyby);
}

}  // namespace trav
