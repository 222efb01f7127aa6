/*
 * Compares an envelope or header address with the login name, as strictly as the two spellings
 * allow.
 */
#include "receiver/sender_identity.h"

#include "platform/text/ascii_case.h"

namespace orvel::receiver {

using platform::EqualNoCase;

bool SameAccount(std::string_view address, std::string_view auth_user) {
  if (auth_user.empty()) return false;
  const bool both_domains =
      address.find('@') != std::string_view::npos && auth_user.find('@') != std::string_view::npos;
  if (both_domains) return EqualNoCase(address, auth_user);
  return EqualNoCase(address.substr(0, address.find('@')), auth_user.substr(0, auth_user.find('@')));
}

}  // namespace orvel::receiver
