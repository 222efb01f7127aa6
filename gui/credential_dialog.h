// The dialog a download shows when the web server refuses it without a
// name and a password (HTTP status 401): the server and the realm it names,
// and the two fields to fill in. OK asks again with what was typed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "gui/dialog_model.h"

namespace orvel::gui {

inline constexpr std::string_view kCredentialWindow = "Credentials";
// The longest name and password the fields take.
inline constexpr std::size_t kCredentialLimit = 256;

class CredentialDialog : public DialogModel {
 public:
  CredentialDialog(std::string site, std::string realm);
  [[nodiscard]] std::string_view WindowName() const override { return kCredentialWindow; }

  struct Data {
    std::string site;   // the server, as the user reads it
    std::string realm;  // the protection space it names; may be empty
    std::string user;
    std::string password;
  } data;
};

}  // namespace orvel::gui
