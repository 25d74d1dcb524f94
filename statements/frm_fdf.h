// frm_fdf: the dialog "Export výkazov" through which the accounting and
// payroll modules hand their tax returns to the tax administration. It lists
// the templates of one category of `fdf_vzory` and makes, for the one chosen,
// an FDF file (through its writer `Exp_fdf`) opened in the PDF viewer, the
// print template's reports in one PDF, the XML file of the template's XML
// routine, or that XML file handed to an e-filing client.
//
// Names that come from data (template packages, data and XML routines, page
// forms, reports, the translation table) are only looked up among the
// registered routines and classes or as plain file names; they never become
// paths or commands. Programs start from an argument vector through the OS
// layer. The client addresses, the launcher and browser paths and the
// installer's address and checksum are installation settings (see frm_fdf.cpp).
#pragma once

#include <memory>
#include <string>

#include "statements/export_fdf.h"
#include "ui/model/hlavna.h"
#include "ui/model/hlavna_forms.h"
#include "ui/model/vybhodfilter.h"

namespace trav::statements {

class frm_fdf : public ui::frm_vypocet {
 public:
  // The category and the period, as the module's form passes them.
  explicit frm_fdf(const xb::Value& cvzor = xb::Value::character(""),
                   const xb::Value& cobd = xb::Value::character(""));

  std::string cvzor, cobd, cdirexp, cdirvzor, csubvzor, czozstran, ckateg, cprgtable, creports;
  std::string cmenoformrepo = "e_reposa", crepodaba = "ucetrepo";
  std::string cprgxml, cedane, cedanej, cxmlfile;
  int nstrany = 0;
  bool lpdfreport = false, lexistditec = false, lukonc = false;

  ui::cbocombobox& Cbovykaz;
  ui::cbocombobox& Cbostrany;
  ui::cmdcommandbutton& Cmdedit;
  ui::opgpanel& Opgco;
  ui::lbllabel& Lbllabel1;
  ui::txttextbox& Txtdir;
  ui::cmdcommandbutton& Cmddir;
  ui::lbllabel& Lbllabel3;
  ui::txttextbox& Txtsubor;
  ui::cmdcommandbutton& Cmdtlac;
  std::shared_ptr<export_fdf> Exp_fdf;

  // Option numbers of `Opgco`.
  static constexpr int kPdf = 1, kXml = 2, kEdane = 3;

  bool Load() override;
  bool Init() override;
  void Destroy() override;
  xb::Value akcia() override;

  void zmenavolby();      // the option change
  void zmenavzoru();      // the template choice
  void naplnstrany();     // the page list
  void upravstranu();     // page editing
  void vyberadresar();    // the folder choice
  void do_tlac();
  bool reportbatchtopdf();
  bool reportbatchtoold();
  void instal_dsuite();

  // Hooks of forms built on the dialog: before each FDF write, and after a
  // successful one (called by the writer).
  virtual void fdf_before() {}
  virtual void fdf_after() {}

  // The proposed output name of a template for a period.
  static std::string navrhnimeno(const std::string& vzor, const std::string& obd);
  XB_OBJECT_CLASS();

 private:
  std::string folder() const;  // the output folder as typed, trimmed
  std::string subor(const std::string& ext) const;
  void spustiedane();
  void nastavedane();
  bool packageFound(const std::string& name) const;
  std::string proposedName() const;
  xb::Value vykonaj();
  std::string heldNotice_;
};

// Registers the dialog's class (and the writer's) by name.
void registerFrmFdf();

}  // namespace trav::statements
