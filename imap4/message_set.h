// Message sets of the message commands: "n", "n:m", "*" and lists of them
// joined by ",", in sequence numbers or (UID commands) in UIDs, resolved
// against the session's view of the selected folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::imap4 {

// One range as written; 0 stands for "*". `first` may be above `last`
// (the range is the same either way round).
struct SetRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};

// Reads a message set; false for text that is no set (empty, a zero, a
// number above 4294967295, stray characters). At most `max_ranges` ranges
// are taken; more make the set invalid.
bool ParseMessageSet(std::string_view text, std::vector<SetRange>& ranges, std::size_t max_ranges = 10000);

enum class SetResult {
  kOk,
  kBadNumber,  // a sequence number beyond the view (UID sets never fail)
};

// The positions in `view` (0-based, ascending, each once) that the set
// names. Sequence numbers: "*" is the last message; a number beyond the
// view is kBadNumber. UIDs: "*" is the highest UID of the view; UIDs not in
// the view are left out, and "n:*" with n above every UID still names the
// last message.
SetResult ResolveMessageSet(const std::vector<SetRange>& ranges, bool uid_mode,
                            const std::vector<std::uint32_t>& view, std::vector<std::size_t>& positions);

// The text of a UID set (RFC 4315 uid-set) of ascending `uids`: runs of
// consecutive UIDs as "a:b", the rest as numbers, joined by ",".
std::string UidSetText(const std::vector<std::uint32_t>& uids);

// The text of the `count` consecutive UIDs from `first`: "a" or "a:b".
std::string UidRangeText(std::uint32_t first, std::uint32_t count);

}  // namespace orvel::imap4
