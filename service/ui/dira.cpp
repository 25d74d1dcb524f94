/*
 * Edits a seven-part repair code through lists filled from the code tables and a few text fields.
 * The `dira_*` strings are the shared state: a choice in a control goes to a `zvol*` handler,
 * which stores the part, and most handlers then call `dira_vytvor` to join the parts into
 * `dira_vysl` and repaint the summary row. In the other direction `setDiraFull` splits a code into
 * the parts, and `obnov` pushes them into the controls. The symptom is held both whole and in
 * pieces, so the handlers that change one form also update the other. List contents depend on the
 * host's code letter, read again at each fill.
 */
#include "service/ui/dira.h"

#include <algorithm>

#include "frame/opendbf.h"
#include "frame/routines.h"
#include "ui/model/form.h"
#include "xbase/data/session.h"
#include "xbase/text/strings.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

// Which rows of a table a list offers.
enum Sada { All, CE, DAP, B, W, S, WS };

// By code letter: condition, main 1 and defect, extended, section without an
// area, repair, area list.
struct Pravidla {
  // The rows in `pravidla` are positional, so reordering these fields silently changes the rule
  // each list gets.
  Sada cond, main1, ext, sect, repa, area;
};

// Letter "C", for example, limits conditions, main symptom 1, defects, sections and repairs to
// rows marked CE, and areas to rows marked B. An empty or unlisted letter gets the last row.
Pravidla pravidla(const std::string& letter) {
  if (letter == "C") return {CE, CE, All, CE, CE, B};
  if (letter == "P") return {DAP, DAP, DAP, DAP, DAP, WS};
  if (letter == "W") return {W, W, All, B, All, WS};
  if (letter == "X") return {WS, WS, All, WS, All, WS};
  if (letter == "Y") return {S, S, All, S, All, WS};
  if (letter == "A") return {B, All, All, All, All, B};
  return {B, B, All, B, All, B};
}

// A missing column reads as an empty string, which lets `nazov` ask for a language column the
// table may not have.
std::string field(const xb::Cursor& c, const std::string& name) {
  return c.hasField(name) ? xb::alltrim(c.get(name).str()) : std::string();
}

// A table without the column passes the test, so the filter then offers its rows instead of
// emptying the list. Otherwise the mark may stand anywhere in the text.
bool holds(const xb::Cursor& c, const char* column, const char* value) {
  return !c.hasField(column) || c.get(column).str().find(value) != std::string::npos;
}

// `WS` accepts a row marked W or S; the other filters look for a single mark.
bool patri(const xb::Cursor& c, Sada s) {
  switch (s) {
    case All: return true;
    case CE: return holds(c, "cphilips", "CE");
    case DAP: return holds(c, "cphilips", "DAP");
    case B: return holds(c, "irceced", "B");
    case W: return holds(c, "irceced", "W");
    case S: return holds(c, "irceced", "S");
    case WS: return holds(c, "irceced", "W") || holds(c, "irceced", "S");
  }
  return true;
}

// Falls back to "SK" when the variable is missing, is not text or is blank, so callers get a
// non-empty upper-case code.
std::string jazyk() {
  if (!xb::vars().exists("e_jazyk")) return "SK";
  const Value& v = xb::vars().get("e_jazyk");
  std::string j = v.isText() ? xb::upper(xb::alltrim(v.str())) : std::string();
  return j.empty() ? "SK" : j;
}

// The name shown: the user's language where the table has it filled, else Slovak.
std::string nazov(const xb::Cursor& c, bool slovakOnly, bool tryEnglish) {
  // With "DE" the order is `nazov_de`, then `nazov`, then `nazov_en` if `tryEnglish` is set. With
  // "SK" or `slovakOnly` just `nazov` is read.
  const std::string j = jazyk();
  if (!slovakOnly && j != "SK") {
    std::string n = field(c, "nazov_" + xb::lower(j));
    if (!n.empty()) return n;
  }
  std::string n = field(c, "nazov");
  if (n.empty() && tryEnglish && !slovakOnly && j != "SK") n = field(c, "nazov_en");
  return n;
}

