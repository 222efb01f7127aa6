// The rule for account names that the add-user modes apply to every account
// source (own database, machine accounts, directory), with the `DotRule`
// setting of "SOFTWARE\ORVEL\ZEB\Secur".
#pragma once

#include <cstdint>
#include <string_view>

namespace orvel::common {

// Why a name is refused, in the order the rules are tried.
enum class AccountNameFault {
  kNone,
  kEmpty,
  kBadCharacter,  // outside 32..126, or one of @ " / \ [ ] ; : | = , + * ? < >
  kOnlyBlanks,
  kOnlyPeriod,  // exactly "."
  kPeriodHead,  // with DotRule only
  kPeriodEnd,   // with DotRule only
  kPeriodRun,   // "..", with DotRule only
  kTrailingBlank,
};

// The first rule the name breaks; kNone for a name that may be used.
AccountNameFault FindAccountNameFault(std::string_view name, std::uint32_t dot_rule);

// IsValidAccountName: 0 for a name that is empty, blanks only, ".", holds a
// character outside the printable range 32..126 or one of
// @ " / \ [ ] ; : | = , + * ? < >, or ends with a blank; with `dot_rule`
// non-zero also for a name that begins or ends with "." or holds "..".
// 1 otherwise.
int IsValidAccountName(std::string_view name, std::uint32_t dot_rule);

}  // namespace orvel::common
