// sheet_reader: the first sheet of a workbook as typed cells, in place of the
// spreadsheet automation the imports of Excel lists were written for. A
// workbook is opened by its path; .xlsx and .xls are read (through the
// runtime's spreadsheet readers), any other kind has no reader, which the
// imports report as Excel that cannot be started.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trav::imports {

struct Bunka {
  enum Druh { Null, Datum, Cislo, Text } druh = Null;
  int32_t datum = 0;  // Julian day (time of day dropped)
  double cislo = 0;
  std::string text;  // UTF-8

  // The value as the imports take it: an empty cell gives the empty date,
  // 0 or ""; a text read as a number from its start; a number as text
  // written as a whole number when it is one.
  int32_t akodatum() const;
  double akocislo() const;
  std::string akotext() const;
};

class sheet_reader {
 public:
  // True when the path names a kind of workbook that can be read (.xlsx,
  // .xls, by the extension, any case).
  static bool citatelny(const std::string& path);
  // Reads the first sheet. Throws xb::Error (1 missing file, 15 not a
  // readable workbook) and leaves the reader empty then.
  void otvor(const std::string& path);
  // The cell of row `r` and column `c`, both from 1; Null outside the sheet.
  const Bunka& bunka(size_t r, size_t c) const;
  size_t riadkov() const { return rows_.size(); }

 private:
  std::vector<std::vector<Bunka>> rows_;
};

}  // namespace trav::imports
