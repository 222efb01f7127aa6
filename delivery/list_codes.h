// Confirmation codes of the list command processor, carried in a command
// mail's subject as "[no:<code>]":
//  - a moderator code (KEYGEN) proves that a command mail comes from the
//    list's moderator: it was mailed to the moderator's address;
//  - a join or leave code proves that a third party's address agreed to be
//    added to or removed from a list: it was mailed to that address.
// A code holds what it allows (kind, list, address), when it was made and
// for how many minutes, and an HMAC of all that under the installation's
// secret; it is written as ScrambledText and then as file-name-safe Base64
// (which also stands in a mailto link as it is). Codes are never stored:
// all a check needs is in the code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvel::delivery {

enum class ListCodeKind : char { kModerator = 'M', kJoin = 'J', kLeave = 'L' };

struct ListCode {
  ListCodeKind kind = ListCodeKind::kModerator;
  std::string list;           // the list's key name
  std::string address;        // the moderator, or the address to add or remove
  std::int64_t made = 0;      // seconds since 1970
  std::uint32_t minutes = 0;  // how long it is good for
};

// How long a join or leave code is good for.
inline constexpr std::uint32_t kConfirmMinutes = 24 * 60;
// How long a moderator code is good for when the list's ModeratorKey is 0.
inline constexpr std::uint32_t kDefaultModeratorMinutes = 60;

// The code text; empty when the installation secret cannot be had.
std::string MakeListCode(const ListCode& code);

// Reads a code text. False for anything that is no code this installation
// made (bad form, wrong HMAC).
bool ReadListCode(std::string_view text, ListCode& out);

// True when the code was made at or before `now` and its minutes (at most
// `max_minutes`) have not run out.
bool ListCodeIsCurrent(const ListCode& code, std::int64_t now, std::uint32_t max_minutes);

// The code of a subject text: the text after "[no:" up to the next "]";
// empty when it has none.
std::string CodeOfSubject(std::string_view subject);

}  // namespace orvel::delivery
