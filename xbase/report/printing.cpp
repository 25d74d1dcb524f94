/*
 * Translates between PrinterSettings and the option strings of CUPS: fromDest reads a
 * destination's options into settings, while submit, submitRaw and deviceSettings write settings
 * back out. The lookups in CupsPrintSystem go through withDests, which owns the destination list,
 * so their results are copied out before it is freed. Failure comes back as false with a text in
 * `error`, or as an empty optional from a lookup. RecordingPrintSystem answers from its public
 * vectors instead and refuses jobs for printers it does not hold.
 */
#include "xbase/report/printing.h"

#include <cups/cups.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "xbase/value/runtime.h"

namespace xb::report {

namespace {

// The cast matters because std::tolower is undefined for negative values, which a plain char can
// hold for the non-ASCII bytes of a name.
std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Numbers without a case of their own, 9 among them, come out as A4. The cases must stay in step
// with paperOf, which maps names back: 5 gives the legal name, and that name gives 5 again.
const char* media(int paper) {
  switch (paper) {
    case 1: return "na_letter_8.5x11in";
    case 5: return "na_legal_8.5x14in";
    case 8: return "iso_a3_297x420mm";
    case 11: return "iso_a5_148x210mm";
    default: return "iso_a4_210x297mm";
  }
}

// Matches a part of the name, so "Letter" and "na_letter_8.5x11in" both give 1; the first match in
// this order wins. A name without a match gives 9, which media() turns into A4.
int paperOf(const std::string& m) {
  std::string s = lower(m);
  if (s.find("letter") != std::string::npos) return 1;
  if (s.find("legal") != std::string::npos) return 5;
  if (s.find("a3") != std::string::npos) return 8;
  if (s.find("a5") != std::string::npos) return 11;
  return 9;
}

// cupsGetOption answers null for an option the destination does not carry, and then the default of
// PrinterSettings stays. The strings are copied, so the result outlives the destination list.
PrinterSettings fromDest(const cups_dest_t& d) {
  PrinterSettings p;
  p.name = d.name ? d.name : "";
  if (const char* m = cupsGetOption("media", d.num_options, d.options)) p.paperSize = paperOf(m);
  // In IPP the value 4 is landscape and becomes 1 here; anything else, such as 3 for portrait,
  // becomes 0. submit does the reverse.
  if (const char* o = cupsGetOption("orientation-requested", d.num_options, d.options))
    p.orientation = std::string(o) == "4" ? 1 : 0;
  if (const char* s = cupsGetOption("sides", d.num_options, d.options))
    p.duplex = std::string(s) == "two-sided-long-edge" ? 2 : std::string(s) == "two-sided-short-edge" ? 3 : 1;
  if (const char* c = cupsGetOption("copies", d.num_options, d.options)) p.copies = std::max(1, std::atoi(c));
  if (const char* m = cupsGetOption("printer-make-and-model", d.num_options, d.options)) p.model = m;
  return p;
}

// Every destination of the service, freed on return.
template <class F>
auto withDests(F f) {
  cups_dest_t* dests = nullptr;
  int n = cupsGetDests(&dests);
  // f has to return a value of its own: the list is freed right after, so a pointer into it would
  // dangle.
  auto out = f(dests, n);
  cupsFreeDests(n, dests);
  return out;
}

}  // namespace

std::vector<std::string> CupsPrintSystem::printers() {
  return withDests([](cups_dest_t* d, int n) {
    std::vector<std::string> out;
    // An entry with an instance is a saved set of options for a queue, not a further printer, so
    // it is left out of the names.
    for (int i = 0; i < n; ++i)
      if (!d[i].instance) out.push_back(d[i].name);
    return out;
  });
}

std::optional<PrinterSettings> CupsPrintSystem::defaultPrinter() {
  return withDests([](cups_dest_t* d, int n) -> std::optional<PrinterSettings> {
    for (int i = 0; i < n; ++i)
      if (d[i].is_default) return fromDest(d[i]);
    return std::nullopt;
  });
}

std::optional<PrinterSettings> CupsPrintSystem::printer(const std::string& name) {
  return withDests([&](cups_dest_t* d, int n) -> std::optional<PrinterSettings> {
    for (int i = 0; i < n; ++i)
      if (!d[i].instance && lower(d[i].name) == lower(name)) return fromDest(d[i]);
    return std::nullopt;
  });
}

bool CupsPrintSystem::submit(const PrinterSettings& p, const std::string& pdf, const std::string& title,
                             std::string& error) {
  cups_option_t* opts = nullptr;
  int n = 0;
  // cupsAddOption may move the array and returns the new count, so both n and opts are carried
  // from call to call. Orientation 1, duplex 3 and copies 0 give "4", "two-sided-short-edge" and
  // "1".
  n = cupsAddOption("media", media(p.paperSize), n, &opts);
  n = cupsAddOption("orientation-requested", p.orientation == 1 ? "4" : "3", n, &opts);
  n = cupsAddOption("sides", p.duplex == 2 ? "two-sided-long-edge" : p.duplex == 3 ? "two-sided-short-edge" : "one-sided",
                    n, &opts);
  n = cupsAddOption("copies", std::to_string(std::max(1, p.copies)).c_str(), n, &opts);
  int job = cupsPrintFile(p.name.c_str(), pdf.c_str(), title.c_str(), n, opts);
  cupsFreeOptions(n, opts);
  if (job == 0) {
    error = "Printing on " + p.name + " failed: " + cupsLastErrorString() + ".";
    return false;
  }
  return true;
}

std::optional<Margins> CupsPrintSystem::printableArea(const PrinterSettings& p) {
  cups_dest_t* dests = nullptr;
  int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  std::optional<Margins> out;
  if (cups_dest_t* d = cupsGetDest(p.name.c_str(), nullptr, n, dests)) {
    if (cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, d)) {
      cups_size_t size{};
      if (cupsGetDestMediaByName(CUPS_HTTP_DEFAULT, d, info, media(p.paperSize), CUPS_MEDIA_FLAGS_DEFAULT, &size)) {
        // An answer of 635, which is 6.35 mm, becomes 635 * kUnitsPerInch / 2540, a quarter of an
        // inch in the definition's units.
        const double k = kUnitsPerInch / 2540.0;  // the service answers hundredths of a millimetre
        Margins m{size.left * k, size.top * k, size.right * k, size.bottom * k};
        out = p.orientation == 1 ? m.turned() : m;
      }
      cupsFreeDestInfo(info);
    }
  }
  cupsFreeDests(n, dests);
  return out;
}

