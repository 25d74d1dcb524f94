// Diskette sets of the backup object: a set written over numbered diskettes
// with a marker and a list on each, read back in order. A diskette drive is a
// drive letter mapped to a folder; its free space is the runtime's (the file
// system's, capped by the medium's capacity when the drive setting gives one).
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "backup/zaloha_util.h"
#include "backup/zalohy.h"
#include "frame/routines.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"
#include "xbase/vars/memfile.h"

namespace trav {

namespace fs = std::filesystem;
using xb::Value;

namespace {

// Counted in units of 1000 bytes, because zapisdiskiet divides file sizes and free space by 1000
// before comparing.
constexpr int kDisketteKb = 1440;
constexpr const char* kWriteTitle = "Zálohovanie na diskety";
constexpr const char* kReadTitle = "Obnova údajov z diskety";

// The order of the fields matters: writeList fills them by position, and zmenadiskety appends by
// the indexes 0 and 2. The disk field holds one character, which is what limits a set to nine
// diskettes.
std::vector<xb::FieldDef> listFields() {
  return {xb::dbf::field("subor", 'C', 40), xb::dbf::field("velkost", 'N', 14, 0), xb::dbf::field("disk", 'C', 1)};
}

// An empty disk means that the file has not been written to a diskette, so it appears in no list.
struct Row {
  std::string name;
  uint64_t size = 0;
  std::string disk;
};

// The list of one diskette: the rows of its number, written beside and renamed.
void writeList(const std::string& folder, const std::vector<Row>& rows, const std::string& number) {
  std::vector<std::vector<Value>> v;
  for (const auto& r : rows)
    if (r.disk == number)
      v.push_back({Value::character(r.name), Value::number(double(r.size), 14, 0), Value::character(r.disk)});
  std::string path = zal::disk(zal::join(folder, "data.inf"));
  // The table is built under a second name, so data.inf is not replaced until the new list is
  // complete. A leftover from an interrupted run is removed first.
  std::string part = path + ".new";
  std::error_code ec;
  fs::remove(part, ec);
  xb::createTableWithRows(part, listFields(), v);
  // This overload throws when the rename fails. The callers catch std::exception, which covers it
  // as well as errors from creating the table.
  fs::rename(part, path);
}

// A name from a diskette's list that stays inside the folder it is copied to.
bool plainName(const std::string& n) {
  // These two names contain no separator, so the search below would let them through although they
  // stand for folders.
  if (n.empty() || n == "." || n == "..") return false;
  // The colon counts as well, since "C:x" would lead to another drive. A name such as ZAKAZKA.DBF
  // passes.
  return n.find_first_of("/\\:") == std::string::npos;
}

// The outputs are meaningful only when the result is true; a marker that fails to decode can leave
// them already cleared. A readable marker without datcdi still gives true, with an empty number,
// and without datnex the diskette counts as the last one.
bool readMarker(const std::string& path, std::string& number, bool& next) {
  std::string d = zal::disk(path);
  std::error_code ec;
  if (d.empty() || !fs::is_regular_file(d, ec)) return false;
  try {
    std::ifstream in(d, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    number.clear();
    next = false;
    for (const auto& e : xb::decodeMem(ss.str(), d)) {
      // A variable with the right name but another type is ignored, so the defaults set above stay
      // in force.
      if (e.name == "datcdi" && e.value.isText()) number = xb::alltrim(e.value.str());
      if (e.name == "datnex" && e.value.kind() == xb::Kind::Logical) next = e.value.asBool();
    }
    return true;
  } catch (const xb::Error&) {
    return false;
  }
}

}  // namespace

// Returns 0 when the drive can be written, 1 when it counts as write-protected and 2 when the
// diskette is missing or faulty. The probe itself only says yes or no, so the time it took
// separates the two failures: one after 0.1 seconds gives 1, one after 3 seconds gives 2.
int zalohy::testfdd(const std::string& tdrive) {
  std::string letter = xb::upper(xb::left(xb::alltrim(tdrive), 1));
  auto drive = letter.empty() ? std::nullopt : xb::os::driveOf(letter[0]);
  auto start = std::chrono::steady_clock::now();
  if (!drive) return 2;  // no such drive: missing
  bool failed = false;
  {
    std::error_code ec;
    fs::path tmp = fs::path(drive->folder) / "tmp";
    failed = !fdd_probe(tmp.string());
    // The trial folder is removed again at once, so it takes no space from the backup.
    if (!failed) fs::remove(tmp, ec);
  }
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!failed) return 0;
  return elapsed > 2.0 ? 2 : 1;
}

// Creating a folder that already exists returns false, so a leftover has to go first or a writable
// drive would look like a failed one. Whatever is at this path is deleted with its contents.
bool zalohy::fdd_probe(const std::string& folder) {
  std::error_code ec;
  if (fs::exists(folder, ec)) fs::remove_all(folder, ec);
  return fs::create_directory(folder, ec) && !ec;
}

bool zalohy::zapisdiskiet() {
  // cpadr is borrowed below to point at the marker file. After that point errors leave the loop
  // with break instead of returning, so the old value is put back at the end.
  std::string keepCpadr = cpadr;
  std::string source = zal::disk(cadrzapak);
  std::vector<Row> rows;
  std::error_code ec;
  if (source.empty() || !fs::is_directory(source, ec) || xb::alltrim(cadrzaloha).empty() ||
      !zal::makeFolder(cadrzaloha)) {
    zal::stop("Nie je možné vytvoriť adresár " + xb::upper(cadrzaloha) + "\r\nOperácia bude prerušená...",
              kWriteTitle);
    return false;
  }
  for (const auto& f : zal::filesOf(cadrzapak, "*.*")) {
    std::string name = fs::path(f).filename().string();
    if (xb::contains("TMP", xb::upper(name))) continue;  // work files stay behind
    rows.push_back({name, fs::file_size(f, ec), ""});
  }
  setProgressTotal(double(rows.size()));
  double done = 0;
  zal::makeFolder(cadrzaloha);
  std::string drive = xb::upper(xb::left(xb::alltrim(cadrzaloha), 1));
  cpadr = zal::join(cadrzaloha, "DATZAL.MEM");
  int number = 1;
  bool ok = true;
  // The index moves on only when a file has been copied or skipped. When the diskette is full it
  // stays, and the same file is tried on the next one.
  for (size_t i = 0; i < rows.size() && ok;) {
    Row& r = rows[i];
    setProgress(++done);
    setProgressText("Disketa č. " + std::to_string(number));
    std::string target = zal::disk(zal::join(cadrzaloha, r.name));
    // Removes an older copy before the free space is measured, so the space it held counts as
    // available.
    fs::remove(target, ec);
    auto freeBytes = drive.empty() ? std::nullopt : xb::os::driveFreeBytes(drive[0]);
    // Unknown free space counts as 0 and so leads to a diskette change. Otherwise the value is
    // rounded down: 700900 free bytes give 700, and a file of 650000 bytes needs 650 and fits.
    double freeKb = std::floor(double(freeBytes.value_or(0)) / 1000.0);
    double needed = zaokhore(double(r.size) / 1000.0, 0);
    // A file larger than an empty diskette has to be caught before the space check. Otherwise the
    // loop would keep asking for new diskettes that cannot hold it either.
    if (needed > kDisketteKb) {
      if (!lcipak) {
        zal::stop("Veľkosť súboru " + r.name +
                      "presahuje kapacitu diskety, skúste zálohovať s použitím komprimácie...",
                  kWriteTitle);
        ok = false;
        break;
      }
      zal::stop("Veľkosť súboru " + r.name + "presahuje kapacitu diskety, zazálohovať na disketu nie je možné...",
                kWriteTitle);
      ++i;
      continue;
    }
    if (needed <= freeKb) {
      // Copies under a temporary name, so a copy that breaks off does not lie on the diskette
      // under the name of a complete file.
      std::string part = target + ".part";
      if (!fs::copy_file(fs::path(source) / r.name, part, fs::copy_options::overwrite_existing, ec)) {
        fs::remove(part, ec);
        zal::stop("Súbor " + r.name + " sa nepodarilo zapísať na disketu: " + ec.message(), kWriteTitle);
        ok = false;
        break;
      }
      fs::rename(part, target, ec);
      r.disk = std::to_string(number);
      ++i;
      continue;
    }
    // the diskette is full
    if (number >= 9) {
      // one-digit numbers: a tenth diskette would have no number
      zal::stop("Záloha sa nezmestí na 9 diskiet, zálohovanie bolo prerušené. Skúste zálohovať s použitím "
                "komprimácie...",
                kWriteTitle);
      ok = false;
      break;
    }
    std::string cur = std::to_string(number);
    try {
      // The marker and the list belong to the diskette still in the drive, so both are written
      // before the user is asked to change it. The argument true records that another diskette
      // follows.
      if (!zapisoznzal(cur, true)) {
        ok = false;
        break;
      }
      writeList(cadrzaloha, rows, cur);
    } catch (const std::exception& e) {
      zal::stop(std::string("Zoznam diskety sa nepodarilo zapísať: ") + e.what(), kWriteTitle);
      ok = false;
      break;
    }
    // From here on the number means the diskette about to be inserted; a file copied to it gets
    // this number in its row.
    ++number;
    zal::warn("Vložte do mechaniky " + drive + " disketu,\n\rktorú označte ako záložnú disketu č. " +
                  std::to_string(number),
              kWriteTitle);
    // Repeats until the drive can be written or the user cancels. The break after a cancel leaves
    // only this inner loop, so ok is tested again below it.
    for (;;) {
      int t = testfdd(drive);
      if (t == 0) break;
      std::string text = t == 1 ? "Disketa v disketovej mechanike " + drive + " je chránená proti zápisu.\n\r"
                                : "Disketa v disketovej mechanike " + drive + " chýba alebo je vadná.\n\r";
      text += "Vložíte inú disketu a vyskúšate znovu ?";
      if (xb::messageBox(text, xb::mb::RetryCancel + xb::mb::IconExclamation, kWriteTitle) != xb::mb::AnswerRetry) {
        ok = false;
        break;
      }
    }
    if (!ok) {
      // Cancel: the marker and list of the number reached
      break;
    }
    // A newly inserted diskette does not have the target folder yet.
    zal::makeFolder(cadrzaloha);
    // The loop head counts the file a second time when it is retried, which would push the
    // progress past the total.
    done -= 1;  // the same file again
  }
  std::string cur = std::to_string(number);
  try {
    // Closes the set with a marker that says no diskette follows, which is where reading stops.
    // Errors from the loop arrive here as well, so the result is combined with ok and a good
    // marker cannot hide an earlier failure.
    bool marked = zapisoznzal(cur, false);
    writeList(cadrzaloha, rows, cur);
    ok = ok && marked;
  } catch (const std::exception& e) {
    zal::stop(std::string("Zoznam diskety sa nepodarilo zapísať: ") + e.what(), kWriteTitle);
    ok = false;
  }
  cpadr = keepCpadr;
  return ok;
}

// Makes sure that the diskette numbered cdiskety is in the drive and opens its list under the
// alias DATA, placed on the first row. The caller sets cdiskety beforehand. The result is false
// when the user gives up or the list cannot be had.
bool zalohy::zmenadiskety() {
  auto& s = xb::session();
  std::string marker = zal::join(cadrzaloha, "datzal.mem");
  std::string number;
  bool next = false;
  // without a marker nothing is known of the diskette in the drive
  if (readMarker(marker, number, next)) {
    vldisketa = number;
    cidalsia = next;
  } else {
    // Forgets the number of the previous diskette, which could otherwise equal the wanted one and
    // end the search without a readable marker.
    vldisketa.clear();
  }
  // With cdiskety at 2 and diskette 1 still in the drive, the numbers differ, so the user is asked
  // for number 2. Each further try reads the marker again, and answering no ends the restore.
  while (vldisketa != cdiskety) {
    zal::warn("Vložte disketu označenú ako\rzáložná disketa č. " + cdiskety + " do mechaniky ", "Výmena diskety");
    std::string text;
    if (readMarker(marker, number, next)) {
      vldisketa = number;
      cidalsia = next;
      if (vldisketa == cdiskety) break;
      text = "Vložená disketa nie je disketa č. " + cdiskety + ",ale č. " + vldisketa + "\r" +
             "vymeníte disketu a skúsite znovu ?";
    } else {
      vldisketa.clear();
      text = std::string("Vložená disketa neobsahuje údaje akt. firmy") + "\r" + "vymeníte disketu a skúsite znovu ?";
    }
    if (xb::messageBox(text, xb::mb::YesNo + xb::mb::IconQuestion, "kontrola diskety") != xb::mb::AnswerYes) {
      zal::warn("Obnova údajov z diskety bola prerušená\u00A0...", "Koniec obnovy");
      return false;
    }
  }
  // The list of the previous diskette may still be open under this alias and has to be closed
  // before the name is used again.
  zal::closeIfOpen("DATA");
  std::string list = zal::disk(zal::join(cadrzaloha, "data.inf"));
  std::error_code ec;
  try {
    if (!list.empty() && fs::is_regular_file(list, ec)) {
      xb::UseOptions o;
      o.table = list;
      o.alias = "DATA";
      o.newArea = true;
      o.exclusive = false;
      s.use(o).goTop();
      return true;
    }
    // Only the first diskette may lack a list. For a later one there is no other source of file
    // names, so the restore stops.
    if (cdiskety != "1") {
      zal::warn("Disketa č. " + cdiskety + " neobsahuje zoznam súborov data.inf", kReadTitle);
      return false;
    }
    // an old diskette 1 without a list: the host's tables
    xb::SelectGuard keep;
    xb::Cursor* dbs = s.cursor("databazy");
    xb::Cursor& data = s.createCursor("DATA", listFields());
    // Without an open databazy the list stays empty, and the call still succeeds with nothing to
    // copy.
    if (dbs) {
      for (dbs->goTop(); !dbs->eof(); dbs->skip()) {
        std::string daba = zal::text(*dbs, "daba");
        if (daba.empty()) continue;
        data.append({{0, Value::character(daba)}, {2, Value::character("1")}});
      }
    }
    data.goTop();
    return true;
  } catch (const xb::Error& e) {
    zal::warn("Zoznam diskety sa nepodarilo otvoriť: " + e.text(), kReadTitle);
    return false;
  }
}

// Copies the files of the whole set into cadrrozpak, one diskette after another. A file that
// cannot be copied is reported and turns the result to false, but the remaining files and
// diskettes are still read.
bool zalohy::prevoddiskiet() {
  auto& s = xb::session();
  if (!zmenadiskety()) return false;
  zal::makeFolder(cadrrozpak);
  bool all = true;
  std::error_code ec;
  for (;;) {
    // Looked up again for each diskette, because zmenadiskety closes the old DATA and opens
    // another. A pointer kept from the previous round would no longer be valid.
    xb::Cursor* data = s.cursor("DATA");
    if (!data) break;
    for (data->goTop(); !data->eof(); data->skip()) {
      if (data->deleted()) continue;
      std::string subor = zal::text(*data, "subor");
      if (subor.empty()) continue;
      // The name comes from the diskette, so it is checked before it becomes part of either path.
      if (!plainName(subor)) {
        zal::warn("Súbor " + subor + " zo zoznamu diskety nie je názov súboru, nebude prenesený.", kReadTitle);
        continue;
      }
      std::string from = zal::disk(zal::join(cadrzaloha, subor));
      std::string to = zal::disk(zal::join(cadrrozpak, subor));
      std::string part = to + ".part";
      if (from.empty() || to.empty() || !fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec)) {
        fs::remove(part, ec);
        zal::warn("Súbor " + subor + " sa nepodarilo preniesť z diskety č. " + cdiskety, kReadTitle);
        all = false;
        continue;
      }
      fs::rename(part, to, ec);
      // A failed rename leaves a complete copy under the temporary name. It is removed and
      // reported like a failed copy.
      if (ec) {
        fs::remove(part, ec);
        zal::warn("Súbor " + subor + " sa nepodarilo preniesť z diskety č. " + cdiskety, kReadTitle);
        all = false;
      }
    }
    // Stops at the diskette whose marker names no successor. The comparison is between texts,
    // which works because the number has one digit, and the limit is needed because the step below
    // adds one to that character: "1" becomes "2", but after "9" no digit follows.
    if (!cidalsia || cdiskety >= "9") break;
    cdiskety = std::string(1, char(cdiskety[0] + 1));
    if (!zmenadiskety()) {
      all = false;
      break;
    }
  }
  // Both ways out of the loop come through here, so the list is closed after a cancelled change as
  // well.
  zal::closeIfOpen("DATA");
  return all;
}

}  // namespace trav
