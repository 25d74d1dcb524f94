// The class `index`: keeps the index design of one database container in its
// index list file (a free DBF beside the container, ".irt") and rebuilds every
// tag and persistent relation of the container's tables from it, repairing
// duplicate keys on the way; it also carries the structure upgrade of one
// table (`konstru`) and the older firm database construction (`konstruall`).
//
// Promises: every failing step leaves its text in `ctextchyby` and its result
// line in `cvysledok` (also collected in `vysledky`), and the operation goes
// on with the next step; no exception leaves a public method. The index list
// file is written beside and renamed over the old one. A rebuild keeps a copy
// of every table and of the container before it touches them; a rebuild that
// was killed is undone by the next `preindexuj` or `vytvorzoznamindexov` of
// that container (each table comes back whole as it was), and a finished one
// removes the copies. Records that the duplicate repair removes are kept in a
// side table of the working folder first. No code taken from data runs here:
// structure definitions are parsed, never executed, and a module's build
// definition is a registered routine of this program.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "xbase/vars/object.h"

namespace xb::dbf {
class Table;
struct FieldDef;
}
namespace xb::dbc {
class Database;
}

namespace trav {

// The name of the index list file of a container named `dbcName` (the path
// as the system names it): everything up to and including the first dot,
// then "irt"; a name without a dot gets ".irt".
std::string indexListName(const std::string& dbcName);

// A path of this machine in the drive-letter form of the path mapping
// ("X:\FIRMA.26\DATA\SKLAD.DBC" for a file under the folder of drive X);
// a path under no mapped drive is given back unchanged.
std::string systemName(const std::string& path);

// The build definition of one module's database container: creates the
// container and its tables in `buildFolder` (the working folder) from the
// structure file `krtFile` written there. False (with the reason in `error`)
// when it could not.
using BuildDefinition = std::function<bool(const std::string& buildFolder, const std::string& krtFile, std::string* error)>;
// Registers the build definition of the container named `dbc` (case
// ignored); an empty function removes it.
void registerBuildDefinition(const std::string& dbc, BuildDefinition fn);
const BuildDefinition* buildDefinition(const std::string& dbc);

// The field list of one CREATE TABLE command (names, types, widths, scales),
// parsed and never run. Anything but one such command throws Error 10.
std::vector<xb::dbf::FieldDef> parseCreateTable(const std::string& text);

class index : public xb::Object {
 public:
  index();
  ~index() override;

  std::string cdbcname, fcdbcdirectory, ctabindex, cstartdirectory;
  bool lcipack = true;
  double npocetindexov = 0;
  double nteplomer = 0;
  std::string cteplomer = "Preindexovanie";
  std::string ctextchyby = "OK";
  std::string cvysledok;
  bool lok = true;
  std::string cadrfirmy, cadrtemp;
  // Firm database construction (konstruall).
  bool lupgrade = false, larchiv = false, ljedno = false;
  std::string cktoreapl;
  double npocmiestskl = 6, npocmieststr = 3;

  // Every result line of the current object's steps, in order (a rebuild's
  // protocol); the caller may clear it.
  std::vector<std::string> vysledky;

  // Progress: stored, and mirrored into the active form (nteplomer,
  // cpopis, nteplomercelkom) when it has such a property.
  void setNteplomer(double v);
  void setCteplomer(const std::string& v);
  void setNpocetindexov(double v);

  void Init();
  // Creates the cursor curMetadata; nothing when it is open already.
  void vytvorcursor();
  // Writes the index list file of the current container. True; false only
  // when no container is current or the file could not be written (the old
  // file then stays).
  bool vytvorzoznamindexov();
  // Rebuilds every tag and relation from the index list file. True.
  bool preindexuj();
  // Opens the table exclusively, deletes its tags and keys (relations with
  // them) and with lcipack packs it. True; a failure is in ctextchyby.
  bool packtable(const std::string& table);
  // Rebuilds the tag of the current row of the opened list. True.
  bool rebuildindex();
  // The error handler of the object's steps.
  void Error(int nerror, const std::string& method, int line);
  // Ends the object's error routing.
  void Destroy();
  // Puts back the copies a killed rebuild of the current container left
  // (each table and the container as they were before it); true when there
  // were any. Run at the start of every save and rebuild.
  bool recoverInterrupted();

  // Brings the table open under `alias` to the target structure (konstru.cpp).
  void konstru(const std::string& alias);
  // Builds the firm's module databases in the build folder (konstru.cpp).
  void konstruall();

  XB_OBJECT_CLASS();

 private:
  struct Row;
  bool save();
  bool rebuild();
  void construct();
  void step(const std::string& method, const std::function<void()>& body);
  void result(const std::string& text);
  void setContainer();
  void repair();
  void renumber(const std::string& table, const std::string& path);
  bool addKey(const Row& r, bool primary);
  std::string pathOf(const std::string& table, const std::string& relative);
  xb::dbc::Database* db();
  // Crash safety of a rebuild (index.cpp).
  std::string guardFolder() const;
  void keep(const std::string& name, const std::vector<std::string>& files);
  void finish();

  std::unique_ptr<Row> row_;           // the row rebuildindex works on
  std::unique_ptr<xb::dbf::Table> t_;  // the table the current step holds open
  std::string tName_, tPath_;
  std::string dupInfo_;  // what the duplicate repair removed, for the result line
};

// Makes the class creatable by name ("index"), replacing a stand-in.
void registerIndex();

}  // namespace trav