std::optional<Margins> PrintSystem::printableArea(const PrinterSettings&) { return std::nullopt; }

std::optional<Margins> RecordingPrintSystem::printableArea(const PrinterSettings& p) {
  for (const auto& [name, m] : areas)
    if (lower(name) == lower(p.name)) return p.orientation == 1 ? m.turned() : m;
  return std::nullopt;
}

bool PrintSystem::submitRaw(const PrinterSettings& p, const std::string&, const std::string&, std::string& error) {
  error = "Printing on " + p.name + " failed: raw printing is not supported.";
  return false;
}

bool CupsPrintSystem::submitRaw(const PrinterSettings& p, const std::string& bytes, const std::string& title,
                                std::string& error) {
  // The order is create, start, write, finish. Start and write run only when the step before
  // succeeded, but finish runs for any created job. A job number of 0 means nothing was created,
  // so there is nothing to finish or cancel.
  cups_option_t* opts = nullptr;
  int n = cupsAddOption("copies", std::to_string(std::max(1, p.copies)).c_str(), 0, &opts);
  int job = cupsCreateJob(CUPS_HTTP_DEFAULT, p.name.c_str(), title.c_str(), n, opts);
  bool ok = job != 0;
  if (ok) ok = cupsStartDocument(CUPS_HTTP_DEFAULT, p.name.c_str(), job, title.c_str(), CUPS_FORMAT_RAW, 1) ==
               HTTP_STATUS_CONTINUE;
  if (ok) ok = cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes.data(), bytes.size()) == HTTP_STATUS_CONTINUE;
  if (job != 0) {
    // A started document is always finished, so the job is not left half-made.
    if (cupsFinishDocument(CUPS_HTTP_DEFAULT, p.name.c_str()) != IPP_STATUS_OK) ok = false;
    // Without the cancel a job that failed halfway could stay in the queue although the caller is
    // told it was not accepted.
    if (!ok) cupsCancelJob2(CUPS_HTTP_DEFAULT, p.name.c_str(), job, 0);
  }
  cupsFreeOptions(n, opts);
  if (!ok) error = "Printing on " + p.name + " failed: " + cupsLastErrorString() + ".";
  return ok;
}

