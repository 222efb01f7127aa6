// The flags of a message as its file name keeps them (six flag characters
// after the "-": Recent, Answered/$Forwarded, Flagged, Deleted, Seen,
// Draft) and as IMAP names them, for FETCH, STORE and the updates other
// sessions receive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "imap4/client_context.h"

namespace orvel::imap4 {

// Flags as a bit set.
enum MessageFlag : unsigned {
  kRecent = 1u << 0,
  kAnswered = 1u << 1,
  kForwarded = 1u << 2,  // "$Forwarded", kept with Answered in one character
  kFlagged = 1u << 3,
  kDeleted = 1u << 4,
  kSeen = 1u << 5,
  kDraft = 1u << 6,
};

// The flags a message file name holds.
unsigned FlagsOfName(std::string_view name);

// `name` with its flag characters made from `flags` (UID and extension kept).
std::string NameWithFlags(std::string_view name, unsigned flags);

// The flag whose IMAP name is `word` (any case), 0 for a name the store
// cannot keep (keywords, unknown system flags).
unsigned FlagOfWord(std::string_view word);

// "FLAGS (...)" of a flag set, names in the order the clients have always
// received them; AppendFlagsItem adds it to `out`.
std::string FlagsItem(unsigned flags);
void AppendFlagsItem(std::string& out, unsigned flags);

// The call point through which a flag change this session made reaches
// the other sessions that have the folder selected: the message's UID, its
// file's new name and its new "FLAGS (...)" item. Each session reports it
// with its own sequence number, unless the file has been renamed again
// since.
void AnnounceFlagChange(const ClientContext& ctx, std::uint32_t uid, const std::string& name,
                        const std::string& flags_item);

}  // namespace orvel::imap4
