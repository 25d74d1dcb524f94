// Archives of a backup: CAB volume sets, password-protected ZIP archives and
// the per-file packing, and their unpacking into the restore folder.
#include <filesystem>

#include "backup/zaloha_util.h"
#include "backup/zalohy.h"
#include "xbase/archive/cab_archive.h"
#include "xbase/archive/file_pack.h"
#include "xbase/archive/zip_archive.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"

namespace trav {

namespace fs = std::filesystem;
namespace ar = xb::archive;

namespace {

std::string rejectedText(const std::vector<ar::Rejected>& r) {
  std::string t;
  // A carriage return precedes each entry, so the text can be joined straight onto a message
  // ending in a colon; an empty list gives an empty string.
  for (const auto& e : r) t += "\r" + e.name + " (" + e.reason + ")";
  return t;
}

void reportRejected(const std::string& archive, const std::vector<ar::Rejected>& r) {
  zal::warn("Archív " + xb::os::justFname(archive) +
                " obsahuje súbory s názvom mimo adresára obnovy, neboli rozbalené:" + rejectedText(r),
            "Obnova údajov");
}

}  // namespace

// With an empty mask and lbackup set, the open tables are closed first, so that their files are
// not held while they are packed. An error from closing is dropped and packing goes on.
bool zalohy::zapakcab(const std::string& pomskel) {
  if (pomskel.empty() && lbackup) {
    try {
      xb::session().closeTables();
    } catch (const xb::Error&) {
    }
  }
  return lzip ? dir_zip(pomskel) : dir_pak(pomskel);
}

bool zalohy::dir_pak(const std::string& cskel) {
  setProgressText("Komprimácia");
  std::string mask = cskel.empty() ? "*.*" : cskel;
  if (xb::alltrim(cadrdirpak).empty()) cadrdirpak = xb::os::defaultFolder();
  cadrdirpak = xb::os::addBs(cadrdirpak);
  // Nothing to pack counts as success and no archive is created. The test comes after the fallback
  // to the default folder, so it looks where the packing will.
  if (zal::filesOf(cadrdirpak, mask).empty()) return true;
  // Outside diskette mode the volume limit is overwritten in the member itself, which zapakcabsub
  // reads without setting it.
  if (!ldisketa) nvelkostmedia = 8000000;
  setProgressTotal(100);
  setProgress(0);
  // Just the file name of cmenocab is kept and joined to cadrzapak again, so a second run on the
  // already completed path gives the same result.
  cmenocab = zal::join(cadrzapak, xb::os::justFname(cmenocab));
  ar::CabOptions o;
  o.maxVolumeBytes = uint64_t(nvelkostmedia);
  o.progress = [this](uint64_t done, uint64_t total) {
    // Whole percent by integer division: 1 of 3 gives 33. A total of zero would make the division
    // fail, so progress is then left alone.
    if (total) setProgress(double(done * 100 / total));
    return true;
  };
  ar::Result r = ar::packFolderCabinetSet(zal::disk(cmenocab), zal::disk(cadrdirpak), mask, o);
  if (!r.ok) {
    zal::stop("Komprimácia údajov zlyhala: " + r.error, "Komprimácia");
    return false;
  }
  return true;
}

bool zalohy::zapakcabsub() {
  if (xb::alltrim(cadrdirpak).empty()) cadrdirpak = xb::os::defaultFolder();
  cadrdirpak = xb::os::addBs(cadrdirpak);
  setProgressTotal(100);
  setProgress(0);
  setProgressText("Komprimácia");
  cmenocab = zal::join(cadrzapak, xb::os::justFname(cmenocab));
  std::string file = zal::disk(cadrdirpak + csubzapak);
  std::error_code ec;
  if (file.empty() || !fs::is_regular_file(file, ec)) {
    zal::stop("Súbor " + csubzapak + " sa nenašiel.", "Komprimácia");
    return false;
  }
  ar::CabOptions o;
  o.maxVolumeBytes = uint64_t(nvelkostmedia);
  // The entry is stored under its bare file name, because the entry-by-entry fallback in unpackCab
  // skips names that hold a slash.
  ar::Result r = ar::packCabinetSet(zal::disk(cmenocab), {{file, fs::path(file).filename().string()}}, o);
  if (!r.ok) {
    zal::stop("Komprimácia údajov zlyhala: " + r.error, "Komprimácia");
    return false;
  }
  return true;
}

bool zalohy::dir_zip(const std::string& skel) {
  std::string mask = skel.empty() ? "*.*" : skel;
  if (xb::alltrim(cadrdirpak).empty()) cadrdirpak = xb::os::defaultFolder();
  cadrdirpak = xb::os::addBs(cadrdirpak);
  // The stem of cmenocab in lower case names the archive: DATA.CAB gives data.zip. cmenocab itself
  // is not changed here.
  std::string name = xb::lower(xb::os::justStem(xb::os::justFname(cmenocab))) + ".zip";
  std::string path = zal::disk(zal::join(cadrzapak, name));
  ar::ZipWriter z;
  std::string pass = xb::alltrim(cpasszip);
  // The first failing step stops the chain, so z.error() is read with no later step run. A blank
  // cpasszip skips setPassword and the archive is made without encryption.
  bool ok = z.create(path) && (pass.empty() || z.setPassword(pass, ar::ZipEncryption::Aes128)) &&
            z.addFolder(zal::disk(cadrdirpak), mask, true) && z.commit();
  if (!ok) {
    // the run goes on; this backup is not made
    zal::stop("Archív " + name + " sa nepodarilo vytvoriť: " + z.error(), "Komprimácia");
    return false;
  }
  return true;
}

bool zalohy::zapak() {
  auto& s = xb::session();
  xb::Cursor* list = s.cursor("datalist");
  if (!list) return false;
  std::vector<uint32_t> rows;
  for (list->goTop(); !list->eof(); list->skip())
    if (!list->deleted()) rows.push_back(list->recno());
  setProgressTotal(double(rows.size()));
  setProgressText("Komprimácia");
  zal::makeFolder(cadrzapak);
  bool ok = true;
  double done = 0;
  for (uint32_t r : rows) {
    list->go(r);
    std::string alias = xb::upper(zal::text(*list, "alias"));
    setProgress(++done);
    // One table yields up to two packed files: alias KLIENT gives KLIENT.EPK, and KLIENT.EPT if it
    // has a memo file. A missing source is skipped and is no error.
    for (auto [from, to] : {std::pair<const char*, const char*>{".DBF", ".EPK"}, {".FPT", ".EPT"}}) {
      std::string src = zal::disk(zal::join(cadrzaloha, alias + from));
      std::error_code ec;
      if (src.empty() || !fs::is_regular_file(src, ec)) continue;
      std::string err;
      if (!ar::packFile(src, zal::disk(zal::join(cadrzapak, alias + to)), ar::PackFormat::Cab, err)) {
        zal::stop("Súbor " + alias + from + " sa nepodarilo skomprimovať: " + err, "Komprimácia");
        // The failure is remembered and the remaining tables are still packed.
        ok = false;
      }
    }
  }
  return ok;
}

// Clears the restore folder so that files left by an earlier backup are not taken for part of this
// one. Subfolders stay, among them PREDOBNOVOU, where the restore sets live tables aside.
void zalohy::vymazodzal() {
  zal::makeFolder(cadrrozpak);
  std::string folder = zal::disk(cadrrozpak);
  std::string data = zal::disk(cadrdata);
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return;
  // If the restore folder is the data folder itself, clearing it would delete live tables.
  // fs::equivalent compares the directories, not the text, so two spellings of one path still
  // match.
  if (!data.empty() && fs::equivalent(folder, data, ec)) return;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (!e.is_regular_file(ec)) continue;
    std::string n = xb::upper(e.path().filename().string());
    if (xb::contains(".TMP", n) || xb::contains(".CAB", n)) continue;
    fs::remove(e.path(), ec);
  }
}