bool RecordingPrintSystem::submitRaw(const PrinterSettings& p, const std::string& bytes, const std::string& title,
                                     std::string& error) {
  if (!printer(p.name)) {
    error = "Printing on " + p.name + " failed: no such printer.";
    return false;
  }
  Job j{p, title, {}, bytes, true};
  jobs.push_back(std::move(j));
  return true;
}

std::vector<std::string> RecordingPrintSystem::printers() {
  std::vector<std::string> out;
  for (const auto& p : installed) out.push_back(p.name);
  return out;
}

std::optional<PrinterSettings> RecordingPrintSystem::defaultPrinter() {
  if (defaultName.empty()) return std::nullopt;
  return printer(defaultName);
}

std::optional<PrinterSettings> RecordingPrintSystem::printer(const std::string& name) {
  for (const auto& p : installed)
    if (lower(p.name) == lower(name)) return p;
  return std::nullopt;
}

bool RecordingPrintSystem::submit(const PrinterSettings& p, const std::string& pdf, const std::string& title,
                                  std::string& error) {
  if (!printer(p.name)) {
    error = "Printing on " + p.name + " failed: no such printer.";
    return false;
  }
  Job j{p, title, {}};
  if (!keepDir.empty()) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The number counts the jobs already recorded, raw ones included: after one raw job the next
    // file is job2.pdf. A failed copy records no job, so its number is used again.
    j.file = (fs::path(keepDir) / ("job" + std::to_string(jobs.size() + 1) + ".pdf")).string();
    fs::copy_file(pdf, j.file, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      error = "Printing on " + p.name + " failed: " + ec.message() + ".";
      return false;
    }
  }
  jobs.push_back(std::move(j));
  return true;
}

PrintConfig& printConfig() { return rt().ext<PrintConfig>(); }

std::string settingsText(const PrinterSettings& p) {
  std::string s;
  s += "DRIVER=cups\r\n";
  s += "DEVICE=" + p.name + "\r\n";
  s += "OUTPUT=" + p.name + "\r\n";
  s += "ORIENTATION=" + std::to_string(p.orientation) + "\r\n";
  s += "PAPERSIZE=" + std::to_string(p.paperSize) + "\r\n";
  s += "COPIES=" + std::to_string(p.copies) + "\r\n";
  s += "COLOR=" + std::to_string(p.color) + "\r\n";
  s += "DUPLEX=" + std::to_string(p.duplex) + "\r\n";
  return s;
}

std::string deviceSettings(const PrinterSettings& p) {
  std::string s = "XBPS/1\n";
  s += "printer=" + p.name + "\n";
  s += std::string("media=") + media(p.paperSize) + "\n";
  s += std::string("orientation-requested=") + (p.orientation == 1 ? "4" : "3") + "\n";
  s += std::string("sides=") +
       (p.duplex == 2 ? "two-sided-long-edge" : p.duplex == 3 ? "two-sided-short-edge" : "one-sided") + "\n";
  s += "copies=" + std::to_string(p.copies) + "\n";
  return s;
}

std::string deviceDescription(const PrinterSettings& p) { return p.model.empty() ? p.name : p.model; }

// The model stays empty, as it is not taken from the page setup, so deviceDescription falls back
// to the name for these settings.
PrinterSettings fromPageSetup(const PageSetup& s, const std::string& name) {
  PrinterSettings p;
  p.name = name;
  p.paperSize = s.paperSize;
  p.orientation = s.orientation;
  p.copies = s.copies;
  p.duplex = s.duplex;
  p.color = s.color;
  return p;
}

}  // namespace xb::report
