/*
 * Builds the technicians' wage cursors, and supplies the controls of a credit or scale terminal
 * and a button that sends content to the e-shop. The wage part reads both source tables into
 * memory, sorts the records by technician and job, and writes the detail and the sums from that
 * one list. The terminal form turns key codes into an amount in the public variable `_kredit`,
 * while the key panel only records and reports names. The button evaluates its key expression
 * first, then hands the arguments to a replaceable sender or to a new `s_eshop`. Registration
 * makes the five classes creatable by name.
 */
#include "stockui/technici.h"

#include <cmath>
#include <map>
#include <tuple>

#include "eshop/s_eshop.h"
#include "frame/opendbf.h"
#include "frame/shutdown.h"
#include "stockui/cursor_fields.h"
#include "xbase/data/cursor.h"
#include "xbase/data/row.h"
#include "xbase/data/session.h"
#include "xbase/expr/expr.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

using fields::text;
std::string ftext(const xb::Cursor& c, const char* name) { return text(c, name); }
// A number, or nullopt for a null or a missing field.
std::optional<double> fnum(const xb::Cursor& c, const char* name) {
  if (!c.hasField(name)) return std::nullopt;
  Value v = c.get(name);
  if (v.isNull() || !v.isNumeric()) return std::nullopt;
  return v.toDouble();
}
Value numOrNull(std::optional<double> d) { return d ? Value::number(*d) : Value::null(xb::Kind::Numeric); }

// Returned by reference, so setShopSender replaces the same object that Click reads. It starts
// empty, which means the button uses `s_eshop`.
ShopSender& shopSender() {
  static ShopSender s;
  return s;
}

}  // namespace

// ---------------------------------------------------------------- ovykony

