/*
 * Turns a workbook into rows of typed cells and hands them out by row and column. otvor picks the
 * runtime reader by the file extension, converts what it returns cell by cell into Bunka values
 * and keeps them in rows_. bunka reads from there, so otvor has to run first. A stored value is
 * converted to another type when the caller asks the cell for it.
 */
#include "imports/sheet_reader.h"

#include "exports/xml_text.h"
#include "xbase/data/spreadsheet.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"

namespace trav::imports {

namespace {

std::string pripona(const std::string& path) {
  const size_t bodka = path.find_last_of('.');
  const size_t lomka = path.find_last_of("/\\");
  // A dot in a folder name starts no extension: in dir.x/file the last slash comes after the last
  // dot, so the result is empty.
  if (bodka == std::string::npos || (lomka != std::string::npos && lomka > bodka)) return {};
  return xb::lower(path.substr(bodka + 1));
}

// bunka returns a reference, so a position outside the sheet needs an object that outlives the
// call.
const Bunka kPrazdna;

}  // namespace

int32_t Bunka::akodatum() const {
  return druh == Datum ? datum : 0;
}
double Bunka::akocislo() const {
  if (druh == Cislo) return cislo;
  if (druh == Text) return exports::readAmount(text);
  return 0;
}
std::string Bunka::akotext() const {
  if (druh == Text) return text;
  if (druh == Cislo) {
    if (cislo == double(int64_t(cislo))) return std::to_string(int64_t(cislo));
    return xb::alltrim(xb::str(cislo, 20, 4));
  }
  if (druh == Datum) return exports::writeDate(datum);
  return {};
}

bool sheet_reader::citatelny(const std::string& path) {
  const std::string p = pripona(xb::alltrim(path));
  return p == "xlsx" || p == "xls";
}

void sheet_reader::otvor(const std::string& path) {
  // Cleared before the checks, so a throw further down leaves no rows of the previous workbook.
  rows_.clear();
  const std::string p = xb::alltrim(path);
  if (!citatelny(p)) throw xb::Error(15, "File '" + p + "' is not a readable workbook.");
  const bool xlsx = pripona(p) == "xlsx";
  const xb::sheet::Rows rows = xlsx ? xb::sheet::readXlsx(p) : xb::sheet::readXls(p);
  const int32_t zaklad = xb::julianFromYmd(1899, 12, 30);
  for (const auto& row : rows) {
    std::vector<Bunka> out(row.size());
    for (size_t i = 0; i < row.size(); ++i) {
      const auto& c = row[i];
      Bunka& b = out[i];
      if (c.kind == xb::sheet::Cell::Number) {
        if (c.date) {
          b.druh = Bunka::Datum;
          // The number counts days from zaklad: 45356.75 gives 5 March 2024, the cast cutting the
          // fraction. A value below 1 gives 0, the empty date.
          b.datum = c.number >= 1 ? zaklad + int32_t(c.number) : 0;
        } else {
          b.druh = Bunka::Cislo;
          b.cislo = c.number;
        }
      } else if (c.kind == xb::sheet::Cell::Text) {
        if (c.date) {
          b.druh = Bunka::Datum;
          b.datum = exports::readDate(c.text);
        } else {
          b.druh = Bunka::Text;
          b.text = c.text;
        }
      } else if (c.kind == xb::sheet::Cell::Logical) {
        b.druh = Bunka::Text;
        b.text = c.text;
      }
    }
    rows_.push_back(std::move(out));
  }
}

const Bunka& sheet_reader::bunka(size_t r, size_t c) const {
  if (r < 1 || r > rows_.size() || c < 1 || c > rows_[r - 1].size()) return kPrazdna;
  return rows_[r - 1][c - 1];
}

}  // namespace trav::imports
