/*
 * Builds a touch panel of product keys and runs it from a layout cursor. Init fills `_aktkeys`
 * with blank records for the possible pages, groups and keys, lays the stored rows over them and
 * shows the first group. After that the record number is the address: rowOf turns page, group and
 * key into it, and the loader, vyberskup and navrh go straight there. A press travels from the key
 * to its parent panel, which hands the product code to the host form. With lnavrh set, a press
 * does nothing and a right click opens the editing form.
 */
#include "stockui/prodkeys.h"

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "stockui/polia.h"
#include "stockui/touchkeys.h"
#include "ui/model/form.h"
#include "ui/model/keys.h"
#include "ui/model/registry.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

constexpr int kDefaultBack = ui::rgb(240, 240, 240), kDefaultFore = ui::rgb(0, 0, 0);
const char* const kColumns[] = {"skskup", "cissk", "cistl", "texttl", "kodtl", "farbatl", "farbapi", "sklad"};

int fieldInt(xb::Cursor& c, const char* f) { return c.hasField(f) ? int(c.get(f).toDouble()) : 0; }

}  // namespace

// ---- cmdstrkey -----------------------------------------------------------------

cmdstrkey::cmdstrkey() {
  Caption = "";
  TabStop = false;
  Width = 70, Height = 45;
}

// Works as a trigger, not a state: a true value runs the preobraz hook, and the flag drops back to
// false so that the next true runs it again.
void cmdstrkey::lzmena_assign(bool v) {
  if (v) preobraz();
  lzmena = false;
}

void cmdstrkey::Click() {
  ui::cmdcommandbutton::Click();
  if (auto* p = dynamic_cast<touch_strkey*>(parent())) p->stlac(*this);
}

void cmdstrkey::RightClick() {
  ui::cmdcommandbutton::RightClick();
  if (auto* p = dynamic_cast<touch_strkey*>(parent()); p && p->lnavrh) p->navrh(Name);
}

// ---- touch_strkey --------------------------------------------------------------

// The keys fill the rows from the top (a row is 48 high, so the heights of
// 3, 4 and 5 rows show exactly those rows); the page frame with its 3 x 3
// group buttons stands to their right.
touch_strkey::touch_strkey() : Pgskskup(add<ui::PageFrame>("Pgskskup")) {
  Width = 7 * 72 + 6 + 186, Height = 151;
  // Seven keys to a row: key 8 has column 7 % 7 = 0 and row 7 / 7 = 1, so it lands at Left 0, Top
  // 51.
  for (int i = 1; i <= kKeys; ++i) {
    auto& k = add<cmdstrkey>("Cmdstrkey" + std::to_string(i));
    k.Name = "Cmdstrkey" + std::to_string(i);
    k.Left = ((i - 1) % 7) * 72;
    k.Top = 3 + ((i - 1) / 7) * 48;
  }
  Pgskskup.setPageCount(kPages);
  Pgskskup.Top = 6, Pgskskup.Left = 7 * 72 + 6, Pgskskup.Width = 186, Pgskskup.Height = 168;
  for (int p = 1; p <= kPages; ++p) {
    ui::Page* page = Pgskskup.page(p);
    auto& og = page->add<ui::OptionGroup>("Opgskup");
    og.setButtonCount(kGroups);
    og.Left = 2, og.Top = 2, og.Width = 3 * 58, og.Height = 3 * 44;
    for (int g = 1; g <= kGroups; ++g) {
      ui::OptionButton* b = og.button(g);
      b->Left = ((g - 1) % 3) * 58, b->Top = ((g - 1) / 3) * 44, b->Width = 56, b->Height = 42;
      b->onRightClick = [this, g](ui::Control&) {
        if (lnavrh) navrh("skup" + std::to_string(g));
      };
    }
    og.onInteractiveChange = [this, &og](ui::Control&) { vyberskup(int(og.Value.toDouble())); };
  }
  Pgskskup.setActivePage(1);
  // A page activated by touch (its tab) loads its first group, as one
  // activated by the host does.
  Pgskskup.subscribe([this](ui::Control&, const std::string& p) {
    // aktivujstranu sets loadedPage_ before it changes the page, so its own notification fails
    // this test and does not load twice. The cursor test holds the load back until loadLayout has
    // made the rows.
    if (p == "ActivePage" && Pgskskup.ActivePage() != loadedPage_ && xb::session().used("_aktkeys"))
      aktivujstranu(Pgskskup.ActivePage());
  });
}

cmdstrkey* touch_strkey::key(int i) const { return member<cmdstrkey>("Cmdstrkey" + std::to_string(i)); }