bool ovykony::vytvordata() {
  // Each table is opened only when its alias is not in use yet; if either cannot be opened, the
  // method returns false before touching the result cursors.
  auto& s = xb::session();
  xb::SelectGuard keep;
  if (!s.used("v_technik") && !opendbf("v_technik")) return false;
  if (!s.used("o_vykony") && !opendbf("o_vykony")) return false;
  xb::Cursor& t = s.need("v_technik");
  xb::Cursor& v = s.need("o_vykony");
  struct Tech {
    std::optional<double> perc;
    std::string name;
  };
  std::map<std::string, Tech> techs;
  // emplace keeps the first row of a repeated `id_technik`; later duplicates are ignored. A null
  // percentage stays nullopt, so it is not mistaken for 0 %.
  for (t.goTop(); !t.eof(); t.skip())
    if (!t.deleted()) techs.emplace(ftext(t, "id_technik"), Tech{fnum(t, "perc_vykon"), ftext(t, "technik")});
  // The setting is cut to a whole number, and without it the default 1 selects the rate per unit.
  const bool percent = int(xb::setting<double>("o_typmzd", 1)) == 2;

  std::vector<xb::FieldDef> fields;
  for (xb::FieldDef f : v.fields()) {
    // The definitions come from an existing table, so its storage positions are cleared for the
    // new layout. Autoincrement is switched off because the values are copied, and every field
    // becomes nullable because the computed ones may have no result.
    f.offset = 0, f.nullBit = -1, f.lengthBit = -1, f.autoinc = false;
    f.nullable = true;
    fields.push_back(f);
  }
  using xb::dbf::field;
  const int nameWidth = t.hasField("technik") ? t.fieldWidth("technik") : 30;
  fields.push_back(field("perc_vykon", 'N', 6, 2, true));
  fields.push_back(field("technik", 'C', nameWidth, 0, true));
  struct Rec {
    xb::Row row;
    std::string tech, job;
  };
  std::vector<Rec> recs;
  for (v.goTop(); !v.eof(); v.skip()) {
    if (v.deleted()) continue;
    Rec r{v.scatterRow(), ftext(v, "id_technik"), ftext(v, "zakazka")};
    auto it = techs.find(r.tech);
    // A record whose technician is not found is kept, with null for both the percentage and the
    // name.
    r.row.set("perc_vykon", it == techs.end() ? Value::null(xb::Kind::Numeric) : numOrNull(it->second.perc));
    r.row.set("technik", it == techs.end() ? Value::null(xb::Kind::Character) : Value::character(it->second.name));
    std::optional<double> q = fnum(v, "mnozstvo"), cena = fnum(v, "cena"), mzda = fnum(v, "mzda");
    std::optional<double> perc = it == techs.end() ? std::nullopt : it->second.perc;
    if (percent) {
      // Percentage mode: quantity 4 at price 25 gives a work value of 100, and 15 % of it a wage
      // of 15. A null factor makes the product null, not zero.
      std::optional<double> vykon = q && cena ? std::optional<double>(*q * *cena) : std::nullopt;
      r.row.set("vykon", numOrNull(vykon));
      r.row.set("mzda", numOrNull(vykon && perc ? std::optional<double>(*vykon * *perc / 100) : std::nullopt));
    } else {
      // Here the record's `mzda` is the rate per unit and is overwritten by the wage: 3 units at
      // 8.5 give 25.5. `vykon` keeps the value read from the table.
      r.row.set("mzda", numOrNull(q && mzda ? std::optional<double>(*q * *mzda) : std::nullopt));
    }
    recs.push_back(std::move(r));
  }
  // The grouping loop below compares only neighbouring records, so it depends on this order. Being
  // stable, the sort leaves records of the same technician and job in table order.
  std::stable_sort(recs.begin(), recs.end(),
                   [](const Rec& a, const Rec& b) { return std::tie(a.tech, a.job) < std::tie(b.tech, b.job); });
  // Results of an earlier run are closed before cursors with the same aliases are created. By now
  // all the source data is in `recs`.
  for (const char* a : {"ovykony", "sumzak"})
    if (s.used(a)) s.closeAlias(a);
  xb::Cursor& ov = s.createCursor("ovykony", fields);
  for (const auto& r : recs) ov.appendRow(r.row);

  std::vector<xb::FieldDef> sumFields = fields;
  sumFields.push_back(field("cvykon", 'N', 14, 2, true));
  sumFields.push_back(field("cmzda", 'N', 14, 2, true));
  xb::Cursor& sz = s.createCursor("sumzak", sumFields);
  // One row per job and technician; a null value leaves its sum null only
  // when every value of the group is null.
  for (size_t i = 0; i < recs.size();) {
    // `j` runs to the first record of another group, and `i` then jumps there. Nulls are skipped:
    // work values 10, null and 5 add up to 15.
    size_t j = i;
    std::optional<double> cv, cm;
    for (; j < recs.size() && recs[j].tech == recs[i].tech && recs[j].job == recs[i].job; ++j) {
      const Value* vk = recs[j].row.find("vykon");
      const Value* mz = recs[j].row.find("mzda");
      if (vk && !vk->isNull() && vk->isNumeric()) cv = cv.value_or(0) + vk->toDouble();
      if (mz && !mz->isNull() && mz->isNumeric()) cm = cm.value_or(0) + mz->toDouble();
    }
    // The fields that are not summed come from the group's first record.
    xb::Row row = recs[i].row;
    if (percent) {
      const Value* p = row.find("perc_vykon");
      // In percentage mode the added wages are discarded and the wage is taken from the summed
      // work value: 200 at 15 % gives 30. One percentage serves the whole group, since all its
      // records have the same technician.
      cm = cv && p && !p->isNull() ? std::optional<double>(*cv * p->toDouble() / 100) : std::nullopt;
    }
    // The sums go both into the added fields and over the record's own `vykon` and `mzda`, so
    // either pair of names reads the group total.
    row.set("cvykon", numOrNull(cv)).set("cmzda", numOrNull(cm));
    row.set("vykon", numOrNull(cv)).set("mzda", numOrNull(cm));
    sz.appendRow(row);
    i = j;
  }
  ov.goTop();
  sz.goTop();
  return s.used("ovykony") && s.used("sumzak");
}

// ---------------------------------------------------------------- key panel

