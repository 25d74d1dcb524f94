/*
 * Checks a user's name and password against the installation's user list and hands the chosen firm
 * and the user's rights to the application object. The routine registered at the end shows the
 * form modally, Init fills the firm combo, and prihlas does the checking when the login button is
 * pressed. The checks run in the order user, application letter, firm, folder, and the application
 * is written only after the last one has passed. The outcome travels back to the routine in
 * lprihlaseny.
 */
#include "apps/qvaro/e_login.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "frame/instalaciafirmy.h"
#include "frame/startapp.h"
#include "ui/model/registry.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"
#include "xbase/vars/vars.h"

namespace fs = std::filesystem;

namespace trav {

using xb::Value;

namespace {

constexpr const char* kTitle = "Prihlásenie";

// A value that is not text counts as empty, so callers need no type check of their own.
std::string trimmed(const Value& v) { return v.isText() ? xb::alltrim(v.str()) : std::string(); }

// Equal texts, in a time that does not depend on where they differ.
bool sameSecret(const std::string& a, const std::string& b) {
  // Different lengths set a bit at the start, and the loop only ever adds bits. "ab" against "abc"
  // therefore stays unequal whatever the bytes give. The loop runs over the longer text without an
  // early exit.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  const size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned char>(x ^ y);
  }
  return diff == 0;
}

// The default row means no such user. The password from the list is not kept here, only the result
// of the comparison.
struct UserRow {
  bool found = false;
  std::string meno, username, pristup, cuserinic, cpristapl;
  bool passwordMatches = false;
};

// The user of that login name from the user list, with whether the password
// is theirs; the list's cursor is closed again.
UserRow findUser(const std::string& name, const std::string& password) {
  UserRow u;
  auto& s = xb::session();
  xb::SelectGuard keep;
  auto list = xb::createObject("o_instalaciafirmy");
  list->call("nacitajuser");
  xb::Cursor* c = s.cursor("login");
  // Without the cursor the user counts as not found, and prihlas answers as it does for an unknown
  // name.
  if (!c) return u;
  for (c->goTop(); !c->eof(); c->skip()) {
    // Login names match without regard to case while the password must match exactly: "DEMO" finds
    // the user "demo", but "DEMO-HESLO" does not match "demo-heslo". The first undeleted row of
    // that name decides.
    if (c->deleted() || xb::upper(trimmed(c->get("username"))) != xb::upper(name)) continue;
    u.found = true;
    u.meno = trimmed(c->get("meno"));
    u.username = trimmed(c->get("username"));
    u.pristup = trimmed(c->get("pristup"));
    u.cuserinic = trimmed(c->get("cuserinic"));
    u.cpristapl = trimmed(c->get("cpristapl"));
    u.passwordMatches = sameSecret(trimmed(c->get("heslo")), password);
    break;
  }
  s.closeAlias("login");
  return u;
}

std::vector<e_login::Firm> readFirms() {
  std::vector<e_login::Firm> out;
  auto& s = xb::session();
  xb::SelectGuard keep;
  auto list = xb::createObject("o_instalaciafirmy");
  list->call("nacitajzoznam");
  xb::Cursor* c = s.cursor("firmy");
  if (!c) return out;
  for (c->goTop(); !c->eof(); c->skip()) {
    // A firm without a folder is left out, since prihlas finds the firm by its folder name and
    // builds the path from it.
    if (c->deleted() || trimmed(c->get("adresar")).empty()) continue;
    out.push_back({trimmed(c->get("adresar")), trimmed(c->get("firma")), c->get("nsql").toDouble()});
  }
  s.closeAlias("firmy");
  return out;
}

// Written by registerLogin and read by a successful prihlas, so it must outlive the single form.
std::string& menuOfLogin() {
  static std::string menu;
  return menu;
}

void refuse(const std::string& text) { xb::messageBox(text, xb::mb::Ok | xb::mb::IconExclamation, kTitle); }

}  // namespace