ui::OptionGroup* touch_strkey::groups(int page) const {
  ui::Page* p = Pgskskup.page(page);
  return p ? p->member<ui::OptionGroup>("Opgskup") : nullptr;
}

// The formula mirrors the append order in loadLayout: record 1 is global, 2 to 5 are the pages,
// then each page has 9 group records followed by 9 x 35 key records. For page 2, group 3, key 5
// the base is 1 + 4 + 324 = 329, and 329 + 9 + 2 * 35 + 5 gives record 413. If one of the two
// changes, the other must follow.
uint32_t touch_strkey::rowOf(int s, int c, int t) {
  if (s == 0 && c == 0 && t == 0) return 1;
  if (s == 0 && c >= 1 && c <= kPages && t == 0) return uint32_t(1 + c);
  if (s < 1 || s > kPages) return 0;
  const uint32_t base = uint32_t(1 + kPages + (s - 1) * (kGroups + kGroups * kKeys));
  if (c == 0 && t >= 1 && t <= kGroups) return base + uint32_t(t);
  if (c >= 1 && c <= kGroups && t >= 1 && t <= kKeys) return base + kGroups + uint32_t((c - 1) * kKeys + t);
  return 0;
}

bool touch_strkey::Init() {
  if (!ui::Container::Init()) return false;
  loadLayout();
  return true;
}

void touch_strkey::loadLayout() {
  auto& s = xb::session();
  xb::SelectGuard keep;
  if (s.used("_aktkeys")) s.closeAlias("_aktkeys");
  xb::Cursor& a = s.createCursor(
      "_aktkeys", {xb::dbf::field("skskup", 'N', 1), xb::dbf::field("cissk", 'N', 1), xb::dbf::field("cistl", 'N', 2),
                   xb::dbf::field("texttl", 'C', 20), xb::dbf::field("kodtl", 'C', 6), xb::dbf::field("farbatl", 'N', 10),
                   xb::dbf::field("farbapi", 'N', 10), xb::dbf::field("sklad", 'C', 3)});
  for (int i = 1; i <= kKeys; ++i) key(i)->Visible = true;
  auto blank = [&](int sk, int c, int t) {
    xb::Row r;
    r.set("skskup", Value::number(sk)).set("cissk", Value::number(c)).set("cistl", Value::number(t));
    r.set("texttl", Value::character("")).set("kodtl", Value::character("")).set("sklad", Value::character(""));
    // -1 marks an unset colour, since 0 is black and a real choice. In the global record, where
    // these columns hold the numbers of rows and pages, it leaves the defaults in force.
    r.set("farbatl", Value::number(-1)).set("farbapi", Value::number(-1));
    a.appendRow(r);
  };
  blank(0, 0, 0);
  for (int p = 1; p <= kPages; ++p) blank(0, p, 0);
  for (int p = 1; p <= kPages; ++p) {
    for (int g = 1; g <= kGroups; ++g) blank(p, 0, g);
    for (int g = 1; g <= kGroups; ++g)
      for (int k = 1; k <= kKeys; ++k) blank(p, g, k);
  }
  // Stored rows over the defaults; rows of no possible triple are ignored.
  auto copy = [&](xb::Cursor& src) {
    // A table without skskup describes a single page, so its rows go to page 1. If two rows name
    // the same triple, the later one wins.
    const bool paged = src.hasField("skskup");
    for (uint32_t r = 1; r <= src.reccount(); ++r) {
      src.go(r);
      if (src.deleted()) continue;
      const uint32_t at = rowOf(paged ? fieldInt(src, "skskup") : 1, fieldInt(src, "cissk"), fieldInt(src, "cistl"));
      if (!at || (!paged && at <= 5)) continue;
      a.go(at);
      for (const char* f : kColumns)
        if (src.hasField(f) && std::string(f) != "skskup" && std::string(f) != "cissk" && std::string(f) != "cistl")
          a.replace(f, src.get(f));
    }
  };
  bool fromServer = false;
  auto app = oapp();
  const bool tscr = xb::vars().type("s_tscr") == 'N' && xb::vars().get("s_tscr").toDouble() == 1;
  if (app && app->lsql && tscr && opendbf(Value::character("s_qvrdirkeys"))) {
    xb::Cursor& t = s.need("s_qvrdirkeys");
    // An empty server table does not count as a layout, so the local file below still gets its
    // turn.
    if (t.reccount() > 0) {
      copy(t);
      fromServer = true;
    }
    s.closeAlias("s_qvrdirkeys");
  }
  std::string folder = xb::os::defaultFolder();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  if (!fromServer && xb::os::fileExists(folder + "qvrdirkeys.dbf")) {
    if (s.used("qvrdirkeys")) s.closeAlias("qvrdirkeys");
    if (opendbf(Value::character("qvrdirkeys"))) {
      copy(s.need("qvrdirkeys"));
      s.closeAlias("qvrdirkeys");
    }
  }
  // The group buttons of every page.
  for (int p = 1; p <= kPages; ++p) {
    ui::OptionGroup* og = groups(p);
    for (int g = 1; g <= kGroups; ++g) {
      a.go(rowOf(p, 0, g));
      ui::OptionButton* b = og->button(g);
      const std::string cap = poleT(a, "texttl");
      showButton(*b, fieldInt(a, "farbatl"), fieldInt(a, "farbapi"), cap);
      b->Enabled = !cap.empty() || lnavrh;
    }
  }
  a.go(1);
  const int rows = fieldInt(a, "farbatl"), pages = fieldInt(a, "farbapi");
  if (rows >= 3) nrady_assign(rows);
  if (pages > 1) {
    npages = pages;
    for (int p = 1; p <= kPages; ++p) {
      a.go(rowOf(0, p, 0));
      Pgskskup.page(p)->Caption = poleT(a, "texttl");
    }
  }
  if (nrady >= 4 && npages > 1) {
    ltabs = true;
    // The pages are cut only now, since the loops above address all four. A stored count of 6 is
    // capped at 4, and with lnavrh set all four stay open to editing.
    if (!lnavrh) Pgskskup.setPageCount(std::min(kPages, int(npages)));
  }
  aktivujstranu(1);
}

