// The account helper's command line, which an account without root rights
// hands to a set-user-ID program: whatever it parses comes back unchanged
// from the line the layer would build for it, and no name the layer's check
// lets through can pass for an option or a path. Input: the arguments,
// separated by NUL bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accounts/account_admin.h"

using orvel::platform::AccountChange;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (;;) {
    const std::size_t nul = rest.find('\0');
    args.emplace_back(rest.substr(0, nul));
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }
  AccountChange change;
  if (!orvel::platform::ParseAccountChangeArguments(args, change)) return 0;
  AccountChange again;
  if (!orvel::platform::ParseAccountChangeArguments(orvel::platform::AccountChangeArguments(change), again) ||
      again.kind != change.kind || again.account != change.account || again.group != change.group ||
      again.new_name != change.new_name || again.full_name != change.full_name || again.home != change.home ||
      again.groups != change.groups || again.add_existing != change.add_existing ||
      again.mail_group != change.mail_group || again.password.has_value() != change.password.has_value())
    std::abort();
  if (orvel::platform::IsPortableAccountName(change.account) &&
      (change.account.front() == '-' || change.account.find('/') != std::string::npos))
    std::abort();
  return 0;
}
