// Whether an address names the account a session authenticated as: the
// MAIL check of FROMSecLevel, the From: check of the content filter and the
// approval commands, which act only for the authenticated actor.
#pragma once

#include <string_view>

namespace orvel::receiver {

// The address belongs to the authenticated account: with both written with
// a domain the whole addresses must be equal, otherwise the local parts
// (without regard to case). A prefix is not enough; no account is empty.
bool SameAccount(std::string_view address, std::string_view auth_user);

}  // namespace orvel::receiver
