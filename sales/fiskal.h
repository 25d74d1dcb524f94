// The fiscal device families of the sales form: which printing method and
// device object a family uses and by which rule the device's receipt number
// becomes the document number; the rules themselves; the job table of the
// EURO 2000 transfer program and the messages of its error file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trav {

// How the document number follows a receipt: 'A', 'B', 'C' the device rules,
// 'R' the register numbering, 'V' the VAROS device's own number, 'U' unchanged.
struct fiskalrodina {
  const char* kod;      // `typfiskal`; a family matches when the value begins with it
  const char* tlac;     // the printing method ("" when the sale buttons print)
  const char* objekt;   // the device member ("" when none)
  const char* trieda;   // its class
  const char* kniznica; // its class library
  char pravidlo;
  bool dozez;           // the online-register group
};

// The table of families in its order.
const std::vector<fiskalrodina>& fiskalnerodiny();
// The family of `typfiskal` ("RET..." is RETAX; empty and "NO" the no-register
// row); nullptr for a value no row names.
const fiskalrodina* rodinafiskal(const std::string& typfiskal);

struct cislodokladu {
  std::string doklad;  // the document number
  std::string dalsi;   // the number proposed next
};
// The rules A and B on `datum` (a Julian day) for register `ckasy` and the
// device's receipt number; rule C from the number taken before printing.
cislodokladu pravidloA(int32_t datum, const std::string& ckasy, double ncislo);
cislodokladu pravidloB(int32_t datum, const std::string& ckasy, double ncislo);
cislodokladu pravidloC(const std::string& doklad);

// One line of the EURO 2000 job table.
struct eurojob {
  std::string plu;  // first 14 characters of the name
  int dpt = 3;      // goods group
  double prc = 0;   // unit price with VAT
  double qty = 0;
};
// The goods group of a rate: 1 the basic rate, 2 the reduced one, 3 else.
int eurodpt(double dan, double dph1, double dph2);
// Writes `job_f.dbf` at `path` as a plain dBASE III table (no memo, no
// container link); an earlier file is replaced only by a complete one.
void zapisjobf(const std::string& path, const std::vector<eurojob>& lines);
// The message of an error code of "eurolink.err" ("" for an unknown code).
std::string euro2000sprava(const std::string& kod);

}  // namespace trav