// Rows of `table` that `keep` accepts.
std::vector<dira::Riadok> rowsOf(const char* table, const std::function<bool(const xb::Cursor&)>& keep,
                                 bool slovakOnly, bool tryEnglish = false, const char* codeField = "kod") {
  std::vector<dira::Riadok> out;
  xb::SelectGuard sel;
  // A table that is not in use is opened on demand; if that fails, the list is simply empty.
  if (!xb::session().used(table) && !opendbf(Value::character(table))) return out;
  xb::Cursor& c = xb::session().need(table);
  // The scan moves the record pointer of a cursor that other code may be using, so the position is
  // remembered here and put back below.
  const uint32_t at = c.recno();
  for (c.goTop(); !c.eof(); c.skip(1))
    if (keep(c)) out.push_back({field(c, codeField), nazov(c, slovakOnly, tryEnglish)});
  // An empty table, or a pointer that stood past the last record, has no valid record to return
  // to, and the cursor then stays at the end.
  if (at >= 1 && at <= c.reccount()) c.go(at);
  return out;
}

// The order must match `lists[]` in the constructor, which pairs captions with lists by index.
const char* const kLabels[] = {"FLAG", "CONDITION CODE", "MAIN SYMPTOM CODE 1", "MAIN SYMPTOM CODE 2",
                               "EXTENDED SYMPTOM CODE", "SECTION", "DEFECT CODE", "REPAIR CODE"};

}  // namespace

XB_DEFINE_CLASS(cbo_dira, ui::cbocombobox, b) {}