// Walks the entries between semicolons and takes the first one for the letter. For "F=5;S=7c" and
// "S", the entry "F=5" is passed over, the search goes on at position 4, and "S=7c" gives level
// "7" and rights "c".
userRights rightsOf(const std::string& cpristapl, const std::string& letter) {
  size_t from = 0;
  // An empty text or a trailing ";" yields one empty entry, which has no "=" and is skipped; the
  // next start then lies past the end and stops the loop.
  while (from <= cpristapl.size()) {
    size_t end = cpristapl.find(';', from);
    if (end == std::string::npos) end = cpristapl.size();
    std::string e = xb::alltrim(cpristapl.substr(from, end - from));
    from = end + 1;
    auto eq = e.find('=');
    // The whole text before "=" is compared, so "SX=9" is no entry for "S".
    if (eq == std::string::npos || xb::upper(xb::alltrim(e.substr(0, eq))) != xb::upper(letter)) continue;
    std::string rest = xb::alltrim(e.substr(eq + 1));
    userRights r;
    // At most one digit is the level: "12r" gives level "1" and rights "2r", and "rc" leaves the
    // level empty. The comma keeps both actions under the condition.
    if (!rest.empty() && rest[0] >= '0' && rest[0] <= '9') r.level = rest.substr(0, 1), rest.erase(0, 1);
    r.rights = rest;
    return r;
  }
  return {};
}

e_login::e_login(const std::string& caktappl)
    : Lblmeno(add<ui::Label>("Lblmeno")),
      Txtmeno(add<ui::TextBox>("Txtmeno")),
      Lblheslo(add<ui::Label>("Lblheslo")),
      Txtheslo(add<ui::TextBox>("Txtheslo")),
      Lblfirma(add<ui::Label>("Lblfirma")),
      Cbofirma(add<ui::ComboBox>("Cbofirma")),
      Cmdprihlas(add<ui::CommandButton>("Cmdprihlas")),
      Cmdzrus(add<ui::CommandButton>("Cmdzrus")) {
  Name = "e_login";
  Caption = xb::alltrim(caktappl).empty() ? std::string(kTitle) : std::string(kTitle) + " - " + xb::alltrim(caktappl);
  Width = 360, Height = 170;
  AutoCenter = true;
  BorderStyle = 2;

  Lblmeno.Caption = "Meno";
  Lblmeno.Left = 16, Lblmeno.Top = 20, Lblmeno.Width = 70;
  Txtmeno.Left = 96, Txtmeno.Top = 16, Txtmeno.Width = 240;
  Txtmeno.MaxLength = 14;
  Txtmeno.TabIndex = 1;

  Lblheslo.Caption = "Heslo";
  Lblheslo.Left = 16, Lblheslo.Top = 52, Lblheslo.Width = 70;
  Txtheslo.Left = 96, Txtheslo.Top = 48, Txtheslo.Width = 240;
  Txtheslo.MaxLength = 14;
  Txtheslo.PasswordChar = true;
  Txtheslo.TabIndex = 2;

  Lblfirma.Caption = "Firma";
  Lblfirma.Left = 16, Lblfirma.Top = 84, Lblfirma.Width = 70;
  Cbofirma.Left = 96, Cbofirma.Top = 80, Cbofirma.Width = 240;
  Cbofirma.Style = 2;
  Cbofirma.ColumnCount = 2;
  // The list shows the firm's name from column 1, while the combo's value comes from column 2, the
  // folder that prihlas searches for.
  Cbofirma.BoundColumn = 2;
  Cbofirma.TabIndex = 3;

  Cmdprihlas.Caption = "Prihlásiť";
  Cmdprihlas.Default = true;
  Cmdprihlas.Left = 156, Cmdprihlas.Top = 124;
  Cmdprihlas.TabIndex = 4;
  Cmdprihlas.onClick = [this](ui::Control&) { prihlas(); };

  Cmdzrus.Caption = "Zrušiť";
  Cmdzrus.Cancel = true;
  Cmdzrus.Left = 252, Cmdzrus.Top = 124;
  Cmdzrus.TabIndex = 5;
  Cmdzrus.onClick = [this](ui::Control&) { Release(); };
}

bool e_login::Init() {
  // the firms of the list, the first one chosen
  firms_ = readFirms();
  for (const Firm& f : firms_) {
    // AddItem makes the row, showing the folder when the firm has no name. The row count right
    // after it is the number of that new row, so the folder lands in its second column: row 1 for
    // the first firm.
    Cbofirma.AddItem(f.firma.empty() ? f.adresar : f.firma);
    Cbofirma.AddListItem(f.adresar, Cbofirma.ListCount(), 2);
  }
  if (!firms_.empty()) Cbofirma.setListIndex(1);
  if (!Form::Init()) return false;
  Txtmeno.SetFocus();
  return true;
}

