// Address texts as mail carries them: the two halves of an address
// (RFC 5321 path, RFC 5322 addr-spec) and the address a header's mailbox
// names (RFC 5322 section 3.4). Every part of the system that cuts an
// address into local part and domain, or takes the address out of
// "Name <address>", does it here, with one rule:
//
//   - the "@" that ends the local part is the last one outside quoted
//     strings: a quoted local part may hold "@" ("a@b"@example.test), a
//     domain never does, and a source route ("@relay:user@host") ends
//     before the real local part;
//   - "Name <address>": the address is the text between the first "<" that
//     stands outside quoted strings and comments and the next ">" outside
//     quoted strings ("Doe, <Jr>" <j@example.test> names j@example.test);
//     without "<", the text without its comments and its surrounding
//     blanks (j@example.test (John Doe)).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::common {

// Where the "@" before the domain stands; npos when there is none.
std::size_t DomainAt(std::string_view address);

// The domain of an address, without the "@"; empty when there is no "@".
std::string_view DomainOf(std::string_view address);

// The local part of an address: the text before the "@" (source route
// included); the whole text when there is no "@".
std::string_view LocalPartOf(std::string_view address);

// The address a mailbox text names (see above).
std::string AddressInAngles(std::string_view text);

// An address in its plainest RFC 5322 form (section 3.4.1): comments and
// folding blanks outside quoted strings dropped, and a quoted local part
// that needs no quotes (a dot-atom: "john.q"@example.test) written without
// them; "user (comment)@ (comment) example.test" is user@example.test.
std::string PlainAddress(std::string_view address);

// The addresses of an address list (RFC 5322 address-list): the list is
// split at the commas outside quoted strings, comments and angle brackets;
// a group's name ("team:") and its closing ";" are no addresses; each
// mailbox gives its address as AddressInAngles reads it; empty items are
// left out.
std::vector<std::string> AddressesOfList(std::string_view text);

}  // namespace orvel::common