// The reference members are bound to controls added here, so they exist before the body lays them
// out and attaches handlers. The lists get their `fill` functions and handlers at the end of the
// body.
dira::dira()
    : cboflag(add<cbo_dira>("cboflag")),
      cbocond(add<cbo_dira>("cbocond")),
      cbomain1(add<cbo_dira>("cbomain1")),
      cbomain2(add<cbo_dira>("cbomain2")),
      cboext(add<cbo_dira>("cboext")),
      cboarea(add<cbo_dira>("cboarea")),
      cbosect(add<cbo_dira>("cbosect")),
      cbodef(add<cbo_dira>("cbodef")),
      cborepa(add<cbo_dira>("cborepa")),
      txtsymc(add<ui::txttextbox>("txtsymc")),
      txtpartno(add<ui::txttextbox>("txtpartno")),
      txtrefno(add<ui::txttextbox>("txtrefno")),
      txtpcb(add<ui::txttextbox>("txtpcb")) {
  Width = 560, Height = 330;
  BackColor = ui::rgb(240, 240, 240);
  add<ui::shramcek3d>("shpkody").Width = 552;
  member("shpkody")->Height = 262;
  member("shpkody")->Left = 4;
  // The lists: a caption to the left, the list to the right.
  cbo_dira* lists[] = {&cboflag, &cbocond, &cbomain1, &cbomain2, &cboext, &cbosect, &cbodef, &cborepa};
  // Row i has its list at 8 + 28 * i, so the section list (i = 5) stands at 148. `cboarea` is left
  // out of `lists[]` because it shares that row.
  for (int i = 0; i < 8; ++i) {
    auto& l = add<ui::lbllabel>("lbl" + std::to_string(i + 1));
    l.Caption = kLabels[i];
    l.Left = 10, l.Top = 10 + 28 * i, l.Width = 165;
    l.BackColor = BackColor;
    cbo_dira& c = *lists[i];
    c.Left = 178, c.Top = 8 + 28 * i, c.Width = 260;
    c.ColumnCount = 2;
    // Column 1 shows code and name together, while the bound column 2 holds the bare code. The
    // handlers and `selectValue` therefore work with codes, not with the displayed text.
    c.BoundColumn = 2;
  }
  // The flag has no name to show, so its single column is also the bound one.
  cboflag.ColumnCount = 1;
  cboflag.BoundColumn = 1;
  cboflag.Width = 60;
  cboarea.Left = 492, cboarea.Top = 8 + 28 * 5, cboarea.Width = 62;
  cboarea.ColumnCount = 2;
  cboarea.BoundColumn = 2;
  const char* sk[] = {"Sekcia", "Chyba", "Spôsob opr."};
  for (int i = 0; i < 3; ++i) {
    auto& l = add<ui::lbllabel>("lblsk" + std::to_string(i + 1));
    l.Caption = sk[i];
    l.Left = 444, l.Top = 10 + 28 * (5 + i), l.Width = i == 0 ? 46 : 100;
    l.BackColor = BackColor;
  }
  // Part number, reference and PCB.
  struct Pole {
    ui::txttextbox* t;
    const char* caption;
    int left, maxlen;
  } polia[] = {{&txtpartno, "PART NO.", 10, 12}, {&txtrefno, "REF. NO.", 200, 8}, {&txtpcb, "PCB", 390, 7}};
  for (auto& p : polia) {
    // The label names come from the first three letters of the caption: "lblpar", "lblref" and
    // "lblpcb".
    auto& l = add<ui::lbllabel>(std::string("lbl") + xb::lower(p.caption).substr(0, 3));
    l.Caption = p.caption;
    l.Left = p.left, l.Top = 236, l.Width = 60;
    l.BackColor = BackColor;
    p.t->Left = p.left + 62, p.t->Top = 233, p.t->Width = 110;
    p.t->MaxLength = p.maxlen;
  }
  txtrefno.Format = "!";
  // The summary row of the seven parts under the heading; the symptom can be typed there.
  auto& hl = add<ui::lbllabel>("lbldira");
  hl.Caption = "DIRA kód";
  hl.Left = 10, hl.Top = 266, hl.Width = 80;
  hl.BackColor = BackColor;
  struct Stlpec {
    const char* name;
    const char* caption;
    int left, width;
  } stlpce[] = {{"txtsflag", "FLAG", 10, 50},        {"txtsymc", "SYMPTOM", 64, 70},   {"txtspartno", "PART NO.", 138, 120},
                {"txtsrefno", "REF. NO.", 262, 70}, {"txtssect", "SECTION", 336, 70}, {"txtsdef", "DEFECT", 410, 70},
                {"txtsrepa", "REPAIR", 484, 70}};
  for (const auto& st : stlpce) {
    auto& l = add<ui::lbllabel>(std::string("lbl") + st.name);
    l.Caption = st.caption;
    l.Left = st.left, l.Top = 284, l.Width = st.width;
    l.BackColor = BackColor;
    // `txtsymc` already exists as a member and is only placed here. The other six are created as
    // display fields, and `ukazsuhrn` later finds them by these names, so a rename must be made in
    // both places.
    ui::txttextbox* t = std::string(st.name) == "txtsymc" ? &txtsymc : &add<ui::txtnoedit>(st.name);
    t->Left = st.left, t->Top = 300, t->Width = st.width;
    if (t != &txtsymc) t->Value = Value::character("");
  }
  txtsymc.Format = "!";

  cboflag.fill = [this] {
    cboflag.Clear();
    cboflag.AddItem("0");
    cboflag.AddItem("1");
  };
  struct Vazba {
    cbo_dira* c;
    Zoznam z;
  } vazby[] = {{&cbocond, Cond}, {&cbomain1, Main1}, {&cbomain2, Main2}, {&cboext, Ext},
               {&cboarea, Area}, {&cbosect, Sect},   {&cbodef, Def},     {&cborepa, Repa}};
  // `z` is copied into the lambda because `v` and `vazby` are gone by the time a list is filled.
  for (auto& v : vazby) v.c->fill = [this, z = v.z] { naplnzoznam(z); };
  // A list value that is not text, such as no choice, becomes an empty code.
  auto value = [](ui::Control& c) {
    const Value& v = static_cast<ui::ListControl&>(c).Value;
    return v.isText() ? xb::alltrim(v.str()) : std::string();
  };
  cboflag.onInteractiveChange = [this, value](ui::Control& c) { zvolflag(value(c)); };
  cbocond.onInteractiveChange = [this, value](ui::Control& c) { zvolcond(value(c)); };
  cbomain1.onInteractiveChange = [this, value](ui::Control& c) { zvolmain(true, value(c)); };
  cbomain2.onInteractiveChange = [this, value](ui::Control& c) { zvolmain(false, value(c)); };
  cboext.onInteractiveChange = [this, value](ui::Control& c) { zvolext(value(c)); };
  cboarea.onInteractiveChange = [this, value](ui::Control& c) { zvolarea(value(c)); };
  cbosect.onInteractiveChange = [this, value](ui::Control& c) { zvolcast(Sect, value(c)); };
  cbodef.onInteractiveChange = [this, value](ui::Control& c) { zvolcast(Def, value(c)); };
  cborepa.onInteractiveChange = [this, value](ui::Control& c) { zvolcast(Repa, value(c)); };
  auto typed = [](ui::Control& c) {
    const Value& v = static_cast<ui::TextBox&>(c).Value;
    return v.isText() ? v.str() : std::string();
  };
  // The validation handlers return true, so they never hold the user in a field; they only tidy
  // the text and store it.
  txtsymc.onValid = [this, typed](ui::Control& c) {
    upravsymptom(typed(c));
    return true;
  };
  txtpartno.onValid = [this, typed](ui::Control& c) {
    dira_partno = xb::alltrim(typed(c));
    dira_vytvor();
    return true;
  };
  // The reference is trimmed before it is cut to 8 characters, so leading blanks do not use up its
  // length.
  txtrefno.onValid = [this, typed](ui::Control& c) {
    dira_refno = xb::upper(xb::alltrim(typed(c))).substr(0, 8);
    dira_vytvor();
    return true;
  };
  // The PCB text is kept beside the code in `dira_pcb`; it is not one of the seven parts that
  // `dira_vytvor` joins.
  txtpcb.onValid = [this, typed](ui::Control& c) {
    dira_pcb = xb::alltrim(typed(c)).substr(0, 7);
    dira_vytvor();
    return true;
  };
}

