// `dira`: the editor of a repair line's code in the DIRA coding of repair
// reports: seven parts (flag, symptom, part number, reference number,
// section, defect, repair) chosen from the code tables and joined with
// commas. The code letter of the hosting form (`ccodeiris`) chooses which
// rows of the tables are offered; the form sets `dira_full` and reads
// `dira_vysl`.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "service/ui/hostif.h"
#include "ui/model/hlavna.h"

namespace trav {

// A list of the editor, filled by it.
class cbo_dira : public ui::cbocombobox {
 public:
  std::function<void()> fill;
  void naplnlist() override {
    if (fill) fill();
  }
  XB_OBJECT_CLASS();
};

class dira : public ui::Container {
 public:
  dira();

  // The lists in the order of the code (the area list filters the sections).
  enum Zoznam { Cond, Main1, Main2, Ext, Area, Sect, Def, Repa };
  struct Riadok {
    std::string kod, nazov;
  };

  std::string dira_vysl, dira_flag, dira_symc, dira_z, dira_kod, dira_r, dira_s, dira_partno, dira_refno,
      dira_sectc, dira_defc, dira_repac, dira_pcb, ctypiris;
  int dira_status = 0;
  bool lphildap = false;
  std::shared_ptr<servis_host> host;

  cbo_dira& cboflag;
  cbo_dira& cbocond;
  cbo_dira& cbomain1;
  cbo_dira& cbomain2;
  cbo_dira& cboext;
  cbo_dira& cboarea;
  cbo_dira& cbosect;
  cbo_dira& cbodef;
  cbo_dira& cborepa;
  ui::txttextbox& txtsymc;
  ui::txttextbox& txtpartno;
  ui::txttextbox& txtrefno;
  ui::txttextbox& txtpcb;

  const std::string& dira_full() const { return full_; }
  // Splits the code, rebuilds the extended symptoms for its main codes
  // (keeping `dira_kod`) and shows it.
  void setDiraFull(const std::string& code);
  void dira_vytvor();
  void dira_rozdel();
  // 0 (no code), 1 (flag and symptom at least) or 2 (one position); kept in dira_status.
  int dira_kont(const xb::Value& code);
  static std::string zrusmedzery(const xb::Value& text);

  // The rows a list offers now (code and the name shown).
  std::vector<Riadok> zoznam(Zoznam which);
  // Rebuilds a list from its table.
  void naplnzoznam(Zoznam which);

  // Reactions of the controls, as a person choosing or editing does.
  void zvolflag(const std::string& v);
  void zvolcond(const std::string& v);
  void zvolmain(bool first, const std::string& v);
  void zvolext(const std::string& v);
  void upravsymptom(const std::string& text);
  void zvolarea(const std::string& v);
  void zvolcast(Zoznam which, const std::string& v);
  // Shows the parts in the lists and fields.
  void obnov();
  // Shows the parts in the summary row.
  void ukazsuhrn();

  void Refresh() override;
  XB_OBJECT_CLASS();

 private:
  cbo_dira& list(Zoznam which);
  void deriveSymptom();
  std::string full_;
  std::string area_;
};

}  // namespace trav