bool zalohy::rozpakcab(const std::string& csubor) {
  vymazodzal();
  std::vector<std::string> archives;
  if (!csubor.empty())
    archives.push_back(zal::disk(csubor));
  else
    archives = zal::filesOf(cadrdirpak, lzip ? "*.zip" : "*.cab");
  zal::makeFolder(cadrrozpak);
  setProgressTotal(double(archives.size()));
  setProgressText("Dekomprimácia");
  bool ok = true;
  double done = 0;
  for (const auto& a : archives) {
    setProgress(++done);
    if (xb::lower(xb::os::justExt(a)) == "zip") {
      // The call stands before "&& ok" so that it runs even after an earlier archive has failed.
      ok = dir_unzip(a) && ok;
      continue;
    }
    // a set is unpacked once, from its first volume
    if (csubor.empty()) {
      // Volumes are checked just in a folder scan; an archive named by the caller is unpacked as
      // given.
      auto info = ar::cabinetSetInfo(a);
      if (info && info->volume > 1) continue;
    }
    ok = unpackCab(a) && ok;
  }
  return ok;
}

// Tries the whole archive first. If names were rejected, they are reported and the acceptable
// entries of a single cabinet are extracted one by one, so true can also mean that some entries
// were left out with a warning.
bool zalohy::unpackCab(const std::string& path) {
  std::string folder = zal::disk(cadrrozpak);
  ar::Result r = ar::unpackCabinets(path, folder);
  if (r.ok) return true;
  if (r.rejected.empty()) {
    zal::stop("Archív " + xb::os::justFname(path) + " sa nepodarilo rozbaliť: " + r.error, "Obnova údajov");
    return false;
  }
  reportRejected(path, r.rejected);
  if (ar::cabinetSetInfo(path)) return false;  // a set is put together whole or not at all
  std::vector<ar::CabEntryInfo> entries;
  std::string err;
  if (!ar::listCabinet(path, entries, err)) return false;
  for (const auto& e : entries) {
    std::string rel, why;
    if (!ar::safeEntryName(e.name, rel, why)) continue;
    if (rel.find('/') != std::string::npos) continue;  // a backup holds plain files
    if (!ar::extractCabinetEntry(path, e.name, (fs::path(folder) / rel).string(), err)) {
      zal::stop("Archív " + xb::os::justFname(path) + " sa nepodarilo rozbaliť: " + err, "Obnova údajov");
      return false;
    }
  }
  return true;
}

