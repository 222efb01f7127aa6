// The member file "ext.dat" of a mailing list kept in the registry mirror:
// one member address per CR LF line in the folder of the list's Members key
// (<spool>/reg/SOFTWARE/TRALM/ZEB/Lists/<list>/Members/ext.dat), beside the
// member sub-keys. Addresses compare without regard to case.
//
// Changes rewrite the whole file under a temporary name and rename it into
// place, under the lock file "ext.dat.lck" of the Members folder, so that two
// programs changing one list at the same moment never lose a change and a
// reader never sees half a file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "mirror/registry_mirror.h"

namespace orvel::mirror {

// The longest member address the file takes, in bytes.
inline constexpr std::size_t kMaxMemberLength = 255;

// Adds `member` to the ext.dat of the Members key `members_key` (with its
// trailing "\") unless a line already equals it. 0 when the member is in the
// file afterwards; -1 when the key folder is missing, the address is empty,
// longer than kMaxMemberLength or holds a control character, or the file
// cannot be written.
int MirrorAddMember(std::string_view spool, std::string_view members_key, std::string_view member);

// Removes every line equal to `member`. 0 when the file was rewritten
// (or held no such line); -1 when there is no ext.dat or it cannot be
// rewritten.
int MirrorRemoveMember(std::string_view spool, std::string_view members_key, std::string_view member);

// The lines of ext.dat up to its first empty line (each cut at CR or LF);
// empty when there is no file.
std::vector<std::string> MirrorReadMembers(std::string_view spool, std::string_view members_key);

// The members as a reader lists them: the member sub-keys in name order,
// then the lines of ext.dat.
std::vector<std::string> MirrorListMembers(std::string_view spool, std::string_view members_key);

}  // namespace orvel::mirror