cnt_vahakey::cnt_vahakey()
    : tl1(add<ui::CommandButton>("tl1")),
      Shape1(add<ui::Shape>("Shape1")),
      Shape2(add<ui::Shape>("Shape2")),
      Shape3(add<ui::Shape>("Shape3")),
      Shape4(add<ui::Shape>("Shape4")),
      Shape5(add<ui::Shape>("Shape5")) {
  Width = 620, Height = 110;
  tl1.Caption = "ESC";
  tl1.Left = 5, tl1.Top = 5, tl1.Width = 95, tl1.Height = 95;
  tl1.onClick = [this](ui::Control&) { pushkey("ESC"); };
  const char* names[5] = {"UP", "DOWN", "ENTER", "F1", "F2"};
  ui::Shape* shapes[5] = {&Shape1, &Shape2, &Shape3, &Shape4, &Shape5};
  for (int i = 0; i < 5; ++i) {
    ui::Shape& s = *shapes[i];
    s.BorderWidth = 5;
    s.Curvature = std::string(names[i]) == "ENTER" ? 90 : 45;
    // The shapes continue to the right of `tl1` in steps of 102: the first starts at 105, the
    // fifth at 513 and ends at 608, inside the width of 620.
    s.Left = 105 + i * 102, s.Top = 5, s.Width = 95, s.Height = 95;
    s.Caption = names[i];
    // The handler runs long after this loop, so it captures its own copy of the name.
    std::string n = names[i];
    s.onClick = [this, n](ui::Control&) { pushkey(n); };
  }
}

// The name is stored before the callback runs, so the callback already finds it at the end of
// `stlacene`.
void cnt_vahakey::pushkey(const std::string& name) {
  stlacene.push_back(name);
  if (onPushkey) onPushkey(name);
}

// ---------------------------------------------------------------- terminal form

frm_vahafscr::frm_vahafscr() : Cnt_vahakey1(add<cnt_vahakey>("Cnt_vahakey1")), txtsms(add<ui::Label>("txtsms")) {
  Caption = "Form";
  KeyPreview = true;
  Width = 640, Height = 480;
  Cnt_vahakey1.Left = 10, Cnt_vahakey1.Top = 360;
  txtsms.Visible = false;
  txtsms.Left = 10, txtsms.Top = 20, txtsms.Width = 620, txtsms.Height = 60;
}

void frm_vahafscr::kredit(double v) { xb::vars().declarePublic("_kredit").value = Value::number(v); }

// Codes listed together have the same effect. The amount replaces the previous `_kredit` and is
// not added to it; an unlisted code changes nothing.
void frm_vahafscr::kontrol_key(int code) {
  switch (code) {
    case 120:
    case -8:
      xb::session().closeTables();
      exitwin();
      return;
    case 104:
    case 72:
    case -2:
    case 114:
    case 49:
      kredit(1);
      return;
    case 121:
    case 89:
    case 122:
    case 90:
    case -3:
    case 115:
    case 50:
      kredit(2);
      return;
    case 117:
    case 85:
    case -6:
    case 118:
    case 51:
      kredit(5);
      return;
    case 106:
    case 74:
    case -7:
    case 119:
    case 52: {
      // The object is created at the first use and kept for later presses. If the class is not
      // registered, the step is skipped.
      if (!sms && xb::classRegistered("sms")) sms = xb::createObject("sms");
      if (sms) {
        // A failure to read messages is only logged, so the label still appears and the credit of
        // 10 is still set.
        try {
          sms->call("getgsmtwist");
        } catch (const std::exception& e) {
          xb::logMessage(std::string("SMS: ") + e.what());
        }
      }
      // Without a current row in `smsprijem` the label keeps its previous text.
      if (xb::Cursor* c = xb::session().cursor("smsprijem"); c && !c->eof() && c->hasField("sms_text")) {
        Value t = c->get("sms_text");
        txtsms.Caption = xb::alltrim(t.isText() ? t.str() : "");
      }
      txtsms.Visible = true;
      kredit(10);
      return;
    }
    case 110:
    case 78:
    case -4:
    case 116:
    case 53:
      // With `lzet` off the key leaves `_kredit` as it was.
      if (lzet) kredit(nzet);
      return;
    default:
      return;
  }
}

void frm_vahafscr::KeyPress(int nKeyCode, int nShiftAltCtrl) {
  kontrol_key(nKeyCode);
  ui::Form::KeyPress(nKeyCode, nShiftAltCtrl);
}

// ---------------------------------------------------------------- weight label

cntvaha::cntvaha() : Lblvaha(add<ui::Label>("Lblvaha")) {
  Width = 260, Height = 60;
  Lblvaha.Caption = "0.00";
  Lblvaha.Alignment = 1;
  Lblvaha.Width = 250, Lblvaha.Height = 50;
}

