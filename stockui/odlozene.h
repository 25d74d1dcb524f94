// sbuffer: the store of parked documents. The lines of the document in `skv`
// (with a few header values) are put aside under a unique name and taken
// back later into a document form, replacing or appended to its lines,
// previewed or deleted. Parked issues may hold their quantities as
// reservations on the cards.
//
// Kept as a free table `BUFFER.DBF` in the firm folder, one row per parked
// document, and one line file "XXXXXXXX.BUF" per document with the layout of
// `skv`. A line file is always complete before a row names it: it is built
// under a temporary name and linked to its own name, never over another
// user's file, so a writer stopped part-way leaves no row and no half file.
//
// Table mode keeps them in `s_buffer` (headers), `s_buffpol` (lines) and
// `s_buffttt` (Track and Trace codes): on the firm's SQL Server, or, for the
// parked inventories of a DBF firm, on the server that `buffersql.dbf` names.
// A parking is one server transaction (header, lines and codes, or none of
// them); a deletion removes the three together, by link key `cid_buffer`
// (by number for rows written before link keys). Every value reaches the
// server as a parameter; the other server's login goes only to the
// connection.

#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "xbase/vars/object.h"

namespace trav {

class skladengine;

class sbuffer : public xb::Object {
 public:
  std::string p_v = "P";
  std::string p_v_orig;
  std::string c_partner, c_nazpart;
  int32_t ddatum = 0;  // Julian day; 0 = empty
  std::string obj_orig, c_poznamka;
  double ncena = 0, ncenasdph = 0;
  std::string c_subbuffer;
  std::string c_adrbuffer;
  bool ldbbuffer = false;
  double nid_buffer = 1;
  std::string cid_buffer;
  std::string sklad;
  double ncenuroven = 1;
  bool lrezervuj = false, llenvymaz = false;
  bool lkontstav = true, lwarningstav = true;
  bool lzakazvymaz = false, lquestion = true, ltmpbuffer = false, lvymazall = false;
  bool lpotvrdpol = false, lpda = false, lvymenprc = false;
  // Kept for the choice form; the store itself reads none of them.
  bool leshop = false, lpartnergroup = false;
  std::string cid_partner, sqlserver, sqluser, sqlpass, sqldaba;

  // The form whose engine `skl` fills and reserves lines (kept weakly); a
  // store without one uses an engine of its own for each operation.
  void setHost(const std::shared_ptr<xb::Object>& host) { host_ = host; }

  // Prepares `BUFFER`: created when missing; with exclusive access a missing
  // `obj_orig` or `poznamka` is added, a narrow `obj_orig` widened and the
  // deleted rows removed; then opened shared. False when it cannot be opened.
  bool buffer_otvor();
  // Parks the document in `skv`. False when nothing was parked.
  bool buffer_zapis();
  // Takes the current `BUFFER` row's document back (appended with
  // `append`), or confirms its deletion with `llenvymaz`. False when a
  // deletion is declined.
  bool buffer_vyber(bool append = false);
  // Opens the current row's line file as `bufpreh`; false when missing.
  bool buffer_citaj();

  // ---- table mode ----
  // What a take-back does with the document's lines.
  enum Action { kReplace = 0, kAppend = 1, kDelete = 2 };
  // Decides the mode and opens `s_buffer` and `s_buffpol`: the firm's
  // server, else for kind "I" the other server of `buffersql.dbf` (connected
  // once and kept); true when table mode is in force.
  bool pripojsql();
  // Parks `skv` (and `skv_tat` with `e_tat`) as one document; false, with the
  // store's message, when the server refused a step (nothing is left then).
  bool dbbuffer_zapis();
  // Takes the chosen document back (see buffer_vyber) or deletes it; with
  // `lpotvrdpol` and a terminal's document, confirms its picked quantities
  // against the lines of `skv`. False when the lines cannot be read.
  bool dbbuffer_vyber(int action);
  // Deletes the chosen document's header, lines and codes together.
  bool dbbuffer_vymaz();
  // The connection to the other server (0 when none is open).
  double otherHandle() const { return other_; }
  // Closes `buftab`, `s_buffer`, `s_buffpol` (only in the data session in
  // which the store opened them) and the other server's connection; also
  // done when the store is destroyed.
  void zavri();
  sbuffer();
  ~sbuffer() override;

  // Called at the steps of a parking (1: line file built aside, 2: line
  // file in place, 3: row written; table mode 11: header sent, 12: lines
  // sent, 13: committed; 21: a deletion's statement run), for tests that stop
  // a writer there.
  static inline void (*stepProbe)(int) = nullptr;

  XB_OBJECT_CLASS();

 private:
  std::shared_ptr<skladengine> engine(const std::string& direction);
  std::string lineFilePath(const std::string& subor) const;
  bool writeLineFile(std::string& name);
  void vybvydaj(const std::string& path, bool deleteOnly);
  double stockTest(double parked);
  int tableHandle() const;
  bool fromChosenRow();
  std::string kindOfChosen_;
  double other_ = 0;
  const void* otherRuntime_ = nullptr;
  // The runtime and data session in which the store opened its tables.
  const void* openedRuntime_ = nullptr;
  int openedSession_ = -1;
  std::weak_ptr<xb::Object> host_;
  std::shared_ptr<skladengine> own_;
};

// The document form's second store `Sbuffer`, which confirms the quantities
// a mobile terminal picked (`lpotvrdpol` and `lzakazvymaz` on, `lquestion`
// off), filling and releasing through the engine of `host`.
std::shared_ptr<sbuffer> makeConfirmingStore(const std::shared_ptr<xb::Object>& host);

void registerParkedDocuments();

}  // namespace trav