void touch_strkey::showButton(ui::Control& b, int back, int fore, const std::string& caption) {
  b.Caption = caption;
  b.BackColor = back >= 0 ? back : kDefaultBack;
  b.ForeColor = fore >= 0 ? fore : kDefaultFore;
}

// The fraction is cut off, so 4.7 lays out 4 rows. Numbers other than 3, 4 and 5 are stored but
// leave the geometry alone. Three rows also turn the tabs off; loadLayout turns them on after this
// has run.
void touch_strkey::nrady_assign(double v) {
  nrady = v;
  const int n = int(v);
  if (n == 3) {
    Height = 151, ltabs = false, Pgskskup.Top = 6;
  } else if (n == 4) {
    Height = 199, Pgskskup.Top = 6;
  } else if (n == 5) {
    Height = 248, Pgskskup.Top = 55;
  }
}

void touch_strkey::Enabled_assign(bool v) {
  Enabled = v;
  for (int i = 1; i <= kKeys; ++i) key(i)->Enabled = v;
}

// The order counts: loadedPage_ first, to keep the page subscription quiet, then the page, because
// vyberskup reads the active page. The group value becomes 1 to agree with the group loaded last.
void touch_strkey::aktivujstranu(int page) {
  loadedPage_ = page;
  Pgskskup.setActivePage(page);
  if (ui::OptionGroup* og = groups(page)) og->Value = Value::number(1);
  vyberskup(1);
}

void touch_strkey::vyberskup(int group) {
  xb::Cursor* a = xb::session().cursor("_aktkeys");
  if (!a || group < 1 || group > kGroups) return;
  const int page = std::max(1, Pgskskup.ActivePage());
  a->go(rowOf(page, 0, group));
  const std::string sklad = poleT(*a, "sklad");
  ui::Form* host = form();
  // The group's warehouse goes to the host before the keys are filled, and InteractiveChange is
  // called so that the host reacts as to a user's choice. A disabled chooser keeps its value.
  if (!sklad.empty() && host)
    if (auto* v = dynamic_cast<ui::ValueControl*>(host->member("vskladu")); v && v->Enabled) {
      v->setValue(Value::character(sklad));
      v->InteractiveChange();
    }
  for (int k = 1; k <= kKeys; ++k) {
    cmdstrkey& b = *key(k);
    a->go(rowOf(page, group, k));
    const std::string kod = poleT(*a, "kodtl");
    if (!kod.empty()) {
      b.Enabled = true;
      b.ckod = kod;
      showButton(b, fieldInt(*a, "farbatl"), fieldInt(*a, "farbapi"), poleT(*a, "texttl"));
    } else {
      // A key without a code stays enabled under lnavrh, so that a right click can reach navrh and
      // fill it.
      b.Enabled = lnavrh;
      b.ckod.clear();
      showButton(b, -1, -1, "");
    }
  }
}