bool e_login::prihlas() {
  auto app = oapp();
  if (!app) return false;
  const std::string name = trimmed(Txtmeno.Value);
  const std::string password = trimmed(Txtheslo.Value);
  // An empty name skips reading the list but still counts as a wrong try below.
  UserRow u = name.empty() ? UserRow{} : findUser(name, password);
  // An unknown name and a wrong password share this branch, so neither the message nor the count
  // tells them apart.
  if (!u.found || !u.passwordMatches) {
    ++npokusy;
    Txtheslo.setValue(Value::character(""));
    Txtheslo.Refresh();
    if (npokusy >= kMaxAttempts) {
      refuse("Prihlásenie sa nepodarilo.");
      Release();
      return false;
    }
    refuse("Nesprávne meno alebo heslo.");
    Txtheslo.SetFocus();
    return false;
  }
  // substr at 0 is valid on an empty text too and gives an empty letter, which is refused next.
  // This refusal and those below leave the form open and do not count as tries.
  const std::string letter = u.pristup.substr(0, 1);
  if (letter.empty()) {
    refuse("Používateľ " + u.username + " nemá prístup k žiadnej aplikácii.");
    return false;
  }
  const std::string adresar = trimmed(Cbofirma.Value);
  auto chosen = std::find_if(firms_.begin(), firms_.end(),
                             [&](const Firm& f) { return xb::upper(f.adresar) == xb::upper(adresar); });
  // An empty choice ends here as well, because readFirms keeps no firm with an empty folder.
  if (chosen == firms_.end()) {
    refuse("Vyberte firmu.");
    return false;
  }
  const Firm firm = *chosen;
  if (firm.nsql > 1) {
    refuse("Firma " + firm.adresar + " je na SQL Serveri; táto inštalácia prihlasuje len firmy v priečinkoch.");
    return false;
  }
  // The separator at the end lets file names be appended directly, as "sklad.dbc" is below.
  const std::string folder = xb::os::addBs(o_instalaciafirmy::programFolder() + firm.adresar);
  std::error_code ec;
  // With the error code the test does not throw; a folder that cannot be examined is refused like
  // a missing one.
  if (!fs::is_directory(folder, ec)) {
    refuse("Priečinok firmy " + firm.adresar + " neexistuje.");
    return false;
  }

  userRights r = rightsOf(u.cpristapl, letter);
  // Nothing refuses the login from here on, so a refused one leaves the application as it was. The
  // name is taken as the list spells it, not as it was typed.
  app->cusername = u.username;
  app->cuserloginname = u.username;
  app->cuzivatel = u.meno;
  app->cuserinicname = u.cuserinic;
  app->cdbpravo = r.level;
  app->caplpravo = r.rights;
  app->ctypapl = letter;
  app->cappmenu = menuOfLogin();
  app->caktfirma = firm.adresar;
  app->cmenofirmy = firm.firma;
  app->caktadr = folder;
  app->caktdbc = fs::exists(folder + "sklad.dbc", ec) ? "SKLAD" : "";
  app->lsql = false;
  xb::vars().declarePublic("ctypapl").value = Value::character(letter);
  xb::os::setDefaultFolder(folder);
  // The flag is set only where the variable already exists; it is not created here.
  if (xb::Variable* flag = xb::vars().find("koniec")) flag->value = Value::logical(true);
  // Set before Release, because the routine reads it as soon as the modal run returns.
  lprihlaseny = true;
  retval = Value::logical(true);
  Release();
  return true;
}

XB_DEFINE_CLASS(e_login, ui::Form, b) {
  b.method("prihlas", &e_login::prihlas);
}

void registerLogin(const std::string& appMenu) {
  menuOfLogin() = appMenu;
  auto run = [](const std::vector<Value>& a) -> std::shared_ptr<ui::Form> {
    return std::make_shared<e_login>(!a.empty() && a[0].isText() ? a[0].str() : std::string());
  };
  ui::registerForm("e_login", run);
  xb::registerRoutine("e_login", [run](std::vector<Value>& a) {
    auto form = run(a);
    // The shared pointer keeps the form object alive after its release, so its result can still be
    // read. The end of the loop is posted because the login enters its loop only after this
    // routine; a direct call would come too early.
    form->ShowModal();
    // The login waits in the event loop until the form ends it.
    xb::eventLoop().post([] { xb::eventLoop().clearEvents(); });
    return Value::logical(std::static_pointer_cast<e_login>(form)->lprihlaseny);
  });
}

}  // namespace trav
