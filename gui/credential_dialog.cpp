/*
 * Moves site and realm into data; user and password start empty.
 */
#include "gui/credential_dialog.h"

#include <utility>

namespace orvel::gui {

CredentialDialog::CredentialDialog(std::string site, std::string realm) {
  data.site = std::move(site);
  data.realm = std::move(realm);
}

}  // namespace orvel::gui