// The switch covers every enumerator; the final return serves only a value outside the enum.
cbo_dira& dira::list(Zoznam which) {
  switch (which) {
    case Cond: return cbocond;
    case Main1: return cbomain1;
    case Main2: return cbomain2;
    case Ext: return cboext;
    case Area: return cboarea;
    case Sect: return cbosect;
    case Def: return cbodef;
    case Repa: return cborepa;
  }
  return cbocond;
}

std::vector<dira::Riadok> dira::zoznam(Zoznam which) {
  // The letter is read from the host on each call, so a list refilled after the host's letter
  // changes follows the new rules. `ctypiris` also keeps it for the section case below.
  ctypiris = xb::upper(xb::alltrim(hostOf(*this, host)->ccodeiris()));
  const Pravidla p = pravidla(ctypiris);
  auto by = [](Sada s) { return [s](const xb::Cursor& c) { return patri(c, s); }; };
  switch (which) {
    case Cond: return rowsOf("iriscond", by(p.cond), false);
    case Main1: return rowsOf("iriskodr", by(p.main1), false);
    case Main2: return rowsOf("iriskods", by(All), false);
    // Defects share the filter of main symptom 1, and `lphildap` chooses which table they come
    // from.
    case Def: return rowsOf(lphildap ? "irisddap" : "irischy", by(p.main1), false);
    case Repa: return rowsOf("irisopr", by(p.repa), true);
    case Ext: {
      // A row must match both main symptoms exactly. With "1" and "2" only rows with `irisr` "1"
      // and `iriss` "2" remain, so this list has to be rebuilt when either changes.
      const std::string r = xb::alltrim(dira_r), s = xb::alltrim(dira_s);
      auto rows = rowsOf(
          "iriskody",
          [&](const xb::Cursor& c) { return field(c, "irisr") == r && field(c, "iriss") == s && patri(c, p.ext); },
          false, true);
      // The order matters beyond display, because `zvolmain` takes the first row as the new
      // extended symptom. The stable sort keeps table order among equal codes.
      std::stable_sort(rows.begin(), rows.end(), [](const Riadok& a, const Riadok& b) { return a.kod < b.kod; });
      return rows;
    }
    case Area: {
      const std::string j = jazyk();
      // Two rows are added around those of the table: an empty code meaning no area filter, and
      // "N", which makes the section list come from `irisnet`.
      std::vector<Riadok> rows{{"", j == "CZ" ? "Všechny" : j == "EN" ? "All" : "Všetky"}};
      for (auto& r : rowsOf("irisosec", by(p.area), false, false, "oblast")) rows.push_back(r);
      rows.push_back({"N", "Netechnická chyba"});
      return rows;
    }
    case Sect: {
      const std::string a = xb::alltrim(area_);
      if (a == "N") return rowsOf("irisnet", by(All), true);
      if (a.empty()) return rowsOf("irissec", by(p.sect), false);
      // Once an area is chosen, the general section rule gives way to this one: only letters "C"
      // and "P" still filter by type, and the area must match.
      const Sada s = ctypiris == "C" ? CE : ctypiris == "P" ? DAP : All;
      return rowsOf("irissec", [&](const xb::Cursor& c) { return patri(c, s) && field(c, "oblast") == a; }, false);
    }
  }
  return {};
}

// `AddItem` creates the row and `AddListItem` puts the code into its second column. `row` counts
// from 1 and must advance once per item, or codes would attach to the wrong names. The row for all
// areas has no code, so its name is shown without a leading blank.
void dira::naplnzoznam(Zoznam which) {
  cbo_dira& c = list(which);
  c.Clear();
  int row = 0;
  for (const auto& r : zoznam(which)) {
    c.AddItem(which == Area && r.kod.empty() ? r.nazov : r.kod + " " + r.nazov);
    c.AddListItem(r.kod, ++row, 2);
  }
}

