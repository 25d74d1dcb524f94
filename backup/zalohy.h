// zalohy: the backup object of the suite. It copies a firm's tables (a DBF
// folder or a SQL Server database, both reached through `opendbf`) out into a
// backup or an export — plain copies, CAB volumes or a password-protected
// ZIP — and hands the result to a folder, an FTP server, SQL Server or
// e-mail; and it brings them back by a full restore, an import with new
// surrogate keys or a key-based merge.
//
// A host sets the properties and calls one entry method: `zalohadat` (backup
// and export) or `obnovadat` (restore and import). Hooks are virtual, so a
// host derives and overrides them; by name they are reachable as methods of
// the member table. The host's `ftp` and `mail` members are found on the
// object held in `ohost`.
//
// Promises beyond the plain steps:
// - export marks are written only after the medium step succeeded, and
//   `zalohadat` answers that step's result;
// - a full restore changes a table only inside one transaction (rows removed
//   and the copy appended together), so a failure or a killed process
//   leaves the table as it was; a merge of one table is one transaction too;
// - unpacking never writes outside `cadrrozpak`: hostile entry names are
//   skipped and reported;
// - the SQL Server password and connect string are never shown or logged;
//   names in statements are bracketed, values are bound parameters;
// - every failure is reported where it happens and answered false; no
//   exception leaves a public method.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "xbase/dbf/table.h"
#include "xbase/value/value.h"
#include "xbase/vars/object.h"

namespace xb {
class Cursor;
using FieldDef = dbf::FieldDef;
}

namespace trav {

// Installation settings read by the backup object.
inline constexpr const char* kZipPasswordSetting = "e_passzip";  // C: archive password ("" = none)
inline constexpr const char* kBackupSqlDriverSetting = "e_zalsqldrv";  // C: ODBC driver ("SQL Server")

class zalohy : public xb::Object {
 public:
  zalohy();
  ~zalohy() override;

  // ---- folders and files ----
  std::string cadrdata, cadrzaloha, cadrzdroj, cadrzapak, cadrdirpak, cadrrozpak, cadrftpin, cadrsave, cadrconvdos,
      cadrcielodzal, cpadr, cmenocab, csubzapak;
  std::string zdroj = "C:\\QVARO26";
  // ---- switches ----
  bool lzaloha = true, lexport = false, lexportopakuj = false, limport = false, lbackup = false, lcipak = false,
       lzip = false, lzalohaini = false, lzakkontzal = false, laktual = false, llenaktual = false,
       laktlennove = false, lkontrolaverzie = false, lkontrolujblok = false, lsklstavy = false, lciselnik = false,
       luzivatelia = false, lobrazky = false, lvymena = false, ldos = false, lcibnovados = false,
       lciobnovados = false, lzrusnull = false, lftp = false, lsql = false, lemail = false, lakoftp = false,
       lulozdroj = false, lmazftpin = true, llenrozpak = false, ltest = false, lciprevoddat = true;
  // ---- state and results ----
  bool ldisketa = false;
  std::string cdiskety = "1", vldisketa;
  bool cidalsia = false;
  double nvelkostmedia = 1400000;
  bool lprerus = false, lpovolobnovu = false, lpovolaktualizaciu = false, lretval = false, lciobnova = false,
       lcizdiskety = false, pakno = false, paknn = false;
  std::string pomalias, pomtable, ciel, cnkluc;
  // ---- settings of a run ----
  std::string ctypapl, exportpodmienka;
  double ntypterminalu = 1;
  std::string cuseradmin, cmailadress, cpasszip;
  std::string sql_server, sql_user, sql_password, sql_data;
  bool sql_truscon = false;
  double sql_handle = 0;
  double nteplomer = 0, nteplomercelkom = 0;
  std::string cteplomer;
  // The hosting form (its `ftp` and `mail` members); may be empty.
  std::shared_ptr<xb::Object> ohost;
  // Hooks of a host that made this object by name and so cannot derive: a
  // method of `ohooks` named like a hook (vytvorzoznamdbf, sql_tmpexp,
  // sql_tmpimp) runs in place of the class's own and answers for it; the
  // progress hooks (cteplomer_assign, nteplomer_assign,
  // nteplomercelkom_assign) run after the class stored the value. Each gets
  // this object as its first argument (the value second). Empty: the class's
  // own hooks only.
  std::shared_ptr<xb::Object> ohooks;

