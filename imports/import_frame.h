// import_frame: what the invoice imports of this folder add to the document
// writer of exports/importwriter.h. Every import class here (and those that
// are built on them) reads its source, finds or adds the partner of each
// document, and writes the document through one importwriter, so that the
// import tables only ever hold whole documents.
//
// The routines:
// - the three older layouts of IMPORT.DBC, created through exports'
//   creator (an existing container is never touched);
// - partner look-ups by registration number (exact or prefix) and a fixed
//   code, and new partners numbered with 4 or 6 digits under the partner
//   table's file lock (two runs at once never take one number, and a run
//   finds under the lock the partner another run has just added);
// - the standard document key, refused when it would fall on another
//   document's key;
// - a journal line with the text and cost centre cut to a work table's
//   widths;
// - progress on the calling form (`nteplomercelkom`, `nteplomer`);
// - parsing helpers for the text sources (";" lines, amounts with a comma,
//   dates day.month.year and year-month-day);
// - the guard of every entry method: an xb::Error that escapes the import
//   is shown as a message and the method answers false.
//
// None of them throws except where said; a routine that fails shows its
// message (titled "Import faktúr") and answers false or blank.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exports/import_db.h"
#include "exports/importwriter.h"
#include "xbase/data/row.h"
#include "xbase/value/error.h"
#include "xbase/vars/object.h"

namespace trav::imports {

using exports::importwriter;
using exports::RiadokDennika;

// Title of the frame's own messages.
inline constexpr const char* kTitulok = "Import faktúr";

// ------------------------------------------------------------ IMPORT.DBC

enum class Rozlozenie {
  Starsie,   // four tables; cost centre 3 (or `stredis`), partner C(4), faktura C(10), no kv
  Tovarove,  // Starsie with cost centre 4 by default and `kv` after `typ`
  Predajca,  // `i_partner` first, widths of `partner` / `stredis`, faktura of `oapp.npmfa`
};
// The tables of a layout in the order they are created, with the firm's
// widths as they are now.
exports::ImportLayout rozlozenie(Rozlozenie r);
// Creates IMPORT.DBC in the current folder when "import.dbc" is missing; an
// existing container is left as it is and opened. False with a message when
// it could not be made.
bool vytvorimpdbc(Rozlozenie r);
// "import.dbc" is in the current folder.
bool importdbcexistuje();

// ------------------------------------------------------------ partners

enum class Zhoda {
  Presna,    // trimmed `ico` equals the trimmed source value (an empty one too)
  Predpona,  // trimmed `ico` begins with the trimmed source value; an empty value matches nothing
};
// The code (trimmed) of the first partner of the table whose registration
// number matches; blank when none.
std::string najdipartnera(std::string_view ico, Zhoda zhoda);
// A fixed partner code as the import writes it (trimmed); no look-up.
std::string pevnypartner(std::string_view kod);

// Finds the partner of `ico` or adds one from `novy` (filled by field name;
// `partner` is set here) with the next code of `cifry` digits (4 or 6): the
// greatest code of the table read as a number plus one, leading zeros. The
// look-up is repeated under the partner table's lock before a code is
// taken. True with the code in `kod`; false with a message when the table
// cannot be written or no code of `cifry` digits is left (nothing written).
bool partnerpreico(std::string_view ico, Zhoda zhoda, const xb::Row& novy, int cifry, std::string& kod);
// Adds a partner without a look-up (a source without a usable number).
bool novypartner(const xb::Row& novy, int cifry, std::string& kod);

// ------------------------------------------------------------ keys

// The standard key: trimmed number, "_" and the last five characters of a
// unique run-time name, cut to 14. A number of 13 characters or more leaves
// no unique tail: when i_doklady holds the key under another `faktura`, the
// import stops with a message naming both numbers (false). True with the key.
bool pdokladnovy(std::string_view faktura, std::string& pdoklad);
// The key taken from the source (cut to 14) is not in i_doklady under
// another `faktura`; a message naming both and false when it is.
bool pdokladvolny(const std::string& pdoklad, std::string_view faktura);

// ------------------------------------------------------------ journal

// A journal line with `nazov` cut to `sirkaTextu` and the document's
// `stredisko` cut to `sirkaStrediska` (0: as the value holds it), as the
// older imports' work tables hold them.
bool dennik(importwriter& w, RiadokDennika r, int sirkaTextu = 40, int sirkaStrediska = 0);

// The VAT control-statement section of an issued document: "A1", or "D2"
// for a customer without a registration number when `rozlisujD2`, then "C1"
// with `loprava` true when the total is below zero (`loprava` false else).
void kvdokladu(importwriter& w, double suma, bool maIco = true, bool rozlisujD2 = false);

// ------------------------------------------------------------ archive

// Moves the source file into ARCHIV below its folder (created when missing);
// a name taken there gets a unique tail and the file there stays. False
// with a message when the file could not be moved (it then stays where it
// was).
bool archivuj(const std::string& path);

// ------------------------------------------------------------ progress

// Sets the calling form's `nteplomercelkom` (when `celkom` >= 0) and
// `nteplomer`; a form without them, or none, is left alone.
void teplomer(const std::weak_ptr<xb::Object>& formular, double celkom, double hotovo);

// ------------------------------------------------------------ sources

// The rows of a DBF source (deleted ones left out) with the fields `polia`,
// by name. The fields of `v852` are texts written in code page 852 whatever
// the table's code-page mark: their bytes are read as 852. Throws xb::Error
// 1 when the table cannot be opened, 47 naming the first field it lacks;
// the table is closed again either way.
std::vector<xb::Row> citajdbf(const std::string& path, const std::vector<std::string>& polia,
                              const std::vector<std::string>& v852 = {});
// Helpers on such a row: text (blank when not text), number, date.
std::string text(const xb::Row& r, std::string_view name);
double cislo(const xb::Row& r, std::string_view name);
int32_t datum(const xb::Row& r, std::string_view name);

// The file's lines (Windows-1250 read into UTF-8), without CR LF, a final
// character 26 dropped. Throws xb::Error 1 when it cannot be read.
std::vector<std::string> riadkysuboru(const std::string& path);
// One ";" line split into its values: a value in double quotes loses them
// (and may hold ";"); each value cut to `sirky[i]` characters when given;
// values beyond the widths given are dropped when `sirky` is not empty,
// missing ones are blank.
std::vector<std::string> polia(std::string_view riadok, const std::vector<int>& sirky = {});
// An amount written with a comma before the fraction: every non-breaking
// space removed, the comma read as the point; reading stops at the first
// character that is not part of the number ("1 234,56" gives 1).
double suma(std::string_view text);
// A date "dd.mm.yyyy" (or "dd.mm.yy"); the empty date otherwise.
int32_t datumdmy(std::string_view text);
// A date "yyyy-mm-dd" from the start of the text; the empty date otherwise.
int32_t datumymd(std::string_view text);

// ------------------------------------------------------------ guard

// Shows `e` as the import's message (stop icon, "Import faktúr").
void chyba(const xb::Error& e);
// Runs an entry method's body: its result, or false after chyba() when an
// xb::Error escapes it.
bool chranene(const std::function<bool()>& telo);

}  // namespace trav::imports
