// The line export of the stock document form: the document's lines with a
// quantity go to a DBF table named after the document number in a folder
// the user chose, for another firm's form to import.
#pragma once

#include <string>

namespace trav {

class sklprvyd;

// The file name of a document number: "/" and "-" removed, trailing blanks
// dropped, extension "dbf".
std::string exportFileName(const std::string& dodList);

// Writes the lines of `skv` of the form's session into `folder`: `n_cena`
// takes the selling price, `psklcis` the item number, lines in a second unit
// count in it. The table is built beside its target and renamed over it, so
// a failed export leaves the earlier file whole; it shows its failure and
// answers false. With `foxbase` the table is in the old FoxBASE+ variant.
bool exportLines(sklprvyd& form, const std::string& folder, bool foxbase);

// Replaces the lines of `skv` by the rows of the DBF table `path` (columns
// by name), numbered in file order. A line without a name whose item has no
// card ends the import with the system's message and one empty line. False
// when the file cannot be read or the import was refused.
bool importLines(sklprvyd& form, const std::string& path);

// The export button's route: a sale (not a receipt, movement kind "02" or
// below) needs a partner whose delivery-note export format is one this
// program has built in ("EXPDLQVR", the line export); an unknown format is
// refused and nothing runs. Other documents go to the line export.
// With `s_vexpnc` a document that is not a receipt goes out at purchase
// price: in edit mode from the engine's purchase-price cursor `skvn`
// (`zistincvyd`), outside it only at selling price after the question
// "Export v nákupnej cene …" (No ends the export with nothing written).
bool exportDokladu(sklprvyd& form, const std::string& folder, bool foxbase);

// The order file of the suite's own format chosen by the user (`path`): its
// customer (the file name's first three letters in `o_partobj.dbf`) checked
// against the form's partner, then read into the lines (`importobj`). False
// when declined, not of the format or damaged (the document unchanged, but a
// single empty line already removed).
bool importobjqvaro(sklprvyd& form, const std::string& path);
// Reads the open order file (alias `orig`) into the lines; false when no
// order file is open.
bool importobj(sklprvyd& form);

// What the import and export button does for the form's state (the caption
// "Import" or "Export"): the built-in routes only; a partner's code never
// names a program.
enum class LineRoute { Export, Import, OrderFile, Pohoda, Terminals, Edi, Seb };
LineRoute lineRoute(sklprvyd& form, bool importCaption);

}  // namespace trav