// The number is formatted anew at each assignment: 12.5 with three decimals becomes "12.500"
// behind four spaces.
void cntvaha::nvaha_assign(double v) {
  nvaha = v;
  Lblvaha.Caption = xb::padl(xb::str(v, 10, int(ndesm)), 10);
}

// ---------------------------------------------------------------- e-shop button

cmdsendshop::cmdsendshop() {
  Caption = "Odoslať eshop ";
  ToolTipText = "Odošle obsah do internetového obchodu";
  Picture = "internet.bmp";
}

std::vector<Value> cmdsendshop::argumenty() const {
  std::vector<Value> args{Value::character(typprenosu)};
  if (xb::alltrim(ckluc).empty()) return args;
  xb::expr::CompileOptions o;
  o.origin = xb::expr::Origin::Data;  // a property text: only safe functions run in it
  xb::DataScope scope;
  Value v = xb::expr::evaluate(ckluc, scope, o);
  // A number becomes text without decimals, so 12.6 is sent as "13". A value that is neither a
  // number nor text is passed on unchanged.
  if (v.isNumeric() && !v.isNull())
    args.push_back(Value::character(xb::alltrim(xb::str(std::round(v.toDouble()), 10, 0))));
  else if (v.isText())
    args.push_back(Value::character(xb::alltrim(v.str())));
  else
    args.push_back(v);
  return args;
}

void cmdsendshop::Click() {
  std::vector<Value> args;
  // When the key expression fails, the user sees the error and nothing is sent.
  try {
    args = argumenty();
  } catch (const xb::Error& e) {
    xb::messageBox(e.text(), xb::mb::IconStop, "Aktualizácia e-shopu");
    return;
  }
  if (shopSender()) {
    shopSender()(args);
    return;
  }
  auto shop = std::make_shared<s_eshop>();
  shop->aktualizuj_eshop(args);
}

// Setting an empty function brings back the sending through `s_eshop`.
void setShopSender(ShopSender s) { shopSender() = std::move(s); }

XB_DEFINE_CLASS(ovykony, xb::Object, b) {
  b.method("vytvordata", [](ovykony& o, std::vector<Value>&) { return Value::logical(o.vytvordata()); });
}
XB_DEFINE_CLASS(cnt_vahakey, ui::Container, b) {
  b.method("pushkey", [](cnt_vahakey& o, std::vector<Value>& a) {
    o.pushkey(!a.empty() && a[0].isText() ? a[0].str() : std::string());
    return Value::logical(true);
  });
}
XB_DEFINE_CLASS(frm_vahafscr, ui::Form, b) {
  b.prop("lzet", &frm_vahafscr::lzet).prop("nzet", &frm_vahafscr::nzet);
  b.method("kontrol_key", [](frm_vahafscr& o, std::vector<Value>& a) {
    if (!a.empty() && a[0].isNumeric()) o.kontrol_key(int(a[0].toDouble()));
    return Value::logical(true);
  });
}
XB_DEFINE_CLASS(cntvaha, ui::Container, b) {
  // Assignments by name go through nvaha_assign, so the label follows the value; a value that is
  // not numeric counts as 0. `ndesm` is a plain property, and a change to it shows at the next
  // assignment of `nvaha`.
  b.prop(
      "nvaha", [](const cntvaha& o) { return Value::number(o.nvaha); },
      [](cntvaha& o, const Value& v) { o.nvaha_assign(v.isNumeric() ? v.toDouble() : 0); });
  b.prop("ndesm", &cntvaha::ndesm);
}
XB_DEFINE_CLASS(cmdsendshop, ui::CommandButton, b) {
  b.prop("typprenosu", &cmdsendshop::typprenosu).prop("ckluc", &cmdsendshop::ckluc);
}

void registerTerminalParts() {
  // The first class stands for all five, so a repeated call registers nothing.
  if (xb::classRegistered("ovykony")) return;
  xb::registerClass<ovykony>("ovykony");
  xb::registerClass<cnt_vahakey>("cnt_vahakey");
  xb::registerClass<frm_vahafscr>("frm_vahafscr");
  xb::registerClass<cntvaha>("cntvaha");
  xb::registerClass<cmdsendshop>("cmdsendshop");
}

}  // namespace trav
