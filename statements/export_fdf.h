// export_fdf: fills a tax office's PDF form by writing an FDF file. It starts
// from a template FDF text (a file, or a row of `fdf_vzory`) that holds the
// form's whole field tree with empty values and puts each value in front of
// (or behind) its field's entry; values come from source tables or from the
// properties of the public object `ofdf`. The text is Windows-1250 bytes from
// the template to the file: template bytes are never changed except where a
// value or page goes in, values are converted when inserted, and the form's
// PDF is written byte for byte. Whole payroll forms are handed to programs
// registered by name (xb::registerRoutine), which write the file themselves.
//
// Files are written beside their target and renamed over it, so a failed
// write leaves an earlier file of that name as it was.
#pragma once

#include <string>

#include "xbase/data/cursor.h"
#include "xbase/vars/object.h"

namespace trav::statements {

class export_fdf : public xb::Object {
 public:
  XB_OBJECT_CLASS();
  // Runs Init, as the object's creation does.
  export_fdf() { Init(); }

  std::string fdf_vzor;
  bool lfdfvzortable = false;
  std::string fdf_subor;
  std::string fdf_print;
  std::string cspvytv = "O";
  std::string calias = "skuska";
  double npoctables = 1;
  std::string transtable;
  bool lajnuly = false;
  bool ldescisla = false;
  std::string cdescisla = "d";
  bool lzdroj_tv = false;
  bool lupper = false;
  std::string cjazyk;
  bool lspustiacrobat = true;
  bool lnospaces = false;
  bool lrozdelcislo = false;

  // Opens the escape table `fdf_code` through qvtabini when it is not open.
  void Init();
  // Closes `fdf_code` when it is open; the owner calls it before the
  // object goes (the escape table belongs to the current data session).
  void Destroy();

  // The whole run. True when a fill or hand-over succeeded and, if the file
  // exists, it was handed to the opener (`lspustiacrobat`); false with the
  // file written but not opened when `lspustiacrobat` is false; false after
  // a reported failure (nothing written then).
  bool fdf_vytvor();
  // Table source: true when the FDF file was written.
  bool fdf_vytvalias();
  // Object source or whole-form hand-over: true when done.
  bool fdf_vytvobj();
  // Fills the run's working text from the current record of the selected
  // work area; `table` selects translation rows by their `table` column.
  void zapisstring(int table);
  // The value escaped for an FDF string (UTF-8 in, UTF-8 out): trimmed,
  // "\", "(" and ")" preceded by a backslash, a character listed in
  // `fdf_code` written as a backslash and its code.
  std::string upravznaky(const std::string& text) const;

  // The hand-over table: template name fragment and program, in order.
  static const std::vector<std::pair<std::string, std::string>>& handovers();

 private:
  bool loadTemplate();
  bool writeOutputs(bool writeFdf);
  void fillRecord(std::string& text, xb::Cursor& c, int table);
  bool translate(const std::string& name, int table, std::string& out, int& tlacnulu) const;
  xb::Cursor* sourceTable(const std::string& alias);

  std::string work_;       // the working text, Windows-1250 bytes
  std::string tmpl_;       // template text as loaded
  std::string pdf_;        // the PDF bytes (template table)
  std::string kidpage_, subkid_;
  int nsubkids_ = 0;
  std::string vzorName_;   // `vzor` of the template row tested for hand-over
  bool pendingAbs_ = false;
};

void registerFdfClasses();

}  // namespace trav::statements
