// e_login: the login form of the bundled installation. The suite's own login
// form lies outside this system; this one does what the login expects of it:
// the user gives a name and password from the user list `uzivatel.mem` and
// chooses a firm of the firm list `firmy.mem` (both of the program folder);
// on a match it fills the user and firm fields of `oapp`, makes the firm's
// folder the current folder and sets the login's flag `koniec`.
//
// The user's rights come from the list's `cpristapl`: entries
// "<letter>=<level><rights>" separated by ";" (e.g. "S=9rcm"), the level a
// digit (`cdbpravo`), the rights letters `caplpravo`. The application letter
// is the first letter of the user's `pristup`.
//
// Three wrong passwords in a row, or Cancel, end the form without a login.
// The password is compared in constant time and never shown or logged; the
// plain list of passwords lives only while the check runs.
#pragma once

#include <string>
#include <vector>

#include "ui/model/controls.h"
#include "ui/model/form.h"

namespace trav {

class e_login : public ui::Form {
 public:
  // `caktappl`: the running program (shown in the caption).
  explicit e_login(const std::string& caktappl = {});

  ui::Label& Lblmeno;
  ui::TextBox& Txtmeno;
  ui::Label& Lblheslo;
  ui::TextBox& Txtheslo;
  ui::Label& Lblfirma;
  ui::ComboBox& Cbofirma;
  ui::CommandButton& Cmdprihlas;
  ui::CommandButton& Cmdzrus;

  // Wrong logins so far; the form ends without a login at kMaxAttempts.
  int npokusy = 0;
  static constexpr int kMaxAttempts = 3;
  // True once a user logged in.
  bool lprihlaseny = false;

  bool Init() override;
  // Checks the name and password and, on a match, sets up the firm and ends
  // the form. False (after the message) when the user was refused.
  bool prihlas();
  XB_OBJECT_CLASS();

  // A firm of the firm list as the combo offers it.
  struct Firm {
    std::string adresar, firma;
    double nsql = 0;
  };

 private:
  std::vector<Firm> firms_;  // read once when the form starts
};

// The rights of an application letter in a `cpristapl` text: the level digit
// and the rights letters; {"", ""} when the letter has no entry.
struct userRights {
  std::string level, rights;
};
userRights rightsOf(const std::string& cpristapl, const std::string& letter);

// Registers the routine `e_login` (the form run modally with its argument,
// then the event loop of the login ended) and the form by name; a login gives
// the application the menu program `appMenu`.
void registerLogin(const std::string& appMenu);

}  // namespace trav