  XB_OBJECT_CLASS();

  // ---- catalogue (zalohy.cpp) ----
  // Working folders from the default folder and the fixed starting values.
  void Init();
  // Builds `datalist` from the catalogue `datazal`; false (no list) when the
  // catalogue cannot be opened.
  virtual bool vytvorzoznamdbf();
  // Duplicate keys of the work table `pomalias` (key expression `kluc`):
  // keeps the first row of each key, copies the others to "DEL"+alias in
  // `cadrconvdos` and removes them. Answers the number removed (-1 when the
  // table cannot be used).
  int kontroladuplicity(const std::string& kluc);
  // Rewrites the code list `zdrojdata` in the order of `zdrojpole` and fills
  // its `key`/`parent` tree columns. False when the table cannot be used
  // (it is then as before).
  bool convtree(const std::string& zdrojpole, const std::string& zdrojdata);

  // ---- hooks ----
  virtual void after_table_export(const std::string& expsubor) {}
  virtual void table_append_before(const std::string& zdrojtable) {}
  // The SQL Server transport's table moves; the class has none (false).
  virtual bool sql_tmpexp();
  virtual bool sql_tmpimp();
  virtual void zmentext(const std::string& text) {}
  virtual void zmenikonu(const std::string& name) {}
  virtual void nteplomer_assign(double v);
  virtual void nteplomercelkom_assign(double v);
  virtual void cteplomer_assign(const std::string& v);
  virtual void lretval_assign(bool v) { lretval = v; }
  // The conflict question of the overwrite rule at the master: the key
  // field's name in, a number out (above 1 overwrites). Unattended: 1.
  virtual int e_aktkolizia(const std::string& kluc);
  // ---- diskette sets (zaloha_disk.cpp) ----
  // Writes the files of `cadrzapak` (not work files) over diskettes numbered
  // 1 to 9 under `cadrzaloha`, each with DATZAL.MEM and data.inf. False when
  // the writing stopped (a file too large, Cancel, a tenth diskette needed,
  // a write failure); the last diskette then still has its marker and list.
  virtual bool zapisdiskiet();
  // 0 ready, 1 write-protected (a quick failure), 2 missing or faulty (a
  // failure after more than 2 seconds, or no such drive).
  int testfdd(const std::string& tdrive);
  // Asks until diskette `cdiskety` is in the drive and opens its list as
  // `DATA`; false when the user gives up (reported) or the list is missing.
  bool zmenadiskety();
  // Copies the set from diskette `cdiskety` on into `cadrrozpak`; true when
  // every diskette was read and every listed file copied. Rows of data.inf
  // that are not plain file names are skipped and reported.
  virtual bool prevoddiskiet();
  // ---- the DOS version's data (zaloha_dos.cpp) ----
  // Writes the selected table's rows satisfying `cpodm` into `cadrzapak` in
  // the DOS layout (names and the older format). False (reported) when the
  // copy could not be written; nothing half-written is left.
  virtual bool dos_copy(const std::string& cexpsub, const std::string& cpodm);
  // Gives the copy `czdroj` in `cadrzaloha` the current field names (only
  // KMENDAT). False when the copy cannot be changed (it is then as before).
  virtual bool dos_zmenstru(const std::string& czdroj);
  // Converts the DOS tables of `cadrzaloha` into the firm's tables, table by
  // table; a table whose append fails stays as it was (reported) and the
  // next one follows. True when every table was converted.
  virtual bool convdoswin();
  // Prepares a DOS restore (diskettes copied, or the unpack folder emptied);
  // false when it may not go on.
  bool rozpakdos();
  // Unpacks the per-file packed tables of `datalist` into the host's target
  // folder; false when a file could not be unpacked (reported).
  bool rozpak();

 protected:
  // Creates the drive test's folder; a test replaces it to play a drive.
  virtual bool fdd_probe(const std::string& folder);
  // Empties the live table `alias` and appends `copy`, in one transaction;
  // false with `why` when it fails, the table then as it was.
  bool replaceLive(const std::string& alias, const std::string& copy, std::string& why);