// Empty parts keep their commas, so each part stays at its position. Flag "0", symptom "1123",
// section "ABC", defect "2" and repair "A" give "0,1123,,,ABC,2,A". The part number is cut to 14
// characters in the code only; `dira_partno` keeps its full text.
void dira::dira_vytvor() {
  dira_vysl = dira_flag + "," + dira_symc + "," + dira_partno.substr(0, 14) + "," + dira_refno + "," + dira_sectc +
              "," + dira_defc + "," + dira_repac;
  ukazsuhrn();
}

void dira::ukazsuhrn() {
  const std::pair<const char*, const std::string*> polia[] = {{"txtsflag", &dira_flag},   {"txtspartno", &dira_partno},
                                                               {"txtsrefno", &dira_refno}, {"txtssect", &dira_sectc},
                                                               {"txtsdef", &dira_defc},    {"txtsrepa", &dira_repac}};
  for (const auto& [name, value] : polia)
    if (auto* t = member<ui::txttextbox>(name)) t->setValue(Value::character(*value));
  // While the user is typing in the symptom field its text is left alone, as a repaint would
  // overwrite the unfinished input.
  if (!txtsymc.editing()) txtsymc.setValue(Value::character(dira_symc));
}

// For "1123" the condition `dira_z` is "1", the extended code `dira_kod` is "123", and the main
// symptoms `dira_r` and `dira_s` are "1" and "2". A shorter symptom leaves the missing pieces
// empty; the length checks keep `substr` from throwing on an empty one.
void dira::deriveSymptom() {
  dira_kod = dira_symc.size() > 1 ? dira_symc.substr(1) : std::string();
  dira_z = dira_symc.substr(0, 1);
  dira_r = dira_symc.size() > 1 ? dira_symc.substr(1, 1) : std::string();
  dira_s = dira_symc.size() > 2 ? dira_symc.substr(2, 1) : std::string();
}

namespace {

// Puts the positions of a code into the parts, as many as it has.
size_t split(dira& d, const std::string& code) {
  auto parts = aretaz(code);
  std::string* into[] = {&d.dira_flag, &d.dira_symc, &d.dira_partno, &d.dira_refno,
                         &d.dira_sectc, &d.dira_defc, &d.dira_repac};
  // Positions after the seventh are ignored here but still counted in the result. Parts the code
  // does not reach keep their earlier contents.
  for (size_t i = 0; i < parts.size() && i < 7; ++i) *into[i] = parts[i];
  return parts.size();
}

}  // namespace

// The symptom pieces can be derived only after the split has set `dira_symc`. An empty flag
// becomes "0", while `dira_vysl` itself is not rewritten.
void dira::dira_rozdel() {
  split(*this, dira_vysl);
  deriveSymptom();
  if (dira_flag.empty()) dira_flag = "0";
}

// A blank or non-text code gives 0 and leaves the parts and `dira_vysl` untouched. Otherwise the
// parts are overwritten, but the symptom pieces are not derived again as in `dira_rozdel`.
int dira::dira_kont(const Value& code) {
  dira_status = 0;
  if (code.isText() && !xb::alltrim(code.str()).empty()) {
    dira_vysl = code.str();
    const size_t n = split(*this, dira_vysl);
    dira_status = n >= 2 ? 1 : n == 1 ? 2 : 0;
  }
  return dira_status;
}

// Drops the separators wherever they stand: "AB-12/3.4" becomes "AB1234". Text of another type
// gives an empty string.
std::string dira::zrusmedzery(const Value& text) {
  if (!text.isText()) return {};
  std::string out;
  for (char ch : text.str())
    if (ch != '/' && ch != '-' && ch != '.' && ch != ' ' && ch != ',') out += ch;
  return out;
}

// `full_` keeps the code as it was set, while later edits reach only `dira_vysl`. The split must
// come before the refill, which filters by the main symptoms, and the refill before `obnov`, which
// selects a row in the new list.
void dira::setDiraFull(const std::string& code) {
  full_ = code;
  dira_vysl = code;
  dira_rozdel();
  naplnzoznam(Ext);
  obnov();
}

void dira::zvolflag(const std::string& v) {
  dira_flag = v;
  obnov();
  dira_vytvor();
}

// Replaces only the condition at the front: with `dira_kod` "123", choosing "2" gives the symptom
// "2123".
void dira::zvolcond(const std::string& v) {
  dira_z = v;
  dira_symc = dira_z + dira_kod;
  txtsymc.setValue(Value::character(dira_symc));
  dira_vytvor();
}