bool zalohy::dir_unzip(const std::string& czipfile) {
  std::string path = zal::disk(czipfile);
  ar::ZipReader z;
  if (!z.open(path)) {
    zal::stop("Archív " + xb::os::justFname(czipfile) + " sa nepodarilo otvoriť: " + z.error(), "Obnova údajov");
    return false;
  }
  std::string pass = xb::alltrim(cpasszip);
  z.setPassword(pass);
  // The password is tested before anything is written, so a wrong one adds no files to the restore
  // folder. With a blank password the test is skipped and the extraction decides.
  if (!pass.empty() && !z.verifyPassword()) {
    zal::stop("Archív bol vytvorený v inštalácii s iným heslom archívu.\r"
              "Z dôvodu ochrany osobných údajov nie je obnova týchto údajov povolená !",
              "Obnova údajov");
    z.close();
    return false;
  }
  std::string folder = zal::disk(cadrrozpak);
  ar::Result r = z.extractAll(folder);
  if (r.ok) return true;
  if (r.rejected.empty()) {
    zal::stop("Archív " + xb::os::justFname(czipfile) + " sa nepodarilo rozbaliť: " + z.error() + r.error,
              "Obnova údajov");
    return false;
  }
  reportRejected(czipfile, r.rejected);
  for (const auto& e : z.entries()) {
    std::string rel, why;
    // Directories and symbolic links are passed over without a message; a link could lead out of
    // the restore folder.
    if (e.directory || e.symlink || !ar::safeEntryName(e.name, rel, why)) continue;
    ar::Result one = z.extract(e.name, folder);
    if (!one.ok) {
      zal::stop("Archív " + xb::os::justFname(czipfile) + " sa nepodarilo rozbaliť: " + z.error(), "Obnova údajov");
      return false;
    }
  }
  return true;
}

}  // namespace trav