 public:

  // ---- backup and export (zaloha_export.cpp) ----
  // The backup or export. False when the marker check is refused, no list
  // comes into being, a working folder cannot be used or the medium step
  // failed (then no export mark is written).
  bool zalohadat();
  // Copies one table or cursor into `cadrzapak` (the current row of
  // `datalist` describes it). False when the copy could not be written.
  bool table_export(const std::string& expsubor);
  void ini_export();
  bool vymazzazal();
  // Writes DATZAL.MEM at `cpadr` (beside, then renamed). False when it
  // cannot be written; an older marker then stays.
  bool zapisoznzal(const std::string& diskety = "1", bool dalsia = false);
  bool kontrolazalohy(bool cirozpak);
  bool kontroladisku();

  // ---- archives (zaloha_pack.cpp) ----
  bool zapakcab(const std::string& pomskel = {});
  bool dir_pak(const std::string& cskel = {});
  bool dir_zip(const std::string& skel = {});
  bool zapakcabsub();
  bool zapak();
  // Unpacks `csubor`, or every archive of `cadrdirpak`, into `cadrrozpak`.
  // False when an archive could not be unpacked (reported).
  bool rozpakcab(const std::string& csubor = {});
  bool dir_unzip(const std::string& czipfile);
  void vymazodzal();

  // ---- restore and merge (zaloha_restore.cpp) ----
  // `inak`: "" or a mode text ("2", "p", "vydaj"). Answers `lretval`
  // (false when nothing was merged).
  bool obnovadat(const std::string& inak = {});
  virtual bool pridajdata();
  // With `lenskuska` only tests exclusive use (the table stays open
  // exclusively); else copies the table aside and empties it.
  bool table_pack(const std::string& ciel, bool lenskuska = false);
  // Appends the copy `czdroj` (default `ciel`) from `cadrzaloha`; false
  // (table as before, reported) when the append fails.
  bool table_append(const std::string& ciel, const std::string& czdroj = {});
  // Key merge of the copy `zdroj` into `ciel`; false (table as before,
  // reported) when it fails.
  bool table_aktual(const std::string& ckluc, const std::string& zdroj, const std::string& ciel);
  // The overwrite rule for the current rows of the work cursor and the
  // target; sets and answers `lpovolaktualizaciu`.
  bool kontrolaverzie();

  // ---- transports (zaloha_transport.cpp) ----
  bool zapisnaftp();
  bool vyberzftp();
  bool sql_pripoj();
  bool zapisnasql();
  bool vyberzsql();
  bool sql_tmpsql(const std::string& calias, const std::string& lctable, bool ci_temp = false);
  bool sql_tvor_prikaz(const std::string& tab1, const std::string& tab2);
  bool vytvormail();
  // The CREATE TABLE text of sql_tmpsql for `fields` (exposed for checks).
  static std::string createTableText(const std::string& table, const std::vector<xb::FieldDef>& fields,
                                     const std::string& collation);

  // Progress through the assign hooks.
  void setProgress(double done);
  void setProgressTotal(double total);
  void setProgressText(const std::string& text);

  // Export marks waiting for the medium step (table file, record numbers).
  struct PendingMarks {
    std::string path;
    std::vector<uint32_t> recnos;
  };

 private:
  // The answer of the `ohooks` method `name` (nullopt: no such method).
  std::optional<bool> hostHook(const char* name, std::vector<xb::Value> extra = {});
  bool writeMarks();
  bool restoreWhole(const std::string& alias);
  void putBack(const std::string& table);
  void forgetAside(const std::string& table);
  bool unpackCab(const std::string& path);
  bool mergeRows(xb::Cursor& work, xb::Cursor& target, const std::string& ckluc, const std::string& zdroj,
                 const std::string& ciel);
  std::vector<PendingMarks> marks_;
  // Tables emptied by table_pack, with the folder holding their copy aside.
  std::vector<std::pair<std::string, std::string>> aside_;
  xb::Cursor* work_ = nullptr;    // the merge's work cursor (kontrolaverzie reads it)
  xb::Cursor* target_ = nullptr;  // the merge's target
  std::string keyField_;
};

// Registers the class "zalohy" (safe to call again).
void registerBackup();

}  // namespace trav
