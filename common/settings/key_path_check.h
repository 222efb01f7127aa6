// What an imported settings file may touch. The file comes from outside, so
// its key paths and value names are checked before they name anything in the
// settings store or the mirror: only the trees that the export writes are
// accepted, and no name can leave its folder.
#pragma once

#include <string>
#include <string_view>

#include "platform/text/ascii_case.h"

namespace orvel::common::regedit4 {

// The trees of a backup, in file order (each with all its sub-keys).
inline constexpr std::string_view kBackupTrees[] = {
    "SOFTWARE\\TRALM",
    "SOFTWARE\\ORVEL",
    "SYSTEM\\CurrentControlSet\\Services\\ORVLRS",
    "SYSTEM\\CurrentControlSet\\Services\\ORVLDS",
    "SYSTEM\\CurrentControlSet\\Services\\ORVLPOP3S",
    "SYSTEM\\CurrentControlSet\\Services\\ORVLIMAP4S",
};

// The last section: this key alone, not its sub-keys.
inline constexpr std::string_view kNameServerKey = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters";
inline constexpr std::string_view kNameServerValue = "NameServer";

// Compare without regard to ASCII case.
using platform::EqualNoCase;
using platform::StartsWithNoCase;

// One key path component or value name that may become a file or folder
// name: not ".", "..", no "/", no NUL or other control character. A value
// name may be empty (the key's default value); a key component may not.
bool IsSafeComponent(std::string_view name);
bool IsSafeValueName(std::string_view name);
// A list member (an address): as a component, but "/" is allowed.
bool IsSafeMemberName(std::string_view name);

// Checks a section's text ("HKEY_LOCAL_MACHINE\<path>", root in any case).
// A list member's section may name a member holding "/" (IsSafeMemberName).
// On success stores the key path (below HKEY_LOCAL_MACHINE, as written in
// the file) and returns true; else sets a reason for the refusal.
bool CheckSectionKey(std::string_view section, std::string& key_path, std::string& reason);

// A key path of the form "SOFTWARE\TRALM\ZEB\Lists\<list>\Members\<member>"
// (fixed parts in any case, the member without backslash): stores the
// Members key path and the member.
bool SplitMemberKey(std::string_view key_path, std::string& members_key, std::string& member);

}  // namespace orvel::common::regedit4
