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
bool exportDokladu(sklprvyd& form, const std::string& folder, bool foxbase);

}  // namespace trav
