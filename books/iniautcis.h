// iniautcis: the editor of one number series' format, without its widgets.
// It holds the state of its controls (check box "Doklad", prefix, suffix,
// zero count, right alignment, the preview of the first number) and keeps
// the limits: prefix, zeros and suffix together fit in `npocznakov`
// characters. It edits either the row of one document table in `dabacis`
// (loaded at creation, written once at destruction unless the host's
// `lcizapis` is false) or the current row of another template table
// (`typydokl` ...), whose columns the controls are bound to and written at
// each change. A widget binding shows these controls; every property is in
// the member table under its own name.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "xbase/value/value.h"
#include "xbase/vars/object.h"

namespace trav {

// The state of one control of the editor.
class iniautcis_control : public xb::Object {
 public:
  std::string name, caption, tooltiptext, inputmask;
  xb::Value value = xb::Value::character("");
  bool enabled = true, visible = true, readonly = false;
  double spinnerlowvalue = 0, spinnerhighvalue = 0, keyboardlowvalue = 0, keyboardhighvalue = 0, maxlength = 0;
  double backstyle = 1;
  // The bound column ("" when unbound): `alias.column`.
  std::string controlsource;
  XB_OBJECT_CLASS();
};

class iniautcis : public xb::Object {
 public:
  std::string cmenodab;
  double nportab = 1;
  std::string cmenopola, culozhodn = "dabacis", ctypobratu;
  double npocznakov = 10;
  bool enabled = true;
  double backstyle = 1;
  // The host places the editor on a page of a page frame.
  bool lnastranke = false;

  std::shared_ptr<iniautcis_control> Chkcizap, Txtpred, Txtza, Sppnul, Lbllabel2, Chkvpravo, Lbllabel1, Txtpriklad;

  iniautcis();
  XB_OBJECT_CLASS();

  // Creation: chooses the storage mode (another table when `typ` is given
  // or `culozhodn` is not "dabacis"), loads or binds the controls, computes
  // the preview. `host` is the hosting form (its `lcizapis` is read at
  // destruction; without one the active form). A table that cannot be opened
  // leaves the controls as they are.
  void Init(const std::optional<std::string>& typ = std::nullopt, const std::shared_ptr<xb::Object>& host = nullptr);
  // In the `dabacis` mode writes the controls into the row (unless the host
  // says not to save) and closes `dabacis`.
  void Destroy();
  // Enabled of the container: also the check box's, then the fields again.
  void enabled_assign(bool v);
  // The validation of the check box: enabled fields, the zero count's limit,
  // the preview.
  void chkcizap_valid();
  // A change of a control by the user (prefix, suffix, zero count, check box,
  // alignment): stored in the control, in the bound column in the other-table
  // mode, then the preview again.
  void zmena(iniautcis_control& control, const xb::Value& v);

  // Working on `dabacis` (rather than another template table).
  bool dabacisMode() const { return dabacis_; }

 private:
  void bind(iniautcis_control& c, const std::string& alias, const std::string& column);
  bool dabacis_ = true;
  std::string table_;
  std::weak_ptr<xb::Object> host_;
};

}  // namespace trav
