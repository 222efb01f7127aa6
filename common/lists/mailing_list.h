// Mailing-list look-ups: one sub-key of "SOFTWARE\TRALM\ZEB\Lists" per list
// (named "list" or "list@domain", a reserved local part with the
// ReservedWords prefix), its values and its "Members" sub-key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/lists/mailbox_keys.h"

namespace orvel::common {

// WhoCanSend values.
inline constexpr std::uint32_t kListMembersOnly = 1;
inline constexpr std::uint32_t kListAnyone = 2;
inline constexpr std::uint32_t kListModeratorOnly = 3;

// The key path of the list an address names: the key of the whole address
// when it exists, else the key of its local part. Empty when the address
// cannot name a key (refused characters, too long).
std::string ListKeyOf(std::string_view address);

// IsList: 1 when the sub-key `name` of the Lists key exists.
int IsList(std::string_view name, std::string_view lists_key = kListsKey);

// FindList: 1 when the address names a list or its "-request" address (then
// *request is set to 1, else 0). Lists are walked in name order.
int FindList(std::string_view address, int* request = nullptr, std::string_view lists_key = kListsKey);

// IsListMember: 1 when `member`, or the address its alias stands for, is
// listed as a member of the list (whole addresses compared without regard
// to case; a member written "Name <address>" counts by its address). The
// empty address is nobody's member. `star_domain` as in GetAliases.
int IsListMember(std::string_view member, std::string_view list, bool star_domain = true);

// The list-number field of an MlToken pattern: its width (the number after
// "%", 4 when there is none) and the tag of one number. The pattern is used
// only as text with one decimal field; anything else in it is copied as is.
int ListTagWidth(std::string_view pattern);
std::string FormatListTag(std::string_view pattern, std::uint32_t number);

// What CheckListSender hands back when it takes a number.
struct ListNumber {
  std::string tag;           // the pattern formatted with the (wrapped) number
  std::string pattern;       // MlToken
  std::uint32_t number = 0;  // MlId + 1, before the wrap
};

// CheckListSender: 1 when `sender` may post to `list` (WhoCanSend: members,
// anyone, the moderator; any other value nobody; an alias is no list). With
// `take` set, also takes the list's next number under a process-wide mutex
// and the list's value lock "MlId_RW", so no two posts share one number:
// the number wraps to 0 when it reaches 10 to the power of the tag width.
int CheckListSender(std::string_view sender, std::string_view list, ListNumber* out, bool take);

// ListsReplyCheck: 0 for an alias, else the list's ReplyTo (default 1).
std::uint32_t ListsReplyCheck(std::string_view list);
// GetListDeletesAttachment: the list's DeletesAttachment (default 0).
std::uint32_t GetListDeletesAttachment(std::string_view list);
// GetListNoFrom: NoFrom of the list that a list or "-request" address
// names (no fall-back to the local part).
std::uint32_t GetListNoFrom(std::string_view address);
// GetListPassword: the list's ListPassword; empty for an alias or no list.
void GetListPassword(std::string_view address, std::string& password);

}  // namespace orvel::common