void dira::zvolmain(bool first, const std::string& v) {
  (first ? dira_r : dira_s) = v;
  naplnzoznam(Ext);
  // The old extended code belonged to the previous pair of main symptoms, so the first row of the
  // new list replaces it. If no row matches, the code becomes empty and the symptom shrinks to the
  // condition alone, while `dira_r` and `dira_s` keep the choice.
  dira_kod = cboext.ListCount() > 0 ? xb::alltrim(cboext.boundValue(1).str()) : std::string();
  cboext.selectValue(Value::character(dira_kod));
  zvolext(dira_kod);
}

void dira::zvolext(const std::string& v) {
  dira_kod = v;
  dira_symc = dira_z + dira_kod;
  txtsymc.setValue(Value::character(dira_symc));
  dira_vytvor();
}

// Goes the opposite way from the list handlers: the typed symptom is the source, and its pieces
// are derived from it before `obnov` selects them in the lists.
void dira::upravsymptom(const std::string& text) {
  dira_symc = xb::alltrim(text);
  deriveSymptom();
  obnov();
}

// The area only narrows the section list; it is not part of the code, so `dira_sectc` and
// `dira_vysl` stay as they are.
void dira::zvolarea(const std::string& v) {
  area_ = v;
  naplnzoznam(Sect);
}

void dira::zvolcast(Zoznam which, const std::string& v) {
  (which == Sect ? dira_sectc : which == Def ? dira_defc : dira_repac) = v;
  dira_vytvor();
}

// Copies the parts to the controls without changing them or rebuilding `dira_vysl`. The area list
// is left out because no part of the code records the area.
void dira::obnov() {
  cboflag.selectValue(Value::character(dira_flag));
  cbocond.selectValue(Value::character(dira_z));
  cbomain1.selectValue(Value::character(dira_r));
  cbomain2.selectValue(Value::character(dira_s));
  cboext.selectValue(Value::character(dira_kod));
  cbosect.selectValue(Value::character(dira_sectc));
  cbodef.selectValue(Value::character(dira_defc));
  cborepa.selectValue(Value::character(dira_repac));
  ukazsuhrn();
  txtpartno.setValue(Value::character(dira_partno));
  txtrefno.setValue(Value::character(dira_refno));
  txtpcb.setValue(Value::character(dira_pcb));
}

// The parts are shown after the base refresh, so they have the last word over what the controls
// display.
void dira::Refresh() {
  Container::Refresh();
  obnov();
}

XB_DEFINE_CLASS(dira, ui::Container, b) {
  // Assigning `dira_full` runs the whole split and redisplay. The other properties are plain
  // fields, so after setting `dira_vysl` a caller has to run `dira_rozdel` to get the parts.
  b.prop(
      "dira_full", [](const dira& d) { return Value::character(d.dira_full()); },
      [](dira& d, const Value& v) { d.setDiraFull(v.isText() ? v.str() : std::string()); });
  b.prop("dira_vysl", &dira::dira_vysl);
  b.prop("dira_flag", &dira::dira_flag);
  b.prop("dira_symc", &dira::dira_symc);
  b.prop("dira_z", &dira::dira_z);
  b.prop("dira_kod", &dira::dira_kod);
  b.prop("dira_r", &dira::dira_r);
  b.prop("dira_s", &dira::dira_s);
  b.prop("dira_partno", &dira::dira_partno);
  b.prop("dira_refno", &dira::dira_refno);
  b.prop("dira_sectc", &dira::dira_sectc);
  b.prop("dira_defc", &dira::dira_defc);
  b.prop("dira_repac", &dira::dira_repac);
  b.prop("dira_pcb", &dira::dira_pcb);
  b.prop("dira_status", &dira::dira_status);
  b.prop("lphildap", &dira::lphildap);
  b.prop("ctypiris", &dira::ctypiris);
  b.method("dira_vytvor", [](dira& d, std::vector<Value>&) {
    d.dira_vytvor();
    return Value::logical(true);
  });
  b.method("dira_rozdel", [](dira& d, std::vector<Value>&) {
    d.dira_rozdel();
    return Value::logical(true);
  });
  b.method("dira_kont", [](dira& d, std::vector<Value>& a) {
    return Value::number(d.dira_kont(a.empty() ? Value() : a[0]));
  });
  b.method("zrusmedzery", [](dira&, std::vector<Value>& a) {
    return Value::character(dira::zrusmedzery(a.empty() ? Value() : a[0]));
  });
}

}  // namespace trav
