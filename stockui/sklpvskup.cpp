/*
 * Offers the stock groups as a tree and writes the chosen one to the host form as a code prefix.
 * Init() copies the group table into a working cursor, giving each group a key and a parent, and
 * only then lets the base class start the tree. A chosen node's tag goes to vyberskupiny(), which
 * turns it back into a group code. Keys are group codes with "_" added, and the same ending has to
 * be taken off there.
 */
#include "stockui/sklpvskup.h"

#include <algorithm>
#include <set>

#include "frame/opendbf.h"
#include "ui/model/form.h"
#include "xbase/data/session.h"
#include "xbase/text/strings.h"

namespace trav {

using xb::Value;

sklpvskup::sklpvskup()
    : OleTree(add<ui::treeviewcontrol>("OleTree")),
      Cmdzrusskup(add<ui::cmdcommandbutton>("Cmdzrusskup")),
      Cmdzavri(add<ui::cmdcommandbutton>("Cmdzavri")) {
  Width = 230, Height = 300;  // the host stretches the height, not the tree
  // The tree keeps this size and place; the container does not stretch it.
  OleTree.Left = 0, OleTree.Top = 26, OleTree.Width = 230, OleTree.Height = 274;
  OleTree.cdaba = kAlias;
  OleTree.cpolekey = "key";
  OleTree.cpoleparent = "parent";
  OleTree.cpoletext = "text";
  // The tag is the key itself, so the value handed over on a choice still ends in "_".
  OleTree.cpoletag = "key";
  OleTree.cpoleimage = "";
  OleTree.onZmenahodnoty = [this](ui::treeviewcontrol& t) { vyberskupiny(t.vhodnota); };
  Cmdzrusskup.Caption = "Zrušiť výber skupiny";
  Cmdzrusskup.Left = 0, Cmdzrusskup.Top = 0, Cmdzrusskup.Width = 200, Cmdzrusskup.Height = 24;
  Cmdzrusskup.Visible = false;
  Cmdzrusskup.onClick = [this](ui::Control&) { zrusskupinu(); };
  Cmdzavri.Caption = "";
  Cmdzavri.Picture = "zavri";
  Cmdzavri.Left = 204, Cmdzavri.Top = 0, Cmdzavri.Width = 24, Cmdzavri.Height = 24;
  Cmdzavri.onClick = [this](ui::Control&) { zavri(); };
  // The host switches only the container's own visibility; this passes the change on to the
  // members.
  subscribe([this](ui::Control&, const std::string& p) {
    if (p == "Visible") ukaz();
  });
}

void sklpvskup::ukaz() {
  OleTree.Visible = Visible;
  Cmdzrusskup.Visible = Visible;
  Cmdzavri.Visible = true;
  OleTree.notify("Visible");
  Cmdzrusskup.notify("Visible");
}

bool sklpvskup::Init() {
  {
    ui::FormSession in(form());
    xb::SelectGuard keep;
    auto& s = xb::session();
    try {
      if (!s.used("skl_skup") && !opendbf(Value::character("skl_skup"), Value::number(0))) return false;
    } catch (const std::exception&) {
      return false;
    }
    xb::Cursor& g = s.need("skl_skup");
    // The scan below moves the group table's pointer, so its place is kept and restored; 0 means
    // it stood at the end and is not restored.
    const uint32_t at = g.eof() ? 0 : g.recno();
    struct Group {
      std::string code, text;
    };
    // All codes are gathered before any parent is sought, because a parent may come later in the
    // table than its children.
    std::vector<Group> groups;
    std::set<std::string> codes;
    for (g.goTop(); !g.eof(); g.skip()) {
      const std::string code = g.hasField("skupina") ? xb::alltrim(g.get("skupina").str()) : std::string();
      // Blank codes are left out, and of several rows with the same code the first one wins, which
      // keeps the tree's keys unique.
      if (code.empty() || !codes.insert(code).second) continue;
      groups.push_back({code, g.hasField("text") ? xb::alltrim(g.get("text").str()) : code});
    }
    if (at && at <= g.reccount()) g.go(at);
    // A cursor left by an earlier run is closed before a new one is created under the same alias.
    if (s.used(kAlias)) s.closeAlias(kAlias);
    using xb::dbf::field;
    xb::Cursor& t = s.createCursor(kAlias, {field("key", 'C', 30), field("parent", 'C', 30), field("text", 'C', 60),
                                            field("skupina", 'C', 30)});
    for (const Group& gr : groups) {
      // The parent is the code without its last character; a group whose
      // parent code is no group hangs under the nearest shorter one, so that
      // no group drops out of the tree.
      std::string parent = "0_";
      const size_t n = size_t(xb::len(gr.code));
      // With groups 1, 12 and 1234, the last tries 123, finds no such group, then takes 12 and
      // gets the parent "12_". A code of one character skips the loop and stays at the top under
      // "0_".
      for (size_t k = n; k-- > 1;)
        if (std::string p = xb::left(gr.code, int(k)); codes.count(p)) {
          parent = p + "_";
          break;
        }
      xb::Row r;
      r.set("key", Value::character(gr.code + "_")).set("parent", Value::character(parent));
      r.set("text", Value::character(gr.text)).set("skupina", Value::character(gr.code));
      t.appendRow(r);
    }
    t.goTop();
  }
  // The cursor has to be complete by now, since the tree takes its nodes from that alias.
  if (!ui::Container::Init()) return false;
  // Brings the members in line with the container's visibility, as the clear button starts out
  // hidden.
  ukaz();
  return true;
}

void sklpvskup::vyberskupiny(const Value& tag) {
  ui::Form* f = form();
  if (!f) return;
  std::string code = tag.isText() ? xb::alltrim(tag.str()) : std::string();
  // Cuts the "_" off again, so "12_" becomes "12". An empty or non-text tag gives an empty prefix,
  // the same as clearing the choice.
  if (!code.empty()) code = xb::left(code, xb::len(code) - 1);
  f->set("cfullskup", Value::character(code));
}

void sklpvskup::zrusskupinu() {
  // The same group chosen again filters again.
  OleTree.vhodnota = Value::character("");
  if (ui::Form* f = form()) f->set("cfullskup", Value::character(""));
}

void sklpvskup::zavri() {
  auto keep = shared_from_this();  // the host removes this container
  // Only the switch is set here; taking the container away is left to the host.
  if (ui::Form* f = form()) f->set("lkbsk", Value::logical(false));
}

XB_DEFINE_CLASS(sklpvskup, ui::Container, b) {
  b.method("zavri", [](sklpvskup& s, std::vector<Value>&) {
    s.zavri();
    return Value::logical(true);
  });
}

}  // namespace trav
