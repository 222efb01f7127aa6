/*
 * Carries a message's flags between three forms: characters in its file name, a bit set and the
 * words IMAP uses. Two tables do most of the work, one pairing bits with name positions and one
 * pairing bits with words. Answered and $Forwarded share one character, so the code that reads and
 * writes names handles them apart from the table. A changed flag set finally goes out to other
 * sessions as a folder update.
 */
#include "imap4/message_flags.h"

#include "common/mailbox/message_file_name.h"
#include "imap4/session_updates.h"
#include "platform/text/ascii_case.h"

namespace orvel::imap4 {

namespace {

struct FlagName {
  unsigned flag;
  std::string_view word;
};

// In the order FLAGS lists them.
constexpr FlagName kFlagNames[] = {
    {kRecent, "\\Recent"},   {kAnswered, "\\Answered"}, {kForwarded, "$Forwarded"}, {kDeleted, "\\Deleted"},
    {kFlagged, "\\Flagged"}, {kSeen, "\\Seen"},         {kDraft, "\\Draft"},
};

// The one-bit flags and their characters in the name.
struct FlagPlace {
  unsigned flag;
  std::size_t position;
};
constexpr FlagPlace kFlagPlaces[] = {
    {kRecent, common::kFlagRecent}, {kFlagged, common::kFlagFlagged}, {kDeleted, common::kFlagDeleted},
    {kSeen, common::kFlagSeen},     {kDraft, common::kFlagDraft},
};

}  // namespace

unsigned FlagsOfName(std::string_view name) {
  unsigned flags = 0;
  for (const FlagPlace& place : kFlagPlaces) {
    if (common::MessageFlagIs(name, place.position, '1')) flags |= place.flag;
  }
  // The character is a sum, 1 for Answered and 2 for $Forwarded, so '3' means both. A name too
  // short to reach it has neither.
  if (name.size() > common::kFlagAnswered) {
    const char answered = name[common::kFlagAnswered];
    if (answered == '1' || answered == '3') flags |= kAnswered;
    if (answered == '2' || answered == '3') flags |= kForwarded;
  }
  return flags;
}

std::string NameWithFlags(std::string_view name, unsigned flags) {
  std::string out(name);
  // This one length check serves every write below, so it relies on Draft being the last flag
  // position. A shorter name comes back unchanged.
  if (out.size() <= common::kFlagDraft) return out;
  for (const FlagPlace& place : kFlagPlaces) out[place.position] = (flags & place.flag) ? '1' : '0';
  out[common::kFlagAnswered] =
      static_cast<char>('0' + ((flags & kAnswered) ? 1 : 0) + ((flags & kForwarded) ? 2 : 0));
  return out;
}

unsigned FlagOfWord(std::string_view word) {
  for (const FlagName& name : kFlagNames) {
    if (platform::EqualNoCase(word, name.word)) return name.flag;
  }
  return 0;
}

void AppendFlagsItem(std::string& out, unsigned flags) {
  out += "FLAGS (";
  bool first = true;
  // The table decides the order, not the bits: kSeen with kAnswered gives "FLAGS (\Answered
  // \Seen)", and an empty set gives "FLAGS ()".
  for (const FlagName& name : kFlagNames) {
    if ((flags & name.flag) == 0) continue;
    if (!first) out += ' ';
    out += name.word;
    first = false;
  }
  out += ')';
}

std::string FlagsItem(unsigned flags) {
  std::string out;
  AppendFlagsItem(out, flags);
  return out;
}

void AnnounceFlagChange(const ClientContext& ctx, std::uint32_t uid, const std::string& name,
                        const std::string& flags_item) {
  PublishUpdate(ctx, FolderUpdate::Flags(uid, name, flags_item));
}

}  // namespace orvel::imap4