// A classic host gets the code through its own method. Otherwise the field active at the press
// decides: only txtean, txtmnozstvo or txtvstup lets the code through. That field is read before
// Valid runs, so the later steps go by where the user was at the press.
void touch_strkey::stlac(cmdstrkey& k) {
  if (lnavrh) return;
  ui::Form* host = form();
  if (!host) return;
  if (lclassic) {
    if (host->hasMethod("zaradtouchkey")) host->call("zaradtouchkey", {Value::character(k.ckod)});
    return;
  }
  ui::ValueControl* field = touchActiveField(*this);
  const bool vstup = touchFieldIs(field, "txtvstup");
  if (!(touchFieldIs(field, "txtean") || touchFieldIs(field, "txtmnozstvo") || vstup)) return;
  if (auto* ean = dynamic_cast<ui::ValueControl*>(host->member("txtean"))) {
    ean->setValue(Value::character(k.ckod));
    ean->Valid();
  }
  if (!vstup) {
    if (host->hasProperty("caktprvok")) host->set("caktprvok", Value::character("txtmnozstvo"));
    ui::keyboard().type("{TAB}{TAB}");
  }
  if (lautzapis)
    if (auto* z = dynamic_cast<ui::Control*>(host->member("cmdzapis"))) z->Click();
}

// prvok names the button, in upper or lower case: "skup3" is group 3, "Cmdstrkey12" is key 12 of
// the chosen group. On page 1 with group 2 chosen, "Cmdstrkey3" gives record 5 + 9 + 35 + 3 = 52.
// An unknown name or a number out of range leaves the record at 0, and no form opens.
void touch_strkey::navrh(const std::string& prvok) {
  xb::Cursor* a = xb::session().cursor("_aktkeys");
  if (!a) return;
  const int page = std::max(1, Pgskskup.ActivePage());
  const std::string p = xb::lower(prvok);
  ui::Control* b = nullptr;
  uint32_t at = 0;
  if (p.rfind("skup", 0) == 0) {
    const int g = std::atoi(p.c_str() + 4);
    at = rowOf(page, 0, g);
    if (ui::OptionGroup* og = groups(page)) b = og->button(g);
  } else if (p.rfind("cmdstrkey", 0) == 0) {
    const int k = std::atoi(p.c_str() + 9);
    ui::OptionGroup* og = groups(page);
    at = rowOf(page, og ? std::max(1, int(og->Value.toDouble())) : 1, k);
    b = key(k);
  }
  if (!at || !b) return;
  a->go(at);
  ui::doForm("s_touchkeyedit");
  // The form may have moved the record pointer, so it is set again before the button is redrawn
  // from the edited row.
  a->go(at);
  showButton(*b, fieldInt(*a, "farbatl"), fieldInt(*a, "farbapi"), poleT(*a, "texttl"));
}

XB_DEFINE_CLASS(cmdstrkey, ui::cmdcommandbutton, b) {
  b.prop("ckod", &cmdstrkey::ckod).prop("lzmena", &cmdstrkey::lzmena);
  b.method("lzmena_assign", [](cmdstrkey& k, std::vector<Value>& a) {
    if (!a.empty()) k.lzmena_assign(a[0].asBool());
    return Value::logical(true);
  });
}

XB_DEFINE_CLASS(touch_strkey, ui::Container, b) {
  b.prop("lnavrh", &touch_strkey::lnavrh).prop("lclassic", &touch_strkey::lclassic);
  b.prop("lautzapis", &touch_strkey::lautzapis).prop("nrady", &touch_strkey::nrady).prop("npages", &touch_strkey::npages);
  b.readOnly("ltabs", &touch_strkey::ltabs);
  b.method("nrady_assign", [](touch_strkey& t, std::vector<Value>& a) {
    if (!a.empty()) t.nrady_assign(a[0].toDouble());
    return Value::logical(true);
  });
  b.method("Enabled_assign", [](touch_strkey& t, std::vector<Value>& a) {
    if (!a.empty()) t.Enabled_assign(a[0].asBool());
    return Value::logical(true);
  });
  b.method("navrh", [](touch_strkey& t, std::vector<Value>& a) {
    t.navrh(a.empty() ? std::string() : a[0].str());
    return Value::logical(true);
  });
}

void registerProdKeys() {
  // The panel is registered last, so finding it means both classes are there and a repeated call
  // changes nothing.
  if (xb::classRegistered("touch_strkey")) return;
  xb::registerClass<cmdstrkey>("cmdstrkey");
  xb::registerClass<touch_strkey>("touch_strkey");
}

}  // namespace trav
